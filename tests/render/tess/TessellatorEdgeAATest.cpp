/*
 * Checks the anti-aliasing fringe that the tessellator adds when the edge width is above zero.
 * Each test builds polygons, passes them through the fixture to the shared job runner and gets
 * back plain vertex and index lists. Triangles are then sorted by how many of their corners carry
 * factor 2: three means full coverage, fewer means fringe. Exact counts and positions are tested
 * on rectangles, while less regular shapes are compared with cairo pixel by pixel.
 */
#include "render/tess/Tessellator.h"

#include "tests/render/tess/TessResult.h"
#include "tests/support/InvariantCheck.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

namespace Ambrel {
namespace Render {
namespace {

using Test::ReadMeshes;
using Test::TessMeshOut;
using Test::TessPolygon;

class EdgeAATest : public ::testing::Test {
 protected:
  EdgeAATest() : mTess(&mWork, &mResult) {}

  // Mode 1 is the even-odd fill and mode 2 the stroke fill. The job starts with Clear, so one test
  // can call this repeatedly on the same tessellator.
  std::vector<TessMeshOut> Run(const std::vector<TessPolygon>& polygons, float width = 0.5f, UInt32 mode = 1) {
    return Ambrel::Test::RunJob(&mTess, polygons, mode, width);
  }

  // Both arenas must stay declared above mTess, which is constructed with their addresses: members
  // are built in this order and destroyed in reverse, so the arenas outlive it.
  PageArena mWork{nullptr, 8192};
  PageArena mResult{nullptr, 8192};
  Tessellator mTess;
};

// The masked value is used unshifted: 2 is full coverage, 0 the outer rim of the fringe.
UInt32 Factor1(const TessVertex& v) { return v.Flags & kTessFactor1Mask; }

TEST_F(EdgeAATest, SquareCornersMoveInAlongDiagonalWithOneOuterVertexEach) {
  std::vector<TessMeshOut> meshes = Run({Ambrel::Test::Rect(0, 0, 10, 10)});
  ASSERT_EQ(meshes.size(), 1u);
  const TessMeshOut& m = meshes[0];
  std::vector<PointF> inner, outer;
  for (const TessVertex& v : m.Vertices) (Factor1(v) == 2 ? inner : outer).push_back(PointF(v.x, v.y));
  ASSERT_EQ(inner.size(), 4u);
  ASSERT_EQ(outer.size(), 4u);
  for (const PointF& p : inner) {
    // Folds opposite sides together: x = 0.5 and x = 9.5 both give 0.5. For the outer vertices
    // below, -0.5 and 10.5 both give -0.5.
    EXPECT_FLOAT_EQ(std::min(p.x, 10 - p.x), 0.5f);
    EXPECT_FLOAT_EQ(std::min(p.y, 10 - p.y), 0.5f);
  }
  for (const PointF& p : outer) {
    EXPECT_FLOAT_EQ(std::min(p.x, 10 - p.x), -0.5f);
    EXPECT_FLOAT_EQ(std::min(p.y, 10 - p.y), -0.5f);
  }
  size_t fringe = 0, interior = 0;
  for (size_t t = 0; t < m.Indices.size() / 3; ++t) {
    int full = 0;
    for (int k = 0; k < 3; ++k) full += Factor1(m.Vertices[m.Indices[3 * t + k]]) == 2;
    (full == 3 ? interior : fringe) += 1;
  }
  EXPECT_EQ(interior, 2u);
  // Two triangles for each of the four sides; a fan at a corner would raise the count.
  EXPECT_EQ(fringe, 8u) << "no corner fans";
}

TEST_F(EdgeAATest, SquaresSharingAnEdgeGetATwoTriangleSeam) {
  TessPolygon left = Ambrel::Test::Rect(0, 0, 10, 10, 1, 0);
  TessPolygon right = Ambrel::Test::Rect(10, 0, 20, 10, 2, 0);
  std::vector<TessMeshOut> meshes = Run({left, right});
  ASSERT_EQ(meshes.size(), 1u);
  const TessMeshOut& m = meshes[0];
  size_t seam = 0, corner = 0;
  for (size_t t = 0; t < m.Indices.size() / 3; ++t) {
    int full = 0, style1 = 0, style2 = 0;
    for (int k = 0; k < 3; ++k) {
      const TessVertex& v = m.Vertices[m.Indices[3 * t + k]];
      full += Factor1(v) == 2;
      style1 += v.StyleA == 1;
      style2 += v.StyleA == 2;
    }
    // A seam triangle blends style 1 into style 2 at full coverage, so the background does not
    // show through between the squares.
    if (full == 3 && style1 && style2) ++seam;
    if (full == 2 && style1 && style2) ++corner;
  }
  EXPECT_EQ(seam, 2u);
  EXPECT_EQ(corner, 2u) << "one at each end of the shared edge";
}

// A sliver narrower than the fringe: its inner triangles must not turn
// over (flipped, they would cover the sliver twice).
TEST_F(EdgeAATest, ThinSliverKeepsItsWinding) {
  // The sliver is 0.3 high, so moving both long sides in by 0.5 would make them pass each other: y
  // = 0 would go to 0.5 and y = 0.3 to -0.2. The second angle repeats this off the axes.
  for (float angle : {0.0f, 0.4f}) {
    TessPolygon sliver;
    const float c = std::cos(angle), s = std::sin(angle);
    for (PointF p : {PointF(0, 0), PointF(10, 0), PointF(10, 0.3f), PointF(0, 0.3f)})
      sliver.Points.push_back(PointF(p.x * c - p.y * s + 5, p.x * s + p.y * c + 5));
    std::vector<TessMeshOut> meshes = Run({sliver});
    double interior = 0;
    for (const TessMeshOut& m : meshes)
      for (size_t t = 0; t < m.Indices.size() / 3; ++t) {
        bool full = true;
        for (int k = 0; k < 3; ++k) full = full && Factor1(m.Vertices[m.Indices[3 * t + k]]) == 2;
        if (full) interior += Ambrel::Test::TriangleArea(m, t);
      }
    // 3.0 is the sliver's own area, 10 x 0.3, which rotation leaves unchanged.
    EXPECT_LE(interior, 3.0 + 1e-3) << "angle " << angle;
  }
}

// The mesh drawn with factor 1 as coverage against cairo's anti-aliased
// fill of the same shape: pixels cairo covers fully are full in ours, the
// rest within 0.25.
TEST_F(EdgeAATest, CoverageMatchesCairoAntialiasedFill) {
  const int kSize = 64;
  std::vector<std::vector<PointF>> shapes = {
      {{10.3f, 12.6f}, {50.2f, 12.6f}, {50.2f, 40.1f}, {10.3f, 40.1f}},
      {{8, 8}, {56, 20}, {20, 56}},
  };
  std::vector<PointF> circle, star;
  for (int k = 0; k < 48; ++k) {
    double a = 2 * M_PI * k / 48;
    circle.push_back(PointF(float(32 + 22 * std::cos(a)), float(32 + 22 * std::sin(a))));
  }
  for (int k = 0; k < 10; ++k) {
    // Radii alternate between 26 and 10, giving a five-pointed star with concave corners.
    double a = 2 * M_PI * k / 10, r = k % 2 ? 10 : 26;
    star.push_back(PointF(float(32.2 + r * std::cos(a)), float(31.7 + r * std::sin(a))));
  }
  shapes.push_back(circle);
  shapes.push_back(star);
  for (size_t shape = 0; shape < shapes.size(); ++shape) {
    TessPolygon polygon;
    polygon.Points = shapes[shape];
    std::vector<TessMeshOut> meshes = Run({polygon});
    // A new A8 surface starts at zero and cairo's default source is opaque, so after the fill each
    // byte is the pixel's coverage.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_move_to(cr, polygon.Points[0].x, polygon.Points[0].y);
    for (const PointF& p : polygon.Points) cairo_line_to(cr, p.x, p.y);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int worstX = -1, worstY = -1;
    double worst = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Our mesh is sampled once, at the pixel centre, while cairo's value covers the pixel's
        // area; hence the wide tolerance.
        const double px = x + 0.5, py = y + 0.5;
        double coverage = 0;
        bool found = false;
        for (const TessMeshOut& m : meshes)
          for (size_t t = 0; t < m.Indices.size() / 3 && !found; ++t) {
            const TessVertex& a = m.Vertices[m.Indices[3 * t]];
            const TessVertex& b = m.Vertices[m.Indices[3 * t + 1]];
            const TessVertex& c = m.Vertices[m.Indices[3 * t + 2]];
            // Twice the signed area. Dividing by it makes the weights below positive inside the
            // triangle for either winding; a flat triangle would divide by zero.
            double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (d == 0) continue;
            double u = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / d;
            double v = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / d;
            double s = 1 - u - v;
            // The small negative limit keeps a centre lying on an edge shared by two triangles
            // from being missed by both through rounding.
            if (u < -1e-9 || v < -1e-9 || s < -1e-9) continue;
            auto f = [](const TessVertex& q) { return TessFactorByte(Factor1(q)) / 255.0; };
            coverage = u * f(a) + v * f(b) + s * f(c);
            // The first triangle that holds the centre decides; coverage is not summed over
            // triangles.
            found = true;
          }
        const double expected = data[y * stride + x] / 255.0;
        if (expected == 1.0) {
          EXPECT_NEAR(coverage, 1.0, 1e-6) << "shape " << shape << " interior pixel " << x << ", " << y;
        }
        // Only the worst pixel is kept, so a bad shape gives one message here instead of one per
        // pixel.
        if (std::fabs(coverage - expected) > worst) {
          worst = std::fabs(coverage - expected);
          worstX = x;
          worstY = y;
        }
      }
    EXPECT_LE(worst, 0.25) << "shape " << shape << " at pixel " << worstX << ", " << worstY;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}

TEST_F(EdgeAATest, StrokeModeFringesOuterAndInnerBoundariesOnly) {
  // A rectangle outline with a hole, as a stroke generator makes it.
  TessPolygon outer = Ambrel::Test::Rect(0, 0, 20, 20, 1, 0);
  TessPolygon inner = Ambrel::Test::Rect(4, 4, 16, 16, 1, 0);
  // Reversing the points swaps the sides of the path: its left style 1 now faces the ring and its
  // right style 0 the hole.
  std::reverse(inner.Points.begin(), inner.Points.end());
  std::vector<TessMeshOut> meshes = Run({outer, inner}, 0.5f, 2);
  ASSERT_EQ(meshes.size(), 1u);
  const TessMeshOut& m = meshes[0];
  bool outsideOuter = false, insideHole = false;
  for (const TessVertex& v : m.Vertices) {
    if (Factor1(v) != 0) continue;
    if (v.x < 0 || v.y < 0 || v.x > 20 || v.y > 20) outsideOuter = true;
    if (v.x >= 4 && v.x <= 16 && v.y >= 4 && v.y <= 16) insideHole = true;
    // Fringe vertices lie one fringe (2 x width) off a boundary.
    double dOuter = std::min({std::fabs(v.x + 1), std::fabs(v.x - 21), std::fabs(v.y + 1), std::fabs(v.y - 21)});
    // With width 0.5 the fringe is 1 wide, so the hole's sides at 4 and 16 put their rim at 5 and
    // 15, and the outer sides at 0 and 20 put theirs at -1 and 21.
    double dInner = std::min({std::fabs(v.x - 5), std::fabs(v.x - 15), std::fabs(v.y - 5), std::fabs(v.y - 15)});
    EXPECT_LT(std::min(dOuter, dInner), 1e-4) << v.x << ", " << v.y;
  }
  EXPECT_TRUE(outsideOuter);
  EXPECT_TRUE(insideHole);
  // The ring's own triangles still cover its area.
  double full = 0;
  for (size_t t = 0; t < m.Indices.size() / 3; ++t) {
    bool all = true;
    for (int k = 0; k < 3; ++k) all = all && Factor1(m.Vertices[m.Indices[3 * t + k]]) == 2;
    if (all) full += Ambrel::Test::TriangleArea(m, t);
  }
  // 20 x 20 less the 12 x 12 hole. Full-coverage triangles reach the true boundary here, unlike
  // the filled square above, whose corners move in by the width.
  EXPECT_NEAR(full, 400 - 144, 1e-3);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
