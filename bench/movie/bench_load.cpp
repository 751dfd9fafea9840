// Load-and-inflate throughput of whole movies: the loader reads a movie
// from memory inline (header, inflation, tag loop, frames, binding). Inputs:
// the largest FWS/CWS conformance movies (when ../shared/conformance is there) and
// a generated 20 MB CWS movie of 10,000 shapes. The floor is zlib's raw
// decompression of the same compressed bytes: in-process here, and from
// Python by bench/movie/zlib_floor.py over the files this writes.
#include "bench/movie/ZlibFloor.h"
#include "movie/load/MovieLoader.h"
#include "tests/movie/load/SwfWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Test::SwfWriter;

namespace {

struct Input {
  std::string Name;
  std::vector<unsigned char> File;  // the whole movie file
  size_t PlainSize = 0;             // the length its header gives
};

bool ReadFile(const char* path, std::vector<unsigned char>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// DefineShape with one solid fill, one line style and edges random-walk
// edges, closed by the end record.
SwfWriter::Bytes ShapeTag(uint32_t id, int edges, std::mt19937* rng) {
  SwfWriter w;
  w.U16(id).Rect(0, 20000, 0, 20000);
  w.U8(1).U8(0).Rgb(0xFF000000u | (*rng)());        // fills
  w.U8(1).U16(20).Rgb(0xFF000000u | (*rng)());      // lines
  w.Bits(1, 4).Bits(1, 4);
  w.Bits(0, 1).Bits(0, 1).Bits(1, 1).Bits(1, 1).Bits(0, 1).Bits(1, 1);  // style change, move
  w.Bits(15, 5).SBits(int32_t((*rng)() % 10000), 15).SBits(int32_t((*rng)() % 10000), 15);
  w.Bits(1, 1).Bits(1, 1);
  for (int i = 0; i < edges; ++i) {
    int32_t dx = int32_t((*rng)() % 800) - 400, dy = int32_t((*rng)() % 800) - 400;
    w.Bits(1, 1).Bits(1, 1).Bits(12 - 2, 4).Bits(1, 1).SBits(dx, 12).SBits(dy, 12);
  }
  w.Bits(0, 6).Align();
  return SwfWriter().Tag(2, w, true).GetBytes();
}

Input MakeGenerated() {
  Input in;
  in.Name = "generated-20MB-10k-shapes";
  std::mt19937 rng(11);
  SwfWriter body;
  const int kShapes = 10000;
  for (int i = 0; i < kShapes; ++i) {
    body.Raw(ShapeTag(uint32_t(i + 1), 500, &rng));
    if (i % 100 == 99) body.Tag(1, SwfWriter::Bytes());
  }
  body.EndTag();
  in.File = SwfWriter::File("CWS", 10, body.GetBytes(), 0, 0x1800, uint16_t(kShapes / 100));
  in.PlainSize = 8 + 13 + body.GetSize();
  // The Python floor reads the same bytes.
  if (std::FILE* f = std::fopen("build/bench_load_generated.swf", "wb")) {
    std::fwrite(in.File.data(), 1, in.File.size(), f);
    std::fclose(f);
  }
  return in;
}

std::vector<Input>& Inputs() {
  static std::vector<Input> inputs;
  if (inputs.empty()) {
    const char* movies[] = {
        "../shared/conformance/player/stage3d_raytrace/test.swf",
        "../shared/conformance/player/pixelbender_effect_glassDisplace_shaderfilter/test.swf",
        "../shared/conformance/acceptance/as3/Vector/initializer_large_vector/test.swf",
        "../shared/conformance/player/large_preload_from_bytes/large_bytearray/test.swf",
    };
    for (const char* path : movies) {
      Input in;
      if (!ReadFile(path, &in.File) || in.File.size() < 8) continue;
      in.Name = path;
      in.PlainSize = size_t(in.File[4]) | size_t(in.File[5]) << 8 | size_t(in.File[6]) << 16 |
                     size_t(in.File[7]) << 24;
      inputs.push_back(in);
    }
    inputs.push_back(MakeGenerated());
  }
  return inputs;
}

MovieLoader* GetLoader() {
  static MessageLog sSilent;
  static MovieLoader* sLoader = [] {
    MovieLoader* loader = new MovieLoader();
    loader->SetLog(&sSilent);
    return loader;
  }();
  return sLoader;
}

void BM_LoadMovieFromMemory(benchmark::State& state) {
  const Input& in = Inputs()[size_t(state.range(0))];
  state.SetLabel(in.Name);
  MovieLoaderImpl* impl = GetLoader()->GetLoaderImpl();
  for (auto _ : state) {
    Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib());
    Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(
        impl->CreateMovieFromMemory(states.Get(), in.File.data(), in.File.size(), kLoad_Inline, nullptr, 0));
    if (!def || def->GetContent()->GetLoadState() != kLoadState_Loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(def.Get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.PlainSize));
}

void BM_ZlibDecompressFloor(benchmark::State& state) {
  const Input& in = Inputs()[size_t(state.range(0))];
  state.SetLabel(in.Name);
  if (std::memcmp(in.File.data(), "CWS", 3) != 0) {
    state.SkipWithError("not compressed");
    return;
  }
  RunZlibFloor(state, in.File.data() + 8, in.File.size() - 8, in.PlainSize);
}

void InputArgs(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < Inputs().size(); ++i) b->Arg(int64_t(i));
}

}  // namespace

BENCHMARK(BM_LoadMovieFromMemory)->Apply(InputArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompressFloor)->Apply(InputArgs)->Unit(benchmark::kMillisecond);
