// Main of every benchmark program: starts the kernel, then runs the
// benchmarks the program registered.
#include "kernel/KernelSystem.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  Ambrel::KernelSystem::Init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
