// A sound whose data lies in memory. A multichannel sample may be held as
// one mono sample per channel (its per-channel sub-samples); the setters
// pass their values on to them. Locking goes to lockInternal of the kind
// that holds the data.
// Invariants: 0 <= mSubSampleCount <= 16 and the first mSubSampleCount
// entries are non-null; a sample with sub-samples holds a use of the
// scratch block; mLockedLength is non-zero exactly while a container's
// lock (and the system's sound data lock) is held, and is at most 16384;
// mLockedOffset + mLockedLength lies within the data while it is held.
#ifndef KREL_SAMPLE_H
#define KREL_SAMPLE_H

#include "audio/src/krel_soundi.h"

namespace Krel {

struct SharedBlock;

class Sample : public SoundI {
 public:
  static constexpr int kMaxSubSamples = 16;
  // Bytes of the system's shared scratch block that containers lock through.
  static constexpr uint32_t kInterleaveBytes = 16384;

  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  Sample *asSample() override { return this; }
  KREL_RESULT release(int free) override;
  KREL_RESULT lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                   uint32_t *len2) override;
  KREL_RESULT unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2) override;
  KREL_RESULT setDefaults(float frequency, float volume, float pan, int priority) override;
  KREL_RESULT setVariations(float frequency, float volume, float pan) override;
  KREL_RESULT set3DMinMaxDistance(float minimum, float maximum) override;
  KREL_RESULT set3DConeSettings(float inside, float outside, float outsideVolume) override;
  KREL_RESULT setMode(KREL_MODE mode) override;
  KREL_RESULT setLoopCount(int count) override;
  KREL_RESULT setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit) override;

  // The lock of the memory that holds the data: 75 for a sample without
  // data of its own.
  virtual KREL_RESULT lockInternal(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                                   uint32_t *len2);
  virtual KREL_RESULT unlockInternal(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2);
  virtual KREL_RESULT setBufferData(void *data);

  bool checkInvariants() const;

  int32_t mSubSampleCount = 0;
  Sample *mSubSamples[kMaxSubSamples] = {};
  // The system's 16384-byte scratch block, of which the sample holds one
  // use while it has sub-samples; shared, so locks are serialised by the
  // system's sound data lock.
  SharedBlock *mInterleaveBuffer = nullptr;
  uint32_t mLockedLength = 0;
  uint32_t mLockedOffset = 0;
};

}  // namespace Krel

#endif
