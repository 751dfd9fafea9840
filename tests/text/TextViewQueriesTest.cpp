// The text view's queries: caret and character hit tests, scrolling and its
// limits, links, character boundaries, line text under a composition and
// editing under the maximum length. The face advances every glyph 512
// units except 'i' (256), so a 20 px character is 200 twips wide and an
// 'i' 100; each line is 400 twips high.
#include "text/TextView.h"

#include "tests/text/SyntheticView.h"
#include "render/Filters.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

class ScrollListener : public NullViewListener {
 public:
  void OnHScroll(TextView*, UInt32 x) override { Calls.push_back("hscroll " + std::to_string(x)); }
  void OnVScroll(TextView*, UInt32 line) override { Calls.push_back("vscroll " + std::to_string(line)); }
  std::vector<std::string> Calls;
};

// Its face's 'i' is half as wide: 100 twips.
class TextViewQueriesTest : public SyntheticViewTest {
 protected:
  TextViewQueriesTest() : SyntheticViewTest('i') {}
  void SetUrl(TextView* v, const char* url, UPInt start, UPInt end) {
    CharFormat format(mpHeap);
    format.SetUrl(url);
    v->GetDocument()->ApplyCharFormat(format, start, SPInt(end));
  }
};

TEST_F(TextViewQueriesTest, CaretGoesAfterAGlyphClickedOnItsRightHalf) {
  // "aib": a at [0, 200), i at [200, 300), b at [300, 500) in text space;
  // the inner rectangle starts 40 twips into the view.
  TextView* v = NewView("aib");
  struct Case {
    float x, y;
    SInt32 nearest;
  } cases[] = {
      {40 + 0, 100, 0},     {40 + 100, 100, 0},  // the exact middle stays before
      {40 + 101, 100, 1},   {40 + 199, 100, 1},  {40 + 250, 100, 1},
      {40 + 251, 100, 2},   {40 + 450, 100, 3},  {40 + 3000, 100, 3},  // past the end: the end
      {40 - 30, 100, 0},    {40 + 150, -500, 1},                       // left of and above the text
      {40 + 150, 1900, 1},  // below the last line: the last line
  };
  for (const Case& c : cases)
    EXPECT_EQ(v->GetNearestCharIndexAtPoint(c.x, c.y), c.nearest) << "x " << c.x << " y " << c.y;

  // The character under the point, whatever half.
  EXPECT_EQ(v->GetCharIndexAtPoint(20 + 199, 100), 0);
  EXPECT_EQ(v->GetCharIndexAtPoint(20 + 200, 100), 1);
  EXPECT_EQ(v->GetCharIndexAtPoint(20 + 299, 100), 1);
  EXPECT_EQ(v->GetCharIndexAtPoint(20 + 501, 100), -1);  // past the line's width
  EXPECT_EQ(v->GetCharIndexAtPoint(20 + 100, 2050), -1);  // in the bottom gutter
  EXPECT_EQ(v->GetCharIndexInLine(0, 251), 2);
  EXPECT_EQ(v->GetCharIndexInLine(1, 251), -1);

  // Points a script passes may be anything.
  const float huge = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
  struct Wild {
    float x, y;
    SInt32 nearest, at, line;
  } wild[] = {
      {huge, huge, 3, -1, -1},
      {-huge, -huge, 0, -1, -1},
      {nan, nan, 3, -1, -1},
      {40 + 150, nan, 1, -1, -1},
  };
  for (const Wild& w : wild) {
    EXPECT_EQ(v->GetNearestCharIndexAtPoint(w.x, w.y), w.nearest) << w.x << "," << w.y;
    EXPECT_EQ(v->GetCharIndexAtPoint(w.x, w.y), w.at) << w.x << "," << w.y;
    EXPECT_EQ(v->GetLineIndexAtPoint(w.x, w.y), w.line) << w.x << "," << w.y;
    EXPECT_FALSE(v->IsUrlAtPoint(w.x, w.y, nullptr, nullptr));
  }
}

TEST_F(TextViewQueriesTest, HitTestsCoverTheInnerRectangleFromHalfTheGutter) {
  // Lines "ab" and "c" in a 4080 x 2080 view: x counts from 20 twips, y from
  // the inner top at 40; below the text the last line answers.
  TextView* v = NewView("ab\rc");
  struct Case {
    float x, y;
    SInt32 line, at;
  } cases[] = {
      {20, 40, 0, 0},          {19, 40, -1, -1},         {40, 39, -1, -1},  // the top left corner
      {20 + 399, 140, 0, 1},   {20 + 400, 140, 0, -1},                      // the line's right end is outside
      {20 + 100, 1500, 1, 3},  {20 + 100, 2040, 1, 3},   {20 + 100, 2041, -1, -1},  // below the text
      {20 + 4000, 140, 0, -1}, {20 + 4001, 140, -1, -1},                    // the inner right edge
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v->GetLineIndexAtPoint(c.x, c.y), c.line) << c.x << "," << c.y;
    EXPECT_EQ(v->GetCharIndexAtPoint(c.x, c.y), c.at) << c.x << "," << c.y;
  }
  // An empty last line has no width and still answers at its start.
  TextView* open = NewView("ab\r");
  EXPECT_EQ(open->GetCharIndexAtPoint(20, 40 + 500), 3);
  EXPECT_EQ(open->GetCharIndexAtPoint(21, 40 + 500), -1);
}

TEST_F(TextViewQueriesTest, HitTestsOfACentredLineStartAtItsX) {
  TextView* v = NewView("ab");
  ParaFormat centre;
  centre.SetAlign(ParaFormat::kAlign_Center);
  v->GetDocument()->SetParaFormat(centre, 0, -1);
  v->FormatIfNeeded();
  const SInt32 x = v->GetLineStore().GetLine(0)->GetX();
  ASSERT_EQ(x, (4000 - 400) / 2);
  EXPECT_EQ(v->GetCharIndexAtPoint(40 + 100, 100), -1);
  EXPECT_EQ(v->GetNearestCharIndexAtPoint(40 + 100, 100), 0);
  EXPECT_EQ(v->GetCharIndexAtPoint(40 + float(x) + 250, 100), 1);
  EXPECT_EQ(v->GetNearestCharIndexAtPoint(40 + float(x) + 301, 100), 2);
}

TEST_F(TextViewQueriesTest, VScrollIsClampedToTheMaximum) {
  // Room for one 400-twip line: the maximum first line of three is 2.
  TextView* v = NewView("a\rb\rc", 4080, 480);
  ScrollListener listener;
  v->SetListener(&listener);
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetMaxVScroll(), 2u);
  EXPECT_TRUE(v->SetVScroll(1000));
  EXPECT_EQ(v->GetVScroll(), 2u);
  EXPECT_EQ(v->GetLineCount(), 3u);
  EXPECT_FALSE(v->SetVScroll(2));
  EXPECT_TRUE(v->SetVScroll(0));
  EXPECT_EQ(listener.Calls, (std::vector<std::string>{"vscroll 2", "vscroll 0"}));
  // Lines are counted from the first visible one.
  v->SetVScroll(1);
  EXPECT_EQ(v->GetLineIndexAtPoint(40, 40 + 100), 1);
  EXPECT_EQ(v->GetNearestCharIndexAtPoint(40 + 150, 40 + 100), 3);
  v->SetListener(nullptr);
}

TEST_F(TextViewQueriesTest, TextThatCannotBeEditedNeverScrollsToAnEmptyLastLine) {
  struct Case {
    const char* text;
    bool editable;
    UInt32 maxScroll;
  } cases[] = {
      {"a\rb\rc\r", false, 2}, {"a\rb\rc\r", true, 3}, {"a\rb\rc", false, 2},
      {"a\rb\rc", true, 2},    {"", false, 0},         {"\r", false, 0},
  };
  for (const Case& c : cases) {
    TextView* v = NewView(c.text, 4080, 480);
    if (c.editable) TextEditor::Create(mpHeap, v);
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetMaxVScroll(), c.maxScroll) << c.text << " editable " << c.editable;
    v->SetVScroll(1000);
    EXPECT_EQ(v->GetLineStore().GetFirstVisibleLine(), c.maxScroll) << c.text;
  }
}

TEST_F(TextViewQueriesTest, HScrollIsClampedAndMovesTheHitTest) {
  // 30 characters in a 1,000-twip inner width, without word wrap.
  TextView* v = NewView("abcdefghijklmnopqrstuvwxyzabcd", 1080);
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetMaxHScroll(), 4900u);  // 29 x 200 + 100 for the i
  EXPECT_TRUE(v->SetHScroll(100000));
  EXPECT_EQ(v->GetLineStore().GetHScroll(), 4900u);
  EXPECT_EQ(v->GetNearestCharIndexAtPoint(40 + 150, 100), 26);
  // An editable text may scroll 1,200 twips past its end; word wrap none.
  TextEditor* editor = TextEditor::Create(mpHeap, v);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(v->GetMaxHScroll(), 6100u);
  editor->SetReadOnly(true);
  EXPECT_EQ(v->GetMaxHScroll(), 4900u);
  TextView* wrapped = NewView("abcdefghijklmnopqrstuvwxyzabcd", 1080, 2080,
                              TextView::kOpt_Multiline | TextView::kOpt_WordWrap);
  EXPECT_FALSE(wrapped->SetHScroll(100));
  EXPECT_EQ(wrapped->GetMaxHScroll(), 0u);
}

TEST_F(TextViewQueriesTest, AViewNarrowerThanItsGuttersScrollsOnlyItsTextWidth) {
  // "ab" is 400 twips wide; the gutters take 80 twips of the view width.
  struct Case {
    float viewWidth;
    UInt32 maxScroll;
  } cases[] = {{0, 400}, {40, 400}, {80, 400}, {100, 380}, {480, 0}, {1000, 0}};
  for (const Case& c : cases) {
    TextView* v = NewView("ab", c.viewWidth);
    v->FormatIfNeeded();
    EXPECT_EQ(v->GetMaxHScroll(), c.maxScroll) << "view width " << c.viewWidth;
  }
}

TEST_F(TextViewQueriesTest, ScrollingALineToTheBottomMovesTheLeast) {
  // Five 400-twip lines, room for two.
  TextView* v = NewView("a\rb\rc\rd\re", 4080, 880);
  struct Step {
    UInt32 line;
    bool moved;
    UInt32 first, bottom;
  } steps[] = {
      {3, true, 2, 3}, {3, false, 2, 3},   {1, true, 0, 1},
      {2, true, 1, 2}, {100, true, 3, 4},  // past the end: the last line
  };
  for (const Step& step : steps) {
    EXPECT_EQ(v->ScrollLineToBottom(step.line), step.moved) << step.line;
    EXPECT_EQ(v->GetLineStore().GetFirstVisibleLine(), step.first) << step.line;
    EXPECT_EQ(v->GetBottomVScroll(), step.bottom) << step.line;
  }
  // A line taller than the view scrolls to itself.
  TextView* tall = NewView("a\rb\rc", 4080, 280);
  EXPECT_TRUE(tall->ScrollLineToBottom(1));
  EXPECT_EQ(tall->GetLineStore().GetFirstVisibleLine(), 1u);
}

TEST_F(TextViewQueriesTest, ALinkSplitIntoRunsIsOneRange) {
  // "see link here and": "link" [4, 8) in two runs (a colour splits it),
  // "here" [9, 13) another URL right after a space.
  TextView* v = NewView("see link here and");
  SetUrl(v, "http://a/", 4, 8);
  CharFormat red(mpHeap);
  red.SetColor(0xFF0000);
  v->GetDocument()->ApplyCharFormat(red, 6, 8);
  SetUrl(v, "http://b/", 9, 13);
  struct Case {
    UPInt glyph;
    bool link;
    UPInt start, length;
  } cases[] = {
      {1, false, 0, 0}, {4, true, 4, 4}, {5, true, 4, 4}, {7, true, 4, 4},
      {8, false, 0, 0}, {9, true, 9, 4}, {12, true, 9, 4}, {14, false, 0, 0},
  };
  for (const Case& c : cases) {
    // No 'i' before the glyph except in "link": pens from the text.
    const char* text = "see link here and";
    float pen = 0;
    for (UPInt g = 0; g < c.glyph; ++g) pen += text[g] == 'i' ? 100 : 200;
    UPInt start = 99, length = 99;
    EXPECT_EQ(v->IsUrlAtPoint(40 + pen + 50, 100, &start, &length), c.link) << "glyph " << c.glyph;
    if (c.link) {
      EXPECT_EQ(start, c.start) << "glyph " << c.glyph;
      EXPECT_EQ(length, c.length) << "glyph " << c.glyph;
    }
  }
  EXPECT_FALSE(v->IsUrlAtPoint(40 + 50, 1500, nullptr, nullptr));

  // A link to the end of the text ends at its last character, not after
  // the terminating 0 that shares its run.
  TextView* tail = NewView("abcd");
  SetUrl(tail, "http://c/", 2, UPInt(-1));
  UPInt start = 99, length = 99;
  EXPECT_TRUE(tail->IsUrlAtPoint(40 + 450, 100, &start, &length));
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(length, 2u);
}

// Found by fuzz_text_edit: a URL format applied past the text's end also
// covers the terminating 0, and the link range ended one past the text.
TEST_F(TextViewQueriesTest, ALinkRangeEndsAtTheTextsEnd) {
  TextView* v = NewView("a\rbc");
  SetUrl(v, "http://a/", 2, 9);
  UPInt start = 99, length = 99;
  EXPECT_TRUE(v->IsUrlAtPoint(40 + 250, 500, &start, &length));
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(length, 2u);
}

TEST_F(TextViewQueriesTest, CharBoundariesWalkEntriesByTheirCharacters) {
  // ":)" becomes one 340-twip image entry covering two characters.
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 300;
  image->mHeight = 500;
  image->mBaselineOffset = 100;
  TextView* v = NewView("");
  const Char32 pattern[] = {':', ')'};
  ASSERT_TRUE(v->GetImageSubstitutions(true)->Add(pattern, 2, image.Get()));
  v->GetDocument()->SetText("a:)ib");
  v->FormatIfNeeded();
  ASSERT_EQ(v->GetLineStore().GetLine(0)->GetGlyphCount(), 5u);  // a, image, i, b, the end
  const SInt32 imageAdvance = v->GetLineStore().GetLine(0)->GetGlyphs()[1].GetAdvance();
  const float iLeft = 200.0f + float(imageAdvance);
  struct Case {
    UPInt position;
    bool found;
    float x1, x2;
  } cases[] = {
      {0, true, 40, 240},
      {1, true, 240, 240 + float(imageAdvance)},
      {2, true, 240, 240 + float(imageAdvance)},  // inside the image's characters
      {3, true, 40 + iLeft, 40 + iLeft + 100},
      {4, true, 40 + iLeft + 100, 40 + iLeft + 300},
      {5, false, 0, 0},  // the text's length
  };
  for (const Case& c : cases) {
    Render::RectF r;
    ASSERT_EQ(v->GetCharBoundaries(&r, c.position), c.found) << c.position;
    if (!c.found) continue;
    EXPECT_EQ(r.x1, c.x1) << c.position;
    EXPECT_EQ(r.x2, c.x2) << c.position;
    EXPECT_EQ(r.y1, 40) << c.position;
    EXPECT_EQ(r.y2, 40 + float(v->GetLineStore().GetLine(0)->GetHeight())) << c.position;
  }

  // Exact boundaries: the glyph's bounds (the narrow i's 256 units at
  // 20 / 1024 twips per unit) under the face's ascent, the image's own box.
  const float k = 20.0f * 20.0f / 1024.0f;
  const float ascent = float(v->GetLineStore().GetLine(0)->GetAscent());
  Render::RectF r;
  ASSERT_TRUE(v->GetExactCharBoundaries(&r, 3));
  EXPECT_FLOAT_EQ(r.x1, 40 + iLeft);
  EXPECT_FLOAT_EQ(r.x2, 40 + iLeft + k * 256);
  EXPECT_FLOAT_EQ(r.y1, 40 + ascent - k * 800);
  EXPECT_FLOAT_EQ(r.y2, r.y1 + k * 1024);
  ASSERT_TRUE(v->GetExactCharBoundaries(&r, 2));
  EXPECT_FLOAT_EQ(r.x1, 240);
  EXPECT_FLOAT_EQ(r.x2, 240 + 300);
  EXPECT_FLOAT_EQ(r.y1, 40 - 100);
  EXPECT_FLOAT_EQ(r.y2, 40 + 500 - 100);
  EXPECT_TRUE(v->GetExactCharBoundaries(&r, 5));  // the end entry
  EXPECT_FALSE(v->GetExactCharBoundaries(&r, 6));
  v->ClearImageSubstitutions();
}

TEST_F(TextViewQueriesTest, LineQueries) {
  TextView* v = NewView("ab\rcde", 4080, 2080);
  TextView::LineMetrics m;
  ASSERT_TRUE(v->GetLineMetrics(1, &m));
  EXPECT_EQ(m.Width, 600u);
  EXPECT_EQ(m.Height, 400u);
  EXPECT_EQ(m.Ascent + m.Descent, m.Height);
  EXPECT_FALSE(v->GetLineMetrics(2, &m));
  bool ends = false;
  EXPECT_EQ(v->GetLineLength(0, &ends), 3);
  EXPECT_TRUE(ends);
  EXPECT_EQ(v->GetLineLength(2, &ends), -1);
  EXPECT_FALSE(ends);
  EXPECT_EQ(v->GetLineOffset(1), 3);
  EXPECT_EQ(v->GetLineOffset(5), -1);
  EXPECT_EQ(v->GetLineIndexOfChar(2), 0);
  EXPECT_EQ(v->GetLineIndexOfChar(3), 1);
  EXPECT_EQ(v->GetLineIndexAtPoint(40, 40 + 450), 1);
  EXPECT_EQ(v->GetLineIndexAtPoint(40, 5000), -1);
  // Paragraphs: "ab" and its line end, then "cde".
  struct Case {
    UPInt position;
    SInt32 first, length;
  } cases[] = {{0, 0, 3}, {2, 0, 3}, {3, 3, 3}, {6, 3, 3}, {7, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(v->GetFirstCharInParagraph(c.position), c.first) << c.position;
    EXPECT_EQ(v->GetParagraphLength(c.position), c.length) << c.position;
  }
}

TEST_F(TextViewQueriesTest, TextAndHtmlReplaceOrContinueTheDocument) {
  TextView* v = NewView("");
  v->SetHtmlUtf8("<p>one</p><b>two</b>", -1, false, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(v->GetTextUtf8().ToCStr(), "one\ntwo");
  EXPECT_EQ(v->GetStatus() & TextView::kStatus_FormatAll, TextView::kStatus_FormatAll);
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetLineStore().GetCount(), 2u);
  // Appended text continues the format of the last character; CR and LF
  // each end a paragraph.
  CharFormat red(mpHeap);
  red.SetColor(0xFF0000);
  v->SetCharFormat(red, 6, 7);
  v->AppendText("x\r\ny");
  EXPECT_STREQ(v->GetTextUtf8().ToCStr(), "one\ntwox\n\ny");
  CharFormat* format = nullptr;
  ASSERT_TRUE(v->GetDocument()->GetFormatsAt(v->GetDocument()->GetLength() - 1, &format, nullptr));
  EXPECT_EQ(format->GetColor() & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(format->IsBold());
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetLineStore().GetCount(), 4u);

  const std::u32string ab = U"AB";
  v->ReplaceText(reinterpret_cast<const Char32*>(ab.c_str()), 1, 3, 2);
  EXPECT_STREQ(v->GetTextUtf8().ToCStr(), "oAB\ntwox\n\ny");
  v->ReplaceText(reinterpret_cast<const Char32*>(ab.c_str()), 3, 1, 1);  // an end before the start removes nothing
  EXPECT_STREQ(v->GetTextUtf8().ToCStr(), "oABA\ntwox\n\ny");
  String copy("> ");
  v->CopyTextTo(&copy);
  EXPECT_STREQ(copy.ToCStr(), "> oABA\ntwox\n\ny");

  // Typing at 6 continues "two" in bold; at a paragraph start, the format there.
  v->SetDefaultFormatsFromPos(6);
  EXPECT_TRUE(v->GetDocument()->GetDefaultCharFormat()->IsBold());
  v->SetDefaultFormatsFromPos(1);
  EXPECT_FALSE(v->GetDocument()->GetDefaultCharFormat()->IsBold());
  v->SetText("plain");
  EXPECT_STREQ(v->GetTextUtf8().ToCStr(), "plain");
}

TEST_F(TextViewQueriesTest, SelectionHighlightFollowsTheSelection) {
  TextView* v = NewView("abcdef");
  HighlightDesc* selection = v->GetSelectionHighlight();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->Id, TextHighlighter::kSelectionId);
  EXPECT_EQ(selection->Length, 0u);
  EXPECT_EQ(selection->BackgroundColor, 0xFF000000u);
  EXPECT_EQ(selection->TextColor, 0xFFFFFFFFu);
  TextHighlighter* highlighter = v->GetHighlighter();
  struct Step {
    UPInt start, end;
    bool update;
    UInt32 highlightStart, highlightLength;
    bool cacheDropped;
  } steps[] = {
      {5, 2, true, 2, 3, true}, {2, 5, true, 2, 3, false}, {0, 6, false, 2, 3, false}, {6, 6, true, 6, 0, true},
  };
  for (const Step& step : steps) {
    highlighter->SetAdjustedRangesValid();
    v->SetSelection(step.start, step.end, step.update);
    EXPECT_EQ(v->GetSelectionStart(), step.start);
    EXPECT_EQ(v->GetSelectionEnd(), step.end);
    selection = v->GetSelectionHighlight();
    EXPECT_EQ(selection->Start, step.highlightStart) << step.start << "," << step.end;
    EXPECT_EQ(selection->Length, step.highlightLength) << step.start << "," << step.end;
    EXPECT_EQ(!highlighter->AreAdjustedRangesValid(), step.cacheDropped) << step.start << "," << step.end;
  }
  highlighter->SetAdjustedRangesValid();
  v->SetSelectionTextColor(0xFFFFFFFF);  // unchanged
  EXPECT_TRUE(highlighter->AreAdjustedRangesValid());
  v->SetSelectionBackgroundColor(0xFF3366FF);
  EXPECT_FALSE(highlighter->AreAdjustedRangesValid());
  EXPECT_EQ(v->GetSelectionHighlight()->BackgroundColor, 0xFF3366FFu);
}

TEST_F(TextViewQueriesTest, LineTextDuringACompositionComesFromTheDocument) {
  // "abc\rdef" with 3 characters composed at 1: the lines count display
  // positions, line 0 [0, 7) and line 1 [7, 10).
  TextView* v = NewView("abc\rdef");
  Ptr<StandInComposition> composition = Ptr<StandInComposition>::Adopt(new StandInComposition(1, 3));
  TextEditor* editor = TextEditor::Create(mpHeap, v);
  ASSERT_NE(editor, nullptr);
  editor->SetComposition(composition.Get());
  v->FormatIfNeeded();
  TextLineStore& store = v->GetLineStore();
  ASSERT_EQ(store.GetCount(), 2u);
  store.GetLine(0)->SetCharCount(7);
  store.GetLine(1)->SetFirstChar(7);
  UPInt count = 0;
  const Char32* text = v->GetLineText(0, &count);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(text), count), U"abc\n");
  text = v->GetLineText(1, &count);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(text), count), U"def");
  // A count past the paragraph stays inside it.
  store.GetLine(1)->SetCharCount(40);
  text = v->GetLineText(1, &count);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(v->GetLineText(2, &count), nullptr);
  editor->SetComposition(nullptr);
}

TEST_F(TextViewQueriesTest, InsertionsStopAtTheMaximumLength) {
  const std::u32string ten = U"0123456789";
  struct Case {
    UInt32 maxChars;
    UPInt length;
    TextView::EditCommandKind kind;
    UPInt removeCount;
    UPInt inserted;
  } cases[] = {
      {100, 95, TextView::kEdit_InsertText, 0, 5},   {100, 120, TextView::kEdit_InsertText, 0, 0},
      {100, 100, TextView::kEdit_InsertText, 0, 0},  {100, 50, TextView::kEdit_InsertText, 0, 10},
      {0, 95, TextView::kEdit_InsertText, 0, 10},    {100, 99, TextView::kEdit_InsertChar, 0, 1},
      {100, 100, TextView::kEdit_InsertChar, 0, 0},  {100, 100, TextView::kEdit_ReplaceWithText, 3, 3},
      {100, 120, TextView::kEdit_ReplaceWithText, 3, 0}, {100, 100, TextView::kEdit_ReplaceWithChar, 1, 1},
      {100, 100, TextView::kEdit_ReplaceWithChar, 0, 0}, {100, 95, TextView::kEdit_InsertDocument, 0, 5},
      {100, 120, TextView::kEdit_InsertDocument, 0, 0},  {100, 97, TextView::kEdit_ReplaceWithDocument, 2, 5},
  };
  for (const Case& c : cases) {
    TextView* v = NewView(std::string(c.length, 'x').c_str());
    v->SetMaxChars(c.maxChars);
    TextDocument* source = TextDocument::Create(mpHeap, mpPool);
    ASSERT_NE(source, nullptr);
    source->SetText(reinterpret_cast<const Char32*>(ten.c_str()), 10);
    TextView::EditArgs args;
    args.A = 2;
    args.B = 2 + c.removeCount;
    args.Char = 'y';
    args.Text = reinterpret_cast<const Char32*>(ten.c_str());
    args.Count = ten.size();
    args.Document = source;
    const UPInt inserted = v->EditCommand(c.kind, args);
    EXPECT_EQ(inserted, c.inserted) << "max " << c.maxChars << " length " << c.length << " kind " << int(c.kind);
    EXPECT_EQ(v->GetDocument()->GetLength(), c.length - c.removeCount + c.inserted)
        << "max " << c.maxChars << " length " << c.length << " kind " << int(c.kind);
    source->ReleaseLocal();
  }
}

TEST_F(TextViewQueriesTest, EditsAtPositionsPastTheTextChangeNothingInside) {
  const std::u32string text = U"xy";
  const UPInt far = UPInt(1) << 40;
  struct Case {
    TextView::EditCommandKind kind;
    UPInt a, b;
  } cases[] = {
      {TextView::kEdit_RemoveChar, far, 0},        {TextView::kEdit_RemoveRange, far, far + 5},
      {TextView::kEdit_RemoveRange, 3, far},       {TextView::kEdit_Backspace, far, 0},
      {TextView::kEdit_ReplaceWithText, far, far + 2}, {TextView::kEdit_ReplaceWithChar, far, far + 1},
      {TextView::kEdit_InsertText, far, 0},
  };
  for (const Case& c : cases) {
    TextView* v = NewView("abcdef");
    TextView::EditArgs args;
    args.A = c.a;
    args.B = c.b;
    args.Char = 'z';
    args.Text = reinterpret_cast<const Char32*>(text.c_str());
    args.Count = 2;
    v->EditCommand(c.kind, args);
    const std::string after = v->GetTextUtf8().ToCStr();
    EXPECT_EQ(after.substr(0, 3), "abc") << int(c.kind);
    v->FormatIfNeeded();
    EXPECT_TRUE(v->GetLineStore().CheckInvariants()) << int(c.kind);
  }
}

TEST_F(TextViewQueriesTest, RemovalsAndBackspace) {
  TextView* v = NewView("abcdef\rgh");
  TextView::EditArgs args;
  args.A = 4;
  args.B = 1;
  EXPECT_EQ(v->EditCommand(TextView::kEdit_RemoveRange, args), 3u);
  EXPECT_STREQ(v->GetDocument()->GetTextUtf8().ToCStr(), "aef\ngh");
  args.A = 0;
  EXPECT_EQ(v->EditCommand(TextView::kEdit_Backspace, args), 0u);
  args.A = 2;
  EXPECT_EQ(v->EditCommand(TextView::kEdit_Backspace, args), 1u);
  EXPECT_STREQ(v->GetDocument()->GetTextUtf8().ToCStr(), "af\ngh");

  // At the start of a bullet paragraph the bullet goes and the text stays.
  ParaFormat bullet;
  bullet.SetBullet(true);
  v->GetDocument()->SetParaFormat(bullet, 3, 5);
  args.A = 3;
  EXPECT_EQ(v->EditCommand(TextView::kEdit_Backspace, args), 0u);
  EXPECT_STREQ(v->GetDocument()->GetTextUtf8().ToCStr(), "af\ngh");
  EXPECT_FALSE(v->GetDocument()->GetParagraph(1)->GetParaFormat()->IsBullet());
  // Then an indent goes.
  ParaFormat indent;
  indent.SetIndent(100);
  indent.SetBlockIndent(50);
  v->GetDocument()->SetParaFormat(indent, 3, 5);
  EXPECT_EQ(v->EditCommand(TextView::kEdit_Backspace, args), 0u);
  EXPECT_EQ(v->GetDocument()->GetParagraph(1)->GetParaFormat()->GetIndent(), 0);
  EXPECT_EQ(v->GetDocument()->GetParagraph(1)->GetParaFormat()->GetBlockIndent(), 0);
  EXPECT_EQ(v->EditCommand(TextView::kEdit_Backspace, args), 1u);
  EXPECT_STREQ(v->GetDocument()->GetTextUtf8().ToCStr(), "afgh");
}

TEST_F(TextViewQueriesTest, LayoutOfTheViewHasItsBoundsAndGlyphs) {
  TextView* v = NewView("ab", 4080, 480, TextView::kOpt_Multiline | TextView::kOpt_Hinting);
  Render::TextLayout::Builder builder(mpHeap);
  v->CreateLayout(&builder);
  EXPECT_FALSE(builder.HasFailed());
  EXPECT_EQ(builder.mBounds, v->GetViewRect());
  EXPECT_GT(builder.GetRecordLength(), 0u);
  EXPECT_TRUE(builder.mParams.GlyphKey.Flags & Render::kGlyphKey_Hinted);
  EXPECT_FALSE(builder.mParams.GlyphKey.Flags & Render::kGlyphKey_QuarterPixelSizes);
  // A background or border with alpha adds one 12-byte record.
  v->SetBackgroundColors(0xFFFFFFFF, 0);
  Render::TextLayout::Builder withBackground(mpHeap);
  v->CreateLayout(&withBackground);
  EXPECT_EQ(withBackground.GetRecordLength(), builder.GetRecordLength() + 12);
  v->SetBackgroundColors(0x00FFFFFF, 0x00FF0000);
  Render::TextLayout::Builder transparent(mpHeap);
  v->CreateLayout(&transparent);
  EXPECT_EQ(transparent.GetRecordLength(), builder.GetRecordLength());
}

TEST_F(TextViewQueriesTest, BoundariesBelowTallImagesAddInFloats) {
  // An image taller than the layout's range: the second line starts and
  // ends at saturated twips whose integer sum would overflow.
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 300;
  image->mHeight = 4e9f;
  TextView* v = NewView("");
  const Char32 pattern[] = {':', ')'};
  ASSERT_TRUE(v->GetImageSubstitutions(true)->Add(pattern, 2, image.Get()));
  v->GetDocument()->SetText(":)\r:)");
  v->FormatIfNeeded();
  ASSERT_EQ(v->GetLineStore().GetCount(), 2u);
  const TextLine* second = v->GetLineStore().GetLine(1);
  ASSERT_GT(SInt64(second->GetY()) + second->GetHeight(), SInt64(0x7FFFFFFF));
  Render::RectF r;
  ASSERT_TRUE(v->GetCharBoundaries(&r, 3));
  EXPECT_FLOAT_EQ(r.y1, 40 + float(second->GetY()));
  EXPECT_FLOAT_EQ(r.y2, r.y1 + float(second->GetHeight()));
  v->ClearImageSubstitutions();
}

TEST_F(TextViewQueriesTest, LayoutByteAndValueSetTheGlyphKeyFlags) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    UInt8 layoutByte;
    float value;
    UInt16 flags;  // of 0x8, 0x10 and 0xF000
  } cases[] = {
      {0, 0, 0},         {1, 0, 0x8},          {2, 5.9f, 0x5010},  {3, 17, 0x1018},
      {4, 15, 0xF000},   {0, -3, 0},           {0, nan, 0},        {0, 1e20f, 0},
  };
  for (const Case& c : cases) {
    TextView* v = NewView("ab", 4080, 2080, TextView::kOpt_Multiline | TextView::kOpt_Hinting);
    v->SetLayoutByte(c.layoutByte);
    v->SetLayoutValue(c.value);
    Render::TextLayout::Builder builder(mpHeap);
    v->CreateLayout(&builder);
    EXPECT_EQ(builder.mParams.GlyphKey.Flags & 0xF018, c.flags) << int(c.layoutByte) << " " << c.value;
    // Hinting (0x2) stays; the shadow key takes none of them.
    EXPECT_TRUE(builder.mParams.GlyphKey.Flags & Render::kGlyphKey_Hinted);
    EXPECT_EQ(builder.mParams.ShadowKey.Flags & 0xF018, 0) << int(c.layoutByte);
  }
}

}  // namespace

namespace {

TEST(TextFilter, FiltersBecomeRasterKeys) {
  TextFilter filter;
  Render::TextFilterParams params;
  filter.ToLayoutParams(&params);
  EXPECT_EQ(params.GlyphKey.Flags, 0x80);
  EXPECT_EQ(params.GlyphKey.Strength, 16);
  EXPECT_EQ(params.ShadowKey.Flags, 0x80);
  EXPECT_FLOAT_EQ(params.ShadowOffsetX, 2.828427f);

  // A 5-pixel blur (100 twips) of strength 2.
  Ptr<Render::BlurFilter> blur = Ptr<Render::BlurFilter>::Adopt(new Render::BlurFilter);
  blur->BlurX = 100;
  blur->BlurY = 30;
  blur->Strength = 2;
  filter.SetFromFilter(*blur);
  // A knocked-out red shadow at half alpha, 60 twips right and 80 down.
  Ptr<Render::ShadowFilter> shadow = Ptr<Render::ShadowFilter>::Adopt(new Render::ShadowFilter);
  shadow->TypeAndMode |= Render::kFilterMode_Knockout;
  shadow->BlurX = 40;
  shadow->Color = 0x80FF0000;
  shadow->Distance = 100;
  shadow->OffsetX = 60;
  shadow->OffsetY = 80;
  filter.SetFromFilter(*shadow);
  // A glow after a shadow with a colour and a distance is ignored.
  Ptr<Render::GlowFilter> glow = Ptr<Render::GlowFilter>::Adopt(new Render::GlowFilter);
  glow->Color = 0xFF00FF00;
  glow->Distance = 5;
  filter.SetFromFilter(*glow);
  EXPECT_EQ(filter.ShadowColor, 0x80FF0000u);
  EXPECT_EQ(filter.ShadowAlpha, 0x80);

  params = Render::TextFilterParams();
  filter.ToLayoutParams(&params);
  EXPECT_EQ(params.GlyphKey.BlurX, 80);  // 1/16 pixel
  EXPECT_EQ(params.GlyphKey.BlurY, 24);
  EXPECT_EQ(params.GlyphKey.Strength, 32);
  EXPECT_EQ(params.ShadowKey.Flags, TextFilter::kShadow_Knockout | TextFilter::kShadow_Quality);
  EXPECT_EQ(params.ShadowKey.BlurX, 32);
  EXPECT_EQ(params.ShadowColor, 0x80FF0000u);
  EXPECT_FLOAT_EQ(params.ShadowOffsetX, 60);
  EXPECT_FLOAT_EQ(params.ShadowOffsetY, 80);

  // Without a shadow the shadow key is left alone.
  filter.InitDefault();
  filter.ShadowFlags = TextFilter::kShadow_None;
  params = Render::TextFilterParams();
  filter.ToLayoutParams(&params);
  EXPECT_EQ(params.ShadowKey.Flags, 0);
  EXPECT_EQ(params.ShadowColor, 0u);
}

}  // namespace
