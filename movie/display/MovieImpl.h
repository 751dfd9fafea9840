// One playing movie: made from a loaded definition, advanced once per
// display frame, asked for render-tree captures. It owns the levels, its
// heap and state registry, the render Context with the root and top-most
// containers, the interval timers, the keyboard states, the focus groups,
// the advance lists and the script root. Main thread only, but Release may
// come from any holder.
#ifndef AMBREL_MOVIE_DISPLAY_MOVIEIMPL_H
#define AMBREL_MOVIE_DISPLAY_MOVIEIMPL_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/RefCount.h"
#include "movie/display/DrawingContext.h"
#include "movie/display/FocusCandidates.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/KeyboardState.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/ScriptRootBase.h"
#include "movie/load/StateRegistry.h"
#include "render/Color.h"
#include "render/Context.h"
#include "render/NodeData.h"
#include "render/PointUnprojector.h"
#include "render/tess/ShapeHitTesting.h"
#include "sound/SoundRenderer.h"
#include "text/FontResolver.h"
#include "text/TextFormatPool.h"

namespace Ambrel {

class FileObject;
class MessageLog;
class SoundRenderer;

namespace Render {
class DrawableImageContext;
class DrawableWaitListener;
class RenderThreadQueue;
}  // namespace Render

namespace Vyx {

class AudioState;
class LoaderFontFace;
class FontResolver;
class FontStates;
class TextField;
class TextFormatPool;
class FontResource;
class MovieDef;
class ResourceBase;
class State;
class ExternalInterfaceHandler;
class FSCommandHandler;
class IMEManagerBase;
class LoadQueueEntry;
class LoaderStateSet;

// The movie's record of one definition its sprites play.
struct MovieDefRecord : public NewOverrideBase {
  MovieDefRecord* pNext = nullptr;
  MovieDefRecord* pPrev = nullptr;
  SInt32 UseCount = 0;
  Ptr<MovieDef> pDef;
  UInt32 FramesLoaded = 0;
  UInt32 BytesLoaded = 0;
  UInt8 Complete = 0;
  UInt8 Imported = 0;
  FontResolver* pFontManager = nullptr;  // counted; null until attached

  ~MovieDefRecord();
};

// The viewport record, in pixels.
struct Viewport {
  SInt32 BufferWidth = 0, BufferHeight = 0;
  SInt32 Left = 0, Top = 0, Width = 0, Height = 0;
  SInt32 ScissorLeft = 0, ScissorTop = 0, ScissorWidth = 0, ScissorHeight = 0;
  UInt32 Flags = 0;
  float Scale = 1.0f;
  float AspectRatio = 1.0f;
};

// The style of the IME candidate list that scripts set: ten values, each
// valid only when its bit of Mask is set (the others are 0). The movie
// keeps it as its extension record of kWords words.
struct CandidateListStyle {
  enum : UInt16 {
    kSet_TextColor = 0x001,
    kSet_BackgroundColor = 0x002,
    kSet_IndexBackgroundColor = 0x004,
    kSet_SelectedTextColor = 0x008,
    kSet_SelectedBackgroundColor = 0x010,
    kSet_SelectedIndexBackgroundColor = 0x020,
    kSet_FontSize = 0x040,
    kSet_ReadingWindowTextColor = 0x080,
    kSet_ReadingWindowBackgroundColor = 0x100,
    kSet_ReadingWindowFontSize = 0x200,
  };
  static constexpr UInt32 kWords = 11;

  SInt32 TextColor = 0;
  SInt32 BackgroundColor = 0;
  SInt32 IndexBackgroundColor = 0;
  SInt32 SelectedTextColor = 0;
  SInt32 SelectedBackgroundColor = 0;
  SInt32 SelectedIndexBackgroundColor = 0;
  SInt32 ReadingWindowTextColor = 0;
  SInt32 ReadingWindowBackgroundColor = 0;
  SInt32 FontSize = 0;
  SInt32 ReadingWindowFontSize = 0;
  UInt16 Mask = 0;
  UInt16 Reserved = 0;  // keeps the record's last word defined
};
static_assert(sizeof(CandidateListStyle) == CandidateListStyle::kWords * sizeof(UInt32),
              "the style is the extension record, word for word");

// State 7: the host's multitouch support.
class MultitouchState : public State {
 public:
  MultitouchState() : State(kStateId_MultitouchInterface) {}
  virtual UInt32 GetSupportedGestures() const = 0;
  virtual UInt32 GetMaxTouchPoints() const = 0;
  // true when the host switched to mode.
  virtual bool SetMultitouchInputMode(UInt32 mode) = 0;
};

// State 4: hears the movie's view events (MovieEvent types 24 and 25).
class UserEventHandler : public State {
 public:
  UserEventHandler() : State(kStateId_UserEventHandler) {}
  virtual void HandleEvent(MovieImpl* movie, const MovieEvent& event) = 0;
};

// State 31: records the movie timer, or plays recorded values back.
class TimerOverrideState : public State {
 public:
  TimerOverrideState() : State(kStateId_DisplayFlags) {}
  // Non-zero: playback.
  virtual UInt32 GetMode() const = 0;
  // The text stored under key, or null.
  virtual const char* GetValue(const char* key) const = 0;
  virtual void SetValue(const char* key, const char* value) = 0;
};

// What a key or a script asks of the focus handling during one input
// pass, prepared on first use and applied at the pass's end
// (FinishFocusMove).
struct FocusMoveRecord {
  UInt32 Group = 0;
  Ptr<InteractiveObject> pCurrent;
  SInt32 Index = -1;  // of the chosen candidate; -1 none
  Render::RectF Lane;  // stage twips
  UInt32 LastArrowKey = 0;
  UInt32 KeyCode = 0;
  UInt8 Controller = 0;
  UInt8 Modifiers = 0;  // bit 0 Shift
  UInt8 RequestedByScript = 0;
  UInt8 IncludeAll = 0;  // objects that are not tab-enabled count
  UInt8 Prepared = 0;
  // A private candidate list (not owned, outliving the record) instead
  // of the group's own; Index is a position in it. Such a record is never
  // applied (FinishFocusMove).
  TabbableList* pCandidates = nullptr;
};

// One focus group: its focused object, candidate list, modal clip, the
// lane of repeated arrow moves and its focus rectangle. A dead focus
// proxy reads as no focus and is dropped when met.
struct FocusGroup {
  enum : UInt8 { kCandidates_Collected = 0x1, kCandidates_All = 0x2 };

  Render::ContextEntry* pRectEntry = nullptr;  // counted
  TabbableList Candidates;  // valid while kCandidates_Collected
  WeakProxy* pFocus = nullptr;  // counted
  DisplayObjectHandle* pModalClip = nullptr;  // counted
  UInt32 LastArrowKey = 0;
  Render::RectF Lane;  // stage twips
  UInt8 RectVisible = 0;
  UInt8 CandidateFlags = 0;

  void DropCandidates() {
    Candidates.Objects.Clear();
    Candidates.Restricted = false;
    CandidateFlags = 0;
  }
};

// A queued variable assignment of the script side, for a path whose
// object does not exist yet.
class PendingAssignment {
 public:
  // Frees the record.
  virtual void Destroy() = 0;
  // Takes over the value of newer (same sub-key); newer is destroyed by
  // the caller.
  virtual void Merge(PendingAssignment* newer) = 0;
  // Whether other (same sub-key) assigns the same member: sub-keys are
  // hashes and may collide.
  virtual bool AssignsSameMember(const PendingAssignment& other) const { return (void)other, true; }
  UInt32 SubKey = 0;
  PendingAssignment* pNext = nullptr;

 protected:
  virtual ~PendingAssignment() {}
};

// A script's load request, queued for the next advance.
class ScriptLoadRequest {
 public:
  ScriptLoadRequest* pNext = nullptr;
  UInt32 Sequence = 0;
  // The file a load-queue entry reads, as the script named it.
  String URL;
  // Set by LoadQueueEntry::Cancel: the entry delivers nothing.
  bool Cancelled = false;
  // Frees the request.
  virtual void Destroy() = 0;

 protected:
  virtual ~ScriptLoadRequest() {}
};

// Scratch record the script side uses while it reads array variables.
// The scratch of GetVariableArray: the wide texts (pBuffer, Length bytes,
// from the movie heap) and the strings whose texts it handed out, kept
// until the next call.
struct VariablesArray : public NewOverrideBase {
  ~VariablesArray() { Memory::Free(const_cast<void*>(pBuffer)); }
  const void* pBuffer = nullptr;
  UPInt Length = 0;
  ArrayDH<ScriptString> Strings;
  ScriptString EmptyString;
  UInt32 Count = 0;
};

// A record the script side hands back after it cleared it.
struct HookRecord {
  UPInt Target = 0;
  UPInt Data = 0;
  UInt8 Flag = 0;
  static void Set(HookRecord* record, UPInt target, UPInt data, UInt8 flag) {
    record->Target = target;
    record->Data = data;
    record->Flag = flag;
  }
};

// The movie's interface for the game shell and the script side.
class Movie : public RefCountBase, public StateRegistryForwarder {
 public:
  void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // At zero the script root's memory context outlives the destructor.
  void Release();

  ScriptRootBase* GetScriptRootBase() const { return mpScriptRoot.Get(); }

 protected:
  Movie() {}
  ~Movie() override;
  Ptr<ScriptRootBase> mpScriptRoot;
};

inline void PtrAddRef(Movie* m) { m->AddRef(); }
inline void PtrRelease(Movie* m) { m->Release(); }

class MovieImpl : public Movie {
 public:
  // Flags word.
  enum : UInt32 {
    kFlag_ViewportSet = 0x1,
    kFlag_InAdvance = 0x2,
    kFlag_VerboseActions = 0x4,
    kFlag_Option8 = 0x8,
    kFlag_Option10 = 0x10,
    kFlag_Option20 = 0x20,
    kFlag_Option40 = 0x40,
    kFlag_DisplayChanged = 0x80,
    kFlag_LevelsChanged = 0x100,
    kFlag_Advanced = 0x200,
    kFlag_TreeChanged = 0x400,
    kFlag_NoInvisibleAdvance = 0x800,
    kFlag_Bit2000 = 0x2000,
    kFlag_AutoOrients = 0x4000,
    kFlag_PressKeepsFocusRect = 0x10000,
    kFlag_BackgroundSet = 0x20000,
    kFlag_Focused = 0x40000,
    kFlag_RebuildAdvanceLists = 0x80000,
    kFlag_Paused = 0x100000,
    kFlag_ExitRequested = 0x200000,
    kFlagShift_MoveFocusRect = 22,  // two bits: not 1, movement hides the focus rectangle
    kFlagShift_ArrowKeys = 24,      // two bits: 1, arrow keys move the focus without a focus rectangle
    kFlagShift_FocusRollEvents = 28,  // two bits: 1, keyboard focus sends sprites no rollOver or rollOut
    kFlagShift_FocusKeys = 30,      // two bits: 1, focus keys disabled
    kFlag_OptionMask = 0x7C,
    kFlag_RestartClearMask = 0xFFC00000,
    kFlag_Initial = 0x40180,
  };
  // Second flags word.
  enum : UInt32 {
    kFlag2_Bit0 = 0x1,
    kFlag2_FontsChanged = 0x2,
    kFlag2_Restarting = 0x4,
    kFlag2_Phase = 0x8,
  };
  static constexpr UInt32 kMaxCursors = 6;
  static constexpr UInt32 kMaxFocusGroups = 16;
  enum : UInt32 { kFocusReason_Press = 1, kFocusReason_Keyboard = 2, kFocusReason_Reset = 3 };

  struct Level {
    SInt32 Number;
    Ptr<InteractiveObject> pObject;
  };
  struct RetainedDef {
    UInt64 Stamp;
    Ptr<MovieDef> pDef;
  };
  struct IndirectTransform {
    Render::ContextEntry* pHomeParentEntry;  // counted
    DisplayObjectBase* pObject;              // counted
    DisplayObjectBase* pFormerParent;        // counted
    SInt32 Depth;                            // -1 not computed
  };
  // What a pointer drags.
  struct DragState {
    DisplayObjectBase* pObject = nullptr;  // counted
    bool LockCentre = false;
    bool Constrain = false;  // keep inside Bounds
    Render::RectF Bounds;  // twips, in the parent's coordinates
    Render::PointF Offset;  // object origin minus pointer, parent coordinates
    SInt32 MouseIndex = -1;  // -1 free

    // Takes the flag and the pointer (0 to 5); without lock-centre the
    // offset keeps the object where it is relative to the pointer's
    // current position, with it the origin follows the pointer.
    void Init(const MovieImpl* movie, bool lockCentre, UInt32 mouseIndex);
  };
  struct RegisteredFont {
    Ptr<MovieDef> pDef;
    Ptr<FontResource> pFont;
  };

  explicit MovieImpl(Heap* heap);
  ~MovieImpl() override;

  // StateRegistryForwarder: the movie's own registry, whose parent is the
  // root definition's.
  StateRegistry* GetImpl() override { return mpRegistry.Get(); }

  // Movie operations.
  MovieDef* GetMovieDef() const { return mpRootDef.Get(); }
  UInt32 GetCurrentFrame() const;
  bool HasLooped() const;
  void GotoFrame(UInt32 frame);
  bool GotoLabeledFrame(const char* label, SInt32 offset);
  void SetPlayState(UInt32 state);
  UInt32 GetPlayState() const;
  bool IsValid() const { return true; }
  void SetVisible(bool visible);
  bool GetVisible() const;
  UInt64 GetTimer();
  void SetViewport(const Viewport& viewport);
  const Viewport& GetViewport() const { return mViewport; }
  // Store the value and apply the viewport again.
  void SetScaleMode(UInt32 mode);
  UInt32 GetScaleMode() const { return mScaleMode; }
  void SetAlignment(UInt32 align);
  UInt32 GetAlignment() const { return mAlignment; }
  void GetSafeRect(float* rect) const;
  void SetSafeRect(const float* rect);
  void SetEdgeAAMode(UInt32 mode);
  UInt32 GetEdgeAAMode() const;
  void Restart(bool advance);
  float Advance(float seconds, UInt32 catchUp, bool capture);
  void Capture(bool onlyIfChanged);
  Render::DisplayRootHandle* GetDisplayRootHandle() const { return mpDisplayHandle.Get(); }
  void ContextHook(UInt32 word) { mContext.Hook(word); }
  void ShutdownRendering(bool wait);
  bool IsShutdownRenderingComplete() const;
  void SetPause(bool pause);
  bool IsPaused() const { return (mFlags & kFlag_Paused) != 0; }
  void SetBackgroundColor(Render::Color color);
  void SetBackgroundAlpha(float alpha);
  float GetBackgroundAlpha() const;
  Render::Color GetBackgroundColor() const { return mBackground; }
  UInt32 GetUserData() const { return mUserData; }
  void SetUserData(UInt32 data) { mUserData = data; }
  bool IsMovieFocused() const { return (mFlags & kFlag_Focused) != 0; }
  bool GetDirtyFlag(bool reset);
  void SetMouseCursorCount(UInt32 count) { mCursorCount = count > kMaxCursors ? kMaxCursors : count; }
  UInt32 GetMouseCursorCount() const { return mCursorCount; }
  void SetControllerCount(UInt32 count) { mControllerCount = count > kMaxCursors ? kMaxCursors : count; }
  UInt32 GetControllerCount() const { return mControllerCount; }
  Heap* GetHeap() const { return mpHeap; }
  // A one-frame definition showing image (one reference), or null: made
  // through states, else a bundle of the root definition's loader and this
  // movie's registry.
  MovieDef* CreateImageMovieDef(Render::ImageBase* image, UInt32 usage, const String& url,
                                LoaderStateSet* states = nullptr);
  // The image resource an img source names: "img://" and "imgps://" URLs
  // through the image creator, other texts as export names of def and its
  // imports. false (out cleared) when there is none.
  bool ResolveImageResource(Ptr<ResourceBase>* out, MovieDef* def, const char* source);
  // The resource exported under name by def or its imports, else by the
  // definitions of the records that import def, then those that import
  // that one, in record order. false (out cleared) when none has it.
  bool FindExportedResource(MovieDef* def, const char* name, ResourceBindData* out) const;
  // The font resolver of def's record (its own record before an imported
  // one); null when def has none yet.
  FontResolver* FindDefEntryListener(MovieDef* def) const;
  // The stroke tools of shape point tests on the advance thread (the
  // renderer has its own for the render thread).
  Render::StrokeToolkit* GetStrokeToolkit() { return &mStrokeToolkit; }
  void ForceCollectGarbage(UInt32 kind);
  // Hands flags and filter to the script root's objects report.
  void PrintObjectsReport(UInt32 flags, const char* filter);
  void SuspendCollection(bool suspend);
  void SetCollectionMode(UInt32 mode);
  // Stores the name tree in *slot, releasing what it held.
  void CreateNameTree(UInt32 a, UInt32 b, UInt32 c, Ptr<NameTreeNode>* slot, Heap* heap);
  bool IsExitRequested() const { return (mFlags & kFlag_ExitRequested) != 0; }
  void SetExitRequested() { mFlags |= kFlag_ExitRequested; }
  bool GetViewMatrix3D(Render::AffineMatrix3D* out);
  void SetViewMatrix3D(const Render::AffineMatrix3D& m);
  bool GetProjectionMatrix3D(Render::ProjectionMatrix* out);
  void SetProjectionMatrix3D(const Render::ProjectionMatrix& m);
  void SetAutoOrients(bool on);
  void ForceUpdateImages();
  void SetVerboseAction(bool on);
  void SetOptionFlag40(bool on);
  bool GetSecondFlag0() const { return (mFlags2 & kFlag2_Bit0) != 0; }
  StateRegistry* GetStateBagImpl() { return this; }
  // The value the definition passed at creation for the drawable images.
  void SetDrawableImageValue(UInt32 value) { mDrawableImageValue = value; }
  UInt32 GetDrawableImageValue() const { return mDrawableImageValue; }
  // The render thread the drawable images run their commands on (not
  // owned; it outlives the movie). Null: the movie's thread runs them.
  // Set before the first drawable image is made.
  void SetRenderThreadQueue(Render::RenderThreadQueue* queue) { mpRenderThreadQueue = queue; }
  // The context of the movie's drawable images, made on first use over the
  // render Context and the render thread queue; the movie keeps it until it
  // is destroyed. No reference added; null out of memory.
  // Made on first use; its images charge their memory to the movie's heap
  // and their waits are told to the script root.
  Render::DrawableImageContext* GetDrawableImageContext();
  // Teardown: the context released, its wait listener deleted.
  void ReleaseDrawableImages();

  // Services.
  bool SetLevelMovie(InteractiveObject* object, SInt32 level);
  bool UnloadLevel(SInt32 level);
  void SetScriptRoot(ScriptRootBase* root);
  void SetKeyboardListener(KeyListener* listener);
  KeyboardState* GetKeyboardState(UInt32 index) const { return index < kMaxCursors ? mpKeyboards[index] : nullptr; }
  Sprite* GetRootSprite() const { return mpRootSprite; }
  // The timeline the movie plays when level 0 is not a sprite (a script
  // root's stage holds its root clip); not counted.
  void SetRootSprite(Sprite* sprite) { mpRootSprite = sprite; }
  InteractiveObject* GetLevelObject(SInt32 level) const;
  UPInt GetLevelCount() const { return mLevels.GetSize(); }
  UInt32 GetFlags() const { return mFlags; }
  // Moves on whenever a display object of the movie gets or loses its
  // parent: a walk that keeps a path of ancestors knows it still holds.
  UInt32 GetTreeStamp() const { return mTreeStamp; }
  void OnTreeChanged() { ++mTreeStamp; }
  UInt32 GetFlags2() const { return mFlags2; }
  void SetFlags(UInt32 f) { mFlags |= f; }
  void ClearFlags(UInt32 f) { mFlags &= ~f; }
  void SetFlags2(UInt32 f) { mFlags2 |= f; }
  void ClearFlags2(UInt32 f) { mFlags2 &= ~f; }
  Render::Context* GetRenderContext() { return &mContext; }
  Render::ContextEntry* GetRootEntry() const { return mpRootEntry; }
  Render::ContextEntry* GetTopmostEntry() const { return mpTopmostEntry; }
  StateRegistryImpl* GetStateRegistry() const { return mpRegistry.Get(); }
  MessageLog* GetLog() const;
  UInt64 GetElapsedMicroseconds() const { return mElapsedMicros; }
  float GetFrameTime() const { return mFrameTime; }
  float GetAccumulatedTime() const { return mAccumulatedTime; }
  void SetForcedFrames(UInt32 count) { mForcedFrames = count; }
  UInt32 GetForcedFrames() const { return mForcedFrames; }
  // The visible part of the stage, in pixels.
  Render::RectF GetVisibleFrameRect() const {
    return Render::RectF(mVisibleFrameRect.x1 * 0.05f, mVisibleFrameRect.y1 * 0.05f, mVisibleFrameRect.x2 * 0.05f,
                         mVisibleFrameRect.y2 * 0.05f);
  }
  // The same in stage twips.
  const Render::RectF& GetVisibleFrameRectTwips() const { return mVisibleFrameRect; }
  const Render::Matrix2D& GetViewportMatrix() const { return mViewportMatrix; }
  // Display objects with 3D viewing values (field of view, focal length,
  // projection centre or a view matrix set by script).
  void Count3DRecord(SInt32 delta) { m3DRecords += delta; }
  bool Has3DRecords() const { return m3DRecords > 0; }
  // Stores viewport, derives the view and tells the script root when the
  // stage was resized; always counts as a change.
  void ApplyViewport(const Viewport& viewport);
  // Derives the visible rectangle, view scales, offsets and the viewport
  // matrix from the viewport, scale mode and alignment.
  void UpdateViewSize();
  // Zooms what is drawn (the root's matrix, not the stage) so that target
  // (stage pixels) shows in view (viewport pixels); flags: 1 never shrink,
  // 2 grow a small target to half the view, 4 align left and top edges
  // instead of centres. A target already visible, or of zero width or
  // height, changes nothing.
  void ZoomToRect(const Render::RectF& view, const Render::RectF& target, UInt32 flags);
  void ResetZoom();
  // Stage pixels to viewport pixels, through matrix (twips) when given,
  // after the root sprite's world matrix.
  Render::PointF TranslateToScreen(const Render::PointF& stagePixels, const Render::Matrix2D* matrix = nullptr) const;
  Render::RectF TranslateToScreen(const Render::RectF& stagePixels, const Render::Matrix2D* matrix = nullptr) const;
  // A point (pixels) of the display object that the variable at path
  // names, to viewport pixels; false when it names none.
  bool TranslateLocalToScreen(const char* path, const Render::PointF& local, Render::PointF* out,
                              const Render::Matrix2D* matrix = nullptr);
  float GetViewScaleX() const { return mViewScaleX; }
  float GetViewScaleY() const { return mViewScaleY; }
  float GetViewOffsetX() const { return mViewOffsetX; }
  float GetViewOffsetY() const { return mViewOffsetY; }

  // Advance.
  void AdvanceFrame(bool newFrame, float position);
  // Whether o is linked in the playlist.
  bool IsInPlaylist(const InteractiveObject* o) const;
  void ProcessLoadQueue();
  // Appends request (taken over) with the next load sequence number.
  void QueueScriptLoadRequest(ScriptLoadRequest* request);
  // Appends entry (taken over) at the tail of the load queue and gives its
  // request the next load sequence number. ProcessLoadQueue polls the
  // entries in order and destroys those that finished.
  void AddLoadQueueEntryLinked(LoadQueueEntry* entry);
  LoadQueueEntry* GetFirstLoadQueueEntry() const { return mpLoadQueueHead; }
  // A bundle of the root loader's states and the movie's registry for one
  // load (one reference), or null without a root definition or memory.
  LoaderStateSet* CreateLoaderStateSet();
  // The root definition's file URL up to its last separator; false (and
  // *out emptied) without a root or a separator.
  bool GetRootMovieDirectory(String* out) const;
  // Whole-file readers (any thread): false for an empty file, one past
  // kMaxLoadFileBytes (logged) or a short read. The text reader decodes a
  // UTF-16 file (FE FF or FF FE mark) to UTF-8 and skips a UTF-8 mark;
  // with unescape "%XX" escapes are decoded. *sizeOut gets the file size.
  static constexpr SInt64 kMaxLoadFileBytes = SInt64(1) << 30;
  static bool ReadTextFile(String* out, FileObject* file, SInt32* sizeOut, bool unescape);
  static bool ReadBinaryFile(ArrayLH<UInt8>* out, FileObject* file, SInt32* sizeOut);
  void ClearPlaylist();
  void UpdateDrawings();
  // A new drawing over the movie's render Context (one reference for the
  // caller), linked into the movie's list of drawings; null when out of
  // memory.
  DrawingContext* CreateDrawingContext();
  const DrawingContextList& GetDrawingContexts() const { return mDrawings; }
  void FinishUnloadList();
  // Queues object (one reference) to finish its unload at the next step.
  void AddToUnloadList(DisplayObjectBase* object);
  InteractiveObject* GetPlaylistHead() const { return mpPlaylist; }
  InteractiveObject* GetActiveListHead() const { return mpActiveList; }
  // Drag states: the index of the pointer dragging object, or -1.
  SInt32 FindDragIndex(const DisplayObjectBase* object) const;
  const DragState& GetDragState(UInt32 index) const { return mDrags[index < kMaxCursors ? index : 0]; }
  // Takes a reference on state.pObject; the slot is the index and the
  // stored record's mouse index.
  void SetDragState(UInt32 index, const DragState& state);
  // Into the slot named by the record's mouse index (0 to 5).
  void SetDragState(const DragState& state);
  void ClearDragState(UInt32 index);
  void ClearDragStatesOf(DisplayObjectBase* object);
  bool IsDragging(UInt32 index) const { return index < kMaxCursors && mDrags[index].pObject != nullptr; }
  bool IsTouchDragging(UInt32 index) const {
    return index < kMaxCursors && mDrags[index].pObject && mDrags[index].MouseIndex == SInt32(index);
  }
  // Focus groups. Controllers and groups are below kMaxFocusGroups;
  // reasons are the kFocusReason values.
  bool SetControllerFocusGroup(UInt32 controller, UInt32 group);
  // 0 for a controller out of range.
  UInt32 GetControllerFocusGroup(UInt32 controller) const {
    return controller < kMaxFocusGroups ? mControllerGroups[controller] : 0;
  }
  UInt32 GetControllerMaskByFocusGroup(UInt32 group) const;
  UInt32 GetFocusGroupCount() const { return mFocusGroupCount; }
  // The focus of the controller's group (not counted), or null.
  InteractiveObject* GetFocusedObject(UInt32 controller);
  // Whether any group in use has object as focus (null: has no focus).
  bool IsFocused(const InteractiveObject* object);
  // Whether the controller's group shows its focus rectangle.
  bool IsFocusRectShown(UInt32 controller) const {
    return mFocusGroups[GetControllerFocusGroup(controller)].RectVisible != 0;
  }
  // The host's and the script's focus change: shows the rectangle unless
  // object is a text field.
  void SetKeyboardFocusTo(InteractiveObject* object, UInt32 controller, UInt32 reason);
  void ResetFocus(UInt32 controller);
  // Every group focused on object (unloading) loses its focus.
  void ResetFocusOf(DisplayObjectBase* object);
  // The same for a focus at or below subtree (taken off the display list).
  void ResetFocusWithin(DisplayObjectBase* subtree);
  void SetModalClip(DisplayObject* object, UInt32 controller);
  // Counted, or null.
  Ptr<DisplayObjectBase> GetModalClip(UInt32 controller);
  // Stores the focus and notifies the old and the new object.
  void SetFocusedObject(InteractiveObject* object, UInt32 controller, UInt32 reason);
  // The change after the old focus agreed; false when refused or equal.
  bool QueueSetFocus(InteractiveObject* object, UInt32 controller, UInt32 reason);
  // The change the script root approved; false when refused or equal.
  bool SetFocusTo(InteractiveObject* object, UInt32 controller, UInt32 reason, FocusMoveRecord* record);
  // Once per record: the group (group < 0: the key's controller's), the
  // lane, the key and the candidates (list, else the group's own).
  void PrepareFocusMove(FocusMoveRecord* record, const CoreEvent& key, bool includeAll, SInt32 group = -1,
                        TabbableList* list = nullptr);
  // A prepared record as a script asks for it: the move starts at start
  // (null: the group's focus stays the start) and the arrow keys act
  // whatever the focus rectangle and the arrow-key mode.
  void StartScriptFocusMove(FocusMoveRecord* record, InteractiveObject* start);
  // Tab, Shift+Tab and (with the rectangle shown or asked by script) the
  // arrows choose the record's candidate on key down.
  void MoveFocus(UInt32 eventType, const CoreEvent& key, FocusMoveRecord* record);
  // Applies a record over the group's own list: its chosen candidate gets
  // the focus and, once it has it, becomes the record's current object.
  void FinishFocusMove(FocusMoveRecord* record);
  // The two-bit modes of the flags word, as on (1) or off (0).
  bool AreArrowKeysAlwaysEnabled() const { return ((mFlags >> kFlagShift_ArrowKeys) & 3) == 1; }
  void SetArrowKeysAlwaysEnabled(bool on) { SetFlagMode(kFlagShift_ArrowKeys, on); }
  bool AreFocusKeysDisabled() const { return ((mFlags >> kFlagShift_FocusKeys) & 3) == 1; }
  void SetFocusKeysDisabled(bool on) { SetFlagMode(kFlagShift_FocusKeys, on); }
  bool AreFocusRollEventsOff() const { return ((mFlags >> kFlagShift_FocusRollEvents) & 3) == 1; }
  void SetFocusRollEventsOff(bool on) { SetFlagMode(kFlagShift_FocusRollEvents, on); }
  // Drops modal clips, candidate lists and lanes; the focus stays.
  void ResetFocusGroups();
  // On mouse use, unless the focus refuses to lose its rectangle.
  void HideFocusRect(UInt32 controller);
  // Rebuilds the focus-rectangle container (while the dirty flag is set).
  void DrawFocusRects();
  // The group's candidate list (collected first when needed).
  TabbableList* CollectFocusCandidates(UInt32 group, bool includeAll);
  // Fills list afresh with the candidates under scope (null: all
  // levels), in navigation order.
  void CollectFocusCandidatesIn(TabbableList* list, DisplayObjectBase* scope, bool includeAll);
  // Lists collected during this advance go.
  void DropFocusCandidates();
  Render::ContextEntry* GetFocusRectContainer() const { return mpFocusRectContainer; }
  bool IsFocusRectDirty() const { return mFocusRectDirty != 0; }
  // Pointer positions in stage twips, as the input processing stores them.
  Render::PointF GetMousePosition(UInt32 index) const {
    return mMouseStates[index < kMaxCursors ? index : 0].GetPosition();
  }
  void SetMousePosition(UInt32 index, const Render::PointF& p) {
    if (index < kMaxCursors) mMouseStates[index].SetPosition(p);
  }

  // Input.
  UInt32 HandleEvent(const MovieEvent& event);
  void SetMovieFocus(bool focused);
  // Viewport pixels; the outputs may be null and stay unchanged for an
  // index at or above the cursor count.
  void GetMouseState(UInt32 mouseIndex, float* x, float* y, UInt32* buttons) const;
  void NotifyMouseState(float x, float y, UInt32 buttons, UInt32 mouseIndex);
  // Viewport pixels; condition 0, 1, 3 test shapes, 2 the mouse target.
  bool HitTest(float x, float y, UInt32 condition, UInt32 controller);
  // Stage twips; not counted.
  InteractiveObject* GetTopMostEntity(const Render::PointF& point, UInt32 controller, bool testAll,
                                      DisplayObjectBase* ignore);
  void ProcessInput();
  SInt32 FindMouseIndexByTouchId(SInt32 id) const;
  void UpdateCursorType(UInt32 mouseIndex, UInt32 cursor);
  MouseState* GetMouseStateRecord(UInt32 index) { return index < kMaxCursors ? &mMouseStates[index] : nullptr; }
  InputEventQueue* GetInputQueue() { return &mInputQueue; }
  // The host's input-method manager (state 24, one reference), or null.
  Ptr<IMEManagerBase> GetIMEManager();
  UInt32 GetDeviceOrientation() const { return mOrientation; }
  InteractiveObject* GetGestureTarget() const { return mpGestureTarget.Get(); }
  // Viewport pixels to stage twips.
  Render::PointF ScreenToStage(const Render::PointF& p) const;
  // The normalised pick point and the record that un-projects it.
  void SetPickPoint(const Render::PointF& p) { mUnprojector.ScreenPoint = p; }
  Render::PointUnprojector* GetUnprojector() { return &mUnprojector; }
  // A view matrix and projection for rectangle rect (twips) seen from
  // centre; either output may be null.
  static void MakeViewAndPerspective(Render::AffineMatrix3D* viewOut, Render::ProjectionMatrix* projectionOut,
                                     const Render::RectF& rect, const Render::PointF& centre, float fieldOfView,
                                     float focalLength, bool flag);

  // Timers and host services.
  SInt32 AddIntervalTimer(IntervalTimer* timer);
  void ClearIntervalTimer(SInt32 id);
  void ClearTimersOf(DisplayObjectBase* object);
  UPInt GetIntervalTimerCount() const { return mTimers.GetSize(); }
  // The FSCommandHandler state taken at the last advance; null without one.
  FSCommandHandler* GetFSCommandHandler() const;
  // The ExternalInterfaceHandler state taken at the last advance (before
  // the first one, the state installed now); null without one.
  ExternalInterfaceHandler* GetExternalInterfaceHandler();
  bool RegisterFont(MovieDef* def, FontResource* font);
  void UnregisterFontsOf(MovieDef* def);
  FontResource* FindRegisteredFont(const char* name, UInt32 flags, MovieDef** defOut) const;
  // Adds the font face of every registered font (once each).
  void GetRegisteredFonts(HashSet<Ptr<LoaderFontFace>>* faces) const;
  // Text. The pool of every text view of the movie, made on first use; no
  // reference handed over; null when out of memory.
  TextFormatPool* GetTextFormatPool();
  // The font services the movie took at its last advance, made on first
  // use; no reference handed over; null when out of memory.
  FontStates* GetFontStates();
  // Gives record its font resolver (once); false when out of memory.
  bool AttachFontManager(MovieDefRecord* record);
  // field (a reference is taken) rebuilds its render layout before the
  // next capture; false when out of memory.
  bool QueueTextLayout(TextField* field);
  UPInt GetQueuedTextLayoutCount() const { return mTextLayouts.GetSize(); }
  // Every queued field rebuilds its layout.
  void RebuildTextLayouts();
  ScriptString MakeInstanceName();
  UInt32 GetSupportedGestures();
  UInt32 GetMaxTouchPoints();
  void SetMultitouchInputMode(UInt32 mode);
  UInt32 GetMultitouchInputMode() const { return mMultitouchMode; }
  // Host calls, forwarded to the script root; false without one.
  bool CreateFunction(HostValue* out, HostFunctionHandler* handler, void* userData);
  // The result of the ExternalInterface call in progress.
  void SetExternalInterfaceResult(const HostValue& value);
  bool CreateArray(HostValue* out);
  bool GetVariable(HostValue* out, const char* path);
  bool Invoke(const char* path, HostValue* result, const HostValue* args, UInt32 count);
  bool InvokeFormatV(const char* path, HostValue* result, const char* format, va_list args);
  bool InvokeFormat(const char* path, HostValue* result, const char* format, ...);
  bool SetVariable(const char* path, const HostValue& value, SetVariableMode mode);
  bool IsAvailable(const char* path);
  bool SetVariableArray(HostArrayType type, const char* path, UInt32 first, const void* elements, UInt32 count,
                        SetVariableMode mode);
  bool SetVariableArraySize(const char* path, UInt32 length, SetVariableMode mode);
  UInt32 GetVariableArraySize(const char* path);
  bool GetVariableArray(HostArrayType type, const char* path, UInt32 first, void* out, UInt32 count);
  bool CreateString(HostValue* out, const char* text);
  bool CreateStringW(HostValue* out, const Char32* text);
  bool CreateObject(HostValue* out, const char* className, const HostValue* args, UInt32 count);
  // Takes over record.
  void QueueSetVariable(ScriptStringNode* path, PendingAssignment* record);
  // The records queued under path (the caller destroys them), or null.
  PendingAssignment* TakePendingVariables(ScriptStringNode* path);
  void ClearPendingVariables();
  // Made on first use; null when out of memory.
  VariablesArray* GetVariablesArray();
  UInt32 NextLoadSequence() { return ++mLoadSequence; }
  // The extension record: CandidateListStyle::kWords words, made in the
  // movie's heap on the first set (false, nothing kept, when out of
  // memory) and all 0 before it.
  bool SetExtensionRecord(const UInt32* words);
  void GetExtensionRecord(UInt32* words) const;
  // The same record as the IME candidate-list style, replaced whole.
  bool SetCandidateListStyle(const CandidateListStyle& style);
  void GetCandidateListStyle(CandidateListStyle* out) const;

  // Definition records of the sprites.
  MovieDefRecord* FindDefRecord(MovieDef* def, bool imported) const;
  // A new record at the head of the list (use count 0), or null.
  MovieDefRecord* CreateDefRecord(MovieDef* def, bool imported);
  // Drops a use; unlinks and deletes the record at 0.
  void ReleaseDefRecord(MovieDefRecord* record);
  MovieDefRecord* GetFirstDefRecord() const { return mpDefRecords; }

  // Capture, render roots and retention.
  void RetainDefUntilCaptured(MovieDef* def);
  void ReleaseCapturedDefs();
  UPInt GetRetainedDefCount() const { return mRetainedDefs.GetSize(); }
  void AddTopmostLevelObject(DisplayObjectBase* object);
  void RemoveTopmostLevelObject(DisplayObjectBase* object);
  void AddIndirectTransform(DisplayObjectBase* object, Render::ContextEntry* homeParentEntry,
                            DisplayObjectBase* formerParent);
  // The removed record (references handed to the caller, who releases
  // them with ReleaseIndirectTransform), or one with depth -1 and nulls.
  IndirectTransform RemoveIndirectTransform(DisplayObjectBase* object);
  static void ReleaseIndirectTransform(IndirectTransform* record);
  // object, when given, limits the change to its record.
  void UpdateIndirectTransform(DisplayObjectBase* formerParent, DisplayObjectBase* newParent,
                               const DisplayObjectBase* object = nullptr);
  void ClearIndirectTransforms();
  UPInt GetTopmostCount() const { return mTopmost.GetSize(); }
  DisplayObjectBase* GetTopmostObject(UPInt i) const { return mTopmost[i].Get(); }

 private:
  // Answers the font-change mask (1, 2, 4, 8 for states 17, 20, 19, 1).
  UInt32 TakeAdvanceStates();
  void ApplyOptionBits();
  void RefreshDefRecords(UInt32 fontMask);
  // Hands the font states of fontMask to FontStates and, when any changed
  // or the registered fonts did, empties every resolver's cache; the
  // FontStates change mask.
  UInt32 UpdateFontServices(UInt32 fontMask);
  void ReleaseTextLayouts();
  void DestroyLoadRequests();
  // Polls the load queue once; finished entries leave it.
  void RunLoadQueueEntries();
  void UnlinkLoadQueueEntry(LoadQueueEntry* entry);
  // Cancels and destroys every entry.
  void DestroyLoadQueueEntries();
  void ReleaseAdvanceStates();
  void RunTimers(float* candidate);
  void UpdateIndirectTransforms();
  void CaptureContext();
  void ClearTimers();
  void ApplyViewportToRoot();
  // Stage twips to viewport pixels for the visible frame rectangle.
  Render::Matrix2D ComputeViewportMatrix() const;
  void WriteBackgroundToRoot();
  // Unloads the level at index i (not level 0's root bookkeeping).
  void UnloadLevelAt(UPInt i);
  void ProcessMouseEvent(const InputEventRecord& record, bool testAll);
  // A button record for the input-method manager attached to this movie:
  // a primary press on top, or any other button change.
  void NotifyIMEOfPress(bool primaryPress, InteractiveObject* top);
  void ProcessTouchEvent(const InputEventRecord& record);
  void ProcessKeyEvent(const InputEventRecord& record, FocusMoveRecord* focusMove);
  void ProcessGestureEvent(const InputEventRecord& record);
  // Stores the normalised pick point of a stage point and the stage's
  // projection and view.
  void StorePickPoint(const Render::PointF& stagePoint);
  void ResetMouseStates();
  // The focus of group i while alive; a dead proxy is dropped.
  InteractiveObject* GetGroupFocus(UInt32 group);
  void SetFlagMode(UInt32 shift, bool on) { mFlags = (mFlags & ~(3u << shift)) | (UInt32(on ? 1 : 0) << shift); }
  // The record's candidates: its private list, else its group's.
  TabbableList* CandidatesOf(FocusMoveRecord* record);
  // The arrow-key search of MoveFocus over the record's candidates.
  void MoveFocusByArrow(FocusMoveRecord* record, TabbableList* list);
  void ReleaseFocusGroups();
  MovieDef* GetFallbackDef() const { return mpRootDef.Get(); }

  struct PendingEntry {
    ScriptStringNode* pPath;  // counted
    PendingAssignment* pList;
  };
  struct PendingHash {
    UPInt operator()(const PendingEntry& e) const { return e.pPath->GetHash(); }
  };
  struct PendingEqual {
    bool operator()(const PendingEntry& a, const PendingEntry& b) const { return a.pPath == b.pPath; }
  };

  ScriptLoadRequest* mpLoadRequests = nullptr;
  ScriptLoadRequest* mpLoadRequestTail = nullptr;
  // The load queue: doubly linked, owned.
  LoadQueueEntry* mpLoadQueueHead = nullptr;
  LoadQueueEntry* mpLoadQueueTail = nullptr;
  UInt32 mLoadSequence = 0;
  Heap* mpHeap;
  Render::StrokeToolkit mStrokeToolkit;  // pages from mpHeap
  Ptr<MovieDef> mpRootDef;
  Sprite* mpRootSprite = nullptr;
  ArrayDH<Level> mLevels;
  MovieDefRecord* mpDefRecords = nullptr;  // head of a circular list
  Ptr<StateRegistryImpl> mpRegistry;
  Render::ContextEntry* mpRootEntry = nullptr;     // counted
  Ptr<Render::DisplayRootHandle> mpDisplayHandle;
  Render::ContextEntry* mpTopmostEntry = nullptr;  // counted
  Viewport mViewport;
  float mPixelScale = 1.0f;
  float mViewScaleX = 1.0f, mViewScaleY = 1.0f;
  float mViewOffsetX = 0.0f, mViewOffsetY = 0.0f;
  UInt32 mScaleMode = 1;
  UInt32 mAlignment = 0;
  Render::RectF mVisibleFrameRect;
  Render::Matrix2D mViewportMatrix;
  SInt32 m3DRecords = 0;
  float mSafeRect[4] = {0, 0, 0, 0};
  Ptr<State> mpUserEventHandler;
  Ptr<State> mpFSCommandHandler;
  Ptr<State> mpExternalInterface;
  Ptr<State> mpLogState;
  Ptr<State> mpActionControl;
  Ptr<State> mpFontStates[4];
  Ptr<State> mpAudioState;
  Ptr<SoundRenderer> mpSoundRenderer;
  UInt64 mElapsedMicros = 0;
  float mAccumulatedTime = 0.0f;
  float mFrameTime = 1.0f / 12.0f;
  UInt32 mForcedFrames = 0;
  Render::Color mBackground;
  UInt32 mCursorCount = 1;
  UInt32 mControllerCount = 1;
  UInt32 mUserData = 0;
  KeyboardState* mpKeyboards[kMaxCursors] = {};
  VariablesArray* mpVariablesArray = nullptr;
  UInt32 mInstanceCounter = 0;
  ArrayDH<Ptr<DisplayObjectBase>> mTopmost;
  UInt64 mStartTime = 0;
  UInt64 mPauseStartTime = 0;
  // The interval timers in the order they were added, which is the order
  // they fire in. Ids strictly increase along the list, counted (mod 2^32)
  // from the first entry's, so an id is found by halving; an entry's Id is
  // its timer's. An entry whose timer is null or inactive stays until the
  // next advance closes the list up in one stable pass.
  struct TimerEntry {
    Ptr<IntervalTimer> pTimer;
    UInt32 Id = 0;
  };
  ArrayDH<TimerEntry> mTimers;
  SInt32 mLastTimerId = 0;
  UInt8 mFocusRectDirty = 1;
  // The first mFocusGroupCount are in use; controller i is in group
  // mControllerGroups[i].
  FocusGroup mFocusGroups[kMaxFocusGroups];
  UInt8 mControllerGroups[kMaxFocusGroups] = {};
  UInt32 mFocusGroupCount = 1;
  Render::ContextEntry* mpFocusRectContainer = nullptr;  // counted
  DragState mDrags[kMaxCursors];
  HashSet<PendingEntry, PendingHash, PendingEqual> mPendingVariables;
  InputEventQueue mInputQueue;
  MouseState mMouseStates[kMaxCursors];
  Ptr<InteractiveObject> mpGestureTarget;
  UInt32 mOrientation = 0;
  Render::PointUnprojector mUnprojector;
  InteractiveObject* mpPlaylist = nullptr;
  InteractiveObject* mpActiveList = nullptr;
  ArrayDH<DisplayObjectBase*> mUnloadList;    // counted
  UInt32 mFlags = kFlag_Initial;
  UInt32 mFlags2 = 0;
  UInt32 mTreeStamp = 0;
  UInt32* mpExtensionRecord = nullptr;
  ArrayDH<RegisteredFont> mFonts;
  Ptr<TextFormatPool> mpTextFormatPool;
  Ptr<FontStates> mpFontServices;
  ArrayDH<TextField*> mTextLayouts;  // counted
  ArrayDH<RetainedDef> mRetainedDefs;  // declared before mContext: destroyed after it
  Render::Context mContext;
  DrawingContextList mDrawings;  // not counted
  UInt8 mCapturesPending = 0;
  UInt32 mDrawableImageValue = 0;
  Render::RenderThreadQueue* mpRenderThreadQueue = nullptr;
  Render::DrawableImageContext* mpDrawableImages = nullptr;  // counted
  // Tells the script root of the drawable images' waits; in mpHeap.
  Render::DrawableWaitListener* mpDrawableWaits = nullptr;
  UInt32 mMultitouchMode = 0;
  ArrayDH<IndirectTransform> mIndirect;

  friend class InteractiveObject;
  friend class Movie;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_MOVIEIMPL_H
