// Stroke outline generator: turns one polyline (device pixels) into the
// closed contours of its stroke (offset sides, joins, caps) and writes them
// into another PathSink, to be filled with the non-zero rule (the contours
// overlap themselves at inner joins). Produces no mesh of its own.
//
// Invariants: no two consecutive stored points are equal (Length > 0 for
// every point but the last of an open path); the points live in pages of
// the arena given at construction, which the owner clears with the other
// sinks of that arena. One thread uses a Stroker.
#ifndef AMBREL_RENDER_TESS_STROKER_H
#define AMBREL_RENDER_TESS_STROKER_H

#include "render/tess/PagedArray.h"
#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

// Join codes, shared with the triangle stroker.
enum StrokeJoin : int {
  kStrokeJoin_MiterClip = 0,   // miter; past the limit cut square at the limit distance
  kStrokeJoin_MiterBevel = 1,  // miter; past the limit a bevel
  kStrokeJoin_Round = 2,
  kStrokeJoin_Bevel = 3,
};

// Cap codes, shared with the triangle stroker.
enum StrokeCap : int {
  kStrokeCap_None = 0,
  kStrokeCap_Square = 1,  // extends by the half width
  kStrokeCap_Round = 2,
};

// Codes of a line style's flags (bits 4-5 join: 0 round, 0x10 bevel, 0x20
// miter; bits 6-7 start cap and 8-9 end cap: 0 round, 1 none, 2 square;
// the unused value 3 reads as round) and its miter limit, raised to 1.
inline int LineStyleJoin(UInt32 flags) {
  const UInt32 join = (flags >> 4) & 3;
  return join == 1 ? kStrokeJoin_Bevel : join == 2 ? kStrokeJoin_MiterClip : kStrokeJoin_Round;
}
inline int LineStyleCap(UInt32 capBits) {
  return capBits == 1 ? kStrokeCap_None : capBits == 2 ? kStrokeCap_Square : kStrokeCap_Round;
}
inline int LineStyleStartCap(UInt32 flags) { return LineStyleCap((flags >> 6) & 3); }
inline int LineStyleEndCap(UInt32 flags) { return LineStyleCap((flags >> 8) & 3); }
// NaN also becomes 1.
inline float LineStyleMiterLimit(float limit) { return limit >= 1.0f ? limit : 1.0f; }

struct StrokeVertex {
  float x;
  float y;
  float Length;  // distance to the next point (last of a closed path: to the first)
};

// Points of one path with their segment lengths; consecutive duplicates
// (and points past a non-finite one) never enter.
class StrokeVertexArray {
 public:
  explicit StrokeVertexArray(PageArena* arena) : mPoints(arena) {}

  // false when the arena gave no memory.
  bool AddVertex(float x, float y);
  // Stores the distance from the last point to the first on the last
  // point; removes the last point when that distance is 0.
  void StoreClosingLength();
  void RemoveLast() { mPoints.Truncate(mPoints.GetSize() - 1); }
  void Reset() {
    mPoints.Reset();
    mNonFinite = false;
  }
  UInt32 GetSize() const { return mPoints.GetSize(); }
  StrokeVertex& operator[](UInt32 i) { return mPoints[i]; }
  const StrokeVertex& operator[](UInt32 i) const { return mPoints[i]; }
  // A point or a segment length was not finite (the path is not stroked).
  bool HasNonFinite() const { return mNonFinite; }
  // Consecutive points differ and each Length but the last is the distance
  // to the next point.
  bool CheckInvariants(MessageLog* log) const;

 private:
  PagedArray<StrokeVertex> mPoints;
  bool mNonFinite = false;
};

// Arcs of round joins and caps: the half-angle of one step for radius
// halfWidth, tolerance raised to kMinCurveTolerance, the step floored so an
// arc of 2 pi takes at most kMaxArcSteps steps.
constexpr float kMinCurveTolerance = 1e-4f;
constexpr int kMaxArcSteps = 256;
double ArcStepHalfAngle(double radius, double curveTolerance);
// Intermediate points of an arc of sweep radians: floor(sweep / (2 h)),
// capped at kMaxArcSteps.
int ArcIntermediateCount(double sweep, double halfAngle);

class Stroker final : public PathSinkWithoutMeshes {
 public:
  explicit Stroker(PageArena* arena);
  ~Stroker() override {}

  void Clear() override;
  float GetLastX() const override;
  float GetLastY() const override;
  UInt32 AddVertex(float x, float y) override;
  void ClosePath() override;
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  bool HasFailed() const override { return mFailed; }
  bool CheckInvariants(MessageLog* log) const { return mPoints.CheckInvariants(log); }

  // Takes CurveTolerance and IntersectionEpsilon.
  void SetToleranceParams(const ToleranceParams& params);
  // Writes the outline of the collected path into sink (each contour
  // AddVertex..., ClosePath, FinalizePath(0, 1, false, false)), then
  // empties the point array and clears Closed. A path with a non-finite
  // point or length writes nothing.
  void GenerateStroke(PathSink* sink);
  // For a closed path of more than 2 points: one offset contour, the
  // forward side (reverse false) or the backward side.
  void GenerateOffset(PathSink* sink, bool reverse);

  float HalfWidth = 1.0f;
  int JoinStyle = kStrokeJoin_Round;
  int StartCap = kStrokeCap_Round;
  int EndCap = kStrokeCap_Round;
  float MiterLimit = 3.0f;  // in half widths
  float CurveTolerance = 1.0f;
  float IntersectionEpsilon = 0.01f;
  UInt8 Closed = 0;

 private:
  void EmitJoin(PathSink* sink, UInt32 i0, UInt32 i1, UInt32 i2, float len1, float len2) const;
  void EmitLimitedMiter(PathSink* sink, int code, double limit, double bevel, const double* p0, const double* p1,
                        const double* p2, const double* n1, const double* n2, double len1, double len2,
                        double eps) const;
  void EmitCap(PathSink* sink, UInt32 end, UInt32 neighbour, float len, int cap) const;
  void EmitArc(PathSink* sink, const double* c, double a1, double sweep, const double* from, const double* to) const;
  void WriteWalk(PathSink* sink, bool backward) const;
  double ArcTolerance() const;

  PageArena* mArena;
  StrokeVertexArray mPoints;
  bool mFailed = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_STROKER_H
