// What the audio decoding benchmarks share: the CPU time per second of
// audio as a counter, the best wall time of repeated passes (for the
// ratios against reference decoders measured inside one benchmark), and
// the music-like signal their fixtures encode.
#ifndef VYX_BENCH_AUDIO_TIMING_H
#define VYX_BENCH_AUDIO_TIMING_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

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

// ffmpeg's lavfi source (for -f lavfi -i, quoted) of `seconds` of stereo
// at 44.1 kHz: partials with vibrato and tremolo, a moving bright tone and
// some noise.
inline std::string musicLikeSource(int seconds) {
  const std::string left =
      "0.25*sin(2*PI*220*t+3*sin(2*PI*5*t))+0.15*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.1*sin(2*PI*(1500+500*sin(2*PI*"
      "0.2*t))*t)+0.05*sin(2*PI*6200*t)+0.04*(random(0)-0.5)";
  const std::string right =
      "0.25*sin(2*PI*330*t+2*sin(2*PI*4*t))+0.15*sin(2*PI*660*t)*(0.6+0.4*sin(2*PI*0.3*t))+0.1*sin(2*PI*2600*t)+0.05*sin(2*"
      "PI*9300*t)+0.04*(random(1)-0.5)";
  return "\"aevalsrc=" + left + "|" + right + ":s=44100:d=" + std::to_string(seconds) + "\"";
}

}  // namespace vyxbench

#endif
