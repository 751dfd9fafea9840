// The floor the movie benchmarks compare with: zlib's one-shot uncompress
// of a compressed block into a buffer of its plain size.
#ifndef AMBREL_BENCH_MOVIE_ZLIBFLOOR_H
#define AMBREL_BENCH_MOVIE_ZLIBFLOOR_H

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

inline void RunZlibFloor(benchmark::State& state, const unsigned char* compressed, size_t size, size_t plainSize) {
  std::vector<unsigned char> out(plainSize);
  for (auto _ : state) {
    uLongf outSize = uLongf(out.size());
    int rc = uncompress(out.data(), &outSize, compressed, uLong(size));
    if (rc != Z_OK && rc != Z_BUF_ERROR) state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainSize));
}

#endif  // AMBREL_BENCH_MOVIE_ZLIBFLOOR_H
