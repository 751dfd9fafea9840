// MPEG audio frame decoding, layer II and layer III: the 4-byte frame header
// check, the static tables and Huffman lookups built once per process, and
// the decoder instance with its bounded bit reader, the layer III framing
// (side information, bit reservoir and the granules' bit ranges inside the
// main data), scale factors, antialias, hybrid and polyphase synthesis, and
// the frame decode to 16-bit PCM (layer III in krel_mpeg_layer3.cpp).
#ifndef KREL_MPEG_DECODER_H
#define KREL_MPEG_DECODER_H

#include "audio/src/krel_types.h"

#include <cstdint>
#include <cstring>

namespace Krel {

// Codec flag bits the header check reads.
enum : uint32_t {
  MPEG_FLAG_BANK = 0x02,  // bank data: relaxed layer II checks, bank frame sizes
  MPEG_FLAG_PAD2 = 0x08,  // layer III frames padded to 2 bytes
  MPEG_FLAG_PAD4 = 0x80,  // layer III frames padded to 4 bytes
};

// One decoded frame header.
// Invariants after a passing check: layer is 2 or 3; sampleRateIndex is
// 0-2 (MPEG-1), 3-5 (MPEG-2) or 6-8 (MPEG 2.5) matching lsf/mpeg25;
// bitrateIndex 1-14; channels is 1 exactly when mode is 3;
// 16 <= frameSize (without the 4-byte header).
struct MpegHeader {
  uint32_t word = 0;  // the header, big-endian
  int lsf = 0;        // 1 for MPEG-2 and MPEG 2.5
  int mpeg25 = 0;
  int layer = 0;
  int sampleRateIndex = 0;
  int crc = 0;  // 1 when the protection bit is 0
  int bitrateIndex = 0;
  int padding = 0;
  int privateBit = 0;
  int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int modeExtension = 0;
  int copyright = 0;
  int original = 0;
  int emphasis = 0;
  int channels = 0;
  int frameSize = 0;  // frame length without its header

  int sampleRate() const;
  int bitrateKbps() const;
  // PCM samples per channel one frame yields.
  int samplesPerFrame() const { return layer == 3 && lsf ? 576 : 1152; }
  bool checkInvariants() const;
};

// What the header check needs besides the 4 bytes.
struct MpegHeaderContext {
  int lockedLayer = 0;        // 0 = none; otherwise only this layer passes
  uint32_t flags = 0;         // MPEG_FLAG_*
  int bankChannels = 0;       // channel count of bank data (frame-size rounding above 2)
  int previousFrameSize = 0;  // the previous frame's size (bank data above 2 channels)
};

// Checks one candidate header. 0 with *out filled, or 25 (KREL_ERR_FORMAT).
KREL_RESULT MpegDecoder_DecodeHeader(const uint8_t bytes[4], const MpegHeaderContext &context, MpegHeader *out);

// Sample rates by sample-rate index 0-8.
extern const int kMpegSampleRates[9];

// Static tables, from the standard's formulas, shared by every instance.
struct MpegTables {
  float gain[378];   // 2^(-(i - 46) / 4)
  float power[8207];  // x^(4/3)
  float antialiasCs[8];
  float antialiasCa[8];
  float imdctWindow[4][36];  // block types 0-3 (long, start, short in its first 12, stop)
  float imdct36Cos[144];     // cos(m pi / 72): the 36-point IMDCT's arguments mod 144
  float imdct12Cos[48];      // cos(m pi / 24): the 12-point IMDCT's arguments mod 48
  // The IMDCTs as matrices: output i of line k. The 36-point one holds
  // outputs 0-8 and 18-26 only (the others mirror them; 18-23 are 0); the 12-point one
  // has the short window folded in.
  alignas(32) float imdctLong[18][24];
  alignas(16) float imdctShort[6][12];
  float intensity[2][16];    // MPEG-1: tan/(1 + tan) and 1/(1 + tan) for positions 0-15
  float intensityMs[2][16];  // the same times sqrt(2)
  float intensityLsf[2][2][32];    // [scale][left/right][position]: powers of 2^(-1/4) or 2^(-1/2)
  float intensityLsfMs[2][2][32];  // the same times sqrt(2)
  float dctCos[31];  // 16 (N=32), 8 (16), 4 (8), 2 (4), then sqrt(1/2)
  // The synthesis window D[i] / 65536; entries 32s..32s+31 weigh the ring
  // vector s slots old.
  alignas(32) float window[512];
  uint8_t group3[27][3];   // 3-level group code -> sample triple
  uint8_t group5[125][3];  // 5-level
  uint8_t group9[729][3];  // 9-level
};

// Vector paths of the synthesis window and the 36-point IMDCT. Normally
// the widest the CPU has; tests narrow it to check the others.
enum class MpegKernel { Scalar, Sse2, Avx2 };
// Uses at most `widest` from now on (all instances); answers the path now
// in use.
MpegKernel MpegDecoder_UseKernel(MpegKernel widest);

// Builds the tables on the first call; later calls return the same tables.
const MpegTables &MpegDecoder_Tables();
// Builds the layer II multiplier and grouping tables from `shared`; run
// once, by the first MpegDecoder_Tables call.
void MpegDecoder_BuildLayer2Tables(const MpegTables &shared);

// Lookup for one Huffman code set, built once from kMpegHuffmanTables and
// kMpegCount1Tables. Entries of a level are indexed by its next `bits`
// bits: a leaf holds the value (x << 4 | y for pairs, v << 3 | w << 2 |
// x << 1 | y for quadruples) in bits 0-7 and the bits its code still takes
// in bits 8-12; a link (bit 31) holds the next level's bit count in bits
// 24-28 and its first entry in bits 0-23. Invariant: every entry of a
// complete code set is a leaf or a link (none is kMpegHuffmanInvalid).
struct MpegHuffmanLookup {
  const uint32_t *entries = nullptr;  // null for the tables without codes
  int rootBits = 0;
  int linbits = 0;
  int maxLength = 0;  // the longest code
};
constexpr uint32_t kMpegHuffmanLink = 0x80000000u;
constexpr uint32_t kMpegHuffmanInvalid = 0xFFFFu;

// Lookups 0-31 for the big-values tables, 32 and 33 for count1 tables A
// and B.
const MpegHuffmanLookup *MpegDecoder_HuffmanLookups();

// The 64 bits at bit `pos` of `data`, most significant first, the low
// (pos & 7) of them zero: at least 57 valid. Reads the 8 bytes from the
// byte holding `pos`.
inline uint64_t MpegDecoder_Peek64(const uint8_t *data, int pos) {
  uint64_t word;
  std::memcpy(&word, data + (pos >> 3), 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word << (pos & 7);
}

// Decodes one code word at the top of *cache (at least maxLength valid
// bits): the value, with the code's length added to *used and *cache
// shifted past it; -1 for a bit pattern no code starts with.
inline int MpegDecoder_HuffmanDecodeCached(const MpegHuffmanLookup &lookup, uint64_t *cache, int *used) {
  const uint32_t *level = lookup.entries;
  int bits = lookup.rootBits;
  uint64_t c = *cache;
  for (;;) {
    const uint32_t entry = level[c >> (64 - bits)];
    if (entry & kMpegHuffmanLink) {
      c <<= bits;
      *used += bits;
      bits = static_cast<int>(entry >> 24) & 31;
      level = lookup.entries + (entry & 0xFFFFFFu);
      continue;
    }
    if (entry == kMpegHuffmanInvalid) return -1;
    const int length = static_cast<int>((entry >> 8) & 31);
    *cache = c << length;
    *used += length;
    return static_cast<int>(entry & 255);
  }
}

// Decodes one code word at bit *pos of `data` and advances *pos past it.
// The value, or -1 for a bit pattern no code starts with. Reads the 8
// bytes from the byte holding *pos.
inline int MpegDecoder_HuffmanDecode(const MpegHuffmanLookup &lookup, const uint8_t *data, int *pos) {
  uint64_t cache = MpegDecoder_Peek64(data, *pos);
  int used = 0;
  const int value = MpegDecoder_HuffmanDecodeCached(lookup, &cache, &used);
  if (value >= 0) *pos += used;
  return value;
}

// The layer III side information of one granule and channel.
struct MpegGranule {
  int part23Length = 0;
  int bigValues = 0;
  int globalGain = 0;
  int scalefacCompress = 0;
  int windowSwitching = 0;
  int blockType = 0;
  int mixedBlock = 0;
  int tableSelect[3] = {};
  int subblockGain[3] = {};
  int region0Count = 0;
  int region1Count = 0;
  int preflag = 0;
  int scalefacScale = 0;
  int count1Table = 0;
  // Window switching only: the lines where regions 1 and 2 start.
  int region1Start = 0;
  int region2Start = 0;
  // The granule's bits inside the main data: [bitStart, bitStart + part23Length).
  int bitStart = 0;
};

struct MpegSideInfo {
  int mainDataBegin = 0;
  int privateBits = 0;
  int scfsi[2] = {};
  int granules = 0;  // 2 for MPEG-1, 1 for lsf
  MpegGranule granule[2][2];  // [granule][channel]
};

// Scale factors of one granule and channel. Invariant: values fit their
// slen (at most 31: 5 bits, lsf intensity positions); part2Bits is the
// bits they took.
struct MpegScaleFactors {
  uint8_t longBands[22] = {};
  uint8_t shortBands[13][3] = {};
  int part2Bits = 0;
  int preflag = 0;         // lsf: from scalefac_compress; MPEG-1: the side information's
  int intensityScale = 0;  // lsf right channel under intensity stereo
};

struct MpegBitReader;

// Reads the scale factors of granule `gr`, channel `ch` at the reader's
// position into *inout (granule 1 of MPEG-1 keeps the bands its scfsi
// reuses from granule 0). 0, or 19 when they run past the reader's end.
KREL_RESULT MpegDecoder_ReadScaleFactors(const MpegHeader &header, const MpegSideInfo &side, int gr, int ch,
                                         MpegBitReader *reader, MpegScaleFactors *inout);

// Reads 1-24 bits most significant first, never past `end`: a read beyond
// it yields zero bits and sets `overrun`.
// Invariant: begin <= ptr <= end and 0 <= bit <= 7, bit 0 when ptr == end.
struct MpegBitReader {
  const uint8_t *begin = nullptr;
  const uint8_t *ptr = nullptr;
  const uint8_t *end = nullptr;
  int bit = 0;
  bool overrun = false;

  void reset(const uint8_t *data, int bytes);
  uint32_t read(int bits);
  int position() const { return static_cast<int>(ptr - begin) * 8 + bit; }
  // Moves to bit `at` from the start, clamped to the end.
  void seek(int at);
  bool checkInvariants() const;
};

// One decoder instance: one stereo pair of channels.
// Invariants: 0 <= reservoirBytes <= kReservoirHead; ringPosition 0-15;
// overlapIndex 0 or 1; lastFrameSize -1 or a frame size; 0 <= jsbound <=
// sblimit <= 30.
struct MpegDecoder {
  static constexpr int kReservoirHead = 512;
  static constexpr int kHalf = 2304;
  static constexpr int kGuard = 16;  // zero bytes the bit reads may look at past the main data

  // Main data of the current frame starts at kReservoirHead; the bytes in
  // front of it are the tail of the earlier frames' main data.
  alignas(16) uint8_t reservoir[kReservoirHead + kHalf + kGuard];
  int reservoirBytes = 0;  // valid tail bytes in front of kReservoirHead

  // Synthesis history per channel: the 64-value vector of each of the last
  // 16 time slots, split in halves: ring[ch][0][slot] holds values 0-31,
  // ring[ch][1][slot] values 32-63. A slot s steps old is read through
  // half s & 1, so every output sample reads one value per slot.
  alignas(16) float ring[2][2][16][32];  // [channel][half][slot][line]
  int ringPosition[2] = {1, 1};          // the newest slot per channel
  alignas(16) float overlap[2][2][32][18];  // [channel][block][subband][line]
  int overlapIndex[2] = {};

  MpegHeader header;
  int lockedLayer = 0;
  int lastFrameSize = -1;

  MpegBitReader bits;

  // Layer III framing of the current frame.
  MpegSideInfo side;
  int mainDataOffset = 0;  // reservoir bytes used in front of kReservoirHead
  int mainDataBytes = 0;   // this frame's main data bytes from kReservoirHead

  // Layer II table choice of the current frame: the level list of each
  // subband, the subbands coded and the first subband of shared allocation.
  const uint8_t *allocationTable = nullptr;
  int sblimit = 0;
  int jsbound = 0;

  void reset();
  // Decodes one frame: `frameHeader` already checked, `body` its frameSize
  // bytes after the 4-byte header. 16-bit samples go to out[n * stride + c];
  // *produced = bytes written (layer III: channels x granules x 576 x 2,
  // layer II: 1152 x channels x 2; 0 for any other layer or on error).
  // A stride below the frame's channel count keeps the first `stride`
  // channels (stride 1: the left channel alone).
  // 0, or 19 (KREL_ERR_FILE_BAD); lastFrameSize = this frame's size either way.
  KREL_RESULT decodeFrame(const MpegHeader &frameHeader, const uint8_t *body, int size, int16_t *out, int stride,
                          int *produced);
  // 32 subband samples of channel `ch` -> 32 PCM samples at out[n * stride].
  void synthesize(int ch, const float in[32], int16_t *out, int stride);
  // Side information, reservoir and granule ranges of one layer III frame
  // body (`header` already checked). 0, or 19 (KREL_ERR_FILE_BAD) for bad
  // side information or granules whose bits run past the main data; the
  // reservoir takes this frame's main data either way.
  KREL_RESULT prepareLayer3(const MpegHeader &frameHeader, const uint8_t *body, int size);
  // The first byte of the current frame's main data, and its length in bits.
  const uint8_t *mainData() const { return reservoir + kReservoirHead - mainDataOffset; }
  int mainDataBits() const { return (mainDataOffset + mainDataBytes) * 8; }
  // Hybrid synthesis of one granule of channel `ch`: the 576 lines of
  // `xr` (short-block lines reordered: line k of window w of subband sb at
  // sb * 18 + 3k + w) through the IMDCT of the block type, windowed and
  // overlap-added with the stored block, into out[time slot][subband];
  // odd subbands' odd slots are inverted. Subbands from `subbands` on only
  // release their overlap. `mixed` keeps subbands 0 and 1 long.
  void hybrid(int ch, const float *xr, int blockType, int mixed, int subbands, float out[18][32]);
  // The subband samples of one layer II frame body (`header` already
  // checked): samples[channel][granule slot 0-35][subband], zero where
  // nothing is coded. 0, or 19 (KREL_ERR_FILE_BAD) when the codes run past
  // the body or a group code is out of range.
  KREL_RESULT layer2Samples(const uint8_t *body, int size, float samples[2][36][32]);
  bool checkInvariants() const;

 private:
  KREL_RESULT decodeLayer3(const MpegHeader &frameHeader, const uint8_t *body, int size, int16_t *out, int stride,
                           int *produced);
  // One layer II frame of `header` through the synthesis, 36 time slots.
  KREL_RESULT decodeLayer2(const uint8_t *body, int size, int16_t *out, int stride, int *produced);
};

// Antialias butterflies across the first `boundaries` subband boundaries
// (between subbands sb - 1 and sb, sb = 1..boundaries, at most 31).
void MpegDecoder_Antialias(float *xr, int boundaries);

}  // namespace Krel

#endif
