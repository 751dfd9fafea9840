// The room reverb and the delay and modulation effects on 60 s of stereo
// noise at 44100 Hz in 1024-frame blocks, each unit made by a system object
// (counters: us_per_block, and s_per_audio_s, the CPU time
// per second of audio); against the sox program's effects on the same 60 s
// as a 16-bit WAV file, timed from outside (s_per_audio_s: wall time per
// second of audio; SoxBaseline reads and discards the file with no effect,
// the share of every sox figure that is not the effect).
#include "audio/src/krel_dsp_chorus.h"
#include "audio/src/krel_dsp_echo.h"
#include "audio/src/krel_dsp_flange.h"
#include "audio/src/krel_dsp_itecho.h"
#include "audio/src/krel_dsp_pitchshift.h"
#include "audio/src/krel_dsp_sfxreverb.h"
#include "audio/src/krel_dspi.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 1024;
constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr uint32_t kTotalFrames = kRate * kSeconds;

const std::vector<float> &signal() {
  static const std::vector<float> s = [] {
    std::vector<float> v(2 * static_cast<size_t>(kTotalFrames));
    std::mt19937 random(60);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (float &x : v) x = unit(random);
    return v;
  }();
  return s;
}

void perBlock(benchmark::State &state) {
  const double blocks = static_cast<double>(state.iterations());
  state.counters["us_per_block"] =
      benchmark::Counter(blocks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["s_per_audio_s"] = benchmark::Counter(blocks * kFrames / kRate, benchmark::Counter::kIsRate |
                                                                                      benchmark::Counter::kInvert);
}

// Runs a unit's read callback over the signal, block after block.
void runUnit(benchmark::State &state, const KREL_DSP_DESCRIPTION_EX *description,
             const std::vector<std::pair<int, float>> &parameters) {
  Krel::GraphShape shape;
  shape.blockLength = kFrames;
  shape.outputRate = kRate;
  shape.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  Krel::GraphSystem graph(shape);
  if (graph.initResult() != KREL_OK) {
    state.SkipWithError("no system");
    return;
  }
  Krel::SystemI &system = *graph;
  Krel::DSPI *unit = nullptr;
  if (system.createDSP(description, &unit) != KREL_OK) {
    state.SkipWithError("unit not created");
    return;
  }
  for (const auto &p : parameters) unit->setParameter(p.first, p.second);
  system.applyPendingGraphChanges(1, nullptr);
  const std::vector<float> &in = signal();
  std::vector<float> input(2 * kFrames), out(2 * kFrames);
  uint32_t frame = 0;
  unit->mState.instance = unit;
  for (auto _ : state) {
    std::copy(in.begin() + 2 * frame, in.begin() + 2 * (frame + kFrames), input.begin());
    unit->mDescription.read(&unit->mState, input.data(), out.data(), kFrames, 2, 2);
    benchmark::DoNotOptimize(out.data());
    frame = frame + 2 * kFrames > kTotalFrames ? 0 : frame + kFrames;
  }
  perBlock(state);
  system.freeUnit(unit);
}

void BM_SfxReverb(benchmark::State &state) {
  using R = Krel::DSPSfxReverb;
  // A medium room, dry and wet.
  runUnit(state, R::getDescriptionRecord(),
          {{R::kRoom, -1000.0f}, {R::kRoomHF, -100.0f}, {R::kDecayTime, 1.49f}, {R::kDecayHFRatio, 0.83f},
           {R::kReflections, -2602.0f}, {R::kReflectDelay, 0.007f}, {R::kReverb, 200.0f},
           {R::kReverbDelay, 0.011f}});
}
BENCHMARK(BM_SfxReverb);

// A fifth up with the largest transform.
void BM_PitchShift(benchmark::State &state) {
  runUnit(state, Krel::DSPPitchShift::getDescriptionRecord(), {{0, 1.5f}, {1, 4096.0f}});
}
BENCHMARK(BM_PitchShift);

void BM_Chorus(benchmark::State &state) { runUnit(state, Krel::DSPChorus::getDescriptionRecord(), {}); }
BENCHMARK(BM_Chorus);

void BM_Flange(benchmark::State &state) { runUnit(state, Krel::DSPFlange::getDescriptionRecord(), {}); }
BENCHMARK(BM_Flange);

// 500 ms, decay 0.5, dry and wet 1.
void BM_Echo(benchmark::State &state) { runUnit(state, Krel::DSPEcho::getDescriptionRecord(), {}); }
BENCHMARK(BM_Echo);

// 500 ms on both sides, feedback 50%, half wet.
void BM_ITEcho(benchmark::State &state) { runUnit(state, Krel::DSPITEcho::getDescriptionRecord(), {}); }
BENCHMARK(BM_ITEcho);

// The signal as a 16-bit stereo WAV file in the temporary folder.
const std::string &wavFile() {
  static const std::string path = [] {
    const char *dir = std::getenv("TMPDIR");
    std::string p = std::string(dir ? dir : "/tmp") + "/bench_reverb_60s.wav";
    FILE *f = std::fopen(p.c_str(), "wb");
    if (!f) return std::string();
    const uint32_t dataBytes = kTotalFrames * 4;
    auto word = [f](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
    };
    std::fputs("RIFF", f);
    word(36 + dataBytes, 4);
    std::fputs("WAVEfmt ", f);
    word(16, 4);
    word(1, 2);
    word(2, 2);
    word(kRate, 4);
    word(kRate * 4, 4);
    word(4, 2);
    word(16, 2);
    std::fputs("data", f);
    word(dataBytes, 4);
    for (float x : signal()) word(static_cast<uint16_t>(static_cast<int16_t>(x * 32767.0f)), 2);
    std::fclose(f);
    return p;
  }();
  return path;
}

// One sox run over the file per iteration, its output discarded.
void BM_Sox(benchmark::State &state, const char *effect) {
  const std::string &path = wavFile();
  if (path.empty() || std::system("sox --version > /dev/null 2>&1") != 0) {
    state.SkipWithError("sox or the temporary file is missing");
    return;
  }
  const std::string command = "sox -q " + path + " -t null - " + effect + " > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("sox failed: " + command).c_str());
      break;
    }
  }
  state.counters["s_per_audio_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Sox, SoxBaseline, "")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sox, SoxReverb, "reverb")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// The same settings where sox has them: a fifth up (702 cents); three
// 40 ms chorus voices at 0.8 Hz, one a quarter cycle apart; the default
// flanger; one 500 ms echo of decay 0.5.
BENCHMARK_CAPTURE(BM_Sox, SoxPitch, "pitch 702")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sox, SoxChorus, "chorus 0.5 0.9 40 0.5 0.8 1.2 -s 40 0.5 0.8 1.2 -t 40 0.5 0.8 1.2 -s")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sox, SoxFlanger, "flanger")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sox, SoxEcho, "echo 1 1 500 0.5")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
