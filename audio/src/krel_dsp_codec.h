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

  // Takes back from the embedded codec what the unit and the pool own,
  // closes it (its failure is returned, nothing else done) and frees its
  // tags, closes the memory file, then the resampler's release; freeObject
  // 1 also frees the unit.
  KREL_RESULT release(int freeObject) override;
  bool checkInvariants() const override;
  // Frees the engine block the unit was built in (see mUnitAllocation).
  void destroy() override;
  // The class's object size under the DSP codec unit bit (0x8000), once
  // per report; the base class adds nothing.
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override;

  // The embedded codec object of the unit's class.
  virtual Codec *codec() = 0;

  // Points the unit at compressed bytes described by `format`, with the
  // frame or block layout of `source`, the codec that opened them (its
  // flags, samples per block, block bytes, MPEG PCM bytes per frame):
  // memory file re-opened over the bytes, decode counters and buffered PCM
  // cleared, length and channels from the format. 25 when the format is
  // not the unit's source format or has more channels than the unit plays.
  // `subSound` is the source's sub-sound the bytes are (a bank's set-up is
  // per sub-sound).
  KREL_RESULT setData(const void *data, uint32_t bytes, const KREL_CODEC_WAVEFORMAT &format, const Codec &source,
                      int subSound = 0);
  // Points the unit at a sound kept compressed: setData from the sound (for
  // a sound playing a sequence, the sub-sound of its current entry; a
  // sub-sound without a codec uses its parent's) and remembers the sound
  // for sentence play. 33 without the sound's codec, 25 when the sound is
  // not kept compressed, else setData's result.
  KREL_RESULT setSound(SoundI *sound);

  // The pool's per-kind work. attachCodec gives the embedded codec what it
  // decodes with (decoder, PCM buffer) at pool initialisation; detachCodec
  // takes back from the codec what the unit or the pool owns (file, wave
  // format, shared block, inline buffers) so that its close frees only its
  // own; prepareCodec copies the frame or block layout of `source` (for
  // its sub-sound mSourceSubSound); forgetData drops what the codec holds
  // of the data last set when the voice gives the unit back.
  virtual KREL_RESULT attachCodec() { return KREL_OK; }
  virtual void detachCodec();
  virtual void forgetData() {}
  virtual KREL_RESULT prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) = 0;

  // The record's read: `frames` frames of `channels` channels into out.
  KREL_RESULT decodeBlock(uint8_t *out, uint32_t frames, int channels);

  MemoryFile mMemoryFile;
  KREL_CODEC_WAVEFORMAT mWaveFormat = {};
  KREL_SOUND_FORMAT mSourceFormat = KREL_SOUND_FORMAT_NONE;
  DSPCodecPool *mPool = nullptr;
  int mPoolIndex = -1;
  SoundI *mSound = nullptr;  // the sound set, or null
  int mSentenceEntry = 0;    // current entry of a sentence
  int mSentenceEntries = 0;  // 0 when the sound plays no sentence
  int mSourceSubSound = 0;   // the source's sub-sound of the data set
  uint32_t decodePosition = 0;  // PCM frames of the sound decoded so far
  int32_t pendingSeek = -1;
  uint32_t seenSeekSerial = 0;
  uint32_t seenLoopSerial = 0;
  // The engine block holding the unit when the unit lies at an aligned
  // place inside it (createCodecUnit), else null.
  void *mUnitAllocation = nullptr;
  bool mFileOpen = false;  // mMemoryFile is open over the data

 protected:
  // setData's work on the codec alone (the sub-sound switch uses it too).
  KREL_RESULT loadData(const void *data, uint32_t bytes, const KREL_CODEC_WAVEFORMAT &format, const Codec &source,
                       int subSound);
  KREL_RESULT switchToSubSound(SoundI *sub);
  KREL_RESULT seekTo(uint32_t target);
  int nextSentenceEntry() const;
  // The object's `bytes` under 0x8000, once per report (null clears).
  KREL_RESULT countUnit(MemoryTracker *tracker, uint32_t bytes);
  // Ring storage inside the unit: `storage` of `capacity` bytes.
  static uint8_t *ringIn(uint8_t *storage, size_t capacity, size_t bytes) {
    return bytes <= capacity ? storage : nullptr;
  }
};

// Ring bytes of a pool unit: two blocks of stereo PCM16, the guard frames
// and the alignment slack.
constexpr size_t dspCodecRingBytes(uint32_t blockLength) { return (2u * blockLength + 16u) * 4u + 16u; }

// One class per pool kind; each holds its codec (and what the codec needs
// to decode without allocating) inline.
// The MPEG unit decodes through a one-frame PCM buffer of its own, so a
// read asked for fewer frames than a decoded frame holds stops short.
class DSPCodecMPEG : public DSPCodec {
 public:
  static constexpr uint32_t kBlockLength = 1152;
  static constexpr uint32_t kPcmBytes = 2 * 2304;  // one frame, two channels

  Codec *codec() override { return &mMpeg; }
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override { return countUnit(tracker, sizeof(*this)); }
  KREL_RESULT attachCodec() override;
  void detachCodec() override;
  KREL_RESULT prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) override;
  CodecMPEG mMpeg;
  MpegDecoder mDecoder;
  alignas(16) uint8_t mPcm[kPcmBytes] = {};
  alignas(16) uint8_t mRing[dspCodecRingBytes(kBlockLength)] = {};

 protected:
  uint8_t *embeddedRing(size_t bytes) override { return ringIn(mRing, sizeof(mRing), bytes); }
};

// IMA ADPCM: the WAV codec reads each block into the pool's shared block
// and decodes it into the unit's PCM buffer, sized at pool initialisation
// for the largest block the WAV codec accepts.
class DSPCodecADPCM : public DSPCodec {
 public:
  static constexpr uint32_t kBlockLength = 64;

  Codec *codec() override { return &mWav; }
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override { return countUnit(tracker, sizeof(*this)); }
  KREL_RESULT attachCodec() override;
  void detachCodec() override;
  KREL_RESULT prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) override;
  CodecWav mWav;
  uint32_t mPcmCapacity = 0;  // bytes of the PCM buffer behind mWav.mPcmBuffer
  alignas(16) uint8_t mRing[dspCodecRingBytes(kBlockLength)] = {};

 protected:
  uint8_t *embeddedRing(size_t bytes) override { return ringIn(mRing, sizeof(mRing), bytes); }
};

class DSPCodecCELT : public DSPCodec {
 public:
  static constexpr uint32_t kBlockLength = 512;
  static constexpr uint32_t kPcmBytes = 2048;  // one step of one or two channels

  Codec *codec() override { return &mCelt; }
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override { return countUnit(tracker, sizeof(*this)); }
  KREL_RESULT attachCodec() override;
  void detachCodec() override;
  KREL_RESULT prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) override;
  CodecCELT mCelt;
  alignas(16) uint8_t mPcm[kPcmBytes] = {};
  alignas(16) uint8_t mRing[dspCodecRingBytes(kBlockLength)] = {};

 protected:
  uint8_t *embeddedRing(size_t bytes) override { return ringIn(mRing, sizeof(mRing), bytes); }
};

// Header-less Vorbis: the source's framing, set-up key and seek table (a
// header-less Vorbis codec's own, or a QPK5 bank's for the sub-sound, from
// its set-up chunk); the ring is allocated by the resampler. The codec
// holds a use of its set-up while the unit is lent.
class DSPCodecVorbis : public DSPCodec {
 public:
  static constexpr uint32_t kBlockLength = 1024;

  Codec *codec() override { return &mVorbis; }
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override { return countUnit(tracker, sizeof(*this)); }
  KREL_RESULT prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) override;
  void forgetData() override { mVorbis.dropDecoder(); }
  CodecVorbis mVorbis;
};

class DSPCodecRaw : public DSPCodec {
 public:
  static constexpr uint32_t kBlockLength = 256;

  Codec *codec() override { return &mRaw; }
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override { return countUnit(tracker, sizeof(*this)); }
  KREL_RESULT prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) override;
  CodecRaw mRaw;
  alignas(16) uint8_t mRing[dspCodecRingBytes(kBlockLength)] = {};

 protected:
  uint8_t *embeddedRing(size_t bytes) override { return ringIn(mRing, sizeof(mRing), bytes); }
};

// A codec unit of the record's implementation (1, 2, 4, 5, 6) for `system`,
// constructed in *unitInOut or in new persistent engine memory, initialised
// from the record, its create callback run. 37 for a null argument or
// another implementation, 43 without memory, else the record's failure
// (a unit made here is freed).
KREL_RESULT createCodecUnit(DSPSystem *system, const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut);
// The object size of the unit class of a codec kind, or 0.
uint32_t dspCodecUnitSize(int kind);

}  // namespace Krel

#endif
