// A test-only script root and display-object factory: it makes sprites
// (with a binding whose advance steps the frame counter and runs the
// frame) and plain shape objects, and a fixture that loads a movie from
// bytes and makes its instance. Like a script side, a placed sprite joins
// the movie's advance lists and runs its first frame, and a place command
// for a character that already stands at its depth moves that object.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H
#define AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H

#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

#include <map>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

// The binding of a test sprite: the script side's per-frame step, and
// counters of what the sprite told it.
class TestSpriteBinding : public DisplayObjectBinding {
 public:
  explicit TestSpriteBinding(Sprite* sprite) : mpSprite(sprite) {}
  void GetAbsolutePath(String* out) override;
  bool OnEvent(const CoreEvent& event) override;
  void SetStrongHold(bool) override {}
  void BindToParentProperty() override {}
  void OnFrame(UInt32 frame) override { Frames.push_back(frame); }
  void OnGotoFrame(UInt32 frame) override { Gotos.push_back(frame); }
  void Advance(bool step, float position) override;
  DisplayObjectBase* AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                                      UInt32 reserved, SInt32 frame, UInt32 placeFlags,
                                      const CharacterLookup* lookup, UInt32 reserved2) override;

  std::vector<UInt32> Frames;  // frame notifications
  std::vector<UInt32> Gotos;   // goto notifications
  std::vector<UInt32> Created; // character ids of the children it made
  std::vector<UInt32> Events;  // ids of OnEvent

 private:
  Sprite* mpSprite;
};

class TestSprite : public Sprite {
 public:
  // A sprite that places itself (directly or through others) would run
  // first frames without end; deeper sprites wait for their first step.
  static constexpr UInt32 kMaxFirstFrameNesting = 32;

  TestSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
             UInt32 characterId, bool loadedRoot);
  // Joins the advance lists and runs the first frame.
  void OnAdded() override;

  TestSpriteBinding Binding;
};

// A shape, morph shape or image shape on the display list.
class TestShapeObject : public DisplayObject {
 public:
  TestShapeObject(CharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                  UInt32 characterId);
  ~TestShapeObject() override;
  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override;
  CharacterDef* GetCharacterDef() const override { return mpDef; }
  MovieDef* GetResourceMovieDef() const override { return mpResourceDef; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override;
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) override;

 private:
  CharacterDef* mpDef;      // counted
  MovieDef* mpResourceDef;  // counted
};

class TestScriptRoot : public ScriptRootBase, public DisplayObjectFactory {
 public:
  explicit TestScriptRoot(MovieImpl* movie);
  ~TestScriptRoot() override;

  UInt32 GetKind() const override { return kKind_AS3; }
  UInt32 GetVersion() const override { return mVersion; }
  ScriptStringManager* GetStringManager() override { return &mStrings; }
  DisplayObjectFactory* GetDisplayObjectFactory() override { return this; }
  bool SetRootMovie(MovieDef* def) override;
  void OnAdvanceEnd(bool newFrame) override { AdvanceEnds.push_back(newFrame); }
  void ExecuteActions() override { ++ActionRuns; }
  void OnEnterFrame() override { ++EnterFrames; }
  void OnStageResized() override { ++StageResizes; }
  void Reset() override;

  DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup, InteractiveObject* parent,
                                         UInt32 characterId, UInt32 characterType) override;

  void SetVersion(UInt32 v) { mVersion = v; }
  UInt32 GetCreated(UInt32 characterId) const {
    auto it = Created.find(characterId);
    return it == Created.end() ? 0 : it->second;
  }
  // Made by SetRootMovie.
  TestSprite* GetRoot() const { return mpRoot; }
  // Sprites created from now on are marked initialised (may play).
  bool InitialiseSprites = true;

  std::map<UInt32, UInt32> Created;  // factory calls per character id
  UInt32 CreatedTotal = 0;
  // Objects made beyond this many are refused (the factory answers null).
  UInt32 MaxCreated = UInt32(-1);
  std::vector<bool> AdvanceEnds;
  UInt32 ActionRuns = 0;
  UInt32 EnterFrames = 0;
  UInt32 StageResizes = 0;

 private:
  ScriptStringManager mStrings;
  TestSprite* mpRoot = nullptr;
  UInt32 mVersion = 2;
};

// Loads bytes into a definition and makes its movie instance with a test
// script root.
class TestMovieFixture {
 public:
  TestMovieFixture();
  ~TestMovieFixture();

  TestMovieFixture(const TestMovieFixture&) = delete;
  TestMovieFixture& operator=(const TestMovieFixture&) = delete;

  // false when loading failed. log, when given, becomes the loader's log
  // (and so the movie's).
  bool Load(const std::vector<uint8_t>& bytes, MessageLog* log = nullptr);
  bool LoadFile(const char* path, MessageLog* log = nullptr);
  // false when the root refused the definition.
  bool CreateInstance();
  // Load or LoadFile, then CreateInstance.
  bool LoadAndPlay(const std::vector<uint8_t>& bytes, MessageLog* log = nullptr) {
    return Load(bytes, log) && CreateInstance();
  }
  bool LoadFileAndPlay(const char* path, MessageLog* log = nullptr) { return LoadFile(path, log) && CreateInstance(); }
  // CreateInstance for def (held) instead of a loaded definition.
  bool Play(MovieDef* def);
  // The advance that follows creation: time 0, no catch-up.
  void Start(bool capture = false) { mpMovie->Advance(0.0f, 0, capture); }
  // frames advances of one frame time each.
  void Step(UInt32 frames = 1, bool capture = false) {
    for (UInt32 i = 0; i < frames; ++i) mpMovie->Advance(mpMovie->GetFrameTime(), 0, capture);
  }
  // Load and CreateInstance of an AS3 movie with one empty frame.
  bool CreateEmptyMovie();

  MovieLoader* GetLoader() const { return mpLoader; }
  MovieDef* GetDef() const { return mpDef.Get(); }
  MovieImpl* GetMovie() const { return mpMovie; }
  TestScriptRoot* GetScriptRoot() const { return mpRoot; }
  TestSprite* GetRoot() const { return mpRoot ? mpRoot->GetRoot() : nullptr; }
  // The render tree's text (advance side) under entry; the movie's root
  // entry when null.
  std::string DumpTree(const Render::ContextEntry* entry = nullptr) const;

 private:
  MovieLoader* mpLoader;
  Ptr<MovieDef> mpDef;
  Heap* mpHeap = nullptr;
  MovieImpl* mpMovie = nullptr;
  TestScriptRoot* mpRoot = nullptr;  // the movie holds it
};

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H
