// Shared by the tracker-module tests: modules made by a writer script of
// tests/tools from a JSON description, a fixture that opens songs on a
// system playing at 24000 Hz, and measures of rendered stereo.
#ifndef KREL_TEST_MUSIC_RENDER_H
#define KREL_TEST_MUSIC_RENDER_H

#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {

// At 24000 Hz and tempo 125 a tick lasts 480 samples; a row of speed 6,
// six ticks.
constexpr uint32_t kTick = 480;
constexpr uint32_t kRowSamples = 6 * kTick;

// A 32-value square wave of +-96, as the writers' "data".
inline const char *const kSquare =
    "[96,96,96,96,96,96,96,96,96,96,96,96,96,96,96,96,"
    "-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96]";

// The module tests/tools/<writer> writes for `json`, named `file`.
inline std::vector<uint8_t> writeModule(const std::string &writer, const std::string &file, const std::string &json) {
  const std::string dir = makeTempDir();
  std::ofstream(dir + "/song.json") << json;
  const std::string command = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/" + writer + "' '" + dir +
                              "/" + file + "' '" + dir + "/song.json'";
  EXPECT_TRUE(runCommand(command)) << json;
  return readFileBytes(dir + "/" + file);
}

// The sound `system` makes of the module `bytes` in memory, with `mode`
// besides the memory bit.
inline KREL_RESULT createModuleSound(SystemI *system, const std::vector<uint8_t> &bytes, KREL_MODE mode,
                                     SoundI **out) {
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bytes.size());
  return system->createSound(reinterpret_cast<const char *>(bytes.data()), KREL_MODE_FROM_MEMORY | mode, &info, out);
}

// Songs of the codec `Song` opened on a system at 24000 Hz; each one's
// invariants are checked when it is released.
template <typename Song>
class MusicSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    PlayingSystem::Options options;
    options.rate = 24000;
    ASSERT_EQ(mPlaying.start(options), KREL_OK);
  }
  void TearDown() override {
    for (Codec *codec : mCodecs) {
      EXPECT_TRUE(static_cast<Song *>(codec)->checkInvariants());
      codec->release();
    }
    mCodecs.clear();
    mPlaying.stop();
  }
  KREL_RESULT open(const std::vector<uint8_t> &bytes, KREL_MODE mode, Song **out,
                   KREL_SOUND_CREATE_INFO *info = nullptr, bool seekable = true) {
    mImages.push_back(bytes);
    Codec *codec = nullptr;
    const KREL_RESULT r =
        openCodec(Song::getDescription(), mImages.back(), mode, info, mPlaying.system, &codec, seekable);
    if (r == KREL_OK) mCodecs.push_back(codec);
    *out = static_cast<Song *>(codec);
    return r;
  }
  // Releases a song before the others.
  void close(Song *song) {
    for (size_t i = 0; i < mCodecs.size(); ++i) {
      if (mCodecs[i] != song) continue;
      mCodecs.erase(mCodecs.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_TRUE(song->checkInvariants());
      song->release();
      return;
    }
  }
  // Interleaved 16-bit stereo of `frames` frames read from the song.
  static std::vector<int16_t> render(Song *song, uint32_t frames) {
    std::vector<int16_t> pcm(frames * 2);
    uint32_t got = 0;
    EXPECT_EQ(song->readSong(pcm.data(), frames * 4, &got), KREL_OK);
    EXPECT_EQ(got, frames * 4);
    return pcm;
  }

  PlayingSystem mPlaying;
  std::vector<std::vector<uint8_t>> mImages;
  std::vector<Codec *> mCodecs;
};

// Zero crossings of one channel of interleaved stereo.
inline int crossings(const std::vector<int16_t> &pcm, int channel) {
  int n = 0;
  for (size_t i = 2 + channel; i < pcm.size(); i += 2) {
    if ((pcm[i - 2] < 0) != (pcm[i] < 0)) ++n;
  }
  return n;
}

// The largest magnitude of one channel over frames `from` to `to`.
inline int peak(const std::vector<int16_t> &pcm, int channel, size_t from = 0, size_t to = SIZE_MAX) {
  int p = 0;
  to = std::min(to, pcm.size() / 2);
  for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(static_cast<int>(pcm[2 * i + channel])));
  return p;
}

}  // namespace Krel

#endif
