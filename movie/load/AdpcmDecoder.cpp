#include "movie/load/AdpcmDecoder.h"

#include "movie/load/Stream.h"

namespace Ambrel {
namespace Vyx {

namespace {

// The IMA ADPCM step sizes.
const SInt32 kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr SInt32 kMaxStepIndex = 88;

// Index adjustments by the code's magnitude bits, per code size.
const SInt32 kIndexTable2[2] = {-1, 2};
const SInt32 kIndexTable3[4] = {-1, -1, 2, 4};
const SInt32 kIndexTable4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
const SInt32 kIndexTable5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
const SInt32* const kIndexTables[4] = {kIndexTable2, kIndexTable3, kIndexTable4, kIndexTable5};

constexpr UInt32 kInitialBits = 16 + 6;  // initial sample and step index

struct ChannelState {
  SInt32 Sample;
  SInt32 Index;
};

inline SInt16 DecodeCode(ChannelState* channel, UInt32 code, UInt32 codeBits, const SInt32* indexTable) {
  const UInt32 signBit = 1u << (codeBits - 1);
  const UInt32 magnitude = code & (signBit - 1);
  // (magnitude + 0.5) x step / 2^(codeBits - 2), summed from the step
  // halved once per magnitude bit, each part truncated: what encoders of
  // these streams reconstruct. The exact product rounds differently and
  // drifts from their decode by tens of steps within a block.
  SInt32 step = kStepSizes[channel->Index];
  SInt32 delta = 0;
  for (UInt32 bit = 1u << (codeBits - 2); bit; bit >>= 1) {
    if (magnitude & bit) delta += step;
    step >>= 1;
  }
  delta += step;
  SInt32 sample = (code & signBit) ? channel->Sample - delta : channel->Sample + delta;
  if (sample > 32767) sample = 32767;
  if (sample < -32768) sample = -32768;
  channel->Sample = sample;
  SInt32 index = channel->Index + indexTable[magnitude];
  if (index < 0) index = 0;
  if (index > kMaxStepIndex) index = kMaxStepIndex;
  channel->Index = index;
  return SInt16(sample);
}

}  // namespace

UInt64 GetAdpcmSamplesInBits(UInt64 availableBits, UInt32 codeBits, bool stereo) {
  if (codeBits < kAdpcmMinCodeBits || codeBits > kAdpcmMaxCodeBits) return 0;
  const UInt64 channels = stereo ? 2 : 1;
  const UInt64 headerBits = kInitialBits * channels;
  const UInt64 frameBits = UInt64(codeBits) * channels;
  const UInt64 blockBits = headerBits + frameBits * (kAdpcmBlockSamples - 1);
  const UInt64 fullBlocks = availableBits / blockBits;
  const UInt64 rest = availableBits - fullBlocks * blockBits;
  UInt64 samples = fullBlocks * kAdpcmBlockSamples;
  if (rest >= headerBits) samples += 1 + (rest - headerBits) / frameBits;
  return samples;
}

SInt16* DecodeAdpcm(SInt16* out, Stream* stream, UInt32 codeBits, UInt32 sampleCount, bool stereo) {
  if (codeBits < kAdpcmMinCodeBits || codeBits > kAdpcmMaxCodeBits) return out;
  const SInt32* indexTable = kIndexTables[codeBits - kAdpcmMinCodeBits];
  const int channels = stereo ? 2 : 1;
  ChannelState state[2] = {{0, 0}, {0, 0}};
  UInt32 remaining = sampleCount;
  while (remaining > 0) {
    const UInt32 k = remaining < kAdpcmBlockSamples ? remaining : kAdpcmBlockSamples;
    remaining -= k;
    for (int c = 0; c < channels; ++c) {
      state[c].Sample = stream->ReadSInt(16);
      state[c].Index = SInt32(stream->ReadUInt(6));
    }
    // A tag whose length claims more than the file holds would decode
    // zeros past the file's end: the blocks stop there.
    if (stream->IsTruncated()) break;
    for (int c = 0; c < channels; ++c) *out++ = SInt16(state[c].Sample);
    for (UInt32 i = 1; i < k; ++i) {
      for (int c = 0; c < channels; ++c) *out++ = DecodeCode(&state[c], stream->ReadUInt(codeBits), codeBits, indexTable);
    }
  }
  return out;
}

}  // namespace Vyx
}  // namespace Ambrel
