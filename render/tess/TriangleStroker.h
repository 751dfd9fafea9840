// Strokes polylines straight into one triangle mesh: each side has its own
// solid half width, style and anti-aliasing fringe (outer vertices with no
// coverage). Triangles of neighbouring segments and joins may overlap, so
// the mesh suits opaque single-colour strokes only. Every FinalizePath
// appends the triangles of the collected path.
//
// Invariants: as StrokeMeshSink; between paths no triangle holds a
// placeholder index (the closing indices of a ring are patched before
// FinalizePath returns). Points and mesh live in the owner's arena, which
// the owner clears (Clear does not). One thread.
#ifndef AMBREL_RENDER_TESS_TRIANGLESTROKER_H
#define AMBREL_RENDER_TESS_TRIANGLESTROKER_H

#include "render/tess/StrokeMesh.h"
#include "render/tess/Stroker.h"

namespace Ambrel {
namespace Render {

class TriangleStroker final : public StrokeMeshSink {
 public:
  explicit TriangleStroker(PageArena* arena);
  ~TriangleStroker() override {}

  // Empties points and mesh; the arena is its owner's to clear.
  void Clear() override;
  float GetLastX() const override;
  float GetLastY() const override;
  UInt32 AddVertex(float x, float y) override;
  void ClosePath() override;
  // Strokes the collected path; the arguments are ignored.
  void FinalizePath(UInt32, UInt32, bool, bool) override;

  void SetToleranceParams(const ToleranceParams& params);

  int JoinStyle = kStrokeJoin_Round;
  int StartCap = kStrokeCap_Round;
  int EndCap = kStrokeCap_Round;
  float MiterLimit = 3.0f;  // in outer total widths
  int LeftStyle = 1;
  int RightStyle = 1;
  float LeftWidth = 0.0f;  // solid half widths
  float RightWidth = 0.0f;
  float LeftFringe = 0.5f;  // fringe widths outside the solid
  float RightFringe = 0.5f;
  float CurveTolerance = 1.0f;
  float IntersectionEpsilon = 0.01f;
  UInt8 Closed = 0;

 private:
  struct Vec {
    double x, y;
  };
  // Last cross-section: solid and outer vertex of each side (0 left, 1
  // right); negative values are the ring placeholders.
  struct Section {
    SInt64 Solid[2];
    SInt64 Outer[2];
  };

  // One join of the join state: the path point, the unit directions and
  // normals of its segments, and per side (0 left, 1 right) the miter point
  // at the total width, its distance, the solid miter point and the bevel
  // distances at total and solid width.
  struct Join {
    Vec P, D1, D2, N1, N2;
    double Len1, Len2;
    int Outer;  // the side on the outside of the turn
    bool Reversal;
    Vec Miter[2], SolidMiter[2];
    double MiterDistance[2], Bevel[2], SolidBevel[2];
  };

  void Stroke();
  void ComputeGeometry();
  Join ComputeJoin(const Vec& p0, const Vec& p1, const Vec& p2, double len1, double len2) const;
  Join PointJoin(UInt32 i0, UInt32 i1, UInt32 i2) const;
  bool Overlap(const Join& earlier, const Join& later) const;
  static bool InnerReachesPast(const Join& j, bool ahead);
  void EmitJoin(const Join& j, bool overlap);
  void EmitCap(const Vec& p, const Vec& d, bool start, int cap);
  void RoundCap(const Vec& p, const Vec& n, const Vec& from, const Vec& toward);
  void ButtCapFringe(const Vec& push, bool start);
  // A cross-section from per-side positions, joined to the last one by
  // quads unless it is the first of an open path.
  void AddSection(const Vec* solid, const Vec* outer, bool quads);
  UInt32 MakeVertex(int side, const Vec& p, bool solid);
  void Quads(const Section& from, const Section& to);
  UInt32 Index(SInt64 v) const { return UInt32(v); }

  StrokeVertexArray mPoints;
  Section mLast;
  // Geometry of the path being stroked.
  double mW[2] = {0, 0};   // solid half widths
  double mWt[2] = {0, 0};  // total widths
  bool mAA[2] = {false, false};
  double mWidthRatio = 1;  // smaller total width over the larger
  bool mRightWider = false;
  bool mHasSolid = false;
  bool mHasRightSide = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_TRIANGLESTROKER_H
