// MPEG layer II frames: the allocation table choice, bit allocation,
// scale-factor selection, scale factors and the twelve times three
// granules of grouped or plain sample codes, dequantised to subband
// samples and run through the synthesis.
#include "audio/src/krel_mpeg_decoder.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace Krel {

namespace {

// Quantisation classes by number of steps; each class's codeword width
// and grouping (3 samples in one code for 3, 5 and 9 steps).
// Invariant: levels odd and below 2^bits; grouped classes' bits are those
// of one code of three samples.
struct Layer2Class {
  uint16_t levels;
  uint8_t bits;
  uint8_t grouping;  // 0 = three plain codes, else 3, 5 or 9
};

constexpr int kClasses = 17;
constexpr Layer2Class kClassTable[kClasses] = {
    {3, 5, 3},       {5, 7, 5},       {7, 3, 0},       {9, 10, 9},      {15, 4, 0},      {31, 5, 0},
    {63, 6, 0},      {127, 7, 0},     {255, 8, 0},     {511, 9, 0},     {1023, 10, 0},   {2047, 11, 0},
    {4095, 12, 0},   {8191, 13, 0},   {16383, 14, 0},  {32767, 15, 0},  {65535, 16, 0},
};

// Level lists: the class of each allocation index (index 0 = no samples,
// marked 0xFF), and the allocation code width of the list.
// Invariant: entries past 2^nbal are never reached; class entries < kClasses.
constexpr uint8_t N = 0xFF;
constexpr int kLists = 9;
constexpr uint8_t kListClasses[kLists][16] = {
    {N, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},  // L0
    {N, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16},    // L1
    {N, 0, 1, 2, 3, 4, 5, 16},                               // L2
    {N, 0, 1, 16},                                           // L3
    {N, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},   // L4
    {N, 0, 1, 3, 4, 5, 6, 7},                                // L5
    {N, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},    // L6 (lsf)
    {N, 0, 1, 3, 4, 5, 6, 7},                                // L7 (lsf)
    {N, 0, 1, 3},                                            // L8 (lsf)
};
constexpr uint8_t kListBits[kLists] = {4, 4, 3, 2, 4, 3, 4, 3, 2};

constexpr bool classesHold() {
  for (const Layer2Class &c : kClassTable) {
    if (!(c.levels & 1)) return false;
    if (c.grouping) {
      const int codes = c.grouping * c.grouping * c.grouping;
      if (c.levels != c.grouping || codes > (1 << c.bits) || codes <= (1 << (c.bits - 1))) return false;
    } else if (c.levels != (1 << c.bits) - 1) {
      return false;
    }
  }
  return true;
}
constexpr bool listsHold() {
  for (int l = 0; l < kLists; ++l) {
    if (kListClasses[l][0] != N) return false;
    for (int i = 1; i < (1 << kListBits[l]); ++i) {
      if (kListClasses[l][i] >= kClasses) return false;
      if (i > 1 && kClassTable[kListClasses[l][i]].levels <= kClassTable[kListClasses[l][i - 1]].levels) return false;
    }
  }
  return true;
}
static_assert(classesHold(), "class widths and groupings");
static_assert(listsHold(), "level lists: every index a class, steps rising");

// Per subband, its level list. Invariant: sblimit <= 30; entries below it
// are list indices < kLists.
struct Layer2Table {
  int sblimit;
  uint8_t list[32];
};

constexpr Layer2Table makeTable(int sblimit, const int (&bounds)[4], const int (&lists)[4]) {
  Layer2Table t{sblimit, {}};
  int part = 0;
  for (int sb = 0; sb < 32; ++sb) {
    while (part < 3 && sb >= bounds[part]) ++part;
    t.list[sb] = static_cast<uint8_t>(sb < sblimit ? lists[part] : 0);
  }
  return t;
}

// Tables a-d of MPEG-1 and the table of the lower sampling frequencies:
// subbands below bounds[k] (and from the previous bound) take lists[k].
constexpr Layer2Table kTableA = makeTable(27, {3, 11, 23, 32}, {0, 1, 2, 3});
constexpr Layer2Table kTableB = makeTable(30, {3, 11, 23, 32}, {0, 1, 2, 3});
constexpr Layer2Table kTableC = makeTable(8, {2, 32, 32, 32}, {4, 5, 5, 5});
constexpr Layer2Table kTableD = makeTable(12, {2, 32, 32, 32}, {4, 5, 5, 5});
constexpr Layer2Table kTableLsf = makeTable(30, {4, 11, 32, 32}, {6, 7, 8, 8});

constexpr bool tableHolds(const Layer2Table &t) {
  if (t.sblimit > 30) return false;
  for (int sb = 0; sb < t.sblimit; ++sb) {
    if (t.list[sb] >= kLists) return false;
  }
  return true;
}
static_assert(tableHolds(kTableA) && tableHolds(kTableB) && tableHolds(kTableC) && tableHolds(kTableD) &&
                  tableHolds(kTableLsf),
              "allocation tables");

// Multiplier of class k at scale-factor index j: the dequantised sample
// C (s''' + D), with s''' = c / 2^(bits - 1) - 1 for the code c, equals
// (2c - (L - 1)) / L for L steps; so value = multiplier * (c - (L - 1) / 2)
// with multiplier = 2 / L * 2^(1 - j / 3). Index 63 is not a scale factor
// and gives 0.
struct Layer2Tables {
  float multiplier[kClasses][64];
  // Group code -> its three samples less (L - 1) / 2, for 3, 5 and 9 steps.
  float grouped3[27][3];
  float grouped5[125][3];
  float grouped9[729][3];
};

Layer2Tables gLayer2;

void buildLayer2(const MpegTables &shared, Layer2Tables *t) {
  for (int k = 0; k < kClasses; ++k) {
    const double step = 2.0 / kClassTable[k].levels;
    for (int j = 0; j < 63; ++j) t->multiplier[k][j] = static_cast<float>(step * std::pow(2.0, 1.0 - j / 3.0));
    t->multiplier[k][63] = 0.0f;
  }
  // The shared grouping tables, centred.
  for (int c = 0; c < 27; ++c) {
    for (int j = 0; j < 3; ++j) t->grouped3[c][j] = static_cast<float>(shared.group3[c][j] - 1);
  }
  for (int c = 0; c < 125; ++c) {
    for (int j = 0; j < 3; ++j) t->grouped5[c][j] = static_cast<float>(shared.group5[c][j] - 2);
  }
  for (int c = 0; c < 729; ++c) {
    for (int j = 0; j < 3; ++j) t->grouped9[c][j] = static_cast<float>(shared.group9[c][j] - 4);
  }
}

// Built by the first MpegDecoder_Tables call, with the shared tables.
const Layer2Tables &layer2Tables() {
  MpegDecoder_Tables();
  return gLayer2;
}

// Reads 1-30 bits most significant first through a 64-bit cache filled
// with whole bytes (8 loaded at once while 8 remain), never past `end`: a
// read beyond it yields zero bits and sets `overrun`, as MpegBitReader
// does.
// Invariant: 0 <= count <= 64; the cache's bits below the top `count` are 0.
struct CachedBits {
  const uint8_t *ptr;
  const uint8_t *end;
  uint64_t cache = 0;
  int count = 0;
  bool overrun = false;

  CachedBits(const uint8_t *data, int bytes) : ptr(data), end(data + bytes) {}

  uint32_t read(int bits) {
    if (count < bits && end - ptr >= 8) {
      const uint64_t word = MpegDecoder_Peek64(ptr, 0);
      const int take = (64 - count) >> 3;  // whole bytes that fit: 4-8
      cache |= (word & (~uint64_t{0} << (64 - 8 * take))) >> count;
      count += 8 * take;
      ptr += take;
    }
    if (count < bits) {
      while (count <= 56 && ptr < end) {
        cache |= static_cast<uint64_t>(*ptr++) << (56 - count);
        count += 8;
      }
      if (count < bits) {
        overrun = true;
        count = bits;
      }
    }
    const uint32_t value = static_cast<uint32_t>(cache >> (64 - bits));
    cache <<= bits;
    count -= bits;
    assert(count >= 0 && count <= 64 && (count == 64 || (cache << count) == 0));
    return value;
  }
};

const Layer2Table *chooseTable(const MpegHeader &h) {
  if (h.lsf) return &kTableLsf;
  const int perChannel = h.bitrateKbps() / h.channels;
  if (perChannel <= 48) return h.sampleRateIndex == 2 ? &kTableD : &kTableC;
  if (perChannel <= 80) return &kTableA;
  return h.sampleRateIndex == 1 ? &kTableA : &kTableB;
}

}  // namespace

void MpegDecoder_BuildLayer2Tables(const MpegTables &shared) { buildLayer2(shared, &gLayer2); }

KREL_RESULT MpegDecoder::decodeLayer2(const uint8_t *body, int size, int16_t *out, int stride, int *produced) {
  *produced = 0;
  alignas(16) float samples[2][36][32];
  const KREL_RESULT result = layer2Samples(body, size, samples);
  if (result != KREL_OK) return result;
  const int written = header.channels < stride ? header.channels : stride;
  for (int slot = 0; slot < 36; ++slot) {
    for (int ch = 0; ch < written; ++ch) synthesize(ch, samples[ch][slot], out + slot * 32 * stride + ch, stride);
  }
  *produced = 1152 * written * 2;
  return KREL_OK;
}

namespace {

KREL_RESULT readLayer2(MpegDecoder *d, const uint8_t *body, int size, float samples[2][36][32]);

}  // namespace

KREL_RESULT MpegDecoder::layer2Samples(const uint8_t *body, int size, float samples[2][36][32]) {
  const KREL_RESULT result = readLayer2(this, body, size, samples);
  // A bad frame leaves no partial granules behind.
  if (result != KREL_OK) std::memset(samples, 0, sizeof(float) * 2 * 36 * 32);
  return result;
}

namespace {

KREL_RESULT readLayer2(MpegDecoder *d, const uint8_t *body, int size, float samples[2][36][32]) {
  const MpegHeader &header = d->header;
  const Layer2Tables &l2 = layer2Tables();
  const Layer2Table *table = chooseTable(header);
  d->allocationTable = table->list;
  const int sblimit = d->sblimit = table->sblimit;
  int jsbound = header.mode == 1 ? 4 * (header.modeExtension + 1) : sblimit;
  if (jsbound > sblimit) jsbound = sblimit;
  d->jsbound = jsbound;
  const int channels = header.channels;
  std::memset(samples, 0, sizeof(float) * 2 * 36 * 32);

  const int skip = header.crc ? 2 : 0;
  if (!body || size < skip) return KREL_ERR_FILE_BAD;
  CachedBits reader(body + skip, size - skip);

  // Class per channel and subband, or 0xFF for no samples.
  uint8_t klass[2][32];
  std::memset(klass, N, sizeof(klass));
  for (int sb = 0; sb < sblimit; ++sb) {
    const int list = table->list[sb];
    const int nbal = kListBits[list];
    if (sb < jsbound) {
      for (int ch = 0; ch < channels; ++ch) klass[ch][sb] = kListClasses[list][reader.read(nbal)];
    } else {
      klass[0][sb] = klass[1][sb] = kListClasses[list][reader.read(nbal)];
    }
  }
  uint8_t scfsi[2][32] = {};
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (klass[ch][sb] != N) scfsi[ch][sb] = static_cast<uint8_t>(reader.read(2));
    }
  }
  // Scale-factor index per channel, part (granules 0-3, 4-7, 8-11) and subband.
  uint8_t scale[2][3][32] = {};
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (klass[ch][sb] == N) continue;
      uint8_t *s = &scale[ch][0][sb];
      const int stride = 32;
      switch (scfsi[ch][sb]) {
        case 0:
          s[0] = static_cast<uint8_t>(reader.read(6));
          s[stride] = static_cast<uint8_t>(reader.read(6));
          s[2 * stride] = static_cast<uint8_t>(reader.read(6));
          break;
        case 1:
          s[0] = s[stride] = static_cast<uint8_t>(reader.read(6));
          s[2 * stride] = static_cast<uint8_t>(reader.read(6));
          break;
        case 2:
          s[0] = s[stride] = s[2 * stride] = static_cast<uint8_t>(reader.read(6));
          break;
        default:
          s[0] = static_cast<uint8_t>(reader.read(6));
          s[stride] = s[2 * stride] = static_cast<uint8_t>(reader.read(6));
          break;
      }
    }
  }

  // The coded (channel, subband) pairs in stream order: how to read their
  // codes, where their samples go and the multipliers of each part for the
  // channels they feed.
  struct Coded {
    const float *groups;  // grouped classes: the centred triple of each code
    uint32_t codes;       // grouped: the number of group codes
    float offset;         // plain codes: (L - 1) / 2
    int bits;
    float *out[2];        // granule 0's first sample per channel fed, or null
    float multiplier[2][3];
  };
  Coded coded[64];
  int codedCount = 0;
  for (int sb = 0; sb < sblimit; ++sb) {
    const int readChannels = sb < jsbound ? channels : 1;
    for (int ch = 0; ch < readChannels; ++ch) {
      const int k = klass[ch][sb];
      if (k == N) continue;
      const Layer2Class &cls = kClassTable[k];
      Coded &c = coded[codedCount++];
      c.groups = cls.grouping == 3 ? l2.grouped3[0] : cls.grouping == 5 ? l2.grouped5[0] : cls.grouping == 9 ? l2.grouped9[0] : nullptr;
      c.codes = static_cast<uint32_t>(cls.grouping) * cls.grouping * cls.grouping;
      c.offset = static_cast<float>(cls.levels >> 1);
      c.bits = cls.bits;
      c.out[0] = &samples[ch][0][sb];
      // Joint stereo above the bound: one set of codes, each channel's scale factors.
      c.out[1] = sb >= jsbound && channels == 2 ? &samples[1][0][sb] : nullptr;
      for (int target = 0; target < 2; ++target) {
        const int channel = target == 0 ? ch : 1;
        for (int part = 0; part < 3; ++part) {
          c.multiplier[target][part] = l2.multiplier[k][scale[channel][part][sb]];
        }
      }
    }
  }

  for (int gr = 0; gr < 12; ++gr) {
    const int part = gr >> 2;
    const int at = gr * 3 * 32;
    for (int i = 0; i < codedCount; ++i) {
      const Coded &c = coded[i];
      float v0, v1, v2;
      if (c.groups) {
        const uint32_t code = reader.read(c.bits);
        if (code >= c.codes) return KREL_ERR_FILE_BAD;
        const float *triple = c.groups + 3 * code;
        v0 = triple[0];
        v1 = triple[1];
        v2 = triple[2];
      } else if (c.bits <= 10) {
        // Three codes in one read.
        const int bits = c.bits;
        const uint32_t word = reader.read(3 * bits);
        const uint32_t mask = (1u << bits) - 1;
        v0 = static_cast<float>(word >> (2 * bits)) - c.offset;
        v1 = static_cast<float>((word >> bits) & mask) - c.offset;
        v2 = static_cast<float>(word & mask) - c.offset;
      } else {
        v0 = static_cast<float>(reader.read(c.bits)) - c.offset;
        v1 = static_cast<float>(reader.read(c.bits)) - c.offset;
        v2 = static_cast<float>(reader.read(c.bits)) - c.offset;
      }
      float *out = c.out[0] + at;
      float m = c.multiplier[0][part];
      out[0] = m * v0;
      out[32] = m * v1;
      out[64] = m * v2;
      if (c.out[1]) {
        out = c.out[1] + at;
        m = c.multiplier[1][part];
        out[0] = m * v0;
        out[32] = m * v1;
        out[64] = m * v2;
      }
    }
  }
  return reader.overrun ? KREL_ERR_FILE_BAD : KREL_OK;
}

}  // namespace

}  // namespace Krel
