// The movie's interval timers and the smaller script services: timer ids,
// firing and removal in the advance, registered fonts, instance names,
// pending variable assignments and the multitouch queries.
#include "movie/load/FontResource.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One frame a second: the frame time does not hide the timers' waits.
    ASSERT_TRUE(mFixture.Load(MovieFile({Bytes()}, 0x0100)));
    ASSERT_TRUE(mFixture.CreateInstance());
    mMovie = mFixture.GetMovie();
  }

  Ptr<FakeTimer> AddTimer(UInt64 intervalMicros, bool repeat) {
    Ptr<FakeTimer> timer = Ptr<FakeTimer>::Adopt(new FakeTimer(intervalMicros, repeat));
    timer->Start(mMovie);
    mMovie->AddIntervalTimer(timer.Get());
    return timer;
  }

  ManualTicks mTicks;
  CheckedMovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
};

TEST_F(TimerTest, IdsAreNeverReused) {
  Ptr<FakeTimer> a = AddTimer(1000, true);
  Ptr<FakeTimer> b = AddTimer(1000, true);
  EXPECT_EQ(a->Id, 1);
  EXPECT_EQ(b->Id, 2);
  mMovie->ClearIntervalTimer(1);
  EXPECT_EQ(a->Clears, 1u);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 2u);  // removed by the next advance
  Ptr<FakeTimer> c = AddTimer(1000, true);
  EXPECT_EQ(c->Id, 3);
  mMovie->ClearIntervalTimer(99);  // no such timer
  mMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 2u);
  EXPECT_EQ(a->GetRefCount(), 1);
}

TEST_F(TimerTest, DueTimerFiresAndBoundsTheWait) {
  Ptr<FakeTimer> timer = AddTimer(100000, true);
  EXPECT_NEAR(mMovie->Advance(0.0f, 0, false), 0.1f, 1e-6f);
  EXPECT_NEAR(mMovie->Advance(0.05f, 0, false), 0.05f, 1e-6f);
  EXPECT_EQ(timer->Fired, 0u);
  EXPECT_NEAR(mMovie->Advance(0.06f, 0, false), 0.09f, 1e-5f);
  EXPECT_EQ(timer->Fired, 1u);
  EXPECT_EQ(timer->Invokes, 3u);
}

TEST_F(TimerTest, PassedDueTimeAddsNoWait) {
  // The due time stays 0: the unsigned difference to the elapsed time is
  // huge, so only the frame time bounds the result.
  Ptr<FakeTimer> timer = AddTimer(0, true);
  timer->Next = 0;
  EXPECT_NEAR(mMovie->Advance(0.25f, 0, false), 0.75f, 1e-6f);
  EXPECT_EQ(timer->Fired, 1u);
}

TEST_F(TimerTest, ClearingItselfInTheCallbackIsSafe) {
  Ptr<FakeTimer> timer = AddTimer(0, true);
  Ptr<FakeTimer> other = AddTimer(0, true);
  timer->OnFire = [](MovieImpl* movie, FakeTimer* self) { movie->ClearIntervalTimer(self->Id); };
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(timer->Fired, 1u);
  EXPECT_EQ(timer->Clears, 1u);
  EXPECT_EQ(other->Fired, 1u);  // the loop went on
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 2u);
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 1u);
  EXPECT_EQ(timer->Invokes, 1u);  // an inactive timer is not run again
  EXPECT_EQ(timer->Clears, 2u);   // told to cancel when it is removed
}

TEST_F(TimerTest, InactiveTimersAreRemovedKeepingTheOrder) {
  Ptr<FakeTimer> a = AddTimer(0, true);
  Ptr<FakeTimer> once = AddTimer(0, false);
  Ptr<FakeTimer> b = AddTimer(0, true);
  mMovie->Advance(0.01f, 0, false);  // the one-shot fires and deactivates
  mMovie->Advance(0.01f, 0, false);  // and is removed
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 2u);
  mMovie->ClearIntervalTimer(3);
  EXPECT_EQ(b->Clears, 1u);
  mMovie->ClearIntervalTimer(1);
  EXPECT_EQ(a->Clears, 1u);
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 0u);
  EXPECT_EQ(once->Fired, 1u);
}

// A one-shot timer of a chain that re-arms itself from its callback, as
// setTimeout called from its own function does; the chains' firings and
// their current ids are recorded.
struct ChainTimer : FakeTimer {
  explicit ChainTimer(int chain) : FakeTimer(0, false), Chain(chain) { OnFire = ReArm; }
  static void ReArm(MovieImpl* movie, FakeTimer* self) {
    const int chain = static_cast<ChainTimer*>(self)->Chain;
    sFired.push_back(chain);
    if (chain < 0) return;
    Ptr<ChainTimer> next = Ptr<ChainTimer>::Adopt(new ChainTimer(chain));
    next->Start(movie);
    sCurrentIds[chain] = movie->AddIntervalTimer(next.Get());
  }
  int Chain;
  static std::vector<int> sFired;
  static SInt32 sCurrentIds[4];
};
std::vector<int> ChainTimer::sFired;
SInt32 ChainTimer::sCurrentIds[4];

TEST_F(TimerTest, TimersReArmedFromTheirCallbacksKeepTheOrderAndTheirIds) {
  ChainTimer::sFired.clear();
  std::vector<Ptr<ChainTimer>> first;
  for (int chain : {0, 1, -1, 2, 3}) {
    // Chain -1 repeats and never re-arms.
    first.push_back(Ptr<ChainTimer>::Adopt(new ChainTimer(chain)));
    first.back()->Repeat = chain < 0;
    first.back()->Start(mMovie);
    const SInt32 id = mMovie->AddIntervalTimer(first.back().Get());
    if (chain >= 0) ChainTimer::sCurrentIds[chain] = id;
  }
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(ChainTimer::sFired, (std::vector<int>{0, 1, -1, 2, 3}));
  // The re-armed timers follow the ones that were there before them.
  for (int round = 0; round < 3; ++round) {
    ChainTimer::sFired.clear();
    mMovie->Advance(0.01f, 0, false);
    EXPECT_EQ(ChainTimer::sFired, (std::vector<int>{-1, 0, 1, 2, 3})) << round;
    // Fired one-shots leave by the next advance: the list does not grow.
    EXPECT_LE(mMovie->GetIntervalTimerCount(), 9u);
  }
  // Ids are found after the list closed up: a live one, one removed long
  // ago, one before the first entry and one past the last.
  mMovie->ClearIntervalTimer(ChainTimer::sCurrentIds[2]);
  mMovie->ClearIntervalTimer(first[3]->Id);
  mMovie->ClearIntervalTimer(first[0]->Id - 1);
  mMovie->ClearIntervalTimer(ChainTimer::sCurrentIds[3] + 1);
  EXPECT_EQ(first[2]->Clears, 0u);
  ChainTimer::sFired.clear();
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(ChainTimer::sFired, (std::vector<int>{-1, 0, 1, 3}));
  ChainTimer::sFired.clear();
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(ChainTimer::sFired, (std::vector<int>{-1, 0, 1, 3}));
  mMovie->ClearIntervalTimer(first[2]->Id);  // the repeating one, now first
  EXPECT_EQ(first[2]->Clears, 1u);
}

TEST_F(TimerTest, TimersOfAnUnloadedObjectAreDropped) {
  DisplayObjectBase* owner = mFixture.GetRoot();
  Ptr<FakeTimer> owned = AddTimer(0, true);
  Ptr<FakeTimer> free = AddTimer(0, true);
  owned->Owner = owner;
  mMovie->ClearTimersOf(owner);
  EXPECT_EQ(owned->Clears, 1u);
  EXPECT_EQ(owned->GetRefCount(), 1);  // the entry let go of it
  mMovie->ClearTimersOf(owner);        // the empty entry is skipped
  EXPECT_EQ(owned->Clears, 1u);
  mMovie->Advance(0.01f, 0, false);
  EXPECT_EQ(owned->Invokes, 0u);
  EXPECT_EQ(free->Fired, 1u);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 1u);
}

TEST_F(TimerTest, UnloadingLevelZeroCancelsEveryTimer) {
  Ptr<FakeTimer> a = AddTimer(0, true);
  Ptr<FakeTimer> b = AddTimer(0, true);
  EXPECT_TRUE(mMovie->UnloadLevel(0));
  EXPECT_EQ(a->Clears, 1u);
  EXPECT_EQ(b->Clears, 1u);
  EXPECT_EQ(mMovie->GetIntervalTimerCount(), 0u);
  EXPECT_EQ(mMovie->GetRootSprite(), nullptr);
}

// Registered fonts

class TestFace : public LoaderFontFace {
 public:
  TestFace(const char* name, UInt32 flags) : LoaderFontFace(flags), mName(name) {}
  const char* GetName() const override { return mName; }

 private:
  const char* mName;
};

Ptr<FontResource> MakeFont(const char* name, UInt32 flags) {
  Ptr<LoaderFontFace> face = Ptr<LoaderFontFace>::Adopt(new TestFace(name, flags));
  return Ptr<FontResource>::Adopt(new FontResource(face.Get(), nullptr));
}

TEST_F(TimerTest, RegisteringAPairTwiceKeepsOneEntry) {
  Ptr<FontResource> font = MakeFont("Arial", 0);
  mMovie->ClearFlags2(MovieImpl::kFlag2_FontsChanged);
  EXPECT_TRUE(mMovie->RegisterFont(mFixture.GetDef(), font.Get()));
  EXPECT_TRUE(mMovie->GetFlags2() & MovieImpl::kFlag2_FontsChanged);
  EXPECT_FALSE(mMovie->RegisterFont(mFixture.GetDef(), font.Get()));
  HashSet<Ptr<LoaderFontFace>> faces;
  mMovie->GetRegisteredFonts(&faces);
  EXPECT_EQ(faces.GetSize(), 1u);
  mMovie->UnregisterFontsOf(mFixture.GetDef());
  MovieDef* def = nullptr;
  EXPECT_EQ(mMovie->FindRegisteredFont("Arial", 0, &def), nullptr);
}

TEST_F(TimerTest, FindRegisteredFontComparesStyleBitsAndNameWithoutCase) {
  struct Case {
    UInt32 faceFlags;
    UInt32 queryFlags;
    const char* query;
    bool found;
  };
  const Case cases[] = {
      {0x3, 0x1, "Serif", false}, {0x1, 0x1, "Serif", true},   {0x5, 0x1, "serif", true},
      {0x1, 0x1, "Sans", false},  {0x1, 0x11, "Serif", false}, {0x11, 0x1, "Serif", true},
      {0x101, 0x101, "SERIF", true}, {0x1, 0x301, "Serif", false},
  };
  for (const Case& c : cases) {
    Ptr<FontResource> font = MakeFont("Serif", c.faceFlags);
    ASSERT_TRUE(mMovie->RegisterFont(mFixture.GetDef(), font.Get()));
    MovieDef* def = nullptr;
    FontResource* found = mMovie->FindRegisteredFont(c.query, c.queryFlags, &def);
    EXPECT_EQ(found != nullptr, c.found) << std::hex << c.faceFlags << " " << c.queryFlags << " " << c.query;
    if (found) {
      EXPECT_EQ(def, mFixture.GetDef());
    }
    mMovie->UnregisterFontsOf(mFixture.GetDef());
  }
}

// Script services

TEST_F(TimerTest, InstanceNamesCountFromOne) {
  EXPECT_STREQ(mMovie->MakeInstanceName().ToCStr(), "instance1");
  EXPECT_STREQ(mMovie->MakeInstanceName().ToCStr(), "instance2");
}

class TestAssignment : public PendingAssignment {
 public:
  TestAssignment(UInt32 subKey, int value, int* destroyed) : Value(value), mpDestroyed(destroyed) {
    SubKey = subKey;
  }
  void Destroy() override {
    ++*mpDestroyed;
    delete this;
  }
  void Merge(PendingAssignment* newer) override { Value = static_cast<TestAssignment*>(newer)->Value; }
  int Value;

 private:
  int* mpDestroyed;
};

TEST_F(TimerTest, PendingAssignmentsMergeBySubKey) {
  ScriptStringManager* strings = mFixture.GetScriptRoot()->GetStringManager();
  ScriptString path(strings, "_root.clip");
  int destroyed = 0;
  mMovie->QueueSetVariable(path.GetNode(), new TestAssignment(1, 10, &destroyed));
  mMovie->QueueSetVariable(path.GetNode(), new TestAssignment(2, 20, &destroyed));
  mMovie->QueueSetVariable(path.GetNode(), new TestAssignment(1, 11, &destroyed));
  EXPECT_EQ(destroyed, 1);  // merged into the first
  PendingAssignment* list = mMovie->TakePendingVariables(path.GetNode());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(static_cast<TestAssignment*>(list)->Value, 11);
  ASSERT_NE(list->pNext, nullptr);
  EXPECT_EQ(static_cast<TestAssignment*>(list->pNext)->Value, 20);
  EXPECT_EQ(mMovie->TakePendingVariables(path.GetNode()), nullptr);
  while (list) {
    PendingAssignment* next = list->pNext;
    list->Destroy();
    list = next;
  }
  // What stays queued is destroyed with the movie's pending table.
  mMovie->QueueSetVariable(path.GetNode(), new TestAssignment(3, 30, &destroyed));
  mMovie->ClearPendingVariables();
  EXPECT_EQ(destroyed, 4);
}

class TestMultitouch : public MultitouchState {
 public:
  UInt32 GetSupportedGestures() const override { return 0x2; }
  UInt32 GetMaxTouchPoints() const override { return 5; }
  bool SetMultitouchInputMode(UInt32 mode) override { return mode != 3; }
};

TEST_F(TimerTest, MultitouchFollowsTheHostState) {
  EXPECT_EQ(mMovie->GetSupportedGestures(), 0u);
  EXPECT_EQ(mMovie->GetMaxTouchPoints(), 0u);
  mMovie->SetMultitouchInputMode(2);
  EXPECT_EQ(mMovie->GetMultitouchInputMode(), 0u);
  Ptr<TestMultitouch> state = Ptr<TestMultitouch>::Adopt(new TestMultitouch);
  mMovie->SetState(kStateId_MultitouchInterface, state.Get());
  EXPECT_EQ(mMovie->GetSupportedGestures(), 2u);
  EXPECT_EQ(mMovie->GetMaxTouchPoints(), 5u);
  mMovie->SetMultitouchInputMode(2);
  EXPECT_EQ(mMovie->GetMultitouchInputMode(), 2u);
  mMovie->SetMultitouchInputMode(3);  // refused by the host
  EXPECT_EQ(mMovie->GetMultitouchInputMode(), 2u);
}

TEST_F(TimerTest, VariablesArrayIsMadeOnce) {
  VariablesArray* a = mMovie->GetVariablesArray();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mMovie->GetVariablesArray(), a);
  EXPECT_TRUE(a->EmptyString.IsEmpty());
  EXPECT_TRUE(a->EmptyString.IsValid());
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
