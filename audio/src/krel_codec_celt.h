// "Krel CELT Codec": CELT frames of 512 samples per channel at 44100 Hz,
// one decoder per channel pair, as bank data and compressed samples carry
// them. Each step holds, per pair in channel order, an 8-byte header
// (marker 0xF30DC317, frame size n <= 1024, little-endian) and n bytes of
// one frame. It never opens a file itself: its owner sets the file, the
// wave format, the PCM buffer (one step) and calls setUpDecoders.
// Decoding goes through a CeltBackend; this build has none by default, so
// CELT data is refused with 25 and a log line.
// Invariants (checkInvariants): mDecoderCount <= kMaxPairs; each of the
// first mDecoderCount decoders lies inside the decoder block, the rest are
// null; mDecoderCount > 0 only with a backend and a mode.
#ifndef KREL_CODEC_CELT_H
#define KREL_CODEC_CELT_H

#include "audio/src/krel_codec.h"

#include <cstdint>

namespace Krel {

// What the codec needs of a CELT decoder library. Every call reports
// failure as a non-zero result (or a null mode).
struct CeltBackend {
  // The mode for `rate` Hz and `frameSize`-sample frames, shared read-only
  // and never destroyed.
  void *(*createMode)(int rate, int frameSize, int *errorOut);
  // Bytes of one decoder state for `channels` channels.
  int (*decoderSize)(void *mode, int channels);
  // Initialise a decoder state in caller memory for one or two channels.
  int (*initDecoder)(void *decoder, void *mode, int channels);
  // Decode one frame into `frames` frames of 16-bit interleaved PCM.
  int (*decode)(void *decoder, const uint8_t *data, int length, int16_t *pcm, int frames);
};

class CodecCELT : public Codec {
 public:
  static constexpr uint32_t kMarker = 0xF30DC317u;
  static constexpr int kRate = 44100;
  static constexpr int kFrames = 512;
  static constexpr uint32_t kMaxFrameBytes = 1024;
  static constexpr int kMaxPairs = 8;
  static constexpr int kMaxChannels = 2 * kMaxPairs;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // The backend decoding uses; null (the default) means no CELT decoder.
  static void setBackend(const CeltBackend *backend);
  static const CeltBackend *backend();
  // 25 and one log line when there is no backend, else 0.
  static KREL_RESULT requireBackend();

  // Make the mode and (channels + 1) / 2 decoder states, each initialised
  // for min(channels, 2) channels. 25 without a backend or for more than
  // 16 channels, 43 out of memory, 33 when the backend fails.
  KREL_RESULT setUpDecoders(int channels);
  // Re-initialise every decoder for `channels` (1 or 2) channels.
  KREL_RESULT initDecoders(int channels);
  bool checkInvariants() const;

  const CeltBackend *mBackend = nullptr;
  void *mCeltMode = nullptr;
  void *mDecoderAlloc = nullptr;
  uint8_t *mDecoderBlock = nullptr;
  uint32_t mDecoderStride = 0;
  void *mDecoders[kMaxPairs] = {};
  int mDecoderCount = 0;
  bool mMemoryCounted = false;
  uint8_t mFrame[kMaxFrameBytes] = {};
  int16_t mPairPcm[kFrames * 2] = {};
};

}  // namespace Krel

#endif
