// "Krel QPK Codec": version-4 sample banks ("QPK4"). A 48-byte bank header,
// a block of sample headers (80 bytes and an extension each, or in the
// compact form one full header and 8-byte headers that share its format),
// then every sample's data on a 32-byte boundary. Each sample is a
// sub-sound: PCM and IMA ADPCM are decoded here, VAG, MPEG and CELT through
// an inner codec; with mode 0x200 IMA ADPCM and MPEG stay compressed for
// the DSP codec units. Each full header carries the sound's default
// frequency, volume, pan, priority and 3-D distances (onSoundCreated).
// A bank may be scrambled with the caller's key: the codec switches the
// file to the bank's order (XOR before the bit reversal).
// Sample-header blocks are shared between opens of the same bank (non-zero
// hash) through a process-wide list of QPKSharedHeader under one lock.
//
// Invariants (checkInvariants) after a successful open: every exposed row
// has a header pointer inside the block (a full header for full banks, a
// compact one for every compact row but sample 0's) whose 80 (or 8) bytes
// lie in the block; data offsets never decrease in file order and fit 32
// bits; at most one inner codec exists; channelCount >= 1.
#ifndef KREL_CODEC_QPK_H
#define KREL_CODEC_QPK_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_codec_qpkbank.h"

#include <atomic>
#include <cstdint>

namespace Krel {

// The description's `more` slot of getDataIdentifier, a
// uint64_t (*)(KREL_CODEC_STATE *).
constexpr int kCodecMoreGetDataIdentifier = 8;

class CodecWav;
class CodecMPEG;
class CodecVAG;
class CodecCELT;

// One bank's sample-header block, shared by the opens of that bank while
// any of them is open (the list's entry: key, users, loading, failure);
// the tables are kept only when every sample is exposed. The block and
// tables are read-only once `loading` is clear.
struct QPKSharedHeader : QPKBank::SharedEntry {
  const uint8_t **fullHeaders;
  const uint8_t **compactHeaders;
  uint8_t *block;
  uint32_t *dataOffsets;
};

class CodecQPK : public Codec {
 public:
  static constexpr uint32_t kBankHeaderBytes = 48;
  static constexpr uint32_t kFullHeaderBytes = 80;
  static constexpr uint32_t kCompactHeaderBytes = 8;
  static constexpr uint32_t kSharingVersion = 0x40000;
  static constexpr uint32_t kLowestVersion = 0x30000;  // this and below: 82
  static constexpr uint32_t kCeltVersionWord = 0x80000010u;

  // Sample flags.
  enum : uint32_t {
    SAMPLE_LOOP_NORMAL = 0x2,
    SAMPLE_LOOP_BIDI = 0x4,
    SAMPLE_PCM8 = 0x8,
    SAMPLE_PCM16 = 0x10,
    SAMPLE_MPEG = 0x200,
    SAMPLE_SPEAKER_A = 0x400,
    SAMPLE_SPEAKER_B = 0x800,
    SAMPLE_SYNC_NO_NAMES = 0x4000,
    SAMPLE_VAG_ALT = 0x8000,
    SAMPLE_SPEAKER_C = 0x10000,
    SAMPLE_PCMFLOAT = 0x200000,
    SAMPLE_IMAADPCM = 0x400000,
    SAMPLE_VAG = 0x800000,
    SAMPLE_DEVICE_ONLY = 0x1000000,
    SAMPLE_REFUSED = 0x2000000,
    SAMPLE_CELT = 0x8000000,
    SAMPLE_IMA_WAV_STEREO = 0x20000000,
    SAMPLE_HAS_SYNC = 0x80000000u,
  };
  // Bank flags.
  enum : uint32_t {
    BANK_REFUSED = 0x1,
    BANK_COMPACT = 0x2,
    BANK_BIG_ENDIAN = 0x8,
    BANK_OUT_CHECK = 0x10,
    BANK_PAD2 = 0x20,
    BANK_PAD4 = 0x40,
  };

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
  // Nodes in the process-wide shared-header list (tests).
  static int sharedHeaderCount();
  // The opens after the first, summed over the list (tests).
  static int sharedHeaderUsers();

  // The sub-sound's wave format; `withBytes` fills lengthInBytes.
  KREL_RESULT getSampleInfo(int subSound, KREL_CODEC_WAVEFORMAT *out, bool withBytes);
  // The full header that holds the sub-sound's format (sample 0's in a
  // compact bank) and its sample flags.
  const uint8_t *formatHeader(int subSound) const;
  // False when the sub-sound's stereo IMA ADPCM blocks are interleaved in
  // 2-byte units per channel rather than as the WAV codec's are.
  bool wavStereoLayout(int subSound) const;
  bool checkInvariants() const;

  uint8_t mOutCheck = 0;
  CodecWav *mAdpcm = nullptr;
  CodecMPEG *mMpeg = nullptr;
  CodecVAG *mVag = nullptr;
  CodecCELT *mCelt = nullptr;
  uint8_t mKeepAdpcm = 0;
  uint8_t mMemoryCounted = 0;
  uint8_t mHeader[kBankHeaderBytes] = {};
  const uint8_t **mFullHeaders = nullptr;
  const uint8_t **mCompactHeaders = nullptr;
  uint8_t *mBlock = nullptr;
  uint32_t *mDataOffsets = nullptr;
  int mBankSubSound = 0;
  QPKSharedHeader *mSharedHeader = nullptr;
  const uint8_t **mSyncChunks = nullptr;
  int mChannelCount = 0;
  KREL_MODE mOpenMode = 0;
  // Which of the above the codec owns (the rest are its shared header's).
  bool mOwnsTables = false;
  bool mOwnsBlock = false;
  int mExposed = 0;
  uint32_t mBlockSize = 0;
  // The wave format an inner codec reads (the current sub-sound's).
  KREL_CODEC_WAVEFORMAT mInnerFormat = {};
  void *mInnerPcmAlloc = nullptr;
};

}  // namespace Krel

#endif
