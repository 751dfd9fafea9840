// The call frame record: entry and exit.
#include "as3/vm/exec/InterpreterFrame.h"

#include <utility>

#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

// InterpreterFrame

InterpreterFrame::InterpreterFrame(VirtualMachine* vm, const EntryInfo& info) : InterpreterFrame() {
  DiscardResult = info.DiscardResult;
  pVM = vm;
  pFile = info.pFile;
  pDomain = info.pFile ? info.pFile->GetClassDomain() : nullptr;
  MethodIndex = info.MethodIndex;
  BodyIndex = info.BodyIndex;
  pMethod = info.pMethod;
  pPlan = info.pPlan;
  pOuterScope = info.pOuterScope;
  pDeclaringTraits = info.pDeclaringTraits;
  // The copy gives the record its own Callee, which the destructor releases even when entry fails
  // below.
  Callee.CopyConstruct(*info.pCallee);
  ScopeBase = UInt32(vm->GetScopeStack().GetCount());
  OperandStack& operands = vm->GetOperandStack();
  // A body with a MaxStack of 4 reserves 5 values. If there is no room, the return leaves Restores
  // false, as the delegated default constructor set it, so IsEntered() is false and Exit() does
  // nothing.
  if (!operands.Enter(info.MaxStack + 1, &OperandMark)) return;
  pStackBase = operands.GetTop();
  pRegisters = vm->GetRegisterStack().Enter(info.RegisterCount, &RegisterMark);
  // The operands must be left by hand here, because Restores is still false and the destructor
  // would not do it.
  if (!pRegisters) {
    operands.Leave(OperandMark);
    return;
  }
  RegisterCount = info.RegisterCount;
  MaxStack = info.MaxStack;
  // Code translated for an earlier frame of the body is ready at once.
  if (const LoadedAbcFile::CodeWords* code = info.pFile ? info.pFile->PeekMethodCode(info.BodyIndex) : nullptr) {
    pCode = code->GetDataPtr();
    CodeSize = UInt32(code->GetSize());
  }
  // Taken only after both reservations succeed, so a failed entry leaves the VM's namespace where
  // it was.
  pSavedDefaultXmlNamespace = vm->TakeDefaultXmlNamespace();
  Restores = true;
}

InterpreterFrame::InterpreterFrame(InterpreterFrame&& other)
    : DiscardResult(other.DiscardResult),
      Restores(other.Restores),
      BorrowsScopeEntry(other.BorrowsScopeEntry),
      LendsThis(other.LendsThis),
      ScopeBase(other.ScopeBase),
      pVM(other.pVM),
      pFile(other.pFile),
      pDomain(other.pDomain),
      MethodIndex(other.MethodIndex),
      BodyIndex(other.BodyIndex),
      pMethod(other.pMethod),
      pPlan(other.pPlan),
      pOuterScope(other.pOuterScope),
      pDeclaringTraits(other.pDeclaringTraits),
      OperandMark(other.OperandMark),
      pStackBase(other.pStackBase),
      pCode(other.pCode),
      CodeSize(other.CodeSize),
      ResumePosition(other.ResumePosition),
      pRegisters(other.pRegisters),
      RegisterMark(other.RegisterMark),
      RegisterCount(other.RegisterCount),
      MaxStack(other.MaxStack),
      pSavedDefaultXmlNamespace(other.pSavedDefaultXmlNamespace),
      Callee(std::move(other.Callee)),
      This(std::move(other.This)) {
  // Both records now carry the same marks, so only the new one may leave the stacks. The saved
  // namespace pointer was copied without a new count, so clearing it here prevents a second
  // release.
  other.Restores = false;
  other.BorrowsScopeEntry = false;
  other.LendsThis = false;
  other.pSavedDefaultXmlNamespace = nullptr;
  other.pRegisters = nullptr;
  other.RegisterCount = 0;
}

// Reached when the pointer is still set after Exit(), for example after Abandon(), which clears
// Restores but keeps the reference.
void InterpreterFrame::ReleaseSavedNamespace() { ReleaseField(&pSavedDefaultXmlNamespace); }

void InterpreterFrame::ExitNow() { pVM->LeaveFrame(this); }

}  // namespace AS3
}  // namespace Ambrel
