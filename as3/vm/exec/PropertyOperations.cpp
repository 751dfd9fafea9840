// Interpreter operations on properties: access by multiname (get, set,
// init, delete, descendants, super), the scope chain (find, getlex, the
// scope-stack pushes and reads) and fixed slots by ABC slot id or by
// final slot index. Each works on the operand stack, writes its result
// into the receiver's slot where it replaces the receiver, and leaves its
// error pending for the interpreter to dispatch. Whatever an operation
// has taken off the stack it releases before it returns, also when it
// raises; what is still on the stack then is unwound by the interpreter.
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/XmlSupport.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/Operands.h"

namespace Ambrel {
namespace AS3 {

namespace {


// Moves the top Value out into *out (raw storage) and leaves Undefined
// in its slot to receive a result.
void MoveOutOfTop(OperandStack& s, Value* out) {
  Value* top = s.GetTop();
  *out = *top;
  top->InitUndefined();
}

// The slot a slot operation names on receiver: the ABC slot id counts
// from the first slot of the receiver's own traits level (adjust), the
// _slot forms carry the final index + 1. Id 0 names nothing; null then.
SlotEntry* SlotOf(VirtualMachine* vm, const Value& receiver, UInt32 idOrIndexPlusOne, bool adjust) {
  if (idOrIndexPlusOne == 0) return nullptr;
  ScriptObject* object = GetScriptObject(receiver);
  TypeTraits* traits = object ? object->GetTraits() : vm->GetObjectTraits(receiver);
  if (!traits) return nullptr;
  UInt32 index = idOrIndexPlusOne - 1;
  if (adjust) {
    const UInt32 base = traits->GetSlots().GetBase();
    if (index > 0xFFFFFFFFu - base) return nullptr;
    index += base;
  }
  return traits->GetSlot(index);
}

// Reads the slot into *out (Undefined on entry). A slot number that the
// receiver's traits do not have reads as a missing property (ReferenceError
// kError_PropertyNotFound): the translator lets such numbers through for
// receivers whose type it does not know.
bool ReadSlotValue(VirtualMachine* vm, const Value& receiver, UInt32 number, bool adjust, Value* out) {
  SlotEntry* slot = SlotOf(vm, receiver, number, adjust);
  if (slot && vm->ReadSlot(slot, out, receiver, nullptr, false)) return true;
  if (!vm->IsExceptionPending()) vm->ThrowReferenceError(kError_PropertyNotFound);
  return false;
}

// Stores v into the slot; a missing slot cannot take it (ReferenceError
// kError_CannotCreateProperty).
bool WriteSlotValue(VirtualMachine* vm, const Value& receiver, UInt32 number, bool adjust, const Value& v) {
  SlotEntry* slot = SlotOf(vm, receiver, number, adjust);
  if (slot && vm->WriteSlot(slot, v, receiver, nullptr)) return true;
  if (!vm->IsExceptionPending()) vm->ThrowReferenceError(kError_CannotCreateProperty);
  return false;
}

// The Value of a found reference to push: its holder without the
// with-scope mark of a scope entry it may have been copied from.
void PushReferenceHolder(OperandStack& s, const PropertyRef& ref) {
  Value v;
  v.CopyStrong(ref.This);
  v.SetFlag(Value::kFlag_WithScope, false);
  s.PushMove(&v);
}

}  // namespace

bool TakeMultiname(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn, Multiname* out) {
  if (!file || !file->GetMultiname(mn, out)) {
    vm->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  OperandStack& s = vm->GetOperandStack();
  Value* top = s.GetTop();
  if (!out->PopRuntimeParts(vm, &top)) {
    if (!vm->IsExceptionPending()) vm->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  s.SetTop(top);
  return true;
}

bool CheckSuperReceiver(VirtualMachine* vm, TypeTraits* declaring, const Value& receiver) {
  if (!declaring || declaring->IsClassSide()) return CheckNotNullOrUndefined(vm, receiver);
  if (receiver.IsUndefined() || receiver.IsNull()) {
    vm->ThrowTypeError(kError_NullPointer);
    return false;
  }
  for (TypeTraits* t = vm->GetObjectTraits(receiver); t; t = t->GetParent()) {
    if (t == declaring) return true;
  }
  vm->ThrowTypeError(kError_CoercionFailed);
  return false;
}

// VirtualMachine - Property access by multiname

namespace {

// An object whose class takes no dynamic properties and that does not
// answer property access itself (as a Proxy does): a read of a property it
// lacks finds nothing to give.
bool IsSealedObject(const Value& v) {
  ScriptObject* object = v.IsKind(ValueKind::Object) ? GetScriptObject(v) : nullptr;
  if (!object) return false;
  const TypeTraits* traits = object->GetTraits();
  return !traits->IsDynamic() && !traits->HandlesPropertyAccess() && !traits->IsClassSide() && !traits->IsGlobal();
}

// obj -> value: the property of the top object replaces it; a missing one of a
// primitive or a sealed object, or a base class's static read through a
// subclass, is ReferenceError kError_PropertyNotFound.
void GetPropertyOfTop(VirtualMachine* vm, const Multiname& name, PropertyCacheEntry* cache) {
  OperandStack& s = vm->GetOperandStack();
  if (!CheckNotNullOrUndefined(vm, *s.GetTop())) return;
  Value receiver;
  MoveOutOfTop(s, &receiver);
  // Getters that the read runs use the stack above this slot only.
  Value* slot = s.GetTop();
  const bool found = vm->GetPropertyOfValue(receiver, name, slot, cache);
  if (!found && !vm->IsExceptionPending()) {
    const bool hiddenStatic =
        receiver.GetKind() == ValueKind::Class && vm->GetObjectTraits(receiver)->IsHiddenBaseStatic(name);
    if (hiddenStatic || IsPrimitiveKind(receiver.GetKind()) || IsSealedObject(receiver))
      vm->ThrowReferenceError(kError_PropertyNotFound);
  }
  receiver.Release();
}

// obj, value -> : the value v (taken off the stack) goes into the
// property of the receiver below it.
void SetPropertyOfTop(VirtualMachine* vm, const Multiname& name, PropertyCacheEntry* cache, const Value& v) {
  OperandStack& s = vm->GetOperandStack();
  Value receiver;
  s.PopMove(&receiver);
  if (CheckNotNullOrUndefined(vm, receiver)) vm->SetPropertyOfValue(receiver, name, v, cache);
  receiver.Release();
}

// getproperty without a cached dynamic property: a constant name is read
// where the file keeps it, with its property cache; a name with run-time
// parts is formed from the stack.
AMB_NOINLINE void GetPropertyGeneric(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn) {
  PropertyCacheEntry* cache = nullptr;
  if (const Multiname* constant = file ? file->GetConstantMultiname(mn, &cache) : nullptr) {
    GetPropertyOfTop(vm, *constant, cache);
    return;
  }
  Multiname name;
  if (!TakeMultiname(vm, file, mn, &name)) return;
  GetPropertyOfTop(vm, name, nullptr);
}

// setproperty and initproperty (obj, value -> ) without a cached dynamic
// property: the name formed (constant, else from the stack) and the value
// stored through SetPropertyOfValue, initialising for initproperty.
AMB_NOINLINE void SetPropertyGeneric(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn, bool init) {
  PropertyCacheEntry* cache = nullptr;
  const Multiname* constant = file ? file->GetConstantMultiname(mn, &cache) : nullptr;
  if (init) vm->EnterPropertyInit();
  OperandStack& s = vm->GetOperandStack();
  Value v;
  s.PopMove(&v);
  if (constant) {
    SetPropertyOfTop(vm, *constant, cache, v);
  } else {
    Multiname name;
    if (TakeMultiname(vm, file, mn, &name)) SetPropertyOfTop(vm, name, nullptr, v);
  }
  v.Release();
  if (init) vm->LeavePropertyInit();
}

// The release of the name the quick text and key paths took: a String
// holding a node (never weak), or a number, which holds no reference.
AMB_ALWAYS_INLINE void ReleaseQuickName(const Value& name) {
  AMB_ASSERT(name.IsKind(ValueKind::String) ? name.GetStringNodeAsHeld() != nullptr : !name.HoldsReference());
  if (name.IsKind(ValueKind::String)) name.GetStringNodeAsHeld()->DropRef();
}

// The cached half of setproperty and initproperty: a dynamic property
// that the name's cache finds takes the value. false when the generic
// path must run.
bool StoreThroughCache(OperandStack& s, LoadedAbcFile* file, UInt32 mn) {
  Value* top = s.GetTop();
  Value* cell = FindCachedCell(file, mn, top[-1]);
  if (!cell) return false;
  StoreIntoCachedCell(cell, top);
  s.SetTop(top - 2);
  return true;
}

}  // namespace

void VirtualMachine::OpGetProperty(LoadedAbcFile* file, UInt32 mn) {
  Value* top = mOperands.GetTop();
  if (const Value* cell = FindCachedCell(file, mn, *top)) {
    // The copy is taken before the receiver goes: it may own the cell.
    Value receiver = *top;
    top->CopyConstruct(*cell);
    receiver.Release();
    return;
  }
  // receiver, name -> value for a String name of an own dynamic property.
  if (file && file->IsPublicRuntimeName(mn)) {
    Value got;
    if (GetPublicTextQuickly(top[-1], *top, &got)) {
      Value receiver = top[-1];
      Value name = *top;
      top[-1] = got;
      mOperands.SetTop(top - 1);
      receiver.Release();
      ReleaseQuickName(name);
      return;
    }
  }
  GetPropertyGeneric(this, file, mn);
}

void VirtualMachine::OpSetProperty(LoadedAbcFile* file, UInt32 mn) {
  // receiver, name, value -> for a String name on a plain dynamic object.
  if (file && file->IsPublicRuntimeName(mn)) {
    Value* top = mOperands.GetTop();
    // An index stored into an Array or Vector; the operands leave the
    // stack before the store, as on the name path, whose conversion may
    // run script code.
    UInt32 index;
    ScriptObject* holder = GetElementIndex(top[-1], &index) ? ElementHolderOf(top[-2]) : nullptr;
    if (holder) {
      Value v = *top;
      Value receiver = top[-2];
      mOperands.SetTop(top - 3);
      if (holder->SetElementQuickly(index, v)) {
        receiver.Release();
        v.Release();
        return;
      }
      // Nothing ran: the operands are still in their slots.
      mOperands.SetTop(top);
    }
    if (SetPublicTextQuickly(top[-2], top[-1], *top)) {
      Value v = *top;
      Value name = top[-1];
      Value receiver = top[-2];
      mOperands.SetTop(top - 3);
      receiver.Release();
      ReleaseQuickName(name);
      v.Release();
      return;
    }
  }
  if (!StoreThroughCache(mOperands, file, mn)) SetPropertyGeneric(this, file, mn, false);
}

void VirtualMachine::OpInitProperty(LoadedAbcFile* file, UInt32 mn) {
  if (!StoreThroughCache(mOperands, file, mn)) SetPropertyGeneric(this, file, mn, true);
}

void VirtualMachine::OpDeleteProperty(LoadedAbcFile* file, UInt32 mn) {
  // receiver, name -> Boolean for a String name on a plain dynamic object.
  if (file && file->IsPublicRuntimeName(mn)) {
    Value* top = mOperands.GetTop();
    bool deleted;
    if (DeletePublicTextQuickly(top[-1], *top, &deleted)) {
      Value receiver = top[-1];
      Value nameValue = *top;
      mOperands.SetTop(top - 1);
      top[-1].InitBool(deleted);
      receiver.Release();
      ReleaseQuickName(nameValue);
      return;
    }
  }
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  Value* top = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *top)) return;
  if (IsE4XEnabled()) {
    ScriptObject* nameObject = GetScriptObject(name.GetName());
    if (nameObject && IsXMLListObject(nameObject)) {
      ThrowTypeError(kError_DeleteNotSupported);
      return;
    }
  }
  if (IsPrimitiveKind(top->GetKind())) {
    ThrowReferenceError(kError_CannotDeleteProperty);
    return;
  }
  bool deleted = false;
  ScriptObject* object = GetScriptObject(*top);
  if (object && object->GetTraits()->IsDynamic()) {
    const bool wasPending = IsExceptionPending();
    deleted = object->DeleteProperty(name);
    if (!wasPending && IsExceptionPending()) return;
  }
  top->SetBool(deleted);
}

// The E4X support replaces an XML or XMLList receiver by its descendants; any
// other value (and every value without E4X) raises TypeError
// kError_DescendantsNotSupported.
void VirtualMachine::OpGetDescendants(LoadedAbcFile* file, UInt32 mn) {
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  Value* top = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *top)) return;
  if (mpXmlSupport && mpXmlSupport->Descendants(top, name)) return;
  if (IsExceptionPending()) return;
  Value receiver;
  mOperands.PopMove(&receiver);
  receiver.Release();
  ThrowTypeError(kError_DescendantsNotSupported);
}

void VirtualMachine::OpGetSuper(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn) {
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  if (!CheckSuperReceiver(this, declaring, *mOperands.GetTop())) return;
  Value receiver;
  MoveOutOfTop(mOperands, &receiver);
  Value* slot = mOperands.GetTop();
  // A getter that raised keeps its own error.
  if (!GetSuperProperty(declaring, slot, receiver, name, false) && !IsExceptionPending())
    ThrowReferenceError(kError_SuperNotFound);
  receiver.Release();
}

void VirtualMachine::OpSetSuper(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn) {
  Value v;
  mOperands.PopMove(&v);
  Multiname name;
  if (TakeMultiname(this, file, mn, &name) && CheckSuperReceiver(this, declaring, *mOperands.GetTop())) {
    Value receiver;
    mOperands.PopMove(&receiver);
    if (!SetSuperProperty(declaring, receiver, name, v) && !IsExceptionPending())
      ThrowReferenceError(kError_SuperNotFound);
    receiver.Release();
  }
  v.Release();
}

// VirtualMachine - Scope chain

void VirtualMachine::OpFindPropStrict(LoadedAbcFile* file, UInt32 mn, const ValueArray* outerScope) {
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  PropertyRef ref;
  FindPropertyOnScopeChain(&ref, name, outerScope, file->GetClassDomain());
  if (IsExceptionPending()) return;
  if (!ref.IsFound()) {
    ThrowReferenceError(kError_UndefinedVariable);
    return;
  }
  PushReferenceHolder(mOperands, ref);
}

void VirtualMachine::OpFindDef(LoadedAbcFile* file, UInt32 mn) {
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  PropertyRef ref;
  TypeTraits* classTraits = FindClassTraitsInDomain(name, file->GetClassDomain());
  if (IsExceptionPending()) return;
  FindPropertyInGlobals(&ref, mGlobalObjects, name, classTraits);
  if (IsExceptionPending()) return;
  if (!ref.IsFound()) {
    ThrowReferenceError(kError_UndefinedVariable);
    return;
  }
  PushReferenceHolder(mOperands, ref);
}

void VirtualMachine::OpFindProperty(LoadedAbcFile* file, UInt32 mn, const ValueArray* outerScope,
                                    ScriptObject* global) {
  Multiname name;
  if (!TakeMultiname(this, file, mn, &name)) return;
  PropertyRef ref;
  FindPropertyOnScopeChain(&ref, name, outerScope, file->GetClassDomain());
  if (IsExceptionPending()) return;
  if (ref.IsFound()) {
    PushReferenceHolder(mOperands, ref);
    return;
  }
  Value v;
  v.InitObject(global);
  mOperands.PushMove(&v);
}

// getlex takes nothing from the stack (the translator pushes its result without
// popping), so a name with any run-time part cannot be formed and raises
// TypeError kError_IllegalMultinameKind.
void VirtualMachine::OpGetLex(LoadedAbcFile* file, UInt32 mn, const ValueArray* outerScope) {
  const AbcMultinameInfo* info = file ? file->GetMultinameInfo(mn) : nullptr;
  if (!info) {
    ThrowVerifyError(kError_NotImplemented);
    return;
  }
  const bool runtimeNamespace = (info->Kind & Multiname::kNamespaceMask) == Multiname::kRuntimeNamespace;
  if (runtimeNamespace || (info->Kind & Multiname::kRuntimeName)) {
    ThrowTypeError(kError_IllegalMultinameKind);
    return;
  }
  Multiname name;
  file->GetMultiname(mn, &name);
  PropertyRef ref;
  FindPropertyOnScopeChain(&ref, name, outerScope, file->GetClassDomain());
  if (IsExceptionPending()) return;
  if (!ref.IsFound()) {
    ThrowReferenceError(kError_PropertyNotFound);
    return;
  }
  Value v;
  v.InitUndefined();
  if (!ref.GetValue(this, &v, false, &name)) {
    v.Release();
    if (!IsExceptionPending()) ThrowReferenceError(kError_PropertyNotFound);
    return;
  }
  mOperands.PushMove(&v);
}

void VirtualMachine::OpPushScope() {
  Value* top = mOperands.GetTop();
  if (!CheckNotNullOrUndefined(this, *top)) return;
  Value* entry = mScopeStack.PushUndefined();
  if (!entry) {
    ThrowOutOfMemory();
    return;
  }
  // The entry was Undefined: the top's reference moves in as it is.
  *entry = *top;
  mOperands.SetTop(top - 1);
}

void VirtualMachine::OpPushWith() {
  const UPInt count = mScopeStack.GetCount();
  OpPushScope();
  if (mScopeStack.GetCount() > count) mScopeStack[count].SetFlag(Value::kFlag_WithScope, true);
}

// The translator checks the index against the frame's scope depth; an
// index past the stack pushes Undefined rather than reading out of it.
void VirtualMachine::OpGetScopeObject(const InterpreterFrame& frame, UInt32 index) {
  const UPInt at = UPInt(frame.ScopeBase) + index;
  Value v;
  if (at < mScopeStack.GetCount())
    v.CopyConstruct(mScopeStack[at]);
  else
    v.InitUndefined();
  v.SetFlag(Value::kFlag_WithScope, false);
  mOperands.PushMove(&v);
}

void VirtualMachine::OpGetOuterScope(const InterpreterFrame& frame, UInt32 index) {
  const ValueArray* outer = frame.pOuterScope;
  if (!outer || index >= outer->GetCount()) {
    ThrowReferenceError(kError_IndexOutOfBounds);
    return;
  }
  Value v;
  v.CopyConstruct((*outer)[index]);
  mOperands.PushMove(&v);
}

// VirtualMachine - Slots

namespace {

// obj -> value: the slot of the top object replaces it.
void GetSlotOfTop(VirtualMachine* vm, UInt32 number, bool adjust) {
  OperandStack& s = vm->GetOperandStack();
  if (!CheckNotNullOrUndefined(vm, *s.GetTop())) return;
  Value receiver;
  MoveOutOfTop(s, &receiver);
  ReadSlotValue(vm, receiver, number, adjust, s.GetTop());
  receiver.Release();
}

// obj, value -> : the value goes into the object's slot.
void SetSlotOfTop(VirtualMachine* vm, UInt32 number, bool adjust) {
  OperandStack& s = vm->GetOperandStack();
  Value v, receiver;
  s.PopMove(&v);
  s.PopMove(&receiver);
  if (CheckNotNullOrUndefined(vm, receiver)) WriteSlotValue(vm, receiver, number, adjust, v);
  receiver.Release();
  v.Release();
}

}  // namespace

void VirtualMachine::OpGetSlot(UInt32 slotId) { GetSlotOfTop(this, slotId, true); }

void VirtualMachine::OpSetSlot(UInt32 slotId) { SetSlotOfTop(this, slotId, true); }

// A frame without a global object (empty outer scope and a register 0 that is
// no object) has nothing to read or write: TypeError kError_NullPointer, as for
// a null receiver.
void VirtualMachine::OpGetGlobalSlot(UInt32 slotId) {
  ScriptObject* global = GetCurrentGlobalObject();
  Value v;
  v.InitUndefined();
  mOperands.PushMove(&v);
  if (!global) {
    ThrowTypeError(kError_NullPointer);
    return;
  }
  CountedValue receiver;
  receiver.AssignObject(global);
  ReadSlotValue(this, receiver, slotId, true, mOperands.GetTop());
}

void VirtualMachine::OpSetGlobalSlot(UInt32 slotId) {
  ScriptObject* global = GetCurrentGlobalObject();
  Value v;
  mOperands.PopMove(&v);
  if (global) {
    CountedValue receiver;
    receiver.AssignObject(global);
    WriteSlotValue(this, receiver, slotId, true, v);
  } else {
    ThrowTypeError(kError_NullPointer);
  }
  v.Release();
}

void VirtualMachine::OpGetSlotByIndex(UInt32 indexPlusOne) { GetSlotOfTop(this, indexPlusOne, false); }

void VirtualMachine::OpSetSlotByIndex(UInt32 indexPlusOne) { SetSlotOfTop(this, indexPlusOne, false); }

void VirtualMachine::OpInitSlotByIndex(UInt32 indexPlusOne) {
  EnterPropertyInit();
  OpSetSlotByIndex(indexPlusOne);
  LeavePropertyInit();
}

}  // namespace AS3
}  // namespace Ambrel
