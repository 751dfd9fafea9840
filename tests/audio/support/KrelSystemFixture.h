// What the system object's tests share: sounds of raw data from memory,
// the samples the WAV writer wrote, a fixture owning one system on the
// non-real-time NoSound output with the engine clock frozen and moved by
// the test, and user file callbacks over an image in memory whose open can
// be held.
// Invariants (SystemFixture): mSystem is set from SetUp to TearDown; every
// sound in mSounds is that system's and is released before it; the clock
// stays frozen from SetUp to TearDown. One test thread.
#ifndef KREL_SYSTEM_FIXTURE_H
#define KREL_SYSTEM_FIXTURE_H

#include "audio/src/krel.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Krel {

// A sound of `bytes` bytes of raw interleaved data made from memory on
// `system` (the data is copied) with `mode` added; null, with a test
// failure, when creation fails.
inline SoundI *createRawSound(SystemI *system, const void *data, uint32_t bytes, int channels, KREL_SOUND_FORMAT format,
                              int rate, KREL_MODE mode = 0) {
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = bytes;
  info.channels = channels;
  info.defaultFrequency = rate;
  info.format = format;
  SoundI *sound = nullptr;
  EXPECT_EQ(system->createSound(static_cast<const char *>(data), KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM | mode, &info,
                                &sound),
            KREL_OK);
  return sound;
}

// The 16-bit samples of a file the WAV writer wrote (after its 68-byte
// header); empty when it cannot be read.
inline std::vector<int16_t> wavWriterSamples(const std::string &path) {
  std::vector<int16_t> out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  std::fseek(f, 68, SEEK_SET);
  int16_t v;
  while (std::fread(&v, 2, 1, f) == 1) out.push_back(v);
  std::fclose(f);
  return out;
}

class SystemFixture : public ::testing::Test {
 protected:
  static constexpr int kNoSoundNRT = 4;
  static constexpr uint64_t kMs = 1000000;

  void SetUp() override {
    KREL_OS_Time_FreezeForTest(1);
    KREL_OS_Time_SetTestOffset(0);
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
  void TearDown() override {
    for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
    KREL_OS_Time_SetTestOffset(0);
    KREL_OS_Time_FreezeForTest(0);
  }
  // Moves the engine clock on by `ms`.
  void advance(uint64_t ms) {
    mOffset += ms * kMs;
    KREL_OS_Time_SetTestOffset(mOffset);
  }
  // A mono PCM16 sound of `frames` zero frames at `rate` with `mode` added
  // (a stream reads its data from mData), listed for release.
  SoundI *silentSound(uint32_t frames, int rate = 24000, KREL_MODE mode = 0) {
    mData.emplace_back(frames * 2u, 0);
    SoundI *sound = createRawSound(mSystem, mData.back().data(), frames * 2u, 1, KREL_SOUND_FORMAT_PCM16, rate, mode);
    if (sound) mSounds.push_back(sound);
    return sound;
  }

  // A sound the system makes of a file image in memory (its bytes kept
  // while it lives), listed for release; null when it fails.
  SoundI *soundFromMemory(const std::vector<uint8_t> &image, KREL_MODE mode = 0) {
    mData.push_back(image);
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(image.size());
    SoundI *sound = nullptr;
    const char *bytes = reinterpret_cast<const char *>(mData.back().data());
    if (mSystem->createSound(bytes, mode | KREL_MODE_FROM_MEMORY, &info, &sound) != KREL_OK) return nullptr;
    mSounds.push_back(sound);
    return sound;
  }

  SystemI *mSystem = nullptr;
  std::vector<SoundI *> mSounds;
  // Data of the sounds made from memory, kept while they live.
  std::vector<std::vector<uint8_t>> mData;
  uint64_t mOffset = 0;
};

// User file callbacks over `image`: the open says it has started, then
// waits while the gate is 0. One image at a time; its handles are read
// positions.
struct UserFileImage {
  static inline std::vector<uint8_t> image;
  static inline std::atomic<int> gate{1};
  static inline std::atomic<int> opening{0};

  static KREL_RESULT open(const char *, int, uint32_t *sizeOut, void **handleOut, void **) {
    opening.store(1);
    while (!gate.load()) KREL_OS_Time_Sleep(1);
    *sizeOut = static_cast<uint32_t>(image.size());
    *handleOut = new size_t(0);
    return KREL_OK;
  }
  static KREL_RESULT close(void *handle, void *) {
    delete static_cast<size_t *>(handle);
    return KREL_OK;
  }
  static KREL_RESULT read(void *handle, void *buffer, uint32_t bytes, uint32_t *readOut, void *) {
    size_t &at = *static_cast<size_t *>(handle);
    const size_t n = at + bytes <= image.size() ? bytes : image.size() - at;
    std::memcpy(buffer, image.data() + at, n);
    at += n;
    *readOut = static_cast<uint32_t>(n);
    return n < bytes ? KREL_ERR_FILE_EOF : KREL_OK;
  }
  static KREL_RESULT seek(void *handle, uint32_t position, void *) {
    *static_cast<size_t *>(handle) = position <= image.size() ? position : image.size();
    return KREL_OK;
  }
  // A creation record with these callbacks.
  static KREL_SOUND_CREATE_INFO info() {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.userOpen = open;
    info.userClose = close;
    info.userRead = read;
    info.userSeek = seek;
    return info;
  }
};

}  // namespace Krel

#endif
