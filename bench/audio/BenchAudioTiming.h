// What the audio decoding benchmarks share: the CPU time per second of
// audio as a counter, and the best wall time of repeated passes (for the
// ratios against reference decoders measured inside one benchmark).
#ifndef VYX_BENCH_AUDIO_TIMING_H
#define VYX_BENCH_AUDIO_TIMING_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace vyxbench {

// Counter per_audio_second: CPU time per second of audio, shown in seconds
// (e.g. "1.5ms"), each iteration covering `seconds` of audio.
inline void timePerAudioSecond(benchmark::State &state, double seconds) {
  state.counters["per_audio_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * seconds,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The shortest of `repeats` runs of pass(), in seconds.
template <typename Pass>
double bestSeconds(int repeats, Pass pass) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace vyxbench

#endif
