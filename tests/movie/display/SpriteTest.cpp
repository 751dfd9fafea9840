/*
 * Plays hand-written SWF timelines in sprites and checks which children, notifications and sounds
 * come out. Small helpers write the tags; Load joins them into one file and makes the movie
 * instance, and Make then builds sprites that a test steps by hand. Such a sprite carries its own
 * binding, which records what the sprite reports, while the sound tests attach recording channels
 * whose state they set and read directly. Load has to run before Make, which takes the definition,
 * script root and heap from the loaded movie.
 */
#include "movie/display/Sprite.h"

#include "kernel/MessageIds.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/TimelineCommands.h"
#include "sound/SoundRenderer.h"
#include "tests/support/RecordingSound.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Ambrel::Test::Concat;
using Ambrel::Test::SwfWriter;
using Vyx::Test::CheckedMovieFixture;
using Vyx::Test::TestMovieFixture;
using Vyx::Test::TestSprite;
using Vyx::Test::TestSpriteBinding;
using Bytes = SwfWriter::Bytes;

// Tags of the fixtures: two shapes (ids 1 and 2) and the timeline tags.
Bytes Shape(uint16_t id) {
  // An empty shape: bounds, no fill styles, no line styles, zero index bits and the end record.
  // Children are told apart by character id and depth, so nothing has to be drawn.
  SwfWriter body;
  body.U16(id).Rect(0, 200, 0, 200).U8(0).U8(0).U8(0).U8(0);
  return SwfWriter().Tag(2, body).GetBytes();
}
Bytes Place(uint16_t depth, uint16_t id, int32_t tx = 0) {
  SwfWriter body;
  // In the flag byte of the place tag 0x01 means that the depth is already taken, 0x02 that a
  // character id follows and 0x04 that a matrix follows. Place sets the last two, Move 0x01 and
  // 0x04, Replace 0x01 and 0x02; the fields written after the byte have to match its bits. tx is
  // in twips.
  body.U8(0x02 | 0x04).U16(depth).U16(id).Matrix(false, 0, 0, false, 0, 0, tx, 0);
  return SwfWriter().Tag(26, body).GetBytes();
}
Bytes Move(uint16_t depth, int32_t tx) {
  SwfWriter body;
  body.U8(0x01 | 0x04).U16(depth).Matrix(false, 0, 0, false, 0, 0, tx, 0);
  return SwfWriter().Tag(26, body).GetBytes();
}
Bytes Replace(uint16_t depth, uint16_t id) {
  return SwfWriter().Tag(26, SwfWriter().U8(0x01 | 0x02).U16(depth).U16(id)).GetBytes();
}
Bytes Remove(uint16_t depth) { return SwfWriter().Tag(28, SwfWriter().U16(depth)).GetBytes(); }
Bytes Label(const char* text) { return SwfWriter().Tag(43, SwfWriter().String(text)).GetBytes(); }
Bytes Background(uint32_t rgb) { return SwfWriter().Tag(9, SwfWriter().Rgb(rgb)).GetBytes(); }
Bytes DefineSprite(uint16_t id, const std::vector<Bytes>& frames) {
  SwfWriter body;
  body.U16(id).U16(uint16_t(frames.size()));
  for (const Bytes& f : frames) body.Raw(f).Raw(Ambrel::Test::ShowFrame());
  // A sprite's tag list needs its own end tag; the one Load writes closes the main timeline.
  body.Raw(Ambrel::Test::End());
  return SwfWriter().Tag(39, body).GetBytes();
}

// The test binding with the events it got (it handles those of one id),
// a mouse-input answer and a count of first-frame notifications.
class ProbeBinding : public TestSpriteBinding {
 public:
  explicit ProbeBinding(Sprite* sprite) : TestSpriteBinding(sprite) {}
  bool OnEvent(const CoreEvent& event) override {
    CoreEvents.push_back(event);
    return HandledId != 0 && event.Id == HandledId;
  }
  bool WantsMouseInput() override { return MouseInput; }
  void OnFirstFrameDone() override { ++FirstFrameDone; }
  // The callback may release the last reference to the sprite, and this binding is a member of
  // that sprite. It is therefore copied to a local, cleared and then run last: the function object
  // outlives the binding, it cannot fire twice, and no member is touched after the call.
  void OnGotoFrame(UInt32 frame) override {
    TestSpriteBinding::OnGotoFrame(frame);
    if (OnGoto) {
      std::function<void()> run = OnGoto;
      OnGoto = nullptr;
      run();
    }
  }

  std::vector<CoreEvent> CoreEvents;
  std::function<void()> OnGoto;  // runs once, at the next goto notification
  UInt32 FirstFrameDone = 0;
  bool MouseInput = false;
  UInt32 HandledId = 0;
};

class ProbeSprite : public Sprite {
 public:
  ProbeSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
             bool loadedRoot)
      : Sprite(def, resourceDef, root, parent, 0, loadedRoot), Binding(this) {
    SetBindingIndex(&Binding);
    // Without this flag frame 0 alone would run and gotos would not move the sprite, as the test
    // of uninitialised sprites shows.
    SetFlags(kDOFlag_Initialized);
  }
  void SetFocusEnabledSetting(UInt8 setting) { mFocusEnabledSetting = setting; }
  ProbeBinding Binding;
};

using FakeChannel = Ambrel::Test::RecordingChannel;

// pStopOnComplete makes the completion call re-enter the sprite while it is still stepping its
// sounds. HasOwn decides whether OwnVolume and OwnPan, both in percent, take the place of the
// sprite's values. RemoveSoundObjectsOf matches on the source definition.
class FakeSoundOwner : public SoundOwner {
 public:
  void OnSoundComplete() override {
    ++Completions;
    if (pStopOnComplete) pStopOnComplete->StopAllSounds();
  }
  bool UsesOwnTransform() const override { return HasOwn; }
  SInt32 GetVolume() const override { return OwnVolume; }
  SInt32 GetPan() const override { return OwnPan; }
  MovieDef* GetSourceMovieDef() const override { return pSourceDef; }
  void Detach() override { ++Detaches; }

  int Completions = 0;
  int Detaches = 0;
  bool HasOwn = false;
  SInt32 OwnVolume = 100;
  SInt32 OwnPan = 0;
  MovieDef* pSourceDef = nullptr;
  Sprite* pStopOnComplete = nullptr;  // a script that stops every sound
};

class FakeSoundResource : public ResourceBase {
 public:
  UInt32 GetResourceTypeCode() const override { return kResourceType_Sound; }
};

Ptr<FakeChannel> NewChannel() { return Ptr<FakeChannel>::Adopt(new FakeChannel); }

class SpriteTest : public ::testing::Test {
 protected:
  // The checks come first because they need living sprites. mMade holds one reference for each
  // sprite made without a parent; children are left out, as their parent's display list keeps
  // them.
  void TearDown() override {
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(mMovie));
    for (Sprite* s : mMade) EXPECT_TRUE(Ambrel::Test::CheckedBy([s](MessageLog* log) { return s->CheckDisplayTree(log); }));
    for (Sprite* s : mMade) s->ReleaseLocal();
    mMade.clear();
  }

  // Loads an AS3 movie (remove tags need one) whose main timeline has these
  // frames, after the two shapes and defs, and makes its instance.
  void Load(const std::vector<Bytes>& frames, const Bytes& defs = Bytes()) {
    // Order matters: the attributes tag has to be first, and the shapes come before defs because a
    // sprite definition in defs places them by id.
    Bytes body = Concat({Ambrel::Test::FileAttributes(0x8), Shape(1), Shape(2), defs});
    for (const Bytes& f : frames) body = Concat({body, f, Ambrel::Test::ShowFrame()});
    body = Concat({body, Ambrel::Test::End()});
    ASSERT_TRUE(mMovie.Load(SwfWriter::File("FWS", 10, body, 0, 0x1800, uint16_t(frames.size()))));
    ASSERT_TRUE(mMovie.CreateInstance());
  }
  MovieImpl* GetMovie() const { return mMovie.GetMovie(); }
  MovieDef* GetDef() const { return mMovie.GetDef(); }

  // A sprite playing def (the main timeline by default) outside the
  // display tree, or inside parent's list at depth.
  ProbeSprite* Make(FrameSequenceDef* def = nullptr, Sprite* parent = nullptr, SInt32 depth = 1) {
    if (!def) def = GetDef()->GetMovieData();
    ProbeSprite* s = new (GetMovie()->GetHeap()) ProbeSprite(def, GetDef(), mMovie.GetScriptRoot(), parent, false);
    if (parent) {
      PlaceRecord record;
      record.Depth = depth;
      // The display list takes a reference of its own, so the one from new is given up at once and
      // the child lives as long as the list keeps it. A sprite without a parent keeps that first
      // reference until TearDown, or until a test takes it out of mMade and releases it itself.
      parent->GetDisplayList().AddDisplayObject(parent, record, s, false);
      s->ReleaseLocal();
    } else {
      mMade.push_back(s);
    }
    return s;
  }
  ProbeSprite* MakeOfCharacter(UInt32 id) {
    CharacterLookup found;
    EXPECT_TRUE(GetDef()->LookupCharacter(id, &found));
    return Make(static_cast<FrameSequenceDef*>(found.pDefinition));
  }

  // Depth and character id of each child, in list order.
  static std::vector<std::pair<SInt32, UInt32>> Children(Sprite* s) {
    std::vector<std::pair<SInt32, UInt32>> out;
    for (UPInt i = 0; i < s->GetDisplayList().GetCount(); ++i) {
      DisplayObjectBase* o = s->GetDisplayList().GetObject(i);
      out.emplace_back(o->GetDepth(), o->GetCharacterId());
    }
    return out;
  }
  static std::vector<std::pair<SInt32, UInt32>> Pairs(std::initializer_list<std::pair<SInt32, UInt32>> p) {
    return p;
  }
  static bool InActiveList(const InteractiveObject* o) {
    // A sprite that is due to leave still carries kIOFlag_InActiveList until the next step, so the
    // first flag alone would count it as active.
    return o->HasIFlags(kIOFlag_InActiveList) && !o->HasIFlags(kIOFlag_LeaveActiveList);
  }

  CheckedMovieFixture mMovie;
  std::vector<Sprite*> mMade;
};

// Sprite - Frame counter

TEST_F(SpriteTest, SingleFrameSpriteStopsWhenItsCounterWraps) {
  Load({Place(1, 1)});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  // The step past the only frame lands on frame 0 again. With a single frame there is nothing to
  // repeat, so the sprite stops, whereas the three-frame sprite of the next test goes on playing.
  s->Binding.Advance(true, 0.0f);
  EXPECT_EQ(s->GetCurrentFrame(), 0u);
  EXPECT_TRUE(s->HasLooped());
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Stopped));
  EXPECT_EQ(Children(s), Pairs({{1, 1}}));
}

TEST_F(SpriteTest, ThreeFrameSpriteWrapsToZeroAndRebuildsFrameZero) {
  Load({Place(1, 1), Place(2, 2), Bytes()});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  // Kept to show by address that frame 0 reuses its object after the wrap instead of making an
  // equal one.
  DisplayObjectBase* first = s->GetDisplayList().GetObject(0);
  for (int i = 0; i < 2; ++i) s->Binding.Advance(true, 0.0f);
  EXPECT_EQ(Children(s), Pairs({{1, 1}, {2, 2}}));
  EXPECT_FALSE(s->HasLooped());

  s->Binding.Advance(true, 0.0f);
  EXPECT_EQ(s->GetCurrentFrame(), 0u);
  EXPECT_TRUE(s->HasLooped());
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Playing));
  // Frame 0 keeps its own object and drops the one of frame 1.
  EXPECT_EQ(Children(s), Pairs({{1, 1}}));
  EXPECT_EQ(s->GetDisplayList().GetObject(0), first);
  EXPECT_EQ(s->Binding.Frames, (std::vector<UInt32>{0, 1, 2, 0}));
  EXPECT_EQ(s->Binding.Created, (std::vector<UInt32>{1, 2}));
}

TEST_F(SpriteTest, CounterWaitsOnTheLastLoadedFrame) {
  Load({Place(1, 1), Bytes(), Bytes(), Bytes(), Bytes()});
  TestSprite* root = mMovie.GetRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetDefinitionRecord(), nullptr);
  // Pretends that two of the five frames have arrived. The counter then waits on index 1 without
  // counting that as a loop; with none loaded it falls back to index 0, again without a loop.
  root->GetDefinitionRecord()->FramesLoaded = 2;
  root->AdvanceFrameCounter();
  EXPECT_EQ(root->GetCurrentFrame(), 1u);
  root->AdvanceFrameCounter();
  EXPECT_EQ(root->GetCurrentFrame(), 1u);
  EXPECT_FALSE(root->HasLooped());
  root->GetDefinitionRecord()->FramesLoaded = 0;
  root->AdvanceFrameCounter();
  EXPECT_EQ(root->GetCurrentFrame(), 0u);
  EXPECT_FALSE(root->HasLooped());
}

TEST_F(SpriteTest, OnlyFrameZeroRunsBeforeTheSpriteIsInitialised) {
  Load({Place(1, 1), Place(2, 2)});
  ProbeSprite* s = Make();
  s->ClearFlags(kDOFlag_Initialized);
  s->ExecuteFrameTags(1);
  EXPECT_TRUE(s->Binding.Frames.empty());
  s->ExecuteFrameTags(0);
  EXPECT_EQ(s->Binding.Frames, (std::vector<UInt32>{0}));
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Stopped));
  s->GotoFrame(1);
  EXPECT_EQ(s->GetCurrentFrame(), 0u);
}

TEST_F(SpriteTest, FirstFrameRunsOnceWithItsNotifications) {
  Load({Place(1, 1)});
  ProbeSprite* s = Make();
  // The first frame is also reported as a goto to 0, although none was asked for. The second call
  // has to add nothing to any of the records.
  s->ExecuteFirstFrameOnce();
  s->ExecuteFirstFrameOnce();
  EXPECT_EQ(s->Binding.Gotos, (std::vector<UInt32>{0}));
  EXPECT_EQ(s->Binding.Frames, (std::vector<UInt32>{0}));
  EXPECT_EQ(s->Binding.FirstFrameDone, 1u);
  EXPECT_EQ(s->Binding.Created.size(), 1u);
}

// Sprite - Gotos

TEST_F(SpriteTest, GotoFrameZeroFromFiveRebuildsFrameZero) {
  // Frame 2 replaces depth 2 with another character; frame 4 adds depth 3.
  Load({Concat({Place(1, 1), Place(2, 2)}), Bytes(), Replace(2, 1), Remove(1), Place(3, 2), Bytes()});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  // Five steps leave depth 2 with character 1 (frame 2), depth 1 gone (frame 3) and depth 3 added
  // (frame 4).
  for (int i = 0; i < 5; ++i) s->Binding.Advance(true, 0.0f);
  ASSERT_EQ(s->GetCurrentFrame(), 5u);
  EXPECT_EQ(Children(s), Pairs({{2, 1}, {3, 2}}));

  s->Binding.Frames.clear();
  s->Binding.Created.clear();
  s->GotoFrame(0);
  EXPECT_EQ(s->GetCurrentFrame(), 0u);
  // Gotos was not cleared above, so this also shows that the five ordinary steps reported no goto.
  EXPECT_EQ(s->Binding.Gotos, (std::vector<UInt32>{0}));
  EXPECT_EQ(s->Binding.Frames, (std::vector<UInt32>{0}));
  // The replacement (made at frame 2) and depth 3 were marked; frame 0
  // placed depth 1 and 2 again.
  EXPECT_EQ(Children(s), Pairs({{1, 1}, {2, 2}}));
  EXPECT_EQ(s->Binding.Created, (std::vector<UInt32>{1, 2}));
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Stopped));
}

TEST_F(SpriteTest, BackwardGotoKeepsObjectsOfEarlierFrames) {
  Load({Place(1, 1), Place(2, 2), Place(3, 1), Bytes()});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  for (int i = 0; i < 3; ++i) s->Binding.Advance(true, 0.0f);
  ASSERT_EQ(Children(s), Pairs({{1, 1}, {2, 2}, {3, 1}}));
  DisplayObjectBase* d1 = s->GetDisplayList().GetObject(0);
  DisplayObjectBase* d2 = s->GetDisplayList().GetObject(1);
  s->Binding.Created.clear();

  // Depth 3 came from frame 2, after the target, and is dropped. Depths 1 and 2 came from frames 0
  // and 1, so the same objects stay and nothing is created.
  s->GotoFrame(1);
  EXPECT_EQ(s->GetCurrentFrame(), 1u);
  EXPECT_EQ(Children(s), Pairs({{1, 1}, {2, 2}}));
  EXPECT_EQ(s->GetDisplayList().GetObject(0), d1);
  EXPECT_EQ(s->GetDisplayList().GetObject(1), d2);
  EXPECT_TRUE(s->Binding.Created.empty());
  EXPECT_EQ(s->Binding.Gotos, (std::vector<UInt32>{1}));
}

TEST_F(SpriteTest, ForwardGotoReplaysSkippedFramesWithoutTheirShortLivedObjects) {
  // Depth 2 lives from frame 3 to 5 only; depth 1 moves at frame 6.
  Load({Place(1, 1), Bytes(), Bytes(), Place(2, 2), Place(3, 1), Remove(2), Move(1, 400), Place(4, 2), Bytes()});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  s->Binding.Advance(true, 0.0f);
  s->Binding.Advance(true, 0.0f);
  ASSERT_EQ(s->GetCurrentFrame(), 2u);
  s->Binding.Created.clear();
  s->Binding.Frames.clear();

  s->GotoFrame(7);
  EXPECT_EQ(s->GetCurrentFrame(), 7u);
  // Created lists characters, not depths: 1 is depth 3 from frame 4, and 2 is depth 4 from frame
  // 7. The object that frame 3 places and frame 5 removes is not made at all.
  EXPECT_EQ(s->Binding.Created, (std::vector<UInt32>{1, 2}));
  // The frames passed on the way are reported as gotos too, but Frames gets the target alone.
  // Their tags still take effect, as the matrix moved at frame 6 shows.
  EXPECT_EQ(s->Binding.Gotos, (std::vector<UInt32>{3, 4, 5, 6, 7}));
  EXPECT_EQ(s->Binding.Frames, (std::vector<UInt32>{7}));
  EXPECT_EQ(Children(s), Pairs({{1, 1}, {3, 1}, {4, 2}}));
  EXPECT_FLOAT_EQ(s->GetDisplayList().GetObject(0)->GetMatrix().Tx(), 400.0f);
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Stopped));
}

TEST_F(SpriteTest, GotoToTheCurrentFrameOnlyStops) {
  Load({Place(1, 1), Place(2, 2), Bytes()});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  s->Binding.Advance(true, 0.0f);
  s->Binding.Frames.clear();
  s->Binding.Created.clear();
  ASSERT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Playing));

  // A goto to the frame already shown runs no tags and reports nothing, yet it still stops the
  // sprite.
  s->GotoFrame(1);
  EXPECT_EQ(s->GetCurrentFrame(), 1u);
  EXPECT_TRUE(s->Binding.Gotos.empty());
  EXPECT_TRUE(s->Binding.Frames.empty());
  EXPECT_TRUE(s->Binding.Created.empty());
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Stopped));
}

TEST_F(SpriteTest, GotoPastTheLoadedFramesOfALoadedRootGoesToTheLastLoaded) {
  std::vector<Bytes> frames(12, Bytes());
  frames[0] = Place(1, 1);
  Load(frames);
  TestSprite* root = mMovie.GetRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetDefinitionRecord(), nullptr);
  // Index 10 exists among the 12 frames, but 4 count as loaded, so the goto ends on 4 - 1 = 3 and
  // reports the frames on the way there.
  root->GetDefinitionRecord()->FramesLoaded = 4;
  EXPECT_EQ(root->GetLoadedFrameCount(), 4u);
  root->GotoFrame(10);
  EXPECT_EQ(root->GetCurrentFrame(), 3u);
  EXPECT_EQ(root->Binding.Gotos, (std::vector<UInt32>{1, 2, 3}));
  EXPECT_EQ(root->GetPlayState(), UInt32(Sprite::kPlay_Stopped));
}

TEST_F(SpriteTest, GotoLabeledFrameAddsTheOffsetAndLogsUnknownLabels) {
  Load({Place(1, 1), Label("here"), Bytes(), Bytes()});
  RecordingLog log;
  GlobalLogScope scope(&log);
  ProbeSprite* s = Make();
  // The label sits on frame 1, so an offset of 1 gives frame 2. An unknown label returns false,
  // moves nothing and leaves one warning.
  EXPECT_TRUE(s->GotoLabeledFrame("here", 1));
  EXPECT_EQ(s->GetCurrentFrame(), 2u);
  EXPECT_TRUE(log.Texts.empty());

  s->Binding.Gotos.clear();
  EXPECT_FALSE(s->GotoLabeledFrame("nowhere", 0));
  EXPECT_EQ(s->GetCurrentFrame(), 2u);
  EXPECT_TRUE(s->Binding.Gotos.empty());
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Ids[0], kMsg_Warning);
  EXPECT_EQ(log.Texts[0], "MovieImpl::GotoLabeledFrame('nowhere') unknown label");
}

TEST_F(SpriteTest, GotoOnAnUnloadingSpriteDoesNothing) {
  Load({Place(1, 1), Place(2, 2), Bytes()});
  ProbeSprite* s = Make();
  s->SetFlags(kDOFlag_Unloading);
  // Not even the stop of a normal goto happens here: the play state stays Playing.
  s->GotoFrame(2);
  EXPECT_EQ(s->GetCurrentFrame(), 0u);
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Playing));
}

TEST_F(SpriteTest, RestartReturnsToAPlayingFrameZero) {
  Load({Place(1, 1), Place(2, 2), Bytes()});
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  // Three steps through three frames wrap once and set the looped mark, which the goto leaves
  // alone and Restart clears. Restart also leaves the sprite playing, unlike GotoFrame(0).
  for (int i = 0; i < 3; ++i) s->Binding.Advance(true, 0.0f);
  s->GotoFrame(1);
  ASSERT_TRUE(s->HasLooped());
  s->Binding.Gotos.clear();
  s->Restart();
  EXPECT_EQ(s->GetCurrentFrame(), 0u);
  EXPECT_FALSE(s->HasLooped());
  EXPECT_EQ(s->GetPlayState(), UInt32(Sprite::kPlay_Playing));
  EXPECT_EQ(s->Binding.Gotos, (std::vector<UInt32>{0}));
  EXPECT_EQ(Children(s), Pairs({{1, 1}}));
}

// A goto notification whose script drops the last reference to the sprite
// must not end the sprite before the timeline step is done.
TEST_F(SpriteTest, SpriteOutlivesAGotoNotificationThatDropsIt) {
  struct Case {
    const char* name;
    void (*run)(Sprite* s);
  };
  const Case cases[] = {
      {"Restart", [](Sprite* s) { s->Restart(); }},
      {"GotoFrame", [](Sprite* s) { s->GotoFrame(1); }},
      {"ExecuteFirstFrameOnce", [](Sprite* s) { s->ExecuteFirstFrameOnce(); }},
  };
  Load({Place(1, 1), Place(2, 2)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeSprite* s = Make();
    // The callback gives up the reference that Make left in mMade, so TearDown must not release
    // the sprite a second time.
    mMade.pop_back();
    s->Binding.OnGoto = [s] { s->ReleaseLocal(); };
    c.run(s);  // the sprite is gone afterwards
  }
}

TEST_F(SpriteTest, TheFirstBackgroundColourOfTheTimelineWins) {
  Load({Concat({Background(0x112233), Background(0x445566)})});
  MovieImpl* movie = GetMovie();
  // While this flag is set a colour tag is ignored, so it is cleared to let the sprite's frame 0
  // set the colour. Of the two tags there, the first sets the flag and shuts out the second.
  movie->ClearFlags(MovieImpl::kFlag_BackgroundSet);
  ProbeSprite* s = Make();
  s->ExecuteFrameTags(0);
  EXPECT_TRUE(movie->GetFlags() & MovieImpl::kFlag_BackgroundSet);
  EXPECT_EQ(movie->GetBackgroundColor().Raw & 0xFFFFFFu, 0x112233u);
}

TEST_F(SpriteTest, ADefineSpriteCharacterPlaysItsOwnTimeline) {
  Load({Bytes()}, DefineSprite(10, {Place(1, 1), Concat({Remove(1), Place(2, 2)})}));
  ProbeSprite* s = MakeOfCharacter(10);
  EXPECT_TRUE(s->GetSpriteFlags() & Sprite::kSprite_SpriteDef);
  EXPECT_EQ(s->GetLoadedFrameCount(), 2u);
  s->ExecuteFrameTags(0);
  s->Binding.Advance(true, 0.0f);
  EXPECT_EQ(Children(s), Pairs({{2, 2}}));
}

// Sprite - Advance status and sounds

TEST_F(SpriteTest, StoppedSpriteWithAPlayingSoundAdvancesUntilTheSoundEnds) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  s->AddToAdvanceList();
  // With no sound a stopped sprite has no reason to advance and leaves the active list. Attaching
  // one brings it back, because the end of a sound is noticed in AdvanceFrame.
  s->SetPlayState(Sprite::kPlay_Stopped);
  EXPECT_FALSE(InActiveList(s));

  Ptr<FakeChannel> channel = NewChannel();
  FakeSoundOwner owner;
  Ptr<FakeSoundResource> resource = Ptr<FakeSoundResource>::Adopt(new FakeSoundResource);
  s->AttachActiveSound(channel.Get(), &owner, resource.Get());
  EXPECT_TRUE(InActiveList(s));
  // One reference is the test's, the other belongs to the active sound and goes when the sound
  // ends, so the resource cannot vanish while it plays.
  EXPECT_EQ(resource->GetRefCount(), 2);

  s->AdvanceFrame(true, 0.0f);
  EXPECT_TRUE(InActiveList(s));
  EXPECT_EQ(owner.Completions, 0);

  channel->Playing = false;
  s->AdvanceFrame(true, 0.0f);
  EXPECT_EQ(owner.Completions, 1);
  EXPECT_EQ(s->GetActiveSoundCount(), 0u);
  EXPECT_EQ(resource->GetRefCount(), 1);
  // Silent and stopped: it leaves the active list at the next step.
  EXPECT_TRUE(s->HasIFlags(kIOFlag_LeaveActiveList));

  s->AdvanceFrame(true, 0.0f);
  EXPECT_EQ(owner.Completions, 1);
}

TEST_F(SpriteTest, ACompletionThatStopsEverySoundEndsTheStepCleanly) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  Ptr<FakeChannel> a = NewChannel(), b = NewChannel(), c = NewChannel();
  FakeSoundOwner first, second;
  // The first owner's completion empties the sprite's sounds while AdvanceFrame is still working
  // on them. The step has to cope with entries that vanish: the second owner gets no completion,
  // and the third channel, which has no owner, is just stopped.
  first.pStopOnComplete = s;
  s->AttachActiveSound(a.Get(), &first, nullptr);
  s->AttachActiveSound(b.Get(), &second, nullptr);
  s->AttachActiveSound(c.Get(), nullptr, nullptr);
  a->Playing = false;
  s->AdvanceFrame(true, 0.0f);
  EXPECT_EQ(first.Completions, 1);
  // Stopped by the script, not completed.
  EXPECT_EQ(second.Completions, 0);
  EXPECT_TRUE(c->Stopped);
  EXPECT_EQ(s->GetActiveSoundCount(), 0u);
}

TEST_F(SpriteTest, AttachingAKnownChannelOnlyChangesItsOwner) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  Ptr<FakeChannel> channel = NewChannel();
  FakeSoundOwner a, b;
  s->AttachActiveSound(channel.Get(), &a, nullptr);
  // The channel identifies the sound, so this replaces owner a with b and adds no entry. Asking
  // for the position of an owner without a sound gives 0.
  s->AttachActiveSound(channel.Get(), &b, nullptr);
  EXPECT_EQ(s->GetActiveSoundCount(), 1u);
  channel->Position = 2.5f;
  EXPECT_FLOAT_EQ(s->GetSoundPosition(&b), 2.5f);
  EXPECT_FLOAT_EQ(s->GetSoundPosition(&a), 0.0f);
  // Releasing drops the link to the owner; the sound itself stays and still counts.
  s->ReleaseActiveSound(&b);
  EXPECT_FLOAT_EQ(s->GetSoundPosition(&b), 0.0f);
  EXPECT_EQ(s->GetActiveSoundCount(), 1u);
}

TEST_F(SpriteTest, ParentVolumeScalesTheSoundsOfItsDescendants) {
  Load({Bytes()});
  ProbeSprite* parent = Make();
  ProbeSprite* child = Make(nullptr, parent, 1);
  ProbeSprite* middle = Make(nullptr, parent, 2);
  ProbeSprite* grandchild = Make(nullptr, middle, 1);
  Ptr<FakeChannel> a = NewChannel(), b = NewChannel();
  child->AttachActiveSound(a.Get(), nullptr, nullptr);
  grandchild->AttachActiveSound(b.Get(), nullptr, nullptr);

  // Volumes multiply down the tree: 50 percent reaches both channels as 0.5, also through the
  // sprite between them, and the child's own 50 percent then makes 0.5 x 0.5 = 0.25.
  parent->SetSoundVolume(50);
  EXPECT_FLOAT_EQ(a->Volume, 0.5f);
  // The middle sprite has no sounds of its own.
  EXPECT_FLOAT_EQ(b->Volume, 0.5f);
  child->SetSoundVolume(50);
  EXPECT_FLOAT_EQ(a->Volume, 0.25f);
  EXPECT_FLOAT_EQ(child->GetRealSoundVolume(), 0.25f);
}

TEST_F(SpriteTest, ASoundWithItsOwnTransformKeepsItsVolume) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  Ptr<FakeChannel> first = NewChannel(), second = NewChannel();
  FakeSoundOwner owner;
  owner.HasOwn = true;
  owner.OwnVolume = 30;
  s->AttachActiveSound(first.Get(), &owner, nullptr);
  s->AttachActiveSound(second.Get(), nullptr, nullptr);
  // For its own channel the owner's 30 replaces the sprite's 80; the two are not multiplied, which
  // would give 0.24.
  s->SetSoundVolume(80);
  EXPECT_FLOAT_EQ(first->Volume, 0.3f);
  EXPECT_FLOAT_EQ(second->Volume, 0.8f);
}

TEST_F(SpriteTest, PanOfACentredParentLeavesTheChildPan) {
  Load({Bytes()});
  ProbeSprite* parent = Make();
  ProbeSprite* child = Make(nullptr, parent, 1);
  Ptr<FakeChannel> channel = NewChannel();
  child->AttachActiveSound(channel.Get(), nullptr, nullptr);
  child->SetSoundPan(30);
  EXPECT_FLOAT_EQ(channel->Pan, 0.3f);
  // Pans add up: 30 - 50 = -20 gives -0.2. The next call sums to 130, which is held at the limit
  // of 100 and gives 1.0.
  parent->SetSoundPan(-50);
  EXPECT_FLOAT_EQ(channel->Pan, -0.2f);
  parent->SetSoundPan(100);
  EXPECT_FLOAT_EQ(channel->Pan, 1.0f);
}

TEST_F(SpriteTest, StreamSoundTakesTheRealVolumeAndStopsWithTheSprite) {
  Load({Bytes(), Bytes()});
  ProbeSprite* parent = Make();
  ProbeSprite* s = Make(nullptr, parent, 1);
  parent->SetSoundVolume(50);
  Ptr<FakeChannel> first = NewChannel(), second = NewChannel();
  // A new stream channel takes the volume already in force, so the parent's 50 percent applies at
  // once. It counts among the active sounds, and a sprite has one stream at a time: setting
  // another stops the one before.
  s->SetStreamSound(first.Get());
  EXPECT_FLOAT_EQ(first->Volume, 0.5f);
  EXPECT_EQ(s->GetStreamSound(), first.Get());
  EXPECT_EQ(s->GetActiveSoundCount(), 1u);
  s->SetStreamSound(second.Get());
  EXPECT_TRUE(first->Stopped);
  EXPECT_FALSE(second->Stopped);
  s->SetPlayState(Sprite::kPlay_Stopped);
  EXPECT_TRUE(second->Stopped);
  EXPECT_EQ(s->GetStreamSound(), nullptr);
}

TEST_F(SpriteTest, StopAndPauseReachTheSoundsOfChildSprites) {
  Load({Bytes()});
  ProbeSprite* parent = Make();
  ProbeSprite* child = Make(nullptr, parent, 1);
  Ptr<FakeChannel> a = NewChannel(), b = NewChannel(), c = NewChannel();
  FakeSoundOwner owner;
  Ptr<FakeSoundResource> resource = Ptr<FakeSoundResource>::Adopt(new FakeSoundResource);
  parent->AttachActiveSound(a.Get(), &owner, nullptr);
  child->AttachActiveSound(b.Get(), nullptr, resource.Get());
  child->AttachActiveSound(c.Get(), nullptr, nullptr);

  parent->PauseSounds(true);
  EXPECT_TRUE(a->Paused && b->Paused && c->Paused);
  parent->StopSoundsOfOwner(&owner);
  EXPECT_TRUE(a->Stopped);
  EXPECT_FALSE(b->Stopped);
  EXPECT_EQ(parent->GetActiveSoundCount(), 0u);
  // The resource is attached in the child, so this call on the parent has to go down the tree to
  // find it. Channel c was attached without a resource and plays on; stopping b gives its
  // reference to the resource back.
  parent->StopSoundsOfResource(resource.Get());
  EXPECT_TRUE(b->Stopped);
  EXPECT_FALSE(c->Stopped);
  EXPECT_EQ(child->GetActiveSoundCount(), 1u);
  EXPECT_EQ(resource->GetRefCount(), 1);
  parent->StopAllSounds();
  EXPECT_TRUE(c->Stopped);
  EXPECT_EQ(child->GetActiveSoundCount(), 0u);
}

TEST_F(SpriteTest, UnloadStopsSoundsAndDetachesSoundObjects) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  Ptr<FakeChannel> channel = NewChannel(), stream = NewChannel();
  FakeSoundOwner attached, other;
  attached.pSourceDef = GetDef();
  s->AttachActiveSound(channel.Get(), nullptr, nullptr);
  s->SetStreamSound(stream.Get());
  s->AddSoundObject(&attached);
  s->AddSoundObject(&other);
  // The object whose source is this definition is detached here; the other has no source and stays
  // until OnUnload detaches it.
  s->RemoveSoundObjectsOf(GetDef());
  EXPECT_EQ(attached.Detaches, 1);
  EXPECT_EQ(other.Detaches, 0);

  s->OnUnload();
  EXPECT_TRUE(channel->Stopped);
  EXPECT_TRUE(stream->Stopped);
  EXPECT_EQ(other.Detaches, 1);
  EXPECT_EQ(s->GetActiveSoundCount(), 0u);
}

TEST_F(SpriteTest, HiddenSpritesStopAdvancingWhenTheMovieAsksForIt) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  ProbeSprite* child = Make(nullptr, s, 1);
  s->AddToAdvanceList();
  s->SetPlayState(Sprite::kPlay_Playing);
  ASSERT_TRUE(InActiveList(s));

  s->SetVisible(false);
  EXPECT_FALSE(s->HasIFlags(kIOFlag_NoAdvanceLocal));
  s->SetVisible(true);
  // Hiding a sprite affects its advancing only while this movie flag is set. The no-advance mark
  // then spreads to the children and the sprite asks to leave the active list; showing it again
  // undoes both.
  GetMovie()->SetFlags(MovieImpl::kFlag_NoInvisibleAdvance);
  s->SetVisible(false);
  EXPECT_TRUE(s->HasIFlags(kIOFlag_NoAdvanceLocal));
  EXPECT_TRUE(child->HasIFlags(kIOFlag_NoAdvanceLocal));
  EXPECT_TRUE(s->HasIFlags(kIOFlag_LeaveActiveList));
  s->SetVisible(true);
  EXPECT_FALSE(child->HasIFlags(kIOFlag_NoAdvanceLocal));
  EXPECT_TRUE(InActiveList(s));
}

// Sprite - Hit area and input

TEST_F(SpriteTest, HitAreaLinksBothSprites) {
  Load({Bytes()});
  ProbeSprite* a = Make();
  ProbeSprite* b = Make(nullptr, a, 1);
  ProbeSprite* c = Make(nullptr, a, 2);
  a->SetHitArea(b);
  EXPECT_EQ(a->GetHitArea(), b);
  EXPECT_EQ(b->GetHitAreaOwner(), a);
  // A hit area points back to its owner, so a change has to clear that pointer in the old one too.
  a->SetHitArea(c);
  EXPECT_EQ(b->GetHitAreaOwner(), nullptr);
  EXPECT_EQ(c->GetHitAreaOwner(), a);
  a->SetHitArea(nullptr);
  EXPECT_EQ(a->GetHitArea(), nullptr);
  EXPECT_EQ(c->GetHitAreaOwner(), nullptr);
}

// The owner of an unloaded hit area cannot reach it any more, so the hit
// area must not keep a link to an owner that may go first.
TEST_F(SpriteTest, UnloadedHitAreaForgetsItsOwner) {
  Load({Bytes()});
  for (bool unloadFirst : {false, true}) {
    SCOPED_TRACE(unloadFirst ? "unloaded, then made the hit area" : "made the hit area, then unloaded");
    ProbeSprite* parent = Make();
    ProbeSprite* owner = Make();
    mMade.pop_back();
    ProbeSprite* hitArea = Make(nullptr, parent, 1);
    // The extra reference keeps the hit area alive after its parent's list lets go of it, so its
    // owner link can still be read once the owner is gone. It is given back at the end of the loop
    // body.
    hitArea->AddRef();
    if (!unloadFirst) owner->SetHitArea(hitArea);
    parent->RemoveDisplayObject(1, kCharacterId_None);
    ASSERT_TRUE(hitArea->HasFlags(kDOFlag_UnloadSent));
    if (unloadFirst) owner->SetHitArea(hitArea);
    owner->ReleaseLocal();
    EXPECT_EQ(hitArea->GetHitAreaOwner(), nullptr);
    hitArea->ReleaseLocal();
  }
}

// A sprite with a hit area takes its focus rectangle from it, so two sprites that name each other
// would recurse without end. kSprite_InFocusRect marks a call in progress and cuts the circle; it
// has to be clear again afterwards, or later calls would be cut short too.
TEST_F(SpriteTest, HitAreasThatNameEachOtherGiveAFocusRectangle) {
  Load({Bytes()});
  ProbeSprite* a = Make();
  ProbeSprite* b = Make();
  for (Sprite* other : {static_cast<Sprite*>(a), static_cast<Sprite*>(b)}) {
    SCOPED_TRACE(other == a ? "itself" : "each other");
    a->SetHitArea(other);
    b->SetHitArea(a);
    Render::RectF r(1, 2, 3, 4);
    a->GetFocusRect(&r);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(a->GetSpriteFlags() & Sprite::kSprite_InFocusRect, 0);
    EXPECT_EQ(b->GetSpriteFlags() & Sprite::kSprite_InFocusRect, 0);
  }
}

TEST_F(SpriteTest, KeyboardFocusSendsRollOverToSpritesThatWantTheMouse) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  // The arguments are the controller index, which comes back as PointerIndex, and the focus
  // reason. A roll-over needs both reason 2 and a binding that wants the mouse; the first two
  // calls lack one or the other.
  s->OnFocusGained(3, 2);
  EXPECT_TRUE(s->Binding.CoreEvents.empty());
  s->Binding.MouseInput = true;
  s->OnFocusGained(3, 1);
  EXPECT_TRUE(s->Binding.CoreEvents.empty());
  s->OnFocusGained(3, 2);
  ASSERT_EQ(s->Binding.CoreEvents.size(), 1u);
  EXPECT_EQ(s->Binding.CoreEvents[0].Id, UInt32(kEvent_RollOver));
  EXPECT_EQ(s->Binding.CoreEvents[0].PointerIndex, 3);
  EXPECT_TRUE(s->OnFocusLost(nullptr, 3, 2));
}

// A key-down whose key has a key-press code is followed by a second event. Letters use their ASCII
// value, while special keys have codes of their own: 1 for left, 2 for right, 19 for escape; shift
// has none. The handled bit in the mask holds the second event back when it is already set, and it
// gets set when the binding handles that event.
TEST_F(SpriteTest, AKeyDownWithAKeyPressCodeSendsKeyPressUnlessOneWasHandled) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  const UInt32 handled = InteractiveObject::kKeyState_KeyPressHandled;
  struct Case {
    const char* What;
    UInt32 Id, KeyCode, Ascii;
    UInt32 MaskIn;
    UInt32 BindingHandles;
    UInt32 PressCode;  // 0: no keyPress
    UInt32 MaskOut;
  };
  const Case cases[] = {
      {"letter", kEvent_KeyDown, 65, 'a', 0, 0, 'a', 0},
      {"left", kEvent_KeyDown, 37, 0, 0, 0, 1, 0},
      {"escape", kEvent_KeyDown, 27, 27, 0, 0, 19, 0},
      {"shift", kEvent_KeyDown, 16, 0, 0, 0, 0, 0},
      {"key up", kEvent_KeyUp, 65, 'a', 0, 0, 0, 0},
      {"handled before", kEvent_KeyDown, 65, 'a', handled, 0, 0, handled},
      {"handled here", kEvent_KeyDown, 39, 0, 0, kEvent_KeyPress, 2, handled},
  };
  for (const Case& c : cases) {
    s->Binding.CoreEvents.clear();
    s->Binding.HandledId = c.BindingHandles;
    CoreEvent key(c.Id, 2);
    key.KeyCode = c.KeyCode;
    key.AsciiCode = c.Ascii;
    key.Flags = 0x80 | MovieEvent::kMod_Shift;
    UInt32 mask = c.MaskIn;
    s->OnKeyEvent(key, &mask);
    const std::vector<CoreEvent>& heard = s->Binding.CoreEvents;
    ASSERT_EQ(heard.size(), c.PressCode ? 2u : 1u) << c.What;
    EXPECT_EQ(heard[0].Id, c.Id) << c.What;
    EXPECT_EQ(mask, c.MaskOut) << c.What;
    if (!c.PressCode) continue;
    // A copy of the key: controller, key code and modifiers stay.
    EXPECT_EQ(heard[1].Id, UInt32(kEvent_KeyPress)) << c.What;
    EXPECT_EQ(heard[1].AsciiCode, c.PressCode) << c.What;
    EXPECT_EQ(heard[1].KeyCode, c.KeyCode) << c.What;
    EXPECT_EQ(heard[1].PointerIndex, 2) << c.What;
    EXPECT_EQ(heard[1].Flags, key.Flags) << c.What;
  }
}

TEST_F(SpriteTest, FocusEnabledFollowsTheSetting) {
  Load({Bytes()});
  ProbeSprite* s = Make();
  struct Case {
    UInt8 Setting;
    bool MouseInput;
    UInt32 Reason;
    bool Expected;
  };
  // Setting 0 asks the binding (true by default), 2 its mouse-input
  // answer; reason 1 always asks the interactive part.
  const Case cases[] = {{0, false, 2, true}, {1, false, 2, true}, {2, false, 2, false},
                        {2, true, 2, true},  {2, false, 1, true}};
  // Setting 1 says yes even without mouse input. The last row shows that reason 1 overrides
  // setting 2, which refuses the same sprite for reason 2.
  for (const Case& c : cases) {
    s->SetFocusEnabledSetting(c.Setting);
    s->Binding.MouseInput = c.MouseInput;
    EXPECT_EQ(s->IsFocusEnabled(c.Reason), c.Expected) << int(c.Setting) << " " << c.Reason;
  }
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
