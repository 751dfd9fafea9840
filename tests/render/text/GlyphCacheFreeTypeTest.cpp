/*
 * Draws a few letters twice at 16 px, once through the glyph cache and once with FreeType's own
 * renderer, and requires the two coverage images to agree closely. The font's unscaled outline
 * passes through the OutlineWriter callbacks into a PathFace, from which the cache rasterizes it.
 * FreeType then renders the same character, and both images are read in baseline-relative pixel
 * coordinates and compared by signal-to-noise ratio. The outline has to be copied out first,
 * because each load overwrites the face's single glyph slot.
 */
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

#include "tests/render/text/FreeTypeOutlines.h"
#include "tests/render/text/GlyphCacheFixture.h"

using namespace Ambrel;
using namespace Ambrel::Render;
using namespace Ambrel::Render::Test;

namespace {

// FreeType's outline of a glyph in font units as packed paths in glyph
// space (1024 per em, y down).
struct OutlineWriter {
  ShapeDataWriter* Out;
  float Scale;
  bool Open = false;
  float X(const FT_Vector* v) const { return float(v->x) * Scale; }
  // FreeType's y axis points up and glyph space's points down, hence the sign.
  float Y(const FT_Vector* v) const { return -float(v->y) * Scale; }
  static int Move(const FT_Vector* to, void* user) {
    OutlineWriter* w = static_cast<OutlineWriter*>(user);
    // FreeType reports no end of contour, so each new contour closes the one before; the last is
    // closed after the decomposition. A nonzero return from a callback would stop the walk.
    if (w->Open) w->Out->ClosePath();
    w->Out->StartPath(1, 0, 0);
    w->Out->MoveTo(w->X(to), w->Y(to));
    w->Open = true;
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    OutlineWriter* w = static_cast<OutlineWriter*>(user);
    w->Out->LineTo(w->X(to), w->Y(to));
    return 0;
  }
  static int Conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    OutlineWriter* w = static_cast<OutlineWriter*>(user);
    w->Out->QuadTo(w->X(c), w->Y(c), w->X(to), w->Y(to));
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    OutlineWriter* w = static_cast<OutlineWriter*>(user);
    w->Out->CubicTo(w->X(c1), w->Y(c1), w->X(c2), w->Y(c2), w->X(to), w->Y(to));
    return 0;
  }
};

}  // namespace

// The cache's unhinted raster glyph against FreeType's smooth rendering of
// the same font at the same size, over the box where either has ink.
TEST(GlyphCacheFreeType, UnhintedGlyphMatchesFreeTypeRendering) {
  FT_Library library = nullptr;
  FT_Face ftFace = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, kDejaVuSansPath, 0, &ftFace), 0) << kDejaVuSansPath;
  const UInt32 kPixels = 16;
  for (char code : {'o', 'a', 'g', 'W'}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(FT_Load_Char(ftFace, FT_ULong(code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    PathFace face;
    FT_BBox box;
    FT_Outline_Get_CBox(&ftFace->glyph->outline, &box);
    const float scale = 1024.0f / float(ftFace->units_per_EM);
    // Negating y swaps the extremes: yMax becomes the top edge and yMin the bottom, which keeps y1
    // at or above y2.
    OutlineWriter writer{
        face.AddGlyph(UInt8(code), RectF(box.xMin * scale, -box.yMax * scale, box.xMax * scale, -box.yMin * scale)),
        scale};
    FT_Outline_Funcs funcs = {
        &OutlineWriter::Move, &OutlineWriter::Line, &OutlineWriter::Conic, &OutlineWriter::Cubic, 0, 0};
    FT_Outline_Decompose(&ftFace->glyph->outline, &funcs, &writer);
    writer.Out->ClosePath();
    writer.Out->EndShape();

    CacheFixture f;
    GlyphRunInfo info = RunInfo(f.cache, &face, UInt8(code), float(kPixels));
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf(UInt8(code), float(kPixels)), &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    // Node origins count sixteenths of a pixel: -32 is two pixels left of the pen.
    const SInt32 ourX = node->OriginX / 16, ourY = node->OriginY / 16;
    auto ours = [&](SInt32 x, SInt32 y) -> int {
      x -= ourX, y -= ourY;
      if (x < 0 || y < 0 || x >= SInt32(node->Width) || y >= SInt32(node->Height)) return 0;
      return f.cache->GetGlyphImage()[y * f.cache->GetGlyphImagePitch() + x];
    };

    ASSERT_EQ(FT_Set_Pixel_Sizes(ftFace, 0, kPixels), 0);
    ASSERT_EQ(FT_Load_Char(ftFace, FT_ULong(code), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = ftFace->glyph->bitmap;
    // bitmap_top is measured upwards from the baseline to the first row, so it is negated to match
    // the cache's y.
    const SInt32 refX = ftFace->glyph->bitmap_left, refY = -ftFace->glyph->bitmap_top;
    auto reference = [&](SInt32 x, SInt32 y) -> int {
      x -= refX, y -= refY;
      if (x < 0 || y < 0 || x >= SInt32(bitmap.width) || y >= SInt32(bitmap.rows)) return 0;
      return bitmap.buffer[y * bitmap.pitch + x];
    };

    // The union of both boxes also catches ink that only one image has; outside its own box each
    // reads as 0.
    SInt32 x1 = std::min(ourX, refX), y1 = std::min(ourY, refY);
    SInt32 x2 = std::max(ourX + SInt32(node->Width), refX + SInt32(bitmap.width));
    SInt32 y2 = std::max(ourY + SInt32(node->Height), refY + SInt32(bitmap.rows));
    double squares = 0;
    int inked = 0;
    SInt32 count = 0;
    std::string diff;
    for (SInt32 y = y1; y < y2; ++y) {
      for (SInt32 x = x1; x < x2; ++x) {
        const int a = ours(x, y), b = reference(x, y);
        squares += double(a - b) * (a - b);
        ++count;
        inked += a > 0;
        char t[16];
        snprintf(t, sizeof t, "%4d/%-4d", a, b);
        diff += t;
      }
      diff += "\n";
    }
    // Two blank images would match perfectly, so real ink is required first.
    ASSERT_GT(inked, 20);
    const double mse = squares / double(count);
    // Equal images would divide by zero and get 99 instead. The 30 dB floor allows a mean square
    // error of about 65, or some 8 levels of 255.
    const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 30.0) << "over " << count << " pixels\n" << diff;
  }
  // The face goes before the library, which would destroy any face still open on it.
  FT_Done_Face(ftFace);
  FT_Done_FreeType(library);
}
