// VirtualMachine - the call and construction operations of the
// interpreter. Each takes its arguments off the operand stack first, then
// the run-time parts of its name, then the receiver; the call-like forms
// leave a native callee's result on the stack and an ABC callee's frame
// pushed for the loop, the void forms run an ABC callee at once and drop
// its result.
#include <cstring>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/FramePush.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/Operands.h"
#include "as3/vm/exec/StackArguments.h"
#include "as3/vm/exec/StringConversionCalls.h"

namespace Ambrel {
namespace AS3 {

namespace {

enum class PropertyCall { kCall, kLex, kVoid };


// Moves the top Value into holder (which holds nothing counted) and checks
// it as a receiver.
bool PopReceiver(VirtualMachine* vm, CountedValue* holder) {
  vm->GetOperandStack().PopMove(holder);
  return CheckNotNullOrUndefined(vm, *holder);
}

// The construct operation of ctor into out (the constructor's stack slot,
// or any Value that ctor does not depend on).
void ConstructValue(VirtualMachine* vm, const Value& ctor, Value* out, StackArguments* args) {
  if (ctor.IsKind(ValueKind::VTableInd) || ctor.IsKind(ValueKind::VTableIndClosure)) {
    vm->ThrowTypeError(kError_MethodAsConstructor);
    return;
  }
  ScriptObject* object = IsScriptObjectKind(ctor.GetKind()) ? GetScriptObject(ctor) : nullptr;
  if (!object) {
    vm->ThrowTypeError(kError_NotAConstructor);
    return;
  }
  // The object stays alive while it replaces itself.
  GcRef<ScriptObject> held(object);
  object->Construct(out, args->GetCount(), args->GetValues(), false);
}

// The class object of class traits found by name: made (and its class
// initializer run) when missing. Null when there is none or making it
// raised.
ClassObject* ClassObjectOf(VirtualMachine* vm, StaticTraits* traits) {
  auto existing = [traits]() {
    InstanceTraits* instance = traits->GetInstanceTraits();
    return instance ? instance->PeekClassObject() : nullptr;
  };
  if (ClassObject* made = existing()) return made;
  // The defining script runs first; its code makes the class.
  traits->EnsureClassObject();
  if (vm->IsExceptionPending()) return nullptr;
  if (ClassObject* made = existing()) return made;
  AbcClassTraits* abc = AbcClassTraits::From(traits);
  if (!abc) {
    InstanceTraits* instance = traits->GetInstanceTraits();
    return instance ? instance->GetClassObject() : nullptr;
  }
  const UInt32 frames = vm->GetFrameCount();
  AbcClassObject* made = AbcClassObject::Create(abc);
  if (!made) return nullptr;
  // The instance traits hold the class: the creation count can go.
  made->Release();
  // Its initializer runs before anything is constructed from it.
  if (!vm->IsExceptionPending()) vm->RunFramesAbove(frames);
  return vm->IsExceptionPending() ? nullptr : made;
}

}  // namespace

// VirtualMachine - calls

void VirtualMachine::OpCall(UInt32 argc) {
  // A script function's frame straight from the stack when it can; its
  // plan is recorded at the first call.
  if (PushFunctionFrameFromStack(argc)) return;
  const Value* calleeSlot = mOperands.GetTop() - SPInt(argc) - 1;
  if (calleeSlot->IsKind(ValueKind::Function) && !calleeSlot->IsWeak()) {
    ScriptObject* object = GetScriptObject(*calleeSlot);
    FunctionObjectBase* function = object ? object->AsFunctionObject() : nullptr;
    if (function && !function->PeekCallPlan()) {
      const AbcFramePlan* plan = FindFunctionPlan(function);
      if (plan) {
        function->SetCallPlan(plan);
        if (PushFunctionFrameFromStack(argc)) return;
      }
    }
  }
  StackArguments args(this, argc);
  if (!args.IsValid()) return;
  CountedValue receiver;
  CountedValue callee;
  mOperands.PopMove(&receiver);
  mOperands.PopMove(&callee);
  if (!CheckNotNullOrUndefined(this, receiver)) return;
  CountedValue result;
  ExecuteValue(callee, receiver, &result, argc, args.GetValues(), true);
}

namespace {

// callmethod and callgetter, and their super forms: entry index of the
// receiver's method table (of the declaring class's base for super),
// called with the arguments; a getter's result is called with them.
void CallMethodEntry(VirtualMachine* vm, TypeTraits* declaring, bool super, UInt32 index, UInt32 argc,
                     bool getter) {
  StackArguments args(vm, argc);
  if (!args.IsValid()) return;
  CountedValue receiver;
  vm->GetOperandStack().PopMove(&receiver);
  if (!(super ? CheckSuperReceiver(vm, declaring, receiver) : CheckNotNullOrUndefined(vm, receiver))) return;
  TypeTraits* traits = vm->GetObjectTraits(receiver);
  if (super) {
    traits = declaring ? declaring->GetParent() : nullptr;
    if (!traits) {
      vm->ThrowReferenceError(kError_SuperNotFound);
      return;
    }
  }
  CountedValue result;
  if (!getter) {
    vm->ExecuteTableEntry(traits, index, receiver, &result, argc, args.GetValues(), true);
    return;
  }
  CountedValue function;
  vm->ExecuteTableEntry(traits, index, receiver, &function, 0, nullptr, false);
  if (vm->IsExceptionPending()) return;
  vm->ExecuteValue(function, receiver, &result, argc, args.GetValues(), true);
}

// The frame plan of table's entry index when it is an ABC method with a
// body, recorded in the table; null otherwise.
const AbcFramePlan* RecordCallPlan(MethodTable* table, UInt32 index) {
  if (index >= table->GetCount() || !table->GetEntry(index).IsKind(ValueKind::MethodInd)) return nullptr;
  const Value& entry = table->GetEntry(index);
  TypeTraits* declaring = entry.GetIndexTraits();
  LoadedAbcFile* file = declaring ? declaring->GetAbcFile() : nullptr;
  const AbcMethodInfo* method = file ? file->GetMethodInfo(entry.GetIndex()) : nullptr;
  const AbcFramePlan* plan = method && method->BodyIndex >= 0 ? file->GetFramePlan(UInt32(method->BodyIndex)) : nullptr;
  if (plan) table->SetCallPlan(index, plan);
  return plan;
}

}  // namespace

const NativeMethodRecord* VirtualMachine::FindNativeEntry(const Value& self, UInt32 index, UInt32 argc) const {
  const NativeMethodRecord* record = NativeRecordOfObject(self, index);
  // ExecuteValue's depth and termination checks and CallNativeMethod's
  // record and count checks pass, or the general path raises their errors.
  if (!IsNativeCallOpen() || !record || !record->Thunk) return nullptr;
  const UInt32 maxArgs = record->GetMaxArgs();
  if (maxArgs != kMethod_AnyCount && (argc > maxArgs || argc < record->GetMinArgs())) return nullptr;
  return record;
}

bool VirtualMachine::CallNativeEntryFromStack(UInt32 index, UInt32 argc) {
  if (argc > StackArguments::kFixed) return false;
  Value* const self = mOperands.GetTop() - SPInt(argc);
  const NativeMethodRecord* record = FindNativeEntry(*self, index, argc);
  if (!record) return false;
  CountedValue result;
  ++mNativeDepth;
  if (CheckNativeCallTime()) record->Thunk(record, this, self, &result, argc, self + 1);
  --mNativeDepth;
  // As the general path: the operands leave the stack, the result takes
  // the receiver's slot, then the receiver and the arguments (last to
  // first) are released.
  Value receiver = *self;
  Value args[StackArguments::kFixed];
  if (argc > 0) std::memcpy(static_cast<void*>(args), self + 1, UPInt(argc) * sizeof(Value));
  mOperands.SetTop(self - 1);
  if (!IsExceptionPending()) PushResult(&result);
  receiver.Release();
  Value::ReleaseRange(args, argc);
  return true;
}

bool VirtualMachine::CallNativeEntryOfHeld(UInt32 index, const Value& held) {
  const NativeMethodRecord* record = FindNativeEntry(held, index, 0);
  if (!record) return false;
  // The thunk gets a copy of its own, as it gets the stack's slot on the
  // general path; the register keeps the object alive meanwhile.
  Value self = held;
  CountedValue result;
  ++mNativeDepth;
  if (CheckNativeCallTime()) record->Thunk(record, this, &self, &result, 0, &self + 1);
  --mNativeDepth;
  if (!IsExceptionPending()) PushResult(&result);
  return true;
}

void VirtualMachine::OpCallMethod(UInt32 index, UInt32 argc) {
  // A native entry runs on the stack; an ABC method's frame is pushed
  // straight from the stack when it can, its plan recorded at the first
  // call. (The interpreter's loop has tried that push already.)
  if (CallNativeEntryFromStack(index, argc) || PushMethodFrameFromStack(index, argc)) return;
  const Value& receiver = mOperands.GetTop()[-SPInt(argc)];
  ScriptObject* object =
      IsScriptObjectKind(receiver.GetKind()) && !receiver.IsWeak() ? GetScriptObject(receiver) : nullptr;
  // A table not made yet is made by the general path.
  MethodTable* table = object ? object->GetTraits()->PeekMethodTable() : nullptr;
  if (table && !table->PeekCallPlan(index) && RecordCallPlan(table, index) && PushMethodFrameFromStack(index, argc))
    return;
  if (table && argc == 1 && ConvertInsteadOfCall(this, table->PeekCallPlan(index))) return;
  CallMethodEntry(this, nullptr, false, index, argc, false);
}

void VirtualMachine::OpCallSuperMethod(TypeTraits* declaring, UInt32 index, UInt32 argc) {
  CallMethodEntry(this, declaring, true, index, argc, false);
}

void VirtualMachine::OpCallGetter(UInt32 index, UInt32 argc) { CallMethodEntry(this, nullptr, false, index, argc, true); }

void VirtualMachine::OpCallSuperGetter(TypeTraits* declaring, UInt32 index, UInt32 argc) {
  CallMethodEntry(this, declaring, true, index, argc, true);
}

void VirtualMachine::OpCallStatic(LoadedAbcFile* file, UInt32 methodIndex, UInt32 argc) {
  StackArguments args(this, argc);
  if (!args.IsValid()) return;
  CountedValue receiver;
  if (!PopReceiver(this, &receiver)) return;
  const AbcMethodInfo* method = file ? file->GetMethodInfo(methodIndex) : nullptr;
  if (!method || method->BodyIndex < 0) {
    ThrowVerifyError(kError_NotImplemented);
    return;
  }
  TypeTraits* traits = GetObjectTraits(receiver);
  const CountedValue callee;
  PushCallFrame(callee, file, UInt32(method->BodyIndex), receiver, argc, args.GetValues(), false,
                &traits->GetValueArray(), traits);
}

namespace {

// callproperty, callproplex and callpropvoid.
void CallProperty(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn, UInt32 argc, PropertyCall form) {
  StackArguments args(vm, argc);
  if (!args.IsValid()) return;
  Multiname name;
  if (!TakeMultiname(vm, file, mn, &name)) return;
  CountedValue receiver;
  if (!PopReceiver(vm, &receiver)) return;
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, receiver, name, PropertyLookupMode::SkipXmlDynamic);
  if (vm->IsExceptionPending()) return;
  if (!ref.IsFound()) {
    TypeTraits* traits = vm->GetObjectTraits(receiver);
    const bool dynamic = traits && traits->IsDynamic();
    const bool notAFunction = dynamic || (form == PropertyCall::kCall && IsPrimitiveKind(receiver.GetKind()));
    if (notAFunction)
      vm->ThrowTypeError(kError_CallOfNonFunction);
    else
      vm->ThrowReferenceError(kError_PropertyNotFound);
    return;
  }
  CountedValue callee;
  const bool read = ref.GetValue(vm, &callee, true, &name);
  if (vm->IsExceptionPending()) return;
  if (!read || callee.IsUndefined() || callee.IsNull()) {
    vm->ThrowTypeError(kError_CallOfNonFunction);
    return;
  }
  const Value& self = form == PropertyCall::kLex ? Value::GetUndefinedConst() : receiver;
  CountedValue result;
  vm->ExecuteValue(callee, self, &result, argc, args.GetValues(), form != PropertyCall::kVoid);
}

// callsuper and callsupervoid.
void CallSuper(VirtualMachine* vm, LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn, UInt32 argc,
               bool pushMode) {
  StackArguments args(vm, argc);
  if (!args.IsValid()) return;
  Multiname name;
  if (!TakeMultiname(vm, file, mn, &name)) return;
  CountedValue receiver;
  vm->GetOperandStack().PopMove(&receiver);
  if (!CheckSuperReceiver(vm, declaring, receiver)) return;
  CountedValue callee;
  if (!vm->GetSuperProperty(declaring, &callee, receiver, name, true)) {
    if (!vm->IsExceptionPending()) vm->ThrowReferenceError(kError_SuperMethodNotFound);
    return;
  }
  CountedValue result;
  vm->ExecuteValue(callee, receiver, &result, argc, args.GetValues(), pushMode);
}

}  // namespace

void VirtualMachine::OpCallProperty(LoadedAbcFile* file, UInt32 mn, UInt32 argc) {
  CallProperty(this, file, mn, argc, PropertyCall::kCall);
}

void VirtualMachine::OpCallPropLex(LoadedAbcFile* file, UInt32 mn, UInt32 argc) {
  CallProperty(this, file, mn, argc, PropertyCall::kLex);
}

void VirtualMachine::OpCallPropVoid(LoadedAbcFile* file, UInt32 mn, UInt32 argc) {
  CallProperty(this, file, mn, argc, PropertyCall::kVoid);
}

void VirtualMachine::OpCallSuper(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn, UInt32 argc) {
  CallSuper(this, file, declaring, mn, argc, true);
}

void VirtualMachine::OpCallSuperVoid(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn, UInt32 argc) {
  CallSuper(this, file, declaring, mn, argc, false);
}

void VirtualMachine::OpCallClass(UInt32 argc) {
  StackArguments args(this, argc);
  if (!args.IsValid()) return;
  Value* slot = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *slot)) return;
  ScriptObject* object = IsScriptObjectKind(slot->GetKind()) ? GetScriptObject(*slot) : nullptr;
  if (!object) {
    ThrowTypeError(kError_CallOfNonFunction);
    return;
  }
  // The slot's Value keeps the callee until the result replaces it.
  const CountedValue callee(*slot);
  object->Call(Value::GetUndefinedConst(), slot, argc, args.GetValues());
}

// VirtualMachine - construction

void VirtualMachine::OpConstruct(UInt32 argc) {
  StackArguments args(this, argc);
  if (!args.IsValid() || !CheckNativeCallTime()) return;
  Value* slot = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *slot)) return;
  const CountedValue ctor(*slot);
  ConstructValue(this, ctor, slot, &args);
}

void VirtualMachine::OpConstructProp(LoadedAbcFile* file, UInt32 mn, UInt32 argc) {
  StackArguments args(this, argc);
  if (!args.IsValid() || !CheckNativeCallTime()) return;
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  Value* slot = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *slot)) return;
  const CountedValue receiver(*slot);
  if (!name.HasNamespaceSet()) {
    StaticTraits* traits = AsStaticTraits(FindClassTraits(name, file->GetClassDomain()));
    if (IsExceptionPending()) return;
    if (ClassObject* classObject = traits ? ClassObjectOf(this, traits) : nullptr) {
      GcRef<ClassObject> held(classObject);
      classObject->Construct(slot, argc, args.GetValues(), false);
      return;
    }
    if (IsExceptionPending()) return;
  }
  PropertyRef ref;
  FindPropertyOnValue(&ref, receiver, name, PropertyLookupMode::Full);
  if (IsExceptionPending()) return;
  if (!ref.IsFound()) {
    ThrowReferenceError(kError_PropertyNotFound);
    return;
  }
  CountedValue ctor;
  const bool read = ref.GetValue(this, &ctor, false, &name);
  if (IsExceptionPending()) return;
  if (!read || ctor.IsUndefined() || ctor.IsNull()) {
    ThrowTypeError(kError_NullPointer);
    return;
  }
  ConstructValue(this, ctor, slot, &args);
}

void VirtualMachine::OpConstructSuper(TypeTraits* declaring, UInt32 argc) {
  StackArguments args(this, argc);
  if (!args.IsValid()) return;
  CountedValue receiver;
  if (!PopReceiver(this, &receiver)) return;
  InstanceTraits* base = declaring ? AsInstanceTraits(declaring->GetParent()) : nullptr;
  if (base) base->RunInstanceInitializer(receiver, argc, args.GetValues());
}

void VirtualMachine::OpApplyType(UInt32 argc) {
  StackArguments args(this, argc);
  if (!args.IsValid()) return;
  Value* slot = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *slot)) return;
  ScriptObject* object = slot->IsKind(ValueKind::Class) ? GetScriptObject(*slot) : nullptr;
  if (!object) {
    ThrowTypeError(kError_NotParameterizedType);
    return;
  }
  const CountedValue factory(*slot);
  ClassObject* applied = static_cast<ClassObject*>(object)->ApplyType(argc, args.GetValues());
  if (IsExceptionPending()) return;
  if (!applied) {
    ThrowTypeError(kError_NotParameterizedType);
    return;
  }
  slot->AssignClass(applied);
}

}  // namespace AS3
}  // namespace Ambrel
