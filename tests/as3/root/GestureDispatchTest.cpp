// Gesture records through EventDispatcher::OnCoreEvent over a real script
// root: the class, type and phase by the record's kind and id, the
// record's modifier keys, records that make no event, and the offsets
// in the parent's space worked out on the first read, kept, and worked
// out afresh by a copy (against the parent's matrix of that moment, or
// none for a target without a parent).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/GestureEventClasses.h"
#include "as3/root/ScriptRoot.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

const UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
const NativeMethodRecord kTargetOwn = {RecordCall, nullptr, "target", nullptr, kAnyCount};

const char* const kGestureTypes[] = {"gesturePan",         "gestureZoom",        "gestureRotate",
                                     "gestureSwipe",       "gesturePressAndTap", "gestureTwoFingerTap"};

class GestureDispatchTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    const CountedValue root = ObjectValue(GetBoundScriptObject(RootClip()));
    ASSERT_NE(GetScriptObject(root), nullptr);
    mParent = New("flash.display.Sprite");
    mChild = New("flash.display.Sprite");
    Call(root, "addChild", {mParent});
    Call(mParent, "addChild", {mChild});
    for (const CountedValue* on : {&mParent, &mChild})
      for (const char* type : kGestureTypes) Call(*on, "addEventListener", {StringValue(type), Listener(&kTargetOwn)});
  }
  void TearDown() override {
    mParent = mChild = CountedValue();
    ScriptRootFixture::TearDown();
  }

  static CountedValue NumberOf(double d) {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }
  std::string Text(const Value& v, const char* name) { return Vm()->ValueToString(Read(v, name)).ToCStr(); }
  double Number(const Value& v, const char* name) {
    double d = -1;
    EXPECT_TRUE(Read(v, name).ToNumber(&d)) << name;
    return d;
  }
  // A pan at stage (30, 30) px with stage offset (20, 10) px.
  static GestureCoreEvent Pan() {
    GestureCoreEvent record;
    record.Id = kCoreEvent_GestureAll;
    record.GestureKind = 1;
    record.StagePosition = Render::PointF(600, 600);
    record.Offset = Render::PointF(400, 200);
    record.Scale = Render::PointF(1, 1);
    return record;
  }
  bool Send(const Value& target, const Vyx::CoreEvent& record) {
    Trail() = ListenerTrail();
    DisplayObject* display = DisplayObject::FromValue(target);
    return AsEventDispatcher(target)->OnCoreEvent(record, display ? display->GetDisplayObject() : nullptr);
  }

  CountedValue mParent, mChild;
};

TEST_F(GestureDispatchTest, TheKindPicksClassAndTypeAndTheIdTheTransformPhase) {
  struct Case {
    UInt32 Id;
    UInt32 Kind;
    const char* Type;  // null: no event
    const NativeClassRecord* Record;
    const char* Phase;
  };
  const Case cases[] = {
      {kCoreEvent_GestureBegin, 1, "gesturePan", &kTransformGestureEventClassRecord, "begin"},
      {kCoreEvent_GestureEnd, 2, "gestureZoom", &kTransformGestureEventClassRecord, "end"},
      {kCoreEvent_GestureUpdate, 3, "gestureRotate", &kTransformGestureEventClassRecord, "update"},
      {kCoreEvent_GestureAll, 4, "gestureSwipe", &kTransformGestureEventClassRecord, "all"},
      // Only transform gestures take their phase from the id.
      {kCoreEvent_GestureBegin, 5, "gesturePressAndTap", &kPressAndTapGestureEventClassRecord, "all"},
      {kCoreEvent_GestureUpdate, 6, "gestureTwoFingerTap", &kGestureEventClassRecord, "all"},
      {kCoreEvent_GestureAll, 0, nullptr, nullptr, nullptr},
      {kCoreEvent_GestureAll, 7, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.Id << " kind " << c.Kind);
    GestureCoreEvent record = Pan();
    record.Id = c.Id;
    record.GestureKind = c.Kind;
    EXPECT_TRUE(Send(mChild, record));
    if (!c.Type) {
      EXPECT_TRUE(Trail().Calls.empty());
      continue;
    }
    // At the child, then bubbling at the parent.
    ASSERT_EQ(Trail().Events.size(), 2u);
    const CountedValue& e = Trail().Events[0];
    GestureEvent* gesture = NativeInstanceOf<GestureEvent>(e, c.Record);
    ASSERT_NE(gesture, nullptr);
    EXPECT_EQ(Text(e, "type"), c.Type);
    EXPECT_EQ(Text(e, "phase"), c.Phase);
    EXPECT_EQ(GetScriptObject(Read(e, "target")), GetScriptObject(mChild));
    EXPECT_TRUE(gesture->HasFlag(Event::kFlag_Bubbles));
    EXPECT_FALSE(gesture->HasFlag(Event::kFlag_Cancelable));
    EXPECT_EQ(Number(e, "stageX"), 30);
    EXPECT_EQ(Number(e, "stageY"), 30);
  }
  // A plain record with a gesture id carries no gesture.
  EXPECT_TRUE(Send(mChild, Vyx::CoreEvent(kCoreEvent_GestureUpdate)));
  EXPECT_TRUE(Trail().Calls.empty());
}

TEST_F(GestureDispatchTest, EachModifierBitOfTheRecordSetsItsKeyAlone) {
  const char* const kKeys[3] = {"shiftKey", "ctrlKey", "altKey"};  // bits 1, 2 and 4
  for (UInt32 bit = 0; bit < 3; ++bit) {
    GestureCoreEvent record = Pan();
    record.Modifiers = UInt8(1u << bit);
    Send(mChild, record);
    ASSERT_FALSE(Trail().Events.empty()) << kKeys[bit];
    const CountedValue& e = Trail().Events[0];
    for (UInt32 key = 0; key < 3; ++key) EXPECT_EQ(Read(e, kKeys[key]).GetBool(), key == bit) << kKeys[bit];
    EXPECT_FALSE(Read(e, "commandKey").GetBool() || Read(e, "controlKey").GetBool()) << kKeys[bit];
  }
}

TEST_F(GestureDispatchTest, OffsetsAreWorkedOutOnceAndAfreshByACopy) {
  Write(mParent, "scaleX", NumberOf(2));
  Write(mParent, "scaleY", NumberOf(2));
  Send(mChild, Pan());
  ASSERT_FALSE(Trail().Events.empty());
  const CountedValue e = Trail().Events[0];
  EXPECT_EQ(Number(e, "offsetX"), 10);
  EXPECT_EQ(Number(e, "offsetY"), 5);
  // Kept: the parent's new scale changes nothing, and a set value stays.
  Write(mParent, "scaleX", NumberOf(4));
  EXPECT_EQ(Number(e, "offsetX"), 10);
  Write(e, "offsetX", NumberOf(7));
  EXPECT_EQ(Number(e, "offsetX"), 7);
  EXPECT_EQ(Number(e, "offsetY"), 5);
  // The copy works its offsets out again under the parent's matrix now.
  const CountedValue copy = Call(e, "clone");
  EXPECT_EQ(Number(copy, "offsetX"), 5);
  EXPECT_EQ(Number(copy, "offsetY"), 5);
}

// Setting one coordinate before any read works the local point out
// first, so the other one keeps its value under the target's matrix.
TEST_F(GestureDispatchTest, SettingLocalXFirstKeepsTheWorkedOutLocalY) {
  Write(mChild, "x", NumberOf(10));
  Write(mChild, "y", NumberOf(10));
  Write(mChild, "scaleX", NumberOf(2));
  Write(mChild, "scaleY", NumberOf(2));
  Send(mChild, Pan());
  ASSERT_FALSE(Trail().Events.empty());
  const CountedValue e = Trail().Events[0];
  Write(e, "localX", NumberOf(5));
  EXPECT_EQ(Number(e, "localX"), 5);
  EXPECT_EQ(Number(e, "localY"), 10);
}

TEST_F(GestureDispatchTest, ATargetWithoutAParentTakesTheStageOffsets) {
  const CountedValue lone = New("flash.display.Sprite");
  Write(lone, "scaleX", NumberOf(2));
  Write(lone, "x", NumberOf(10));
  Call(lone, "addEventListener", {StringValue("gesturePan"), Listener(&kTargetOwn)});
  Send(lone, Pan());
  ASSERT_EQ(Trail().Events.size(), 1u);
  const CountedValue& e = Trail().Events[0];
  EXPECT_EQ(Number(e, "offsetX"), 20);
  EXPECT_EQ(Number(e, "offsetY"), 10);
  // The local point still goes through the target's own matrix.
  EXPECT_EQ(Number(e, "localX"), 10);
  EXPECT_EQ(Number(e, "localY"), 30);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
