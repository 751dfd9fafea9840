#include "audio/src/krel_codec_qpkvorbis.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace Krel {

// One parsed set-up per key. Invariants: users >= 1 while linked; `info`
// was filled by the three header packets and holds `channels` channels.
struct VorbisSharedSetup {
  VorbisSharedSetup *next;
  uint32_t key;
  int channels;
  int rate;
  int users;
  vorbis_info info;
  vorbis_comment comment;
};

namespace {

// The list and every registration run under this lock.
std::recursive_mutex &setupLock() {
  static std::recursive_mutex lock;
  return lock;
}
VorbisSharedSetup *sSetups = nullptr;

// Set-ups built into the engine: none are shipped, so banks must carry theirs.
struct BuiltInSetup {
  const uint8_t *bytes;
  uint32_t length;
  uint32_t key;
};
constexpr BuiltInSetup *kBuiltInSetups = nullptr;
constexpr int kBuiltInSetupCount = 0;

VorbisSharedSetup *findSetup(uint32_t key) {
  for (VorbisSharedSetup *s = sSetups; s; s = s->next) {
    if (s->key == key) return s;
  }
  return nullptr;
}

CodecVorbis *vorbisOf(KREL_CODEC_STATE *state) { return static_cast<CodecVorbis *>(Codec::fromState(state)); }

uint32_t le32(const uint8_t *p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The set-up header's bits, least significant first.
struct BitReader {
  const uint8_t *data;
  uint64_t bits;
  uint64_t at = 0;
  bool failed = false;
  uint32_t get(int n) {
    if (at + static_cast<uint64_t>(n) > bits) {
      failed = true;
      at = bits;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v |= static_cast<uint32_t>((data[at >> 3] >> (at & 7)) & 1) << i;
    return v;
  }
  void skip(uint64_t n) {
    if (n > bits - at) {
      failed = true;
      at = bits;
    } else {
      at += n;
    }
  }
};

int ilog(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}

// The largest r with r^dimensions <= entries.
uint64_t lookup1Values(uint32_t entries, uint32_t dimensions) {
  uint64_t r = 0;
  for (;;) {
    uint64_t power = 1;
    const uint64_t next = r + 1;
    for (uint32_t i = 0; i < dimensions && power <= entries; ++i) power *= next;
    if (power > entries) return r;
    ++r;
  }
}

// The codebooks of a set-up header as the Vorbis I codebook format lays
// them out: each must have dimensions and its codeword lengths must fill
// the tree exactly, unless one entry alone is used (libvorbis decodes over-
// and underpopulated books into divisions by zero). True when every
// codebook is whole and sound.
bool codebooksSound(const uint8_t *setup, uint32_t length) {
  if (length < 8) return false;
  BitReader r{setup + 7, (static_cast<uint64_t>(length) - 7) * 8};
  const uint32_t books = r.get(8) + 1;
  for (uint32_t b = 0; b < books && !r.failed; ++b) {
    if (r.get(24) != 0x564342) return false;
    const uint32_t dimensions = r.get(16);
    const uint32_t entries = r.get(24);
    if (dimensions == 0 || r.failed) return false;
    uint64_t kraft = 0;  // sum of 2^(32 - length) over the used entries
    uint64_t used = 0;
    if (!r.get(1)) {
      const bool sparse = r.get(1) != 0;
      for (uint32_t e = 0; e < entries && !r.failed; ++e) {
        if (sparse && !r.get(1)) continue;
        kraft += uint64_t{1} << (32 - (r.get(5) + 1));
        ++used;
      }
    } else {
      uint32_t current = 0;
      uint32_t bitsLong = r.get(5) + 1;
      while (current < entries && !r.failed) {
        const uint32_t number = r.get(ilog(entries - current));
        if (number > entries - current || bitsLong > 32) return false;
        kraft += static_cast<uint64_t>(number) << (32 - bitsLong);
        used += number;
        current += number;
        ++bitsLong;
      }
    }
    if (used > 1 && kraft != (uint64_t{1} << 32)) return false;
    const uint32_t lookup = r.get(4);
    if (lookup == 1 || lookup == 2) {
      r.skip(64);
      const uint32_t valueBits = r.get(4) + 1;
      r.skip(1);
      const uint64_t values = lookup == 1 ? lookup1Values(entries, dimensions)
                                          : static_cast<uint64_t>(entries) * dimensions;
      r.skip(values * valueBits);
    } else if (lookup != 0) {
      return false;
    }
  }
  return !r.failed;
}

// Feeds the identification, comment and set-up headers; 0 or 19.
KREL_RESULT parseHeaders(VorbisSharedSetup *s, const uint8_t *setup, uint32_t length) {
  uint8_t ident[30] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  put32(ident + 7, 0);
  ident[11] = static_cast<uint8_t>(s->channels);
  put32(ident + 12, static_cast<uint32_t>(s->rate));
  ident[28] = static_cast<uint8_t>(8 | (11 << 4));
  ident[29] = 1;
  uint8_t comment[16] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  comment[15] = 1;  // vendor length 0 and comment count 0 are the zeros between
  ogg_packet packets[3] = {};
  packets[0].packet = ident;
  packets[0].bytes = sizeof(ident);
  packets[0].b_o_s = 1;
  packets[1].packet = comment;
  packets[1].bytes = sizeof(comment);
  packets[1].packetno = 1;
  packets[2].packet = const_cast<uint8_t *>(setup);
  packets[2].bytes = length;
  packets[2].packetno = 2;
  for (ogg_packet &p : packets) {
    p.granulepos = -1;
    if (vorbis_synthesis_headerin(&s->info, &s->comment, &p) != 0) return KREL_ERR_FILE_BAD;
  }
  return KREL_OK;
}

KREL_RESULT vorbisOpen(KREL_CODEC_STATE *, KREL_MODE, KREL_SOUND_CREATE_INFO *) { return KREL_ERR_FORMAT; }

KREL_RESULT vorbisClose(KREL_CODEC_STATE *state) {
  CodecVorbis *codec = vorbisOf(state);
  if (codec->mWaveFormatBlock) {
    KREL_Memory_Free(codec->mWaveFormatBlock);
    codec->mWaveFormatBlock = nullptr;
    state->waveFormats = nullptr;
  }
  codec->dropDecoder();
  return KREL_OK;
}

KREL_RESULT vorbisReset(KREL_CODEC_STATE *) { return KREL_OK; }

// Reads one packet's framing and body into mPacket; *length its size.
KREL_RESULT readPacket(CodecVorbis *codec, uint32_t *length) {
  KREL_CODEC_STATE *state = &codec->mState;
  uint8_t prefix[4] = {};
  uint32_t got = 0;
  KREL_RESULT r = state->readFn(state->file, prefix, codec->mPrefixSize, &got, nullptr);
  if (r != KREL_OK) return r;
  if (got != codec->mPrefixSize) return KREL_ERR_FILE_EOF;
  const uint32_t n = codec->mPrefixSize == 2 ? (prefix[0] | (prefix[1] << 8)) : le32(prefix);
  uint8_t skip[20];
  const uint32_t rest = codec->mHeaderSize - codec->mPrefixSize;
  if (rest) {
    r = state->readFn(state->file, skip, rest, &got, nullptr);
    if (r != KREL_OK) return r;
    if (got != rest) return KREL_ERR_FILE_EOF;
  }
  if (n > CodecVorbis::kMaxPacket) return KREL_ERR_INTERNAL;
  r = state->readFn(state->file, codec->mPacket, n, &got, nullptr);
  if (r != KREL_OK) return r;
  if (got != n) return KREL_ERR_FILE_EOF;
  codec->mCursor += codec->mHeaderSize + n;
  *length = n;
  return KREL_OK;
}

ogg_packet packetOf(CodecVorbis *codec, uint32_t length) {
  ogg_packet p = {};
  p.packet = codec->mPacket;
  p.bytes = length;
  p.granulepos = -1;
  p.packetno = codec->mPacketNo++;
  return p;
}

// Decodes one packet into the decoder's ready samples; 0 or 19.
KREL_RESULT synthesize(CodecVorbis *codec, uint32_t length) {
  ogg_packet p = packetOf(codec, length);
  if (vorbis_synthesis(&codec->mBlock, &p) != 0 || vorbis_synthesis_blockin(&codec->mDsp, &codec->mBlock) != 0) {
    return KREL_ERR_FILE_BAD;
  }
  return KREL_OK;
}

int16_t toPcm16(float v) {
  const long s = std::lrintf(v * 32768.0f);
  return static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

// Copies up to `frames` ready frames as interleaved 16-bit PCM.
uint32_t takeReady(CodecVorbis *codec, int16_t *out, uint32_t frames) {
  float **pcm = nullptr;
  const int ready = vorbis_synthesis_pcmout(&codec->mDsp, &pcm);
  if (ready <= 0) return 0;
  const uint32_t take = static_cast<uint32_t>(ready) < frames ? static_cast<uint32_t>(ready) : frames;
  if (out) {
    const int c = codec->mChannels;
    for (uint32_t i = 0; i < take; ++i) {
      for (int ch = 0; ch < c; ++ch) out[i * c + ch] = toPcm16(pcm[ch][i]);
    }
  }
  vorbis_synthesis_read(&codec->mDsp, static_cast<int>(take));
  return take;
}

KREL_RESULT vorbisRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecVorbis *codec = vorbisOf(state);
  *readOut = 0;
  if (!codec->mDecoderReady || codec->mChannels <= 0) return KREL_ERR_INTERNAL;
  const uint32_t frameBytes = 2u * static_cast<uint32_t>(codec->mChannels);
  const uint32_t wanted = bytes / frameBytes;
  int16_t *out = static_cast<int16_t *>(buffer);
  uint32_t done = 0;
  KREL_RESULT r = KREL_OK;
  while (done < wanted) {
    done += takeReady(codec, out + static_cast<size_t>(done) * codec->mChannels, wanted - done);
    if (done == wanted) break;
    uint32_t length = 0;
    r = readPacket(codec, &length);
    if (r == KREL_OK) r = synthesize(codec, length);
    if (r != KREL_OK) break;
  }
  *readOut = done * frameBytes;
  return r;
}

// Seeks the file to `offset` from the data start.
KREL_RESULT seekData(CodecVorbis *codec, uint32_t offset) {
  const uint64_t at = static_cast<uint64_t>(codec->mDataOffset) + offset;
  if (at > 0xFFFFFFFFu) return KREL_ERR_FILE_EOF;
  codec->mCursor = static_cast<uint32_t>(at);
  return codec->mState.seekFn(codec->mState.file, codec->mCursor, nullptr);
}

KREL_RESULT vorbisSetPosition(KREL_CODEC_STATE *state, int, uint32_t target, KREL_TIMEUNIT) {
  CodecVorbis *codec = vorbisOf(state);
  if (!codec->mDecoderReady || codec->mRate <= 0) return KREL_ERR_INTERNAL;
  vorbis_synthesis_restart(&codec->mDsp);
  codec->mPacketNo = 3;
  const uint32_t rate = static_cast<uint32_t>(codec->mRate);
  uint64_t position = 0;
  KREL_RESULT r;
  if (rate < target && codec->mSeekTable && codec->mSeekEntries > 0) {
    uint32_t index = target / rate - 1;
    if (index >= codec->mSeekEntries) index = codec->mSeekEntries - 1;
    const uint8_t *entry = codec->mSeekTable + 8u * index;
    position = le32(entry);
    r = seekData(codec, le32(entry + 4));
  } else {
    r = seekData(codec, 0);
  }
  if (r != KREL_OK) return r;
  // Walk forward, decoding and dropping, up to the packet whose output
  // reaches the target; then decode from it and drop up to the target.
  long previous = 0;
  for (;;) {
    const uint32_t start = codec->mCursor;
    uint32_t length = 0;
    r = readPacket(codec, &length);
    if (r != KREL_OK) return r;
    ogg_packet p = packetOf(codec, length);
    const long block = length ? vorbis_packet_blocksize(&codec->mSetup->info, &p) : -1;
    --codec->mPacketNo;
    if (block <= 0) continue;
    const uint64_t step = previous ? static_cast<uint64_t>(previous + block) / 4 : 0;
    if (position + step + static_cast<uint64_t>(block + 2048) / 4 >= target) {
      codec->mCursor = start;
      r = state->seekFn(state->file, start, nullptr);
      if (r != KREL_OK) return r;
      break;
    }
    position += step;
    r = synthesize(codec, length);
    if (r != KREL_OK) return r;
    while (takeReady(codec, nullptr, 0xFFFFFFFFu)) {
    }
    previous = block;
  }
  while (position < target) {
    const uint64_t need = target - position;
    const uint32_t dropped = takeReady(codec, nullptr, need > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(need));
    if (dropped) {
      position += dropped;
      continue;
    }
    uint32_t length = 0;
    r = readPacket(codec, &length);
    if (r == KREL_OK) r = synthesize(codec, length);
    if (r != KREL_OK) return r;
  }
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

Codec *CodecVorbis::construct(void *storage) { return new (storage) CodecVorbis(); }

KREL_CODEC_DESCRIPTION_EX *CodecVorbis::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel Vorbis Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = vorbisOpen;
  sDescription.close = vorbisClose;
  sDescription.read = vorbisRead;
  sDescription.setPosition = vorbisSetPosition;
  sDescription.reset = vorbisReset;
  sDescription.type = static_cast<KREL_SOUND_TYPE>(27);
  sDescription.size = sizeof(CodecVorbis);
  sDescription.construct = construct;
  return &sDescription;
}

KREL_RESULT CodecVorbis::registerSetup(int channels, int rate, uint32_t key, const uint8_t *bytes, uint32_t length) {
  std::lock_guard<std::recursive_mutex> guard(setupLock());
  if (VorbisSharedSetup *found = findSetup(key)) {
    ++found->users;
    return KREL_OK;
  }
  if (!bytes) {
    for (int i = 0; i < kBuiltInSetupCount; ++i) {
      if (kBuiltInSetups[i].key == key) {
        bytes = kBuiltInSetups[i].bytes;
        length = kBuiltInSetups[i].length;
        break;
      }
    }
    if (!bytes) {
      std::fprintf(stderr, "Krel Vorbis Codec: set-up %08x is not in the built-in table\n", key);
      return KREL_ERR_INTERNAL;
    }
  }
  if (length < 7 || bytes[0] != 5 || std::memcmp(bytes + 1, "vorbis", 6) != 0) return KREL_ERR_FORMAT;
  if (!codebooksSound(bytes, length)) return KREL_ERR_FILE_BAD;
  if (channels < 1 || channels > 255 || rate < 1) return KREL_ERR_FILE_BAD;
  void *storage = KREL_Memory_Calloc(sizeof(VorbisSharedSetup));
  if (!storage) return KREL_ERR_MEMORY;
  VorbisSharedSetup *s = static_cast<VorbisSharedSetup *>(storage);
  s->key = key;
  s->channels = channels;
  s->rate = rate;
  s->users = 1;
  vorbis_info_init(&s->info);
  vorbis_comment_init(&s->comment);
  const KREL_RESULT r = parseHeaders(s, bytes, length);
  if (r != KREL_OK) {
    vorbis_comment_clear(&s->comment);
    vorbis_info_clear(&s->info);
    KREL_Memory_Free(s);
    return r;
  }
  VorbisSharedSetup **tail = &sSetups;
  while (*tail) tail = &(*tail)->next;
  *tail = s;
  return KREL_OK;
}

namespace {

// Drops one use of the node `match` (or of the key's node when null).
KREL_RESULT dropUse(uint32_t key, const VorbisSharedSetup *match) {
  std::lock_guard<std::recursive_mutex> guard(setupLock());
  for (VorbisSharedSetup **at = &sSetups; *at; at = &(*at)->next) {
    VorbisSharedSetup *s = *at;
    if (match ? s != match : s->key != key) continue;
    if (--s->users == 0) {
      *at = s->next;
      vorbis_comment_clear(&s->comment);
      vorbis_info_clear(&s->info);
      KREL_Memory_Free(s);
    }
    return KREL_OK;
  }
  return KREL_ERR_INTERNAL;
}

}  // namespace

KREL_RESULT CodecVorbis::releaseSetup(uint32_t key) { return dropUse(key, nullptr); }

int CodecVorbis::setupCount() {
  std::lock_guard<std::recursive_mutex> guard(setupLock());
  int n = 0;
  for (VorbisSharedSetup *s = sSetups; s; s = s->next) ++n;
  return n;
}

KREL_RESULT CodecVorbis::setFraming(uint32_t prefixSize, uint32_t headerSize) {
  if (prefixSize > 4 || (prefixSize != 2 && prefixSize != 4) || headerSize < prefixSize || headerSize > 20) {
    return KREL_ERR_INTERNAL;
  }
  mPrefixSize = prefixSize;
  mHeaderSize = headerSize;
  return KREL_OK;
}

void CodecVorbis::dropDecoder() {
  if (mDecoderReady) {
    vorbis_block_clear(&mBlock);
    vorbis_dsp_clear(&mDsp);
    mDecoderReady = false;
  }
  // The decoder's use of its set-up goes last: the state read the set-up.
  if (mSetup) dropUse(0, mSetup);
  mSetup = nullptr;
}

KREL_RESULT CodecVorbis::setupForSample(CodecVorbis *codec, int channels, int rate, uint32_t key,
                                        const uint8_t *seekTable, uint32_t seekEntries) {
  codec->mKey = key;
  codec->mSeekTable = seekTable;
  codec->mSeekEntries = seekTable ? seekEntries : 0;
  codec->mChannels = channels;
  codec->mRate = rate;
  VorbisSharedSetup *s = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(setupLock());
    s = findSetup(key);
    // The decoder holds a use of its set-up, so a release of the set-up's
    // owner cannot free it under the decoder.
    if (s && s != codec->mSetup) ++s->users;
  }
  // The decoder's channel count is the set-up's; a sample must agree.
  if (!s || s->channels != channels) {
    if (s && s != codec->mSetup) dropUse(0, s);
    codec->dropDecoder();
    return KREL_ERR_INTERNAL;
  }
  if (codec->mSetup != s) {
    codec->dropDecoder();
    codec->mSetup = s;
    if (vorbis_synthesis_init(&codec->mDsp, &s->info) != 0) {
      codec->dropDecoder();
      return KREL_ERR_FILE_BAD;
    }
    vorbis_block_init(&codec->mDsp, &codec->mBlock);
    codec->mDecoderReady = true;
  }
  vorbis_synthesis_restart(&codec->mDsp);
  codec->mPacketNo = 3;
  return KREL_OK;
}

bool CodecVorbis::checkInvariants() const {
  return (mPrefixSize == 2 || mPrefixSize == 4) && mHeaderSize >= mPrefixSize && mHeaderSize <= 20 &&
         mDecoderReady == (mSetup != nullptr) && (!mSetup || mSetup->channels == mChannels);
}

}  // namespace Krel
