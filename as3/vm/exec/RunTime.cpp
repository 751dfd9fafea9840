// VirtualMachine - script run time: the clock of the outermost entry,
// ScriptTimeoutError kError_ScriptTimeout once the run passes its limit, and
// the termination of a run that passes twice the limit
// (kError_ScriptTerminated), which no handler of the run sees.
#include "as3/vm/VirtualMachine.h"
#include "kernel/TickTimer.h"

namespace Ambrel {
namespace AS3 {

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
    ThrowError(ErrorInfo::WithText(this, kError_ScriptTerminated, unsigned(2 * seconds)), &kScriptTimeoutErrorType);
    mTerminationError.Assign(mPendingException);
    mRunTerminated = true;
    mRunAlarmUs = 0;
    return false;
  }
  if (elapsedUs >= limitUs && !mTimeoutRaised) {
    mTimeoutRaised = true;
    mRunAlarmUs = mRunStartUs + 2 * limitUs;
    ThrowError(ErrorInfo::WithText(this, kError_ScriptTimeout, unsigned(seconds)), &kScriptTimeoutErrorType);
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
