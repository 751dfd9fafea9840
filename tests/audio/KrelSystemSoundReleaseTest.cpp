// A sound's release while other threads still work on it: the nonblocking
// worker opening it, and the stream thread decoding it.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;

// A mono PCM16 WAV file image of `frames` frames at 24000 Hz.
std::vector<uint8_t> wavImage(uint32_t frames) {
  std::vector<uint8_t> samples;
  for (uint32_t i = 0; i < frames; ++i) put16(&samples, (i * 37u + 11u) & 0xFFFF);
  return pcmWave(1, 24000, 16, samples);
}

using Image = UserFileImage;

class KrelSoundRelease : public ::testing::Test {
 protected:
  // The gate and the opening flag are static and outlive a test, so each test starts with the gate
  // open and no open under way. The image holds 48000 frames, two seconds at 24000 Hz.
  void SetUp() override {
    Image::gate.store(1);
    Image::opening.store(0);
    Image::image = wavImage(48000);
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
  // The gate is opened first: an assertion that failed while it was shut leaves the worker inside
  // the open, and the system's release must not meet it there.
  void TearDown() override {
    Image::gate.store(1);
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
  }
  SystemI *mSystem = nullptr;
};

TEST_F(KrelSoundRelease, ReleasingANonblockingSoundWaitsForTheOpenInProgress) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  for (const KREL_MODE kind : {KREL_MODE(0), KREL_MODE(KREL_MODE_STREAM)}) {
    // The gate is shut before the request is made, or the worker could finish the open first. The
    // flag is cleared too, since the second pass would otherwise see the one the first pass set.
    Image::gate.store(0);
    Image::opening.store(0);
    KREL_SOUND_CREATE_INFO info = Image::info();
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createSound("gated.wav", KREL_MODE_ASYNC_OPEN | kind, &info, &sound), KREL_OK);
    // The worker has taken the request and is inside the open.
    for (int i = 0; i < 5000 && !Image::opening.load(); ++i) KREL_OS_Time_Sleep(1);
    ASSERT_TRUE(Image::opening.load());
    std::atomic<int> done{0};
    KREL_RESULT result = KREL_ERR_INTERNAL;
    // The plain variable result is read only after join(), which orders the thread's write before
    // the read; done is atomic because it is read while the thread runs.
    std::thread releaser([&] {
      result = sound->release(1);
      done.store(1);
    });
    KREL_OS_Time_Sleep(50);
    EXPECT_FALSE(done.load()) << kind;
    // This must come before join(): the release waits for the open, the open waits for the gate,
    // and join() would never return.
    Image::gate.store(1);
    releaser.join();
    EXPECT_EQ(result, KREL_OK) << kind;
  }
}

TEST_F(KrelSoundRelease, ReleasingAPlayedStreamWaitsUntilTheStreamThreadHasLetGoOfIt) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  ASSERT_TRUE(mSystem->mStreamThreadRunning);
  for (int round = 0; round < 3; ++round) {
    KREL_SOUND_CREATE_INFO info = Image::info();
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
    // release(0) leaves the object's memory in place, so its flags and list node can still be read
    // here. The destructor and the free then follow by hand, in that order.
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
    KREL_SOUND_CREATE_INFO info = Image::info();
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createStream("stream.wav", 0, &info, &sound), KREL_OK) << c.what;
    if (c.play) {
      ChannelI *channel = nullptr;
      ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK) << c.what;
      ASSERT_EQ(mSystem->update(), KREL_OK);
    }
    EXPECT_EQ(sound->release(1), KREL_OK) << c.what;
    // The init flags differ from case to case, so the system is closed and given its output again
    // before the next init.
    ASSERT_EQ(mSystem->close(false), KREL_OK) << c.what;
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
}

TEST_F(KrelSoundRelease, PlayedStreamsReleasedWhileTheStreamThreadDecodesLeaveNothingBehind) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  // Small decode buffers keep the stream thread decoding ahead.
  KREL_SOUND_CREATE_INFO info = Image::info();
  info.decodeBufferSize = 1024;
  for (int round = 0; round < 20; ++round) {
    SoundI *sounds[4] = {};
    for (SoundI *&sound : sounds) {
      // Looping keeps the streams from running out, so each release meets a stream that is still
      // playing.
      ASSERT_EQ(mSystem->createStream("stream.wav", KREL_MODE_LOOP_FORWARD, &info, &sound), KREL_OK);
      ChannelI *channel = nullptr;
      ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
    }
    ASSERT_EQ(mSystem->update(), KREL_OK);
    // Waits of 0 to 3 ms in turn let the releases fall at different points of the stream thread's
    // work.
    KREL_OS_Time_Sleep(static_cast<uint32_t>(round % 4));
    for (SoundI *sound : sounds) ASSERT_EQ(sound->release(1), KREL_OK);
    EXPECT_TRUE(mSystem->mStreams.isEmpty());
    EXPECT_TRUE(mSystem->mStreamVoices.isEmpty());
  }
}

}  // namespace
