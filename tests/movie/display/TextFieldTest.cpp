// Text fields placed by the timeline from DefineEditText: the view set up
// from the definition (automatic size, the font, its size and colour), the
// position of the view rectangle's edge, the colour and frame setters, the
// font messages, and the layout that the movie builds for the render tree.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "movie/display/TextTranslator.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/MovieLoader.h"
#include "render/NodeData.h"
#include "render/text/TextLayout.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/text/SyntheticFont.h"
#include "text/FontProvider.h"

namespace Ambrel {
namespace Vyx {
namespace {

using Ambrel::Test::SwfWriter;
using Test::Bytes;
using Test::Concat;
using Test::MovieFile;
using Test::PlaceTag;
using Test::SquareShapeTag;
using MovieFixture = Vyx::Test::CheckedMovieFixture;

// Bits of the 16-bit flag word that EditTextTag writes after the rectangle. A flag that announces
// data, such as kHasFont or kHasFontClass, needs the matching bytes in FieldSpec::Fields, or the
// reader takes the bytes that follow for something else.
enum : uint32_t {
  kHasText = 0x8000,
  kWordWrap = 0x4000,
  kMultiline = 0x2000,
  kHasFont = 0x0100,
  kHasFontClass = 0x0080,
  kAutoSize = 0x0040,
  kBorder = 0x0008,
  kHtml = 0x0002,
};

// Both characters are defined in every movie. The shape is never placed; it gives the font tests
// an id that exists but isn't a font.
constexpr uint16_t kShapeId = 1;
constexpr uint16_t kFieldId = 2;

// Every family is the synthetic face as a device font: 120 twips per
// character at 240 twips.
class SynthProvider : public FontProvider {
 public:
  // Ignores the name and the flags, so whatever family is asked for gets a new synthetic face, and
  // text measures the same under every font name.
  FontFace* CreateFontFace(const char*, UInt32) override {
    SyntheticFace* face = new SyntheticFace;
    face->AddFontFlags(FF_DeviceFont);
    return face;
  }
  void GetFontNames(Array<String>* namesOut) override { namesOut->PushBack(String("Synth")); }
};

// Describes one field. Bits and Fields have to agree: kHasFont takes a U16 font id and a U16
// height, kHasFontClass a class name and a U16 height. With neither bit, Fields stays empty.
struct FieldSpec {
  uint32_t Bits = 0;
  SInt32 X1 = 0, X2 = 2000, Y1 = 0, Y2 = 400;  // twips
  SwfWriter Fields;                            // after the flag bits, before the variable name
  const char* Text = "";
};

// Builds the definition tag in the order the format lays it down: id, rectangle, flags, optional
// fields, variable name, text.
Bytes EditTextTag(const FieldSpec& spec) {
  SwfWriter tag;
  // kHasText is added here because the text string is always written, even when it is empty, so
  // specs don't set it themselves.
  tag.U16(kFieldId).Rect(spec.X1, spec.X2, spec.Y1, spec.Y2).Bits(spec.Bits | kHasText, 16);
  tag.Raw(spec.Fields.GetBytes()).String("").String(spec.Text);
  // Tag code 37 is DefineEditText.
  return SwfWriter().Tag(37, tag).GetBytes();
}

// One movie showing one field.
struct FieldMovie {
  // The field placed at depth 1 at the origin, after the first advance;
  // null with a failure when it is missing.
  TextField* Play(const FieldSpec& spec) {
    // The provider is set on the loader before Load, so it is already there when definitions and
    // the instance look for fonts.
    mMovie.GetLoader()->SetState(kStateId_FontProvider, Ptr<SynthProvider>::Adopt(new SynthProvider).Get());
    // The definitions come before the PlaceTag, which refers to the field by its id.
    const Bytes file = MovieFile({Concat({SquareShapeTag(kShapeId), EditTextTag(spec), PlaceTag(1, kFieldId, 0, 0)})});
    if (!mMovie.Load(file, &mLog)) return nullptr;
    // The hook runs when the definition is loaded but no field has been built from it, so a test
    // can give the definition values that the tag can't carry.
    if (BeforeInstance) BeforeInstance();
    if (!mMovie.CreateInstance()) return nullptr;
    mMovie.Start(true);
    return Field();
  }

  // Returns the first text field in the root's display list. The object type is compared before
  // the cast, since the list can hold other kinds of object. ADD_FAILURE doesn't stop the test, so
  // callers check for null with ASSERT_NE.
  TextField* Field() const {
    Sprite* root = mMovie.GetRoot();
    DisplayList& list = root->GetDisplayList();
    for (UPInt i = 0; i < list.GetCount(); ++i)
      if (list.GetObject(i)->GetObjectType() == TextField::kObjectType_TextField)
        return static_cast<TextField*>(list.GetObject(i));
    ADD_FAILURE() << "no text field on the stage";
    return nullptr;
  }

  // Passing the field's own matrix gives the bounds in the parent's space. They are in twips, 20
  // to the pixel, whereas GetX and GetY work in pixels.
  Render::RectF BoundsInParent(TextField* field) const {
    Render::RectF r;
    field->GetBounds(&r, field->GetMatrix());
    return r;
  }

  // Looks for a part of a message, so callers can give a whole sentence or a single word. The
  // search is case-sensitive.
  bool Logged(const std::string& text) const {
    for (const std::string& t : mLog.Texts)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared before the movie and so destroyed after it: Load is given a pointer to this log.
  RecordingLog mLog;
  MovieFixture mMovie;
  // Optional; an empty function is skipped by Play.
  std::function<void()> BeforeInstance;
};

// The text is 29 characters of 120 twips, 3480 in all, against a field 1000 twips wide. It must
// therefore either widen the field or wrap.
TEST(TextFieldTest, AutoSizeGrowsTheHeightOnlyWhenWordsWrapOnManyLines) {
  struct Case {
    const char* what;
    uint32_t bits;
    bool widthGrows;
  };
  const Case cases[] = {
      {"word wrap and multiline", kWordWrap | kMultiline, false},
      {"multiline without word wrap", kMultiline, true},
  };
  for (const Case& c : cases) {
    FieldMovie other;
    FieldSpec spec;
    spec.Bits = c.bits | kAutoSize | kHasFontClass;
    spec.Fields = SwfWriter().String("Synth").U16(240);
    spec.X2 = 1000;
    spec.Text = "aaaa aaaa aaaa aaaa aaaa aaaa";
    TextField* field = other.Play(spec);
    ASSERT_NE(field, nullptr) << c.what;
    const Render::RectF r = other.BoundsInParent(field);
    EXPECT_EQ(r.Width() > 1000.0f, c.widthGrows) << c.what << ": width " << r.Width();
    // Exact equality also rules out a wrapped field that shrinks to its longest line.
    if (!c.widthGrows) {
      EXPECT_EQ(r.Width(), 1000.0f) << c.what;
      EXPECT_GT(r.Height(), 400.0f) << c.what << ": several lines";
    }
  }
}

// The rectangle starts 40 twips, or 2 pixels, from the field's own origin, so the corner and the
// matrix translation differ and the test can tell them apart.
TEST(TextFieldTest, XAndYPlaceTheViewRectanglesCornerNotTheOrigin) {
  FieldMovie m;
  FieldSpec spec;
  spec.X1 = 40, spec.Y1 = 40, spec.X2 = 2040, spec.Y2 = 440;
  TextField* field = m.Play(spec);
  ASSERT_NE(field, nullptr);
  EXPECT_DOUBLE_EQ(field->GetX(), 2.0);  // the corner, placed at the origin
  field->SetX(10);
  field->SetY(-3.5);
  const Render::RectF r = m.BoundsInParent(field);
  EXPECT_EQ(r.x1, 200.0f);
  EXPECT_EQ(r.y1, -70.0f);
  // X of 10 pixels puts the corner at 200 twips; less the rectangle's 40, the matrix moves by 160.
  EXPECT_EQ(field->GetMatrix().Tx(), 160.0f);
  EXPECT_DOUBLE_EQ(field->GetX(), 10.0);
  EXPECT_DOUBLE_EQ(field->GetY(), -3.5);
  // X is 10 at this point, so an ignored value (still 10) can be told from one replaced by 0.
  field->SetX(std::nan(""));
  EXPECT_DOUBLE_EQ(field->GetX(), 10.0) << "NaN is ignored";
  field->SetX(INFINITY);
  EXPECT_DOUBLE_EQ(field->GetX(), 0.0) << "infinity counts as 0";
}

// Sizes are stored as 16-bit whole twips: 70000 is held at 65535 and 12.5 drops to 12. Without a
// font the definition's height is not used, so 1.0 still gives 240.
TEST(TextFieldTest, DefinitionSizeAndColourBecomeTheDefaultFormat) {
  struct Case {
    bool font;  // the definition names a font, and so carries a height
    float height;
    UInt16 stored;
  };
  const Case cases[] = {
      {true, 70000.0f, 0xFFFF}, {true, 65535.0f, 0xFFFF}, {true, 300.0f, 300}, {true, 12.5f, 12}, {false, 1.0f, 240}};
  for (const Case& c : cases) {
    FieldMovie other;
    // The height is changed in the loaded definition because the tag's U16 can hold neither 70000
    // nor 12.5. ASSERT_TRUE in here leaves just the lambda, not the test.
    other.BeforeInstance = [&other, &c] {
      CharacterLookup lookup;
      ASSERT_TRUE(other.mMovie.GetDef()->LookupCharacter(kFieldId, &lookup));
      EditTextCharacterDef* def = static_cast<EditTextCharacterDef*>(lookup.pDefinition);
      def->TextHeight = c.height;
      def->Color = 0x80336699u;
    };
    FieldSpec spec;
    if (c.font) {
      spec.Bits = kHasFontClass;
      spec.Fields = SwfWriter().String("Synth").U16(240);
    }
    TextField* field = other.Play(spec);
    ASSERT_NE(field, nullptr) << c.height;
    const CharFormat* format = field->GetDocument()->GetDefaultCharFormat();
    EXPECT_EQ(format->GetSize(), c.stored) << c.height;
    // The format keeps the alpha of 0x80, while GetTextColor returns only the lower 24 bits.
    EXPECT_EQ(format->GetColor(), 0x80336699u) << c.height;
    EXPECT_EQ(field->GetTextColor(), 0x336699u) << c.height;
  }
}

// Characters 0 and 1 start red, 2 and 3 green. Setting blue makes all four opaque blue,
// 0xFF0000FF, while the default format takes the new RGB under the alpha it had.
TEST(TextFieldTest, TextColorGivesEveryRunOneColourAndKeepsTheDefaultsAlpha) {
  FieldMovie m;
  FieldSpec spec;
  spec.Bits = kHtml;
  spec.Text = "<font color=\"#FF0000\">ab</font><font color=\"#00FF00\">cd</font>";
  TextField* field = m.Play(spec);
  ASSERT_NE(field, nullptr);
  CharFormat* c = nullptr;
  ASSERT_TRUE(field->GetDocument()->GetFormatsAt(2, &c, nullptr));
  EXPECT_EQ(c->GetColor() & 0xFFFFFFu, 0x00FF00u) << "the runs start apart";
  // Read before SetTextColor, which rewrites the default format's colour.
  const UInt32 alpha = field->GetDocument()->GetDefaultCharFormat()->GetColor() & 0xFF000000u;
  field->SetTextColor(0x0000FF);
  for (UPInt i = 0; i < 4; ++i) {
    ASSERT_TRUE(field->GetDocument()->GetFormatsAt(i, &c, nullptr)) << i;
    EXPECT_EQ(c->GetColor(), 0xFF0000FFu) << i;
  }
  EXPECT_EQ(field->GetTextColor(), 0x0000FFu);
  EXPECT_EQ(field->GetDocument()->GetDefaultCharFormat()->GetColor(), alpha | 0x0000FFu);
}

// The markup sets neither size nor colour, so 300 must come from the definition and green from
// SetTextColor. Only "x", at index 0, is inside the bold tag.
TEST(TextFieldTest, HtmlTextStartsFromTheDefaultFormatAsAScriptLeftIt) {
  FieldMovie m;
  FieldSpec spec;
  spec.Bits = kHtml | kHasFontClass;
  spec.Fields = SwfWriter().String("Synth").U16(300);
  TextField* field = m.Play(spec);
  ASSERT_NE(field, nullptr);
  field->SetTextColor(0x00FF00);
  EXPECT_TRUE(field->SetText("<b>x</b>y", true, false));
  for (UPInt i = 0; i < 2; ++i) {
    CharFormat* c = nullptr;
    ASSERT_TRUE(field->GetDocument()->GetFormatsAt(i, &c, nullptr)) << i;
    EXPECT_EQ(c->GetColor() & 0xFFFFFFu, 0x00FF00u) << i;
    EXPECT_EQ(c->GetSize(), 300u) << i;
    EXPECT_EQ(c->IsBold(), i == 0) << i;
  }
}

// The view's getters show the full colour with its alpha; the field's getters show RGB alone.
// Turning a border off clears its alpha and keeps the RGB, so turning it on again brings back
// 0x123456 as 0xFF123456.
TEST(TextFieldTest, BorderAndBackgroundSwitchOnlyTheAlphaOfTheirColour) {
  FieldMovie m;
  FieldSpec spec;
  spec.Bits = kBorder;
  TextField* field = m.Play(spec);
  ASSERT_NE(field, nullptr);
  TextView* view = field->GetTextView();
  EXPECT_EQ(view->GetBorderColor(), 0xFF000000u) << "a border flag gives a black border";
  EXPECT_EQ(view->GetBackgroundColor(), 0xFFFFFFFFu) << "and a white background";
  field->SetBorderColor(0x123456);
  field->SetBorder(false);
  EXPECT_FALSE(field->HasBorder());
  EXPECT_EQ(field->GetBorderColor(), 0x123456u);
  field->SetBorder(true);
  EXPECT_EQ(view->GetBorderColor(), 0xFF123456u);
  field->SetBackground(false);
  // A colour set while the background is off must not switch it on: the alpha stays 0 until
  // SetBackground(true).
  field->SetBackgroundColor(0xABCDEF);
  EXPECT_EQ(view->GetBackgroundColor(), 0x00ABCDEFu);
  field->SetBackground(true);
  EXPECT_EQ(view->GetBackgroundColor(), 0xFFABCDEFu);
}

// A bad font id is logged and the font name falls back to "Times New Roman". An unknown class name
// is kept as the font name, with nothing logged about a font.
TEST(TextFieldTest, FontsThatAreMissingOrNotFontsAreReportedAndTheTextStays) {
  struct Case {
    const char* what;
    uint32_t bits;
    SwfWriter fields;
    const char* message;  // null: none
    const char* fontName;
  };
  const Case cases[] = {
      {"a shape's id", kHasFont, SwfWriter().U16(kShapeId).U16(240),
       "Font id = 1 is referring to non-font resource in text field id = 2, def text = 'hi'", "Times New Roman"},
      {"an unknown id", kHasFont, SwfWriter().U16(77).U16(240),
       "Resource for font id = 77 is not found in text field id = 2, def text = 'hi'", "Times New Roman"},
      {"a class nobody exports", kHasFontClass, SwfWriter().String("Lib.Gone").U16(240), nullptr, "Lib.Gone"},
  };
  for (const Case& c : cases) {
    FieldMovie other;
    FieldSpec spec;
    spec.Bits = c.bits;
    spec.Fields = c.fields;
    spec.Text = "hi";
    TextField* field = other.Play(spec);
    ASSERT_NE(field, nullptr) << c.what;
    if (c.message)
      EXPECT_TRUE(other.Logged(c.message)) << c.what;
    else
      EXPECT_FALSE(other.Logged("font")) << c.what;
    String text;
    field->GetPlainText(&text);
    EXPECT_STREQ(text.ToCStr(), "hi") << c.what;
    EXPECT_STREQ(field->GetDocument()->GetDefaultCharFormat()->GetFontName().ToCStr(), c.fontName) << c.what;
  }
}

// The drawn glyph records of a layout.
UInt32 CountGlyphs(const Render::TextLayout* layout) {
  UInt32 glyphs = 0;
  Render::TextLayout::Record record;
  // ReadRecord returns the position of the next read. 0 is both the starting position and the end
  // mark, and a read that returns 0 leaves the loop before its record is counted. Invisible glyphs
  // are passed over.
  for (UInt32 at = layout->ReadRecord(0, &record); at; at = layout->ReadRecord(at, &record))
    if (record.Code == Render::TextLayout::kRecord_Glyph &&
        !(record.Glyph.Flags & Render::TextLayout::kGlyph_Invisible))
      ++glyphs;
  return glyphs;
}

// The field is 2000 by 400 twips, and the layout's bounds reach 20 twips, one pixel, further on
// the right and at the bottom.
TEST(TextFieldTest, TheRenderNodeGetsALayoutOfTheTextAndAnotherAfterAChange) {
  FieldMovie m;
  FieldSpec spec;
  spec.Bits = kHasFontClass;
  spec.Fields = SwfWriter().String("Synth").U16(240);
  spec.Text = "abc";
  TextField* field = m.Play(spec);
  ASSERT_NE(field, nullptr);
  // Looks the layout up afresh on each call, because a text change gives the node another one.
  // Null stands for no entry, no data or a node that isn't text.
  const auto layout = [field]() -> const Render::TextLayout* {
    const Render::ContextEntry* entry = field->PeekRenderNode();
    const Render::NodeData* data = entry ? entry->GetNative() : nullptr;
    if (!data || data->GetType() != Render::kNodeType_Text) return nullptr;
    return static_cast<const Render::TextLayout*>(static_cast<const Render::TextNodeData*>(data)->pLayout.Get());
  };
  ASSERT_NE(layout(), nullptr);
  EXPECT_EQ(CountGlyphs(layout()), 3u);
  // The frame covers the rectangle's right and bottom edges.
  EXPECT_EQ(layout()->GetBounds(), Render::RectF(0, 0, 2020, 420));
  EXPECT_TRUE(field->SetText("hello", false, false));
  EXPECT_FALSE(field->SetText("hello", false, false)) << "the same text is set once";
  // The changed text reaches the render node when the movie steps; afterwards no layout may be
  // left in the queue.
  m.mMovie.Step(1, true);
  ASSERT_NE(layout(), nullptr);
  EXPECT_EQ(CountGlyphs(layout()), 5u);
  EXPECT_EQ(m.mMovie.GetMovie()->GetQueuedTextLayoutCount(), 0u);
}

// Answers the keys of its table and records what it was asked.
class TableTranslator : public TextTranslator {
 public:
  struct Answer {
    std::string Text;
    bool Html;
  };
  explicit TableTranslator(UInt32 caps) : TextTranslator(caps) {}
  // Counts and records each call before the table lookup, so declined keys are seen too.
  // Characters are narrowed to char, which suits the ASCII keys used here.
  void Translate(TranslateInfo* info) override {
    ++Calls;
    Key.clear();
    for (const Char32* c = info->Key; *c; ++c) Key += char(*c);
    KeyFlags = info->Flags;
    Name = info->InstanceName;
    const auto found = Table.find(Key);
    // Declining means leaving both the result and kFlag_Translated untouched.
    if (found == Table.end()) return;
    info->Result->AssignUtf8(found->second.Text.c_str());
    info->Flags |= TranslateInfo::kFlag_Translated | (found->second.Html ? TranslateInfo::kFlag_ResultHtml : 0u);
  }
  bool OnWordWrapping(LineFormatRequest* request) override {
    Requests.push_back(*request);
    // The request holds only a pointer to its widths, so the LineLength + 1 values are copied out
    // for the test to read later. Requests gathers every request, while this keeps just the last
    // one's widths.
    Widths.assign(request->Widths, request->Widths + request->LineLength + 1);
    if (BreakAt == 0) return false;
    request->ProposedBreak = BreakAt;
    return true;
  }
  std::map<std::string, Answer> Table;
  int Calls = 0;
  std::string Key, Name;
  UInt32 KeyFlags = 0;
  std::vector<LineFormatRequest> Requests;
  std::vector<float> Widths;  // of the last request
  UPInt BreakAt = 0;          // 0 declines
};

// Each case sets one text and checks what the translator was asked, what text is shown and whether
// its first character is bold. A plain answer to a plain-text key keeps the bold of the HTML
// source; the same answer to an HTML key does not.
TEST(TextFieldTest, ATranslatorGetsTheKeyAndItsAnswerBecomesTheText) {
  struct Case {
    const char* what;
    UInt32 caps;
    const char* text;
    bool html;
    bool noTranslate;
    const char* key;  // null: not asked
    UInt32 keyFlags;
    const char* answer;  // null declines
    bool answerHtml;
    const char* shown;
    bool boldAt0;
  };
  const Case cases[] = {
      {"plain key", 0, "hello", false, false, "hello", 0, "bonjour", false, "bonjour", false},
      {"HTML passed as HTML", TextTranslator::kCap_ReceiveHtml, "<b>hi</b>", true, false, "<b>hi</b>",
       TranslateInfo::kFlag_KeyHtml, "salut", false, "salut", false},
      {"HTML keyed by its plain text, formats kept", 0, "<b>hi</b>", true, false, "hi", 0, "salut", false, "salut",
       true},
      {"trailing newlines kept", 0, "hi<br>", true, false, "hi\n", 0, "salut", false, "salut", false},
      {"trailing newlines removed", TextTranslator::kCap_StripTrailingNewlines, "hi<br>", true, false, "hi",
       0, "salut", false, "salut", false},
      {"HTML answer parsed", 0, "hello", false, false, "hello", 0, "<b>gras</b> x", true, "gras x", true},
      {"declined plain", 0, "zzz", false, false, "zzz", 0, nullptr, false, "zzz", false},
      {"declined HTML", 0, "<b>zz</b>", true, false, "zz", 0, nullptr, false, "zz", true},
      {"no-translate flag", 0, "hello", false, true, nullptr, 0, "bonjour", false, "hello", false},
  };
  for (const Case& c : cases) {
    FieldMovie m;
    FieldSpec spec;
    spec.Bits = kMultiline;
    TextField* field = m.Play(spec);
    ASSERT_NE(field, nullptr) << c.what;
    Ptr<TableTranslator> translator = Ptr<TableTranslator>::Adopt(new TableTranslator(c.caps));
    // With no expected key the answer is filed under the text itself, so a translator asked by
    // mistake would show "bonjour" and fail the case.
    if (c.answer) translator->Table[c.key ? c.key : c.text] = {c.answer, c.answerHtml};
    // Installed after Play, so Calls counts only the SetText below. The no-translate flag, too,
    // must be set before that call.
    m.mMovie.GetMovie()->SetState(kStateId_TextTranslator, translator.Get());
    if (c.noTranslate) field->SetTextFieldFlags(TextField::kTF_NoTranslate);
    EXPECT_TRUE(field->SetText(c.text, c.html, false)) << c.what;
    EXPECT_EQ(translator->Calls, c.key ? 1 : 0) << c.what;
    if (c.key) {
      EXPECT_EQ(translator->Key, c.key) << c.what;
      EXPECT_EQ(translator->KeyFlags, c.keyFlags) << c.what;
      EXPECT_EQ(translator->Name, "") << c.what << ": the field has no explicit name";
    }
    EXPECT_EQ(std::string(field->GetDocument()->GetTextUtf8().ToCStr()), c.shown) << c.what;
    CharFormat* format = nullptr;
    ASSERT_TRUE(field->GetDocument()->GetFormatsAt(0, &format, nullptr)) << c.what;
    EXPECT_EQ(format->IsBold(), c.boldAt0) << c.what;
  }
}

TEST(TextFieldTest, WordWrappingGoesThroughTheTranslatorInPixels) {
  FieldMovie m;
  FieldSpec spec;
  spec.Bits = kWordWrap | kMultiline | kHasFontClass;
  spec.Fields = SwfWriter().String("Synth").U16(240);
  spec.X2 = 1000;
  TextField* field = m.Play(spec);
  ASSERT_NE(field, nullptr);
  // Format runs first so that the count belongs to the text just set.
  const auto lines = [field] {
    field->GetTextView()->Format();
    return field->GetTextView()->GetLineCount();
  };
  ASSERT_TRUE(field->SetText("aaaa aaaa aaaa", false, false));
  const UInt32 plainLines = lines();
  Ptr<TableTranslator> translator = Ptr<TableTranslator>::Adopt(new TableTranslator(0));
  m.mMovie.GetMovie()->SetState(kStateId_TextTranslator, translator.Get());
  // Setting the same text again does nothing and returns false, so the field is emptied first to
  // have the text wrapped anew with the translator in place.
  ASSERT_TRUE(field->SetText("", false, false));
  ASSERT_TRUE(field->SetText("aaaa aaaa aaaa", false, false));
  const UInt32 declinedLines = lines();
  ASSERT_FALSE(translator->Requests.empty()) << "the translator is asked where lines break";
  // Refers into a vector that grows with each request, so it must be read before lines() runs
  // again.
  const LineFormatRequest& r = translator->Requests.front();
  ASSERT_GE(translator->Widths.size(), 2u);
  EXPECT_FLOAT_EQ(translator->Widths[1], 6.0f) << "120 twips";
  // 1000 twips are 50 pixels; a gutter of 2 on each side leaves 46.
  EXPECT_FLOAT_EQ(r.VisibleWidth, 46.0f) << "the 1000-twip field less its 2-pixel gutters";
  EXPECT_EQ(declinedLines, plainLines) << "a translator that declines leaves the breaks";
  // The 46 pixels hold seven characters of 6 pixels, enough for a whole word; a break at 2 falls
  // inside the four-letter words and so makes more lines.
  translator->BreakAt = 2;
  ASSERT_TRUE(field->SetText("", false, false));
  ASSERT_TRUE(field->SetText("aaaa aaaa aaaa", false, false));
  EXPECT_GT(lines(), plainLines) << "the translator's break is used";
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
