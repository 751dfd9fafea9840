// The fixed set of voices of one owner (an output or a music codec): hands
// voices out to virtual channels and counts those in use. The voice
// objects belong to the owner; the pool holds pointers to them.
// Invariants (checkInvariants): count is not negative; the array exists
// exactly when count is above 0; 0 <= in use <= count.
// Threads: the engine's API thread; no lock of its own.
#ifndef KREL_CHANNELPOOL_H
#define KREL_CHANNELPOOL_H

#include "audio/src/krel_memory.h"
#include "audio/src/krel_types.h"

#include <cstdint>
#include <new>

namespace Krel {

class ChannelReal;
class Output;
struct DSPSystem;

class ChannelPool {
 public:
  ChannelPool();
  // 37 for a negative count; 43 when the pointer array cannot be had
  // (nothing else stored).
  KREL_RESULT init(Output *output, DSPSystem *system, int count);
  // Stores the voice at index, makes this its pool and runs its init; 37
  // for a null voice or an index outside the pool.
  KREL_RESULT setChannel(int index, ChannelReal *voice, void *extra);
  // index -1: the first `wanted` free voices (not taken, not reserved
  // unless force is 1, not playing); else that voice, granted as is. 37 for
  // a null out array; 10 when too few are free (those taken here are given
  // back, *foundOut says how many there were), for a voice outside the
  // pool, or for a specific voice with more than one wanted.
  KREL_RESULT allocateChannel(ChannelReal **voicesOut, int index, int wanted, int *foundOut, int force);
  KREL_RESULT getNumChannels(int *countOut) const;
  KREL_RESULT getChannelsInUse(int *countOut) const;
  ChannelReal *getChannel(int index) const {
    return index >= 0 && index < mCount ? mVoices[index] : nullptr;
  }
  // Closes every voice, frees the array and the pool itself.
  KREL_RESULT release();
  bool checkInvariants() const;

  uint32_t mReserved;
  int32_t mCount;
  int32_t mInUse;
  Output *mOutput;
  DSPSystem *mSystem;
  ChannelReal **mVoices;

  // An owner's pool over `count` voices of class Voice in one array from
  // the engine pool: prepare(voice) runs on each before the pool
  // initialises it with `extra`. 79 without a system; nothing for a count
  // of 0; 37 for a negative count or when *poolInOut is already made; 43
  // without memory, else a voice's init failure, and then nothing is kept.
  template <class Voice, class Prepare>
  static KREL_RESULT makeOwned(Output *output, DSPSystem *system, int count, void *extra, Prepare prepare,
                               ChannelPool **poolInOut, Voice **voicesInOut);
  // Closes the voices (through the pool), destroys and frees them and the
  // pool; nothing without a pool.
  template <class Voice>
  static void releaseOwned(ChannelPool **poolInOut, Voice **voicesInOut);
};

template <class Voice, class Prepare>
KREL_RESULT ChannelPool::makeOwned(Output *output, DSPSystem *system, int count, void *extra, Prepare prepare,
                                   ChannelPool **poolInOut, Voice **voicesInOut) {
  if (!system) return KREL_ERR_UNINITIALIZED;
  if (count < 0 || *poolInOut) return KREL_ERR_INVALID_PARAM;
  if (count == 0) return KREL_OK;
  void *memory = KREL_Memory_Calloc(sizeof(ChannelPool));
  if (!memory) return KREL_ERR_MEMORY;
  *poolInOut = new (memory) ChannelPool();
  KREL_RESULT result = (*poolInOut)->init(output, system, count);
  if (result == KREL_OK) {
    *voicesInOut = static_cast<Voice *>(KREL_Memory_Calloc(static_cast<uint32_t>(count) * sizeof(Voice)));
    if (!*voicesInOut) {
      result = KREL_ERR_MEMORY;
    } else {
      for (int i = 0; i < count; ++i) prepare(new (&(*voicesInOut)[i]) Voice());
      for (int i = 0; i < count && result == KREL_OK; ++i) {
        result = (*poolInOut)->setChannel(i, &(*voicesInOut)[i], extra);
      }
    }
  }
  if (result != KREL_OK) releaseOwned(poolInOut, voicesInOut);
  return result;
}

template <class Voice>
void ChannelPool::releaseOwned(ChannelPool **poolInOut, Voice **voicesInOut) {
  if (!*poolInOut) return;
  const int count = (*poolInOut)->mCount;
  // Closes every voice it holds, a voice whose init failed half-way too.
  (*poolInOut)->release();
  *poolInOut = nullptr;
  if (*voicesInOut) {
    for (int i = 0; i < count; ++i) (*voicesInOut)[i].~Voice();
    KREL_Memory_Free(*voicesInOut);
    *voicesInOut = nullptr;
  }
}

}  // namespace Krel

#endif
