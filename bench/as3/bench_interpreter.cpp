// Interpreter speed over Haxe kernels (bench/as3/kernels/BenchKernels.hx,
// compiled once at build time): an int sum loop, a Number loop, fib(27),
// typed field access, dynamic properties, method calls, closure calls, a
// comparator sort and three map workloads, each as ns per loop iteration
// (per call for fib, per element for the sort, per operation for the
// maps). BM_HaxeInterp, run last, runs the same source under
// `haxe --interp` once and reports its figures and, as <name>_ratio,
// its time over ours.
#include "bench/as3/KernelsMovie.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

std::string RepoRoot() { return VYX_SOURCE_DIR; }

// Our ns per iteration by kernel, for the ratios.
std::map<std::string, double>& OurFigures() {
  static std::map<std::string, double> figures;
  return figures;
}

void RunKernel(benchmark::State& state, const char* kernel, SInt32 n, double perRun) {
  // VYX_BENCH_DIVISOR=d runs each kernel over n / d (for slow runs under
  // valgrind, within the script time limit); fib(27) keeps its n.
  if (const char* divisor = std::getenv("VYX_BENCH_DIVISOR")) {
    const int d = std::atoi(divisor);
    if (d > 1 && n > 1000) {
      n /= d;
      perRun /= d;
    }
  }
  Bench::KernelsMovie& k = Bench::KernelsMovie::Get();
  if (!k.IsReady()) {
    state.SkipWithError("the kernels' movie did not load");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!k.Call(kernel, n)) {
      state.SkipWithError("the kernel raised");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double ns = seconds * 1e9 / (double(state.iterations()) * perRun);
  state.counters["ns_per_iteration"] = ns;
  OurFigures()[kernel] = ns;
}

void BM_SumInts(benchmark::State& state) { RunKernel(state, "sumInts", 10000000, 1e7); }
void BM_LoopNumbers(benchmark::State& state) { RunKernel(state, "loopNumbers", 1000000, 1e6); }
// fib(27) makes 635621 calls.
void BM_Fib27(benchmark::State& state) { RunKernel(state, "fib", 27, 635621); }
void BM_FieldAccess(benchmark::State& state) { RunKernel(state, "fieldAccess", 1000000, 1e6); }
void BM_DynamicProps(benchmark::State& state) { RunKernel(state, "dynamicProps", 1000000, 1e6); }
void BM_MethodCalls(benchmark::State& state) { RunKernel(state, "methodCalls", 1000000, 1e6); }
void BM_Closures(benchmark::State& state) { RunKernel(state, "closures", 1000000, 1e6); }
void BM_SortNumbers(benchmark::State& state) { RunKernel(state, "sortNumbers", 200000, 2e5); }
// 25,000 keys, four operations each.
void BM_IntMap(benchmark::State& state) { RunKernel(state, "intMap", 25000, 1e5); }
void BM_StringMap(benchmark::State& state) { RunKernel(state, "stringMap", 25000, 1e5); }
void BM_ObjectMap(benchmark::State& state) { RunKernel(state, "objectMap", 25000, 1e5); }

// haxe --interp on the same source: its own per-iteration figures.
void BM_HaxeInterp(benchmark::State& state) {
  const std::string command = "cd '" + RepoRoot() + "/bench/as3/kernels' && haxe -main BenchKernels --interp 2>&1";
  std::map<std::string, double> figures;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("haxe cannot be started");
      return;
    }
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      char name[64];
      double ns;
      if (std::sscanf(line, "%63s %lf", name, &ns) == 2) figures[name] = ns;
    }
    if (pclose(p) != 0 || figures.empty()) {
      state.SkipWithError("haxe --interp failed");
      return;
    }
  }
  for (const auto& f : figures) {
    state.counters[f.first + "_ns"] = f.second;
    const auto ours = OurFigures().find(f.first);
    if (ours != OurFigures().end() && ours->second > 0) state.counters[f.first + "_ratio"] = f.second / ours->second;
  }
}

}  // namespace

BENCHMARK(BM_SumInts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoopNumbers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FieldAccess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DynamicProps)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Closures)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IntMap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StringMap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ObjectMap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HaxeInterp)->Unit(benchmark::kMillisecond)->Iterations(1);
