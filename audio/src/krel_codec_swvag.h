// "Krel VAG Codec": mono VAG files, a 48-byte big-endian header ("VAG",
// data size at 12, sample rate at 16) followed by 16-byte ADPCM lines of 28
// samples, decoded in software to PCM16 with the five two-tap prediction
// filters. The seek (CodecVAG::seekLine) also serves the bank codecs for
// their VAG-coded sub-sounds. The wave format and the one-line PCM buffer
// are embedded: nothing is allocated.
// Invariants (checkInvariants): mPcmBuffer is mLine and mPcmBufferBytes is
// one line's output once open; the filter history is finite (the filters
// are stable and their input is bounded).
#ifndef KREL_CODEC_SWVAG_H
#define KREL_CODEC_SWVAG_H

#include "audio/src/krel_codec.h"

#include <cstdint>

namespace Krel {

// One ADPCM line: 16 bytes in, 28 samples out.
constexpr uint32_t kVagLineBytes = 16;
constexpr uint32_t kVagLineSamples = 28;
constexpr int kVagMaxChannels = 16;

// Two-tap history of one channel: the previous and second-previous output.
struct VagHistory {
  float h1;
  float h2;
};

// Decodes one line into out[0], out[stride], ... out[27 * stride] and
// moves the history on. Filters 5-15 have no coefficients and act as
// filter 0; the output saturates at the 16-bit range.
void VAG_DecodeLine(const uint8_t line[kVagLineBytes], VagHistory *history, int16_t *out, int stride);

class CodecVAG : public Codec {
 public:
  static constexpr uint32_t kHeaderBytes = 48;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // Seeks the file to the line holding or following PCM sample `position`
  // of sub-sound `subSound` (its wave format's channels, line after line
  // from dataOffset) and clears the history. 25 for a unit other than PCM
  // samples or formats 13 and 14; 38 past 32-bit file positions.
  KREL_RESULT seekLine(int subSound, uint32_t position, KREL_TIMEUNIT unit);
  bool checkInvariants() const;

  KREL_CODEC_WAVEFORMAT mWaveFormat = {};
  alignas(8) uint8_t mLine[kVagLineSamples * 2] = {};
  VagHistory mHistory[kVagMaxChannels] = {};
};

}  // namespace Krel

#endif
