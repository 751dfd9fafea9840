/*
 * Draws the glyphs of whole fonts into shared alpha textures ahead of use. Generate gathers the
 * drawable glyphs of each face as entries, packs the entries into texture-sized bins, then renders
 * each bin and records the glyphs' texture coordinates in their faces' TextureGlyphData. An
 * entry's Rect holds padded glyph bounds until PackRange turns it into a place in a texture, so
 * the three steps must run in this order. Glyphs of one face with identical outlines share one
 * image, and a texel budget limits what is kept.
 */
#include "text/FontTextureGenerator.h"

#include "movie/load/FontResource.h"
#include "movie/load/ImageResource.h"
#include "render/ImageFormat.h"
#include "render/tess/Flatten.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

// NominalSize / 1536 scales outline units to pixels. At a nominal size of 48 the factor is 1/32,
// so a glyph 640 units wide takes 20 pixels before padding.
constexpr float kGlyphUnits = 1536.0f;
constexpr UInt32 kFontTextureUse = 3;  // image resource use of generated textures

// Walks a shape's first shape: paths (styles, start) and their edges.
// visit(kind, count, values) gets kind 0 for a path header (3 styles, 2
// start coordinates) and the edge kind for an edge (its coordinates).
template <typename Visit>
void WalkOutline(const Render::ShapeDataBase* shape, Visit visit) {
  Render::ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  float start[2];
  UInt32 styles[3];
  for (;;) {
    const UInt32 path = shape->ReadPathInfo(&pos, start, styles);
    // Anything but a path ends the walk, which is why only the first shape is seen.
    if (path != Render::kPath_Path) return;
    const float header[5] = {float(styles[0]), float(styles[1]), float(styles[2]), start[0], start[1]};
    visit(0u, 5u, header);
    float coords[6];
    for (UInt32 edge; (edge = shape->ReadEdge(&pos, coords)) != Render::kEdge_End;)
      visit(edge, edge == Render::kEdge_Line ? 2u : edge == Render::kEdge_Quad ? 4u : 6u, coords);
  }
}

// Hash and comparison both work on the bits, so they agree: 0.0 and -0.0 count as different, and a
// NaN equals itself when the bits match.
UInt32 FloatBits(float v) {
  UInt32 bits;
  memcpy(&bits, &v, sizeof(bits));
  return bits;
}

}  // namespace

UInt32 ShapeOutlineHash(const Render::ShapeDataBase* shape) {
  UInt32 h = 5381;
  WalkOutline(shape, [&](UInt32 kind, UInt32 count, const float* values) {
    // Kinds and values enter in the order SameShapeOutline compares them, so equal outlines hash
    // alike. The first path header has kind 0 and gives 5381 * 33 ^ 0 = 177573; later steps wrap
    // at 32 bits.
    h = (h * 33) ^ kind;
    for (UInt32 i = 0; i < count; ++i) h = (h * 33) ^ FloatBits(values[i]);
  });
  return h;
}

bool SameShapeOutline(const Render::ShapeDataBase* a, const Render::ShapeDataBase* b) {
  if (a == b) return true;
  // Both walks are flattened into value lists and compared.
  Array<float> values[2];
  const Render::ShapeDataBase* shapes[2] = {a, b};
  for (int s = 0; s < 2; ++s) {
    bool ok = true;
    WalkOutline(shapes[s], [&](UInt32 kind, UInt32 count, const float* v) {
      ok = ok && values[s].PushBack(float(kind));
      for (UInt32 i = 0; i < count && ok; ++i) ok = values[s].PushBack(v[i]);
    });
    // When memory runs out the outlines count as different, which costs a shared image but not a
    // wrong one.
    if (!ok) return false;
  }
  if (values[0].GetSize() != values[1].GetSize()) return false;
  for (UPInt i = 0; i < values[0].GetSize(); ++i)
    if (FloatBits(values[0][i]) != FloatBits(values[1][i])) return false;
  return true;
}

UPInt FontTextureGenerator::ShapeKeyHash::operator()(const ShapeKey& k) const {
  // The face is part of the hash because images are shared within one face only.
  const UPInt f = UPInt(reinterpret_cast<uintptr_t>(k.Face));
  return f ^ ShapeOutlineHash(k.Shape) ^ (f >> 6);
}

FontTextureGenerator::FontTextureGenerator(const FontPackParams& params, UInt32* textureIdCounter, Heap* heap,
                                           UInt64 texelBudget)
    : mParams(params),
      mpTextureId(textureIdCounter),
      mpHeap(heap ? heap : Memory::GetGlobalHeap()),
      mTexelBudget(texelBudget) {
  mPacker.SetBinSize(mParams.TextureWidth, mParams.TextureHeight);
}

UInt32 FontTextureGenerator::TextureSide(UInt32 extent, UInt32 limit) {
  // Gives the smallest power of two that holds extent, or limit itself once extent passes half of
  // it. With a limit of 1024, 300 gives 512 and 513 gives 1024. The result does not exceed limit,
  // even if limit is no power of two.
  if (extent > limit / 2) return limit;
  if (extent < 2) return 1;
  UInt32 side = 2;
  while (side < extent) side <<= 1;
  return side;
}

void FontTextureGenerator::Generate(FontResource* const* fonts, UPInt count) {
  if (!mpTextureId || mParams.TextureWidth == 0 || mParams.TextureHeight == 0) return;
  mEntries.Clear();
  mShapes.Clear();
  mTexels = 0;
  for (UPInt i = 0; i < count; ++i) {
    if (!fonts[i]) continue;
    FontFace* face = static_cast<FontFace*>(fonts[i]->GetFontFace());
    // A face that already has glyph data is left alone, so a face listed twice is not packed again
    // once its data is attached.
    if (!face || face->GetTextureGlyphData()) continue;
    if (mParams.GlyphCountLimit && face->GetGlyphCount() > mParams.GlyphCountLimit) continue;
    CollectGlyphs(face);
  }
  // Texture indices continue from one packing range to the next.
  UInt32 textures = 0;
  if (!mParams.SeparateTextures) {
    textures = PackRange(0, UInt32(mEntries.GetSize()), 0);
  } else {
    // CollectGlyphs appends one face after another, so a face's entries form one run, and each run
    // gets textures of its own. If the first face fills two, the next starts at index 2.
    for (UInt32 first = 0; first < mEntries.GetSize();) {
      UInt32 end = first + 1;
      while (end < mEntries.GetSize() && mEntries[end].Face == mEntries[first].Face) ++end;
      textures = PackRange(first, end, textures);
      first = end;
    }
  }
  for (UInt32 t = 0; t < textures; ++t) RenderTexture(t);
  mEntries.Clear();
  mShapes.Clear();
}

void FontTextureGenerator::CollectGlyphs(FontFace* face) {
  const UInt32 n = face->GetGlyphCount();
  if (n == 0 || n > kMaxTextureGlyphs) return;
  Ptr<TextureGlyphData> data = Ptr<TextureGlyphData>::Adopt(new (mpHeap) TextureGlyphData);
  if (!data || !data->Glyphs.Resize(n)) return;
  data->Exported = 0;
  data->NominalGlyphSize = mParams.NominalSize;
  data->PadPixels = mParams.PadPixels;
  data->TextureWidth = mParams.TextureWidth;
  data->TextureHeight = mParams.TextureHeight;

  // These two values are the state to return to if the font is rejected below.
  const UPInt firstEntry = mEntries.GetSize();
  const UInt64 texelsBefore = mTexels;
  const float s = float(mParams.NominalSize) / kGlyphUnits;
  const float pad = float(mParams.PadPixels);
  for (UInt32 i = 0; i < n; ++i) {
    const SwfShapeData* shape = face->GetGlyphShape(i);
    if (!shape) continue;
    Render::RectF b = Render::EmptyBoundsRect();
    shape->ComputeBounds(Render::Matrix2D(), &b, Render::kBounds_All);
    // Written as a negated test so that NaN bounds are rejected along with empty ones.
    if (!(b.x2 - b.x1 > 0.0f && b.y2 - b.y1 > 0.0f)) continue;
    GlyphPackEntry e = {face, i, -1, -1, {s * b.x1 - pad, s * b.y1 - pad, pad + s * b.x2, pad + s * b.y2}, {0, 0}};
    if (!(e.Rect[2] - e.Rect[0] > 0.0f && e.Rect[3] - e.Rect[1] > 0.0f)) continue;
    // Bounds past the largest texture can never be placed.
    if (e.Rect[2] - e.Rect[0] > float(mParams.TextureWidth) || e.Rect[3] - e.Rect[1] > float(mParams.TextureHeight))
      continue;
    const UInt32 index = UInt32(mEntries.GetSize());
    // index is the position e will get in mEntries, so nothing may be pushed between here and the
    // PushBack below.
    const ShapeKey key = {face, shape, index};
    const UPInt hash = ShapeKeyHash()(key);
    if (const ShapeKey* listed = mShapes.GetWithHash(
            hash, [&](const ShapeKey& k) { return k.Face == face && SameShapeOutline(k.Shape, shape); })) {
      // Only glyphs with an image of their own are listed, so SharedEntry leads to the image in
      // one step, not through a chain.
      e.SharedEntry = SInt32(listed->Entry);
    } else if (!mShapes.AddWithHash(key, hash)) {
      continue;
    }
    // The outline may already be listed under an index that now has no entry, so no further glyph
    // of this face may be matched against it.
    if (!mEntries.PushBack(e)) break;
    // A shared glyph costs no texels. Others count in whole pixels: a Rect from -1.5 to 10.2 spans
    // -2 to 11, which is 13.
    if (e.SharedEntry < 0)
      mTexels +=
          UInt64(std::ceil(e.Rect[2]) - std::floor(e.Rect[0])) * UInt64(std::ceil(e.Rect[3]) - std::floor(e.Rect[1]));
  }
  // A font whose images would pass the budget (many large glyphs of
  // distinct outlines: a hostile or a huge font) keeps none and is drawn
  // through the glyph cache; so does a face that keeps no data of its own.
  if (mTexels <= mTexelBudget) {
    face->SetTextureGlyphData(data.Get());
    if (face->GetTextureGlyphData() == data.Get()) return;
  }
  // The rejected font's entries, texels and listed shapes all go, because a shape left behind
  // would refer to an entry index that another face's glyph takes next. Fonts collected earlier
  // stay, and a smaller one later may still fit.
  mEntries.Resize(firstEntry);
  mTexels = texelsBefore;
  for (auto it = mShapes.begin(); !it.IsEnd();) {
    if (it->Face == face)
      it.Remove();
    else
      ++it;
  }
}

UInt32 FontTextureGenerator::PackRange(UInt32 first, UInt32 end, UInt32 base) {
  mPacker.Clear();
  for (UInt32 i = first; i < end; ++i) {
    const GlyphPackEntry& e = mEntries[i];
    // A shared glyph is not packed and keeps TextureIndex -1; RenderTexture reads the place from
    // the entry it refers to.
    if (e.SharedEntry >= 0) continue;
    const UInt32 w = UInt32(std::ceil(e.Rect[2]) - std::floor(e.Rect[0]));
    const UInt32 h = UInt32(std::ceil(e.Rect[3]) - std::floor(e.Rect[1]));
    mPacker.AddRect(w, h, i);
  }
  // On failure the range's entries keep TextureIndex -1, so they are not drawn, and base goes back
  // unchanged for the next range.
  if (!mPacker.Pack()) return base;
  for (UPInt k = 0; k < mPacker.GetBinCount(); ++k) {
    const Render::RectanglePacker::Bin& bin = mPacker.GetBin(k);
    for (UInt32 j = 0; j < bin.Count; ++j) {
      const Render::RectanglePacker::Placed& p = mPacker.GetOutput(bin.FirstOutput + j);
      // Id is the entry index given to AddRect; the packer's placed bit has to be masked off
      // first.
      GlyphPackEntry& e = mEntries[p.Id & ~Render::RectanglePacker::kPlacedBit];
      // The glyph bounds must be read before Rect is overwritten. Bounds of -1.5 to 10.2 placed at
      // X = 20 give x1 = -2 and w = 13, so Origin is 22 and Rect becomes 20 to 33.
      const float x1 = std::floor(e.Rect[0]), y1 = std::floor(e.Rect[1]);
      const float w = std::ceil(e.Rect[2]) - x1, h = std::ceil(e.Rect[3]) - y1;
      // The sweep writes from the floored corner, so the origin is taken from it too.
      e.Origin[0] = float(p.X) - x1;
      e.Origin[1] = float(p.Y) - y1;
      e.Rect[0] = float(p.X);
      e.Rect[1] = float(p.Y);
      e.Rect[2] = float(p.X) + w;
      e.Rect[3] = float(p.Y) + h;
      e.TextureIndex = SInt32(base + UInt32(k));
    }
  }
  return base + UInt32(mPacker.GetBinCount());
}

void FontTextureGenerator::RenderTexture(UInt32 texture) {
  UInt32 mx = 0, my = 0;
  // The used extent is measured first, so that a sparsely filled bin gets a smaller image than the
  // full texture size.
  for (const GlyphPackEntry& e : mEntries) {
    if (e.TextureIndex != SInt32(texture)) continue;
    const UInt32 x = UInt32(std::ceil(e.Rect[2])), y = UInt32(std::ceil(e.Rect[3]));
    if (x > mx) mx = x;
    if (y > my) my = y;
  }
  const UInt32 width = TextureSide(mx, mParams.TextureWidth), height = TextureSide(my, mParams.TextureHeight);
  Ptr<Render::RawImage> image = Ptr<Render::RawImage>::Adopt(
      Render::RawImage::Create(Render::ImageFormat::A8, 1, Render::SizeU(width, height), 0, mpHeap));
  // Without an image the glyphs of this texture get no texture glyph, and no id is used up.
  if (!image) return;
  const Render::ImagePlane& plane = image->GetImageData().pPlanes[0];  // starts as zero
  for (const GlyphPackEntry& e : mEntries)
    if (e.TextureIndex == SInt32(texture)) RenderGlyph(plane, e);

  const UInt32 id = (*mpTextureId)++;
  Ptr<ImageResource> resource = Ptr<ImageResource>::Adopt(new (mpHeap) ImageResource(image.Get(), kFontTextureUse));
  if (!resource) return;
  const float w = float(width), h = float(height);
  for (const GlyphPackEntry& e : mEntries) {
    // Entries that share an image are registered too, each under its own glyph index but with the
    // coordinates of the placed one.
    const GlyphPackEntry& placed = e.SharedEntry >= 0 ? mEntries[UPInt(e.SharedEntry)] : e;
    if (placed.TextureIndex != SInt32(texture)) continue;
    TextureGlyphData* data = e.Face->GetTextureGlyphData();
    if (!data) continue;
    TextureGlyph glyph;
    glyph.Image = image.Get();
    // Divided by the size of the image made, not by the configured one: 20 to 33 in a 64 pixel
    // wide image gives 0.3125 to 0.515625.
    glyph.UvBounds[0] = placed.Rect[0] / w;
    glyph.UvBounds[1] = placed.Rect[1] / h;
    glyph.UvBounds[2] = placed.Rect[2] / w;
    glyph.UvBounds[3] = placed.Rect[3] / h;
    glyph.UvOrigin[0] = placed.Origin[0] / w;
    glyph.UvOrigin[1] = placed.Origin[1] / h;
    glyph.ImageIndex = -1;
    data->AddTextureGlyph(e.Glyph, glyph);
    data->AddTexture(id, resource.Get());
  }
}

void FontTextureGenerator::RenderGlyph(const Render::ImagePlane& plane, const GlyphPackEntry& entry) {
  const SwfShapeData* shape = entry.Face->GetGlyphShape(entry.Glyph);
  if (!shape) return;
  mRasterizer.Clear();
  const float s = float(mParams.NominalSize) / kGlyphUnits;
  Render::ToleranceParams tolerances;  // the renderer's defaults
  Render::ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  float start[2], coords[6];
  UInt32 styles[3];
  while (shape->ReadPathInfo(&pos, start, styles) == Render::kPath_Path) {
    // With the same fill on both sides a path bounds nothing. Its edges must still be skipped, or
    // the next ReadPathInfo would start in the middle of them.
    if (styles[0] == styles[1]) {
      shape->SkipPathData(&pos);
      continue;
    }
    // Points are scaled but not moved; the glyph's place in the texture is added when the rows are
    // swept.
    mRasterizer.MoveTo(start[0] * s, start[1] * s);
    for (UInt32 edge; (edge = shape->ReadEdge(&pos, coords)) != Render::kEdge_End;) {
      if (edge == Render::kEdge_Line)
        mRasterizer.LineTo(coords[0] * s, coords[1] * s);
      else if (edge == Render::kEdge_Quad)
        Render::FlattenQuadCurve(&mRasterizer, tolerances, coords[0] * s, coords[1] * s, coords[2] * s,
                                 coords[3] * s);
      else
        Render::FlattenCubicCurve(&mRasterizer, tolerances, coords[0] * s, coords[1] * s, coords[2] * s,
                                  coords[3] * s, coords[4] * s, coords[5] * s);
    }
    mRasterizer.ClosePath();
  }
  if (mRasterizer.SortCells()) {
    // Pixel (px, py) of the glyph lands at origin + (px, py); rows or
    // spans that would leave the image (an outline past its bounds) are
    // dropped.
    const SInt64 column = SInt64(entry.Origin[0]) + mRasterizer.GetMinX();
    // Origin is a whole number, being a packed place less a floored corner, so the cast loses
    // nothing. Signed 64-bit values let the tests below catch a negative position.
    const SInt64 top = SInt64(entry.Origin[1]) + mRasterizer.GetMinY();
    const UInt32 width = mRasterizer.GetWidth();
    if (column >= 0 && column + width <= plane.Width) {
      for (UInt32 r = 0; r < mRasterizer.GetRowCount(); ++r) {
        const SInt64 y = top + r;
        if (y < 0 || y >= SInt64(plane.Height)) continue;
        mRasterizer.SweepScanline(r, plane.GetRow(UInt32(y)) + column, 1, 0);
      }
    }
  }
  mRasterizer.Clear();
}

UInt64 GenerateFontTextures(const FontPackParams& params, FontResource* const* fonts, UPInt count,
                            UInt32* textureIdCounter, Heap* heap, UInt64 texelBudget) {
  FontTextureGenerator generator(params, textureIdCounter, heap, texelBudget);
  generator.Generate(fonts, count);
  // Counts the images of accepted fonts only, since a rejected font's texels were taken back.
  return generator.GetTexels();
}

void FontPackState::ProcessFonts(FontResource* const* fonts, UPInt count, State* imageCreator, MessageLog*,
                                 UInt32* packingParameter, Heap* heap, bool) {
  // The image creator only has to be present; the textures are raw images.
  if (!imageCreator) return;
  Mutex::Locker lock(&mLock);
  // The budget is shared by all calls on this state, so it is read and reduced under the lock.
  // CollectGlyphs undoes a font that would pass the budget, so no more is subtracted than is left.
  mTexelsLeft -= GenerateFontTextures(mParams, fonts, count, packingParameter, heap, mTexelsLeft);
}

}  // namespace Vyx
}  // namespace Ambrel
