// Script drawing against direct drawing: a frame of a movie whose
// enterFrame listener redraws a Shape through Graphics (100,000 lineTo
// calls, or 10,000 drawCircle calls), against the same edges written
// into a drawing context from C++ (the curves of drawCircle's outline)
// and flushed the way the movie's advance flushes it.
// Measured (Release, 15 cores shared with test runs; median of 5, CPU
// time): 100k lineTo 19.2 ms from the movie, 9.2 ms direct; 10k
// drawCircle 12.9 ms from the movie, 11.7 ms direct.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "as3/lib/PlayerLibrary.h"
#include "as3/root/ScriptSupport.h"
#include "bench/as3/BenchLog.h"
#include "kernel/MessageLog.h"
#include "movie/display/DrawingContext.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

using Bench::CountingLog;

// A playing instance of a benchmark movie with its log.
class PlayedMovie {
 public:
  explicit PlayedMovie(const char* path) : mLoader(nullptr, nullptr) {
    mpSaved = MessageLog::GetGlobalLog();
    MessageLog::SetGlobalLog(&mLog);
    mLoader.SetLog(&mLog);
    mSupport = Ptr<State>::Adopt(new AS3::ScriptSupport(AS3::GetPlayerServices()));
    mLoader.SetState(kStateId_AS3Support, mSupport.Get());
    mpDef = mLoader.CreateMovie(path, kLoad_Inline, 0, true);
    mpMovie = mpDef ? mpDef->CreateInstance(nullptr, false, nullptr, 0) : nullptr;
    if (mpMovie) mpMovie->Advance(0.0f, 0, false);
  }
  ~PlayedMovie() {
    if (mpMovie) mpMovie->Release();
    if (mpDef) mpDef->Release();
    MessageLog::SetGlobalLog(mpSaved);
  }
  // Started, printed its line and reported no error.
  bool Ready() const { return mpMovie && mLog.Traces != 0 && mLog.Others == 0; }
  MovieImpl* Movie() const { return mpMovie; }
  const CountingLog& Log() const { return mLog; }

 private:
  CountingLog mLog;
  MessageLog* mpSaved;
  MovieLoader mLoader;
  Ptr<State> mSupport;
  MovieDef* mpDef = nullptr;
  MovieImpl* mpMovie = nullptr;
};

void AdvanceFrames(benchmark::State& state, const char* path) {
  PlayedMovie played(path);
  if (!played.Ready()) {
    state.SkipWithError("the benchmark movie did not start cleanly");
    return;
  }
  const float frameTime = played.Movie()->GetFrameTime();
  for (auto _ : state) played.Movie()->Advance(frameTime, 0, false);
  if (played.Log().Others != 0) state.SkipWithError("script errors while running");
}

void BM_MovieLineTo100k(benchmark::State& state) { AdvanceFrames(state, VYX_BENCH_LINES_SWF); }
BENCHMARK(BM_MovieLineTo100k)->Unit(benchmark::kMillisecond);

void BM_MovieDrawCircle10k(benchmark::State& state) { AdvanceFrames(state, VYX_BENCH_CIRCLES_SWF); }
BENCHMARK(BM_MovieDrawCircle10k)->Unit(benchmark::kMillisecond);

// A drawing context of a played movie (the lines movie; its own Shape
// stays idle as no frame advances).
template <typename Draw>
void DrawDirect(benchmark::State& state, Draw draw) {
  PlayedMovie played(VYX_BENCH_LINES_SWF);
  Ptr<DrawingContext> drawing =
      played.Movie() ? Ptr<DrawingContext>::Adopt(played.Movie()->CreateDrawingContext()) : nullptr;
  if (!drawing) {
    state.SkipWithError("no drawing context");
    return;
  }
  for (auto _ : state) {
    drawing->NewShape();
    draw(drawing.Get());
    drawing->FlushShape();
  }
}

void BM_DirectLineTo100k(benchmark::State& state) {
  DrawDirect(state, [](DrawingContext* d) {
    d->SetLineStyle(20.0f, 0xFF0000FF, false, 0, 0, 0, 3.0f);
    d->FinishPath(false);
    d->MoveTo(0, 0);
    for (int i = 0; i < 100000; ++i) d->LineTo(float((i % 500) * 20), float(((i * 7) % 300) * 20));
  });
}
BENCHMARK(BM_DirectLineTo100k)->Unit(benchmark::kMillisecond);

void BM_DirectDrawCircle10k(benchmark::State& state) {
  DrawDirect(state, [](DrawingContext* d) {
    const float t = 0.41421357f, s = 0.70710677f;
    d->FinishPath(true);
    d->BeginSolidFill(0xFFFF0000);
    for (int i = 0; i < 10000; ++i) {
      const float x = float(i % 500), y = float((i * 7) % 300), r = float(5 + i % 20);
      const auto curve = [d](float cx, float cy, float ax, float ay) {
        d->CurveTo(cx * 20, cy * 20, ax * 20, ay * 20);
      };
      d->MoveTo((x + r) * 20, y * 20);
      curve(x + r, y + r * t, x + r * s, y + r * s);
      curve(x + r * t, y + r, x, y + r);
      curve(x - r * t, y + r, x - r * s, y + r * s);
      curve(x - r, y + r * t, x - r, y);
      curve(x - r, y - r * t, x - r * s, y - r * s);
      curve(x - r * t, y - r, x, y - r);
      curve(x + r * t, y - r, x + r * s, y - r * s);
      curve(x + r, y - r * t, x + r, y);
    }
    d->FinishPath(true);
    d->EndFill();
  });
}
BENCHMARK(BM_DirectDrawCircle10k)->Unit(benchmark::kMillisecond);

}  // namespace
