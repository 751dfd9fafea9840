// The effect units on one 60 s stereo signal at 44100 Hz, read in
// 1024-frame blocks straight through each unit's read callback (counter:
// us_per_block). The filters run converged and changing: the units that
// glide are held mid-glide on every frame of the block (their current
// cutoff put back to 10 Hz, target 22000 Hz, before each quarter block,
// shorter than the glide), the others get a parameter change before every
// block. Against sox running the matching effect over the same signal
// from a raw float file to /dev/null (counter: us_per_audio_second, which
// our rows also report: us_per_block x 44100 / 1024): lowpass, highpass and
// equalizer for the filters, delay, compand for the compressor and the
// normalizer, overdrive for the distortion, tremolo, and synth for the
// oscillator (which writes one channel per block).
#include "audio/src/krel_dsp_compressor.h"
#include "audio/src/krel_dsp_delay.h"
#include "audio/src/krel_dsp_distortion.h"
#include "audio/src/krel_dsp_highpass.h"
#include "audio/src/krel_dsp_itlowpass.h"
#include "audio/src/krel_dsp_lowpass.h"
#include "audio/src/krel_dsp_normalize.h"
#include "audio/src/krel_dsp_oscillator.h"
#include "audio/src/krel_dsp_parameq.h"
#include "audio/src/krel_dsp_simplefilters.h"
#include "audio/src/krel_dsp_tremolo.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kFrames = 1024;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;

// A swept sine plus noise, both channels.
const std::vector<float> &signal() {
  static const std::vector<float> s = [] {
    std::vector<float> v(static_cast<size_t>(kRate) * kSeconds * kChannels);
    std::mt19937 random(60);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    double phase = 0.0;
    for (size_t f = 0; f < v.size() / kChannels; ++f) {
      const double t = static_cast<double>(f) / kRate;
      phase += 2.0 * M_PI * (50.0 + 15000.0 * t / kSeconds) / kRate;
      v[f * 2] = static_cast<float>(0.5 * std::sin(phase)) + noise(random);
      v[f * 2 + 1] = static_cast<float>(0.5 * std::cos(phase)) + noise(random);
    }
    return v;
  }();
  return s;
}

const std::string &signalFile() {
  static const std::string name = [] {
    char path[] = "/tmp/bench_effects_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::string();
    const std::vector<float> &s = signal();
    const char *p = reinterpret_cast<const char *>(s.data());
    size_t left = s.size() * sizeof(float);
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    close(fd);
    return std::string(path);
  }();
  return name;
}

Krel::SystemI &system() {
  static Krel::GraphSystem graph([] {
    Krel::GraphShape shape;
    shape.blockLength = kFrames;
    shape.outputRate = kRate;
    return shape;
  }());
  return *graph;
}

void reportPerBlock(benchmark::State &state, double seconds, int64_t blocks) {
  const double us = seconds * 1e6 / static_cast<double>(blocks);
  state.counters["us_per_block"] = us;
  state.counters["us_per_audio_second"] = us * kRate / kFrames;
}

// Puts a gliding unit's current cutoff back to the start of its glide.
using Rewind = void (*)(Krel::DSPI *unit);

void rewindLowpass(Krel::DSPI *unit) { Krel::DSPLowPass::of(&unit->mState)->cutoffCurrent = 10.0f; }
void rewindHighpass(Krel::DSPI *unit) { Krel::DSPHighPass::of(&unit->mState)->cutoffCurrent = 10.0f; }

// Runs a unit over the signal block after block; with `change`, either
// holds it mid-glide (rewind) or sets parameter `index` to alternate
// between two values before every block.
void runUnit(benchmark::State &state, const KREL_DSP_DESCRIPTION_EX *record, int index, float a, float b,
             bool change, Rewind rewind) {
  Krel::DSPI *unit = nullptr;
  if (system().createDSP(record, &unit) != KREL_OK) {
    state.SkipWithError("unit creation failed");
    return;
  }
  const std::vector<float> &in = signal();
  std::vector<float> out(kFrames * kChannels);
  const size_t blocks = in.size() / (kFrames * kChannels);
  size_t at = 0;
  int64_t done = 0;
  double seconds = 0.0;
  if (change && rewind) unit->setParameter(0, 22000.0f);
  for (auto _ : state) {
    float *block = const_cast<float *>(in.data() + at * kFrames * kChannels);
    std::chrono::steady_clock::time_point t0;
    if (change && rewind) {
      constexpr uint32_t kQuarter = kFrames / 4;
      t0 = std::chrono::steady_clock::now();
      for (uint32_t q = 0; q < 4; ++q) {
        rewind(unit);
        unit->mDescription.read(&unit->mState, block + q * kQuarter * kChannels, out.data() + q * kQuarter * kChannels,
                                kQuarter, kChannels, kChannels);
      }
    } else {
      if (change) unit->setParameter(index, (done & 1) ? a : b);
      t0 = std::chrono::steady_clock::now();
      unit->mDescription.read(&unit->mState, block, out.data(), kFrames, kChannels, kChannels);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out.data());
    at = (at + 1) % blocks;
    ++done;
  }
  reportPerBlock(state, seconds, done);
  system().freeUnit(unit);
}

// sox over the 60 s file; the time is per run of the whole file.
void runSox(benchmark::State &state, const char *effect) {
  const std::string &file = signalFile();
  if (file.empty() || std::system("sox --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("sox or the signal file is missing");
    return;
  }
  const std::string cmd = "sox -t f32 -r " + std::to_string(kRate) + " -c 2 " + file + " -t f32 /dev/null " + effect;
  double seconds = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("sox failed");
      return;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    seconds += s;
    ++runs;
  }
  const double perAudioSecond = seconds * 1e6 / static_cast<double>(runs) / kSeconds;
  state.counters["us_per_audio_second"] = perAudioSecond;
  state.counters["us_per_block"] = perAudioSecond * kFrames / kRate;
}

struct UnitRow {
  const char *name;
  const KREL_DSP_DESCRIPTION_EX *(*record)();
  int index;
  float a, b;     // the values a changing row alternates between
  Rewind rewind;  // for the units that glide
};

const UnitRow kRows[] = {
    {"Lowpass", Krel::DSPLowPass::getDescriptionRecord, 0, 500.0f, 15000.0f, rewindLowpass},
    {"ITLowpass", Krel::DSPITLowPass::getDescriptionRecord, 0, 500.0f, 15000.0f, nullptr},
    {"Highpass", Krel::DSPHighPass::getDescriptionRecord, 0, 500.0f, 15000.0f, rewindHighpass},
    {"LowpassSimple", Krel::DSPLowPassSimple::getDescriptionRecord, 0, 500.0f, 15000.0f, nullptr},
    {"HighpassSimple", Krel::DSPHighPassSimple::getDescriptionRecord, 0, 500.0f, 15000.0f, nullptr},
    {"ParamEQ", Krel::DSPParamEQ::getDescriptionRecord, 2, 0.5f, 2.0f, nullptr},
    {"Delay", Krel::DSPDelay::getDescriptionRecord, 0, 2.0f, 5.0f, nullptr},
    {"Compressor", Krel::DSPCompressor::getDescriptionRecord, 0, -20.0f, -10.0f, nullptr},
    {"Distortion", Krel::DSPDistortion::getDescriptionRecord, 0, 0.3f, 0.7f, nullptr},
    {"Normalize", Krel::DSPNormalize::getDescriptionRecord, 2, 10.0f, 20.0f, nullptr},
    {"Tremolo", Krel::DSPTremolo::getDescriptionRecord, 1, 0.5f, 1.0f, nullptr},
    {"Oscillator", Krel::DSPOscillator::getDescriptionRecord, 1, 220.0f, 440.0f, nullptr},
};

const struct {
  const char *name;
  const char *effect;
} kSoxRows[] = {
    {"lowpass", "lowpass 1000"},
    {"highpass", "highpass -2 1000"},
    {"equalizer", "equalizer 8000 1q 0"},
    {"delay", "delay 0 0.005"},
    {"compand", "compand 0.05,0.05 -60,-60,-20,-20,0,-20"},
    {"overdrive", "overdrive 10"},
    {"tremolo", "tremolo 5 100"},
    {"synth", "synth sine 220"},
};

int registerAll() {
  for (const UnitRow &row : kRows) {
    benchmark::RegisterBenchmark((std::string("Effect/") + row.name + "/converged").c_str(),
                                 [row](benchmark::State &s) { runUnit(s, row.record(), row.index, row.a, row.b, false, row.rewind); });
    benchmark::RegisterBenchmark((std::string("Effect/") + row.name + "/changing").c_str(),
                                 [row](benchmark::State &s) { runUnit(s, row.record(), row.index, row.a, row.b, true, row.rewind); });
  }
  for (const auto &row : kSoxRows) {
    const char *effect = row.effect;
    benchmark::RegisterBenchmark((std::string("Sox/") + row.name).c_str(),
                                 [effect](benchmark::State &s) { runSox(s, effect); })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}

const int sRegistered = registerAll();

}  // namespace
