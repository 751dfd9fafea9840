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

Bytes EditTextTag(uint16_t id, bool readOnly, const char* text) {
  SwfWriter tag;
  tag.U16(id).Rect(0, 2000, 0, 400).Bits(0x8000 | (readOnly ? 0x0800 : 0), 16).String("").String(text);
  return SwfWriter().Tag(37, tag).GetBytes();
}

Bytes FieldsMovie() {
  using namespace Ambrel::Vyx::Test;
  return MovieFile({Ambrel::Test::Concat({EditTextTag(kInput, false, "in"), EditTextTag(kReadOnly, true, "out"),
                                          PlaceTag(1, kInput, 0, 0), PlaceTag(2, kReadOnly, 0, 1000)})});
}

class TextFieldBindingTest : public ScriptRootFixture {
 protected:
  void Play() {
    mpRoot->CreateVM();
    ASSERT_NE(Vm(), nullptr);
    ASSERT_TRUE(PlayRootMovie(FieldsMovie()));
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

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
