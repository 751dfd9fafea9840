// The MOD codec and its song engine under untrusted input: the header,
// sample headers, patterns and sample data over a memory file, then the
// song played through its voices and target unit (input layout:
// fuzz/audio/FuzzMusicSong.h).
#include "audio/src/krel_codec_mod.h"
#include "fuzz/audio/FuzzMusicSong.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Krel::FuzzMusicSong::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Krel::FuzzMusicSong::run<Krel::CodecMOD>(data, size);
  return 0;
}
