// Values: copying and releasing runs of Values of primitive and counted
// kinds; a string-keyed table laid out like an object's dynamic
// properties (name -> attribute word and Value) against
// std::unordered_map on the same interned names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "as3/vm/Value.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmContainers.h"
#include "kernel/ScriptString.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

class BenchObject : public GcObject {
 public:
  BenchObject() : GcObject(nullptr) {}
  // There is nothing to visit, as the class holds no references to other objects.
  void ForEachChild(CycleCollector*, GcChildVisitor) override {}
};

constexpr int kRunLength = 1024;

// kind 0: ints and numbers; 1: strings; 2: objects; 3: a mix of all.
void FillRun(Value* run, int kind, ScriptStringNode* node, GcObject* obj) {
  for (int i = 0; i < kRunLength; ++i) {
    // The mix cycles by index: slot 0 is the number 0.0, slot 1 the string, slot 2 the object,
    // slot 3 the int 3. Over 1024 slots that is 342 primitives, 341 strings and 341 objects. All
    // string slots share one node and all object slots one object.
    const int k = kind == 3 ? i % 3 : kind;
    if (k == 0)
      (i & 1) ? run[i].InitInt(i) : run[i].InitNumber(i * 0.5);
    else if (k == 1)
      run[i].InitStringNode(node);
    else
      run[i].InitObject(obj);
  }
}

void BM_ValueCopyRelease(benchmark::State& state) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  // Declared after the manager, so it is destroyed before the manager its node comes from.
  ScriptString name(&strings, "name");
  BenchObject* obj = new BenchObject();
  std::vector<Value> source(kRunLength), copy(kRunLength);
  FillRun(source.data(), int(state.range(0)), name.GetNode(), obj);
  for (auto _ : state) {
    Value::CopyConstructRange(copy.data(), kRunLength, source.data());
    benchmark::DoNotOptimize(copy.data());
    // Each pass must give back what it copied: the next CopyConstructRange builds over these slots
    // as if they were empty, and unreleased references would pile up with every iteration.
    Value::ReleaseRange(copy.data(), kRunLength);
  }
  Value::ReleaseRange(source.data(), kRunLength);
  // Drops the function's own reference from new, once the run has released its values.
  obj->Release();
  state.SetItemsProcessed(state.iterations() * kRunLength);
}
// One run for each kind that FillRun knows.
BENCHMARK(BM_ValueCopyRelease)->ArgName("kind")->DenseRange(0, 3);

void BM_ValueAssign(benchmark::State& state) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  ScriptString name(&strings, "name");
  BenchObject* obj = new BenchObject();
  std::vector<Value> source(kRunLength), dest(kRunLength);
  FillRun(source.data(), int(state.range(0)), name.GetNode(), obj);
  // Assign replaces an existing value, so the slots need a valid one with nothing counted in it
  // before the first pass.
  for (Value& v : dest) v.InitUndefined();
  for (auto _ : state) {
    // The source is read one slot ahead, wrapping at the end: dest[0] gets source[1] and
    // dest[1023] gets source[0]. From the second pass on, a slot already holds the value it is
    // given.
    for (int i = 0; i < kRunLength; ++i) dest[i].Assign(source[(i + 1) % kRunLength]);
    benchmark::DoNotOptimize(dest.data());
  }
  Value::ReleaseRange(dest.data(), kRunLength);
  Value::ReleaseRange(source.data(), kRunLength);
  obj->Release();
  state.SetItemsProcessed(state.iterations() * kRunLength);
}
BENCHMARK(BM_ValueAssign)->ArgName("kind")->DenseRange(0, 3);

void BM_ValueArrayPush(benchmark::State& state) {
  Value v;
  v.InitInt(3);
  for (auto _ : state) {
    // Made anew in each iteration, so the time includes growing from empty and the destruction.
    ValueArray array(Memory::GetGlobalHeap());
    for (int i = 0; i < kRunLength; ++i) array.PushBack(v);
    benchmark::DoNotOptimize(array.GetItems());
  }
  state.SetItemsProcessed(state.iterations() * kRunLength);
}
BENCHMARK(BM_ValueArrayPush);

// Dynamic properties: interned names "p0", "p1", ... and as many missing.
struct PropertyEntry {
  UInt32 Attributes;
  CountedValue Data;
};

// The missing names are interned too, so looking one up fails in the table itself and not for want
// of a node. With n = 8 they are p0 to p7 and q0 to q7.
struct Names {
  explicit Names(ScriptStringManager* strings, size_t n) {
    char text[32];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(text, sizeof text, "p%zu", i);
      Present.push_back(ScriptString(strings, text));
      std::snprintf(text, sizeof text, "q%zu", i);
      Missing.push_back(ScriptString(strings, text));
    }
  }
  std::vector<ScriptString> Present, Missing;
};

// Hashing the address is enough because the names are interned: equal texts from one manager share
// a node. The map compares keys by pointer as well.
struct NodePtrHash {
  size_t operator()(const ScriptStringNode* n) const { return std::hash<const void*>()(n); }
};

// The table is built and destroyed inside the loop, so growth from empty is measured along with
// the inserts. BM_StdPropertyTableSet does the same for the map.
void BM_VmPropertyTableSet(benchmark::State& state) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  Names names(&strings, size_t(state.range(0)));
  PropertyEntry entry = {0, CountedValue()};
  entry.Data.SetInt(1);
  for (auto _ : state) {
    VmStringHash<PropertyEntry> table;
    for (const ScriptString& s : names.Present) table.Set(s, entry);
    benchmark::DoNotOptimize(table.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdPropertyTableSet(benchmark::State& state) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  Names names(&strings, size_t(state.range(0)));
  PropertyEntry entry = {0, CountedValue()};
  entry.Data.SetInt(1);
  for (auto _ : state) {
    // The keys are bare pointers that hold no reference; Names keeps the nodes alive for as long
    // as the map exists.
    std::unordered_map<const ScriptStringNode*, PropertyEntry, NodePtrHash> table;
    for (const ScriptString& s : names.Present) table[s.GetNode()] = entry;
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The table is filled once, before timing. Each pass looks up every present and every missing name
// in turn, so half the lookups hit: size 64 gives 128 lookups and found = 64, which is why the
// item count is doubled.
void BM_VmPropertyTableGet(benchmark::State& state) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  Names names(&strings, size_t(state.range(0)));
  VmStringHash<PropertyEntry> table;
  for (const ScriptString& s : names.Present) table.Set(s, PropertyEntry{0, CountedValue()});
  for (auto _ : state) {
    size_t found = 0;
    for (size_t i = 0; i < names.Present.size(); ++i) {
      found += table.Get(names.Present[i]) != nullptr;
      found += table.Get(names.Missing[i]) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_StdPropertyTableGet(benchmark::State& state) {
  ScriptStringManager strings(Memory::GetGlobalHeap());
  Names names(&strings, size_t(state.range(0)));
  std::unordered_map<const ScriptStringNode*, PropertyEntry, NodePtrHash> table;
  for (const ScriptString& s : names.Present) table[s.GetNode()] = PropertyEntry{0, CountedValue()};
  for (auto _ : state) {
    size_t found = 0;
    for (size_t i = 0; i < names.Present.size(); ++i) {
      // count gives 0 or 1 here, so found ends at the same total as in BM_VmPropertyTableGet.
      found += table.count(names.Present[i].GetNode());
      found += table.count(names.Missing[i].GetNode());
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

// Both tables run at the same sizes, so their results can be compared pair by pair.
BENCHMARK(BM_VmPropertyTableSet)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_StdPropertyTableSet)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_VmPropertyTableGet)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_StdPropertyTableGet)->Arg(8)->Arg(64)->Arg(1024);

}  // namespace
