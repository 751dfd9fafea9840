// The wavetable unit: reading a sample at a pitch, its events (end, loops,
// sentence entries), the DSP-clock times, its record's callbacks and its
// creation by the plug-in factory.
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dsp_resample.h"
#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_pluginfactory.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace Krel {
namespace {

constexpr uint32_t kBlock = 64;

class KrelDspWaveTable : public ::testing::Test {
 protected:
  static GraphShape shape() {
    GraphShape s;
    s.blockLength = kBlock;
    s.outputRate = 44100;
    return s;
  }
  void SetUp() override {
    ASSERT_EQ(mGraph.initResult(), KREL_OK);
    DSPI *unit = nullptr;
    ASSERT_EQ(mSystem.createDSP(DSPWaveTable::getDescription(), &unit), KREL_OK);
    mUnit = static_cast<DSPWaveTable *>(unit);
    ASSERT_EQ(mUnit->assignDepth(1), KREL_OK);
    mUnit->mChannel = &mChannel;
  }
  void TearDown() override {
    mSystem.freeUnit(mUnit);
  }

  // A float sample whose frame i holds values[i] on every channel.
  void useFloats(const std::vector<float> &values, int channels = 1) {
    mFloats.clear();
    for (float v : values)
      for (int c = 0; c < channels; ++c) mFloats.push_back(v);
    mSound.mFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    mSound.mChannels = channels;
    mSound.mLength = static_cast<uint32_t>(values.size());
    mSound.mLengthBytes = static_cast<uint32_t>(mFloats.size() * 4);
    mSound.mData = mFloats.data();
    mUnit->mSound = &mSound;
  }
  // Frames 1, 2, ... n.
  void useRamp(int n) {
    std::vector<float> v;
    for (int i = 1; i <= n; ++i) v.push_back(static_cast<float>(i));
    useFloats(v);
  }
  void setStep(double frames) { mUnit->setFrequency(static_cast<float>(frames * 44100.0)); }

  // One block read straight from the unit; the DSP clock advances after it.
  std::vector<float> block(uint32_t frames = kBlock, KREL_RESULT expected = KREL_OK) {
    float *out = nullptr;
    int channels = 0;
    uint32_t length = frames;
    EXPECT_EQ(mUnit->read(&out, &channels, &length, 2, 2, ++mTick), expected);
    mSystem.dspClock += length;
    if (expected != KREL_OK) return {};
    EXPECT_EQ(channels, mSound.mChannels);
    return std::vector<float>(out, out + length * channels);
  }
  // Blocks until the unit finishes (at most `limit`), concatenated.
  std::vector<float> untilFinished(int limit = 100) {
    std::vector<float> all;
    for (int i = 0; i < limit && !(mUnit->mFlags & KREL_DSP_FLAG_FINISHED); ++i) {
      std::vector<float> b = block();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  static std::vector<float> trimZeros(std::vector<float> v) {
    while (!v.empty() && v.back() == 0.0f) v.pop_back();
    return v;
  }

  GraphSystem mGraph{shape()};
  SystemI &mSystem = *mGraph;
  DSPWaveTable *mUnit = nullptr;
  DSPWaveTableChannel mChannel = {};
  SoundI mSound;
  std::vector<float> mFloats;
  uint32_t mTick = 0;
};

TEST_F(KrelDspWaveTable, StartsFromItsRecord) {
  EXPECT_STREQ(mUnit->mDescription.name, "Krel WaveTable Unit");
  EXPECT_EQ(mUnit->mDescription.unitKind, KREL_DSP_IMPL_WAVETABLE);
  EXPECT_EQ(mUnit->mTargetRate, 44100);
  EXPECT_EQ(mUnit->mPendingPosition, -1);
  EXPECT_EQ(mUnit->mFinishTick, DSPWaveTable::kNeverFinished);
  EXPECT_EQ(mUnit->mClockUnit, mSystem.soundCard);
  EXPECT_TRUE(mUnit->checkInvariants());
  // The plug-in factory builds it for implementation 8, given a system.
  PluginFactory *factory = PluginFactory::create();
  ASSERT_NE(factory, nullptr);
  void *made = nullptr;
  EXPECT_EQ(factory->createDSP(DSPWaveTable::getDescription(), &made), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(factory->createDSP(DSPWaveTable::getDescription(), &made, &mSystem), KREL_OK);
  DSPWaveTable *unit = static_cast<DSPWaveTable *>(static_cast<DSPI *>(made));
  EXPECT_EQ(unit->mSystem, &mSystem);
  EXPECT_EQ(unit->mClockUnit, mSystem.soundCard);
  bool finished = true;
  EXPECT_EQ(unit->getFinished(&finished), KREL_OK);
  EXPECT_FALSE(finished);
  mSystem.freeUnit(unit);
  factory->release();
}

TEST_F(KrelDspWaveTable, TenFramesBeforeTheEndAtStepThreeQuartersGiveFourteen) {
  useFloats(std::vector<float>(100, 0.5f));
  mSystem.resamplerMethod = KREL_DSP_RESAMPLER_LINEAR;
  setStep(0.75);
  EXPECT_EQ(mUnit->mStep.whole, 0u);
  EXPECT_EQ(mUnit->mStep.fraction, 0xC0000000u);
  ASSERT_EQ(mUnit->setPosition(90, 0), KREL_OK);
  std::vector<float> out = block();
  for (uint32_t f = 0; f < kBlock; ++f) EXPECT_EQ(out[f] != 0.0f, f < 14) << f;
  EXPECT_TRUE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  EXPECT_EQ(mUnit->mFinishTick, mTick);
  EXPECT_EQ(mUnit->mPosition.whole, 100u);
  bool finished = false;
  mUnit->getFinished(&finished);
  EXPECT_TRUE(finished);
}

TEST_F(KrelDspWaveTable, ATinyStepNeverEnds) {
  useFloats(std::vector<float>(10, 0.5f));
  mUnit->mStep = DSPPosition{200, 0};
  mUnit->mPosition = DSPPosition{0, 9};  // the last frame
  for (int i = 0; i < 50; ++i) {
    std::vector<float> out = block();
    EXPECT_NE(out.back(), 0.0f);
  }
  EXPECT_FALSE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  EXPECT_EQ(mUnit->mFinishTick, DSPWaveTable::kNeverFinished);
  EXPECT_EQ(mUnit->mPosition.whole, 9u);
  EXPECT_EQ(mUnit->mPosition.fraction, 200u * 50 * kBlock);
}

TEST_F(KrelDspWaveTable, ClocksCutTheBlockAtTheirFrame) {
  struct Case {
    uint64_t start, end, pause;
    uint32_t firstSound, silenceFrom;  // frames of the block at clock 1000
    bool finished, active;
  } cases[] = {
      {0, 1010, 0, 0, 10, true, true},     // end clock mid-block
      {0, 990, 0, 0, 0, true, true},       // already past
      {0, 2000, 0, 0, kBlock, false, true},  // later block
      {0, 0, 1020, 0, 20, false, false},   // pause clock
      {1005, 0, 0, 5, kBlock, false, true},  // start clock
      {1005, 1030, 0, 5, 30, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.pause);
    useRamp(500);
    setStep(1.0);
    mUnit->setFinished(0, 0);
    mUnit->setActive(true);
    mUnit->mPosition = DSPPosition{0, 0};
    mUnit->mStartClock = c.start;
    mUnit->mEndClock = c.end;
    mUnit->mPauseClock = c.pause;
    mSystem.dspClock = 1000;
    std::vector<float> out = block();
    for (uint32_t f = 0; f < kBlock; ++f) {
      const float expected = f >= c.firstSound && f < c.silenceFrom ? static_cast<float>(f - c.firstSound + 1) : 0.0f;
      ASSERT_EQ(out[f], expected) << f;
    }
    EXPECT_EQ((mUnit->mFlags & KREL_DSP_FLAG_FINISHED) != 0, c.finished);
    EXPECT_EQ((mUnit->mFlags & KREL_DSP_FLAG_ACTIVE) != 0, c.active);
    EXPECT_EQ(mUnit->mPauseClock, 0u);
  }
}

TEST_F(KrelDspWaveTable, HalfRateEqualsLinearInterpolation) {
  std::mt19937 random(7);
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const int frames = 300;
    std::vector<int16_t> pcm(frames * channels);
    for (int16_t &s : pcm) s = static_cast<int16_t>(random() % 65536 - 32768);
    mSound.mFormat = KREL_SOUND_FORMAT_PCM16;
    mSound.mChannels = channels;
    mSound.mLength = frames;
    mSound.mLengthBytes = static_cast<uint32_t>(pcm.size() * 2);
    mSound.mData = pcm.data();
    mUnit->mSound = &mSound;
    mUnit->mPosition = DSPPosition{0, 0};
    mUnit->setFinished(0, 0);
    mSystem.resamplerMethod = KREL_DSP_RESAMPLER_LINEAR;
    mUnit->setFrequency(22050.0f);
    std::vector<float> out;
    for (int b = 0; b < 4; ++b) {
      std::vector<float> o = block();
      out.insert(out.end(), o.begin(), o.end());
    }
    for (int n = 0; n < 4 * static_cast<int>(kBlock); ++n) {
      const int whole = n / 2;
      const float t = (n % 2) * 0.5f;
      for (int c = 0; c < channels; ++c) {
        const float a = pcm[whole * channels + c] / 32768.0f;
        const float b = pcm[(whole + 1) * channels + c] / 32768.0f;
        ASSERT_NEAR(out[n * channels + c], a + (b - a) * t, 1e-6f) << n;
      }
    }
  }
}

TEST_F(KrelDspWaveTable, StepOneReadsFramesUnchangedInEveryMode) {
  std::vector<int16_t> pcm(200);
  for (int i = 0; i < 200; ++i) pcm[i] = static_cast<int16_t>(i * 97 - 9000);
  mSound.mFormat = KREL_SOUND_FORMAT_PCM16;
  mSound.mChannels = 1;
  mSound.mLength = 200;
  mSound.mLengthBytes = 400;
  mSound.mData = pcm.data();
  mUnit->mSound = &mSound;
  for (int method : {0, 1, 2, 3, 9}) {
    for (bool backwards : {false, true}) {
      SCOPED_TRACE(testing::Message() << method << (backwards ? " backwards" : ""));
      mSystem.resamplerMethod = method;
      mUnit->setFinished(0, 0);
      mUnit->mPosition = DSPPosition{0, backwards ? 199u : 0u};
      setStep(backwards ? -1.0 : 1.0);
      std::vector<float> out = block();
      for (uint32_t f = 0; f < kBlock; ++f) {
        const int frame = backwards ? 199 - static_cast<int>(f) : static_cast<int>(f);
        ASSERT_EQ(out[f], pcm[frame] / 32768.0f) << f;
      }
    }
  }
}

TEST_F(KrelDspWaveTable, LoopsPlayTheirRegionByCount) {
  struct Case {
    uint32_t mode;
    int count;
    std::vector<float> expected;  // nonzero frames until the end
  } cases[] = {
      // 1..14 with the region 5..8 (frames 4-7): count 2 plays it 3 times.
      {KREL_WAVETABLE_LOOP_NORMAL, 2, {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {KREL_WAVETABLE_LOOP_NORMAL, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {0, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " count " << c.count);
    useRamp(14);
    setStep(1.0);
    mChannel = DSPWaveTableChannel{c.mode, c.count, 4, 4, 0};
    mUnit->setFinished(0, 0);
    mUnit->mPosition = DSPPosition{0, 0};
    EXPECT_EQ(trimZeros(untilFinished()), c.expected);
    EXPECT_TRUE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
    EXPECT_EQ(mChannel.loopCount, c.mode ? 0 : c.count);
  }
}

TEST_F(KrelDspWaveTable, LoopCountMinusOneLoopsForEver) {
  useRamp(14);
  setStep(1.0);
  mChannel = DSPWaveTableChannel{KREL_WAVETABLE_LOOP_NORMAL, -1, 4, 4, 0};
  std::vector<float> all;
  for (int b = 0; b < 100; ++b) {
    std::vector<float> o = block();
    all.insert(all.end(), o.begin(), o.end());
  }
  EXPECT_FALSE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  EXPECT_EQ(mChannel.loopCount, -1);
  for (size_t i = 4; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<float>(5 + (i - 4) % 4)) << i;
}

// A loop that ends with the data (a ring played for ever): interpolating
// past its last frame reads the loop's first frame, not silence.
TEST_F(KrelDspWaveTable, InterpolationAcrossALoopEndAtTheDataEndReadsTheLoopStart) {
  struct Case {
    uint32_t start, length;
  } cases[] = {{4, 4}, {0, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "loop " << c.start << "+" << c.length);
    useRamp(8);  // frame i holds i + 1
    mSystem.resamplerMethod = KREL_DSP_RESAMPLER_LINEAR;
    setStep(0.75);
    mChannel = DSPWaveTableChannel{KREL_WAVETABLE_LOOP_NORMAL, -1, c.start, c.length, 0};
    mUnit->setFinished(0, 0);
    mUnit->mPosition = DSPPosition{0, 0};
    const std::vector<float> out = block();
    const double end = c.start + c.length;
    double p = 0;
    for (uint32_t f = 0; f < kBlock; ++f, p += 0.75) {
      if (p >= end) p -= c.length;
      const int whole = int(p);
      const int next = whole + 1 < end ? whole + 1 : int(c.start);
      const double expected = (whole + 1) * (1 - (p - whole)) + (next + 1) * (p - whole);
      ASSERT_NEAR(out[f], expected, 1e-4) << f;
    }
  }
}

TEST_F(KrelDspWaveTable, BidirectionalLoopReversesWithoutCounting) {
  useRamp(30);
  mChannel = DSPWaveTableChannel{KREL_WAVETABLE_LOOP_BIDI, 1, 10, 10, 0};  // frames 10-19
  setStep(1.0);
  std::vector<float> all;
  for (int b = 0; b < 10; ++b) {
    std::vector<float> o = block();
    all.insert(all.end(), o.begin(), o.end());
  }
  EXPECT_FALSE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  EXPECT_EQ(mChannel.loopCount, 1);
  // Up to the loop's end, then down to its start and up again; each turn
  // plays the frame where it turned.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(all[i], i + 1.0f);
  std::vector<int> turns;
  for (size_t i = 21; i < all.size(); ++i) {
    if ((all[i] - all[i - 1]) * (all[i - 1] - all[i - 2]) < 0) turns.push_back(static_cast<int>(all[i - 1]));
    ASSERT_GE(all[i], 10.0f);
    ASSERT_LE(all[i], 21.0f);
    ASSERT_EQ(std::fabs(all[i] - all[i - 1]), 1.0f) << i;
  }
  ASSERT_GE(turns.size(), 10u);
  for (size_t t = 0; t < turns.size(); ++t) EXPECT_EQ(turns[t], t % 2 ? 10 : 21) << t;
  // A negative frequency on a bidirectional voice keeps its direction;
  // a positive one on a plain voice clears it.
  mChannel.loopMode = 0;
  mUnit->setFrequency(44100.0f);
  EXPECT_EQ(mUnit->mBackwards, 0);
  mUnit->setFrequency(-22050.0f);
  EXPECT_EQ(mUnit->mBackwards, 1);
  EXPECT_EQ(mUnit->mFrequency, 22050.0f);
}

TEST_F(KrelDspWaveTable, PositionsAreClampedAndParametersRefused) {
  EXPECT_EQ(mUnit->setPosition(5, 0), KREL_ERR_INVALID_PARAM);  // no sound yet
  useRamp(100);
  EXPECT_EQ(mUnit->setPosition(1000, 0), KREL_OK);
  EXPECT_EQ(mUnit->mPendingPosition, 100);
  EXPECT_EQ(mUnit->reset(), KREL_OK);
  EXPECT_EQ(mUnit->mPendingPosition, -1);
  EXPECT_EQ(mUnit->setPosition(40, 0), KREL_OK);
  setStep(1.0);
  EXPECT_EQ(block(1)[0], 41.0f);
  EXPECT_EQ(mUnit->setParameter(0, 1.0f), KREL_ERR_INVALID_PARAM);
  float value = 0;
  char text[32];
  EXPECT_EQ(mUnit->getParameter(0, &value, text, 32), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelDspWaveTable, MissingSoundOrDataAndFinishing) {
  block(kBlock, KREL_ERR_INVALID_PARAM);  // no sound
  useRamp(10);
  mSound.mData = nullptr;
  setStep(1.0);
  std::vector<float> out = block();
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  // setFinished(1): finished once the clock unit has mixed past the next pass.
  useRamp(1000);
  mUnit->setFinished(0, 0);
  bool finished = true;
  mUnit->getFinished(&finished);
  EXPECT_FALSE(finished);
  mUnit->setFinished(1, 1);
  EXPECT_EQ(mUnit->mFinishTick, mSystem.soundCard->mMixTick + 1);
  std::vector<int16_t> out16(kBlock * 2);
  mGraph.mix(out16.data(), kBlock);
  mUnit->getFinished(&finished);
  EXPECT_FALSE(finished);
  mGraph.mix(out16.data(), kBlock);
  mUnit->getFinished(&finished);
  EXPECT_TRUE(finished);
}

TEST_F(KrelDspWaveTable, AWavSmplLoopWithCountTwoPlaysItsRegionThreeTimes) {
  // PCM16 mono frames of value 1000 x (i + 1); "smpl" loops frames 4-7.
  std::vector<uint8_t> fmt, smpl(28, 0), pcm, chunks;
  put16(&fmt, 1), put16(&fmt, 1), put32(&fmt, 8000), put32(&fmt, 16000), put16(&fmt, 2), put16(&fmt, 16);
  put32(&smpl, 1);
  for (uint32_t v : {0u, 0u, 0u, 4u, 7u, 0u, 0u}) put32(&smpl, v);
  for (int i = 0; i < 14; ++i) put16(&pcm, static_cast<uint32_t>(1000 * (i + 1)));
  putChunk(&chunks, "fmt ", fmt);
  putChunk(&chunks, "smpl", smpl);
  putChunk(&chunks, "data", pcm);
  const std::vector<uint8_t> file = riffWave(chunks);
  Codec *codec = nullptr;
  ASSERT_EQ(openCodec(CodecWav::getDescription(), file, 0, nullptr, nullptr, &codec), KREL_OK);
  const KREL_CODEC_WAVEFORMAT wf = codec->mState.waveFormats[0];
  std::vector<uint8_t> decoded = readAll(codec);
  codec->release();
  ASSERT_EQ(wf.format, KREL_SOUND_FORMAT_PCM16);
  ASSERT_EQ(decoded.size(), 28u);
  ASSERT_TRUE(wf.modeFlags & KREL_MODE_LOOP_FORWARD);
  mSound.mFormat = wf.format;
  mSound.mChannels = wf.channels;
  mSound.mLength = wf.lengthInSamples;
  mSound.mLengthBytes = static_cast<uint32_t>(decoded.size());
  mSound.mData = decoded.data();
  mUnit->mSound = &mSound;
  mChannel = DSPWaveTableChannel{KREL_WAVETABLE_LOOP_NORMAL, 2, wf.loopStart, wf.loopEnd - wf.loopStart + 1, 0};
  setStep(1.0);
  std::vector<float> played = trimZeros(untilFinished());
  std::vector<float> expected;
  for (int frame : {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) {
    expected.push_back(1000.0f * (frame + 1) / 32768.0f);
  }
  EXPECT_EQ(played, expected);
}

class KrelDspWaveTableSentence : public KrelDspWaveTable {
 protected:
  void SetUp() override {
    KrelDspWaveTable::SetUp();
    mA = std::vector<float>{1, 2, 3, 4, 5};
    mB = std::vector<float>{10, 11, 12};
    for (SoundI *s : {&mSubA, &mSubB}) s->mFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    mSubA.mLength = 5, mSubA.mData = mA.data();
    mSubB.mLength = 3, mSubB.mData = mB.data();
    mSubs[0] = &mSubA, mSubs[1] = &mSubB;
    mEntries[0] = SoundSequenceEntry{0, 5};
    mEntries[1] = SoundSequenceEntry{1, 3};
    mSound.mFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    mSound.mLength = 8;
    mSound.mSubSounds = mSubs;
    mSound.mSubSoundCount = 2;
    mSound.mAttachedCount = 2;
    mSound.mSequence = mEntries;
    mSound.mSequenceCount = 2;
    mUnit->mSound = &mSound;
    setStep(1.0);
  }
  std::vector<float> mA, mB;
  SoundI mSubA, mSubB;
  SoundI *mSubs[2];
  SoundSequenceEntry mEntries[2];
};

TEST_F(KrelDspWaveTableSentence, PlaysItsEntriesForward) {
  EXPECT_EQ(trimZeros(untilFinished()), (std::vector<float>{1, 2, 3, 4, 5, 10, 11, 12}));
  EXPECT_EQ(mChannel.sentenceIndex, 1);
  EXPECT_EQ(mUnit->mPosition.whole, 8u);
  // A looping sentence starts again at its first entry.
  mSound.mMode = 0x2;
  mChannel = DSPWaveTableChannel{0, -1, 0, 8, 0};
  mUnit->setFinished(0, 0);
  mUnit->mPosition = DSPPosition{0, 0};
  std::vector<float> out = block();
  EXPECT_FALSE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  const float cycle[] = {1, 2, 3, 4, 5, 10, 11, 12};
  for (uint32_t f = 0; f < kBlock; ++f) ASSERT_EQ(out[f], cycle[f % 8]) << f;
}

TEST_F(KrelDspWaveTableSentence, MovesBackToThePreviousEntryAndEndsBeforeTheFirst) {
  // Backwards past the second entry's length: into the first entry's last
  // frame, then down to its start.
  mChannel.sentenceIndex = 1;
  mUnit->mPosition = DSPPosition{0, 5 + 4};
  setStep(-1.0);
  EXPECT_EQ(trimZeros(untilFinished()), (std::vector<float>{0, 0, 12, 11, 5, 4, 3, 2, 1}));
  EXPECT_EQ(mChannel.sentenceIndex, 0);
  // At the first entry there is no previous one: the unit ends there.
  mUnit->setFinished(0, 0);
  mUnit->mPosition = DSPPosition{0, 7};
  // Frames 7, 6 and 5 lie outside the entry's data; the pass ends at its
  // start and nothing before it is read.
  EXPECT_EQ(trimZeros(block()), (std::vector<float>{0, 0, 0, 5, 4, 3, 2}));
  EXPECT_TRUE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  EXPECT_EQ(mChannel.sentenceIndex, 0);
}

TEST_F(KrelDspWaveTableSentence, AnEntryWithoutASubSoundIsRefused) {
  mSubs[1] = nullptr;
  mChannel.sentenceIndex = 1;
  block(kBlock, KREL_ERR_INVALID_PARAM);
  mChannel.sentenceIndex = 7;
  block(kBlock, KREL_ERR_INVALID_PARAM);
}

// Settings a movie or a broken file can produce: the reads stay inside the
// sample's frames (the sanitizer sees the exact-sized data) and the unit
// either plays or ends.
TEST_F(KrelDspWaveTable, HostileSettingsNeverReadOutsideTheData) {
  struct Case {
    uint32_t length, lengthBytesFrames, loopStart, loopLength, position;
    uint32_t mode;
    double step;
  } cases[] = {
      {16, 16, 40, 100, 0, KREL_WAVETABLE_LOOP_NORMAL, 1.3},
      {16, 16, 0, 0xFFFFFFF0, 3, KREL_WAVETABLE_LOOP_BIDI, 0.7},
      {16, 8, 2, 4, 0, KREL_WAVETABLE_LOOP_NORMAL, 2.5},  // fewer bytes than frames
      {16, 16, 2, 4, 0xFFFFFFF0, KREL_WAVETABLE_LOOP_NORMAL, 1.0},
      {16, 16, 2, 4, 10, KREL_WAVETABLE_LOOP_BIDI, -3.7},
      {0xFFFFFFFF, 16, 0, 0, 5, 0, 1.0e9},
      {16, 16, 15, 1, 0, KREL_WAVETABLE_LOOP_BIDI, 0.001},
      {1, 1, 0, 1, 0, KREL_WAVETABLE_LOOP_NORMAL, 0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.loopStart << " " << c.loopLength << " " << c.step);
    for (int method : {0, 1, 2, 3}) {
      mSystem.resamplerMethod = method;
      std::vector<float> data(c.lengthBytesFrames * 2, 0.25f);  // exact size
      mSound.mFormat = KREL_SOUND_FORMAT_PCMFLOAT;
      mSound.mChannels = 2;
      mSound.mLength = c.length;
      mSound.mLengthBytes = c.lengthBytesFrames * 8;
      mSound.mData = data.data();
      mUnit->mSound = &mSound;
      mChannel = DSPWaveTableChannel{c.mode, -1, c.loopStart, c.loopLength, 0};
      mUnit->setFinished(0, 0);
      mUnit->mPosition = DSPPosition{0, c.position};
      setStep(c.step);
      for (int b = 0; b < 20; ++b) block();
    }
  }
}

}  // namespace
}  // namespace Krel
