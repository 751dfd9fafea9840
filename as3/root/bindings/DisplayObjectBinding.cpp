/*
 * Ties a display object to its script object: it makes the instance from the object's class, runs
 * the constructor, holds the reference and carries display events across. A binding registers
 * itself on the display object when built, which is how GetScriptBinding finds it later.
 * CreateScriptObject comes before ConstructScriptObject, and EnsureScriptObject does both in that
 * order. The script object sits in a counted word or a bare pointer; added events make the hold
 * strong, removal makes it weak again. Events are queued at a level of the script root or
 * dispatched at once, and an exception left by a script is written out and marks a binding.
 */
#include "as3/root/bindings/DisplayObjectBinding.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "as3/vm/ClassDomain.h"
#include "kernel/MessageLog.h"
#include "kernel/StringBuffer.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// Bit 0 of mHeldObject marks a pointer held without a count; it is free because objects lie at
// even addresses. The word 0x5001 means the object at 0x5000, uncounted, and 0x5000 the same
// object, counted.
constexpr UPInt kUncounted = 1;

ScriptObject* Untag(UPInt word) { return reinterpret_cast<ScriptObject*>(word & ~kUncounted); }

void ReleaseHeld(UPInt* word) {
  if (*word && !(*word & kUncounted)) Untag(*word)->Release();
  *word = 0;
}

ScriptRoot* RootOf(const Vyx::DisplayObjectBase* object) {
  Vyx::ScriptRootBase* base = object ? object->GetScriptRoot() : nullptr;
  if (!base || base->GetKind() != Vyx::ScriptRootBase::kKind_AS3) return nullptr;
  return GetAS3ScriptRoot(base->GetMovie());
}

}  // namespace

// DisplayObjectBinding - construction

DisplayObjectBinding::DisplayObjectBinding(Vyx::DisplayObjectBase* object) : mpDisplayObject(object) {
  if (ScriptRoot* root = RootOf(object)) {
    root->CreateVM();
    if (VirtualMachine* vm = root->GetVM()) {
      // A binding made while script runs takes the domain of the running code, otherwise the
      // default one; without a virtual machine the domain is not set here.
      ClassDomain* frameDomain = vm->GetFrameCount() ? vm->GetCurrentClassDomain() : nullptr;
      mpClassDomain = frameDomain ? frameDomain : vm->GetDefaultDomain();
    }
  }
  object->SetBindingIndex(this);
}

DisplayObjectBinding::~DisplayObjectBinding() {
  ReleaseHeld(&mHeldObject);
  mpWeakObject = nullptr;
  if (mpClassName) Memory::Free(mpClassName);
}

// DisplayObjectBinding - script object

ScriptObject* DisplayObjectBinding::GetScriptObject() const {
  return mpWeakObject ? mpWeakObject : Untag(mHeldObject);
}

// Moves the script object between a counted hold and a bare pointer. GetScriptObject gives the
// same object either way, as long as something else keeps a weakly held one alive.
void DisplayObjectBinding::SetStrongHold(bool strong) {
  ScriptObject* object = GetScriptObject();
  if (strong) {
    if (object && Untag(mHeldObject) == object && !(mHeldObject & kUncounted)) {
      mpWeakObject = nullptr;
      return;
    }
    // The new count is taken before the old hold is released, since that release may drop the last
    // other reference to this object.
    if (object) object->AddRef();
    ReleaseHeld(&mHeldObject);
    mHeldObject = reinterpret_cast<UPInt>(object);
    mpWeakObject = nullptr;
    return;
  }
  // Set before the release: if that was the last count, a ForgetScriptObject call can still clear
  // the pointer as the object dies.
  mpWeakObject = object;
  ReleaseHeld(&mHeldObject);
}

void DisplayObjectBinding::Rebind(ScriptObject* object) {
  mpWeakObject = object;
  ReleaseHeld(&mHeldObject);
}

void DisplayObjectBinding::ForgetScriptObject(ScriptObject* object) {
  if (mpWeakObject == object) mpWeakObject = nullptr;
  // A dying object's count is not touched again.
  if (Untag(mHeldObject) == object) mHeldObject = 0;
}

void DisplayObjectBinding::VisitScriptObject(CycleCollector* collector, GcChildVisitor visitor) {
  // Only a counted hold is reported. Its tag bit is clear, so the word itself can pass as the
  // pointer field the collector expects.
  if (!mHeldObject || (mHeldObject & kUncounted)) return;
  visitor(collector, reinterpret_cast<GcObjectRoot**>(&mHeldObject));
}

void DisplayObjectBinding::ReleaseScriptObject() {
  ReleaseHeld(&mHeldObject);
  mpWeakObject = nullptr;
}

void DisplayObjectBinding::SetClassDomain(ClassDomain* domain) {
  // Per-frame class domains are always on in this player.
  if (domain) mpClassDomain = domain;
}

bool DisplayObjectBinding::SetClassNameOverride(const char* name) {
  // The first name stays: later calls do nothing and answer true, as a null name does. false is
  // left for a failed allocation.
  if (mpClassName || !name) return true;
  const UPInt size = std::strlen(name) + 1;
  Heap* heap = mpDisplayObject->GetHeap();
  char* copy = static_cast<char*>(heap ? heap->Alloc(size) : Memory::Alloc(size));
  if (!copy) return false;
  std::memcpy(copy, name, size);
  mpClassName = copy;
  return true;
}

void DisplayObjectBinding::GetClassName(String* out) {
  // An override comes first, then the symbol class the movie gives the character id, then the
  // binding's default.
  if (mpClassName) {
    *out = mpClassName;
    return;
  }
  Vyx::MovieDef* def = mpDisplayObject->GetResourceMovieDef();
  if (const char* symbol = def ? def->FindSymbolClassName(mpDisplayObject->GetCharacterId()) : nullptr) {
    *out = symbol;
    return;
  }
  *out = GetDefaultClassName();
}

void StaticTextBinding::GetClassName(String* out) { *out = "flash.text.StaticText"; }

bool DisplayObjectBinding::ReportPendingException() {
  VirtualMachine* vm = GetVM();
  if (!vm || !vm->IsExceptionPending()) return false;
  vm->OutputAndClearException();
  MarkScriptError();
  return true;
}

// Makes the instance and binds it, but leaves the constructor to ConstructScriptObject, so a
// caller can act on the object in between, as ConstructTimelineChild does. An object that is
// already bound gives false.
bool DisplayObjectBinding::CreateScriptObject() {
  VirtualMachine* vm = GetVM();
  if (GetScriptObject() || !vm) return false;
  String name;
  GetClassName(&name);
  CountedValue classValue;
  ClassObject* classObject = nullptr;
  if (vm->GetClassValueByName(name.ToCStr(), name.GetSize(), mpClassDomain, &classValue))
    classObject = static_cast<ClassObject*>(AS3::GetScriptObject(classValue));
  InstanceTraits* traits = classObject ? classObject->GetInstanceTraits() : nullptr;
  if (!traits) {
    ReportPendingException();
    return false;
  }
  const LibraryServices* library = GetLibrary();
  CountedValue made;
  traits->MakeInstance(&made);
  ScriptObject* object = AS3::GetScriptObject(made);
  ScriptObject* display = object ? library->AsDisplayInstance(made) : nullptr;
  // Up to this point nothing has been bound, so on failure the new object is simply given up
  // together with made.
  if (!display || vm->IsExceptionPending()) {
    ReportPendingException();
    return false;
  }
  library->SetDisplayObject(display, mpDisplayObject);
  object->AddRef();
  ReleaseHeld(&mHeldObject);
  mHeldObject = reinterpret_cast<UPInt>(object);
  mpWeakObject = nullptr;
  // From here on a false answer leaves the object bound, so a further CreateScriptObject call also
  // gives false.
  if (!classObject->PrepareInstance(made) || vm->IsExceptionPending()) {
    ReportPendingException();
    return false;
  }
  library->OnCreated(display, true);
  if (ReportPendingException()) return false;
  return true;
}

// true means only that frames are left for the caller to run. With runNow the answer is therefore
// always false, also after a constructor that succeeded.
bool DisplayObjectBinding::ConstructScriptObject(bool runNow) {
  ScriptObject* object = GetScriptObject();
  VirtualMachine* vm = GetVM();
  if (!object || !vm) return false;
  TypeTraits* traits = object->GetTraits();
  traits->EnsureClassObject();
  ClassObject* classObject = traits->GetClassObject();
  if (!classObject) return false;
  const UInt32 frames = vm->GetFrameCount();
  CountedValue self;
  self.AssignObject(object);
  classObject->RunConstructor(self, 0, nullptr);
  // With 3 frames before, 4 after mean that the constructor is waiting to run, and
  // RunFramesAbove(3) works it off. A count that is still 3 leaves nothing to run, only an
  // exception to report if there is one.
  if (vm->GetFrameCount() == frames) {
    ReportPendingException();
    return false;
  }
  if (!runNow) return true;
  vm->RunFramesAbove(frames);
  ReportPendingException();
  return false;
}

bool DisplayObjectBinding::EnsureScriptObject(bool runNow) {
  if (GetScriptObject() || IsScriptPending()) return false;
  return CreateScriptObject() && ConstructScriptObject(runNow);
}

// DisplayObjectBinding - tree

ScriptRoot* DisplayObjectBinding::GetMovieRoot() const { return RootOf(mpDisplayObject); }

const LibraryServices* DisplayObjectBinding::GetLibrary() const {
  ScriptRoot* root = GetMovieRoot();
  return root ? root->GetLibrary() : nullptr;
}

VirtualMachine* DisplayObjectBinding::GetVM() const {
  ScriptRoot* root = GetMovieRoot();
  return root ? root->GetVM() : nullptr;
}

StageObject* DisplayObjectBinding::GetStage() const {
  ScriptRoot* root = GetMovieRoot();
  return root ? root->GetStage() : nullptr;
}

ScriptObject* DisplayObjectBinding::GetParentObject() const {
  DisplayObjectBinding* parent = GetScriptBinding(mpDisplayObject->GetParent());
  return parent && parent->AsInteractiveObject() ? parent->GetScriptObject() : nullptr;
}

bool DisplayObjectBinding::IsOnStage() const {
  DisplayObjectBinding* self = GetScriptBinding(mpDisplayObject);
  if (self && self->AsInteractiveObject() && self->AsInteractiveObject()->IsStageBinding()) return true;
  // Climbs as long as the parents have interactive script bindings. The last one reached must be
  // the stage itself, so an object in a branch cut off from the stage gives false.
  InteractiveObjectBinding* last = nullptr;
  for (Vyx::DisplayObjectBase* p = mpDisplayObject->GetParent(); p; p = p->GetParent()) {
    DisplayObjectBinding* binding = GetScriptBinding(p);
    InteractiveObjectBinding* interactive = binding ? binding->AsInteractiveObject() : nullptr;
    if (!interactive) break;
    last = interactive;
  }
  return last && last->IsStageBinding();
}

// The parent's path (when its binding gives one), ".", the name: the
// objects up to the first parent without a binding are found first, then
// their names appended outermost first.
void DisplayObjectBinding::GetAbsolutePath(String* out) {
  // For an object b in a, and a in the topmost object, count becomes 2, chain holds a, b and the
  // result is ".a.b"; the topmost object itself adds nothing. A parent without a binding ends the
  // walk.
  UPInt count = 0;
  Vyx::DisplayObjectBase* top = mpDisplayObject;
  while (Vyx::DisplayObjectBase* parent = top->GetParent()) {
    ++count;
    if (!parent->GetBinding()) break;
    top = parent;
  }
  Array<Vyx::DisplayObjectBase*> chain;
  // Every early return leaves out as it was, since it is written only at the end.
  if (!chain.Resize(count)) return;
  UPInt at = count;
  for (Vyx::DisplayObjectBase* o = mpDisplayObject; at > 0; o = o->GetParent()) chain[--at] = o;
  // Gathered first: appending to the string level by level would copy it
  // once per level.
  StringBuffer text;
  for (UPInt i = 0; i < count; ++i) {
    Vyx::DisplayObjectBase* o = chain[i];
    if (!text.Append(".")) return;
    if (o->IsInteractive() || o->GetObjectType() == 1) {
      ScriptString name = static_cast<Vyx::DisplayObject*>(o)->GetName();
      if (!text.Append(name.ToCStr())) return;
    }
  }
  out->Append(text.ToCStr(), SPInt(text.GetSize()));
}

// DisplayObjectBinding - events

void DisplayObjectBinding::QueueCoreEvent(UInt32 level, const Vyx::CoreEvent& event) {
  if (ScriptRoot* root = GetMovieRoot()) root->QueueEvent(level, mpDisplayObject, event);
}

bool DisplayObjectBinding::OnEvent(const Vyx::CoreEvent& event) {
  switch (event.Id) {
    case kCoreEvent_FrameConstructed:
    case kCoreEvent_ExitFrame:
      // The answer true means that the event kind is handled here, even if nothing was queued
      // because no script object exists.
      if (HasScriptObject()) QueueCoreEvent(kQueueLevel_Frame, event);
      return true;
    case kCoreEvent_Render:
      if (HasScriptObject()) QueueCoreEvent(kQueueLevel_Render, event);
      return true;
    case kCoreEvent_EnterFrame:
      // The first EnterFrame only sets the flag; the second is the first that can be queued. The
      // flag is set without a script object too, so one created later does not wait a frame more.
      if (HasScriptObject() && (mBindingFlags & kBinding_FirstEnterFrameSeen))
        QueueCoreEvent(kQueueLevel_EnterFrame, event);
      mBindingFlags |= kBinding_FirstEnterFrameSeen;
      return true;
    default:
      return false;
  }
}

void DisplayObjectBinding::DispatchNamedEvent(const char* type, bool bubbles) {
  ScriptObject* object = GetScriptObject();
  VirtualMachine* vm = GetVM();
  if (!object || !vm || vm->IsExceptionPending()) return;
  const LibraryServices* library = GetLibrary();
  if (!library->IsEventDispatcher(object)) return;
  GcRef<ScriptObject> hold(object);
  ScriptObject* event = library->CreateEvent(vm, library->GetEventClass(object), vm->Intern(type), bubbles, false);
  if (!event) return;
  library->DispatchEvent(object, event);
  event->Release();
  ReportPendingException();
}

void DisplayObjectBinding::BroadcastNamedEvent(const char* type, bool toChildren) {
  VirtualMachine* vm = GetVM();
  if (!vm || vm->IsExceptionPending()) return;
  ScriptObject* event = GetLibrary()->CreateEvent(vm, nullptr, vm->Intern(type), false, false);
  if (!event) return;
  DispatchEvent(event, toChildren);
  event->Release();
  ReportPendingException();
}

void DisplayObjectBinding::DispatchEvent(ScriptObject* event, bool toChildren) {
  (void)toChildren;
  DispatchClone(event, false, nullptr, 0, 0);
}

void DisplayObjectBinding::DispatchAlongCapturePath(ScriptObject* event, ScriptObject* const* path, UPInt count,
                                                    UInt32 stamp) {
  DispatchClone(event, true, path, count, stamp);
}

void DisplayObjectBinding::DispatchClone(ScriptObject* event, bool alongPath, ScriptObject* const* path, UPInt count,
                                         UInt32 stamp) {
  ScriptObject* object = GetScriptObject();
  if (!object || !event) return;
  const LibraryServices* library = GetLibrary();
  if (!library || !library->IsEventDispatcher(object)) return;
  GcRef<ScriptObject> hold(object);
  // The target gets its own copy, so that dispatch does not work on an event that may be shared
  // with other receivers.
  ScriptObject* clone = library->CloneEvent(event, object);
  if (!clone) return;
  if (alongPath)
    library->DispatchEventAlongCapturePath(object, clone, path, count, stamp);
  else
    library->DispatchEvent(object, clone);
  clone->Release();
}

void DisplayObjectBinding::DispatchAdded(bool onlySelf) {
  SetStrongHold(true);
  DispatchNamedEvent("added", true);
  if (IsOnStage()) BroadcastNamedEvent("addedToStage", !onlySelf);
}

void DisplayObjectBinding::DispatchRemoved(bool onlySelf) {
  DispatchNamedEvent("removed", true);
  // Needs the parent link still in place, since IsOnStage climbs it.
  if (IsOnStage()) BroadcastNamedEvent("removedFromStage", !onlySelf);
  // Comes last, because the script object may die here if nothing else refers to it.
  SetStrongHold(false);
}

bool DisplayObjectBinding::QueueRemovedEvent(bool value) {
  ScriptObject* object = GetScriptObject();
  VirtualMachine* vm = GetVM();
  const LibraryServices* library = vm ? GetLibrary() : nullptr;
  if (!object || !library || !library->IsEventDispatcher(object)) return value;
  // Nothing is queued when neither event has a listener. The answer is in all cases the value
  // passed in.
  if (!library->HasListenersForPhase(object, vm->Intern("removed"), false) &&
      !library->HasListenersForPhase(object, vm->Intern("removedFromStage"), false))
    return value;
  QueueCoreEvent(kQueueLevel_EnterFrame, Vyx::CoreEvent(kCoreEvent_Removed));
  mpDisplayObject->SetDepth(-2);
  if (IsOnStage()) mBindingFlags |= kBinding_OnStageAtUnload;
  return value;
}

void DisplayObjectBinding::ClearParentProperty() {
  if (mpDisplayObject->GetDepth() < Vyx::kDepth_Script) {
    // The parent link goes only if the unload was sent, so the flag is read before the next line
    // clears it. The property and the strong hold stay untouched on this path.
    if (mpDisplayObject->HasFlags(Vyx::kDOFlag_UnloadSent)) mpDisplayObject->SetParent(nullptr);
    mpDisplayObject->ClearFlags(Vyx::kDOFlag_UnloadSent | Vyx::kDOFlag_Unloading);
    return;
  }
  ScriptObject* parent = GetParentObject();
  VirtualMachine* vm = GetVM();
  ScriptObject* object = GetScriptObject();
  if (IsPlacedByTimeline() && !IsClaimedByScript() && parent && vm && object &&
      (mpDisplayObject->IsInteractive() || mpDisplayObject->GetObjectType() == 1)) {
    ScriptString name = static_cast<Vyx::DisplayObject*>(mpDisplayObject)->GetName();
    if (!name.IsEmpty()) {
      Multiname property(vm->GetPublicNamespace(), name);
      CountedValue current;
      // Cleared only while it still refers to this object: a script or a newer child of the same
      // name may have put another value there.
      if (parent->GetProperty(property, &current) && AS3::GetScriptObject(current) == object) {
        CountedValue null;
        null.SetNull();
        parent->SetProperty(property, null);
      }
      if (vm->IsExceptionPending()) {
        vm->OutputAndClearException();
        if (DisplayObjectBinding* p = GetScriptBinding(mpDisplayObject->GetParent())) p->MarkScriptError();
      }
    }
  }
  SetStrongHold(false);
}

bool DisplayObjectBinding::HitsUnderPoint(const Render::PointF& point) {
  return mpDisplayObject->PointTestLocal(mpDisplayObject->TransformPointToLocal(point, true), Vyx::kHitTest_Shape);
}

bool DisplayObjectBinding::GetObjectsUnderPoint(DisplayObjectArray* out, const Render::PointF& point) {
  // Inserted at the front, so objects found later come before those found earlier. false means no
  // hit or a failed insertion.
  return HitsUnderPoint(point) && out->InsertAt(0, Ptr<Vyx::DisplayObjectBase>(mpDisplayObject));
}

void DisplayObjectBinding::LogMessagef(const char* format, ...) {
  Vyx::MovieImpl* movie = mpDisplayObject->GetMovieImpl();
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  if (!log) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Passed as an argument, not as the format, so a percent sign in the text is not read as a
  // conversion.
  log->LogMessage(0x31000, "%s", text);
}

// Free functions

DisplayObjectBinding* GetScriptBinding(const Vyx::DisplayObjectBase* object) {
  Vyx::DisplayObjectBinding* binding = object ? object->GetBinding() : nullptr;
  // The kind is tested before the cast, since a display object may carry a binding of another
  // sort. A null object gives null, which the helpers below rely on.
  return binding && binding->IsScriptBinding() ? static_cast<DisplayObjectBinding*>(binding) : nullptr;
}

ScriptObject* GetBoundScriptObject(const Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = GetScriptBinding(object);
  return binding ? binding->GetScriptObject() : nullptr;
}

void MarkScriptError(Vyx::DisplayObjectBase* object) {
  if (DisplayObjectBinding* binding = GetScriptBinding(object)) binding->MarkScriptError();
}

bool HasScriptError(const Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = GetScriptBinding(object);
  return binding && binding->HasScriptError();
}

}  // namespace AS3
}  // namespace Ambrel
