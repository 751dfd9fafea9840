// The record of one active ABC method call. Entry (the constructor)
// records the scope-stack count, reserves the method body's operands
// (max-stack + 1) and local registers (Undefined), takes over the VM's
// default XML namespace, so the callee starts with none, and finds the
// body's code when an earlier frame had it translated. The caller sets
// This once the registers are bound. Exit (the
// destructor of a record that restores) gives all of it back: the
// operand stack is left, the registers are released, the scope stack is
// cut back and the caller's default XML namespace is the VM's again.
// Every record releases the Values it holds. Main thread only.
#ifndef AMBREL_AS3_VM_EXEC_INTERPRETERFRAME_H
#define AMBREL_AS3_VM_EXEC_INTERPRETERFRAME_H

#include "as3/vm/Value.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmStacks.h"

namespace Ambrel {
namespace AS3 {

struct AbcFramePlan;
struct AbcMethodInfo;
class ClassDomain;
class LoadedAbcFile;
class NamespaceObject;
class TypeTraits;
class VirtualMachine;

struct InterpreterFrame {
  // The values and stack room a frame may ask for: operand and register
  // segments are 16-bit sized.
  static constexpr UInt32 kMaxFrameValues = 0xFFFE;

  // What a call gives the frame it enters.
  struct EntryInfo {
    const Value* pCallee;
    LoadedAbcFile* pFile;
    const AbcMethodInfo* pMethod;
    const AbcFramePlan* pPlan;
    UInt32 MethodIndex;
    UInt32 BodyIndex;
    UInt32 MaxStack;
    UInt32 RegisterCount;
    bool DiscardResult;
    const ValueArray* pOuterScope;
    TypeTraits* pDeclaringTraits;
  };

  // The record of the VM's direct push: This starts Undefined, Callee
  // and every other field are left for the push to write once.
  enum DirectTag { kDirect };

  // An empty record that restores nothing.
  InterpreterFrame()
      : DiscardResult(false),
        Restores(false),
        BorrowsScopeEntry(false),
        LendsThis(false),
        ScopeBase(0),
        pVM(nullptr),
        pFile(nullptr),
        pDomain(nullptr),
        MethodIndex(0),
        BodyIndex(0),
        pMethod(nullptr),
        pPlan(nullptr),
        pOuterScope(nullptr),
        pDeclaringTraits(nullptr),
        OperandMark{0},
        pStackBase(nullptr),
        pCode(nullptr),
        CodeSize(0),
        ResumePosition(0),
        pRegisters(nullptr),
        RegisterMark{nullptr},
        RegisterCount(0),
        MaxStack(0),
        pSavedDefaultXmlNamespace(nullptr) {}
  explicit InterpreterFrame(DirectTag) : Callee(CountedValue::kRaw) {}
  // Entry on vm's stacks; IsEntered() tells whether the stacks had room
  // (else nothing was reserved and the record restores nothing).
  InterpreterFrame(VirtualMachine* vm, const EntryInfo& info);
  // Takes over other's entry state and references; other restores nothing
  // afterwards.
  InterpreterFrame(InterpreterFrame&& other);
  ~InterpreterFrame() {
    Exit();
    if (pSavedDefaultXmlNamespace) ReleaseSavedNamespace();
  }
  InterpreterFrame(const InterpreterFrame&) = delete;
  InterpreterFrame& operator=(const InterpreterFrame&) = delete;
  InterpreterFrame& operator=(InterpreterFrame&&) = delete;

  bool IsEntered() const { return Restores; }
  // Registers of the frame: 0 is this, then the bound arguments.
  Value* GetRegisters() const { return pRegisters; }
  // The exit now (when the record restores); the record then restores
  // nothing more.
  void Exit() {
    if (Restores) ExitNow();
  }
  // The destructor of a record whose stacks are left already
  // (VirtualMachine::LeaveStacks) and that no longer restores: only
  // This then Callee are released, as by the destructor; the storage is
  // raw afterwards.
  void DestroyLeft() {
    AMB_ASSERT(!pSavedDefaultXmlNamespace);
    This.~CountedValue();
    Callee.~CountedValue();
  }
  // Drops the entry state without giving it back (the VM is tearing its
  // stacks down); the references are released by the destructor.
  void Abandon() { Restores = false; }

  // The scalar fields are set by each constructor (the direct push's
  // record by the push).
  bool DiscardResult;
  bool Restores;
  // The frame's first scope entry (index ScopeBase) is an uncounted copy
  // of register 0, which holds the count for it (pushscope_self, in a
  // body that never writes register 0). Invariant: while set, the scope
  // stack holds more than ScopeBase entries and that entry's payload is
  // register 0's; whatever cuts the entry off drops it unreleased
  // (VirtualMachine::DropBorrowedScopeEntry) and clears the flag.
  bool BorrowsScopeEntry;
  // Register 0 holds the caller's receiver without a count of its own:
  // a pushconstant_lent value, which the file whose constant it is holds
  // past the frame, or the object of the caller's register that a
  // register-held call read, or the global object that getglobalscope
  // read for a function call, which the suspended caller cannot change
  // (its register or outer scope keeps it) before the frame is gone.
  // Invariant: set only while the frame's registers are entered, its body
  // never writes register 0 (its plan's KeepsSelf) and register 0 is that
  // object; whatever leaves the registers leaves register 0 unreleased
  // (VirtualMachine::LeaveStacks) or makes it Undefined unreleased first
  // (VirtualMachine::DropLentThis), and clears the flag, unless the
  // record itself goes at once.
  bool LendsThis;
  UInt32 ScopeBase;  // scope-stack count at entry
  VirtualMachine* pVM;
  LoadedAbcFile* pFile;  // not counted: the caller keeps it alive
  ClassDomain* pDomain;  // the file's class domain
  UInt32 MethodIndex;
  UInt32 BodyIndex;
  // The method's record of the file (null in records not made by a call;
  // the method index then names it).
  const AbcMethodInfo* pMethod;
  // The body's plan (null in records not made by a call).
  const AbcFramePlan* pPlan;
  const ValueArray* pOuterScope;
  TypeTraits* pDeclaringTraits;
  OperandStack::Mark OperandMark;
  // The operand-stack top right after entry: the frame's values lie
  // above it.
  Value* pStackBase;
  // The translated code, set at entry or on the frame's first turn;
  // ResumePosition is the word index the frame continues at.
  const UInt32* pCode;
  UInt32 CodeSize;
  UInt32 ResumePosition;
  Value* pRegisters;
  RegisterStack::Mark RegisterMark;
  UInt32 RegisterCount;
  // The body's operand-stack room: the frame's values above pStackBase
  // never pass it (the translator refuses code that would).
  UInt32 MaxStack;
  NamespaceObject* pSavedDefaultXmlNamespace;  // counted
  CountedValue Callee;
  // Register 0 at entry; the direct push leaves it Undefined when the
  // outer scope has an entry (the current global object is then that
  // entry, and nothing else reads This).
  CountedValue This;

 private:
  void ExitNow();
  void ReleaseSavedNamespace();
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_INTERPRETERFRAME_H
