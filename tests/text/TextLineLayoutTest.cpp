// Layout generation from formatted lines: the order of the records per
// glyph, underline and highlight runs, culling and clipping at the inner
// rectangle, images and the faces and handles the layout holds.
#include "text/TextLine.h"

#include "kernel/MessageLog.h"
#include "render/Image.h"
#include "render/ImageFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Render::RectF;
using Render::TextLayout;

namespace {

// Every glyph is 512 units wide from the origin: at 20 px, 200 twips.
class SyntheticFace : public SwfFontFace {
 public:
  SyntheticFace() : SwfFontFace("Synthetic", 0) {}
  // Gives every glyph the same box, whatever its index. By the scale above, 1,024 units are 400
  // twips at 20 px, so the box is 200 twips wide and reaches from 312.5 above the baseline to
  // about 78 below it. A glyph can therefore be wider than its advance.
  Render::RectF* GetGlyphBounds(UInt32, Render::RectF* boundsOut) const override {
    ++mBoundsQueries;
    *boundsOut = Render::RectF(0, -800, 512, 200);
    return boundsOut;
  }
  // Mutable because the count goes up inside a const method. The culling test resets and reads it
  // to tell whether a pass measured glyphs at all.
  mutable UInt32 mBoundsQueries = 0;
};

// Adopt takes over the reference a new object starts with, so the returned pointer holds the
// handle's only one. The local face pointer lets go on return and the face then lives through the
// handle. Each call makes a new face, so handles from two calls count as two faces in a layout.
Ptr<FontHandle> MakeHandle(UInt32 handleFlags = 0) {
  Ptr<SyntheticFace> face = Ptr<SyntheticFace>::Adopt(new SyntheticFace());
  return Ptr<FontHandle>::Adopt(new FontHandle(nullptr, face.Get(), handleFlags, nullptr, 1.0f, nullptr));
}

// One glyph entry with the records it brings.
struct G {
  UInt16 glyph;
  SInt32 advance;
  UInt16 flags = 0;
  FontHandle* font = nullptr;  // a font record
  UInt32 color = 0;            // a colour record when non-zero
  TextImageDesc* image = nullptr;
  UInt32 chars = 1;
  float sizePx = 20;
};

// Placement of one line in twips, relative to the corner of the inner rectangle. With the defaults
// the baseline falls at 40 + 240 = 280 and an underline at 280 + 30 = 310. The culling cases fill
// this struct by position, so a new or moved field shifts their values.
struct L {
  SInt32 x = 0;
  SInt32 y = 0;
  SInt32 firstChar = 0;
  SInt32 height = 300;
  SInt32 ascent = 240;
  SInt32 leading = 0;
  std::vector<G> glyphs;
};

// Appends a line that owns references to its fonts and images.
void AddLine(TextLineStore* store, const L& spec) {
  // The totals come first because the line's block is created for a given number of glyphs and
  // records.
  UInt32 records = 0;
  SInt32 width = 0;
  UInt32 chars = 0;
  for (const G& g : spec.glyphs) {
    records += (g.font ? 1 : 0) + (g.color ? 1 : 0) + (g.image ? 1 : 0);
    width += g.advance;
    chars += g.chars;
  }
  TextLine* line = store->InsertNewLine(store->GetCount(), UInt32(spec.glyphs.size()), records, true);
  // A failed ASSERT only leaves this helper; the calling test runs on without the line.
  ASSERT_NE(line, nullptr);
  line->SetFirstChar(spec.firstChar);
  line->SetCharCount(chars);
  line->SetX(spec.x);
  line->SetY(spec.y);
  line->SetWidth(width);
  line->SetHeight(spec.height);
  line->SetAscent(UInt32(spec.ascent));
  line->SetLeading(spec.leading);
  LineGlyph* entry = line->GetGlyphs();
  TextLineRecord* record = line->GetRecords();
  for (const G& g : spec.glyphs) {
    LineGlyph e = {};
    e.GlyphIndex = g.glyph;
    e.Flags = g.flags;
    if (g.font) e.Flags |= LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_FontRecord;
    if (g.color) e.Flags |= LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ColorRecord;
    if (g.image) e.Flags |= LineGlyph::kFlag_HasRecords | LineGlyph::kFlag_ImageRecord;
    e.SetAdvance(g.advance);
    e.SetFontSize(g.sizePx);
    e.SetCharCount(g.chars);
    *entry++ = e;
    // Records go in as font, colour, image. A reader finds them by the entry flags alone, so flags
    // and records must match one for one, or every later record of the line is taken for the wrong
    // kind.
    if (g.font) {
      // The line owns its records and gives this reference back when it is released.
      g.font->AddRef();
      (record++)->pFont = g.font;
    }
    if (g.color) {
      record->Word = 0;
      (record++)->Color = g.color;
    }
    if (g.image) {
      g.image->AddRef();
      (record++)->pImage = g.image;
    }
  }
}

// The records in a short text form, one string each.
std::vector<std::string> Describe(const TextLayout& layout) {
  std::vector<std::string> out;
  TextLayout::Record r;
  char text[160];
  // ReadRecord fills r and returns the position of the next record, or 0 once none is left, so the
  // body runs only with a valid r.
  for (UInt32 pos = layout.ReadRecord(0, &r); pos != 0; pos = layout.ReadRecord(pos, &r)) {
    switch (r.Code) {
      case TextLayout::kRecord_Glyph:
        snprintf(text, sizeof(text), "Glyph %u %g%s%s%s", r.Glyph.GlyphIndex, r.Glyph.Advance,
                 (r.Glyph.Flags & TextLayout::kGlyph_Invisible) ? " invisible" : "",
                 (r.Glyph.Flags & TextLayout::kGlyph_Bold) ? " bold" : "",
                 (r.Glyph.Flags & TextLayout::kGlyph_Italic) ? " italic" : "");
        break;
      case TextLayout::kRecord_Color:
        snprintf(text, sizeof(text), "Color %08X", r.Color.Color);
        break;
      case TextLayout::kRecord_Position:
        snprintf(text, sizeof(text), "Position %g,%g", r.Position.X, r.Position.Y);
        break;
      case TextLayout::kRecord_Font:
        snprintf(text, sizeof(text), "Font %g", r.Font.SizeTwips);
        break;
      case TextLayout::kRecord_FontHandleRef:
        // The handle's address differs between runs, so only the presence of the record is shown;
        // handles are compared through GetFontHandles.
        snprintf(text, sizeof(text), "FontHandleRef");
        break;
      case TextLayout::kRecord_Underline:
        snprintf(text, sizeof(text), "Underline %g,%g len %g style %u %08X", r.Underline.X, r.Underline.Y,
                 r.Underline.Length, r.Underline.Style, r.Underline.Color);
        break;
      case TextLayout::kRecord_Highlight:
        snprintf(text, sizeof(text), "Highlight %g,%g,%g,%g %08X", r.Highlight.X1, r.Highlight.Y1, r.Highlight.X2,
                 r.Highlight.Y2, r.Highlight.Color);
        break;
      case TextLayout::kRecord_Image:
        snprintf(text, sizeof(text), "Image %gx%g base %g adv %g", r.Image.XScale, r.Image.YScale,
                 r.Image.BaselineOffset, r.Image.Advance);
        break;
      default:
        // An unexpected code still yields a string, so it breaks a comparison instead of
        // disappearing.
        snprintf(text, sizeof(text), "code %u", r.Code);
        break;
    }
    out.push_back(text);
  }
  return out;
}

// Ends every record with a newline, so an empty layout gives an empty string and one comparison
// covers the number, order and values of the records.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The underline style goes unshifted into the low bits of HighlightFlags, next to the background
// flag: Highlight(0, 2, 0, 3) has flags of 3, an underline without a background. A background of 0
// means none. The adjusted range is not set here.
HighlightDesc Highlight(UInt32 start, UInt32 length, UInt32 background, UInt32 underlineStyle = 0) {
  HighlightDesc d;
  d.Start = start;
  d.Length = length;
  d.BackgroundColor = background;
  d.HighlightFlags = UInt8((background ? HighlightDesc::kFlag_HasBackgroundColor : 0) | underlineStyle);
  return d;
}

// Inner rectangle (40, 40, 1040, 440): a 1,080 x 480 twip view.
class TextLineLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mStore.Init();
    mStore.SetInnerRect(RectF(40, 40, 1040, 440));
  }

  // Generates into a fresh builder and keeps the layout made from it.
  std::vector<std::string> Generate(TextHighlighter* highlighter = nullptr, MessageLog* log = nullptr) {
    // Highlight() leaves the adjusted range unset, so it is brought up to date before each pass.
    if (highlighter) highlighter->UpdateAdjustedRanges(0, 0);
    TextLayout::Builder builder;
    Render::TextFilterParams params;
    // A marker value: the check below shows that the parameters reach the builder even when no
    // record does.
    params.ShadowColor = 0x7F000000;
    mStore.GenerateLayout(&builder, highlighter, params, log);
    EXPECT_EQ(builder.mParams.ShadowColor, 0x7F000000u);
    mLayout.Clear();
    mLayout = Ptr<TextLayout>::Adopt(TextLayout::Create(Memory::GetGlobalHeap(), builder));
    EXPECT_TRUE(mLayout);
    // A failed Create gives an empty list, so the test fails on an expectation and not on a null
    // pointer.
    return mLayout ? Describe(*mLayout) : std::vector<std::string>();
  }

  TextLineStore mStore;
  Ptr<TextLayout> mLayout;
};

// An underline or highlight is written only when its run ends, here at glyph 11. Both therefore
// follow the colour and font records of glyph 11 but keep the values of glyph 10: x 40, length 200
// and, for the underline, colour FFFF0000.
TEST_F(TextLineLayoutTest, EachGlyphEmitsPositionColorFontUnderlineHighlightThenGlyph) {
  Ptr<FontHandle> a = MakeHandle(), b = MakeHandle(FF_Bold | FF_Italic);
  L line;
  line.glyphs = {
      {10, 200, LineGlyph::kFlag_Underline, a.Get(), 0xFFFF0000},
      {11, 200, 0, b.Get(), 0xFF0000FF},
  };
  AddLine(&mStore, line);
  TextHighlighter highlighter;
  ASSERT_NE(highlighter.AddWithNewId(Highlight(0, 1, 0xFF00FF00)), nullptr);
  // Baseline 40 + 240; half descent (300 - 240) / 2; the row spans the
  // line box from y 40.
  EXPECT_EQ(Join(Generate(&highlighter)),
            "Position 40,280\n"
            "Color FFFF0000\n"
            "Font 400\n"
            "FontHandleRef\n"
            "Glyph 10 200\n"
            "Color FF0000FF\n"
            "Font 400\n"
            "FontHandleRef\n"
            "Underline 40,310 len 200 style 0 FFFF0000\n"
            "Highlight 40,40,240,340 FF00FF00\n"
            "Glyph 11 200 bold italic\n");
  EXPECT_EQ(mLayout->GetFaceCount(), 2u);
  EXPECT_EQ(mLayout->GetFontHandleCount(), 2u);
  EXPECT_FALSE(mLayout->HasClip());
}

// Entries without a colour record keep the colour before them, so glyph 2 of the first case joins
// the run: 200 + 150 = 350. A new colour closes the run at 40 + 200 = 240 and opens the next one
// there.
TEST_F(TextLineLayoutTest, UnderlineRunsJoinWhileColourAndStyleStay) {
  Ptr<FontHandle> f = MakeHandle();
  const UInt16 U = LineGlyph::kFlag_Underline;
  // The paragraph-end entry carries the underline flag in both of its cases, yet it can only
  // lengthen a run: 200 + 100 = 300 after an underlined glyph, no record after a plain one.
  const UInt16 kEnd = LineGlyph::kFlag_ParagraphEnd | LineGlyph::kFlag_Invisible;
  struct Case {
    const char* name;
    std::vector<G> glyphs;
    const char* underlines;
  } cases[] = {
      {"two underlined then a plain one", {{1, 200, U, f.Get(), 0xFF000000}, {2, 150, U}, {3, 200}},
       "Underline 40,310 len 350 style 0 FF000000\n"},
      {"two colours side by side",
       {{1, 200, U, f.Get(), 0xFF000000}, {2, 150, U, nullptr, 0xFF0000FF}},
       "Underline 40,310 len 200 style 0 FF000000\nUnderline 240,310 len 150 style 0 FF0000FF\n"},
      {"paragraph end after an underlined glyph", {{1, 200, U, f.Get(), 0xFF000000}, {0xFFFF, 100, U | kEnd}},
       "Underline 40,310 len 300 style 0 FF000000\n"},
      {"paragraph end after a plain glyph", {{1, 200, 0, f.Get(), 0xFF000000}, {0xFFFF, 100, U | kEnd}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the store so that each case lays out its own line alone.
    mStore.Release();
    L line;
    line.glyphs = c.glyphs;
    AddLine(&mStore, line);
    std::string underlines;
    for (const std::string& r : Generate()) {
      if (r.compare(0, 9, "Underline") == 0) underlines += r + "\n";
    }
    EXPECT_EQ(underlines, c.underlines);
  }
}

TEST_F(TextLineLayoutTest, HighlightUnderlineStylesMapToDrawnStyles) {
  Ptr<FontHandle> f = MakeHandle();
  // Indexed by highlight style; entry 0 is not read. Styles 1 to 6 draw as one less, so 2 gives 1
  // and 6 gives 5, while 7 falls back to 0.
  const UInt16 expected[8] = {0, 0, 1, 2, 3, 4, 5, 0};
  for (UInt32 style = 1; style <= 7; ++style) {
    SCOPED_TRACE(style);
    mStore.Release();
    L line;
    line.glyphs = {{1, 200, 0, f.Get(), 0xFF000000}, {2, 200}};
    AddLine(&mStore, line);
    TextHighlighter highlighter;
    ASSERT_NE(highlighter.AddWithNewId(Highlight(0, 2, 0, style)), nullptr);
    char want[80];
    snprintf(want, sizeof(want), "Underline 40,310 len 400 style %u FF000000", expected[style]);
    std::vector<std::string> records = Generate(&highlighter);
    // Position, Color, Font, FontHandleRef and two glyphs come first. The run lasts to the end of
    // the line, so its underline is the seventh record. The highlight names no colour, so the text
    // colour is used.
    ASSERT_EQ(records.size(), 7u) << Join(records);
    EXPECT_EQ(records[6], want);
  }
}

TEST_F(TextLineLayoutTest, SelectionAcrossFontsGivesOneHighlight) {
  Ptr<FontHandle> a = MakeHandle(), b = MakeHandle();
  L line;
  line.leading = 40;  // the row grows by a positive leading
  line.glyphs = {{1, 200, 0, a.Get(), 0xFF000000}, {2, 100, 0, b.Get()}, {3, 300, 0, a.Get()}, {4, 200}};
  AddLine(&mStore, line);
  TextHighlighter highlighter;
  ASSERT_NE(highlighter.AddWithNewId(Highlight(0, 3, 0xFF3399FF)), nullptr);
  std::vector<std::string> highlights;
  for (const std::string& r : Generate(&highlighter)) {
    if (r.compare(0, 9, "Highlight") == 0) highlights.push_back(r);
  }
  // The font changes do not split the run: it goes from x 40 to 40 + 200 + 100 + 300 = 640, and
  // from y 40 to 40 + 300 + 40 = 380. Going back to the first font adds no third face.
  ASSERT_EQ(highlights.size(), 1u);
  EXPECT_EQ(highlights[0], "Highlight 40,40,640,380 FF3399FF");
  EXPECT_EQ(mLayout->GetFaceCount(), 2u);
}

TEST_F(TextLineLayoutTest, OneColourRecordServesEveryLine) {
  Ptr<FontHandle> f = MakeHandle();
  for (SInt32 i = 0; i < 3; ++i) {
    L line;
    line.y = i * 100;
    line.firstChar = i;
    line.height = 100;
    line.ascent = 80;
    // Each line repeats its font and colour records, but the layout writes them only on a change,
    // and that state carries over from line to line. Only the position is new: baselines 40 + 80 =
    // 120, then 220 and 320.
    line.glyphs = {{UInt16(i), 200, 0, f.Get(), 0xFF112233}};
    AddLine(&mStore, line);
  }
  EXPECT_EQ(Join(Generate()),
            "Position 40,120\nColor FF112233\nFont 400\nFontHandleRef\nGlyph 0 200\n"
            "Position 40,220\nGlyph 1 200\nPosition 40,320\nGlyph 2 200\n");
}

// The first line is drawn even when it is taller than the view; a later line that ends at 600 in
// an inner height of 400 is dropped, though its top is inside. Across, a glyph that starts at the
// right edge is cut: 40 + 600 + 400 = 1040 ends the line before glyph 3.
TEST_F(TextLineLayoutTest, CullingAndClippingAtTheInnerRectangle) {
  Ptr<FontHandle> f = MakeHandle();
  struct Case {
    const char* name;
    std::vector<L> lines;
    // Shifts the glyphs left. With 300, glyph 1 covers -260 to -60 and is skipped, so the position
    // starts at glyph 2: 40 + 200 - 300 = -60. That glyph reaches 140 and crosses the left edge at
    // 40, hence the clip.
    UInt32 hscroll;
    UInt8 storeFlags;
    const char* records;
    // An empty rectangle stands for no clip. Overflow across limits x to 40..1040 and leaves y at
    // the full view, 0..480; a first line that is too tall clips at all four inner edges. Glyph 1
    // of the second case advances by 50 only, but its 200 twip box reaches from 940 to 1140.
    RectF clip;
  } cases[] = {
      {"first line taller than the view",
       {{0, 0, 0, 600, 500, 0, {{1, 200, 0, f.Get(), 0xFF000000}}}},
       0,
       0,
       "Position 40,540\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 1 200\n",
       RectF(40, 40, 1040, 440)},
      {"glyph straddling the right edge; a later one changes nothing",
       {{900, 0, 0, 200, 160, 0, {{1, 50, 0, f.Get(), 0xFF000000}, {2, 200}}},
        {950, 200, 1, 200, 160, 0, {{3, 200, 0, f.Get(), 0xFF000000}}}},
       0,
       0,
       "Position 940,200\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 1 50\nGlyph 2 200\n"
       "Position 990,400\nGlyph 3 200\n",
       RectF(40, 0, 1040, 480)},
      {"glyphs past the right edge are cut",
       {{0, 0, 0, 300, 240, 0, {{1, 600, 0, f.Get(), 0xFF000000}, {2, 400}, {3, 200}, {4, 200}}}},
       0,
       TextLineStore::kFlag_EverythingFits,
       "Position 40,280\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 1 600\nGlyph 2 400\n",
       RectF()},
      {"scrolled: glyphs wholly left are skipped",
       {{0, 0, 0, 300, 240, 0, {{1, 200, 0, f.Get(), 0xFF000000}, {2, 200}, {3, 200}}}},
       300,
       0,
       "Position -60,280\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 2 200\nGlyph 3 200\n",
       RectF(40, 0, 1040, 480)},
      {"lines below the view end the pass",
       {{0, 0, 0, 300, 240, 0, {{1, 200, 0, f.Get(), 0xFF000000}}},
        {0, 300, 1, 300, 240, 0, {{2, 200, 0, f.Get(), 0xFF000000}}}},
       0,
       0,
       "Position 40,280\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 1 200\n",
       RectF()},
      {"static text: no culling and no clip",
       {{-300, 0, 0, 600, 500, 0, {{1, 200, 0, f.Get(), 0xFF000000}, {2, 1400}}},
        {0, 600, 1, 300, 240, 0, {{3, 200, 0, f.Get(), 0xFF000000}}}},
       0,
       TextLineStore::kFlag_NoClipping,
       "Position -260,540\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 1 200\nGlyph 2 1400\n"
       "Position 40,880\nGlyph 3 200\n",
       RectF()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mStore.Release();
    // Clears every flag first, so nothing set by an earlier case carries over.
    mStore.SetFlag(0xFF, false);
    mStore.SetFlag(c.storeFlags, true);
    mStore.SetHScroll(c.hscroll);
    for (const L& l : c.lines) AddLine(&mStore, l);
    // The cast holds because MakeHandle in this file builds every handle on a SyntheticFace.
    SyntheticFace* face = static_cast<SyntheticFace*>(f->GetFace());
    // One face serves all cases, so the count starts again for each. The check after the pass
    // works both ways: without kFlag_NoClipping at least one glyph must have been measured, even
    // under kFlag_EverythingFits.
    face->mBoundsQueries = 0;
    EXPECT_EQ(Join(Generate()), c.records);
    EXPECT_EQ(mLayout->GetClip(), c.clip);
    // Static text draws every glyph without measuring it.
    EXPECT_EQ(face->mBoundsQueries == 0, (c.storeFlags & TextLineStore::kFlag_NoClipping) != 0);
  }
}

class CountingLog : public MessageLog {
 public:
  // Keeps the format string as passed and does not read the arguments, so only messages without
  // placeholders can be compared as whole text.
  void LogMessageVarg(UInt32 messageId, const char* format, va_list) override {
    mIds.push_back(messageId);
    mTexts.push_back(format);
  }
  std::vector<UInt32> mIds;
  std::vector<std::string> mTexts;
};

TEST_F(TextLineLayoutTest, ImagesCarryTheirScaleAndAMissingImageOnlyAdvances) {
  Ptr<FontHandle> f = MakeHandle();
  Ptr<Render::RawImage> picture =
      Ptr<Render::RawImage>::Adopt(Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(4, 4), 0));
  ASSERT_TRUE(picture);
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc());
  image->SetImage(picture.Get());
  image->mWidth = 600;
  image->mBaselineOffset = 30;
  // Rotated and scaled: columns of length 3 and 4.
  image->mMatrix.M[0][0] = 0;
  // Each scale is the length of a matrix column: (0, 3) gives 3 and (-4, 0) gives 4. The rotation
  // and the minus sign do not show in the record.
  image->mMatrix.M[1][0] = 3;
  image->mMatrix.M[0][1] = -4;
  image->mMatrix.M[1][1] = 0;
  // No image is set here. Such an entry leaves one warning and no record, and the image count
  // stays at 1.
  Ptr<TextImageDesc> empty = Ptr<TextImageDesc>::Adopt(new TextImageDesc());
  empty->mWidth = 100;
  L line;
  line.glyphs = {{1, 200, 0, f.Get(), 0xFF000000},
                 {0xFFFF, 600, LineGlyph::kFlag_Invisible, nullptr, 0, image.Get()},
                 {0xFFFF, 100, LineGlyph::kFlag_Invisible, nullptr, 0, empty.Get()},
                 {2, 200}};
  AddLine(&mStore, line);
  CountingLog log;
  EXPECT_EQ(Join(Generate(nullptr, &log)),
            "Position 40,280\nColor FF000000\nFont 400\nFontHandleRef\nGlyph 1 200\n"
            "Image 3x4 base 30 adv 600\nGlyph 2 200\n");
  ASSERT_EQ(log.mIds.size(), 1u);
  EXPECT_EQ(log.mIds[0], kMsg_Warning);
  EXPECT_EQ(log.mTexts[0], "An image in TextLayout is NULL");
  ASSERT_EQ(mLayout->GetImageCount(), 1u);
  // The builder ended with Generate, so it no longer adds to the count.
  EXPECT_EQ(picture->GetRefCount(), 3);  // ours, the descriptor's and the layout's
}

TEST_F(TextLineLayoutTest, NothingToDrawGivesNoRecordsButTheParams) {
  EXPECT_TRUE(Generate().empty());
  Ptr<FontHandle> f = MakeHandle();
  L line;
  line.glyphs = {{1, 200, 0, f.Get(), 0xFF000000}};
  AddLine(&mStore, line);
  // Index 1 lies past the only line, so a store that has text still draws nothing and takes no
  // face into the layout.
  mStore.SetFirstVisibleLine(1);
  EXPECT_TRUE(Generate().empty());
  EXPECT_EQ(mLayout->GetFaceCount(), 0u);
}

TEST_F(TextLineLayoutTest, LayoutKeepsFacesAndHandlesAfterTheLinesGo) {
  Ptr<FontHandle> f = MakeHandle();
  FontFace* face = f->GetFace();
  L line;
  // Glyph 3 names the same font again. The lines then hold two references to the handle, but the
  // layout takes just one to the handle and one to the face.
  line.glyphs = {{1, 200, 0, f.Get(), 0xFF000000}, {2, 200}, {3, 200, 0, f.Get()}};
  AddLine(&mStore, line);
  // Read after AddLine, so the lines' own references are already in these counts and the
  // difference below is the layout's alone.
  const SInt32 faceRefs = face->GetRefCount(), handleRefs = f->GetRefCount();
  Generate();
  EXPECT_EQ(face->GetRefCount(), faceRefs + 1);
  EXPECT_EQ(f->GetRefCount(), handleRefs + 1);
  // Drops the lines' two references to the handle; the layout's own keeps handle and face usable
  // without them.
  mStore.Release();
  EXPECT_EQ(f->GetRefCount(), 2);  // ours and the layout's
  ASSERT_EQ(mLayout->GetFontHandleCount(), 1u);
  EXPECT_EQ(mLayout->GetFontHandles()[0], f.Get());
  mLayout.Clear();
  EXPECT_EQ(face->GetRefCount(), faceRefs);
  EXPECT_EQ(f->GetRefCount(), 1);
}

}  // namespace
