// Costs of playback on the main thread, against the 16.7 ms frame budget
// of a 60 Hz display:
// - one advance of a movie with 10,000 playing sprites: the active-list
//   walk, each sprite's frame commands (a move every frame) and the
//   render-tree capture;
// - GotoFrame from 5000 to 1 (and back) on a timeline that replaces one of
//   100 depths in every frame;
// - 10,000 timeline placements at random depths into one display list.
// Movies are written with the test SWF writer and played with the test
// script root.
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/TimelineCommands.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/display/TimelineTags.h"
#include "tests/movie/load/SwfWriter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using namespace Ambrel::Vyx::Test;

namespace {

Bytes Movie(const Bytes& body, uint16_t frames) {
  return SwfWriter::File("FWS", 10, Concat({Ambrel::Test::FileAttributes(0x08), body, Ambrel::Test::End()}), 0,
                         0x3C00, frames);
}

// A two-frame sprite that moves its shape every frame, placed 10,000
// times on a one-frame root.
Bytes ManySpritesMovie(int sprites) {
  SwfWriter inner;
  inner.Raw(Place(1, 1, 0)).Raw(Ambrel::Test::ShowFrame()).Raw(Move(1, 200)).Raw(Ambrel::Test::ShowFrame()).EndTag();
  Bytes body = Concat({ShapeTag(1), SwfWriter().Tag(39, SwfWriter().U16(2).U16(2).Raw(inner.GetBytes())).GetBytes()});
  SwfWriter places;
  for (int i = 0; i < sprites; ++i) places.Raw(Place(uint16_t(i + 1), 2, (i % 100) * 20));
  return Movie(Concat({body, places.GetBytes(), Ambrel::Test::ShowFrame()}), 1);
}

void BM_AdvanceManyPlayingSprites(benchmark::State& state) {
  const int sprites = int(state.range(0));
  TestMovieFixture f;
  if (!f.LoadAndPlay(ManySpritesMovie(sprites))) {
    state.SkipWithError("movie did not load");
    return;
  }
  f.Start(true);
  f.Step(2, true);  // the root stops; the sprites play on
  MovieImpl* m = f.GetMovie();
  const float dt = m->GetFrameTime();
  if (f.GetRoot()->GetDisplayList().GetCount() != UPInt(sprites)) {
    state.SkipWithError("sprites missing");
    return;
  }
  DisplayList& list = f.GetRoot()->GetDisplayList();
  UInt32 n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m->Advance(dt, 0, true));
    if (++n % 256 == 0) {
      // The test binding records every frame notification.
      state.PauseTiming();
      for (UPInt i = 0; i < list.GetCount(); ++i)
        static_cast<Vyx::Test::TestSprite*>(list.GetObject(i))->Binding.Frames.clear();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * sprites);
}

// Every frame k (1..frames-1) replaces the object at depth k % 100 + 1.
Bytes GotoMovie(int frames) {
  SwfWriter body;
  body.Raw(ShapeTag(1)).Raw(ShapeTag(2));
  for (int d = 1; d <= 100; ++d) body.Raw(Place(uint16_t(d), 1, d * 20));
  body.Raw(Ambrel::Test::ShowFrame());
  for (int k = 1; k < frames; ++k) {
    const uint16_t d = uint16_t(k % 100 + 1);
    body.Raw(Remove2(d)).Raw(Place(d, uint16_t(1 + k % 2), k)).Raw(Ambrel::Test::ShowFrame());
  }
  return Movie(body.GetBytes(), uint16_t(frames));
}

void BM_GotoFrame(benchmark::State& state) {
  const bool backward = state.range(0) != 0;
  static const Bytes movie = GotoMovie(5001);
  TestMovieFixture f;
  if (!f.LoadAndPlay(movie)) {
    state.SkipWithError("movie did not load");
    return;
  }
  f.Start(true);
  MovieImpl* m = f.GetMovie();
  const UInt32 from = backward ? 5000 : 1, to = backward ? 1 : 5000;
  for (auto _ : state) {
    state.PauseTiming();
    m->GotoFrame(from);
    m->Capture(false);
    state.ResumeTiming();
    m->GotoFrame(to);
    state.PauseTiming();
    if (m->GetCurrentFrame() != to) state.SkipWithError("goto missed");
    m->Capture(false);
    state.ResumeTiming();
  }
}

// 10,000 shapes placed at random timeline depths into the root's list.
void BM_DisplayListRandomInserts(benchmark::State& state) {
  const int count = int(state.range(0));
  TestMovieFixture f;
  if (!f.LoadAndPlay(Movie(Concat({ShapeTag(1), Ambrel::Test::ShowFrame()}), 1))) {
    state.SkipWithError("movie did not load");
    return;
  }
  f.Start(true);
  Sprite* root = f.GetRoot();
  MovieImpl* m = f.GetMovie();
  std::mt19937 rng(7);
  std::vector<SInt32> depths(size_t(count), 0);
  std::vector<DisplayObjectBase*> objects(size_t(count), nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    for (SInt32& d : depths) d = SInt32(rng() % 16384);
    for (DisplayObjectBase*& o : objects)
      o = new (m->GetHeap()) Vyx::Test::TestShapeObject(nullptr, f.GetDef(), f.GetScriptRoot(), root, 1);
    state.ResumeTiming();
    PlaceRecord record;
    for (int i = 0; i < count; ++i) {
      record.Depth = depths[size_t(i)];
      record.CharacterId = 1;
      root->GetDisplayList().AddDisplayObject(root, record, objects[size_t(i)], false);
    }
    state.PauseTiming();
    if (root->GetDisplayList().GetCount() != UPInt(count)) state.SkipWithError("inserts missing");
    for (DisplayObjectBase* o : objects) o->ReleaseLocal();
    root->GetDisplayList().Clear(root);
    m->Capture(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

}  // namespace

BENCHMARK(BM_AdvanceManyPlayingSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GotoFrame)->ArgName("backward")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayListRandomInserts)->Arg(10000)->Unit(benchmark::kMillisecond);
