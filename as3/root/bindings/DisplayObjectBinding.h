// The script side of a display object of an ActionScript 3 movie: a
// binding embedded in the display object's own memory (never allocated on
// its own), found by the movie through the object's binding index. It
// creates and holds the object's script instance (counted while the
// object is on a display list, uncounted after removal so that the cycle
// collector can free both), runs its constructor, queues or dispatches
// the core events, sends added/addedToStage/removed/removedFromStage and
// keeps the parent's property of the child's name in step. Main thread
// only.
#ifndef AMBREL_AS3_ROOT_BINDINGS_DISPLAYOBJECTBINDING_H
#define AMBREL_AS3_ROOT_BINDINGS_DISPLAYOBJECTBINDING_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/display/DisplayObject.h"
#include "as3/vm/GcObject.h"
#include "movie/display/ScriptRootBase.h"

namespace Ambrel {
namespace AS3 {

class ClassDomain;
class ContainerBinding;
class InteractiveObjectBinding;
class LibraryServices;
class ScriptObject;
class ScriptRoot;
class SpriteBinding;
class StageObject;
class VirtualMachine;

// Core event ids of the bindings (the classic ids follow the clip-event
// bits).
enum CoreEventId : UInt32 {
  kCoreEvent_StageFirst = 1,
  kCoreEvent_EnterFrame = 2,
  kCoreEvent_MouseMove = 8,
  kCoreEvent_MouseDown = 16,
  kCoreEvent_MouseUp = 32,
  kCoreEvent_KeyDown = 64,
  kCoreEvent_KeyUp = 128,
  kCoreEvent_Initialize = 512,
  kCoreEvent_Press = 1024,
  kCoreEvent_Release = 2048,
  kCoreEvent_ReleaseOutside = 4096,
  kCoreEvent_RollOver = 0x2000,
  kCoreEvent_RollOut = 0x4000,
  kCoreEvent_DragOver = 0x8000,
  kCoreEvent_DragOut = 0x10000,
  kCoreEvent_KeyPress = 0x20000,
  kCoreEvent_Construct = 0x40000,
  kCoreEvent_MouseOver = 0x100000a,
  kCoreEvent_MouseOut = 0x100000b,
  kCoreEvent_Click = 0x100000c,
  kCoreEvent_DoubleClick = 0x100000d,
  kCoreEvent_MouseWheel = 0x100000e,
  kCoreEvent_Added = 0x100000f,
  kCoreEvent_Removed = 0x1000010,
  kCoreEvent_Activate = 0x1000011,
  kCoreEvent_Deactivate = 0x1000012,
  kCoreEvent_Render = 0x1000013,
  kCoreEvent_Resize = 0x1000014,
  kCoreEvent_FrameConstructed = 0x1000015,
  kCoreEvent_ExitFrame = 0x1000016,
};

// Action-queue levels the bindings append to.
enum : UInt32 { kQueueLevel_EnterFrame = 2, kQueueLevel_Frame = 3, kQueueLevel_Resize = 4, kQueueLevel_Render = 5 };

// Character id of display objects that script code creates.
constexpr UInt32 kCharacterId_ScriptCreated = 0x40000;

// Display objects with one reference each (hit lists).
typedef ArrayDH<Ptr<Vyx::DisplayObjectBase>> DisplayObjectArray;

class DisplayObjectBinding : public Vyx::DisplayObjectBinding {
 public:
  // bindingFlags.
  enum : UInt8 { kBinding_OnStageAtUnload = 0x01, kBinding_FirstEnterFrameSeen = 0x02 };

  // Makes sure the movie's VM exists, takes the class domain and sets
  // object's binding index. object is the display object that embeds
  // this binding.
  explicit DisplayObjectBinding(Vyx::DisplayObjectBase* object);
  // Releases the held script object and frees the class-name override.
  ~DisplayObjectBinding() override;

  // Vyx::DisplayObjectBinding
  bool IsScriptBinding() const override { return true; }
  // The root sends every pointer event to the object concerned.
  bool HearsMouseBroadcast() const override { return false; }
  // The parent's path, ".", the instance name; nothing without parent.
  void GetAbsolutePath(String* out) override;
  bool OnEvent(const Vyx::CoreEvent& event) override;
  // true: the script object becomes the counted reference; false: the
  // uncounted one and the counted reference is released.
  void SetStrongHold(bool strong) override;
  // ClearParentProperty.
  void BindToParentProperty() override { ClearParentProperty(); }
  // QueueRemovedEvent.
  bool OnUnloadAnswer(bool defaultAnswer) override { return QueueRemovedEvent(defaultAnswer); }
  bool WantsMouseInput() override { return false; }

  // Casts; null for the kinds this binding does not serve.
  virtual InteractiveObjectBinding* AsInteractiveObject() { return nullptr; }
  virtual ContainerBinding* AsContainer() { return nullptr; }
  virtual SpriteBinding* AsSprite() { return nullptr; }

  // Asked before a core event is delivered; false in every binding.
  virtual bool WantsCoreEvent(const Vyx::CoreEvent& event) { return (void)event, false; }
  // The timeline unloads the object: clears the parent's property that
  // names it (unless script claimed it or stored another object there),
  // then holds weakly.
  virtual void ClearParentProperty();
  // With a "removed"/"removedFromStage" listener: queues the removed
  // event at level 2 and parks the object at depth -2. Returns value.
  virtual bool QueueRemovedEvent(bool value);
  // "removed" (bubbling) and, on the stage, "removedFromStage" (to the
  // subtree unless onlySelf); then the weak hold.
  virtual void DispatchRemoved(bool onlySelf);
  // The strong hold; "added" (bubbling) and, on the stage, "addedToStage"
  // (to the subtree unless onlySelf).
  virtual void DispatchAdded(bool onlySelf);
  // CreateScriptObject then ConstructScriptObject(runNow); false when an
  // object exists already, its creation is pending, or creation failed.
  virtual bool EnsureScriptObject(bool runNow);
  virtual const char* GetDefaultClassName() const { return "flash.display.DisplayObject"; }
  // The class-name override, else the SymbolClass name of the character,
  // else the default.
  virtual void GetClassName(String* out);
  // Drops both references.
  virtual void ReleaseScriptObject();
  // A clone of event (an Event) to the script object in three phases;
  // containers also send it to their children when toChildren is set.
  virtual void DispatchEvent(ScriptObject* event, bool toChildren);
  // DispatchEvent to this object alone (event does not bubble), its
  // capture phase along path (LibraryServices::DispatchEventAlongCapturePath).
  void DispatchAlongCapturePath(ScriptObject* event, ScriptObject* const* path, UPInt count, UInt32 stamp);
  // The display object (hit by point, parent coordinates in twips)
  // inserted at the front of out; true when something was added.
  virtual bool GetObjectsUnderPoint(DisplayObjectArray* out, const Render::PointF& point);
  // Whether point (parent coordinates in twips) hits the object's own
  // shape: the test GetObjectsUnderPoint makes of a leaf.
  virtual bool HitsUnderPoint(const Render::PointF& point);
  // Containers remove child; false here.
  virtual bool RemoveChild(Vyx::DisplayObjectBase* child) { return (void)child, false; }
  // Placement completion of sprite bindings; nothing here.
  virtual void CompletePlacement() {}

  // The script instance without running its constructor; false when one
  // exists, the VM is missing or the class is not found (the exception is
  // written out and cleared, the script-error flag set).
  bool CreateScriptObject();
  // Runs the constructor of the script object: false when there is none
  // or it has no byte code; with runNow false the pushed frame is left
  // for the caller's next interpreter run (true), else it runs now (false
  // when it raised).
  bool ConstructScriptObject(bool runNow);
  // The instance exists first (script-created objects): held uncounted.
  void Rebind(ScriptObject* object);
  void SetClassDomain(ClassDomain* domain);
  ClassDomain* GetClassDomain() const { return mpClassDomain; }
  // The uncounted reference when set, else the counted one; no reference
  // handed over.
  ScriptObject* GetScriptObject() const;
  bool HasScriptObject() const { return GetScriptObject() != nullptr; }
  bool IsHeldStrongly() const { return mHeldObject != 0; }
  // The script object of the parent's interactive binding, or null.
  ScriptObject* GetParentObject() const;
  // The object is the stage or its top-most ancestor is.
  bool IsOnStage() const;
  bool QueryAncestorsForListeners() const { return IsOnStage(); }
  ScriptRoot* GetMovieRoot() const;
  // The movie root's class library; null without a movie root.
  const LibraryServices* GetLibrary() const;
  StageObject* GetStage() const;
  VirtualMachine* GetVM() const;
  Vyx::DisplayObjectBase* GetDisplayObject() const { return mpDisplayObject; }
  void SetDisplayObject(Vyx::DisplayObjectBase* object) { mpDisplayObject = object; }
  UInt8 GetBindingFlags() const { return mBindingFlags; }
  void SetBindingFlags(UInt8 flags) { mBindingFlags |= flags; }
  // A copy of name in the display object's heap becomes the class-name
  // override (when none is set yet); false when out of memory.
  bool SetClassNameOverride(const char* name);
  const char* GetClassNameOverride() const { return mpClassName; }
  // Placement: placed by the timeline, claimed by script (a script call
  // moved or removed it: the timeline no longer names it).
  bool IsPlacedByTimeline() const { return (mPlacement & kPlacement_Timeline) != 0; }
  void SetPlacedByTimeline(bool on) { SetPlacementBit(kPlacement_Timeline, on); }
  bool IsClaimedByScript() const { return (mPlacement & kPlacement_Claimed) != 0; }
  void SetClaimedByScript(bool on) { SetPlacementBit(kPlacement_Claimed, on); }
  // Placed by a frame whose children get their script objects later (a
  // first frame placed before its sprite's constructor runs): until then
  // the object has no script object and EnsureScriptObject makes none.
  bool IsScriptPending() const { return (mPlacement & kPlacement_ScriptPending) != 0; }
  void SetScriptPending(bool on) { SetPlacementBit(kPlacement_ScriptPending, on); }
  // A script call for this object raised.
  void MarkScriptError() { mPlacement |= kPlacement_ScriptError; }
  bool HasScriptError() const { return (mPlacement & kPlacement_ScriptError) != 0; }
  // The script object is dying: both references forget it (no release).
  void ForgetScriptObject(ScriptObject* object);
  // The collector visit of the counted reference.
  void VisitScriptObject(CycleCollector* collector, GcChildVisitor visitor);
  // The object moved in tab order (no movie-wide tab list yet).
  void RelinkInTabOrder() {}
  // printf-style message (type 0x31000) to the log of the object's movie.
  void LogMessagef(const char* format, ...);

 protected:
  // The script root's queue gets event for the display object at level.
  void QueueCoreEvent(UInt32 level, const Vyx::CoreEvent& event);
  // Writes out and clears a pending exception; marks the object's script
  // error. Whether one was pending.
  bool ReportPendingException();
  // Dispatches a new Event of type (bubbles as given) in three phases
  // from the script object.
  void DispatchNamedEvent(const char* type, bool bubbles);
  // Dispatches a new Event of type (not bubbling) through DispatchEvent.
  void BroadcastNamedEvent(const char* type, bool toChildren);
  // A clone of event to the script object alone, along path when
  // alongPath is set.
  void DispatchClone(ScriptObject* event, bool alongPath, ScriptObject* const* path, UPInt count, UInt32 stamp);

  // ScriptPending is only set while the object has no script object.
  enum : UInt8 {
    kPlacement_Timeline = 0x01,
    kPlacement_Claimed = 0x02,
    kPlacement_ScriptPending = 0x04,
    kPlacement_ScriptError = 0x20
  };
  void SetPlacementBit(UInt8 bit, bool on) { mPlacement = on ? UInt8(mPlacement | bit) : UInt8(mPlacement & ~bit); }

  // Bit 0 marks a reference held without a count.
  UPInt mHeldObject = 0;
  ScriptObject* mpWeakObject = nullptr;
  Vyx::DisplayObjectBase* mpDisplayObject;
  char* mpClassName = nullptr;  // in the display object's heap
  ClassDomain* mpClassDomain = nullptr;
  UInt8 mBindingFlags = 0;
  UInt8 mPlacement = 0;
};

// The static-text binding: always "flash.text.StaticText".
class StaticTextBinding : public DisplayObjectBinding {
 public:
  explicit StaticTextBinding(Vyx::DisplayObjectBase* object) : DisplayObjectBinding(object) {}
  const char* GetDefaultClassName() const override { return "flash.text.StaticText"; }
  void GetClassName(String* out) override;
};

// The AS3 binding of a display object, or null (no binding, or one of
// another script root).
DisplayObjectBinding* GetScriptBinding(const Vyx::DisplayObjectBase* object);
// The script object of the object's binding, or null.
ScriptObject* GetBoundScriptObject(const Vyx::DisplayObjectBase* object);

// Script errors of a display object: bit 0x20 of its script flags.
void MarkScriptError(Vyx::DisplayObjectBase* object);
bool HasScriptError(const Vyx::DisplayObjectBase* object);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_BINDINGS_DISPLAYOBJECTBINDING_H
