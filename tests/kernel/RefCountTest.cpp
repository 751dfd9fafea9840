/*
 * Follows reference counts from creation to destruction for the two counted bases, the Ptr handle
 * and the weak proxy. The test types count their destructor calls in an int owned by the test, so
 * it can be read after the object is gone. A new object already carries one reference, which its
 * creator has to release or hand to a Ptr with Adopt.
 */
#include "kernel/RefCount.h"

#include <gtest/gtest.h>

using namespace Ambrel;

namespace {

struct Counted : RefCounted {
  int* destroyed;
  explicit Counted(int* d) : destroyed(d) {}
  ~Counted() override { ++*destroyed; }
};

struct Local : LocalRefCountBase {
  int* destroyed;
  explicit Local(int* d) : destroyed(d) {}
  ~Local() override { ++*destroyed; }
};

// The value is read back through the proxy's pointer, which shows that the casts lead to the right
// object.
struct Watched : WeakRefCounted {
  int value = 7;
};

}  // namespace

TEST(RefCount, NewObjectsStartAtOneAndDieAtZero) {
  int destroyed = 0;
  Counted* c = new Counted(&destroyed);
  EXPECT_EQ(c->GetRefCount(), 1);
  c->AddRef();
  c->Release();
  EXPECT_EQ(destroyed, 0);
  c->Release();
  EXPECT_EQ(destroyed, 1);

  Local* l = new Local(&destroyed);
  l->AddRef();
  EXPECT_EQ(l->GetRefCount(), 2);
  l->ReleaseLocal();
  l->ReleaseLocal();
  EXPECT_EQ(destroyed, 2);
}

TEST(RefCount, PtrTakesOrAdoptsReferences) {
  int destroyed = 0;
  {
    Ptr<Counted> adopted = Ptr<Counted>::Adopt(new Counted(&destroyed));
    EXPECT_EQ(adopted->GetRefCount(), 1);
    Ptr<Counted> shared = adopted;
    EXPECT_EQ(adopted->GetRefCount(), 2);
    Ptr<Counted> moved = static_cast<Ptr<Counted>&&>(shared);
    EXPECT_FALSE(shared);
    EXPECT_EQ(adopted->GetRefCount(), 2);
    moved = adopted;  // same object
    EXPECT_EQ(adopted->GetRefCount(), 2);
    moved.Clear();
    EXPECT_EQ(adopted->GetRefCount(), 1);
    // Detach empties the handle without releasing, so the one reference now belongs to raw. The
    // new Ptr raises the count to 2, the Release below drops it to 1, and the end of the scope
    // destroys the object.
    Counted* raw = adopted.Detach();
    EXPECT_EQ(raw->GetRefCount(), 1);
    Ptr<Counted> taken(raw);  // takes a new reference
    raw->Release();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  {
    Ptr<Local> local = Ptr<Local>::Adopt(new Local(&destroyed));
    Ptr<Local> other = local;
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(RefCount, WeakProxyOutlivesItsObject) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Objects", desc);
  Watched* w = new (heap) Watched;
  WeakProxy* proxy = w->GetWeakProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(Heap::HeapOf(proxy), heap);
  EXPECT_EQ(proxy->RefCount, 2);  // the object's and ours
  EXPECT_EQ(w->GetWeakProxy(), proxy);
  // GetWeakProxy adds a reference with each call, also when the proxy exists already. This gives
  // back the one taken by the comparison above, so the count is 2 again.
  proxy->Release();
  EXPECT_EQ(static_cast<Watched*>(static_cast<WeakRefCounted*>(proxy->GetObject()))->value, 7);
  // The dying object clears the proxy's pointer and drops its own reference. The proxy lives on
  // with the test's reference, and its block is freed by the last Release.
  w->ReleaseLocal();
  EXPECT_EQ(proxy->GetObject(), nullptr);
  EXPECT_EQ(proxy->RefCount, 1);
  proxy->Release();
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(RefCount, ObjectWithoutProxyDiesCleanly) {
  Watched* w = new Watched;
  w->ReleaseLocal();
}
