// Translator - the generic translation of one ABC instruction: its op word
// (rewritten to a typed form where the operand types allow), its operand
// words after verification, and its effect on the type state.
#include <cmath>

#include "as3/vm/Conversions.h"
#include "as3/vm/Namespace.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/XmlSupport.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/Translator.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Method flag that dxns and dxnslate need: without it in the method info's Flags, the translation
// of either instruction fails.
constexpr UInt8 kMethod_SetsDxns = 0x40;

// The typed forms of the compare-and-branch instructions: {int, Number}.
bool TypedBranch(UInt32 op, UInt32* intOp, UInt32* numberOp) {
  // Strict and loose equality share a typed form, because two ints or two Numbers compare without
  // any conversion. The negated forms stay apart from their opposites because of NaN: with a NaN
  // operand ifnlt branches, since "less than" is false, while ifge does not. For any other op the
  // answer is false and the outputs are left unset.
  switch (op) {
    case Op_ifnlt: *intOp = Op_ifnlt_int, *numberOp = Op_ifnlt_num; return true;
    case Op_ifnle: *intOp = Op_ifnle_int, *numberOp = Op_ifnle_num; return true;
    case Op_ifngt: *intOp = Op_ifngt_int, *numberOp = Op_ifngt_num; return true;
    case Op_ifnge: *intOp = Op_ifnge_int, *numberOp = Op_ifnge_num; return true;
    case Op_ifeq:
    case Op_ifstricteq: *intOp = Op_ifeq_int, *numberOp = Op_ifeq_num; return true;
    case Op_ifne:
    case Op_ifstrictne: *intOp = Op_ifne_int, *numberOp = Op_ifne_num; return true;
    case Op_iflt: *intOp = Op_iflt_int, *numberOp = Op_iflt_num; return true;
    case Op_ifle: *intOp = Op_ifle_int, *numberOp = Op_ifle_num; return true;
    case Op_ifgt: *intOp = Op_ifgt_int, *numberOp = Op_ifgt_num; return true;
    case Op_ifge: *intOp = Op_ifge_int, *numberOp = Op_ifge_num; return true;
    default: return false;
  }
}

}  // namespace

// TypeState - multinames

bool TypeState::PopRuntimeNameParts(const AbcMultinameInfo& info, Value* nameOut) {
  // The runtime parts lie on the stack with the name above the namespace, so the name goes first.
  // From [object, ns, name] a multiname with both parts leaves [object]; one with neither pops
  // nothing and answers true. nameOut receives only the name and may be null, as the callers below
  // pass it.
  const bool runtimeNs = (info.Kind & Multiname::kNamespaceMask) == Multiname::kRuntimeNamespace;
  const bool runtimeName = (info.Kind & Multiname::kRuntimeName) != 0;
  if (runtimeName) {
    if (!Pop(nameOut)) return false;
  }
  return !runtimeNs || Pop();
}

// TypeState - the generic translation

void TypeState::TranslateInstruction(UInt32 op, UInt32* offset) {
  // Nothing is returned: a failure shows only as the translator's or the machine's pending error.
  // The caller has already read the opcode byte, so on entry *offset is one past it, and on
  // success it is left at the next instruction.
  MethodTranslator* t = pTranslator;
  VirtualMachine* vm = t->GetVM();
  const UInt32 opOffset = *offset - 1;
  if (!IsAbcOpcode(op)) {
    t->Fail(kError_NotImplemented);
    return;
  }
  if (!t->BeginInstruction(op)) return;

  // The core types are fetched once and then compared by pointer with what StaticTypeOf gives: an
  // operand takes a typed form only when its type is exactly that one.
  InstanceTraits* const kObject = t->CoreInstance(kCore_Object);
  InstanceTraits* const kBoolean = t->CoreInstance(kCore_Boolean);
  InstanceTraits* const kInt = t->CoreInstance(kCore_Int);
  InstanceTraits* const kUInt = t->CoreInstance(kCore_UInt);
  InstanceTraits* const kNumber = t->CoreInstance(kCore_Number);
  InstanceTraits* const kString = t->CoreInstance(kCore_String);
  UInt32 a = 0, b = 0;
  SInt32 relative = 0;

  // Reading helpers: each answers false with the error pending.
  auto u30 = [&](UInt32* v) { return t->ReadU30(offset, v) && t->Emit(*v); };
  // u30 emits each operand as it reads it, so the operand words follow the order of the read
  // calls. Cases that must not emit the raw operand, or emit it later, call ReadU30 themselves.
  auto multiname = [&](const AbcMultinameInfo** info) {
    UInt32 index;
    if (!u30(&index)) return false;
    *info = t->CheckMultiname(index);
    return *info != nullptr;
  };
  // The operand's type is tested before SetTop overwrites it. The result type is the same
  // whichever form is chosen: negate on an int entry keeps the generic op, yet leaves Number on
  // the stack.
  auto unary = [&](TypeTraits* type, UInt32 typedOp) {
    if (!Require(1)) return;
    if (t->StaticTypeOf(Top()) == type) t->SetLastOp(typedOp);
    SetTop(type, Value::kNeverNull);
  };
  // Both types have to be read before the Pop, which takes the right operand away. One mismatch is
  // enough to keep the generic op: subtract of a Number and an int is not rewritten, but its
  // result is still Number.
  auto binary = [&](TypeTraits* type, UInt32 typedOp) {
    if (!Require(2)) return;
    const bool typed = t->StaticTypeOf(Top()) == type && t->StaticTypeOf(Next()) == type;
    Pop();
    if (typed) t->SetLastOp(typedOp);
    SetTop(type, Value::kNeverNull);
  };
  // For operations without a typed form here. Two entries are required before the first Pop, so a
  // stack that is too short is found with nothing changed.
  auto binaryTo = [&](TypeTraits* type) {
    if (Require(2) && Pop()) SetTop(type, Value::kNeverNull);
  };
  auto plainKind = [&](const Value& v) {
    TypeTraits* s = t->StaticTypeOf(v);
    return t->IsValueType(s) || t->IsVoidOrNull(s);
  };
  // Emits the register number itself, after checking it; a caller must therefore read it with
  // ReadU30, as u30 would emit the word twice. The register then has the result type, so the
  // second of two inclocal_i on one register always finds an int and gets the typed form.
  auto local = [&](UInt32 reg, TypeTraits* type, UInt32 typedOp) {
    if (!CheckRegister(reg) || !t->Emit(reg)) return;
    if (t->StaticTypeOf(Registers[reg]) == type) t->SetLastOp(typedOp);
    SetRegister(reg, MakeTypeEntry(type, Value::kNeverNull));
  };
  // For the instructions that never continue with the next one: throw, jump, lookupswitch and the
  // two returns. All operands must have been read by then, since *offset is taken as the start of
  // the code that follows.
  auto afterTransfer = [&]() { t->GetBlock(this, *offset, true, true); };

  // Each case ends in a return, on failure too. Only an op without a case leaves the switch, to be
  // tried as a compare-and-branch below.
  switch (op) {
    // Branches and control.
    case Op_throw:
      // Nothing falls through a throw: what follows is dead unless a
      // branch or handler reaches it.
      if (Pop()) afterTransfer();
      return;
    case Op_label:
      // A label runs nothing, so the op word begun above is taken back. What remains is a block
      // that starts at the label's own position, with the current state.
      t->RemoveLastInstruction();
      t->BeginLabel(opOffset, this);
      return;
    case Op_jump:
      // ReadS24 moves *offset past the operand before EmitBranch is given it, so the distance
      // counts from the next instruction. For a jump at 10 the base is 14 (one opcode byte and
      // three operand bytes), and a distance of -14 leads to 0.
      if (!t->ReadS24(offset, &relative) || !t->EmitBranch(*offset, this, relative, -1)) return;
      afterTransfer();
      return;
    case Op_iftrue:
    case Op_iffalse:
      if (!t->ReadS24(offset, &relative) || !Require(1)) return;
      if (t->StaticTypeOf(Top()) == kBoolean) t->SetLastOp(op == Op_iftrue ? Op_iftrue_bool : Op_iffalse_bool);
      // The condition is popped before the state is handed to EmitBranch: the branch target must
      // see the stack as it is after the test.
      if (Pop()) t->EmitBranch(*offset, this, relative, -1);
      return;
    case Op_lookupswitch: {
      SInt32 defaultOffset;
      UInt32 count;
      if (!Pop() || !t->ReadS24(offset, &defaultOffset) || !t->ReadU30(offset, &count)) return;
      // There is one more case offset than count says, each of three bytes: a count of 2 needs 9
      // bytes. The sum is made in 64 bits, because in 32 bits a count of 0xFFFFFFFF would become 0
      // and pass. The check comes before the loop, so a huge count is refused before anything is
      // emitted for it.
      if ((UInt64(count) + 1) * 3 > t->GetCodeLength() - *offset) {
        t->Fail(kError_NotImplemented);
        return;
      }
      // Unlike the other branches, the switch counts its distances from its own opcode byte, hence
      // opOffset. The last argument is the word of the instruction that holds the target: word 0
      // is the op, 1 the default, 2 the count, and case k is at 3 + k.
      if (!t->EmitBranch(opOffset, this, defaultOffset, 1) || !t->Emit(count)) return;
      for (UInt32 k = 0; k <= count; ++k) {
        SInt32 caseOffset;
        if (!t->ReadS24(offset, &caseOffset) || !t->EmitBranch(opOffset, this, caseOffset, SInt32(3 + k))) return;
      }
      afterTransfer();
      return;
    }
    case Op_returnvoid:
      afterTransfer();
      return;
    case Op_returnvalue:
      if (Pop()) afterTransfer();
      return;

    // Constants and stack shuffles.
    case Op_pushnull: {
      Value v;
      v.InitNull();
      Push(v);
      return;
    }
    case Op_pushundefined:
      Push(Value::GetUndefinedConst());
      return;
    case Op_pushbyte: {
      if (!t->ReadU8(offset, &a) || !t->Emit(a)) return;
      Value v;
      // The emitted word keeps the unsigned byte, while the state records the signed value: byte
      // 0xFE is emitted as 254 and known here as the int -2.
      v.InitInt(SInt32(SInt8(UInt8(a))));
      Push(v);
      return;
    }
    case Op_pushshort: {
      if (!u30(&a)) return;
      Value v;
      v.InitInt(SInt32(a));
      Push(v);
      return;
    }
    case Op_pushtrue:
    case Op_pushfalse: {
      Value v;
      v.InitBool(op == Op_pushtrue);
      Push(v);
      return;
    }
    case Op_pushnan: {
      Value v;
      v.InitNumber(std::nan(""));
      Push(v);
      return;
    }
    case Op_pop:
      if (!Require(1)) return;
      if (plainKind(Top())) t->SetLastOp(Op_pop_plain);
      Pop();
      return;
    case Op_dup: {
      if (!Require(1)) return;
      if (plainKind(Top())) t->SetLastOp(Op_dup_plain);
      // The copy holds its own reference, so Push is not handed a reference into the very stack it
      // adds to.
      CountedValue copy(Top());
      Push(copy);
      return;
    }
    case Op_swap: {
      if (!Require(2)) return;
      CountedValue top(Top());
      Top().Assign(Next());
      Next().Assign(top);
      return;
    }
    case Op_pushstring: {
      // The index is checked first, so an invalid string after it can be reported as lack of
      // memory.
      if (!u30(&a) || !t->CheckStringIndex(a)) return;
      const ScriptString s = t->GetFile()->GetInternedString(a);
      if (!s.IsValid()) {
        vm->ThrowOutOfMemory();
        return;
      }
      CountedValue v;
      v.AssignString(s);
      Push(v);
      return;
    }
    case Op_pushint:
    case Op_pushuint:
    case Op_pushdouble: {
      if (!u30(&a)) return;
      const AbcConstPool& pool = t->GetAbc()->ConstPool;
      Value v;
      if (op == Op_pushint) {
        // The index is a number from the code and has to pass its check before the pool is read
        // with it. The constant itself goes into the state, not just its type, so that a
        // conversion right after it can be folded.
        if (!t->CheckIntIndex(a)) return;
        v.InitInt(pool.Ints[a]);
        // pushshort's word is the whole int: the constant in place of its
        // index, with no read of the pool when it runs.
        t->RemoveLastInstruction();
        if (!t->BeginInstruction(Op_pushshort) || !t->Emit(UInt32(pool.Ints[a]))) return;
      } else if (op == Op_pushuint) {
        if (!t->CheckUIntIndex(a)) return;
        v.InitUInt(pool.UInts[a]);
      } else {
        if (!t->CheckDoubleIndex(a)) return;
        v.InitNumber(pool.GetDouble(a));
      }
      Push(v);
      return;
    }
    case Op_pushnamespace: {
      if (!u30(&a) || !t->CheckNamespaceIndex(a)) return;
      NamespaceObject* ns = t->GetFile()->GetNamespace(a);
      if (!ns) {
        t->Fail(kError_PoolIndexOutOfRange);
        return;
      }
      CountedValue v;
      v.InitObjectKind(ValueKind::Namespace, ns);
      Push(v);
      return;
    }

    // Scopes, registers and slots.
    case Op_pushwith:
    case Op_pushscope: {
      CountedValue v;
      if (!Pop(&v)) return;
      // The flag is written in both cases. getscopeobject pushes a scope entry with its flags, so
      // an entry once made by pushwith can come back to a pushscope, which must clear the flag.
      v.SetFlag(Value::kFlag_WithScope, op == Op_pushwith);
      if (op == Op_pushwith) v.SetFlag(kFlag_Self, false);
      if (!Scopes.PushBack(v)) vm->ThrowOutOfMemory();
      return;
    }
    case Op_popscope:
      // An empty scope stack has to be refused here, as the unsigned count minus one would wrap
      // around.
      if (Scopes.GetCount() == 0) {
        t->Fail(kError_ScopeStackUnderflow);
        return;
      }
      Scopes.Resize(Scopes.GetCount() - 1);
      return;
    case Op_getlocal:
      if (!u30(&a) || !CheckRegister(a)) return;
      // The entry is marked as the method's own receiver only if it comes from register 0 and the
      // translator says that register keeps it. The mark is set after a successful Push, since Top
      // is the new entry only then. getlocal0 below does the same.
      if (Push(Registers[a]) && a == 0 && t->KeepsSelf()) Top().SetFlag(kFlag_Self, true);
      return;
    case Op_setlocal:
      if (!u30(&a) || !CheckRegister(a) || !Require(1)) return;
      // Top refers to the entry on the stack, so it is stored before the Pop removes it.
      SetRegister(a, Top());
      Pop();
      return;
    case Op_getlocal0:
    case Op_getlocal1:
    case Op_getlocal2:
    case Op_getlocal3:
      if (CheckRegister(op - Op_getlocal0) && Push(Registers[op - Op_getlocal0]) && op == Op_getlocal0 &&
          t->KeepsSelf())
        Top().SetFlag(kFlag_Self, true);
      return;
    case Op_setlocal0:
    case Op_setlocal1:
    case Op_setlocal2:
    case Op_setlocal3:
      if (!CheckRegister(op - Op_setlocal0) || !Require(1)) return;
      SetRegister(op - Op_setlocal0, Top());
      Pop();
      return;
    case Op_kill:
      // Written, so that the register really holds undefined wherever the
      // state says it does.
      if (!u30(&a) || !CheckRegister(a)) return;
      Registers[a].Assign(Value::GetUndefinedConst());
      SetRegisterKnown(a, false);
      ++RegisterVersion;
      return;
    case Op_inclocal:
    case Op_declocal:
      if (!u30(&a) || !CheckRegister(a)) return;
      // The result is Number whatever the register held, so a later inclocal_i on the same
      // register finds no int and keeps its generic form.
      SetRegister(a, MakeTypeEntry(kNumber, Value::kNeverNull));
      return;
    case Op_inclocal_i:
    case Op_declocal_i:
      if (!t->ReadU30(offset, &a)) return;
      local(a, kInt, op == Op_inclocal_i ? Op_inclocal_int : Op_declocal_int);
      return;
    case Op_getglobalscope: {
      const ValueArray& outer = t->GetOuterScope();
      // The first outer scope is the global object. Its with flag is cleared on a copy, because
      // the outer scope array is not this instruction's to change. With no outer scope, register 0
      // stands in for the global object.
      if (outer.GetCount() > 0) {
        CountedValue global(outer[0]);
        global.SetFlag(Value::kFlag_WithScope, false);
        Push(global);
      } else {
        Push(Registers[0]);
      }
      return;
    }
    case Op_getouterscope:
      // The entries are the closure's, not known here; an index past them
      // raises when the instruction runs.
      if (u30(&a)) Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      return;
    case Op_getscopeobject:
      if (!t->ReadU30(offset, &a)) return;
      // The scope depth is known during translation, so a bad index fails here. The index was read
      // without being emitted, because EmitScopeRead writes its own instruction in place of the
      // one removed below.
      if (a >= Scopes.GetCount()) {
        t->Fail(kError_ScopeIndexOutOfRange);
        return;
      }
      t->RemoveLastInstruction();
      if (t->EmitScopeRead(*this, a)) Push(Scopes[a]);
      return;
    case Op_getslot: {
      CountedValue object;
      if (!u30(&a) || !Pop(&object)) return;
      if (a == 0) {
        t->Fail(kError_BadSlot);
        return;
      }
      // Slot ids count from the traits' own slots.
      TypeTraits* traits = t->StaticTypeOf(object);
      // Ids start at 1 and cover only the slots the traits add themselves. With a base of 3 and
      // two own slots, id 1 is slot 3 and id 2 is slot 4. Id 3 is past them and, like an object
      // known only as Object, gives a result of unknown type that may be null.
      SlotEntry* slot = traits && traits != kObject && a <= traits->GetSlots().GetOwnCount()
                            ? traits->GetSlot(traits->GetSlots().GetBase() + a - 1)
                            : nullptr;
      CountedValue type;
      if (!slot) {
        Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      } else if (SlotResultType(traits, slot, &type)) {
        Push(type);
      }
      return;
    }
    case Op_setslot:
      if (!u30(&a) || !PopN(2)) return;
      if (a == 0) t->Fail(kError_BadSlot);
      return;
    case Op_getglobalslot:
      if (!u30(&a)) return;
      if (a == 0) {
        t->Fail(kError_BadSlot);
        return;
      }
      Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      return;
    case Op_setglobalslot:
      if (!u30(&a) || !Pop()) return;
      if (a == 0) t->Fail(kError_BadSlot);
      return;

    // Objects, calls and names.
    case Op_getsuper:
    case Op_getproperty:
    case Op_getlex:
    case Op_deleteproperty:
    case Op_getdescendants: {
      if ((op == Op_getdescendants) && !vm->GetXmlSupport()->IsEnabled()) {
        t->Fail(kError_NotImplemented);
        return;
      }
      const AbcMultinameInfo* info;
      if (!multiname(&info)) return;
      // getlex finds the object by itself, so it leaves before the pops below, which take name
      // parts and an object from the stack.
      if (op == Op_getlex) {
        Push(MakeTypeEntry(kObject, Value::kMaybeNull));
        return;
      }
      if (!PopRuntimeNameParts(*info, nullptr) || !Pop()) return;
      if (op == Op_deleteproperty) {
        Push(MakeTypeEntry(kBoolean, Value::kNeverNull));
      } else if (op == Op_getdescendants) {
        StaticTraits* list =
            vm->FindOrCreateClassTraits(vm->Intern("XMLList"), vm->GetPublicNamespace(), t->GetDomain());
        Push(MakeTypeEntry(list && list->GetInstanceTraits() ? list->GetInstanceTraits() : kObject, Value::kNeverNull));
      } else {
        Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      }
      return;
    }
    case Op_setsuper:
    case Op_setproperty:
    case Op_initproperty: {
      const AbcMultinameInfo* info;
      // The stack holds [object, name parts, value], so the value goes first, then the parts, then
      // the object.
      if (!multiname(&info) || !Pop()) return;
      if (PopRuntimeNameParts(*info, nullptr)) Pop();
      return;
    }
    case Op_callsuper:
    case Op_callproperty:
    case Op_callproplex:
    case Op_callsupervoid:
    case Op_callpropvoid:
    case Op_constructprop: {
      const AbcMultinameInfo* info;
      // The arguments lie above the name parts and those above the receiver: with two arguments
      // and a runtime name, [receiver, name, arg1, arg2] takes four pops. The two void forms push
      // no result.
      if (!multiname(&info) || !u30(&b) || !PopN(b) || !PopRuntimeNameParts(*info, nullptr) || !Pop()) return;
      if (op == Op_constructprop) {
        Push(MakeTypeEntry(kObject, Value::kNeverNull));
      } else if (op != Op_callsupervoid && op != Op_callpropvoid) {
        Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      }
      return;
    }
    case Op_nextname: {
      if (!Require(2)) return;
      // The object lies below the index. Its type decides the type of the result, so it is read
      // while both are still on the stack.
      TypeTraits* object = t->StaticTypeOf(Next());
      PopN(2);
      if (object && object->GetTypeCode() == 10 && !object->IsClassSide()) {
        Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      } else if (object && object->HandlesPropertyAccess()) {
        Push(MakeTypeEntry(kUInt, Value::kNeverNull));
      } else {
        Push(MakeTypeEntry(kString, Value::kMaybeNull));
      }
      return;
    }
    case Op_hasnext:
      if (PopN(2)) Push(MakeTypeEntry(kInt, Value::kNeverNull));
      return;
    case Op_nextvalue:
      if (PopN(2)) Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      return;
    case Op_hasnext2:
      if (!u30(&a) || !u30(&b) || !CheckRegister(a) || !CheckRegister(b)) return;
      // The object register walks the prototype chain; the index register
      // becomes the next index.
      SetRegister(a, MakeTypeEntry(kObject, Value::kMaybeNull));
      SetRegister(b, MakeTypeEntry(kInt, Value::kNeverNull));
      Push(MakeTypeEntry(kBoolean, Value::kNeverNull));
      return;
    case Op_newfunction:
      if (u30(&a) && t->CheckMethodIndex(a)) Push(MakeTypeEntry(t->CoreInstance(kCore_Function), Value::kNeverNull));
      return;
    case Op_call:
      // Below the arguments lie the receiver and, under it, the function, which makes the further
      // two. Nothing is known of what the call returns.
      if (u30(&a) && PopN(a) && PopN(2)) Push(MakeTypeEntry(kObject, Value::kMaybeNull));
      return;
    case Op_construct: {
      CountedValue ctor;
      if (!u30(&a) || !PopN(a) || !Pop(&ctor)) return;
      TypeTraits* made = kObject;
      // Only an entry that stands for a known class tells the type of the new object; any other
      // constructor gives Object. The result is never null in either case.
      if (ctor.IsKind(ValueKind::StaticTraitsRef) || ctor.IsKind(ValueKind::Class)) {
        if (InstanceTraits* instance = t->InstanceTypeOf(ctor)) made = instance;
      }
      Push(MakeTypeEntry(made, Value::kNeverNull));
      return;
    }
    case Op_constructsuper:
      if (u30(&a) && PopN(a)) Pop();
      return;
    case Op_applytype: {
      if (!u30(&a) || !Require(a + 1)) return;
      TypeTraits* vector = nullptr;
      if (a > 0) {
        // The type arguments lie above the generic class, the first one lowest: with 5 entries and
        // one argument it is entry 4, and the class is entry 3. Only int, uint, Number and String
        // lead to a known vector class; every other element type gives a result of unknown type.
        const Value& first = Stack[Stack.GetCount() - a];
        TypeTraits* element = nullptr;
        if (first.IsKind(ValueKind::StaticTraitsRef) || first.IsKind(ValueKind::Class)) {
          element = t->InstanceTypeOf(first);
        } else if (first.IsUndefined() || first.IsNull()) {
          element = kObject;
        }
        if (element == kInt) vector = vm->GetCoreClassTraits(kCore_VectorInt);
        if (element == kUInt) vector = vm->GetCoreClassTraits(kCore_VectorUInt);
        if (element == kNumber) vector = vm->GetCoreClassTraits(kCore_VectorNumber);
        if (element == kString) vector = vm->GetCoreClassTraits(kCore_VectorString);
      }
      if (!PopN(a + 1)) return;
      Push(vector ? MakeTypeEntry(vector, Value::kNeverNull) : MakeTypeEntry(kObject, Value::kMaybeNull));
      return;
    }
    case Op_newobject:
      // Each property takes a name and a value. The product is made in 64 bits and capped, because
      // in 32 bits a count of 0x80000000 would double to 0 and pop nothing.
      if (u30(&a) && PopN(UInt32(Min<UInt64>(UInt64(a) * 2, 0xFFFFFFFFu)))) Push(MakeTypeEntry(kObject, Value::kNeverNull));
      return;
    case Op_newarray:
      if (u30(&a) && PopN(a)) Push(MakeTypeEntry(t->CoreInstance(kCore_Array), Value::kNeverNull));
      return;
    case Op_newactivation: {
      TypeTraits* activation = t->GetFile()->GetActivationTraits(t->GetBodyIndex());
      if (!activation) {
        // An error already pending tells the real cause and is kept; lack of memory is raised only
        // when there is none.
        if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
        return;
      }
      Push(MakeTypeEntry(activation, Value::kNeverNull));
      return;
    }
    case Op_newclass: {
      if (!u30(&a) || !t->CheckClassIndex(a) || !Pop()) return;
      const AbcClassInfo* info = t->GetAbc()->Classes[a];
      // The class may not be found by its name; the result is then an Object that may be null, and
      // the translation goes on.
      StaticTraits* made = t->GetFile()->FindClassForMultiname(info->Name);
      Push(made ? MakeTypeEntry(made, Value::kNeverNull) : MakeTypeEntry(kObject, Value::kMaybeNull));
      return;
    }
    case Op_newcatch:
      if (u30(&a) && t->CheckExceptionIndex(a)) Push(MakeTypeEntry(kObject, Value::kNeverNull));
      return;
    case Op_finddef: {
      // The global object of the script that defines the name.
      const AbcMultinameInfo* info;
      if (multiname(&info) && PopRuntimeNameParts(*info, nullptr)) Push(MakeTypeEntry(kObject, Value::kNeverNull));
      return;
    }
    case Op_findpropstrict:
    case Op_findproperty: {
      const AbcMultinameInfo* info;
      if (!multiname(&info) || !PopRuntimeNameParts(*info, nullptr)) return;
      Multiname name;
      Multiname::FromAbc(&name, t->GetFile(), *info);
      PropertyRef ref;
      UInt32 kind = 0, index = 0;
      // When the search settles the holder now, that entry itself is pushed, so the instruction
      // that uses it knows more than Object. When it does not, the run decides: findpropstrict
      // raises for a missing name and so never gives null, while findproperty may. A search that
      // raised pushes nothing.
      if (FindPropertyStatically(&ref, name, &kind, &index) && ref.IsFound()) {
        CountedValue holder(ref.This);
        Push(holder);
      } else if (!vm->IsExceptionPending()) {
        Push(MakeTypeEntry(kObject, op == Op_findpropstrict ? Value::kNeverNull : Value::kMaybeNull));
      }
      return;
    }
    case Op_dxns:
    case Op_dxnslate:
      if (!vm->GetXmlSupport()->IsEnabled()) {
        t->Fail(kError_NotImplemented);
        return;
      }
      if (op == Op_dxns) {
        if (!u30(&a) || !t->CheckStringIndex(a)) return;
      } else if (!Pop()) {
        return;
      }
      if (!(t->GetMethodInfo()->Flags & kMethod_SetsDxns)) t->Fail(kError_NotImplemented);
      return;

    // Conversions and coercions.
    case Op_convert_s:
    case Op_coerce_s:
      if (!Require(1)) return;
      // An entry known to be a string is left as it is, so a constant from pushstring stays known
      // after the coercion. convert_s has no such exit and always leaves just the type.
      if (op == Op_coerce_s && Top().IsKind(ValueKind::String) && !Top().IsNull()) return;
      SetTop(kString, Value::kMaybeNull);
      return;
    case Op_esc_xelem:
    case Op_esc_xattr:
      if (Require(1)) SetTop(kString, Value::kNeverNull);
      return;
    case Op_convert_i:
    case Op_convert_u:
    case Op_convert_d:
    case Op_convert_b: {
      if (!Require(1)) return;
      Value& top = Top();
      // The state holds a constant here, so the converted constant replaces it: pushbyte 0xFE and
      // then convert_u is known as 4294967294. Only the state is folded; the instruction stays in
      // the code. The result is built in a separate Value because the conversion still reads the
      // old one.
      if (IsPrimitiveValue(top)) {
        Value folded;
        if (op == Op_convert_i) folded.InitInt(PrimitiveToInt32(top));
        if (op == Op_convert_u) folded.InitUInt(PrimitiveToUInt32(top));
        if (op == Op_convert_d) folded.InitNumber(PrimitiveToNumber(top));
        if (op == Op_convert_b) folded.InitBool(ValueToBoolean(top));
        top.Assign(folded);
        return;
      }
      SetTop(op == Op_convert_i ? kInt : op == Op_convert_u ? kUInt : op == Op_convert_d ? kNumber : kBoolean,
             Value::kNeverNull);
      return;
    }
    case Op_convert_o:
    case Op_checkfilter:
      Require(1);
      return;
    case Op_coerce:
    case Op_astype: {
      const AbcMultinameInfo* info;
      if (!multiname(&info) || !Require(1)) return;
      StaticTraits* cls = FindClassTraitsForAbcName(vm, t->GetFile(), *info);
      if (vm->IsExceptionPending()) return;
      if (!cls) {
        // astype of a class not loaded yet gives null.
        if (op == Op_coerce)
          t->Fail(kError_ClassNotFound);
        else
          SetTop(kObject, Value::kMaybeNull);
        return;
      }
      InstanceTraits* instance = cls == vm->GetClassTraits() ? kObject : cls->GetInstanceTraits();
      if (!instance) instance = kObject;
      // "as" gives null when the value is not of the type, and an int, Number or Boolean entry has
      // no room for null. The result is therefore kept as an Object that may be null.
      if (op == Op_astype && (t->IsValueType(instance) || t->IsVoidOrNull(instance))) instance = kObject;
      SetTop(instance, Value::kMaybeNull);
      return;
    }
    case Op_coerce_a:
      Require(1);
      return;
    case Op_astypelate:
      if (Pop() && Require(1)) SetTop(kObject, Value::kMaybeNull);
      return;
    case Op_istype: {
      const AbcMultinameInfo* info;
      if (multiname(&info) && Require(1)) SetTop(kBoolean, Value::kNeverNull);
      return;
    }
    case Op_typeof:
      if (Require(1)) SetTop(kString, Value::kMaybeNull);
      return;

    // Arithmetic, logic and comparison.
    case Op_negate:
      unary(kNumber, Op_negate_num);
      return;
    case Op_increment:
    case Op_decrement:
      if (Require(1)) SetTop(kNumber, Value::kNeverNull);
      return;
    case Op_not:
      unary(kBoolean, Op_not_bool);
      return;
    case Op_bitnot:
      if (Require(1)) SetTop(kInt, Value::kNeverNull);
      return;
    case Op_add: {
      if (!Require(2)) return;
      TypeTraits* x = t->StaticTypeOf(Next());
      TypeTraits* y = t->StaticTypeOf(Top());
      Pop();
      // One String operand is enough to make the result a String, so this is tested first. Two
      // values of mixed kinds, such as an int and a Number, give a Number through the generic op.
      // With any other operand the result may be a string or an object, so only Object is known.
      if (x == kString || y == kString) {
        SetTop(kString, Value::kMaybeNull);
      } else if (x == kNumber && y == kNumber) {
        t->SetLastOp(Op_add_num);
        SetTop(kNumber, Value::kNeverNull);
      } else if (x == kInt && y == kInt) {
        t->SetLastOp(Op_add_int);
        SetTop(kInt, Value::kNeverNull);
      } else {
        auto numeric = [&](TypeTraits* v) { return t->IsValueType(v) || t->IsVoidOrNull(v); };
        SetTop(numeric(x) && numeric(y) ? kNumber : kObject,
               numeric(x) && numeric(y) ? Value::kNeverNull : Value::kMaybeNull);
      }
      return;
    }
    case Op_add_d:
      binary(kNumber, Op_add_num);
      return;
    case Op_subtract:
      binary(kNumber, Op_subtract_num);
      return;
    case Op_multiply:
      binary(kNumber, Op_multiply_num);
      return;
    case Op_divide:
      binary(kNumber, Op_divide_num);
      return;
    case Op_modulo:
      binaryTo(kNumber);
      return;
    case Op_lshift:
    case Op_rshift:
    case Op_bitand:
    case Op_bitor:
    case Op_bitxor:
      binaryTo(kInt);
      return;
    case Op_urshift:
      // The unsigned shift can give more than an int holds: -1 >>> 0 is 4294967295. Hence uint,
      // where the other shifts give int.
      binaryTo(kUInt);
      return;
    case Op_equals:
    case Op_strictequals:
    case Op_lessthan:
    case Op_lessequals:
    case Op_greaterthan:
    case Op_greaterequals:
    case Op_instanceof:
    case Op_istypelate:
    case Op_in:
      // None of these is rewritten for its operand types; typed comparisons exist only in the
      // compare-and-branch instructions at the end.
      binaryTo(kBoolean);
      return;
    case Op_increment_i:
      unary(kInt, Op_increment_int);
      return;
    case Op_decrement_i:
      unary(kInt, Op_decrement_int);
      return;
    case Op_negate_i:
      unary(kInt, Op_negate_int);
      return;
    case Op_add_i:
      binary(kInt, Op_add_int);
      return;
    case Op_subtract_i:
      binary(kInt, Op_subtract_int);
      return;
    case Op_multiply_i:
      binary(kInt, Op_multiply_int);
      return;

    // Debug instructions.
    case Op_debug:
      // The operands are a byte, a u30, a byte and a u30. They do not touch the type state, but
      // each must be read, or the next instruction would be looked for in the middle of this one.
      if (t->ReadU8(offset, &a) && t->Emit(a) && u30(&a) && t->ReadU8(offset, &b) && t->Emit(b)) u30(&a);
      return;
    case Op_debugline:
    case Op_debugfile:
    case Op_bkptline:
    case Op_nop:
      if (op != Op_nop) u30(&a);
      return;
    default:
      break;
  }
  // Compare-and-branch.
  UInt32 intOp, numberOp;
  if (TypedBranch(op, &intOp, &numberOp)) {
    if (!t->ReadS24(offset, &relative) || !Require(2)) return;
    TypeTraits* x = t->StaticTypeOf(Next());
    TypeTraits* y = t->StaticTypeOf(Top());
    // An int against a Number matches neither line and keeps the generic op, which converts when
    // it runs. Both operands are popped before EmitBranch, so that the target's state does not
    // include them.
    if (x == kInt && y == kInt) t->SetLastOp(intOp);
    if (x == kNumber && y == kNumber) t->SetLastOp(numberOp);
    if (PopN(2)) t->EmitBranch(*offset, this, relative, -1);
    return;
  }
  // An ABC opcode that neither the switch nor the branch table knows ends the translation with an
  // error, rather than leaving an op word whose effect on the state is unknown.
  t->Fail(kError_NotImplemented);
}

}  // namespace AS3
}  // namespace Ambrel
