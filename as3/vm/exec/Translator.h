// The translator: turns one method body's ABC byte code into instruction
// words (Instructions.h) on the method's first run, in one forward pass,
// while it tracks a type entry for every operand-stack, scope-stack and
// register value. Code is cut into blocks at branch targets, exception
// boundaries and after unconditional transfers; states merge where paths
// meet, and merges only widen.
//
// Back edges and exception handlers: a block already translated must
// have been translated under a state that covers every path into it. When
// a backward branch (or a raising instruction inside a try range whose
// handler lies behind it) brings a state that the block's entry state
// does not cover, the entry state is widened, remembered for that offset,
// and the whole method is translated again; widening is bounded, so this
// ends. Code that no path reaches (after a transfer, or a handler whose
// range cannot raise) is passed over like dead code.
//
// Type entries are Values: ObjectTraitsRef (an instance of the traits) or
// StaticTraitsRef (the class object of the class-side traits) with a null
// state, or a constant known at translation time. Undefined is the value
// undefined; a value about which nothing is known is Object, may be null.
//
// Every operand is verified here (registers, stack depths, scope indices,
// pool and method indices, branch and handler targets), so translated
// code never names anything outside the frame or the file; slot ids are
// checked where the receiver's traits are known, else at run time. The
// translator lives only while one method is translated; main thread only.
#ifndef AMBREL_AS3_VM_EXEC_TRANSLATOR_H
#define AMBREL_AS3_VM_EXEC_TRANSLATOR_H

#include "as3/vm/Value.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmContainers.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/Instructions.h"

namespace Ambrel {
namespace AS3 {

class InstanceTraits;
class MethodTranslator;
class Multiname;
class PropertyRef;
class ScriptGlobalObject;
struct SlotEntry;
class StaticTraits;
class TypeTraits;
class VirtualMachine;
struct InterpreterFrame;

// The type entry of a value of the traits: StaticTraitsRef for class-side
// traits (a class object), ObjectTraitsRef otherwise.
Value MakeTypeEntry(TypeTraits* traits, Value::NullState state);

// One type state: what is known of the values at one point of the code.
class TypeState {
 public:
  // Null states of ObjectTraitsRef/StaticTraitsRef entries.
  static constexpr Value::NullState kNeverNull = Value::kNeverNull;
  static constexpr Value::NullState kKnownNull = Value::kKnownNull;
  static constexpr Value::NullState kMaybeNull = Value::kMaybeNull;
  // Merge parts.
  enum Part : UInt32 { kPart_Stack = 0, kPart_Scope = 1, kPart_Registers = 2 };
  // A flag of stack and scope entries only (registers never carry it):
  // the entry's value is the one register 0 holds, in a body that never
  // writes register 0 (MethodTranslator::KeepsSelf), so a scope read of
  // it reads register 0. getlocal0 sets it, copies and pushscope keep it,
  // a merge keeps it only where both paths have it.
  static constexpr UInt32 kFlag_Self = 0x1000;

  explicit TypeState(MethodTranslator* translator) : pTranslator(translator) {}
  ~TypeState() {}
  // Registers sized to localCount (Undefined), stacks empty, bits clear.
  bool Init(UInt32 localCount);
  // Each entry takes its own reference; false when out of memory.
  bool CopyFrom(const TypeState& other);

  // Translates one instruction generically; offset points after the
  // op-code byte on entry and after the operands on return. An error is
  // left pending (the driver stops).
  void TranslateInstruction(UInt32 op, UInt32* offset);

  // Merges source's entry index of the part into target's; false with
  // VerifyError kError_CannotMerge pending when they cannot be merged.
  // *changedOut is set when target's entry (or its register bit) changed.
  static bool MergeEntry(MethodTranslator* translator, UInt32 index, TypeState* target, const TypeState* source,
                         Part part, bool* changedOut);

  // The scope-chain search at translation time. scopeKindOut: 0 an entry
  // of the method's own scope stack, 1 of the outer scope, 2 a global
  // object; scopeIndexOut the entry's position (0 = bottom). false when
  // not found (an exception may be pending).
  bool FindPropertyStatically(PropertyRef* out, const Multiname& name, UInt32* scopeKindOut, UInt32* scopeIndexOut);
  // The entry of the value a slot of traits yields; false with VerifyError
  // kError_ClassNotFound pending when the slot's type cannot be resolved.
  bool SlotResultType(TypeTraits* traits, SlotEntry* slot, Value* out);

  // Operand stack, with the depth verified against the body's max stack.
  UInt32 GetDepth() const { return UInt32(Stack.GetCount()); }
  // false with VerifyError kError_StackOverflow pending past the body's max
  // stack.
  bool Push(const Value& entry);
  // Pushes an ObjectTraitsRef of traits (the any type counts as Object);
  // the null state is forced to never null for the value types.
  bool PushType(TypeTraits* traits, Value::NullState state);
  // The instance type of the class: never null for the value types, may
  // be null otherwise.
  bool PushInstanceOf(TypeTraits* traits);
  // false with VerifyError kError_StackUnderflow pending when fewer than n
  // entries are on the stack. Popped entries are released (out may be null).
  bool Pop(Value* out = nullptr);
  bool PopN(UInt32 n);
  bool Require(UInt32 n);
  // The top entry and the one below it; only after Require.
  Value& Top() { return Stack[Stack.GetCount() - 1]; }
  Value& Next() { return Stack[Stack.GetCount() - 2]; }
  void SetTop(TypeTraits* traits, Value::NullState state);
  // Pops the entries of a multiname's run-time parts: one for a run-time
  // namespace, one for a run-time name (stored in nameOut when given), two for
  // both. false with VerifyError kError_StackUnderflow pending on underflow.
  bool PopRuntimeNameParts(const AbcMultinameInfo& info, Value* nameOut);

  // Registers; false with VerifyError kError_BadRegister pending for an index
  // past the local count.
  bool CheckRegister(UInt32 index) const;
  // Stores entry and sets the register's bit.
  void SetRegister(UInt32 index, const Value& entry);
  bool IsRegisterKnown(UInt32 index) const { return (Known[index / 8] >> (index % 8)) & 1; }
  void SetRegisterKnown(UInt32 index, bool known);

  MethodTranslator* pTranslator;
  ValueArray Registers;
  ValueArray Stack;
  ValueArray Scopes;
  UInt32 LocalCount = 0;
  VmArray<UInt8> Known;
  // Raised whenever a register entry or bit changes (handler merges skip
  // states they have seen unchanged).
  UInt32 RegisterVersion = 0;

 private:
  TypeState(const TypeState&) = delete;
  TypeState& operator=(const TypeState&) = delete;
};

struct TranslatorBlock {
  // Reached: a path from the method's entry (or from an instruction that
  // can raise inside the block's try range) arrives at the block.
  enum : UInt32 { kFlag_Settled = 1, kFlag_Reached = 2 };
  enum : UInt32 { kKind_Dead = 1, kKind_TryStart = 2, kKind_Handler = 4 };

  UInt32 Flags = 0;
  UInt32 Kind = 0;
  TypeState* pState = nullptr;
  UInt32 Start = 0;
  // The state the block's first instruction was translated under; null
  // until the driver reaches the block's start.
  TypeState* pEntry = nullptr;

  bool IsSettled() const { return (Flags & kFlag_Settled) != 0; }
  bool IsReached() const { return (Flags & kFlag_Reached) != 0; }
  bool IsDead() const { return (Kind & kKind_Dead) != 0; }
  bool IsHandler() const { return (Kind & kKind_Handler) != 0; }
};

class MethodTranslator {
 public:
  // Offsets of the offset map that name no instruction start.
  static constexpr UInt32 kNoPosition = 0xFFFFFFFFu;
  // Passes over a method before back-edge widenings fall back to unknown
  // types for every entry of the widened states.
  static constexpr UInt32 kMaxPrecisePasses = 8;

  // Prepares the translation of the frame's method (the entry state); may raise
  // VerifyError kError_ClassNotFound (an unknown parameter type) or
  // kError_BadRegister. Allocated in the VM heap: the code and exception table
  // grow in arrays of the translator until Publish.
  MethodTranslator(VirtualMachine* vm, const InterpreterFrame& frame);
  ~MethodTranslator();

  // Translates unless done; on failure the code is empty and the error
  // pending.
  void Translate();
  bool IsDone() const { return mDone; }
  // Moves the finished code and exception table into the method's empty
  // ones; only after a successful Translate.
  void Publish(LoadedAbcFile::CodeWords* code, VmArray<AbcExceptionInfo>* exceptions);

  // The method's context.
  VirtualMachine* GetVM() const { return mpVM; }
  LoadedAbcFile* GetFile() const { return mpFile; }
  AbcFile* GetAbc() const { return mpAbc; }
  ClassDomain* GetDomain() const;
  UInt32 GetBodyIndex() const { return mBodyIndex; }
  const AbcMethodInfo* GetMethodInfo() const { return mpMethod; }
  const AbcMethodBodyInfo* GetBody() const { return mpBody; }
  TypeTraits* GetDeclaringTraits() const { return mpDeclaringTraits; }
  // The method's outer scope (may be empty, never null).
  const ValueArray& GetOuterScope() const;
  UInt32 GetMaxStack() const { return mMaxStack; }
  // No instruction of the body writes register 0 (setlocal, kill,
  // inclocal, declocal or hasnext2 of it), and every instruction decodes:
  // register 0 holds its entry value throughout.
  bool KeepsSelf() const { return mKeepsSelf; }
  // Writes the read of the method's scope entry index: getlocal0 when the
  // state's entry is register 0's value (kFlag_Self), else getscopeobject.
  bool EmitScopeRead(const TypeState& state, UInt32 index);

  // Code bytes and operand reading; every reader fails with VerifyError
  // kError_NotImplemented pending when the operand runs past the code.
  const UInt8* GetCodeBytes() const { return mpCode; }
  UInt32 GetCodeLength() const { return mCodeLength; }
  bool ReadU30(UInt32* offset, UInt32* valueOut);
  bool ReadU8(UInt32* offset, UInt32* valueOut);
  bool ReadS24(UInt32* offset, SInt32* valueOut);
  // The op-code at offset, or -1 past the code.
  SInt32 PeekOp(UInt32 offset) const { return offset < mCodeLength ? SInt32(mpCode[offset]) : -1; }

  // Operand checks against the file's tables; each raises its VerifyError
  // (kError_PoolIndexOutOfRange, or kError_BadMethod for methods) and answers
  // false or null.
  const AbcMultinameInfo* CheckMultiname(UInt32 index);
  bool CheckStringIndex(UInt32 index);
  bool CheckIntIndex(UInt32 index);
  bool CheckUIntIndex(UInt32 index);
  bool CheckDoubleIndex(UInt32 index);
  bool CheckNamespaceIndex(UInt32 index);
  bool CheckMethodIndex(UInt32 index);
  bool CheckClassIndex(UInt32 index);
  bool CheckExceptionIndex(UInt32 index);

  // Code output.
  UInt32 GetWordCount() const { return UInt32(mpCodeOut->GetSize()); }
  bool Emit(UInt32 word);
  // Records the op word's position and appends it.
  bool BeginInstruction(UInt32 op);
  // Cuts the code back to the last instruction's op word.
  void RemoveLastInstruction();
  // The op word of the last instruction written, or -1 when none (or
  // when it lies before the current block's start, which an instruction
  // never reaches back across).
  SInt32 GetLastOp() const;
  // Rewrites the op word of the last instruction.
  void SetLastOp(UInt32 op);
  // Makes offset current and maps it to the current word count.
  void MarkInstruction(UInt32 offset);
  // Maps an instruction absorbed into the form just written to the
  // current word count; the current offset stays.
  void MarkAbsorbed(UInt32 offset);
  // A block starts at offset (instructions there are never absorbed).
  bool IsBlockStart(UInt32 offset) const;
  // A label at offset starts a block with state; nothing before it is
  // removed or rewritten afterwards.
  bool BeginLabel(UInt32 offset, TypeState* state);

  // Blocks and branches.
  TranslatorBlock* GetBlock(TypeState* state, UInt32 offset, bool afterTransfer, bool look);
  // Writes one branch operand (offset after the operand, relative target,
  // adjustment); false with an error pending.
  bool EmitBranch(UInt32 offsetAfter, TypeState* state, SInt32 relative, SInt32 adjustment);

  // Early binding (EarlyBinding.cpp): true when it translated the
  // instruction (and any it fused) and moved offset past them.
  bool TranslateEarly(UInt32 op, UInt32* offset, TypeState* state);
  // Pushing values known at translation time.
  bool EmitPushObjectConstant(const Value& entry, bool dropPrevious);
  bool EmitPushConstant(const Value& entry, UInt32 slotIndex, bool dropPrevious);
  // The look-ahead for the instruction that consumes a findpropstrict's
  // value (offset after its operand); 2 when none was found.
  UInt32 FindConsumerOp(UInt32 offset);
  bool IsStaticSubtype(const Value& entry, InstanceTraits* traits);
  // Writes pushconstant of object (with its kind tag); false when out of
  // memory.
  bool EmitConstantObject(GcObject* object, ValueKind kind);
  // Runs the initializer of a script global object that has not run;
  // false with the error pending.
  bool RunDefiningScript(ScriptGlobalObject* global);

  // Type helpers shared by both translation halves.
  // The static type of an entry: the traits it holds, the core instance
  // traits of a constant, void's for Undefined; the any type becomes
  // Object's instance traits.
  TypeTraits* StaticTypeOf(const Value& entry) const;
  // The same, seen from the instance side: the instance traits of a
  // class constant or StaticTraitsRef.
  InstanceTraits* InstanceTypeOf(const Value& entry) const;
  bool IsValueType(const TypeTraits* traits) const;
  bool IsCore(const TypeTraits* traits, UInt32 coreClass) const;
  bool IsVoidOrNull(const TypeTraits* traits) const;
  // Instance traits of a core class (CoreClass).
  InstanceTraits* CoreInstance(UInt32 coreClass) const;

 private:
  friend class TypeState;
  struct Fixup {
    UInt32 Position;
    SInt32 Adjustment;
  };
  struct Widening {
    UInt32 Offset;
    TypeState* pState;  // owned by the translator
  };
  struct HandlerSeen {
    const TypeState* pState;
    UInt32 Version;
  };

  // Driver.
  void Run(UInt32 start, TranslatorBlock* source);
  void SkipDeadCode(UInt32* offset);
  bool SkipOperands(UInt32 op, UInt32* offset);
  bool EnterBlock(TranslatorBlock* block, TranslatorBlock* from, bool fallsThrough);
  // An exception can arise in the instruction at offset.
  bool CanRaiseAt(UInt32 offset) const;
  // A path with state source arrives at block (not translated yet).
  bool MergeInto(TranslatorBlock* block, const TypeState* source);
  // exceptionEdge: only the registers meet (a handler starts with its
  // caught value and no scopes of the method).
  bool MergeStates(TypeState* target, const TypeState* source, bool exceptionEdge, bool* changedOut);
  // Back edges and handlers behind the current point.
  bool CheckCovered(TranslatorBlock* block, const TypeState* incoming, bool exceptionEdge);
  bool MergeIntoHandlers(TypeState* state);
  bool ApplyWidening(TranslatorBlock* block);
  bool RecordWidening(UInt32 offset, const TypeState* state);
  bool ForceBlock(UInt32 offset);

  bool Prepare();
  bool ScanKeepsSelf();
  bool StartPass();
  void ResetPass();
  bool ResolveFixups();
  bool BuildExceptionTable(VmArray<AbcExceptionInfo>* table);
  TypeState* NewState();
  // Owns block and makes it the block starting at its offset; false
  // (block freed) when out of memory.
  bool AddBlock(TranslatorBlock* block);
  TranslatorBlock* FindBlockAt(UInt32 offset) const;
  bool Fail(SInt32 errorId);

  VirtualMachine* mpVM;
  const InterpreterFrame& mFrame;
  // The words and the table being built; mpCodeOut and mpExceptionsOut
  // point at them.
  LoadedAbcFile::CodeWords mCodeWords;
  VmArray<AbcExceptionInfo> mExceptionTable;
  LoadedAbcFile::CodeWords* mpCodeOut;
  VmArray<AbcExceptionInfo>* mpExceptionsOut;
  UInt32 mCurrentOffset = 0;
  const UInt8* mpCode = nullptr;
  UInt32 mCodeLength = 0;
  TranslatorBlock* mpCurrentBlock = nullptr;
  VmArray<UInt32> mInstructionStarts;
  VmArray<Fixup> mFixups;
  VmArray<UInt32> mOffsetMap;  // code length + 1 entries
  VmArray<TypeState*> mStates;
  VmArray<TranslatorBlock*> mOwnedBlocks;  // every block of the pass
  bool mDone = false;

  LoadedAbcFile* mpFile = nullptr;
  AbcFile* mpAbc = nullptr;
  const AbcMethodInfo* mpMethod = nullptr;
  const AbcMethodBodyInfo* mpBody = nullptr;
  UInt32 mMethodIndex = 0;
  UInt32 mBodyIndex = 0;
  UInt32 mMaxStack = 0;
  TypeTraits* mpDeclaringTraits = nullptr;
  CountedValue mCallee;
  TypeState* mpEntryState = nullptr;
  // Word count at the latest block start: instructions before it are
  // never removed or rewritten.
  UInt32 mBarrierWord = 0;
  VmArray<Widening> mWidenings;
  VmArray<UInt32> mForcedBlocks;
  VmArray<HandlerSeen> mHandlerSeen;  // one per exception entry
  VmArray<TranslatorBlock*> mHandlerBlocks;
  VmArray<TranslatorBlock*> mBlockAt;  // the block starting at each offset
  SInt32 mLastAbcOp = -1;
  UInt32 mPass = 0;
  bool mRestart = false;
  bool mPrepared = false;
  bool mKeepsSelf = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_TRANSLATOR_H
