// The glyph cache's vector glyphs over real faces (DejaVu Sans from the
// embedded-fonts movie) and a face that fits glyphs to pixel sizes itself.
#include <gtest/gtest.h>

#include <cmath>

#include "render/MeshCacheBase.h"
#include "render/MeshKey.h"
#include "render/tess/ShapeMeshGen.h"
#include "tests/render/tess/RecordingOutput.h"
#include "tests/render/text/GlyphCacheFixture.h"
#include "tests/text/FontEmbedsMovie.h"
#include "text/GlyphPath.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Render::GlyphRunInfo;
using Render::RectF;
using Render::VectorGlyphShape;

namespace {

// Starts from the empty rectangle and measures under the identity matrix, so the result is in the
// outline's own glyph units, whatever pixel size the record was asked for.
RectF OutlineBounds(const Render::ShapeDataBase* shape) {
  RectF r = Render::EmptyBoundsRect();
  shape->ComputeBounds(Render::Matrix2D::Identity, &r, Render::kBounds_All);
  return r;
}

// Uses a fresh read position, so it sees just the first path's header; start point and styles are
// read and thrown away.
UInt32 FirstHeader(const Render::ShapeDataBase* shape) {
  Render::ShapePosInfo pos;
  float start[2];
  UInt32 styles[3];
  return shape->ReadPathInfo(&pos, start, styles);
}

// The handle is a bare number cast to a pointer with no object behind it, so it can serve only as
// an identity. Two different numbers make one face look like two fonts to the cache.
GlyphRunInfo Info(FontFace* face, UPInt handle = 0x10000) {
  GlyphRunInfo info;
  info.pFace = face;
  info.pFontHandle = reinterpret_cast<Render::GlyphFontHandle*>(handle);
  return info;
}

// Loads the movie anew for each test. The tests make their own glyph cache, which is why the
// record counts they check start from zero.
class GlyphCacheVectorTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use mFace without checking
  // it.
  void SetUp() override {
    mDef = LoadFontEmbedsMovie(&mLog);
    ASSERT_TRUE(mDef);
    FontLookupResult result;
    FontResource* font = mDef->GetFontResource("DejaVu Sans", 0, &result);
    ASSERT_TRUE(font);
    mFace = static_cast<FontFace*>(font->GetFontFace());
  }
  // A negative index would turn into a huge unsigned one, so ask only for characters the face has.
  UInt32 Glyph(char c) const { return UInt32(mFace->GetGlyphIndex(UInt16(c))); }

  // Declared before the movie, so it is destroyed after it.
  RecordingLog mLog;
  Ptr<MovieDef> mDef;
  // Borrowed from the movie's font resource without a reference; mDef has to stay alive as long as
  // this is used.
  FontFace* mFace = nullptr;
};

}  // namespace

// The last argument of GetVectorGlyph is the force flag. Without it a plain glyph needs no record:
// null is the normal answer, and what to draw is left in info. With it the cache makes a record
// that holds its own outline.
TEST_F(GlyphCacheVectorTest, PlainGlyphUsesTheFaceShapeAndForceCachesACopy) {
  Render::Test::CacheFixture f;
  const UInt32 o = Glyph('o');
  GlyphRunInfo info = Info(mFace);
  EXPECT_EQ(f.cache->GetVectorGlyph(&info, o, 20.0f, false, false, 0, false), nullptr);
  EXPECT_EQ(info.pShape, mFace->GetGlyphShape(o));
  RectF box;
  mFace->GetGlyphBounds(o, &box);
  EXPECT_EQ(info.Bounds, box);
  EXPECT_EQ(info.NominalHeight, 1024.0f);
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 0u);

  // The call hands over a reference, which Adopt takes without adding another.
  Ptr<VectorGlyphShape> copy = Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, o, 20, 0, 0, 0, true));
  ASSERT_TRUE(copy);
  EXPECT_EQ(info.pShape, copy->pShape.Get());
  EXPECT_NE(info.pShape, mFace->GetGlyphShape(o));
  EXPECT_EQ(info.Bounds, box);
  // The copy may differ from the face's outline by up to one unit a side; only info.Bounds must
  // match the face's box exactly.
  const RectF own = OutlineBounds(mFace->GetGlyphShape(o)), copied = OutlineBounds(copy->pShape.Get());
  EXPECT_NEAR(copied.x1, own.x1, 1.0f);
  EXPECT_NEAR(copied.y1, own.y1, 1.0f);
  EXPECT_NEAR(copied.x2, own.x2, 1.0f);
  EXPECT_NEAR(copied.y2, own.y2, 1.0f);

  // Found again: the same record, one more reference.
  VectorGlyphShape* again = f.cache->GetVectorGlyph(&info, o, 20, 0, 0, 0, true);
  EXPECT_EQ(again, copy.Get());
  // One reference is the table's, one is held by copy and one by again. The last is a plain
  // pointer and must be released by hand, or the count of 1 after ClearGlyphs would not come out.
  EXPECT_EQ(copy->GetRefCount(), 3);
  again->Release();
  // Forcing does not help with glyph index 0xFFFF: the answer is null and no record comes of it.
  EXPECT_EQ(f.cache->GetVectorGlyph(&info, 0xFFFF, 20, 0, 0, 0, true), nullptr);

  // Cleared, the cache lets the record go.
  f.cache->ClearGlyphs();
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 0u);
  EXPECT_EQ(copy->GetRefCount(), 1);
}

// 'l' is a plain stem from its top to the baseline: each style moves its
// corners predictably. N = 1024, descent d.
TEST_F(GlyphCacheVectorTest, FauxStylesMoveTheOutlineAsTheirRatiosSay) {
  const UInt32 l = Glyph('l');
  const RectF plain = OutlineBounds(mFace->GetGlyphShape(l));
  const float d = mFace->Descent;
  // The slant moves a point by shear * (y + d), with shear about -0.255. Since up is negative y,
  // higher points go further right: between y = 0 and y = -800 the difference is about 204 units.
  // So the left edge of the expected box comes from the bottom of the stem (y2) and the right edge
  // from its top (y1).
  const float shear = std::tan(-0.25f);
  struct Case {
    const char* Name;
    bool Bold, Italic;
    UInt32 Outline;
    RectF Expected;
  };
  // Half of each width lands on either side of the outline: 1024 * 0.045 is 46.08, so 23.04 a side
  // for bold; 1024 * 0.01 * 2 is 20.48, so 10.24 a side for outline 2.
  const float bold = 1024 * 0.045f * 0.5f, ring = 1024 * 0.01f * 2 * 0.5f;
  const Case cases[] = {
      {"bold: wider by 23 units a side, no taller", true, false, 0,
       RectF(plain.x1 - bold, plain.y1, plain.x2 + bold, plain.y2)},
      {"italic: sheared about y = -descent", false, true, 0,
       RectF(plain.x1 + shear * (plain.y2 + d), plain.y1, plain.x2 + shear * (plain.y1 + d), plain.y2)},
      {"outline 2: a ring 10 units out", false, false, 2,
       RectF(plain.x1 - ring, plain.y1 - ring, plain.x2 + ring, plain.y2 + ring)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Render::Test::CacheFixture f;
    GlyphRunInfo info = Info(mFace);
    // Force is off, yet a record is expected each time: a styled outline differs from the face's
    // shape, so it needs one of its own.
    Ptr<VectorGlyphShape> r =
        Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, l, 20, c.Bold, c.Italic, c.Outline, false));
    ASSERT_TRUE(r);
    // Bold is bit 2 and italic bit 1. The outline width is not part of Style, so the ring case
    // expects 0 here.
    EXPECT_EQ(r->Key.Style, (c.Bold ? 2 : 0) | (c.Italic ? 1 : 0));
    const RectF got = OutlineBounds(r->pShape.Get());
    EXPECT_NEAR(got.x1, c.Expected.x1, 1.5f);
    EXPECT_NEAR(got.y1, c.Expected.y1, 1.5f);
    EXPECT_NEAR(got.x2, c.Expected.x2, 1.5f);
    EXPECT_NEAR(got.y2, c.Expected.y2, 1.5f);
    // Stroked styles are one new layer.
    EXPECT_EQ(FirstHeader(r->pShape.Get()), c.Italic ? UInt32(Render::kPath_Path) : UInt32(Render::kPath_NewShape));
  }
}

namespace {

// Serves only as the provider that a mesh key has to name; it never produces a mesh.
class NoMeshes : public Render::MeshProviderBase {
 public:
  bool GenerateMesh(Render::Mesh&, Render::VertexOutput&, UInt32) const override { return false; }
};

}  // namespace

// Past VectorShapeLimit a new record first looks at as many of the oldest
// as the table holds beyond the limit, dropping those without meshes.
TEST_F(GlyphCacheVectorTest, OldRecordsWithoutMeshesGoPastTheLimit) {
  Render::GlyphCacheParams params;
  // The limit is soft: it decides when old records are looked at, and the table may hold more than
  // this, as the counts of 3 and 4 below show.
  params.VectorShapeLimit = 2;
  Render::Test::CacheFixture f(params);
  GlyphRunInfo info = Info(mFace);
  // Bold makes every call give a record without forcing; a plain glyph would return null.
  auto make = [&](char c) {
    return Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, Glyph(c), 20, true, false, 0, false));
  };
  // All three stay, because the table held just 2 records when 'c' was made, which is not yet past
  // the limit.
  Ptr<VectorGlyphShape> a = make('a'), b = make('b'), c = make('c');
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 3u);
  Ptr<VectorGlyphShape> d = make('d');  // 3 > 2: looks at 'a'
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 3u);
  EXPECT_EQ(a->GetRefCount(), 1);  // the table let it go
  // One reference is the table's and one is b's, so 2 means still cached and 1 means dropped. The
  // pointers held here keep a dropped record alive to be examined.
  EXPECT_EQ(b->GetRefCount(), 2);

  // 'b' has a cached mesh now: skipped, nothing dropped.
  Ptr<Render::MeshCacheKeyRegistry> registry =
      Ptr<Render::MeshCacheKeyRegistry>::Adopt(new Render::MeshCacheKeyRegistry(Memory::GetGlobalHeap()));
  Ptr<NoMeshes> provider = Ptr<NoMeshes>::Adopt(new NoMeshes);
  const float data[4] = {1, 1, 0, 0};
  Render::ToleranceParams tolerances;
  // Adding a key to the record's key set is enough for it to count as having cached meshes; no
  // mesh is generated.
  Render::MeshCacheKey* key = Render::MeshCacheKeyRegistry::FindOrCreateKey(registry.Get(), provider.Get(), &b->KeySet,
                                                                            0, data, &tolerances.Epsilon);
  ASSERT_TRUE(key);
  EXPECT_TRUE(b->HasCachedMeshes());
  // Three records are one past the limit, so just the oldest, 'b', is looked at. The skip is not
  // made up for by trying 'c', and the table grows to 4.
  Ptr<VectorGlyphShape> e = make('e');
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 4u);
  EXPECT_EQ(b->GetRefCount(), 2);
  // Used again, 'c' moves to the front: the next look takes 'b' (kept)
  // and 'd', which goes.
  Ptr<VectorGlyphShape> c2 = make('c');
  EXPECT_EQ(c2, c);
  // From oldest to newest the table is now b, d, e, c. Four records are 2 past the limit, so 'b'
  // and 'd' are looked at; 'd' goes, 'g' comes in, and the count is 4 again.
  Ptr<VectorGlyphShape> g = make('g');
  EXPECT_EQ(b->GetRefCount(), 2);
  EXPECT_EQ(d->GetRefCount(), 1);
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 4u);
  // The key is a plain pointer whose reference is given back by hand, while the registry and the
  // provider are still alive.
  key->Release();
  b->KeySet.Release();
}

TEST_F(GlyphCacheVectorTest, PurgedFontLosesOnlyItsRecords) {
  Render::Test::CacheFixture f;
  // Same face, glyph and style under two handles: the records differ by the font handle alone,
  // which is also what PurgeFont selects by.
  GlyphRunInfo one = Info(mFace, 0x10000), two = Info(mFace, 0x20000);
  Ptr<VectorGlyphShape> a =
      Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&one, Glyph('a'), 20, false, true, 0, false));
  Ptr<VectorGlyphShape> b =
      Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&two, Glyph('a'), 20, false, true, 0, false));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  f.cache->PurgeFont(one.pFontHandle);
  EXPECT_EQ(f.cache->GetVectorGlyphCount(), 1u);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(b->GetRefCount(), 2);
}

namespace {

// Fits glyph 1 to 12 px itself: a 6 x 6 px square, and a 3 x 4 image.
class FittingFace : public FontFace {
 public:
  FittingFace() { Flags = FF_NativeHinting; }
  const char* GetName() const override { return "Fitting"; }
  SInt32 GetGlyphIndex(UInt16 code) const override { return code == 'A' ? 1 : -1; }
  float GetAdvance(UInt32) const override { return 512; }
  float GetKerningAdjustment(UInt16, UInt16) const override { return 0; }
  float GetGlyphWidth(UInt32) const override { return 512; }
  float GetGlyphHeight(UInt32) const override { return 1024; }
  // The box is deliberately unlike the fitted 512-unit square, so a test can tell which of the two
  // info.Bounds was taken from.
  RectF* GetGlyphBounds(UInt32, RectF* boundsOut) const override {
    *boundsOut = RectF(0, -700, 600, 0);
    return boundsOut;
  }
  // With no shape to lend, the outline has to come from GetGlyphPath, and even an unforced plain
  // glyph gets a record.
  SwfShapeData* GetGlyphShape(UInt32) const override { return nullptr; }
  bool IsHintedVectorGlyph(UInt32, UInt32 size) const override { return size == 12; }
  bool IsHintedRasterGlyph(UInt32, UInt32 size) const override { return size == 12; }
  // Fitted: 512 units; plain: 600.
  bool GetGlyphPath(UInt32, UInt32 fittedSize, GlyphPathWriter* out) const override {
    // The path runs from (0, -s) right, down, left and back up, so its bounds are (0, -s, s, 0):
    // for 12 px, (0, -512, 512, 0).
    const SInt32 s = fittedSize == 12 ? 512 : 600;
    out->StartPath(0, -s);
    out->WriteHLine(s);
    out->WriteVLine(s);
    out->WriteHLine(-s);
    out->WriteVLine(-s);
    out->EndPath();
    out->EndShape();
    return true;
  }
  bool GetGlyphRaster(UInt32, UInt32 size, Render::GlyphRaster* out) const override {
    if (!out->Resize(3, 4)) return false;
    // Values run from 10 to 120, all different, so a single pixel read back tells where in the
    // image it came from.
    for (UInt32 i = 0; i < 12; ++i) out->GetPixels()[i] = UInt8(10 * (i + 1));
    out->OriginX = 0;
    out->OriginY = 4;
    // The image is filled in for any size; the return value alone says whether it counts.
    return size == 12;
  }
};

}  // namespace

TEST_F(GlyphCacheVectorTest, FaceFittedSizesGiveFittedOutlinesAndNativeImages) {
  Render::Test::CacheFixture f;
  Ptr<FittingFace> face = Ptr<FittingFace>::Adopt(new FittingFace);
  struct Case {
    float Px;
    UInt32 Fitted;
    float Extent;  // of the outline, units
    bool Raster;
  };
  // 12.7 px is cut down to 12, which the face fits; rounding would give 13, which it does not. At
  // 20 px the face declines, so the fitted size is 0 and no image is offered.
  for (const Case& c : {Case{12.7f, 12, 512, true}, Case{20, 0, 600, false}}) {
    SCOPED_TRACE(c.Px);
    GlyphRunInfo info = Info(face.Get());
    Ptr<VectorGlyphShape> r = Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, 1, c.Px, 0, 0, 0, false));
    ASSERT_TRUE(r);
    EXPECT_EQ(info.FittedSize, c.Fitted);
    EXPECT_EQ(info.NativeSize, c.Fitted);
    EXPECT_EQ(OutlineBounds(info.pShape).x2, c.Extent);
    // A fitted outline's own bounds; else the face's box.
    EXPECT_EQ(info.Bounds, c.Fitted ? RectF(0, -512, 512, 0) : RectF(0, -700, 600, 0));
    ASSERT_EQ(info.pRaster != nullptr, c.Raster);
    if (!c.Raster) continue;
    EXPECT_EQ(info.pRaster->PixelSize, 12u);
    // The raster glyph is the face's image in the slot margin.
    Render::GlyphSlotUser* link = nullptr;
    Render::GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, Render::Test::KeyOf(1, 12), &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    // The slot adds 5 pixels to the image's width of 3. The image starts at column 2, row 2, where
    // its first value, 10, is found; its last, 120, is 3 rows down and 2 columns right, at row 5,
    // column 4.
    EXPECT_EQ(node->Width, 3u + 5);
    EXPECT_EQ(f.cache->GetGlyphImage()[2 * f.cache->GetGlyphImagePitch() + 2], 10);
    EXPECT_EQ(f.cache->GetGlyphImage()[5 * f.cache->GetGlyphImagePitch() + 4], 120);
  }
}

// A record's mesh: its outline tessellated under the key's matrix (glyph
// units to pixels) and read back in glyph units, white, with the counter
// of an 'o' left open; a glyph without paths gives the empty mesh.
TEST_F(GlyphCacheVectorTest, RecordMeshFillsTheOutlineInGlyphUnits) {
  Render::Test::CacheFixture f;
  Render::MeshGenTools tools;
  GlyphRunInfo info = Info(mFace);
  // Forced, since a plain glyph would otherwise have no record to generate a mesh from.
  Ptr<VectorGlyphShape> o = Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, Glyph('o'), 0, 0, 0, 0, true));
  ASSERT_TRUE(o);
  Render::Mesh request;
  request.pRenderer = &tools;
  request.ViewMatrix = Render::Matrix2D(100.0f / 1024, 0, 0, 100.0f / 1024, 0, 0);  // 100 px
  Ambrel::Test::RecordingOutput out;
  ASSERT_TRUE(o->GenerateMesh(request, out, 0));
  out.CheckComplete();
  ASSERT_FALSE(out.IsEmptyMesh());
  const RectF box = o->Bounds;
  for (size_t i = 0; i < out.Meshes[0].Descriptor.VertexCount; ++i) {
    const Render::PointF p = out.ShapePoint(0, i);
    // A vertex is within the outline's box, up to the 16-bit rounding.
    EXPECT_GE(p.x, box.x1 - 1.0f);
    EXPECT_LE(p.x, box.x2 + 1.0f);
    EXPECT_GE(p.y, box.y1 - 1.0f);
    EXPECT_LE(p.y, box.y2 + 1.0f);
    EXPECT_EQ(out.ShapeVertexAt(0, i).Color, 0xFFFFFFFFu);
  }
  // The ring points lie 5% of the box in from its edge, inside the stroke of the 'o'. The centre
  // must stay uncovered, which a fill that ignored the inner contour would fail.
  const float cx = 0.5f * (box.x1 + box.x2), cy = 0.5f * (box.y1 + box.y2);
  const struct {
    const char* Name;
    Render::PointF P;
    bool Covered;
  } cases[] = {
      {"the counter", Render::PointF(cx, cy), false},
      {"the left of the ring", Render::PointF(box.x1 + 0.05f * (box.x2 - box.x1), cy), true},
      {"the top of the ring", Render::PointF(cx, box.y1 + 0.05f * (box.y2 - box.y1)), true},
      {"outside the box", Render::PointF(box.x2 + 20.0f, cy), false},
  };
  for (const auto& c : cases) EXPECT_EQ(out.Covers(c.P), c.Covered) << c.Name;

  // A space still gets a record when forced, and its GenerateMesh succeeds with an empty mesh
  // instead of reporting failure.
  Ptr<VectorGlyphShape> space =
      Ptr<VectorGlyphShape>::Adopt(f.cache->GetVectorGlyph(&info, Glyph(' '), 0, 0, 0, 0, true));
  ASSERT_TRUE(space);
  Ambrel::Test::RecordingOutput empty;
  ASSERT_TRUE(space->GenerateMesh(request, empty, 0));
  EXPECT_TRUE(empty.IsEmptyMesh());
}
