// Glyph cache hits: a warm cache holding the raster glyphs of a 2,000-glyph
// layout (200 glyphs of one font at ten sizes, 12 x 16 pixels each) is asked
// for every one of them again by the user that drew them, as a redrawn frame
// does; the rate counter is hits per second. The reference is a
// std::unordered_map from the same keys to the same nodes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "tests/render/text/GlyphCacheFixture.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr UInt32 kGlyphs = 200, kSizes = 10;

std::vector<GlyphRasterKey> LayoutKeys() {
  std::vector<GlyphRasterKey> keys;
  for (UInt32 size = 0; size < kSizes; ++size)
    for (UInt32 glyph = 0; glyph < kGlyphs; ++glyph) keys.push_back(Test::KeyOf(glyph, 10.0f + float(size)));
  return keys;
}

// A cache of 1024 x 1024 textures with every key added and drawn once.
struct WarmCache {
  WarmCache() : fixture(Params()), keys(LayoutKeys()) {
    for (const GlyphRasterKey& key : keys) {
      GlyphNode* node = fixture.cache->AddGlyph(key, 12, 16);
      if (!node) {
        std::fprintf(stderr, "glyph cache full after %zu glyphs\n", nodes.size());
        std::exit(1);
      }
      nodes.push_back(node);
      GlyphSlotUser* link = nullptr;
      fixture.cache->FindGlyph(fixture.user, key, &link);
      fixture.user->Keep(link);
    }
  }
  static GlyphCacheParams Params() {
    GlyphCacheParams p;
    p.TextureCount = 4;
    return p;
  }
  Test::CacheFixture fixture;
  std::vector<GlyphRasterKey> keys;
  std::vector<GlyphNode*> nodes;
};

struct KeyHash {
  size_t operator()(const GlyphRasterKey& k) const {
    UInt64 h = UInt64(uintptr_t(k.pFontHandle));
    for (UInt64 v :
         {UInt64(k.GlyphIndex), UInt64(k.Size), UInt64(k.Flags), UInt64(k.BlurX), UInt64(k.BlurY), UInt64(k.Strength)})
      h = (h ^ v) * 1099511628211ull;
    return size_t(h);
  }
};

void BM_GlyphCacheHit(benchmark::State& state) {
  WarmCache warm;
  for (auto _ : state) {
    for (const GlyphRasterKey& key : warm.keys) {
      GlyphSlotUser* link = nullptr;
      benchmark::DoNotOptimize(warm.fixture.cache->FindGlyph(warm.fixture.user, key, &link));
      warm.fixture.user->Keep(link);  // null: the user holds the slot already
    }
  }
  state.counters["hits/s"] =
      benchmark::Counter(double(warm.keys.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UnorderedMapHit(benchmark::State& state) {
  WarmCache warm;
  std::unordered_map<GlyphRasterKey, GlyphNode*, KeyHash> map;
  for (size_t i = 0; i < warm.keys.size(); ++i) map[warm.keys[i]] = warm.nodes[i];
  for (auto _ : state) {
    for (const GlyphRasterKey& key : warm.keys) benchmark::DoNotOptimize(map.find(key)->second);
  }
  state.counters["hits/s"] =
      benchmark::Counter(double(warm.keys.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_GlyphCacheHit);
BENCHMARK(BM_UnorderedMapHit);

}  // namespace
