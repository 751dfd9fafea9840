// Benchmark support: the Haxe kernels' movie (bench/as3/kernels/
// BenchKernels.hx, compiled at build time into VYX_BENCH_KERNELS_SWF) run
// headless once per program; its static functions are then called with
// an iteration count. One instance, made on first use and kept to exit.
#ifndef AMBREL_BENCH_AS3_KERNELSMOVIE_H
#define AMBREL_BENCH_AS3_KERNELSMOVIE_H

#include <cstdio>

#include "tests/as3/vm/exec/MovieRunner.h"

namespace Ambrel {
namespace AS3 {
namespace Bench {

class KernelsMovie {
 public:
  static KernelsMovie& Get() {
    static KernelsMovie* k = new KernelsMovie;
    return *k;
  }
  bool IsReady() const { return mReady; }
  // kernel(n) of BenchKernels into *resultOut (may be null); false when
  // it raised.
  bool Call(const char* kernel, SInt32 n, CountedValue* resultOut = nullptr) {
    Test::LibraryVm& vm = mRunner.GetVm();
    CountedValue arg;
    arg.SetInt(n);
    CountedValue result;
    const bool ok = vm.CallMethod(mClassValue, kernel, &result, 1, &arg);
    if (!ok || vm->IsExceptionPending()) {
      const Test::Error e = vm.TakeError();
      std::fprintf(stderr, "%s raised %s %d\n", kernel, e.first.c_str(), int(e.second));
      return false;
    }
    if (resultOut) *resultOut = result;
    return true;
  }

 private:
  KernelsMovie() {
    const Test::MovieRun run = mRunner.Run(VYX_BENCH_KERNELS_SWF);
    if (!run.Failure.empty() || !run.Reports.empty()) {
      std::fprintf(stderr, "the kernels' movie failed: %s%s\n", run.Failure.c_str(), run.Reports.c_str());
      return;
    }
    ClassObject* kernels = mRunner.GetVm().Class("BenchKernels");
    if (!kernels) return;
    // The player's default script time limit: its checks are part of what
    // is measured.
    mRunner.GetVm()->SetScriptTimeout(15000);
    mClassValue.AssignClass(kernels);
    mReady = true;
  }

  Test::MovieRunner mRunner;
  CountedValue mClassValue;
  bool mReady = false;
};

}  // namespace Bench
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_BENCH_AS3_KERNELSMOVIE_H
