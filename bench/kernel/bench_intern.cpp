// Interning of short identifiers in a ScriptStringManager against
// std::unordered_map<std::string, int> on the same texts.
#include "kernel/ScriptString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Ambrel;

namespace {

// The texts are built on the first call and then shared, so building them stays outside the timed
// loops if the call comes before them. They run from "prop0" to "prop9999", all distinct, so an
// insert benchmark never meets a duplicate.
const std::vector<std::string>& Identifiers() {
  static std::vector<std::string> sTexts = [] {
    std::vector<std::string> texts;
    char buf[32];
    for (int i = 0; i < 10000; ++i) {
      std::snprintf(buf, sizeof(buf), "prop%d", i);
      texts.push_back(buf);
    }
    return texts;
  }();
  return sTexts;
}

// Created on the first call and kept for the rest of the run, so heap creation is not part of an
// iteration.
Heap* MovieHeap() {
  static Heap* sHeap = [] {
    HeapDesc desc;
    return Memory::GetGlobalHeap()->CreateHeap("BenchMovie", desc);
  }();
  return sHeap;
}

// Interns every text into a new manager, then frees it all.
void BM_InternDistinct(benchmark::State& state) {
  const auto& texts = Identifiers();
  std::vector<ScriptStringNode*> nodes(texts.size());
  for (auto _ : state) {
    // The manager lives inside the timed loop, so its construction and destruction count in the
    // result, as those of the map do in BM_UnorderedMapInsert.
    ScriptStringManager manager(MovieHeap());
    for (size_t i = 0; i < texts.size(); ++i) nodes[i] = manager.CreateNode(texts[i].data(), texts[i].size());
    benchmark::DoNotOptimize(nodes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_InternDistinct);

void BM_UnorderedMapInsert(benchmark::State& state) {
  const auto& texts = Identifiers();
  for (auto _ : state) {
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < texts.size(); ++i) map.emplace(texts[i], int(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_UnorderedMapInsert);

// Looks up texts that are already interned (and held).
void BM_InternExisting(benchmark::State& state) {
  const auto& texts = Identifiers();
  ScriptStringManager manager(MovieHeap());
  // The returned nodes are kept without a DropRef, so their texts stay interned and the timed loop
  // measures lookups, not inserts.
  for (const auto& t : texts) manager.CreateNode(t.data(), t.size());
  for (auto _ : state) {
    for (const auto& t : texts) {
      ScriptStringNode* node = manager.CreateNode(t.data(), t.size());
      benchmark::DoNotOptimize(node);
      // Gives back the reference this lookup took; otherwise the counts would grow with every
      // iteration.
      node->DropRef();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_InternExisting);

void BM_UnorderedMapFind(benchmark::State& state) {
  const auto& texts = Identifiers();
  std::unordered_map<std::string, int> map;
  for (size_t i = 0; i < texts.size(); ++i) map.emplace(texts[i], int(i));
  for (auto _ : state) {
    // Every find is a hit, as in BM_InternExisting, but there is no reference to take or drop.
    for (const auto& t : texts) benchmark::DoNotOptimize(map.find(t));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace
