/*
 * Turns clock readings into whole microseconds and sends tick reads through one atomic source
 * pointer, using the system clock while it is null; millisecond ticks and the longer sleeps only
 * rescale the microsecond functions.
 */
#include "kernel/TickTimer.h"

#include <errno.h>
#include <time.h>

#include <atomic>

namespace Ambrel {

namespace {
std::atomic<TickSource*> sTickSource{nullptr};
}

UInt64 TickTimer::GetSystemTicks() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return UInt64(t.tv_sec) * 1000000u + UInt64(t.tv_nsec) / 1000u;
}

UInt64 TickTimer::GetCoarseSystemTicks() {
#if defined(CLOCK_MONOTONIC_COARSE)
  timespec t;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) == 0) return UInt64(t.tv_sec) * 1000000u + UInt64(t.tv_nsec) / 1000u;
#endif
  return GetSystemTicks();
}

UInt64 TickTimer::GetRawTicks() {
  // Loaded once, so a source removed between the test and the call cannot leave a null pointer to
  // call through.
  TickSource* source = sTickSource.load(std::memory_order_acquire);
  return source ? source->GetMicroseconds() : GetSystemTicks();
}

UInt64 TickTimer::GetTicks() { return GetRawTicks(); }

UInt32 TickTimer::GetTicksMs() { return UInt32(GetRawTicks() / 1000u); }

void TickTimer::SetTickSource(TickSource* source) { sTickSource.store(source, std::memory_order_release); }

TickSource* TickTimer::GetTickSource() { return sTickSource.load(std::memory_order_acquire); }

void SleepMicroseconds(UInt64 us) {
  timespec left;
  left.tv_sec = time_t(us / 1000000u);
  left.tv_nsec = long(us % 1000000u) * 1000L;
  // nanosleep leaves the unslept rest in left, so each retry after a signal waits only for that.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void SleepMs(UInt32 ms) { SleepMicroseconds(UInt64(ms) * 1000u); }

void SleepSeconds(UInt32 seconds) { SleepMicroseconds(UInt64(seconds) * 1000000u); }

}  // namespace Ambrel
