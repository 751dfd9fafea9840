#include "render/tess/Scale9Grid.h"

#include "render/MeshKey.h"
#include "tests/render/ListShape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Ambrel {
namespace Render {
namespace {

// A container scaled by 2 horizontally and 3 vertically, bounds
// (0, 0, 100, 80), grid (10, 20, 90, 60), identity shape matrix.
Scale9GridInfo MakeExample(const Matrix2D& shape = Matrix2D()) {
  return Scale9GridInfo(RectF(10, 20, 90, 60), Matrix2D(2, 0, 0, 3, 0, 0), shape, RectF(0, 0, 100, 80));
}

// Where a mapped shape point lands when drawn with the normal matrices.
PointF Drawn(const Scale9GridInfo& info, float x, float y) {
  info.Transform(&x, &y);
  PointF p = info.ShapeMatrix.Transform(PointF(x, y));
  return info.ContainerMatrix.Transform(p);
}

TEST(Scale9GridInfo, ExampleAreasScaleEdgesAndCentreOnly) {
  const Scale9GridInfo info = MakeExample();
  // {x scale, y scale} of each area's linear part; no area shears.
  const float scales[9][2] = {{1, 1}, {2.25f, 1}, {1, 1}, {1, 5}, {2.25f, 5}, {1, 5}, {1, 1}, {2.25f, 1}, {1, 1}};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(info.Areas[i].M[0][0], scales[i][0], 1e-5f);
    EXPECT_NEAR(info.Areas[i].M[1][1], scales[i][1], 1e-5f);
    EXPECT_NEAR(info.Areas[i].M[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(info.Areas[i].M[1][0], 0.0f, 1e-6f);
  }
  EXPECT_EQ(info.ClassifyRect, info.Grid);
  EXPECT_EQ(info.Bounds, RectF(0, 0, 100, 80));
}

TEST(Scale9GridInfo, ExamplePointsMapAsTheGridSays) {
  const Scale9GridInfo info = MakeExample();
  // Shape point -> shape-space result of Transform.
  const struct {
    float x, y, mx, my;
  } cases[] = {
      {0, 0, 0, 0},              // bounds corners map onto themselves
      {100, 0, 100, 0},
      {100, 80, 100, 80},
      {0, 80, 0, 80},
      {10, 20, 5, 20.0f / 3},    // grid point: the corner keeps its 10 x 20 on screen
      {90, 60, 95, 220.0f / 3},
      {50, 40, 50, 40},          // the centre of the bounds stays central
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    float x = c.x, y = c.y;
    info.Transform(&x, &y);
    EXPECT_NEAR(x, c.mx, 1e-4f);
    EXPECT_NEAR(y, c.my, 1e-4f);
  }
  // Drawn on screen, corner areas keep their container units while the
  // bounds fill the scaled box (0, 0)-(200, 240).
  const struct {
    float x, y, sx, sy;
  } drawn[] = {
      {5, 10, 5, 10}, {95, 10, 195, 10}, {95, 70, 195, 230}, {5, 70, 5, 230},
      {50, 10, 100, 10},  // top edge: x stretched by 2.25 around its start at 10
      {5, 40, 5, 120},    // left edge: y stretched by 5 from 20
  };
  for (const auto& c : drawn) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const PointF p = Drawn(info, c.x, c.y);
    EXPECT_NEAR(p.x, c.sx, 1e-3f);
    EXPECT_NEAR(p.y, c.sy, 1e-3f);
  }
}

TEST(Scale9GridInfo, RegionCodesAndAreas) {
  const RectF r(10, 20, 90, 60);
  const struct {
    float x, y;
    UInt32 code, area;
  } cases[] = {
      {5, 10, 12, 0}, {50, 10, 8, 1}, {95, 10, 9, 2}, {5, 40, 4, 3},  {50, 40, 0, 4},
      {95, 40, 1, 5}, {5, 70, 6, 6},  {50, 70, 2, 7}, {95, 70, 3, 8},
      {10, 20, 0, 4},      // on the grid lines: the inner area
      {90, 60, 0, 4},
      {NAN, 10, 8, 1},     // NaN sets no bit
      {NAN, NAN, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const UInt32 code = Scale9GridInfo::GetRegionCode(c.x, c.y, r);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Scale9GridInfo::GetAreaOfCode(code), c.area);
  }
  // Codes no proper rectangle gives fall to area 0.
  for (UInt32 code : {5u, 7u, 10u, 11u, 13u, 14u, 15u}) EXPECT_EQ(Scale9GridInfo::GetAreaOfCode(code), 0u);
}

TEST(Scale9GridInfo, NeighbouringAreasAgreeOnGridLines) {
  // A rotated and sheared container and a shape offset inside it: along
  // every grid line the two areas that meet there map alike, so the
  // mapping is continuous.
  Matrix2D container(1.5f, 0.4f, -0.3f, 2.5f, 7, -3);
  const Scale9GridInfo info(RectF(10, 20, 90, 60), container, Matrix2D(1, 0, 0, 1, 2, 3), RectF(-5, 0, 120, 75));
  const float xs[4] = {-5, 10, 90, 120}, ys[4] = {0, 20, 60, 75};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (float t : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "area " << 3 * r + c << " t " << t);
        if (c < 2) {  // right edge of the cell against the next column
          const PointF p(xs[c + 1], ys[r] + t * (ys[r + 1] - ys[r]));
          const PointF a = info.Areas[3 * r + c].Transform(p), b = info.Areas[3 * r + c + 1].Transform(p);
          EXPECT_NEAR(a.x, b.x, 1e-3f);
          EXPECT_NEAR(a.y, b.y, 1e-3f);
        }
        if (r < 2) {  // bottom edge against the next row
          const PointF p(xs[c] + t * (xs[c + 1] - xs[c]), ys[r + 1]);
          const PointF a = info.Areas[3 * r + c].Transform(p), b = info.Areas[3 * r + c + 3].Transform(p);
          EXPECT_NEAR(a.x, b.x, 1e-3f);
          EXPECT_NEAR(a.y, b.y, 1e-3f);
        }
      }
    }
  }
  // The bounds' corners go where the container matrix puts them.
  for (const PointF& corner : {PointF(-5, 0), PointF(120, 0), PointF(120, 75), PointF(-5, 75)}) {
    const PointF shapePoint(corner.x - 2, corner.y - 3);
    const PointF p = Drawn(info, shapePoint.x, shapePoint.y), q = container.Transform(corner);
    EXPECT_NEAR(p.x, q.x, 1e-3f);
    EXPECT_NEAR(p.y, q.y, 1e-3f);
  }
}

TEST(Scale9GridInfo, BoundsInsideTheGridGrowPastIt) {
  // The bounds become the grid grown by 0.9: corner areas 0.9 units wide.
  const Scale9GridInfo info(RectF(0, 0, 60, 60), Matrix2D(2, 0, 0, 2, 0, 0), Matrix2D(), RectF(10, 10, 50, 50));
  EXPECT_NEAR(info.Areas[0].M[0][0], 1.0f, 1e-5f);
  EXPECT_NEAR(info.Areas[8].M[1][1], 1.0f, 1e-5f);
  // The centre takes the rest of the doubled 61.8 units.
  EXPECT_NEAR(info.Areas[4].M[0][0], (2 * 61.8f - 1.8f) / 60, 1e-4f);
  float x = 0, y = 0;
  info.Transform(&x, &y);  // the grid corner sits 0.9 parent units inside the mapped corner
  EXPECT_NEAR(x, -0.45f, 1e-4f);
  EXPECT_NEAR(y, -0.45f, 1e-4f);
  EXPECT_EQ(info.Bounds, RectF(10, 10, 50, 50)) << "only local copies are adjusted";
}

TEST(Scale9GridInfo, OversizedMarginsShrinkInProportion) {
  // Shrunk to 0.1: margins of 10 units would need 20 of the 10 the box
  // has; they shrink by 1 / (2 + 0.05), leaving the centre 0.05 / 2.05.
  const Scale9GridInfo info(RectF(10, 10, 90, 90), Matrix2D(0.1f, 0, 0, 0.1f, 0, 0), Matrix2D(),
                            RectF(0, 0, 100, 100));
  const float margin = 10.0f / 2.05f, centre = 10.0f * 0.05f / 2.05f;
  EXPECT_NEAR(info.Areas[0].M[0][0], margin / 10, 1e-5f);
  EXPECT_NEAR(info.Areas[1].M[0][0], centre / 80, 1e-5f);
  EXPECT_NEAR(info.Areas[3].M[1][1], centre / 80, 1e-5f);
  const PointF p = Drawn(info, 90, 90);
  EXPECT_NEAR(p.x, margin + centre, 1e-4f);
  EXPECT_NEAR(p.y, margin + centre, 1e-4f);
}

TEST(Scale9GridInfo, DegenerateInputStaysFinite) {
  const struct {
    const char* name;
    RectF grid;
    Matrix2D container, shape;
  } cases[] = {
      {"zero-width grid", RectF(50, 20, 50, 60), Matrix2D(2, 0, 0, 3, 0, 0), Matrix2D()},
      {"zero-height grid", RectF(10, 40, 90, 40), Matrix2D(2, 0, 0, 3, 0, 0), Matrix2D()},
      {"singular container", RectF(10, 20, 90, 60), Matrix2D(0, 0, 0, 0, 5, 7), Matrix2D()},
      {"singular shape", RectF(10, 20, 90, 60), Matrix2D(2, 0, 0, 3, 0, 0), Matrix2D(0, 0, 0, 0, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scale9GridInfo info(c.grid, c.container, c.shape, RectF(0, 0, 100, 80));
    for (float x : {0.0f, 10.0f, 50.0f, 95.0f}) {
      for (float y : {0.0f, 30.0f, 40.0f, 80.0f}) {
        float mx = x, my = y;
        info.Transform(&mx, &my);
        EXPECT_TRUE(std::isfinite(mx) && std::isfinite(my)) << x << "," << y;
      }
    }
  }
  // A singular step of ReturnMatrix only undoes its translation.
  const Scale9GridInfo singular(RectF(10, 20, 90, 60), Matrix2D(0, 0, 0, 0, 5, 7), Matrix2D(), RectF(0, 0, 100, 80));
  EXPECT_EQ(singular.ReturnMatrix, Matrix2D(1, 0, 0, 1, -5, -7));
}

TEST(Scale9GridInfo, TransformRectBoundsBoxesTheFourCorners) {
  const Scale9GridInfo info = MakeExample();
  // Straddles the grid: (5, 30) maps in the left area, (95, 50) in the right.
  const RectF r = info.TransformRectBounds(RectF(5, 30, 95, 50));
  EXPECT_NEAR(r.x1, 2.5f, 1e-4f);
  EXPECT_NEAR(r.y1, 70.0f / 3, 1e-4f);
  EXPECT_NEAR(r.x2, 97.5f, 1e-4f);
  EXPECT_NEAR(r.y2, 170.0f / 3, 1e-4f);
  // The forward leaves a rectangle alone without a grid and keeps empty
  // rectangles empty.
  RectF out;
  Scale9GridInfo::Compute(&out, nullptr, RectF(1, 2, 3, 4));
  EXPECT_EQ(out, RectF(1, 2, 3, 4));
  const RectF empty(1e30f, 1e30f, -1e30f, -1e30f);
  Scale9GridInfo::Compute(&out, &info, empty);
  EXPECT_EQ(out, empty);
  Scale9GridInfo::Compute(&out, &info, RectF(5, 30, 95, 50));
  EXPECT_EQ(out, r);
}

TEST(Scale9GridInfo, ScaleQueriesAverageTheAreas) {
  const Scale9GridInfo info = MakeExample();
  EXPECT_NEAR(info.GetXScale(), (1 + 2.25f + 1) / 3, 1e-5f);
  EXPECT_NEAR(info.GetYScale(), (1 + 5 + 1) / 3.0f, 1e-5f);
  const float k = 0.70710677f;
  const float diagonal =
      (4 * 1 + 2 * k * std::sqrt(2.25f * 2.25f + 1) + 2 * k * std::sqrt(26.0f) + k * std::sqrt(2.25f * 2.25f + 25)) / 9;
  EXPECT_NEAR(info.GetScale(), diagonal, 1e-5f);
  const Scale9PointTransformer transformer(info);
  EXPECT_EQ(transformer.GetDiagonalScale(), info.GetScale());
  EXPECT_EQ(transformer.GetXScale(), info.GetXScale());
  EXPECT_EQ(transformer.GetYScale(), info.GetYScale());
}

TEST(Scale9GridInfo, FromDataAppendsTheOutputMatrix) {
  Scale9GridData data;
  data.Grid = RectF(10, 20, 90, 60);
  data.Bounds = RectF(0, 0, 100, 80);
  data.ShapeMatrix = Matrix2D(1, 0, 0, 1, 4, 6);
  data.ContainerMatrix = Matrix2D(2, 0, 0, 3, 0, 0);
  data.MeshMatrix = Matrix2D(0, 0, 0, 0, 0, 0);  // not read
  const Matrix2D output(40, 0, 0, 20, 100, 50);
  const Scale9GridInfo fromData(data, output);
  const Scale9GridInfo fromParts(data.Grid, data.ContainerMatrix, data.ShapeMatrix, data.Bounds);
  for (const PointF& p : {PointF(0, 0), PointF(30, 10), PointF(80, 70), PointF(-3, 90)}) {
    float ax = p.x, ay = p.y, bx = p.x, by = p.y;
    EXPECT_EQ(fromData.Transform(&ax, &ay), fromParts.Transform(&bx, &by));
    const PointF expected = output.Transform(PointF(bx, by));
    EXPECT_NEAR(ax, expected.x, 1e-3f);
    EXPECT_NEAR(ay, expected.y, 1e-3f);
  }
}

TEST(Scale9GridData, KeyDataHoldsGridBoundsMatrixKeyAndShapeOffset) {
  Scale9GridData data;
  data.Grid = RectF(10, 20, 90, 60);
  data.Bounds = RectF(0, 0, 100, 80);
  data.ShapeMatrix = Matrix2D(1, 0, 0, 1, 4, 6);
  data.MeshMatrix = Matrix2D(0, -2, 3, 0, 9, 9);  // rotated: scales 3 and 2
  float key[13];
  data.GetKeyData(key);
  const float expected[8] = {10, 20, 90, 60, 0, 0, 100, 80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(key[i], expected[i]) << i;
  float matrixKey[4];
  ASSERT_TRUE(MeshCacheKey::CalcMatrixKey(data.MeshMatrix, matrixKey, nullptr));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(key[8 + i], matrixKey[i]) << i;
  EXPECT_EQ(key[11], 4.0f);
  EXPECT_EQ(key[12], 6.0f);
  // A matrix that makes no key leaves its three values 0.
  data.MeshMatrix = Matrix2D(0, 0, 0, 0, 1, 1);
  data.GetKeyData(key);
  EXPECT_EQ(key[8], 0.0f);
  EXPECT_EQ(key[9], 0.0f);
  EXPECT_EQ(key[10], 0.0f);
}

TEST(Scale9PointTransformer, FillHitTestFollowsTheGrid) {
  // Four 10 x 20 corner squares of the example's bounds and a centre
  // square (40, 30)-(60, 50): drawn under the grid the corners keep their
  // size and the centre square grows by (2.25, 5).
  ListShape shape;
  auto addRect = [&](float x1, float y1, float x2, float y2) {
    shape.Paths.push_back({false, {1, 0, 0}, x1, y1,
                           {{kEdge_Line, {x2, y1}}, {kEdge_Line, {x2, y2}},
                            {kEdge_Line, {x1, y2}}, {kEdge_Line, {x1, y1}}}});
  };
  addRect(0, 0, 10, 20);
  addRect(90, 0, 100, 20);
  addRect(0, 60, 10, 80);
  addRect(90, 60, 100, 80);
  addRect(40, 30, 60, 50);
  const Scale9GridInfo info = MakeExample();
  const Scale9PointTransformer grid(info);
  // Points given on screen (the container's parent space), tested in
  // shape space as the display code does.
  const struct {
    float sx, sy;
    bool withGrid, plain;
  } cases[] = {
      {5, 10, true, true},       // top-left corner
      {15, 10, false, true},     // past the kept 10 units, inside the doubled 20
      {195, 10, true, true},     // top-right corner
      {185, 10, false, true},
      {195, 230, true, true},    // bottom-right corner
      {195, 200, false, true},   // above it: inside the tripled 60 units only
      {100, 120, true, true},    // centre
      {78, 120, true, false},    // the centre square spans 10 + 30 x 2.25 = 77.5 .. 122.5
      {100, 75, true, false},    // and 20 + 10 x 5 = 70 .. 170 in y; plainly 80 .. 120, 90 .. 150
      {100, 175, false, false},
  };
  const Matrix2D toShape(0.5f, 0, 0, 1.0f / 3, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    const PointF p = toShape.Transform(PointF(c.sx, c.sy));
    EXPECT_EQ(HitTestFills(&shape, grid, p.x, p.y), c.withGrid);
    EXPECT_EQ(ShapeHitTest(&shape, Matrix2D(), p.x, p.y), c.plain);
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
