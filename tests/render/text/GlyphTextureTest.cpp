#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "render/HALBase.h"
#include "render/TextureBase.h"
#include "render/Vertex.h"
#include "render/text/GlyphCache.h"
#include "tests/render/text/GlyphCacheFixture.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// An A8 texture that keeps its texels: mapping hands them out for writing,
// rectangles and whole-image updates are copied in, each call counted.
class TexelTexture : public TextureBase {
 public:
  TexelTexture(TextureManagerBase* manager, SizeU size, UInt32 use, ImageBase* image)
      : TextureBase(manager, ImageFormat::A8, size, 1, use, image), Texels(size.Width * size.Height, 0) {}

  bool Map(ImageData* data, UInt32 firstLevel, UInt32 levelCount) override {
    ++Maps;
    if (Mapped || firstLevel != 0 || levelCount != 1) return false;
    if (!data->Initialize(ImageFormat::A8, 1, 1, false)) return false;
    const SizeU size = GetSize();
    data->SetPlane(0, ImagePlane(size.Width, size.Height, size.Width, Texels.size(), Texels.data()));
    Mapped = true;
    return true;
  }
  bool Unmap() override {
    ++Unmaps;
    Mapped = false;
    return true;
  }
  // Reloads from the image, as a device would.
  bool Update() override {
    ++Updates;
    ImageData data;
    if (!GetImage() || !GetImage()->Decode(&data, nullptr, nullptr)) return false;
    const ImagePlane& plane = data.pPlanes[0];
    for (UInt32 y = 0; y < plane.Height; ++y) memcpy(&Texels[y * GetSize().Width], plane.GetRow(y), plane.Width);
    return true;
  }
  bool UpdateRects(const TextureUpdateRect* rects, UInt32 count, UInt32) override {
    ++RectCalls;
    for (UInt32 i = 0; i < count; ++i) {
      const TextureUpdateRect& r = rects[i];
      EXPECT_EQ(r.SourcePlane.Width, UInt32(r.DestRect.Width()));
      EXPECT_EQ(r.SourcePlane.Height, UInt32(r.DestRect.Height()));
      EXPECT_GE(r.SourcePlane.DataSize, r.SourcePlane.Pitch * (r.SourcePlane.Height - 1) + r.SourcePlane.Width);
      for (SInt32 y = 0; y < r.DestRect.Height(); ++y)
        memcpy(&Texels[(r.DestRect.y1 + y) * GetSize().Width + r.DestRect.x1], r.SourcePlane.GetRow(UInt32(y)),
               r.SourcePlane.Width);
      Rects.push_back(r.DestRect);
    }
    return true;
  }
  UInt8 At(UInt32 x, UInt32 y) const { return Texels[y * GetSize().Width + x]; }

  std::vector<UInt8> Texels;
  std::vector<RectI> Rects;
  int Maps = 0, Unmaps = 0, Updates = 0, RectCalls = 0;
  bool Mapped = false;
};

class TexelManager : public TextureManagerBase {
 public:
  TextureBase* CreateTexture(UInt32 format, UInt32 levels, SizeU size, UInt32 use, ImageBase* image,
                             const ImageData*) override {
    ++Creates;
    EXPECT_EQ(format, UInt32(ImageFormat::A8));
    EXPECT_EQ(levels, 1u);
    LastUse = use;
    if (FailCreate) return nullptr;
    TexelTexture* texture = new TexelTexture(this, size, use, image);
    Made.push_back(texture);
    return texture;
  }
  UInt32 GetFormatCaps(UInt32 format) const override { return format == ImageFormat::A8 ? Caps : 0; }

  UInt32 Caps = 0;
  bool FailCreate = false;
  int Creates = 0;
  UInt32 LastUse = 0;
  std::vector<TexelTexture*> Made;  // not held
};

class TexelHAL : public HALBase {
 public:
  TexelHAL() { mState |= kHAL_Initialized; }
  TextureManagerBase* GetTextureManager() const override { return const_cast<TexelManager*>(&Manager); }
  TexelManager Manager;
};

struct TextureFixture {
  explicit TextureFixture(UInt32 caps, UInt32 textureCount = 1, UInt32 stagingWidth = 256, UInt32 stagingHeight = 512) {
    hal = Ptr<TexelHAL>::Adopt(new TexelHAL);
    hal->Manager.Caps = caps;
    cache = new GlyphCache(nullptr, Memory::GetGlobalHeap());
    GlyphCacheParams p;
    p.TextureWidth = 1024;
    p.TextureHeight = 256;
    p.TextureCount = textureCount;
    p.UpdateImageWidth = stagingWidth;
    p.UpdateImageHeight = stagingHeight;
    cache->SetParams(p);
    cache->Initialize(hal.Get(), &fills);
  }
  ~TextureFixture() { delete cache; }

  // A glyph of w x h whose texel (x, y) is Texel(glyph, x, y), written to its
  // texture.
  GlyphNode* AddGlyph(UInt16 glyph, UInt32 w, UInt32 h, bool* updatedOut = nullptr) {
    GlyphRasterKey key;
    key.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
    key.GlyphIndex = glyph;
    GlyphNode* node = cache->AddGlyph(key, w, h);
    if (!node) return nullptr;
    UInt8* image = cache->PrepareGlyphImage(w, h);
    EXPECT_NE(image, nullptr);
    for (UInt32 y = 0; y < h; ++y)
      for (UInt32 x = 0; x < w; ++x) image[y * cache->GetGlyphImagePitch() + x] = Texel(glyph, x, y);
    bool updated = cache->UpdateTexture(node);
    if (updatedOut) *updatedOut = updated;
    return node;
  }
  static UInt8 Texel(UInt32 glyph, UInt32 x, UInt32 y) { return UInt8(1 + glyph * 7 + x * 3 + y * 5); }

  // Texels of node in texture equal the glyph's: the count of those that
  // differ.
  static UInt32 CountWrong(const TexelTexture* texture, const GlyphNode* node, UInt16 glyph) {
    UInt32 wrong = 0;
    for (UInt32 y = 0; y < node->Height; ++y)
      for (UInt32 x = 0; x < node->Width; ++x) wrong += texture->At(node->X + x, node->Y + y) != Texel(glyph, x, y);
    return wrong;
  }
  TexelTexture* Texture(UInt32 index) const {
    return static_cast<TexelTexture*>(cache->GetTextureImage(index)->GetTexture(&hal->Manager));
  }
  UInt32 HookFlags() const { return hal->GetFrameEndHook()->Flags; }

  DrawFillRegistry fills{Memory::GetGlobalHeap()};
  Ptr<TexelHAL> hal;
  GlyphCache* cache;
};

}  // namespace

TEST(GlyphTextures, FormatCapsChooseTheUpdateMethod) {
  struct Case {
    const char* Name;
    UInt32 Caps;
    UInt32 Method;
    UInt32 Use;  // asked of the texture manager
    bool Raw;    // the record's image is a raw image
  };
  const Case cases[] = {
      {"mappable", FormatCaps_Mappable, kGlyphUpdate_Map, 0xC0, false},
      {"mappable and updatable", FormatCaps_Mappable | FormatCaps_Update, kGlyphUpdate_Map, 0xC0, false},
      {"rectangle updates", FormatCaps_Update, kGlyphUpdate_Staging, 0x20, false},
      {"neither", 0, kGlyphUpdate_Raw, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextureFixture f(c.Caps, 3);
    EXPECT_EQ(f.cache->GetUpdateMethod(), c.Method);
    EXPECT_EQ(f.hal->Manager.Creates, 3);
    EXPECT_EQ(f.hal->Manager.LastUse, c.Use);
    for (UInt32 i = 0; i < 3; ++i) {
      const GlyphTextureRecord& record = f.cache->GetTextureRecord(i);
      EXPECT_EQ(record.Valid, 1);
      ImageBase* image = f.cache->GetTextureImage(i);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->GetImageType(), c.Raw ? ImageType_Raw : ImageType_Texture);
      EXPECT_EQ(image->GetSize(), SizeU(1024, 256));
      TextureBase* texture = image->GetTexture(&f.hal->Manager);
      ASSERT_NE(texture, nullptr);
      // Each texture draws through its own glyph fill.
      ASSERT_NE(record.pFill, nullptr);
      EXPECT_EQ(record.pFill->GetKind(), UInt32(kFill_GlyphText));
      EXPECT_EQ(record.pFill->GetTexture(0), texture);
      EXPECT_EQ(record.pFill->GetSampler(0), kSampler_Clamp | kSampler_Linear);
      EXPECT_EQ(f.cache->GetFill(4, i), record.pFill);
    }
    EXPECT_EQ(f.cache->GetTextureImage(3), nullptr);
    EXPECT_EQ(f.hal->GetFrameEndHook()->pListener, f.cache);
  }
}

TEST(GlyphTextures, FillsByLayerKind) {
  TextureFixture f(FormatCaps_Update, 2);
  PrimitiveFill* textured = f.cache->GetFill(4, 1);
  PrimitiveFill* tessellated = f.cache->GetFill(0, 0);
  PrimitiveFill* mask = f.cache->GetFill(11, 0);
  ASSERT_NE(textured, nullptr);
  ASSERT_NE(tessellated, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(tessellated->GetKind(), UInt32(kFill_VColorEAlpha));
  EXPECT_EQ(mask->GetKind(), UInt32(kFill_Mask));
  struct Case {
    UInt32 Kind, Index;
    PrimitiveFill* Fill;
  };
  const Case cases[] = {
      {2, 0, f.cache->GetTextureRecord(0).pFill},
      {3, 1, textured},
      {4, 2, nullptr},  // past the textures
      {5, 0, nullptr},
      {7, 0, nullptr},
      {1, 0, tessellated},
      {10, 0, tessellated},
      {13, 0, tessellated},
      {11, 1, mask},
      {14, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    EXPECT_EQ(f.cache->GetFill(c.Kind, c.Index), c.Fill);
  }
}

TEST(GlyphTextures, StagingFillsShelvesAndUploadsAtFrameEnd) {
  TextureFixture f(FormatCaps_Update);
  std::vector<GlyphNode*> nodes;
  for (UInt16 g = 0; g < 14; ++g) {
    bool updated = false;
    nodes.push_back(f.AddGlyph(g, 20, 30, &updated));
    ASSERT_NE(nodes.back(), nullptr);
    EXPECT_TRUE(updated);
  }
  ASSERT_EQ(f.cache->GetQueuedUpdateCount(), 14u);
  // Twelve fit a 256-wide shelf; the 13th opens the next one at y 30.
  const GlyphTextureUpdate& twelfth = f.cache->GetQueuedUpdate(11);
  const GlyphTextureUpdate& thirteenth = f.cache->GetQueuedUpdate(12);
  EXPECT_EQ(twelfth.SourceX, 220u);
  EXPECT_EQ(twelfth.SourceY, 0u);
  EXPECT_EQ(thirteenth.SourceX, 0u);
  EXPECT_EQ(thirteenth.SourceY, 30u);
  EXPECT_EQ(f.cache->GetQueuedUpdate(13).SourceX, 20u);
  EXPECT_EQ(thirteenth.DestX, nodes[12]->X);
  EXPECT_EQ(thirteenth.DestY, nodes[12]->Y);
  EXPECT_EQ(f.cache->GetTextureRecord(0).Pending, 14u);

  TexelTexture* texture = f.Texture(0);
  EXPECT_EQ(texture->RectCalls, 0);
  EXPECT_EQ(f.HookFlags() & kFrameEnd_GlyphTextures, UInt32(kFrameEnd_GlyphTextures));
  f.hal->RunFrameEndHook();
  EXPECT_EQ(f.HookFlags() & kFrameEnd_GlyphTextures, 0u);
  EXPECT_EQ(texture->RectCalls, 1);  // one call per texture
  EXPECT_EQ(texture->Rects.size(), 14u);
  for (UInt16 g = 0; g < 14; ++g) EXPECT_EQ(TextureFixture::CountWrong(texture, nodes[g], g), 0u) << g;
  EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 0u);
  EXPECT_EQ(f.cache->GetTextureRecord(0).Pending, 0u);

  // Without updates the hook does nothing.
  f.hal->RunFrameEndHook();
  EXPECT_EQ(texture->RectCalls, 1);
}

TEST(GlyphTextures, FullStagingImageSendsThePendingGlyphsFirst) {
  // 64 x 64: three 20 x 30 glyphs a shelf, two shelves.
  TextureFixture f(FormatCaps_Update, 1, 64, 64);
  std::vector<GlyphNode*> nodes;
  for (UInt16 g = 0; g < 7; ++g) nodes.push_back(f.AddGlyph(g, 20, 30));
  TexelTexture* texture = f.Texture(0);
  EXPECT_EQ(texture->RectCalls, 1);
  EXPECT_EQ(texture->Rects.size(), 6u);
  ASSERT_EQ(f.cache->GetQueuedUpdateCount(), 1u);
  EXPECT_EQ(f.cache->GetQueuedUpdate(0).SourceX, 0u);
  EXPECT_EQ(f.cache->GetQueuedUpdate(0).SourceY, 0u);
  f.cache->EndOfFrame();
  for (UInt16 g = 0; g < 7; ++g) EXPECT_EQ(TextureFixture::CountWrong(texture, nodes[g], g), 0u) << g;
}

// A glow wider than the staging image: the slot it was given must get its
// texels, not whatever the slot held before.
TEST(GlyphTextures, GlyphLargerThanTheStagingImageIsSentAlone) {
  struct Case {
    const char* Name;
    UInt32 W, H;
  };
  const Case cases[] = {
      {"wider", 300, 30},
      {"taller", 20, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextureFixture f(FormatCaps_Update, 1, 256, 32);
    GlyphNode* before = f.AddGlyph(1, 20, 30);
    bool updated = false;
    GlyphNode* big = f.AddGlyph(2, c.W, c.H, &updated);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(updated);
    TexelTexture* texture = f.Texture(0);
    // The staged glyph went first, then the big one on its own.
    ASSERT_EQ(texture->Rects.size(), 2u);
    EXPECT_EQ(texture->Rects[1], RectI(big->X, big->Y, big->X + c.W, big->Y + c.H));
    EXPECT_EQ(TextureFixture::CountWrong(texture, big, 2), 0u);
    EXPECT_EQ(TextureFixture::CountWrong(texture, before, 1), 0u);
    EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 0u);
    // Staging starts over.
    f.AddGlyph(3, 20, 30);
    EXPECT_EQ(f.cache->GetQueuedUpdate(0).SourceX, 0u);
  }
}

TEST(GlyphTextures, MappedAndRawTexturesAreWrittenOncePerFrame) {
  struct Case {
    const char* Name;
    UInt32 Caps;
  };
  const Case cases[] = {{"mapped", FormatCaps_Mappable}, {"raw image", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextureFixture f(c.Caps, 2);
    std::vector<GlyphNode*> nodes;
    for (UInt16 g = 0; g < 3; ++g) nodes.push_back(f.AddGlyph(g, 30, 40));
    for (GlyphNode* node : nodes) ASSERT_NE(node, nullptr);
    const bool mapped = c.Caps != 0;
    for (UInt32 i = 0; i < 2; ++i) {
      const bool used = nodes[0]->pSlot->GetTexture() == i || nodes[1]->pSlot->GetTexture() == i ||
                        nodes[2]->pSlot->GetTexture() == i;
      EXPECT_EQ(f.Texture(i)->Maps, mapped && used ? 1 : 0);
      EXPECT_EQ(f.cache->GetTextureRecord(i).Mapped, used ? 1 : 0);
    }
    EXPECT_EQ(f.HookFlags() & kFrameEnd_GlyphTextures, UInt32(kFrameEnd_GlyphTextures));
    f.hal->RunFrameEndHook();
    for (UInt32 i = 0; i < 2; ++i) {
      const bool used = f.Texture(i)->Maps > 0 || f.Texture(i)->Updates > 0;
      EXPECT_EQ(f.cache->GetTextureRecord(i).Mapped, 0);
      EXPECT_EQ(f.Texture(i)->Unmaps, mapped && used ? 1 : 0);
      // A raw image reaches its texture by one reload a frame.
      if (!mapped) EXPECT_LE(f.Texture(i)->Updates, 1);
    }
    for (UInt16 g = 0; g < 3; ++g)
      EXPECT_EQ(TextureFixture::CountWrong(f.Texture(nodes[g]->pSlot->GetTexture()), nodes[g], g), 0u) << g;
    EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 0u);
    // The next frame maps again.
    nodes.push_back(f.AddGlyph(3, 30, 40));
    ASSERT_NE(nodes[3], nullptr);
    TexelTexture* texture = f.Texture(nodes[3]->pSlot->GetTexture());
    EXPECT_EQ(f.cache->GetTextureRecord(nodes[3]->pSlot->GetTexture()).Mapped, 1);
    f.cache->EndOfFrame();
    EXPECT_EQ(TextureFixture::CountWrong(texture, nodes[3], 3), 0u);
    // The reload of a raw image keeps the earlier glyphs.
    EXPECT_EQ(TextureFixture::CountWrong(f.Texture(nodes[0]->pSlot->GetTexture()), nodes[0], 0), 0u);
  }
}

TEST(GlyphTextures, LostTextureDropsItsGlyphsAndIsMadeAgain) {
  TextureFixture f(FormatCaps_Update, 2);
  GlyphNode* a = f.AddGlyph(1, 20, 30);
  ASSERT_NE(a, nullptr);
  const UInt32 index = a->pSlot->GetTexture();
  ASSERT_EQ(f.cache->GetQueuedUpdateCount(), 1u);
  const int creates = f.hal->Manager.Creates;

  f.cache->GetTextureImage(index)->TextureLost(0);
  EXPECT_EQ(f.cache->GetTextureRecord(index).Valid, 0);
  EXPECT_EQ(f.cache->GetTextureRecord(index).Pending, 0u);
  EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 0u);
  EXPECT_EQ(f.cache->GetPacker().GetKeyCount(), 0u);
  EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(nullptr));

  // Losing with a reason other than 0 keeps everything.
  GlyphNode* b = f.AddGlyph(2, 20, 30);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(f.hal->Manager.Creates, creates + (b->pSlot->GetTexture() == index ? 1 : 0));
  f.cache->GetTextureImage(b->pSlot->GetTexture())->TextureLost(1);
  EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 1u);
  f.cache->EndOfFrame();
  EXPECT_EQ(TextureFixture::CountWrong(f.Texture(b->pSlot->GetTexture()), b, 2), 0u);
}

TEST(GlyphTextures, TextureThatCannotBeMadeIsTriedAgain) {
  TexelHAL* halRaw = new TexelHAL;
  Ptr<TexelHAL> hal = Ptr<TexelHAL>::Adopt(halRaw);
  hal->Manager.Caps = FormatCaps_Update;
  hal->Manager.FailCreate = true;
  GlyphCache cache(nullptr, Memory::GetGlobalHeap());
  cache.Initialize(hal.Get());
  EXPECT_EQ(cache.GetTextureRecord(0).Valid, 0);
  EXPECT_EQ(cache.GetTextureImage(0), nullptr);
  GlyphRasterKey key;
  key.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
  GlyphNode* node = cache.AddGlyph(key, 10, 10);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(cache.PrepareGlyphImage(10, 10), nullptr);
  EXPECT_FALSE(cache.UpdateTexture(node));
  EXPECT_EQ(hal->GetFrameEndHook()->Flags, 0u);

  hal->Manager.FailCreate = false;
  EXPECT_TRUE(cache.UpdateTexture(node));
  EXPECT_EQ(cache.GetTextureRecord(0).Valid, 1);
  EXPECT_EQ(cache.GetQueuedUpdateCount(), 1u);
  // No fill registry: textures without fills.
  EXPECT_EQ(cache.GetFill(4, 0), nullptr);
}

TEST(GlyphTextures, ClearingEmptiesTheQueueAndReleasesTheHook) {
  TextureFixture f(FormatCaps_Update);
  ASSERT_NE(f.AddGlyph(1, 20, 30), nullptr);
  f.cache->ClearGlyphs();
  EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 0u);
  EXPECT_EQ(f.cache->GetTextureRecord(0).Pending, 0u);
  EXPECT_EQ(f.cache->GetTextureRecord(0).Valid, 1);  // textures stay
  GlyphNode* node = f.AddGlyph(2, 20, 30);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(f.cache->GetQueuedUpdate(0).SourceX, 0u);

  f.cache->ClearCache();
  EXPECT_EQ(f.cache->GetQueuedUpdateCount(), 0u);
  EXPECT_EQ(f.cache->GetTextureRecord(0).Valid, 0);
  // The textures go while their manager is still there, once the registry
  // lets their fills go.
  EXPECT_EQ(f.cache->GetTextureImage(0), nullptr);
  f.fills.ReleaseUnused();
  EXPECT_EQ(f.hal->Manager.GetTextureCount(), 0u);
  EXPECT_EQ(f.hal->GetFrameEndHook()->pListener, nullptr);
  EXPECT_EQ(f.HookFlags(), 0u);
}

// Glyphs rasterized from outlines (a triangle's slanted edge gives partial
// coverage) reach the texture as the rasterizer left them, by every method.
TEST(GlyphTextures, RasterizedGlyphsReachTheTextureUnchanged) {
  const UInt32 caps[] = {FormatCaps_Update, FormatCaps_Mappable, 0};
  for (UInt32 c : caps) {
    SCOPED_TRACE(c);
    TextureFixture f(c);
    Render::Test::PathFace face;
    for (UInt32 g = 0; g < 4; ++g) {
      ShapeDataWriter* w = face.AddGlyph('A' + g, RectF(0, -700, 600, 0));
      w->StartPath(1, 0, 0);
      w->MoveTo(0, 0);
      w->LineTo(600, 0);
      w->LineTo(float(100 * g), -700);
      w->ClosePath();
      w->EndShape();
    }
    Render::Test::LinkUser user(f.cache);
    struct Made {
      GlyphNode* Node;
      std::vector<UInt8> Image;
    };
    std::vector<Made> made;
    for (UInt32 g = 0; g < 4; ++g) {
      const float px = 12.0f + 9.0f * float(g);
      GlyphRunInfo info = Render::Test::RunInfo(f.cache, &face, 'A' + g, px);
      GlyphSlotUser* link = nullptr;
      GlyphNode* node = f.cache->GetRasterGlyph(&info, &user, Render::Test::KeyOf('A' + g, px), &link);
      ASSERT_NE(node, nullptr);
      user.Keep(link);
      Made m{node, {}};
      for (UInt32 y = 0; y < node->Height; ++y)
        for (UInt32 x = 0; x < node->Width; ++x)
          m.Image.push_back(f.cache->GetGlyphImage()[y * f.cache->GetGlyphImagePitch() + x]);
      made.push_back(m);
    }
    f.cache->EndOfFrame();
    for (const Made& m : made) {
      TexelTexture* texture = f.Texture(m.Node->pSlot->GetTexture());
      UInt32 wrong = 0, partial = 0;
      for (UInt32 y = 0; y < m.Node->Height; ++y)
        for (UInt32 x = 0; x < m.Node->Width; ++x) {
          const UInt8 want = m.Image[y * m.Node->Width + x];
          wrong += texture->At(m.Node->X + x, m.Node->Y + y) != want;
          partial += want != 0 && want != 255;
        }
      EXPECT_EQ(wrong, 0u);
      EXPECT_GT(partial, 0u);
    }
    user.ClearFromCache();
  }
}
