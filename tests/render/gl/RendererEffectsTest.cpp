// The renderer front end's filters on the headless fixture: a filtered
// node is drawn through a filter primitive once and then from the cached
// result while only moved, drawn again after a scale or a change beneath
// it; cache-as-bitmap shows its content from the cache; without a
// temporary target the node is drawn unfiltered.
#include "tests/render/gl/RendererFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Temporary targets get textures of mManager's format.
class RendererEffectsTest : public RendererFixture {
 protected:
  bool MakeHAL() override { return InitWithTargetFormatManager(); }
  // A container under the root holding one shape of colour over rect.
  ContextEntry* AddSprite(UInt32 color, const RectF& rect, ContextEntry** shapeOut = nullptr) {
    ContextEntry* sprite = AddContainer();
    ContextEntry* shape = AddRect(color, rect, sprite);
    if (shapeOut) *shapeOut = shape;
    return sprite;
  }
  void SetFilters(ContextEntry* e, Filter* filter, bool cacheAsBitmap) {
    Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, filter));
    ASSERT_TRUE(set && set->SetCacheAsBitmap(cacheAsBitmap));
    ASSERT_TRUE(NodeRef(e).SetFilters(set.Get()));
  }
  // Whether each of c's red and green lies strictly between a's and b's
  // where those differ.
  static bool IsBetween(const Rgba& c, const Rgba& a, const Rgba& b) {
    auto inside = [](int v, int x, int y) { return v > (x < y ? x : y) && v < (x > y ? x : y); };
    return (a.G == b.G || inside(c.G, a.G, b.G)) && (a.R == b.R || inside(c.R, a.R, b.R));
  }
};

Ptr<BlurFilter> Blur(float pixels) {
  Ptr<BlurFilter> blur = Ptr<BlurFilter>::Adopt(new BlurFilter());
  blur->BlurX = blur->BlurY = pixels * 20.0f;
  return blur;
}

TEST_F(RendererEffectsTest, BlurIsFilteredOnceWhileMovedAndAgainAfterAScale) {
  ContextEntry* sprite = AddSprite(0xFFFF0000u, RectF(0, 0, 16, 16));
  SetFilters(sprite, Blur(6).Get(), false);
  NodeRef ref(sprite);
  ASSERT_TRUE(ref.SetMatrix(Matrix2D(1, 0, 0, 1, 10, 10)));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u);
  EXPECT_EQ(mRenderer->GetStats().FiltersReused, 0u);
  ExpectNear(ReadPixel(18, 18), kRed, 2, "centre");
  // The blur spreads red past the edge and softens the edge itself.
  EXPECT_TRUE(IsBetween(ReadPixel(8, 18), kWhite, kRed)) << "outside the left edge";
  EXPECT_TRUE(IsBetween(ReadPixel(10, 18), kWhite, kRed)) << "on the left edge";
  ExpectNear(ReadPixel(18, 2), kWhite, 2, "far above");

  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(ref.SetMatrix(Matrix2D(1, 0, 0, 1, 10.0f + 8.0f * frame, 10)));
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 0u) << "frame " << frame;
    EXPECT_EQ(mRenderer->GetStats().FiltersReused, 1u) << "frame " << frame;
  }
  // The cached result moved with the node: 24 pixels to the right.
  ExpectNear(ReadPixel(42, 18), kRed, 2, "moved centre");
  EXPECT_TRUE(IsBetween(ReadPixel(34, 18), kWhite, kRed)) << "moved left edge";
  ExpectNear(ReadPixel(20, 18), kWhite, 2, "where it was");

  ASSERT_TRUE(ref.SetMatrix(Matrix2D(1.5f, 0, 0, 1.5f, 10, 10)));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u);
  EXPECT_EQ(mRenderer->GetStats().FiltersReused, 0u);
  ExpectNear(ReadPixel(22, 22), kRed, 2, "scaled centre");
}

TEST_F(RendererEffectsTest, CachedBitmapRedrawsFromItsCacheUntilItsContentChanges) {
  ContextEntry* shape = nullptr;
  ContextEntry* sprite = AddSprite(0xFFFF0000u, RectF(4, 4, 20, 20), &shape);
  SetFilters(sprite, nullptr, true);
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u);
  // The cache holds the content as drawn: sharp edges, nothing around.
  EXPECT_EQ(ReadPixel(5, 5), kRed);
  EXPECT_EQ(ReadPixel(19, 19), kRed);
  EXPECT_EQ(ReadPixel(3, 12), kWhite);
  EXPECT_EQ(ReadPixel(21, 12), kWhite);

  for (int frame = 0; frame < 2; ++frame) {
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 0u);
    EXPECT_EQ(mRenderer->GetStats().FiltersReused, 1u);
    // The shape itself is not drawn: only the cached result stands.
    EXPECT_EQ(mRenderer->GetStats().NodesDrawn, 0u);
    EXPECT_EQ(ReadPixel(12, 12), kRed);
    EXPECT_EQ(ReadPixel(21, 12), kWhite);
  }

  // A change beneath the node redraws the cache.
  ASSERT_TRUE(ShapeNodeRef(shape).SetMeshProvider(RectProvider(0xFF0000FFu, RectF(4, 4, 20, 20)).Get()));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u);
  EXPECT_EQ(ReadPixel(12, 12), kBlue);

  // Removing the flag draws the content straight again.
  ASSERT_TRUE(NodeRef(sprite).SetFilters(nullptr));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn + mRenderer->GetStats().FiltersReused, 0u);
  EXPECT_EQ(mRenderer->GetStats().NodesDrawn, 1u);
  EXPECT_EQ(ReadPixel(12, 12), kBlue);
}

TEST_F(RendererEffectsTest, FiltersWithoutEffectDrawTheContentStraight) {
  ContextEntry* sprite = AddSprite(0xFFFF0000u, RectF(4, 4, 20, 20));
  SetFilters(sprite, Blur(1).Get(), false);  // one pixel: no effect
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 0u);
  EXPECT_EQ(ReadPixel(4, 12), kRed);
  EXPECT_EQ(ReadPixel(3, 12), kWhite);
}

TEST_F(RendererEffectsTest, WithoutATemporaryTargetTheNodeIsDrawnUnfiltered) {
  // GL ES 2 cannot draw into alpha textures: no temporary target.
  mManager->TargetFormat = ImageFormat::A8;
  ContextEntry* sprite = AddSprite(0xFFFF0000u, RectF(4, 4, 20, 20));
  SetFilters(sprite, Blur(6).Get(), false);
  for (int frame = 0; frame < 2; ++frame) {
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().FiltersReused, 0u) << "frame " << frame;
    EXPECT_EQ(ReadPixel(4, 12), kRed) << "frame " << frame;
    EXPECT_EQ(ReadPixel(19, 12), kRed) << "frame " << frame;
    EXPECT_EQ(ReadPixel(2, 12), kWhite) << "frame " << frame;
  }
}

TEST_F(RendererEffectsTest, ScaleNineSpriteScaledThreeTimesKeepsItsCorners) {
  // A 20 x 20 blue sprite with red 2 x 2 squares in two corners, its grid
  // 4 pixels in from each side, drawn at (2, 2) scaled x3 (60 x 60).
  struct Case {
    SInt32 X, Y;
    Rgba Want;
  };
  const Case withGrid[] = {
      {3, 3, kRed},     // top left square, kept at 2 x 2
      {5, 5, kBlue},    // past it: scaled, the square would reach 8
      {7, 7, kBlue},
      {61, 61, kRed},   // bottom right square, kept at 2 x 2
      {58, 58, kBlue},  // scaled, the square would start at 56
      {32, 32, kBlue},  // the stretched centre
      {63, 32, kWhite},
  };
  const Case withoutGrid[] = {{3, 3, kRed}, {7, 7, kRed}, {58, 58, kRed}, {32, 32, kBlue}};
  for (bool grid : {true, false}) {
    ContextEntry* sprite = AddContainer();
    AddRect(0xFF0000FFu, RectF(0, 0, 20, 20), sprite);
    AddRect(0xFFFF0000u, RectF(0, 0, 2, 2), sprite);
    AddRect(0xFFFF0000u, RectF(18, 18, 20, 20), sprite);
    ASSERT_TRUE(NodeRef(sprite).SetMatrix(Matrix2D(3, 0, 0, 3, 2, 2)));
    if (grid) ASSERT_TRUE(NodeRef(sprite).SetScale9Grid(RectF(4, 4, 16, 16)));
    DrawFrame();
    const Case* cases = grid ? withGrid : withoutGrid;
    const size_t count = grid ? sizeof(withGrid) / sizeof(Case) : sizeof(withoutGrid) / sizeof(Case);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(ReadPixel(cases[i].X, cases[i].Y), cases[i].Want)
          << (grid ? "grid " : "no grid ") << cases[i].X << "," << cases[i].Y;
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
