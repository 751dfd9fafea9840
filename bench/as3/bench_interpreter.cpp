// Interpreter speed over Haxe kernels (bench/as3/kernels/BenchKernels.hx,
// compiled once at build time): an int sum loop, a Number loop, fib(27),
// typed field access, dynamic properties, method calls, closure calls, a
// comparator sort, three map workloads, 200 particles stepped through an
// Array and a Vector, a churn of string and int maps and a StringBuf of
// numbers, each as ns per loop iteration (per call for fib, per element
// for the sort, per operation for the maps, per step for the particles,
// per number for the buffer). BM_HaxeInterp, run last, runs the same source under
// `haxe --interp` several times, interleaved with runs of ours, and
// reports per kernel the median of haxe's time over ours and its spread.
#include "bench/as3/KernelsMovie.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

struct Kernel {
  const char* name;
  SInt32 n;
  // Iterations per call of the kernel, the unit of its figure.
  double perRun;
};

// fib(27) makes 635621 calls; the maps run 25,000 keys, four operations
// each.
constexpr Kernel kSumInts{"sumInts", 10000000, 1e7};
constexpr Kernel kLoopNumbers{"loopNumbers", 1000000, 1e6};
constexpr Kernel kFib{"fib", 27, 635621};
constexpr Kernel kFieldAccess{"fieldAccess", 1000000, 1e6};
constexpr Kernel kDynamicProps{"dynamicProps", 1000000, 1e6};
constexpr Kernel kMethodCalls{"methodCalls", 1000000, 1e6};
constexpr Kernel kClosures{"closures", 1000000, 1e6};
constexpr Kernel kSortNumbers{"sortNumbers", 200000, 2e5};
constexpr Kernel kIntMap{"intMap", 25000, 1e5};
constexpr Kernel kStringMap{"stringMap", 25000, 1e5};
constexpr Kernel kObjectMap{"objectMap", 25000, 1e5};
// The particles step 200 a sweep; the map churn runs six operations per
// key pair.
constexpr Kernel kParticles{"particles", 1000000, 1e6};
constexpr Kernel kParticlesVector{"particlesVector", 1000000, 1e6};
constexpr Kernel kMapChurn{"mapChurn", 50000, 3e5};
constexpr Kernel kBufNumbers{"bufNumbers", 400000, 4e5};
constexpr const Kernel* kKernels[] = {&kSumInts,     &kLoopNumbers,     &kFib,      &kFieldAccess, &kDynamicProps,
                                      &kMethodCalls, &kClosures,        &kSortNumbers, &kIntMap,  &kStringMap,
                                      &kObjectMap,   &kParticles,       &kParticlesVector, &kMapChurn, &kBufNumbers};

// The kernel's count and unit, over VYX_BENCH_DIVISOR=d when set (n / d,
// for slow runs under valgrind within the script time limit; fib(27)
// keeps its n).
Kernel Scaled(const Kernel& k) {
  Kernel scaled = k;
  if (const char* divisor = std::getenv("VYX_BENCH_DIVISOR")) {
    const int d = std::atoi(divisor);
    if (d > 1 && scaled.n > 1000) {
      scaled.n /= d;
      scaled.perRun /= d;
    }
  }
  return scaled;
}

// One call of the kernel: its seconds, or a negative value when it raised.
double TimeCall(Bench::KernelsMovie& movie, const Kernel& k) {
  const auto start = std::chrono::steady_clock::now();
  if (!movie.Call(k.name, k.n)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunKernel(benchmark::State& state, const Kernel& kernel) {
  const Kernel k = Scaled(kernel);
  Bench::KernelsMovie& movie = Bench::KernelsMovie::Get();
  if (!movie.IsReady()) {
    state.SkipWithError("the kernels' movie did not load");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    const double s = TimeCall(movie, k);
    if (s < 0) {
      state.SkipWithError("the kernel raised");
      return;
    }
    seconds += s;
  }
  state.counters["ns_per_iteration"] = seconds * 1e9 / (double(state.iterations()) * k.perRun);
}

void BM_SumInts(benchmark::State& state) { RunKernel(state, kSumInts); }
void BM_LoopNumbers(benchmark::State& state) { RunKernel(state, kLoopNumbers); }
void BM_Fib27(benchmark::State& state) { RunKernel(state, kFib); }
void BM_FieldAccess(benchmark::State& state) { RunKernel(state, kFieldAccess); }
void BM_DynamicProps(benchmark::State& state) { RunKernel(state, kDynamicProps); }
void BM_MethodCalls(benchmark::State& state) { RunKernel(state, kMethodCalls); }
void BM_Closures(benchmark::State& state) { RunKernel(state, kClosures); }
void BM_SortNumbers(benchmark::State& state) { RunKernel(state, kSortNumbers); }
void BM_IntMap(benchmark::State& state) { RunKernel(state, kIntMap); }
void BM_StringMap(benchmark::State& state) { RunKernel(state, kStringMap); }
void BM_ObjectMap(benchmark::State& state) { RunKernel(state, kObjectMap); }
void BM_Particles(benchmark::State& state) { RunKernel(state, kParticles); }
void BM_ParticlesVector(benchmark::State& state) { RunKernel(state, kParticlesVector); }
void BM_MapChurn(benchmark::State& state) { RunKernel(state, kMapChurn); }
void BM_BufNumbers(benchmark::State& state) { RunKernel(state, kBufNumbers); }

// One `haxe --interp` run of the kernels (without the string appends,
// which no ratio uses): its ns per iteration by kernel; empty when it
// failed.
std::map<std::string, double> RunHaxe() {
  const std::string command =
      "cd '" + RepoRoot() + "/bench/as3/kernels' && haxe -main BenchKernels -D noappend --interp 2>&1";
  std::map<std::string, double> figures;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return figures;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    char name[64];
    double ns;
    if (std::sscanf(line, "%63s %lf", name, &ns) == 2) figures[name] = ns;
  }
  if (pclose(p) != 0) figures.clear();
  return figures;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// haxe --interp against us, interleaved: kRounds rounds of one call of
// each of our kernels then one haxe run, so that both see the same
// machine load. Per kernel, <name>_ratio is the median of the rounds'
// haxe time over ours, <name>_ratio_min and _max its spread; <name>_ns
// and <name>_ours_ns are the median figures.
constexpr int kRounds = 7;

void BM_HaxeInterp(benchmark::State& state) {
  Bench::KernelsMovie& movie = Bench::KernelsMovie::Get();
  if (!movie.IsReady()) {
    state.SkipWithError("the kernels' movie did not load");
    return;
  }
  std::map<std::string, std::vector<double>> ours, haxe, ratios;
  for (auto _ : state) {
    // Translation and first-use work out of the timed calls.
    for (const Kernel* k : kKernels) {
      if (TimeCall(movie, Scaled(*k)) < 0) {
        state.SkipWithError("a kernel raised");
        return;
      }
    }
    for (int round = 0; round < kRounds; ++round) {
      std::map<std::string, double> ourNs;
      for (const Kernel* kernel : kKernels) {
        const Kernel k = Scaled(*kernel);
        const double s = TimeCall(movie, k);
        if (s < 0) {
          state.SkipWithError("a kernel raised");
          return;
        }
        ourNs[k.name] = s * 1e9 / k.perRun;
      }
      const std::map<std::string, double> haxeNs = RunHaxe();
      if (haxeNs.empty()) {
        state.SkipWithError("haxe --interp failed");
        return;
      }
      for (const auto& f : ourNs) {
        const auto h = haxeNs.find(f.first);
        if (h == haxeNs.end() || f.second <= 0) continue;
        ours[f.first].push_back(f.second);
        haxe[f.first].push_back(h->second);
        ratios[f.first].push_back(h->second / f.second);
      }
    }
  }
  for (const auto& r : ratios) {
    const std::string& name = r.first;
    state.counters[name + "_ratio"] = Median(r.second);
    state.counters[name + "_ratio_min"] = *std::min_element(r.second.begin(), r.second.end());
    state.counters[name + "_ratio_max"] = *std::max_element(r.second.begin(), r.second.end());
    state.counters[name + "_ns"] = Median(haxe[name]);
    state.counters[name + "_ours_ns"] = Median(ours[name]);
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
BENCHMARK(BM_Particles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParticlesVector)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MapChurn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BufNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HaxeInterp)->Unit(benchmark::kMillisecond)->Iterations(1);
