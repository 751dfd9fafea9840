#include "audio/src/krel_timestamp.h"

#include "audio/src/krel_os_misc.h"

namespace Krel {

// Krel time stamp

void TimeStamp::stampIn() {
  KREL_OS_Time_GetMicroseconds(&inTime);
  __atomic_store_n(&inUse, 1, __ATOMIC_RELAXED);
}

void TimeStamp::stampOut(int p) {
  const float b = static_cast<float>(p) / 100.0f;
  uint32_t now = 0;
  KREL_OS_Time_GetMicroseconds(&now);
  const uint32_t elapsed = now >= previousOut ? now - previousOut : 0;
  interval = static_cast<float>(elapsed) + b * interval;
  usage = b * usage;
  if (inTime < now && interval > 0.0f) {
    const float busy = static_cast<float>(now - inTime) - static_cast<float>(pausedTotal);
    usage += (busy > 0.0f ? busy : 0.0f) * 100.0f / (interval * (1.0f - b));
  }
  float percent = (1.0f - b) * usage;  // not const: clang's __atomic_store takes a plain pointer
  __atomic_store(&cpuPercent, &percent, __ATOMIC_RELAXED);
  previousOut = now;
  outTime = now;
  outCopy = now;
  pausedTotal = 0;
  pauseDepth = 0;
  KREL_ASSERT(checkInvariants());
  // Last: a thread that sees the stamp out sees the fields it wrote.
  __atomic_store_n(&inUse, 0, __ATOMIC_RELEASE);
}

void TimeStamp::setPaused(bool paused) {
  if (!inUse) return;
  if (paused) {
    if (pauseDepth++ == 0) KREL_OS_Time_GetMicroseconds(&pauseStart);
    lastPaused = 1;
    return;
  }
  if (pauseDepth <= 0) return;
  if (--pauseDepth == 0) {
    KREL_OS_Time_GetMicroseconds(&pauseEnd);
    if (pauseEnd > pauseStart) pausedTotal += pauseEnd - pauseStart;
    lastPaused = 0;
  }
}

KREL_RESULT TimeStamp::getCPUUsage(float *usageOut) const {
  if (!usageOut) return KREL_ERR_INVALID_PARAM;
  __atomic_load(&cpuPercent, usageOut, __ATOMIC_RELAXED);
  return KREL_OK;
}

}  // namespace Krel
