// VectorEditing - the Vector methods that add, remove and copy elements:
// push, pop, shift, unshift, splice, slice, concat and reverse.
#include <limits>
#include <utility>

#include "as3/lib/toplevel/VectorMethods.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// slice's default end.
constexpr SInt64 kSliceDefaultEnd = 16777215;

// GetThisVector's result is used without a null test, so the thunks below need a vector as this.
// The reference points into that object and is good only while the object lives.
VectorBase& ThisStore(const Value* thisValue) { return GetThisVector(*thisValue)->GetStore(); }

// pop and shift on an empty vector; the object vectors leave the result
// as it was passed.
void SetEmptyResult(const VectorBase& store, Value* result) {
  // The kinds differ because unboxed cells have no undefined: an int or uint vector answers 0, a
  // Number vector NaN.
  switch (store.GetKind()) {
    case VectorKind::Int:
      result->SetInt(0);
      return;
    case VectorKind::UInt:
      result->SetUInt(0);
      return;
    case VectorKind::Double:
      result->SetNumber(std::numeric_limits<double>::quiet_NaN());
      return;
    case VectorKind::String:
      result->AssignString(store.GetVM()->GetEmptyString());
      return;
    case VectorKind::Object:
      return;
  }
}

// An item stored without conversion must be of the element class already;
// Vector.<*> and Vector.<Object> take every value.
bool ItemFits(const VectorBase& store, const Value& item) {
  VirtualMachine* vm = store.GetVM();
  StaticTraits* elementClass = store.GetElementClass();
  // Only the Object kind may skip the class test. A typed store without an element class falls
  // through and is refused by the null tests below.
  if (store.GetKind() == VectorKind::Object && (!elementClass || elementClass == vm->GetObjectClassTraits()))
    return true;
  StaticTraits* itemClass = vm->GetStaticTraits(item);
  return itemClass && elementClass && elementClass->IsSubtypeOf(itemClass);
}

// TypeError kError_CoercionFailed for the first item that does not fit.
bool CheckItems(const VectorBase& store, UInt32 count, const Value* items) {
  // Callers run this over all items before they change the store, so one misfit leaves the vector
  // as it was. A count of 0 passes, and items may then be null.
  for (UInt32 i = 0; i < count; ++i) {
    if (!ItemFits(store, items[i])) {
      store.GetVM()->ThrowTypeError(kError_CoercionFailed);
      return false;
    }
  }
  return true;
}

// A new empty vector of this's class, held by the result.
VectorObject* NewResultVector(const Value* thisValue, Value* result) {
  // MakeVectorObject hands over one count, which the result adopts. The returned pointer is
  // borrowed from the result and stays valid only while the result holds the vector.
  VectorObject* made = MakeVectorObject(GetThisVector(*thisValue)->GetTraits());
  if (made) result->AdoptObject(made);
  return made;
}

// ToInt32 of v; false when the conversion raised.
bool IntArgument(VirtualMachine* vm, const Value& v, SInt32* out) {
  // Both tests count: the conversion can run script, and an exception left pending is a failure
  // even if a number came back.
  return v.ToInt32(out) && !vm->IsExceptionPending();
}

// Swaps from both ends towards the middle. With length 5 it swaps 0 and 4, then 1 and 3, and stops
// at i = 2, j = 3. Testing i + 1 < j, not i < j - 1, keeps the unsigned arithmetic from wrapping
// when the length is 0.
template <typename T>
void ReverseElements(T* data, UInt32 length) {
  for (UInt32 i = 0, j = length; i + 1 < j; ++i, --j) std::swap(data[i], data[j - 1]);
}

// The start of a splice (outside [0, length] when nothing is removed or
// inserted) and the number of elements it removes.
struct SpliceRange {
  // Signed and 64 bits wide, so a start that is still negative after the length is added stays
  // visible to the caller.
  SInt64 Start = 0;
  UInt32 Count = 0;
};

// The range of splice's arguments; false with the error pending.
bool ReadSpliceRange(VirtualMachine* vm, const VectorBase& store, UInt32 argc, Value* argv, SpliceRange* out) {
  const UInt32 length = store.GetLength();
  // Without arguments the whole vector is removed: start 0, count equal to the length.
  if (argc == 0) {
    out->Start = 0;
    out->Count = length;
    return true;
  }
  SInt32 start = 0;
  if (!IntArgument(vm, argv[0], &start)) return false;
  SInt32 deleteCount = 0;
  if (argc > 1 && !IntArgument(vm, argv[1], &deleteCount)) return false;
  // A conversion may have run script that changed the length.
  const UInt32 current = store.GetLength();
  // A negative start counts from the end: with length 5, -2 becomes 3, while -7 becomes -2 and
  // stays out of range.
  SInt64 first = start;
  if (first < 0) first += current;
  out->Start = first;
  if (argc == 1) {
    // With a start alone, everything from it to the end goes: length 5 and start 3 remove 2
    // elements. A start outside the vector removes none.
    out->Count = first >= 0 && first < SInt64(current) ? UInt32(current - first) : 0;
    return true;
  }
  // The end is start plus count in 32-bit wrapping arithmetic and must lie in [0, length]. With
  // length 5, start 1 and count 10 give 11 and raise the RangeError; the count is not cut down to
  // fit.
  const SInt32 end = SInt32(UInt32(first) + UInt32(deleteCount));
  if (end < 0 || UInt32(end) > current) {
    vm->ThrowRangeError(kError_OutOfRange);
    return false;
  }
  // A negative count that passes the test removes nothing.
  const SInt64 available = first >= 0 && first < SInt64(current) ? SInt64(current) - first : 0;
  // Start 3 with count -1 gives end 2, which passes the test, and the negative count then becomes
  // 0.
  out->Count = deleteCount < 0 ? 0 : UInt32(deleteCount < available ? deleteCount : available);
  return true;
}

}  // namespace

void VectorPushThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  VectorBase& store = ThisStore(thisValue);
  if (store.CheckNotFixed()) {
    // Items are converted and added one at a time, so those before a failing item stay in the
    // vector. A conversion may run script, which is why PushBack works from the store's current
    // length.
    for (UInt32 i = 0; i < argc; ++i) {
      CountedValue converted;
      if (!store.CheckElementType(argv[i], &converted) || !store.PushBack(converted)) break;
    }
  }
  // Set on failure too: a fixed or partly extended vector reports the length it has now.
  result->SetUInt(store.GetLength());
}

void VectorUnshiftThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32 argc,
                        Value* argv) {
  VectorBase& store = ThisStore(thisValue);
  // The items are stored without conversion, so they are all checked before the gap is opened. One
  // InsertRange makes room for the whole group, which keeps the arguments in order: unshifting 1,
  // 2 onto [3] gives [1, 2, 3].
  if (store.CheckNotFixed() && CheckItems(store, argc, argv) && store.InsertRange(0, argc)) {
    for (UInt32 i = 0; i < argc; ++i) store.StoreAt(i, argv[i]);
  }
  result->SetUInt(store.GetLength());
}

void VectorPopThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                    Value*) {
  VectorBase& store = ThisStore(thisValue);
  if (!store.CheckNotFixed()) return;
  const UInt32 length = store.GetLength();
  if (length == 0) {
    SetEmptyResult(store, result);
    return;
  }
  // Read the element before the Resize, which releases its cell and may move the array.
  store.GetAt(length - 1, result);
  store.Resize(length - 1);
}

void VectorShiftThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                      Value*) {
  VectorBase& store = ThisStore(thisValue);
  if (!store.CheckNotFixed()) return;
  if (store.GetLength() == 0) {
    SetEmptyResult(store, result);
    return;
  }
  // The first element is read before DeleteAt releases its cell and moves the rest down by one, so
  // the cost grows with the length.
  store.GetAt(0, result);
  store.DeleteAt(0);
}

void VectorSpliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                       UInt32 argc, Value* argv) {
  VectorBase& store = ThisStore(thisValue);
  if (!store.CheckNotFixed()) return;
  SpliceRange range;
  // The range is read first because its conversions may run script. The item checks and the result
  // vector follow, and only then is the store changed.
  if (!ReadSpliceRange(vm, store, argc, argv, &range)) return;
  const UInt32 itemCount = argc > 2 ? argc - 2 : 0;
  const Value* items = argc > 2 ? argv + 2 : nullptr;
  if (!CheckItems(store, itemCount, items)) return;
  VectorObject* removed = NewResultVector(thisValue, result);
  if (!removed) return;
  // A start outside [0, length] ends here with an empty result; the items are not inserted. A
  // start equal to the length goes on and appends them.
  if (range.Start < 0 || range.Start > SInt64(store.GetLength())) return;
  const UInt32 start = UInt32(range.Start);
  // The removed elements are copied to the result, which takes its own counts, before RemoveRange
  // releases them.
  if (!removed->GetStore().AppendRange(store, start, range.Count)) return;
  store.RemoveRange(start, range.Count);
  // Each item opens its own gap, so the tail moves once per item. If an insert fails, the removal
  // and the earlier inserts stand.
  for (UInt32 i = 0; i < itemCount; ++i) {
    if (!store.InsertRange(start + i, 1)) return;
    store.StoreAt(start + i, items[i]);
  }
}

void VectorSliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  // Made before the arguments are converted, so a failed conversion leaves an empty vector in the
  // result.
  VectorObject* made = NewResultVector(thisValue, result);
  if (!made) return;
  SInt32 startArgument = 0;
  SInt32 endArgument = 0;
  if (argc > 0 && !IntArgument(vm, argv[0], &startArgument)) return;
  if (argc > 1 && !IntArgument(vm, argv[1], &endArgument)) return;
  // The length is read after the conversions, which may have run script that changed it.
  const VectorBase& store = ThisStore(thisValue);
  const SInt64 length = store.GetLength();
  SInt64 start = startArgument;
  // Negative positions count from the end: with length 5, slice(1, -1) copies elements 1 to 3, and
  // slice(-2) copies 3 and 4. A start still below 0 is raised to 0.
  if (start < 0) start += length;
  if (start < 0) start = 0;
  SInt64 end = argc > 1 ? SInt64(endArgument) : kSliceDefaultEnd;
  if (end < 0) end += length;
  if (end > length) end = length;
  // Also covers a start past the length and an end still negative after the length was added, so
  // the unsigned casts below get only values in range.
  if (end <= start) return;
  made->GetStore().AppendRange(store, UInt32(start), UInt32(end - start));
}

void VectorConcatThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  VectorObject* self = GetThisVector(*thisValue);
  VectorObject* made = NewResultVector(thisValue, result);
  if (!made) return;
  VectorBase& target = made->GetStore();
  // The copy of this comes first, then each argument in order. After an error the result still
  // holds what was appended up to then.
  if (!target.AppendRange(self->GetStore(), 0, self->GetLength())) return;
  StaticTraits* arrayClass = vm->GetCoreClassTraits(kCore_Array);
  for (UInt32 i = 0; i < argc; ++i) {
    const TypeTraits* traits = vm->GetObjectTraits(argv[i]);
    // Only values whose traits carry this flag are tried as vectors; anything else leaves other
    // null and fails with the TypeError below.
    const bool sequence = traits && (traits->GetFlags() & TypeTraits::kFlag_OwnPropertyAccess) != 0;
    if (sequence) {
      StaticTraits* cls = vm->GetStaticTraits(argv[i]);
      if (cls && arrayClass && arrayClass->IsSubtypeOf(cls)) {
        vm->ThrowPlainError(kError_NotImplemented);
        return;
      }
    }
    const VectorObject* other = sequence ? AsVectorObject(argv[i]) : nullptr;
    // The traits must be the very same object, not merely compatible. This also ensures equal
    // element kinds, which AppendRange needs because it reads the source's cells as the target's
    // kind without a test.
    if (!other || other->GetTraits() != self->GetTraits()) {
      vm->ThrowTypeError(kError_CoercionFailed);
      return;
    }
    if (!target.AppendRange(other->GetStore(), 0, other->GetLength())) return;
  }
}

void VectorReverseThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                        Value*) {
  VectorObject* self = GetThisVector(*thisValue);
  VectorBase& store = self->GetStore();
  const UInt32 length = store.GetLength();
  // Reverses in place, which a fixed vector allows since its length stays. Int and UInt share a
  // branch because both are 32-bit cells, and String cells swap their node pointers without
  // touching the counts.
  switch (store.GetKind()) {
    case VectorKind::Int:
    case VectorKind::UInt:
      ReverseElements(store.IntData(), length);
      break;
    case VectorKind::Double:
      ReverseElements(store.DoubleData(), length);
      break;
    case VectorKind::String:
      ReverseElements(store.StringData(), length);
      break;
    case VectorKind::Object:
      ReverseElements(store.ValueData(), length);
      break;
  }
  // The result is this vector itself, not a copy.
  result->AssignObject(self);
}

}  // namespace AS3
}  // namespace Ambrel
