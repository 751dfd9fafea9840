// "Krel XM Codec": FastTracker 2 modules played by the song engine. A file
// is a header with the order list, packed patterns of up to 65535 rows,
// then instruments of up to 16 samples each with a 96-note key map, volume
// and pan envelopes, fade-out and auto-vibrato; sample data is delta-coded
// 8- or 16-bit PCM or an Ogg Vorbis stream. Frequencies are linear or
// Amiga periods. The song can also be driven tick by tick through its
// ChannelMusic.
// Invariants (CodecXM::checkInvariants): the song's; once open the pattern
// array has max(header count, highest played order entry + 1) entries, each
// of 0..65535 rows and null cells or rows x channels of them (all patterns
// together at most kMaxCells); at most 128 instruments, each with at most
// 16 samples; envelopes have at most 12 points with values 0..64 and a
// type of 0 below 2 points; the sample pointers name every used sample of
// every instrument once, in order.
#ifndef KREL_CODEC_XM_H
#define KREL_CODEC_XM_H

#include "audio/src/krel_music_song.h"

#include <cstdint>

namespace Krel {

struct XMSample : MusicSample {
  uint8_t pan;  // 0..255
  int32_t relativeNote;
  int32_t finetune;  // -128..127
  uint32_t byteLength;
  uint8_t format;  // 1 8-bit, 2 16-bit
};

struct XMEnvelopePoint {
  uint16_t tick;
  uint16_t value;  // 0..64
};

struct XMEnvelope {
  uint8_t type;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t count;
  XMEnvelopePoint points[12];
  uint8_t sustain, loopStart, loopEnd;
};

struct XMInstrument {
  char name[22];
  int32_t sampleCount;
  XMSample samples[16];
  uint8_t keyMap[96];  // sample per note; 16 or more: none
  XMEnvelope volume;
  XMEnvelope pan;
  uint8_t vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
  int32_t fadeOut;  // doubled
};

class CodecXM : public MusicSong {
 public:
  static constexpr int kMaxInstruments = 128;
  static constexpr int kSamplesPerInstrument = 16;
  static constexpr int kEnvelopePoints = 12;
  static constexpr int kKeyOff = 255;
  // Cells the patterns with data may hold together (a FastTracker song
  // holds at most 256 x 256 x 32).
  static constexpr uint32_t kMaxCells = 1u << 22;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // Period of real note `r` (clamped to the note table) with finetune
  // `finetune` by the linear or Amiga rule.
  static int32_t periodOf(int r, int finetune, bool linear);
  // The running sums of delta-coded data, in place: bytes, or 16-bit
  // little-endian values (an odd last byte stays).
  static void undelta8(uint8_t *data, uint32_t bytes);
  static void undelta16(uint8_t *data, uint32_t bytes);
  // Unpacks `bytes` bytes of packed cells into rows x channels cells; the
  // cells past the data stay empty.
  static void unpackPattern(const uint8_t *packed, uint32_t bytes, MusicNote *cells, uint32_t count);

  KREL_RESULT runTick(bool voices) override;
  KREL_RESULT openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info);
  void closeFile();
  bool checkInvariants() const;

  XMInstrument *instruments() const { return static_cast<XMInstrument *>(mInstruments); }

  XMSample **mSamplePointers = nullptr;
  ChannelPool *mPoolReference = nullptr;
  uint8_t mGlobalSlideMemory = 0;

 private:
  KREL_RESULT readPatterns(uint32_t fileSize, int headerPatterns);
  KREL_RESULT readInstrument(XMInstrument *instrument, int index, uint8_t **scratch, uint32_t *scratchBytes,
                             uint32_t fileSize);
  KREL_RESULT applyLoop(XMSample *sample, KREL_MODE mode);
  KREL_RESULT loadSampleData(XMSample *sample, KREL_MODE placeholderMode, uint8_t **scratch, uint32_t *scratchBytes);
  void processRow(bool voices);
  void processEffects();
  const MusicNote &cellAt(int channel) const;
  XMInstrument *instrumentOf(const MusicChannel *channel) const;
  XMSample *sampleOf(const MusicChannel *channel, XMInstrument *instrument) const;
  static XMSample *xmSample(MusicVirtualChannel *voice);
  // The instrument byte's restart of the voice, then the volume column.
  void instrumentHandling(const MusicNote &cell, MusicChannel *channel, MusicVirtualChannel *voice, XMSample *sample);
  void volumeColumnRow(uint8_t value, MusicChannel *channel, MusicVirtualChannel *voice);
  void envelopeStep(const XMEnvelope &envelope, MusicEnvelopeState *state, MusicVirtualChannel *voice, uint8_t flag);
  void autoVibrato(XMInstrument *instrument, MusicVirtualChannel *voice);
  void vibrato(MusicChannel *channel, MusicVirtualChannel *voice, bool advance);
  void tremor(MusicChannel *channel, MusicVirtualChannel *voice);
  void volumeSlide(MusicChannel *channel, MusicVirtualChannel *voice);
  KREL_RESULT updateXMVoice(MusicVirtualChannel *voice, MusicChannel *channel);
  MusicVirtualChannel *voiceOf(MusicChannel *channel);
  bool linear() const { return (mFormatFlags & 1) != 0; }
};

}  // namespace Krel

#endif
