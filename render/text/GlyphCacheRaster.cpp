// GlyphCache - Raster glyph creation: the raster size of a key, plain
// glyphs rasterized from their outline (hinted or not, stretched for
// sub-pixel positioning), glyphs copied from a face's own image, and the
// blurred glyphs of shadows and glows. Each ends in a slot of the glyph
// textures with its image in the scratch glyph image.
#include <cmath>
#include <cstring>

#include "render/PixelConverter.h"
#include "render/tess/Flatten.h"
#include "render/text/GlyphCache.h"

namespace Ambrel {
namespace Render {

namespace {

// Raster sizes in pixels.
const UInt8 kSizeTable[GlyphCache::kSizeTableCount] = {0,  2,  4,  6,  8,  12, 16,  18,  22,  26,  32,  36,  40, 45,
                                                       50, 56, 64, 72, 80, 90, 108, 128, 147, 168, 194, 222, 0};
// 256 does not fit the table's UInt8 entries, so the last place holds 0 and SizeTableEntry gives
// this value in its stead.
constexpr float kLastSize = 256.0f;  // the table's last entry
constexpr float kStretch = 2.5f;
constexpr UInt16 kKey_Stretched = 0x4;
// Tried in order by CheckHintingChars: the first letter of each string with a usable height
// supplies the hinting height.
const char kCapitals[] = "HEFTUVWXZ";
const char kLowerCase[] = "zxvwy";
// Largest outline extent (pixels) rasterized: the rasterizer's segments
// stay below 2^23 subpixels.
constexpr float kMaxRasterExtent = 16384.0f;

float SizeTableEntry(UInt32 index) {
  return index + 1 == GlyphCache::kSizeTableCount ? kLastSize : float(kSizeTable[index]);
}

// floor(v) as an unsigned pixel count: 0 for NaN and negatives, at most
// 65535.
UInt32 WholePixels(float v) {
  if (!(v > 0.0f)) return 0;
  return v < 65535.0f ? UInt32(v) : 65535u;
}

// Origins are stored as SInt16 in sixteenths of a pixel: 2047 * 16 = 32752 and -2048 * 16 = -32768
// still fit, while 2048 * 16 = 32768 would not.
bool FitsOrigin(SInt32 v) { return v >= -2048 && v <= 2047; }

// The walkers scale points before flattening them, so the tolerance is in the units of the sink:
// pixels for the rasterizer, em units for the hinter.
ToleranceParams CurveTolerances(float tolerance) {
  ToleranceParams t;
  t.CurveTolerance = tolerance;
  t.CollinearityTolerance = tolerance;
  return t;
}

// Walks the paths of shape's first layer, skipping those whose two fill
// styles are equal: visit.Move(x, y), Line, Quad, Cubic, Close. The walk
// is bounded by the shape's data.
template <class Visit>
void WalkFirstLayer(const ShapeDataBase* shape, Visit* visit) {
  ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  bool first = true;
  for (;;) {
    float start[2];
    UInt32 styles[3];
    const UInt32 header = shape->ReadPathInfo(&pos, start, styles);
    // A new-shape header is accepted only on the very first path. A later one begins the next
    // layer and ends the walk, as the end marker does.
    if (header == kPath_End || (header == kPath_NewShape && !first)) break;
    first = false;
    // Equal styles on both sides mean that the path separates nothing. Its edges must still be
    // skipped over, since the next header lies behind them.
    if (styles[0] == styles[1]) {
      shape->SkipPathData(&pos);
      continue;
    }
    visit->Move(start[0], start[1]);
    float c[6];
    for (UInt32 kind; (kind = shape->ReadEdge(&pos, c)) != kEdge_End;) {
      if (kind == kEdge_Line) {
        visit->Line(c[0], c[1]);
      } else if (kind == kEdge_Quad) {
        visit->Quad(c[0], c[1], c[2], c[3]);
      } else {
        visit->Cubic(c[0], c[1], c[2], c[3], c[4], c[5]);
      }
    }
    visit->Close();
  }
}

// The outline into a GlyphOutlineSink, each point mapped by (sx x, sy y).
struct ScaledOutline {
  // Either the rasterizer or the hinter. The hinter is fed with a negative Sy, which turns the y
  // axis over.
  GlyphOutlineSink* Sink;
  float Sx, Sy;
  ToleranceParams Tolerances;
  void Move(float x, float y) { Sink->MoveTo(Sx * x, Sy * y); }
  void Line(float x, float y) { Sink->LineTo(Sx * x, Sy * y); }
  void Quad(float cx, float cy, float x, float y) {
    FlattenQuadCurve(Sink, Tolerances, Sx * cx, Sy * cy, Sx * x, Sy * y);
  }
  void Cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    FlattenCubicCurve(Sink, Tolerances, Sx * c1x, Sy * c1y, Sx * c2x, Sy * c2y, Sx * x, Sy * y);
  }
  void Close() { Sink->ClosePath(); }
};

// The first layer's exact bounds, curves by their extrema.
struct OutlineBounds {
  // Stays empty when no path is visited, which callers detect with HasBounds before they use the
  // numbers.
  RectF Rect = EmptyBoundsRect();
  // The current point, needed as the start of the next curve, because the walk passes only control
  // and end points.
  float LastX = 0, LastY = 0;
  void Add(float x, float y) {
    ExtendBounds(&Rect, x, y);
    LastX = x, LastY = y;
  }
  void Move(float x, float y) { Add(x, y); }
  void Line(float x, float y) { Add(x, y); }
  void Quad(float cx, float cy, float x, float y) {
    // The extrema must be taken before Add, which replaces LastX and LastY with the curve's end
    // point.
    ExtendQuadExtrema(&Rect, LastX, LastY, cx, cy, x, y);
    Add(x, y);
  }
  void Cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    ExtendCubicExtrema(&Rect, LastX, LastY, c1x, c1y, c2x, c2y, x, y);
    Add(x, y);
  }
  void Close() {}
};

// The pixel rows (or columns) floor(lo) .. floor(hi) an extent covers, as
// the rasterizer counts them; an extent past kMaxRasterExtent or not
// finite gives infinity, past any texture.
float PixelSpan(float lo, float hi) {
  // The comparisons are negated so that a NaN, which fails every comparison, also ends up here.
  if (!(hi - lo < kMaxRasterExtent) || !(lo > -kMaxRasterExtent) || !(hi < kMaxRasterExtent)) {
    return HUGE_VALF;
  }
  // Both end pixels count: an extent from -0.5 to 3.2 touches pixels -1 to 3, so 3 - (-1) + 1 = 5.
  return std::floor(hi) - std::floor(lo) + 1.0f;
}

}  // namespace

// GlyphCache - tables

void GlyphCache::InitRasterTables() {
  UInt32 i = 0;
  for (UInt32 j = 0; j < 256; ++j) {
    // Leaves i at the smallest entry not below j, so 9 maps to the entry 12 and 223 to 256. One
    // step per j is enough because the entries rise by at least one whole pixel each.
    if (SizeTableEntry(i) < float(j)) ++i;
    mSizeTable[j] = UInt8(i);
  }
  for (UInt32 v = 0; v < 256; ++v) {
    // The weights 20/31, 5/31 and 1/62, rounded down so that the five shares of a pixel never
    // exceed it: 255 gives 164 + 2 * 41 + 2 * 4 = 254. The byte sums in GetRasterGlyph rely on
    // this to stay within 255.
    mFilterTables[0][v] = UInt8(std::floor(float(v) * 0.6451613f));
    mFilterTables[1][v] = UInt8(std::floor(float(v) * 0.16129032f));
    mFilterTables[2][v] = UInt8(std::floor(float(v) * 0.016129032f));
  }
}

// GlyphCache - raster sizes

float GlyphCache::GetRasterSize(const GlyphRasterKey& key, float pixelSize, bool hasNativeRaster) const {
  // The tallest glyph image that still leaves a margin above and below it.
  const float limit = float(SInt32(mRasterLimitHeight) - 2 * SInt32(mMargin));
  float s;
  if (hasNativeRaster) {
    s = pixelSize;
  } else if (key.Flags & kGlyphKey_QuarterPixelSizes) {
    // Rounds to the nearest quarter pixel: 12.3 gives floor(49.7) / 4 = 12.25.
    s = std::floor(pixelSize * 4.0f + 0.5f) * 0.25f;
  } else {
    // Rasterized about a quarter larger than drawn.
    const UInt32 j = WholePixels(pixelSize);
    // Adds a quarter, rounded up: 20 becomes 20 + 5 = 25, and the table then gives 26.
    const UInt32 scaled = j + ((j + 3) >> 2);
    s = scaled > 255 ? 255.0f : SizeTableEntry(mSizeTable[scaled]);
  }
  // Sizes up to RasterScaleLimit times the limit are brought down to the limit; larger ones are
  // returned whole, and GetRasterGlyph may then refuse them as too big. With a limit of 44 and a
  // ratio of 2, size 64 becomes 44 but 90 stays 90.
  if (s <= mParams.RasterScaleLimit * limit) return s < limit ? s : limit;
  return s;
}

// Unlike GetRasterSize this adds no quarter and always caps at the limit: a size of 20 takes the
// entry 22. With a raster at hand, the raster's own pixel size counts and pixelSize is ignored.
float GlyphCache::GetShadowRasterSize(float pixelSize, const GlyphRaster* raster) const {
  const float limit = float(SInt32(mRasterLimitHeight) - 2 * SInt32(mMargin));
  float s;
  if (raster) {
    s = float(raster->PixelSize);
  } else {
    const UInt32 j = WholePixels(pixelSize);
    s = j > 255 ? 255.0f : SizeTableEntry(mSizeTable[j]);
  }
  return s < limit ? s : limit;
}

// GlyphCache - plain raster glyphs

GlyphNode* GlyphCache::PlaceGlyph(const GlyphRasterKey& key, UInt32 width, UInt32 height, GlyphCacheUser* user,
                                  GlyphSlotUser** linkOut) {
  *linkOut = nullptr;
  // The image first, so that a failure leaves no slot taken; AddGlyph
  // refuses what no slot holds before it is sized.
  if (width <= mParams.TextureWidth && height <= mRasterLimitHeight && !PrepareGlyphImage(width, height)) {
    // Set here because AddGlyph, which is not reached on this path, cannot report the failure.
    mLastError = kError_Full;
    return nullptr;
  }
  GlyphNode* node = AddGlyph(key, width, height);
  if (!node) return nullptr;
  *linkOut = mPacker.AddUser(node, user);
  return node;
}

// Expects the glyph's sorted cells in mRasterizer. On failure it clears them, so callers can
// simply return; on success the cells are kept for the caller to sweep and then clear. x0 and y0
// are the top left corner of the slot, margins included.
GlyphNode* GlyphCache::PlaceRasterized(const GlyphRasterKey& key, SInt32 x0, SInt32 y0, UInt32 width, UInt32 height,
                                       float scale, GlyphCacheUser* user, GlyphSlotUser** linkOut) {
  GlyphNode* node = nullptr;
  if (FitsOrigin(x0) && FitsOrigin(y0)) {
    node = PlaceGlyph(key, width, height, user, linkOut);
  } else {
    mLastError = kError_TooBig;
  }
  if (!node) {
    mRasterizer.Clear();
    return nullptr;
  }
  // The multiplication by 16 cannot leave the SInt16 range, as FitsOrigin was checked above.
  node->OriginX = SInt16(16 * x0);
  node->OriginY = SInt16(16 * y0);
  node->Scale = scale;
  return node;
}

// Measures one capital and one lower-case letter of the face and stores their heights for the
// hinter. GetRasterGlyph calls it when both stored heights are 0.
void GlyphCache::CheckHintingChars(GlyphFace* face) {
  auto top = [face](char c) -> SInt32 {
    const SInt32 glyph = face->GetGlyphIndex(UInt16(UInt8(c)));
    if (glyph == -1) return 0;
    RectF bounds;
    face->GetGlyphBounds(UInt32(glyph), &bounds);
    // Glyph bounds have y pointing down, so the top of a letter is a negative y1.
    const float height = -bounds.y1;
    // Also rejects NaN, whose conversion to an integer would be undefined. The caller takes 0 as a
    // missing letter, and a height below one unit truncates to the same.
    if (!(height > -32767.0f && height < 32767.0f)) return 0;
    return SInt32(height);
  };
  for (const char* cap = kCapitals; *cap; ++cap) {
    const SInt32 upper = top(*cap);
    if (upper == 0) continue;
    for (const char* low = kLowerCase; *low; ++low) {
      const SInt32 lower = top(*low);
      if (lower == 0) continue;
      face->SetHintingHeights(lower, upper);
      return;
    }
    // The search for a lower-case letter does not depend on the capital, so another capital could
    // not succeed where this one failed.
    break;
  }
  const UInt32 flags = face->GetFaceFlags();
  const char* name = face->GetName();
  LogMessageTo(mpLog, kLogId,
               "Font '%s%s%s': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting disabled.",
               name ? name : "", (flags & 0x2) ? " Bold" : "", (flags & 0x1) ? " Italic" : "");
  // Not 0, which GetRasterGlyph reads as heights not yet looked for: it would repeat the search
  // and the log message for each glyph. Any value below 1 turns hinting off there.
  face->SetHintingHeights(-1, -1);
}

// Separate factors for x and y let the caller widen the glyph without changing its height.
void GlyphCache::RasterizeOutline(const ShapeDataBase* shape, float sx, float sy) {
  ScaledOutline walk{&mRasterizer, sx, sy, CurveTolerances(1.0f)};
  WalkFirstLayer(shape, &walk);
}

// Scales the outline into the hinter's em units, hints it there, then converts the hinted points
// to pixels for mRasterizer. lower and upper are in the outline's units. The caller must have
// checked that the scaled points fit 16 bits and that pixelSize is at least 1.
void GlyphCache::RasterizeHinted(const ShapeDataBase* shape, float nominal, SInt32 lower, SInt32 upper, float pixelSize,
                                 float stretch) {
  mHinter.Clear();
  const float em64 = pixelSize * 64.0f;
  // The test is done in float, before the conversion, so that a huge size cannot overflow the
  // integer.
  const SInt32 em = em64 < float(GlyphHinter::kMaxEmSize) ? SInt32(em64) : GlyphHinter::kMaxEmSize;
  mHinter.SetEmSize(em);
  // Uses the em size read back from the hinter, so that the scale agrees with what it really works
  // with. A pixel size of 16 gives an em of 1024, and with a nominal height of 1024 k is 1.
  const float k = float(mHinter.GetEmSize()) / nominal;
  // Half a pixel in hinter units.
  ScaledOutline walk{&mHinter, k, -k, CurveTolerances(float(mHinter.GetEmSize()) * 0.5f / pixelSize)};
  WalkFirstLayer(shape, &walk);
  mHinter.Hint(SInt32(pixelSize), SInt32(k * float(lower)), SInt32(k * float(upper)));
  const float step = float(mHinter.GetGridStep());
  for (UInt32 c = 0; c < mHinter.GetContourCount(); ++c) {
    const HintContour& contour = mHinter.GetContour(c);
    // One or two points enclose no area.
    if (contour.Count <= 2) continue;
    for (UInt32 i = 0; i < contour.Count; ++i) {
      const HintedPoint p = mHinter.GetHintedPoint(contour.First + i);
      // Division by the grid step gives pixels, and the minus undoes the flip made on the way in.
      // The stretch comes only now, so the hinter sees the glyph in its true proportions.
      const float x = stretch * float(p.x) / step, y = -float(p.y) / step;
      if (i == 0) {
        mRasterizer.MoveTo(x, y);
      } else {
        mRasterizer.LineTo(x, y);
      }
    }
    mRasterizer.ClosePath();
  }
  mHinter.Clear();
}

GlyphNode* GlyphCache::GetRasterGlyph(GlyphRunInfo* info, GlyphCacheUser* user, const GlyphRasterKey& key,
                                      GlyphSlotUser** linkOut) {
  *linkOut = nullptr;
  if (mTextureCount == 0) {
    mLastError = kError_NoTextures;
    return nullptr;
  }
  // A face's own image takes precedence over the outline; hinting and stretching do not apply to
  // it.
  if (info->NativeSize != 0 && info->pRaster) return CreateNativeRasterGlyph(info, user, key, linkOut);
  if (!info->pShape) {
    mLastError = kError_NoShape;
    return nullptr;
  }
  const float stretch = (key.Flags & kKey_Stretched) ? kStretch : 1.0f;
  const SInt32 m = SInt32(mMargin);
  bool hint = false;
  SInt32 lower = 0, upper = 0;
  if (mParams.AutoHinting && (key.Flags & kGlyphKey_Hinted) && info->pFace) {
    info->pFace->GetHintingHeights(&lower, &upper);
    if (lower == 0 && upper == 0) {
      CheckHintingChars(info->pFace);
      info->pFace->GetHintingHeights(&lower, &upper);
    }
    // Negative heights mark a face without usable letters; they count as missing here.
    if (lower < 1) lower = 0;
    if (upper < 1) upper = 0;
    hint = lower != 0 && upper != 0;
  }
  float nominal = info->NominalHeight;
  // An explicit em size replaces the nominal height and switches hinting off.
  if (info->EmSize != 0) {
    nominal = float(info->EmSize);
    hint = false;
  }
  if (!(nominal > 0.0f) || !std::isfinite(nominal)) nominal = 1024.0f;
  // Key sizes are in sixteenths of a pixel: 352 is 22 pixels.
  const float pixelSize = float(key.Size) / 16.0f;
  const float h = pixelSize / nominal;

  // Too big for a slot: the declared box, then the outline's own extent
  // (a box may understate it), both with the stretch and the margins.
  const float lo = std::floor(h * info->Bounds.y1), hi = std::ceil(h * info->Bounds.y2);
  const float height = lo < hi ? hi - lo : 0.0f;
  OutlineBounds extent;
  WalkFirstLayer(info->pShape, &extent);
  // Equality already refuses: with MaxSlotHeight 48 and a margin of 2, a box 44 pixels high is too
  // big and one of 43 goes on.
  bool tooBig = height + float(2 * m) >= float(mParams.MaxSlotHeight);
  if (!tooBig && HasBounds(extent.Rect)) {
    const float w = PixelSpan(stretch * h * extent.Rect.x1, stretch * h * extent.Rect.x2);
    const float ht = PixelSpan(h * extent.Rect.y1, h * extent.Rect.y2);
    // The 2000 pixel bounds keep the origin away from the limits of FitsOrigin, with some room for
    // the margin. Testing before rasterizing spares the work on a glyph that would be refused.
    tooBig = w + float(2 * m) > float(mParams.TextureWidth) || ht + float(2 * m) > float(mRasterLimitHeight) ||
             !(std::fabs(stretch * h * extent.Rect.x1) < 2000.0f) || !(std::fabs(h * extent.Rect.y1) < 2000.0f);
  }
  if (tooBig) {
    mLastError = kError_TooBig;
    return nullptr;
  }

  // The hinter keeps points in 16 bits (pixel size x 64 units per em, at
  // most 2048): an outline past that is not hinted.
  if (hint) {
    const float units = std::fmin(pixelSize * 64.0f, float(GlyphHinter::kMaxEmSize)) / nominal;
    const float reach = std::fmax(std::fmax(std::fabs(extent.Rect.x1), std::fabs(extent.Rect.x2)),
                                  std::fmax(std::fabs(extent.Rect.y1), std::fabs(extent.Rect.y2)));
    // Below one pixel the size handed to the hinter would truncate to 0. An outline without bounds
    // has nothing to hint.
    hint = pixelSize >= 1.0f && HasBounds(extent.Rect) && units * reach < 32000.0f;
  }
  mRasterizer.Clear();
  if (hint) {
    RasterizeHinted(info->pShape, nominal, lower, upper, pixelSize, stretch);
  } else {
    RasterizeOutline(info->pShape, stretch * h, h);
  }
  SInt32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // With no cells, as for a blank glyph, the box stays 0 to 0 and the glyph takes a 1 by 1 slot.
  // Otherwise cells 3 to 10 with a margin of 2 give 1 to 12, a width of 12.
  if (mRasterizer.SortCells()) {
    x0 = mRasterizer.GetMinX() - m;
    x1 = mRasterizer.GetMaxX() + m;
    y0 = mRasterizer.GetMinY() - m;
    y1 = mRasterizer.GetMaxY() + m;
  }
  // Hinting may move an edge a pixel out: AddGlyph checks the rasterized
  // box again, and a glyph that outgrew its slot is a vector glyph.
  const UInt32 w = UInt32(x1 - x0 + 1), ht = UInt32(y1 - y0 + 1);
  GlyphNode* node = PlaceRasterized(key, x0, y0, w, ht, 1.0f, user, linkOut);
  if (!node) return nullptr;
  // The rasterizer is shared by all glyphs, so its gamma is brought back to 1 if it differs.
  if (mRasterizer.GetGamma() != 1.0f) mRasterizer.SetGamma(1.0f);
  UInt8* image = mGlyphImage.GetDataPtr();
  const UPInt pitch = mGlyphImagePitch;
  // Rows start below the top margin and stop at whichever ends first, the slot or the cells. For a
  // blank glyph with a margin of 1 or more the loop does nothing.
  for (UInt32 r = 0; UInt32(m) + r < ht && r < mRasterizer.GetRowCount(); ++r) {
    UInt8* row = image + UPInt(m + r) * pitch;
    mRasterizer.SweepScanline(r, row + m, 1, 0);
    if ((key.Flags & kKey_Stretched) && w >= 5) {
      // Spreads each pixel over five, 1/62, 5/31, 20/31, 5/31, 1/62.
      UInt8 t[256] = {};
      const UInt32 n = w < 256 ? w : 256;
      // The bounds keep s - 2 and s + 2 inside the row. In a row of 12 with a margin of 2, s runs
      // from 2 to 9, just the glyph's own columns. Sums go to t because later steps still read the
      // unfiltered row.
      for (UInt32 s = 2; s + 3 <= n; ++s) {
        const UInt8 v = row[s];
        t[s - 2] = UInt8(t[s - 2] + mFilterTables[2][v]);
        t[s - 1] = UInt8(t[s - 1] + mFilterTables[1][v]);
        t[s] = UInt8(t[s] + mFilterTables[0][v]);
        t[s + 1] = UInt8(t[s + 1] + mFilterTables[1][v]);
        t[s + 2] = UInt8(t[s + 2] + mFilterTables[2][v]);
      }
      memcpy(row, t, n);
    }
  }
  mRasterizer.Clear();
  UploadGlyph(node);
  return node;
}

GlyphNode* GlyphCache::CreateNativeRasterGlyph(GlyphRunInfo* info, GlyphCacheUser* user, const GlyphRasterKey& key,
                                               GlyphSlotUser** linkOut) {
  const GlyphRaster* raster = info->pRaster;
  const UInt32 m = mMargin;
  // Refused only when there is an outline to draw instead. Without one the image is used anyway,
  // and its height is cut to the limit below.
  if (raster->Height + 2 * m >= mParams.MaxSlotHeight && info->pShape && info->pShape->HasPaths()) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  UInt32 ht = raster->Height + 2 * m + 1;
  if (ht > mRasterLimitHeight) {
    if (mWarnTooBig) {
      // Logged once, then switched off, since an unsuitable setting would otherwise repeat it for
      // glyph after glyph.
      mWarnTooBig = false;
      LogMessageTo(mpLog, kLogId, "Warning: Raster glyph is too big - increase GlyphCacheParams.MaxSlotHeight");
    }
    ht = mRasterLimitHeight;
  }
  const UInt32 w = raster->Width + 2 * m + 1;
  // The slot's corner relative to the glyph's origin, in sixteenths: a raster OriginX of 1 and a
  // margin of 2 give -48.
  const float ox = -16.0f * (raster->OriginX + float(m)), oy = -16.0f * (raster->OriginY + float(m));
  // Checked in float, because converting an out-of-range value to SInt16 is not defined. The
  // negated form catches NaN too.
  if (!(ox >= -32768.0f && ox <= 32767.0f) || !(oy >= -32768.0f && oy <= 32767.0f)) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  GlyphNode* node = PlaceGlyph(key, w, ht, user, linkOut);
  if (!node) return nullptr;
  node->OriginX = SInt16(ox);
  node->OriginY = SInt16(oy);
  node->Scale = 1.0f;
  UInt8* image = mGlyphImage.GetDataPtr();
  // The second condition drops the bottom rows of an image whose slot height was cut.
  for (UInt32 r = 0; r < raster->Height && m + r < ht; ++r) {
    memcpy(image + UPInt(m + r) * mGlyphImagePitch + m, raster->GetPixels() + UPInt(r) * raster->Width, raster->Width);
  }
  UploadGlyph(node);
  return node;
}

// GlyphCache - blurred raster glyphs

GlyphCache::BlurFilter GlyphCache::MakeBlurFilter(float radius) {
  BlurFilter f;
  // The floor keeps the filter usable: at 0.62 sigma is 0.31 and q below is about 0.003, while at
  // sigma 0.3 q would already be negative.
  f.Radius = radius > 0.62f ? radius : 0.62f;
  f.Sigma = f.Radius / 2.0f;
  f.Border = UInt32(std::ceil(f.Radius)) + 3;
  const float s = f.Sigma;
  const float q = s < 2.5f ? 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * s) : 0.98711f * s - 0.96330f;
  const float q2 = q * q, q3 = q2 * q;
  // Coefficients of a third-order recursive Gaussian, whose cost per pixel does not grow with the
  // radius.
  f.b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
  f.b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
  f.b2 = -(1.4281f * q2 + 1.26661f * q3);
  f.b3 = 0.422205f * q3;
  // Chosen so that B + (b1 + b2 + b3) / b0 = 1: an even area keeps its value through each pass.
  f.B = 1.0f - (f.b1 + f.b2 + f.b3) / f.b0;
  return f;
}

// Filters one line in place, forward and then backward, so that the two one-sided passes give a
// symmetric blur. Pixels lie step bytes apart. mBlurRow must already hold count + Border floats,
// which BlurRows and BlurColumns see to.
void GlyphCache::BlurLine(const BlurFilter& f, UInt8* line, UInt32 count, UPInt step) {
  float* w = mBlurRow.GetDataPtr();
  const UInt32 n = count + f.Border;
  // Forward with zero state, run Border past the end on zero input.
  float w1 = 0, w2 = 0, w3 = 0;
  for (UInt32 i = 0; i < n; ++i) {
    const float in = i < count ? float(line[UPInt(i) * step]) : 0.0f;
    const float v = f.B * in + (f.b1 * w1 + f.b2 * w2 + f.b3 * w3) / f.b0;
    w[i] = v;
    w3 = w2, w2 = w1, w1 = v;
  }
  // Backward from the end of the extended line.
  float o1 = 0, o2 = 0, o3 = 0;
  // The backward pass starts in the extension so that it picks up the tail the forward pass pushed
  // past the last pixel. Results there only feed the filter state and are not written.
  for (UInt32 i = n; i-- > 0;) {
    const float v = f.B * w[i] + (f.b1 * o1 + f.b2 * o2 + f.b3 * o3) / f.b0;
    o3 = o2, o2 = o1, o1 = v;
    if (i < count) {
      const float r = v + 0.5f;
      line[UPInt(i) * step] = r <= 0.0f ? 0 : r >= 255.0f ? 255 : UInt8(r);
    }
  }
}

// Fails only if the work row cannot be allocated, and then leaves the image untouched. A radius of
// 0 still filters, with the smallest radius of MakeBlurFilter.
bool GlyphCache::BlurRows(UInt8* image, UInt32 width, UInt32 height, UInt32 pitch, float radius) {
  const BlurFilter f = MakeBlurFilter(radius);
  if (!mBlurRow.Resize(UPInt(width) + 2 * f.Border)) return false;
  for (UInt32 y = 0; y < height; ++y) BlurLine(f, image + UPInt(y) * pitch, width, 1);
  return true;
}

bool GlyphCache::BlurColumns(UInt8* image, UInt32 width, UInt32 height, UInt32 pitch, float radius) {
  const BlurFilter f = MakeBlurFilter(radius);
  if (!mBlurRow.Resize(UPInt(height) + 2 * f.Border) || !mBlurBytes.Resize(height)) return false;
  UInt8* column = mBlurBytes.GetDataPtr();
  for (UInt32 x = 0; x < width; ++x) {
    // Each column is gathered into adjacent bytes, blurred there and scattered back.
    for (UInt32 y = 0; y < height; ++y) column[y] = image[UPInt(y) * pitch + x];
    BlurLine(f, column, height, 1);
    for (UInt32 y = 0; y < height; ++y) image[UPInt(y) * pitch + x] = column[y];
  }
  return true;
}

// Knockout copy, blur, strength and knockout over a swept image.
void GlyphCache::FinishBlur(UInt8* image, UInt32 width, UInt32 height, UInt32 pitch, const GlyphRasterKey& key,
                            float bx, float by) {
  const UPInt size = UPInt(height) * pitch;
  // If the copy cannot be allocated the glyph is finished without the knockout. The copy is taken
  // before the blur because it must hold the sharp shape.
  const bool knockout = (key.Flags & kGlyphKey_KnockOut) && mKnockoutImage.Resize(size);
  if (knockout) memcpy(mKnockoutImage.GetDataPtr(), image, size);
  SInt32 bias = 0;
  if (bx > 0.0f || by > 0.0f) {
    BlurRows(image, width, height, pitch, bx);
    BlurColumns(image, width, height, pitch, by);
    bias = 8;
  }
  const float k = float(key.Strength) / 16.0f;
  if (k != 1.0f) {
    // With a blur and k > 1 values below the bias sink to 0.
    const SInt32 b = k > 1.0f ? bias : 0;
    for (UInt32 y = 0; y < height; ++y) {
      UInt8* row = image + UPInt(y) * pitch;
      for (UInt32 x = 0; x < width; ++x) {
        // Scales about the bias rather than about 0. With k = 2 and a bias of 8, 8 stays 8, 5
        // becomes 3, 3 falls below 0 and is clamped, and 200 saturates at 255.
        const float v = k * float(SInt32(row[x]) - b) + 0.5f;
        const SInt32 s = b + SInt32(v);
        row[x] = UInt8(s < 0 ? 0 : s > 255 ? 255 : s);
      }
    }
  }
  if (knockout) {
    const UInt8* copy = mKnockoutImage.GetDataPtr();
    // Multiplies by the inverse of the sharp shape. Adding 255 makes the ends exact: where the
    // copy is 0 the pixel keeps its value, and where it is 255 the result is 0.
    for (UPInt i = 0; i < size; ++i) image[i] = UInt8(((255 - UInt32(copy[i])) * image[i] + 255) >> 8);
  }
}

GlyphNode* GlyphCache::GetBlurredRasterGlyph(GlyphRunInfo* info, GlyphCacheUser* user, const GlyphRasterKey& key,
                                             float pixelSize, const GlyphRaster* raster, GlyphSlotUser** linkOut) {
  *linkOut = nullptr;
  if (mTextureCount == 0) {
    mLastError = kError_NoTextures;
    return nullptr;
  }
  if (!(pixelSize > 0.0f) || !std::isfinite(pixelSize)) pixelSize = float(key.Size) / 16.0f;
  if (raster) {
    GlyphNode* node = CreateBlurredNativeGlyph(info, user, key, pixelSize, raster, linkOut);
    // A failure with the face's image is not final: the outline is tried next, and without one the
    // error becomes kError_NoShape.
    if (node) return node;
  }
  if (!info->pShape) {
    mLastError = kError_NoShape;
    return nullptr;
  }
  const SInt32 m = SInt32(mMargin);
  const float keySize = float(key.Size) / 16.0f;
  // Carries the blur from the requested size to the raster size. A BlurX of 64 is 4 pixels; with a
  // key size of 22 for a pixel size of 11, u is 2 and the blur 8 at a DeviceScale of 1.
  const float u = pixelSize > 0.0f ? keySize / pixelSize : 1.0f;
  float bx = (float(key.BlurX) / 16.0f) * u * info->DeviceScale;
  float by = (float(key.BlurY) / 16.0f) * u * info->DeviceScale;
  if (!(bx >= 0.0f) || !(bx < kMaxRasterExtent)) bx = 0.0f;
  if (!(by >= 0.0f) || !(by < kMaxRasterExtent)) by = 0.0f;
  float nominal = info->EmSize != 0 ? float(info->EmSize) : info->NominalHeight;
  if (!(nominal > 0.0f) || !std::isfinite(nominal)) nominal = 1024.0f;
  float h = keySize / nominal;
  const float limit = float(mParams.MaxSlotHeight) * mBlurHeightRatio - float(2 * m);
  if (!(limit > 0.0f)) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  // The height estimate takes the outline's own extent where the box
  // understates it, so the shrink below keeps the glyph in its slot.
  float ymin = 0, ymax = 0;
  if (info->Bounds.y1 < info->Bounds.y2) ymin = info->Bounds.y1, ymax = info->Bounds.y2;
  OutlineBounds extent;
  WalkFirstLayer(info->pShape, &extent);
  if (HasBounds(extent.Rect)) {
    if (extent.Rect.y1 < ymin) ymin = extent.Rect.y1;
    if (extent.Rect.y2 > ymax) ymax = extent.Rect.y2;
  }
  // Glyph height plus the vertical blur on both sides.
  const float estimate = (h * ymax + by) - (h * ymin - by);
  float scale = 1.0f;
  if (estimate >= limit) {
    // Outline and blur shrink together, and the node's Scale records the inverse. A limit of 44
    // against an estimate of 88 gives f = 0.5 and a scale of 2.
    const float f = limit / estimate;
    bx *= f, by *= f, h *= f;
    scale = 1.0f / f;
  }
  // Wider than a texture even so: a vector glyph.
  if (HasBounds(extent.Rect) &&
      (PixelSpan(h * extent.Rect.x1, h * extent.Rect.x2) + 2.0f * (float(m) + std::ceil(bx)) >
           float(mParams.TextureWidth) ||
       !(std::fabs(h * extent.Rect.x1) < 2000.0f) || !(std::fabs(h * extent.Rect.y1) < 2000.0f))) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  const SInt32 cx = SInt32(std::ceil(bx)), cy = SInt32(std::ceil(by));
  mRasterizer.Clear();
  RasterizeOutline(info->pShape, h, h);
  SInt32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  if (mRasterizer.SortCells()) {
    // Room for the margin and the whole blur radius on each side, so the soft edge is not cut off.
    x0 = mRasterizer.GetMinX() - (m + cx);
    x1 = mRasterizer.GetMaxX() + (m + cx);
    y0 = mRasterizer.GetMinY() - (m + cy);
    y1 = mRasterizer.GetMaxY() + (m + cy);
  }
  const UInt32 w = UInt32(x1 - x0 + 1);
  UInt32 ht = UInt32(y1 - y0 + 1);
  // The estimate knows nothing of rounding to whole pixels, so the box can still come out slightly
  // too high; the excess rows are dropped at the bottom.
  if (ht > mRasterLimitHeight) ht = mRasterLimitHeight;
  GlyphNode* node = PlaceRasterized(key, x0, y0, w, ht, scale, user, linkOut);
  if (!node) return nullptr;
  // A blank outline has a 1 by 1 box and skips both sweep and blur.
  if (w >= 2 && ht >= 2) {
    UInt8* image = mGlyphImage.GetDataPtr();
    const float gamma = (key.BlurX || key.BlurY) ? 0.4f : 1.0f;
    if (mRasterizer.GetBlurGamma() != gamma) mRasterizer.SetBlurGamma(gamma);
    const UInt32 top = UInt32(m + cy), left = UInt32(m + cx);
    for (UInt32 r = 0; top + r < ht && r < mRasterizer.GetRowCount(); ++r) {
      mRasterizer.SweepScanline(r, image + UPInt(top + r) * mGlyphImagePitch + left, 1, 1);
    }
    FinishBlur(image, w, ht, mGlyphImagePitch, key, bx, by);
  }
  mRasterizer.Clear();
  UploadGlyph(node);
  return node;
}

// Blurs the face's image at its own resolution in mBlurImage, then copies or shrinks the result
// into the glyph image. It returns null with no slot taken if the size, the origin or the memory
// does not allow it.
GlyphNode* GlyphCache::CreateBlurredNativeGlyph(GlyphRunInfo* info, GlyphCacheUser* user, const GlyphRasterKey& key,
                                                float pixelSize, const GlyphRaster* raster, GlyphSlotUser** linkOut) {
  const float m = float(mMargin);
  const float u = (float(key.Size) / 16.0f) / pixelSize;
  float bx = info->DeviceScale * u * float(key.BlurX) / 16.0f;
  float by = info->DeviceScale * u * float(key.BlurY) / 16.0f;
  if (!(bx >= 0.0f) || !(bx < kMaxRasterExtent)) bx = 0.0f;
  if (!(by >= 0.0f) || !(by < kMaxRasterExtent)) by = 0.0f;
  const float limit = float(mParams.MaxSlotHeight) * mBlurHeightRatio - 2.0f * m;
  float f = 1.0f;
  if (float(raster->Height) + 2.0f * by >= limit) {
    // A limit of 0 or less always leads here, as the height on the left is never negative, so the
    // division below gets a positive limit.
    if (!(limit > 0.0f)) {
      mLastError = kError_TooBig;
      return nullptr;
    }
    f = limit / (float(raster->Height) + 2.0f * by);
    bx *= f, by *= f;
  }
  const UInt32 px0 = UInt32(std::ceil(bx) + m), py0 = UInt32(std::ceil(by) + m);
  const UInt32 workW = raster->Width + 2 * px0 + 1, workH = raster->Height + 2 * py0 + 1;
  const UInt32 tw = UInt32(std::ceil(f * float(workW)));
  UInt32 th = UInt32(std::ceil(f * float(workH)));
  if (th > mRasterLimitHeight) th = mRasterLimitHeight;
  // The product is formed in 64 bits, since two 32-bit sizes could wrap and pass the test.
  if (tw > mParams.TextureWidth || tw == 0 || th == 0 || UInt64(workW) * workH > GlyphRaster::kMaxPixels) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  // The corner of the work image in sixteenths, scaled by the same ratio as the image. Unscaled,
  // px0 = 6 and an OriginX of 1 give -112.
  const float ox = std::trunc(float(tw) * (16.0f * (-float(px0) - raster->OriginX)) / float(workW));
  const float oy = std::trunc(float(th) * (16.0f * (-float(py0) - raster->OriginY)) / float(workH));
  if (!(ox >= -32768.0f && ox <= 32767.0f) || !(oy >= -32768.0f && oy <= 32767.0f)) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  // Allocated before PlaceGlyph, so that running out of memory leaves no slot taken.
  if (!mBlurImage.Resize(UPInt(workW) * workH)) {
    mLastError = kError_Full;
    return nullptr;
  }
  // Only the raster's own rows are copied in later; the surrounding border has to be zero for the
  // blur to fade into.
  memset(mBlurImage.GetDataPtr(), 0, mBlurImage.GetSize());
  GlyphNode* node = PlaceGlyph(key, tw, th, user, linkOut);
  if (!node) return nullptr;
  node->OriginX = SInt16(ox);
  node->OriginY = SInt16(oy);
  // Rounding up makes the two ratios differ slightly, so their mean is used. For 41 by 31 shrunk
  // to 21 by 16 it is (1.952 + 1.938) / 2, about 1.945.
  node->Scale = (float(workW) / float(tw) + float(workH) / float(th)) * 0.5f;
  UInt8* work = mBlurImage.GetDataPtr();
  for (UInt32 r = 0; r < raster->Height && py0 + r < workH; ++r) {
    memcpy(work + UPInt(py0 + r) * workW + px0, raster->GetPixels() + UPInt(r) * raster->Width, raster->Width);
  }
  if (workW >= 2 && workH >= 2) FinishBlur(work, workW, workH, workW, key, bx, by);
  // At equal sizes the rows are copied unchanged, one by one because the two images have different
  // pitches.
  if (workH == th && workW == tw) {
    for (UInt32 r = 0; r < th; ++r) {
      memcpy(mGlyphImage.GetDataPtr() + UPInt(r) * mGlyphImagePitch, work + UPInt(r) * workW, workW);
    }
  } else {
    ResampleImage8(mGlyphImage.GetDataPtr(), tw, th, mGlyphImagePitch, work, workW, workH, workW);
  }
  UploadGlyph(node);
  return node;
}

// A failed upload leaves the slot's texels as they were; the glyph stays
// found (a texture that cannot be written draws nothing anyway).
void GlyphCache::UploadGlyph(GlyphNode* node) { UpdateTexture(node); }

}  // namespace Render
}  // namespace Ambrel
