// The command ring on its own, driven by the test as consumer: records of
// mixed sizes that wrap around the end, the size limit, closing.
#include "platform/RenderCommandQueue.h"

#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace Ambrel {
namespace Platform {
namespace {

struct Seen {
  std::vector<std::vector<UInt8>> Payloads;
};
Seen* gSeen = nullptr;

void RecordBytes(const void* bytes, UPInt size) {
  const UInt8* p = static_cast<const UInt8*>(bytes);
  gSeen->Payloads.emplace_back(p, p + size);
}

std::vector<UInt8> Pattern(UPInt size, UInt32 seed) {
  std::vector<UInt8> bytes(size);
  for (UPInt i = 0; i < size; ++i) bytes[i] = UInt8(seed * 31 + i * 7);
  return bytes;
}

TEST(RenderCommandQueue, RecordsWrapAroundTheRingIntact) {
  RenderCommandQueue queue;
  ASSERT_TRUE(queue.Init(false));
  Seen seen;
  gSeen = &seen;
  // Odd sizes leave odd gaps at the end, so records start over at 0. With
  // at most one record queued, records under a third of the ring always
  // find room and the single-threaded test never blocks.
  const UPInt sizes[] = {0, 1, 15, 16, 17, 100, 333, 600, 450, 40};
  std::deque<std::vector<UInt8>> expected;
  UInt32 seed = 0;
  for (int round = 0; round < 200; ++round) {
    for (int k = 0; k < 2 && queue.GetQueuedCount() < 2; ++k, ++seed) {
      std::vector<UInt8> bytes = Pattern(sizes[seed % 10], seed);
      ASSERT_TRUE(queue.PushFunction(RecordBytes, bytes.data(), bytes.size()));
      expected.push_back(bytes);
    }
    ASSERT_TRUE(queue.ExecuteNext(0));
  }
  while (queue.ExecuteNext(0)) {
  }
  EXPECT_GT(queue.GetWrapCount(), 10u);
  ASSERT_EQ(seen.Payloads.size(), expected.size());
  for (UPInt i = 0; i < expected.size(); ++i) EXPECT_EQ(seen.Payloads[i], expected[i]) << i;
  EXPECT_EQ(queue.GetQueuedCount(), 0u);
  gSeen = nullptr;
}

TEST(RenderCommandQueue, RefusesACommandLargerThanTheRing) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  for (bool immediate : {false, true}) {
    RenderCommandQueue queue;
    ASSERT_TRUE(queue.Init(immediate));
    Seen seen;
    gSeen = &seen;
    std::vector<UInt8> big(RenderCommandQueue::kRingSize);
    EXPECT_FALSE(queue.PushFunction(RecordBytes, big.data(), big.size()));
    EXPECT_FALSE(queue.PushFunction(RecordBytes, big.data(), UPInt(-1) / 2));
    EXPECT_EQ(queue.GetQueuedCount(), 0u);
    // The largest that fits takes the whole ring.
    std::vector<UInt8> most = Pattern(RenderCommandQueue::kMaxCommandSize - 32, 5);
    ASSERT_TRUE(queue.PushFunction(RecordBytes, most.data(), most.size()));
    queue.ExecuteNext(0);
    ASSERT_EQ(seen.Payloads.size(), 1u);
    EXPECT_EQ(seen.Payloads[0], most);
    gSeen = nullptr;
  }
  EXPECT_EQ(log.Ids.size(), 4u);
  for (UInt32 id : log.Ids) EXPECT_EQ(id, kMsg_Error);
}

struct Counted : RenderCommand {
  Counted(int* runs, int* destroyed) : mRuns(runs), mDestroyed(destroyed) {}
  ~Counted() override { ++*mDestroyed; }
  void Execute() override { ++*mRuns; }
  int* mRuns;
  int* mDestroyed;
};

TEST(RenderCommandQueue, ClosingRefusesPushesAndDropsOrRunsTheQueued) {
  for (bool runQueued : {true, false}) {
    int runs = 0, destroyed = 0;
    {
      RenderCommandQueue queue;
      ASSERT_TRUE(queue.Init(false));
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.Push<Counted>(&runs, &destroyed));
      queue.Close(runQueued);
      EXPECT_FALSE(queue.Push<Counted>(&runs, &destroyed));
      while (queue.ExecuteNext(0)) {
      }
      EXPECT_EQ(runs, runQueued ? 5 : 0);
      EXPECT_EQ(queue.WaitUntilEmpty(0), runQueued);
    }
    // The destructor drops what is left, running nothing more.
    EXPECT_EQ(destroyed, 5);
    EXPECT_EQ(runs, runQueued ? 5 : 0);
  }
}

TEST(RenderCommandQueue, ExecuteNextTimesOutWhenEmpty) {
  RenderCommandQueue queue;
  ASSERT_TRUE(queue.Init(false));
  EXPECT_FALSE(queue.ExecuteNext(0));
  EXPECT_FALSE(queue.ExecuteNext(20));
  EXPECT_TRUE(queue.WaitUntilEmpty(0));
}

}  // namespace
}  // namespace Platform
}  // namespace Ambrel
