// The VM's push of an ABC method frame: the body's checks, the frame's
// entry and the binding of this and the arguments. Apart from the frame
// record so that only callers of the push need the argument binding.
#include <new>
#include <utility>

#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcTraits.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Method-info flags that give the call one more register (the rest or
// arguments Array).
constexpr UInt8 kNeedArguments = 0x01;
constexpr UInt8 kNeedRest = 0x04;

// The body's sizes and method, checked against the file's tables.
bool DescribeBody(LoadedAbcFile* file, UInt32 bodyIndex, InterpreterFrame::EntryInfo* info) {
  const AbcFile* abc = file ? file->GetAbcFile() : nullptr;
  if (!abc || bodyIndex >= abc->MethodBodies.GetSize()) return false;
  const AbcMethodBodyInfo* body = abc->MethodBodies[bodyIndex];
  if (!body || body->Method < 0 || UPInt(body->Method) >= abc->Methods.GetSize()) return false;
  const AbcMethodInfo* method = abc->Methods[UPInt(body->Method)];
  if (!method || method->BodyIndex != SInt32(bodyIndex)) return false;
  const UPInt params = method->ParamTypes.GetSize();
  if (params >= InterpreterFrame::kMaxFrameValues) return false;
  // this, the parameters, then the rest or arguments Array.
  UInt32 needed = UInt32(params) + 1;
  if (method->Flags & (kNeedArguments | kNeedRest)) ++needed;
  const UInt32 registers = Max(body->LocalCount, needed);
  if (body->MaxStack >= InterpreterFrame::kMaxFrameValues || registers > InterpreterFrame::kMaxFrameValues)
    return false;
  info->pFile = file;
  info->MethodIndex = UInt32(body->Method);
  info->BodyIndex = bodyIndex;
  info->MaxStack = body->MaxStack;
  info->RegisterCount = registers;
  return true;
}

}  // namespace

// VirtualMachine - call frames

void VirtualMachine::PushCallFrame(const Value& callee, LoadedAbcFile* file, UInt32 bodyIndex, const Value& thisValue,
                                   UInt32 argc, Value* argv, bool discardResult, const ValueArray* outerScope,
                                   TypeTraits* declaringTraits) {
  // Calls count towards the run's time check; a terminated run calls
  // nothing.
  if (mRunTerminated) {
    RaiseTermination();
    return;
  }
  if (!CountTimeCheck()) return;
  if (mFrameCount >= kMaxFrames) {
    ThrowPlainError(1023);
    return;
  }
  InterpreterFrame::EntryInfo info;
  if (!DescribeBody(file, bodyIndex, &info)) {
    ThrowVerifyError(1001);
    return;
  }
  info.pCallee = &callee;
  info.pThis = &thisValue;
  info.DiscardResult = discardResult;
  info.pOuterScope = outerScope;
  info.pDeclaringTraits = declaringTraits;
  // Built aside: binding may run code that pushes and pops frames of its
  // own in the next slot.
  InterpreterFrame entry(this, info);
  if (!entry.IsEntered()) {
    ThrowOutOfMemory();
    return;
  }
  if (!BindMethodArguments(this, &entry, file, info.MethodIndex, thisValue, argc, argv, entry.GetRegisters(),
                           &entry.Callee) ||
      IsExceptionPending()) {
    entry.BindingFailed = true;
    return;
  }
  entry.This = entry.GetRegisters()[0];
  InterpreterFrame* slot = ReserveFrame();
  if (!slot) return;
  ::new (static_cast<void*>(slot)) InterpreterFrame(std::move(entry));
  CommitFrame();
}

}  // namespace AS3
}  // namespace Ambrel
