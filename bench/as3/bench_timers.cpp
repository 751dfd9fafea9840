// 1,000 running flash.utils.Timer objects, each with one listener, in one
// movie advance that ticks every one of them, against the reference of
// 1,000 setInterval timers calling the same native function. The movie is
// a one-frame ActionScript 3 movie from memory; both timers have a delay
// of 1 ms, so every advance of a frame ticks each once. A Timer tick
// makes its TimerEvent through the class's constructor and dispatches it.
// Measured (Release, 15 cores, load about 45; CPU us per advance, medians
// of 5, three runs): Timer objects 225-233, setInterval timers 79-89. A
// Timer tick costs about three function calls: the event's construction
// and its dispatch dominate.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/as3/MemoryMovie.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/lib/toplevel/IntervalTimer.h"
#include "as3/root/MovieVirtualMachine.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr UInt32 kTimers = 1000;

UInt64 gCalls = 0;

void CountCall(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) { ++gCalls; }

const NativeMethodRecord kCountCall = {CountCall, nullptr, "count", nullptr,
                                       PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// The movie and the counting function.
struct TimerMovie : Bench::MemoryMovie {
  TimerMovie() : Bench::MemoryMovie("BenchTimers") {
    if (!ok) return;
    movie->Advance(0.0f, 0, false);
    vm = root->GetVM();
    ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(vm), nullptr, &kCountCall);
    if (object) AssignAdoptedObjectValue(&function, ValueKind::ThunkFunction, object);
    ok = object && vm->GetMovie() == movie;
  }
  ~TimerMovie() {
    timers.clear();
    function.SetUndefined();
  }
  Multiname Name(const char* text) const {
    return Multiname(vm->GetPublicNamespace(), ScriptString(root->GetStringManager(), text));
  }
  // kTimers running Timer(1) objects, each with the function as its
  // "timer" listener.
  bool StartTimers() {
    ClassObject* timerClass = vm->GetClassByName("flash.utils.Timer", 17, vm->GetDefaultDomain());
    if (!timerClass) return false;
    const ScriptString type(root->GetStringManager(), "timer");
    for (UInt32 i = 0; i < kTimers; ++i) {
      CountedValue delay;
      delay.SetInt(1);
      CountedValue timer;
      timerClass->Construct(&timer, 1, &delay, false);
      EventDispatcher* dispatcher = AsEventDispatcher(timer);
      if (!dispatcher || !dispatcher->AddListener(type, function, false, 0, false)) return false;
      CountedValue result;
      vm->CallPropertyOfValue(Name("start"), timer, &result, 0, nullptr);
      if (vm->IsExceptionPending()) return false;
      timers.push_back(timer);
    }
    return movie->GetIntervalTimerCount() == kTimers;
  }
  // kTimers timers as setInterval(function, 1) makes them.
  bool StartIntervals() {
    for (UInt32 i = 0; i < kTimers; ++i) {
      Ptr<IntervalTimer> timer =
          Ptr<IntervalTimer>::Adopt(new (vm->GetHeap()) IntervalTimer(vm, function, 1, false));
      if (!timer || movie->AddIntervalTimer(timer.Get()) == 0) return false;
      timer->Start(movie);
    }
    return movie->GetIntervalTimerCount() == kTimers;
  }

  VirtualMachine* vm = nullptr;
  CountedValue function;
  std::vector<CountedValue> timers;
};

// One advance of a frame per iteration; items are timer ticks.
void RunAdvances(benchmark::State& state, TimerMovie& m) {
  gCalls = 0;
  const float frame = m.movie->GetFrameTime();
  for (auto _ : state) m.movie->Advance(frame, 0, false);
  if (gCalls != state.iterations() * UInt64(kTimers)) state.SkipWithError("not every timer ticked once");
  state.SetItemsProcessed(state.iterations() * kTimers);
}

void BM_TimerObjects(benchmark::State& state) {
  TimerMovie m;
  if (!m.ok || !m.StartTimers()) return state.SkipWithError("timers not started");
  RunAdvances(state, m);
}

void BM_SetIntervalTimers(benchmark::State& state) {
  TimerMovie m;
  if (!m.ok || !m.StartIntervals()) return state.SkipWithError("intervals not started");
  RunAdvances(state, m);
}

}  // namespace

BENCHMARK(BM_TimerObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetIntervalTimers)->Unit(benchmark::kMicrosecond);
