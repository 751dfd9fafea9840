#include "audio/src/krel_codec_qpk5.h"

#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_qpkvorbis.h"
#include "audio/src/krel_codec_swvag.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace Krel {

namespace {

enum : uint32_t {
  kCodecPcm8 = 1,
  kCodecPcm16 = 2,
  kCodecFloat = 5,
  kCodecAdpcm = 7,
  kCodecVag = 8,
  kCodecMpeg = 11,
  kCodecCelt = 12,
  kCodecVorbis = 15,
};

enum : uint32_t {
  kChunkIgnored = 0,
  kChunkChannels = 1,
  kChunkFrequency = 2,
  kChunkLoop = 3,
  kChunkSyncNamed = 4,
  kChunkSync = 5,
  kChunkSpeakers = 8,
  kChunkVorbisSetup = 11,
};

constexpr uint32_t kAdpcmBlockBytes = 36;
constexpr uint32_t kAdpcmSamples = 64;
constexpr uint32_t kSyncNamedBytes = 260;
constexpr int kFrequencies[11] = {4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
constexpr int kChannelCodes[4] = {1, 2, 6, 8};

// The process-wide shared-header list.
QPKBank::SharedList &sharedList() {
  static QPKBank::SharedList list;
  return list;
}

CodecQPK5 *bankOf(KREL_CODEC_STATE *state) { return static_cast<CodecQPK5 *>(Codec::fromState(state)); }


using QPKBank::le32;
using QPKBank::putLe32;

uint64_t le64(const uint8_t *p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }


uint32_t codecNumber(const CodecQPK5 *q) { return q->headerWord(24); }
uint32_t sampleCount(const CodecQPK5 *q) { return q->headerWord(8); }

uint32_t sampleDataOffset(const uint8_t *header) { return static_cast<uint32_t>((le64(header) >> 7) & 0x7FFFFFF) * 32u; }

// One chunk of a sample header: its word, type, body and size.
struct Chunk {
  const uint8_t *word;
  uint32_t type;
  const uint8_t *body;
  uint32_t size;
};

// Walks the chunks of the sample header at `header`, calling visit(chunk)
// for each until it returns non-zero (that result is returned, 0 for the
// stop value -1). *nextOut: the byte after the last chunk. 33 when the
// header or a chunk leaves [header, end).
template <typename Visit>
KREL_RESULT walkChunks(const uint8_t *header, const uint8_t *end, Visit visit, const uint8_t **nextOut = nullptr) {
  if (header > end || end - header < 8) return KREL_ERR_INTERNAL;
  const uint8_t *p = header + 8;
  bool more = (header[0] & 1) != 0;
  while (more) {
    if (end - p < 4) return KREL_ERR_INTERNAL;
    const uint32_t word = le32(p);
    Chunk c = {p, word >> 25, p + 4, (word >> 1) & 0xFFFFFF};
    if (static_cast<uint64_t>(end - c.body) < c.size) return KREL_ERR_INTERNAL;
    const int r = visit(c);
    if (r == -1) break;
    if (r != KREL_OK) return static_cast<KREL_RESULT>(r);
    p = c.body + c.size;
    more = (word & 1) != 0;
  }
  if (nextOut) {
    // The rest of the walk is needed for the next header.
    while (more) {
      const uint32_t word = le32(p);
      p += 4 + ((word >> 1) & 0xFFFFFF);
      if (p > end) return KREL_ERR_INTERNAL;
      more = (word & 1) != 0;
      if (more && end - p < 4) return KREL_ERR_INTERNAL;
    }
    *nextOut = p;
  }
  return KREL_OK;
}

using QPKBank::alignedAlloc;
using QPKBank::makeInner;

template <typename T>
void releaseInnerOf(T **inner, bool dropBlock) {
  QPKBank::releaseInner(*inner, dropBlock);
  *inner = nullptr;
}

bool innerCodec(const CodecQPK5 *q) { return q->mMpeg || q->mVag || q->mCelt || q->mVorbis; }

// Bytes of one sample unit as read() widens it.
uint32_t widenUnit(const CodecQPK5 *q, const KREL_CODEC_WAVEFORMAT &wf, int width) {
  if (wf.format == KREL_SOUND_FORMAT_IMAADPCM && width == 2) return 4;
  if (wf.format == KREL_SOUND_FORMAT_ADPCM14 || q->mVag) return 2;
  if (wf.format == KREL_SOUND_FORMAT_VAG || wf.format == KREL_SOUND_FORMAT_VAG2) return 16;
  return wf.channels > 0 ? static_cast<uint32_t>(wf.frameBytes) / static_cast<uint32_t>(wf.channels) : 0;
}

}  // namespace

// Krel QPK5 codec - sample information

uint32_t CodecQPK5::headerWord(uint32_t offset) const { return le32(mHeader + offset); }

KREL_RESULT CodecQPK5::getSampleInfo(int subSound, KREL_CODEC_WAVEFORMAT *out, bool withByteLength) {
  if (subSound < 0 || static_cast<uint32_t>(subSound) >= mExposed || !mSampleHeaders || !mSampleHeaders[subSound]) {
    return KREL_ERR_INVALID_PARAM;
  }
  std::memset(out, 0, sizeof(*out));
  out->modeFlags = KREL_MODE_MIXER_VOICE;
  const uint8_t *header = mSampleHeaders[subSound];
  const uint8_t *end = mBlock + mBlockSize;
  const uint32_t nameBytes = headerWord(16);
  if (!(mMode & KREL_MODE_NO_NAMES) && mNames && nameBytes) {
    const uint32_t file = mFileIndex ? static_cast<uint32_t>(mFileIndex[subSound]) : static_cast<uint32_t>(subSound);
    if (static_cast<uint64_t>(file) * 4 + 4 > nameBytes) return KREL_ERR_INTERNAL;
    const uint32_t at = le32(mNames + 4 * file);
    if (at >= nameBytes) return KREL_ERR_INTERNAL;
    uint32_t n = nameBytes - at < kNameBytes ? nameBytes - at : kNameBytes;
    n = n < sizeof(out->name) - 1 ? n : static_cast<uint32_t>(sizeof(out->name) - 1);
    uint32_t i = 0;
    for (; i < n && mNames[at + i]; ++i) out->name[i] = static_cast<char>(mNames[at + i]);
    out->name[i] = 0;
  }
  const uint64_t value = le64(header);
  const uint32_t frequencyCode = static_cast<uint32_t>(value >> 1) & 15;
  if (frequencyCode > 10) return KREL_ERR_INTERNAL;
  out->channels = kChannelCodes[(value >> 5) & 3];
  out->frequency = kFrequencies[frequencyCode];
  const uint32_t codec = codecNumber(this);
  const uint8_t *next = nullptr;
  KREL_RESULT r = walkChunks(
      header, end,
      [&](const Chunk &c) {
        if (c.type == kChunkChannels && c.size == 1) {
          out->channels = c.body[0];
        } else if (c.type == kChunkFrequency && c.size == 4) {
          out->frequency = static_cast<int32_t>(le32(c.body));
        } else if (c.type == kChunkLoop && c.size == 8) {
          out->loopStart = le32(c.body);
          out->loopEnd = le32(c.body + 4);
          if ((mMode & KREL_MODE_KEEP_COMPRESSED) && codec == kCodecMpeg) out->loopStart = out->loopStart / 576 * 576;
        } else if (c.type == kChunkSpeakers && c.size == 1) {
          const uint8_t layout = c.body[0];
          out->speakerMask = layout == 0 ? 0x10000000u : layout == 1 ? 0x20000000u : layout == 2 ? 0x40000000u : 0;
        }
        return 0;
      },
      withByteLength ? &next : nullptr);
  if (r != KREL_OK) return r;
  // A sample of no channels has no frames to read.
  if (out->channels < 1) return KREL_ERR_INTERNAL;
  out->lengthInSamples = static_cast<uint32_t>(value >> 34);
  if (withByteLength) {
    const uint32_t offset = sampleDataOffset(header);
    const uint32_t following = header == mLastSampleHeader ? headerWord(20) : (end - next < 8 ? 0 : sampleDataOffset(next));
    if (header != mLastSampleHeader && end - next < 8) return KREL_ERR_INTERNAL;
    // Data offsets must ascend: a sample never ends before it starts.
    if (following < offset) return KREL_ERR_INTERNAL;
    out->lengthInBytes = following - offset;
  }
  const bool compressed = (mMode & KREL_MODE_KEEP_COMPRESSED) && !(mMode & KREL_MODE_STREAM);
  switch (codec) {
    case kCodecAdpcm: out->format = mKeepAdpcm ? KREL_SOUND_FORMAT_IMAADPCM : KREL_SOUND_FORMAT_PCM16; break;
    case kCodecVag:
      out->format = mVag ? KREL_SOUND_FORMAT_PCM16 : KREL_SOUND_FORMAT_VAG;
      if (mVag) out->frameBytes = 56 * out->channels;
      break;
    case kCodecMpeg:
    case kCodecCelt:
    case kCodecVorbis:
      if (compressed) {
        out->format = static_cast<KREL_SOUND_FORMAT>(codec);
        out->modeFlags |= KREL_MODE_KEEP_COMPRESSED;
      } else {
        out->format = KREL_SOUND_FORMAT_PCM16;
      }
      break;
    case 13:
    case 14: out->format = KREL_SOUND_FORMAT_PCM16; break;
    default: out->format = static_cast<KREL_SOUND_FORMAT>(codec); break;
  }
  if (!out->frameBytes) out->frameBytes = QPKBank::frameBytes(out->format, out->channels);
  if (out->loopStart >= out->loopEnd) {
    out->loopStart = 0;
    out->loopEnd = out->lengthInSamples - 1;
  }
  if (out->speakerMask == 0) {
    if (out->channels == 6) out->speakerMask = 0x3F;
    if (out->channels == 4) out->speakerMask = 0x33;
  }
  return KREL_OK;
}

KREL_RESULT CodecQPK5::vorbisSetupOf(const uint8_t *body, uint32_t size, uint32_t *keyOut, const uint8_t **tableOut,
                                     uint32_t *entriesOut) const {
  uint32_t tableBytes = 0;
  const uint8_t *table = nullptr;
  if (headerWord(28) != 0) {
    if (size < 8) return KREL_ERR_INTERNAL;
    *keyOut = le32(body);
    table = body + 8;
    tableBytes = size - 8;
  } else {
    if (size < 16) return KREL_ERR_INTERNAL;
    *keyOut = le32(body + 4);
    tableBytes = le32(body + 8);
    if (tableBytes > size - 16) return KREL_ERR_INTERNAL;
    table = body + 16;
  }
  *tableOut = tableBytes ? table : nullptr;
  *entriesOut = tableBytes / 8;
  return KREL_OK;
}

void CodecQPK5::vorbisFraming(uint32_t *prefixOut, uint32_t *headerOut) const {
  const bool shortFraming = headerWord(28) != 0;
  *prefixOut = shortFraming ? 2 : 4;
  *headerOut = shortFraming ? 2 : 20;
}

KREL_RESULT CodecQPK5::findSetupChunk(int subSound, const uint8_t **bodyOut, uint32_t *sizeOut) const {
  if (subSound < 0 || static_cast<uint32_t>(subSound) >= mExposed || !mSampleHeaders || !mSampleHeaders[subSound]) {
    return KREL_ERR_FORMAT;
  }
  const Chunk *found = nullptr;
  Chunk hit = {};
  const KREL_RESULT r = walkChunks(mSampleHeaders[subSound], mBlock + mBlockSize, [&](const Chunk &c) {
    if (c.type == 6 || c.type == 7 || c.type == 9 || c.type == 10 || c.type == kChunkVorbisSetup) {
      hit = c;
      found = &hit;
      return -1;
    }
    return 0;
  });
  if (r != KREL_OK || !found || found->type != kChunkVorbisSetup) return KREL_ERR_FORMAT;
  *bodyOut = found->body;
  if (sizeOut) *sizeOut = found->size;
  return KREL_OK;
}

int CodecQPK5::sharedHeaderCount() { return sharedList().count(); }

int CodecQPK5::sharedHeaderUsers() { return sharedList().count() + sharedList().extraUsers(); }

bool CodecQPK5::checkInvariants() const {
  if (!Codec::checkInvariants()) return false;
  if ((mMpeg != nullptr) + (mVag != nullptr) + (mCelt != nullptr) + (mVorbis != nullptr) + (mAdpcm != nullptr) > 1) {
    return false;
  }
  if (!mSampleHeaders) return true;
  const uint8_t *end = mBlock + mBlockSize;
  for (uint32_t i = 0; i < mExposed; ++i) {
    const uint8_t *h = mSampleHeaders[i];
    if (h && (h < mBlock || end - h < 8)) return false;
    if (mSyncChunks && mSyncChunks[i] && (mSyncChunks[i] < mBlock || mSyncChunks[i] >= end)) return false;
    if (mFileIndex && (static_cast<uint32_t>(mFileIndex[i]) >= mBankSamples ||
                       (i > 0 && mFileIndex[i] <= mFileIndex[i - 1]))) {
      return false;
    }
  }
  return mState.subSoundCount == 0 || mChannelCount >= 1;
}

namespace {

// Krel QPK5 codec - open

KREL_RESULT readHeader(CodecQPK5 *q) {
  File *file = q->mFile;
  KREL_RESULT r = file->seek(0, 0);
  if (r != KREL_OK) return r;
  uint8_t raw[CodecQPK5::kLongHeaderBytes];
  r = codecReadExactly(file, raw, CodecQPK5::kHeaderBytes);
  if (r != KREL_OK) return r;
  const uint32_t version = le32(raw + 4);
  if (std::memcmp(raw, "QPK5", 4) != 0 || version > 1) return KREL_ERR_FORMAT;
  q->mHeaderSize = CodecQPK5::kHeaderBytes;
  std::memcpy(q->mHeader, raw, CodecQPK5::kHeaderBytes);
  if (version == 0) {
    uint32_t size = 0;
    if (file->getSize(&size) == KREL_OK) {
      const int64_t rest = static_cast<int64_t>(size) - le32(raw + 12) - le32(raw + 16) - le32(raw + 20);
      if (rest == CodecQPK5::kLongHeaderBytes) {
        r = file->seek(0, 0);
        if (r == KREL_OK) r = codecReadExactly(file, raw, CodecQPK5::kLongHeaderBytes);
        if (r != KREL_OK) return r;
        std::memcpy(q->mHeader, raw, 36);
        std::memcpy(q->mHeader + 36, raw + 40, 24);
        q->mHeaderSize = CodecQPK5::kLongHeaderBytes;
      }
    }
  }
  if (sampleCount(q) < 1) return KREL_ERR_FILE_BAD;
  const uint64_t dataOffset = static_cast<uint64_t>(q->mHeaderSize) + q->headerWord(12) + q->headerWord(16);
  if (dataOffset > 0xFFFFFFFFu) return KREL_ERR_INTERNAL;
  q->mDataOffset = static_cast<uint32_t>(dataOffset);
  return KREL_OK;
}

// Registers the sample's Vorbis set-up (once per sample).
KREL_RESULT registerSetup(CodecQPK5 *q, int row, const KREL_CODEC_WAVEFORMAT &wf) {
  const uint8_t *body = nullptr;
  uint32_t size = 0;
  KREL_RESULT r = q->findSetupChunk(row, &body, &size);
  if (r != KREL_OK) return r;
  if (q->headerWord(28) != 0) {
    if (size < 8) return KREL_ERR_INTERNAL;
    return CodecVorbis::registerSetup(wf.channels, wf.frequency, le32(body), nullptr, 0);
  }
  if (size < 16) return KREL_ERR_INTERNAL;
  const uint64_t seekBytes = le32(body + 8);
  const uint64_t setupBytes = le32(body + 12);
  if (16 + seekBytes + setupBytes > size) return KREL_ERR_INTERNAL;
  if (setupBytes == 0) return KREL_OK;
  return CodecVorbis::registerSetup(wf.channels, wf.frequency, le32(body + 4), body + 16 + seekBytes,
                                    static_cast<uint32_t>(setupBytes));
}

// Validates an exposed sample's chunks and takes its sync and set-up
// chunks. *registered: a set-up was registered for it.
KREL_RESULT takeChunks(CodecQPK5 *q, int row, const uint8_t *header, bool *registered) {
  bool setup = false;
  const KREL_RESULT r = walkChunks(header, q->mBlock + q->mBlockSize, [&](const Chunk &c) -> int {
    if (c.type > kChunkVorbisSetup || c.type == 6 || c.type == 7 || c.type == 9 || c.type == 10) {
      return KREL_ERR_FORMAT;
    }
    if (((c.type == kChunkIgnored || c.type == kChunkFrequency) && c.size != 4) ||
        ((c.type == kChunkChannels || c.type == kChunkSpeakers) && c.size != 1) || (c.type == kChunkLoop && c.size != 8)) {
      return KREL_ERR_INTERNAL;
    }
    if (c.type == kChunkSyncNamed || c.type == kChunkSync) {
      if (!q->mSyncChunks) {
        q->mSyncChunks = static_cast<const uint8_t **>(KREL_Memory_Calloc(q->mExposed * sizeof(uint8_t *)));
        if (!q->mSyncChunks) return KREL_ERR_MEMORY;
      }
      // The last sync chunk gives both the count and the entries.
      q->mSyncChunks[row] = c.word;
    }
    if (c.type == kChunkVorbisSetup && !setup) {
      KREL_CODEC_WAVEFORMAT wf;
      KREL_RESULT rr = q->getSampleInfo(row, &wf, false);
      if (rr == KREL_OK) rr = registerSetup(q, row, wf);
      if (rr != KREL_OK) return rr;
      setup = true;
    }
    return 0;
  });
  *registered = setup;
  return r;
}

KREL_RESULT readBlock(CodecQPK5 *q, KREL_MODE mode, uint8_t **blockOut, const uint8_t **namesOut) {
  const uint32_t blockSize = q->headerWord(12);
  const uint32_t nameBytes = (mode & KREL_MODE_NO_NAMES) ? 0 : q->headerWord(16);
  const uint64_t total = static_cast<uint64_t>(blockSize) + nameBytes;
  // Never more than the file holds after the header.
  const uint32_t length = q->mState.fileLength;
  if (length != File::kUnknownLength && total > static_cast<uint64_t>(length) - q->mHeaderSize) {
    return KREL_ERR_FILE_EOF;
  }
  if (total > 0x7FFFFFFFu) return KREL_ERR_MEMORY;
  uint8_t *block = static_cast<uint8_t *>(KREL_Memory_Alloc(static_cast<uint32_t>(total)));
  if (!block) return KREL_ERR_MEMORY;
  const KREL_RESULT r = codecReadExactly(q->mFile, block, static_cast<uint32_t>(total));
  if (r != KREL_OK) {
    KREL_Memory_Free(block);
    return r;
  }
  *blockOut = block;
  *namesOut = nameBytes ? block + blockSize : nullptr;
  return KREL_OK;
}

// Joins the bank's shared header or makes it. *foundOut when another open
// made it (its block is then ready); that open's failure when it failed.
KREL_RESULT useSharedHeader(CodecQPK5 *q, const uint8_t key[60], bool *foundOut) {
  QPK5SharedHeader *node = nullptr;
  const KREL_RESULT r = sharedList().join(key, 60, true, &node, foundOut);
  if (r != KREL_OK) return r;
  q->mSharedHeader = node;
  // The open that made it failed: so does this one (close drops the use).
  return *foundOut ? QPKBank::SharedList::waitLoaded(node) : KREL_OK;
}

void dropSharedHeader(CodecQPK5 *q) {
  QPK5SharedHeader *node = q->mSharedHeader;
  if (!node) return;
  if (q->mSharedTable) {
    q->mSampleHeaders = nullptr;
    q->mSharedTable = false;
  }
  if (sharedList().leave(node)) {
    if (node->block) KREL_Memory_Free(node->block);
    if (node->sampleHeaders) KREL_Memory_Free(node->sampleHeaders);
    QPKBank::freeEntry(node);
  }
  q->mSharedHeader = nullptr;
  q->mBlock = nullptr;
  q->mNames = nullptr;
}

KREL_RESULT setUpInner(CodecQPK5 *q, KREL_MODE mode) {
  const uint32_t codec = codecNumber(q);
  const int nc = q->mChannelCount;
  const bool compressed = (mode & KREL_MODE_KEEP_COMPRESSED) != 0;
  switch (codec) {
    case kCodecPcm8:
    case kCodecPcm16:
    case kCodecFloat: return KREL_OK;
    case kCodecAdpcm:
      QPKBank::setAdpcmSizes(q, nc);
      q->mKeepAdpcm = compressed ? 1 : 0;
      return KREL_OK;
    case kCodecVag: {
      q->mVag = makeInner<CodecVAG>(CodecVAG::getDescription());
      if (!q->mVag) return KREL_ERR_MEMORY;
      q->mSamplesPerBlock = 28u * static_cast<uint32_t>(nc);
      q->mPcmBufferBytes = 56u * static_cast<uint32_t>(nc);
      q->mVag->mFile = q->mFile;
      q->mVag->mState.file = q->mFile;
      q->mVag->mState.waveFormats = &q->mVag->mWaveFormat;
      return KREL_OK;
    }
    case kCodecMpeg: {
      // The frame decoder here holds two channels.
      if (nc > 2) return KREL_ERR_TOO_MANY_CHANNELS;
      CodecMPEG *mpeg = makeInner<CodecMPEG>(CodecMPEG::getDescription());
      if (!mpeg) return KREL_ERR_MEMORY;
      q->mMpeg = mpeg;
      MpegDecoder_Tables();
      mpeg->mSystem = q->mSystem;
      mpeg->mFile = q->mFile;
      mpeg->mState.file = q->mFile;
      mpeg->mState.fileLength = q->mState.fileLength;
      mpeg->mState.waveFormats = &q->mInnerFormat;
      mpeg->mSamplesPerBlock = 1152;
      q->mSamplesPerBlock = 1152;
      mpeg->mFlags |= MPEG_FLAG_BANK | MPEG_FLAG_PAD4;
      return compressed ? KREL_OK : QPKBank::setUpMpegDecoding(mpeg, nc);
    }
    case kCodecCelt: {
      if (q->headerWord(28) != CodecQPK5::kCeltVersion) return KREL_ERR_FORMAT;
      KREL_RESULT r = CodecCELT::requireBackend();
      if (r != KREL_OK) return r;
      CodecCELT *celt = makeInner<CodecCELT>(CodecCELT::getDescription());
      if (!celt) return KREL_ERR_MEMORY;
      q->mCelt = celt;
      celt->mSystem = q->mSystem;
      celt->mFile = q->mFile;
      celt->mState.file = q->mFile;
      celt->mState.waveFormats = &q->mInnerFormat;
      celt->mSamplesPerBlock = CodecCELT::kFrames;
      q->mSamplesPerBlock = CodecCELT::kFrames;
      return compressed ? KREL_OK : QPKBank::setUpCeltDecoding(celt, nc);
    }
    case kCodecVorbis: {
      CodecVorbis *vorbis = makeInner<CodecVorbis>(CodecVorbis::getDescription());
      if (!vorbis) return KREL_ERR_MEMORY;
      q->mVorbis = vorbis;
      vorbis->mSystem = q->mSystem;
      vorbis->mFile = q->mFile;
      vorbis->mState.file = q->mFile;
      vorbis->mState.waveFormats = &q->mInnerFormat;
      uint32_t prefix = 0, header = 0;
      q->vorbisFraming(&prefix, &header);
      return vorbis->setFraming(prefix, header);
    }
    default: return KREL_ERR_FORMAT;
  }
}

bool acceptedCodec(uint32_t codec) {
  switch (codec) {
    case kCodecPcm8:
    case kCodecPcm16:
    case kCodecFloat:
    case kCodecAdpcm:
    case kCodecVag:
    case kCodecMpeg:
    case kCodecCelt:
    case kCodecVorbis: return true;
    default: return false;
  }
}

KREL_RESULT openBank(CodecQPK5 *q, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, bool *creatorOut) {
  KREL_CODEC_STATE *state = &q->mState;
  q->mType = KREL_SOUND_TYPE_QPK;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  KREL_RESULT r = readHeader(q);
  if (r != KREL_OK) return r;
  q->mFlags |= 0x82;
  const uint32_t count = sampleCount(q);
  q->mBankSamples = count;
  const bool listed = QPKBank::inclusionApplies(info);
  const uint32_t exposed = listed ? static_cast<uint32_t>(info->inclusionListNum) : count;
  q->mOutCheck = (q->headerWord(32) & 2) ? 1 : 0;
  if (q->mOutCheck && (mode & (KREL_MODE_MIXER_VOICE | KREL_MODE_STREAM))) return KREL_ERR_FORMAT;
  const uint32_t codec = codecNumber(q);
  if ((mode & KREL_MODE_MEMORY_IN_PLACE) && codec >= 2 && codec <= 5 && (q->headerWord(32) & 1)) {
    return KREL_ERR_CANNOT_POINT;
  }
  if (!acceptedCodec(codec)) return KREL_ERR_FORMAT;
  // Every sample header takes 8 bytes of the block: a count the block
  // cannot hold walks out of it.
  if (static_cast<uint64_t>(count) * 8 > q->headerWord(12)) return KREL_ERR_INTERNAL;

  uint8_t key[60];
  std::memcpy(key, q->mHeader, 60);
  putLe32(key + 8, exposed);
  bool found = false;
  if (!QPKBank::hashIsZero(q->mHeader + 44, 16)) {
    r = useSharedHeader(q, key, &found);
    if (r != KREL_OK) return r;
    *creatorOut = !found;
  }
  QPK5SharedHeader *node = q->mSharedHeader;
  if (found) {
    r = q->mFile->seek(static_cast<int32_t>(q->headerWord(12)), 1);
    if (r != KREL_OK) {
      sharedList().undoJoin(node);
      q->mSharedHeader = nullptr;
      return r;
    }
    if (node->sampleHeaders) {
      q->mSampleHeaders = node->sampleHeaders;
      q->mSharedTable = true;
    }
    q->mBlock = node->block;
    q->mNames = node->names;
  }
  // A block this open reads must fit in the file before its table is made
  // (the count is bounded only by the block size).
  const uint32_t length = q->mState.fileLength;
  if (!q->mBlock && length != File::kUnknownLength &&
      q->headerWord(12) > static_cast<uint64_t>(length) - q->mHeaderSize) {
    return KREL_ERR_FILE_EOF;
  }
  if (!q->mSampleHeaders) {
    q->mSampleHeaders = static_cast<const uint8_t **>(KREL_Memory_Calloc(exposed * sizeof(uint8_t *)));
    if (!q->mSampleHeaders) return KREL_ERR_MEMORY;
  }
  if (!q->mBlock) {
    uint8_t *block = nullptr;
    const uint8_t *names = nullptr;
    r = readBlock(q, mode, &block, &names);
    if (r != KREL_OK) return r;
    q->mBlock = block;
    q->mNames = names;
    if (node) {
      node->block = block;
      node->names = names;
      if (exposed == count) {
        node->sampleHeaders = q->mSampleHeaders;
        q->mSharedTable = true;
      }
    } else {
      q->mOwnBlock = block;
    }
  }
  q->mBlockSize = q->headerWord(12);
  q->mExposed = exposed;
  if (!(q->mRequestedMode & (KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE))) {
    mode &= ~(KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE);
    q->mMode &= ~(KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE);
  }
  q->mOpenMode = mode;
  if (q->mNames && listed) {
    q->mFileIndex = static_cast<int32_t *>(KREL_Memory_Calloc(exposed * sizeof(int32_t)));
    if (!q->mFileIndex) return KREL_ERR_MEMORY;
  }

  const uint8_t *p = q->mBlock;
  const uint8_t *end = q->mBlock + q->mBlockSize;
  uint32_t row = 0;
  q->mChannelCount = 0;
  for (uint32_t j = 0; j < count; ++j) {
    if (end - p < 8) return KREL_ERR_INTERNAL;
    bool exposedHere = true;
    if (listed) {
      r = QPKBank::inInclusionList(info->inclusionList, info->inclusionListNum, count, j, &exposedHere);
      if (r != KREL_OK) return r;
    }
    if (exposedHere) {
      // A joined open's shared table already holds every row; a list that
      // names a sample twice would shift them under the other opens.
      if (found && q->mSharedTable) {
        if (q->mSampleHeaders[row] != p) return KREL_ERR_INVALID_PARAM;
      } else {
        q->mSampleHeaders[row] = p;
      }
      if (q->mFileIndex) q->mFileIndex[row] = static_cast<int32_t>(j);
      KREL_CODEC_WAVEFORMAT wf;
      r = q->getSampleInfo(static_cast<int>(row), &wf, false);
      if (r != KREL_OK) return r;
      if (wf.channels > 2 && !(mode & KREL_MODE_STREAM) && (codec == kCodecMpeg || codec == kCodecCelt)) {
        return KREL_ERR_TOO_MANY_CHANNELS;
      }
      bool registered = false;
      r = takeChunks(q, static_cast<int>(row), p, &registered);
      if (registered) q->mSetupRows = row + 1;
      if (r != KREL_OK) return r;
      if (wf.channels > q->mChannelCount) q->mChannelCount = wf.channels;
    }
    if (j == count - 1) q->mLastSampleHeader = p;
    const uint8_t *next = nullptr;
    r = walkChunks(p, end, [](const Chunk &) { return 0; }, &next);
    if (r != KREL_OK) return r;
    p = next;
    if (exposedHere) ++row;
  }
  // A list naming a sample twice leaves rows without a sample.
  if (row != exposed) return KREL_ERR_INVALID_PARAM;

  if ((mode & KREL_MODE_MIXER_VOICE) && q->mSystem && q->mSystem->maxInputChannels < q->mChannelCount) {
    return KREL_ERR_TOO_MANY_CHANNELS;
  }
  // A bank that asks for the check plays only where a sample of its format
  // is one voice.
  if (q->mOutCheck && q->mSystem && q->mSystem->sampleChannelLimit) {
    KREL_CODEC_WAVEFORMAT first;
    r = q->getSampleInfo(0, &first, false);
    if (r == KREL_OK) r = QPKBank::checkOutputLimit(q->mSystem, mode, first.format);
    if (r != KREL_OK) return r;
  }
  r = setUpInner(q, mode);
  if (r != KREL_OK) return r;
  if (node) QPKBank::SharedList::finishLoading(node, KREL_OK);
  if (!(mode & KREL_MODE_KEEP_COMPRESSED)) {
    if (q->mBlockBytes) {
      q->mBlockBuffer = static_cast<uint8_t *>(KREL_Memory_Calloc(q->mBlockBytes));
      if (!q->mBlockBuffer) return KREL_ERR_MEMORY;
    }
    if (q->mPcmBufferBytes) {
      q->mPcmAlloc = alignedAlloc(q->mPcmBufferBytes, &q->mPcmBuffer);
      if (!q->mPcmAlloc) return KREL_ERR_MEMORY;
      q->mPcmBufferAlloc = q->mPcmAlloc;
    }
  }
  state->subSoundCount = static_cast<int32_t>(exposed);
  if (listed) {
    putLe32(q->mHeader + 8, exposed);
    info->inclusionList = nullptr;
    info->inclusionListNum = 0;
  }
  if (mode & KREL_MODE_KEEP_COMPRESSED) {
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_NONE;
    if (codec == kCodecAdpcm) format = KREL_SOUND_FORMAT_IMAADPCM;
    if (codec == kCodecMpeg) format = KREL_SOUND_FORMAT_MPEG;
    if (codec == kCodecCelt) format = KREL_SOUND_FORMAT_CELT;
    if (codec == kCodecVorbis) format = KREL_SOUND_FORMAT_VORBIS;
    r = QPKBank::prepareDecoderPool(q->mSystem, format, q->mChannelCount);
    if (r != KREL_OK) return r;
  }
  KREL_ASSERT(q->checkInvariants());
  return KREL_OK;
}

KREL_RESULT qpk5Open(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  CodecQPK5 *q = bankOf(state);
  bool creator = false;
  const KREL_RESULT r = openBank(q, mode, info, &creator);
  // Opens waiting on a header this open was making learn its failure.
  if (creator && q->mSharedHeader && q->mSharedHeader->loading.load()) {
    QPKBank::SharedList::finishLoading(q->mSharedHeader, r != KREL_OK ? r : KREL_ERR_INTERNAL);
  }
  return r;
}

// Krel QPK5 codec - close

KREL_RESULT qpk5Close(KREL_CODEC_STATE *state) {
  CodecQPK5 *q = bankOf(state);
  KREL_RESULT result = KREL_OK;
  // The decoder uses its set-up until it is dropped.
  if (q->mVorbis) q->mVorbis->dropDecoder();
  if (codecNumber(q) == kCodecVorbis) {
    for (uint32_t row = 0; row < q->mSetupRows; ++row) {
      const uint8_t *body = nullptr;
      uint32_t size = 0;
      if (q->findSetupChunk(static_cast<int>(row), &body, &size) != KREL_OK) {
        result = KREL_ERR_FORMAT;
        continue;
      }
      uint32_t key = 0;
      if (q->headerWord(28) != 0) {
        key = le32(body);
      } else {
        if (le32(body + 12) == 0) continue;
        key = le32(body + 4);
      }
      if (CodecVorbis::releaseSetup(key) != KREL_OK && result == KREL_OK) result = KREL_ERR_INTERNAL;
    }
    q->mSetupRows = 0;
  }
  dropSharedHeader(q);
  if (q->mSampleHeaders && !q->mSharedTable) KREL_Memory_Free(q->mSampleHeaders);
  q->mSampleHeaders = nullptr;
  if (q->mOwnBlock) KREL_Memory_Free(q->mOwnBlock);
  q->mOwnBlock = nullptr;
  q->mBlock = nullptr;
  q->mNames = nullptr;
  if (q->mFileIndex) KREL_Memory_Free(q->mFileIndex);
  q->mFileIndex = nullptr;
  if (q->mSyncChunks) KREL_Memory_Free(q->mSyncChunks);
  q->mSyncChunks = nullptr;
  if (q->mPcmAlloc) KREL_Memory_Free(q->mPcmAlloc);
  q->mPcmAlloc = nullptr;
  q->mPcmBufferAlloc = nullptr;
  q->mPcmBuffer = nullptr;
  q->mPcmBufferBytes = 0;
  q->mPcmReadPos = q->mPcmValidBytes = 0;
  if (q->mBlockBuffer) KREL_Memory_Free(q->mBlockBuffer);
  q->mBlockBuffer = nullptr;
  q->mBlockBytes = 0;
  releaseInnerOf(&q->mAdpcm, true);
  releaseInnerOf(&q->mMpeg, true);
  releaseInnerOf(&q->mVag, true);
  releaseInnerOf(&q->mCelt, true);
  releaseInnerOf(&q->mVorbis, false);
  q->mExposed = 0;
  state->subSoundCount = 0;
  return result;
}

// Krel QPK5 codec - reading

KREL_RESULT qpk5Read(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecQPK5 *q = bankOf(state);
  *readOut = 0;
  KREL_CODEC_WAVEFORMAT wf;
  KREL_RESULT r = q->getSampleInfo(q->mBankSubSound, &wf, false);
  if (r != KREL_OK) return r;
  const int c = wf.channels;
  // A sub-sound wider than the delivered width is delivered as it is.
  const int width = q->mChannelCount > c ? q->mChannelCount : c;
  const uint32_t unit = widenUnit(q, wf, width);
  if (unit == 0) return KREL_ERR_FORMAT;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  const uint32_t frames = bytes / (unit * static_cast<uint32_t>(width));
  uint32_t decoded = 0;
  const uint32_t codec = codecNumber(q);
  if (innerCodec(q)) {
    Codec *inner = q->mMpeg ? static_cast<Codec *>(q->mMpeg)
                            : q->mVag ? static_cast<Codec *>(q->mVag)
                                      : q->mCelt ? static_cast<Codec *>(q->mCelt) : static_cast<Codec *>(q->mVorbis);
    r = inner->read(out, frames * unit * static_cast<uint32_t>(c), &decoded);
    if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
  } else if (codec == kCodecAdpcm && wf.format == KREL_SOUND_FORMAT_PCM16) {
    const uint32_t blockBytes = kAdpcmBlockBytes * static_cast<uint32_t>(c);
    if (!q->mBlockBuffer || blockBytes > q->mBlockBytes || bytes < kAdpcmSamples * 2u * static_cast<uint32_t>(width)) {
      return KREL_ERR_INVALID_PARAM;
    }
    r = codecReadExactly(q->mFile, q->mBlockBuffer, blockBytes);
    if (r != KREL_OK) return r;
    r = QPKBank::decodeAdpcmBlock(q->mBlockBuffer, c, true, reinterpret_cast<int16_t *>(out));
    if (r != KREL_OK) return r;
    decoded = kAdpcmSamples * 2u * static_cast<uint32_t>(c);
  } else {
    r = state->readFn(state->file, out, frames * unit * static_cast<uint32_t>(c), &decoded, nullptr);
    if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
    QPKBank::fixPcm(wf.format, (q->headerWord(32) & 1) != 0, out, decoded);
  }
  if (c < width) {
    decoded = QPKBank::widenInPlace(out, decoded / (unit * static_cast<uint32_t>(c)), unit, c, width);
  }
  *readOut = decoded;
  return r;
}

KREL_RESULT seekFile(CodecQPK5 *q, uint64_t at) {
  if (at > 0x7FFFFFFFu) return KREL_ERR_INVALID_POSITION;
  return q->mState.seekFn(q->mState.file, static_cast<uint32_t>(at), nullptr);
}

// Points an inner codec at sample data starting at `start`.
void aim(CodecQPK5 *q, Codec *inner, uint32_t start, const KREL_CODEC_WAVEFORMAT &wf) {
  q->mInnerFormat = wf;
  QPKBank::aimInner(inner, q->mFile, start);
}

KREL_RESULT qpk5SetPosition(KREL_CODEC_STATE *state, int subSound, uint32_t position, KREL_TIMEUNIT unit) {
  CodecQPK5 *q = bankOf(state);
  if (subSound < 0 || (state->subSoundCount != 0 && subSound >= state->subSoundCount) ||
      static_cast<uint32_t>(subSound) >= q->mExposed) {
    return KREL_ERR_INVALID_POSITION;
  }
  if (!q->mFile || !(q->mFile->mFlags.load() & File::FLAG_SEEKABLE)) return KREL_OK;
  q->mBankSubSound = subSound;
  KREL_CODEC_WAVEFORMAT wf;
  KREL_RESULT r = q->getSampleInfo(subSound, &wf, true);
  if (r != KREL_OK) return r;
  const uint64_t start64 = static_cast<uint64_t>(q->mDataOffset) + sampleDataOffset(q->mSampleHeaders[subSound]);
  if (start64 > 0x7FFFFFFFu) return KREL_ERR_INVALID_POSITION;
  const uint32_t start = static_cast<uint32_t>(start64);
  if (unit == KREL_TIMEUNIT_RAWBYTES) return seekFile(q, start64 + position);
  const uint64_t c = static_cast<uint64_t>(wf.channels);
  const uint32_t codec = codecNumber(q);
  if (codec == kCodecAdpcm && wf.format == KREL_SOUND_FORMAT_PCM16) {
    r = seekFile(q, start64 + c * (position / kAdpcmSamples) * kAdpcmBlockBytes);
    if (r != KREL_OK) return r;
    const int width = q->mChannelCount > wf.channels ? q->mChannelCount : wf.channels;
    return QPKBank::dropAdpcmFrames(q, position, width);
  }
  if (q->mVag) {
    aim(q, q->mVag, start, wf);
    q->mVag->mWaveFormat = wf;
    q->mVag->mState.waveFormats = &q->mVag->mWaveFormat;
    return q->mVag->seekLine(0, position, unit);
  }
  if (q->mMpeg && wf.format == KREL_SOUND_FORMAT_PCM16) {
    CodecMPEG *mpeg = q->mMpeg;
    aim(q, mpeg, start, wf);
    mpeg->mState.waveFormats = &q->mInnerFormat;
    mpeg->mPcmBufferBytes = static_cast<uint32_t>(c) * 2304u;
    // Frames per PCM block from the sample's first header.
    mpeg->mPcmBytesPerFrame = static_cast<uint32_t>(c) * 2304u;
    uint8_t bytes[4];
    MpegHeader h;
    if (seekFile(q, start) == KREL_OK && codecReadExactly(q->mFile, bytes, 4) == KREL_OK &&
        mpeg->checkHeader(bytes, &h) == KREL_OK) {
      mpeg->mPcmBytesPerFrame = static_cast<uint32_t>(h.samplesPerFrame()) * static_cast<uint32_t>(c) * 2u;
    }
    mpeg->mLockedLayer = 0;
    return mpeg->mDescription.setPosition(&mpeg->mState, 0, position, unit);
  }
  if (q->mCelt && wf.format == KREL_SOUND_FORMAT_PCM16) {
    CodecCELT *celt = q->mCelt;
    aim(q, celt, start, wf);
    celt->mState.waveFormats = &q->mInnerFormat;
    celt->mCurrentSubSound = 0;
    r = celt->initDecoders(q->mChannelCount < 3 ? wf.channels : 2);
    if (r != KREL_OK) return r;
    return celt->mDescription.setPosition(&celt->mState, 0, position, unit);
  }
  if (q->mVorbis) {
    CodecVorbis *vorbis = q->mVorbis;
    aim(q, vorbis, start, wf);
    vorbis->mState.waveFormats = &q->mInnerFormat;
    const uint8_t *body = nullptr;
    uint32_t size = 0;
    r = q->findSetupChunk(subSound, &body, &size);
    if (r != KREL_OK) return r;
    uint32_t key = 0;
    const uint8_t *table = nullptr;
    uint32_t entries = 0;
    r = q->vorbisSetupOf(body, size, &key, &table, &entries);
    if (r == KREL_OK) r = CodecVorbis::setupForSample(vorbis, wf.channels, wf.frequency, key, table, entries);
    if (r != KREL_OK) return r;
    return vorbis->mDescription.setPosition(&vorbis->mState, 0, position, unit);
  }
  uint64_t offset = 0;
  r = QPKBank::byteOffset(wf.format, position, c, &offset);
  if (r != KREL_OK) return r;
  return seekFile(q, start64 + offset);
}

KREL_RESULT qpk5GetPosition(KREL_CODEC_STATE *, uint32_t *, KREL_TIMEUNIT) { return KREL_ERR_INVALID_PARAM; }

KREL_RESULT qpk5SoundCreated(KREL_CODEC_STATE *state, int subSound, SoundI *sound) {
  CodecQPK5 *q = bankOf(state);
  KREL_CODEC_WAVEFORMAT wf;
  KREL_RESULT r = q->getSampleInfo(subSound, &wf, false);
  if (r != KREL_OK) return r;
  if (!(q->mMode & KREL_MODE_STREAM)) q->mChannelCount = wf.channels;
  if (!q->mSyncChunks || !q->mSyncChunks[subSound] || !sound) return KREL_OK;
  const uint8_t *word = q->mSyncChunks[subSound];
  const uint32_t type = le32(word) >> 25;
  const uint32_t size = (le32(word) >> 1) & 0xFFFFFF;
  const uint8_t *body = word + 4;
  const uint32_t stride = type == kChunkSyncNamed ? kSyncNamedBytes : 4;
  const uint32_t n = size / stride;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *entry = body + i * stride;
    char name[kSyncNamedBytes - 4 + 1];
    if (type == kChunkSyncNamed) {
      std::memcpy(name, entry + 4, kSyncNamedBytes - 4);
      name[kSyncNamedBytes - 4] = 0;
    }
    SyncPoint *point = nullptr;
    r = sound->addSyncPointInternal(le32(entry), KREL_TIMEUNIT_PCM, type == kChunkSyncNamed ? name : nullptr, &point,
                                    subSound, 0);
    if (r != KREL_OK) return r;
  }
  return sound->renumberSyncPoints();
}

KREL_RESULT qpk5GetWaveFormat(KREL_CODEC_STATE *state, int index, KREL_CODEC_WAVEFORMAT *out) {
  return bankOf(state)->getSampleInfo(index, out, true);
}

KREL_RESULT qpk5Reset(KREL_CODEC_STATE *state) {
  CodecQPK5 *q = bankOf(state);
  QPKBank::resetInner(q->mMpeg ? static_cast<Codec *>(q->mMpeg)
                              : q->mVorbis ? static_cast<Codec *>(q->mVorbis) : nullptr);
  return KREL_OK;
}

KREL_RESULT qpk5CanUseDataInPlace(KREL_CODEC_STATE *state) {
  CodecQPK5 *q = bankOf(state);
  return (q->mMpeg || q->mKeepAdpcm) ? KREL_ERR_CANNOT_POINT : KREL_OK;
}

KREL_RESULT qpk5GetMemoryUsed(KREL_CODEC_STATE *state, MemoryTracker *tracker) {
  CodecQPK5 *q = bankOf(state);
  if (tracker && q->mMemoryCounted) return KREL_OK;
  uint32_t bytes = 4u * q->mExposed + q->headerWord(16) + q->headerWord(20);
  if (q->mMpeg) bytes += q->mMpeg->mDescription.size + sizeof(KREL_CODEC_WAVEFORMAT) + q->mMpeg->mPcmBufferBytes +
                         (q->mMpeg->mDecoder ? static_cast<uint32_t>(sizeof(MpegDecoder)) : 0u);
  if (q->mVag) bytes += q->mVag->mDescription.size;
  if (q->mCelt) bytes += q->mCelt->mDescription.size + q->mCelt->mPcmBufferBytes;
  if (q->mVorbis) bytes += q->mVorbis->mDescription.size;
  bytes += q->mBlockBytes + q->mPcmBufferBytes;
  if (q->mSyncChunks) bytes += 4u * q->mExposed;
  bytes += static_cast<uint32_t>(sharedList().count()) * static_cast<uint32_t>(sizeof(QPK5SharedHeader));
  MemoryTracker::add(tracker, 0, 0x80, bytes);
  q->mMemoryCounted = tracker ? 1 : 0;
  return KREL_OK;
}

uint64_t qpk5GetDataIdentifier(KREL_CODEC_STATE *state) { return le64(bankOf(state)->mHeader + 36); }

KREL_RESULT qpk5GetSubSoundExtraData(KREL_CODEC_STATE *state, int subSound, void **dataOut, uint32_t *sizeOut) {
  const uint8_t *body = nullptr;
  const KREL_RESULT r = bankOf(state)->findSetupChunk(subSound, &body, sizeOut);
  if (r != KREL_OK) return r;
  *dataOut = const_cast<uint8_t *>(body);
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

Codec *CodecQPK5::construct(void *storage) { return new (storage) CodecQPK5(); }

KREL_CODEC_DESCRIPTION_EX *CodecQPK5::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel QPK 5 Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM | KREL_TIMEUNIT_RAWBYTES;
  sDescription.open = qpk5Open;
  sDescription.close = qpk5Close;
  sDescription.read = qpk5Read;
  sDescription.setPosition = qpk5SetPosition;
  sDescription.getPosition = qpk5GetPosition;
  sDescription.soundCreate = qpk5SoundCreated;
  sDescription.getWaveFormat = qpk5GetWaveFormat;
  sDescription.reset = qpk5Reset;
  sDescription.canPoint = qpk5CanUseDataInPlace;
  sDescription.more[KREL_CODEC_MORE_GETMEMORYUSED] = reinterpret_cast<KREL_PLUGIN_FUNC>(qpk5GetMemoryUsed);
  sDescription.more[KREL_CODEC_MORE_GETDATAIDENTIFIER] = reinterpret_cast<KREL_PLUGIN_FUNC>(qpk5GetDataIdentifier);
  sDescription.more[KREL_CODEC_MORE_GETSUBSOUNDEXTRADATA] =
      reinterpret_cast<KREL_PLUGIN_FUNC>(qpk5GetSubSoundExtraData);
  sDescription.type = KREL_SOUND_TYPE_QPK;
  sDescription.size = sizeof(CodecQPK5);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
