// The display object base: defaults, presentation states kept in the
// render entry, masks, scroll rectangles, lifting, names, the binding
// link and unloading.
#include "kernel/StringBuffer.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ResourceLib.h"
#include "render/Filters.h"
#include "render/NodeRef.h"
#include "render/tess/ShapeMeshProvider.h"
#include "render/TreeDump.h"
#include "render/tess/Scale9Grid.h"
#include "tests/movie/display/TestBox.h"

#include <gtest/gtest.h>

#include <math.h>

namespace Ambrel {
namespace Vyx {
namespace {

using Render::ContainerNodeRef;
using Render::ContextEntry;
using Render::NodeRef;
using Render::RectF;
using Test::TestBox;

// The tests read results on two sides, from the object's getters and from its render entry,
// because a setter has to keep the two in step. The helpers here give the entry side: where an
// entry sits among its siblings, and how it prints.
class DisplayObjectTest : public Test::BoxMovieTest {
 protected:
  // The render container that holds the children of the root sprite.
  ContextEntry* RootContainer() const { return Root()->GetRenderContainer(); }
  // Scans the direct children from the front, so the result is the sibling position. An entry that
  // was lifted out or moved into a nested container gives -1.
  static SPInt ChildIndex(ContextEntry* parent, ContextEntry* child) {
    ContainerNodeRef ref(parent);
    for (UPInt i = 0; i < ref.GetChildCount(); ++i)
      if (ref.GetChild(i) == child) return SPInt(i);
    return -1;
  }
  // The first line of the dump of the tree under entry.
  static std::string DumpLine(const ContextEntry* entry) {
    StringBuffer out;
    Render::TreeDump(entry, &out);
    std::string text(out.ToCStr(), out.GetSize());
    // If the dump has no line break, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
  }
};

TEST_F(DisplayObjectTest, NewObjectAnswersDefaultsWithoutMakingAnEntry) {
  Ptr<TestBox> box = NewBox();
  EXPECT_TRUE(box->IsVisible());
  EXPECT_EQ(box->GetDepth(), -1);
  EXPECT_EQ(box->GetFlags(), 0x4100);
  EXPECT_EQ(box->GetFlags2(), 0x000a);
  EXPECT_TRUE(box->IsTimelineControlled());
  EXPECT_FALSE(box->HasInstanceName());
  EXPECT_TRUE(box->GetMatrix().IsIdentity());
  EXPECT_TRUE(box->GetMatrix3D().IsIdentity());
  EXPECT_EQ(box->GetCxform(), Render::Cxform::Identity);
  EXPECT_FALSE(box->Has3D());
  EXPECT_EQ(box->GetFilters(), nullptr);
  EXPECT_EQ(box->GetMask(), nullptr);
  // Checked after the getters above, so it also shows that none of them made an entry as a side
  // effect.
  EXPECT_EQ(box->PeekRenderNode(), nullptr);

  // Where no entry can be made the blend mode is the cached byte.
  Ptr<TestBox> bare = NewBox(RectF(), false);
  // With no entry there is no mapping either: the byte starts at 0 and comes back exactly as set.
  EXPECT_EQ(bare->GetBlendMode(), 0u);
  bare->SetBlendMode(5);
  EXPECT_EQ(bare->GetBlendMode(), 5u);
  EXPECT_EQ(bare->GetRenderNode(), nullptr);
}

// Modes 0 and 1 both leave the entry without a blend state, so a mode of 1 reads back as 0. Modes
// such as 3 and 14 are stored and read back unchanged.
TEST_F(DisplayObjectTest, NormalBlendModeIsStoredAsNoState) {
  const struct {
    UInt32 Mode;
    UInt32 StateMode;  // 0: no state
  } cases[] = {{1, 0}, {0, 0}, {3, 3}, {14, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    Ptr<TestBox> box = NewBox();
    box->SetBlendMode(c.Mode);
    const RefCounted* state = NodeRef(box->PeekRenderNode()).GetState(Render::kState_BlendMode);
    if (c.StateMode) {
      ASSERT_TRUE(state);
      EXPECT_EQ(static_cast<const Render::BlendModeState*>(state)->Mode, c.StateMode);
    } else {
      EXPECT_EQ(state, nullptr);
    }
    // StateMode doubles as the expected getter result, since a missing state reads as 0.
    EXPECT_EQ(box->GetBlendMode(), c.StateMode);
  }
}

TEST_F(DisplayObjectTest, OnlyHidingMakesTheEntry) {
  Ptr<TestBox> box = NewBox();
  // An object without an entry already counts as visible, so showing it has nothing to record.
  box->SetVisible(true);
  EXPECT_EQ(box->PeekRenderNode(), nullptr);
  box->SetVisible(false);
  ASSERT_TRUE(box->PeekRenderNode());
  EXPECT_FALSE(box->PeekRenderNode()->GetNative()->IsVisible());
  EXPECT_FALSE(box->IsVisible());
  // Showing again flips the flag on the entry that hiding made; the entry is not dropped.
  box->SetVisible(true);
  EXPECT_TRUE(box->PeekRenderNode()->GetNative()->IsVisible());
}

// With no filters to carry it, caching is represented by a set holding one placeholder filter, and
// turning caching off must remove that set entirely.
TEST_F(DisplayObjectTest, CacheAsBitmapMakesOneSetAndTakesItAway) {
  Ptr<TestBox> box = NewBox();
  box->SetCacheAsBitmap(false);
  EXPECT_EQ(box->GetFilters(), nullptr);
  EXPECT_FALSE(box->GetCacheAsBitmap());

  box->SetCacheAsBitmap(true);
  Render::FilterSet* set = box->GetFilters();
  ASSERT_TRUE(set);
  EXPECT_TRUE(box->GetCacheAsBitmap());
  ASSERT_EQ(set->GetFilterCount(), 1u);
  EXPECT_EQ(set->GetFilter(0)->GetFilterType(), UInt32(Render::kFilter_CacheAsBitmap));
  // A repeated call must neither add a second placeholder nor replace the set, hence the pointer
  // comparison.
  box->SetCacheAsBitmap(true);
  EXPECT_EQ(box->GetFilters(), set);
  EXPECT_EQ(set->GetFilterCount(), 1u);

  box->SetCacheAsBitmap(false);
  EXPECT_EQ(box->GetFilters(), nullptr);
  // The state itself must be gone, not left behind holding an empty set.
  EXPECT_EQ(NodeRef(box->PeekRenderNode()).GetState(Render::kState_Filters), nullptr);
}

TEST_F(DisplayObjectTest, FiltersAreCopiedIntoTheEntry) {
  Ptr<TestBox> box = NewBox();
  Render::BlurFilter* blur = new Render::BlurFilter;
  blur->BlurX = 40;
  Render::FilterSet* set = Render::FilterSet::Create(nullptr, blur);
  // Drops the reference that came from new. The filter lives on through the set, which is applied
  // twice below.
  blur->Release();
  ASSERT_TRUE(set);

  box->SetFilters(set);
  Render::FilterSet* held = box->GetFilters();
  ASSERT_TRUE(held);
  // Both the set and the filter inside it are new objects, so the entry shares nothing with the
  // caller's set. The blur value of 40 shows that the contents came across.
  EXPECT_NE(held, set);
  ASSERT_EQ(held->GetFilterCount(), 1u);
  EXPECT_NE(held->GetFilter(0), blur);
  EXPECT_EQ(static_cast<Render::BlurFilter*>(held->GetFilter(0))->BlurX, 40.0f);

  // Caching keeps the filters; no placeholder joins a set that has one.
  box->SetCacheAsBitmap(true);
  ASSERT_TRUE(box->GetFilters());
  EXPECT_TRUE(box->GetCacheAsBitmap());
  ASSERT_EQ(box->GetFilters()->GetFilterCount(), 1u);
  EXPECT_EQ(box->GetFilters()->GetFilter(0)->GetFilterType(), UInt32(Render::kFilter_Blur));

  Render::FilterSet* empty = Render::FilterSet::Create(nullptr);
  // An empty set clears the filters just as null does.
  box->SetFilters(empty);
  EXPECT_EQ(box->GetFilters(), nullptr);
  // Puts filters back first, so that the null call has something to clear.
  box->SetFilters(set);
  box->SetFilters(nullptr);
  EXPECT_EQ(box->GetFilters(), nullptr);
  // Both sets were made here and are held by raw pointers, so the test must release its own
  // references.
  empty->Release();
  set->Release();
}

TEST_F(DisplayObjectTest, AlphaPercentSetsTheMultiplierAndLeavesTheTimeline) {
  Ptr<TestBox> box = NewBox();
  // NaN is ignored completely: the alpha stays at 100 and the object stays under timeline control,
  // which a usable value ends.
  box->SetAlphaPercent(NAN);
  EXPECT_EQ(box->GetAlphaPercent(), 100.0);
  EXPECT_TRUE(box->IsTimelineControlled());
  box->SetAlphaPercent(50);
  // The percentage is divided by 100 into the alpha column of the multiplier row, so 50 is stored
  // as 0.5.
  EXPECT_EQ(box->GetCxform().M[Render::Cxform::kMult][3], 0.5f);
  EXPECT_FALSE(box->IsTimelineControlled());
  box->SetAlphaPercent(250);  // not clamped
  // 250 is stored as 2.5, which a float holds exactly, so the exact comparison is valid.
  EXPECT_EQ(box->GetAlphaPercent(), 250.0);
  box->SetAlphaPercent(1e300);  // beyond the float range
  // 1e300 / 100 is 1e298, far above the largest float of about 3.4e38, so narrowing gives
  // infinity.
  EXPECT_EQ(box->GetCxform().M[Render::Cxform::kMult][3], INFINITY);
}

// Masks

TEST_F(DisplayObjectTest, MaskMovesFromOneObjectToAnother) {
  TestBox* a = AddBox(Root(), 1);
  TestBox* b = AddBox(Root(), 2);
  TestBox* c = AddBox(Root(), 3);
  ContextEntry* container = RootContainer();
  ContextEntry* maskEntry = b->GetRenderNode();
  // Depths 1, 2 and 3 give child positions 0, 1 and 2; the mask must come back to position 1 at
  // the end.
  ASSERT_EQ(ChildIndex(container, maskEntry), 1);

  // Becoming a mask lifts b's entry out of the root's container and hangs it on a's entry instead.
  // The container therefore drops from three children to two.
  a->SetMask(b);
  EXPECT_EQ(a->GetMask(), b);
  EXPECT_TRUE(b->IsUsedAsMask());
  EXPECT_TRUE(b->IsLifted());
  EXPECT_EQ(NodeRef(a->GetRenderNode()).GetMaskNode(), maskEntry);
  EXPECT_EQ(maskEntry->GetParent(), nullptr);
  EXPECT_EQ(ContainerNodeRef(container).GetChildCount(), 2u);

  // A mask serves one object at a time. Giving it to c must clear the link on a's object and on
  // a's entry, or one entry would be referenced from two places.
  c->SetMask(b);
  EXPECT_EQ(a->GetMask(), nullptr);
  EXPECT_EQ(NodeRef(a->GetRenderNode()).GetMaskNode(), nullptr);
  EXPECT_EQ(c->GetMask(), b);
  EXPECT_EQ(NodeRef(c->GetRenderNode()).GetMaskNode(), maskEntry);

  // Releasing the mask undoes the lift as well, and the entry goes back between a and c by depth,
  // not at the end.
  c->SetMask(nullptr);
  EXPECT_EQ(c->GetMask(), nullptr);
  EXPECT_FALSE(b->IsUsedAsMask());
  EXPECT_FALSE(b->IsLifted());
  EXPECT_EQ(ChildIndex(container, maskEntry), 1);
  EXPECT_EQ(ContainerNodeRef(container).GetChildCount(), 3u);
}

// An entry lifted for one role (mask or top-most level) is not lifted
// again for the other: it would sit in two places of the render tree and
// lose the object's matrix.
TEST_F(DisplayObjectTest, LiftedEntryTakesNoSecondRole) {
  for (bool maskFirst : {true, false}) {
    SCOPED_TRACE(maskFirst ? "mask, then top-most" : "top-most, then mask");
    // The boxes of the first pass stay under the root, so the second pass uses depths 3 and 4.
    // That is why b's entry is expected at position 1 first and at position 3 later.
    TestBox* a = AddBox(Root(), maskFirst ? 1 : 3);
    TestBox* b = AddBox(Root(), maskFirst ? 2 : 4);
    // Gives b a matrix worth losing: 5 pixels are 100 twips, checked after the entry has returned.
    b->SetX(5);
    ContextEntry* entry = b->GetRenderNode();
    if (maskFirst) {
      a->SetMask(b);
      // The second role is refused without a signal; the count and the entry's missing parent show
      // that nothing changed.
      Movie()->AddTopmostLevelObject(b);
      EXPECT_EQ(Movie()->GetTopmostCount(), 0u);
      EXPECT_EQ(NodeRef(a->GetRenderNode()).GetMaskNode(), entry);
      EXPECT_EQ(entry->GetParent(), nullptr);
      a->SetMask(nullptr);
    } else {
      Movie()->AddTopmostLevelObject(b);
      ASSERT_EQ(Movie()->GetTopmostCount(), 1u);
      // Refused in this order too: a gets no mask, and the entry stays under the top-most entry.
      a->SetMask(b);
      EXPECT_EQ(a->GetMask(), nullptr);
      EXPECT_FALSE(b->IsUsedAsMask());
      EXPECT_EQ(NodeRef(a->GetRenderNode()).GetMaskNode(), nullptr);
      EXPECT_EQ(entry->GetParent(), Movie()->GetTopmostEntry());
      Movie()->RemoveTopmostLevelObject(b);
    }
    EXPECT_FALSE(b->IsLifted());
    EXPECT_EQ(ChildIndex(RootContainer(), entry), maskFirst ? 1 : 3);  // back in depth order
    EXPECT_EQ(entry->GetNative()->M2D.Tx(), 100.0f);
  }
}

TEST_F(DisplayObjectTest, MaskThatContainsTheObjectIsRefused) {
  DisplayObjContainer* group = AddContainer(Root(), 1);
  TestBox* inside = AddBox(group, 1);
  // Lifting group would take inside out of the tree along with it, and inside's entry would then
  // be masked by its own ancestor. The call must be refused before group is touched, so the checks
  // cover its flags, its parent and its lift origin.
  inside->SetMask(group);
  EXPECT_EQ(inside->GetMask(), nullptr);
  EXPECT_FALSE(group->IsUsedAsMask());
  EXPECT_FALSE(group->IsLifted());
  EXPECT_EQ(NodeRef(inside->GetRenderNode()).GetMaskNode(), nullptr);
  EXPECT_EQ(group->GetRenderNode()->GetParent(), RootContainer());
  EXPECT_EQ(NodeRef(group->GetRenderNode()).GetTopmostOrigin(), nullptr);

  // An object is refused as its own mask for the same reason.
  inside->SetMask(inside);
  EXPECT_EQ(inside->GetMask(), nullptr);
  EXPECT_FALSE(inside->IsLifted());
}

TEST_F(DisplayObjectTest, ScriptMaskEndsTheClipLayer) {
  TestBox* layer = new (Movie()->GetHeap()) TestBox(Script(), Root(), RectF(0, 0, 100, 100));
  // A clip depth of 3 on the object at depth 1 takes in the box at depth 2, while the box at depth
  // 5 lies beyond it.
  layer->SetClipDepth(3);
  Place(Root(), 1, layer);
  TestBox* covered = AddBox(Root(), 2);
  TestBox* masked = AddBox(Root(), 5);
  ASSERT_NE(covered->GetRenderNode()->GetParent(), RootContainer());  // inside the clip container

  // Use as a script mask resets the clip depth to 0 and dissolves the clip container. The covered
  // box has to move back directly under the root's container, or it would stay clipped by a layer
  // that no longer exists.
  masked->SetMask(layer);
  EXPECT_EQ(layer->GetClipDepth(), 0);
  EXPECT_EQ(masked->GetMask(), layer);
  EXPECT_EQ(covered->GetRenderNode()->GetParent(), RootContainer());
  EXPECT_EQ(NodeRef(masked->GetRenderNode()).GetMaskNode(), layer->GetRenderNode());
}

TEST_F(DisplayObjectTest, DestroyedMaskedObjectGivesItsMaskBack) {
  TestBox* mask = AddBox(Root(), 1);
  {
    // This Ptr holds the masked object for the inner block, so the closing brace destroys it. The
    // destructor has to return the mask, because nobody calls SetMask(nullptr) here.
    Ptr<TestBox> masked = NewBox();
    masked->SetMask(mask);
    ASSERT_TRUE(mask->IsLifted());
  }
  EXPECT_FALSE(mask->IsUsedAsMask());
  EXPECT_FALSE(mask->IsLifted());
  EXPECT_EQ(mask->GetRenderNode()->GetParent(), RootContainer());
}

// Scroll rectangle

TEST_F(DisplayObjectTest, ScrollRectShowsItsRectangleAtTheOrigin) {
  TestBox* box = AddBox(Root(), 1, RectF(0, 0, 4000, 4000));
  box->SetX(5);
  // Left, top, right and bottom in the units of the matrix, not pixels: a rectangle 100 wide and
  // 50 high.
  const double rect[4] = {10, 20, 110, 70};
  box->SetScrollRect(rect);
  ASSERT_TRUE(box->HasScrollRect());

  // The content moves by (-10, -20); the clip shape sits at (10, 20) in it.
  ContextEntry* entry = box->PeekRenderNode();
  // The object's x of 100 minus the rectangle's left of 10 gives 90, and 0 minus 20 gives -20.
  EXPECT_NE(DumpLine(entry).find("matrix=(1 0 0 1 90 -20)"), std::string::npos) << DumpLine(entry);
  EXPECT_NE(DumpLine(entry).find("mask"), std::string::npos);
  ContextEntry* clip = NodeRef(entry).GetMaskNode();
  ASSERT_TRUE(clip);
  // Finding the word at position 0 makes this a test of how the line starts.
  EXPECT_EQ(DumpLine(clip).rfind("shape", 0), 0u) << DumpLine(clip);
  EXPECT_NE(DumpLine(clip).find("matrix=(1 0 0 1 10 20)"), std::string::npos) << DumpLine(clip);
  const auto* provider = static_cast<const Render::ShapeMeshProvider*>(
      static_cast<const Render::ShapeNodeData*>(clip->GetNative())->pMeshProvider.Get());
  ASSERT_TRUE(provider);
  RectF clipBounds;
  // The clip shape's own geometry starts at (0, 0) and carries just the size; its position comes
  // from the matrix checked above.
  provider->GetBounds(&clipBounds, Render::Matrix2D::Identity);
  EXPECT_EQ(clipBounds, RectF(0, 0, 100, 50));

  // The object's own matrix stays the script's.
  EXPECT_EQ(box->GetMatrix().Tx(), 100.0f);
  EXPECT_EQ(box->GetX(), 5.0);
  const struct {
    float X, Y;
    bool Inside;
    float LocalX, LocalY;
  } points[] = {{150, 30, true, 60, 50}, {201, 30, false, 111, 50}, {99, 30, false, 9, 50}, {150, 71, false, 60, 91}};
  for (const auto& p : points) {
    Render::PointF local;
    // The local point is the given point minus (90, -20), and it is inside when x lies within 10
    // to 110 and y within 20 to 70. So (150, 30) becomes (60, 50) and is in, while x = 201 becomes
    // 111 and is out. The local point is written even for a miss.
    EXPECT_EQ(box->TransformPointToLocalScrolled(&local, Render::PointF(p.X, p.Y), true), p.Inside) << p.X;
    EXPECT_EQ(local, Render::PointF(p.LocalX, p.LocalY)) << p.X;
  }

  // Moving the object recomposes the entry's matrix: 200 - 10 = 190. The clip shape lives in the
  // content's space, so its matrix must not change.
  box->SetX(10);
  EXPECT_EQ(entry->GetNative()->M2D, Render::Matrix2D(1, 0, 0, 1, 190, -20));
  EXPECT_EQ(clip->GetNative()->M2D, Render::Matrix2D(1, 0, 0, 1, 10, 20));

  box->SetScrollRect(nullptr);
  EXPECT_FALSE(box->HasScrollRect());
  EXPECT_EQ(entry->GetNative()->M2D, Render::Matrix2D(1, 0, 0, 1, 200, 0));
  EXPECT_EQ(NodeRef(entry).GetMaskNode(), nullptr);
}

TEST_F(DisplayObjectTest, ScrollRectWithANonFiniteSideIsRefused) {
  TestBox* box = AddBox(Root(), 1);
  const double rect[4] = {0, 0, 100, 50};
  box->SetScrollRect(rect);
  // Each row spoils one side, covering NaN and both infinities.
  const double bad[][4] = {{NAN, 0, 100, 50}, {0, 0, INFINITY, 50}, {0, -INFINITY, 100, 50}, {0, 0, 100, NAN}};
  for (const auto& r : bad) {
    // A refused rectangle must leave the earlier one in force, not clear it.
    box->SetScrollRect(r);
    double now[4];
    ASSERT_TRUE(box->GetScrollRect(now));
    EXPECT_EQ(now[2], 100);
    EXPECT_EQ(now[3], 50);
  }
  TestBox* other = AddBox(Root(), 2);
  // With no earlier rectangle a refusal leaves none, and no clip shape either.
  other->SetScrollRect(bad[0]);
  EXPECT_FALSE(other->HasScrollRect());
  EXPECT_EQ(NodeRef(other->GetRenderNode()).GetMaskNode(), nullptr);
}

TEST_F(DisplayObjectTest, MaskClearsTheScrollRectAndALiftedMaskTakesNone) {
  TestBox* a = AddBox(Root(), 1);
  TestBox* b = AddBox(Root(), 2);
  const double rect[4] = {0, 0, 100, 100};
  a->SetScrollRect(rect);
  // A scroll rectangle and a mask share the entry's single mask link, so setting the mask must
  // drop the rectangle first.
  a->SetMask(b);
  EXPECT_FALSE(a->HasScrollRect());
  EXPECT_EQ(NodeRef(a->GetRenderNode()).GetMaskNode(), b->GetRenderNode());

  // While lifted as a mask, b refuses a scroll rectangle and its entry gets no mask of its own.
  b->SetScrollRect(rect);
  EXPECT_FALSE(b->HasScrollRect());
  EXPECT_EQ(NodeRef(b->GetRenderNode()).GetMaskNode(), nullptr);
}

// Lifting

TEST_F(DisplayObjectTest, LiftedEntryKeepsTheMatrixAsideAndReturnsInPlace) {
  AddBox(Root(), 1);
  TestBox* b = AddBox(Root(), 2);
  AddBox(Root(), 3);
  b->SetX(5);
  ContextEntry* container = RootContainer();
  // The lift hands the caller a reference, released below. The entry notes the container it came
  // from as its origin, which is needed to put it back.
  ContextEntry* entry = b->LiftRenderEntry(nullptr);
  ASSERT_EQ(entry, b->GetRenderNode());
  EXPECT_TRUE(b->IsLifted());
  EXPECT_EQ(entry->GetParent(), nullptr);
  EXPECT_EQ(NodeRef(entry).GetTopmostOrigin(), container);
  EXPECT_EQ(ContainerNodeRef(container).GetChildCount(), 2u);

  // While lifted the setters write the saved matrix.
  b->SetX(7);
  // 7 pixels are 140 twips. The getters must read the saved matrix too, or they would miss what
  // the setters wrote.
  EXPECT_EQ(b->GetMatrix().Tx(), 140.0f);
  EXPECT_EQ(b->GetX(), 7.0);

  entry->Release();
  b->RestoreIndirectTransform();
  EXPECT_FALSE(b->IsLifted());
  EXPECT_EQ(ChildIndex(container, entry), 1);
  // The value written during the lift reaches the entry on return, in place of the 100 twips it
  // had before.
  EXPECT_EQ(entry->GetNative()->M2D.Tx(), 140.0f);
  EXPECT_EQ(NodeRef(entry).GetTopmostOrigin(), nullptr);
}

TEST_F(DisplayObjectTest, UnloadTakesATopmostObjectOffTheList) {
  TestBox* box = AddBox(Root(), 1);
  Movie()->AddTopmostLevelObject(box);
  // Sets the mark directly, so the last check shows the unload clearing it along with the list
  // entry and the lift.
  box->SetFlags(kDOFlag_Topmost);
  ASSERT_EQ(Movie()->GetTopmostCount(), 1u);
  ASSERT_TRUE(box->IsLifted());
  box->OnUnload();
  EXPECT_EQ(Movie()->GetTopmostCount(), 0u);
  EXPECT_FALSE(box->IsLifted());
  EXPECT_FALSE(box->HasFlags(kDOFlag_Topmost));
}

TEST_F(DisplayObjectTest, WrapRenderNodeHandsThePresentationToANewContainer) {
  TestBox* box = AddBox(Root(), 1);
  box->SetX(5);
  box->SetAlphaPercent(50);
  box->SetBlendMode(3);
  box->SetVisible(false);
  ContextEntry* inner = box->GetRenderNode();
  ContextEntry* parent = inner->GetParent();
  ASSERT_TRUE(parent);
  // Taken before wrapping, because the new container must take over exactly this place among the
  // siblings.
  const SPInt index = ChildIndex(parent, inner);

  ASSERT_TRUE(box->WrapRenderNode());
  ContextEntry* outer = box->PeekRenderNode();
  ASSERT_NE(outer, inner);
  EXPECT_EQ(ChildIndex(parent, outer), index);
  ASSERT_EQ(ContainerNodeRef(outer).GetChildCount(), 1u);
  EXPECT_EQ(ContainerNodeRef(outer).GetChild(0), inner);
  EXPECT_EQ(DumpLine(outer).rfind("container", 0), 0u) << DumpLine(outer);
  EXPECT_EQ(outer->GetNative()->M2D.Tx(), 100.0f);
  EXPECT_EQ(outer->GetNative()->Cx.M[Render::Cxform::kMult][3], 0.5f);
  EXPECT_FALSE(outer->GetNative()->IsVisible());
  EXPECT_EQ(box->GetBlendMode(), 3u);
  // The inner entry must be reset once the container carries the state, or everything would apply
  // twice: a shift of 100 would become 200, and an alpha of 0.5 would become 0.25.
  EXPECT_TRUE(inner->GetNative()->M2D.IsIdentity());
  EXPECT_TRUE(inner->GetNative()->Cx.IsIdentity());
  EXPECT_TRUE(inner->GetNative()->IsVisible());
  EXPECT_EQ(NodeRef(inner).GetState(Render::kState_BlendMode), nullptr);
  EXPECT_EQ(box->GetX(), 5.0);
}

// Names

TEST_F(DisplayObjectTest, OnlyANonEmptyNameCountsAsInstanceName) {
  const struct {
    const char* Name;
    bool Named;
  } cases[] = {{"", false}, {"a", true}};
  for (const auto& c : cases) {
    Ptr<TestBox> box = NewBox();
    box->SetName(Str(c.Name));
    EXPECT_EQ(box->HasInstanceName(), c.Named) << c.Name;
    // The flag has the opposite sense to HasInstanceName, so both must change together when a name
    // is set.
    EXPECT_EQ((box->GetFlags2() & kDOFlag2_NoName) == 0, c.Named) << c.Name;
    EXPECT_STREQ(box->GetName().ToCStr(), c.Name);
  }
}

TEST_F(DisplayObjectTest, UnnamedObjectGetsAGeneratedName) {
  Ptr<TestBox> a = NewBox(), b = NewBox();
  // The first read makes the name and keeps it: later reads return the same string, and two
  // objects get different ones.
  const ScriptString nameA = a->GetName(), nameB = b->GetName();
  EXPECT_EQ(std::string(nameA.ToCStr()).rfind("instance", 0), 0u) << nameA.ToCStr();
  EXPECT_NE(nameA, nameB);
  EXPECT_EQ(a->GetName(), nameA);
  EXPECT_EQ(a->GetPlacementName(), nameA);
  // A generated name does not turn the object into a named one, although reading it does leave the
  // object with a handle.
  EXPECT_FALSE(a->HasInstanceName());
  ASSERT_TRUE(a->GetHandle());
  EXPECT_EQ(a->GetHandle()->GetObject(), a.Get());
}

TEST_F(DisplayObjectTest, UnloadSendsOneEventAndLeavesAnEmptyNamedHandle) {
  Ptr<TestBox> box = NewBox();
  box->OnUnload();
  // The second call must not send the event again, since the binding would otherwise see one
  // object unload twice.
  box->OnUnload();
  ASSERT_EQ(box->Binding.Events.size(), 1u);
  EXPECT_EQ(box->Binding.Events[0].Id, UInt32(kEvent_Unload));
  EXPECT_EQ(box->Binding.Events[0].PointerIndex, 255);
  // A lower bound, because repeated unbinding is accepted where a repeated event is not.
  EXPECT_GE(box->Binding.ParentUnbinds, 1);
  EXPECT_TRUE(box->HasFlags(kDOFlag_Unloading));
  EXPECT_TRUE(box->HasFlags(kDOFlag_UnloadSent));
  EXPECT_TRUE(box->GetName().IsEmpty());
  ASSERT_TRUE(box->GetHandle());
  // The handle stays in place but lets go of the object, so whoever holds it finds null, not a
  // dying object.
  EXPECT_EQ(box->GetHandle()->GetObject(), nullptr);
}

TEST_F(DisplayObjectTest, HandleOutlivesItsObject) {
  Ptr<TestBox> box = NewBox();
  box->SetPlacementName(Str("kid"));
  DisplayObjectHandle* handle = box->CreateHandle();
  ASSERT_TRUE(handle);
  // The test needs its own reference, because the handle is still used after the object has gone.
  handle->AddRef();
  EXPECT_EQ(handle->Resolve(Script()), box.Get());
  EXPECT_STREQ(handle->GetPlacementName().ToCStr(), "kid");
  box->OnUnload();
  // Resolving fails from the unload on, while the object itself is still alive in box.
  EXPECT_EQ(handle->Resolve(Script()), nullptr);
  box.Clear();
  // The name is answered by the handle alone; the object has been released by now.
  EXPECT_STREQ(handle->GetName().ToCStr(), "kid");
  EXPECT_EQ(handle->GetObject(), nullptr);
  handle->Release();
}

TEST_F(DisplayObjectTest, VersionOneRootGivesDottedPaths) {
  // Paths are kept for version 1 content, so the version is set before anything is named.
  mMovie.GetScriptRoot()->SetVersion(1);
  Root()->SetName(Str("root"));
  TestBox* box = AddBox(Root(), 1);
  box->SetName(Str("kid"));
  EXPECT_STREQ(box->GetHandle()->GetPath().ToCStr(), "root.kid");
  // The placement name takes over the last part of the path, and the parent's part stays.
  box->SetPlacementName(Str("other"));
  EXPECT_STREQ(box->GetHandle()->GetPath().ToCStr(), "root.other");
  EXPECT_STREQ(box->GetPlacementName().ToCStr(), "other");
  EXPECT_STREQ(Root()->GetHandle()->GetPath().ToCStr(), "root");

  mMovie.GetScriptRoot()->SetVersion(2);
  // Under version 2 a renamed object has no path at all, even though it had one before.
  box->SetName(Str("again"));
  EXPECT_TRUE(box->GetHandle()->GetPath().IsEmpty());
}

// Binding and movie links

TEST_F(DisplayObjectTest, BindingTakesEventsAndTheHoldWhenAdded) {
  Ptr<TestBox> box = NewBox();
  EXPECT_EQ(box->GetBinding(), &box->Binding);
  box->Binding.HandlesEvents = true;
  // The return value is the binding's own answer, which is why HandlesEvents is set first.
  EXPECT_TRUE(box->OnEvent(CoreEvent(kEvent_MouseDown, 0)));
  ASSERT_EQ(box->Binding.Events.size(), 1u);
  EXPECT_EQ(box->Binding.Events[0].Id, UInt32(kEvent_MouseDown));
  box->OnAdded();
  EXPECT_TRUE(box->HasFlags(kDOFlag_Added));
  // Being added asks the binding for a strong hold exactly once.
  EXPECT_EQ(box->Binding.StrongHolds, std::vector<bool>{true});

  DisplayObjContainer* plain = AddContainer(Root(), 1);
  EXPECT_EQ(plain->GetBinding(), nullptr);
  // Without a binding the event counts as not handled.
  EXPECT_FALSE(plain->OnEvent(CoreEvent(kEvent_MouseDown, 0)));
}

TEST_F(DisplayObjectTest, MovieFlagsAreReadThroughTheInteractiveAncestor) {
  TestBox* box = AddBox(Root(), 1);
  EXPECT_EQ(box->FindMovieImpl(), Movie());
  // A box outside the tree has no ancestor to ask, so it finds no movie.
  EXPECT_EQ(NewBox()->FindMovieImpl(), nullptr);
  // The two queries have opposite senses, one true for a set bit and the other for a clear one, so
  // both results flip when the flags are set.
  EXPECT_FALSE(box->GetMovieOptionBit2());
  EXPECT_TRUE(box->IsMovieOptionBit6Clear());
  Movie()->SetFlags(MovieImpl::kFlag_VerboseActions | MovieImpl::kFlag_Option40);
  EXPECT_TRUE(box->GetMovieOptionBit2());
  EXPECT_FALSE(box->IsMovieOptionBit6Clear());
  EXPECT_FALSE(static_cast<MovieOptionQuery*>(box)->IsOptionQueryTrue());
  Movie()->ClearFlags(MovieImpl::kFlag_VerboseActions | MovieImpl::kFlag_Option40);

  // Returns a reference that the caller must release. The count is read while it is held, so the
  // release must lower it by one.
  MovieImpl* ref = box->GetMovieRef();
  ASSERT_EQ(ref, Movie());
  const SInt32 count = Movie()->GetRefCount();
  ref->Release();
  EXPECT_EQ(Movie()->GetRefCount(), count - 1);
}

// Hit tests and scale-9 grids

class SquareDef : public CharacterDef {
 public:
  UInt32 GetCharacterType() const override { return kCharacterType_Shape; }
  UInt32 GetResourceTypeCode() const override { return kResourceType_ShapeDef; }
  bool PointTest(const Render::PointF& p, UInt32, Render::StrokeToolkit*, const Render::Scale9GridInfo*) const override {
    // Takes hits in a half-open square: 0 is inside and 100 is outside. Stroke and grid arguments
    // are ignored.
    return p.x >= 0 && p.y >= 0 && p.x < 100 && p.y < 100;
  }
};

TEST_F(DisplayObjectTest, HitOnAShapeGoesToTheFirstSpriteAncestorThatTakesIt) {
  Ptr<SquareDef> def = Ptr<SquareDef>::Adopt(new SquareDef);
  TestBox* box = AddBox(Root(), 1);
  box->SetX(10);  // 200 twips
  // The box is shifted by 200, so x = 250 becomes 50 and falls in the square, while x = 50 becomes
  // -150 and misses.
  const Render::PointF hit(250, 50), miss(50, 50);
  EXPECT_EQ(box->FindInteractiveAncestorHit(def.Get(), hit, true, nullptr), Root());
  EXPECT_EQ(box->FindInteractiveAncestorHit(def.Get(), miss, true, nullptr), nullptr);
  // The test sprite's binding takes no mouse input.
  EXPECT_EQ(box->FindInteractiveAncestorHit(def.Get(), hit, false, nullptr), nullptr);
  // Passing the root as the last argument rules it out as the target, and no other sprite ancestor
  // is left to take the hit.
  EXPECT_EQ(box->FindInteractiveAncestorHit(def.Get(), hit, true, Root()), nullptr);
  box->SetClipDepth(2);
  EXPECT_EQ(box->FindInteractiveAncestorHit(def.Get(), hit, true, nullptr), nullptr);
  // Ends the clip layer again, so the next null result comes from hiding alone.
  box->SetClipDepth(0);
  box->SetVisible(false);
  EXPECT_EQ(box->FindInteractiveAncestorHit(def.Get(), hit, true, nullptr), nullptr);
}

TEST_F(DisplayObjectTest, Scale9AncestorComesWithTheComposedMatrix) {
  DisplayObjContainer* grid = AddContainer(Root(), 1);
  grid->SetX(100);
  grid->SetScale9Grid(RectF(10, 10, 90, 90));
  DisplayObjContainer* middle = AddContainer(grid, 1);
  middle->SetX(1);
  TestBox* box = AddBox(middle, 1);
  box->SetX(2);
  Render::Matrix2D composed;
  EXPECT_EQ(box->FindScale9Ancestor(&composed), grid);
  // Sums the steps from the box up to the grid, 40 + 20 = 60 twips. The grid's own shift of 2000
  // is left out.
  EXPECT_EQ(composed, Render::Matrix2D(1, 0, 0, 1, 60, 0));
  EXPECT_EQ(AddBox(Root(), 2)->FindScale9Ancestor(&composed), nullptr);

  EXPECT_TRUE(DisplayObjectBase::IsAncestorOf(grid, box));
  EXPECT_TRUE(DisplayObjectBase::IsAncestorOf(Root(), box));
  // The relation is strict: an object is not its own ancestor.
  EXPECT_FALSE(DisplayObjectBase::IsAncestorOf(box, box));
  EXPECT_FALSE(DisplayObjectBase::IsAncestorOf(box, grid));
}

TEST_F(DisplayObjectTest, Scale9GridInfoComesFromTheGridAncestor) {
  DisplayObjContainer* grid = AddContainer(Root(), 1);
  grid->SetMatrix(Render::Matrix2D(3, 0, 0, 2, 2000, 0));
  grid->SetScale9Grid(RectF(200, 200, 1800, 800));
  DisplayObjContainer* middle = AddContainer(grid, 1);
  middle->SetX(1);
  TestBox* box = AddBox(middle, 1);  // added after the grid was set
  box->SetX(2);
  // The create call returns a new reference, so it is adopted, not shared; the count of 1 checked
  // below depends on that.
  const Ptr<Render::Scale9GridInfo> info = Ptr<Render::Scale9GridInfo>::Adopt(box->CreateScale9GridInfo());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Grid, RectF(200, 200, 1800, 800));
  EXPECT_EQ(info->ContainerMatrix, grid->GetMatrix());
  // The path below the grid (20 + 40 = 60) is kept apart from the grid's own scale and shift,
  // which go into ContainerMatrix.
  EXPECT_EQ(info->ShapeMatrix, Render::Matrix2D(1, 0, 0, 1, 60, 0));
  RectF bounds;
  grid->GetRectBounds(&bounds, Render::Matrix2D::Identity);
  EXPECT_EQ(info->Bounds, bounds);
  EXPECT_EQ(info->GetRefCount(), 1);
  // Children placed under a grid are marked for the point tests, at any
  // depth; the grid's own object is not under its own grid.
  EXPECT_TRUE(box->HasFlags(kDOFlag_InScale9));
  EXPECT_TRUE(Ptr<Render::Scale9GridInfo>::Adopt(box->CreateHitTestScale9Grid()));
  EXPECT_FALSE(Ptr<Render::Scale9GridInfo>::Adopt(grid->CreateScale9GridInfo()));
  TestBox* outside = AddBox(Root(), 2);
  EXPECT_FALSE(outside->HasFlags(kDOFlag_InScale9));
  EXPECT_FALSE(Ptr<Render::Scale9GridInfo>::Adopt(outside->CreateScale9GridInfo()));
  // Moved out from under the grid, a child loses the mark.
  Ptr<DisplayObjectBase> hold(middle);
  grid->GetDisplayList().RemoveEntryAtIndex(grid, 0);
  middle->SetParent(Root());
  // Parent and depth are set before the insertion. Depths 1 and 2 are taken under the root, so 3
  // is free.
  middle->SetDepth(3);
  DisplayList& list = Root()->GetDisplayList();
  ASSERT_TRUE(list.AddEntryAtIndex(Root(), list.FindIndexForDepth(Root(), 3), middle));
  EXPECT_FALSE(middle->HasFlags(kDOFlag_InScale9));
  // The box was not moved itself, so this shows that the mark is cleared down through the moved
  // subtree.
  EXPECT_FALSE(box->HasFlags(kDOFlag_InScale9));
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
