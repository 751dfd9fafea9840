// The text view: line layout of the paragraph formatter (word wrap, long
// words, tabs, bullets, password, ideographs), the incremental formatting
// pass, status bits, the listener's calls and the text auto-size factor.
// Most tests use a synthetic face whose every glyph advances 512 units (a
// 20 px character advances 200 twips); one lays out DejaVu Sans.
#include "text/TextView.h"

#include "tests/support/RecordingLog.h"
#include "tests/text/RecordingViewListener.h"
#include "tests/text/FontEmbedsMovie.h"
#include "tests/text/SyntheticView.h"
#include "text/FontResolver.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextEditor.h"
#include "text/TextHighlighter.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

SInt32 RoundTwips(float v) { return SInt32(v + 0.5f); }

std::u32string U(const char* ascii) {
  std::u32string s;
  for (const char* p = ascii; *p; ++p) s += char32_t(static_cast<unsigned char>(*p));
  return s;
}

// Views live in a heap of their own, checked empty at the end.
class TextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("TextViewTest", HeapDesc());
    mpPool = new (mpHeap) TextFormatPool(mpHeap);
    mStates = Ptr<FontStates>::Adopt(new FontStates(nullptr));
    mResolver = Ptr<FontResolver>::Adopt(new FontResolver(&mSource, mStates.Get()));
    ASSERT_TRUE(mResolver->Init());
  }
  void TearDown() override {
    for (TextView* v : mViews)
      if (v) v->Release();
    mpPool->ReleaseLocal();
    mResolver = nullptr;
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  // A view of widthTwips x 2000 on the given font (20 px by default).
  TextView* NewView(float widthTwips, UInt8 options = TextView::kOpt_WordWrap | TextView::kOpt_Multiline,
                    const char* font = "Synth", UInt16 sizeTwips = 400, FontResolver* resolver = nullptr) {
    TextView* v = new (mpHeap) TextView(mpPool, resolver ? resolver : mResolver.Get(), &mLog);
    EXPECT_TRUE(v->Init());
    mViews.push_back(v);
    v->SetOptions(options);
    CharFormat format(mpHeap);
    format.SetFontName(font);
    format.SetSize(sizeTwips);
    v->GetDocument()->SetDefaultCharFormat(format);
    v->SetViewRect(Render::RectF(0, 0, widthTwips, 2000));
    return v;
  }
  void SetText(TextView* v, const std::u32string& text) {
    v->GetDocument()->SetText(reinterpret_cast<const Char32*>(text.c_str()), SPInt(text.size()));
  }
  // Shows composition (null: none) through the view's editor, made on
  // first use.
  void Compose(TextView* v, IMEComposition* composition) {
    TextEditor* editor = v->GetEditor() ? v->GetEditor() : TextEditor::Create(mpHeap, v);
    ASSERT_TRUE(editor);
    editor->SetComposition(composition);
  }
  // The characters each line covers.
  static std::vector<std::u32string> LineTexts(TextView* v) {
    v->FormatIfNeeded();
    WideStringBuffer all;
    v->GetDocument()->GetText(&all);
    std::u32string text(reinterpret_cast<const char32_t*>(all.ToWStr()), all.GetLength());
    std::vector<std::u32string> out;
    const TextLineStore& store = v->GetLineStore();
    for (UInt32 i = 0; i < store.GetCount(); ++i) {
      const TextLine* line = store.GetLine(i);
      const size_t first = size_t(line->GetFirstChar());
      out.push_back(first < text.size() ? text.substr(first, line->GetCharCount()) : std::u32string());
    }
    return out;
  }
  // The x at which each glyph of a line starts (relative to the line).
  static std::vector<SInt32> GlyphPens(const TextLine* line) {
    std::vector<SInt32> pens;
    SInt32 pen = 0;
    for (UInt32 g = 0; g < line->GetGlyphCount(); ++g) {
      pens.push_back(pen);
      pen += line->GetGlyphs()[g].GetAdvance();
    }
    return pens;
  }

  Heap* mpHeap = nullptr;
  TextFormatPool* mpPool = nullptr;
  SyntheticSource mSource;
  Ptr<FontStates> mStates;
  Ptr<FontResolver> mResolver;
  RecordingLog mLog;
  std::vector<TextView*> mViews;
};

namespace {

// A composition of Text shown at Start; character StyledIndex (if any)
// carries Style.
class TestComposition : public IMEComposition {
 public:
  TestComposition(UPInt start, const std::u32string& text) : mStart(start), mText(text) {}
  UPInt GetStart() const override { return mStart; }
  UPInt GetLength() const override { return mText.size(); }
  SInt32 GetCaretOffset() const override { return 0; }
  const Char32* GetText() const override { return reinterpret_cast<const Char32*>(mText.c_str()); }
  const CharFormat* GetStyle(UPInt index) const override { return index == StyledIndex ? Style : nullptr; }

  UPInt StyledIndex = UPInt(-1);
  const CharFormat* Style = nullptr;

 private:
  UPInt mStart;
  std::u32string mText;
};

// Each line as first character, character count and the glyphs' characters,
// a composition glyph in brackets.
std::vector<std::string> DescribeLines(const TextLineStore& store) {
  std::vector<std::string> out;
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* line = store.GetLine(i);
    std::string s = std::to_string(line->GetFirstChar()) + "+" + std::to_string(line->GetCharCount()) + " ";
    for (UInt32 g = 0; g < line->GetGlyphCount(); ++g) {
      const LineGlyph& glyph = line->GetGlyphs()[g];
      if (glyph.HasFlag(LineGlyph::kFlag_ParagraphEnd)) continue;
      const char c = glyph.GlyphIndex < 0x80 ? char(glyph.GlyphIndex) : '?';
      s += glyph.HasFlag(LineGlyph::kFlag_Composition) ? std::string("[") + c + "]" : std::string(1, c);
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace

TEST_F(TextViewTest, WordWrapMovesTheWordThatCrossesTheEdge) {
  // Inner width 1,000: "hello" ends exactly at the edge; the space stays
  // on the first line and counts towards its width, not its visible end.
  TextView* v = NewView(1080);
  SetText(v, U"hello world");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"hello ", U"world"}));
  const TextLine* first = v->GetLineStore().GetLine(0);
  EXPECT_EQ(first->GetWidth(), 1200);
  EXPECT_TRUE(first->GetGlyphs()[5].HasFlag(LineGlyph::kFlag_LastOfBrokenLine));
  EXPECT_TRUE(first->GetGlyphs()[5].HasFlag(LineGlyph::kFlag_WordSpace));
  const TextLine* second = v->GetLineStore().GetLine(1);
  EXPECT_EQ(second->GetY(), first->GetHeight() + first->GetLeading());
  EXPECT_EQ(second->GetFirstChar(), 6);
  // 800 + 224 units at 20 px.
  EXPECT_EQ(first->GetHeight(), 400);
  EXPECT_EQ(first->GetAscent(), 312u);
}

TEST_F(TextViewTest, WordWiderThanTheLineBreaksBeforeTheFirstGlyphCrossingTheEdge) {
  TextView* v = NewView(1080);
  SetText(v, U"abcdefghijkl");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"abcde", U"fghij", U"kl"}));
  const TextLine* first = v->GetLineStore().GetLine(0);
  ASSERT_EQ(first->GetGlyphCount(), 5u);
  // The last glyph keeps its full advance.
  EXPECT_EQ(first->GetGlyphs()[4].GetAdvance(), 200);
  EXPECT_TRUE(first->GetGlyphs()[4].HasFlag(LineGlyph::kFlag_LastOfBrokenLine));
  EXPECT_EQ(first->GetWidth(), 1000);
  // Without word wrap everything stays on one line.
  TextView* nowrap = NewView(1080, TextView::kOpt_Multiline);
  SetText(nowrap, U"abcdefghijkl");
  EXPECT_EQ(LineTexts(nowrap), (std::vector<std::u32string>{U"abcdefghijkl"}));
  EXPECT_EQ(nowrap->GetTextWidth(), 2400u);
}

TEST_F(TextViewTest, SpacesAtTheEdgeNeverBreak) {
  TextView* v = NewView(1080);
  SetText(v, U"abcde     f");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"abcde     ", U"f"}));
}

TEST_F(TextViewTest, EmptyParagraphGetsALineWithItsFontsHeight) {
  TextView* v = NewView(4080);
  SetText(v, U"a\n\nb");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"a\n", U"\n", U"b"}));
  const TextLine* empty = v->GetLineStore().GetLine(1);
  EXPECT_EQ(empty->GetHeight(), 400);
  EXPECT_EQ(empty->GetY(), 400);
  EXPECT_TRUE(empty->EndsParagraph());
  EXPECT_EQ(v->GetTextHeight(), 1200u);
  // An empty text has no height to show.
  SetText(v, U"");
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetTextHeight(), 0u);
}

TEST_F(TextViewTest, JapaneseWithoutSpacesBreaksBetweenIdeographs) {
  // Three ideographs fit on a 600-twip line.
  TextView* v = NewView(680);
  SetText(v, U"日本語文章東京都");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"日本語", U"文章東", U"京都"}));
  // A full stop never begins a line: the ideograph before it moves along.
  SetText(v, U"日本語。東京");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"日本", U"語。東", U"京"}));
}

TEST_F(TextViewTest, TabsAdvanceToTheStopsThenToTheDefaultInterval) {
  // "ab" at 25 px ends at pen 500; the tabs are 12 px (default interval
  // 4 x 8 px = 640 twips); stops 50 and 10 px.
  TextView* v = NewView(4080, TextView::kOpt_Multiline);
  TextDocument* doc = v->GetDocument();
  SetText(v, U"ab\t\t\tc");
  CharFormat big(mpHeap);
  big.SetSize(500);
  doc->ApplyCharFormat(big, 0, 2);
  CharFormat small(mpHeap);
  small.SetSize(240);
  doc->ApplyCharFormat(small, 2, -1);
  ParaFormat para;
  ASSERT_TRUE(para.AllocTabStops(2));
  para.SetTabStop(0, 50);
  para.SetTabStop(1, 10);
  para.SetPresence(ParaFormat::kPresent_TabStops, true);
  doc->SetParaFormat(para, 0, -1);
  v->FormatIfNeeded();
  const TextLine* line = v->GetLineStore().GetLine(0);
  ASSERT_GE(line->GetGlyphCount(), 6u);
  const std::vector<SInt32> pens = GlyphPens(line);
  EXPECT_EQ(pens[2], 500);
  EXPECT_EQ(line->GetGlyphs()[2].GetAdvance(), 500);  // to the 50 px stop
  EXPECT_EQ(line->GetGlyphs()[3].GetAdvance(), 0);    // the 10 px stop lies behind
  EXPECT_EQ(pens[4], 1000);
  EXPECT_EQ(line->GetGlyphs()[4].GetAdvance(), 280);  // to 1,280, the next multiple of 640
  EXPECT_EQ(pens[5], 1280);
}

TEST_F(TextViewTest, BulletLineStartsBeforeTheLeftOffset) {
  struct Case {
    UInt16 leftMarginPx;
    SInt32 x;
  } cases[] = {{0, 400}, {10, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftMarginPx);
    TextView* v = NewView(4080);
    SetText(v, U"ab");
    ParaFormat para;
    para.SetBullet(true);
    para.SetLeftMargin(c.leftMarginPx);
    v->GetDocument()->SetParaFormat(para, 0, -1);
    v->FormatIfNeeded();
    const TextLine* line = v->GetLineStore().GetLine(0);
    ASSERT_GE(line->GetGlyphCount(), 3u);
    const LineGlyph& bullet = line->GetGlyphs()[0];
    EXPECT_EQ(line->GetX(), c.x);  // left offset - 300
    EXPECT_EQ(bullet.GlyphIndex, 0x2022);
    EXPECT_EQ(bullet.GetCharCount(), 0u);
    EXPECT_EQ(bullet.GetAdvance(), 300);
    EXPECT_EQ(bullet.GetFontSize(), 213.0f / 16);  // two thirds of 20 px, in 1/16 px
    // The text starts at the left offset: 700 plus the margin.
    EXPECT_EQ(line->GetX() + GlyphPens(line)[1], 700 + c.leftMarginPx * 20);
    EXPECT_EQ(line->GetCharCount(), 2u);
  }
}

TEST_F(TextViewTest, NegativeIndentStopsTheFirstLineAtTheLeftEdge) {
  struct Case {
    SInt16 indentPx;
    UInt16 leftMarginPx;
    SInt32 x;
  } cases[] = {{-10, 0, 0}, {-1638, 0, 0}, {-10, 30, 400}, {5, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.indentPx << " " << c.leftMarginPx);
    TextView* v = NewView(4080);
    SetText(v, U"ab");
    ParaFormat para;
    para.SetIndent(c.indentPx);
    para.SetLeftMargin(c.leftMarginPx);
    v->GetDocument()->SetParaFormat(para, 0, -1);
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetLineStore().GetLine(0)->GetX(), c.x);
  }
}

TEST_F(TextViewTest, AlignmentPlacesTheVisibleText) {
  // Inner width 1,000; "ab " is 600 wide with 400 visible.
  struct Case {
    const char* name;
    UInt8 align;
    UInt16 rightMarginPx;
    SInt32 x, width;
    UInt32 alignment;
  } cases[] = {
      {"left", ParaFormat::kAlign_Left, 10, 0, 600, TextLine::kAlign_Left},
      {"right", ParaFormat::kAlign_Right, 0, 600, 400, TextLine::kAlign_Right},
      {"right with margin", ParaFormat::kAlign_Right, 10, 400, 600, TextLine::kAlign_Right},
      {"centre", ParaFormat::kAlign_Center, 0, 300, 400, TextLine::kAlign_Center},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextView* v = NewView(1080);
    SetText(v, U"ab ");
    ParaFormat para;
    para.SetAlign(c.align);
    para.SetRightMargin(c.rightMarginPx);
    v->GetDocument()->SetParaFormat(para, 0, -1);
    v->FormatIfNeeded();
    const TextLine* line = v->GetLineStore().GetLine(0);
    EXPECT_EQ(line->GetX(), c.x);
    EXPECT_EQ(line->GetWidth(), c.width);
    EXPECT_EQ(line->GetAlignment(), c.alignment);
  }
}

TEST_F(TextViewTest, JustificationWidensWordSpacesExceptOnTheLastLine) {
  // Inner width 1,100: "aa bb " is visible to 1,000; 1,070 - 1,000 = 70
  // goes to each word space, the trailing one included.
  TextView* v = NewView(1180);
  SetText(v, U"aa bb cc");
  ParaFormat para;
  para.SetAlign(ParaFormat::kAlign_Justify);
  v->GetDocument()->SetParaFormat(para, 0, -1);
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"aa bb ", U"cc"}));
  const TextLine* first = v->GetLineStore().GetLine(0);
  EXPECT_EQ(first->GetGlyphs()[2].GetAdvance(), 270);
  EXPECT_EQ(first->GetGlyphs()[5].GetAdvance(), 270);
  EXPECT_EQ(first->GetGlyphs()[1].GetAdvance(), 200);
  EXPECT_EQ(first->GetWidth(), 1270);
  const TextLine* last = v->GetLineStore().GetLine(1);
  EXPECT_EQ(last->GetWidth(), 400);
  EXPECT_EQ(last->GetGlyphs()[1].GetAdvance(), 200);
}

TEST(ImageSubstitutionTable, APatternThatAnEarlierOneStartsIsIgnored) {
  Ptr<TextImageDesc> smile = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  Ptr<TextImageDesc> wink = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  ImageSubstitutionTable table;
  const std::u32string smilePattern = U":)", longer = U":)!", winkPattern = U";)";
  auto chars = [](const std::u32string& s) { return reinterpret_cast<const Char32*>(s.c_str()); };
  EXPECT_TRUE(table.Add(chars(smilePattern), 2, smile.Get()));
  EXPECT_FALSE(table.Add(chars(longer), 3, wink.Get()));  // ":)" starts it
  EXPECT_TRUE(table.Add(chars(winkPattern), 2, wink.Get()));
  EXPECT_EQ(smile->GetRefCount(), 2);
  struct Case {
    std::u32string text;
    TextImageDesc* image;
    UPInt length;
  } cases[] = {
      {U":)!", smile.Get(), 2}, {U";) hi", wink.Get(), 2}, {U":", nullptr, 0}, {U":(", nullptr, 0}, {U"", nullptr, 0},
  };
  for (const Case& c : cases) {
    UPInt length = 0;
    EXPECT_EQ(table.Find(chars(c.text), c.text.size(), &length), c.image);
    EXPECT_EQ(length, c.length);
  }
  table.RemoveImage(smile.Get());
  EXPECT_EQ(smile->GetRefCount(), 1);
  UPInt length = 0;
  EXPECT_EQ(table.Find(chars(smilePattern), 2, &length), nullptr);
  EXPECT_EQ(table.GetCount(), 1u);
}

TEST_F(TextViewTest, SubstitutedPatternBecomesOneImageEntry) {
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 300;
  image->mHeight = 500;
  image->mMatrix = Render::Matrix2D(1, 0, 0, 1, 0, -400);  // 400 above the baseline
  TextView* v = NewView(4080);
  const std::u32string pattern = U":)";
  ASSERT_TRUE(v->GetImageSubstitutions(true)->Add(reinterpret_cast<const Char32*>(pattern.c_str()), 2, image.Get()));
  SetText(v, U"x:)y");
  v->FormatIfNeeded();
  const TextLine* line = v->GetLineStore().GetLine(0);
  ASSERT_EQ(line->GetGlyphCount(), 4u);  // x, the image, y, the end
  const LineGlyph& entry = line->GetGlyphs()[1];
  EXPECT_EQ(entry.GlyphIndex, kNoGlyph);
  EXPECT_EQ(entry.GetCharCount(), 2u);
  EXPECT_TRUE(entry.HasFlag(LineGlyph::kFlag_ImageRecord));
  EXPECT_EQ(entry.GetAdvance(), 340);  // its width and 40 twips
  EXPECT_EQ(GlyphPens(line)[2], 540);
  EXPECT_EQ(line->GetAscent(), 400u);          // the image rises above the font's 312
  EXPECT_EQ(line->GetHeight(), 400 + 100);     // the image's 100 below beat the font's 88
  EXPECT_EQ(line->GetCharCount(), 4u);
  EXPECT_EQ(image->GetRefCount(), 3);  // this test, the table, the line
  LineGlyphIterator it(line);
  it.Advance();
  EXPECT_EQ(it.GetImage(), image.Get());
  it.Advance();
  EXPECT_EQ(it.GetImage(), nullptr);
  v->ClearImageSubstitutions();
  v->Invalidate(TextView::kReason_Replaced);
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetLineStore().GetLine(0)->GetGlyphCount(), 5u);
  EXPECT_EQ(image->GetRefCount(), 1);
}

TEST_F(TextViewTest, EveryRunGetsTheFontOfItsOwnFormat) {
  // Twenty formats, bold and plain in turn, each its own size: the pass's
  // font map grows past its first capacity and keeps each format's font.
  TextView* v = NewView(40080, TextView::kOpt_Multiline);
  SetText(v, U"abcdefghijklmnopqrst");
  for (int i = 0; i < 20; ++i) {
    CharFormat format(mpHeap);
    format.SetSize(UInt16(200 + 20 * i));
    format.SetBold(i % 2 == 1);
    v->GetDocument()->ApplyCharFormat(format, UPInt(i), i + 1);
  }
  v->FormatIfNeeded();
  const TextLine* line = v->GetLineStore().GetLine(0);
  ASSERT_EQ(line->GetGlyphCount(), 21u);
  int i = 0;
  for (LineGlyphIterator it(line); !it.IsDone() && i < 20; it.Advance(), ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(it.GetGlyph()->GetFontSize(), float(10 + i));
    ASSERT_TRUE(it.GetFont());
    EXPECT_EQ((it.GetFont()->GetHandleFlags() & FF_Bold) != 0, i % 2 == 1);
    EXPECT_EQ(it.GetGlyph()->GetAdvance(), RoundTwips(512.0f * (10 + i) * 20 / 1024));
  }
  EXPECT_EQ(i, 20);
}

TEST_F(TextViewTest, HugeLengthsSaturateInsteadOfOverflowing) {
  // A movie may give any image width and view size: lengths saturate.
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 1e12f;
  image->mHeight = 1e12f;
  TextView* v = NewView(4080);
  v->SetViewRect(Render::RectF(0, 0, 1e20f, 1e20f));
  const std::u32string pattern = U"#";
  ASSERT_TRUE(v->GetImageSubstitutions(true)->Add(reinterpret_cast<const Char32*>(pattern.c_str()), 1, image.Get()));
  ParaFormat para;
  para.SetAlign(ParaFormat::kAlign_Justify);
  v->GetDocument()->SetParaFormat(para, 0, -1);
  SetText(v, U"## #\n#\n#");
  v->FormatIfNeeded();
  const TextLineStore& store = v->GetLineStore();
  ASSERT_GE(store.GetCount(), 3u);  // an image wider than the saturated line sits alone
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    EXPECT_GE(store.GetLine(i)->GetWidth(), 0);
    EXPECT_GE(store.GetLine(i)->GetY(), 0);
  }
  EXPECT_LE(v->GetTextWidth(), UInt32(1) << 31);
  EXPECT_EQ(v->GetMaxHScroll(), 0u);
}

TEST_F(TextViewTest, PasswordShowsEveryCharacterAsAStar) {
  TextView* v = NewView(4080, TextView::kOpt_Multiline | TextView::kOpt_Password);
  SetText(v, U"ab\rcd");
  v->FormatIfNeeded();
  int stars = 0, others = 0;
  const TextLineStore& store = v->GetLineStore();
  ASSERT_EQ(store.GetCount(), 2u);
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* line = store.GetLine(i);
    for (UInt32 g = 0; g < line->GetGlyphCount(); ++g) {
      const LineGlyph& glyph = line->GetGlyphs()[g];
      if (glyph.GlyphIndex == '*') {
        ++stars;
      } else if (!glyph.HasFlag(LineGlyph::kFlag_ParagraphEnd)) {
        ++others;
      }
    }
  }
  EXPECT_EQ(stars, 5);  // a, b, the paragraph's end, c, d
  EXPECT_EQ(others, 0);
}

TEST_F(TextViewTest, EditingOneParagraphOfTenRebuildsOnlyItsLines) {
  TextView* v = NewView(1080);
  std::u32string text;
  for (int i = 0; i < 10; ++i) text += U"para " + U(std::to_string(i).c_str()) + U" words\n";
  SetText(v, text);
  v->FormatIfNeeded();
  const TextLineStore& store = v->GetLineStore();
  const UInt32 editedId = UInt32(v->GetDocument()->GetParagraph(4)->GetId());
  const UInt32 nextId = UInt32(v->GetDocument()->GetParagraph(5)->GetId());
  std::vector<const TextLine*> kept, editedBefore;
  SInt32 nextY = -1;
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* line = store.GetLine(i);
    (line->GetParagraphId() == editedId ? editedBefore : kept).push_back(line);
    if (nextY < 0 && line->GetParagraphId() == nextId) nextY = line->GetY();
  }
  const SInt32 step = store.GetLine(0)->GetHeight() + store.GetLine(0)->GetLeading();
  // Paragraph 4 grows by two lines: later paragraphs only move down.
  const std::u32string more = U" more words";
  v->GetDocument()->InsertText(reinterpret_cast<const Char32*>(more.c_str()),
                               v->GetDocument()->GetParagraph(4)->GetStart() + 6, SPInt(more.size()));
  EXPECT_TRUE(v->FormatIfNeeded());
  std::vector<const TextLine*> keptAfter, editedAfter;
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* line = store.GetLine(i);
    (line->GetParagraphId() == editedId ? editedAfter : keptAfter).push_back(line);
    if (line->GetParagraphId() == nextId && (i == 0 || store.GetLine(i - 1)->GetParagraphId() != nextId)) {
      EXPECT_EQ(line->GetY(), nextY + SInt32(editedAfter.size() - editedBefore.size()) * step);
      EXPECT_EQ(line->GetFirstChar(), SInt32(v->GetDocument()->GetParagraph(5)->GetStart()));
    }
  }
  EXPECT_EQ(keptAfter, kept);  // the same records, in order
  EXPECT_EQ(editedBefore.size(), 3u);  // "para ", "4 ", "words\n"
  EXPECT_EQ(editedAfter.size(), 5u);   // "para ", "4 ", "more ", "words ", "words\n"
  for (const TextLine* line : editedAfter) EXPECT_EQ(line->GetParagraphEditCounter(), v->GetDocument()->GetParagraph(4)->GetEditCount());
  EXPECT_EQ(LineTexts(v)[editedBefore.size() * 4], U"para ");
}

// Random edits, formats and resizes: after each step the lines cover the
// text without gaps, and the incremental pass gives what a full pass does.
TEST_F(TextViewTest, IncrementalPassesMatchFullReformatsUnderRandomEdits) {
  std::mt19937 random(45);
  TextView* v = NewView(2080);
  TextDocument* doc = v->GetDocument();
  const std::u32string pieces[] = {U"word ", U"longerword", U"\n", U"\t", U"日本語", U"a b c ", U" ", U"xyz\n\n"};
  typedef std::tuple<SInt32, UInt32, SInt32, SInt32, SInt32, UInt32> LineKey;
  auto snapshot = [&]() {
    std::vector<LineKey> keys;
    const TextLineStore& store = v->GetLineStore();
    for (UInt32 i = 0; i < store.GetCount(); ++i) {
      const TextLine* l = store.GetLine(i);
      keys.emplace_back(l->GetFirstChar(), l->GetCharCount(), l->GetX(), l->GetY(), l->GetWidth(), l->GetGlyphCount());
    }
    return keys;
  };
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const UPInt length = doc->GetLength();
    switch (random() % 6) {
      case 0:
      case 1: {
        const std::u32string& piece = pieces[random() % 8];
        doc->InsertText(reinterpret_cast<const Char32*>(piece.c_str()), length ? random() % (length + 1) : 0,
                        SPInt(piece.size()));
        break;
      }
      case 2:
        if (length) doc->RemoveText(random() % length, SPInt(1 + random() % 12));
        break;
      case 3: {
        ParaFormat para;
        para.SetAlign(UInt8(random() % 4));
        para.SetBullet(random() % 3 == 0);
        const UPInt at = length ? random() % length : 0;
        doc->SetParaFormat(para, at, SPInt(at + 1));
        v->Invalidate(TextView::kReason_FormatSet);  // as the view's format setters do
        break;
      }
      case 4: {
        CharFormat format(mpHeap);
        format.SetSize(UInt16(200 + 40 * (random() % 8)));
        const UPInt at = length ? random() % length : 0;
        doc->ApplyCharFormat(format, at, SPInt(at + 1 + random() % 6));
        v->Invalidate(TextView::kReason_FormatSet);
        break;
      }
      case 5:
        v->SetViewRect(Render::RectF(0, 0, float(600 + random() % 4000), float(400 + random() % 3000)));
        if (random() % 4 == 0) (v->HasOption(TextView::kOpt_WordWrap) ? v->ClearWordWrap() : v->SetWordWrap());
        break;
    }
    v->FormatIfNeeded();
    const std::vector<LineKey> incremental = snapshot();
    UInt32 covered = 0;
    for (const LineKey& key : incremental) {
      ASSERT_EQ(std::get<0>(key), SInt32(covered));
      covered += std::get<1>(key);
    }
    EXPECT_EQ(covered, UInt32(doc->GetLength()));
    v->Invalidate(TextView::kReason_Replaced);
    v->FormatIfNeeded();
    ASSERT_EQ(snapshot(), incremental);
  }
}

TEST_F(TextViewTest, ViewMovedFromFarAwayRelaysLinesLikeAFullPass) {
  // An empty view far from the origin keeps no gutters (they round away):
  // its inner width is 0, where glyphs of size 0 fit on one line. Moved
  // near the origin with the same view width its inner width is -80,
  // where each takes a line of its own.
  TextView* v = NewView(4080);
  SetText(v, U"ab cd\nef");
  CharFormat zero(mpHeap);
  zero.SetSize(0);
  v->GetDocument()->ApplyCharFormat(zero, 0, 5);
  v->SetViewRect(Render::RectF(7.14835e22f, 5000, 7.14835e22f, 7080));
  v->FormatIfNeeded();
  const std::vector<std::u32string> far = LineTexts(v);
  v->SetViewRect(Render::RectF(199, 0, 199, 0));
  const std::vector<std::u32string> moved = LineTexts(v);
  v->Invalidate(TextView::kReason_Replaced);
  EXPECT_EQ(LineTexts(v), moved);
  EXPECT_NE(far, moved);
}

TEST_F(TextViewTest, RemovedParagraphLinesAreDroppedWithoutTouchingOthers) {
  TextView* v = NewView(4080);
  SetText(v, U"one\ntwo\nthree");
  v->FormatIfNeeded();
  const TextLine* first = v->GetLineStore().GetLine(0);
  const UInt32 secondId = v->GetLineStore().GetLine(1)->GetParagraphId();
  const UInt32 thirdId = v->GetLineStore().GetLine(2)->GetParagraphId();
  // "two" takes in "three": the document removes the third paragraph,
  // whose line turns stale at once.
  v->GetDocument()->RemoveText(4, 4);
  EXPECT_EQ(v->GetLineStore().GetLine(2)->GetFirstChar(), -1);
  EXPECT_EQ(v->GetLineStore().GetLine(1)->GetFirstChar(), 4);
  EXPECT_EQ(v->GetStatus() & TextView::kStatus_FormatChanged, TextView::kStatus_FormatChanged);
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"one\n", U"three"}));
  EXPECT_EQ(v->GetLineStore().GetLine(0), first);
  EXPECT_EQ(v->GetLineStore().GetLine(1)->GetParagraphId(), secondId);
  EXPECT_NE(secondId, thirdId);
}

TEST_F(TextViewTest, ChangesOnlySetStatusBitsUntilTheNextFormat) {
  TextView* v = NewView(4080);
  v->FormatIfNeeded();
  EXPECT_FALSE(v->FormatIfNeeded());
  const UInt16 generation = v->GetGeneration();
  struct Case {
    UInt32 reason;
    UInt8 status;
  } cases[] = {{TextView::kReason_FormatSet, TextView::kStatus_FormatChanged},
               {TextView::kReason_DocumentChanged, TextView::kStatus_FormatChanged},
               {TextView::kReason_Appended, TextView::kStatus_FormatChanged},
               {TextView::kReason_Replaced, TextView::kStatus_FormatAll}};
  for (const Case& c : cases) {
    v->Invalidate(c.reason);
    EXPECT_EQ(v->GetStatus() & 3, c.status) << c.reason;
    EXPECT_TRUE(v->FormatIfNeeded());
    EXPECT_EQ(v->GetStatus() & 3, 0);
  }
  EXPECT_EQ(v->GetGeneration(), generation + 4);
  v->ClearWordWrap();
  EXPECT_EQ(v->GetStatus() & 3, TextView::kStatus_FormatAll);
  EXPECT_FALSE(v->HasOption(TextView::kOpt_WordWrap));
}

TEST_F(TextViewTest, ListenerHearsFormattingAndScrollClamps) {
  TextView* v = NewView(1080);
  RecordingViewListener listener;
  v->SetListener(&listener);
  v->SetViewRect(Render::RectF(0, 0, 1080, 480));  // inner height 400: one line
  SetText(v, U"one\ntwo\nthree\nfour");
  v->FormatIfNeeded();
  EXPECT_EQ(listener.Calls, (std::vector<std::string>{"max scroll", "formatted"}));
  EXPECT_EQ(v->GetMaxVScroll(), 3u);
  v->GetLineStore().SetFirstVisibleLine(3);
  listener.Calls.clear();
  SetText(v, U"one");
  v->FormatIfNeeded();
  EXPECT_EQ(listener.Calls, (std::vector<std::string>{"vscroll 0", "formatted"}));
  EXPECT_EQ(v->GetLineStore().GetFirstVisibleLine(), 0u);
  listener.Flags = 0;
  listener.Calls.clear();
  SetText(v, U"two");
  v->FormatIfNeeded();
  EXPECT_TRUE(listener.Calls.empty());
  v->SetListener(nullptr);
}

TEST_F(TextViewTest, LineFormatCallbackChoosesTheBreakAndAddsAHyphen) {
  TextView* v = NewView(1080);
  RecordingViewListener listener;
  listener.Flags = TextViewListener::kWants_LineFormat;
  v->SetListener(&listener);
  SetText(v, U"abcdefgh");
  // Unanswered: the plain forced break after five characters.
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"abcde", U"fgh"}));
  ASSERT_EQ(listener.Calls.size(), 1u);
  EXPECT_EQ(listener.Calls[0],
            "line format start 0 length 5 proposed 5 widths 0,200,400,600,800,1000 pen 1000 wrap 1000 hyphen 512 align 0");
  // Answered: three characters and a hyphen, as wide as its box's right
  // edge plus a pixel (220 twips) since that beats its advance.
  listener.Calls.clear();
  listener.AnswerLineFormat = true;
  listener.BreakAt = 3;
  listener.Hyphen = true;
  v->Invalidate(TextView::kReason_Replaced);
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"abc", U"defgh"}));
  const TextLine* first = v->GetLineStore().GetLine(0);
  ASSERT_EQ(first->GetGlyphCount(), 4u);
  EXPECT_EQ(first->GetGlyphs()[3].GlyphIndex, '-');
  EXPECT_EQ(first->GetGlyphs()[3].GetCharCount(), 0u);
  EXPECT_TRUE(first->GetGlyphs()[3].HasFlag(LineGlyph::kFlag_LastOfBrokenLine));
  EXPECT_EQ(first->GetGlyphs()[3].GetAdvance(), 220);
  EXPECT_EQ(first->GetWidth(), 820);
  EXPECT_EQ(v->GetLineStore().GetLine(1)->GetFirstChar(), 3);
  v->SetListener(nullptr);
}

TEST_F(TextViewTest, FormattingRefreshesTheHighlightRanges) {
  TextView* v = NewView(4080);
  EXPECT_EQ(v->GetHighlighter(), nullptr);
  TextHighlighter* highlighter = v->GetHighlighter(true);
  ASSERT_TRUE(highlighter);
  EXPECT_EQ(v->GetHighlighter(), highlighter);
  HighlightDesc desc;
  desc.Start = 1;
  desc.Length = 2;
  desc.AdjustedStart = 7;  // stale until the next pass
  desc.AdjustedLength = 9;
  ASSERT_TRUE(highlighter->AddWithNewId(desc));
  SetText(v, U"abcd");
  v->FormatIfNeeded();
  EXPECT_EQ(highlighter->GetAt(0)->AdjustedStart, 1u);
  EXPECT_EQ(highlighter->GetAt(0)->AdjustedLength, 2u);
}

TEST_F(TextViewTest, FormattingShiftsHighlightsPastTheComposition) {
  TextView* v = NewView(4080);
  TextHighlighter* highlighter = v->GetHighlighter(true);
  ASSERT_TRUE(highlighter);
  HighlightDesc desc;
  desc.Start = 1;
  desc.Length = 2;
  ASSERT_TRUE(highlighter->AddWithNewId(desc));
  SetText(v, U"abcd");
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(0, U"xyz"));
  Compose(v, composition.Get());
  v->FormatIfNeeded();
  EXPECT_EQ(highlighter->GetAt(0)->AdjustedStart, 4u);
  EXPECT_EQ(highlighter->GetAt(0)->AdjustedLength, 2u);
  Compose(v, nullptr);
  v->FormatIfNeeded();
  EXPECT_EQ(highlighter->GetAt(0)->AdjustedStart, 1u);
}

TEST_F(TextViewTest, LineFormatCallbackSeesAnImageAsNoBreakSpaces) {
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 300;
  TextView* v = NewView(1080);
  const std::u32string pattern = U":)";
  ASSERT_TRUE(v->GetImageSubstitutions(true)->Add(reinterpret_cast<const Char32*>(pattern.c_str()), 2, image.Get()));
  RecordingViewListener listener;
  listener.Flags = TextViewListener::kWants_LineFormat;
  v->SetListener(&listener);
  SetText(v, U"ab:)cdefg");
  v->FormatIfNeeded();
  ASSERT_EQ(listener.Calls.size(), 1u);
  // a, b, the image (340: inner position 0), c: the d crosses at 1,140.
  EXPECT_EQ(listener.Calls[0],
            "line format start 0 length 5 proposed 5 widths 0,200,400,0,740,940 pen 940 wrap 940 hyphen 512 align 0");
  EXPECT_EQ(listener.Texts[0], U"ab\u00A0\u00A0cdefg");
  v->SetListener(nullptr);
}

TEST_F(TextViewTest, AutoSizeWidthAnchoredRightKeepsTheRightEdge) {
  TextView* v = NewView(1080, TextView::kOpt_Multiline | TextView::kOpt_AutoSizeX);
  v->SetAlignmentByte(1);  // anchor right
  SetText(v, U"abcdefgh");
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetViewRect().x2, 1080.0f);
  EXPECT_EQ(v->GetViewRect().Width(), 1600.0f + 80.0f);
}

TEST(TextAutoSizeFactor, DegenerateSizesLeaveTheLinesAlone) {
  struct Case {
    UInt8 mode;
    float w, h, textWidth, textHeight, minLine;
    float k;
  } cases[] = {
      {2, 1000, 1000, 2000, 500, 400, 0.5f},  // fit: the width limits
      {2, 1000, 1000, 19, 19, 200, 1.0f},     // fit: both unlimited
      {2, 1000, 500, 19, 250, 100, 2.0f},     // fit: the width unlimited, enlarges
      {1, 1000, 1000, 500, 500, 200, 1.0f},   // shrink never enlarges
      {1, 1000, 1000, 4000, 500, 200, 0.6f},  // raised so the smallest line keeps 120
      {2, -20, 400, 1000, 400, 400, 1.0f},    // inner width <= 0, before the height floor
      {2, 1000, 0, 1000, 400, 400, 1.0f},     // inner height 0
      {1, -80, -80, 100, 100, 100, 1.0f},     // shrink with negative inner sizes
      {1, 1000, 1000, 0, 0, 0, 1.0f},         // no text
      {2, 1000, 1000, 0, 400, 0, 2.5f},       // fit: zero text width, only the height limits
      {1, -10, 1000, 0, 400, 0, 1.0f},        // shrink: zero text width, -10 / 0
      {1, 1000, 1000, 4000, 400, 0, 0.25f},   // smallest line 0: no 120 / 0
      {2, 1000, 1000, 2000, 500, -5, 0.5f},   // no lines with a height
      {1, 0, 1000, 4000, 400, 0, 1.0f},       // would scale to 0
      {0, 10, 10, 1000, 1000, 100, 1.0f},     // off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.w << "x" << c.h << " " << c.textWidth << "x"
                                    << c.textHeight);
    const float k = ComputeTextAutoSizeFactor(c.mode, c.w, c.h, c.textWidth, c.textHeight, c.minLine);
    EXPECT_TRUE(isfinite(k) && k > 0);
    EXPECT_FLOAT_EQ(k, c.k);
  }
}

TEST_F(TextViewTest, ShrinkScalesTheLinesOfAWideSingleLine) {
  // 2,000 twips of text in an inner width of 1,000: everything halves, and
  // the single line without an alignment is centred in the inner height.
  TextView* v = NewView(1080, 0);
  v->SetViewRect(Render::RectF(0, 0, 1080, 1080));
  v->SetAlignmentByte(1 << 4);  // shrink
  SetText(v, U"abcdefghij");
  v->FormatIfNeeded();
  const TextLine* line = v->GetLineStore().GetLine(0);
  EXPECT_FALSE(line->IsShortForm());
  EXPECT_EQ(line->GetWidth(), 1000);
  EXPECT_EQ(line->GetHeight(), 200);
  EXPECT_EQ(line->GetGlyphs()[0].GetAdvance(), 100);
  EXPECT_EQ(line->GetGlyphs()[0].GetFontSize(), 10.0f);
  EXPECT_EQ(v->GetTextWidth(), 1000u);
  EXPECT_EQ(v->GetTextHeight(), 200u);
  EXPECT_EQ(v->GetLineStore().GetInnerRect().y1, 40.0f + 500 - 100);
  EXPECT_EQ(v->GetVAlign(), TextView::kVAlign_None);  // only this pass centres
}

TEST_F(TextViewTest, FitIntoAViewWithoutInnerRoomKeepsTheLines) {
  TextView* v = NewView(60, TextView::kOpt_Multiline);
  v->SetAlignmentByte(2 << 4);  // fit
  SetText(v, U"abc");
  v->FormatIfNeeded();
  const TextLine* line = v->GetLineStore().GetLine(0);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->GetWidth(), 600);
  EXPECT_EQ(line->GetHeight(), 400);
  EXPECT_EQ(v->GetTextWidth(), 600u);
}

TEST_F(TextViewTest, VerticalAlignmentMovesTheInnerTop) {
  // View 0..2000 high: l = 40, b = 1960; one line of 400.
  struct Case {
    UInt8 valign;
    const char* text;
    float innerTop;
  } cases[] = {
      {TextView::kVAlign_None, "a", 40},
      {TextView::kVAlign_Top, "a", 40},
      {TextView::kVAlign_Center, "a", 40 + (1920 * 0.5f - 200)},
      {TextView::kVAlign_Bottom, "a", 1960 - 400},
      // Six lines (2,400) do not fit: the four that end with the last
      // fully visible one (1,600) are placed.
      {TextView::kVAlign_Bottom, "a\nb\nc\nd\ne\nf", 1960 - 1600},
      {TextView::kVAlign_Center, "a\nb\nc\nd\ne\nf", 40 + 960 - 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.valign) << " " << c.text);
    TextView* v = NewView(4080);
    v->SetAlignmentByte(UInt8(c.valign << TextView::kAlign_VAlignShift));
    SetText(v, U(c.text));
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetLineStore().GetInnerRect().y1, c.innerTop);
    EXPECT_EQ(v->GetLineStore().GetInnerRect().y2, 1960.0f);
  }
}

TEST_F(TextViewTest, ResizingDecidesWhatToReformat) {
  struct Case {
    const char* name;
    UInt8 options;
    Render::RectF rect;
    UInt8 status;
  } cases[] = {
      {"wrapped, wider", TextView::kOpt_WordWrap, Render::RectF(0, 0, 5000, 2000), TextView::kStatus_FormatAll},
      {"unwrapped, wider", 0, Render::RectF(0, 0, 5000, 2000), 0},
      {"unwrapped, narrower, all fits", 0, Render::RectF(0, 0, 3000, 2000), TextView::kStatus_FormatAll},
      {"unwrapped, taller", 0, Render::RectF(0, 0, 4080, 3000), 0},
      {"wrapped, taller", TextView::kOpt_WordWrap, Render::RectF(0, 0, 4080, 3000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextView* v = NewView(4080, c.options);
    SetText(v, U"abc");
    v->FormatIfNeeded();
    const TextLine* line = v->GetLineStore().GetLine(0);
    const UInt16 generation = v->GetGeneration();
    v->SetViewRect(c.rect);
    EXPECT_EQ(v->GetStatus() & 3, c.status);
    if (c.status == 0) {
      EXPECT_EQ(v->GetGeneration(), generation + 1);  // only the scroll was clamped
      EXPECT_EQ(v->GetLineStore().GetLine(0), line);
    }
  }
}

TEST_F(TextViewTest, MissingGlyphIsReportedOnce) {
  // DejaVu Sans of the fixture stops at U+217F.
  RecordingLog log;
  Ptr<MovieDef> def = LoadFontEmbedsMovie(&log);
  ASSERT_TRUE(def);
  MovieFontResolver fonts(def.Get());
  Ptr<FontResolver>& resolver = fonts.Resolver;
  ASSERT_TRUE(resolver->Init());
  TextView* v = NewView(4080, TextView::kOpt_Multiline, "DejaVu Sans", 400, resolver.Get());
  SetText(v, U"a\u65E5\u672C");
  v->FormatIfNeeded();
  ASSERT_EQ(mLog.Texts.size(), 1u);
  EXPECT_EQ(mLog.Texts[0].rfind("Missing \"DejaVu Sans\" glyph", 0), 0u) << mLog.Texts[0];
  EXPECT_NE(mLog.Texts[0].find("(0x65e5)"), std::string::npos) << mLog.Texts[0];
  // The font's search road follows.
  const size_t road = mLog.Texts[0].find("Search log: \n");
  ASSERT_NE(road, std::string::npos);
  EXPECT_GT(mLog.Texts[0].size(), road + 13) << mLog.Texts[0];
  const TextLine* line = v->GetLineStore().GetLine(0);
  ASSERT_EQ(line->GetGlyphCount(), 4u);
  EXPECT_EQ(line->GetGlyphs()[1].GlyphIndex, kNoGlyph);
  // The characters without a glyph take no room: the line is as wide as "a".
  EXPECT_EQ(line->GetGlyphs()[1].GetAdvance(), 0);
  EXPECT_EQ(line->GetGlyphs()[2].GetAdvance(), 0);
  TextView* alone = NewView(4080, TextView::kOpt_Multiline, "DejaVu Sans", 400, resolver.Get());
  SetText(alone, U"a");
  alone->FormatIfNeeded();
  EXPECT_GT(alone->GetTextWidth(), 0u);
  EXPECT_EQ(v->GetTextWidth(), alone->GetTextWidth());
  // They have no boundaries either; a tab has no glyph but takes its room.
  TextView* tabbed = NewView(4080, TextView::kOpt_Multiline, "DejaVu Sans", 400, resolver.Get());
  SetText(tabbed, U"a\tb");
  struct Case {
    TextView* view;
    UPInt position;
    bool hasBox;
  } cases[] = {{v, 0, true}, {v, 1, false}, {v, 2, false}, {tabbed, 1, true}, {tabbed, 2, true}};
  for (const Case& c : cases) {
    Render::RectF box;
    EXPECT_EQ(c.view->GetCharBoundaries(&box, c.position), c.hasBox) << "position " << c.position;
  }
  Render::RectF a, tab;
  ASSERT_TRUE(tabbed->GetCharBoundaries(&a, 0));
  ASSERT_TRUE(tabbed->GetCharBoundaries(&tab, 1));
  EXPECT_EQ(tab.x1, a.x2);
  EXPECT_GT(tab.x2, tab.x1);
  for (TextView*& view : mViews)
    if (view == v || view == alone || view == tabbed) view = nullptr;
  v->Release();
  alone->Release();
  tabbed->Release();
}

TEST_F(TextViewTest, DejaVuSansWrapsAtItsOwnAdvances) {
  RecordingLog log;
  Ptr<MovieDef> def = LoadFontEmbedsMovie(&log);
  ASSERT_TRUE(def);
  MovieFontResolver fonts(def.Get());
  Ptr<FontResolver>& resolver = fonts.Resolver;
  ASSERT_TRUE(resolver->Init());
  Ptr<FontHandle> font = Ptr<FontHandle>::Adopt(resolver->FindFont("DejaVu Sans", 0, false, nullptr));
  ASSERT_TRUE(font);
  FontFace* face = font->GetFace();
  // The widths of "hello" and "world" at 20 px, rounded per glyph as the
  // formatter does; the line is as wide as the wider word.
  const float scale = 20.0f * 20 / 1024;
  auto wordWidth = [&](const char* word) {
    SInt32 w = 0;
    for (const char* c = word; *c; ++c) w += SInt32(face->GetAdvance(UInt32(face->GetGlyphIndex(UInt16(*c)))) * scale + 0.5f);
    return w;
  };
  const SInt32 hello = wordWidth("hello");
  const SInt32 inner = hello > wordWidth("world") ? hello : wordWidth("world");
  font = nullptr;
  TextView* v = NewView(float(inner + 80), TextView::kOpt_Multiline | TextView::kOpt_WordWrap, "DejaVu Sans", 400,
                        resolver.Get());
  SetText(v, U"hello world");
  EXPECT_EQ(LineTexts(v), (std::vector<std::u32string>{U"hello ", U"world"}));
  EXPECT_EQ(v->GetLineStore().GetLine(0)->GetGlyphs()[4].GetAdvance() + GlyphPens(v->GetLineStore().GetLine(0))[4],
            hello);
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
  // Narrower than "hello" and the word itself breaks.
  v->SetViewRect(Render::RectF(0, 0, float(hello + 79), 2000));
  EXPECT_EQ(LineTexts(v)[0], U"hell");
  for (TextView*& view : mViews)
    if (view == v) view = nullptr;
  v->Release();
}

TEST_F(TextViewTest, MissingFontIsReportedOncePerField) {
  TextView* v = NewView(4080, TextView::kOpt_Multiline, "NoSuchFont");
  RecordingViewListener listener;
  v->SetListener(&listener);
  SetText(v, U"abc");
  v->FormatIfNeeded();
  SetText(v, U"def");
  v->FormatIfNeeded();
  ASSERT_EQ(mLog.Texts.size(), 1u);
  EXPECT_EQ(mLog.Texts[0].rfind("Missing font \"NoSuchFont\" in \"field1\". Search log:\n", 0), 0u) << mLog.Texts[0];
  EXPECT_TRUE(v->GetStatus() & TextView::kStatus_Reported);
  v->SetListener(nullptr);
}

}  // namespace


TEST_F(TextViewTest, CompositionIsLaidOutAtItsPositionInDisplayPositions) {
  // Five characters fit a line. "xyz" composed at 4 of "ab cd\nef\ngh"
  // shows "ab cxyzd": the word "cxyzd" wraps as a whole and later lines
  // start three positions on. Without it "ab cd" fits one line.
  struct Case {
    UInt8 options;
    UPInt start;
    std::vector<std::string> lines;
  } cases[] = {
      {TextView::kOpt_WordWrap | TextView::kOpt_Multiline, 4, {"0+3 ab ", "3+6 c[x][y][z]d", "9+3 ef", "12+2 gh"}},
      // At a paragraph's end: before its line end.
      {TextView::kOpt_WordWrap | TextView::kOpt_Multiline, 5, {"0+3 ab ", "3+6 cd[x][y][z]", "9+3 ef", "12+2 gh"}},
      // At the next paragraph's start.
      {TextView::kOpt_WordWrap | TextView::kOpt_Multiline, 6, {"0+6 ab cd", "6+6 [x][y][z]ef", "12+2 gh"}},
      // At the text's end, before the terminating 0.
      {TextView::kOpt_WordWrap | TextView::kOpt_Multiline, 11, {"0+6 ab cd", "6+3 ef", "9+5 gh[x][y][z]"}},
      // The composition is never masked (the document's line ends are).
      {TextView::kOpt_Multiline | TextView::kOpt_Password, 1, {"0+9 *[x][y][z]*****", "9+3 ***", "12+2 **"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    TextView* v = NewView(1080, c.options);
    SetText(v, U"ab cd\nef\ngh");
    Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(c.start, U"xyz"));
    Compose(v, composition.Get());
    v->FormatIfNeeded();
    EXPECT_EQ(DescribeLines(v->GetLineStore()), c.lines);
    // The lines of a paragraph after the composition keep their display
    // positions when another paragraph is edited; the result equals a
    // full pass.
    const Char32 q = 'q';
    v->GetDocument()->InsertText(&q, 0, 1);
    v->GetDocument()->RemoveText(0, 1);
    v->FormatIfNeeded();
    EXPECT_EQ(DescribeLines(v->GetLineStore()), c.lines);
    Compose(v, nullptr);
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetLineStore().GetLine(v->GetLineStore().GetCount() - 1)->GetFirstChar(), 9);
  }
}

// An edit in one paragraph moves the composition's document position into
// it: the paragraph that showed it is rebuilt although its text did not
// change (kept, its lines would cover three characters too many).
TEST_F(TextViewTest, EditThatMovesTheCompositionRebuildsTheParagraphThatShowedIt) {
  TextView* v = NewView(4080);
  SetText(v, U"ab\ncd\nef");
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(3, U"xyz"));
  Compose(v, composition.Get());
  v->FormatIfNeeded();
  EXPECT_EQ(DescribeLines(v->GetLineStore()), (std::vector<std::string>{"0+3 ab", "3+6 [x][y][z]cd", "9+2 ef"}));
  const Char32 q = 'q';
  v->GetDocument()->InsertText(&q, 0, 1);
  v->FormatIfNeeded();
  EXPECT_EQ(DescribeLines(v->GetLineStore()), (std::vector<std::string>{"0+7 qab[x][y][z]", "7+3 cd", "10+2 ef"}));
  Compose(v, nullptr);
}

// Found by fuzz_text_edit (corpus substitution_across_composition): a
// substitution pattern that ran over the composition's position swallowed
// the composition, and the lines covered fewer characters than shown.
TEST_F(TextViewTest, SubstitutionPatternNeverSpansTheComposition) {
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 300;
  TextView* v = NewView(4080);
  const std::u32string pattern = U"aaaa";
  ASSERT_TRUE(v->GetImageSubstitutions(true)->Add(reinterpret_cast<const Char32*>(pattern.c_str()), 4, image.Get()));
  SetText(v, U"baaaa");
  v->FormatIfNeeded();
  ASSERT_EQ(v->GetLineStore().GetLine(0)->GetGlyphCount(), 3u);  // b, the image, the terminating 0
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(2, U"x"));
  Compose(v, composition.Get());
  v->FormatIfNeeded();
  EXPECT_EQ(DescribeLines(v->GetLineStore()), (std::vector<std::string>{"0+6 ba[x]aaa"}));
  // After the composition the pattern matches again.
  Ptr<TestComposition> before = Ptr<TestComposition>::Adopt(new TestComposition(1, U"x"));
  Compose(v, before.Get());
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetLineStore().GetLine(0)->GetCharCount(), 6u);
  EXPECT_EQ(v->GetLineStore().GetLine(0)->GetGlyphCount(), 4u);  // b, x, the image, the terminating 0
  Compose(v, nullptr);
}

// Found by fuzz_text_edit (corpus editor_removed_with_composition): the
// lines kept showing the composition of an editor that was removed.
TEST_F(TextViewTest, RemovingTheEditorRemovesItsComposition) {
  TextView* v = NewView(4080);
  SetText(v, U"ab");
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(1, U"xyz"));
  Compose(v, composition.Get());
  v->GetEditor()->SetReadOnly(true);
  v->FormatIfNeeded();
  EXPECT_EQ(DescribeLines(v->GetLineStore()), (std::vector<std::string>{"0+5 a[x][y][z]b"}));
  v->SetEditor(nullptr);
  v->FormatIfNeeded();
  EXPECT_EQ(DescribeLines(v->GetLineStore()), (std::vector<std::string>{"0+2 ab"}));
}

TEST_F(TextViewTest, CompositionStyleIsMergedOntoTheFormatAtItsPosition) {
  TextView* v = NewView(4080);
  SetText(v, U"abc");
  CharFormat base(mpHeap);
  base.SetColor(0xFF112233);
  v->GetDocument()->ApplyCharFormat(base, 1, 2);
  CharFormat style(mpHeap);
  style.SetUnderline(true);
  Ptr<TestComposition> composition = Ptr<TestComposition>::Adopt(new TestComposition(1, U"xy"));
  composition->StyledIndex = 1;
  composition->Style = &style;
  Compose(v, composition.Get());
  RecordingViewListener listener;
  listener.Flags = TextViewListener::kWants_LineFormat;
  v->SetListener(&listener);
  v->FormatIfNeeded();
  const TextLine* line = v->GetLineStore().GetLine(0);
  ASSERT_EQ(line->GetGlyphCount(), 6u);  // a x y b c and the terminating 0
  const LineGlyph* glyphs = line->GetGlyphs();
  const bool underlined[] = {false, false, true, false, false};
  for (int g = 0; g < 5; ++g) EXPECT_EQ(glyphs[g].HasFlag(LineGlyph::kFlag_Underline), underlined[g]) << g;
  // Both composition glyphs take the colour of b, the character at their
  // position: one colour record at x, none at y, one back at c.
  EXPECT_TRUE(glyphs[1].HasFlag(LineGlyph::kFlag_ColorRecord));
  EXPECT_FALSE(glyphs[2].HasFlag(LineGlyph::kFlag_ColorRecord));
  EXPECT_FALSE(glyphs[3].HasFlag(LineGlyph::kFlag_ColorRecord));
  EXPECT_TRUE(glyphs[4].HasFlag(LineGlyph::kFlag_ColorRecord));
  v->SetListener(nullptr);
  // The line-format callback is asked only at a break; a narrow view shows
  // it the paragraph with the composition inserted.
  TextView* narrow = NewView(680);
  SetText(narrow, U"abc");
  Compose(narrow, composition.Get());
  narrow->SetListener(&listener);
  narrow->FormatIfNeeded();
  ASSERT_FALSE(listener.Texts.empty());
  EXPECT_EQ(listener.Texts[0], U"axybc");
  narrow->SetListener(nullptr);
  Compose(v, nullptr);
  Compose(narrow, nullptr);
}

TEST_F(TextViewTest, ATextHeightOfOnlyTheFirstLineTakesItsLeading) {
  // 400-twip lines with 100 twips of leading.
  struct Case {
    const char* text;
    bool editable;
    UInt32 textHeight;
  } cases[] = {
      {"abc", false, 500},   {"abc\r", false, 500}, {"abc\rd", false, 900}, {"", false, 0},
      {"", true, 500},       {"abc\r", true, 900},  {"\r\r", false, 900},
  };
  for (const Case& c : cases) {
    TextView* v = NewView(4080);
    SetText(v, U(c.text));
    ParaFormat leading;
    leading.SetLeading(5);
    v->GetDocument()->SetParaFormat(leading, 0, -1);
    if (c.editable) ASSERT_TRUE(TextEditor::Create(mpHeap, v));
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetTextHeight(), c.textHeight) << c.text << " editable " << c.editable;
  }
}

TEST_F(TextViewTest, AnEditableTextCountsItsEmptyLastLineAndNeverFits) {
  enum Editor { kNone, kReadOnly, kEditable };
  struct Case {
    const char* text;
    Editor editor;
    UInt32 textHeight;
    bool fits;
  } cases[] = {
      {"abc", kNone, 400, true},       {"abc", kReadOnly, 400, true},   {"abc", kEditable, 400, false},
      {"abc\r", kNone, 400, true},     {"abc\r", kReadOnly, 400, true}, {"abc\r", kEditable, 800, false},
      {"", kNone, 0, true},            {"", kEditable, 400, false},
  };
  for (const Case& c : cases) {
    TextView* v = NewView(4080);
    SetText(v, U(c.text));
    v->FormatIfNeeded();
    if (c.editor != kNone) {
      TextEditor* editor = TextEditor::Create(mpHeap, v);
      ASSERT_TRUE(editor);
      editor->SetReadOnly(c.editor == kReadOnly);
      if (c.editor == kEditable) EXPECT_NE(v->GetStatus() & 3, 0) << c.text;
    }
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetTextHeight(), c.textHeight) << c.text << " editor " << c.editor;
    EXPECT_EQ(v->GetLineStore().HasFlag(TextLineStore::kFlag_EverythingFits), c.fits) << c.text << " editor " << c.editor;
    // Making it read-only afterwards shows what the read-only case does.
    if (c.editor == kEditable) {
      v->GetEditor()->SetReadOnly(true);
      v->FormatIfNeeded();
      EXPECT_TRUE(v->GetLineStore().HasFlag(TextLineStore::kFlag_EverythingFits)) << c.text;
    }
  }
}
