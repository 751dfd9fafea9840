#include "movie/load/Stream.h"
#include "tests/support/RecordingLog.h"
#include "text/CompactFont.h"
#include "text/FontCompactor.h"
#include "text/GlyphPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

typedef std::vector<UInt8> Bytes;

void PutU16(Bytes* b, UInt32 v) { b->insert(b->end(), {UInt8(v), UInt8(v >> 8)}); }
void PutU32(Bytes* b, UInt32 v) { b->insert(b->end(), {UInt8(v), UInt8(v >> 8), UInt8(v >> 16), UInt8(v >> 24)}); }

// A block named "F" whose glyph data is given whole (offsets in it count
// from the block start, the data starting at 20), with table entries
// {code, advance, offset} and kerning triples.
Bytes MakeBlock(UInt32 nominal, const Bytes& glyphData, const std::vector<std::vector<UInt32>>& glyphs,
                const std::vector<std::vector<SInt32>>& pairs) {
  Bytes b = {'F', 0};
  PutU16(&b, 0x2003);
  PutU16(&b, nominal);
  PutU16(&b, 900);
  PutU16(&b, 300);
  PutU16(&b, 50);
  PutU32(&b, UInt32(glyphs.size()));
  PutU32(&b, UInt32(glyphData.size()));
  b.insert(b.end(), glyphData.begin(), glyphData.end());
  for (const auto& g : glyphs) {
    PutU16(&b, g[0]);
    PutU16(&b, g[1]);
    PutU32(&b, g[2]);
  }
  b.push_back(UInt8(pairs.size() << 2));
  for (const auto& p : pairs) {
    PutU16(&b, UInt32(p[0]));
    PutU16(&b, UInt32(p[1]));
    PutU16(&b, UInt32(p[2]));
  }
  return b;
}

// Glyph data from offset 20: 12 unused bytes; at 32 a shared block of a
// kind-8 curve (bytes 18 00 00, cdx 1) and a horizontal line of 5; at 38
// glyph 0 with the box {-16384, -64, 63, 63} (SI15 01 80, 80, 7E, 7E), one
// contour at `start` referring to the block (UI30 05 01 = 65) and one at
// (20, 0) with an inline vertical line of 3; at 53 glyph 1 without
// contours and an empty box.
Bytes SampleGlyphData(UInt8 startX, UInt8 startY) {
  Bytes d(12, 0);
  d.insert(d.end(), {0x10, 0x18, 0x00, 0x00, 0x50, 0x00});
  d.insert(d.end(), {0x01, 0x80, 0x80, 0x7E, 0x7E, 0x04, startX, startY, 0x05, 0x01, 0x28, 0x00, 0x08, 0x32, 0x00});
  d.insert(d.end(), {0x00, 0x00, 0x00, 0x00, 0x00});
  return d;
}

Bytes SampleBlock(UInt32 nominal = 1024, UInt8 startX = 0, UInt8 startY = 0) {
  return MakeBlock(nominal, SampleGlyphData(startX, startY), {{'A', 500, 38}, {'B', 300, 53}}, {{'A', 'B', -100}});
}

// The records as text, one "P x y" per path and "L x y" / "Q cx cy x y"
// per edge, absolute.
std::string Describe(const ArrayLH<UInt8>& records) {
  GlyphPathReader r(records.GetDataPtr(), UInt32(records.GetSize()));
  std::string text;
  UInt32 styles[3];
  SInt32 p[4];
  while (r.ReadPath(styles, p) != 0) {
    text += "P " + std::to_string(p[0]) + " " + std::to_string(p[1]) + ";";
    for (UInt32 kind; (kind = r.ReadEdge(p)) != 0;) {
      text += kind == 1 ? "L" : "Q";
      for (UInt32 i = 0; i < (kind == 1 ? 2u : 4u); ++i) text += " " + std::to_string(p[i]);
      text += ";";
    }
  }
  if (r.HasError()) text += "error";
  return text;
}

// Faces read from blocks in a heap of their own; a block left there fails
// the test.
class CompactFontTest : public ::testing::Test {
 protected:
  void SetUp() override { mpHeap = Memory::GetGlobalHeap()->CreateHeap("CompactFontTest", HeapDesc()); }
  void TearDown() override {
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  // The face read from a DefineCompactedFont tag holding id 1 and body,
  // its length changed by lengthDelta after the stream opened it.
  Ptr<CompactFontFace> Read(const Bytes& body, SInt32 lengthDelta = 0) {
    Bytes file;
    PutU16(&file, 1005 << 6 | 0x3F);
    PutU32(&file, UInt32(body.size() + 2));
    PutU16(&file, 1);
    file.insert(file.end(), body.begin(), body.end());
    Stream stream(file.data(), SInt32(file.size()), nullptr, &mLog, 0);
    TagInfo tag;
    stream.OpenTagInfo(&tag);
    // A length the stream did not clamp: a file cut while it streams in.
    tag.TagLength += lengthDelta;
    stream.ReadU16();
    Ptr<CompactFontFace> face = Ptr<CompactFontFace>::Adopt(new (mpHeap) CompactFontFace());
    face->Read(&stream, tag);
    stream.CloseTag();
    return face;
  }
  Heap* mpHeap = nullptr;
  RecordingLog mLog;
};

TEST_F(CompactFontTest, ReadsHeaderTablesAndMetricsInGlyphUnits) {
  Ptr<CompactFontFace> face = Read(SampleBlock(512));
  EXPECT_TRUE(mLog.Texts.empty());
  EXPECT_STREQ(face->GetName(), "F");
  EXPECT_EQ(face->Flags, 0x2003u);
  EXPECT_EQ(face->Ascent, 1800.0f);
  EXPECT_EQ(face->Descent, 600.0f);
  EXPECT_EQ(face->Leading, 100.0f);
  EXPECT_EQ(face->GetGlyphCount(), 2u);
  EXPECT_EQ(face->GetGlyphIndex('A'), 0);
  EXPECT_EQ(face->GetGlyphIndex('B'), 1);
  EXPECT_EQ(face->GetGlyphIndex('C'), -1);
  EXPECT_EQ(face->GetKerningAdjustment('A', 'B'), -200.0f);
  EXPECT_EQ(face->GetKerningAdjustment('B', 'A'), 0.0f);
  struct Case {
    UInt32 glyph;
    float advance, width, height;
    Render::RectF bounds;
    SInt32 code;
  } cases[] = {
      {0, 1000, 32894, 254, {-32768, -128, 126, 126}, 'A'},
      {1, 600, 600, 0, {0, 0, 600, 0}, 'B'},  // empty box
      {2, 512, 512, 1024, {0, 0, 512, 1024}, -1},
      {0xFFFF, 512, 512, 1024, {0, 0, 512, 1024}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face->GetAdvance(c.glyph), c.advance) << c.glyph;
    EXPECT_EQ(face->GetGlyphWidth(c.glyph), c.width) << c.glyph;
    EXPECT_EQ(face->GetGlyphHeight(c.glyph), c.height) << c.glyph;
    Render::RectF r;
    face->GetGlyphBounds(c.glyph, &r);
    EXPECT_EQ(r.x1, c.bounds.x1) << c.glyph;
    EXPECT_EQ(r.y1, c.bounds.y1) << c.glyph;
    EXPECT_EQ(r.x2, c.bounds.x2) << c.glyph;
    EXPECT_EQ(r.y2, c.bounds.y2) << c.glyph;
    EXPECT_EQ(face->GetGlyphCode(c.glyph), c.code) << c.glyph;
  }
  String ranges;
  face->GetCharRanges(&ranges);
  EXPECT_STREQ(ranges.ToCStr(), "0x41-0x42");
  EXPECT_EQ(face->GetGlyphShape(0), nullptr);
}

TEST_F(CompactFontTest, GlyphPathDecodesSharedAndInlineContoursAndClosesThem) {
  Ptr<CompactFontFace> face = Read(SampleBlock());
  ArrayLH<UInt8> records;
  GlyphPathWriter w(&records);
  ASSERT_TRUE(face->GetGlyphPath(0, 0, &w));
  EXPECT_EQ(Describe(records), "P 0 0;Q 1 0 1 0;L 6 0;L 0 0;P 20 0;L 20 3;L 20 0;");
  EXPECT_EQ(records.Back(), 0x00);
  // No contours: nothing written.
  EXPECT_FALSE(face->GetGlyphPath(1, 0, &w));
  EXPECT_TRUE(records.IsEmpty());
  records.PushBack(7);
  EXPECT_FALSE(face->GetGlyphPath(2, 0, &w));
  EXPECT_FALSE(face->GetGlyphPath(0xFFFF, 0, &w));
  EXPECT_EQ(records.GetSize(), 1u);
}

// Start points: x goes through float (1024 / 3 = 341.33), y through integer
// division (341), before the multiplier.
TEST_F(CompactFontTest, StartPointYIsDividedInIntegersBeforeTheMultiplier) {
  Ptr<CompactFontFace> face = Read(SampleBlock(3, 0x02, 0x02));
  ArrayLH<UInt8> records;
  GlyphPathWriter w(&records, 3.0f);
  ASSERT_TRUE(face->GetGlyphPath(0, 0, &w));
  GlyphPathReader r(records.GetDataPtr(), UInt32(records.GetSize()));
  UInt32 styles[3];
  SInt32 start[2];
  ASSERT_EQ(r.ReadPath(styles, start), 1u);
  EXPECT_EQ(start[0], 1024);
  EXPECT_EQ(start[1], 1023);
}

TEST_F(CompactFontTest, BrokenBlocksAreWarnedAndAnswerOnlyWhatTheyHold) {
  Bytes huge = SampleBlock();
  huge[16] = 0xFF;  // glyph data size far past the block
  Bytes manyGlyphs = SampleBlock();
  manyGlyphs[12] = 0xFF, manyGlyphs[13] = 0xFF;
  Bytes manyPairs = SampleBlock();
  manyPairs[74] = 0xFC;  // 63 pairs, one present
  Bytes nominalZero = SampleBlock(0);
  struct Case {
    const char* name;
    Bytes body;
    SInt32 lengthDelta;
    UInt32 glyphs;
    float kerning;
    const char* warning;
  } cases[] = {
      {"glyph data past the block", huge, 0, 0, 0, "its tables run past the tag"},
      {"glyph table past the block", manyGlyphs, 0, 0, 0, "its tables run past the tag"},
      {"kerning past the block", manyPairs, 0, 2, 0, "its tables run past the tag"},
      {"nominal size 0", nominalZero, 0, 0, 0, "Invalid nominal size for DefineCompactedFont, font F"},
      {"body cut short", SampleBlock(), 40, 2, -100, "Could not read tag DefineCompactedFont"},
      {"under 15 bytes", Bytes{'F', 0, 1}, 0, 0, 0, "Invalid nominal size"},
      {"no name end", Bytes(40, 'x'), 0, 0, 0, "its tables run past the tag"},
      {"tag of 1 byte", Bytes{}, -1, 0, 0, "has no font id and body"},
  };
  for (const Case& c : cases) {
    mLog.Texts.clear();
    Ptr<CompactFontFace> face = Read(c.body, c.lengthDelta);
    EXPECT_EQ(face->GetGlyphCount(), c.glyphs) << c.name;
    EXPECT_EQ(face->HasGlyphs(), c.glyphs != 0) << c.name;
    EXPECT_EQ(face->GetKerningAdjustment('A', 'B'), c.kerning) << c.name;
    std::string all;
    for (const std::string& t : mLog.Texts) all += t + "\n";
    EXPECT_NE(all.find(c.warning), std::string::npos) << c.name << ": " << all;
    // Every query stays inside the block (the sanitizers watch).
    ArrayLH<UInt8> records;
    GlyphPathWriter w(&records);
    for (UInt32 g = 0; g < 3; ++g) {
      face->GetGlyphPath(g, 0, &w);
      Render::RectF r;
      face->GetGlyphBounds(g, &r);
      face->GetGlyphHeight(g);
    }
    if (c.glyphs == 0) {
      EXPECT_EQ(face->GetAdvance(0), 512.0f) << c.name;
    }
  }
  Ptr<CompactFontFace> zero = Read(nominalZero);
  EXPECT_EQ(zero->Ascent, 960.0f);
  EXPECT_EQ(zero->Descent, 64.0f);
  EXPECT_EQ(zero->Flags, 0u);
}

// Records pointing outside the block, or sharing one edge block so often
// that the path would grow without bound, give no outline.
TEST_F(CompactFontTest, HostileGlyphRecordsGiveNoOutline) {
  // A shared block of 3000 lines at 20, then a glyph of 30 contours all
  // referring to it (90000 edges).
  Bytes d;
  d.insert(d.end(), {0xE1, 0x5D});  // UI30 6000: 3000 edges
  for (int i = 0; i < 3000; ++i) d.insert(d.end(), {0x14, 0xFC});
  const UInt32 repeated = 20 + UInt32(d.size());
  d.insert(d.end(), {0x00, 0x00, 0x14, 0x14, 0x3C});  // box, 30 contours
  for (int i = 0; i < 30; ++i) d.insert(d.end(), {0x00, 0x00, 0x51, 0x00});  // E = 20 * 2 + 1
  const UInt32 pastEnd = 20 + UInt32(d.size());
  d.insert(d.end(), {0x00, 0x00, 0x14, 0x14, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});  // shared at 2^29
  const UInt32 inlinePast = 20 + UInt32(d.size());
  d.insert(d.end(), {0x00, 0x00, 0x14, 0x14, 0x02, 0x00, 0x00, 0x41, 0x9C});  // 5000 inline edges announced
  Bytes block = MakeBlock(1024, d,
                          {{'a', 10, repeated}, {'b', 10, pastEnd}, {'c', 10, inlinePast}, {'d', 10, 0x7FFFFFF0}},
                          {});
  Ptr<CompactFontFace> face = Read(block);
  ASSERT_EQ(face->GetGlyphCount(), 4u);
  for (UInt32 g = 0; g < 4; ++g) {
    ArrayLH<UInt8> records;
    GlyphPathWriter w(&records);
    EXPECT_FALSE(face->GetGlyphPath(g, 0, &w)) << g;
    EXPECT_TRUE(records.IsEmpty()) << g;
  }
  EXPECT_EQ(face->GetGlyphWidth(3), 10.0f);  // unreadable box: the advance
}

// FontCompactor

// A compacted font of the glyphs that build() makes, read back.
class FontCompactorTest : public CompactFontTest {
 protected:
  Ptr<ConvertedFontFace> Compact(bool merge, UInt32 glyphs, void (*build)(FontCompactor*, UInt32),
                                 const std::vector<std::vector<SInt32>>& pairs = {}) {
    Ptr<ConvertedFontFace> face = Ptr<ConvertedFontFace>::Adopt(new (mpHeap) ConvertedFontFace());
    Ptr<FontCompactor> c = Ptr<FontCompactor>::Adopt(new (mpHeap) FontCompactor(&face->Pages));
    c->StartFont("Sq", FF_Bold, 1024, 0, 0, 0);
    for (UInt32 g = 0; g < glyphs; ++g) {
      c->StartGlyph();
      build(c.Get(), g);
      c->EndGlyph(merge);
    }
    for (UInt32 g = 0; g < glyphs; ++g) {
      c->SetGlyphCode(g, UInt16('A' + g));
      c->SetGlyphAdvance(g, UInt16(100 + g));
    }
    for (const auto& p : pairs) c->AddKerningPair(UInt16(p[0]), UInt16(p[1]), p[2]);
    c->SetMetrics(800, 200, 10);
    c->EndFont();
    EXPECT_FALSE(c->HasFailed());
    face->TagGlyphCount = glyphs;
    face->ParsePages(nullptr);
    return face;
  }
  // The bytes of glyph g's record up to the next record or the table.
  static Bytes Record(const ConvertedFontFace& face, UInt32 g) {
    const CompactFontData& h = face.Header;
    UInt32 end = h.GlyphTableOffset;
    for (UInt32 i = 0; i < h.GlyphCount; ++i) {
      if (h.GetEntryOffset(i) > h.GetEntryOffset(g) && h.GetEntryOffset(i) < end) end = h.GetEntryOffset(i);
    }
    Bytes b;
    for (UInt32 o = h.GetEntryOffset(g); o < end; ++o) b.push_back(h.At(o));
    return b;
  }
  static std::string Path(const ConvertedFontFace& face, UInt32 g) {
    ArrayLH<UInt8> records;
    GlyphPathWriter w(&records);
    if (!face.GetGlyphPath(g, 0, &w)) return "none";
    return Describe(records);
  }
};

void Square(FontCompactor* c, UInt32) {
  c->MoveTo(0, 0);
  c->LineTo(100, 0);
  c->LineTo(100, 100);
  c->LineTo(0, 0);
}

TEST_F(FontCompactorTest, SquareLosesItsClosingVertexAndTakesTheShortLineKinds) {
  Ptr<ConvertedFontFace> face = Compact(false, 1, Square);
  // Box 0 0 100 100, one contour at (0, 0), two edges: kind 0 dx 100, kind 2 dy 100.
  EXPECT_EQ(Record(*face, 0), (Bytes{0x00, 0x00, 0xC9, 0x00, 0xC9, 0x00, 0x02, 0x00, 0x00, 0x10, 0x40, 0x06,
                                     0x42, 0x06}));
  EXPECT_EQ(Path(*face, 0), "P 0 0;L 100 0;L 100 100;L 0 0;");
  EXPECT_STREQ(face->GetName(), "Sq");
  EXPECT_EQ(face->Flags, UInt32(FF_Bold));
  EXPECT_EQ(face->Ascent, 800.0f);
  EXPECT_EQ(face->Descent, 200.0f);
  EXPECT_EQ(face->GetAdvance(0), 100.0f);
  EXPECT_EQ(face->GetGlyphIndex('A'), 0);
}

TEST_F(FontCompactorTest, ContoursAreCleanedUpAndRotatedToTheirTopLeftLineEnd) {
  struct Case {
    const char* name;
    void (*build)(FontCompactor*, UInt32);
    const char* path;
  } cases[] = {
      {"two vertices dropped",
       [](FontCompactor* c, UInt32) {
         c->MoveTo(0, 0);
         c->LineTo(10, 0);
         Square(c, 0);
       },
       "P 0 0;L 100 0;L 100 100;L 0 0;"},
      {"control on the chord is a line",
       [](FontCompactor* c, UInt32) {
         c->MoveTo(0, 0);
         c->QuadTo(5, 5, 10, 10);
         c->LineTo(0, 10);
       },
       "P 0 0;L 10 10;L 0 10;L 0 0;"},
      {"rotated to (20,10)",
       [](FontCompactor* c, UInt32) {
         c->MoveTo(50, 50);
         c->LineTo(0, 100);
         c->LineTo(20, 10);
         c->LineTo(40, 10);
       },
       "P 20 10;L 40 10;L 50 50;L 0 100;L 20 10;"},
      {"curve ends are no start candidates",
       [](FontCompactor* c, UInt32) {
         c->MoveTo(0, 0);
         c->QuadTo(50, -60, 100, -50);
         c->LineTo(100, 50);
       },
       "P 0 0;Q 50 -60 100 -50;L 100 50;L 0 0;"},
      {"curve closing the contour",
       [](FontCompactor* c, UInt32) {
         c->MoveTo(0, 10);
         c->LineTo(30, 0);
         c->LineTo(60, 10);
         c->QuadTo(30, 90, 0, 10);
       },
       "P 30 0;L 60 10;Q 30 90 0 10;L 30 0;"},
      {"repeated points dropped",
       [](FontCompactor* c, UInt32) {
         c->MoveTo(0, 0);
         c->LineTo(0, 0);
         c->LineTo(9, 0);
         c->LineTo(9, 0);
         c->LineTo(9, 9);
       },
       "P 0 0;L 9 0;L 9 9;L 0 0;"},
      {"no contours", [](FontCompactor*, UInt32) {}, "none"},
  };
  for (const Case& c : cases) {
    Ptr<ConvertedFontFace> face = Compact(false, 1, c.build);
    EXPECT_EQ(Path(*face, 0), c.path) << c.name;
  }
  Ptr<ConvertedFontFace> empty = Compact(false, 1, [](FontCompactor*, UInt32) {});
  EXPECT_EQ(Record(*empty, 0), (Bytes{0xFF, 0x7F, 0xFF, 0x7F, 0x03, 0x80, 0x03, 0x80, 0x00}));
  Render::RectF r;
  empty->GetGlyphBounds(0, &r);
  EXPECT_EQ(r.x2, 100.0f);
  EXPECT_EQ(r.y2, 0.0f);
}

TEST_F(FontCompactorTest, LineDeltasTakeTheNarrowestKind) {
  Ptr<ConvertedFontFace> face = Compact(false, 1, [](FontCompactor* c, UInt32) {
    c->MoveTo(0, 0);
    c->LineTo(31, -32);   // kind 4
    c->LineTo(63, -32);   // horizontal 32: kind 0
    c->LineTo(95, -31);   // (32, 1): kind 5
    c->LineTo(95, 3000);  // vertical 3031: kind 3
  });
  // Rotated to start at (31, -32).
  // Box {0, -32, 95, 3000}, one contour at (31, -32), four edges: kind 0
  // dx 32, kind 5 (32, 1), kind 3 dy 3031, kind 6 (-95, -3000).
  EXPECT_EQ(Record(*face, 0), (Bytes{0x00, 0xC0, 0xBF, 0x00, 0x71, 0x17, 0x02, 0x3E, 0xC0, 0x20, 0x00, 0x02,
                                     0x05, 0x42, 0x00, 0x73, 0xBD, 0x00, 0x16, 0xFA, 0x23, 0xD1}));
  EXPECT_EQ(Path(*face, 0), "P 31 -32;L 63 -32;L 95 -31;L 95 3000;L 0 0;L 31 -32;");
}

// Wide and narrow kinds both ways, out to the start points' SI15 range.
TEST_F(FontCompactorTest, OutlinesComeBackExactlyAtNominalSize1024) {
  Ptr<ConvertedFontFace> face = Compact(false, 1, [](FontCompactor* c, UInt32) {
    c->MoveTo(-16384, -16384);
    c->LineTo(16383, -16384);
    c->QuadTo(16383, 16383, -16384, 16383);
    c->QuadTo(-16000, 2, -16384, 0);
    c->LineTo(-16380, -4);
    c->QuadTo(-16379, -5, -16370, -30);
  });
  EXPECT_EQ(Path(*face, 0),
            "P -16384 -16384;L 16383 -16384;Q 16383 16383 -16384 16383;Q -16000 2 -16384 0;L -16380 -4;"
            "Q -16379 -5 -16370 -30;L -16384 -16384;");
  Render::RectF r;
  face->GetGlyphBounds(0, &r);
  EXPECT_EQ(r.x1, -16384.0f);
  EXPECT_EQ(r.x2, 16383.0f);
}

TEST_F(FontCompactorTest, MergeSharesEqualContoursAndGlyphRecords) {
  Ptr<ConvertedFontFace> face = Compact(true, 3, Square);
  const CompactFontData& h = face->Header;
  const UInt32 first = h.GetEntryOffset(0);
  EXPECT_NE(h.GetEntryOffset(1), first);
  EXPECT_EQ(h.GetEntryOffset(2), h.GetEntryOffset(1));
  // Box, one contour at (0, 0) referring to the first glyph's edges.
  const UInt32 e = first + 9;
  Bytes second = {0x00, 0x00, 0xC9, 0x00, 0xC9, 0x00, 0x02, 0x00, 0x00};
  const UInt32 ref = e * 2 + 1;
  ASSERT_LT(ref, 64u);
  second.push_back(UInt8(ref << 2));
  EXPECT_EQ(Record(*face, 1), second);
  for (UInt32 g = 0; g < 3; ++g) EXPECT_EQ(Path(*face, g), "P 0 0;L 100 0;L 100 100;L 0 0;") << g;
  EXPECT_EQ(face->GetAdvance(2), 102.0f);

  // A glyph whose second contour repeats its first elsewhere.
  Ptr<ConvertedFontFace> twice = Compact(true, 1, [](FontCompactor* c, UInt32) {
    Square(c, 0);
    c->MoveTo(200, 0);
    c->LineTo(300, 0);
    c->LineTo(300, 100);
  });
  const Bytes rec = Record(*twice, 0);
  const UInt32 e1 = twice->Header.GetEntryOffset(0) + 9;
  ASSERT_LT(e1 * 2 + 1, 64u);
  EXPECT_EQ(rec.back(), UInt8((e1 * 2 + 1) << 2));
  EXPECT_EQ(Path(*twice, 0), "P 0 0;L 100 0;L 100 100;L 0 0;P 200 0;L 300 0;L 300 100;L 200 0;");

  // Without the flag every glyph keeps its own record.
  Ptr<ConvertedFontFace> plain = Compact(false, 3, Square);
  EXPECT_EQ(Record(*plain, 1), Record(*plain, 0));
  EXPECT_NE(plain->Header.GetEntryOffset(1), plain->Header.GetEntryOffset(0));
}

TEST_F(FontCompactorTest, KerningKeepsKnownCodesSortedForLookup) {
  std::vector<std::vector<SInt32>> pairs;
  for (SInt32 i = 11; i >= 0; --i) pairs.push_back({'A' + i % 4, 'A' + i / 4, -i - 1});
  pairs.push_back({'A', 'Z', 7});  // no glyph has Z
  Ptr<ConvertedFontFace> face = Compact(false, 4, Square, pairs);
  EXPECT_EQ(face->Header.KerningCount, 12u);
  for (SInt32 i = 0; i < 12; ++i) {
    EXPECT_EQ(face->GetKerningAdjustment(UInt16('A' + i % 4), UInt16('A' + i / 4)), float(-i - 1)) << i;
  }
  EXPECT_EQ(face->GetKerningAdjustment('A', 'Z'), 0.0f);
  String ranges;
  face->GetCharRanges(&ranges);
  EXPECT_STREQ(ranges.ToCStr(), "0x41-0x44");
}

}  // namespace
