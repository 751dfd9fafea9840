#include "render/tess/Scale9ImageMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace Ambrel {
namespace Render {
namespace {

const RectF kGrid(10, 20, 90, 60);

// Twice the signed area of a triangle of the mesh, positions mapped by m.
float TwiceArea(const Scale9ImageMesh& mesh, UInt32 t, const Matrix2D& m = Matrix2D()) {
  const ImageVertex& a = mesh.Vertices[mesh.Indices[3 * t]];
  const ImageVertex& b = mesh.Vertices[mesh.Indices[3 * t + 1]];
  const ImageVertex& c = mesh.Vertices[mesh.Indices[3 * t + 2]];
  const PointF pa = m.Transform(PointF(a.x, a.y)), pb = m.Transform(PointF(b.x, b.y)),
               pc = m.Transform(PointF(c.x, c.y));
  return (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
}

// Every triangle turns the same way (or is flat) and together they cover
// expectedArea once.
void ExpectCoverage(const Scale9ImageMesh& mesh, float expectedArea, const Matrix2D& m = Matrix2D()) {
  ASSERT_EQ(mesh.Indices.GetCount() % 3, 0u);
  float total = 0.0f;
  int positive = 0, negative = 0;
  for (UInt32 t = 0; t < mesh.Indices.GetCount() / 3; ++t) {
    for (int k = 0; k < 3; ++k) ASSERT_LT(mesh.Indices[3 * t + k], mesh.VertexCount);
    const float a = TwiceArea(mesh, t, m);
    positive += a > 1e-3f;
    negative += a < -1e-3f;
    total += a;
  }
  EXPECT_TRUE(positive == 0 || negative == 0) << positive << " turn one way, " << negative << " the other";
  EXPECT_NEAR(std::fabs(total) / 2, expectedArea, expectedArea * 1e-4f);
}

TEST(Scale9ImageMesh, RectangleOverTheGridMakesNinePieces) {
  // Container scaled (2, 3): the mesh lands in shape space, and drawn with
  // the container matrix covers the scaled bounds (200 x 240).
  const Scale9GridInfo info(kGrid, Matrix2D(2, 0, 0, 3, 0, 0), Matrix2D(), RectF(0, 0, 100, 80));
  Scale9ImageMesh mesh;
  Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, RectF(0, 0, 100, 80), Matrix2D(), Matrix2D());
  EXPECT_EQ(mesh.VertexCount, 16u) << "4 corners, 8 crossings, 4 grid points";
  EXPECT_EQ(mesh.Indices.GetCount(), 18u * 3);
  ExpectCoverage(mesh, 200 * 240, info.ContainerMatrix);
  // The centre piece comes first: its two triangles use the four grid
  // points, which land where the corners keep their size.
  std::vector<UInt16> centre(mesh.Indices.GetData(), mesh.Indices.GetData() + 6);
  std::sort(centre.begin(), centre.end());
  centre.erase(std::unique(centre.begin(), centre.end()), centre.end());
  ASSERT_EQ(centre.size(), 4u);
  for (UInt16 i : centre) {
    const ImageVertex& v = mesh.Vertices[i];
    EXPECT_TRUE(std::fabs(v.x - 5) < 1e-4f || std::fabs(v.x - 95) < 1e-4f) << v.x;
    EXPECT_TRUE(std::fabs(v.y - 20.0f / 3) < 1e-4f || std::fabs(v.y - 220.0f / 3) < 1e-4f) << v.y;
  }
  // Texture coordinates come from the undistorted rectangle: the far
  // corner is (1, 1); the first crossing, of the top edge with the right
  // line at (90, 0), lies nine tenths across and moves with the top area.
  EXPECT_EQ(mesh.Vertices[2].u, 1.0f);
  EXPECT_EQ(mesh.Vertices[2].v, 1.0f);
  const ImageVertex& crossing = mesh.Vertices[4];
  EXPECT_NEAR(crossing.u, 0.9f, 1e-6f);
  EXPECT_NEAR(crossing.v, 0.0f, 1e-6f);
  EXPECT_NEAR(crossing.x, 95.0f, 1e-4f);
  EXPECT_NEAR(crossing.y, 0.0f, 1e-4f);
}

TEST(Scale9ImageMesh, PieceCounts) {
  const Scale9GridInfo info(kGrid, Matrix2D(), Matrix2D(), RectF(0, 0, 100, 80));
  const struct {
    const char* name;
    RectF rect;
    UInt32 vertices, triangles;
  } cases[] = {
      {"inside one piece", RectF(20, 30, 40, 50), 4, 2},
      {"crossing only the left line", RectF(5, 30, 50, 50), 6, 4},
      {"above the grid, crossing the left line's extension", RectF(5, 0, 50, 10), 6, 4},
      {"edges on the grid lines", RectF(10, 20, 90, 60), 4 + 8 + 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scale9ImageMesh mesh;
    Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, c.rect, Matrix2D(), Matrix2D());
    EXPECT_EQ(mesh.VertexCount, c.vertices);
    if (c.triangles) {
      EXPECT_EQ(mesh.Indices.GetCount(), c.triangles * 3);
    }
    ExpectCoverage(mesh, c.rect.Width() * c.rect.Height());
  }
  // A lone piece is fanned from its first corner around the boundary.
  Scale9ImageMesh mesh;
  Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, RectF(20, 30, 40, 50), Matrix2D(), Matrix2D());
  const UInt16 expected[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_EQ(mesh.Indices.GetCount(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mesh.Indices[i], expected[i]) << i;
}

TEST(Scale9ImageMesh, RotatedRectangleIsCutAtEveryLine) {
  // An identity container leaves every area the identity, so the pieces
  // stay where the rotated rectangle lies and must tile it exactly.
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const struct {
    const char* name;
    Matrix2D shape;
    RectF rect;
  } cases[] = {
      {"rotated about the grid centre", Matrix2D(c, -s, s, c, 50, 40), RectF(-45, -35, 45, 35)},
      {"small and rotated inside the centre", Matrix2D(c, -s, s, c, 50, 40), RectF(-5, -5, 5, 5)},
      {"rotated by 45 degrees", Matrix2D(0.70710677f, -0.70710677f, 0.70710677f, 0.70710677f, 50, 40),
       RectF(-40, -40, 40, 40)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Scale9GridInfo info(kGrid, Matrix2D(), k.shape, RectF(-100, -100, 200, 200));
    Scale9ImageMesh mesh;
    Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, k.rect, Matrix2D(), Matrix2D());
    EXPECT_LE(mesh.VertexCount, UInt32(Scale9ImageMesh::kMaxVertices));
    ExpectCoverage(mesh, k.rect.Width() * k.rect.Height());
    // Texture coordinates still span the unit square at the corners.
    EXPECT_NEAR(mesh.Vertices[0].u, 0, 1e-6f);
    EXPECT_NEAR(mesh.Vertices[2].u, 1, 1e-6f);
    EXPECT_NEAR(mesh.Vertices[2].v, 1, 1e-6f);
  }
}

TEST(Scale9ImageMesh, RandomRectanglesTileExactly) {
  // Under an identity container every area is the identity, so whatever
  // the pieces, they must cover the rectangle once with one winding.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    const float angle = unit(random) * 6.2831853f, scale = 0.5f + unit(random);
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    const Matrix2D shape(c, -s, s, c, 100 * unit(random), 80 * unit(random));
    const float x1 = -60 * unit(random), y1 = -60 * unit(random);
    const RectF rect(x1, y1, x1 + 1 + 120 * unit(random), y1 + 1 + 120 * unit(random));
    SCOPED_TRACE(testing::Message() << "case " << i);
    const Scale9GridInfo info(kGrid, Matrix2D(), shape, RectF(-1000, -1000, 1000, 1000));
    Scale9ImageMesh mesh;
    Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, rect, Matrix2D(), Matrix2D());
    ASSERT_LE(mesh.VertexCount, UInt32(Scale9ImageMesh::kMaxVertices));
    ExpectCoverage(mesh, rect.Width() * rect.Height());
  }
}

TEST(Scale9ImageMesh, FillOrientationTurnsTheTexture) {
  const Scale9GridInfo info(kGrid, Matrix2D(), Matrix2D(), RectF(0, 0, 100, 80));
  // {fill matrix, u and v of the first two corners}
  const struct {
    const char* name;
    Matrix2D fill;
    float u0, v0, u1, v1;
  } cases[] = {
      {"plain, scale dropped", Matrix2D(20, 0, 0, 20, 7, 7), 0, 0, 1, 0},
      {"mirrored", Matrix2D(-3, 0, 0, 1, 0, 0), 1, 0, 0, 0},
      {"quarter turn", Matrix2D(0, 1, -1, 0, 0, 0), 0, 1, 0, 0},
      {"tiny shear kept as is", Matrix2D(1, 5e-6f, 0, 1, 0, 0), -2.5e-6f, 0, 1 - 2.5e-6f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scale9ImageMesh mesh;
    Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, RectF(0, 0, 100, 80), Matrix2D(), c.fill);
    EXPECT_NEAR(mesh.Vertices[0].u, c.u0, 2e-7f);
    EXPECT_NEAR(mesh.Vertices[0].v, c.v0, 2e-7f);
    EXPECT_NEAR(mesh.Vertices[1].u, c.u1, 2e-7f);
    EXPECT_NEAR(mesh.Vertices[1].v, c.v1, 2e-7f);
  }
  // The image matrix follows: texture coordinates of a half-size atlas cell.
  Scale9ImageMesh mesh;
  Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, RectF(0, 0, 100, 80),
                         Matrix2D(0.5f, 0, 0, 0.5f, 0.25f, 0), Matrix2D());
  EXPECT_FLOAT_EQ(mesh.Vertices[2].u, 0.75f);
  EXPECT_FLOAT_EQ(mesh.Vertices[2].v, 0.5f);
  // A crossing interpolates: (10, 0) on the top edge is a tenth across.
  bool found = false;
  for (UInt32 i = 4; i < mesh.VertexCount; ++i) {
    const ImageVertex& v = mesh.Vertices[i];
    if (std::fabs(v.x - 10) < 1e-4f && std::fabs(v.y) < 1e-4f) {
      found = true;
      EXPECT_NEAR(v.u, 0.25f + 0.05f, 1e-6f);
      EXPECT_NEAR(v.v, 0.0f, 1e-6f);
    }
  }
  EXPECT_TRUE(found);
}

TEST(Scale9ImageMesh, DegenerateRectangleKeepsCornerTextureCoordinates) {
  const Scale9GridInfo info(kGrid, Matrix2D(), Matrix2D(), RectF(0, 0, 100, 80));
  Scale9ImageMesh mesh;
  Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), info, RectF(0, 30, 100, 30), Matrix2D(), Matrix2D());
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(mesh.Vertices[k].u, uv[k][0]) << k;
    EXPECT_EQ(mesh.Vertices[k].v, uv[k][1]) << k;
  }
  for (UInt32 i = 0; i < mesh.VertexCount; ++i)
    EXPECT_TRUE(std::isfinite(mesh.Vertices[i].u) && std::isfinite(mesh.Vertices[i].v)) << i;
  // Non-finite input makes no more vertices than there is room for.
  const Matrix2D bad(NAN, 0, 0, 1, 0, 0);
  const Scale9GridInfo badInfo(kGrid, Matrix2D(), bad, RectF(0, 0, 100, 80));
  Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), badInfo, RectF(0, 0, 100, 80), Matrix2D(), Matrix2D());
  EXPECT_LE(mesh.VertexCount, UInt32(Scale9ImageMesh::kMaxVertices));
  for (UInt32 i = 0; i < mesh.Indices.GetCount(); ++i) EXPECT_LT(mesh.Indices[i], mesh.VertexCount);
}

TEST(Scale9InlineList, GrowsOutOfItsInlineArray) {
  Scale9IndexList list(Memory::GetGlobalHeap());
  for (UInt16 i = 0; i < 72; ++i) ASSERT_TRUE(list.PushBack(i));
  EXPECT_TRUE(list.IsInline());
  EXPECT_EQ(list.GetCapacity(), 72u);
  ASSERT_TRUE(list.PushBack(72));
  EXPECT_FALSE(list.IsInline());
  EXPECT_EQ(list.GetCapacity(), 144u);
  for (UInt16 i = 73; i < 300; ++i) ASSERT_TRUE(list.PushBack(i));
  EXPECT_EQ(list.GetCapacity(), 576u);
  for (UInt16 i = 0; i < 300; ++i) ASSERT_EQ(list[i], i);
  list.Reset(nullptr);
  EXPECT_TRUE(list.IsInline());
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(Scale9CellVertexList, SortOrdersEveryRangeSize) {
  std::mt19937 random(7);
  for (UInt32 count : {0u, 1u, 2u, 3u, 9u, 10u, 11u, 52u, 200u}) {
    for (UInt32 spread : {3u, 1000u}) {  // many equal keys, and few
      SCOPED_TRACE(testing::Message() << count << " records over " << spread << " values");
      Scale9CellVertexList list(Memory::GetGlobalHeap());
      std::vector<UInt32> cells;
      // Two untouched records on each side prove the range is respected.
      for (UInt32 i = 0; i < count + 4; ++i) {
        const UInt32 cell = random() % spread;
        ASSERT_TRUE(list.PushBack(Scale9CellVertex{cell, i, float(spread) - float(cell)}));
        cells.push_back(cell);
      }
      list.Sort(2, count + 2, Scale9CellVertex::LessByCell);
      std::sort(cells.begin() + 2, cells.begin() + 2 + count);
      for (UInt32 i = 0; i < count + 4; ++i) ASSERT_EQ(list[i].Cell, cells[i]) << i;
      std::vector<bool> seen(count + 4);
      for (UInt32 i = 0; i < count + 4; ++i) seen[list[i].Vertex] = true;
      EXPECT_EQ(std::count(seen.begin(), seen.end(), true), long(count + 4)) << "a permutation";
      list.Sort(2, count + 2, Scale9CellVertex::LessByKey);
      for (UInt32 i = 3; i < count + 2; ++i) ASSERT_LE(list[i - 1].Key, list[i].Key) << i;
    }
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
