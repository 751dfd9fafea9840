// VectorSort - sort(comparator, options) of the typed Vector classes.
//
// The elements are first copied into a private store of the vector's own
// kind (strings and Values counted); the quicksort permutes indices into
// that copy and every comparison reads from it. A comparator that pushes
// into the vector, empties it or makes its array move therefore never
// touches what the sort reads: the sorted copy replaces the contents
// afterwards (or fills the new vector of RETURNINDEXEDARRAY).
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

typedef ArrayBase<UInt32, ArrayHeapDynamic> IndexArray;

bool ThrowOutOfMemory(VirtualMachine* vm) {
  vm->ThrowMemoryError(ErrorInfo(kVectorError_OutOfMemory, vm));
  return false;
}

// The comparator's answer for the elements at a and b of the snapshot.
int CompareAt(VirtualMachine* vm, const Value& comparator, const VectorBase& snapshot, UInt32 a, UInt32 b) {
  CountedValue x, y;
  snapshot.GetAt(a, &x);
  snapshot.GetAt(b, &y);
  return SortCallCompareFunction(vm, comparator, x, y);
}

// Makes target hold the snapshot's elements in order (the length becomes
// order's count). An exception pending on entry stays pending; false
// with MemoryError pending when the array could not be sized.
bool WriteSorted(VirtualMachine* vm, const VectorBase& snapshot, const IndexArray& order, VectorBase* target) {
  CountedValue pending;
  const bool hadException = vm->IsExceptionPending();
  if (hadException) {
    pending = vm->GetPendingException();
    vm->ClearException();
  }
  const UInt32 n = UInt32(order.GetSize());
  const bool sized = target->Resize(n);
  if (sized) {
    CountedValue element;
    for (UInt32 i = 0; i < n; ++i) {
      snapshot.GetAt(order[i], &element);
      target->StoreAt(i, element);
    }
  }
  if (hadException) vm->SetPendingException(pending);
  return sized;
}

// UNIQUESORT: true when a comparator call on two neighbours gives 0 (a
// call that raised or whose result had no number).
bool FindsEqualNeighbours(VirtualMachine* vm, const Value& comparator, const VectorBase& snapshot,
                          const IndexArray& order) {
  for (UPInt i = 1; i < order.GetSize(); ++i) {
    if (CompareAt(vm, comparator, snapshot, order[i - 1], order[i]) == 0) return true;
  }
  return false;
}

void SortWithComparator(VirtualMachine* vm, VectorObject* vector, const Value& comparator, UInt32 options,
                        Value* result) {
  VectorBase& store = vector->GetStore();
  VectorBase snapshot(vm, store.GetKind(), store.GetElementClass());
  if (!snapshot.Assign(store)) return;
  const UInt32 n = snapshot.GetLength();
  IndexArray order;
  order.GetHeapPolicy().mpHeap = vm->GetHeap();
  if (!order.Resize(n)) {
    ThrowOutOfMemory(vm);
    return;
  }
  for (UInt32 i = 0; i < n; ++i) order[i] = i;

  auto less = [vm, &comparator, &snapshot](UInt32 a, UInt32 b) {
    return CompareAt(vm, comparator, snapshot, a, b) < 0;
  };
  // An inconsistent comparator ends the sort early: the order reached
  // stands.
  QuickSortChecked(order.GetDataPtr(), 0, SPInt(n), less);

  if ((options & kSort_UniqueSort) && FindsEqualNeighbours(vm, comparator, snapshot, order)) {
    result->SetNull();
    return;
  }
  if (options & kSort_ReturnIndexedArray) {
    CountedValue made;
    if (!MakeEmptyVectorLike(vector, &made)) return;
    if (WriteSorted(vm, snapshot, order, &AsVectorObject(made)->GetStore())) result->Assign(made);
    return;
  }
  // The length is unchanged (unless the comparator changed it), so a
  // fixed vector sorts too.
  if (WriteSorted(vm, snapshot, order, &store)) result->AssignObject(vector);
}

}  // namespace

void VectorSortThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  if (argc == 0 || !IsCallableValue(argv[0])) {
    vm->ThrowTypeError(kVectorError_TypeMismatch);
    return;
  }
  UInt32 options = 0;
  if (argc > 1) {
    SInt32 bits;
    if (!argv[1].ToInt32(&bits)) {
      vm->ThrowTypeError(kVectorError_TypeMismatch);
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
