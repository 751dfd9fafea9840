// Shared by the tracker codecs' fuzz targets: each input opens one song
// codec over a memory file on one system, reads a few blocks, seeks,
// reads again, checks the song's invariants and releases it. Input
// layout: byte 0 picks the mode (bit 0 measures the exact length, bit 1
// float output, bit 2 seeks back by PCM after the first reads, bit 3
// seeks to an order from byte 1), byte 1 the order and the speed factor's
// choice, the rest is the file.
#ifndef KREL_FUZZ_MUSIC_SONG_H
#define KREL_FUZZ_MUSIC_SONG_H

#include "audio/src/krel.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_music_song.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Krel {

class FuzzMusicSong {
 public:
  static constexpr size_t kMaxInput = 1 << 20;

  static void initialize() {
    constexpr int kNoSoundNRT = 4;
    FUZZ_CHECK(Krel_System_Create(&system()) == KREL_OK);
    FUZZ_CHECK(system()->setOutput(kNoSoundNRT) == KREL_OK);
    FUZZ_CHECK(system()->setDSPBufferSize(256, 4) == KREL_OK);
    FUZZ_CHECK(system()->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
    factory() = PluginFactory::create();
    FUZZ_CHECK(factory());
  }

  // `Song` is the codec class: its description, its invariants and its
  // channel limit. `more` runs on the opened song with the choice byte,
  // after the reads.
  template <typename Song>
  static void run(const uint8_t *data, size_t size) {
    run<Song>(data, size, [](Song *, uint8_t) {});
  }
  template <typename Song, typename More>
  static void run(const uint8_t *data, size_t size, More more) {
    if (size < 2 || size > kMaxInput) return;
    const uint8_t modeByte = data[0];
    const uint8_t choice = data[1];
    const uint32_t length = static_cast<uint32_t>(size - 2);
    Codec *codec = nullptr;
    FUZZ_CHECK(factory()->createCodec(Song::getDescription(), &codec) == KREL_OK);
    File *file = fuzzMemoryFile(data + 2, length, 0);
    FUZZ_CHECK(file);
    KREL_MODE mode = 0;
    if (modeByte & 1) mode |= KREL_MODE_EXACT_LENGTH;
    if (modeByte & 2) mode |= KREL_MODE_MIXER_VOICE;
    codec->mFile = file;
    codec->mState.file = file;
    codec->mState.fileLength = length;
    codec->mMode = codec->mRequestedMode = mode;
    codec->mSystem = system();
    Song *song = static_cast<Song *>(codec);
    if (codec->mDescription.open(&codec->mState, mode, nullptr) == KREL_OK) {
      FUZZ_CHECK(song->checkInvariants());
      FUZZ_CHECK(song->mChannelCount >= 1 && song->mChannelCount <= Song::kMaxChannels);
      if (choice & 0x80) {
        const float factors[4] = {0.5f, 2.0f, 0.0f, 1000.0f};
        song->setSpeed(factors[choice & 3]);
      }
      readSome(song);
      if (modeByte & 4) {
        FUZZ_CHECK(song->setSongPosition(song->mPcmPosition / 2, KREL_TIMEUNIT_PCM) == KREL_OK);
        FUZZ_CHECK(song->checkInvariants());
      }
      if (modeByte & 8) {
        const KREL_RESULT r = song->setSongPosition(choice & 0x7F, 256);
        FUZZ_CHECK(r == KREL_OK || (r == KREL_ERR_FORMAT && (choice & 0x7F) >= song->mOrderCount));
      }
      readSome(song);
      uint32_t value = 0;
      for (KREL_TIMEUNIT unit : {256u, 512u, 1024u}) {
        FUZZ_CHECK(song->mDescription.getLength(&song->mState, &value, unit) == KREL_OK);
        FUZZ_CHECK(song->mDescription.getPosition(&song->mState, &value, unit) == KREL_OK);
      }
      more(song, choice);
    }
    codec->release();
    FUZZ_CHECK(system()->checkInvariants());
  }

 private:
  static constexpr uint32_t kReadBytes = 4096;
  static constexpr int kReads = 6;

  static SystemI *&system() {
    static SystemI *sSystem = nullptr;
    return sSystem;
  }
  static PluginFactory *&factory() {
    static PluginFactory *sFactory = nullptr;
    return sFactory;
  }
  template <typename Song>
  static void readSome(Song *song) {
    static uint8_t buffer[kReadBytes];
    for (int i = 0; i < kReads; ++i) {
      uint32_t got = 0;
      FUZZ_CHECK(song->mDescription.read(&song->mState, buffer, kReadBytes, &got) == KREL_OK);
      FUZZ_CHECK(got == kReadBytes);
      FUZZ_CHECK(song->checkInvariants());
    }
  }
};

}  // namespace Krel

#endif
