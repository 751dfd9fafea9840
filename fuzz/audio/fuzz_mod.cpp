// The MOD codec and its song engine under untrusted input: the header,
// sample headers, patterns and sample data over a memory file, then the
// song played through its voices and target unit (input layout in
// FuzzMusicSong.h).
#include "audio/src/krel_codec_mod.h"
#include "fuzz/audio/FuzzMusicSong.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzMusicSystem();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzzMusicSong<Krel::CodecMOD>(data, size, 1 << 20, Krel::CodecMOD::kMaxChannels, [](Krel::CodecMOD *, uint8_t) {});
}
