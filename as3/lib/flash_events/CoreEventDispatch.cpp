// CoreEventDispatch - the movie's core events (enterFrame, activation,
// render, resize, mouse, key, touch and gesture input) as event objects
// at a dispatcher. Each id has one row; every id without a row answers
// true without an event.
#include <cstring>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/ambrel_vyx/ExtensionEventClasses.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/GestureEventClasses.h"
#include "as3/lib/flash_events/KeyboardEventClass.h"
#include "as3/lib/flash_events/MouseEventClass.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/flash_events/TouchEventClass.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/vm/GlobalObject.h"
#include "movie/display/DisplayCommon.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

enum : UInt32 {
  kId_EnterFrame = 2,
  kId_MouseMove = 8,
  kId_MouseDown = 16,
  kId_MouseUp = 32,
  kId_KeyDown = 64,
  kId_KeyUp = 128,
  kId_RollOver = 0x2000,
  kId_RollOut = 0x4000,
  kId_MouseOver = 0x100000a,
  kId_MouseOut = 0x100000b,
  kId_Click = 0x100000c,
  kId_DoubleClick = 0x100000d,
  kId_MouseWheel = 0x100000e,
  kId_Activate = 0x1000011,
  kId_Deactivate = 0x1000012,
  kId_Render = 0x1000013,
  kId_Resize = 0x1000014,
  kId_TouchBegin = 0x1000017,
  kId_TouchEnd = 0x1000018,
  kId_TouchMove = 0x1000019,
  kId_TouchTap = 0x100001a,
  kId_TouchOver = 0x100001b,
  kId_TouchOut = 0x100001c,
  kId_TouchRollOver = 0x100001d,
  kId_TouchRollOut = 0x100001e,
  kId_GestureBegin = 0x100001f,
  kId_GestureEnd = 0x1000020,
  kId_GestureUpdate = 0x1000021,
  kId_GestureAll = 0x1000022,
};

constexpr UInt32 kPointerCount = 6;
const char kMouseEventClassName[] = "flash.events.MouseEvent";
const char kKeyboardEventClassName[] = "flash.events.KeyboardEvent";
const char kTouchEventClassName[] = "flash.events.TouchEvent";
const char kProgressEventClassName[] = "flash.events.ProgressEvent";
const char kIOErrorEventClassName[] = "flash.events.IOErrorEvent";
const char kTimerEventClassName[] = "flash.events.TimerEvent";

// The movie of the VM (null outside a movie).
Vyx::MovieImpl* MovieOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  return base ? base->GetMovie() : nullptr;
}

// A library event class: the movie VM's resolved class, else by name.
ClassObject* LibraryEventClassOf(VirtualMachine* vm, MovieVirtualMachine::LibraryClass resolved, const char* name,
                                 UPInt nameSize) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  ScriptRoot* root = movie ? GetAS3ScriptRoot(movie) : nullptr;
  MovieVirtualMachine* movieVm = root ? root->GetVM() : nullptr;
  if (movieVm && static_cast<VirtualMachine*>(movieVm) == vm) {
    if (ClassObject* c = movieVm->GetLibraryClass(resolved)) return c;
  }
  // A class registered after the VM resolved its own; a class the
  // library has not built is absent without a notice.
  vm->GetGlobalObject()->SetQuiet(true);
  ClassObject* found = vm->GetClassByName(name, nameSize, vm->GetSystemDomain());
  vm->GetGlobalObject()->SetQuiet(false);
  if (vm->IsExceptionPending()) vm->ClearException();
  return found;
}

// The movie VM's resolved extension class while its extensions are on;
// null otherwise (the standard class serves then).
ClassObject* ExtensionEventClassOf(VirtualMachine* vm, MovieVirtualMachine::LibraryClass resolved) {
  MovieVirtualMachine* movieVm = MovieVirtualMachine::WithExtensionsOn(vm);
  return movieVm ? movieVm->GetLibraryClass(resolved) : nullptr;
}

ClassObject* MouseEventClassOf(VirtualMachine* vm) {
  return LibraryEventClassOf(vm, MovieVirtualMachine::kLib_MouseEvent, kMouseEventClassName,
                             sizeof(kMouseEventClassName) - 1);
}

ClassObject* KeyboardEventClassOf(VirtualMachine* vm) {
  return LibraryEventClassOf(vm, MovieVirtualMachine::kLib_KeyboardEvent, kKeyboardEventClassName,
                             sizeof(kKeyboardEventClassName) - 1);
}

ClassObject* TouchEventClassOf(VirtualMachine* vm) {
  return LibraryEventClassOf(vm, MovieVirtualMachine::kLib_TouchEvent, kTouchEventClassName,
                             sizeof(kTouchEventClassName) - 1);
}

ClassObject* ProgressEventClassOf(VirtualMachine* vm) {
  return LibraryEventClassOf(vm, MovieVirtualMachine::kLib_ProgressEvent, kProgressEventClassName,
                             sizeof(kProgressEventClassName) - 1);
}

ClassObject* TimerEventClassOf(VirtualMachine* vm) {
  return LibraryEventClassOf(vm, MovieVirtualMachine::kLib_TimerEvent, kTimerEventClassName,
                             sizeof(kTimerEventClassName) - 1);
}

// The class constructed with the arguments; null (the exception cleared)
// when that fails.
ScriptObject* ConstructWithArgs(VirtualMachine* vm, ClassObject* eventClass, UInt32 argc, Value* argv,
                                GcRef<ScriptObject>* constructed) {
  if (!vm->ConstructInstance(constructed, eventClass, argc, argv) || vm->IsExceptionPending()) {
    vm->ClearException();
    return nullptr;
  }
  return constructed->Get();
}

// The class constructed with the arguments as a T, one count for the
// caller; null when that fails or makes another kind of object.
template <typename T>
T* ConstructEventAs(VirtualMachine* vm, ClassObject* eventClass, UInt32 argc, Value* argv,
                    const NativeClassRecord* record) {
  GcRef<ScriptObject> constructed;
  CountedValue madeValue;
  madeValue.AssignObject(ConstructWithArgs(vm, eventClass, argc, argv, &constructed));
  T* made = NativeInstanceOf<T>(madeValue, record);
  if (made) made->AddRef();
  return made;
}

// type, bubbles, cancelable.
void SetEventArgs(CountedValue* args, const ScriptString& type, bool bubbles, bool cancelable) {
  args[0].AssignString(type);
  args[1].SetBool(bubbles);
  args[2].SetBool(cancelable);
}

// (type, false, false) through the class's constructor, as T; null for
// a null class.
template <typename T>
T* ConstructPlainEvent(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type,
                       const NativeClassRecord* record) {
  if (!eventClass) return nullptr;
  CountedValue args[3];
  SetEventArgs(args, type, false, false);
  return ConstructEventAs<T>(vm, eventClass, 3, args, record);
}

// The class constructed with the one argument type; null (the exception
// cleared) when that fails.
ScriptObject* ConstructWithType(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type,
                                GcRef<ScriptObject>* constructed) {
  CountedValue arg;
  arg.AssignString(type);
  return ConstructWithArgs(vm, eventClass, 1, &arg, constructed);
}

// The character of a key record's key code under its shift and caps-lock
// bits.
UInt8 AsciiOfKeyRecord(const Vyx::CoreEvent& event) {
  const Vyx::KeyEvent key(Vyx::MovieEvent::kKeyDown, event.KeyCode, 0, 0, event.Flags, 0);
  return Vyx::KeyEvent::GetAscii(key);
}

bool IsOverOrOut(UInt32 id) {
  return id == kId_RollOver || id == kId_RollOut || id == kId_MouseOver || id == kId_MouseOut;
}

// The display object of a display-class dispatcher; null for others.
Vyx::DisplayObjectBase* DisplayOf(EventDispatcher* dispatcher) {
  CountedValue v;
  v.AssignObject(dispatcher);
  DisplayObject* display = DisplayObject::FromValue(v);
  return display ? display->GetDisplayObject() : nullptr;
}

// The pointer's stage position through the inverse world matrix of the
// target (a singular matrix undoes only its translation), and the stage
// position itself; twips.
void SetLocalPoint(MouseEvent* made, EventDispatcher* dispatcher, const Render::PointF& stage) {
  Vyx::DisplayObjectBase* object = DisplayOf(dispatcher);
  if (!object) return;
  const Render::Matrix2D world = object->GetWorldMatrix();
  Render::Matrix2D inverse;
  inverse.SetInverse(world);
  const Render::PointF local = inverse.Transform(stage);
  made->SetLocal(local.x, local.y);
  made->SetStagePoint(stage.x, stage.y, world);
}

}  // namespace

MouseEvent* CreateMouseEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event, const ScriptString& type) {
  VirtualMachine* vm = dispatcher->GetVM();
  ClassObject* eventClass = ExtensionEventClassOf(vm, MovieVirtualMachine::kLib_MouseEventEx);
  if (!eventClass) eventClass = MouseEventClassOf(vm);
  if (!eventClass) return nullptr;
  CountedValue arg;
  arg.AssignString(type);
  GcRef<ScriptObject> constructed;
  if (!vm->ConstructInstance(&constructed, eventClass, 1, &arg) || vm->IsExceptionPending()) {
    vm->ClearException();
    return nullptr;
  }
  CountedValue madeValue;
  madeValue.AssignObject(constructed.Get());
  MouseEvent* made = NativeInstanceOf<MouseEvent>(madeValue, &kMouseEventClassRecord);
  if (!made) return nullptr;
  made->SetTarget(dispatcher);
  made->SetFlag(Event::kFlag_Bubbles, event.Id != kId_RollOver && event.Id != kId_RollOut);
  made->SetFlag(Event::kFlag_Cancelable, false);
  if (MouseEventEx* extended = NativeInstanceOf<MouseEventEx>(madeValue, &kMouseEventExClassRecord))
    extended->SetIndices(event.PointerIndex, event.ButtonIndex, event.NestingIndex);
  made->SetAltKey((event.Modifiers & Vyx::MovieEvent::kMod_Alt) != 0);
  made->SetCtrlKey((event.Modifiers & Vyx::MovieEvent::kMod_Control) != 0);
  made->SetShiftKey((event.Modifiers & Vyx::MovieEvent::kMod_Shift) != 0);
  // The wheel delta is the pointer's.
  Vyx::MovieImpl* movie = MovieOf(vm);
  const UInt32 index = event.PointerIndex < kPointerCount ? event.PointerIndex : 0;
  Vyx::MouseState* pointer = movie ? movie->GetMouseStateRecord(index) : nullptr;
  if (IsOverOrOut(event.Id) && event.PointerIndex < kPointerCount) {
    // The other object of the pointer's change, as the root reports it;
    // a mouseOut never names its own target.
    ScriptRoot* root = movie ? GetAS3ScriptRoot(movie) : nullptr;
    Vyx::DisplayObjectBase* related = root ? root->GetPointerRelatedObject(event.PointerIndex) : nullptr;
    ScriptObject* relatedObject = related ? GetBoundScriptObject(related) : nullptr;
    if (event.Id == kId_MouseOut && relatedObject == dispatcher) relatedObject = nullptr;
    made->SetRelatedObject(relatedObject);
  }
  if (pointer) {
    SetLocalPoint(made, dispatcher, pointer->GetPosition());
    made->SetButtons(IsOverOrOut(event.Id) ? pointer->GetPrevButtons() : pointer->GetButtons());
    made->SetDelta(pointer->GetWheelDelta());
  }
  made->AddRef();
  return made;
}

KeyboardEvent* CreateKeyboardEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event,
                                   const ScriptString& type) {
  VirtualMachine* vm = dispatcher->GetVM();
  ClassObject* eventClass = ExtensionEventClassOf(vm, MovieVirtualMachine::kLib_KeyboardEventEx);
  if (!eventClass) eventClass = KeyboardEventClassOf(vm);
  if (!eventClass) return nullptr;
  GcRef<ScriptObject> constructed;
  CountedValue madeValue;
  madeValue.AssignObject(ConstructWithType(vm, eventClass, type, &constructed));
  KeyboardEvent* made = NativeInstanceOf<KeyboardEvent>(madeValue, &kKeyboardEventClassRecord);
  if (!made) return nullptr;
  made->SetTarget(dispatcher);
  Vyx::CoreEvent key = event;
  if ((key.AsciiCode & 0xFFu) == 0) key.AsciiCode = AsciiOfKeyRecord(event);
  made->SetKeyRecord(key);
  made->SetFlag(Event::kFlag_Bubbles, true);
  made->SetFlag(Event::kFlag_Cancelable, false);
  if (KeyboardEventEx* extended = NativeInstanceOf<KeyboardEventEx>(madeValue, &kKeyboardEventExClassRecord))
    extended->SetControllerIdx(event.PointerIndex);
  made->AddRef();
  return made;
}

TouchEvent* CreateTouchEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event, const ScriptString& type) {
  // The movie keeps six pointers (no state for another index): a record
  // naming another is dropped.
  Vyx::MovieImpl* movie = MovieOf(dispatcher->GetVM());
  Vyx::MouseState* pointer = movie ? movie->GetMouseStateRecord(event.PointerIndex) : nullptr;
  if (!pointer) return nullptr;
  VirtualMachine* vm = dispatcher->GetVM();
  ClassObject* eventClass = TouchEventClassOf(vm);
  if (!eventClass) return nullptr;
  GcRef<ScriptObject> constructed;
  CountedValue madeValue;
  madeValue.AssignObject(ConstructWithType(vm, eventClass, type, &constructed));
  TouchEvent* made = NativeInstanceOf<TouchEvent>(madeValue, &kTouchEventClassRecord);
  if (!made) return nullptr;
  made->SetTarget(dispatcher);
  made->SetFlag(Event::kFlag_Bubbles, true);
  made->SetFlag(Event::kFlag_Cancelable, false);
  made->SetModifier(TouchEvent::kShift, (event.Modifiers & Vyx::MovieEvent::kMod_Shift) != 0);
  made->SetModifier(TouchEvent::kCtrl, (event.Modifiers & Vyx::MovieEvent::kMod_Control) != 0);
  made->SetModifier(TouchEvent::kAlt, (event.Modifiers & Vyx::MovieEvent::kMod_Alt) != 0);
  made->SetTouchPointId(pointer->GetTouchId());
  made->SetPrimaryTouchPoint(pointer->IsPrimary());
  made->SetPressure(pointer->GetPressure());
  made->SetContactSize(pointer->GetContactWidth(), pointer->GetContactHeight());
  const Render::PointF stage = pointer->GetPosition();
  made->SetStagePoint(stage.x, stage.y);
  made->SetRelatedObject(dispatcher);
  made->AddRef();
  return made;
}

ProgressEvent* CreateProgressEvent(EventDispatcher* dispatcher, const ScriptString& type) {
  VirtualMachine* vm = dispatcher->GetVM();
  return ConstructPlainEvent<ProgressEvent>(vm, ProgressEventClassOf(vm), type, &kProgressEventClassRecord);
}

TimerEvent* CreateTimerEvent(EventDispatcher* dispatcher, const ScriptString& type) {
  VirtualMachine* vm = dispatcher->GetVM();
  return ConstructPlainEvent<TimerEvent>(vm, TimerEventClassOf(vm), type, &kTimerEventClassRecord);
}

IOErrorEvent* CreateIOErrorEvent(EventDispatcher* dispatcher, const char* text) {
  VirtualMachine* vm = dispatcher->GetVM();
  vm->GetGlobalObject()->SetQuiet(true);
  ClassObject* eventClass = vm->GetClassByName(kIOErrorEventClassName, sizeof(kIOErrorEventClassName) - 1,
                                               vm->GetCurrentClassDomain());
  vm->GetGlobalObject()->SetQuiet(false);
  if (vm->IsExceptionPending()) vm->ClearException();
  if (!eventClass) return nullptr;
  CountedValue args[4];
  SetEventArgs(args, vm->InternConst("ioError"), false, false);
  args[3].AssignString(vm->Intern(text ? text : ""));
  return ConstructEventAs<IOErrorEvent>(vm, eventClass, 4, args, &kIOErrorEventClassRecord);
}

GestureEvent* CreateGestureEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event) {
  const GestureCoreEvent* record = GestureCoreEvent::From(event);
  if (!record || event.Id < kId_GestureBegin || event.Id > kId_GestureAll) return nullptr;
  const GestureCoreEvent& gesture = *record;
  struct Kind {
    const char* Type;
    MovieVirtualMachine::LibraryClass Resolved;
    const char* ClassName;
    const NativeClassRecord* Record;
  };
  static const Kind kKinds[6] = {
      {"gesturePan", MovieVirtualMachine::kLib_TransformGestureEvent, "flash.events.TransformGestureEvent",
       &kTransformGestureEventClassRecord},
      {"gestureZoom", MovieVirtualMachine::kLib_TransformGestureEvent, "flash.events.TransformGestureEvent",
       &kTransformGestureEventClassRecord},
      {"gestureRotate", MovieVirtualMachine::kLib_TransformGestureEvent, "flash.events.TransformGestureEvent",
       &kTransformGestureEventClassRecord},
      {"gestureSwipe", MovieVirtualMachine::kLib_TransformGestureEvent, "flash.events.TransformGestureEvent",
       &kTransformGestureEventClassRecord},
      {"gesturePressAndTap", MovieVirtualMachine::kLib_PressAndTapGestureEvent,
       "flash.events.PressAndTapGestureEvent", &kPressAndTapGestureEventClassRecord},
      {"gestureTwoFingerTap", MovieVirtualMachine::kLib_GestureEvent, "flash.events.GestureEvent",
       &kGestureEventClassRecord},
  };
  if (gesture.GestureKind < 1 || gesture.GestureKind > 6) return nullptr;
  const Kind& kind = kKinds[gesture.GestureKind - 1];
  VirtualMachine* vm = dispatcher->GetVM();
  ClassObject* eventClass = LibraryEventClassOf(vm, kind.Resolved, kind.ClassName, std::strlen(kind.ClassName));
  if (!eventClass) return nullptr;
  GcRef<ScriptObject> constructed;
  CountedValue madeValue;
  madeValue.AssignObject(ConstructWithType(vm, eventClass, vm->InternConst(kind.Type), &constructed));
  GestureEvent* made = NativeInstanceOf<GestureEvent>(madeValue, kind.Record);
  if (!made) return nullptr;
  made->SetTarget(dispatcher);
  made->SetFlag(Event::kFlag_Bubbles, true);
  made->SetFlag(Event::kFlag_Cancelable, false);
  made->SetKey(GestureEvent::kKey_Shift, (event.Modifiers & Vyx::MovieEvent::kMod_Shift) != 0);
  made->SetKey(GestureEvent::kKey_Ctrl, (event.Modifiers & Vyx::MovieEvent::kMod_Control) != 0);
  made->SetKey(GestureEvent::kKey_Alt, (event.Modifiers & Vyx::MovieEvent::kMod_Alt) != 0);
  made->SetStagePoint(gesture.StagePosition.x, gesture.StagePosition.y);
  if (kind.Record == &kTransformGestureEventClassRecord) {
    TransformGestureEvent* transform = static_cast<TransformGestureEvent*>(made);
    transform->SetStageOffset(gesture.Offset.x, gesture.Offset.y);
    transform->SetScaleX(gesture.Scale.x);
    transform->SetScaleY(gesture.Scale.y);
    transform->SetRotation(gesture.Rotation);
    static const SInt32 kPhases[4] = {GestureEvent::kPhase_Begin, GestureEvent::kPhase_End,
                                      GestureEvent::kPhase_Update, GestureEvent::kPhase_All};
    transform->SetPhaseIndex(kPhases[event.Id - kId_GestureBegin]);
  } else if (kind.Record == &kPressAndTapGestureEventClassRecord && gesture.HasTap) {
    static_cast<PressAndTapGestureEvent*>(made)->SetTapStagePoint(gesture.TapPosition.x, gesture.TapPosition.y);
  }
  made->AddRef();
  return made;
}

bool EventDispatcher::OnCoreEvent(const Vyx::CoreEvent& event, Vyx::DisplayObjectBase* object,
                                  const CapturePath* along) {
  (void)object;
  BuiltinName type = kName_enterFrame;
  const char* mouseType = nullptr;
  const char* touchType = nullptr;
  switch (event.Id) {
    case kId_EnterFrame: type = kName_enterFrame; break;
    case kId_Activate: type = kName_activate; break;
    case kId_Deactivate: type = kName_deactivate; break;
    case kId_Render: type = kName_render; break;
    case kId_Resize: type = kName_resize; break;
    case kId_MouseMove: mouseType = "mouseMove"; break;
    case kId_MouseDown: mouseType = "mouseDown"; break;
    case kId_MouseUp: mouseType = "mouseUp"; break;
    case kId_RollOver: mouseType = "rollOver"; break;
    case kId_RollOut: mouseType = "rollOut"; break;
    case kId_MouseOver: mouseType = "mouseOver"; break;
    case kId_MouseOut: mouseType = "mouseOut"; break;
    case kId_Click: mouseType = "click"; break;
    case kId_DoubleClick: mouseType = "doubleClick"; break;
    case kId_MouseWheel: mouseType = "mouseWheel"; break;
    case kId_KeyDown:
    case kId_KeyUp: {
      const char* keyType = event.Id == kId_KeyDown ? "keyDown" : "keyUp";
      GcRef<KeyboardEvent> made =
          GcRef<KeyboardEvent>::Adopt(CreateKeyboardEvent(this, event, mpVM->InternConst(keyType)));
      if (!made) return true;
      DispatchThreePhase(made.Get());
      return !made->HasFlag(Event::kFlag_DefaultPrevented);
    }
    case kId_TouchBegin: touchType = "touchBegin"; break;
    case kId_TouchEnd: touchType = "touchEnd"; break;
    case kId_TouchMove: touchType = "touchMove"; break;
    case kId_TouchTap: touchType = "touchTap"; break;
    case kId_TouchOver: touchType = "touchOver"; break;
    case kId_TouchOut: touchType = "touchOut"; break;
    case kId_TouchRollOver: touchType = "touchRollOver"; break;
    case kId_TouchRollOut: touchType = "touchRollOut"; break;
    case kId_GestureBegin:
    case kId_GestureEnd:
    case kId_GestureUpdate:
    case kId_GestureAll: {
      GcRef<GestureEvent> made = GcRef<GestureEvent>::Adopt(CreateGestureEvent(this, event));
      if (!made) return true;
      DispatchThreePhase(made.Get());
      return !made->HasFlag(Event::kFlag_DefaultPrevented);
    }
    default: return true;
  }
  if (touchType) {
    GcRef<TouchEvent> made = GcRef<TouchEvent>::Adopt(CreateTouchEvent(this, event, mpVM->InternConst(touchType)));
    if (!made) return true;
    if (along) return DispatchAlongCapturePath(made.Get(), along->Nodes, along->Count, along->Stamp);
    DispatchThreePhase(made.Get());
    return !made->HasFlag(Event::kFlag_DefaultPrevented);
  }
  if (mouseType) {
    GcRef<MouseEvent> made = GcRef<MouseEvent>::Adopt(CreateMouseEvent(this, event, mpVM->InternConst(mouseType)));
    if (!made) return true;
    if (along) return DispatchAlongCapturePath(made.Get(), along->Nodes, along->Count, along->Stamp);
    DispatchThreePhase(made.Get());
    return !made->HasFlag(Event::kFlag_DefaultPrevented);
  }
  // The target alone: a plain Event at the target and bubble listeners.
  GcRef<Event> made = GcRef<Event>::Adopt(CreateEventObject(mpVM, GetEventClass(), mpVM->GetName(type), false, false));
  if (!made) return true;
  made->SetTarget(this);
  if (!InvokeListeners(made.Get(), false)) MarkNotAdvanced();
  return !made->HasFlag(Event::kFlag_DefaultPrevented);
}

}  // namespace AS3
}  // namespace Ambrel
