/*
 * Collects one polyline through AddVertex and ClosePath, then walks it to write outline contours
 * at the half width into another sink. Each stored point carries the length of the segment that
 * follows it; joins and caps divide by these lengths, so zero-length segments are dropped on
 * entry. An open path gives one contour: start cap, forward joins, end cap, backward joins. A
 * closed path gives two, one per walking direction. A walk emits only the side its normals point
 * to, so the same join code serves both sides. Style fields must be set before a Generate call,
 * which empties the points afterwards.
 */
#include "render/tess/Stroker.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsFinitePoint(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Works in doubles so that subtracting far apart floats, such as 3e38 and -3e38, stays finite;
// only the callers' cast to float can then give infinity.
double Distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

}  // namespace

// Stroker - arcs

double ArcStepHalfAngle(double radius, double curveTolerance) {
  // The negated comparison also replaces a NaN tolerance.
  if (!(curveTolerance >= kMinCurveTolerance)) curveTolerance = kMinCurveTolerance;
  double h = radius > 0 ? std::acos(radius / (radius + curveTolerance / 4)) : kPi / 2;
  // A full turn takes at most kMaxArcSteps steps of 2 h.
  const double floor = kPi / kMaxArcSteps;
  return h >= floor ? h : floor;
}

int ArcIntermediateCount(double sweep, double halfAngle) {
  // With radius 1 and tolerance 1 the half angle is acos(0.8) = 0.6435, so a half turn gives
  // 3.1416 / 1.287 = 2.44, hence 2 points.
  double k = sweep / (2 * halfAngle);
  // Catches NaN as well as negative values; the cap below is tested before the conversion to int,
  // which a huge k would overflow.
  if (!(k >= 0)) return 0;
  return k >= kMaxArcSteps ? kMaxArcSteps : int(k);
}

// Stroker - point array

bool StrokeVertexArray::AddVertex(float x, float y) {
  // Dropping a point because of non-finite input still returns true, since false is reserved for a
  // failed allocation.
  if (mNonFinite) return true;
  if (!IsFinitePoint(x, y)) {
    mNonFinite = true;
    return true;
  }
  UInt32 n = mPoints.GetSize();
  if (n > 0) {
    StrokeVertex& last = mPoints[n - 1];
    float len = float(Distance(last.x, last.y, x, y));
    // Written before the duplicate test: a duplicate leaves 0 here, which the next distinct point
    // or StoreClosingLength overwrites.
    last.Length = len;
    if (!std::isfinite(len)) mNonFinite = true;
    if (!(len > 0)) return true;
  }
  StrokeVertex v = {x, y, 0.0f};
  return mPoints.PushBack(v);
}

void StrokeVertexArray::StoreClosingLength() {
  UInt32 n = mPoints.GetSize();
  if (n < 2) return;
  StrokeVertex& last = mPoints[n - 1];
  const StrokeVertex& first = mPoints[0];
  float len = float(Distance(last.x, last.y, first.x, first.y));
  last.Length = len;
  if (!std::isfinite(len)) mNonFinite = true;
  // The new last point needs no update: its Length was measured to the removed point, which equals
  // the first. For (0,0), (4,0), (4,3), (0,0) the point (4,3) keeps 5, its distance to the start.
  if (!(len > 0)) mPoints.Truncate(mPoints.GetSize() - 1);
}

bool StrokeVertexArray::CheckInvariants(MessageLog* log) const {
  CheckReport report(log);
  const UInt32 n = mPoints.GetSize();
  for (UInt32 i = 0; i + 1 < n; ++i) {
    const StrokeVertex& a = mPoints[i];
    const StrokeVertex& b = mPoints[i + 1];
    if (a.x == b.x && a.y == b.y) report.Fail("StrokeVertexArray: points %u and %u are equal", i, i + 1);
    float len = float(Distance(a.x, a.y, b.x, b.y));
    if (!mNonFinite && a.Length != len) report.Fail("StrokeVertexArray: length %u is %g, not %g", i, a.Length, len);
  }
  return mPoints.CheckInvariants(log) && report.IsOk();
}

// Stroker - sink operations

Stroker::Stroker(PageArena* arena) : mArena(arena), mPoints(arena) {}

// The only place that resets mFailed: after a failed allocation the Generate methods write nothing
// until this is called.
void Stroker::Clear() {
  mPoints.Reset();
  Closed = 0;
  mFailed = false;
  mArena->ClearPages();
}

float Stroker::GetLastX() const { return mPoints.GetSize() ? mPoints[mPoints.GetSize() - 1].x : 0.0f; }
float Stroker::GetLastY() const { return mPoints.GetSize() ? mPoints[mPoints.GetSize() - 1].y : 0.0f; }

UInt32 Stroker::AddVertex(float x, float y) {
  if (!mPoints.AddVertex(x, y)) mFailed = true;
  // The count does not grow when the point was dropped.
  return mPoints.GetSize();
}

void Stroker::ClosePath() {
  if (mPoints.GetSize() > 1) mPoints.StoreClosingLength();
  Closed = 1;
}

void Stroker::SetToleranceParams(const ToleranceParams& params) {
  CurveTolerance = params.CurveTolerance;
  IntersectionEpsilon = params.IntersectionEpsilon;
}

double Stroker::ArcTolerance() const {
  return CurveTolerance >= kMinCurveTolerance ? CurveTolerance : kMinCurveTolerance;
}

// Stroker - outline

void Stroker::GenerateStroke(PathSink* sink) {
  if (!Closed && mPoints.GetSize() >= 2) {
    UInt32 before = mPoints.GetSize();
    mPoints.StoreClosingLength();
    // A shrunken array means the open path ended where it began. It is stroked as closed if more
    // than 2 points remain; A, B, A leaves A, B, which stays an open line with caps.
    if (mPoints.GetSize() < before) Closed = mPoints.GetSize() > 2 ? 1 : 0;
  }
  UInt32 n = mPoints.GetSize();
  if (n >= 2 && !mPoints.HasNonFinite() && !mFailed) {
    if (Closed) {
      WriteWalk(sink, false);
      sink->ClosePath();
      sink->FinalizePath(0, 1, false, false);
      WriteWalk(sink, true);
      sink->ClosePath();
      sink->FinalizePath(0, 1, false, false);
    } else {
      EmitCap(sink, 0, 1, mPoints[0].Length, StartCap);
      for (UInt32 i = 0; i + 2 < n; ++i) EmitJoin(sink, i, i + 1, i + 2, mPoints[i].Length, mPoints[i + 1].Length);
      EmitCap(sink, n - 1, n - 2, mPoints[n - 2].Length, EndCap);
      // Returns along the other side. The decrement inside the test makes k run from n - 3 down to
      // 0 without unsigned wrap, and not at all for n = 2.
      for (UInt32 k = n - 2; k-- > 0;) EmitJoin(sink, k + 2, k + 1, k, mPoints[k + 1].Length, mPoints[k].Length);
      sink->ClosePath();
      sink->FinalizePath(0, 1, false, false);
    }
  }
  mPoints.Reset();
  Closed = 0;
}

// Relies on ClosePath having stored the closing length, because the walk reads the last point's
// Length.
void Stroker::GenerateOffset(PathSink* sink, bool reverse) {
  if (mPoints.GetSize() > 2 && !mPoints.HasNonFinite() && !mFailed) {
    WriteWalk(sink, reverse);
    sink->ClosePath();
    sink->FinalizePath(0, 1, false, false);
  }
  mPoints.Reset();
}

// The joins of a closed path walked forward (the side of N) or backward.
void Stroker::WriteWalk(PathSink* sink, bool backward) const {
  UInt32 n = mPoints.GetSize();
  if (!backward) {
    for (UInt32 i = 0; i < n; ++i) {
      UInt32 prev = (i + n - 1) % n, next = (i + 1) % n;
      EmitJoin(sink, prev, i, next, mPoints[prev].Length, mPoints[i].Length);
    }
  } else {
    for (UInt32 d = n; d >= 1; --d) {
      // Going backward, prev has the higher index, so the incoming length sits on cur and the
      // outgoing one on next. Adding n before subtracting 2 keeps the unsigned value from wrapping
      // at d = 1.
      UInt32 cur = d - 1, prev = d % n, next = (d + n - 2) % n;
      EmitJoin(sink, prev, cur, next, mPoints[cur].Length, mPoints[next].Length);
    }
  }
}

void Stroker::EmitJoin(PathSink* sink, UInt32 i0, UInt32 i1, UInt32 i2, float len1f, float len2f) const {
  const StrokeVertex& v0 = mPoints[i0];
  const StrokeVertex& v1 = mPoints[i1];
  const StrokeVertex& v2 = mPoints[i2];
  if (HalfWidth == 0) {
    sink->AddVertex(v1.x, v1.y);
    return;
  }
  const double hw = HalfWidth;
  const double len1 = len1f, len2 = len2f;
  const double p0[2] = {v0.x, v0.y}, p1[2] = {v1.x, v1.y}, p2[2] = {v2.x, v2.y};
  // Direction (dx, dy) gives the normal hw * (dy, -dx) / len, so a segment along +x is offset
  // towards -y.
  const double n1[2] = {hw * (p1[1] - p0[1]) / len1, hw * (p0[0] - p1[0]) / len1};
  const double n2[2] = {hw * (p2[1] - p1[1]) / len2, hw * (p1[0] - p2[0]) / len2};
  const double eps = double(IntersectionEpsilon) * (len1 + len2);
  const double c = (p2[0] - p1[0]) * (p1[1] - p0[1]) - (p2[1] - p1[1]) * (p1[0] - p0[0]);
  // Positive when the path turns towards its normals. The offset sides then cross, and the
  // crossing is used only if it is no farther from p1 than the shorter segment; otherwise both
  // offset ends are written and the contour overlaps itself.
  if (c > 0) {
    // Inner side of the turn.
    EmitLimitedMiter(sink, kStrokeJoin_MiterBevel, len1 < len2 ? len1 : len2, 0, p0, p1, p2, n1, n2, len1, len2, eps);
    return;
  }
  const double bevel = std::hypot((n1[0] + n2[0]) / 2, (n1[1] + n2[1]) / 2);
  const double tol = ArcTolerance();
  // For a turn by angle a, bevel is hw * cos(a / 2). At hw 10 and tolerance 1, turns below about
  // 18 degrees get a single point instead of an arc or bevel.
  if ((JoinStyle == kStrokeJoin_Round || JoinStyle == kStrokeJoin_Bevel) && hw - bevel < tol / 8) {
    const double d1[2] = {p1[0] - p0[0], p1[1] - p0[1]}, d2[2] = {p2[0] - p1[0], p2[1] - p1[1]};
    const double k = d1[0] * d2[1] - d1[1] * d2[0];
    if (std::fabs(k) < eps) {
      sink->AddVertex(float(p1[0] + n1[0]), float(p1[1] + n1[1]));
    } else {
      // (p1 + n1) + t d1 meets (p1 + n2) + s d2.
      double t = ((n2[0] - n1[0]) * d2[1] - (n2[1] - n1[1]) * d2[0]) / k;
      sink->AddVertex(float(p1[0] + n1[0] + t * d1[0]), float(p1[1] + n1[1] + t * d1[1]));
    }
    return;
  }
  if (JoinStyle == kStrokeJoin_Round) {
    double a1 = std::atan2(n1[1], n1[0]), a2 = std::atan2(n2[1], n2[0]);
    // Outer joins sweep towards increasing angles: from 135 to -135 degrees becomes 135 to 225, a
    // sweep of 90.
    if (a1 > a2) a2 += 2 * kPi;
    const double from[2] = {p1[0] + n1[0], p1[1] + n1[1]}, to[2] = {p1[0] + n2[0], p1[1] + n2[1]};
    EmitArc(sink, p1, a1, a2 - a1, from, to);
    return;
  }
  if (JoinStyle == kStrokeJoin_Bevel) {
    sink->AddVertex(float(p1[0] + n1[0]), float(p1[1] + n1[1]));
    sink->AddVertex(float(p1[0] + n2[0]), float(p1[1] + n2[1]));
    return;
  }
  int code = JoinStyle == kStrokeJoin_MiterClip ? kStrokeJoin_MiterClip : kStrokeJoin_MiterBevel;
  EmitLimitedMiter(sink, code, double(MiterLimit) * hw, bevel, p0, p1, p2, n1, n2, len1, len2, eps);
}

void Stroker::EmitLimitedMiter(PathSink* sink, int code, double limit, double bevel, const double* p0, const double* p1,
                               const double* p2, const double* n1, const double* n2, double len1, double len2,
                               double eps) const {
  const double d1[2] = {p1[0] - p0[0], p1[1] - p0[1]}, d2[2] = {p2[0] - p1[0], p2[1] - p1[1]};
  const double e1[2] = {p1[0] + n1[0], p1[1] + n1[1]}, e2[2] = {p1[0] + n2[0], p1[1] + n2[1]};
  const double k = d1[0] * d2[1] - d1[1] * d2[0];
  // Nearly parallel segments have no usable intersection, and dividing by k would blow up.
  if (std::fabs(k) < eps) {
    // Sides of p0 and p2 against the line through p1 along n1.
    double s0 = n1[0] * (p0[1] - p1[1]) - n1[1] * (p0[0] - p1[0]);
    double s2 = n1[0] * (p2[1] - p1[1]) - n1[1] * (p2[0] - p1[0]);
    // Opposite sides mean the path runs straight on, so one point is enough; otherwise it folds
    // back.
    if ((s0 < 0 && s2 > 0) || (s0 > 0 && s2 < 0)) {
      sink->AddVertex(float(e1[0]), float(e1[1]));
    } else if (code == kStrokeJoin_MiterBevel) {
      sink->AddVertex(float(e1[0]), float(e1[1]));
      sink->AddVertex(float(e2[0]), float(e2[1]));
    } else {
      // Both offset sides are extended past the fold, d2 being opposite to d1. Folding at (10,0)
      // with hw 1 and limit 3 gives (13,-1) and (13,1).
      sink->AddVertex(float(e1[0] + limit * d1[0] / len1), float(e1[1] + limit * d1[1] / len1));
      sink->AddVertex(float(e2[0] - limit * d2[0] / len2), float(e2[1] - limit * d2[1] / len2));
    }
    return;
  }
  // For (0,0), (10,0), (10,10) with hw 1, e1 is (10,-1), e2 is (11,0) and t is 0.1, so the sides
  // meet at (11,-1), at distance v = 1.414 from p1.
  double t = ((e2[0] - e1[0]) * d2[1] - (e2[1] - e1[1]) * d2[0]) / k;
  const double x[2] = {e1[0] + t * d1[0], e1[1] + t * d1[1]};
  double v = std::hypot(x[0] - p1[0], x[1] - p1[1]);
  if (v <= limit) {
    sink->AddVertex(float(x[0]), float(x[1]));
  } else if (code == kStrokeJoin_MiterBevel || !(v - bevel > 0)) {
    sink->AddVertex(float(e1[0]), float(e1[1]));
    sink->AddVertex(float(e2[0]), float(e2[1]));
  } else {
    // Places the cut's midpoint at distance limit from p1. In the corner above, limit 1 and bevel
    // 0.707 give f = 0.414 and the points (10.414,-1) and (11,-0.414). A limit of at least hw
    // keeps f from going negative, as bevel does not exceed hw.
    double f = (limit - bevel) / (v - bevel);
    sink->AddVertex(float(e1[0] + f * (x[0] - e1[0])), float(e1[1] + f * (x[1] - e1[1])));
    sink->AddVertex(float(e2[0] + f * (x[0] - e2[0])), float(e2[1] + f * (x[1] - e2[1])));
  }
}

// From the point at angle a1 through sweep radians around c at the half
// width to the end point, both ends given.
void Stroker::EmitArc(PathSink* sink, const double* c, double a1, double sweep, const double* from,
                      const double* to) const {
  const double hw = HalfWidth;
  const int k = ArcIntermediateCount(sweep, ArcStepHalfAngle(hw, CurveTolerance));
  // The ends are written as given, not recomputed from angles, so they match the adjoining offset
  // sides; the k points between split the sweep into k + 1 equal steps.
  sink->AddVertex(float(from[0]), float(from[1]));
  for (int j = 1; j <= k; ++j) {
    const double a = a1 + sweep * j / (k + 1);
    sink->AddVertex(float(c[0] + hw * std::cos(a)), float(c[1] + hw * std::sin(a)));
  }
  sink->AddVertex(float(to[0]), float(to[1]));
}

void Stroker::EmitCap(PathSink* sink, UInt32 end, UInt32 neighbour, float len, int cap) const {
  const StrokeVertex& p = mPoints[end];
  const StrokeVertex& q = mPoints[neighbour];
  if (HalfWidth == 0) {
    sink->AddVertex(p.x, p.y);
    return;
  }
  const double hw = HalfWidth;
  // Unit vector pointing out of the line. The stored length is positive because neighbouring
  // points differ.
  const double u[2] = {(double(p.x) - q.x) / len, (double(p.y) - q.y) / len};
  const double m[2] = {hw * u[1], -hw * u[0]};
  if (cap == kStrokeCap_Round) {
    const double c[2] = {p.x, p.y}, from[2] = {p.x + m[0], p.y + m[1]}, to[2] = {p.x - m[0], p.y - m[1]};
    // Starts at the angle of m; adding a quarter turn gives the direction of u, so the half circle
    // bulges outward.
    EmitArc(sink, c, std::atan2(-u[0], u[1]), kPi, from, to);
    return;
  }
  // Codes other than round and square end flat at the point. A square end at (10,0) of a line
  // along +x with hw 2 gives (12,-2), then (12,2).
  const double ext = cap == kStrokeCap_Square ? hw : 0.0;
  sink->AddVertex(float(p.x + m[0] + ext * u[0]), float(p.y + m[1] + ext * u[1]));
  sink->AddVertex(float(p.x - m[0] + ext * u[0]), float(p.y - m[1] + ext * u[1]));
}

}  // namespace Render
}  // namespace Ambrel
