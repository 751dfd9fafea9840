// The virtual machine: the root of all ActionScript 3 state of one movie.
// It holds the services every part reaches through it (heap, interned
// strings, collector, host log), the execution state shared by all calls
// (operand, register and scope stacks, call frames, the pending
// exception, the default XML namespace), the class domains, the four
// well-known namespaces, the class-side traits of the core classes, the
// global objects and the loaded ABC files.
//
// Errors are never native exceptions: an operation that can raise
// reports success as a bool (false: an exception is pending: flag and
// Value) and its caller releases what it holds and returns.
//
// The core classes come from the class library through a table of
// factories given at construction. Main thread only.
#ifndef AMBREL_AS3_VM_VIRTUALMACHINE_H
#define AMBREL_AS3_VM_VIRTUALMACHINE_H

#include "as3/vm/BuiltinNames.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/ErrorIds.h"
#include "as3/vm/NativeRecords.h"
#include "as3/vm/PropertyCache.h"
#include "as3/vm/PropertyRef.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VmStacks.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {

class StringBuffer;
class TickSource;

namespace Vyx {
class MovieDef;
class MovieImpl;
class ScriptRootBase;
}  // namespace Vyx

namespace AS3 {

struct AbcFramePlan;
class AbcFile;
class GlobalObject;
class XmlSupport;

// The output channel of the VM into the host's log.
class HostLog {
 public:
  enum : UInt32 { kType_UncaughtException = 1, kType_Notice = 2 };
  virtual ~HostLog() {}
  virtual void Output(UInt32 type, const char* text) = 0;
  virtual bool Query() const { return false; }
};

// ABC files loaded at construction.
class AbcSource {
 public:
  virtual ~AbcSource() {}
  virtual UInt32 GetCount() const = 0;
  virtual AbcFile* GetAt(UInt32 index) const = 0;
};

// The core classes, in the order the VM builds them.
enum CoreClass : UInt32 {
  kCore_Class,
  kCore_Object,
  kCore_Namespace,
  kCore_Function,
  kCore_Boolean,
  kCore_Number,
  kCore_Int,
  kCore_UInt,
  kCore_String,
  kCore_Array,
  kCore_QName,
  kCore_Catch,
  kCore_Vector,
  kCore_VectorInt,
  kCore_VectorUInt,
  kCore_VectorNumber,
  kCore_VectorString,
  kCore_ApplicationDomain,
  kCore_Domain,
  kCoreClassCount
};

// What the VM needs of the class library to construct itself.
struct CoreLibrary {
  // Class-side traits of each core class (with instance traits; one
  // count for the VM). A null factory or result fails construction.
  ClassFactory Classes[kCoreClassCount];
  // The method-closure traits (instance traits of Function closures).
  InstanceTraits* (*MakeMethodClosureTraits)(VirtualMachine* vm);
  // The traits of the VM's global object, and the object itself.
  TypeTraits* (*MakeGlobalTraits)(VirtualMachine* vm);
  GlobalObject* (*MakeGlobalObject)(VirtualMachine* vm, TypeTraits* globalTraits);
  // The enabled E4X support object; null keeps E4X off.
  XmlSupport* (*MakeXmlSupport)(VirtualMachine* vm);
  // isPrototypeOf, hasOwnProperty and propertyIsEnumerable of Object,
  // added to Class, Object and Namespace.
  const NativeMethodRecord* pObjectStandardMethods;
  const NativeClassRecord* pObjectRecord;
  // The function of an ABC method (newfunction): a Function Value in raw
  // storage out, saving outerScope (may be null) and the running frame's
  // scope entries; false with an error pending.
  bool (*MakeScriptFunction)(VirtualMachine* vm, LoadedAbcFile* file, UInt32 methodIndex,
                             const ValueArray* outerScope, ScriptObject* global, Value* out);
  // The master table that the library's global object enters: one class
  // record per built-in class the VM makes on first lookup
  // (null-terminated; may be null).
  const NativeClassRecord* const* pClassTable;
};

// The description of an error to raise: its id and "Error #<id>".
class ErrorInfo {
 public:
  ErrorInfo(SInt32 id, VirtualMachine* vm);
  // The message "Error #<id>: " and the table's text of id, its printf
  // directives filled from the arguments; "Error #<id>" alone when the
  // table gives no text or the message cannot be interned.
  static ErrorInfo WithText(VirtualMachine* vm, SInt32 id, ...);
  SInt32 Id;
  ScriptString Message;
};

class VirtualMachine : public NewOverrideBase {
 public:
  static constexpr UInt32 kMaxFrames = 128;
  // Calls of values nested in native code (a native member calling back into
  // script or native code): past this, Error kError_StackOverflow as for
  // frames.
  static constexpr UInt32 kMaxNativeDepth = 256;
  static constexpr UInt32 kFrameChunk = 64;

  VirtualMachine(HostLog* log, AbcSource* abcSource, const BuiltinNames* names, CycleCollector* collector,
                 const CoreLibrary* library);
  virtual ~VirtualMachine();
  virtual bool Query() const { return false; }
  // The script root of the movie this VM runs; null for a VM of no movie.
  virtual Vyx::ScriptRootBase* GetMovieScriptRoot() const { return nullptr; }

  // Construction finished (false when a core class could not be made).
  bool IsInitialised() const { return mInitialised; }
  bool IsDestroying() const { return mDestroying; }
  bool IsLoading() const { return mLoading; }
  void SetLoading(bool loading) { mLoading = loading; }

  // Services.
  Heap* GetHeap() const { return mpHeap; }
  CycleCollector* GetCollector() const { return mpCollector; }
  // The id of a new traits (TypeTraits::GetId).
  UInt64 NextTraitsId() { return ++mLastTraitsId; }
  HostLog* GetHostLog() const { return mpHostLog; }
  // The movie the VM plays in (timers, clock); null without one.
  Vyx::MovieImpl* GetMovie() const { return mpMovie; }
  void SetMovie(Vyx::MovieImpl* movie) { mpMovie = movie; }
  const BuiltinNames& GetNames() const { return *mpNames; }
  ScriptStringManager* GetStringManager() const { return mpNames->GetStringManager(); }
  const ScriptString& GetName(BuiltinName name) const { return mpNames->Get(name); }
  ScriptString GetEmptyString() const { return mpNames->Get(kName_Empty); }
  // Interned; invalid handle when out of memory.
  ScriptString Intern(const char* text, UPInt size) const;
  ScriptString Intern(const char* text) const;
  // Text owned by the caller for as long as the node lives.
  ScriptString InternConst(const char* text) const;
  XmlSupport* GetXmlSupport() const { return mpXmlSupport; }
  const CoreLibrary* GetLibrary() const { return mpLibrary; }
  bool IsE4XEnabled() const;

  // Property nesting: read-only slots may be written while above 0.
  UInt32 GetPropertyNesting() const { return mPropertyNesting; }
  void EnterPropertyInit() { ++mPropertyNesting; }
  void LeavePropertyInit() { --mPropertyNesting; }

  // Stacks.
  OperandStack& GetOperandStack() { return mOperands; }
  RegisterStack& GetRegisterStack() { return mRegisters; }
  ValueArray& GetScopeStack() { return mScopeStack; }
  // Moves a native result onto the operand stack: the result becomes
  // Undefined without a release.
  void PushResult(Value* result) { mOperands.PushMove(result); }

  // Frames.
  UInt32 GetFrameCount() const { return mFrameCount; }
  // Moves on whenever a capture-phase event listener is added: a dispatch
  // that knows which ancestors listen in the capture phase knows it still
  // holds.
  UInt32 GetCaptureListenerStamp() const { return mCaptureListenerStamp; }
  void OnCaptureListenerAdded() { ++mCaptureListenerStamp; }
  UInt32 GetNativeDepth() const { return mNativeDepth; }
  InterpreterFrame* GetFrame(UInt32 index) const {
    return &mpFrameChunks[index / kFrameChunk][index % kFrameChunk];
  }
  InterpreterFrame* GetTopFrame() const { return mpTopFrame; }
  // The next frame record (raw) once it is filled, or null with Error
  // kError_StackOverflow thrown at kMaxFrames (or out of memory).
  InterpreterFrame* ReserveFrame();
  // Counts a frame filled in the reserved record.
  void CommitFrame() {
    // A chunk's records lie side by side.
    mpTopFrame = mFrameCount % kFrameChunk != 0 ? mpTopFrame + 1 : GetFrame(mFrameCount);
    ++mFrameCount;
  }
  // Drops the top frame's count; its record is the caller's to destroy.
  void PopFrame() {
    --mFrameCount;
    mpTopFrame = mFrameCount % kFrameChunk != 0 ? mpTopFrame - 1 : mFrameCount ? GetFrame(mFrameCount - 1) : nullptr;
  }
  // Pushes the frame of a call of the method body bodyIndex of file, without
  // running it: Error kError_StackOverflow at kMaxFrames; VerifyError
  // kError_NotImplemented for a body or method index past the file's tables or
  // a body too large for the stacks; the binding errors of the arguments
  // (kError_ClassNotFound, kError_CoercionFailed, kError_ArgumentCount).
  // Nothing is pushed when an exception is pending afterwards.
  void PushCallFrame(const Value& callee, LoadedAbcFile* file, UInt32 bodyIndex, const Value& thisValue, UInt32 argc,
                     Value* argv, bool discardResult, const ValueArray* outerScope, TypeTraits* declaringTraits);
  // PushCallFrame, not discarding the result, for a call whose this Value
  // and arguments lie on top of the operand stack (the last argument at
  // the top; a callee's Value in calleeSlot, just below this, when not
  // null), where nothing can fail: the body binds exactly, each argument
  // is a primitive of its parameter's type, the run's time check is not
  // due and the frame table and the stacks have room. Those Values then
  // move into the frame (callee is copied, or, with a calleeSlot, names
  // the slot's object and takes over the slot's reference;
  // an undefined or null this gives the outer scope's first object) and
  // the result is true; any other call gets false with nothing done.
  // ExecuteValue's call of a script function that is not in push mode,
  // with this and the arguments pushed for PushStackFrame and the frame
  // run for its result; false (nothing done) when that push does not
  // apply.
  bool ExecuteFunctionFromStack(FunctionObjectBase* function, const Value& thisValue, Value* result, UInt32 argc,
                                const Value* argv);
  // A script function that library code calls many times (a sort's
  // comparator): its body's frame plan and its outer scope, found once.
  // Empty (pPlan null) for any other callee, a weak one included; valid
  // while the callee is held (its file keeps the plan).
  struct RepeatedCall {
    FunctionObjectBase* pFunction = nullptr;
    const AbcFramePlan* pPlan = nullptr;
    const ValueArray* pOuterScope = nullptr;
  };
  void PrepareRepeatedCall(const Value& callee, RepeatedCall* call);
  // ExecuteValue(callee, thisValue, result, argc, argv, false) for the
  // callee call was prepared from, without its per-call lookups when the
  // direct push applies.
  void ExecuteRepeatedCall(const RepeatedCall& call, const Value& callee, const Value& thisValue, Value* result,
                           UInt32 argc, Value* argv);
  // (Defined in exec/FramePush.h, which its callers include.)
  // plan is the callee body's (its file's GetFramePlan); thisIsSet tells
  // that the caller found this neither undefined nor null.
  inline bool PushStackFrame(const AbcFramePlan* plan, UInt32 argc, Value* calleeSlot, const Value& callee,
                             const ValueArray* outerScope, TypeTraits* declaringTraits, bool thisIsSet);
  // PushStackFrame with this read from self and the arguments from args
  // and the callee's operands starting just above base (the stack's top
  // or below it): each Value is copied raw into its register, a
  // reference moving with it, as from the stack slots that a push from
  // the stack leaves to the callee; calleeTaken tells that the record
  // takes over callee's reference.
  inline bool PushFrameAt(const AbcFramePlan* plan, UInt32 argc, Value* base, const Value* self, const Value* args,
                          bool calleeTaken, const Value& callee, const ValueArray* outerScope,
                          TypeTraits* declaringTraits, bool thisIsSet);
  // The direct pushes of callmethod (the receiver's method-table entry
  // index) and of call (the function below the receiver) with their
  // operands on the stack, for a callee whose plan is recorded already;
  // false with nothing done otherwise. (Also in exec/FramePush.h.)
  inline bool PushMethodFrameFromStack(UInt32 index, UInt32 argc);
  // Those pushes with the receiver and arguments read where they lie
  // (PushFrameAt's self and args) and the callee's operands above base;
  // the function's slot is the stack's.
  inline bool PushMethodFrame(UInt32 index, UInt32 argc, Value* base, const Value& receiver, const Value* args);
  inline bool PushFunctionFrame(UInt32 argc, Value* calleeSlot, const Value& self, const Value* args);
  // The callmethod of a pushconstant_lent receiver (Interpreter.cpp): the
  // direct push's callee borrows it, or the general call gets it counted.
  // LendOrCountTopThis serves every direct push of an uncounted receiver
  // that outlives the callee.
  inline void LendReceiver();
  inline void LendOrCountTopThis();
  inline void CountLentReceiver(Value* slot);
  inline bool PushFunctionFrameFromStack(UInt32 argc);
  // callmethod of a native entry (a thunk) of a strong object receiver's
  // table inside a run, with the receiver and arguments left on the stack
  // while the thunk runs: true when done (the result pushed, or an error
  // pending with the operands gone); false with nothing done where the
  // general path must run (and raise its errors).
  bool CallNativeEntryFromStack(UInt32 index, UInt32 argc);
  // CallNativeEntryFromStack of callmethod with no arguments whose
  // receiver a register holds and the getlocal before it did not push:
  // the thunk runs on an uncounted copy of the register (which no callee
  // can change), so the push's count and the receiver's release are left
  // out; the result is pushed as there, and false means nothing was done.
  bool CallNativeEntryOfHeld(UInt32 index, const Value& held);
  // The native entry at index of a strong object receiver's table that
  // those two may run with argc arguments; null where the general path
  // must run.
  const NativeMethodRecord* FindNativeEntry(const Value& self, UInt32 index, UInt32 argc) const;
  // Ends the top frame: its record gives back what it reserved and is
  // destroyed. No frame: nothing happens.
  AMB_ALWAYS_INLINE void PopTopFrame() {
    InterpreterFrame* top = GetTopFrame();
    if (!top) return;
    if (top->Restores) {
      PopRestoringTopFrame();
      return;
    }
    PopFrame();
    top->~InterpreterFrame();
  }
  // PopTopFrame of a top frame that restores (one a direct push or the
  // loop entered). The record is raw storage afterwards: its exit's
  // marks on it (Restores, pRegisters) are left unwritten.
  AMB_ALWAYS_INLINE void PopRestoringTopFrame() {
    InterpreterFrame* top = GetTopFrame();
    AMB_ASSERT(top && top->Restores);
    PopFrame();
    LeaveStacks(top);
    top->DestroyLeft();
  }
  // A restoring frame's exit (InterpreterFrame::Exit): the operand and
  // register stacks are left, the scope stack is cut back and the
  // caller's default XML namespace is the VM's again; frame then
  // restores nothing.
  void LeaveFrame(InterpreterFrame* frame) {
    frame->Restores = false;
    LeaveStacks(frame);
    frame->LendsThis = false;
    frame->pRegisters = nullptr;
  }
  // LeaveFrame's work on the stacks and the namespace: frame's saved
  // namespace is null afterwards.
  AMB_ALWAYS_INLINE void LeaveStacks(InterpreterFrame* frame) {
    AMB_ASSERT(!frame->BorrowsScopeEntry || CheckBorrowedScopeEntry(*frame));
    // A lent register 0 is left unreleased with the others' storage; the
    // flag is cleared by the record's exit (LeaveFrame) or goes with the
    // record (PopRestoringTopFrame).
    AMB_ASSERT(!frame->LendsThis || CheckLentThis(*frame));
    mOperands.Leave(frame->OperandMark);
    mRegisters.Leave(frame->RegisterCount, frame->RegisterMark, frame->LendsThis ? 1 : 0);
    // The storage stays for the next call's scopes. A borrowed entry (the
    // flag implies one) is dropped unreleased: only its own words are
    // written, so register 0's release just before it is no matter.
    if (mScopeStack.GetCount() > frame->ScopeBase) {
      if (frame->BorrowsScopeEntry) {
        mScopeStack[frame->ScopeBase].InitUndefined();
        frame->BorrowsScopeEntry = false;
      }
      mScopeStack.Truncate(frame->ScopeBase);
    }
    NamespaceObject* saved = frame->pSavedDefaultXmlNamespace;
    // Either set (one test of both).
    if ((reinterpret_cast<UPInt>(saved) | reinterpret_cast<UPInt>(mpDefaultXmlNamespace)) != 0) {
      frame->pSavedDefaultXmlNamespace = nullptr;
      RestoreDefaultXmlNamespace(saved);
    }
  }
  // Makes frame's borrowed first scope entry Undefined without releasing
  // it (the entry stays for the cut that follows); the flag is cleared.
  void DropBorrowedScopeEntry(InterpreterFrame* frame) {
    AMB_ASSERT(CheckBorrowedScopeEntry(*frame));
    mScopeStack[frame->ScopeBase].InitUndefined();
    frame->BorrowsScopeEntry = false;
  }
  // Makes frame's lent register 0 Undefined without releasing it; the
  // flag is cleared.
  void DropLentThis(InterpreterFrame* frame) {
    AMB_ASSERT(frame->LendsThis && CheckLentThis(*frame));
    frame->pRegisters[0].InitUndefined();
    frame->LendsThis = false;
  }
  // The flag's invariant (InterpreterFrame::LendsThis) for a frame whose
  // registers are still entered.
  bool CheckLentThis(const InterpreterFrame& frame) const {
    return frame.pRegisters && IsScriptObjectKind(frame.pRegisters[0].GetKind()) && !frame.pRegisters[0].IsWeak() &&
           frame.pRegisters[0].mPayload.pObject;
  }
  // The flag's invariant (InterpreterFrame::BorrowsScopeEntry) for a
  // frame whose registers are still entered.
  bool CheckBorrowedScopeEntry(const InterpreterFrame& frame) const {
    return frame.BorrowsScopeEntry && mScopeStack.GetCount() > frame.ScopeBase && frame.pRegisters &&
           mScopeStack[frame.ScopeBase].GetKind() == frame.pRegisters[0].GetKind() &&
           mScopeStack[frame.ScopeBase].mPayload.Bits == frame.pRegisters[0].mPayload.Bits;
  }
  // Runs the top frameCount frames (the interpreter's loop) until they
  // have returned or an exception escapes them; the frames are gone
  // afterwards either way. The frames it did not run because the frame
  // stack ran empty (0 normally). An uncaught exception stays pending.
  UInt32 ExecuteCode(UInt32 frameCount);
  // Runs the frames pushed since the frame count was frames (none when it
  // is not above that).
  void RunFramesAbove(UInt32 frames) {
    if (mFrameCount > frames) ExecuteCode(mFrameCount - frames);
  }
  // Runs the frame just pushed (result kept) and moves its return value
  // into result (assigned). Nothing runs when an exception is pending;
  // result is untouched when one is pending afterwards.
  void RunTopFrameForResult(Value* result);
  // The global object of the running code: the top frame's outer scope
  // entry 0, else its register 0 when that is an object; null without a
  // frame or either.
  ScriptObject* GetCurrentGlobalObject() const;
  // The handler search in frame for the pending exception, from the word
  // position just after the failing instruction: the handler's target,
  // or -1 with the exception flag set when none catches it.
  SInt32 HandleException(UInt32 position, InterpreterFrame* frame);
  // Releases the operand-stack Values above base (at most down to the
  // current segment's first Value).
  void UnwindOperandStack(Value* base);
  // Replaces name by the name of the running method's loaded file.
  void GetCodeFileName(ScriptString* name);

  // Interpreter operations: each works on the operand stack, leaves its
  // result there and raises its errors as pending exceptions. file is
  // the running frame's method file, mn an index into its multiname
  // table.
  // Property access by name.
  void OpGetProperty(LoadedAbcFile* file, UInt32 mn);
  void OpSetProperty(LoadedAbcFile* file, UInt32 mn);
  void OpInitProperty(LoadedAbcFile* file, UInt32 mn);
  void OpDeleteProperty(LoadedAbcFile* file, UInt32 mn);
  void OpGetDescendants(LoadedAbcFile* file, UInt32 mn);
  void OpGetSuper(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn);
  void OpSetSuper(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn);
  // Scope chain.
  void OpFindPropStrict(LoadedAbcFile* file, UInt32 mn, const ValueArray* outerScope);
  // The global object whose script defines the name; ReferenceError
  // kError_UndefinedVariable when none does.
  void OpFindDef(LoadedAbcFile* file, UInt32 mn);
  void OpFindProperty(LoadedAbcFile* file, UInt32 mn, const ValueArray* outerScope, ScriptObject* global);
  void OpGetLex(LoadedAbcFile* file, UInt32 mn, const ValueArray* outerScope);
  void OpPushScope();
  void OpPushWith();
  void OpGetScopeObject(const InterpreterFrame& frame, UInt32 index);
  void OpGetOuterScope(const InterpreterFrame& frame, UInt32 index);
  // Slots: ids are 1-based within the object's own level; the ByIndex
  // forms take the final slot index + 1.
  void OpGetSlot(UInt32 slotId);
  void OpSetSlot(UInt32 slotId);
  void OpGetGlobalSlot(UInt32 slotId);
  void OpSetGlobalSlot(UInt32 slotId);
  void OpGetSlotByIndex(UInt32 indexPlusOne);
  void OpSetSlotByIndex(UInt32 indexPlusOne);
  void OpInitSlotByIndex(UInt32 indexPlusOne);
  // Calls and construction (call-like: an ABC callee's frame is pushed
  // and left to the loop, except for the void forms).
  void OpCall(UInt32 argc);
  void OpConstruct(UInt32 argc);
  void OpConstructSuper(TypeTraits* declaring, UInt32 argc);
  void OpApplyType(UInt32 argc);
  void OpCallMethod(UInt32 index, UInt32 argc);
  void OpCallStatic(LoadedAbcFile* file, UInt32 methodIndex, UInt32 argc);
  void OpCallSuperMethod(TypeTraits* declaring, UInt32 index, UInt32 argc);
  void OpCallGetter(UInt32 index, UInt32 argc);
  void OpCallSuperGetter(TypeTraits* declaring, UInt32 index, UInt32 argc);
  void OpCallSuper(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn, UInt32 argc);
  void OpCallSuperVoid(LoadedAbcFile* file, TypeTraits* declaring, UInt32 mn, UInt32 argc);
  void OpCallProperty(LoadedAbcFile* file, UInt32 mn, UInt32 argc);
  void OpCallPropLex(LoadedAbcFile* file, UInt32 mn, UInt32 argc);
  void OpCallPropVoid(LoadedAbcFile* file, UInt32 mn, UInt32 argc);
  void OpConstructProp(LoadedAbcFile* file, UInt32 mn, UInt32 argc);
  void OpCallClass(UInt32 argc);
  // Objects.
  void OpNewObject(UInt32 argc);
  void OpNewArray(UInt32 argc);
  void OpNewActivation(const InterpreterFrame& frame);
  void OpNewCatch(LoadedAbcFile* file, const InterpreterFrame& frame, UInt32 exceptionIndex);
  void OpNewFunction(const InterpreterFrame& frame, UInt32 methodIndex);
  void OpNewClass(LoadedAbcFile* file, UInt32 classIndex);
  // Enumeration.
  void OpHasNext();
  void OpNextName();
  void OpNextValue();
  void OpHasNext2(Value* registers, UInt32 objectRegister, UInt32 indexRegister);
  // E4X and the default XML namespace.
  void OpSetDefaultXmlNamespace(const InterpreterFrame& frame, UInt32 stringIndex);
  void OpSetDefaultXmlNamespaceLate();
  void OpEscapeXmlElement();
  void OpEscapeXmlAttribute();
  void OpCheckFilter();
  // Types.
  void OpCoerce(LoadedAbcFile* file, UInt32 mn);
  void OpCoerceString();
  void OpAsType(LoadedAbcFile* file, UInt32 mn);
  void OpIsType(LoadedAbcFile* file, UInt32 mn);
  void OpAsTypeLate();
  void OpIsTypeLate();
  void OpInstanceOf();
  void OpIn();
  void OpTypeOf();
  void OpPushConstant(LoadedAbcFile* file, UInt32 constantIndex);
  // Generic arithmetic and comparison.
  void OpIncLocal(Value* registers, UInt32 index);
  void OpDecLocal(Value* registers, UInt32 index);
  void OpAdd();
  void OpSubtract();
  void OpMultiply();
  void OpEquals();
  void OpStrictEquals();
  void OpLessThan();
  void OpLessEquals();
  void OpGreaterThan();
  void OpGreaterEquals();

  // Exceptions.
  bool IsExceptionPending() const { return mExceptionPending; }
  const Value& GetPendingException() const { return mPendingException; }
  // Makes v the pending exception (the flag set).
  void SetPendingException(const Value& v);
  // Clears the flag; the value stays (handlers take it).
  void ClearExceptionFlag() { mExceptionPending = false; }
  // Flag cleared, value released and Undefined.
  void ClearException();
  // Makes an instance of the error class of the type record with the
  // message and id and makes it pending.
  void ThrowError(const ErrorInfo& info, const NativeTypeRecord* type);
  void ThrowArgumentError(const ErrorInfo& info);
  void ThrowEvalError(const ErrorInfo& info);
  void ThrowPlainError(const ErrorInfo& info);
  void ThrowRangeError(const ErrorInfo& info);
  void ThrowReferenceError(const ErrorInfo& info);
  void ThrowTypeError(const ErrorInfo& info);
  void ThrowURIError(const ErrorInfo& info);
  void ThrowVerifyError(const ErrorInfo& info);
  void ThrowMemoryError(const ErrorInfo& info);
  // Shorthands: an ErrorInfo of id, then the wrapper.
  void ThrowArgumentError(SInt32 id) { ThrowArgumentError(ErrorInfo(id, this)); }
  void ThrowPlainError(SInt32 id) { ThrowPlainError(ErrorInfo(id, this)); }
  void ThrowRangeError(SInt32 id) { ThrowRangeError(ErrorInfo(id, this)); }
  void ThrowReferenceError(SInt32 id) { ThrowReferenceError(ErrorInfo(id, this)); }
  void ThrowTypeError(SInt32 id) { ThrowTypeError(ErrorInfo(id, this)); }
  void ThrowVerifyError(SInt32 id) { ThrowVerifyError(ErrorInfo(id, this)); }
  // MemoryError kError_OutOfMemory: out of memory. The error is made while the
  // VM's heap grants its reserve past the memory ceiling.
  void ThrowOutOfMemory();
  // Reports the pending exception as uncaught (host log, type 1) and
  // clears it; anything raised meanwhile is dropped too.
  void OutputAndClearException();
  void OutputUnhandledException(const Value& v);

  // Script run time. A run is everything that happens from the outermost
  // ExecuteValue or ExecuteCode until it returns: nested entries (a native call
  // dispatching to a handler) belong to it. The run's clock starts at its entry
  // and is read every kTimeCheckInterval backward branches and calls. Past the
  // limit the run gets ScriptTimeoutError kError_ScriptTimeout (catchable,
  // once); past twice the limit it is terminated: Error kError_ScriptTerminated
  // unwinds every frame of the run with no handler, every call into script
  // fails at once, and when the run ends the error is written to the host log
  // once and stays pending as the entry's failure.
  static constexpr UInt32 kTimeCheckInterval = 4096;
  // limitMs 0 (the VM's default) turns the limit off; clock null reads
  // the system's monotonic clock, never the movie's virtual one. clock
  // outlives the VM.
  void SetScriptTimeout(UInt32 limitMs, TickSource* clock = nullptr);
  UInt32 GetScriptTimeoutMs() const { return mScriptTimeoutMs; }
  bool IsRunTerminated() const { return mRunTerminated; }
  // The interpreter's count-down at a backward branch or call: false
  // when the run's time is up (an error is then pending).
  bool CountTimeCheck() { return --mTimeCheckCountdown != 0 || CheckRunTime(); }
  // The next backward branch or call reads the clock: for native calls
  // that waited (for the render thread), so that a run of few but slow
  // calls meets its limit too.
  void RequestTimeCheck() { mTimeCheckCountdown = 1; }
  // Before each native call and construction, which may take long (bitmap,
  // filter, text and XML work) without a branch or call being counted:
  // false when the run's time is up (an error is then pending). Reads the
  // run's clock, or the coarse system clock, a few nanoseconds.
  bool CheckNativeCallTime() { return mRunDepth == 0 || mScriptTimeoutMs == 0 || ReadNativeCallTime(); }
  // Whether a native call may run now: inside a run that is not
  // terminated, below the native nesting limit (else the general call
  // raises).
  bool IsNativeCallOpen() const { return mNativeDepth < kMaxNativeDepth && mRunDepth != 0 && !mRunTerminated; }

  // Namespaces.
  NamespaceObject* GetPublicNamespace() const { return mpPublicNamespace; }
  NamespaceObject* GetAS3Namespace() const { return mpAS3Namespace; }
  NamespaceObject* GetVectorNamespace() const { return mpVectorNamespace; }
  NamespaceObject* GetXmlNamespace() const { return mpXmlNamespace; }
  NamespaceObject* GetDefaultXmlNamespace() const { return mpDefaultXmlNamespace; }
  // Counted; null means the public namespace.
  void SetDefaultXmlNamespace(NamespaceObject* ns);
  // Moves the VM's default XML namespace (its count) out; the VM then has
  // none.
  NamespaceObject* TakeDefaultXmlNamespace() {
    NamespaceObject* ns = mpDefaultXmlNamespace;
    mpDefaultXmlNamespace = nullptr;
    return ns;
  }
  // Makes ns (its count moved in) the VM's again, releasing the current.
  void RestoreDefaultXmlNamespace(NamespaceObject* ns) {
    NamespaceObject* old = mpDefaultXmlNamespace;
    mpDefaultXmlNamespace = ns;
    ReleaseField(&old);
  }
  NamespaceTable* GetNamespaceTable() const { return mpNamespaceTable.Get(); }
  // Counted results (one reference for the caller); null when out of
  // memory. Public with the empty URI is the VM's own.
  NamespaceObject* GetNamespace(NamespaceKind kind, const ScriptString& uri);
  NamespaceObject* GetNamespaceFromText(NamespaceKind kind, const char* uri);
  // Always a new namespace, not interned.
  NamespaceObject* MakeNamespace(NamespaceKind kind, const ScriptString& uri, const Value& prefix);
  // The package namespace of an error class: public for an empty URI,
  // else the interned one (or public when there is none). Borrowed.
  NamespaceObject* NamespaceFromUri(NamespaceKind kind, const ScriptString& uri);

  // Core classes.
  StaticTraits* GetCoreClassTraits(CoreClass c) const { return mpCoreTraits[c]; }
  StaticTraits* GetClassTraits() const { return mpCoreTraits[kCore_Class]; }
  StaticTraits* GetObjectClassTraits() const { return mpCoreTraits[kCore_Object]; }
  InstanceTraits* GetCoreInstanceTraits(CoreClass c) const;
  // The class object of a core class, made on first request.
  ClassObject* GetCoreClass(CoreClass c) const;
  ClassObject* GetBooleanClass() const { return GetCoreClass(kCore_Boolean); }
  ClassObject* GetNumberClass() const { return GetCoreClass(kCore_Number); }
  ClassObject* GetIntClass() const { return GetCoreClass(kCore_Int); }
  ClassObject* GetUIntClass() const { return GetCoreClass(kCore_UInt); }
  ClassObject* GetStringClass() const { return GetCoreClass(kCore_String); }
  ClassObject* GetArrayClass() const { return GetCoreClass(kCore_Array); }
  ClassObject* GetQNameClass() const { return GetCoreClass(kCore_QName); }
  ClassObject* GetVectorIntClass() const { return GetCoreClass(kCore_VectorInt); }
  ClassObject* GetVectorUIntClass() const { return GetCoreClass(kCore_VectorUInt); }
  ClassObject* GetVectorDoubleClass() const { return GetCoreClass(kCore_VectorNumber); }
  ClassObject* GetVectorStringClass() const { return GetCoreClass(kCore_VectorString); }
  InstanceTraits* GetVectorStringTraits() const { return GetCoreInstanceTraits(kCore_VectorString); }
  InstanceTraits* GetNullTraits() const { return mpNullTraits; }
  InstanceTraits* GetVoidTraits() const { return mpVoidTraits; }
  InstanceTraits* GetMethodClosureTraits() const { return mpMethodClosureTraits; }
  // Set by the Function class's builder: the traits of native method
  // closures (Thunk, ThunkClosure). Counted.
  void SetThunkClosureTraits(InstanceTraits* traits);

  // Global objects.
  GlobalObject* GetGlobalObject() const { return mpGlobalObject; }
  const Value& GetGlobalValue() const { return mGlobalValue; }
  TypeTraits* GetGlobalTraits() const { return mpGlobalTraits; }
  VmArray<ScriptObject*>& GetGlobalObjects() { return mGlobalObjects; }
  VmArray<LoadedAbcFile*>& GetLoadedAbcFiles() { return mLoadedFiles; }
  // Loads a parsed ABC block into domain: binds its classes, makes its
  // scripts' global objects and, with run set, pushes the last script's
  // initializer. The loaded file with one count for the caller; null when
  // binding or making the scripts failed (the block's classes are
  // removed again).
  LoadedAbcFile* LoadAbcFile(AbcFile* file, ClassDomain* domain, bool run);

  // Objects.
  // New plain Object and empty Array instances, one count for the caller;
  // null when out of memory.
  ScriptObject* MakeObject();
  ScriptObject* MakeArray();

  // Type queries.
  // The traits that describe v: class-side traits for class objects.
  TypeTraits* GetObjectTraits(const Value& v) const;
  InstanceTraits* GetInstanceSideTraits(const Value& v) const;
  StaticTraits* GetStaticTraits(const Value& v) const;
  bool IsOfType(const Value& v, StaticTraits* type) const;
  bool IsOfTypeForModel(const Value& model, StaticTraits* type) const;

  // Class domains and lookup.
  ClassDomain* GetSystemDomain() const { return mpSystemDomain; }
  // The VM's current (default) domain.
  ClassDomain* GetDefaultDomain() const { return mpCurrentDomain; }
  // The domain of the innermost frame's file, else the default domain.
  ClassDomain* GetCurrentClassDomain() const;
  TypeTraits* FindClassTraitsInDomain(const Multiname& name, ClassDomain* domain);
  TypeTraits* FindClassTraits(const Multiname& name, ClassDomain* domain);
  TypeTraits* FindClassTraitsForMultiname(const Multiname& name, ClassDomain* domain);
  // Not counted for the caller; null when absent or the class's
  // initialisation raised (the exception stays pending).
  ClassObject* GetClassByName(const char* text, UPInt size, ClassDomain* domain);
  // ReferenceError kError_UndefinedVariable when absent and nothing is pending.
  bool GetClassValueByName(const char* text, UPInt size, ClassDomain* domain, Value* out);
  bool IsOfClassName(const Value& v, const char* text, ClassDomain* domain);
  // The movie definition whose byte code defined the class of traits;
  // null for native classes and code of no movie.
  static Vyx::MovieDef* GetAbcMovieDefOf(const TypeTraits* traits);
  // The class named text (found in domain without running its
  // initialiser) is the class named base or derives from it.
  bool IsClassNameDerivedFrom(const char* text, const char* base, ClassDomain* domain);
  TypeTraits* FindClassThroughGlobals(const VmArray<ScriptObject*>& globals, const Multiname& name,
                                      ClassDomain* domain);
  TypeTraits* FindClassInGlobalTraits(TypeTraits* globalTraits, const Multiname& name, ClassDomain* domain);
  // In the domain chain, else made by the global object and entered in
  // the system domain.
  StaticTraits* FindOrCreateClassTraits(const ScriptString& name, NamespaceObject* ns, ClassDomain* domain);
  StaticTraits* FindClassTraitsForTypeRecord(const NativeTypeRecord* type, ClassDomain* domain);
  StaticTraits* FindParentClassTraits(const NativeClassRecord* record, ClassDomain* domain);
  InstanceTraits* FindResultInstanceTraits(const NativeMethodRecord* record, ClassDomain* domain);
  // The type's coercion, else a copy. out is assigned.
  void CoerceToNativeType(const NativeTypeRecord* type, Value* out, const Value& v);

  // Calls. out/result Values are assigned unless stated.
  void ExecuteValue(const Value& callee, const Value& thisValue, Value* result, UInt32 argc, Value* argv,
                    bool pushMode);
  // ExecuteValue of the method-table reference {index, traits}.
  void ExecuteTableEntry(TypeTraits* traits, UInt32 index, const Value& thisValue, Value* result, UInt32 argc,
                         Value* argv, bool pushMode);
  void CallNativeMethod(const NativeMethodRecord* record, const Value& thisValue, Value* result, UInt32 argc,
                        Value* argv, bool pushMode);
  void CallAndDiscardResult(const Value& function, const Value& thisValue, UInt32 argc, Value* argv, bool flag);
  // out is raw storage (holds nothing counted).
  bool ReadSlot(SlotEntry* slot, Value* out, const Value& thisValue, MethodTable* table, bool forCall);
  bool WriteSlot(SlotEntry* slot, const Value& v, const Value& thisValue, MethodTable* table);
  bool ConstructInstance(GcRef<ScriptObject>* holder, ClassObject* classObject, UInt32 argc, Value* argv);
  // true when the object was made and no exception is pending.
  bool ConstructByClassName(const char* name, ClassDomain* domain, Value* out, UInt32 argc, Value* argv,
                            bool runNow);
  bool ConstructObjectByName(GcRef<ScriptObject>* holder, const char* name, UInt32 argc, Value* argv);

  // Property resolution.
  void FindPropertyOnValue(PropertyRef* out, const Value& v, const Multiname& name, PropertyLookupMode mode);
  void FindPropertyInScope(PropertyRef* out, const Value& scope, const Multiname& name, PropertyLookupMode mode);
  void FindPropertyInGlobals(PropertyRef* out, const VmArray<ScriptObject*>& globals, const Multiname& name,
                             TypeTraits* classTraits);
  void FindPropertyOnScopeChain(PropertyRef* out, const Multiname& name, const ValueArray* outerScope,
                                ClassDomain* domain);
  // out is raw storage. A property cache (optional) of the name answers
  // first and learns from the generic lookup (PropertyCache.h).
  bool GetPropertyOfValue(const Value& v, const Multiname& name, Value* out, PropertyCacheEntry* cache = nullptr);
  bool SetPropertyOfValue(const Value& v, const Multiname& name, const Value& newValue,
                          PropertyCacheEntry* cache = nullptr);
  bool CallPropertyOfValue(const Multiname& name, const Value& receiver, Value* result, UInt32 argc, Value* argv);
  // "in" of a public String name on an Object Value without a Multiname:
  // *foundOut as FindPropertyOnValue (Full) answers it, for plain objects
  // and prototypes whose slots cannot have the name; false (nothing
  // answered) for the other cases. A number name is answered the same way
  // where each object searched has a keyed table (TypeTraits::
  // kFlag_KeyedTable) or a plain table that holds no number's text.
  // Raises nothing.
  bool HasPublicTextQuickly(const Value& v, const Value& name, bool* foundOut);
  // getproperty and setproperty of a public String name on the same
  // objects, or of a number on an object with a keyed table, where the
  // own table answers (a String name read also where nothing on the
  // chain holds it: undefined): the value into out (raw storage), or the cell
  // assigned or added; false (nothing done) for the other cases. Raise
  // nothing, but for a keyed table that cannot grow.
  bool GetPublicTextQuickly(const Value& v, const Value& name, Value* out);
  bool SetPublicTextQuickly(const Value& v, const Value& name, const Value& newValue);
  // delete of the name on such an object: whether the table held it.
  bool DeletePublicTextQuickly(const Value& v, const Value& name, bool* deletedOut);
  // Starts the load of the slots where the dynamic table that a quick path
  // last searched by a text (when large) looks text up first (the home
  // slot and the one behind it, where its chain tends to go on): a text
  // just joined is often the name of the next look-up there, which then
  // need not wait for memory. A stale table costs nothing (the addresses
  // are only prefetched).
  void PrefetchNameSlot(const ScriptStringNode* text) const {
    if (!mpNameSlots) return;
    const UPInt home = text->GetHash() & mNameSlotMask;
    __builtin_prefetch(mpNameSlots + home);
    __builtin_prefetch(mpNameSlots + ((home + 1) & mNameSlotMask));
  }

  bool GetSuperProperty(TypeTraits* declaring, Value* out, const Value& receiver, const Multiname& name,
                        bool forCall);
  bool SetSuperProperty(TypeTraits* declaring, const Value& receiver, const Multiname& name, const Value& v);

  // Conversions that need the VM.
  // The text, or the empty string when the conversion failed.
  ScriptString ValueToString(const Value& v);
  bool ToPrimitiveInPlace(Value* v);

 protected:
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;

 private:
  bool Construct(const CoreLibrary* library);
  bool AddStandardMembers(StaticTraits* traits);
  void DestroyFrames();
  static void DestroyFrameRecord(InterpreterFrame* frame);
  void ThrowWithRecord(const ErrorInfo& info, const NativeTypeRecord* type);
  // Run time: see SetScriptTimeout.
  friend class RunScope;
  void BeginRun();
  void EndRun();
  bool CheckRunTime();
  bool ReadNativeCallTime();
  UInt64 ReadRunClock() const;
  // The error of a terminated run made pending again; false.
  bool RaiseTermination();
  // The interpreter's run of one frame from position: true when a
  // call-like instruction left a callee frame to run first.
  bool RunFrame(InterpreterFrame* frame, UInt32 position, UInt32 framesAtTurn);
  // Keeps object's dynamic table for PrefetchNameSlot when it is large.
  void NoteNameTable(const ScriptObject* object);
  // The dynamic object of v whose own table alone answers for the text
  // (no slot, self access or global object in the way), its table noted
  // as above; null otherwise.
  ScriptObject* TextTableFor(const Value& v, ScriptStringNode* text);
  // ExecuteFunctionFromStack's push and run of the function's body.
  bool RunFunctionFromStack(FunctionObjectBase* function, const AbcFramePlan* plan, const ValueArray* outerScope,
                            const Value& thisValue, Value* result, UInt32 argc, const Value* argv);
  // The call of an ABC method entry (MethodInd {method, traits}) for the
  // callee as called.
  void CallAbcMethod(const Value& entry, const Value& callee, const Value& thisValue, Value* result, UInt32 argc,
                     Value* argv, bool pushMode);

  bool mInitialised = false;
  bool mDestroying = false;
  bool mLoading = false;
  const BuiltinNames* mpNames;
  CycleCollector* mpCollector;
  HostLog* mpHostLog;
  AbcSource* mpAbcSource;
  const CoreLibrary* mpLibrary;
  UInt32 mPropertyNesting = 0;
  UInt64 mLastTraitsId = 0;
  Heap* mpHeap;
  XmlSupport* mpXmlSupport = nullptr;  // counted
  OperandStack mOperands;
  RegisterStack mRegisters;
  ValueArray mScopeStack;
  bool mExceptionPending = false;
  UInt32 mThrowNesting = 0;  // ThrowError calls in progress
  UInt32 mNativeDepth = 0;   // ExecuteValue calls in progress
  CountedValue mPendingException;
  VmArray<ScriptObject*> mGlobalObjects;  // not counted
  UInt32 mFrameCount = 0;
  UInt32 mCaptureListenerStamp = 0;
  // GetFrame(mFrameCount - 1); null without frames.
  InterpreterFrame* mpTopFrame = nullptr;
  // The operand slot of the last pushconstant_lent value, until its
  // callmethod takes it (compared, never read through).
  const Value* mpLentReceiver = nullptr;
  // Never past kMaxFrames / kFrameChunk: ReserveFrame adds one below the
  // limit only.
  UInt32 mFrameChunksInUse = 0;
  UInt32 mFrameChunkCapacity = 0;
  InterpreterFrame** mpFrameChunks = nullptr;
  ClassDomain* mpSystemDomain = nullptr;   // counted
  ClassDomain* mpCurrentDomain = nullptr;  // counted
  Ptr<NamespaceTable> mpNamespaceTable;
  NamespaceObject* mpPublicNamespace = nullptr;  // counted
  // The slots of the large dynamic table that a quick path by text last
  // searched, for PrefetchNameSlot only: never read, may be stale.
  const DynamicPropertyTable::Entry* mpNameSlots = nullptr;
  UPInt mNameSlotMask = 0;
  NamespaceObject* mpAS3Namespace = nullptr;
  NamespaceObject* mpVectorNamespace = nullptr;
  NamespaceObject* mpXmlNamespace = nullptr;
  StaticTraits* mpCoreTraits[kCoreClassCount] = {};  // counted
  InstanceTraits* mpNullTraits = nullptr;            // counted
  InstanceTraits* mpVoidTraits = nullptr;
  InstanceTraits* mpMethodClosureTraits = nullptr;
  InstanceTraits* mpThunkClosureTraits = nullptr;
  NamespaceObject* mpDefaultXmlNamespace = nullptr;  // counted
  TypeTraits* mpGlobalTraits = nullptr;              // counted
  GlobalObject* mpGlobalObject = nullptr;            // counted
  CountedValue mGlobalValue;
  VmArray<LoadedAbcFile*> mLoadedFiles;  // not counted
  Vyx::MovieImpl* mpMovie = nullptr;     // not counted
  // Run time. mRunTerminated holds only while mRunDepth is above 0; then
  // mTerminationError is the kError_ScriptTerminated error every entry into
  // script gets.
  UInt32 mTimeCheckCountdown = kTimeCheckInterval;
  UInt32 mRunDepth = 0;
  UInt32 mScriptTimeoutMs = 0;  // off until the host sets it
  TickSource* mpRunClock = nullptr;
  UInt64 mRunStartUs = 0;
  // The first time at which CheckRunTime has something to do: the limit, twice
  // the limit once kError_ScriptTimeout is raised, 0 once the run is
  // terminated.
  UInt64 mRunAlarmUs = 0;
  bool mTimeoutRaised = false;
  bool mRunTerminated = false;
  CountedValue mTerminationError;
  // The error of the run that ended terminated, written out already: the
  // entry's own report of it is skipped. Cleared when the next run begins.
  CountedValue mReportedTermination;
};

// Counts one entry into the VM's run for its lifetime (ExecuteValue,
// ExecuteCode): the outermost one starts and ends the run.
class RunScope {
 public:
  explicit RunScope(VirtualMachine* vm) : mpVM(vm) {
    if (vm->mRunDepth++ == 0) vm->BeginRun();
  }
  ~RunScope() {
    if (--mpVM->mRunDepth == 0) mpVM->EndRun();
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  VirtualMachine* mpVM;
};

// The AS3 built-in namespace URI.
extern const char kAS3NamespaceUri[];
extern const char kVectorNamespaceUri[];
extern const char kXmlNamespaceUri[];

// Type records of the error classes the core raises.
extern const NativeTypeRecord kErrorType;
extern const NativeTypeRecord kArgumentErrorType;
extern const NativeTypeRecord kEvalErrorType;
extern const NativeTypeRecord kRangeErrorType;
extern const NativeTypeRecord kReferenceErrorType;
extern const NativeTypeRecord kTypeErrorType;
extern const NativeTypeRecord kURIErrorType;
extern const NativeTypeRecord kVerifyErrorType;
extern const NativeTypeRecord kMemoryErrorType;
extern const NativeTypeRecord kScriptTimeoutErrorType;
// Object's type record, the parent of the error records.
extern const NativeTypeRecord kObjectType;

// The script text of any Value for the host and debug output: class
// objects as "[class Name]", objects as "[object Name]", "thunk",
// "VTable ind: n", namespaces as kind word and URI...
ScriptString ValueToDisplayString(const Value& v, const BuiltinNames& names);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_VIRTUALMACHINE_H
