/*
 * Runs delayed and repeating script callbacks against the movie's microsecond clock. Start sets
 * the first due time, and Fire compares it with the clock, ticks once when it is reached and then
 * either deactivates the timer or moves the due time on. A tick calls the stored function with its
 * arguments or, for a Timer object, passes the raised count to the handler. Cancellation can
 * arrive from inside a tick, so the object and the timer are held across the call. Timers can also
 * be cancelled by the movie definition that their code came from.
 */
#include "as3/lib/toplevel/IntervalTimer.h"

#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

// The delay is widened before the multiplication, since a UInt32 product would wrap above 4294967
// ms.
IntervalTimer::IntervalTimer(VirtualMachine* vm, const Value& function, UInt32 delayMs, bool oneShot)
    : mFunction(function),
      mArguments(vm->GetHeap()),
      mInterval(UInt64(delayMs) * 1000),
      mOneShot(oneShot),
      mpVM(vm) {}

IntervalTimer::IntervalTimer(VirtualMachine* vm, ScriptObject* timerObject, UInt32 delayMs, UInt32 currentCount,
                             UInt32 repeatCount, TimerTickHandler onTick)
    : mTimerObject(timerObject),
      mArguments(vm->GetHeap()),
      mCurrentCount(currentCount),
      mRepeatCount(repeatCount),
      mInterval(UInt64(delayMs) * 1000),
      mpVM(vm),
      mpOnTick(onTick) {}

IntervalTimer::~IntervalTimer() { mArguments.Destroy(); }

bool IntervalTimer::AddArguments(UInt32 count, const Value* values) {
  return count == 0 || (values && mArguments.Append(values, count));
}

void IntervalTimer::Start(Vyx::MovieImpl* movie) { StartAt(movie->GetElapsedMicroseconds()); }

UInt64 IntervalTimer::GetMinimumStep(float frameSeconds) {
  const float micros = frameSeconds * 1000000.0f;
  // Negative, NaN or huge frame times give no minimum rather than an
  // undefined conversion.
  if (!(micros > 0.0f) || micros >= 4294967296.0f) return 0;
  return UInt64(UInt32(micros) / 10);
}

bool IntervalTimer::Fire(Vyx::MovieImpl* movie, float frameSeconds) {
  return FireAt(movie->GetElapsedMicroseconds(), frameSeconds);
}

bool IntervalTimer::FireAt(UInt64 now, float frameSeconds) {
  if (!mActive) return false;
  if (mNextDue > now) return false;
  // The callback may clear the timer and drop the movie's reference.
  Ptr<IntervalTimer> hold(this);
  Tick();
  if (mOneShot) {
    mActive = false;
    return true;
  }
  // Tick has already raised the count, so with a repeat count of 3 the third tick ends the timer.
  if (mRepeatCount != 0 && mCurrentCount >= mRepeatCount) {
    mActive = false;
    return true;
  }
  const UInt64 minimum = GetMinimumStep(frameSeconds);
  const UInt64 step = mInterval > minimum ? mInterval : minimum;
  // Without an interval or a minimum the division below would be by zero; the timer just stays due
  // for the next call.
  if (step == 0) {
    mNextDue = now;
    return true;
  }
  // Past the end of the clock the timer waits for good instead of wrapping.
  const UInt64 advance = step * ((now - mNextDue) / step + 1);
  // With an old due time of 1000, a step of 300 and a clock of 1700, advance is 300 * (700 / 300 +
  // 1) = 900, giving 1900.
  mNextDue = advance > ~UInt64(0) - mNextDue ? ~UInt64(0) : mNextDue + advance;
  return true;
}

void IntervalTimer::Tick() {
  if (!mTimerObject) {
    mpVM->CallAndDiscardResult(mFunction, Value::GetUndefinedConst(), UInt32(mArguments.GetCount()),
                               mArguments.GetItems(), true);
    if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
    return;
  }
  if (mRepeatCount != 0 && mCurrentCount >= mRepeatCount) return;
  ++mCurrentCount;
  // The handler may cancel the timer, which drops the object.
  GcRef<ScriptObject> object = mTimerObject;
  if (mpOnTick) mpOnTick(mpVM, object.Get(), mCurrentCount, mRepeatCount);
  if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
}

// The flag must fall with the object: without one, Tick would take the function path and call an
// undefined mFunction.
void IntervalTimer::Cancel() {
  mActive = false;
  mTimerObject = GcRef<ScriptObject>();
}

bool IntervalTimer::IsDefinedIn(const Value& v, Vyx::MovieDef* definition) const {
  if (v.IsNull() || v.IsUndefined()) return false;
  TypeTraits* traits = mpVM->GetObjectTraits(v);
  LoadedAbcFile* loaded = traits ? traits->GetAbcFile() : nullptr;
  AbcFile* file = loaded ? loaded->GetAbcFile() : nullptr;
  return file && file->GetMovieDef() && file->GetMovieDef() == definition;
}

bool IntervalTimer::CancelIfDefinedIn(Vyx::MovieImpl* movie, Vyx::MovieDef* definition) {
  (void)movie;
  if (IsDefinedIn(mFunction, definition)) {
    Cancel();
    return true;
  }
  // For a Timer object mFunction is undefined and fails the test above, so the object's own class
  // decides.
  if (mTimerObject) {
    CountedValue object;
    object.AssignObject(mTimerObject.Get());
    if (IsDefinedIn(object, definition)) {
      Cancel();
      return true;
    }
  }
  return false;
}

bool IntervalTimer::ClearIfOwnedBy(Vyx::MovieImpl* movie, Vyx::DisplayObjectBase* object) {
  Vyx::MovieDef* definition = object ? object->GetResourceMovieDef() : nullptr;
  return definition && CancelIfDefinedIn(movie, definition);
}

}  // namespace AS3
}  // namespace Ambrel
