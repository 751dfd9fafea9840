// HashSet and Hash against std::unordered_set / std::unordered_map on the
// same keys: inserting, finding present keys and missing keys.
#include "kernel/HashSet.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Ambrel;

namespace {

std::vector<UInt32> MakeKeys(size_t n, UInt32 seed) {
  std::mt19937 rng(seed);
  std::vector<UInt32> keys(n);
  for (UInt32& k : keys) k = rng();
  return keys;
}

void BM_HashSetInsert(benchmark::State& state) {
  std::vector<UInt32> keys = MakeKeys(size_t(state.range(0)), 1);
  for (auto _ : state) {
    HashSet<UInt32> set;
    for (UInt32 k : keys) set.Add(k);
    benchmark::DoNotOptimize(set.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdSetInsert(benchmark::State& state) {
  std::vector<UInt32> keys = MakeKeys(size_t(state.range(0)), 1);
  for (auto _ : state) {
    std::unordered_set<UInt32> set;
    for (UInt32 k : keys) set.insert(k);
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashSetFind(benchmark::State& state) {
  std::vector<UInt32> keys = MakeKeys(size_t(state.range(0)), 1);
  std::vector<UInt32> missing = MakeKeys(keys.size(), 2);
  HashSet<UInt32> set;
  for (UInt32 k : keys) set.Add(k);
  for (auto _ : state) {
    size_t found = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      found += set.Get(keys[i]) != nullptr;
      found += set.Get(missing[i]) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_StdSetFind(benchmark::State& state) {
  std::vector<UInt32> keys = MakeKeys(size_t(state.range(0)), 1);
  std::vector<UInt32> missing = MakeKeys(keys.size(), 2);
  std::unordered_set<UInt32> set(keys.begin(), keys.end());
  for (auto _ : state) {
    size_t found = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      found += set.count(keys[i]);
      found += set.count(missing[i]);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_HashMapSetGet(benchmark::State& state) {
  std::vector<UInt32> keys = MakeKeys(size_t(state.range(0)), 3);
  for (auto _ : state) {
    Hash<UInt32, UInt32> map;
    for (UInt32 k : keys) map.Set(k, k + 1);
    UInt32 sum = 0;
    for (UInt32 k : keys) sum += *map.Get(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapSetGet(benchmark::State& state) {
  std::vector<UInt32> keys = MakeKeys(size_t(state.range(0)), 3);
  for (auto _ : state) {
    std::unordered_map<UInt32, UInt32> map;
    for (UInt32 k : keys) map[k] = k + 1;
    UInt32 sum = 0;
    for (UInt32 k : keys) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_HashSetInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdSetInsert)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashSetFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdSetFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashMapSetGet)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapSetGet)->Arg(1000)->Arg(100000);
