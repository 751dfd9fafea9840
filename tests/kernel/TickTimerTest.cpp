// Tick timer: the system clock and its coarse reading, an installed tick
// source, and restoring.
#include "kernel/TickTimer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace Ambrel;

class FakeSource : public TickSource {
 public:
  UInt64 GetMicroseconds() override { return Now.load(); }
  std::atomic<UInt64> Now{0};
};

// Removes the source even when an assertion fails midway.
struct SourceGuard {
  ~SourceGuard() { TickTimer::SetTickSource(nullptr); }
};

TEST(TickTimer, SystemTicksNeverDecrease) {
  UInt64 lastTicks = TickTimer::GetTicks();
  UInt64 lastRaw = TickTimer::GetRawTicks();
  UInt32 lastMs = TickTimer::GetTicksMs();
  for (int i = 0; i < 2000; ++i) {
    UInt64 ticks = TickTimer::GetTicks();
    UInt64 raw = TickTimer::GetRawTicks();
    UInt32 ms = TickTimer::GetTicksMs();
    EXPECT_GE(ticks, lastTicks);
    EXPECT_GE(raw, lastRaw);
    // Milliseconds may wrap: compare by difference.
    EXPECT_LT(UInt32(ms - lastMs), 0x80000000u);
    lastTicks = ticks;
    lastRaw = raw;
    lastMs = ms;
  }
}

TEST(TickTimer, InstalledSourceFeedsEveryReading) {
  SourceGuard guard;
  FakeSource source;
  TickTimer::SetTickSource(&source);
  EXPECT_EQ(TickTimer::GetTickSource(), &source);
  struct Case {
    UInt64 Micros;
    UInt32 Ms;
  } cases[] = {
      {0, 0},
      {5000123, 5000},
      // Past 2^32 ms the millisecond reading wraps.
      {(UInt64(1) << 32) * 1000u + 7999, 7},
  };
  for (const Case& c : cases) {
    source.Now = c.Micros;
    EXPECT_EQ(TickTimer::GetTicks(), c.Micros);
    EXPECT_EQ(TickTimer::GetRawTicks(), c.Micros);
    EXPECT_EQ(TickTimer::GetTicksMs(), c.Ms);
  }
}

TEST(TickTimer, NullSourceRestoresSystemClock) {
  FakeSource source;
  source.Now = 1;
  TickTimer::SetTickSource(&source);
  TickTimer::SetTickSource(nullptr);
  EXPECT_EQ(TickTimer::GetTickSource(), nullptr);
  UInt64 before = TickTimer::GetSystemTicks();
  UInt64 ticks = TickTimer::GetTicks();
  EXPECT_GE(ticks, before);
  EXPECT_GE(TickTimer::GetSystemTicks(), ticks);
  EXPECT_GT(ticks, 1u);
}

TEST(TickTimer, CoarseTicksFollowTheSystemClockWithoutRunningAhead) {
  // Read between two fine readings, the coarse clock is at most the later
  // one and behind the earlier one by at most its resolution (ticks of a
  // few milliseconds; a loaded machine may lag further, never by a
  // second); an installed source does not change it.
  FakeSource source;
  SourceGuard guard;
  TickTimer::SetTickSource(&source);
  UInt64 lastCoarse = 0;
  for (int i = 0; i < 2000; ++i) {
    const UInt64 before = TickTimer::GetSystemTicks();
    const UInt64 coarse = TickTimer::GetCoarseSystemTicks();
    const UInt64 after = TickTimer::GetSystemTicks();
    ASSERT_LE(coarse, after);
    ASSERT_LT(before - Min(before, coarse), 1000000u);
    ASSERT_GE(coarse, lastCoarse);
    lastCoarse = coarse;
  }
}

}  // namespace
