// DSP units, connections and the graph of a system object: rendering
// through queued edits, level ramps, default levels, refused connections,
// shared units, pass-through, insert and remove, the connection pool, the
// history ring, the description records' calling contract, spare private
// buffers, a filter's memory count, unit timing under profiling and the
// sound-card post-processor.
#include "audio/src/krel.h"
#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dspi.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Krel {
namespace {

// Generators and effects keep their data in pluginData.
struct Counter {
  // Counts reads made through constantHalf. Tests may share one Counter between several
  // generators, in which case the total covers all of them.
  int reads = 0;
  // Running frame number, kept here rather than in the callback so that the next block continues
  // where the last one stopped.
  uint32_t frame = 0;
  // Starts at -1 because a peak of absolute values cannot be negative: 0 then means silence was
  // heard, and -1 means the callback did not run.
  float lastInputPeak = -1.0f;
  int lastInChannels = -1;
};

// Fills length x outChannels samples. The data pointer is tested for null because some tests want
// the signal without counting the reads.
KREL_RESULT constantHalf(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels) {
  if (state->pluginData) ++static_cast<Counter *>(state->pluginData)->reads;
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(outChannels); ++i) out[i] = 0.5f;
  return KREL_OK;
}

// Writes the running frame number (mono).
KREL_RESULT frameCounter(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int outChannels, int) {
  // Has no null test, so a unit using this callback must be made with a Counter. A float holds
  // whole numbers exactly up to 2^24, far above the 16640 frames the ring test runs, so samples
  // can be compared for equality.
  Counter *c = static_cast<Counter *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f, ++c->frame) {
    for (int ch = 0; ch < outChannels; ++ch) out[f * outChannels + ch] = static_cast<float>(c->frame);
  }
  return KREL_OK;
}

// Loops over the input channel count and ignores the output count, so it writes exactly as many
// samples as it reads.
KREL_RESULT halfGain(KREL_DSP_STATE *, float *in, float *out, uint32_t length, int inChannels, int) {
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(inChannels); ++i) out[i] = in[i] * 0.5f;
  return KREL_OK;
}

// Leaves the signal unchanged but still is a read callback, so the unit has work to run, unlike a
// unit made with a null callback. memcpy requires that the two buffers do not overlap.
KREL_RESULT copyGain(KREL_DSP_STATE *, float *in, float *out, uint32_t length, int inChannels, int) {
  std::memcpy(out, in, sizeof(float) * length * static_cast<uint32_t>(inChannels));
  return KREL_OK;
}

// A one-channel generator that notes what input it heard.
KREL_RESULT listeningGenerator(KREL_DSP_STATE *state, float *in, float *out, uint32_t length, int inChannels, int) {
  // The input is dereferenced for length x inChannels samples, so this callback relies on getting
  // a real buffer even though it generates its own signal.
  Counter *c = static_cast<Counter *>(state->pluginData);
  c->lastInChannels = inChannels;
  float peak = 0.0f;
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(inChannels); ++i) peak = std::fmax(peak, std::fabs(in[i]));
  c->lastInputPeak = peak;
  // Writes one sample per frame, so the callback suits one-channel units and would leave part of a
  // stereo buffer unwritten.
  for (uint32_t i = 0; i < length; ++i) out[i] = 0.25f;
  return KREL_OK;
}

// Fixture holding one system object and the units a test makes. A test appends units through make,
// and TearDown frees them while the system is still alive, since gtest destroys the fixture's
// members after TearDown returns.
class KrelDspGraph : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the bodies may rely on an initialised
  // graph. TearDown still runs, with an empty unit list.
  void SetUp() override { ASSERT_EQ(graph.initResult(), KREL_OK); }
  void TearDown() override {
    // Units are freed whatever connections they still have, and the invariants are checked
    // afterwards, so a connection that freeing left half unlinked would show up in every test of
    // this fixture. Tests that take a connection from the pool by hand must give it back
    // themselves.
    for (DSPI *u : units) system.freeUnit(u);
    EXPECT_TRUE(system.connectionPool.checkInvariants());
    EXPECT_TRUE(graph.checkInvariants());
  }
  // Creates a unit, hangs the callback data on it, activates it and records it for TearDown. It
  // uses EXPECT because gtest's fatal assertions need a function returning void, so a refused
  // creation is reported and gives null.
  DSPI *make(const char *name, int channels, KREL_DSP_READCALLBACK read, void *data = nullptr) {
    KREL_DSP_DESCRIPTION_EX d = plainUnitDescription(name, channels, read);
    DSPI *u = nullptr;
    EXPECT_EQ(system.createDSP(&d, &u), KREL_OK);
    if (u) {
      // The data is borrowed. Counters live on the test body's stack and are gone when TearDown
      // frees the units, so nothing on the freeing path may read pluginData.
      u->mState.pluginData = data;
      u->setActive(true);
      units.push_back(u);
    }
    return u;
  }
  // Turns a refused index into null. The insert test reads a queued edit back through this helper
  // without mixing first, so the getInput call with 1 has to see the graph with its queued edits
  // applied.
  DSPI *input(DSPI *u, int index) {
    DSPI *in = nullptr;
    return u->getInput(index, &in, nullptr, 1) == KREL_OK ? in : nullptr;
  }

  // Must be declared before the reference below, because members are initialised in declaration
  // order and the reference binds to what this object holds.
  GraphSystem graph;
  SystemI &system = *graph;
  std::vector<DSPI *> units;
};

// Follows one mono signal from edit queue to PCM16: 0.5 from the generator, halved to 0.25 by the
// effect, then times sqrt(0.5), about 0.177, on both outputs. The first mix applies the queued
// connections and fades them in, the second is steady, and the third applies the disconnect.
TEST_F(KrelDspGraph, GeneratorEffectAndTargetRenderPcm16ThroughQueuedEdits) {
  Counter count;
  DSPI *gen = make("gen", 1, constantHalf, &count);
  DSPI *fx = make("fx", 0, halfGain);
  DSPConnectionI *toCard = nullptr, *toFx = nullptr;
  // The system's own input: its channel groups' target unit.
  const int own = system.soundCard->mInputCount;
  ASSERT_EQ(own, 1);
  ASSERT_EQ(system.soundCard->addInput(fx, &toCard), KREL_OK);
  ASSERT_EQ(fx->addInput(gen, &toFx), KREL_OK);
  int n = -1;
  // Passing 0 reads the count without applying the queue, which is how the test sees the state
  // before the first mix.
  ASSERT_EQ(system.soundCard->getInputCount(&n, 0), KREL_OK);
  EXPECT_EQ(n, own) << "queued, not applied";
  std::vector<int16_t> out(2 * 256);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  ASSERT_EQ(system.soundCard->getInputCount(&n, 0), KREL_OK);
  EXPECT_EQ(n, own + 1);
  EXPECT_EQ(fx->mDepth, 1);
  EXPECT_EQ(gen->mDepth, 2);
  // Mono into stereo at pan centre: the default levels are sqrt(0.5) on
  // both rows, faded in over 64 frames from zero.
  EXPECT_EQ(toCard->mLevels[0][0], std::sqrt(0.5f));
  EXPECT_EQ(toCard->mLevels[1][0], std::sqrt(0.5f));
  // The expected sample goes through the engine's own converter, so the comparison is exact and
  // does not depend on how the conversion rounds.
  const float mixed = std::sqrt(0.5f) * (0.5f * 0.5f);
  int16_t want;
  convertSamples(&want, &mixed, KREL_SOUND_FORMAT_PCM16, KREL_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 1.0f);
  // Frame 0 is mixed at 0/64 of the way, so the very first sample is exactly zero. The frames up
  // to 63 may rise in uneven integer steps, hence the test for order and upper bound rather than
  // for exact values.
  EXPECT_EQ(out[0], 0);
  for (int f = 1; f < 64; ++f) {
    EXPECT_GE(out[2 * f], out[2 * f - 2]) << f;
    EXPECT_LE(out[2 * f], want) << f;
  }
  for (int f = 64; f < 256; ++f) {
    ASSERT_EQ(out[2 * f], want) << f;
    ASSERT_EQ(out[2 * f + 1], want) << f;
  }
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  for (int f = 0; f < 256; ++f) ASSERT_EQ(out[2 * f], want) << f;
  // Two mixes of 256 frames are two blocks, and the generator ran once in each.
  EXPECT_EQ(count.reads, 2);
  // Queued disconnect: silent at once, gone once applied.
  ASSERT_EQ(system.soundCard->disconnectFrom(fx, nullptr), KREL_OK);
  // The flag goes up when the disconnect is queued and comes down once it is applied. The 512
  // samples in between must all be zero, so a disconnect has no fade-out.
  EXPECT_TRUE(fx->mFlags & KREL_DSP_FLAG_DISCONNECT_PENDING);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_FALSE(fx->mFlags & KREL_DSP_FLAG_DISCONNECT_PENDING);
  EXPECT_EQ(system.soundCard->mInputCount, own);
}

// Drives a bare connection without any units, so the ramp arithmetic can be checked by itself. The
// target of an entry is level x volume, here 0.7, 0.175, 0.35 and 0.63.
TEST_F(KrelDspGraph, ALevelChangeRampsOver64FramesAcrossBlocksAndEndsAtLevelsTimesVolume) {
  DSPConnectionI *c = nullptr;
  ASSERT_EQ(system.connectionPool.alloc(&c, 1), KREL_OK);
  c->reset();
  // The volume is set while the levels are still zero: every product stays 0, so nothing changes
  // and no ramp may start.
  ASSERT_EQ(c->setVolume(0.7f), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 0) << "zero levels: nothing to ramp";
  const float levels[4] = {1.0f, 0.25f, 0.5f, 0.9f};
  ASSERT_EQ(c->setLevels(levels, 2), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 64);
  std::vector<float> in(2 * 64, 1.0f), out(2 * 64, 0.0f);
  // The first call uses 40 of the 64 ramp frames and the second the remaining 24. The offset of 80
  // floats is 40 stereo frames, and the position in the ramp is kept in the connection, so the
  // block border must not show in the output.
  ASSERT_EQ(c->mix(out.data(), in.data(), 2, 2, 40), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 24);
  ASSERT_EQ(c->mix(out.data() + 80, in.data() + 80, 2, 2, 24), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 0);
  for (int r = 0; r < 2; ++r) {
    // Exact equality is intended: the ramp has to end on the target itself, not on a sum of 64
    // rounded steps.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(c->mCurrent[r][k], levels[2 * r + k] * 0.7f) << r << k;
  }
  // Frame f mixes with f/64 of the way: a straight line from 0.
  for (int f = 0; f < 64; ++f) {
    // With 1.0 on both inputs, an output is the sum of its row. At frame 32 the left side is 1.25
    // x 0.7 x 0.5 = 0.4375.
    EXPECT_NEAR(out[2 * f], (1.0f + 0.25f) * 0.7f * f / 64.0f, 1e-5f) << f;
    EXPECT_NEAR(out[2 * f + 1], (0.5f + 0.9f) * 0.7f * f / 64.0f, 1e-5f) << f;
  }
  // A change below 0.00001 in total starts no ramp and moves nothing.
  const float nudged[4] = {1.0f + 4e-6f, 0.25f, 0.5f, 0.9f};
  // The nudge is 4e-6 x 0.7 = 2.8e-6 after volume, below the threshold, so the current level must
  // stay at exactly 0.7.
  ASSERT_EQ(c->setLevels(nudged, 2), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 0);
  EXPECT_EQ(c->mCurrent[0][0], 0.7f);
  // One value per row of a 2-row connection zeroes the other columns.
  const float one[2] = {0.3f, 0.6f};
  // With one value per row, 0.3 goes to row 0 and 0.6 to row 1, both in column 0. The 0.25 that
  // stood in row 0, column 1 must be cleared, or the old second channel would still be heard.
  ASSERT_EQ(c->setLevels(one, 1), KREL_OK);
  EXPECT_EQ(c->mLevels[0][1], 0.0f);
  EXPECT_EQ(c->mLevels[1][0], 0.6f);
  // There are rows 0 and 1, so index 2 is the first one refused.
  EXPECT_EQ(c->setLevelsRow(2, one, 1), KREL_ERR_INVALID_SPEAKER);
  EXPECT_EQ(c->setLevels(nullptr, 2), KREL_ERR_INVALID_PARAM);
  // TearDown frees units, not connections, so one taken straight from the pool is given back here.
  system.connectionPool.free(c, 1);
}

// Checks the two cut-offs in the mixing of a connection. The test value 0.00002 is itself kept:
// the comparison is strict, so only levels below it are dropped.
TEST_F(KrelDspGraph, CrossLevelsBelowTheThresholdAreDroppedAndANearSilentVolumeMixesNothing) {
  DSPConnectionI *c = nullptr;
  ASSERT_EQ(system.connectionPool.alloc(&c, 1), KREL_OK);
  // A large input makes a tiny level visible: 0.00001 x 1000 would give 0.01 on the left if it
  // were heard, and 0.00002 x 1000 must give 0.02.
  const float right = 1000.0f;
  for (float cross : {0.00001f, 0.00002f}) {
    c->reset();
    const float levels[4] = {1.0f, cross, 0.0f, 1.0f};
    ASSERT_EQ(c->setLevels(levels, 2), KREL_OK);
    // Jumps to the target levels. With the 64-frame fade running, these 8 frames would reach no
    // more than 7/64 of the level and the expected products would not hold.
    c->finishRamp();
    std::vector<float> in(2 * 8), out(2 * 8, 0.0f);
    for (int f = 0; f < 8; ++f) in[2 * f + 1] = right;
    ASSERT_EQ(c->mix(out.data(), in.data(), 2, 2, 8), KREL_OK);
    // Below 0.00002 the left output never hears the right input.
    for (int f = 0; f < 8; ++f) EXPECT_EQ(out[2 * f], cross < 0.00002f ? 0.0f : cross * right) << cross;
  }
  c->reset();
  const float unity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  c->setLevels(unity, 2);
  // Unity levels at this volume would give 0.00001 per sample. The expected output is exactly
  // zero, so the connection as a whole is skipped, not just mixed quietly.
  c->setVolume(0.00001f);
  c->finishRamp();
  std::vector<float> in(2 * 8, 1.0f), out(2 * 8, 0.0f);
  ASSERT_EQ(c->mix(out.data(), in.data(), 2, 2, 8), KREL_OK);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  system.connectionPool.free(c, 1);
}

// Repeats the split ramp through the whole system, where the block borders come from the lengths
// of the mix calls.
TEST_F(KrelDspGraph, ALevelChangeRampsAcrossMixBlocksOf40And24) {
  Counter count;
  DSPI *gen = make("gen", 2, constantHalf, &count);
  DSPConnectionI *c = nullptr;
  ASSERT_EQ(system.soundCard->addInput(gen, &c), KREL_OK);
  // Identity levels pass through, which ends their fade-in at once.
  const float unity[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  ASSERT_EQ(c->setLevels(unity, 2), KREL_OK);
  std::vector<int16_t> out(2 * 256);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 0);
  EXPECT_EQ(c->mCurrent[0][0], 1.0f);
  // Two changes before the next mix make one ramp: the current levels are still 1, and the targets
  // become 0.8 x 0.5 = 0.4 and 0.3 x 0.5 = 0.15. The full 64 frames lie ahead, so after 40 frames
  // 24 are left.
  ASSERT_EQ(c->setVolume(0.5f), KREL_OK);
  const float levels[4] = {0.8f, 0.0f, 0.0f, 0.3f};
  ASSERT_EQ(c->setLevels(levels, 2), KREL_OK);
  ASSERT_EQ(graph.mix(out.data(), 40), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 24);
  // Index 78 is the left sample of frame 39, the last one of this mix. The generator's 0.5 is
  // scaled by a level going from 1 to 0.4.
  EXPECT_GT(out[0], out[78]) << "left falls from 0.5 toward 0.2";
  ASSERT_EQ(graph.mix(out.data(), 24), KREL_OK);
  EXPECT_EQ(c->mRampRemaining, 0);
  EXPECT_EQ(c->mCurrent[0][0], 0.8f * 0.5f);
  EXPECT_EQ(c->mCurrent[1][1], 0.3f * 0.5f);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  const float left = 0.8f * 0.5f * 0.5f, rightLevel = 0.3f * 0.5f * 0.5f;
  // Left is 0.2 x 32768 = 6553.6, truncated to 6553, and right is 0.075 x 32768 = 2457.6,
  // truncated to 2457. Indices 10 and 11 are the two channels of frame 5.
  EXPECT_EQ(out[10], static_cast<int16_t>(left * 32768.0f));
  EXPECT_EQ(out[11], static_cast<int16_t>(rightLevel * 32768.0f));
}

// Table of default matrices by mode and input channel count. Mode 1 sums both inputs into row 0
// and leaves row 1 silent, the fourth input channel count keeps the plain stereo identity in these
// two columns, and mode 77, which matches nothing, gives all zeros.
TEST_F(KrelDspGraph, DefaultLevelsBySpeakerMode) {
  DSPI *a = make("a", 0, nullptr);
  DSPConnectionI *c = nullptr;
  ASSERT_EQ(system.connectionPool.alloc(&c, 1), KREL_OK);
  struct Case {
    int mode, inChannels;
    float l0, l1, r0, r1;
  } cases[] = {
      {2, 1, std::sqrt(0.5f), 0, std::sqrt(0.5f), 0}, {1000, 1, 0.5f, 0, 0.5f, 0},
      {5, 1, std::sqrt(0.5f), 0, std::sqrt(0.5f), 0}, {2, 2, 1, 0, 0, 1},
      {0, 2, 1, 0, 0, 1},                             {1, 2, 1, 1, 0, 0},
      {2, 4, 1, 0, 0, 1},                             {77, 2, 0, 0, 0, 0},
  };
  for (const Case &k : cases) {
    // Resetting keeps the levels of one case from showing through in the next, which matters most
    // for the case that expects zeros. The input is then set by hand, without an entry in the
    // unit's output list.
    c->reset();
    c->mInput = a;
    ASSERT_EQ(c->setDefaultLevels(0.0f, 2, k.inChannels, k.mode), KREL_OK);
    EXPECT_EQ(c->mLevels[0][0], k.l0) << k.mode << "/" << k.inChannels;
    EXPECT_EQ(c->mLevels[0][1], k.l1) << k.mode << "/" << k.inChannels;
    EXPECT_EQ(c->mLevels[1][0], k.r0) << k.mode << "/" << k.inChannels;
    EXPECT_EQ(c->mLevels[1][1], k.r1) << k.mode << "/" << k.inChannels;
    EXPECT_EQ(c->mLevelsSet, 1);
  }
  // Undoes the hand-made link before the connection goes back, so the pool does not keep a pointer
  // to a unit that TearDown is about to free.
  c->mInput = nullptr;
  system.connectionPool.free(c, 1);
}

// Covers both reasons for refusing a connection, a loop and too great a depth, for immediate and
// queued edits. After each refusal the counts, depths and invariants must be as they were before
// the call.
TEST_F(KrelDspGraph, ConnectingBelowADescendantOrA129thUnitGives14AndLeavesTheGraph) {
  DSPI *a = make("a", 0, nullptr);
  DSPI *b = make("b", 0, nullptr);
  ASSERT_EQ(system.soundCard->addInputNow(a, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(a->addInputNow(b, 1, nullptr, 1), KREL_OK);
  // The sound card reads a and a reads b, so making a an input of b would close a circle and a
  // pass would never end.
  EXPECT_EQ(b->addInputNow(a, 1, nullptr, 1), KREL_ERR_DSP_CONNECTION);
  EXPECT_EQ(graph.lastErrorKind, KREL_DSP_GRAPH_ERROR_LOOP);
  EXPECT_EQ(b->addInputNow(system.soundCard, 1, nullptr, 1), KREL_ERR_DSP_CONNECTION);
  // Queued, the refusal returns the connection to the pool.
  DSPConnectionI *c = nullptr;
  // Queueing succeeds, because the loop is found when the edit is applied. Applying also returns
  // KREL_OK, so a caller learns of this refusal from the graph itself and not from a result code.
  ASSERT_EQ(b->addInput(a, &c), KREL_OK);
  ASSERT_EQ(system.applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(b->mInputCount, 0);
  EXPECT_EQ(a->mOutputCount, 1);
  EXPECT_EQ(c->mInput, nullptr);
  EXPECT_TRUE(a->checkInvariants() && b->checkInvariants());

  // The sound-card unit at depth 0 and 127 more below it fill the depths.
  std::vector<DSPI *> chain = {system.soundCard, a, b};
  // Builds a straight chain in which the index equals the depth: the sound card is 0, a is 1, b is
  // 2, and the loop stops with 128 units, the last at depth 127.
  while (chain.size() < 128) {
    DSPI *u = make("link", 0, nullptr);
    ASSERT_EQ(chain.back()->addInputNow(u, 1, nullptr, 1), KREL_OK) << chain.size();
    chain.push_back(u);
  }
  EXPECT_EQ(chain.back()->mDepth, 127);
  DSPI *extra = make("extra", 0, nullptr);
  // The loops refused above have already raised the counter, so the test compares with a snapshot
  // instead of a fixed number.
  const int errors = graph.errorCount;
  EXPECT_EQ(chain.back()->addInputNow(extra, 1, nullptr, 1), KREL_ERR_DSP_CONNECTION);
  EXPECT_EQ(graph.errorCount, errors + 1);
  EXPECT_EQ(graph.lastErrorKind, KREL_DSP_GRAPH_ERROR_DEPTH);
  EXPECT_EQ(chain.back()->mInputCount, 0);
  EXPECT_EQ(extra->mOutputCount, 0);
  // Depth -1 marks a unit that is not reachable from the sound card. A refused unit must get it
  // back, not keep a depth worked out during the attempt.
  EXPECT_EQ(extra->mDepth, -1);
  // A two-unit fragment below depth 126 is refused whole.
  DSPI *top = make("top", 0, nullptr);
  DSPI *bottom = make("bottom", 0, nullptr);
  ASSERT_EQ(top->addInputNow(bottom, 1, nullptr, 1), KREL_OK);
  // The unit at depth 126 would put top at 127, which fits, and bottom at 128, which does not.
  // Checking just the unit being connected would let this through, so the whole fragment below it
  // has to be measured.
  EXPECT_EQ(chain[126]->addInputNow(top, 1, nullptr, 1), KREL_ERR_DSP_CONNECTION);
  EXPECT_EQ(top->mDepth, -1);
  EXPECT_EQ(bottom->mDepth, -1);
  EXPECT_EQ(chain[126]->mInputCount, 1);
  for (DSPI *u : chain) EXPECT_TRUE(u->checkInvariants());
}

// An insert first breaks a link and then makes two, so a refusal must also restore the link it
// broke. Putting x between depths 126 and 127 would give x depth 127 and push the last unit to
// 128.
TEST_F(KrelDspGraph, AnInsertThatWouldMakeA129thUnitGives14AndKeepsTheOldInput) {
  std::vector<DSPI *> chain = {system.soundCard};
  while (chain.size() < 128) {
    DSPI *u = make("link", 0, nullptr);
    ASSERT_EQ(chain.back()->addInputNow(u, 1, nullptr, 1), KREL_OK) << chain.size();
    chain.push_back(u);
  }
  DSPI *x = make("x", 0, nullptr);
  // The insert itself returns KREL_OK. The depth error appears when the queue is applied, and
  // again not in the result of applying but in the graph's error count and kind.
  ASSERT_EQ(chain[126]->insertInput(x, 0, 0, nullptr), KREL_OK);
  const int errors = graph.errorCount;
  ASSERT_EQ(system.applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(graph.errorCount, errors + 1);
  EXPECT_EQ(graph.lastErrorKind, KREL_DSP_GRAPH_ERROR_DEPTH);
  EXPECT_EQ(input(chain[126], 0), chain[127]);
  EXPECT_EQ(chain[126]->mInputCount, 1);
  EXPECT_EQ(chain[127]->mDepth, 127);
  // Neither count can be negative, so a sum of zero proves both are zero.
  EXPECT_EQ(x->mInputCount + x->mOutputCount, 0);
  for (DSPI *u : chain) EXPECT_TRUE(u->checkInvariants());
}

// Two consumers read the same generator in one pass. It must run for the first and hand its kept
// output to the second: a second run would count twice and would push a stateful generator ahead.
TEST_F(KrelDspGraph, AUnitWithTwoOutputsRunsOncePerPass) {
  Counter count;
  DSPI *shared = make("shared", 1, constantHalf, &count);
  DSPI *left = make("left", 0, copyGain);
  DSPI *right = make("right", 0, copyGain);
  ASSERT_EQ(system.soundCard->addInput(left, nullptr), KREL_OK);
  ASSERT_EQ(system.soundCard->addInput(right, nullptr), KREL_OK);
  ASSERT_EQ(left->addInput(shared, nullptr), KREL_OK);
  ASSERT_EQ(right->addInput(shared, nullptr), KREL_OK);
  std::vector<int16_t> out(2 * 256);
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
    EXPECT_EQ(count.reads, pass);
  }
  EXPECT_EQ(shared->mOutputCount, 2);
  // The shared buffers are chosen by depth alone, so units at one depth use the same memory.
  // Output that a second consumer reads later in the pass needs a place that no neighbour
  // overwrites.
  EXPECT_NE(shared->mBuffer, system.sharedBuffer(shared->mDepth)) << "a private buffer";
  // Both consumers heard it: twice 0.5 x sqrt(0.5).
  const float both = std::sqrt(0.5f) * 0.5f + std::sqrt(0.5f) * 0.5f;
  // Index 200 is the left sample of frame 100 in the third pass, well after the fade-in. The sum
  // is about 0.7071, and the tolerance is two PCM16 steps.
  EXPECT_NEAR(out[200] / 32768.0f, both, 1.0f / 16384);
  // Back to one output: the private buffer goes.
  ASSERT_EQ(right->disconnectNow(shared, nullptr, 1), KREL_OK);
  EXPECT_EQ(shared->mBuffer, system.sharedBuffer(shared->mDepth));
}

// Refuses the allocations of mix buffers while set.
bool gFailBuffers = false;
// Fails just the requests marked as mix buffers, so connections and other memory can still be had.
// Everything else comes from defaultAlloc, which keeps the blocks valid for the default free once
// the callbacks are restored.
void *bufferFailingAlloc(uint32_t size, uint32_t type, const char *source) {
  return gFailBuffers && (type & KREL_MEMORY_DSP_BUFFER) ? nullptr : defaultAlloc(size, type, source);
}

// A second output needs new memory in the middle of an edit that already touches two units' lists.
// When that fails, both lists and both counts must go back, and the first connection must keep
// working.
TEST_F(KrelDspGraph, AQueuedConnectionRefusedForWantOfABufferLeavesListsAndCountsAsTheyWere) {
  DSPI *shared = make("shared", 1, constantHalf);
  DSPI *left = make("left", 0, copyGain);
  DSPI *right = make("right", 0, copyGain);
  ASSERT_EQ(system.soundCard->addInput(left, nullptr), KREL_OK);
  ASSERT_EQ(system.soundCard->addInput(right, nullptr), KREL_OK);
  ASSERT_EQ(left->addInput(shared, nullptr), KREL_OK);
  std::vector<int16_t> out(2 * 256);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  // A second output needs a private buffer, which cannot be had.
  ASSERT_EQ(right->addInput(shared, nullptr), KREL_OK);
  global()->memPool->setCallbacks(bufferFailingAlloc, defaultRealloc, defaultFree);
  gFailBuffers = true;
  // The result is only stored here. The flag and the callbacks are put back before anything is
  // asserted, so a failing expectation cannot leave later tests with a refusing allocator.
  const KREL_RESULT applied = system.applyPendingGraphChanges(1, nullptr);
  gFailBuffers = false;
  global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
  // Unlike a refusal for a loop or for depth, a lack of memory is reported by the call that
  // applies the queue.
  EXPECT_EQ(applied, KREL_ERR_MEMORY);
  int n = -1;
  ASSERT_EQ(right->getInputCount(&n, 1), KREL_OK);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(right->mInputs.isEmpty());
  ASSERT_EQ(shared->getOutputCount(&n, 1), KREL_OK);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(right->checkInvariants());
  EXPECT_TRUE(shared->checkInvariants());
  EXPECT_EQ(input(left, 0), shared);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
}

TEST_F(KrelDspGraph, ASingleUnityInputPassesThroughWithoutACopy) {
  Counter count;
  DSPI *gen = make("gen", 1, constantHalf, &count);
  DSPI *plain = make("plain", 0, nullptr);
  ASSERT_EQ(system.soundCard->addInputNow(plain, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(plain->addInputNow(gen, 1, nullptr, 1), KREL_OK);
  float *out = nullptr;
  int channels = 0;
  uint32_t length = 256;
  // Reads the unit directly, the way a consumer would. The returned pointer is the generator's own
  // buffer, so the caller gets mono data at full level and must treat it as belonging to the
  // input.
  ASSERT_EQ(plain->read(&out, &channels, &length, 2, 2, 1), KREL_OK);
  EXPECT_EQ(out, gen->mBuffer);
  EXPECT_EQ(channels, 1);
  EXPECT_FALSE(plain->mFlags & KREL_DSP_FLAG_IDLE);
  // An inactive input leaves the unit idle: its consumer mixes nothing and
  // the target writes silence.
  gen->setActive(false);
  // Filled with 7 so that silence has to be written: a target that skipped the block would leave
  // the 7s in place.
  std::vector<int16_t> pcm(2 * 256, 7);
  ASSERT_EQ(graph.mix(pcm.data(), 256), KREL_OK);
  for (int16_t v : pcm) ASSERT_EQ(v, 0);
}

TEST_F(KrelDspGraph, AMonoInputRoutedToOneSideIsMixedNotPassedThrough) {
  // Levels (1, 0) look like identity over the one input channel, but
  // passing the mono buffer on would let the next connection centre it.
  Counter count;
  DSPI *gen = make("gen", 1, constantHalf, &count);
  DSPI *plain = make("plain", 0, nullptr);
  DSPConnectionI *toPlain = nullptr;
  ASSERT_EQ(system.soundCard->addInputNow(plain, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(plain->addInputNow(gen, 1, nullptr, 1, &toPlain), KREL_OK);
  const float left[2] = {1.0f, 0.0f};
  // One value per row: row 0 takes the mono channel at 1 and row 1 at 0, so the unit's output
  // becomes stereo with sound on the left.
  ASSERT_EQ(toPlain->setLevels(left, 1), KREL_OK);
  toPlain->finishRamp();
  std::vector<int16_t> pcm(2 * 256);
  ASSERT_EQ(graph.mix(pcm.data(), 256), KREL_OK);
  // 0.5 x 32768 = 16384 from the first frame on, because this connection's ramp was finished by
  // hand and the next one passes stereo identity through. Had the mono buffer been passed on and
  // centred, both sides would show about 11585.
  EXPECT_EQ(pcm[0], 16384);
  EXPECT_EQ(pcm[1], 0);
  EXPECT_EQ(pcm[2 * 200], 16384);
  EXPECT_EQ(pcm[2 * 200 + 1], 0);
}

// Hides the peak in one negative sample. Index 7 of an interleaved stereo block is channel 1 of
// frame 3, so a meter that ignores sign, channel or any of the frames would report half the peak.
KREL_RESULT peakRead(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int outChannels, int) {
  const float peak = *static_cast<float *>(state->pluginData);
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(outChannels); ++i) out[i] = i == 7 ? -peak : peak / 2;
  return KREL_OK;
}

// A level of 0 stands for silence and 31 for a peak above 1.0. The levels between grow as the
// signal gets quieter, and the figures fit steps of 2 dB: 0.5 is about -6 dB and gives 3, 0.1 is
// -20 dB and gives 10, 0.001 is -60 dB and gives 30, where the scale ends.
TEST_F(KrelDspGraph, ProfilingMetersPackFiveBitPeakLevels) {
  system.flags |= DSPSystem::kFlagProfiling;
  struct Case {
    float peak;
    int level;
  } cases[] = {{0.00001f, 0}, {1.5f, 31}, {1.0f, 1}, {0.5f, 3}, {0.1f, 10}, {0.001f, 30}, {0.0005f, 30}};
  for (const Case &k : cases) {
    float peak = k.peak;
    DSPI *gen = make("peak", 2, peakRead, &peak);
    ASSERT_EQ(system.soundCard->addInputNow(gen, 1, nullptr, 1), KREL_OK);
    float *out = nullptr;
    int channels = 0;
    uint32_t length = 64;
    ASSERT_EQ(gen->read(&out, &channels, &length, 2, 2, 100), KREL_OK);
    EXPECT_EQ(gen->mMeterChannels, 2);
    EXPECT_EQ(gen->meterLevel(1), k.level) << k.peak;
    EXPECT_EQ(out, gen->mBuffer);
    // With null arguments the unit is cut from all its neighbours. Its data points to a variable
    // of this loop turn, so the unit must not be read again, although it lives until TearDown.
    ASSERT_EQ(gen->disconnectNow(nullptr, nullptr, 1), KREL_OK);
  }
}

// A tracker collects sizes during a pass, and a unit marks itself as counted so that it adds
// nothing when reached by a second path. A call with null clears the mark and so ends the pass.
TEST_F(KrelDspGraph, MemoryIsCountedOncePerPassWithPrivateBuffersAndUnpooledRings) {
  Counter count;
  DSPI *shared = make("shared", 1, constantHalf, &count);
  DSPI *a = make("a", 0, nullptr);
  DSPI *b = make("b", 0, nullptr);
  const uint32_t unit = shared->mDescription.stateSize;
  EXPECT_GE(unit, sizeof(DSPFilter));
  MemoryTracker tracker = {};
  ASSERT_EQ(shared->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), unit);
  ASSERT_EQ(shared->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), unit) << "counted once";
  // Needed before the next measurement: emptying the tracker does not clear the unit's mark, and
  // the unit would otherwise add nothing.
  shared->getMemoryUsed(nullptr);
  ASSERT_EQ(system.soundCard->addInputNow(a, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(system.soundCard->addInputNow(b, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(a->addInputNow(shared, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(b->addInputNow(shared, 1, nullptr, 1), KREL_OK);
  tracker = {};
  ASSERT_EQ(shared->getMemoryUsed(&tracker), KREL_OK);
  // With two consumers the unit owns a private buffer, counted as 4 bytes per float plus 16. The
  // shared buffers of its earlier state were not charged to it.
  EXPECT_EQ(tracker.total(), unit + system.bufferFloats() * 4 + 16);
  // Four pooled rings, then one from the engine pool.
  std::vector<DSPFilter *> watched;
  // The loop uses up the history pool with units 0 to 3, so unit 4 has to take its ring from the
  // engine pool.
  for (int i = 0; i < 5; ++i) {
    watched.push_back(static_cast<DSPFilter *>(make("ring", 0, nullptr)));
    ASSERT_EQ(watched.back()->startHistory(), KREL_OK);
  }
  tracker = {};
  watched[3]->getMemoryUsed(&tracker);
  EXPECT_EQ(tracker.total(), unit);
  tracker = {};
  watched[4]->getMemoryUsed(&tracker);
  // A ring has 16384 frames of 6 channels at 4 bytes each, which is 6 x 65536 = 393216 bytes. The
  // pooled ring of the unit before adds nothing, as the pool's memory is not the unit's.
  EXPECT_EQ(tracker.total(), unit + 6u * 65536);
}

// Channel counts outside the range give an error, but a length that is too large is cut down. The
// length is read and written, so 100000 comes back as 256 with KREL_OK, and a caller must go by
// the returned value.
TEST_F(KrelDspGraph, ReadsWiderThanTheBuffersAreRefused) {
  DSPI *u = make("u", 0, nullptr);
  float *out = nullptr;
  int channels = 0;
  uint32_t length = 64;
  EXPECT_EQ(u->read(&out, &channels, &length, 2, 7, 1), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(u->read(&out, &channels, &length, 2, 0, 1), KREL_ERR_INVALID_PARAM);
  length = 100000;
  EXPECT_EQ(u->read(&out, &channels, &length, 2, 2, 2), KREL_OK);
  EXPECT_EQ(length, 256u);
}

TEST_F(KrelDspGraph, RemovingAnInsertedUnitJoinsItsNeighbours) {
  Counter count;
  DSPI *gen = make("gen", 1, constantHalf, &count);
  DSPI *head = make("head", 0, nullptr);
  DSPI *fx = make("fx", 0, halfGain);
  ASSERT_EQ(system.soundCard->addInput(head, nullptr), KREL_OK);
  ASSERT_EQ(head->addInput(gen, nullptr), KREL_OK);
  // Switched off first to show that an insert activates the unit. Without that, inserting an
  // inactive effect would cut off the signal behind it.
  fx->setActive(false);
  ASSERT_EQ(head->insertInput(fx, 0, 0, nullptr), KREL_OK);
  EXPECT_TRUE(fx->mFlags & KREL_DSP_FLAG_INSERTED);
  EXPECT_EQ(input(head, 0), fx);
  EXPECT_EQ(input(fx, 0), gen);
  EXPECT_TRUE(fx->mFlags & KREL_DSP_FLAG_ACTIVE);
  EXPECT_EQ(fx->mDepth, 2);
  EXPECT_EQ(gen->mDepth, 3);
  // With one input and one output the unit can be taken out without breaking the path: head is
  // joined to gen again, and the mark set by the insert is cleared.
  ASSERT_EQ(fx->remove(), KREL_OK);
  EXPECT_EQ(input(head, 0), gen);
  EXPECT_EQ(head->mInputCount, 1);
  EXPECT_EQ(fx->mInputCount + fx->mOutputCount, 0);
  EXPECT_FALSE(fx->mFlags & KREL_DSP_FLAG_INSERTED);
  // A unit with two inputs is simply disconnected.
  DSPI *gen2 = make("gen2", 1, constantHalf, &count);
  ASSERT_EQ(head->insertInput(fx, 0, 0, nullptr), KREL_OK);
  ASSERT_EQ(system.applyPendingGraphChanges(1, nullptr), KREL_OK);
  ASSERT_EQ(fx->addInputNow(gen2, 1, nullptr, 1), KREL_OK);
  // Two inputs give no single neighbour to put in the unit's place, so all its links are dropped,
  // and head and both generators end up unconnected.
  ASSERT_EQ(fx->remove(), KREL_OK);
  EXPECT_EQ(head->mInputCount, 0);
  EXPECT_EQ(gen->mOutputCount + gen2->mOutputCount, 0);
}

// Fills the pool to its limit of 128 blocks x 768 = 98304 connections. The next request fails, but
// freeing a single connection makes the one after succeed, so the limit counts what is in use and
// freed entries are reused.
TEST_F(KrelDspGraph, ThePoolOf512Has768ConnectionsPerBlockAndNo129thBlock) {
  DSPConnectionPool pool;
  ASSERT_EQ(pool.init(&system, 512, 2, 2), KREL_OK);
  EXPECT_EQ(pool.perBlock(), 768);
  DSPConnectionI *c = nullptr;
  for (int i = 0; i < 128 * 768; ++i) ASSERT_EQ(pool.alloc(&c, 0), KREL_OK) << i;
  EXPECT_EQ(pool.blocksUsed(), 128);
  EXPECT_EQ(pool.alloc(&c, 0), KREL_ERR_MEMORY);
  EXPECT_TRUE(pool.checkInvariants());
  pool.free(c, 0);
  EXPECT_EQ(pool.alloc(&c, 0), KREL_OK);
  pool.close();
  // A pool that was not initialised must give an error of its own, distinct from a full pool.
  DSPConnectionPool bare;
  EXPECT_EQ(bare.alloc(&c, 0), KREL_ERR_UNINITIALIZED);
}

// A connection has two row slots and mixes through a 16 x 16 matrix: pools
// asked for more are refused rather than overrun.
TEST_F(KrelDspGraph, PoolsBeyondTwoRowsOrSixteenColumnsAreRefused) {
  // The shape limits are tested at their edges: 2 x 16 is accepted, while 3 rows or 17 columns are
  // not. The last two rows have a valid shape but a count so large that the size of a block cannot
  // be held in 32 bits, hence a memory error instead of a parameter error.
  struct Case {
    int count, rows, columns;
    KREL_RESULT result;
  } cases[] = {{-1, 2, 2, KREL_ERR_INVALID_PARAM}, {16, 3, 6, KREL_ERR_INVALID_PARAM},
               {16, 8, 8, KREL_ERR_INVALID_PARAM}, {16, 2, 17, KREL_ERR_INVALID_PARAM},
               {16, 2, 16, KREL_OK},               {16, 1, 1, KREL_OK},
               // Blocks whose byte counts overflow 32 bits cannot be made.
               {(1 << 29) - 256, 2, 2, KREL_ERR_MEMORY}, {0x7FFFFFFF, 2, 2, KREL_ERR_MEMORY}};
  for (const Case &k : cases) {
    DSPConnectionPool pool;
    EXPECT_EQ(pool.init(&system, k.count, k.rows, k.columns), k.result) << k.count << ": " << k.rows << "x" << k.columns;
    // Closed after failed initialisations too, so close has to cope with a pool that holds no
    // blocks.
    pool.close();
  }
  // More input channels than columns mix only the columns held.
  DSPConnectionI *c = nullptr;
  ASSERT_EQ(system.connectionPool.alloc(&c, 1), KREL_OK);
  c->reset();
  c->setIdentity();
  // Twenty input channels of 1.0 go into a connection that holds at most 16 columns. With identity
  // levels an output hears its own channel alone, so any other channel leaking in would raise the
  // result above 1.
  std::vector<float> in(20 * 4, 1.0f), out(2 * 4, 0.0f);
  ASSERT_EQ(c->mix(out.data(), in.data(), 2, 20, 4), KREL_OK);
  for (float v : out) EXPECT_EQ(v, 1.0f);
  system.connectionPool.free(c, 1);
}

// 65 blocks of 256 are 16640 frames, 256 more than the ring holds. The newest 256 lie at the
// start, frames 16384 to 16639, the write position is 256, and the entry there is frame 256, the
// oldest one left.
TEST_F(KrelDspGraph, TheHistoryRingWrapsAtFrame16384) {
  Counter count;
  DSPI *gen = make("frames", 1, frameCounter, &count);
  DSPFilter *watched = static_cast<DSPFilter *>(make("watched", 0, nullptr));
  ASSERT_EQ(system.soundCard->addInput(watched, nullptr), KREL_OK);
  ASSERT_EQ(watched->addInput(gen, nullptr), KREL_OK);
  // The history starts before the first mix, so ring index and frame number agree until the wrap.
  // The mono signal reaches the unit at unity, which lets the test compare plain frame numbers.
  ASSERT_EQ(watched->startHistory(), KREL_OK);
  EXPECT_TRUE(system.historyPool.owns(watched->mHistory));
  std::vector<int16_t> out(2 * 256);
  for (int block = 0; block < 65; ++block) ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  float *ring = nullptr;
  uint32_t position = 0, length = 0;
  ASSERT_EQ(watched->getHistory(&ring, &position, &length), KREL_OK);
  EXPECT_EQ(length, 16384u);
  EXPECT_EQ(position, 256u);
  EXPECT_EQ(ring[16383], 16383.0f);
  EXPECT_EQ(ring[0], 16384.0f);
  EXPECT_EQ(ring[255], 16639.0f);
  EXPECT_EQ(ring[256], 256.0f);
}

// The running frame number as PCM16 steps.
KREL_RESULT scaledFrameCounter(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int outChannels, int) {
  Counter *c = static_cast<Counter *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f, ++c->frame) {
    // The half step keeps a value in the middle between two PCM16 steps: frame 300 becomes 300.5
    // after scaling by 32768 and truncates to 300, even if rounding moves it slightly.
    for (int ch = 0; ch < outChannels; ++ch) out[f * outChannels + ch] = (static_cast<float>(c->frame) + 0.5f) / 32768.0f;
  }
  return KREL_OK;
}

// 600 frames are read as 256, 256 and 88. Together with the first mix the generator has made 856
// frames, the tick has gone from 2 to 5, and a step in the expected count would show a block read
// twice or left out.
TEST_F(KrelDspGraph, AMixLongerThanABlockReadsTheGraphPerBlock) {
  Counter count;
  DSPI *gen = make("frames", 2, scaledFrameCounter, &count);
  ASSERT_EQ(system.soundCard->addInput(gen, nullptr), KREL_OK);
  std::vector<int16_t> out(2 * 600, 0x7777);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);  // the connection fades in
  EXPECT_EQ(system.mixTick, 2u);
  // 256-frame blocks: 600 frames take three reads, each with its own tick.
  ASSERT_EQ(graph.mix(out.data(), 600), KREL_OK);
  for (uint32_t f = 0; f < 600; ++f) {
    ASSERT_EQ(out[2 * f], static_cast<int16_t>(256 + f)) << f;
    ASSERT_EQ(out[2 * f + 1], static_cast<int16_t>(256 + f)) << f;
  }
  EXPECT_EQ(count.frame, 856u);
  EXPECT_EQ(system.dspClock, 856u);
  EXPECT_EQ(system.mixTick, 5u);
  EXPECT_EQ(system.mixingNow, 0);
}

// Replaces every second read with 0x1234 frames and notes what it saw.
class NotingHooks : public DSPMixHooks {
 public:
  // Keeps a plain pointer to the system to look at its mixing mark during the calls, so the system
  // must outlive the hooks.
  explicit NotingHooks(DSPSystem *system) : mSystem(system) {}
  // Notes whether the lock hook had already run, which proves the order: edits are applied first,
  // then the lock is taken.
  void editsApplied(KREL_RESULT result) override {
    edits = result;
    editsBeforeLock = locks == 0;
  }
  void locked() override { ++locks; }
  // Returning false lets the graph fill the frames, returning true says the destination is already
  // written. The count goes up after the test, so reads 0, 2 and so on go to the graph. The loop
  // writes 2 x frames values of 16 bits and so assumes stereo PCM16.
  bool replaceRead(uint8_t *destination, uint32_t frames) override {
    markedMixing = markedMixing && mSystem->mixingNow == 1;
    if (reads++ % 2 == 0) return false;
    int16_t *out = reinterpret_cast<int16_t *>(destination);
    for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = 0x1234;
    return true;
  }
  // Starts as an error, so that the later check for KREL_OK fails if the hook was not called.
  KREL_RESULT edits = KREL_ERR_INTERNAL;
  bool editsBeforeLock = false;
  bool markedMixing = true;
  int locks = 0;
  int reads = 0;

 private:
  DSPSystem *mSystem;
};

TEST_F(KrelDspGraph, MixHooksSeeTheEditsAndTheLockAndMayWriteInPlaceOfAGraphRead) {
  Counter count;
  DSPI *gen = make("frames", 2, frameCounter, &count);
  ASSERT_EQ(system.soundCard->addInput(gen, nullptr), KREL_OK);
  NotingHooks hooks(&system);
  std::vector<int16_t> out(2 * 1024, 0x7777);
  uint32_t tick = 40;
  // A frame count that is not a block multiple: a replacement writes the
  // whole request, so it ends the pass.
  ASSERT_EQ(system.mixBlock(out.data(), 1000, 4, &tick, &hooks), KREL_OK);
  EXPECT_EQ(hooks.edits, KREL_OK);
  EXPECT_TRUE(hooks.editsBeforeLock);
  EXPECT_EQ(hooks.locks, 1);
  EXPECT_TRUE(hooks.markedMixing);
  EXPECT_EQ(hooks.reads, 2);
  // One graph read of 256 frames (tick 40), then 744 replaced frames.
  EXPECT_EQ(tick, 41u);
  EXPECT_EQ(count.frame, 256u);
  EXPECT_EQ(system.dspClock, 1000u);
  for (uint32_t f = 256; f < 1000; ++f) ASSERT_EQ(out[2 * f], 0x1234) << f;
  // The first sample after the request must still hold its filler, so the replacement wrote no
  // frame too many.
  EXPECT_EQ(out[2 * 1000], 0x7777);
  EXPECT_EQ(system.mixingNow, 0);
}

// Parameters for the description tests.
const KREL_DSP_PARAMETER_INFO kParameters[2] = {
    {-10.0f, 10.0f, 0.0f, "Gain", "dB", "the gain"},
    {0.0f, 1.0f, 0.5f, "Mix", "", "the mix"},
};
// The parameter callbacks record into globals, since the unit here is made without any pluginData.
// The values carry over between calls, so the test compares the call count with an earlier
// reading.
float gLastParameter;
int gParameterCalls;

KREL_RESULT noteParameter(KREL_DSP_STATE *, int, float value) {
  gLastParameter = value;
  ++gParameterCalls;
  return KREL_OK;
}

KREL_RESULT longText(KREL_DSP_STATE *, int, float *value, char *text) {
  *value = 2.5f;
  // Writes 27 bytes including the terminator, whatever size the caller of getParameter asked for.
  // The unit therefore has to give the callback a buffer of its own and copy a shortened text out.
  std::strcpy(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return KREL_OK;
}

TEST_F(KrelDspGraph, ParametersAreClampedCheckedAndTheirTextAlwaysTerminated) {
  // Built by hand because make offers no way to set parameters. The unit is entered in the list
  // below, so that TearDown frees it as well.
  KREL_DSP_DESCRIPTION_EX d = plainUnitDescription("params", 0, nullptr);
  d.numParameters = 2;
  d.parameters = kParameters;
  d.setParameter = noteParameter;
  d.getParameter = longText;
  DSPI *u = nullptr;
  ASSERT_EQ(system.createDSP(&d, &u), KREL_OK);
  units.push_back(u);
  struct Case {
    int index;
    float value, passed;
  } cases[] = {{0, -20.0f, -10.0f}, {0, 20.0f, 10.0f}, {0, 3.0f, 3.0f}, {1, -1.0f, 0.0f}, {1, 2.0f, 1.0f}};
  // Values outside a parameter's range are cut to its nearest end before the callback sees them:
  // -20 arrives as -10 for the range -10 to 10, and 2 arrives as 1 for the range 0 to 1.
  for (const Case &k : cases) {
    ASSERT_EQ(u->setParameter(k.index, k.value), KREL_OK);
    EXPECT_EQ(gLastParameter, k.passed) << k.index << " " << k.value;
  }
  const int calls = gParameterCalls;
  EXPECT_EQ(u->setParameter(2, 0.5f), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(u->setParameter(-1, 0.5f), KREL_ERR_INVALID_PARAM);
  // An index outside the table must be refused before the callback is reached, which the unchanged
  // call count shows.
  EXPECT_EQ(gParameterCalls, calls);
  char text[40];
  // Filled with a visible letter so that a text copied without its terminator would not compare
  // equal.
  std::memset(text, 'x', sizeof text);
  float value = 0;
  ASSERT_EQ(u->getParameter(0, &value, text, 40), KREL_OK);
  EXPECT_EQ(value, 2.5f);
  // The 26 letters are cut to 16 although the caller offered 40 bytes, so the text has a limit of
  // its own besides the given size.
  EXPECT_STREQ(text, "ABCDEFGHIJKLMNOP");
  char small[8];
  std::memset(small, 'x', sizeof small);
  // A size of 4 leaves room for three letters and the terminator. The byte after it must keep its
  // filler.
  ASSERT_EQ(u->getParameter(0, &value, small, 4), KREL_OK);
  EXPECT_STREQ(small, "ABC");
  EXPECT_EQ(small[4], 'x');
  EXPECT_EQ(u->reset(), KREL_ERR_UNSUPPORTED);
  EXPECT_EQ(u->showDialog(nullptr, 1), KREL_ERR_UNSUPPORTED);
  // Records the class refuses.
  KREL_DSP_DESCRIPTION_EX wide = plainUnitDescription("wide", 7, nullptr);
  DSPI *none = nullptr;
  // Too many channels and a negative count give different errors, and in both cases the output
  // pointer stays null, so a caller can test either one.
  EXPECT_EQ(system.createDSP(&wide, &none), KREL_ERR_TOO_MANY_CHANNELS);
  wide.channels = -1;
  EXPECT_EQ(system.createDSP(&wide, &none), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(none, nullptr);
}

TEST_F(KrelDspGraph, AGeneratorHearsAZeroedOneChannelInput) {
  Counter heard, source;
  DSPI *gen = make("listener", 1, listeningGenerator, &heard);
  DSPI *loud = make("loud", 2, constantHalf, &source);
  ASSERT_EQ(system.soundCard->addInput(gen, nullptr), KREL_OK);
  ASSERT_EQ(gen->addInput(loud, nullptr), KREL_OK);
  std::vector<int16_t> out(2 * 256);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  // The source still runs once, although the generator gets zeros instead of its sound. A
  // generator's inputs are thus kept in step with the graph.
  EXPECT_EQ(source.reads, 1);
  EXPECT_EQ(heard.lastInChannels, 1);
  EXPECT_EQ(heard.lastInputPeak, 0.0f);
}

// Units made in a graph of the test's own shape: a system object's, or a
// bare graph host's for what a system object does not set (spare buffers,
// the history pool's size, block lengths past its limits).
class LocalSystem {
 public:
  // Initialisers run in the order of declaration, so the object exists by the time the reference
  // is bound to the system inside it. A failed init is kept in ok, as a constructor cannot use
  // fatal assertions.
  explicit LocalSystem(const GraphShape &shape) : object(new GraphSystem(shape)), system(**object) {
    ok = object->initResult() == KREL_OK;
  }
  // Leaves the object pointer null, and the destructor and make use that to tell a bare host from
  // a system object.
  explicit LocalSystem(const DSPGraphSettings &settings) : system(host) { ok = host.initGraph(settings) == KREL_OK; }
  // Units go first, while their graph still exists. A bare host is then closed by hand; a system
  // object is cleaned up when its owning pointer is destroyed after this body.
  ~LocalSystem() {
    for (DSPI *u : units) system.freeUnit(u);
    if (!object) host.closeGraph();
  }
  // A copy would have its reference bound to the system of the original and would free the same
  // units a second time.
  LocalSystem(const LocalSystem &) = delete;
  LocalSystem &operator=(const LocalSystem &) = delete;
  DSPI *make(const char *name, int channels, KREL_DSP_READCALLBACK read, void *data = nullptr,
             int kind = KREL_DSP_IMPL_FILTER, KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCMFLOAT) {
    KREL_DSP_DESCRIPTION_EX d = plainUnitDescription(name, channels, read);
    d.unitKind = kind;
    d.sampleFormat = format;
    DSPI *u = nullptr;
    // A system object creates units through createDSP and a bare host through createUnit; the rest
    // of the set-up is the same for both.
    EXPECT_EQ(object ? (*object)->createDSP(&d, &u) : host.createUnit(&d, &u), KREL_OK);
    if (u) {
      u->mState.pluginData = data;
      u->setActive(true);
      units.push_back(u);
    }
    return u;
  }

 private:
  std::unique_ptr<GraphSystem> object;
  DSPSystem host{};

 public:
  // Declared after both possible owners, which it refers to, so that neither is uninitialised when
  // it is bound.
  DSPSystem &system;
  std::vector<DSPI *> units;
  bool ok = false;
};

// The system object's graph takes the shape set before init: block length,
// rate, format, output channels by speaker mode and input channels (at
// least the outputs), with the channel groups' target unit as the sound
// card's one input; a mix of one block advances the clock by the block.
TEST(KrelDspSystemGraph, TheGraphTakesTheShapeSetBeforeInit) {
  struct Case {
    uint32_t block;
    int outputs, inputs;
    KREL_SOUND_FORMAT format;
    int rate;
    bool profiling;
    int mode;  // the speaker mode the outputs select
  } cases[] = {
      {256, 2, 6, KREL_SOUND_FORMAT_PCM16, 24000, false, 2},
      {64, 1, 8, KREL_SOUND_FORMAT_PCMFLOAT, 44100, false, 1},
      {16384, 2, 1, KREL_SOUND_FORMAT_PCM16, 192000, true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << " frames, " << c.outputs << " outputs");
    GraphShape shape;
    shape.blockLength = c.block;
    shape.outputChannels = c.outputs;
    shape.maxInputChannels = c.inputs;
    shape.outputFormat = c.format;
    shape.outputRate = c.rate;
    shape.profiling = c.profiling;
    GraphSystem graph(shape);
    ASSERT_EQ(graph.initResult(), KREL_OK);
    SystemI &system = *graph;
    // The third case asks for one input with two outputs and must get two. The buffer size follows
    // from the raised number: 16384 x 2 = 32768 floats.
    const int inputs = std::max(c.inputs, c.outputs);
    EXPECT_EQ(system.blockLength, c.block);
    EXPECT_EQ(system.outputChannels, c.outputs);
    EXPECT_EQ(system.DSPSystem::speakerMode, c.mode);
    EXPECT_EQ(system.maxInputChannels, inputs);
    EXPECT_EQ(system.outputRate, c.rate);
    EXPECT_EQ(system.outputFormat, c.format);
    EXPECT_EQ((system.flags & DSPSystem::kFlagProfiling) != 0, c.profiling);
    EXPECT_EQ(system.bufferFloats(), c.block * static_cast<uint32_t>(inputs));
    EXPECT_EQ(system.soundCard->mDescription.channels, c.outputs);
    EXPECT_EQ(system.soundCard->mDescription.sampleFormat, c.format);
    ASSERT_EQ(system.soundCard->mInputCount, 1);
    DSPI *target = nullptr;
    ASSERT_EQ(system.soundCard->getInput(0, &target, nullptr, 1), KREL_OK);
    EXPECT_STREQ(target->mDescription.name, "Krel ChannelGroup Target Unit");
    const uint64_t clock = system.dspClock;
    const uint32_t tick = system.mixTick;
    // Floats take at least as many bytes as either output format in the table needs. The filler of
    // 1.0 makes the silence check fail if the block is not written.
    std::vector<float> out(static_cast<size_t>(c.block) * c.outputs, 1.0f);
    ASSERT_EQ(graph.mix(out.data(), c.block), KREL_OK);
    EXPECT_EQ(system.dspClock, clock + c.block);
    EXPECT_EQ(system.mixTick, tick + 1);
    if (c.format == KREL_SOUND_FORMAT_PCMFLOAT) {
      for (float v : out) ASSERT_EQ(v, 0.0f) << "no channel plays";
    }
    EXPECT_EQ(graph.errorCount, 0);
    EXPECT_TRUE(graph.checkInvariants());
  }
}

// Shapes the system object refuses before init, and what it keeps.
TEST(KrelDspSystemGraph, ShapesOutsideTheLimitsAreRefusedAndTheOldOneKept) {
  // Tries values directly on both sides of the limits: block lengths from 64 to 16384 with at
  // least 2 blocks, rates from 8000 to 192000 and 1 to 16 inputs. A refused call must leave the
  // earlier setting readable, so the value is fetched before and after.
  SystemI *system = nullptr;
  ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
  struct Block {
    uint32_t length;
    int blocks;
    KREL_RESULT result;
  } const blocks[] = {{63, 4, KREL_ERR_INVALID_PARAM},    {16385, 4, KREL_ERR_INVALID_PARAM},
                      {512, 1, KREL_ERR_INVALID_PARAM},   {64, 2, KREL_OK},
                      {16384, 8, KREL_OK}};
  for (const Block &b : blocks) {
    uint32_t before = 0, after = 0;
    int count = 0;
    ASSERT_EQ(system->getDSPBufferSize(&before, &count), KREL_OK);
    EXPECT_EQ(system->setDSPBufferSize(b.length, b.blocks), b.result) << b.length << " x " << b.blocks;
    ASSERT_EQ(system->getDSPBufferSize(&after, &count), KREL_OK);
    EXPECT_EQ(after, b.result == KREL_OK ? b.length : before) << b.length;
  }
  struct Format {
    int rate;
    KREL_SOUND_FORMAT format;
    int inputs;
    KREL_RESULT result;
  } const formats[] = {
      {7999, KREL_SOUND_FORMAT_PCM16, 2, KREL_ERR_INVALID_PARAM},
      {192001, KREL_SOUND_FORMAT_PCM16, 2, KREL_ERR_INVALID_PARAM},
      {48000, static_cast<KREL_SOUND_FORMAT>(0), 2, KREL_ERR_INVALID_PARAM},
      {48000, static_cast<KREL_SOUND_FORMAT>(KREL_SOUND_FORMAT_PCMFLOAT + 1), 2, KREL_ERR_INVALID_PARAM},
      {48000, KREL_SOUND_FORMAT_PCM16, 0, KREL_ERR_INVALID_PARAM},
      {48000, KREL_SOUND_FORMAT_PCM16, 17, KREL_ERR_INVALID_PARAM},
      {8000, KREL_SOUND_FORMAT_PCM8, 1, KREL_OK},
      {192000, KREL_SOUND_FORMAT_PCMFLOAT, 16, KREL_OK},
  };
  for (const Format &f : formats) {
    int rateBefore = 0, rate = 0, inputs = 0;
    ASSERT_EQ(system->getSoftwareFormat(&rateBefore, nullptr, nullptr, nullptr, nullptr, nullptr), KREL_OK);
    EXPECT_EQ(system->setSoftwareFormat(f.rate, f.format, f.inputs), f.result) << f.rate << " " << f.inputs;
    ASSERT_EQ(system->getSoftwareFormat(&rate, nullptr, nullptr, &inputs, nullptr, nullptr), KREL_OK);
    EXPECT_EQ(rate, f.result == KREL_OK ? f.rate : rateBefore) << f.rate;
    if (f.result == KREL_OK) EXPECT_EQ(inputs, f.inputs);
  }
  EXPECT_EQ(system->release(), KREL_OK);
}

TEST(KrelDspBuffers, ABlockLengthWhoseBuffersPass32BitBytesGetsNoBuffers) {
  DSPSystem system{};
  DSPGraphSettings settings;
  // At 6 channels the byte count is 6 x 2^32, which is 0 in 32-bit arithmetic. A wrapped size
  // would ask for almost nothing and seem to succeed, so the size has to be checked before it is
  // narrowed.
  settings.blockLength = 1u << 30;  // 6 channels: 2^32 floats x 4 bytes
  EXPECT_EQ(system.initGraph(settings), KREL_ERR_MEMORY);
  EXPECT_EQ(system.tempBuffer(), nullptr);
  EXPECT_EQ(system.sharedBuffer(0), nullptr);
  // Closing must also work after a failed start, when there are no buffers to give back.
  system.closeGraph();
}

TEST(KrelDspSpareBuffers, SharedUnitsTakeSpareBuffersZeroedAndCountOnlyAllocatedOnes) {
  // Covers no spare, a spare for the one unit, more units than spares, and more spares than units.
  // In the third case the first unit takes the spare and the second has to allocate.
  struct Case {
    int spares;
    int sharedUnits;  // each read by two consumers
  } cases[] = {{0, 1}, {1, 1}, {1, 2}, {3, 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.spares << " spares, " << k.sharedUnits << " shared units");
    DSPGraphSettings settings;
    settings.spareBuffers = k.spares;
    settings.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    LocalSystem local(settings);
    ASSERT_TRUE(local.ok);
    DSPSystem &system = local.system;
    const uint32_t bytes = system.bufferFloats() * 4 + 16;
    // Spare buffers hold the leftovers of an earlier user.
    for (LinkedListNode *p = system.spareBuffers.next; p != &system.spareBuffers; p = p->next) {
      // Dirties the whole buffer. The list is circular with the head as its end mark, and a unit
      // that took a spare without clearing it would show these bytes in the zero check below.
      std::memset(p->data, 0x5A, bytes);
    }
    Counter count;
    std::vector<DSPI *> shared, second;
    for (int i = 0; i < k.sharedUnits; ++i) {
      DSPI *gen = local.make("shared", 1, constantHalf, &count);
      DSPI *a = local.make("a", 0, nullptr);
      DSPI *b = local.make("b", 0, nullptr);
      ASSERT_EQ(system.soundCard->addInputNow(a, 1, nullptr, 1), KREL_OK);
      ASSERT_EQ(system.soundCard->addInputNow(b, 1, nullptr, 1), KREL_OK);
      ASSERT_EQ(a->addInputNow(gen, 1, nullptr, 1), KREL_OK);
      // Read after the first consumer is connected, so any growth comes from the second
      // connection, the one that makes a private buffer necessary.
      const uint32_t poolBytes = global()->memPool->currentBytes();
      ASSERT_EQ(b->addInputNow(gen, 1, nullptr, 1), KREL_OK);
      const bool fromSpare = i < k.spares;
      ASSERT_EQ(gen->mSpareBufferNode != nullptr, fromSpare);
      EXPECT_TRUE(gen->checkInvariants());
      // With three spares and two units the count goes to 2 and then 1. Units beyond the supply
      // leave it at 0.
      EXPECT_EQ(system.spareCount(), std::max(k.spares - i - 1, 0));
      EXPECT_EQ(global()->memPool->currentBytes() > poolBytes, !fromSpare) << "allocated only without a spare";
      for (uint32_t f = 0; f < system.bufferFloats(); ++f) ASSERT_EQ(gen->mBuffer[f], 0.0f) << f;
      MemoryTracker tracker = {};
      ASSERT_EQ(gen->getMemoryUsed(&tracker), KREL_OK);
      // A spare belongs to the graph, so the unit reports its own size alone, while an allocated
      // buffer is added to the unit that owns it.
      EXPECT_EQ(tracker.total(), gen->mDescription.stateSize + (fromSpare ? 0 : bytes));
      gen->getMemoryUsed(nullptr);
      shared.push_back(gen);
      second.push_back(b);
    }
    // Every consumer hears every shared unit: mono at sqrt(0.5) per row.
    std::vector<float> out(2 * 256);
    ASSERT_EQ(system.mixBlock(out.data(), 256), KREL_OK);
    EXPECT_EQ(count.reads, k.sharedUnits) << "each shared unit runs once";
    // Frame 200 is past the fade-in. Two consumers of one unit give 2 x 0.7071 x 0.5 = 0.7071, and
    // two shared units give 1.4142, which float output carries without clipping.
    EXPECT_FLOAT_EQ(out[2 * 200], 2.0f * k.sharedUnits * std::sqrt(0.5f) * 0.5f);
    // Back to one output: spare buffers return to the list, allocated ones
    // are freed.
    for (int i = 0; i < k.sharedUnits; ++i) {
      const bool fromSpare = i < k.spares;
      // Remembered before the disconnect, which clears the field, so the test can recognise the
      // same memory in the spare list.
      void *raw = shared[i]->mPrivateRaw;
      const uint32_t poolBytes = global()->memPool->currentBytes();
      const int sparesBefore = system.spareCount();
      ASSERT_EQ(second[i]->disconnectNow(shared[i], nullptr, 1), KREL_OK);
      EXPECT_EQ(shared[i]->mPrivateRaw, nullptr);
      EXPECT_EQ(shared[i]->mSpareBufferNode, nullptr);
      EXPECT_EQ(shared[i]->mBuffer, system.sharedBuffer(shared[i]->mDepth));
      EXPECT_EQ(system.spareCount(), sparesBefore + (fromSpare ? 1 : 0));
      EXPECT_EQ(global()->memPool->currentBytes() < poolBytes, !fromSpare);
      if (fromSpare) {
        // The buffer is returned at the tail, which in the circular list is the node before the
        // head.
        EXPECT_EQ(system.spareBuffers.prev->data, raw);
      }
    }
    EXPECT_EQ(system.spareCount(), k.spares);
  }
}

// Spins for the microseconds in pluginData, writing 0.5.
KREL_RESULT busyHalf(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int outChannels, int) {
  const uint32_t spin = *static_cast<uint32_t *>(state->pluginData);
  uint32_t start = 0, now = 0;
  KREL_OS_Time_GetMicroseconds(&start);
  do {
    // The difference is taken in unsigned 32-bit arithmetic, so it stays right when the clock
    // wraps: from 4294967290 to 10 is 16. The loop ends once the time has passed, so the spin is a
    // lower bound, not an exact length.
    KREL_OS_Time_GetMicroseconds(&now);
  } while (now - start < spin);
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(outChannels); ++i) out[i] = 0.5f;
  return KREL_OK;
}

TEST(KrelDspFilterMemory, AFilterCountsItsUnpooledRingOnceAPassUnderItsOwnMark) {
  struct Case {
    const char *name;
    int historyCount;  // rings the history pool has room for
    bool history;
    uint32_t ringBytes;  // expected beyond the unit's size
  } cases[] = {
      {"no history", 4, false, 0},
      {"ring from the history pool", 4, true, 0},
      {"ring from the engine pool", 0, true, 6u * 65536},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // A system object's history pool has room for 4 rings.
    DSPGraphSettings settings;
    settings.historyCount = k.historyCount;
    // The cases with four rings use a real system object and the one with none a bare host, so the
    // filter is tested under both owners.
    std::unique_ptr<LocalSystem> made(k.historyCount == 4 ? new LocalSystem(GraphShape()) : new LocalSystem(settings));
    LocalSystem &local = *made;
    ASSERT_TRUE(local.ok);
    DSPI *unit = local.make("watched", 0, nullptr);
    ASSERT_NE(unit, nullptr);
    DSPFilter *filter = static_cast<DSPFilter *>(unit);
    if (k.history) {
      ASSERT_EQ(filter->startHistory(), KREL_OK);
      ASSERT_NE(filter->mHistory, nullptr);
      EXPECT_EQ(local.system.historyPool.owns(filter->mHistory), k.ringBytes == 0);
    }
    const uint32_t expected = unit->mDescription.stateSize + k.ringBytes;
    constexpr int kDspCategory = 14;  // bit 0x4000
    MemoryTracker tracker = {};
    ASSERT_EQ(unit->getMemoryUsed(&tracker), KREL_OK);
    ASSERT_EQ(unit->getMemoryUsed(&tracker), KREL_OK);
    EXPECT_EQ(tracker.total(), expected) << "counted once in a pass";
    EXPECT_EQ(tracker.counters[kDspCategory], expected);
    // The filter has a mark separate from the base unit's. If a change made both set the same one,
    // whichever counted first would keep the other from counting.
    EXPECT_EQ(filter->mFilterCountedMark, 1);
    EXPECT_EQ(unit->mCountedMark, 0) << "the base mark is not the filter's";
    EXPECT_TRUE(unit->checkInvariants());
    // A null pass clears the mark: the next pass counts again.
    ASSERT_EQ(unit->getMemoryUsed(nullptr), KREL_OK);
    EXPECT_EQ(filter->mFilterCountedMark, 0);
    ASSERT_EQ(unit->getMemoryUsed(&tracker), KREL_OK);
    // The tracker was not emptied, so the second pass adds the same amount to the first.
    EXPECT_EQ(tracker.total(), 2 * expected);
  }
}

TEST(KrelDspProfiling, UnitsChargeTheirOwnTimeAndFeedMetersOnlyUnderProfiling) {
  // The generator's spin bounds its own time from below and, being an
  // input, must not reach its consumers' times.
  uint32_t genSpin = 30000, fxSpin = 200;
  // Without profiling, times and meters must stay at zero; with it, both blocks have to give
  // figures in the same range.
  for (const bool profiling : {false, true}) {
    SCOPED_TRACE(profiling ? "profiling" : "not profiling");
    GraphShape shape;
    shape.profiling = profiling;
    LocalSystem local(shape);
    ASSERT_TRUE(local.ok);
    DSPSystem &system = local.system;
    DSPI *gen = local.make("gen", 2, busyHalf, &genSpin);
    DSPI *fx = local.make("fx", 0, busyHalf, &fxSpin);
    ASSERT_EQ(system.soundCard->addInputNow(fx, 1, nullptr, 1), KREL_OK);
    ASSERT_EQ(fx->addInputNow(gen, 1, nullptr, 1), KREL_OK);
    std::vector<int16_t> out(2 * 256);
    for (int block = 0; block < 2; ++block) {
      ASSERT_EQ(system.mixBlock(out.data(), 256), KREL_OK);
      for (DSPI *u : {gen, fx, static_cast<DSPI *>(system.soundCard)}) {
        // The running time must be back at zero after a block, or the next block would start with
        // the remains of this one.
        EXPECT_EQ(u->mCpuTimeRunning, 0) << u->mDescription.name;
      }
      if (!profiling) {
        for (DSPI *u : {gen, fx, static_cast<DSPI *>(system.soundCard)}) {
          EXPECT_EQ(u->mCpuTime, 0) << u->mDescription.name;
          EXPECT_EQ(u->mMeterChannels, 0) << u->mDescription.name;
        }
        continue;
      }
      // The last block's time, not a sum over blocks.
      EXPECT_GE(gen->mCpuTime, genSpin);
      // A sum over two blocks would be at least 60000, so this bound tells the last block's time
      // from a running total. It also leaves the machine 30000 microseconds of slack.
      EXPECT_LT(gen->mCpuTime, 2 * genSpin);
      EXPECT_GE(fx->mCpuTime, fxSpin);
      // The effect spins for 200 microseconds. If the generator's 30000 were charged to it as
      // well, it would pass this limit.
      EXPECT_LT(fx->mCpuTime, genSpin) << "inputs excluded";
      EXPECT_LT(system.soundCard->mCpuTime, genSpin) << "inputs excluded";
      // 0.5 on both channels: level 3 for every unit.
      for (DSPI *u : {gen, fx, static_cast<DSPI *>(system.soundCard)}) {
        EXPECT_EQ(u->mMeterChannels, 2) << u->mDescription.name;
        EXPECT_EQ(u->meterLevel(0), 3) << u->mDescription.name;
        EXPECT_EQ(u->meterLevel(1), 3) << u->mDescription.name;
      }
    }
    if (profiling) {
      // An idle sound card resets its meters to silence of its channels.
      fx->setActive(false);
      // With its one sounding input switched off, the sound card has nothing to mix. The meters
      // must not keep the level 3 of the block before.
      ASSERT_EQ(system.mixBlock(out.data(), 256), KREL_OK);
      EXPECT_EQ(system.soundCard->mMeterChannels, 2);
      EXPECT_EQ(system.soundCard->meterLevel(0), 0);
    }
  }
}

// Halves the mix, noting what it was given.
class HalvingPostProcessor : public DSPPostProcessor {
 public:
  void process(const float *mix, float *destination, uint32_t frames) override {
    ++calls;
    lastDestination = destination;
    lastFrames = frames;
    firstSample = mix[0];
    // Assumes stereo. Input and output are walked in step, so the loop would also work with both
    // pointing to the same buffer.
    for (uint32_t i = 0; i < 2 * frames; ++i) destination[i] = mix[i] * 0.5f;
  }
  int calls = 0;
  float *lastDestination = nullptr;
  uint32_t lastFrames = 0;
  float firstSample = 0.0f;
};

TEST(KrelDspPostProcessor, TheSoundCardMixIsPostProcessedIntoFloatOutputOrBeforeConversion) {
  const KREL_SOUND_FORMAT formats[] = {KREL_SOUND_FORMAT_PCMFLOAT, KREL_SOUND_FORMAT_PCM16};
  for (const KREL_SOUND_FORMAT format : formats) {
    SCOPED_TRACE(format == KREL_SOUND_FORMAT_PCMFLOAT ? "float" : "PCM16");
    GraphShape shape;
    shape.outputFormat = format;
    shape.profiling = true;
    LocalSystem local(shape);
    ASSERT_TRUE(local.ok);
    DSPSystem &system = local.system;
    // Borrowed by the system through a plain pointer and destroyed before it, being declared
    // later. The pointer is therefore cleared at the end of the loop turn, before the units and
    // the system are taken down.
    HalvingPostProcessor post;
    system.postProcessor = &post;
    Counter count;
    DSPI *gen = local.make("gen", 2, constantHalf, &count);
    ASSERT_EQ(system.soundCard->addInputNow(gen, 1, nullptr, 1), KREL_OK);
    // Large enough for either format. In PCM16 the 200 frames take 800 bytes, so the sample at
    // index 400 must still show the filler.
    std::vector<uint8_t> out(2 * 256 * sizeof(float), 0xEE);
    ASSERT_EQ(system.mixBlock(out.data(), 200), KREL_OK);
    ASSERT_EQ(post.calls, 1);
    EXPECT_EQ(post.lastFrames, 200u);
    EXPECT_EQ(post.firstSample, 0.5f) << "the mix itself";
    if (format == KREL_SOUND_FORMAT_PCMFLOAT) {
      // Float output needs no conversion, so the processor writes straight into the caller's
      // memory. For PCM16 it writes to the temporary buffer, which is converted afterwards.
      EXPECT_EQ(post.lastDestination, reinterpret_cast<float *>(out.data()));
      const float *pcm = reinterpret_cast<const float *>(out.data());
      for (int i = 0; i < 400; ++i) ASSERT_EQ(pcm[i], 0.25f) << i;
    } else {
      EXPECT_EQ(post.lastDestination, system.tempBuffer());
      int16_t want = 0;
      const float quarter = 0.25f;
      convertSamples(&want, &quarter, KREL_SOUND_FORMAT_PCM16, KREL_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 1.0f);
      const int16_t *pcm = reinterpret_cast<const int16_t *>(out.data());
      for (int i = 0; i < 400; ++i) ASSERT_EQ(pcm[i], want) << i;
      EXPECT_EQ(pcm[400], static_cast<int16_t>(0xEEEE)) << "nothing past the block";
    }
    // The meters read what goes out: 0.25 is level 6.
    EXPECT_EQ(system.soundCard->meterLevel(0), 6);
    // Another target is not the sound card: converted as it is.
    DSPI *other = local.make("other target", 0, nullptr, nullptr, KREL_DSP_IMPL_TARGET, KREL_SOUND_FORMAT_PCMFLOAT);
    DSPI *gen2 = local.make("gen2", 2, constantHalf, &count);
    ASSERT_EQ(other->addInputNow(gen2, 1, nullptr, 1), KREL_OK);
    std::vector<float> direct(2 * 256);
    uint32_t length = 256;
    // Running a second target directly leaves the call count at 1 and the samples at 0.5, so the
    // processor belongs to the sound card and not to targets in general.
    ASSERT_EQ(other->execute(direct.data(), &length, 2, 2, 77), KREL_OK);
    EXPECT_EQ(direct[0], 0.5f);
    EXPECT_EQ(post.calls, 1);
    // An idle sound card writes silence without post-processing.
    gen->setActive(false);
    ASSERT_EQ(system.mixBlock(out.data(), 200), KREL_OK);
    EXPECT_EQ(post.calls, 1);
    EXPECT_EQ(out[0], 0);
    system.postProcessor = nullptr;
  }
}

TEST(KrelSpeakerLevels, MatricesBySpeakerModeChannelsAndLayout) {
  // FL 0.9, FR 0.8, C 0.7, LFE 0.6, SL 0.5, SR 0.4, BL 0.3, BR 0.2.
  const float lc = std::sqrt(0.9f * 0.9f + 0.7f * 0.7f / 2 + 0.5f * 0.5f / 4);
  // The terms are added as powers: the front at full weight, the centre at half and the side at a
  // quarter. This gives sqrt(1.1175), about 1.057, on the left and sqrt(0.925), about 0.962, on
  // the right.
  const float rc = std::sqrt(0.8f * 0.8f + 0.7f * 0.7f / 2 + 0.4f * 0.4f / 4);
  // The matrices are packed row by row with as many entries per row as the reported columns, so
  // the mode 4 case has 5 rows of 4. In the wider stereo cases the centre 0.7 enters both rows as
  // 0.35 and the left side 0.5 enters row 0 as 0.25. Combinations without a matrix return KREL_OK
  // with 0 columns, so a caller must look at the column count.
  struct Case {
    int mode, n, k, columns;
    std::vector<float> matrix;
  } cases[] = {
      {2, 1, 0, 1, {lc, rc}},
      {2, 2, 0, 2, {lc, 0, 0, rc}},
      {1000, 3, 1, 3, {lc, lc, lc, rc, rc, rc}},
      {2, 6, 3, 6, {0.9f, 0.35f, 0, 0.25f, 0, 0.3f, 0, 0.35f, 0.8f, 0, 0.2f, 0.3f}},
      {2, 8, 0, 8, {0.9f, 0, 0.35f, 0.3f, 0.25f, 0, 0.75f * 0.3f, 0, 0, 0.8f, 0.35f, 0.3f, 0, 0.2f, 0, 0.75f * 0.2f}},
      {1, 2, 0, 2, {lc, std::sqrt(0.8f * 0.8f + 0.7f * 0.7f / 2 + 0.5f * 0.5f / 4)}},
      {3, 1, 0, 1, {0.9f + 0.7f, 0.8f + 0.7f, 0.5f, 0.4f}},
      {3, 2, 2, 2, {0.9f, 0, 0, 0.8f, 0.5f, 0, 0, 0.4f}},
      {4, 4, 0, 4, {0.9f, 0, 0, 0, 0, 0.8f, 0, 0, 0.35f, 0.35f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.4f}},
      {3, 5, 0, 0, {}},
      {12, 2, 0, 0, {}},
  };
  for (const Case &c : cases) {
    // Filled with -1, a value none of the expected matrices contain, so an entry that was not
    // written is noticed.
    std::vector<float> m(8 * 8, -1.0f);
    int columns = -1;
    ASSERT_EQ(buildSpeakerLevels(0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, c.mode, c.n, c.k, m.data(), &columns),
              KREL_OK);
    EXPECT_EQ(columns, c.columns) << c.mode << "/" << c.n << "/" << c.k;
    for (size_t i = 0; i < c.matrix.size(); ++i) {
      EXPECT_FLOAT_EQ(m[i], c.matrix[i]) << c.mode << "/" << c.n << "/" << c.k << " entry " << i;
    }
  }
  int columns = 0;
  EXPECT_EQ(buildSpeakerLevels(1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 0, nullptr, &columns), KREL_ERR_INVALID_PARAM);
}

}  // namespace
}  // namespace Krel
