// Formatted line records: the choice between the short and long header,
// the byte layout other components read, font sizes in 1/16 pixel,
// moving lines past the short form's 24-bit first character, reference
// ownership of change records, the store's searches and scaling, and the
// glyph iterator's records and highlights.
#include "text/TextLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// The returned pointer holds the handle's only reference, so the exact counts in the tests below
// start at 1.
Ptr<FontHandle> MakeHandle(const char* name) {
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace(name, 0));
  return Ptr<FontHandle>::Adopt(new FontHandle(nullptr, face.Get(), 0, nullptr, 1.0f, nullptr));
}

// Flags must be assigned before the setters run: SetAdvance and SetFontSize keep the sign and the
// sixteenths mark in bits of the same field, and a later assignment would wipe them out. Zeroing
// first matters too, since size and count share one field.
LineGlyph Glyph(UInt16 index, SInt32 advance, UInt32 chars, UInt16 flags = 0) {
  LineGlyph g = {};
  g.GlyphIndex = index;
  g.Flags = flags;
  g.SetAdvance(advance);
  g.SetCharCount(chars);
  g.SetFontSize(12);
  return g;
}

// Reads the raw header bytes without going through the accessors, so a changed layout is noticed
// even when setters and getters still agree. Copying avoids an access through a pointer of the
// wrong type.
UInt32 ReadU32(const TextLine* line, UPInt offset) {
  UInt32 v;
  std::memcpy(&v, reinterpret_cast<const UInt8*>(line) + offset, 4);
  return v;
}

// A line at index with one glyph per (first, count) pair of metrics.
TextLine* AddLine(TextLineStore* store, SInt32 first, UInt32 chars, SInt32 y, SInt32 height, SInt32 leading = 0,
                  SInt32 x = 0, SInt32 width = 100) {
  // The line has no glyph entries and no records, since the searches need only header fields. The
  // long form takes values the short one could not hold.
  TextLine* line = store->InsertNewLine(store->GetCount(), 0, 0, true);
  line->SetFirstChar(first);
  line->SetCharCount(chars);
  line->SetY(y);
  line->SetHeight(height);
  line->SetLeading(leading);
  line->SetX(x);
  line->SetWidth(width);
  return line;
}

}  // namespace

// The short form has 8 bits each for glyph and character counts, 24 for the first character, 16
// each for width and height, and a signed byte for leading. The cases sit on both sides of these
// limits.
TEST(TextLine, ShortFormHoldsOnlyValuesItsFieldsCanStore) {
  struct Case {
    const char* what;
    // Forces the long form by itself, even where every value would fit.
    bool autoSize;
    UInt32 glyphs, chars;
    // A first character of -1 marks a stale line and is stored as 0xFFFFFF. That value is thus
    // taken, so a real position of 0xFFFFFF needs the long form and 0xFFFFFE is the last that
    // fits.
    SInt32 first, width, height, leading;
    bool isShort;
  } cases[] = {
      {"255 glyphs and characters", false, 255, 255, 0, 2000, 300, 0, true},
      {"256 glyphs", false, 256, 255, 0, 2000, 300, 0, false},
      {"256 characters", false, 255, 256, 0, 2000, 300, 0, false},
      {"text auto-size", true, 1, 1, 0, 20, 300, 0, false},
      {"first character 0xFFFFFE", false, 1, 1, 0xFFFFFE, 20, 300, 0, true},
      {"first character 0xFFFFFF", false, 1, 1, 0xFFFFFF, 20, 300, 0, false},
      {"first character past 24 bits", false, 1, 1, 0x1000000, 20, 300, 0, false},
      {"stale line", false, 1, 1, -1, 20, 300, 0, true},
      {"width 65535", false, 1, 1, 0, 65535, 300, 0, true},
      {"width 65536", false, 1, 1, 0, 65536, 300, 0, false},
      {"negative width", false, 1, 1, 0, -1, 300, 0, false},
      {"height 65536", false, 1, 1, 0, 20, 65536, 0, false},
      {"leading -128 and 127", false, 1, 1, 0, 20, 300, -128, true},
      {"leading 127", false, 1, 1, 0, 20, 300, 127, true},
      {"leading -129", false, 1, 1, 0, 20, 300, -129, false},
      {"leading 128", false, 1, 1, 0, 20, 300, 128, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextLine::FitsShortForm(c.autoSize, c.glyphs, c.chars, c.first, c.width, c.height, c.leading), c.isShort)
        << c.what;
  }
}

TEST(TextLine, HeaderFieldsSitAtTheirByteOffsetsInBothForms) {
  TextLineStore store;
  for (bool longForm : {false, true}) {
    TextLine* line = store.InsertNewLine(0, 2, 3, longForm);
    ASSERT_NE(line, nullptr);
    // Header, then 8 bytes per glyph, padding up to a pointer boundary, then one pointer-sized
    // slot per record. With 8-byte pointers the short form is 30 + 16 = 46, padded to 48, plus 24
    // = 72 bytes; the long form is 58, padded to 64, plus 24 = 88.
    const UPInt size = AlignUp((longForm ? 42 : 30) + 2 * 8, sizeof(void*)) + 3 * sizeof(void*);
    EXPECT_EQ(line->GetSizeBytes(), size);
    EXPECT_EQ(TextLine::ComputeSize(2, 3, longForm), size);
    EXPECT_EQ(line->IsShortForm(), !longForm);
    EXPECT_TRUE(line->OwnsRecords());
    EXPECT_EQ(line->GetGlyphCount(), 2u);
    line->SetFirstChar(70000);
    line->SetCharCount(200);
    line->SetX(-30);
    line->SetY(400);
    line->SetWidth(1234);
    line->SetHeight(321);
    line->SetParagraphId(77);
    line->SetParagraphEditCounter(9);
    line->SetAscent(250);
    line->SetLeading(-5);
    line->SetAlignment(TextLine::kAlign_Center);

    // The first word packs the block size in its low bits, the alignment from bit 28, record
    // ownership in bit 30 and the short form in bit 31. A centred short line of 72 bytes reads
    // 0xE0000048, a long one of 88 bytes 0x60000058.
    EXPECT_EQ(ReadU32(line, 0), UInt32(size) | (2u << 28) | 0x40000000u | (longForm ? 0u : 0x80000000u));
    if (longForm) {
      // The long form gives the glyph count, first character and character count a word each,
      // which lifts the limits of the short form.
      EXPECT_EQ(ReadU32(line, 4), 2u);
      EXPECT_EQ(ReadU32(line, 8), 70000u);
      EXPECT_EQ(ReadU32(line, 28), 77u);
      EXPECT_EQ(ReadU32(line, 32), 200u);
      EXPECT_EQ(ReadU32(line, 36), 9u | (250u << 16));
    } else {
      EXPECT_EQ(ReadU32(line, 4), 77u);
      // First character in the low 24 bits, character count in the top 8: 70000 is 0x011170 and
      // 200 is 0xC8, so the word reads 0xC8011170.
      EXPECT_EQ(ReadU32(line, 8), 70000u | (200u << 24));
      EXPECT_EQ(ReadU32(line, 20), 1234u | (321u << 16));
      EXPECT_EQ(ReadU32(line, 24), 9u | (250u << 16));
      // Only two bytes of header are left here, the glyph count and the leading, with -5 stored as
      // 0xFB. The mask drops the upper half because bytes 30 and 31 already belong to the first
      // glyph.
      EXPECT_EQ(ReadU32(line, 28) & 0xFFFF, 2u | (0xFBu << 8));
    }
    // Glyphs follow the header without padding, so they start at an offset that is even but no
    // multiple of 4. Only the records are moved up to a pointer boundary.
    EXPECT_EQ(reinterpret_cast<UInt8*>(line->GetGlyphs()) - reinterpret_cast<UInt8*>(line), longForm ? 42 : 30);
    EXPECT_EQ(reinterpret_cast<UPInt>(line->GetRecords()) % sizeof(void*), 0u);
    EXPECT_EQ(line->GetRecordCapacity(), 3u);
    EXPECT_EQ(line->GetFirstChar(), 70000);
    EXPECT_EQ(line->GetCharCount(), 200u);
    EXPECT_EQ(line->GetX(), -30);
    EXPECT_EQ(line->GetY(), 400);
    EXPECT_EQ(line->GetWidth(), 1234);
    EXPECT_EQ(line->GetHeight(), 321);
    EXPECT_EQ(line->GetLeading(), -5);
    EXPECT_EQ(line->GetAlignment(), UInt32(TextLine::kAlign_Center));
  }
}

TEST(TextLine, ShortStaleLineReadsBackMinusOneAndKeepsItsCount) {
  TextLineStore store;
  TextLine* line = store.InsertNewLine(0, 1, 0, false);
  // The count is set first to show that writing -1 fills just the low 24 bits. The word becomes
  // 0x11FFFFFF, with 17 still in the top byte.
  line->SetCharCount(17);
  line->SetFirstChar(-1);
  EXPECT_EQ(ReadU32(line, 8), 0xFFFFFFu | (17u << 24));
  EXPECT_EQ(line->GetFirstChar(), -1);
  EXPECT_EQ(line->GetCharCount(), 17u);
}

// Below 256 a size is turned into sixteenths and keeps them only if a fraction is left: 12.5 gives
// 200 with the flag, while 12.01 gives 192, exactly 12, and is stored as plain 12. From 256 on the
// fraction is cut, so 300.5 becomes 300. Sizes past the field stop at 4095 and negative ones at 0.
TEST(LineGlyph, FontSizeIsKeptInSixteenthsOnlyBelow256AndFractional) {
  struct Case {
    float pixels;
    UInt32 field;
    bool sixteenths;
    float readBack;
  } cases[] = {
      {12.5f, 200, true, 12.5f},   {12.0f, 12, false, 12.0f},     {300.5f, 300, false, 300.0f},
      {0.0625f, 1, true, 0.0625f}, {12.01f, 12, false, 12.0f},    {255.9375f, 4095, true, 255.9375f},
      {256.0f, 256, false, 256.0f}, {9000.0f, 4095, false, 4095.0f}, {-3.0f, 0, false, 0.0f},
  };
  for (const Case& c : cases) {
    LineGlyph g = Glyph(1, 10, 3);
    g.SetFontSize(c.pixels);
    // The size takes the low 12 bits; the character count sits above them, so SetFontSize has to
    // leave the upper bits alone. 255.9375 is 4095 sixteenths, the largest value that fits.
    EXPECT_EQ(g.SizeAndCount & 0x0FFFu, c.field) << c.pixels;
    EXPECT_EQ(g.HasFlag(LineGlyph::kFlag_SizeInSixteenths), c.sixteenths) << c.pixels;
    EXPECT_EQ(g.GetFontSize(), c.readBack) << c.pixels;
    EXPECT_EQ(g.GetCharCount(), 3u) << "the count bits stay";
  }
}

// The field holds a 16-bit magnitude and the flag holds the sign. -70000 is stored as 65535 with
// the flag set and reads back as -65535; 0 never gets the flag.
TEST(LineGlyph, AdvanceKeepsItsSignInAFlagAndClampsTheMagnitude) {
  struct Case {
    SInt32 advance, stored;
    UInt16 field;
  } cases[] = {{-7, -7, 7}, {7, 7, 7}, {0, 0, 0}, {70000, 65535, 65535}, {-70000, -65535, 65535}};
  for (const Case& c : cases) {
    LineGlyph g = Glyph(1, c.advance, 1);
    EXPECT_EQ(g.GetAdvance(), c.stored) << c.advance;
    EXPECT_EQ(g.Advance, c.field) << c.advance;
    EXPECT_EQ(g.HasFlag(LineGlyph::kFlag_NegativeAdvance), c.stored < 0) << c.advance;
  }
}

TEST(TextLine, EndsParagraphOnlyForALineEndCharacter) {
  struct Case {
    const char* what;
    UInt32 glyphs;
    // The paragraph-end flag alone is not enough. The entry for the terminating 0 has it too but
    // stands for no character, so the line does not end a paragraph.
    UInt32 lastChars;
    UInt16 lastFlags;
    bool ends;
  } cases[] = {
      {"line-end character", 1, 1, LineGlyph::kFlag_ParagraphEnd, true},
      {"text's terminating 0", 1, 0, LineGlyph::kFlag_ParagraphEnd, false},
      {"wrapped line", 2, 1, 0, false},
      {"no glyphs", 0, 0, 0, false},
  };
  TextLineStore store;
  for (const Case& c : cases) {
    TextLine* line = store.InsertNewLine(0, c.glyphs, 0, false);
    for (UInt32 i = 0; i < c.glyphs; ++i) line->GetGlyphs()[i] = Glyph(3, 100, 1);
    // Replaces the last plain glyph. The test for zero is needed because the unsigned index 0 - 1
    // would wrap around.
    if (c.glyphs) line->GetGlyphs()[c.glyphs - 1] = Glyph(0xFFFF, 0, c.lastChars, c.lastFlags);
    EXPECT_EQ(line->EndsParagraph(), c.ends) << c.what;
  }
}

TEST(TextLine, ReleaseRecordsDropsOneReferencePerFontAndImageOnlyWhenOwned) {
  Ptr<FontHandle> font = MakeHandle("A");
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc());
  TextLineStore store;
  for (bool owned : {true, false}) {
    TextLine* line = store.InsertNewLine(0, 3, 4, false);
    line->SetOwnsRecords(owned);
    LineGlyph* g = line->GetGlyphs();
    // Records are used up in glyph order, font before colour: this entry takes slots 0 and 1, the
    // image entry slot 2 and the last one slot 3. That makes the four that CountRecords finds.
    g[0] = Glyph(1, 100, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord | LineGlyph::kFlag_ColorRecord);
    g[1] = Glyph(0xFFFF, 300, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ImageRecord);
    g[2] = Glyph(2, 100, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord);
    TextLineRecord* r = line->GetRecords();
    r[0].pFont = font.Get();
    r[1].Word = 0;
    r[1].Color = 0xFF00FF00;
    r[2].pImage = image.Get();
    r[3].pFont = font.Get();
    EXPECT_EQ(line->CountRecords(), 4u);
    const SInt32 fontRefs = font->GetRefCount(), imageRefs = image->GetRefCount();
    // The counts were read before these calls. An owning line must give back exactly two font
    // references and one image reference to reach them again; a line that does not own its records
    // must leave them untouched.
    if (owned) {
      font->AddRef();
      font->AddRef();
      image->AddRef();
    }
    line->ReleaseRecords();
    EXPECT_EQ(font->GetRefCount(), fontRefs) << owned;
    EXPECT_EQ(image->GetRefCount(), imageRefs) << owned;
    // With no glyphs left there are no flags that lead to records, so removing the line next has
    // nothing more to release.
    EXPECT_EQ(line->GetGlyphCount(), 0u);
    store.RemoveLines(0, 1);
  }
}

TEST(TextLineStore, MovingAShortLinePast24BitsRebuildsItInTheLongForm) {
  Ptr<FontHandle> font = MakeHandle("A");
  TextLineStore store;
  AddLine(&store, 0, 5, 0, 300);
  TextLine* line = store.InsertNewLine(1, 2, 2, false);
  line->SetFirstChar(5);
  line->SetCharCount(2);
  line->SetParagraphId(4);
  line->SetWidth(200);
  line->SetHeight(300);
  line->SetAscent(240);
  line->SetLeading(-2);
  line->GetGlyphs()[0] = Glyph(1, 100, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord |
                                              LineGlyph::kFlag_ColorRecord);
  line->GetGlyphs()[1] = Glyph(2, -40, 1);
  line->GetRecords()[0].pFont = font.Get();
  // The line owns its records, so it needs a reference of its own for the font in slot 0.
  font->AddRef();
  line->GetRecords()[1].Word = 0;
  line->GetRecords()[1].Color = 0xFF112233;
  const SInt32 refs = font->GetRefCount();

  // The stale mark -1 still fits the short form, while 0xFFFFFF needs the long one. The last step
  // shows that there is no way back: 9 would fit, yet the line stays long.
  struct Step {
    SInt32 first;
    bool isShort;
  } steps[] = {{0xFFFFFE, true}, {-1, true}, {0xFFFFFF, false}, {0x7FFFFFF0, false}, {9, false}};
  for (const Step& s : steps) {
    // Moving can replace the block, so the old line pointer must not be used afterwards; the
    // returned one is what the store now holds at index 1.
    TextLine* moved = store.MoveLine(1, s.first, 60, 900);
    ASSERT_NE(moved, nullptr) << s.first;
    EXPECT_EQ(moved, store.GetLine(1));
    EXPECT_EQ(moved->IsShortForm(), s.isShort) << s.first;
    EXPECT_EQ(moved->GetFirstChar(), s.first);
    EXPECT_EQ(moved->GetX(), 60);
    EXPECT_EQ(moved->GetY(), 900);
    EXPECT_EQ(moved->GetCharCount(), 2u);
    EXPECT_EQ(moved->GetParagraphId(), 4u);
    EXPECT_EQ(moved->GetWidth(), 200);
    EXPECT_EQ(moved->GetAscent(), 240u);
    EXPECT_EQ(moved->GetLeading(), -2);
    EXPECT_TRUE(moved->OwnsRecords());
    ASSERT_EQ(moved->GetGlyphCount(), 2u);
    EXPECT_EQ(moved->GetGlyphs()[1].GetAdvance(), -40);
    EXPECT_EQ(moved->GetRecords()[0].pFont, font.Get());
    EXPECT_EQ(moved->GetRecords()[1].Color, 0xFF112233u);
    EXPECT_EQ(font->GetRefCount(), refs) << "the references move with the records";
  }
  EXPECT_EQ(store.FindLineByChar(10), 1u);
  store.RemoveLines(0, 2);
  EXPECT_EQ(font->GetRefCount(), refs - 1);
}

TEST(TextLineStore, FindLineByCharGivesBoundariesToTheLaterLine) {
  TextLineStore store;
  EXPECT_EQ(store.FindLineByChar(0), TextLineStore::kNone);
  AddLine(&store, 0, 6, 0, 300);    // "hello "
  AddLine(&store, 6, 6, 300, 300);  // "world\r"
  AddLine(&store, 12, 3, 600, 300);
  struct Case {
    UInt32 position, line;
  } cases[] = {{0, 0}, {5, 0}, {6, 1}, {11, 1}, {12, 2}, {15, 2}, {16, TextLineStore::kNone}};
  for (const Case& c : cases) EXPECT_EQ(store.FindLineByChar(c.position), c.line) << c.position;
}

TEST(TextLineStore, FindLineAtYUsesBoxesWithLeading) {
  TextLineStore store;
  EXPECT_EQ(store.FindLineAtY(0), TextLineStore::kNone);
  AddLine(&store, 0, 6, 0, 300, 40);
  AddLine(&store, 6, 6, 340, 300, -20);
  AddLine(&store, 12, 3, 620, 300, 0);
  struct Case {
    SInt32 y;
    UInt32 line;
  } cases[] = {{0, 0},   {339, 0}, {340, 1}, {619, 1}, {620, 2},
               {919, 2}, {920, TextLineStore::kNone}, {-1, TextLineStore::kNone}};
  for (const Case& c : cases) EXPECT_EQ(store.FindLineAtY(c.y), c.line) << c.y;
}

TEST(TextLineStore, FindLineAtPointScansLinesOfTheSameRow) {
  TextLineStore store;
  AddLine(&store, 0, 3, 0, 300, 0, 0, 500);
  AddLine(&store, 3, 3, 0, 300, 0, 600, 400);
  AddLine(&store, 6, 3, 300, 300, 0, 0, 500);
  struct Case {
    SInt32 x, y;
    UInt32 line;
  } cases[] = {{0, 10, 0}, {499, 10, 0}, {550, 10, TextLineStore::kNone}, {600, 10, 1},
               {999, 299, 1}, {1000, 10, TextLineStore::kNone}, {700, 310, TextLineStore::kNone}, {20, 310, 2}};
  for (const Case& c : cases) EXPECT_EQ(store.FindLineAtPoint(c.x, c.y), c.line) << c.x << "," << c.y;
}

TEST(TextLineStore, ScrollQueriesFollowTheFirstVisibleLine) {
  TextLineStore store;
  store.SetInnerRect(Render::RectF(40, 40, 1040, 640));  // inner height 600
  AddLine(&store, 0, 1, 100, 300);
  AddLine(&store, 1, 1, 400, 250);
  AddLine(&store, 2, 1, 650, 300);
  AddLine(&store, 3, 1, 950, 300);
  EXPECT_EQ(store.GetMinLineHeight(), 250);
  EXPECT_EQ(store.GetFirstVisibleY(), 0);
  // Cleared first, so that the check below proves the scroll itself set it.
  store.SetFlag(TextLineStore::kFlag_Changed, false);
  store.SetFirstVisibleLine(1);
  EXPECT_TRUE(store.HasFlag(TextLineStore::kFlag_Changed));
  // Measured from the top of the first line, not from 0: 400 - 100 = 300.
  EXPECT_EQ(store.GetFirstVisibleY(), 300);
  const SInt32 offset = -store.GetFirstVisibleY();
  // Line 2 ends at 650 + 300 - 300 = 650 > 620; line 1 is the first visible.
  EXPECT_FALSE(store.IsLineVisible(0, offset));
  EXPECT_TRUE(store.IsLineVisible(1, offset));
  EXPECT_FALSE(store.IsLineVisible(2, offset));
  store.GetLine(2)->SetHeight(270);  // ends at 620: inner height + 20
  EXPECT_TRUE(store.IsLineVisible(2, offset));
  store.SetFlag(TextLineStore::kFlag_NoClipping, true);
  EXPECT_TRUE(store.IsLineVisible(3, offset));
  EXPECT_FALSE(store.IsLineVisible(0, offset));
  // An index past the last line gives 0 and reads no line.
  store.SetFirstVisibleLine(9);
  EXPECT_EQ(store.GetFirstVisibleY(), 0);
  EXPECT_EQ(TextLineStore().GetMinLineHeight(), 0);
}

TEST(TextLineStore, GetFirstFontSkipsLinesWithoutGlyphs) {
  Ptr<FontHandle> a = MakeHandle("A");
  TextLineStore store;
  EXPECT_EQ(store.GetFirstFont(), nullptr);
  store.InsertNewLine(0, 0, 0, false);
  TextLine* line = store.InsertNewLine(1, 2, 2, false);
  // No references are added in this test, so the line must not give any back when the store goes.
  line->SetOwnsRecords(false);
  // The first glyph brings only a colour, so the search has to step over slot 0 by its flags.
  // Taking the first record for a font would treat the colour value as a pointer.
  line->GetGlyphs()[0] = Glyph(1, 10, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ColorRecord);
  line->GetGlyphs()[1] = Glyph(1, 10, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord);
  line->GetRecords()[0].Word = 0xFF;
  line->GetRecords()[1].pFont = a.Get();
  EXPECT_EQ(store.GetFirstFont(), a.Get());
}

TEST(TextLineStore, ScaleLinesTruncatesTowardZeroAndRestoresTheSizeRule) {
  TextLineStore store;
  TextLine* line = store.InsertNewLine(0, 2, 0, true);
  line->SetWidth(1001);
  line->SetHeight(301);
  line->SetAscent(241);
  line->SetLeading(-7);
  line->SetX(-41);
  line->SetY(603);
  line->GetGlyphs()[0] = Glyph(1, -7, 1);
  line->GetGlyphs()[0].SetFontSize(13);
  line->GetGlyphs()[1] = Glyph(1, 205, 1);
  line->GetGlyphs()[1].SetFontSize(12.5f);
  store.SetFlag(TextLineStore::kFlag_Changed, false);
  // Halving cuts toward zero for both signs: 1001 becomes 500, -7 becomes -3 and -41 becomes -20.
  // Rounding down would give -4 and -21.
  store.ScaleLines(0.5f);
  EXPECT_TRUE(store.HasFlag(TextLineStore::kFlag_Changed));
  EXPECT_EQ(line->GetWidth(), 500);
  EXPECT_EQ(line->GetHeight(), 150);
  EXPECT_EQ(line->GetAscent(), 120u);
  EXPECT_EQ(line->GetLeading(), -3);
  EXPECT_EQ(line->GetX(), -20);
  EXPECT_EQ(line->GetY(), 301);
  const LineGlyph& g0 = line->GetGlyphs()[0];
  EXPECT_EQ(g0.GetAdvance(), -3);
  EXPECT_TRUE(g0.HasFlag(LineGlyph::kFlag_NegativeAdvance));
  // Size 13 was stored whole, but 6.5 has a fraction, so the size rule is applied again: 6.5 * 16
  // = 104 with the sixteenths flag. The second glyph goes from 12.5 to 6.25 the same way.
  EXPECT_EQ(g0.SizeAndCount & 0x0FFFu, 104u);
  EXPECT_TRUE(g0.HasFlag(LineGlyph::kFlag_SizeInSixteenths));
  EXPECT_EQ(line->GetGlyphs()[1].GetAdvance(), 102);
  EXPECT_EQ(line->GetGlyphs()[1].GetFontSize(), 6.25f);
  // Growing a short line clamps to its fields instead of wrapping.
  TextLine* small = store.InsertNewLine(1, 0, 0, false);
  small->SetWidth(60000);
  small->SetLeading(100);
  store.ScaleLines(2.0f);
  // 60000 * 2 = 120000 is past 16 bits and 100 * 2 = 200 past a signed byte, so both stop at their
  // limits.
  EXPECT_EQ(small->GetWidth(), 65535);
  EXPECT_EQ(small->GetLeading(), 127);
  // The part cut off earlier does not come back: 1001 became 500 and is now 1000.
  EXPECT_EQ(line->GetWidth(), 1000);
}

TEST(TextLineStore, RemoveLinesKeepsLaterLinesInOrderAndReleaseEmptiesTheStore) {
  Ptr<FontHandle> font = MakeHandle("A");
  TextLineStore store;
  for (SInt32 i = 0; i < 10; ++i) {
    TextLine* line = store.InsertNewLine(store.GetCount(), 1, 1, false);
    ASSERT_NE(line, nullptr);
    line->SetFirstChar(i);
    line->SetCharCount(1);
    line->GetGlyphs()[0] = Glyph(1, 10, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord);
    line->GetRecords()[0].pFont = font.Get();
    font->AddRef();
  }
  EXPECT_EQ(store.GetLine(10), nullptr);
  // One reference for the test and one for each of the ten lines. Every line removed below takes
  // one away: 11 - 3 = 8, then 8 - 2 = 6, and 1 after Release.
  EXPECT_EQ(font->GetRefCount(), 11);
  store.RemoveLines(2, 3);
  ASSERT_EQ(store.GetCount(), 7u);
  const SInt32 expected[] = {0, 1, 5, 6, 7, 8, 9};
  for (UInt32 i = 0; i < 7; ++i) EXPECT_EQ(store.GetLine(i)->GetFirstChar(), expected[i]);
  EXPECT_EQ(font->GetRefCount(), 8);
  // A count past the end is cut to the lines there are, here indexes 5 and 6.
  store.RemoveLines(5, 100);
  EXPECT_EQ(store.GetCount(), 5u);
  EXPECT_EQ(font->GetRefCount(), 6);
  store.SetFlag(TextLineStore::kFlag_Changed, false);
  store.Release();
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_TRUE(store.HasFlag(TextLineStore::kFlag_Changed));
  EXPECT_EQ(font->GetRefCount(), 1);
}

// LineGlyphIterator

namespace {

// The values the iterator showed at one entry. The pointers are plain and hold no reference, so
// they are good for comparing only while the test keeps the objects alive.
struct Walked {
  UInt32 color, underlineStyle, underlineColor, background;
  FontHandle* font;
  TextImageDesc* image;
};

// Reads each entry before advancing and leaves the iterator at its end, so it must be initialised
// again before another walk.
std::vector<Walked> Walk(LineGlyphIterator* it) {
  std::vector<Walked> out;
  for (; !it->IsDone(); it->Advance())
    out.push_back({it->GetColor(), it->GetUnderlineStyle(), it->GetUnderlineColor(), it->GetBackgroundColor(),
                   it->GetFont(), it->GetImage()});
  return out;
}

}  // namespace

TEST(LineGlyphIterator, ConsumesRecordsInGlyphOrder) {
  Ptr<FontHandle> a = MakeHandle("A"), b = MakeHandle("B");
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc());
  TextLineStore store;
  TextLine* line = store.InsertNewLine(0, 4, 5, false);
  line->SetOwnsRecords(false);
  LineGlyph* g = line->GetGlyphs();
  g[0] = Glyph(1, 100, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord | LineGlyph::kFlag_ColorRecord);
  g[1] = Glyph(0xFFFF, 300, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ImageRecord | LineGlyph::kFlag_Underline);
  g[2] = Glyph(2, 100, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord | LineGlyph::kFlag_ColorRecord |
                              LineGlyph::kFlag_Underline);
  g[3] = Glyph(3, 100, 1);
  TextLineRecord* r = line->GetRecords();
  r[0].pFont = a.Get();
  r[1].Word = 0;
  r[1].Color = 0xFF0000FF;
  r[2].pImage = image.Get();
  r[3].pFont = b.Get();
  r[4].Word = 0;
  r[4].Color = 0xFFFF0000;
  const SInt32 refsA = a->GetRefCount(), refsImage = image->GetRefCount();
  {
    // The constructor already stands on the first entry with its records read, which is why the
    // font is held before any Advance.
    LineGlyphIterator it(line);
    EXPECT_EQ(a->GetRefCount(), refsA + 1) << "the iterator holds the current font";
    std::vector<Walked> w = Walk(&it);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].font, a.Get());
    EXPECT_EQ(w[0].color, 0xFF0000FFu);
    EXPECT_EQ(w[0].image, nullptr);
    EXPECT_EQ(w[1].font, a.Get());
    EXPECT_EQ(w[1].image, image.Get());
    // The glyph's underline flag gives style 1, in the text colour current at that entry: blue
    // here and red for the next one, whose colour record is read first.
    EXPECT_EQ(w[1].underlineStyle, 1u);
    EXPECT_EQ(w[1].underlineColor, 0xFF0000FFu);
    EXPECT_EQ(w[2].font, b.Get());
    EXPECT_EQ(w[2].image, nullptr) << "an image is current only for its own entry";
    EXPECT_EQ(w[2].underlineColor, 0xFFFF0000u);
    EXPECT_EQ(w[3].font, b.Get());
    EXPECT_EQ(w[3].color, 0xFFFF0000u);
    EXPECT_EQ(w[3].underlineStyle, 0u);
    // The iterator has moved on to font b, so its reference to a is gone, and so is the one to the
    // image, although the iterator itself still exists.
    EXPECT_EQ(a->GetRefCount(), refsA);
    EXPECT_EQ(image->GetRefCount(), refsImage);
  }
  LineGlyphIterator empty(store.InsertNewLine(1, 0, 0, false));
  EXPECT_TRUE(empty.IsDone());
}

TEST(LineGlyphIterator, HighlightAdvancesOnlyPastEntriesWithCharacters) {
  // A bullet (no character), then characters 10, 11 and a wrapped line's
  // last glyph without a character; the highlight covers character 11.
  TextHighlighter highlights;
  HighlightDesc sel;
  // The adjusted range is set by hand because this test does not call UpdateAdjustedRanges.
  sel.Start = sel.AdjustedStart = 11;
  sel.Length = sel.AdjustedLength = 1;
  sel.BackgroundColor = 0xFF000000;
  sel.TextColor = 0xFFFFFFFF;
  // The 2 is the underline style, held in the low bits of the flags.
  sel.HighlightFlags = HighlightDesc::kFlag_HasBackgroundColor | HighlightDesc::kFlag_HasTextColor | 2;
  highlights.AddWithNewId(sel);

  TextLineStore store;
  TextLine* line = store.InsertNewLine(0, 5, 1, false);
  line->SetOwnsRecords(false);
  line->SetFirstChar(10);
  line->SetCharCount(2);
  LineGlyph* g = line->GetGlyphs();
  // A character count of 0 means that the position does not move: the line starts at 10, g[1] is
  // character 10 and g[2] is character 11.
  g[0] = Glyph(7, 300, 0, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ColorRecord);
  g[1] = Glyph(1, 100, 1);
  g[2] = Glyph(2, 100, 1);
  g[3] = Glyph(8, 50, 0);
  // The position is past 11 by now, but the flag on this entry ties it to the line's last
  // character, so it takes the highlight of 11 again.
  g[4] = Glyph(0xFFFF, 0, 0, LineGlyph::kFlag_LastOfBrokenLine);
  line->GetRecords()[0].Word = 0;
  line->GetRecords()[0].Color = 0xFF336699;

  LineGlyphIterator it;
  it.InitWithHighlights(line, &highlights);
  std::vector<Walked> w = Walk(&it);
  ASSERT_EQ(w.size(), 5u);
  struct Expect {
    UInt32 color, background, underlineStyle;
  } expect[] = {
      {0xFF336699, 0, 0},           // bullet: no character, no highlight
      {0xFF336699, 0, 0},           // character 10
      {0xFFFFFFFF, 0xFF000000, 2},  // character 11, highlighted
      {0xFF336699, 0xFF000000, 0},  // no character: the background stays
      {0xFFFFFFFF, 0xFF000000, 2},  // wrapped line's last glyph: still at 11
  };
  for (UPInt i = 0; i < 5; ++i) {
    EXPECT_EQ(w[i].color, expect[i].color) << i;
    EXPECT_EQ(w[i].background, expect[i].background) << i;
    EXPECT_EQ(w[i].underlineStyle, expect[i].underlineStyle) << i;
  }
  // Starting at the highlighted character highlights that character's
  // entry, not the bullet before it.
  line->SetFirstChar(11);
  // Initialising again restarts the finished iterator. With the line starting at 11, g[1] is
  // character 11 and g[2] is 12, just past the highlight.
  it.InitWithHighlights(line, &highlights);
  w = Walk(&it);
  EXPECT_EQ(w[0].background, 0u);
  EXPECT_EQ(w[1].background, 0xFF000000u);
  EXPECT_EQ(w[2].background, 0u);
}

TEST(TextLineStore, CheckInvariantsNamesTheFirstBrokenRule) {
  Ptr<FontHandle> font = MakeHandle("A");
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and reach the lines only through
    // the store. Each breaks one rule in a store that is otherwise well formed, or leaves it
    // valid.
    void (*breakIt)(TextLineStore* store);
    const char* failure;
  } cases[] = {
      {"well formed", [](TextLineStore*) {}, nullptr},
      {"not owning", [](TextLineStore* s) { s->GetLine(1)->SetOwnsRecords(false); }, "line does not own its records"},
      {"overlap", [](TextLineStore* s) { s->GetLine(1)->SetFirstChar(4); }, "lines overlap or are out of order"},
      {"stale lines are skipped", [](TextLineStore* s) { s->GetLine(0)->SetFirstChar(-1); }, nullptr},
      {"records past the block",
       [](TextLineStore* s) { s->GetLine(1)->GetGlyphs()[0].Flags |= LineGlyph::kFlag_ColorRecord; },
       "block too small for its glyphs and records"},
      {"null font", [](TextLineStore* s) { s->GetLine(1)->GetRecords()[0].pFont = nullptr; }, "null font record"},
  };
  for (const Case& c : cases) {
    TextLineStore store;
    AddLine(&store, 0, 5, 0, 300);
    TextLine* line = store.InsertNewLine(1, 1, 1, false);
    line->SetFirstChar(5);
    line->SetCharCount(3);
    line->GetGlyphs()[0] = Glyph(1, 10, 3, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord);
    line->GetRecords()[0].pFont = font.Get();
    c.breakIt(&store);
    // Starts as a text that no case expects, to show that a successful check sets the pointer to
    // null. EXPECT_STREQ accepts null on both sides.
    const char* failure = "unset";
    EXPECT_EQ(store.CheckInvariants(&failure), c.failure == nullptr) << c.what;
    EXPECT_STREQ(failure, c.failure) << c.what;
    // The line holds no reference of its own here.
    store.GetLine(1)->SetOwnsRecords(false);
  }
}

TEST(TextLineStore, OutOfMemoryLeavesLinesAndReferencesConsistent) {
  Ptr<FontHandle> font = MakeHandle("A");
  // A heap of its own, so that the forced failures hit only allocations made for this store.
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("TextLineTest", HeapDesc());
  ASSERT_NE(heap, nullptr);
  TextLineStore* store = HeapNew<TextLineStore>(heap);
  ASSERT_NE(store, nullptr);
  TextLine* line = store->InsertNewLine(0, 1, 1, false);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Heap::HeapOf(line), heap) << "lines live in the store's heap";
  line->SetFirstChar(3);
  line->SetCharCount(1);
  line->GetGlyphs()[0] = Glyph(1, 10, 1, LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord);
  line->GetRecords()[0].pFont = font.Get();
  font->AddRef();
  const SInt32 refs = font->GetRefCount();

  // 1 makes the next allocation fail, 0 turns failing off again. The move needs the long form and
  // so a new block; without it the old block stays in place with its records and reference.
  heap->SetFailAfter(1);
  EXPECT_EQ(store->MoveLine(0, 0x1000000, 0, 0), nullptr);
  heap->SetFailAfter(0);
  EXPECT_EQ(store->GetLine(0), line);
  EXPECT_EQ(line->GetFirstChar(), -1) << "left stale for the next formatting";
  EXPECT_EQ(font->GetRefCount(), refs);
  EXPECT_TRUE(store->CheckInvariants());

  // A failing line block, then a failing array: nothing is inserted.
  for (UPInt failAt : {1, 2}) {
    // Fills the store up to four lines, where one more also needs a larger array. The first
    // failure then hits the line block and the second the array; in both cases the count must stay
    // at 4.
    for (UInt32 i = store->GetCount(); i < 4; ++i) ASSERT_NE(store->InsertNewLine(i, 0, 0, false), nullptr);
    heap->SetFailAfter(failAt);
    EXPECT_EQ(store->InsertNewLine(store->GetCount(), 3, 0, true), nullptr) << failAt;
    heap->SetFailAfter(0);
    EXPECT_EQ(store->GetCount(), 4u);
  }
  HeapDelete(store);
  EXPECT_EQ(font->GetRefCount(), refs - 1);
  heap->Release();
}
