// "Krel FLAC Codec": FLAC files through libFLAC's stream decoder, which
// reads the codec's Krel::File through callbacks. Each decoded frame is
// interleaved into the base's PCM buffer (8-bit samples as bytes, 16-bit as
// little-endian words, 24-bit packed in three bytes) and the codec base
// serves reads from there. The buffer holds the stream's largest block
// (STREAMINFO's maximum block size), so no frame loses samples. Other bit
// depths are refused at open. Vorbis comments become tags of type 3. A read
// that finds no data yet (21) is passed on and decoding resumes after the
// last frame delivered.
// libFLAC allocates from the C heap; the codec's own buffers come from the
// engine pool.
// Invariants after a successful open (checkOpenInvariants): the decoder and
// the one wave format exist; the format is PCM8, PCM16 or PCM24; channels
// 1..8; frameBytes = channels x bytes per sample; the PCM buffer holds
// mBlockFrames whole frames; mFrameBytesDecoded <= mPcmBufferBytes.
#ifndef KREL_CODEC_FLAC_H
#define KREL_CODEC_FLAC_H

#include "audio/src/krel_codec.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>

namespace Krel {

class CodecFLAC : public Codec {
 public:
  static constexpr KREL_TAGTYPE kTagVorbisComment = 3;
  // Comments of this many bytes or more are not kept as tags.
  static constexpr uint32_t kMaxCommentBytes = 4096;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  bool checkOpenInvariants() const;

  FLAC__StreamDecoder *mDecoder = nullptr;
  // A seek decoded the target frame into the buffer; the next read
  // delivers it without decoding.
  bool mFrameReady = false;
  // STREAMINFO arrived during open.
  bool mHaveStreamInfo = false;
  // Bytes of the frame the write callback put in the buffer last; 0 before
  // each decode, so that a decode that writes nothing delivers nothing.
  uint32_t mFrameBytesDecoded = 0;
  // Frames the PCM buffer holds (STREAMINFO's maximum block size).
  uint32_t mBlockFrames = 0;
  // STREAMINFO's bits per sample and the total sample count (0: unknown).
  uint32_t mBitsPerSample = 0;
  uint64_t mTotalSamples = 0;
  // The file's result for the decoder's last read (22 at its end).
  KREL_RESULT mLastReadResult = KREL_OK;
  // The byte after the last frame decoded: where decoding resumes after a
  // read that found no data yet (21).
  uint64_t mResumeByte = 0;
};

}  // namespace Krel

#endif
