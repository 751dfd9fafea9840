// The text editor on a view: caret moves by the default key map, the kept
// column of vertical moves, selection by Shift, clicks and drags, typing
// through restrict sets and the maximum length, the clipboard, the blink
// and the caret in the layout. The face advances every glyph 512 units, so
// a 20 px character is 200 twips wide; each line is 400 twips high and the
// text starts 40 twips into the view.
#include "text/TextEditor.h"

#include "tests/text/RecordingViewListener.h"
#include "tests/text/SyntheticView.h"
#include "movie/load/TextKeyMap.h"
#include "text/IMETextComposition.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextClipboard.h"
#include "text/TextView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

enum Key : UInt32 {
  kBackspace = 8,
  kShift = 16,
  kPageUp = 33,
  kPageDown = 34,
  kEnd = 35,
  kHome = 36,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kDelete = 46,
  kA = 65,
  kC = 67,
  kV = 86,
  kX = 88,
};
constexpr UInt32 kCtrl = kTextKeyMod_Control | 0x80;
constexpr UInt32 kNone = 0x80;  // the field always adds bit 0x80

std::u32string U(const char* ascii) {
  std::u32string s;
  for (const char* p = ascii; *p; ++p) s += char32_t(static_cast<unsigned char>(*p));
  return s;
}

std::string Ascii(const TextDocument& doc) {
  WideStringBuffer buffer;
  EXPECT_TRUE(doc.GetText(&buffer));
  std::string out;
  for (UPInt i = 0; i < buffer.GetLength(); ++i) {
    const Char32 ch = buffer.ToWStr()[i];
    out += ch == 13 || ch == 10 ? '|' : char(ch);
  }
  return out;
}

class TextEditorTest : public SyntheticViewTest {
 protected:
  void SetUp() override {
    SyntheticViewTest::SetUp();
    mKeyMap = Ptr<TextKeyMap>::Adopt(new TextKeyMap);
    ASSERT_TRUE(mKeyMap->AddDefaults());
    mClipboard = Ptr<TextClipboard>::Adopt(new TextClipboard);
  }
  // A selectable, editable editor with the default keys and a clipboard on
  // a view of width x height twips at 20 px, the caret at 0.
  TextEditor* NewEditor(const char* text, float width = 4080, float height = 2080,
                        UInt8 options = TextView::kOpt_Multiline) {
    TextView* v = NewView(text, width, height, options);
    v->SetListener(&mListener);
    TextEditor* editor = TextEditor::Create(mpHeap, v);
    EXPECT_NE(editor, nullptr);
    editor->SetSelectable(true);
    editor->SetKeyMap(mKeyMap.Get());
    editor->SetClipboard(mClipboard.Get());
    return editor;
  }
  static std::string Text(TextEditor* editor) { return Ascii(*editor->GetView()->GetDocument()); }
  static std::pair<UPInt, UPInt> Selection(TextEditor* editor) {
    return {editor->GetView()->GetSelectionStart(), editor->GetView()->GetSelectionEnd()};
  }
  static void Click(TextEditor* editor, float x, float y, UInt32 timeMs) {
    editor->OnMouseDown(x, y, 1, timeMs);
    editor->OnMouseUp(x, y, 0);
  }
  static void SetClipboardText(TextClipboard* clipboard, const char* text) {
    const std::u32string wide = U(text);
    ASSERT_TRUE(clipboard->SetText(reinterpret_cast<const Char32*>(wide.data()), wide.size()));
  }
  // The caret records of the editor's view layout.
  std::vector<Render::TextLayout::RectRecord> Carets(TextEditor* editor) {
    Render::TextLayout::Builder builder(mpHeap);
    editor->GetView()->CreateLayout(&builder);
    Ptr<Render::TextLayout> layout = Ptr<Render::TextLayout>::Adopt(Render::TextLayout::Create(mpHeap, builder));
    std::vector<Render::TextLayout::RectRecord> out;
    if (!layout) return out;
    Render::TextLayout::Record record;
    for (UInt32 at = layout->ReadRecord(0, &record); at != 0; at = layout->ReadRecord(at, &record))
      if (record.Code == Render::TextLayout::kRecord_Cursor) out.push_back(record.Cursor);
    return out;
  }

  Ptr<TextKeyMap> mKeyMap;
  Ptr<TextClipboard> mClipboard;
  RecordingViewListener mListener;
};

TEST_F(TextEditorTest, KeysMoveTheCaretAndStopAtTheEnds) {
  // "abcd|ef|ghij": lines [0, 5), [5, 8), [8, 12); five lines fit.
  struct Case {
    UPInt from;
    UInt32 key, modifiers;
    UPInt to;
    bool result;
  } cases[] = {
      {0, kLeft, kNone, 0, false},       {12, kRight, kNone, 12, false},  {3, kLeft, kNone, 2, true},
      {3, kRight, kNone, 4, true},       {2, kUp, kNone, 0, true},        // up on the first line: 0
      {9, kDown, kNone, 12, true},       // down on the last line: the end
      {6, kHome, kNone, 5, true},        {6, kEnd, kNone, 7, true},       // before the line's separator
      {1, kEnd, kNone, 4, true},         {9, kEnd, kNone, 12, true},      {9, kHome, kCtrl, 0, true},
      {1, kEnd, kCtrl, 12, true},        {10, kPageUp, kNone, 0, true},   // near the top: 0
      {1, kPageDown, kNone, 12, true},   {10, kPageUp, kCtrl, 0, true},   {1, kPageDown, kCtrl, 12, true},
      {6, kUp, kNone, 1, true},          {6, kDown, kNone, 9, true},      {7, 200, kNone, 7, false},  // no entry
  };
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor("abcd\ref\rghij");
    editor->SetCursorPos(c.from, false);
    EXPECT_EQ(editor->OnKeyDown(c.key, c.modifiers), c.result) << "from " << c.from << " key " << c.key;
    EXPECT_EQ(editor->GetCursorPos(), c.to) << "from " << c.from << " key " << c.key;
    EXPECT_EQ(Selection(editor), std::make_pair(c.to, c.to)) << "from " << c.from << " key " << c.key;
  }
}

TEST_F(TextEditorTest, ControlPageKeysGoToTheVisibleLinesEnds) {
  // Ten lines "aN|" of three characters, two visible from line 3.
  struct Case {
    UInt32 key, modifiers;
    UPInt to;
  } cases[] = {
      {kPageUp, kCtrl, 9},     // the start of line 3
      {kPageDown, kCtrl, 14},  // the end of line 4, before its separator
      {kPageUp, kNone, 4},     // two lines up, the same column
      {kPageDown, kNone, 16},  // two lines down
  };
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor("a0\ra1\ra2\ra3\ra4\ra5\ra6\ra7\ra8\ra9", 4080, 880);
    editor->SetCursorPos(10, false);
    editor->GetView()->SetVScroll(3);
    EXPECT_TRUE(editor->OnKeyDown(c.key, c.modifiers)) << c.key;
    EXPECT_EQ(editor->GetCursorPos(), c.to) << c.key;
  }
}

TEST_F(TextEditorTest, UpUpDownKeepsTheColumnAcrossAShortLine) {
  // Lines "abcdefgh|" [0, 9), "ab|" [9, 12), "abcdefgh" [12, 20).
  TextEditor* editor = NewEditor("abcdefgh\rab\rabcdefgh");
  editor->SetCursorPos(18, false);  // column 6
  std::vector<UPInt> carets;
  for (UInt32 key : {kUp, kUp, kDown, kDown}) {
    EXPECT_TRUE(editor->OnKeyDown(key, kNone));
    carets.push_back(editor->GetCursorPos());
  }
  EXPECT_EQ(carets, (std::vector<UPInt>{11, 6, 11, 18}));
  // Another key ends the run: the column is the caret's again.
  editor->OnKeyDown(kLeft, kNone);
  editor->OnKeyDown(kUp, kNone);
  editor->OnKeyDown(kDown, kNone);
  EXPECT_EQ(editor->GetCursorPos(), 17u);
}

TEST_F(TextEditorTest, ControlASelectsAllWithTheCaretAtTheEnd) {
  TextEditor* editor = NewEditor("hello\rworld");
  editor->SetCursorPos(3, false);
  EXPECT_FALSE(editor->OnKeyDown(kA, kCtrl));
  EXPECT_EQ(editor->GetCursorPos(), 11u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(0), UPInt(11)));
  const HighlightDesc* highlight = editor->GetView()->GetSelectionHighlight();
  EXPECT_EQ(highlight->Start, 0u);
  EXPECT_EQ(highlight->Length, 11u);
  // Left without Shift collapses to the selection's start and goes no further.
  EXPECT_TRUE(editor->OnKeyDown(kLeft, kNone));
  EXPECT_EQ(editor->GetCursorPos(), 0u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(0), UPInt(0)));
}

TEST_F(TextEditorTest, ShiftExtendsTheSelectionFromItsAnchor) {
  TextEditor* editor = NewEditor("abcdef\rghijkl");
  editor->SetCursorPos(2, false);
  EXPECT_FALSE(editor->OnKeyDown(kShift, kTextKeyMod_Shift | 0x80));
  EXPECT_TRUE(editor->HasFlag(TextEditor::kFlag_KeySelection));
  editor->OnKeyDown(kRight, kTextKeyMod_Shift | 0x80);
  editor->OnKeyDown(kRight, kTextKeyMod_Shift | 0x80);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(2), UPInt(4)));
  editor->OnKeyDown(kDown, kTextKeyMod_Shift | 0x80);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(2), UPInt(11)));
  editor->OnKeyDown(kHome, kTextKeyMod_Shift | kCtrl);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(2), UPInt(0)));
  EXPECT_TRUE(editor->OnKeyUp(kShift, 0x80));
  EXPECT_FALSE(editor->HasFlag(TextEditor::kFlag_KeySelection));
  // Right without Shift collapses to the larger end.
  EXPECT_TRUE(editor->OnKeyDown(kRight, kNone));
  EXPECT_EQ(editor->GetCursorPos(), 2u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(2), UPInt(2)));
  // A non-selectable editor never starts one.
  editor->SetSelectable(false);
  editor->OnKeyDown(kShift, kTextKeyMod_Shift | 0x80);
  EXPECT_FALSE(editor->HasFlag(TextEditor::kFlag_KeySelection));
}

TEST_F(TextEditorTest, CommandsRunTheKeysActionsWithoutTheKeys) {
  TextEditor* editor = NewEditor("abcdef");
  editor->SetCursorPos(4, false);
  // Extending moves the caret as with Shift held, and leaves no keyboard
  // selection running.
  EXPECT_TRUE(editor->RunCommand(kTextKey_CharLeft, true));
  EXPECT_TRUE(editor->RunCommand(kTextKey_CharLeft, true));
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(4), UPInt(2)));
  EXPECT_FALSE(editor->HasFlag(TextEditor::kFlag_KeySelection));
  SetClipboardText(mClipboard.Get(), "XY");
  EXPECT_TRUE(editor->RunCommand(kTextKey_Paste, false));
  EXPECT_EQ(Text(editor), "abXYef");
  EXPECT_EQ(editor->GetCursorPos(), 4u);
  EXPECT_TRUE(editor->RunCommand(kTextKey_DeleteBackward, false));
  EXPECT_TRUE(editor->RunCommand(kTextKey_DocumentStart, false));
  EXPECT_EQ(Text(editor), "abXef");
  EXPECT_EQ(editor->GetCursorPos(), 0u);
  // A non-selectable editor moves without selecting; an action no key has
  // does nothing.
  editor->SetSelectable(false);
  EXPECT_TRUE(editor->RunCommand(kTextKey_CharRight, true));
  EXPECT_EQ(Selection(editor).first, Selection(editor).second);
  EXPECT_FALSE(editor->RunCommand(0, false));
  EXPECT_EQ(Text(editor), "abXef");
}

TEST_F(TextEditorTest, ClicksWithin300MsSelectAWordThenTheParagraph) {
  // "hello world|next": the 'o' of world spans [1400, 1600) in text space.
  const float x = 40 + 1500, y = 40 + 100;
  struct Case {
    UInt32 secondMs;
    float secondX;
    std::pair<UPInt, UPInt> selection;
    UPInt caret;
  } cases[] = {
      {300, x, {6, 11}, 11},  // a double click: the word, the caret at its end
      {301, x, {7, 7}, 7},    // too late: a plain click
      {100, x + 1, {8, 8}, 8},  // another point: a plain click
      {0, x, {6, 11}, 11},
  };
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor("hello world\rnext");
    Click(editor, x, y, 5000);
    EXPECT_EQ(editor->GetCursorPos(), 7u);
    Click(editor, c.secondX, y, 5000 + c.secondMs);
    EXPECT_EQ(Selection(editor), c.selection) << c.secondMs << " ms";
    EXPECT_EQ(editor->GetCursorPos(), c.caret) << c.secondMs << " ms";
    EXPECT_EQ(editor->HasFlag(TextEditor::kFlag_DoubleClick), c.caret == 11) << c.secondMs << " ms";
  }
  // A third click selects the paragraph, its separator included; a fourth
  // counts as a triple click too.
  TextEditor* editor = NewEditor("hello world\rnext");
  Click(editor, x, y, 1000);
  Click(editor, x, y, 1200);
  Click(editor, x, y, 1400);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(0), UPInt(12)));
  EXPECT_EQ(editor->GetCursorPos(), 12u);
  Click(editor, x, y, 1600);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(0), UPInt(12)));
  // A double click on a space selects nothing.
  Click(editor, 40 + 1100, y, 3000);
  Click(editor, 40 + 1100, y, 3100);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(5), UPInt(5)));
  // A press where the pointer moved to after a double click elsewhere is
  // a first click: the second press there selects its word, not the
  // paragraph.
  Click(editor, x, y, 4000);
  Click(editor, x, y, 4050);
  editor->OnMouseMove(40 + 300, y);
  Click(editor, 40 + 300, y, 4100);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(1)));
  Click(editor, 40 + 300, y, 4150);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(0), UPInt(5)));
}

TEST_F(TextEditorTest, DraggingSelectsFromThePressAndScrollsPastTheEdge) {
  // Ten lines, two visible.
  TextEditor* editor = NewEditor("a0\ra1\ra2\ra3\ra4\ra5\ra6\ra7\ra8\ra9", 4080, 880);
  TextView* v = editor->GetView();
  // Backwards from after "a1", then back to the press: nothing selected.
  editor->OnMouseDown(40 + 350, 40 + 500, 1, 0);
  editor->OnMouseMove(40 + 150, 40 + 100);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(5), UPInt(1)));
  editor->OnMouseMove(40 + 350, 40 + 500);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(5), UPInt(5)));
  editor->OnMouseUp(40 + 350, 40 + 500, 0);
  editor->OnMouseDown(40 + 150, 40 + 100, 1, 100);  // after "a"
  editor->OnMouseMove(40 + 350, 40 + 500);           // line 1, after "a1"
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(5)));

  // Just below the view: line 2 comes into view, then each step moves a
  // line further down.
  editor->OnMouseMove(40 + 350, 900);
  EXPECT_EQ(v->GetVScroll(), 1u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(8)));
  for (int i = 0; i < 3; ++i) editor->Advance(0.1 * (i + 1));
  EXPECT_EQ(v->GetVScroll(), 4u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(17)));
  // Just above the view: the line above comes into view, then a line per
  // step.
  editor->OnMouseMove(40 + 150, -5);
  EXPECT_EQ(v->GetVScroll(), 3u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(10)));
  editor->Advance(0.4);
  EXPECT_EQ(v->GetVScroll(), 2u);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(7)));
  // Released: moves no longer select.
  editor->OnMouseUp(40 + 350, 2000, 0);
  editor->OnMouseMove(40 + 50, 40 + 100);
  editor->Advance(0.5);
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(1), UPInt(7)));
  // Only the left button presses.
  editor->OnMouseDown(40 + 50, 40 + 100, 2, 2000);
  EXPECT_EQ(editor->GetCursorPos(), 7u);
}

TEST_F(TextEditorTest, TypedCharactersPassTheRestrictSetAndTheViewOptions) {
  struct Case {
    const char* restrict;  // null: none
    UInt8 options;
    bool overwrite, readOnly;
    UPInt caret;
    Char32 ch;
    const char* text;
    bool result;
  } cases[] = {
      {"a-z", TextView::kOpt_Multiline, false, false, 2, 'A', "abacd", true},  // through its other case
      {"^0-9", TextView::kOpt_Multiline, false, false, 2, '5', "abcd", false},
      {"0-9^5", TextView::kOpt_Multiline, false, false, 2, '5', "abcd", false},
      {"0-9^5", TextView::kOpt_Multiline, false, false, 2, '4', "ab4cd", true},
      {"a\\-z", TextView::kOpt_Multiline, false, false, 0, '-', "-abcd", true},  // an escaped minus
      {nullptr, TextView::kOpt_Multiline, false, false, 2, '\t', "abcd", false},
      {nullptr, 0, false, false, 2, 13, "abcd", false},  // single line: no new line
      {nullptr, TextView::kOpt_Multiline, false, false, 2, 13, "ab|cd", true},
      {nullptr, TextView::kOpt_Multiline, true, false, 1, 'x', "axcd", true},  // overwrite
      {nullptr, TextView::kOpt_Multiline, true, false, 4, 'x', "abcdx", true},  // overwrite at the end appends
      {nullptr, TextView::kOpt_Multiline, false, true, 2, 'x', "abcd", false},  // read-only
      {nullptr, TextView::kOpt_Multiline, false, false, 2, 0, "abcd", false},
  };
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor("abcd", 4080, 2080, c.options);
    if (c.restrict) ASSERT_TRUE(editor->SetRestrict(c.restrict, std::strlen(c.restrict)));
    if (c.overwrite) editor->ToggleOverwrite();
    editor->SetCursorPos(c.caret, false);
    editor->SetReadOnly(c.readOnly);
    mListener.Calls.clear();
    EXPECT_EQ(editor->OnChar(c.ch), c.result) << c.ch;
    EXPECT_EQ(Text(editor), c.text) << c.ch;
    EXPECT_EQ(editor->GetCursorPos(), c.result ? c.caret + 1 : c.caret) << c.ch;
    // A character the restrict set refuses is still heard as a change.
    const bool refusedByRestrict = c.restrict && !c.result;
    EXPECT_EQ(mListener.CallsStartingWith("text changed").size(), c.result || refusedByRestrict ? 1u : 0u) << c.ch;
    if (c.restrict) EXPECT_STREQ(editor->GetRestrict()->ToCStr(), c.restrict);
  }
  // Typing replaces the selection; a full field takes nothing more.
  TextEditor* editor = NewEditor("abcdef");
  editor->SetSelection(1, 4);
  EXPECT_TRUE(editor->OnChar('X'));
  EXPECT_EQ(Text(editor), "aXef");
  EXPECT_EQ(editor->GetCursorPos(), 2u);
  editor->GetView()->SetMaxChars(4);
  EXPECT_FALSE(editor->OnChar('Y'));
  EXPECT_EQ(Text(editor), "aXef");
  editor->ClearRestrict();
  EXPECT_EQ(editor->GetRestrict(), nullptr);
}

TEST_F(TextEditorTest, InsertedTextIsTypedAtOnceThroughTheRestrictSetAndTheListener) {
  struct Case {
    const char* Name;
    const char* Restrict;  // null: none
    UPInt From, To;        // the selection; the caret at To
    const char* Inserted;  // ASCII; '~' stands for a control character
    UPInt MaxChars;
    bool Refused;          // by the listener
    const char* Text;
    UPInt Caret;
    const char* Heard;     // the listener's insertion question, "" for none
  } cases[] = {
      {"at the caret", nullptr, 2, 2, "xyz", 0, false, "abxyzcd", 5, "may insert 2 3 \"xyz\""},
      {"over the selection", nullptr, 1, 3, "xy", 0, false, "axyd", 3, "may insert 1 2 \"xy\""},
      {"restricted", "a-z", 4, 4, "x1Y", 0, false, "abcdxy", 6, "may insert 4 2 \"xy\""},
      {"control characters left out", nullptr, 0, 0, "~x~", 0, false, "xabcd", 1, "may insert 0 1 \"x\""},
      {"nothing left", "0-9", 0, 0, "xy", 0, false, "abcd", 0, ""},
      {"refused", nullptr, 2, 2, "xy", 0, true, "abcd", 2, "may insert 2 2 \"xy\""},
      {"cut by the maximum length", nullptr, 4, 4, "xyz", 5, false, "abcdx", 5, "may insert 4 3 \"xyz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextEditor* editor = NewEditor("abcd");
    if (c.Restrict) ASSERT_TRUE(editor->SetRestrict(c.Restrict, std::strlen(c.Restrict)));
    if (c.MaxChars) editor->GetView()->SetMaxChars(c.MaxChars);
    editor->SetSelection(c.From, c.To);
    std::u32string text = U(c.Inserted);
    for (char32_t& ch : text)
      if (ch == '~') ch = 9;
    mListener.AllowInsert = !c.Refused;
    mListener.Calls.clear();
    const bool changed = editor->InsertText(reinterpret_cast<const Char32*>(text.data()), text.size());
    EXPECT_EQ(changed, std::string(c.Text) != "abcd");
    EXPECT_EQ(Text(editor), c.Text);
    EXPECT_EQ(editor->GetCursorPos(), c.Caret);
    const std::vector<std::string> asked = mListener.CallsStartingWith("may insert");
    EXPECT_EQ(asked, c.Heard[0] ? std::vector<std::string>{c.Heard} : std::vector<std::string>{});
    EXPECT_EQ(mListener.CallsStartingWith("text changed").size(), changed ? 1u : 0u);
  }
  mListener.AllowInsert = true;
  TextEditor* editor = NewEditor("abcd");
  editor->SetReadOnly(true);
  const Char32 x[] = {'x'};
  EXPECT_FALSE(editor->InsertText(x, 1));
  EXPECT_EQ(Text(editor), "abcd");
}

// The caret drawn inside a composition at the end of the text, where the
// display positions run past the document's end, has its place.
TEST_F(TextEditorTest, TheCaretInsideACompositionAtTheEndIsDrawnThere) {
  TextEditor* editor = NewEditor("ab");
  editor->SetCursorPos(2, false);
  editor->OnFocusGained();
  Ptr<IMETextComposition> composition = Ptr<IMETextComposition>::Adopt(new IMETextComposition(mpHeap));
  const Char32 kana[] = {'k', 'a', 'n'};
  for (SInt32 caret : {0, 2, 3}) {
    SCOPED_TRACE(caret);
    ASSERT_TRUE(composition->Set(2, kana, 3, caret));
    editor->SetComposition(composition.Get());
    Render::RectF box;
    ASSERT_TRUE(editor->GetCaretBox(&box));
    // 200 twips a character from the 40-twip gutter.
    EXPECT_FLOAT_EQ(box.x1, 40 + 200 * float(2 + caret));
    const std::vector<Render::TextLayout::RectRecord> carets = Carets(editor);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_FLOAT_EQ(carets[0].X1, box.x1);
  }
  editor->SetComposition(nullptr);
  Render::RectF box;
  ASSERT_TRUE(editor->GetCaretBox(&box));
  EXPECT_FLOAT_EQ(box.x1, 40 + 400);
}

TEST_F(TextEditorTest, PasteFiltersOnlyThePastedTextAndReplacesTheSelection) {
  struct Case {
    const char* Name;
    const char* Text;
    const char* Restrict;   // null: none
    UInt8 Options;
    UPInt MaxChars;
    UPInt From, To;         // the selection; the caret at To
    const char* Clipboard;  // '|' stands for a line feed
    const char* After;
    SPInt Caret;            // -1: nothing pasted
    const char* Heard;      // the listener's insertion question
  } cases[] = {
      {"text before stays", "AB1cd", "a-z", TextView::kOpt_Multiline, 0, 5, 5, "x2Y", "AB1cdxy", 7,
       "may insert 5 3 \"x2Y\""},
      {"over a selection", "AB1cd", "a-z", TextView::kOpt_Multiline, 0, 1, 3, "x2Y", "Axycd", 3,
       "may insert 1 3 \"x2Y\""},
      {"all refused: the selection goes", "AB1cd", "a-z", TextView::kOpt_Multiline, 0, 1, 3, "123", "Acd", 1,
       "may insert 1 3 \"123\""},
      {"all refused at the caret", "AB1cd", "a-z", TextView::kOpt_Multiline, 0, 2, 2, "123", "AB1cd", -1,
       "may insert 2 3 \"123\""},
      {"single line drops line breaks", "xxxxx", nullptr, 0, 5, 3, 5, "a|b", "xxxab", 5, "may insert 3 2 \"ab\""},
      {"multiline keeps them", "xxxxx", nullptr, TextView::kOpt_Multiline, 0, 3, 5, "a|b", "xxxa|b", 6,
       "may insert 3 3 \"a\nb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TextEditor* editor = NewEditor(c.Text, 4080, 2080, c.Options);
    if (c.Restrict) ASSERT_TRUE(editor->SetRestrict(c.Restrict, std::strlen(c.Restrict)));
    if (c.MaxChars) editor->GetView()->SetMaxChars(c.MaxChars);
    std::string clipboard = c.Clipboard;
    for (char& ch : clipboard)
      if (ch == '|') ch = '\n';
    SetClipboardText(mClipboard.Get(), clipboard.c_str());
    editor->SetSelection(c.From, c.To);
    mListener.Calls.clear();
    EXPECT_EQ(editor->Paste(c.From, c.To, false), c.Caret);
    EXPECT_EQ(Text(editor), c.After);
    EXPECT_EQ(mListener.CallsStartingWith("may insert"), std::vector<std::string>{c.Heard});
  }
}

TEST_F(TextEditorTest, PasteInsertsOnlyWhatTheMaximumLengthLeaves) {
  struct Case {
    UPInt length;
    UPInt after;
  } cases[] = {{95, 100}, {120, 120}, {100, 100}, {0, 10}};
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor(std::string(c.length, 'a').c_str(), 4080, 2080, TextView::kOpt_WordWrap);
    editor->GetView()->SetMaxChars(100);
    SetClipboardText(mClipboard.Get(), "0123456789");
    editor->SetCursorPos(c.length, false);
    editor->OnKeyDown(kV, kCtrl);
    EXPECT_EQ(editor->GetView()->GetDocument()->GetLength(), c.after) << c.length;
    EXPECT_EQ(editor->GetCursorPos(), c.after) << c.length;
  }
}

TEST_F(TextEditorTest, CopyCutAndPasteGoThroughTheClipboardAndTheListener) {
  TextEditor* editor = NewEditor("hello world");
  editor->SetSelection(0, 5);
  EXPECT_FALSE(editor->OnKeyDown(kC, kCtrl));
  EXPECT_EQ(mClipboard->GetText().GetLength(), 5u);
  EXPECT_FALSE(mClipboard->HasStyledText());
  // The listener may refuse the removal of a cut: the text stays, copied.
  mListener.AllowRemove = false;
  editor->SetSelection(6, 11);
  editor->OnKeyDown(kX, kCtrl);
  EXPECT_EQ(Text(editor), "hello world");
  EXPECT_EQ(mClipboard->GetText().GetLength(), 5u);
  EXPECT_EQ(mClipboard->GetText().ToWStr()[0], Char32('w'));
  EXPECT_EQ(editor->GetCursorPos(), 6u);  // the caret went to the start all the same
  mListener.AllowRemove = true;
  editor->SetSelection(6, 11);
  mListener.Calls.clear();
  EXPECT_TRUE(editor->OnKeyDown(kX, kCtrl));
  EXPECT_EQ(Text(editor), "hello ");
  EXPECT_EQ(editor->GetCursorPos(), 6u);
  EXPECT_EQ(mListener.CallsStartingWith("may"), (std::vector<std::string>{"may remove 6 5"}));
  // Pasting over a selection asks for both; a refusal pastes nothing.
  editor->SetSelection(0, 5);
  mListener.Calls.clear();
  mListener.AllowInsert = false;
  EXPECT_TRUE(editor->OnKeyDown(kV, kCtrl));  // only the selection collapsed
  EXPECT_EQ(Text(editor), "hello ");
  EXPECT_EQ(Selection(editor), std::make_pair(UPInt(5), UPInt(5)));
  EXPECT_FALSE(editor->OnKeyDown(kV, kCtrl));
  mListener.AllowInsert = true;
  editor->SetSelection(0, 5);
  EXPECT_TRUE(editor->OnKeyDown(kV, kCtrl));
  EXPECT_EQ(Text(editor), "world ");
  EXPECT_EQ(editor->GetCursorPos(), 5u);
  EXPECT_EQ(mListener.CallsStartingWith("may"),
            (std::vector<std::string>{"may remove 0 5", "may insert 0 5 \"world\"", "may insert 5 5 \"world\"",
                                      "may remove 0 5", "may insert 0 5 \"world\""}));
  EXPECT_EQ(mListener.CallsStartingWith("text changed").size(), 1u);

  // A read-only, selectable field copies on Control+X; a password field
  // copies nothing; without a clipboard nothing happens.
  editor->SetReadOnly(true);
  editor->SetSelection(0, 2);
  editor->OnKeyDown(kX, kCtrl);
  EXPECT_EQ(Text(editor), "world ");
  EXPECT_EQ(mClipboard->GetText().GetLength(), 2u);
  EXPECT_EQ(editor->Paste(0, 0, false), -1);
  editor->SetReadOnly(false);
  editor->GetView()->SetOptions(TextView::kOpt_Password);
  editor->SetSelection(0, 4);
  editor->OnKeyDown(kC, kCtrl);
  EXPECT_EQ(mClipboard->GetText().GetLength(), 2u);
  editor->SetClipboard(nullptr);
  EXPECT_EQ(editor->Paste(0, 0, false), -1);
  editor->OnKeyDown(kX, kCtrl);
  EXPECT_EQ(Text(editor), "world ");
}

TEST_F(TextEditorTest, InsertAndDeleteKeysCopyPasteAndCut) {
  // Control+Insert copies, Shift+Insert pastes, Shift+Delete cuts.
  const UInt32 kInsert = 45, kShiftMod = kTextKeyMod_Shift | 0x80;
  TextEditor* editor = NewEditor("abcdef");
  editor->SetSelection(1, 3);
  EXPECT_FALSE(editor->OnKeyDown(kInsert, kCtrl));
  EXPECT_EQ(mClipboard->GetText().GetLength(), 2u);
  editor->SetCursorPos(6, false);
  EXPECT_TRUE(editor->OnKeyDown(kInsert, kShiftMod));
  EXPECT_EQ(Text(editor), "abcdefbc");
  editor->SetSelection(0, 2);
  EXPECT_TRUE(editor->OnKeyDown(kDelete, kShiftMod));
  EXPECT_EQ(Text(editor), "cdefbc");
  EXPECT_EQ(mClipboard->GetText().ToWStr()[0], Char32('a'));
  // Without modifiers Delete deletes forwards and Insert does nothing.
  EXPECT_FALSE(editor->OnKeyDown(kInsert, kNone));
  EXPECT_TRUE(editor->OnKeyDown(kDelete, kNone));
  EXPECT_EQ(Text(editor), "defbc");
}

TEST_F(TextEditorTest, FailingAllocationsLeaveTheEditorWhole) {
  for (UPInt failAt = 1; failAt < 40; ++failAt) {
    TextEditor* editor = NewEditor("abc def");
    ASSERT_TRUE(editor->SetRestrict("a-z ", 4));
    editor->SetRichClipboard(true);
    SetClipboardText(mClipboard.Get(), "XY1");
    editor->SetCursorPos(3, false);
    mpHeap->SetFailAfter(failAt);
    const bool restricted = editor->SetRestrict("a-z0-9 ", 7);
    editor->OnKeyDown(kV, kCtrl);
    editor->OnChar('q');
    editor->SetSelection(0, 4);
    editor->OnKeyDown(kC, kCtrl);
    editor->OnKeyDown(kX, kCtrl);
    mpHeap->SetFailAfter(0);
    ASSERT_NE(editor->GetRestrict(), nullptr) << failAt;
    EXPECT_STREQ(editor->GetRestrict()->ToCStr(), restricted ? "a-z0-9 " : "a-z ") << failAt;
    EXPECT_LE(editor->GetCursorPos(), editor->GetView()->GetDocument()->GetLength()) << failAt;
    EXPECT_TRUE(editor->GetView()->GetLineStore().CheckInvariants()) << failAt;
  }
  // Out of memory for the editor itself: the view has none.
  TextView* v = NewView("abc");
  mpHeap->SetFailAfter(1);
  EXPECT_EQ(TextEditor::Create(mpHeap, v), nullptr);
  mpHeap->SetFailAfter(0);
  EXPECT_EQ(v->GetEditor(), nullptr);
}

TEST_F(TextEditorTest, RichClipboardCarriesFormats) {
  TextEditor* editor = NewEditor("plain bold");
  CharFormat bold(mpHeap);
  bold.SetBold(true);
  editor->GetView()->SetCharFormat(bold, 6, 10);
  editor->SetRichClipboard(true);
  editor->SetSelection(6, 10);
  editor->OnKeyDown(kC, kCtrl);
  ASSERT_TRUE(mClipboard->HasStyledText());
  editor->SetCursorPos(0, false);
  EXPECT_TRUE(editor->OnKeyDown(kV, kCtrl));
  EXPECT_EQ(Text(editor), "boldplain bold");
  EXPECT_EQ(editor->GetCursorPos(), 4u);
  CharFormat* format = nullptr;
  ParaFormat* para = nullptr;
  ASSERT_TRUE(editor->GetView()->GetDocument()->GetFormatsAt(1, &format, &para));
  EXPECT_TRUE(format->IsPresent(CharFormat::kPresent_Bold) && format->IsBold());
  ASSERT_TRUE(editor->GetView()->GetDocument()->GetFormatsAt(5, &format, &para));
  EXPECT_FALSE(format->IsPresent(CharFormat::kPresent_Bold) && format->IsBold());
}

TEST_F(TextEditorTest, DeletingRemovesTheSelectionOrOneCharacter) {
  struct Case {
    UPInt caret, selStart, selEnd;
    UInt32 key;
    const char* text;
    UPInt after;
    bool result;
  } cases[] = {
      {3, 3, 3, kBackspace, "abde", 2, true}, {0, 0, 0, kBackspace, "abcde", 0, true},
      {3, 1, 4, kBackspace, "ae", 1, true},   {3, 3, 3, kDelete, "abce", 3, true},
      {5, 5, 5, kDelete, "abcde", 5, false},  {3, 1, 4, kDelete, "ae", 1, true},
  };
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor("abcde");
    editor->SetSelection(c.selStart, c.selEnd);
    if (c.selStart == c.selEnd) editor->SetCursorPos(c.caret, false);
    mListener.Calls.clear();
    EXPECT_EQ(editor->OnKeyDown(c.key, kNone), c.result) << c.caret << " key " << c.key;
    EXPECT_EQ(Text(editor), c.text) << c.caret << " key " << c.key;
    EXPECT_EQ(editor->GetCursorPos(), c.after) << c.caret << " key " << c.key;
    EXPECT_EQ(Selection(editor), std::make_pair(c.after, c.after)) << c.caret << " key " << c.key;
  }
  // A listener may map keys: Right typed as Backspace deletes.
  TextEditor* editor = NewEditor("abc");
  editor->SetCursorPos(2, false);
  mListener.KeyMap = [](UInt32 keyCode) { return keyCode == kRight ? UInt32(kBackspace) : keyCode; };
  editor->OnKeyDown(kRight, kNone);
  mListener.KeyMap = [](UInt32 keyCode) { return keyCode; };
  EXPECT_EQ(Text(editor), "ac");
  // Read-only editors delete nothing.
  editor->SetReadOnly(true);
  EXPECT_FALSE(editor->OnKeyDown(kBackspace, kNone));
  EXPECT_EQ(Text(editor), "ac");
}

TEST_F(TextEditorTest, CaretBlinksEveryHalfSecondUnlessHeld) {
  TextEditor* editor = NewEditor("abc");
  editor->SetCursorPos(1, false);
  EXPECT_TRUE(editor->HasFlag(TextEditor::kFlag_CaretVisible));
  mListener.Calls.clear();
  editor->Advance(0.3);
  editor->Advance(0.5);  // 0.5 in all: not past it
  editor->Advance(0.81);
  editor->Advance(1.4);
  EXPECT_EQ(mListener.CallsStartingWith("blink"), (std::vector<std::string>{"blink off", "blink on"}));
  // Held: the next toggle is skipped, the phase reported again.
  editor->ShowCaret(true, true);
  editor->Advance(2.0);
  editor->Advance(2.6);
  EXPECT_EQ(mListener.CallsStartingWith("blink"),
            (std::vector<std::string>{"blink off", "blink on", "blink on", "blink off"}));
  // A read-only editor shows no caret and never blinks.
  editor->SetReadOnly(true);
  editor->ShowCaret(true, false);
  EXPECT_FALSE(editor->HasFlag(TextEditor::kFlag_CaretVisible));
  mListener.Calls.clear();
  editor->Advance(10.0);
  EXPECT_TRUE(mListener.CallsStartingWith("blink").empty());
}

TEST_F(TextEditorTest, CaretIsDrawnOnlyFocusedVisibleAndInsideTheText) {
  TextEditor* editor = NewEditor("abc\rdef");
  editor->SetCursorPos(5, false);  // after "d"
  EXPECT_TRUE(Carets(editor).empty());  // not focused
  editor->OnFocusGained();
  std::vector<Render::TextLayout::RectRecord> carets = Carets(editor);
  ASSERT_EQ(carets.size(), 1u);
  // Line 1 at y 400; the face's 800 + 224 units at 20 px fill the line.
  EXPECT_FLOAT_EQ(carets[0].X1, 40 + 200);
  EXPECT_FLOAT_EQ(carets[0].X2, 40 + 200 + 20);
  EXPECT_NEAR(carets[0].Y1, 40 + 400, 1);  // the line's ascent is whole twips
  EXPECT_NEAR(carets[0].Y2, 40 + 800, 1);
  EXPECT_EQ(carets[0].Color, 0xFF000000u);
  // The colour of the text it continues colours it.
  CharFormat red(mpHeap);
  red.SetColor(0xFF0000);
  editor->GetView()->SetCharFormat(red, 0, 3);
  editor->SetCursorPos(1, false);
  carets = Carets(editor);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(carets[0].Color, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(carets[0].X1, 40 + 200);
  EXPECT_FLOAT_EQ(carets[0].Y1, 40);
  // At the start of a selection the caret takes the selection's text colour.
  editor->SetSelection(3, 1);
  carets = Carets(editor);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(carets[0].Color, 0xFFFFFFFFu);
  // Hidden phase, read-only or unfocused: none.
  editor->ShowCaret(false, false);
  EXPECT_TRUE(Carets(editor).empty());
  editor->ShowCaret(true, false);
  editor->SetReadOnly(true);
  EXPECT_TRUE(Carets(editor).empty());
  editor->SetReadOnly(false);
  editor->ShowCaret(true, false);
  EXPECT_EQ(Carets(editor).size(), 1u);
  editor->OnFocusLost();
  EXPECT_TRUE(Carets(editor).empty());
}

TEST_F(TextEditorTest, TheCaretIsScrolledIntoView) {
  // 30 characters in a 1,000-twip inner width, one line.
  TextEditor* editor = NewEditor("abcdefghijklmnopqrstuvwxyzabcd", 1080, 480, 0);
  TextView* v = editor->GetView();
  editor->SetCursorPos(6, false);  // x 1200: 200 past the edge
  // Overflow + 1,200 would be 1,400; the character before stays in view.
  EXPECT_EQ(v->GetHScroll(), 960u);
  // At the end: 6,000 + 20 past the edge, less the 40 that keep the
  // last character in view.
  editor->OnKeyDown(kEnd, kNone);
  EXPECT_EQ(v->GetHScroll(), 5760u);
  editor->OnKeyDown(kHome, kNone);
  EXPECT_EQ(v->GetHScroll(), 0u);
  // Down past the last visible line scrolls it to the bottom.
  TextEditor* lines = NewEditor("a\rb\rc\rd", 4080, 880);
  lines->OnKeyDown(kDown, kNone);
  EXPECT_EQ(lines->GetView()->GetVScroll(), 0u);
  lines->OnKeyDown(kDown, kNone);
  EXPECT_EQ(lines->GetView()->GetVScroll(), 1u);
  lines->OnKeyDown(kEnd, kCtrl);
  EXPECT_EQ(lines->GetView()->GetVScroll(), 2u);
  lines->OnKeyDown(kHome, kCtrl);
  EXPECT_EQ(lines->GetView()->GetVScroll(), 0u);
}

TEST_F(TextEditorTest, FocusSetsTheSelectionColours) {
  TextEditor* editor = NewEditor("abc");
  editor->OnFocusGained();
  const HighlightDesc* selection = editor->GetView()->GetSelectionHighlight();
  EXPECT_EQ(selection->BackgroundColor, 0xFF000000u);
  EXPECT_EQ(selection->TextColor, 0xFFFFFFFFu);
  EXPECT_TRUE(editor->HasFlag(TextEditor::kFlag_Focused));
  editor->OnKeyDown(kShift, kTextKeyMod_Shift | 0x80);
  editor->OnFocusLost();
  EXPECT_EQ(selection->BackgroundColor, 0xFF808080u);
  EXPECT_EQ(selection->TextColor, 0xFFFFFFFFu);
  EXPECT_FALSE(editor->HasFlag(TextEditor::kFlag_Focused | TextEditor::kFlag_KeySelection));
}

TEST_F(TextEditorTest, ACaretInsideAnImageMovesToItsEdges) {
  // ":)" is one image entry covering positions 1 and 2.
  Ptr<TextImageDesc> image = Ptr<TextImageDesc>::Adopt(new TextImageDesc);
  image->mWidth = 300;
  image->mHeight = 300;
  TextEditor* editor = NewEditor("");
  const Char32 pattern[] = {':', ')'};
  ASSERT_TRUE(editor->GetView()->GetImageSubstitutions(true)->Add(pattern, 2, image.Get()));
  editor->GetView()->GetDocument()->SetText("a:)b");
  editor->GetView()->FormatIfNeeded();
  editor->SetCursorPos(0, false);
  editor->SetCursorPos(2, false);  // moving forwards: past the image
  EXPECT_EQ(editor->GetCursorPos(), 3u);
  editor->SetCursorPos(2, false);  // moving back: to its start
  EXPECT_EQ(editor->GetCursorPos(), 1u);
  EXPECT_TRUE(editor->OnKeyDown(kRight, kNone));
  EXPECT_EQ(editor->GetCursorPos(), 3u);
  editor->GetView()->ClearImageSubstitutions();
}

TEST_F(TextEditorTest, ReplacedTextPutsTheCaretAtTheStart) {
  struct Case {
    UInt32 reasons;
    bool readOnly, selectable;
    const char* text;
    UPInt after;
  } cases[] = {
      {TextView::kReason_Replaced, false, true, "abcdefgh", 0},
      {TextView::kReason_DocumentChanged, false, false, "abcdefgh", 0},
      {TextView::kReason_Replaced, true, false, "abcdefgh", 6},  // neither editable nor selectable: stays
      {TextView::kReason_FormatSet, false, true, "abcdefgh", 6},
      {TextView::kReason_FormatSet, false, true, "ab", 2},  // past the end: the end
  };
  for (const Case& c : cases) {
    TextEditor* editor = NewEditor("abcdefgh");
    editor->SetCursorPos(6, false);
    editor->SetReadOnly(c.readOnly);
    editor->SetSelectable(c.selectable);
    editor->GetView()->GetDocument()->SetText(c.text);
    editor->OnDocumentChanged(c.reasons);
    EXPECT_EQ(editor->GetCursorPos(), c.after) << c.reasons << " " << c.text;
  }
}

TEST_F(TextEditorTest, TheCompositionLeavesTheTextWithItsEditor) {
  // Shown while a read-only editor holds it; gone once the view drops the
  // editor, though nothing else changed.
  TextEditor* editor = NewEditor("abcd");
  TextView* v = editor->GetView();
  editor->SetReadOnly(true);
  Ptr<StandInComposition> composition = Ptr<StandInComposition>::Adopt(new StandInComposition(1, 3));
  editor->SetComposition(composition.Get());
  auto shown = [v] {
    v->FormatIfNeeded();
    UPInt count = 0;
    for (UInt32 i = 0; i < v->GetLineStore().GetCount(); ++i) count += v->GetLineStore().GetLine(i)->GetCharCount();
    return count;
  };
  const UPInt composed = shown();
  v->SetEditor(nullptr);
  EXPECT_EQ(shown(), composed - 3);
}

TEST_F(TextEditorTest, TheViewOwnsItsEditor) {
  TextEditor* editor = NewEditor("abc\r");
  TextView* v = editor->GetView();
  EXPECT_EQ(v->GetEditor(), editor);
  EXPECT_TRUE(v->IsEditable());
  // An editable view scrolls to an empty last line; a read-only one not.
  v->SetViewRect(Render::RectF(0, 0, 4080, 480));
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetMaxVScroll(), 1u);
  editor->SetReadOnly(true);
  EXPECT_FALSE(v->IsEditable());
  v->FormatIfNeeded();
  EXPECT_EQ(v->GetMaxVScroll(), 0u);
  // A field's temporary reference outlives the view's: the editor is
  // detached and does nothing.
  Ptr<TextEditor> held = editor;
  TextEditor* second = TextEditor::Create(mpHeap, v);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(v->GetEditor(), second);
  EXPECT_EQ(held->GetView(), nullptr);
  EXPECT_FALSE(held->OnKeyDown(kRight, kNone));
  EXPECT_FALSE(held->OnChar('x'));
  held->OnMouseDown(50, 50, 1, 0);
  held->Advance(1.0);
  Ptr<TextEditor> heldSecond = second;
  v->Close();
  EXPECT_EQ(v->GetEditor(), nullptr);
  EXPECT_EQ(heldSecond->GetView(), nullptr);
}

}  // namespace
