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
    UInt32 MethodIndex;
    UInt32 BodyIndex;
    UInt32 MaxStack;
    UInt32 RegisterCount;
    bool DiscardResult;
    const ValueArray* pOuterScope;
    TypeTraits* pDeclaringTraits;
  };

  // A call whose stacks are entered and whose registers are bound
  // already (the VM's direct push).
  struct BoundEntry {
    VirtualMachine* pVM;
    LoadedAbcFile* pFile;
    const AbcMethodInfo* pMethod;
    UInt32 MethodIndex;
    UInt32 BodyIndex;
    const ValueArray* pOuterScope;
    TypeTraits* pDeclaringTraits;
    UInt32 ScopeBase;
    OperandStack::Mark OperandMark;
    Value* pStackBase;
    UInt32 MaxStack;
    Value* pRegisters;
    UInt32 RegisterCount;
    const UInt32* pCode;
    UInt32 CodeSize;
    NamespaceObject* pSavedDefaultXmlNamespace;  // its count moves in
    const Value* pCallee;
  };

  // An empty record that restores nothing.
  InterpreterFrame() {}
  // A record that restores entry's state; This is register 0.
  InterpreterFrame(ClassDomain* domain, const BoundEntry& entry)
      : Restores(true),
        ScopeBase(entry.ScopeBase),
        pVM(entry.pVM),
        pFile(entry.pFile),
        pDomain(domain),
        MethodIndex(entry.MethodIndex),
        BodyIndex(entry.BodyIndex),
        pMethod(entry.pMethod),
        pOuterScope(entry.pOuterScope),
        pDeclaringTraits(entry.pDeclaringTraits),
        OperandMark(entry.OperandMark),
        pStackBase(entry.pStackBase),
        pCode(entry.pCode),
        CodeSize(entry.CodeSize),
        pRegisters(entry.pRegisters),
        RegisterCount(entry.RegisterCount),
        MaxStack(entry.MaxStack),
        pSavedDefaultXmlNamespace(entry.pSavedDefaultXmlNamespace),
        Callee(*entry.pCallee),
        This(entry.pRegisters[0]) {}
  // Entry on vm's stacks; IsEntered() tells whether the stacks had room
  // (else nothing was reserved and the record restores nothing).
  InterpreterFrame(VirtualMachine* vm, const EntryInfo& info);
  // Takes over other's entry state and references; other restores nothing
  // afterwards.
  InterpreterFrame(InterpreterFrame&& other);
  ~InterpreterFrame();
  InterpreterFrame(const InterpreterFrame&) = delete;
  InterpreterFrame& operator=(const InterpreterFrame&) = delete;
  InterpreterFrame& operator=(InterpreterFrame&&) = delete;

  bool IsEntered() const { return Restores; }
  // Registers of the frame: 0 is this, then the bound arguments.
  Value* GetRegisters() const { return pRegisters; }
  // The exit now (when the record restores); the record then restores
  // nothing more.
  void Exit();
  // Drops the entry state without giving it back (the VM is tearing its
  // stacks down); the references are released by the destructor.
  void Abandon() { Restores = false; }

  bool DiscardResult = false;
  bool BindingFailed = false;
  bool Restores = false;
  UInt32 ScopeBase = 0;  // scope-stack count at entry
  VirtualMachine* pVM = nullptr;
  LoadedAbcFile* pFile = nullptr;  // not counted: the caller keeps it alive
  ClassDomain* pDomain = nullptr;  // the file's class domain
  UInt32 MethodIndex = 0;
  UInt32 BodyIndex = 0;
  // The method's record of the file (null in records not made by a call;
  // the method index then names it).
  const AbcMethodInfo* pMethod = nullptr;
  const ValueArray* pOuterScope = nullptr;
  TypeTraits* pDeclaringTraits = nullptr;
  OperandStack::Mark OperandMark = {nullptr, nullptr};
  // The operand-stack top right after entry: the frame's values lie
  // above it.
  Value* pStackBase = nullptr;
  // The translated code, set at entry or on the frame's first turn;
  // ResumePosition is the word index the frame continues at.
  const UInt32* pCode = nullptr;
  UInt32 CodeSize = 0;
  UInt32 ResumePosition = 0;
  Value* pRegisters = nullptr;
  UInt32 RegisterCount = 0;
  // The body's operand-stack room: the frame's values above pStackBase
  // never pass it (the translator refuses code that would).
  UInt32 MaxStack = 0;
  NamespaceObject* pSavedDefaultXmlNamespace = nullptr;  // counted
  CountedValue Callee;
  CountedValue This;
  CountedValue Result;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_INTERPRETERFRAME_H
