// A test script root over the timeline root: it counts what it made and
// what the movie told it, and can refuse objects or leave sprites
// uninitialised. A fixture loads a movie from bytes and makes its
// instance with it.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H
#define AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H

#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "tests/movie/display/TimelineRoot.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

// Appends the visible interactive children of container, depth first,
// that are tab-enabled (or focusable when the list asks); positive tab
// indices restrict the list to such children.
void CollectTabbableChildren(DisplayObjContainer* container, TabbableList* list);

// Records what the sprite told its binding.
class TestSpriteBinding : public TimelineSpriteBinding {
 public:
  explicit TestSpriteBinding(Sprite* sprite) : TimelineSpriteBinding(sprite) {}
  bool OnEvent(const CoreEvent& event) override;
  void OnFrame(UInt32 frame) override { Frames.push_back(frame); }
  void OnGotoFrame(UInt32 frame) override { Gotos.push_back(frame); }
  // CollectTabbableChildren of the sprite.
  void CollectTabbable(void* tabList) override;

  std::vector<UInt32> Frames;  // frame notifications
  std::vector<UInt32> Gotos;   // goto notifications
  std::vector<UInt32> Created; // character ids of the children it made
  std::vector<UInt32> Events;  // ids of OnEvent

 protected:
  void OnChildCreated(UInt32 characterId) override { Created.push_back(characterId); }
};

class TestSprite : public TimelineSprite {
 public:
  TestSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
             UInt32 characterId, bool loadedRoot);

  TestSpriteBinding Binding;
};

using TestShapeObject = TimelineShape;

class TestScriptRoot : public TimelineScriptRoot {
 public:
  explicit TestScriptRoot(MovieImpl* movie) : TimelineScriptRoot(movie) {}

  UInt32 GetVersion() const override { return mVersion; }
  void OnAdvanceEnd(bool newFrame) override { AdvanceEnds.push_back(newFrame); }
  void ExecuteActions() override { ++ActionRuns; }
  void OnEnterFrame() override { ++EnterFrames; }
  void OnStageResized() override { ++StageResizes; }

  DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup, InteractiveObject* parent,
                                         UInt32 characterId, UInt32 characterType) override;

  void SetVersion(UInt32 v) { mVersion = v; }
  UInt32 GetCreated(UInt32 characterId) const {
    auto it = Created.find(characterId);
    return it == Created.end() ? 0 : it->second;
  }
  // Made by SetRootMovie.
  TestSprite* GetRoot() const { return static_cast<TestSprite*>(TimelineScriptRoot::GetRoot()); }
  // Sprites created from now on are marked initialised (may play).
  bool InitialiseSprites = true;

  std::map<UInt32, UInt32> Created;  // factory calls per character id
  UInt32 CreatedTotal = 0;
  // Objects made beyond this many are refused (the factory answers null).
  UInt32 MaxCreated = UInt32(-1);
  // What the load queue delivered, in order.
  struct LoadResult {
    std::string URL;
    std::string Data;
    SInt32 Value;
    bool Success;
    bool Binary;
  };
  void OnTextLoaded(ScriptLoadRequest* request, LoaderStateSet*, const String& text, SInt32 value,
                    bool success) override {
    Loads.push_back({request->URL.ToCStr(), std::string(text.ToCStr(), text.GetSize()), value, success, false});
  }
  void OnBinaryLoaded(ScriptLoadRequest* request, LoaderStateSet*, const UInt8* bytes, UPInt size, SInt32 value,
                      bool success) override {
    Loads.push_back({request->URL.ToCStr(), std::string(reinterpret_cast<const char*>(bytes), size), value,
                     success, true});
  }
  std::vector<LoadResult> Loads;
  std::vector<bool> AdvanceEnds;
  UInt32 ActionRuns = 0;
  UInt32 EnterFrames = 0;
  UInt32 StageResizes = 0;

 protected:
  TimelineSprite* NewSprite(FrameSequenceDef* def, MovieDef* resourceDef, DisplayObjectBase* parent,
                            UInt32 characterId, bool loadedRoot) override;

 private:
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
  void Start(bool capture = false) {
    mpMovie->Advance(0.0f, 0, capture);
    if (AfterAdvance) AfterAdvance();
  }
  // frames advances of one frame time each.
  void Step(UInt32 frames = 1, bool capture = false) {
    for (UInt32 i = 0; i < frames; ++i) {
      mpMovie->Advance(mpMovie->GetFrameTime(), 0, capture);
      if (AfterAdvance) AfterAdvance();
    }
  }
  // The movie's invariants: the display lists from the root sprite down
  // and the render tree. Each broken one is logged to log (may be null).
  bool CheckInvariants(MessageLog* log) const;
  // Run after each advance of Start and Step when set: a test's check.
  std::function<void()> AfterAdvance;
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
