// Runs effect units straight through their callbacks under a system object:
// units from description records, blocks of interleaved floats through the
// read callback, the pending graph requests applied as before a mix, and an
// allocator that refuses allocations while armed. One test thread.
#ifndef KREL_UNIT_RUNNER_H
#define KREL_UNIT_RUNNER_H

#include "audio/src/krel_memory.h"
#include "tests/audio/support/KrelGraphSystem.h"
#include "tests/audio/support/KrelUnitBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Krel {

// 44.1 kHz stereo, 8 input channels, 256-frame blocks.
constexpr GraphShape unitRunnerShape() {
  GraphShape s;
  s.outputRate = 44100;
  s.outputChannels = 2;
  s.maxInputChannels = 8;
  s.blockLength = 256;
  return s;
}

class UnitRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(graph.initResult(), KREL_OK);
    initFlags = system.DSPSystem::initFlags;
  }
  // Tests may change the channel counts and init flags the units read; the
  // system gets its own back before it closes.
  void TearDown() override {
    refuseAllocations(false);
    for (DSPI *u : units) system.freeUnit(u);
    units.clear();
    system.outputChannels = kShape.outputChannels;
    system.maxInputChannels = kShape.maxInputChannels;
    system.DSPSystem::initFlags = initFlags;
  }
  DSPI *make(const KREL_DSP_DESCRIPTION_EX *record) {
    DSPI *u = nullptr;
    EXPECT_EQ(system.createDSP(record, &u), KREL_OK);
    if (u) units.push_back(u);
    return u;
  }
  // The first error of creating a unit (the unit freed at once).
  KREL_RESULT tryMake(const KREL_DSP_DESCRIPTION_EX *record) {
    DSPI *u = nullptr;
    const KREL_RESULT result = system.createDSP(record, &u);
    if (u) units.push_back(u);
    return result;
  }
  void apply() { ASSERT_EQ(system.applyPendingGraphChanges(1, nullptr), KREL_OK); }
  // One read of `frames` frames of `channels` channels; out is resized.
  KREL_RESULT run(DSPI *u, const std::vector<float> &in, std::vector<float> *out, int channels) {
    out->assign(in.size(), -7.0f);
    return readUnit(u, in.data(), out->data(), in.size(), channels);
  }
  // Runs a long signal through in blocks of `block` frames.
  std::vector<float> runBlocks(DSPI *u, const std::vector<float> &in, int channels, uint32_t block) {
    return inBlocks(in, channels, block, [&](const std::vector<float> &part) {
      std::vector<float> out;
      EXPECT_EQ(run(u, part, &out, channels), KREL_OK);
      return out;
    });
  }
  // While armed, allocations of at least `above` bytes fail once `skip`
  // of them have been served.
  static void *refusingAlloc(uint32_t size, uint32_t type, const char *source) {
    if (sRefuse && size >= sRefuseAbove) {
      if (sRefuseSkip == 0) return nullptr;
      --sRefuseSkip;
    }
    return defaultAlloc(size, type, source);
  }
  void refuseAllocations(bool refuse, uint32_t above = 0, int skip = 0) {
    sRefuse = refuse;
    sRefuseAbove = above;
    sRefuseSkip = skip;
    global()->memPool->setCallbacks(refuse ? refusingAlloc : defaultAlloc, defaultRealloc, defaultFree);
  }
  // The unit's own report: -12345 and "untouched" stay when it writes nothing.
  float parameter(DSPI *u, int index, std::string *text = nullptr) {
    float value = -12345.0f;
    char buffer[32] = "untouched";
    u->mState.instance = u;
    EXPECT_EQ(u->mDescription.getParameter(&u->mState, index, &value, buffer), KREL_OK);
    if (text) *text = buffer;
    return value;
  }

  static inline bool sRefuse = false;
  static inline uint32_t sRefuseAbove = 0;
  static inline int sRefuseSkip = 0;
  static constexpr GraphShape kShape = unitRunnerShape();
  GraphSystem graph{kShape};
  SystemI &system = *graph;
  uint32_t initFlags = 0;  // the system's own
  std::vector<DSPI *> units;
};

}  // namespace Krel

#endif
