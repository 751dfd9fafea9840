// The plug-in factory: one per system, it keeps the registered codec, DSP
// and output descriptions in three lists, hands out handles from one counter
// shared by the three kinds (the first is 1), keeps codecs ordered by
// priority (equal priorities in registration order) and makes DSP unit
// storage from a DSP description. Called under the system's lock.
// Invariants: handles are unique across the lists; the codec list's
// priorities never decrease from head to tail.
#ifndef KREL_PLUGINFACTORY_H
#define KREL_PLUGINFACTORY_H

#include "audio/src/krel_dsp_description.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_types.h"

#include <cstdint>

struct KREL_CODEC_STATE;
struct KREL_CODEC_WAVEFORMAT;
namespace Krel {
class Codec;
class Output;
}
struct KREL_OUTPUT_STATE;

// A description slot whose callback the codec, effect or output defines.
typedef void (*KREL_PLUGIN_FUNC)(void);
typedef KREL_RESULT (*KREL_CODEC_OPENCALLBACK)(KREL_CODEC_STATE *state, KREL_MODE mode,
                                               KREL_SOUND_CREATE_INFO *info);
typedef KREL_RESULT (*KREL_CODEC_CLOSECALLBACK)(KREL_CODEC_STATE *state);
typedef KREL_RESULT (*KREL_CODEC_READCALLBACK)(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes,
                                               uint32_t *readOut);
typedef KREL_RESULT (*KREL_CODEC_GETLENGTHCALLBACK)(KREL_CODEC_STATE *state, uint32_t *lengthOut,
                                                    KREL_TIMEUNIT unit);
typedef KREL_RESULT (*KREL_CODEC_SETPOSITIONCALLBACK)(KREL_CODEC_STATE *state, int subSound, uint32_t position,
                                                      KREL_TIMEUNIT unit);
typedef KREL_RESULT (*KREL_CODEC_GETPOSITIONCALLBACK)(KREL_CODEC_STATE *state, uint32_t *positionOut,
                                                      KREL_TIMEUNIT unit);
typedef KREL_RESULT (*KREL_CODEC_SOUNDCREATECALLBACK)(KREL_CODEC_STATE *state, int subSound, Krel::SoundI *sound);
typedef KREL_RESULT (*KREL_CODEC_GETWAVEFORMATCALLBACK)(KREL_CODEC_STATE *state, int index,
                                                       KREL_CODEC_WAVEFORMAT *formatOut);
typedef KREL_RESULT (*KREL_CODEC_STATECALLBACK)(KREL_CODEC_STATE *state);

// A codec's description: 33 words on a 32-bit machine; words 12-15 and 19
// are taken by the registration's links, priority and handle.
struct KREL_CODEC_DESCRIPTION_EX {
  const char *name;
  uint32_t version;
  int32_t defaultAsStream;
  KREL_TIMEUNIT timeUnits;
  KREL_CODEC_OPENCALLBACK open;
  KREL_CODEC_CLOSECALLBACK close;
  KREL_CODEC_READCALLBACK read;
  KREL_CODEC_GETLENGTHCALLBACK getLength;
  KREL_CODEC_SETPOSITIONCALLBACK setPosition;
  KREL_CODEC_GETPOSITIONCALLBACK getPosition;
  KREL_CODEC_SOUNDCREATECALLBACK soundCreate;
  KREL_CODEC_GETWAVEFORMATCALLBACK getWaveFormat;
  uintptr_t reserved12[4];
  KREL_SOUND_TYPE type;
  uint32_t size;
  uintptr_t word18;
  uintptr_t reserved19;
  uintptr_t word20;
  KREL_CODEC_STATECALLBACK reset;
  KREL_CODEC_STATECALLBACK canPoint;
  KREL_PLUGIN_FUNC more[10];  // words 23-32, the music callbacks among them
  // Builds the codec's class in zero-filled storage of at least `size`
  // bytes; null builds the base class. Not a description word of its own:
  // it lets a derived codec's object carry its own type.
  Krel::Codec *(*construct)(void *storage);
};

struct KREL_RECORDING_INFO;

// Output callbacks; each receives the output's KREL_OUTPUT_STATE first.
typedef KREL_RESULT (*KREL_OUTPUT_COUNTDRIVERSCALLBACK)(KREL_OUTPUT_STATE *state, int *countOut);
// Copies the name of device `index` into `name`, at most `nameBytes` bytes.
typedef KREL_RESULT (*KREL_OUTPUT_DESCRIBEDRIVERCALLBACK)(KREL_OUTPUT_STATE *state, int index, char *name,
                                                          int nameBytes);
// Adds the device's capability bits to *caps.
typedef KREL_RESULT (*KREL_OUTPUT_DRIVERCAPSCALLBACK)(KREL_OUTPUT_STATE *state, int index, uint32_t *caps);
// May change *rate and *format.
typedef KREL_RESULT (*KREL_OUTPUT_OPENCALLBACK)(KREL_OUTPUT_STATE *state, int driver, KREL_INITFLAGS flags,
                                                int *rate, int channels, KREL_SOUND_FORMAT *format,
                                                uint32_t blockLength, uint32_t blockCount, void *extraDriverData);
typedef KREL_RESULT (*KREL_OUTPUT_STATECALLBACK)(KREL_OUTPUT_STATE *state);
typedef KREL_RESULT (*KREL_OUTPUT_GETHANDLECALLBACK)(KREL_OUTPUT_STATE *state, void **handleOut);
// The device's play position in frames.
typedef KREL_RESULT (*KREL_OUTPUT_GETPOSITIONCALLBACK)(KREL_OUTPUT_STATE *state, uint32_t *framesOut);
// A ring region of `length` bytes from `offset`, split in two where it wraps.
typedef KREL_RESULT (*KREL_OUTPUT_LOCKCALLBACK)(KREL_OUTPUT_STATE *state, uint32_t offset, uint32_t length,
                                                void **firstOut, void **secondOut, uint32_t *firstLengthOut,
                                                uint32_t *secondLengthOut);
typedef KREL_RESULT (*KREL_OUTPUT_UNLOCKCALLBACK)(KREL_OUTPUT_STATE *state, void *first, void *second,
                                                  uint32_t firstLength, uint32_t secondLength);
// The highest channel count a sample of this mode and format may have.
typedef int (*KREL_OUTPUT_SAMPLECHANNELLIMITCALLBACK)(KREL_OUTPUT_STATE *state, KREL_MODE mode,
                                                       KREL_SOUND_FORMAT format);
typedef KREL_RESULT (*KREL_OUTPUT_STARTRECORDINGCALLBACK)(KREL_OUTPUT_STATE *state, KREL_RECORDING_INFO *recording,
                                                          Krel::SoundI *sound, int loop);
typedef KREL_RESULT (*KREL_OUTPUT_RECORDINGCALLBACK)(KREL_OUTPUT_STATE *state, KREL_RECORDING_INFO *recording);
// The device's capture position in frames of its ring.
typedef KREL_RESULT (*KREL_OUTPUT_RECORDPOSITIONCALLBACK)(KREL_OUTPUT_STATE *state, KREL_RECORDING_INFO *recording,
                                                          uint32_t *framesOut);
typedef KREL_RESULT (*KREL_OUTPUT_LOCKRECORDCALLBACK)(KREL_OUTPUT_STATE *state, KREL_RECORDING_INFO *recording,
                                                      uint32_t offset, uint32_t length, void **firstOut,
                                                      void **secondOut, uint32_t *firstLengthOut,
                                                      uint32_t *secondLengthOut);
typedef KREL_RESULT (*KREL_OUTPUT_UNLOCKRECORDCALLBACK)(KREL_OUTPUT_STATE *state, KREL_RECORDING_INFO *recording,
                                                        void *first, void *second, uint32_t firstLength,
                                                        uint32_t secondLength);

// Reads and writes one typed callback slot of an untyped array.
#define KREL_OUTPUT_SLOT(type, getter, setter, array, index)                                      \
  type getter() const { return reinterpret_cast<type>(array[index]); }                             \
  void setter(type callback) { array[index] = reinterpret_cast<KREL_PLUGIN_FUNC>(callback); }

// An output's description: 41 words on a 32-bit machine; words 13-15 and 19
// are taken by the registration's links and handle. The slots are read and
// set through the typed accessors; a null slot is skipped by its callers.
struct KREL_OUTPUT_DESCRIPTION_EX {
  const char *name;
  uint32_t version;
  int32_t polling;
  KREL_PLUGIN_FUNC callbacks[10];  // words 3-12
  uintptr_t reserved13[3];
  int32_t type;   // word 16
  uint32_t size;  // word 17
  uintptr_t word18;
  uintptr_t reserved19;
  KREL_PLUGIN_FUNC more[21];  // words 20-40; the slots without an accessor stay null
  // Builds the output's class in zero-filled storage of at least `size`
  // bytes. Not a description word of its own: it lets the system make an
  // output of a registered description (null: not creatable that way).
  Krel::Output *(*construct)(void *storage);

  KREL_OUTPUT_SLOT(KREL_OUTPUT_COUNTDRIVERSCALLBACK, countDrivers, setCountDrivers, callbacks, 0)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_DESCRIBEDRIVERCALLBACK, describeDriver, setDescribeDriver, callbacks, 1)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_DRIVERCAPSCALLBACK, queryDriverCaps, setQueryDriverCaps, callbacks, 2)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_OPENCALLBACK, openDevice, setOpenDevice, callbacks, 3)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_STATECALLBACK, closeDevice, setCloseDevice, callbacks, 4)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_STATECALLBACK, pumpDevice, setPumpDevice, callbacks, 5)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_GETHANDLECALLBACK, getDeviceHandle, setGetDeviceHandle, callbacks, 6)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_GETPOSITIONCALLBACK, getPlayPosition, setGetPlayPosition, callbacks, 7)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_LOCKCALLBACK, lockRing, setLockRing, callbacks, 8)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_UNLOCKCALLBACK, unlockRing, setUnlockRing, callbacks, 9)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_SAMPLECHANNELLIMITCALLBACK, getSampleChannelLimit, setGetSampleChannelLimit, more, 0)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_DESCRIBEDRIVERCALLBACK, describeDriverEx, setDescribeDriverEx, more, 1)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_STATECALLBACK, startDevice, setStartDevice, more, 6)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_STATECALLBACK, stopDevice, setStopDevice, more, 7)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_COUNTDRIVERSCALLBACK, countRecordDrivers, setCountRecordDrivers, more, 10)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_DESCRIBEDRIVERCALLBACK, describeRecordDriver, setDescribeRecordDriver, more, 11)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_STARTRECORDINGCALLBACK, startRecording, setStartRecording, more, 14)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_RECORDINGCALLBACK, stopRecording, setStopRecording, more, 15)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_RECORDPOSITIONCALLBACK, getRecordPosition, setGetRecordPosition, more, 16)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_LOCKRECORDCALLBACK, lockRecordRing, setLockRecordRing, more, 17)
  KREL_OUTPUT_SLOT(KREL_OUTPUT_UNLOCKRECORDCALLBACK, unlockRecordRing, setUnlockRecordRing, more, 18)
};

#undef KREL_OUTPUT_SLOT

namespace Krel {

class SystemI;
struct DSPSystem;

// A registration: the description with the list links, the codec priority
// and the handle in the words the description leaves to them.
struct CodecRegistration {
  KREL_CODEC_DESCRIPTION_EX description;
  LinkedListNode node;
  uint32_t priority;
  uint32_t handle;
};
struct DSPRegistration {
  KREL_DSP_DESCRIPTION_EX description;
  LinkedListNode node;
  uint32_t handle;
};
struct OutputRegistration {
  KREL_OUTPUT_DESCRIPTION_EX description;
  LinkedListNode node;
  uint32_t handle;
};

class PluginFactory {
 public:
  static constexpr int kPathBytes = 256;
  static constexpr int kMaxUnitKind = 9;

  // A factory from the engine pool, or null.
  static PluginFactory *create();
  KREL_RESULT setSystem(SystemI *system);
  // 37 for a path of 256 characters or more.
  KREL_RESULT setPluginPath(const char *path);

  KREL_RESULT registerCodec(const KREL_CODEC_DESCRIPTION_EX *description, uint32_t *handleOut, uint32_t priority);
  KREL_RESULT registerDSP(const KREL_DSP_DESCRIPTION_EX *description, uint32_t *handleOut);
  KREL_RESULT registerOutput(const KREL_OUTPUT_DESCRIPTION_EX *description, uint32_t *handleOut);

  // A zero-filled codec object of at least the description's size and the
  // base's, built by the description's construct (else as the base), with
  // the default file, tag and wave-format callbacks and its own copy of the
  // description. 37 for a null argument, 43 out of memory.
  KREL_RESULT createCodec(const KREL_CODEC_DESCRIPTION_EX *description, Codec **codecOut);

  KREL_RESULT getNumCodecs(int *countOut) const;
  KREL_RESULT getNumDSPs(int *countOut) const;
  KREL_RESULT getNumOutputs(int *countOut) const;
  // 37 for a negative index or one past the end.
  KREL_RESULT getCodecHandle(int index, uint32_t *handleOut) const;
  KREL_RESULT getDSPHandle(int index, uint32_t *handleOut) const;
  KREL_RESULT getOutputHandle(int index, uint32_t *handleOut) const;
  // 66 when no registration has the handle.
  KREL_RESULT getCodec(uint32_t handle, CodecRegistration **registrationOut) const;
  KREL_RESULT getDSP(uint32_t handle, DSPRegistration **registrationOut) const;
  KREL_RESULT getOutput(uint32_t handle, OutputRegistration **registrationOut) const;
  // Outputs first, then codecs, then DSPs; 66 when none has the handle.
  KREL_RESULT unloadPlugin(uint32_t handle);

  // The unit's storage for the description's unit kind, at least the kind's
  // size and the description's state size (decoder units persistent memory),
  // or the caller's unit in place; the create callback runs on it. 37 for a
  // kind above 9, 25 for kind 3, 43 out of memory, else the callback's
  // failure (the unit freed). Kind 8 builds a DSPWaveTable for `system`
  // (37 without one), initialised from the record; with a system, kind 9
  // builds the resampler unit and kinds 1, 2, 4, 5, 6 the DSP codec unit of
  // the kind (createCodecUnit).
  KREL_RESULT createDSP(const KREL_DSP_DESCRIPTION_EX *description, void **unitInOut,
                        DSPSystem *system = nullptr);
  static uint32_t unitSize(int unitKind);

  // Unregisters everything and frees the factory.
  KREL_RESULT release();

 private:
  PluginFactory() = default;
  void init();

  char mPluginPath[kPathBytes];
  LinkedListNode mDSPHead;
  CodecRegistration mCodecHead;  // sentinel with priority 0xFFFFFFFF
  LinkedListNode mOutputHead;
  SystemI *mSystem;
  uint32_t mNextHandle;
};

}  // namespace Krel

#endif
