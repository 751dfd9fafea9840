// The movie's advance: frame stepping by accumulated time, catch-up and
// forced frames, the result bound, the per-advance states, the advance
// lists and the unload list.
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

// Duration of one frame in seconds, about 0.0417, at the 24 fps of the test movies.
constexpr float kFrame = 1.0f / 24.0f;

// An AS3 movie of count empty frames at 24 fps.
Bytes EmptyFrames(UInt32 count) { return MovieFile(std::vector<Bytes>(count)); }

class AdvanceTest : public MovieFixtureTest {};

TEST_F(AdvanceTest, SquareMovesOneFramePerFrameTime) {
  Make(MovingSquareMovie());
  FakeRenderThread render(mMovie);
  struct Step {
    float seconds;
    UInt32 frame;
    const char* matrix;
  };
  // The first step passes no time and leaves the movie on frame 0. Each later one passes exactly
  // one frame time, moving the square by 200 until the third returns to the start.
  const Step steps[] = {
      {0.0f, 0, "(1 0 0 1 0 0)"},
      {kFrame, 1, "(1 0 0 1 200 0)"},
      {kFrame, 2, "(1 0 0 1 400 0)"},
      {kFrame, 0, "(1 0 0 1 0 0)"},  // the timeline loops
  };
  for (const Step& s : steps) {
    const float result = mMovie->Advance(s.seconds, 0, true);
    EXPECT_GE(result, 0.0f);
    // The result never reaches past the time left in the current frame, so a caller that waits
    // that long does not miss the next one.
    EXPECT_LE(result, mMovie->GetFrameTime() - mMovie->GetAccumulatedTime());
    EXPECT_EQ(mMovie->GetCurrentFrame(), s.frame);
    ASSERT_TRUE(render.Next());
    EXPECT_EQ(FirstShapeMatrix(DumpTree(mMovie, true)), s.matrix) << DumpTree(mMovie, true);
  }
  // One entry per advance: false for the first, which stepped no frame, and true for the three
  // that did.
  EXPECT_EQ(mFixture.GetScriptRoot()->AdvanceEnds, (std::vector<bool>{false, true, true, true}));
}

TEST_F(AdvanceTest, TimeZeroAfterCreationRunsTheLevelInitialisation) {
  Make(MovingSquareMovie());
  // The flag is set by creation and cleared by the first advance, even when no time passes.
  EXPECT_TRUE(mMovie->GetFlags() & MovieImpl::kFlag_LevelsChanged);
  // Nothing is accumulated yet, so the whole frame time is left.
  EXPECT_EQ(mMovie->Advance(0.0f, 0, false), kFrame);
  EXPECT_FALSE(mMovie->GetFlags() & MovieImpl::kFlag_LevelsChanged);
  EXPECT_TRUE(mMovie->GetFlags() & MovieImpl::kFlag_Advanced);
  EXPECT_FALSE(mMovie->GetFlags() & MovieImpl::kFlag_InAdvance);
  // Frame 0 is shown without an enter-frame call; those begin with the first frame step.
  EXPECT_EQ(mFixture.GetScriptRoot()->EnterFrames, 0u);
  EXPECT_EQ(mFixture.GetScriptRoot()->AdvanceEnds, std::vector<bool>{false});
  EXPECT_EQ(FirstShapeMatrix(DumpTree(mMovie, false)), "(1 0 0 1 0 0)");
}

TEST_F(AdvanceTest, ResultStaysWithinTheFrame) {
  Make(EmptyFrames(50));
  // The accumulated time carries over from one entry to the next, so each value meets a different
  // remainder. 0.1 and 0.5 are longer than a frame, yet without catch-up less than a frame may
  // stay accumulated.
  const float times[] = {0.0f, 0.01f, kFrame, 0.1f, -1.0f, 0.03f, NAN, INFINITY, 0.5f};
  for (float t : times) {
    const UInt64 elapsed = mMovie->GetElapsedMicroseconds();
    const float result = mMovie->Advance(t, 0, false);
    EXPECT_GE(result, 0.0f) << t;
    EXPECT_LE(result, mMovie->GetFrameTime() - mMovie->GetAccumulatedTime() + 1e-7f) << t;
    EXPECT_LT(mMovie->GetAccumulatedTime(), mMovie->GetFrameTime()) << t;
    // Written as a negation so that NaN is included, for which t <= 0 would be false. Zero,
    // negative, NaN and infinite times must not change the elapsed time.
    if (!(t > 0.0f) || std::isinf(t)) {
      EXPECT_EQ(mMovie->GetElapsedMicroseconds(), elapsed) << t;
    }
  }
}

TEST_F(AdvanceTest, NegativeTimeStepsNoFrame) {
  Make(EmptyFrames(5));
  mMovie->Advance(0.0f, 0, false);
  mMovie->Advance(0.02f, 0, false);
  mMovie->Advance(-5.0f, 0, false);
  EXPECT_EQ(mMovie->GetCurrentFrame(), 0u);
  // Only the 0.02 s count. The -5 s are ignored, not subtracted.
  EXPECT_EQ(mMovie->GetElapsedMicroseconds(), 20000u);
  EXPECT_EQ(mFixture.GetScriptRoot()->AdvanceEnds, (std::vector<bool>{false, false, false}));
}

TEST_F(AdvanceTest, CatchUpDecidesHowManyFramesAccumulatedTimeSteps) {
  struct Case {
    UInt32 catchUp;
    UInt32 frames;
  };
  // 2.5 frame times are passed. Without catch-up one frame is stepped and the other whole frame is
  // dropped. A catch-up of 1 adds one frame, and 5 adds no more, as only two whole frames are due.
  // Half a frame stays accumulated in each case.
  for (const Case& c : {Case{0, 1}, Case{5, 2}, Case{1, 2}}) {
    // A new movie per case, since the current frame and the accumulated time would carry over.
    CheckedMovieFixture fixture;
    ASSERT_TRUE(fixture.Load(EmptyFrames(20)));
    ASSERT_TRUE(fixture.CreateInstance());
    MovieImpl* movie = fixture.GetMovie();
    movie->Advance(0.0f, 0, false);
    const float result = movie->Advance(2.5f * kFrame, c.catchUp, false);
    EXPECT_EQ(fixture.GetScriptRoot()->EnterFrames, c.frames) << c.catchUp;
    EXPECT_EQ(movie->GetCurrentFrame(), c.frames) << c.catchUp;
    EXPECT_NEAR(movie->GetAccumulatedTime(), 0.5f * kFrame, 1e-6f) << c.catchUp;
    EXPECT_NEAR(result, 0.5f * kFrame, 1e-6f) << c.catchUp;
  }
}

TEST_F(AdvanceTest, HugeTimesLeftByCatchUpKeepTheTimelineRunning) {
  Make(EmptyFrames(50));
  mMovie->Advance(0.0f, 0, false);
  // Catch-up leaves nearly all of each time accumulated; the second sum
  // leaves the float range.
  mMovie->Advance(FLT_MAX, 1, false);
  // FLT_MAX plus nearly FLT_MAX is infinite in float, and subtracting frame times from infinity
  // would never bring it down.
  mMovie->Advance(FLT_MAX, 1, false);
  const UInt32 frames = mFixture.GetScriptRoot()->EnterFrames;
  // An advance without catch-up steps one frame, although no time is passed, and drops the excess.
  // The next one shows that normal stepping has resumed.
  mMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(mFixture.GetScriptRoot()->EnterFrames, frames + 1);
  EXPECT_LT(mMovie->GetAccumulatedTime(), kFrame);
  mMovie->Advance(kFrame, 0, false);
  EXPECT_EQ(mFixture.GetScriptRoot()->EnterFrames, frames + 2);
}

TEST_F(AdvanceTest, ForcedFramesDoNotTurnCatchUpUnbounded) {
  Make(EmptyFrames(50));
  mMovie->Advance(0.0f, 0, false);
  mMovie->SetForcedFrames(3);
  // Ten frame times, no catch-up: the three forced frames are stepped and
  // the rest stays accumulated.
  const float result = mMovie->Advance(10.0f * kFrame, 0, false);
  // Of ten frame times three are stepped and seven stay accumulated, where an advance without
  // forced frames would drop the whole frames left over. The forced count is used up by this.
  EXPECT_EQ(mFixture.GetScriptRoot()->EnterFrames, 3u);
  EXPECT_EQ(mMovie->GetForcedFrames(), 0u);
  EXPECT_NEAR(mMovie->GetAccumulatedTime(), 7.0f * kFrame, 1e-5f);
  // More than a frame is still due, so the answer is 0 and not a negative wait.
  EXPECT_EQ(result, 0.0f);
  // With catch-up the forced frames count towards it.
  mMovie->SetForcedFrames(1);
  // The count goes from 3 to 6: one regular frame and two of catch-up. The forced frame is among
  // them; added on top it would make 7.
  mMovie->Advance(0.0f, 2, false);
  EXPECT_EQ(mFixture.GetScriptRoot()->EnterFrames, 6u);
}

TEST_F(AdvanceTest, MovieWithoutRootAnswersTheFrameTime) {
  Make(EmptyFrames(2));
  // Unloading level 0 takes the root away. The advance then answers a full frame time and does not
  // count the 0.5 s as elapsed.
  ASSERT_TRUE(mMovie->UnloadLevel(0));
  EXPECT_FLOAT_EQ(mMovie->Advance(0.5f, 0, true), kFrame);
  EXPECT_EQ(mMovie->GetElapsedMicroseconds(), 0u);
}

// A movie that records its state queries.
class RecordingMovie : public MovieImpl {
 public:
  explicit RecordingMovie(Heap* heap) : MovieImpl(heap) {}
  void GetStates(State** states, const UInt32* ids, UPInt count) override {
    // The ids are copied because the array belongs to the caller; the base class then fills in the
    // states as usual.
    Calls.emplace_back(ids, ids + count);
    MovieImpl::GetStates(states, ids, count);
  }
  std::vector<std::vector<UInt32>> Calls;
};

// A script root that records the load requests handed to it.
class LoadRecordingRoot : public TestScriptRoot {
 public:
  explicit LoadRecordingRoot(MovieImpl* movie) : TestScriptRoot(movie) {}
  void ProcessLoadRequest(void* request, LoaderStateSet* states) override {
    // Keeps the sequence number and not the pointer, because the request is destroyed by the time
    // the advance returns.
    Requests.push_back(static_cast<ScriptLoadRequest*>(request)->Sequence);
    HadStates.push_back(states != nullptr);
  }
  std::vector<UInt32> Requests;
  std::vector<bool> HadStates;
};

// Counts its destruction in an int owned by the test, which must outlive the request. Destroy
// deletes the object, so it has to be created with plain new.
class CountedRequest : public ScriptLoadRequest {
 public:
  explicit CountedRequest(int* destroyed) : mpDestroyed(destroyed) {}
  void Destroy() override {
    ++*mpDestroyed;
    delete this;
  }

 private:
  int* mpDestroyed;
};

// Builds the movie by hand in its own heap, so that the recording movie and script root take the
// place of the ordinary ones. Only the loaded definition comes from the checked fixture.
class AdvanceStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mFixture.Load(EmptyFrames(10)));
    HeapDesc desc;
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"states\"", desc);
    mpMovie = new (mpHeap) RecordingMovie(mpHeap);
    LoadRecordingRoot* root = new LoadRecordingRoot(mpMovie);
    // Gives up the creating reference. The root is used further on, so it depends on the reference
    // taken while it was constructed with the movie, and mpRoot holds none of its own.
    root->Release();
    ASSERT_TRUE(root->SetRootMovie(mFixture.GetDef()));
    mpRoot = root;
  }
  void TearDown() override {
    // The movie lies in mpHeap and has to go first. A test that releases it earlier sets the
    // pointer to null.
    if (mpMovie) mpMovie->Release();
    mpHeap->Release();
  }

  ManualTicks mTicks;
  CheckedMovieFixture mFixture;
  Heap* mpHeap = nullptr;
  RecordingMovie* mpMovie = nullptr;
  LoadRecordingRoot* mpRoot = nullptr;
};

TEST_F(AdvanceStatesTest, ScriptLoadRequestsAreHandedOverInOrder) {
  int destroyed = 0;
  mpMovie->QueueScriptLoadRequest(new CountedRequest(&destroyed));
  mpMovie->QueueScriptLoadRequest(new CountedRequest(&destroyed));
  mpMovie->Advance(0.0f, 0, false);
  // Sequence numbers start at 1 and follow the order of queuing.
  EXPECT_EQ(mpRoot->Requests, (std::vector<UInt32>{1, 2}));
  EXPECT_EQ(mpRoot->HadStates, (std::vector<bool>{true, true}));
  EXPECT_EQ(destroyed, 2);
  // Requests still queued when the movie goes are destroyed with it.
  mpMovie->QueueScriptLoadRequest(new CountedRequest(&destroyed));
  mpMovie->Release();
  // Keeps TearDown from releasing the movie a second time.
  mpMovie = nullptr;
  EXPECT_EQ(destroyed, 3);
}

TEST_F(AdvanceStatesTest, OneQueryTakesTheStatesInOrder) {
  mpMovie->Advance(0.0f, 0, false);
  mpMovie->Advance(0.01f, 0, false);
  // Two advances make two queries, so an advance fetches its states in a single call.
  ASSERT_EQ(mpMovie->Calls.size(), 2u);
  // The order is part of the check, and it is not sorted by id.
  EXPECT_EQ(mpMovie->Calls[0], (std::vector<UInt32>{4, 5, 6, 3, 2, 17, 20, 19, 1, 29}));
}

TEST_F(AdvanceStatesTest, OptionStateSetsTheOptionBits) {
  // Option bits and the movie's bits do not line up by one shift: 0x1 becomes 0x4 and 0x2 becomes
  // 0x40, while 0x4, 0x8 and 0x10 are doubled. Together they make 0x7C. Bits above the low five
  // have no effect.
  const UInt32 cases[][2] = {
      {0x0, 0x0}, {0x1, 0x4}, {0x2, 0x40}, {0x4, 0x8}, {0x8, 0x10}, {0x10, 0x20}, {0x1F, 0x7C}, {0xFFFFFFE0, 0x0},
  };
  Ptr<ActionControl> options = Ptr<ActionControl>::Adopt(new ActionControl);
  mpMovie->SetState(kStateId_ActionControl, options.Get());
  for (const auto& c : cases) {
    options->SetActionFlags(c[0]);
    mpMovie->Advance(0.0f, 0, false);
    EXPECT_EQ(mpMovie->GetFlags() & 0x7C, c[1]) << std::hex << c[0];
    // The test and the registry hold the two references.
    EXPECT_EQ(options->GetRefCount(), 2);  // released after the advance
  }
  mpMovie->SetState(kStateId_ActionControl, nullptr);
  mpMovie->SetVerboseAction(true);
  mpMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(mpMovie->GetFlags() & 0x7C, 0u);  // without the state all five clear
}

TEST_F(AdvanceStatesTest, SoundRendererIsUpdatedOncePerAdvance) {
  Ptr<FakeSoundRenderer> renderer = Ptr<FakeSoundRenderer>::Adopt(new FakeSoundRenderer);
  Ptr<FakeAudioState> audio = Ptr<FakeAudioState>::Adopt(new FakeAudioState(renderer.Get()));
  mpMovie->SetState(kStateId_Audio, audio.Get());
  renderer->NextUpdate = 0.01f;
  // The renderer wants its next update sooner than the 0.0417 s left in the frame, so its 0.01 s
  // is the result. A request of 5 s is cut to the frame time.
  EXPECT_NEAR(mpMovie->Advance(0.0f, 0, false), 0.01f, 1e-7f);
  renderer->NextUpdate = 5.0f;
  EXPECT_NEAR(mpMovie->Advance(0.0f, 0, false), kFrame, 1e-7f);
  EXPECT_EQ(renderer->Updates, 2u);
  EXPECT_EQ(audio->GetRefCount(), 2);  // kept for one advance only
  // Held by the test and by the audio state; the movie keeps no reference of its own between
  // advances.
  EXPECT_EQ(renderer->GetRefCount(), 2);
}

TEST_F(AdvanceStatesTest, HandlersAndLogStayAndFontChangesReachTheLevels) {
  RecordingLog log;
  Ptr<PlainState> handler = Ptr<PlainState>::Adopt(new PlainState(kStateId_UserEventHandler));
  Ptr<LogState> logState = Ptr<LogState>::Adopt(new LogState(&log));
  Ptr<PlainState> fontLib = Ptr<PlainState>::Adopt(new PlainState(kStateId_FontLib));
  mpMovie->SetState(kStateId_UserEventHandler, handler.Get());
  mpMovie->SetState(kStateId_Log, logState.Get());
  mpMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(handler->GetRefCount(), 3);  // the test, the registry and the movie
  EXPECT_EQ(mpMovie->GetLog(), &log);
  EXPECT_EQ(mpRoot->GetRoot()->GetStateChangeFlags(), 0u);
  // A new font library state: mask bit 1 for state 17.
  mpMovie->SetState(kStateId_FontLib, fontLib.Get());
  // The change reaches the root during the advance, not when the state is set.
  mpMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(mpRoot->GetRoot()->GetStateChangeFlags(), 1u);
  mpMovie->SetState(kStateId_UserEventHandler, nullptr);
  mpMovie->SetState(kStateId_Log, nullptr);
  mpMovie->Advance(0.0f, 0, false);
  // Clearing the state drops the registry's reference, and the following advance drops the
  // movie's, leaving the test's.
  EXPECT_EQ(handler->GetRefCount(), 1);
  // Without a log state the movie falls back to the global log.
  EXPECT_EQ(mpMovie->GetLog(), MessageLog::GetGlobalLog());
}

TEST_F(AdvanceTest, RebuildKeepsObjectsThatNeedWorkAndFlipsThePhase) {
  Make(EmptyFrames(10));
  mMovie->Advance(0.0f, 0, false);
  Sprite* root = mMovie->GetRootSprite();
  ASSERT_EQ(mMovie->GetActiveListHead(), root);
  // Remembered because list membership is judged against the current phase, and each rebuild flips
  // it.
  const UInt32 phase = mMovie->GetFlags2() & MovieImpl::kFlag2_Phase;
  mMovie->SetFlags(MovieImpl::kFlag_RebuildAdvanceLists);
  mMovie->Advance(kFrame, 0, false);
  EXPECT_NE(mMovie->GetFlags2() & MovieImpl::kFlag2_Phase, phase);
  EXPECT_FALSE(mMovie->GetFlags() & MovieImpl::kFlag_RebuildAdvanceLists);
  EXPECT_EQ(mMovie->GetActiveListHead(), root);
  EXPECT_TRUE(root->IsInActiveListCurrentPhase());
  EXPECT_EQ(mMovie->GetCurrentFrame(), 1u);
  // A second rebuild brings the first phase back: still one member.
  mMovie->SetFlags(MovieImpl::kFlag_RebuildAdvanceLists);
  mMovie->Advance(kFrame, 0, false);
  EXPECT_EQ(mMovie->GetActiveListHead(), root);
  // With only two phases, a mark from two rebuilds ago looks current again. A null next pointer
  // shows that the root was not linked twice.
  EXPECT_EQ(root->GetActiveNext(), nullptr);
  EXPECT_EQ(mMovie->GetCurrentFrame(), 2u);

  // Empties both lists and clears the root's membership, so time passes without a frame step.
  mMovie->ClearPlaylist();
  EXPECT_EQ(mMovie->GetPlaylistHead(), nullptr);
  EXPECT_EQ(mMovie->GetActiveListHead(), nullptr);
  EXPECT_FALSE(root->IsInAdvanceList());
  mMovie->Advance(kFrame, 0, false);
  EXPECT_EQ(mMovie->GetCurrentFrame(), 2u);  // nothing advances it now
}

TEST_F(AdvanceTest, UnloadListIsFinishedByTheNextAdvance) {
  Make(MovingSquareMovie());
  mMovie->Advance(0.0f, 0, false);
  Sprite* root = mMovie->GetRootSprite();
  ASSERT_EQ(root->GetDisplayList().GetCount(), 1u);
  DisplayObjectBase* shape = root->GetChildAt(0);
  // Keeps the shape readable after the movie has let go of it.
  shape->AddRef();
  mMovie->AddToUnloadList(shape);
  // Held by the display list, by the test and by the unload list.
  EXPECT_EQ(shape->GetRefCount(), 3);
  // No time needs to pass: the advance takes the shape out of the display list, detaches it from
  // its parent and drops the movie's two references.
  mMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(root->GetDisplayList().GetCount(), 0u);
  EXPECT_TRUE(shape->IsUnloaded());
  EXPECT_EQ(shape->GetParent(), nullptr);
  EXPECT_EQ(shape->GetRefCount(), 1);
  shape->ReleaseLocal();
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
