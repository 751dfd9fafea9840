// "Krel S3M Codec": Scream Tracker 3 modules ("SCRM") played by the song
// engine. A file is a little-endian header with 32 channel settings, an
// order list, parapointers (offsets / 16) to the instrument headers and to
// the packed patterns, an optional default-pan table, and unsigned 8- or
// 16-bit sample data, mono or stereo (all left samples, then all right);
// each sample becomes a sound of its own.
// Invariants (CodecS3M::checkInvariants): the song's; once open 1..32
// channels, at most 99 samples and 256 orders; every pattern has 64 rows,
// and its cells (channels x 64) unless it is one no order can name; the
// order list names patterns below the pattern count only, and its first
// order-count entries none of the markers 254 and 255.
#ifndef KREL_CODEC_S3M_H
#define KREL_CODEC_S3M_H

#include "audio/src/krel_music_song.h"

#include <cstdint>

namespace Krel {

class CodecS3M : public MusicSong {
 public:
  static constexpr int kSamples = 99;
  static constexpr int kRows = 64;
  static constexpr int kMaxChannels = 32;
  static constexpr int kFileChannels = kMaxChannels;
  static constexpr int kHeaderBytes = 96;
  static constexpr int kInstrumentBytes = 80;
  // Patterns numbered this high no order can name (254 and 255 are the
  // order list's markers): their cells are not read.
  static constexpr int kPlayablePatterns = 254;
  // Effect letters as the cells number them (A = 1 ... Z = 26).
  enum Effect : uint8_t {
    kSpeed = 1, kJump, kBreak, kVolumeSlide, kSlideDown, kSlideUp, kPortamento, kVibrato, kTremor,
    kArpeggio, kVibratoSlide, kPortamentoSlide, kOffset = 15, kRetrigger = 17, kTremolo,
    kSpecial, kTempo, kFineVibrato, kGlobalVolume, kPan = 24,
  };

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
  // A pattern's note byte in the song's numbering: 254 (cut) becomes 255,
  // 255 (none) 0, any other octave x 12 + semitone + 1.
  static uint8_t convertNote(uint8_t b);
  // The period of a 0-based note (held within the note table) for a
  // sample of `baseRate` Hz; the table's own value for a rate of 0.
  static int32_t periodOf(int note, uint32_t baseRate);
  // The song channel of each file channel (-1: none) and the channel count
  // the 32 setting bytes give: enabled channels (settings below 16) in
  // order of their setting byte, the file's order among equal ones.
  static int mapChannels(const uint8_t settings[kFileChannels], int map[kFileChannels]);

  KREL_RESULT runTick(bool voices) override;
  void processRowTick(bool voices) override;
  void processEffectTick(bool voices) override;
  float voiceVolumeScale() const override;
  KREL_RESULT openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info);
  bool checkInvariants() const;

  MusicSample mSamples[kSamples] = {};
  // The file offset of each sample's data (from its parapointer).
  uint32_t mSampleOffsets[kSamples] = {};
  int mChannelMap[kFileChannels] = {};
  bool mFastVolumeSlides = false;

 private:
  KREL_RESULT loadInstrument(int index, uint32_t offset, uint32_t fileSize);
  KREL_RESULT loadPattern(MusicPattern *pattern, uint32_t offset);
  KREL_RESULT loadSampleData(MusicSample *sample, uint32_t offset, bool stereo, bool sixteen);
  MusicSample *sampleOf(const MusicChannel *channel);
  MusicVirtualChannel *voiceOf(MusicChannel *channel);
  // Each sample's format bits (1 stereo, 2 16-bit) as its header gave them.
  uint8_t mSampleFormats[kSamples] = {};
};

}  // namespace Krel

#endif
