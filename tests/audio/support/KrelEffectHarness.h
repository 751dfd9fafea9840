// Runs one effect unit of a description record under a system object: the
// unit is created through the system (its create callback applying the
// defaults) and its read callback is called directly on caller buffers,
// so blocks of any channel count and mask reach it exactly.
#ifndef KREL_EFFECT_HARNESS_H
#define KREL_EFFECT_HARNESS_H

#include "audio/src/krel_dsp_unit.h"
#include "tests/audio/support/KrelGraphSystem.h"
#include "tests/audio/support/KrelUnitBlocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Krel {

class EffectHarness {
 public:
  // outputChannels 0: the unit is made and run while the system reports
  // no output channels (its graph is stereo); a rate outside the system's
  // 8000-192000 Hz reaches the unit the same way (the graph runs at 48 kHz).
  explicit EffectHarness(const KREL_DSP_DESCRIPTION_EX *description, int rate = 44100, int outputChannels = 2)
      : graph(shape(rate, outputChannels)), system(*graph) {
    EXPECT_EQ(KREL_OK, graph.initResult());
    graphChannels = system.outputChannels;
    graphRate = system.outputRate;
    if (outputChannels == 0) system.outputChannels = 0;
    system.outputRate = rate;
    createResult = system.createDSP(description, &unit);
  }
  ~EffectHarness() {
    if (unit) system.freeUnit(unit);
    system.outputChannels = graphChannels;
    system.outputRate = graphRate;
  }
  EffectHarness(const EffectHarness &) = delete;
  EffectHarness &operator=(const EffectHarness &) = delete;

  KREL_RESULT set(int index, float value) { return unit->setParameter(index, value); }
  float get(int index, char *text = nullptr) {
    float value = -12345.0f;
    char buffer[32] = {};
    EXPECT_EQ(KREL_OK, unit->getParameter(index, &value, text ? text : buffer, 32));
    return value;
  }
  // Runs the read callback over `in` (frames x channels, interleaved).
  std::vector<float> run(const std::vector<float> &in, int channels, KREL_RESULT *resultOut = nullptr) {
    std::vector<float> input(in.empty() ? std::vector<float>(1, 0.0f) : in);
    std::vector<float> out(in.size(), -777.0f);
    const KREL_RESULT result = readUnit(unit, input.data(), out.data(), in.size(), channels);
    if (resultOut) *resultOut = result;
    return out;
  }
  // The same input in blocks of `block` frames.
  std::vector<float> runBlocks(const std::vector<float> &in, int channels, uint32_t block) {
    return inBlocks(in, channels, block, [&](const std::vector<float> &part) { return run(part, channels); });
  }
  template <class T>
  T *data() {
    return unitData<T>(&unit->mState);
  }

  GraphSystem graph;
  SystemI &system;
  DSPI *unit = nullptr;
  KREL_RESULT createResult = KREL_OK;

 private:
  int graphChannels = 0;
  int graphRate = 0;
  static GraphShape shape(int rate, int outputChannels) {
    GraphShape s;
    s.outputChannels = outputChannels == 0 ? 2 : outputChannels;
    s.maxInputChannels = 8;
    s.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    s.outputRate = rate >= 8000 && rate <= 192000 ? rate : 48000;
    return s;
  }
};

// Deterministic noise in [-amplitude, amplitude).
inline std::vector<float> noiseBlock(size_t count, float amplitude, uint32_t seed) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

// A Python interpreter that imports numpy and scipy (the references of the
// response tests), or empty when there is none.
inline std::string referencePython() {
  for (const char *candidate : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(candidate) + " -c 'import numpy, scipy' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return candidate;
  }
  return std::string();
}

// Runs `script` under the reference Python with the samples as a raw
// float32 file named by sys.argv[1]; returns what it printed.
inline std::string runReference(const std::string &python, const std::string &script,
                                const std::vector<float> &samples) {
  char path[] = "/tmp/krel-reference-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::string();
  FILE *file = fdopen(fd, "wb");
  std::fwrite(samples.data(), sizeof(float), samples.size(), file);
  std::fclose(file);
  const std::string command = python + " -c '" + script + "' " + path;
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  std::remove(path);
  return output;
}

}  // namespace Krel

#endif
