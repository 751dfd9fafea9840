// Heap alloc/free against the C library's malloc/free on the same patterns.
#include "kernel/Heap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Ambrel;

namespace {

// Both structs offer the same static Alloc and Free pair, so the benchmark templates choose the
// allocator at compile time and run an identical loop for either one.
struct MallocApi {
  static void* Alloc(size_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
};
struct HeapApi {
  static void* Alloc(size_t n) { return Memory::Alloc(n); }
  static void Free(void* p) { Memory::Free(p); }
};

template <typename Api>
void BM_AllocFreePair(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  for (auto _ : state) {
    void* p = Api::Alloc(size);
    // Makes the pointer count as used. A compiler may otherwise remove a malloc and free pair
    // whose block is never touched.
    benchmark::DoNotOptimize(p);
    Api::Free(p);
  }
}

// 1000 live blocks of mixed sizes, freed in a shuffled order.
template <typename Api>
void BM_MixedBatch(benchmark::State& state) {
  const size_t maxSize = size_t(state.range(0));
  // The fixed seed gives both allocators the same sizes and the same free order.
  std::mt19937 rng(42);
  std::vector<size_t> sizes(1000);
  // The sizes run from 8 to maxSize + 7, so Arg(256) gives 8 to 263 bytes.
  for (size_t& s : sizes) s = 8 + rng() % maxSize;
  std::vector<size_t> order(sizes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<void*> blocks(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) blocks[i] = Api::Alloc(sizes[i]);
    benchmark::ClobberMemory();
    for (size_t i : order) Api::Free(blocks[i]);
  }
  // One item is an allocation together with its free.
  state.SetItemsProcessed(state.iterations() * int64_t(sizes.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_AllocFreePair, MallocApi)->Arg(32)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK_TEMPLATE(BM_AllocFreePair, HeapApi)->Arg(32)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK_TEMPLATE(BM_MixedBatch, MallocApi)->Arg(256)->Arg(4096);
BENCHMARK_TEMPLATE(BM_MixedBatch, HeapApi)->Arg(256)->Arg(4096);
