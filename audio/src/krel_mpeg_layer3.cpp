// Layer III frame decoding after the framing: Huffman decoding of the big
// values and count1 regions, dequantisation, mid/side and intensity
// stereo, antialias, hybrid and polyphase synthesis into interleaved
// 16-bit PCM. Allocation-free: one frame works in the instance and in
// stack arrays.
#include "audio/src/krel_mpeg_decoder.h"

#include <cstring>

namespace Krel {

namespace {

// Scale-factor band edges by sample-rate index: 22 long bands, 13 short
// bands (short edges count lines of one window).
const int16_t kLongEdges[9][23] = {
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
const int16_t kShortEdges[9][14] = {
    {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
    {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
    {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192},
    {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
    {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192},
};

// Extra long-band attenuation under preflag.
const uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Hybrid-order index of line `freq` of short window `window`.
inline int shortPosition(int freq, int window) { return (freq / 6) * 18 + (freq % 6) * 3 + window; }

// |v|^(4/3) with v's sign: `negative` is 0 or 1.
inline float signedPower(const float *power, int magnitude, uint32_t negative) {
  float v = power[magnitude];
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  bits ^= negative << 31;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Reloads the bit cache from bit `pos` when it holds fewer than `need`
// valid bits (*left).
inline void refill(const uint8_t *data, int pos, int need, uint64_t *cache, int *left) {
  if (*left < need) {
    *cache = MpegDecoder_Peek64(data, pos);
    *left = 64 - (pos & 7);
  }
}

// One value of a big-values pair (a table with linbits) from the top of
// `cache`, as |v|^(4/3) with v's sign: 15 takes `linbits` more bits, a
// non-zero value its sign bit.
inline float pairValue(const float *power, int value, int linbits, uint64_t *cache, int *used) {
  if (value == 15) {
    value += static_cast<int>(*cache >> (64 - linbits));
    *cache <<= linbits;
    *used += linbits;
  }
  const int nonZero = value != 0;
  const uint32_t negative = static_cast<uint32_t>(*cache >> 63) & static_cast<uint32_t>(nonZero);
  *cache <<= nonZero;
  *used += nonZero;
  return signedPower(power, value, negative);
}

// The granule's quantised lines in transmission order into xq as
// sign(q) |q|^(4/3) (the rest zeroed). The lines decoded, or -1 when a
// code is invalid, the big values run past the granule's end bit, the
// count1 codes go on past line 576 or a table without codes is selected.
// A count1 quadruple crossing the end bit is dropped. The bits come
// through a 64-bit cache reloaded (8 bytes from the byte holding `pos`,
// at least 57 valid bits) when it holds fewer than the longest pair or
// quadruple of the table: code, linbits and sign bits, at most 19 + 2 x 13
// + 2 = 47. Every reload is at a bit at or under `end`: at most 8 bytes
// past the main data, inside the reservoir.
int decodeHuffman(const MpegGranule &g, int sampleRateIndex, const float *power, const uint8_t *data, int pos,
                  int end, float *xq) {
  const MpegHuffmanLookup *lookups = MpegDecoder_HuffmanLookups();
  const int bigEnd = g.bigValues * 2;
  int region1 = g.region1Start;
  int region2 = g.region2Start;
  if (!g.windowSwitching) {
    const int a = g.region0Count + 1;
    const int b = g.region0Count + g.region1Count + 2;
    region1 = kLongEdges[sampleRateIndex][a < 22 ? a : 22];
    region2 = kLongEdges[sampleRateIndex][b < 22 ? b : 22];
  }
  if (region1 > bigEnd) region1 = bigEnd;
  if (region2 > bigEnd) region2 = bigEnd;
  if (region2 < region1) region2 = region1;
  const int limits[3] = {region1, region2, bigEnd};
  uint64_t cache = 0;  // the bits from `pos` on, most significant first
  int left = 0;        // valid bits of cache
  int line = 0;
  for (int r = 0; r < 3; ++r) {
    const int table = g.tableSelect[r];
    const MpegHuffmanLookup &lookup = lookups[table];
    const int limit = limits[r];
    if (line >= limit) continue;
    if (!lookup.entries) {
      if (table != 0) return -1;
      for (; line < limit; ++line) xq[line] = 0.0f;
      continue;
    }
    const int linbits = lookup.linbits;
    const int need = lookup.maxLength + 2 + 2 * linbits;
    if (!linbits) {
      // Values 0-15 as they are, each sign bit behind the code.
      for (; line < limit; line += 2) {
        refill(data, pos, need, &cache, &left);
        int used = 0;
        const int value = MpegDecoder_HuffmanDecodeCached(lookup, &cache, &used);
        if (value < 0) return -1;
        const int x = value >> 4;
        const int y = value & 15;
        const int xNonZero = x != 0;
        const uint32_t xNegative = static_cast<uint32_t>(cache >> 63) & static_cast<uint32_t>(xNonZero);
        cache <<= xNonZero;
        const int yNonZero = y != 0;
        const uint32_t yNegative = static_cast<uint32_t>(cache >> 63) & static_cast<uint32_t>(yNonZero);
        cache <<= yNonZero;
        used += xNonZero + yNonZero;
        pos += used;
        left -= used;
        if (pos > end) return -1;
        xq[line] = signedPower(power, x, xNegative);
        xq[line + 1] = signedPower(power, y, yNegative);
      }
      continue;
    }
    for (; line < limit; line += 2) {
      refill(data, pos, need, &cache, &left);
      int used = 0;
      const int value = MpegDecoder_HuffmanDecodeCached(lookup, &cache, &used);
      if (value < 0) return -1;
      const float x = pairValue(power, value >> 4, linbits, &cache, &used);
      const float y = pairValue(power, value & 15, linbits, &cache, &used);
      pos += used;
      left -= used;
      if (pos > end) return -1;
      xq[line] = x;
      xq[line + 1] = y;
    }
  }
  const MpegHuffmanLookup &quads = lookups[32 + (g.count1Table & 1)];
  const int need = quads.maxLength + 4;
  while (line + 4 <= 576 && pos < end) {
    refill(data, pos, need, &cache, &left);
    int used = 0;
    const int value = MpegDecoder_HuffmanDecodeCached(quads, &cache, &used);
    if (value < 0) return -1;
    float q[4];
    for (int k = 0; k < 4; ++k) {
      const int nonZero = value >> (3 - k) & 1;
      const uint32_t negative = static_cast<uint32_t>(cache >> 63) & static_cast<uint32_t>(nonZero);
      cache <<= nonZero;
      used += nonZero;
      q[k] = signedPower(power, nonZero, negative);
    }
    if (pos + used > end) break;
    pos += used;
    left -= used;
    for (int k = 0; k < 4; ++k) xq[line + k] = q[k];
    line += 4;
  }
  if (line == 576 && pos < end) return -1;  // lines past the 576 of a granule
  for (int i = line; i < 576; ++i) xq[i] = 0.0f;
  return line;
}

inline float gainFor(const MpegTables &t, int exponent) {
  int index = exponent + 46;
  if (index < 0) index = 0;
  if (index > 377) index = 377;
  return t.gain[index];
}

// Dequantises the `lines` transmitted lines of xq (sign(q) |q|^(4/3)) into
// xr in hybrid order (short windows interleaved per subband), one gain per
// band. The highest non-zero line + 1.
int dequantiseGranule(const MpegTables &t, const MpegGranule &g, const MpegScaleFactors &sf, int sampleRateIndex,
                      const float *xq, int lines, float *xr) {
  const int shift = g.scalefacScale ? 4 : 2;
  const int base = 210 - g.globalGain;
  const int16_t *longEdges = kLongEdges[sampleRateIndex];
  const int16_t *shortEdges = kShortEdges[sampleRateIndex];
  const bool shortBlocks = g.windowSwitching && g.blockType == 2;
  const int longEnd = shortBlocks ? (g.mixedBlock ? 36 : 0) : 576;
  // Long bands write every line under min(lines, longEnd).
  int written = 0;
  for (int sfb = 0; sfb < 22 && longEdges[sfb] < longEnd && longEdges[sfb] < lines; ++sfb) {
    const int amount = sf.longBands[sfb] + (sf.preflag ? kPretab[sfb] : 0);
    const float scale = gainFor(t, base + shift * amount);
    int stop = longEdges[sfb + 1];
    if (stop > longEnd) stop = longEnd;
    if (stop > lines) stop = lines;
    for (int i = longEdges[sfb]; i < stop; ++i) xr[i] = xq[i] * scale;
    written = stop;
  }
  std::memset(xr + written, 0, static_cast<size_t>(576 - written) * sizeof(float));
  int top = written;
  while (top > 0 && xq[top - 1] == 0.0f) --top;
  if (!shortBlocks) return top;
  int index = longEnd;
  for (int sfb = g.mixedBlock ? 3 : 0; sfb < 13 && index < lines; ++sfb) {
    const int width = shortEdges[sfb + 1] - shortEdges[sfb];
    for (int w = 0; w < 3; ++w) {
      const float scale = gainFor(t, base + 8 * g.subblockGain[w] + shift * sf.shortBands[sfb][w]);
      for (int i = 0; i < width; ++i, ++index) {
        if (index >= lines) break;
        if (xq[index] == 0.0f) continue;
        const int at = shortPosition(shortEdges[sfb] + i, w);
        xr[at] = xq[index] * scale;
        if (at + 1 > top) top = at + 1;
      }
    }
  }
  return top;
}

// The left and right gains of intensity position `pos`; false for the
// MPEG-1 positions 7 and up, which are not intensity coded. lsf positions
// all are (0 keeps both sides at 1).
inline bool intensityRatios(const MpegTables &t, const MpegHeader &h, int scale, int pos, float *left,
                            float *right) {
  if (!h.lsf) {
    if (pos >= 7) return false;
    *left = t.intensity[0][pos];
    *right = t.intensity[1][pos];
    return true;
  }
  *left = t.intensityLsf[scale & 1][0][pos & 31];
  *right = t.intensityLsf[scale & 1][1][pos & 31];
  return true;
}

// Mid/side and intensity stereo of one granule over both channels'
// hybrid-order lines below `top`: intensity bands lie above the right
// channel's last non-zero line (per window for short blocks) and take the
// right channel's scale factors as positions (the last band those of the
// band below); the other lines get mid/side when it is on.
void stereo(const MpegTables &t, const MpegHeader &h, const MpegGranule &right, const MpegScaleFactors &sf,
            float xr[2][576], int top) {
  const bool ms = (h.modeExtension & 2) != 0;
  const bool intensity = (h.modeExtension & 1) != 0;
  if (!intensity) {
    if (ms) {
      const float half = 0.70710678118654752f;
      float *l = xr[0];
      float *r = xr[1];
      for (int i = 0; i < top; ++i) {
        const float m = l[i];
        const float s = r[i];
        l[i] = (m + s) * half;
        r[i] = (m - s) * half;
      }
    }
    return;
  }
  uint8_t done[576];
  std::memset(done, 0, sizeof(done));
  {
    const int16_t *longEdges = kLongEdges[h.sampleRateIndex];
    const int16_t *shortEdges = kShortEdges[h.sampleRateIndex];
    const bool shortBlocks = right.windowSwitching && right.blockType == 2;
    const float *r = xr[1];
    int shortFrom[3] = {13, 13, 13};  // first intensity short band per window
    bool shortNonZero = false;
    if (shortBlocks) {
      for (int w = 0; w < 3; ++w) {
        int last = right.mixedBlock ? 2 : -1;
        for (int sfb = right.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
          for (int f = shortEdges[sfb]; f < shortEdges[sfb + 1]; ++f) {
            if (r[shortPosition(f, w)] != 0.0f) {
              last = sfb;
              shortNonZero = true;
              break;
            }
          }
        }
        shortFrom[w] = last + 1;
      }
      for (int w = 0; w < 3; ++w) {
        for (int sfb = shortFrom[w]; sfb < 13; ++sfb) {
          const int band = sfb == 12 ? 11 : sfb;
          float kl, kr;
          if (!intensityRatios(t, h, sf.intensityScale, sf.shortBands[band][w], &kl, &kr)) {
            continue;
          }
          for (int f = shortEdges[sfb]; f < shortEdges[sfb + 1]; ++f) {
            const int at = shortPosition(f, w);
            const float v = xr[0][at];
            xr[0][at] = v * kl;
            xr[1][at] = v * kr;
            done[at] = 1;
          }
        }
      }
    }
    // Long bands: all of them for long blocks, those under line 36 of a
    // mixed block when its short part is silent.
    const int longEnd = shortBlocks ? (right.mixedBlock && !shortNonZero ? 36 : 0) : 576;
    if (longEnd > 0) {
      int last = -1;
      for (int i = longEnd - 1; i >= 0; --i) {
        if (r[i] != 0.0f) {
          last = i;
          break;
        }
      }
      for (int sfb = 0; sfb < 22 && longEdges[sfb] < longEnd; ++sfb) {
        if (longEdges[sfb] <= last) continue;  // at or under the last right line
        const int band = sfb == 21 ? 20 : sfb;
        float kl, kr;
        if (!intensityRatios(t, h, sf.intensityScale, sf.longBands[band], &kl, &kr)) continue;
        int stop = longEdges[sfb + 1];
        if (stop > longEnd) stop = longEnd;
        for (int i = longEdges[sfb]; i < stop; ++i) {
          const float v = xr[0][i];
          xr[0][i] = v * kl;
          xr[1][i] = v * kr;
          done[i] = 1;
        }
      }
    }
  }
  if (ms) {
    const float half = 0.70710678118654752f;
    for (int i = 0; i < top; ++i) {
      if (done[i]) continue;
      const float m = xr[0][i];
      const float s = xr[1][i];
      xr[0][i] = (m + s) * half;
      xr[1][i] = (m - s) * half;
    }
  }
}

}  // namespace

KREL_RESULT MpegDecoder::decodeLayer3(const MpegHeader &frameHeader, const uint8_t *body, int size, int16_t *out,
                                      int stride, int *produced) {
  *produced = 0;
  KREL_RESULT result = prepareLayer3(frameHeader, body, size);
  if (result != KREL_OK) return result;
  const MpegTables &t = MpegDecoder_Tables();
  const int channels = frameHeader.channels;
  const int written = channels < stride ? channels : stride;
  const uint8_t *data = mainData();
  const bool jointStereo = channels == 2 && frameHeader.mode == 1 && frameHeader.modeExtension;
  MpegScaleFactors scaleFactors[2];
  alignas(16) float xr[2][576];
  alignas(16) float xq[576];
  int top[2] = {};
  alignas(16) float slots[18][32];
  for (int gr = 0; gr < side.granules; ++gr) {
    for (int ch = 0; ch < channels; ++ch) {
      const MpegGranule &g = side.granule[gr][ch];
      const int end = g.bitStart + g.part23Length;
      MpegBitReader reader;
      reader.reset(data, end / 8 + 1);
      reader.seek(g.bitStart);
      if (MpegDecoder_ReadScaleFactors(frameHeader, side, gr, ch, &reader, &scaleFactors[ch]) != KREL_OK ||
          reader.position() > end) {
        return KREL_ERR_FILE_BAD;
      }
      const int lines = decodeHuffman(g, frameHeader.sampleRateIndex, t.power, data, reader.position(), end, xq);
      if (lines < 0) return KREL_ERR_FILE_BAD;
      top[ch] = dequantiseGranule(t, g, scaleFactors[ch], frameHeader.sampleRateIndex, xq, lines, xr[ch]);
    }
    if (jointStereo) {
      const int both = top[0] > top[1] ? top[0] : top[1];
      stereo(t, frameHeader, side.granule[gr][1], scaleFactors[1], xr, both);
      top[0] = top[1] = both;
    }
    for (int ch = 0; ch < written; ++ch) {
      const MpegGranule &g = side.granule[gr][ch];
      const int blockType = g.windowSwitching ? g.blockType : 0;
      const int used = (top[ch] + 17) / 18;  // subbands holding lines
      int boundaries = used < 31 ? used : 31;
      if (blockType == 2) boundaries = g.mixedBlock && boundaries ? 1 : 0;
      MpegDecoder_Antialias(xr[ch], boundaries);
      hybrid(ch, xr[ch], blockType, g.mixedBlock, used < 32 ? used + 1 : 32, slots);
      int16_t *pcm = out + static_cast<size_t>(gr) * 576 * static_cast<size_t>(stride) + ch;
      for (int slot = 0; slot < 18; ++slot) {
        synthesize(ch, slots[slot], pcm + static_cast<size_t>(slot) * 32 * static_cast<size_t>(stride), stride);
      }
    }
  }
  *produced = written * side.granules * 576 * 2;
  return KREL_OK;
}

}  // namespace Krel
