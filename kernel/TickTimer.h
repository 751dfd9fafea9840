// Time for the player: microsecond and millisecond ticks, and sleeps.
//
// By default every tick comes from CLOCK_MONOTONIC. A tick source may be
// installed instead (a headless run installs a virtual clock); GetTicks,
// GetRawTicks and GetTicksMs then all report the source, so movie time and
// measured spans agree. The installed pointer is atomic and every function
// may be called from any thread; the source must stay alive while it is
// installed and until no thread can still be reading it. Sleeps always
// take real time.
#ifndef AMBREL_KERNEL_TICKTIMER_H
#define AMBREL_KERNEL_TICKTIMER_H

#include "kernel/Types.h"

namespace Ambrel {

class TickSource {
 public:
  virtual ~TickSource() {}
  // The source's current time in microseconds; callable from any thread.
  virtual UInt64 GetMicroseconds() = 0;
};

class TickTimer {
 public:
  // Monotonic microseconds for movie time.
  static UInt64 GetTicks();
  // Microseconds from the system clock or the installed source.
  static UInt64 GetRawTicks();
  // Monotonic milliseconds in 32 bits; wraps after about 49.7 days, so
  // callers compare by difference.
  static UInt32 GetTicksMs();

  // Installs a source; null restores the system clock.
  static void SetTickSource(TickSource* source);
  static TickSource* GetTickSource();
  // CLOCK_MONOTONIC in microseconds, whatever source is installed.
  static UInt64 GetSystemTicks();
  // The same clock as of its last tick (a few milliseconds' resolution, at
  // most GetSystemTicks), read in a few nanoseconds: for checks made very
  // often.
  static UInt64 GetCoarseSystemTicks();
};

// Sleep at least the given time; an interrupting signal does not cut them
// short.
void SleepMicroseconds(UInt64 us);
void SleepMs(UInt32 ms);
void SleepSeconds(UInt32 seconds);

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_TICKTIMER_H
