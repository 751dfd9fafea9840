#include "render/GradientImage.h"

#include "kernel/Heap.h"
#include "render/TextureBase.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Render {
namespace {

struct Stop {
  UInt8 ratio;
  UInt32 color;
};

Ptr<GradientData> Make(UInt8 kind, std::initializer_list<Stop> stops, UInt8 interpolation = 0, UInt8 spread = 0,
                       float focal = 0.0f) {
  Ptr<GradientData> g = Ptr<GradientData>::Adopt(
      GradientData::Create(Memory::GetGlobalHeap(), kind, UInt16(stops.size()), interpolation));
  if (!g) return g;
  UInt16 i = 0;
  for (const Stop& s : stops) {
    g->GetRecords()[i].Ratio = s.ratio;
    g->GetRecords()[i].ColorValue = Color(s.color);
    ++i;
  }
  g->SetSpreadMode(spread);
  g->SetFocalPoint(focal);
  return g;
}

// Pixel (x, y) of an R8G8B8A8 image as 0xAARRGGBB.
UInt32 PixelAt(RawImage* image, UInt32 x, UInt32 y) {
  ImagePlane plane;
  if (!image->GetImageData().GetPlane(0, &plane)) return 0xDEADBEEF;
  const UInt8* p = plane.GetRow(y) + 4 * x;
  return (UInt32(p[3]) << 24) | (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2];
}

UInt32 PixelAt(const Ptr<RawImage>& image, UInt32 x, UInt32 y) { return PixelAt(image.Get(), x, y); }

bool Near(UInt32 a, UInt32 b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST(GradientRamp, StopsAndTheSpansBetween) {
  struct Case {
    const char* name;
    Ptr<GradientData> gradient;
    int index;
    UInt32 expect;
  };
  Ptr<GradientData> twoStops = Make(GradientData::kLinear, {{64, 0xFFFF0000}, {192, 0x000000FF}});
  Ptr<GradientData> sharp = Make(GradientData::kLinear, {{0, 0xFF000000}, {100, 0xFFFF0000}, {100, 0xFF00FF00}});
  Ptr<GradientData> linearRgb =
      Make(GradientData::kLinear, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, GradientData::kInterpolationLinearRGB);
  const Case cases[] = {
      {"before the first stop", twoStops, 0, 0xFFFF0000},
      {"on the first stop", twoStops, 64, 0xFFFF0000},
      {"half way", twoStops, 128, 0x80800080},
      {"after the last stop", twoStops, 255, 0x000000FF},
      {"equal ratios take the later stop", sharp, 100, 0xFF00FF00},
      {"before equal ratios", sharp, 99, 0xFFFC0000},
      {"linear RGB half way is lighter", linearRgb, 128, 0xFFBCBCBC},
      {"linear RGB ends", linearRgb, 255, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.gradient);
    UInt32 ramp[256];
    BuildGradientRamp(*c.gradient, ramp);
    EXPECT_TRUE(Near(ramp[c.index], c.expect, 1)) << c.name << ": " << std::hex << ramp[c.index];
  }

  Ptr<GradientData> none = Make(GradientData::kLinear, {});
  UInt32 ramp[256];
  BuildGradientRamp(*none, ramp);
  EXPECT_EQ(ramp[0], 0u);
  EXPECT_EQ(ramp[255], 0u);
}

TEST(GradientSpread, PadRepeatReflect) {
  struct Case {
    float t;
    UInt8 mode;
    float expect;
  };
  const Case cases[] = {
      {1.25f, GradientData::kSpreadPad, 1.0f},     {-0.5f, GradientData::kSpreadPad, 0.0f},
      {1.25f, GradientData::kSpreadRepeat, 0.25f}, {-0.25f, GradientData::kSpreadRepeat, 0.75f},
      {1.25f, GradientData::kSpreadReflect, 0.75f}, {2.25f, GradientData::kSpreadReflect, 0.25f},
      {-0.25f, GradientData::kSpreadReflect, 0.25f}, {std::nanf(""), GradientData::kSpreadRepeat, 0.0f},
      {0.4f, GradientData::kSpreadReflect, 0.4f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ApplyGradientSpread(c.t, c.mode), c.expect, 1e-6f) << c.t << " mode " << int(c.mode);
}

TEST(FocalGradient, PositionAlongTheRayFromTheFocalPoint) {
  struct Case {
    float x, y, focal, expect;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 0.0f, 0.5f},   // centred: the distance
      {0.0f, 0.6f, 0.0f, 0.6f},
      {0.5f, 0.0f, 0.5f, 0.0f},   // on the focal point
      {1.0f, 0.0f, 0.5f, 1.0f},   // on the rim ahead
      {-1.0f, 0.0f, 0.5f, 1.0f},  // on the rim behind
      {0.75f, 0.0f, 0.5f, 0.5f},  // half way to the near rim
      {-0.25f, 0.0f, 0.5f, 0.5f}, // half way to the far rim
      {0.0f, 0.0f, 0.5f, 1.0f / 3.0f},
      {0.6f, 0.8f, -0.3f, 1.0f},  // any rim point
      {0.0f, 0.0f, 5.0f, 0.998f / 1.998f},  // focal clamped inside the circle
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FocalGradientT(c.x, c.y, c.focal), c.expect, 1e-4f) << c.x << "," << c.y << " f " << c.focal;
}

TEST(GradientImage, LayoutBySpreadAndKind) {
  struct Case {
    const char* name;
    UInt8 kind, spread;
    UInt32 width, height;
    bool clamp;
    float uScale, extent;
    float reach = 1.0f;
  };
  const Case cases[] = {
      {"linear pad", GradientData::kLinear, GradientData::kSpreadPad, 256, 1, true, 1.0f, 1.0f},
      {"linear repeat", GradientData::kLinear, GradientData::kSpreadRepeat, 256, 1, false, 1.0f, 1.0f},
      {"linear reflect", GradientData::kLinear, GradientData::kSpreadReflect, 512, 1, false, 0.5f, 1.0f},
      {"radial pad", GradientData::kRadial, GradientData::kSpreadPad, 128, 128, true, 1.0f, 1.0f},
      {"radial repeat", GradientData::kRadial, GradientData::kSpreadRepeat, 512, 512, true, 1.0f, 4.0f},
      {"focal reflect", GradientData::kFocal, GradientData::kSpreadReflect, 512, 512, true, 1.0f, 4.0f},
      {"radial repeat reaching 6 radii", GradientData::kRadial, GradientData::kSpreadRepeat, 1024, 1024, true, 1.0f,
       8.0f, 6.0f},
      {"radial repeat reaching 20 radii", GradientData::kRadial, GradientData::kSpreadRepeat, 1024, 1024, true, 1.0f,
       32.0f, 20.0f},
      {"radial repeat reaching past the most", GradientData::kRadial, GradientData::kSpreadRepeat, 1024, 1024, true,
       1.0f, 32.0f, 1000.0f},
      {"radial pad reaching far", GradientData::kRadial, GradientData::kSpreadPad, 128, 128, true, 1.0f, 1.0f, 50.0f},
      {"focal", GradientData::kFocal, GradientData::kSpreadPad, 128, 128, true, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Ptr<GradientData> g = Make(c.kind, {{0, 0xFF000000}, {255, 0xFFFFFFFF}}, 0, c.spread);
    const GradientImageInfo info = GetGradientImageInfo(*g, c.reach);
    EXPECT_EQ(info.Size, SizeU(c.width, c.height)) << c.name;
    EXPECT_EQ(info.Clamp, c.clamp) << c.name;
    EXPECT_EQ(info.UScale, c.uScale) << c.name;
    EXPECT_EQ(info.Extent, c.extent) << c.name;
    // The unit square's centre and right edge middle land on the centre
    // and, a radius out, on the texture.
    Matrix2D m;
    info.AppendTo(&m);
    EXPECT_NEAR(m.Transform(PointF(0.5f, 0.5f)).x, 0.5f * c.uScale, 1e-6f) << c.name;
    EXPECT_NEAR(m.Transform(PointF(0.5f, 0.5f)).y, 0.5f, 1e-6f) << c.name;
    EXPECT_NEAR(m.Transform(PointF(1.0f, 0.5f)).x, (0.5f + 0.5f / c.extent) * c.uScale, 1e-6f) << c.name;
    Ptr<RawImage> image = Ptr<RawImage>::Adopt(CreateGradientImage(*g, nullptr, c.reach));
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->GetSize(), info.Size) << c.name;
    EXPECT_EQ(image->GetFormat(), UInt32(ImageFormat::R8G8B8A8)) << c.name;
  }
}

TEST(GradientImage, PixelsFollowTheGradient) {
  const UInt32 red = 0xFFFF0000, blue = 0xFF0000FF;
  Ptr<GradientData> linear = Make(GradientData::kLinear, {{0, red}, {255, blue}});
  Ptr<RawImage> ramp = Ptr<RawImage>::Adopt(CreateGradientImage(*linear, nullptr));
  ASSERT_TRUE(ramp);
  EXPECT_EQ(PixelAt(ramp, 0, 0), red);
  EXPECT_EQ(PixelAt(ramp, 255, 0), blue);

  Ptr<GradientData> mirrored = Make(GradientData::kLinear, {{0, red}, {255, blue}}, 0, GradientData::kSpreadReflect);
  Ptr<RawImage> mirror = Ptr<RawImage>::Adopt(CreateGradientImage(*mirrored, nullptr));
  ASSERT_TRUE(mirror);
  EXPECT_EQ(PixelAt(mirror, 255, 0), blue);
  EXPECT_EQ(PixelAt(mirror, 256, 0), blue);
  EXPECT_EQ(PixelAt(mirror, 511, 0), red);
  EXPECT_EQ(PixelAt(mirror, 100, 0), PixelAt(mirror, 411, 0));

  // Radial: the centre is the first stop, the edge middle the last, and a
  // padded corner stays at the last; a repeated corner starts over.
  const UInt32 n = kGradientImageSize;
  Ptr<GradientData> radial = Make(GradientData::kRadial, {{0, red}, {255, blue}});
  Ptr<RawImage> disc = Ptr<RawImage>::Adopt(CreateGradientImage(*radial, nullptr));
  ASSERT_TRUE(disc);
  EXPECT_TRUE(Near(PixelAt(disc, n / 2, n / 2), red, 4));
  EXPECT_TRUE(Near(PixelAt(disc, n - 1, n / 2), blue, 4));
  EXPECT_TRUE(Near(PixelAt(disc, n / 2, 0), blue, 4));
  EXPECT_EQ(PixelAt(disc, 0, 0), blue);
  Ptr<GradientData> rings = Make(GradientData::kRadial, {{0, red}, {255, blue}}, 0, GradientData::kSpreadRepeat);
  Ptr<RawImage> ringImage = Ptr<RawImage>::Adopt(CreateGradientImage(*rings, nullptr));
  ASSERT_TRUE(ringImage);
  // The image reaches four radii out: half a radius past the rim starts
  // the next ring half way, and the corner texel (5.65 radii out) is 0.65
  // into its ring.
  const UInt32 m = kGradientRepeatImageSize;
  EXPECT_TRUE(Near(PixelAt(ringImage, m / 2 + m * 3 / 16, m / 2), 0xFF7F0080, 4))
      << std::hex << PixelAt(ringImage, m / 2 + m * 3 / 16, m / 2);
  const UInt32 corner = PixelAt(ringImage, 0, 0);
  EXPECT_GT(corner & 0xFF, 0x80u) << std::hex << corner;
  EXPECT_LT((corner >> 16) & 0xFF, 0x80u) << std::hex << corner;

  // Focal to the right: the first stop sits right of the centre, which is
  // a third of the way from it to the far rim.
  Ptr<GradientData> focal = Make(GradientData::kFocal, {{0, red}, {255, blue}}, 0, 0, 0.5f);
  Ptr<RawImage> lens = Ptr<RawImage>::Adopt(CreateGradientImage(*focal, nullptr));
  ASSERT_TRUE(lens);
  EXPECT_TRUE(Near(PixelAt(lens, n * 3 / 4, n / 2), red, 8));
  const UInt32 centre = PixelAt(lens, n / 2, n / 2);
  EXPECT_TRUE(Near(centre, 0xFFAA0055, 3)) << std::hex << centre;
}

TEST(GradientImageCache, EqualGradientsShareOneImageUntilPurged) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("GradientImages", desc);
  ASSERT_NE(heap, nullptr);
  {
    GradientImageCache cache(heap);
    Ptr<GradientData> a = Make(GradientData::kRadial, {{0, 0xFFFF0000}, {255, 0xFF0000FF}});
    Ptr<GradientData> b = Make(GradientData::kRadial, {{0, 0xFFFF0000}, {255, 0xFF0000FF}});
    Ptr<GradientData> other = Make(GradientData::kRadial, {{0, 0xFFFF0000}, {255, 0xFF0000FE}});
    RawImage* imageA = cache.GetImage(*a);
    ASSERT_NE(imageA, nullptr);
    EXPECT_EQ(Memory::HeapOrGlobal(imageA), heap);
    EXPECT_EQ(cache.GetImage(*b), imageA);
    RawImage* imageOther = cache.GetImage(*other);
    ASSERT_NE(imageOther, nullptr);
    EXPECT_NE(imageOther, imageA);
    EXPECT_EQ(cache.GetSize(), 2u);
    EXPECT_EQ(a->GetRefCount(), 2);  // the first of the equal ones is the key
    EXPECT_EQ(b->GetRefCount(), 1);

    // Purge keeps entries whose gradient is still used elsewhere.
    cache.Purge();
    EXPECT_EQ(cache.GetSize(), 2u);
    other = nullptr;
    cache.Purge();
    EXPECT_EQ(cache.GetSize(), 1u);
    EXPECT_EQ(cache.GetImage(*b), imageA);
    // No manager: no texture, the image stays.
    EXPECT_EQ(cache.GetTexture(*b, nullptr), nullptr);
    EXPECT_EQ(cache.GetSize(), 1u);
  }
  heap->Release();
}

// Textures that only count; the manager makes them for any image.
class CountingTexture : public TextureBase {
 public:
  CountingTexture(TextureManagerBase* manager, UInt32 format, SizeU size, ImageBase* image)
      : TextureBase(manager, format, size, 1, 0, image) {}
  bool Map(ImageData*, UInt32, UInt32) override { return false; }
  bool Unmap() override { return true; }
  bool Update() override { return true; }
  bool UpdateRects(const TextureUpdateRect*, UInt32, UInt32) override { return true; }
};

class CountingManager : public TextureManagerBase {
 public:
  TextureBase* CreateTexture(UInt32 format, UInt32, SizeU size, UInt32, ImageBase* image, const ImageData*) override {
    return new CountingTexture(this, format, size, image);
  }
  UInt32 GetFormatCaps(UInt32) const override { return 0; }
  bool IsRenderThread() const override { return true; }
};

Ptr<GradientData> RepeatedRadial(UInt32 i) {
  return Make(GradientData::kRadial, {{0, 0xFF000000u + i}, {255, 0xFFFFFFFF}}, 0, GradientData::kSpreadRepeat);
}

TEST(GradientImageCache, AFullCacheEvictsTheLeastRecentlyUsedAndStillAnswers) {
  GradientImageCache cache(nullptr);
  // Distinct repeated radial gradients reaching far: the largest images.
  const UPInt each = UPInt(kGradientMaxImageSize) * kGradientMaxImageSize * 4;
  const UPInt fit = kGradientCacheBytes / each;
  std::vector<Ptr<GradientData>> held;
  std::vector<RawImage*> images;
  for (UPInt i = 0; i < fit; ++i) {
    held.push_back(RepeatedRadial(UInt32(i)));
    images.push_back(cache.GetImage(*held.back(), kGradientMaxExtent));
    ASSERT_NE(images.back(), nullptr) << i;
  }
  EXPECT_EQ(cache.GetBytes(), fit * each);
  // The first one was used again: it is the newest.
  EXPECT_EQ(cache.GetImage(*held[0], kGradientMaxExtent), images[0]);
  // Full of images still in use: the next one evicts the oldest down to
  // three quarters of the limit, and is made.
  Ptr<GradientData> extra = RepeatedRadial(0x00FF00);
  RawImage* extraImage = cache.GetImage(*extra, kGradientMaxExtent);
  ASSERT_NE(extraImage, nullptr);
  EXPECT_LE(cache.GetBytes(), kGradientCacheBytes / 4 * 3);
  const UPInt evicted = fit + 1 - cache.GetSize();
  EXPECT_GT(evicted, 0u);
  EXPECT_EQ(cache.GetRetiredCount(), evicted);
  EXPECT_EQ(cache.GetImage(*held[0], kGradientMaxExtent), images[0]);
  EXPECT_EQ(cache.GetImage(*held[fit - 1], kGradientMaxExtent), images[fit - 1]);
  // The evicted images stay readable until the next Purge.
  EXPECT_EQ(images[1]->GetSize().Width, kGradientMaxImageSize);
  cache.Purge();
  EXPECT_EQ(cache.GetRetiredCount(), 0u);
  // An evicted gradient asked for again gets a new image.
  EXPECT_NE(cache.GetImage(*held[1], kGradientMaxExtent), nullptr);
  EXPECT_LE(cache.GetBytes(), kGradientCacheBytes);
  // Once one is no longer used elsewhere, a Purge drops it.
  const UPInt before = cache.GetSize();
  extra = nullptr;
  cache.Purge();
  EXPECT_EQ(cache.GetSize(), before - 1);
}

TEST(GradientImageCache, PurgeLooksAtAFewEntriesInTurnAndMoreAfterManyMisses) {
  GradientImageCache cache(nullptr);
  auto ramp = [](UInt32 i) { return Make(GradientData::kLinear, {{0, 0xFF000000u + i}, {255, 0xFFFFFFFF}}); };
  // A frame of many misses: its Purge looks at two entries a miss, so
  // every one whose gradient went is dropped.
  const UPInt many = 10 * kGradientPurgeStep;
  std::vector<Ptr<GradientData>> held;
  for (UPInt i = 0; i < many; ++i) {
    held.push_back(ramp(UInt32(i)));
    ASSERT_NE(cache.GetImage(*held.back()), nullptr);
  }
  held.clear();
  cache.Purge();
  EXPECT_EQ(cache.GetSize(), 0u);
  EXPECT_EQ(cache.GetBytes(), 0u);

  // Frames of no misses look at kGradientPurgeStep entries each, in turn
  // round the cache: the gone ones leave within a round, the held stay.
  for (UPInt i = 0; i < many; ++i) {
    held.push_back(ramp(UInt32(i)));
    ASSERT_NE(cache.GetImage(*held.back()), nullptr);
  }
  cache.Purge();
  ASSERT_EQ(cache.GetSize(), many);
  for (UPInt i = 0; i < many; i += 2) held[i] = nullptr;
  UPInt frames = 0;
  for (UPInt before = cache.GetSize(); cache.GetSize() > many / 2 && frames < many; ++frames, before = cache.GetSize()) {
    cache.Purge();
    EXPECT_GE(cache.GetSize() + kGradientPurgeStep, before);
  }
  EXPECT_EQ(cache.GetSize(), many / 2);
  EXPECT_LE(frames, many / kGradientPurgeStep);
  for (UPInt i = 1; i < many; i += 2) EXPECT_EQ(held[i]->GetRefCount(), 2) << i;
  cache.Clear();
  EXPECT_EQ(held[1]->GetRefCount(), 1);
  EXPECT_EQ(cache.GetBytes(), 0u);
}

TEST(GradientImageCache, AnEvictedImageLivesWhileItsTextureIsHeldElsewhere) {
  CountingManager manager;
  GradientImageCache cache(nullptr);
  const UPInt each = UPInt(kGradientMaxImageSize) * kGradientMaxImageSize * 4;
  const UPInt fit = kGradientCacheBytes / each;
  std::vector<Ptr<GradientData>> held;
  for (UPInt i = 0; i < fit; ++i) held.push_back(RepeatedRadial(UInt32(i)));
  // A draw holds the first texture, as a fill does.
  Ptr<TextureBase> drawn = cache.GetTexture(*held[0], &manager, kGradientMaxExtent);
  ASSERT_TRUE(drawn);
  RawImage* first = cache.GetImage(*held[0], kGradientMaxExtent);
  for (UPInt i = 1; i < fit; ++i) ASSERT_NE(cache.GetTexture(*held[i], &manager, kGradientMaxExtent), nullptr);
  Ptr<GradientData> extra = RepeatedRadial(0x00FF00);
  ASSERT_NE(cache.GetTexture(*extra, &manager, kGradientMaxExtent), nullptr);
  const UPInt retired = cache.GetRetiredCount();
  ASSERT_GT(retired, 0u);
  // The held texture keeps its image (the texture's data source) alive.
  cache.Purge();
  EXPECT_EQ(cache.GetRetiredCount(), 1u);
  EXPECT_EQ(drawn->GetImage(), first);
  EXPECT_EQ(first->GetCachedTexture(), drawn.Get());
  drawn = nullptr;
  cache.Purge();
  EXPECT_EQ(cache.GetRetiredCount(), 0u);
}

// The texel of a page image that unit-square point (u, v) of a fill
// placed by m samples (nearest, clamped to the page's edges).
UInt32 PageTexel(RawImage* page, const Matrix2D& m, float u, float v) {
  const PointF p = m.Transform(PointF(u, v));
  auto texel = [](float t) {
    const float x = std::floor(t * kGradientAtlasSize);
    return x < 0 ? 0u : (x >= kGradientAtlasSize ? kGradientAtlasSize - 1 : UInt32(x));
  };
  return PixelAt(page, texel(p.x), texel(p.y));
}

TEST(GradientAtlas, PagesSampleAsTheGradientsOwnImagesDo) {
  GradientImageCache cache(nullptr);
  GradientAtlas atlas(nullptr, &cache);
  Ptr<GradientData> ramp = Make(GradientData::kLinear, {{0, 0xFFFF0000}, {128, 0x8000FF00}, {255, 0xFF0000FF}});
  Ptr<GradientData> radial = Make(GradientData::kRadial, {{0, 0xFFFFFFFF}, {255, 0xFF102030}});
  Ptr<GradientData> focal = Make(GradientData::kFocal, {{0, 0xFF00FF00}, {255, 0xFFFF00FF}}, 0, 0, -0.4f);
  Matrix2D rampAt, radialAt, focalAt;
  RawImage* page = atlas.GetImage(*ramp, 0.0f, 1.0f, &rampAt);
  ASSERT_NE(page, nullptr);
  // Ramps fit whatever they reach; one page holds all three.
  EXPECT_EQ(atlas.GetImage(*radial, 0.0f, 1.0f, &radialAt), page);
  EXPECT_EQ(atlas.GetImage(*focal, -0.05f, 1.05f, &focalAt), page);
  EXPECT_EQ(atlas.GetPageCount(), 1u);
  EXPECT_EQ(cache.GetBytes(), UPInt(kGradientAtlasSize) * kGradientAtlasSize * 4);

  Ptr<RawImage> ownRamp = Ptr<RawImage>::Adopt(CreateGradientImage(*ramp, nullptr));
  for (UInt32 x = 0; x < kGradientRampWidth; ++x) {
    const float u = (float(x) + 0.5f) / float(kGradientRampWidth);
    // The placed v is constant: any row of the fill reads the ramp.
    ASSERT_EQ(PageTexel(page, rampAt, u, 7.0f), PixelAt(ownRamp, x, 0)) << x;
  }
  // Past either end the clamped sampler reads the end colours.
  EXPECT_EQ(PageTexel(page, rampAt, -3.0f, 0.0f), PixelAt(ownRamp, 0, 0));
  EXPECT_EQ(PageTexel(page, rampAt, 3.0f, 0.0f), PixelAt(ownRamp, kGradientRampWidth - 1, 0));

  const float edge = (float(kGradientAtlasBorder) - 1.0f) / float(kGradientImageSize);
  for (auto placed : {std::make_pair(radial, radialAt), std::make_pair(focal, focalAt)}) {
    Ptr<RawImage> own = Ptr<RawImage>::Adopt(CreateGradientImage(*placed.first, nullptr));
    const UInt32 n = kGradientImageSize;
    for (UInt32 y = 0; y < n; y += 5)
      for (UInt32 x = 0; x < n; x += 3)
        ASSERT_EQ(PageTexel(page, placed.second, (x + 0.5f) / n, (y + 0.5f) / n), PixelAt(own, x, y)) << x << "," << y;
    // Within the border the edges repeat, as a clamped image of its own.
    EXPECT_EQ(PageTexel(page, placed.second, -edge, 0.5f), PixelAt(own, 0, n / 2));
    EXPECT_EQ(PageTexel(page, placed.second, 1.0f + edge, 1.0f + edge), PixelAt(own, n - 1, n - 1));
  }
  // Equal gradients share the slot.
  Ptr<GradientData> same = Make(GradientData::kRadial, {{0, 0xFFFFFFFF}, {255, 0xFF102030}});
  Matrix2D sameAt;
  EXPECT_EQ(atlas.GetImage(*same, 0.0f, 1.0f, &sameAt), page);
  EXPECT_EQ(sameAt.M[0][3], radialAt.M[0][3]);
  EXPECT_EQ(sameAt.M[1][3], radialAt.M[1][3]);
  EXPECT_EQ(atlas.GetSize(), 3u);
}

TEST(GradientAtlas, RefusesWhatAPageCannotSampleAndFreesUnusedPages) {
  GradientImageCache cache(nullptr);
  GradientAtlas atlas(nullptr, &cache);
  const float edge = (float(kGradientAtlasBorder) - 1.0f) / float(kGradientImageSize);
  Ptr<GradientData> radial = Make(GradientData::kRadial, {{0, 0xFFFFFFFF}, {255, 0xFF000000}});
  Ptr<GradientData> repeated = Make(GradientData::kLinear, {{0, 0xFFFFFFFF}, {255, 0xFF000000}}, 0,
                                    GradientData::kSpreadRepeat);
  Ptr<GradientData> reflected = Make(GradientData::kRadial, {{0, 0xFFFFFFFF}, {255, 0xFF000000}}, 0,
                                     GradientData::kSpreadReflect);
  Matrix2D m;
  // Samples past the border, and spreads a clamped page cannot repeat.
  EXPECT_EQ(atlas.GetImage(*radial, -edge - 0.01f, 1.0f, &m), nullptr);
  EXPECT_EQ(atlas.GetImage(*radial, 0.0f, 1.0f + edge + 0.01f, &m), nullptr);
  EXPECT_EQ(atlas.GetImage(*repeated, 0.0f, 1.0f, &m), nullptr);
  EXPECT_EQ(atlas.GetImage(*reflected, 0.0f, 1.0f, &m), nullptr);
  EXPECT_EQ(atlas.GetPageCount(), 0u);
  EXPECT_EQ(cache.GetBytes(), 0u);

  // Full pages open new ones: a page holds a whole number of cells.
  const UInt32 perShelf = kGradientAtlasSize / kGradientAtlasCell;
  const UInt32 perPage = perShelf * perShelf;
  std::vector<Ptr<GradientData>> held;
  for (UInt32 i = 0; i <= perPage; ++i) {
    held.push_back(Make(GradientData::kRadial, {{0, 0xFF000000u + i}, {255, 0xFFFFFFFF}}));
    ASSERT_NE(atlas.GetImage(*held.back(), 0.0f, 1.0f, &m), nullptr) << i;
  }
  EXPECT_EQ(atlas.GetPageCount(), 2u);
  // A page goes once no entry names it and no one else holds its texture.
  CountingManager manager;
  Ptr<TextureBase> drawn = atlas.GetTexture(*held.back(), &manager, 0.0f, 1.0f, &m);
  ASSERT_TRUE(drawn);
  held.pop_back();
  atlas.Purge();
  EXPECT_EQ(atlas.GetPageCount(), 2u);
  drawn = nullptr;
  atlas.Purge();
  EXPECT_EQ(atlas.GetPageCount(), 1u);
  held.clear();
  atlas.Purge();
  EXPECT_EQ(atlas.GetPageCount(), 0u);
  EXPECT_EQ(cache.GetBytes(), 0u);
}

TEST(GradientAtlas, PurgeLooksAtAFewEntriesInTurnAndMoreAfterManyMisses) {
  GradientImageCache cache(nullptr);
  GradientAtlas atlas(nullptr, &cache);
  Matrix2D m;
  auto ramp = [](UInt32 i) { return Make(GradientData::kLinear, {{0, 0xFF000000u + i}, {255, 0xFFFFFFFF}}); };
  // Ramps of three pages, made in one frame: its Purge looks at them all.
  const UPInt many = 3 * kGradientAtlasSize / 2 - 10;
  ASSERT_GT(many, 4 * kGradientPurgeStep);
  std::vector<Ptr<GradientData>> held;
  for (UPInt i = 0; i < many; ++i) {
    held.push_back(ramp(UInt32(i)));
    ASSERT_NE(atlas.GetImage(*held.back(), 0.0f, 1.0f, &m), nullptr) << i;
  }
  EXPECT_EQ(atlas.GetPageCount(), 3u);
  for (UPInt i = 0; i < many; i += 2) held[i] = nullptr;
  atlas.Purge();
  EXPECT_EQ(atlas.GetSize(), many / 2);
  // Later frames look at kGradientPurgeStep entries each, round the atlas.
  held.clear();
  UPInt frames = 0;
  while (atlas.GetSize() > 0 && frames < many) {
    const UPInt before = atlas.GetSize();
    atlas.Purge();
    ++frames;
    ASSERT_EQ(before - atlas.GetSize(), before < kGradientPurgeStep ? before : kGradientPurgeStep) << frames;
  }
  EXPECT_EQ(atlas.GetSize(), 0u);
  atlas.Purge();
  EXPECT_EQ(atlas.GetPageCount(), 0u);
  EXPECT_EQ(cache.GetBytes(), 0u);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
