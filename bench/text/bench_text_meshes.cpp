// Text meshes: TextMeshProvider::CreateMeshes over a layout of 2,000 glyphs
// (40 lines of 50, DejaVu Sans' printable ASCII glyphs in turn at 12 px)
// drawn at 100%. Warm: the glyph cache holds every glyph already, as when a
// text is rebuilt after a scale change; cold: the cache is emptied first, so
// the 94 distinct glyphs are rasterized again. The rate counter is glyphs
// per second. The outlines are DejaVu Sans' as FreeType reads them,
// flattened onto its 1/64 grid at 1024 units per em (glyph space); the
// glyph textures take rectangle updates, as on GL, but upload nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "render/text/TextMeshProvider.h"
#include "tests/render/text/FreeTypeOutlines.h"
#include "tests/render/text/GlyphCacheFixture.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr UInt32 kLines = 40, kGlyphsPerLine = 50;
constexpr float kSizeTwips = 240.0f;  // 12 px
constexpr float kAdvanceTwips = 150.0f;

// DejaVu Sans as a counted face of path glyphs.
class DejaVuFace : public FontFaceBase, public Render::Test::PathFace {
 public:
  bool Load() {
    FreeTypeFont font;
    if (!font.Open(kDejaVuSansPath)) return false;
    for (UInt32 code = 33; code < 127; ++code) {
      const std::vector<RasterPolygon> polygons = font.Flatten(code, 1024);
      if (polygons.empty()) continue;
      RectF box(1e9f, 1e9f, -1e9f, -1e9f);
      for (const RasterPolygon& p : polygons)
        for (const RasterPoint& q : p)
          box = RectF(std::min(box.x1, q.x), std::min(box.y1, q.y), std::max(box.x2, q.x), std::max(box.y2, q.y));
      ShapeDataWriter* w = AddGlyph(code, box);
      for (const RasterPolygon& p : polygons) {
        w->StartPath(1, 0, 0);
        w->MoveTo(p[0].x, p[0].y);
        for (size_t i = 1; i < p.size(); ++i) w->LineTo(p[i].x, p[i].y);
        w->ClosePath();
      }
      w->EndShape();
      Codes.push_back(UInt16(code));
      Widths[code] = box.x2 - box.x1;
    }
    return !Codes.empty();
  }

  // The face as a layout and the glyph cache see it.
  float GetGlyphWidth(UInt32 glyph) const override {
    auto it = Widths.find(glyph);
    return it == Widths.end() ? 0.0f : it->second;
  }
  const TextureGlyph* GetTextureGlyph(UInt32) const override { return nullptr; }
  float GetTextureGlyphHeight() const override { return 0; }
  FontCacheLink* GetCacheLink() override { return &Link; }
  GlyphFace* GetGlyphFace() override { return this; }

  FontCacheLink Link;
  std::vector<UInt16> Codes;
  std::map<UInt32, float> Widths;
};

// Glyph textures as the GL back end makes them (rectangle updates, so the
// cache stages its glyphs), the uploads themselves left out.
class UploadlessTexture : public TextureBase {
 public:
  UploadlessTexture(TextureManagerBase* manager, SizeU size, UInt32 use, ImageBase* image)
      : TextureBase(manager, ImageFormat::A8, size, 1, use, image) {}
  bool Map(ImageData*, UInt32, UInt32) override { return false; }
  bool Unmap() override { return true; }
  bool Update() override { return true; }
  bool UpdateRects(const TextureUpdateRect*, UInt32, UInt32) override { return true; }
};

class UploadlessManager : public TextureManagerBase {
 public:
  TextureBase* CreateTexture(UInt32, UInt32, SizeU size, UInt32 use, ImageBase* image, const ImageData*) override {
    return new UploadlessTexture(this, size, use, image);
  }
  UInt32 GetFormatCaps(UInt32 format) const override {
    return format == ImageFormat::A8 ? UInt32(FormatCaps_Update) : 0u;
  }
};

class UploadlessHAL : public HALBase {
 public:
  UploadlessHAL() { mState |= kHAL_Initialized; }
  TextureManagerBase* GetTextureManager() const override { return const_cast<UploadlessManager*>(&Manager); }
  UploadlessManager Manager;
};

struct Fixture {
  Fixture() : hal(Ptr<UploadlessHAL>::Adopt(new UploadlessHAL)), cache(new GlyphCache()), provider(cache) {
    cache->Initialize(hal.Get());
    face = new DejaVuFace;
    if (!face->Load()) {
      std::fprintf(stderr, "bench_text_meshes: cannot read %s\n", kDejaVuSansPath);
      std::exit(1);
    }
    TextLayout::Builder b;
    b.AddFont(face, kSizeTwips);
    b.AddColor(0xFF000000u);
    UInt32 next = 0;
    for (UInt32 line = 0; line < kLines; ++line) {
      b.AddPosition(100, 300 + 280 * float(line));
      for (UInt32 i = 0; i < kGlyphsPerLine; ++i, ++next)
        b.AddGlyph(face->Codes[next % face->Codes.size()], kAdvanceTwips, false, false, false);
    }
    layout = Ptr<TextLayout>::Adopt(TextLayout::Create(Memory::GetGlobalHeap(), b));
    transform.Matrix = Matrix2D(0.05f, 0, 0, 0.05f, 0, 0);  // twips to pixels
  }
  ~Fixture() {
    provider.Clear();
    layout.Clear();
    face->Release();
    delete cache;
  }
  // One build; false when it made no raster glyph layer for every glyph.
  bool Build() {
    provider.Clear();
    if (!provider.CreateMeshes(layout.Get(), transform, 0)) return false;
    UInt32 quads = 0;
    for (UInt32 i = 0; i < provider.GetLayerCount(); ++i)
      if (provider.GetLayer(i).Kind == TLK_RasterGlyph) quads += provider.GetLayer(i).EntryCount;
    return quads == kLines * kGlyphsPerLine;
  }

  Ptr<UploadlessHAL> hal;
  GlyphCache* cache;
  DejaVuFace* face;
  Ptr<TextLayout> layout;
  TextNodeTransform transform;
  TextMeshProvider provider;
};

void BM_CreateMeshesWarm(benchmark::State& state) {
  Fixture f;
  if (!f.Build()) return state.SkipWithError("the layout did not become raster glyph quads");
  for (auto _ : state) f.Build();
  state.counters["glyphs/s"] =
      benchmark::Counter(double(kLines * kGlyphsPerLine), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CreateMeshesCold(benchmark::State& state) {
  Fixture f;
  if (!f.Build()) return state.SkipWithError("the layout did not become raster glyph quads");
  for (auto _ : state) {
    f.provider.Clear();
    f.cache->ClearGlyphs();
    f.Build();
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(double(kLines * kGlyphsPerLine), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CreateMeshesWarm);
BENCHMARK(BM_CreateMeshesCold);

}  // namespace
