// One filter unit under a system object at a chosen output rate, its
// read callback driven block by block with interleaved float buffers.
#ifndef KREL_FILTER_HARNESS_H
#define KREL_FILTER_HARNESS_H

#include "audio/src/krel_dsp_filterframe.h"
#include "tests/audio/support/KrelGraphSystem.h"
#include "tests/audio/support/KrelUnitBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Krel {

class FilterHarness {
 public:
  FilterHarness(const KREL_DSP_DESCRIPTION_EX *record, int rate) : mSystem(shape(rate)) {
    mInit = mSystem.initResult();
    if (mInit == KREL_OK) mInit = mSystem->createDSP(record, &mUnit);
  }
  ~FilterHarness() {
    if (mUnit) mSystem->freeUnit(mUnit);
  }
  FilterHarness(const FilterHarness &) = delete;
  FilterHarness &operator=(const FilterHarness &) = delete;

  bool ok() const { return mInit == KREL_OK && mUnit; }
  KREL_RESULT initResult() const { return mInit; }
  DSPI *unit() { return mUnit; }
  KREL_DSP_STATE *state() { return &mUnit->mState; }
  template <class Fields>
  Fields *fields() {
    return FilterLayout<Fields>::of(state());
  }

  void set(int index, float value) { EXPECT_EQ(mUnit->setParameter(index, value), KREL_OK); }
  float get(int index, std::string *text = nullptr) {
    float value = -1.0f;
    char buffer[32] = {};
    EXPECT_EQ(mUnit->getParameter(index, &value, buffer, sizeof buffer), KREL_OK);
    if (text) *text = buffer;
    return value;
  }
  // One read of `in` (frames x channels interleaved) under the mask.
  std::vector<float> run(const std::vector<float> &in, int channels, uint16_t mask = 0xFFFF) {
    std::vector<float> out(in.size(), -7.0f);
    mUnit->mState.channelMask = mask;
    EXPECT_EQ(readUnit(mUnit, in.data(), out.data(), in.size(), channels), KREL_OK);
    return out;
  }
  // A mono signal through the unit in blocks of `block` frames.
  std::vector<float> runBlocks(const std::vector<float> &in, size_t block) {
    return inBlocks(in, 1, block, [&](const std::vector<float> &part) { return run(part, 1); });
  }

 private:
  static GraphShape shape(int rate) {
    GraphShape s;
    s.blockLength = 1024;
    s.outputRate = rate;
    return s;
  }
  GraphSystem mSystem;
  DSPI *mUnit = nullptr;
  KREL_RESULT mInit = KREL_ERR_INVALID_PARAM;
};

// Frames x channels of a deterministic signal well above the offset.
inline std::vector<float> filterTestSignal(uint32_t frames, int channels, uint32_t seed = 1) {
  std::vector<float> v(static_cast<size_t>(frames) * channels);
  uint32_t s = seed;
  for (float &x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) / static_cast<float>(1 << 23) * 0.8f;
  }
  return v;
}

inline std::vector<float> sine(double frequency, double rate, size_t frames, double amplitude = 0.5) {
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
  return v;
}

}  // namespace Krel

#endif
