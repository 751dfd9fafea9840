// The per-glyph decisions of a text mesh build: texture glyph, raster
// glyph or vector glyph, the raster key (hinting, stretching, snapping),
// what a glyph the cache cannot place becomes, its drop shadow, and the
// quads of images, backgrounds and rectangles.
#include <cmath>

#include "render/ImageFormat.h"
#include "render/text/TextMeshProvider.h"

namespace Ambrel {
namespace Render {

namespace {

// How many times wider than normal a stretched bitmap is taken to be. AddRasterGlyph divides the
// horizontal twips per texel by it, so 25 inner texels cover the width of 10 unstretched ones.
constexpr float kStretch = 2.5f;
constexpr UInt16 kKeyStretched = 0x4;
constexpr UInt16 kKeyNativeRaster = 0x200;
// An exclusive limit: at exactly 6 pixels a glyph is still unhinted.
constexpr UInt32 kHintedMinPixels = 6;

}  // namespace

// TextMeshProvider - Glyphs

bool TextMeshProvider::AddGlyph(TextRunState* state, UInt16 glyph, bool bold, bool italic, bool snap,
                                UInt32 buildFlags) {
  GlyphFace* face = state->Glyph.pFace;
  const GlyphCacheParams& params = mpCache->GetParams();
  // Twips times the text scale gives the size in device pixels.
  const float px = state->FontSize * state->TextScale;

  // A font's own pre-rendered image, when it is large enough.
  bool textureTooBig = false;
  const TextureGlyph* tg = face->GetTextureGlyph(glyph);
  if (tg) {
    // With this face flag the image serves at any size. Otherwise the limit is a product: image
    // height 48 and RasterScaleLimit 1.25 allow text up to 60 pixels.
    if ((face->GetFaceFlags() & GlyphFace::kFlag_GlyphShapesStripped) ||
        px <= face->GetTextureGlyphHeight() * params.RasterScaleLimit) {
      // A texture glyph without an image draws nothing but still counts as done.
      if (tg->Image) AddTextureGlyph(state, tg, state->Color);
      return true;
    }
    // Rules out the raster path below, leaving only the outline.
    textureTooBig = true;
  }

  const UInt16 templateFlags = state->GlyphKey.Flags;
  const bool fakeBold = bold || (templateFlags & kGlyphKey_FakeBold);
  const bool fakeItalic = italic || (templateFlags & kGlyphKey_FakeItalic);
  GlyphRunInfo& info = state->Glyph;
  // Fetched before the key is built, because info goes in by pointer and the key reads it
  // afterwards. The result may be null and is released at the single exit below.
  VectorGlyphShape* vector =
      mpCache->GetVectorGlyph(&info, glyph, px, fakeBold, fakeItalic, UInt32(templateFlags >> 12), false);

  GlyphRasterKey key = state->GlyphKey;
  key.pFontHandle = info.pFontHandle;
  key.GlyphIndex = glyph;
  // These four bits are decided anew for each glyph, so whatever the template carried is dropped
  // first.
  key.Flags = UInt16(key.Flags & ~(kGlyphKey_FakeBold | kGlyphKey_FakeItalic | kKeyStretched | kKeyNativeRaster));
  if (fakeBold) key.Flags |= kGlyphKey_FakeBold;
  if (fakeItalic) key.Flags |= kGlyphKey_FakeItalic;
  // Sizes are keyed in sixteenths of a pixel, rounded down: 12.3 gives 196, which is 12.25 pixels.
  key.Size = UInt16(std::floor(16.0f * mpCache->GetRasterSize(key, px, info.pRaster != nullptr)));
  if (info.NativeSize) key.Flags |= kKeyNativeRaster;

  const UInt32 flags = key.Flags;
  const UInt32 faceFlags = face->GetFaceFlags();
  // Stretching is only for unblurred glyphs. The width test uses 3 rather than 2.5, which leaves a
  // margin: a glyph half the nominal height wide, at 40 pixels, gives 3 * 20 = 60, and
  // MaxSlotHeight must be above that.
  if ((flags & 0x101) == kGlyphKey_QuarterPixelSizes && !info.FittedSize && !info.NativeSize &&
      !(faceFlags & GlyphFace::kFlag_BaselineSnap) && key.BlurX == 0 && key.BlurY == 0 &&
      3.0f * face->GetGlyphWidth(glyph) * px / face->GetNominalGlyphHeight() < float(params.MaxSlotHeight))
    key.Flags |= kKeyStretched;

  const bool hinted =
      params.AutoHinting && snap && flags < 0x1000 &&
      (flags & (kGlyphKey_QuarterPixelSizes | kGlyphKey_Hinted)) == (kGlyphKey_QuarterPixelSizes | kGlyphKey_Hinted) &&
      px > float(kHintedMinPixels) && (faceFlags & (GlyphFace::kFlag_DeviceFont | GlyphFace::kFlag_HasLayout));
  // Glyphs that fail any condition are looked up under the unhinted key.
  if (!hinted) key.Flags &= UInt16(~kGlyphKey_Hinted);

  // Without a font handle the cache cannot key the glyph.
  const bool rasterAllowed = !(buildFlags & kTextBuild_AllVector) && !textureTooBig && info.pFontHandle;
  bool drawVector = !rasterAllowed;
  bool result = true;
  bool shadow = true;
  // With knock-out set, drawVector stays false here, so a glyph that could be rastered adds only
  // its shadow.
  if (rasterAllowed && !(state->ShadowKey.Flags & kGlyphKey_KnockOut)) {
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = mpCache->FindGlyph(this, key, &link);
    AddSlotUser(link);
    const float factor = (key.Flags & kKeyStretched) ? kStretch : 1.0f;
    if (!node) {
      node = (key.BlurX || key.BlurY) ? mpCache->GetBlurredRasterGlyph(&info, this, key, px, info.pRaster, &link)
                                      : mpCache->GetRasterGlyph(&info, this, key, &link);
      AddSlotUser(link);
    }
    if (node) {
      AddRasterGlyph(state, TLK_RasterGlyph, state->Color, node, px, snap, factor);
    } else {
      // Read before the shadow code below calls the cache again. Errors without a case draw no
      // glyph, yet still let the shadow be tried.
      switch (mpCache->GetLastError()) {
        case 1:
          shadow = false;
          break;
        // A box stands in for the glyph: at size 240 it spans 30 to 90 twips right of the pen and
        // 30 to 150 above the baseline.
        case GlyphCache::kError_NoShape: {
          const float s = state->FontSize;
          AddRectangle(
              TLK_Rectangles, state->Color,
              RectF(state->PenX + s / 8, state->PenY - 5 * s / 8, state->PenX + 3 * s / 8, state->PenY - s / 8));
          shadow = false;
          break;
        }
        case GlyphCache::kError_TooBig:
        case GlyphCache::kError_NoTextures:
          drawVector = true;
          break;
        // A full cache is the one condition that makes AddGlyph return false, here or for the
        // shadow.
        case GlyphCache::kError_Full:
          if (params.VectorWhenFull) {
            drawVector = true;
          } else {
            result = false;
            shadow = false;
          }
          break;
        default:
          break;
      }
    }
  }
  if (drawVector && info.pShape && info.pShape->HasPaths()) AddVectorGlyph(state, state->Color, glyph, key.Flags);

  // The shadow, for glyphs without any texture glyph.
  if (shadow && state->ShadowColor != 0 && !tg && info.pFontHandle) {
    GlyphRasterKey sk = state->ShadowKey;
    sk.pFontHandle = info.pFontHandle;
    sk.GlyphIndex = glyph;
    // Without the quarter-pixel bit, AddRasterGlyph snaps a shadow only when the face has
    // kFlag_BaselineSnap.
    sk.Flags = UInt16(sk.Flags &
                      ~(kGlyphKey_QuarterPixelSizes | kGlyphKey_Hinted | kGlyphKey_FakeBold | kGlyphKey_FakeItalic));
    if (fakeBold) sk.Flags |= kGlyphKey_FakeBold;
    if (fakeItalic) sk.Flags |= kGlyphKey_FakeItalic;
    sk.Size = UInt16(std::floor(16.0f * mpCache->GetShadowRasterSize(px, info.pRaster)));
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = mpCache->FindGlyph(this, sk, &link);
    AddSlotUser(link);
    if (!node) {
      node = mpCache->GetBlurredRasterGlyph(&info, this, sk, px, info.pRaster, &link);
      AddSlotUser(link);
    }
    // The glyph itself may already be in the entries when a full cache makes the shadow fail.
    if (node)
      AddRasterGlyph(state, TLK_GlyphShadow, state->ShadowColor, node, px, snap, 1.0f);
    else if (mpCache->GetLastError() == GlyphCache::kError_Full)
      result = false;
  }
  if (vector) vector->Release();
  return result;
}

void TextMeshProvider::AddRasterGlyph(TextRunState* state, UInt32 kind, UInt32 color, GlyphNode* node, float pixelSize,
                                      bool snap, float factor) {
  // A local copy, so snapping moves this quad but not the pen.
  float x = state->PenX;
  const float y = state->PenY;
  const UInt32 keyFlags = node->Key.Flags;
  if (snap && ((state->Glyph.pFace->GetFaceFlags() & GlyphFace::kFlag_BaselineSnap) ||
               ((keyFlags & kGlyphKey_QuarterPixelSizes) && !(keyFlags & kKeyStretched))))
    SnapX(*state, &x, y);
  const float w = node->Width, h = node->Height;
  // The one-texel border on each side is cut off below, so a smaller node would give an inverted
  // quad.
  if (w < 2 || h < 2) return;
  // The lower bound keeps a key size of 0 from dividing by zero.
  const float size = std::max(node->Key.Size / 16.0f, 1e-5f);
  // For font size 240, scale 0.05 and a 12 pixel key at node scale 1: 12 / 12 / 0.05 = 20 twips
  // per texel, or 8 across when stretched.
  const float j = pixelSize * node->Scale / size / state->TextScale;  // twips per texel
  const float mx = j / factor;
  float dx = 0, dy = 0;
  if (kind == TLK_GlyphShadow) {
    dx = state->ShadowOffsetX;
    dy = state->ShadowOffsetY;
  }
  const float ox = node->OriginX / 16.0f, oy = node->OriginY / 16.0f;
  TextLayerEntry e = {};
  e.Kind = UInt16(kind);
  e.Sub = UInt16(node->pSlot->GetTexture());
  e.Color = color;
  e.Fill = e.Sub;
  // The quad covers the node minus its border, matching the texture coordinates of
  // BuildGlyphQuads: with ox = -1 and w = 12 it runs from the pen to 10 texels right of it.
  e.Rect.X1 = x + dx + (ox + 1) * mx;
  e.Rect.X2 = x + dx + (ox + w - 1) * mx;
  e.Rect.Y1 = y + dy + (oy + 1) * j;
  e.Rect.Y2 = y + dy + (oy + h - 1) * j;
  // BuildGlyphQuads reads the node's texture position through this pointer, so the node must still
  // hold its place then.
  e.pNode = node;
  PushEntry(e);
}

void TextMeshProvider::AddTextureGlyph(TextRunState* state, const TextureGlyph* glyph, UInt32 color) {
  // The image must not be null; AddGlyph tests it before calling.
  ImageBase* image = glyph->Image.Get();
  const SizeU size = image->GetSize();
  const float height = state->TextureGlyphHeight;
  // Written as a negation so that NaN is refused along with zero and negative heights.
  if (!(height > 0)) return;
  const float s = state->FontSize / height;
  const float w = float(size.Width) * s, h = float(size.Height) * s;
  TextLayerEntry e = {};
  // Shaded glyphs are written with the entry's colour; for the plain kind, BuildTextureGlyphQuads
  // uses the colour only when the image is A8.
  if (state->Glyph.pFace->GetFaceFlags() & GlyphFace::kFlag_ShadedTextureGlyphs) {
    e.Kind = TLK_ShadedTextureGlyph;
    mFlags |= TMF_ShadedGlyphs;
  } else {
    e.Kind = TLK_TextureGlyph;
  }
  e.Color = color;
  e.Fill = UPInt(image);
  // Bounds and origin are fractions of the image: bounds 0.25 to 0.75 with origin 0.25 and w = 640
  // put the quad from the pen to 320 right of it.
  e.Rect.X1 = state->PenX + (glyph->UvBounds[0] - glyph->UvOrigin[0]) * w;
  e.Rect.X2 = state->PenX + (glyph->UvBounds[2] - glyph->UvOrigin[0]) * w;
  e.Rect.Y1 = state->PenY + (glyph->UvBounds[1] - glyph->UvOrigin[1]) * h;
  e.Rect.Y2 = state->PenY + (glyph->UvBounds[3] - glyph->UvOrigin[1]) * h;
  e.pTextureGlyph = glyph;
  PushEntry(e);
}

void TextMeshProvider::AddVectorGlyph(TextRunState* state, UInt32 color, UInt16 glyph, UInt16 keyFlags) {
  TextLayerEntry e = {};
  e.Kind = TLK_VectorGlyph;
  e.Color = color;
  e.Vector.pFace = state->pFace;
  // The entry takes its own reference to the face.
  e.Vector.pFace->AddRef();
  e.Vector.GlyphIndex = glyph;
  e.Vector.KeyFlags = keyFlags;
  e.Vector.SizeTwips = state->FontSize;
  e.Vector.PenX = state->PenX;
  e.PenY = state->PenY;
  // The flag is raised only when the entry was really stored.
  if (PushEntry(e)) mFlags |= TMF_VectorGlyphs;
}

// TextMeshProvider - Other entries

void TextMeshProvider::AddImage(TextRunState* state, ImageBase* image, float xScale, float yScale, float baselineOffset,
                                bool snap) {
  if (!image) return;
  float x = state->PenX;
  if (snap) SnapX(*state, &x, state->PenY);
  const SizeU size = image->GetSize();
  // The offset is in image pixels: pen 500, scale 10 and offset 20 put the top at 300, and a 16
  // pixel high image then ends at 460.
  const float top = state->PenY - yScale * baselineOffset;
  TextLayerEntry e = {};
  e.Kind = TLK_Image;
  e.Fill = UPInt(image);
  e.Rect.X1 = x;
  e.Rect.Y1 = top;
  e.Rect.X2 = x + xScale * float(size.Width);
  e.Rect.Y2 = top + yScale * float(size.Height);
  e.pImage = image;
  PushEntry(e);
}

// Either colour may be 0: BuildBoxMesh then leaves out the fill or the border.
void TextMeshProvider::AddBackground(TextRunState* state, UInt32 fillColor, UInt32 borderColor) {
  TextLayerEntry e = {};
  e.Kind = TLK_Background;
  e.Color = fillColor;
  e.Rect.X1 = state->Bounds.x1;
  e.Rect.Y1 = state->Bounds.y1;
  e.Rect.X2 = state->Bounds.x2;
  e.Rect.Y2 = state->Bounds.y2;
  e.BorderColor = borderColor;
  PushEntry(e);
}

void TextMeshProvider::AddRectangle(UInt32 kind, UInt32 color, const RectF& rect) {
  TextLayerEntry e = {};
  e.Kind = UInt16(kind);
  e.Color = color;
  e.Rect.X1 = rect.x1;
  e.Rect.Y1 = rect.y1;
  e.Rect.X2 = rect.x2;
  e.Rect.Y2 = rect.y2;
  PushEntry(e);
}

// The colour is 0 because BuildMaskQuad reads only the rectangle.
void TextMeshProvider::AddClipMask() { AddRectangle(TLK_ClipMask, 0, mClip); }

}  // namespace Render
}  // namespace Ambrel
