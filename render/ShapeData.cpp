#include "render/ShapeData.h"

#include <cmath>

namespace Ambrel {
namespace Render {

// ShapeData - Complex fill

ComplexFill* ComplexFill::Clone(Heap* heap) const {
  if (!heap) heap = Memory::HeapOrGlobal(this);
  ComplexFill* copy = new (heap) ComplexFill();
  if (!copy) return nullptr;
  copy->pImage = pImage;
  copy->pGradient = pGradient;
  copy->ImageMatrix = ImageMatrix;
  copy->FillMode = FillMode;
  copy->BindIndex = BindIndex;
  return copy;
}

// ShapeData - Reading services

void ShapeDataBase::SkipPathData(ShapePosInfo* pos) const {
  float coords[6];
  while (ReadEdge(pos, coords) != kEdge_End) {
  }
}

// ShapeData - Bounds

namespace {

// t strictly inside (0, 1) where the quadratic's coordinate p, q, e turns.
bool QuadTurn(float p, float q, float e, float* t) {
  const float d = 2 * q - p - e;
  if (d == 0) return false;
  *t = (q - p) / d;
  return *t > 0 && *t < 1;
}

}  // namespace

void ExtendQuadExtrema(RectF* rect, float x0, float y0, float cx, float cy, float x2, float y2) {
  float t;
  for (int axis = 0; axis < 2; ++axis) {
    if (!(axis == 0 ? QuadTurn(x0, cx, x2, &t) : QuadTurn(y0, cy, y2, &t))) continue;
    const float ax = x0 + t * (cx - x0), ay = y0 + t * (cy - y0);
    const float bx = cx + t * (x2 - cx), by = cy + t * (y2 - cy);
    ExtendBounds(rect, ax + t * (bx - ax), ay + t * (by - ay));
  }
}

void ExtendCubicExtrema(RectF* rect, float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x3,
                        float y3) {
  const float p[2] = {x0, y0}, q1[2] = {c1x, c1y}, q2[2] = {c2x, c2y}, e[2] = {x3, y3};
  for (int axis = 0; axis < 2; ++axis) {
    // Half the derivative over 3: A t^2 + 2 B t + C.
    const float a = -p[axis] + 3 * q1[axis] - 3 * q2[axis] + e[axis];
    const float b = p[axis] - 2 * q1[axis] + q2[axis];
    const float c = q1[axis] - p[axis];
    float roots[2];
    int n = 0;
    if (std::fabs(a) > 0.001f) {
      const float r = b * b - a * c;
      if (r > 0) {
        const float sr = std::sqrt(r);
        roots[n++] = -(b - sr) / a;
        roots[n++] = -(b + sr) / a;
      } else if (r == 0) {
        roots[n++] = -b / a;
      }
    } else if (std::fabs(b) > 0.001f) {
      roots[n++] = -c / (2 * b);
    }
    for (int k = 0; k < n; ++k) {
      const float t = roots[k];
      if (!(t > 0 && t < 1)) continue;
      float ax = x0 + t * (c1x - x0), ay = y0 + t * (c1y - y0);
      float bx = c1x + t * (c2x - c1x), by = c1y + t * (c2y - c1y);
      const float cx = c2x + t * (x3 - c2x), cy = c2y + t * (y3 - c2y);
      ax += t * (bx - ax);
      ay += t * (by - ay);
      bx += t * (cx - bx);
      by += t * (cy - by);
      ExtendBounds(rect, ax + t * (bx - ax), ay + t * (by - ay));
    }
  }
}

void PathBounds(const ShapeDataBase* shape, const Matrix2D& m, ShapePosInfo* pos, const float* start, RectF* rect) {
  PointF p = m.Transform(PointF(start[0], start[1]));
  ExtendBounds(rect, p.x, p.y);
  float c[6];
  UInt32 edge;
  while ((edge = shape->ReadEdge(pos, c)) != kEdge_End) {
    if (edge == kEdge_Line) {
      p = m.Transform(PointF(c[0], c[1]));
    } else if (edge == kEdge_Quad) {
      const PointF q = m.Transform(PointF(c[0], c[1]));
      const PointF e = m.Transform(PointF(c[2], c[3]));
      ExtendQuadExtrema(rect, p.x, p.y, q.x, q.y, e.x, e.y);
      p = e;
    } else if (edge == kEdge_Cubic) {
      const PointF q1 = m.Transform(PointF(c[0], c[1]));
      const PointF q2 = m.Transform(PointF(c[2], c[3]));
      const PointF e = m.Transform(PointF(c[4], c[5]));
      ExtendCubicExtrema(rect, p.x, p.y, q1.x, q1.y, q2.x, q2.y, e.x, e.y);
      p = e;
    } else {
      // A reader answers only the kinds above; anything else ends the path.
      shape->SkipPathData(pos);
      return;
    }
    ExtendBounds(rect, p.x, p.y);
  }
}

void ShapeDataBase::ComputeBounds(const Matrix2D& matrix, RectF* rect, UInt32 kind) const {
  if (kind > kBounds_All) return;
  ShapePosInfo pos;
  pos.Pos = GetStartingPos();
  float start[2];
  UInt32 styles[3];
  while (ReadPathInfo(&pos, start, styles) != kPath_End) {
    const bool selected = kind == kBounds_All || (kind == kBounds_FillEdges ? styles[0] != styles[1]
                                                                             : (styles[0] != 0) != (styles[1] != 0));
    if (selected)
      PathBounds(this, matrix, &pos, start, rect);
    else
      SkipPathData(&pos);
  }
}

// ShapeData - Curve crossings
//
// Quadratics are split at their y extremum into monotone halves whose
// crossing is decided by the side of the point against the control
// triangle or, inside it, by solving y(t) = py. Cubics become quadratics:
// cut at the inflections, each piece is approximated by the quadratic
// through the intersection of its end tangents, halving where that misses
// the cubic by more than a tolerance relative to the hull's length. All in
// double: movie coordinates reach 2^27 twips.

namespace {

struct CurvePoint {
  double x, y;
};

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// For y0 <= y2 and a curve monotone in y (or nearly so).
bool MonotoneQuadCrossing(double x0, double y0, double cx, double cy, double x2, double y2, double px, double py) {
  if (!(y0 <= py && py < y2)) return false;
  const double l = (cy - y0) * (px - cx) - (cx - x0) * (py - cy);
  const double m = (y2 - cy) * (px - x2) - (x2 - cx) * (py - y2);
  const bool k = (px - x2) * (y2 - y0) - (py - y2) * (x2 - x0) > 0;
  // The hull lies left of the point, or right of it.
  if (l > 0 && m > 0 && k) return true;
  if (!(l > 0) && !(m > 0) && !k) return false;
  const double a = y0 - 2 * cy + y2;
  double t;
  if (a != 0) {
    const double r = y2 * py - 2 * cy * py + cy * cy - y0 * (y2 - py);
    t = (y0 - cy + (r > 0 ? std::sqrt(r) : 0.0)) / a;
  } else if (y2 != y0) {
    t = (py - y0) / (y2 - y0);
  } else {
    t = -1;
  }
  const double x = x0 + t * (cx - x0);
  return x + t * (cx + t * (x2 - cx) - x) < px;
}

bool OrientedCrossing(double x0, double y0, double cx, double cy, double x2, double y2, double px, double py) {
  if (y0 > y2) return MonotoneQuadCrossing(x2, y2, cx, cy, x0, y0, px, py);
  return MonotoneQuadCrossing(x0, y0, cx, cy, x2, y2, px, py);
}

// For y0 <= y2: whether the curve crosses an odd number of times.
bool MonotoneOrSplit(double x0, double y0, double cx, double cy, double x2, double y2, double px, double py) {
  if (y0 <= cy && cy <= y2) return MonotoneQuadCrossing(x0, y0, cx, cy, x2, y2, px, py);
  const double d = 2 * cy - y0 - y2;
  const double t = d != 0 ? (cy - y0) / d : -1;
  const double r = y0 + t * (cy - y0), dd = cy + t * (y2 - cy), s = r + t * (dd - r);
  const double u = x0 + t * (cx - x0), l = cx + t * (x2 - cx), v = u + t * (l - u);
  return OrientedCrossing(x0, y0, u, r, v, s, px, py) != OrientedCrossing(v, s, l, dd, x2, y2, px, py);
}

bool QuadPieceCrossing(const CurvePoint& a, const CurvePoint& c, const CurvePoint& b, double px, double py) {
  if (a.y > b.y) return MonotoneOrSplit(b.x, b.y, c.x, c.y, a.x, a.y, px, py);
  return MonotoneOrSplit(a.x, a.y, c.x, c.y, b.x, b.y, px, py);
}

// Signed distance of p from the line through a and b (from a when a = b).
double LineDistance(const CurvePoint& p, const CurvePoint& a, const CurvePoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return Cross(dx, dy, p.x - a.x, p.y - a.y) / len;
}

constexpr int kMaxCubicDepth = 16;

// Toggles *parity for each quadratic approximating the cubic p.
void CubicPieceCrossing(const CurvePoint* p, int depth, double px, double py, UInt32* parity) {
  const CurvePoint &p0 = p[0], &c1 = p[1], &c2 = p[2], &p3 = p[3];
  const double tol = 0.005 * (std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                              std::hypot(p3.x - c2.x, p3.y - c2.y));
  const double k = Cross(c1.x - p0.x, c1.y - p0.y, p3.x - c2.x, p3.y - c2.y);
  CurvePoint q;
  // Parallel end tangents (a cubic of equal points too): the midpoint of
  // the controls.
  if (!(std::fabs(k) > tol)) {
    q = {(c1.x + c2.x) / 2, (c1.y + c2.y) / 2};
  } else {
    const double s = Cross(p3.x - c2.x, p3.y - c2.y, p0.x - c2.x, p0.y - c2.y) / k;
    q = {p0.x + s * (c1.x - p0.x), p0.y + s * (c1.y - p0.y)};
  }
  const CurvePoint m01 = {(p0.x + c1.x) / 2, (p0.y + c1.y) / 2}, m12 = {(c1.x + c2.x) / 2, (c1.y + c2.y) / 2},
                   m23 = {(c2.x + p3.x) / 2, (c2.y + p3.y) / 2};
  const CurvePoint b1 = {(m01.x + m12.x) / 2, (m01.y + m12.y) / 2}, b2 = {(m12.x + m23.x) / 2, (m12.y + m23.y) / 2};
  const CurvePoint mid = {(b1.x + b2.x) / 2, (b1.y + b2.y) / 2};
  const CurvePoint qMid = {(p0.x + 2 * q.x + p3.x) / 4, (p0.y + 2 * q.y + p3.y) / 4};
  const double err = std::fabs(std::fabs(LineDistance(qMid, p0, p3)) - std::fabs(LineDistance(mid, p0, p3))) +
                     std::fabs(LineDistance(qMid, b1, b2));
  if (err <= tol || depth >= kMaxCubicDepth) {
    if (QuadPieceCrossing(p0, q, p3, px, py)) *parity ^= 1;
    return;
  }
  const CurvePoint first[4] = {p0, m01, b1, mid}, second[4] = {mid, b2, m23, p3};
  CubicPieceCrossing(first, depth + 1, px, py, parity);
  CubicPieceCrossing(second, depth + 1, px, py, parity);
}

// Splits the cubic p at t into head and tail; they share the split point.
void SplitCubic(const CurvePoint* p, double t, CurvePoint* head, CurvePoint* tail) {
  auto lerp = [t](const CurvePoint& a, const CurvePoint& b) {
    return CurvePoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  };
  const CurvePoint a = lerp(p[0], p[1]), b = lerp(p[1], p[2]), c = lerp(p[2], p[3]);
  const CurvePoint ab = lerp(a, b), bc = lerp(b, c), m = lerp(ab, bc);
  const CurvePoint p0 = p[0], p3 = p[3];
  head[0] = p0;
  head[1] = a;
  head[2] = ab;
  head[3] = m;
  tail[0] = m;
  tail[1] = bc;
  tail[2] = c;
  tail[3] = p3;
}

}  // namespace

UInt32 QuadCrossing(UInt32 parity, float x0, float y0, float cx, float cy, float x2, float y2, float px, float py) {
  const CurvePoint a = {x0, y0}, c = {cx, cy}, b = {x2, y2};
  return QuadPieceCrossing(a, c, b, px, py) ? parity ^ 1 : parity;
}

UInt32 CubicCrossing(UInt32 parity, float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x3,
                     float y3, float px, float py) {
  const float all[10] = {x0, y0, c1x, c1y, c2x, c2y, x3, y3, px, py};
  for (float v : all)
    if (!std::isfinite(v)) return parity;
  const CurvePoint p[4] = {{x0, y0}, {c1x, c1y}, {c2x, c2y}, {x3, y3}};
  // Inflections: where the cross product of the first and second
  // derivatives is 0.
  const double ax = -p[0].x + 3 * p[1].x - 3 * p[2].x + p[3].x, ay = -p[0].y + 3 * p[1].y - 3 * p[2].y + p[3].y;
  const double bx = 3 * (p[0].x - 2 * p[1].x + p[2].x), by = 3 * (p[0].y - 2 * p[1].y + p[2].y);
  const double gx = 3 * (p[1].x - p[0].x), gy = 3 * (p[1].y - p[0].y);
  double cuts[4] = {0, 0, 0, 1};
  int n = 1;
  // 3 den t^2 + 3 (ay gx - ax gy) t + (gx by - gy bx) = 0.
  const double den = ay * bx - ax * by, lin = ay * gx - ax * gy, con = by * gx - bx * gy;
  double roots[2];
  int found = 0;
  if (den != 0) {
    const double tc = -0.5 * lin / den;
    const double disc = tc * tc + con / (-3 * den);
    if (disc >= 0) {
      const double r = std::sqrt(disc);
      roots[found++] = tc - r;
      roots[found++] = tc + r;
    }
  } else if (lin != 0) {
    // Second and third coefficients parallel (a symmetric S): one
    // inflection, where the quadratic degenerates to its linear part.
    roots[found++] = -con / (3 * lin);
  }
  for (int i = 0; i < found; ++i)
    if (roots[i] > 0 && roots[i] < 1 && roots[i] > cuts[n - 1]) cuts[n++] = roots[i];
  cuts[n] = 1;
  // Cut one after another, so that each piece starts where the last ended.
  CurvePoint rest[4] = {p[0], p[1], p[2], p[3]};
  for (int i = 1; i < n; ++i) {
    CurvePoint head[4], tail[4];
    SplitCubic(rest, (cuts[i] - cuts[i - 1]) / (1 - cuts[i - 1]), head, tail);
    CubicPieceCrossing(head, 0, px, py, &parity);
    for (int k = 0; k < 4; ++k) rest[k] = tail[k];
  }
  CubicPieceCrossing(rest, 0, px, py, &parity);
  return parity;
}

}  // namespace Render
}  // namespace Ambrel
