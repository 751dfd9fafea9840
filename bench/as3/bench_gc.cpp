// The cycle collector: freeing many small garbage cycles, and examining a
// few candidate roots inside a large live graph.
#include "as3/vm/CycleCollector.h"
#include "tests/support/HeapCounts.h"

#include <benchmark/benchmark.h>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

// A graph node whose fields each own a counted reference. ForEachChild must show the collector the
// same fields that Set and the destructor count.
class BenchNode : public GcObject {
 public:
  explicit BenchNode(CycleCollector* c) : GcObject(c) {}
  ~BenchNode() override {
    for (BenchNode*& f : mField) ReleaseField(&f);
  }
  void ForEachChild(CycleCollector* c, GcChildVisitor v) override {
    for (BenchNode*& f : mField)
      if (f && !IsUncounted(f)) v(c, reinterpret_cast<GcObjectRoot**>(&f));
  }
  // n must not be null. It is referenced before the old value is released, since both may be the
  // same object, held only by this field.
  void Set(int i, BenchNode* n) {
    n->AddRef();
    ReleaseField(&mField[i]);
    mField[i] = n;
  }
  BenchNode* mField[3] = {};
};

using Ambrel::Test::GlobalAllocations;

// 10^5 two-object cycles made garbage, then collected.
void BM_CollectTwoObjectCycles(benchmark::State& state) {
  const int cycles = int(state.range(0));
  CycleCollector* gc = new CycleCollector();
  UPInt freed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < cycles; ++i) {
      BenchNode* a = new BenchNode(gc);
      BenchNode* b = new BenchNode(gc);
      a->Set(0, b);
      b->Set(0, a);
      // After these releases each node is held only by its partner, so counting alone cannot free
      // it; 100000 pairs leave 200000 objects to the collector.
      a->Release();
      b->Release();
    }
    state.ResumeTiming();
    CycleCollector::Statistics stats;
    gc->CollectCycles(0, false, &stats);
    freed += stats.Freed;
  }
  state.SetItemsProcessed(SInt64(freed));
  state.counters["freed_per_run"] = double(freed) / double(state.iterations());
  gc->Release();
}
BENCHMARK(BM_CollectTwoObjectCycles)->Arg(100000)->Unit(benchmark::kMillisecond);

// A live graph of n objects in rings, one candidate root per ring (each
// ring held from outside through that root): every candidate is examined
// and traces its ring.
void BM_LiveGraphCandidates(benchmark::State& state) {
  const int n = int(state.range(0));
  const int candidates = int(state.range(1));
  // n must be a multiple of candidates, or the links below would index past the array. 100000 and
  // 1000 give rings of 100: node 250 links to 251, node 299 back to 200.
  const int ring = n / candidates;
  CycleCollector* gc = new CycleCollector();
  BenchNode** nodes = static_cast<BenchNode**>(Memory::Alloc(sizeof(BenchNode*) * UPInt(n)));
  for (int i = 0; i < n; ++i) nodes[i] = new BenchNode(gc);
  for (int i = 0; i < n; ++i) {
    const int r = i / ring, j = i % ring;
    nodes[i]->Set(0, nodes[r * ring + (j + 1) % ring]);
  }
  // The creation references go only once every link is in place, or nodes would die unlinked. The
  // first node of each ring keeps its own.
  for (int i = 0; i < n; ++i)
    if (i % ring != 0) nodes[i]->Release();
  gc->CollectCycles(2, false, nullptr);
  UPInt roots = 0, scanned = 0, allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < candidates; ++k) {
      BenchNode* c = nodes[k * ring];
      // The count ends unchanged, but the release makes the node a candidate again for this run.
      c->AddRef();
      c->Release();
    }
    const UPInt before = GlobalAllocations();
    state.ResumeTiming();
    CycleCollector::Statistics stats;
    gc->CollectCycles(0, false, &stats);
    state.PauseTiming();
    allocations += GlobalAllocations() - before;
    roots += stats.RootsExamined;
    scanned += stats.Scanned;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(SInt64(roots));
  // The inverted rate is in seconds per root: 1000 roots in 50 microseconds give 5e-8, printed as
  // 50n.
  state.counters["ns_per_root"] =
      benchmark::Counter(double(roots), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["scanned_per_run"] = double(scanned) / double(state.iterations());
  state.counters["allocations"] = double(allocations);
  // Without its outside reference each ring is a garbage cycle, which the collection below has to
  // free before the collector itself is released.
  for (int k = 0; k < candidates; ++k) nodes[k * ring]->Release();
  gc->CollectCycles(2, false, nullptr);
  Memory::Free(nodes);
  gc->Release();
}
BENCHMARK(BM_LiveGraphCandidates)->Args({100000, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
