// Glyph rasterizer: DejaVu Sans' printable ASCII glyphs, flattened once onto
// a 1/64-pixel grid, rasterized and swept into a zeroed 8-bit image, against
// FreeType's smooth rasterizer (FT_Outline_Render into a gray bitmap of the
// outline's box) on the very same polygons. One iteration covers every
// glyph; the rate counter is glyphs per second. The third benchmark runs
// both in each iteration and gives their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/render/text/FreeTypeOutlines.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

struct ReferenceGlyph {
  FreeTypePolygonOutline* Outline;
  FT_Bitmap Bitmap;
  std::vector<UInt8> Pixels;
};

struct SizeFixture {
  std::vector<std::vector<RasterPolygon>> Glyphs;
  std::vector<ReferenceGlyph> Reference;
};

FreeTypeFont* Font() {
  static FreeTypeFont* sFont = [] {
    FreeTypeFont* f = new FreeTypeFont;
    if (!f->Open(kDejaVuSansPath)) {
      std::fprintf(stderr, "cannot open %s\n", kDejaVuSansPath);
      std::exit(1);
    }
    return f;
  }();
  return sFont;
}

const SizeFixture& Fixture(UInt32 pixels) {
  static std::map<UInt32, SizeFixture*> sFixtures;
  SizeFixture*& f = sFixtures[pixels];
  if (f) return *f;
  f = new SizeFixture;
  for (UInt32 code = 33; code < 127; ++code) {
    std::vector<RasterPolygon> polygons = Font()->Flatten(code, pixels);
    if (polygons.empty()) continue;
    f->Glyphs.push_back(polygons);
    ReferenceGlyph g;
    g.Outline = new FreeTypePolygonOutline(polygons);
    FT_BBox box;
    FT_Outline_Get_CBox(&g.Outline->Outline, &box);
    FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
    FT_Outline_Translate(&g.Outline->Outline, -x0, -y0);
    unsigned width = unsigned((box.xMax - x0 + 63) >> 6), rows = unsigned((box.yMax - y0 + 63) >> 6);
    g.Pixels.assign(size_t(width) * rows + 1, 0);
    memset(&g.Bitmap, 0, sizeof(g.Bitmap));
    g.Bitmap.width = width;
    g.Bitmap.rows = rows;
    g.Bitmap.pitch = int(width);
    g.Bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    g.Bitmap.num_grays = 256;
    f->Reference.push_back(g);
  }
  for (ReferenceGlyph& g : f->Reference) g.Bitmap.buffer = g.Pixels.data();
  return *f;
}

// Every glyph of the fixture once through our rasterizer.
void RasterizeAll(const SizeFixture& f, GlyphRasterizer* r, std::vector<UInt8>* image) {
  for (const std::vector<RasterPolygon>& glyph : f.Glyphs) {
    r->Clear();
    for (const RasterPolygon& polygon : glyph) Feed(r, polygon);
    if (!r->SortCells()) continue;
    const UInt32 width = r->GetWidth(), rows = r->GetRowCount();
    image->assign(size_t(width) * rows, 0);
    for (UInt32 row = 0; row < rows; ++row) r->SweepScanline(row, image->data() + size_t(row) * width, 1, 0);
    benchmark::DoNotOptimize(image->data());
  }
}

// Every glyph of the fixture once through FreeType's smooth rasterizer.
void RenderAllWithFreeType(const SizeFixture& f, FT_Library library) {
  for (const ReferenceGlyph& g : f.Reference) {
    memset(g.Bitmap.buffer, 0, size_t(g.Bitmap.width) * g.Bitmap.rows);
    FT_Raster_Params params;
    memset(&params, 0, sizeof(params));
    params.target = &g.Bitmap;
    params.source = &g.Outline->Outline;
    params.flags = FT_RASTER_FLAG_AA;
    FT_Outline_Render(library, &g.Outline->Outline, &params);
    benchmark::DoNotOptimize(g.Bitmap.buffer);
  }
}

void BM_GlyphRasterizer(benchmark::State& state) {
  const SizeFixture& f = Fixture(UInt32(state.range(0)));
  GlyphRasterizer r;
  std::vector<UInt8> image;
  for (auto _ : state) RasterizeAll(f, &r, &image);
  state.counters["glyphs/s"] =
      benchmark::Counter(double(f.Glyphs.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FreeTypeSmooth(benchmark::State& state) {
  const SizeFixture& f = Fixture(UInt32(state.range(0)));
  FT_Library library = Font()->GetLibrary();
  for (auto _ : state) RenderAllWithFreeType(f, library);
  state.counters["glyphs/s"] =
      benchmark::Counter(double(f.Reference.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Both rasterizers in turn within each iteration, each pass timed on its
// own, so that a change in the machine's load falls on both alike: the
// counters are each one's glyphs per second and their ratio (ours over
// FreeType's, above 1 when ours is faster).
void BM_GlyphRasterizerOverFreeType(benchmark::State& state) {
  const SizeFixture& f = Fixture(UInt32(state.range(0)));
  FT_Library library = Font()->GetLibrary();
  GlyphRasterizer r;
  std::vector<UInt8> image;
  double oursSeconds = 0, theirsSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    RasterizeAll(f, &r, &image);
    const Clock::time_point middle = Clock::now();
    RenderAllWithFreeType(f, library);
    const Clock::time_point end = Clock::now();
    oursSeconds += std::chrono::duration<double>(middle - start).count();
    theirsSeconds += std::chrono::duration<double>(end - middle).count();
  }
  const double passes = double(state.iterations());
  state.counters["ours glyphs/s"] = double(f.Glyphs.size()) * passes / oursSeconds;
  state.counters["FreeType glyphs/s"] = double(f.Reference.size()) * passes / theirsSeconds;
  state.counters["ratio"] = (double(f.Glyphs.size()) / oursSeconds) / (double(f.Reference.size()) / theirsSeconds);
}

BENCHMARK(BM_GlyphRasterizer)->Arg(12)->Arg(24)->Arg(44);
BENCHMARK(BM_FreeTypeSmooth)->Arg(12)->Arg(24)->Arg(44);
BENCHMARK(BM_GlyphRasterizerOverFreeType)->Arg(12)->Arg(24)->Arg(44);

}  // namespace
