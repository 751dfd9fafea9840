// A sound's release while other threads still work on it: the nonblocking
// worker opening it, and the stream thread decoding it.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;

void put16(std::vector<uint8_t> *v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t> *v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A mono PCM16 WAV file image of `frames` frames at 24000 Hz.
std::vector<uint8_t> wavImage(uint32_t frames) {
  std::vector<uint8_t> v;
  const uint32_t dataBytes = frames * 2u;
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  put32(&v, 36 + dataBytes);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(&v, 16);
  put16(&v, 1);
  put16(&v, 1);
  put32(&v, 24000);
  put32(&v, 48000);
  put16(&v, 2);
  put16(&v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  put32(&v, dataBytes);
  for (uint32_t i = 0; i < frames; ++i) put16(&v, (i * 37u + 11u) & 0xFFFF);
  return v;
}

// User file callbacks over one image; the open waits for the gate and
// says when it has started.
std::vector<uint8_t> sImage;
std::atomic<int> sGate{1};
std::atomic<int> sOpening{0};

KREL_RESULT gatedOpen(const char *, int, uint32_t *sizeOut, void **handleOut, void **) {
  sOpening.store(1);
  while (!sGate.load()) KREL_OS_Time_Sleep(1);
  *sizeOut = static_cast<uint32_t>(sImage.size());
  *handleOut = new size_t(0);
  return KREL_OK;
}
KREL_RESULT imageClose(void *handle, void *) {
  delete static_cast<size_t *>(handle);
  return KREL_OK;
}
KREL_RESULT imageRead(void *handle, void *buffer, uint32_t bytes, uint32_t *readOut, void *) {
  size_t &at = *static_cast<size_t *>(handle);
  const size_t n = at + bytes <= sImage.size() ? bytes : sImage.size() - at;
  std::memcpy(buffer, sImage.data() + at, n);
  at += n;
  *readOut = static_cast<uint32_t>(n);
  return n < bytes ? KREL_ERR_FILE_EOF : KREL_OK;
}
KREL_RESULT imageSeek(void *handle, uint32_t position, void *) {
  *static_cast<size_t *>(handle) = position <= sImage.size() ? position : sImage.size();
  return KREL_OK;
}

KREL_SOUND_CREATE_INFO imageInfo() {
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.userOpen = gatedOpen;
  info.userClose = imageClose;
  info.userRead = imageRead;
  info.userSeek = imageSeek;
  return info;
}

class KrelSoundRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    sGate.store(1);
    sOpening.store(0);
    sImage = wavImage(48000);
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
  void TearDown() override {
    sGate.store(1);
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
  }
  SystemI *mSystem = nullptr;
};

TEST_F(KrelSoundRelease, ReleasingANonblockingSoundWaitsForTheOpenInProgress) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  for (const KREL_MODE kind : {KREL_MODE(0), KREL_MODE(KREL_MODE_STREAM)}) {
    sGate.store(0);
    sOpening.store(0);
    KREL_SOUND_CREATE_INFO info = imageInfo();
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createSound("gated.wav", KREL_MODE_ASYNC_OPEN | kind, &info, &sound), KREL_OK);
    // The worker has taken the request and is inside the open.
    for (int i = 0; i < 5000 && !sOpening.load(); ++i) KREL_OS_Time_Sleep(1);
    ASSERT_TRUE(sOpening.load());
    std::atomic<int> done{0};
    KREL_RESULT result = KREL_ERR_INTERNAL;
    std::thread releaser([&] {
      result = sound->release(1);
      done.store(1);
    });
    KREL_OS_Time_Sleep(50);
    EXPECT_FALSE(done.load()) << kind;
    sGate.store(1);
    releaser.join();
    EXPECT_EQ(result, KREL_OK) << kind;
  }
}

TEST_F(KrelSoundRelease, ReleasingAPlayedStreamWaitsUntilTheStreamThreadHasLetGoOfIt) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  ASSERT_TRUE(mSystem->mStreamThreadRunning);
  for (int round = 0; round < 3; ++round) {
    KREL_SOUND_CREATE_INFO info = imageInfo();
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createStream("stream.wav", 0, &info, &sound), KREL_OK);
    ChannelI *channel = nullptr;
    ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(mSystem->update(), KREL_OK);
      KREL_OS_Time_Sleep(12);
    }
    // Kept, not freed, so that what the release left can be read.
    ASSERT_EQ(sound->release(0), KREL_OK);
    Stream *stream = static_cast<Stream *>(sound);
    EXPECT_NE(stream->mFlags & SoundI::FLAG_STREAM_STOPPED, 0u) << round;
    EXPECT_TRUE(stream->mStreamNode.isEmpty());
    sound->~SoundI();
    KREL_Memory_Free(sound);
  }
}

TEST_F(KrelSoundRelease, StreamsReleaseAtOnceWhereNoStreamThreadCouldHoldThem) {
  struct Case {
    const char *what;
    KREL_INITFLAGS flags;
    bool play;
  } const cases[] = {
      {"decoded from update, played", KREL_INIT_STREAM_FROM_UPDATE, true},
      {"stream thread, never played", 0, false},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(mSystem->init(4, c.flags, nullptr), KREL_OK) << c.what;
    KREL_SOUND_CREATE_INFO info = imageInfo();
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createStream("stream.wav", 0, &info, &sound), KREL_OK) << c.what;
    if (c.play) {
      ChannelI *channel = nullptr;
      ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK) << c.what;
      ASSERT_EQ(mSystem->update(), KREL_OK);
    }
    EXPECT_EQ(sound->release(1), KREL_OK) << c.what;
    ASSERT_EQ(mSystem->close(false), KREL_OK) << c.what;
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
}

TEST_F(KrelSoundRelease, PlayedStreamsReleasedWhileTheStreamThreadDecodesLeaveNothingBehind) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  // Small decode buffers keep the stream thread decoding ahead.
  KREL_SOUND_CREATE_INFO info = imageInfo();
  info.decodeBufferSize = 1024;
  for (int round = 0; round < 20; ++round) {
    SoundI *sounds[4] = {};
    for (SoundI *&sound : sounds) {
      ASSERT_EQ(mSystem->createStream("stream.wav", KREL_MODE_LOOP_FORWARD, &info, &sound), KREL_OK);
      ChannelI *channel = nullptr;
      ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
    }
    ASSERT_EQ(mSystem->update(), KREL_OK);
    KREL_OS_Time_Sleep(static_cast<uint32_t>(round % 4));
    for (SoundI *sound : sounds) ASSERT_EQ(sound->release(1), KREL_OK);
    EXPECT_TRUE(mSystem->mStreams.isEmpty());
    EXPECT_TRUE(mSystem->mStreamVoices.isEmpty());
  }
}

}  // namespace
