/*
 * Turns MPEG layer II and III frames into 16-bit samples. MpegDecoder_DecodeHeader checks and
 * sizes a frame, then decodeFrame routes its body by layer. For layer III, prepareLayer3 parses
 * the side information and joins the main data to bytes kept from earlier frames; scale factors
 * are read from bits, hybrid turns frequency lines into subband samples, and synthesize turns
 * those into output. Reservoir, overlap and ring carry state between frames, so a stream's frames
 * must be decoded in order, with reset before another stream. Constant tables are built once on
 * first use and shared by all decoders.
 */
#include "audio/src/krel_mpeg_decoder.h"

#include "audio/src/krel_mpeg_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Krel {

// Three groups of three: MPEG-1, MPEG-2 and MPEG-2.5. The index is the group's base plus the
// header's two rate bits, so 24000 is base 3 plus 1.
const int kMpegSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

namespace {

// Bitrates in kbit/s by bitrate index: MPEG-1 layer II, MPEG-1 layer III,
// and the lower sampling frequencies (layers II and III).
const int16_t kBitratesLayer2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
// Entry 0 is the free-format index; MpegDecoder_DecodeHeader rejects it and index 15, so the
// accepted indices 1 to 14 stay inside these 15 entries.
const int16_t kBitratesLayer3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int16_t kBitratesLsf[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// The standard's antialias coefficients c[i].
const double kAntialias[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

constexpr double kPi = 3.14159265358979323846;

// Filled under the once flag in MpegDecoder_Tables; readers must come through that function to be
// sure it is complete.
MpegTables gTables;

// The widest vector path the tests allow (MpegDecoder_UseKernel).
std::atomic<int> gKernelLimit{static_cast<int>(MpegKernel::Avx2)};

MpegKernel widestKernel() {
#if defined(__x86_64__)
  // The AVX2 routines also use fused multiply-add, so both features must be present. SSE2 belongs
  // to every x86-64 processor and needs no test.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? MpegKernel::Avx2 : MpegKernel::Sse2;
#else
  return MpegKernel::Scalar;
#endif
}

// The path in use: the CPU's widest (checked once) within the limit.
inline MpegKernel currentKernel() {
  // Taking the minimum relies on the enumerators rising from the plainest path to the widest.
  // Relaxed order is enough because the limit publishes no other data.
  static const int widest = static_cast<int>(widestKernel());
  return static_cast<MpegKernel>(std::min(widest, gKernelLimit.load(std::memory_order_relaxed)));
}

void buildTables(MpegTables *t) {
  // Four steps halve the gain: entry 46 is 1.0 and entry 50 is 0.5. Smaller indices amplify.
  for (int i = 0; i < 378; ++i) t->gain[i] = static_cast<float>(std::pow(2.0, -(i - 46) / 4.0));
  // The decoder's x^(4/3) law, for example 8 gives 16. The last index, 8206, is the largest value
  // an escape can give: 15 plus 13 extra bits, 8191.
  for (int i = 0; i < 8207; ++i) t->power[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
  for (int i = 0; i < 8; ++i) {
    // Cs and ca satisfy cs^2 + ca^2 = 1, so each butterfly is a rotation that keeps energy. For c
    // = -0.6 they are about 0.857 and -0.514.
    const double root = std::sqrt(1.0 + kAntialias[i] * kAntialias[i]);
    t->antialiasCs[i] = static_cast<float>(1.0 / root);
    t->antialiasCa[i] = static_cast<float>(kAntialias[i] / root);
  }
  // The first index is the block type: 0 long, 1 start, 2 short, 3 stop. Start rises like a long
  // window, holds 1 for six samples, falls like a short one and ends in six zeros; stop is its
  // mirror image. These shapes let neighbouring long and short blocks overlap without a seam.
  for (int i = 0; i < 36; ++i) {
    const double longWindow = std::sin(kPi / 36.0 * (i + 0.5));
    t->imdctWindow[0][i] = static_cast<float>(longWindow);
    double start = 0.0;
    if (i < 18) {
      start = longWindow;
    } else if (i < 24) {
      start = 1.0;
    } else if (i < 30) {
      start = std::sin(kPi / 12.0 * (i - 18 + 0.5));
    }
    t->imdctWindow[1][i] = static_cast<float>(start);
    t->imdctWindow[2][i] = i < 12 ? static_cast<float>(std::sin(kPi / 12.0 * (i + 0.5))) : 0.0f;
    double stop = 0.0;
    if (i >= 18) {
      stop = longWindow;
    } else if (i >= 12) {
      stop = 1.0;
    } else if (i >= 6) {
      stop = std::sin(kPi / 12.0 * (i - 6 + 0.5));
    }
    t->imdctWindow[3][i] = static_cast<float>(stop);
  }
  for (int m = 0; m < 144; ++m) t->imdct36Cos[m] = static_cast<float>(std::cos(kPi / 72.0 * m));
  for (int m = 0; m < 48; ++m) t->imdct12Cos[m] = static_cast<float>(std::cos(kPi / 24.0 * m));
  // Rows hold 24 floats, or 96 bytes, so in an aligned table each row starts on the 32-byte
  // boundary that the aligned loads of imdct36Avx2 need. The modulo 144 removes whole turns of the
  // cosine: for k = 17 and i = 26, 71 x 35 = 2485 becomes 37.
  for (int k = 0; k < 18; ++k) {
    for (int u = 0; u < 24; ++u) {
      const int i = u < 9 ? u : u + 9;  // outputs 0-8, then 18-26 (18-23: padding)
      t->imdctLong[k][u] = u < 18 ? static_cast<float>(std::cos(kPi / 72.0 * ((2 * i + 19) * (2 * k + 1) % 144))) : 0.0f;
    }
  }
  for (int k = 0; k < 6; ++k) {
    for (int i = 0; i < 12; ++i) {
      const double c = std::cos(kPi / 24.0 * ((2 * i + 7) * (2 * k + 1) % 48));
      // The short window is folded into the coefficients here, so imdct12 has no separate window
      // step. Long blocks cannot do this, because their window depends on the block type.
      t->imdctShort[k][i] = static_cast<float>(c * t->imdctWindow[2][i]);
    }
  }
  const double root2 = std::sqrt(2.0);
  for (int pos = 0; pos < 16; ++pos) {
    // MPEG-1 intensity positions split one signal by tan(pos pi/12): position 0 is all right,
    // position 3 gives 0.5 to each side. Positions 7 to 15 stay zero on both sides. The Ms
    // variants carry an extra factor of sqrt(2).
    double left = 0.0;
    double right = 0.0;
    if (pos == 6) {
      left = 1.0;  // tan(pi/2): all on the left
    } else if (pos < 7) {
      const double ratio = std::tan(pos * kPi / 12.0);
      left = ratio / (1.0 + ratio);
      right = 1.0 / (1.0 + ratio);
    }
    t->intensity[0][pos] = static_cast<float>(left);
    t->intensity[1][pos] = static_cast<float>(right);
    t->intensityMs[0][pos] = static_cast<float>(left * root2);
    t->intensityMs[1][pos] = static_cast<float>(right * root2);
  }
  for (int scale = 0; scale < 2; ++scale) {
    // In the lower-rate streams one side stays at full level while the other is attenuated: odd
    // positions lower the left, even ones the right. With scale 1, position 3 gives left 0.5 and
    // right 1, and position 4 gives the reverse.
    const double base = scale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
    for (int pos = 0; pos < 32; ++pos) {
      double left = 1.0;
      double right = 1.0;
      if (pos & 1) {
        left = std::pow(base, (pos + 1) / 2);
      } else {
        right = std::pow(base, pos / 2);
      }
      t->intensityLsf[scale][0][pos] = static_cast<float>(left);
      t->intensityLsf[scale][1][pos] = static_cast<float>(right);
      t->intensityLsfMs[scale][0][pos] = static_cast<float>(left * root2);
      t->intensityLsfMs[scale][1][pos] = static_cast<float>(right * root2);
    }
  }
  // Laid out in the order the recursive dct walks it: 16 factors for size 32, then 8, 4 and 2,
  // which fill entries 0 to 29. Entry 30 is the single factor for size 2. Changing this order
  // breaks the cosines + H steps in dct.
  int at = 0;
  for (int n = 32; n >= 4; n /= 2) {
    for (int k = 0; k < n / 2; ++k) t->dctCos[at++] = static_cast<float>(1.0 / (2.0 * std::cos((2 * k + 1) * kPi / (2.0 * n))));
  }
  t->dctCos[at] = static_cast<float>(std::sqrt(0.5));
  for (int i = 0; i < 512; ++i) t->window[i] = static_cast<float>(kMpegSynthesisWindow[i] / 65536.0);
  // Undoes the packing of three values into one code, first value in the lowest digit. With base
  // 3, code 5 gives 2, 1, 0; with base 5, code 47 gives 2, 4, 1.
  for (int c = 0; c < 27; ++c) {
    t->group3[c][0] = static_cast<uint8_t>(c % 3);
    t->group3[c][1] = static_cast<uint8_t>(c / 3 % 3);
    t->group3[c][2] = static_cast<uint8_t>(c / 9);
  }
  for (int c = 0; c < 125; ++c) {
    t->group5[c][0] = static_cast<uint8_t>(c % 5);
    t->group5[c][1] = static_cast<uint8_t>(c / 5 % 5);
    t->group5[c][2] = static_cast<uint8_t>(c / 25);
  }
  for (int c = 0; c < 729; ++c) {
    t->group9[c][0] = static_cast<uint8_t>(c % 9);
    t->group9[c][1] = static_cast<uint8_t>(c / 9 % 9);
    t->group9[c][2] = static_cast<uint8_t>(c / 81);
  }
}

}  // namespace

const MpegTables &MpegDecoder_Tables() {
  static std::once_flag once;
  // A thread arriving during the build waits for it to end, so no caller sees half-filled tables.
  // The layer II tables are built in the same step.
  std::call_once(once, [] {
    buildTables(&gTables);
    MpegDecoder_BuildLayer2Tables(gTables);
  });
  return gTables;
}

namespace {

// Huffman lookups: a first level of at most kRootBits index bits, further
// levels of at most kLevelBits, all in one static pool.
constexpr int kRootBits = 10;
constexpr int kLevelBits = 8;
constexpr int kHuffmanPool = 16384;
uint32_t gHuffmanPool[kHuffmanPool];
// Grows without a lock because levels are added solely inside the once-only buildLookups.
int gHuffmanPoolUsed = 0;
// Entries 0 to 31 follow the stream's table numbers; 32 and 33 are the two tables for groups of
// four small values.
MpegHuffmanLookup gHuffmanLookups[34];

// The code sits right-aligned in its word, with its first transmitted bit at position length - 1.
struct HuffmanCode {
  uint32_t code;
  int length;
  int value;
};

// The bits of `c` after its first `from` bits, `count` of them.
uint32_t codeBits(const HuffmanCode &c, int from, int count) {
  // For the 5-bit code 10110, from 1 and count 2 shift right by 2 and mask, giving 01, its second
  // and third bits. from + count must not exceed the length.
  return (c.code >> (c.length - from - count)) & ((1u << count) - 1);
}

// Builds the level for `codes` (all sharing their first `prefix` bits)
// indexed by the next `bits` bits; its first entry's pool index, or -1
// when the pool is full.
int buildLevel(const HuffmanCode *codes, int count, int prefix, int bits, int root) {
  const int base = gHuffmanPoolUsed;
  const int size = 1 << bits;
  if (base + size > kHuffmanPool) return -1;
  gHuffmanPoolUsed += size;
  // Index patterns that no code claims keep the invalid mark, so a reader can tell a broken stream
  // from a real code.
  for (int i = 0; i < size; ++i) gHuffmanPool[base + i] = kMpegHuffmanInvalid;
  for (int i = 0; i < count; ++i) {
    const int rest = codes[i].length - prefix;
    if (rest > bits) continue;
    // A code shorter than the index must match whatever bits follow it, so it fills a whole run: a
    // 3-bit code in a 10-bit level takes 128 entries. Each entry holds the value in its low byte
    // and, above it, the bits used in this level.
    const uint32_t first = codeBits(codes[i], prefix, rest) << (bits - rest);
    for (uint32_t k = 0; k < (1u << (bits - rest)); ++k) {
      gHuffmanPool[base + first + k] = static_cast<uint32_t>(codes[i].value) | static_cast<uint32_t>(rest) << 8;
    }
  }
  // Longer codes go on to a next level per index.
  for (int index = 0; index < size; ++index) {
    // Codes that outrun this level are gathered by their next bits; each such group gets a level
    // of its own. 256 places suffice because the largest table is 16 by 16.
    HuffmanCode group[256];
    int members = 0;
    int longest = 0;
    for (int i = 0; i < count; ++i) {
      const int rest = codes[i].length - prefix;
      if (rest <= bits || codeBits(codes[i], prefix, bits) != static_cast<uint32_t>(index)) continue;
      group[members++] = codes[i];
      if (rest - bits > longest) longest = rest - bits;
    }
    if (!members) continue;
    // A level is as wide as its longest remaining code, up to the limit. A 19-bit code uses 10
    // bits at the root, then 8, then 1.
    const int nextBits = longest < kLevelBits ? longest : kLevelBits;
    const int next = buildLevel(group, members, prefix + bits, nextBits, root);
    if (next < 0) return -1;
    // The link stores the next level's width and its offset from the root, not from the pool
    // start, so a reader can index every level from lookup->entries alone.
    gHuffmanPool[base + index] =
        kMpegHuffmanLink | static_cast<uint32_t>(nextBits) << 24 | static_cast<uint32_t>(next - root);
  }
  return base;
}

void buildLookup(MpegHuffmanLookup *lookup, const MpegHuffmanCode *source, int count, int width, bool quad) {
  HuffmanCode codes[256];
  int longest = 0;
  for (int i = 0; i < count; ++i) {
    // Pair tables pack the row into the high four bits and the column into the low four: with
    // width 16, entry 35 becomes 0x23. For groups of four the index itself is the value, and width
    // is not used.
    const int value = quad ? i : (i / width) << 4 | (i % width);
    codes[i] = {source[i].code, source[i].length, value};
    if (source[i].length > longest) longest = source[i].length;
  }
  const int rootBits = longest < kRootBits ? longest : kRootBits;
  const int root = gHuffmanPoolUsed;
  if (buildLevel(codes, count, 0, rootBits, root) < 0) return;  // leaves the lookup empty
  lookup->entries = gHuffmanPool + root;
  lookup->rootBits = rootBits;
  lookup->maxLength = longest;
}

void buildLookups() {
  for (int t = 0; t < 32; ++t) {
    const MpegHuffmanTable &table = kMpegHuffmanTables[t];
    // Set before the early exits, since tables that share codes can still differ in their number
    // of extra bits.
    gHuffmanLookups[t].linbits = table.linbits;
    if (!table.codes) continue;
    // Tables sharing codes share one lookup.
    if (t > 0 && kMpegHuffmanTables[t - 1].codes == table.codes) {
      gHuffmanLookups[t].entries = gHuffmanLookups[t - 1].entries;
      gHuffmanLookups[t].rootBits = gHuffmanLookups[t - 1].rootBits;
      gHuffmanLookups[t].maxLength = gHuffmanLookups[t - 1].maxLength;
      continue;
    }
    buildLookup(&gHuffmanLookups[t], table.codes, table.size * table.size, table.size, false);
  }
  for (int q = 0; q < 2; ++q) buildLookup(&gHuffmanLookups[32 + q], kMpegCount1Tables[q], 16, 0, true);
}

}  // namespace

const MpegHuffmanLookup *MpegDecoder_HuffmanLookups() {
  static std::once_flag once;
  std::call_once(once, buildLookups);
  return gHuffmanLookups;
}

int MpegHeader::sampleRate() const { return kMpegSampleRates[sampleRateIndex]; }

int MpegHeader::bitrateKbps() const {
  // The lower sampling rates use one bitrate table for both layers, so the layer matters for
  // MPEG-1 alone.
  if (lsf) return kBitratesLsf[bitrateIndex];
  return layer == 2 ? kBitratesLayer2[bitrateIndex] : kBitratesLayer3[bitrateIndex];
}

// Ties fields that must agree: the rate index must lie in the group of its version (7 / 3 * 3 = 6,
// so MPEG-2.5), MPEG-2.5 implies lsf, and one channel goes with mode 3 and no other mode.
bool MpegHeader::checkInvariants() const {
  if (layer != 2 && layer != 3) return false;
  if (sampleRateIndex < 0 || sampleRateIndex > 8) return false;
  const int expectedBase = lsf ? (mpeg25 ? 6 : 3) : 0;
  if (sampleRateIndex / 3 * 3 != expectedBase) return false;
  if (mpeg25 && !lsf) return false;
  if (bitrateIndex < 1 || bitrateIndex > 14) return false;
  if ((channels == 1) != (mode == 3) || channels < 1 || channels > 2) return false;
  return frameSize >= 16;
}

// Checks the fields while filling a local header and copies it to out at the very end, so a
// rejected header leaves the caller's one unchanged.
KREL_RESULT MpegDecoder_DecodeHeader(const uint8_t bytes[4], const MpegHeaderContext &context, MpegHeader *out) {
  // The sync pattern is eleven set bits: the whole first byte and the top three bits of the
  // second.
  if (bytes[0] != 0xFF || bytes[1] < 0xE0) return KREL_ERR_FORMAT;
  MpegHeader h;
  h.word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  // A clear 0x10 bit means MPEG-2.5, and there a set 0x08 bit is the reserved version. With 0x10
  // set, the 0x08 bit chooses between MPEG-1 and MPEG-2.
  if (bytes[1] & 0x10) {
    h.lsf = (bytes[1] & 0x08) ? 0 : 1;
  } else {
    if (bytes[1] & 0x08) return KREL_ERR_FORMAT;
    h.lsf = 1;
    h.mpeg25 = 1;
  }
  // Layer bits count backwards: 1 is layer III and 2 is layer II. The reserved value 0 comes out
  // as 4 and fails the next test.
  h.layer = 4 - ((bytes[1] >> 1) & 3);
  if (h.layer != 2 && h.layer != 3) return KREL_ERR_FORMAT;
  if (context.lockedLayer && h.layer != context.lockedLayer) return KREL_ERR_FORMAT;
  h.crc = (bytes[1] & 1) ? 0 : 1;
  h.bitrateIndex = bytes[2] >> 4;
  const int rateBits = (bytes[2] >> 2) & 3;
  if (rateBits == 3) return KREL_ERR_FORMAT;
  h.sampleRateIndex = rateBits + (h.lsf ? (h.mpeg25 ? 6 : 3) : 0);
  h.padding = (bytes[2] >> 1) & 1;
  h.privateBit = bytes[2] & 1;
  h.mode = bytes[3] >> 6;
  h.modeExtension = (bytes[3] >> 4) & 3;
  h.copyright = (bytes[3] >> 3) & 1;
  h.original = (bytes[3] >> 2) & 1;
  h.emphasis = bytes[3] & 3;
  h.channels = h.mode == 3 ? 1 : 2;
  // Must come before bitrateKbps, whose tables end at index 14.
  if (h.bitrateIndex == 0 || h.bitrateIndex == 15) return KREL_ERR_FORMAT;
  const int kbps = h.bitrateKbps();

  if (h.layer == 2) {
    if (context.flags & MPEG_FLAG_BANK) {
      if (h.modeExtension && h.mode != 1) return KREL_ERR_FORMAT;
    } else {
      if (h.mode != 3 && (kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80)) return KREL_ERR_FORMAT;
      if (h.mode == 3 && kbps >= 224) return KREL_ERR_FORMAT;
      if (h.mode != 1 && h.modeExtension) return KREL_ERR_FORMAT;
    }
  }

  const int rate = h.sampleRate();
  // The size counts the bytes after the 4-byte header. 128 kbit/s at 44100 Hz gives 417, less 4 is
  // 413, plus 1 with padding. Layer III at the lower rates has half as many samples per frame,
  // hence the doubled divisor.
  int size = h.layer == 3 ? kbps * 144000 / (rate << h.lsf) : kbps * 144000 / rate;
  size += h.padding - 4;
  if (size < 16 || size > 1792) return KREL_ERR_FORMAT;
  // Multichannel bank frames are at least as large as the previous one, and header plus body is
  // rounded up to 16 bytes: a body of 413 makes 417, rounded to 432, so the body becomes 428.
  if ((context.flags & MPEG_FLAG_BANK) && context.bankChannels > 2) {
    if (context.previousFrameSize > size) size = context.previousFrameSize;
    size = ((size + 19) & ~15) - 4;
  } else if (h.layer == 3) {
    // Rounds the body up to the file's alignment: 413 becomes 414 with PAD2 and 416 with PAD4. The
    // 4-byte header is a multiple of both, so the whole frame is aligned too.
    if (context.flags & MPEG_FLAG_PAD2) {
      size = (size + 1) & ~1;
    } else if (context.flags & MPEG_FLAG_PAD4) {
      size = (size + 3) & ~3;
    }
  }
  h.frameSize = size;
  *out = h;
  return KREL_OK;
}

// The reader keeps pointers into the caller's bytes, which must outlive it. A zero or negative
// size gives an empty range, where the first read of any bit sets overrun.
void MpegBitReader::reset(const uint8_t *data, int bytes) {
  begin = ptr = data;
  end = data + (bytes > 0 ? bytes : 0);
  bit = 0;
  overrun = false;
}

// Takes bits from the top of each byte downward, in pieces that end at byte borders: 5 bits from
// bit position 6 are 2 from this byte and 3 from the next. A count of 0 returns 0 and moves
// nothing, which zero-length scale factors rely on.
uint32_t MpegBitReader::read(int count) {
  uint32_t value = 0;
  while (count > 0) {
    if (ptr >= end) {
      // Past the end the missing bits read as zeros and the flag stays set until reset, so callers
      // may read a whole run and test once afterwards.
      overrun = true;
      value <<= count;
      break;
    }
    const int take = count < 8 - bit ? count : 8 - bit;
    const uint32_t chunk = (static_cast<uint32_t>(*ptr) >> (8 - bit - take)) & ((1u << take) - 1);
    value = value << take | chunk;
    bit += take;
    count -= take;
    if (bit == 8) {
      bit = 0;
      ++ptr;
    }
  }
  return value;
}

bool MpegBitReader::checkInvariants() const {
  if (begin > ptr || ptr > end) return false;
  if (bit < 0 || bit > 7) return false;
  // At the end of the data no bit of a further byte can have been used, so the bit position there
  // must be 0.
  return !(ptr == end && bit != 0);
}

// Clamps to the data, end included: bit 19 is byte 2, bit 3, and the total itself lands on end
// with bit 0. The overrun flag is left as it is.
void MpegBitReader::seek(int at) {
  const int total = static_cast<int>(end - begin) * 8;
  if (at < 0) at = 0;
  if (at > total) at = total;
  ptr = begin + at / 8;
  bit = at % 8;
}

namespace {

// Scale-factor lengths by MPEG-1 scalefac_compress.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};

// lsf: scale factors in each of the four partitions, by slen set (three
// plain, three for the right channel under intensity stereo) and block
// kind (long, short, mixed).
const uint8_t kLsfPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},      {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

}  // namespace

KREL_RESULT MpegDecoder_ReadScaleFactors(const MpegHeader &header, const MpegSideInfo &side, int gr, int ch,
                                         MpegBitReader *reader, MpegScaleFactors *sf) {
  // Factors come in one of two codings, chosen by header.lsf, and go to longBands, shortBands or,
  // for mixed blocks, both. The bits consumed are measured from start to finish.
  const MpegGranule &g = side.granule[gr & 1][ch & 1];
  const bool shortBlocks = g.windowSwitching && g.blockType == 2;
  const int start = reader->position();
  if (!header.lsf) {
    const int slen1 = kSlen[0][g.scalefacCompress & 15];
    const int slen2 = kSlen[1][g.scalefacCompress & 15];
    sf->preflag = g.preflag;
    sf->intensityScale = 0;
    if (shortBlocks) {
      int sfb = 0;
      // A mixed MPEG-1 block has 8 long bands and then goes on at short band 3, where the short
      // bands take over the spectrum.
      if (g.mixedBlock) {
        for (int b = 0; b < 8; ++b) sf->longBands[b] = static_cast<uint8_t>(reader->read(slen1));
        sfb = 3;
      }
      for (; sfb < 12; ++sfb) {
        const int slen = sfb < 6 ? slen1 : slen2;
        for (int w = 0; w < 3; ++w) sf->shortBands[sfb][w] = static_cast<uint8_t>(reader->read(slen));
      }
      // The topmost band has no transmitted factor; zero overwrites whatever an earlier granule
      // left there.
      for (int w = 0; w < 3; ++w) sf->shortBands[12][w] = 0;
    } else {
      static const int kGroups[5] = {0, 6, 11, 16, 21};
      for (int k = 0; k < 4; ++k) {
        // A set bit makes granule 1 keep granule 0's factors for that group of bands, so the
        // caller must pass the same sf for both granules of a channel. The first group uses the
        // highest of the four bits.
        const bool reuse = gr == 1 && ((side.scfsi[ch & 1] >> (3 - k)) & 1);
        if (reuse) continue;
        // With scalefacCompress 15 the lengths are 4 and 3: 11 bands of 4 bits and 10 of 3 make 74
        // bits when nothing is reused.
        const int slen = k < 2 ? slen1 : slen2;
        for (int b = kGroups[k]; b < kGroups[k + 1]; ++b) sf->longBands[b] = static_cast<uint8_t>(reader->read(slen));
      }
      sf->longBands[21] = 0;
    }
  } else {
    int slen[4] = {};
    int set = 0;
    int sfc = g.scalefacCompress;
    sf->preflag = 0;
    sf->intensityScale = 0;
    // Under intensity stereo the right channel's factors also carry stereo positions, and its
    // 9-bit code is split by a different rule.
    const bool intensityRight = ch == 1 && header.mode == 1 && (header.modeExtension & 1);
    if (!intensityRight) {
      // One 9-bit number packs up to four lengths in mixed bases. For 200, the upper part 12 gives
      // 2 and 2, the low four bits 8 give 2 and 0.
      if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5;
        slen[1] = (sfc >> 4) % 5;
        slen[2] = (sfc & 15) >> 2;
        slen[3] = sfc & 3;
      } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = (sfc >> 2) / 5;
        slen[1] = (sfc >> 2) % 5;
        slen[2] = sfc & 3;
        set = 1;
      } else {
        // This range has no separate preflag bit in the stream; choosing it switches preflag on.
        sfc -= 500;
        slen[0] = sfc / 3;
        slen[1] = sfc % 3;
        sf->preflag = 1;
        set = 2;
      }
    } else {
      // The lowest bit selects the intensity step; the other eight hold the lengths. For 100 they
      // are 2, 4 and 4.
      sf->intensityScale = sfc & 1;
      int isc = sfc >> 1;
      if (isc < 180) {
        slen[0] = isc / 36;
        slen[1] = isc % 36 / 6;
        slen[2] = isc % 36 % 6;
        set = 3;
      } else if (isc < 244) {
        isc -= 180;
        slen[0] = (isc & 63) >> 4;
        slen[1] = (isc & 15) >> 2;
        slen[2] = isc & 3;
        set = 4;
      } else {
        isc -= 244;
        slen[0] = isc / 3;
        slen[1] = isc % 3;
        set = 5;
      }
    }
    // The kind picks the partition row. Its counts add up to 21 for long blocks, 36 for short ones
    // (12 bands of 3 windows) and 33 for mixed ones, all within the 39 places.
    const int kind = shortBlocks ? (g.mixedBlock ? 2 : 1) : 0;
    uint8_t values[39] = {};
    int n = 0;
    for (int part = 0; part < 4; ++part) {
      for (int k = 0; k < kLsfPartitions[set][kind][part]; ++k) {
        values[n++] = static_cast<uint8_t>(reader->read(slen[part]));
      }
    }
    if (kind == 0) {
      for (int b = 0; b < 21; ++b) sf->longBands[b] = values[b];
      sf->longBands[21] = 0;
    } else {
      int at = 0;
      int sfb = 0;
      if (kind == 2) {
        // Here a mixed block has 6 long bands, not the 8 of MPEG-1, followed by short bands 3 to
        // 11: 6 + 27 = 33 values.
        for (int b = 0; b < 6; ++b) sf->longBands[b] = values[at++];
        sfb = 3;
      }
      for (; sfb < 12; ++sfb) {
        for (int w = 0; w < 3; ++w) sf->shortBands[sfb][w] = values[at++];
      }
      for (int w = 0; w < 3; ++w) sf->shortBands[12][w] = 0;
    }
  }
  // Scale factors and Huffman data share one length in the side information, so the caller needs
  // this count to know where the Huffman part's share begins.
  sf->part2Bits = reader->position() - start;
  return reader->overrun ? KREL_ERR_FILE_BAD : KREL_OK;
}

void MpegDecoder::reset() {
  std::memset(reservoir, 0, sizeof(reservoir));
  reservoirBytes = 0;
  std::memset(ring, 0, sizeof(ring));
  // synthesize steps the position down before writing, so starting at 1 makes slot 0 the first one
  // filled.
  ringPosition[0] = ringPosition[1] = 1;
  std::memset(overlap, 0, sizeof(overlap));
  overlapIndex[0] = overlapIndex[1] = 0;
  header = MpegHeader();
  lockedLayer = 0;
  // -1 marks a decoder without history; prepareLayer3 tests for it to decide whether earlier bytes
  // may be used.
  lastFrameSize = -1;
  bits = MpegBitReader();
  side = MpegSideInfo();
  mainDataOffset = 0;
  mainDataBytes = 0;
  allocationTable = nullptr;
  sblimit = 0;
  jsbound = 0;
}

MpegKernel MpegDecoder_UseKernel(MpegKernel widest) {
  gKernelLimit.store(static_cast<int>(widest), std::memory_order_relaxed);
  // Returns the path really in use, which can be narrower than the one asked for. The limit holds
  // for all decoders in the process.
  return currentKernel();
}

void MpegDecoder_Antialias(float *xr, int boundaries) {
  const MpegTables &t = MpegDecoder_Tables();
  if (boundaries > 31) boundaries = 31;
  for (int sb = 1; sb <= boundaries; ++sb) {
    float *upper = xr + 18 * sb;
    // Mixes eight lines on either side of a border in place. Both values are read before either is
    // written. Eight is less than half of a subband's 18 lines, so neighbouring borders do not
    // touch each other's lines.
    for (int i = 0; i < 8; ++i) {
      const float a = upper[-1 - i];
      const float b = upper[i];
      upper[-1 - i] = a * t.antialiasCs[i] - b * t.antialiasCa[i];
      upper[i] = b * t.antialiasCs[i] + a * t.antialiasCa[i];
    }
  }
}

namespace {

// 36-point IMDCT y[i] = sum X[k] cos(pi/72 (2i + 19)(2k + 1)) times the
// block type's window. The arguments of outputs 17 - i and i add up to
// 72 (y[17 - i] = -y[i]) and of 53 - i and i to 144 (y[53 - i] = y[i]), so
// 18 outputs are summed, over the non-zero lines.
inline void imdct36Window(const float *u, const float *w, float *y) {
  // u[0-8] are outputs 0-8 and u[9-17] are outputs 18-26; the mirrored outputs reuse them with
  // their own window values.
  for (int i = 0; i < 9; ++i) {
    y[i] = u[i] * w[i];
    y[17 - i] = -u[i] * w[17 - i];
    y[18 + i] = u[9 + i] * w[18 + i];
    y[35 - i] = u[9 + i] * w[35 - i];
  }
}

#if defined(__x86_64__)
// All 18 lines, without the zero test: two accumulator sets (even and odd
// lines) halve the dependency chains.
__attribute__((target("avx2,fma"))) void imdct36Avx2(const MpegTables &t, int type, const float *in, float *y) {
  __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
  __m128 c0 = _mm_setzero_ps(), c1 = _mm_setzero_ps();
#pragma GCC unroll 9
  for (int k = 0; k < 18; k += 2) {
    const float *row0 = t.imdctLong[k];
    const float *row1 = t.imdctLong[k + 1];
    const __m256 x0 = _mm256_set1_ps(in[k]);
    const __m256 x1 = _mm256_set1_ps(in[k + 1]);
    a0 = _mm256_fmadd_ps(x0, _mm256_load_ps(row0), a0);
    b0 = _mm256_fmadd_ps(x0, _mm256_load_ps(row0 + 8), b0);
    // The last four columns are outputs 16 and 17 of the row and two zeros of padding.
    c0 = _mm_fmadd_ps(_mm256_castps256_ps128(x0), _mm_load_ps(row0 + 16), c0);
    a1 = _mm256_fmadd_ps(x1, _mm256_load_ps(row1), a1);
    b1 = _mm256_fmadd_ps(x1, _mm256_load_ps(row1 + 8), b1);
    c1 = _mm_fmadd_ps(_mm256_castps256_ps128(x1), _mm_load_ps(row1 + 16), c1);
  }
  alignas(32) float u[20];
  _mm256_store_ps(u, _mm256_add_ps(a0, a1));
  _mm256_store_ps(u + 8, _mm256_add_ps(b0, b1));
  _mm_store_ps(u + 16, _mm_add_ps(c0, c1));
  imdct36Window(u, t.imdctWindow[type], y);
}
#endif

inline void imdct36(const MpegTables &t, int type, const float *in, float *y) {
#if defined(__x86_64__)
  if (currentKernel() == MpegKernel::Avx2) {
    imdct36Avx2(t, type, in, y);
    return;
  }
#endif
  alignas(16) float u[20] = {};
  for (int k = 0; k < 18; ++k) {
    const float x = in[k];
    // High lines are often zero, so skipping them saves a whole row of work without changing the
    // sum.
    if (x == 0.0f) continue;
    const float *row = t.imdctLong[k];
    for (int i = 0; i < 20; ++i) u[i] += x * row[i];
  }
  imdct36Window(u, t.imdctWindow[type], y);
}

// 12-point IMDCT of one short window (input line k at in[3k]), windowed.
inline void imdct12(const MpegTables &t, const float *in, float *y) {
  // The caller passes xr offset by the window number, because lines of the three windows
  // alternate. The window is already part of imdctShort.
  for (int i = 0; i < 12; ++i) y[i] = 0.0f;
  for (int k = 0; k < 6; ++k) {
    const float x = in[3 * k];
    if (x == 0.0f) continue;
    const float *row = t.imdctShort[k];
    for (int i = 0; i < 12; ++i) y[i] += x * row[i];
  }
}

}  // namespace

void MpegDecoder::hybrid(int ch, const float *xr, int blockType, int mixed, int subbands, float out[18][32]) {
  const MpegTables &t = MpegDecoder_Tables();
  ch &= 1;
  blockType &= 3;
  if (subbands < 0) subbands = 0;
  if (subbands > 32) subbands = 32;
  // Two overlap buffers per channel swap roles on each call: one holds the second halves saved
  // last time, the other receives those of this call. Each granule of a channel must therefore
  // pass through here exactly once and in order.
  float (*previous)[18] = overlap[ch][overlapIndex[ch]];
  float (*next)[18] = overlap[ch][overlapIndex[ch] ^ 1];
  for (int sb = 0; sb < 32; ++sb) {
    float block[36];
    // Empty subbands still run through the output loop, because the previous granule's saved half
    // has to be played out and a zero half stored.
    if (sb >= subbands) {
      std::memset(block, 0, sizeof(block));
    } else if (blockType == 2 && !(mixed && sb < 2)) {
      std::memset(block, 0, sizeof(block));
      for (int w = 0; w < 3; ++w) {
        float y[12];
        imdct12(t, xr + sb * 18 + w, y);
        // The three short windows start at 6, 12 and 18 and overlap by six samples, which is why
        // they add into a cleared block; samples 0-5 and 30-35 stay zero.
        for (int i = 0; i < 12; ++i) block[6 + 6 * w + i] += y[i];
      }
    } else {
      const int window = (blockType == 2) ? 0 : blockType;
      imdct36(t, window, xr + sb * 18, block);
    }
    for (int i = 0; i < 18; ++i) {
      float sample = block[i] + previous[sb][i];
      // The filter bank mirrors the frequencies of odd subbands; negating every second time sample
      // there turns them back before synthesis.
      if ((sb & 1) && (i & 1)) sample = -sample;
      out[i][sb] = sample;
      next[sb][i] = block[18 + i];
    }
  }
  // Swapped after all subbands are done, so that previous and next stay fixed during the loop.
  overlapIndex[ch] ^= 1;
}

namespace {

// DCT-II of N values: X[m] = sum x[k] cos((2k + 1) m pi / 2N), by halving:
// the sums x[k] + x[N-1-k] give the even outputs, the differences scaled
// by 1/(2 cos((2k + 1) pi / 2N)) give H with X[2m + 1] = H[m] + H[m + 1].
template <int N>
inline void dct(const float *x, float *out, const float *cosines) {
  if constexpr (N == 2) {
    out[0] = x[0] + x[1];
    out[1] = (x[0] - x[1]) * cosines[0];
  } else {
    constexpr int H = N / 2;
    float sums[H];
    float diffs[H];
    for (int k = 0; k < H; ++k) {
      sums[k] = x[k] + x[N - 1 - k];
      diffs[k] = (x[k] - x[N - 1 - k]) * cosines[k];
    }
    float even[H];
    float odd[H];
    // This size used the first H factors, so the next size's begin at cosines + H: offsets 16, 24,
    // 28 and 30 for sizes 16, 8, 4 and 2.
    dct<H>(sums, even, cosines + H);
    dct<H>(diffs, odd, cosines + H);
    // From the top down, each odd output adds the H value above it.
    float above = odd[H - 1];
    out[N - 1] = above;
    out[N - 2] = even[H - 1];
    for (int m = H - 2; m >= 0; --m) {
      const float here = odd[m];
      out[2 * m + 1] = here + above;
      out[2 * m] = even[m];
      above = here;
    }
  }
}

// Output j sums slots[s][j] x window[32 s + j] over the 16 slots, scaled
// by 32767, clamped to 16 bits and converted toward zero, to out[j * stride].
// The vector forms clamp in the same order as the scalar one (a NaN sum
// gives -32768 in each).
inline void storeOutput(const int32_t pcm[32], int16_t *out, int stride) {
  for (int j = 0; j < 32; ++j) out[j * stride] = static_cast<int16_t>(pcm[j]);
}

#if defined(__x86_64__)
inline void storePacked(__m128i a, __m128i b, __m128i c, __m128i d, int16_t *out, int stride) {
  // The samples are already clamped to 16 bits, so the saturating pack merely narrows them.
  const __m128i p0 = _mm_packs_epi32(a, b);
  const __m128i p1 = _mm_packs_epi32(c, d);
  // Stride 1 is written directly; larger strides, as for interleaved channels, need one store per
  // sample.
  if (stride == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), p0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), p1);
    return;
  }
  alignas(16) int16_t pcm[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(pcm), p0);
  _mm_store_si128(reinterpret_cast<__m128i *>(pcm + 8), p1);
  for (int j = 0; j < 16; ++j) out[j * stride] = pcm[j];
}

__attribute__((target("avx2,fma"))) void windowOutputAvx2(const float *const slots[16], const float *window,
                                                          int16_t *out, int stride) {
  __m256 sum[4];
  // The newest slot starts the sums, which saves clearing them. The fused steps below round once
  // where the other paths round twice.
  for (int q = 0; q < 4; ++q) sum[q] = _mm256_mul_ps(_mm256_loadu_ps(slots[0] + 8 * q), _mm256_loadu_ps(window + 8 * q));
#pragma GCC unroll 15
  for (int s = 1; s < 16; ++s) {
    const float *v = slots[s];
    const float *w = window + 32 * s;
    for (int q = 0; q < 4; ++q) sum[q] = _mm256_fmadd_ps(_mm256_loadu_ps(v + 8 * q), _mm256_loadu_ps(w + 8 * q), sum[q]);
  }
  const __m256 scale = _mm256_set1_ps(32767.0f);
  const __m256 high = _mm256_set1_ps(32767.0f);
  const __m256 low = _mm256_set1_ps(-32768.0f);
  __m128i pcm[8];
  for (int q = 0; q < 4; ++q) {
    // The operand order matters: the maximum returns its second operand when the sum is NaN, so
    // low must stand second.
    const __m256 sample = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(sum[q], scale), low), high);
    const __m256i whole = _mm256_cvttps_epi32(sample);
    pcm[2 * q] = _mm256_castsi256_si128(whole);
    // The packing step works on 128-bit halves, so each 8-sample result is split in order.
    pcm[2 * q + 1] = _mm256_extracti128_si256(whole, 1);
  }
  storePacked(pcm[0], pcm[1], pcm[2], pcm[3], out, stride);
  storePacked(pcm[4], pcm[5], pcm[6], pcm[7], out + 16 * stride, stride);
}

void windowOutputSse2(const float *const slots[16], const float *window, int16_t *out, int stride) {
  __m128 sum[8];
  // These loads require 16-byte alignment of both the ring slots and the window table, unlike the
  // AVX2 path.
  for (int q = 0; q < 8; ++q) sum[q] = _mm_mul_ps(_mm_load_ps(slots[0] + 4 * q), _mm_load_ps(window + 4 * q));
#pragma GCC unroll 15
  for (int s = 1; s < 16; ++s) {
    const float *v = slots[s];
    const float *w = window + 32 * s;
    for (int q = 0; q < 8; ++q) sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(_mm_load_ps(v + 4 * q), _mm_load_ps(w + 4 * q)));
  }
  const __m128 scale = _mm_set1_ps(32767.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  __m128i pcm[8];
  for (int q = 0; q < 8; ++q) {
    pcm[q] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(sum[q], scale), low), high));
  }
  storePacked(pcm[0], pcm[1], pcm[2], pcm[3], out, stride);
  storePacked(pcm[4], pcm[5], pcm[6], pcm[7], out + 16 * stride, stride);
}
#endif

void windowOutputScalar(const float *const slots[16], const float *window, int16_t *out, int stride) {
  float sum[32];
  for (int j = 0; j < 32; ++j) sum[j] = slots[0][j] * window[j];
  for (int s = 1; s < 16; ++s) {
    const float *v = slots[s];
    const float *w = window + 32 * s;
    for (int j = 0; j < 32; ++j) sum[j] += v[j] * w[j];
  }
  int32_t pcm[32];
  for (int j = 0; j < 32; ++j) {
    const float sample = sum[j] * 32767.0f;
    // std::max returns its first argument when the comparison with NaN is false, so the limit
    // stands first to match the vector paths.
    pcm[j] = static_cast<int32_t>(std::min(32767.0f, std::max(-32768.0f, sample)));
  }
  storeOutput(pcm, out, stride);
}

inline void windowOutput(const float *const slots[16], const float *window, int16_t *out, int stride) {
#if defined(__x86_64__)
  // Read once per call, so a change of the limit takes effect from the next block of 32 samples.
  const MpegKernel kernel = currentKernel();
  if (kernel == MpegKernel::Avx2) {
    windowOutputAvx2(slots, window, out, stride);
    return;
  }
  if (kernel == MpegKernel::Sse2) {
    windowOutputSse2(slots, window, out, stride);
    return;
  }
#endif
  windowOutputScalar(slots, window, out, stride);
}

}  // namespace

// The 64-value vector of a time slot is V[i] = X[16 + i] for i < 16, 0 at
// 16, -X[48 - i] for 17-47 and -X[i - 48] for 48-63, X the DCT-32 of the
// subband samples. Output sample j sums, over the slots s = 0-15 steps old,
// V_s[32 (s & 1) + j] x D[32 s + j].
void MpegDecoder::synthesize(int ch, const float in[32], int16_t *out, int stride) {
  const MpegTables &t = MpegDecoder_Tables();
  ch &= 1;
  // Steps back by one modulo 16, from 0 to 15, and so overwrites the oldest vector. Afterwards
  // position + s is the slot written s steps ago.
  const int position = (ringPosition[ch] + 15) & 15;
  ringPosition[ch] = position;
  float x[32];
  dct<32>(in, x, t.dctCos);
  // The 64-value vector is kept as two halves in separate rings: low is V[0-31] and high is
  // V[32-63]. For j = 1, low takes X[17] and high takes -X[15].
  float *low = ring[ch][0][position];
  float *high = ring[ch][1][position];
  for (int j = 0; j < 16; ++j) {
    low[j] = x[16 + j];
    high[j] = -x[16 - j];
  }
  low[16] = 0.0f;
  high[16] = -x[0];
  for (int j = 17; j < 32; ++j) {
    low[j] = -x[48 - j];
    high[j] = -x[j - 16];
  }
  const float *slots[16];
  // Even ages read the low half and odd ages the high half, so the sixteen pointers can be
  // multiplied straight against consecutive runs of 32 window values.
  for (int s = 0; s < 16; ++s) slots[s] = ring[ch][s & 1][(position + s) & 15];
  windowOutput(slots, t.window, out, stride);
}

KREL_RESULT MpegDecoder::decodeFrame(const MpegHeader &frameHeader, const uint8_t *body, int size, int16_t *out,
                                     int stride, int *produced) {
  *produced = 0;
  if (frameHeader.layer != 2 && frameHeader.layer != 3) {
    lastFrameSize = size;
    return KREL_OK;
  }
  if (!out || stride < 1) {
    lastFrameSize = size;
    return KREL_ERR_FILE_BAD;
  }
  // Leaves before header and lastFrameSize are stored, because prepareLayer3 must still see the
  // old lastFrameSize to recognise a reset; it stores both itself.
  if (frameHeader.layer == 3) return decodeLayer3(frameHeader, body, size, out, stride, produced);
  // decodeLayer2 gets no header argument, so the member has to be set before the call.
  header = frameHeader;
  const KREL_RESULT result = decodeLayer2(body, size, out, stride, produced);
  lastFrameSize = size;
  return result;
}

bool MpegDecoder::checkInvariants() const {
  // The kept tail and the step back into it must both fit in the space in front of the current
  // frame's main data.
  if (reservoirBytes < 0 || reservoirBytes > kReservoirHead) return false;
  if (mainDataOffset < 0 || mainDataOffset > kReservoirHead) return false;
  if (mainDataBytes < 0 || mainDataBytes > kHalf) return false;
  for (int p : ringPosition) {
    if (p < 0 || p > 15) return false;
  }
  if ((overlapIndex[0] & ~1) || (overlapIndex[1] & ~1)) return false;
  if (sblimit < 0 || sblimit > 30 || jsbound < 0 || jsbound > sblimit) return false;
  return lastFrameSize >= -1;
}

KREL_RESULT MpegDecoder::prepareLayer3(const MpegHeader &frameHeader, const uint8_t *body, int size) {
  // The previous frame's main data joins the reservoir tail.
  if (mainDataBytes > 0) {
    // The buffer is split at kReservoirHead: kept bytes end there, and the current frame's main
    // data starts there. The newest bytes slide down until they end at the split. With 100 kept
    // and 300 new, and room for 400, bytes from head - 100 on move to head - 400. The ranges can
    // overlap, hence memmove.
    int keep = reservoirBytes + mainDataBytes;
    if (keep > kReservoirHead) keep = kReservoirHead;
    std::memmove(reservoir + kReservoirHead - keep, reservoir + kReservoirHead + mainDataBytes - keep,
                 static_cast<size_t>(keep));
    reservoirBytes = keep;
  }
  mainDataBytes = 0;
  mainDataOffset = 0;
  side = MpegSideInfo();
  header = frameHeader;
  // Must be read before the next line replaces lastFrameSize.
  const bool afterReset = lastFrameSize < 0;
  lastFrameSize = size;

  const int mono = frameHeader.channels == 1;
  // The sizes match the fields read below: in stereo MPEG-1, 20 leading bits and four granule
  // records of 59 bits make 256 bits, or 32 bytes. In lower-rate mono, 9 + 63 = 72 bits, or 9
  // bytes.
  const int sideBytes = frameHeader.lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
  const int skip = frameHeader.crc ? 2 : 0;
  // Leaves mainDataBytes at 0, so a frame rejected here adds nothing to the reservoir. Past this
  // test mainBytes below cannot be negative or exceed its half of the buffer.
  if (!body || size < skip + sideBytes || size > kHalf) return KREL_ERR_FILE_BAD;

  MpegBitReader reader;
  reader.reset(body + skip, sideBytes);
  MpegSideInfo &s = side;
  const int channels = frameHeader.channels;
  // Errors are noted instead of returned at once, so that the frame's main data still reaches the
  // reservoir, where a later frame may need it.
  bool bad = false;
  if (frameHeader.lsf) {
    s.mainDataBegin = static_cast<int>(reader.read(8));
    s.privateBits = static_cast<int>(reader.read(mono ? 1 : 2));
    s.granules = 1;
  } else {
    s.mainDataBegin = static_cast<int>(reader.read(9));
    s.privateBits = static_cast<int>(reader.read(mono ? 5 : 3));
    for (int ch = 0; ch < channels; ++ch) s.scfsi[ch] = static_cast<int>(reader.read(4));
    s.granules = 2;
  }
  for (int gr = 0; gr < s.granules; ++gr) {
    for (int ch = 0; ch < channels; ++ch) {
      MpegGranule &g = s.granule[gr][ch];
      g.part23Length = static_cast<int>(reader.read(12));
      g.bigValues = static_cast<int>(reader.read(9));
      g.globalGain = static_cast<int>(reader.read(8));
      g.scalefacCompress = static_cast<int>(reader.read(frameHeader.lsf ? 9 : 4));
      g.windowSwitching = static_cast<int>(reader.read(1));
      // Both branches read 22 bits, which keeps the fields after them in the same place.
      if (g.windowSwitching) {
        g.blockType = static_cast<int>(reader.read(2));
        g.mixedBlock = static_cast<int>(reader.read(1));
        g.tableSelect[0] = static_cast<int>(reader.read(5));
        g.tableSelect[1] = static_cast<int>(reader.read(5));
        for (int w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<int>(reader.read(3));
        // Type 0 is the normal block and is forbidden when window switching is signalled.
        if (g.blockType == 0) bad = true;
        if (!frameHeader.lsf || g.blockType == 2) {
          // Three windows of the first three short bands: 8000 Hz bands are twice as wide.
          g.region1Start = frameHeader.sampleRateIndex == 8 ? 72 : 36;
        } else {
          g.region1Start = frameHeader.sampleRateIndex == 8 ? 108 : 54;
        }
        // Window switching sends two tables and no region counts, so the borders are fixed and the
        // third region is left empty.
        g.region2Start = 576;
      } else {
        for (int r = 0; r < 3; ++r) g.tableSelect[r] = static_cast<int>(reader.read(5));
        g.region0Count = static_cast<int>(reader.read(4));
        g.region1Count = static_cast<int>(reader.read(3));
      }
      if (!frameHeader.lsf) g.preflag = static_cast<int>(reader.read(1));
      g.scalefacScale = static_cast<int>(reader.read(1));
      g.count1Table = static_cast<int>(reader.read(1));
      // The count is in pairs, and 288 pairs already fill all 576 lines.
      if (g.bigValues > 288) bad = true;
      if (!frameHeader.lsf && g.part23Length > 4096) bad = true;
    }
  }

  // This frame's main data goes behind the reservoir tail.
  const int mainBytes = size - skip - sideBytes;
  std::memcpy(reservoir + kReservoirHead, body + skip + sideBytes, static_cast<size_t>(mainBytes));
  mainDataBytes = mainBytes;
  // Right after a reset the earlier bytes are unknown: decode from this
  // frame's own bytes. Otherwise step back into the tail, which lies
  // inside the instance even when it holds fewer valid bytes.
  mainDataOffset = (afterReset && s.mainDataBegin > 0) ? 0 : s.mainDataBegin;
  if (bad) return KREL_ERR_FILE_BAD;

  // Each granule's start is the sum of the announced lengths before it, not of the bits really
  // consumed: lengths 1000 and 900 give starts 0 and 1000. A granule that reads badly therefore
  // does not shift the next one. The total must fit into the available main data.
  int position = 0;
  const int limit = mainDataBits();
  for (int gr = 0; gr < s.granules; ++gr) {
    for (int ch = 0; ch < channels; ++ch) {
      MpegGranule &g = s.granule[gr][ch];
      g.bitStart = position;
      if (g.part23Length > limit - position) return KREL_ERR_FILE_BAD;
      position += g.part23Length;
    }
  }
  return KREL_OK;
}

}  // namespace Krel
