// Array sort of 10^6 numbers through its native member: the default
// (text) order and NUMERIC, each on a fresh copy of the same
// pseudo-random numbers (integers and halves in [0, 10^6)).
// BM_NodeReference runs the same work in node (when installed):
// a.slice().sort() and a.slice().sort((x, y) => x - y) over the same
// numbers, and reports node's time per sort as its counters.
// Measured (Release, 15 cores, other builds running): default 1.37 s
// against node's 2.69 s (ratio 0.51), NUMERIC 0.30 s against node's
// compare-function sort 0.94 s (0.31); under heavier load 2.55 / 3.81 s
// (0.67) and 0.44 / 1.51 s (0.29).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/ArraySort.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr UInt32 kCount = 1000000;
constexpr UInt32 kNumeric = 16;

std::vector<double> MakeNumbers() {
  std::vector<double> numbers(kCount);
  UInt32 seed = 2463534242u;
  for (double& d : numbers) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    d = double(seed % (2 * kCount)) / 2;
  }
  return numbers;
}

void SortArray(benchmark::State& state, UInt32 options) {
  Test::LibraryVm vm;
  const std::vector<double> numbers = MakeNumbers();
  ArrayObject* source = MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array));
  if (!source) {
    state.SkipWithError("no Array");
    return;
  }
  CountedValue sourceValue;
  sourceValue.AdoptObject(source);
  for (double d : numbers) {
    CountedValue v;
    v.SetNumber(d);
    source->PushBack(v);
  }
  CountedValue self;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous copy goes outside the timed part.
    self.SetUndefined();
    ArrayObject* array = MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array));
    self.AdoptObject(array);
    array->GetStorage().Assign(source->GetStorage());
    CountedValue result, option;
    option.SetUInt(options);
    state.ResumeTiming();
    ArraySortThunk(nullptr, vm.Get(), &self, &result, 1, &option);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ArraySortDefault(benchmark::State& state) { SortArray(state, 0); }
void BM_ArraySortNumeric(benchmark::State& state) { SortArray(state, kNumeric); }
BENCHMARK(BM_ArraySortDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySortNumeric)->Unit(benchmark::kMillisecond);

// node's milliseconds per sort for the same numbers.
void BM_NodeReference(benchmark::State& state) {
  if (std::system("command -v node > /dev/null 2>&1") != 0) {
    state.SkipWithError("node is not installed");
    return;
  }
  const char* script =
      "node -e '"
      "const n=1000000,a=new Array(n);let s=2463534242;"
      "for(let i=0;i<n;i++){s^=s<<13;s>>>=0;s^=s>>>17;s^=s<<5;s>>>=0;a[i]=(s%(2*n))/2;}"
      "const time=(f)=>{f();const r=5,t=process.hrtime.bigint();for(let i=0;i<r;i++)f();"
      "return Number(process.hrtime.bigint()-t)/1e6/r;};"
      "console.log(time(()=>a.slice().sort()),time(()=>a.slice().sort((x,y)=>x-y)))'";
  double defaultMs = 0, numericMs = 0;
  for (auto _ : state) {
    FILE* pipe = popen(script, "r");
    if (!pipe || std::fscanf(pipe, "%lf %lf", &defaultMs, &numericMs) != 2) {
      if (pipe) pclose(pipe);
      state.SkipWithError("node gave no times");
      return;
    }
    pclose(pipe);
  }
  state.counters["default_ms"] = defaultMs;
  state.counters["numeric_ms"] = numericMs;
}
BENCHMARK(BM_NodeReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
