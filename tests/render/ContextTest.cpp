/*
 * Checks how Context moves a tree of nodes from the side that edits it to the side that draws it.
 * Edits go through NodeRef and ContainerNodeRef, Capture() freezes them, and
 * NextCaptureAndProcess() makes the newest frozen state readable through GetDisplayData(). With a
 * DisplayRootHandle attached, captures wait to be processed; without one, Capture() finishes the
 * work itself. A released entry keeps its memory until a capture carrying the release has been
 * processed, so tests may look at raw pointers after the last Release(). The closing tests put the
 * render side on a second thread.
 */
#include "render/Context.h"

#include "kernel/Thread.h"
#include "render/NodeRef.h"
#include "render/TreeDump.h"
#include "tests/support/InvariantCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

namespace Ambrel {
namespace Render {
namespace {

using Ambrel::Test::FailuresOf;
using Ambrel::Test::InvariantsHold;

// The caller gets one reference and must release it. Tests usually insert the entry and release at
// once: the parent's list then holds the only reference, and the raw pointer stays usable while
// the entry is in the tree.
ContextEntry* NewContainer(Context* ctx) {
  return ctx->CreateEntry(new (ctx->GetHeap()) ContainerNodeData);
}
ContextEntry* NewShape(Context* ctx) { return ctx->CreateEntry(new (ctx->GetHeap()) ShapeNodeData); }

// Only the x offset varies, so one float read back through Tx() tells which write a node's data
// came from.
Matrix2D Translation(float tx) { return Matrix2D(1, 0, 0, 1, tx, 0); }

// Counts calls instead of setting flags, so that a repeated notification fails a test just as a
// missing one does.
struct CountingListener : public ContextCaptureListener {
  int Captures = 0, NextCaptures = 0, Shutdowns = 0;
  ContextNotifier* pLastNotifier = nullptr;
  void OnCapture() override { ++Captures; }
  void OnNextCapture(ContextNotifier* n) override {
    ++NextCaptures;
    pLastNotifier = n;
  }
  void OnShutdown(bool) override { ++Shutdowns; }
};

// A render side attached through a handle, so captures queue up until the
// test processes them.
struct AttachedTree {
  Context Ctx;
  ContextEntry* pRoot = nullptr;
  DisplayRootHandle* pHandle = nullptr;
  AttachedTree() {
    pRoot = CreateTreeRootEntry(&Ctx);
    pHandle = DisplayRootHandle::Create(&Ctx, pRoot);
  }
  // Releasing the root only records a change; a capture has to carry it and the render side has to
  // process it before the entry can go. Render data is given back last, while Ctx is still alive:
  // as a member, it is destroyed after this body ends.
  ~AttachedTree() {
    if (pRoot) pRoot->Release();
    EXPECT_TRUE(InvariantsHold(Ctx));
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
    EXPECT_TRUE(InvariantsHold(Ctx));
    Ctx.ReleaseRenderData();
    EXPECT_TRUE(InvariantsHold(Ctx));
    if (pHandle) pHandle->Release();
  }
};

TEST(Context, CountersStartAtOneAndAdvancePerCapture) {
  AttachedTree t;
  ASSERT_TRUE(t.pRoot && t.pHandle);
  // The capture counter is the number the next capture will get, while the finished counter is the
  // last one processed. Two captures move the first from 1 to 3, and a single processing call then
  // takes both, moving the second from 0 straight to 2.
  EXPECT_EQ(t.Ctx.GetCaptureCounter(), 1u);
  EXPECT_EQ(t.Ctx.GetFinishedCaptureCounter(), 0u);
  EXPECT_TRUE(t.Ctx.Capture());
  EXPECT_TRUE(t.Ctx.Capture());
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(t.Ctx.GetCaptureCounter(), 3u);
  EXPECT_EQ(t.Ctx.GetFinishedCaptureCounter(), 0u);
  EXPECT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_EQ(t.Ctx.GetFinishedCaptureCounter(), 2u);
  EXPECT_FALSE(t.Ctx.NextCaptureAndProcess(nullptr)) << "nothing new was captured";
}

TEST(Context, ChangedNodeKeepsOldDataInEarlierCapture) {
  AttachedTree t;
  ContextEntry* shape = NewShape(&t.Ctx);
  ASSERT_TRUE(ContainerNodeRef(t.pRoot).Insert(0, shape));
  shape->Release();
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  ASSERT_TRUE(NodeRef(shape).SetMatrix(Translation(1)));
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  ASSERT_NE(shape->GetDisplayData(), nullptr);
  EXPECT_EQ(shape->GetDisplayData()->M2D.Tx(), 1.0f);
  // Kept to compare addresses: the write below must land in a different object, because this one
  // is what the render side is reading.
  const NodeData* displayed = shape->GetDisplayData();

  ASSERT_TRUE(NodeRef(shape).SetMatrix(Translation(2)));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_NE(shape->GetNative(), displayed) << "shared data must be cloned before writing";
  EXPECT_EQ(shape->GetNative()->M2D.Tx(), 2.0f);
  EXPECT_EQ(shape->GetDisplayData()->M2D.Tx(), 1.0f);
  ASSERT_TRUE(t.Ctx.Capture());
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  // The value 2 now belongs to the capture just made, so this write needs a fresh copy as well.
  // Three values exist at this point: 1 displayed, 2 captured and 3 being edited.
  ASSERT_TRUE(NodeRef(shape).SetMatrix(Translation(3)));
  EXPECT_EQ(shape->GetDisplayData()->M2D.Tx(), 1.0f) << "not processed yet";
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(shape->GetDisplayData()->M2D.Tx(), 2.0f) << "the capture holds the value it froze";
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(shape->GetDisplayData()->M2D.Tx(), 3.0f);
}

TEST(Context, UnsharedDataIsWrittenInPlaceWithinOneCapture) {
  AttachedTree t;
  ContextEntry* shape = NewShape(&t.Ctx);
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  // The first write after a capture may have to clone the data. The second write, with no capture
  // in between, finds data nobody else holds and must reuse it, so the address stays the same.
  ASSERT_TRUE(NodeRef(shape).SetMatrix(Translation(1)));
  const NodeData* first = shape->GetNative();
  ASSERT_TRUE(NodeRef(shape).SetCxform(Cxform()));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(shape->GetNative(), first);
  shape->Release();
}

TEST(Context, ChangeListCombinesCapturesAndOmitsFreedEntries) {
  AttachedTree t;
  ContextEntry* a = NewShape(&t.Ctx);
  ContextEntry* doomed = NewShape(&t.Ctx);
  ASSERT_TRUE(ContainerNodeRef(t.pRoot).Insert(0, a));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  ASSERT_TRUE(t.Ctx.Capture());
  ContextChangeList changes;
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr, &changes));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  // An entry need not be in the tree to be listed: doomed was created but never inserted.
  EXPECT_EQ(changes.Changes.GetSize(), 3u) << "root, a and doomed were created";

  // Two captures are made before the next processing call. The matrix change falls in the first
  // and the color change in the second, so a must appear once with both flags joined. The same
  // list object is passed again, and a size of 1 shows that its three old records are gone.
  ASSERT_TRUE(NodeRef(a).SetMatrix(Translation(5)));
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(NodeRef(a).SetCxform(Cxform()));
  NodeRef(doomed).SetVisible(false);
  doomed->Release();
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr, &changes));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_FALSE(changes.Incomplete);
  ASSERT_EQ(changes.Changes.GetSize(), 1u);
  EXPECT_EQ(changes.Changes[0].pEntry, a);
  EXPECT_EQ(changes.Changes[0].ChangeFlags, UInt32(kChange_Matrix | kChange_Cxform));
  a->Release();
  EXPECT_TRUE(InvariantsHold(t.Ctx));
}

TEST(Context, RemovedEntryStaysReadableUntilItsCaptureIsProcessed) {
  AttachedTree t;
  ContextEntry* container = NewContainer(&t.Ctx);
  ContextEntry* child = NewShape(&t.Ctx);
  ASSERT_TRUE(ContainerNodeRef(t.pRoot).Insert(0, container));
  ASSERT_TRUE(ContainerNodeRef(container).Insert(0, child));
  container->Release();
  child->Release();
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  ASSERT_TRUE(NodeRef(child).SetMatrix(Translation(7)));
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  // Three entries: the root, the container and the child. The last two must survive the removal
  // until a capture containing it is processed, which brings the count down to 1.
  UPInt entriesBefore = t.Ctx.GetEntryCount();

  // Dropping the container from the root releases it and, with it, the child.
  ASSERT_TRUE(ContainerNodeRef(t.pRoot).Remove(0, 1));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_TRUE(child->IsDestroyed());
  // Follows the displayed data only, from the root down to the child, as a renderer would. An
  // ASSERT failing in here leaves the lambda, not the test.
  auto readDisplayed = [&]() {
    const ContainerNodeData* root = static_cast<const ContainerNodeData*>(t.pRoot->GetDisplayData());
    ASSERT_EQ(root->Children.GetSize(), 1u);
    const ContainerNodeData* c = static_cast<const ContainerNodeData*>(root->Children[0]->GetDisplayData());
    ASSERT_EQ(c->Children.GetSize(), 1u);
    EXPECT_EQ(c->Children[0]->GetDisplayData()->M2D.Tx(), 7.0f);
  };
  readDisplayed();
  ASSERT_TRUE(t.Ctx.Capture());
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  readDisplayed();
  EXPECT_EQ(t.Ctx.GetEntryCount(), entriesBefore);
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(t.Ctx.GetEntryCount(), entriesBefore - 2);
  EXPECT_EQ(static_cast<const ContainerNodeData*>(t.pRoot->GetDisplayData())->Children.GetSize(), 0u);
}

TEST(Context, DeepChainIsDestroyedWithoutRecursion) {
  AttachedTree t;
  ContextEntry* bottom = NewContainer(&t.Ctx);
  ContextEntry* top = bottom;
  // Builds the chain from the bottom up. Each new parent takes a reference to the old top and the
  // test drops its own, so in the end one reference on the topmost of 50001 containers keeps the
  // whole chain alive.
  for (int i = 0; i < 50000; ++i) {
    ContextEntry* parent = NewContainer(&t.Ctx);
    ASSERT_TRUE(parent);
    ASSERT_TRUE(ContainerNodeRef(parent).Insert(0, top));
    top->Release();
    top = parent;
  }
  // This one call destroys every level. Recursing once per level would risk running out of stack,
  // so the release has to work through the chain iteratively. The bottom entry can still be asked
  // about its state because no capture has been processed since.
  top->Release();
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_TRUE(bottom->IsDestroyed());
  ASSERT_TRUE(t.Ctx.Capture());
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(nullptr));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(t.Ctx.GetEntryCount(), 1u) << "only the root is left";
}

TEST(Context, HeadlessContextProcessesEachCaptureAtOnce) {
  Context ctx;
  ContextEntry* shape = NewShape(&ctx);
  ASSERT_TRUE(ctx.HasPendingChanges());
  ASSERT_TRUE(ctx.Capture());
  EXPECT_TRUE(InvariantsHold(ctx));
  EXPECT_FALSE(ctx.HasPendingChanges());
  // No processing call was made; with no handle attached, Capture() has already finished its own
  // snapshot.
  EXPECT_EQ(ctx.GetFinishedCaptureCounter(), 1u);
  shape->Release();
  EXPECT_TRUE(InvariantsHold(ctx));
  EXPECT_TRUE(ctx.HasPendingChanges());
  // Released but still counted: even without a render side, the entry is freed by the next capture
  // and not by Release().
  EXPECT_EQ(ctx.GetEntryCount(), 1u);
  ASSERT_TRUE(ctx.Capture());
  EXPECT_TRUE(InvariantsHold(ctx));
  EXPECT_EQ(ctx.GetEntryCount(), 0u) << "no snapshot piles up without a render side";
}

TEST(Context, ForcedChangeIsPendingUntilCapture) {
  Context ctx;
  EXPECT_FALSE(ctx.HasPendingChanges());
  // Calling Hook() does not count as a change, unlike SetForcedChange() below, which marks one
  // although no node was touched.
  ctx.Hook(5);
  EXPECT_FALSE(ctx.HasChanges());
  ctx.SetForcedChange();
  EXPECT_TRUE(ctx.HasChanges());
  EXPECT_TRUE(ctx.HasPendingChanges());
  ASSERT_TRUE(ctx.Capture());
  EXPECT_TRUE(InvariantsHold(ctx));
  EXPECT_FALSE(ctx.HasChanges());
  ctx.SetForceUpdateImages();
  // Reading the request also clears it, so a second call answers false.
  EXPECT_TRUE(ctx.TakeForceUpdateImages());
  EXPECT_FALSE(ctx.TakeForceUpdateImages());
}

TEST(Context, ListenersAreToldOfEachStep) {
  AttachedTree t;
  CountingListener listener;
  ASSERT_TRUE(t.Ctx.AddCaptureListener(&listener));
  ASSERT_TRUE(t.Ctx.Capture());
  // Just an address to compare: the test checks that the pointer given to the processing call is
  // the one OnNextCapture() receives, and does not call through it.
  ContextNotifier* notifier = reinterpret_cast<ContextNotifier*>(&listener);
  ASSERT_TRUE(t.Ctx.NextCaptureAndProcess(notifier));
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  // Nothing new was captured, so the call fails and the listener must not be told; NextCaptures
  // stays at 1 below.
  EXPECT_FALSE(t.Ctx.NextCaptureAndProcess(notifier));
  EXPECT_EQ(listener.Captures, 1);
  EXPECT_EQ(listener.NextCaptures, 1);
  EXPECT_EQ(listener.pLastNotifier, notifier);
  t.Ctx.Shutdown(false);
  EXPECT_EQ(listener.Shutdowns, 1);
  // The listener is declared after t and so is destroyed first, while t's destructor still works
  // with the Context. It has to be unregistered before the test ends.
  t.Ctx.RemoveCaptureListener(&listener);
  t.Ctx.Shutdown(false);
  EXPECT_TRUE(InvariantsHold(t.Ctx));
  EXPECT_EQ(listener.Shutdowns, 1);
}

TEST(Context, CaptureAfterShutdownDoesNothing) {
  Context ctx;
  ContextEntry* shape = NewShape(&ctx);
  // Asks Shutdown() to wait, yet it returns at once because no render side has taken any data.
  ctx.Shutdown(true);
  EXPECT_TRUE(InvariantsHold(ctx));
  EXPECT_TRUE(ctx.IsShutdownComplete());
  EXPECT_FALSE(ctx.Capture());
  EXPECT_EQ(ctx.GetCaptureCounter(), 1u);
  EXPECT_EQ(DisplayRootHandle::Create(&ctx, shape), nullptr);
  shape->Release();
  EXPECT_TRUE(InvariantsHold(ctx));
}

TEST(Context, HandleOutlivingContextSeesNoContext) {
  // Declared outside the block so that the Context is destroyed while the handle still has a
  // reference. Afterwards the handle must answer with false or null, and its calls must not reach
  // the dead Context.
  DisplayRootHandle* handle;
  {
    Context ctx;
    ContextEntry* root = CreateTreeRootEntry(&ctx);
    handle = DisplayRootHandle::Create(&ctx, root);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(ctx.Capture());
    EXPECT_TRUE(InvariantsHold(ctx));
    EXPECT_TRUE(handle->NextCapture(nullptr));
    EXPECT_EQ(handle->GetRootEntry(), root);
    EXPECT_FALSE(handle->IsShutdownRequested());
    // Without waiting, this only posts the request. NextCapture() above gave the render side data
    // to hold, so shutdown is complete only after ReleaseRenderData().
    ctx.Shutdown(false);
    EXPECT_TRUE(handle->IsShutdownRequested());
    EXPECT_FALSE(ctx.IsShutdownComplete()) << "the render side still holds data";
    handle->ReleaseRenderData();
    EXPECT_TRUE(InvariantsHold(ctx));
    EXPECT_TRUE(ctx.IsShutdownComplete());
    root->Release();
    EXPECT_TRUE(InvariantsHold(ctx));
  }
  EXPECT_FALSE(handle->HasContext());
  EXPECT_EQ(handle->GetRootEntry(), nullptr);
  EXPECT_FALSE(handle->NextCapture(nullptr));
  handle->ReleaseRenderData();
  handle->Release();
}

TEST(Context, CloneIntoCopiesSubtreeIntoOtherContext) {
  Context a, b;
  ContextEntry* root = NewContainer(&a);
  ContextEntry* mask = NewShape(&a);
  // Child 1 is a container with a shape inside, so the copy has to go deeper than one level. Each
  // child's offset equals its index, which makes a swapped order show up in the dumps.
  for (int i = 0; i < 4; ++i) {
    ContextEntry* child = i == 1 ? NewContainer(&a) : NewShape(&a);
    ASSERT_TRUE(NodeRef(child).SetMatrix(Translation(float(i))));
    ASSERT_TRUE(ContainerNodeRef(root).Insert(UPInt(i), child));
    if (i == 1) {
      ContextEntry* inner = NewShape(&a);
      ASSERT_TRUE(ContainerNodeRef(child).Insert(0, inner));
      inner->Release();
    }
    child->Release();
  }
  ASSERT_TRUE(NodeRef(root).SetBlendMode(3));
  ASSERT_TRUE(NodeRef(root).SetMaskNode(mask));
  EXPECT_TRUE(InvariantsHold(a));
  ContextEntry* copy = root->CloneInto(&b);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetContext(), &b);
  // The root, its four children and the inner shape make 6; the mask is not copied.
  EXPECT_EQ(b.GetEntryCount(), 6u);
  // The copy has no mask, so the original's is taken away before the two dumps are compared.
  ASSERT_TRUE(NodeRef(root).SetMaskNode(nullptr));
  EXPECT_TRUE(InvariantsHold(a));
  EXPECT_TRUE(InvariantsHold(b));
  StringBuffer original, cloned;
  ASSERT_TRUE(TreeDump(root, &original));
  ASSERT_TRUE(TreeDump(copy, &cloned));
  EXPECT_STREQ(original.ToCStr(), cloned.ToCStr());
  EXPECT_EQ(ContainerNodeRef(copy).GetChild(1)->GetParent(), copy);
  EXPECT_EQ(NodeRef(copy).GetMaskNode(), nullptr) << "a mask of another Context is not carried over";
  copy->Release();
  EXPECT_TRUE(InvariantsHold(a));
  EXPECT_TRUE(InvariantsHold(b));
  root->Release();
  mask->Release();
}

// Each case breaks one link of a small tree behind the Context's back; the
// checker names it, and passes again once the link is put back.
TEST(Context, CheckerReportsBrokenLinks) {
  struct Case {
    const char* Name;
    const char* Expected;  // part of a reported message
    // Damages the tree and returns the function that repairs it. The repair runs after Break has
    // returned, so it captures the entries by value; references to the parameters would dangle by
    // then.
    std::function<std::function<void()>(ContextEntry* root, ContextEntry* a, ContextEntry* b)> Break;
  };
  // Gives direct access to the child array. Changing it this way skips the parent links and
  // reference counts that ContainerNodeRef keeps in step, which is what lets a case break just one
  // of them.
  auto children = [](ContextEntry* e) {
    return &static_cast<ContainerNodeData*>(e->GetWritableData(kChange_ChildrenInserted))->Children;
  };
  const Case cases[] = {
      {"child without its parent link", "names parent",
       [](ContextEntry*, ContextEntry* a, ContextEntry* b) {
         b->SetParent(nullptr);
         return std::function<void()>([=] { b->SetParent(a); });
       }},
      {"parent that does not list the child", "lists entry",
       [](ContextEntry* root, ContextEntry* a, ContextEntry* b) {
         // The entry now names the root as its parent, while the root lists only a.
         b->SetParent(root);
         return std::function<void()>([=] { b->SetParent(a); });
       }},
      {"child listed twice without a count", "2 times",
       [&](ContextEntry*, ContextEntry* a, ContextEntry*) {
         EXPECT_TRUE(children(a)->Insert(1, children(a)->operator[](0)));
         return std::function<void()>([=] { children(a)->Remove(1, 1); });
       }},
      {"parent links in a cycle", "cycle of parent links",
       [&](ContextEntry* root, ContextEntry* a, ContextEntry* b) {
         a->SetParent(b);
         EXPECT_TRUE(children(b)->Insert(0, a));
         // Pays for the extra listing in b, so the reference count still matches. The root goes on
         // listing a too, so the checker may report more than the cycle.
         a->AddRef();
         return std::function<void()>([=] {
           children(b)->Remove(0, 1);
           a->Release();
           a->SetParent(root);
         });
       }},
      {"has-mask flag without a mask", "has-mask flag",
       [](ContextEntry*, ContextEntry* a, ContextEntry*) {
         a->GetWritableData(kChange_NodeFlags)->Flags |= kNodeFlag_HasMask;
         return std::function<void()>([=] { a->GetWritableData(kChange_NodeFlags)->Flags &= ~UInt32(kNodeFlag_HasMask); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AttachedTree t;
    ContextEntry* a = NewContainer(&t.Ctx);
    ContextEntry* b = NewContainer(&t.Ctx);
    ASSERT_TRUE(ContainerNodeRef(t.pRoot).Insert(0, a));
    ASSERT_TRUE(ContainerNodeRef(a).Insert(0, b));
    ASSERT_TRUE(t.Ctx.Capture());
    ASSERT_TRUE(InvariantsHold(t.Ctx));
    std::function<void()> restore = c.Break(t.pRoot, a, b);
    const std::vector<std::string> failures = FailuresOf([&](MessageLog* log) { return t.Ctx.CheckInvariants(log); });
    ASSERT_FALSE(failures.empty());
    // One broken link can cause several messages, so it is enough that one of them contains the
    // expected text.
    bool named = false;
    for (const std::string& f : failures) named = named || f.find(c.Expected) != std::string::npos;
    EXPECT_TRUE(named) << failures.front();
    // The links must be whole again before anything is released, since destruction follows them
    // and t's destructor checks the invariants again.
    restore();
    EXPECT_TRUE(InvariantsHold(t.Ctx));
    a->Release();
    b->Release();
  }
}

// Producer and consumer on two threads: every displayed capture is whole
// (each node shows the same stamp) and stamps never go backwards.
struct StressShared {
  Context* pCtx;
  ContextEntry* pRoot;
  int Captures;
  // Tells the consumer that no more captures will come. The plain fields below are written by the
  // consumer alone and read by the test after it has waited for the thread, so they need no lock.
  std::atomic<bool> ProducerDone{false};
  int Failures = 0;
  int Processed = 0;
  float LastSeen = -1;
};

// A negative stamp means none has been seen yet: the first node sets it and every later one must
// match. Stamps are small whole numbers, which a float holds exactly, so comparing with != is
// sound. A node without displayed data also fails the walk.
void WalkDisplayed(const ContextEntry* entry, float* stampOut, bool* okOut, int* nodesOut) {
  const NodeData* d = entry->GetDisplayData();
  if (!d) {
    *okOut = false;
    return;
  }
  ++*nodesOut;
  float tx = d->M2D.Tx();
  if (*stampOut < 0)
    *stampOut = tx;
  else if (tx != *stampOut)
    *okOut = false;
  if (!d->IsContainer()) return;
  const ChildArray& children = static_cast<const ContainerNodeData*>(d)->Children;
  for (UPInt i = 0; i < children.GetSize(); ++i) WalkDisplayed(children[i], stampOut, okOut, nodesOut);
}

int ConsumerMain(KernelThread*, void* arg) {
  StressShared* s = static_cast<StressShared*>(arg);
  for (;;) {
    // Read before trying to process, not after. If the flag is already set and no capture is
    // found, the last one has been seen. Reading it afterwards could miss a capture made between
    // the failed attempt and the read.
    bool done = s->ProducerDone.load();
    if (s->pCtx->NextCaptureAndProcess(nullptr)) {
      ++s->Processed;
      float stamp = -1;
      bool ok = true;
      int nodes = 0;
      WalkDisplayed(s->pRoot, &stamp, &ok, &nodes);
      // Captures can be combined, so stamps may skip ahead, for example from 4 to 9, but must not
      // drop. LastSeen starts at -1, below the first stamp of 0.
      if (!ok || stamp < s->LastSeen) ++s->Failures;
      s->LastSeen = stamp;
    } else if (done) {
      break;
    }
  }
  return 0;
}

// Shapes pass through ContainerNodeRef as well; the recursion ends there because they report no
// children.
void SetAllMatrices(ContextEntry* entry, float stamp) {
  NodeRef(entry).SetMatrix(Translation(stamp));
  ContainerNodeRef c(entry);
  for (UPInt i = 0; i < c.GetChildCount(); ++i) SetAllMatrices(c.GetChild(i), stamp);
}

TEST(Context, ConcurrentCapturesAreSeenWholeAndInOrder) {
  Context ctx;
  ContextEntry* root = CreateTreeRootEntry(&ctx);
  DisplayRootHandle* handle = DisplayRootHandle::Create(&ctx, root);
  ASSERT_TRUE(root && handle);
  const int kContainers = 8;
  ContextEntry* containers[kContainers];
  for (int i = 0; i < kContainers; ++i) {
    containers[i] = NewContainer(&ctx);
    ASSERT_TRUE(ContainerNodeRef(root).Insert(UPInt(i), containers[i]));
    containers[i]->Release();
    for (int j = 0; j < 4; ++j) {
      ContextEntry* shape = NewShape(&ctx);
      ASSERT_TRUE(ContainerNodeRef(containers[i]).Insert(0, shape));
      shape->Release();
    }
  }
  StressShared shared;
  shared.pCtx = &ctx;
  shared.pRoot = root;
  shared.Captures = 3000;
  KernelThread* consumer = new KernelThread(ConsumerMain, &shared, 0);
  ASSERT_TRUE(consumer->Start());

  // No ASSERT here: the consumer thread must be stopped before returning.
  bool ok = true;
  for (int n = 0; n < shared.Captures && ok; ++n) {
    ContainerNodeRef c(containers[n % kContainers]);
    // Each container starts with four shapes, and each turn removes one and adds one, so it stays
    // at four. With n = 9, container 1 loses child 9 % 4 = 1 and gets a new shape at index 3 / 2 =
    // 1.
    if (c.GetChildCount() > 2) ok = ok && c.Remove(UPInt(n) % c.GetChildCount(), 1);
    ContextEntry* shape = NewShape(&ctx);
    ok = ok && c.Insert(c.GetChildCount() / 2, shape);
    shape->Release();
    NewShape(&ctx)->Release();  // created and destroyed within one capture
    if (n % 100 == 50) {
      // Move a whole container subtree to the end of the root.
      ContextEntry* moved = containers[(n / 100) % kContainers];
      // The root's list holds the only reference to the container; without this extra one,
      // Remove() would destroy the subtree before it could be inserted again.
      moved->AddRef();
      ContainerNodeRef r(root);
      for (UPInt i = 0; i < r.GetChildCount(); ++i) {
        if (r.GetChild(i) == moved) ok = ok && r.Remove(i, 1);
      }
      ok = ok && r.Insert(r.GetChildCount(), moved);
      moved->Release();
    }
    // Stamps the whole tree just before the capture, so two different stamps in one displayed tree
    // would mean that captures got mixed.
    SetAllMatrices(root, float(n));
    ok = ok && ctx.Capture();
    if (n % 100 == 0) {
      EXPECT_TRUE(InvariantsHold(ctx));
    }
  }
  // Set after the last capture, so a consumer that sees it and then finds nothing new has already
  // displayed that capture.
  shared.ProducerDone.store(true);
  SyncObject::WaitFor(consumer, -1);
  consumer->Release();

  EXPECT_TRUE(ok);
  EXPECT_EQ(shared.Failures, 0);
  // How many calls found something depends on timing, since one call can take several captures.
  // The last stamp, 2999, and the finished counter, 3000, do not.
  EXPECT_GT(shared.Processed, 0);
  EXPECT_EQ(shared.LastSeen, float(shared.Captures - 1));
  EXPECT_EQ(ctx.GetFinishedCaptureCounter(), UInt64(shared.Captures));
  // One root plus 8 containers with 4 shapes each gives 41. A higher count would mean that removed
  // or short-lived shapes were not freed.
  EXPECT_EQ(ctx.GetEntryCount(), UPInt(1 + kContainers * 5)) << "freed entries went back to their pages";
  root->Release();
  EXPECT_TRUE(InvariantsHold(ctx));
  // The consumer has ended, so the test thread gives back the render data in its place before ctx
  // is destroyed.
  ctx.ReleaseRenderData();
  EXPECT_TRUE(InvariantsHold(ctx));
  handle->Release();
  // The finished thread drops its own reference just after WaitFor returns.
  EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
}

// Shutdown(true) must not return while the render side holds data.
struct ShutdownShared {
  Context* pCtx;
  std::atomic<bool> ShutdownReturned{false};
  std::atomic<bool> ReturnedEarly{false};
  std::atomic<bool> Released{false};
};

int HoldingConsumer(KernelThread*, void* arg) {
  ShutdownShared* s = static_cast<ShutdownShared*>(arg);
  while (!s->pCtx->IsShutdownRequested()) usleep(1000);
  // Goes on holding the data for a while after the request. A Shutdown(true) that failed to wait
  // would return in this time and set ShutdownReturned, which the next line catches.
  usleep(50 * 1000);
  if (s->ShutdownReturned.load()) s->ReturnedEarly.store(true);
  // Set before the data is given back, because that call lets Shutdown() return and the test reads
  // this flag right away. In the other order it could still see false.
  s->Released.store(true);
  s->pCtx->ReleaseRenderData();
  return 0;
}

TEST(Context, ShutdownWaitsForRenderSideToRelease) {
  ShutdownShared shared;
  KernelThread* consumer = nullptr;
  {
    Context ctx;
    shared.pCtx = &ctx;
    ContextEntry* root = CreateTreeRootEntry(&ctx);
    DisplayRootHandle* handle = DisplayRootHandle::Create(&ctx, root);
    ASSERT_TRUE(ctx.Capture());
    // Makes the render side hold data; otherwise Shutdown(true) would have nothing to wait for.
    ASSERT_TRUE(handle->NextCapture(nullptr));
    EXPECT_TRUE(InvariantsHold(ctx));
    EXPECT_FALSE(ctx.IsShutdownComplete());
    consumer = new KernelThread(HoldingConsumer, &shared, 0);
    ASSERT_TRUE(consumer->Start());
    ctx.Shutdown(true);
    EXPECT_TRUE(InvariantsHold(ctx));
    shared.ShutdownReturned.store(true);
    EXPECT_TRUE(shared.Released.load());
    EXPECT_FALSE(shared.ReturnedEarly.load());
    EXPECT_TRUE(ctx.IsShutdownComplete());
    // The handle is cut off once shutdown completes, although ctx itself still exists here.
    EXPECT_FALSE(handle->HasContext());
    // The consumer may still be inside ReleaseRenderData() when Shutdown() returns, so it has to
    // finish before ctx goes out of scope.
    SyncObject::WaitFor(consumer, -1);
    root->Release();
    EXPECT_TRUE(InvariantsHold(ctx));
    handle->Release();
  }
  consumer->Release();
  EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
