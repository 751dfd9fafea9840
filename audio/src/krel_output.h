// The output frame: an output is the engine's connection to a sound device,
// described by a static KREL_OUTPUT_DESCRIPTION_EX (krel_pluginfactory.h)
// whose callbacks get the address of the object's OutputPluginState. The
// base owns the copy of the description, the mix entry that pulls finished
// blocks out of the DSP graph (mixToBuffer), a channel pool for outputs that
// own voices, and the recording list. Threads: mixToBuffer runs on the
// output's mixer thread (or in the system's update for non-real-time
// outputs) and holds the system's public DSP lock and DSP lock for the whole
// block; the recording list is guarded by the recording lock.
#ifndef KREL_OUTPUT_H
#define KREL_OUTPUT_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_types.h"

#include <cstdint>
#include <new>

namespace Krel {
struct DSPSystem;
class ChannelPool;
class ChannelGroupI;
class ChannelReal;
class SoundI;
class DSPI;
class Output;
}  // namespace Krel

// What every description callback receives; the built-in outputs recover
// their object from it (Output::fromState).
struct KREL_OUTPUT_STATE {
  void *pluginData;
  KREL_RESULT (*mix)(KREL_OUTPUT_STATE *state, void *destination, uint32_t frames);
};

struct KREL_RECORDING_INFO {
  Krel::LinkedListNode node;
  int32_t driverIndex;
  int32_t reserved1;
  uint32_t guidData1;
  uint16_t guidData2;
  uint16_t guidData3;
  uint8_t guidData4[8];
  uint8_t finished;
  int32_t writePosition;  // frames in the sound
  uint8_t loop;
  KREL_SOUND_FORMAT deviceFormat;
  uint32_t ringReadPosition;  // frames
  uint32_t ringLength;        // frames; 0 = not started
  Krel::SoundI *sound;
  int32_t deviceRate;
  int32_t reserved2;
  Krel::DSPI *resampler;
  float *floatBuffer;
  uint32_t floatBufferLength;  // frames
  void *reserved3;
};

namespace Krel {

class Output {
 public:
  Output();
  virtual ~Output() = default;
  // Krel output - virtual operations, in slot order
  // closeDevice (mix entry set first), the recording lock, the object.
  virtual KREL_RESULT release();
  // `count` free voices of the output's pool (allocateChannel with no
  // fixed index, flag as its force); 37 for a null out array, 10 without a
  // pool or with too few free voices.
  virtual KREL_RESULT getFreeChannel(ChannelReal **voicesOut, int count, int *countOut, int flag);

  // An output of class T (with a static describe() giving its
  // description) in the engine pool: constructed, the description copied,
  // the system named and the recording lock made; 37 for a null out, 43
  // without memory, else the lock's failure (nothing kept).
  template <class T>
  static KREL_RESULT create(DSPSystem *system, T **outputOut);
  // The same for a registered description through its construct hook:
  // storage of the description's size (at least an Output's); 37 for a
  // null argument or a description without the hook.
  static KREL_RESULT createFromDescription(DSPSystem *system, const KREL_OUTPUT_DESCRIPTION_EX *description,
                                           Output **outputOut);

  // The object whose plug-in state this is (pluginData names it).
  static Output *fromState(KREL_OUTPUT_STATE *state);
  // The mix entry: `frames` frames of the system's output format.
  static KREL_RESULT mixToBuffer(KREL_OUTPUT_STATE *state, void *destination, uint32_t frames);
  KREL_RESULT mix(void *destination, uint32_t frames) { return mixToBuffer(&mPluginState, destination, frames); }
  KREL_RESULT updateRecording();
  KREL_RESULT stopAllRecording(int finishedOnly);
  KREL_RESULT stopRecording(KREL_RECORDING_INFO *recording);
  // Moves `deviceFrames` frames of the device ring into the recording's
  // sound at its write position; 25 for a sound format without frames.
  KREL_RESULT recordBlock(KREL_RECORDING_INFO *recording, uint32_t deviceFrames);
  // `frames` frames of the device ring from its read position as float,
  // the read position advanced and wrapped.
  KREL_RESULT readRecordRing(KREL_RECORDING_INFO *recording, float *destination, uint32_t frames, int channels);
  // Bytes per frame of a sample format for `channels` (compressed formats by
  // their block rules); 25 for formats 13, 14 and above 15.
  static KREL_RESULT bytesPerFrame(KREL_SOUND_FORMAT format, int channels, uint32_t *bytesOut);
  // The channel count a mix has: 2 for speaker modes 2, 7, 8, 9 and 1000.
  static int mixChannels(const DSPSystem *system);

  LinkedListNode mNode;
  uint32_t mPluginIndex;  // 0xFFFFFFFF until registered
  DSPSystem *mSystem;
  Global *mGlobal;
  KREL_OUTPUT_STATE mPluginState;
  uint8_t mFlag1;
  ChannelPool *mChannelPool;
  uint8_t mFlag2;
  uint8_t mFlag3;
  DSPSystem *mMixSystem;
  int32_t mExtraBlocks;
  ChannelGroupI *mChannelGroup;
  int32_t mMixTick;  // starts at 1; passed to every graph read, counted up after it
  uint8_t mFlag4;
  int32_t mReserved;
  int32_t mRecordingCount;
  KREL_OS_CRITICALSECTION mRecordingLock;
  KREL_RECORDING_INFO mRecordingHead;
  KREL_RECORDING_INFO *mRecordingCurrent;
  KREL_OUTPUT_DESCRIPTION_EX mDescription;

 private:
  KREL_RESULT setUp(DSPSystem *system, const KREL_OUTPUT_DESCRIPTION_EX *description);
};

template <class T>
KREL_RESULT Output::create(DSPSystem *system, T **outputOut) {
  if (!outputOut) return KREL_ERR_INVALID_PARAM;
  *outputOut = nullptr;
  const KREL_OUTPUT_DESCRIPTION_EX *description = T::describe();
  const uint32_t size = description->size > sizeof(T) ? description->size : static_cast<uint32_t>(sizeof(T));
  void *memory = KREL_Memory_Calloc(size);
  if (!memory) return KREL_ERR_MEMORY;
  T *output = new (memory) T();
  const KREL_RESULT result = output->setUp(system, description);
  if (result != KREL_OK) {
    output->~T();
    KREL_Memory_Free(memory);
    return result;
  }
  *outputOut = output;
  return KREL_OK;
}

// Process-wide alarm state of the mix entry (set when the graph could not
// apply its changes for lack of memory; never cleared).
bool outputAlarmRaised();

}  // namespace Krel

#endif
