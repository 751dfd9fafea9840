// The display list: depth order, timeline placement, clip-layer groups in
// the render tree, unloading, depth index, name lookups, swapping and the
// input and bounds walks. After every change the entries are checked
// against the render tree of their container.
#include "movie/display/DisplayList.h"

#include "movie/display/DisplayObjContainer.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ResourceLib.h"
#include "movie/load/TimelineCommands.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/InvariantCheck.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Test::CheckedMovieFixture;
using Test::TestMovieFixture;

// A shape-like child with a label, a settable unload answer and a morph
// ratio, counting what the list tells it.
class ListItem : public DisplayObject {
 public:
  ListItem(ScriptRootBase* root, UInt32 characterId, const std::string& label)
      : DisplayObject(root, nullptr, characterId), Label(label) {}

  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override {
    Render::ShapeNodeData* data = new (context->GetHeap()) Render::ShapeNodeData;
    *entryOut = data ? context->CreateEntry(data) : nullptr;
    if (data && !*entryOut) data->Release();
    return *entryOut != nullptr;
  }
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  MovieDef* GetResourceMovieDef() const override {
    return pDef ? pDef : DisplayObjectBase::GetResourceMovieDef();
  }
  bool OnUnloading() override { return CanUnload; }
  void OnUnload() override {
    ++Unloads;
    DisplayObject::OnUnload();
  }
  void OnAdded() override {
    ++Added;
    DisplayObject::OnAdded();
  }
  void Restart() override { ++Restarts; }
  float GetRatio() const override { return mRatio; }
  void SetRatio(float ratio) override { mRatio = ratio; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override {
    *out = Bounds.IsEmpty() ? Render::RectF() : m.TransformRectBounds(Bounds);
  }

  std::string Label;
  MovieDef* pDef = nullptr;  // not counted
  bool CanUnload = true;
  int Unloads = 0, Added = 0, Restarts = 0;
  Render::RectF Bounds;

 private:
  float mRatio = 0.0f;
};

// An interactive child that records the input it is handed; it may remove
// a sibling while it handles an event.
class InputItem : public InteractiveObject {
 public:
  InputItem(MovieDef* def, ScriptRootBase* root, std::vector<std::string>* log, const std::string& label)
      : InteractiveObject(def, root, nullptr, 1), mpLog(log), mLabel(label) {}
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  bool PropagateMouseEvent(const CoreEvent&) override {
    mpLog->push_back("m" + mLabel);
    RemoveSibling();
    return false;
  }
  bool PropagateKeyEvent(const CoreEvent&, UInt32*) override {
    mpLog->push_back("k" + mLabel);
    RemoveSibling();
    return false;
  }
  DisplayObjectBase* pRemove = nullptr;

 private:
  void RemoveSibling() {
    if (!pRemove) return;
    DisplayObjContainer* parent = GetParent()->AsContainer();
    parent->RemoveChild(pRemove);
    pRemove = nullptr;
  }
  std::vector<std::string>* mpLog;
  std::string mLabel;
};

PlaceRecord Record(SInt32 depth, UInt32 characterId = 1, UInt16 clipDepth = 0) {
  PlaceRecord r;
  r.Depth = depth;
  r.CharacterId = characterId;
  r.ClipDepth = clipDepth;
  return r;
}

class DisplayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mMovie.CreateEmptyMovie());
    mpOwner = new (Movie()->GetHeap()) DisplayObjContainer(mMovie.GetDef(), Script(), nullptr, 9);
  }
  void TearDown() override {
    if (!mpOwner) return;
    EXPECT_TRUE(Check(false, true));
    mpOwner->ReleaseLocal();
  }

  MovieImpl* Movie() const { return mMovie.GetMovie(); }
  ScriptRootBase* Script() const { return mMovie.GetScriptRoot(); }
  DisplayList& List() const { return mpOwner->GetDisplayList(); }
  ScriptString Str(const char* text) const { return ScriptString(Script()->GetStringManager(), text); }
  void Clear() { List().Clear(mpOwner); }

  // Detached, one reference for the caller.
  ListItem* NewItem(const std::string& label, UInt32 characterId = 1) {
    ListItem* o = new (Movie()->GetHeap()) ListItem(Script(), characterId, label);
    o->SetParent(mpOwner);
    return o;
  }
  // Placed by a timeline record; labelled by its depth unless given.
  ListItem* Place(SInt32 depth, UInt16 clipDepth = 0, UInt32 characterId = 1, bool replace = false,
                  std::string label = std::string()) {
    ListItem* o = NewItem(label.empty() ? std::to_string(depth) : label, characterId);
    List().AddDisplayObject(mpOwner, Record(depth, characterId, clipDepth), o, replace);
    EXPECT_GE(List().FindDisplayObject(o), 0);
    o->ReleaseLocal();
    return o;
  }
  std::string Depths() const {
    std::string out;
    for (UPInt i = 0; i < List().GetCount(); ++i)
      out += (i ? " " : "") + std::to_string(List().GetObject(i)->GetDepth());
    return out;
  }
  std::string Labels() const {
    std::string out;
    for (UPInt i = 0; i < List().GetCount(); ++i)
      out += (i ? " " : "") + static_cast<ListItem*>(List().GetObject(i))->Label;
    return out;
  }
  std::string Indices() const {
    std::string out;
    for (UPInt i = 0; i < List().GetCount(); ++i) {
      const DisplayEntry& e = List().GetEntry(i);
      out += (i ? " " : "") + std::to_string(e.RenderIndex) + "/" + std::to_string(e.MaskIndex);
    }
    return out;
  }

  // The label of the listed object whose node is node, or "?".
  std::string LabelOf(const Render::ContextEntry* node) const {
    for (UPInt i = 0; i < List().GetCount(); ++i)
      if (List().GetObject(i)->PeekRenderNode() == node) return static_cast<ListItem*>(List().GetObject(i))->Label;
    return "?";
  }
  std::string Describe(Render::ContextEntry* node) const {
    std::string own = LabelOf(node);
    if (own != "?") return own;
    Render::NodeRef ref(node);
    if (!(ref.GetFlags() & Render::kNodeFlag_HasMask)) return "?";
    std::string out = LabelOf(ref.GetMaskNode()) + "{";
    Render::ContainerNodeRef c(node);
    for (UPInt i = 0; i < c.GetChildCount(); ++i) out += (i ? " " : "") + Describe(c.GetChild(i));
    return out + "}";
  }
  // The container's render children: labels, clip containers as
  // layer{masked ...}.
  std::string Tree() const {
    Render::ContextEntry* top = mpOwner->PeekRenderNode();
    if (!top) return "<none>";
    Render::ContainerNodeRef c(top);
    std::string out;
    for (UPInt i = 0; i < c.GetChildCount(); ++i) out += (i ? " " : "") + Describe(c.GetChild(i));
    return out;
  }

  // The list's invariants (DisplayList::CheckInvariants), then what holds
  // unless a tree change was refused: every node in the render container
  // and in each clip container belongs to an entry, and an entry without
  // an index has its node out of the tree. Unordered: the test moved
  // timeline objects out of depth order with SwapEntries, which the script
  // side never leaves behind (it gives them the script depth), so that
  // one invariant is not asked.
  ::testing::AssertionResult Check(bool ordered = true, bool tolerant = false) const {
    RecordingLog log;
    if (!List().CheckInvariants(mpOwner, &log)) {
      ::testing::AssertionResult failure = ::testing::AssertionFailure();
      bool counted = false;
      for (const std::string& text : log.Texts) {
        if (!ordered && text.find(" follows depth ") != std::string::npos) continue;
        failure << "\n  " << text;
        counted = true;
      }
      if (counted || log.Texts.size() >= CheckReport::kMaxLogged) return failure;
    }
    if (Render::Context* context = mpOwner->GetRenderContext()) {
      ::testing::AssertionResult tree = Ambrel::Test::InvariantsHold(*context);
      if (!tree) return tree;
    }
    if (tolerant) return ::testing::AssertionSuccess();
    const DisplayList& list = List();
    Render::ContextEntry* top = mpOwner->PeekRenderNode();
    const UPInt topCount = top ? Render::ContainerNodeRef(top).GetChildCount() : 0;
    UPInt direct = 0;
    for (UPInt i = 0; i < list.GetCount(); ++i) {
      const DisplayEntry& e = list.GetEntry(i);
      DisplayObjectBase* o = e.pObject;
      Render::ContextEntry* node = o->PeekRenderNode();
      if (e.RenderIndex == -1) {
        if (node && node->GetParent() && !o->IsLifted())
          return ::testing::AssertionFailure() << "entry " << i << " has no index but its node has a parent";
        continue;
      }
      if (e.MaskIndex != -1 || !o->GetClipDepth()) {
        direct += e.MaskIndex == -1;
        continue;
      }
      ++direct;
      UPInt members = 0;
      for (UPInt j = 0; j < list.GetCount(); ++j)
        if (list.GetEntry(j).RenderIndex == e.RenderIndex && list.GetEntry(j).MaskIndex != -1) ++members;
      Render::ContextEntry* clip = Render::ContainerNodeRef(top).GetChild(UPInt(e.RenderIndex));
      if (members != Render::ContainerNodeRef(clip).GetChildCount())
        return ::testing::AssertionFailure() << "clip container at " << i << " holds other nodes";
    }
    if (direct != topCount)
      return ::testing::AssertionFailure() << topCount << " render children, " << direct << " entries name them";
    return ::testing::AssertionSuccess();
  }

  CheckedMovieFixture mMovie;
  DisplayObjContainer* mpOwner = nullptr;
};

// DisplayList - order and clip layers

TEST_F(DisplayListTest, PlacesInDepthOrderWithConsecutiveRenderIndices) {
  Place(1);
  Place(3);
  EXPECT_TRUE(Check());
  Place(2);
  EXPECT_EQ(Depths(), "1 2 3");
  EXPECT_EQ(Indices(), "0/-1 1/-1 2/-1");
  EXPECT_EQ(Tree(), "1 2 3");
  EXPECT_TRUE(Check());
  ListItem* o = static_cast<ListItem*>(List().GetObject(1));
  EXPECT_EQ(o->Added, 1);
  EXPECT_EQ(o->GetRefCount(), 1) << "the entry holds the only reference";
}

TEST_F(DisplayListTest, ClipLayerGroupsTheDepthsItCovers) {
  Place(1, 3);
  Place(2);
  Place(3);
  EXPECT_EQ(Tree(), "1{2 3}");
  EXPECT_EQ(Indices(), "0/-1 0/0 0/1");
  EXPECT_TRUE(Check());
  Place(4);
  EXPECT_EQ(Indices(), "0/-1 0/0 0/1 1/-1");
  EXPECT_EQ(Tree(), "1{2 3} 4");
  EXPECT_TRUE(Check());
  // Removing a member closes up the group; one placed again rejoins it.
  List().RemoveDisplayObject(mpOwner, 2, kCharacterId_None);
  EXPECT_EQ(Tree(), "1{3} 4");
  EXPECT_TRUE(Check());
  Place(2);
  EXPECT_EQ(Tree(), "1{2 3} 4");
  EXPECT_TRUE(Check());
}

TEST_F(DisplayListTest, ClipLayerPlacedLaterTakesItsObjectsInAndGivesThemBack) {
  Place(0);
  Place(2);
  Place(3);
  Place(4);
  Place(1, 3);
  EXPECT_EQ(Tree(), "0 1{2 3} 4");
  EXPECT_EQ(Indices(), "0/-1 1/-1 1/0 1/1 2/-1");
  EXPECT_TRUE(Check());
  List().RemoveDisplayObject(mpOwner, 1, kCharacterId_None);
  EXPECT_EQ(Tree(), "0 2 3 4");
  EXPECT_EQ(Indices(), "0/-1 1/-1 2/-1 3/-1");
  EXPECT_TRUE(Check());
}

TEST_F(DisplayListTest, ClipLayerStopsTakingObjectsAtTheNextClipLayer) {
  Place(2);
  Place(3, 5);
  Place(4);
  Place(6);
  Place(1, 4);  // covers 2, 3 and 4; the move stops at the layer at 3
  EXPECT_EQ(Tree(), "1{2} 3{4} 6");
  EXPECT_TRUE(Check());
  Place(5);  // joins the group of 3
  EXPECT_EQ(Tree(), "1{2} 3{4 5} 6");
  EXPECT_TRUE(Check());
  List().RemoveDisplayObject(mpOwner, 3, kCharacterId_None);
  EXPECT_EQ(Tree(), "1{2} 4 5 6");
  EXPECT_TRUE(Check());
  List().RemoveDisplayObject(mpOwner, 1, kCharacterId_None);
  EXPECT_EQ(Tree(), "2 4 5 6");
  EXPECT_TRUE(Check());
}

TEST_F(DisplayListTest, ClipLayerInsideAnotherGetsItsOwnContainerInTheOuterGroup) {
  Place(1, 10);
  Place(2);
  Place(3, 4);
  Place(4);
  EXPECT_EQ(Tree(), "1{2 3{} 4}");
  EXPECT_TRUE(Check());
  List().RemoveDisplayObject(mpOwner, 3, kCharacterId_None);
  EXPECT_EQ(Tree(), "1{2 4}");
  EXPECT_TRUE(Check());
  List().RemoveDisplayObject(mpOwner, 1, kCharacterId_None);
  EXPECT_EQ(Tree(), "2 4");
  EXPECT_TRUE(Check());
}

// DisplayList - placement

TEST_F(DisplayListTest, SecondObjectAtOccupiedDepthGoesInFrontOrReplaces) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    Clear();
    Place(1);
    ListItem* first = Place(2, 0, 1, false, "a");
    first->AddRef();
    Place(3);
    Place(2, 0, 1, replace, "b");
    EXPECT_EQ(Labels(), replace ? "1 b 3" : "1 b a 3");
    EXPECT_EQ(Tree(), replace ? "1 b 3" : "1 b a 3");
    EXPECT_EQ(first->Unloads, replace ? 1 : 0);
    EXPECT_EQ(first->GetParent(), replace ? nullptr : mpOwner);
    EXPECT_TRUE(Check());
    first->ReleaseLocal();
  }
}

TEST_F(DisplayListTest, RemoveByDepthTakesAnyOrTheNamedCharacter) {
  struct Case {
    UInt32 Id;
    const char* Left;
  } cases[] = {{kCharacterId_None, "b 3"}, {7, "b 3"}, {5, "a 3"}, {8, "a b 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id);
    Clear();
    Place(2, 0, 5, false, "b");
    Place(2, 0, 7, false, "a");  // in front of b
    Place(3);
    List().RemoveDisplayObject(mpOwner, 2, c.Id);
    EXPECT_EQ(Labels(), c.Left);
    EXPECT_TRUE(Check());
  }
  List().RemoveDisplayObject(mpOwner, 9, kCharacterId_None);  // a missing depth changes nothing
  EXPECT_EQ(Labels(), "a b 3");
}

TEST_F(DisplayListTest, ObjectThatCannotLeaveAtOnceWaitsBeforeTheTimelineWithoutNode) {
  Place(1);
  ListItem* o = Place(5);
  Place(7);
  o->CanUnload = false;
  List().RemoveDisplayObject(mpOwner, 5, kCharacterId_None);
  EXPECT_EQ(Depths(), "-6 1 7");
  EXPECT_EQ(List().GetEntry(0).RenderIndex, -1);
  EXPECT_EQ(Tree(), "1 7");
  EXPECT_TRUE(o->HasFlags(kDOFlag_Unloading));
  EXPECT_EQ(o->Unloads, 0);
  EXPECT_EQ(List().GetDisplayObjectAtDepth(mpOwner, 5), nullptr);
  EXPECT_TRUE(Check());
  // Waiting objects are not asked again and never get a node back.
  EXPECT_FALSE(List().UnloadEntryAtIndex(mpOwner, 0));
  List().InsertRenderEntry(mpOwner, 0);
  EXPECT_EQ(Tree(), "1 7");
  Place(5);
  EXPECT_EQ(Depths(), "-6 1 5 7");
  EXPECT_TRUE(Check());
  EXPECT_FALSE(List().UnloadAll(mpOwner));
  EXPECT_EQ(Depths(), "-6");
}

TEST_F(DisplayListTest, WaitingObjectsKeepDepthOrderPastScriptChildren) {
  ListItem* s = NewItem("s");
  ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, 0, s));
  s->ReleaseLocal();
  List().SetUnordered();
  Place(1);
  ListItem* five = Place(5);
  ListItem* ten = Place(10);
  five->CanUnload = ten->CanUnload = false;
  List().RemoveDisplayObject(mpOwner, 10, kCharacterId_None);
  List().RemoveDisplayObject(mpOwner, 5, kCharacterId_None);
  EXPECT_EQ(Depths(), "-1 -11 -6 1");
  EXPECT_EQ(Tree(), "s 1");
  EXPECT_TRUE(Check());
}

// The waiting object goes back behind the script child that stood after
// it; that child must still be asked.
TEST_F(DisplayListTest, UnloadAllAsksEveryEntryWhenOneWaitsBehindAScriptChild) {
  ListItem* one = Place(1);
  ListItem* s = NewItem("s");
  ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, 1, s));
  s->ReleaseLocal();
  List().SetUnordered();
  Place(2);
  one->CanUnload = false;
  EXPECT_FALSE(List().UnloadAll(mpOwner));
  EXPECT_EQ(Depths(), "-2");
  EXPECT_EQ(Labels(), "1");
  EXPECT_TRUE(Check());
}

TEST_F(DisplayListTest, MoveChangesOnlyWhatTheRecordCarries) {
  ListItem* o = Place(3);
  o->SetRatio(0.5f);
  const Render::Matrix2D start(1, 0, 0, 1, 10, 20);
  o->SetMatrix(start);
  PlaceRecord r = Record(3);
  r.ColorTransform.M[Render::Cxform::kMult][3] = 0.25f;
  r.Flags = PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Cxform;
  List().MoveDisplayObject(mpOwner, r);
  EXPECT_FLOAT_EQ(o->GetCxform().M[Render::Cxform::kMult][3], 0.25f);
  EXPECT_FLOAT_EQ(o->GetMatrix().Tx(), 10.0f);
  EXPECT_FLOAT_EQ(o->GetRatio(), 0.5f) << "a move without a ratio keeps it";
  r.Ratio = 0.75f;
  r.Matrix = Render::Matrix2D(1, 0, 0, 1, 30, 40);
  r.Flags = PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Ratio | PlaceRecord::kFlag_Matrix;
  List().MoveDisplayObject(mpOwner, r);
  EXPECT_FLOAT_EQ(o->GetRatio(), 0.75f);
  EXPECT_FLOAT_EQ(o->GetMatrix().Tx(), 30.0f);
  // Once a script moved it, the timeline leaves it alone.
  o->SetTimelineControlled(false);
  r.Matrix = Render::Matrix2D(1, 0, 0, 1, 50, 60);
  List().MoveDisplayObject(mpOwner, r);
  if (!o->GetTimelineResetMode()) {
    EXPECT_FLOAT_EQ(o->GetMatrix().Tx(), 30.0f);
  }
  r.Depth = 4;  // nothing there
  List().MoveDisplayObject(mpOwner, r);
  EXPECT_TRUE(Check());
}

TEST_F(DisplayListTest, ReplaceKeepsTheOldSettingsTheRecordLacks) {
  Place(1, 3);
  ListItem* old = Place(2);
  old->AddRef();
  Place(3);
  Render::Cxform cx;
  cx.M[Render::Cxform::kMult][0] = 0.5f;
  old->SetCxform(cx);
  old->SetMatrix(Render::Matrix2D(2, 0, 0, 2, 5, 6));
  old->SetBlendMode(3);
  old->SetVisible(false);

  ListItem* o = NewItem("n", 4);
  PlaceRecord r = Record(2, 4);
  r.Ratio = 0.5f;
  List().ReplaceDisplayObject(mpOwner, r, o);
  EXPECT_EQ(Tree(), "1{n 3}") << "the new node takes the old one's place";
  EXPECT_TRUE(Check());
  EXPECT_FLOAT_EQ(o->GetCxform().M[Render::Cxform::kMult][0], 0.5f);
  EXPECT_FLOAT_EQ(o->GetMatrix().Tx(), 5.0f);
  EXPECT_EQ(o->GetBlendMode(), 3u);
  EXPECT_FALSE(o->IsVisible());
  EXPECT_FLOAT_EQ(o->GetRatio(), 0.5f);
  EXPECT_EQ(o->GetDepth(), 2);
  EXPECT_EQ(o->Restarts, 1);
  EXPECT_EQ(o->Added, 1);
  EXPECT_EQ(old->Unloads, 1);
  EXPECT_EQ(old->GetParent(), nullptr);
  EXPECT_EQ(old->GetRefCount(), 1) << "the list let the old object go";
  old->ReleaseLocal();

  // A record with settings wins; a missing depth makes it a placement.
  ListItem* p = NewItem("p");
  r.Flags = PlaceRecord::kFlag_Visible | PlaceRecord::kFlag_Matrix;
  r.Visible = 1;
  r.Matrix = Render::Matrix2D(1, 0, 0, 1, 70, 0);
  List().ReplaceDisplayObject(mpOwner, r, p);
  EXPECT_TRUE(p->IsVisible());
  EXPECT_FLOAT_EQ(p->GetMatrix().Tx(), 70.0f);
  ListItem* q = NewItem("q");
  r.Depth = 9;
  List().ReplaceDisplayObject(mpOwner, r, q);
  EXPECT_EQ(Tree(), "1{p 3} q");
  EXPECT_TRUE(Check());
  o->ReleaseLocal();
  p->ReleaseLocal();
  q->ReleaseLocal();
}

TEST_F(DisplayListTest, ReplacingAClipLayerKeepsOrDissolvesItsGroup) {
  Place(1, 3);
  Place(2);
  Place(4);
  ListItem* a = NewItem("A");
  List().ReplaceDisplayObject(mpOwner, Record(1, 1, 3), a);
  EXPECT_EQ(Tree(), "A{2} 4");
  EXPECT_TRUE(Check());
  ListItem* b = NewItem("B");
  List().ReplaceDisplayObject(mpOwner, Record(1, 1, 0), b);  // no longer a clip layer
  EXPECT_EQ(Tree(), "B 2 4");
  EXPECT_TRUE(Check());
  a->ReleaseLocal();
  b->ReleaseLocal();
}

// DisplayList - backward jumps

TEST_F(DisplayListTest, MarkedObjectsLoseTheirNodesUntilMovedOrRemoved) {
  ListItem* a = Place(1);
  ListItem* b = Place(2);
  ListItem* c = Place(3);
  ListItem* big = Place(0x4000);
  a->SetCreateFrame(0);
  b->SetCreateFrame(2);
  c->SetCreateFrame(3);
  big->SetCreateFrame(5);
  ListItem* s = NewItem("s");
  s->SetCreateFrame(9);
  ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, 0, s));  // placed by script
  s->ReleaseLocal();

  List().MarkObjectsForRemoval(mpOwner, 1);
  EXPECT_FALSE(a->IsMarkedForRemoval());
  EXPECT_TRUE(b->IsMarkedForRemoval());
  EXPECT_TRUE(c->IsMarkedForRemoval());
  EXPECT_FALSE(big->IsMarkedForRemoval()) << "depths past 0x3FFF are never marked";
  EXPECT_FALSE(s->IsMarkedForRemoval());
  EXPECT_EQ(Tree(), "s 1 16384");
  EXPECT_TRUE(Check(false));
  bool marked = false;
  EXPECT_EQ(List().GetDisplayObjectAtDepth(mpOwner, 3, &marked), c);
  EXPECT_TRUE(marked);

  List().MoveDisplayObject(mpOwner, Record(3));  // the target frame still shows it
  EXPECT_FALSE(c->IsMarkedForRemoval());
  EXPECT_EQ(Tree(), "s 1 3 16384");
  List().RemoveMarkedObjects(mpOwner);
  EXPECT_EQ(Labels(), "s 1 3 16384");
  EXPECT_EQ(Tree(), "s 1 3 16384");
  EXPECT_TRUE(Check(false));
}

// DisplayList - depth index

// Many timeline objects marked at once: without clip layers among the
// marked their nodes leave in one pass over the render container, with a
// marked clip-group member one by one; either way the nodes left, the
// indices and the tree agree, and the removal then takes the marked.
TEST_F(DisplayListTest, ManyMarkedObjectsLoseTheirNodesInOrder) {
  for (bool withClip : {false, true}) {
    SCOPED_TRACE(withClip ? "a clip group" : "plain objects");
    std::string kept;
    for (SInt32 d = 1; d <= 60; ++d) {
      ListItem* o = Place(d);
      o->SetCreateFrame(d % 3);
      if (d % 3 == 0) kept += (kept.empty() ? "" : " ") + std::to_string(d);
    }
    ListItem* s = NewItem("s");
    s->SetCreateFrame(9);
    ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, 7, s));  // placed by script, never marked
    s->ReleaseLocal();
    std::string expected = kept;
    expected.insert(expected.find(" 9"), " s");
    if (withClip) {
      Place(61, 64)->SetCreateFrame(0);
      for (SInt32 d = 62; d <= 64; ++d) Place(d)->SetCreateFrame(d == 63 ? 0 : 1);
      expected += " 61{63}";
    }
    ASSERT_TRUE(Check(false));
    List().MarkObjectsForRemoval(mpOwner, 0);
    EXPECT_EQ(Tree(), expected);
    ASSERT_TRUE(Check(false));
    List().RemoveMarkedObjects(mpOwner);
    EXPECT_EQ(Tree(), expected);
    ASSERT_TRUE(Check(false));
    std::string labels = expected;
    if (withClip) labels.replace(labels.find("61{63}"), 6, "61 63");
    EXPECT_EQ(Labels(), labels);
    Clear();
  }
}

TEST_F(DisplayListTest, DepthLookupsSurviveScriptReordersWithAndWithoutIndex) {
  for (UPInt n : {UPInt(10), UPInt(11), UPInt(14)}) {
    SCOPED_TRACE(n);
    Clear();
    for (UPInt d = 1; d <= n; ++d) Place(SInt32(d * 10));
    // The script moves the child at depth 30 to the front.
    DisplayObjectBase* moved = List().GetObject(2);
    moved->AddRef();
    List().RemoveEntryAtIndex(mpOwner, 2);
    moved->SetDepth(kDepth_Script);
    moved->SetCreateFrame(0);
    List().SetUnordered();
    ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, 0, moved));
    moved->ReleaseLocal();
    EXPECT_TRUE(Check(false));
    for (UPInt d = 1; d <= n; ++d) {
      DisplayObjectBase* o = List().GetDisplayObjectAtDepth(mpOwner, SInt32(d * 10));
      if (d == 3) {
        EXPECT_EQ(o, nullptr);
        continue;
      }
      ASSERT_NE(o, nullptr) << d;
      EXPECT_EQ(o->GetDepth(), SInt32(d * 10));
    }
    EXPECT_EQ(List().HasDepthIndex(), n >= DisplayList::kDepthIndexMin);
    // A new timeline object lands in depth order behind the moved one.
    Place(35);
    EXPECT_EQ(List().FindDisplayObject(List().GetDisplayObjectAtDepth(mpOwner, 35)), 3);
    EXPECT_EQ(List().GetDisplayObjectAtDepth(mpOwner, 40), List().GetObject(4));
    EXPECT_TRUE(Check(false));
  }
  // Shrinking below the threshold drops the index.
  while (List().GetCount() > 10) List().RemoveEntryAtIndex(mpOwner, List().GetCount() - 1);
  EXPECT_FALSE(List().HasDepthIndex());
  EXPECT_NE(List().GetDisplayObjectAtDepth(mpOwner, 20), nullptr);
}

// DisplayList - names

TEST_F(DisplayListTest, NameLookupsCacheTheHitAndForgetItOnAMiss) {
  ListItem* a = Place(1);
  ListItem* b = Place(2);
  a->SetName(Str("x"));
  b->SetName(Str("a"));
  EXPECT_EQ(List().GetDisplayObjectByName(Str("a"), true), b);
  a->SetName(Str("a"));
  EXPECT_EQ(List().GetDisplayObjectByName(Str("a"), true), b) << "the cached hit answers first";
  EXPECT_EQ(List().GetDisplayObjectByName(Str("nobody"), true), nullptr);
  EXPECT_EQ(List().GetDisplayObjectByName(Str("a"), true), a) << "the miss forgot the cache";
  EXPECT_EQ(List().GetDisplayObjectByName(Str(""), true), nullptr);

  b->SetName(Str("MixedCase"));
  EXPECT_EQ(List().GetDisplayObjectByName(Str("mixedcase"), true), nullptr);
  EXPECT_EQ(List().GetDisplayObjectByName(Str("mIXEDcASE"), false), b);
  // Removal clears the cache: the removed object is never answered.
  List().RemoveDisplayObject(mpOwner, 2, kCharacterId_None);
  EXPECT_EQ(List().GetDisplayObjectByName(Str("MixedCase"), false), nullptr);
}

// DisplayList - swapping

TEST_F(DisplayListTest, SwapMovesNodesAcrossGroupsAndClipLayers) {
  Place(1, 3);
  Place(2);
  Place(3);
  Place(4);
  Place(5);
  ASSERT_EQ(Tree(), "1{2 3} 4 5");
  EXPECT_TRUE(List().SwapEntries(mpOwner, 1, 3));  // a member and an outsider
  EXPECT_EQ(Labels(), "1 4 3 2 5");
  EXPECT_EQ(Tree(), "1{4 3} 2 5");
  EXPECT_TRUE(Check(false));
  EXPECT_TRUE(List().SwapEntries(mpOwner, 3, 4));  // plain siblings
  EXPECT_EQ(Tree(), "1{4 3} 5 2");
  EXPECT_TRUE(Check(false));
  EXPECT_TRUE(List().SwapEntries(mpOwner, 2, 1));  // inside one group
  EXPECT_EQ(Tree(), "1{3 4} 5 2");
  EXPECT_TRUE(Check(false));
  EXPECT_TRUE(List().SwapEntries(mpOwner, 0, 4));  // a clip layer goes out and in again
  EXPECT_EQ(Labels(), "2 3 4 5 1");
  EXPECT_EQ(Tree(), "2 3 4 5 1{}");
  EXPECT_TRUE(Check(false));
  EXPECT_TRUE(List().SwapEntries(mpOwner, 4, 0));  // back in, it takes what its depths cover
  EXPECT_EQ(Tree(), "1{3} 4 5 2");
  EXPECT_TRUE(Check(false));
  EXPECT_TRUE(List().SwapEntries(mpOwner, 2, 2));
}

TEST_F(DisplayListTest, LiftedMaskHasNoIndexAndRefusesToSwap) {
  ListItem* a = Place(1);
  ListItem* m = Place(2);
  Place(3);
  a->SetMask(m);
  ASSERT_TRUE(m->IsLifted());
  EXPECT_EQ(List().GetEntry(1).RenderIndex, -1);
  EXPECT_EQ(Tree(), "1 3");
  EXPECT_TRUE(Check());
  EXPECT_FALSE(List().SwapEntries(mpOwner, 0, 1));
  EXPECT_EQ(Labels(), "1 2 3");
  List().InsertRenderEntry(mpOwner, 1);  // lifted: stays out
  EXPECT_EQ(Tree(), "1 3");
  a->SetMask(nullptr);
  EXPECT_FALSE(m->IsLifted());
  EXPECT_EQ(Tree(), "1 2 3");
  EXPECT_TRUE(Check());
}

// Each case breaks the list behind its back; the checker names what broke
// and passes again once it is put back.
TEST_F(DisplayListTest, CheckerReportsEntriesThatDisagreeWithTheirObjectsAndTree) {
  struct Case {
    const char* Name;
    const char* Expected;  // part of a reported message
    std::function<std::function<void()>()> Break;
  };
  auto objectAt = [this](UPInt i) { return List().GetObject(i); };
  const Case cases[] = {
      {"child without its parent link", "has parent",
       [&] {
         objectAt(1)->SetParent(nullptr);
         return std::function<void()>([&] { objectAt(1)->SetParent(mpOwner); });
       }},
      {"depth out of order", "follows depth",
       [&] {
         objectAt(1)->SetDepth(100);
         return std::function<void()>([&] { objectAt(1)->SetDepth(20); });
       }},
      {"render node taken out of the tree", "holds another node",
       [&] {
         Render::ContextEntry* node = objectAt(1)->PeekRenderNode();
         node->AddRef();
         EXPECT_TRUE(Render::ContainerNodeRef(mpOwner->PeekRenderNode()).Remove(1, 1));
         return std::function<void()>([=] {
           EXPECT_TRUE(Render::ContainerNodeRef(mpOwner->PeekRenderNode()).Insert(1, node));
           node->Release();
         });
       }},
      {"lifted object keeping its index", "lifted entry",
       [&] {
         objectAt(1)->SetFlags(kDOFlag_Lifted);
         return std::function<void()>([&] { objectAt(1)->ClearFlags(kDOFlag_Lifted); });
       }},
      {"depth index gone stale", "depth index is stale",
       [&] {
         for (SInt32 d = 4; d <= 12; ++d) Place(d * 10);
         List().SetUnordered();
         EXPECT_NE(List().GetDisplayObjectAtDepth(mpOwner, 30), nullptr);
         EXPECT_TRUE(List().HasDepthIndex());
         EXPECT_TRUE(Check());
         objectAt(2)->SetDepth(35);
         return std::function<void()>([&] { objectAt(2)->SetDepth(30); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Clear();
    Place(10);
    Place(20);
    Place(30);
    ASSERT_TRUE(Check());
    std::function<void()> restore = c.Break();
    const std::vector<std::string> failures =
        Ambrel::Test::FailuresOf([&](MessageLog* log) { return List().CheckInvariants(mpOwner, log); });
    ASSERT_FALSE(failures.empty());
    bool named = false;
    for (const std::string& f : failures) named = named || f.find(c.Expected) != std::string::npos;
    EXPECT_TRUE(named) << failures.front();
    restore();
    EXPECT_TRUE(Check());
  }
}

// DisplayList - storage, unloading, definitions

TEST_F(DisplayListTest, OutOfMemoryLeavesTheListAsItWas) {
  Place(1);
  Place(2);
  Place(3);
  Place(4);  // fills the first block of four entries
  ListItem* o = NewItem("x");
  Heap* heap = Memory::HeapOrGlobal(mpOwner);
  heap->SetFailAfter(1);
  EXPECT_FALSE(List().AddEntryAtIndex(mpOwner, 1, o));
  heap->SetFailAfter(1);
  List().AddDisplayObject(mpOwner, Record(2), o, true);
  heap->SetFailAfter(0);
  EXPECT_EQ(Labels(), "1 2 3 4");
  EXPECT_EQ(Tree(), "1 2 3 4");
  EXPECT_EQ(o->GetRefCount(), 1);
  EXPECT_TRUE(Check());
  o->ReleaseLocal();
}

// Every allocation of a run of changes fails in turn, in the list's heap
// and in the render tree's: whatever is left must match its render tree.
TEST_F(DisplayListTest, FailedAllocationsKeepEntriesAndTreeInStep) {
  Heap* heaps[] = {Memory::HeapOrGlobal(mpOwner), Memory::GetGlobalHeap()};
  for (Heap* heap : heaps) {
    for (UPInt n = 1; n < 200; ++n) {
      SCOPED_TRACE(n);
      Clear();
      ListItem* items[7];
      for (int i = 0; i < 7; ++i) {
        items[i] = NewItem(std::to_string(i + 1));
        items[i]->SetCreateFrame(i);
      }
      mpOwner->GetRenderContainer();
      heap->SetFailAfter(n);
      const UInt16 clip[6] = {0, 0, 5, 0, 3, 0};
      const SInt32 depth[6] = {2, 4, 3, 6, 1, 5};
      for (int i = 0; i < 6; ++i) List().AddDisplayObject(mpOwner, Record(depth[i], 1, clip[i]), items[i], false);
      List().SetUnordered();
      if (List().GetCount() > 3) List().SwapEntries(mpOwner, 1, List().GetCount() - 1);
      List().SwapEntries(mpOwner, 0, 1);
      List().MarkObjectsForRemoval(mpOwner, 2);
      List().MoveDisplayObject(mpOwner, Record(5));
      List().RemoveMarkedObjects(mpOwner);
      List().ReplaceDisplayObject(mpOwner, Record(3, 1, 5), items[6]);
      List().RemoveDisplayObject(mpOwner, 1, kCharacterId_None);
      heap->SetFailAfter(0);
      EXPECT_TRUE(Check(false, heap != heaps[0])) << Labels() << " | " << Indices() << " | " << Tree();
      for (ListItem* o : items) o->ReleaseLocal();
    }
  }
}

TEST_F(DisplayListTest, ClearUnloadsEveryChildAndRetainsForeignDefinitions) {
  CheckedMovieFixture other;
  using Ambrel::Test::SwfWriter;
  ASSERT_TRUE(other.Load(
      SwfWriter::File("FWS", 10, Ambrel::Test::Concat({Ambrel::Test::ShowFrame(), Ambrel::Test::End()}))));
  ListItem* a = Place(1);
  ListItem* b = Place(2);
  a->AddRef();
  b->AddRef();
  b->pDef = other.GetDef();
  const UPInt retained = Movie()->GetRetainedDefCount();
  List().Clear(mpOwner);
  EXPECT_EQ(List().GetCount(), 0u);
  EXPECT_EQ(Tree(), "");
  EXPECT_EQ(a->Unloads, 1);
  EXPECT_EQ(b->Unloads, 1);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_TRUE(a->HasFlags(kDOFlag_UnloadSent));
  EXPECT_EQ(Movie()->GetRetainedDefCount(), retained + 2) << "the container's and b's definitions";
  a->ReleaseLocal();
  b->ReleaseLocal();
}

// DisplayList - bounds and input

// The first entry leaves without moving the rest (the freed slots at the
// front are taken back when the end runs out of room): order, indices and
// the render tree stay in step through removals at the front, appends
// and a clear.
TEST_F(DisplayListTest, EntriesLeavingFromTheFrontKeepOrderIndicesAndTree) {
  for (SInt32 d = 1; d <= 24; ++d) Place(d);
  for (int i = 0; i < 8; ++i) {
    List().RemoveEntryAtIndex(mpOwner, 0);
    ASSERT_TRUE(Check());
  }
  std::string depths, indices, labels;
  for (SInt32 d = 9; d <= 24; ++d) {
    depths += (d > 9 ? " " : "") + std::to_string(d);
    indices += (d > 9 ? " " : "") + std::to_string(d - 9) + "/-1";
  }
  EXPECT_EQ(Depths(), depths);
  EXPECT_EQ(Indices(), indices);
  EXPECT_EQ(Tree(), depths);
  for (SInt32 d = 25; d <= 60; ++d) Place(d);
  ASSERT_TRUE(Check());
  EXPECT_EQ(List().GetCount(), 52u);
  EXPECT_EQ(Labels().substr(0, 8), "9 10 11 ");
  EXPECT_EQ(Tree(), Labels());
  Place(5);
  EXPECT_EQ(Labels().substr(0, 7), "5 9 10 ") << "a lower depth still goes first";
  ASSERT_TRUE(Check());
  Clear();
  EXPECT_EQ(List().GetCount(), 0u);
  EXPECT_EQ(Tree(), "");
}

// The script operations as the container binding makes them of the list:
// addChildAt and removeChildAt, setChildIndex as a removal and an insert,
// swapChildren as a swap of entries. After each, every child's index, the
// order and the render tree match a plain reference list, and a child that
// left is found nowhere.
TEST_F(DisplayListTest, ScriptOperationsKeepIndicesInStepWithAReferenceList) {
  enum Op { kAdd, kRemove, kMove, kSwap };
  struct Step {
    Op Kind;
    int A, B;
  };
  // Front, back and middle positions, moves both ways, and changes in the
  // middle followed by lookups on both sides of them.
  const Step kFixed[] = {
      {kAdd, 0, 0},    {kAdd, 0, 0},    {kAdd, 2, 0},    {kAdd, 1, 0},     {kRemove, 0, 0}, {kAdd, 0, 0},
      {kMove, 0, 3},   {kMove, 3, 0},   {kSwap, 0, 3},   {kAdd, 2, 0},     {kRemove, 2, 0}, {kRemove, 0, 0},
      {kAdd, 3, 0},    {kMove, 1, 2},   {kSwap, 1, 1},   {kRemove, 3, 0},  {kAdd, 0, 0},    {kMove, 2, 2},
      {kRemove, 1, 0}, {kAdd, 1, 0},    {kSwap, 2, 0},   {kRemove, 0, 0},  {kRemove, 0, 0},
  };
  std::vector<Step> steps(std::begin(kFixed), std::end(kFixed));
  // Then a fixed pseudo-random mix over a list of a few dozen.
  UInt32 seed = 12345;
  auto next = [&seed](int bound) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % UInt32(bound));
  };
  for (int i = 0; i < 400; ++i) steps.push_back(Step{Op(next(4)), next(1 << 16), next(1 << 16)});

  std::vector<ListItem*> reference;  // the list's own references hold them
  int made = 0;
  for (UPInt k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    const int n = int(reference.size());
    Op kind = s.Kind;
    // The random part grows the list to 40 before it takes anything away.
    if (k >= sizeof(kFixed) / sizeof(kFixed[0]) && (n < 40 && kind == kRemove)) kind = kAdd;
    if (n == 0) kind = kAdd;
    if (kind == kAdd) {
      const int at = s.A % (n + 1);
      ListItem* o = NewItem("c" + std::to_string(made++));
      ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, UPInt(at), o));
      o->ReleaseLocal();
      reference.insert(reference.begin() + at, o);
    } else if (kind == kRemove) {
      const int at = s.A % n;
      Ptr<DisplayObjectBase> gone(reference[at]);
      List().RemoveEntryAtIndex(mpOwner, UPInt(at));
      reference.erase(reference.begin() + at);
      EXPECT_EQ(List().FindDisplayObject(gone.Get()), DisplayList::kNotFound) << "step " << k;
      gone->SetParent(nullptr);
    } else if (kind == kMove) {
      const int from = s.A % n, to = s.B % n;
      ListItem* o = reference[from];
      ASSERT_EQ(List().FindDisplayObject(o), from) << "step " << k;
      Ptr<DisplayObjectBase> hold(o);
      List().RemoveEntryAtIndex(mpOwner, UPInt(from));
      ASSERT_TRUE(List().AddEntryAtIndex(mpOwner, UPInt(to), o));
      reference.erase(reference.begin() + from);
      reference.insert(reference.begin() + to, o);
    } else {
      const int a = s.A % n, b = s.B % n;
      ASSERT_TRUE(List().SwapEntries(mpOwner, UPInt(a), UPInt(b)));
      std::swap(reference[a], reference[b]);
    }
    ASSERT_EQ(List().GetCount(), reference.size()) << "step " << k;
    std::string labels;
    // Lookups from the back first, then from the front: each side of the
    // last change is asked before the other was renumbered.
    for (UPInt i = reference.size(); i-- > 0;)
      ASSERT_EQ(List().FindDisplayObject(reference[i]), SPInt(i)) << "step " << k << ", child " << i;
    for (UPInt i = 0; i < reference.size(); ++i) {
      ASSERT_EQ(List().FindDisplayObject(reference[i]), SPInt(i)) << "step " << k << ", child " << i;
      labels += (i ? " " : "") + reference[i]->Label;
    }
    ASSERT_EQ(Labels(), labels) << "step " << k;
    ASSERT_EQ(Tree(), labels) << "step " << k;
    ASSERT_TRUE(Check(false)) << "step " << k;
  }
}

TEST_F(DisplayListTest, BoundsUniteTheChildrenUnderTheMatrix) {
  ListItem* a = Place(1);
  ListItem* b = Place(2);
  Place(3);  // empty bounds count for nothing
  a->Bounds = Render::RectF(0, 0, 100, 100);
  b->Bounds = Render::RectF(0, 0, 50, 50);
  b->SetMatrix(Render::Matrix2D(1, 0, 0, 1, 200, 300));
  Render::RectF r;
  mpOwner->GetBounds(&r, Render::Matrix2D(2, 0, 0, 2, 10, 0));
  EXPECT_EQ(r, Render::RectF(10, 0, 510, 700));
  mpOwner->GetRectBounds(&r, Render::Matrix2D());
  EXPECT_TRUE(r.IsEmpty()) << "the items have no rect bounds";
}

TEST_F(DisplayListTest, InputGoesToVisibleInteractiveChildrenAndSurvivesRemoval) {
  std::vector<std::string> log;
  InputItem* items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = new (Movie()->GetHeap()) InputItem(mMovie.GetDef(), Script(), &log, std::to_string(i));
    items[i]->SetParent(mpOwner);
    items[i]->SetDepth(i + 1);
    ASSERT_TRUE(List().InsertPlacedObject(mpOwner, UPInt(i), items[i]));
    items[i]->ReleaseLocal();
  }
  items[1]->SetVisible(false);
  items[3]->pRemove = items[2];
  mpOwner->PropagateMouseEvent(CoreEvent(kEvent_MouseMove, 0));
  EXPECT_EQ(log, (std::vector<std::string>{"m3", "m0"}));
  log.clear();
  items[0]->pRemove = items[3];
  UInt32 mask = 0;
  mpOwner->PropagateKeyEvent(CoreEvent(kEvent_KeyDown), &mask);
  EXPECT_EQ(log, (std::vector<std::string>{"k0"}));
  EXPECT_EQ(List().GetCount(), 2u);
  EXPECT_TRUE(Check());
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
