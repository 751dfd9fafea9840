// Test support of the event classes: a VM over the player library whose
// listeners are native functions that write their name (and what they
// saw) to a trace, and a test display class whose dispatchers hang in a
// tree the test builds, so that the three-phase path runs without a
// movie.
#ifndef AMBREL_TESTS_AS3_LIB_FLASH_EVENTS_EVENTSTESTVM_H
#define AMBREL_TESTS_AS3_LIB_FLASH_EVENTS_EVENTSTESTVM_H

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "tests/as3/lib/LibraryTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// A dispatcher with a display type code whose parent is set by the test;
// its hooks record what dispatch and the listener tables asked of it.
class TreeDispatcher : public EventDispatcher {
 public:
  explicit TreeDispatcher(TypeTraits* traits) : EventDispatcher(traits) {}
  bool CollectAncestors(DispatchAncestors* out) override {
    for (TreeDispatcher* p = Parent; p; p = p->Parent)
      if (!p->Unbound && !out->Append(p)) return false;
    return true;
  }
  void MarkNotAdvanced() override { NotAdvanced = true; }
  void OnBroadcastListeners(UInt32 id, bool registered) override {
    Registrations.push_back((registered ? "+" : "-") + std::to_string(id));
  }
  void OnEnterFrameListenersChanged() override { ++AdvanceListChanges; }

  TreeDispatcher* Parent = nullptr;  // not counted: the test holds every node
  bool Unbound = false;              // stands for a display object without script object
  bool NotAdvanced = false;
  UInt32 AdvanceListChanges = 0;
  std::vector<std::string> Registrations;
};

class EventsTestVm : public LibraryTestVm {
 public:
  typedef std::function<void(EventsTestVm& vm, const Value& event)> Body;

  EventsTestVm() : LibraryTestVm(GetPlayerLibrary()) {}
  ~EventsTestVm() {
    for (const NativeMethodRecord& r : mRecords) Bodies().erase(&r);
    mTreeClass = GcRef<StaticTraits>();
  }

  // new flash.events.<name>(args); the error as for Call.
  CountedValue New(const char* qualifiedName, std::vector<CountedValue> args = {}, Error* error = nullptr) {
    return Construct(Class(qualifiedName), std::move(args), error);
  }
  CountedValue NewEvent(const char* type, bool bubbles = false, bool cancelable = false) {
    return New("flash.events.Event", {StringValue(type), BoolValue(bubbles), BoolValue(cancelable)});
  }
  CountedValue NewDispatcher() { return New("flash.events.EventDispatcher"); }

  // A listener function: each call appends its name to Trace, then runs
  // the body.
  CountedValue Listener(const char* name, Body body = Body()) {
    mRecords.push_back(
        {CallListener, nullptr, Intern(name), nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)});
    const NativeMethodRecord* record = &mRecords.back();
    Bodies()[record] = {this, std::move(body)};
    CountedValue f;
    ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(Get()), nullptr, record);
    EXPECT_NE(object, nullptr);
    if (object) AssignAdoptedObjectValue(&f, ValueKind::ThunkFunction, object);
    return f;
  }

  // addEventListener(type, listener, useCapture, priority, weak).
  void Add(const Value& target, const char* type, const Value& listener, bool capture = false, SInt32 priority = 0,
           bool weak = false) {
    Call(target, "addEventListener",
         {StringValue(type), listener, BoolValue(capture), IntValue(priority), BoolValue(weak)});
  }
  bool Dispatch(const Value& target, const Value& event, Error* error = nullptr) {
    const CountedValue result = Call(target, "dispatchEvent", {event}, error);
    return result.IsKind(ValueKind::Boolean) && result.GetBool();
  }
  std::string Text(const Value& receiver, const char* name) { return ToText(Call(receiver, name)); }
  // receiver.name (a getter runs).
  CountedValue Read(const Value& receiver, const char* name) {
    CountedValue v;
    EXPECT_TRUE(Get()->GetPropertyOfValue(receiver, Public(name), &v)) << name;
    EXPECT_EQ(TakeError(), kNoError) << name;
    return v;
  }

  // A node of the test display class (type code 25, like a Sprite).
  CountedValue NewTreeNode(TreeDispatcher** node) {
    if (!mTreeClass) {
      mTreeClass = GcRef<StaticTraits>::Adopt(
          BuildClass<StaticTraits, NativeObjectTraits<TreeDispatcher>>(Get(), &kTreeRecord, 25));
    }
    EXPECT_TRUE(mTreeClass);
    CountedValue v;
    if (!mTreeClass) return v;
    mTreeClass->GetInstanceTraits()->GetClassObject()->Construct(&v, 0, nullptr, false);
    *node = static_cast<TreeDispatcher*>(GetScriptObject(v));
    return v;
  }
  // A chain of depth nodes, root first; each node's parent is the one
  // before it.
  std::vector<CountedValue> NewChain(UInt32 depth, std::vector<TreeDispatcher*>* nodes) {
    std::vector<CountedValue> values;
    for (UInt32 i = 0; i < depth; ++i) {
      TreeDispatcher* node = nullptr;
      values.push_back(NewTreeNode(&node));
      if (!nodes->empty()) node->Parent = nodes->back();
      nodes->push_back(node);
    }
    return values;
  }

  // The text of the static constant name of the class owner.
  std::string Constant(const char* owner, const char* name) {
    CountedValue v;
    EXPECT_TRUE(Get()->GetPropertyOfValue(ClassValue(owner), Public(name), &v)) << owner << "." << name;
    return ToText(v);
  }

  // The host log's lines of one type.
  std::vector<std::string> LogLines(UInt32 type) const {
    std::vector<std::string> lines;
    for (const auto& line : Log.Lines)
      if (line.first == type) lines.push_back(line.second);
    return lines;
  }

  std::vector<std::string> Trace;

 private:
  struct Entry {
    EventsTestVm* pVm;
    Body Run;
  };
  static std::map<const NativeMethodRecord*, Entry>& Bodies() {
    static std::map<const NativeMethodRecord*, Entry> bodies;
    return bodies;
  }
  static void CallListener(const NativeMethodRecord* record, VirtualMachine*, Value*, Value*, UInt32 argc,
                           Value* argv) {
    auto it = Bodies().find(record);
    if (it == Bodies().end()) return;
    EventsTestVm& vm = *it->second.pVm;
    vm.Trace.push_back(record->Name);
    if (it->second.Run) it->second.Run(vm, argc ? argv[0] : Value::GetUndefinedConst());
  }
  const char* Intern(const char* name) {
    mNames.push_back(name);
    return mNames.back().c_str();
  }
  static constexpr NativeTypeRecord kTreeType = {NativeTypeRecord::kFlag_Always, "TreeNode", "vyx.test",
                                                 &kEventDispatcherType, kNoInterfaces};
  static constexpr NativeClassRecord kTreeRecord = {&kTreeType, nullptr, 0,       0,       0,
                                                    0,          nullptr, nullptr, nullptr, nullptr};

  std::deque<NativeMethodRecord> mRecords;
  std::deque<std::string> mNames;
  GcRef<StaticTraits> mTreeClass;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_FLASH_EVENTS_EVENTSTESTVM_H
