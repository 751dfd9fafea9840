// The pool of wave-data history rings: one preallocated block of 65536-byte
// slots (16384 float frames of one channel each); a ring of c channels takes
// the first run of c free slots (first fit, lowest start), or, when none is
// free, c x 65536 bytes of the engine pool. The system owns one pool; units
// call it under the DSP lock (it takes none).
// Invariants (checkInvariants): every used slot belongs to exactly one run
// whose slots all carry the run's length; slot i's memory is block + i x
// 65536.
#ifndef KREL_HISTORYBUFFER_POOL_H
#define KREL_HISTORYBUFFER_POOL_H

#include "audio/src/krel_memory.h"

namespace Krel {

class HistoryBufferPool : public MemoryCounted {
 public:
  static constexpr int kSlotSize = 65536;

  struct Slot {
    int runLength;  // 0 free, else the channel count of the ring covering it
    uint8_t *memory;
  };

  HistoryBufferPool() = default;
  // count rings of `channels` channels; 0 slots take nothing. 43 when
  // either allocation fails (nothing kept), 37 for negative arguments.
  KREL_RESULT init(int count, int channels);
  KREL_RESULT close();
  // A zeroed ring from the block, else an unzeroed one from the engine
  // pool; 37 for a null out or channels below 1, 43 without memory.
  KREL_RESULT alloc(float **ringOut, int channels);
  // A block ring frees its run (0 and nothing done when its first slot is
  // free; 33 and nothing done when the pointer does not start a run or a
  // slot of the run carries another length); any other pointer goes back
  // to the engine pool.
  KREL_RESULT free(float *ring);
  bool owns(const void *pointer) const;
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;

  int slotCount() const { return mSlotCount; }
  const Slot *slots() const { return mSlots; }
  bool checkInvariants() const;

 private:
  int mSlotSize = kSlotSize;
  int mSlotCount = 0;
  Slot *mSlots = nullptr;
  uint8_t *mBlock = nullptr;
};

}  // namespace Krel

#endif
