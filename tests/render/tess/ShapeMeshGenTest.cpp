#include "render/tess/ShapeMeshGen.h"

#include "render/MeshCacheBase.h"
#include "render/tess/Flatten.h"
#include "tests/render/tess/RecordingOutput.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Ambrel {
namespace Render {
namespace {

using Test::RecordingOutput;
using Test::StyledListShape;

constexpr UInt32 kRed = 0xFFFF0000u;
constexpr UInt32 kRedVertex = 0xFF0000FFu;  // bytes R, G, B, A

struct Generator {
  std::unique_ptr<MeshGenTools> Tools{new MeshGenTools()};
  UInt32 Keys[4] = {0, 0, 0, 0};

  bool Run(StyledListShape* shape, UInt32 lineStyle, const Matrix2D& m, UInt32 flags, RecordingOutput* out,
           UInt32 keyCount = 1) {
    ShapeMeshLayerSource layer;
    layer.pView = shape;
    layer.LineStyle = lineStyle;
    layer.pFillKeys = Keys;
    layer.FillCount = keyCount;
    Mesh request;
    request.Init(Tools.get(), nullptr, nullptr, m, 0.0f, 0, flags);
    bool result = GenerateShapeLayerMesh(Tools.get(), layer, request, nullptr, out, flags);
    out->CheckComplete();
    return result;
  }
};

Matrix2D RotatedScale(float radians, float scale, float tx, float ty) {
  const float c = std::cos(radians) * scale, s = std::sin(radians) * scale;
  return Matrix2D(c, -s, s, c, tx, ty);
}

TEST(ShapeMeshGen, SquareFillMapsBackToTwipsWithin16BitRange) {
  StyledListShape shape;
  UInt32 red = shape.AddFill(kRed);
  shape.AddSquare(true, red, 0, 100, 200, 2000);
  const Matrix2D matrices[] = {Matrix2D(0.05f, 0, 0, 0.05f, 10, 20), RotatedScale(0.5f, 0.05f, 300, -40),
                               Matrix2D(3.0f, 0.5f, 0, -2.0f, 1e4f, 5)};
  for (const Matrix2D& m : matrices) {
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, 0, m, 0, &out));
    ASSERT_EQ(out.Meshes.size(), 1u);
    const auto& d = out.Meshes[0].Descriptor;
    EXPECT_EQ(d.FillPos1, 0u);
    EXPECT_EQ(d.FillMode, 1u);
    EXPECT_GE(d.IndexCount, 6u);
    int cornersSeen = 0;
    for (size_t i = 0; i < d.VertexCount; ++i) {
      const ShapeVertex& v = out.ShapeVertexAt(0, i);
      EXPECT_LE(std::abs(int(v.x)), 32764);
      EXPECT_LE(std::abs(int(v.y)), 32764);
      EXPECT_EQ(v.Color, kRedVertex);
      PointF p = out.ShapePoint(0, i);
      EXPECT_TRUE(p.x >= 99.5f && p.x <= 2100.5f && p.y >= 199.5f && p.y <= 2200.5f) << p.x << ", " << p.y;
      for (float cx : {100.0f, 2100.0f})
        for (float cy : {200.0f, 2200.0f})
          if (std::fabs(p.x - cx) <= 0.5f && std::fabs(p.y - cy) <= 0.5f) ++cornersSeen;
    }
    EXPECT_GE(cornersSeen, 4);
    // The range is used: the extreme stored values reach the limits.
    int maxX = 0;
    for (size_t i = 0; i < d.VertexCount; ++i) maxX = std::max(maxX, std::abs(int(out.ShapeVertexAt(0, i).x)));
    EXPECT_GE(maxX, 32763);
  }
}

TEST(ShapeMeshGen, EmptyMeshForUnkeyableMatrixAndShapesWithoutTriangles) {
  StyledListShape square;
  square.AddSquare(true, square.AddFill(kRed), 0, 0, 0, 100);
  StyledListShape nothing;
  nothing.AddFill(kRed);
  struct Case {
    StyledListShape* Shape;
    Matrix2D M;
  } cases[] = {{&square, Matrix2D(0, 0, 0, 0, 5, 5)},
               {&square, Matrix2D(1, 0, 0, NAN, 0, 0)},
               {&nothing, Matrix2D()}};
  for (const Case& c : cases) {
    Generator gen;
    RecordingOutput out;
    EXPECT_TRUE(gen.Run(c.Shape, 0, c.M, kMeshGen_EdgeAA, &out));
    EXPECT_TRUE(out.IsEmptyMesh());
    EXPECT_EQ(out.EndCalls, 1);
  }
}

// A layer wider than the float range has no finite vertex matrix: it is
// handed over as the empty mesh, not as positions that map to infinity.
TEST(ShapeMeshGen, OutlinesBeyondTheFloatRangeGiveTheEmptyMesh) {
  StyledListShape shape;
  UInt32 red = shape.AddFill(kRed);
  UInt32 line = shape.AddLine(20, kRed);
  shape.AddSquare(true, red, 0, -3e38f, -10, 20, line);
  shape.Paths[0].Edges[0].C[0] = 3e38f;
  shape.Paths[0].Edges[1].C[0] = 3e38f;
  for (UInt32 style : {0u, line}) {
    SCOPED_TRACE(style);
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, style, Matrix2D(), kMeshGen_EdgeAA, &out));
    EXPECT_TRUE(out.IsEmptyMesh());
  }
}

TEST(ShapeMeshGen, RefusedBeginReturnsFalseAndWritesNothing) {
  StyledListShape shape;
  shape.AddSquare(true, shape.AddFill(kRed), 0, 0, 0, 100);
  for (Matrix2D m : {Matrix2D(), Matrix2D(0, 0, 0, 0, 0, 0)}) {
    Generator gen;
    RecordingOutput out;
    out.Refuse = true;
    EXPECT_FALSE(gen.Run(&shape, 0, m, 0, &out));
    EXPECT_EQ(out.BeginCalls, 1);
    EXPECT_EQ(out.OtherCallsAfterRefusal, 0);
  }
}

// Two abutting squares of one colour in two styles: the EdgeAA band where
// they meet mixes the two colours, which must leave an equal colour as it is.
TEST(ShapeMeshGen, MixedVerticesOfEqualColoursKeepTheColour) {
  const UInt32 colors[] = {0x80FF8041u, 0xFFFFFFFFu, 0x01010101u};
  for (UInt32 color : colors) {
    StyledListShape shape;
    UInt32 a = shape.AddFill(color), b = shape.AddFill(color);
    shape.AddSquare(true, a, 0, 0, 0, 1000);
    shape.AddSquare(false, b, 0, 1000, 0, 1000);
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, 0, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), kMeshGen_EdgeAA, &out));
    const UInt32 expected = (color & 0xFF00FF00u) | ((color >> 16) & 0xFF) | ((color & 0xFF) << 16);
    size_t colored = 0;
    for (size_t m = 0; m < out.Meshes.size(); ++m)
      for (size_t i = 0; i < out.Meshes[m].Descriptor.VertexCount; ++i) {
        UInt32 c = out.ShapeVertexAt(m, i).Color;
        if (c) {
          EXPECT_EQ(c, expected);
          ++colored;
        }
      }
    EXPECT_GT(colored, 4u);
  }
}

TEST(ShapeMeshGen, MixOfTwoColoursIsTheByteMean) {
  struct Case {
    UInt32 A, B, Mix;
  } cases[] = {{0xFFFFFFFFu, 0x00000000u, 0x7F7F7F7Fu},
               {0x01030507u, 0x01010101u, 0x01020304u},
               {0xFF000080u, 0xFF000080u, 0xFF000080u},
               {0x10203040u, 0x30405060u, 0x20304050u}};
  for (const Case& c : cases) {
    EXPECT_EQ(MixVertexColors(c.A, c.B), c.Mix);
    EXPECT_EQ(MixVertexColors(c.B, c.A), c.Mix);
  }
}

// A path naming a fill style the shape does not have fills nothing.
TEST(ShapeMeshGen, StylesPastTheTableAreNoFill) {
  StyledListShape shape;
  UInt32 red = shape.AddFill(kRed);
  shape.AddSquare(true, red, 0, 0, 0, 1000);
  shape.AddSquare(false, 7, 0, 5000, 0, 1000);
  shape.AddSquare(false, 0, 40000, 0, 5000, 1000);
  for (UInt32 flags : {0u, UInt32(kMeshGen_EdgeAA)}) {
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, 0, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), flags, &out));
    ASSERT_FALSE(out.IsEmptyMesh());
    for (size_t m = 0; m < out.Meshes.size(); ++m)
      for (size_t i = 0; i < out.Meshes[m].Descriptor.VertexCount; ++i) {
        EXPECT_LT(out.ShapePoint(m, i).x, 1100.0f);
        UInt32 c = out.ShapeVertexAt(m, i).Color;
        EXPECT_TRUE(c == 0 || c == kRedVertex);
      }
  }
}

// A solid and a bitmap style in one layer: the bitmap's mesh names fill
// position 1 (its key's place) and the complex fill mode.
TEST(ShapeMeshGen, ComplexStyleMeshesNameTheirFillPosition) {
  StyledListShape shape;
  UInt32 bitmap = shape.AddFill(0);
  shape.Fills.back().pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  UInt32 red = shape.AddFill(kRed);
  shape.AddSquare(true, red, 0, 0, 0, 1000);
  shape.AddSquare(false, bitmap, 0, 2000, 0, 1000);
  Generator gen;
  gen.Keys[0] = 0;
  gen.Keys[1] = bitmap;
  RecordingOutput out;
  ASSERT_TRUE(gen.Run(&shape, 0, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), 0, &out, 2));
  ASSERT_EQ(out.Meshes.size(), 2u);
  int solid = 0, complex = 0;
  for (size_t m = 0; m < 2; ++m) {
    const auto& d = out.Meshes[m].Descriptor;
    const bool right = out.ShapePoint(m, 0).x > 1500;
    if (d.FillMode == 3) {
      ++complex;
      EXPECT_EQ(d.FillPos1, 1u);
      EXPECT_TRUE(right);
    } else {
      ++solid;
      EXPECT_EQ(d.FillMode, 1u);
      EXPECT_EQ(d.FillPos1, 0u);
      EXPECT_FALSE(right);
      EXPECT_EQ(out.ShapeVertexAt(m, 0).Color, kRedVertex);
    }
  }
  EXPECT_EQ(solid, 1);
  EXPECT_EQ(complex, 1);
}

// Generator choice: the settings each generator receives show which one
// ran (the others keep the marker values).
TEST(ShapeMeshGen, StrokeGeneratorChoiceAndWidths) {
  enum Kind { kHairline, kStroker, kTriangles };
  struct Case {
    const char* Name;
    float WidthTwips;
    UInt32 Color;
    UInt32 StyleFlags;
    UInt32 GenFlags;
    Matrix2D M;
    Kind Expected;
    float Value;  // FringeWidth, HalfWidth or LeftWidth by kind
    float Fringe; // triangle stroker fringe
  };
  const Matrix2D px(0.05f, 0, 0, 0.05f, 0, 0);
  const Case cases[] = {
      {"1 px translucent, EdgeAA", 20, 0x80FF0000u, 0, kMeshGen_EdgeAA, px, kHairline, 1.0f, 0},
      {"0.5 px translucent, EdgeAA", 10, 0x80FF0000u, 0, kMeshGen_EdgeAA, px, kHairline, 1.0f, 0},
      {"1.2 px translucent, EdgeAA", 24, 0x80FF0000u, 0, kMeshGen_EdgeAA, px, kHairline, 1.4f, 0},
      {"1 px opaque, EdgeAA", 20, kRed, 0, kMeshGen_EdgeAA, px, kTriangles, 0.0f, 0.95f},
      {"3 px opaque, EdgeAA", 60, kRed, 0, kMeshGen_EdgeAA, px, kTriangles, 1.0f, 0.95f},
      {"3 px translucent, EdgeAA", 60, 0x80FF0000u, 0, kMeshGen_EdgeAA, px, kStroker, 1.0f, 0},
      {"2.4 px opaque, no EdgeAA: 3 px", 48, kRed, 0, 0, px, kTriangles, 1.5f, 0.0f},
      {"2.4 px translucent, no EdgeAA: 3 px", 48, 0x80FF0000u, 0, 0, px, kStroker, 1.5f, 0},
      {"1 px mask", 20, kRed, 0, kMeshGen_Mask, px, kStroker, 1.0f, 0},
      {"1 px translucent, mask and EdgeAA", 20, 0x80FF0000u, 0, kMeshGen_Mask | kMeshGen_EdgeAA, px, kStroker,
       1.0f, 0},
      {"scale none under x0.2", 30, 0x80FF0000u, 6, kMeshGen_EdgeAA, Matrix2D(0.01f, 0, 0, 0.01f, 0, 0),
       kStroker, 0.25f, 0},
      {"scale none under x10", 30, 0x80FF0000u, 6, kMeshGen_EdgeAA, Matrix2D(0.5f, 0.2f, -0.2f, 0.5f, 3, 4),
       kStroker, 0.25f, 0},
      {"horizontal scale only", 20, kRed, 2, kMeshGen_EdgeAA, Matrix2D(0.15f, 0, 0, 0.01f, 0, 0), kTriangles,
       1.0f, 0.95f},
      {"vertical scale only", 20, kRed, 4, kMeshGen_EdgeAA, Matrix2D(0.01f, 0, 0, 0.15f, 0, 0), kTriangles,
       1.0f, 0.95f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StyledListShape shape;
    UInt32 line = shape.AddLine(c.WidthTwips, c.Color, c.StyleFlags);
    shape.AddLine(true, line, 0, 0, 4000, 1000);
    Generator gen;
    gen.Tools->Hairline.FringeWidth = -1;
    gen.Tools->StrokeGen.HalfWidth = -1;
    gen.Tools->Triangles.LeftWidth = -1;
    gen.Tools->Triangles.LeftFringe = -1;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, line, c.M, c.GenFlags, &out));
    EXPECT_FALSE(out.IsEmptyMesh());
    const MeshGenTools& t = *gen.Tools;
    EXPECT_EQ(t.Hairline.FringeWidth != -1, c.Expected == kHairline);
    EXPECT_EQ(t.StrokeGen.HalfWidth != -1, c.Expected == kStroker);
    EXPECT_EQ(t.Triangles.LeftWidth != -1, c.Expected == kTriangles);
    if (c.Expected == kHairline) {
      EXPECT_NEAR(t.Hairline.FringeWidth, c.Value, 1e-4);
    } else if (c.Expected == kStroker) {
      EXPECT_NEAR(t.StrokeGen.HalfWidth, c.Value, 1e-4);
    } else {
      EXPECT_NEAR(t.Triangles.LeftWidth, c.Value, 1e-4);
      EXPECT_NEAR(t.Triangles.RightWidth, c.Value, 1e-4);
      EXPECT_NEAR(t.Triangles.LeftFringe, c.Fringe, 1e-4);
    }
    for (size_t m = 0; m < out.Meshes.size(); ++m) EXPECT_EQ(out.Meshes[m].Descriptor.FillPos1, 0u);
  }
}

// The stroke without EdgeAA is widened to whole pixels: 2.4 px covers 3.
TEST(ShapeMeshGen, StrokeWithoutEdgeAAIsWidenedToWholePixels) {
  StyledListShape shape;
  UInt32 line = shape.AddLine(48, kRed, 0x40 | 0x100);  // no caps
  shape.AddLine(true, line, 0, 1000, 4000, 1000);
  Generator gen;
  RecordingOutput out;
  ASSERT_TRUE(gen.Run(&shape, line, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), 0, &out));
  float minY = 1e9f, maxY = -1e9f;
  for (size_t i = 0; i < out.Meshes[0].Descriptor.VertexCount; ++i) {
    minY = std::min(minY, out.ShapePoint(0, i).y);
    maxY = std::max(maxY, out.ShapePoint(0, i).y);
  }
  EXPECT_NEAR((maxY - minY) * 0.05f, 3.0f, 0.01f);
}

// A dash record on the style cuts the line into dashes in shape units,
// whatever the matrix: no vertex lies inside a gap.
TEST(ShapeMeshGen, DashedStrokeLeavesTheGapsEmpty) {
  for (const Matrix2D& m : {Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), Matrix2D(0.2f, 0, 0, 0.1f, 7, 3)}) {
    StyledListShape shape;
    UInt32 line = shape.AddLine(40, kRed, 0x40 | 0x100);
    auto dashes = Ptr<StrokeDashRecord>::Adopt(new StrokeDashRecord());
    dashes->Pattern.Lengths[0] = 100;
    dashes->Pattern.Lengths[1] = 100;
    dashes->Pattern.Count = 2;
    shape.Lines.back().pSecond = dashes;
    shape.AddLine(true, line, 0, 1000, 1000, 1000);
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, line, m, kMeshGen_EdgeAA, &out));
    ASSERT_EQ(out.Meshes.size(), 1u);
    bool dashSeen[5] = {};
    for (size_t i = 0; i < out.Meshes[0].Descriptor.VertexCount; ++i) {
      const float x = out.ShapePoint(0, i).x;
      const float inPeriod = std::fmod(x + 400, 200.0f);
      // Fringes reach a pixel (up to 20 twips) past the dash ends.
      EXPECT_FALSE(inPeriod > 130 && inPeriod < 170) << x;
      // A dash's first vertices lie on its start, give or take rounding.
      if (x > -1 && x < 1000 && std::fmod(x + 401, 200.0f) < 101) dashSeen[int((x + 1) / 200)] = true;
    }
    for (bool seen : dashSeen) EXPECT_TRUE(seen);
  }
}

// Pixel hinting: a horizontal line on a pixel row is offset by the parity
// rule, seen in the centre of the stroke's (symmetric) vertices. Without
// hinting an anti-aliased line stays put and an aliased one moves a quarter
// pixel.
TEST(ShapeMeshGen, HintedStrokeOffsetFollowsWidthParity) {
  struct Case {
    float Width;
    UInt32 StyleFlags;
    UInt32 GenFlags;
    float Offset;
  } cases[] = {{1.26f, 1, kMeshGen_EdgeAA, 0.0f},
               {1.25f, 1, kMeshGen_EdgeAA, 0.5f},
               {0.5f, 1, kMeshGen_EdgeAA, 0.5f},
               {2.0f, 1, kMeshGen_EdgeAA, 0.0f},
               {3.0f, 1, kMeshGen_EdgeAA, 0.5f},
               {1.26f, 0, kMeshGen_EdgeAA, 0.0f},
               {2.0f, 0, kMeshGen_EdgeAA, 0.0f},
               {2.0f, 0, 0, 0.25f},
               {2.0f, 1, 0, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " px, style flags " << c.StyleFlags << ", flags " << c.GenFlags);
    StyledListShape shape;
    // Scale mode horizontal: the width scale is exactly |a| = 1.
    UInt32 line = shape.AddLine(c.Width, kRed, c.StyleFlags | 2);
    shape.AddLine(true, line, 10, 50, 400, 50);
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(&shape, line, Matrix2D(1, 0, 0, 1, 0, 0), c.GenFlags, &out));
    ASSERT_EQ(out.Meshes.size(), 1u);
    double sum = 0;
    const size_t n = out.Meshes[0].Descriptor.VertexCount;
    for (size_t i = 0; i < n; ++i) sum += out.ShapePoint(0, i).y;
    EXPECT_NEAR(sum / n, 50.0 + c.Offset, 0.01);
  }
}

// Separate translucent open strokes (a straight segment, or a bent one
// whose round join adds arc points by its angle) go through the stroker and
// the fill tessellator and take a fixed number of vertices each, so a mix
// meets the vertex limit exactly.
TEST(ShapeMeshGen, StrokeVertexLimitWarnsPast65535) {
  auto addPiece = [](StyledListShape* shape, UInt32 line, UInt32 index, int angleDeg) {
    const float x = float(index % 256) * 200, y = float(index / 256) * 200;
    Render::ListShape::Path p{shape->Paths.empty(), {0, 0, line}, x, y, {{kEdge_Line, {x + 50, y}}}};
    if (angleDeg) {
      const float a = float(angleDeg) * 0.017453292f;
      p.Edges.push_back({kEdge_Line, {x + 50 + 50 * std::cos(a), y + 50 * std::sin(a)}});
    }
    shape->Paths.push_back(p);
  };
  auto shapeOf = [&](UInt32 straight, UInt32 bent, int angleDeg) {
    auto shape = std::make_unique<StyledListShape>();
    UInt32 line = shape->AddLine(80, 0x80FF0000u, 0x40 | 0x100);
    for (UInt32 i = 0; i < straight + bent; ++i) addPiece(shape.get(), line, i, i < straight ? 0 : angleDeg);
    return shape;
  };
  auto countOf = [&](UInt32 straight, UInt32 bent, int angleDeg) {
    auto shape = shapeOf(straight, bent, angleDeg);
    Generator gen;
    RecordingOutput out;
    gen.Run(shape.get(), 1, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), kMeshGen_EdgeAA, &out);
    return out.IsEmptyMesh() ? 0 : out.TotalVertices();
  };
  const size_t perStraight = countOf(1, 0, 0);
  ASSERT_GT(perStraight, 0u);
  int angle = 0;
  size_t perBent = 0;
  for (int a = 10; a < 180 && !angle; a += 5) {
    size_t n = countOf(0, 1, a);
    size_t x = n, y = perStraight;
    while (y) {
      size_t r = x % y;
      x = y;
      y = r;
    }
    if (x == 1) {
      angle = a;
      perBent = n;
    }
  }
  ASSERT_NE(angle, 0) << "no bend with a count coprime to " << perStraight;
  ASSERT_EQ(countOf(3, 2, angle), 3 * perStraight + 2 * perBent);
  for (UInt32 target : {65535u, 65536u}) {
    SCOPED_TRACE(target);
    UInt32 bent = 0;
    while ((target - bent * perBent) % perStraight != 0) ++bent;
    ASSERT_LE(bent * perBent, target);
    const UInt32 straight = UInt32((target - bent * perBent) / perStraight);
    auto shape = shapeOf(straight, bent, angle);
    RecordingLog log;
    GlobalLogScope scope(&log);
    Generator gen;
    RecordingOutput out;
    ASSERT_TRUE(gen.Run(shape.get(), 1, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), kMeshGen_EdgeAA, &out));
    if (target == 65535) {
      EXPECT_EQ(out.TotalVertices(), 65535u);
      EXPECT_TRUE(log.Texts.empty());
    } else {
      EXPECT_TRUE(out.IsEmptyMesh());
      ASSERT_EQ(log.Texts.size(), 1u);
      EXPECT_EQ(log.Texts[0], "Render_ShapeMeshProvider: More than 65535 vertices, the shape cannot be displayed");
    }
  }
}

// Circles of quadratic curves, flattened as mesh generation does, without
// EdgeAA: the tessellator's vertex count at a curve tolerance.
// pointsOut: the outline points fed; meshVerticesOut: the vertices the
// meshes use (a result vertex may belong to none).
UInt32 CountFillVertices(const StyledListShape& shape, float curveTolerance, UInt32* pointsOut = nullptr,
                         UInt32* meshVerticesOut = nullptr) {
  PageArena work, result;
  Tessellator tess(&work, &result);
  ToleranceParams t;
  t.CurveTolerance = curveTolerance;
  tess.SetFillMode(1);
  tess.SetToleranceParams(t);
  tess.SetEdgeAAWidth(0);
  for (const auto& p : shape.Paths) {
    tess.AddVertex(p.X, p.Y);
    for (const auto& e : p.Edges) {
      if (e.Kind == kEdge_Line)
        tess.AddVertex(e.C[0], e.C[1]);
      else
        FlattenQuadCurve(&tess, t, e.C[0], e.C[1], e.C[2], e.C[3]);
    }
    tess.FinalizePath(p.Styles[0], p.Styles[1], false, false);
  }
  if (pointsOut) *pointsOut = tess.GetPointCount();
  tess.Tessellate();
  if (meshVerticesOut) {
    *meshVerticesOut = 0;
    for (UInt32 m = 0; m < tess.GetMeshCount(); ++m) *meshVerticesOut += tess.GetMeshVertexCount(m);
  }
  return tess.GetVertexCount();
}

void AddCircle(StyledListShape* shape, bool newLayer, UInt32 fill, float cx, float cy, float r) {
  Render::ListShape::Path p{newLayer, {fill, 0, 0}, cx + r, cy, {}};
  for (int i = 0; i < 8; ++i) {
    float a0 = float(i) * 0.78539816f, a1 = float(i + 1) * 0.78539816f, am = 0.5f * (a0 + a1);
    float rc = r / std::cos(0.39269908f);
    p.Edges.push_back({kEdge_Quad, {cx + rc * std::cos(am), cy + rc * std::sin(am), cx + r * std::cos(a1),
                                    cy + r * std::sin(a1)}});
  }
  shape->Paths.push_back(p);
}

TEST(ShapeMeshGen, FillOverflowingTwiceIsDrawnWithCurveTolerance16) {
  StyledListShape one;
  AddCircle(&one, true, one.AddFill(kRed), 0, 0, 300);
  const UInt32 per4 = CountFillVertices(one, 4), per16 = CountFillVertices(one, 16);
  ASSERT_LT(per16, per4);
  // Enough circles to overflow at tolerance 4 (counts grow a little less
  // than per circle where rows are shared).
  StyledListShape shape;
  UInt32 red = shape.AddFill(kRed);
  UInt32 n = 65535 / per4 + 1;
  for (;; n += n / 50) {
    shape.Paths.clear();
    for (UInt32 i = 0; i < n; ++i) AddCircle(&shape, i == 0, red, float(i % 64) * 700, float(i / 64) * 700, 300);
    if (CountFillVertices(shape, 4) >= 65535u) break;
  }
  UInt32 expected = 0;
  ASSERT_LT(CountFillVertices(shape, 16, nullptr, &expected), 65535u);
  Generator gen;
  RecordingOutput out;
  ASSERT_TRUE(gen.Run(&shape, 0, Matrix2D(), kMeshGen_EdgeAA, &out));
  // The count of the third retry, and no EdgeAA band.
  EXPECT_EQ(out.TotalVertices(), expected);
}

// EdgeAA is dropped for outlines of 32768 points or more before the first
// tessellation, so the curves keep the renderer's tolerance (a retry after
// an EdgeAA overflow would coarsen them).
TEST(ShapeMeshGen, LargeEdgeAAFillIsTessellatedWithoutEdgeAAAtFullTolerance) {
  StyledListShape shape;
  UInt32 red = shape.AddFill(kRed);
  UInt32 points = 0;
  for (UInt32 n = 1; points < 32768; ++n) {
    AddCircle(&shape, n == 1, red, float(n % 64) * 700, float(n / 64) * 700, 300);
    if (n % 16 == 0) CountFillVertices(shape, 1, &points);
  }
  UInt32 expected = 0, coarser = 0;
  ASSERT_LT(CountFillVertices(shape, 1, nullptr, &expected), 65535u);
  CountFillVertices(shape, 4, nullptr, &coarser);
  ASSERT_NE(expected, coarser);
  Generator gen;
  RecordingOutput out;
  ASSERT_TRUE(gen.Run(&shape, 0, Matrix2D(), kMeshGen_EdgeAA, &out));
  EXPECT_EQ(out.TotalVertices(), expected);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
