// Dispatch through the VM: the target alone for plain dispatchers, the
// three phases along a test display tree, the stop flags, the default
// action, re-dispatch, listener exceptions, re-entrant dispatch and the
// listener snapshot.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Strings = std::vector<std::string>;

// name@phase: what a listener saw.
EventsTestVm::Body RecordPhase(const char* name) {
  const std::string tag = name;
  return [tag](EventsTestVm& vm, const Value& event) {
    vm.Trace.back() = tag + "@" + vm.ToText(vm.Read(event, "eventPhase"));
  };
}

TEST(EventDispatch, PlainDispatcherReachesItsTargetListenersOnly) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  CountedValue target, current;
  vm.Add(d, "t", vm.Listener("Capture"), true);
  vm.Add(d, "t", vm.Listener("Target", [&](EventsTestVm& v, const Value& event) {
    v.Trace.back() += "@" + v.ToText(v.Read(event, "eventPhase"));
    target = v.Read(event, "target");
    current = v.Read(event, "currentTarget");
  }));
  EXPECT_TRUE(vm.Dispatch(d, vm.NewEvent("t", true)));
  EXPECT_EQ(vm.Trace, (Strings{"Target@2"}));
  EXPECT_EQ(GetScriptObject(target), GetScriptObject(d));
  EXPECT_EQ(GetScriptObject(current), GetScriptObject(d));
}

// root > middle > leaf, capture and target/bubble listeners on each.
TEST(EventDispatch, ThreePhasesAlongTheAncestors) {
  struct Case {
    bool Bubbles;
    Strings Expected;
  };
  const Case cases[] = {
      {false, {"rootC@1", "middleC@1", "leafT@2"}},
      {true, {"rootC@1", "middleC@1", "leafT@2", "middleT@3", "rootT@3"}},
  };
  for (const Case& c : cases) {
    EventsTestVm vm;
    std::vector<TreeDispatcher*> nodes;
    const std::vector<CountedValue> chain = vm.NewChain(3, &nodes);
    const char* names[3] = {"root", "middle", "leaf"};
    for (UInt32 i = 0; i < 3; ++i) {
      const std::string capture = std::string(names[i]) + "C";
      const std::string target = std::string(names[i]) + "T";
      vm.Add(chain[i], "t", vm.Listener(capture.c_str(), RecordPhase(capture.c_str())), true);
      vm.Add(chain[i], "t", vm.Listener(target.c_str(), RecordPhase(target.c_str())));
    }
    const CountedValue e = vm.NewEvent("t", c.Bubbles);
    EXPECT_TRUE(vm.Dispatch(chain[2], e));
    EXPECT_EQ(vm.Trace, c.Expected);
    // The last node visited stays current; the target is the leaf.
    EXPECT_EQ(GetScriptObject(vm.Read(e, "target")), GetScriptObject(chain[2]));
    EXPECT_EQ(GetScriptObject(vm.Read(e, "currentTarget")), GetScriptObject(chain[c.Bubbles ? 0 : 2]));
  }
}

TEST(EventDispatch, StopFlagsEndPropagation) {
  struct Case {
    const char* Stop;  // member called by the first target listener
    Strings Expected;
  };
  const Case cases[] = {
      {"stopPropagation", {"First", "Second"}},
      {"stopImmediatePropagation", {"First"}},
  };
  for (const Case& c : cases) {
    EventsTestVm vm;
    std::vector<TreeDispatcher*> nodes;
    const std::vector<CountedValue> chain = vm.NewChain(2, &nodes);
    const std::string stop = c.Stop;
    vm.Add(chain[1], "t", vm.Listener("First", [stop](EventsTestVm& v, const Value& e) { v.Call(e, stop.c_str()); }));
    vm.Add(chain[1], "t", vm.Listener("Second"));
    vm.Add(chain[0], "t", vm.Listener("Parent"));
    vm.Dispatch(chain[1], vm.NewEvent("t", true));
    EXPECT_EQ(vm.Trace, c.Expected) << c.Stop;
  }
  // Stopped in the capture phase: the target is never reached.
  EventsTestVm vm;
  std::vector<TreeDispatcher*> nodes;
  const std::vector<CountedValue> chain = vm.NewChain(2, &nodes);
  vm.Add(chain[0], "t", vm.Listener("RootC", [](EventsTestVm& v, const Value& e) { v.Call(e, "stopPropagation"); }),
         true);
  vm.Add(chain[1], "t", vm.Listener("Leaf"));
  vm.Dispatch(chain[1], vm.NewEvent("t", true));
  EXPECT_EQ(vm.Trace, (Strings{"RootC"}));
}

TEST(EventDispatch, PreventedDefaultMakesDispatchAnswerFalse) {
  for (bool cancelable : {false, true}) {
    EventsTestVm vm;
    const CountedValue d = vm.NewDispatcher();
    vm.Add(d, "t", vm.Listener("L", [](EventsTestVm& v, const Value& e) { v.Call(e, "preventDefault"); }));
    EXPECT_EQ(vm.Dispatch(d, vm.NewEvent("t", false, cancelable)), !cancelable);
  }
}

// Dispatching the event being dispatched sends a copy; the first event
// keeps its own phase and target.
TEST(EventDispatch, RedispatchFromAListenerSendsAClone) {
  EventsTestVm vm;
  std::vector<TreeDispatcher*> nodes;
  const std::vector<CountedValue> chain = vm.NewChain(2, &nodes);
  const CountedValue other = vm.NewDispatcher();
  std::vector<const ScriptObject*> seen;
  vm.Add(other, "t", vm.Listener("Other", [&](EventsTestVm& v, const Value& e) {
    seen.push_back(GetScriptObject(e));
    EXPECT_EQ(GetScriptObject(v.Read(e, "target")), GetScriptObject(other));
  }));
  vm.Add(chain[1], "t", vm.Listener("Leaf", [&](EventsTestVm& v, const Value& e) {
    seen.push_back(GetScriptObject(e));
    EXPECT_TRUE(v.Dispatch(other, e));
  }));
  const CountedValue e = vm.NewEvent("t", true);
  vm.Dispatch(chain[1], e);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], GetScriptObject(e));
  EXPECT_NE(seen[1], GetScriptObject(e));
  EXPECT_EQ(GetScriptObject(vm.Read(e, "target")), GetScriptObject(chain[1]));
  EXPECT_EQ(vm.ToText(vm.Read(e, "eventPhase")), "3");
  // Dispatched once: dispatching again sends a copy, so the original's
  // target stays.
  vm.Dispatch(other, e);
  EXPECT_EQ(GetScriptObject(vm.Read(e, "target")), GetScriptObject(chain[1]));
}

// A listener that throws: its error goes to the host log, later
// listeners and nodes are skipped, the node is no longer advanced and
// dispatchEvent returns normally.
TEST(EventDispatch, ThrowingListenerIsLoggedAndEndsTheDispatch) {
  EventsTestVm vm;
  std::vector<TreeDispatcher*> nodes;
  const std::vector<CountedValue> chain = vm.NewChain(2, &nodes);
  vm.Add(chain[1], "t", vm.Listener("Thrower", [](EventsTestVm& v, const Value&) { v->ThrowRangeError(2006); }));
  vm.Add(chain[1], "t", vm.Listener("Later"));
  vm.Add(chain[0], "t", vm.Listener("Parent"));
  Error error;
  EXPECT_TRUE(vm.Dispatch(chain[1], vm.NewEvent("t", true), &error));
  EXPECT_EQ(error, kNoError);
  EXPECT_EQ(vm.Trace, (Strings{"Thrower"}));
  const Strings logged = vm.LogLines(HostLog::kType_UncaughtException);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("RangeError"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("2006"), std::string::npos) << logged[0];
  EXPECT_TRUE(nodes[1]->NotAdvanced);
  EXPECT_FALSE(nodes[0]->NotAdvanced);
}

TEST(EventDispatch, ListenerThatCannotBeCalledIsReportedLikeAnException) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  vm.Call(d, "addEventListener", {vm.StringValue("t"), IntValue(5)});
  vm.Call(d, "addEventListener", {vm.StringValue("t"), vm.Listener("Later")});
  EXPECT_TRUE(vm.Dispatch(d, vm.NewEvent("t")));
  EXPECT_TRUE(vm.Trace.empty());
  const Strings logged = vm.LogLines(HostLog::kType_UncaughtException);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("1006"), std::string::npos) << logged[0];
}

// A listener that dispatches again without end stops at the VM's call
// depth: the innermost call fails with Error 1023, which is reported, and
// every outer dispatch returns normally.
TEST(EventDispatch, EndlessReentrantDispatchStopsAtTheCallDepthLimit) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  UInt32 depth = 0;
  // The body leaves any error pending for the dispatch that called it.
  vm.Add(d, "t", vm.Listener("Again", [&](EventsTestVm& v, const Value& e) {
    ++depth;
    CountedValue event(e);
    CountedValue result;
    v.CallMethod(d, "dispatchEvent", &result, 1, &event);
  }));
  EXPECT_TRUE(vm.Dispatch(d, vm.NewEvent("t")));
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_GT(depth, 10u);
  EXPECT_LE(depth, VirtualMachine::kMaxNativeDepth);
  const Strings logged = vm.LogLines(HostLog::kType_UncaughtException);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("1023"), std::string::npos) << logged[0];
}

// 40 ancestors: more than the inline room of the ancestor array.
TEST(EventDispatch, DeepChainCollectsEveryAncestor) {
  EventsTestVm vm;
  std::vector<TreeDispatcher*> nodes;
  const std::vector<CountedValue> chain = vm.NewChain(41, &nodes);
  const CountedValue capture = vm.Listener("C");
  for (UInt32 i = 0; i < 40; ++i) vm.Add(chain[i], "t", capture, true);
  // An ancestor without script object is left out.
  nodes[7]->Unbound = true;
  vm.Dispatch(chain[40], vm.NewEvent("t"));
  EXPECT_EQ(vm.Trace.size(), 39u);
}

// The listeners of a node are fixed when its turn comes: one added
// meanwhile waits for the next dispatch, one removed meanwhile is still
// called. Lists of 1, 3 and 12 entries (the snapshot's inline room is 10).
TEST(EventDispatch, ListenersChangedDuringTheirNodesTurn) {
  for (UInt32 count : {1u, 3u, 12u}) {
    EventsTestVm vm;
    const CountedValue d = vm.NewDispatcher();
    std::vector<CountedValue> listeners;
    const CountedValue added = vm.Listener("Added");
    listeners.push_back(vm.Listener("First", [&](EventsTestVm& v, const Value&) {
      v.Add(d, "t", added);
      if (listeners.size() > 1) v.Call(d, "removeEventListener", {v.StringValue("t"), listeners.back()});
    }));
    for (UInt32 i = 1; i < count; ++i) listeners.push_back(vm.Listener("Other"));
    for (const CountedValue& l : listeners) vm.Add(d, "t", l);
    vm.Dispatch(d, vm.NewEvent("t"));
    EXPECT_EQ(vm.Trace.size(), count) << count;
    EXPECT_EQ(std::count(vm.Trace.begin(), vm.Trace.end(), "Added"), 0) << count;
    vm.Trace.clear();
    vm.Dispatch(d, vm.NewEvent("t"));
    EXPECT_EQ(vm.Trace.back(), "Added") << count;
  }
}

TEST(EventDispatch, DispatchEventArgumentErrors) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  Error error;
  vm.Dispatch(d, CountedValue(Value::GetNullConst()), &error);
  EXPECT_EQ(error, Error("TypeError", 1009));
  vm.Dispatch(d, vm.NewObject(), &error);
  EXPECT_EQ(error, Error("TypeError", 1034));
  vm.Call(d, "dispatchEvent", {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
}

// The movie root's dispatch of broadcast events: one node, one phase, an
// event that stays at phase 2 and is not marked dispatched.
TEST(EventDispatch, NamedEventReachesOneNodeAndPhase) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  EventDispatcher* dispatcher = AsEventDispatcher(d);
  EXPECT_TRUE(dispatcher->DispatchNamedEvent(vm.Str("enterFrame"), GetScriptObject(d), false));
  CountedValue seen;
  vm.Add(d, "enterFrame", vm.Listener("Target", [&](EventsTestVm&, const Value& e) { seen = e; }));
  vm.Add(d, "enterFrame", vm.Listener("Capture"), true);
  EXPECT_TRUE(dispatcher->DispatchNamedEvent(vm.Str("enterFrame"), GetScriptObject(d), false));
  EXPECT_EQ(vm.Trace, (Strings{"Target"}));
  const Event* event = NativeInstanceOf<Event>(seen, &kEventClassRecord);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetPhase(), 2u);
  EXPECT_FALSE(event->HasFlag(Event::kFlag_Dispatched));
  EXPECT_FALSE(event->HasFlag(Event::kFlag_Bubbles));
  EXPECT_EQ(event->GetTarget(), GetScriptObject(d));

  // With an exception pending nothing runs and a line is logged.
  vm->ThrowTypeError(1009);
  EXPECT_TRUE(dispatcher->DispatchNamedEvent(vm.Str("enterFrame"), GetScriptObject(d), false));
  vm->ClearException();
  EXPECT_EQ(vm.Trace.size(), 1u);
  EXPECT_EQ(vm.LogLines(HostLog::kType_UncaughtException),
            (Strings{"Can't dispatch 'enterFrame' - exception is not cleared"}));
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
