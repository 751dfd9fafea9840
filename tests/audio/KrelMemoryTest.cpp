// The engine memory pool in callback and block mode, the block heap's
// limits and a long random trace, the tracker and shared blocks.
#include "audio/src/krel_blockheap.h"
#include "audio/src/krel_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace Krel {
namespace {

// Checks memory accounting by comparing byte counters, returned addresses and recorded callback
// traffic with exact expected numbers. The pool tests share one global pool: the fixture points
// sRecorder at its own recorder, a test then picks malloc-backed callbacks or a caller-supplied
// block, and TearDown puts the global state back. The callbacks write what they receive into the
// recorder, and the test bodies read it afterwards. The heap, tracker and shared-block tests use
// plain TEST and need none of this setup.
struct Recorder {
  uint32_t lastSize = 0;
  std::vector<uint32_t> types;
  bool fail = false;
  int failures = 0;
  std::string failureText;
  uint32_t failureSize = 0;
};
// The callbacks are plain functions with no user pointer, so they find the running test's recorder
// here. They use it unchecked, so it must be set before the pool or engine can call them.
Recorder *sRecorder = nullptr;

void *recAlloc(uint32_t size, uint32_t type, const char *) {
  sRecorder->lastSize = size;
  sRecorder->types.push_back(type);
  // The request is recorded before the forced failure, so a refused call still leaves its size and
  // type behind.
  return sRecorder->fail ? nullptr : std::malloc(size);
}
void *recRealloc(void *p, uint32_t size, uint32_t type, const char *) {
  sRecorder->types.push_back(type);
  // With fail set, std::realloc is not called at all, so the old block stays valid and the caller
  // can retry with the same pointer.
  return sRecorder->fail ? nullptr : std::realloc(p, size);
}
void recFree(void *p, uint32_t type, const char *) {
  sRecorder->types.push_back(type);
  std::free(p);
}
KREL_RESULT recCallback(SystemI *, int kind, void *first, void *second) {
  if (kind == KREL_SYSTEM_CALLBACK_MEMORY) {
    ++sRecorder->failures;
    sRecorder->failureText = static_cast<const char *>(first);
    // The second callback argument carries the requested byte count in the pointer value itself;
    // it is not an address to read.
    sRecorder->failureSize = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(second));
  }
  return KREL_OK;
}

class KrelMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    sRecorder = &mRecorder;
    mPool = global()->memPool;
    mSavedMask = global()->memoryTypeMask;
    global()->callback = recCallback;
  }
  // The pool is reset while sRecorder is still set, and the engine callback is removed before
  // sRecorder becomes null, so no recorder function can run without a recorder.
  void TearDown() override {
    mPool->reset();
    global()->memoryTypeMask = mSavedMask;
    global()->callback = nullptr;
    sRecorder = nullptr;
  }
  void useCallbacks() {
    mPool->setCallbacks(recAlloc, recRealloc, recFree);
    // The tests that follow expect requests to arrive at recAlloc, so a block heap left in the
    // pool must not serve them instead.
    mPool->mHeap = nullptr;
  }
  Recorder mRecorder;
  MemoryPool *mPool = nullptr;
  uint32_t mSavedMask = 0;
};

TEST_F(KrelMemory, ZeroBytesAskForTheHeaderAlone) {
  useCallbacks();
  const uint32_t before = mPool->currentBytes();
  void *p = mPool->alloc(0, "krel_test", 1, 0, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(mRecorder.lastSize, 8u);
  EXPECT_EQ(mPool->currentBytes(), before + 8);
  // The returned pointer lies just past two 32-bit words, so index -2 is the stored size, which
  // includes the header's own 8 bytes.
  EXPECT_EQ(reinterpret_cast<uint32_t *>(p)[-2], 8u);  // the header {size, type}
  mPool->free(p, "krel_test", 2);
  EXPECT_EQ(mPool->currentBytes(), before);
}

TEST_F(KrelMemory, FailingAllocationCountsNothingAndReportsFileAndLine) {
  useCallbacks();
  void *p = mPool->alloc(1000, __FILE__, __LINE__, 0, false);
  const uint32_t current = mPool->currentBytes(), peak = mPool->peakBytes();
  mRecorder.fail = true;
  EXPECT_EQ(mPool->alloc(5000, "dir/krel_codec_test.cpp", 77, 0, false), nullptr);
  EXPECT_EQ(mPool->realloc(p, 9000, "krel_x", 78), nullptr);
  EXPECT_EQ(mPool->currentBytes(), current);
  EXPECT_EQ(mPool->peakBytes(), peak);
  EXPECT_EQ(mRecorder.failures, 2);
  EXPECT_EQ(mRecorder.failureText, "krel_x (78)");
  // The reported size includes the header: 9000 + 8. Text and size are those of the second
  // failure, as the recorder keeps only the latest.
  EXPECT_EQ(mRecorder.failureSize, 9008u);
  mRecorder.fail = false;
  // The failed realloc must have left p usable. The counter swaps the old block for the new one:
  // minus 1000 + 8, plus 3000 + 8.
  void *q = mPool->realloc(p, 3000, "krel_x", 79);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(mPool->currentBytes(), current - 1008 + 3008);
  mPool->free(q, "krel_x", 80);
  EXPECT_EQ(mPool->currentBytes(), current - 1008);
}

TEST_F(KrelMemory, SecondaryMemoryIsCountedApart) {
  useCallbacks();
  const uint32_t current = mPool->currentBytes(), secondary = mPool->secondaryCurrentBytes();
  void *p = mPool->alloc(100, "krel_test", 1, KREL_MEMORY_SECONDARY, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(mPool->currentBytes(), current);
  EXPECT_EQ(mPool->secondaryCurrentBytes(), secondary + 108);
  // The peak may already be higher from earlier use of the global pool, so only a lower bound can
  // be tested.
  EXPECT_GE(mPool->secondaryPeakBytes(), secondary + 108);
  mPool->free(p, "krel_test", 2);
  EXPECT_EQ(mPool->secondaryCurrentBytes(), secondary);
  EXPECT_EQ(mPool->currentBytes(), current);
}

TEST_F(KrelMemory, MaskFiltersTheTypesCallbacksSee) {
  useCallbacks();
  global()->memoryTypeMask = KREL_MEMORY_ALWAYS;
  const uint32_t types[] = {KREL_MEMORY_NORMAL, KREL_MEMORY_SAMPLE_DATA, KREL_MEMORY_PERSISTENT,
                            KREL_MEMORY_ALWAYS | KREL_MEMORY_DSP_BUFFER, 0xFFFFFFFFu};
  for (uint32_t type : types) {
    void *p = mPool->calloc(16, "krel_test", 1, type);
    ASSERT_NE(p, nullptr);
    p = mPool->realloc(p, 64, "krel_test", 2);
    mPool->free(p, "krel_test", 3);
  }
  // Five types times three calls (calloc, realloc, free) give 15 records, so the mask is checked
  // on each of the three paths.
  ASSERT_EQ(mRecorder.types.size(), 15u);
  for (uint32_t seen : mRecorder.types) {
    EXPECT_TRUE(seen == 0 || seen == KREL_MEMORY_ALWAYS) << std::hex << seen;
  }
}

TEST_F(KrelMemory, BlockIsUsedFromTheNextMultipleOf256) {
  alignas(256) static unsigned char area[4096 + 512];
  // Starting 16 bytes past a 256 boundary leaves 240 bytes unused before area + 256. Of the
  // remaining 3856 the heap takes 3840, fifteen units of 256.
  unsigned char *block = area + 0x10;
  ASSERT_EQ(mPool->setUpBlock(block, 4096, 256), KREL_OK);
  mPool->setCallbacks(nullptr, nullptr, nullptr);
  BlockHeap *heap = mPool->blockHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap), reinterpret_cast<uintptr_t>(area + 256));
  EXPECT_EQ(heap->capacity(), 3840u);
  void *p = mPool->alloc(100, "krel_test", 1, KREL_MEMORY_SECONDARY, true);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(reinterpret_cast<unsigned char *>(p), area + 256);
  // In block mode the counter moves by the chunk's usable size, not by the request plus 8 as with
  // callbacks.
  EXPECT_EQ(mPool->secondaryCurrentBytes(), BlockHeap::usableSize(p));
  EXPECT_EQ(mPool->alloc(4000, "krel_test", 2, 0, false), nullptr);  // never grows
  mPool->free(p, "krel_test", 3);
  EXPECT_EQ(mPool->currentBytes(), 0u);
  EXPECT_TRUE(heap->check());
  EXPECT_EQ(mPool->setUpBlock(nullptr, 4096, 256), KREL_ERR_MEMORY);
  EXPECT_EQ(mPool->setUpBlock(block, 0, 256), KREL_ERR_MEMORY);
  EXPECT_EQ(mPool->setUpBlock(block, 300, 256), KREL_ERR_MEMORY);  // 256 bytes: below the heap's minimum
}

TEST(KrelBlockHeap, CapacityAndRequestLimits) {
  alignas(8) static unsigned char area[1 << 16];
  EXPECT_EQ(BlockHeap::create(area, 504), nullptr);
  EXPECT_NE(BlockHeap::create(area, 505), nullptr);
  // The claimed capacity is far larger than area, so create must refuse it before writing anything
  // near the supposed end.
  EXPECT_EQ(BlockHeap::create(area, 0xFFFFEE08u), nullptr);
  BlockHeap *heap = BlockHeap::create(area, sizeof(area));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->malloc(0xFFFFFFC0u), nullptr);
  EXPECT_EQ(heap->malloc(0xFFFFFFBFu), nullptr);  // no space
  void *p = heap->malloc(0);
  ASSERT_NE(p, nullptr);
  // Twelve usable bytes of 16 leave four for the heap's own bookkeeping, even for a request of
  // zero.
  EXPECT_EQ(BlockHeap::usableSize(p), 12u);  // a 16-byte chunk
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_EQ(heap->realloc(p, 0xFFFFFFC0u), nullptr);
  heap->free(p);
  EXPECT_TRUE(heap->check());
}

// The fixed seed and plain modulo arithmetic make the trace repeat exactly, so the op number
// printed on a failure is enough to find the step again.
TEST(KrelBlockHeap, RandomTraceKeepsContentsAndEndsEmpty) {
  const uint32_t capacity = 8u << 20;
  std::vector<unsigned char> storage(capacity);
  BlockHeap *heap = BlockHeap::create(storage.data(), capacity);
  ASSERT_NE(heap, nullptr);
  const uint32_t emptyTop = heap->topSize();
  struct Block {
    unsigned char *p;
    uint32_t size;
    unsigned char fill;
  };
  std::vector<Block> live;
  std::mt19937 random(1234);
  auto sizeOf = [&]() -> uint32_t {
    uint32_t r = random() % 100;
    if (r < 70) return 16 + random() % 240;
    if (r < 95) return 256 + random() % 4096;
    return 4096 + random() % (65536 - 4096);
  };
  auto fillBlock = [](Block &b) { std::memset(b.p, b.fill, b.size); };
  auto checkBlock = [](const Block &b, uint32_t upTo) {
    for (uint32_t i = 0; i < upTo; ++i) {
      if (b.p[i] != b.fill) return false;
    }
    return true;
  };
  int failedAllocs = 0;
  for (int op = 0; op < 1000000; ++op) {
    const uint32_t kind = random() % 3;
    if (kind == 0 || live.empty()) {
      // Braces evaluate left to right, so the size is drawn before the fill byte; parentheses
      // would leave that order open and could change the trace.
      Block b{nullptr, sizeOf(), static_cast<unsigned char>(random())};
      b.p = static_cast<unsigned char *>(heap->malloc(b.size));
      if (!b.p) {
        ++failedAllocs;
        continue;
      }
      ASSERT_GE(BlockHeap::usableSize(b.p), b.size);
      ASSERT_GE(b.p, storage.data());
      ASSERT_LE(b.p + b.size, storage.data() + capacity);
      fillBlock(b);
      live.push_back(b);
    } else if (kind == 1) {
      size_t at = random() % live.size();
      Block &b = live[at];
      uint32_t size = sizeOf();
      unsigned char *p = static_cast<unsigned char *>(heap->realloc(b.p, size));
      if (!p) {
        // A failed realloc must leave the old block whole, so its full old size is checked and the
        // entry stays as it was.
        ASSERT_TRUE(checkBlock(b, b.size));
        continue;
      }
      b.p = p;
      // Only the smaller of both sizes is preserved: going from 300 to 100 bytes checks 100. The
      // refill below then covers any new tail, so later checks can span the whole block.
      ASSERT_TRUE(checkBlock(b, size < b.size ? size : b.size)) << op;
      b.size = size;
      fillBlock(b);
    } else {
      size_t at = random() % live.size();
      ASSERT_TRUE(checkBlock(live[at], live[at].size)) << op;
      heap->free(live[at].p);
      // The last entry fills the gap, which avoids shifting the vector; order in live does not
      // matter because picks are random.
      live[at] = live.back();
      live.pop_back();
    }
    if (op % 100000 == 0) {
      ASSERT_TRUE(heap->check()) << op;
    }
  }
  for (const Block &b : live) {
    ASSERT_TRUE(checkBlock(b, b.size));
    heap->free(b.p);
  }
  EXPECT_TRUE(heap->check());
  // The top only regains its starting size if the freed chunks have merged; a leftover fragment
  // would make it smaller.
  EXPECT_EQ(heap->topSize(), emptyTop);  // everything merged back into the top
  EXPECT_LT(failedAllocs, 1000);
}

TEST_F(KrelMemory, PoolOverTheBlockHeapEndsAtZeroBytes) {
  std::vector<unsigned char> storage(1u << 20);
  ASSERT_EQ(mPool->setUpBlock(storage.data(), static_cast<uint32_t>(storage.size()), 256), KREL_OK);
  mPool->setCallbacks(nullptr, nullptr, nullptr);
  std::mt19937 random(99);
  std::vector<void *> live;
  // Allocations are drawn about twice as often as frees, so the 1 MiB block fills up and null
  // results are expected. A failed alloc adds nothing to live, and a failed realloc keeps the old
  // pointer.
  for (int op = 0; op < 20000; ++op) {
    if (live.empty() || random() % 2) {
      void *p = mPool->alloc(16 + random() % 2000, "krel_test", 1, 0, true);
      if (p) live.push_back(p);
    } else {
      size_t at = random() % live.size();
      if (random() % 2) {
        void *p = mPool->realloc(live[at], 16 + random() % 4000, "krel_test", 2);
        if (p) live[at] = p;
      } else {
        mPool->free(live[at], "krel_test", 3);
        live[at] = live.back();
        live.pop_back();
      }
    }
    ASSERT_LE(mPool->currentBytes(), mPool->peakBytes());
  }
  for (void *p : live) mPool->free(p, "krel_test", 4);
  EXPECT_EQ(mPool->currentBytes(), 0u);
  EXPECT_TRUE(mPool->blockHeap()->check());
}

TEST(KrelMemoryTracker, CountsBitsOfEachGroup) {
  MemoryTracker tracker = {};
  MemoryTracker::add(&tracker, 0, 0x20, 100);
  MemoryTracker::add(&tracker, 0, 0x200000, 5);
  MemoryTracker::add(&tracker, 0, 0x400000, 7);  // outside the first group
  MemoryTracker::add(&tracker, 1, 0x2000000, 11);
  MemoryTracker::add(&tracker, 1, 0x4000000, 13);  // outside the second group
  MemoryTracker::add(nullptr, 0, 0x20, 1);
  // 100 + 5 + 11; the 7 and 13 fall outside their groups, and the call with a null tracker only
  // has to return.
  EXPECT_EQ(tracker.total(), 116u);
  EXPECT_EQ(tracker.getTotal(0x20, 0), 100u);
  EXPECT_EQ(tracker.getTotal(0xFFFFFFFF, 0), 105u);
  // The 11 bytes under 0x2000000 count in total() but not here, so the two functions cover
  // different ranges of the second group.
  EXPECT_EQ(tracker.getTotal(0, 0xFFFFFFFF), 0u);  // only bits up to 0x1000000 of the second group
}

TEST(KrelSharedBlock, FreedWithItsLastUser) {
  SharedBlock block = {nullptr, 0};
  void *a = block.acquire(16384, "krel_test", 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(block.acquire(16384, "krel_test", 2), a);
  EXPECT_EQ(block.users, 2);
  block.release();
  // The first release only drops the count from 2 to 1; the address is cleared by the second.
  EXPECT_EQ(block.address, a);
  block.release();
  EXPECT_EQ(block.address, nullptr);
}

}  // namespace
}  // namespace Krel
