// The Linux device-font provider against the system's fontconfig and the
// fonts scripts/setup installs (DejaVu, Liberation): which names it
// answers, and glyph outlines read back from the records it writes.
#include "app/linux/LinuxFontProvider.h"

#include "text/FontResolver.h"
#include "text/GlyphPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// fc-match's first family for a pattern: the tool's answer, not ours.
std::string FcMatchFamily(const char* pattern) {
  std::string cmd = std::string("fc-match -f '%{family[0]}' '") + pattern + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::string();
  char buffer[256];
  std::string out;
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

class LinuxFontProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mProvider = Ptr<LinuxFontProvider>::Adopt(new LinuxFontProvider);
    ASSERT_TRUE(mProvider->Init());
  }
  Ptr<FontFace> Create(const char* name, UInt32 flags = 0) {
    return Ptr<FontFace>::Adopt(mProvider->CreateFontFace(name, flags));
  }
  Ptr<LinuxFontProvider> mProvider;
};

TEST_F(LinuxFontProviderTest, AnswersFamiliesTheirAliasesAndTheGenericNamesOnly) {
  struct Case {
    const char* name;
    UInt32 flags;
    std::string family;  // empty: no face
    UInt32 style;        // bold and italic of the face
  };
  const Case cases[] = {
      {"_sans", 0, FcMatchFamily("sans-serif"), 0},
      {"_serif", 0, FcMatchFamily("serif"), 0},
      {"_typewriter", 0, FcMatchFamily("monospace"), 0},
      {"DejaVu Sans", 0, "DejaVu Sans", 0},
      {"dejavu sans", FF_Bold, "DejaVu Sans", FF_Bold},
      {"Liberation Serif", FF_Italic, "Liberation Serif", FF_Italic},
      {"Times New Roman", 0, "Liberation Serif", 0},  // metric-compatible alias
      {"Arial", FF_Bold | FF_Italic, "Liberation Sans", FF_Bold | FF_Italic},
      {"No Such Family Anywhere", 0, "", 0},
      {"Comic Sans MS", 0, "", 0},  // fontconfig falls back; the provider does not
      {"", 0, "", 0},
  };
  for (const Case& c : cases) {
    Ptr<FontFace> face = Create(c.name, c.flags);
    if (c.family.empty()) {
      EXPECT_EQ(face.Get(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(face.Get(), nullptr) << c.name;
    EXPECT_STREQ(face->GetName(), c.family.c_str()) << c.name;
    EXPECT_EQ(face->Flags & (FF_Bold | FF_Italic), c.style) << c.name;
    EXPECT_NE(face->Flags & FF_DeviceFont, 0u) << c.name;
    EXPECT_GT(face->Ascent, 0.0f) << c.name;
  }
  Array<String> names;
  mProvider->GetFontNames(&names);
  bool dejaVu = false;
  for (const String& n : names) dejaVu = dejaVu || n == String("DejaVu Sans");
  EXPECT_TRUE(dejaVu);
}

// Paths and the box of the outline read back from the records.
struct Readback {
  int paths = 0;
  SInt32 x1 = 1 << 30, y1 = 1 << 30, x2 = -(1 << 30), y2 = -(1 << 30);
  bool closed = true;
};

Readback ReadBack(const ArrayLH<UInt8>& records) {
  Readback r;
  GlyphPathReader reader(records.GetDataPtr(), UInt32(records.GetSize()));
  UInt32 styles[3];
  SInt32 start[2], c[4];
  auto extend = [&r](SInt32 x, SInt32 y) {
    r.x1 = std::min(r.x1, x), r.y1 = std::min(r.y1, y), r.x2 = std::max(r.x2, x), r.y2 = std::max(r.y2, y);
  };
  while (reader.ReadPath(styles, start) != GlyphPathReader::kPath_End) {
    ++r.paths;
    extend(start[0], start[1]);
    SInt32 x = start[0], y = start[1];
    for (UInt32 e; (e = reader.ReadEdge(c)) != GlyphPathReader::kEdge_End;) {
      const int n = e == GlyphPathReader::kEdge_Curve ? 2 : 1;
      x = c[2 * n - 2];
      y = c[2 * n - 1];
      extend(x, y);
    }
    r.closed = r.closed && x == start[0] && y == start[1];
  }
  EXPECT_FALSE(reader.HasError());
  return r;
}

TEST_F(LinuxFontProviderTest, GlyphPathsCloseEveryContourInsideTheGlyphBox) {
  struct Case {
    const char* family;
    UInt16 code;
    int paths;
  };
  // DejaVu outlines are quadratic; Nimbus Sans (CFF) cubic, split in two.
  const Case cases[] = {{"DejaVu Sans", 'l', 1}, {"DejaVu Sans", 'o', 2}, {"DejaVu Sans", 'B', 3},
                        {"Liberation Serif", 'a', 2}, {"Nimbus Sans", 'o', 2}, {"Nimbus Sans", 'S', 1}};
  for (const Case& c : cases) {
    Ptr<FontFace> face = Create(c.family);
    if (!face && std::string(c.family) == "Nimbus Sans") {
      std::printf("[ skipped ] no CFF font '%s' on this system\n", c.family);
      continue;
    }
    ASSERT_NE(face.Get(), nullptr) << c.family;
    const SInt32 glyph = face->GetGlyphIndex(c.code);
    ASSERT_GE(glyph, 0) << c.family << " " << c.code;
    ArrayLH<UInt8> records;
    GlyphPathWriter writer(&records);
    ASSERT_TRUE(face->GetGlyphPath(UInt32(glyph), 0, &writer)) << c.family << " " << c.code;
    const Readback r = ReadBack(records);
    EXPECT_EQ(r.paths, c.paths) << c.family << " " << char(c.code);
    EXPECT_TRUE(r.closed) << c.family << " " << char(c.code);
    Render::RectF box;
    face->GetGlyphBounds(UInt32(glyph), &box);
    // On-curve points lie inside the box (1 unit of rounding); the box's
    // extremes are reached by some point.
    EXPECT_GE(r.x1, std::floor(box.x1) - 1) << c.family << " " << char(c.code);
    EXPECT_LE(r.x2, std::ceil(box.x2) + 1) << c.family << " " << char(c.code);
    EXPECT_GE(r.y1, std::floor(box.y1) - 1) << c.family << " " << char(c.code);
    EXPECT_LE(r.y2, std::ceil(box.y2) + 1) << c.family << " " << char(c.code);
    EXPECT_GT(r.x2 - r.x1, (box.x2 - box.x1) / 2) << c.family << " " << char(c.code);
    EXPECT_GT(face->GetAdvance(UInt32(glyph)), 0.0f);
  }
}

TEST_F(LinuxFontProviderTest, MetricsAreInUnitsOf1024PerEm) {
  Ptr<FontFace> face = Create("Liberation Serif");
  ASSERT_NE(face.Get(), nullptr);
  // Liberation Serif shares Times New Roman's advances: 'M' is 1821/2048
  // of an em, the space 512/2048.
  EXPECT_NEAR(face->GetAdvance(UInt32(face->GetGlyphIndex('M'))), 1821.0f / 2, 0.01f);
  EXPECT_NEAR(face->GetAdvance(UInt32(face->GetGlyphIndex(' '))), 256.0f, 0.01f);
  EXPECT_EQ(face->GetGlyphIndex(0xFFFE), -1);
  String ranges;
  face->GetCharRanges(&ranges);
  EXPECT_EQ(ranges.ToCStr()[0], '0');
}

// Metrics are kept per glyph once read: whichever of the advance and the
// bounds is asked first, and however often, each glyph answers its own.
TEST_F(LinuxFontProviderTest, GlyphMetricsAnswerTheSameInAnyOrder) {
  Ptr<FontFace> advancesFirst = Create("DejaVu Sans");
  Ptr<FontFace> boundsFirst = Create("DejaVu Sans");
  ASSERT_NE(advancesFirst.Get(), nullptr);
  ASSERT_NE(boundsFirst.Get(), nullptr);
  const UInt16 codes[] = {'W', 'i', ' ', '.', 'g'};
  struct Metrics {
    float advance;
    Render::RectF box;
  };
  Metrics a[5], b[5];
  for (int n = 0; n < 5; ++n) a[n].advance = advancesFirst->GetAdvance(UInt32(advancesFirst->GetGlyphIndex(codes[n])));
  for (int n = 0; n < 5; ++n) advancesFirst->GetGlyphBounds(UInt32(advancesFirst->GetGlyphIndex(codes[n])), &a[n].box);
  for (int n = 4; n >= 0; --n) boundsFirst->GetGlyphBounds(UInt32(boundsFirst->GetGlyphIndex(codes[n])), &b[n].box);
  for (int n = 4; n >= 0; --n) b[n].advance = boundsFirst->GetAdvance(UInt32(boundsFirst->GetGlyphIndex(codes[n])));
  for (int n = 0; n < 5; ++n) {
    const UInt32 glyph = UInt32(advancesFirst->GetGlyphIndex(codes[n]));
    EXPECT_EQ(a[n].advance, b[n].advance) << char(codes[n]);
    EXPECT_EQ(advancesFirst->GetAdvance(glyph), a[n].advance) << char(codes[n]);
    EXPECT_TRUE(a[n].box.x1 == b[n].box.x1 && a[n].box.y1 == b[n].box.y1 && a[n].box.x2 == b[n].box.x2 &&
                a[n].box.y2 == b[n].box.y2)
        << char(codes[n]);
    EXPECT_EQ(advancesFirst->GetGlyphWidth(glyph), a[n].box.x2 - a[n].box.x1) << char(codes[n]);
  }
  // 'W' is wider than 'i' in advance and box; 'g' reaches below the
  // baseline; the space has an advance and no box.
  EXPECT_GT(a[0].advance, a[1].advance);
  EXPECT_GT(a[0].box.x2 - a[0].box.x1, 2 * (a[1].box.x2 - a[1].box.x1));
  EXPECT_GT(a[4].box.y2, 0.0f);
  EXPECT_LT(a[1].box.y1, 0.0f);
  EXPECT_GT(a[2].advance, 0.0f);
  EXPECT_EQ(a[2].box.x2 - a[2].box.x1, 0.0f);
  // A glyph past the face's last answers nothing, again and again.
  const UInt32 past = advancesFirst->GetGlyphCount() + 5;
  for (int repeat = 0; repeat < 2; ++repeat) {
    Render::RectF box;
    advancesFirst->GetGlyphBounds(past, &box);
    EXPECT_EQ(advancesFirst->GetAdvance(past), 0.0f);
    EXPECT_TRUE(box.x1 == 0 && box.y1 == 0 && box.x2 == 0 && box.y2 == 0);
  }
}

// A movie without fonts of its own: every name goes to the device fonts,
// shared through one resource library.
class NoMovieFonts : public FontSource {
 public:
  FontFace* FindMovieFont(const char*, UInt32, FontLookupResult*) override { return nullptr; }
  bool HasRegisteredFonts() const override { return false; }
  FontFace* FindRegisteredFont(const char*, UInt32, ResourceBase**) override { return nullptr; }
  ResourceLib* GetResourceLib() override { return Lib.Get(); }
  Ptr<ResourceLib> Lib = Ptr<ResourceLib>::Adopt(new ResourceLib);
};

TEST_F(LinuxFontProviderTest, ResolverFindsDeviceFontsUnderGenericAndAliasNames) {
  NoMovieFonts movie;
  ASSERT_TRUE(movie.Lib->Init());
  Ptr<FontStates> states = Ptr<FontStates>::Adopt(new FontStates(nullptr));
  states->SetStates(nullptr, nullptr, mProvider.Get(), nullptr);
  Ptr<FontResolver> resolver = Ptr<FontResolver>::Adopt(new FontResolver(&movie, states.Get()));
  ASSERT_TRUE(resolver->Init());
  struct Case {
    const char* name;
    UInt32 flags;
    std::string family;  // of the face; empty: no handle
    UInt32 faceStyle;
  };
  const Case cases[] = {
      {"_sans", FF_DeviceFont, FcMatchFamily("sans-serif"), 0},
      {"_serif", FF_DeviceFont | FF_Bold, FcMatchFamily("serif:bold"), FF_Bold},
      {"_typewriter", 0, FcMatchFamily("monospace"), 0},
      {"Arial", FF_DeviceFont | FF_Italic, "Liberation Sans", FF_Italic},
      {"No Such Family Anywhere", FF_DeviceFont, "", 0},
  };
  for (const Case& c : cases) {
    Ptr<FontHandle> h = Ptr<FontHandle>::Adopt(resolver->FindFont(c.name, c.flags, false, nullptr));
    if (c.family.empty()) {
      EXPECT_EQ(h.Get(), nullptr) << c.name;
      continue;
    }
    ASSERT_TRUE(h) << c.name;
    EXPECT_STREQ(h->GetFace()->GetName(), c.family.c_str()) << c.name;
    EXPECT_STREQ(h->GetEffectiveName(), c.name) << c.name;
    EXPECT_EQ(h->GetFace()->Flags & (FF_Bold | FF_Italic), c.faceStyle) << c.name;
    EXPECT_EQ(h->GetHandleFlags(), 0u) << c.name;  // a real face: no faux style
    EXPECT_NE(h->GetEffectiveFlags() & FF_DeviceFont, 0u) << c.name;
    // A second ask is the cached handle.
    Ptr<FontHandle> again = Ptr<FontHandle>::Adopt(resolver->FindFont(c.name, c.flags, false, nullptr));
    EXPECT_EQ(again.Get(), h.Get()) << c.name;
  }

  // A logged search for a missing device font: the provider is asked once,
  // then the movie again without the device flag.
  StringBuffer buffer;
  FontSearchLog log(&buffer);
  EXPECT_EQ(resolver->FindFont("No Such Family Anywhere", FF_DeviceFont, false, &log), nullptr);
  EXPECT_STREQ(buffer.ToCStr(),
               "Searching for font: \"No Such Family Anywhere\" [Device]\n"
               "   Movie resource: \"No Such Family Anywhere\" [Device] not found.\n"
               "   Imports       : \"No Such Family Anywhere\" [Device] not found.\n"
               "   Exported      : \"No Such Family Anywhere\" [Device] not found.\n"
               "   Searching FontProvider: \"No Such Family Anywhere\" [Device] not found.\n"
               "   Searching again without [Device] flag:\n"
               "      Movie resource: \"No Such Family Anywhere\"  not found.\n"
               "      Imports       : \"No Such Family Anywhere\"  not found.\n"
               "      Exported      : \"No Such Family Anywhere\"  not found.\n"
               "Font not found.\n");
}

}  // namespace
