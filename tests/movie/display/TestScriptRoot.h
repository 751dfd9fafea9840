// A test-only script root and display-object factory: it makes sprites
// (with a binding whose advance steps the frame counter and runs the
// frame) and plain shape objects, and a fixture that loads a movie from
// bytes and makes its instance.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H
#define AMBREL_TESTS_MOVIE_DISPLAY_TESTSCRIPTROOT_H

#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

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
  std::vector<UInt32> Events;  // ids of OnEvent

 private:
  Sprite* mpSprite;
};

class TestSprite : public Sprite {
 public:
  TestSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
             UInt32 characterId, bool loadedRoot);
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
  void Reset() override;

  DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup, InteractiveObject* parent,
                                         UInt32 characterId, UInt32 characterType) override;

  void SetVersion(UInt32 v) { mVersion = v; }
  // Made by SetRootMovie.
  TestSprite* GetRoot() const { return mpRoot; }
  // Sprites created from now on are marked initialised (may play).
  bool InitialiseSprites = true;

  std::vector<bool> AdvanceEnds;
  UInt32 ActionRuns = 0;
  UInt32 EnterFrames = 0;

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

  // false when loading failed.
  bool Load(const std::vector<uint8_t>& bytes);
  bool LoadFile(const char* path);
  // false when the root refused the definition.
  bool CreateInstance();

  MovieLoader* GetLoader() const { return mpLoader; }
  MovieDef* GetDef() const { return mpDef.Get(); }
  MovieImpl* GetMovie() const { return mpMovie; }
  TestScriptRoot* GetScriptRoot() const { return mpRoot; }
  TestSprite* GetRoot() const { return mpRoot ? mpRoot->GetRoot() : nullptr; }
  // The render tree's text (advance side).
  std::string DumpTree() const;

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
