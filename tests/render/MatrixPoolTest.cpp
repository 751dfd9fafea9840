/*
 * Checks that pooled matrix records hold the right elements while they are created, grown, shared,
 * dropped and reused, and when an allocation fails. A bit mask chooses the elements of a record,
 * and handles share one record by counting references to it. The fixture's tests work in a heap
 * and pool of their own, so live record and heap block counts can be compared exactly. Handles are
 * locals of the test bodies, so they are gone before the teardown counts what is left.
 */
#include "render/MatrixPool.h"

#include "kernel/Heap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// The pool lives in the same heap that it draws its blocks from, so a block lost by the pool still
// shows in the heap's count after the pool is deleted.
class MatrixPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeapDesc desc;
    mHeap = Memory::GetGlobalHeap()->CreateHeap("MatrixPool", desc);
    ASSERT_NE(mHeap, nullptr);
    mPool = HeapNew<MatrixPool>(mHeap, mHeap);
    ASSERT_NE(mPool, nullptr);
  }
  // The order matters: live records are counted while the pool exists, then deleting the pool
  // gives back its spare blocks, and the heap must be empty before it is released.
  void TearDown() override {
    EXPECT_EQ(mPool->GetLiveRecordCount(), 0u);
    HeapDelete(mPool);
    EXPECT_EQ(mHeap->GetBlockCount(), 0u);
    mHeap->Release();
  }

  Heap* mHeap = nullptr;
  MatrixPool* mPool = nullptr;
};

// Six different values, none of them 0 or 1, so that a swapped, dropped or defaulted element shows
// up in a comparison.
const Matrix2D kM(1.5f, -0.5f, 0.25f, 0.8f, -7, 100);

// Differs from the identity in one factor and one addend, so that both rows have something to
// lose.
Cxform Tint() {
  Cxform cx;
  cx.M[Cxform::kMult][0] = 0.5f;
  cx.M[Cxform::kAdd][3] = 0.25f;
  return cx;
}

}  // namespace

TEST(MatrixPoolLayout, EveryFlagCombinationPacksDisjointElements) {
  // Indexed by the Element value. The node matrix has no presence flag; the test for it below
  // comes first in the condition, so it is never looked up here.
  const unsigned elementFlag[4] = {kMatrixPool_HasCxform, kMatrixPool_HasTexture0, kMatrixPool_HasTexture1,
                                   kMatrixPool_HasUserData};
  for (unsigned flags = 0; flags <= kMatrixPool_AllFlags; ++flags) {
    const MatrixPoolLayout& layout = MatrixPoolLayout::Get(flags);
    const unsigned units = MatrixPoolLayout::GetUnitCount(flags);
    bool used[16] = {};
    unsigned usedCount = 0;
    for (int e = 0; e < MatrixPoolLayout::kElementCount; ++e) {
      const MatrixPoolLayout::Element element = MatrixPoolLayout::Element(e);
      const bool present = e == MatrixPoolLayout::kNodeMatrix || (flags & elementFlag[e]);
      ASSERT_EQ(layout.Offsets[e] != MatrixPoolLayout::kAbsent, present) << flags << " " << e;
      if (!present) continue;
      const unsigned size = MatrixPoolLayout::GetElementUnits(element, flags);
      // Ends the test before the marking loop if an element would reach past the record, which
      // keeps u below the unit count.
      ASSERT_LE(layout.Offsets[e] + size, units) << flags << " " << e;
      for (unsigned u = layout.Offsets[e]; u < layout.Offsets[e] + size; ++u) {
        EXPECT_FALSE(used[u]) << "overlap, flags " << flags << " element " << e;
        used[u] = true;
        ++usedCount;
      }
    }
    // With no overlap and nothing past the end, a full count proves that no unit is left without
    // an owner.
    EXPECT_EQ(usedCount, units) << "gaps, flags " << flags;
  }
}

TEST_F(MatrixPoolTest, CreateHandle2DHoldsMatrixAndIdentityElements) {
  MatrixPoolHandle h = MatrixPool::CreateHandle2D(mPool, kM, kMatrixPool_HasCxform | kMatrixPool_HasTexture1 |
                                                                 kMatrixPool_Has3D);
  ASSERT_FALSE(h.IsNull());
  // The 3D flag passed above is masked off: the create function decides the kind of matrix, not
  // the caller's flags.
  EXPECT_EQ(h.GetFlags(), unsigned(kMatrixPool_HasCxform | kMatrixPool_HasTexture1));
  EXPECT_EQ(h.GetMatrix2D(), kM);
  EXPECT_EQ(h.GetMatrix3D(), AffineMatrix3D(kM));
  EXPECT_TRUE(h.GetCxform().IsIdentity());
  EXPECT_EQ(h.GetTextureMatrix(1), Matrix2D::Identity);
  // Starts as ones, so the zeros expected below must have been written by GetUserData.
  float user[4] = {1, 1, 1, 1};
  h.GetUserData(user);
  EXPECT_EQ(user[0], 0.0f);
  EXPECT_EQ(user[3], 0.0f);

  AffineMatrix3D m3d(kM);
  m3d.AppendRotationX(0.5f);
  MatrixPoolHandle h3 = MatrixPool::CreateHandle3D(mPool, m3d);
  EXPECT_EQ(h3.GetFlags(), unsigned(kMatrixPool_Has3D));
  EXPECT_EQ(h3.GetMatrix3D(), m3d);
  EXPECT_EQ(h3.GetMatrix2D(), m3d.To2D());
  EXPECT_EQ(mPool->GetLiveRecordCount(), 2u);
}

TEST_F(MatrixPoolTest, GrowingTo3DKeepsElementsForEverySharer) {
  MatrixPoolHandle h = MatrixPool::CreateHandle2D(mPool, kM, kMatrixPool_HasCxform);
  ASSERT_TRUE(h.SetCxform(Tint()));
  const float user[4] = {1, 2, 3, 4};
  ASSERT_TRUE(h.SetUserData(user));
  const Matrix2D tex(2, 0, 0, 2, 5, 5);
  ASSERT_TRUE(h.SetTextureMatrix(0, tex));
  // Copied before the record grows and not touched by the growth: it must still find the new data,
  // so the handles cannot each keep their own address of it.
  MatrixPoolHandle sharer = h;

  AffineMatrix3D m3d;
  m3d.AppendRotationY(0.3f);
  m3d.AppendTranslation(1, 2, 3);
  ASSERT_TRUE(h.SetMatrix3D(m3d));
  for (const MatrixPoolHandle* p : {&h, &sharer}) {
    EXPECT_TRUE(p->Has3D());
    EXPECT_EQ(p->GetMatrix3D(), m3d);
    EXPECT_EQ(p->GetCxform(), Tint());
    EXPECT_EQ(p->GetTextureMatrix(0), tex);
    float got[4];
    p->GetUserData(got);
    EXPECT_EQ(got[2], 3.0f);
  }
  // A 2D matrix written to a 3D record stays 3D.
  ASSERT_TRUE(sharer.SetMatrix2D(kM));
  EXPECT_TRUE(h.Has3D());
  EXPECT_EQ(h.GetMatrix3D(), AffineMatrix3D(kM));
  // Growing replaces the data of a record but does not make a second record.
  EXPECT_EQ(mPool->GetLiveRecordCount(), 1u);
}

TEST_F(MatrixPoolTest, GrowingFrom2DTo3DConvertsTheMatrix) {
  MatrixPoolHandle h = MatrixPool::CreateHandle2D(mPool, kM);
  const float user[4] = {0, 0, 0, 9};
  ASSERT_TRUE(h.SetUserData(user));
  EXPECT_EQ(h.GetMatrix2D(), kM);
  ASSERT_TRUE(h.SetMatrix3D(AffineMatrix3D(kM)));
  // Widening to 3D and flattening again must give back the exact floats, so no tolerance is used.
  EXPECT_EQ(h.GetMatrix2D(), kM);
  float got[4];
  h.GetUserData(got);
  EXPECT_EQ(got[3], 9.0f);
}

TEST_F(MatrixPoolTest, IdentitySettersAddNoElement) {
  MatrixPoolHandle h = MatrixPool::CreateHandle2D(mPool, kM);
  ASSERT_TRUE(h.SetCxform(Cxform::Identity));
  ASSERT_TRUE(h.SetTextureMatrix(1, Matrix2D::Identity));
  EXPECT_EQ(h.GetFlags(), 0u);
  ASSERT_TRUE(h.SetCxform(Tint()));
  EXPECT_EQ(h.GetFlags(), unsigned(kMatrixPool_HasCxform));
  EXPECT_EQ(h.GetCxform(), Tint());
  EXPECT_EQ(h.GetMatrix2D(), kM);
  // Once present, the identity is stored.
  ASSERT_TRUE(h.SetCxform(Cxform::Identity));
  EXPECT_TRUE(h.GetCxform().IsIdentity());
  // Texture indices are 0 and 1; index 2 is refused with false.
  EXPECT_FALSE(h.SetTextureMatrix(2, kM));
}

TEST_F(MatrixPoolTest, HandlesCountTheirRecord) {
  MatrixPoolHandle a = MatrixPool::CreateHandle2D(mPool, kM);
  EXPECT_EQ(a.GetRefCount(), 1);
  MatrixPoolHandle b = a;
  MatrixPoolHandle c;
  c.Assign(b);
  EXPECT_EQ(a.GetRefCount(), 3);
  c.Assign(c);
  EXPECT_EQ(a.GetRefCount(), 3);
  // The move hands over b's reference, so the count stays at 3 (a, c and moved) and b is left
  // null.
  MatrixPoolHandle moved = static_cast<MatrixPoolHandle&&>(b);
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(a.GetRefCount(), 3);
  moved = MatrixPoolHandle::Null;
  c.Release();
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(mPool->GetLiveRecordCount(), 1u);
  // Assigning the last holder's record to itself through another name.
  MatrixPoolHandle& alias = a;
  // This is the sole reference: releasing it before taking the new one would free the record in
  // the middle of the assignment.
  a.Assign(alias);
  EXPECT_EQ(a.GetRefCount(), 1);
  // The new record exists before a lets go of the old one, so there are briefly two; one must
  // remain.
  a = MatrixPool::CreateHandle2D(mPool, Matrix2D::Identity);
  EXPECT_EQ(mPool->GetLiveRecordCount(), 1u);
  a.Release();
  EXPECT_EQ(mPool->GetLiveRecordCount(), 0u);
}

TEST_F(MatrixPoolTest, NullHandleReadsIdentitiesAndRefusesWrites) {
  MatrixPoolHandle h = MatrixPoolHandle::Null;
  h.Assign(MatrixPoolHandle::Null);
  EXPECT_TRUE(h.IsNull());
  EXPECT_EQ(h.GetRefCount(), 0);
  // The shared null handle takes no part in counting: the copy and the assignment above leave it
  // at 0.
  EXPECT_EQ(MatrixPoolHandle::Null.GetRefCount(), 0);
  EXPECT_EQ(h.GetMatrix2D(), Matrix2D::Identity);
  EXPECT_EQ(h.GetMatrix3D(), AffineMatrix3D::Identity);
  EXPECT_TRUE(h.GetCxform().IsIdentity());
  EXPECT_FALSE(h.SetMatrix2D(kM));
  EXPECT_FALSE(h.SetMatrix3D(AffineMatrix3D()));
  EXPECT_FALSE(h.SetCxform(Tint()));
  h.Release();
}

TEST_F(MatrixPoolTest, FailedAllocationsLeaveRecordsIntact) {
  // A setting of 1 makes the next allocation in this heap fail, and 0 turns the failure off. The
  // pool has no spare block yet, so creating a record has to allocate.
  mHeap->SetFailAfter(1);
  EXPECT_TRUE(MatrixPool::CreateHandle2D(mPool, kM).IsNull());
  mHeap->SetFailAfter(0);

  MatrixPoolHandle h = MatrixPool::CreateHandle2D(mPool, kM);
  ASSERT_FALSE(h.IsNull());
  mHeap->SetFailAfter(1);
  EXPECT_FALSE(h.SetMatrix3D(AffineMatrix3D()));
  // Armed again so that the growth for the new element meets a failing allocation of its own.
  mHeap->SetFailAfter(1);
  EXPECT_FALSE(h.SetCxform(Tint()));
  mHeap->SetFailAfter(0);
  EXPECT_EQ(h.GetFlags(), 0u);
  EXPECT_EQ(h.GetMatrix2D(), kM);
  // Growing twice frees the first grown block.
  ASSERT_TRUE(h.SetCxform(Tint()));
  ASSERT_TRUE(h.SetMatrix3D(AffineMatrix3D(kM)));
  EXPECT_EQ(h.GetCxform(), Tint());
}

#if defined(VYX_DEBUG_CHECKS)
// Uses a separate heap without the fixture. The statement runs in a child process, so the pool and
// its live handle never exist in the parent, whose heap can be released normally.
TEST(MatrixPoolDeathTest, DestroyingPoolWithLiveRecordsAsserts) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("LeakyPool", desc);
  ASSERT_NE(heap, nullptr);
  EXPECT_DEATH(
      {
        MatrixPool* pool = HeapNew<MatrixPool>(heap, heap);
        MatrixPoolHandle h = MatrixPool::CreateHandle2D(pool, kM);
        HeapDelete(pool);
      },
      "mLiveCount == 0");
  heap->Release();
}
#endif

TEST_F(MatrixPoolTest, FreedBlocksServeLaterRecordsAsNewOnesAndAreFewPerSize) {
  // For every layout: a record written and grown, then dropped; the next
  // record of that layout takes a kept block and reads as a new one.
  const float user[4] = {1, 2, 3, 4};
  for (unsigned flags = 0; flags <= kMatrixPool_AllFlags; ++flags) {
    {
      MatrixPoolHandle h = (flags & kMatrixPool_Has3D) ? MatrixPool::CreateHandle3D(mPool, AffineMatrix3D(kM), flags)
                                                       : MatrixPool::CreateHandle2D(mPool, kM, flags);
      // Sets all four optional elements, so a record created with fewer of them has to grow and
      // also sends blocks of other sizes through the pool.
      ASSERT_TRUE(h.SetCxform(Tint()) && h.SetTextureMatrix(0, kM) && h.SetTextureMatrix(1, kM) &&
                  h.SetUserData(user)) << flags;
    }
    // Taken after the first handle has gone out of scope, so the count includes the blocks kept as
    // spares. An equal count below means that the new record took one of them.
    const UPInt blocks = mHeap->GetBlockCount();
    const Matrix2D m(1, 0, 0, 1, 3, 4);
    MatrixPoolHandle again = (flags & kMatrixPool_Has3D) ? MatrixPool::CreateHandle3D(mPool, AffineMatrix3D(m), flags)
                                                         : MatrixPool::CreateHandle2D(mPool, m, flags);
    EXPECT_EQ(mHeap->GetBlockCount(), blocks) << flags;
    EXPECT_EQ(again.GetFlags(), flags) << flags;
    EXPECT_EQ(again.GetMatrix2D(), m) << flags;
    EXPECT_TRUE(again.GetCxform().IsIdentity()) << flags;
    EXPECT_EQ(again.GetTextureMatrix(0), Matrix2D::Identity) << flags;
    EXPECT_EQ(again.GetTextureMatrix(1), Matrix2D::Identity) << flags;
    float got[4] = {1, 1, 1, 1};
    again.GetUserData(got);
    EXPECT_EQ(got[0] + got[1] + got[2] + got[3], 0.0f) << flags;
    EXPECT_TRUE(mPool->CheckSpares()) << flags;
  }
  // Many dropped at once: only a few blocks stay.
  const UPInt before = mHeap->GetBlockCount();
  {
    std::vector<MatrixPoolHandle> many;
    for (int i = 0; i < 500; ++i) many.push_back(MatrixPool::CreateHandle2D(mPool, kM, kMatrixPool_HasTexture0));
  }
  // The 500 records are gone by now. At most 64 blocks beyond the earlier count may remain, so the
  // spares are bounded and do not follow the peak use.
  EXPECT_LE(mHeap->GetBlockCount(), before + 64);
  EXPECT_TRUE(mPool->CheckSpares());
}
