// Function - the registration records and the members apply, call,
// length, toString and toLocaleString.
#include "as3/lib/function/FunctionClass.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/ValueArray.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPublic = 0;
constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

// The fixed answer of ToStringThunk for every receiver that is not a Thunk Value.
const char kFunctionText[] = "function Function() {}";
// Left open at the end: the number and the closing bracket are added by MakeFunctionNumberText.
const char kObjectFunctionPrefix[] = "[object Function-";

// Result types, found by name.
const NativeTypeRecord kUIntResultType = {kAlways | kFinal, "uint", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kStringResultType = {kAlways | kFinal, "String", "", &kObjectType, kNoInterfaces};

const NativeTypeRecord kNativeFunctionType = {kAlways | kDynamic, "Function", "", &kObjectType, kNoInterfaces};
// Unlike the two types of function objects, this one lacks kDynamic: there is no object behind
// such a value to hold added properties.
const NativeTypeRecord kFunctionValueType = {kAlways, "Function", "", &kObjectType, kNoInterfaces};

// Relies on the order of ValueKind: every kind from Object to ThunkFunction must keep an object
// pointer as its payload. A kind inserted between them with another payload would be misread here.
bool IsNullObject(const Value& v) {
  const UInt32 kind = UInt32(v.GetKind());
  return kind >= UInt32(ValueKind::Object) && kind <= UInt32(ValueKind::ThunkFunction) && !v.GetObject();
}

// Null for values without an object and for objects that are not functions, so callers have to
// test the result.
FunctionObjectBase* FunctionOf(const Value& v) {
  ScriptObject* object = GetScriptObject(v);
  return object ? object->AsFunctionObject() : nullptr;
}

// An object as a receiver (raw storage): class objects as Class Values.
void InitObjectReceiver(Value* out, ScriptObject* object) {
  // A null object must not reach GetTraits; it becomes an Object Value that holds null.
  if (object && object->GetTraits()->IsClassSide())
    out->InitClass(object);
  else
    out->InitObject(object);
}

// The global object of the running code: the first entry of the top
// frame's outer scope, else that frame's this; null without a frame.
ScriptObject* CurrentGlobalObject(VirtualMachine* vm) {
  const InterpreterFrame* frame = vm->GetTopFrame();
  if (!frame) return nullptr;
  const ValueArray* outer = frame->pOuterScope;
  // Once the outer scope has an entry, that entry decides, even if it holds no object; the frame's
  // this is not tried then.
  if (outer && outer->GetCount() != 0) return GetScriptObject((*outer)[0]);
  return GetScriptObject(frame->This);
}

// Calls function into a temporary that replaces result unless the call
// raised.
void CallInto(VirtualMachine* vm, const Value& function, const Value& receiver, Value* result, UInt32 argc,
              Value* argv) {
  // The swap hands the old content of result to this temporary, which releases it on return. When
  // the call raised, result keeps its old value.
  CountedValue out;
  vm->ExecuteValue(function, receiver, &out, argc, argv, false);
  if (!vm->IsExceptionPending()) Value::Swap(result, &out);
}

// The arguments apply passes for its argument array: none for null and
// undefined, else the array's elements up to its length (holes
// undefined). false with an exception pending.
bool CollectApplyArguments(VirtualMachine* vm, const Value& argument, ValueArray* args) {
  StaticTraits* arrayTraits = vm->GetCoreClassTraits(kCore_Array);
  CountedValue array;
  // Tells an exception raised by Coerce from one that was pending before. One raised by Coerce is
  // left standing; if it failed without raising, or something was pending already,
  // kError_ApplyNotArray is thrown.
  const bool wasPending = vm->IsExceptionPending();
  if (!arrayTraits || !arrayTraits->Coerce(argument, &array)) {
    if (wasPending || !vm->IsExceptionPending()) vm->ThrowTypeError(kError_ApplyNotArray);
    return false;
  }
  // Leaves args empty, so the function is called with no arguments.
  if (array.IsUndefined() || IsNullObject(array)) return true;

  NamespaceObject* pub = vm->GetPublicNamespace();
  CountedValue lengthValue;
  // A failed read counts as an error only with an exception pending; otherwise lengthValue goes on
  // to the conversion as it is.
  if (!vm->GetPropertyOfValue(array, Multiname(pub, vm->GetName(kName_length)), &lengthValue) &&
      vm->IsExceptionPending())
    return false;
  UInt32 length;
  if (!lengthValue.ToUInt32(&length)) return false;
  // Checked before Resize, so a huge length costs no allocation: 65535 passes, 65536 raises.
  if (length > kMaxApplyArgumentCount) {
    vm->ThrowRangeError(kError_OutOfRange);
    return false;
  }
  if (!args->Resize(length)) {
    vm->ThrowOutOfMemory();
    return false;
  }
  // An array of 7, a hole and 9 gives three arguments, the middle one undefined. The hole is
  // skipped, not closed up, so later elements keep their positions.
  for (UInt32 i = 0; i < length; ++i) {
    Value index;
    index.InitUInt(i);
    CountedValue element;
    if (!vm->GetPropertyOfValue(array, Multiname(pub, index), &element)) {
      if (vm->IsExceptionPending()) return false;
      continue;
    }
    // Swapping moves the element into its slot without an extra count; the temporary releases what
    // the slot held.
    Value::Swap(&(*args)[i], &element);
  }
  return true;
}

// Members

void ApplyThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  // The receiver is passed on as given, even when it is null or undefined; CallThunk puts the
  // global object in its place instead.
  const CountedValue receiver(argc > 0 ? argv[0] : Value::GetUndefinedConst());
  if (argc < 2) {
    CallInto(vm, *thisValue, receiver, result, 0, nullptr);
    return;
  }
  // Has to live until CallInto returns, because the called function reads its arguments straight
  // from this storage.
  ValueArray args(vm->GetHeap());
  // The exception is pending here; the function is not called and result stays as it was.
  if (!CollectApplyArguments(vm, argv[1], &args)) return;
  CallInto(vm, *thisValue, receiver, result, UInt32(args.GetCount()), args.GetItems());
}

void CallThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  CountedValue receiver;
  // A missing, undefined or null receiver is replaced by the global object of the running code.
  if (argc > 0 && !argv[0].IsUndefined() && !IsNullObject(argv[0]))
    receiver = argv[0];
  else
    InitObjectReceiver(&receiver, CurrentGlobalObject(vm));
  // Drops the receiver from the arguments: call(obj, 1, 2) arrives with argc 3 and passes two
  // arguments starting at argv + 1. The test for zero keeps the unsigned argc - 1 from wrapping to
  // 4294967295.
  CallInto(vm, *thisValue, receiver, result, argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : nullptr);
}

// length of function objects (and of native function objects).
void FunctionObjectLengthThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                               Value*) {
  FunctionObjectBase* function = FunctionOf(*thisValue);
  result->SetUInt(function ? function->GetLength() : 0);
}

// length of native methods and their closures.
void ThunkValueLengthThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                           Value*) {
  // The kind is tested first because only these two kinds are known here to hold a method record;
  // other receivers give 0.
  const bool native = thisValue->IsKind(ValueKind::Thunk) || thisValue->IsKind(ValueKind::ThunkClosure);
  result->SetUInt(native ? GetNativeMethodLength(thisValue->GetThunk()) : 0);
}

// The declared parameter count of an ABC method of the traits' file.
UInt32 AbcMethodLength(TypeTraits* traits, UInt32 methodIndex) {
  // Traits without an ABC file, or an index for which the file has no method, give 0 rather than
  // an error.
  LoadedAbcFile* file = traits ? traits->GetAbcFile() : nullptr;
  const AbcMethodInfo* method = file ? file->GetMethodInfo(methodIndex) : nullptr;
  return method ? UInt32(method->ParamTypes.GetSize()) : 0;
}

void MethodIndexLengthThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                            Value*) {
  // As in the other length getters, a receiver of an unexpected kind gives 0 and raises nothing.
  const bool indexed = thisValue->IsKind(ValueKind::MethodInd);
  result->SetUInt(indexed ? AbcMethodLength(thisValue->GetIndexTraits(), thisValue->GetIndex()) : 0);
}

// length of method-table entries: the traits of the value (VTableInd) or
// of the bound receiver (its parent's when read through super).
void VTableIndexLengthThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32,
                            Value*) {
  TypeTraits* traits = nullptr;
  if (thisValue->IsKind(ValueKind::VTableInd)) {
    traits = thisValue->GetIndexTraits();
  } else if (thisValue->IsKind(ValueKind::VTableIndClosure)) {
    ScriptObject* receiver = static_cast<ScriptObject*>(thisValue->GetReceiver());
    traits = receiver ? receiver->GetTraits() : nullptr;
    // A closure read through super has its index in the parent's method table, so the lookup moves
    // up one level.
    if (traits && (thisValue->GetFlags() & Value::kFlag_Parent)) traits = traits->GetParent();
  }
  MethodTable* table = traits ? traits->GetMethodTable() : nullptr;
  // Read for any kind of receiver, but used only with a table, and traits stay null for kinds
  // other than the two above.
  const UInt32 index = thisValue->GetIndex();
  UInt32 length = 0;
  if (table && index < table->GetCount()) {
    // An entry is either a native method or an ABC method, and each has its own way to count
    // parameters. Any other entry leaves the length at 0.
    const Value& entry = table->GetEntry(index);
    if (entry.IsKind(ValueKind::Thunk))
      length = GetNativeMethodLength(entry.GetThunk());
    else if (entry.IsKind(ValueKind::MethodInd))
      length = AbcMethodLength(entry.GetIndexTraits(), entry.GetIndex());
  }
  result->SetUInt(length);
}

// A Thunk whose record lies at address 4096 gives "[object Function-4096]". Closures and function
// objects all get the fixed text.
void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ScriptString text = thisValue->IsKind(ValueKind::Thunk)
                          ? MakeFunctionNumberText(vm, kObjectFunctionPrefix, UPInt(thisValue->GetThunk()), "]")
                          : vm->InternConst(kFunctionText);
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(text);
}

// The last two numbers are the fewest and the most arguments. GetNativeMethodLength derives a
// length of 2 for apply from them, and 0 for call, whose maximum is open.
constexpr NativeMethodRecord kApplyMember = {ApplyThunk, nullptr, "apply", kAS3NamespaceUri,
                                             PackMethod(kPublic, kMember_Method, 0, 2)};
constexpr NativeMethodRecord kCallMember = {CallThunk, nullptr, "call", kAS3NamespaceUri,
                                            PackMethod(kPublic, kMember_Method, 0, kMethod_AnyCount)};
// Only the thunk differs between the kinds of function. Being constexpr, it lets the member tables
// below be built at compile time.
constexpr NativeMethodRecord LengthMember(NativeThunk thunk) {
  return {thunk, &kUIntResultType, "length", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)};
}

}  // namespace

ScriptString MakeFunctionNumberText(VirtualMachine* vm, const char* prefix, UInt64 number, const char* suffix) {
  // The largest UInt64 has 20 digits, so 24 characters hold any number and the terminator.
  char digits[24];
  char* p = digits + sizeof digits;
  *--p = '\0';
  // Digits are written from the end backwards: 120 stores 0, then 2, then 1, and p ends at the
  // first digit. The test comes last so that 0 still gives "0".
  do {
    *--p = char('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const ScriptString head = vm->InternConst(prefix);
  if (!head.IsValid()) return ScriptString();
  const ScriptString numbered = ScriptString::ConcatCString(head, p);
  // An invalid string is returned as it is, so one check by the caller covers each step.
  if (!numbered.IsValid() || !suffix || !*suffix) return numbered;
  return ScriptString::ConcatCString(numbered, suffix);
}

const NativeTypeRecord kFunctionType = {kAlways | kDynamic, "Function", "", &kObjectType, kNoInterfaces};

const NativeClassRecord kFunctionClassRecord = {&kFunctionType, nullptr, 0,       0,      0, 0,
                                                nullptr,        nullptr, nullptr, nullptr};
const NativeClassRecord kNativeFunctionClassRecord = {
    &kNativeFunctionType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kFunctionValueClassRecord = {
    &kFunctionValueType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// apply and call are the same records in all four tables; their thunks work through ExecuteValue
// and need not know the kind of function.
const NativeMethodRecord kFunctionObjectMembers[3] = {kApplyMember, kCallMember,
                                                      LengthMember(FunctionObjectLengthThunk)};
const NativeMethodRecord kThunkValueMembers[3] = {kApplyMember, kCallMember, LengthMember(ThunkValueLengthThunk)};
const NativeMethodRecord kMethodIndexMembers[3] = {kApplyMember, kCallMember, LengthMember(MethodIndexLengthThunk)};
const NativeMethodRecord kVTableIndexMembers[3] = {kApplyMember, kCallMember, LengthMember(VTableIndexLengthThunk)};

const NativeMethodRecord kNativeFunctionLength = LengthMember(FunctionObjectLengthThunk);

// These have no namespace URI, while the apply and call of the member tables are in the AS3
// namespace, so both forms can be found. InitPrototype adds the entries in this order.
const NativeMethodRecord kFunctionPrototypeMethods[4] = {
    {ToStringThunk, &kStringResultType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {ToStringThunk, &kStringResultType, "toLocaleString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {ApplyThunk, nullptr, "apply", nullptr, PackMethod(kPublic, kMember_Method, 0, 2)},
    {CallThunk, nullptr, "call", nullptr, PackMethod(kPublic, kMember_Method, 0, kMethod_AnyCount)},
};

}  // namespace AS3
}  // namespace Ambrel
