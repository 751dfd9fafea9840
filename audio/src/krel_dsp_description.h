// DSP unit description records: the record every unit is created from
// (KREL_DSP_DESCRIPTION_EX), its parameter descriptors and the part of the
// unit's state its callbacks see. Effects keep static records; the plug-in
// factory keeps registered copies; each unit keeps its own copy, so a unit
// never depends on the record after creation. Word layout (32-bit words):
// name 0-7, version 8, channels 9, callbacks and parameter fields 10-22,
// list node 23-25, sampleFormat 26, type 27, size 28, implementation 29,
// blockLength 30, handle 31, clock unit 32, getMemoryUsed 33, update 34.
#ifndef KREL_DSP_DESCRIPTION_H
#define KREL_DSP_DESCRIPTION_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {
class DSPI;
class MemoryTracker;
}  // namespace Krel

// Handed to every callback; the engine stores the unit in `instance` right
// before each call. Bit n of channelMask set: the unit processes channel n.
struct KREL_DSP_STATE {
  Krel::DSPI *instance;
  void *pluginData;
  uint16_t channelMask;
};

struct KREL_DSP_PARAMETER_INFO {
  float min;
  float max;
  float defaultValue;
  char name[16];
  char label[16];
  const char *description;
};

typedef KREL_RESULT (*KREL_DSP_CREATECALLBACK)(KREL_DSP_STATE *state);
typedef KREL_RESULT (*KREL_DSP_RELEASECALLBACK)(KREL_DSP_STATE *state);
typedef KREL_RESULT (*KREL_DSP_RESETCALLBACK)(KREL_DSP_STATE *state);
// in and out: interleaved float buffers of `length` frames; in never
// aliases out; inChannels equals outChannels.
typedef KREL_RESULT (*KREL_DSP_READCALLBACK)(KREL_DSP_STATE *state, float *in, float *out, uint32_t length,
                                             int inChannels, int outChannels);
typedef KREL_RESULT (*KREL_DSP_SETPOSITIONCALLBACK)(KREL_DSP_STATE *state, uint32_t position);
typedef KREL_RESULT (*KREL_DSP_SETPARAMCALLBACK)(KREL_DSP_STATE *state, int index, float value);
// text has room for 32 bytes.
typedef KREL_RESULT (*KREL_DSP_GETPARAMCALLBACK)(KREL_DSP_STATE *state, int index, float *valueOut, char *textOut);
typedef KREL_RESULT (*KREL_DSP_DIALOGCALLBACK)(KREL_DSP_STATE *state, void *window, int show);
typedef KREL_RESULT (*KREL_DSP_GETMEMORYUSEDCALLBACK)(KREL_DSP_STATE *state, Krel::MemoryTracker *tracker);
typedef KREL_RESULT (*KREL_DSP_UPDATECALLBACK)(KREL_DSP_STATE *state);

// Implementation classes the factory instantiates (field unitKind).
enum : int32_t {
  KREL_DSP_IMPL_FILTER = 0,
  KREL_DSP_IMPL_CODEC_MPEG = 1,
  KREL_DSP_IMPL_CODEC_IMAADPCM = 2,
  KREL_DSP_IMPL_NONE = 3,
  KREL_DSP_IMPL_CODEC_CELT = 4,
  KREL_DSP_IMPL_CODEC_VORBIS = 5,
  KREL_DSP_IMPL_CODEC_RAW = 6,
  KREL_DSP_IMPL_TARGET = 7,
  KREL_DSP_IMPL_WAVETABLE = 8,
  KREL_DSP_IMPL_RESAMPLER = 9,
  KREL_DSP_IMPL_RESERVED10 = 10,
};

constexpr uint32_t KREL_DSP_VERSION = 0x00010100;

struct KREL_DSP_DESCRIPTION_EX {
  char name[32];
  uint32_t version;
  int32_t channels;  // 0: any count reaches it; n > 0: it generates n channels
  KREL_DSP_CREATECALLBACK create;
  KREL_DSP_RELEASECALLBACK release;
  KREL_DSP_RESETCALLBACK reset;
  KREL_DSP_READCALLBACK read;
  KREL_DSP_SETPOSITIONCALLBACK setPosition;
  int32_t numParameters;
  const KREL_DSP_PARAMETER_INFO *parameters;
  KREL_DSP_SETPARAMCALLBACK setParameter;
  KREL_DSP_GETPARAMCALLBACK getParameter;
  KREL_DSP_DIALOGCALLBACK showDialog;
  int32_t dialogInfo1;
  int32_t dialogInfo2;
  void *userData;
  Krel::LinkedListNode node;       // the registered copy's link; zero in records
  KREL_SOUND_FORMAT sampleFormat;  // a target's output format
  int32_t dspType;                 // the unit type number
  uint32_t stateSize;              // the unit object's size in bytes
  int32_t unitKind;                // the implementation class
  uint32_t blockLength;            // resampler-class units; 0 = the system's
  uint32_t handle;                 // the registration number
  Krel::DSPI *parentUnit;          // the clock unit
  KREL_DSP_GETMEMORYUSEDCALLBACK getMemoryUsed;
  KREL_DSP_UPDATECALLBACK update;
};

#endif
