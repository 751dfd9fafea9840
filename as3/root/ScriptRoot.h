// The script side of an ActionScript 3 movie: it owns the movie's virtual
// machine, the stage (level 0), the queue of pending display-object
// events, frame scripts and native callbacks, and the registry of objects
// that listen for broadcast events. After each frame step the movie calls
// ExecuteActions, which runs pending constructor frames and the queue
// levels 0 to 5 in order:
//   0 the stage's first event          3 frameConstructed, frame scripts,
//   1 (nothing queued)                   exitFrame, moved loader callbacks
//   2 enterFrame, deferred "removed"   4 resize   5 render
//   6 loader "init"/"complete", moved to level 3 once per frame.
// Main thread only.
#ifndef AMBREL_AS3_ROOT_SCRIPTROOT_H
#define AMBREL_AS3_ROOT_SCRIPTROOT_H

#include "as3/root/BroadcastRegistry.h"
#include "as3/root/EventQueue.h"
#include "as3/root/ExternalCallbacks.h"
#include "as3/root/HostValueArray.h"
#include "as3/vm/BuiltinNames.h"
#include "as3/vm/VirtualMachine.h"
#include "movie/display/KeyboardState.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/ScriptRootBase.h"
#include "movie/load/TimelineCommand.h"

#include <cstdarg>

namespace Ambrel {
class NetSocketFactory;
namespace Vyx {
class Sprite;
class TimelineTarget;
struct ResourceBindData;
}  // namespace Vyx

namespace AS3 {

class ClassDomain;
class DisplayObjectBinding;
class LibraryServices;
class LoadedAbcFile;
class MemoryContext;
class MovieVirtualMachine;
class RollCapturePath;
class ScriptLoadClient;
class ScriptLoadListener;
class ScriptRootLoadRequest;
class ScriptSupport;
class SocketEventSink;
class SocketWorker;
class StageObject;
class ValueArray;

// An assignment the host made for a member of the object at a path
// before that object (or its script object) existed: applied to each new
// script object at the path, kept afterwards when permanent. Lives in the
// movie heap; the value holds one count, so the collector keeps what it
// names alive until the record is destroyed (the movie drops its records
// before the VM goes).
class PendingMember : public Vyx::PendingAssignment, public NewOverrideBase {
 public:
  // null when out of memory.
  static PendingMember* Create(Heap* heap, const ScriptString& name, bool permanent, const Value& value);
  void Destroy() override;
  // Assign: the movie merges records under the hash of the member name.
  void Merge(Vyx::PendingAssignment* newer) override;
  // The names are interned: one node per member name.
  bool AssignsSameMember(const Vyx::PendingAssignment& other) const override {
    return static_cast<const PendingMember&>(other).mName.GetNode() == mName.GetNode();
  }
  void Assign(const PendingMember& other);

  const ScriptString& GetName() const { return mName; }
  bool IsPermanent() const { return mPermanent != 0; }
  const Value& GetValue() const { return mValue; }

 private:
  PendingMember(const ScriptString& name, bool permanent, const Value& value);
  ~PendingMember() override {}

  ScriptString mName;
  UInt8 mPermanent;
  CountedValue mValue;
};

// A gesture as the script side dispatches it: one record per gesture
// kind of the movie's mask. The first reserved byte of the base record
// tags it, so that a plain record with a gesture id is told apart.
struct GestureCoreEvent : public Vyx::CoreEvent {
  static constexpr UInt8 kTag = 0x47;
  GestureCoreEvent() { Reserved[0] = kTag; }
  // event as a gesture record; null for a record of another kind.
  static const GestureCoreEvent* From(const Vyx::CoreEvent& event) {
    return event.Reserved[0] == kTag ? static_cast<const GestureCoreEvent*>(&event) : nullptr;
  }

  UInt32 GestureKind = 0;  // 1 pan, 2 zoom, 3 rotate, 4 swipe, 5 press and tap, 6 two-finger tap
  Render::PointF StagePosition;  // twips
  Render::PointF Offset;
  Render::PointF Scale;
  float Rotation = 0;
  // Press and tap on the object the primary touch is on: the tapping
  // point's position (twips).
  Render::PointF TapPosition;
  UInt8 HasTap = 0;
};

// Gesture phases of the movie and their core event ids.
enum : UInt32 {
  kGesturePhase_All = 0,
  kGesturePhase_Begin = 1,
  kGesturePhase_End = 2,
  kGesturePhase_Update = 3,
  kCoreEvent_GestureBegin = 0x100001f,
  kCoreEvent_GestureEnd = 0x1000020,
  kCoreEvent_GestureUpdate = 0x1000021,
  kCoreEvent_GestureAll = 0x1000022,
  kGestureKindCount = 6,
};

// The records of a gesture of phase over the kinds set in kindMask,
// lowest bit first, into out (room for kGestureKindCount); values holds
// scale x, scale y and rotation. The count; 0 for an unknown phase.
UInt32 MakeGestureRecords(UInt32 phase, UInt32 kindMask, const Render::PointF& position,
                          const Render::PointF& offset, const float* values, GestureCoreEvent* out);

// The class of object (may be null) comes from an ABC file of def.
bool IsClassOfMovieDef(ScriptObject* object, Vyx::MovieDef* def);

class ScriptRoot : public Vyx::ScriptRootBase,
                   public Vyx::DisplayObjectFactory,
                   public Vyx::AbcBlockRunner,
                   public Vyx::KeyListener,
                   public HostLog {
 public:
  enum : UInt32 { kLevelCount = EventQueue::kLevelCount, kLevel_Loader = 6 };
  // Bits of the root load flags.
  enum : UInt8 { kRootLoad_InitSent = 0x01, kRootLoad_Complete = 0x02 };
  // Core event ids the queue dispatches.
  enum : UInt32 {
    kEvent_StageFirst = 1,
    kEvent_EnterFrame = 2,
    kEvent_CreateScriptObject = 512,
    kEvent_Construct = 0x40000,
    kEvent_Added = 0x100000F,
    kEvent_Removed = 0x1000010,
    kEvent_Activate = 0x1000011,
    kEvent_Deactivate = 0x1000012,
    kEvent_Render = 0x1000013,
    kEvent_Resize = 0x1000014,
    kEvent_FrameConstructed = 0x1000015,
    kEvent_ExitFrame = 0x1000016,
  };

  // Becomes the movie's script root (the movie holds it; the caller
  // releases its own reference). The context and support are held.
  ScriptRoot(MemoryContext* context, Vyx::MovieImpl* movie, ScriptSupport* support);
  ~ScriptRoot() override;

  // Vyx::ScriptRootBase
  UInt32 GetKind() const override { return kKind_AS3; }
  UInt32 GetVersion() const override { return 2; }
  ScriptStringManager* GetStringManager() override;
  Vyx::DisplayObjectFactory* GetDisplayObjectFactory() override { return this; }
  // Creates the VM and the stage; the stage becomes level 0.
  bool SetRootMovie(Vyx::MovieDef* def) override;
  // Pending constructor frames, then levels 0 to 5; a pending
  // exception is dropped at the end.
  void ExecuteActions() override;
  // Dispatches the broadcast "enterFrame" (queued at level 2).
  void OnEnterFrame() override;
  void OnStageResized() override;
  // Root-movie progress, "render", requested collections.
  void OnAdvanceEnd(bool frameStepped) override;
  // The run's clock is read at the next backward branch or call.
  void OnRenderThreadWait() override;
  // "activate" or "deactivate" to their listeners at once.
  void OnMovieFocus(bool focused) override;
  void OnActivate(bool active) { OnMovieFocus(active); }
  // OnGesture with the movie's gesture record.
  void ProcessGesture(Vyx::InteractiveObject* target, UInt32 phase, const Render::PointF& position,
                      const Render::PointF& offset, const float* values, UInt32 gestureKind) override;
  // The mouse events of one pointer after the movie updated its state:
  // rollOut and rollOver along the changed part of the roll-over chain,
  // mouseOut/mouseOver, presses, releases, clicks, wheel and moves, each
  // sent to the one object concerned (the stage when none is under the
  // pointer).
  void ProcessMouseState(UInt32 mouseIndex, Vyx::MouseState* state) override;
  // The touch events of a touch point (when the multitouch input mode
  // has touch-point events) at its script objects: touchBegin, the
  // touch roll chain, touchEnd then touchTap, touchMove. The primary
  // point keeps the touch-tap candidate; with gesture events another
  // point on a candidate's movie gives press and tap.
  void ProcessTouchState(UInt32 mouseIndex, Vyx::MouseState* state) override;
  // While the pointer's roll and over events are sent: the other object
  // of the change (for rollOut and mouseOut the object the pointer moved
  // to, for rollOver and mouseOver the one it came from); null otherwise,
  // for an index above 5 or when the other side is the stage. No
  // reference handed over.
  Vyx::DisplayObjectBase* GetPointerRelatedObject(UInt32 mouseIndex) const {
    return mouseIndex < Vyx::MovieImpl::kMaxCursors ? mPointers[mouseIndex].Related : nullptr;
  }
  // The movie's focus change is approved by a cancelable focusChange
  // event at the losing object (the stage when none).
  bool ApproveFocusChange(Vyx::InteractiveObject* oldFocus, Vyx::InteractiveObject* newFocus, UInt32 controller,
                          UInt32 reason, Vyx::FocusMoveRecord* record) override;
  // false when a script prevented the default (the focus stays).
  bool OnFocusChange(Vyx::InteractiveObject* losing, Vyx::InteractiveObject* gaining, UInt32 controller,
                     UInt32 focusKind, const Vyx::FocusMoveRecord* record);
  // Device orientation by code (0 default, 1 rotatedLeft, 2 rotatedRight,
  // 3 upsideDown, other unknown) and life cycle (0 onPause, 1 onResume,
  // other unknown) as the stage's events.
  void OnOrientationChanged(const Vyx::OrientationEvent& event) override;
  void OnAppLifecycleEvent(const Vyx::AppLifecycleEvent& event) override;
  // The movie's user-event handler hears the new cursor kind (type 23),
  // so that the host can change the system cursor; with the extensions
  // on, a stage listener of the mouseCursorChange event hears it first
  // and may keep the host from hearing it.
  void OnCursorTypeChanged(UInt32 mouseIndex, UInt32 cursor) override;
  // ApplyPendingMembers.
  void ApplyPendingVariables(Vyx::DisplayObjectBase* object) override { ApplyPendingMembers(object); }
  // Unloads the stage (its children and the root clip go, and the
  // actions that queued run), then the movie drops its levels; safe
  // without a stage.
  void UnloadRootLevel();
  void Shutdown() override;
  void Reset() override;
  Vyx::DisplayObjectBase* GetStageObject(Vyx::DisplayObjectBase* object) override;
  // The names of the display tree under level 0 (children without an
  // instance name are "Unnamed"), counted, in heap; null without level 0
  // or when out of memory.
  Vyx::NameTreeNode* CreateNameTree(Heap* heap) override;
  RefCounted* GetMemoryContext() override;
  // A collection now: kind 0 generation 0, 1 generations 0-1, 2 all,
  // others no generation flag; counted too unless the movie has levels
  // and keeps them (value 4 of its second flags clear). The root object
  // is held.
  void ForceCollectGarbage(UInt32 kind) override;
  void ForceCollect(UInt32 kind) { ForceCollectGarbage(kind); }
  // AdjustCollectionLock.
  void SuspendCollection(bool suspend) override { AdjustCollectionLock(suspend); }
  // The collector's lock count (one byte) up or down.
  void AdjustCollectionLock(bool lock);
  // A collection at the next frame step: kind 2 full, 1 generations 0-1,
  // else generation 0.
  void SetCollectionMode(UInt32 kind) override;
  void RequestCollection(UInt32 kind) { SetCollectionMode(kind); }
  // A full collection now (the root object held), the collector's limit
  // back to its threshold and its peak cleared; while the collector is
  // locked only a request for later.
  void CollectNow();

  // Vyx::DisplayObjectFactory: the script support's character creation.
  Vyx::DisplayObjectBase* CreateDisplayObject(Vyx::MovieImpl* movie, const Vyx::CharacterLookup& lookup,
                                              Vyx::InteractiveObject* parent, UInt32 characterId,
                                              UInt32 characterType) override;

  // Vyx::AbcBlockRunner: ExecuteAbc for a sprite's DoABC block.
  bool ExecuteAbc(RefCounted* tagData, Vyx::TimelineTarget* sprite) override;

  // Vyx::KeyListener: extra is the movie's KeyNotifyInfo. The movie
  // serves no focus groups itself, so none is masked.
  void OnKeyDown(UInt32 controller, UInt32 event, const void* extra) override;
  void OnKeyUp(UInt32 controller, UInt32 event, const void* extra) override;
  // A key event at once to the focused object of the controller's focus
  // group (event.PointerIndex), else to the stage; nothing when the
  // group's bit is in servedGroups.
  void OnKeyDown(const Vyx::CoreEvent& event, UInt32 servedGroups);
  void OnKeyUp(const Vyx::CoreEvent& event, UInt32 servedGroups);
  // The dispatcher a key event of controller goes to (not counted), null
  // when the group was served or nothing can take it; *focusedOut the
  // focused object or null.
  ScriptObject* GetKeyEventTarget(UInt32 controller, UInt32 servedGroups, Vyx::InteractiveObject** focusedOut);
  // One dispatch per kind of kindMask at target's script object; nothing
  // without target, script object or for an unknown phase.
  void OnGesture(UInt32 phase, Vyx::InteractiveObject* target, const Render::PointF& position,
                 const Render::PointF& offset, const float* values, UInt32 kindMask);

  // Display roots.
  // The nearest display object from the binding's up through its parents
  // whose script object has a LoaderInfo (a movie root); null when none.
  Vyx::DisplayObjectBase* FindMovieRoot(DisplayObjectBinding* binding);
  // The movie root of object that is a container (the stage's root clip
  // or a loaded movie's root); the stage's root clip for null or when
  // none is found.
  Vyx::DisplayObjectBase* GetRootOf(Vyx::DisplayObjectBase* object);
  // The world matrix of a display instance's display object with the
  // translation in pixels; false for other objects, classes included.
  bool GetDisplayMatrix(ScriptObject* object, Render::Matrix2D* out);

  // Pending members.
  // Sets the members the host queued for object's path on its script
  // object; the permanent records stay queued. Nothing without a script
  // object (the records wait).
  void ApplyPendingMembers(Vyx::DisplayObjectBase* object);
  // The interned key under which object's pending members are queued:
  // the binding's absolute path ("" for the stage, ".root1" for the root
  // clip), held by *holder; null without a binding or when out of
  // memory.
  ScriptStringNode* GetPendingMemberPath(Vyx::DisplayObjectBase* object, ScriptString* holder);

  // HostLog: 3 -> 0x6000, 2 -> 0x24000, 1 -> 0x34000, else 0x1000; "%s"
  // to the movie's log (nothing without one).
  void Output(UInt32 kind, const char* text) override;

  // Host interface (ScriptRootHost.cpp). Script exceptions never reach
  // the host: they are written to the log (InvokeFormat only drops them).
  // Every operation that writes a HostValue releases what it held first.
  // v as a host value into *inOut: its natural type, or the type that
  // *inOut asks for with the conversion-request bit.
  void ToHostValue(const Value& v, HostValue* inOut);
  // A host value as a script value; out keeps its contents for type words
  // that name no type (codes 12-15, a request).
  void FromHostValue(const HostValue& v, CountedValue* out);
  // The value that a dotted path names: a global by the whole path, else
  // the tokens from the stage, the root clip for "root", "_root",
  // "_level0" or "", reading members and then children by name. false
  // when the path does not resolve; null when it ran into a non-object.
  bool ResolvePath(const char* path, CountedValue* out);
  // The arguments of an InvokeFormat format (items %b %d %f %hf %s %ls %n
  // %u, separated by blanks, tabs or commas); bad items are logged and
  // skipped. Stops at the terminating zero.
  bool ParseArguments(ValueArray* out, const char* path, const char* format, va_list args);
  // A call of a host function object: the receiver and arguments as host
  // values to the handler, its result (when not Undefined) into result.
  void CallHostFunction(Vyx::HostFunctionHandler* handler, void* userData, const Value& thisValue, Value* result,
                        UInt32 argc, Value* argv);
  // The functions ExternalInterface.addCallback registers; Invoke tries
  // them before paths.
  ExternalCallbackTable* GetExternalCallbacks() { return &mExternalCallbacks; }
  // The result of the latest ExternalInterface.call: the call sets it to
  // undefined before it asks the handler and reads it afterwards.
  CountedValue* GetExternalInterfaceResult() { return &mExternalInterfaceResult; }
  void SetExternalInterfaceResult(const HostValue& value) override;
  HostObjectInterface* GetHostInterface() { return &mHostInterface; }
  // Vyx::ScriptRootBase host calls.
  bool CreateString(HostValue* out, const char* text) override;
  bool CreateStringW(HostValue* out, const Char32* text) override;
  bool CreateObject(HostValue* out, const char* className, const HostValue* args, UInt32 count) override;
  bool CreateArray(HostValue* out) override;
  bool CreateFunction(HostValue* out, Vyx::HostFunctionHandler* handler, void* userData) override;
  bool SetVariable(const char* path, const HostValue& value, Vyx::SetVariableMode mode) override;
  bool GetVariable(HostValue* out, const char* path) override;
  bool IsAvailable(const char* path) override;
  bool SetVariableArray(Vyx::HostArrayType type, const char* path, UInt32 first, const void* elements, UInt32 count,
                        Vyx::SetVariableMode mode) override;
  bool SetVariableArraySize(const char* path, UInt32 length, Vyx::SetVariableMode mode) override;
  UInt32 GetVariableArraySize(const char* path) override;
  // Elements of other kinds than asked are converted without running
  // script: numbers of another kind by value, texts of non-Strings by
  // their ToString text.
  bool GetVariableArray(Vyx::HostArrayType type, const char* path, UInt32 first, void* out, UInt32 count) override;
  bool Invoke(const char* path, HostValue* result, const HostValue* args, UInt32 count) override;
  bool InvokeFormatV(const char* path, HostValue* result, const char* format, va_list args) override;
  bool InvokeFormat(const char* path, HostValue* result, const char* format, ...);

  // The virtual machine, once; true when one exists afterwards.
  bool CreateVM();
  MovieVirtualMachine* GetVM() const { return mpVM; }
  // The script log's verbose flag (set from the action control state when
  // the VM is made).
  bool IsLogVerbose() const { return mVerbose != 0; }
  void SetLogVerbose(bool on) { mVerbose = on ? 1 : 0; }
  MemoryContext* GetContext() const { return mpMemoryContext; }
  ScriptSupport* GetSupport() const { return mpSupport; }
  // The support's class library; null without support (then no VM is
  // made).
  const LibraryServices* GetLibrary() const { return mpLibrary; }
  const BuiltinNames& GetBuiltinNames() const { return mNames; }
  const ScriptString& GetBuiltinName(BuiltinName name) const { return mNames[name]; }
  StageObject* GetStage() const { return mpStage; }
  EventQueue* GetEventQueue() { return &mEventQueue; }
  BroadcastRegistry* GetBroadcastRegistry() { return &mBroadcasts; }

  // Queue.
  // A kind-1 entry of event for target at level; false when out of memory.
  bool QueueEvent(UInt32 level, Vyx::DisplayObjectBase* target, const Vyx::CoreEvent& event);
  // A kind-2 entry at level 3: function called with target's script
  // object as this.
  bool QueueScriptCall(Vyx::DisplayObjectBase* target, ScriptObject* thisObject, const Value& function);
  // A kind-3 entry: callback(node) with target and extra held.
  bool QueueCallback(UInt32 level, Vyx::DisplayObjectBase* target, EventQueueCallback callback,
                     RefCounted* extra);
  // Asks the sprite's script object for the frame's script and queues it
  // at level 3.
  void QueueFrameScript(DisplayObjectBinding* binding, UInt32 frame);
  // Runs one level until it is empty.
  void RunLevel(UInt32 level);
  void RunEntry(EventQueueNode* node);
  // The dispatch of a kind-1 entry.
  void DispatchQueuedEvent(DisplayObjectBinding* binding, const Vyx::CoreEvent& event);
  // Every entry of from, in order, to the end of to.
  void MoveLevel(UInt32 from, UInt32 to);
  // Entries of level that target object do nothing when they run.
  void ClearListEntries(UInt32 level, Vyx::DisplayObjectBase* object);
  // The stage frame marker's frame-constructed phase of a MovieClip jump
  // (StageFrameMarker::RunJumpPhase): a jump that did not move the
  // playhead sends no broadcasts; a jump from a listener of a running
  // phase and a jump past the bound of one frame run none. false when none
  // ran.
  bool RunJumpPhase(bool broadcasts);
  // Runs levels 0, 1 and 3 now unless such a run is in progress (a
  // timeline jump from script).
  void RunImmediateLevels();
  // A sprite whose played or jumped-to frame is constructing the children
  // it placed: listed from Begin to End (innermost last), while that
  // placement holds it. false when it could not be listed; End only after
  // a true Begin.
  bool BeginFrameConstruction(Vyx::Sprite* sprite);
  void EndFrameConstruction(Vyx::Sprite* sprite);
  // The children that the listed placements still wait for are
  // constructed, outermost placement first; nothing when called again
  // from one of them.
  void ConstructWaitingFrameChildren();
  // The frame that building a timeline button's clip states runs: as a
  // jump's phase (RunJumpPhase with broadcasts, then RunImmediateLevels),
  // the waiting frame children constructed first when the phase runs.
  void RunNestedFrame();
  // The broadcast of id to each live listener's binding, which queues it
  // at its level (or dispatches it at once, by id); the list length.
  UPInt DispatchBroadcastNow(UInt32 id);
  // DispatchQueuedEvent at once with {id, zeros, controller 255} for each
  // live listener of id (activate, deactivate); the list length.
  UPInt DispatchListenersAtOnce(UInt32 id);

  // Constructor frames that display-object construction pushed; they run
  // before the queue.
  void AddPendingConstructorFrames(SInt32 count) { mPendingConstructorFrames += count; }
  SInt32 GetPendingConstructorFrames() const { return mPendingConstructorFrames; }
  // Runs the pending frames; a pending exception afterwards is cleared
  // (written out when report is set). Whether one was pending.
  bool RunPendingConstructorFrames(bool report);

  // Loads (ScriptLoads.cpp).
  // A Loader's load of a movie or image at url, through the movie's load
  // queue; a URLLoader's read of a file as text or bytes. Each cancels
  // the client's earlier loads. false when out of memory or without a
  // movie (nothing is delivered then).
  // An "img://" or "imgps://" url goes through the image creator at the
  // next advance; with the prefix "s" ("simg://") before the call returns.
  // listener (may be null) hears how the load went.
  bool QueueLoad(ScriptLoadClient* client, const char* url, ScriptLoadListener* listener = nullptr);
  // Loader::loadBytes: the movie or image of a copy of the bytes, through
  // the load queue; the same events (a failure reads "Error reading ").
  bool QueueLoadBytes(ScriptLoadClient* client, const UInt8* bytes, UPInt size,
                      ScriptLoadListener* listener = nullptr);
  // The listeners of the loads still queued are let go (they may hold
  // script objects, which must go before the VM).
  void ReleaseLoadListeners();
  // The protocol image of the request's URL made and handed to its client
  // ("open", the content, "init", "complete"), or the failure reported.
  void LoadProtocolImage(ScriptRootLoadRequest* request);
  // Loader::unload and close pass (false, false), unloadAndStop (true,
  // its gc argument), load and loadBytes (false, false) first when the
  // loader has content. The loader's loads are cancelled and its content
  // goes with its use of the content's definition. After the last use,
  // stop also drops the definition's broadcast registrations, fonts and
  // the stage listeners whose code it holds; collect asks for a full
  // collection at the next frame.
  void UnloadLoaderContent(ScriptLoadClient* loader, bool stop, bool collect);
  // A parentless interactive object joins the advance list, and the
  // active one when its advance check asks; others are left alone.
  void AddToAdvanceLists(Vyx::DisplayObjectBase* object);
  // The first loaded definition, in load order, that exports the symbol
  // of the class's name; out holds it (cleared when there is none).
  bool FindSymbolInLoadedMovies(ClassObject* classObject, Vyx::ResourceBindData* out);
  bool QueueUrlLoad(ScriptLoadClient* client, const char* url, bool binary, ScriptLoadListener* listener = nullptr);
  // The finished file reads of QueueUrlLoad (the only producer of file
  // entries in a movie with this root).
  void OnTextLoaded(Vyx::ScriptLoadRequest* request, Vyx::LoaderStateSet* states, const String& text, SInt32 value,
                    bool success) override;
  void OnBinaryLoaded(Vyx::ScriptLoadRequest* request, Vyx::LoaderStateSet* states, const UInt8* bytes, UPInt size,
                      SInt32 value, bool success) override;
  // "init" (or "complete") of the request's client at the loader level,
  // for target (null: the stage); at once without a stage.
  bool QueueLoaderEvent(Vyx::DisplayObjectBase* target, ScriptRootLoadRequest* request, bool complete);
  // Uses of loaded definitions: the root holds a definition while it has
  // uses. Release answers true when the last use went.
  void AddMovieDefUse(Vyx::MovieDef* def);
  bool ReleaseMovieDefUse(Vyx::MovieDef* def);
  UInt32 GetMovieDefUses(Vyx::MovieDef* def) const;

  // Sockets.
  // A worker in the root's heap, kept (counted) in the root's list, that
  // may reach the support's socket hosts only; the caller gets its own
  // reference. null when out of memory.
  SocketWorker* CreateSocketWorker(bool networkStartup, NetSocketFactory* factory, ScriptObject* socketObject);
  // Drops the workers only the list holds; the others' events go to the
  // sink (run by ExecuteActions).
  void ProcessSocketEvents();
  // Where socket events are delivered (not held); null drops them.
  void SetSocketEventSink(SocketEventSink* sink) { mpSocketSink = sink; }
  UPInt GetSocketWorkerCount() const { return mSocketWorkers.GetSize(); }

  void RequestRender() { mRenderRequested = 1; }
  UInt8 GetRootLoadFlags() const { return mRootLoadFlags; }

  // A roll event sent with its capture path known: the object, the core
  // event id and the script objects of its ancestors with capture-phase
  // listeners of the event's type, farthest first, at the VM's
  // capture-listener Stamp.
  struct RollPath {
    Vyx::DisplayObjectBase* Object;
    UInt32 EventId;
    ScriptObject* const* Path;
    UPInt Count;
    UInt32 Stamp;
  };
  // The path of the roll event being sent when it is event id to object
  // (taken: a nested dispatch finds none), else null.
  const RollPath* TakeRollPath(const Vyx::DisplayObjectBase* object, UInt32 eventId) {
    const RollPath* path = mpRollPath;
    if (!path || path->Object != object || path->EventId != eventId) return nullptr;
    mpRollPath = nullptr;
    return path;
  }

 private:
  ScriptRoot(const ScriptRoot&) = delete;
  ScriptRoot& operator=(const ScriptRoot&) = delete;
  // Dispatches an Event of the interned name at the binding's script
  // object; nothing while an exception is pending.
  void DispatchByName(DisplayObjectBinding* binding, ScriptObject* object, BuiltinName name);
  // object is a dispatcher with a listener of the interned name.
  bool HasListener(ScriptObject* object, BuiltinName name) const;
  void RootLoadProgress(bool frameStepped);
  // Collects with flags while the movie's root object is held.
  void CollectHoldingRoot(UInt32 flags);
  // The display side (ScriptRootDisplay.cpp).
  static DisplayObjectBinding* BindingOf(Vyx::DisplayObjectBase* object);
  // The class domain of the sprite's binding; null: the default domain.
  ClassDomain* ClassDomainOfTarget(Vyx::TimelineTarget* sprite);
  // Unloads the stage without running actions; the movie keeps it.
  void UnloadStage();
  void ReleaseStage();
  void ReleaseSocketWorkers();
  void ReleaseLoadedDefs();
  // Objects parked at depth -2 for their "removed" events finish their
  // unload without the events (the queue is about to be dropped);
  // otherwise their strong hold would outlive the VM.
  void FinishParkedUnloads();
  void ReleaseLoadedAbcFiles();
  // Entries of the pointers' roll-over chains, and their over objects,
  // whose script class comes from def leave them.
  void ForgetPointerObjectsOf(Vyx::MovieDef* def);
  // Sends one core event to object: a mouse event to its core event
  // operation, a touch event to its script object, with the modifiers of
  // the pointer's last input. button: the mouse button whose change a
  // mouse event reports.
  void SendPointerEvent(Vyx::DisplayObjectBase* object, UInt32 id, UInt32 pointer, bool touch = false,
                        UInt32 button = 0);
  // The extensions' MouseCursorEvent (not bubbling, cancelable, the
  // cursor's name and the mouse index) at the stage while the extensions
  // are on and the stage listens for it; false when a listener prevented
  // its default. A listener's error is reported.
  bool DispatchCursorChange(UInt32 mouseIndex, UInt32 cursor);
  // rollOut (touchRollOut) to the chain's entries that do not hold
  // current, then mouseOut (touchOut) to previous.
  void RollOutOfChain(Vyx::MouseState* state, UInt32 pointer, Vyx::DisplayObjectBase* previous,
                      Vyx::DisplayObjectBase* current, bool touch);
  // current's ancestors below the kept chain join it and hear rollOver
  // (touchRollOver), outermost first; then mouseOver (touchOver).
  void RollIntoChain(Vyx::MouseState* state, UInt32 pointer, Vyx::DisplayObjectBase* previous,
                     Vyx::DisplayObjectBase* current, bool touch);
  // SendPointerEvent of a roll event along path while path is tracked;
  // path is lost once a listener changed a parent link or added a capture
  // listener.
  void SendRollEvent(Vyx::DisplayObjectBase* object, UInt32 id, UInt32 pointer, bool touch,
                     RollCapturePath* path);
  // The touch-point events of ProcessTouchState for the chosen id (0:
  // none); the caller holds the objects.
  void SendTouchEvents(UInt32 mouseIndex, Vyx::MouseState* state, UInt32 id, Vyx::DisplayObjectBase* previous,
                       Vyx::DisplayObjectBase* current, Vyx::DisplayObjectBase* target);
  // A non-primary point's press and tap at target while the primary
  // touch has a candidate.
  void SendPressAndTap(Vyx::MouseState* state, Vyx::DisplayObjectBase* target);

  // What the root keeps of one pointer beside the movie's state: the
  // objects that received each button's press and the click records.
  // The roll-over chain is the first ChainLength entries of the movie
  // state's chain, outermost object first.
  struct PointerTrack {
    static constexpr UInt32 kButtons = 16;
    struct ClickRecord {
      UInt64 TimeMs = 0;  // the movie's clock + 1; 0: no click to pair with
      SInt32 X = 0, Y = 0;  // whole pixels
    };
    PointerTrack() {}
    ~PointerTrack() { Clear(); }
    PointerTrack(const PointerTrack&) = delete;
    PointerTrack& operator=(const PointerTrack&) = delete;
    void Clear();

    Ambrel::WeakProxy* Pressed[kButtons] = {};  // counted, by button index
    ClickRecord Clicks[kButtons];
    UPInt ChainLength = 0;
    UInt8 OverTracked = 0;  // the pointer is over the object it tracks
    // Set only while the roll and over events of a change are sent; the
    // sender holds it.
    Vyx::DisplayObjectBase* Related = nullptr;
  };

  SInt32 mLogLevel = 0;
  UInt8 mVerbose = 0;
  MemoryContext* mpMemoryContext;  // counted
  MovieVirtualMachine* mpVM = nullptr;
  UInt8 mOwnsVM = 1;
  UInt32 mCollectionSchedule[2] = {0, 0};
  EventQueue mEventQueue;
  BroadcastRegistry mBroadcasts;
  StageObject* mpStage = nullptr;  // counted
  BuiltinNames mNames;
  SInt32 mPendingConstructorFrames = 0;
  UInt8 mRenderRequested = 0;
  UInt8 mRootLoadFlags = 0;
  UInt8 mImmediateRunGuard = 0;
  UInt32 mFrameListenerDepth = 0;  // frameConstructed or exitFrame dispatches running now
  ScriptSupport* mpSupport;  // counted
  // Set whenever the VM exists (CreateVM needs it), so whenever a script
  // object does.
  const LibraryServices* mpLibrary;
  const RollPath* mpRollPath = nullptr;  // set only while SendRollEvent sends
  ArrayLH<LoadedAbcFile*> mLoadedAbcFiles;  // counted, in load order
  // Uncounted: each is held by the placement that listed it, and listed
  // once per placement running (BeginFrameConstruction).
  ArrayLH<Vyx::Sprite*> mFrameConstructions;
  UInt8 mConstructingWaitingChildren = 0;  // ConstructWaitingFrameChildren runs
  // The interface word of every managed host value of the movie.
  HostObjectInterface mHostInterface;
  ExternalCallbackTable mExternalCallbacks;  // cleared before the VM goes
  CountedValue mExternalInterfaceResult;     // the same
  struct LoadedDefUse {
    Vyx::MovieDef* pDef = nullptr;  // counted
    UInt32 Uses = 0;  // above 0 while listed
  };
  ArrayLH<LoadedDefUse> mLoadedDefs;
  ArrayLH<SocketWorker*> mSocketWorkers;  // counted, in creation order
  SocketEventSink* mpSocketSink = nullptr;
  PointerTrack mPointers[Vyx::MovieImpl::kMaxCursors];
  // The object the primary touch is on, from its touchBegin (and each
  // touchMove) to its touchEnd; Candidate null: none.
  struct TouchTapCandidate {
    TouchTapCandidate() {}
    ~TouchTapCandidate() { Clear(); }
    TouchTapCandidate(const TouchTapCandidate&) = delete;
    TouchTapCandidate& operator=(const TouchTapCandidate&) = delete;
    void Clear();

    Ambrel::WeakProxy* Candidate = nullptr;  // counted
    Render::PointF Position;  // twips, of the last touchBegin or touchMove
    UInt64 BeganMs = 0;  // the movie's clock at touchBegin
  };
  TouchTapCandidate mTouchTap;
};

// The touch event of a touch point's change (touching now or before,
// moved since): touchBegin, touchMove, touchEnd, or 0 for none.
UInt32 ChooseTouchEvent(bool touching, bool touchedBefore, bool moved);

// The script root of a movie (null for another kind of root).
ScriptRoot* GetAS3ScriptRoot(Vyx::MovieImpl* movie);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_SCRIPTROOT_H
