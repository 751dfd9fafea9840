// What the interpreter's operations share in reading their operands.
#ifndef AMBREL_AS3_VM_EXEC_OPERANDS_H
#define AMBREL_AS3_VM_EXEC_OPERANDS_H

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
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

// The short interned text followed (textFirst) or preceded by the
// digits of number, an Int or UInt, as add joins them: one reference for
// the caller; null for other numbers, for a text of
// ScriptStringManager::kPendingMinSize bytes or more with the digits,
// and when out of memory. In line: add and addtext_local run it on every
// join.
AMB_ALWAYS_INLINE ScriptStringNode* JoinTextAndInteger(VirtualMachine* vm, ScriptStringNode* text,
                                                       const Value& number, bool textFirst) {
  const bool integer = number.IsKind(ValueKind::Int) || number.IsKind(ValueKind::UInt);
  constexpr UPInt kTextSizeLimit = ScriptStringManager::kPendingMinSize - ScriptStringManager::kMaxIntegerTextSize;
  if (!integer || !text || text->Size >= kTextSizeLimit) return nullptr;
  const bool negative = number.IsKind(ValueKind::Int) && number.GetInt() < 0;
  const UInt32 magnitude = number.IsKind(ValueKind::UInt) ? number.GetUInt()
                           : negative                      ? 0u - UInt32(number.GetInt())
                                                           : UInt32(number.GetInt());
  ScriptStringNode* joined = vm->GetStringManager()->CreateIntegerConcat(text, magnitude, negative, !textFirst);
  if (joined) vm->PrefetchNameSlot(joined);
  return joined;
}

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

// The index a run-time name stands for where Array and Vector read it
// alike: an Int at or above 0, a UInt, or a Number that holds such an
// integer (-0 as 0), below 4294967295. false for every other name, which
// the name path answers.
inline bool GetElementIndex(const Value& name, UInt32* out) {
  switch (name.GetKind()) {
    case ValueKind::Int:
      if (name.GetInt() < 0) return false;
      *out = name.GetUInt();
      return true;
    case ValueKind::UInt:
      *out = name.GetUInt();
      return *out != 0xFFFFFFFFu;
    case ValueKind::Number: {
      const double d = name.GetNumber();
      // NaN fails the range.
      if (!(d >= 0.0 && d < 4294967295.0) || d != double(UInt32(d))) return false;
      *out = UInt32(d);
      return true;
    }
    default:
      return false;
  }
}

// The object of a strong, non-null Object receiver whose class keeps
// elements (TypeTraits::KeepsElements) and answers property access
// itself, so that the name path of a getproperty or setproperty on it
// ends in its own GetProperty or SetProperty; null for every other
// receiver.
inline ScriptObject* ElementHolderOf(const Value& receiver) {
  if ((receiver.GetFlags() & (Value::kKindMask | Value::kFlag_Weak)) != UInt32(ValueKind::Object)) return nullptr;
  ScriptObject* object = static_cast<ScriptObject*>(receiver.mPayload.pObject);
  return object && object->GetTraits()->KeepsElements() ? object : nullptr;
}

// getproperty (obj, name -> value) of public run-time name mn where the
// name is an index (GetElementIndex) whose element the receiver holds
// (ElementHolderOf, GetElementQuickly): the element replaces the
// receiver, whose reference goes to *receiverOut for the caller to
// release once it has dropped the name (which holds none) from the top.
// false with the stack as it was otherwise.
AMB_ALWAYS_INLINE bool TakeElementOfTop(LoadedAbcFile* file, UInt32 mn, Value* top, Value* receiverOut) {
  // The cheap tests first: the kind of the name on top (Int, UInt or
  // Number), then the receiver's class.
  if (UInt32(top->GetKind()) - UInt32(ValueKind::Int) > UInt32(ValueKind::Number) - UInt32(ValueKind::Int))
    return false;
  ScriptObject* holder = ElementHolderOf(top[-1]);
  UInt32 index;
  if (!holder || !file->IsPublicRuntimeName(mn) || !GetElementIndex(*top, &index)) return false;
  Value element;
  if (!holder->GetElementQuickly(index, &element)) return false;
  *receiverOut = top[-1];
  top[-1] = element;
  return true;
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_OPERANDS_H
