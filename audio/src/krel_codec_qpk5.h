// "Krel QPK 5 Codec": QPK5 sample banks. One file holds many samples
// behind a 60-byte bank header (64 in some version-0 files): an 8-byte
// header per sample with optional typed chunks (channels, rate, loop, sync
// points, speaker layout, Vorbis set-up), an optional name table and the
// data area, in 8-bit/16-bit/float PCM, IMA ADPCM, VAG, MPEG, CELT or
// header-less Vorbis. Every sample (or those an inclusion list names) is a
// sub-sound; PCM and IMA ADPCM are decoded here, the others through an
// inner codec; compressed samples (mode 0x200) keep MPEG, IMA ADPCM, CELT
// and Vorbis data for the DSP codec units. Banks with a non-zero hash
// share their sample-header block between opens (QPK5SharedHeader).
//
// Invariants (checkInvariants): every sample-header pointer and every sync
// chunk pointer lies inside the sample-header block; mFileIndex entries are
// ascending and below the bank's sample count; at most one inner codec
// exists; mChannelCount >= 1 after a successful open; a shared header's
// users are its creator plus extraUsers.
#ifndef KREL_CODEC_QPK5_H
#define KREL_CODEC_QPK5_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_soundi.h"

#include <atomic>
#include <cstdint>

namespace Krel {

class CodecWav;
class CodecMPEG;
class CodecVAG;
class CodecCELT;
class CodecVorbis;

// The bank codecs' description slots (see KREL_CODEC_DESCRIPTION_EX::more).
enum : int {
  KREL_CODEC_MORE_GETDATAIDENTIFIER = 8,
  KREL_CODEC_MORE_GETSUBSOUNDEXTRADATA = 9,
};
typedef uint64_t (*KREL_CODEC_GETDATAIDENTIFIERCALLBACK)(KREL_CODEC_STATE *state);
typedef KREL_RESULT (*KREL_CODEC_GETSUBSOUNDEXTRADATACALLBACK)(KREL_CODEC_STATE *state, int subSound, void **dataOut,
                                                               uint32_t *sizeOut);

// Pieces the sample-bank codecs share.
namespace QPKBank {

// Whether file sample `index` is in the inclusion list; 37 when an entry
// met before the answer is not below `sampleCount` (negative included).
KREL_RESULT inInclusionList(const int32_t *list, int count, uint32_t sampleCount, uint32_t index, bool *included);

// Decodes one IMA ADPCM block of 64 samples per channel (36 bytes per
// channel) into 64 interleaved PCM16 frames: mono and stereo as the WAV
// codec lays them out, more channels gathered from 2-byte units (channel i
// owns units i, i + channels, ...). 19 for a bad header, 37 for channels
// outside 1-255.
KREL_RESULT decodeAdpcmBlock(const uint8_t *block, int channels, int16_t *out);

// Widens `frames` frames of `channels` channels of `unit` bytes in place
// to `width` channels, last frame first: a mono unit is copied into every
// channel, more channels are copied and the rest set to zero. The buffer
// holds frames x width x unit bytes. Returns the widened byte count.
uint32_t widenInPlace(uint8_t *data, uint32_t frames, uint32_t unit, int channels, int width);

// Makes the system's DSP codec pool for compressed samples of `format`
// when it is still empty. 77 for IMA ADPCM, MPEG or Vorbis above two
// channels; the pool's own failure otherwise.
KREL_RESULT prepareDecoderPool(DSPSystem *system, KREL_SOUND_FORMAT format, int channels);

}  // namespace QPKBank

// One bank's sample-header block shared by the opens of that bank, in a
// process-wide list guarded by one recursive lock. `key` is the bank header
// with the sample count replaced by the exposed count. Invariants: block is
// set once loading is clear unless `failure` is; sampleHeaders only when
// every sample is exposed.
struct QPK5SharedHeader {
  QPK5SharedHeader *next;
  QPK5SharedHeader *prev;
  uint8_t key[60];
  const uint8_t **sampleHeaders;
  uint8_t *block;
  const uint8_t *names;
  int extraUsers;
  std::atomic<uint8_t> loading;
  // The creating open's failure, for the opens that waited on it.
  KREL_RESULT failure;
};

class CodecQPK5 : public Codec {
 public:
  static constexpr uint32_t kHeaderBytes = 60;
  static constexpr uint32_t kLongHeaderBytes = 64;
  static constexpr uint32_t kNameBytes = 256;
  static constexpr uint32_t kCeltVersion = 0x80000010u;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // The wave format of sub-sound `subSound`; without byte length the
  // lengthInBytes stays 0. 37 outside the sub-sounds, 33 for a bad header.
  KREL_RESULT getSampleInfo(int subSound, KREL_CODEC_WAVEFORMAT *out, bool withByteLength);
  // Body and size of the sub-sound's Vorbis set-up chunk, or 25.
  KREL_RESULT findSetupChunk(int subSound, const uint8_t **bodyOut, uint32_t *sizeOut) const;
  // The Vorbis set-up key and seek table (8-byte entries) of a set-up chunk
  // body of `size` bytes, laid out by the bank's version word. 33 when the
  // body is too short for its layout or its table.
  KREL_RESULT vorbisSetupOf(const uint8_t *body, uint32_t size, uint32_t *keyOut, const uint8_t **tableOut,
                            uint32_t *entriesOut) const;
  // The packet framing of the bank's Vorbis samples: prefix and header bytes.
  void vorbisFraming(uint32_t *prefixOut, uint32_t *headerOut) const;
  // Number of shared headers in the process-wide list (tests).
  static int sharedHeaderCount();
  // Opens using the shared headers, each its creator and its extra users.
  static int sharedHeaderUsers();
  bool checkInvariants() const;

  uint32_t headerWord(uint32_t offset) const;

  uint8_t mOutCheck = 0;
  CodecWav *mAdpcm = nullptr;
  CodecMPEG *mMpeg = nullptr;
  CodecVAG *mVag = nullptr;
  CodecCELT *mCelt = nullptr;
  CodecVorbis *mVorbis = nullptr;
  uint8_t mKeepAdpcm = 0;
  uint8_t mMemoryCounted = 0;
  uint8_t mHeader[kHeaderBytes] = {};
  const uint8_t **mSampleHeaders = nullptr;
  const uint8_t *mLastSampleHeader = nullptr;
  int mBankSubSound = 0;
  QPK5SharedHeader *mSharedHeader = nullptr;
  const uint8_t **mSyncChunks = nullptr;
  const uint8_t *mNames = nullptr;
  uint8_t *mOwnBlock = nullptr;
  int mChannelCount = 0;
  uint32_t mOpenMode = 0;
  int32_t *mFileIndex = nullptr;

  // The file's header size, the sample-header block in use and its size,
  // the exposed count, and the inner codecs' wave format and buffers.
  uint32_t mHeaderSize = kHeaderBytes;
  const uint8_t *mBlock = nullptr;
  uint32_t mBlockSize = 0;
  uint32_t mExposed = 0;
  uint32_t mBankSamples = 0;  // the file's sample count
  bool mSharedTable = false;
  // Rows 0 .. mSetupRows - 1 have been through set-up registration.
  uint32_t mSetupRows = 0;
  KREL_CODEC_WAVEFORMAT mInnerFormat = {};
  void *mPcmAlloc = nullptr;
  void *mInnerPcmAlloc = nullptr;
};

}  // namespace Krel

#endif
