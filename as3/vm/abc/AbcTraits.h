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
// Binds this and the arguments of a call of method into registers
// (registers[0] this, then the parameters, then rest/arguments). The
// frame's outer scope supplies this when it is undefined or null.
// registers holds the body's local count of Values. callee (may be null)
// is the function an arguments array names. false with an exception
// pending (VerifyError 1025 when the body has too few registers, 1032 for
// an index past its table; 1014, 1034, 1063).
bool BindMethodArguments(VirtualMachine* vm, InterpreterFrame* frame, LoadedAbcFile* file, UInt32 methodIndex,
                         const Value& thisValue, UInt32 argc, Value* argv, Value* registers,
                         const Value* callee = nullptr);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_ABCTRAITS_H
