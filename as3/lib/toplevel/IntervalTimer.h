// The timer behind setInterval, setTimeout and flash.utils.Timer.
//
// The movie keeps the timers in its list, gives each an id and fires them
// on its clock (microseconds) in every advance. A timer keeps its own
// grid: after a tick the next due time moves by whole steps from the old
// one to the first grid point after the clock, so it ticks at most once
// per advance and late advances do not make it drift. The step is the
// interval, but never below a tenth of a frame (a delay of 0 at 60 fps
// steps by 1666 us). Allocated in the VM heap; main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_INTERVALTIMER_H
#define AMBREL_AS3_LIB_TOPLEVEL_INTERVALTIMER_H

#include "as3/vm/Value.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmContainers.h"
#include "movie/display/ScriptRootBase.h"

namespace Ambrel {
namespace Vyx {
class MovieDef;
class MovieImpl;
}  // namespace Vyx

namespace AS3 {

class ScriptObject;
class VirtualMachine;

// Called for each tick of a Timer object's timer with the count after the
// tick; it copies the count into the Timer and dispatches its events.
typedef void (*TimerTickHandler)(VirtualMachine* vm, ScriptObject* timer, UInt32 currentCount,
                                 UInt32 repeatCount);

class IntervalTimer : public Vyx::IntervalTimer {
 public:
  // A function timer (setInterval: oneShot false; setTimeout: true). The
  // function is held; interval = delay * 1000 us.
  IntervalTimer(VirtualMachine* vm, const Value& function, UInt32 delayMs, bool oneShot);
  // A timer serving a Timer object, held until Cancel.
  IntervalTimer(VirtualMachine* vm, ScriptObject* timerObject, UInt32 delayMs, UInt32 currentCount,
                UInt32 repeatCount, TimerTickHandler onTick);
  ~IntervalTimer() override;

  // Copies of values passed on every call; false when out of memory.
  bool AddArguments(UInt32 count, const Value* values);

  // Next due = the movie clock + the interval.
  void Start(Vyx::MovieImpl* movie) override;
  // The same on a given clock (microseconds).
  void StartAt(UInt64 now) { mNextDue = mInterval > ~UInt64(0) - now ? ~UInt64(0) : now + mInterval; }
  // Ticks when active and due; true when it ticked.
  bool Fire(Vyx::MovieImpl* movie, float frameSeconds);
  bool FireAt(UInt64 now, float frameSeconds);
  bool IsActive() const override { return mActive; }
  // Inactive; the Timer object is dropped.
  void Cancel();
  // Cancels and answers true when the function or the Timer object's
  // class came from an ABC block of definition.
  bool CancelIfDefinedIn(Vyx::MovieImpl* movie, Vyx::MovieDef* definition);
  UInt64 GetNextDue() const { return mNextDue; }
  void SetId(SInt32 id) override { mId = id; }
  SInt32 GetId() const override { return mId; }

  // The movie's view of the same operations.
  void Invoke(Vyx::MovieImpl* movie, float frameTime) override { Fire(movie, frameTime); }
  void Clear() override { Cancel(); }
  // The object's definition decides (see CancelIfDefinedIn).
  bool ClearIfOwnedBy(Vyx::MovieImpl* movie, Vyx::DisplayObjectBase* object) override;
  UInt64 GetNextInvokeTime() const override { return mNextDue; }

  const Value& GetFunction() const { return mFunction; }
  ScriptObject* GetTimerObject() const { return mTimerObject.Get(); }
  const ValueArray& GetArguments() const { return mArguments; }
  UInt32 GetCurrentCount() const { return mCurrentCount; }
  UInt32 GetRepeatCount() const { return mRepeatCount; }
  UInt64 GetInterval() const { return mInterval; }
  bool IsOneShot() const { return mOneShot; }

  // The delay setInterval/setTimeout give a timer: at least 1 ms, so a
  // delay of 0 or less ticks at most once per advance.
  static UInt32 ClampDelay(SInt32 delayMs) { return delayMs < 1 ? 1u : UInt32(delayMs); }
  // The smallest step for a frame: a tenth of it in whole microseconds.
  static UInt64 GetMinimumStep(float frameSeconds);

 private:
  void Tick();
  bool IsDefinedIn(const Value& v, Vyx::MovieDef* definition) const;

  CountedValue mFunction;             // Undefined for a Timer object's timer
  GcRef<ScriptObject> mTimerObject;   // null for setInterval/setTimeout
  ValueArray mArguments;
  UInt32 mCurrentCount = 0;
  UInt32 mRepeatCount = 0;            // 0: no limit
  UInt64 mInterval = 0;               // microseconds
  UInt64 mNextDue = 0;                // movie clock, microseconds
  SInt32 mId = 0;
  bool mActive = true;
  bool mOneShot = false;
  VirtualMachine* mpVM;               // outlives the timer (it owns the heap)
  TimerTickHandler mpOnTick = nullptr;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_INTERVALTIMER_H
