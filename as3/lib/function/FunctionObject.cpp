// Function objects - plain, native and bound native functions.
#include "as3/lib/function/FunctionObject.h"

#include <cstddef>

#include "as3/lib/function/FunctionClass.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Memory for an object of size bytes from traits; null when out of memory
// or when the traits' instance size is smaller.
void* AllocFunctionMemory(InstanceTraits* traits, UPInt size) {
  // Guards the placement new in the Create methods: an object larger than its block would write
  // past the end.
  if (!traits || traits->GetInstanceSize() < size) return nullptr;
  return traits->AllocInstanceMemory();
}

}  // namespace

// For raw storage: the old content of out is overwritten, not released. No count is added, so the
// Value owns the one the caller had.
void InitAdoptedObjectValue(Value* out, ValueKind kind, GcObject* object) {
  out->InitNull();
  out->mFlags = UInt32(kind);
  out->mPayload.pObject = object;
}

// For a Value already in use. The new content is in place before the old is released, so code run
// by that release never sees out half changed. Value does not release itself, hence the explicit
// call.
void AssignAdoptedObjectValue(Value* out, ValueKind kind, GcObject* object) {
  Value made;
  InitAdoptedObjectValue(&made, kind, object);
  Value::Swap(out, &made);
  made.Release();
}

// With an open maximum the minimum counts as the length: 0 to 2 arguments give 2, and 0 to any
// number give 0.
UInt32 GetNativeMethodLength(const NativeMethodRecord* record) {
  if (!record) return 0;
  const UInt32 maxArgs = record->GetMaxArgs();
  return maxArgs == kMethod_AnyCount ? record->GetMinArgs() : maxArgs;
}

// FunctionObject

FunctionObject::FunctionObject(TypeTraits* traits) : FunctionObjectBase(traits) {
  // Each plain function gets a fresh object as its prototype, and the destructor releases it.
  mpPrototype = GetVM()->MakeObject();
}

// For native functions, which are made without a prototype object.
FunctionObject::FunctionObject(TypeTraits* traits, NoPrototype) : FunctionObjectBase(traits) {}

FunctionObject::~FunctionObject() { ReleaseField(&mpPrototype); }

// traits become the type of the object, while sizeTraits only supply the memory and its size.
// Returns null without raising an exception.
FunctionObject* FunctionObject::Create(TypeTraits* traits, InstanceTraits* sizeTraits) {
  if (!traits) return nullptr;
  void* memory = AllocFunctionMemory(sizeTraits, sizeof(FunctionObject));
  return memory ? new (memory) FunctionObject(traits) : nullptr;
}

UInt32 FunctionObject::GetPrototypeOffset() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // offsetof is only conditionally supported for a class that is not standard-layout, hence the
  // silenced warning. FunctionInstanceTraits ties the "prototype" slot to this offset.
  return UInt32(offsetof(FunctionObject, mpPrototype));
#pragma GCC diagnostic pop
}

void FunctionObject::SetPrototype(ScriptObject* prototype) {
  // Counted before the old one is released: setting the same object again could otherwise destroy
  // it. The old pointer is released only after the field has its new value.
  if (prototype) prototype->AddRef();
  ScriptObject* old = mpPrototype;
  mpPrototype = prototype;
  ReleaseField(&old);
}

void FunctionObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  // Collected in a temporary so that out keeps its value when the body raises.
  CountedValue result;
  Execute(thisValue, &result, argc, argv);
  if (!GetVM()->IsExceptionPending()) Value::Swap(out, &result);
}

void FunctionObject::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)hostFlag;
  VirtualMachine* vm = GetVM();
  ScriptObject* made = vm->MakeObject();
  if (!made) {
    vm->ThrowOutOfMemory();
    return;
  }
  // out receives the new object before the body runs and keeps it whatever the body does.
  AssignAdoptedObjectValue(out, ValueKind::Object, made);
  // Held here: the body may replace what out holds.
  const CountedValue receiver(*out);
  ExecutePush(receiver, argc, argv, true);
}

void FunctionObject::Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) {
  (void)thisValue;
  (void)argc;
  (void)argv;
  result->SetUndefined();
}

void FunctionObject::ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) {
  (void)thisValue;
  (void)argc;
  (void)argv;
  // Construct has already stored the new object, so a result is pushed only for a plain call, and
  // then exactly one.
  if (constructing) return;
  Value undefined;
  undefined.InitUndefined();
  GetVM()->PushResult(&undefined);
}

// NativeFunctionObject

NativeFunctionObject::NativeFunctionObject(TypeTraits* traits, const NativeMethodRecord* record)
    : FunctionObject(traits, NoPrototype()), mpRecord(record) {}

NativeFunctionObject* NativeFunctionObject::Create(FunctionClass* functionClass, const NativeMethodRecord* record) {
  // The native-function traits are sized for the larger ThunkFunctionObject, so this object fits
  // as well.
  InstanceTraits* traits = functionClass ? functionClass->GetFunctionTraits()->GetNativeFunctionTraits() : nullptr;
  void* memory = AllocFunctionMemory(traits, sizeof(NativeFunctionObject));
  return memory ? new (memory) NativeFunctionObject(traits, record) : nullptr;
}

void NativeFunctionObject::Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) {
  Value method;
  // The record is wrapped in a Thunk Value, so the VM runs it like any other native method.
  method.InitThunk(mpRecord);
  GetVM()->ExecuteValue(method, thisValue, result, argc, argv, false);
}

void NativeFunctionObject::ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) {
  Value method;
  method.InitThunk(mpRecord);
  CountedValue result;
  // The last argument is true for a plain call and false when constructing, while Execute always
  // passes false. The local result is dropped on return.
  GetVM()->ExecuteValue(method, thisValue, &result, argc, argv, !constructing);
}

// ThunkFunctionObject

ThunkFunctionObject::ThunkFunctionObject(TypeTraits* traits, const NativeMethodRecord* record, ClassObject* owner)
    : NativeFunctionObject(traits, record), mpOwner(owner) {
  // Without an owner, AcceptsReceiver lets every receiver through.
  if (owner) owner->AddRef();
}

ThunkFunctionObject::~ThunkFunctionObject() { ReleaseField(&mpOwner); }

void ThunkFunctionObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // The base class visits its own fields first; the owner is counted here and so has to be shown
  // to the collector too.
  NativeFunctionObject::ForEachChild(collector, visitor);
  if (mpOwner && !IsUncounted(mpOwner)) visitor(collector, reinterpret_cast<GcObjectRoot**>(&mpOwner));
}

ThunkFunctionObject* ThunkFunctionObject::Create(FunctionClass* functionClass, ClassObject* owner,
                                                 const NativeMethodRecord* record) {
  InstanceTraits* traits = functionClass ? functionClass->GetFunctionTraits()->GetNativeFunctionTraits() : nullptr;
  void* memory = AllocFunctionMemory(traits, sizeof(ThunkFunctionObject));
  return memory ? new (memory) ThunkFunctionObject(traits, record, owner) : nullptr;
}

bool ThunkFunctionObject::AcceptsReceiver(const Value& thisValue) const {
  StaticTraits* owner = mpOwner ? mpOwner->GetStaticTraits() : nullptr;
  if (!owner) return true;
  VirtualMachine* vm = GetVM();
  StaticTraits* receiver = vm->GetStaticTraits(thisValue);
  if (receiver && owner->IsSubtypeOf(receiver)) return true;
  // Instances of classes that link their bases on the instance side only.
  return vm->IsOfType(thisValue, owner);
}

void ThunkFunctionObject::Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) {
  // Refused before the native method runs, so it never sees a foreign receiver, and result stays
  // unchanged.
  if (!AcceptsReceiver(thisValue)) {
    GetVM()->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  NativeFunctionObject::Execute(thisValue, result, argc, argv);
}

void ThunkFunctionObject::ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) {
  // Repeated here because the inherited ExecutePush goes straight to the VM and does not pass
  // through Execute.
  if (!AcceptsReceiver(thisValue)) {
    GetVM()->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  NativeFunctionObject::ExecutePush(thisValue, argc, argv, constructing);
}

}  // namespace AS3
}  // namespace Ambrel
