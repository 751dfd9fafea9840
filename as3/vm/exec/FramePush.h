// The VM's direct push of an ABC method frame (VirtualMachine::
// PushStackFrame), put into each of its callers: the call operations, the
// interpreter's loop and the library's calls of script functions.
#ifndef AMBREL_AS3_VM_EXEC_FRAMEPUSH_H
#define AMBREL_AS3_VM_EXEC_FRAMEPUSH_H

#include <cstddef>
#include <cstring>
#include <new>
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {
namespace AS3 {

// The frame plan of a script function's method body; null when it has
// none. Inline: OpCall asks it at each call of a function without a plan.
inline const AbcFramePlan* FindFunctionPlan(FunctionObjectBase* function) {
  LoadedAbcFile* file = nullptr;
  UInt32 methodIndex = 0;
  const AbcMethodInfo* method =
      function->GetAbcMethod(&file, &methodIndex) ? file->GetMethodInfo(methodIndex) : nullptr;
  return method && method->BodyIndex >= 0 ? file->GetFramePlan(UInt32(method->BodyIndex)) : nullptr;
}

// Stores for the results of the inline instructions and for the
// registers of a direct push. The next instruction copies a Value with
// wide loads (two words at a time); a result written with narrower stores
// cannot be forwarded to such a load and stalls it, so results are
// written two whole words at a time: word 0 with word 1 (the kind, no
// flags, no proxy), word 2 with word 3 (the payload; word 3 means nothing
// for the primitive kinds and becomes 0, as the Init calls leave it).
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
typedef UPInt WordPair __attribute__((vector_size(2 * sizeof(UPInt))));
static_assert(offsetof(Value, mpWeakProxy) == sizeof(UPInt) && offsetof(Value, mPayload) == 2 * sizeof(UPInt) &&
                  offsetof(Value, mPayload2) == 3 * sizeof(UPInt),
              "a Value is four words");
// The pair {word, 0}. On x86-64 it is made in a vector register straight
// from the word: a pair built in memory from two stores would itself stall
// its wide load.
inline void StoreWordAndZero(void* at, UPInt word) {
#if defined(__x86_64__) && defined(__SSE2__)
  _mm_storeu_si128(static_cast<__m128i*>(at), _mm_cvtsi64_si128(static_cast<long long>(word)));
#else
  const WordPair pair = {word, 0};
  std::memcpy(at, &pair, sizeof pair);
#endif
}
inline void SetPayloadBits(Value* v, UPInt bits) { StoreWordAndZero(&v->mPayload, bits); }
inline void InitPrimitive(Value* v, ValueKind kind, UPInt bits) {
  StoreWordAndZero(v, UPInt(kind));
  StoreWordAndZero(&v->mPayload, bits);
}
#else
inline void SetPayloadBits(Value* v, UPInt bits) {
  v->mPayload.Bits = bits;
  v->mPayload2.Bits = 0;
}
inline void InitPrimitive(Value* v, ValueKind kind, UPInt bits) {
  v->mFlags = UInt32(kind);
  v->mpWeakProxy = nullptr;
  SetPayloadBits(v, bits);
}
#endif
// Raw copy of v into out (Undefined) with its reference.
// The native record at method-table entry index of a strong, non-null
// Object receiver; null for another kind of receiver, a table not made
// yet, an entry past it or one not native.
AMB_ALWAYS_INLINE const NativeMethodRecord* NativeRecordOfObject(const Value& self, UInt32 index) {
  if ((self.GetFlags() & (Value::kKindMask | Value::kFlag_Weak)) != UInt32(ValueKind::Object) ||
      !self.mPayload.pObject)
    return nullptr;
  const MethodTable* table = static_cast<ScriptObject*>(self.mPayload.pObject)->GetTraits()->PeekMethodTable();
  if (!table || index >= table->GetCount() || !table->GetEntry(index).IsKind(ValueKind::Thunk)) return nullptr;
  return table->GetEntry(index).GetThunk();
}

AMB_ALWAYS_INLINE void CopyCountedValue(Value* out, const Value& v) {
  *out = v;
  if (!v.HoldsReference()) return;
  if (v.IsWeak())
    out->AddRefWeakProxy();
  else if (IsScriptObjectKind(v.GetKind()))
    v.mPayload.pObject ? v.mPayload.pObject->AddRef() : void();
  else
    out->AddRefPayload();
}

// Copies arg into the raw register when its kind is kind (one of Boolean,
// Int, UInt, Number and String, the parameter's own coercion): a
// String's reference goes with the raw copy. False, the register left
// as it was, for any other kind.
AMB_ALWAYS_INLINE bool TakeOwnKindArgument(UInt32 kind, const Value& arg, Value* reg) {
  if (UInt32(arg.GetKind()) != kind) return false;
  switch (ValueKind(kind)) {
    case ValueKind::Boolean:
      InitPrimitive(reg, ValueKind::Boolean, arg.GetBool() ? 1 : 0);
      break;
    case ValueKind::Int:
    case ValueKind::UInt:
      InitPrimitive(reg, ValueKind(kind), UPInt(arg.GetUInt()));
      break;
    case ValueKind::Number:
      reg->InitNumber(arg.GetNumber());
      break;
    default:
      *reg = arg;
      break;
  }
  return true;
}

AMB_ALWAYS_INLINE bool VirtualMachine::PushStackFrame(const AbcFramePlan* plan, UInt32 argc, Value* calleeSlot,
                                                      const Value& callee, const ValueArray* outerScope,
                                                      TypeTraits* declaringTraits, bool thisIsSet) {
  Value* const self = mOperands.GetTop() - argc;
  Value* const taken = calleeSlot ? calleeSlot : self;
  return PushFrameAt(plan, argc, taken - 1, self, self + 1, calleeSlot != nullptr, callee, outerScope,
                     declaringTraits, thisIsSet);
}

AMB_ALWAYS_INLINE bool VirtualMachine::PushFrameAt(const AbcFramePlan* plan, UInt32 argc, Value* base,
                                                   const Value* self, const Value* args, bool calleeTaken,
                                                   const Value& callee, const ValueArray* outerScope,
                                                   TypeTraits* declaringTraits, bool thisIsSet) {
  // The run's state as ExecuteValue and the push check it (the frame
  // limit below: the records in use never pass kMaxFrames).
  static_assert(kMaxFrames % kFrameChunk == 0, "frame chunks end at the frame limit");
  if (mNativeDepth >= kMaxNativeDepth || mRunDepth == 0 || mRunTerminated) return false;
  if (plan->ExactArgc != argc) return false;
  LoadedAbcFile* const file = plan->pFile;
  if (plan->ArgKindsState != LoadedAbcFile::FramePlan::kArgKindsKnown) {
    if (plan->ArgKindsState == LoadedAbcFile::FramePlan::kArgKindsNever) return false;
    file->PlanArgumentKinds(plan);
    if (plan->ArgKindsState != LoadedAbcFile::FramePlan::kArgKindsKnown) return false;
  }
  AMB_ASSERT(base < mOperands.GetTop() + 1);
  // The time check is not due, the record and the stacks have room.
  // At least 1: this has a register.
  const UInt32 registerCount = plan->RegisterCount;
  if (mTimeCheckCountdown == 1 || mFrameCount >= mFrameChunksInUse * kFrameChunk ||
      !mOperands.HasRoomAboveValue(base, plan->MaxStack + 1) || !mRegisters.HasRoomForSome(registerCount))
    return false;
  // Each argument a primitive or a String of its parameter's type: the
  // coercion is the Value itself. It is copied into the register room,
  // still free storage, as it is checked (a String's reference moves
  // from the stack slot with it); a mismatch leaves nothing done. One and
  // two arguments, the common counts, take no loop.
  Value* const registers = mRegisters.GetFree();
  switch (argc) {
    case 0:
      break;
    case 1:
      if (!TakeOwnKindArgument(plan->ArgKinds[0], args[0], &registers[1])) return false;
      break;
    case 2:
      if (!TakeOwnKindArgument(plan->ArgKinds[0], args[0], &registers[1]) ||
          !TakeOwnKindArgument(plan->ArgKinds[1], args[1], &registers[2]))
        return false;
      break;
    default:
      for (UInt32 i = 1; i <= argc; ++i) {
        if (!TakeOwnKindArgument(plan->ArgKinds[i - 1], args[i - 1], &registers[i])) return false;
      }
      break;
  }
  // Nothing below can fail.
  --mTimeCheckCountdown;

  // The record after the top one (a chunk's records lie side by side).
  InterpreterFrame* const slot = mFrameCount % kFrameChunk != 0 ? mpTopFrame + 1 : GetFrame(mFrameCount);
  InterpreterFrame* frame = ::new (static_cast<void*>(slot)) InterpreterFrame(InterpreterFrame::kDirect);
  Value* const entered = mRegisters.EnterRawInSegment(registerCount, &frame->RegisterMark);
  AMB_ASSERT(entered == registers);
  (void)entered;
  // this and the arguments move from the stack into their registers (the
  // callee's operands start where they lay); the other registers start
  // Undefined.
  AMB_ASSERT(!thisIsSet || (!self->IsUndefined() && !self->IsNull()));
  if (thisIsSet || (!self->IsUndefined() && !self->IsNull())) {
    registers[0] = *self;
  } else {
    // As BindCheckedArguments: the outer scope's first object.
    registers[0].InitObject(outerScope && outerScope->GetCount() > 0 ? GetScriptObject((*outerScope)[0]) : nullptr);
  }
  // (Bodies whose registers are this and the arguments fill none.)
  if (registerCount > argc + 1) {
    for (UInt32 i = argc + 1; i < registerCount; ++i) InitPrimitive(&registers[i], ValueKind::Undefined, 0);
  }

  // The record, each field written once (Callee into raw storage).
  if (calleeTaken) {
    // The slot's reference is the record's now.
    static_cast<Value&>(frame->Callee) = callee;
  } else {
    CopyCountedValue(&frame->Callee, callee);
  }
  // This is read only while the outer scope is empty (the current global
  // object); outer scopes only grow.
  if (!outerScope || outerScope->GetCount() == 0) CopyCountedValue(&frame->This, registers[0]);
  frame->DiscardResult = false;
  frame->Restores = true;
  frame->BorrowsScopeEntry = false;
  frame->LendsThis = false;
  frame->ScopeBase = UInt32(mScopeStack.GetCount());
  frame->pVM = this;
  // pFile, pDomain, MethodIndex, BodyIndex and pMethod, as the plan has
  // them.
  static_assert(offsetof(InterpreterFrame, pDomain) - offsetof(InterpreterFrame, pFile) ==
                        offsetof(AbcFramePlan, pDomain) - offsetof(AbcFramePlan, pFile) &&
                    offsetof(InterpreterFrame, MethodIndex) - offsetof(InterpreterFrame, pFile) ==
                        offsetof(AbcFramePlan, MethodIndex) - offsetof(AbcFramePlan, pFile) &&
                    offsetof(InterpreterFrame, BodyIndex) - offsetof(InterpreterFrame, pFile) ==
                        offsetof(AbcFramePlan, BodyIndex) - offsetof(AbcFramePlan, pFile) &&
                    offsetof(InterpreterFrame, pMethod) - offsetof(InterpreterFrame, pFile) ==
                        offsetof(AbcFramePlan, pMethod) - offsetof(AbcFramePlan, pFile),
                "the plan's method fields lie as the record's");
  std::memcpy(static_cast<void*>(&frame->pFile), &plan->pFile,
              offsetof(AbcFramePlan, pMethod) + sizeof plan->pMethod - offsetof(AbcFramePlan, pFile));
  AMB_ASSERT(frame->pFile == file && frame->pDomain == file->GetClassDomain() &&
             frame->MethodIndex == plan->MethodIndex && frame->BodyIndex == plan->BodyIndex &&
             frame->pMethod == plan->pMethod);
  frame->pPlan = plan;
  frame->pOuterScope = outerScope;
  frame->pDeclaringTraits = declaringTraits;
  mOperands.SetTop(base);
  mOperands.EnterInSegment(plan->MaxStack + 1, &frame->OperandMark);
  frame->pStackBase = base;
  // As PeekMethodCode, from the plan's entry.
  AMB_ASSERT(plan->pCode == (plan->BodyIndex < file->GetTranslatedCode().GetSize()
                                 ? &file->GetTranslatedCode()[plan->BodyIndex]
                                 : nullptr));
  const LoadedAbcFile::CodeWords* code = plan->pCode;
  const UPInt codeSize = code ? code->GetSize() : 0;
  frame->pCode = codeSize != 0 ? code->GetDataPtr() : nullptr;
  frame->CodeSize = UInt32(codeSize);
  frame->ResumePosition = 0;
  frame->pRegisters = registers;
  frame->RegisterCount = registerCount;
  frame->MaxStack = plan->MaxStack;
  frame->pSavedDefaultXmlNamespace = TakeDefaultXmlNamespace();
  // As CommitFrame.
  mpTopFrame = frame;
  ++mFrameCount;
  return true;
}

AMB_ALWAYS_INLINE bool VirtualMachine::PushMethodFrameFromStack(UInt32 index, UInt32 argc) {
  Value* const self = mOperands.GetTop() - argc;
  return PushMethodFrame(index, argc, self - 1, *self, self + 1);
}

AMB_ALWAYS_INLINE bool VirtualMachine::PushMethodFrame(UInt32 index, UInt32 argc, Value* base, const Value& receiver,
                                                       const Value* args) {
  // A strong reference of a script object kind (a weak one's flag puts
  // it past the kinds' range).
  static_assert(UInt32(ValueKind::ThunkFunction) - UInt32(ValueKind::Object) == 3 &&
                    Value::kFlag_Weak > Value::kKindMask,
                "the script object kinds are Object to ThunkFunction");
  if (UInt32(receiver.mFlags & (Value::kKindMask | Value::kFlag_Weak)) - UInt32(ValueKind::Object) > 3 ||
      !receiver.mPayload.pObject)
    return false;
  AMB_ASSERT(IsScriptObjectKind(receiver.GetKind()) && !receiver.IsWeak());
  TypeTraits* const traits = static_cast<ScriptObject*>(receiver.mPayload.pObject)->GetTraits();
  const MethodTable* table = traits->PeekMethodTable();
  const AbcFramePlan* plan = table ? table->PeekCallPlan(index) : nullptr;
  if (!plan) return false;
  // A recorded plan is an ABC method entry's.
  TypeTraits* declaring = table->GetEntry(index).GetIndexTraits();
  Value callee;
  callee.InitVTableInd(index, traits);
  return PushFrameAt(plan, argc, base, &receiver, args, false, callee, &declaring->GetValueArray(), declaring, true);
}

AMB_ALWAYS_INLINE bool VirtualMachine::PushFunctionFrameFromStack(UInt32 argc) {
  Value* const calleeSlot = mOperands.GetTop() - SPInt(argc) - 1;
  return PushFunctionFrame(argc, calleeSlot, calleeSlot[1], calleeSlot + 2);
}

AMB_ALWAYS_INLINE bool VirtualMachine::PushFunctionFrame(UInt32 argc, Value* calleeSlot, const Value& self,
                                                         const Value* args) {
  if (!calleeSlot->IsKind(ValueKind::Function) || calleeSlot->IsWeak() || self.IsUndefined() || self.IsNull() ||
      !calleeSlot->mPayload.pObject)
    return false;
  FunctionObjectBase* function = static_cast<ScriptObject*>(calleeSlot->mPayload.pObject)->AsFunctionObject();
  const AbcFramePlan* plan = function ? function->PeekCallPlan() : nullptr;
  if (!plan) return false;
  // The function without a count of its own: the push takes over the
  // slot's reference.
  Value callee;
  callee.InitObjectKind(ValueKind::Function, nullptr);
  callee.mPayload.pObject = function;
  return PushFrameAt(plan, argc, calleeSlot - 1, &self, args, true, callee, function->PeekCallScope(), nullptr, true);
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_FRAMEPUSH_H
