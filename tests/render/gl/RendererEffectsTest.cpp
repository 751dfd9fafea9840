// The renderer front end's filters on the headless fixture: a filtered
// node is drawn through a filter primitive once and then from the cached
// result while only moved, drawn again after a scale or a change beneath
// it; cache-as-bitmap shows its content from the cache; without a
// temporary target the node is drawn unfiltered.
#include "tests/render/gl/RendererFixture.h"

#include <cmath>
#include <vector>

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

TEST_F(RendererEffectsTest, FilteredContentFarFromTheOriginIsDrawn) {
  // The filter's target is smaller than the distance of the content from
  // the origin: nothing may be culled against the target's own size.
  struct Case {
    const char* name;
    Ptr<Filter> filter;
    bool cacheAsBitmap;
  };
  const Case cases[] = {{"cached bitmap", nullptr, true}, {"blur", Ptr<Filter>(Blur(2).Get()), false}};
  for (const Case& c : cases) {
    ContextEntry* sprite = AddSprite(0xFFFF0000u, RectF(40, 40, 56, 56));
    SetFilters(sprite, c.filter.Get(), c.cacheAsBitmap);
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u) << c.name;
    EXPECT_EQ(ReadPixel(48, 48), kRed) << c.name;
    EXPECT_EQ(ReadPixel(20, 20), kWhite) << c.name;
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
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

TEST_F(RendererEffectsTest, ShadowPastTheOffsetCapDrawsAsTheCappedOne) {
  // A shadow a million twips away is drawn 2048 pixels away: the same
  // pixels, the shadow off the view in both.
  const float offsets[] = {1.0e6f, kFilterOffsetCapPixels * 20.0f};
  std::vector<Rgba> rows[2];
  for (int i = 0; i < 2; ++i) {
    ContextEntry* sprite = AddSprite(0xFFFF0000u, RectF(4, 4, 20, 20));
    Ptr<ShadowFilter> shadow = Ptr<ShadowFilter>::Adopt(new ShadowFilter());
    shadow->BlurX = shadow->BlurY = 4.0f * 20.0f;
    shadow->OffsetX = -offsets[i];
    shadow->OffsetY = 0.0f;
    SetFilters(sprite, shadow.Get(), false);
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u) << i;
    for (SInt32 x = 0; x < 32; ++x) rows[i].push_back(ReadPixel(x, 12));
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
  EXPECT_EQ(rows[0][12], kRed);
  EXPECT_EQ(rows[0][2], kWhite);
  for (SInt32 x = 0; x < 32; ++x) EXPECT_EQ(rows[0][x], rows[1][x]) << "x " << x;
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

TEST_F(RendererEffectsTest, TurnedScaleNineSpriteKeepsItsCorners) {
  // The sprite of the test above turned a quarter turn, by its parent or
  // by its own matrix: (x, y) of the unturned frame lands at (64 - y, x).
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } cases[] = {
      {61, 3, kRed},    // top left square, kept at 2 x 2
      {59, 5, kBlue},   // past it
      {57, 7, kBlue},
      {3, 61, kRed},    // bottom right square
      {6, 58, kBlue},
      {32, 32, kBlue},  // the stretched centre
  };
  for (bool byParent : {true, false}) {
    ContextEntry* parent = AddContainer();
    if (byParent) ASSERT_TRUE(NodeRef(parent).SetMatrix(Matrix2D(0, -1, 1, 0, 64, 0)));
    ContextEntry* sprite = AddContainer(parent);
    AddRect(0xFF0000FFu, RectF(0, 0, 20, 20), sprite);
    AddRect(0xFFFF0000u, RectF(0, 0, 2, 2), sprite);
    AddRect(0xFFFF0000u, RectF(18, 18, 20, 20), sprite);
    ASSERT_TRUE(NodeRef(sprite).SetMatrix(byParent ? Matrix2D(3, 0, 0, 3, 2, 2) : Matrix2D(0, -3, 3, 0, 62, 2)));
    ASSERT_TRUE(NodeRef(sprite).SetScale9Grid(RectF(4, 4, 16, 16)));
    DrawFrame();
    for (const auto& c : cases)
      EXPECT_EQ(ReadPixel(c.X, c.Y), c.Want) << (byParent ? "parent " : "own ") << c.X << "," << c.Y;
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

// Signed distance of p from the edge a -> b of a polygon wound as the
// quad is (positive inside).
float EdgeDistance(const PointF& a, const PointF& b, const PointF& p, float winding) {
  const float ex = b.x - a.x, ey = b.y - a.y;
  const float len = std::sqrt(ex * ex + ey * ey);
  return winding * (ex * (p.y - a.y) - ey * (p.x - a.x)) / len;
}

TEST_F(RendererEffectsTest, SquareTurnedAboutYCoversTheProjectedQuad) {
  // A 32 x 32 red square centred in the viewport, turned 60 degrees about
  // y, seen by a camera 61.5 pixels in front of the z = 0 plane through a
  // 55 degree perspective: the z = 0 plane fills the 64 x 64 viewport.
  ContextEntry* sprite = AddContainer();
  AddRect(0xFFFF0000u, RectF(-16, -16, 16, 16), sprite);
  AffineMatrix3D world;
  world.AppendRotationY(60.0f * 3.14159265f / 180.0f);
  world.AppendTranslation(32, 32, 0);
  ASSERT_TRUE(NodeRef(sprite).SetMatrix3D(world));
  const float fov = 55.0f * 3.14159265f / 180.0f;
  const float d = 32.0f / std::tan(0.5f * fov);
  AffineMatrix3D view;
  view.M[0][0] = 1, view.M[0][3] = -32;
  view.M[1][1] = -1, view.M[1][3] = 32;
  view.M[2][2] = -1, view.M[2][3] = -d;
  ProjectionMatrix projection;
  ASSERT_TRUE(projection.SetPerspective(fov, 1.0f, 1.0f, 1000.0f));
  // The states sit on the root, above the 3D node.
  ASSERT_TRUE(NodeRef(mpRoot).SetViewMatrix3D(view));
  ASSERT_TRUE(NodeRef(mpRoot).SetProjectionMatrix3D(projection));
  DrawFrame();

  ProjectionMatrix viewProjection, full;
  viewProjection.SetProduct(projection, view);
  full.SetProduct(viewProjection, world);
  PointF quad[4];
  ASSERT_TRUE(ProjectRect3D(full, RectF(-16, -16, 16, 16), float(kWidth), float(kHeight), quad));
  // Turned, the square is narrower than it is high.
  EXPECT_LT(quad[1].x - quad[0].x, 24.0f);
  const float winding = EdgeDistance(quad[0], quad[1], quad[2], 1.0f) > 0 ? 1.0f : -1.0f;
  int inside = 0, outside = 0;
  for (SInt32 y = 0; y < kHeight; ++y) {
    for (SInt32 x = 0; x < kWidth; ++x) {
      const PointF centre(float(x) + 0.5f, float(y) + 0.5f);
      float nearest = 1e9f;
      for (int i = 0; i < 4; ++i) {
        const float e = EdgeDistance(quad[i], quad[(i + 1) % 4], centre, winding);
        if (e < nearest) nearest = e;
      }
      if (nearest > 1.0f) {
        ++inside;
        EXPECT_EQ(ReadPixel(x, y), kRed) << "inside at " << x << "," << y;
      } else if (nearest < -1.0f) {
        ++outside;
        EXPECT_EQ(ReadPixel(x, y), kWhite) << "outside at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(inside, 300);
  EXPECT_GT(outside, 2000);
}

TEST_F(RendererEffectsTest, UnturnedThreeDNodeWithoutStatesDrawsWhereTheFlatOneWould) {
  // The default view puts the z = 0 plane on the viewport's pixels.
  ContextEntry* sprite = AddContainer();
  AddRect(0xFFFF0000u, RectF(0, 0, 20, 10), sprite);
  AffineMatrix3D world;
  world.AppendTranslation(8, 30, 0);
  ASSERT_TRUE(NodeRef(sprite).SetMatrix3D(world));
  DrawFrame();
  EXPECT_EQ(ReadPixel(9, 31), kRed);
  EXPECT_EQ(ReadPixel(27, 39), kRed);
  EXPECT_EQ(ReadPixel(7, 35), kWhite);
  EXPECT_EQ(ReadPixel(29, 35), kWhite);
  EXPECT_EQ(ReadPixel(15, 41), kWhite);

  // Pushed away (z > 0) it shrinks towards the centre.
  world.AppendTranslation(0, 0, 200);
  ASSERT_TRUE(NodeRef(sprite).SetMatrix3D(world));
  DrawFrame();
  EXPECT_EQ(ReadPixel(9, 31), kWhite);
  EXPECT_EQ(ReadPixel(27, 39), kWhite);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
