// Keyboard focus navigation over 1,000 candidates (a grid of 40 rows of 25
// boxes, tops jittered within a row) on the root of an empty movie:
// - collecting the candidates and sorting them in reading order, against
//   std::sort of the same keys (and our sort of the bare keys);
// - one arrow move (Right from the grid's centre) through the movie,
//   against a brute-force scan for the nearest box to the right.
// Movies are played with the test script root.
#include "movie/display/FocusCandidates.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "tests/movie/display/FocusBox.h"
#include "tests/movie/display/TestScriptRoot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using namespace Ambrel::Vyx::Test;

namespace {

constexpr int kColumns = 25;
constexpr int kRows = 40;
constexpr UInt32 kKeyRight = 39;

// The movie with its boxes, placed in a shuffled order so that the
// collected list starts unsorted.
class FocusGrid {
 public:
  bool Make() {
    if (!mFixture.CreateEmptyMovie()) return false;
    mMovie = mFixture.GetMovie();
    std::mt19937 random(7);
    std::vector<int> order(kColumns * kRows);
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> jitter(0, 15);
    for (size_t i = 0; i < order.size(); ++i) {
      const float x = float(order[i] % kColumns) * 300, y = float(order[i] / kColumns) * 300 + float(jitter(random));
      const Render::RectF rect(x, y, x + 200, y + 200);
      mBoxes.push_back(PlaceFocusBox(mMovie->GetHeap(), mFixture.GetRoot(), SInt32(i) + 1, rect));
      FocusSortKey key;
      key.Rect = rect;
      key.Index = i;
      mKeys.push_back(key);
      if (order[i] == (kRows / 2) * kColumns + kColumns / 2) mCentre = mBoxes.back();
    }
    return mCentre != nullptr;
  }
  ~FocusGrid() {
    for (FocusBox* b : mBoxes) b->ReleaseLocal();
  }

  MovieImpl* mMovie = nullptr;
  std::vector<FocusBox*> mBoxes;
  std::vector<FocusSortKey> mKeys;
  FocusBox* mCentre = nullptr;

 private:
  TestMovieFixture mFixture;
};

void BM_CollectAndSortCandidates(benchmark::State& state) {
  FocusGrid grid;
  if (!grid.Make()) return state.SkipWithError("movie did not load");
  for (auto _ : state) {
    grid.mMovie->DropFocusCandidates();
    TabbableList* list = grid.mMovie->CollectFocusCandidates(0, false);
    benchmark::DoNotOptimize(list->Objects.GetDataPtr());
  }
  if (grid.mMovie->CollectFocusCandidates(0, false)->Objects.GetSize() != grid.mBoxes.size())
    state.SkipWithError("candidates missing");
  state.SetItemsProcessed(state.iterations() * SInt64(grid.mBoxes.size()));
}
BENCHMARK(BM_CollectAndSortCandidates)->Unit(benchmark::kMicrosecond);

// The keys are the collection's rectangles; rows stay more than a pixel
// apart, so the reading order is a strict weak order here.
void BM_SortKeysFocusSort(benchmark::State& state) {
  FocusGrid grid;
  if (!grid.Make()) return state.SkipWithError("movie did not load");
  std::vector<FocusSortKey> keys;
  for (auto _ : state) {
    keys = grid.mKeys;
    SortFocusKeys(keys.data(), keys.size(), false);
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * SInt64(keys.size()));
}
BENCHMARK(BM_SortKeysFocusSort)->Unit(benchmark::kMicrosecond);

void BM_SortKeysStdSort(benchmark::State& state) {
  FocusGrid grid;
  if (!grid.Make()) return state.SkipWithError("movie did not load");
  std::vector<FocusSortKey> keys;
  for (auto _ : state) {
    keys = grid.mKeys;
    std::sort(keys.begin(), keys.end(),
              [](const FocusSortKey& a, const FocusSortKey& b) { return IsBeforeInReadingOrder(a.Rect, b.Rect); });
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * SInt64(keys.size()));
}
BENCHMARK(BM_SortKeysStdSort)->Unit(benchmark::kMicrosecond);

// Right from the centre box over the collected list (the collection is
// kept between moves, as within one input pass).
void BM_ArrowMove(benchmark::State& state) {
  FocusGrid grid;
  if (!grid.Make()) return state.SkipWithError("movie did not load");
  grid.mMovie->SetKeyboardFocusTo(grid.mCentre, 0, MovieImpl::kFocusReason_Keyboard);
  CoreEvent key(kEvent_KeyDown, 0);
  key.KeyCode = kKeyRight;
  SInt32 chosen = -1;
  for (auto _ : state) {
    FocusMoveRecord record;
    grid.mMovie->MoveFocus(MovieEvent::kKeyDown, key, &record);
    chosen = record.Index;
    benchmark::DoNotOptimize(chosen);
  }
  if (chosen < 0) state.SkipWithError("no move");
}
BENCHMARK(BM_ArrowMove)->Unit(benchmark::kMicrosecond);

// The nearest box whose left edge lies right of the centre box, by the
// squared distance of the centres.
void BM_ArrowNearestBruteForce(benchmark::State& state) {
  FocusGrid grid;
  if (!grid.Make()) return state.SkipWithError("movie did not load");
  Render::RectF from;
  for (const FocusSortKey& k : grid.mKeys)
    if (grid.mBoxes[k.Index] == grid.mCentre) from = k.Rect;
  const float cx = (from.x1 + from.x2) * 0.5f, cy = (from.y1 + from.y2) * 0.5f;
  UPInt chosen = 0;
  for (auto _ : state) {
    float best = FLT_MAX;
    for (const FocusSortKey& k : grid.mKeys) {
      if (k.Rect.x1 <= from.x2) continue;
      const float dx = (k.Rect.x1 + k.Rect.x2) * 0.5f - cx, dy = (k.Rect.y1 + k.Rect.y2) * 0.5f - cy;
      const float d = dx * dx + dy * dy;
      if (d < best) best = d, chosen = k.Index;
    }
    benchmark::DoNotOptimize(chosen);
  }
}
BENCHMARK(BM_ArrowNearestBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
