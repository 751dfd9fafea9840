// Faux styles of a glyph outline given as glyph path records: faux italic
// shears the outline, faux bold widens it horizontally (the vertical size
// stays), outline steps turn it into a ring. Only the source's first layer
// is read; paths whose two fill styles are equal are skipped. The source
// is untrusted: a malformed record ends the read, and the work is bounded
// by kFauxGlyphMaxPoints points. Render thread, one call at a time per
// scratch.
#ifndef AMBREL_TEXT_FAUXGLYPHPATH_H
#define AMBREL_TEXT_FAUXGLYPHPATH_H

#include "render/ShapeData.h"

namespace Ambrel {
namespace Vyx {

class GlyphPathWriter;

// Points (flattened, stroked) a faux-styled glyph may collect.
constexpr UInt32 kFauxGlyphMaxPoints = 1u << 18;

struct FauxGlyphStyle {
  bool Bold = false;
  bool Italic = false;
  UInt32 OutlineSteps = 0;  // 0: no outline
  float Descent = 0.0f;     // font units, positive below the baseline
  float Nominal = 1024.0f;  // the face's nominal glyph height (em), font units
  float ItalicShearAngle = 0.25f;  // radians
  float BoldWidthRatio = 0.045f;   // of Nominal, whole widening
  float OutlineWidthRatio = 0.01f; // of Nominal per step, whole ring width
};

// Writes the styled outline of source (size bytes of glyph path records)
// into out, ending with the end-of-shape record. An empty source writes
// nothing. Without bold and outline the paths are copied (sheared for
// italic) with their headers and styles; otherwise one layer of contours
// with styles 1, 0, 0. Answers false when the source was malformed or too
// big, or memory ran out; out then holds a complete, possibly partial,
// shape.
bool BuildFauxGlyphPath(const UInt8* source, UInt32 size, const FauxGlyphStyle& style, GlyphPathWriter* out);

// Extends *rect (as a rule started from EmptyBoundsRect()) by every point
// of source, curves by their ends and extrema: the bounds of a glyph whose
// face gives none. Answers false when a record is malformed (the points
// read before it count).
bool ExtendGlyphPathBounds(const UInt8* source, UInt32 size, Render::RectF* rect);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FAUXGLYPHPATH_H
