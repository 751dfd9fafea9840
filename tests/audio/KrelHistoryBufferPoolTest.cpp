// The history ring pool: first-fit runs of slots and the engine-pool
// fallback.
#include "audio/src/krel_historybuffer_pool.h"

#include <gtest/gtest.h>

namespace Krel {
namespace {

TEST(KrelHistoryBufferPool, TwoStereoRingsFitFourSlotsAndTheThirdComesFromTheEnginePool) {
  HistoryBufferPool pool;
  ASSERT_EQ(pool.init(2, 2), KREL_OK);
  ASSERT_EQ(pool.slotCount(), 4);
  const uint32_t before = global()->memPool->currentBytes();
  float *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(pool.alloc(&a, 2), KREL_OK);
  ASSERT_EQ(pool.alloc(&b, 2), KREL_OK);
  EXPECT_TRUE(pool.owns(a));
  EXPECT_TRUE(pool.owns(b));
  EXPECT_EQ(reinterpret_cast<uint8_t *>(b) - reinterpret_cast<uint8_t *>(a), 2 * HistoryBufferPool::kSlotSize);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
  ASSERT_EQ(pool.alloc(&c, 2), KREL_OK);
  EXPECT_FALSE(pool.owns(c));
  EXPECT_GE(global()->memPool->currentBytes(), before + 2 * HistoryBufferPool::kSlotSize);
  // A fallback ring goes back to the engine pool and leaves the slots.
  ASSERT_EQ(pool.free(c), KREL_OK);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.slots()[i].runLength, 2);
  ASSERT_EQ(pool.free(a), KREL_OK);
  EXPECT_TRUE(pool.checkInvariants());
  float *again = nullptr;
  ASSERT_EQ(pool.alloc(&again, 2), KREL_OK);
  EXPECT_EQ(again, a);
  for (int i = 0; i < 2 * 16384; ++i) ASSERT_EQ(again[i], 0.0f);
  pool.close();
}

TEST(KrelHistoryBufferPool, ARunTakesTheFirstFreeStretchLongEnough) {
  HistoryBufferPool pool;
  ASSERT_EQ(pool.init(6, 1), KREL_OK);
  float *rings[6];
  for (float *&r : rings) ASSERT_EQ(pool.alloc(&r, 1), KREL_OK);
  // Free slots 0, 1, 3, 4, 5; slot 2 stays used.
  for (int i : {0, 1, 3, 4, 5}) ASSERT_EQ(pool.free(rings[i]), KREL_OK);
  float *three = nullptr;
  ASSERT_EQ(pool.alloc(&three, 3), KREL_OK);
  EXPECT_EQ(three, rings[3]);
  for (int i : {3, 4, 5}) EXPECT_EQ(pool.slots()[i].runLength, 3);
  EXPECT_EQ(pool.slots()[0].runLength, 0);
  EXPECT_TRUE(pool.checkInvariants());
  // A pointer into the middle of a run frees nothing.
  EXPECT_EQ(pool.free(rings[4]), KREL_ERR_INTERNAL);
  for (int i : {3, 4, 5}) EXPECT_EQ(pool.slots()[i].runLength, 3);
  EXPECT_TRUE(pool.checkInvariants());
  pool.close();
}

TEST(KrelHistoryBufferPool, BadArgumentsAndAnEmptyPool) {
  HistoryBufferPool pool;
  float *r = nullptr;
  EXPECT_EQ(pool.init(-1, 2), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(pool.init(0, 2), KREL_OK);
  EXPECT_EQ(pool.alloc(nullptr, 1), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(pool.alloc(&r, 0), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(pool.alloc(&r, 1), KREL_OK);
  EXPECT_FALSE(pool.owns(r));
  EXPECT_EQ(pool.free(r), KREL_OK);
  // A fallback ring whose byte count passes 32 bits cannot be had.
  r = nullptr;
  EXPECT_EQ(pool.alloc(&r, 65536), KREL_ERR_MEMORY);
  EXPECT_EQ(r, nullptr);
  pool.close();
}

}  // namespace
}  // namespace Krel
