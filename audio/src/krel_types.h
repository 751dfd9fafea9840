// Value conventions of the audio engine: result codes, handles, the mode
// word, time units, sample formats, sound types, open states, init flags and
// the create-sound record. Every engine file reads its numbers from here.
//
// Channel handle (32 bits):
//   31..28  owning system's index (0-15)
//   27..16  channel index in that system's channel array (0-4095)
//   15..0   generation: 0 never names a channel, 0xFFFF matches any
//           generation, every other value must match the channel's.
#ifndef KREL_TYPES_H
#define KREL_TYPES_H

#include <cstddef>
#include <cstdint>

#if defined(VYX_DEBUG_CHECKS)
#include <cassert>
#define KREL_ASSERT(x) assert(x)
#else
#define KREL_ASSERT(x) ((void)0)
#endif

typedef int32_t KREL_RESULT;

enum : KREL_RESULT {
  KREL_OK = 0,
  KREL_ERR_NOT_LOCKABLE = 2,
  KREL_ERR_NO_FREE_CHANNEL = 10,
  KREL_ERR_CHANNEL_STOLEN = 11,
  KREL_ERR_DSP_CONNECTION = 14,
  KREL_ERR_DSP_NOT_CONNECTED = 16,
  KREL_ERR_FILE_BAD = 19,
  KREL_ERR_FILE_CANNOT_SEEK = 20,
  KREL_ERR_FILE_STARVED = 21,
  KREL_ERR_FILE_EOF = 22,
  KREL_ERR_FILE_NOT_FOUND = 23,
  KREL_ERR_FORMAT = 25,
  KREL_ERR_HTTP = 26,
  KREL_ERR_HTTP_ACCESS = 27,
  KREL_ERR_HTTP_PROXY_AUTH = 28,
  KREL_ERR_HTTP_SERVER = 29,
  KREL_ERR_HTTP_TIMEOUT = 30,
  KREL_ERR_NOT_SET_UP = 31,
  KREL_ERR_ALREADY_INITIALIZED = 32,
  KREL_ERR_INTERNAL = 33,
  KREL_ERR_INVALID_HANDLE = 36,
  KREL_ERR_INVALID_PARAM = 37,
  KREL_ERR_INVALID_POSITION = 38,
  KREL_ERR_INVALID_SPEAKER = 39,
  KREL_ERR_INVALID_SYNCPOINT = 40,
  KREL_ERR_INVALID_VECTOR = 41,
  KREL_ERR_MAX_AUDIBLE = 42,
  KREL_ERR_MEMORY = 43,
  KREL_ERR_CANNOT_POINT = 44,
  KREL_ERR_NEEDS_2D = 46,
  KREL_ERR_NEEDS_3D = 47,
  KREL_ERR_NEEDS_HARDWARE = 48,
  KREL_ERR_NEEDS_SOFTWARE = 49,
  KREL_ERR_NET_CONNECT = 50,
  KREL_ERR_NET_SOCKET = 51,
  KREL_ERR_NET_HOST = 52,
  KREL_ERR_NET_WOULD_BLOCK = 53,
  KREL_ERR_NOT_READY = 54,
  KREL_ERR_OUTPUT_DRIVER = 57,
  KREL_ERR_OUTPUT_INIT = 60,
  KREL_ERR_NO_OUTPUT = 61,
  KREL_ERR_LEVELS = 63,
  KREL_ERR_PLUGIN_MISSING = 66,
  KREL_ERR_PLUGIN_RESOURCE = 67,
  KREL_ERR_SOUND_OWNED = 68,
  KREL_ERR_SOUND_CLIENT_OWNED = 69,
  KREL_ERR_RECORD = 70,
  KREL_ERR_REVERB_INSTANCE = 71,
  KREL_ERR_SUBSOUND_HAS_PARENT = 72,
  KREL_ERR_SUBSOUND_CANNOT_MOVE = 73,
  KREL_ERR_SUBSOUND_MISMATCH = 74,
  KREL_ERR_NO_SUBSOUND_DATA = 75,
  KREL_ERR_TAG_NOT_FOUND = 76,
  KREL_ERR_TOO_MANY_CHANNELS = 77,
  KREL_ERR_UNINITIALIZED = 79,
  KREL_ERR_UNSUPPORTED = 80,
  KREL_ERR_VERSION = 82,
};

typedef uint32_t KREL_MODE;
enum : KREL_MODE {
  KREL_MODE_LOOP_OFF = 0x1,
  KREL_MODE_LOOP_FORWARD = 0x2,
  KREL_MODE_LOOP_PINGPONG = 0x4,
  KREL_MODE_2D = 0x8,
  KREL_MODE_3D = 0x10,
  KREL_MODE_DEVICE_VOICE = 0x20,
  KREL_MODE_MIXER_VOICE = 0x40,
  KREL_MODE_STREAM = 0x80,
  KREL_MODE_DECODE_ON_LOAD = 0x100,
  KREL_MODE_KEEP_COMPRESSED = 0x200,
  KREL_MODE_USER_DATA = 0x400,
  KREL_MODE_FROM_MEMORY = 0x800,
  KREL_MODE_RAW_PCM = 0x1000,
  KREL_MODE_OPEN_ONLY = 0x2000,
  KREL_MODE_EXACT_LENGTH = 0x4000,
  KREL_MODE_MPEG_SCAN = 0x8000,
  KREL_MODE_ASYNC_OPEN = 0x10000,
  KREL_MODE_SINGLE_INSTANCE = 0x20000,
  KREL_MODE_3D_LISTENER_RELATIVE = 0x40000,
  KREL_MODE_3D_WORLD_RELATIVE = 0x80000,
  KREL_MODE_3D_ROLLOFF_INVERSE = 0x100000,
  KREL_MODE_3D_ROLLOFF_LINEAR = 0x200000,
  KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED = 0x400000,
  KREL_MODE_WIDE_NAMES = 0x1000000,
  KREL_MODE_SKIP_TAGS = 0x2000000,
  KREL_MODE_3D_ROLLOFF_CUSTOM = 0x4000000,
  KREL_MODE_NO_NAMES = 0x8000000,
  KREL_MODE_MEMORY_IN_PLACE = 0x10000000,
  KREL_MODE_SECONDARY_MEMORY = 0x20000000,
  KREL_MODE_3D_NO_OCCLUSION = 0x40000000,
  KREL_MODE_VIRTUAL_HOLDS_POSITION = 0x80000000u,
  // The bits that only a 3D sound may carry.
  KREL_MODE_3D_ONLY_BITS = 0x047C0000,
};

// A 3-D vector: position, velocity or direction in the listener's units.
struct KREL_VECTOR {
  float x;
  float y;
  float z;
};

typedef uint32_t KREL_TIMEUNIT;
enum : KREL_TIMEUNIT {
  KREL_TIMEUNIT_MS = 1,
  KREL_TIMEUNIT_PCM = 2,
  KREL_TIMEUNIT_PCMBYTES = 4,
  KREL_TIMEUNIT_RAWBYTES = 8,
  KREL_TIMEUNIT_UNANSWERED = 0x10,
  KREL_TIMEUNIT_MUSIC_ORDER = 0x100,
  KREL_TIMEUNIT_MUSIC_ROW = 0x200,
  KREL_TIMEUNIT_MUSIC_PATTERN = 0x400,
  KREL_TIMEUNIT_SEQUENCE_MS = 0x10000,
  KREL_TIMEUNIT_SEQUENCE_PCM = 0x20000,
  KREL_TIMEUNIT_SEQUENCE_PCMBYTES = 0x40000,
  KREL_TIMEUNIT_SEQUENCE = 0x80000,
  KREL_TIMEUNIT_SEQUENCE_START = 0x100000,
  KREL_TIMEUNIT_SEQUENCE_ENTRY = 0x10100000,
};

typedef int32_t KREL_SOUND_FORMAT;
enum : KREL_SOUND_FORMAT {
  KREL_SOUND_FORMAT_NONE = 0,
  KREL_SOUND_FORMAT_PCM8 = 1,
  KREL_SOUND_FORMAT_PCM16 = 2,
  KREL_SOUND_FORMAT_PCM24 = 3,
  KREL_SOUND_FORMAT_PCM32 = 4,
  KREL_SOUND_FORMAT_PCMFLOAT = 5,
  KREL_SOUND_FORMAT_ADPCM14 = 6,
  KREL_SOUND_FORMAT_IMAADPCM = 7,
  KREL_SOUND_FORMAT_VAG = 8,
  KREL_SOUND_FORMAT_VAG2 = 9,
  KREL_SOUND_FORMAT_OPAQUE10 = 10,
  KREL_SOUND_FORMAT_MPEG = 11,
  KREL_SOUND_FORMAT_CELT = 12,
  KREL_SOUND_FORMAT_UNSUPPORTED13 = 13,
  KREL_SOUND_FORMAT_UNSUPPORTED14 = 14,
  KREL_SOUND_FORMAT_VORBIS = 15,
};

typedef int32_t KREL_SOUND_TYPE;
enum : KREL_SOUND_TYPE {
  KREL_SOUND_TYPE_UNKNOWN = 0,
  KREL_SOUND_TYPE_AIFF = 1,
  KREL_SOUND_TYPE_DLS = 5,
  KREL_SOUND_TYPE_FLAC = 6,
  KREL_SOUND_TYPE_QPK = 7,
  KREL_SOUND_TYPE_IT = 9,
  KREL_SOUND_TYPE_MIDI = 10,
  KREL_SOUND_TYPE_MOD = 11,
  KREL_SOUND_TYPE_MPEG = 12,
  KREL_SOUND_TYPE_OGGVORBIS = 13,
  KREL_SOUND_TYPE_PLAYLIST = 14,
  KREL_SOUND_TYPE_RAW = 15,
  KREL_SOUND_TYPE_S3M = 16,
  KREL_SOUND_TYPE_USER = 18,
  KREL_SOUND_TYPE_WAV = 19,
  KREL_SOUND_TYPE_XM = 20,
  KREL_SOUND_TYPE_VAG = 22,
  KREL_SOUND_TYPE_AUDIOQUEUE = 23,
  KREL_SOUND_TYPE_TAGS = 1000,
};

typedef int32_t KREL_OPENSTATE;
enum : KREL_OPENSTATE {
  KREL_OPENSTATE_READY = 0,
  KREL_OPENSTATE_LOADING = 1,
  KREL_OPENSTATE_ERROR = 2,
  KREL_OPENSTATE_CONNECTING = 3,
  KREL_OPENSTATE_BUFFERING = 4,
  KREL_OPENSTATE_SEEKING = 5,
  KREL_OPENSTATE_PLAYING = 6,
  KREL_OPENSTATE_SETPOSITION = 7,
};

typedef uint32_t KREL_INITFLAGS;
enum : KREL_INITFLAGS {
  KREL_INIT_STREAM_FROM_UPDATE = 0x1,
  KREL_INIT_3D_RIGHTHANDED = 0x2,
  KREL_INIT_NO_MIXER = 0x4,
  KREL_INIT_OCCLUSION_LOWPASS = 0x8,
  KREL_INIT_HRTF_LOWPASS = 0x10,
  KREL_INIT_PROFILE = 0x20,
  KREL_INIT_CHANNEL_REVERB_BUFFERS = 0x40,
  KREL_INIT_QUIET_BECOMES_VIRTUAL = 0x80,
  KREL_INIT_DISTANCE_FILTERING = 0x200,
  KREL_INIT_MIX_FROM_UPDATE = 0x400000,
  KREL_INIT_GEOMETRY_STRONGEST = 0x4000000,
  // Sounds named by "http://" URLs are read from the network (off: such
  // names are refused with 25 and nothing is connected).
  KREL_INIT_NETWORK_STREAMS = 0x10000000,
  // Network redirects may lead to other hosts than the URL's.
  KREL_INIT_NETWORK_ANY_HOST = 0x20000000,
};

namespace Krel {
class SoundI;
class SoundGroupI;
}  // namespace Krel

typedef KREL_RESULT (*KREL_SOUND_PCMREADCALLBACK)(Krel::SoundI *sound, void *data, uint32_t lengthBytes);
typedef KREL_RESULT (*KREL_SOUND_PCMSETPOSCALLBACK)(Krel::SoundI *sound, int subSound, uint32_t position,
                                                    KREL_TIMEUNIT unit);
typedef KREL_RESULT (*KREL_SOUND_NONBLOCKCALLBACK)(Krel::SoundI *sound, KREL_RESULT result);
typedef KREL_RESULT (*KREL_FILE_OPENCALLBACK)(const char *name, int wide, uint32_t *sizeOut, void **handleOut,
                                             void **userDataOut);
typedef KREL_RESULT (*KREL_FILE_CLOSECALLBACK)(void *handle, void *userData);
typedef KREL_RESULT (*KREL_FILE_READCALLBACK)(void *handle, void *buffer, uint32_t sizeBytes, uint32_t *readOut,
                                             void *userData);
typedef KREL_RESULT (*KREL_FILE_SEEKCALLBACK)(void *handle, uint32_t position, void *userData);
struct KREL_ASYNCREADINFO;
typedef KREL_RESULT (*KREL_FILE_ASYNCREADCALLBACK)(KREL_ASYNCREADINFO *info, void *userData);
typedef KREL_RESULT (*KREL_FILE_ASYNCCANCELCALLBACK)(void *handle, void *userData);

// The create-sound extended information. Fields keep their 32-bit order and
// meaning; pointers are pointer-sized, so the record is 136 bytes only on a
// 32-bit machine and `size` must equal sizeof(KREL_SOUND_CREATE_INFO).
struct KREL_SOUND_CREATE_INFO {
  int32_t size;
  uint32_t length;
  uint32_t fileOffset;
  int32_t channels;
  int32_t defaultFrequency;
  KREL_SOUND_FORMAT format;
  uint32_t decodeBufferSize;
  int32_t initialSubSound;
  int32_t numSubSounds;
  int32_t *inclusionList;
  int32_t inclusionListNum;
  KREL_SOUND_PCMREADCALLBACK pcmReadCallback;
  KREL_SOUND_PCMSETPOSCALLBACK pcmSetPosCallback;
  KREL_SOUND_NONBLOCKCALLBACK nonBlockCallback;
  const char *dlsName;
  const char *encryptionKey;
  int32_t maxPolyphony;
  void *userData;
  KREL_SOUND_TYPE suggestedSoundType;
  KREL_FILE_OPENCALLBACK userOpen;
  KREL_FILE_CLOSECALLBACK userClose;
  KREL_FILE_READCALLBACK userRead;
  KREL_FILE_SEEKCALLBACK userSeek;
  KREL_FILE_ASYNCREADCALLBACK userAsyncRead;
  KREL_FILE_ASYNCCANCELCALLBACK userAsyncCancel;
  int32_t speakerMap;
  Krel::SoundGroupI *initialSoundGroup;
  uint32_t initialSeekPosition;
  KREL_TIMEUNIT initialSeekPosType;
  int32_t ignoreSetFileSystem;
  int32_t reserved;
  uint32_t audioQueuePolicy;
  uint32_t minMidiGranularity;
  int32_t nonBlockThreadId;
};

namespace Krel {

// Channel handles.
constexpr uint32_t kHandleGenerationMask = 0xFFFF;
constexpr uint32_t kHandleGenerationAny = 0xFFFF;
constexpr int kMaxSystems = 16;
constexpr int kMaxChannelsPerSystem = 4096;

constexpr uint32_t makeChannelHandle(uint32_t systemIndex, uint32_t channelIndex, uint32_t generation) {
  return (systemIndex << 28) | ((channelIndex & 0xFFF) << 16) | (generation & kHandleGenerationMask);
}
constexpr uint32_t handleSystemIndex(uint32_t handle) { return handle >> 28; }
constexpr uint32_t handleChannelIndex(uint32_t handle) { return (handle >> 16) & 0xFFF; }
constexpr uint32_t handleGeneration(uint32_t handle) { return handle & kHandleGenerationMask; }

// The generation after `generation`: one more while below 0xFFFE, else 1, so
// that 0 and 0xFFFF are never produced.
constexpr uint32_t nextGeneration(uint32_t generation) { return generation < 0xFFFE ? generation + 1 : 1; }
// The same handle with its generation advanced.
constexpr uint32_t advanceHandle(uint32_t handle) {
  return (handle & ~kHandleGenerationMask) | nextGeneration(handleGeneration(handle));
}

// A system's channel array as the resolver reads it: the current handle of
// each channel, `stride` bytes apart (the handles may be fields of larger
// channel records). A system without a channel array has currentHandles
// null. Invariant: count >= 0; stride >= sizeof(uint32_t) and a multiple of
// its alignment.
struct ChannelTable {
  const uint32_t *currentHandles;
  int count;
  size_t stride = sizeof(uint32_t);

  uint32_t handleAt(int index) const {
    return *reinterpret_cast<const uint32_t *>(reinterpret_cast<const char *>(currentHandles) +
                                               static_cast<size_t>(index) * stride);
  }
};

// Finds the channel table of the system with that index, or null when no
// system has it.
typedef const ChannelTable *(*ChannelTableLookup)(uint32_t systemIndex, void *context);

// Resolves a channel handle to a channel index, checking in this order: null
// out 37, generation 0 36, no such system 36, no channel array 79, index past
// the count 36, generation 0xFFFF accepted, equal to the current handle
// accepted, current generation one ahead (the channel ended) 36, else 11.
KREL_RESULT resolveChannelHandle(uint32_t handle, ChannelTableLookup lookup, void *context, int *indexOut);

// The mode as sound creation keeps it: a 2D mode loses the 3D-only bits; a
// mode with a 3D-only bit left becomes 3D.
KREL_MODE normalizeMode(KREL_MODE mode);

// 0 for a null record or one whose size field is its own size, else 37.
KREL_RESULT checkCreateInfo(const KREL_SOUND_CREATE_INFO *info);

// Byte and frame conversions per channel for a sample format, rounding down.
// framesFromBytes refuses formats 13 and 14 with 25 and counts 0 frames for
// formats outside 0-15.
KREL_RESULT framesFromBytes(uint32_t bytes, KREL_SOUND_FORMAT format, uint32_t *framesOut);
uint32_t bytesFromFrames(uint32_t frames, KREL_SOUND_FORMAT format);
// The same over interleaved frames: a byte count is converted per channel
// and then divided by the channel count; a sample count (per channel) is
// converted after multiplying by it. 37 for a channel count below 1.
KREL_RESULT samplesFromBytes(uint32_t bytes, KREL_SOUND_FORMAT format, int channels, uint32_t *samplesOut);
KREL_RESULT bytesFromSamples(uint32_t samples, KREL_SOUND_FORMAT format, int channels, uint32_t *bytesOut);
// Bits per sample a format reports (0 for the block and opaque formats).
int bitsPerSample(KREL_SOUND_FORMAT format);

}  // namespace Krel

#endif
