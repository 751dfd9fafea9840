// Display object containers: replace commands, hit tests with clip layers,
// masks and the mouse flags, scale-9 propagation, Contains, the name tree,
// levels and definition records.
#include "movie/display/DisplayObjContainer.h"

#include "movie/display/MovieImpl.h"
#include "movie/load/TimelineCommands.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Ambrel::Test::SwfWriter;
// Builds small trees of containers and rectangles inside a one-frame movie generated in memory,
// then checks what the containers answer. SetUp loads the movie and creates its root. Each test
// then makes objects on the movie's heap with MakeContainer and MakeBox, or has the root create
// shapes from the movie with PlaceShape, and asks through PointTestLocal or Query. Objects made by
// the test keep their creation reference in mHeld until TearDown, which first checks the display
// trees and then releases them. Making an object with a parent does not list it there: Place does
// that, so it has to come before any query that should find the object.
typedef SwfWriter::Bytes Bytes;

// DefineShape: a filled rectangle (twips).
Bytes RectShape(uint16_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SwfWriter w;
  // The rectangle record stores both x values before both y values, unlike this function's
  // parameters, which go corner by corner.
  w.U16(id).Rect(x1, x2, y1, y2);
  w.U8(1).U8(0).Rgb(0xFF0000);  // one solid fill
  w.U8(0);                      // no lines
  w.U8(0x10);                   // one fill bit, no line bits
  // The move's width has to hold both start coordinates as signed numbers. The floor of 1 keeps a
  // start at (0, 0) from writing a width of zero.
  const unsigned n = std::max(1u, SwfWriter::SignedWidth({x1, y1}));
  // After the 0 that marks a style change, 0x05 is 00101 in binary: the 4 bit announces the
  // right-hand fill and the 1 bit the move. The fields then follow in the fixed order of width, x,
  // y and fill index, the index in one bit because the header byte above declared one fill bit.
  w.Bits(0, 1).Bits(0x05, 5).Bits(n, 5).SBits(x1, n).SBits(y1, n).Bits(1, 1);  // move, fill 1
  auto line = [&w](int32_t dx, int32_t dy) {
    // The file stores an edge's width minus 2, so a width below 2 could not be written. An 11-bit
    // width, for example, is stored as 9.
    const unsigned m = std::max(2u, SwfWriter::SignedWidth({dx, dy}));
    w.Bits(1, 1).Bits(1, 1).Bits(m - 2, 4);
    // The first 0 says the edge is purely horizontal or vertical, the next bit says which, and a
    // single delta follows. A diagonal would lose its x part here, so each call below passes one
    // zero.
    if (dy) w.Bits(0, 1).Bits(1, 1).SBits(dy, m);
    else w.Bits(0, 1).Bits(0, 1).SBits(dx, m);
  };
  // The four edges run right, down, left and up and add up to zero, so the outline closes. For
  // shape 1 they are +1000 in x, +1000 in y, -1000 in x and -1000 in y.
  line(x2 - x1, 0);
  line(0, y2 - y1);
  line(x1 - x2, 0);
  line(0, y1 - y2);
  // Six zero bits end the shape records. Align then fills up the last byte, since the tag's body
  // is counted in whole bytes.
  w.Bits(0, 6).Align();
  return SwfWriter().Tag(2, w).GetBytes();
}

class MouseBinding : public DisplayObjectBinding {
 public:
  void GetAbsolutePath(String*) override {}
  bool OnEvent(const CoreEvent& event) override {
    Events.push_back(event.Id);
    // The id is recorded before the answer, and the answer is the same for every event.
    return false;
  }
  void SetStrongHold(bool) override {}
  void BindToParentProperty() override {}
  bool WantsMouseInput() override { return Wants; }
  void CollectTabbable(void* tabList) override { TabList = tabList; }

  bool Wants = false;
  void* TabList = nullptr;
  std::vector<UInt32> Events;
};

// A container whose binding the test controls.
class TestContainer : public DisplayObjContainer {
 public:
  TestContainer(MovieDef* def, ScriptRootBase* root, DisplayObjectBase* parent)
      : DisplayObjContainer(def, root, parent, 9) {
    // Runs in the constructor's body because Binding is a member of this class and is constructed
    // only after the base class.
    SetBindingIndex(&Binding);
  }
  // Lives inside the container, so a test can set its answers and read its events without looking
  // it up.
  MouseBinding Binding;
};

// An interactive rectangle that is its own hit target.
class HitBox : public InteractiveObject {
 public:
  // Passes a null definition to the base class, and GetCharacterDef answers null to match: the box
  // stands for no character of the movie.
  HitBox(ScriptRootBase* root, DisplayObjectBase* parent, const Render::RectF& rect)
      : InteractiveObject(nullptr, root, parent, 7), mRect(rect) {}
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override {
    *out = NoBounds ? Render::RectF() : m.TransformRectBounds(mRect);
  }
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override { GetBounds(out, m); }
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override {
    // Visibility counts only when the caller asks for it, so a hidden box is still hit with flags
    // 0.
    if ((flags & kHitTest_VisibleOnly) && !IsVisible()) return false;
    return Inside(p);
  }
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) override {
    // The point arrives in the parent's space, while PointTestLocal takes one already in the box's
    // own. With the box moved by 200 in x, a parent point of 250 becomes 50 here.
    const Render::PointF local = GetMatrix().TransformByInverse(p);
    // The mouse flags are not looked at here. A box with kIOFlag_MouseDisabled still answers
    // Found, so it is the container that has to apply the flag.
    if (!IsVisible() || query->pIgnore == this || !Inside(local)) {
      // Cleared on a miss too, so a result left over from an earlier query cannot pass for a hit.
      query->pResult = nullptr;
      return kTopMost_None;
    }
    query->pResult = this;
    query->LocalPoint = local;
    return kTopMost_Found;
  }

  // Reports empty bounds while its point test still hits the rectangle.
  bool NoBounds = false;

 private:
  bool Inside(const Render::PointF& p) const {
    // All four edges count as inside.
    return p.x >= mRect.x1 && p.x <= mRect.x2 && p.y >= mRect.y1 && p.y <= mRect.y2;
  }
  Render::RectF mRect;
};

// A one-frame movie defining shape 1 (0..1000 twips square), shape 2
// (0..100) and shape 3 (500..600).
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shapes have to come before ShowFrame to belong to the only frame. None of them is
    // placed, so the root starts without shapes from the timeline and each test places its own.
    const Bytes body = Ambrel::Test::Concat({Ambrel::Test::FileAttributes(0x8), RectShape(1, 0, 0, 1000, 1000),
                                             RectShape(2, 0, 0, 100, 100), RectShape(3, 500, 500, 600, 600),
                                             Ambrel::Test::ShowFrame(), Ambrel::Test::End()});
    ASSERT_TRUE(mFixture.Load(SwfWriter::File("FWS", 10, body)));
    // The instance creates the root and the script root that the helpers below pass on, so nothing
    // can be built before this call.
    ASSERT_TRUE(mFixture.CreateInstance());
    mMovie = mFixture.GetMovie();
    mRoot = mFixture.GetRoot();
    ASSERT_NE(mRoot, nullptr);
  }
  void TearDown() override {
    // This check covers the fixture's movie. The loop after it checks the containers the test made
    // one by one, as those made with a null parent do not hang below the root.
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(mFixture));
    for (DisplayObjectBase* o : mHeld) {
      DisplayObjContainer* c = o->AsContainer();
      if (!c) continue;
      EXPECT_TRUE(Ambrel::Test::CheckedBy([c](MessageLog* log) { return c->CheckDisplayTree(log); }));
    }
    // A second loop, so that every container is checked while all the objects are still alive. It
    // also runs before mFixture goes away, whose movie owns the heap the objects were allocated
    // from.
    for (DisplayObjectBase* o : mHeld) o->ReleaseLocal();
    mHeld.clear();
  }

  ScriptRootBase* Root() const { return mFixture.GetScriptRoot(); }
  // Places object (the creation reference stays with the test) in
  // container at depth.
  void Place(DisplayObjContainer* container, DisplayObjectBase* object, SInt32 depth, UInt16 clipDepth = 0,
             const Render::Matrix2D& m = Render::Matrix2D()) {
    // Fills the record by hand and puts an existing object on the list directly, bypassing the
    // timeline path that PlaceShape takes. The object's own character id is copied in so that
    // record and object agree.
    PlaceRecord record;
    record.Depth = depth;
    record.ClipDepth = clipDepth;
    record.Matrix = m;
    record.CharacterId = object->GetCharacterId();
    container->GetDisplayList().AddDisplayObject(container, record, object, false);
  }
  TestContainer* MakeContainer(DisplayObjectBase* parent) {
    // The parent given here only sets the parent pointer; the object enters the parent's display
    // list through Place. Null makes a container that stands alone, outside the movie's tree.
    TestContainer* c = new (mMovie->GetHeap()) TestContainer(mFixture.GetDef(), Root(), parent);
    mHeld.push_back(c);
    return c;
  }
  HitBox* MakeBox(DisplayObjectBase* parent, const Render::RectF& rect) {
    HitBox* b = new (mMovie->GetHeap()) HitBox(Root(), parent, rect);
    mHeld.push_back(b);
    return b;
  }
  // A shape of the movie placed by the root's timeline path.
  DisplayObjectBase* PlaceShape(UInt32 id, SInt32 depth, UInt16 clipDepth = 0) {
    PlaceRecord record;
    record.CharacterId = id;
    record.Depth = depth;
    record.ClipDepth = clipDepth;
    // The clip depth flag is set only for a nonzero depth, so an ordinary shape's record does not
    // announce a clip layer.
    record.Flags = PlaceRecord::kFlag_Character | (clipDepth ? PlaceRecord::kFlag_ClipDepth : 0);
    // The object is created by the root and the test keeps no reference to it. After it is removed
    // or replaced, the returned pointer may only be compared.
    return static_cast<DisplayObjContainer*>(mRoot)->AddDisplayObject(record, ScriptString(), nullptr, 0, -1,
                                                                      TimelineTarget::kPlace_Timeline, nullptr, 0);
  }
  UInt32 Query(DisplayObjContainer* c, const Render::PointF& p, TopMostQuery* q) {
    // Only the controller is set here. FirstHitOnly, pIgnore and an old pResult stay as the caller
    // left them, so a query that is used again carries them along.
    q->Controller = 0;
    return c->GetTopMostEntity(p, q);
  }

  Vyx::Test::CheckedMovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
  Vyx::Test::TestSprite* mRoot = nullptr;
  // Holds the creation reference of each object made by MakeContainer and MakeBox. A test that
  // releases one itself has to take it out of this list first, or TearDown would release it twice.
  std::vector<DisplayObjectBase*> mHeld;
};

// DisplayObjContainer - Replace

TEST_F(ContainerTest, ReplaceWithAnUnknownCharacterLogsAndKeepsTheChild) {
  struct Case {
    UInt32 Id;
    const char* Logged;
  };
  // The message shows only the low 16 bits of the id: 0x10063 has 0x63 there, which is 99, the
  // same as the first case.
  const Case cases[] = {{99, "DisplayObjContainer::ReplaceDisplayObject() - unknown cid = 99"},
                        {0x10063, "DisplayObjContainer::ReplaceDisplayObject() - unknown cid = 99"},
                        {kCharacterId_None, "DisplayObjContainer::ReplaceDisplayObject() - unknown cid = 0"}};
  DisplayObjectBase* child = PlaceShape(1, 1);
  ASSERT_NE(child, nullptr);
  for (const Case& c : cases) {
    RecordingLog log;
    GlobalLogScope scope(&log);
    PlaceRecord record;
    record.CharacterId = c.Id;
    record.Depth = 1;
    // Starting from a non-null pointer tells an output left alone from one set to null.
    DisplayObjectBase* sentinel = mRoot;
    DisplayObjectBase* out = sentinel;
    // The qualified call runs the container's own version even if the root's class overrides it.
    // The other replace tests call it the same way.
    mRoot->DisplayObjContainer::ReplaceDisplayObject(record, ScriptString(), &out);
    ASSERT_EQ(log.Texts.size(), 1u);
    EXPECT_EQ(log.Texts[0], c.Logged);
    EXPECT_EQ(log.Ids[0], kMsg_Error);
    EXPECT_EQ(out, sentinel);
    ASSERT_EQ(mRoot->GetDisplayList().GetCount(), 1u);
    EXPECT_EQ(mRoot->GetChildAt(0), child);
  }
}

TEST_F(ContainerTest, ReplacingKeepsTheVisibilityUnlessTheRecordCarriesOne) {
  struct Case {
    UInt32 NewId;
    bool RecordHasVisibility;
    UInt8 RecordVisible;
    bool Expected;
  };
  // RecordVisible is 1 in all three rows, so the first two also show that the value is ignored
  // when its flag is missing.
  const Case cases[] = {
      {1, false, 1, false},  // same character: the remembered visibility
      {2, false, 1, false},  // another character: the old child's
      {1, true, 1, true},    // the record's own visibility wins
  };
  for (const Case& c : cases) {
    DisplayObjectBase* old = PlaceShape(1, 5);
    ASSERT_NE(old, nullptr);
    // Hidden through the object and not through a record, so the replacement can learn of it only
    // from the child being replaced.
    old->SetVisible(false);
    PlaceRecord record;
    record.CharacterId = c.NewId;
    record.Depth = 5;
    record.Flags = PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Move |
                   (c.RecordHasVisibility ? PlaceRecord::kFlag_Visible : 0);
    record.Visible = c.RecordVisible;
    DisplayObjectBase* out = nullptr;
    mRoot->DisplayObjContainer::ReplaceDisplayObject(record, ScriptString(), &out);
    ASSERT_NE(out, nullptr);
    // Even the same character id yields a new object. The old one is only compared from here on,
    // since the test holds no reference to it.
    EXPECT_NE(out, old);
    EXPECT_EQ(out->GetCharacterId(), c.NewId);
    EXPECT_EQ(out->GetParent(), mRoot);
    EXPECT_EQ(mRoot->GetDisplayList().GetDisplayObjectAtDepth(mRoot, 5), out);
    EXPECT_EQ(out->IsVisible(), c.Expected) << c.NewId << " " << c.RecordHasVisibility;
    // Frees depth 5 for the shape that the next case places there.
    mRoot->RemoveDisplayObject(5, kCharacterId_None);
  }
}

TEST_F(ContainerTest, ReplaceNamesTheNewChild) {
  DisplayObjectBase* old = PlaceShape(1, 3);
  ASSERT_NE(old, nullptr);
  PlaceRecord record;
  record.CharacterId = 2;
  record.Depth = 3;
  record.Flags = PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Move;
  ScriptString name(Root()->GetStringManager(), "box");
  DisplayObjectBase* out = nullptr;
  mRoot->DisplayObjContainer::ReplaceDisplayObject(record, name, &out);
  ASSERT_NE(out, nullptr);
  // The name comes from the argument, as the record carries none.
  EXPECT_STREQ(static_cast<DisplayObject*>(out)->GetName().ToCStr(), "box");
}

// DisplayObjContainer - Hit tests

TEST_F(ContainerTest, ClipLayerHidesWhatLiesOutsideItsShape) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* layer = MakeBox(c, Render::RectF(0, 0, 100, 100));
  HitBox* masked = MakeBox(c, Render::RectF(0, 0, 1000, 1000));
  HitBox* above = MakeBox(c, Render::RectF(800, 800, 900, 900));
  // Depth 1 with clip depth 3 clips the object at depth 2 and leaves the one at depth 4 alone.
  Place(c, layer, 1, 3);
  Place(c, masked, 2);
  Place(c, above, 4);
  // Without a focus group mask a container standing alone answers None to any top-most query,
  // whatever lies under the point.
  c->SetFocusGroupMask(0xFFFF);

  struct Case {
    Render::PointF Point;
    bool PointHit;
    DisplayObjectBase* Target;
  };
  // At (850, 850) the point lies in both masked and above. The clip layer ends at 100, which rules
  // masked out, so the hit can only come from above.
  const Case cases[] = {
      {Render::PointF(50, 50), true, masked},     // inside the clip layer
      {Render::PointF(500, 500), false, nullptr},  // in the child, outside the clip
      {Render::PointF(850, 850), true, above},     // above the clip depth
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c->PointTestLocal(k.Point, kHitTest_Shape), k.PointHit) << k.Point.x;
    TopMostQuery q;
    const UInt32 r = Query(c, k.Point, &q);
    EXPECT_EQ(q.pResult, k.Target) << k.Point.x;
    // A miss is Continue and not None: the container was open to the query, but no child took the
    // point.
    EXPECT_EQ(r, k.Target ? UInt32(kTopMost_Found) : UInt32(kTopMost_Continue));
  }
  // The clip layer itself is never hit, even where nothing covers it.
  TestContainer* d = MakeContainer(nullptr);
  HitBox* lone = MakeBox(d, Render::RectF(0, 0, 100, 100));
  Place(d, lone, 1, 3);
  d->SetFocusGroupMask(0xFFFF);
  EXPECT_FALSE(d->PointTestLocal(Render::PointF(50, 50), kHitTest_Shape));
  TopMostQuery q;
  EXPECT_EQ(Query(d, Render::PointF(50, 50), &q), UInt32(kTopMost_Continue));
  EXPECT_EQ(q.pResult, nullptr);
}

TEST_F(ContainerTest, ClipLayerShapesOfTheMovieClipTheirChildren) {
  // The same layout as in the test before, but with shapes from the movie placed by the timeline
  // path: shape 2, 0..100, clips shape 1, 0..1000.
  DisplayObjectBase* clip = PlaceShape(2, 1, 3);
  DisplayObjectBase* big = PlaceShape(1, 2);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(mRoot->PointTestLocal(Render::PointF(50, 50), kHitTest_Shape));
  EXPECT_FALSE(mRoot->PointTestLocal(Render::PointF(500, 500), kHitTest_Shape));
  // With the clip layer gone, the point that was refused is hit again, so the limit came from the
  // layer and left nothing behind on the other child.
  mRoot->RemoveDisplayObject(1, kCharacterId_None);
  EXPECT_TRUE(mRoot->PointTestLocal(Render::PointF(500, 500), kHitTest_Shape));
}

TEST_F(ContainerTest, PointTestRefusals) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* box = MakeBox(c, Render::RectF(0, 0, 100, 100));
  // Moves the box by 200, so it covers 200..300 in the container: x 250 becomes 50 and hits, x 150
  // becomes -50 and misses.
  Place(c, box, 1, 0, Render::Matrix2D(1, 0, 0, 1, 200, 0));
  const Render::PointF inside(250, 50);
  EXPECT_TRUE(c->PointTestLocal(inside, 0));
  EXPECT_FALSE(c->PointTestLocal(Render::PointF(150, 50), 0));

  box->SetVisible(false);
  EXPECT_TRUE(c->PointTestLocal(inside, 0));
  EXPECT_FALSE(c->PointTestLocal(inside, kHitTest_VisibleOnly));
  box->SetVisible(true);
  c->SetVisible(false);
  EXPECT_FALSE(c->PointTestLocal(inside, kHitTest_VisibleOnly));
  c->SetVisible(true);
  // Unlike hiding, this flag refuses the point even when the caller passes no flags.
  c->SetIFlags(kIOFlag_HitTestDisabled);
  EXPECT_FALSE(c->PointTestLocal(inside, 0));
}

TEST_F(ContainerTest, MaskLimitsBothHitTests) {
  TestContainer* c = MakeContainer(mRoot);
  HitBox* box = MakeBox(c, Render::RectF(0, 0, 1000, 1000));
  Place(mRoot, c, 10);
  Place(c, box, 1);
  HitBox* mask = MakeBox(mRoot, Render::RectF(0, 0, 300, 300));
  Place(mRoot, mask, 11);
  c->SetMask(mask);
  ASSERT_EQ(c->GetMask(), mask);
  ASSERT_TRUE(mask->IsUsedAsMask());
  EXPECT_TRUE(c->PointTestLocal(Render::PointF(100, 100), 0));
  // (500, 500) lies inside the box, which reaches to 1000, but outside the mask, which ends at
  // 300.
  EXPECT_FALSE(c->PointTestLocal(Render::PointF(500, 500), 0));
  TopMostQuery q;
  EXPECT_EQ(Query(c, Render::PointF(100, 100), &q), UInt32(kTopMost_Found));
  EXPECT_EQ(q.pResult, box);
  // A point outside the mask gives None, where a container whose children all miss gives Continue.
  EXPECT_EQ(Query(c, Render::PointF(500, 500), &q), UInt32(kTopMost_None));
  EXPECT_EQ(q.pResult, nullptr);
  // Undoes the mask link before TearDown releases both objects. The other mask tests end the same
  // way.
  c->SetMask(nullptr);
}

// A mask container whose child is 3D but whose own entry is 2D: the
// point reaches it through the 2D world matrices, from the stage.
TEST_F(ContainerTest, MaskWithA3DChildIsTestedAtTheStagePoint) {
  TestContainer* c = MakeContainer(mRoot);
  HitBox* box = MakeBox(c, Render::RectF(-1000, 0, 1000, 1000));
  // c is moved by 1000 in x, so its own coordinates differ from the root's, and the box at
  // -1000..1000 covers 0..2000 in the root.
  Place(mRoot, c, 10, 0, Render::Matrix2D(1, 0, 0, 1, 1000, 0));
  Place(c, box, 1);
  c->SetFocusGroupMask(0xFFFF);
  TestContainer* mask = MakeContainer(mRoot);
  HitBox* shape = MakeBox(mask, Render::RectF(0, 0, 300, 300));
  Place(mRoot, mask, 11);
  Place(mask, shape, 1);
  shape->SetZ(1);
  ASSERT_TRUE(shape->Has3D());
  // Qualified because the container's own Has3D also looks at its children and would answer true
  // for this mask.
  ASSERT_FALSE(mask->DisplayObjectBase::Has3D());
  c->SetMask(mask);
  ASSERT_TRUE(mask->IsUsedAsMask());
  struct Case {
    Render::PointF Point;  // in the root
    UInt32 Answer;
  };
  // Each point tells the two spaces apart. Root x 200 is -800 inside c, so a mask tested there
  // would wrongly miss; root x 1100 is 100 inside c, so a mask tested there would wrongly hit. The
  // mask covers 0..300 in the root.
  const Case cases[] = {{Render::PointF(200, 100), kTopMost_Found}, {Render::PointF(1100, 100), kTopMost_None}};
  for (const Case& k : cases) {
    TopMostQuery q;
    EXPECT_EQ(Query(c, k.Point, &q), k.Answer) << k.Point.x;
    EXPECT_EQ(q.pResult, k.Answer == kTopMost_Found ? box : nullptr) << k.Point.x;
  }
  c->SetMask(nullptr);
}

TEST_F(ContainerTest, TopMostFollowsTheMouseFlagsAndTheBinding) {
  Vyx::Test::TestScriptRoot* root = mFixture.GetScriptRoot();
  struct Case {
    const char* Name;
    UInt32 Version;
    bool Wants;
    UInt32 ContainerFlags;
    UInt32 ChildFlags;
    UInt8 FirstHitOnly;
    UInt32 Answer;
    int Result;  // 0 none, 1 the child, 2 the container
  };
  // With children enabled, a container that wants input takes the hit itself in version 1. In
  // version 2 it gives the child to a first-hit query and otherwise answers Continue with no
  // result.
  const Case cases[] = {
      {"plain: the child", 2, false, 0, 0, 0, kTopMost_Found, 1},
      {"child mouse off: the container", 2, false, 0, kIOFlag_MouseDisabled, 0, kTopMost_Found, 2},
      {"children off, no input: search on", 2, false, kIOFlag_MouseChildrenDisabled, 0, 0, kTopMost_Continue, 0},
      {"children off, v1 input: the container", 1, true, kIOFlag_MouseChildrenDisabled, 0, 0, kTopMost_Found, 2},
      {"children off, first hit: the container", 2, true, kIOFlag_MouseChildrenDisabled, 0, 1, kTopMost_Found, 2},
      {"v1 input: the container", 1, true, 0, 0, 0, kTopMost_Found, 2},
      {"v2 input, first hit: the child", 2, true, 0, 0, 1, kTopMost_Found, 1},
      {"v2 input: search on", 2, true, 0, 0, 0, kTopMost_Continue, 0},
  };
  for (const Case& k : cases) {
    root->SetVersion(k.Version);
    // A new container and box for every row, so flags set for one row cannot reach the next.
    TestContainer* c = MakeContainer(nullptr);
    HitBox* box = MakeBox(c, Render::RectF(0, 0, 100, 100));
    Place(c, box, 1);
    c->SetFocusGroupMask(0xFFFF);
    c->Binding.Wants = k.Wants;
    c->SetIFlags(k.ContainerFlags);
    box->SetIFlags(k.ChildFlags);
    TopMostQuery q;
    q.FirstHitOnly = k.FirstHitOnly;
    EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), k.Answer) << k.Name;
    DisplayObjectBase* expected = k.Result == 1 ? static_cast<DisplayObjectBase*>(box)
                                  : k.Result == 2 ? static_cast<DisplayObjectBase*>(c)
                                                  : nullptr;
    EXPECT_EQ(q.pResult, expected) << k.Name;
  }
  // The version belongs to the script root and not to the containers, so it would outlast the
  // loop.
  root->SetVersion(2);
}

// A first-hit query takes the deepest interactive object: a shape above an
// interactive sibling lets the press through to it, and makes its parent
// the target only where nothing interactive lies below. A shape in use
// as a mask takes no press.
TEST_F(ContainerTest, TopMostPrefersAnInteractiveSiblingToAShapeAboveIt) {
  mRoot->SetFocusGroupMask(0xFFFF);
  HitBox* box = MakeBox(mRoot, Render::RectF(0, 0, 100, 100));
  Place(mRoot, box, 1);
  DisplayObjectBase* cover = PlaceShape(1, 2);  // 0..1000, above the box
  ASSERT_NE(cover, nullptr);
  struct Case {
    Render::PointF At;
    DisplayObjectBase* Expected;
  };
  // At (50, 50) both objects cover the point and the box wins from below. At (700, 700) only the
  // shape does, and since it is not interactive its parent, the root, becomes the target.
  const Case cases[] = {{Render::PointF(50, 50), box}, {Render::PointF(700, 700), mRoot}};
  for (const Case& c : cases) {
    TopMostQuery q;
    q.FirstHitOnly = 1;
    EXPECT_EQ(Query(mRoot, c.At, &q), UInt32(kTopMost_Found)) << c.At.x;
    EXPECT_EQ(q.pResult, c.Expected) << c.At.x;
  }
  // The shape still covers (700, 700), but now serves as the box's mask, so the root no longer
  // gets the press through it.
  box->SetMask(static_cast<DisplayObject*>(cover));
  ASSERT_TRUE(cover->IsUsedAsMask());
  TopMostQuery q;
  q.FirstHitOnly = 1;
  EXPECT_NE(Query(mRoot, Render::PointF(700, 700), &q), UInt32(kTopMost_Found));
  EXPECT_EQ(q.pResult, nullptr);
  box->SetMask(nullptr);
}

TEST_F(ContainerTest, TopMostRefusals) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* box = MakeBox(c, Render::RectF(0, 0, 100, 100));
  Place(c, box, 1);
  TopMostQuery q;
  // Set beforehand so that the null found afterwards proves a refused query clears the result.
  q.pResult = box;
  EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), UInt32(kTopMost_None));  // no focus group admits it
  EXPECT_EQ(q.pResult, nullptr);
  c->SetFocusGroupMask(0xFFFF);
  EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), UInt32(kTopMost_Found));

  // A fresh query drops the result of the hit above; the one after it drops pIgnore, which would
  // otherwise hide the cause of the next refusal.
  q = TopMostQuery();
  // Ignoring the container leaves out its children as well: the box under the point is not
  // reported.
  q.pIgnore = c;
  EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), UInt32(kTopMost_None));
  q = TopMostQuery();
  c->SetVisible(false);
  EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), UInt32(kTopMost_None));
  c->SetVisible(true);
  c->SetIFlags(kIOFlag_HitTestDisabled);
  EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), UInt32(kTopMost_None));
  c->ClearIFlags(kIOFlag_HitTestDisabled);
  // Children on the movie's top-most list are tested by the movie, not here.
  box->SetFlags(kDOFlag_Topmost);
  EXPECT_EQ(Query(c, Render::PointF(50, 50), &q), UInt32(kTopMost_Continue));
  box->ClearFlags(kDOFlag_Topmost);
}

// DisplayObjContainer - Inherited settings

TEST_F(ContainerTest, Scale9GridMarksDescendantsUntilNoAncestorHasOne) {
  TestContainer* top = MakeContainer(nullptr);
  TestContainer* a = MakeContainer(top);
  TestContainer* b = MakeContainer(a);
  HitBox* leaf = MakeBox(b, Render::RectF(0, 0, 10, 10));
  Place(top, a, 1);
  Place(a, b, 1);
  Place(b, leaf, 1);
  const Render::RectF grid(10, 10, 90, 90);
  // Lists the marks of a, b and leaf in that order. The top container is not part of the list.
  auto marks = [&]() {
    return std::vector<bool>({a->HasFlags(kDOFlag_InScale9), b->HasFlags(kDOFlag_InScale9),
                              leaf->HasFlags(kDOFlag_InScale9)});
  };

  a->SetScale9Grid(grid);
  EXPECT_EQ(marks(), std::vector<bool>({true, true, true}));
  // An empty rectangle takes the grid away.
  a->SetScale9Grid(Render::RectF());
  EXPECT_EQ(marks(), std::vector<bool>({false, false, false}));

  top->SetScale9Grid(grid);
  a->SetScale9Grid(grid);
  // Removing a's grid must not clear the marks, because a and everything below it still lie under
  // top's.
  a->SetScale9Grid(Render::RectF());
  EXPECT_EQ(marks(), std::vector<bool>({true, true, true}));  // top still has a grid
  top->SetScale9Grid(Render::RectF());
  EXPECT_EQ(marks(), std::vector<bool>({false, false, false}));

  // A descendant with its own grid keeps its mark when an ancestor's goes.
  b->SetScale9Grid(grid);
  top->SetScale9Grid(grid);
  top->SetScale9Grid(Render::RectF());
  // Only a loses its mark, as neither it nor top has a grid any more. The leaf keeps its mark
  // through b.
  EXPECT_EQ(marks(), std::vector<bool>({false, true, true}));
}

TEST_F(ContainerTest, Scale9MarkSkipsTheBoundsPrecheck) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* box = MakeBox(c, Render::RectF(0, 0, 100, 100));
  box->NoBounds = true;
  Place(c, box, 1);
  // The box's point test would hit here, but its bounds are empty, so the container rejects the
  // child before asking it.
  EXPECT_FALSE(c->PointTestLocal(Render::PointF(50, 50), 0));
  c->SetScale9Grid(Render::RectF(0, 0, 50, 50));
  EXPECT_TRUE(c->PointTestLocal(Render::PointF(50, 50), 0));
}

TEST_F(ContainerTest, SettingsReachTheChildren) {
  TestContainer* c = MakeContainer(nullptr);
  TestContainer* inner = MakeContainer(c);
  HitBox* box = MakeBox(inner, Render::RectF(0, 0, 10, 10));
  Place(c, inner, 1);
  Place(inner, box, 1);
  // Set after both levels are in place, so the value has to travel down the tree, through inner to
  // the box.
  c->SetFocusGroupMask(0x6);
  EXPECT_EQ(inner->GetOwnFocusGroupMask(), 0x6);
  EXPECT_EQ(box->GetOwnFocusGroupMask(), 0x6);
  c->SetStateChangeFlags(0x5);
  EXPECT_EQ(inner->GetStateChangeFlags(), 0x5u);
  EXPECT_EQ(box->GetStateChangeFlags(), 0x5u);
}

TEST_F(ContainerTest, Has3DLooksAtTheChildren) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* box = MakeBox(c, Render::RectF(0, 0, 10, 10));
  Place(c, box, 1);
  EXPECT_FALSE(c->Has3D());
  Render::AffineMatrix3D m;
  m.AppendRotationY(0.5f);
  // Only the child is changed, yet the container's answer changes with it.
  box->SetMatrix3D(m);
  ASSERT_TRUE(box->Has3D());
  EXPECT_TRUE(c->Has3D());
}

// DisplayObjContainer - Children

TEST_F(ContainerTest, ContainsFindsItselfAndDescendants) {
  TestContainer* c = MakeContainer(nullptr);
  TestContainer* inner = MakeContainer(c);
  HitBox* grandchild = MakeBox(inner, Render::RectF(0, 0, 10, 10));
  // Has no parent and is never placed, so no container lists it.
  HitBox* stranger = MakeBox(nullptr, Render::RectF(0, 0, 10, 10));
  Place(c, inner, 1);
  Place(inner, grandchild, 1);
  EXPECT_TRUE(c->Contains(c));
  EXPECT_TRUE(c->Contains(inner));
  EXPECT_TRUE(c->Contains(grandchild));
  EXPECT_FALSE(c->Contains(stranger));
  EXPECT_FALSE(inner->Contains(c));
  EXPECT_FALSE(c->Contains(nullptr));
}

TEST_F(ContainerTest, RemoveChildAnswersThePosition) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* a = MakeBox(c, Render::RectF(0, 0, 10, 10));
  HitBox* b = MakeBox(c, Render::RectF(0, 0, 10, 10));
  HitBox* stranger = MakeBox(nullptr, Render::RectF(0, 0, 10, 10));
  Place(c, a, 1);
  Place(c, b, 2);
  EXPECT_EQ(c->RemoveChild(stranger), -1);
  // Children are numbered from 0 in depth order, so b at depth 2 is at position 1. An object that
  // is no child gives -1.
  EXPECT_EQ(c->RemoveChild(b), 1);
  // b can still be read after its removal because the test holds its creation reference.
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_FALSE(c->Contains(b));
  EXPECT_EQ(c->GetDisplayList().GetCount(), 1u);
  EXPECT_EQ(c->GetChildAt(0), a);
  EXPECT_EQ(c->GetChildAt(1), nullptr);
}

TEST_F(ContainerTest, NameTreeCallsUnnamedChildrenUnnamed) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* named = MakeBox(c, Render::RectF(0, 0, 10, 10));
  TestContainer* inner = MakeContainer(c);
  HitBox* grandchild = MakeBox(inner, Render::RectF(0, 0, 10, 10));
  named->SetName(ScriptString(Root()->GetStringManager(), "first"));
  grandchild->SetName(ScriptString(Root()->GetStringManager(), "deep"));
  Place(c, named, 1);
  Place(c, inner, 2);
  Place(inner, grandchild, 1);

  Heap* heap = mMovie->GetHeap();
  // Adopt takes over the reference the new node starts with, so the tree is freed when the pointer
  // goes out of scope.
  Ptr<NameTreeNode> tree = Ptr<NameTreeNode>::Adopt(new (heap) NameTreeNode(String("root")));
  ASSERT_TRUE(c->BuildNameTree(tree.Get(), heap));
  ASSERT_EQ(tree->Children.GetSize(), 2u);
  EXPECT_EQ(tree->Children[0]->Name, "first");
  EXPECT_EQ(tree->Children[1]->Name, "Unnamed");
  ASSERT_EQ(tree->Children[1]->Children.GetSize(), 1u);
  EXPECT_EQ(tree->Children[1]->Children[0]->Name, "deep");
  // The supplied name has to be allocated from the heap passed in, just like the nodes.
  EXPECT_EQ(tree->Children[1]->Name.GetHeap(), heap);
}

// DisplayObjContainer - Levels, records and input

TEST_F(ContainerTest, LevelsTakeTheFocusRectBitsAndJoinThePlaylist) {
  // Read before the loop changes anything, these show how creating the instance left the root.
  EXPECT_EQ(mRoot->GetIFlags() & kIOFlag_FocusRectMask, UInt32(kIOFlag_FocusRectMask));
  EXPECT_EQ(mRoot->GetOwnFocusGroupMask(), 0xFFFF);
  EXPECT_TRUE(mRoot->IsInAdvanceList());

  struct Case {
    SInt32 Level;
    UInt32 RootBits;
    UInt32 Expected;
  };
  const Case cases[] = {
      {1, kIOFlag_FocusRectMask, kIOFlag_FocusRectMask},
      {1, kIOFlag_FocusRectSet, kIOFlag_FocusRectSet},
      {-1, kIOFlag_FocusRectMask, kIOFlag_FocusRectOn},  // left alone
  };
  for (const Case& k : cases) {
    // Clears what the previous case left, as setting flags only adds bits.
    mRoot->ClearIFlags(kIOFlag_FocusRectMask);
    mRoot->SetIFlags(k.RootBits);
    TestContainer* level = MakeContainer(nullptr);
    level->SetIFlags(kIOFlag_FocusRectOn);
    EXPECT_EQ(level->OnSetAsLevel(k.Level), -1);
    EXPECT_EQ(level->GetIFlags() & kIOFlag_FocusRectMask, k.Expected) << k.Level;
    EXPECT_EQ(level->GetOwnFocusGroupMask(), 0xFFFF);
    EXPECT_TRUE(level->IsInAdvanceList());
    // Undoes the joining that OnSetAsLevel did, so the level is off the movie's list before
    // TearDown checks the movie and releases it.
    level->RemoveFromAdvanceLists();
  }
}

TEST_F(ContainerTest, DefinitionRecordsAreSharedByDefinitionAndKind) {
  MovieDef* def = mFixture.GetDef();
  MovieDefRecord* rootRecord = mRoot->GetDefinitionRecord();
  ASSERT_NE(rootRecord, nullptr);
  // One use, held by the root itself. FramesLoaded is 1 because the movie has a single frame.
  EXPECT_EQ(rootRecord->UseCount, 1);
  EXPECT_EQ(rootRecord->Imported, 0);
  EXPECT_EQ(rootRecord->FramesLoaded, 1u);
  EXPECT_NE(rootRecord->pFontManager, nullptr) << "each record has its font resolver";

  TestContainer* same = MakeContainer(nullptr);
  same->AttachDefinitionRecord(false);
  same->AttachDefinitionRecord(false);  // already attached: no second use
  EXPECT_EQ(same->GetDefinitionRecord(), rootRecord);
  EXPECT_EQ(rootRecord->UseCount, 2);

  TestContainer* imported = MakeContainer(nullptr);
  // The same definition attached as imported gets a record of its own, so records are looked up by
  // definition and flag together.
  imported->AttachDefinitionRecord(true);
  MovieDefRecord* importedRecord = imported->GetDefinitionRecord();
  ASSERT_NE(importedRecord, nullptr);
  EXPECT_NE(importedRecord, rootRecord);
  EXPECT_EQ(importedRecord->Imported, 1);
  EXPECT_EQ(importedRecord->FramesLoaded, 0u);
  // The newest record stands at the head of the movie's list.
  EXPECT_EQ(mMovie->GetFirstDefRecord(), importedRecord);
  EXPECT_EQ(mMovie->FindDefRecord(def, true), importedRecord);

  // Children without a record find their parent's.
  TestContainer* child = MakeContainer(imported);
  Place(imported, child, 1);
  EXPECT_EQ(child->FindFontManagerRecord(), importedRecord);
  EXPECT_EQ(child->GetFontManager(), importedRecord->pFontManager);
  EXPECT_NE(importedRecord->pFontManager, rootRecord->pFontManager);

  // The last use deletes the record.
  mHeld.erase(std::find(mHeld.begin(), mHeld.end(), imported));
  imported->ReleaseLocal();
  // Looked up anew instead of read through importedRecord, which points to a deleted record by
  // now.
  EXPECT_EQ(mMovie->FindDefRecord(def, true), nullptr);
  mHeld.erase(std::find(mHeld.begin(), mHeld.end(), same));
  same->ReleaseLocal();
  // same was attached twice but counted once, so its single release brings the count from 2 back
  // to 1.
  EXPECT_EQ(rootRecord->UseCount, 1);
}

TEST_F(ContainerTest, InputReachesVisibleContainersAndMouseMovesDrag) {
  TestContainer* c = MakeContainer(nullptr);
  HitBox* box = MakeBox(c, Render::RectF(0, 0, 10, 10));
  Place(c, box, 1);
  MovieImpl::DragState drag;
  drag.pObject = c;
  mMovie->SetDragState(0, drag);
  // The mouse position is in twips and GetX and GetY answer in pixels, 20 twips each: 400 becomes
  // 20 and 200 becomes 10.
  mMovie->SetMousePosition(0, Render::PointF(400, 200));
  EXPECT_FALSE(c->PropagateMouseEvent(CoreEvent(kEvent_MouseMove, 0)));
  EXPECT_DOUBLE_EQ(c->GetX(), 20);
  EXPECT_DOUBLE_EQ(c->GetY(), 10);
  EXPECT_EQ(c->Binding.Events, std::vector<UInt32>({kEvent_MouseMove}));
  // Ends the drag so that the movie no longer refers to c, which TearDown releases.
  mMovie->ClearDragState(0);

  c->SetVisible(false);
  c->PropagateMouseEvent(CoreEvent(kEvent_MouseDown, 0));
  EXPECT_EQ(c->Binding.Events.size(), 1u);  // hidden containers hear nothing

  c->SetVisible(true);
  UInt32 keyState = 0;
  EXPECT_FALSE(c->PropagateKeyEvent(CoreEvent(kEvent_KeyDown, 0), &keyState));
  EXPECT_EQ(c->Binding.Events, std::vector<UInt32>({kEvent_MouseMove, kEvent_KeyDown}));
  c->SetVisible(false);
  c->PropagateKeyEvent(CoreEvent(kEvent_KeyUp, 0), &keyState);
  EXPECT_EQ(c->Binding.Events.size(), 2u);

  // Only the address matters: the container has to hand the pointer to its binding unchanged.
  int tabList = 0;
  c->CollectTabbable(&tabList);
  EXPECT_EQ(c->Binding.TabList, &tabList);
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
