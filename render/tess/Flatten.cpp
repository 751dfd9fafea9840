#include "render/tess/Flatten.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

constexpr int kQuadMaxDepth = 11;   // a piece at depth 12 is not split
constexpr int kCubicMaxDepth = 12;  // a piece at depth 13 is not split
constexpr float kCubicCollinear = 1e-10f;
constexpr double kCubicAngleTolerance = 0.25;
constexpr double kPi = 3.14159265358979323846;

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

float Distance2(float ax, float ay, float bx, float by) {
  float dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

// Whether the control point of a quadratic projects onto its chord (a
// chord of length 0 has no inside): only then does the chord line's
// distance bound the curve's.
bool ControlProjectsOntoChord(float x0, float y0, float cx, float cy, float dx, float dy, float length2) {
  float along = (cx - x0) * dx + (cy - y0) * dy;
  return length2 != 0 && along >= 0 && along <= length2;
}

// Adds the point where a quadratic lying along its chord line turns back:
// the curve's point at |c - p0| / (|c - p0| + |e - c|), nothing when all
// three points coincide or the distances leave the float range.
void AddTurningPoint(PathSink* sink, float x0, float y0, float cx, float cy, float ex, float ey) {
  float a = std::sqrt(Distance2(cx, cy, x0, y0));
  float b = std::sqrt(Distance2(ex, ey, cx, cy));
  if (a + b == 0) return;
  float k = a / (a + b);
  float px = x0 + k * (cx - x0), py = y0 + k * (cy - y0);
  float qx = cx + k * (ex - cx), qy = cy + k * (ey - cy);
  float turnX = px + k * (qx - px), turnY = py + k * (qy - py);
  if (std::isfinite(turnX) && std::isfinite(turnY)) sink->AddVertex(turnX, turnY);
}

// tol2 = (CurveTolerance / 4)^2.
void SubdivideQuad(PathSink* sink, float tol2, float x0, float y0, float cx, float cy, float ex, float ey,
                   int depth) {
  for (;;) {
    float dx = ex - x0, dy = ey - y0;
    float cross = std::fabs((cx - ex) * dy - (cy - ey) * dx);
    float length2 = dx * dx + dy * dy;
    if (depth > kQuadMaxDepth) {
      sink->AddVertex(ex, ey);
      return;
    }
    if (cross == 0 || cross * cross <= tol2 * length2) {
      // Within tolerance of the chord line. A piece whose control point
      // projects past an end of its chord runs out along the line and back:
      // its turning point keeps the overshoot at the cost of one segment.
      if (!ControlProjectsOntoChord(x0, y0, cx, cy, dx, dy, length2)) AddTurningPoint(sink, x0, y0, cx, cy, ex, ey);
      sink->AddVertex(ex, ey);
      return;
    }
    float m1x = (x0 + cx) * 0.5f, m1y = (y0 + cy) * 0.5f;
    float m2x = (cx + ex) * 0.5f, m2y = (cy + ey) * 0.5f;
    float midX = (m1x + m2x) * 0.5f, midY = (m1y + m2y) * 0.5f;
    ++depth;
    SubdivideQuad(sink, tol2, x0, y0, m1x, m1y, midX, midY, depth);
    x0 = midX;
    y0 = midY;
    cx = m2x;
    cy = m2y;
  }
}

// |a - b| folded to at most pi.
double TurnAngle(double a, double b) {
  double d = std::fabs(a - b);
  return d >= kPi ? 2 * kPi - d : d;
}

double Direction(float fromX, float fromY, float toX, float toY) {
  return std::atan2(double(toY) - fromY, double(toX) - fromX);
}

// Squared distance of control point (px, py) at chord position u from the
// chord's nearer end, or from the chord line inside it.
float ChordDistance2(float px, float py, float u, float x1, float y1, float x4, float y4, float dx, float dy) {
  if (u <= 0) return Distance2(px, py, x1, y1);
  if (u >= 1) return Distance2(px, py, x4, y4);
  return Distance2(px, py, x1 + u * dx, y1 + u * dy);
}

bool CubicIsFlat(float tol2, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  float dx = x4 - x1, dy = y4 - y1;
  float k = dx * dx + dy * dy;
  float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
  float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
  int kind = (d2 > kCubicCollinear ? 2 : 0) + (d3 > kCubicCollinear ? 1 : 0);
  switch (kind) {
    case 0: {
      float s2, s3;
      if (k == 0) {
        s2 = Distance2(x2, y2, x1, y1);
        s3 = Distance2(x3, y3, x4, y4);
      } else {
        float u2 = ((x2 - x1) * dx + (y2 - y1) * dy) / k;
        float u3 = ((x3 - x1) * dx + (y3 - y1) * dy) / k;
        if (u2 > 0 && u2 < 1 && u3 > 0 && u3 < 1) return true;
        s2 = ChordDistance2(x2, y2, u2, x1, y1, x4, y4, dx, dy);
        s3 = ChordDistance2(x3, y3, u3, x1, y1, x4, y4, dx, dy);
      }
      // Both controls near the chord: a control far past an end would
      // leave the curve's run along the line uncovered.
      return s2 < tol2 && s3 < tol2;
    }
    case 1:
      return d3 * d3 <= tol2 * k &&
             TurnAngle(Direction(x3, y3, x4, y4), Direction(x2, y2, x3, y3)) < kCubicAngleTolerance;
    case 2:
      return d2 * d2 <= tol2 * k &&
             TurnAngle(Direction(x2, y2, x3, y3), Direction(x1, y1, x2, y2)) < kCubicAngleTolerance;
    default:
      if (!((d2 + d3) * (d2 + d3) <= tol2 * k)) return false;
      return TurnAngle(Direction(x2, y2, x3, y3), Direction(x1, y1, x2, y2)) +
                 TurnAngle(Direction(x3, y3, x4, y4), Direction(x2, y2, x3, y3)) <
             kCubicAngleTolerance;
  }
}

void SubdivideCubic(PathSink* sink, float tol2, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, int depth) {
  for (;;) {
    // A comparison with a NaN answers false, so such a piece is split
    // until the depth limit, which ends every curve.
    if (depth > kCubicMaxDepth || CubicIsFlat(tol2, x1, y1, x2, y2, x3, y3, x4, y4)) {
      sink->AddVertex(x4, y4);
      return;
    }
    float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    ++depth;
    SubdivideCubic(sink, tol2, x1, y1, x12, y12, x123, y123, x1234, y1234, depth);
    x1 = x1234;
    y1 = y1234;
    x2 = x234;
    y2 = y234;
    x3 = x34;
    y3 = y34;
  }
}

}  // namespace

void FlattenQuadCurve(PathSink* sink, const ToleranceParams& tolerances, float cx, float cy, float ex, float ey) {
  float x0 = sink->GetLastX(), y0 = sink->GetLastY();
  const float coords[] = {x0, y0, cx, cy, ex, ey};
  if (!AllFinite(coords, 6)) {
    sink->AddVertex(ex, ey);
    return;
  }
  // Straight shortcut: the control point within t/4 of the chord line.
  float t = tolerances.CollinearityTolerance * 0.25f;
  float dx = ex - x0, dy = ey - y0;
  float length2 = dx * dx + dy * dy;
  float cross = std::fabs((cx - ex) * dy - (cy - ey) * dx);
  if (cross * cross <= t * t * length2) {
    // The curve runs out past an end of the chord and back: keep its
    // turning point.
    if (!ControlProjectsOntoChord(x0, y0, cx, cy, dx, dy, length2)) AddTurningPoint(sink, x0, y0, cx, cy, ex, ey);
    sink->AddVertex(ex, ey);
    return;
  }
  float tol = tolerances.CurveTolerance * 0.25f;
  SubdivideQuad(sink, tol * tol, x0, y0, cx, cy, ex, ey, 0);
}

void FlattenCubicCurve(PathSink* sink, const ToleranceParams& tolerances, float c1x, float c1y, float c2x,
                       float c2y, float ex, float ey) {
  float x0 = sink->GetLastX(), y0 = sink->GetLastY();
  const float coords[] = {x0, y0, c1x, c1y, c2x, c2y, ex, ey};
  if (!AllFinite(coords, 8)) {
    sink->AddVertex(ex, ey);
    return;
  }
  float tol = tolerances.CurveTolerance * 0.25f;
  SubdivideCubic(sink, tol * tol, x0, y0, c1x, c1y, c2x, c2y, ex, ey, 0);
}

}  // namespace Render
}  // namespace Ambrel
