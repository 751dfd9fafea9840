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
#include "audio/src/krel_codec_qpkbank.h"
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

// One bank's sample-header block shared by the opens of that bank (the
// list's entry: key, users, loading, failure), followed by the name table
// when it was loaded. Invariants: block is set once loading is clear
// unless `failure` is; sampleHeaders only when every sample is exposed.
struct QPK5SharedHeader : QPKBank::SharedEntry {
  const uint8_t **sampleHeaders;
  uint8_t *block;
  const uint8_t *names;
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
