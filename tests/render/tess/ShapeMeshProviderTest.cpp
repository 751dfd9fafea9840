/*
 * Checks how a mesh provider turns packed path data into layers, fill keys, bounds, hit tests and
 * fill matrices, for single shapes, morphs between two shapes and shapes drawn at run time. Each
 * test writes styles first and then paths that name them by number, ends the shape, hands the data
 * to a provider and compares what it reports with values worked out by hand. Small helpers flatten
 * layers, keys and paths into vectors so that a whole result is compared at once. The shape
 * builder keeps a reference to its data, so a test can pass on a raw pointer while the builder is
 * in scope.
 */
#include "render/tess/ShapeMeshProvider.h"

#include "render/Image.h"
#include "render/MeshCacheBase.h"
#include "render/Primitive.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeHitTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Ambrel {
namespace Render {
namespace {

// Packed path data written in tests: a shape with its styles and paths.
class Shape {
 public:
  Shape() : mpData(Ptr<ShapeDataWriter>::Adopt(new ShapeDataWriter())) {}

  // Styles are numbered from 1 in the order they are added, with fills and lines counted apart; 0
  // in a path means no style. A solid fill leaves pFill unset, which is what tells it from a
  // complex one.
  Shape& Solid(UInt32 color) {
    FillStyle s;
    s.Color = color;
    EXPECT_TRUE(mpData->AddFillStyle(s));
    return *this;
  }
  // Callers give either an image or a gradient and leave the other null. The matrix maps shape
  // points into the fill's space, not the other way round, so a larger scale makes the picture
  // smaller on the shape.
  Shape& Complex(ImageBase* image, GradientData* gradient, const Matrix2D& m, UInt8 mode = 0) {
    FillStyle s;
    s.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
    s.pFill->pImage = image;
    s.pFill->pGradient = gradient;
    s.pFill->ImageMatrix = m;
    s.pFill->FillMode = mode;
    EXPECT_TRUE(mpData->AddFillStyle(s));
    return *this;
  }
  Shape& Line(float width, UInt32 color, UInt32 flags = 0, float miterLimit = 3.0f) {
    LineStyle s;
    s.Width = width;
    s.Color = color;
    s.Flags = flags;
    s.MiterFactor = miterLimit;
    EXPECT_TRUE(mpData->AddLineStyle(s));
    return *this;
  }
  // Starts a further shape layer. The first one needs no call, and style numbers carry on across
  // layers: a path in the second layer still names the styles added at the start.
  Shape& Layer() {
    EXPECT_TRUE(mpData->StartLayer());
    return *this;
  }
  // A closed square path with the styles given.
  Shape& Square(UInt32 fill0, UInt32 fill1, UInt32 line, float x, float y, float size) {
    // The chain stops at the first call that fails, so one expectation covers the whole path.
    // ClosePath also finishes the path here, so no End follows a Square.
    EXPECT_TRUE(mpData->StartPath(fill0, fill1, line) && mpData->MoveTo(x, y) && mpData->LineTo(x + size, y) &&
                mpData->LineTo(x + size, y + size) && mpData->LineTo(x, y + size) && mpData->ClosePath());
    return *this;
  }
  // Opens a path that the caller continues with To, Quad or Cubic and must finish with End before
  // starting another path or calling Done.
  Shape& Path(UInt32 fill0, UInt32 fill1, UInt32 line, float x, float y) {
    EXPECT_TRUE(mpData->StartPath(fill0, fill1, line) && mpData->MoveTo(x, y));
    return *this;
  }
  Shape& To(float x, float y) {
    EXPECT_TRUE(mpData->LineTo(x, y));
    return *this;
  }
  Shape& Quad(float cx, float cy, float x, float y) {
    EXPECT_TRUE(mpData->QuadTo(cx, cy, x, y));
    return *this;
  }
  Shape& Cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    EXPECT_TRUE(mpData->CubicTo(c1x, c1y, c2x, c2y, x, y));
    return *this;
  }
  Shape& End() {
    EXPECT_TRUE(mpData->EndPath());
    return *this;
  }
  // Call this last, once the styles and paths are written. The pointer returned is still owned by
  // this object, so the Shape has to outlive its use unless the receiver takes a reference of its
  // own.
  ShapeDataWriter* Done() {
    EXPECT_TRUE(mpData->EndShape());
    return mpData.Get();
  }

 private:
  Ptr<ShapeDataWriter> mpData;
};

// The size matters to the matrix tests: texture coordinates divide by it, so the default of 4 by 2
// gives different factors for x and y and a swapped axis would show.
Ptr<ImageBase> NewImage(UInt32 w = 4, UInt32 h = 2) {
  return Ptr<ImageBase>::Adopt(RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(w, h), 0));
}

// Two calls with the same colour give separate objects with equal contents, which the morph test
// uses to tell comparison by content from comparison by address.
Ptr<GradientData> NewGradient(UInt32 color) {
  Ptr<GradientData> g = Ptr<GradientData>::Adopt(GradientData::Create(Memory::GetGlobalHeap(), 0, 2, 0));
  g->GetRecords()[0].ColorValue = Color(color);
  g->GetRecords()[1].Ratio = 255;
  return g;
}

// The fields of a layer that the tests compare, in the order the expected tables list them.
// FirstFill and FillCount select a run of the provider's key array for a fill layer; a stroke
// layer has FirstFill 0 and FillCount 1 and names its line in LineStyle.
struct LayerRow {
  UInt32 FirstFill, FillCount, LineStyle, Kind;
  bool operator==(const LayerRow& o) const {
    return FirstFill == o.FirstFill && FillCount == o.FillCount && LineStyle == o.LineStyle && Kind == o.Kind;
  }
};

// GoogleTest finds this overload by argument lookup, so it must stay in the same namespace as
// LayerRow. Without it a failed comparison would print raw bytes.
void PrintTo(const LayerRow& r, std::ostream* os) {
  *os << "{" << r.FirstFill << ", " << r.FillCount << ", " << r.LineStyle << ", " << r.Kind << "}";
}

std::vector<LayerRow> LayersOf(const ShapeMeshProvider& p) {
  std::vector<LayerRow> rows;
  for (UInt32 i = 0; i < p.GetLayerCount(); ++i) {
    const ShapeLayer& l = p.GetLayer(i);
    rows.push_back({l.FirstFill, l.FillCount, l.LineStyle, l.Kind});
  }
  return rows;
}

// Copies the keys of the whole provider, with the runs of its layers one after another. With
// layers {0, 2} and {2, 1}, the first two keys belong to the first and the third to the second.
std::vector<UInt32> KeysOf(const ShapeMeshProvider& p) {
  return std::vector<UInt32>(p.GetFillKeys(), p.GetFillKeys() + p.GetFillKeyCount());
}

// A path read back: its start point and each edge's kind and coordinates.
struct ReadPath {
  // First fill, second fill and line, in the order StartPath takes them.
  UInt32 Styles[3];
  std::vector<float> Start;
  std::vector<std::vector<float>> Edges;
  std::vector<UInt32> Kinds;
};

// Walks the stream from its starting position. ReadPathInfo and ReadEdge both advance pos, so the
// edges of a path must be read to their end mark before the next path is asked for.
std::vector<ReadPath> ReadAll(const ShapeDataBase& shape) {
  std::vector<ReadPath> paths;
  ShapePosInfo pos;
  pos.Pos = shape.GetStartingPos();
  float xy[2], c[6];
  ReadPath p;
  while (shape.ReadPathInfo(&pos, xy, p.Styles) != kPath_End) {
    // The same ReadPath is reused for each path, so its edge lists are emptied here; the start
    // point and styles are overwritten.
    p.Start = {xy[0], xy[1]};
    p.Edges.clear();
    p.Kinds.clear();
    UInt32 edge;
    while ((edge = shape.ReadEdge(&pos, c)) != kEdge_End) {
      p.Kinds.push_back(edge);
      // An edge's kind is also its number of points: 1 for a line, 2 for a quadratic curve, 3 for
      // a cubic. Two floats a point give 2, 4 or 6 values, and the buffer of 6 holds the largest.
      // Coordinates are absolute, not offsets from the previous point.
      p.Edges.push_back(std::vector<float>(c, c + 2 * edge));
    }
    paths.push_back(p);
  }
  return paths;
}

// ShapeMeshProvider - Layers

TEST(ShapeMeshProvider, SolidFillsShareKeyZeroAndComplexFillsKeepTheirIndex) {
  Ptr<ImageBase> image = NewImage();
  Shape s;
  s.Solid(0xFF0000FF).Solid(0xFF00FF00).Complex(image.Get(), nullptr, Matrix2D::Identity).Solid(0xFFFF0000);
  // Styles 1, 2 and 4 are solid and collapse into key 0, whichever side of the path they are on;
  // style 3 has a bitmap and keeps its number. Four styles therefore give the two keys {0, 3}.
  s.Square(1, 0, 0, 0, 0, 10).Square(2, 0, 0, 20, 0, 10).Square(3, 0, 0, 40, 0, 10).Square(0, 4, 0, 60, 0, 10);
  ShapeMeshProvider p(s.Done());
  EXPECT_EQ(LayersOf(p), (std::vector<LayerRow>{{0, 2, 0, kShapeLayer_Ordinary}}));
  EXPECT_EQ(KeysOf(p), (std::vector<UInt32>{0, 3}));
  EXPECT_EQ(p.GetFillCount(0, 0), 2u);
  // Preset to a value no style has, so the check for 0 below proves that the call writes it even
  // when it returns null for a solid fill.
  UInt32 style = 99;
  EXPECT_EQ(p.GetStyleFill(0, 0, &style), nullptr);
  EXPECT_EQ(style, 0u);
  ComplexFill* fill = p.GetStyleFill(0, 1, &style);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->pImage.Get(), image.Get());
  EXPECT_EQ(style, 3u);
  EXPECT_EQ(p.GetStyleFill(0, 2), nullptr) << "past the layer's fills";
  EXPECT_EQ(p.GetStyleFill(1, 0), nullptr) << "past the layers";
}

TEST(ShapeMeshProvider, StrokeLayersFollowTheFillLayerInFirstUseOrder) {
  Shape s;
  s.Solid(0xFF0000FF).Line(20, 0xFF000000).Line(40, 0xFFFFFFFF);
  s.Square(1, 0, 2, 0, 0, 10).Square(0, 0, 1, 20, 0, 10).Square(1, 0, 2, 40, 0, 10);
  ShapeMeshProvider p(s.Done());
  EXPECT_EQ(LayersOf(p), (std::vector<LayerRow>{{0, 1, 0, 0}, {0, 1, 2, 0}, {0, 1, 1, 0}}));
  EXPECT_EQ(KeysOf(p), (std::vector<UInt32>{0}));
  EXPECT_EQ(p.GetFillCount(2, 0), 1u);
}

// Each shape layer has its own fill layer, key run and strokes; every
// layer starts at its shape layer's first path.
TEST(ShapeMeshProvider, ShapeLayersGiveLayersThatStartAtTheirFirstPath) {
  Ptr<GradientData> gradient = NewGradient(0xFF00FF00);
  Shape s;
  s.Solid(0xFF0000FF).Complex(nullptr, gradient.Get(), Matrix2D::Identity).Line(20, 0xFF000000);
  // Keys are kept in order of first use too: the first path gives 2, the second adds 0 for its
  // solid side and repeats 2. The run is {2, 0}, and the second shape layer starts a new run at
  // index 2 although it uses a fill seen before.
  s.Square(2, 0, 0, 0, 0, 10).Square(1, 2, 0, 5, 5, 10);
  s.Layer().Square(0, 0, 1, 100, 100, 10).Square(2, 0, 1, 200, 200, 10);
  ShapeMeshProvider p(s.Done());
  EXPECT_EQ(LayersOf(p), (std::vector<LayerRow>{{0, 2, 0, 0}, {2, 1, 0, 0}, {0, 1, 1, 0}}));
  EXPECT_EQ(KeysOf(p), (std::vector<UInt32>{2, 0, 2}));
  // In the second shape layer the fill first appears on the path at 200, yet its fill layer starts
  // at 100 like the stroke layer, because a layer's start is that of the shape layer and not of
  // the first path that uses the style.
  const float firstX[3] = {0, 100, 100};
  for (UInt32 i = 0; i < 3; ++i) {
    ShapePosInfo pos;
    pos.Pos = p.GetLayer(i).StartPos;
    float xy[2];
    UInt32 styles[3];
    EXPECT_NE(p.GetShapeData()->ReadPathInfo(&pos, xy, styles), kPath_End);
    EXPECT_EQ(xy[0], firstX[i]) << "layer " << i;
  }
}

TEST(ShapeMeshProvider, PathsWithoutStylesOrEdgesMakeNoLayers) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // one adds its paths after the loop has added the styles they name.
    void (*write)(Shape* s);
  };
  const Case cases[] = {
      {"no paths", [](Shape*) {}},
      {"no styles", [](Shape* s) { s->Square(0, 0, 0, 0, 0, 10); }},
      {"no edges", [](Shape* s) { s->Path(1, 0, 1, 5, 5).End(); }},
      {"equal fills, no line", [](Shape* s) { s->Square(1, 1, 0, 0, 0, 10); }},
  };
  for (const Case& c : cases) {
    Shape s;
    s.Solid(0xFF0000FF).Line(20, 0xFF000000);
    c.write(&s);
    ShapeMeshProvider p(s.Done());
    EXPECT_EQ(p.GetLayerCount(), 0u) << c.name;
  }
  // A provider without shape data must still answer queries: it has no layers, and a hit test
  // misses.
  ShapeMeshProvider none(nullptr);
  EXPECT_EQ(none.GetLayerCount(), 0u);
  EXPECT_FALSE(none.HitTestShape(Matrix2D::Identity, 0, 0, 0, nullptr, nullptr));
}

// Two fills on the same path (an edge between two areas) make a fill
// layer; a path with equal fills on both sides adds no fill.
TEST(ShapeMeshProvider, OnlyPathsWithDifferentFillsAddFillKeys) {
  Ptr<ImageBase> image = NewImage();
  Shape s;
  s.Solid(0xFF0000FF).Complex(image.Get(), nullptr, Matrix2D::Identity);
  // The same bitmap on both sides means no edge of that fill, so only the line produces a layer.
  // In the second shape the sides differ and the keys follow the sides, first fill before second:
  // {2, 0}.
  s.Square(2, 2, 1, 0, 0, 10);
  ShapeMeshProvider strokeOnly(s.Done());
  EXPECT_EQ(LayersOf(strokeOnly), (std::vector<LayerRow>{{0, 1, 1, 0}}));
  Shape t;
  t.Solid(0xFF0000FF).Complex(image.Get(), nullptr, Matrix2D::Identity);
  t.Square(2, 1, 0, 0, 0, 10);
  ShapeMeshProvider both(t.Done());
  EXPECT_EQ(KeysOf(both), (std::vector<UInt32>{2, 0}));
}

TEST(ShapeMeshProvider, OnlyOneClampedAxisAlignedBitmapPathIsAnImageLayer) {
  Ptr<ImageBase> image = NewImage();
  // Sine and cosine of 45 degrees, for a turn that leaves neither axis of the bitmap parallel to
  // an axis of the shape.
  const float r = std::sqrt(0.5f);
  struct Case {
    const char* name;
    Matrix2D matrix;
    UInt8 mode;
    bool secondPath;
    UInt32 kind;
  };
  // The first two rows qualify as images; each later row breaks one condition. A quarter turn
  // still passes since its axes stay parallel to the shape's, while an off-axis part as small as
  // 1e-4 beside a scale of 1 is already too much.
  const Case cases[] = {
      {"scaled", Matrix2D(0.05f, 0, 0, 0.05f, 3, 4), ComplexFill::kMode_Clamp, false, kShapeLayer_Image},
      {"quarter turn", Matrix2D(0, -0.05f, 0.05f, 0, 0, 0), ComplexFill::kMode_Clamp, false, kShapeLayer_Image},
      {"rotated", Matrix2D(r, -r, r, r, 0, 0), ComplexFill::kMode_Clamp, false, kShapeLayer_Ordinary},
      {"slightly rotated", Matrix2D(1, -1e-4f, 1e-4f, 1, 0, 0), ComplexFill::kMode_Clamp, false, 0},
      {"repeating", Matrix2D::Identity, ComplexFill::kMode_Smooth, false, kShapeLayer_Ordinary},
      {"two paths", Matrix2D::Identity, ComplexFill::kMode_Clamp, true, kShapeLayer_Ordinary},
  };
  for (const Case& c : cases) {
    Shape s;
    s.Complex(image.Get(), nullptr, c.matrix, c.mode);
    s.Square(1, 0, 0, 0, 0, 100);
    if (c.secondPath) s.Square(1, 0, 0, 200, 0, 100);
    ShapeMeshProvider p(s.Done());
    ASSERT_EQ(p.GetLayerCount(), 1u) << c.name;
    EXPECT_EQ(p.GetLayer(0).Kind, c.kind) << c.name;
  }
  // A bitmap fill with a stroke of its own is not an image.
  Shape s;
  s.Complex(image.Get(), nullptr, Matrix2D::Identity, ComplexFill::kMode_Clamp).Line(20, 0xFF000000);
  s.Square(1, 0, 1, 0, 0, 100);
  ShapeMeshProvider stroked(s.Done());
  // The stroke adds a layer of its own and also turns the fill layer into an ordinary one, so
  // neither row has the image kind.
  EXPECT_EQ(LayersOf(stroked), (std::vector<LayerRow>{{0, 1, 0, 0}, {0, 1, 1, 0}}));
}

// Builds a 3 by 3 block of squares of size 10, one per shape layer, each with its own fill style.
// The second round gives the middle square a different image, which must keep the nine from being
// merged.
TEST(ShapeMeshProvider, NineLayersOfOneBitmapAreOneImageGrid) {
  Ptr<ImageBase> image = NewImage(30, 30), other = NewImage(30, 30);
  for (int odd = 0; odd < 2; ++odd) {
    Shape s;
    for (int i = 0; i < 9; ++i)
      s.Complex(odd && i == 4 ? other.Get() : image.Get(), nullptr, Matrix2D::Identity, ComplexFill::kMode_Clamp);
    for (UInt32 i = 0; i < 9; ++i) {
      // The first square goes into the layer that is already open; calling Layer for it too would
      // put an extra shape layer in front of the nine.
      if (i) s.Layer();
      s.Square(i + 1, 0, 0, float(i % 3) * 10, float(i / 3) * 10, 10);
    }
    ShapeMeshProvider p(s.Done());
    if (odd) {
      EXPECT_EQ(p.GetLayerCount(), 9u) << "two images";
      EXPECT_EQ(p.GetLayer(4).Kind, kShapeLayer_Image);
    } else {
      EXPECT_EQ(LayersOf(p), (std::vector<LayerRow>{{0, 1, 0, kShapeLayer_ImageGrid}}));
    }
  }
}

TEST(ShapeMeshProvider, IdentityBoundsAreComputedWithTheLayers) {
  Shape s;
  s.Solid(0xFF0000FF).Square(1, 0, 0, -5, 10, 20);
  ShapeMeshProvider p(s.Done());
  EXPECT_EQ(p.GetIdentityBounds(), RectF(-5, 10, 15, 30));
  // The square spans x from -5 to 15. Doubled and moved by 1 that is -9 to 31, while y is left as
  // it is.
  EXPECT_EQ(p.GetBounds(Matrix2D(2, 0, 0, 1, 1, 0)), RectF(-9, 10, 31, 30));
}

// ShapeMeshProvider - Morphs

// Aligned paths of a start and an end shape.
struct Morph {
  // Held here so that the source shapes live as long as the provider, even after the builders that
  // wrote them are gone.
  Ptr<ShapeDataWriter> StartShape, EndShape;
  ShapeMeshProvider* Provider = nullptr;
  // The body runs before the members are destroyed, so the provider is released while both shapes
  // still exist.
  ~Morph() {
    if (Provider) Provider->Release();
  }
  // Call it once per object, since the destructor releases one provider. The assertion at the end
  // returns from Make alone; the calling test would go on.
  void Make(ShapeDataWriter* a, ShapeDataWriter* b) {
    StartShape = a;
    EndShape = b;
    Provider = new ShapeMeshProvider(a, b);
    ASSERT_NE(Provider->GetMorph(), nullptr);
  }
  std::vector<ReadPath> Start() const { return ReadAll(Provider->GetMorph()->StartPaths); }
  std::vector<ReadPath> End() const { return ReadAll(Provider->GetMorph()->EndPaths); }
  // The view is a temporary that lives until the end of this full expression. ReadAll copies what
  // it reads into vectors, so the result does not depend on the view.
  std::vector<ReadPath> At(float ratio) const {
    return ReadAll(MorphShapeView(Provider->GetShapeData(), Provider->GetMorph(), ratio));
  }
};

TEST(ShapeMeshProvider, MorphLineAgainstCurveBecomesAQuadraticWithTheMidpointControl) {
  Shape a, b;
  a.Solid(0xFF0000FF).Path(1, 0, 0, 0, 0).To(100, 0).To(100, 100).To(0, 0).End();
  b.Solid(0xFF00FF00).Path(1, 0, 0, 0, 0).To(200, 0).Quad(300, 100, 200, 200).Quad(50, 150, 0, 0).End();
  Morph m;
  m.Make(a.Done(), b.Done());
  const std::vector<ReadPath> start = m.Start(), end = m.End();
  ASSERT_EQ(start.size(), 1u);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(start[0].Kinds, (std::vector<UInt32>{kEdge_Line, kEdge_Quad, kEdge_Quad}));
  EXPECT_EQ(end[0].Kinds, start[0].Kinds);
  // The start's second edge is the line from (100, 0) to (100, 100), which becomes a curve with
  // its control at (100, 50). That curve has the same outline as the line, so the shape at ratio 0
  // is unchanged.
  EXPECT_EQ(start[0].Edges[1], (std::vector<float>{100, 50, 100, 100}));
  EXPECT_EQ(start[0].Edges[2], (std::vector<float>{50, 50, 0, 0}));
  EXPECT_EQ(end[0].Edges[1], (std::vector<float>{300, 100, 200, 200}));
  // Both streams hold the same records, byte for byte in size.
  EXPECT_EQ(m.Provider->GetMorph()->StartPaths.GetDataSize(), m.Provider->GetMorph()->EndPaths.GetDataSize());
  const std::vector<ReadPath> half = m.At(0.5f);
  EXPECT_EQ(half[0].Edges[0], (std::vector<float>{150, 0}));
  // Control and end point are averaged separately: (100, 50) with (300, 100) gives (200, 75), and
  // (100, 100) with (200, 200) gives (150, 150).
  EXPECT_EQ(half[0].Edges[1], (std::vector<float>{200, 75, 150, 150}));
}

// Where the end path has fewer edges, both streams end the path and go on
// with a new one of the same styles: the start from its current point,
// the end from its next path. Where the start runs out first, the start's
// next path takes its own styles.
TEST(ShapeMeshProvider, MorphPathsOfUnequalLengthAreSplitInBothStreams) {
  // The start has paths of 3 and 1 edges, the end of 1 and 3. One pair is made before the end's
  // first path stops, two more before the start's first path stops, and one remains: 1 + 2 + 1
  // edges in three paths on each side.
  Shape a, b;
  a.Solid(0xFF0000FF).Solid(0xFF00FF00).Line(20, 0xFF000000);
  a.Path(1, 0, 1, 0, 0).To(10, 0).To(10, 10).To(0, 10).End();
  a.Path(2, 0, 0, 50, 50).To(60, 50).End();
  b.Solid(0xFF0000FF).Solid(0xFF00FF00).Line(20, 0xFF000000);
  b.Path(0, 0, 0, 0, 0).To(20, 0).End();
  b.Path(0, 0, 0, 100, 100).To(120, 100).To(120, 120).To(140, 140).End();
  Morph m;
  m.Make(a.Done(), b.Done());
  const std::vector<ReadPath> start = m.Start(), end = m.End();
  ASSERT_EQ(start.size(), 3u);
  ASSERT_EQ(end.size(), 3u);
  // The second start path begins at (10, 0), where the first was cut, and the third end path at
  // (120, 120), where the end's second was cut. No point is lost, as each new path begins at the
  // point its edge would have started from.
  const float startPoints[3][2] = {{0, 0}, {10, 0}, {50, 50}};
  const float endPoints[3][2] = {{0, 0}, {100, 100}, {120, 120}};
  const UInt32 edgeCounts[3] = {1, 2, 1};
  // The end shape's paths are written with fill 0, so the 1, 1, 2 expected of both streams can
  // come from the start alone.
  const UInt32 fills[3] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(start[i].Start, (std::vector<float>{startPoints[i][0], startPoints[i][1]})) << i;
    EXPECT_EQ(end[i].Start, (std::vector<float>{endPoints[i][0], endPoints[i][1]})) << i;
    EXPECT_EQ(start[i].Edges.size(), edgeCounts[i]) << i;
    EXPECT_EQ(end[i].Edges.size(), edgeCounts[i]) << i;
    EXPECT_EQ(start[i].Styles[0], fills[i]) << i;
    EXPECT_EQ(end[i].Styles[0], fills[i]) << "the end takes the start's styles";
  }
  EXPECT_EQ(start[1].Edges[1], (std::vector<float>{0, 10}));
  EXPECT_EQ(end[1].Edges[1], (std::vector<float>{120, 120}));
  // The start path after the end ran out pairs with the end's last edge.
  EXPECT_EQ(end[2].Edges[0], (std::vector<float>{140, 140}));
}

// A cubic against a line or a quadratic curve is paired with the other
// edge raised to a cubic, which traces the same curve.
TEST(ShapeMeshProvider, MorphCubicAgainstLowerEdgesRaisesTheirDegree) {
  Shape a, b;
  a.Solid(0xFF0000FF).Path(1, 0, 0, 0, 0).Cubic(0, 30, 30, 30, 30, 0).Quad(60, 30, 90, 0).To(0, 0).End();
  b.Solid(0xFF0000FF).Path(1, 0, 0, 0, 0).To(30, 0).Cubic(40, 10, 80, 10, 90, 0).Cubic(60, -10, 30, -10, 0, 0).End();
  Morph m;
  m.Make(a.Done(), b.Done());
  const std::vector<ReadPath> start = m.Start(), end = m.End();
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].Kinds, (std::vector<UInt32>{kEdge_Cubic, kEdge_Cubic, kEdge_Cubic}));
  EXPECT_EQ(end[0].Kinds, start[0].Kinds);
  // The line (0,0)-(30,0) with its controls at thirds; the quadratic
  // (30,0)-(60,30)-(90,0) with controls at two thirds towards (60,30).
  EXPECT_EQ(end[0].Edges[0], (std::vector<float>{10, 0, 20, 0, 30, 0}));
  // From (30, 0) two thirds of the way to (60, 30) is (50, 20), and from (90, 0) it is (70, 20).
  // The end point stays the same.
  EXPECT_EQ(start[0].Edges[1], (std::vector<float>{50, 20, 70, 20, 90, 0}));
  EXPECT_EQ(start[0].Edges[2], (std::vector<float>{60, 0, 30, 0, 0, 0}));
  // The raised quadratic passes through its midpoint (60, 15).
  const std::vector<float>& c = start[0].Edges[1];
  // The weights 1/8, 3/8, 3/8, 1/8 give a cubic's point at its middle: 3.75 + 18.75 + 26.25 +
  // 11.25 = 60. The sum for y leaves out the two end points because their y is 0.
  const float mx = 0.125f * 30 + 0.375f * c[0] + 0.375f * c[2] + 0.125f * c[4];
  const float my = 0.375f * c[1] + 0.375f * c[3];
  EXPECT_NEAR(mx, 60.0f, 1e-4f);
  EXPECT_NEAR(my, 15.0f, 1e-4f);
  const std::vector<ReadPath> half = m.At(0.5f);
  EXPECT_EQ(half[0].Edges[0], (std::vector<float>{5, 15, 25, 15, 30, 0}));
}

TEST(ShapeMeshProvider, MorphColoursAndWidthsAreExactAtTheEnds) {
  Shape a, b;
  a.Solid(0x80112233).Line(20, 0xFF0000FF).Square(1, 0, 1, 0, 0, 10);
  b.Solid(0xFFFFEEDD).Line(60, 0x00FF0000).Square(1, 0, 1, 0, 0, 30);
  Morph m;
  m.Make(a.Done(), b.Done());
  struct Case {
    float ratio;
    UInt32 fill, line;
    float width;
  };
  // Each colour channel is mixed on its own and a half rounds up: alpha 0x80 with 0xFF is 191.5
  // and gives 0xC0, and 0x11 with 0xFF is 136, or 0x88. At ratios 0 and 1 the styles must come
  // back bit for bit, so the comparisons allow no tolerance.
  const Case cases[] = {
      {0.0f, 0x80112233, 0xFF0000FF, 20},
      {1.0f, 0xFFFFEEDD, 0x00FF0000, 60},
      {0.5f, 0xC0888888, 0x80800080, 40},
  };
  for (const Case& c : cases) {
    FillStyle fill;
    LineStyle line;
    m.Provider->ReadFillStyle(1, &fill, c.ratio);
    m.Provider->ReadLineStyle(1, &line, c.ratio);
    EXPECT_EQ(fill.Color, c.fill) << c.ratio;
    EXPECT_EQ(line.Color, c.line) << c.ratio;
    EXPECT_EQ(line.Width, c.width) << c.ratio;
    // The view must mix styles as the provider does, since both can be asked for the same shape at
    // the same ratio.
    MorphShapeView view(m.Provider->GetShapeData(), m.Provider->GetMorph(), c.ratio);
    view.GetFillStyle(1, &fill);
    view.GetLineStyle(1, &line);
    EXPECT_EQ(fill.Color, c.fill) << "view at " << c.ratio;
    EXPECT_EQ(line.Width, c.width) << "view at " << c.ratio;
  }
}

TEST(ShapeMeshProvider, MorphBoundsCoverBothEndsAndCorrectBoundsFollowTheRatio) {
  Shape a, b;
  a.Solid(0xFF0000FF).Square(1, 0, 0, 0, 0, 10);
  b.Solid(0xFF0000FF).Square(1, 0, 0, 100, 100, 30);
  Morph m;
  m.Make(a.Done(), b.Done());
  // These bounds take no ratio, so they join both ends: 0 to 10 and 100 to 130 make 0 to 130. The
  // correct bounds below use the mixed path, whose sides lie at 50 and at (10 + 130) / 2 = 70.
  EXPECT_EQ(m.Provider->GetIdentityBounds(), RectF(0, 0, 130, 130));
  EXPECT_EQ(m.Provider->GetCorrectBounds(Matrix2D::Identity, 0.5f, nullptr, nullptr), RectF(50, 50, 70, 70));
  EXPECT_TRUE(m.Provider->HitTestShape(Matrix2D::Identity, 60, 60, 0.5f, nullptr, nullptr));
  EXPECT_FALSE(m.Provider->HitTestShape(Matrix2D::Identity, 5, 5, 0.5f, nullptr, nullptr));
  EXPECT_TRUE(m.Provider->HitTestShape(Matrix2D::Identity, 5, 5, 0.0f, nullptr, nullptr));
}

// Differing gradients of the same style index are linked for the
// renderer; equal ones are not.
TEST(ShapeMeshProvider, MorphLinksDifferingGradients) {
  Ptr<GradientData> g1 = NewGradient(0xFF0000FF), g2 = NewGradient(0xFF00FF00), g3 = NewGradient(0xFF0000FF);
  Shape a, b;
  // The first pair of gradients differs in colour. The second pair is two objects with equal
  // contents, so the missing link for g3 shows that contents are compared.
  a.Complex(nullptr, g1.Get(), Matrix2D::Identity).Complex(nullptr, g3.Get(), Matrix2D::Identity);
  a.Square(1, 2, 0, 0, 0, 10);
  b.Complex(nullptr, g2.Get(), Matrix2D::Identity).Complex(nullptr, NewGradient(0xFF0000FF).Get(), Matrix2D::Identity);
  b.Square(1, 2, 0, 0, 0, 10);
  Morph m;
  m.Make(a.Done(), b.Done());
  EXPECT_EQ(g1->GetMorphTarget(), g2.Get());
  EXPECT_EQ(g3->GetMorphTarget(), nullptr);
}

// ShapeMeshProvider - Fill queries

TEST(ShapeMeshProvider, FillDataByFillKindAndFlags) {
  Ptr<ImageBase> image = NewImage();
  Ptr<GradientData> gradient = NewGradient(0xFF00FF00);
  Shape s;
  s.Solid(0xFF0000FF).Complex(nullptr, gradient.Get(), Matrix2D::Identity);
  s.Complex(image.Get(), nullptr, Matrix2D::Identity, ComplexFill::kMode_Clamp);
  s.Square(1, 2, 0, 0, 0, 10);
  s.Layer().Square(3, 0, 0, 50, 0, 10);
  ShapeMeshProvider p(s.Done());
  ASSERT_EQ(LayersOf(p), (std::vector<LayerRow>{{0, 2, 0, 0}, {2, 1, 0, kShapeLayer_Image}}));
  struct Case {
    UInt32 layer, fill, flags;
    UInt32 kind, variant;
    const void* source;
    const VertexFormat* format;
    UInt8 mode;
  };
  // A mask request overrides the fill: the source is null and the mode 0 even for the bitmap, and
  // adding the grid flag changes nothing. Without a mask, that flag moves the bitmap to another
  // shader variant and vertex format. The gradient reports mode 3 although its style was written
  // with 0.
  const Case cases[] = {
      {0, 0, 0, 3, 4, nullptr, &kShapeVertexFormat, 0},
      {0, 1, 0, kFillData_Gradient, 6, gradient.Get(), &kShapeVertexFormat, 3},
      {1, 0, 0, kFillData_Image, 6, image.Get(), &kShapeVertexFormat, ComplexFill::kMode_Clamp},
      {1, 0, kMeshGen_Scale9, kFillData_Image, 11, image.Get(), &kImageVertexFormat, ComplexFill::kMode_Clamp},
      {0, 1, kMeshGen_Mask, kFillData_Mask, 1, nullptr, &kShapeVertexFormat, 0},
      {1, 0, kMeshGen_Mask | kMeshGen_Scale9, kFillData_Mask, 1, nullptr, &kShapeVertexFormat, 0},
  };
  for (const Case& c : cases) {
    PrimitiveFillData d;
    p.GetFillData(d, c.layer, c.fill, c.flags);
    const std::string what = std::to_string(c.layer) + "/" + std::to_string(c.fill) + "/" + std::to_string(c.flags);
    EXPECT_EQ(d.Kind, c.kind) << what;
    EXPECT_EQ(d.ShaderVariant, c.variant) << what;
    EXPECT_EQ(d.pSource, c.source) << what;
    EXPECT_EQ(d.pFormat, c.format) << what;
    EXPECT_EQ(d.FillMode, c.mode) << what;
  }
}

// Compares the whole 2 by 4 array with an absolute tolerance, which suits the small numbers used
// here but would be too strict for large translations.
bool NearMatrix(const Matrix2D& a, const Matrix2D& b, float eps = 1e-5f) {
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.M[r][c] - b.M[r][c]) > eps) return false;
  return true;
}

TEST(ShapeMeshProvider, FillMatricesMapShapePointsToTextureCoordinates) {
  Ptr<ImageBase> image = NewImage(4, 2);
  Ptr<GradientData> gradient = NewGradient(0xFF00FF00);
  Shape s;
  s.Solid(0xFF0000FF).Complex(nullptr, gradient.Get(), Matrix2D(2, 0, 0, 3, 1, 1));
  s.Complex(image.Get(), nullptr, Matrix2D(0.5f, 0, 0, 0.5f, 0, 0));
  s.Square(1, 2, 0, 0, 0, 10).Square(3, 0, 0, 20, 0, 10);
  ShapeMeshProvider p(s.Done());
  ASSERT_EQ(KeysOf(p), (std::vector<UInt32>{0, 2, 3}));
  // Filled with a value that none of the expected matrices contains, so an entry the call failed
  // to write would be noticed.
  Matrix2D out(9, 9, 9, 9, 9, 9);
  p.GetFillMatrix(nullptr, out, 0, 0);
  EXPECT_EQ(out, Matrix2D::Identity) << "solid fills";
  p.GetFillMatrix(nullptr, out, 0, 1);
  EXPECT_EQ(out, Matrix2D(2, 0, 0, 3, 1, 1));
  // Bitmaps go on through the image's texture-coordinate matrix.
  p.GetFillMatrix(nullptr, out, 0, 2);
  // The fill matrix scales by 0.5 into pixels, and dividing by the image's 4 by 2 pixels gives 0.5
  // / 4 = 0.125 and 0.5 / 2 = 0.25.
  EXPECT_TRUE(NearMatrix(out, Matrix2D(0.125f, 0, 0, 0.25f, 0, 0)));
}

// Between the ends the fill follows the interpolated inverse: fill space
// scaled by 1/2 at the start and 1/4 at the end is scaled by 3/8 halfway.
TEST(ShapeMeshProvider, MorphFillMatrixInterpolatesTheInverses) {
  Ptr<GradientData> ga = NewGradient(0xFF00FF00), gb = NewGradient(0xFF0000FF);
  Shape a, b;
  a.Complex(nullptr, ga.Get(), Matrix2D(2, 0, 0, 2, 0, 0)).Square(1, 0, 0, 0, 0, 10);
  b.Complex(nullptr, gb.Get(), Matrix2D(4, 0, 0, 4, 8, 0)).Square(1, 0, 0, 0, 0, 10);
  Morph m;
  m.Make(a.Done(), b.Done());
  Mesh request;
  struct Case {
    float ratio;
    Matrix2D expected;
  };
  // For the halfway row, the end's inverse is x / 4 - 2 and the start's is x / 2. Their mean is 3x
  // / 8 - 1, and inverting that gives a scale of 8/3 and an offset of 8/3. Mixing the matrices
  // directly would give 3 and 4 instead.
  const Case cases[] = {
      {0.0f, Matrix2D(2, 0, 0, 2, 0, 0)},
      {1.0f, Matrix2D(4, 0, 0, 4, 8, 0)},
      {0.5f, Matrix2D(8.0f / 3, 0, 0, 8.0f / 3, 8.0f / 3, 0)},
  };
  for (const Case& c : cases) {
    request.MorphRatio = c.ratio;
    Matrix2D out;
    m.Provider->GetFillMatrix(&request, out, 0, 0);
    EXPECT_TRUE(NearMatrix(out, c.expected)) << c.ratio;
  }
  Matrix2D noRequest;
  m.Provider->GetFillMatrix(nullptr, noRequest, 0, 0);
  EXPECT_EQ(noRequest, Matrix2D(2, 0, 0, 2, 0, 0)) << "without a request the start";
}

// ShapeMeshProvider - Bounds and hit tests

// A round-jointed line of width 100 from (0, 0) to (1000, 0): with the
// toolkit a point 0.4 widths off it hits and 0.6 widths misses; without
// one only fills count.
TEST(ShapeMeshProvider, StrokesHitOnlyWithAToolkit) {
  Shape s;
  s.Solid(0xFF0000FF).Line(100, 0xFF000000);
  s.Path(0, 0, 1, 0, 0).To(1000, 0).End();
  s.Square(1, 0, 0, 0, 500, 100);
  ShapeMeshProvider p(s.Done());
  StrokeToolkit toolkit;
  struct Case {
    float x, y;
    bool withToolkit, without;
  };
  // Half the width is 50, so points 40 away hit and points 60 away miss, both beside the line and
  // beyond its round ends. The last point lies inside the filled square and needs no toolkit.
  const Case cases[] = {
      {500, 40, true, false}, {500, 60, false, false}, {-40, 0, true, false},
      {1060, 0, false, false}, {50, 550, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.HitTestShape(Matrix2D::Identity, c.x, c.y, 0, &toolkit, nullptr), c.withToolkit) << c.x << "," << c.y;
    EXPECT_EQ(p.HitTestShape(Matrix2D::Identity, c.x, c.y, 0, nullptr, nullptr), c.without) << c.x << "," << c.y;
  }
  // Under a matrix the width scales with it.
  EXPECT_TRUE(p.HitTestShape(Matrix2D(2, 0, 0, 2, 0, 0), 1000, 80, 0, &toolkit, nullptr));
  EXPECT_TRUE(p.HitTest(Matrix2D::Identity, 500, 40, 0, &toolkit, nullptr, nullptr));
}

// A miter joint at a sharp corner reaches far past the path: only the
// toolkit's outline finds its tip; the estimate and round joints grow the
// path by half the width.
TEST(ShapeMeshProvider, CorrectBoundsMeasureStrokesWithAToolkit) {
  StrokeToolkit toolkit;
  for (UInt32 join : {0x00u, 0x20u}) {
    Shape s;
    // The corner at (100, 0) has an angle of about 16.7 degrees, so a miter tip lies about 6.9
    // half widths from it, near x = 168. The limit of 10 leaves room for that; the builder's
    // default of 3 would not.
    s.Line(20, 0xFF000000, join, 10.0f);
    s.Path(0, 0, 1, 0, 0).To(100, 0).To(0, 30).To(0, 0).End();
    ShapeMeshProvider p(s.Done());
    const RectF exact = p.GetCorrectBounds(Matrix2D::Identity, 0, &toolkit, nullptr);
    const RectF estimate = p.GetCorrectBounds(Matrix2D::Identity, 0, nullptr, nullptr);
    // Without the toolkit the join makes no difference: 100 plus half the width of 20 is 110 for
    // both.
    EXPECT_NEAR(estimate.x2, 110, 1e-3f) << join;
    EXPECT_NEAR(estimate.y1, -10, 1e-3f) << join;
    if (join)
      EXPECT_GT(exact.x2, 160) << "the miter tip at (100, 0)";
    else
      EXPECT_NEAR(exact.x2, 110, 0.5f);
    EXPECT_LE(exact.x1, -9.5f) << join;
  }
}

// Under a grid scaled 3 times, a square in the bottom right corner area
// keeps its size in the parent's space, so it moves towards the corner:
// 92..98 becomes 97.33..99.33 in shape space.
TEST(ShapeMeshProvider, HitTestUnderAGridMapsTheShapesPoints) {
  Shape s;
  s.Solid(0xFF0000FF).Square(1, 0, 0, 92, 92, 6);
  ShapeMeshProvider p(s.Done());
  // In the parent's space the bounds are 300 wide and the corner area keeps its 10 units, so 92
  // lies 8 from the edge, at 292. Divided by the scale of 3 that is 97.33; likewise 98 gives 298 /
  // 3 = 99.33.
  const Scale9GridInfo grid(RectF(10, 10, 90, 90), Matrix2D(3, 0, 0, 3, 0, 0), Matrix2D::Identity,
                            RectF(0, 0, 100, 100));
  struct Case {
    float x, y;
    bool plain, underGrid;
  };
  // One point is in the plain square alone, one in the moved square alone, and one in the narrow
  // overlap from 97.33 to 98, so neither result can pass for the other.
  const Case cases[] = {{96, 96, true, false}, {99, 99, false, true}, {97.5f, 97.5f, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.HitTestShape(Matrix2D::Identity, c.x, c.y, 0, nullptr, nullptr), c.plain) << c.x;
    EXPECT_EQ(p.HitTestShape(Matrix2D::Identity, c.x, c.y, 0, nullptr, nullptr, &grid), c.underGrid) << c.x;
  }
}

// Under a grid the fill follows its paths' box as the grid moves its
// corners: the corrected matrix maps each moved corner where the plain
// fill matrix maps the corner itself.
TEST(ShapeMeshProvider, FillMatrixUnderAGridFollowsTheMovedBox) {
  Ptr<GradientData> gradient = NewGradient(0xFF00FF00);
  const Matrix2D fillMatrix(0.01f, 0, 0, 0.02f, 1, 2);
  Shape s;
  // The box runs from 80 to 95 in x and so crosses the grid line at 90. Its right side moves with
  // the corner area and its left side with the stretched middle, so its size changes as well as
  // its place.
  s.Complex(nullptr, gradient.Get(), fillMatrix).Square(1, 0, 0, 80, 20, 15);
  ShapeMeshProvider p(s.Done());
  Scale9GridData data;
  data.Grid = RectF(10, 10, 90, 90);
  data.Bounds = RectF(0, 0, 100, 100);
  data.ContainerMatrix = Matrix2D(3, 0, 0, 2, 0, 0);
  Mesh request;
  request.pScale9 = &data;
  Matrix2D out;
  p.GetFillMatrix(&request, out, 0, 0);
  const Scale9GridInfo info(data, Matrix2D::Identity);
  // Three corners that are not on one line fix an affine matrix completely, so the fourth needs no
  // check.
  for (const PointF& corner : {PointF(80, 20), PointF(95, 20), PointF(95, 35)}) {
    PointF moved = corner;
    info.Transform(&moved.x, &moved.y);
    const PointF a = out.Transform(moved), b = fillMatrix.Transform(corner);
    EXPECT_NEAR(a.x, b.x, 1e-4f) << corner.x << "," << corner.y;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << corner.x << "," << corner.y;
  }
  PointF moved(95, 35);
  info.Transform(&moved.x, &moved.y);
  // Guards the comparison above: if the grid left the box where it was, the plain fill matrix
  // would pass as well.
  EXPECT_GT(std::fabs(moved.x - 95) + std::fabs(moved.y - 35), 1.0f) << "the grid moves the box";
}

// ShapeMeshProvider - Key sets

TEST(ShapeMeshProvider, DestroyedProviderReleasesItsKeySet) {
  Ptr<MeshCacheKeyRegistry> registry = Ptr<MeshCacheKeyRegistry>::Adopt(new MeshCacheKeyRegistry(Memory::GetGlobalHeap()));
  Shape s;
  s.Solid(0xFF0000FF).Square(1, 0, 0, 0, 0, 10);
  // Allocated with new, unlike in the tests above, because the test must choose the moment the
  // last reference goes and look at the registry afterwards.
  ShapeMeshProvider* p = new ShapeMeshProvider(s.Done());
  const float key[4] = {1, 1, 0, 0};
  float tolerances[18] = {};
  tolerances[4] = 0.5f;
  tolerances[5] = 2.0f;
  MeshCacheKey* k = MeshCacheKeyRegistry::FindOrCreateKey(registry.Get(), p, &p->KeySet, 0, key, tolerances);
  ASSERT_NE(k, nullptr);
  // The set is reached through the key, and the reference held on k keeps it readable after the
  // provider is gone. It must not be used once k is released and the release list processed.
  MeshCacheKeySet* set = k->GetKeySet();
  EXPECT_TRUE(set->IsValid());
  EXPECT_EQ(set->GetProvider(), p);
  EXPECT_EQ(registry->GetActiveSetCount(), 1u);
  // Destroying the provider marks its set invalid and moves it from the active to the released
  // sets. It cannot go entirely yet because a key in it is still referenced.
  p->Release();
  EXPECT_FALSE(set->IsValid());
  EXPECT_EQ(registry->GetActiveSetCount(), 0u);
  EXPECT_EQ(registry->GetReleasedSetCount(), 1u);
  k->Release();
  // Released sets are freed here, not at the moment the last key is let go, so the key's release
  // has to come first for the count to reach 0.
  registry->ProcessReleaseList();
  EXPECT_EQ(registry->GetReleasedSetCount(), 0u);

  // Never keyed: nothing to release.
  ShapeMeshProvider* unkeyed = new ShapeMeshProvider(nullptr);
  unkeyed->Release();
  EXPECT_EQ(registry->GetReleasedSetCount(), 0u);
}

// DrawingMeshProvider

TEST(DrawingMeshProvider, LayersAreBuiltFromWhatWasDrawnWhenDrawingEnds) {
  DrawingMeshProvider* p = new DrawingMeshProvider();
  // The writer belongs to the provider, so the test does not release it and stops using it before
  // the provider goes.
  ShapeDataWriter* d = p->GetDrawing();
  ASSERT_NE(d, nullptr);
  FillStyle fill;
  fill.Color = 0xFF0000FF;
  LineStyle line;
  line.Width = 20;
  ASSERT_TRUE(d->AddFillStyle(fill) && d->AddLineStyle(line));
  ASSERT_TRUE(d->StartPath(1, 0, 1) && d->MoveTo(0, 0) && d->LineTo(40, 0) && d->LineTo(40, 40) && d->ClosePath());
  // Layers are not built while drawing is going on, even though a finished path is already
  // present; EndDrawing ends the shape and builds them.
  EXPECT_EQ(p->GetLayerCount(), 0u);
  p->EndDrawing();
  EXPECT_EQ(d->GetState(), ShapeDataWriter::kState_Ended);
  EXPECT_EQ(LayersOf(*p), (std::vector<LayerRow>{{0, 1, 0, 0}, {0, 1, 1, 0}}));
  EXPECT_EQ(p->GetShapeData(), d);
  // The fill and the stroke's estimate: half its width of 20 all round.
  const RectF b = p->GetIdentityBounds();
  EXPECT_NEAR(b.x1, -10, 1e-4f);
  EXPECT_NEAR(b.y1, -10, 1e-4f);
  EXPECT_NEAR(b.x2, 50, 1e-4f);
  EXPECT_NEAR(b.y2, 50, 1e-4f);
  // The path is a triangle with corners (0, 0), (40, 0) and (40, 40), so (30, 10) is well inside.
  // With no toolkit given, the hit comes from the fill.
  EXPECT_TRUE(p->HitTestShape(Matrix2D::Identity, 30, 10, 0, nullptr, nullptr));
  p->Release();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
