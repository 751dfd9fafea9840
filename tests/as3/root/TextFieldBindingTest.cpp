// Text fields placed by the timeline of an ActionScript 3 movie
// (DefineEditText) with the member-less TextField class: the display
// object the factory makes, its place in the advance list, its tab rule,
// and the "change" and "textInput" events its binding dispatches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "text/TextStyleSheet.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Ambrel::Test::SwfWriter;
using Bytes = Ambrel::Test::SwfWriter::Bytes;

// Records "type:text" of a TextEvent (else "type") at its target, and
// prevents the default of a "textInput" whose text is "x".
void RecordTextEvent(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  Event* event = argc ? NativeInstanceOf<Event>(argv[0], &kEventClassRecord) : nullptr;
  if (!event || event->GetPhase() != Event::kPhase_AtTarget) return;
  std::string entry = event->GetType().ToCStr();
  TextEvent* text = NativeInstanceOf<TextEvent>(argv[0], &kTextEventClassRecord);
  if (text) entry += std::string(":") + text->GetText().ToCStr();
  if (text && entry == "textInput:x") event->SetFlag(Event::kFlag_DefaultPrevented, true);
  Trail().Calls.push_back(entry);
}
const NativeMethodRecord kFieldHeard = {RecordTextEvent, nullptr, "field", nullptr,
                                        PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

constexpr uint16_t kInput = 1;     // an input field at depth 1
constexpr uint16_t kReadOnly = 2;  // a dynamic field at depth 2

Bytes EditTextTag(uint16_t id, bool readOnly, const char* text, bool html = false) {
  SwfWriter tag;
  const uint32_t bits = 0x8000 | (readOnly ? 0x0800 : 0) | (html ? 0x0002 : 0);
  tag.U16(id).Rect(0, 2000, 0, 400).Bits(bits, 16).String("").String(text);
  return SwfWriter().Tag(37, tag).GetBytes();
}

// The read-only field shows three HTML links, the first two to one URL.
constexpr const char* kLinks = "<a href=\"u1\">ab</a><a href=\"u1\">cd</a><a href=\"u2\">ef</a>";

Bytes FieldsMovie(const char* readOnlyText) {
  using namespace Ambrel::Vyx::Test;
  const bool html = readOnlyText == kLinks;
  return MovieFile(
      {Ambrel::Test::Concat({EditTextTag(kInput, false, "in"), EditTextTag(kReadOnly, true, readOnlyText, html),
                             PlaceTag(1, kInput, 0, 0), PlaceTag(2, kReadOnly, 0, 1000)})});
}

// A style sheet whose hover and active link styles colour the text.
class LinkStyles : public Vyx::TextFieldStyleSheetHolder {
 public:
  LinkStyles() {
    const char css[] = "a:hover { color: #FF0000; } a:active { color: #00FF00; }";
    mSheet.ParseCss(css, sizeof(css) - 1);
  }
  bool HasStyleSheet() const override { return true; }
  Vyx::TextStyleSheet* GetTextStyleSheet() const override { return &mSheet; }

 private:
  mutable Vyx::TextStyleSheet mSheet;
};

class TextFieldBindingTest : public ScriptRootFixture {
 protected:
  void Play(const char* readOnlyText = "out") {
    mpRoot->CreateVM();
    ASSERT_NE(Vm(), nullptr);
    ASSERT_TRUE(PlayRootMovie(FieldsMovie(readOnlyText)));
    mpMovie->Advance(0.0f, 0, false);
    for (UInt32 depth : {1u, 2u}) {
      Vyx::DisplayObjectBase* placed = RootClip()->GetDisplayList().GetDisplayObjectAtDepth(RootClip(), depth);
      ASSERT_NE(placed, nullptr) << depth;
      ASSERT_EQ(placed->GetObjectType(), Vyx::TextField::kObjectType_TextField) << depth;
      (depth == 1 ? mpInput : mpReadOnly) = static_cast<TextFieldObject*>(placed);
    }
    Trail() = ListenerTrail();
  }
  void TearDown() override {
    Trail() = ListenerTrail();
    ScriptRootFixture::TearDown();
  }
  std::vector<std::string> Heard() {
    std::vector<std::string> out = Trail().Calls;
    Trail() = ListenerTrail();
    return out;
  }

  // The RGB of the character at position.
  UInt32 ColorAt(Vyx::TextField* field, UPInt position) {
    Vyx::CharFormat* format = nullptr;
    EXPECT_TRUE(field->GetDocument()->GetFormatsAt(position, &format, nullptr)) << position;
    return format ? format->GetColor() & 0xFFFFFFu : 0xDEADu;
  }

  TextFieldObject* mpInput = nullptr;
  TextFieldObject* mpReadOnly = nullptr;
};

TEST_F(TextFieldBindingTest, TimelineFieldsShowTheirTextAndJoinTheAdvanceList) {
  Play();
  for (TextFieldObject* field : {mpInput, mpReadOnly}) {
    String text;
    field->GetPlainText(&text);
    EXPECT_STREQ(text.ToCStr(), field == mpInput ? "in" : "out");
    EXPECT_TRUE(field->IsInAdvanceList()) << text.ToCStr();
    EXPECT_NE(field->GetEditor(), nullptr) << "the binding sets the selection, which makes the editor";
    String className;
    field->GetScriptTextFieldBinding()->GetClassName(&className);
    EXPECT_STREQ(className.ToCStr(), "flash.text.TextField");
  }
  EXPECT_FALSE(mpInput->IsReadOnly());
  EXPECT_TRUE(mpReadOnly->IsReadOnly());
}

TEST_F(TextFieldBindingTest, InputFieldsAreTabEnabledUnlessTheScriptSaysOtherwise) {
  Play();
  TextFieldObject::Binding* input = mpInput->GetScriptTextFieldBinding();
  TextFieldObject::Binding* readOnly = mpReadOnly->GetScriptTextFieldBinding();
  EXPECT_TRUE(input->IsTabEnabled());
  EXPECT_FALSE(readOnly->IsTabEnabled());
  EXPECT_TRUE(input->IsFocusable(2)) << "keys may focus an input field";
  EXPECT_FALSE(readOnly->IsFocusable(2));
  EXPECT_TRUE(readOnly->IsFocusable(1));
  mpReadOnly->SetTabIndex(3);
  EXPECT_TRUE(readOnly->IsTabEnabled()) << "a tab index counts";
  mpInput->SetIFlags(kTabEnabledFalse);
  EXPECT_FALSE(input->IsTabEnabled()) << "an explicit false wins";
  mpInput->ClearIFlags(kTabEnabledMask);
  mpInput->SetVisible(false);
  EXPECT_FALSE(input->IsTabEnabled()) << "an invisible field is left out";
}

TEST_F(TextFieldBindingTest, TextInputAndChangeReachListenersThatMayRefuseTheInput) {
  Play();
  ScriptObject* object = GetBoundScriptObject(mpInput);
  ASSERT_NE(object, nullptr);
  const CountedValue field = ObjectValue(object);
  for (const char* type : {"textInput", "change"})
    Call(field, "addEventListener", {StringValue(type), Listener(&kFieldHeard)});
  TextFieldObject::Binding* binding = mpInput->GetScriptTextFieldBinding();
  const Char32 a[] = {'a', 'b', 0}, x[] = {'x', 0};
  EXPECT_TRUE(binding->DispatchTextInput(0, 2, a, 0));
  EXPECT_FALSE(binding->DispatchTextInput(0, 1, x, 0)) << "the listener prevented it";
  EXPECT_TRUE(binding->OnCharInput('q', 0));
  EXPECT_EQ(Heard(), std::vector<std::string>({"textInput:ab", "textInput:x", "textInput:q"}));
  EXPECT_TRUE(mpInput->SetText("new", false, true));
  EXPECT_FALSE(mpInput->SetText("new", false, true)) << "the same text is not set again";
  const Char32 tail[] = {'!', 0};
  mpInput->ReplaceText(tail, 3, 3, -1);
  EXPECT_EQ(Heard(), std::vector<std::string>({"change", "change"}));
  String text;
  mpInput->GetPlainText(&text);
  EXPECT_STREQ(text.ToCStr(), "new!");
}

TEST_F(TextFieldBindingTest, LinksTakeTheirHoverStyleUntilTheLastControllerLeaves) {
  Play(kLinks);
  Vyx::TextField* field = mpReadOnly;
  field->SetStyleSheetHolder(new LinkStyles);
  field->BuildLinkTable();
  field->ApplyLinkStyles();
  // Touching runs to one URL make one link; another URL starts a second.
  const ArrayLH<Vyx::TextLinkRange>& links = field->GetStyleSheet()->Links;
  ASSERT_EQ(links.GetSize(), 2u);
  EXPECT_EQ(links[0].First, 0u);
  EXPECT_EQ(links[0].Length, 4u);
  EXPECT_EQ(links[1].First, 4u);
  EXPECT_EQ(links[1].Length, 2u);

  struct Step {
    UInt32 Event, Controller;
    UPInt At;
    bool Changed;
    UInt32 First, Second;  // the colour of characters 0 and 4 after the step
  };
  const Step steps[] = {
      {2, 0, 1, true, 0xFF0000, 0},                           // controller 0 over link 1: hover
      {2, 1, 2, false, 0xFF0000, 0},                          // controller 1 over it too
      {3, 0, 1, false, 0xFF0000, 0},                          // one leaves: still hovered
      {0, 1, 2, true, 0x00FF00, 0},                           // the other presses: active
      {1, 1, 2, true, 0xFF0000, 0},                           // releases over it: hover again
      {3, 1, 2, true, 0, 0},                                  // leaves: plain
      {2, 0, 5, true, 0, 0xFF0000},                           // over link 2
      {3, 0, 5, true, 0, 0},         {1, 0, 5, false, 0, 0},  // a release without a press
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "event " << s.Event << " controller " << s.Controller << " at " << s.At);
    EXPECT_EQ(field->UpdateLinkState(s.Event, s.Controller, s.At, 1), s.Changed);
    EXPECT_EQ(ColorAt(field, 0), s.First);
    EXPECT_EQ(ColorAt(field, 4), s.Second);
  }
  String text;
  field->GetPlainText(&text);
  EXPECT_STREQ(text.ToCStr(), "abcdef") << "restyling keeps the characters";
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
