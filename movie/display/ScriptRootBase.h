// What the movie and its display objects ask of the script side: the
// script root a movie holds, the binding a script-side display object
// embeds, the interval timers and the display-object factory. The script
// side implements them; the movie and the display objects only call.
// Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_SCRIPTROOTBASE_H
#define AMBREL_MOVIE_DISPLAY_SCRIPTROOTBASE_H

#include "kernel/RefCount.h"
#include "kernel/ScriptString.h"
#include "kernel/String.h"
#include "movie/display/DisplayCommon.h"

#include <cstdarg>

namespace Ambrel {
namespace Vyx {

class AppLifecycleEvent;
class FrameSequenceDef;
class HostFunctionHandler;
class HostValue;
enum class SetVariableMode : UInt32;
enum class HostArrayType : UInt32;
class LoaderStateSet;
class MovieDef;
class MouseState;
class OrientationEvent;
struct CharacterLookup;
struct FocusMoveRecord;
struct InputEventRecord;
struct PlaceRecord;
class ScriptLoadRequest;
class TextFieldBinding;

// A node of the name tree of a display list. The name and the child array
// live in the heap that holds the node.
class NameTreeNode : public RefCounted {
 public:
  explicit NameTreeNode(const String& name);
  // Releases the children.
  ~NameTreeNode() override;
  // Appends a node (taking the reference); false when out of memory.
  bool AddChild(NameTreeNode* child);

  String Name;
  ArrayLH<NameTreeNode*> Children;
};

// A timer of setInterval, setTimeout or Timer.
class IntervalTimer : public RefCounted {
 public:
  // Next due time = the movie's elapsed microseconds + the interval.
  virtual void Start(MovieImpl* movie) = 0;
  // Runs the function when active and due, then deactivates or schedules
  // the next due time.
  virtual void Invoke(MovieImpl* movie, float frameTime) = 0;
  virtual bool IsActive() const = 0;
  // Deactivates and drops the function.
  virtual void Clear() = 0;
  // Clears itself and answers true when the timer belongs to object.
  virtual bool ClearIfOwnedBy(MovieImpl* movie, DisplayObjectBase* object) = 0;
  // Microseconds of the movie's elapsed time.
  virtual UInt64 GetNextInvokeTime() const = 0;
  virtual void SetId(SInt32 id) = 0;
  virtual SInt32 GetId() const = 0;
};

// The button operations of a script binding: the script side builds the
// state children and shows the state the button asks for.
class ButtonBinding {
 public:
  virtual ~ButtonBinding() {}
  // An event for the script button (enterFrame).
  virtual void OnButtonEvent(const CoreEvent& event) = 0;
  // A mouse event after the mouse state changed; true when handled.
  virtual bool DispatchButtonEvent(const CoreEvent& event) = 0;
  virtual void OnButtonKeyEvent(const CoreEvent& event, UInt32 keyStateMask) = 0;
  // Puts the render container of the state record that mouseState shows
  // into the button's render container.
  virtual void ShowMouseState(UInt32 mouseState) = 0;
  // Builds the state children again from the definition's records.
  virtual void RefreshStateObjects() = 0;
};

// The interface a script-side display object embeds; the object finds it
// through its binding index.
class DisplayObjectBinding {
 public:
  virtual ~DisplayObjectBinding() {}
  // true for the bindings of the ActionScript 3 script side.
  virtual bool IsScriptBinding() const { return false; }
  // Appends the object's dotted path to out.
  virtual void GetAbsolutePath(String* out) = 0;
  // An event for the script object; true when handled.
  virtual bool OnEvent(const CoreEvent& event) = 0;
  // Called with true when the object was added.
  virtual void SetStrongHold(bool strong) = 0;
  // Clears the parent's property that names the object (at unload).
  virtual void BindToParentProperty() = 0;

  // Interactive objects.
  virtual void OnFocusChange(UInt32 mode, InteractiveObject* other, UInt32 controller, UInt32 reason) {
    (void)mode, (void)other, (void)controller, (void)reason;
  }
  virtual bool IsFocusEnabled(UInt32 mode) { return (void)mode, true; }
  virtual bool IsTabEnabled() { return false; }
  virtual UInt32 GetCursorType() { return 0; }
  virtual void CopyPhysicalProperties(InteractiveObject* other) { (void)other; }
  // Whether the script object wants mouse input.
  virtual bool WantsMouseInput() { return false; }

  // Whether the movie's press, release and move broadcast to every level
  // reaches OnEvent (a script side that sends each pointer event to the
  // object concerned answers false).
  virtual bool HearsMouseBroadcast() const { return true; }

  // Containers and sprites.
  // Whether the script side takes the event itself.
  virtual bool ClaimsEvent(const CoreEvent& event) { return (void)event, false; }
  virtual void CollectTabbable(void* tabList) { (void)tabList; }
  // After a frame's commands ran.
  virtual void OnFrame(UInt32 frame) { (void)frame; }
  // For every frame a goto passes and for the target.
  virtual void OnGotoFrame(UInt32 frame) { (void)frame; }
  virtual void OnFirstFrameDone() {}
  // The per-frame step of the script side: steps the frame counter while
  // the sprite plays, runs the frame when it changed, removes marked
  // objects at frame 0.
  virtual void Advance(bool step, float position) { (void)step, (void)position; }
  // The final answer to OnUnloading.
  virtual bool OnUnloadAnswer(bool defaultAnswer) { return defaultAnswer; }
  // Creates and places a child for a timeline place command; null when
  // the character is unknown.
  virtual DisplayObjectBase* AddDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                              const void* clipActions, UInt32 reserved, SInt32 frame,
                                              UInt32 placeFlags, const CharacterLookup* lookup,
                                              UInt32 reserved2) {
    (void)record, (void)name, (void)clipActions, (void)reserved, (void)frame, (void)placeFlags, (void)lookup,
        (void)reserved2;
    return nullptr;
  }
  virtual void OnContentReleased() {}
  virtual void OnHitAreaChanged(Sprite* hitArea) { (void)hitArea; }
  // Whether the sprite is kept off the movie's top-most list, and its
  // order there.
  virtual bool IsTopmostExempt() { return false; }
  virtual SInt32 GetTopmostOrder() { return 0; }
  // Whether a stopped, silent sprite still needs per-frame work.
  virtual bool NeedsAdvance() { return false; }

  // Buttons: the button operations, or null (no reference handed over).
  virtual ButtonBinding* GetButtonBinding() { return nullptr; }
  // Text fields: the text-field operations, or null (no reference handed
  // over).
  virtual TextFieldBinding* GetTextFieldBinding() { return nullptr; }
};

// Makes display objects for characters (the script support state's
// factory).
class DisplayObjectFactory {
 public:
  virtual ~DisplayObjectFactory() {}
  // A new object with one reference, made by character type (0: ask the
  // definition), or null.
  virtual DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup,
                                                 InteractiveObject* parent, UInt32 characterId,
                                                 UInt32 characterType) = 0;
};

// The script root a movie holds.
class ScriptRootBase : public RefCounted {
 public:
  enum : UInt32 { kKind_Other = 1, kKind_AS3 = 2 };

  explicit ScriptRootBase(MovieImpl* movie) : mpMovie(movie) {}

  MovieImpl* GetMovie() const { return mpMovie; }
  // 1 or kKind_AS3.
  virtual UInt32 GetKind() const = 0;
  // 2 for the AS3 root, else 1 (1: names get dotted paths).
  virtual UInt32 GetVersion() const = 0;
  // The movie's string manager with its built-in empty string.
  virtual ScriptStringManager* GetStringManager() = 0;
  // The object for a dotted path (the AS3 root answers null).
  virtual DisplayObjectBase* ResolvePath(const ScriptString& path) { return (void)path, nullptr; }
  virtual DisplayObjectFactory* GetDisplayObjectFactory() = 0;

  virtual void OnAdvanceEnd(bool newFrame) { (void)newFrame; }
  // The movie thread has waited for the render thread (bitmap work) inside
  // whatever script runs: the run's time limit is to be checked soon.
  virtual void OnRenderThreadWait() {}
  virtual void Shutdown() {}
  virtual void ExecuteActions() {}
  virtual void ForceCollectGarbage(UInt32 kind) { (void)kind; }
  virtual void SuspendCollection(bool suspend) { (void)suspend; }
  virtual void SetCollectionMode(UInt32 mode) { (void)mode; }
  // A report of the script objects alive, by the flags (report options)
  // and a filter text; no root of this player writes one.
  virtual void PrintObjectsReport(UInt32 flags, UInt32 reserved, const char* filter) {
    (void)flags, (void)reserved, (void)filter;
  }
  // For null the stage display object, or null.
  virtual DisplayObjectBase* GetStageObject(DisplayObjectBase* object) { return (void)object, nullptr; }
  // Creates level 0 for def (SetLevelMovie); false refuses the definition.
  virtual bool SetRootMovie(MovieDef* def) = 0;
  virtual void OnEnterFrame() {}
  // Queues the stage resize event.
  virtual void OnStageResized() {}
  virtual void ProcessLoadRequest(void* request, LoaderStateSet* states) { (void)request, (void)states; }
  // A load-queue entry's result: the text or bytes (borrowed for the call)
  // and the reader's answer. request stays the entry's.
  virtual void OnTextLoaded(ScriptLoadRequest* request, LoaderStateSet* states, const String& text, SInt32 value,
                            bool success) {
    (void)request, (void)states, (void)text, (void)value, (void)success;
  }
  virtual void OnBinaryLoaded(ScriptLoadRequest* request, LoaderStateSet* states, const UInt8* bytes, UPInt size,
                              SInt32 value, bool success) {
    (void)request, (void)states, (void)bytes, (void)size, (void)value, (void)success;
  }
  virtual void ApplyPendingVariables(DisplayObjectBase* object) { (void)object; }
  // Clears the playlist, drops queued work and the root object.
  virtual void Reset() {}
  // A counted name tree of the display list in heap, or null.
  virtual NameTreeNode* CreateNameTree(Heap* heap) { return (void)heap, nullptr; }
  // The host calls of the game shell, forwarded by the movie; false when
  // the call failed or the root has no script side.
  virtual bool CreateFunction(HostValue* out, HostFunctionHandler* handler, void* userData) {
    return (void)out, (void)handler, (void)userData, false;
  }
  virtual bool CreateArray(HostValue* out) { return (void)out, false; }
  // Stores the result of the ExternalInterface call in progress.
  virtual void SetExternalInterfaceResult(const HostValue& value) { (void)value; }
  virtual bool GetVariable(HostValue* out, const char* path) { return (void)out, (void)path, false; }
  virtual bool Invoke(const char* path, HostValue* result, const HostValue* args, UInt32 count) {
    return (void)path, (void)result, (void)args, (void)count, false;
  }
  // args is consumed as by vprintf.
  virtual bool InvokeFormatV(const char* path, HostValue* result, const char* format, va_list args) {
    return (void)path, (void)result, (void)format, (void)args, false;
  }
  virtual bool SetVariable(const char* path, const HostValue& value, SetVariableMode mode) {
    return (void)path, (void)value, (void)mode, false;
  }
  virtual bool IsAvailable(const char* path) { return (void)path, false; }
  // Arrays at a path: elements points at count elements of type (a
  // HostValue array for HostValues).
  virtual bool SetVariableArray(HostArrayType type, const char* path, UInt32 first, const void* elements,
                                UInt32 count, SetVariableMode mode) {
    return (void)type, (void)path, (void)first, (void)elements, (void)count, (void)mode, false;
  }
  virtual bool SetVariableArraySize(const char* path, UInt32 length, SetVariableMode mode) {
    return (void)path, (void)length, (void)mode, false;
  }
  virtual UInt32 GetVariableArraySize(const char* path) { return (void)path, 0; }
  // Texts written stay valid until the next GetVariableArray of the movie.
  virtual bool GetVariableArray(HostArrayType type, const char* path, UInt32 first, void* out, UInt32 count) {
    return (void)type, (void)path, (void)first, (void)out, (void)count, false;
  }
  virtual bool CreateString(HostValue* out, const char* text) { return (void)out, (void)text, false; }
  virtual bool CreateStringW(HostValue* out, const Char32* text) { return (void)out, (void)text, false; }
  // className null means "Object".
  virtual bool CreateObject(HostValue* out, const char* className, const HostValue* args, UInt32 count) {
    return (void)out, (void)className, (void)args, (void)count, false;
  }
  // The world matrix (twips) of the display object that the variable at
  // path names; false when it names none.
  virtual bool GetWorldMatrixOf(const char* path, Render::Matrix2D* out) { return (void)path, (void)out, false; }
  // What must outlive the movie's destructor, or null.
  virtual RefCounted* GetMemoryContext() { return nullptr; }
  // The text format pool; told to drop its unused formats.
  virtual void DropUnusedTextFormats() {}

  // Input. A pointer's state after an input pass changed it or the display
  // under it: roll-over and mouse events.
  virtual void ProcessMouseState(UInt32 mouseIndex, MouseState* state) { (void)mouseIndex, (void)state; }
  // A touch pointer (index 1 to 5) after a touch record.
  virtual void ProcessTouchState(UInt32 mouseIndex, MouseState* state) { (void)mouseIndex, (void)state; }
  // values holds three floats; target may be null.
  virtual void ProcessGesture(InteractiveObject* target, UInt32 phase, const Render::PointF& position,
                              const Render::PointF& offset, const float* values, UInt32 gestureKind) {
    (void)target, (void)phase, (void)position, (void)offset, (void)values, (void)gestureKind;
  }
  // Every mouse record with the state it updated.
  virtual void OnMouseEvent(const InputEventRecord& record, MouseState* state) { (void)record, (void)state; }
  virtual void OnOrientationChanged(const OrientationEvent& event) { (void)event; }
  virtual void OnAppLifecycleEvent(const AppLifecycleEvent& event) { (void)event; }
  // The movie gained or lost input focus (activation, deactivation).
  virtual void OnMovieFocus(bool focused) { (void)focused; }
  virtual void OnCursorTypeChanged(UInt32 mouseIndex, UInt32 cursor) { (void)mouseIndex, (void)cursor; }
  // Keyboard focus. Whether the change from oldFocus to newFocus (either
  // may be null) may happen; record is the key's move or null. The base
  // approves every change; a root with cancelable focus-change events
  // asks its scripts.
  virtual bool ApproveFocusChange(InteractiveObject* oldFocus, InteractiveObject* newFocus, UInt32 controller,
                                  UInt32 reason, FocusMoveRecord* record) {
    return (void)oldFocus, (void)newFocus, (void)controller, (void)reason, (void)record, true;
  }
  // Carries out an approved change: the movie's SetFocusedObject.
  virtual void ApplyFocusChange(InteractiveObject* object, UInt32 controller, UInt32 reason);
  // After the focus was stored and both objects were told.
  virtual void OnFocusChanged(InteractiveObject* oldFocus, InteractiveObject* newFocus, UInt32 controller) {
    (void)oldFocus, (void)newFocus, (void)controller;
  }
  // The stage's projection and view for picking; false keeps the movie's.
  virtual bool GetStageMatrices3D(Render::ProjectionMatrix* projection, Render::AffineMatrix3D* view) {
    return (void)projection, (void)view, false;
  }

 protected:
  MovieImpl* mpMovie;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_SCRIPTROOTBASE_H
