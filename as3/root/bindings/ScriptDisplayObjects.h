// The display objects of an ActionScript 3 movie, each with its binding
// embedded: sprites (timeline and script-created), shapes, static texts,
// the stage with its frame marker, and the object behind
// flash.display.Loader. They are allocated in the movie heap and live by
// their reference count; the character factory (CreateCharacterObject)
// makes them for the timeline, the script root and the display classes.
// Main thread only.
#ifndef AMBREL_AS3_ROOT_BINDINGS_SCRIPTDISPLAYOBJECTS_H
#define AMBREL_AS3_ROOT_BINDINGS_SCRIPTDISPLAYOBJECTS_H

#include "as3/root/bindings/InteractiveBindings.h"
#include "movie/display/Button.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"
#include "movie/display/StaticTextCharacter.h"
#include "movie/display/TimelineShape.h"

namespace Ambrel {
namespace Vyx {
class ImageResource;
struct CharacterLookup;
}

namespace AS3 {

class ScriptObject;

// A sprite of the movie: kind 3 (timeline, MovieClipBinding) or kind 9
// (script-created, SpriteBinding).
class SpriteObject : public Vyx::Sprite {
 public:
  SpriteObject(Vyx::FrameSequenceDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
               Vyx::DisplayObjectBase* parent, UInt32 characterId, bool loadedRoot, bool timelineClip);
  ~SpriteObject() override;

  // The script root runs the sprite's DoABC blocks.
  Vyx::AbcBlockRunner* GetAbcBlockRunner() override;

  SpriteBinding* GetSpriteBinding() { return reinterpret_cast<SpriteBinding*>(mBindingStorage); }
  // Made for a timeline sprite (character type 3).
  bool IsTimelineClip() const { return mIsTimelineClip != 0; }
  void ClearSpriteFlags(UInt8 flags) { mSpriteFlags &= UInt8(~flags); }

 private:
  static_assert(sizeof(MovieClipBinding) == sizeof(SpriteBinding), "one storage for both bindings");
  // A MovieClipBinding for timeline clips, else a SpriteBinding.
  alignas(SpriteBinding) unsigned char mBindingStorage[sizeof(SpriteBinding)];
  UInt8 mIsTimelineClip;
};

// A shape of the movie with a binding of class flash.display.Shape, or
// flash.display.MorphShape for a morph shape definition.
class ShapeObject : public Vyx::TimelineShape {
 public:
  class Binding : public DisplayObjectBinding {
   public:
    // className: constant text.
    Binding(Vyx::DisplayObjectBase* object, const char* className)
        : DisplayObjectBinding(object), mpClassName(className) {}
    const char* GetDefaultClassName() const override { return mpClassName; }

   private:
    const char* mpClassName;
  };

  ShapeObject(Vyx::CharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
              Vyx::DisplayObjectBase* parent, UInt32 characterId);
  ~ShapeObject() override;

  // The morph ratio of a shape render node; 0 once the node is a drawing.
  float GetRatio() const override;
  void SetRatio(float ratio) override;
  // Once the graphics were used, the drawing alone answers (an empty one
  // measures the zero rectangle); before, the shape definition.
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override;
  // A hit on the drawing makes the shape's parent the target.
  UInt32 GetTopMostEntity(const Render::PointF& p, Vyx::TopMostQuery* query) override;
  // Made on first use: the render node becomes a container holding the
  // drawing's node. Null when out of memory.
  Vyx::DrawingContext* GetDrawingContext() override;
  Vyx::DrawingContext* PeekDrawingContext() const { return mpDrawing; }

  DisplayObjectBinding* GetShapeBinding() { return &mBinding; }

 protected:
  // A shape whose binding answers className (constant text).
  ShapeObject(Vyx::CharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
              Vyx::DisplayObjectBase* parent, UInt32 characterId, const char* className);

 private:
  Binding mBinding;
  Vyx::DrawingContext* mpDrawing = nullptr;  // counted
};

extern const char kBitmapClassName[];  // "flash.display.Bitmap"

// The display object of flash.display.Bitmap: a shape of the built-in
// empty character whose drawing is one rectangle of the shown image's
// size, filled with the image (clipped, smoothed or not). A bitmap the
// timeline placed holds its library image from creation on.
class BitmapObject : public ShapeObject {
 public:
  BitmapObject(Vyx::CharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
               Vyx::DisplayObjectBase* parent, UInt32 characterId);
  ~BitmapObject() override;

  // Holds resource (counted; null shows nothing) as the image shown from
  // the next RecreateRenderNode on.
  void SetImageResource(Vyx::ImageResource* resource);
  Vyx::ImageResource* GetImageResource() const { return mpImage; }
  // The drawing becomes the held image's rectangle, or nothing, placed on
  // whole pixels as snapping (Render::PixelSnapMode) says.
  void RecreateRenderNode(bool smoothing, UInt8 snapping);

  static BitmapObject* FromDisplayObject(Vyx::DisplayObjectBase* object);

 private:
  Vyx::ImageResource* mpImage = nullptr;  // counted
};

// Runs the frame-constructed phase of every frame; on no display list,
// advanced through the movie's advance list.
class StageFrameMarker : public Vyx::InteractiveObject {
 public:
  enum : UInt8 { kMarker_ScriptError = 0x20 };

  StageFrameMarker(Vyx::MovieDef* def, Vyx::ScriptRootBase* root, StageObject* stage);

  Vyx::CharacterDef* GetCharacterDef() const override { return nullptr; }
  // Runs the frame-constructed phase when a new frame starts.
  void AdvanceFrame(bool newFrame, float position) override;
  SInt32 CheckAdvanceStatus(bool inList) override { return inList ? 0 : 1; }

  // Timeline jumps that may run their own phase between two new frames.
  static constexpr UInt32 kMaxJumpPhases = 256;

  // frameConstructed broadcast; frame scripts of the clips that executed
  // a frame; exitFrame broadcast. Without broadcasts only the frame
  // scripts are queued.
  void RunFrameConstructedPhase(bool broadcasts = true);
  // The phase of a timeline jump made by a script. false, and no phase,
  // while a phase runs (a listener of its broadcasts jumped: the running
  // phase's walk takes the jumped clip) and once kMaxJumpPhases jumps ran
  // one since the last new frame (logged once): a chain of jumps ends.
  bool RunJumpPhase(bool broadcasts);
  // RunJumpPhase would run a phase.
  bool MayRunJumpPhase() const { return !mPhaseDepth && mJumpPhases < kMaxJumpPhases; }
  void SetMarkerFlags(UInt8 flags) { mMarkerFlags |= flags; }
  UInt8 GetMarkerFlags() const { return mMarkerFlags; }

 private:
  StageObject* mpStage;  // the stage holds the marker
  UInt32 mJumpPhases = 0;  // phases run by jumps since the last new frame
  UInt8 mMarkerFlags = 0;
  UInt8 mPhaseDepth = 0;  // phases running now (nested ones are refused, so 0 or 1)
};

// The stage: level 0 of the movie, parent of the root clip.
class StageObject : public Vyx::DisplayObjContainer {
 public:
  // Container of def's movie, its stage binding, the stage flags.
  StageObject(Vyx::MovieDef* def, Vyx::ScriptRootBase* root);
  ~StageObject() override;

  void OnUnload() override;
  // The stage takes no generated instance name: its name reads null.
  void GenerateInstanceName(ScriptString* out) override { *out = ScriptString(); }

  // The root clip of the stage's movie definition, named "root1", its
  // script object created and constructed, the first frame run. Once.
  // false when the clip could not be made.
  bool CreateRootClip();
  // The frame marker joins the movie's advance list (replacing an earlier
  // one); false when out of memory.
  bool InitFirstAdvance();
  // StageFrameMarker::RunJumpPhase; false without a marker.
  bool RunJumpPhase(bool broadcasts);

  StageBinding* GetStageBinding() { return &mBinding; }
  SpriteObject* GetRootClip() const { return mpRootClip; }
  StageFrameMarker* GetFrameMarker() const { return mpFrameMarker; }
  // The stage's script orientation name and mouseCursorChange listener
  // count (the Stage class keeps them here).
  const ScriptString& GetOrientationName() const { return mOrientation; }
  void SetOrientationName(const ScriptString& name) { mOrientation = name; }
  UInt32 GetCursorListenerCount() const { return mCursorListenerCount; }
  void SetCursorListenerCount(UInt32 count) { mCursorListenerCount = count; }
  // "orientationChanging" (cancelable), then, unless a listener
  // prevented it, the orientation becomes name and "orientationChange"
  // follows; both bubble and carry the orientations before and after.
  void DispatchOrientationChange(const char* name);
  // An AppLifecycleEvent whose type and status are name.
  void DispatchAppLifecycle(const char* name);

 private:
  StageBinding mBinding;
  SpriteObject* mpRootClip = nullptr;         // counted
  StageFrameMarker* mpFrameMarker = nullptr;  // counted
  Vyx::MovieDef* mpMovieDef;                  // counted
  ScriptString mOrientation;
  UInt32 mCursorListenerCount = 0;
};

// A button of the movie with a binding of class flash.display.SimpleButton.
// The binding makes each state's children from the definition's records,
// shows the state record that the button's mouse state selects, and
// dispatches the button's mouse events at once; a press (a key on the
// focused button) is dispatched as a click.
class ButtonObject : public Vyx::Button {
 public:
  class Binding : public InteractiveObjectBinding, public Vyx::ButtonBinding {
   public:
    explicit Binding(ButtonObject* button);
    const char* GetDefaultClassName() const override { return "flash.display.SimpleButton"; }
    bool WantsMouseInput() override { return true; }
    // A press does not focus a button whose tabEnabled is set false.
    bool IsFocusable(UInt32 focusKind) override { return focusKind != 1 || GetExplicitTabEnabled() != 0; }
    bool ActsAsButton() const override { return true; }
    Vyx::ButtonBinding* GetButtonBinding() override { return this; }
    // Found in the up, over or down state: the child leaves it (not the
    // hit-test state, whose objects are no children).
    bool RemoveChild(Vyx::DisplayObjectBase* child) override;

    void OnButtonEvent(const Vyx::CoreEvent& event) override { OnEvent(event); }
    bool DispatchButtonEvent(const Vyx::CoreEvent& event) override;
    void OnButtonKeyEvent(const Vyx::CoreEvent& event, UInt32 keyStateMask) override {
      (void)event, (void)keyStateMask;
    }
    void ShowMouseState(UInt32 mouseState) override;
    // The first call makes the states from the definition's records;
    // later ones (each add) keep them and show the state again. Nothing
    // while the button waits for its script object: its construction
    // makes them.
    void RefreshStateObjects() override;
    // A child the records placed in a state is a sprite.
    bool HasClipStates() const { return mClipStates; }

    // The state (0 up, 1 over, 2 down, 3 hit test) holds object alone, or
    // nothing for null; a shown state shows it at once.
    void SetStateObject(UInt32 state, Vyx::DisplayObjectBase* object);
    // The record of state 0 to 2 becomes the one shown; others do nothing.
    void ShowState(UInt32 state);

   private:
    Vyx::Button* GetButton() const { return static_cast<Vyx::Button*>(mpDisplayObject); }
    // The state's render container holds the state's children again.
    void RebuildStateRender(UInt32 state);

    bool mStatesMade = false;  // the definition's records became the states
    bool mClipStates = false;  // set only with mStatesMade
  };

  ButtonObject(Vyx::ButtonDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
               Vyx::DisplayObjectBase* parent, UInt32 characterId);
  Binding* GetScriptButtonBinding() { return &mBinding; }
  // The object as a button of a script root, else null.
  static ButtonObject* FromDisplayObject(Vyx::DisplayObjectBase* object);

 private:
  Binding mBinding;
};

// A dynamic or input text field with a binding of class flash.text.TextField.
// The binding dispatches "change" and "scroll", answers the style-sheet
// questions from the field's holder and, when the field is held strongly
// (added to a display list), links it into the movie's advance list.
class TextFieldObject : public Vyx::TextField {
 public:
  class Binding : public InteractiveObjectBinding, public Vyx::TextFieldBinding {
   public:
    explicit Binding(TextFieldObject* field);
    const char* GetDefaultClassName() const override { return "flash.text.TextField"; }
    Vyx::TextFieldBinding* GetTextFieldBinding() override { return this; }
    // Queueing only: pointer events come through OnTextFieldEvent.
    bool OnEvent(const Vyx::CoreEvent& event) override { return DisplayObjectBinding::OnEvent(event); }
    bool QueueRemovedEvent(bool value) override { return (void)value, true; }
    bool WantsMouseInput() override { return false; }
    bool ActsAsButton() const override { return false; }
    // Kind 2 (a key) only for an input field; every other kind.
    bool IsFocusable(UInt32 focusKind) override;
    // Not visible: false; an explicit tabEnabled; else tabIndex > 0 or an
    // input field.
    bool IsTabEnabled() override;
    // Joins the movie's advance list after the parent's predecessor.
    void SetStrongHold(bool strong) override;

    bool HasStyleSheet() override;
    Vyx::TextStyleSheet* GetStyleSheetData() override;
    void DispatchChange() override { DispatchNamedEvent("change", true); }
    // "linkMouseOver" (kind 2) or "linkMouseOut" (3) with the link's URL,
    // only with the extension classes.
    void DispatchLinkHover(UInt32 kind, UPInt charIndex, UInt32 controller) override;
    // A click on an "event:" link dispatches "link" with the rest of the
    // URL, on any other link hands its URL to the movie's URL navigator;
    // true for a click on a link.
    bool OnTextFieldEvent(const Vyx::CoreEvent& event) override;
    bool OnCharInput(Char32 ch, UInt32 controller) override;
    void DispatchScroll() override { DispatchNamedEvent("scroll", true); }
    // "textInput" with text; false when a listener prevented it.
    bool DispatchTextInput(UPInt position, UPInt length, const Char32* text, UInt32 controller) override;
    void OnTextLayoutChanged() override {}
    void OnTextFieldFrame() override {}

   private:
    Vyx::TextField* GetField() const { return static_cast<Vyx::TextField*>(mpDisplayObject); }
    // A TextEvent (TextEventEx with the extensions, then carrying the
    // controller) of type with text, bubbling, dispatched in three phases;
    // false when the default was prevented. extendedOnly: nothing without
    // the extension class.
    bool DispatchTextEvent(const char* type, bool cancelable, const char* text, UPInt size, UInt32 controller,
                           bool extendedOnly);
  };

  TextFieldObject(Vyx::EditTextCharacterDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                  Vyx::DisplayObjectBase* parent, UInt32 characterId);
  Binding* GetScriptTextFieldBinding() { return &mBinding; }

 private:
  Binding mBinding;
};

// A field of def (Init run), one reference for the caller; null when out of
// memory.
TextFieldObject* CreateTextFieldObject(Vyx::MovieImpl* movie, Vyx::EditTextCharacterDef* def,
                                       Vyx::MovieDef* resourceDef, ScriptRoot* root, Vyx::InteractiveObject* parent,
                                       UInt32 characterId);

// The display object of a script's new TextField: a field over the movie's
// built-in empty edit-text character, 100 by 100 pixels, with empty HTML
// text; one reference for the caller, or null.
TextFieldObject* CreateScriptTextField(ScriptRoot* root, Vyx::MovieImpl* movie, Vyx::InteractiveObject* parent);

// A static text of the movie with a binding of class flash.text.StaticText.
class StaticTextObject : public Vyx::StaticTextCharacter {
 public:
  StaticTextObject(Vyx::StaticTextDef* def, Vyx::MovieDef* resourceDef, Vyx::ScriptRootBase* root,
                   Vyx::DisplayObjectBase* parent, UInt32 characterId)
      : Vyx::StaticTextCharacter(def, resourceDef, root, parent, characterId), mBinding(this) {}
  DisplayObjectBinding* GetStaticTextBinding() { return &mBinding; }

 private:
  StaticTextBinding mBinding;
};

// The display object of flash.display.Loader.
class LoaderObject : public Vyx::DisplayObjContainer {
 public:
  class Binding : public ContainerBinding {
   public:
    explicit Binding(Vyx::DisplayObjContainer* object) : ContainerBinding(object) {}
    const char* GetDefaultClassName() const override { return "flash.display.Loader"; }
    void GetClassName(String* out) override { *out = "flash.display.Loader"; }
  };

  LoaderObject(ScriptRoot* root, Vyx::MovieDef* def, Vyx::DisplayObjectBase* parent, UInt32 characterId);
  ~LoaderObject() override;
  ContainerBinding* GetLoaderBinding() { return &mBinding; }

 private:
  Binding mBinding;
};

// Creation types of CreateCharacterObject besides the character types.
enum : UInt32 { kCreate_FromDefinition = 0, kCreate_Bitmap = 8, kCreate_ScriptSprite = 9 };

// The character factory of the script root: a new display object of the
// character with its binding (one reference for the caller), or null for
// characters without a script-side object. type 0 takes the definition's
// character type; 9 makes a script-created sprite (SpriteBinding) of the
// lookup's sprite definition.
Vyx::DisplayObjectBase* CreateCharacterObject(ScriptRoot* root, Vyx::MovieImpl* movie,
                                              const Vyx::CharacterLookup& lookup, Vyx::InteractiveObject* parent,
                                              UInt32 characterId, UInt32 type);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_BINDINGS_SCRIPTDISPLAYOBJECTS_H
