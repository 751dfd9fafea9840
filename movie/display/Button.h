// The instance of a button character on the display list. It keeps one
// set of child objects per button state (up, over, down, hit test), each
// with its own render container, turns mouse and key events into its
// mouse state (up, over, down), starts the definition's state sounds in
// the nearest sprite that holds it, and tells its script binding which
// state to show. The binding creates and places the state children from
// the definition's records; the button holds a reference on each and
// releases them at unload. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_BUTTON_H
#define AMBREL_MOVIE_DISPLAY_BUTTON_H

#include "movie/display/InteractiveObject.h"

namespace Ambrel {
namespace Vyx {

class ButtonDef;
struct ButtonRecord;

// One state's children and the render container that shows them.
struct ButtonStateChild {
  DisplayObjectBase* pObject;   // counted; null once removed (the slot stays)
  const ButtonRecord* pRecord;  // of the definition, or null for script children
};

struct ButtonStateRecord {
  Render::ContextEntry* pRenderContainer = nullptr;  // counted; null until made
  ArrayLH<ButtonStateChild> Children;
};

class Button : public InteractiveObject {
 public:
  // State records, in the order of the definition's state bits 8, 4, 2, 1.
  enum : UInt32 { kState_Up = 0, kState_Over = 1, kState_Down = 2, kState_HitTest = 3, kStateCount = 4 };
  // Mouse states.
  enum : UInt32 { kMouse_Up = 0, kMouse_Down = 1, kMouse_Over = 2 };
  // The button state sounds by transition; -1 plays none.
  enum : SInt32 { kSound_OverToUp = 0, kSound_UpToOver = 1, kSound_OverToDown = 2, kSound_DownToOver = 3 };

  // def is not counted (the movie definition holds it).
  Button(ButtonDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
         UInt32 characterId);
  // Releases the state records from hit test back to up; children it
  // parents drop their bindings' strong holds.
  ~Button() override;

  // DisplayObjectBase
  void SetScale9Grid(const Render::RectF& rect) override;
  void PropagateScale9Grid() override;
  void SetVisible(bool visible) override;
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override;
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) override;
  CharacterDef* GetCharacterDef() const override;
  void Restart() override;
  void AdvanceFrame(bool nextFrame, float position) override;
  void OnAdded() override;
  // Asks every state child, so their "removed" listeners are queued as a
  // timeline child's are; the button itself unloads at once.
  bool OnUnloading() override;
  void OnUnload() override;
  void SetStateChangeFlags(UInt32 mask) override;
  static constexpr UInt32 kObjectType = 6;
  UInt32 GetObjectType() const override { return kObjectType; }

  // InteractiveObject
  void OnFocusGained(UInt32 controller, UInt32 reason) override;
  bool OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) override;
  void GetFocusRect(Render::RectF* out) override;
  bool OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) override;
  bool PropagateMouseEvent(const CoreEvent& event) override;
  UInt32 OnMouseEvent(const CoreEvent& event) override;
  SInt32 CheckAdvanceStatus(bool inList) override;
  // The state children, state by state; none without a movie.
  bool GetNoAdvanceChild(UPInt index, InteractiveObject** childOut) override;
  SPInt RemoveChild(DisplayObjectBase* object) override;

  // The state record shown for a mouse state: over 1, down 2, else up 0.
  static UInt32 GetStateChildIndex(UInt32 mouseState);
  // The state records a definition record's state bits select, as a mask
  // of (1 << state).
  static UInt32 GetStatesOfRecordBits(UInt8 stateBits);
  UInt32 GetMouseState() const { return mMouseState; }
  ButtonDef* GetButtonDef() const { return mpDef; }

  // For the binding: appends object (taking a reference) to state, marked
  // as inside the button's scale-9 grid when the button is; false for a
  // bad state or when out of memory.
  bool AddStateChild(UInt32 state, DisplayObjectBase* object, const ButtonRecord* record);
  const ButtonStateRecord& GetStateRecord(UInt32 state) const { return mStates[state < kStateCount ? state : 0]; }
  // Asks the binding to refresh its state objects.
  void RefreshStates();
  // Whether object is the focus of the controller's group and that group
  // shows its focus rectangle.
  static bool IsFocusedWithRect(MovieImpl* movie, InteractiveObject* object, UInt32 controller);
  // A new container entry (identity transform) in the movie's render
  // Context, stored in the state record in place of the old one; not
  // counted for the caller. Null when out of memory or outside a movie.
  Render::ContextEntry* CreateStateTreeNode(UInt32 state);
  // Empties the state's container and, when it is shown, takes it out of
  // the button's render container.
  void ClearStateRender(UInt32 state);
  // Unloads (whatever their kind) and releases the state's children, then
  // ClearStateRender. A child is let go for good, so its unload completes
  // here even when it had to wait (ask: it is asked first, which queues
  // the "removed" events of what listens below it).
  void ClearState(UInt32 state, bool ask = true);

 protected:
  // Starts state sound index (kSound_*, -1 none) of the definition.
  void PlayStateSound(SInt32 index);
  // The union of the children's bounds of one state under m; children
  // whose bounds have zero width and height are skipped.
  void GetStateBounds(UInt32 state, Render::RectF* out, const Render::Matrix2D& m, bool rectBounds) const;
  ButtonDef* mpDef;  // not counted
  ButtonStateRecord mStates[kStateCount];
  UInt32 mScriptWords[2] = {0, 0};  // the binding's; cleared by Restart
  UInt32 mMouseState = kMouse_Up;
  bool mInKeyPressAdvance = false;  // inside the advance between an Enter's press and release
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_BUTTON_H
