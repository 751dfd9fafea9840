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

bool ShapeDataBase::HasPaths() const {
  ShapePosInfo pos;
  pos.Pos = GetStartingPos();
  float start[2];
  UInt32 styles[3];
  return ReadPathInfo(&pos, start, styles) != kPath_End;
}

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
// triangle or, inside it, by solving y(t) = py. Cubics are cut into
// pieces monotone in y and each crossing found by bisection. All in
// double: movie coordinates reach 2^27 twips.

namespace {

struct CurvePoint {
  double x, y;
};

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

// One coordinate of the cubic with coefficients a t^3 + b t^2 + c t + d.
double CubicAt(const double* k, double t) { return ((k[0] * t + k[1]) * t + k[2]) * t + k[3]; }

}  // namespace

UInt32 QuadCrossing(UInt32 parity, float x0, float y0, float cx, float cy, float x2, float y2, float px, float py) {
  const CurvePoint a = {x0, y0}, c = {cx, cy}, b = {x2, y2};
  return QuadPieceCrossing(a, c, b, px, py) ? parity ^ 1 : parity;
}

// Cut at the zeros of y'(t) into pieces monotone in y; a piece whose y
// range [lower, upper) holds py meets the ray once, at the t that
// bisection finds, and counts when x(t) < px. Neighbouring pieces share
// their end values, so a ray through a turning point counts it twice (a
// minimum) or not at all (a maximum), as the line rule counts a vertex.
UInt32 CubicCrossing(UInt32 parity, float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x3,
                     float y3, float px, float py) {
  const float all[10] = {x0, y0, c1x, c1y, c2x, c2y, x3, y3, px, py};
  for (float v : all)
    if (!std::isfinite(v)) return parity;
  // The hull bounds the curve.
  const double minY = Min(Min(y0, c1y), Min(c2y, y3)), maxY = Max(Max(y0, c1y), Max(c2y, y3));
  const double minX = Min(Min(x0, c1x), Min(c2x, x3)), maxX = Max(Max(x0, c1x), Max(c2x, x3));
  if (py < minY || py >= maxY || px <= minX) return parity;
  const double ky[4] = {-double(y0) + 3.0 * c1y - 3.0 * c2y + y3, 3.0 * (double(y0) - 2.0 * c1y + c2y),
                        3.0 * (double(c1y) - y0), double(y0)};
  const double kx[4] = {-double(x0) + 3.0 * c1x - 3.0 * c2x + x3, 3.0 * (double(x0) - 2.0 * c1x + c2x),
                        3.0 * (double(c1x) - x0), double(x0)};
  // y'(t) / 3 = a t^2 + 2 b t + c.
  const double a = ky[0], b = ky[1] / 3, c = ky[2] / 3;
  double cuts[4] = {0, 0, 0, 0};
  int n = 1;
  const double scale = std::fabs(a) + std::fabs(b) + std::fabs(c);
  double roots[2];
  int found = 0;
  if (std::fabs(a) > 1e-12 * scale) {
    const double disc = b * b - a * c;
    if (disc > 0) {
      const double r = std::sqrt(disc);
      roots[0] = (-b - r) / a;
      roots[1] = (-b + r) / a;
      if (roots[0] > roots[1]) std::swap(roots[0], roots[1]);
      found = 2;
    }
  } else if (std::fabs(b) > 1e-12 * scale) {
    roots[found++] = -c / (2 * b);
  }
  for (int i = 0; i < found; ++i)
    if (roots[i] > 0 && roots[i] < 1 && roots[i] > cuts[n - 1]) cuts[n++] = roots[i];
  cuts[n] = 1;
  double ya = y0;
  for (int i = 0; i < n; ++i) {
    const double ta = cuts[i], tb = cuts[i + 1];
    const double yb = i + 1 == n ? double(y3) : CubicAt(ky, tb);
    const bool rising = ya <= yb;
    const double lower = rising ? ya : yb, upper = rising ? yb : ya;
    if (lower <= py && py < upper) {
      double x;
      if (px > maxX) {
        x = minX;  // every point of the curve lies left of the point
      } else {
        // lo keeps y(lo) below py on the rising side.
        double lo = rising ? ta : tb, hi = rising ? tb : ta;
        for (int k = 0; k < 64; ++k) {
          const double mid = (lo + hi) / 2;
          if (mid == lo || mid == hi) break;
          (CubicAt(ky, mid) < py ? lo : hi) = mid;
        }
        x = CubicAt(kx, (lo + hi) / 2);
      }
      if (x < px) parity ^= 1;
    }
    ya = yb;
  }
  return parity;
}

}  // namespace Render
}  // namespace Ambrel
