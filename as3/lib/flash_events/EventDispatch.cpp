// EventDispatch - dispatchEvent, the three-phase walk along a display
// object's ancestors, the call of one node's listeners and the named
// dispatch of broadcast events. Listeners run synchronously inside the
// dispatching call; an exception in a listener is written to the host
// log and cleared, and ends the dispatch.
#include <cstdio>

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Listeners copied before a node's turn; up to kInline on the stack.
class ListenerSnapshot {
 public:
  static constexpr UPInt kInline = 10;
  ListenerSnapshot() {}
  ~ListenerSnapshot() {
    if (mpValues) Value::ReleaseRange(mpValues, mCount);
    if (mpValues != reinterpret_cast<Value*>(mInline)) Memory::Free(mpValues);
  }
  ListenerSnapshot(const ListenerSnapshot&) = delete;
  ListenerSnapshot& operator=(const ListenerSnapshot&) = delete;

  // A copy of every listener (weak ones keep their proxy); false when out
  // of memory.
  bool Take(const VmArray<EventListener>& entries, const void* owner) {
    const UPInt count = entries.GetSize();
    Value* values = reinterpret_cast<Value*>(mInline);
    if (count > kInline) {
      values = static_cast<Value*>(Memory::AllocInHeapOf(owner, count * sizeof(Value)));
      if (!values) return false;
    }
    for (UPInt i = 0; i < count; ++i) values[i].CopyConstruct(entries[i].Listener);
    mpValues = values;
    mCount = count;
    return true;
  }
  UPInt GetCount() const { return mCount; }
  const Value& operator[](UPInt i) const { return mpValues[i]; }

 private:
  alignas(Value) unsigned char mInline[kInline * sizeof(Value)];
  Value* mpValues = nullptr;
  UPInt mCount = 0;
};

// One listener call with the event; false when it raised (reported to
// the host log and cleared). The caller holds a reference to listener
// for the call; a weak one is made strong for its duration.
bool CallListener(VirtualMachine* vm, const Value& listener, const Value& event) {
  CountedValue argument(event);
  CountedValue result;
  if (listener.IsWeak()) {
    CountedValue strong(listener);
    strong.MakeStrong();
    vm->ExecuteValue(strong, Value::GetUndefinedConst(), &result, 1, &argument, false);
  } else {
    vm->ExecuteValue(listener, Value::GetUndefinedConst(), &result, 1, &argument, false);
  }
  if (!vm->IsExceptionPending()) return true;
  vm->OutputAndClearException();
  return false;
}

}  // namespace

// EventDispatcher - dispatch

bool EventDispatcher::DispatchEventValue(const Value& eventValue, bool* resultOut) {
  *resultOut = false;
  if (eventValue.IsUndefined() || IsNullArgument(eventValue)) {
    mpVM->ThrowTypeError(kError_NullPointer);
    return false;
  }
  Event* event = NativeInstanceOf<Event>(eventValue, &kEventClassRecord);
  if (!event) {
    mpVM->ThrowTypeError(kError_CoercionFailed);
    return false;
  }
  GcRef<Event> dispatched(event);
  if (event->IsRedispatch()) {
    Event* copy = nullptr;
    if (event->IsScriptClass()) {
      CountedValue clone;
      CountedValue made;
      if (ReadPublicProperty(event, "clone", &clone)) mpVM->ExecuteValue(clone, eventValue, &made, 0, nullptr, false);
      if (mpVM->IsExceptionPending()) return false;
      copy = NativeInstanceOf<Event>(made, &kEventClassRecord);
      if (copy) copy->AddRef();
    } else if (!mpVM->IsExceptionPending()) {
      copy = event->Clone();
    }
    if (mpVM->IsExceptionPending()) return false;
    if (!copy) {
      mpVM->ThrowTypeError(kError_NullParameter);
      return false;
    }
    dispatched = GcRef<Event>::Adopt(copy);
  } else if (mpVM->IsExceptionPending()) {
    return false;
  }
  *resultOut = Dispatch(dispatched.Get());
  return !mpVM->IsExceptionPending();
}

bool EventDispatcher::Dispatch(Event* event) {
  event->SetTarget(this);
  DispatchThreePhase(event);
  return !event->HasFlag(Event::kFlag_DefaultPrevented);
}

void EventDispatcher::DispatchThreePhase(Event* event) {
  event->SetFlag(Event::kFlag_Dispatched, true);
  if (!IsDisplayObject()) {
    InvokeListeners(event, false);
    return;
  }
  const GcRef<EventDispatcher> self(this);
  const GcRef<Event> held(event);
  // The path is fixed before the first listener runs.
  DispatchAncestors ancestors(mpVM->GetHeap());
  CollectAncestors(&ancestors);
  const UPInt count = ancestors.GetCount();

  event->SetPhase(Event::kPhase_Capturing);
  for (UPInt i = count; i > 0; --i) {
    EventDispatcher* node = ancestors[i - 1];
    if (!node->InvokeListeners(event, true)) {
      node->MarkNotAdvanced();
      return;
    }
    if (event->IsPropagationStopped()) return;
  }

  event->SetPhase(Event::kPhase_AtTarget);
  if (!InvokeListeners(event, false)) {
    MarkNotAdvanced();
    return;
  }

  const UInt8 kBubbleMask = Event::kFlag_Bubbles | Event::kFlag_StopPropagation | Event::kFlag_StopImmediate;
  if ((event->GetFlags() & kBubbleMask) != Event::kFlag_Bubbles) return;
  event->SetPhase(Event::kPhase_Bubbling);
  for (UPInt i = 0; i < count; ++i) {
    EventDispatcher* node = ancestors[i];
    if (!node->InvokeListeners(event, false)) {
      node->MarkNotAdvanced();
      return;
    }
    if (event->IsPropagationStopped()) return;
  }
}

bool EventDispatcher::DispatchAlongCapturePath(Event* event, EventDispatcher* const* path, UPInt count,
                                               UInt32 stamp) {
  if (event->HasFlag(Event::kFlag_Bubbles) || !IsDisplayObject() || mpVM->GetCaptureListenerStamp() != stamp)
    return Dispatch(event);
  event->SetTarget(this);
  event->SetFlag(Event::kFlag_Dispatched, true);
  const GcRef<EventDispatcher> self(this);
  const GcRef<Event> held(event);
  event->SetPhase(Event::kPhase_Capturing);
  for (UPInt i = 0; i < count; ++i) {
    EventDispatcher* node = path[i];
    const GcRef<EventDispatcher> holdNode(node);
    if (!node->InvokeListeners(event, true)) {
      node->MarkNotAdvanced();
      return !event->HasFlag(Event::kFlag_DefaultPrevented);
    }
    if (event->IsPropagationStopped()) return !event->HasFlag(Event::kFlag_DefaultPrevented);
    if (mpVM->GetCaptureListenerStamp() == stamp) continue;
    // A listener was added: the ancestors nearer than node come from the
    // chain as it stands now.
    DispatchAncestors ancestors(mpVM->GetHeap());
    CollectAncestors(&ancestors);
    UPInt at = 0;
    while (at < ancestors.GetCount() && ancestors[at] != node) ++at;
    for (UPInt j = at; j > 0; --j) {
      EventDispatcher* nearer = ancestors[j - 1];
      if (!nearer->InvokeListeners(event, true)) {
        nearer->MarkNotAdvanced();
        return !event->HasFlag(Event::kFlag_DefaultPrevented);
      }
      if (event->IsPropagationStopped()) return !event->HasFlag(Event::kFlag_DefaultPrevented);
    }
    break;
  }
  event->SetPhase(Event::kPhase_AtTarget);
  if (!InvokeListeners(event, false)) MarkNotAdvanced();
  return !event->HasFlag(Event::kFlag_DefaultPrevented);
}

bool EventDispatcher::InvokeListeners(Event* event, bool capture) {
  EventListenerList* list = FindList(event->GetType(), capture);
  if (!list) return true;
  event->SetCurrentTarget(this);
  const VmArray<EventListener>& entries = list->Entries;
  if (entries.IsEmpty()) return true;
  // A listener may drop the last other reference to this node.
  const GcRef<EventDispatcher> self(this);
  CountedValue eventValue;
  eventValue.AssignObject(event);
  if (entries.GetSize() == 1) {
    if (entries[0].IsDead()) return true;
    // The list may change during the call.
    const CountedValue listener(entries[0].Listener);
    return CallListener(mpVM, listener, eventValue);
  }
  ListenerSnapshot snapshot;
  if (!snapshot.Take(entries, this)) return true;
  for (UPInt i = 0; i < snapshot.GetCount(); ++i) {
    if (!snapshot[i].IsWeakTargetAlive()) continue;
    if (!CallListener(mpVM, snapshot[i], eventValue)) return false;
    if (event->HasFlag(Event::kFlag_StopImmediate)) break;
  }
  return true;
}

bool EventDispatcher::DispatchNamedEvent(const ScriptString& type, ScriptObject* target, bool capture) {
  if (!mpTables) return true;
  if (mpVM->IsExceptionPending()) {
    if (HostLog* log = mpVM->GetHostLog()) {
      char text[256];
      std::snprintf(text, sizeof text, "Can't dispatch '%.200s' - exception is not cleared", type.ToCStr());
      log->Output(HostLog::kType_UncaughtException, text);
    }
    return true;
  }
  Event* event = CreateEventObject(mpVM, GetEventClass(), type, false, false);
  if (!event) return true;
  event->SetTarget(target);
  event->SetCurrentTarget(target);
  if (!InvokeListeners(event, capture) && IsDisplayObject()) MarkNotAdvanced();
  const bool allowed = !event->HasFlag(Event::kFlag_DefaultPrevented);
  event->Release();
  return allowed;
}

}  // namespace AS3
}  // namespace Ambrel
