// Vector.<int> and Vector.<Number> against Array on the same work, 10^6
// elements each, through the native entries: push (one element per call
// of the AS3 push method), indexed write and read through the property
// protocol (SetProperty and GetProperty with an index name), and sort
// with one compare function (a - b) through the AS3 sort method. The
// values are the same pseudo-random integers (int) or integers and
// halves (Number) for every container.
// Measured (Release, 15 cores, other builds running; medians of 3, ms,
// Vector against Array): push int 48 / 67, Number 48 / 68; indexed write
// int 41 / 24, Number 31 / 23; indexed read int 26 / 26, Number 22 / 22;
// sort int 600 / 764, Number 626 / 643.
#include <benchmark/benchmark.h>

#include <vector>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/PropertyRef.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr UInt32 kCount = 1000000;

enum class Container { VectorInt, VectorNumber, ArrayInt, ArrayNumber };

bool HoldsInts(Container c) { return c == Container::VectorInt || c == Container::ArrayInt; }

std::vector<double> MakeNumbers(bool ints) {
  std::vector<double> numbers(kCount);
  UInt32 seed = 2463534242u;
  for (double& d : numbers) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    d = ints ? double(SInt32(seed % (2 * kCount)) - SInt32(kCount)) : double(seed % (2 * kCount)) / 2;
  }
  return numbers;
}

CountedValue ElementValue(bool ints, double d) {
  CountedValue v;
  if (ints)
    v.SetInt(SInt32(d));
  else
    v.SetNumber(d);
  return v;
}

// A new empty container.
CountedValue MakeContainer(Test::LibraryVm& vm, Container c) {
  CountedValue out;
  switch (c) {
    case Container::VectorInt:
      vm->GetVectorIntClass()->Construct(&out, 0, nullptr, false);
      break;
    case Container::VectorNumber:
      vm->GetVectorDoubleClass()->Construct(&out, 0, nullptr, false);
      break;
    case Container::ArrayInt:
    case Container::ArrayNumber:
      if (ScriptObject* array = vm->MakeArray()) out.AdoptObject(array);
      break;
  }
  return out;
}

// The AS3 method of the receiver, ready for ExecuteValue.
CountedValue Method(Test::LibraryVm& vm, const Value& receiver, const char* name) {
  const Multiname multiname(vm->GetAS3Namespace(), vm.Str(name));
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, receiver, multiname, PropertyLookupMode::Full);
  CountedValue method;
  if (ref.IsFound()) ref.GetValue(vm.Get(), &method, false, &multiname);
  return method;
}

// A container holding the numbers, filled through push.
CountedValue Filled(Test::LibraryVm& vm, Container c, const std::vector<double>& numbers) {
  CountedValue self = MakeContainer(vm, c);
  CountedValue push = Method(vm, self, "push");
  for (double d : numbers) {
    CountedValue arg = ElementValue(HoldsInts(c), d), result;
    vm->ExecuteValue(push, self, &result, 1, &arg, false);
  }
  return self;
}

// A copy of source's elements in a new container of the same kind.
CountedValue Copy(Test::LibraryVm& vm, Container c, const Value& source) {
  CountedValue copy = MakeContainer(vm, c);
  if (VectorObject* vector = AsVectorObject(copy)) {
    vector->GetStore().Assign(AsVectorObject(source)->GetStore());
    return copy;
  }
  AsArrayObject(copy)->GetStorage().Assign(AsArrayObject(source)->GetStorage());
  return copy;
}

bool Usable(benchmark::State& state, Test::LibraryVm& vm, const Value& self) {
  if (GetScriptObject(self) && !vm->IsExceptionPending()) return true;
  state.SkipWithError("no container");
  return false;
}

void Push(benchmark::State& state, Container c) {
  Test::LibraryVm vm;
  const std::vector<double> numbers = MakeNumbers(HoldsInts(c));
  std::vector<CountedValue> args;
  args.reserve(kCount);
  for (double d : numbers) args.push_back(ElementValue(HoldsInts(c), d));
  CountedValue self;
  for (auto _ : state) {
    state.PauseTiming();
    self = MakeContainer(vm, c);
    CountedValue push = Method(vm, self, "push");
    if (!Usable(state, vm, self)) return;
    state.ResumeTiming();
    CountedValue result;
    for (UInt32 i = 0; i < kCount; ++i) vm->ExecuteValue(push, self, &result, 1, &args[i], false);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void IndexWrite(benchmark::State& state, Container c) {
  Test::LibraryVm vm;
  const std::vector<double> numbers = MakeNumbers(HoldsInts(c));
  CountedValue self = Filled(vm, c, numbers);
  if (!Usable(state, vm, self)) return;
  ScriptObject* object = GetScriptObject(self);
  NamespaceObject* pub = vm->GetPublicNamespace();
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCount; ++i) {
      CountedValue index, element = ElementValue(HoldsInts(c), numbers[kCount - 1 - i]);
      index.SetUInt(i);
      object->SetProperty(Multiname(pub, index), element);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void IndexRead(benchmark::State& state, Container c) {
  Test::LibraryVm vm;
  CountedValue self = Filled(vm, c, MakeNumbers(HoldsInts(c)));
  if (!Usable(state, vm, self)) return;
  ScriptObject* object = GetScriptObject(self);
  NamespaceObject* pub = vm->GetPublicNamespace();
  for (auto _ : state) {
    double sum = 0;
    for (UInt32 i = 0; i < kCount; ++i) {
      CountedValue index, element;
      index.SetUInt(i);
      object->GetProperty(Multiname(pub, index), &element);
      double d = 0;
      element.ToNumber(&d);
      sum += d;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// a - b.
void AscendingThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  double a = 0, b = 0;
  if (argc == 2 && argv[0].ToNumber(&a) && argv[1].ToNumber(&b)) result->SetNumber(a - b);
}
const NativeMethodRecord kAscending = {AscendingThunk, nullptr, "ascending", nullptr,
                                       PackMethod(0, kMember_Method, 0, 2)};

void Sort(benchmark::State& state, Container c) {
  Test::LibraryVm vm;
  CountedValue source = Filled(vm, c, MakeNumbers(HoldsInts(c)));
  if (!Usable(state, vm, source)) return;
  CountedValue compare;
  compare.InitThunk(&kAscending);
  CountedValue self;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous copy goes outside the timed part.
    self = Copy(vm, c, source);
    CountedValue sort = Method(vm, self, "sort"), result;
    state.ResumeTiming();
    vm->ExecuteValue(sort, self, &result, 1, &compare, false);
    benchmark::DoNotOptimize(result);
  }
  if (vm->IsExceptionPending()) state.SkipWithError("sort raised");
  state.SetItemsProcessed(state.iterations() * kCount);
}

#define VYX_VECTOR_BENCH(work)                                                                    \
  void BM_##work##VectorInt(benchmark::State& state) { work(state, Container::VectorInt); }       \
  void BM_##work##ArrayInt(benchmark::State& state) { work(state, Container::ArrayInt); }         \
  void BM_##work##VectorNumber(benchmark::State& state) { work(state, Container::VectorNumber); } \
  void BM_##work##ArrayNumber(benchmark::State& state) { work(state, Container::ArrayNumber); }   \
  BENCHMARK(BM_##work##VectorInt)->Unit(benchmark::kMillisecond);                                 \
  BENCHMARK(BM_##work##ArrayInt)->Unit(benchmark::kMillisecond);                                  \
  BENCHMARK(BM_##work##VectorNumber)->Unit(benchmark::kMillisecond);                              \
  BENCHMARK(BM_##work##ArrayNumber)->Unit(benchmark::kMillisecond)

VYX_VECTOR_BENCH(Push);
VYX_VECTOR_BENCH(IndexWrite);
VYX_VECTOR_BENCH(IndexRead);
VYX_VECTOR_BENCH(Sort);

}  // namespace
