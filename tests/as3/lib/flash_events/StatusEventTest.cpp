// The TextEvent, ErrorEvent, IOErrorEvent, IMEEvent, ProgressEvent,
// TimerEvent and NetStatusEvent classes and the logging stub event classes
// through the VM: the constructor arguments each reads, the text and
// byte-count setters' conversions, clone and its class, toString, the
// logged ErrorEvent members and the constants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// These event classes fall into three groups, and the tests follow them: classes with working
// members, ErrorEvent and IMEEvent whose own clone or toString give only a default, and stubs
// whose members log and do nothing else. Events are made and changed through script names, and
// native pointers are used where script cannot reach, such as Clone, which a re-dispatch uses and
// which can give a plainer class than the original. LogLines is read after the calls it should
// account for, and the exact list also proves that the other calls logged nothing.
const char kTextEvent[] = "flash.events.TextEvent";
const char kErrorEvent[] = "flash.events.ErrorEvent";
const char kIOErrorEvent[] = "flash.events.IOErrorEvent";
const char kProgressEvent[] = "flash.events.ProgressEvent";

TEST(ProgressEvent, ByteCountsClampToUInt32) {
  struct Case {
    double In;
    const char* Out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions are cut off and not rounded, so 4294967294.9 gives 4294967294. Negative values and
  // NaN give 0, and values from 2^32 upwards, infinity included, stop at 4294967295 instead of
  // wrapping. 2147483648 guards against a detour through a signed integer.
  const Case cases[] = {
      {-5, "0"},          {3.9, "3"},         {nan, "0"},          {4294967296.0, "4294967295"},
      {-0.5, "0"},        {inf, "4294967295"}, {-inf, "0"},        {4294967294.9, "4294967294"},
      {2147483648.0, "2147483648"},
  };
  EventsTestVm vm;
  const CountedValue e = vm.New(kProgressEvent, {vm.StringValue("progress")});
  // Both fields go through the same cases, since each has its own setter.
  for (const char* field : {"bytesLoaded", "bytesTotal"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(vm.Write(e, field, NumberValue(c.In)), kNoError);
      EXPECT_EQ(vm.ToText(vm.Read(e, field)), c.Out) << field << " " << c.In;
    }
    // A string is converted with ToNumber; a throwing conversion stores nothing.
    EXPECT_EQ(vm.Write(e, field, vm.StringValue("12")), kNoError);
    // The count must still be the 12 written just before, so the conversion has to finish before
    // the field is touched.
    EXPECT_EQ(vm.Write(e, field, vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
    EXPECT_EQ(vm.ToText(vm.Read(e, field)), "12") << field;
  }
}

TEST(ProgressEvent, ConstructorIgnoresTheCountsAndCloneCopiesThem) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kProgressEvent, {vm.StringValue("progress"), BoolValue(true), BoolValue(false),
                                                 NumberValue(10), NumberValue(20)});
  // The constructor was given 10 and 20 and leaves both counts at 0.
  EXPECT_EQ(vm.ToText(vm.Read(e, "bytesLoaded")), "0");
  EXPECT_EQ(vm.ToText(vm.Read(e, "bytesTotal")), "0");
  ProgressEvent* native = NativeInstanceOf<ProgressEvent>(e, &kProgressEventClassRecord);
  ASSERT_NE(native, nullptr);
  // Set natively because the constructor does not take the counts. The largest 32-bit value shows
  // that the text form prints it unsigned.
  native->SetBytesLoaded(7);
  native->SetBytesTotal(4294967295u);
  EXPECT_EQ(vm.Text(e, "toString"),
            "[ProgressEvent type=\"progress\" bubbles=true cancelable=false eventPhase=2 bytesLoaded=7 "
            "bytesTotal=4294967295]");
  const CountedValue copy = vm.Call(e, "clone");
  ASSERT_NE(NativeInstanceOf<ProgressEvent>(copy, &kProgressEventClassRecord), nullptr);
  // The copy has to be a separate object, or the equal texts below would prove nothing.
  EXPECT_NE(GetScriptObject(copy), GetScriptObject(e));
  EXPECT_EQ(vm.Text(copy, "toString"), vm.Text(e, "toString"));
}

TEST(TextEvent, TextSetterConversions) {
  EventsTestVm vm;
  // The constructor's fourth argument is the text, by ToString.
  const CountedValue e =
      vm.New(kTextEvent, {vm.StringValue("textInput"), BoolValue(true), BoolValue(true), vm.StringValue("abc")});
  EXPECT_EQ(vm.ToText(vm.Read(e, "text")), "abc");
  // A number passed as the text is converted to its string form, here "5".
  const CountedValue number =
      vm.New(kTextEvent, {vm.StringValue("link"), BoolValue(false), BoolValue(false), vm.Make(I(5))});
  EXPECT_EQ(vm.ToText(vm.Read(number, "text")), "5");
  EXPECT_EQ(vm.ToText(vm.Read(vm.New(kTextEvent, {vm.StringValue("link")}), "text")), "");
  struct Case {
    Arg In;
    const char* Out;
  };
  // The null row cannot tell a stored null from the text "null", because ToText writes both alike;
  // the IsNullArgument check after the loop tells them apart.
  const Case cases[] = {
      {S("typed"), "typed"}, {Arg{Arg::Null}, "null"}, {Arg{Arg::Undefined}, "undefined"}, {I(42), "42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vm.Write(e, "text", vm.Make(c.In)), kNoError);
    EXPECT_EQ(vm.ToText(vm.Read(e, "text")), c.Out);
  }
  // null is kept as null, not as the text "null".
  EXPECT_EQ(vm.Write(e, "text", CountedValue(Value::GetNullConst())), kNoError);
  // Reading gives a real null back, so script can compare the property with null.
  EXPECT_TRUE(IsNullArgument(vm.Read(e, "text")));
  EXPECT_EQ(vm.Write(e, "text", vm.StringValue("kept")), kNoError);
  // The text "kept" must survive this write, and the toString below shows it once more.
  EXPECT_EQ(vm.Write(e, "text", vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
  EXPECT_EQ(vm.ToText(vm.Read(e, "text")), "kept");
  EXPECT_EQ(vm.Text(e, "toString"),
            "[TextEvent type=\"textInput\" bubbles=true cancelable=true eventPhase=2 text=\"kept\"]");
  const CountedValue copy = vm.Call(e, "clone");
  EXPECT_EQ(vm.Text(copy, "toString"), vm.Text(e, "toString"));
}

TEST(ErrorEvent, MembersLogAndTheNativeCopyIsATextEvent) {
  EventsTestVm vm;
  // The text comes from a setter inherited from TextEvent, which works although the members of
  // ErrorEvent itself only log.
  const CountedValue e = vm.New(kErrorEvent, {vm.StringValue("error"), BoolValue(true)});
  EXPECT_EQ(vm.Write(e, "text", vm.StringValue("failed")), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(e, "errorID")), "0");
  // The script clone gives null and no copy; the native Clone further down is a different path and
  // does make one.
  EXPECT_TRUE(IsNullArgument(vm.Call(e, "clone")));
  EXPECT_EQ(vm.Text(e, "toString"), "");
  // The lines follow the order of the three calls above. Writing text adds none.
  EXPECT_EQ(vm.LogLines(2), (std::vector<std::string>{"The method ErrorEvent::errorIDGet() is not implemented\n",
                                                      "The method ErrorEvent::clone() is not implemented\n",
                                                      "The method ErrorEvent::toString() is not implemented\n"}));
  // The copy a re-dispatch makes: a TextEvent with the type, flags and text.
  TextEvent* native = NativeInstanceOf<TextEvent>(e, &kTextEventClassRecord);
  ASSERT_NE(native, nullptr);
  CountedValue copy;
  copy.AdoptObject(native->Clone());
  ASSERT_NE(NativeInstanceOf<TextEvent>(copy, &kTextEventClassRecord), nullptr);
  // The copy has lost the ErrorEvent class: it is a TextEvent that keeps the type, the flags and
  // the text.
  EXPECT_EQ(NativeInstanceOf<TextEvent>(copy, &kErrorEventClassRecord), nullptr);
  EXPECT_EQ(vm.Text(copy, "toString"),
            "[TextEvent type=\"error\" bubbles=true cancelable=false eventPhase=2 text=\"failed\"]");
}

TEST(IOErrorEvent, OwnTextToStringCloneAndInheritedErrorID) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kIOErrorEvent, {vm.StringValue("ioError"), BoolValue(false), BoolValue(true),
                                                vm.StringValue("Error reading missing.swf")});
  EXPECT_EQ(vm.ToText(vm.Read(e, "text")), "Error reading missing.swf");
  // This text form leaves out cancelable and eventPhase, so comparing the texts of two events says
  // nothing about those fields.
  EXPECT_EQ(vm.Text(e, "toString"), "[IOErrorEvent type=\"ioError\" bubbles=false text=\"Error reading missing.swf\"]");
  const CountedValue copy = vm.Call(e, "clone");
  ASSERT_NE(NativeInstanceOf<IOErrorEvent>(copy, &kIOErrorEventClassRecord), nullptr);
  EXPECT_EQ(vm.Text(copy, "toString"), vm.Text(e, "toString"));
  // Checked on its own because the text form does not show it.
  EXPECT_TRUE(vm.Read(copy, "cancelable").GetBool());
  // errorID is inherited, so the line it logs names ErrorEvent and not IOErrorEvent.
  EXPECT_EQ(vm.ToText(vm.Read(e, "errorID")), "0");
  // One line in total: the clone and toString of this class are its own and do not fall back to
  // the logging ones of ErrorEvent.
  EXPECT_EQ(vm.LogLines(2), (std::vector<std::string>{"The method ErrorEvent::errorIDGet() is not implemented\n"}));
  // Without a fourth argument the text is empty; a throwing one ends construction.
  EXPECT_EQ(vm.ToText(vm.Read(vm.New(kIOErrorEvent, {vm.StringValue("ioError")}), "text")), "");
  Error error;
  // The text argument is converted during construction, and its exception reaches the caller.
  vm.New(kIOErrorEvent, {vm.StringValue("ioError"), BoolValue(false), BoolValue(false), vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
  // The same variable is reused, so the new error must replace the previous one.
  vm.New(kIOErrorEvent, {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
}

TEST(TimerAndIMEEvent, TextFormsCopiesAndLoggedMembers) {
  EventsTestVm vm;
  const CountedValue timer = vm.New("flash.events.TimerEvent", {vm.StringValue("timer")});
  // A TimerEvent adds no fields of its own to the common ones.
  EXPECT_EQ(vm.Text(timer, "toString"), "[TimerEvent type=\"timer\" bubbles=false cancelable=false eventPhase=2]");
  const CountedValue timerCopy = vm.Call(timer, "clone");
  ASSERT_NE(NativeInstanceOf<TimerEvent>(timerCopy, &kTimerEventClassRecord), nullptr);
  EXPECT_NE(GetScriptObject(timerCopy), GetScriptObject(timer));
  EXPECT_TRUE(vm.Call(timer, "updateAfterEvent").IsUndefined());

  const CountedValue ime = vm.New("flash.events.IMEEvent", {vm.StringValue("imeComposition"), BoolValue(true)});
  EXPECT_EQ(vm.Write(ime, "text", vm.StringValue("kana")), kNoError);
  // Unlike the same call on an ErrorEvent, this one answers null without logging.
  EXPECT_TRUE(IsNullArgument(vm.Call(ime, "clone")));
  EXPECT_EQ(vm.Text(ime, "toString"), "");
  // The copy a re-dispatch makes is a TextEvent with the text.
  CountedValue copy;
  // Goes through the TextEvent record because the native copy is made at that level, which is why
  // the text below says TextEvent and not IMEEvent.
  copy.AdoptObject(NativeInstanceOf<TextEvent>(ime, &kTextEventClassRecord)->Clone());
  EXPECT_EQ(vm.Text(copy, "toString"),
            "[TextEvent type=\"imeComposition\" bubbles=true cancelable=false eventPhase=2 text=\"kana\"]");
  // Only updateAfterEvent logs.
  EXPECT_EQ(vm.LogLines(2), (std::vector<std::string>{"The method TimerEvent::updateAfterEvent() is not implemented\n"}));
}

TEST(NetStatusEvent, InfoIsAFreshObjectAndItsSetterTakesOnlyPresentFields) {
  EventsTestVm vm;
  // The fourth argument is the code and the fifth the level; script sees them only as fields of
  // the info object.
  const CountedValue e = vm.New("flash.events.NetStatusEvent", {vm.StringValue("netStatus"), BoolValue(false),
                                                                 BoolValue(false), vm.StringValue("NetConnection.Ok"),
                                                                 vm.StringValue("status")});
  const CountedValue first = vm.Read(e, "info");
  const CountedValue second = vm.Read(e, "info");
  ASSERT_NE(GetScriptObject(first), nullptr);
  // Each read of info builds a new object, so changing the one a read returned does not change the
  // event.
  EXPECT_NE(GetScriptObject(first), GetScriptObject(second));
  EXPECT_EQ(vm.ToText(vm.Read(second, "code")), "NetConnection.Ok");
  EXPECT_EQ(vm.ToText(vm.Read(second, "level")), "status");
  struct Case {
    std::vector<std::pair<const char*, const char*>> Fields;  // set on a plain object
    const char* Code;
    const char* Level;
  };
  // The rows run on one event and build on each other: "Changed" from the first row must still be
  // there in the second, which sets only the level, and the empty object of the third changes
  // neither field.
  const Case cases[] = {
      {{{"code", "Changed"}}, "Changed", "status"},  // no level: level unchanged
      {{{"level", "error"}}, "Changed", "error"},
      {{}, "Changed", "error"},
  };
  for (const Case& c : cases) {
    CountedValue info = vm.NewObject();
    for (const auto& f : c.Fields) EXPECT_EQ(vm.Write(info, f.first, vm.StringValue(f.second)), kNoError);
    EXPECT_EQ(vm.Write(e, "info", info), kNoError);
    // The set object is not kept.
    EXPECT_EQ(vm.Write(info, "code", vm.StringValue("later")), kNoError);
    EXPECT_EQ(vm.ToText(vm.Read(vm.Read(e, "info"), "code")), c.Code);
    EXPECT_EQ(vm.ToText(vm.Read(vm.Read(e, "info"), "level")), c.Level);
  }
  // Values that are not objects change nothing.
  for (const CountedValue& v :
       std::vector<CountedValue>{CountedValue(Value::GetNullConst()), CountedValue(), vm.StringValue("x"), IntValue(3)})
    EXPECT_EQ(vm.Write(e, "info", v), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(vm.Read(e, "info"), "code")), "Changed");
  // This class has its own text form: it adds info and target and leaves out eventPhase. The info
  // object appears in its generic form, so code and level have to be read separately.
  EXPECT_EQ(vm.Text(e, "toString"),
            "[NetStatusEvent type=\"netStatus\" bubbles=false cancelable=false info=[object Object] target=null]");
  const CountedValue copy = vm.Call(e, "clone");
  ASSERT_NE(NativeInstanceOf<NetStatusEvent>(copy, &kNetStatusEventClassRecord), nullptr);
  // The level comes from the second row above, so the copy takes the current fields and not the
  // constructor's arguments.
  EXPECT_EQ(vm.ToText(vm.Read(vm.Read(copy, "info"), "level")), "error");
  const CountedValue bare = vm.New("flash.events.NetStatusEvent", {vm.StringValue("netStatus")});
  EXPECT_EQ(vm.ToText(vm.Read(vm.Read(bare, "info"), "code")), "");
}

TEST(StatusEvents, ClassConstants) {
  struct Case {
    const char* Owner;
    const char* Name;
    const char* Value;
  };
  // The rows name the class that declares the constant, so a constant placed on a neighbouring
  // class is noticed.
  const Case cases[] = {
      {kTextEvent, "LINK", "link"},           {kTextEvent, "TEXT_INPUT", "textInput"},
      {kErrorEvent, "ERROR", "error"},        {kIOErrorEvent, "IO_ERROR", "ioError"},
      {kProgressEvent, "PROGRESS", "progress"}, {kProgressEvent, "SOCKET_DATA", "socketData"},
      {"flash.events.IMEEvent", "IME_COMPOSITION", "imeComposition"},
      {"flash.events.NetStatusEvent", "NET_STATUS", "netStatus"},
      {"flash.events.TimerEvent", "TIMER", "timer"}, {"flash.events.TimerEvent", "TIMER_COMPLETE", "timerComplete"},
  };
  EventsTestVm vm;
  for (const Case& c : cases) EXPECT_EQ(vm.Constant(c.Owner, c.Name), c.Value) << c.Name;
}

// The classes whose own members only log: constants, what the constructor
// keeps, the instance kind, and the logged member.
TEST(StatusEvents, StubClassesConstructAndLogTheirMembers) {
  // One row per stub class, with Owner given without its package. Member is null where the class
  // has no logging getter to try.
  struct Case {
    const char* Owner;
    std::vector<std::pair<const char*, const char*>> Constants;
    bool Text;           // a TextEvent instance (else a plain Event)
    const char* Member;  // an own getter that logs
  };
  const Case cases[] = {
      {"DataEvent", {{"DATA", "data"}, {"UPLOAD_COMPLETE_DATA", "uploadCompleteData"}}, true, "data"},
      {"AsyncErrorEvent", {{"ASYNC_ERROR", "asyncError"}}, true, nullptr},
      {"SecurityErrorEvent", {{"SECURITY_ERROR", "securityError"}}, true, nullptr},
      {"StatusEvent", {{"STATUS", "status"}}, false, "code"},
      {"SyncEvent", {{"SYNC", "sync"}}, false, "changeList"},
      {"ActivityEvent", {{"ACTIVITY", "activity"}}, false, "activating"},
      {"FullScreenEvent", {{"FULL_SCREEN", "fullScreen"}}, false, "fullScreen"},
      {"HTTPStatusEvent", {{"HTTP_RESPONSE_STATUS", "httpResponseStatus"}, {"HTTP_STATUS", "httpStatus"}}, false,
       "status"},
      {"ContextMenuEvent", {{"MENU_ITEM_SELECT", "menuItemSelect"}, {"MENU_SELECT", "menuSelect"}}, false,
       "mouseTarget"},
  };
  for (const Case& c : cases) {
    // A fresh VM for each class keeps the log to the lines of that class.
    EventsTestVm vm;
    const std::string owner = std::string("flash.events.") + c.Owner;
    // Constants are real values even on these classes, and reading them logs nothing.
    for (const auto& k : c.Constants) EXPECT_EQ(vm.Constant(owner.c_str(), k.first), k.second) << k.first;
    // Type and flags are kept, and the text of the text-shaped ones; the
    // further arguments are not read.
    const CountedValue e = vm.New(owner.c_str(), {vm.StringValue("t"), BoolValue(true), BoolValue(false),
                                                  vm.StringValue("x"), vm.StringValue("y")});
    ASSERT_NE(GetScriptObject(e), nullptr) << c.Owner;
    EXPECT_EQ(vm.ToText(vm.Read(e, "type")), "t") << c.Owner;
    EXPECT_EQ(vm.ToText(vm.Read(e, "bubbles")), "true") << c.Owner;
    EXPECT_EQ(vm.ToText(vm.Read(e, "cancelable")), "false") << c.Owner;
    // The expected kind is compared both ways, so a class that should be a plain event fails here
    // if it turns out to be a TextEvent.
    EXPECT_EQ(NativeInstanceOf<TextEvent>(e, &kTextEventClassRecord) != nullptr, c.Text) << c.Owner;
    // The fourth argument "x" becomes the text for this kind only.
    if (c.Text) EXPECT_EQ(vm.ToText(vm.Read(e, "text")), "x") << c.Owner;
    std::vector<std::string> expected;
    if (c.Member) {
      // The answer is dropped, since only the logged line matters here.
      vm.Read(e, c.Member);
      // These stubs log the bare member name with no class in front, unlike the
      // "ErrorEvent::errorIDGet()" form used elsewhere.
      expected.push_back(std::string("The method ") + c.Member + "() is not implemented\n");
    }
    vm.Call(e, "toString");
    expected.push_back("The method toString() is not implemented\n");
    // An exact list in call order: the getter's line first, if there is one, then the one from
    // toString. Construction and the reads of type, flags and text must not add to it.
    EXPECT_EQ(vm.LogLines(2), expected) << c.Owner;
  }
}

TEST(AsyncErrorEvent, ErrorIsAVariableAndCopiesAreTextEvents) {
  EventsTestVm vm;
  const CountedValue e = vm.New("flash.events.AsyncErrorEvent", {vm.StringValue("asyncError")});
  // The variable starts as null and not as undefined.
  EXPECT_TRUE(IsNullArgument(vm.Read(e, "error")));
  const CountedValue error = vm.NewObject();
  EXPECT_EQ(vm.Write(e, "error", error), kNoError);
  // The same object comes back, so the event holds a reference to it and no copy.
  EXPECT_EQ(GetScriptObject(vm.Read(e, "error")), GetScriptObject(error));
  EXPECT_EQ(vm.Write(e, "text", vm.StringValue("lost")), kNoError);
  CountedValue copy;
  // The native copy is a TextEvent, a class that does not declare the error variable; what it
  // carries over is the type, the flags and the text.
  copy.AdoptObject(NativeInstanceOf<TextEvent>(e, &kTextEventClassRecord)->Clone());
  EXPECT_EQ(vm.Text(copy, "toString"),
            "[TextEvent type=\"asyncError\" bubbles=false cancelable=false eventPhase=2 text=\"lost\"]");
  // Writing null has to clear the reference to the object held before.
  EXPECT_EQ(vm.Write(e, "error", CountedValue(Value::GetNullConst())), kNoError);
  EXPECT_TRUE(IsNullArgument(vm.Read(e, "error")));
}

// The creators of a dispatcher's load events run the classes'
// constructors: a long URL's text comes through whole.
TEST(LoadEventCreators, ProgressAndIOErrorEventsComeFromTheirConstructors) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  // The creators take the native dispatcher, so the script value is turned into one first.
  EventDispatcher* dispatcher = AsEventDispatcher(d);
  ASSERT_NE(dispatcher, nullptr);
  CountedValue progress;
  progress.AdoptObject(CreateProgressEvent(dispatcher, vm.Str("progress")));
  ASSERT_NE(GetScriptObject(progress), nullptr);
  // A working native setter shows that the creator made a true ProgressEvent and not only an
  // object with its name.
  NativeInstanceOf<ProgressEvent>(progress, &kProgressEventClassRecord)->SetBytesLoaded(7);
  EXPECT_EQ(vm.Text(progress, "toString"),
            "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 bytesLoaded=7 "
            "bytesTotal=0]");
  // The longer text comes to 14 + 3000 + 4 = 3018 characters, enough to be cut if the message went
  // through a small fixed buffer on its way. The short one is the ordinary case.
  const std::string url(3000, 'u');
  for (const std::string& text : {std::string("Error reading missing.swf"), "Error reading " + url + ".swf"}) {
    CountedValue error;
    error.AdoptObject(CreateIOErrorEvent(dispatcher, text.c_str()));
    ASSERT_NE(GetScriptObject(error), nullptr);
    // The whole text is compared, its end included, so a cut anywhere in the long one fails.
    EXPECT_EQ(vm.Text(error, "toString"), "[IOErrorEvent type=\"ioError\" bubbles=false text=\"" + text + "\"]");
    // The text form of an IOErrorEvent does not show this flag, so it is read from the native
    // event.
    EXPECT_FALSE(NativeInstanceOf<Event>(error, &kEventClassRecord)->HasFlag(Event::kFlag_Cancelable));
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
