// Vector glyph records as mesh providers over glyphs of paths: what part
// of an outline is tessellated, and its placement under the mesh key's
// matrix.
#include <gtest/gtest.h>

#include "render/MeshCacheBase.h"
#include "render/tess/ShapeMeshGen.h"
#include "tests/render/tess/RecordingOutput.h"
#include "tests/render/text/GlyphCacheFixture.h"

namespace Ambrel {
namespace Render {
namespace {

void Box(ShapeDataWriter* w, UInt32 fill0, UInt32 fill1, float x1, float x2) {
  w->StartPath(fill0, fill1, 0);
  w->MoveTo(x1, -500);
  w->LineTo(x2, -500);
  w->LineTo(x2, 0);
  w->LineTo(x1, 0);
  w->ClosePath();
}

// Glyph 'X': a filled box, a box between two equal fills, and a second
// layer's box. Only the first layer's outline of the filled box is drawn.
TEST(VectorGlyphMesh, OnlyTheFirstLayersFilledPathsAreTessellated) {
  Render::Test::CacheFixture f;
  Render::Test::PathFace face;
  ShapeDataWriter* w = face.AddGlyph('X', RectF(0, -500, 1100, 0));
  Box(w, 1, 0, 0, 300);
  Box(w, 1, 1, 400, 700);
  w->StartLayer();
  Box(w, 1, 0, 800, 1100);
  w->EndShape();
  GlyphRunInfo info;
  info.pFace = &face;
  info.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
  Ptr<VectorGlyphShape> record = Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, 'X', 0, 0, 0, 0, true));
  ASSERT_TRUE(record);

  MeshGenTools tools;
  Mesh request;
  request.pRenderer = &tools;
  // Glyph units to pixels at a 20 px em, moved: the mesh comes back in
  // glyph units all the same.
  request.ViewMatrix = Matrix2D(20.0f / 1024, 0, 0, 20.0f / 1024, 7, 3);
  Ambrel::Test::RecordingOutput out;
  ASSERT_TRUE(record->GenerateMesh(request, out, 0));
  out.CheckComplete();
  const struct {
    const char* Name;
    PointF P;
    bool Covered;
  } cases[] = {
      {"the filled box", PointF(150, -250), true},
      {"the box between equal fills", PointF(550, -250), false},
      {"the second layer's box", PointF(950, -250), false},
      {"above the filled box", PointF(150, -560), false},
  };
  for (const auto& c : cases) EXPECT_EQ(out.Covers(c.P), c.Covered) << c.Name;

  // A record made when only equal-fill paths exist draws the empty mesh.
  Render::Test::PathFace hollow;
  ShapeDataWriter* h = hollow.AddGlyph('H', RectF(0, -500, 300, 0));
  Box(h, 2, 2, 0, 300);
  h->EndShape();
  info.pFace = &hollow;
  Ptr<VectorGlyphShape> empty = Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, 'H', 0, 0, 0, 0, true));
  ASSERT_TRUE(empty);
  Ambrel::Test::RecordingOutput none;
  ASSERT_TRUE(empty->GenerateMesh(request, none, 0));
  EXPECT_TRUE(none.IsEmptyMesh());
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
