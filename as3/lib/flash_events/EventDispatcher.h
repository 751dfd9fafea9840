// The native instance of flash.events.EventDispatcher, the base of every
// library class that sends events. It owns its listener tables (created
// by the first addEventListener, kept until it dies): per phase (capture;
// target and bubble) a table from the interned event type to a list of
// {priority, listener} ordered by descending priority, equal priorities
// in insertion order. A weak listener is held through the listener's
// weak proxy and is dead once its target has gone; the collector visit
// drops dead entries. Dispatch (three phases along a display object's
// ancestors, or the target alone) is in EventDispatch.cpp.
//
// The display side: a dispatcher is a display object when its instance
// traits carry a display type code (17 to 29). The display classes
// derive from EventDispatcher and override the virtual hooks below
// (ancestor chain, advance marks, broadcast registration); a plain
// dispatcher keeps its listeners and nothing else. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_EVENTDISPATCHER_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_EVENTDISPATCHER_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjectBase;
struct CoreEvent;
}  // namespace Vyx

namespace AS3 {

class Event;
class EventDispatcher;

// Listener records

struct EventListener {
  SInt32 Priority;
  CountedValue Listener;  // weak (flag 0x200) when added with useWeakReference
  bool IsDead() const { return !Listener.IsWeakTargetAlive(); }
};

// Allocated in the VM heap; its array lives in the heap that owns it.
struct EventListenerList : public NewOverrideBase {
  VmArray<EventListener> Entries;
};

typedef VmStringHash<EventListenerList*> EventListenerTable;

struct EventListenerTables : public NewOverrideBase {
  // Frees both tables with their lists.
  ~EventListenerTables();
  EventListenerTable* pCapture = nullptr;       // null until used
  EventListenerTable* pTargetBubble = nullptr;  // null until used
  UInt16 BroadcastBits = 0;                     // never cleared
  UInt8 CaptureMouseCount = 0;                  // saturates at 255
  UInt8 TargetMouseCount = 0;
};

// The ancestors of a dispatch with capture-phase listeners of its type,
// farthest first, as they stood at the VM's capture-listener Stamp.
struct CapturePath {
  EventDispatcher* const* Nodes;
  UPInt Count;
  UInt32 Stamp;
};

// The script objects of a display object's ancestors in dispatch order
// (nearest first), one reference each; 32 inline, deeper chains move to
// the VM heap, doubling.
class DispatchAncestors {
 public:
  static constexpr UPInt kInline = 32;
  explicit DispatchAncestors(Heap* heap) : mpHeap(heap) {}
  ~DispatchAncestors();
  DispatchAncestors(const DispatchAncestors&) = delete;
  DispatchAncestors& operator=(const DispatchAncestors&) = delete;

  // Adds a reference; false when out of memory.
  bool Append(EventDispatcher* dispatcher);
  UPInt GetCount() const { return mCount; }
  EventDispatcher* operator[](UPInt i) const { return mpItems[i]; }
  EventDispatcher* const* GetItems() const { return mpItems; }

 private:
  EventDispatcher* mInline[kInline];
  EventDispatcher** mpItems = mInline;
  UPInt mCount = 0;
  UPInt mCapacity = kInline;
  Heap* mpHeap;
};

// Broadcast types: bit in the tables, core event id of the movie root.
enum BroadcastEvent : UInt16 {
  kBroadcast_EnterFrame = 1,
  kBroadcast_Activate = 2,
  kBroadcast_Deactivate = 4,
  kBroadcast_Render = 8,
  kBroadcast_Resize = 16,
  kBroadcast_FrameConstructed = 32,
  kBroadcast_ExitFrame = 64,
};

class EventDispatcher : public PlainObject {
 public:
  explicit EventDispatcher(TypeTraits* traits);
  // Frees the tables when owned; unregisters nothing.
  ~EventDispatcher() override;
  // Live strong listeners; then, unless the VM is shutting down, dead
  // weak entries are removed and accounted as removals.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // Display side (overridden by the display classes; nothing here).
  // Appends the script objects of the display object's ancestors, from
  // its parent up to the root, skipping those without one; false when
  // out of memory. Called only on display objects.
  virtual bool CollectAncestors(DispatchAncestors* out) {
    (void)out;
    return true;
  }
  // A listener of this dispatcher raised: the display object is no
  // longer advanced.
  virtual void MarkNotAdvanced() {}
  // A phase list of a broadcast type went from empty to one entry
  // (registered) or back to empty; id is the movie root's core event id.
  virtual void OnBroadcastListeners(UInt32 id, bool registered) {
    (void)id;
    (void)registered;
  }
  // An enterFrame listener was added or removed.
  virtual void OnEnterFrameListenersChanged() {}

  // Instance traits with a display type code (17 to 29).
  bool IsDisplayObject() const;
  // flash.events.Event, for the events that dispatchers make (kept by
  // the EventDispatcher class after the first lookup; not counted); null
  // when absent.
  ClassObject* GetEventClass();

  // Listeners. AddListener does nothing for a listener alive and strictly
  // equal in the phase already (its first priority stays); false only
  // when out of memory.
  bool AddListener(const ScriptString& type, const Value& listener, bool useCapture, SInt32 priority,
                   bool useWeakReference);
  // The first live, strictly equal entry of the phase.
  void RemoveListener(const ScriptString& type, const Value& listener, bool useCapture);
  // A list of the type in the phase with entries (dead ones count until
  // the collector visit removes them).
  bool HasListenersForPhase(const ScriptString& type, bool capture) const;
  // The dispatcher, then (display objects) each ancestor.
  bool WillTriggerForPhase(const ScriptString& type, bool capture);
  bool HasEventListener(const ScriptString& type) const;
  bool WillTrigger(const ScriptString& type);
  bool HasMouseOrTouchListeners() const;
  bool IsRegisteredForEnterFrame() const { return HasBroadcastBit(kBroadcast_EnterFrame); }
  bool IsRegisteredForActivate() const { return HasBroadcastBit(kBroadcast_Activate); }
  bool IsRegisteredForDeactivate() const { return HasBroadcastBit(kBroadcast_Deactivate); }
  bool IsRegisteredForRender() const { return HasBroadcastBit(kBroadcast_Render); }
  bool IsRegisteredForFrameConstructed() const { return HasBroadcastBit(kBroadcast_FrameConstructed); }
  bool IsRegisteredForExitFrame() const { return HasBroadcastBit(kBroadcast_ExitFrame); }
  // Removes every live entry of both phases whose listener the predicate
  // names (the movie root passes the test "code of this movie"); counters,
  // bits and registrations stay.
  void PurgeListeners(bool (*fromMovie)(const Value& listener, void* context), void* context);
  // The list of the type in the phase; null when there is none.
  EventListenerList* FindList(const ScriptString& type, bool capture) const;

  // Dispatch (EventDispatch.cpp). dispatchEvent: TypeError kError_NullPointer
  // for a null event, a copy for an event dispatched before (TypeError
  // kError_NullParameter when no copy comes), the target set to this
  // dispatcher, then the three phases. *resultOut: the default was not
  // prevented. false with an exception pending.
  bool DispatchEventValue(const Value& event, bool* resultOut);
  // Target = this, three phases along the ancestors when this is a
  // display object; the default was not prevented.
  bool Dispatch(Event* event);
  void DispatchThreePhase(Event* event);
  // Dispatch of an event that does not bubble, for a caller that knows
  // the display ancestors with capture-phase listeners of the event's
  // type: path holds them farthest first (count of them), as they stood
  // when the VM's capture-listener stamp had the value stamp. While the
  // stamp stays, the capture phase visits only them; once it moves, the
  // remaining ancestors come from the whole chain, as DispatchThreePhase
  // would visit them. A bubbling event goes through Dispatch.
  bool DispatchAlongCapturePath(Event* event, EventDispatcher* const* path, UPInt count, UInt32 stamp);
  // The listeners of this node for the event's type in one phase; false
  // when one raised (reported to the host log, cleared; the rest of the
  // node skipped).
  bool InvokeListeners(Event* event, bool capture);
  // A plain Event of the type with target and current target set to
  // target, to this node's listeners of one phase; no event object when
  // there are no tables. The default was not prevented.
  bool DispatchNamedEvent(const ScriptString& type, ScriptObject* target, bool capture);
  // A core event of the movie (input, enterFrame) as an event object of
  // its class, dispatched from this dispatcher for the display object;
  // false when the default was prevented, true for an id without event.
  // With along, a mouse or touch event is dispatched by
  // DispatchAlongCapturePath with its path instead.
  bool OnCoreEvent(const Vyx::CoreEvent& event, Vyx::DisplayObjectBase* object, const CapturePath* along = nullptr);

 private:
  bool HasBroadcastBit(UInt16 bit) const { return mpTables && (mpTables->BroadcastBits & bit) != 0; }
  EventListenerTables* EnsureTables();
  // The accounting after an entry of the type left a list now count long.
  void OnListenerRemoved(const ScriptString& type, bool capture, UPInt count);
  void RemoveDeadListeners(bool capture);

  VirtualMachine* mpVM;
  EventListenerTables* mpTables = nullptr;
  bool mOwnsTables = true;
};

// The argument of dispatchEvent: an Event as it is, another value
// coerced to Event; false with an exception pending.
bool ReadDispatchedEvent(VirtualMachine* vm, UInt32 argc, Value* argv, CountedValue* out);

// The dispatcher of the value (instances of EventDispatcher and below);
// null for others.
EventDispatcher* AsEventDispatcher(const Value& v);
// The same for an object (null gives null).
EventDispatcher* AsEventDispatcher(ScriptObject* object);

extern const NativeTypeRecord kIEventDispatcherType;
extern const NativeTypeRecord kEventDispatcherType;
extern const NativeClassRecord kIEventDispatcherClassRecord;
extern const NativeClassRecord kEventDispatcherClassRecord;

// Instance traits of EventDispatcher for the other library classes whose
// instances are plain dispatchers (IME, Microphone, Camera, ...).
InstanceTraits* MakeEventDispatcherInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record);

}  // namespace AS3

template <>
struct IsRelocatable<AS3::EventListener> : std::true_type {};

}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_EVENTDISPATCHER_H
