// The stream voice of a raw PCM16 stream made by a system on the
// non-real-time NoSound output (frame i holds i + 1), over a software ring
// sample and an emulated ring voice that the test moves by the channel's
// frequency (1000 Hz: one frame per millisecond). The system is initialised
// to run its stream service from its update, so no stream thread runs: the
// test runs the service step itself.
#include "audio/src/krel.h"
#include "audio/src/krel_async.h"
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelStreamVoiceList.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Krel {
namespace {

constexpr int kNoSoundNRT = 4;

// A system on the non-real-time NoSound output whose stream service runs
// only when called; null, with a test failure, when it cannot be made.
SystemI *makeStreamSystem() {
  SystemI *system = nullptr;
  EXPECT_EQ(Krel_System_Create(&system), KREL_OK);
  if (!system) return nullptr;
  EXPECT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
  EXPECT_EQ(system->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  return system;
}

// Owns a stream system for tests that need the voice's host only.
struct StreamSystem {
  StreamSystem() : system(makeStreamSystem()) {}
  ~StreamSystem() {
    if (system) {
      EXPECT_EQ(system->release(), KREL_OK);
    }
  }
  SystemI *system;
};

class TestChannel : public VoiceChannel {
 public:
  int index() const override { return 0; }
  uint32_t flags() const override { return mFlags; }
  float volume() const override { return 1.0f; }
  float frequency() const override { return 1000.0f; }
  float dopplerFactor() const override { return 1.0f; }
  uint64_t startClock() const override { return 0; }
  DSPI *groupUnit() const override { return nullptr; }
  float *levels() const override { return nullptr; }
  KREL_RESULT acquireLevels(float **) override { return KREL_ERR_MEMORY; }
  void reset3DResults() override {}
  uint32_t mFlags = 0;
};

class KrelChannelStream : public ::testing::Test {
 protected:
  void SetUp() override {
    mBefore = global()->memPool->currentBytes();
    mSystem = makeStreamSystem();
    ASSERT_NE(mSystem, nullptr);
    ASSERT_EQ(Output::create<OutputSoftware>(nullptr, &mOutput), KREL_OK);
  }
  void TearDown() override {
    if (mVoice) {
      mVoice->stop();
      EXPECT_TRUE(mVoice->checkInvariants());
    }
    if (mSystem) {
      EXPECT_EQ(linkedStreamVoices(mSystem), 0);
    }
    mRingVoice.close();
    if (mStream) {
      EXPECT_EQ(mStream->release(1), KREL_OK);  // with its voice and ring
    }
    if (mOutput) mOutput->release();
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);  // the last system: the nonblocking worker stops
    }
    EXPECT_EQ(global()->memPool->currentBytes(), mBefore);
  }

  // A mono 44100 Hz stream of `frames` made by the system, played through
  // a ring of `ring` frames in place of the one the system made.
  void open(uint32_t frames, uint32_t ring, KREL_MODE loop, KREL_MODE ringMode = KREL_MODE_STREAM) {
    mBytes.resize(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
      const uint16_t v = static_cast<uint16_t>(i + 1);
      std::memcpy(&mBytes[i * 2], &v, 2);
    }
    // Opened only: the test's ring gets the first fill.
    SoundI *sound = createRawSound(mSystem, mBytes.data(), frames * 2, 1, KREL_SOUND_FORMAT_PCM16, 44100,
                                   KREL_MODE_STREAM | KREL_MODE_OPEN_ONLY);
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->isStream());
    mStream = static_cast<Stream *>(sound);
    if (Sample *made = mStream->mRingSample) {
      mStream->mRingSample = nullptr;
      made->mCodec = nullptr;
      made->release(1);
    }
    ASSERT_EQ(mStream->mLength, frames);
    ASSERT_EQ(mStream->mReadCursor, 0u);
    mStream->mFormat = KREL_SOUND_FORMAT_PCM16;
    mStream->mChannels = 1;
    mStream->mDefaultFrequency = 44100.0f;
    mStream->mLoopStart = 0;
    mStream->mLoopLength = frames;
    mStream->mMode = loop | KREL_MODE_STREAM;
    mStream->mFillBlock = 4096;
    KREL_CODEC_WAVEFORMAT w = {};
    w.format = KREL_SOUND_FORMAT_PCM16;
    w.channels = 1;
    w.lengthInSamples = ring;
    w.lengthInBytes = 0xFFFFFFFF;
    ASSERT_EQ(mOutput->createSample(KREL_MODE_STREAM, &w, &mRing), KREL_OK);
    mRing->mLength = ring;
    mRing->mLoopLength = ring;
    mRing->mMode = ringMode | KREL_MODE_LOOP_FORWARD;
    mRing->mFormat = KREL_SOUND_FORMAT_PCM16;
    mRing->mChannels = 1;
    mStream->mRingSample = mRing;
    ASSERT_EQ(mRingVoice.init(0, nullptr, nullptr, nullptr), KREL_OK);
    // The voice the system made with the stream, its host the system.
    mVoice = mStream->mStreamVoice;
    ASSERT_NE(mVoice, nullptr);
    ASSERT_EQ(mVoice->mHost, mSystem);
  }

  // What the system's play does: the stream filled once, the voice set up
  // with the stream's loop and started.
  void play(int loopCount = -1) {
    // A stream shorter than the ring ends during the fill, which is no
    // failure.
    ASSERT_EQ(mStream->refill(), KREL_OK);
    mVoice->mRingVoices[0] = &mRingVoice;
    mVoice->mRingVoiceCount = 1;
    mVoice->mChannel = &mChannel;
    mVoice->mMode = mStream->mMode;
    mVoice->mLoop.loopStart = mStream->mLoopStart;
    mVoice->mLoop.loopLength = mStream->mLoopLength;
    ASSERT_EQ(mVoice->setupSound(), KREL_OK);
    ASSERT_EQ(mVoice->setLoopCount(loopCount), KREL_OK);
    ASSERT_EQ(mVoice->start(), KREL_OK);
    mVoice->mFlags |= KREL_VOICE_PLAYING;
    EXPECT_TRUE(streamVoiceListSound(mSystem));
  }

  // One pass of the system's stream service, and what it found for this
  // stream: 54 while the stream waited on a seek (the pass marks that it
  // saw one), the failure a decode recorded, else 0.
  KREL_RESULT serviceStreams() {
    EXPECT_EQ(mSystem->updateStreams(), KREL_OK);
    if (mStream->mFlags & SoundI::FLAG_ASYNC_SEEK_SEEN) return KREL_ERR_NOT_READY;
    if (mStream->mOpenState == KREL_OPENSTATE_ERROR) return mStream->mAsyncData->result;
    return KREL_OK;
  }

  // Plays `ms` frames on the ring voice, then runs the stream service.
  KREL_RESULT advance(uint32_t ms) {
    EXPECT_EQ(mVoice->update(ms), KREL_OK);
    const KREL_RESULT result = serviceStreams();
    EXPECT_TRUE(mVoice->checkInvariants());
    return result;
  }

  uint16_t ringAt(uint32_t frame) const { return static_cast<const uint16_t *>(mRing->mData)[frame]; }
  bool ringVoicePaused() const { return (mRingVoice.mFlags & KREL_VOICE_PAUSED) != 0; }
  bool playing() {
    bool p = false;
    EXPECT_EQ(mVoice->isPlaying(&p), KREL_OK);
    return p;
  }

  uint32_t mBefore = 0;
  SystemI *mSystem = nullptr;
  OutputSoftware *mOutput = nullptr;
  std::vector<uint8_t> mBytes;
  Stream *mStream = nullptr;  // the system's, released in TearDown
  SampleSoftware *mRing = nullptr;
  ChannelEmulated mRingVoice;
  TestChannel mChannel;
  ChannelStream *mVoice = nullptr;  // the stream's
};

TEST_F(KrelChannelStream, AStreamThatFitsTheRingPlaysFromMemoryAndEnds) {
  open(10000, 16384, KREL_MODE_LOOP_OFF, KREL_MODE_MIXER_VOICE);
  play();
  EXPECT_EQ(mStream->mFlags & 0x88u, 0x88u);
  EXPECT_EQ(mRing->mMode & (KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD), KREL_MODE_LOOP_OFF);
  EXPECT_EQ(mRingVoice.mLength, 16384u);
  EXPECT_EQ(linkedStreamVoices(mSystem), 1);
  const uint32_t cursor = mStream->mReadCursor;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(advance(1900), KREL_OK);
  // 9500 frames played, nothing decoded.
  EXPECT_EQ(mVoice->mWritePosition, 0u);
  EXPECT_EQ(mVoice->mRefilledTotal, 0u);
  EXPECT_EQ(mStream->mReadCursor, cursor);
  EXPECT_EQ(mVoice->mPosition, 9500u);
  EXPECT_TRUE(playing());
  // Past the stream's length (the ring runs on through silence): the end.
  EXPECT_EQ(advance(600), KREL_OK);
  EXPECT_FALSE(playing());
  EXPECT_EQ(mVoice->mPosition, 10000u);
  EXPECT_TRUE(ringVoicePaused());
}

TEST_F(KrelChannelStream, OnlyAPlainMixerStreamCountsAsWholeInTheRing) {
  struct Case {
    const char *what;
    uint32_t frames;
    KREL_MODE ringMode;
    KREL_MODE streamExtra;
    KREL_SOUND_TYPE type;
    bool sequence;
    bool whole;
  };
  const Case cases[] = {
      {"fits", 16384, KREL_MODE_MIXER_VOICE, 0, KREL_SOUND_TYPE_RAW, false, true},
      {"one frame too long", 16385, KREL_MODE_MIXER_VOICE, 0, KREL_SOUND_TYPE_RAW, false, false},
      {"ring not on the mixer", 1000, 0, 0, KREL_SOUND_TYPE_RAW, false, false},
      {"user data", 1000, KREL_MODE_MIXER_VOICE, KREL_MODE_USER_DATA, KREL_SOUND_TYPE_RAW, false, false},
      {"music type", 1000, KREL_MODE_MIXER_VOICE, 0, KREL_SOUND_TYPE_XM, false, false},
      {"sub-sound sequence", 1000, KREL_MODE_MIXER_VOICE, 0, KREL_SOUND_TYPE_RAW, true, false},
  };
  OutputSoftware *output = nullptr;
  ASSERT_EQ(Output::create<OutputSoftware>(nullptr, &output), KREL_OK);
  for (const Case &c : cases) {
    Stream stream;
    stream.mLength = c.frames;
    stream.mMode = KREL_MODE_STREAM | c.streamExtra;
    stream.mType = c.type;
    stream.mFormat = KREL_SOUND_FORMAT_PCM16;
    stream.mChannels = 1;
    stream.mFlags = SoundI::FLAG_STREAM_WHOLE;
    SoundSequenceEntry entry = {0, 1000};
    if (c.sequence) {
      stream.mSequence = &entry;
      stream.mSequenceCount = 1;
    }
    KREL_CODEC_WAVEFORMAT w = {};
    w.format = KREL_SOUND_FORMAT_PCM16;
    w.channels = 1;
    w.lengthInSamples = 16384;
    w.lengthInBytes = 0xFFFFFFFF;
    SampleSoftware *ring = nullptr;
    ASSERT_EQ(output->createSample(KREL_MODE_STREAM, &w, &ring), KREL_OK);
    ring->mLength = 16384;
    ring->mMode = c.ringMode | KREL_MODE_LOOP_OFF;
    stream.mRingSample = ring;
    ChannelEmulated ringVoice;
    ASSERT_EQ(ringVoice.init(0, nullptr, nullptr, nullptr), KREL_OK);
    {
      ChannelStream voice(&stream, mSystem);
      voice.mRingVoices[0] = &ringVoice;
      ASSERT_EQ(voice.setupSound(), KREL_OK) << c.what;
      EXPECT_EQ((stream.mFlags & 0x88u) == 0x88u, c.whole) << c.what;
      EXPECT_EQ((stream.mFlags & SoundI::FLAG_STREAM_WHOLE) != 0, c.whole) << c.what;
      if (!c.whole) {
        EXPECT_NE(ring->mMode & KREL_MODE_LOOP_FORWARD, 0u) << c.what;
        EXPECT_EQ(ring->mLoopLength, 16384u) << c.what;
      }
      EXPECT_EQ(ringVoice.mSound, ring) << c.what;
      EXPECT_EQ(ring->mParent, &stream) << c.what;
      voice.stop();
    }
    stream.mSequence = nullptr;
    stream.mSequenceCount = 0;
    EXPECT_EQ(stream.release(0), KREL_OK) << c.what;
  }
  EXPECT_EQ(linkedStreamVoices(mSystem), 0);
  output->release();
}

TEST_F(KrelChannelStream, AWholeLoopingStreamLoopsItsOwnRegionInTheRing) {
  open(10000, 16384, KREL_MODE_LOOP_FORWARD, KREL_MODE_MIXER_VOICE);
  mStream->mLoopStart = 100;
  mStream->mLoopLength = 5000;
  play();
  EXPECT_EQ(mStream->mFlags & 0x88u, 0x88u);
  EXPECT_NE(mRing->mMode & KREL_MODE_LOOP_FORWARD, 0u);
  EXPECT_EQ(mRing->mLoopStart, 100u);
  EXPECT_EQ(mRing->mLoopLength, 5000u);
  EXPECT_EQ(mRingVoice.mLoop.loopStart, 100u);
  EXPECT_EQ(mRingVoice.mLoop.loopLength, 5000u);
}

// The service pass after the one that counted the frames decodes.
TEST_F(KrelChannelStream, FillBlocksFollowPlaybackAroundTheRing) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  EXPECT_EQ(mStream->mFlags & SoundI::FLAG_STREAM_WHOLE, 0u);
  EXPECT_EQ(mStream->mStreamPosition, 16384u);
  EXPECT_EQ(advance(4095), KREL_OK);
  EXPECT_EQ(advance(0), KREL_OK);
  EXPECT_EQ(mVoice->mRefilledTotal, 0u);
  EXPECT_EQ(mVoice->mWritePosition, 0u);
  EXPECT_EQ(advance(1), KREL_OK);
  EXPECT_EQ(advance(0), KREL_OK);
  // One block at write position 0: frames 16384-20479 of the stream.
  EXPECT_EQ(mVoice->mWritePosition, 4096u);
  EXPECT_EQ(mVoice->mRefilledTotal, 4096u);
  EXPECT_EQ(ringAt(0), 16385);
  EXPECT_EQ(ringAt(4095), 20480);
  EXPECT_EQ(ringAt(4096), 4097);  // not yet played: still the first fill
  EXPECT_EQ(mStream->mCodec->mFile->mRequest.priority, ChannelStream::kFillReadPriority);
  EXPECT_EQ(advance(4096), KREL_OK);
  EXPECT_EQ(advance(0), KREL_OK);
  EXPECT_EQ(mVoice->mWritePosition, 8192u);
  EXPECT_EQ(ringAt(4096), 20481);
  EXPECT_EQ(mVoice->mPosition, 8192u);
  uint32_t out = 0;
  EXPECT_EQ(mVoice->getPosition(&out, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(out, 8192u);
  EXPECT_EQ(mVoice->getPosition(&out, KREL_TIMEUNIT_MS), KREL_OK);
  EXPECT_EQ(out, 185u);
  // Two blocks in one pass, the write position wrapping to the start.
  EXPECT_EQ(advance(8192), KREL_OK);
  EXPECT_EQ(advance(0), KREL_OK);
  EXPECT_EQ(mVoice->mWritePosition, 0u);
  EXPECT_EQ(mVoice->mRefilledTotal, 16384u);
  EXPECT_EQ(ringAt(8192), static_cast<uint16_t>(24577));
  EXPECT_EQ(ringAt(12288), static_cast<uint16_t>(28673));
  EXPECT_EQ(mVoice->mPosition, 16384u);
}

TEST_F(KrelChannelStream, WrappedCountersStillDecodeOneBlockPerFillBlock) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  mVoice->mPlayedTotal = 0xFFFFF000u;
  mVoice->mRefilledTotal = 0xFFFFF000u;
  // The played total wraps to 0x1000; the refilled total follows it.
  EXPECT_EQ(advance(8192), KREL_OK);
  EXPECT_EQ(mVoice->mPlayedTotal, 0x1000u);
  EXPECT_EQ(advance(0), KREL_OK);
  EXPECT_EQ(mVoice->mRefilledTotal, 0x1000u);
  EXPECT_EQ(mVoice->mWritePosition, 8192u);
}

// Steps of 1024 frames land on the ring's end (an emulated voice stops a
// step at its sound's end before it wraps).
TEST_F(KrelChannelStream, LoopCountOneWrapsOnceThenEndsAtTheLength) {
  open(20480, 16384, KREL_MODE_LOOP_FORWARD);
  play(1);
  EXPECT_EQ(mStream->mLoopsLeft, 1);
  std::vector<uint32_t> positions;
  for (int i = 0; i < 39 && playing(); ++i) {
    EXPECT_EQ(advance(1024), KREL_OK);
    positions.push_back(mVoice->mPosition);
  }
  ASSERT_EQ(positions.size(), 39u);
  EXPECT_EQ(positions[18], 19456u);
  EXPECT_EQ(positions[19], 0u);  // the one wrap
  EXPECT_EQ(positions[38], 19456u);
  EXPECT_EQ(mVoice->mLoop.loopCount, 0);
  EXPECT_TRUE(playing());
  EXPECT_EQ(advance(1024), KREL_OK);
  EXPECT_FALSE(playing());
  EXPECT_EQ(mVoice->mPosition, 20480u);
  EXPECT_TRUE(ringVoicePaused());
  // A finished voice is left alone by the service.
  EXPECT_EQ(advance(1024), KREL_OK);
  EXPECT_EQ(mVoice->mPosition, 20480u);
}

TEST_F(KrelChannelStream, SeeksConvertUnitsAndRefillTheRing) {
  struct Case {
    uint32_t position;
    KREL_TIMEUNIT unit;
    uint32_t frame;
  };
  const Case cases[] = {
      {1000, KREL_TIMEUNIT_MS, 44100},
      {88200, KREL_TIMEUNIT_PCMBYTES, 44100},
      {50000, KREL_TIMEUNIT_PCM, 50000},
      {0, KREL_TIMEUNIT_PCM, 0},
  };
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  for (const Case &c : cases) {
    ASSERT_EQ(advance(3000), KREL_OK);
    ASSERT_EQ(mVoice->setPositionEx(c.position, c.unit, 0), KREL_OK) << c.position;
    EXPECT_EQ(mVoice->mPosition, c.frame);
    EXPECT_EQ(mStream->mStreamPosition, c.frame + 16384);
    EXPECT_EQ(ringAt(0), static_cast<uint16_t>(c.frame + 1));
    EXPECT_EQ(mRingVoice.mPosition, 0u);
    EXPECT_EQ(mVoice->mPlayedTotal, 0u);
    EXPECT_FALSE(ringVoicePaused());
  }
  ASSERT_EQ(mVoice->setPositionEx(1000, KREL_TIMEUNIT_MS, 0), KREL_OK);
  uint32_t out = 0;
  EXPECT_EQ(mVoice->getPosition(&out, KREL_TIMEUNIT_MS), KREL_OK);
  EXPECT_EQ(out, 1000u);
  // A paused ring voice stays paused across a seek.
  ASSERT_EQ(mVoice->setPaused(true), KREL_OK);
  ASSERT_EQ(mVoice->setPositionEx(10, KREL_TIMEUNIT_PCM, 0), KREL_OK);
  EXPECT_TRUE(ringVoicePaused());
  // Past the end: the stream refuses.
  EXPECT_EQ(mVoice->setPositionEx(100000, KREL_TIMEUNIT_PCM, 0), KREL_ERR_INVALID_POSITION);
}

TEST_F(KrelChannelStream, SeekRefusals) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  mStream->mOpenState = KREL_OPENSTATE_SETPOSITION;
  EXPECT_EQ(mVoice->setPositionEx(10, KREL_TIMEUNIT_PCM, 0), KREL_ERR_NOT_READY);
  EXPECT_EQ(mVoice->setPositionEx(10, KREL_TIMEUNIT_PCM, 1), KREL_OK);
  mStream->mOpenState = KREL_OPENSTATE_READY;
  EXPECT_EQ(mVoice->setPositionEx(0, KREL_TIMEUNIT_SEQUENCE, 0), KREL_ERR_INVALID_PARAM);
  mVoice->mFlags = (mVoice->mFlags & ~KREL_VOICE_PLAYING) | KREL_VOICE_STOPPED;
  EXPECT_EQ(mVoice->setPositionEx(10, KREL_TIMEUNIT_PCM, 0), KREL_ERR_INVALID_HANDLE);
  ChannelStream empty(nullptr, mSystem);
  EXPECT_EQ(empty.setPositionEx(10, KREL_TIMEUNIT_PCM, 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(empty.start(), KREL_ERR_INVALID_HANDLE);
  uint32_t out = 0;
  EXPECT_EQ(empty.getPosition(&out, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mVoice->getPosition(nullptr, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelChannelStream, AWholeStreamSeeksByMovingTheRingVoice) {
  open(10000, 16384, KREL_MODE_LOOP_OFF, KREL_MODE_MIXER_VOICE);
  play();
  const uint32_t cursor = mStream->mReadCursor;
  ASSERT_EQ(advance(500), KREL_OK);
  ASSERT_EQ(mVoice->setPositionEx(7000, KREL_TIMEUNIT_PCM, 0), KREL_OK);
  EXPECT_EQ(mRingVoice.mPosition, 7000u);
  EXPECT_EQ(mVoice->mPosition, 7000u);
  EXPECT_EQ(mStream->mReadCursor, cursor);
  ASSERT_EQ(advance(1000), KREL_OK);
  EXPECT_EQ(mVoice->mPosition, 8000u);
}

// The stream thread advances the counters under the stream lock; a seek
// within a stream held whole in the ring moves them under the same lock.
TEST_F(KrelChannelStream, AWholeStreamSeekWaitsWhileTheStreamThreadHoldsTheLock) {
  open(10000, 16384, KREL_MODE_LOOP_OFF, KREL_MODE_MIXER_VOICE);
  play();
  ASSERT_EQ(advance(500), KREL_OK);
  KREL_OS_CRITICALSECTION streamLock = mSystem->streamLock();
  KREL_OS_CriticalSection_Enter(streamLock);
  std::atomic<bool> done{false};
  std::thread caller([&] {
    EXPECT_EQ(mVoice->setPositionEx(7000, KREL_TIMEUNIT_PCM, 0), KREL_OK);
    done.store(true);
  });
  KREL_OS_Time_Sleep(20);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(mVoice->mPosition, 500u);
  EXPECT_EQ(mRingVoice.mPosition, 500u);
  KREL_OS_CriticalSection_Leave(streamLock);
  caller.join();
  EXPECT_EQ(mVoice->mPosition, 7000u);
  EXPECT_EQ(mRingVoice.mPosition, 7000u);
}

TEST_F(KrelChannelStream, ANonblockingSeekGives54UntilTheWorkerIsDone) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  mStream->mMode |= KREL_MODE_ASYNC_OPEN;
  play();
  ASSERT_EQ(advance(1000), KREL_OK);
  ASSERT_EQ(mVoice->setPositionEx(50000, KREL_TIMEUNIT_PCM, 0), KREL_OK);
  // Queued on the nonblocking thread, which waits for the stream service.
  EXPECT_EQ(mStream->mOpenState, KREL_OPENSTATE_SETPOSITION);
  EXPECT_NE(mVoice->mFlags & KREL_VOICE_REPOSITION, 0u);
  EXPECT_TRUE(ringVoicePaused());
  bool silent = true;
  for (uint32_t i = 0; i < 16384; ++i) silent = silent && ringAt(i) == 0;
  EXPECT_TRUE(silent);
  // Pausing meanwhile leaves the ring voice held.
  ASSERT_EQ(mVoice->setPaused(false), KREL_OK);
  EXPECT_TRUE(ringVoicePaused());
  EXPECT_EQ(mVoice->setPositionEx(10, KREL_TIMEUNIT_PCM, 0), KREL_ERR_NOT_READY);
  EXPECT_EQ(serviceStreams(), KREL_ERR_NOT_READY);
  int busy = 1;
  KREL_RESULT result = KREL_ERR_NOT_READY;
  for (int i = 0; i < 5000 && result == KREL_ERR_NOT_READY; ++i) {
    KREL_OS_Time_Sleep(1);
    result = serviceStreams();
    if (result == KREL_ERR_NOT_READY) ++busy;
  }
  ASSERT_EQ(result, KREL_OK);
  EXPECT_GE(busy, 1);
  // The pass saw the stream ready: the worker had written its result.
  EXPECT_EQ(mStream->mOpenState, KREL_OPENSTATE_READY);
  EXPECT_EQ(mStream->mAsyncData->result, KREL_OK);
  EXPECT_EQ(mStream->mFlags & SoundI::FLAG_ASYNC_SEEK_SEEN, 0u);
  EXPECT_EQ(mVoice->mFlags & KREL_VOICE_REPOSITION, 0u);
  EXPECT_EQ(mVoice->mPosition, 50000u);
  EXPECT_EQ(ringAt(0), static_cast<uint16_t>(50001));
  EXPECT_FALSE(ringVoicePaused());
  EXPECT_EQ(advance(100), KREL_OK);
  EXPECT_EQ(mVoice->mPosition, 50100u);
}

// The refill after a seek close to the end reaches the end of the data:
// that is no failure, neither for the caller nor for the worker.
class KrelChannelStreamSeekNearTheEnd : public KrelChannelStream, public ::testing::WithParamInterface<bool> {};

TEST_P(KrelChannelStreamSeekNearTheEnd, SucceedsAndPlaysOut) {
  const bool nonblocking = GetParam();
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  if (nonblocking) mStream->mMode |= KREL_MODE_ASYNC_OPEN;
  play();
  ASSERT_EQ(advance(1000), KREL_OK);
  ASSERT_EQ(mVoice->setPositionEx(95000, KREL_TIMEUNIT_PCM, 0), KREL_OK);
  if (nonblocking) {
    KREL_RESULT result = KREL_ERR_NOT_READY;
    for (int i = 0; i < 5000 && result == KREL_ERR_NOT_READY; ++i) {
      KREL_OS_Time_Sleep(1);
      result = serviceStreams();
    }
    ASSERT_EQ(result, KREL_OK);
    EXPECT_EQ(mStream->mOpenState, KREL_OPENSTATE_READY);
    EXPECT_EQ(mStream->mAsyncData->result, KREL_OK);
    EXPECT_EQ(mVoice->mFlags & KREL_VOICE_REPOSITION, 0u);
  }
  EXPECT_EQ(mVoice->mPosition, 95000u);
  EXPECT_EQ(ringAt(0), static_cast<uint16_t>(95001));
  EXPECT_EQ(ringAt(4999), static_cast<uint16_t>(100000));
  EXPECT_EQ(ringAt(5000), 0);
  EXPECT_FALSE(ringVoicePaused());
  EXPECT_EQ(advance(4000), KREL_OK);
  EXPECT_TRUE(playing());
  EXPECT_EQ(advance(1000), KREL_OK);
  EXPECT_FALSE(playing());
  EXPECT_EQ(mVoice->mPosition, 100000u);
}

INSTANTIATE_TEST_SUITE_P(BlockingAndNot, KrelChannelStreamSeekNearTheEnd, ::testing::Bool());

// A nonblocking seek that cannot be queued leaves nothing to give the ring
// voices back: the voice lets go of them at once.
TEST_F(KrelChannelStream, ANonblockingSeekThatCannotBeQueuedHoldsNothing) {
  // A unit double: the system's stream side, except that no reposition can
  // be queued (as when the nonblocking thread cannot be made), which a
  // working system does not let a test bring about.
  class RefusingHost : public StreamVoiceHost {
   public:
    explicit RefusingHost(StreamVoiceHost *real) : mReal(real) {}
    KREL_OS_CRITICALSECTION streamLock() override { return mReal->streamLock(); }
    KREL_OS_CRITICALSECTION streamUpdateLock() override { return mReal->streamUpdateLock(); }
    KREL_OS_CRITICALSECTION streamListLock() override { return mReal->streamListLock(); }
    LinkedListNode *streamVoiceList() override { return mReal->streamVoiceList(); }
    LinkedListNode **streamVoiceCursor() override { return mReal->streamVoiceCursor(); }
    KREL_RESULT queueReposition(Stream *, uint32_t, KREL_TIMEUNIT) override { return KREL_ERR_MEMORY; }

   private:
    StreamVoiceHost *mReal;
  };
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  mStream->mMode |= KREL_MODE_ASYNC_OPEN;
  play();
  RefusingHost refusing(mSystem);
  mVoice->mHost = &refusing;
  EXPECT_EQ(mVoice->setPositionEx(50000, KREL_TIMEUNIT_PCM, 0), KREL_ERR_MEMORY);
  EXPECT_EQ(mVoice->mFlags & KREL_VOICE_REPOSITION, 0u);
  EXPECT_FALSE(ringVoicePaused());
  EXPECT_EQ(mStream->mOpenState, KREL_OPENSTATE_READY);
  // Pausing reaches the ring voice again.
  ASSERT_EQ(mVoice->setPaused(true), KREL_OK);
  EXPECT_TRUE(ringVoicePaused());
  EXPECT_EQ(mVoice->setPositionEx(50000, KREL_TIMEUNIT_PCM, 0), KREL_ERR_MEMORY);
  EXPECT_TRUE(ringVoicePaused());
  mVoice->mHost = mSystem;
}

// The nonblocking thread clears the seek's mark and hands the voice's paused
// state to the ring voices under the stream lock; a pause from the caller
// changes the voice's flags only under the same lock, so neither change is
// lost to the other.
TEST_F(KrelChannelStream, PausingWaitsWhileASeekCompletionHoldsTheStreamLock) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  KREL_OS_CRITICALSECTION streamLock = mSystem->streamLock();
  KREL_OS_CriticalSection_Enter(streamLock);
  std::atomic<bool> done{false};
  std::thread caller([&] {
    mVoice->setPaused(true);
    done.store(true);
  });
  KREL_OS_Time_Sleep(20);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(mVoice->mFlags & KREL_VOICE_PAUSED, 0u);
  KREL_OS_CriticalSection_Leave(streamLock);
  caller.join();
  EXPECT_NE(mVoice->mFlags & KREL_VOICE_PAUSED, 0u);
  EXPECT_TRUE(ringVoicePaused());
}

// The stream thread reads the ring voice's position and a seek rewinds it
// under the stream lock; the per-update step moves it under the same lock.
TEST_F(KrelChannelStream, TheUpdateStepWaitsWhileTheStreamThreadHoldsTheLock) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  KREL_OS_CRITICALSECTION streamLock = mSystem->streamLock();
  KREL_OS_CriticalSection_Enter(streamLock);
  std::atomic<bool> done{false};
  std::thread caller([&] {
    EXPECT_EQ(mVoice->update(300), KREL_OK);
    done.store(true);
  });
  KREL_OS_Time_Sleep(20);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(mRingVoice.mPosition, 0u);
  KREL_OS_CriticalSection_Leave(streamLock);
  caller.join();
  EXPECT_EQ(mRingVoice.mPosition, 300u);
}

TEST_F(KrelChannelStream, ADecodeFailureEndsTheStream) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  mStream->mCodec->mDescription.read = [](KREL_CODEC_STATE *, void *, uint32_t, uint32_t *) -> KREL_RESULT {
    return KREL_ERR_FILE_BAD;
  };
  mStream->mCodec->mPcmBuffer = nullptr;
  mStream->mCodec->mPcmBufferBytes = 0;
  EXPECT_EQ(advance(4096), KREL_OK);
  EXPECT_EQ(advance(0), KREL_ERR_FILE_BAD);
  EXPECT_FALSE(playing());
  EXPECT_TRUE(ringVoicePaused());
  EXPECT_EQ(mStream->mOpenState, KREL_OPENSTATE_ERROR);
  mStream->mOpenState = KREL_OPENSTATE_READY;
}

TEST_F(KrelChannelStream, StopReleasesTheRingVoicesAndLeavesTheList) {
  open(100000, 16384, KREL_MODE_LOOP_OFF);
  play();
  mRingVoice.mFlags |= KREL_VOICE_TAKEN;
  // A service walk whose cursor names this voice moves on past it.
  *mSystem->streamVoiceCursor() = &mVoice->mStreamLink;
  LinkedListNode *next = mVoice->mStreamLink.next;
  EXPECT_EQ(mVoice->stop(), KREL_OK);
  EXPECT_EQ(*mSystem->streamVoiceCursor(), next);
  *mSystem->streamVoiceCursor() = nullptr;
  EXPECT_EQ(linkedStreamVoices(mSystem), 0);
  EXPECT_EQ(mVoice->mStreamLink.data, nullptr);
  EXPECT_EQ(mVoice->mRingVoices[0], nullptr);
  EXPECT_EQ(mRingVoice.mFlags & (KREL_VOICE_TAKEN | KREL_VOICE_PLAYING), 0u);
  EXPECT_NE(mRingVoice.mFlags & KREL_VOICE_STOPPED, 0u);
  EXPECT_EQ(mRingVoice.mSound, nullptr);
  EXPECT_EQ(mRingVoice.mChannel, nullptr);
  EXPECT_FALSE(playing());
  EXPECT_EQ(mVoice->start(), KREL_ERR_INVALID_HANDLE);
}

TEST_F(KrelChannelStream, SettingsReachTheRingVoiceWithoutItsLoop) {
  open(100000, 16384, KREL_MODE_LOOP_FORWARD);
  play();
  // A loop start beyond the stream changes nothing.
  EXPECT_EQ(mVoice->setLoopPoints(200000, 10), KREL_OK);
  EXPECT_EQ(mStream->mLoopStart, 0u);
  EXPECT_EQ(mVoice->setLoopPoints(1000, 2000), KREL_OK);
  EXPECT_EQ(mStream->mLoopStart, 1000u);
  EXPECT_EQ(mStream->mLoopLength, 2000u);
  EXPECT_EQ(mVoice->setMode(KREL_MODE_LOOP_OFF | KREL_MODE_VIRTUAL_HOLDS_POSITION), KREL_OK);
  EXPECT_NE(mStream->mMode & KREL_MODE_LOOP_OFF, 0u);
  EXPECT_NE(mVoice->mMode & KREL_MODE_LOOP_OFF, 0u);
  EXPECT_NE(mRingVoice.mMode & KREL_MODE_LOOP_FORWARD, 0u);
  EXPECT_NE(mRingVoice.mMode & KREL_MODE_VIRTUAL_HOLDS_POSITION, 0u);
  ASSERT_EQ(mVoice->setPaused(true), KREL_OK);
  EXPECT_TRUE(ringVoicePaused());
  bool paused = false;
  EXPECT_EQ(mVoice->getPaused(&paused), KREL_OK);
  EXPECT_TRUE(paused);
  DSPI *head = reinterpret_cast<DSPI *>(1);
  EXPECT_EQ(mVoice->getDSPHead(&head), KREL_OK);  // the emulated voice's (none without a mixer)
  EXPECT_EQ(head, nullptr);
}

TEST(KrelChannelStreamRing, EachRingVoicePlaysItsChannelOfAStereoRing) {
  StreamSystem host;
  ASSERT_NE(host.system, nullptr);
  Stream stream;
  stream.mLength = 100000;
  stream.mChannels = 2;
  stream.mMode = KREL_MODE_STREAM | KREL_MODE_LOOP_OFF;
  Sample ring;
  Sample channels[2];
  ring.mLength = 16384;
  ring.mChannels = 2;
  ring.mSubSampleCount = 2;
  for (int i = 0; i < 2; ++i) {
    channels[i].mLength = 16384;
    channels[i].mChannels = 1;
    ring.mSubSamples[i] = &channels[i];
  }
  stream.mRingSample = &ring;
  ChannelEmulated voices[2];
  ChannelStream voice(&stream, host.system);
  voice.mRingVoiceCount = 2;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(voices[i].init(0, nullptr, nullptr, nullptr), KREL_OK);
    voice.mRingVoices[i] = &voices[i];
  }
  ASSERT_EQ(voice.setupSound(), KREL_OK);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(voices[i].mSound, &channels[i]) << i;
    EXPECT_EQ(voices[i].mSubChannel, i);
    EXPECT_EQ(channels[i].mParent, &stream);
    EXPECT_NE(voices[i].mMode & KREL_MODE_LOOP_FORWARD, 0u) << i;
    EXPECT_EQ(voices[i].mLoop.loopLength, 16384u) << i;
    EXPECT_EQ(voices[i].mLoop.loopCount, -1);
  }
  ASSERT_EQ(voice.start(), KREL_OK);
  ASSERT_EQ(voice.setPaused(true), KREL_OK);
  for (const ChannelEmulated &v : voices) {
    EXPECT_EQ(v.mFlags & (KREL_VOICE_PLAYING | KREL_VOICE_PAUSED), KREL_VOICE_PLAYING | KREL_VOICE_PAUSED);
  }
  EXPECT_EQ(voice.stop(), KREL_OK);
  EXPECT_EQ(voice.mRingVoices[0], nullptr);
  EXPECT_EQ(voice.mRingVoices[1], nullptr);
  EXPECT_TRUE(voice.checkInvariants());
  for (Sample &c : channels) c.mParent = nullptr;
  ring.mSubSampleCount = 0;
  stream.mRingSample = nullptr;
}

// Sub-sounds of 300, 100 and 200 frames played in the order 0, 1, 2.
class KrelChannelStreamSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint32_t lengths[3] = {300, 100, 200};
    for (int i = 0; i < 3; ++i) {
      mSubs[i].mLength = lengths[i];
      mSlots[i] = &mSubs[i];
      mEntries[i] = {i, lengths[i]};
    }
    mStream.mSubSounds = mSlots;
    mStream.mSubSoundCount = 3;
    mStream.mAttachedCount = 3;
    mStream.mSequence = mEntries;
    mStream.mSequenceCount = 3;
    mStream.mDefaultFrequency = 1000.0f;
    mStream.mFormat = KREL_SOUND_FORMAT_PCM16;
    mStream.mChannels = 2;
    mStream.mLength = 600;
  }
  void TearDown() override {
    mStream.mSubSounds = nullptr;
    mStream.mSubSoundCount = 0;
    mStream.mAttachedCount = 0;
    mStream.mSequence = nullptr;
    mStream.mSequenceCount = 0;
  }
  StreamSystem mHost;
  Stream mStream;
  SoundI mSubs[3];
  SoundI *mSlots[3];
  SoundSequenceEntry mEntries[3];
};

TEST_F(KrelChannelStreamSequence, PositionsInSequenceUnits) {
  struct Case {
    uint32_t position;
    uint32_t entry;
    KREL_RESULT subResult;
    uint32_t sub;
    uint32_t inEntry;
  };
  // At and past the end of the last entry there is no entry to name.
  const Case cases[] = {
      {0, 0, KREL_OK, 0, 0},   {299, 0, KREL_OK, 0, 299}, {300, 1, KREL_OK, 1, 0},
      {450, 2, KREL_OK, 2, 50}, {599, 2, KREL_OK, 2, 199}, {600, 3, KREL_ERR_INVALID_POSITION, 0, 0},
      {900, 3, KREL_ERR_INVALID_POSITION, 0, 300},
  };
  ChannelStream voice(&mStream, mHost.system);
  for (const Case &c : cases) {
    voice.mPosition = c.position;
    uint32_t out = 77;
    EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
    EXPECT_EQ(out, c.entry) << c.position;
    out = 77;
    EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE_START), c.subResult) << c.position;
    EXPECT_EQ(out, c.subResult == KREL_OK ? c.sub : 77u) << c.position;
    EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE_PCM), KREL_OK);
    EXPECT_EQ(out, c.inEntry) << c.position;
    EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE_MS), KREL_OK);
    EXPECT_EQ(out, c.inEntry) << c.position;
    EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE_PCMBYTES), KREL_OK);
    EXPECT_EQ(out, c.inEntry * 4) << c.position;
  }
  // A missing sub-sound counts 0 frames.
  mSlots[0] = nullptr;
  voice.mPosition = 50;
  uint32_t out = 0;
  EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
  EXPECT_EQ(out, 1u);
}

TEST_F(KrelChannelStreamSequence, ByteUnitsFollowTheFormat) {
  struct Case {
    KREL_SOUND_FORMAT format;
    uint32_t expected;
  };
  const Case cases[] = {
      {KREL_SOUND_FORMAT_PCM16, 400}, {KREL_SOUND_FORMAT_PCM8, 200}, {11, 100}, {15, 100}, {13, 77}, {16, 77},
  };
  ChannelStream voice(&mStream, mHost.system);
  voice.mPosition = 100;
  for (const Case &c : cases) {
    mStream.mFormat = c.format;
    uint32_t out = 77;
    EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
    EXPECT_EQ(out, c.expected) << c.format;
  }
  mStream.mSequence = nullptr;
  mStream.mSequenceCount = 0;
  uint32_t out = 0;
  EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_SEQUENCE_PCM), KREL_ERR_INVALID_PARAM);
  // Unit 16 asks the first ring voice, which has none here.
  EXPECT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_UNANSWERED), KREL_OK);
}


// A stream whose sub-sounds are raw PCM16 streams of 300, 100 and 200
// frames (frame i of sub-sound k holds k * 1000 + i + 1), decoded as a
// sequence into a ring of 256 frames.
class KrelStreamSequenceFill : public ::testing::Test {
 protected:
  static constexpr uint32_t kLengths[3] = {300, 100, 200};
  static constexpr uint32_t kRingFrames = 256;

  void SetUp() override {
    mBefore = global()->memPool->currentBytes();
    mSystem = makeStreamSystem();
    ASSERT_NE(mSystem, nullptr);
    mVoice.mHost = mSystem;
    ASSERT_EQ(Output::create<OutputSoftware>(nullptr, &mOutput), KREL_OK);
    for (int k = 0; k < 3; ++k) {
      mBytes[k].resize(kLengths[k] * 2);
      for (uint32_t i = 0; i < kLengths[k]; ++i) {
        const uint16_t v = static_cast<uint16_t>(k * 1000 + i + 1);
        std::memcpy(&mBytes[k][i * 2], &v, 2);
      }
      KREL_SOUND_CREATE_INFO info;
      std::memset(&info, 0, sizeof(info));
      info.size = sizeof(info);
      info.format = KREL_SOUND_FORMAT_PCM16;
      info.channels = 1;
      info.defaultFrequency = 1000;
      Codec *codec = nullptr;
      ASSERT_EQ(openCodec(CodecRaw::getDescription(), mBytes[k],
                          KREL_MODE_MIXER_VOICE | KREL_MODE_RAW_PCM | KREL_MODE_FROM_MEMORY, &info, &mDsp, &codec),
                KREL_OK);
      Stream &sub = mSubs[k];
      sub.mCodec = codec;
      sub.mSystem = &mDsp;
      sub.mFormat = KREL_SOUND_FORMAT_PCM16;
      sub.mChannels = 1;
      sub.mDefaultFrequency = 1000.0f;
      sub.mLength = kLengths[k];
      sub.mLoopStart = 0;
      sub.mLoopLength = kLengths[k];
      sub.mMode = KREL_MODE_STREAM | KREL_MODE_LOOP_OFF;
    }
    KREL_CODEC_WAVEFORMAT w = {};
    w.format = KREL_SOUND_FORMAT_PCM16;
    w.channels = 1;
    w.lengthInSamples = kRingFrames;
    w.lengthInBytes = 0xFFFFFFFF;
    ASSERT_EQ(mOutput->createSample(KREL_MODE_STREAM, &w, &mRing), KREL_OK);
    mRing->mLength = kRingFrames;
    mRing->mLoopLength = kRingFrames;
    mRing->mFormat = KREL_SOUND_FORMAT_PCM16;
    mRing->mChannels = 1;
    mStream.mSystem = &mDsp;
    mStream.mFormat = KREL_SOUND_FORMAT_PCM16;
    mStream.mChannels = 1;
    mStream.mDefaultFrequency = 1000.0f;
    mStream.mMode = KREL_MODE_STREAM | KREL_MODE_LOOP_OFF;
    mStream.mRingSample = mRing;
    mStream.mStreamVoice = &mVoice;
    mStream.mSubSounds = static_cast<SoundI **>(KREL_Memory_Calloc(3 * sizeof(SoundI *)));
    ASSERT_NE(mStream.mSubSounds, nullptr);
    mStream.mSubSoundCount = 3;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(mStream.setSubSound(k, &mSubs[k]), KREL_OK);
  }
  void TearDown() override {
    EXPECT_TRUE(mStream.checkInvariants());
    for (const Stream &sub : mSubs) EXPECT_TRUE(sub.checkInvariants());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mStream.setSubSound(k, nullptr), KREL_OK);
    EXPECT_TRUE(mStream.checkInvariants());  // positions held to the shorter length
    mStream.mStreamVoice = nullptr;
    EXPECT_EQ(mStream.release(0), KREL_OK);
    for (Stream &sub : mSubs) EXPECT_EQ(sub.release(0), KREL_OK);
    mOutput->release();
    mVoice.mHost = nullptr;
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
    EXPECT_EQ(global()->memPool->currentBytes(), mBefore);
  }

  void sequence(const std::vector<int> &order) {
    ASSERT_EQ(mStream.setSubSoundSequence(order.data(), static_cast<int>(order.size())), KREL_OK);
  }
  static std::vector<uint16_t> framesOf(const std::vector<int> &order) {
    std::vector<uint16_t> out;
    for (int k : order) {
      for (uint32_t i = 0; i < kLengths[k]; ++i) out.push_back(static_cast<uint16_t>(k * 1000 + i + 1));
    }
    return out;
  }
  // Fills `blocks` blocks of `block` frames one after another around the
  // ring, as the stream voice does, and returns what was written; the
  // last fill's result in *last.
  std::vector<uint16_t> decode(int blocks, uint32_t block, KREL_RESULT *last) {
    std::vector<uint16_t> out;
    uint32_t offset = 0;
    for (int b = 0; b < blocks; ++b) {
      *last = mStream.fill(offset, block, nullptr, false);
      for (uint32_t i = 0; i < block; ++i) out.push_back(static_cast<const uint16_t *>(mRing->mData)[(offset + i) % kRingFrames]);
      offset = (offset + block) % kRingFrames;
    }
    return out;
  }
  int entry() const { return mVoice.mLoop.sentenceIndex; }

  uint32_t mBefore = 0;
  OutputSoftware *mOutput = nullptr;
  DSPSystem mDsp = {};
  SystemI *mSystem = nullptr;
  std::vector<uint8_t> mBytes[3];
  Stream mSubs[3];
  Stream mStream;
  ChannelStream mVoice{&mStream, nullptr};  // its host the system, from SetUp
  SampleSoftware *mRing = nullptr;
};

constexpr uint32_t KrelStreamSequenceFill::kLengths[3];

TEST_F(KrelStreamSequenceFill, EntriesDecodeInOrderThenTheStreamEnds) {
  sequence({2, 0, 1, 1});
  EXPECT_EQ(mStream.mLength, 700u);
  ASSERT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(entry(), 0);
  EXPECT_EQ(mStream.mSubSoundIndex, 2);
  // The entry being decoded after each block of 100 frames.
  const int entries[7] = {0, 1, 1, 1, 2, 3, 3};
  std::vector<uint16_t> out;
  uint32_t offset = 0;
  KREL_RESULT last = KREL_OK;
  for (int b = 0; b < 7; ++b) {
    last = mStream.fill(offset, 100, nullptr, false);
    EXPECT_EQ(last, b < 6 ? KREL_OK : KREL_ERR_FILE_EOF) << b;
    if (b < 6) EXPECT_EQ(entry(), entries[b]) << b;
    for (uint32_t i = 0; i < 100; ++i) out.push_back(static_cast<const uint16_t *>(mRing->mData)[(offset + i) % kRingFrames]);
    offset = (offset + 100) % kRingFrames;
  }
  // A repeated sub-sound plays from its start again.
  std::vector<uint16_t> expected = framesOf({2, 0, 1, 1});
  expected.resize(700, 0);
  EXPECT_EQ(out, expected);
  EXPECT_NE(mStream.mFlags & SoundI::FLAG_STREAM_ENDED, 0u);
  EXPECT_EQ(mStream.mReadCursor, 700u);
  EXPECT_EQ(mStream.mStreamPosition, 700u);
  // An ended stream decodes nothing more.
  EXPECT_EQ(mStream.fill(0, 50, nullptr, false), KREL_ERR_FILE_EOF);
  EXPECT_EQ(static_cast<const uint16_t *>(mRing->mData)[0], 0);
}

TEST_F(KrelStreamSequenceFill, SeeksFindTheirEntryAcrossTheSequence) {
  sequence({2, 0, 1});
  struct Case {
    uint32_t position;
    KREL_RESULT result;
    int entry;
    int subSound;
    uint16_t first;
  };
  const Case cases[] = {
      {0, KREL_OK, 0, 2, 2001},   {199, KREL_OK, 0, 2, 2200}, {200, KREL_OK, 1, 0, 1},
      {450, KREL_OK, 1, 0, 251},  {500, KREL_OK, 2, 1, 1001}, {599, KREL_OK, 2, 1, 1100},
      {600, KREL_ERR_INVALID_POSITION, 0, 0, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(mStream.setPosition(c.position, KREL_TIMEUNIT_PCM), c.result) << c.position;
    if (c.result != KREL_OK) continue;
    EXPECT_EQ(entry(), c.entry) << c.position;
    EXPECT_EQ(mStream.mSubSoundIndex, c.subSound) << c.position;
    EXPECT_EQ(mStream.mStreamPosition, c.position);
    // The next frames follow on into the next entries.
    ASSERT_EQ(mStream.fill(0, 2, nullptr, false), c.position + 2 > 600 ? KREL_ERR_FILE_EOF : KREL_OK);
    EXPECT_EQ(static_cast<const uint16_t *>(mRing->mData)[0], c.first) << c.position;
    const std::vector<uint16_t> all = framesOf({2, 0, 1});
    EXPECT_EQ(static_cast<const uint16_t *>(mRing->mData)[1], c.position + 1 < 600 ? all[c.position + 1] : 0)
        << c.position;
  }
}

TEST_F(KrelStreamSequenceFill, ALoopingSequenceStartsAgainAtItsFirstEntry) {
  sequence({2, 0, 1});
  mStream.mMode = KREL_MODE_STREAM | KREL_MODE_LOOP_FORWARD;
  ASSERT_EQ(mStream.setLoopCount(1), KREL_OK);
  ASSERT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_OK);
  KREL_RESULT last = KREL_OK;
  const std::vector<uint16_t> out = decode(13, 100, &last);
  // Twice through, then silence.
  std::vector<uint16_t> expected = framesOf({2, 0, 1, 2, 0, 1});
  expected.resize(1300, 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(last, KREL_ERR_FILE_EOF);
  EXPECT_EQ(mStream.mLoopsLeft, 0);
  // For ever: still going after five times through.
  ASSERT_EQ(mStream.setLoopCount(-1), KREL_OK);
  ASSERT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_OK);
  const std::vector<uint16_t> looped = decode(30, 100, &last);
  EXPECT_EQ(last, KREL_OK);
  EXPECT_EQ(std::vector<uint16_t>(looped.end() - 600, looped.end()), framesOf({2, 0, 1}));
}

TEST_F(KrelStreamSequenceFill, EntriesWithoutASubSoundAreSkipped) {
  sequence({2, 0, 1});
  ASSERT_EQ(mStream.setSubSound(0, nullptr), KREL_OK);
  EXPECT_EQ(mStream.mLength, 300u);
  ASSERT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_OK);
  KREL_RESULT last = KREL_OK;
  std::vector<uint16_t> expected = framesOf({2, 1});
  expected.resize(400, 0);
  EXPECT_EQ(decode(4, 100, &last), expected);
  EXPECT_EQ(last, KREL_ERR_FILE_EOF);
  // With none left there is nothing to decode.
  ASSERT_EQ(mStream.setSubSound(1, nullptr), KREL_OK);
  ASSERT_EQ(mStream.setSubSound(2, nullptr), KREL_OK);
  mStream.mFlags &= ~SoundI::FLAG_STREAM_ENDED;
  EXPECT_EQ(mStream.fill(0, 10, nullptr, false), KREL_ERR_NO_SUBSOUND_DATA);
  EXPECT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
}

}  // namespace
}  // namespace Krel
