// "Krel MOD Codec": Amiga modules (ProTracker and its 1-32 channel
// relatives) played by the song engine. A file is a title, 31 sample
// headers, an order list of 128 pattern numbers, a signature naming the
// channel count, patterns of 64 rows of 4-byte cells and signed 8-bit
// sample data; each sample becomes a sound of its own.
// Invariants (CodecMOD::checkInvariants): the song's; once open the pattern
// count is the highest order-list entry + 1 (1..256), every pattern has 64
// rows and channels x 64 cells, and the order list names only those.
#ifndef KREL_CODEC_MOD_H
#define KREL_CODEC_MOD_H

#include "audio/src/krel_music_song.h"

#include <cstdint>

namespace Krel {

class CodecMOD : public MusicSong {
 public:
  static constexpr int kSamples = 31;
  static constexpr int kRows = 64;
  static constexpr int kMaxChannels = 32;
  static constexpr uint32_t kSignatureOffset = 1080;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
  // The channel count a signature names, or 0 for none the codec reads.
  static int channelsOfSignature(const uint8_t signature[4]);
  // A cell's 4 bytes as a note (the file's period as a 1-based note).
  static MusicNote convertCell(const uint8_t cell[4]);

  KREL_RESULT runTick(bool voices) override;
  void processRowTick(bool voices) override;
  void processEffectTick(bool voices) override;
  KREL_RESULT openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info);
  bool checkInvariants() const;

  MusicSample mSamples[kSamples] = {};

 private:
  KREL_RESULT loadSample(int index, const uint8_t header[30]);
  MusicSample *sampleOf(const MusicChannel *channel);
  MusicVirtualChannel *voiceOf(MusicChannel *channel);
};

}  // namespace Krel

#endif
