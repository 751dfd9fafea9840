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

}  // namespace

// LoadedAbcFile - frame plans

// The body's sizes and method, checked against the file's tables.
const LoadedAbcFile::FramePlan* LoadedAbcFile::MakeFramePlan(UInt32 bodyIndex) {
  const AbcFile* abc = mpFile.Get();
  if (!abc || bodyIndex >= abc->MethodBodies.GetSize() || bodyIndex >= mPlans.GetSize()) return nullptr;
  const AbcMethodBodyInfo* body = abc->MethodBodies[bodyIndex];
  if (!body || body->Method < 0 || UPInt(body->Method) >= abc->Methods.GetSize()) return nullptr;
  const AbcMethodInfo* method = abc->Methods[UPInt(body->Method)];
  if (!method || method->BodyIndex != SInt32(bodyIndex)) return nullptr;
  const UPInt params = method->ParamTypes.GetSize();
  if (params >= InterpreterFrame::kMaxFrameValues) return nullptr;
  // this, the parameters, then the rest or arguments Array.
  UInt32 needed = UInt32(params) + 1;
  if (method->Flags & (kNeedArguments | kNeedRest)) ++needed;
  const UInt32 registers = Max(body->LocalCount, needed);
  if (body->MaxStack >= InterpreterFrame::kMaxFrameValues || registers > InterpreterFrame::kMaxFrameValues)
    return nullptr;
  FramePlan* plan = &mPlans[bodyIndex];
  plan->MethodIndex = UInt32(body->Method);
  plan->MaxStack = body->MaxStack;
  plan->RegisterCount = registers;
  plan->HasArgumentRegisters = body->LocalCount >= needed;
  plan->ExactArgc = plan->HasArgumentRegisters && !(method->Flags & (kNeedArguments | kNeedRest))
                        ? UInt32(params)
                        : FramePlan::kNotExact;
  plan->pFile = this;
  // A file keeps its domain while it lives.
  plan->pDomain = GetClassDomain();
  plan->pCode = bodyIndex < mCode.GetSize() ? &mCode[bodyIndex] : nullptr;
  plan->BodyIndex = bodyIndex;
  plan->pMethod = method;
  return plan;
}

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
    ThrowPlainError(kError_StackOverflow);
    return;
  }
  const LoadedAbcFile::FramePlan* plan = file ? file->GetFramePlan(bodyIndex) : nullptr;
  if (!plan) {
    ThrowVerifyError(kError_NotImplemented);
    return;
  }
  InterpreterFrame::EntryInfo info;
  info.pFile = file;
  info.pMethod = plan->pMethod;
  info.pPlan = plan;
  info.MethodIndex = plan->MethodIndex;
  info.BodyIndex = bodyIndex;
  info.MaxStack = plan->MaxStack;
  info.RegisterCount = plan->RegisterCount;
  info.pCallee = &callee;
  info.DiscardResult = discardResult;
  info.pOuterScope = outerScope;
  info.pDeclaringTraits = declaringTraits;
  // Binding that runs no script fills the record in its slot; script run
  // by the binding may push and pop frames of its own in that slot, so
  // the record is then built aside and moved in afterwards.
  if (plan->HasArgumentRegisters && BindingRunsNoScript(plan->pMethod, argc, argv)) {
    InterpreterFrame* slot = ReserveFrame();
    if (!slot) return;
    InterpreterFrame* frame = ::new (static_cast<void*>(slot)) InterpreterFrame(this, info);
    if (!frame->IsEntered()) {
      frame->~InterpreterFrame();
      ThrowOutOfMemory();
      return;
    }
    Value* const registers = frame->GetRegisters();
    const SInt32 exact = BindExactArguments(this, frame, file, plan->pMethod, thisValue, argc, argv, registers);
    const bool bound = exact >= 0 ? exact == 1
                                  : BindCheckedArguments(this, frame, file, plan->pMethod, thisValue, argc, argv,
                                                         registers, &frame->Callee);
    // Nothing pushed a frame into the slot meanwhile.
    AMB_ASSERT(frame->IsEntered() && frame->GetRegisters() == registers);
    if (!bound || IsExceptionPending()) {
      frame->~InterpreterFrame();
      return;
    }
    frame->This = registers[0];
    CommitFrame();
    return;
  }
  InterpreterFrame entry(this, info);
  if (!entry.IsEntered()) {
    ThrowOutOfMemory();
    return;
  }
  // A body without registers for every argument gets the full binding,
  // which raises its error.
  const bool bound = plan->HasArgumentRegisters
                         ? BindCheckedArguments(this, &entry, file, plan->pMethod, thisValue, argc, argv,
                                                entry.GetRegisters(), &entry.Callee)
                         : BindMethodArguments(this, &entry, file, info.MethodIndex, thisValue, argc, argv,
                                               entry.GetRegisters(), &entry.Callee);
  if (!bound || IsExceptionPending()) return;
  entry.This = entry.GetRegisters()[0];
  InterpreterFrame* slot = ReserveFrame();
  if (!slot) return;
  ::new (static_cast<void*>(slot)) InterpreterFrame(std::move(entry));
  CommitFrame();
}

// LoadedAbcFile - the direct push's argument kinds

void LoadedAbcFile::PlanArgumentKinds(const FramePlan* plan) {
  FramePlan* planned = &mPlans[UPInt(plan - mPlans.GetDataPtr())];
  const UPInt count = planned->pMethod->ParamTypes.GetSize();
  if (count > FramePlan::kPlannedArgKinds) {
    planned->ArgKindsState = FramePlan::kArgKindsNever;
    return;
  }
  UInt8 kinds[FramePlan::kPlannedArgKinds] = {};
  for (UPInt i = 0; i < count; ++i) {
    // The any type (name 0) has no one kind of its own.
    if (planned->pMethod->ParamTypes[i] == 0) {
      planned->ArgKindsState = FramePlan::kArgKindsNever;
      return;
    }
    const StaticTraits* type = GetCachedType(planned->pMethod->ParamTypes[i]);
    // A type not found yet may be found later.
    if (!type) return;
    const SInt32 code = type->GetTypeCode();
    if (code == kTypeCode_String) {
      kinds[i] = UInt8(ValueKind::String);
      continue;
    }
    if (code < SInt32(ValueKind::Boolean) || code > SInt32(ValueKind::Number)) {
      planned->ArgKindsState = FramePlan::kArgKindsNever;
      return;
    }
    kinds[i] = UInt8(code);
  }
  for (UPInt i = 0; i < count; ++i) planned->ArgKinds[i] = kinds[i];
  planned->ArgKindsState = FramePlan::kArgKindsKnown;
}

}  // namespace AS3
}  // namespace Ambrel
