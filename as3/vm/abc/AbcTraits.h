// Traits, slot values and call arguments from ABC: the ABC traits of a
// class, instance, script or activation become slots and methods of a
// VM traits; ABC constants become Values; the slot defaults of new
// objects; the binding of a call's this and arguments to its registers.
#ifndef AMBREL_AS3_VM_ABC_ABCTRAITS_H
#define AMBREL_AS3_VM_ABC_ABCTRAITS_H

#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

// The Value of an ABC constant (value index below 1: undefined). out is
// raw storage.
void AbcConstantValue(LoadedAbcFile* file, SInt32 valueIndex, UInt32 valueKind, Value* out);
// Stores value into object's slot with the slot machinery (coercion,
// read-only rule, setters); false with an exception pending.
bool StoreSlotValue(SlotEntry* slot, VirtualMachine* vm, const Value& value, ScriptObject* object);
// The slot of the traits that an ABC trait name (multiname index) names;
// null when none.
SlotEntry* FindSlotForAbcName(TypeTraits* traits, LoadedAbcFile* file, UInt32 multinameIndex);
// Whether v is a Boolean, int, uint or Number Value of type's own class
// (whose type code is the kind's number), so that v is its own coercion
// to type.
inline bool IsOwnCoercion(const StaticTraits* type, const Value& v) {
  static_assert(SInt32(ValueKind::Boolean) == kTypeCode_Boolean && SInt32(ValueKind::Int) == kTypeCode_Int &&
                    SInt32(ValueKind::UInt) == kTypeCode_UInt && SInt32(ValueKind::Number) == kTypeCode_Number,
                "the primitive kinds and their type codes agree");
  const SInt32 kind = SInt32(v.GetKind());
  return type->GetTypeCode() == kind && kind >= SInt32(ValueKind::Boolean) && kind <= SInt32(ValueKind::Number);
}
// type->Coerce(v, out), the common case first: a Value of its own
// coercion is copied.
inline bool CoerceToType(StaticTraits* type, const Value& v, Value* out) {
  if (type->GetTypeCode() == SInt32(v.GetKind())) {
    switch (v.GetKind()) {
      case ValueKind::Boolean: out->SetBool(v.GetBool()); return true;
      case ValueKind::Int: out->SetInt(v.GetInt()); return true;
      case ValueKind::UInt: out->SetUInt(v.GetUInt()); return true;
      case ValueKind::Number: out->SetNumber(v.GetNumber()); return true;
      default: break;
    }
  }
  return type->Coerce(v, out);
}
// Binds this and the arguments of a call of method into registers (registers[0]
// this, then the parameters, then rest/arguments). The frame's outer scope
// supplies this when it is undefined or null. registers holds the body's local
// count of Values. callee (may be null) is the function an arguments array
// names. false with an exception pending (VerifyError kError_BadRegister when
// the body has too few registers, kError_PoolIndexOutOfRange for an index past
// its table; kError_ClassNotFound, kError_CoercionFailed,
// kError_ArgumentCount).
bool BindMethodArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file, UInt32 methodIndex,
                         const Value& thisValue, UInt32 argc, Value* argv, Value* registers,
                         const Value* callee = nullptr);
// true when binding the arguments to method runs no script: each bound
// argument and each optional value is a primitive, whose coercion calls
// no method.
bool BindingRunsNoScript(const AbcMethodInfo* method, UInt32 argc, const Value* argv);
// The binding of BindCheckedArguments for the common call: as many arguments as
// parameters, every parameter type found before, no rest or arguments Array.
// registers are fresh (Undefined). 1 when bound, 0 with the coercion's
// TypeError kError_CoercionFailed pending, -1 when the call is not of that form
// (nothing is touched).
SInt32 BindExactArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file,
                          const AbcMethodInfo* method, const Value& thisValue, UInt32 argc, const Value* argv,
                          Value* registers);
// BindMethodArguments for a method whose body the caller has checked: it
// has a body and registers for this, the parameters and rest/arguments.
bool BindCheckedArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file,
                          const AbcMethodInfo* method, const Value& thisValue, UInt32 argc, Value* argv,
                          Value* registers, const Value* callee);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_ABCTRAITS_H
