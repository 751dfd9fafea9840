// Text fields under input: focus by Tab and by click, typing through the
// movie's input queue (restrict, maximum length, controllers), the editor's
// keys, the wheel, the caret blink and the host's text-input handler. The
// fields are DefineEditText characters placed on the root of a movie; their
// text uses a synthetic device font of 20-pixel lines, 10 pixels a character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movie/display/MovieAppHandler.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/TextKeyMap.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/text/SyntheticFont.h"
#include "text/FontHandle.h"
#include "text/FontProvider.h"
#include "text/FontResolver.h"
#include "text/TextClipboard.h"
#include "text/TextEditor.h"
#include "text/TextStyleSheet.h"

namespace Ambrel {
namespace Vyx {
namespace {

using Test::Bytes;
using Test::Concat;
using Test::MovieFile;
using Test::PlaceTag;

constexpr UInt32 kKey_Backspace = 8, kKey_Tab = 9, kKey_End = 35, kKey_Home = 36, kKey_Insert = 45;

// DefineEditText flag bits.
enum : uint32_t {
  kHasText = 0x8000,
  kWordWrap = 0x4000,
  kMultiline = 0x2000,
  kReadOnly = 0x0800,
  kHtml = 0x0002,
  kHasMaxLength = 0x0200,
  kHasFontClass = 0x0080,
  kNoSelect = 0x0010,
  kWasStatic = 0x0004,
};

// A field of the synthetic font at 20 px (400 twips); bounds in twips.
struct FieldSpec {
  uint32_t Bits = 0;
  const char* Text = "";
  uint16_t MaxLength = 0;
  int Right = 4080, Bottom = 1280;
};

Bytes EditTextTag(uint16_t id, const FieldSpec& spec) {
  Ambrel::Test::SwfWriter tag;
  const uint32_t bits = spec.Bits | kHasFontClass | (spec.MaxLength ? kHasMaxLength : 0) | (*spec.Text ? kHasText : 0);
  tag.U16(id).Rect(0, spec.Right, 0, spec.Bottom).Bits(bits, 16).String("Synth").U16(400);
  if (spec.MaxLength) tag.U16(spec.MaxLength);
  tag.String("");
  if (*spec.Text) tag.String(spec.Text);
  return Ambrel::Test::SwfWriter().Tag(37, tag).GetBytes();
}

Bytes ConcatAll(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The synthetic face as the host's only device font.
class SynthProvider : public FontProvider {
 public:
  FontFace* CreateFontFace(const char* name, UInt32 styleFlags) override {
    if (String::CompareNoCase(name, "Synth") != 0 || (styleFlags & (FF_Bold | FF_Italic))) return nullptr;
    SyntheticFace* face = new SyntheticFace();
    if (face) face->Flags |= FF_DeviceFont;
    return face;
  }
  void GetFontNames(Array<String>* namesOut) override { namesOut->PushBack(String("Synth")); }
};

// The host's text-input switch, recording its calls.
class RecordingAppHandler : public MovieAppHandler {
 public:
  struct Call {
    bool Gained;
    bool Multiline;
    float Bounds[4];
  };
  void OnFocusGained(bool multiline, const float* bounds) override {
    Calls.push_back({true, multiline, {bounds[0], bounds[1], bounds[2], bounds[3]}});
  }
  void OnFocusLost() override { Calls.push_back({false, false, {0, 0, 0, 0}}); }
  std::vector<Call> Calls;
};

// A script style sheet of CSS text.
class TestStyleSheetHolder : public TextFieldStyleSheetHolder {
 public:
  explicit TestStyleSheetHolder(const char* css) { Parsed = mSheet.ParseCss(css, std::strlen(css)); }
  bool HasStyleSheet() const override { return true; }
  TextStyleSheet* GetTextStyleSheet() const override { return &mSheet; }
  bool Parsed;

 private:
  mutable TextStyleSheet mSheet;
};

// The script side of a test field: focusable, tab-enabled while editable
// (as input fields are), in the advance list once added, and recording the
// characters it was asked about.
class FieldBinding : public DisplayObjectBinding, public TextFieldBinding {
 public:
  explicit FieldBinding(TextField* field) : mpField(field) {}
  void GetAbsolutePath(String* out) override { out->Append("field"); }
  bool OnEvent(const CoreEvent& event) override {
    Events.push_back(event.Id);
    return false;
  }
  void SetStrongHold(bool strong) override {
    if (!strong) return;
    if (!mpField->IsInAdvanceList()) mpField->AddToAdvanceList();
    mpField->UpdateAdvanceStatus();
  }
  void BindToParentProperty() override {}
  bool IsTabEnabled() override { return !mpField->IsReadOnly(); }
  TextFieldBinding* GetTextFieldBinding() override { return this; }

  bool HasStyleSheet() override { return mpField->GetStyleSheet() && mpField->GetStyleSheet()->HasStyleSheet(); }
  TextStyleSheet* GetStyleSheetData() override {
    return HasStyleSheet() ? mpField->GetStyleSheet()->GetTextStyleSheet() : nullptr;
  }
  void DispatchChange() override { ++Changes; }
  void DispatchLinkHover(UInt32, UPInt, UInt32) override {}
  bool OnTextFieldEvent(const CoreEvent& event) override { return OnEvent(event); }
  bool OnCharInput(Char32 ch, UInt32 controller) override {
    Asked.push_back({ch, controller});
    return AcceptInput;
  }
  void DispatchScroll() override {}
  bool DispatchTextInput(UPInt, UPInt, const Char32*, UInt32) override { return AcceptInput; }
  void OnTextLayoutChanged() override {}
  void OnTextFieldFrame() override {}

  struct Input {
    Char32 Ch;
    UInt32 Controller;
  };
  bool AcceptInput = true;
  std::vector<Input> Asked;
  std::vector<UInt32> Events;
  UInt32 Changes = 0;

 private:
  TextField* mpField;
};

class TestTextField : public TextField {
 public:
  TestTextField(EditTextCharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                UInt32 characterId)
      : TextField(def, resourceDef, root, parent, characterId), Binding(this) {
    SetBindingIndex(&Binding);
  }
  FieldBinding Binding;
};

// The timeline root, with test fields for edit texts.
class FieldRoot : public Test::TestScriptRoot {
 public:
  explicit FieldRoot(MovieImpl* movie) : TestScriptRoot(movie) {}
  DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup, InteractiveObject* parent,
                                         UInt32 characterId, UInt32 characterType) override {
    const UInt32 type =
        characterType ? characterType : (lookup.pDefinition ? lookup.pDefinition->GetCharacterType() : 0);
    if (type != kCharacterType_EditText)
      return TestScriptRoot::CreateDisplayObject(movie, lookup, parent, characterId, characterType);
    MovieDef* resourceDef =
        lookup.pDefiningMovieDef ? lookup.pDefiningMovieDef : (parent ? parent->GetResourceMovieDef() : nullptr);
    TestTextField* field = new (movie->GetHeap())
        TestTextField(static_cast<EditTextCharacterDef*>(lookup.pDefinition), resourceDef, this, parent, characterId);
    if (field && !field->Init()) {
      field->ReleaseLocal();
      return nullptr;
    }
    return field;
  }
};

class TextFieldInputTest : public ::testing::Test {
 protected:
  // Fields at depths 1, 2, ... placed at (100 + 300 * i, 50) pixels.
  void Make(const std::vector<FieldSpec>& fields) {
    std::vector<Bytes> tags;
    for (size_t i = 0; i < fields.size(); ++i) {
      const uint16_t id = uint16_t(i + 1);
      tags.push_back(EditTextTag(id, fields[i]));
      tags.push_back(PlaceTag(id, id, int32_t(2000 + 6000 * i), 1000));
    }
    ASSERT_TRUE(mLoad.Load(MovieFile({ConcatAll(tags)})));
    mHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"fields\"", HeapDesc());
    ASSERT_NE(mHeap, nullptr);
    mMovie = new (mHeap) MovieImpl(mHeap);
    Ptr<State> fonts = Ptr<State>::Adopt(new SynthProvider);
    mMovie->SetState(kStateId_FontProvider, fonts.Get());
    mMovie->SetState(kStateId_AppHandler, mHandler.Get());
    mRoot = new FieldRoot(mMovie);
    mRoot->Release();  // the movie holds it
    ASSERT_TRUE(mRoot->SetRootMovie(mLoad.GetDef()));
    mMovie->Advance(0.0f, 0, false);
    for (size_t i = 0; i < fields.size(); ++i) {
      Sprite* root = mRoot->GetRoot();
      DisplayObjectBase* o = root->GetDisplayList().GetDisplayObjectAtDepth(root, SInt32(i + 1));
      ASSERT_NE(o, nullptr) << i;
      ASSERT_EQ(o->GetObjectType(), UInt32(TextField::kObjectType_TextField)) << i;
      mFields.push_back(static_cast<TestTextField*>(o));
    }
  }
  void TearDown() override { Drop(); }
  // Ends the movie, for another Make.
  void Drop() {
    mFields.clear();
    if (mMovie) mMovie->Release();
    if (mHeap) mHeap->Release();
    mMovie = nullptr;
    mHeap = nullptr;
    mHandler->Calls.clear();
  }

  void Pass() { mMovie->Advance(0.0f, 0, false); }
  void Press(UInt32 code, UInt8 modifiers = 0, UInt8 keyboard = 0) {
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, code, 0, 0, modifiers, keyboard));
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyUp, code, 0, 0, modifiers, keyboard));
    Pass();
  }
  // A left click at stage pixels.
  void Click(float x, float y) {
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, x, y));
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, x, y));
    Pass();
  }
  void Type(const char* text, UInt8 keyboard = 0) {
    for (const char* p = text; *p; ++p) mMovie->HandleEvent(CharEvent(UInt32(UInt8(*p)), keyboard));
    Pass();
  }
  std::string Text(size_t field = 0) {
    String text;
    mFields[field]->GetPlainText(&text);
    return text.ToCStr();
  }
  TextEditor* Editor(size_t field = 0) { return mFields[field]->GetEditor(); }

  Vyx::Test::ManualTicks mTicks;
  Vyx::Test::CheckedMovieFixture mLoad;
  Ptr<RecordingAppHandler> mHandler = Ptr<RecordingAppHandler>::Adopt(new RecordingAppHandler);
  Heap* mHeap = nullptr;
  MovieImpl* mMovie = nullptr;
  FieldRoot* mRoot = nullptr;
  std::vector<TestTextField*> mFields;  // the root's display list holds them
};

// Focus

TEST_F(TextFieldInputTest, TabSelectsTheWholeTextAClickOnlyPlacesTheCaret) {
  struct Case {
    const char* what;
    bool byTab;
    bool noSelectOnFocus;
    UPInt begin, end;
  };
  // The click lands 2.4 characters into "hello".
  const Case cases[] = {
      {"tab", true, false, 0, 5},
      {"tab, no select on focus", true, true, 0, 0},
      {"click", false, false, 2, 2},
  };
  for (const Case& c : cases) {
    Drop();
    Make({FieldSpec{0, "hello"}});
    TestTextField* field = mFields[0];
    if (c.noSelectOnFocus) field->SetTextFieldFlags(TextField::kTF_NoSelectOnFocus);
    if (c.byTab)
      Press(kKey_Tab);
    else
      Click(100 + 2 + 24, 50 + 10);
    EXPECT_EQ(mMovie->GetFocusedObject(0), field) << c.what;
    EXPECT_EQ(field->GetFocusController(), 0) << c.what;
    EXPECT_EQ(field->GetSelectionBeginIndex(), c.begin) << c.what;
    EXPECT_EQ(field->GetSelectionEndIndex(), c.end) << c.what;
    // Typing replaces what the focus selected.
    Type("Y");
    EXPECT_EQ(Text(), c.begin == c.end ? std::string("hello").insert(c.begin, "Y") : "Y") << c.what;
  }
}

TEST_F(TextFieldInputTest, FocusStartsAndStopsTheHostTextInputOfEditableFields) {
  // An input field, a read-only selectable one and another input field.
  Make({FieldSpec{kMultiline, "a"}, FieldSpec{kReadOnly, "b"}, FieldSpec{0, "c"}});
  Press(kKey_Tab);
  ASSERT_EQ(mMovie->GetFocusedObject(0), mFields[0]);
  ASSERT_EQ(mHandler->Calls.size(), 1u);
  const RecordingAppHandler::Call& gained = mHandler->Calls[0];
  EXPECT_TRUE(gained.Gained);
  EXPECT_TRUE(gained.Multiline);
  // The view rectangle (0, 0)-(204, 64) pixels at (100, 50) on the stage.
  const float expected[4] = {100, 50, 304, 114};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(gained.Bounds[i], expected[i]) << i;

  // Tab passes the read-only field (not tab-enabled) to the third.
  Press(kKey_Tab);
  ASSERT_EQ(mMovie->GetFocusedObject(0), mFields[2]);
  ASSERT_EQ(mHandler->Calls.size(), 3u);
  EXPECT_FALSE(mHandler->Calls[1].Gained);
  EXPECT_TRUE(mHandler->Calls[2].Gained);
  EXPECT_FALSE(mHandler->Calls[2].Multiline);
  EXPECT_FLOAT_EQ(mHandler->Calls[2].Bounds[0], 700);

  // A click into the read-only field takes the focus without text input.
  Click(400 + 10, 50 + 10);
  ASSERT_EQ(mMovie->GetFocusedObject(0), mFields[1]);
  ASSERT_EQ(mHandler->Calls.size(), 4u);
  EXPECT_FALSE(mHandler->Calls[3].Gained);
  // A click on the empty stage ends the focus; losing it always stops the
  // input.
  Click(10, 300);
  EXPECT_EQ(mMovie->GetFocusedObject(0), nullptr);
  ASSERT_EQ(mHandler->Calls.size(), 5u);
  EXPECT_FALSE(mHandler->Calls[4].Gained);
}

// Typing

TEST_F(TextFieldInputTest, TypedCharactersFollowRestrictAndTheMaximumLength) {
  struct Case {
    const char* restrict;  // null: none
    uint16_t maxLength;
    uint32_t bits;
    bool accept;  // the script's answer to each character
    const char* typed;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, 0, 0, true, "ab1c", "ab1c"},
      {"0-9", 0, 0, true, "a1b2", "12"},
      {"^aA", 0, 0, true, "banana", "bnn"},
      {"^a", 0, 0, true, "banana", "bAnAnA"},  // excluded in one case only: folded
      {"a-z", 0, 0, true, "ABC", "abc"},       // a set of lower case only takes upper case folded
      {nullptr, 3, 0, true, "abcd", "abc"},
      {"a-z", 2, 0, true, "A1bcd", "ab"},
      {nullptr, 0, 0, false, "abc", ""},
      {nullptr, 0, kReadOnly, true, "abc", ""},
  };
  for (const Case& c : cases) {
    Drop();
    FieldSpec spec;
    spec.Bits = c.bits;
    spec.MaxLength = c.maxLength;
    Make({spec});
    TestTextField* field = mFields[0];
    field->Binding.AcceptInput = c.accept;
    if (c.restrict) ASSERT_TRUE(field->SetRestrict(c.restrict, std::strlen(c.restrict)));
    Click(100 + 10, 50 + 10);
    ASSERT_EQ(mMovie->GetFocusedObject(0), field) << c.typed;
    Type(c.typed);
    EXPECT_EQ(Text(), c.text) << c.typed << " restrict " << (c.restrict ? c.restrict : "-");
  }
}

TEST_F(TextFieldInputTest, ASecondControllerTypesNothingIntoTheFirstOnesField) {
  Make({FieldSpec{0, "x"}});
  TestTextField* field = mFields[0];
  Press(kKey_Home);  // no focus yet: nothing
  Press(kKey_Tab, 0, 0);
  ASSERT_EQ(field->GetFocusController(), 0);
  Press(kKey_Home);
  Type("a", 1);
  EXPECT_EQ(Text(), "x");
  // The second controller shares the focus group, but neither its keys nor
  // its characters reach the field.
  EXPECT_FALSE(field->IsFocusAllowed(mMovie, 1));
  EXPECT_TRUE(field->Binding.Asked.empty());
  Type("b", 0);
  EXPECT_EQ(Text(), "bx");
  ASSERT_EQ(field->Binding.Asked.size(), 1u);
  EXPECT_EQ(field->Binding.Asked[0].Controller, 0u);
}

TEST_F(TextFieldInputTest, HostCommandsEditTheFocusedFieldOfTheirController) {
  Make({FieldSpec{0, "abcd"}});
  TestTextField* field = mFields[0];
  const auto run = [&](UInt32 action, bool extend, UInt8 keyboard = 0) {
    mMovie->HandleEvent(TextCommandEvent(action, extend, keyboard));
    Pass();
  };
  run(kTextKey_DeleteForward, false);  // no focus yet: nothing
  EXPECT_EQ(Text(), "abcd");
  Press(kKey_Tab);
  ASSERT_EQ(mMovie->GetFocusedObject(0), field);
  run(kTextKey_DocumentEnd, false);
  run(kTextKey_CharLeft, true);
  run(kTextKey_CharLeft, true);
  EXPECT_EQ(field->GetTextView()->GetSelectionStart(), 4u);
  EXPECT_EQ(field->GetTextView()->GetSelectionEnd(), 2u);
  run(kTextKey_DeleteBackward, false, 1);  // another controller's command
  EXPECT_EQ(Text(), "abcd");
  const UInt32 changes = field->Binding.Changes;
  run(kTextKey_DeleteBackward, false);
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(field->Binding.Changes, changes + 1);
  // The script's refusal holds for commands too.
  field->Binding.AcceptInput = false;
  std::u32string clip = U"XY";
  Ptr<TextClipboard> clipboard = Ptr<TextClipboard>::Adopt(new TextClipboard);
  Editor()->SetClipboard(clipboard.Get());
  ASSERT_TRUE(clipboard->SetText(reinterpret_cast<const Char32*>(clip.data()), 2));
  run(kTextKey_Paste, false);
  EXPECT_EQ(Text(), "ab");
  field->Binding.AcceptInput = true;
  run(kTextKey_Paste, false);
  EXPECT_EQ(Text(), "abXY");
}

TEST_F(TextFieldInputTest, InsertTogglesOverwriteOnEveryPress) {
  Make({FieldSpec{0, "abc"}});
  Press(kKey_Tab);
  Press(kKey_Home);
  struct Step {
    UInt32 key;  // 0: type ch
    const char* ch;
    const char* text;
  };
  const Step steps[] = {
      {0, "x", "xabc"}, {kKey_Insert, nullptr, "xabc"}, {0, "y", "xybc"},
      {0, "z", "xyzc"}, {kKey_Insert, nullptr, "xyzc"}, {0, "w", "xyzwc"},
  };
  for (const Step& s : steps) {
    if (s.key)
      Press(s.key);
    else
      Type(s.ch);
    EXPECT_EQ(Text(), s.text) << (s.ch ? s.ch : "Insert");
  }
  // Past the end overwriting appends.
  Press(kKey_Insert);
  Type("123");
  EXPECT_EQ(Text(), "xyzw123");
}

TEST_F(TextFieldInputTest, DraggingThePointerSelectsFromThePressToTheRelease) {
  Make({FieldSpec{0, "abcdef"}});
  TestTextField* field = mFields[0];
  EXPECT_EQ(field->GetCursorType(), 2u);  // the text beam over selectable text
  // Characters are 10 pixels wide from 2 pixels into the field.
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 100 + 2 + 11, 60));
  Pass();
  EXPECT_TRUE(Editor()->HasFlag(TextEditor::kFlag_MouseSelection));
  // The drag keeps the field in the active list.
  EXPECT_TRUE(field->IsInActiveListCurrentPhase());
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 100 + 2 + 39, 60));
  Pass();
  EXPECT_EQ(field->GetSelectionBeginIndex(), 1u);
  EXPECT_EQ(field->GetSelectionEndIndex(), 4u);
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, 100 + 2 + 39, 60));
  // Moves without the button change nothing.
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 100 + 2 + 59, 60));
  Pass();
  EXPECT_FALSE(Editor()->HasFlag(TextEditor::kFlag_MouseSelection));
  EXPECT_EQ(field->GetSelectionBeginIndex(), 1u);
  EXPECT_EQ(field->GetSelectionEndIndex(), 4u);
  EXPECT_EQ(field->GetCaretIndex(), 4);
}

TEST_F(TextFieldInputTest, ALinkTakesItsHoverStyleAndTheHandCursorWhileThePointerIsOverIt) {
  Make({FieldSpec{kHtml, ""}});
  TestTextField* field = mFields[0];
  TestStyleSheetHolder* holder = new TestStyleSheetHolder("a:hover{color:#FF0000}");
  ASSERT_TRUE(holder->Parsed);
  field->SetStyleSheetHolder(holder);
  ASSERT_TRUE(field->SetText("<a href=\"http://x\">link</a> rest", true, true));
  Pass();
  ASSERT_EQ(holder->Links.GetSize(), 1u);
  auto colorAt = [field](UPInt position) {
    CharFormat* c = nullptr;
    ParaFormat* p = nullptr;
    field->GetDocument()->GetFormatsAt(position, &c, &p);
    return c ? c->GetColor() & 0xFFFFFF : 0x123456u;
  };
  const UInt32 plain = colorAt(0);
  ASSERT_NE(plain, 0xFF0000u);
  MouseState* pointer = mMovie->GetMouseStateRecord(0);
  struct Step {
    float x;  // pixels into the field's text
    UInt32 linkColor, cursor;
  };
  // Over "link", beside it over " rest", and back.
  const Step steps[] = {{15, 0xFF0000, 1}, {65, plain, 2}, {25, 0xFF0000, 1}};
  for (const Step& s : steps) {
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 100 + 2 + s.x, 60));
    Pass();
    EXPECT_EQ(colorAt(1), s.linkColor) << s.x;
    EXPECT_EQ(colorAt(6), plain) << s.x;
    EXPECT_EQ(field->HasTextFieldFlags(TextField::kTF_OverLink), s.cursor == 1) << s.x;
    EXPECT_EQ(pointer->GetCursorType(), SInt32(s.cursor)) << s.x;
  }
}

TEST_F(TextFieldInputTest, KeyListenersHearAKeyBeforeTheFieldEditsIt) {
  Make({FieldSpec{0, "abc"}});
  // Records the field's text as each key reaches the listeners.
  struct Listener : KeyListener {
    TextField* Field = nullptr;
    std::vector<std::string> Seen;
    void OnKeyDown(UInt32, UInt32, const void*) override {
      String text;
      Field->GetPlainText(&text);
      Seen.push_back(text.ToCStr());
    }
    void OnKeyUp(UInt32 controller, UInt32 event, const void* extra) override { OnKeyDown(controller, event, extra); }
  } listener;
  listener.Field = mFields[0];
  Press(kKey_Tab);
  Press(kKey_End);
  mMovie->SetKeyboardListener(&listener);
  Press(kKey_Backspace);
  mMovie->SetKeyboardListener(nullptr);
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(listener.Seen, std::vector<std::string>({"abc", "ab"}));
}

// Wheel

TEST_F(TextFieldInputTest, TheWheelScrollsByLinesWithinTheScrollRange) {
  // Six lines of 20 pixels, three of them shown: lines 0 to 3 can be first.
  FieldSpec spec{kMultiline, "1\r2\r3\r4\r5\r6"};
  struct Case {
    UInt32 first;
    float delta;
    UInt32 shown;
  };
  const Case cases[] = {{2, 3, 0}, {2, 1, 1}, {0, -2, 2}, {1, -100, 3}, {0, 4, 0}};
  for (const Case& c : cases) {
    Drop();
    Make({spec});
    TextView* view = mFields[0]->GetTextView();
    ASSERT_EQ(view->GetMaxVScroll(), 3u);
    view->SetVScroll(c.first);
    mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseWheel, 110, 60, 0, 0, c.delta));
    Pass();
    EXPECT_EQ(view->GetVScroll(), c.shown) << c.first << " " << c.delta;
  }
  // With the wheel disabled the view stays.
  TextView* view = mFields[0]->GetTextView();
  mFields[0]->ClearTextFieldFlags(TextField::kTF_MouseWheel);
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseWheel, 110, 60, 0, 0, -1));
  Pass();
  EXPECT_EQ(view->GetVScroll(), 0u);
}

// Editing operations

TEST_F(TextFieldInputTest, ReplaceSelectedTextNeedsAnEditorAndASelection) {
  const Char32 xy[] = {'X', 'Y'};
  struct Case {
    const char* what;
    uint32_t bits;
    SPInt a, b;  // a < 0: no selection set
    const char* text;
    SInt32 caret;
  };
  const Case cases[] = {
      {"no editor", kReadOnly | kNoSelect, -1, -1, "hello", -1},
      {"empty selection", 0, 2, 2, "hello", 2},
      {"selection", 0, 1, 3, "hXYlo", 3},
      {"reversed selection", 0, 4, 1, "hXYo", 3},
      // A read-only field answers caret queries only while selectable.
      {"read-only, selectable", kReadOnly, 1, 3, "hXYlo", 3},
      {"read-only, not selectable", kReadOnly | kNoSelect, 1, 3, "hXYlo", -1},
  };
  for (const Case& c : cases) {
    Drop();
    Make({FieldSpec{c.bits, "hello"}});
    TestTextField* field = mFields[0];
    if (c.a >= 0) field->SetSelection(c.a, c.b);
    EXPECT_EQ(field->GetEditor() != nullptr, c.a >= 0) << c.what;
    field->ReplaceSelectedText(xy, 2);
    EXPECT_EQ(Text(), c.text) << c.what;
    EXPECT_EQ(field->GetCaretIndex(), c.caret) << c.what;
  }
}

TEST_F(TextFieldInputTest, TheCandidateListFindsTheFontAtTheCaretUnderItsReservedName) {
  Make({FieldSpec{0, "abc"}});
  Sprite* list = mRoot->GetRoot();
  mFields[0]->GetIMECandidateListFont(list);
  FontResolver* fonts = list->GetFontManager();
  ASSERT_NE(fonts, nullptr);
  Ptr<FontHandle> handle = Ptr<FontHandle>::Adopt(fonts->FindFont("$IMECandidateListFont", 0, false, nullptr));
  ASSERT_TRUE(handle);
  EXPECT_STREQ(handle->GetFace()->GetName(), "Synth");
  EXPECT_STREQ(handle->GetName().ToCStr(), "$IMECandidateListFont");

  // The sprite's resolver keeps the last font given; none changes nothing.
  Ptr<FontHandle> other = Ptr<FontHandle>::Adopt(
      new (mMovie->GetHeap()) FontHandle(nullptr, handle->GetFace(), FF_Bold, "$IMECandidateListFont", 1.0f, nullptr));
  ASSERT_TRUE(other);
  for (FontHandle* given : {other.Get(), static_cast<FontHandle*>(nullptr)}) {
    list->SetResolverFont(given);
    Ptr<FontHandle> found = Ptr<FontHandle>::Adopt(fonts->FindFont("$IMECandidateListFont", 0, false, nullptr));
    EXPECT_EQ(found.Get(), other.Get());
  }
}

// Advance

TEST_F(TextFieldInputTest, TheCaretBlinksEveryHalfSecondWhileTheFieldHasFocus) {
  Make({FieldSpec{0, "abc"}, FieldSpec{0, "def"}});
  const float step = 0.3f;
  for (int i = 0; i < 4; ++i) mMovie->Advance(step, 0, false);  // before the focus
  Press(kKey_Tab);
  TextEditor* editor = Editor(0);
  ASSERT_TRUE(editor->HasFlag(TextEditor::kFlag_Focused));
  // Visible at once, hidden after more than half a second, and back.
  const bool visible[] = {true, true, false, false, true, true};
  for (bool v : visible) {
    EXPECT_EQ(editor->HasFlag(TextEditor::kFlag_CaretVisible), v) << mMovie->GetElapsedMicroseconds();
    mMovie->Advance(step, 0, false);
  }
  // Without focus the field leaves the active list and its caret stays.
  Press(kKey_Tab);
  ASSERT_EQ(mMovie->GetFocusedObject(0), mFields[1]);
  for (int i = 0; i < 3; ++i) mMovie->Advance(step, 0, false);
  EXPECT_FALSE(mFields[0]->IsInActiveListCurrentPhase());
  EXPECT_TRUE(mFields[1]->IsInActiveListCurrentPhase());
  EXPECT_FALSE(editor->HasFlag(TextEditor::kFlag_Focused));
}

TEST_F(TextFieldInputTest, AFontChangeSetsTheTextAgainAtTheNextFrame) {
  struct Case {
    UInt32 mask;
    UInt32 changes;  // the binding's change notifications it gives
  };
  const Case cases[] = {{FontStates::kChanged_TextState, 1}, {FontStates::kChanged_FontProvider, 0}, {0, 0}};
  for (const Case& c : cases) {
    Drop();
    Make({FieldSpec{0, "abc"}});
    TestTextField* field = mFields[0];
    const UInt32 before = field->Binding.Changes;
    if (c.mask) field->SetStateChangeFlags(c.mask);
    EXPECT_EQ(field->IsInActiveListCurrentPhase(), c.mask != 0) << c.mask;
    mMovie->Advance(mMovie->GetFrameTime(), 0, false);
    EXPECT_EQ(field->Binding.Changes - before, c.changes) << c.mask;
    EXPECT_EQ(field->GetStateChangeFlags(), 0u) << c.mask;
    EXPECT_EQ(Text(), "abc") << c.mask;
    // Unfocused and with nothing pending, it leaves the active list.
    mMovie->Advance(mMovie->GetFrameTime(), 0, false);
    mMovie->Advance(mMovie->GetFrameTime(), 0, false);
    EXPECT_FALSE(field->IsInActiveListCurrentPhase()) << c.mask;
  }
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
