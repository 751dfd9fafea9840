// The CPU time stamp: the smoothed share of the wall-clock interval that
// one activity (the mixer, the update, the stream service, geometry) spends
// between its stamp-in and stamp-out. The activity's own thread stamps it;
// any thread may read the share.
#ifndef KREL_TIMESTAMP_H
#define KREL_TIMESTAMP_H

#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

// CPU use of one activity, smoothed over its calls (all fields start at 0).
// Invariants: pauseDepth >= 0; outside a stampIn/stampOut pair inUse is 0
// and pauseDepth 0.
struct TimeStamp {
  uint32_t inTime;
  uint32_t outTime;
  uint32_t pauseStart;
  uint32_t pauseEnd;
  uint32_t previousOut;
  uint32_t outCopy;
  float usage;
  float interval;
  float cpuPercent;  // written and read atomically
  uint8_t lastPaused;
  uint32_t pausedTotal;
  int32_t pauseDepth;
  uint8_t inUse;  // set and cleared atomically (see measuring)

  void stampIn();
  // p: the smoothing percentage (95 everywhere).
  void stampOut(int p);
  void setPaused(bool paused);
  // 37 for a null out.
  KREL_RESULT getCPUUsage(float *usageOut) const;
  // Whether a measurement runs now, from any thread; once it reads false
  // the fields written by the last stampOut are visible.
  bool measuring() const { return __atomic_load_n(&inUse, __ATOMIC_ACQUIRE) != 0; }
  bool checkInvariants() const { return pauseDepth >= 0 && (inUse || pauseDepth == 0); }
};

}  // namespace Krel

#endif
