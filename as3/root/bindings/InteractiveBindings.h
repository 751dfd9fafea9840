// The bindings of interactive display objects: InteractiveObjectBinding
// (mouse, focus, tab), ContainerBinding (the child operations that
// addChild and its relatives call, broadcast of events to a subtree, hit
// lists), SpriteBinding and MovieClipBinding (frame scripts, the timeline
// step, button mode, timeline children) and StageBinding. Each is
// embedded in its display object (see DisplayObjectBinding.h). Main
// thread only.
#ifndef AMBREL_AS3_ROOT_BINDINGS_INTERACTIVEBINDINGS_H
#define AMBREL_AS3_ROOT_BINDINGS_INTERACTIVEBINDINGS_H

#include "as3/root/bindings/DisplayObjectBinding.h"
#include "movie/display/FocusCandidates.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjContainer;
class InteractiveObject;
class Sprite;
}  // namespace Vyx

namespace AS3 {

// Script settings kept in the interactive flag word of the core object:
// the tabEnabled state (0 never set, false, true) and the container's
// tabChildren switch (set: off).
enum : UInt32 {
  kTabEnabledMask = Vyx::kIOFlag_TabEnabledMask,
  kTabEnabledFalse = Vyx::kIOFlag_TabEnabledSet,
  kTabEnabledTrue = Vyx::kIOFlag_TabEnabledSet | Vyx::kIOFlag_TabEnabledOn,
  kTabChildrenOff = Vyx::kIOFlag_TabChildrenOff,
};

// What CollectTabbable gathers for the tab order (the movie's list).
using TabbableList = Vyx::TabbableList;

class InteractiveObjectBinding : public DisplayObjectBinding {
 public:
  // interactiveFlags.
  enum : UInt8 { kInteractive_DoubleClickEnabled = 0x02 };

  // The base construction; the object's tabIndex becomes -1.
  explicit InteractiveObjectBinding(Vyx::InteractiveObject* object);

  InteractiveObjectBinding* AsInteractiveObject() override { return this; }
  const char* GetDefaultClassName() const override { return "flash.display.InteractiveObject"; }
  // Mouse ids dispatch at once; resize is queued at level 4; the rest as
  // the base.
  bool OnEvent(const Vyx::CoreEvent& event) override;
  // No script object: true; else whether it has mouse or touch listeners.
  bool WantsMouseInput() override;
  // false when not visible; an explicit tabEnabled; else tabIndex > 0.
  bool IsTabEnabled() override;
  bool IsFocusEnabled(UInt32 mode) override { return IsFocusable(mode); }
  // mode non-zero: focus gained.
  void OnFocusChange(UInt32 mode, Vyx::InteractiveObject* other, UInt32 controller, UInt32 reason) override;

  virtual bool IsStageBinding() const { return false; }
  virtual bool ActsAsButton() const { return false; }
  virtual bool IsFocusable(UInt32 focusKind) { return (void)focusKind, false; }
  // The object after which child joins the movie's advance list; null:
  // at the head.
  virtual Vyx::InteractiveObject* GetAdvanceListPredecessor(Vyx::DisplayObjectBase* child);

  // "focusIn" (gained) or "focusOut" from the script object, bubbling,
  // with the script object of other's interactive binding as related
  // object; FocusEventEx with the controller when the extensions are on
  // and that class exists. Nothing without script object or class.
  void OnFocusChange(bool gained, Vyx::DisplayObjectBase* other, UInt32 controller);
  // A FocusEvent (FocusEventEx as above) of type from the script object
  // along its display ancestors; false when the default was prevented.
  bool DispatchFocusEvent(const char* type, bool cancelable, Vyx::DisplayObjectBase* other, bool shiftKey,
                          UInt32 keyCode, UInt32 controller);
  // The event at once through the script object's dispatcher; nothing
  // without script object.
  void DispatchEventAtOnce(const Vyx::CoreEvent& event);
  // When the parent belongs to an AS3 script root: the object that the
  // parent's root query (GetRootSprite with flag) names, respectively its
  // interactive binding; otherwise the object itself, respectively null.
  Vyx::DisplayObjectBase* GetMouseTargetFor(bool flag) const;
  InteractiveObjectBinding* GetMouseTargetBinding(bool flag) const;
  // -1 when tabEnabled was never set, else its value (0 or 1).
  int GetExplicitTabEnabled() const;

  Vyx::InteractiveObject* GetInteractiveObject() const;
  bool IsDoubleClickEnabled() const { return (mInteractiveFlags & kInteractive_DoubleClickEnabled) != 0; }
  void SetDoubleClickEnabled(bool on);

 protected:
  // Dispatches the event made from a library event class; with the
  // extension class the controller index is set first. false when a
  // listener prevented the default.
  bool DispatchMadeEvent(ScriptObject* made, bool extended, UInt32 controller);
  UInt8 mInteractiveFlags = 0;
};

class ContainerBinding : public InteractiveObjectBinding {
 public:
  explicit ContainerBinding(Vyx::DisplayObjContainer* object);

  ContainerBinding* AsContainer() override { return this; }
  const char* GetDefaultClassName() const override { return "flash.display.DisplayObjectContainer"; }
  // The base dispatch, then each child's DispatchEvent in display-list
  // order when toChildren is set.
  void DispatchEvent(ScriptObject* event, bool toChildren) override;
  // Over the subtree without recursion: the hits of each child in list
  // order (a container's own drawing after its children, when they add
  // nothing), the last found first; each visible child with a binding and
  // no clip depth is asked, with clip layers only those their layers show;
  // an invisible or masked-out container asks none.
  bool GetObjectsUnderPoint(DisplayObjectArray* out, const Render::PointF& point) final;
  bool RemoveChild(Vyx::DisplayObjectBase* child) override { return RemoveChildObject(child) != nullptr; }
  // The movie's hook passes a TabbableList.
  void CollectTabbable(void* tabList) override { CollectTabbable(static_cast<TabbableList*>(tabList)); }
  // Containers take no mouse input of their own.
  bool WantsMouseInput() override { return false; }
  // Null while the container is unloading or removed; the container when
  // no interactive child before child is in the advance list; else the
  // first such child after child, else the first object along the advance
  // links after the last one before it that lies under this container or
  // its parent (null when the links end).
  Vyx::InteractiveObject* GetAdvanceListPredecessor(Vyx::DisplayObjectBase* child) override;
  // Whether point (parent coordinates) hits the container's own drawing;
  // none here.
  virtual bool HitsOwnDrawing(const Render::PointF& point) { return (void)point, false; }

  // Appends the visible interactive children (depth first, display-list
  // order) that are tab-enabled (or focusable, when the list asks); none
  // when tabChildren is off.
  void CollectTabbable(TabbableList* list);

  // The child operations of addChild and its relatives. An index at or
  // past the child count, or a child not in the list, gives false / null;
  // AddChildAt clamps instead. A child of another container is removed
  // there first.
  bool SwapChildrenAt(UPInt a, UPInt b);
  bool SwapChildren(Vyx::DisplayObjectBase* a, Vyx::DisplayObjectBase* b);
  bool SetChildIndex(Vyx::DisplayObjectBase* child, UPInt index);
  // The removed child (no reference handed over; the caller's own, if
  // any, keeps it alive), or null.
  Vyx::DisplayObjectBase* RemoveChildAt(UPInt index);
  Vyx::DisplayObjectBase* RemoveChildObject(Vyx::DisplayObjectBase* child);
  void AddChildAt(Vyx::DisplayObjectBase* child, UPInt index);
  void AddChild(Vyx::DisplayObjectBase* child);
  // The child's script object (created and constructed on demand; no
  // reference handed over), or null.
  ScriptObject* GetChildAt(UPInt index);
  ScriptObject* GetChildByName(const ScriptString& name);

  Vyx::DisplayObjContainer* GetContainer() const;

 private:
  // One container of GetObjectsUnderPoint (defined with it), filled from
  // the point in its parent's coordinates and the hits found so far; its
  // clip bytes join the end of clipBytes.
  struct HitFrame;
  void BeginHitFrame(const Render::PointF& point, UPInt hitCount, ArrayDH<UInt8>* clipBytes, HitFrame* frame);
};

class SpriteBinding : public ContainerBinding {
 public:
  // spriteFlags.
  // DeferChildScripts: set only while PlaceFirstFrame or a frame run of
  // RunFramePlacement places.
  enum : UInt8 {
    kSprite_ButtonMode = 0x01,
    kSprite_FrameExecuted = 0x02,
    kSprite_Placed = 0x04,
    kSprite_DeferChildScripts = 0x08
  };

  // Allocates the frame bit array in the sprite's heap.
  explicit SpriteBinding(Vyx::Sprite* object);
  ~SpriteBinding() override;

  SpriteBinding* AsSprite() override { return this; }
  const char* GetDefaultClassName() const override { return "flash.display.Sprite"; }
  // Button mode moves to the "_up"/"_over"/"_down" frames and turns a
  // press into a click; otherwise the interactive handling.
  bool OnEvent(const Vyx::CoreEvent& event) override;
  bool WantsMouseInput() override;
  // As the interactive rule, but without tabIndex the button mode counts,
  // and an explicit true is refused under an ancestor with tabChildren
  // off.
  bool IsTabEnabled() override;
  bool IsFocusable(UInt32 focusKind) override;
  // The two rules with whether an ancestor has tabChildren off given
  // (closedAncestor; null: found up the parents).
  bool IsTabEnabledUnder(const bool* closedAncestor);
  bool IsFocusableUnder(UInt32 focusKind, const bool* closedAncestor);
  bool ActsAsButton() const override { return GetButtonMode(); }
  // Into the advance list, the first frame placed, its waiting children
  // constructed, its init actions run; once.
  void CompletePlacement() override;
  // The drawing, shape test on, when the sprite is visible.
  bool HitsOwnDrawing(const Render::PointF& point) override;

  // Vyx::DisplayObjectBinding hooks of sprites.
  // MarkFrameExecuted.
  void OnFrame(UInt32 frame) override;
  // RunFrameTags for every frame a jump passes.
  void OnGotoFrame(UInt32 frame) override { RunFrameTags(frame); }
  // AdvanceTimelineStep.
  void Advance(bool step, float position) override;
  Vyx::DisplayObjectBase* AddDisplayObject(const Vyx::PlaceRecord& record, const ScriptString& name,
                                           const void* clipActions, UInt32 reserved, SInt32 frame,
                                           UInt32 placeFlags, const Vyx::CharacterLookup* lookup,
                                           UInt32 reserved2) override;
  bool NeedsAdvance() override { return HasFrameExecuted(); }

  // Runs the frame's init actions (its ABC blocks) once per frame.
  void RunFrameTags(UInt32 frame);
  bool HasRunFrameTags(UInt32 frame) const;
  void MarkFrameExecuted();
  // Drags the sprite when a pointer drags it; with step, unless a frame
  // was executed since the last frame-constructed phase, plays one frame.
  void AdvanceTimelineStep(bool step);
  bool HasFrameExecuted() const { return (mSpriteFlags & kSprite_FrameExecuted) != 0; }
  void ClearFrameExecuted() { mSpriteFlags &= UInt8(~kSprite_FrameExecuted); }
  bool IsParentless() const;
  // Unless placed: into the advance list after the parent's position.
  void EnsureInAdvanceList();
  bool GetButtonMode() const { return (mSpriteFlags & kSprite_ButtonMode) != 0; }
  void SetButtonMode(bool on);
  bool IsPlaced() const { return (mSpriteFlags & kSprite_Placed) != 0; }
  // Unless run already, places the first frame; the children it creates
  // wait for their script objects (IsScriptPending) until
  // ConstructPendingChildren.
  void PlaceFirstFrame();
  // Creates, names, constructs and announces ("added") every waiting
  // child, in display-list order.
  void ConstructPendingChildren();
  // place(sprite) places a frame's children first; they are constructed
  // afterwards (ConstructFrameChildren), unless an outer placement of this
  // sprite waits already.
  template <typename Place>
  void RunFramePlacement(Place place) {
    Vyx::Sprite* sprite = GetSprite();
    Ptr<Vyx::Sprite> hold(sprite);
    const UInt8 outer = mSpriteFlags & kSprite_DeferChildScripts;
    mSpriteFlags |= kSprite_DeferChildScripts;
    place(sprite);
    mSpriteFlags = UInt8((mSpriteFlags & ~kSprite_DeferChildScripts) | outer);
    if (!outer) ConstructFrameChildren();
  }
  // ConstructPendingChildren of a played or jumped-to frame; meanwhile a
  // button's nested frame constructs the children still waiting
  // (ScriptRoot::BeginFrameConstruction). A first frame's children are
  // left to the constructor that placed them.
  void ConstructFrameChildren();
  bool IsDeferringChildScripts() const { return (mSpriteFlags & kSprite_DeferChildScripts) != 0; }
  UInt8 GetSpriteFlags() const { return mSpriteFlags; }
  Vyx::Sprite* GetSprite() const;

 protected:
  // The labelled frame that the event moves a button-mode sprite to, or
  // null.
  const char* GetButtonFrameLabel(const Vyx::CoreEvent& event) const;
  // The script side of a timeline child placed in the display list: its
  // script object (a timeline clip's first frame placed before), the
  // parent's property name, the constructor, the child's own waiting
  // children, "added".
  void ConstructTimelineChild(Vyx::DisplayObjectBase* object, const ScriptString& name);

  UInt8* mpFrameTagsRun = nullptr;  // one bit per frame
  UInt32 mFrameCount = 0;
  UInt8 mSpriteFlags = 0;
};

class MovieClipBinding : public SpriteBinding {
 public:
  explicit MovieClipBinding(Vyx::Sprite* object) : SpriteBinding(object) {}
  const char* GetDefaultClassName() const override { return "flash.display.MovieClip"; }
};

class StageBinding : public ContainerBinding {
 public:
  explicit StageBinding(Vyx::DisplayObjContainer* stage) : ContainerBinding(stage) {}
  const char* GetDefaultClassName() const override { return "flash.display.Stage"; }
  // The stage is character 0 like the root clip: its class never comes
  // from the root clip's symbol class.
  void GetClassName(String* out) override { *out = GetDefaultClassName(); }
  bool IsStageBinding() const override { return true; }
  // Only a script's stage.focus gives the stage the focus (kind 3).
  bool IsFocusable(UInt32 focusKind) override { return focusKind == 3; }
  // The script root keeps the stage's object alive.
  void SetStrongHold(bool strong) override { (void)strong; }
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_BINDINGS_INTERACTIVEBINDINGS_H
