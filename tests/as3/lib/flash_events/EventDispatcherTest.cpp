// EventDispatcher's listener tables through the VM: order by priority
// and insertion, duplicates, phases, removal, weak listeners and the
// collector visit, the queries, the mouse counters and the broadcast
// bookkeeping of display dispatchers.
#include <gtest/gtest.h>

#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Strings = std::vector<std::string>;

TEST(EventDispatcher, ListenersRunByDescendingPriorityThenInsertion) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  vm.Add(d, "change", vm.Listener("A"), false, 0);
  vm.Add(d, "change", vm.Listener("B"), false, 5);
  vm.Add(d, "change", vm.Listener("C"), false, 5);
  vm.Add(d, "change", vm.Listener("D"), false, -1);
  EXPECT_TRUE(vm.Dispatch(d, vm.NewEvent("change")));
  // B and C share priority 5 and keep the order they were added in. A at 0 follows although it was
  // added first, and D at -1 comes last.
  EXPECT_EQ(vm.Trace, (Strings{"B", "C", "A", "D"}));
}

TEST(EventDispatcher, DuplicateAddKeepsFirstRegistrationAndItsPriority) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  const CountedValue a = vm.Listener("A");
  vm.Add(d, "change", a, false, 0);
  vm.Add(d, "change", vm.Listener("B"), false, 5);
  vm.Add(d, "change", a, false, 10);
  vm.Dispatch(d, vm.NewEvent("change"));
  // Had the third call moved A to priority 10, A would run before B. It must not run twice either.
  EXPECT_EQ(vm.Trace, (Strings{"B", "A"}));
}

TEST(EventDispatcher, CaptureAndTargetRegistrationsAreSeparate) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  const CountedValue a = vm.Listener("A");
  // The same function may be registered once per phase, and neither registration counts as a
  // duplicate of the other.
  vm.Add(d, "change", a, true);
  vm.Add(d, "change", a, false);
  // A dispatcher without display object has no capture phase.
  vm.Dispatch(d, vm.NewEvent("change"));
  EXPECT_EQ(vm.Trace, (Strings{"A"}));

  // Without the third argument the removal applies to the target phase only. The capture entry
  // remains, so hasEventListener still answers true until the next removal names that phase.
  vm.Call(d, "removeEventListener", {vm.StringValue("change"), a});
  EXPECT_TRUE(vm.Call(d, "hasEventListener", {vm.StringValue("change")}).GetBool());
  vm.Call(d, "removeEventListener", {vm.StringValue("change"), a, BoolValue(true)});
  EXPECT_FALSE(vm.Call(d, "hasEventListener", {vm.StringValue("change")}).GetBool());
}

TEST(EventDispatcher, RemoveTakesOutOneMatchingEntryOnly) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  const CountedValue a = vm.Listener("A");
  const CountedValue b = vm.Listener("B");
  vm.Add(d, "change", a);
  vm.Add(d, "change", b);
  // The first two removals match nothing, one by listener and one by type, and must leave the list
  // as it was. Only the third takes out an entry.
  vm.Call(d, "removeEventListener", {vm.StringValue("change"), vm.Listener("C")});
  vm.Call(d, "removeEventListener", {vm.StringValue("other"), a});
  vm.Call(d, "removeEventListener", {vm.StringValue("change"), a});
  vm.Dispatch(d, vm.NewEvent("change"));
  EXPECT_EQ(vm.Trace, (Strings{"B"}));
}

TEST(EventDispatcher, QueriesAnswerForTypeAndPhase) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  EXPECT_FALSE(vm.Call(d, "hasEventListener", {vm.StringValue("change")}).GetBool());
  EXPECT_FALSE(vm.Call(d, "willTrigger", {vm.StringValue("change")}).GetBool());
  // A capture listener is enough for both queries, even though dispatch on a plain dispatcher
  // would not call it.
  vm.Add(d, "change", vm.Listener("A"), true);
  EXPECT_TRUE(vm.Call(d, "hasEventListener", {vm.StringValue("change")}).GetBool());
  EXPECT_TRUE(vm.Call(d, "willTrigger", {vm.StringValue("change")}).GetBool());
  EXPECT_FALSE(vm.Call(d, "hasEventListener", {vm.StringValue("other")}).GetBool());
}

TEST(EventDispatcher, EmptyAndNullTypesAreKeysOfTheirOwn) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  vm.Add(d, "", vm.Listener("Empty"));
  // Null is passed by a direct call because the type here is a value, not text. It must not be
  // stored under the empty string: the dispatch of "" runs only Empty.
  vm.Call(d, "addEventListener", {CountedValue(Value::GetNullConst()), vm.Listener("Null")});
  EXPECT_TRUE(vm.Call(d, "hasEventListener", {vm.StringValue("")}).GetBool());
  EXPECT_TRUE(vm.Call(d, "hasEventListener", {CountedValue(Value::GetNullConst())}).GetBool());
  vm.Dispatch(d, vm.NewEvent(""));
  EXPECT_EQ(vm.Trace, (Strings{"Empty"}));
}

TEST(EventDispatcher, ArgumentCountsAndConversionErrorsReachTheScript) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  Error error;
  vm.Call(d, "addEventListener", {vm.StringValue("change")}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
  // The type is converted before anything is stored, so the exception must leave no entry. The
  // query that follows looks under the thrown text, in case that had been taken as the type.
  vm.Call(d, "addEventListener", {vm.ThrowingObject(), vm.Listener("A")}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
  EXPECT_FALSE(vm.Call(d, "hasEventListener", {vm.StringValue(LibraryVm::kThrownText)}).GetBool());
}

// A weak listener held by nothing else: never called once collected, and
// gone from its list after the next collector visit of the dispatcher.
TEST(EventDispatcher, CollectedWeakListenerIsSkippedAndDroppedAtNextVisit) {
  EventsTestVm vm;
  TreeDispatcher* node = nullptr;
  const CountedValue d = vm.NewTreeNode(&node);
  {
    // The inner scope drops the last strong reference to the function, so both weak entries are
    // dead before the dispatch.
    const CountedValue weak = vm.Listener("Weak");
    vm.Add(d, "enterFrame", weak, false, 0, true);
    vm.Add(d, "change", weak, false, 0, true);
  }
  vm.Add(d, "change", vm.Listener("Strong"));
  vm.Dispatch(d, vm.NewEvent("change"));
  EXPECT_EQ(vm.Trace, (Strings{"Strong"}));
  // Dead entries count until the visit.
  EXPECT_TRUE(vm.Call(d, "hasEventListener", {vm.StringValue("enterFrame")}).GetBool());
  // Removing a listener that does not match must not clear the dead entry as a side effect, so the
  // registration is still the single "+2".
  vm.Call(d, "removeEventListener", {vm.StringValue("enterFrame"), vm.Listener("Other")});
  EXPECT_EQ(node->Registrations, (Strings{"+2"}));

  // The pair leaves the reference count where it began. The dispatcher is still held by d, so the
  // collection visits it without freeing it.
  node->AddRef();
  node->Release();
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectGen2);
  EXPECT_FALSE(vm.Call(d, "hasEventListener", {vm.StringValue("enterFrame")}).GetBool());
  // The visit emptied the enterFrame list, which undoes the registration just as an ordinary
  // removal would. The dispatcher's own enterFrame bit stays set.
  EXPECT_EQ(node->Registrations, (Strings{"+2", "-2"}));
  EXPECT_TRUE(node->IsRegisteredForEnterFrame());
}

TEST(EventDispatcher, WeakListenerStillAliveIsCalledAndRemovable) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  // This local keeps the function alive for the whole test, so the weak entry stays callable.
  const CountedValue weak = vm.Listener("Weak");
  vm.Add(d, "change", weak, false, 0, true);
  vm.Add(d, "change", weak);  // the same function: a duplicate
  vm.Dispatch(d, vm.NewEvent("change"));
  EXPECT_EQ(vm.Trace, (Strings{"Weak"}));
  // The strong add was ignored as a duplicate, so one removal must empty the list.
  vm.Call(d, "removeEventListener", {vm.StringValue("change"), weak});
  EXPECT_FALSE(vm.Call(d, "hasEventListener", {vm.StringValue("change")}).GetBool());
}

// The counters that tell the display bindings about mouse and touch
// listeners stop at 255 and stay there.
TEST(EventDispatcher, MouseCountersSaturateAndStay) {
  struct Case {
    const char* Type;
    UInt32 Listeners;
    // What HasMouseOrTouchListeners must answer once every listener has been removed again.
    bool AfterRemoval;
  };
  // With 254 listeners the counter goes up and back down to zero. At 255 it has reached its limit
  // and no longer goes down, so the answer stays true with no listener left; 300 ends the same
  // way.
  const Case cases[] = {
      {"mouseDown", 1, false}, {"touchTap", 254, false}, {"click", 255, true},
      {"rollOut", 300, true},  {"mouseMove", 3, false},  // not counted
  };
  for (const Case& c : cases) {
    EventsTestVm vm;
    const CountedValue d = vm.NewDispatcher();
    EventDispatcher* dispatcher = AsEventDispatcher(d);
    std::vector<CountedValue> listeners;
    // Each round needs a new function, since adding the same one again would be ignored as a
    // duplicate and not counted.
    for (UInt32 i = 0; i < c.Listeners; ++i) {
      listeners.push_back(vm.Listener("L"));
      vm.Add(d, c.Type, listeners.back());
    }
    EXPECT_EQ(dispatcher->HasMouseOrTouchListeners(), std::string(c.Type) != "mouseMove") << c.Type;
    for (const CountedValue& l : listeners) vm.Call(d, "removeEventListener", {vm.StringValue(c.Type), l});
    EXPECT_EQ(dispatcher->HasMouseOrTouchListeners(), c.AfterRemoval) << c.Type << " " << c.Listeners;
  }
}

// Broadcast types set their bit for good; only a display dispatcher
// registers with the movie root, once per phase list going from empty
// to one entry and back.
TEST(EventDispatcher, BroadcastListenersRegisterDisplayObjectsPerPhaseList) {
  EventsTestVm vm;
  TreeDispatcher* node = nullptr;
  const CountedValue d = vm.NewTreeNode(&node);
  const CountedValue a = vm.Listener("A");
  const CountedValue b = vm.Listener("B");
  vm.Add(d, "resize", a);
  vm.Add(d, "resize", b);
  vm.Add(d, "resize", a, true);
  vm.Add(d, "enterFrame", a);
  vm.Call(d, "removeEventListener", {vm.StringValue("resize"), a});
  vm.Call(d, "removeEventListener", {vm.StringValue("resize"), b});
  vm.Call(d, "removeEventListener", {vm.StringValue("enterFrame"), a});
  // Adding b to the filled resize list registers nothing, while the capture list registers by
  // itself. Removing a leaves b in place, so the first minus comes only with b. The capture entry
  // is never removed, hence two resize registrations and one removal.
  EXPECT_EQ(node->Registrations, (Strings{"+16777236", "+16777236", "+2", "-16777236", "-2"}));
  EXPECT_EQ(node->AdvanceListChanges, 2u);
  // The last enterFrame listener is already gone, yet the bit remains.
  EXPECT_TRUE(node->IsRegisteredForEnterFrame());
  EXPECT_FALSE(node->IsRegisteredForRender());

  // A dispatcher outside the display tree still sets its own bit, here for render.
  const CountedValue plain = vm.NewDispatcher();
  vm.Add(plain, "render", a);
  EXPECT_TRUE(AsEventDispatcher(plain)->IsRegisteredForRender());
}

TEST(EventDispatcher, WillTriggerAsksAncestorsOfDisplayObjectsOnly) {
  EventsTestVm vm;
  std::vector<TreeDispatcher*> nodes;
  const std::vector<CountedValue> chain = vm.NewChain(3, &nodes);
  // The listener sits on the root's capture phase, so the leaf can trigger it without having a
  // listener itself. For the same reason WillTriggerForPhase answers true for capture and false
  // for the other phase.
  vm.Add(chain[0], "change", vm.Listener("Root"), true);
  EXPECT_TRUE(vm.Call(chain[2], "willTrigger", {vm.StringValue("change")}).GetBool());
  EXPECT_FALSE(vm.Call(chain[2], "hasEventListener", {vm.StringValue("change")}).GetBool());
  EXPECT_TRUE(AsEventDispatcher(chain[2])->WillTriggerForPhase(vm.Str("change"), true));
  EXPECT_FALSE(AsEventDispatcher(chain[2])->WillTriggerForPhase(vm.Str("change"), false));
  // An ancestor without script object is skipped.
  nodes[0]->Unbound = true;
  EXPECT_FALSE(vm.Call(chain[2], "willTrigger", {vm.StringValue("change")}).GetBool());
}

// The movie root's purge on unloading a movie: live entries named by the
// test go from both phases; counters and bits stay.
TEST(EventDispatcher, PurgeRemovesNamedListenersOfBothPhases) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  const CountedValue gone = vm.Listener("Gone");
  vm.Add(d, "click", gone);
  vm.Add(d, "click", gone, true);
  const CountedValue kept = vm.Listener("Kept");
  vm.Add(d, "click", kept);
  EventDispatcher* dispatcher = AsEventDispatcher(d);
  // The lambda captures nothing; the listener to look for arrives through the context pointer.
  auto named = [](const Value& listener, void* context) {
    return Value::StrictEquals(listener, *static_cast<const Value*>(context));
  };
  // The cast only fits the untyped context parameter, and the callback reads the value as const
  // again. The call ends before gone leaves scope, so the pointer stays valid.
  dispatcher->PurgeListeners(named, const_cast<CountedValue*>(&gone));
  EXPECT_FALSE(dispatcher->HasListenersForPhase(vm.Str("click"), true));
  vm.Dispatch(d, vm.NewEvent("click"));
  EXPECT_EQ(vm.Trace, (Strings{"Kept"}));
  // The purged entries still count.
  vm.Call(d, "removeEventListener", {vm.StringValue("click"), kept});
  // Three click entries were added and only kept went through removeEventListener, so the count
  // does not return to zero although no listener is left.
  EXPECT_TRUE(dispatcher->HasMouseOrTouchListeners());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
