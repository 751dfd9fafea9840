#include "audio/src/krel.h"
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"
#include "tests/audio/support/KrelFailingMemory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;
constexpr int kWavWriterNRT = 5;

// A software output whose samples hold one channel: every multichannel
// sound becomes a container of mono parts.
int oneChannel(KREL_OUTPUT_STATE *, KREL_MODE, KREL_SOUND_FORMAT) { return 1; }

// Interleaved PCM16 frames with a different value in every slot.
std::vector<uint8_t> pcm16(int channels, uint32_t frames, uint32_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(frames) * channels * 2);
  for (size_t i = 0; i < v.size() / 2; ++i) {
    const uint32_t x = static_cast<uint32_t>(i) * 7919u + seed * 31337u + 5u;
    v[2 * i] = static_cast<uint8_t>(x);
    v[2 * i + 1] = static_cast<uint8_t>(x >> 9);
  }
  return v;
}

std::string tempPath(const std::string &name) {
  const std::string folder = ::testing::TempDir() + "krel_container_" + std::to_string(getpid());
  mkdir(folder.c_str(), 0700);
  return folder + "/" + name;
}

class KrelSystemContainer : public ::testing::Test {
 protected:
  void start(int output = kNoSoundNRT, int speakerMode = -1) {
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(output), KREL_OK);
    if (output == kWavWriterNRT) {
      mOut = tempPath("container.wav");
      ASSERT_EQ(static_cast<OutputWavWriterNRT *>(mSystem->output())->setFileName(mOut.c_str()), KREL_OK);
    }
    if (speakerMode >= 0) {
      ASSERT_EQ(mSystem->setSpeakerMode(speakerMode), KREL_OK);
    }
    ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
    ASSERT_NE(mSystem->mSoftware, nullptr);
    mSystem->mSoftware->mDescription.setGetSampleChannelLimit(oneChannel);
  }
  void TearDown() override {
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
  }
  Sample *fromMemory(const std::vector<uint8_t> &data, int channels, KREL_MODE extra = 0) {
    SoundI *sound = createRawSound(mSystem, data.data(), static_cast<uint32_t>(data.size()), channels,
                                   KREL_SOUND_FORMAT_PCM16, 24000, extra);
    return sound ? sound->asSample() : nullptr;
  }
  // The bytes of a locked region, checking the lock's shape.
  std::vector<uint8_t> lockedBytes(Sample *sample, uint32_t offset, uint32_t length, uint32_t expected) {
    void *p1 = nullptr, *p2 = reinterpret_cast<void *>(1);
    uint32_t l1 = 0, l2 = 7;
    EXPECT_EQ(sample->lock(offset, length, &p1, &p2, &l1, &l2), KREL_OK);
    EXPECT_EQ(p1, mSystem->mScratchBlock.address);
    EXPECT_EQ(l1, expected);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    std::vector<uint8_t> out;
    if (p1) out.assign(static_cast<uint8_t *>(p1), static_cast<uint8_t *>(p1) + l1);
    if (p1 && l1) {
      EXPECT_EQ(sample->unlock(p1, p2, l1, l2), KREL_OK);
    }
    return out;
  }
  // What the software mix of every part holds, re-interleaved.
  static std::vector<uint8_t> partsInterleaved(Sample *sample) {
    const int n = sample->mSubSampleCount;
    std::vector<uint8_t> out(sample->mLengthBytes);
    for (int c = 0; c < n; ++c) {
      const auto *part = static_cast<SampleSoftware *>(sample->mSubSamples[c]);
      const auto *data = static_cast<const uint8_t *>(part->mData);
      for (uint32_t i = 0; i + 1 < part->mLengthBytes; i += 2) {
        out[(i / 2 * n + c) * 2] = data[i];
        out[(i / 2 * n + c) * 2 + 1] = data[i + 1];
      }
    }
    return out;
  }
  SystemI *mSystem = nullptr;
  std::string mOut;
};

}  // namespace

// Two- and six-channel data from memory fill containers of mono parts;
// the locks hand the interleaved data back bit for bit, 16384 bytes at
// most at a time, and what is written through them lands in the parts.
TEST_F(KrelSystemContainer, MultichannelDataFromMemoryRoundTripsThroughTheInterleaveBuffer) {
  start();
  struct Case {
    int channels;
    uint32_t frames;
    uint32_t firstLock;  // whole frames within 16384 bytes
  };
  for (const Case c : {Case{2, 6000, 16384}, Case{6, 2000, 16380}}) {
    const std::vector<uint8_t> data = pcm16(c.channels, c.frames, 1);
    Sample *sample = fromMemory(data, c.channels);
    ASSERT_NE(sample, nullptr) << c.channels;
    ASSERT_EQ(sample->mSubSampleCount, c.channels);
    EXPECT_EQ(sample->mLengthBytes, data.size());
    EXPECT_TRUE(sample->checkInvariants());
    EXPECT_EQ(partsInterleaved(sample), data) << c.channels;

    std::vector<uint8_t> read = lockedBytes(sample, 0, 0xFFFFFFFFu, c.firstLock);
    const uint32_t rest = static_cast<uint32_t>(data.size()) - c.firstLock;
    const std::vector<uint8_t> tail = lockedBytes(sample, c.firstLock, 0xFFFFFFFFu, rest);
    read.insert(read.end(), tail.begin(), tail.end());
    EXPECT_EQ(read, data) << c.channels;

    // A frame-aligned window in the middle, rewritten through the lock.
    const uint32_t frame = 2u * c.channels;
    const uint32_t offset = 37 * frame, length = 100 * frame;
    const std::vector<uint8_t> other = pcm16(c.channels, 100, 9);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(sample->lock(offset, length, &p1, &p2, &l1, &l2), KREL_OK);
    ASSERT_EQ(l1, length);
    EXPECT_EQ(std::memcmp(p1, data.data() + offset, length), 0) << c.channels;
    std::memcpy(p1, other.data(), length);
    ASSERT_EQ(sample->unlock(p1, p2, l1, l2), KREL_OK);
    std::vector<uint8_t> expected = data;
    std::memcpy(expected.data() + offset, other.data(), length);
    EXPECT_EQ(partsInterleaved(sample), expected) << c.channels;
    EXPECT_EQ(lockedBytes(sample, offset - frame, length + 2 * frame, length + 2 * frame),
              std::vector<uint8_t>(expected.begin() + offset - frame, expected.begin() + offset + length + frame));
    EXPECT_EQ(sample->release(1), KREL_OK);
  }
}

// Each format's unit of interleaving: channel i's unit at position i.
TEST_F(KrelSystemContainer, EachFormatInterleavesInItsOwnUnit) {
  start();
  struct Case {
    KREL_SOUND_FORMAT format;
    int channels;
    uint32_t frames;       // for the PCM formats
    uint32_t partBytes;    // for the coded ones
    uint32_t at;           // a byte of the locked region
    int channel;           // comes from this part
    uint32_t partOffset;   // at this offset of its data
  };
  const Case cases[] = {
      {KREL_SOUND_FORMAT_PCM8, 3, 100, 0, 4, 1, 1},
      {KREL_SOUND_FORMAT_PCM24, 2, 100, 0, 3, 1, 0},
      {KREL_SOUND_FORMAT_PCM24, 2, 100, 0, 8, 0, 5},
      {KREL_SOUND_FORMAT_PCMFLOAT, 3, 100, 0, 13, 0, 5},
      // Stereo IMA ADPCM alternates 4-byte words: both headers first.
      {KREL_SOUND_FORMAT_IMAADPCM, 2, 0, 72, 4, 1, 0},
      {KREL_SOUND_FORMAT_IMAADPCM, 2, 0, 72, 9, 0, 5},
      {KREL_SOUND_FORMAT_IMAADPCM, 2, 0, 72, 70, 1, 34},
      {KREL_SOUND_FORMAT_IMAADPCM, 2, 0, 72, 72, 0, 36},
      // More channels: whole 36-byte blocks.
      {KREL_SOUND_FORMAT_IMAADPCM, 3, 0, 72, 36, 1, 0},
      {KREL_SOUND_FORMAT_IMAADPCM, 3, 0, 72, 108, 0, 36},
      {KREL_SOUND_FORMAT_IMAADPCM, 3, 0, 72, 215, 2, 71},
  };
  for (const Case &c : cases) {
    KREL_CODEC_WAVEFORMAT format = {};
    format.format = c.format;
    format.channels = c.channels;
    format.frequency = 24000;
    format.lengthInSamples = c.frames ? c.frames : 128;
    format.lengthInBytes = c.frames ? 0xFFFFFFFFu : c.partBytes * c.channels;
    Sample *sample = nullptr;
    ASSERT_EQ(mSystem->createSample(KREL_MODE_MIXER_VOICE, &format, &sample), KREL_OK) << c.format;
    ASSERT_EQ(sample->mSubSampleCount, c.channels);
    // Part p's byte k holds p x 64 + k % 64.
    for (int p = 0; p < c.channels; ++p) {
      auto *part = static_cast<SampleSoftware *>(sample->mSubSamples[p]);
      auto *data = static_cast<uint8_t *>(part->mData);
      for (uint32_t k = 0; k < part->mLengthBytes; ++k) data[k] = static_cast<uint8_t>(p * 64 + k % 64);
    }
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(sample->lock(0, sample->mLengthBytes, &p1, &p2, &l1, &l2), KREL_OK) << c.format;
    EXPECT_EQ(l1, sample->mLengthBytes) << c.format;
    ASSERT_LT(c.at, l1);
    EXPECT_EQ(static_cast<uint8_t *>(p1)[c.at], c.channel * 64 + c.partOffset % 64)
        << c.format << " " << c.channels << " " << c.at;
    // Back through unlock untouched, then a changed byte reaches its part.
    static_cast<uint8_t *>(p1)[c.at] = 0xEE;
    ASSERT_EQ(sample->unlock(p1, p2, l1, l2), KREL_OK);
    const auto *part = static_cast<const uint8_t *>(static_cast<SampleSoftware *>(sample->mSubSamples[c.channel])->mData);
    EXPECT_EQ(part[c.partOffset], 0xEE) << c.format << " " << c.at;
    const uint32_t next = c.partOffset + 1 < sample->mSubSamples[c.channel]->mLengthBytes ? c.partOffset + 1 : 0;
    EXPECT_EQ(part[next], static_cast<uint8_t>(c.channel * 64 + next % 64));
    EXPECT_EQ(sample->release(1), KREL_OK);
  }
}

TEST_F(KrelSystemContainer, LocksThatCannotBeServedGiveTheirErrorsAndLeaveTheDataLockFree) {
  start();
  const std::vector<uint8_t> data = pcm16(2, 100, 3);
  Sample *a = fromMemory(data, 2);
  Sample *b = fromMemory(data, 2);
  ASSERT_TRUE(a && b);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  EXPECT_EQ(a->lock(0, 4, nullptr, &p2, &l1, &l2), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(a->lock(0, 4, &p1, &p2, nullptr, &l2), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(a->lock(400, 4, &p1, &p2, &l1, &l2), KREL_ERR_INVALID_PARAM);  // at the end
  EXPECT_EQ(a->lock(0, 3, &p1, &p2, &l1, &l2), KREL_ERR_INVALID_PARAM);    // less than a frame
  EXPECT_EQ(l1, 0u);
  // Unlocks without a held lock.
  uint8_t byte = 0;
  EXPECT_EQ(a->unlock(&byte, nullptr, 4, 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(a->unlock(nullptr, nullptr, 4, 0), KREL_ERR_INVALID_PARAM);
  // Kept-compressed data and formats without an interleaving unit.
  a->mMode |= KREL_MODE_KEEP_COMPRESSED;
  EXPECT_EQ(a->lock(0, 4, &p1, &p2, &l1, &l2), KREL_ERR_FORMAT);
  a->mMode &= ~KREL_MODE_KEEP_COMPRESSED;
  for (KREL_SOUND_FORMAT format : {KREL_SOUND_FORMAT_NONE, KREL_SOUND_FORMAT_MPEG, KREL_SOUND_FORMAT_VORBIS}) {
    a->mFormat = format;
    EXPECT_EQ(a->lock(0, 4, &p1, &p2, &l1, &l2), KREL_ERR_FORMAT) << format;
  }
  a->mFormat = KREL_SOUND_FORMAT_PCM16;
  // None of these kept the system's sound data lock: another thread
  // locks the other container at once.
  std::atomic<bool> done{false};
  std::thread other([&] {
    void *q1 = nullptr, *q2 = nullptr;
    uint32_t m1 = 0, m2 = 0;
    if (b->lock(0, 400, &q1, &q2, &m1, &m2) == KREL_OK) b->unlock(q1, q2, m1, m2);
    done = true;
  });
  for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done);
  if (done) {
    other.join();
  } else {
    other.detach();
  }
  EXPECT_EQ(a->release(1), KREL_OK);
  EXPECT_EQ(b->release(1), KREL_OK);
}

// While one container is locked, a lock of another on a second thread
// waits for the unlock: they share the interleave buffer.
TEST_F(KrelSystemContainer, ALockWaitsForTheOtherContainersUnlock) {
  start();
  const std::vector<uint8_t> first = pcm16(2, 100, 4), second = pcm16(2, 100, 5);
  Sample *a = fromMemory(first, 2);
  Sample *b = fromMemory(second, 2);
  ASSERT_TRUE(a && b);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  ASSERT_EQ(a->lock(0, 400, &p1, &p2, &l1, &l2), KREL_OK);
  std::atomic<bool> locked{false};
  std::vector<uint8_t> seen;
  std::thread other([&] {
    void *q1 = nullptr, *q2 = nullptr;
    uint32_t m1 = 0, m2 = 0;
    if (b->lock(0, 400, &q1, &q2, &m1, &m2) == KREL_OK) {
      locked = true;
      seen.assign(static_cast<uint8_t *>(q1), static_cast<uint8_t *>(q1) + m1);
      b->unlock(q1, q2, m1, m2);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(locked);
  // The holder's view is still its own data.
  EXPECT_EQ(std::memcmp(p1, first.data(), 400), 0);
  ASSERT_EQ(a->unlock(p1, p2, l1, l2), KREL_OK);
  other.join();
  EXPECT_TRUE(locked);
  EXPECT_EQ(seen, second);
  EXPECT_EQ(partsInterleaved(a), first);
  EXPECT_EQ(a->release(1), KREL_OK);
  EXPECT_EQ(b->release(1), KREL_OK);
}

// The parts sound for their container: a channel playing them reports the
// container, counts its plays, and the container's release stops it.
TEST_F(KrelSystemContainer, AChannelPlaysTheContainerAndItsReleaseStopsIt) {
  start();
  const std::vector<uint8_t> data = pcm16(4, 24000, 10);
  Sample *sample = fromMemory(data, 4);
  ASSERT_NE(sample, nullptr);
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sample, false, &channel), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(channel->getCurrentSound(), sample);
  EXPECT_EQ(sample->mPlayCount, 1);
  bool playing = false;
  ASSERT_EQ(channel->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  EXPECT_EQ(sample->release(1), KREL_OK);
  EXPECT_EQ(channel->getCurrentSound(), nullptr);
  // The voices read nothing of the freed parts.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelSystemContainer, ContainersShareOneScratchBlockFreedWithTheLast) {
  start();
  EXPECT_EQ(mSystem->mScratchBlock.address, nullptr);
  const uint32_t before = global()->memPool->currentBytes();
  const std::vector<uint8_t> data = pcm16(3, 50, 6);
  Sample *a = fromMemory(data, 3);
  ASSERT_NE(a, nullptr);
  void *block = mSystem->mScratchBlock.address;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mSystem->mScratchBlock.users, 1);
  Sample *b = fromMemory(data, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->mInterleaveBuffer, &mSystem->mScratchBlock);
  EXPECT_EQ(b->mInterleaveBuffer, &mSystem->mScratchBlock);
  EXPECT_EQ(mSystem->mScratchBlock.address, block);
  EXPECT_EQ(mSystem->mScratchBlock.users, 2);
  // A sound that fits one sample takes no use.
  const std::vector<uint8_t> mono = pcm16(1, 50, 7);
  Sample *plain = fromMemory(mono, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mInterleaveBuffer, nullptr);
  EXPECT_EQ(mSystem->mScratchBlock.users, 2);
  EXPECT_EQ(plain->release(1), KREL_OK);
  EXPECT_EQ(a->release(1), KREL_OK);
  EXPECT_EQ(mSystem->mScratchBlock.address, block);
  EXPECT_EQ(mSystem->mScratchBlock.users, 1);
  EXPECT_GE(global()->memPool->currentBytes(), before + Sample::kInterleaveBytes);
  EXPECT_EQ(b->release(1), KREL_OK);
  EXPECT_EQ(mSystem->mScratchBlock.address, nullptr);
  EXPECT_EQ(mSystem->mScratchBlock.users, 0);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
  EXPECT_TRUE(mSystem->checkInvariants());
  // A new container makes the block again.
  Sample *c = fromMemory(data, 3);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(mSystem->mScratchBlock.address, nullptr);
  EXPECT_EQ(c->release(1), KREL_OK);
}

// Each allocation of a container's creation in turn fails: 43, nothing is
// left allocated and no use of the scratch block stays behind.
TEST_F(KrelSystemContainer, AFailedAllocationGives43AndLeavesNothing) {
  ASSERT_EQ(FailingMemory::install(), KREL_OK);
  start();
  KREL_CODEC_WAVEFORMAT format = {};
  format.format = KREL_SOUND_FORMAT_PCM16;
  format.channels = 4;
  format.frequency = 24000;
  format.lengthInSamples = 64;
  format.lengthInBytes = 512;
  int failed = 0;
  for (int n = 1; n < 100; ++n) {
    const uint32_t before = global()->memPool->currentBytes();
    Sample *sample = nullptr;
    FailingMemory::countdown = n;
    const KREL_RESULT r = mSystem->createSample(KREL_MODE_MIXER_VOICE, &format, &sample);
    const bool hit = FailingMemory::countdown.load() == 0;
    FailingMemory::countdown = 0;
    if (!hit) {
      ASSERT_EQ(r, KREL_OK);
      EXPECT_EQ(mSystem->mScratchBlock.users, 1);
      EXPECT_EQ(sample->release(1), KREL_OK);
      break;
    }
    ++failed;
    EXPECT_EQ(r, KREL_ERR_MEMORY) << n;
    EXPECT_EQ(mSystem->mScratchBlock.users, 0) << n;
    EXPECT_EQ(mSystem->mScratchBlock.address, nullptr) << n;
    EXPECT_EQ(global()->memPool->currentBytes(), before) << n;
  }
  EXPECT_GE(failed, 3);
  EXPECT_EQ(mSystem->release(), KREL_OK);
  mSystem = nullptr;
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), KREL_OK);
}

// A container plays one voice per part, all in step from the first frame
// to the last. The parts are mono sounds on mono voices: each is panned
// to the centre (the first voice's pan; the others keep their
// connection's default), so both speakers carry the parts' sum x sqrt(1/2).
TEST_F(KrelSystemContainer, EveryPartOfAContainerPlaysInStepThroughTheWavWriter) {
  for (const int channels : {2, 6}) {
    start(kWavWriterNRT);
    const uint32_t frames = 4800;
    std::vector<uint8_t> data = pcm16(channels, frames, 8);
    std::vector<int16_t> value(data.size() / 2);
    for (size_t i = 0; i < value.size(); ++i) {
      // Small enough that six parts never clip.
      value[i] = static_cast<int16_t>(static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)) / 8);
      data[2 * i] = static_cast<uint8_t>(value[i]);
      data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value[i]) >> 8);
    }
    Sample *sample = fromMemory(data, channels);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->mSubSampleCount, channels);
    ChannelI *channel = nullptr;
    ASSERT_EQ(mSystem->playSound(-1, sample, false, &channel), KREL_OK);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
    EXPECT_EQ(sample->release(1), KREL_OK);
    ASSERT_EQ(mSystem->release(), KREL_OK);
    mSystem = nullptr;
    const std::vector<int16_t> out = wavWriterSamples(mOut);
    ASSERT_GE(out.size(), 2u * frames) << channels;
    size_t differ = 0;
    // A new voice's levels ramp in over its first frames.
    for (size_t f = DSPConnectionI::kRampFrames; f < frames; ++f) {
      double sum = 0;
      for (int c = 0; c < channels; ++c) sum += value[f * channels + c];
      const double expected = sum * 0.70710678;
      // Within one step of the float mix.
      for (int s = 0; s < 2; ++s) differ += std::fabs(out[2 * f + s] - expected) > 1.01;
    }
    EXPECT_EQ(differ, 0u) << channels;
    for (size_t i = 2u * frames; i < out.size(); ++i) differ += out[i] != 0;
    EXPECT_EQ(differ, 0u) << channels;
  }
}
