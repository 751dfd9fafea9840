/*
 * Checks how TextMeshProvider turns a text layout into layers of entries and then into vertex and
 * index data. A ProviderFixture ties a glyph cache, a test face and a provider together; a test
 * fills a builder, calls Create, and inspects the layers and entries or captures a layer's mesh
 * with MeshOf. Other tests cover text scale and rebuilds, clipping and masks, and the pins and
 * eviction of glyph cache slots. Positions are in twips, 20 to a pixel at the default scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "render/ImageFormat.h"
#include "render/tess/ShapeMeshGen.h"
#include "render/text/TextMeshProvider.h"
#include "tests/render/text/GlyphCacheFixture.h"

using namespace Ambrel;
using namespace Ambrel::Render;
using namespace Ambrel::Render::Test;

namespace {

// A font face as a layout holds it: counted, its glyph view a PathFace
// with a cache link, glyph widths and optional texture glyphs.
class TestFace : public FontFaceBase, public PathFace {
 public:
  // The same object is both the font face a layout refers to and the source of the outlines, so a
  // test sets up a single face.
  GlyphFace* GetGlyphFace() override { return this; }
  FontCacheLink* GetCacheLink() override { return &Link; }
  float GetGlyphWidth(UInt32 glyph) const override {
    RectF b;
    GetGlyphBounds(glyph, &b);
    return b.x2 - b.x1;
  }
  // Null means that the face has no ready-made image for the glyph. That is the case in each test
  // that leaves TextureGlyphs empty.
  const TextureGlyph* GetTextureGlyph(UInt32 glyph) const override {
    auto it = TextureGlyphs.find(glyph);
    return it == TextureGlyphs.end() ? nullptr : &it->second;
  }
  float GetTextureGlyphHeight() const override { return TextureHeight; }

  FontCacheLink Link;
  std::map<UInt32, TextureGlyph> TextureGlyphs;
  float TextureHeight = 0;
};

// Twips to pixels, as the world matrix of a movie at 100%.
constexpr float kTwips = 0.05f;
// A 12 px font.
constexpr float kSize = 240.0f;

TextNodeTransform Scaled(float scale) {
  TextNodeTransform t;
  t.Matrix = Matrix2D(scale, 0, 0, scale, 0, 0);
  return t;
}

// Create can return null, which gives an empty Ptr; the fixture tests for that before building
// meshes.
Ptr<TextLayout> Build(const TextLayout::Builder& builder) {
  return Ptr<TextLayout>::Adopt(TextLayout::Create(Memory::GetGlobalHeap(), builder));
}

// A line of count glyphs g of face at 12 px, spaced 200 twips apart.
void AddLine(TextLayout::Builder* b, TestFace* face, UInt32 count, UInt16 g = 'A', UInt32 color = 0xFF000000u) {
  // Font, colour and position must come before the glyphs they apply to. The pen starts at (100,
  // 400), so glyph i has its origin at x = 100 + 200 * i.
  b->AddFont(face, kSize);
  b->AddColor(color);
  b->AddPosition(100, 400);
  for (UInt32 i = 0; i < count; ++i) b->AddGlyph(g, 200, false, false, false);
}

// Holds the first mesh of one GenerateMesh call as raw bytes. Format tells how to read a vertex,
// and VertexMatrix maps vertex positions to the space of the layout.
struct Captured {
  std::vector<MeshDescriptor> Descriptors;
  const VertexFormat* Format = nullptr;
  Matrix2D VertexMatrix;
  std::vector<UInt8> Vertices;
  std::vector<UInt16> Indices;
  bool Ended = false;

  // V must be the vertex struct that Format describes, and i must be below the first descriptor's
  // VertexCount.
  template <typename V>
  const V& Vertex(UInt32 i) const {
    return reinterpret_cast<const V*>(Vertices.data())[i];
  }
};

// Keeps the first mesh of what a generator writes.
class CaptureOutput : public VertexOutput {
 public:
  explicit CaptureOutput(Captured* out) : mOut(out) {}
  // Needs at least one descriptor, because the buffers are sized from the first. All descriptors
  // are kept, so that a test can check how many meshes there are.
  bool Begin(const MeshDescriptor* d, UInt32 count, const VertexFormat* const* formats,
             const Matrix2D& vertexMatrix) override {
    mOut->Descriptors.assign(d, d + count);
    mOut->Format = formats[d[0].SourceFormat];
    mOut->VertexMatrix = vertexMatrix;
    mOut->Vertices.assign(size_t(d[0].VertexCount) * mOut->Format->Size, 0);
    // 0xFFFF marks an index that was never written: a mesh of at most 65535 vertices has no index
    // above 65534.
    mOut->Indices.assign(d[0].IndexCount, 0xFFFF);
    return true;
  }
  void SetVertices(UInt32 mesh, UInt32 first, const void* v, UInt32 count) override {
    // Storage exists for mesh 0 only, so data for further meshes is dropped.
    if (mesh != 0) return;
    // In a void function a failed ASSERT returns at once, so the copy below never runs past the
    // buffer.
    ASSERT_LE(size_t(first + count) * mOut->Format->Size, mOut->Vertices.size());
    memcpy(&mOut->Vertices[size_t(first) * mOut->Format->Size], v, size_t(count) * mOut->Format->Size);
  }
  void SetIndices(UInt32 mesh, UInt32 first, const UInt16* i, UInt32 count) override {
    if (mesh != 0) return;
    ASSERT_LE(size_t(first + count), mOut->Indices.size());
    memcpy(&mOut->Indices[first], i, count * sizeof(UInt16));
  }
  void End() override { mOut->Ended = true; }

 private:
  Captured* mOut;
};

// Quad and mask layers are generated without tools. The tests of backgrounds, highlights and
// underlines pass a MeshGenTools, as those layers are built as shapes.
Captured MeshOf(const TextMeshProvider& p, UInt32 layer, MeshGenTools* tools = nullptr, UInt32 flags = 0) {
  Captured c;
  CaptureOutput out(&c);
  Mesh request;
  request.pRenderer = tools;
  request.LayerIndex = layer;
  EXPECT_TRUE(p.GenerateMesh(request, out, flags));
  return c;
}

struct ProviderFixture : CacheFixture {
  // The box for 'A' stands on the baseline: y grows downwards, so -700 to 0 lies above it.
  ProviderFixture() : provider(cache) { face.AddBox('A', 0, -700, 500, 0); }
  // The destructor body runs before the members are destroyed, so the provider is cleared while
  // the layout, the face and the cache in the base class still exist.
  ~ProviderFixture() { provider.Clear(); }
  // The layout is kept in the fixture, both to outlive the build and for tests that pass it to
  // NeedsRebuild. A failed layout gives false without calling the provider.
  bool Create(const TextLayout::Builder& b, float scale = kTwips, UInt32 flags = 0) {
    layout = Build(b);
    return layout && provider.CreateMeshes(layout.Get(), Scaled(scale), flags);
  }
  std::vector<UInt32> Kinds() const {
    std::vector<UInt32> kinds;
    for (UInt32 i = 0; i < provider.GetLayerCount(); ++i) kinds.push_back(provider.GetLayer(i).Kind);
    return kinds;
  }
  std::vector<UInt32> Counts() const {
    std::vector<UInt32> counts;
    for (UInt32 i = 0; i < provider.GetLayerCount(); ++i) counts.push_back(provider.GetLayer(i).EntryCount);
    return counts;
  }
  TestFace face;
  TextMeshProvider provider;
  Ptr<TextLayout> layout;
};

}  // namespace

// Layers

TEST(TextMeshProvider, GlyphsOfOneTextureMakeOneQuadLayerInsetByTheBorder) {
  ProviderFixture f;
  TextLayout::Builder b;
  AddLine(&b, &f.face, 3, 'A', 0xFF102030u);
  ASSERT_TRUE(f.Create(b));
  ASSERT_EQ(f.Kinds(), std::vector<UInt32>{TLK_RasterGlyph});
  ASSERT_EQ(f.provider.GetLayer(0).EntryCount, 3u);
  EXPECT_TRUE(f.provider.GetFlags() & TMF_Built);

  const Captured m = MeshOf(f.provider, 0);
  ASSERT_EQ(m.Descriptors.size(), 1u);
  // Three quads take 3 * 4 vertices and 3 * 6 indices. Vertex 0 of a quad is its top-left corner
  // and vertex 2 its bottom-right one, which the checks below rely on.
  EXPECT_EQ(m.Descriptors[0].VertexCount, 12u);
  EXPECT_EQ(m.Descriptors[0].IndexCount, 18u);
  EXPECT_EQ(m.Format, &kGlyphVertexFormat);
  EXPECT_TRUE(m.VertexMatrix.IsIdentity());
  const std::vector<UInt16> firstQuads = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
  EXPECT_EQ(std::vector<UInt16>(m.Indices.begin(), m.Indices.begin() + 12), firstQuads);

  const TextLayerEntry& e = f.provider.GetEntries()[0];
  const GlyphNode* node = e.pNode;
  const float iw = f.cache->GetInvTextureWidth(), ih = f.cache->GetInvTextureHeight();
  const GlyphVertex& v0 = m.Vertex<GlyphVertex>(0);
  const GlyphVertex& v2 = m.Vertex<GlyphVertex>(2);
  // The node has a border of one texel on each side that the quad leaves out, so u runs from X + 1
  // to X + Width - 1.
  EXPECT_FLOAT_EQ(v0.u, iw * (node->X + 1));
  EXPECT_FLOAT_EQ(v0.v, ih * (node->Y + 1));
  EXPECT_FLOAT_EQ(v2.u, iw * (node->X + node->Width - 1));
  EXPECT_FLOAT_EQ(v2.v, ih * (node->Y + node->Height - 1));
  EXPECT_EQ(v0.x, e.Rect.X1);
  EXPECT_EQ(v2.y, e.Rect.Y2);
  EXPECT_EQ(v0.Color, ToVertexColor(0xFF102030u));
  // The glyphs are one node, one pen step apart.
  EXPECT_FLOAT_EQ(m.Vertex<GlyphVertex>(4).x - v0.x, 200.0f);
  // Texels of a raster size s drawn at 12 px, in twips: 12 / s / 0.05.
  const float twipsPerTexel = 12.0f / (node->Key.Size / 16.0f) / kTwips;
  // The quad spans Width - 2 texels, without the border. Key.Size counts sixteenths of a pixel: a
  // key size of 192 would be 12 px, and one texel would then cover 12 / 12 / 0.05 = 20 twips.
  EXPECT_NEAR(e.Rect.X2 - e.Rect.X1, (node->Width - 2) * twipsPerTexel, 1e-2f);
}

TEST(TextMeshProvider, QuadLayersStopAtTheSixteenBitVertexRange) {
  struct Case {
    const char* Name;
    UInt32 Glyphs;
    UInt32 ShadowColor;
    std::vector<UInt32> Kinds;
    std::vector<UInt32> Counts;
  };
  // Four vertices per quad must stay within 65535, so the cap can be at most 16383 (65532
  // vertices). The third case also needs it to lie between 10000 and 20000.
  const UInt32 cap = TextMeshProvider::kMaxLayerQuads;
  const Case cases[] = {
      {"one past the cap", cap + 1, 0, {TLK_RasterGlyph, TLK_RasterGlyph}, {cap, 1}},
      {"shadows and glyphs share a layer", 40, 0x80000000u, {TLK_GlyphShadowAndGlyph}, {80}},
      {"glyphs fill the shadow layer up to the cap",
       10000,
       0x80000000u,
       {TLK_GlyphShadowAndGlyph, TLK_RasterGlyph},
       {cap, 20000 - cap}},
      {"a full shadow layer takes no glyphs", cap, 0x80000000u, {TLK_GlyphShadow, TLK_RasterGlyph}, {cap, cap}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    TextLayout::Builder b;
    // With a colour of 0 there is no shadow, although the blur below is set in each case; the
    // first case therefore gets glyph layers only.
    b.mParams.ShadowColor = c.ShadowColor;
    b.mParams.ShadowKey.BlurX = b.mParams.ShadowKey.BlurY = 32;
    AddLine(&b, &f.face, c.Glyphs);
    ASSERT_TRUE(f.Create(b));
    EXPECT_EQ(f.Kinds(), c.Kinds);
    // With 10000 shadowed glyphs the first layer takes all 10000 shadows and then glyphs up to the
    // cap, and the other 20000 - cap glyphs go to a second layer. When the shadows alone reach the
    // cap, the first layer stays a pure shadow layer.
    EXPECT_EQ(f.Counts(), c.Counts);
    for (UInt32 i = 0; i < f.provider.GetLayerCount(); ++i)
      EXPECT_LE(MeshOf(f.provider, i).Descriptors[0].VertexCount, 65535u);
  }
}

TEST(TextMeshProvider, ShadowQuadsComeFirstAndSitAtTheShadowOffset) {
  ProviderFixture f;
  TextLayout::Builder b;
  b.mParams.ShadowColor = 0x80FF0000u;
  b.mParams.ShadowOffsetX = 40;
  b.mParams.ShadowOffsetY = 60;
  b.mParams.ShadowKey.BlurX = b.mParams.ShadowKey.BlurY = 32;
  AddLine(&b, &f.face, 2);
  ASSERT_TRUE(f.Create(b));
  ASSERT_EQ(f.Kinds(), std::vector<UInt32>{TLK_GlyphShadowAndGlyph});
  const TextLayerEntry* e = f.provider.GetEntries();
  // Within the shared layer the shadows must come before all glyphs, since later quads are drawn
  // over earlier ones; otherwise the shadow of one glyph could cover its neighbour.
  const std::vector<UInt32> order = {e[0].Kind, e[1].Kind, e[2].Kind, e[3].Kind};
  EXPECT_EQ(order, (std::vector<UInt32>{TLK_GlyphShadow, TLK_GlyphShadow, TLK_RasterGlyph, TLK_RasterGlyph}));
  EXPECT_EQ(e[0].Color, 0x80FF0000u);
  EXPECT_EQ(e[2].Color, 0xFF000000u);
  // The blurred shadow's node is another one, centred on the same glyph.
  EXPECT_NE(e[0].pNode, e[2].pNode);
  const float shadowCentre = 0.5f * (e[0].Rect.X1 + e[0].Rect.X2), glyphCentre = 0.5f * (e[2].Rect.X1 + e[2].Rect.X2);
  // The tolerance of 20 twips is one pixel at this scale, leaving room for placement that is not
  // exact to the twip.
  EXPECT_NEAR(shadowCentre - glyphCentre, 40.0f, 20.0f);
  // Y grows downwards, so a shadow moved by 60 twips has its top edge below the glyph's, even with
  // the room its blur needs.
  EXPECT_GT(e[0].Rect.Y1, e[2].Rect.Y1);
}

TEST(TextMeshProvider, KnockoutShadowDrawsTheShadowOnly) {
  ProviderFixture f;
  TextLayout::Builder b;
  b.mParams.ShadowColor = 0xFF00FF00u;
  b.mParams.ShadowKey.BlurX = 16;
  // With this flag the glyphs get no quads of their own, so the three entries below are all
  // shadows.
  b.mParams.ShadowKey.Flags = kGlyphKey_KnockOut;
  AddLine(&b, &f.face, 3);
  ASSERT_TRUE(f.Create(b));
  EXPECT_EQ(f.Kinds(), std::vector<UInt32>{TLK_GlyphShadow});
  EXPECT_EQ(f.Counts(), std::vector<UInt32>{3});
}

TEST(TextMeshProvider, ScaleChangeRebuildsByTheTextsTolerance) {
  struct Case {
    UInt16 KeyFlags;
    float NewScale;
    bool Rebuild;
  };
  // Text without the flag bears shrinking to 0.86 but not to 0.84, and with the flag 0.995 is kept
  // but 0.9 is not. Growing to 1.2 rebuilds either way.
  const Case cases[] = {
      {kGlyphKey_QuarterPixelSizes, 0.9f, true},
      {0, 0.9f, false},
      {kGlyphKey_QuarterPixelSizes, 1.2f, true},
      {0, 1.2f, true},
      {kGlyphKey_QuarterPixelSizes, 0.995f, false},
      {0, 0.86f, false},
      {0, 0.84f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.KeyFlags << " scale " << c.NewScale);
    ProviderFixture f;
    TextLayout::Builder b;
    b.mParams.GlyphKey.Flags = c.KeyFlags;
    AddLine(&b, &f.face, 1);
    // Built at scale 1, so each NewScale is also the ratio of new to old scale.
    ASSERT_TRUE(f.Create(b, 1.0f));
    EXPECT_FLOAT_EQ(f.provider.GetTextScale(), 1.0f);
    EXPECT_EQ(f.provider.NeedsRebuild(Scaled(c.NewScale), f.layout.Get()), c.Rebuild);
  }
}

TEST(TextMeshProvider, TextScaleIsTheDistanceAcrossTheBaseline) {
  struct Case {
    const char* Name;
    Matrix2D M;
    bool Is3D;
    float Scale;
  };
  // The square root of one half is the sine and cosine of 45 degrees, so the rotated case keeps a
  // scale of 2.
  const float r = std::sqrt(0.5f);
  // The expected distance is the determinant over the length of the mapped x axis. Stretched by 3
  // along the baseline, 6 / 3 still gives 2; for the sheared case 1 / 1 gives 1, although its y
  // axis has grown longer. Without an x axis the length of the y axis counts, and a singular or
  // NaN matrix gives the small positive value 1e-8 instead of 0 or NaN.
  const Case cases[] = {
      {"uniform", Matrix2D(2, 0, 0, 2, 5, 5), false, 2.0f},
      {"stretched along the baseline", Matrix2D(3, 0, 0, 2, 0, 0), false, 2.0f},
      {"rotated 45 degrees", Matrix2D(2 * r, 2 * r, -2 * r, 2 * r, 0, 0), false, 2.0f},
      {"sheared", Matrix2D(1, 1, 0, 1, 0, 0), false, 1.0f},
      {"no x axis", Matrix2D(0, 0, 0, 3, 0, 0), false, 3.0f},
      {"singular", Matrix2D(0, 0, 0, 0, 0, 0), false, 1e-8f},
      {"3D takes the longer axis", Matrix2D(3, 0, 0, 2, 0, 0), true, 3.0f},
      {"NaN", Matrix2D(NAN, 0, 0, 1, 0, 0), false, 1e-8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextNodeTransform t;
    t.Matrix = c.M;
    t.Is3D = c.Is3D;
    // The tolerance scales with the expected value, so that the 1e-8 cases are really compared; a
    // fixed 1e-5 would accept 0 there.
    EXPECT_NEAR(CalcTextScale(t), c.Scale, 1e-5f * c.Scale);
  }
}

TEST(TextMeshProvider, ClipMasksVectorGlyphsAndGrowsTheMaskByOnePixel) {
  ProviderFixture f;
  TextLayout::Builder b;
  b.mClip = RectF(0, 0, 2000, 2000);
  AddLine(&b, &f.face, 1);
  ASSERT_TRUE(f.Create(b, kTwips, kTextBuild_AllVector));
  // The mask layer must come before the glyphs it masks, as it has to be drawn first.
  EXPECT_EQ(f.Kinds(), (std::vector<UInt32>{TLK_ClipMask, TLK_MaskedVectorGlyph}));
  const UInt32 flags = f.provider.GetFlags();
  EXPECT_TRUE(flags & TMF_Clipped);
  EXPECT_TRUE(flags & TMF_Masked);
  EXPECT_TRUE(flags & TMF_VectorGlyphs);
  // The box 0..500 x -700..0 of 1024 units at 240 twips, at pen (100,
  // 400), grown by one pixel (20 twips).
  const float s = kSize / 1024.0f;
  // With s = 240 / 1024 = 0.234375 the mask bounds are x 80 to 237.1875 and y 215.9375 to 420.
  const RectF& m = f.provider.GetMaskBounds();
  EXPECT_FLOAT_EQ(m.x1, 100 - 20.0f);
  EXPECT_FLOAT_EQ(m.y1, 400 - 700 * s - 20.0f);
  EXPECT_FLOAT_EQ(m.x2, 100 + 500 * s + 20.0f);
  EXPECT_FLOAT_EQ(m.y2, 400 + 20.0f);
  // The extra pixel goes to the mask bounds only; the clip itself is reported as it was set.
  EXPECT_EQ(f.provider.GetClip(), b.mClip);

  // The mask quad spans the clip through its matrix.
  const Captured q = MeshOf(f.provider, 0);
  EXPECT_EQ(q.Format, &kMaskVertexFormat);
  // Vertex 2 is the corner opposite the origin, so transforming it must give the far corner of the
  // clip, (2000, 2000).
  const MaskVertex& v2 = q.Vertex<MaskVertex>(2);
  const PointF corner = q.VertexMatrix.Transform(PointF(v2.x, v2.y));
  EXPECT_NEAR(corner.x, 2000.0f, 1e-2f);
  EXPECT_NEAR(corner.y, 2000.0f, 1e-2f);
}

TEST(TextMeshProvider, ClipWithoutVectorGlyphsAddsNoMask) {
  struct Case {
    const char* Name;
    RectF Clip;
    UInt32 Flags;
  };
  const Case cases[] = {
      {"all zero clips nothing", RectF(0, 0, 0, 0), 0},
      {"a clip over raster glyphs cuts their quads", RectF(0, 0, 2000, 2000), TMF_Clipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    TextLayout::Builder b;
    b.mClip = c.Clip;
    AddLine(&b, &f.face, 2);
    ASSERT_TRUE(f.Create(b));
    EXPECT_EQ(f.Kinds(), std::vector<UInt32>{TLK_RasterGlyph});
    // Raster quads can be cut to the clip when their mesh is made, so the text counts as clipped
    // but needs no mask layer.
    EXPECT_EQ(f.provider.GetFlags() & (TMF_Clipped | TMF_Masked), c.Flags);
  }
}

// Glyph entries

TEST(TextMeshProvider, RecordsBecomeEntriesOfTheirKinds) {
  ProviderFixture f;
  TextLayout::Builder b;
  b.mBounds = RectF(0, 0, 4000, 1000);
  b.AddBackground(0xFFFFFFFFu, 0xFF000000u);
  AddLine(&b, &f.face, 1);
  b.AddGlyph('A', 300, true, false, false);   // invisible: advances only
  b.AddGlyph('B', 200, false, false, false);  // no outline: a box
  b.AddHighlight(RectF(10, 20, 30, 40), 0x800000FFu);
  b.AddUnderline(100, 420, 800, 0, 0xFF00FF00u);
  b.AddCursor(RectF(900, 100, 920, 420), 0xFF000000u);
  ASSERT_TRUE(f.Create(b));
  // Layers follow drawing order and not record order: the highlight was added after the glyphs,
  // yet its rectangle layer comes before them, so that it lies behind the text.
  EXPECT_EQ(f.Kinds(),
            (std::vector<UInt32>{TLK_Background, TLK_Rectangles, TLK_RasterGlyph, TLK_Underline, TLK_Cursor}));
  // A layer's entries are a contiguous run in the provider's entry array, beginning at FirstEntry.
  const TextLayerEntry* rects = f.provider.GetEntries() + f.provider.GetLayer(1).FirstEntry;
  ASSERT_EQ(f.provider.GetLayer(1).EntryCount, 2u);
  // In record order: the placeholder box of 'B' at pen 100 + 200 + 300,
  // a quarter of the size wide and half of it high, its bottom an eighth
  // above the baseline; then the highlight.
  EXPECT_EQ(RectF(rects[0].Rect.X1, rects[0].Rect.Y1, rects[0].Rect.X2, rects[0].Rect.Y2),
            RectF(600 + 30, 400 - 150, 600 + 90, 400 - 30));
  EXPECT_EQ(rects[1].Color, 0x800000FFu);
  EXPECT_TRUE(f.provider.GetFlags() & TMF_Underlines);
  const TextLayerEntry& bg = f.provider.GetEntries()[0];
  EXPECT_EQ(bg.BorderColor, 0xFF000000u);
  EXPECT_EQ(bg.Rect.X2, 4000.0f);
}

TEST(TextMeshProvider, TextureGlyphsServeUpToTheirSize) {
  struct Case {
    const char* Name;
    float TextureHeight;
    UInt32 FaceFlags;
    UInt32 Kind;
  };
  const Case cases[] = {
      {"made for 13 px", 13.0f, 0, TLK_TextureGlyph},
      {"too small: a vector glyph, no shadow", 10.0f, 0, TLK_VectorGlyph},
      {"without outlines at any size", 10.0f, GlyphFace::kFlag_GlyphShapesStripped, TLK_TextureGlyph},
      {"shaded", 13.0f, GlyphFace::kFlag_ShadedTextureGlyphs, TLK_ShadedTextureGlyph},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::A8, 1, SizeU(64, 32), 0));
    TextureGlyph& tg = f.face.TextureGlyphs['A'];
    tg.Image = image.Get();
    tg.UvBounds[0] = 0.25f, tg.UvBounds[1] = 0.0f, tg.UvBounds[2] = 0.5f, tg.UvBounds[3] = 0.5f;
    tg.UvOrigin[0] = 0.25f, tg.UvOrigin[1] = 0.5f;
    f.face.TextureHeight = c.TextureHeight;
    f.face.Flags = c.FaceFlags;
    TextLayout::Builder b;
    // A shadow is asked for in each case, yet one layer is expected: texture glyphs, and the
    // vector glyph that replaces a small one, get no shadow here.
    b.mParams.ShadowColor = 0xFF000000u;
    AddLine(&b, &f.face, 1);
    ASSERT_TRUE(f.Create(b));
    // The text is 12 px high. An image made for 13 px serves it, one made for 10 px is too small
    // and gives way to the outline, unless the face has had its outlines stripped and the image is
    // all there is.
    ASSERT_EQ(f.Kinds(), std::vector<UInt32>{c.Kind});
    EXPECT_EQ((f.provider.GetFlags() & TMF_ShadedGlyphs) != 0, c.Kind == TLK_ShadedTextureGlyph);
    // A vector glyph has no textured quad, so the remaining checks do not apply to it.
    if (c.Kind == TLK_VectorGlyph) continue;
    // 64 x 32 texels at 240 / height twips each, from the origin.
    const TextLayerEntry& e = f.provider.GetEntries()[0];
    // At height 13, s is about 18.46 twips per texel. The UV width of 0.25 is 16 of 64 texels, or
    // about 295.4 twips, and the height of 0.5 is 16 of 32 texels. The UV origin is the
    // bottom-left corner, so the quad starts at the pen and stands on the baseline.
    const float s = kSize / c.TextureHeight;
    EXPECT_FLOAT_EQ(e.Rect.X1, 100.0f);
    EXPECT_FLOAT_EQ(e.Rect.X2, 100.0f + 0.25f * 64 * s);
    EXPECT_FLOAT_EQ(e.Rect.Y1, 400.0f - 0.5f * 32 * s);
    EXPECT_FLOAT_EQ(e.Rect.Y2, 400.0f);
    const Captured m = MeshOf(f.provider, 0);
    EXPECT_EQ(m.Format, &kGlyphVertexFormat);
    EXPECT_FLOAT_EQ(m.Vertex<GlyphVertex>(2).u, 0.5f);
  }
}

// The baseline lands on a whole device pixel where it is horizontal or
// vertical on screen.
TEST(TextMeshProvider, BaselinesSnapOnlyOnAxisAlignedNodes) {
  struct Case {
    const char* Name;
    Matrix2D M;
    int Across;  // the device coordinate across the baseline; -1 none snapped
  };
  const float r = std::sqrt(0.5f);
  const Case cases[] = {
      {"upright", Matrix2D(kTwips, 0, 0, kTwips, 0.3f, 0.3f), 1},
      {"rotated 90 degrees", Matrix2D(0, -kTwips, kTwips, 0, 0.3f, 0.3f), 0},
      {"rotated 45 degrees", Matrix2D(kTwips * r, -kTwips * r, kTwips * r, kTwips * r, 0.3f, 0.3f), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    TextLayout::Builder b;
    b.mParams.GlyphKey.Flags = kGlyphKey_QuarterPixelSizes;
    b.AddFont(&f.face, kSize);
    // An odd position and the 0.3 offset in the matrices keep the baseline off whole pixels by
    // itself: upright, y would be 413 * 0.05 + 0.3 = 20.95. A whole number can then only come from
    // snapping.
    b.AddPosition(107, 413);
    b.AddGlyph('A', 200, false, false, false);
    f.layout = Build(b);
    TextNodeTransform t;
    t.Matrix = c.M;
    ASSERT_TRUE(f.provider.CreateMeshes(f.layout.Get(), t, 0));
    ASSERT_EQ(f.provider.GetEntryCount(), 1u);
    // The glyph's origin, from its quad and its node's origin.
    const TextLayerEntry& e = f.provider.GetEntries()[0];
    const GlyphNode* node = e.pNode;
    // Twips per texel vertically, and below it horizontally; the quad covers the node without its
    // border, hence the - 2.
    const float j = (e.Rect.Y2 - e.Rect.Y1) / (node->Height - 2);
    const float mx = (e.Rect.X2 - e.Rect.X1) / (node->Width - 2);
    // The node's origin is in sixteenths of a texel, and the + 1 accounts for the border. An
    // OriginX of -16 would put the glyph's origin right on the quad's left edge.
    const PointF origin(e.Rect.X1 - (node->OriginX / 16.0f + 1) * mx, e.Rect.Y1 - (node->OriginY / 16.0f + 1) * j);
    const PointF device = c.M.Transform(origin);
    auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
    // Only the 45 degree case is really tested here: without snapping the origin must stay at the
    // recorded y of 413.
    EXPECT_NEAR(origin.y, c.Across < 0 ? 413.0f : origin.y, 1e-3f);
    if (c.Across == 1) EXPECT_TRUE(whole(device.y)) << device.y;
    if (c.Across == 0) EXPECT_TRUE(whole(device.x)) << device.x;
    if (c.Across < 0) EXPECT_FALSE(whole(device.x) || whole(device.y)) << device.x << ", " << device.y;
  }
}

// Slot protocol

TEST(TextMeshProvider, BuildLeavesSlotsUnpinnedAndEvictionClearsTheProvider) {
  ProviderFixture f;
  TextLayout::Builder b;
  AddLine(&b, &f.face, 4);
  ASSERT_TRUE(f.Create(b));
  // All four glyphs share one node and so one slot, and the provider registers with a slot once,
  // not once per entry.
  ASSERT_EQ(f.provider.GetSlotUserCount(), 1u);
  const GlyphSlot* slot = f.provider.GetEntries()[0].pNode->pSlot;
  // Slots are pinned only between PinAllSlots and UnpinAllSlots. A slot still pinned after the
  // build could not be evicted for other glyphs.
  EXPECT_EQ(slot->Pins, 0u);
  f.provider.MarkDrawn();
  EXPECT_TRUE(f.provider.GetFlags() & TMF_Drawn);
  f.provider.PinAllSlots();
  // One pin, although four entries use the slot.
  EXPECT_EQ(slot->Pins, 1u);
  f.provider.UnpinAllSlots();
  EXPECT_EQ(slot->Pins, 0u);
  // Emptying the cache evicts the slot's users: the provider drops its
  // meshes and links and leaves the cache's lists.
  f.cache->ClearGlyphs();
  EXPECT_EQ(f.provider.GetLayerCount(), 0u);
  EXPECT_EQ(f.provider.GetSlotUserCount(), 0u);
  // Built is cleared along with the meshes, so the provider no longer claims to hold any after an
  // eviction.
  EXPECT_FALSE(f.provider.GetFlags() & (TMF_Built | TMF_Drawn));
  EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(&f.log));
}

// Layer meshes

TEST(TextMeshProvider, ClippedQuadsCutTheirTextureCoordinates) {
  struct Case {
    const char* Name;
    RectF Clip;
  };
  // An unclipped copy of the same text shows where the quad lands and which texture coordinates it
  // has. It stays alive because its mesh is the reference in each case.
  ProviderFixture probe;
  {
    TextLayout::Builder b;
    AddLine(&b, &probe.face, 1);
    ASSERT_TRUE(probe.Create(b));
  }
  const TextLayerEntry& pe = probe.provider.GetEntries()[0];
  const RectF quad(pe.Rect.X1, pe.Rect.Y1, pe.Rect.X2, pe.Rect.Y2);
  const float midX = 0.5f * (quad.x1 + quad.x2);
  const Case cases[] = {
      {"right half", RectF(midX, -10000, 10000, 10000)},
      {"outside", RectF(20000, 20000, 30000, 30000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    TextLayout::Builder b;
    b.mClip = c.Clip;
    AddLine(&b, &f.face, 1);
    ASSERT_TRUE(f.Create(b));
    const Captured m = MeshOf(f.provider, 0);
    const Captured plain = MeshOf(probe.provider, 0);
    const GlyphVertex& v0 = m.Vertex<GlyphVertex>(0);
    const GlyphVertex& v2 = m.Vertex<GlyphVertex>(2);
    const GlyphVertex& p0 = plain.Vertex<GlyphVertex>(0);
    const GlyphVertex& p2 = plain.Vertex<GlyphVertex>(2);
    // True for the outside case only, whose clip starts at x = 20000.
    if (c.Clip.x1 > quad.x2) {
      // Kept as a zero-area quad at the clip's top-left corner.
      EXPECT_EQ(m.Descriptors[0].VertexCount, 4u);
      EXPECT_EQ(v0.x, c.Clip.x1);
      EXPECT_EQ(v2.x, c.Clip.x1);
      EXPECT_EQ(v2.y, c.Clip.y1);
      // The texture coordinates collapse along with the corners: vertex 2 falls back to the left u
      // of the uncut quad. Keeping the quad keeps the vertex count at four per entry.
      EXPECT_EQ(v2.u, p0.u);
    } else {
      EXPECT_FLOAT_EQ(v0.x, midX);
      // Cutting away half of the quad moves the left u halfway as well, so the visible half shows
      // the same texels as before and is not squeezed.
      EXPECT_FLOAT_EQ(v0.u, 0.5f * (p0.u + p2.u));
      EXPECT_FLOAT_EQ(v2.u, p2.u);
      EXPECT_FLOAT_EQ(v0.v, p0.v);
    }
  }
}

namespace {

// The area of the triangles of a shape-vertex mesh by colour, in the
// mesh's local space.
std::map<UInt32, double> AreaByColor(const Captured& m) {
  // Sums half the absolute cross product of two edges for each triangle, so winding does not
  // matter, and files it under the colour of the triangle's last vertex. A triangle (0,0), (20,0),
  // (0,20) adds 200. Overlapping triangles count twice, so too large a sum reveals an overlap.
  std::map<UInt32, double> area;
  for (size_t t = 0; t + 2 < m.Indices.size(); t += 3) {
    PointF p[3];
    UInt32 color = 0;
    for (int k = 0; k < 3; ++k) {
      const ShapeVertex& v = m.Vertex<ShapeVertex>(m.Indices[t + k]);
      p[k] = m.VertexMatrix.Transform(PointF(v.x, v.y));
      color = v.Color;
    }
    area[color] += 0.5 * std::fabs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y));
  }
  return area;
}

}  // namespace

TEST(TextMeshProvider, BackgroundBorderIsOnePixelInsideTheBounds) {
  struct Case {
    const char* Name;
    UInt32 Fill, Border;
  };
  const Case cases[] = {
      {"fill and border", 0xFFFFFFFFu, 0xFF000000u},
      {"border only", 0, 0xFF000000u},
      {"fill only", 0xFFFFFFFFu, 0},
  };
  // 100 x 50 pixels in twips.
  const double w = 100, h = 50, ring = 2 * (w + h) - 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    TextLayout::Builder b;
    b.mBounds = RectF(0, 0, 2000, 1000);
    b.AddBackground(c.Fill, c.Border);
    ASSERT_TRUE(f.Create(b));
    ASSERT_EQ(f.Kinds(), std::vector<UInt32>{TLK_Background});
    MeshGenTools tools;
    const Captured m = MeshOf(f.provider, 0, &tools);
    EXPECT_EQ(m.Format, &kShapeVertexFormat);
    std::map<UInt32, double> area = AreaByColor(m);
    const double px = 400.0;  // square twips per pixel
    // With a border the fill shrinks by one pixel on each side to 98 * 48 = 4704, and the ring has
    // 2 * 150 - 4 = 296; together they make the full 100 * 50 = 5000, without gap or overlap.
    const double fillArea = c.Fill ? (c.Border ? (w - 2) * (h - 2) : w * h) : 0;
    // Looking up a colour that the mesh lacks yields 0, which is just what is expected when there
    // is no fill or no border.
    EXPECT_NEAR(area[ToVertexColor(0xFFFFFFFFu)] / px, fillArea, 0.5);
    EXPECT_NEAR(area[ToVertexColor(0xFF000000u)] / px, c.Border ? ring : 0, 0.5);
  }
}

TEST(TextMeshProvider, HighlightsKeepTheirColoursAndStayInTheBounds) {
  ProviderFixture f;
  TextLayout::Builder b;
  b.mBounds = RectF(0, 0, 2000, 1000);
  b.AddHighlight(RectF(5000, 0, 6000, 200), 0xFF0000FFu);  // outside: no area, keeps its style
  b.AddHighlight(RectF(-200, 0, 400, 200), 0xFFFF0000u);   // cut at x = 0
  ASSERT_TRUE(f.Create(b));
  MeshGenTools tools;
  std::map<UInt32, double> area = AreaByColor(MeshOf(f.provider, 0, &tools));
  // The part left of x = 0 is cut off, so 400 of the 600 twips of width remain, times a height of
  // 200: 80000 square twips.
  EXPECT_NEAR(area[ToVertexColor(0xFFFF0000u)], 400.0 * 200.0, 1.0);
  // Uses count rather than a lookup, so that even a triangle without area in this colour would be
  // noticed.
  EXPECT_EQ(area.count(ToVertexColor(0xFF0000FFu)), 0u);
}

TEST(TextMeshProvider, UnderlinesStrokeInDevicePixels) {
  struct Case {
    const char* Name;
    UInt16 Style;
    double Pixels;  // covered area, square pixels
  };
  // 100 pixels long at y = 20.3 px: solid lines cover their width along it.
  const Case cases[] = {
      {"solid 1 px", 0, 100},
      {"solid 2 px", 1, 200},
      {"dashes of 2 every 5", 2, 21 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ProviderFixture f;
    TextLayout::Builder b;
    // 406 twips are 20.3 px, and 2000 twips are 100 px.
    b.AddUnderline(0, 406, 2000, c.Style, 0xFF00FF00u);
    ASSERT_TRUE(f.Create(b));
    MeshGenTools tools;
    const Captured m = MeshOf(f.provider, 0, &tools);
    std::map<UInt32, double> area = AreaByColor(m);
    // 400 square twips make one pixel. The tolerance of 1.5 is smaller than one dash of 2, so a
    // missing or extra dash fails the test.
    EXPECT_NEAR(area[ToVertexColor(0xFF00FF00u)] / 400.0, c.Pixels, 1.5);
    // Centred on the pixel row the line falls in.
    double ySum = 0;
    for (size_t i = 0; i < m.Descriptors[0].VertexCount; ++i) {
      const ShapeVertex& v = m.Vertex<ShapeVertex>(UInt32(i));
      ySum += m.VertexMatrix.Transform(PointF(v.x, v.y)).y;
    }
    // The line at 20.3 px falls in the row from 20 to 21, whose centre is 20.5. The mean over the
    // vertices gives that centre because they lie evenly on both sides of it.
    EXPECT_NEAR(ySum / m.Descriptors[0].VertexCount * kTwips, 20.5, 0.01);
  }
}

TEST(TextMeshProvider, EndlessUnderlineIsCutNotLooped) {
  ProviderFixture f;
  TextLayout::Builder b;
  // Stepping dash by dash over a length of 1e30 would practically never end, so the length has to
  // be cut before the pattern is laid out. The second line does the same with a negative length
  // and another style.
  b.AddUnderline(0, 400, 1e30f, 2, 0xFF00FF00u);
  b.AddUnderline(0, 400, -1e30f, 4, 0xFF00FF00u);
  ASSERT_TRUE(f.Create(b));
  MeshGenTools tools;
  const Captured m = MeshOf(f.provider, 0, &tools);
  // Getting here at all is the point of the test: generation came to an end and closed its output.
  EXPECT_TRUE(m.Ended);
}
