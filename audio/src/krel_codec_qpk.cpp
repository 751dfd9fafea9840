#include "audio/src/krel_codec_qpk.h"

#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_qpkbank.h"
#include "audio/src/krel_codec_swvag.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundi.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace Krel {

namespace {

constexpr uint32_t kSharedMemoryBit = 0x80;

using QPKBank::le16;
using QPKBank::le32;
using QPKBank::putLe32;
CodecQPK *qpkOf(KREL_CODEC_STATE *state) { return static_cast<CodecQPK *>(Codec::fromState(state)); }

float lef32(const uint8_t *p) {
  const uint32_t bits = le32(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
void putf32(uint8_t *p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
uint64_t pad32(uint64_t n) { return (n + 31) & ~static_cast<uint64_t>(31); }

KREL_RESULT logged(KREL_RESULT result, const char *what) {
  std::fprintf(stderr, "Krel QPK: %s (%d)\n", what, static_cast<int>(result));
  return result;
}

// Full sample header fields.
enum : uint32_t {
  H_SIZE = 0,
  H_NAME = 2,
  H_NAME_BYTES = 30,
  H_LENGTH = 32,
  H_DATA_SIZE = 36,
  H_LOOP_START = 40,
  H_LOOP_END = 44,
  H_FLAGS = 48,
  H_FREQUENCY = 52,
  H_VOLUME = 56,
  H_PAN = 58,
  H_PRIORITY = 60,
  H_CHANNELS = 62,
  H_MIN_DISTANCE = 64,
  H_MAX_DISTANCE = 68,
  H_BIG_SIZE = 72,
};

// The process-wide shared-header list.
QPKBank::SharedList &sharedList() {
  static QPKBank::SharedList list;
  return list;
}

// An inner codec over the bank's file, system and mode.
template <class T>
T *makeInner(const KREL_CODEC_DESCRIPTION_EX *description, CodecQPK *owner) {
  T *codec = QPKBank::makeInner<T>(description);
  if (!codec) return nullptr;
  codec->mFile = owner->mFile;
  codec->mState.file = owner->mFile;
  codec->mState.fileLength = owner->mState.fileLength;
  codec->mSystem = owner->mSystem;
  codec->mMode = owner->mMode;
  codec->mRequestedMode = owner->mRequestedMode;
  return codec;
}

// A 16-byte aligned PCM buffer of `bytes` (+ 16) for a codec.
bool allocPcm(void **allocOut, uint8_t **bufferOut, uint32_t bytes) {
  *allocOut = QPKBank::alignedAlloc(bytes, bufferOut);
  return *allocOut != nullptr;
}

// Leaves the shared header: forgets what it holds, and frees it when no
// other open uses it.
void releaseShared(CodecQPK *q) {
  QPKSharedHeader *node = q->mSharedHeader;
  if (!node) return;
  if (q->mFullHeaders == node->fullHeaders) q->mFullHeaders = nullptr;
  if (q->mCompactHeaders == node->compactHeaders) q->mCompactHeaders = nullptr;
  if (q->mDataOffsets == node->dataOffsets) q->mDataOffsets = nullptr;
  if (q->mBlock == node->block) q->mBlock = nullptr;
  q->mSharedHeader = nullptr;
  if (!sharedList().leave(node)) return;
  if (node->fullHeaders) KREL_Memory_Free(node->fullHeaders);
  if (node->compactHeaders) KREL_Memory_Free(node->compactHeaders);
  if (node->dataOffsets) KREL_Memory_Free(node->dataOffsets);
  if (node->block) KREL_Memory_Free(node->block);
  QPKBank::freeEntry(node);
}

// The sample format a header's flags give (the order of the flag tests
// matters) and the frame bytes when the format's own rule does not apply.
KREL_SOUND_FORMAT formatOf(const CodecQPK *q, uint32_t flags, int channels, KREL_MODE *modeFlags, int32_t *frameBytes) {
  const bool compressedMode = (q->mMode & KREL_MODE_KEEP_COMPRESSED) && !(q->mMode & KREL_MODE_STREAM);
  if (flags & CodecQPK::SAMPLE_PCM8) return KREL_SOUND_FORMAT_PCM8;
  if (flags & CodecQPK::SAMPLE_PCM16) return KREL_SOUND_FORMAT_PCM16;
  if (flags & CodecQPK::SAMPLE_PCMFLOAT) return KREL_SOUND_FORMAT_PCMFLOAT;
  if (flags & CodecQPK::SAMPLE_IMAADPCM) return q->mKeepAdpcm ? KREL_SOUND_FORMAT_IMAADPCM : KREL_SOUND_FORMAT_PCM16;
  if (flags & CodecQPK::SAMPLE_VAG) {
    if (!q->mVag) return KREL_SOUND_FORMAT_VAG;
    *frameBytes = 56 * channels;
    return KREL_SOUND_FORMAT_PCM16;
  }
  if (flags & (CodecQPK::SAMPLE_MPEG | CodecQPK::SAMPLE_CELT)) {
    if (!compressedMode) return KREL_SOUND_FORMAT_PCM16;
    *modeFlags |= KREL_MODE_KEEP_COMPRESSED;
    return (flags & CodecQPK::SAMPLE_MPEG) ? KREL_SOUND_FORMAT_MPEG : KREL_SOUND_FORMAT_CELT;
  }
  return KREL_SOUND_FORMAT_NONE;
}

uint32_t speakerMaskOf(uint32_t flags, int channels) {
  const uint32_t a = flags & CodecQPK::SAMPLE_SPEAKER_A, b = flags & CodecQPK::SAMPLE_SPEAKER_B,
                 c = flags & CodecQPK::SAMPLE_SPEAKER_C;
  if (a && !b && !c) return 0x10000000u;
  if (b && !a && !c) return 0x20000000u;
  if (c && !a && !b) return 0x40000000u;
  if (channels == 6) return 0x3F;
  if (channels == 4) return 0x33;
  return 0;
}

void applyLayoutChoice(uint8_t *header, const KREL_SOUND_CREATE_INFO *info) {
  if (!info) return;
  static const uint32_t kBits[4] = {0, CodecQPK::SAMPLE_SPEAKER_A, CodecQPK::SAMPLE_SPEAKER_B,
                                    CodecQPK::SAMPLE_SPEAKER_C};
  if (info->speakerMap >= 1 && info->speakerMap <= 3) {
    putLe32(header + H_FLAGS, le32(header + H_FLAGS) | kBits[info->speakerMap]);
  }
}


// Steps of the open after the header checks; `created` is set when this
// open made the shared header (it must then clear its loading mark).
KREL_RESULT openBank(CodecQPK *q, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, uint32_t sampleCount,
                     uint32_t exposed, bool *created) {
  File *file = q->mFile;
  uint8_t *h = q->mHeader;
  const uint32_t version = le32(h + 16);
  const uint32_t blockSize = le32(h + 8);
  const bool compact = (le32(h + 20) & CodecQPK::BANK_COMPACT) != 0;
  q->mBlockSize = blockSize;
  // Every sample takes at least its header's bytes of the block.
  const uint64_t least = compact ? CodecQPK::kFullHeaderBytes + (static_cast<uint64_t>(sampleCount) - 1) * 8
                                 : static_cast<uint64_t>(sampleCount) * CodecQPK::kFullHeaderBytes;
  if (least > blockSize) return logged(KREL_ERR_INTERNAL, "the sample headers leave their block");
  const uint32_t length = q->mState.fileLength;
  if (length != File::kUnknownLength && length >= CodecQPK::kBankHeaderBytes &&
      blockSize > length - CodecQPK::kBankHeaderBytes) {
    return logged(KREL_ERR_FILE_BAD, "the sample-header block is cut");
  }

  // Shared header.
  if (version >= CodecQPK::kSharingVersion) {
    uint8_t key[48];
    std::memcpy(key, h, 48);
    putLe32(key + 4, exposed);
    QPKSharedHeader *entry = nullptr;
    bool joined = false;
    const KREL_RESULT r = sharedList().join(key, 48, !QPKBank::hashIsZero(h + 32, 16), &entry, &joined);
    if (r != KREL_OK) return r;
    q->mSharedHeader = entry;
    if (joined) {
      const KREL_RESULT failure = QPKBank::SharedList::waitLoaded(entry);
      if (failure != KREL_OK) return logged(failure, "the open that read this bank's headers failed");
      const KREL_RESULT sought = file->seek(static_cast<int32_t>(blockSize), 1);
      if (sought != KREL_OK) {
        sharedList().undoJoin(entry);
        q->mSharedHeader = nullptr;
        return sought;
      }
      q->mFullHeaders = entry->fullHeaders;
      q->mCompactHeaders = entry->compactHeaders;
      q->mDataOffsets = entry->dataOffsets;
      q->mBlock = entry->block;
    } else {
      *created = true;
    }
  }
  QPKSharedHeader *node = *created ? q->mSharedHeader : nullptr;
  const bool keepTables = node && exposed == sampleCount;

  // Tables and block.
  const uint32_t rows = exposed ? exposed : 1;
  if (!q->mFullHeaders && !q->mCompactHeaders) {
    const uint8_t **table = static_cast<const uint8_t **>(KREL_Memory_Calloc(rows * sizeof(uint8_t *)));
    if (!table) return KREL_ERR_MEMORY;
    (compact ? q->mCompactHeaders : q->mFullHeaders) = table;
    if (keepTables) {
      (compact ? node->compactHeaders : node->fullHeaders) = table;
    } else {
      q->mOwnsTables = true;
    }
  }
  if (!q->mBlock) {
    uint8_t *block = static_cast<uint8_t *>(KREL_Memory_Alloc(blockSize ? blockSize : 1));
    if (!block) return KREL_ERR_MEMORY;
    if (node) {
      node->block = block;
    } else {
      q->mOwnsBlock = true;
    }
    q->mBlock = block;
    uint32_t got = 0;
    const KREL_RESULT r = file->read(block, 1, blockSize, &got);
    if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
    if (got != blockSize) return logged(KREL_ERR_FILE_BAD, "the sample-header block is cut");
  }
  if (!q->mDataOffsets) {
    uint32_t *offsets = static_cast<uint32_t *>(KREL_Memory_Calloc(rows * sizeof(uint32_t)));
    if (!offsets) return KREL_ERR_MEMORY;
    q->mDataOffsets = offsets;
    if (keepTables) {
      node->dataOffsets = offsets;
    } else {
      q->mOwnsTables = true;
    }
  }

  q->mDataOffset = blockSize + (version >= CodecQPK::kSharingVersion ? 48u : 24u);
  if (!(q->mRequestedMode & (KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE))) {
    mode &= ~static_cast<KREL_MODE>(KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE);
    q->mMode &= ~static_cast<KREL_MODE>(KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE);
  }
  q->mOpenMode = mode;

  // The walk over every sample in file order.
  const bool listed = QPKBank::inclusionApplies(info);
  const int maxInput = q->mSystem ? q->mSystem->maxInputChannels : 6;
  uint8_t *block = q->mBlock;
  uint8_t *first = block;  // sample 0's header
  uint64_t running = q->mDataOffset;
  uint32_t pos = 0;
  uint32_t row = 0;
  // A joined open's shared tables already hold every row; a list that
  // names a sample twice would shift them under the other opens.
  const bool sharedRows = q->mSharedHeader && !*created && !q->mOwnsTables;
  auto takeRow = [&](const uint8_t **table, const uint8_t *hdr, uint32_t offset) {
    if (sharedRows) return (!table || table[row] == hdr) && q->mDataOffsets[row] == offset;
    if (table) table[row] = hdr;
    q->mDataOffsets[row] = offset;
    return true;
  };
  for (uint32_t j = 0; j < sampleCount; ++j) {
    bool isExposed = true;
    if (listed) {
      const KREL_RESULT r = QPKBank::inInclusionList(info->inclusionList, info->inclusionListNum, sampleCount, j,
                                                   &isExposed);
      if (r != KREL_OK) return r;
    }
    if (isExposed && row >= exposed) return KREL_ERR_INVALID_PARAM;
    if (running > 0xFFFFFFFFu) return logged(KREL_ERR_INTERNAL, "sample data past 32-bit offsets");
    if (compact && j > 0) {
      if (static_cast<uint64_t>(pos) + CodecQPK::kCompactHeaderBytes > blockSize) {
        return logged(KREL_ERR_INTERNAL, "the sample headers leave their block");
      }
      const uint8_t *hdr = block + pos;
      const uint32_t flags0 = le32(first + H_FLAGS);
      if (isExposed && !takeRow(q->mCompactHeaders, hdr, static_cast<uint32_t>(running))) {
        return KREL_ERR_INVALID_PARAM;
      }
      q->mChannelCount = le16(first + H_CHANNELS);
      if ((mode & KREL_MODE_MIXER_VOICE) && maxInput < q->mChannelCount) return KREL_ERR_TOO_MANY_CHANNELS;
      if (flags0 & (CodecQPK::SAMPLE_DEVICE_ONLY | CodecQPK::SAMPLE_REFUSED)) return KREL_ERR_FORMAT;
      running += pad32(le32(hdr + 4));
      if (flags0 & CodecQPK::SAMPLE_IMAADPCM) {
        QPKBank::setAdpcmSizes(q, q->mChannelCount);
      } else if ((flags0 & (CodecQPK::SAMPLE_MPEG | CodecQPK::SAMPLE_CELT)) && q->mChannelCount > 2 &&
                 !(mode & KREL_MODE_STREAM)) {
        return KREL_ERR_TOO_MANY_CHANNELS;
      }
      applyLayoutChoice(first, info);
      pos += CodecQPK::kCompactHeaderBytes;
    } else {
      if (static_cast<uint64_t>(pos) + CodecQPK::kFullHeaderBytes > blockSize) {
        return logged(KREL_ERR_INTERNAL, "the sample headers leave their block");
      }
      uint8_t *hdr = block + pos;
      const bool unnamed = hdr[H_NAME] == 0;
      if (unnamed && (j == 0 || (isExposed && row == 0))) {
        return logged(KREL_ERR_FILE_BAD, "the first sample has no name");
      }
      if (isExposed && !takeRow(compact ? nullptr : q->mFullHeaders, hdr,
                                unnamed ? q->mDataOffsets[row - 1] : static_cast<uint32_t>(running))) {
        return KREL_ERR_INVALID_PARAM;
      }
      uint32_t size = le16(hdr + H_SIZE);
      if (size == 0xFFFF) {
        size = le32(hdr + H_BIG_SIZE);
        if (size < 0xFFFF) return KREL_ERR_UNSUPPORTED;
      }
      const uint32_t extent = size > CodecQPK::kFullHeaderBytes ? size : CodecQPK::kFullHeaderBytes;
      if (static_cast<uint64_t>(pos) + extent > blockSize) {
        return logged(KREL_ERR_INTERNAL, "the sample headers leave their block");
      }
      const uint32_t flags = le32(hdr + H_FLAGS);
      if ((mode & KREL_MODE_KEEP_COMPRESSED) && (flags & CodecQPK::SAMPLE_MPEG)) {
        const uint32_t start = le32(hdr + H_LOOP_START);
        putLe32(hdr + H_LOOP_START, start - start % 576);
      }
      if (lef32(hdr + H_MIN_DISTANCE) == lef32(hdr + H_MAX_DISTANCE)) {
        putf32(hdr + H_MIN_DISTANCE, 1.0f);
        putf32(hdr + H_MAX_DISTANCE, 10000.0f);
      }
      const int channels = le16(hdr + H_CHANNELS);
      if (channels == 0) return logged(KREL_ERR_FILE_BAD, "a sample without channels");
      if (isExposed && channels > q->mChannelCount) q->mChannelCount = channels;
      if ((mode & KREL_MODE_MIXER_VOICE) && maxInput < q->mChannelCount) return KREL_ERR_TOO_MANY_CHANNELS;
      if ((flags & CodecQPK::SAMPLE_REFUSED) ||
          ((flags & CodecQPK::SAMPLE_DEVICE_ONLY) && !(mode & KREL_MODE_DEVICE_VOICE))) {
        return KREL_ERR_FORMAT;
      }
      if (!unnamed) running += pad32(le32(hdr + H_DATA_SIZE));
      if (flags & CodecQPK::SAMPLE_IMAADPCM) {
        QPKBank::setAdpcmSizes(q, q->mChannelCount);
      } else if ((flags & (CodecQPK::SAMPLE_MPEG | CodecQPK::SAMPLE_CELT)) && channels > 2 &&
                 !(mode & KREL_MODE_STREAM)) {
        return KREL_ERR_TOO_MANY_CHANNELS;
      }
      applyLayoutChoice(hdr, info);
      pos += size;
    }
    if (isExposed) ++row;
  }
  if (running > 0xFFFFFFFFu) return logged(KREL_ERR_INTERNAL, "sample data past 32-bit offsets");
  if (row != exposed) return KREL_ERR_INVALID_PARAM;
  q->mExposed = static_cast<int>(exposed);
  // A bank that asks for the check plays only where a sample of its format
  // is one voice.
  if (q->mOutCheck && q->mSystem && q->mSystem->sampleChannelLimit) {
    KREL_CODEC_WAVEFORMAT wf0;
    KREL_RESULT r = q->getSampleInfo(0, &wf0, false);
    if (r == KREL_OK) r = QPKBank::checkOutputLimit(q->mSystem, mode, wf0.format);
    if (r != KREL_OK) return r;
  }

  // The inner codec by sample 0's flags.
  const uint32_t flags0 = le32(first + H_FLAGS);
  const int nc = q->mChannelCount;
  const bool keep = (mode & KREL_MODE_KEEP_COMPRESSED) != 0;
  if (!(flags0 & CodecQPK::SAMPLE_DEVICE_ONLY)) {
    if (flags0 & CodecQPK::SAMPLE_IMAADPCM) {
      if (keep) {
        q->mKeepAdpcm = 1;
        q->mAdpcm = makeInner<CodecWav>(CodecWav::getDescription(), q);
        if (!q->mAdpcm) return KREL_ERR_MEMORY;
        q->mAdpcm->mState.waveFormats = &q->mInnerFormat;
        q->mAdpcm->mPcmBufferBytes = q->mPcmBufferBytes;
      }
    } else if (flags0 & CodecQPK::SAMPLE_MPEG) {
      // The frame decoder here holds two channels.
      if (nc > 2) return logged(KREL_ERR_TOO_MANY_CHANNELS, "MPEG samples of more than two channels");
      CodecMPEG *mpeg = makeInner<CodecMPEG>(CodecMPEG::getDescription(), q);
      if (!mpeg) return KREL_ERR_MEMORY;
      q->mMpeg = mpeg;
      mpeg->mState.waveFormats = &q->mInnerFormat;
      mpeg->mSamplesPerBlock = q->mSamplesPerBlock = 1152;
      const uint32_t bankFlags = le32(h + 20);
      mpeg->mFlags |= static_cast<uint8_t>(MPEG_FLAG_BANK);
      if (bankFlags & CodecQPK::BANK_PAD2) {
        mpeg->mFlags |= static_cast<uint8_t>(MPEG_FLAG_PAD2);
      } else if (bankFlags & CodecQPK::BANK_PAD4) {
        mpeg->mFlags |= static_cast<uint8_t>(MPEG_FLAG_PAD4);
      }
      if (!keep) {
        const KREL_RESULT r = QPKBank::setUpMpegDecoding(mpeg, nc);
        if (r != KREL_OK) return r;
      }
    } else if (flags0 & (CodecQPK::SAMPLE_VAG | CodecQPK::SAMPLE_VAG_ALT)) {
      if (nc > kVagMaxChannels) return logged(KREL_ERR_FORMAT, "VAG samples of more than 16 channels");
      CodecVAG *vag = makeInner<CodecVAG>(CodecVAG::getDescription(), q);
      if (!vag) return KREL_ERR_MEMORY;
      q->mVag = vag;
      q->mSamplesPerBlock = 28u * static_cast<uint32_t>(nc);
      q->mPcmBufferBytes = 56u * static_cast<uint32_t>(nc);
      vag->mState.waveFormats = &vag->mWaveFormat;
      vag->mPcmBufferBytes = q->mPcmBufferBytes;
      if (nc == 1) {
        vag->mPcmBuffer = vag->mLine;
      } else if (!allocPcm(&q->mInnerPcmAlloc, &vag->mPcmBuffer, vag->mPcmBufferBytes)) {
        return KREL_ERR_MEMORY;
      }
    } else if (flags0 & CodecQPK::SAMPLE_CELT) {
      const uint32_t size0 = le16(first + H_SIZE) == 0xFFFF ? le32(first + H_BIG_SIZE) : le16(first + H_SIZE);
      if (size0 < CodecQPK::kFullHeaderBytes + 4 || le32(first + CodecQPK::kFullHeaderBytes) != CodecQPK::kCeltVersionWord) {
        return logged(KREL_ERR_FORMAT, "CELT samples of another version");
      }
      if (keep) return logged(KREL_ERR_FORMAT, "CELT samples are not kept compressed");
      KREL_RESULT r = CodecCELT::requireBackend();
      if (r != KREL_OK) return r;
      CodecCELT *celt = makeInner<CodecCELT>(CodecCELT::getDescription(), q);
      if (!celt) return KREL_ERR_MEMORY;
      q->mCelt = celt;
      celt->mState.waveFormats = &q->mInnerFormat;
      celt->mSamplesPerBlock = q->mSamplesPerBlock = 512;
      r = QPKBank::setUpCeltDecoding(celt, nc);
      if (r != KREL_OK) return r;
    }
  }
  if (node) {
    QPKBank::SharedList::finishLoading(node, KREL_OK);
    *created = false;
  }

  // Sync points (full headers only).
  if (!compact) {
    for (uint32_t r = 0; r < exposed; ++r) {
      const uint8_t *hdr = q->mFullHeaders[r];
      if (!(le32(hdr + H_FLAGS) & CodecQPK::SAMPLE_HAS_SYNC)) continue;
      uint32_t size = le16(hdr + H_SIZE);
      if (size == 0xFFFF) size = le32(hdr + H_BIG_SIZE);
      if (size < CodecQPK::kFullHeaderBytes + 8 || std::memcmp(hdr + 80, "SYNC", 4) != 0) continue;
      const uint64_t entry = (le32(hdr + H_FLAGS) & CodecQPK::SAMPLE_SYNC_NO_NAMES) ? 4 : 260;
      if (le32(hdr + 84) * entry > size - CodecQPK::kFullHeaderBytes - 8) {
        return logged(KREL_ERR_INTERNAL, "sync points leave their header");
      }
      if (!q->mSyncChunks) {
        q->mSyncChunks = static_cast<const uint8_t **>(KREL_Memory_Calloc(exposed * sizeof(uint8_t *)));
        if (!q->mSyncChunks) return KREL_ERR_MEMORY;
      }
      q->mSyncChunks[r] = hdr + 80;
    }
  }

  if (!keep) {
    if (q->mBlockBytes) {
      q->mBlockBuffer = static_cast<uint8_t *>(KREL_Memory_Calloc(q->mBlockBytes));
      if (!q->mBlockBuffer) return KREL_ERR_MEMORY;
    }
    if (q->mPcmBufferBytes && !allocPcm(&q->mPcmBufferAlloc, &q->mPcmBuffer, q->mPcmBufferBytes)) {
      return KREL_ERR_MEMORY;
    }
  }
  q->mState.subSoundCount = static_cast<int32_t>(exposed);
  if (listed) {
    putLe32(h + 4, exposed);
    info->inclusionList = nullptr;
    info->inclusionListNum = 0;
  }

  if (keep) {
    if (q->mAdpcm) {
      if (nc > 2) return KREL_ERR_TOO_MANY_CHANNELS;
      q->mAdpcm->mBlockBuffer = nullptr;
      q->mAdpcm->mBlockBytes = q->mBlockBytes;
      q->mAdpcm->mSamplesPerBlock = 64;
      q->getSampleInfo(0, &q->mInnerFormat, true);
      return QPKBank::prepareDecoderPool(q->mSystem, KREL_SOUND_FORMAT_IMAADPCM, nc);
    }
    if (q->mMpeg) {
      if (nc > 2) return KREL_ERR_TOO_MANY_CHANNELS;
      q->mMpeg->mBlockBytes = q->mBlockBytes;
      q->getSampleInfo(0, &q->mInnerFormat, true);
      return QPKBank::prepareDecoderPool(q->mSystem, KREL_SOUND_FORMAT_MPEG, nc);
    }
  }
  return KREL_OK;
}

KREL_RESULT qpkOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  CodecQPK *q = qpkOf(state);
  q->mType = KREL_SOUND_TYPE_QPK;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  q->mBankSubSound = 0;
  File *file = q->mFile;
  if (!file) return KREL_ERR_INTERNAL;
  KREL_RESULT r = file->seek(0, 0);
  if (r != KREL_OK) return r;
  uint8_t *h = q->mHeader;
  uint32_t got = 0;
  r = file->read(h, 1, CodecQPK::kBankHeaderBytes, &got);
  if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
  // A file too short for a bank header is another codec's unless it says
  // it is a bank: 19 would end the search for every tiny sound file.
  if (got < CodecQPK::kBankHeaderBytes) {
    return got >= 4 && std::memcmp(h, "QPK", 3) == 0 ? KREL_ERR_FILE_BAD : KREL_ERR_FORMAT;
  }

  // A scrambled bank: the file undid its own order; take the bytes back
  // and apply the bank's.
  bool switchedOrder = false;
  if (info && info->encryptionKey && file->mKeyLength > 0 && std::memcmp(h, "QPK3", 4) != 0 &&
      std::memcmp(h, "QPK4", 4) != 0) {
    for (uint32_t i = 0; i < CodecQPK::kBankHeaderBytes; ++i) {
      const uint8_t k = static_cast<uint8_t>(file->mKey[i % static_cast<uint32_t>(file->mKeyLength)]);
      const uint8_t stored = File::reverseBits(static_cast<uint8_t>(h[i] ^ k));
      h[i] = File::reverseBits(static_cast<uint8_t>(stored ^ k));
    }
    file->mFlags.fetch_or(File::FLAG_KEY_BEFORE_REVERSE);
    switchedOrder = true;
  }
  r = KREL_OK;
  if (std::memcmp(h, "QPK4", 4) != 0) r = KREL_ERR_FORMAT;
  const uint32_t sampleCount = le32(h + 4);
  const uint32_t bankFlags = le32(h + 20);
  uint32_t exposed = sampleCount;
  if (r == KREL_OK && le32(h + 16) <= CodecQPK::kLowestVersion) r = KREL_ERR_VERSION;
  if (r == KREL_OK) {
    q->mDataOffset = 0;
    q->mFlags |= static_cast<uint8_t>(MPEG_FLAG_BANK);
    if (bankFlags & CodecQPK::BANK_PAD2) {
      q->mFlags |= static_cast<uint8_t>(MPEG_FLAG_PAD2);
    } else if (bankFlags & CodecQPK::BANK_PAD4) {
      q->mFlags |= static_cast<uint8_t>(MPEG_FLAG_PAD4);
    }
    if (sampleCount < 1) r = KREL_ERR_FILE_BAD;
  }
  if (r == KREL_OK && QPKBank::inclusionApplies(info)) exposed = static_cast<uint32_t>(info->inclusionListNum);
  if (r == KREL_OK && (bankFlags & CodecQPK::BANK_REFUSED)) r = KREL_ERR_FORMAT;
  if (r == KREL_OK) {
    q->mOutCheck = (bankFlags & CodecQPK::BANK_OUT_CHECK) ? 1 : 0;
    if (q->mOutCheck && (mode & (KREL_MODE_MIXER_VOICE | KREL_MODE_STREAM))) r = KREL_ERR_FORMAT;
  }
  bool created = false;
  if (r == KREL_OK) r = openBank(q, mode, info, sampleCount, exposed, &created);
  if (created) {
    // This open made the shared header and failed before finishing it:
    // an open waiting on it learns the result.
    QPKBank::SharedList::finishLoading(q->mSharedHeader, r == KREL_OK ? KREL_ERR_INTERNAL : r);
  }
  // A file that another codec reads next keeps its own order.
  if (r != KREL_OK && switchedOrder) file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_KEY_BEFORE_REVERSE));
  KREL_ASSERT(r != KREL_OK || q->checkInvariants());
  return r;
}

KREL_RESULT qpkClose(KREL_CODEC_STATE *state) {
  CodecQPK *q = qpkOf(state);
  releaseShared(q);
  if (q->mOwnsBlock && q->mBlock) KREL_Memory_Free(q->mBlock);
  q->mBlock = nullptr;
  if (q->mOwnsTables) {
    if (q->mFullHeaders) KREL_Memory_Free(q->mFullHeaders);
    if (q->mCompactHeaders) KREL_Memory_Free(q->mCompactHeaders);
    if (q->mDataOffsets) KREL_Memory_Free(q->mDataOffsets);
  }
  q->mFullHeaders = nullptr;
  q->mCompactHeaders = nullptr;
  q->mDataOffsets = nullptr;
  if (q->mSyncChunks) KREL_Memory_Free(q->mSyncChunks);
  q->mSyncChunks = nullptr;
  if (q->mBlockBuffer) KREL_Memory_Free(q->mBlockBuffer);
  q->mBlockBuffer = nullptr;
  if (q->mPcmBufferAlloc) KREL_Memory_Free(q->mPcmBufferAlloc);
  q->mPcmBufferAlloc = nullptr;
  q->mPcmBuffer = nullptr;
  q->mPcmBufferBytes = 0;
  if (q->mVag) q->mVag->mPcmBuffer = nullptr;
  QPKBank::releaseInner(q->mAdpcm, true);
  QPKBank::releaseInner(q->mMpeg, true);
  QPKBank::releaseInner(q->mVag, true);
  QPKBank::releaseInner(q->mCelt, true);
  q->mAdpcm = nullptr;
  q->mMpeg = nullptr;
  q->mVag = nullptr;
  q->mCelt = nullptr;
  if (q->mInnerPcmAlloc) KREL_Memory_Free(q->mInnerPcmAlloc);
  q->mInnerPcmAlloc = nullptr;
  state->subSoundCount = 0;
  return KREL_OK;
}

KREL_RESULT qpkGetWaveFormat(KREL_CODEC_STATE *state, int index, KREL_CODEC_WAVEFORMAT *out) {
  return qpkOf(state)->getSampleInfo(index, out, true);
}

// The unit the widening copies for the current sub-sound.
uint32_t widenUnit(const CodecQPK *q, const KREL_CODEC_WAVEFORMAT &wf, uint32_t flags) {
  if (q->mKeepAdpcm && (flags & CodecQPK::SAMPLE_IMAADPCM) && q->mChannelCount == 2) return 4;
  if (q->mVag || wf.format == KREL_SOUND_FORMAT_ADPCM14) return 2;
  if (wf.format == KREL_SOUND_FORMAT_VAG || wf.format == KREL_SOUND_FORMAT_VAG2) return 16;
  const int32_t unit = wf.channels > 0 ? wf.frameBytes / wf.channels : 0;
  return unit > 0 && unit <= 16 ? static_cast<uint32_t>(unit) : 0;
}

KREL_RESULT qpkRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecQPK *q = qpkOf(state);
  *readOut = 0;
  KREL_CODEC_WAVEFORMAT wf;
  KREL_RESULT r = q->getSampleInfo(q->mBankSubSound, &wf, false);
  if (r != KREL_OK) return r;
  const uint8_t *fh = q->formatHeader(q->mBankSubSound);
  const uint32_t flags = le32(fh + H_FLAGS);
  const int c = wf.channels;
  const int w = q->mChannelCount > c ? q->mChannelCount : c;
  if (c < 1) return KREL_ERR_FORMAT;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t decoded = 0;
  Codec *inner = q->mMpeg ? static_cast<Codec *>(q->mMpeg)
                          : q->mVag ? static_cast<Codec *>(q->mVag) : static_cast<Codec *>(q->mCelt);
  if (inner) {
    const uint32_t ask = static_cast<uint32_t>(static_cast<uint64_t>(bytes) * static_cast<uint32_t>(c) /
                                               static_cast<uint32_t>(w));
    // What was decoded before a failure is delivered with it.
    r = inner->read(out, ask, &decoded);
  } else if ((flags & CodecQPK::SAMPLE_IMAADPCM) && !q->mKeepAdpcm) {
    const uint32_t in = 36u * static_cast<uint32_t>(c);
    const uint32_t produced = 128u * static_cast<uint32_t>(c);
    if (!q->mBlockBuffer || in > q->mBlockBytes || static_cast<uint64_t>(produced) * w / c > bytes) {
      return KREL_ERR_INVALID_PARAM;
    }
    r = codecReadExactly(q->mFile, q->mBlockBuffer, in);
    if (r != KREL_OK) return r;
    r = QPKBank::decodeAdpcmBlock(q->mBlockBuffer, c, (flags & CodecQPK::SAMPLE_IMA_WAV_STEREO) != 0,
                           reinterpret_cast<int16_t *>(out));
    if (r != KREL_OK) return r;
    decoded = produced;
  } else {
    const uint32_t ask = bytes / static_cast<uint32_t>(w) * static_cast<uint32_t>(c);
    r = q->mFile->read(out, 1, ask, &decoded);
    QPKBank::fixPcm(wf.format, (le32(q->mHeader + 20) & CodecQPK::BANK_BIG_ENDIAN) != 0, out, decoded);
  }
  if (c < w) {
    const uint32_t unit = widenUnit(q, wf, flags);
    if (unit == 0) return KREL_ERR_FORMAT;
    const uint32_t frames = decoded / (unit * static_cast<uint32_t>(c));
    *readOut = QPKBank::widenInPlace(out, frames, unit, c, w);
  } else {
    *readOut = decoded;
  }
  return r;
}

KREL_RESULT seekTo(File *file, uint64_t position) {
  if (position > 0x7FFFFFFFu) return KREL_ERR_INVALID_POSITION;
  return file->seek(static_cast<int32_t>(position), 0);
}

// Points an inner codec at the sub-sound's data and format.
void aimInner(CodecQPK *q, Codec *inner, uint32_t start, const KREL_CODEC_WAVEFORMAT &wf) {
  QPKBank::aimInner(inner, q->mFile, start);
  q->mInnerFormat = wf;
}

KREL_RESULT qpkSetPosition(KREL_CODEC_STATE *state, int subSound, uint32_t position, KREL_TIMEUNIT unit) {
  CodecQPK *q = qpkOf(state);
  if (subSound < 0 || (state->subSoundCount != 0 && subSound >= state->subSoundCount)) {
    return KREL_ERR_INVALID_POSITION;
  }
  if (!(q->mFile->mFlags.load() & File::FLAG_SEEKABLE)) return KREL_OK;
  q->mBankSubSound = subSound;
  const uint32_t start = q->mDataOffsets[subSound];
  KREL_CODEC_WAVEFORMAT wf;
  KREL_RESULT r = q->getSampleInfo(subSound, &wf, true);
  if (r != KREL_OK) return r;
  if (unit == KREL_TIMEUNIT_RAWBYTES) return seekTo(q->mFile, static_cast<uint64_t>(start) + position);
  const uint32_t flags = le32(q->formatHeader(subSound) + H_FLAGS);
  const uint64_t c = static_cast<uint64_t>(wf.channels > 0 ? wf.channels : 0);
  if (wf.format == KREL_SOUND_FORMAT_PCM16) {
    if (q->mMpeg && (flags & CodecQPK::SAMPLE_MPEG)) {
      CodecMPEG *mpeg = q->mMpeg;
      aimInner(q, mpeg, start, wf);
      mpeg->mPendingBytes = 0;
      // The frame length of this sample's first frame.
      uint8_t bytes[4];
      MpegHeader header;
      r = seekTo(q->mFile, start);
      if (r == KREL_OK) r = codecReadExactly(q->mFile, bytes, 4);
      uint32_t perFrame = 1152;
      if (r == KREL_OK && mpeg->checkHeader(bytes, &header) == KREL_OK) {
        perFrame = static_cast<uint32_t>(header.samplesPerFrame());
      }
      mpeg->mPcmBytesPerFrame = perFrame * static_cast<uint32_t>(c) * 2;
      return mpeg->setPosition(0, position, unit);
    }
    if (flags & CodecQPK::SAMPLE_IMAADPCM) {
      r = seekTo(q->mFile, start + c * (position / 64) * 36);
      if (r != KREL_OK) return r;
      const int w = q->mChannelCount > wf.channels ? q->mChannelCount : wf.channels;
      return QPKBank::dropAdpcmFrames(q, position, w);
    }
    if (q->mVag) {
      aimInner(q, q->mVag, start, wf);
      q->mVag->mWaveFormat = wf;
      return q->mVag->seekLine(0, position, unit);
    }
    if (q->mCelt && (flags & CodecQPK::SAMPLE_CELT)) {
      aimInner(q, q->mCelt, start, wf);
      return q->mCelt->setPosition(0, position, unit);
    }
  }
  uint64_t offset = 0;
  r = QPKBank::byteOffset(wf.format, position, c, &offset);
  if (r != KREL_OK) return r;
  return seekTo(q->mFile, start + offset);
}

KREL_RESULT qpkGetPosition(KREL_CODEC_STATE *, uint32_t *, KREL_TIMEUNIT) { return KREL_ERR_INVALID_PARAM; }

KREL_RESULT qpkSoundCreated(KREL_CODEC_STATE *state, int subSound, SoundI *sound) {
  CodecQPK *q = qpkOf(state);
  KREL_CODEC_WAVEFORMAT wf;
  KREL_RESULT r = q->getSampleInfo(subSound, &wf, true);
  if (r != KREL_OK) return r;
  if (!(q->mMode & KREL_MODE_STREAM)) q->mChannelCount = wf.channels;
  const uint8_t *h = q->formatHeader(subSound);
  const uint32_t pan = le16(h + H_PAN);
  const float panValue = pan == 255 ? 1.0f : pan == 128 ? 0.0f : static_cast<float>(pan) / 255.0f * 2.0f - 1.0f;
  r = sound->setDefaults(static_cast<float>(le32(h + H_FREQUENCY)), static_cast<float>(le16(h + H_VOLUME)) / 255.0f,
                         panValue, le16(h + H_PRIORITY));
  if (r != KREL_OK) return r;
  r = sound->set3DMinMaxDistance(lef32(h + H_MIN_DISTANCE), lef32(h + H_MAX_DISTANCE));
  if (r != KREL_OK && r != KREL_ERR_NEEDS_3D) return r;
  if (q->mSyncChunks && q->mSyncChunks[subSound]) {
    const uint8_t *chunk = q->mSyncChunks[subSound];
    const bool named = !(le32(h + H_FLAGS) & CodecQPK::SAMPLE_SYNC_NO_NAMES);
    const uint32_t n = le32(chunk + 4);
    const uint8_t *entry = chunk + 8;
    char name[257];
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t at = le32(entry);
      if (named) {
        std::memcpy(name, entry + 4, 256);
        name[256] = 0;
      }
      r = sound->addSyncPoint(at, KREL_TIMEUNIT_PCM, named ? name : nullptr, nullptr, subSound, 0);
      if (r != KREL_OK) return r;
      entry += named ? 260 : 4;
    }
    return sound->renumberSyncPoints();
  }
  return KREL_OK;
}

KREL_RESULT qpkReset(KREL_CODEC_STATE *state) {
  CodecQPK *q = qpkOf(state);
  QPKBank::resetInner(q->mAdpcm ? static_cast<Codec *>(q->mAdpcm) : static_cast<Codec *>(q->mMpeg));
  return KREL_OK;
}

KREL_RESULT qpkCanUseDataInPlace(KREL_CODEC_STATE *state) {
  CodecQPK *q = qpkOf(state);
  return q->mAdpcm || q->mMpeg ? KREL_ERR_CANNOT_POINT : KREL_OK;
}

uint64_t qpkGetDataIdentifier(KREL_CODEC_STATE *state) {
  const uint8_t *h = qpkOf(state)->mHeader;
  return static_cast<uint64_t>(le32(h + 24)) | static_cast<uint64_t>(le32(h + 28)) << 32;
}

KREL_RESULT qpkGetMemoryUsed(KREL_CODEC_STATE *state, MemoryTracker *tracker) {
  CodecQPK *q = qpkOf(state);
  if (tracker && q->mMemoryCounted) return KREL_OK;
  const uint32_t n = static_cast<uint32_t>(q->mExposed);
  uint32_t bytes = n * static_cast<uint32_t>(sizeof(uint8_t *)) + q->mBlockSize + n * 4;
  for (Codec *inner : {static_cast<Codec *>(q->mAdpcm), static_cast<Codec *>(q->mMpeg),
                       static_cast<Codec *>(q->mVag), static_cast<Codec *>(q->mCelt)}) {
    if (!inner) continue;
    bytes += inner->mDescription.size + static_cast<uint32_t>(sizeof(KREL_CODEC_WAVEFORMAT)) + inner->mPcmBufferBytes;
  }
  if (q->mMpeg && q->mMpeg->mDecoderAlloc) bytes += static_cast<uint32_t>(sizeof(MpegDecoder) + 16);
  if (q->mBlockBuffer) bytes += q->mBlockBytes;
  if (q->mPcmBufferAlloc) bytes += q->mPcmBufferBytes + 16;
  if (q->mSyncChunks) bytes += n * static_cast<uint32_t>(sizeof(uint8_t *));
  bytes += static_cast<uint32_t>(sharedList().count()) * static_cast<uint32_t>(sizeof(QPKSharedHeader));
  MemoryTracker::add(tracker, 0, kSharedMemoryBit, bytes);
  q->mMemoryCounted = tracker ? 1 : 0;
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

const uint8_t *CodecQPK::formatHeader(int subSound) const {
  if (mCompactHeaders || !mFullHeaders) return mBlock;
  return mFullHeaders[subSound];
}

bool CodecQPK::wavStereoLayout(int subSound) const {
  if (subSound < 0 || subSound >= mExposed || !mBlock) return true;
  return (le32(formatHeader(subSound) + H_FLAGS) & SAMPLE_IMA_WAV_STEREO) != 0;
}

KREL_RESULT CodecQPK::getSampleInfo(int subSound, KREL_CODEC_WAVEFORMAT *out, bool withBytes) {
  if (!out || subSound < 0 || subSound >= mExposed || !mBlock) return KREL_ERR_INVALID_PARAM;
  std::memset(out, 0, sizeof(*out));
  const uint8_t *h = formatHeader(subSound);
  const uint32_t flags = le32(h + H_FLAGS);
  std::memcpy(out->name, h + H_NAME, H_NAME_BYTES);
  out->name[H_NAME_BYTES - 1] = 0;
  out->channels = le16(h + H_CHANNELS);
  out->frequency = static_cast<int32_t>(le32(h + H_FREQUENCY));
  if (mCompactHeaders) {
    out->modeFlags = KREL_MODE_MIXER_VOICE;
    const uint8_t *compact = mCompactHeaders[subSound];
    out->lengthInSamples = compact ? le32(compact) : le32(h + H_LENGTH);
    if (withBytes) out->lengthInBytes = compact ? le32(compact + 4) : le32(h + H_DATA_SIZE);
  } else {
    out->modeFlags = KREL_MODE_MIXER_VOICE;
    if (flags & SAMPLE_LOOP_NORMAL) {
      out->modeFlags |= KREL_MODE_LOOP_FORWARD;
    } else if (flags & SAMPLE_LOOP_BIDI) {
      out->modeFlags |= KREL_MODE_LOOP_PINGPONG;
    }
    out->lengthInSamples = le32(h + H_LENGTH);
    out->loopStart = le32(h + H_LOOP_START);
    out->loopEnd = le32(h + H_LOOP_END);
    if (out->loopStart >= out->loopEnd) {
      out->loopStart = 0;
      out->loopEnd = out->lengthInSamples - 1;
    }
    if (withBytes) out->lengthInBytes = le32(h + H_DATA_SIZE);
  }
  out->format = formatOf(this, flags, out->channels, &out->modeFlags, &out->frameBytes);
  if (out->frameBytes == 0) out->frameBytes = QPKBank::frameBytes(out->format, out->channels);
  out->speakerMask = speakerMaskOf(flags, out->channels);
  return KREL_OK;
}

bool CodecQPK::checkInvariants() const {
  if (!Codec::checkInvariants()) return false;
  if (mExposed < 1 || !mBlock || !mDataOffsets || mChannelCount < 1) return false;
  int inner = 0;
  for (const void *p : {static_cast<const void *>(mAdpcm), static_cast<const void *>(mMpeg),
                        static_cast<const void *>(mVag), static_cast<const void *>(mCelt)}) {
    inner += p ? 1 : 0;
  }
  if (inner > 1) return false;
  for (int r = 0; r < mExposed; ++r) {
    const uint8_t *h = mCompactHeaders ? mCompactHeaders[r] : mFullHeaders[r];
    const uint32_t bytes = mCompactHeaders ? kCompactHeaderBytes : kFullHeaderBytes;
    if (!h && !(mCompactHeaders && r == 0)) {
      // Only the row of sample 0 has no compact header, and it is first.
      return false;
    }
    if (h && (h < mBlock || static_cast<uint64_t>(h - mBlock) + bytes > mBlockSize)) return false;
    if (r > 0 && mDataOffsets[r] < mDataOffsets[r - 1]) return false;
  }
  return true;
}

int CodecQPK::sharedHeaderCount() { return sharedList().count(); }

int CodecQPK::sharedHeaderUsers() { return sharedList().extraUsers(); }

Codec *CodecQPK::construct(void *storage) { return new (storage) CodecQPK(); }

KREL_CODEC_DESCRIPTION_EX *CodecQPK::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel QPK Codec";
  sDescription.version = 0x00010100;
  sDescription.defaultAsStream = 0;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM | KREL_TIMEUNIT_RAWBYTES;
  sDescription.open = qpkOpen;
  sDescription.close = qpkClose;
  sDescription.read = qpkRead;
  sDescription.setPosition = qpkSetPosition;
  sDescription.getPosition = qpkGetPosition;
  sDescription.soundCreate = qpkSoundCreated;
  sDescription.getWaveFormat = qpkGetWaveFormat;
  sDescription.reset = qpkReset;
  sDescription.canPoint = qpkCanUseDataInPlace;
  sDescription.more[KREL_CODEC_MORE_GETMEMORYUSED] = reinterpret_cast<KREL_PLUGIN_FUNC>(qpkGetMemoryUsed);
  sDescription.more[kCodecMoreGetDataIdentifier] = reinterpret_cast<KREL_PLUGIN_FUNC>(qpkGetDataIdentifier);
  sDescription.type = KREL_SOUND_TYPE_QPK;
  sDescription.size = sizeof(CodecQPK);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
