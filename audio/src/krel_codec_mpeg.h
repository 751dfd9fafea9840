// "Krel MPEG Codec": MPEG audio layers II and III (MPEG-1, MPEG-2 lower
// rates, MPEG 2.5), bare or wrapped in RIFF WAVE (format tags 0x50, 0x55).
// Open finds the first frame by a two-frame sync rule, skips a Xing/Info
// frame and works out the length (the Xing frame count, an estimate from
// the frame size, or a scan of every frame in the accurate mode); reads
// decode one frame at a time into the PCM buffer, resynchronising byte by
// byte past damaged data and ID3v1 "TAG" blocks; seeks go by frame with
// nine frames of pre-roll. Compressed samples are only described (format
// 11) for the MPEG DSP codec units.
// Invariants (checkOpenInvariants) after a successful open: one wave format
// with 1 or 2 channels and a rate of the header table; frameBytes =
// channels x 2304; 0 < pcmBytesPerFrame <= channels x 2304; outside the
// compressed-sample mode the decoder is 16-byte aligned inside its
// allocation and pcmBufferBytes = channels x 1152 x 2 fits the 16-byte
// aligned PCM buffer of kPcmBufferBytes; frameOffsetCount <=
// frameOffsetCapacity.
#ifndef KREL_CODEC_MPEG_H
#define KREL_CODEC_MPEG_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_mpeg_decoder.h"
#include "audio/src/krel_soundi.h"

#include <cstdint>

namespace Krel {

class CodecMPEG : public Codec {
 public:
  static constexpr uint32_t kScanLimit = 4096;       // first-frame search without mode 0x8000
  static constexpr uint32_t kPcmBufferBytes = 4624;  // one frame of stereo PCM16 and alignment slack
  static constexpr int kPreRollFrames = 9;
  static constexpr int kBankPreRollFrames = 3;
  static constexpr uint32_t kFrameTableStep = 1000;  // frame-offset table growth
  static constexpr uint32_t kSeekPieceBytes = 4608;
  static constexpr int kMaxFrameBytes = 1792 + 4;  // largest checked frame with its header
  static constexpr int kId3v1Bytes = 128;
  // Tag type and name of a mid-stream rate change (data: the rate, float).
  static constexpr KREL_TAGTYPE kTagRateChange = 9;
  static constexpr const char *kRateChangeName = "Sample Rate Change";

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // Checks a candidate header against the codec's state: the layer lock,
  // the bank flags and, once the wave format exists, its channel count.
  // 0 with *out filled and the layer locked, or 25.
  KREL_RESULT checkHeader(const uint8_t bytes[4], MpegHeader *out);
  bool checkOpenInvariants() const;

  MpegDecoder *mDecoder = nullptr;
  void *mDecoderAlloc = nullptr;
  NamedSyncPoint *mSyncPoints = nullptr;
  int32_t mSyncPointCount = 0;
  uint32_t mPcmBytesPerFrame = 0;
  void *mPcmAlloc = nullptr;
  int32_t mExtraInstances = 0;
  int mLockedLayer = 0;  // 0 = none; set by the first header that passes

  // The Xing/Info frame's count, when it gave one.
  bool mXingFramesKnown = false;
  uint32_t mXingFrames = 0;
  // Frame starts relative to dataOffset, from the accurate-mode scan.
  uint32_t *mFrameOffsets = nullptr;
  uint32_t mFrameOffsetCount = 0;
  uint32_t mFrameOffsetCapacity = 0;
  // Bytes read past a frame by a verification on a file that cannot step
  // back: they are the next header candidate.
  uint8_t mPending[4] = {};
  int mPendingBytes = 0;
};

}  // namespace Krel

#endif
