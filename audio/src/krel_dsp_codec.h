// DSP codec units: resampler units whose blocks come from an embedded codec
// reading a compressed sample's memory through an embedded memory file.
// They are made in advance by a DSPCodecPool and lent to voices; a voice
// points a unit at its sound (setSound), steers it through the resampler's
// control record and gives it back when it stops.
// The unit's record read callback decodes one block: it applies a seek or
// loop-count request posted through the control record (each taken once,
// by serial), walks a sentence's entries, loops at the loop end with the
// loop count, and at the end of the data zeroes the rest and answers 22.
// Invariants (checkInvariants): the pool index lies in [0, pool count) and
// the pool's unit at that index is this unit; the embedded codec's file is
// the unit's memory file and its wave format the unit's own; pendingSeek
// is -1 or a frame of the sound; the sentence entry lies in
// [0, sentenceEntries) while a sentence plays.
// Threads: read runs on the mixer thread; setSound runs on the voice's
// thread while the unit is finished (not read).
#ifndef KREL_DSP_CODEC_H
#define KREL_DSP_CODEC_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_qpkvorbis.h"
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dsp_resampler.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_mpeg_decoder.h"

namespace Krel {

class DSPCodecPool;
class SoundI;

class DSPCodec : public DSPResampler {
 public:
  // The record "Krel DSP Codec" (channels 0, type 1000); the pool copies it
  // and sets the per-unit fields.
  static const KREL_DSP_DESCRIPTION_EX *getDescription();

  // Closes the embedded codec (its failure is returned, nothing else done),
  // then the resampler's release; freeObject 1 also frees the unit.
  KREL_RESULT release(int freeObject) override;
  bool checkInvariants() const override;

  // The embedded codec object of the unit's class.
  virtual Codec *codec() = 0;

  // Points the unit at compressed bytes described by `format`, with the
  // frame or block layout of `source`, the codec that opened them (its
  // flags, samples per block, block bytes, MPEG PCM bytes per frame):
  // memory file re-opened over the bytes, decode counters and buffered PCM
  // cleared, length and channels from the format. 25 when the format is
  // not the unit's source format or has more channels than the unit plays.
  KREL_RESULT setData(const void *data, uint32_t bytes, const KREL_CODEC_WAVEFORMAT &format, const Codec &source);
  // Points the unit at a sound kept compressed: setData from the sound (for
  // a sound playing a sequence, the sub-sound of its current entry; a
  // sub-sound without a codec uses its parent's) and remembers the sound
  // for sentence play. 33 without the sound's codec, 25 when the sound is
  // not kept compressed, else setData's result.
  KREL_RESULT setSound(SoundI *sound);

  MemoryFile mMemoryFile;
  KREL_CODEC_WAVEFORMAT mWaveFormat = {};
  KREL_SOUND_FORMAT mSourceFormat = KREL_SOUND_FORMAT_NONE;
  DSPCodecPool *mPool = nullptr;
  int mPoolIndex = -1;
  SoundI *mSound = nullptr;  // the sound set, or null
  int mSentenceEntry = 0;    // current entry of a sentence
  int mSentenceEntries = 0;  // 0 when the sound plays no sentence
  uint32_t decodePosition = 0;  // PCM frames of the sound decoded so far
  int32_t pendingSeek = -1;
  uint32_t seenSeekSerial = 0;
  uint32_t seenLoopSerial = 0;
};

// One class per pool kind; each holds its codec (and what the codec needs
// to decode without allocating) inline.
class DSPCodecMPEG : public DSPCodec {
 public:
  Codec *codec() override { return &mMpeg; }
  CodecMPEG mMpeg;
  MpegDecoder mDecoder;
};

class DSPCodecADPCM : public DSPCodec {
 public:
  Codec *codec() override { return &mWav; }
  CodecWav mWav;
};

class DSPCodecCELT : public DSPCodec {
 public:
  Codec *codec() override { return &mCelt; }
  CodecCELT mCelt;
};

class DSPCodecVorbis : public DSPCodec {
 public:
  Codec *codec() override { return &mVorbis; }
  CodecVorbis mVorbis;
};

class DSPCodecRaw : public DSPCodec {
 public:
  Codec *codec() override { return &mRaw; }
  CodecRaw mRaw;
};

// A codec unit of the record's implementation (1, 2, 4, 5, 6) for `system`,
// constructed in *unitInOut or in new persistent engine memory, initialised
// from the record, its create callback run. 37 for a null argument or
// another implementation, 43 without memory, else the record's failure
// (a unit made here is freed).
KREL_RESULT createCodecUnit(DSPSystem *system, const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut);

}  // namespace Krel

#endif
