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
#include "fuzz/audio/FuzzSong.h"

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
  // before the reads.
  template <typename Song>
  static void run(const uint8_t *data, size_t size) {
    run<Song>(data, size, [](Song *, uint8_t) {});
  }
  template <typename Song, typename More>
  static void run(const uint8_t *data, size_t size, More more) {
    if (size < 2 || size > kMaxInput) return;
    const uint8_t modeByte = data[0];
    const uint8_t choice = data[1];
    FuzzSongPlan plan;
    if (modeByte & 1) plan.mode |= KREL_MODE_EXACT_LENGTH;
    if (modeByte & 2) plan.mode |= KREL_MODE_MIXER_VOICE;
    if (choice & 0x80) plan.speed = choice & 3;
    plan.seekBack = (modeByte & 4) != 0;
    if (modeByte & 8) plan.order = choice & 0x7F;
    fuzzSong<Song>(system(), factory(), Song::getDescription(), data + 2, static_cast<uint32_t>(size - 2), plan,
                   [&](Song *song) {
                     FUZZ_CHECK(song->mChannelCount >= 1 && song->mChannelCount <= Song::kMaxChannels);
                     more(song, choice);
                   });
  }

 private:
  static SystemI *&system() {
    static SystemI *sSystem = nullptr;
    return sSystem;
  }
  static PluginFactory *&factory() {
    static PluginFactory *sFactory = nullptr;
    return sFactory;
  }
};

}  // namespace Krel

#endif
