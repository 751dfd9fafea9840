// A glyph outline held as glyph path records (GlyphPath.h) and read back
// through the shape-data interface, so the glyph cache rasterizes and
// tessellates it like any shape: faux-styled and pixel-fitted outlines,
// and the outlines of faces that keep only records. Coordinates read are
// the records' integers times the reading scale. Built once on the render
// thread (or by a face), then only read; counted atomically.
#ifndef AMBREL_TEXT_GLYPHSHAPE_H
#define AMBREL_TEXT_GLYPHSHAPE_H

#include "kernel/Array.h"
#include "render/ShapeData.h"

namespace Ambrel {
namespace Vyx {

class GlyphShape : public Render::ShapeDataBase {
 public:
  GlyphShape() {}
  ~GlyphShape() override {}

  bool IsEmpty() const { return Records.IsEmpty(); }

  // ShapeDataBase. Glyphs have no styles; index 1 reads as a default fill.
  UInt32 GetFillStyleCount() const override { return 0; }
  UInt32 GetLineStyleCount() const override { return 0; }
  void GetFillStyle(UInt32 index, Render::FillStyle* out) const override;
  void GetLineStyle(UInt32 index, Render::LineStyle* out) const override;
  UInt32 GetStartingPos() const override { return StartOffset; }
  // A malformed record ends the shape (kPath_End, kEdge_End).
  UInt32 ReadPathInfo(Render::ShapePosInfo* pos, float* startXY, UInt32* styles) const override;
  UInt32 ReadEdge(Render::ShapePosInfo* pos, float* coords) const override;

  ArrayLH<UInt8> Records;
  float ReadScale = 1.0f;
  UInt32 StartOffset = 0;
  float Multiplier = 1.0f;  // writers scale coordinates by it
  UInt32 EmSize = 0;        // of a fitted outline, else 0
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_GLYPHSHAPE_H
