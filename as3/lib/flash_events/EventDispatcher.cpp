// EventDispatcher - listener tables, the listener operations and
// queries, the collector visit, the script members and the classes
// EventDispatcher and IEventDispatcher.
#include "as3/lib/flash_events/EventDispatcher.h"

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Both ends of the range count as display objects: IsDisplayObject accepts codes 17 and 29 and
// refuses 16 and 30.
constexpr SInt32 kFirstDisplayTypeCode = 17;
constexpr SInt32 kLastDisplayTypeCode = 29;
// A mouse counter that reaches 255 has lost its exact count, so it sticks there: later additions
// and removals leave it alone, and HasMouseOrTouchListeners goes on answering true for that
// dispatcher.
constexpr UInt8 kCounterLimit = 255;

// Bit is the mark set in the tables' BroadcastBits; Id is the value handed to
// OnBroadcastListeners.
struct BroadcastType {
  BuiltinName Name;
  UInt16 Bit;
  UInt32 Id;
};

const BroadcastType kBroadcastTypes[] = {
    {kName_enterFrame, kBroadcast_EnterFrame, 2},
    {kName_activate, kBroadcast_Activate, 0x1000011},
    {kName_deactivate, kBroadcast_Deactivate, 0x1000012},
    {kName_render, kBroadcast_Render, 0x1000013},
    {kName_resize, kBroadcast_Resize, 0x1000014},
    {kName_frameConstructed, kBroadcast_FrameConstructed, 0x1000015},
    {kName_exitFrame, kBroadcast_ExitFrame, 0x1000016},
};

// The types whose listeners the display bindings count.
const BuiltinName kMouseTouchTypes[] = {
    kName_mouseDown, kName_mouseUp, kName_click,      kName_doubleClick, kName_mouseOver, kName_mouseOut,
    kName_rollOver,  kName_rollOut, kName_touchBegin, kName_touchEnd,    kName_touchMove, kName_touchTap,
};

// Types match by string node, not by characters, so this relies on equal strings of one VM sharing
// one node. Null means an ordinary type.
const BroadcastType* FindBroadcastType(VirtualMachine* vm, const ScriptString& type) {
  for (const BroadcastType& b : kBroadcastTypes)
    if (vm->GetName(b.Name).GetNode() == type.GetNode()) return &b;
  return nullptr;
}

// Asked only after FindBroadcastType found nothing, so a type is treated either as broadcast or as
// counted, never as both.
bool IsMouseOrTouchType(VirtualMachine* vm, const ScriptString& type) {
  for (BuiltinName name : kMouseTouchTypes)
    if (vm->GetName(name).GetNode() == type.GetNode()) return true;
  return false;
}

// The table maps types to raw list pointers and does not free them itself, so the lists go first.
// Null is accepted because each table is made only when its first listener arrives.
void DeleteTable(EventListenerTable* table) {
  if (!table) return;
  for (EventListenerTable::SetType::Iterator it = table->begin(); it != table->end(); ++it) delete it->Second;
  HeapDelete(table);
}

// The class object: two object references, empty until used; the first
// keeps the Event class for the events that dispatchers make.
class EventDispatcherClass : public ClassObject {
 public:
  explicit EventDispatcherClass(StaticTraits* traits) : ClassObject(traits) {}
  // Both references are reported to the collector along with the base class's children; a
  // reference field added here must be visited too.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    ClassObject::ForEachChild(collector, visitor);
    mpEventClass.ForEachChild(collector, visitor);
    mpSecond.ForEachChild(collector, visitor);
  }

  // Looked up on first use and then kept. A failed lookup leaves the field null, so the next call
  // tries again.
  ClassObject* GetEventClass() {
    if (!mpEventClass) mpEventClass = GcRef<ClassObject>(GetEventBaseClass(GetVM()));
    return mpEventClass.Get();
  }

 private:
  GcRef<ClassObject> mpEventClass;
  GcRef<ScriptObject> mpSecond;
};

}  // namespace

// EventDispatcher - records

EventListenerTables::~EventListenerTables() {
  DeleteTable(pCapture);
  DeleteTable(pTargetBubble);
}

// Gives back the reference Append took on each entry. The array is freed only when the list has
// outgrown its inline storage, since mInline is part of the object itself.
DispatchAncestors::~DispatchAncestors() {
  for (UPInt i = mCount; i > 0; --i) mpItems[i - 1]->Release();
  if (mpItems != mInline) mpHeap->Free(mpItems);
}

// A full list doubles its capacity. False means out of memory, with the entries gathered so far
// still intact.
bool DispatchAncestors::Append(EventDispatcher* dispatcher) {
  if (mCount == mCapacity) {
    const UPInt capacity = mCapacity * 2;
    EventDispatcher** items = static_cast<EventDispatcher**>(mpHeap->Alloc(capacity * sizeof(EventDispatcher*)));
    if (!items) return false;
    // Only pointers move here; the references taken earlier move with them, so no counts change.
    for (UPInt i = 0; i < mCount; ++i) items[i] = mpItems[i];
    if (mpItems != mInline) mpHeap->Free(mpItems);
    mpItems = items;
    mCapacity = capacity;
  }
  // The reference keeps the ancestor alive while listeners run, even if one of them takes it out
  // of the display list.
  dispatcher->AddRef();
  mpItems[mCount++] = dispatcher;
  return true;
}

// EventDispatcher - instance

EventDispatcher::EventDispatcher(TypeTraits* traits) : PlainObject(traits), mpVM(traits->GetVM()) {}

EventDispatcher::~EventDispatcher() {
  // Tables are deleted only when this instance owns them, which EnsureTables records.
  if (mOwnsTables) delete mpTables;
}

ClassObject* EventDispatcher::GetEventClass() {
  // The cast below holds because this record's builder, BuildEventDispatcherClass, creates an
  // EventDispatcherClass. Without that class object the Event class is looked up anew at each
  // call.
  ClassObject* own = ClassOfRecordIn(this, &kEventDispatcherClassRecord);
  return own ? static_cast<EventDispatcherClass*>(own)->GetEventClass() : GetEventBaseClass(mpVM);
}

bool EventDispatcher::IsDisplayObject() const {
  const TypeTraits* traits = GetTraits();
  const SInt32 code = traits->GetTypeCode();
  // Class-side traits are ruled out so that a class object is not taken for an instance with a
  // parent chain.
  return !traits->IsClassSide() && code >= kFirstDisplayTypeCode && code <= kLastDisplayTypeCode;
}

// Made at the first AddListener, so a dispatcher that never had a listener has no tables and the
// queries and the dispatch return early.
EventListenerTables* EventDispatcher::EnsureTables() {
  if (!mpTables) {
    mpTables = new (mpVM->GetHeap()) EventListenerTables();
    mOwnsTables = true;
  }
  return mpTables;
}

// Null means that no listener was ever added for this type and phase. A list that became empty
// stays in its table, so callers must test for an empty list as well.
EventListenerList* EventDispatcher::FindList(const ScriptString& type, bool capture) const {
  if (!mpTables) return nullptr;
  EventListenerTable* table = capture ? mpTables->pCapture : mpTables->pTargetBubble;
  EventListenerList* const* list = table ? table->Get(type) : nullptr;
  return list ? *list : nullptr;
}

// EventDispatcher - adding and removing

bool EventDispatcher::AddListener(const ScriptString& type, const Value& listener, bool useCapture, SInt32 priority,
                                  bool useWeakReference) {
  // False from this method means out of memory. Adding a listener that is already there succeeds
  // without a change, and the entry keeps its old priority and its strong or weak hold.
  EventListenerTables* tables = EnsureTables();
  if (!tables) return false;
  // A reference to the pointer, so that the table made below is stored in the tables.
  EventListenerTable*& table = useCapture ? tables->pCapture : tables->pTargetBubble;
  if (!table) table = HeapNew<EventListenerTable>(mpVM->GetHeap());
  if (!table) return false;
  EventListenerList* list = FindList(type, useCapture);
  if (!list) {
    list = new (mpVM->GetHeap()) EventListenerList();
    if (!list) return false;
    if (!table->Add(type, list)) {
      // The table did not take the list, so nothing else would free it.
      delete list;
      return false;
    }
  }
  VmArray<EventListener>& entries = list->Entries;
  UPInt insertAt = entries.GetSize();
  bool placed = false;
  // One pass looks for a duplicate and for the insertion point. Entries run from high to low
  // priority, equal ones in order of addition: with priorities 5, 0, 0, a new 3 goes to index 1
  // and a new 0 to index 3. The loop goes on after the place is found because a duplicate may sit
  // further down.
  for (UPInt i = 0; i < entries.GetSize(); ++i) {
    const EventListener& e = entries[i];
    if (!e.IsDead() && Value::StrictEquals(e.Listener, listener)) return true;
    if (!placed && e.Priority < priority) {
      insertAt = i;
      placed = true;
    }
  }
  // Read before the insertion, because a display object reports a broadcast type only when its
  // list goes from empty to one entry.
  const bool wasEmpty = entries.IsEmpty();
  if (const BroadcastType* broadcast = FindBroadcastType(mpVM, type)) {
    tables->BroadcastBits = UInt16(tables->BroadcastBits | broadcast->Bit);
    // Runs for each added enterFrame listener, unlike OnBroadcastListeners below. Both hooks run
    // before the new entry is in the list, so they must not expect to find it there.
    if (broadcast->Bit == kBroadcast_EnterFrame) OnEnterFrameListenersChanged();
    if (wasEmpty && IsDisplayObject()) OnBroadcastListeners(broadcast->Id, true);
  } else if (IsMouseOrTouchType(mpVM, type)) {
    UInt8& counter = useCapture ? tables->CaptureMouseCount : tables->TargetMouseCount;
    if (counter != kCounterLimit) ++counter;
  }
  // The entry takes its own strong copy first and is then weakened, so the caller's value is
  // unaffected.
  EventListener entry = {priority, CountedValue(listener)};
  if (useWeakReference) entry.Listener.MakeWeak();
  // DispatchAlongCapturePath compares the VM's capture stamp to learn that a capture listener was
  // added while it walks a prepared path.
  if (useCapture) mpVM->OnCaptureListenerAdded();
  return entries.InsertAt(insertAt, entry);
}

// Call this after the entry is gone: count is the number of entries left, and 0 tells a display
// object that its last listener of a broadcast type has left. The tables must exist.
void EventDispatcher::OnListenerRemoved(const ScriptString& type, bool capture, UPInt count) {
  if (const BroadcastType* broadcast = FindBroadcastType(mpVM, type)) {
    if (broadcast->Bit == kBroadcast_EnterFrame) OnEnterFrameListenersChanged();
    if (count == 0 && IsDisplayObject()) OnBroadcastListeners(broadcast->Id, false);
  } else if (IsMouseOrTouchType(mpVM, type)) {
    UInt8& counter = capture ? mpTables->CaptureMouseCount : mpTables->TargetMouseCount;
    // A counter at the limit stays there, and one at 0 must not wrap round to 255.
    if (counter != kCounterLimit && counter != 0) --counter;
  }
}

// Removes at most one entry, which is enough because AddListener refuses duplicates. Only the
// table of the given phase is searched, so a listener added for both phases needs two calls. A
// dispatch already serving several listeners of this node works from its snapshot and still calls
// the removed one.
void EventDispatcher::RemoveListener(const ScriptString& type, const Value& listener, bool useCapture) {
  EventListenerList* list = FindList(type, useCapture);
  if (!list) return;
  VmArray<EventListener>& entries = list->Entries;
  for (UPInt i = 0; i < entries.GetSize(); ++i) {
    if (entries[i].IsDead() || !Value::StrictEquals(entries[i].Listener, listener)) continue;
    entries.RemoveAt(i);
    OnListenerRemoved(type, useCapture, entries.GetSize());
    return;
  }
}

// Removes the live listeners for which fromMovie answers true, in both phases. It does not go
// through OnListenerRemoved, so no hook runs and the mouse counters keep their values.
void EventDispatcher::PurgeListeners(bool (*fromMovie)(const Value& listener, void* context), void* context) {
  if (!mpTables || !fromMovie) return;
  for (EventListenerTable* table : {mpTables->pCapture, mpTables->pTargetBubble}) {
    if (!table) continue;
    for (EventListenerTable::SetType::Iterator it = table->begin(); it != table->end(); ++it) {
      VmArray<EventListener>& entries = it->Second->Entries;
      // Backwards, so a removal shifts only entries that were already checked.
      for (UPInt i = entries.GetSize(); i > 0; --i)
        if (!entries[i - 1].IsDead() && fromMovie(entries[i - 1].Listener, context)) entries.RemoveAt(i - 1);
    }
  }
}

// EventDispatcher - queries

bool EventDispatcher::HasListenersForPhase(const ScriptString& type, bool capture) const {
  // Dead weak entries still count here until RemoveDeadListeners takes them out.
  const EventListenerList* list = FindList(type, capture);
  return list && !list->Entries.IsEmpty();
}

// The capture argument picks the same table on this node and on each ancestor. CollectAncestors
// runs only if the node itself has no listener and is a display object.
bool EventDispatcher::WillTriggerForPhase(const ScriptString& type, bool capture) {
  if (HasListenersForPhase(type, capture)) return true;
  if (!IsDisplayObject()) return false;
  DispatchAncestors ancestors(mpVM->GetHeap());
  CollectAncestors(&ancestors);
  for (UPInt i = 0; i < ancestors.GetCount(); ++i)
    if (ancestors[i]->HasListenersForPhase(type, capture)) return true;
  return false;
}

bool EventDispatcher::HasEventListener(const ScriptString& type) const {
  return HasListenersForPhase(type, false) || HasListenersForPhase(type, true);
}

// Looks at both phases of every ancestor without knowing whether the event will bubble, so true
// does not promise that a listener will be called.
bool EventDispatcher::WillTrigger(const ScriptString& type) {
  if (HasListenersForPhase(type, true) || HasListenersForPhase(type, false)) return true;
  if (!IsDisplayObject()) return false;
  DispatchAncestors ancestors(mpVM->GetHeap());
  CollectAncestors(&ancestors);
  for (UPInt i = 0; i < ancestors.GetCount(); ++i)
    if (ancestors[i]->HasListenersForPhase(type, true) || ancestors[i]->HasListenersForPhase(type, false)) return true;
  return false;
}

// Covers this node alone, not its ancestors, and reads counters instead of searching twelve lists.
bool EventDispatcher::HasMouseOrTouchListeners() const {
  return mpTables && (mpTables->CaptureMouseCount != 0 || mpTables->TargetMouseCount != 0);
}

// EventDispatcher - collector visit

void EventDispatcher::RemoveDeadListeners(bool capture) {
  // The tables must exist; ForEachChild has checked that before calling.
  EventListenerTable* table = capture ? mpTables->pCapture : mpTables->pTargetBubble;
  if (!table) return;
  for (EventListenerTable::SetType::Iterator it = table->begin(); it != table->end(); ++it) {
    VmArray<EventListener>& entries = it->Second->Entries;
    // Each removal is reported with the size left: three dead entries give 2, 1 and 0, and the 0
    // triggers the same notice as removing the last listener by script.
    for (UPInt i = entries.GetSize(); i > 0; --i) {
      if (!entries[i - 1].IsDead()) continue;
      entries.RemoveAt(i - 1);
      OnListenerRemoved(it->First, capture, entries.GetSize());
    }
  }
}

// Besides reporting children, the visit is where dead weak listeners are dropped, so listener
// lists can shrink during a collection.
void EventDispatcher::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  PlainObject::ForEachChild(collector, visitor);
  if (!mpTables) return;
  for (EventListenerTable* table : {mpTables->pCapture, mpTables->pTargetBubble}) {
    if (!table) continue;
    for (EventListenerTable::SetType::Iterator it = table->begin(); it != table->end(); ++it) {
      // Weak listeners are skipped: they do not own their target, and reporting them would show
      // the collector a reference that is not counted.
      for (EventListener& e : it->Second->Entries)
        if (!e.Listener.IsWeak() && e.Listener.HoldsReference()) e.Listener.ForEachChild(collector, visitor);
    }
  }
  // Dropping entries looks up names in the VM and calls the display hooks, so it is left out while
  // the VM is being destroyed.
  if (mpVM->IsDestroying()) return;
  RemoveDeadListeners(true);
  RemoveDeadListeners(false);
}

EventDispatcher* AsEventDispatcher(const Value& v) {
  return NativeInstanceOf<EventDispatcher>(v, &kEventDispatcherClassRecord);
}

// The value holds the object only for the type check. The result carries no count, so the caller
// must keep the object alive.
EventDispatcher* AsEventDispatcher(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  return AsEventDispatcher(v);
}

InstanceTraits* MakeEventDispatcherInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record) {
  return new (vm->GetHeap()) NativeObjectTraits<EventDispatcher>(vm, record);
}

// EventDispatcher - script members

bool ReadDispatchedEvent(VirtualMachine* vm, UInt32 argc, Value* argv, CountedValue* out) {
  // An Event is its own coercion: the class lookup is for other values.
  if (argc > 0 && NativeInstanceOf<Event>(argv[0], &kEventClassRecord))
    *out = argv[0];
  else
    ReadCoercedArg(vm, argc, argv, 0, &kEventType, out);
  // DispatchEventValue does its own check for null and undefined, so this answers only for a
  // failed coercion.
  return !vm->IsExceptionPending();
}

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kInterface = kPlain | NativeTypeRecord::kFlag_Interface;
const char kEvents[] = "flash.events";
const char kIEventDispatcherUri[] = "flash.events:IEventDispatcher";

// Callers must test for null; they then return without writing a result.
EventDispatcher* ThisDispatcher(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<EventDispatcher>(vm, thisValue, &kEventDispatcherClassRecord);
}

void AddEventListenerMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                            Value* argv) {
  // The arguments are read before the receiver is checked, so a bad argument is reported first.
  AddEventListenerArgs args;
  if (!args.Read(vm, argc, argv)) return;
  EventDispatcher* d = ThisDispatcher(vm, *thisValue);
  if (d && !d->AddListener(args.Type, args.Listener, args.UseCapture, args.Priority, args.UseWeakReference))
    vm->ThrowOutOfMemory();
}

void RemoveEventListenerMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                               Value* argv) {
  RemoveEventListenerArgs args;
  if (!args.Read(vm, argc, argv)) return;
  // Removing a listener that is not registered does nothing and raises nothing.
  if (EventDispatcher* d = ThisDispatcher(vm, *thisValue)) d->RemoveListener(args.Type, args.Listener, args.UseCapture);
}

// The type argument of the two queries; false with an exception pending.
bool ReadQueryType(VirtualMachine* vm, UInt32 argc, const Value* argv, ScriptString* type) {
  *type = vm->GetEmptyString();
  return ReadStringArg(vm, argc, argv, 0, type);
}

void HasEventListenerMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                            Value* argv) {
  ScriptString type;
  if (!ReadQueryType(vm, argc, argv, &type)) return;
  if (EventDispatcher* d = ThisDispatcher(vm, *thisValue)) result->SetBool(d->HasEventListener(type));
}

void WillTriggerMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  ScriptString type;
  if (!ReadQueryType(vm, argc, argv, &type)) return;
  if (EventDispatcher* d = ThisDispatcher(vm, *thisValue)) result->SetBool(d->WillTrigger(type));
}

void DispatchEventMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  // Holds the event for the whole dispatch, whatever the listeners do with their own references.
  CountedValue event;
  if (!ReadDispatchedEvent(vm, argc, argv, &event)) return;
  EventDispatcher* d = ThisDispatcher(vm, *thisValue);
  // Two answers are kept apart: DispatchEventValue returns whether no exception is pending, while
  // dispatched is the script's result, false when a listener prevented the default. A listener's
  // own exception is logged and cleared during the dispatch and does not surface here.
  bool dispatched = false;
  if (d && d->DispatchEventValue(event, &dispatched)) result->SetBool(dispatched);
}

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// The array length is repeated as the 5 in kEventDispatcherClassRecord, so the two must change
// together. Method(2, 5) requires the type and the listener and leaves capture, priority and weak
// reference optional.
const NativeMethodRecord kDispatcherMethods[5] = {
    {AddEventListenerMethod, nullptr, "addEventListener", nullptr, Method(2, 5)},
    {RemoveEventListenerMethod, nullptr, "removeEventListener", nullptr, Method(2, 3)},
    {HasEventListenerMethod, &kBooleanType, "hasEventListener", nullptr, Method(1, 1)},
    {WillTriggerMethod, &kBooleanType, "willTrigger", nullptr, Method(1, 1)},
    {DispatchEventMethod, &kBooleanType, "dispatchEvent", nullptr, Method(1, 1)},
};

// Never reached through a dispatcher: the class's public members answer
// under the interface's names.
const NativeMethodRecord kInterfaceMethods[5] = {
    {NotImplementedThunk, nullptr, "addEventListener", kIEventDispatcherUri, Method(2, 5)},
    {NotImplementedThunk, &kBooleanType, "dispatchEvent", kIEventDispatcherUri, Method(1, 1)},
    {NotImplementedThunk, &kBooleanType, "hasEventListener", kIEventDispatcherUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "removeEventListener", kIEventDispatcherUri, Method(2, 3)},
    {NotImplementedThunk, &kBooleanType, "willTrigger", kIEventDispatcherUri, Method(1, 1)},
};

// EventDispatcher::GetEventClass casts the class object to EventDispatcherClass, so that template
// argument must stay in step with the cast.
StaticTraits* BuildEventDispatcherClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>, EventDispatcherClass>(
      vm, &kEventDispatcherClassRecord, kTypeCode_None);
}

// An interface has no native instance, so it uses InterfaceObjectTraits and names no class object
// type of its own.
StaticTraits* BuildIEventDispatcherClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, &kIEventDispatcherClassRecord, kTypeCode_None);
}

// The list ends at the null entry.
const NativeTypeRecord* const kDispatcherInterfaces[] = {&kIEventDispatcherType, nullptr};

}  // namespace

const NativeTypeRecord kIEventDispatcherType = {kInterface, "IEventDispatcher", kEvents, &kObjectType, kNoInterfaces};
const NativeTypeRecord kEventDispatcherType = {kPlain, "EventDispatcher", kEvents, &kObjectType, kDispatcherInterfaces};

// The 5 is the length of kInterfaceMethods, which declares the same five names and argument ranges
// as kDispatcherMethods in another order.
const NativeClassRecord kIEventDispatcherClassRecord = {
    &kIEventDispatcherType, BuildIEventDispatcherClass, 0, 0, 5, 0, nullptr, nullptr, kInterfaceMethods, nullptr};
const NativeClassRecord kEventDispatcherClassRecord = {
    &kEventDispatcherType, BuildEventDispatcherClass, 0, 0, 5, 0, nullptr, nullptr, kDispatcherMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
