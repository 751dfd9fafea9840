// VectorSort - sort(comparator, options) of the typed Vector classes.
//
// The elements are first copied out as counted Values; the quicksort
// permutes those copies and every comparison reads them. A comparator
// that pushes into the vector, empties it or makes its array move
// therefore never touches what the sort reads: the sorted copies replace
// the contents afterwards (or fill the new vector of RETURNINDEXEDARRAY).
#include "as3/lib/toplevel/ArraySort.h"
#include "as3/lib/toplevel/VectorMethods.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// With a comparator only these two option bits have an effect.
constexpr UInt32 kSort_UniqueSort = 4;
constexpr UInt32 kSort_ReturnIndexedArray = 8;

// Counted copies of a vector's elements as Values, in the VM heap; the
// sort permutes them.
class Snapshot {
 public:
  explicit Snapshot(Heap* heap) { mValues.GetHeapPolicy().mpHeap = heap; }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { Value::ReleaseRange(mValues.GetDataPtr(), mCount); }

  // Copies every element of store; false with MemoryError pending.
  bool Take(VirtualMachine* vm, const VectorBase& store) {
    const UInt32 n = store.GetLength();
    if (!mValues.Resize(n)) return FailOutOfMemory(vm);
    for (; mCount < n; ++mCount) store.InitAt(mCount, &mValues[mCount]);
    return true;
  }
  UInt32 GetCount() const { return mCount; }
  Value* GetData() { return mValues.GetDataPtr(); }
  const Value& operator[](UInt32 i) const { return mValues[i]; }

 private:
  ArrayBase<Value, ArrayHeapDynamic> mValues;
  UInt32 mCount = 0;
};

// Makes target hold the sorted elements (its length becomes their
// count). An exception pending on entry stays pending; false with
// MemoryError pending when the array could not be sized.
bool WriteSorted(VirtualMachine* vm, const Snapshot& sorted, VectorBase* target) {
  CountedValue pending;
  const bool hadException = vm->IsExceptionPending();
  if (hadException) {
    pending = vm->GetPendingException();
    vm->ClearException();
  }
  const UInt32 n = sorted.GetCount();
  const bool sized = target->Resize(n);
  if (sized) {
    for (UInt32 i = 0; i < n; ++i) target->StoreAt(i, sorted[i]);
  }
  if (hadException) vm->SetPendingException(pending);
  return sized;
}

// UNIQUESORT: true when a comparator call on two neighbours gives 0 (a
// call that raised or whose result had no number).
bool FindsEqualNeighbours(VirtualMachine* vm, const SortComparator& comparator, const Snapshot& sorted) {
  for (UInt32 i = 1; i < sorted.GetCount(); ++i) {
    if (comparator.Compare(vm, sorted[i - 1], sorted[i]) == 0) return true;
  }
  return false;
}

void SortWithComparator(VirtualMachine* vm, VectorObject* vector, const Value& function, UInt32 options,
                        Value* result) {
  VectorBase& store = vector->GetStore();
  Snapshot sorted(vm->GetHeap());
  if (!sorted.Take(vm, store)) return;
  const SortComparator comparator(vm, function);
  auto less = [vm, &comparator](const Value& a, const Value& b) {
    return comparator.Compare(vm, a, b) < 0;
  };
  // An inconsistent comparator ends the sort early: the order reached
  // stands.
  QuickSortChecked(sorted.GetData(), 0, SPInt(sorted.GetCount()), less);

  if ((options & kSort_UniqueSort) && FindsEqualNeighbours(vm, comparator, sorted)) {
    result->SetNull();
    return;
  }
  if (options & kSort_ReturnIndexedArray) {
    CountedValue made;
    if (!MakeEmptyVectorLike(vector, &made)) return;
    if (WriteSorted(vm, sorted, &AsVectorObject(made)->GetStore())) result->Assign(made);
    return;
  }
  // The length is unchanged (unless the comparator changed it), so a
  // fixed vector sorts too.
  if (WriteSorted(vm, sorted, &store)) result->AssignObject(vector);
}

}  // namespace

void VectorSortThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  if (argc == 0 || !IsCallableValue(argv[0])) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  UInt32 options = 0;
  if (argc > 1) {
    SInt32 bits;
    if (!argv[1].ToInt32(&bits)) {
      vm->ThrowTypeError(kError_CoercionFailed);
      return;
    }
    options = UInt32(bits);
  }
  VectorObject* vector = GetThisVector(*thisValue);
  // The comparator may drop the last other reference to either.
  GcRef<ScriptObject> hold(vector);
  const CountedValue comparator(argv[0]);
  SortWithComparator(vm, vector, comparator, options, result);
}

}  // namespace AS3
}  // namespace Ambrel
