// The shape-data interface through which every shape's styles and paths
// are read (SWF shape records, packed path data, the drawing context's
// paths), the fill- and line-style records with the complex fill they
// share, and the geometry services that read shapes: exact path bounds and
// the curve crossing tests of the hit test. Shape data is immutable once built, so
// any number of readers may walk it at once, each with its own cursor.
#ifndef AMBREL_RENDER_SHAPEDATA_H
#define AMBREL_RENDER_SHAPEDATA_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "render/GradientData.h"
#include "render/Image.h"
#include "render/Matrix2D.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Render {

// Image or gradient fill: counted, copied before it is changed.
class ComplexFill : public RefCounted {
 public:
  enum : UInt8 { kMode_Clamp = 0x1, kMode_Smooth = 0x2 };
  static constexpr UInt32 kNoBinding = 0xFFFFFFFFu;

  ComplexFill() {}
  // A new fill in heap (null: the heap that owns this) with the same
  // values and new references; null when out of memory.
  ComplexFill* Clone(Heap* heap = nullptr) const;

  Ptr<ImageBase> pImage;
  Ptr<GradientData> pGradient;
  Matrix2D ImageMatrix;  // shape coordinates (twips) to fill coordinates
  UInt8 FillMode = 0;
  UInt32 BindIndex = kNoBinding;  // image still to resolve through bindings
};

struct FillStyle {
  UInt32 Color = 0;  // 0xAARRGGBB
  Ptr<ComplexFill> pFill;
};

struct LineStyle {
  enum : UInt32 {
    kFlag_PixelHinting = 0x1,
    kFlag_NoVScale = 0x2,
    kFlag_NoHScale = 0x4,
    kFlag_HasFill = 0x8,
    kFlag_JoinMask = 0x30,
    kFlag_StartCapMask = 0xC0,
    kFlag_EndCapMask = 0x300,
  };
  float Width = 0.0f;  // twips
  float WidthFactor = 0.05f;
  UInt32 Flags = 0;
  float MiterFactor = 3.0f;
  UInt32 Color = 0;
  Ptr<ComplexFill> pFill;
  Ptr<RefCounted> pSecond;  // a StrokeDashRecord (render/tess), or null
};

// The growable style arrays of drawings and of morph alignment, in the
// heap that holds the array. A pushed record holds its references anew;
// removed records release theirs. Growing past the capacity reserves
// size + size/4; shrinking below half the capacity gives the rest back.
typedef ArrayLH<FillStyle> FillStyleArray;
typedef ArrayLH<LineStyle> LineStyleArray;

struct StyleArray {
  // false when out of memory; the array is then unchanged.
  static bool PushBack(FillStyleArray* array, const FillStyle& record) { return array->PushBack(record); }
  static bool PushBack(LineStyleArray* array, const LineStyle& record) { return array->PushBack(record); }
  // New records are empty styles.
  static bool Resize(LineStyleArray* array, UPInt size) { return array->Resize(size); }
  static bool Resize(FillStyleArray* array, UPInt size) { return array->Resize(size); }
};

// A reader's cursor through one shape. Packed path data uses Pos as the
// byte offset; SWF records keep the whole iteration state.
struct ShapePosInfo {
  UInt32 Pos = 0;
  SInt32 X = 0, Y = 0;
  UInt32 FillBase = 0, LineBase = 0;
  UInt32 NumFillBits = 0, NumLineBits = 0;
  UInt32 Fill0 = 0, Fill1 = 0, Line = 0;
  float Scale = 1.0f;
  bool Started = false;
  bool NewShape = false;
};

// ReadPathInfo answers.
enum : UInt32 { kPath_End = 0, kPath_Path = 1, kPath_NewShape = 2 };
// ReadEdge answers.
enum : UInt32 { kEdge_End = 0, kEdge_Line = 1, kEdge_Quad = 2, kEdge_Cubic = 3 };

class ShapeDataBase : public RefCounted {
 public:
  ~ShapeDataBase() override {}

  virtual UInt32 GetShapeKind() const { return 0; }
  virtual UInt32 GetFillStyleCount() const = 0;
  virtual UInt32 GetLineStyleCount() const = 0;
  // index is 1-based; an index outside the styles gives a default record.
  virtual void GetFillStyle(UInt32 index, FillStyle* out) const = 0;
  virtual void GetLineStyle(UInt32 index, LineStyle* out) const = 0;
  virtual UInt32 GetStartingPos() const { return 0; }
  virtual void OnShapeNoOp() {}
  // Reads the next path's styles (fill 0, fill 1, line) and start point
  // (x, y); answers kPath_*.
  virtual UInt32 ReadPathInfo(ShapePosInfo* pos, float* startXY, UInt32* styles) const = 0;
  // Reads the next edge of the path: coords gets 2, 4 or 6 floats; answers
  // kEdge_*.
  virtual UInt32 ReadEdge(ShapePosInfo* pos, float* coords) const = 0;
  virtual void SkipPathData(ShapePosInfo* pos) const;
  // Whether a path follows the starting position.
  bool HasPaths() const;

  // Extends *rect by the exact bounds under matrix of the paths kind
  // selects (kBounds_*; any other kind selects none); the caller
  // initialises *rect, as a rule to EmptyBoundsRect(). Allocates nothing.
  void ComputeBounds(const Matrix2D& matrix, RectF* rect, UInt32 kind) const;
};

// ComputeBounds kinds: the outline of the filled area (exactly one fill
// style set), every edge between two different fills, every path.
enum : UInt32 { kBounds_Outline = 0, kBounds_FillEdges = 1, kBounds_All = 2 };

// The empty rectangle that bounds start from.
inline RectF EmptyBoundsRect() { return RectF(1e30f, 1e30f, -1e30f, -1e30f); }
// Non-empty when x1 <= x2 and y1 <= y2 (a single point is a bound).
inline bool HasBounds(const RectF& r) { return r.x1 <= r.x2 && r.y1 <= r.y2; }
// Comparisons leave NaN coordinates out.
inline void ExtendBounds(RectF* rect, float x, float y) {
  if (x < rect->x1) rect->x1 = x;
  if (x > rect->x2) rect->x2 = x;
  if (y < rect->y1) rect->y1 = y;
  if (y > rect->y2) rect->y2 = y;
}
// Extends *rect by the points of a curve (already mapped) where a
// coordinate's derivative is 0 strictly inside (0, 1), not by its ends.
void ExtendQuadExtrema(RectF* rect, float x0, float y0, float cx, float cy, float x2, float y2);
void ExtendCubicExtrema(RectF* rect, float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x3,
                        float y3);
// Extends *rect by one path under m: its start point (already read by
// ReadPathInfo) and every edge to the path's end, curves by their ends and
// extrema. Leaves *pos after the path.
void PathBounds(const ShapeDataBase* shape, const Matrix2D& m, ShapePosInfo* pos, const float* start, RectF* rect);

// Parity toggled when the line from (x0, y0) to (x1, y1) crosses the
// horizontal ray to the left of (x, y): the lower end (the first on equal
// y) is counted, the upper one not, and a point on the line is not left of
// it. So a square's left and bottom edges are outside, its right and top
// edges inside.
inline UInt32 HitTestLineCrossing(UInt32 parity, float x0, float y0, float x1, float y1, float x, float y) {
  if (y1 < y0) {
    float t = x0;
    x0 = x1;
    x1 = t;
    t = y0;
    y0 = y1;
    y1 = t;
  }
  if (y0 <= y && y < y1 && (y1 - y0) * (x - x1) - (x1 - x0) * (y - y1) > 0) parity ^= 1;
  return parity;
}

// Parity toggled once per crossing of the curve with the horizontal ray to
// the left of (x, y), counted as the line rule counts (half-open in y).
// Quadratics are solved exactly after a split at their y extremum; cubics
// are cut into pieces monotone in y, each solved by bisection. A cubic
// with a non-finite coordinate never crosses. Allocate nothing; any
// thread.
UInt32 QuadCrossing(UInt32 parity, float x0, float y0, float cx, float cy, float x2, float y2, float px, float py);
UInt32 CubicCrossing(UInt32 parity, float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x3,
                     float y3, float px, float py);
// The display code's names of the same tests.
inline UInt32 HitTestQuadCrossing(UInt32 parity, float x0, float y0, float cx, float cy, float x1, float y1, float x,
                                  float y) {
  return QuadCrossing(parity, x0, y0, cx, cy, x1, y1, x, y);
}
inline UInt32 HitTestCubicCrossing(UInt32 parity, float x0, float y0, float c1x, float c1y, float c2x, float c2y,
                                   float x1, float y1, float x, float y) {
  return CubicCrossing(parity, x0, y0, c1x, c1y, c2x, c2y, x1, y1, x, y);
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_SHAPEDATA_H
