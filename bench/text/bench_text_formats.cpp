// Interning character formats: a hit finds an equal record (hash, compare,
// count); a miss copies the format into the pool's heap and stores it,
// with the batched flushes of formats nobody holds. Each iteration interns
// one format and releases it again.
#include "text/TextFormatPool.h"

#include <benchmark/benchmark.h>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

void FillFormat(CharFormat* f, UInt16 size) {
  f->InitDefault();
  f->SetFontName("DejaVu Sans");
  f->SetColor(0x336699);
  f->SetSize(size);
  f->SetUrl("http://example.com/");
}

void BM_InternCharFormatHit(benchmark::State& state) {
  TextFormatPool* pool = new TextFormatPool(nullptr);
  // A populated set: the hit is found among others.
  CharFormat* held[64];
  for (int i = 0; i < 64; ++i) {
    CharFormat f;
    FillFormat(&f, UInt16(100 + i));
    held[i] = pool->InternCharFormat(f);
  }
  CharFormat probe;
  FillFormat(&probe, 130);
  for (auto _ : state) {
    CharFormat* f = pool->InternCharFormat(probe);
    benchmark::DoNotOptimize(f);
    f->Release();
  }
  for (CharFormat* f : held) f->Release();
  pool->ReleaseLocal();
}
BENCHMARK(BM_InternCharFormatHit);

void BM_InternCharFormatMiss(benchmark::State& state) {
  TextFormatPool* pool = new TextFormatPool(nullptr);
  CharFormat* held[64];
  for (int i = 0; i < 64; ++i) {
    CharFormat f;
    FillFormat(&f, UInt16(100 + i));
    held[i] = pool->InternCharFormat(f);
  }
  CharFormat probe;
  FillFormat(&probe, 0);
  UInt16 size = 1000;
  for (auto _ : state) {
    // Sizes from 1000 up never match a held format or a kept one.
    probe.SetSize(size);
    size = UInt16(size == 60000 ? 1000 : size + 1);
    CharFormat* f = pool->InternCharFormat(probe);
    benchmark::DoNotOptimize(f);
    f->Release();
  }
  for (CharFormat* f : held) f->Release();
  pool->ReleaseLocal();
}
BENCHMARK(BM_InternCharFormatMiss);

}  // namespace
