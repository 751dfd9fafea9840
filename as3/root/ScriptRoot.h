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

#include "as3/vm/BuiltinNames.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/support/BroadcastRegistry.h"
#include "as3/vm/support/EventQueue.h"
#include "movie/display/ScriptRoot.h"
#include "movie/load/TimelineCommand.h"

namespace Ambrel {
namespace Vyx {
class Sprite;
class TimelineTarget;
}  // namespace Vyx

namespace AS3 {

class ClassDomain;
class DisplayObjectBinding;
class EventDispatcher;
class LoadedAbcFile;
class MemoryContext;
class MovieVirtualMachine;
class ScriptSupport;
class StageObject;

class ScriptRoot : public Vyx::ScriptRootBase,
                   public Vyx::DisplayObjectFactory,
                   public Vyx::AbcBlockRunner,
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
  // "activate" or "deactivate" to their listeners at once.
  void OnMovieFocus(bool focused) override;
  // Empties the stage's display list and unloads it (the root clip goes);
  // safe without a stage.
  void UnloadRootLevel();
  void Shutdown() override;
  void Reset() override;
  Vyx::DisplayObjectBase* GetStageObject(Vyx::DisplayObjectBase* object) override;
  // The names of the display tree under level 0 (children without an
  // instance name are "Unnamed"), counted, in heap; null without level 0
  // or when out of memory.
  Vyx::NameTreeNode* CreateNameTree(Heap* heap) override;
  RefCounted* GetMemoryContext() override;
  void ForceCollectGarbage(UInt32 kind) override;
  void SuspendCollection(bool suspend) override;
  // A collection at the next frame step: kind 2 full, 1 generations 0-1,
  // else generation 0.
  void SetCollectionMode(UInt32 kind) override;

  // Vyx::DisplayObjectFactory: the script support's character creation.
  Vyx::DisplayObjectBase* CreateDisplayObject(Vyx::MovieImpl* movie, const Vyx::CharacterLookup& lookup,
                                              Vyx::InteractiveObject* parent, UInt32 characterId,
                                              UInt32 characterType) override;

  // Vyx::AbcBlockRunner: ExecuteAbc for a sprite's DoABC block.
  bool ExecuteAbc(RefCounted* tagData, Vyx::TimelineTarget* sprite) override;

  // HostLog: 3 -> 0x6000, 2 -> 0x24000, 1 -> 0x34000, else 0x1000; "%s"
  // to the movie's log (nothing without one).
  void Output(UInt32 kind, const char* text) override;

  // The virtual machine, once; true when one exists afterwards.
  bool CreateVM();
  MovieVirtualMachine* GetVM() const { return mpVM; }
  MemoryContext* GetContext() const { return mpMemoryContext; }
  ScriptSupport* GetSupport() const { return mpSupport; }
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
  // The stage frame marker's frame-constructed phase (MovieClip jumps).
  void RunFrameConstructedPhase();
  // Runs levels 0, 1 and 3 now unless such a run is in progress (a
  // timeline jump from script).
  void RunImmediateLevels();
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

  void RequestRender() { mRenderRequested = 1; }
  UInt8 GetRootLoadFlags() const { return mRootLoadFlags; }

 private:
  ScriptRoot(const ScriptRoot&) = delete;
  ScriptRoot& operator=(const ScriptRoot&) = delete;
  // Dispatches an Event of the interned name at the binding's script
  // object; nothing while an exception is pending.
  void DispatchByName(DisplayObjectBinding* binding, ScriptObject* object, BuiltinName name);
  void RootLoadProgress(bool frameStepped);
  EventDispatcher* RootLoaderInfo();
  // The display side (ScriptRootDisplay.cpp).
  static DisplayObjectBinding* BindingOf(Vyx::DisplayObjectBase* object);
  // The class domain of the sprite's binding; null: the default domain.
  ClassDomain* ClassDomainOfTarget(Vyx::TimelineTarget* sprite);
  void ReleaseStage();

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
  ScriptSupport* mpSupport;  // counted
};

// The script root of a movie (null for another kind of root).
ScriptRoot* GetAS3ScriptRoot(Vyx::MovieImpl* movie);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_SCRIPTROOT_H
