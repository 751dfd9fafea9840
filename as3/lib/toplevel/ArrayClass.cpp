// ArrayClass - Array: the class with its sort constants, its instances
// and members.
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/ArraySort.h"
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kPublic = 0;
constexpr UInt32 kAnyCount = kMethod_AnyCount;

// slice's default end.
constexpr SInt64 kSliceDefaultEnd = 16777215;


// Undefined, or null of an object kind or of String.
bool IsAbsentValue(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

// The pointer is borrowed. Null means that a TypeError is already pending, so the members below
// simply return.
ArrayObject* ThisArray(VirtualMachine* vm, const Value& thisValue) {
  ArrayObject* array = AsArrayObject(thisValue);
  if (!array) vm->ThrowTypeError(kError_IncompatibleReceiver);
  return array;
}

// ToUInt32 read as a signed int.
bool SignedArgument(const Value& v, SInt64* out) {
  // Going through UInt32 makes large numbers wrap to negative positions: 4294967295 is read as -1,
  // the last element. False means that the conversion failed and out is untouched.
  UInt32 u = 0;
  if (!v.ToUInt32(&u)) return false;
  *out = SInt32(u);
  return true;
}

// A relative position: negative counts from the end, then at least 0.
UInt64 ClampFromEnd(SInt64 position, UInt32 length) {
  // With length 5, -2 gives 3 and -9 gives 0. There is no upper limit here, so a position of 12
  // stays 12 and callers must deal with a start past the end.
  if (position < 0) position += length;
  return position < 0 ? 0 : UInt64(position);
}

// A new empty array like the receiver, held by the result.
ArrayObject* NewResultArray(VirtualMachine* vm, ArrayObject* like, Value* result) {
  ArrayObject* made = MakeArrayObject(like->GetTraits());
  if (!made) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  // The result now owns the array's one count, so the returned pointer is valid only while the
  // result still holds the array.
  result->AdoptObject(made);
  return made;
}

// The storage refused: the length would pass its largest value, or memory
// ran out.
void ThrowStorageFailure(VirtualMachine* vm, UInt64 wantedLength) {
  // The wanted length is 64 bits wide so that a sum past the limit stays visible: 4294967295 plus
  // 2 arrives as 4294967297, not as 1.
  if (wantedLength > kMaxArrayLength)
    vm->ThrowRangeError(kError_ArrayIndexNotInteger);
  else
    vm->ThrowOutOfMemory();
}

// Marks an array as being turned into text for as long as it lives.
class JoinScope {
 public:
  // The earlier state is saved and put back, not simply cleared. If converting an element joins
  // the same array again, the inner scope ends with the mark still set for the outer one.
  explicit JoinScope(ArrayObject* array) : mpArray(array), mWas(array->IsJoining()) { array->SetJoining(true); }
  ~JoinScope() { mpArray->SetJoining(mWas); }
  JoinScope(const JoinScope&) = delete;
  JoinScope& operator=(const JoinScope&) = delete;

 private:
  ArrayObject* mpArray;
  bool mWas;
};

bool IsArrayBeingJoined(const Value& v) {
  const ArrayObject* inner = AsArrayObject(v);
  return inner && inner->IsJoining();
}

void AssignBuffer(VirtualMachine* vm, const StringBuffer& buffer, Value* result) {
  const ScriptString text = vm->Intern(buffer.ToCStr(), buffer.GetSize());
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(text);
}

// Elements' texts between separators; absent elements, and an array
// inside itself, add nothing. A failing conversion ends the loop.
void JoinInto(VirtualMachine* vm, ArrayObject* array, const ScriptString& separator, Value* result) {
  // The joining mark stops cycles, but a long chain of different arrays inside each other still
  // recurses through their text conversion. The depth limit turns that into a script error before
  // the native stack runs out.
  if (vm->GetNativeDepth() >= VirtualMachine::kMaxNativeDepth) {
    vm->ThrowPlainError(kError_StackOverflow);
    return;
  }
  JoinScope scope(array);
  StringBuffer buffer(vm->GetHeap());
  // The length is read once, so elements that a conversion appends to the array are not part of
  // the text.
  const UInt32 length = array->GetLength();
  for (UInt64 i = 0; i < length; ++i) {
    // The separator is added before the element is looked at, so absent elements keep their place:
    // 1, null, 3 becomes "1,,3".
    if (i > 0 && !buffer.Append(separator.ToCStr(), SPInt(separator.GetSize()))) {
      vm->ThrowOutOfMemory();
      break;
    }
    // A counted copy keeps the element alive while its conversion runs script that may remove it
    // from the array.
    const CountedValue element(array->GetElement(UInt32(i)));
    if (IsAbsentValue(element) || IsArrayBeingJoined(element)) continue;
    if (!element.AppendToText(vm, &buffer)) break;
  }
  AssignBuffer(vm, buffer, result);
}

// Members

void LengthGetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (ArrayObject* array = ThisArray(vm, *thisValue)) result->SetUInt(array->GetLength());
}

void LengthSetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array || argc == 0) return;
  SInt32 n = 0;
  if (!argv[0].ToInt32(&n)) return;
  array->GetStorage().Resize(UInt32(n));
}

void JoinThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  ScriptString separator = vm->InternConst(",");
  if (argc > 0) {
    separator = vm->GetEmptyString();
    if (!argv[0].ToString(vm, &separator)) return;
  }
  JoinInto(vm, array, separator, result);
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  if (ArrayObject* array = ThisArray(vm, *thisValue)) JoinInto(vm, array, vm->InternConst(","), result);
}

void ToLocaleStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  // The walk is that of JoinInto with a fixed comma, but each element is asked for its own
  // toLocaleString through a property call, so a script class can supply its own text.
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  if (vm->GetNativeDepth() >= VirtualMachine::kMaxNativeDepth) {
    vm->ThrowPlainError(kError_StackOverflow);
    return;
  }
  JoinScope scope(array);
  StringBuffer buffer(vm->GetHeap());
  const Multiname name(vm->GetPublicNamespace(), vm->InternConst("toLocaleString"));
  const UInt32 length = array->GetLength();
  for (UInt64 i = 0; i < length; ++i) {
    if (i > 0 && !buffer.Append(",", 1)) {
      vm->ThrowOutOfMemory();
      break;
    }
    const CountedValue element(array->GetElement(UInt32(i)));
    if (IsAbsentValue(element) || IsArrayBeingJoined(element)) continue;
    CountedValue text;
    if (!vm->CallPropertyOfValue(name, element, &text, 0, nullptr)) break;
    // The call may return something other than a String, so its answer is converted like an
    // ordinary element.
    if (!text.AppendToText(vm, &buffer)) break;
  }
  AssignBuffer(vm, buffer, result);
}

void PopThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  // An empty array is left alone and the result is not written.
  if (!array || array->GetLength() == 0) return;
  const UInt32 last = array->GetLength() - 1;
  // The value is read before the removal, because afterwards the index lies past the end.
  if (!array->ReadElement(last, result)) return;
  if (!array->GetStorage().RemoveAt(last, false)) vm->ThrowOutOfMemory();
}

void PushThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  for (UInt32 i = 0; i < argc; ++i) {
    // A failure stops the loop, but the values pushed before it stay in the array.
    if (!array->PushBack(argv[i])) return;
  }
  result->SetUInt(array->GetLength());
}

void ReverseThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                  Value*) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  // Reverse moves only what the storage holds. Elements that a read would find by inheritance must
  // first become the array's own, or they would not move with the rest.
  if (!array || !array->OwnInheritedElements(0, array->GetLength())) return;
  if (!array->GetStorage().Reverse()) vm->ThrowOutOfMemory();
  result->AssignObject(array);
}

void ConcatThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  ArrayObject* made = NewResultArray(vm, array, result);
  if (!made) return;
  ArrayStorage& out = made->GetStorage();
  // The new array starts as a copy of the receiver's storage, and everything after this is
  // appended to the copy, so the receiver keeps its elements.
  if (!out.Assign(array->GetStorage())) {
    vm->ThrowOutOfMemory();
    return;
  }
  if (argc == 1) {
    if (const ArrayObject* other = AsArrayObject(argv[0])) {
      const UInt32 count = other->GetLength();
      if (!out.AppendRange(other->GetStorage(), count))
        ThrowStorageFailure(vm, UInt64(array->GetLength()) + count);
      return;
    }
  }
  for (UInt32 i = 0; i < argc; ++i) {
    if (!made->PushBack(argv[i])) return;
  }
}

void ShiftThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array || array->GetLength() == 0) return;
  // The first element is kept apart because RemoveFirst writes the stored value into the result.
  // The final Assign replaces that with what a read gave, which can differ when the element is
  // inherited.
  CountedValue first;
  if (!array->ReadElement(0, &first)) return;
  if (!array->GetStorage().RemoveFirst(result)) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->Assign(first);
}

void UnshiftThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  // The arguments go in as one block and keep their order: unshift(a, b) on an array holding c
  // gives a, b, c and returns 3.
  if (!array->GetStorage().InsertRange(0, argc, argv)) {
    ThrowStorageFailure(vm, UInt64(array->GetLength()) + argc);
    return;
  }
  result->SetUInt(array->GetLength());
}

// Removes a range into a new array, then inserts the arguments after the second in its place. For
// a, b, c, d, e, the call splice(-2, 1, x, y) has start 3, 2 elements available and a count of 1.
// It returns an array holding d and leaves a, b, c, x, y, e.
void SpliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  // Without arguments nothing is removed and the result stays undefined.
  if (!array || argc == 0) return;
  const UInt32 length = array->GetLength();
  SInt64 start = 0;
  if (!SignedArgument(argv[0], &start)) return;
  const UInt64 from = ClampFromEnd(start, length);
  // A start past the end has nothing available; the test also keeps the unsigned subtraction from
  // wrapping.
  const UInt64 available = from < length ? length - from : 0;
  UInt64 count = available;
  if (argc >= 2) {
    SInt32 n = 0;
    if (!argv[1].ToInt32(&n)) return;
    // A negative count, read unsigned, removes everything from start.
    if (UInt64(UInt32(n)) < count) count = UInt32(n);
  }
  // The removed and the moved elements are what reads of their indices
  // give, inherited ones included.
  if (from < length && !array->OwnInheritedElements(UInt32(from), length)) return;
  // Made only after both conversions, so a failing argument leaves the receiver as it was and the
  // result without an array.
  ArrayObject* removed = NewResultArray(vm, array, result);
  if (!removed) return;
  ArrayStorage& storage = array->GetStorage();
  if (from <= kMaxArrayLength - 1 && !storage.RemoveRange(UInt32(from), count, &removed->GetStorage())) {
    vm->ThrowOutOfMemory();
    return;
  }
  if (argc < 3) return;
  // The length is read again because the removal has shortened the array. A start past the end
  // inserts at the end: start 10 in an array of 3 becomes 3.
  const UInt32 at = UInt32(from < storage.GetLength() ? from : storage.GetLength());
  if (!storage.InsertRange(at, argc - 2, argv + 2))
    ThrowStorageFailure(vm, UInt64(storage.GetLength()) + (argc - 2));
}

// Copies the elements from start up to but not including end. With 5 elements, slice(1, -1) has
// from 1 and to 4 and copies indices 1, 2 and 3. An end past the length is clipped, and a start at
// or past the end gives an empty array.
void SliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  SInt64 start = 0;
  SInt64 end = kSliceDefaultEnd;
  if (argc > 0 && !SignedArgument(argv[0], &start)) return;
  if (argc > 1 && !SignedArgument(argv[1], &end)) return;
  const UInt32 length = array->GetLength();
  const UInt64 from = ClampFromEnd(start, length);
  UInt64 to = end < 0 ? ClampFromEnd(end, length) : UInt64(end);
  if (to > length) to = length;
  ArrayObject* made = NewResultArray(vm, array, result);
  if (!made) return;
  for (UInt64 i = from; i < to; ++i) {
    const CountedValue element(array->GetElement(UInt32(i)));
    if (!made->PushBack(element)) return;
  }
}

// The first present index at or above from whose element equals target.
SInt64 FindForward(const ArrayStorage& storage, UInt64 from, const Value& target) {
  // Only the storage is searched, so elements that a read would find by inheritance are not
  // matched.
  const UInt32 length = storage.GetLength();
  if (target.IsUndefined()) {
    // A hole matches: the walk ends at the first one.
    for (UInt64 i = from; i < length; ++i) {
      if (storage.At(UInt32(i))->IsUndefined()) return SInt64(i);
    }
    return -1;
  }
  // Returning a dense match without looking at the sparse part is right only because dense indices
  // lie below the sparse ones.
  const UInt32 dense = storage.GetDenseCount();
  for (UInt64 i = from; i < dense; ++i) {
    if (Value::StrictEquals(*storage.At(UInt32(i)), target)) return SInt64(i);
  }
  // The search does not rely on the order in which the sparse part is visited, so it keeps the
  // lowest match: keys 900 and 500 give 500. The starting value is above every 32-bit key and so
  // doubles as the mark for no match.
  UInt64 best = UInt64(1) << 32;
  storage.GetSparse().ForEach([&](UInt32 key, const Value& v) {
    if (key >= from && key < length && key < best && Value::StrictEquals(v, target)) best = key;
  });
  return best < length ? SInt64(best) : -1;
}

// The last index at or below from whose element equals target.
SInt64 FindBackward(const ArrayStorage& storage, SInt64 from, const Value& target) {
  // A start that is still negative after the caller added the length lies before the first
  // element.
  if (from < 0) return -1;
  const UInt32 dense = storage.GetDenseCount();
  if (target.IsUndefined()) {
    for (SInt64 i = from; i >= 0; --i) {
      if (storage.At(UInt32(i))->IsUndefined()) return i;
    }
    return -1;
  }
  // The sparse part comes first here, since its indices are the higher ones and the last match is
  // wanted. Any match in it beats all dense ones.
  SInt64 best = -1;
  storage.GetSparse().ForEach([&](UInt32 key, const Value& v) {
    if (SInt64(key) <= from && SInt64(key) > best && Value::StrictEquals(v, target)) best = key;
  });
  if (best >= 0) return best;
  // The walk starts at the nearer of from and the last dense index: from 20 with 8 dense elements
  // starts at 7. With no dense elements it starts at -1 and does not run.
  for (SInt64 i = from < SInt64(dense) ? from : SInt64(dense) - 1; i >= 0; --i) {
    if (Value::StrictEquals(*storage.At(UInt32(i)), target)) return i;
  }
  return -1;
}

void IndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  SInt64 from = 0;
  if (argc > 1 && !SignedArgument(argv[1], &from)) return;
  const CountedValue target(argc > 0 ? argv[0] : Value::GetUndefinedConst());
  const ArrayStorage& storage = array->GetStorage();
  // A start past the length needs no test of its own: no index qualifies in FindForward and the
  // answer is -1.
  result->SetInt(SInt32(FindForward(storage, ClampFromEnd(from, storage.GetLength()), target)));
}

void LastIndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                      UInt32 argc, Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  // The default is later cut down to the last index, so the search begins at the end of the array.
  SInt64 from = 0x7FFFFFFF;
  if (argc > 1 && !SignedArgument(argv[1], &from)) return;
  const CountedValue target(argc > 0 ? argv[0] : Value::GetUndefinedConst());
  const ArrayStorage& storage = array->GetStorage();
  const SInt64 length = storage.GetLength();
  // With length 5, -2 becomes 3, while -9 becomes -4 and finds nothing. For an empty array the
  // limit below makes the start -1, which also finds nothing.
  if (from < 0) from += length;
  if (from > length - 1) from = length - 1;
  result->SetInt(SInt32(FindBackward(storage, from, target)));
}

// Callback methods

enum class Iteration { kEvery, kSome, kFilter, kForEach, kMap };


// The one loop behind every, some, filter, forEach and map. It calls the callback with the
// element, its index and the array, and the mode decides what the answer does: end the loop, keep
// the element, collect the answer or nothing. Filter and map fill a new array that the result
// already holds, so a callback that throws leaves the result with what was gathered so far.
void Iterate(Iteration mode, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc, Value* argv) {
  ArrayObject* array = ThisArray(vm, *thisValue);
  if (!array) return;
  ArrayObject* made = nullptr;
  if (mode == Iteration::kFilter || mode == Iteration::kMap) {
    made = NewResultArray(vm, array, result);
    if (!made) return;
  } else if (mode != Iteration::kForEach) {
    // This is the answer of every and some if the function returns early, also when there is no
    // callable argument.
    result->SetBool(false);
  }
  if (argc == 0 || IsAbsentValue(argv[0]) || !IsCallableValue(argv[0])) return;
  // Counted: the callback may drop the array's last other reference.
  const CountedValue self(*thisValue);
  const CountedValue callback(argv[0]);
  const CountedValue receiver(argc > 1 && !IsAbsentValue(argv[1]) ? argv[1] : argv[0]);
  // The length is read again on each turn, so elements that the callback appends are visited too,
  // and a shortened array ends the loop early.
  for (UInt64 i = 0; i < array->GetLength(); ++i) {
    CountedValue args[3];
    args[0] = array->GetElement(UInt32(i));
    args[1].SetUInt(UInt32(i));
    args[2] = self;
    CountedValue answer;
    // The callback runs to its end here, and its answer is valid only if no exception is pending
    // afterwards.
    vm->ExecuteValue(callback, receiver, &answer, 3, args, false);
    if (vm->IsExceptionPending()) return;
    // Only Boolean answers count as true or false. A callback returning the number 1 sets neither
    // flag, so it ends every and makes filter drop the element.
    const bool isTrue = answer.IsKind(ValueKind::Boolean) && answer.GetBool();
    const bool isFalse = answer.IsKind(ValueKind::Boolean) && !answer.GetBool();
    switch (mode) {
      case Iteration::kEvery:
        if (!isTrue) return;
        break;
      case Iteration::kSome:
        if (!isFalse) {
          result->SetBool(true);
          return;
        }
        break;
      case Iteration::kFilter:
        if (isTrue && !made->PushBack(args[0])) return;
        break;
      case Iteration::kMap:
        if (!made->PushBack(answer)) return;
        break;
      case Iteration::kForEach:
        break;
    }
  }
  // Reached only when no answer ended the loop, so every is true for an empty array.
  if (mode == Iteration::kEvery) result->SetBool(true);
}

void EveryThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  Iterate(Iteration::kEvery, vm, thisValue, result, argc, argv);
}
void SomeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  Iterate(Iteration::kSome, vm, thisValue, result, argc, argv);
}
void FilterThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  Iterate(Iteration::kFilter, vm, thisValue, result, argc, argv);
}
void ForEachThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  Iterate(Iteration::kForEach, vm, thisValue, result, argc, argv);
}
void MapThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
              Value* argv) {
  Iterate(Iteration::kMap, vm, thisValue, result, argc, argv);
}

// Packs the argument limits of an ordinary public method; the length accessors in the table below
// need another member kind and call PackMethod themselves.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(kPublic, kMember_Method, minArgs, maxArgs); }

// Calling constructs; the prototype is an Array.
class ArrayClass : public CallConstructsClassObject {
 public:
  explicit ArrayClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}
  // Since the prototype is itself an Array, it has a length and elements of its own besides the
  // functions that InitPrototype adds.
  ScriptObject* MakePrototype() override { return GetVM()->MakeArray(); }
  void InitPrototype(ScriptObject* prototype) override;

  static const NativeFieldRecord kStaticFields[5];

 private:
  // The static constants live in the class object and are read through their byte offsets, so
  // their type must stay in step with kField_UInt. Each value is a separate bit, which lets
  // scripts combine them: CASEINSENSITIVE | NUMERIC is 1 + 16 = 17.
  UInt32 mCaseInsensitive = 1;
  UInt32 mDescending = 2;
  UInt32 mUniqueSort = 4;
  UInt32 mReturnIndexedArray = 8;
  UInt32 mNumeric = 16;
};

// These two are reached through the prototype as dynamic properties and have no entry in the
// method table below.
const NativeMethodRecord kArrayPrototypeFunctions[2] = {
    {ToLocaleStringThunk, &kStringType, "toLocaleString", nullptr, Method(0, 0)},
    {ToStringThunk, &kStringType, "toString", nullptr, Method(0, 0)},
};

void ArrayClass::InitPrototype(ScriptObject* prototype) {
  // The parent's members are put on the prototype first, then this class's own.
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AddPrototypeMethods(prototype);
  ClassObject* functionClass = GetVM()->GetCoreClass(kCore_Function);
  // The record must be taken by reference: the function made from it keeps its address, and a copy
  // local to the loop would be gone after each turn.
  for (const NativeMethodRecord& record : kArrayPrototypeFunctions) {
    CountedValue function;
    // Without a Function class, or when no function object can be made, the property holds the
    // bare native record instead, so it is still added.
    if (!functionClass || !functionClass->MakeMethodFunction(this, &record, &function)) function.InitThunk(&record);
    // Not enumerable, so that a for-in loop over an array does not list these functions along with
    // its elements.
    prototype->AddDynamicPropertyByString(GetVM()->InternConst(record.Name), function, kDynamicFlag_NotEnumerable);
  }
  AddConstructorProperty(prototype);
}

}  // namespace

// The size is fixed in the class declaration and the class record counts entries by it, so a new
// constant needs both places changed; a missing initialiser would leave a zeroed record that is
// still counted.
const NativeFieldRecord ArrayClass::kStaticFields[5] = {
    {"CASEINSENSITIVE", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mCaseInsensitive), kField_UInt)},
    {"DESCENDING", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mDescending), kField_UInt)},
    {"UNIQUESORT", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mUniqueSort), kField_UInt)},
    {"RETURNINDEXEDARRAY", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mReturnIndexedArray), kField_UInt)},
    {"NUMERIC", nullptr, ConstField(VYX_FIELD_OFFSET(ArrayClass, mNumeric), kField_UInt)},
};

const NativeTypeRecord kArrayType = {kAlways | kDynamic, "Array", "", &kObjectType, kNoInterfaces};

namespace {

// Each entry ties a thunk to its script name, result type and argument limits, and length has two
// entries, one to read and one to write. The thunks read argv by position, so the limits here and
// the argc tests in the thunks must be changed together.
const NativeMethodRecord kArrayMethods[] = {
    {LengthGetThunk, &kUIntType, "length", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0) | kMethod_ElementCount},
    {LengthSetThunk, nullptr, "length", nullptr, PackMethod(kPublic, kMember_Setter, 1, 1)},
    {JoinThunk, &kStringType, "join", kAS3NamespaceUri, Method(0, 1)},
    {PopThunk, nullptr, "pop", kAS3NamespaceUri, Method(0, 0)},
    {PushThunk, &kUIntType, "push", kAS3NamespaceUri, Method(0, kAnyCount)},
    {ReverseThunk, &kArrayType, "reverse", kAS3NamespaceUri, Method(0, 0)},
    {ConcatThunk, &kArrayType, "concat", kAS3NamespaceUri, Method(0, kAnyCount)},
    {ShiftThunk, nullptr, "shift", kAS3NamespaceUri, Method(0, 0)},
    {SliceThunk, &kArrayType, "slice", kAS3NamespaceUri, Method(0, 2)},
    {UnshiftThunk, &kUIntType, "unshift", kAS3NamespaceUri, Method(0, kAnyCount)},
    {SpliceThunk, &kArrayType, "splice", kAS3NamespaceUri, Method(0, kAnyCount)},
    {ArraySortThunk, &kArrayType, "sort", kAS3NamespaceUri, Method(0, kAnyCount)},
    {ArraySortOnThunk, &kArrayType, "sortOn", kAS3NamespaceUri, Method(1, 2)},
    {IndexOfThunk, &kIntType, "indexOf", kAS3NamespaceUri, Method(1, 2)},
    {LastIndexOfThunk, &kIntType, "lastIndexOf", kAS3NamespaceUri, Method(1, 2)},
    {EveryThunk, &kBooleanType, "every", kAS3NamespaceUri, Method(1, 2)},
    {FilterThunk, &kArrayType, "filter", kAS3NamespaceUri, Method(1, 2)},
    {ForEachThunk, nullptr, "forEach", kAS3NamespaceUri, Method(1, 2)},
    {MapThunk, &kArrayType, "map", kAS3NamespaceUri, Method(1, 2)},
    {SomeThunk, &kBooleanType, "some", kAS3NamespaceUri, Method(1, 2)},
};

// The entries are matched by position. Both table sizes are computed from the tables but stored in
// 8 bits, so neither table may grow past 255 entries.
const NativeClassRecord kArrayClassRecord = {&kArrayType,
                                             BuildArrayClass,
                                             0,
                                             UInt8(sizeof(ArrayClass::kStaticFields) / sizeof(NativeFieldRecord)),
                                             UInt8(sizeof(kArrayMethods) / sizeof(kArrayMethods[0])),
                                             0,
                                             nullptr,
                                             ArrayClass::kStaticFields,
                                             kArrayMethods,
                                             nullptr};

}  // namespace

// The rounded size of ArrayObject is passed on because instance memory must hold the whole native
// object, not just a plain script object.
StaticTraits* BuildArrayClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, ArrayInstanceTraits, ArrayClass>(vm, &kArrayClassRecord, kTypeCode_Array,
                                                                    RoundInstanceSize(sizeof(ArrayObject)));
}

}  // namespace AS3
}  // namespace Ambrel
