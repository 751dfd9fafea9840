// Interpreter speed over Haxe kernels (bench/as3/kernels/BenchKernels.hx,
// compiled once at build time): an int sum loop, a Number loop, fib(27),
// typed field access and dynamic properties, each as ns per loop
// iteration (per call for fib). BM_HaxeInterp runs the same source under
// `haxe --interp` once and reports its own figures as the outside
// reference.
#include "bench/as3/KernelsMovie.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

std::string RepoRoot() {
  const std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

void RunKernel(benchmark::State& state, const char* kernel, SInt32 n, double perRun) {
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
  state.counters["ns_per_iteration"] = seconds * 1e9 / (double(state.iterations()) * perRun);
}

void BM_SumInts(benchmark::State& state) { RunKernel(state, "sumInts", 10000000, 1e7); }
void BM_LoopNumbers(benchmark::State& state) { RunKernel(state, "loopNumbers", 1000000, 1e6); }
// fib(27) makes 635621 calls.
void BM_Fib27(benchmark::State& state) { RunKernel(state, "fib", 27, 635621); }
void BM_FieldAccess(benchmark::State& state) { RunKernel(state, "fieldAccess", 1000000, 1e6); }
void BM_DynamicProps(benchmark::State& state) { RunKernel(state, "dynamicProps", 1000000, 1e6); }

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
  for (const auto& f : figures) state.counters[f.first + "_ns"] = f.second;
}

}  // namespace

BENCHMARK(BM_SumInts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoopNumbers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fib27)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FieldAccess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DynamicProps)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HaxeInterp)->Unit(benchmark::kMillisecond)->Iterations(1);
