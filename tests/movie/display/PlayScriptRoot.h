// Test support for whole-movie playback: a script root whose sprites do
// what a script side does for timeline children (a placed sprite joins
// the movie's playlist and runs its first frame; a place command for a
// character that already stands at its depth moves that object instead of
// making a second one), and that counts the objects its factory makes per
// character id; and a fixture that plays a movie with it. Used by the
// playback tests, the display benchmark and the playback fuzzer; test
// code only, main thread only.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_PLAYSCRIPTROOT_H
#define AMBREL_TESTS_MOVIE_DISPLAY_PLAYSCRIPTROOT_H

#include "kernel/StringBuffer.h"
#include "movie/load/MovieData.h"
#include "movie/load/TimelineCommands.h"
#include "render/TreeDump.h"
#include "tests/movie/display/TestScriptRoot.h"

#include <map>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

class PlaySprite : public TestSprite {
 public:
  // A sprite that places itself (directly or through others) would run
  // first frames without end; deeper sprites wait for their first step.
  static constexpr UInt32 kMaxFirstFrameNesting = 32;

  using TestSprite::TestSprite;
  using TestSprite::AddDisplayObject;

  void OnAdded() override {
    TestSprite::OnAdded();
    if (!IsInAdvanceList()) AddToAdvanceList();
    if (CheckAdvanceStatus(false) == 1) AddToActiveAdvanceList();
    UInt32 nesting = 0;
    for (DisplayObjectBase* p = GetParent(); p; p = p->GetParent()) ++nesting;
    if (nesting <= kMaxFirstFrameNesting) ExecuteFirstFrameOnce();
  }

  // A replayed frame places its characters again: the object that already
  // stands at the depth keeps its place (and loses a removal mark).
  DisplayObjectBase* AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                                      UInt32 reserved, SInt32 frame, UInt32 placeFlags,
                                      const CharacterLookup* lookup, UInt32 reserved2) override {
    if (DisplayObjectBase* existing =
            GetDisplayList().GetDisplayObjectByDepthAndId(this, record.Depth, record.CharacterId)) {
      MoveDisplayObject(record);
      return existing;
    }
    return TestSprite::AddDisplayObject(record, name, clipActions, reserved, frame, placeFlags, lookup, reserved2);
  }
};

class PlayScriptRoot : public TestScriptRoot {
 public:
  using TestScriptRoot::TestScriptRoot;

  bool SetRootMovie(MovieDef* def) override {
    if (!def || !def->GetMovieData()) return false;
    PlaySprite* root = new (mpMovie->GetHeap()) PlaySprite(def->GetMovieData(), def, this, nullptr, 0, true);
    if (!root) return false;
    if (InitialiseSprites) root->SetFlags(kDOFlag_Initialized);
    const bool ok = mpMovie->SetLevelMovie(root, 0);
    mpPlayRoot = ok ? root : nullptr;
    root->ReleaseLocal();
    return ok;
  }
  void Reset() override {
    TestScriptRoot::Reset();
    mpPlayRoot = nullptr;
  }

  DisplayObjectBase* CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup, InteractiveObject* parent,
                                         UInt32 characterId, UInt32 characterType) override {
    if (!lookup.pDefinition || CreatedTotal >= MaxCreated) return nullptr;
    ++Created[characterId];
    ++CreatedTotal;
    const UInt32 type = characterType ? characterType : lookup.pDefinition->GetCharacterType();
    if (type != kCharacterType_Sprite)
      return TestScriptRoot::CreateDisplayObject(movie, lookup, parent, characterId, characterType);
    MovieDef* resourceDef = lookup.pDefiningMovieDef ? lookup.pDefiningMovieDef
                                                     : (parent ? parent->GetResourceMovieDef() : nullptr);
    PlaySprite* sprite = new (movie->GetHeap()) PlaySprite(static_cast<FrameSequenceDef*>(lookup.pDefinition),
                                                           resourceDef, this, parent, characterId, false);
    if (sprite && InitialiseSprites) sprite->SetFlags(kDOFlag_Initialized);
    return sprite;
  }

  PlaySprite* GetPlayRoot() const { return mpPlayRoot; }
  UInt32 GetCreated(UInt32 characterId) const {
    auto it = Created.find(characterId);
    return it == Created.end() ? 0 : it->second;
  }

  std::map<UInt32, UInt32> Created;  // factory calls per character id
  UInt32 CreatedTotal = 0;
  // Objects made beyond this many are refused (the factory answers null).
  UInt32 MaxCreated = UInt32(-1);

 private:
  PlaySprite* mpPlayRoot = nullptr;
};

// Plays a movie definition with a PlayScriptRoot: loads it (or takes a
// given one) and makes its instance.
class PlayFixture {
 public:
  PlayFixture() {}
  ~PlayFixture() {
    if (mpMovie) mpMovie->Release();
    if (mpHeap) mpHeap->Release();
    mpDef = nullptr;
    delete mpLoad;
  }
  PlayFixture(const PlayFixture&) = delete;
  PlayFixture& operator=(const PlayFixture&) = delete;

  // Loads and creates the instance; false when either failed. log, when
  // given, becomes the loader's log (and so the movie's).
  bool Load(const std::vector<uint8_t>& bytes, MessageLog* log = nullptr) {
    return MakeLoader(log)->Load(bytes) && Play(mpLoad->GetDef());
  }
  bool LoadFile(const char* path, MessageLog* log = nullptr) {
    return MakeLoader(log)->LoadFile(path) && Play(mpLoad->GetDef());
  }
  // Makes the instance of def (held); false when the root refused it.
  bool Play(MovieDef* def) {
    if (!def || mpMovie) return false;
    mpDef = def;
    HeapDesc desc;
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"play\"", desc);
    if (!mpHeap) return false;
    mpMovie = new (mpHeap) MovieImpl(mpHeap);
    if (!mpMovie) return false;
    mpRoot = new PlayScriptRoot(mpMovie);
    if (!mpRoot) return false;
    mpRoot->Release();  // the movie holds it
    return mpRoot->SetRootMovie(def);
  }

  MovieDef* GetDef() const { return mpDef.Get(); }
  MovieImpl* GetMovie() const { return mpMovie; }
  PlayScriptRoot* GetScriptRoot() const { return mpRoot; }
  PlaySprite* GetRoot() const { return mpRoot ? mpRoot->GetPlayRoot() : nullptr; }

  // The advance that follows creation: time 0, no catch-up.
  void Start(bool capture = false) { mpMovie->Advance(0.0f, 0, capture); }
  // frames advances of one frame time each.
  void Step(UInt32 frames = 1, bool capture = false) {
    for (UInt32 i = 0; i < frames; ++i) mpMovie->Advance(mpMovie->GetFrameTime(), 0, capture);
  }

  // The render tree's text (advance side) under entry; the movie's root
  // entry when null.
  std::string Dump(const Render::ContextEntry* entry = nullptr) const {
    StringBuffer out;
    if (!entry && mpMovie) entry = mpMovie->GetRootEntry();
    if (entry) Render::TreeDump(entry, &out);
    return std::string(out.ToCStr(), out.GetSize());
  }

 private:
  TestMovieFixture* MakeLoader(MessageLog* log) {
    if (!mpLoad) mpLoad = new TestMovieFixture;
    if (log) mpLoad->GetLoader()->SetLog(log);
    return mpLoad;
  }

  TestMovieFixture* mpLoad = nullptr;  // the loader, when this fixture loads
  Ptr<MovieDef> mpDef;
  Heap* mpHeap = nullptr;
  MovieImpl* mpMovie = nullptr;
  PlayScriptRoot* mpRoot = nullptr;
};

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_PLAYSCRIPTROOT_H
