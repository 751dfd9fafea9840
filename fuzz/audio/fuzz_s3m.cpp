// The S3M codec and its song engine under untrusted input: the header,
// channel settings, order list, instrument headers, packed patterns and
// sample data over a memory file, then the song played through its voices
// and target unit (input layout: fuzz/audio/FuzzMusicSong.h).
#include "audio/src/krel_codec_s3m.h"
#include "fuzz/audio/FuzzMusicSong.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Krel::FuzzMusicSong::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Krel::FuzzMusicSong::run<Krel::CodecS3M>(data, size);
  return 0;
}
