// VirtualMachine - script run time: the clock of the outermost entry,
// ScriptTimeoutError 1502 once the run passes its limit, and the
// termination of a run that passes twice the limit (1503), which no
// handler of the run sees.
#include "as3/vm/VirtualMachine.h"
#include "kernel/MessageFormat.h"
#include "kernel/TickTimer.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr SInt32 kTimeoutErrorId = 1502;
constexpr SInt32 kTerminatedErrorId = 1503;

// The error of id with its full text, the seconds filled in.
ErrorInfo TimeoutInfo(VirtualMachine* vm, SInt32 id, UInt32 seconds) {
  ErrorInfo info(id, vm);
  char text[160];
  const UPInt size =
      id == kTimeoutErrorId
          ? MessageFormat::SPrintf(text, sizeof text,
                                   "Error #%d: A script has executed for longer than the default timeout period of "
                                   "%u seconds.",
                                   int(id), unsigned(seconds))
          : MessageFormat::SPrintf(text, sizeof text,
                                   "Error #%d: A script failed to exit after %u seconds and was terminated.", int(id),
                                   unsigned(seconds));
  ScriptString message = vm->Intern(text, size);
  if (message.IsValid()) info.Message = message;
  return info;
}

}  // namespace

void VirtualMachine::SetScriptTimeout(UInt32 limitMs, TickSource* clock) {
  mScriptTimeoutMs = limitMs;
  mpRunClock = clock;
}

UInt64 VirtualMachine::ReadRunClock() const {
  return mpRunClock ? mpRunClock->GetMicroseconds() : TickTimer::GetSystemTicks();
}

void VirtualMachine::BeginRun() {
  mTimeCheckCountdown = kTimeCheckInterval;
  mTimeoutRaised = false;
  mRunTerminated = false;
  mTerminationError.SetUndefined();
  mReportedTermination.SetUndefined();
  if (mScriptTimeoutMs != 0) mRunStartUs = ReadRunClock();
  mRunAlarmUs = mRunStartUs + UInt64(mScriptTimeoutMs) * 1000;
}

void VirtualMachine::EndRun() {
  if (!mRunTerminated) return;
  mRunTerminated = false;
  CountedValue error;
  Value::Swap(&error, &mTerminationError);
  // The report may call into script (getStackTrace): a run of its own.
  mExceptionPending = false;
  OutputUnhandledException(error);
  mReportedTermination.Assign(error);
  SetPendingException(error);
}

bool VirtualMachine::CheckRunTime() {
  mTimeCheckCountdown = kTimeCheckInterval;
  if (mRunTerminated) return RaiseTermination();
  if (mRunDepth == 0 || mScriptTimeoutMs == 0) return true;
  const UInt64 elapsedUs = ReadRunClock() - mRunStartUs;
  const UInt64 limitUs = UInt64(mScriptTimeoutMs) * 1000;
  const UInt32 seconds = (mScriptTimeoutMs + 999) / 1000;
  if (elapsedUs >= 2 * limitUs) {
    // Made before the run is marked, so that making it can call.
    ThrowError(TimeoutInfo(this, kTerminatedErrorId, 2 * seconds), &kScriptTimeoutErrorType);
    mTerminationError.Assign(mPendingException);
    mRunTerminated = true;
    mRunAlarmUs = 0;
    return false;
  }
  if (elapsedUs >= limitUs && !mTimeoutRaised) {
    mTimeoutRaised = true;
    mRunAlarmUs = mRunStartUs + 2 * limitUs;
    ThrowError(TimeoutInfo(this, kTimeoutErrorId, seconds), &kScriptTimeoutErrorType);
    return false;
  }
  return true;
}

bool VirtualMachine::ReadNativeCallTime() {
  const UInt64 now = mpRunClock ? mpRunClock->GetMicroseconds() : TickTimer::GetCoarseSystemTicks();
  return now < mRunAlarmUs || CheckRunTime();
}

bool VirtualMachine::RaiseTermination() {
  mExceptionPending = true;
  mPendingException.Assign(mTerminationError);
  return false;
}

}  // namespace AS3
}  // namespace Ambrel
