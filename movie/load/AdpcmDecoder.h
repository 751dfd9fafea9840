// The SWF ADPCM decoder: IMA-style adaptive delta codes of 2 to 5 bits in
// blocks of 4096 samples per channel, read from a stream's bit reader and
// written as signed 16-bit PCM (stereo interleaved left, right). Blocks
// follow each other without byte alignment; each starts again from its own
// initial samples and step indices. Follows the ADPCM section of the
// public SWF file format description. Any thread; no state.
#ifndef AMBREL_MOVIE_LOAD_ADPCMDECODER_H
#define AMBREL_MOVIE_LOAD_ADPCMDECODER_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Vyx {

class Stream;

constexpr UInt32 kAdpcmBlockSamples = 4096;
constexpr UInt32 kAdpcmMinCodeBits = 2;
constexpr UInt32 kAdpcmMaxCodeBits = 5;

// The samples per channel that availableBits hold in full blocks and a
// last partial block: the bound a decoder of a cut tag keeps to.
UInt64 GetAdpcmSamplesInBits(UInt64 availableBits, UInt32 codeBits, bool stereo);

// Decodes sampleCount samples per channel (codeBits 2-5) from stream into
// out, which holds sampleCount x channels samples; a block whose header
// lies past the end of the stream's data is not decoded, nor any after it
// (their samples are left as they are). Answers the position after the
// last written sample.
SInt16* DecodeAdpcm(SInt16* out, Stream* stream, UInt32 codeBits, UInt32 sampleCount, bool stereo);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_ADPCMDECODER_H
