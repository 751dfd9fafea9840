// The native instance of flash.events.Event, the base of every event
// class: type, current target, target, phase and six flags. An event
// carries its dispatch state itself; nothing resets it after a dispatch,
// so dispatching it again dispatches a clone. The event subclasses add
// their fields behind these and override the three class operations
// (class name of toString, class that clone makes, the native clone).
// Also the class EventPhase. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_EVENT_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_EVENT_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

class Event : public PlainObject {
 public:
  enum : UInt8 {
    kFlag_Bubbles = 0x01,
    kFlag_Cancelable = 0x02,
    kFlag_DefaultPrevented = 0x04,
    kFlag_StopPropagation = 0x08,
    kFlag_StopImmediate = 0x10,
    kFlag_Dispatched = 0x20,
  };
  enum : UInt32 { kPhase_Capturing = 1, kPhase_AtTarget = 2, kPhase_Bubbling = 3 };

  // Type "", no targets, phase 2, no flags.
  explicit Event(TypeTraits* traits);
  ~Event() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // The constructor's arguments: type, bubbles = false, cancelable = false;
  // none raises ArgumentError kError_ArgumentCount.
  void InitInstance(UInt32 argc, Value* argv) override;

  // The class name that toString writes ("Event" for the native event
  // classes too).
  virtual const char* GetEventClassName() const { return "Event"; }
  // The class that clone constructs (not counted); null when it cannot be
  // found.
  virtual ClassObject* GetEventClass() const;
  // A copy made through GetEventClass with the type, bubbles and
  // cancelable (a script class's own getters honoured), then the targets,
  // the phase and the prevented and stop flags; the dispatched flag is
  // not copied. One count for the caller; null when construction failed
  // (its exception cleared). Subclasses call it first and copy their own
  // fields.
  virtual Event* Clone();

  const ScriptString& GetType() const { return mType; }
  void SetType(const ScriptString& type) { mType = type; }
  ScriptObject* GetTarget() const { return mpTarget.Get(); }
  ScriptObject* GetCurrentTarget() const { return mpCurrentTarget.Get(); }
  void SetTarget(ScriptObject* target) { mpTarget = GcRef<ScriptObject>(target); }
  void SetCurrentTarget(ScriptObject* target) {
    if (mpCurrentTarget.Get() != target) mpCurrentTarget = GcRef<ScriptObject>(target);
  }
  UInt32 GetPhase() const { return mPhase; }
  void SetPhase(UInt32 phase) { mPhase = phase; }
  UInt8 GetFlags() const { return mFlags; }
  bool HasFlag(UInt8 flag) const { return (mFlags & flag) != 0; }
  void SetFlag(UInt8 flag, bool on) { mFlags = on ? UInt8(mFlags | flag) : UInt8(mFlags & ~flag); }
  // Flags 4 and 8 and 0x10 (prevented, stop, stop immediate).
  bool IsPropagationStopped() const { return (mFlags & (kFlag_StopPropagation | kFlag_StopImmediate)) != 0; }

  // The class of the event's traits comes from loaded byte code.
  bool IsScriptClass() const { return (GetTraits()->GetFlags() & TypeTraits::kFlag_FromAbc) != 0; }
  // Dispatching this event must dispatch a copy: it has been dispatched,
  // or (script classes) its target getter answers another object than the
  // stored target.
  bool IsRedispatch();

  // formatToString(className, ...names): "[className name=value ...]", String
  // values quoted. ArgumentError kError_ArgumentCount without arguments,
  // ReferenceError kError_PropertyNotFound for a name the event has no property
  // for; false with the exception pending (no text then).
  bool FormatToString(ScriptString* out, UInt32 argc, const Value* argv);
  // FormatToString with names[0] as the class name and the others as
  // the property names (at most kMaxFormattedNames in all); the text goes
  // to result unless an exception is pending.
  static constexpr UInt32 kMaxFormattedNames = 20;
  void WriteFormatted(Value* result, const char* const* names, UInt32 count);

 private:
  ScriptString mType;
  GcRef<ScriptObject> mpCurrentTarget;
  GcRef<ScriptObject> mpTarget;
  UInt32 mPhase = kPhase_AtTarget;
  UInt8 mFlags = 0;
};

// The copy that Event::Clone made as T (null when it is of another
// kind), for a subclass's Clone to copy its fields into.
template <typename T>
T* CopyAs(Event* made, const NativeClassRecord* record) {
  CountedValue v;
  v.AssignObject(made);
  return NativeInstanceOf<T>(v, record);
}

// A new Event of the class (null: flash.events.Event) with the fields set
// directly, no script constructor run. One count for the caller; null on
// failure (nothing pending).
Event* CreateEventObject(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type, bool bubbles,
                         bool cancelable);
// The class flash.events.Event of the VM (not counted); null when absent.
ClassObject* GetEventBaseClass(VirtualMachine* vm);

extern const NativeTypeRecord kEventType;
extern const NativeClassRecord kEventClassRecord;
extern const NativeClassRecord kEventPhaseClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_EVENT_H
