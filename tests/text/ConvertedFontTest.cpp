// The compacted form of real fonts against the SWF face they came from:
// DejaVu Sans and Liberation Serif as Haxe embeds (DefineFont3).
#include "movie/load/LoadJob.h"
#include "movie/load/TagLoaders.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/TagLoadFixture.h"
#include "text/CompactFont.h"
#include "text/GlyphPath.h"
#include "text/SwfFontTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Loads a movie with two embedded fonts, compacts each one and compares the result with the SWF
// face it came from. The fixture runs the real tag loop with its own DefineFont3 loader, which
// collects the parsed faces in mFaces through the static sFaces. ShapePoints and PathPoints then
// turn the two outline forms into lists of integer points. The tests compare those as sets or by
// nearest point, not in sequence, because compacting may drop points and begin a contour at
// another vertex.
typedef std::pair<SInt32, SInt32> Point;

class ConvertedFontTest : public Test::TagLoadFixture {
 protected:
  void SetUp() override {
    TagLoadFixture::SetUp();
    ASSERT_TRUE(mRegistry->SetState(kStateId_Zlib, Ptr<ZlibState>::Adopt(new ZlibState).Get()));
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
    // Has to be set before RunTagLoop, since the loader below writes through it; each test's
    // fixture points it at its own list.
    sFaces = &mFaces;
    // The lambda captures nothing, so it reaches the fixture through sFaces. The tag begins with
    // the 16-bit font id, which is read off first so that ReadSwfFont starts just behind it.
    RegisterTagLoader(kTag_DefineFont3, [](MovieLoadJob* job, const TagInfo&) {
      job->GetStream()->ReadU16();
      Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace());
      EXPECT_TRUE(ReadSwfFont(face.Get(), job, kTag_DefineFont3));
      sFaces->push_back(face);
    });
    std::ifstream in(VYX_FONT_EMBEDS_MOVIE, std::ios::binary);
    ASSERT_TRUE(in) << "FontEmbeds.swf";
    mBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    mFile = Ptr<FileObject>::Adopt(new MemoryFileObject(String("FontEmbeds.swf"), mBytes.data(), mBytes.size()));
    ASSERT_TRUE(mJob->BeginLoad(mFile.Get())) << (mLog.Texts.empty() ? "" : mLog.Texts[0]);
    mJob->RunTagLoop();
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on both
    // faces being there.
    ASSERT_EQ(mFaces.size(), 2u);
  }
  void TearDown() override {
    // The faces were read through the base fixture's job, so they are dropped while that fixture
    // is still up.
    mFaces.clear();
    TagLoadFixture::TearDown();
  }

  // The on-curve points and the control points of a SWF glyph, each
  // coordinate in nominal units of size n, as the compactor receives them.
  static void ShapePoints(const SwfShapeData& shape, SInt32 n, std::vector<Point>* onCurve,
                          std::vector<Point>* controls) {
    // Scales by n / 1024 and cuts toward zero: with n = 256, 5 becomes 1.25 and then 1, and -5
    // becomes -1. With n = 1024 the scaling changes nothing and just the fraction is lost.
    auto conv = [n](float v) { return SInt32(float(n) * v * (1.0f / 1024)); };
    Render::ShapePosInfo pos;
    float start[2], c[6];
    UInt32 styles[3];
    while (shape.ReadPathInfo(&pos, start, styles) != Render::kPath_End) {
      onCurve->push_back({conv(start[0]), conv(start[1])});
      for (UInt32 kind; (kind = shape.ReadEdge(&pos, c)) != Render::kEdge_End;) {
        if (kind == Render::kEdge_Quad) controls->push_back({conv(c[0]), conv(c[1])});
        // A quad holds its control in c[0], c[1] and its end in c[2], c[3]; a line has its end in
        // c[0], c[1].
        onCurve->push_back({conv(c[kind == Render::kEdge_Quad ? 2 : 0]), conv(c[kind == Render::kEdge_Quad ? 3 : 1])});
      }
    }
  }
  // The same of the glyph path records, in glyph units.
  static bool PathPoints(const ConvertedFontFace& face, UInt32 g, std::vector<Point>* onCurve,
                         std::vector<Point>* controls) {
    ArrayLH<UInt8> records;
    GlyphPathWriter w(&records);
    // A glyph without an outline gives false and leaves both lists as they were.
    if (!face.GetGlyphPath(g, 0, &w)) return false;
    GlyphPathReader r(records.GetDataPtr(), UInt32(records.GetSize()));
    UInt32 styles[3];
    SInt32 p[4];
    while (r.ReadPath(styles, p) != 0) {
      onCurve->push_back({p[0], p[1]});
      // Edge kinds are plain numbers here: 0 ends the path, 1 is a line and 2 a quad, with the
      // same coordinate layout as in ShapePoints. The line closing a contour is reported too, so
      // its start point is listed twice.
      for (UInt32 kind; (kind = r.ReadEdge(p)) != 0;) {
        if (kind == 2) controls->push_back({p[0], p[1]});
        onCurve->push_back({p[kind == 2 ? 2 : 0], p[kind == 2 ? 3 : 1]});
      }
    }
    // Checked after the loop, so that a reader which stopped on an error is not taken for a
    // complete outline.
    EXPECT_FALSE(r.HasError());
    return true;
  }
  static std::vector<Point> Distinct(std::vector<Point> v) {
    // unique drops only neighbouring equals, hence the sort: (0,0) (100,0) (0,0) becomes (0,0)
    // (100,0). The sorted result also serves binary_search.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }

  // The embed named name.
  const SwfFontFace* Face(const char* name) const {
    for (const Ptr<SwfFontFace>& f : mFaces) {
      if (f->GetName() && std::strcmp(f->GetName(), name) == 0) return f.Get();
    }
    return nullptr;
  }

  std::vector<Ptr<SwfFontFace>> mFaces;
  static inline std::vector<Ptr<SwfFontFace>>* sFaces = nullptr;
};

// Compacts at nominal size 1024, where a nominal unit equals a glyph unit, so on-curve points must
// match exactly while metrics get a tolerance for rounding.
TEST_F(ConvertedFontTest, CompactedFaceAgreesOnCodesAdvancesKerningAndOutlines) {
  const char* names[] = {"DejaVu Sans", "Liberation Serif"};
  for (size_t f = 0; f < 2; ++f) {
    ASSERT_TRUE(Face(names[f])) << names[f];
    // The cast is needed to add kerning pairs; they stay in the face for both merge passes.
    SwfFontFace& swf = *const_cast<SwfFontFace*>(Face(names[f]));
    // The embeds carry no kerning: pairs as DefineFont3 gives them (in
    // twentieths), one naming a code the font lacks.
    EXPECT_EQ(swf.KerningTable.GetSize(), 0u);
    swf.KerningTable.Add(KerningPairKey{'A', 'V'}, -81.45f);
    swf.KerningTable.Add(KerningPairKey{'T', 'o'}, -40.05f);
    swf.KerningTable.Add(KerningPairKey{'f', 'i'}, 12.6f);
    swf.KerningTable.Add(KerningPairKey{'f', 0x4E00}, 9.0f);
    // Merging changes which records are shared, not what is read back, so both passes face the
    // same checks.
    for (bool merge : {false, true}) {
      Ptr<ConvertedFontFace> face = Ptr<ConvertedFontFace>::Adopt(new ConvertedFontFace());
      ASSERT_TRUE(face->CompactFrom(swf, 1024, merge, nullptr));
      EXPECT_STREQ(face->GetName(), names[f]);
      EXPECT_EQ(face->GetGlyphCount(), swf.GetGlyphCount());
      // Bit 15 and above must be clear in the compacted face, whatever the SWF face has there.
      EXPECT_EQ(face->Flags, swf.Flags & 0x7FFF);
      EXPECT_NEAR(face->Ascent, swf.Ascent, 1.0f);
      EXPECT_NEAR(face->Descent, swf.Descent, 1.0f);
      // Counted so that a walk over an empty table cannot pass unnoticed.
      UInt32 checked = 0, pairs = 0;
      const_cast<SwfFontFace::CodeMap&>(swf.CodeTable).GetSet().ForEach([&](const SwfFontFace::CodeMap::Node& e) {
        const UInt32 g = e.Second;
        // A failed ASSERT leaves just this lambda call: the walk goes on with the next code, and
        // this one is not counted in checked.
        ASSERT_EQ(face->GetGlyphIndex(e.First), SInt32(g)) << names[f] << " code " << e.First;
        EXPECT_EQ(face->GetGlyphCode(g), e.First);
        EXPECT_NEAR(face->GetAdvance(g), swf.GetAdvance(g), 1.0f) << e.First;
        Render::RectF a, b;
        face->GetGlyphBounds(g, &a);
        swf.GetGlyphBounds(g, &b);
        // For an empty box the compacted face answers a box as wide as the advance, so glyphs of
        // width 0 are not compared.
        if (swf.Layout[g].Width != 0) {
          EXPECT_NEAR(a.x1, b.x1, 1.5f) << e.First;
          EXPECT_NEAR(a.y1, b.y1, 1.5f) << e.First;
          EXPECT_NEAR(a.x2, b.x2, 1.5f) << e.First;
          EXPECT_NEAR(a.y2, b.y2, 1.5f) << e.First;
        }
        std::vector<Point> swfOn, swfControls, pathOn, pathControls;
        // Without a shape both SWF lists stay empty, and the compacted glyph must then have no
        // path either.
        if (const SwfShapeData* shape = swf.GetGlyphShape(g)) ShapePoints(*shape, 1024, &swfOn, &swfControls);
        const bool hasPath = PathPoints(*face, g, &pathOn, &pathControls);
        EXPECT_EQ(hasPath, !swfOn.empty()) << e.First;
        // Cleaning drops repeated points and straight curves' controls only.
        EXPECT_EQ(Distinct(pathOn), Distinct(swfOn)) << names[f] << " code " << e.First;
        const std::vector<Point> all = Distinct(swfControls);
        // Checked one way only: a curve whose control lies on its chord, such as (0,0) (5,5)
        // (10,10), becomes a line and loses the control.
        for (const Point& p : pathControls) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), p)) << e.First;
        ++checked;
      });
      const_cast<SwfFontFace::KerningMap&>(swf.KerningTable)
          .GetSet()
          .ForEach([&](const SwfFontFace::KerningMap::Node& k) {
            // The pair naming the absent code is dropped in compacting and must answer 0, not its
            // 9; hence four pairs walked but three in the header.
            const float expect = k.First.Code2 == 0x4E00 ? 0.0f : k.Second;
            EXPECT_NEAR(face->GetKerningAdjustment(k.First.Code1, k.First.Code2), expect, 1.0f);
            ++pairs;
          });
      EXPECT_GT(checked, f == 0 ? 3000u : 180u) << names[f];
      EXPECT_EQ(pairs, 4u) << names[f];
      EXPECT_EQ(face->Header.KerningCount, 3u);
      String ranges;
      face->GetCharRanges(&ranges);
      String swfRanges;
      swf.GetCharRanges(&swfRanges);
      EXPECT_STREQ(ranges.ToCStr(), swfRanges.ToCStr());
    }
  }
}

// At a coarser nominal size every point moves by less than one nominal
// unit (4 glyph units at 256).
TEST_F(ConvertedFontTest, CoarseNominalSizeKeepsPointsWithinAUnit) {
  ASSERT_TRUE(Face("Liberation Serif"));
  const SwfFontFace& swf = *Face("Liberation Serif");
  Ptr<ConvertedFontFace> face = Ptr<ConvertedFontFace>::Adopt(new ConvertedFontFace());
  ASSERT_TRUE(face->CompactFrom(swf, 256, true, nullptr));
  // Takes in the six signs between 'Z' and 'a' as well, 58 codes in all; each needs a glyph with
  // an outline.
  for (UInt16 code = 'A'; code <= 'z'; ++code) {
    const SInt32 g = face->GetGlyphIndex(code);
    ASSERT_GE(g, 0);
    std::vector<Point> swfOn, swfControls, pathOn, pathControls;
    // Read at 1024 although the face was compacted at 256, because PathPoints answers in glyph
    // units. The glyph index from the compacted face serves for the SWF face too, as both number
    // their glyphs alike.
    ShapePoints(*swf.GetGlyphShape(UInt32(g)), 1024, &swfOn, &swfControls);
    ASSERT_TRUE(PathPoints(*face, UInt32(g), &pathOn, &pathControls));
    for (const Point& p : pathOn) {
      double best = 1e9;
      // Looks for the nearest source point, since position in the list says nothing about which
      // points belong together.
      for (const Point& q : swfOn) best = std::min(best, std::hypot(p.first - q.first, p.second - q.second));
      // Up to 4 units off in both x and y is 4 * sqrt(2), about 5.66, on the diagonal; the 1 more
      // allows for the fraction ShapePoints cuts off.
      EXPECT_LT(best, 4.0 * std::sqrt(2.0) + 1) << code;
    }
    EXPECT_NEAR(face->GetAdvance(UInt32(g)), swf.GetAdvance(UInt32(g)), 4.0f);
  }
}

}  // namespace
