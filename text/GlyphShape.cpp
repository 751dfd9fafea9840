/*
 * Serves stored glyph records as a shape that can be walked, and builds such shapes for the glyph
 * cache. Reading goes through a cursor owned by the caller: each call sets up a GlyphPathReader at
 * the cursor, decodes one item, writes the position back and scales the coordinates. Building
 * takes the outline from the face's own shape or from GetGlyphPath, sends it through the faux
 * style builder where needed, and leaves the result in the new shape's records together with a
 * bounding box.
 */
#include "text/GlyphShape.h"

#include "render/tess/Flatten.h"
#include "text/FauxGlyphPath.h"
#include "text/FontFace.h"
#include "text/GlyphPath.h"

namespace Ambrel {
namespace Vyx {

// GlyphShape - reading

void GlyphShape::GetFillStyle(UInt32, Render::FillStyle* out) const { *out = Render::FillStyle(); }

void GlyphShape::GetLineStyle(UInt32, Render::LineStyle* out) const { *out = Render::LineStyle(); }

// The cursor keeps the byte offset in Pos and the current point in X, Y.
UInt32 GlyphShape::ReadPathInfo(Render::ShapePosInfo* pos, float* startXY, UInt32* styles) const {
  // The shape itself holds no walk state, so separate cursors can walk it independently. A cursor
  // is a byte offset, so it is valid only while Records stays unchanged.
  GlyphPathReader reader(Records.GetDataPtr(), UInt32(Records.GetSize()));
  reader.Seek(pos->Pos, pos->X, pos->Y);
  SInt32 start[2];
  const UInt32 header = reader.ReadPath(styles, start);
  pos->Pos = reader.GetPosition();
  if (header == GlyphPathReader::kPath_End || reader.HasError()) {
    // Parking the cursor at the end makes each later call fail at once and answer kPath_End again,
    // whatever bytes follow the end of the shape.
    pos->Pos = UInt32(Records.GetSize());
    return Render::kPath_End;
  }
  pos->X = start[0];
  pos->Y = start[1];
  // Only the output is scaled. The cursor keeps the unscaled integers, since the next edge's
  // deltas are added to those.
  startXY[0] = float(start[0]) * ReadScale;
  startXY[1] = float(start[1]) * ReadScale;
  return header == GlyphPathReader::kPath_NewLayer ? Render::kPath_NewShape : Render::kPath_Path;
}

UInt32 GlyphShape::ReadEdge(Render::ShapePosInfo* pos, float* coords) const {
  GlyphPathReader reader(Records.GetDataPtr(), UInt32(Records.GetSize()));
  reader.Seek(pos->Pos, pos->X, pos->Y);
  SInt32 c[4];
  const UInt32 kind = reader.ReadEdge(c);
  // The position is stored before the end test so that the end-of-path byte is consumed. Otherwise
  // the next ReadPathInfo would take 0x0F for the start of a path header.
  pos->Pos = reader.GetPosition();
  pos->X = reader.GetX();
  pos->Y = reader.GetY();
  if (kind == GlyphPathReader::kEdge_End || reader.HasError()) return Render::kEdge_End;
  const UInt32 n = kind == GlyphPathReader::kEdge_Curve ? 4 : 2;
  for (UInt32 i = 0; i < n; ++i) coords[i] = float(c[i]) * ReadScale;
  return kind == GlyphPathReader::kEdge_Curve ? Render::kEdge_Quad : Render::kEdge_Line;
}

// FontFace - outlines for the glyph cache

namespace {

// Truncates toward zero and clamps: 2.9 gives 2, -2.9 gives -2, NaN gives 0. The negated
// comparisons are what catch NaN. As a float kLimit rounds up to 536870912, so the upper clamp
// returns the integer literal instead. Two results differ by less than 2^30, so callers can
// subtract them without overflow.
SInt32 ToUnits(float v) {
  const float kLimit = 536870911.0f;
  if (!(v > -kLimit)) return v != v ? 0 : -536870911;
  if (!(v < kLimit)) return 536870911;
  return SInt32(v);
}

// Writes lines of flattened cubics as records.
class RecordLineSink final : public Render::PathSinkWithoutMeshes {
 public:
  // x and y point at the caller's current integer point, which AddVertex moves along, so the edge
  // written after a cubic starts where its last line ended.
  RecordLineSink(GlyphPathWriter* out, SInt32* x, SInt32* y) : mpOut(out), mpX(x), mpY(y) {}
  void Clear() override {}
  float GetLastX() const override { return mLastX; }
  float GetLastY() const override { return mLastY; }
  UInt32 AddVertex(float x, float y) override {
    mLastX = x;
    mLastY = y;
    const SInt32 px = ToUnits(x), py = ToUnits(y);
    // Deltas are taken between truncated absolute positions, so rounding does not add up: x at
    // 0.6, 1.2 and 1.8 from 0 writes 0, 1 and 0, which ends at 1 as 1.8 truncated does.
    mpOut->WriteAnyLine(px - *mpX, py - *mpY);
    *mpX = px;
    *mpY = py;
    return 0;
  }
  void ClosePath() override {}
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  // A write that ran out of memory shows in the GlyphPathWriter's sticky flag, which
  // CreateGlyphOutline tests, not here.
  bool HasFailed() const override { return false; }
  void SetLast(float x, float y) {
    mLastX = x;
    mLastY = y;
  }

 private:
  GlyphPathWriter* mpOut;
  SInt32 *mpX, *mpY;
  float mLastX = 0, mLastY = 0;
};

// The first layer of shape as glyph path records in whole glyph units
// (cubics flattened); every path keeps its header and styles. The walk
// ends at a shape's end, so a malformed shape ends it too.
void WriteShapeRecords(const Render::ShapeDataBase& shape, GlyphPathWriter* out) {
  Render::ShapePosInfo pos;
  pos.Pos = shape.GetStartingPos();
  Render::ToleranceParams tolerances;
  bool first = true;
  // A shape from a movie may be long; the faux builder bounds the points.
  for (UInt32 paths = 0; paths < kFauxGlyphMaxPoints; ++paths) {
    float start[2];
    UInt32 styles[3];
    const UInt32 header = shape.ReadPathInfo(&pos, start, styles);
    if (header == Render::kPath_End) break;
    // A new-shape header may open the first path. A later one starts the next layer and ends the
    // walk.
    if (header == Render::kPath_NewShape && !first) break;
    first = false;
    SInt32 x = ToUnits(start[0]), y = ToUnits(start[1]);
    out->WriteUInt15(header == Render::kPath_NewShape ? GlyphPathReader::kPath_NewLayer : GlyphPathReader::kPath_Path);
    for (UInt32 i = 0; i < 3; ++i) out->WriteUInt(styles[i]);
    out->WriteSInt30(x);
    out->WriteSInt30(y);
    float c[6];
    // The untruncated end point is kept beside x and y because a cubic is flattened from its exact
    // start, not from the whole-unit one.
    float lastX = start[0], lastY = start[1];
    for (UInt32 edges = 0; edges < kFauxGlyphMaxPoints; ++edges) {
      const UInt32 kind = shape.ReadEdge(&pos, c);
      if (kind == Render::kEdge_End) break;
      if (kind == Render::kEdge_Line) {
        const SInt32 px = ToUnits(c[0]), py = ToUnits(c[1]);
        out->WriteAnyLine(px - x, py - y);
        x = px, y = py;
        lastX = c[0], lastY = c[1];
      } else if (kind == Render::kEdge_Quad) {
        const SInt32 cx = ToUnits(c[0]), cy = ToUnits(c[1]), ax = ToUnits(c[2]), ay = ToUnits(c[3]);
        // Control and end are both measured from the curve's start, so x and y may move only after
        // this write.
        out->WriteCurve(cx - x, cy - y, ax - x, ay - y);
        x = ax, y = ay;
        lastX = c[2], lastY = c[3];
      } else {
        RecordLineSink lines(out, &x, &y);
        // FlattenCubicCurve is not passed the curve's start; the sink supplies it through GetLastX
        // and GetLastY.
        lines.SetLast(lastX, lastY);
        Render::FlattenCubicCurve(&lines, tolerances, c[0], c[1], c[2], c[3], c[4], c[5]);
        lastX = c[4], lastY = c[5];
      }
    }
    out->EndPath();
  }
  out->EndShape();
}

// The negated comparisons make a box with a NaN side count as empty too.
bool IsEmptyBox(const Render::RectF& r) { return !(r.x1 < r.x2) || !(r.y1 < r.y2); }

}  // namespace

// Takes one of three ways: an unfitted glyph with a face shape is converted and run through the
// faux builder even when unstyled; other unstyled glyphs are written by GetGlyphPath straight into
// the result; other styled ones go through a temporary source first. Null means the shape could
// not be allocated, and emSizeOut is then untouched. A glyph without an outline still gets a
// shape, with empty records.
Render::ShapeDataBase* FontFace::CreateGlyphOutline(const Render::GlyphOutlineRequest& request,
                                                    Render::RectF* boundsOut, UInt32* emSizeOut) const {
  Heap* heap = Memory::GetGlobalHeap();
  GlyphShape* shape = HeapNew<GlyphShape>(heap);
  if (!shape) return nullptr;
  *emSizeOut = 0;
  const bool styled = request.Bold || request.Italic || request.OutlineSteps != 0;
  const Render::ShapeDataBase* faceShape = GetGlyphShape(request.Glyph);
  FauxGlyphStyle style;
  style.Bold = request.Bold;
  style.Italic = request.Italic;
  style.OutlineSteps = request.OutlineSteps;
  style.Descent = Descent;
  style.Nominal = GetNominalGlyphHeight();
  style.ItalicShearAngle = request.ItalicShearAngle;
  style.BoldWidthRatio = request.BoldWidthRatio;
  style.OutlineWidthRatio = request.OutlineWidthRatio;
  GlyphPathWriter out(&shape->Records, shape->Multiplier);

  // The face's box, else (for a fitted outline, or a face without one) the
  // outline's own bounds.
  auto bounds = [&](const GlyphShape& outline) {
    Render::RectF face;
    GetGlyphBounds(request.Glyph, &face);
    Render::RectF own = Render::EmptyBoundsRect();
    const bool hasOwn = !outline.IsEmpty() &&
                        ExtendGlyphPathBounds(outline.Records.GetDataPtr(), UInt32(outline.Records.GetSize()), &own) &&
                        Render::HasBounds(own);
    // A fitted request prefers the outline's own bounds, an unfitted one the face's box unless
    // that is empty. With no usable outline bounds, the face's box goes out even if empty.
    if (request.FittedSize != 0) {
      *boundsOut = hasOwn ? own : face;
    } else {
      *boundsOut = IsEmptyBox(face) && hasOwn ? own : face;
    }
  };

  if (request.FittedSize == 0 && faceShape) {
    GetGlyphBounds(request.Glyph, boundsOut);
    GlyphShape source;
    GlyphPathWriter sourceOut(&source.Records);
    WriteShapeRecords(*faceShape, &sourceOut);
    // If the source ran out of memory nothing is built from it, and the shape is returned empty
    // with the face's box.
    if (!sourceOut.HasFailed()) {
      BuildFauxGlyphPath(source.Records.GetDataPtr(), UInt32(source.Records.GetSize()), style, &out);
    }
  } else if (!styled) {
    // Clear drops whatever a failed GetGlyphPath wrote and resets the failure flag, so the glyph
    // becomes an empty outline.
    if (!GetGlyphPath(request.Glyph, request.FittedSize, &out)) out.Clear();
    bounds(*shape);
  } else {
    GlyphShape source;
    GlyphPathWriter sourceOut(&source.Records);
    if (!GetGlyphPath(request.Glyph, request.FittedSize, &sourceOut)) sourceOut.Clear();
    // Measured on the source, so the box does not include what bold, italic or outline styling
    // adds.
    bounds(source);
    BuildFauxGlyphPath(source.Records.GetDataPtr(), UInt32(source.Records.GetSize()), style, &out);
    shape->EmSize = source.EmSize;
  }
  // A partial outline of a failed build still draws what it holds; one cut
  // short by memory is dropped.
  if (out.HasFailed()) shape->Records.Clear();
  *emSizeOut = shape->EmSize;
  return shape;
}

}  // namespace Vyx
}  // namespace Ambrel
