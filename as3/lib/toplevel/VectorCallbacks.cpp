// VectorCallbacks - the Vector methods that call a function per element
// (every, some, forEach, filter, map), the searches (indexOf,
// lastIndexOf) and the texts (join, toString, toLocaleString).
#include "as3/lib/toplevel/VectorMethods.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// lastIndexOf's default start.
constexpr SInt32 kLastIndexDefault = 0x7FFFFFFF;

// Undefined, or a null object of the kinds that hold script objects.
bool IsNullCallback(const Value& v) {
  return v.IsUndefined() || (IsScriptObjectKind(v.GetKind()) && !v.GetObject());
}

// The Value kinds a callback may have; the call decides about objects.
bool IsCallbackKind(ValueKind kind) {
  switch (kind) {
    case ValueKind::Thunk:
    case ValueKind::MethodInd:
    case ValueKind::VTableInd:
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      return true;
    default:
      return false;
  }
}

enum class Iteration { kEvery, kSome, kForEach, kFilter, kMap };

// One pass of a callback method over this's elements.
class CallbackLoop {
 public:
  CallbackLoop(VirtualMachine* vm, const Value& thisValue, UInt32 argc, const Value* argv)
      : mpVM(vm), mpVector(GetThisVector(thisValue)) {
    mSelf.AssignObject(mpVector);
    if (argc > 0) mCallback = argv[0];
    mReceiver = argc > 1 && !IsNullCallback(argv[1]) ? argv[1] : mCallback;
  }

  // false: nothing is to be called (a null callback, or TypeError
  // kError_CoercionFailed pending for one that cannot be).
  bool CheckCallback() const {
    if (IsNullCallback(mCallback)) return false;
    if (IsCallbackKind(mCallback.GetKind())) return true;
    mpVM->ThrowTypeError(kError_CoercionFailed);
    return false;
  }

  VectorBase& Store() const { return mpVector->GetStore(); }

  // Calls the callback for index i; false when it raised. An index the
  // callback has cut off passes undefined as the element.
  bool Call(UInt32 i, CountedValue* answer) {
    CountedValue args[3];
    if (i < Store().GetLength()) Store().GetAt(i, &args[0]);
    args[1].SetUInt(i);
    args[2] = mSelf;
    mpVM->ExecuteValue(mCallback, mReceiver, answer, 3, args, false);
    return !mpVM->IsExceptionPending();
  }

 private:
  VirtualMachine* mpVM;
  VectorObject* mpVector;
  // Counted: a callback may drop every other reference to them.
  CountedValue mSelf;
  CountedValue mCallback;
  CountedValue mReceiver;
};

bool IsTrue(const Value& v) { return v.IsKind(ValueKind::Boolean) && v.GetBool(); }
bool IsFalse(const Value& v) { return v.IsKind(ValueKind::Boolean) && !v.GetBool(); }

// every, some and forEach: a fixed number of calls; the answer of every
// and some is written only without a pending exception.
void IterateFixed(Iteration mode, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc, Value* argv) {
  CallbackLoop loop(vm, *thisValue, argc, argv);
  if (!loop.CheckCallback()) {
    if (mode != Iteration::kForEach && !vm->IsExceptionPending()) result->SetBool(false);
    return;
  }
  const UInt32 n = loop.Store().GetLength();
  bool answer = mode == Iteration::kEvery;
  for (UInt32 i = 0; i < n; ++i) {
    CountedValue returned;
    if (!loop.Call(i, &returned)) return;
    if (mode == Iteration::kEvery && !IsTrue(returned)) {
      answer = false;
      break;
    }
    if (mode == Iteration::kSome && !IsFalse(returned)) {
      answer = IsTrue(returned);
      break;
    }
  }
  if (mode != Iteration::kForEach) result->SetBool(answer);
}

// filter and map: the loop follows the current length; the new vector
// reaches the result only when no exception is pending.
void IterateInto(Iteration mode, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc, Value* argv) {
  CountedValue made;
  if (!MakeEmptyVectorLike(GetThisVector(*thisValue), &made)) return;
  VectorBase& target = AsVectorObject(made)->GetStore();
  CallbackLoop loop(vm, *thisValue, argc, argv);
  if (loop.CheckCallback()) {
    for (UInt32 i = 0; i < loop.Store().GetLength(); ++i) {
      CountedValue returned;
      if (!loop.Call(i, &returned)) return;
      if (mode == Iteration::kMap) {
        CountedValue converted;
        if (!target.CheckElementType(returned, &converted) || !target.PushBack(converted)) return;
        continue;
      }
      // The element now at i, if the callback left one there.
      if (!IsTrue(returned) || i >= loop.Store().GetLength()) continue;
      CountedValue element;
      loop.Store().GetAt(i, &element);
      if (!target.PushBack(element)) return;
    }
  }
  if (!vm->IsExceptionPending()) result->Assign(made);
}

// Search

bool IsNullStringNode(const ScriptStringNode* node) { return !node || node == node->pManager->GetNullNode(); }

// The search value converted for the store's kind: a word, a double, the
// interned text (no node for null) or the Value itself.
struct SearchKey {
  SInt32 Word = 0;
  double Number = 0;
  ScriptString Text;
  CountedValue Item;
};

bool MakeSearchKey(VirtualMachine* vm, VectorKind kind, const Value& v, SearchKey* key) {
  switch (kind) {
    case VectorKind::Int:
      return v.ToInt32(&key->Word);
    case VectorKind::UInt: {
      UInt32 u = 0;
      if (!v.ToUInt32(&u)) return false;
      key->Word = SInt32(u);
      return true;
    }
    case VectorKind::Double:
      return v.ToNumber(&key->Number);
    case VectorKind::String:
      if (IsNullArgument(v)) return true;
      key->Text = vm->GetEmptyString();
      return v.ToString(vm, &key->Text);
    case VectorKind::Object:
      key->Item = v;
      return true;
  }
  return true;
}

bool Matches(const VectorBase& store, UInt32 i, const SearchKey& key) {
  switch (store.GetKind()) {
    case VectorKind::Int:
    case VectorKind::UInt:
      return store.IntData()[i] == key.Word;
    case VectorKind::Double:
      return store.DoubleData()[i] == key.Number;
    case VectorKind::String: {
      const ScriptStringNode* node = store.StringData()[i];
      const ScriptStringNode* wanted = key.Text.GetNode();
      if (IsNullStringNode(wanted)) return IsNullStringNode(node);
      return node == wanted;
    }
    case VectorKind::Object:
      return Value::StrictEquals(store.ValueData()[i], key.Item);
  }
  return false;
}

// The search value and the start, converted in argument order; false
// with an exception pending.
bool ReadSearchArguments(VirtualMachine* vm, const VectorBase& store, UInt32 argc, const Value* argv,
                         SInt32 defaultStart, SearchKey* key, SInt32* start) {
  const Value& searched = argc > 0 ? argv[0] : Value::GetUndefinedConst();
  if (!MakeSearchKey(vm, store.GetKind(), searched, key) || vm->IsExceptionPending()) return false;
  *start = defaultStart;
  if (argc > 1 && !argv[1].ToInt32(start)) return false;
  return !vm->IsExceptionPending();
}

SInt32 FindForward(const VectorBase& store, SInt32 from, const SearchKey& key) {
  const UInt32 n = store.GetLength();
  SInt64 start = from;
  if (start < 0 && store.GetKind() != VectorKind::Object) start += n;
  // A negative start compares as a large unsigned number.
  if (start < 0 || start >= SInt64(n)) return -1;
  for (UInt32 i = UInt32(start); i < n; ++i) {
    if (Matches(store, i, key)) return SInt32(i);
  }
  return -1;
}

SInt32 FindBackward(const VectorBase& store, SInt32 from, const SearchKey& key) {
  const SInt64 n = store.GetLength();
  SInt64 start = from;
  if (start < 0 && store.GetKind() != VectorKind::Object) start += n;
  if (start > n - 1) start = n - 1;
  for (SInt64 i = start; i >= 0; --i) {
    if (Matches(store, UInt32(i), key)) return SInt32(i);
  }
  return -1;
}

// Text

// The elements' texts between separators; undefined and null add nothing.
// The length is read once; elements cut off meanwhile add nothing.
void JoinInto(VirtualMachine* vm, VectorObject* vector, const ScriptString& separator, Value* result) {
  if (vm->GetNativeDepth() >= VirtualMachine::kMaxNativeDepth) {
    vm->ThrowPlainError(kError_StackOverflow);
    return;
  }
  CountedValue self;
  self.AssignObject(vector);
  const VectorBase& store = vector->GetStore();
  StringBuffer buffer(vm->GetHeap());
  const UInt32 n = store.GetLength();
  for (UInt32 i = 0; i < n; ++i) {
    if (i > 0 && separator.GetSize() && !buffer.Append(separator.ToCStr(), SPInt(separator.GetSize()))) {
      vm->ThrowOutOfMemory();
      return;
    }
    if (i >= store.GetLength()) continue;
    CountedValue element;
    store.GetAt(i, &element);
    if (element.IsUndefined() || IsNullArgument(element)) continue;
    if (!element.AppendToText(vm, &buffer) || vm->IsExceptionPending()) return;
  }
  const ScriptString text = buffer.GetSize() ? vm->Intern(buffer.ToCStr(), buffer.GetSize()) : vm->GetEmptyString();
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(text);
}

}  // namespace

void VectorEveryThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  IterateFixed(Iteration::kEvery, vm, thisValue, result, argc, argv);
}

void VectorSomeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  IterateFixed(Iteration::kSome, vm, thisValue, result, argc, argv);
}

void VectorForEachThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                        UInt32 argc, Value* argv) {
  IterateFixed(Iteration::kForEach, vm, thisValue, result, argc, argv);
}

void VectorMapThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  IterateInto(Iteration::kMap, vm, thisValue, result, argc, argv);
}

void VectorFilterThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  IterateInto(Iteration::kFilter, vm, thisValue, result, argc, argv);
}

void VectorIndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                        UInt32 argc, Value* argv) {
  const CountedValue self(*thisValue);
  const VectorBase& store = GetThisVector(*thisValue)->GetStore();
  SearchKey key;
  SInt32 start = 0;
  if (!ReadSearchArguments(vm, store, argc, argv, 0, &key, &start)) return;
  result->SetInt(FindForward(store, start, key));
}

void VectorLastIndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv) {
  const CountedValue self(*thisValue);
  const VectorBase& store = GetThisVector(*thisValue)->GetStore();
  SearchKey key;
  SInt32 start = 0;
  if (!ReadSearchArguments(vm, store, argc, argv, kLastIndexDefault, &key, &start)) return;
  result->SetInt(FindBackward(store, start, key));
}

void VectorJoinThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  ScriptString separator = vm->InternConst(",");
  if (argc > 0 && IsNullArgument(argv[0])) {
    separator = vm->GetEmptyString();
  } else if (argc > 0) {
    separator = vm->GetEmptyString();
    if (!argv[0].ToString(vm, &separator) || vm->IsExceptionPending()) return;
  }
  JoinInto(vm, GetThisVector(*thisValue), separator, result);
}

void VectorToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  JoinInto(vm, GetThisVector(*thisValue), vm->GetName(kName_Comma), result);
}

void VectorToLocaleStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32, Value*) {
  JoinInto(vm, GetThisVector(*thisValue), vm->GetName(kName_Comma), result);
}

}  // namespace AS3
}  // namespace Ambrel
