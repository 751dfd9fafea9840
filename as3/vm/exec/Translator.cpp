// Translator - method preparation, the driver over the code, blocks and
// branches, the merging of type states and the re-translation of methods
// whose back edges or handlers widened a state.
#include "as3/vm/exec/Translator.h"

#include <new>
#include <utility>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt8 kMethod_NeedArguments = 0x01;
constexpr UInt8 kMethod_NeedRest = 0x04;
// Passes after which a method that still widens is refused.
constexpr UInt32 kMaxPasses = MethodTranslator::kMaxPrecisePasses + 64;

bool IsTransfer(UInt32 op) {
  return op == Op_jump || op == Op_lookupswitch || op == Op_returnvoid || op == Op_returnvalue || op == Op_throw;
}

// Same kind, flags and payload: the entry did not change.
bool SameEntry(const Value& a, const Value& b) {
  if (a.GetFlags() != b.GetFlags()) return false;
  switch (a.GetKind()) {
    case ValueKind::Undefined:
      return true;
    case ValueKind::Boolean:
      return a.GetBool() == b.GetBool();
    case ValueKind::Int:
    case ValueKind::UInt:
      return a.GetUInt() == b.GetUInt();
    case ValueKind::Number: {
      const double x = a.GetNumber(), y = b.GetNumber();
      return x == y || (x != x && y != y);
    }
    case ValueKind::String:
      return a.GetStringNode() == b.GetStringNode();
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      return a.GetTraits() == b.GetTraits();
    default:
      return a.GetObject() == b.GetObject();
  }
}

// Null, or may be: a null constant, Undefined, or a reference whose null
// state is not "never".
bool MayBeNull(const Value& v) {
  if (v.IsNull() || v.IsUndefined()) return true;
  if (v.IsKind(ValueKind::ObjectTraitsRef) || v.IsKind(ValueKind::StaticTraitsRef))
    return v.GetNullState() != Value::kNeverNull;
  return false;
}

// Whether the words are whole instructions and the last is a transfer, so
// that running in order never passes the end: the interpreter checks only
// taken branches against it. Read before the run forms are written.
bool EndsInTransfer(const VmArray<UInt32>& code) {
  const UPInt size = code.GetSize();
  UPInt at = 0, last = 0;
  while (at < size) {
    const UInt32 op = code[at];
    const SInt32 operands = GetOperandWordCount(op);
    UInt64 next = UInt64(at) + 1 + UInt64(operands < 0 ? 0 : operands);
    // lookupswitch: the default, the highest case index n and n + 1 cases.
    if (operands < 0) next = at + 2 < size ? UInt64(at) + 4 + code[at + 2] : UInt64(size) + 1;
    if (next > size) return false;
    last = at;
    at = UPInt(next);
  }
  return size != 0 && IsTransfer(code[last]);
}

// Writes the run forms (Instructions.h) over the first op word of each
// run they stand for. Every word stays, so branch targets, handler
// ranges and the offset map still hold; a run is taken only whole, with
// the operand promises the typed forms inside it already carry.
// The run forms of two instructions: the ops of the first and the second.
struct PairForm {
  UInt32 First;
  UInt32 Second;
  UInt32 Form;
};
constexpr PairForm kPairForms[] = {
    {Op_getlocal0, Op_pushscope, Op_pushscope_local0}, {Op_add_int, Op_setlocal, Op_add_int_setlocal},
    {Op_add_int, Op_setlocal0, Op_add_int_setlocal},   {Op_add_int, Op_setlocal1, Op_add_int_setlocal},
    {Op_add_int, Op_setlocal2, Op_add_int_setlocal},   {Op_add_int, Op_setlocal3, Op_add_int_setlocal},
    {Op_pushbyte, Op_bitand, Op_bitand_byte},          {Op_pushbyte, Op_subtract_int, Op_subtract_int_byte},
    {Op_pushbyte, Op_ifnlt_int, Op_ifnlt_int_byte},    {Op_getlocal0, Op_getproperty_field, Op_getfield_local0},
    {Op_getlocal0, Op_getlocal0, Op_getlocal0_twice},
};

// this.c = this.a + this.b of int fields of one traits at at, whose op
// (before any pair form) is getlocal0: getlocal0 getlocal0
// getproperty_field getlocal0 getproperty_field add_int setproperty_field
// (or initproperty_field).
bool IsAddOfFieldsOfSelf(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  constexpr UPInt kWords = 16;
  if (op != Op_getlocal0 || at + kWords > code.GetSize()) return false;
  const UInt32* w = &code[at];
  const auto isInt = [&](UPInt field) { return GetFieldBinding(w[field]) == kBinding_Int; };
  return w[1] == Op_getlocal0 && w[2] == Op_getproperty_field && w[6] == Op_getlocal0 &&
         w[7] == Op_getproperty_field && w[11] == Op_add_int &&
         (w[12] == Op_setproperty_field || w[12] == Op_initproperty_field) && w[10] == w[5] && w[15] == w[5] &&
         isInt(4) && isInt(9) && isInt(14);
}

// r.b = r.a + s at at, whose op (before any pair form) is getlocal1 to
// getlocal3 (register r): the same read again, the read of field or
// property a, a register read (either form), the add and the store into
// b. The run form that stands for it, or 0: addfield_local_int for
// getproperty_field, add_int and setproperty_field or initproperty_field
// of int fields of one traits constant; addprop_local for getproperty,
// add and setproperty or initproperty of constant names.
UInt32 AddToPropertyOfLocalForm(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  if (op < Op_getlocal1 || op > Op_getlocal3) return 0;
  const UPInt size = code.GetSize();
  const UInt32* w = &code[at];
  // The read of r again and the read of a: the words up to the operand's
  // read, which ends at least two words before the code's end.
  if (at + 8 > size || w[1] != op) return 0;
  const bool field = w[2] == Op_getproperty_field;
  if (!field && w[2] != Op_getproperty) return 0;
  const UPInt read = field ? 6 : 4;
  const UPInt readWords = RegisterReadWords(w[read]);
  if (readWords == 0) return 0;
  const UPInt add = read + readWords;
  const UPInt storeWords = field ? 4 : 2;
  if (at + add + 1 + storeWords > size) return 0;
  const UInt32 store = w[add + 1];
  if (field) {
    const auto isInt = [&](UPInt word) { return GetFieldBinding(w[word]) == kBinding_Int; };
    return w[add] == Op_add_int && (store == Op_setproperty_field || store == Op_initproperty_field) &&
                   w[add + 4] == w[5] && isInt(4) && isInt(add + 3)
               ? UInt32(Op_addfield_local_int)
               : 0;
  }
  return w[add] == Op_add && (store == Op_setproperty || store == Op_initproperty) ? UInt32(Op_addprop_local) : 0;
}

// a R k || b R' k' of int fields of one traits at at, whose op is
// pushtrue: pushtrue getlocal0 getproperty_field push-k (pushbyte,
// pushshort or pushint) int-branch pop_plain getlocal0 getproperty_field
// push-k' relation iffalse_bool, where the branch lands on the
// iffalse_bool.
bool IsOrOfFieldTestsOfSelf(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  constexpr UPInt kWords = 21;
  if (op != Op_pushtrue || at + kWords > code.GetSize()) return false;
  const UInt32* w = &code[at];
  const auto isIntRead = [&](UPInt read) {
    return w[read] == Op_getlocal0 && w[read + 1] == Op_getproperty_field &&
           GetFieldBinding(w[read + 3]) == kBinding_Int;
  };
  const auto isIntPush = [&](UPInt push) {
    return w[push] == Op_pushbyte || w[push] == Op_pushshort || w[push] == Op_pushint;
  };
  const UInt32 branch = w[8];
  const bool intBranch = branch == Op_iflt_int || branch == Op_ifle_int || branch == Op_ifgt_int ||
                         branch == Op_ifge_int || branch == Op_ifeq_int || branch == Op_ifne_int;
  const UInt32 relation = w[18];
  const bool intRelation = relation == Op_lessthan || relation == Op_lessequals || relation == Op_greaterthan ||
                           relation == Op_greaterequals;
  return isIntRead(1) && isIntPush(6) && intBranch && w[9] == 9 && w[10] == Op_pop_plain && isIntRead(11) &&
         w[15] == w[5] && isIntPush(16) && intRelation && w[19] == Op_iffalse_bool;
}

// this.c = this.a + r of int fields of one traits and a register r at
// at, whose op (before any pair form) is getlocal0: getlocal0 getlocal0
// getproperty_field, then getlocal1 to getlocal3 or getlocal r, add_int
// (which promises r an int) and setproperty_field (or initproperty_field).
bool IsAddToFieldOfSelf(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  constexpr UPInt kShortWords = 12;
  if (op != Op_getlocal0 || at + kShortWords > code.GetSize()) return false;
  const UInt32* w = &code[at];
  if (w[1] != Op_getlocal0 || w[2] != Op_getproperty_field || GetFieldBinding(w[4]) != kBinding_Int) return false;
  const bool longRead = w[6] == Op_getlocal;
  if (!longRead && (w[6] < Op_getlocal1 || w[6] > Op_getlocal3)) return false;
  if (longRead && at + kShortWords + 1 > code.GetSize()) return false;
  const UInt32* add = w + (longRead ? 8 : 7);
  return add[0] == Op_add_int && (add[1] == Op_setproperty_field || add[1] == Op_initproperty_field) &&
         add[4] == w[5] && GetFieldBinding(add[3]) == kBinding_Int;
}

// s + r at at, whose op is pushstring: a register read (either form),
// then add.
bool IsTextJoinOfLocal(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  if (op != Op_pushstring || at + 4 > code.GetSize()) return false;
  const UInt32* w = &code[at];
  const UPInt readWords = RegisterReadWords(w[2]);
  return readWords != 0 && at + 2 + readWords < code.GetSize() && w[2 + readWords] == Op_add;
}

// name in k.a (or k.a.b) at at, whose op is pushconstant: one
// getproperty_slot read or two, then in.
bool IsInOfConstantSlots(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  if (op != Op_pushconstant || at + 5 > code.GetSize()) return false;
  const UInt32* w = &code[at];
  if (w[2] != Op_getproperty_slot) return false;
  return w[4] == Op_in || (at + 7 <= code.GetSize() && w[4] == Op_getproperty_slot && w[6] == Op_in);
}

// i < a.length at at, whose op is getlocal (register i): getlocal a
// (either form), callmethod of no arguments, convert_i and iflt_int (which
// promises i an int).
bool IsLengthTestOfLocals(const VmArray<UInt32>& code, UPInt at, UInt32 op) {
  if (op != Op_getlocal || at + 9 > code.GetSize()) return false;
  const UInt32* w = &code[at];
  const UPInt readWords = RegisterReadWords(w[2]);
  if (readWords == 0 || at + 8 + readWords > code.GetSize()) return false;
  const UInt32* call = w + 2 + readWords;
  return call[0] == Op_callmethod && call[2] == 0 && call[3] == Op_convert_i && call[4] == Op_iflt_int;
}

// Whether the value pushed just before from is the receiver of a
// callmethod reached straight on: only register reads, byte and short
// pushes and int arithmetic (which cannot raise, branch or call) lie
// between, all above the receiver. A one-argument call that an add
// follows is left out: it often runs as a conversion, no frame to lend
// to.
bool IsLentReceiverRead(const VmArray<UInt32>& code, UPInt from) {
  UInt32 above = 0;
  for (UPInt at = from; at < code.GetSize(); at += 1 + UPInt(GetOperandWordCount(code[at]))) {
    const UInt32 op = code[at];
    if (op == Op_callmethod)
      return at + 2 < code.GetSize() && code[at + 2] == above &&
             !(above == 1 && at + 3 < code.GetSize() && code[at + 3] == Op_add);
    if ((op >= Op_getlocal0 && op <= Op_getlocal3) || op == Op_getlocal || op == Op_pushbyte || op == Op_pushshort)
      ++above;
    else if ((op == Op_add_int || op == Op_subtract_int) && above >= 2)
      --above;
    else if (!((op == Op_increment_int || op == Op_decrement_int) && above >= 1))
      return false;
  }
  return false;
}

void WriteRunForms(VmArray<UInt32>* words, bool keepsSelf, UInt32 ownConstants) {
  VmArray<UInt32>& code = *words;
  const UPInt size = code.GetSize();
  UPInt at = 0;
  while (at < size) {
    const UInt32 op = code[at];
    SInt32 operands = GetOperandWordCount(op);
    if (operands < 0) operands = at + 2 < size ? SInt32(Min<UPInt>(code[at + 2], size)) + 3 : 2;
    const UPInt next = at + 1 + UPInt(operands);
    if (next > size) return;
    if (next < size && next + 1 + UPInt(Max<SInt32>(GetOperandWordCount(code[next]), 0)) <= size) {
      for (const PairForm& f : kPairForms) {
        if (f.First == op && f.Second == code[next]) code[at] = f.Form;
      }
      if (IsAddOfFieldsOfSelf(code, at, op)) code[at] = Op_addfields_local0_int;
      if (const UInt32 form = AddToPropertyOfLocalForm(code, at, op)) code[at] = form;
      if (IsOrOfFieldTestsOfSelf(code, at, op)) code[at] = Op_iforfields_local0_int;
      if (IsAddToFieldOfSelf(code, at, op)) code[at] = Op_addtofield_local0_int;
      if (IsTextJoinOfLocal(code, at, op)) code[at] = Op_addtext_local;
      if (IsInOfConstantSlots(code, at, op)) code[at] = Op_in_constant_slots;
      if (IsLengthTestOfLocals(code, at, op)) code[at] = Op_iflt_local_length_int;
      // Register 0 outlives every scope entry made from it.
      if (keepsSelf && code[at] == Op_pushscope_local0) code[at] = Op_pushscope_self;
    }
    if (op == Op_pushconstant && code[at + 1] < ownConstants && IsLentReceiverRead(code, next))
      code[at] = Op_pushconstant_lent;
    // (The pushbyte is written as the _int_byte pair form when the loop
    // reaches it.)
    if (op == Op_getlocal1 && next + 3 < size && code[next] == Op_pushbyte &&
        (code[next + 2] == Op_ifnlt_int || code[next + 2] == Op_subtract_int))
      code[at] = Op_local1_int_byte;
    const bool shortFirst = op >= Op_getlocal0 && op <= Op_getlocal3;
    if ((op == Op_getlocal || shortFirst) && next + 1 < size) {
      const UInt32 first = shortFirst ? op - Op_getlocal0 : code[at + 1];
      const UInt32 second = code[next];
      const UPInt after = second == Op_getlocal ? next + 2 : next + 1;
      const bool secondRead = second == Op_getlocal || (second >= Op_getlocal0 && second <= Op_getlocal3);
      if (secondRead && after + 1 < size && code[after] == Op_iflt_int) {
        code[at] = shortFirst ? Op_iflt_local0_int + first : UInt32(Op_iflt_locals_int);
      } else if (second == Op_inclocal_int && next + 3 < size && code[next + 1] == first &&
                 code[next + 2] == Op_setlocal && code[next + 3] != first) {
        code[at] = shortFirst ? Op_postinc_local0_int + first : UInt32(Op_postinc_local_int);
      }
    }
    at = next;
  }
}

}  // namespace

Value MakeTypeEntry(TypeTraits* traits, Value::NullState state) {
  Value v;
  v.InitTraitsRef(traits && traits->IsClassSide() ? ValueKind::StaticTraitsRef : ValueKind::ObjectTraitsRef, traits,
                  state);
  return v;
}

// LoadedAbcFile - translated code

LoadedAbcFile::CodeWords* LoadedAbcFile::GetMethodCode(UInt32 bodyIndex, const InterpreterFrame& frame) {
  if (bodyIndex >= mCode.GetSize() || bodyIndex >= mExceptions.GetSize()) return nullptr;
  CodeWords* code = &mCode[bodyIndex];
  if (code->GetSize() != 0) return code;
  // A body's code is empty until its translation is finished, and is then
  // never changed. Translating can run script (a class's defining script)
  // that calls this same method: that call finds no code and translates
  // the body for itself, so no frame ever runs half a body. The first
  // translation to finish is kept; a later one is dropped.
  MethodTranslator* translator = HeapNew<MethodTranslator>(mpVM->GetHeap(), mpVM, frame);
  if (!translator) {
    mpVM->ThrowOutOfMemory();
    return code;
  }
  if (!mpVM->IsExceptionPending()) translator->Translate();
  if (translator->IsDone() && code->GetSize() == 0) {
    translator->Publish(code, &mExceptions[bodyIndex]);
    if (bodyIndex < mPlans.GetSize()) mPlans[bodyIndex].KeepsSelf = translator->KeepsSelf();
  }
  HeapDelete(translator);
  return code;
}

// MethodTranslator - preparation

MethodTranslator::MethodTranslator(VirtualMachine* vm, const InterpreterFrame& frame)
    : mpVM(vm), mFrame(frame), mpCodeOut(&mCodeWords), mpExceptionsOut(&mExceptionTable) {
  mPrepared = Prepare();
}

MethodTranslator::~MethodTranslator() {
  mpCodeOut = nullptr;
  ResetPass();
  for (Widening& w : mWidenings) HeapDelete(w.pState);
  HeapDelete(mpEntryState);
}

void MethodTranslator::Publish(LoadedAbcFile::CodeWords* code, VmArray<AbcExceptionInfo>* exceptions) {
  AMB_ASSERT(mDone && code->GetSize() == 0 && exceptions->GetSize() == 0 && mCodeWords.GetSize() != 0);
  *code = std::move(mCodeWords);
  *exceptions = std::move(mExceptionTable);
}

bool MethodTranslator::Fail(SInt32 errorId) {
  if (!mpVM->IsExceptionPending()) mpVM->ThrowVerifyError(errorId);
  return false;
}

TypeState* MethodTranslator::NewState() {
  TypeState* state = HeapNew<TypeState>(mpVM->GetHeap(), this);
  if (!state) return nullptr;
  if (!state->Init(mpBody ? mpBody->LocalCount : 0) || !mStates.PushBack(state)) {
    HeapDelete(state);
    return nullptr;
  }
  return state;
}

bool MethodTranslator::Prepare() {
  mpFile = mFrame.pFile;
  mpAbc = mpFile ? mpFile->GetAbcFile() : nullptr;
  mBodyIndex = mFrame.BodyIndex;
  if (!mpAbc || mBodyIndex >= mpAbc->MethodBodies.GetSize()) return Fail(kError_NotImplemented);
  mpBody = mpAbc->MethodBodies[mBodyIndex];
  if (!mpBody || mpBody->Method < 0 || UPInt(mpBody->Method) >= mpAbc->Methods.GetSize())
    return Fail(kError_NotImplemented);
  mMethodIndex = UInt32(mpBody->Method);
  mpMethod = mpAbc->Methods[mMethodIndex];
  mpCode = mpBody->Code.GetBytes();
  mCodeLength = mpBody->Code.GetLength();
  mMaxStack = mpBody->MaxStack;
  mKeepsSelf = ScanKeepsSelf();
  mpDeclaringTraits = mFrame.pDeclaringTraits;
  mCallee.Assign(mFrame.Callee);

  const UInt32 params = UInt32(mpMethod->ParamTypes.GetSize());
  const bool extra = (mpMethod->Flags & (kMethod_NeedRest | kMethod_NeedArguments)) != 0;
  const UInt64 needed = UInt64(params) + 1 + (extra ? 1 : 0);
  if (mpBody->LocalCount < needed || mpBody->LocalCount > InterpreterFrame::kMaxFrameValues)
    return Fail(kError_BadRegister);
  if (mMaxStack > InterpreterFrame::kMaxFrameValues) return Fail(kError_StackOverflow);

  mpEntryState = HeapNew<TypeState>(mpVM->GetHeap(), this);
  if (!mpEntryState || !mpEntryState->Init(mpBody->LocalCount)) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  TypeState* entry = mpEntryState;
  // this: the class for a static method, the declaring class's instance
  // for a method, Object for a function's body.
  TypeTraits* self = CoreInstance(kCore_Object);
  if (mpDeclaringTraits && mpDeclaringTraits->IsClassSide()) {
    self = mpDeclaringTraits;
  } else if (mpDeclaringTraits && !mCallee.IsKind(ValueKind::Function)) {
    self = mpDeclaringTraits;
  }
  entry->SetRegister(0, MakeTypeEntry(self, Value::kNeverNull));

  for (UInt32 i = 0; i < params; ++i) {
    const AbcMultinameInfo* type = CheckMultiname(mpMethod->ParamTypes[i]);
    if (!type) return false;
    StaticTraits* found = FindClassTraitsForAbcName(mpVM, mpFile, *type);
    if (mpVM->IsExceptionPending()) return false;
    if (!found) return Fail(kError_ClassNotFound);
    Value v;
    TypeTraits* instance = found == mpVM->GetClassTraits() ? CoreInstance(kCore_Object) : found->GetInstanceTraits();
    if (!instance) instance = CoreInstance(kCore_Object);
    v.InitTraitsRef(ValueKind::ObjectTraitsRef, instance, IsValueType(instance) ? Value::kNeverNull : Value::kMaybeNull);
    entry->SetRegister(i + 1, v);
  }
  if (extra) entry->SetRegister(params + 1, MakeTypeEntry(CoreInstance(kCore_Array), Value::kNeverNull));
  return true;
}

// Every instruction in code order, as the driver decodes them; one that
// writes register 0, or operands that run past the code, answer false.
bool MethodTranslator::ScanKeepsSelf() {
  UInt32 offset = 0;
  while (offset < mCodeLength) {
    const UInt32 op = mpCode[offset++];
    if (op == Op_setlocal0) return false;
    const bool writes = op == Op_setlocal || op == Op_kill || op == Op_inclocal || op == Op_declocal ||
                        op == Op_inclocal_i || op == Op_declocal_i || op == Op_hasnext2;
    if (writes) {
      // hasnext2 writes both its registers.
      UInt32 reg = 0;
      const UInt8* p = mpCode + offset;
      if (!AbcReadU30Checked(&p, mpCode + mCodeLength, &reg) || reg == 0) return false;
      if (op == Op_hasnext2 && (!AbcReadU30Checked(&p, mpCode + mCodeLength, &reg) || reg == 0)) return false;
    }
    if (!SkipOperands(op, &offset)) return false;
  }
  return true;
}

static_assert(TypeState::kFlag_Self > Value::kFlag_Parent, "the translator's flag lies above the Value flags");

bool MethodTranslator::EmitScopeRead(const TypeState& state, UInt32 index) {
  if (index < state.Scopes.GetCount() && (state.Scopes[index].GetFlags() & TypeState::kFlag_Self)) {
    AMB_ASSERT(mKeepsSelf);
    return BeginInstruction(Op_getlocal0);
  }
  return BeginInstruction(Op_getscopeobject) && Emit(index);
}

ClassDomain* MethodTranslator::GetDomain() const { return mpFile ? mpFile->GetClassDomain() : nullptr; }

const ValueArray& MethodTranslator::GetOuterScope() const {
  static const ValueArray kEmpty;
  return mFrame.pOuterScope ? *mFrame.pOuterScope : kEmpty;
}

// MethodTranslator - passes

void MethodTranslator::ResetPass() {
  for (TypeState* state : mStates) HeapDelete(state);
  mStates.Clear();
  for (TranslatorBlock* b : mOwnedBlocks) HeapDelete(b);
  mOwnedBlocks.Clear();
  mBlockAt.Clear();
  mHandlerBlocks.Clear();
  mHandlerSeen.Clear();
  mInstructionStarts.Clear();
  mFixups.Clear();
  mOffsetMap.Clear();
  if (mpCodeOut) mpCodeOut->Clear();
  mpCurrentBlock = nullptr;
  mBarrierWord = 0;
  mLastAbcOp = -1;
}

bool MethodTranslator::StartPass() {
  if (!mOffsetMap.Resize(UPInt(mCodeLength) + 1) || !mBlockAt.Resize(UPInt(mCodeLength) + 1) ||
      !mpCodeOut->Reserve(mCodeLength)) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  for (UInt32& m : mOffsetMap) m = kNoPosition;
  for (TranslatorBlock*& b : mBlockAt) b = nullptr;

  // The entry block works on a copy: the prepared state serves every pass.
  TypeState* state = NewState();
  TranslatorBlock* entry = HeapNew<TranslatorBlock>(mpVM->GetHeap());
  if (!state || !entry || !state->CopyFrom(*mpEntryState)) {
    HeapDelete(entry);
    mpVM->ThrowOutOfMemory();
    return false;
  }
  entry->Flags = TranslatorBlock::kFlag_Settled | TranslatorBlock::kFlag_Reached;
  entry->pState = state;
  entry->Start = 0;
  if (!AddBlock(entry)) return false;

  const UPInt count = mpBody->Exceptions.GetSize();
  if (!mHandlerBlocks.Resize(count) || !mHandlerSeen.Resize(count)) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  for (UPInt i = 0; i < count; ++i) {
    const AbcExceptionInfo& e = mpBody->Exceptions[i];
    if (e.From > e.To || e.To > mCodeLength || e.Target == 0 || e.Target >= mCodeLength)
      return Fail(kError_BadHandler);
    if (e.VariableName != 0 && !CheckMultiname(e.VariableName)) return false;
    mHandlerSeen[i] = HandlerSeen{nullptr, 0};
    mHandlerBlocks[i] = nullptr;
    if (TranslatorBlock* from = GetBlock(mpEntryState, e.From, false, false)) {
      from->Flags &= ~TranslatorBlock::kFlag_Settled;
      from->Kind |= TranslatorBlock::kKind_TryStart;
    }
    TranslatorBlock* handler = GetBlock(mpEntryState, e.Target, false, false);
    if (!handler) return !mpVM->IsExceptionPending() && Fail(kError_BadHandler);
    mHandlerBlocks[i] = handler;
    if (handler->IsHandler()) continue;  // entries sharing a target push once
    handler->Kind |= TranslatorBlock::kKind_Handler;
    Value caught = MakeTypeEntry(CoreInstance(kCore_Object), Value::kMaybeNull);
    if (e.ExceptionType != 0) {
      const AbcMultinameInfo* type = CheckMultiname(e.ExceptionType);
      if (!type) return false;
      StaticTraits* found = FindClassTraitsForAbcName(mpVM, mpFile, *type);
      if (mpVM->IsExceptionPending()) return false;
      if (!found) return Fail(kError_ClassNotFound);
      TypeTraits* instance = found == mpVM->GetClassTraits() ? CoreInstance(kCore_Object) : found->GetInstanceTraits();
      if (!instance) instance = CoreInstance(kCore_Object);
      caught = MakeTypeEntry(instance, IsValueType(instance) ? Value::kNeverNull : Value::kMaybeNull);
    }
    handler->pState->Stack.Resize(0);
    if (!handler->pState->Stack.PushBack(caught)) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
  }
  // Offsets that back edges or widenings need as blocks of their own.
  for (UInt32 offset : mForcedBlocks) {
    if (TranslatorBlock* b = GetBlock(mpEntryState, offset, false, false)) {
      if (!b->IsHandler() && !b->pEntry && b != entry) b->Flags &= ~TranslatorBlock::kFlag_Settled;
      b->Flags |= TranslatorBlock::kFlag_Reached;
    }
  }
  return !mpVM->IsExceptionPending();
}

void MethodTranslator::Translate() {
  if (mDone || !mPrepared || mpVM->IsExceptionPending()) return;
  for (;;) {
    ResetPass();
    mRestart = false;
    if (!StartPass()) break;
    Run(0, FindBlockAt(0));
    if (mRestart && !mpVM->IsExceptionPending()) {
      if (++mPass >= kMaxPasses) {
        Fail(kError_CannotMerge);
        break;
      }
      continue;
    }
    break;
  }
  if (!mpVM->IsExceptionPending()) ResolveFixups();
  VmArray<AbcExceptionInfo> table;
  if (!mpVM->IsExceptionPending()) BuildExceptionTable(&table);
  if (!mpVM->IsExceptionPending()) {
    const bool whole = EndsInTransfer(*mpCodeOut);
    AMB_ASSERT(whole);
    if (!whole) Fail(kError_FallsOffEnd);
  }
  if (!mpVM->IsExceptionPending()) WriteRunForms(mpCodeOut, mKeepsSelf, mpFile->GetCodeConstantCount());
  if (mpVM->IsExceptionPending()) {
    mpCodeOut->Clear();
    return;
  }
  for (const AbcExceptionInfo& e : table) {
    if (!mpExceptionsOut->PushBack(e)) {
      mpExceptionsOut->Clear();
      mpCodeOut->Clear();
      mpVM->ThrowOutOfMemory();
      return;
    }
  }
  mDone = true;
}

bool MethodTranslator::ResolveFixups() {
  VmArray<UInt32>& code = *mpCodeOut;
  for (const Fixup& f : mFixups) {
    const UInt32 target = code[f.Position];
    if (target >= mCodeLength || mOffsetMap[target] == kNoPosition) return Fail(kError_BadBranchTarget);
    code[f.Position] = UInt32(SInt32(mOffsetMap[target]) + f.Adjustment - SInt32(f.Position));
  }
  return true;
}

bool MethodTranslator::BuildExceptionTable(VmArray<AbcExceptionInfo>* table) {
  mOffsetMap[mCodeLength] = GetWordCount();
  for (UPInt i = 0; i < mpBody->Exceptions.GetSize(); ++i) {
    const AbcExceptionInfo& e = mpBody->Exceptions[i];
    UInt32 from = mOffsetMap[e.From], to = mOffsetMap[e.To], target = mOffsetMap[e.Target];
    if (from == kNoPosition || to == kNoPosition || target == kNoPosition) return Fail(kError_BadHandler);
    // Nothing in the range can raise, so the handler was passed over: the
    // entry keeps its index and covers nothing.
    if (mHandlerBlocks[i]->IsDead()) from = to = target = 0;
    AbcExceptionInfo out;
    out.Init(from, to, target, e.ExceptionType, e.VariableName);
    if (!table->PushBack(out)) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
  }
  return true;
}

// MethodTranslator - the driver

void MethodTranslator::Run(UInt32 start, TranslatorBlock* source) {
  TranslatorBlock* first = FindBlockAt(start);
  if (!first) return;
  if (first != source || !first->pEntry) {
    if (!EnterBlock(first, source ? source : first, true)) return;
  }
  UInt32 offset = start;
  while (offset < mCodeLength && !mpVM->IsExceptionPending() && !mRestart) {
    TranslatorBlock* at = mBlockAt[offset];
    // After an unconditional transfer no path falls into the next block.
    const bool fallsThrough = mLastAbcOp < 0 || !IsTransfer(UInt32(mLastAbcOp));
    if (at && at != mpCurrentBlock && !EnterBlock(at, mpCurrentBlock, fallsThrough)) return;
    SkipDeadCode(&offset);
    if (mpVM->IsExceptionPending() || mRestart || offset >= mCodeLength) break;
    MarkInstruction(offset);
    TypeState* state = mpCurrentBlock->pState;
    const UInt32 op = mpCode[offset];
    // Handlers see the registers wherever an exception can arise.
    if (CanRaiseAt(offset) && !MergeIntoHandlers(state)) return;
    ++offset;
    mLastAbcOp = SInt32(op);
    if (TranslateEarly(op, &offset, state)) continue;
    if (mpVM->IsExceptionPending()) return;
    state->TranslateInstruction(op, &offset);
  }
  if (mpVM->IsExceptionPending() || mRestart) return;
  // Code that can reach its end without a transfer would run off the
  // translated words.
  if (mpCurrentBlock && mpCurrentBlock->IsReached() && !mpCurrentBlock->IsDead() &&
      (mLastAbcOp < 0 || !IsTransfer(UInt32(mLastAbcOp))))
    Fail(kError_FallsOffEnd);
}

bool MethodTranslator::CanRaiseAt(UInt32 offset) const {
  const UInt32 op = mpCode[offset];
  if (OpcodeInfo::Get(op).CanRaise()) return true;
  // A register or global-scope read that starts a fused form that raises.
  UInt32 next = offset + 1;
  if (op == Op_getlocal) {
    const UInt8* p = mpCode + next;
    UInt32 ignored;
    if (!AbcReadU30Checked(&p, mpCode + mCodeLength, &ignored)) return false;
    next = UInt32(p - mpCode);
  } else if (op != Op_getglobalscope && (op < Op_getlocal0 || op > Op_getlocal3)) {
    return false;
  }
  const SInt32 following = PeekOp(next);
  if (op == Op_getglobalscope) return following == SInt32(Op_getslot) || following == SInt32(Op_swap);
  return following == SInt32(Op_increment) || following == SInt32(Op_decrement) ||
         following == SInt32(Op_increment_i) || following == SInt32(Op_decrement_i);
}

bool MethodTranslator::EnterBlock(TranslatorBlock* block, TranslatorBlock* from, bool fallsThrough) {
  const bool real = from && from != block && fallsThrough && !from->IsDead() && from->IsReached();
  if (real) {
    if (!MergeInto(block, from->pState)) return false;
    block->Flags |= TranslatorBlock::kFlag_Reached;
  }
  // What back edges brought in earlier passes; a placeholder that no path
  // has reached takes the nearest state, as a block after a transfer does.
  if (!ApplyWidening(block)) return false;
  if (!block->IsSettled() && from && from != block && !MergeInto(block, from->pState)) return false;
  // Code no path reaches is passed over like code after a transfer; a
  // back edge or handler that reaches it later has it translated.
  if (!block->IsReached()) block->Kind |= TranslatorBlock::kKind_Dead;
  block->Flags |= TranslatorBlock::kFlag_Settled;
  if (!block->pEntry) {
    block->pEntry = NewState();
    if (!block->pEntry || !block->pEntry->CopyFrom(*block->pState)) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
  }
  mpCurrentBlock = block;
  mBarrierWord = GetWordCount();
  return true;
}

bool MethodTranslator::MergeInto(TranslatorBlock* block, const TypeState* source) {
  if (block->IsSettled() || block->IsHandler()) {
    block->Flags |= TranslatorBlock::kFlag_Settled;
    return MergeStates(block->pState, source, false, nullptr);
  }
  // The first path replaces the placeholder's stacks.
  TypeState* t = block->pState;
  if (!t->Stack.Resize(0) || !t->Stack.Append(source->Stack.GetItems(), source->Stack.GetCount()) ||
      !t->Scopes.Resize(0) || !t->Scopes.Append(source->Scopes.GetItems(), source->Scopes.GetCount())) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  block->Flags |= TranslatorBlock::kFlag_Settled;
  return MergeStates(t, source, true, nullptr);
}

bool MethodTranslator::BeginLabel(UInt32 offset, TypeState* state) {
  TranslatorBlock* block = GetBlock(state, offset, false, true);
  if (!block) return !mpVM->IsExceptionPending();
  if (mpCurrentBlock && mpCurrentBlock->IsReached()) block->Flags |= TranslatorBlock::kFlag_Reached;
  if (!block->pEntry) {
    block->pEntry = NewState();
    if (!block->pEntry || !block->pEntry->CopyFrom(*state)) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
  }
  mBarrierWord = GetWordCount();
  return true;
}

void MethodTranslator::SkipDeadCode(UInt32* offset) {
  while (mpCurrentBlock->IsDead() && *offset < mCodeLength) {
    MarkInstruction(*offset);
    const UInt32 op = mpCode[(*offset)++];
    if (!SkipOperands(op, offset)) {
      *offset = mCodeLength;
      return;
    }
    if (*offset >= mCodeLength) return;
    if (TranslatorBlock* at = mBlockAt[*offset]) {
      if (at != mpCurrentBlock && !EnterBlock(at, mpCurrentBlock, false)) return;
    }
  }
}

bool MethodTranslator::SkipOperands(UInt32 op, UInt32* offset) {
  UInt32 ignored;
  SInt32 s24;
  if (op >= Op_ifnlt && op <= Op_ifstrictne) return *offset + 3 <= mCodeLength && (*offset += 3, true);
  switch (op) {
    case Op_lookupswitch: {
      if (*offset + 3 > mCodeLength) return false;
      *offset += 3;
      UInt32 count;
      const UInt8* p = mpCode + *offset;
      if (!AbcReadU30Checked(&p, mpCode + mCodeLength, &count)) return false;
      *offset = UInt32(p - mpCode);
      const UInt64 bytes = (UInt64(count) + 1) * 3;
      if (bytes > mCodeLength - *offset) return false;
      *offset += UInt32(bytes);
      return true;
    }
    case Op_pushbyte:
      return *offset + 1 <= mCodeLength && (*offset += 1, true);
    case Op_debug: {
      if (*offset + 1 > mCodeLength) return false;
      *offset += 1;
      const UInt8* p = mpCode + *offset;
      if (!AbcReadU30Checked(&p, mpCode + mCodeLength, &ignored)) return false;
      *offset = UInt32(p - mpCode);
      if (*offset + 1 > mCodeLength) return false;
      *offset += 1;
      p = mpCode + *offset;
      if (!AbcReadU30Checked(&p, mpCode + mCodeLength, &ignored)) return false;
      *offset = UInt32(p - mpCode);
      return true;
    }
    default:
      break;
  }
  (void)s24;
  const SInt32 count = OpcodeInfo::Get(op).GetOperandCount();
  for (SInt32 i = 0; i < count; ++i) {
    const UInt8* p = mpCode + *offset;
    if (!AbcReadU30Checked(&p, mpCode + mCodeLength, &ignored)) return false;
    *offset = UInt32(p - mpCode);
  }
  return true;
}

// MethodTranslator - blocks

bool MethodTranslator::AddBlock(TranslatorBlock* block) {
  if (!mOwnedBlocks.PushBack(block)) {
    HeapDelete(block);
    mpVM->ThrowOutOfMemory();
    return false;
  }
  mBlockAt[block->Start] = block;
  return true;
}

TranslatorBlock* MethodTranslator::FindBlockAt(UInt32 offset) const {
  return offset < mBlockAt.GetSize() ? mBlockAt[offset] : nullptr;
}

bool MethodTranslator::IsBlockStart(UInt32 offset) const { return FindBlockAt(offset) != nullptr; }

TranslatorBlock* MethodTranslator::GetBlock(TypeState* state, UInt32 offset, bool afterTransfer, bool look) {
  if (offset >= mCodeLength) return nullptr;
  if (TranslatorBlock* existing = FindBlockAt(offset)) return existing;
  UInt32 kind = 0;
  if (afterTransfer) {
    const UInt32 op = mpCode[offset];
    const bool live = look && (op == Op_label || op == Op_debug || op == Op_debugline || op == Op_debugfile);
    if (!live) kind = TranslatorBlock::kKind_Dead;
  }
  // A label or debug instruction after a transfer marks code that a back
  // edge reaches.
  const bool presumedReached = afterTransfer && kind == 0;
  TypeState* copy = NewState();
  TranslatorBlock* block = copy ? HeapNew<TranslatorBlock>(mpVM->GetHeap()) : nullptr;
  if (!block || !copy->CopyFrom(*state)) {
    HeapDelete(block);
    mpVM->ThrowOutOfMemory();
    return nullptr;
  }
  block->Flags = (kind & TranslatorBlock::kKind_Dead) ? 0u : UInt32(TranslatorBlock::kFlag_Settled);
  if (presumedReached) block->Flags |= TranslatorBlock::kFlag_Reached;
  block->Kind = kind;
  block->pState = copy;
  block->Start = offset;
  return AddBlock(block) ? block : nullptr;
}

bool MethodTranslator::EmitBranch(UInt32 offsetAfter, TypeState* state, SInt32 relative, SInt32 adjustment) {
  const UInt32 position = GetWordCount();
  const SInt64 target = SInt64(offsetAfter) + relative;
  if (target < 0 || target >= SInt64(mCodeLength)) return Fail(kError_BadBranchTarget);
  const UInt32 t = UInt32(target);
  // Code no path reaches branches nowhere that matters.
  const bool reached = mpCurrentBlock && mpCurrentBlock->IsReached();
  if (relative < 0) {
    // A backward branch lands on a label: loops start with one, and code
    // that jumps back anywhere else is refused as byte code.
    if (mOffsetMap[t] == kNoPosition || PeekOp(t) != SInt32(Op_label)) return Fail(kError_BadBranchTarget);
    TranslatorBlock* block = FindBlockAt(t);
    if (!reached) {
      // nothing to cover
    } else if (!block || block->IsDead() || !block->pEntry) {
      // Not translated as the start of a block: make it one, entered with
      // this state, and translate the method again.
      if (!RecordWidening(t, state)) return false;
    } else if (!CheckCovered(block, state, false)) {
      return false;
    }
    return Emit(UInt32(SInt32(mOffsetMap[t]) + adjustment - SInt32(position)));
  }
  const bool existed = FindBlockAt(t) != nullptr;
  TranslatorBlock* block = GetBlock(state, t, false, true);
  if (!block) return false;
  // Every path into a block is in its state.
  if (reached) {
    if (existed && !block->pEntry && !MergeInto(block, state)) return false;
    block->Flags |= TranslatorBlock::kFlag_Reached;
  }
  if (!mFixups.PushBack(Fixup{position, adjustment})) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  return Emit(t);
}

bool MethodTranslator::ForceBlock(UInt32 offset) {
  for (UInt32 o : mForcedBlocks) {
    if (o == offset) {
      mRestart = true;
      return true;
    }
  }
  if (!mForcedBlocks.PushBack(offset)) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  mRestart = true;
  return true;
}

// MethodTranslator - merging

bool MethodTranslator::MergeStates(TypeState* target, const TypeState* source, bool exceptionEdge,
                                   bool* changedOut) {
  bool changed = false;
  if (!exceptionEdge) {
    if (target->Stack.GetCount() != source->Stack.GetCount()) return Fail(kError_CannotMerge);
    for (UInt32 i = 0; i < source->Stack.GetCount(); ++i) {
      if (!TypeState::MergeEntry(this, i, target, source, TypeState::kPart_Stack, &changed)) return false;
    }
    // Scope indices are verified against the depth: it must agree.
    if (target->Scopes.GetCount() != source->Scopes.GetCount()) return Fail(kError_ScopeDepthMismatch);
    for (UInt32 i = 0; i < source->Scopes.GetCount(); ++i) {
      if (!TypeState::MergeEntry(this, i, target, source, TypeState::kPart_Scope, &changed)) {
        mpVM->ClearException();
        return Fail(kError_ScopeDepthMismatch);
      }
    }
  }
  for (UInt32 i = 0; i < target->LocalCount; ++i) {
    if (!TypeState::MergeEntry(this, i, target, source, TypeState::kPart_Registers, &changed)) return false;
  }
  if (changed) ++target->RegisterVersion;
  if (changedOut) *changedOut = *changedOut || changed;
  return true;
}

bool MethodTranslator::CheckCovered(TranslatorBlock* block, const TypeState* incoming, bool exceptionEdge) {
  TypeState* widened = NewState();
  if (!widened || !widened->CopyFrom(*block->pEntry)) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  bool changed = false;
  if (!MergeStates(widened, incoming, exceptionEdge, &changed)) return false;
  return !changed || RecordWidening(block->Start, widened);
}

bool MethodTranslator::MergeIntoHandlers(TypeState* state) {
  for (UPInt i = 0; i < mHandlerBlocks.GetSize(); ++i) {
    const AbcExceptionInfo& e = mpBody->Exceptions[i];
    if (mCurrentOffset < e.From || mCurrentOffset >= e.To) continue;
    HandlerSeen& seen = mHandlerSeen[i];
    if (seen.pState == state && seen.Version == state->RegisterVersion) continue;
    seen.pState = state;
    seen.Version = state->RegisterVersion;
    TranslatorBlock* handler = mHandlerBlocks[i];
    if (!mpCurrentBlock->IsReached()) continue;
    handler->Flags |= TranslatorBlock::kFlag_Reached;
    if (handler->pEntry && handler->IsDead()) {
      // Passed over as unreached: translate it as a block of its own.
      if (!ForceBlock(handler->Start)) return false;
    } else if (handler->pEntry) {
      if (!CheckCovered(handler, state, true)) return false;
    } else if (!MergeStates(handler->pState, state, true, nullptr)) {
      return false;
    }
  }
  return true;
}

bool MethodTranslator::RecordWidening(UInt32 offset, const TypeState* state) {
  TypeState* record = nullptr;
  for (Widening& w : mWidenings) {
    if (w.Offset == offset) record = w.pState;
  }
  if (!record) {
    record = HeapNew<TypeState>(mpVM->GetHeap(), this);
    if (!record || !record->CopyFrom(*state) || !mWidenings.PushBack(Widening{offset, record})) {
      HeapDelete(record);
      mpVM->ThrowOutOfMemory();
      return false;
    }
  } else if (!MergeStates(record, state, false, nullptr)) {
    return false;
  }
  // Past the precise passes every value of a widened state is unknown, so
  // the next pass covers whatever arrives.
  if (mPass + 1 >= kMaxPrecisePasses) {
    const Value unknown = MakeTypeEntry(CoreInstance(kCore_Object), Value::kMaybeNull);
    for (UPInt i = 0; i < record->Stack.GetCount(); ++i) record->Stack[i].Assign(unknown);
    for (UInt32 i = 0; i < record->LocalCount; ++i) record->SetRegister(i, unknown);
  }
  return ForceBlock(offset);
}

bool MethodTranslator::ApplyWidening(TranslatorBlock* block) {
  for (Widening& w : mWidenings) {
    if (w.Offset == block->Start) return MergeInto(block, w.pState);
  }
  return true;
}

// MethodTranslator - operands

bool MethodTranslator::ReadU30(UInt32* offset, UInt32* valueOut) {
  if (*offset >= mCodeLength) return Fail(kError_NotImplemented);
  const UInt8* p = mpCode + *offset;
  if (!AbcReadU30Checked(&p, mpCode + mCodeLength, valueOut)) return Fail(kError_NotImplemented);
  *offset = UInt32(p - mpCode);
  return true;
}

bool MethodTranslator::ReadU8(UInt32* offset, UInt32* valueOut) {
  if (*offset >= mCodeLength) return Fail(kError_NotImplemented);
  *valueOut = mpCode[(*offset)++];
  return true;
}

bool MethodTranslator::ReadS24(UInt32* offset, SInt32* valueOut) {
  if (mCodeLength < 3 || *offset > mCodeLength - 3) return Fail(kError_NotImplemented);
  *valueOut = AbcReadS24(mpCode, offset);
  return true;
}

const AbcMultinameInfo* MethodTranslator::CheckMultiname(UInt32 index) {
  const AbcMultinameInfo* info = mpFile->GetMultinameInfo(index);
  if (!info || (info->Kind & kAbcMn_Invalid)) {
    Fail(kError_PoolIndexOutOfRange);
    return nullptr;
  }
  return info;
}

bool MethodTranslator::CheckStringIndex(UInt32 index) {
  return index < mpAbc->ConstPool.Strings.GetSize() || Fail(kError_PoolIndexOutOfRange);
}
bool MethodTranslator::CheckIntIndex(UInt32 index) {
  return index < mpAbc->ConstPool.Ints.GetSize() || Fail(kError_PoolIndexOutOfRange);
}
bool MethodTranslator::CheckUIntIndex(UInt32 index) {
  return index < mpAbc->ConstPool.UInts.GetSize() || Fail(kError_PoolIndexOutOfRange);
}
bool MethodTranslator::CheckDoubleIndex(UInt32 index) {
  return index < Max<UInt32>(mpAbc->ConstPool.DoubleCount, 1) || Fail(kError_PoolIndexOutOfRange);
}
bool MethodTranslator::CheckNamespaceIndex(UInt32 index) {
  return (index > 0 && index < mpAbc->ConstPool.Namespaces.GetSize()) || Fail(kError_PoolIndexOutOfRange);
}
bool MethodTranslator::CheckMethodIndex(UInt32 index) {
  return index < mpAbc->Methods.GetSize() || Fail(kError_BadMethod);
}
bool MethodTranslator::CheckClassIndex(UInt32 index) {
  return index < mpAbc->Classes.GetSize() || Fail(kError_PoolIndexOutOfRange);
}
bool MethodTranslator::CheckExceptionIndex(UInt32 index) {
  return index < mpBody->Exceptions.GetSize() || Fail(kError_PoolIndexOutOfRange);
}

// MethodTranslator - code output

bool MethodTranslator::Emit(UInt32 word) {
  if (mpCodeOut->PushBack(word)) return true;
  mpVM->ThrowOutOfMemory();
  return false;
}

bool MethodTranslator::BeginInstruction(UInt32 op) {
  if (!mInstructionStarts.PushBack(GetWordCount())) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  return Emit(op);
}

void MethodTranslator::RemoveLastInstruction() {
  if (mInstructionStarts.GetSize() == 0) return;
  const UInt32 position = mInstructionStarts.Back();
  mInstructionStarts.PopBack();
  mpCodeOut->Resize(position);
  while (mFixups.GetSize() && mFixups.Back().Position >= position) mFixups.PopBack();
}

SInt32 MethodTranslator::GetLastOp() const {
  if (mInstructionStarts.GetSize() == 0) return -1;
  const UInt32 position = mInstructionStarts.Back();
  if (position < mBarrierWord || position >= GetWordCount()) return -1;
  return SInt32((*mpCodeOut)[position]);
}

void MethodTranslator::SetLastOp(UInt32 op) {
  if (mInstructionStarts.GetSize() == 0) return;
  (*mpCodeOut)[mInstructionStarts.Back()] = op;
}

void MethodTranslator::MarkInstruction(UInt32 offset) {
  if (offset >= mCodeLength) return;
  mCurrentOffset = offset;
  mOffsetMap[offset] = GetWordCount();
  if (mBlockAt[offset]) mBarrierWord = GetWordCount();
}

void MethodTranslator::MarkAbsorbed(UInt32 offset) {
  if (offset >= mCodeLength) return;
  mOffsetMap[offset] = GetWordCount();
}

bool MethodTranslator::EmitConstantObject(GcObject* object, ValueKind kind) {
  const UInt32 index = mpFile->AddCodeConstant(object, kind);
  if (index == kAbcNoIndex) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  return BeginInstruction(Op_pushconstant) && Emit(index);
}

bool MethodTranslator::RunDefiningScript(ScriptGlobalObject* global) {
  return !global || global->EnsureScriptRun();
}

// MethodTranslator - types

InstanceTraits* MethodTranslator::CoreInstance(UInt32 coreClass) const {
  return mpVM->GetCoreInstanceTraits(CoreClass(coreClass));
}

bool MethodTranslator::IsCore(const TypeTraits* traits, UInt32 coreClass) const {
  return traits && traits == CoreInstance(coreClass);
}

bool MethodTranslator::IsValueType(const TypeTraits* traits) const {
  return IsCore(traits, kCore_Boolean) || IsCore(traits, kCore_Int) || IsCore(traits, kCore_UInt) ||
         IsCore(traits, kCore_Number);
}

bool MethodTranslator::IsVoidOrNull(const TypeTraits* traits) const {
  return traits && (traits == mpVM->GetVoidTraits() || traits == mpVM->GetNullTraits());
}

TypeTraits* MethodTranslator::StaticTypeOf(const Value& entry) const {
  TypeTraits* t;
  if (entry.IsUndefined()) {
    t = mpVM->GetVoidTraits();
  } else if (entry.IsNull()) {
    t = mpVM->GetNullTraits();
  } else if (entry.IsKind(ValueKind::ObjectTraitsRef) || entry.IsKind(ValueKind::StaticTraitsRef)) {
    t = entry.GetTraits();
  } else {
    t = mpVM->GetObjectTraits(entry);
  }
  // The any type (Class's traits, either side) compares as Object.
  if (!t || t == mpVM->GetClassTraits() || t == CoreInstance(kCore_Class)) return CoreInstance(kCore_Object);
  return t;
}

InstanceTraits* MethodTranslator::InstanceTypeOf(const Value& entry) const {
  TypeTraits* t = StaticTypeOf(entry);
  if (StaticTraits* cls = AsStaticTraits(t)) {
    if (cls == mpVM->GetClassTraits()) return CoreInstance(kCore_Object);
    return cls->GetInstanceTraits() ? cls->GetInstanceTraits() : CoreInstance(kCore_Object);
  }
  return AsInstanceTraits(t);
}

// TypeState - storage

bool TypeState::Init(UInt32 localCount) {
  LocalCount = localCount;
  if (!Registers.Resize(localCount) || !Known.Resize((UPInt(localCount) + 7) / 8)) return false;
  for (UInt8& b : Known) b = 0;
  return true;
}

bool TypeState::CopyFrom(const TypeState& other) {
  if (&other == this) return true;
  LocalCount = other.LocalCount;
  if (!Registers.Resize(0) || !Registers.Append(other.Registers.GetItems(), other.Registers.GetCount()) ||
      !Stack.Resize(0) || !Stack.Append(other.Stack.GetItems(), other.Stack.GetCount()) || !Scopes.Resize(0) ||
      !Scopes.Append(other.Scopes.GetItems(), other.Scopes.GetCount()) || !Known.Resize(other.Known.GetSize()))
    return false;
  for (UPInt i = 0; i < Known.GetSize(); ++i) Known[i] = other.Known[i];
  ++RegisterVersion;
  return true;
}

void TypeState::SetRegisterKnown(UInt32 index, bool known) {
  UInt8& byte = Known[index / 8];
  const UInt8 bit = UInt8(1u << (index % 8));
  byte = known ? UInt8(byte | bit) : UInt8(byte & ~bit);
}

void TypeState::SetRegister(UInt32 index, const Value& entry) {
  Registers[index].Assign(entry);
  Registers[index].SetFlag(Value::kFlag_WithScope | kFlag_Self, false);
  SetRegisterKnown(index, true);
  ++RegisterVersion;
}

bool TypeState::CheckRegister(UInt32 index) const {
  return index < LocalCount || pTranslator->Fail(kError_BadRegister);
}

bool TypeState::Push(const Value& entry) {
  if (Stack.GetCount() >= pTranslator->GetMaxStack()) return pTranslator->Fail(kError_StackOverflow);
  if (Stack.PushBack(entry)) {
    Stack[Stack.GetCount() - 1].SetFlag(Value::kFlag_WithScope, false);
    return true;
  }
  pTranslator->GetVM()->ThrowOutOfMemory();
  return false;
}

bool TypeState::PushType(TypeTraits* traits, Value::NullState state) {
  if (!traits || traits == pTranslator->GetVM()->GetClassTraits()) traits = pTranslator->CoreInstance(kCore_Object);
  if (pTranslator->IsValueType(traits)) state = Value::kNeverNull;
  return Push(MakeTypeEntry(traits, state));
}

bool TypeState::PushInstanceOf(TypeTraits* traits) {
  if (StaticTraits* cls = AsStaticTraits(traits)) {
    traits = cls == pTranslator->GetVM()->GetClassTraits() ? nullptr : cls->GetInstanceTraits();
  }
  if (!traits) traits = pTranslator->CoreInstance(kCore_Object);
  return PushType(traits, pTranslator->IsValueType(traits) ? Value::kNeverNull : Value::kMaybeNull);
}

bool TypeState::Require(UInt32 n) { return Stack.GetCount() >= n || pTranslator->Fail(kError_StackUnderflow); }

bool TypeState::Pop(Value* out) {
  if (!Require(1)) return false;
  Value& top = Stack[Stack.GetCount() - 1];
  if (out) out->Assign(top);
  Stack.Resize(Stack.GetCount() - 1);
  return true;
}

bool TypeState::PopN(UInt32 n) {
  if (!Require(n)) return false;
  Stack.Resize(Stack.GetCount() - n);
  return true;
}

void TypeState::SetTop(TypeTraits* traits, Value::NullState state) {
  if (!traits || traits == pTranslator->GetVM()->GetClassTraits()) traits = pTranslator->CoreInstance(kCore_Object);
  if (pTranslator->IsValueType(traits)) state = Value::kNeverNull;
  Top().Assign(MakeTypeEntry(traits, state));
}

// TypeState - merging

bool TypeState::MergeEntry(MethodTranslator* translator, UInt32 index, TypeState* target, const TypeState* source,
                           Part part, bool* changedOut) {
  ValueArray& targetPart = part == kPart_Stack ? target->Stack : part == kPart_Scope ? target->Scopes : target->Registers;
  const ValueArray& sourcePart =
      part == kPart_Stack ? source->Stack : part == kPart_Scope ? source->Scopes : source->Registers;
  if (index >= targetPart.GetCount() || index >= sourcePart.GetCount()) return translator->Fail(kError_CannotMerge);
  Value& t = targetPart[index];
  const Value& s = sourcePart[index];
  if (part == kPart_Registers) {
    if (!source->IsRegisterKnown(index)) return true;
    if (!target->IsRegisterKnown(index)) {
      target->SetRegister(index, s);
      *changedOut = true;
      return true;
    }
  }
  const UInt32 withScope = t.GetFlags() & Value::kFlag_WithScope;
  if (part == kPart_Scope && withScope != (s.GetFlags() & Value::kFlag_WithScope))
    return translator->Fail(kError_CannotMerge);
  const bool self = (t.GetFlags() & s.GetFlags() & kFlag_Self) != 0;

  CountedValue before(t);
  auto finish = [&]() {
    t.SetFlag(Value::kFlag_WithScope, withScope != 0);
    t.SetFlag(kFlag_Self, self);
    if (!SameEntry(before, t)) *changedOut = true;
    return true;
  };
  VirtualMachine* vm = translator->GetVM();
  TypeTraits* tt = translator->StaticTypeOf(t);
  TypeTraits* ts = translator->StaticTypeOf(s);
  const bool valueType = translator->IsValueType(tt);
  // A reference to x, null state as the entries agree.
  auto refTo = [&](TypeTraits* x) {
    const bool nullable = !translator->IsValueType(x) && (MayBeNull(t) || MayBeNull(s));
    t.Assign(MakeTypeEntry(x, nullable ? Value::kMaybeNull : Value::kNeverNull));
  };

  if (tt == ts) {
    // A value that may be null on either path may be null after the join.
    if (!valueType && MayBeNull(s) && !MayBeNull(t)) refTo(tt);
    return finish();
  }
  InstanceTraits* object = translator->CoreInstance(kCore_Object);
  // null or undefined on one path and a Boolean or number on the other
  // (a for-in variable that starts null and takes the names): either can
  // arrive, so nothing is known of the value.
  auto absent = [&](const Value& v, TypeTraits* type) {
    return v.IsNull() || v.IsUndefined() || translator->IsVoidOrNull(type);
  };
  if ((absent(t, tt) && translator->IsValueType(ts)) || (absent(s, ts) && valueType)) {
    t.Assign(MakeTypeEntry(object, Value::kMaybeNull));
    return finish();
  }
  if (t.IsUndefined()) {
    // undefined on one path and a reference type on the other: may be null.
    t.Assign(MakeTypeEntry(ts, Value::kMaybeNull));
    return finish();
  }
  if (tt == object) return finish();
  if (ts == object) {
    refTo(object);
    return finish();
  }
  auto numeric = [&](TypeTraits* x) {
    return translator->IsCore(x, kCore_Int) || translator->IsCore(x, kCore_UInt) ||
           translator->IsCore(x, kCore_Number);
  };
  if (numeric(tt) && numeric(ts)) {
    t.Assign(MakeTypeEntry(translator->CoreInstance(kCore_Number), Value::kNeverNull));
    return finish();
  }
  const bool tNull = t.IsNull() || tt == vm->GetNullTraits();
  const bool sNull = s.IsNull() || ts == vm->GetNullTraits();
  if (!tNull && !sNull) {
    // The nearest common base along the parent chains, else Object.
    TypeTraits* common = nullptr;
    for (TypeTraits* a = tt; a && !common; a = a->GetParent()) {
      for (TypeTraits* b = ts; b; b = b->GetParent()) {
        if (a == b) {
          common = a;
          break;
        }
      }
    }
    refTo(common ? common : object);
    return finish();
  }
  // A value type never meets null here: that join was made above.
  if (sNull && !tNull) {
    refTo(tt);
    return finish();
  }
  if (tNull && !sNull) {
    t.Assign(MakeTypeEntry(ts, Value::kMaybeNull));
    return finish();
  }
  return finish();
}

}  // namespace AS3
}  // namespace Ambrel
