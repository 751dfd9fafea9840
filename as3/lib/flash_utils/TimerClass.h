// flash.utils.Timer: an EventDispatcher that sends "timer" at a fixed
// delay, a set number of times (0: forever), then stops and sends
// "timerComplete". A running Timer is an AS3::IntervalTimer on the movie's
// timer list, which fires it on the movie's clock in each advance and
// holds the Timer until it stops; the Timer holds its interval timer
// until stop. The Timer's count is the truth: each tick sets it from the
// interval timer, which starts from it. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_UTILS_TIMERCLASS_H
#define AMBREL_AS3_LIB_FLASH_UTILS_TIMERCLASS_H

#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/IntervalTimer.h"

namespace Ambrel {
namespace AS3 {

class TimerObject : public EventDispatcher {
 public:
  explicit TimerObject(TypeTraits* traits) : EventDispatcher(traits) {}
  ~TimerObject() override;

  // (delay, repeatCount = 0); ArgumentError kError_ArgumentCount without
  // arguments.
  void InitInstance(UInt32 argc, Value* argv) override;

  bool IsRunning() const;
  // Continues from the current count, also past the repeat count (one
  // more tick, then complete); nothing when running or when the VM has
  // no movie.
  void Start();
  // Off the movie's list; the count of the last tick stays.
  void Stop();
  // Stop, then count 0.
  void Reset();
  // A limit the count has reached stops a running timer, without
  // "timerComplete".
  void SetRepeatCount(UInt32 repeatCount);
  // A running timer restarts its wait with the new delay.
  void SetDelay(double delayMs);

  double mDelayMs = 0.0;
  UInt32 mRepeatCount = 0;  // 0: forever
  UInt32 mCurrentCount = 0;

 private:
  // The interval timer's tick: the count, "timer", and "timerComplete"
  // after the last one.
  static void OnTick(VirtualMachine* vm, ScriptObject* timer, UInt32 currentCount, UInt32 repeatCount);

  Ptr<IntervalTimer> mpTimer;  // null until start and after stop
};

extern const NativeClassRecord kTimerClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_UTILS_TIMERCLASS_H
