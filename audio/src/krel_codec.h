// The codec frame: every decoded format is a codec, a static description
// (KREL_CODEC_DESCRIPTION_EX, krel_pluginfactory.h) plus an object derived
// from Krel::Codec that holds one open file's decoding state. Callbacks get
// the embedded KREL_CODEC_STATE and recover their object with fromState.
// The base buffers decoded PCM (pcmBuffer) for codecs that decode whole
// blocks, converts seek positions between time units and keeps the tags.
// Invariants (checkInvariants): pcmReadPos <= pcmValidBytes <= pcmBufferBytes
// while a PCM buffer exists; state.file == file. One thread at a time uses
// a codec object; the base takes no lock.
#ifndef KREL_CODEC_H
#define KREL_CODEC_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_metadata.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {
struct DSPSystem;
struct Global;
class File;
class MemoryTracker;
class Codec;
}  // namespace Krel

struct KREL_CODEC_WAVEFORMAT {
  char name[256];
  KREL_SOUND_FORMAT format;
  int32_t channels;
  int32_t frequency;
  uint32_t lengthInBytes;    // 0xFFFFFFFF: unknown
  uint32_t lengthInSamples;  // per channel; 0xFFFFFFFF: unknown
  int32_t frameBytes;        // one frame or one compressed block
  uint32_t loopStart;
  uint32_t loopEnd;  // inclusive
  KREL_MODE modeFlags;
  uint32_t speakerMask;
};

typedef KREL_RESULT (*KREL_CODEC_FILEREADCALLBACK)(void *file, void *buffer, uint32_t bytes, uint32_t *readOut,
                                                   void *userData);
typedef KREL_RESULT (*KREL_CODEC_FILESEEKCALLBACK)(void *file, uint32_t position, void *userData);
typedef KREL_RESULT (*KREL_CODEC_GETMEMORYCALLBACK)(KREL_CODEC_STATE *state, Krel::MemoryTracker *tracker);
// The description's `more` slots: 5 is getMemoryUsed (a
// KREL_CODEC_GETMEMORYCALLBACK); the others serve the music and bank codecs.
enum : int { KREL_CODEC_MORE_GETMEMORYUSED = 5 };

typedef KREL_RESULT (*KREL_CODEC_METADATACALLBACK)(KREL_CODEC_STATE *state, KREL_TAGTYPE type, const char *name,
                                                   const void *data, uint32_t length, KREL_TAGDATATYPE dataType,
                                                   int unique);

struct KREL_CODEC_STATE {
  int32_t subSoundCount;  // 0: one sound
  KREL_CODEC_WAVEFORMAT *waveFormats;
  void *codecData;
  void *file;  // the Krel::File
  uint32_t fileLength;
  KREL_CODEC_FILEREADCALLBACK readFn;
  KREL_CODEC_FILESEEKCALLBACK seekFn;
  KREL_CODEC_METADATACALLBACK tagFn;
};

namespace Krel {

class Codec {
 public:
  enum : uint8_t {
    FLAG_EXACT_LENGTH = 0x1,
    FLAG_VERIFY_NEXT_FRAME = 0x4,
    FLAG_USER_LENGTH = 0x10,
    FLAG_KEEP_AS_OPENED = 0x20,
  };

  Codec();
  virtual ~Codec() = default;
  // Krel codec - the one virtual operation: close, file, tags, object.
  virtual KREL_RESULT release();

  static Codec *fromState(KREL_CODEC_STATE *state);

  KREL_RESULT read(void *buffer, uint32_t bytes, uint32_t *readOut);
  KREL_RESULT getLength(uint32_t *lengthOut, KREL_TIMEUNIT unit);
  KREL_RESULT setPosition(int subSound, uint32_t position, KREL_TIMEUNIT unit);
  KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit);
  KREL_RESULT metaData(KREL_TAGTYPE type, const char *name, const void *data, uint32_t length,
                       KREL_TAGDATATYPE dataType, int unique);
  KREL_RESULT updateFileMetadata();
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker);
  bool checkInvariants() const;

  static KREL_RESULT defaultGetWaveFormat(KREL_CODEC_STATE *state, int index, KREL_CODEC_WAVEFORMAT *formatOut);
  // Sub-sound `index`'s wave format through the description's query, or
  // the default one when it has none.
  KREL_RESULT waveFormat(int index, KREL_CODEC_WAVEFORMAT *formatOut) {
    return mDescription.getWaveFormat ? mDescription.getWaveFormat(&mState, index, formatOut)
                                      : defaultGetWaveFormat(&mState, index, formatOut);
  }
  static KREL_RESULT defaultFileRead(void *file, void *buffer, uint32_t bytes, uint32_t *readOut, void *userData);
  static KREL_RESULT defaultFileSeek(void *file, uint32_t position, void *userData);
  static KREL_RESULT defaultMetaData(KREL_CODEC_STATE *state, KREL_TAGTYPE type, const char *name, const void *data,
                                     uint32_t length, KREL_TAGDATATYPE dataType, int unique);

  LinkedListNode mNode;  // points at itself
  int32_t mNodeSort;     // -1
  DSPSystem *mSystem;
  Global *mGlobal;
  KREL_CODEC_STATE mState;
  uintptr_t mUnused;
  KREL_CODEC_WAVEFORMAT *mWaveFormatBlock;
  KREL_SOUND_TYPE mType;
  KREL_CODEC_DESCRIPTION_EX mDescription;
  uint32_t mDataOffset;
  uint32_t mLoopStart;
  uint32_t mLoopEnd;
  int32_t mCurrentSubSound;
  uint8_t mFlags;
  uint8_t *mBlockBuffer;
  uint32_t mBlockBytes;
  uint8_t *mPcmBuffer;
  void *mPcmBufferAlloc;
  uint32_t mSamplesPerBlock;
  uint32_t mPcmBufferBytes;
  uint32_t mPcmReadPos;
  uint32_t mPcmValidBytes;
  KREL_MODE mMode;
  KREL_MODE mRequestedMode;
  Metadata *mTags;
  File *mFile;
};

// Chunk readers' file steps. Reads exactly `bytes` (a short read is the
// file's end, 22); seeks only when the file is elsewhere, so that a stream
// reads on without seeking.
KREL_RESULT codecReadExactly(File *file, void *destination, uint32_t bytes);
KREL_RESULT codecSeekTo(File *file, uint32_t position);
// The big-endian number in the first `bytes` (1-4) bytes at p.
inline uint32_t codecBigEndian(const uint8_t *p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

}  // namespace Krel

#endif
