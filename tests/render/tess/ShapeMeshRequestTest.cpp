/*
 * Builds small shapes in memory, asks GenerateShapeMesh for one layer at a time and checks what
 * reaches the recording output. A test fills a ShapeDataWriter, wraps it in a ShapeMeshProvider
 * and passes that to a Request, which sets up the mesh and runs the generator. The styles must be
 * added before the path that refers to them, and EndShape must come before the provider is made.
 * The cases cover an image rectangle under a nine-slice grid, a morph at three ratios, and
 * requests that have nothing to draw.
 */
#include "render/tess/ShapeMeshGen.h"

#include "render/Image.h"
#include "render/MeshCacheBase.h"
#include "render/ShapeDataWriter.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/render/tess/RecordingOutput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Ambrel {
namespace Render {
namespace {

using Test::RecordingOutput;

Ptr<ShapeDataWriter> NewShape() { return Ptr<ShapeDataWriter>::Adopt(new ShapeDataWriter()); }

// Style numbers count from 1 in the order the styles were added, and 0 means none. The last LineTo
// returns to (x1, y1), so the outline is closed by its own points. A failed ASSERT_TRUE leaves
// only this helper; the calling test goes on.
void AddRect(ShapeDataWriter* w, UInt32 fill0, UInt32 line, float x1, float y1, float x2, float y2) {
  ASSERT_TRUE(w->StartPath(fill0, 0, line) && w->MoveTo(x1, y1) && w->LineTo(x2, y1) && w->LineTo(x2, y2) &&
              w->LineTo(x1, y2) && w->LineTo(x1, y1) && w->EndPath());
}

// One request with its own recorder, so a test makes a new Request for each mesh it wants to look
// at. Tools is declared before M and so is destroyed after the mesh that was given its address.
struct Request {
  MeshGenTools Tools;
  Mesh M;
  RecordingOutput Out;

  // The same flags go to the mesh and to the generator. CheckComplete runs even when generation
  // reports failure, so an unfinished output is noticed either way.
  bool Run(const ShapeMeshProvider& provider, UInt32 layer, const Matrix2D& m, float ratio, UInt32 flags,
           const Scale9GridData* grid = nullptr) {
    M.Init(&Tools, nullptr, grid, m, ratio, layer, flags);
    bool result = GenerateShapeMesh(provider, M, &Out, flags);
    Out.CheckComplete();
    return result;
  }
};

// A bitmap rectangle under a container scaled 2 x 3 with a grid: the
// rectangle is cut into its nine pieces, texture coordinates from the
// unstretched rectangle, positions in shape space as the grid maps them.
TEST(ShapeMeshRequest, ImageLayerUnderAGridIsTheSlicedRectangle) {
  // The image has the rectangle's size, so one texel covers one shape unit: u is x / 100 and v is
  // y / 80.
  Ptr<ImageBase> image = Ptr<ImageBase>::Adopt(RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(100, 80), 0));
  Ptr<ShapeDataWriter> w = NewShape();
  FillStyle bitmap;
  bitmap.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  bitmap.pFill->pImage = image;
  bitmap.pFill->FillMode = ComplexFill::kMode_Clamp;
  ASSERT_TRUE(w->AddFillStyle(bitmap));
  AddRect(w.Get(), 1, 0, 0, 0, 100, 80);
  ASSERT_TRUE(w->EndShape());
  Ptr<ShapeMeshProvider> provider = Ptr<ShapeMeshProvider>::Adopt(new ShapeMeshProvider(w.Get()));
  ASSERT_EQ(provider->GetLayerCount(), 1u);
  ASSERT_EQ(provider->GetLayer(0).Kind, UInt32(kShapeLayer_Image));

  Ptr<Scale9GridData> grid = Ptr<Scale9GridData>::Adopt(new Scale9GridData());
  // The rectangle is given by its edges: x from 10 to 90 and y from 20 to 60, leaving borders 10
  // wide and 20 high on each side.
  grid->Grid = RectF(10, 20, 90, 60);
  grid->Bounds = RectF(0, 0, 100, 80);
  grid->ContainerMatrix = Matrix2D(2, 0, 0, 3, 0, 0);
  grid->MeshMatrix = grid->ContainerMatrix;
  Request r;
  ASSERT_TRUE(r.Run(*provider, 0, grid->MeshMatrix, 0, kMeshGen_Scale9 | kMeshGen_EdgeAA, grid.Get()));
  ASSERT_EQ(r.Out.Meshes.size(), 1u);
  EXPECT_EQ(r.Out.Format, &kImageVertexFormat);
  // With an identity vertex matrix the raw x and y can be compared in shape units. The morph test
  // has to go through ShapePoint instead.
  EXPECT_TRUE(r.Out.VertexMatrix.IsIdentity());
  const auto& mesh = r.Out.Meshes[0];
  // Nine pieces share a 4 x 4 lattice of 16 vertices, and 9 pieces x 2 triangles x 3 corners give
  // 54 indices. This has to be an ASSERT, as the lookup below reads 16 vertices.
  ASSERT_EQ(mesh.Descriptor.VertexCount, 16u);
  EXPECT_EQ(mesh.Descriptor.IndexCount, 54u);
  EXPECT_EQ(mesh.Descriptor.FillPos1, 0u);
  EXPECT_EQ(mesh.Descriptor.FillMode, 0u);
  const ImageVertex* v = reinterpret_cast<const ImageVertex*>(mesh.Vertices.data());
  // Answers the index of the vertex drawn at (x, y), or -1. Vertex order is left open, so the
  // checks look vertices up by position.
  auto find = [&](float x, float y) {
    for (int i = 0; i < 16; ++i)
      if (std::fabs(v[i].x - x) < 0.01f && std::fabs(v[i].y - y) < 0.01f) return i;
    return -1;
  };
  // Corners keep their place and take the texture's corners; the grid
  // point (10, 20) is drawn where the corner area ends: (5, 6.67).
  const int c00 = find(0, 0), c11 = find(100, 80), g = find(5, 20.0f / 3);
  // A missing vertex gives -1, which must stop the test before it is used as an index. The third
  // point comes from borders that keep their size under the 2 x 3 scale: 10 / 2 = 5 and 20 / 3 =
  // 6.67.
  ASSERT_GE(c00, 0);
  ASSERT_GE(c11, 0);
  ASSERT_GE(g, 0);
  EXPECT_NEAR(v[c00].u, 0, 1e-5);
  EXPECT_NEAR(v[c00].v, 0, 1e-5);
  EXPECT_NEAR(v[c11].u, 1, 1e-5);
  EXPECT_NEAR(v[c11].v, 1, 1e-5);
  EXPECT_NEAR(v[g].u, 0.1, 1e-5);
  EXPECT_NEAR(v[g].v, 0.25, 1e-5);
  // The centre piece first: its triangles lie within the drawn centre.
  for (int k = 0; k < 3; ++k) {
    // Three indices are one triangle. Its u must lie in 10 / 100 to 90 / 100 and its v in 20 / 80
    // to 60 / 80; a border triangle has a corner outside that range.
    const ImageVertex& p = v[mesh.Indices[k]];
    EXPECT_TRUE(p.u >= 0.1f - 1e-5f && p.u <= 0.9f + 1e-5f && p.v >= 0.25f - 1e-5f && p.v <= 0.75f + 1e-5f);
  }

  // Without grid data the same layer is tessellated like any fill.
  Request plain;
  ASSERT_TRUE(plain.Run(*provider, 0, Matrix2D(0.05f, 0, 0, 0.05f, 0, 0), 0, 0));
  EXPECT_EQ(plain.Out.Format, &kShapeVertexFormat);
  EXPECT_FALSE(plain.Out.IsEmptyMesh());
}

// A morph's meshes follow the ratio: vertices at the interpolated outline,
// colours exact at the ends and blended between.
TEST(ShapeMeshRequest, MorphLayersFollowTheRatio) {
  // The first shape is the morph at ratio 0, the second at ratio 1. Both add the same kinds of
  // style and the same number of points, so they can be paired.
  Ptr<ShapeDataWriter> a = NewShape(), b = NewShape();
  FillStyle red, blue;
  red.Color = 0xFFFF0000u;
  blue.Color = 0xFF0000FFu;
  LineStyle line;
  line.Width = 20;
  line.Color = 0xFFFF0000u;
  ASSERT_TRUE(a->AddFillStyle(red) && a->AddLineStyle(line));
  line.Color = 0xFF0000FFu;
  line.Width = 60;
  ASSERT_TRUE(b->AddFillStyle(blue) && b->AddLineStyle(line));
  AddRect(a.Get(), 1, 1, 0, 0, 1000, 1000);
  AddRect(b.Get(), 1, 1, 2000, 0, 3000, 2000);
  ASSERT_TRUE(a->EndShape() && b->EndShape());
  Ptr<ShapeMeshProvider> provider = Ptr<ShapeMeshProvider>::Adopt(new ShapeMeshProvider(a.Get(), b.Get()));
  ASSERT_EQ(provider->GetLayerCount(), 2u);
  // The middle row is the mean of the ends: X1 = (0 + 2000) / 2, X2 = (1000 + 3000) / 2, Y2 =
  // (1000 + 2000) / 2. Style colours are written as ARGB, but the vertex bytes start with R, so
  // red 0xFFFF0000 is expected as 0xFF0000FF. Color 0 marks the blended row.
  struct Case {
    float Ratio;
    float X1, X2, Y2;
    UInt32 Color;  // vertex bytes R, G, B, A
  } cases[] = {{0, 0, 1000, 1000, 0xFF0000FFu}, {1, 2000, 3000, 2000, 0xFFFF0000u}, {0.5f, 1000, 2000, 1500, 0}};
  const Matrix2D m(0.05f, 0, 0, 0.05f, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ratio);
    Request fill;
    ASSERT_TRUE(fill.Run(*provider, 0, m, c.Ratio, 0));
    ASSERT_EQ(fill.Out.Meshes.size(), 1u);
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (size_t i = 0; i < fill.Out.Meshes[0].Descriptor.VertexCount; ++i) {
      const PointF p = fill.Out.ShapePoint(0, i);
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
      const UInt32 color = fill.Out.ShapeVertexAt(0, i).Color;
      if (c.Color)
        EXPECT_EQ(color, c.Color);
      else
        EXPECT_EQ(color, 0xFF800080u);  // Lerp rounds 127.5 up
    }
    EXPECT_NEAR(minX, c.X1, 0.5);
    EXPECT_NEAR(maxX, c.X2, 0.5);
    EXPECT_NEAR(maxY, c.Y2, 0.5);

    // The stroke's colour and width (1 px to 3 px) follow too.
    Request stroke;
    // Layer 0 is the fill and layer 1 the stroke of the same rectangle.
    ASSERT_TRUE(stroke.Run(*provider, 1, m, c.Ratio, 0));
    ASSERT_FALSE(stroke.Out.IsEmptyMesh());
    float strokeMinY = 1e9f;
    for (size_t i = 0; i < stroke.Out.Meshes[0].Descriptor.VertexCount; ++i) {
      strokeMinY = std::min(strokeMinY, stroke.Out.ShapePoint(0, i).y);
      if (c.Color) EXPECT_EQ(stroke.Out.ShapeVertexAt(0, i).Color, c.Color);
    }
    // Without EdgeAA the width is floor(w) + 1 pixels, half above the top.
    const float width = std::floor((20 + 40 * c.Ratio) * 0.05f) + 1;
    // At 20 shape units a pixel, half the width is width * 10 units, and the outline sits a
    // quarter pixel (5 units) down. Ratio 0 gives 2 pixels and a top of -15, ratio 0.5 gives 3 and
    // -25, ratio 1 gives 4 and -35.
    EXPECT_NEAR(strokeMinY, 0.25f * 20 - width * 10, 1.0);
  }
}

// Having nothing to draw counts as success: the call returns true and the output still receives a
// mesh, an empty one.
TEST(ShapeMeshRequest, MissingLayerOrToolsGiveTheEmptyMesh) {
  Ptr<ShapeDataWriter> w = NewShape();
  FillStyle red;
  red.Color = 0xFFFF0000u;
  ASSERT_TRUE(w->AddFillStyle(red));
  AddRect(w.Get(), 1, 0, 0, 0, 100, 100);
  ASSERT_TRUE(w->EndShape());
  Ptr<ShapeMeshProvider> provider = Ptr<ShapeMeshProvider>::Adopt(new ShapeMeshProvider(w.Get()));
  // The shape has one fill and so one layer; index 1 is the first past the end.
  Request past;
  ASSERT_TRUE(past.Run(*provider, 1, Matrix2D(), 0, 0));
  EXPECT_TRUE(past.Out.IsEmptyMesh());
  Request noTools;
  // Run always passes its Tools, so this case initialises the mesh itself with null.
  noTools.M.Init(nullptr, nullptr, nullptr, Matrix2D(), 0, 0, 0);
  ASSERT_TRUE(GenerateShapeMesh(*provider, noTools.M, &noTools.Out, 0));
  EXPECT_TRUE(noTools.Out.IsEmptyMesh());
  Ptr<ShapeMeshProvider> empty = Ptr<ShapeMeshProvider>::Adopt(new ShapeMeshProvider(nullptr));
  Request none;
  ASSERT_TRUE(none.Run(*empty, 0, Matrix2D(), 0, 0));
  EXPECT_TRUE(none.Out.IsEmptyMesh());
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
