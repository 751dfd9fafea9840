// Interval timers on a fake 60 fps clock: the grid they keep, the smallest
// step, one-shot and repeat-count ends, the calls of function timers and
// the ticks of Timer-object timers.
#include <gtest/gtest.h>

#include <vector>

#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/lib/toplevel/IntervalTimer.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Drives IntervalTimer with made-up times handed to StartAt and FireAt, so no test waits or
// depends on a real clock. Times are in microseconds and delays in milliseconds. Function timers
// call a native function that records into Calls, and Timer-object timers call a handler that
// records into Ticks. Both recorders reach the running test through two global pointers, which
// SetUp sets and TearDown clears, so a timer may fire only between the two.
constexpr float kFrame = 1.0f / 60.0f;
// A sixtieth of a second is 16666.67 microseconds, cut to a whole number.
constexpr UInt64 kFrameMicros = 16666;

struct Calls {
  UInt32 Count = 0;
  // Counted copies, because the argv array belongs to the caller and the tests look at the
  // arguments after the call has returned.
  std::vector<std::vector<CountedValue>> Args;
  std::vector<bool> ThisUndefined;
  bool Throw = false;
};
// RecordCall has no parameter for test state, so it finds the current test's record here.
Calls* gCalls = nullptr;

void RecordCall(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  ++gCalls->Count;
  gCalls->Args.emplace_back(argv, argv + argc);
  gCalls->ThisUndefined.push_back(thisValue->IsUndefined());
  result->SetInt(0);
  if (gCalls->Throw) vm->ThrowTypeError(1009);
}

// kMethod_AnyCount lets one recorder serve timers with and without extra arguments.
const NativeMethodRecord kRecordCall = {RecordCall, nullptr, "record", nullptr,
                                        PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

struct Ticks {
  std::vector<std::pair<UInt32, UInt32>> Seen;  // (current, repeat)
  // Not counted; used only to compare identity while the test itself still holds the object.
  ScriptObject* Object = nullptr;
};
Ticks* gTicks = nullptr;

void RecordTick(VirtualMachine*, ScriptObject* timer, UInt32 current, UInt32 repeat) {
  gTicks->Seen.emplace_back(current, repeat);
  gTicks->Object = timer;
}

class IntervalTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vm->IsInitialised());
    gCalls = &calls;
    gTicks = &ticks;
  }
  void TearDown() override {
    calls.Args.clear();
    gCalls = nullptr;
    gTicks = nullptr;
  }

  CountedValue Function() {
    CountedValue v;
    ThunkFunctionObject* f = ThunkFunctionObject::Create(GetFunctionClass(vm.Get()), nullptr, &kRecordCall);
    EXPECT_NE(f, nullptr);
    // The value takes over the reference that Create returned, so nothing is released here. If
    // Create fails, the test is marked as failed and the value stays undefined.
    if (f) AssignAdoptedObjectValue(&v, ValueKind::ThunkFunction, f);
    return v;
  }

  Ptr<IntervalTimer> FunctionTimer(SInt32 delay, bool oneShot) {
    // The constructor takes the delay as given, so the clamp has to come first.
    // ZeroStepFollowsTheClock skips it on purpose to get an interval of 0.
    const UInt32 ms = IntervalTimer::ClampDelay(delay);
    return Ptr<IntervalTimer>::Adopt(new (vm->GetHeap()) IntervalTimer(vm.Get(), Function(), ms, oneShot));
  }

  // Declared before calls so that it is destroyed after it: the recorded values belong to this VM.
  LibraryVm vm;
  Calls calls;
  Ticks ticks;
};

TEST_F(IntervalTimerTest, MinimumStepIsATenthOfAFrame) {
  struct Case {
    float Frame;
    // Whole microseconds, rounded down: 1/24 s is 41666.67, and a tenth of that gives 4166. A
    // frame time of zero or less, or one too long for a 64-bit count, gives 0.
    UInt64 Step;
  } cases[] = {{kFrame, 1666}, {1.0f / 24.0f, 4166}, {0.0f, 0}, {-1.0f, 0}, {1e30f, 0}};
  for (const Case& c : cases) EXPECT_EQ(IntervalTimer::GetMinimumStep(c.Frame), c.Step) << c.Frame;
}

TEST_F(IntervalTimerTest, DelaysOfZeroOrLessBecomeOneMillisecond) {
  struct Case {
    SInt32 Delay;
    UInt64 Interval;
  } cases[] = {{0, 1000}, {-1, 1000}, {-2147483647 - 1, 1000}, {1, 1000}, {250, 250000}};
  for (const Case& c : cases) EXPECT_EQ(FunctionTimer(c.Delay, false)->GetInterval(), c.Interval) << c.Delay;
}

TEST_F(IntervalTimerTest, ZeroDelayIntervalFiresOncePerAdvance) {
  Ptr<IntervalTimer> timer = FunctionTimer(0, false);
  UInt64 now = 0;
  timer->StartAt(now);
  for (UInt32 advance = 1; advance <= 6; ++advance) {
    now += kFrameMicros;
    // The delay of 1000 is below the minimum step, so due times advance by 1666 from 1000. At
    // 16666 the point 15994 has passed and the next is 1000 + 10 * 1666 = 17660.
    EXPECT_TRUE(timer->FireAt(now, kFrame));
    EXPECT_FALSE(timer->FireAt(now, kFrame));  // a second pass in the same advance
    EXPECT_EQ(calls.Count, advance);
    EXPECT_GT(timer->GetNextDue(), now);
    EXPECT_LE(timer->GetNextDue(), now + 1666);  // the grid of 1666 us steps
    EXPECT_EQ((timer->GetNextDue() - 1000) % 1666, 0u);
  }
  EXPECT_TRUE(timer->IsActive());
}

TEST_F(IntervalTimerTest, LateTimerTicksOnceAndStaysOnItsGrid) {
  Ptr<IntervalTimer> timer = FunctionTimer(100, false);
  timer->StartAt(0);
  EXPECT_FALSE(timer->FireAt(99999, kFrame));
  EXPECT_EQ(calls.Count, 0u);
  // Three and a half steps past the due time.
  EXPECT_TRUE(timer->FireAt(100000 + 350000, kFrame));
  // The grid points 200000, 300000 and 400000 were missed too, but they are dropped and not made
  // up for. The next due time is the first grid point after 450000.
  EXPECT_EQ(calls.Count, 1u);
  EXPECT_EQ(timer->GetNextDue(), 500000u);
  EXPECT_FALSE(timer->FireAt(499999, kFrame));
  EXPECT_TRUE(timer->FireAt(500000, kFrame));  // due exactly on the grid point
  EXPECT_EQ(timer->GetNextDue(), 600000u);
  EXPECT_EQ(calls.Count, 2u);
}

TEST_F(IntervalTimerTest, DueTimesStopAtTheEndOfTheClock) {
  const UInt64 end = ~UInt64(0);
  Ptr<IntervalTimer> timer = FunctionTimer(100, false);
  // Adding 100000 here would pass the largest 64-bit value, so the due time is held at that value.
  timer->StartAt(end - 5);
  EXPECT_EQ(timer->GetNextDue(), end);
  EXPECT_TRUE(timer->FireAt(end, kFrame));
  EXPECT_EQ(timer->GetNextDue(), end);  // no wrap to an early time
  EXPECT_FALSE(timer->FireAt(end - 1, kFrame));
}

TEST_F(IntervalTimerTest, TimeoutTicksOnceWithItsArguments) {
  Ptr<IntervalTimer> timer = FunctionTimer(10, true);
  CountedValue args[2];
  args[0].SetInt(7);
  args[1].AssignString(vm.Str("x"));
  // The arguments are stored in the timer before it starts and handed to the function in the same
  // order.
  ASSERT_TRUE(timer->AddArguments(2, args));
  timer->StartAt(5000);
  // 5000 plus 10 ms, which is 10000 microseconds.
  EXPECT_EQ(timer->GetNextDue(), 15000u);
  EXPECT_TRUE(timer->FireAt(20000, kFrame));
  EXPECT_FALSE(timer->IsActive());
  EXPECT_FALSE(timer->FireAt(40000, kFrame));
  ASSERT_EQ(calls.Count, 1u);
  ASSERT_EQ(calls.Args[0].size(), 2u);
  EXPECT_EQ(calls.Args[0][0].GetInt(), 7);
  EXPECT_EQ(LibraryVm::Text(calls.Args[0][1]), "x");
  EXPECT_TRUE(calls.ThisUndefined[0]);
}

TEST_F(IntervalTimerTest, ThrowingFunctionIsReportedAndKeepsRunning) {
  Ptr<IntervalTimer> timer = FunctionTimer(1, false);
  calls.Throw = true;
  timer->StartAt(0);
  const size_t lines = vm.Log.Lines.size();
  EXPECT_TRUE(timer->FireAt(1000, kFrame));
  // The timer has to consume the exception itself; left pending, it would show up in whatever code
  // ran next.
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_GT(vm.Log.Lines.size(), lines);
  EXPECT_TRUE(timer->IsActive());
  // The 1 ms interval is raised to the minimum step, so after 1000 the next due time is exactly
  // 2666.
  EXPECT_TRUE(timer->FireAt(1000 + 1666, kFrame));
  EXPECT_EQ(calls.Count, 2u);
}

TEST_F(IntervalTimerTest, CancelStopsTheTimer) {
  Ptr<IntervalTimer> timer = FunctionTimer(1, false);
  timer->StartAt(0);
  timer->Clear();  // the movie's name for it
  EXPECT_FALSE(timer->IsActive());
  EXPECT_FALSE(timer->FireAt(100000, kFrame));
  EXPECT_EQ(calls.Count, 0u);
}

TEST_F(IntervalTimerTest, TimerObjectTicksUpToItsRepeatCount) {
  struct Case {
    UInt32 Current, Repeat, Fires;
    std::vector<UInt32> Counts;  // counts handed to the handler
    bool ActiveAfter;
  } cases[] = {
      {0, 3, 5, {1, 2, 3}, false},
      {2, 3, 2, {3}, false},
      {3, 3, 1, {}, false},  // already finished: no tick, inactive
      {0, 0, 4, {1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    // The cases share one record, so it is emptied before each.
    ticks.Seen.clear();
    // The timer only holds this object and passes it to the handler, so a plain array will do.
    ScriptObject* object = vm->MakeArray();
    ASSERT_NE(object, nullptr);
    Ptr<IntervalTimer> timer = Ptr<IntervalTimer>::Adopt(
        new (vm->GetHeap()) IntervalTimer(vm.Get(), object, 5, c.Current, c.Repeat, RecordTick));
    UInt64 now = 0;
    timer->StartAt(now);
    // Each step equals the 5 ms interval, so every call lands on a due time. Cases with more calls
    // than ticks left show that the surplus ones do nothing.
    for (UInt32 i = 0; i < c.Fires; ++i) timer->FireAt(now += 5000, kFrame);
    std::vector<UInt32> counts;
    for (const auto& seen : ticks.Seen) {
      counts.push_back(seen.first);
      EXPECT_EQ(seen.second, c.Repeat);
    }
    EXPECT_EQ(counts, c.Counts) << c.Current << "/" << c.Repeat;
    EXPECT_EQ(timer->IsActive(), c.ActiveAfter);
    if (!c.Counts.empty()) {
      EXPECT_EQ(ticks.Object, object);
    }
    EXPECT_EQ(calls.Count, 0u);
    EXPECT_EQ(timer->GetTimerObject(), object);  // held until cancelled, also when finished
    timer->Cancel();
    EXPECT_EQ(timer->GetTimerObject(), nullptr);  // the pair is broken
    // Gives up the test's own reference, last of all because the checks above still compare the
    // pointer.
    object->Release();
  }
}

TEST_F(IntervalTimerTest, ZeroStepFollowsTheClock) {
  ScriptObject* object = vm->MakeArray();
  ASSERT_NE(object, nullptr);
  Ptr<IntervalTimer> timer =
      Ptr<IntervalTimer>::Adopt(new (vm->GetHeap()) IntervalTimer(vm.Get(), object, 0, 0, 0, RecordTick));
  // The timer holds the object by itself, so the test can let go of it at once.
  object->Release();
  timer->StartAt(100);
  EXPECT_TRUE(timer->FireAt(250, 0.0f));
  // With no interval and no minimum step there is no grid to move along, so the due time becomes
  // the current time.
  EXPECT_EQ(timer->GetNextDue(), 250u);
  EXPECT_EQ(ticks.Seen.size(), 1u);
}

TEST_F(IntervalTimerTest, NativeFunctionsBelongToNoMovie) {
  Ptr<IntervalTimer> timer = FunctionTimer(1, false);
  // A null movie must not count as a match for a function that has no movie, or this call would
  // stop the timer.
  EXPECT_FALSE(timer->CancelIfDefinedIn(nullptr, nullptr));
  EXPECT_FALSE(timer->ClearIfOwnedBy(nullptr, nullptr));
  EXPECT_TRUE(timer->IsActive());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
