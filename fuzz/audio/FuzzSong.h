// Shared by the tracker song fuzz targets: opens a song codec over a
// memory file, reads a few blocks (each running the song's ticks through
// its voices), seeks as the input asks, reads again, asks for its lengths
// and positions and releases it, checking the song's invariants (its
// class's checkInvariants) after every step.
#ifndef KREL_FUZZ_SONG_H
#define KREL_FUZZ_SONG_H

#include "audio/src/krel_music_song.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <initializer_list>

// What one input asks of the song.
struct FuzzSongPlan {
  KREL_MODE mode = 0;
  int speed = -1;         // -1 none, else the factor 0.5, 2, 0 or 1000 by its low 2 bits
  bool seekBack = false;  // by PCM to half the position the first reads reached
  int order = -1;         // -1 none, else a seek to this order
};

template <typename Song>
void fuzzSongReads(Song *song, uint8_t *buffer, uint32_t bytes, int reads) {
  for (int i = 0; i < reads; ++i) {
    uint32_t got = 0;
    FUZZ_CHECK(song->mDescription.read(&song->mState, buffer, bytes, &got) == KREL_OK);
    FUZZ_CHECK(got == bytes);
    FUZZ_CHECK(song->checkInvariants());
  }
}

// `opened` checks the song once it is open. Seeks go through the codec's
// own set-position callback.
template <typename Song, typename Opened>
void fuzzSong(Krel::SystemI *system, Krel::PluginFactory *factory, KREL_CODEC_DESCRIPTION_EX *description,
              const uint8_t *bytes, uint32_t length, const FuzzSongPlan &plan, Opened opened) {
  constexpr uint32_t kReadBytes = 4096;
  constexpr int kReads = 6;
  Krel::Codec *codec = nullptr;
  FUZZ_CHECK(factory->createCodec(description, &codec) == KREL_OK);
  Krel::File *file = fuzzMemoryFile(bytes, length, 0);
  FUZZ_CHECK(file);
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = plan.mode;
  codec->mSystem = system;
  Song *song = static_cast<Song *>(codec);
  if (codec->mDescription.open(&codec->mState, plan.mode, nullptr) == KREL_OK) {
    FUZZ_CHECK(song->checkInvariants());
    opened(song);
    static uint8_t buffer[kReadBytes];
    if (plan.speed >= 0) {
      const float factors[4] = {0.5f, 2.0f, 0.0f, 1000.0f};
      song->setSpeed(factors[plan.speed & 3]);
    }
    fuzzSongReads(song, buffer, kReadBytes, kReads);
    auto setPosition = [&](uint32_t position, KREL_TIMEUNIT unit) {
      return song->mDescription.setPosition(&song->mState, 0, position, unit);
    };
    if (plan.seekBack) {
      FUZZ_CHECK(setPosition(song->mPcmPosition / 2, KREL_TIMEUNIT_PCM) == KREL_OK);
      FUZZ_CHECK(song->checkInvariants());
    }
    if (plan.order >= 0) {
      const KREL_RESULT r = setPosition(static_cast<uint32_t>(plan.order), 256);
      FUZZ_CHECK(r == KREL_OK || (r == KREL_ERR_FORMAT && plan.order >= song->mOrderCount));
    }
    fuzzSongReads(song, buffer, kReadBytes, kReads);
    uint32_t value = 0;
    for (KREL_TIMEUNIT unit : {256u, 512u, 1024u}) {
      FUZZ_CHECK(song->mDescription.getLength(&song->mState, &value, unit) == KREL_OK);
      FUZZ_CHECK(song->mDescription.getPosition(&song->mState, &value, unit) == KREL_OK);
    }
  }
  codec->release();
  FUZZ_CHECK(system->checkInvariants());
}

#endif
