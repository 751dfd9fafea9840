/*
 * Checks what happens as a system is updated: how the DSP clock moves with and without the mixer,
 * how queued graph requests are applied, when the stream thread runs and how CPU usage is
 * averaged. Time is moved by advance, so expected sample counts follow from the milliseconds
 * given. The DSP callbacks report through two file-level variables, and a test must zero the
 * counter after its set-up and before the requests it wants to count.
 */
#include "audio/src/krel.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Krel;

namespace {

using KrelSystemUpdate = SystemFixture;

TEST_F(KrelSystemUpdate, WithoutAMixerUpdatesMoveTheDSPClockAtTheOutputRate) {
  EXPECT_EQ(mSystem->update(), KREL_ERR_UNINITIALIZED);
  ASSERT_EQ(mSystem->init(4, KREL_INIT_NO_MIXER, nullptr), KREL_OK);
  advance(250);  // before the first update: not counted
  ASSERT_EQ(mSystem->update(), KREL_OK);
  // Preset to 1 so that the zeros below must have been written by getDSPClock.
  uint32_t high = 1, low = 1;
  mSystem->getDSPClock(&high, &low);
  EXPECT_EQ(high, 0u);
  // The first update only sets the starting point. Had the 250 ms been counted, the clock would
  // stand at 250 * 24000 / 1000 = 6000.
  EXPECT_EQ(low, 0u);
  for (int i = 0; i < 10; ++i) {
    advance(100);
    ASSERT_EQ(mSystem->update(), KREL_OK);
  }
  mSystem->getDSPClock(&high, &low);
  // Ten updates of 100 ms add 2400 samples each.
  EXPECT_EQ(low, 24000u);
  EXPECT_EQ(mSystem->mDSPClockStamp, mSystem->mLastUpdateMs);
}

TEST_F(KrelSystemUpdate, AWrappedMillisecondClockCountsFromZero) {
  ASSERT_EQ(mSystem->init(4, KREL_INIT_NO_MIXER, nullptr), KREL_OK);
  uint32_t now = 0;
  KREL_OS_Time_GetMilliseconds(&now);
  // Just before the 32-bit millisecond clock wraps.
  advance(0xFFFFFFFFull - now - 5);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  const uint64_t before = mSystem->dspClock;
  advance(25);  // 20 ms past the wrap
  ASSERT_EQ(mSystem->update(), KREL_OK);
  KREL_OS_Time_GetMilliseconds(&now);
  // A small reading proves that the clock really wrapped; without that the next check would not
  // test the wrap.
  EXPECT_LT(now, 100u);
  // After a wrap the new reading itself is taken as the elapsed time, and the few milliseconds
  // before the wrap are dropped. A reading of 20 gives 20 * 24000 / 1000 = 480 samples.
  EXPECT_EQ(mSystem->dspClock - before, static_cast<uint64_t>(now) * 24000u / 1000u);
}

TEST_F(KrelSystemUpdate, WithTheMixerTheClockFollowsTheMixNotTheUpdates) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // The non-real-time output mixes one block per update.
  for (int i = 0; i < 3; ++i) {
    advance(500);
    ASSERT_EQ(mSystem->update(), KREL_OK);
  }
  // With 1024-sample blocks this is 3072. Counting the 1500 ms by time would give 36000.
  EXPECT_EQ(mSystem->dspClock, 3u * mSystem->blockLength);
}

int sNestedResult = -1;
int sUpdates = 0;

// Runs inside applyPendingGraphChanges, as the unit's update callback, and calls it again on the
// same system to provoke the nested case.
KREL_RESULT nestedApply(KREL_DSP_STATE *state) {
  DSPI *unit = static_cast<DSPI *>(state->instance);
  ++sUpdates;
  sNestedResult = static_cast<SystemI *>(unit->mSystem)->applyPendingGraphChanges(0, nullptr);
  return KREL_OK;
}

TEST_F(KrelSystemUpdate, ANestedApplyReturnsAtOnceAndTheOuterOneFinishesTheQueue) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strcpy(d.name, "nested");
  d.version = KREL_DSP_VERSION;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  d.update = nestedApply;
  DSPI *unit = nullptr;
  ASSERT_EQ(mSystem->createDSP(&d, &unit), KREL_OK);
  ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
  // Creating the unit may already have run the callback, so the counter is cleared only after the
  // apply above has emptied the queue.
  sUpdates = 0;
  ASSERT_EQ(mSystem->queueRequest(unit, nullptr, nullptr, KREL_DSP_REQUEST_UPDATE, 0), KREL_OK);
  ASSERT_EQ(mSystem->queueRequest(unit, nullptr, nullptr, KREL_DSP_REQUEST_UPDATE, 0), KREL_OK);
  ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(sNestedResult, KREL_OK);
  EXPECT_EQ(sUpdates, 2);  // each once: the nested call applied nothing
  EXPECT_TRUE(mSystem->pendingRequests.isEmpty());
  mSystem->freeUnit(unit);
}

TEST_F(KrelSystemUpdate, FiveHundredTwelvePendingRequestsMakeTheNextWaitForANode) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strcpy(d.name, "counted");
  d.version = KREL_DSP_VERSION;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  // A lambda without captures converts to the plain function pointer that the description holds;
  // it can still reach sUpdates because that is a file-level variable.
  d.update = [](KREL_DSP_STATE *) -> KREL_RESULT {
    ++sUpdates;
    return KREL_OK;
  };
  DSPI *unit = nullptr;
  ASSERT_EQ(mSystem->createDSP(&d, &unit), KREL_OK);
  ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
  sUpdates = 0;
  for (int i = 0; i < DSPSystem::kRequestNodes; ++i) {
    ASSERT_EQ(mSystem->queueRequest(unit, nullptr, nullptr, KREL_DSP_REQUEST_UPDATE, 0), KREL_OK);
  }
  // Each pending request occupies a node from a fixed pool, and the loop has used them all.
  EXPECT_TRUE(mSystem->freeRequests.isEmpty());
  EXPECT_EQ(sUpdates, 0);
  // The 513th finds no free node: the pending ones are applied first.
  ASSERT_EQ(mSystem->queueRequest(unit, nullptr, nullptr, KREL_DSP_REQUEST_UPDATE, 0), KREL_OK);
  // Only the earlier 512 have run. The request that forced them through is itself still pending,
  // and the apply below brings the count to 513.
  EXPECT_EQ(sUpdates, DSPSystem::kRequestNodes);
  ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(sUpdates, DSPSystem::kRequestNodes + 1);
  mSystem->freeUnit(unit);
}

TEST_F(KrelSystemUpdate, TheStreamThreadRunsUnlessStreamsAreServedFromUpdate) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  EXPECT_TRUE(mSystem->mStreamThread.isRunning());
  EXPECT_STREQ(mSystem->mStreamThread.name(), "Krel stream thread");
  EXPECT_EQ(mSystem->mStreamThread.periodMs(), 10);
  // The thread has already stopped when close returns, so the check below needs no waiting.
  ASSERT_EQ(mSystem->close(true), KREL_OK);
  EXPECT_FALSE(mSystem->mStreamThread.isRunning());
}

TEST_F(KrelSystemUpdate, TimeStampsSmoothTheirShareOfTheInterval) {
  TimeStamp stamp = {};
  EXPECT_EQ(stamp.getCPUUsage(nullptr), KREL_ERR_INVALID_PARAM);
  // Busy 10 ms of every 100 ms, 2 ms of them paused: the smoothed share
  // settles at 8% once the first, unknown interval has faded.
  for (int i = 0; i < 500; ++i) {
    advance(90);
    stamp.stampIn();
    advance(5);
    stamp.setPaused(true);  // a paused stretch is not counted
    advance(2);
    // Must be cleared before the last 3 ms, or they would be left out too and the share would
    // settle at 5%.
    stamp.setPaused(false);
    advance(3);
    stamp.stampOut(95);
  }
  float usage = 0.0f;
  ASSERT_EQ(stamp.getCPUUsage(&usage), KREL_OK);
  // The tolerance leaves room for what remains of the smoothing after 500 rounds of 90 + 5 + 2 + 3
  // = 100 ms.
  EXPECT_NEAR(usage, 8.0f, 0.1f);
  EXPECT_EQ(stamp.inUse, 0);
}

}  // namespace
