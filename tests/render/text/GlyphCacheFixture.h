// Test support for the raster and vector glyph tests: a ready cache over a
// device-less HAL (GlyphCacheDoubles.h) with a recording log, a user that
// keeps the links it is given, and a face whose glyphs are packed paths in
// glyph space.
#ifndef AMBREL_TESTS_RENDER_TEXT_GLYPHCACHEFIXTURE_H
#define AMBREL_TESTS_RENDER_TEXT_GLYPHCACHEFIXTURE_H

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "render/ShapeDataWriter.h"
#include "render/text/GlyphCache.h"
#include "tests/render/text/GlyphCacheDoubles.h"

namespace Ambrel {
namespace Render {
namespace Test {

class LineLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32 id, const char* format, va_list args) override {
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    Lines.push_back(std::to_string(id) + ":" + text);
  }
  std::vector<std::string> Lines;
};

// Keeps every link; evicted, it drops them.
class LinkUser : public GlyphCacheUser {
 public:
  explicit LinkUser(GlyphCache* cache) : mCache(cache) {}
  ~LinkUser() override { ClearFromCache(); }
  void Keep(GlyphSlotUser* link) {
    if (link) Links.push_back(link);
  }
  void ClearFromCache() override {
    mCache->Unlink(this);
    for (GlyphSlotUser* link : Links) mCache->RemoveLink(link);
    Links.clear();
  }
  void PinAllSlots() override {}
  void UnpinAllSlots() override {}
  UInt32 GetMeshState() const override { return 0; }
  std::vector<GlyphSlotUser*> Links;

 private:
  GlyphCache* mCache;
};

struct CacheFixture {
  explicit CacheFixture(const GlyphCacheParams& params = GlyphCacheParams()) {
    hal = Ptr<ReadyHAL>::Adopt(HeapNew<ReadyHAL>(Memory::GetGlobalHeap()));
    hal->SetReady(true);
    cache = HeapNew<GlyphCache>(Memory::GetGlobalHeap(), &log);
    cache->SetParams(params);
    cache->Initialize(hal.Get());
    user = new LinkUser(cache);
  }
  ~CacheFixture() {
    delete user;
    cache->~GlyphCache();
    Memory::Free(cache);
  }
  Ptr<ReadyHAL> hal;
  LineLog log;
  GlyphCache* cache;
  LinkUser* user;
};

// Glyphs as packed paths in glyph space (1024 units per em, y down), each
// with a declared box; codes map to glyphs one to one.
class PathFace : public GlyphFace {
 public:
  ~PathFace() override {
    for (auto& g : mGlyphs) g.second.Shape->Release();
  }
  // Starts glyph (its code too) with box; paths follow through Shape().
  ShapeDataWriter* AddGlyph(UInt32 glyph, const RectF& box) {
    Glyph& g = mGlyphs[glyph];
    if (!g.Shape) g.Shape = HeapNew<ShapeDataWriter>(Memory::GetGlobalHeap());
    g.Box = box;
    return g.Shape;
  }
  // A filled rectangle glyph whose box is its own.
  void AddBox(UInt32 glyph, float x1, float y1, float x2, float y2) {
    ShapeDataWriter* w = AddGlyph(glyph, RectF(x1, y1, x2, y2));
    w->StartPath(1, 0, 0);
    w->MoveTo(x1, y1);
    w->LineTo(x2, y1);
    w->LineTo(x2, y2);
    w->LineTo(x1, y2);
    w->ClosePath();
    w->EndShape();
  }

  const char* GetName() const override { return Name.c_str(); }
  SInt32 GetGlyphIndex(UInt16 code) const override { return mGlyphs.count(code) ? SInt32(code) : -1; }
  RectF* GetGlyphBounds(UInt32 glyph, RectF* boundsOut) const override {
    auto it = mGlyphs.find(glyph);
    *boundsOut = it == mGlyphs.end() ? RectF(0, 0, 0, 0) : it->second.Box;
    return boundsOut;
  }
  float GetNominalGlyphWidth() const override { return 512.0f; }
  float GetNominalGlyphHeight() const override { return 1024.0f; }
  bool IsHintedVectorGlyph(UInt32, UInt32) const override { return false; }
  bool IsHintedRasterGlyph(UInt32, UInt32) const override { return false; }
  bool GetGlyphRaster(UInt32, UInt32, GlyphRaster*) const override { return false; }
  ShapeDataBase* GetGlyphShape(UInt32 glyph) const override {
    auto it = mGlyphs.find(glyph);
    return it == mGlyphs.end() ? nullptr : it->second.Shape;
  }
  ShapeDataBase* CreateGlyphOutline(const GlyphOutlineRequest&, RectF*, UInt32*) const override { return nullptr; }
  UInt32 GetFaceFlags() const override { return Flags; }
  float GetFaceDescent() const override { return 200.0f; }
  void GetHintingHeights(SInt32* lowerOut, SInt32* upperOut) const override {
    *lowerOut = Lower;
    *upperOut = Upper;
  }
  void SetHintingHeights(SInt32 lower, SInt32 upper) override {
    Lower = lower;
    Upper = upper;
  }

  std::string Name = "Paths";
  UInt32 Flags = 0;
  SInt32 Lower = 0, Upper = 0;

 private:
  struct Glyph {
    ShapeDataWriter* Shape = nullptr;
    RectF Box;
  };
  std::map<UInt32, Glyph> mGlyphs;
};

// The run info of glyph of face as GetVectorGlyph leaves it for a face
// shape.
inline GlyphRunInfo RunInfo(GlyphCache* cache, PathFace* face, UInt32 glyph, float pixelSize) {
  GlyphRunInfo info;
  info.pFace = face;
  info.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
  cache->GetVectorGlyph(&info, glyph, pixelSize, false, false, 0, false);
  return info;
}

inline GlyphRasterKey KeyOf(UInt32 glyph, float rasterPixels, UInt16 flags = 0) {
  GlyphRasterKey key;
  key.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
  key.GlyphIndex = UInt16(glyph);
  key.Size = UInt16(rasterPixels * 16.0f);
  key.Flags = flags;
  key.Strength = 16;
  return key;
}

// The last glyph's image as rows of text, for failure messages.
inline std::string ImageText(const GlyphCache* cache, const GlyphNode* node) {
  std::string s;
  for (UInt32 y = 0; y < node->Height; ++y) {
    for (UInt32 x = 0; x < node->Width; ++x) {
      char b[8];
      snprintf(b, sizeof b, "%4d", cache->GetGlyphImage()[y * cache->GetGlyphImagePitch() + x]);
      s += b;
    }
    s += "\n";
  }
  return s;
}

}  // namespace Test
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TEXT_GLYPHCACHEFIXTURE_H
