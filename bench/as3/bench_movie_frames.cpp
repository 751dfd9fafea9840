// One frame of a movie whose root clip holds 1,000 sprites, each with an
// enterFrame listener (a Haxe movie): the movie's advance by one frame
// time, which queues and dispatches the 1,000 enterFrame events and runs
// the frame-constructed phase.
// Measured (Release, 15 cores, other builds running; median of 5): 992 us
// per frame.
#include <benchmark/benchmark.h>

#include "bench/as3/BenchMovie.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

void BM_AdvanceFrame1000Sprites(benchmark::State& state) {
  Bench::ScriptMovie script(VYX_BENCH_SPRITES_SWF);
  MovieImpl* movie = script.GetMovie();
  if (!movie) {
    state.SkipWithError("the benchmark movie does not play");
    return;
  }
  if (script.Log.Traces == 0 || script.Log.Others != 0) state.SkipWithError("the benchmark movie did not start cleanly");
  const float frameTime = movie->GetFrameTime();
  for (auto _ : state) movie->Advance(frameTime, 0, false);
  state.counters["listeners"] = 1000;
  if (script.Log.Others != 0) state.SkipWithError("script errors while running");
}
BENCHMARK(BM_AdvanceFrame1000Sprites)->Unit(benchmark::kMicrosecond);

}  // namespace
