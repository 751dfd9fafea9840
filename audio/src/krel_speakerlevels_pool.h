// The pool of per-channel speaker-level arrays (speakers x inputs floats).
// Arrays are made on first need and kept for reuse until release: a channel
// that gets levels again takes a returned array, cleared. The system owns
// one pool; callers hold the system's lock.
// Invariant: an entry in use always holds an array; an entry without an
// array is never in use.
#ifndef KREL_SPEAKERLEVELS_POOL_H
#define KREL_SPEAKERLEVELS_POOL_H

#include "audio/src/krel_memory.h"

namespace Krel {

class SpeakerLevelsPool : public MemoryCounted {
 public:
  struct Entry {
    uint8_t inUse;
    float *levels;
  };

  SpeakerLevelsPool() = default;
  KREL_RESULT init(int count, int speakers, int inputs);
  // A zeroed array: 43 out of memory, 33 when every entry is in use.
  KREL_RESULT alloc(float **levelsOut);
  // Returns the array to the pool; one not from the pool is ignored.
  KREL_RESULT free(float *levels);
  KREL_RESULT release();
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;

 private:
  Entry *mEntries = nullptr;
  int mCount = 0;
  int mSize = 0;
};

}  // namespace Krel

#endif
