// Test support: FreeType's unhinted outline of a glyph written as packed
// paths in glyph space (1024 units per em, y down) into a PathFace, so the
// glyph cache draws the very glyph FreeType renders as the oracle.
#ifndef AMBREL_TESTS_RENDER_TEXT_FREETYPEPATHFACE_H
#define AMBREL_TESTS_RENDER_TEXT_FREETYPEPATHFACE_H

#include <ft2build.h>

#include "tests/render/text/GlyphCacheFixture.h"
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace Ambrel {
namespace Render {
namespace Test {

struct FreeTypeOutlineWriter {
  ShapeDataWriter* Out;
  float Scale;
  bool Open = false;
  float X(const FT_Vector* v) const { return float(v->x) * Scale; }
  float Y(const FT_Vector* v) const { return -float(v->y) * Scale; }
  static int Move(const FT_Vector* to, void* user) {
    FreeTypeOutlineWriter* w = static_cast<FreeTypeOutlineWriter*>(user);
    if (w->Open) w->Out->ClosePath();
    w->Out->StartPath(1, 0, 0);
    w->Out->MoveTo(w->X(to), w->Y(to));
    w->Open = true;
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    FreeTypeOutlineWriter* w = static_cast<FreeTypeOutlineWriter*>(user);
    w->Out->LineTo(w->X(to), w->Y(to));
    return 0;
  }
  static int Conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    FreeTypeOutlineWriter* w = static_cast<FreeTypeOutlineWriter*>(user);
    w->Out->QuadTo(w->X(c), w->Y(c), w->X(to), w->Y(to));
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    FreeTypeOutlineWriter* w = static_cast<FreeTypeOutlineWriter*>(user);
    w->Out->CubicTo(w->X(c1), w->Y(c1), w->X(c2), w->Y(c2), w->X(to), w->Y(to));
    return 0;
  }
};

// Adds the outline of code in ftFace to face as glyph code, with
// FreeType's control box as its box. Leaves the face's size unscaled
// (font units); false when FreeType has no outline for code.
inline bool AddFreeTypeGlyph(PathFace* face, FT_Face ftFace, UInt32 code) {
  if (FT_Load_Char(ftFace, FT_ULong(code), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      ftFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return false;
  FT_BBox box;
  FT_Outline_Get_CBox(&ftFace->glyph->outline, &box);
  const float scale = 1024.0f / float(ftFace->units_per_EM);
  FreeTypeOutlineWriter writer{
      face->AddGlyph(code, RectF(box.xMin * scale, -box.yMax * scale, box.xMax * scale, -box.yMin * scale)), scale};
  FT_Outline_Funcs funcs = {&FreeTypeOutlineWriter::Move,
                            &FreeTypeOutlineWriter::Line,
                            &FreeTypeOutlineWriter::Conic,
                            &FreeTypeOutlineWriter::Cubic,
                            0,
                            0};
  FT_Outline_Decompose(&ftFace->glyph->outline, &funcs, &writer);
  writer.Out->ClosePath();
  writer.Out->EndShape();
  return true;
}

}  // namespace Test
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TEXT_FREETYPEPATHFACE_H
