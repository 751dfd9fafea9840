#include "kernel/RandomGenerator.h"

#include <pthread.h>
#include <time.h>

namespace Ambrel {

namespace {

// Constant-initialised, so that a use from another static initialiser
// finds it ready; sGlobalSeeded says whether the clock seed is still due.
RandomGenerator sGlobal(0);
bool sGlobalSeeded = false;
pthread_mutex_t sGlobalLock = PTHREAD_MUTEX_INITIALIZER;

UInt32 ClockSeed() {
  timespec ts = {};
  clock_gettime(CLOCK_REALTIME, &ts);
  UInt32 seed = UInt32(UInt64(ts.tv_sec) ^ (UInt64(ts.tv_sec) >> 32)) * 2654435761u ^ UInt32(ts.tv_nsec);
  // Seed 0 makes all eight words 0 and the first outputs degenerate.
  return seed ? seed : 0x9E3779B9u;
}

class GlobalLock {
 public:
  GlobalLock() { pthread_mutex_lock(&sGlobalLock); }
  ~GlobalLock() { pthread_mutex_unlock(&sGlobalLock); }
  GlobalLock(const GlobalLock&) = delete;
  GlobalLock& operator=(const GlobalLock&) = delete;
};

void EnsureGlobalSeededLocked() {
  if (sGlobalSeeded) return;
  sGlobal.Seed(ClockSeed());
  sGlobalSeeded = true;
}

}  // namespace

void RandomGenerator::SetState(const UInt32 (&words)[kLag], UInt32 carry, UInt32 index) {
  for (unsigned k = 0; k < kLag; ++k) mQ[k] = words[k];
  mCarry = carry;
  mIndex = index & (kLag - 1);
}

UInt32 RandomGenerator::NextUInt32() {
  mIndex = (mIndex + 1) & (kLag - 1);
  UInt64 t = UInt64(kMultiplier) * mQ[mIndex] + mCarry;
  mCarry = UInt32(t >> 32);
  mQ[mIndex] = UInt32(t);
  return mQ[mIndex];
}

float RandomGenerator::NextFloat() { return float(NextUInt32() / 4294967295.0); }

UInt32 RandomGenerator::NextGlobalUInt32() {
  GlobalLock lock;
  EnsureGlobalSeededLocked();
  return sGlobal.NextUInt32();
}

float RandomGenerator::NextGlobalFloat() {
  GlobalLock lock;
  EnsureGlobalSeededLocked();
  return sGlobal.NextFloat();
}

void RandomGenerator::SeedGlobal(UInt32 seed) {
  GlobalLock lock;
  sGlobal.Seed(seed);
  sGlobalSeeded = true;
}

}  // namespace Ambrel
