// The mixer's hot paths against plain scalar C++ loops of the same
// arithmetic, in 1024-frame blocks: mono into stereo, stereo into stereo,
// a ramped 2 x 2 connection mix and linear 16-bit resampling (counters:
// ns per frame). Then whole graph passes of a system object: a chain of
// 128 units and 32 chains of three units (ns per block of 1024 frames).
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dspi.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Measures engine kernels and scalar loops on the same input, then whole passes through small unit
// graphs. The kernel benchmarks share one Buffers object, filled once from a fixed seed, and the
// plain mixing loops add into its out array, which is not cleared between iterations or
// benchmarks. Each timed loop ends its iteration with ClobberMemory, so the compiler must treat
// the written samples as used and cannot drop the work. The graph benchmarks go through runGraph,
// which builds the units, mixes once untimed, times the passes and frees the units while their
// system still exists.
constexpr uint32_t kFrames = 1024;

// Each array has spare elements past the block (four frames in the stereo ones), since
// interpolation reads one sample beyond the current one. The fixed seed gives every run the same
// samples.
struct Buffers {
  std::vector<float> mono, stereo, out;
  std::vector<int16_t> pcm;
  Buffers() : mono(kFrames + 4), stereo(2 * kFrames + 8), out(2 * kFrames + 8), pcm(2 * kFrames + 8) {
    std::mt19937 random(1024);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float &v : mono) v = unit(random);
    for (float &v : stereo) v = unit(random);
    // Scaling by 32767 keeps the product within 16 bits, so the truncating cast cannot overflow.
    for (int16_t &v : pcm) v = static_cast<int16_t>(unit(random) * 32767.0f);
  }
};

Buffers &buffers() {
  static Buffers b;
  return b;
}

// The rate flag divides the value by the elapsed seconds and the invert flag takes the reciprocal.
// 1000 iterations in 1.024 ms are 1,024,000 frames, which gives 1 ns per frame. Call it after the
// timed loop, when the iteration count is final.
void perFrame(benchmark::State &state) {
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Plain loops: the same expressions, no blocking.
void plainMonoToStereo(const float *in, float *out, uint32_t frames, float gl, float gr) {
  for (uint32_t i = 0; i < frames; ++i) {
    out[2 * i] += gl * in[i];
    out[2 * i + 1] += gr * in[i];
  }
}

void plainStereoToStereo(const float *in, float *out, uint32_t frames, float gl, float gr) {
  for (uint32_t i = 0; i < frames; ++i) {
    out[2 * i] += gl * in[2 * i];
    out[2 * i + 1] += gr * in[2 * i + 1];
  }
}

// Position and step are 32.32 fixed point: the high word is the sample index, the low word the
// fraction. With a step of 0.91875 the third output frame sits at 1.8375, so it takes 0.8375 of
// src[2] and 0.1625 of src[1].
void plainResample16(float *out, uint32_t frames, const int16_t *src, uint64_t position, uint64_t step) {
  for (uint32_t n = 0; n < frames; ++n) {
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    // A fraction just below one can round up to exactly 1.0 in float; the result is then simply
    // src[i + 1].
    const float f = static_cast<float>(static_cast<uint32_t>(position)) * (1.0f / 4294967296.0f);
    // Reads src[i + 1], so the source must hold one sample past the last index. At kStep, 1024
    // frames end at index 939 and read up to 940.
    out[n] = f * (src[i + 1] * (1.0f / 32768.0f)) + (1.0f - f) * (src[i] * (1.0f / 32768.0f));
    position += step;
  }
}

// A 2 x 2 mix with a 64-frame ramp toward new levels, then the full matrix.
struct PlainConnection {
  // Rows are output channels and columns input channels; these are the levels in effect at the
  // current frame.
  float current[2][2] = {{0.5f, 0.1f}, {0.2f, 0.6f}};
  float ramp[2][2] = {};
  int rampRemaining = 0;
  // Steps are taken from the level reached so far, so a new start during a ramp continues without
  // a jump. Going from 0.5 to 0.6 adds 0.0015625 per frame.
  void start(const float levels[2][2]) {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) ramp[r][c] = (levels[r][c] - current[r][c]) * (1.0f / 64);
    rampRemaining = 64;
  }
  // The levels passed here must be the ones last given to start, because the end of the ramp snaps
  // to them. A block shorter than the ramp leaves rampRemaining above zero, and the next call
  // carries on from there.
  void mix(float *out, const float *in, uint32_t frames, const float levels[2][2]) {
    uint32_t f = 0;
    for (; f < frames && rampRemaining > 0; ++f, --rampRemaining) {
      for (int j = 0; j < 2; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < 2; ++k) {
          // The level is used before it is stepped, so the first ramped frame still has the old
          // level.
          sum += current[j][k] * in[2 * f + k];
          current[j][k] += ramp[j][k];
        }
        out[2 * f + j] += sum;
      }
    }
    // Snapping to the exact targets removes the rounding error that 64 float additions leave
    // behind.
    if (rampRemaining == 0) {
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) current[r][c] = levels[r][c];
    }
    for (; f < frames; ++f) {
      // Float addition is not associative, so regrouping these terms can change the last bits of
      // the output.
      out[2 * f] = (out[2 * f] + current[0][0] * in[2 * f]) + current[0][1] * in[2 * f + 1];
      out[2 * f + 1] = (out[2 * f + 1] + current[1][0] * in[2 * f]) + current[1][1] * in[2 * f + 1];
    }
  }
};

void BM_MonoToStereo_Engine(benchmark::State &state) {
  Buffers &b = buffers();
  for (auto _ : state) {
    Krel::mixMonoToStereo(b.mono.data(), b.out.data(), kFrames, 0.25f, -0.25f);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

void BM_MonoToStereo_Plain(benchmark::State &state) {
  Buffers &b = buffers();
  for (auto _ : state) {
    plainMonoToStereo(b.mono.data(), b.out.data(), kFrames, 0.25f, -0.25f);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

void BM_StereoToStereo_Engine(benchmark::State &state) {
  Buffers &b = buffers();
  for (auto _ : state) {
    Krel::mixStereoToStereo(b.stereo.data(), b.out.data(), kFrames, 0.25f, -0.25f);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

void BM_StereoToStereo_Plain(benchmark::State &state) {
  Buffers &b = buffers();
  for (auto _ : state) {
    plainStereoToStereo(b.stereo.data(), b.out.data(), kFrames, 0.25f, -0.25f);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

// A equals the starting matrix of PlainConnection. Each entry of B differs from A by 0.1, so all
// four coefficients move on every switch.
const float kLevelsA[4] = {0.5f, 0.1f, 0.2f, 0.6f};
const float kLevelsB[4] = {0.6f, 0.2f, 0.1f, 0.5f};

// The connection comes straight from the system's pool and is mixed without any units attached. It
// has to go back to the pool before graph is destroyed at the end of the function.
void BM_Ramped2x2_Engine(benchmark::State &state) {
  Krel::GraphShape shape;
  shape.blockLength = kFrames;
  Krel::GraphSystem graph(shape);
  Krel::SystemI &system = *graph;
  Krel::DSPConnectionI *c = nullptr;
  system.connectionPool.alloc(&c, 1);
  c->reset();
  c->setLevels(kLevelsA, 2);
  Buffers &b = buffers();
  bool flip = false;
  for (auto _ : state) {
    // Levels start at A and flip starts false, so the first target is B; alternating gives every
    // iteration a new target to ramp to.
    c->setLevels(flip ? kLevelsA : kLevelsB, 2);
    flip = !flip;
    c->mix(b.out.data(), b.stereo.data(), 2, 2, kFrames);
    benchmark::ClobberMemory();
  }
  perFrame(state);
  system.connectionPool.free(c, 1);
}

void BM_Ramped2x2_Plain(benchmark::State &state) {
  PlainConnection c;
  const float a[2][2] = {{0.5f, 0.1f}, {0.2f, 0.6f}};
  const float b2[2][2] = {{0.6f, 0.2f}, {0.1f, 0.5f}};
  Buffers &b = buffers();
  bool flip = false;
  for (auto _ : state) {
    const float(*levels)[2] = flip ? a : b2;
    c.start(levels);
    flip = !flip;
    c.mix(b.out.data(), b.stereo.data(), kFrames, levels);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

// The ratio 0.91875 in 32.32 fixed point, rounded down. The whole part is 0 and the fraction word
// is 3946001203.
constexpr uint64_t kStep = (44100ull << 32) / 48000;

void BM_Resample16_Engine(benchmark::State &state) {
  Buffers &b = buffers();
  const Krel::DSPPosition step = {static_cast<uint32_t>(kStep), static_cast<uint32_t>(kStep >> 32)};
  for (auto _ : state) {
    // The position is passed by pointer, so it is set back to zero each time to keep every
    // iteration on the same source samples.
    Krel::DSPPosition pos = {0, 0};
    Krel::resampleLinear(b.out.data(), kFrames, b.pcm.data(), KREL_SOUND_FORMAT_PCM16, &pos, step, 1);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

void BM_Resample16_Plain(benchmark::State &state) {
  Buffers &b = buffers();
  for (auto _ : state) {
    plainResample16(b.out.data(), kFrames, b.pcm.data(), 0, kStep);
    benchmark::ClobberMemory();
  }
  perFrame(state);
}

// Ignores its input and writes a constant, so the source adds little to the cost of a pass.
KREL_RESULT toneRead(KREL_DSP_STATE *, float *, float *out, uint32_t length, int outChannels, int) {
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(outChannels); ++i) out[i] = 0.25f;
  return KREL_OK;
}

// Sizes both buffers by the input channel count. After 126 of these units a tone of 0.25 is still
// about 0.07, far from the denormal range that could slow the arithmetic.
KREL_RESULT gainRead(KREL_DSP_STATE *, float *in, float *out, uint32_t length, int inChannels, int) {
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(inChannels); ++i) out[i] = in[i] * 0.99f;
  return KREL_OK;
}

// Builds the graph, mixes one block per iteration.
template <typename Build>
void runGraph(benchmark::State &state, Build build) {
  Krel::GraphShape shape;
  shape.blockLength = kFrames;
  Krel::GraphSystem graph(shape);
  Krel::SystemI &system = *graph;
  std::vector<Krel::DSPI *> units;
  auto make = [&](int channels, KREL_DSP_READCALLBACK read) {
    KREL_DSP_DESCRIPTION_EX d = Krel::plainUnitDescription("bench", channels, read);
    Krel::DSPI *u = nullptr;
    system.createDSP(&d, &u);
    u->setActive(true);
    units.push_back(u);
    return u;
  };
  build(system, make);
  std::vector<int16_t> out(2 * kFrames);
  // One pass before timing keeps first-pass costs out of the measurement.
  graph.mix(out.data(), kFrames);
  for (auto _ : state) {
    graph.mix(out.data(), kFrames);
    benchmark::ClobberMemory();
  }
  // Same inverted rate as perFrame, but without the frame count, so the result is per block.
  state.counters["ns_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (Krel::DSPI *u : units) system.freeUnit(u);
}

void BM_Chain128(benchmark::State &state) {
  runGraph(state, [](Krel::SystemI &system, auto make) {
    // The chain grows away from the sound card, each new unit becoming the input of the previous
    // one. 126 gains, the tone and the sound card itself make 128.
    Krel::DSPI *above = system.soundCard;
    for (int i = 0; i < 126; ++i) {
      Krel::DSPI *u = make(0, gainRead);
      above->addInputNow(u, 1, nullptr, 1);
      above = u;
    }
    above->addInputNow(make(2, toneRead), 1, nullptr, 1);
  });
}

void BM_ThirtyTwoChainsOfThree(benchmark::State &state) {
  runGraph(state, [](Krel::SystemI &system, auto make) {
    for (int v = 0; v < 32; ++v) {
      Krel::DSPI *a = make(0, gainRead);
      Krel::DSPI *b = make(0, gainRead);
      // Odd chains get a stereo tone and even ones a mono tone, 16 of each, and all 32 chains meet
      // at the sound card.
      Krel::DSPI *g = make(v % 2 ? 2 : 1, toneRead);
      system.soundCard->addInputNow(a, 1, nullptr, 1);
      a->addInputNow(b, 1, nullptr, 1);
      b->addInputNow(g, 1, nullptr, 1);
    }
  });
}

}  // namespace

BENCHMARK(BM_MonoToStereo_Engine);
BENCHMARK(BM_MonoToStereo_Plain);
BENCHMARK(BM_StereoToStereo_Engine);
BENCHMARK(BM_StereoToStereo_Plain);
BENCHMARK(BM_Ramped2x2_Engine);
BENCHMARK(BM_Ramped2x2_Plain);
BENCHMARK(BM_Resample16_Engine);
BENCHMARK(BM_Resample16_Plain);
BENCHMARK(BM_Chain128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThirtyTwoChainsOfThree)->Unit(benchmark::kMicrosecond);
