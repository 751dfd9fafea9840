// Dispatch of one event to 1, 10 and 100 listeners of a plain
// EventDispatcher, through the dispatchEvent member, against the
// reference of calling the same native listener functions directly
// through the VM with the event as argument. Both make a new Event per
// iteration (natively, without its script constructor).
// Measured (Release, 15 cores, other builds running; medians of 3, ns per
// dispatch, dispatchEvent / direct calls): 1 listener 343 / 174, 10
// listeners 802 / 414, 100 listeners 4810 / 2939.
#include <benchmark/benchmark.h>

#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

UInt32 gCalls = 0;

void CountListener(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) { ++gCalls; }

const NativeMethodRecord kCountListener = {CountListener, nullptr, "count", nullptr,
                                           PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

struct Setup {
  explicit Setup(UInt32 listeners) : vm(GetPlayerLibrary()) {
    vm->GetClassByName("flash.events.EventDispatcher", 28, vm->GetDefaultDomain())
        ->Construct(&dispatcher, 0, nullptr, false);
    type = vm->Intern("tick");
    eventClass = GetEventBaseClass(vm.Get());
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    for (UInt32 i = 0; i < listeners; ++i) {
      CountedValue f;
      ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(vm.Get()), nullptr, &kCountListener);
      if (object) AssignAdoptedObjectValue(&f, ValueKind::ThunkFunction, object);
      functions.push_back(f);
      d->AddListener(type, f, false, 0, false);
    }
  }
  CountedValue NewEvent() {
    CountedValue v;
    if (Event* e = CreateEventObject(vm.Get(), eventClass, type, false, false)) v.AdoptObject(e);
    return v;
  }
  Test::LibraryVm vm;
  ScriptString type;
  ClassObject* eventClass = nullptr;
  CountedValue dispatcher;
  std::vector<CountedValue> functions;
};

void BM_DispatchEvent(benchmark::State& state) {
  Setup s(UInt32(state.range(0)));
  const Multiname name(s.vm->GetPublicNamespace(), s.vm->Intern("dispatchEvent"));
  gCalls = 0;
  for (auto _ : state) {
    CountedValue arg = s.NewEvent();
    CountedValue result;
    s.vm->CallPropertyOfValue(name, s.dispatcher, &result, 1, &arg);
    benchmark::DoNotOptimize(result.GetFlags());
  }
  if (gCalls != state.iterations() * UInt64(state.range(0))) state.SkipWithError("listeners not called");
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectListenerCalls(benchmark::State& state) {
  Setup s(UInt32(state.range(0)));
  gCalls = 0;
  for (auto _ : state) {
    const CountedValue event = s.NewEvent();
    for (const CountedValue& f : s.functions) {
      CountedValue arg(event);
      CountedValue result;
      s.vm->ExecuteValue(f, Value::GetUndefinedConst(), &result, 1, &arg, false);
    }
  }
  if (gCalls != state.iterations() * UInt64(state.range(0))) state.SkipWithError("listeners not called");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DispatchEvent)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_DirectListenerCalls)->Arg(1)->Arg(10)->Arg(100);
