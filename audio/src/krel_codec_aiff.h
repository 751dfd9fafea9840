// "Krel AIFF Codec": uncompressed AIFF files and AIFC files of compression
// "NONE" (big-endian samples) or "sowt" (little-endian samples), 8, 16, 24
// or 32 bits per sample. The "COMM" and "SSND" chunks of the "FORM" body
// are found in any order; reads return little-endian samples (big-endian
// ones are swapped in place) and stop at the end of the "SSND" data.
// Invariants after a successful open (checkOpenInvariants): the one wave
// format is allocated, 1 <= frequency <= 1,000,000, channels >= 1,
// frameBytes = channels x bytes per sample, and when the file's length is
// known dataOffset + lengthInBytes lies inside it.
#ifndef KREL_CODEC_AIFF_H
#define KREL_CODEC_AIFF_H

#include "audio/src/krel_codec.h"

#include <cstdint>

namespace Krel {

class CodecAIFF : public Codec {
 public:
  static constexpr int32_t kMaxFrequency = 1000000;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
  // The rate of an 80-bit extended value (sign, 15-bit exponent biased by
  // 16383, 64-bit mantissa with its integer bit), truncated; 0 when that is
  // not 1 to kMaxFrequency Hz (zero, negative, infinite, not a number).
  static int32_t rateFromExtended(const uint8_t extended[10]);

  bool checkOpenInvariants() const;

  bool mIsAifc = false;
  bool mLittleEndian = false;
};

}  // namespace Krel

#endif
