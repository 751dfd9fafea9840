// The object model's hot paths: slot lookup by name, reading a fixed
// slot, dynamic properties, a prototype hit, a scope-chain hit in the
// global object, and a native member call. References: the same keyed
// lookups in std::unordered_map, and a direct call of the thunk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "tests/as3/vm/TestVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;
using Ambrel::AS3::Test::TestVm;

namespace {

// Must stay above 17, since the keyed lookups below ask for prop17.
constexpr int kProperties = 32;

// Returns a Point (3, 4) with one reference that the caller must release, or null when the
// construction fails.
ScriptObject* MakePoint(TestVm& vm) {
  GcRef<ScriptObject> p;
  Value args[2];
  args[0].InitNumber(3);
  args[1].InitNumber(4);
  if (!vm->ConstructObjectByName(&p, "test.Point", 2, args)) return nullptr;
  ScriptObject* o = p.Get();
  // The GcRef drops its own reference on return, so the caller's has to be added first.
  o->AddRef();
  return o;
}

void BM_SlotLookup(benchmark::State& state) {
  TestVm vm;
  ScriptObject* p = MakePoint(vm);
  Multiname name = vm.Public("y");
  for (auto _ : state) {
    // Only the search by name is timed; the slot's value isn't read. The index is reset on each
    // pass so that every search starts alike.
    SInt32 index = -1;
    benchmark::DoNotOptimize(p->GetTraits()->FindSlot(name, &index, p));
  }
  p->Release();
}
BENCHMARK(BM_SlotLookup);

void BM_SlotRead(benchmark::State& state) {
  TestVm vm;
  ScriptObject* p = MakePoint(vm);
  Value pv;
  pv.InitObject(p);
  SInt32 index = -1;
  // The slot is found once, ahead of the loop, which leaves ReadSlot as the only VM work timed.
  SlotEntry* slot = p->GetTraits()->FindSlot(vm.Public("y"), &index, p);
  for (auto _ : state) {
    Value out;
    out.InitUndefined();
    vm->ReadSlot(slot, &out, pv, nullptr, false);
    benchmark::DoNotOptimize(out.mPayload.Number);
  }
  // pv and p each hold a reference to the same object, so both are released.
  pv.Release();
  p->Release();
}
BENCHMARK(BM_SlotRead);

// Get and set of one of kProperties dynamic properties by name.
// A plain object with the properties prop0 ... as an Object Value.
ScriptObject* MakeDynamicObject(TestVm& vm, Value* ov) {
  // The object ends up with two references, the returned one and the one in ov, and the callers
  // release both.
  ScriptObject* o = vm->MakeObject();
  ov->InitObject(o);
  char text[16];
  for (int i = 0; i < kProperties; ++i) {
    std::snprintf(text, sizeof text, "prop%d", i);
    Value v;
    v.InitInt(i);
    o->AddDynamicPropertyByString(vm.Str(text), v, 0);
  }
  return o;
}

void BM_DynamicGet(benchmark::State& state) {
  TestVm vm;
  Value ov;
  ScriptObject* o = MakeDynamicObject(vm, &ov);
  // The name is made outside the loop, so building it from text isn't part of the figure.
  Multiname name = vm.Public("prop17");
  for (auto _ : state) {
    Value out;
    out.InitUndefined();
    vm->GetPropertyOfValue(ov, name, &out);
    benchmark::DoNotOptimize(out.mPayload.Int);
  }
  ov.Release();
  o->Release();
}
BENCHMARK(BM_DynamicGet);

void BM_DynamicSet(benchmark::State& state) {
  TestVm vm;
  Value ov;
  ScriptObject* o = MakeDynamicObject(vm, &ov);
  Multiname name = vm.Public("prop17");
  Value v;
  v.InitInt(0);
  for (auto _ : state) {
    // Changes the integer in place, so each set stores a value different from the last.
    v.mPayload.Int++;
    benchmark::DoNotOptimize(vm->SetPropertyOfValue(ov, name, v));
  }
  ov.Release();
  o->Release();
}
BENCHMARK(BM_DynamicSet);

// The reference for keyed lookups: interned node pointer to a value.
void BM_UnorderedMapGet(benchmark::State& state) {
  TestVm vm;
  std::unordered_map<const ScriptStringNode*, int> map;
  char text[16];
  // Holds the strings for as long as the map is used, so the node pointers serving as its keys
  // stay valid.
  std::vector<ScriptString> names;
  for (int i = 0; i < kProperties; ++i) {
    std::snprintf(text, sizeof text, "prop%d", i);
    names.push_back(vm.Str(text));
    map[names.back().GetNode()] = i;
  }
  const ScriptStringNode* key = names[17].GetNode();
  // The result of find is used without a test because key is one of the names inserted above. The
  // hash works on the pointer, not on the characters.
  for (auto _ : state) benchmark::DoNotOptimize(map.find(key)->second);
}
BENCHMARK(BM_UnorderedMapGet);

// A name found on Object's prototype from a Point (two prototypes up).
void BM_PrototypeHit(benchmark::State& state) {
  TestVm vm;
  ScriptObject* p = MakePoint(vm);
  Value pv;
  pv.InitObject(p);
  ScriptObject* proto = vm->GetCoreClass(kCore_Object)->GetPrototype();
  Value v;
  v.InitInt(1);
  // The property goes on the prototype of this benchmark's own VM, so the Point itself doesn't
  // have the name and the lookup must go up the chain.
  proto->AddDynamicPropertyByString(vm.Str("shared"), v, 0);
  Multiname name = vm.Public("shared");
  for (auto _ : state) {
    Value out;
    out.InitUndefined();
    vm->GetPropertyOfValue(pv, name, &out);
    benchmark::DoNotOptimize(out.mPayload.Int);
  }
  pv.Release();
  p->Release();
}
BENCHMARK(BM_PrototypeHit);

// Four plain scope entries miss, the global object has the name.
void BM_ScopeChainHit(benchmark::State& state) {
  TestVm vm;
  Value v;
  v.InitInt(1);
  vm->GetGlobalObject()->AddDynamicPropertyByString(vm.Str("topLevel"), v, 0);
  for (int i = 0; i < 4; ++i) {
    ScriptObject* scope = vm->MakeObject();
    Value sv;
    sv.InitObject(scope);
    vm->GetScopeStack().PushBack(sv);
    // The local references are given up after the push, so the scope objects live on through the
    // stack's entries alone.
    sv.Release();
    scope->Release();
  }
  Multiname name = vm.Public("topLevel");
  for (auto _ : state) {
    PropertyRef ref;
    // This only resolves where the name lives; the property's value isn't fetched.
    vm->FindPropertyOnScopeChain(&ref, name, nullptr, vm->GetDefaultDomain());
    benchmark::DoNotOptimize(ref.IsFound());
  }
  // Empties the stack of the four entries pushed above before the VM is destroyed.
  vm->GetScopeStack().Destroy();
}
BENCHMARK(BM_ScopeChainHit);

// Reads two integers without looking at the argument count, so a caller must pass at least two;
// both benchmarks pass 1 and 2 and get 3.
void AddThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value* argv) {
  result->SetInt(argv[0].GetInt() + argv[1].GetInt());
}
const NativeMethodRecord kAdd = {AddThunk, nullptr, "add", nullptr, PackMethod(0, kMember_Method, 2, 2)};

void BM_NativeCall(benchmark::State& state) {
  TestVm vm;
  Value callee;
  // The callee is the bare thunk, called with an undefined receiver, so no member lookup or bound
  // object adds to the cost.
  callee.InitThunk(&kAdd);
  Value args[2];
  args[0].InitInt(1);
  args[1].InitInt(2);
  for (auto _ : state) {
    Value result;
    result.InitUndefined();
    vm->ExecuteValue(callee, Value::GetUndefinedConst(), &result, 2, args, false);
    benchmark::DoNotOptimize(result.mPayload.Int);
  }
}
BENCHMARK(BM_NativeCall);

void BM_DirectThunkCall(benchmark::State& state) {
  TestVm vm;
  Value args[2];
  args[0].InitInt(1);
  args[1].InitInt(2);
  NativeThunk thunk = kAdd.Thunk;
  // Hides the pointer's target from the compiler, which could otherwise inline AddThunk and leave
  // no call to measure. The gap to BM_NativeCall is then what ExecuteValue adds.
  benchmark::DoNotOptimize(thunk);
  Value self;
  self.InitUndefined();
  for (auto _ : state) {
    Value result;
    result.InitUndefined();
    thunk(&kAdd, vm.Get(), &self, &result, 2, args);
    benchmark::DoNotOptimize(result.mPayload.Int);
  }
}
BENCHMARK(BM_DirectThunkCall);

}  // namespace
