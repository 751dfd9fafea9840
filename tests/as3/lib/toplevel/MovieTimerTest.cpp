// Interval timers in a real movie at 60 frames a second: the movie's
// timer list fires them through the movie-side interface, once per
// advance for a delay of 0, and drops a finished timeout. fscommand
// reaches the movie's FSCommandHandler.
#include <gtest/gtest.h>

#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/lib/toplevel/GlobalFunctions.h"
#include "as3/lib/toplevel/IntervalTimer.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"
#include "movie/load/LoaderHooks.h"

#include <string>
#include <vector>

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

UInt32 gCalls = 0;

void CountCall(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  ++gCalls;
  result->SetInt(0);
}

const NativeMethodRecord kCountCall = {CountCall, nullptr, "count", nullptr,
                                       PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

class MovieTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace Ambrel::Test;
    gCalls = 0;
    ASSERT_TRUE(vm->IsInitialised());
    const SwfWriter::Bytes body = Concat({FileAttributes(0x8), ShowFrame(), End()});
    ASSERT_TRUE(fixture.Load(SwfWriter::File("FWS", 10, body, 0, 0x3C00, 1)));  // 60 fps
    ASSERT_TRUE(fixture.CreateInstance());
    movie = fixture.GetMovie();
    fixture.Start();
  }

  // What setInterval and setTimeout do with a timer.
  SInt32 Add(SInt32 delay, bool oneShot) {
    CountedValue f;
    ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(vm.Get()), nullptr, &kCountCall);
    EXPECT_NE(object, nullptr);
    if (object) AssignAdoptedObjectValue(&f, ValueKind::ThunkFunction, object);
    Ptr<IntervalTimer> timer = Ptr<IntervalTimer>::Adopt(
        new (vm->GetHeap()) IntervalTimer(vm.Get(), f, IntervalTimer::ClampDelay(delay), oneShot));
    const SInt32 id = movie->AddIntervalTimer(timer.Get());
    timer->Start(movie);
    return id;
  }

  LibraryVm vm;
  Vyx::Test::TestMovieFixture fixture;
  Vyx::MovieImpl* movie = nullptr;
};

TEST_F(MovieTimerTest, ZeroDelayIntervalFiresOncePerAdvance) {
  const SInt32 id = Add(0, false);
  EXPECT_GT(id, 0);
  for (UInt32 advance = 1; advance <= 5; ++advance) {
    fixture.Step();
    EXPECT_EQ(gCalls, advance);
  }
  movie->ClearIntervalTimer(id);
  fixture.Step(2);
  EXPECT_EQ(gCalls, 5u);
  EXPECT_EQ(movie->GetIntervalTimerCount(), 0u);
}

TEST_F(MovieTimerTest, LateAdvanceTicksOnceAndTimeoutIsDropped) {
  Add(-5, true);     // a negative delay waits a millisecond
  Add(100, false);
  // Three and a half intervals in one advance.
  movie->Advance(0.35f, 0, false);
  EXPECT_EQ(gCalls, 2u);
  movie->Advance(0.0f, 0, false);
  EXPECT_EQ(movie->GetIntervalTimerCount(), 1u);
  movie->Advance(0.06f, 0, false);
  EXPECT_EQ(gCalls, 3u);  // the grid point at 0.4 s
}

// The calls an application's handler got.
class RecordingHandler : public Vyx::FSCommandHandler {
 public:
  void Callback(Vyx::Movie* movie, const char* command, const char* args) override {
    Calls.push_back(std::string(command) + "|" + args);
    LastMovie = movie;
  }
  std::vector<std::string> Calls;
  Vyx::Movie* LastMovie = nullptr;
};

TEST_F(MovieTimerTest, FsCommandReachesTheHandlerOfTheMovie) {
  auto call = [&](std::vector<CountedValue> args) {
    CountedValue result;
    FsCommandThunk(nullptr, vm.Get(), nullptr, &result, UInt32(args.size()), args.empty() ? nullptr : args.data());
    EXPECT_FALSE(vm->IsExceptionPending());
  };
  Ptr<RecordingHandler> handler = Ptr<RecordingHandler>::Adopt(new RecordingHandler);
  call({vm.StringValue("quit")});  // no movie yet: nothing
  vm->SetMovie(movie);
  call({vm.StringValue("quit")});  // no handler yet: nothing
  movie->SetState(Vyx::kStateId_FSCommandHandler, handler.Get());
  fixture.Step();
  call({});
  call({vm.StringValue("quit")});
  CountedValue number;
  number.SetInt(3);
  call({vm.StringValue("fullscreen"), number});
  vm->SetMovie(nullptr);
  const std::vector<std::string> expected = {"quit|", "fullscreen|3"};
  EXPECT_EQ(handler->Calls, expected);
  EXPECT_EQ(handler->LastMovie, movie);
  movie->SetState(Vyx::kStateId_FSCommandHandler, nullptr);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
