// The host interface of a movie against the VM work it stands for: 100k
// GetVariable("_root.a.b.c") against the three member reads from the root
// clip with interned names, and 100k InvokeFormat("_root.f", "%d, %s")
// against calling the same native function with the two arguments made
// beforehand. The movie is a one-frame ActionScript 3 movie from memory.
// Measured (Release, 15 cores, other builds running; CPU ns per call, the
// best of 3): GetVariable 393 / direct reads 45; InvokeFormat 465 / direct
// call 39. The host side pays for the lookup of the whole path as a global
// first, the interning of every token and the argument conversions.
#include <benchmark/benchmark.h>

#include "bench/as3/MemoryMovie.h"
#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/root/HostValueArray.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/ScriptSupport.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/HostValue.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"

using namespace Ambrel;
using namespace Ambrel::AS3;
using Vyx::HostValue;

namespace {

constexpr int kIterations = 100000;

UInt32 gCalls = 0;

void CountCall(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value*) {
  ++gCalls;
  result->SetInt(SInt32(argc));
}

const NativeMethodRecord kCountCall = {CountCall, nullptr, "count", nullptr,
                                       PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// A movie whose root clip holds a.b.c = 42 and the function f.
struct HostMovie : Bench::MemoryMovie {
  HostMovie() : Bench::MemoryMovie("BenchHost") {
    if (!ok) return;
    for (const char* path : {"_root.a", "_root.a.b"}) {
      HostValue object;
      ok = ok && movie->CreateObject(&object, nullptr, nullptr, 0) &&
           movie->SetVariable(path, object, Vyx::SetVariableMode::Immediate);
      HostValueArray::ReleaseEntry(&object);
    }
    ok = ok && movie->SetVariable("_root.a.b.c", HostValue::MakeInt(42), Vyx::SetVariableMode::Immediate);
    VirtualMachine* vm = root->GetVM();
    ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(vm), nullptr, &kCountCall);
    if (object) AssignAdoptedObjectValue(&function, ValueKind::ThunkFunction, object);
    rootClip.AssignObject(GetBoundScriptObject(root->GetStage()->GetRootClip()));
    ok = ok && object && vm->SetPropertyOfValue(rootClip, Name("f"), function);
  }
  ~HostMovie() {
    function.SetUndefined();
    rootClip.SetUndefined();
  }
  Multiname Name(const char* text) const {
    return Multiname(root->GetVM()->GetPublicNamespace(), ScriptString(root->GetStringManager(), text));
  }

  CountedValue rootClip;
  CountedValue function;
};

void BM_GetVariablePath(benchmark::State& state) {
  HostMovie m;
  if (!m.ok) return state.SkipWithError("movie not made");
  for (auto _ : state) {
    HostValue v;
    m.movie->GetVariable(&v, "_root.a.b.c");
    if (v.GetInt() != 42) return state.SkipWithError("wrong value");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectMemberReads(benchmark::State& state) {
  HostMovie m;
  if (!m.ok) return state.SkipWithError("movie not made");
  VirtualMachine* vm = m.root->GetVM();
  const Multiname names[] = {m.Name("a"), m.Name("b"), m.Name("c")};
  for (auto _ : state) {
    CountedValue current(m.rootClip);
    for (const Multiname& name : names) {
      Value next;
      next.InitUndefined();
      vm->GetPropertyOfValue(current, name, &next);
      Value::Swap(&current, &next);
      next.Release();
    }
    if (current.GetInt() != 42) return state.SkipWithError("wrong value");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_InvokeFormat(benchmark::State& state) {
  HostMovie m;
  if (!m.ok) return state.SkipWithError("movie not made");
  gCalls = 0;
  for (auto _ : state) m.movie->InvokeFormat("_root.f", nullptr, "%d, %s", 3, "x");
  if (gCalls != state.iterations()) state.SkipWithError("function not called");
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectCall(benchmark::State& state) {
  HostMovie m;
  if (!m.ok) return state.SkipWithError("movie not made");
  VirtualMachine* vm = m.root->GetVM();
  CountedValue args[2];
  args[0].SetInt(3);
  args[1].AssignString(ScriptString(m.root->GetStringManager(), "x"));
  gCalls = 0;
  for (auto _ : state) {
    CountedValue result;
    vm->ExecuteValue(m.function, Value::GetUndefinedConst(), &result, 2, args, false);
    benchmark::DoNotOptimize(result.GetInt());
  }
  if (gCalls != state.iterations()) state.SkipWithError("function not called");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_GetVariablePath)->Iterations(kIterations);
BENCHMARK(BM_DirectMemberReads)->Iterations(kIterations);
BENCHMARK(BM_InvokeFormat)->Iterations(kIterations);
BENCHMARK(BM_DirectCall)->Iterations(kIterations);
