#include "render/tess/Flatten.h"

#include "tests/render/tess/PointSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace Ambrel {
namespace Render {
namespace {

using Test::PointSink;

struct Curve {
  PointF P[4];  // start, controls, end (P[2] unused for a quadratic)
  bool Cubic;

  PointF At(double t) const {
    double s = 1 - t;
    if (!Cubic)
      return PointF(float(s * s * P[0].x + 2 * s * t * P[1].x + t * t * P[3].x),
                    float(s * s * P[0].y + 2 * s * t * P[1].y + t * t * P[3].y));
    double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    return PointF(float(a * P[0].x + b * P[1].x + c * P[2].x + d * P[3].x),
                  float(a * P[0].y + b * P[1].y + c * P[2].y + d * P[3].y));
  }
};

// The points the flattening adds for curve (the start point not included).
std::vector<PointF> Flatten(const Curve& c, const ToleranceParams& tol) {
  PointSink sink;
  sink.AddVertex(c.P[0].x, c.P[0].y);
  if (c.Cubic)
    FlattenCubicCurve(&sink, tol, c.P[1].x, c.P[1].y, c.P[2].x, c.P[2].y, c.P[3].x, c.P[3].y);
  else
    FlattenQuadCurve(&sink, tol, c.P[1].x, c.P[1].y, c.P[3].x, c.P[3].y);
  return std::vector<PointF>(sink.Current.begin() + 1, sink.Current.end());
}

Curve Quad(float x0, float y0, float cx, float cy, float ex, float ey) {
  return Curve{{PointF(x0, y0), PointF(cx, cy), PointF(), PointF(ex, ey)}, false};
}
Curve Cubic(float x0, float y0, float ax, float ay, float bx, float by, float ex, float ey) {
  return Curve{{PointF(x0, y0), PointF(ax, ay), PointF(bx, by), PointF(ex, ey)}, true};
}

double SegmentDistance(PointF p, PointF a, PointF b) {
  double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double u = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  u = u < 0 ? 0 : (u > 1 ? 1 : u);
  double ex = a.x + u * dx - p.x, ey = a.y + u * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

TEST(Flatten, StraightCurvesAddEndOrTurningPoint) {
  ToleranceParams tol;
  struct Case {
    const char* What;
    Curve C;
    std::vector<PointF> Expected;
  } cases[] = {
      {"quadratic, control on the chord", Quad(0, 0, 3, 0.1f, 10, 0), {PointF(10, 0)}},
      {"quadratic, control beyond the end", Quad(0, 0, 10, 0, 5, 0), {PointF(20.0f / 3, 0), PointF(5, 0)}},
      {"quadratic, control before the start", Quad(0, 0, -5, 0, 10, 0), {PointF(-1.25f, 0), PointF(10, 0)}},
      {"quadratic, start = end, control apart", Quad(1, 1, 1, 5, 1, 1), {PointF(1, 3), PointF(1, 1)}},
      {"quadratic, start = control = end", Quad(2, 3, 2, 3, 2, 3), {PointF(2, 3)}},
      {"cubic, both controls inside the chord", Cubic(0, 0, 2, 2, 7, 7, 10, 10), {PointF(10, 10)}},
      {"cubic, all four points equal", Cubic(4, 4, 4, 4, 4, 4, 4, 4), {PointF(4, 4)}},
  };
  for (const Case& c : cases) {
    std::vector<PointF> got = Flatten(c.C, tol);
    ASSERT_EQ(got.size(), c.Expected.size()) << c.What;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.Expected[i].x, 1e-5) << c.What << " point " << i;
      EXPECT_NEAR(got[i].y, c.Expected[i].y, 1e-5) << c.What << " point " << i;
    }
  }
}

// Distance of p from the curve: coarse samples, then a ternary search
// around each of the nearest few (a self-crossing curve has several
// candidates).
double CurveDistance(const Curve& c, PointF p) {
  auto dist = [&](double t) {
    PointF q = c.At(t);
    return std::hypot(double(q.x) - p.x, double(q.y) - p.y);
  };
  const int kSamples = 1000;
  static std::vector<std::pair<double, int>> samples;
  samples.clear();
  for (int s = 0; s <= kSamples; ++s) samples.emplace_back(dist(double(s) / kSamples), s);
  std::partial_sort(samples.begin(), samples.begin() + 6, samples.end());
  double best = samples[0].first;
  for (int i = 0; i < 6; ++i) {
    double lo = std::max(0.0, double(samples[i].second - 1) / kSamples);
    double hi = std::min(1.0, double(samples[i].second + 1) / kSamples);
    for (int k = 0; k < 60; ++k) {
      double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (dist(m1) < dist(m2)) hi = m2; else lo = m1;
    }
    best = std::min(best, dist(lo));
  }
  return best;
}

// Checks that every curve point lies within CurveTolerance of the polyline,
// every added point lies on the curve, the last added point is the end
// point exactly, and the segment count stays within the limit.
void ExpectFlattenedWithinTolerance(const Curve& c, const ToleranceParams& tol, const std::string& what) {
  std::vector<PointF> points = Flatten(c, tol);
  ASSERT_FALSE(points.empty()) << what;
  EXPECT_LE(points.size(), c.Cubic ? kMaxCubicSegments : kMaxQuadSegments) << what;
  EXPECT_EQ(points.back(), c.P[3]) << what;
  std::vector<PointF> line(1, c.P[0]);
  line.insert(line.end(), points.begin(), points.end());
  double worst = 0;
  for (int s = 0; s <= 500; ++s) {
    PointF p = c.At(s / 500.0);
    double best = 1e30;
    for (size_t k = 1; k < line.size(); ++k) best = std::min(best, SegmentDistance(p, line[k - 1], line[k]));
    worst = std::max(worst, best);
  }
  EXPECT_LE(worst, tol.CurveTolerance) << what;
  // About twenty of the added points, the first included.
  size_t stride = std::max<size_t>(1, points.size() / 20);
  for (size_t k = 0; k + 1 < points.size(); k += stride)
    ASSERT_LE(CurveDistance(c, points[k]), 0.01) << what << ": point " << k << " is off the curve";
}

TEST(Flatten, RandomCurvesStayWithinToleranceAndEndAtEndPoint) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> coord(-400, 400);
  const float tolerances[] = {1.0f, 0.25f, 4.0f};
  for (int i = 0; i < 1000; ++i) {
    ToleranceParams tol;
    tol.CurveTolerance = tolerances[i % 3];
    Curve c{{PointF(coord(random), coord(random)), PointF(coord(random), coord(random)),
             PointF(coord(random), coord(random)), PointF(coord(random), coord(random))},
            (i & 1) != 0};
    ExpectFlattenedWithinTolerance(c, tol, "curve " + std::to_string(i) + (c.Cubic ? " cubic" : " quadratic"));
  }
}

// Curves that run along a line and back, where a flatness test against the
// chord alone would drop the overshoot.
TEST(Flatten, CurvesRunningPastTheirChordKeepTheOvershoot) {
  struct Case {
    const char* What;
    Curve C;
    float Tolerance;
  } cases[] = {
      {"quadratic nearly reversing", Quad(0, 0, 100, 0.5f, 1, 0), 4},
      {"quadratic reversing at an angle", Quad(0, 0, 300, 310, 2, 1), 1},
      {"cubic, one control far past the end", Cubic(0, 0, 1, 0, 20, 0, 10, 0), 1},
      {"cubic, controls past both ends", Cubic(0, 0, -30, 0, 40, 0, 10, 0), 1},
      {"cubic loop", Cubic(0, 0, 200, 100, -100, 100, 100, 0), 0.5f},
      {"cubic cusp", Cubic(0, 0, 100, 100, 0, 100, 100, 0), 1},
  };
  for (const Case& c : cases) {
    ToleranceParams tol;
    tol.CurveTolerance = c.Tolerance;
    ExpectFlattenedWithinTolerance(c.C, tol, c.What);
  }
}

TEST(Flatten, DepthLimitBoundsSegmentsAndNextCurveStartsAtEnd) {
  ToleranceParams exact;
  exact.CurveTolerance = 0;
  exact.CollinearityTolerance = 0;
  PointSink sink;
  sink.AddVertex(0, 0);
  FlattenQuadCurve(&sink, exact, 500, 900, 1000, 0);
  EXPECT_EQ(sink.Current.size() - 1, kMaxQuadSegments);
  EXPECT_EQ(sink.Current.back(), PointF(1000, 0));
  FlattenCubicCurve(&sink, exact, 1000, 800, 0, -800, 10, 10);
  EXPECT_EQ(sink.Current.size() - 1, kMaxQuadSegments + kMaxCubicSegments);
  EXPECT_EQ(sink.Current.back(), PointF(10, 10));
  // The cubic's first point continues from the quadratic's end.
  PointF first = sink.Current[kMaxQuadSegments + 1];
  EXPECT_LT(std::hypot(first.x - 1000, first.y - 0), 5);
}

TEST(Flatten, NonFiniteAndHugeCurvesEndAtEndPoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ToleranceParams tol;
  struct Case {
    const char* What;
    Curve C;
  } cases[] = {
      {"quadratic NaN control", Quad(0, 0, nan, 1, 5, 5)},
      {"quadratic infinite end", Quad(0, 0, 1, 1, inf, 5)},
      {"cubic NaN start", Cubic(nan, 0, 1, 2, 3, 4, 5, 5)},
      {"cubic infinite control", Cubic(0, 0, -inf, 2, 3, 4, 5, 5)},
      {"quadratic huge", Quad(-3e38f, 0, 0, 3e38f, 3e38f, 0)},
      {"cubic huge", Cubic(-3e38f, 0, 0, 3e38f, 1e38f, -3e38f, 3e38f, 0)},
      {"quadratic huge and straight", Quad(-3e38f, 0, 3e38f, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    std::vector<PointF> points = Flatten(c.C, tol);
    ASSERT_FALSE(points.empty()) << c.What;
    EXPECT_LE(points.size(), c.C.Cubic ? kMaxCubicSegments : kMaxQuadSegments) << c.What;
    PointF last = points.back();
    EXPECT_TRUE((last.x == c.C.P[3].x || (std::isnan(last.x) && std::isnan(c.C.P[3].x))) && last.y == c.C.P[3].y)
        << c.What;
    if (!std::isfinite(c.C.P[0].x) || !std::isfinite(c.C.P[1].x) || !std::isfinite(c.C.P[2].x) ||
        !std::isfinite(c.C.P[3].x)) {
      EXPECT_EQ(points.size(), 1u) << c.What << ": only the end point";
    }
  }
}

// The subdivision rules written out plainly, in the flattening's single precision (angles in double): a
// quadratic piece ends when its control point lies within CurveTolerance/4
// of its chord line, a cubic piece by the collinearity, distance and
// 0.25-radian turning tests; pieces split at t = 1/2 down to the depth
// limits. Overshoots counts the quadratic pieces that end with their
// control point projecting past an end of the chord, each of which the
// flattening gives one point more: its turning point.
struct ToleranceRule {
  float Tol2;
  std::vector<PointF> Points;
  int Overshoots = 0;

  void Quad(float x0, float y0, float cx, float cy, float ex, float ey, int depth) {
    float dx = ex - x0, dy = ey - y0, l2 = dx * dx + dy * dy;
    float cross = std::fabs((cx - ex) * dy - (cy - ey) * dx);
    if (depth <= 11 && cross != 0 && cross * cross > Tol2 * l2) {
      float m1x = (x0 + cx) / 2, m1y = (y0 + cy) / 2, m2x = (cx + ex) / 2, m2y = (cy + ey) / 2;
      float mx = (m1x + m2x) / 2, my = (m1y + m2y) / 2;
      Quad(x0, y0, m1x, m1y, mx, my, depth + 1);
      Quad(mx, my, m2x, m2y, ex, ey, depth + 1);
      return;
    }
    float along = (cx - x0) * dx + (cy - y0) * dy;
    if (depth <= 11 && !(l2 != 0 && along >= 0 && along <= l2)) ++Overshoots;
    Points.push_back(PointF(ex, ey));
  }
  // The straight shortcut first: a control point within
  // CollinearityTolerance/4 of the chord line ends the curve at once.
  void QuadCurve(float x0, float y0, float cx, float cy, float ex, float ey, float collinearity) {
    float dx = ex - x0, dy = ey - y0, l2 = dx * dx + dy * dy;
    float cross = std::fabs((cx - ex) * dy - (cy - ey) * dx), t = collinearity / 4;
    if (cross * cross <= t * t * l2) {
      float along = (cx - x0) * dx + (cy - y0) * dy;
      if (!(l2 != 0 && along >= 0 && along <= l2)) ++Overshoots;
      Points.push_back(PointF(ex, ey));
      return;
    }
    Quad(x0, y0, cx, cy, ex, ey, 0);
  }
  static double Turn(float ax, float ay, float bx, float by, float cx, float cy) {
    double d = std::fabs(std::atan2(double(cy) - by, double(cx) - bx) - std::atan2(double(by) - ay, double(bx) - ax));
    return d >= M_PI ? 2 * M_PI - d : d;
  }
  bool CubicFlat(const float* p) const {
    float dx = p[6] - p[0], dy = p[7] - p[1], k = dx * dx + dy * dy;
    float d2 = std::fabs((p[2] - p[6]) * dy - (p[3] - p[7]) * dx);
    float d3 = std::fabs((p[4] - p[6]) * dy - (p[5] - p[7]) * dx);
    // Random curves never have both control points on the chord line.
    EXPECT_TRUE(d2 > 1e-10 || d3 > 1e-10);
    if (d2 <= 1e-10) return d3 * d3 <= Tol2 * k && Turn(p[2], p[3], p[4], p[5], p[6], p[7]) < 0.25;
    if (d3 <= 1e-10) return d2 * d2 <= Tol2 * k && Turn(p[0], p[1], p[2], p[3], p[4], p[5]) < 0.25;
    return (d2 + d3) * (d2 + d3) <= Tol2 * k &&
           Turn(p[0], p[1], p[2], p[3], p[4], p[5]) + Turn(p[2], p[3], p[4], p[5], p[6], p[7]) < 0.25;
  }
  void Cubic(const float* p, int depth) {
    if (depth > 12 || CubicFlat(p)) {
      Points.push_back(PointF(p[6], p[7]));
      return;
    }
    float a[8], b[8];
    for (int i = 0; i < 2; ++i) {
      float p12 = (p[i] + p[2 + i]) / 2, p23 = (p[2 + i] + p[4 + i]) / 2, p34 = (p[4 + i] + p[6 + i]) / 2;
      float p123 = (p12 + p23) / 2, p234 = (p23 + p34) / 2, mid = (p123 + p234) / 2;
      a[i] = p[i], a[2 + i] = p12, a[4 + i] = p123, a[6 + i] = mid;
      b[i] = mid, b[2 + i] = p234, b[4 + i] = p34, b[6 + i] = p[6 + i];
    }
    Cubic(a, depth + 1);
    Cubic(b, depth + 1);
  }
};

// On random curves the flattening gives the points of the subdivision
// rules, one turning point more for each quadratic piece that ends folded
// back along its chord, and nothing else: no segment beyond what the
// tolerance asks for.
TEST(Flatten, SegmentsAreThoseOfTheToleranceRule) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coord(-400, 400);
  const float tolerances[] = {0.25f, 1.0f, 4.0f};
  int overshoots = 0;
  for (int i = 0; i < 600; ++i) {
    ToleranceParams tol;
    tol.CurveTolerance = tolerances[i % 3];
    Curve c{{PointF(coord(random), coord(random)), PointF(coord(random), coord(random)),
             PointF(coord(random), coord(random)), PointF(coord(random), coord(random))},
            (i & 1) != 0};
    ToleranceRule rule;
    rule.Tol2 = (tol.CurveTolerance / 4) * (tol.CurveTolerance / 4);
    if (c.Cubic) {
      const float p[8] = {c.P[0].x, c.P[0].y, c.P[1].x, c.P[1].y, c.P[2].x, c.P[2].y, c.P[3].x, c.P[3].y};
      rule.Cubic(p, 0);
    } else {
      rule.QuadCurve(c.P[0].x, c.P[0].y, c.P[1].x, c.P[1].y, c.P[3].x, c.P[3].y, tol.CollinearityTolerance);
    }
    const std::vector<PointF> got = Flatten(c, tol);
    ASSERT_EQ(got.size(), rule.Points.size() + size_t(rule.Overshoots)) << "curve " << i;
    overshoots += rule.Overshoots;
    // Every point of the rule is there, in order, the turning points
    // between them.
    size_t k = 0;
    for (const PointF& p : rule.Points) {
      while (k < got.size() && std::hypot(got[k].x - p.x, got[k].y - p.y) > 1e-3f * (1 + std::fabs(p.x) + std::fabs(p.y))) ++k;
      ASSERT_LT(k, got.size()) << "curve " << i << ": point " << p.x << "," << p.y << " missing";
      ++k;
    }
  }
  // The table holds some folded pieces.
  EXPECT_GT(overshoots, 0);
}

TEST(ToleranceParams, DefaultsInRecordOrder) {
  const float expected[18] = {1e-5f, 1.0f, 1.0f, 0.001f, 0.7071f, 1.4142f, 0.5f,  2.0f,   0.99f,
                              1.01f, 0.999f, 1.001f, 0.995f, 1.005f, 0.95f, 1e-4f, 0.001f, 0.05f};
  ToleranceParams params;
  float fields[18];
  memcpy(fields, &params, sizeof fields);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
  EXPECT_EQ(&params.EdgeAAScale - &params.Epsilon, 14);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
