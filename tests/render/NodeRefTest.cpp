/*
 * Drives the node tree through its NodeRef handles and checks the change flags that reach the
 * render side, the flags and states left on a node, and the references held between entries. A
 * fixture owns a context with a root; tests edit entries, and Flush then captures and processes,
 * which reports the changes since the last Flush and starts a new round. The tests on node data
 * work mostly without the tree and cover how clones and assignments share children, states and
 * providers. Shared arrays are counted and copied on the first write, so many checks depend on the
 * exact order of steps.
 */
#include "render/NodeRef.h"

#include "render/PageArena.h"
#include "tests/support/InvariantCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Ambrel {
namespace Render {
namespace {

// A Context with a render side, whose change list the tests read.
class NodeRefTest : public ::testing::Test {
 protected:
  // Flushes once at the end so that the root's own creation does not show up in the flags a test
  // reads.
  void SetUp() override {
    mpRoot = CreateTreeRootEntry(&mCtx);
    mpHandle = DisplayRootHandle::Create(&mCtx, mpRoot);
    ASSERT_TRUE(mpRoot && mpHandle);
    Flush();
  }
  // The root goes first, and the flush after it lets the context process that removal before the
  // render data is released and the invariants are checked a last time.
  void TearDown() override {
    mpRoot->Release();
    Flush();
    mCtx.ReleaseRenderData();
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
    mpHandle->Release();
  }
  // Checks the tree, then captures and processes; the change flags
  // recorded for entry.
  UInt32 Flush(ContextEntry* entry = nullptr) {
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
    EXPECT_TRUE(mCtx.Capture());
    ContextChangeList list;
    EXPECT_TRUE(mCtx.NextCaptureAndProcess(nullptr, &list));
    // Several edits of an entry between two flushes come back as one combined value, and an entry
    // without a record gives 0. A test that wants the flags of a single edit must therefore flush
    // before it.
    for (const ContextChange& c : list.Changes)
      if (c.pEntry == entry) return c.ChangeFlags;
    return 0;
  }
  ContextEntry* NewShape() { return mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData); }
  ContextEntry* NewContainer() { return mCtx.CreateEntry(new (mCtx.GetHeap()) ContainerNodeData); }

  Context mCtx;
  ContextEntry* mpRoot = nullptr;
  DisplayRootHandle* mpHandle = nullptr;
};

TEST_F(NodeRefTest, SettersRecordTheirChangeAndNodeFlags) {
  ContextEntry* e = NewShape();
  Flush();
  AffineMatrix3D m3;
  m3.M[2][3] = 5;
  ProjectionMatrix proj;
  proj.M[3][2] = 2;
  struct Case {
    const char* Name;
    // Lambdas without captures convert to this plain function pointer, which is why the matrices
    // are passed as arguments.
    bool (*Apply)(NodeRef&, const AffineMatrix3D&, const ProjectionMatrix&);
    UInt32 Change;
    UInt32 FlagsSet;
    UInt32 FlagsClear;
  } cases[] = {
      {"matrix", [](NodeRef& r, auto&, auto&) { return r.SetMatrix(Matrix2D(2, 0, 0, 2, 1, 1)); },
       kChange_Matrix, 0, kNodeFlag_3D},
      {"matrix3d", [](NodeRef& r, auto& m, auto&) { return r.SetMatrix3D(m); },
       kChange_Matrix | kChange_NodeFlags, kNodeFlag_3D, 0},
      {"clear3d", [](NodeRef& r, auto&, auto&) { return r.ClearMatrix3D(); },
       kChange_Matrix | kChange_NodeFlags, 0, kNodeFlag_3D},
      {"projection", [](NodeRef& r, auto&, auto& p) { return r.SetProjectionMatrix3D(p); },
       kChange_States | kChange_NodeFlags, kNodeFlag_ProjectionMatrix, 0},
      {"view", [](NodeRef& r, auto& m, auto&) { return r.SetViewMatrix3D(m); },
       kChange_States | kChange_NodeFlags, kNodeFlag_ViewMatrix, 0},
      {"clearview", [](NodeRef& r, auto&, auto&) { return r.ClearViewMatrix3D(); },
       kChange_States | kChange_NodeFlags, 0, kNodeFlag_ViewMatrix},
      {"cxform", [](NodeRef& r, auto&, auto&) { return r.SetCxform(Cxform()); }, kChange_Cxform, 0, 0},
      {"hide", [](NodeRef& r, auto&, auto&) { return r.SetVisible(false); }, kChange_Visible, 0, kNodeFlag_Visible},
      {"show", [](NodeRef& r, auto&, auto&) { return r.SetVisible(true); }, kChange_Visible, kNodeFlag_Visible, 0},
      {"edgeaa", [](NodeRef& r, auto&, auto&) { return r.SetEdgeAAMode(kEdgeAA_Off); }, kChange_NodeFlags,
       kEdgeAA_Off, kEdgeAA_On},
      {"blend", [](NodeRef& r, auto&, auto&) { return r.SetBlendMode(3); }, kChange_States, 0, 0},
      {"scale9", [](NodeRef& r, auto&, auto&) { return r.SetScale9Grid(RectF(1, 1, 9, 9)); }, kChange_States, 0, 0},
      {"bounds", [](NodeRef& r, auto&, auto&) { return r.SetBounds(RectF(0, 0, 4, 4)); }, kChange_Bounds, 0, 0},
  };
  // The cases share one entry and build on one another: clear3d undoes matrix3d, clearview undoes
  // view, show undoes hide, and the states left at the end are checked below. Keep this order when
  // adding a case.
  for (const Case& c : cases) {
    NodeRef ref(e);
    ASSERT_TRUE(c.Apply(ref, m3, proj)) << c.Name;
    EXPECT_EQ(ref.GetFlags() & c.FlagsSet, c.FlagsSet) << c.Name;
    EXPECT_EQ(ref.GetFlags() & c.FlagsClear, 0u) << c.Name;
    EXPECT_EQ(Flush(e), c.Change) << c.Name;
  }
  NodeRef ref(e);
  EXPECT_EQ(ref.GetEdgeAAMode(), UInt32(kEdgeAA_Off));
  EXPECT_EQ(static_cast<BlendModeState*>(ref.GetState(kState_BlendMode))->Mode, 3u);
  EXPECT_EQ(static_cast<ProjectionMatrixState*>(ref.GetState(kState_ProjectionMatrix))->Matrix, proj);
  EXPECT_TRUE(ref.GetData()->M3D.IsIdentity());
  // Mode 0 and an empty grid stand for no state: the state is taken out of the bag rather than
  // stored with a neutral value.
  ASSERT_TRUE(ref.SetBlendMode(0));
  ASSERT_TRUE(ref.SetScale9Grid(RectF()));
  EXPECT_EQ(ref.GetState(kState_BlendMode), nullptr);
  EXPECT_EQ(ref.GetState(kState_Scale9), nullptr);
  EXPECT_NE(ref.GetState(kState_ProjectionMatrix), nullptr) << "other states stay";
  e->Release();
}

TEST_F(NodeRefTest, UserDataKeepsEachField) {
  ContextEntry* e = NewShape();
  NodeRef ref(e);
  EXPECT_FALSE(ref.IsBatchingDisabled());
  EXPECT_EQ(ref.GetRendererFloat(), 0.0f);
  EXPECT_EQ(ref.GetRendererString().GetSize(), 0u);
  ASSERT_TRUE(ref.SetRendererFloat(2.5f));
  ASSERT_TRUE(ref.SetRendererString(String("glow")));
  ASSERT_TRUE(ref.DisableBatching());
  // The three values are read only after the last setter, so a setter that overwrote its
  // neighbours would show.
  EXPECT_TRUE(ref.IsBatchingDisabled());
  EXPECT_EQ(ref.GetRendererFloat(), 2.5f);
  EXPECT_TRUE(ref.GetRendererString() == "glow");
  EXPECT_EQ(Flush(e), UInt32(kChange_Created | kChange_States));
  ASSERT_TRUE(ref.DisableBatching(false));
  EXPECT_FALSE(ref.IsBatchingDisabled());
  e->Release();
}

TEST_F(NodeRefTest, SetViewportRecordsNothingWhenEqual) {
  RootNodeRef root(mpRoot);
  // A default viewport equals the one a new root starts with, so setting it succeeds and records
  // nothing.
  RootViewport vp;
  EXPECT_TRUE(root.SetViewport(vp));
  EXPECT_EQ(Flush(mpRoot), 0u);
  vp.BufferWidth = 800;
  vp.Width = 640;
  vp.Flags = 2;
  EXPECT_TRUE(root.SetViewport(vp));
  EXPECT_EQ(Flush(mpRoot), UInt32(kChange_Viewport));
  EXPECT_EQ(*root.GetViewport(), vp);
  // The background colour has no flag of its own here and is recorded as a viewport change.
  EXPECT_TRUE(root.SetBackgroundColor(Color(0xFF102030)));
  EXPECT_EQ(Flush(mpRoot), UInt32(kChange_Viewport));
  ContextEntry* shape = NewShape();
  EXPECT_FALSE(RootNodeRef(shape).SetViewport(vp)) << "not a root";
  EXPECT_FALSE(ContainerNodeRef(shape).Insert(0, mpRoot)) << "not a container";
  shape->Release();
}

TEST_F(NodeRefTest, InsertAndRemoveManageParentsAndReferences) {
  ContainerNodeRef root(mpRoot);
  ContextEntry* kids[5];
  for (int i = 0; i < 5; ++i) {
    kids[i] = NewShape();
    ASSERT_TRUE(root.Insert(root.GetChildCount(), kids[i]));
    EXPECT_EQ(kids[i]->GetRefCount(), 2);
    EXPECT_EQ(kids[i]->GetParent(), mpRoot);
  }
  EXPECT_EQ(Flush(mpRoot), UInt32(kChange_ChildrenInserted));
  EXPECT_FALSE(root.Insert(0, kids[0])) << "already has a parent";
  ContextEntry* extra = NewShape();
  // There are five children, so 5 would be the last index allowed; 7 is refused and takes no
  // reference.
  EXPECT_FALSE(root.Insert(7, extra)) << "index past the end";
  EXPECT_EQ(extra->GetRefCount(), 1);
  extra->Release();
  ContextEntry* inner = NewContainer();
  ASSERT_TRUE(root.Insert(1, inner));
  // The root has no parent, so the rule against a second parent does not stop this call; only a
  // check of inner's ancestors can.
  EXPECT_FALSE(ContainerNodeRef(inner).Insert(0, mpRoot)) << "an ancestor would make a cycle";
  EXPECT_FALSE(ContainerNodeRef(inner).Insert(0, inner));
  EXPECT_EQ(root.GetChild(1), inner);
  EXPECT_EQ(root.GetChild(2), kids[1]);
  EXPECT_EQ(root.GetChild(99), nullptr);

  // The order is now kids[0], inner, kids[1] to kids[4], so a count of 10 from index 2 is cut to
  // the 4 that are there.
  ASSERT_TRUE(root.Remove(2, 10));  // clamped: kids 1..4
  EXPECT_EQ(root.GetChildCount(), 2u);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(kids[i]->GetParent(), nullptr);
    EXPECT_EQ(kids[i]->GetRefCount(), 1);
  }
  EXPECT_EQ(Flush(mpRoot), UInt32(kChange_ChildrenInserted | kChange_ChildrenRemoved));
  EXPECT_FALSE(root.Remove(5, 1));
  // This ends kids[1] to kids[4], while kids[0] lives on through the root and may still be read.
  for (ContextEntry* k : kids) k->Release();
  inner->Release();
  EXPECT_EQ(kids[0]->GetRefCount(), 1) << "still held by the root";
  Flush();
  EXPECT_EQ(mCtx.GetEntryCount(), 3u) << "root, kids[0] and inner are left";
}

// Sets of children removed in one change, against the same removals one
// at a time; sets out of order, repeated or past the end change nothing.
TEST_F(NodeRefTest, RemoveSortedTakesTheListedChildrenInOneChange) {
  struct Case {
    std::vector<UPInt> Indices;
    bool Ok;
  };
  const Case kCases[] = {
      {{}, true},        {{0}, true},     {{5}, true},         {{0, 2, 4}, true}, {{1, 2, 3, 4}, true},
      {{0, 1, 2, 3, 4, 5}, true}, {{2, 1}, false}, {{1, 1}, false}, {{3, 6}, false},
  };
  for (const Case& c : kCases) {
    ContainerNodeRef root(mpRoot);
    ContextEntry* kids[6];
    for (int i = 0; i < 6; ++i) {
      kids[i] = NewShape();
      ASSERT_TRUE(root.Insert(root.GetChildCount(), kids[i]));
    }
    // A capture shares the children array: the first write copies it.
    Flush();
    std::vector<ContextEntry*> expected(kids, kids + 6);
    // Erases from the back so that the earlier indices still fit: {0, 2, 4} takes out 4, then 2,
    // then 0 and leaves 1, 3, 5. For a refused set all six are expected to stay.
    if (c.Ok)
      for (UPInt k = c.Indices.size(); k-- > 0;) expected.erase(expected.begin() + SPInt(c.Indices[k]));
    // An empty vector has no element 0 to take the address of, so it passes null. {3, 6} starts
    // with a valid index and must still change nothing, so a bad index further on has to be found
    // before any child is detached.
    EXPECT_EQ(root.RemoveSorted(c.Indices.empty() ? nullptr : &c.Indices[0], c.Indices.size()), c.Ok);
    ASSERT_EQ(root.GetChildCount(), expected.size());
    for (UPInt i = 0; i < expected.size(); ++i) EXPECT_EQ(root.GetChild(i), expected[i]);
    for (ContextEntry* k : kids) {
      const bool kept = std::find(expected.begin(), expected.end(), k) != expected.end();
      EXPECT_EQ(k->GetParent(), kept ? mpRoot : nullptr);
      EXPECT_EQ(k->GetRefCount(), kept ? 2 : 1);
    }
    const bool removedAny = c.Ok && !c.Indices.empty();
    EXPECT_EQ(Flush(mpRoot), removedAny ? UInt32(kChange_ChildrenRemoved) : 0u);
    // Empties the root again, and the flush below uses up the record, so the next case starts
    // without children or pending changes.
    root.Remove(0, root.GetChildCount());
    for (ContextEntry* k : kids) k->Release();
    Flush();
  }
}

TEST_F(NodeRefTest, MaskNodeSetsFlagsOnBothAndHoldsTheMask) {
  ContextEntry* node = NewShape();
  ContextEntry* mask = NewShape();
  NodeRef ref(node);
  ASSERT_TRUE(ref.SetMaskNode(mask));
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  EXPECT_EQ(ref.GetMaskNode(), mask);
  EXPECT_TRUE(ref.GetFlags() & kNodeFlag_HasMask);
  EXPECT_TRUE(NodeRef(mask).GetFlags() & kNodeFlag_IsMask);
  EXPECT_EQ(mask->GetRefCount(), 2);
  ContextEntry* other = NewShape();
  EXPECT_FALSE(NodeRef(other).SetMaskNode(mask)) << "a mask masks one node";
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  EXPECT_FALSE(ref.SetMaskNode(node));
  EXPECT_EQ(Flush(node), UInt32(kChange_Created | kChange_States | kChange_NodeFlags));
  // Null undoes the pairing as a whole: the flag on each of the two nodes and the reference to the
  // mask.
  ASSERT_TRUE(ref.SetMaskNode(nullptr));
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  EXPECT_FALSE(ref.GetFlags() & kNodeFlag_HasMask);
  EXPECT_FALSE(NodeRef(mask).GetFlags() & kNodeFlag_IsMask);
  EXPECT_EQ(mask->GetRefCount(), 1);
  // With the former pairing gone the mask can be set again. After the releases below, the node's
  // references are the only ones that keep mask and other alive.
  ASSERT_TRUE(ref.SetMaskNode(mask));
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  ASSERT_TRUE(ref.SetTopmostOrigin(other));
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  EXPECT_EQ(ref.GetTopmostOrigin(), other);
  mask->Release();
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  other->Release();
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  EXPECT_FALSE(mask->IsDestroyed());
  // Takes the last references with it: mask and other are destroyed in the same step, with no
  // flush in between.
  node->Release();
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mCtx));
  EXPECT_TRUE(mask->IsDestroyed()) << "destroying the node drops its mask";
  EXPECT_TRUE(other->IsDestroyed());
}

TEST_F(NodeRefTest, TextNodeHoldsLayoutAndView) {
  ContextEntry* e = mCtx.CreateEntry(new (mCtx.GetHeap()) TextNodeData);
  ASSERT_NE(e, nullptr);
  RefCounted* layout = new RefCounted;
  TextNodeRef text(e);
  ASSERT_TRUE(text.SetLayout(layout));
  EXPECT_EQ(layout->GetRefCount(), 2);
  Flush();
  // Reports a change inside the layout that is already set: no pointer is replaced, but the render
  // side's data is marked dirty.
  ASSERT_TRUE(text.NotifyLayoutChanged());
  EXPECT_EQ(Flush(e), UInt32(kChange_Layout));
  EXPECT_TRUE(static_cast<const TextNodeData*>(e->GetDisplayData())->LayoutDirty);
  RefCounted* newer = new RefCounted;
  ASSERT_TRUE(text.SetLayout(newer));
  newer->Release();
  // The old layout may still be held by the data kept for the render side until the change is
  // captured and processed, so its count is read only after this flush.
  Flush();
  EXPECT_EQ(layout->GetRefCount(), 1) << "the replaced layout is released by every copy";
  layout->Release();
  EXPECT_FALSE(TextNodeRef(mpRoot).SetLayout(nullptr));
  e->Release();
}

TEST(NodeData, NewRootHasDefaults) {
  Context ctx;
  ContextEntry* root = CreateTreeRootEntry(&ctx);
  ASSERT_NE(root, nullptr);
  const RootNodeData* d = static_cast<const RootNodeData*>(root->GetNative());
  EXPECT_EQ(d->GetType(), UInt32(kNodeType_Root));
  EXPECT_TRUE(d->IsContainer());
  EXPECT_EQ(d->RefCount.load(), 1);
  EXPECT_EQ(d->Flags, UInt32(kNodeFlag_Visible));
  EXPECT_TRUE(d->M2D.IsIdentity());
  EXPECT_TRUE(d->Cx.IsIdentity());
  EXPECT_TRUE(d->States.IsEmpty());
  EXPECT_EQ(d->Bounds, RectF());
  EXPECT_EQ(d->Children.GetSize(), 0u);
  const RootViewport& v = d->Viewport;
  EXPECT_EQ(v.BufferWidth, 0);
  EXPECT_EQ(v.BufferHeight, 0);
  EXPECT_EQ(v.Left, 0);
  EXPECT_EQ(v.Top, 0);
  EXPECT_EQ(v.Width, 1);
  EXPECT_EQ(v.Height, 1);
  EXPECT_EQ(v.ScissorWidth, 0);
  EXPECT_EQ(v.Flags, 0u);
  EXPECT_EQ(d->BackgroundColor.Raw, 0u);
  ShapeNodeData shape;
  EXPECT_EQ(shape.GetType(), UInt32(kNodeType_Shape));
  EXPECT_EQ(shape.Flags, UInt32(kNodeFlag_Visible));
  EXPECT_TRUE(shape.M3D.IsIdentity());
  EXPECT_FALSE(shape.pMeshProvider);
  root->Release();
}

TEST(NodeData, ArenaCloneKeepsRootFieldsAndIsIndependent) {
  RootNodeData* source = new RootNodeData;
  source->Viewport.BufferWidth = 1024;
  source->Viewport.ScissorHeight = 7;
  source->BackgroundColor = Color(0x80FF0000);
  source->States.SetState(kState_BlendMode, new BlendModeState(2));
  source->States.GetState(kState_BlendMode)->Release();  // the bag keeps the only reference
  PageArena arena(nullptr, 4096);
  NodeData* clone = source->Clone(&arena);
  ASSERT_NE(clone, nullptr);
  RootNodeData* rc = static_cast<RootNodeData*>(clone);
  source->Viewport.BufferWidth = 1;
  source->BackgroundColor = Color(0);
  EXPECT_EQ(rc->GetType(), UInt32(kNodeType_Root));
  EXPECT_EQ(rc->Viewport.BufferWidth, 1024);
  EXPECT_EQ(rc->Viewport.ScissorHeight, 7);
  EXPECT_EQ(rc->BackgroundColor.Raw, 0x80FF0000u);
  // The two edits of source above do not reach the clone, but the state is the same object in
  // both: a clone copies plain values and shares states by reference.
  EXPECT_EQ(rc->States.GetState(kState_BlendMode), source->States.GetState(kState_BlendMode));
  EXPECT_EQ(rc->States.GetState(kState_BlendMode)->GetRefCount(), 2);
  // The arena owns the memory, so the clone is destroyed in place instead of being released.
  // Without this call the state would keep the clone's reference and its count would stay at 2.
  clone->DestroyInPlace();
  EXPECT_EQ(source->States.GetState(kState_BlendMode)->GetRefCount(), 1);
  source->Release();
  // Without an arena there is nowhere to put the clone, and the answer is null.
  EXPECT_EQ(ContainerNodeData().Clone(static_cast<PageArena*>(nullptr)), nullptr);
}

// A provider that makes no meshes.
class NoMeshProvider : public MeshProviderBase {
 public:
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return false; }
};

TEST(NodeData, CopyToAssignsEveryFieldButTheCount) {
  MeshProviderBase* provider = new NoMeshProvider;
  ShapeNodeData a, b;
  a.Flags = kNodeFlag_Visible | kNodeFlag_HasMask;
  a.M2D = Matrix2D(1, 2, 3, 4, 5, 6);
  a.Cx.M[Cxform::kAdd][0] = 0.5f;
  a.Bounds = RectF(1, 2, 3, 4);
  a.pMeshProvider = provider;
  a.MorphRatio = 0.25f;
  // Raises b's count to 2 first, so that copying a's count of 1 over it would show.
  b.AddRef();
  a.CopyTo(&b);
  EXPECT_EQ(b.Flags, a.Flags);
  EXPECT_EQ(b.M2D, a.M2D);
  EXPECT_EQ(b.Cx, a.Cx);
  EXPECT_EQ(b.Bounds, a.Bounds);
  EXPECT_EQ(b.pMeshProvider.Get(), provider);
  EXPECT_EQ(b.MorphRatio, 0.25f);
  EXPECT_EQ(b.RefCount.load(), 2) << "the count is not copied";
  // Held by the test, by a and by b.
  EXPECT_EQ(provider->GetRefCount(), 3);
  MeshProviderBase* other = new NoMeshProvider;
  ShapeNodeData c;
  c.pMeshProvider = other;
  b.CopyTo(&c);
  EXPECT_EQ(other->GetRefCount(), 1) << "the target's provider is released";
  other->Release();
  provider->Release();

  RootNodeData r1, r2;
  r1.Viewport.Width = 99;
  r1.BackgroundColor = Color(5);
  r1.CopyTo(&r2);
  EXPECT_EQ(r2.Viewport, r1.Viewport);
  EXPECT_EQ(r2.BackgroundColor, r1.BackgroundColor);
}

TEST(NodeData, ChildArraySharesAndCopiesOnWrite) {
  ContextEntry* fake[6];
  // Made-up addresses that must never be followed: the array only stores the pointers, so
  // inserting, copying and destroying it cannot touch the reference counts of the entries.
  for (int i = 0; i < 6; ++i) fake[i] = reinterpret_cast<ContextEntry*>(UPInt(0x1000 + 16 * i));
  ContainerNodeData* source = new ContainerNodeData;
  ASSERT_TRUE(source->Children.Insert(0, fake[1]));
  ASSERT_TRUE(source->Children.Insert(0, fake[0]));
  EXPECT_FALSE(source->Children.IsShared()) << "two children are inline";
  // The third child no longer fits inline, so the children move into a shared array with a count
  // of 1.
  ASSERT_TRUE(source->Children.Insert(2, fake[2]));
  ASSERT_TRUE(source->Children.IsShared());
  EXPECT_EQ(source->Children.GetArrayRefCount(), 1);

  PageArena arena(nullptr, 4096);
  NodeData* clone = source->Clone(&arena);
  ASSERT_NE(clone, nullptr);
  ChildArray& cloned = static_cast<ContainerNodeData*>(clone)->Children;
  EXPECT_EQ(source->Children.GetArrayRefCount(), 2) << "cloning shares the array";
  NodeData* heapCopy = source->Clone(Memory::GetGlobalHeap());
  EXPECT_EQ(source->Children.GetArrayRefCount(), 3);
  heapCopy->Release();

  // Gives 0, 3, 1, 2 in source and leaves 0, 1, 2 in the clone.
  ASSERT_TRUE(source->Children.Insert(1, fake[3]));
  EXPECT_EQ(cloned.GetArrayRefCount(), 1) << "the writer copied the shared array";
  ASSERT_EQ(cloned.GetSize(), 3u);
  EXPECT_EQ(cloned[1], fake[1]);
  EXPECT_EQ(source->Children[1], fake[3]);
  // Takes out the first three and leaves fake[2]; a single child fits inline again, so the shared
  // array is given up.
  ASSERT_TRUE(source->Children.Remove(0, 3));
  EXPECT_FALSE(source->Children.IsShared());
  ASSERT_EQ(source->Children.GetSize(), 1u);
  EXPECT_EQ(source->Children[0], fake[2]);

  ChildArray assigned;
  assigned = cloned;
  EXPECT_EQ(cloned.GetArrayRefCount(), 2);
  // source and the clone end here, yet assigned can still read its children: the count keeps the
  // array until its last holder goes.
  source->Release();
  clone->DestroyInPlace();
  EXPECT_EQ(assigned.GetArrayRefCount(), 1) << "destroying the clone lowers the count again";
  EXPECT_EQ(assigned[2], fake[2]);
}

TEST(NodeData, StateBagCopyAndAssignShareValues) {
  NodeStateBag a;
  BlendModeState* blend = new BlendModeState(1);
  Scale9State* grid = new Scale9State(RectF(0, 0, 1, 1));
  // Adds the bag's reference to the creator's, which makes 2; a single state is stored inline.
  ASSERT_TRUE(a.SetState(kState_BlendMode, blend));
  {
    NodeStateBag one(a);
    EXPECT_EQ(blend->GetRefCount(), 3) << "an inline state gets a reference per copy";
  }
  // The second state moves the bag to a shared array, so later copies raise the array's count and
  // not that of the states in it.
  ASSERT_TRUE(a.SetState(kState_Scale9, grid));
  EXPECT_EQ(a.GetCount(), 2u);
  NodeStateBag b(a);
  EXPECT_EQ(a.GetArrayRefCount(), 2) << "a copy shares the state array";
  NodeStateBag c;
  c = b;
  EXPECT_EQ(a.GetArrayRefCount(), 3);
  // c writes to an array it shares and so needs its own copy first; a and b keep both states.
  ASSERT_TRUE(c.RemoveState(kState_BlendMode));
  EXPECT_EQ(c.GetCount(), 1u);
  EXPECT_EQ(c.GetState(kState_Scale9), grid);
  EXPECT_EQ(b.GetState(kState_BlendMode), blend) << "other copies keep the state";
  BlendModeState* other = new BlendModeState(9);
  ASSERT_TRUE(b.SetState(kState_BlendMode, other));
  EXPECT_EQ(a.GetState(kState_BlendMode), blend);
  EXPECT_EQ(b.GetState(kState_BlendMode), other);
  EXPECT_EQ(b.GetStateAt(0).Type, UInt32(kState_BlendMode)) << "replacing keeps the order";
  // An assignment that released its old array before taking the new one could lose the states
  // here.
  NodeStateBag& alias = b;
  b = alias;  // self-assignment keeps the states
  c = NodeStateBag();
  EXPECT_TRUE(c.IsEmpty());
  // With the bags empty, the states must be back at their creator's single reference, which shows
  // that the copies and assignments above gave up what they took.
  a.Clear();
  b.Clear();
  EXPECT_EQ(blend->GetRefCount(), 1);
  EXPECT_EQ(grid->GetRefCount(), 1);
  EXPECT_EQ(other->GetRefCount(), 1);
  blend->Release();
  grid->Release();
  other->Release();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
