// The base of display objects that take input, focus and per-frame work:
// membership of the movie's playlist and active advance list, the
// character's movie definition, focus and tab data, the state flags and
// dragging. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_INTERACTIVEOBJECT_H
#define AMBREL_MOVIE_DISPLAY_INTERACTIVEOBJECT_H

#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace Vyx {

class SoundOwner;

class InteractiveObject : public DisplayObject {
 public:
  typedef void (*UserCallback)(UPInt data);
  // Bit of the key-state mask that a key's objects share: a keyPress was
  // handled for this key.
  static constexpr UInt32 kKeyState_KeyPressHandled = 0x10000;

  InteractiveObject(MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent, UInt32 characterId);
  ~InteractiveObject() override;

  // DisplayObjectBase
  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override;
  void SetBlendMode(UInt32 mode) override;
  MovieDef* GetResourceMovieDef() const override { return mpResourceDef; }
  Render::ContextEntry* GetRenderContainer() override { return GetRenderNode(); }
  bool OnUnloading() override { return true; }
  void OnUnload() override;
  void SetStateChangeFlags(UInt32 mask) override;
  UInt32 GetStateChangeFlags() const override;
  void InvokeUserCallback() override;

  virtual bool CheckFocusGroup(MovieImpl* movie, UInt32 controller);
  virtual bool IsFocusAllowed(MovieImpl* movie, UInt32 controller);
  virtual bool IsTabEnabled();
  virtual bool IsFocusRectEnabled();
  virtual bool IsFocusEnabled(UInt32 mode);
  virtual void OnFocus(UInt32 mode, InteractiveObject* other, UInt32 controller, UInt32 reason);
  virtual void OnFocusGained(UInt32 controller, UInt32 reason) { (void)controller, (void)reason; }
  virtual bool OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) {
    return (void)newFocus, (void)controller, (void)reason, true;
  }
  virtual void GetFocusRect(Render::RectF* out);
  virtual void CopyPhysicalProperties(InteractiveObject* other);
  virtual void PauseSounds(bool pause) { (void)pause; }
  virtual bool OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
    return (void)keyStateMask, OnEvent(event);
  }
  virtual bool OnCharEvent(UInt32 character, UInt32 controller) { return (void)character, (void)controller, false; }
  // A host's editing command (TextCommandEvent); false when not taken.
  virtual bool OnTextCommand(UInt32 action, bool extendSelection, UInt32 controller) {
    return (void)action, (void)extendSelection, (void)controller, false;
  }
  // After the listeners of a key heard it: a focused text field edits
  // with the key it took in OnKeyEvent (nothing here).
  virtual void ApplyPendingKey(const CoreEvent& event) { (void)event; }
  virtual bool OnMouseWheel(SInt32 delta) { return (void)delta, false; }
  virtual bool PropagateMouseEvent(const CoreEvent& event) { return OnEvent(event); }
  virtual UInt32 OnMouseEvent(const CoreEvent& event) { return OnEvent(event) ? 1 : 0; }
  virtual bool PropagateKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
    return OnKeyEvent(event, keyStateMask);
  }
  virtual void SetUserCallback(UserCallback callback, UPInt data) {
    mpUserCallback = callback;
    mCallbackData = data;
  }
  // 1 join the active list, 0 no change, -1 leave it.
  virtual SInt32 CheckAdvanceStatus(bool inList) { return (void)inList, 0; }
  // Copies flag (kIOFlag_NoAdvanceLocal or Global) from each object to its
  // interactive children below this one, depth first, each child's status
  // updated after its own children's; over the subtree without recursion.
  void PropagateNoAdvance(UInt32 flag);
  void PropagateNoAdvanceLocal() { PropagateNoAdvance(kIOFlag_NoAdvanceLocal); }
  void PropagateNoAdvanceGlobal() { PropagateNoAdvance(kIOFlag_NoAdvanceGlobal); }
  // The children the no-advance flags pass to: false when index is past
  // the last; else *childOut is the child at index, null when it is not
  // interactive.
  virtual bool GetNoAdvanceChild(UPInt index, InteractiveObject** childOut) {
    (void)index, (void)childOut;
    return false;
  }
  virtual void SetFocusGroupMask(UInt16 mask) { mFocusGroupMask = mask; }
  virtual UInt32 GetCurrentFrame() const { return 0; }
  virtual bool GetLabeledFrame(const char* label, UInt32* frameOut, bool flag) const {
    return (void)label, (void)frameOut, (void)flag, false;
  }
  virtual UInt32 QueryZero() const { return 0; }
  virtual void GotoFrame(UInt32 frame) { (void)frame; }
  virtual UInt32 GetLoadedFrameCount() const { return 0; }
  virtual void ExecuteFirstFrameOnce() {}
  virtual bool HasLooped() const { return false; }
  virtual void SetPlayState(UInt32 state) { (void)state; }
  virtual UInt32 GetPlayState() const { return 1; }
  virtual UInt32 GetCursorType();
  // Position of the child, or -1.
  virtual SPInt RemoveChild(DisplayObjectBase* object) { return (void)object, -1; }
  virtual void StopAllSounds() {}
  virtual void StopSoundsOfResource(const void* resource) { (void)resource; }
  virtual void StopSoundsOfOwner(const SoundOwner* owner) { (void)owner; }

  // Advance lists.
  bool IsInAdvanceList() const;
  void AddToAdvanceList();
  void InsertToAdvanceListAfter(InteractiveObject* object);
  void AddToActiveAdvanceList();
  void RemoveFromActiveList();
  void RemoveFromAdvanceLists();
  bool IsInActiveListCurrentPhase() const;
  InteractiveObject* GetPlaylistNext() const { return mpPlayNext; }
  InteractiveObject* GetActiveNext() const { return mpActiveNext; }

  UInt16 GetFocusGroupMask();
  void DoMouseDrag(UInt32 pointer);
  ScriptStringManager* GetStringManager() const;

  UInt32 GetIFlags() const { return mIFlags; }
  bool HasIFlags(UInt32 flags) const { return (mIFlags & flags) != 0; }
  void SetIFlags(UInt32 flags) { mIFlags |= flags; }
  void ClearIFlags(UInt32 flags) { mIFlags &= ~flags; }
  SInt16 GetTabIndex() const { return mTabIndex; }
  void SetTabIndex(SInt16 index) { mTabIndex = index; }
  UInt16 GetOwnFocusGroupMask() const { return mFocusGroupMask; }
  UInt8 GetStateByte() const { return mStateByte; }
  void SetStateByte(UInt8 b) { mStateByte = b; }
  // Runs CheckAdvanceStatus with the object's own membership and acts on
  // the answer (-1 leave at the next step, 1 join).
  void UpdateAdvanceStatus();

 protected:
  // The movie of this object's script root, or null.
  MovieImpl* GetOwnMovie() const;
  // Unloading, unloaded or removed objects join neither list.
  bool IsRefusedByAdvanceLists() const;

  InteractiveObject* mpPlayNext = nullptr;
  InteractiveObject* mpPlayPrev = nullptr;
  InteractiveObject* mpActiveNext = nullptr;
  InteractiveObject* mpActivePrev = nullptr;
  MovieDef* mpResourceDef;  // counted
  UInt32 mIFlags = kIOFlag_Initial;
  SInt16 mTabIndex = 0;
  UInt16 mFocusGroupMask = 0;
  UInt8 mStateByte = 0;
  UserCallback mpUserCallback = nullptr;
  UPInt mCallbackData = 0;

  friend class MovieImpl;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_INTERACTIVEOBJECT_H
