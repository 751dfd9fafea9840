// The interpreter: the loop that runs the translated code of call
// frames, its handler search and the instructions it runs inline
// (registers, constants, typed arithmetic and branches, conversions,
// stack shuffles, returns and throw). Everything else calls an Op
// operation of the VM.
//
// A call-like instruction whose callee is an ABC method leaves the
// callee's frame on the frame stack; the loop runs that frame in place of
// the caller (or, when the frame is not ready to run, hands it to
// ExecuteCode) and resumes the caller after the call when it ends.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcTraits.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/FramePush.h"
#include "as3/vm/exec/Instructions.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "as3/vm/exec/Operands.h"
#include "as3/vm/exec/StringConversionCalls.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

namespace {

inline bool IsIntOrUIntKind(ValueKind kind) { return kind == ValueKind::Int || kind == ValueKind::UInt; }

bool ConvertToInt32InPlace(Value* v) {
  SInt32 i;
  if (!v->ToInt32(&i)) return false;
  v->SetInt(i);
  return true;
}

inline UPInt IntBits(UInt32 u) { return UPInt(u); }
inline UPInt NumberBits(double d) {
  UInt64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  return UPInt(bits);
}

// The fixed-slot fast paths of the _slot forms: a strong, non-null
// receiver of the kinds Object to ThunkFunction (a script object) and the
// slot its traits give for the index (null for anything else, which takes
// the general operation).
AMB_ALWAYS_INLINE ScriptObject* PlainObjectOf(const Value& receiver) {
  // One unsigned test: the weak flag lies above the kinds, so a weak
  // Value is out of the range too.
  static_assert(UInt32(ValueKind::ThunkFunction) - UInt32(ValueKind::Object) == 3 &&
                    Value::kFlag_Weak > Value::kKindMask,
                "the script object kinds are Object to ThunkFunction");
  if ((receiver.GetFlags() & (Value::kKindMask | Value::kFlag_Weak)) - UInt32(ValueKind::Object) > 3) return nullptr;
  return static_cast<ScriptObject*>(receiver.mPayload.pObject);
}

inline SlotEntry* PlainObjectSlot(const Value& receiver, UInt32 indexPlusOne, ScriptObject** objectOut) {
  ScriptObject* object = PlainObjectOf(receiver);
  if (!object || indexPlusOne == 0) return nullptr;
  *objectOut = object;
  return object->GetTraits()->GetSlot(indexPlusOne - 1);
}

// The receiver of a _field form when it is a plain object of the traits
// the code constant names; null for any other receiver, which takes the
// _slot form.
AMB_ALWAYS_INLINE ScriptObject* FieldHolder(const LoadedAbcFile* file, const Value& receiver, UInt32 traitsConstant) {
  ScriptObject* object = PlainObjectOf(receiver);
  if (!object || static_cast<GcObject*>(object->GetTraits()) != file->GetOwnCodeConstantObject(traitsConstant))
    return nullptr;
  return object;
}

// A primitive field's value as kind and payload bits; false for the
// other bindings.
AMB_ALWAYS_INLINE bool ReadPrimitiveField(ScriptObject* object, UInt32 binding, UInt32 offset, ValueKind* kindOut,
                               UPInt* bitsOut) {
  // int fields, the common kind, without the switch's jump.
  if (binding == kBinding_Int) {
    *kindOut = ValueKind::Int;
    *bitsOut = IntBits(object->LoadSlotAt<UInt32>(offset));
    return true;
  }
  switch (binding) {
    case kBinding_UInt:
      *kindOut = ValueKind::UInt;
      *bitsOut = IntBits(object->LoadSlotAt<UInt32>(offset));
      return true;
    case kBinding_Number:
      *kindOut = ValueKind::Number;
      *bitsOut = NumberBits(object->LoadSlotAt<double>(offset));
      return true;
    case kBinding_Boolean:
      *kindOut = ValueKind::Boolean;
      *bitsOut = object->LoadSlotAt<UInt8>(offset) != 0 ? 1 : 0;
      return true;
    default:
      return false;
  }
}

inline bool ReadPrimitiveSlot(ScriptObject* object, const SlotEntry* slot, ValueKind* kindOut, UPInt* bitsOut) {
  return ReadPrimitiveField(object, slot->GetBinding(), slot->GetOffset(), kindOut, bitsOut);
}

// A slot that holds an untyped Value, a typed object or a String as a
// Value (raw storage) with its own count; false for the other bindings.
inline bool ReadCountedSlot(ScriptObject* object, const SlotEntry* slot, Value* out) {
  const UInt32 offset = slot->GetOffset();
  switch (slot->GetBinding()) {
    case kBinding_Value:
      out->CopyConstruct(*reinterpret_cast<const Value*>(object->GetSlotAddress(offset)));
      return true;
    case kBinding_TaggedObject:
      InitFromTaggedWord(out, object->LoadSlotAt<UPInt>(offset));
      return true;
    case kBinding_String:
      out->InitStringNode(object->LoadSlotAt<ScriptStringNode*>(offset));
      return true;
    default:
      return false;
  }
}

// Stores v into a primitive slot when v already has a kind the slot's
// type takes unchanged (int and uint share their 32 bits; a Number slot
// takes both as their Number); false, with nothing stored, otherwise.
AMB_ALWAYS_INLINE bool WritePrimitiveField(ScriptObject* object, UInt32 binding, UInt32 offset, const Value& v) {
  const ValueKind kind = v.GetKind();
  switch (binding) {
    case kBinding_Int:
    case kBinding_UInt:
      if (kind != ValueKind::Int && kind != ValueKind::UInt) return false;
      object->StoreSlotAt<UInt32>(offset, v.GetUInt());
      return true;
    case kBinding_Number:
      if (kind == ValueKind::Number)
        object->StoreSlotAt<double>(offset, v.GetNumber());
      else if (kind == ValueKind::Int)
        object->StoreSlotAt<double>(offset, double(v.GetInt()));
      else if (kind == ValueKind::UInt)
        object->StoreSlotAt<double>(offset, double(v.GetUInt()));
      else
        return false;
      return true;
    case kBinding_Boolean:
      if (kind != ValueKind::Boolean) return false;
      object->StoreSlotAt<UInt8>(offset, v.mPayload.Bool);
      return true;
    default:
      return false;
  }
}

inline bool WritePrimitiveSlot(ScriptObject* object, const SlotEntry* slot, const Value& v) {
  return WritePrimitiveField(object, slot->GetBinding(), slot->GetOffset(), v);
}

// The slot an ABC slot id names in the global object's own level (the
// id counts from the level's first slot); null for id 0 and past the
// slots.
inline SlotEntry* GlobalSlot(ScriptObject* global, UInt32 slotId) {
  if (!global || slotId == 0) return nullptr;
  TypeTraits* traits = global->GetTraits();
  const UInt32 base = traits->GetSlots().GetBase();
  if (slotId - 1 > 0xFFFFFFFFu - base) return nullptr;
  return traits->GetSlot(slotId - 1 + base);
}

// getproperty_slot of a receiver read from a register or a scope entry
// that stays there: a primitive, untyped, object or String field of a
// plain object is pushed into out (raw storage) from the held receiver, so
// no copy of the receiver is counted and released around the read; false
// (out untouched) for the other cases, which run both instructions.
inline bool ReadSlotOfHeld(const Value& receiver, UInt32 indexPlusOne, Value* out) {
  ScriptObject* object;
  const SlotEntry* slot = PlainObjectSlot(receiver, indexPlusOne, &object);
  if (!slot) return false;
  ValueKind kind;
  UPInt bits;
  if (ReadPrimitiveSlot(object, slot, &kind, &bits)) {
    InitPrimitive(out, kind, bits);
    return true;
  }
  return ReadCountedSlot(object, slot, out);
}

// ReadSlotOfHeld for the read at `at` (its op word): getproperty_slot, or
// getproperty_field whose receiver of other traits reads as its _slot
// form. The read's word count when out got the field, else 0.
AMB_ALWAYS_INLINE UInt32 ReadHeldReceiverField(const LoadedAbcFile* file, const Value& receiver, const UInt32* at,
                                               Value* out) {
  if (at[0] == Op_getproperty_field) {
    if (ScriptObject* object = FieldHolder(file, receiver, at[3])) {
      ValueKind kind;
      UPInt bits;
      if (ReadPrimitiveField(object, GetFieldBinding(at[2]), GetFieldOffset(at[2]), &kind, &bits)) {
        InitPrimitive(out, kind, bits);
        return 4;
      }
    }
    return ReadSlotOfHeld(receiver, at[1], out) ? 4 : 0;
  }
  return at[0] == Op_getproperty_slot && ReadSlotOfHeld(receiver, at[1], out) ? 2 : 0;
}

// getproperty of a receiver read from a register that stays there: the
// cell of the dynamic property that the name's cache finds on a strong
// receiver, read without a counted copy of the receiver; null for the
// other cases, which run both instructions.
inline const Value* CachedCellOfHeld(LoadedAbcFile* file, UInt32 mn, const Value& receiver) {
  return receiver.GetFlags() & Value::kFlag_Weak ? nullptr : FindCachedCell(file, mn, receiver);
}

// The type sites of coerce, astype and istype resolve through the file's
// cache of found type names (a name once found keeps naming its class);
// a name not found yet takes the general operation, which also sees a
// class defined later. A strong, non-null plain object is tested by its
// traits alone.
AMB_ALWAYS_INLINE ScriptObject* StrongObjectOf(const Value& v) {
  if ((v.GetFlags() & (Value::kKindMask | Value::kFlag_Weak)) != UInt32(ValueKind::Object)) return nullptr;
  return static_cast<ScriptObject*>(v.mPayload.pObject);
}

// coerce keeps v as it is: an object of the site's class or of a class
// derived from it (its traits chain holds the class's instance traits),
// where that class is none of the classes that convert (Boolean, the
// numbers, String, Namespace).
AMB_ALWAYS_INLINE bool CoercionKeeps(const LoadedAbcFile* file, UInt32 mn, const Value& v) {
  ScriptObject* object = StrongObjectOf(v);
  if (!object) return false;
  const StaticTraits* type = file->GetCachedType(mn);
  if (!type) return false;
  const UInt32 code = UInt32(type->GetTypeCode());
  if (code != kTypeCode_None && code <= kTypeCode_Namespace) return false;
  const TypeTraits* target = type->GetInstanceTraits();
  for (const TypeTraits* t = object->GetTraits(); t; t = t->GetParent())
    if (t == target) return true;
  return false;
}

// A register read of an Array or Vector that stays there, then getlocal
// of an index and getproperty of a public run-time name (as
// TakeElementOfTop takes it): the element the holder has at the index is
// copied into out (raw storage) without a counted copy of the holder, and
// a coerce after it that keeps the element (CoercionKeeps) is passed over
// too. at is the op word after the receiver's read, a getlocal
// (IsIndexReadOfGetProperty holds).
// The words of the instructions from at that ran, or 0 (out untouched)
// for the other cases, which run each instruction.
AMB_NOINLINE UInt32 ReadElementOfHeld(LoadedAbcFile* file, const Value* regs, const Value& receiver,
                                      const UInt32* at, Value* out) {
  if (at[2] != Op_getproperty) return 0;
  const Value& name = regs[at[1]];
  if (UInt32(name.GetKind()) - UInt32(ValueKind::Int) > UInt32(ValueKind::Number) - UInt32(ValueKind::Int)) return 0;
  ScriptObject* holder = ElementHolderOf(receiver);
  UInt32 index;
  if (!holder || !file->IsPublicRuntimeName(at[3]) || !GetElementIndex(name, &index) ||
      !holder->GetElementQuickly(index, out))
    return 0;
  return at[4] == Op_coerce && CoercionKeeps(file, at[5], *out) ? 6 : 4;
}

// callmethod index with no arguments of a register-held receiver whose
// entry is an ABC method with a recorded plan: the frame is pushed as the
// callmethod pushes it, from an uncounted copy of the receiver read in
// the register, which the callee's register 0 borrows or counts once the push is
// made (LendOrCountTopThis: the caller's register keeps the object
// through the call). false, the stack as it was, where the push is not
// made, and the read and the callmethod run.
AMB_ALWAYS_INLINE bool PushMethodFrameOfRegister(VirtualMachine* vm, UInt32 index, const Value& held) {
  if (vm->PushMethodFrame(index, 0, vm->GetOperandStack().GetTop(), held, nullptr)) {
    vm->LendOrCountTopThis();
    return true;
  }
  return false;
}

// The element count of a held object receiver whose native entry record
// is a getter marked kMethod_ElementCount, read in place of the call after
// the checks and the clock read the call makes (in test builds, against
// the call's result): kCount_Read with *countOut, kCount_Raised when the
// run's time is up (the error pending), kCount_None (nothing done) for
// another entry or a receiver that does not answer.
enum HeldCount { kCount_None, kCount_Read, kCount_Raised };

AMB_ALWAYS_INLINE HeldCount ReadElementCountOfHeld(VirtualMachine* vm, const NativeMethodRecord* record,
                                                   const Value& held, UInt32* countOut) {
  if (!(record->Packed & kMethod_ElementCount) || !vm->IsNativeCallOpen() ||
      !static_cast<ScriptObject*>(held.mPayload.pObject)->GetElementCountQuickly(countOut))
    return kCount_None;
  if (!vm->CheckNativeCallTime()) return kCount_Raised;
#if defined(VYX_DEBUG_CHECKS)
  Value self = held;
  CountedValue called;
  record->Thunk(record, vm, &self, &called, 0, &self + 1);
  AMB_ASSERT(!vm->IsExceptionPending() && called.IsKind(ValueKind::UInt) && called.GetUInt() == *countOut);
#endif
  return kCount_Read;
}

// callmethod index with no arguments of a register-held receiver: a
// native entry runs on the receiver, never pushed; a length getter marked
// kMethod_ElementCount reads the count in place of the call, after the
// checks and the clock read the call makes (in test builds, against the
// call's result); an ABC method's frame is pushed (PushMethodFrameOfRegister).
// false (nothing done) otherwise, and the read runs on.
AMB_NOINLINE bool CallNativeEntryOfRegister(VirtualMachine* vm, UInt32 index, const Value& held) {
  const NativeMethodRecord* record = NativeRecordOfObject(held, index);
  if (!record) return PushMethodFrameOfRegister(vm, index, held);
  UInt32 count;
  const HeldCount read = ReadElementCountOfHeld(vm, record, held, &count);
  if (read == kCount_Raised) return true;
  if (read == kCount_Read) {
    Value result;
    InitPrimitive(&result, ValueKind::UInt, IntBits(count));
    vm->PushResult(&result);
    return true;
  }
  return vm->CallNativeEntryOfHeld(index, held);
}

// The offset from `at` of the callmethod of the run of
// iflt_local_length_int at `at` (after the receiver's read of either form).
AMB_ALWAYS_INLINE UInt32 LengthTestCallAt(const UInt32* at) { return 2 + WordsOfRead(at + 2); }

// ReadElementCountOfHeld of register a of the run of
// iflt_local_length_int at `at` and the callmethod's entry; kCount_None
// (nothing done) for a receiver without a native entry there.
AMB_ALWAYS_INLINE HeldCount ReadLengthOfRegister(VirtualMachine* vm, const Value* regs, const UInt32* at,
                                                 UInt32* countOut) {
  const Value& held = regs[RegisterOfRead(at + 2)];
  const NativeMethodRecord* record = NativeRecordOfObject(held, at[LengthTestCallAt(at) + 1]);
  return record ? ReadElementCountOfHeld(vm, record, held, countOut) : kCount_None;
}

// A register read of a strong object receiver, then getlocal of a
// primitive argument and callmethod index with that one argument, whose
// entry is an ABC method with a recorded plan: the frame is pushed from
// an uncounted copy of the receiver and a copy of the argument, both read
// in their registers (never pushed), and the callee's register 0 borrows
// or counts the receiver (LendOrCountTopThis: the caller's register keeps
// the object through the call, and the argument's read cannot change
// it). No
// pushconstant_lent value is pending here: its callmethod is the first
// one reached and takes more than one argument. at is the getlocal's op
// word. The words of the getlocal and the callmethod when the push is
// made; 0, the stack as it was, otherwise, and the read runs on.
AMB_NOINLINE UInt32 PushMethodFrameOfRegisterWithArgument(VirtualMachine* vm, const Value* regs, const Value& held,
                                                           const UInt32* at) {
  AMB_ASSERT(at[0] == Op_getlocal);
  // The getlocal is no transfer: the callmethod's words are inside the code.
  if (at[2] != Op_callmethod || at[4] != 1) return 0;
  const Value& arg = regs[at[1]];
  if (arg.HoldsReference() ||
      UInt32(held.mFlags & (Value::kKindMask | Value::kFlag_Weak)) - UInt32(ValueKind::Object) > 3)
    return 0;
  if (vm->PushMethodFrame(at[3], 1, vm->GetOperandStack().GetTop(), held, &arg)) {
    vm->LendOrCountTopThis();
    return 5;
  }
  return 0;
}

// getglobalscope of a non-null global, then getlocal of a primitive
// argument and call with that one argument of a function with a recorded
// plan (the function pushed before): the frame is pushed from an
// uncounted copy of the global as the receiver and a copy of the
// argument read in its register (neither pushed), and the callee's
// register 0 borrows or counts the global (LendOrCountTopThis: the
// caller's outer scope or register 0, which the suspended caller keeps,
// holds it through the call). No
// pushconstant_lent value is pending here, as for
// PushMethodFrameOfRegisterWithArgument. at is the getlocal's op word.
// false, the stack as it was, where the push is not made, and the
// getglobalscope runs on.
AMB_NOINLINE bool PushFunctionFrameOfGlobalReceiver(VirtualMachine* vm, const Value* regs, ScriptObject* global,
                                                    const UInt32* at) {
  AMB_ASSERT(at[0] == Op_getlocal && at[2] == Op_call && global);
  const Value& arg = regs[at[1]];
  if (at[3] != 1 || arg.HoldsReference()) return false;
  Value self;
  self.InitObject(nullptr);
  self.mPayload.pObject = global;
  if (vm->PushFunctionFrame(1, vm->GetOperandStack().GetTop(), self, &arg)) {
    vm->LendOrCountTopThis();
    return true;
  }
  return false;
}

// addfields_local0_int at `at`: the int sum of two int fields of
// register 0's object (wrapped as add_int wraps it) stored as the field
// forms store an int; false (nothing done) for a receiver of other traits.
AMB_ALWAYS_INLINE bool AddFieldsOfSelf(const LoadedAbcFile* file, const Value& self, const UInt32* at) {
  ScriptObject* object = FieldHolder(file, self, at[5]);
  if (!object) return false;
  const UInt32 sum =
      object->LoadSlotAt<UInt32>(GetFieldOffset(at[4])) + object->LoadSlotAt<UInt32>(GetFieldOffset(at[9]));
  object->StoreSlotAt<UInt32>(GetFieldOffset(at[14]), sum);
  return true;
}

// The int that the push at `at` (pushbyte, pushshort or pushint) pushes,
// as its handler reads it.
AMB_ALWAYS_INLINE SInt32 PushedInt(const LoadedAbcFile* file, const UInt32* at) {
  if (at[0] == Op_pushbyte) return SInt32(SInt8(UInt8(at[1])));
  if (at[0] == Op_pushshort) return SInt32(at[1]);
  const auto& ints = file->GetAbcFile()->ConstPool.Ints;
  return at[1] < ints.GetSize() ? ints[at[1]] : 0;
}

// a R b for the int branch or generic relation op R of two Ints, as the
// instruction answers it.
AMB_ALWAYS_INLINE bool IntRelationHolds(UInt32 op, SInt32 a, SInt32 b) {
  switch (op) {
    case Op_iflt_int: case Op_lessthan: return a < b;
    case Op_ifle_int: case Op_lessequals: return a <= b;
    case Op_ifgt_int: case Op_greaterthan: return a > b;
    case Op_ifge_int: case Op_greaterequals: return a >= b;
    case Op_ifeq_int: return a == b;
    default: return a != b;
  }
}

// iforfields_local0_int at `at`: 1 when either test of register 0's int
// fields holds (the run goes on after its iffalse_bool), 0 when neither
// does (the iffalse_bool's branch is taken), -1 (nothing done) for a
// receiver of other traits.
AMB_ALWAYS_INLINE SInt32 TestFieldsOfSelf(const LoadedAbcFile* file, const Value& self, const UInt32* at) {
  ScriptObject* object = FieldHolder(file, self, at[5]);
  if (!object) return -1;
  // x < k || x > k', the common shape, without the relations' switch.
  const SInt32 a = SInt32(object->LoadSlotAt<UInt32>(GetFieldOffset(at[4])));
  const SInt32 k = PushedInt(file, at + 6);
  if (at[8] == Op_iflt_int ? a < k : IntRelationHolds(at[8], a, k)) return 1;
  const SInt32 b = SInt32(object->LoadSlotAt<UInt32>(GetFieldOffset(at[14])));
  const SInt32 k2 = PushedInt(file, at + 16);
  return (at[18] == Op_greaterthan ? b > k2 : IntRelationHolds(at[18], b, k2)) ? 1 : 0;
}

// addtofield_local0_int at `at`: an int field of register 0's object plus
// the int register the run reads (wrapped as add_int wraps it) stored as
// the field forms store an int. The run's word count, or 0 (nothing done)
// for a receiver of other traits.
AMB_ALWAYS_INLINE UInt32 AddRegisterToFieldOfSelf(const LoadedAbcFile* file, const Value* regs, const UInt32* at) {
  ScriptObject* object = FieldHolder(file, regs[0], at[5]);
  if (!object) return 0;
  const bool longRead = at[6] == Op_getlocal;
  const UInt32 addend = regs[longRead ? at[7] : at[6] - Op_getlocal0].mPayload.UInt;
  const UInt32* store = at + (longRead ? 9 : 8);
  object->StoreSlotAt<UInt32>(GetFieldOffset(store[2]), object->LoadSlotAt<UInt32>(GetFieldOffset(at[4])) + addend);
  return longRead ? 13 : 12;
}

// Whether the instruction at `at` is getlocal, which ReadElementOfHeld
// wants after the receiver's read (with a getproperty after it, which it
// tests: code ends in a return or a jump, so that word is inside it).
AMB_ALWAYS_INLINE bool IsIndexReadOfGetProperty(const UInt32* at) {
  return __builtin_expect(at[0] == Op_getlocal && at[2] == Op_getproperty, 0);
}

// v is of the site's type by its instance traits (astype keeps it,
// istype answers true).
AMB_ALWAYS_INLINE bool IsInstanceOfCachedType(const LoadedAbcFile* file, UInt32 mn, const Value& v) {
  ScriptObject* object = StrongObjectOf(v);
  if (!object) return false;
  const StaticTraits* type = file->GetCachedType(mn);
  return type && object->GetTraits() == type->GetInstanceTraits();
}

// The relations of the generic comparisons over two Ints or two Numbers
// (which hold no reference and convert to nothing else): each is false
// when a NaN takes part, and a <= b is "b < a is false" once neither is.
enum Relation { kRelation_Less, kRelation_LessEqual, kRelation_Greater, kRelation_GreaterEqual, kRelation_Equal };

template <Relation R, typename T>
AMB_ALWAYS_INLINE bool Holds(T x, T y) {
  switch (R) {
    case kRelation_Less: return x < y;
    case kRelation_LessEqual: return x <= y;
    case kRelation_Greater: return x > y;
    case kRelation_GreaterEqual: return x >= y;
    default: return x == y;
  }
}

// Whether a R b for two Ints or two Numbers, as the abstract relational
// comparison, abstract equality and strict equality answer; false (out
// untouched) for other kinds, which take the generic operation.
template <Relation R>
AMB_ALWAYS_INLINE bool SameKindRelation(const Value& a, const Value& b, bool* out) {
  const UInt32 kinds = (a.GetFlags() & Value::kKindMask) << 8 | (b.GetFlags() & Value::kKindMask);
  if (kinds == (UInt32(ValueKind::Int) << 8 | UInt32(ValueKind::Int))) {
    *out = Holds<R>(a.GetInt(), b.GetInt());
    return true;
  }
  if (kinds == (UInt32(ValueKind::Number) << 8 | UInt32(ValueKind::Number))) {
    *out = Holds<R>(a.GetNumber(), b.GetNumber());
    return true;
  }
  return false;
}

// The generic add of two Int or Number operands: their Number sum (exact
// for two Ints), as OpAdd gives it, into out (raw storage, which may be
// a); false (out untouched) for the other kinds.
AMB_ALWAYS_INLINE bool AddNumericOperands(const Value& a, const Value& b, Value* out) {
  const ValueKind ka = a.GetKind();
  const ValueKind kb = b.GetKind();
  if ((ka != ValueKind::Int && ka != ValueKind::Number) || (kb != ValueKind::Int && kb != ValueKind::Number))
    return false;
  const double l = ka == ValueKind::Int ? double(a.GetInt()) : a.GetNumber();
  const double r = kb == ValueKind::Int ? double(b.GetInt()) : b.GetNumber();
  InitPrimitive(out, ValueKind::Number, NumberBits(l + r));
  return true;
}

// The words of the run of addfield_local_int or addprop_local at `at`
// (Instructions.h): the field or property read of r, the operand's
// register and the store.
struct AddToPropertyRun {
  const UInt32* pRead;
  UInt32 Operand;
  const UInt32* pStore;
};

AMB_ALWAYS_INLINE AddToPropertyRun ReadAddToPropertyRun(const UInt32* at) {
  AddToPropertyRun run;
  run.pRead = at + 2;
  const UInt32* operand = run.pRead + (at[0] == Op_addfield_local_int ? 4 : 2);
  const bool longRead = operand[0] == Op_getlocal;
  run.Operand = longRead ? operand[1] : operand[0] - Op_getlocal0;
  run.pStore = operand + (longRead ? 3 : 2);
  return run;
}

// addfield_local_int at `at` on r's object: the int sum of field a and the
// Int register stored into field b (wrapped as add_int wraps it); false
// (nothing done) for a receiver of other traits.
AMB_ALWAYS_INLINE bool AddToFieldOfLocal(const LoadedAbcFile* file, const Value* regs, const UInt32* at,
                                         const AddToPropertyRun& run) {
  ScriptObject* object = FieldHolder(file, regs[at[1] - Op_getlocal0], run.pRead[3]);
  if (!object) return false;
  const UInt32 sum = object->LoadSlotAt<UInt32>(GetFieldOffset(run.pRead[2])) + regs[run.Operand].mPayload.UInt;
  object->StoreSlotAt<UInt32>(GetFieldOffset(run.pStore[2]), sum);
  return true;
}

// addprop_local at `at`: the cells the caches of names a and b find on
// r's strong object and the Number sum of a's Int or Number and the
// register's, which replaces b's contents (released after, with the
// operand stack's top up to date); false (nothing done) for the other
// cases.
AMB_ALWAYS_INLINE bool AddToPropertyOfLocal(LoadedAbcFile* file, const Value* regs, const UInt32* at,
                                            const AddToPropertyRun& run) {
  const Value& self = regs[at[1] - Op_getlocal0];
  if (self.GetFlags() & Value::kFlag_Weak) return false;
  const Value* a = FindCachedCell(file, run.pRead[1], self);
  Value sum;
  if (!a || !AddNumericOperands(*a, regs[run.Operand], &sum)) return false;
  Value* b = FindCachedCell(file, run.pStore[1], self);
  if (!b) return false;
  Value old = *b;
  *b = sum;
  old.Release();
  return true;
}

// The run of addfield_local_int or addprop_local at code[pc]: the
// position after it when it ran, else 0 (nothing done), and the first
// getlocalN runs alone.
AMB_NOINLINE UInt32 RunAddToPropertyOfLocal(LoadedAbcFile* file, const Value* regs, const UInt32* code, UInt32 pc) {
  const UInt32* at = code + pc;
  const AddToPropertyRun run = ReadAddToPropertyRun(at);
  if (at[0] == Op_addfield_local_int)
    return AddToFieldOfLocal(file, regs, at, run) ? UInt32(run.pStore + 4 - code) : 0;
  return AddToPropertyOfLocal(file, regs, at, run) ? UInt32(run.pStore + 2 - code) : 0;
}

// addtext_local at `at`: the text constant joined with the register's
// Int or UInt as add joins them (one reference for the caller); null
// (nothing done) for a constant without an interned text and for other
// register values.
AMB_NOINLINE ScriptStringNode* JoinTextOfLocal(VirtualMachine* vm, LoadedAbcFile* file, const Value* regs,
                                               const UInt32* at) {
  const UInt32 index = at[1];
  // Past index 0, only GetInternedString's texts of the pool are peeked.
  if (index == 0) return nullptr;
  ScriptStringNode* text = file->PeekInternedString(index);
  const Value& number = regs[RegisterOfRead(at + 2)];
  return text ? JoinTextAndInteger(vm, text, number, true) : nullptr;
}

// The object getproperty_slot of receiver would push, into out as a
// Value without a count (valid while the slot holds it): an untyped
// slot's Value or a typed object slot's object; false for the other
// receivers and bindings.
AMB_ALWAYS_INLINE bool PeekObjectSlot(const Value& receiver, UInt32 indexPlusOne, Value* out) {
  ScriptObject* object;
  const SlotEntry* slot = PlainObjectSlot(receiver, indexPlusOne, &object);
  if (!slot) return false;
  const UInt32 offset = slot->GetOffset();
  if (slot->GetBinding() == kBinding_Value) {
    *out = *reinterpret_cast<const Value*>(object->GetSlotAddress(offset));
    return true;
  }
  if (slot->GetBinding() != kBinding_TaggedObject) return false;
  const UPInt word = object->LoadSlotAt<UPInt>(offset);
  static const ValueKind kKinds[4] = {ValueKind::Object, ValueKind::Class, ValueKind::Function,
                                      ValueKind::Namespace};
  out->InitObjectKind(kKinds[(word >> 1) & 3], nullptr);
  out->mPayload.pObject = reinterpret_cast<GcObject*>(word & ~UPInt(7));
  return true;
}

// in_constant_slots at `at` with name on top: 1 or 0 as in answers
// for the object that constant k's slot a (then b) holds, when the quick
// lookup answers; -1 (nothing done) otherwise. Nothing runs script
// between the reads and the lookup, so the uncounted reads stay valid.
AMB_NOINLINE int InOfConstantSlots(VirtualMachine* vm, LoadedAbcFile* file, const UInt32* at, const Value& name) {
  Value constant, object;
  if (!file->InitOwnCodeConstantUncounted(at[1], &constant) || !PeekObjectSlot(constant, at[3], &object))
    return -1;
  if (at[4] != Op_in) {
    const Value holder = object;
    if (!PeekObjectSlot(holder, at[5], &object)) return -1;
  }
  bool found;
  if (!vm->HasPublicTextQuickly(object, name, &found)) return -1;
  return found ? 1 : 0;
}

// The declared return type of the frame's method; the any type gives
// null with ok set.
StaticTraits* ReturnTypeOf(VirtualMachine* vm, const InterpreterFrame& frame, bool* ok) {
  *ok = true;
  const AbcFramePlan* plan = frame.pPlan;
  if (plan && plan->ReturnTypeKnown) return plan->pReturnType;
  const AbcMethodInfo* method = frame.pMethod ? frame.pMethod : frame.pFile->GetMethodInfo(frame.MethodIndex);
  if (!method) return nullptr;
  if (method->ReturnType == 0) {
    if (plan) frame.pFile->PlanReturnType(plan, nullptr);
    return nullptr;
  }
  // A type name once found stays cached in the file.
  if (StaticTraits* cached = frame.pFile->GetCachedType(method->ReturnType)) {
    if (plan) frame.pFile->PlanReturnType(plan, cached);
    return cached;
  }
  const AbcMultinameInfo* mn = frame.pFile->GetMultinameInfo(method->ReturnType);
  StaticTraits* type = mn ? FindClassTraitsForAbcName(vm, frame.pFile, *mn) : nullptr;
  if (!type) *ok = false;
  return type;
}

}  // namespace

// VirtualMachine - interpreter

ScriptObject* VirtualMachine::GetCurrentGlobalObject() const {
  const InterpreterFrame* frame = GetTopFrame();
  if (!frame) return nullptr;
  if (frame->pOuterScope && frame->pOuterScope->GetCount() > 0)
    return GetScriptObject((*frame->pOuterScope)[0]);
  if (frame->pRegisters && frame->RegisterCount > 0 && IsScriptObjectKind(frame->pRegisters[0].GetKind()))
    return GetScriptObject(frame->pRegisters[0]);
  return nullptr;
}

void VirtualMachine::UnwindOperandStack(Value* base) { mOperands.UnwindTo(base); }

SInt32 VirtualMachine::HandleException(UInt32 position, InterpreterFrame* frame) {
  // A terminated run passes no handler, catch or finally.
  if (mRunTerminated) {
    RaiseTermination();
    return -1;
  }
  LoadedAbcFile* file = frame->pFile;
  VmArray<VmArray<AbcExceptionInfo>>& tables = file->GetExceptionTables();
  const UPInt count = frame->BodyIndex < tables.GetSize() ? tables[frame->BodyIndex].GetSize() : 0;
  const AbcExceptionInfo* entries = count ? tables[frame->BodyIndex].GetDataPtr() : nullptr;
  for (UPInt i = 0; FindExceptionHandler(entries, count, position, &i); ++i) {
    const AbcExceptionInfo entry = entries[i];
    if (entry.ExceptionType != 0) {
      if (mPendingException.IsUndefined()) continue;
      // The type is looked up with the exception put aside.
      CountedValue thrown(mPendingException);
      mExceptionPending = false;
      StaticTraits* type = file->FindClassForMultiname(entry.ExceptionType);
      if (mExceptionPending) ClearException();
      mPendingException.Assign(thrown);
      mExceptionPending = true;
      StaticTraits* thrownType = type ? GetStaticTraits(thrown) : nullptr;
      if (!thrownType || !thrownType->InheritsOrImplements(type)) continue;
    }
    UnwindOperandStack(frame->pStackBase);
    Value caught;
    caught.CopyConstruct(mPendingException);
    mOperands.PushMove(&caught);
    mPendingException.SetUndefined();
    if (frame->BorrowsScopeEntry) DropBorrowedScopeEntry(frame);
    if (mScopeStack.GetCount() > frame->ScopeBase) mScopeStack.Resize(frame->ScopeBase);
    mExceptionPending = (entry.Target & 0x80000000u) != 0;
    return SInt32(entry.Target & 0x7FFFFFFFu);
  }
  mExceptionPending = true;
  return -1;
}

void VirtualMachine::RunTopFrameForResult(Value* result) {
  if (IsExceptionPending()) return;
  InterpreterFrame* frame = GetTopFrame();
  if (mRunDepth > 0 && !mRunTerminated && frame->pCode) {
    // Inside a run, a frame whose code is ready takes ExecuteCode's first
    // turn here, without its preparations; the frames its calls leave
    // pushed go to ExecuteCode as that turn would.
    const UInt32 frames = mFrameCount;
    if (RunFrame(frame, frame->ResumePosition, frames)) {
      ExecuteCode(1 + mFrameCount - frames);
    } else {
      if (mExceptionPending) UnwindOperandStack(frame->pStackBase);
      PopTopFrame();
    }
  } else {
    ExecuteCode(1);
  }
  if (IsExceptionPending()) return;
  Value* top = mOperands.GetTop();
  result->Release();
  *result = *top;
  mOperands.SetTop(top - 1);
}

void VirtualMachine::GetCodeFileName(ScriptString* name) {
  const InterpreterFrame* frame = GetTopFrame();
  const AbcFile* abc = frame && frame->pFile ? frame->pFile->GetAbcFile() : nullptr;
  if (!abc) return;
  ScriptString s = Intern(abc->Name.ToCStr(), abc->Name.GetSize());
  if (s.IsValid()) *name = s;
}

UInt32 VirtualMachine::ExecuteCode(UInt32 frameCount) {
  const RunScope run(this);
  UInt32 n = frameCount;
  for (;;) {
    if (mFrameCount == 0) return n;
    InterpreterFrame* frame = GetTopFrame();
    const UInt32 framesAtTurn = mFrameCount;
    // Frames of a terminated run end without running.
    if (mRunTerminated) RaiseTermination();
    // The pending state is put aside while the frame gets ready.
    const bool wasPending = mExceptionPending;
    CountedValue pending;
    if (wasPending) {
      Value::Swap(&pending, &mPendingException);
      mExceptionPending = false;
    }

    bool ready = true;
    if (!frame->pCode) {
      LoadedAbcFile::CodeWords* code = frame->pFile->GetMethodCode(frame->BodyIndex, *frame);
      if (!mExceptionPending && (!code || code->GetSize() == 0)) ThrowVerifyError(kError_NotImplemented);
      if (mExceptionPending) {
        UnwindOperandStack(frame->pStackBase);
        ready = false;
      } else {
        frame->pCode = code->GetDataPtr();
        frame->CodeSize = UInt32(code->GetSize());
        frame->ResumePosition = 0;
      }
    }
    bool calleePushed = false;
    if (ready) {
      SInt32 start = SInt32(frame->ResumePosition);
      if (wasPending) {
        Value::Swap(&pending, &mPendingException);
        mExceptionPending = true;
        start = HandleException(frame->ResumePosition, frame);
      }
      if (start >= 0) calleePushed = RunFrame(frame, UInt32(start), framesAtTurn);
    }
    if (calleePushed) {
      n += mFrameCount - framesAtTurn;
      continue;
    }
    if (mExceptionPending) UnwindOperandStack(frame->pStackBase);
    PopTopFrame();
    if (n <= 1) return 0;
    --n;
  }
}

// The uncounted receiver that a direct push has just moved into the top
// frame's register 0: lent when the callee never writes that register,
// else given the count it lacks.
AMB_ALWAYS_INLINE void VirtualMachine::LendOrCountTopThis() {
  InterpreterFrame* callee = GetTopFrame();
  Value& self = callee->pRegisters[0];
  AMB_ASSERT(IsScriptObjectKind(self.GetKind()) && self.mPayload.pObject);
  if (callee->pCode && callee->pPlan->KeepsSelf)
    callee->LendsThis = true;
  else
    self.mPayload.pObject->AddRef();
}

// The pushconstant_lent value that a direct push has just moved into
// the top frame's register 0 (LendOrCountTopThis).
AMB_ALWAYS_INLINE void VirtualMachine::LendReceiver() {
  mpLentReceiver = nullptr;
  LendOrCountTopThis();
}

// The pushconstant_lent value at slot takes a count of its own, as
// pushconstant's, for a call that does not lend it.
AMB_ALWAYS_INLINE void VirtualMachine::CountLentReceiver(Value* slot) {
  mpLentReceiver = nullptr;
  AMB_ASSERT(IsScriptObjectKind(slot->GetKind()) && slot->mPayload.pObject);
  slot->mPayload.pObject->AddRef();
}

#if defined(VYX_DEBUG_CHECKS)
// What the translator promised the instruction at pc (its operand kinds,
// register indexes and the frame's stack depth), checked in test builds
// before the fast paths rely on it.
void CheckPromises(const InterpreterFrame* frame, const UInt32* code, UInt32 pc, const Value* top) {
  const UInt32 op = code[pc];
  const UInt32 depth = UInt32(top - frame->pStackBase);
  AMB_ASSERT(top >= frame->pStackBase && depth <= frame->MaxStack);
  const auto kindAt = [&](UInt32 below) { return below < depth ? top[-SPInt(below)].GetKind() : ValueKind::Undefined; };
  const auto both = [&](ValueKind kind) { return kindAt(0) == kind && kindAt(1) == kind; };
  const auto reg = [&](UInt32 index) { return index < frame->RegisterCount; };
  switch (op) {
    case Op_getlocal: case Op_setlocal: case Op_kill:
      AMB_ASSERT(reg(code[pc + 1]));
      break;
    case Op_getlocal0: case Op_getlocal1: case Op_getlocal2: case Op_getlocal3:
      AMB_ASSERT(reg(op - Op_getlocal0));
      break;
    case Op_setlocal0: case Op_setlocal1: case Op_setlocal2: case Op_setlocal3:
      AMB_ASSERT(reg(op - Op_setlocal0) && depth >= 1);
      break;
    case Op_hasnext2:
      AMB_ASSERT(reg(code[pc + 1]) && reg(code[pc + 2]));
      break;
    case Op_iflt_locals_int: {
      const bool longSecond = code[pc + 2] == Op_getlocal;
      const UInt32 second = longSecond ? code[pc + 3] : code[pc + 2] - Op_getlocal0;
      AMB_ASSERT(reg(code[pc + 1]) && reg(second));
      AMB_ASSERT(code[pc + (longSecond ? 4 : 3)] == Op_iflt_int);
      AMB_ASSERT(frame->pRegisters[code[pc + 1]].GetKind() == ValueKind::Int &&
                 frame->pRegisters[second].GetKind() == ValueKind::Int);
      break;
    }
    case Op_local1_int_byte:
      AMB_ASSERT(reg(1) && ((code[pc + 1] == Op_ifnlt_int_byte && code[pc + 3] == Op_ifnlt_int) ||
                            (code[pc + 1] == Op_subtract_int_byte && code[pc + 3] == Op_subtract_int)));
      AMB_ASSERT(frame->pRegisters[1].GetKind() == ValueKind::Int);
      break;
    case Op_iflt_local0_int: case Op_iflt_local1_int: case Op_iflt_local2_int: case Op_iflt_local3_int: {
      const bool longSecond = code[pc + 1] == Op_getlocal;
      const UInt32 first = op - Op_iflt_local0_int;
      const UInt32 second = longSecond ? code[pc + 2] : code[pc + 1] - Op_getlocal0;
      AMB_ASSERT(reg(first) && reg(second));
      AMB_ASSERT(code[pc + (longSecond ? 3 : 2)] == Op_iflt_int);
      AMB_ASSERT(frame->pRegisters[first].GetKind() == ValueKind::Int &&
                 frame->pRegisters[second].GetKind() == ValueKind::Int);
      break;
    }
    case Op_postinc_local0_int: case Op_postinc_local1_int: case Op_postinc_local2_int: case Op_postinc_local3_int: {
      const UInt32 first = op - Op_postinc_local0_int;
      AMB_ASSERT(reg(first) && reg(code[pc + 4]) && first != code[pc + 4]);
      AMB_ASSERT(code[pc + 1] == Op_inclocal_int && code[pc + 2] == first && code[pc + 3] == Op_setlocal);
      AMB_ASSERT(frame->pRegisters[first].GetKind() == ValueKind::Int);
      break;
    }
    case Op_pushscope_local0:
      AMB_ASSERT(reg(0) && code[pc + 1] == Op_pushscope);
      break;
    case Op_getfield_local0:
      AMB_ASSERT(reg(0) && code[pc + 1] == Op_getproperty_field);
      break;
    case Op_getlocal0_twice:
      AMB_ASSERT(reg(0));
      break;
    case Op_addfields_local0_int: {
      const UInt32* w = code + pc;
      AMB_ASSERT(reg(0) && w[1] == Op_getfield_local0 && w[2] == Op_getproperty_field && w[6] == Op_getfield_local0 &&
                 w[7] == Op_getproperty_field && w[11] == Op_add_int &&
                 (w[12] == Op_setproperty_field || w[12] == Op_initproperty_field));
      AMB_ASSERT(w[10] == w[5] && w[15] == w[5] && GetFieldBinding(w[4]) == kBinding_Int &&
                 GetFieldBinding(w[9]) == kBinding_Int && GetFieldBinding(w[14]) == kBinding_Int);
      break;
    }
    case Op_pushscope_self:
      AMB_ASSERT(reg(0) && code[pc + 1] == Op_pushscope);
      break;
    case Op_in_constant_slots:
      AMB_ASSERT(depth >= 1 && code[pc + 2] == Op_getproperty_slot &&
                 (code[pc + 4] == Op_in || (code[pc + 4] == Op_getproperty_slot && code[pc + 6] == Op_in)));
      break;
    case Op_addtext_local: {
      const UInt32 readWords = RegisterReadWords(code[pc + 2]);
      AMB_ASSERT(readWords != 0 && reg(RegisterOfRead(code + pc + 2)));
      AMB_ASSERT(code[pc + 2 + readWords] == Op_add);
      break;
    }
    case Op_addfield_local_int: case Op_addprop_local: {
      const AddToPropertyRun run = ReadAddToPropertyRun(code + pc);
      const UInt32 self = code[pc + 1] - Op_getlocal0;
      AMB_ASSERT(self >= 1 && self <= 3 && reg(self) && reg(run.Operand));
      const UInt32 store = run.pStore[0];
      if (op == Op_addfield_local_int) {
        AMB_ASSERT(run.pRead[0] == Op_getproperty_field && run.pStore[-1] == Op_add_int &&
                   (store == Op_setproperty_field || store == Op_initproperty_field) && run.pStore[3] == run.pRead[3]);
        AMB_ASSERT(GetFieldBinding(run.pRead[2]) == kBinding_Int && GetFieldBinding(run.pStore[2]) == kBinding_Int);
        AMB_ASSERT(frame->pRegisters[run.Operand].GetKind() == ValueKind::Int);
      } else {
        AMB_ASSERT(run.pRead[0] == Op_getproperty && run.pStore[-1] == Op_add &&
                   (store == Op_setproperty || store == Op_initproperty));
      }
      break;
    }
    case Op_iforfields_local0_int: {
      const UInt32* w = code + pc;
      const auto isPush = [](UInt32 op) { return op == Op_pushbyte || op == Op_pushshort || op == Op_pushint; };
      AMB_ASSERT(reg(0) && w[1] == Op_getfield_local0 && w[2] == Op_getproperty_field && isPush(w[6]) &&
                 w[9] == 9 && w[10] == Op_pop_plain && w[11] == Op_getfield_local0 && w[12] == Op_getproperty_field &&
                 isPush(w[16]) && w[19] == Op_iffalse_bool);
      AMB_ASSERT(w[15] == w[5] && GetFieldBinding(w[4]) == kBinding_Int && GetFieldBinding(w[14]) == kBinding_Int);
      break;
    }
    case Op_iflt_local_length_int: {
      const UInt32* call = code + pc + LengthTestCallAt(code + pc);
      const UInt32 held = RegisterOfRead(code + pc + 2);
      AMB_ASSERT(reg(code[pc + 1]) && reg(held) && frame->pRegisters[code[pc + 1]].GetKind() == ValueKind::Int);
      AMB_ASSERT(call[0] == Op_callmethod && call[2] == 0 && call[3] == Op_convert_i && call[4] == Op_iflt_int);
      break;
    }
    case Op_addtofield_local0_int: {
      const UInt32* w = code + pc;
      const bool longRead = w[6] == Op_getlocal;
      const UInt32 addend = longRead ? w[7] : w[6] - Op_getlocal0;
      const UInt32* add = w + (longRead ? 8 : 7);
      AMB_ASSERT(reg(0) && w[1] == Op_getfield_local0 && w[2] == Op_getproperty_field &&
                 (longRead || (w[6] >= Op_getlocal1 && w[6] <= Op_getlocal3)) && add[0] == Op_add_int &&
                 (add[1] == Op_setproperty_field || add[1] == Op_initproperty_field));
      AMB_ASSERT(add[4] == w[5] && GetFieldBinding(w[4]) == kBinding_Int && GetFieldBinding(add[3]) == kBinding_Int);
      AMB_ASSERT(reg(addend) && frame->pRegisters[addend].GetKind() == ValueKind::Int);
      break;
    }
    case Op_add_int_setlocal:
      AMB_ASSERT(both(ValueKind::Int));
      AMB_ASSERT(code[pc + 1] == Op_setlocal ? reg(code[pc + 2])
                                             : code[pc + 1] >= Op_setlocal0 && code[pc + 1] <= Op_setlocal3);
      break;
    case Op_bitand_byte:
      AMB_ASSERT(depth >= 1 && code[pc + 2] == Op_bitand);
      break;
    case Op_subtract_int_byte:
      AMB_ASSERT(kindAt(0) == ValueKind::Int && code[pc + 2] == Op_subtract_int);
      break;
    case Op_ifnlt_int_byte:
      AMB_ASSERT(kindAt(0) == ValueKind::Int && code[pc + 2] == Op_ifnlt_int);
      break;
    case Op_postinc_local_int:
      AMB_ASSERT(reg(code[pc + 1]) && reg(code[pc + 5]) && code[pc + 1] != code[pc + 5]);
      AMB_ASSERT(code[pc + 2] == Op_inclocal_int && code[pc + 3] == code[pc + 1] && code[pc + 4] == Op_setlocal);
      AMB_ASSERT(frame->pRegisters[code[pc + 1]].GetKind() == ValueKind::Int);
      break;
    case Op_inclocal_int: case Op_declocal_int:
      AMB_ASSERT(reg(code[pc + 1]) && frame->pRegisters[code[pc + 1]].GetKind() == ValueKind::Int);
      break;
    case Op_inclocal_uint: case Op_declocal_uint:
      AMB_ASSERT(reg(code[pc + 1]) && frame->pRegisters[code[pc + 1]].GetKind() == ValueKind::UInt);
      break;
    case Op_inclocal_i: case Op_declocal_i: case Op_inclocal: case Op_declocal:
      AMB_ASSERT(reg(code[pc + 1]));
      break;
    case Op_iftrue_bool: case Op_iffalse_bool: case Op_not_bool:
      AMB_ASSERT(kindAt(0) == ValueKind::Boolean);
      break;
    case Op_increment_int: case Op_decrement_int: case Op_negate_int:
      AMB_ASSERT(kindAt(0) == ValueKind::Int);
      break;
    case Op_negate_num:
      AMB_ASSERT(kindAt(0) == ValueKind::Number);
      break;
    case Op_add_int: case Op_subtract_int: case Op_multiply_int:
    case Op_ifnlt_int: case Op_ifnle_int: case Op_ifngt_int: case Op_ifnge_int: case Op_ifeq_int:
    case Op_ifge_int: case Op_ifgt_int: case Op_ifle_int: case Op_iflt_int: case Op_ifne_int:
      AMB_ASSERT(both(ValueKind::Int));
      break;
    case Op_add_num: case Op_subtract_num: case Op_multiply_num: case Op_divide_num:
    case Op_ifgt_num: case Op_ifle_num: case Op_iflt_num: case Op_ifne_num: case Op_ifnlt_num:
    case Op_ifnle_num: case Op_ifngt_num: case Op_ifnge_num: case Op_ifeq_num: case Op_ifge_num:
      AMB_ASSERT(both(ValueKind::Number));
      break;
    default:
      break;
  }
}
#endif

// Runs frame from position until it returns, an exception leaves it, or
// a call-like instruction pushed a callee frame it does not run itself
// (true; the frame's resume position is then the instruction after the
// call).
//
// A single pushed callee whose code is ready is entered in place: the
// caller's resume position is set as for ExecuteCode, and the loop's
// frame state is switched to the callee. When such a frame ends (by a
// return or an exception no handler of its own takes) it is popped and
// the caller continues at its resume position, its handlers searched
// first when an exception is pending, as ExecuteCode's next turn would.
// Frames entered in place are only ever ended here: a false result means
// the frame passed in has ended. A true result leaves the frames entered
// in place to ExecuteCode, which counts every frame above its turn's.
//
// The operand stack's top lives in sp while the loop runs; the stack's
// own top is brought up to date before anything that can read or push on
// the stack (operations, conversions that may call script, releases) and
// read back after it. Each instruction advances pc by its own word count;
// only taken branches and handler targets are checked against the code's
// end, since the translator ends all code in a transfer.
bool VirtualMachine::RunFrame(InterpreterFrame* frame, UInt32 position, UInt32 framesAtTurn) {
  // Frames above the one passed in, entered in place.
  UInt32 entered = 0;
enter:
  // Set again only where a pushed frame is entered at its start.
  const UInt32* code = frame->pCode;
  UInt32 codeSize = frame->CodeSize;
  LoadedAbcFile* file = frame->pFile;
  Value* regs = frame->pRegisters;
  OperandStack& stack = mOperands;
  Value* sp = stack.GetTop();
  UInt32 pc = position;
  UInt32 next = pc;
  UInt32 op = 0;
  // The register and the read's word count of a register read that runs
  // with the getproperty after it.
  const Value* heldReceiver = nullptr;
  UInt32 heldWords = 0;
  // The word count of the _slot or _field form that runs the _slot path.
  UInt32 slotWords = 2;

// The operand words of the instruction at pc.
#define W1 code[pc + 1]
#define W2 code[pc + 2]
// Read where used: most frames' turns never need them.
#define POOL (file->GetAbcFile()->ConstPool)
#define DECLARING (frame->pDeclaringTraits)
#define TOP sp
#define SYNC() stack.SetTop(sp)
#define RELOAD() (sp = stack.GetTop())
#define POP_PLAIN() (--sp)
// Before a Value that holds a reference is released or overwritten.
#define SYNC_IF_COUNTED(v)           \
  do {                               \
    if ((v)->HoldsReference()) SYNC(); \
  } while (0)
#define RELEASE(v)         \
  do {                     \
    Value* r_ = (v);       \
    SYNC_IF_COUNTED(r_);   \
    r_->Release();         \
  } while (0)
#define POP_RELEASE()            \
  do {                           \
    RELEASE(sp);                 \
    --sp;                        \
  } while (0)
#define PUSH_SLOT() (++sp)
// Before each instruction in test builds: what the translator promised
// it, and the position after it.
#if defined(VYX_DEBUG_CHECKS)
#define CHECK_INSTRUCTION()                                                                         \
  do {                                                                                              \
    AMB_ASSERT(pc < codeSize);                                                                      \
    CheckPromises(frame, code, pc, sp);                                                             \
    expectedNext = pc + 1 + UInt32(kOperandWords[op & 0xFF] > 0 && op <= 0xFF ? kOperandWords[op & 0xFF] : 0); \
  } while (0)
#define CHECK_NEXT(n) AMB_ASSERT(pc + (n) == expectedNext)
#else
#define CHECK_INSTRUCTION() \
  do {                      \
  } while (0)
#define CHECK_NEXT(n) \
  do {                \
  } while (0)
#endif
// With GNU C's label addresses each instruction jumps to the next one's
// handler itself (one indirect jump per handler, which predicts better
// than the switch's single one); otherwise the loop's switch dispatches.
#if defined(__GNUC__)
#define VYX_THREADED_DISPATCH 1
#define OP_LABEL(name) L_##name:
#define DISPATCH()                               \
  {                                              \
    op = code[pc];                               \
    CHECK_INSTRUCTION();                         \
    goto* kHandlers[op <= 0xFF ? op : 0];        \
  }
#else
#define OP_LABEL(name)
#define DISPATCH() continue
#endif
// The instruction of n words is done; the next one runs.
#define NEXT(n)                                   \
  {                                               \
    CHECK_NEXT(n);                                \
    pc += (n);                                    \
    DISPATCH();                                   \
  }
// The instruction of n words ran together with the one after it, of m
// words.
#define NEXT_FUSED(n, m)                          \
  {                                               \
    pc += (n) + (m);                              \
    DISPATCH();                                   \
  }
// An operation of n words that works on the stack itself.
#define OP(n, call)                               \
  {                                               \
    SYNC();                                       \
    call;                                         \
    RELOAD();                                     \
    next = pc + (n);                              \
    if (mExceptionPending) goto raised;           \
    NEXT(n)                                       \
  }
#define CALL_OP(n, call)                          \
  {                                               \
    SYNC();                                       \
    call;                                         \
    RELOAD();                                     \
    next = pc + (n);                              \
    if (mExceptionPending) goto raised;           \
    if (mFrameCount != framesAtTurn) goto pushed; \
    NEXT(n)                                       \
  }
// A two-word branch. A taken backward branch counts towards the run's
// time check; when the time is up the error is raised after the branch's
// words.
#define BRANCH(cond)                                              \
  {                                                               \
    next = pc + 2;                                                \
    if (cond) {                                                   \
      const SInt32 offset_ = SInt32(W1);                          \
      if (offset_ < 0) {                                          \
        SYNC();                                                   \
        if (!CountTimeCheck()) goto raised;                       \
      }                                                           \
      next = UInt32(SInt32(next) + offset_);                      \
      if (next >= codeSize) goto offEnd;                          \
    }                                                             \
    pc = next;                                                    \
    DISPATCH();                                                   \
  }

// A register read of w words with a callmethod of no arguments after it
// (the callmethod's words are inside the code: it is no transfer): a
// native entry runs on the register's receiver, never pushed, or an ABC
// method's frame is pushed from it (CallNativeEntryOfRegister), and both
// instructions are done; otherwise nothing is done and the read runs on.
#define NATIVE_CALL_OF_HELD(reg, w)                                        \
  if (__builtin_expect(code[pc + (w)] == Op_callmethod &&                  \
                           code[pc + (w) + 2] == 0,                        \
                       0)) {                                               \
    SYNC();                                                                \
    if (CallNativeEntryOfRegister(this, code[pc + (w) + 1], reg)) {        \
      next = pc + (w) + 3;                                                 \
      goto heldNativeCalled;                                               \
    }                                                                      \
  }

// A register read of w words with getlocal and a callmethod of one
// argument after it: an ABC method's frame is pushed with the register's
// receiver lent (PushMethodFrameOfRegisterWithArgument), and the three
// instructions are done; otherwise nothing is done and the read runs on.
// Only the short reads ask it: in getlocal's handler it costs the loops
// that read registers 4 and up more than it saves.
#define LENT_CALL_OF_HELD(reg, w)                                                               \
  if (__builtin_expect(code[pc + (w)] == Op_getlocal, 0)) {                                      \
    SYNC();                                                                                     \
    if (const UInt32 words_ = PushMethodFrameOfRegisterWithArgument(this, regs, reg, code + pc + (w))) { \
      next = pc + (w) + words_;                                                                 \
      goto heldNativeCalled;                                                                    \
    }                                                                                           \
  }

// A generic comparison: two Ints or two Numbers give the relation's
// Boolean at once; other operands take the operation.
#define SAME_KIND_COMPARISON(relation, call)                 \
  {                                                          \
    bool holds_;                                             \
    if (SameKindRelation<relation>(sp[-1], *sp, &holds_)) {  \
      POP_PLAIN();                                           \
      InitPrimitive(sp, ValueKind::Boolean, holds_ ? 1 : 0); \
      NEXT(1);                                               \
    }                                                        \
    OP(1, call);                                             \
  }

// SAME_KIND_COMPARISON whose Boolean an iffalse_bool right after it
// takes at once: the two run as one, the Boolean never pushed. (The
// comparison is not the code's last instruction, so the word is inside
// it.)
#define SAME_KIND_COMPARISON_BRANCH(relation, call)          \
  {                                                          \
    bool holds_;                                             \
    if (SameKindRelation<relation>(sp[-1], *sp, &holds_)) {  \
      if (code[pc + 1] == Op_iffalse_bool) {                 \
        sp -= 2;                                             \
        ++pc;                                                \
        BRANCH(!holds_);                                     \
      }                                                      \
      POP_PLAIN();                                           \
      InitPrimitive(sp, ValueKind::Boolean, holds_ ? 1 : 0); \
      NEXT(1);                                               \
    }                                                        \
    OP(1, call);                                             \
  }

#if defined(VYX_THREADED_DISPATCH)
  // The handler of each op word by number; op words past 255 are
  // no-operations. Every case of the switch below carries OP_LABEL and has
  // its entry here (a label left out of the table warns as unused), so
  // that both ways of dispatching reach the same handler.
  static void* const kHandlers[256] = {
      &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_throw, &&L_Op_getsuper, &&L_Op_setsuper, &&L_Op_dxns,
      &&L_Op_dxnslate, &&L_Op_kill, &&L_Op_default, &&L_Op_inclocal_int, &&L_Op_declocal_int, &&L_Op_ifnlt,
      &&L_Op_ifnle, &&L_Op_ifngt, &&L_Op_ifnge, &&L_Op_jump, &&L_Op_iftrue, &&L_Op_iffalse, &&L_Op_ifeq, &&L_Op_ifne,
      &&L_Op_iflt, &&L_Op_ifle, &&L_Op_ifgt, &&L_Op_ifge, &&L_Op_ifstricteq, &&L_Op_ifstrictne, &&L_Op_lookupswitch,
      &&L_Op_pushwith, &&L_Op_popscope, &&L_Op_nextname, &&L_Op_hasnext, &&L_Op_pushnull, &&L_Op_pushundefined,
      &&L_Op_not_bool, &&L_Op_nextvalue, &&L_Op_pushbyte, &&L_Op_pushshort, &&L_Op_pushtrue, &&L_Op_pushfalse,
      &&L_Op_pushnan, &&L_Op_pop, &&L_Op_dup, &&L_Op_swap, &&L_Op_pushstring, &&L_Op_pushint, &&L_Op_pushuint,
      &&L_Op_pushdouble, &&L_Op_pushscope, &&L_Op_pushnamespace, &&L_Op_hasnext2, &&L_Op_iftrue_bool,
      &&L_Op_iffalse_bool, &&L_Op_increment_int_alt, &&L_Op_decrement_int_alt, &&L_Op_inclocal_uint,
      &&L_Op_declocal_uint, &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_default,
      &&L_Op_default, &&L_Op_negate_int, &&L_Op_newfunction, &&L_Op_call, &&L_Op_construct, &&L_Op_callmethod,
      &&L_Op_callstatic, &&L_Op_callsuper, &&L_Op_callproperty, &&L_Op_returnvoid, &&L_Op_returnvalue,
      &&L_Op_constructsuper, &&L_Op_constructprop, &&L_Op_default, &&L_Op_callproplex, &&L_Op_default,
      &&L_Op_callsupervoid, &&L_Op_callpropvoid, &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_applytype,
      &&L_Op_negate_num, &&L_Op_newobject, &&L_Op_newarray, &&L_Op_newactivation, &&L_Op_newclass,
      &&L_Op_getdescendants, &&L_Op_newcatch, &&L_Op_default, &&L_Op_default, &&L_Op_findpropstrict,
      &&L_Op_findproperty, &&L_Op_finddef, &&L_Op_getlex, &&L_Op_setproperty, &&L_Op_getlocal, &&L_Op_setlocal,
      &&L_Op_getglobalscope, &&L_Op_getscopeobject, &&L_Op_getproperty, &&L_Op_getouterscope, &&L_Op_initproperty,
      &&L_Op_dup_plain, &&L_Op_deleteproperty, &&L_Op_pop_plain, &&L_Op_getslot, &&L_Op_setslot, &&L_Op_getglobalslot,
      &&L_Op_setglobalslot, &&L_Op_convert_s, &&L_Op_esc_xelem, &&L_Op_esc_xattr, &&L_Op_convert_i, &&L_Op_convert_u,
      &&L_Op_convert_d, &&L_Op_convert_b, &&L_Op_convert_o, &&L_Op_checkfilter, &&L_Op_add_int, &&L_Op_subtract_int,
      &&L_Op_multiply_int, &&L_Op_add_num, &&L_Op_subtract_num, &&L_Op_multiply_num, &&L_Op_divide_num, &&L_Op_coerce,
      &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_coerce_s, &&L_Op_astype, &&L_Op_astypelate,
      &&L_Op_default, &&L_Op_default, &&L_Op_ifnlt_int, &&L_Op_ifnle_int, &&L_Op_ifngt_int, &&L_Op_ifnge_int,
      &&L_Op_ifeq_int, &&L_Op_ifge_int, &&L_Op_negate, &&L_Op_increment, &&L_Op_inclocal, &&L_Op_decrement,
      &&L_Op_declocal, &&L_Op_typeof, &&L_Op_not, &&L_Op_bitnot, &&L_Op_increment_int, &&L_Op_decrement_int,
      &&L_Op_default, &&L_Op_add_d, &&L_Op_ifgt_int, &&L_Op_ifle_int, &&L_Op_iflt_int, &&L_Op_ifne_int, &&L_Op_add,
      &&L_Op_subtract, &&L_Op_multiply, &&L_Op_divide, &&L_Op_modulo, &&L_Op_lshift, &&L_Op_rshift, &&L_Op_urshift,
      &&L_Op_bitand, &&L_Op_bitor, &&L_Op_bitxor, &&L_Op_equals, &&L_Op_strictequals, &&L_Op_lessthan,
      &&L_Op_lessequals, &&L_Op_greaterthan, &&L_Op_greaterequals, &&L_Op_instanceof, &&L_Op_istype, &&L_Op_istypelate,
      &&L_Op_in, &&L_Op_pushconstant, &&L_Op_getproperty_slot, &&L_Op_setproperty_slot, &&L_Op_initproperty_slot,
      &&L_Op_callsupermethod, &&L_Op_callgetter, &&L_Op_callsupergetter, &&L_Op_ifgt_num, &&L_Op_ifle_num,
      &&L_Op_iflt_num, &&L_Op_ifne_num, &&L_Op_increment_i, &&L_Op_decrement_i, &&L_Op_inclocal_i, &&L_Op_declocal_i,
      &&L_Op_negate_i, &&L_Op_add_i, &&L_Op_subtract_i, &&L_Op_multiply_i, &&L_Op_ifnlt_num, &&L_Op_ifnle_num,
      &&L_Op_ifngt_num, &&L_Op_ifnge_num, &&L_Op_ifeq_num, &&L_Op_ifge_num, &&L_Op_callclass, &&L_Op_default,
      &&L_Op_getlocal0, &&L_Op_getlocal1, &&L_Op_getlocal2, &&L_Op_getlocal3, &&L_Op_setlocal0, &&L_Op_setlocal1,
      &&L_Op_setlocal2, &&L_Op_setlocal3, &&L_Op_iflt_locals_int, &&L_Op_postinc_local_int,
      &&L_Op_pushscope_local0, &&L_Op_add_int_setlocal, &&L_Op_bitand_byte, &&L_Op_subtract_int_byte,
      &&L_Op_ifnlt_int_byte, &&L_Op_coerce_object, &&L_Op_iflt_local0_int, &&L_Op_iflt_local1_int,
      &&L_Op_iflt_local2_int, &&L_Op_iflt_local3_int, &&L_Op_postinc_local0_int, &&L_Op_postinc_local1_int,
      &&L_Op_postinc_local2_int, &&L_Op_postinc_local3_int, &&L_Op_getproperty_field, &&L_Op_setproperty_field,
      &&L_Op_initproperty_field, &&L_Op_getfield_local0, &&L_Op_getlocal0_twice, &&L_Op_getlocal0_twice,
      &&L_Op_pushscope_self, &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_default,
      &&L_Op_default, &&L_Op_pushtrue, &&L_Op_getlocal0_twice, &&L_Op_pushconstant_lent,
      &&L_Op_default, &&L_Op_default, &&L_Op_default, &&L_Op_local1_int_byte, &&L_Op_default, &&L_Op_default,
      &&L_Op_default,
      &&L_Op_default,
  };
#endif
#if defined(VYX_DEBUG_CHECKS)
  UInt32 expectedNext = 0;
#endif
  if (pc >= codeSize) goto offEnd;
#if defined(VYX_THREADED_DISPATCH)
  // A frame's start and its resumption after a call jump from sites of
  // their own: each then predicts well (a start's first instruction is
  // fixed, a resumption's follows the call site).
  if (pc != 0) DISPATCH();
  DISPATCH();
#endif
  for (;;) {
    op = code[pc];
    CHECK_INSTRUCTION();
    switch (op) {
      case Op_throw: OP_LABEL(Op_throw) {
        SYNC();
        Value* t = TOP;
        mPendingException.Release();
        static_cast<Value&>(mPendingException) = *t;
        POP_PLAIN();
        mExceptionPending = true;
        next = pc + 1;
        goto raised;
      }
      case Op_getsuper: OP_LABEL(Op_getsuper) OP(2, OpGetSuper(file, DECLARING, W1));
      case Op_setsuper: OP_LABEL(Op_setsuper) OP(2, OpSetSuper(file, DECLARING, W1));
      case Op_dxns: OP_LABEL(Op_dxns) OP(2, OpSetDefaultXmlNamespace(*frame, W1));
      case Op_dxnslate: OP_LABEL(Op_dxnslate) OP(1, OpSetDefaultXmlNamespaceLate());
      case Op_kill: OP_LABEL(Op_kill)
        SYNC_IF_COUNTED(&regs[W1]);
        regs[W1].SetUndefined();
        NEXT(2);
      case Op_inclocal_int: OP_LABEL(Op_inclocal_int)
      case Op_inclocal_uint: OP_LABEL(Op_inclocal_uint) {
        Value* r = &regs[W1];
        SetPayloadBits(r, IntBits(r->mPayload.UInt + 1));
        NEXT(2);
      }
      case Op_declocal_int: OP_LABEL(Op_declocal_int)
      case Op_declocal_uint: OP_LABEL(Op_declocal_uint) {
        Value* r = &regs[W1];
        SetPayloadBits(r, IntBits(r->mPayload.UInt - 1));
        NEXT(2);
      }

      // Generic compare-and-branch: both operands go either way.
      case Op_ifnlt: OP_LABEL(Op_ifnlt) case Op_ifnle: OP_LABEL(Op_ifnle) case Op_ifngt: OP_LABEL(Op_ifngt) case Op_ifnge: OP_LABEL(Op_ifnge)
      case Op_iflt: OP_LABEL(Op_iflt) case Op_ifle: OP_LABEL(Op_ifle) case Op_ifgt: OP_LABEL(Op_ifgt) case Op_ifge: OP_LABEL(Op_ifge) {
        Value* b = TOP;
        Value* a = b - 1;
        const bool swapped = op == Op_ifnle || op == Op_ifngt || op == Op_ifle || op == Op_ifgt;
        int r = kCompare_Undefined;
        SYNC();
        const bool ok = swapped ? Value::LessThan(&r, *b, *a) : Value::LessThan(&r, *a, *b);
        POP_RELEASE();
        POP_RELEASE();
        next = pc + 2;
        if (!ok) goto raised;
        bool jump;
        switch (op) {
          case Op_ifnlt: case Op_ifngt: jump = r != kCompare_True; break;
          case Op_ifnle: case Op_ifnge: jump = r != kCompare_False; break;
          case Op_iflt: case Op_ifgt: jump = r == kCompare_True; break;
          default: jump = r == kCompare_False; break;
        }
        BRANCH(jump);
      }
      case Op_jump: OP_LABEL(Op_jump) BRANCH(true);
      case Op_iftrue: OP_LABEL(Op_iftrue)
      case Op_iffalse: OP_LABEL(Op_iffalse) {
        const bool v = ValueToBoolean(*TOP);
        POP_RELEASE();
        BRANCH(op == Op_iftrue ? v : !v);
      }
      case Op_ifeq: OP_LABEL(Op_ifeq)
      case Op_ifne: OP_LABEL(Op_ifne) {
        Value* b = TOP;
        bool eq = false;
        // A Boolean or a number against null: never equal.
        const UInt32 kindA = UInt32(b[-1].GetKind());
        if (b->IsNull() && kindA >= UInt32(ValueKind::Boolean) && kindA <= UInt32(ValueKind::Number)) {
          sp = b - 2;
          BRANCH(op == Op_ifne);
        }
        SYNC();
        const bool ok = Value::AbstractEquals(&eq, b[-1], *b);
        POP_RELEASE();
        POP_RELEASE();
        next = pc + 2;
        if (!ok) goto raised;
        BRANCH(op == Op_ifeq ? eq : !eq);
      }
      case Op_ifstricteq: OP_LABEL(Op_ifstricteq)
      case Op_ifstrictne: OP_LABEL(Op_ifstrictne) {
        Value* b = TOP;
        const bool eq = Value::StrictEquals(b[-1], *b);
        POP_RELEASE();
        POP_RELEASE();
        BRANCH(op == Op_ifstricteq ? eq : !eq);
      }
      case Op_lookupswitch: OP_LABEL(Op_lookupswitch) {
        const SInt32 index = TOP->GetInt();
        POP_RELEASE();
        const UInt32 maxIndex = W2;
        const SInt32 offset =
            index >= 0 && UInt32(index) <= maxIndex ? SInt32(code[pc + 3 + UInt32(index)]) : SInt32(W1);
        if (offset <= 0) {
          SYNC();
          if (!CountTimeCheck()) {
            next = pc + 4 + maxIndex;
            goto raised;
          }
        }
        pc = UInt32(SInt32(pc) + offset);
        if (pc >= codeSize) goto offEnd;
        continue;
      }
      case Op_pushwith: OP_LABEL(Op_pushwith) OP(1, OpPushWith());
      case Op_popscope: OP_LABEL(Op_popscope)
        if (mScopeStack.GetCount() > frame->ScopeBase) {
          SYNC();
          if (frame->BorrowsScopeEntry && mScopeStack.GetCount() == frame->ScopeBase + 1) DropBorrowedScopeEntry(frame);
          mScopeStack.Resize(mScopeStack.GetCount() - 1);
        }
        NEXT(1);
      case Op_nextname: OP_LABEL(Op_nextname) OP(1, OpNextName());
      case Op_hasnext: OP_LABEL(Op_hasnext) OP(1, OpHasNext());
      case Op_pushnull: OP_LABEL(Op_pushnull) InitPrimitive(PUSH_SLOT(), ValueKind::Object, 0); NEXT(1);
      case Op_pushundefined: OP_LABEL(Op_pushundefined) InitPrimitive(PUSH_SLOT(), ValueKind::Undefined, 0); NEXT(1);
      case Op_not_bool: OP_LABEL(Op_not_bool) TOP->mPayload.Bool = TOP->mPayload.Bool ? 0 : 1; NEXT(1);
      case Op_nextvalue: OP_LABEL(Op_nextvalue) OP(1, OpNextValue());
      case Op_pushbyte: OP_LABEL(Op_pushbyte) InitPrimitive(PUSH_SLOT(), ValueKind::Int, IntBits(UInt32(SInt32(SInt8(UInt8(W1)))))); NEXT(2);
      case Op_pushshort: OP_LABEL(Op_pushshort) InitPrimitive(PUSH_SLOT(), ValueKind::Int, IntBits(W1)); NEXT(2);
      // iforfields_local0_int shares the handler; another receiver runs
      // its pushtrue alone.
      case Op_pushtrue: OP_LABEL(Op_pushtrue)
      case Op_iforfields_local0_int:
        if (op == Op_iforfields_local0_int) {
          const SInt32 holds = TestFieldsOfSelf(file, regs[0], code + pc);
          if (holds > 0) NEXT_FUSED(1, 20);
          if (holds == 0) {
            // pc is the iffalse_bool's: its branch and time check as its own.
            pc += 19;
            BRANCH(true);
          }
        }
        InitPrimitive(PUSH_SLOT(), ValueKind::Boolean, 1);
        NEXT(1);
      case Op_pushfalse: OP_LABEL(Op_pushfalse) InitPrimitive(PUSH_SLOT(), ValueKind::Boolean, 0); NEXT(1);
      case Op_pushnan: OP_LABEL(Op_pushnan) InitPrimitive(PUSH_SLOT(), ValueKind::Number, NumberBits(NumberUtil::NaN())); NEXT(1);
      case Op_pop: OP_LABEL(Op_pop) POP_RELEASE(); NEXT(1);
      case Op_dup: OP_LABEL(Op_dup) {
        Value* t = TOP;
        PUSH_SLOT()->CopyConstruct(*t);
        NEXT(1);
      }
      case Op_swap: OP_LABEL(Op_swap) {
        Value* t = TOP;
        Value::Swap(t, t - 1);
        NEXT(1);
      }
      case Op_pushstring: OP_LABEL(Op_pushstring) runPushString: {
        const UInt32 index = W1;
        Value* slot = PUSH_SLOT();
        if (index == 0 || index >= POOL.Strings.GetSize()) {
          slot->InitNull();
          NEXT(2);
        }
        if (ScriptStringNode* node = file->PeekInternedString(index)) {
          slot->InitStringNode(node);
          NEXT(2);
        }
        slot->InitString(file->GetInternedString(index));
        NEXT(2);
      }
      case Op_pushint: OP_LABEL(Op_pushint)
        InitPrimitive(PUSH_SLOT(), ValueKind::Int, IntBits(UInt32(W1 < POOL.Ints.GetSize() ? POOL.Ints[W1] : 0)));
        NEXT(2);
      case Op_pushuint: OP_LABEL(Op_pushuint)
        InitPrimitive(PUSH_SLOT(), ValueKind::UInt, IntBits(W1 < POOL.UInts.GetSize() ? POOL.UInts[W1] : 0));
        NEXT(2);
      case Op_pushdouble: OP_LABEL(Op_pushdouble) InitPrimitive(PUSH_SLOT(), ValueKind::Number, NumberBits(POOL.GetDouble(W1))); NEXT(2);
      case Op_pushscope: OP_LABEL(Op_pushscope) {
        // An object moves onto the scope stack with its reference; the
        // operation raises for Undefined and null.
        Value* t = TOP;
        if (!t->IsUndefined() && !t->IsNull()) {
          if (Value* entry = mScopeStack.PushUndefined()) {
            *entry = *t;
            POP_PLAIN();
            NEXT(1);
          }
        }
        OP(1, OpPushScope());
      }
      case Op_pushnamespace: OP_LABEL(Op_pushnamespace) {
        NamespaceObject* ns = file->GetNamespace(W1);
        Value* slot = PUSH_SLOT();
        if (ns)
          slot->InitObjectKind(ValueKind::Namespace, ns);
        else
          slot->InitNull();
        NEXT(2);
      }
      case Op_hasnext2: OP_LABEL(Op_hasnext2) OP(3, OpHasNext2(regs, W1, W2));
      case Op_iftrue_bool: OP_LABEL(Op_iftrue_bool)
      case Op_iffalse_bool: OP_LABEL(Op_iffalse_bool) {
        const bool v = TOP->GetBool();
        POP_PLAIN();
        BRANCH(op == Op_iftrue_bool ? v : !v);
      }
      case Op_increment_int: OP_LABEL(Op_increment_int)
      case Op_increment_int_alt: OP_LABEL(Op_increment_int_alt) SetPayloadBits(TOP, IntBits(TOP->mPayload.UInt + 1)); NEXT(1);
      case Op_decrement_int: OP_LABEL(Op_decrement_int)
      case Op_decrement_int_alt: OP_LABEL(Op_decrement_int_alt) SetPayloadBits(TOP, IntBits(TOP->mPayload.UInt - 1)); NEXT(1);
      case Op_negate_int: OP_LABEL(Op_negate_int) SetPayloadBits(TOP, IntBits(0u - TOP->mPayload.UInt)); NEXT(1);
      case Op_newfunction: OP_LABEL(Op_newfunction) OP(2, OpNewFunction(*frame, W1));
      // The direct pushes run here, the operations answer the rest.
      case Op_call: OP_LABEL(Op_call)
        SYNC();
        if (PushFunctionFrameFromStack(W1)) {
          next = pc + 2;
          goto enterPushed;
        }
        CALL_OP(2, OpCall(W1));
      case Op_construct: OP_LABEL(Op_construct) CALL_OP(2, OpConstruct(W1));
      case Op_callmethod: OP_LABEL(Op_callmethod)
        SYNC();
        if (PushMethodFrameFromStack(W1, W2)) {
          // A lent value is always the next callmethod's receiver.
          if (mpLentReceiver) {
            AMB_ASSERT(mpLentReceiver == sp - W2);
            LendReceiver();
          }
          next = pc + 3;
          goto enterPushed;
        }
        if (mpLentReceiver) {
          AMB_ASSERT(mpLentReceiver == sp - W2);
          CountLentReceiver(sp - W2);
        }
        // A String conversion that an add appends at once: one join, no
        // text of its own (the next op word is read only inside the code).
        if (W2 == 1 && pc + 3 < codeSize && code[pc + 3] == Op_add && AppendConversionInsteadOfCall(this, W1)) {
          RELOAD();
          NEXT_FUSED(3, 1);
        }
        CALL_OP(3, OpCallMethod(W1, W2));
      case Op_callstatic: OP_LABEL(Op_callstatic) CALL_OP(3, OpCallStatic(file, W1, W2));
      case Op_callsuper: OP_LABEL(Op_callsuper) CALL_OP(3, OpCallSuper(file, DECLARING, W1, W2));
      case Op_callproperty: OP_LABEL(Op_callproperty) CALL_OP(3, OpCallProperty(file, W1, W2));
      case Op_returnvoid: OP_LABEL(Op_returnvoid)
        // Values left above the frame's base are released first.
        if (sp != frame->pStackBase) {
          SYNC();
          UnwindOperandStack(frame->pStackBase);
          RELOAD();
        }
        if (frame->DiscardResult) {
          SYNC();
          goto returned;
        }
        PUSH_SLOT()->InitUndefined();
        SYNC();
        if (entered == 0) return false;
        goto leftVoid;
      case Op_returnvalue: OP_LABEL(Op_returnvalue) {
        SYNC();
        if (frame->DiscardResult) {
          UnwindOperandStack(frame->pStackBase);
          goto returned;
        }
        Value* t = TOP;
        // A planned return type that takes the value as it is (the any
        // type, or the value's own primitive kind) needs no coercion.
        const AbcFramePlan* returnPlan = frame->pPlan;
        if (!returnPlan || !((returnPlan->ReturnAsIs >> UInt32(t->GetKind())) & 1)) {
          bool found;
          StaticTraits* type = ReturnTypeOf(this, *frame, &found);
          if (!found) {
            ThrowTypeError(kError_ClassNotFound);
            next = pc + 1;
            goto raised;
          }
          if (type && !IsOwnCoercion(type, *t)) {
            CountedValue coerced;
            if (!CoerceToType(type, *t, &coerced)) {
              if (!mExceptionPending) ThrowTypeError(kError_CoercionFailed);
              next = pc + 1;
              goto raised;
            }
            Value::Swap(t, &coerced);
          }
        }
        // The value ends just above the frame's base, whatever the code
        // left below it.
        Value* first = frame->pStackBase + 1;
        if (t != first) {
          Value result = *t;
          stack.SetTop(t - 1);
          UnwindOperandStack(frame->pStackBase);
          stack.PushMove(&result);
        }
        goto returned;
      }
      case Op_constructsuper: OP_LABEL(Op_constructsuper) CALL_OP(2, OpConstructSuper(DECLARING, W1));
      case Op_constructprop: OP_LABEL(Op_constructprop) CALL_OP(3, OpConstructProp(file, W1, W2));
      case Op_callproplex: OP_LABEL(Op_callproplex) CALL_OP(3, OpCallPropLex(file, W1, W2));
      case Op_callsupervoid: OP_LABEL(Op_callsupervoid) CALL_OP(3, OpCallSuperVoid(file, DECLARING, W1, W2));
      case Op_callpropvoid: OP_LABEL(Op_callpropvoid) CALL_OP(3, OpCallPropVoid(file, W1, W2));
      case Op_applytype: OP_LABEL(Op_applytype) OP(2, OpApplyType(W1));
      case Op_negate_num: OP_LABEL(Op_negate_num) SetPayloadBits(TOP, NumberBits(-TOP->mPayload.Number)); NEXT(1);
      case Op_newobject: OP_LABEL(Op_newobject) OP(2, OpNewObject(W1));
      case Op_newarray: OP_LABEL(Op_newarray) OP(2, OpNewArray(W1));
      case Op_newactivation: OP_LABEL(Op_newactivation) OP(1, OpNewActivation(*frame));
      case Op_newclass: OP_LABEL(Op_newclass) CALL_OP(2, OpNewClass(file, W1));
      case Op_getdescendants: OP_LABEL(Op_getdescendants) OP(2, OpGetDescendants(file, W1));
      case Op_newcatch: OP_LABEL(Op_newcatch) OP(2, OpNewCatch(file, *frame, W1));
      case Op_findpropstrict: OP_LABEL(Op_findpropstrict) OP(2, OpFindPropStrict(file, W1, frame->pOuterScope));
      case Op_findproperty: OP_LABEL(Op_findproperty) OP(2, OpFindProperty(file, W1, frame->pOuterScope, GetCurrentGlobalObject()));
      case Op_finddef: OP_LABEL(Op_finddef) OP(2, OpFindDef(file, W1));
      case Op_getlex: OP_LABEL(Op_getlex) OP(2, OpGetLex(file, W1, frame->pOuterScope));
      case Op_setproperty: OP_LABEL(Op_setproperty)
      case Op_initproperty: OP_LABEL(Op_initproperty)
        if (Value* cell = FindCachedCell(file, W1, TOP[-1])) {
          SYNC();
          StoreIntoCachedCell(cell, TOP);
          sp -= 2;
          NEXT(2);
        }
        if (op == Op_setproperty) OP(2, OpSetProperty(file, W1));
        OP(2, OpInitProperty(file, W1));
      // A register without a reference (a primitive or undefined) is
      // copied at once: the reads fused below need an object receiver.
      case Op_getlocal: OP_LABEL(Op_getlocal)
        if (!regs[W1].HoldsReference()) {
          *PUSH_SLOT() = regs[W1];
          NEXT(2);
        }
        if (const UInt32 read = ReadHeldReceiverField(file, regs[W1], code + pc + 2, sp + 1)) {
          PUSH_SLOT();
          NEXT_FUSED(2, read);
        }
        if (code[pc + 2] == Op_getproperty) {
          heldReceiver = &regs[W1];
          heldWords = 2;
          goto getPropertyOfHeld;
        }
        if (IsIndexReadOfGetProperty(code + pc + 2)) {
          if (const UInt32 read = ReadElementOfHeld(file, regs, regs[W1], code + pc + 2, sp + 1)) {
            PUSH_SLOT();
            NEXT_FUSED(2, read);
          }
        }
        NATIVE_CALL_OF_HELD(regs[W1], 2);
        CopyCountedValue(PUSH_SLOT(), regs[W1]);
        NEXT(2);
      case Op_setlocal: OP_LABEL(Op_setlocal) {
        Value* r = &regs[W1];
        RELEASE(r);
        *r = *TOP;
        POP_PLAIN();
        NEXT(2);
      }
      case Op_getglobalscope: OP_LABEL(Op_getglobalscope) {
        ScriptObject* global = GetCurrentGlobalObject();
        // The receiver of a call of one register argument: lent (the
        // getlocal is no transfer, so the call's words are inside the
        // code).
        if (__builtin_expect(code[pc + 1] == Op_getlocal && code[pc + 3] == Op_call, 0) && global) {
          SYNC();
          if (PushFunctionFrameOfGlobalReceiver(this, regs, global, code + pc + 1)) {
            next = pc + 5;
            goto enterPushed;
          }
        }
        PUSH_SLOT()->InitObject(global);
        NEXT(1);
      }
      // The scope reads of entries that exist run here; the operations
      // answer the rest.
      case Op_getscopeobject: OP_LABEL(Op_getscopeobject) {
        const UPInt at = UPInt(frame->ScopeBase) + W1;
        if (at < mScopeStack.GetCount()) {
          if (const UInt32 read = ReadHeldReceiverField(file, mScopeStack[at], code + pc + 2, sp + 1)) {
            PUSH_SLOT();
            NEXT_FUSED(2, read);
          }
          Value* v = PUSH_SLOT();
          CopyCountedValue(v, mScopeStack[at]);
          v->SetFlag(Value::kFlag_WithScope, false);
          NEXT(2);
        }
        OP(2, OpGetScopeObject(*frame, W1));
      }
      case Op_getproperty: OP_LABEL(Op_getproperty) {
        // An index whose element an Array or Vector holds.
        Value receiver;
        if (TakeElementOfTop(file, W1, TOP, &receiver)) {
          POP_PLAIN();
          RELEASE(&receiver);
          NEXT(2);
        }
        OP(2, OpGetProperty(file, W1));
      }
      case Op_getouterscope: OP_LABEL(Op_getouterscope) {
        // The outer scope lives as long as the frame's callee: a field
        // read after it takes the entry's field, the entry never pushed.
        const ValueArray* outer = frame->pOuterScope;
        if (outer && W1 < outer->GetCount()) {
          if (const UInt32 read = ReadHeldReceiverField(file, (*outer)[W1], code + pc + 2, sp + 1)) {
            PUSH_SLOT();
            NEXT_FUSED(2, read);
          }
          CopyCountedValue(PUSH_SLOT(), (*outer)[W1]);
          NEXT(2);
        }
        OP(2, OpGetOuterScope(*frame, W1));
      }
      case Op_dup_plain: OP_LABEL(Op_dup_plain) {
        Value* t = TOP;
        *PUSH_SLOT() = *t;
        NEXT(1);
      }
      case Op_deleteproperty: OP_LABEL(Op_deleteproperty) OP(2, OpDeleteProperty(file, W1));
      case Op_pop_plain: OP_LABEL(Op_pop_plain) POP_PLAIN(); NEXT(1);
      case Op_getslot: OP_LABEL(Op_getslot) OP(2, OpGetSlot(W1));
      case Op_setslot: OP_LABEL(Op_setslot) OP(2, OpSetSlot(W1));
      // Stored fields of the global object run here, as for the _slot
      // forms; the operations answer the rest.
      case Op_getglobalslot: OP_LABEL(Op_getglobalslot) {
        ScriptObject* global = GetCurrentGlobalObject();
        const SlotEntry* slot = GlobalSlot(global, W1);
        ValueKind kind;
        UPInt bits;
        if (slot && ReadPrimitiveSlot(global, slot, &kind, &bits)) {
          InitPrimitive(PUSH_SLOT(), kind, bits);
          NEXT(2);
        }
        if (slot && ReadCountedSlot(global, slot, sp + 1)) {
          PUSH_SLOT();
          NEXT(2);
        }
        OP(2, OpGetGlobalSlot(W1));
      }
      case Op_setglobalslot: OP_LABEL(Op_setglobalslot) {
        ScriptObject* global = GetCurrentGlobalObject();
        const SlotEntry* slot = GlobalSlot(global, W1);
        if (slot && !slot->IsReadOnly() && WritePrimitiveSlot(global, slot, *TOP)) {
          POP_PLAIN();
          NEXT(2);
        }
        OP(2, OpSetGlobalSlot(W1));
      }
      case Op_convert_s: OP_LABEL(Op_convert_s) OP(1, TOP->ConvertToString(this));
      case Op_esc_xelem: OP_LABEL(Op_esc_xelem) OP(1, OpEscapeXmlElement());
      case Op_esc_xattr: OP_LABEL(Op_esc_xattr) OP(1, OpEscapeXmlAttribute());
      // A value of the target kind already is its own conversion.
      case Op_convert_i: OP_LABEL(Op_convert_i)
        if (TOP->GetKind() == ValueKind::Int) NEXT(1);
        if (TOP->GetKind() == ValueKind::Number) {
          InitPrimitive(TOP, ValueKind::Int, IntBits(UInt32(DoubleToInt32(TOP->GetNumber()))));
          NEXT(1);
        }
        // A uint's 32 bits are its int's.
        if (TOP->GetKind() == ValueKind::UInt) {
          InitPrimitive(TOP, ValueKind::Int, IntBits(TOP->GetUInt()));
          NEXT(1);
        }
        OP(1, ConvertToInt32InPlace(TOP));
      case Op_convert_u: OP_LABEL(Op_convert_u)
        if (TOP->GetKind() == ValueKind::UInt) NEXT(1);
        OP(1, TOP->ConvertToUInt32());
      case Op_convert_d: OP_LABEL(Op_convert_d)
        if (TOP->GetKind() == ValueKind::Number) NEXT(1);
        OP(1, TOP->ConvertToNumber());
      case Op_convert_b: OP_LABEL(Op_convert_b) {
        Value* t = TOP;
        const bool v = ValueToBoolean(*t);
        SYNC_IF_COUNTED(t);
        t->SetBool(v);
        NEXT(1);
      }
      case Op_convert_o: OP_LABEL(Op_convert_o) {
        const Value* t = TOP;
        if (t->IsUndefined() || t->IsNull()) {
          SYNC();
          ThrowTypeError(kError_NullPointer);
          next = pc + 1;
          goto raised;
        }
        NEXT(1);
      }
      case Op_checkfilter: OP_LABEL(Op_checkfilter) OP(1, OpCheckFilter());
      case Op_add_int: OP_LABEL(Op_add_int) {
        Value* b = TOP;
        SetPayloadBits(b - 1, IntBits(b[-1].mPayload.UInt + b->mPayload.UInt));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_subtract_int: OP_LABEL(Op_subtract_int) {
        Value* b = TOP;
        SetPayloadBits(b - 1, IntBits(b[-1].mPayload.UInt - b->mPayload.UInt));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_multiply_int: OP_LABEL(Op_multiply_int) {
        Value* b = TOP;
        SetPayloadBits(b - 1, IntBits(b[-1].mPayload.UInt * b->mPayload.UInt));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_add_num: OP_LABEL(Op_add_num) {
        Value* b = TOP;
        SetPayloadBits(b - 1, NumberBits(b[-1].mPayload.Number + b->mPayload.Number));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_subtract_num: OP_LABEL(Op_subtract_num) {
        Value* b = TOP;
        SetPayloadBits(b - 1, NumberBits(b[-1].mPayload.Number - b->mPayload.Number));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_multiply_num: OP_LABEL(Op_multiply_num) {
        Value* b = TOP;
        SetPayloadBits(b - 1, NumberBits(b[-1].mPayload.Number * b->mPayload.Number));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_divide_num: OP_LABEL(Op_divide_num) {
        Value* b = TOP;
        SetPayloadBits(b - 1, NumberBits(b[-1].mPayload.Number / b->mPayload.Number));
        POP_PLAIN();
        NEXT(1);
      }
      case Op_coerce: OP_LABEL(Op_coerce)
        if (CoercionKeeps(file, W1, *TOP)) NEXT(2);
        OP(2, OpCoerce(file, W1));
      case Op_coerce_object: OP_LABEL(Op_coerce_object) {
        // Primitives as the Object class coerces them; other values take
        // the general path.
        Value* t = TOP;
        switch (t->GetKind()) {
          case ValueKind::Int:
            InitPrimitive(t, ValueKind::Number, NumberBits(double(t->mPayload.Int)));
            NEXT(2);
          case ValueKind::UInt:
            InitPrimitive(t, ValueKind::Number, NumberBits(double(t->mPayload.UInt)));
            NEXT(2);
          case ValueKind::Undefined:
            t->InitUndefined();
            t->SetNull();
            NEXT(2);
          case ValueKind::Boolean:
          case ValueKind::Number:
          case ValueKind::String:
            NEXT(2);
          default:
            if (t->IsNull()) NEXT(2);
            OP(2, OpCoerce(file, W1));
        }
      }
      case Op_coerce_s: OP_LABEL(Op_coerce_s) OP(1, OpCoerceString());
      case Op_astype: OP_LABEL(Op_astype)
        if (IsInstanceOfCachedType(file, W1, *TOP)) NEXT(2);
        OP(2, OpAsType(file, W1));
      case Op_astypelate: OP_LABEL(Op_astypelate) OP(1, OpAsTypeLate());

      // Typed integer branches: Int operands hold no reference.
      case Op_ifnlt_int: OP_LABEL(Op_ifnlt_int) case Op_ifnle_int: OP_LABEL(Op_ifnle_int) case Op_ifngt_int: OP_LABEL(Op_ifngt_int) case Op_ifnge_int: OP_LABEL(Op_ifnge_int)
      case Op_ifeq_int: OP_LABEL(Op_ifeq_int) case Op_ifge_int: OP_LABEL(Op_ifge_int) case Op_ifgt_int: OP_LABEL(Op_ifgt_int) case Op_ifle_int: OP_LABEL(Op_ifle_int)
      case Op_ifne_int: OP_LABEL(Op_ifne_int) {
        Value* t = TOP;
        const SInt32 a = t[-1].GetInt();
        const SInt32 b = t->GetInt();
        sp = t - 2;
        bool jump;
        switch (op) {
          case Op_ifnlt_int: jump = !(a < b); break;
          case Op_ifnle_int: jump = !(a <= b); break;
          case Op_ifngt_int: jump = !(a > b); break;
          case Op_ifnge_int: jump = !(a >= b); break;
          case Op_ifeq_int: jump = a == b; break;
          case Op_ifge_int: jump = a >= b; break;
          case Op_ifgt_int: jump = a > b; break;
          case Op_ifle_int: jump = a <= b; break;
          default: jump = a != b; break;
        }
        BRANCH(jump);
      }
      // The common loop and || test on its own. A pop_plain it falls
      // into (the || and && forms drop their pushed Boolean so) runs with
      // it.
      case Op_iflt_int: OP_LABEL(Op_iflt_int) {
        Value* t = TOP;
        const bool jump = t[-1].GetInt() < t->GetInt();
        sp = t - 2;
        if (!jump && code[pc + 2] == Op_pop_plain) {
          POP_PLAIN();
          NEXT_FUSED(2, 1);
        }
        BRANCH(jump);
      }
      // Typed Number branches: a NaN jumps only for the not-forms and ne.
      case Op_ifgt_num: OP_LABEL(Op_ifgt_num) case Op_ifle_num: OP_LABEL(Op_ifle_num) case Op_iflt_num: OP_LABEL(Op_iflt_num) case Op_ifne_num: OP_LABEL(Op_ifne_num)
      case Op_ifnlt_num: OP_LABEL(Op_ifnlt_num) case Op_ifnle_num: OP_LABEL(Op_ifnle_num) case Op_ifngt_num: OP_LABEL(Op_ifngt_num) case Op_ifnge_num: OP_LABEL(Op_ifnge_num)
      case Op_ifeq_num: OP_LABEL(Op_ifeq_num) case Op_ifge_num: OP_LABEL(Op_ifge_num) {
        Value* t = TOP;
        const double a = t[-1].GetNumber();
        const double b = t->GetNumber();
        sp = t - 2;
        bool jump;
        switch (op) {
          case Op_ifgt_num: jump = a > b; break;
          case Op_ifle_num: jump = a <= b; break;
          case Op_iflt_num: jump = a < b; break;
          case Op_ifne_num: jump = !(a == b); break;
          case Op_ifnlt_num: jump = !(a < b); break;
          case Op_ifnle_num: jump = !(a <= b); break;
          case Op_ifngt_num: jump = !(a > b); break;
          case Op_ifnge_num: jump = !(a >= b); break;
          case Op_ifeq_num: jump = a == b; break;
          default: jump = a >= b; break;
        }
        BRANCH(jump);
      }

      // In-place conversions: a conversion that raises leaves the value.
      case Op_negate: OP_LABEL(Op_negate)
      case Op_increment: OP_LABEL(Op_increment)
      case Op_decrement: OP_LABEL(Op_decrement) {
        Value* t = TOP;
        double d;
        SYNC();
        next = pc + 1;
        if (!t->ToNumber(&d)) goto raised;
        t->SetNumber(op == Op_negate ? -d : op == Op_increment ? d + 1 : d - 1);
        NEXT(1);
      }
      case Op_increment_i: OP_LABEL(Op_increment_i)
      case Op_decrement_i: OP_LABEL(Op_decrement_i)
      case Op_negate_i: OP_LABEL(Op_negate_i)
      case Op_bitnot: OP_LABEL(Op_bitnot) {
        Value* t = TOP;
        SInt32 i;
        SYNC();
        next = pc + 1;
        if (!t->ToInt32(&i)) goto raised;
        const UInt32 u = UInt32(i);
        t->SetInt(SInt32(op == Op_increment_i ? u + 1 : op == Op_decrement_i ? u - 1 : op == Op_negate_i ? 0u - u : ~u));
        NEXT(1);
      }
      case Op_inclocal: OP_LABEL(Op_inclocal) OP(2, OpIncLocal(regs, W1));
      case Op_declocal: OP_LABEL(Op_declocal) OP(2, OpDecLocal(regs, W1));
      case Op_inclocal_i: OP_LABEL(Op_inclocal_i)
      case Op_declocal_i: OP_LABEL(Op_declocal_i) {
        Value* r = &regs[W1];
        SInt32 i;
        SYNC();
        next = pc + 2;
        if (!r->ToInt32(&i)) goto raised;
        r->SetInt(SInt32(op == Op_inclocal_i ? UInt32(i) + 1 : UInt32(i) - 1));
        NEXT(2);
      }
      case Op_typeof: OP_LABEL(Op_typeof) OP(1, OpTypeOf());
      case Op_not: OP_LABEL(Op_not) {
        Value* t = TOP;
        const bool v = !ValueToBoolean(*t);
        SYNC_IF_COUNTED(t);
        t->SetBool(v);
        NEXT(1);
      }

      // Two conversions, the right operand first; the result replaces
      // the left one.
      case Op_divide: OP_LABEL(Op_divide) case Op_modulo: OP_LABEL(Op_modulo) case Op_add_d: OP_LABEL(Op_add_d) {
        Value* b = TOP;
        Value* a = b - 1;
        SYNC();
        const bool ok = b->ConvertToNumber() && a->ConvertToNumber();
        if (ok) {
          const double x = a->GetNumber();
          const double y = b->GetNumber();
          a->mPayload.Number = op == Op_divide ? x / y : op == Op_modulo ? std::fmod(x, y) : x + y;
        }
        POP_RELEASE();
        next = pc + 1;
        if (!ok) goto raised;
        NEXT(1);
      }
      case Op_lshift: OP_LABEL(Op_lshift) case Op_rshift: OP_LABEL(Op_rshift) case Op_urshift: OP_LABEL(Op_urshift) case Op_bitand: OP_LABEL(Op_bitand) case Op_bitor: OP_LABEL(Op_bitor) case Op_bitxor: OP_LABEL(Op_bitxor)
      case Op_add_i: OP_LABEL(Op_add_i) case Op_subtract_i: OP_LABEL(Op_subtract_i) case Op_multiply_i: OP_LABEL(Op_multiply_i) {
        Value* b = TOP;
        Value* a = b - 1;
        bool ok = true;
        // int and uint operands convert to each other by their bits alone;
        // the result replaces a and b holds no reference.
        if (!IsIntOrUIntKind(a->GetKind()) || !IsIntOrUIntKind(b->GetKind())) {
          const bool shift = op == Op_lshift || op == Op_rshift || op == Op_urshift;
          SYNC();
          ok = shift ? b->ConvertToUInt32() : ConvertToInt32InPlace(b);
          if (ok) ok = op == Op_urshift ? a->ConvertToUInt32() : ConvertToInt32InPlace(a);
        }
        if (ok) {
          const UInt32 x = a->mPayload.UInt;
          const UInt32 y = b->mPayload.UInt;
          switch (op) {
            case Op_lshift: a->SetInt(SInt32(x << (y & 31))); break;
            case Op_rshift: a->SetInt(SInt32(x) >> (y & 31)); break;
            case Op_urshift: a->SetUInt(x >> (y & 31)); break;
            case Op_bitand: a->SetInt(SInt32(x & y)); break;
            case Op_bitor: a->SetInt(SInt32(x | y)); break;
            case Op_bitxor: a->SetInt(SInt32(x ^ y)); break;
            case Op_add_i: a->SetInt(SInt32(x + y)); break;
            case Op_subtract_i: a->SetInt(SInt32(x - y)); break;
            default: a->SetInt(SInt32(x * y)); break;
          }
        }
        POP_RELEASE();
        next = pc + 1;
        if (!ok) goto raised;
        NEXT(1);
      }
      case Op_add: OP_LABEL(Op_add)
        if (AddNumericOperands(TOP[-1], *TOP, TOP - 1)) {
          POP_PLAIN();
          NEXT(1);
        }
        OP(1, OpAdd());
      case Op_subtract: OP_LABEL(Op_subtract) OP(1, OpSubtract());
      case Op_multiply: OP_LABEL(Op_multiply) OP(1, OpMultiply());
      case Op_equals: OP_LABEL(Op_equals) SAME_KIND_COMPARISON(kRelation_Equal, OpEquals());
      case Op_strictequals: OP_LABEL(Op_strictequals) SAME_KIND_COMPARISON(kRelation_Equal, OpStrictEquals());
      case Op_lessthan: OP_LABEL(Op_lessthan) SAME_KIND_COMPARISON_BRANCH(kRelation_Less, OpLessThan());
      case Op_lessequals: OP_LABEL(Op_lessequals) SAME_KIND_COMPARISON(kRelation_LessEqual, OpLessEquals());
      case Op_greaterthan: OP_LABEL(Op_greaterthan) SAME_KIND_COMPARISON_BRANCH(kRelation_Greater, OpGreaterThan());
      case Op_greaterequals: OP_LABEL(Op_greaterequals) SAME_KIND_COMPARISON(kRelation_GreaterEqual, OpGreaterEquals());
      case Op_instanceof: OP_LABEL(Op_instanceof) OP(1, OpInstanceOf());
      case Op_istype: OP_LABEL(Op_istype)
        if (IsInstanceOfCachedType(file, W1, *TOP)) {
          RELEASE(TOP);
          TOP->InitBool(true);
          NEXT(2);
        }
        OP(2, OpIsType(file, W1));
      case Op_istypelate: OP_LABEL(Op_istypelate) OP(1, OpIsTypeLate());
      case Op_in: OP_LABEL(Op_in) OP(1, OpIn());
      case Op_pushconstant_lent: OP_LABEL(Op_pushconstant_lent)
        if (file->InitOwnCodeConstantUncounted(W1, sp + 1)) {
          mpLentReceiver = PUSH_SLOT();
          NEXT(2);
        }
        OP(2, OpPushConstant(file, W1));
      case Op_pushconstant: OP_LABEL(Op_pushconstant) runPushConstant:
        if (file->InitOwnCodeConstant(W1, sp + 1)) {
          PUSH_SLOT();
          NEXT(2);
        }
        OP(2, OpPushConstant(file, W1));
      case Op_getproperty_field: OP_LABEL(Op_getproperty_field) {
        ValueKind kind;
        UPInt bits;
        ScriptObject* object = FieldHolder(file, *TOP, code[pc + 3]);
        if (object && ReadPrimitiveField(object, GetFieldBinding(W2), GetFieldOffset(W2), &kind, &bits)) {
          SYNC();
          ReleaseField(&TOP->mPayload.pObject);
          InitPrimitive(TOP, kind, bits);
          NEXT(4);
        }
        slotWords = 4;
        goto getPropertySlot;
      }
      case Op_getproperty_slot: OP_LABEL(Op_getproperty_slot)
        slotWords = 2;
      getPropertySlot: {
        ScriptObject* object;
        const SlotEntry* slot = PlainObjectSlot(*TOP, W1, &object);
        ValueKind kind;
        UPInt bits;
        if (slot && ReadPrimitiveSlot(object, slot, &kind, &bits)) {
          SYNC();
          ReleaseField(&TOP->mPayload.pObject);
          InitPrimitive(TOP, kind, bits);
          NEXT(slotWords);
        }
        Value v;
        if (slot && ReadCountedSlot(object, slot, &v)) {
          // The copy holds its own reference before the receiver goes.
          RELEASE(TOP);
          *TOP = v;
          NEXT(slotWords);
        }
        OP(slotWords, OpGetSlotByIndex(W1));
      }
      // The translator writes setproperty_field only for a slot that is
      // not read-only.
      case Op_setproperty_field: OP_LABEL(Op_setproperty_field)
      case Op_initproperty_field: OP_LABEL(Op_initproperty_field) {
        ScriptObject* object = FieldHolder(file, TOP[-1], code[pc + 3]);
        if (object && WritePrimitiveField(object, GetFieldBinding(W2), GetFieldOffset(W2), *TOP)) {
          SYNC();
          ReleaseField(&TOP[-1].mPayload.pObject);
          sp -= 2;
          NEXT(4);
        }
        slotWords = 4;
        goto setPropertySlot;
      }
      case Op_setproperty_slot: OP_LABEL(Op_setproperty_slot)
      case Op_initproperty_slot: OP_LABEL(Op_initproperty_slot)
        slotWords = 2;
      setPropertySlot: {
        // A read-only slot takes a value only while initialising.
        const bool initialising = op == Op_initproperty_slot || op == Op_initproperty_field;
        ScriptObject* object;
        const SlotEntry* slot = PlainObjectSlot(TOP[-1], W1, &object);
        if (slot && (initialising || !slot->IsReadOnly()) && WritePrimitiveSlot(object, slot, *TOP)) {
          // The receiver is a strong object Value: its release is its
          // object's.
          SYNC();
          ReleaseField(&TOP[-1].mPayload.pObject);
          sp -= 2;
          NEXT(slotWords);
        }
        if (initialising) OP(slotWords, OpInitSlotByIndex(W1));
        OP(slotWords, OpSetSlotByIndex(W1));
      }
      case Op_callsupermethod: OP_LABEL(Op_callsupermethod) CALL_OP(3, OpCallSuperMethod(DECLARING, W1, W2));
      case Op_callgetter: OP_LABEL(Op_callgetter) CALL_OP(3, OpCallGetter(W1, W2));
      case Op_callsupergetter: OP_LABEL(Op_callsupergetter) CALL_OP(3, OpCallSuperGetter(DECLARING, W1, W2));
      case Op_callclass: OP_LABEL(Op_callclass) CALL_OP(2, OpCallClass(W1));
      case Op_getlocal0: OP_LABEL(Op_getlocal0) case Op_getlocal1: OP_LABEL(Op_getlocal1) case Op_getlocal2: OP_LABEL(Op_getlocal2) case Op_getlocal3: OP_LABEL(Op_getlocal3)
      readShortLocal:
        if (!regs[op - Op_getlocal0].HoldsReference()) {
          *PUSH_SLOT() = regs[op - Op_getlocal0];
          NEXT(1);
        }
        if (const UInt32 read = ReadHeldReceiverField(file, regs[op - Op_getlocal0], code + pc + 1, sp + 1)) {
          PUSH_SLOT();
          NEXT_FUSED(1, read);
        }
        if (W1 == Op_getproperty) {
          heldReceiver = &regs[op - Op_getlocal0];
          heldWords = 1;
          goto getPropertyOfHeld;
        }
        if (IsIndexReadOfGetProperty(code + pc + 1)) {
          if (const UInt32 read = ReadElementOfHeld(file, regs, regs[op - Op_getlocal0], code + pc + 1, sp + 1)) {
            PUSH_SLOT();
            NEXT_FUSED(1, read);
          }
        }
        NATIVE_CALL_OF_HELD(regs[op - Op_getlocal0], 1);
        LENT_CALL_OF_HELD(regs[op - Op_getlocal0], 1);
        CopyCountedValue(PUSH_SLOT(), regs[op - Op_getlocal0]);
        NEXT(1);
      case Op_setlocal0: OP_LABEL(Op_setlocal0) case Op_setlocal1: OP_LABEL(Op_setlocal1) case Op_setlocal2: OP_LABEL(Op_setlocal2) case Op_setlocal3: OP_LABEL(Op_setlocal3) {
        Value* r = &regs[op - Op_setlocal0];
        RELEASE(r);
        *r = *TOP;
        POP_PLAIN();
        NEXT(1);
      }
      // The run forms (Instructions.h): each runs the instructions whose
      // words follow it unchanged and ends where the last of them ends.
      case Op_iflt_locals_int: OP_LABEL(Op_iflt_locals_int) {
        const SInt32 x = regs[W1].mPayload.Int;
        UInt32 y;
        if (code[pc + 2] == Op_getlocal) {
          y = code[pc + 3];
          pc += 4;
        } else {
          y = code[pc + 2] - Op_getlocal0;
          pc += 3;
        }
        // pc is the iflt_int's: its branch, time check and errors as its own.
        BRANCH(x < regs[y].mPayload.Int);
      }
      case Op_iflt_local0_int: OP_LABEL(Op_iflt_local0_int) case Op_iflt_local1_int: OP_LABEL(Op_iflt_local1_int)
      case Op_iflt_local2_int: OP_LABEL(Op_iflt_local2_int) case Op_iflt_local3_int: OP_LABEL(Op_iflt_local3_int) {
        const SInt32 x = regs[op - Op_iflt_local0_int].mPayload.Int;
        UInt32 y;
        if (W1 == Op_getlocal) {
          y = W2;
          pc += 3;
        } else {
          y = W1 - Op_getlocal0;
          pc += 2;
        }
        BRANCH(x < regs[y].mPayload.Int);
      }
      // y = x++ of an Int register x into register y (not x).
#define POSTINC_INTO(from, to)                              \
  {                                                         \
    const UInt32 old_ = (from)->mPayload.UInt;              \
    SetPayloadBits(from, IntBits(old_ + 1));                \
    RELEASE(to);                                            \
    InitPrimitive(to, ValueKind::Int, IntBits(old_));       \
  }
      case Op_postinc_local0_int: OP_LABEL(Op_postinc_local0_int) case Op_postinc_local1_int:
      OP_LABEL(Op_postinc_local1_int) case Op_postinc_local2_int: OP_LABEL(Op_postinc_local2_int)
      case Op_postinc_local3_int: OP_LABEL(Op_postinc_local3_int) {
        POSTINC_INTO(&regs[op - Op_postinc_local0_int], &regs[code[pc + 4]]);
        NEXT_FUSED(1, 4);
      }
      case Op_postinc_local_int: OP_LABEL(Op_postinc_local_int) {
        POSTINC_INTO(&regs[W1], &regs[code[pc + 5]]);
        NEXT_FUSED(2, 4);
      }
#undef POSTINC_INTO
      // A primitive field of register 0's object; another receiver runs
      // the getlocal0 alone.
      case Op_getfield_local0: OP_LABEL(Op_getfield_local0) {
        ValueKind kind;
        UPInt bits;
        ScriptObject* object = FieldHolder(file, regs[0], code[pc + 4]);
        if (object && ReadPrimitiveField(object, GetFieldBinding(code[pc + 3]), GetFieldOffset(code[pc + 3]), &kind,
                                         &bits)) {
          InitPrimitive(PUSH_SLOT(), kind, bits);
          NEXT_FUSED(1, 4);
        }
        op = Op_getlocal0;
        goto readShortLocal;
      }
      // The first read pushes its copy at once: none of the reads fused
      // above starts with another getlocal0 (the holder of a field store
      // of this, say).
      // addfields_local0_int and addtofield_local0_int share the handler (a
      // handler of its own costs the other instructions' code a few
      // instructions each); another receiver runs its getlocal0 alone.
      case Op_getlocal0_twice: OP_LABEL(Op_getlocal0_twice)
      case Op_addfields_local0_int:
      case Op_addtofield_local0_int:
        if (op == Op_addfields_local0_int && AddFieldsOfSelf(file, regs[0], code + pc)) NEXT_FUSED(1, 15);
        if (op == Op_addtofield_local0_int) {
          if (const UInt32 words = AddRegisterToFieldOfSelf(file, regs, code + pc)) {
            pc += words;
            DISPATCH();
          }
        }
        CopyCountedValue(PUSH_SLOT(), regs[0]);
        NEXT(1);
      case Op_pushscope_local0: OP_LABEL(Op_pushscope_local0) {
        const Value* self = &regs[0];
        if (!self->IsUndefined() && !self->IsNull()) {
          if (Value* entry = mScopeStack.PushUndefined()) {
            CopyCountedValue(entry, *self);
            NEXT_FUSED(1, 1);
          }
        }
        CopyCountedValue(PUSH_SLOT(), *self);
        NEXT(1);
      }
      // pushscope_local0 in a body that never writes register 0: the
      // frame's first entry is register 0's Value uncounted (register 0
      // keeps the count until the entry is dropped); a later entry is
      // counted as there.
      case Op_pushscope_self: OP_LABEL(Op_pushscope_self) {
        const Value* self = &regs[0];
        if (!self->IsUndefined() && !self->IsNull()) {
          const bool first = mScopeStack.GetCount() == frame->ScopeBase;
          if (Value* entry = mScopeStack.PushUndefined()) {
            if (first) {
              *entry = *self;
              frame->BorrowsScopeEntry = true;
            } else {
              CopyCountedValue(entry, *self);
            }
            NEXT_FUSED(1, 1);
          }
        }
        CopyCountedValue(PUSH_SLOT(), *self);
        NEXT(1);
      }
      case Op_add_int_setlocal: OP_LABEL(Op_add_int_setlocal) {
        Value* b = TOP;
        const UInt32 sum = b[-1].mPayload.UInt + b->mPayload.UInt;
        sp = b - 2;
        const bool longStore = W1 == Op_setlocal;
        Value* r = &regs[longStore ? W2 : W1 - Op_setlocal0];
        RELEASE(r);
        InitPrimitive(r, ValueKind::Int, IntBits(sum));
        if (longStore) NEXT_FUSED(1, 2);
        NEXT_FUSED(1, 1);
      }
      case Op_bitand_byte: OP_LABEL(Op_bitand_byte) {
        const UInt32 k = UInt32(SInt32(SInt8(UInt8(W1))));
        Value* a = TOP;
        if (IsIntOrUIntKind(a->GetKind())) {
          InitPrimitive(a, ValueKind::Int, IntBits(a->mPayload.UInt & k));
          NEXT_FUSED(2, 1);
        }
        // A Number within the int range converts by truncation.
        if (a->GetKind() == ValueKind::Number && a->mPayload.Number > -2147483649.0 &&
            a->mPayload.Number < 2147483648.0) {
          InitPrimitive(a, ValueKind::Int, IntBits(UInt32(SInt32(a->mPayload.Number)) & k));
          NEXT_FUSED(2, 1);
        }
        InitPrimitive(PUSH_SLOT(), ValueKind::Int, IntBits(k));
        NEXT(2);
      }
      case Op_subtract_int_byte: OP_LABEL(Op_subtract_int_byte) {
        SetPayloadBits(TOP, IntBits(TOP->mPayload.UInt - UInt32(SInt32(SInt8(UInt8(W1))))));
        NEXT_FUSED(2, 1);
      }
      case Op_ifnlt_int_byte: OP_LABEL(Op_ifnlt_int_byte) {
        const SInt32 a = TOP->GetInt();
        const SInt32 b = SInt32(SInt8(UInt8(W1)));
        POP_PLAIN();
        pc += 2;
        BRANCH(!(a < b));
      }
      case Op_local1_int_byte: OP_LABEL(Op_local1_int_byte) {
        const SInt32 a = regs[1].mPayload.Int;
        const SInt32 b = SInt32(SInt8(UInt8(W2)));
        if (W1 == Op_subtract_int_byte) {
          InitPrimitive(PUSH_SLOT(), ValueKind::Int, IntBits(UInt32(a) - UInt32(b)));
          NEXT_FUSED(1, 3);
        }
        pc += 3;
        BRANCH(!(a < b));
      }
      // The end of NATIVE_CALL_OF_HELD's call, as CALL_OP's.
      heldNativeCalled:
        RELOAD();
        if (mExceptionPending) goto raised;
        if (mFrameCount != framesAtTurn) goto pushed;
        pc = next;
        // A uint result (a length) that convert_i takes at once: its 32
        // bits are the int's; an iflt_int after that runs with it. (The
        // call is no transfer, so the op word is inside the code.)
        if (code[pc] == Op_convert_i && TOP->GetKind() == ValueKind::UInt) {
          InitPrimitive(TOP, ValueKind::Int, IntBits(TOP->GetUInt()));
          ++pc;
          if (code[pc] == Op_iflt_int) {
            const bool jump = sp[-1].GetInt() < sp->GetInt();
            sp -= 2;
            BRANCH(jump);
          }
        }
        DISPATCH();
      // A register read followed by getproperty: the cached dynamic
      // property is pushed from the held receiver, else the register's
      // copy is pushed and the getproperty runs on its own.
      getPropertyOfHeld:
        if (const Value* cell = CachedCellOfHeld(file, code[pc + heldWords + 1], *heldReceiver)) {
          PUSH_SLOT()->CopyConstruct(*cell);
          pc += heldWords + 2;
          DISPATCH();
        }
        PUSH_SLOT()->CopyConstruct(*heldReceiver);
        pc += heldWords;
        DISPATCH();
      // The runs of r.b = r.a + s share the default handler (a handler of
      // their own costs the other instructions' code by the loop's
      // layout); r is never pushed, so no count is taken or released on
      // it. Another receiver or operand runs the first getlocalN alone.
      // So does i < a.length: a receiver whose entry is no count getter
      // runs the getlocal of i alone.
      case Op_addfield_local_int:
      case Op_addprop_local:
      case Op_addtext_local:
      case Op_in_constant_slots:
      case Op_iflt_local_length_int:
      default: OP_LABEL(Op_default)
        if (__builtin_expect(op == Op_addfield_local_int || op == Op_addprop_local, 0)) {
          SYNC();
          if (const UInt32 after = RunAddToPropertyOfLocal(file, regs, code, pc)) {
            pc = after;
            DISPATCH();
          }
          op = code[pc + 1];
#if defined(VYX_THREADED_DISPATCH)
          goto* kHandlers[op];
#else
          goto readShortLocal;
#endif
        }
        // As above, s + r of addtext_local: another text or register runs
        // the pushstring alone.
        if (__builtin_expect(op == Op_addtext_local, 0)) {
          if (ScriptStringNode* joined = JoinTextOfLocal(this, file, regs, code + pc)) {
            pc += 3 + WordsOfRead(code + pc + 2);
            // setlocal r; getlocal r after the add: r takes the text and a
            // copy stays pushed.
            if (pc + 3 < codeSize && code[pc] == Op_setlocal && code[pc + 2] == Op_getlocal &&
                code[pc + 1] == code[pc + 3]) {
              Value* r = &regs[code[pc + 1]];
              RELEASE(r);
              joined->AddRef();
              InitPrimitive(r, ValueKind::String, UPInt(joined));
              pc += 4;
            }
            // The Value takes the creation's reference.
            InitPrimitive(PUSH_SLOT(), ValueKind::String, UPInt(joined));
            DISPATCH();
          }
          goto runPushString;
        }
        // name in k.a (or k.a.b) of in_constant_slots: an object the
        // quick lookup cannot answer for runs the pushconstant alone.
        if (__builtin_expect(op == Op_in_constant_slots, 0)) {
          const int found = InOfConstantSlots(this, file, code + pc, *TOP);
          if (found >= 0) {
            // The name is a String holding a node, or a number, which
            // holds no reference.
            if (TOP->IsKind(ValueKind::String)) TOP->GetStringNodeAsHeld()->DropRef();
            pc += code[pc + 4] == Op_in ? 5 : 7;
            // An iffalse_bool after the in branches on the answer at once.
            if (pc < codeSize && code[pc] == Op_iffalse_bool) {
              POP_PLAIN();
              BRANCH(found == 0);
            }
            TOP->InitBool(found != 0);
            DISPATCH();
          }
          goto runPushConstant;
        }
        if (__builtin_expect(op == Op_iflt_local_length_int, 0)) {
          SYNC();
          UInt32 count;
          const HeldCount read = ReadLengthOfRegister(this, regs, code + pc, &count);
          if (read == kCount_Read) {
            // convert_i keeps the uint's 32 bits.
            const bool less = regs[W1].mPayload.Int < SInt32(count);
            pc += LengthTestCallAt(code + pc) + 4;
            BRANCH(less);
          }
          *PUSH_SLOT() = regs[W1];
          if (read == kCount_Raised) {
            next = pc + LengthTestCallAt(code + pc) + 3;
            goto raised;
          }
          NEXT(2);
        }
        // debug forms skip their operands; every other number is a
        // one-word no-operation.
        pc += op == Op_debug || op == Op_debugline || op == Op_debugfile || op == Op_bkptline
                  ? 1 + UInt32(kOperandWords[op])
                  : 1;
        continue;
    }

  raised:
    // Handlers see the position just after the failing instruction.
    {
      SYNC();
      const SInt32 target = HandleException(next, frame);
      if (target < 0) {
        if (entered == 0) return false;
        goto unwound;
      }
      RELOAD();
      pc = UInt32(target);
      if (pc >= codeSize) goto offEnd;
      continue;
    }
  enterPushed:
    // The frame of a direct push (nothing raised, the run goes on) is
    // entered in place when its code is ready, as below.
    frame->ResumePosition = next;
    if (!GetTopFrame()->pCode) return true;
    frame = GetTopFrame();
    framesAtTurn = mFrameCount;
    ++entered;
    // Its code is there, so not empty: the start needs no check.
    code = frame->pCode;
    codeSize = frame->CodeSize;
    file = frame->pFile;
    regs = frame->pRegisters;
    RELOAD();
    pc = 0;
#if defined(VYX_THREADED_DISPATCH)
    DISPATCH();
#else
    continue;
#endif
  pushed:
    if (mExceptionPending) {
      // A callee frame and an error at once: the error wins.
      while (mFrameCount > framesAtTurn) PopTopFrame();
      RELOAD();
      goto raised;
    }
    frame->ResumePosition = next;
    if (mFrameCount == framesAtTurn + 1 && !mRunTerminated) {
      InterpreterFrame* callee = GetTopFrame();
      if (callee->pCode) {
        frame = callee;
        framesAtTurn = mFrameCount;
        position = callee->ResumePosition;
        ++entered;
        goto enter;
      }
    }
    return true;
  returned:
    // The frame's result (unless discarded) is on the stack.
    if (entered == 0) return false;
    goto left;
  unwound:
    UnwindOperandStack(frame->pStackBase);
  left:
    // A frame entered in place has ended: its caller goes on.
    PopRestoringTopFrame();
    --entered;
    frame = GetTopFrame();
    framesAtTurn = mFrameCount;
  callerGoesOn:
    if (mRunTerminated) RaiseTermination();
    position = frame->ResumePosition;
    if (mExceptionPending) {
      const SInt32 target = HandleException(position, frame);
      if (target < 0) {
        if (entered == 0) return false;
        goto unwound;
      }
      position = UInt32(target);
    }
    goto enter;
  leftVoid:
    // As left, for a returnvoid whose Undefined is on the stack: when the
    // caller's next instruction pops it (pop or pop_plain), the Undefined
    // goes and the caller goes on after that instruction.
    PopRestoringTopFrame();
    --entered;
    frame = GetTopFrame();
    framesAtTurn = mFrameCount;
    position = frame->ResumePosition;
    if (!mRunTerminated && position < frame->CodeSize &&
        (frame->pCode[position] == Op_pop || frame->pCode[position] == Op_pop_plain)) {
      AMB_ASSERT(stack.GetTop()->IsUndefined());
      stack.SetTop(stack.GetTop() - 1);
      ++position;
      goto enter;
    }
    goto callerGoesOn;
  offEnd:
    // Translated code always ends in a return or a jump, and its targets
    // are instruction starts; a position past the end is a fault of the
    // code.
    SYNC();
    ThrowVerifyError(kError_NotImplemented);
    next = pc;
    goto raised;
  }

#undef W1
#undef W2
#undef POOL
#undef DECLARING
#undef TOP
#undef SYNC
#undef RELOAD
#undef POP_PLAIN
#undef SYNC_IF_COUNTED
#undef RELEASE
#undef POP_RELEASE
#undef PUSH_SLOT
#undef NEXT
#undef NEXT_FUSED
#undef CHECK_INSTRUCTION
#undef CHECK_NEXT
#undef OP_LABEL
#undef DISPATCH
#undef VYX_THREADED_DISPATCH
#undef OP
#undef CALL_OP
#undef BRANCH
#undef SAME_KIND_COMPARISON
#undef NATIVE_CALL_OF_HELD
#undef LENT_CALL_OF_HELD
}

}  // namespace AS3
}  // namespace Ambrel
