// "Krel Ogg Vorbis Codec": Ogg Vorbis files, plain or as the data chunk of a
// RIFF WAVE file with format tag 0x6750, decoded to 16-bit PCM through
// libvorbisfile over the codec's engine file. Chained streams report each
// link's comments as tags once; 6- and 8-channel frames are reordered from
// Vorbis order to the engine's (FL, FR, C, LFE, RL, RR, SL, SR). A file
// that has no data yet (21) gives 21, not the end; the next read goes on.
// Memory: the distribution's libvorbisfile allocates from the C heap and
// offers no allocation hooks, so its buffers are not counted; the decoder
// byte counter holds only what the codec itself allocates for the decoder.
// Invariants (checkInvariants): while open, the wave format is the codec's
// own record with 1-255 channels and frameBytes = channels x 2; mSyncPoints
// is null exactly when mSyncPointCount is 0; the source's file is the
// codec's file.
#ifndef KREL_CODEC_OGGVORBIS_H
#define KREL_CODEC_OGGVORBIS_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_soundi.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>

namespace Krel {

class File;

// What the library reads: the codec's file between `start` and `end`
// (end kUnknown: to the file's end). Positions the library sees are
// relative to `start`, so a RIFF wrapper's chunks around the Ogg data stay
// out of its view. Invariant: start <= end.
struct OggVorbisSource {
  File *file;
  uint32_t start;
  uint32_t end;
  // The last read found no bytes yet (the file starved); the library saw a
  // read error it can retry.
  bool starved;
};

class CodecOggVorbis : public Codec {
 public:
  static constexpr uint16_t kRiffFormatTag = 0x6750;
  static constexpr KREL_TAGTYPE kTagComment = 3;
  // The library's out-of-memory result (an engine build of it reports one).
  static constexpr int kLibraryOutOfMemory = -139;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
  // The callbacks handed to ov_open_callbacks; the data source is an
  // OggVorbisSource over the codec's Krel::File.
  static ov_callbacks fileCallbacks();
  // Vorbis channel order to the engine's, in place, for `frames` frames.
  static void reorderChannels(int16_t *samples, uint32_t frames, int channels);
  bool checkInvariants() const;

  OggVorbis_File mVorbisFile = {};
  OggVorbisSource mSource = {};
  bool mOpen = false;
  KREL_CODEC_WAVEFORMAT mWaveFormat = {};
  uint32_t mDecoderBytes = 0;
  bool mMemoryCounted = false;
  int32_t mSyncPointCount = 0;
  NamedSyncPoint *mSyncPoints = nullptr;
};

}  // namespace Krel

#endif
