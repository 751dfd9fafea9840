// Shared by the tracker-module fuzz targets: one system for every input,
// and the run of one input through a song codec. Input layout: byte 0
// picks the mode (bit 0 measures the exact length, bit 1 float output,
// bit 2 seeks back by PCM after the first reads, bit 3 seeks to an order
// from byte 1), byte 1 the order and the speed factor's choice, the rest
// is the file. Each input opens the codec on the system, reads a few
// blocks, seeks, reads again, checks the song's invariants and releases it.
#ifndef KREL_FUZZ_MUSIC_SONG_H
#define KREL_FUZZ_MUSIC_SONG_H

#include "audio/src/krel.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_music_song.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

struct FuzzMusicSystem {
  Krel::SystemI *system = nullptr;
  Krel::PluginFactory *factory = nullptr;
};

// The system the inputs share: no-sound output, streams served by update.
inline FuzzMusicSystem &fuzzMusicSystem() {
  static FuzzMusicSystem shared;
  if (!shared.system) {
    constexpr int kNoSoundNRT = 4;
    FUZZ_CHECK(Krel_System_Create(&shared.system) == KREL_OK);
    FUZZ_CHECK(shared.system->setOutput(kNoSoundNRT) == KREL_OK);
    FUZZ_CHECK(shared.system->setDSPBufferSize(256, 4) == KREL_OK);
    FUZZ_CHECK(shared.system->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
    shared.factory = Krel::PluginFactory::create();
    FUZZ_CHECK(shared.factory);
  }
  return shared;
}

template <typename Song>
void fuzzReadSong(Song *song) {
  constexpr uint32_t kReadBytes = 4096;
  static uint8_t buffer[kReadBytes];
  for (int i = 0; i < 6; ++i) {
    uint32_t got = 0;
    FUZZ_CHECK(song->mDescription.read(&song->mState, buffer, kReadBytes, &got) == KREL_OK);
    FUZZ_CHECK(got == kReadBytes);
    FUZZ_CHECK(song->checkInvariants());
  }
}

// Opens `data` (after its two choice bytes) as a `Song` and plays it;
// `more` (song, choice byte) runs after the second reads of an open song.
template <typename Song, typename More>
int fuzzMusicSong(const uint8_t *data, size_t size, size_t maxInput, int maxChannels, More more) {
  using namespace Krel;
  if (size < 2 || size > maxInput) return 0;
  FuzzMusicSystem &shared = fuzzMusicSystem();
  const uint8_t modeByte = data[0];
  const uint8_t choice = data[1];
  const uint32_t length = static_cast<uint32_t>(size - 2);

  Codec *codec = nullptr;
  FUZZ_CHECK(shared.factory->createCodec(Song::getDescription(), &codec) == KREL_OK);
  File *file = fuzzMemoryFile(data + 2, length, 0);
  FUZZ_CHECK(file);
  KREL_MODE mode = 0;
  if (modeByte & 1) mode |= KREL_MODE_EXACT_LENGTH;
  if (modeByte & 2) mode |= KREL_MODE_MIXER_VOICE;
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = mode;
  codec->mSystem = shared.system;
  Song *song = static_cast<Song *>(codec);
  const KREL_RESULT opened = codec->mDescription.open(&codec->mState, mode, nullptr);
  if (opened == KREL_OK) {
    FUZZ_CHECK(song->checkInvariants());
    FUZZ_CHECK(song->mChannelCount >= 1 && song->mChannelCount <= maxChannels);
    if (choice & 0x80) {
      const float factors[4] = {0.5f, 2.0f, 0.0f, 1000.0f};
      song->setSpeed(factors[choice & 3]);
    }
    fuzzReadSong(song);
    if (modeByte & 4) {
      FUZZ_CHECK(song->setSongPosition(song->mPcmPosition / 2, KREL_TIMEUNIT_PCM) == KREL_OK);
      FUZZ_CHECK(song->checkInvariants());
    }
    if (modeByte & 8) {
      const KREL_RESULT r = song->setSongPosition(choice & 0x7F, 256);
      FUZZ_CHECK(r == KREL_OK || (r == KREL_ERR_FORMAT && (choice & 0x7F) >= song->mOrderCount));
    }
    fuzzReadSong(song);
    more(song, choice);
    uint32_t value = 0;
    for (KREL_TIMEUNIT unit : {256u, 512u, 1024u}) {
      FUZZ_CHECK(song->mDescription.getLength(&song->mState, &value, unit) == KREL_OK);
      FUZZ_CHECK(song->mDescription.getPosition(&song->mState, &value, unit) == KREL_OK);
    }
  }
  codec->release();
  FUZZ_CHECK(shared.system->checkInvariants());
  return 0;
}

#endif
