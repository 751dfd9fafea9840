// The XM codec and its song engine under untrusted input: the header,
// packed patterns, instruments with their envelopes, sample headers and
// delta-coded or Ogg Vorbis sample data over a memory file, then the song
// played through its voices and target unit (input layout in
// FuzzMusicSong.h) and, by bit 6 of the choice byte, a few ticks through
// its music channel.
#include "audio/src/krel_codec_xm.h"
#include "fuzz/audio/FuzzMusicSong.h"

using namespace Krel;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FuzzMusicSong::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzMusicSong::run<CodecXM>(data, size, [](CodecXM *xm, uint8_t choice) {
    if (!(choice & 0x40)) return;
    ChannelReal *real = nullptr;
    FUZZ_CHECK(MusicSong::getMusicChannelCallback(&xm->mState, &real) == KREL_OK && real);
    FUZZ_CHECK(real->start() == KREL_OK);
    for (int t = 0; t < 64; ++t) FUZZ_CHECK(real->update(0) == KREL_OK);
    real->setPaused(true);
    FUZZ_CHECK(real->update(0) == KREL_OK);
    real->setPaused(false);
    FUZZ_CHECK(real->stop() == KREL_OK);
    FUZZ_CHECK(xm->checkInvariants());
  });
  return 0;
}
