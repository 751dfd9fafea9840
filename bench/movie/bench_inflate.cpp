// Inflating compressed movie data through the loader's inflating file,
// against zlib's one-shot uncompress of the same bytes as the floor. Inputs:
// the largest compressed conformance movies (when ../shared/conformance is
// there) and a generated 20 MB zlib stream.
#include "bench/movie/ZlibFloor.h"
#include "kernel/MemoryFile.h"
#include "movie/load/ZlibSupport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Ambrel;

namespace {

// PlainSize is the inflated length of Compressed. BM_InflatingFileRead checks its total against
// it, and the floor sizes its output buffer by it.
struct Input {
  std::string Name;
  std::vector<unsigned char> Compressed;  // a zlib stream
  size_t PlainSize = 0;
};

// A movie's body after its 8-byte header, when it is a CWS file.
bool LoadMovieBody(const char* path, Input* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<unsigned char> bytes;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  // The length test must come first: the header bytes 4 to 7 and the copy from offset 8 rely on
  // it.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "CWS", 3) != 0) return false;
  // The header stores the length of the whole plain file, low byte first, so bytes 08 01 00 00
  // give 264. Taking off the 8 header bytes leaves a body of 256.
  out->PlainSize = size_t(bytes[4]) | size_t(bytes[5]) << 8 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 24;
  // A length of 8 or less becomes 0 instead of wrapping around, and the return below then rejects
  // the movie.
  out->PlainSize = out->PlainSize > 8 ? out->PlainSize - 8 : 0;
  out->Compressed.assign(bytes.begin() + 8, bytes.end());
  out->Name = path;
  return out->PlainSize > 0;
}

// 20 MB of shape-like records: repeated structure with varying numbers.
Input MakeGenerated() {
  Input in;
  in.Name = "generated-20MB";
  std::vector<unsigned char> plain(20u << 20);
  std::mt19937 rng(7);
  for (size_t i = 0; i < plain.size(); ++i) {
    // In each run of 64 bytes the first 40 repeat their position and the other 24 are random
    // values below 64, so the data compresses only in part.
    plain[i] = (i % 64 < 40) ? static_cast<unsigned char>(i % 64) : static_cast<unsigned char>(rng() & 0x3F);
  }
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
  // the real length, and the second resize trims to it.
  uLongf size = compressBound(uLong(plain.size()));
  in.Compressed.resize(size);
  compress2(in.Compressed.data(), &size, plain.data(), uLong(plain.size()), 6);
  in.Compressed.resize(size);
  in.PlainSize = plain.size();
  return in;
}

// Filled on the first call. Movies that can't be read are skipped, but the generated stream is
// always added, so the list is never empty. An index can therefore mean another input on another
// machine, which is why the benchmarks label their results by name.
std::vector<Input>& Inputs() {
  static std::vector<Input> inputs;
  if (inputs.empty()) {
    const char* movies[] = {
        "../shared/conformance/acceptance/as3/Vector/initializer_large_vector/test.swf",
        "../shared/conformance/player/pixelbender_effect_glassDisplace_shaderfilter/test.swf",
        "../shared/conformance/player/stage3d_raytrace/test.swf",
    };
    for (const char* path : movies) {
      Input in;
      if (LoadMovieBody(path, &in)) inputs.push_back(in);
    }
    inputs.push_back(MakeGenerated());
  }
  return inputs;
}

void BM_InflatingFileRead(benchmark::State& state) {
  const Input& in = Inputs()[size_t(state.range(0))];
  state.SetLabel(in.Name);
  Ptr<Vyx::ZlibState> zlib = Ptr<Vyx::ZlibState>::Adopt(new Vyx::ZlibState);
  std::vector<char> chunk(65536);
  for (auto _ : state) {
    // Reading uses up the file, so each iteration opens a new source and inflating file; only the
    // ZlibState and the chunk buffer are reused.
    Ptr<MemoryFileObject> source = Ptr<MemoryFileObject>::Adopt(
        new MemoryFileObject("movie", in.Compressed.data(), UPInt(in.Compressed.size())));
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(zlib->CreateZlibFile(source.Get()));
    size_t total = 0;
    for (;;) {
      SInt32 n = file->Read(chunk.data(), SInt32(chunk.size()));
      // Zero and negative results both end the loop, so a failed read shows up as a wrong total
      // below.
      if (n <= 0) break;
      total += size_t(n);
    }
    if (total != in.PlainSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.PlainSize));
}

void BM_ZlibUncompressFloor(benchmark::State& state) {
  const Input& in = Inputs()[size_t(state.range(0))];
  state.SetLabel(in.Name);
  RunZlibFloor(state, in.Compressed.data(), in.Compressed.size(), in.PlainSize);
}

// Apply calls this while the benchmarks are being registered, before main, so the inputs are
// loaded and generated at program start. The function-local static in Inputs makes that early call
// work.
void InputArgs(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < Inputs().size(); ++i) b->Arg(int64_t(i));
}

}  // namespace

BENCHMARK(BM_InflatingFileRead)->Apply(InputArgs);
BENCHMARK(BM_ZlibUncompressFloor)->Apply(InputArgs);
