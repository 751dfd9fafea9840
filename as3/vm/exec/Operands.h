// What the interpreter's operations share in reading their operands.
#ifndef AMBREL_AS3_VM_EXEC_OPERANDS_H
#define AMBREL_AS3_VM_EXEC_OPERANDS_H

#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

class Multiname;
class TypeTraits;
class VirtualMachine;

// The multiname of entry mn of file with its run-time parts taken from the
// operand stack (name above namespace, both above the receiver). false with an
// error pending; an index past the table raises VerifyError
// kError_NotImplemented (the translator refuses such code, so only a corrupted
// stream gets there).
bool TakeMultiname(VirtualMachine* vm, LoadedAbcFile* file, UInt32 mn, Multiname* out);

// The receiver of a super access is `this` seen as an instance of the declaring
// class: a value of another class fails that coercion (TypeError
// kError_CoercionFailed), and null or undefined, which coerce to null, are
// TypeError kError_NullPointer. Without instance-side declaring traits only
// null and undefined are refused (kError_NullPointer, kError_UndefinedTerm).
// false with the error pending.
bool CheckSuperReceiver(VirtualMachine* vm, TypeTraits* declaring, const Value& receiver);

// The dynamic property cell that the cache of constant name mn finds on
// receiver; null when the generic path must run.
inline Value* FindCachedCell(LoadedAbcFile* file, UInt32 mn, const Value& receiver) {
  const PropertyCacheEntry* cache = file ? file->FindPropertyCache(mn) : nullptr;
  return cache ? FindCachedDynamicCell(*cache, receiver) : nullptr;
}

// The cached store of setproperty and initproperty (obj, value at top ->
// ): the value's reference moves from the stack into cell; then the old
// contents and the receiver go, as the generic path lets them go, with
// the stack's top still at top. The caller lowers the top by two after.
inline void StoreIntoCachedCell(Value* cell, Value* top) {
  Value old = *cell;
  *cell = *top;
  old.Release();
  top[-1].Release();
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_OPERANDS_H
