// Display trees of any depth and width (a Haxe movie on the script root,
// bench/as3/kernels/BenchDeepTree.hx, driven through its class's static
// functions): a chain of 10,000, 100,000 and 200,000 sprites built bottom
// up, put on the stage, measured (the chain's width and localToGlobal of
// its deepest sprite), hit-tested (hitTestPoint on the deepest sprite's
// square) and released (off the stage, dropped, collected at the next
// frame), each phase's milliseconds a counter; and 20,000 and 160,000
// children added to one container that is then dropped. Every step walks
// each object once, so the times grow with the count.
// Measured (Release, 8 cores, other builds running; one run of each, total
// ms): chains 69 / 626 / 1271 (build 44 / 350 / 640, stage 3.6 / 40 / 90,
// measure 3.6 / 45 / 106, hit 4.6 / 71 / 187, release 13 / 121 / 247);
// in other runs 10,000 and 100,000 took 115 / 1009 and 135 / 1068. Wide
// container: 124 / 1235 ms (160,000 children at 140,000 a second).
#include <benchmark/benchmark.h>

#include <chrono>

#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "bench/as3/BenchMovie.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

// The movie with its class; Call answers the static function's number,
// or -1 when it raised or is missing.
class TreeMovie {
 public:
  TreeMovie() : mScript(VYX_BENCH_DEEP_TREE_SWF) {
    Vyx::MovieImpl* movie = mScript.GetMovie();
    ScriptRoot* root = movie ? GetAS3ScriptRoot(movie) : nullptr;
    VirtualMachine* vm = root ? root->GetVM() : nullptr;
    if (!vm || mScript.Log.Others != 0) return;
    const char name[] = "BenchDeepTree";
    if (!vm->GetClassValueByName(name, sizeof name - 1, vm->GetDefaultDomain(), &mClass)) return;
    mpRoot = root;
  }
  ~TreeMovie() { mClass.SetUndefined(); }

  bool IsReady() const { return mpRoot && !mClass.IsUndefined(); }
  double Call(const char* name, SInt32 n = 0) {
    VirtualMachine* vm = mpRoot->GetVM();
    CountedValue f;
    if (!vm->GetPropertyOfValue(mClass, Multiname(vm->GetPublicNamespace(), vm->Intern(name)), &f)) return -1;
    CountedValue arg, result;
    arg.SetInt(n);
    vm->ExecuteValue(f, mClass, &result, 1, &arg, false);
    if (vm->IsExceptionPending()) {
      vm->OutputAndClearException();
      return -1;
    }
    double number = -1;
    return result.ToNumber(&number) ? number : -1;
  }
  // One frame: the collection asked for runs.
  void Advance() { mScript.GetMovie()->Advance(mScript.GetMovie()->GetFrameTime(), 0, false); }
  UInt32 Errors() const { return mScript.Log.Others; }

 private:
  Bench::ScriptMovie mScript;
  ScriptRoot* mpRoot = nullptr;
  CountedValue mClass;
};

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

struct ChainTimes {
  double Build = 0, Stage = 0, Measure = 0, Hit = 0, Release = 0;
  double Total() const { return Build + Stage + Measure + Hit + Release; }
};

// One chain of depth n through every phase; false when a phase answered
// wrongly (the message in *error).
bool RunChain(TreeMovie* movie, SInt32 n, ChainTimes* times, const char** error) {
  auto t = std::chrono::steady_clock::now();
  if (movie->Call("build", n) != n) return *error = "build failed", false;
  times->Build += Ms(t);
  t = std::chrono::steady_clock::now();
  if (movie->Call("stage") != 1) return *error = "the deepest sprite is not on the stage", false;
  times->Stage += Ms(t);
  t = std::chrono::steady_clock::now();
  // width 10 (the square), plus the n steps of x = 1 above it.
  if (movie->Call("measure") != 10.0 + n) return *error = "width or localToGlobal wrong", false;
  times->Measure += Ms(t);
  t = std::chrono::steady_clock::now();
  if (movie->Call("hit") != 1) return *error = "hitTestPoint missed the square", false;
  times->Hit += Ms(t);
  t = std::chrono::steady_clock::now();
  if (movie->Call("release") != 1) return *error = "release failed", false;
  movie->Advance();
  times->Release += Ms(t);
  return true;
}

void ReportChain(benchmark::State& state, const ChainTimes& times) {
  const double k = 1.0 / double(state.iterations());
  state.counters["build_ms"] = times.Build * k;
  state.counters["stage_ms"] = times.Stage * k;
  state.counters["measure_ms"] = times.Measure * k;
  state.counters["hit_ms"] = times.Hit * k;
  state.counters["release_ms"] = times.Release * k;
  state.counters["total_ms"] = times.Total() * k;
}

void BM_Chain(benchmark::State& state) {
  TreeMovie movie;
  if (!movie.IsReady()) return state.SkipWithError("the benchmark movie did not start cleanly");
  ChainTimes times;
  const char* error = nullptr;
  for (auto _ : state)
    if (!RunChain(&movie, SInt32(state.range(0)), &times, &error)) return state.SkipWithError(error);
  if (movie.Errors()) return state.SkipWithError("script errors while running");
  ReportChain(state, times);
}

void BM_WideContainer(benchmark::State& state) {
  TreeMovie movie;
  if (!movie.IsReady()) return state.SkipWithError("the benchmark movie did not start cleanly");
  const SInt32 n = SInt32(state.range(0));
  for (auto _ : state) {
    if (movie.Call("wide", n) != n) return state.SkipWithError("children missing");
    movie.Advance();
  }
  if (movie.Errors()) return state.SkipWithError("script errors while running");
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Chain)->Arg(10000)->Arg(100000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideContainer)->Arg(20000)->Arg(160000)->Iterations(1)->Unit(benchmark::kMillisecond);
