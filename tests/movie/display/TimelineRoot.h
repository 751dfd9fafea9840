// A script root without a script engine, for the tests of the movie: it
// plays a movie's timelines. Sprites join the movie's advance lists and
// step their frames, shapes are drawn, scripts and script-created objects
// do not exist.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_TIMELINEROOT_H
#define AMBREL_TESTS_MOVIE_DISPLAY_TIMELINEROOT_H

#include "kernel/ScriptString.h"
#include "movie/display/Button.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/ScriptRootBase.h"
#include "movie/display/Sprite.h"
#include "movie/display/TimelineShape.h"
#include "movie/load/LoaderHooks.h"

#include <vector>

namespace Ambrel {
namespace Vyx {

// The per-frame step of a sprite, and the placing of its timeline's
// children.
class TimelineSpriteBinding : public DisplayObjectBinding {
 public:
  explicit TimelineSpriteBinding(Sprite* sprite) : mpSprite(sprite) {}
  void GetAbsolutePath(String* out) override;
  bool OnEvent(const CoreEvent& event) override { return (void)event, false; }
  void SetStrongHold(bool) override {}
  void BindToParentProperty() override {}
  // Steps the frame counter while playing, runs the frame when it changed
  // and removes marked objects at frame 0.
  void Advance(bool step, float position) override;
  // A replayed frame places its characters again: the object standing at
  // the depth with the same character keeps its place.
  DisplayObjectBase* AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                                      UInt32 reserved, SInt32 frame, UInt32 placeFlags,
                                      const CharacterLookup* lookup, UInt32 reserved2) override;

 protected:
  // Told of each child the sprite made.
  virtual void OnChildCreated(UInt32 characterId) { (void)characterId; }

  Sprite* mpSprite;
};

class TimelineSprite : public Sprite {
 public:
  // A sprite that places itself (directly or through others) would run
  // first frames without end; deeper sprites wait for their first step.
  static constexpr UInt32 kMaxFirstFrameNesting = 32;

  TimelineSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                 UInt32 characterId, bool loadedRoot);
  // Joins the advance lists and runs the first frame.
  void OnAdded() override;

 protected:
  TimelineSpriteBinding mBinding;
};

// The binding of a timeline button: it makes the state children from the
// definition's records, shows the state the button asks for by putting
// that state's container into the button's render container, and records
// what the button told it.
class TimelineButtonBinding : public DisplayObjectBinding, public ButtonBinding {
 public:
  explicit TimelineButtonBinding(Button* button) : mpButton(button) {}
  void GetAbsolutePath(String* out) override;
  bool OnEvent(const CoreEvent& event) override { return (void)event, false; }
  void SetStrongHold(bool) override {}
  void BindToParentProperty() override {}
  ButtonBinding* GetButtonBinding() override { return this; }

  void OnButtonEvent(const CoreEvent& event) override { ButtonEvents.push_back(event.Id); }
  bool DispatchButtonEvent(const CoreEvent& event) override;
  void OnButtonKeyEvent(const CoreEvent& event, UInt32 keyStateMask) override {
    (void)keyStateMask;
    KeyEvents.push_back(event.Id);
  }
  void ShowMouseState(UInt32 mouseState) override;
  void RefreshStateObjects() override;

  // The dispatch answer.
  bool Handles = true;
  std::vector<CoreEvent> Dispatched;
  std::vector<UInt32> ShownStates;  // mouse states, in order
  std::vector<UInt32> ButtonEvents;
  std::vector<UInt32> KeyEvents;

 private:
  Button* mpButton;
};

class TimelineButton : public Button {
 public:
  TimelineButton(ButtonDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                 UInt32 characterId);
  TimelineButtonBinding& GetTimelineBinding() { return mBinding; }

 private:
  TimelineButtonBinding mBinding;
};

class TimelineScriptRoot : public ScriptRootBase, public DisplayObjectFactory {
 public:
  // Becomes the movie's script root (the movie holds it).
  explicit TimelineScriptRoot(MovieImpl* movie);
  ~TimelineScriptRoot() override;

  UInt32 GetKind() const override { return kKind_AS3; }
  UInt32 GetVersion() const override { return 2; }
  ScriptStringManager* GetStringManager() override { return &mStrings; }
  DisplayObjectFactory* GetDisplayObjectFactory() override { return this; }
  // Level 0 becomes a sprite of def's main timeline.
  bool SetRootMovie(MovieDef* def) override;
  void Reset() override;

  // Sprites, shapes and buttons; other characters are not shown.
  DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup, InteractiveObject* parent,
                                         UInt32 characterId, UInt32 characterType) override;

  // Made by SetRootMovie; the movie's levels hold it.
  TimelineSprite* GetRoot() const { return mpRoot; }

 protected:
  // The sprite for a timeline (with one reference), or null.
  virtual TimelineSprite* NewSprite(FrameSequenceDef* def, MovieDef* resourceDef, DisplayObjectBase* parent,
                                    UInt32 characterId, bool loadedRoot);

 private:
  ScriptStringManager mStrings;
  TimelineSprite* mpRoot = nullptr;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_TIMELINEROOT_H
