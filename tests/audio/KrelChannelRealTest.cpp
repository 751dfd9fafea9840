// The voice base, the manual-3D layer and the emulated voice: flags,
// positions and loop points, speaker placement, modes, and the emulated
// voice's timekeeping over updates.
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_channelreal.h"
#include "audio/src/krel_channelreal_manual3d.h"
#include "audio/src/krel_dsp_sfxreverb.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelUnitRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Krel {
namespace {

class TestChannel : public VoiceChannel {
 public:
  int index() const override { return mIndex; }
  uint32_t flags() const override { return mFlags; }
  float volume() const override { return mVolume; }
  float frequency() const override { return mFrequency; }
  float dopplerFactor() const override { return mDopplerFactor; }
  uint64_t startClock() const override { return mStartClock; }
  DSPI *groupUnit() const override { return mGroupUnit; }
  float *levels() const override { return mLevels; }
  // The first call makes 64 zeroed levels and keeps the pointer, so later calls return the same
  // array and rows written earlier remain. With refuse set it fails before making anything.
  KREL_RESULT acquireLevels(float **levelsOut) override {
    if (refuse) return KREL_ERR_MEMORY;
    if (!mLevels) {
      storage.assign(64, 0.0f);
      mLevels = storage.data();
    }
    *levelsOut = mLevels;
    return KREL_OK;
  }
  // Stands for the results a voice resets on a switch to 2-D; the mode test looks for exactly
  // these two values.
  void reset3DResults() override {
    mDopplerFactor = 1.0f;
    mDirectOcclusion = 0.0f;
  }

  int mIndex = 0;
  uint32_t mFlags = 0;
  float mVolume = 1.0f;
  float mFrequency = 0.0f;
  float mDopplerFactor = 1.0f;
  float mDirectOcclusion = 0.0f;
  uint64_t mStartClock = 0;
  DSPI *mGroupUnit = nullptr;
  // Points into storage once levels are acquired, so storage must not be resized after that.
  float *mLevels = nullptr;
  std::vector<float> storage;
  bool refuse = false;
};

// Records what the base sends to the mixing side.
class RecordingVoice : public ChannelReal {
 public:
  KREL_RESULT setVolume(float v) override {
    volume = v;
    return KREL_OK;
  }
  KREL_RESULT setPan(float lr, float fb) override {
    pan[0] = lr;
    pan[1] = fb;
    return KREL_OK;
  }
  float volume = -1.0f;
  // Out of the range a real call gives, like the volume of -1, so a test can tell that no call
  // came.
  float pan[2] = {-9.0f, -9.0f};
};

SoundI makeSound(uint32_t frames, int channels = 1, float rate = 44100.0f) {
  SoundI s;
  s.mLength = frames;
  s.mChannels = channels;
  s.mDefaultFrequency = rate;
  // Two bytes a sample: a mono frame takes 2 bytes and a stereo frame 4, which the byte positions
  // in the tests rely on.
  s.mFormat = KREL_SOUND_FORMAT_PCM16;
  return s;
}

class KrelChannelReal : public UnitRunner {
 protected:
  // Attaches a voice as the channel does before playing it.
  void attach(ChannelReal *voice, SoundI *sound, KREL_MODE mode = KREL_MODE_LOOP_OFF) {
    voice->mSound = sound;
    // Set before setMode, which resets results on the channel for 2-D, and before setupSound,
    // which hangs an emulated voice's head unit under the channel's group unit.
    voice->mChannel = &channel;
    voice->mLength = sound ? sound->mLength : 0;
    voice->setMode(mode);
    ASSERT_EQ(voice->setupSound(), KREL_OK);
    // Turns the voice from allocated to playing. Without this update would leave the position
    // alone, as the held-voice cases show for an allocated voice.
    voice->mFlags = (voice->mFlags & ~(KREL_VOICE_ALLOCATED | KREL_VOICE_STOPPED)) | KREL_VOICE_PLAYING;
  }
  bool playing(ChannelReal *voice) {
    bool p = false;
    EXPECT_EQ(voice->isPlaying(&p), KREL_OK);
    return p;
  }
  TestChannel channel;
};

TEST_F(KrelChannelReal, InitStoresBindingAndStopLeavesOnlyStopped) {
  ChannelPool pool;
  ASSERT_EQ(pool.init(nullptr, &system, 1), KREL_OK);
  RecordingVoice voice;
  // Junk that binding the voice to the pool must overwrite: the flags go to 0 and the loop count
  // to -1.
  voice.mFlags = 0xFFFF;
  voice.mLoop.loopCount = 5;
  ASSERT_EQ(pool.setChannel(0, &voice, nullptr), KREL_OK);
  EXPECT_EQ(voice.mPool, &pool);
  EXPECT_EQ(voice.mSystem, &system);
  EXPECT_EQ(voice.mFlags, 0u);
  EXPECT_EQ(voice.mLoop.loopCount, -1);
  EXPECT_EQ(voice.mMinFrequency, 100.0f);

  SoundI sound = makeSound(1000);
  attach(&voice, &sound);
  // One attach, one voice counted: the count rises in setupSound and falls in stop.
  EXPECT_EQ(pool.mInUse, 1);
  voice.mFlags |= KREL_VOICE_PAUSED | KREL_VOICE_TAKEN;
  ASSERT_EQ(voice.stop(), KREL_OK);
  // The mask takes in the playing and paused states, so only the stopped state may be left of
  // them.
  EXPECT_EQ(voice.mFlags & 0xF0, KREL_VOICE_STOPPED);
  EXPECT_EQ(voice.mFlags & KREL_VOICE_TAKEN, KREL_VOICE_TAKEN);  // the channel clears it
  EXPECT_EQ(pool.mInUse, 0);
  ASSERT_EQ(voice.stop(), KREL_OK);  // a second stop does not count again
  EXPECT_EQ(pool.mInUse, 0);
  EXPECT_TRUE(voice.checkInvariants());
  KREL_Memory_Free(pool.mVoices);
}

TEST_F(KrelChannelReal, NullOutsAndUnsupportedOperations) {
  ChannelReal voice;
  SoundI sound = makeSound(100);
  voice.mSound = &sound;
  // Just a non-null value to start from, so the check below shows that getDSPHead clears the
  // pointer even when it fails. It is not dereferenced.
  DSPI *unit = reinterpret_cast<DSPI *>(&voice);
  EXPECT_EQ(voice.getPaused(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.getLoopCount(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.isPlaying(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.isVirtual(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.getPosition(nullptr, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.setReverbProperties(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.getSpectrum(nullptr, 0, 0, 0), KREL_ERR_NEEDS_SOFTWARE);
  EXPECT_EQ(voice.getWaveData(nullptr, 0, 0), KREL_ERR_NEEDS_SOFTWARE);
  EXPECT_EQ(voice.getDSPHead(&unit), KREL_ERR_NEEDS_SOFTWARE);
  EXPECT_EQ(unit, nullptr);
  // Starts true so that the false answer must have been written by the call.
  bool b = true;
  EXPECT_EQ(voice.isVirtual(&b), KREL_OK);
  EXPECT_FALSE(b);
  ASSERT_EQ(voice.setPaused(true), KREL_OK);
  ASSERT_EQ(voice.getPaused(&b), KREL_OK);
  EXPECT_TRUE(b);
  ASSERT_EQ(voice.setPaused(false), KREL_OK);
  ASSERT_EQ(voice.getPaused(&b), KREL_OK);
  EXPECT_FALSE(b);
}

TEST_F(KrelChannelReal, LoopPointsMustLieInsideTheSound) {
  // Over 100 frames the start must lie below the length and start plus length may not pass it: 50
  // + 50 = 100 is accepted, 50 + 51 = 101 is not.
  struct Case {
    uint32_t start, length;
    KREL_RESULT result;
  } cases[] = {
      {100, 0, KREL_ERR_INVALID_PARAM},  // start at the length
      {0, 100, KREL_OK},
      {50, 50, KREL_OK},
      {50, 51, KREL_ERR_INVALID_PARAM},
      {1, 0xFFFFFFFF, KREL_ERR_INVALID_PARAM},  // start + length wraps 32 bits
  };
  SoundI sound = makeSound(100);
  for (const Case &c : cases) {
    ChannelReal voice;
    voice.mSound = &sound;
    EXPECT_EQ(voice.setLoopPoints(c.start, c.length), c.result) << c.start << " " << c.length;
    if (c.result == KREL_OK) {
      EXPECT_EQ(voice.loopRecord()->loopStart, c.start);
      EXPECT_EQ(voice.loopRecord()->loopLength, c.length);
    } else {
      // A refused pair leaves the loop record as it was, here with length 0.
      EXPECT_EQ(voice.loopRecord()->loopLength, 0u);
    }
  }
  ChannelReal soundless;
  EXPECT_EQ(soundless.setLoopPoints(0, 0), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelChannelReal, PositionsConvertByUnit) {
  SoundI stereo = makeSound(44100, 2);  // PCM16 stereo: 4 bytes a frame
  // At 44100 frames a second 500 ms is 22050 frames, and 4000 bytes at 4 bytes a frame is 1000
  // frames.
  struct SetCase {
    uint32_t value;
    KREL_TIMEUNIT unit;
    KREL_RESULT result;
    uint32_t frames;
  } sets[] = {
      {500, KREL_TIMEUNIT_MS, KREL_OK, 22050},
      {1234, KREL_TIMEUNIT_PCM, KREL_OK, 1234},
      {4000, KREL_TIMEUNIT_PCMBYTES, KREL_OK, 1000},
      {90000, KREL_TIMEUNIT_PCM, KREL_OK, 44100},  // bounded by the length
      {5, KREL_TIMEUNIT_RAWBYTES, KREL_ERR_FORMAT, 77},
  };
  for (const SetCase &c : sets) {
    ChannelReal voice;
    voice.mSound = &stereo;
    // A value no accepted case produces, so the raw-bytes case shows that a refused unit leaves
    // the position alone.
    voice.mPosition = 77;
    EXPECT_EQ(voice.setPosition(c.value, c.unit), c.result) << c.value;
    EXPECT_EQ(voice.mPosition, c.frames) << c.value;
  }

  // The same conversions the other way from frame 22050: 500 ms, or 22050 * 4 = 88200 bytes. The
  // extra high bit in the fourth case does not change the answer.
  struct GetCase {
    KREL_TIMEUNIT unit;
    KREL_RESULT result;
    uint32_t value;
  } gets[] = {
      {KREL_TIMEUNIT_MS, KREL_OK, 500},
      {KREL_TIMEUNIT_PCM, KREL_OK, 22050},
      {KREL_TIMEUNIT_PCMBYTES, KREL_OK, 88200},
      {KREL_TIMEUNIT_PCM | 0x10000000u, KREL_OK, 22050},
      {KREL_TIMEUNIT_RAWBYTES, KREL_ERR_FORMAT, 9},
      {KREL_TIMEUNIT_SEQUENCE, KREL_ERR_INVALID_PARAM, 9},  // no sequence
  };
  for (const GetCase &c : gets) {
    ChannelReal voice;
    voice.mSound = &stereo;
    voice.mPosition = 22050;
    // Stays 9 when the unit is refused, so a failed call must not write to its output.
    uint32_t out = 9;
    EXPECT_EQ(voice.getPosition(&out, c.unit), c.result) << c.unit;
    EXPECT_EQ(out, c.value) << c.unit;
  }
  ChannelReal soundless;
  uint32_t out = 0;
  // Without a sound, setting a position is accepted but reading one back is an error.
  EXPECT_EQ(soundless.setPosition(10, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(soundless.getPosition(&out, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelChannelReal, CompressedBytesAndUnplayableRatesInPositions) {
  // Compressed formats (Vorbis among them) keep the byte value on the way
  // in and give the frame count on the way out; a rate below zero or NaN
  // gives frame 0 for any time.
  const struct {
    KREL_SOUND_FORMAT format;
    float rate;
    uint32_t value;
    KREL_TIMEUNIT unit;
    uint32_t frames;  // stored
    uint32_t bytes;   // read back in PCM bytes
  } cases[] = {
      {KREL_SOUND_FORMAT_VORBIS, 44100.0f, 1000, KREL_TIMEUNIT_PCMBYTES, 1000, 1000},
      {KREL_SOUND_FORMAT_MPEG, 44100.0f, 1000, KREL_TIMEUNIT_PCMBYTES, 1000, 1000},
      {KREL_SOUND_FORMAT_PCM16, 44100.0f, 1000, KREL_TIMEUNIT_PCMBYTES, 250, 1000},
      {KREL_SOUND_FORMAT_PCM16, -44100.0f, 500, KREL_TIMEUNIT_MS, 0, 0},
      {KREL_SOUND_FORMAT_PCM16, NAN, 500, KREL_TIMEUNIT_MS, 0, 0},
  };
  for (const auto &c : cases) {
    // For PCM16 stereo 1000 bytes become 1000 / 4 = 250 frames and read back as 250 * 4 = 1000.
    // The compressed formats skip both steps, so 1000 goes in and comes out unchanged.
    SoundI stereo = makeSound(44100, 2, c.rate);
    stereo.mFormat = c.format;
    ChannelReal voice;
    voice.mSound = &stereo;
    // Not zero, so the cases with an unplayable rate show that frame 0 was really stored.
    voice.mPosition = 77;
    ASSERT_EQ(voice.setPosition(c.value, c.unit), KREL_OK) << c.format << " " << c.rate;
    EXPECT_EQ(voice.mPosition, c.frames) << c.format << " " << c.rate;
    uint32_t out = 9;
    ASSERT_EQ(voice.getPosition(&out, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
    EXPECT_EQ(out, c.bytes) << c.format << " " << c.rate;
  }
}

TEST_F(KrelChannelReal, SequenceUnitsCountFromTheCurrentEntry) {
  SoundI a = makeSound(1000);
  SoundI b = makeSound(500);
  SoundI *subs[2] = {&a, &b};
  // Each entry is a sub-sound index and its length in frames. The lengths add to the parent's
  // 2500, and sub-sound 0 appears twice.
  SoundSequenceEntry entries[3] = {{0, 1000}, {1, 500}, {0, 1000}};
  SoundI parent = makeSound(2500);
  parent.mSubSounds = subs;
  parent.mSubSoundCount = 2;
  parent.mSequence = entries;
  parent.mSequenceCount = 3;
  ChannelReal voice;
  voice.mSound = &parent;
  // Taking off 1000 and 500 leaves 200 frames into entry 2, which is 400 bytes in mono PCM16. The
  // position alone decides the entry.
  voice.mPosition = 1700;
  struct Case {
    KREL_TIMEUNIT unit;
    uint32_t value;
  } cases[] = {{KREL_TIMEUNIT_SEQUENCE, 2}, {0x100000, 2}, {KREL_TIMEUNIT_SEQUENCE_PCM, 200},
               {KREL_TIMEUNIT_SEQUENCE_PCMBYTES, 400}};
  for (const Case &c : cases) {
    uint32_t out = 0;
    EXPECT_EQ(voice.getPosition(&out, c.unit), KREL_OK) << c.unit;
    EXPECT_EQ(out, c.value) << c.unit;
  }
}

TEST_F(KrelChannelReal, SpeakerMixFallsBackToVolumeAndPan) {
  // For one channel the volume is the gain sum, at most 1, times the channel volume. A gain of
  // 0.25 on speaker 0 alone gives 0.25 * 0.5 = 0.125, with pan -0.25 to the left and 0.25 to the
  // front.
  struct Case {
    int channels;
    int subChannel;
    // The mask changes which gain a sub-channel takes. With 0x10000000 sub-channel 1 takes gain 2,
    // in the centre; with 0x20000000 sub-channel 2 takes gain 0, at the front left.
    uint32_t mask;
    float gains[8];
    float volume, lr, fb;
  } cases[] = {
      // one channel: the sum of the gains (at most 1) and the balance
      {1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 0.5f, 0.0f, 1.0f},
      {1, 0, 0, {0.25f, 0, 0, 0, 0, 0, 0, 0}, 0.125f, -0.25f, 0.25f},
      {1, 0, 0, {0, 0, 0, 0, 0, 0.5f, 0, 0}, 0.25f, 0.5f, -0.5f},
      {1, 0, 0, {1, 1, 1, 0, 0, 0, 0, 0}, 0.5f, 0.0f, 1.0f},  // front-back clamped from 3
      // several channels: each voice places its own
      {2, 1, 0, {1, 0.5f, 1, 1, 1, 1, 1, 1}, 0.25f, 1.0f, 1.0f},
      {6, 4, 0, {1, 1, 1, 1, 0.5f, 1, 1, 1}, 0.25f, -1.0f, -1.0f},
      {2, 1, 0x10000000, {1, 1, 0.5f, 1, 1, 1, 1, 1}, 0.25f, 0.0f, 1.0f},
      {4, 2, 0x20000000, {0.5f, 1, 1, 1, 1, 1, 1, 1}, 0.25f, -1.0f, 1.0f},
      {12, 9, 0, {1, 1, 1, 1, 1, 1, 1, 1}, -1.0f, -9.0f, -9.0f},  // past the eighth: nothing
  };
  channel.mVolume = 0.5f;
  for (const Case &c : cases) {
    SoundI sound = makeSound(100, c.channels);
    sound.mSpeakerMask = c.mask;
    RecordingVoice voice;
    voice.mSound = &sound;
    voice.mChannel = &channel;
    voice.mSubChannel = c.subChannel;
    ASSERT_EQ(voice.setSpeakerMix(c.gains), KREL_OK);
    EXPECT_FLOAT_EQ(voice.volume, c.volume) << c.channels << "/" << c.subChannel;
    EXPECT_FLOAT_EQ(voice.pan[0], c.lr) << c.channels << "/" << c.subChannel;
    EXPECT_FLOAT_EQ(voice.pan[1], c.fb) << c.channels << "/" << c.subChannel;
  }
}

TEST_F(KrelChannelReal, SpeakerLevelsGiveVolumeAndPanOfTheVoicesColumn) {
  system.outputChannels = 6;
  system.maxInputChannels = 2;
  SoundI sound = makeSound(100, 2);
  RecordingVoice voice;
  voice.mSystem = &system;
  voice.mSound = &sound;
  voice.mChannel = &channel;
  // The voice reads column 1 of each row, so the first value of the level pairs below does not
  // affect its volume or pan.
  voice.mSubChannel = 1;
  channel.mVolume = 0.5f;
  const float right[2] = {0.0f, 3.0f};  // clamped to 1
  ASSERT_EQ(voice.setSpeakerLevels(1, right, 2), KREL_OK);
  EXPECT_FLOAT_EQ(voice.volume, 0.5f);
  EXPECT_FLOAT_EQ(voice.pan[0], 1.0f);
  EXPECT_FLOAT_EQ(voice.pan[1], 1.0f);
  // Levels lie row by row with one column per input: row 1, column 1 of two inputs is element 3.
  // The stored value is the clamped one.
  EXPECT_FLOAT_EQ(channel.mLevels[1 * 2 + 1], 1.0f);
  // The centre does not count in the magnitude; the back-left pulls left and back.
  const float back[2] = {0.0f, 1.0f};
  // Row 1 still holds 1 from the call before, since the array belongs to the channel. Front right
  // and back left now pull equally, each by 1 / sqrt 2, so both pan values cancel to 0.
  ASSERT_EQ(voice.setSpeakerLevels(4, back, 2), KREL_OK);
  const float n = 1.0f / std::sqrt(2.0f);
  EXPECT_FLOAT_EQ(voice.volume, 0.5f);
  EXPECT_NEAR(voice.pan[0], 0.0f, 1e-6);
  EXPECT_NEAR(voice.pan[1], n - n, 1e-6);

  TestChannel refusing;
  refusing.refuse = true;
  voice.mChannel = &refusing;
  EXPECT_EQ(voice.setSpeakerLevels(0, right, 2), KREL_ERR_MEMORY);
  // Row 6 is one past the six outputs. The parameter error comes back although this channel also
  // refuses memory, so the row is checked first.
  EXPECT_EQ(voice.setSpeakerLevels(6, right, 2), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelChannelReal, ModeKeepsOneChoiceOfEachGroup) {
  // A group the given mode does not mention keeps its choice: forward looping survives a switch to
  // 3-D. If two choices of one group are given, one wins, as forward does over ping-pong and
  // linear over linear squared.
  struct Case {
    KREL_MODE before, given, after;
  } cases[] = {
      {KREL_MODE_LOOP_OFF, KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG, KREL_MODE_LOOP_FORWARD},
      {KREL_MODE_LOOP_FORWARD, KREL_MODE_3D, KREL_MODE_LOOP_FORWARD | KREL_MODE_3D},
      {KREL_MODE_3D_WORLD_RELATIVE, KREL_MODE_3D_LISTENER_RELATIVE, KREL_MODE_3D_LISTENER_RELATIVE},
      {KREL_MODE_3D_ROLLOFF_CUSTOM, KREL_MODE_3D_ROLLOFF_LINEAR | KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED,
       KREL_MODE_3D_ROLLOFF_LINEAR},
      {KREL_MODE_3D_ROLLOFF_INVERSE, KREL_MODE_3D_ROLLOFF_CUSTOM, KREL_MODE_3D_ROLLOFF_CUSTOM},
      {KREL_MODE_3D_NO_OCCLUSION, KREL_MODE_VIRTUAL_HOLDS_POSITION, KREL_MODE_VIRTUAL_HOLDS_POSITION},
      {KREL_MODE_3D, KREL_MODE_2D, KREL_MODE_2D},
      {KREL_MODE_2D, KREL_MODE_3D, KREL_MODE_3D},
  };
  for (const Case &c : cases) {
    ChannelReal voice;
    TestChannel ch;
    // Moved off the reset values, so that the 2-D case shows a real reset of both results.
    ch.mDopplerFactor = 0.5f;
    ch.mDirectOcclusion = 0.7f;
    voice.mChannel = &ch;
    voice.mMode = c.before;
    ASSERT_EQ(voice.setMode(c.given), KREL_OK);
    EXPECT_EQ(voice.mMode, c.after) << std::hex << c.given;
    // The loop record carries the mode's low three bits, so it has to follow each change of mode.
    EXPECT_EQ(voice.loopRecord()->loopMode, c.after & 0x7u);
    if (c.given == KREL_MODE_2D) {
      EXPECT_EQ(ch.mDopplerFactor, 1.0f);
      EXPECT_EQ(ch.mDirectOcclusion, 0.0f);
    }
  }
}

TEST_F(KrelChannelReal, EachClassReportsItsOwnSizeOnce) {
  ChannelReal base;
  ChannelEmulated emulated;
  struct Case {
    ChannelReal *voice;
    uint32_t size;
  } cases[] = {{&base, sizeof(ChannelReal)}, {&emulated, sizeof(ChannelEmulated)}};
  for (const Case &c : cases) {
    MemoryTracker tracker = {};
    ASSERT_EQ(c.voice->getMemoryUsed(&tracker), KREL_OK);
    ASSERT_EQ(c.voice->getMemoryUsed(&tracker), KREL_OK);  // counted once
    // The emulated size already includes the base part, so an override that also added the base
    // size would fail here.
    EXPECT_EQ(tracker.total(), c.size);
    c.voice->getMemoryUsed(nullptr);
  }
}

TEST_F(KrelChannelReal, OcclusionReappliesTheChannelVolume) {
  RecordingVoice voice;
  voice.mChannel = &channel;
  channel.mVolume = 0.75f;
  ASSERT_EQ(voice.set3DOcclusion(0.5f, 0.5f), KREL_OK);
  // The base voice passes on the channel volume unscaled: occlusion of 0.5 still gives 0.75.
  EXPECT_EQ(voice.volume, 0.75f);
}

// Reverb sends go to the system's reverb under the channel's index.
class KrelChannelReverb : public KrelChannelReal {
 protected:
  void SetUp() override {
    KrelChannelReal::SetUp();
    factory = PluginFactory::create();
    ASSERT_NE(factory, nullptr);
    uint32_t handle = 0;
    ASSERT_EQ(factory->registerDSP(DSPSfxReverb::getDescriptionRecord(), &handle), KREL_OK);
    // The system's own objects are saved before being replaced. The swap comes before the reverb's
    // init and createInstanceDSP, which are given the system or an instance number but no factory.
    systemFactory = system.pluginFactory;
    systemReverb = system.mainReverb;
    systemReverbChannels = system.reverbChannels;
    system.pluginFactory = factory;
    system.reverbChannels = 8;
    ASSERT_EQ(reverb.init(&system, 0, ReverbI::kModeInstance), KREL_OK);
    // Instances 0 and 1 alone get a unit; a later test names a further one to see the failure.
    ASSERT_EQ(reverb.createInstanceDSP(0), KREL_OK);
    ASSERT_EQ(reverb.createInstanceDSP(1), KREL_OK);
    system.mainReverb = &reverb;
    // Must lie below the 8 reverb channels set above; stored() reads the records under this same
    // index.
    channel.mIndex = 3;
  }
  void TearDown() override {
    // The system lets go of the fixture's reverb before that is released, and gets its own factory
    // back before the fixture's factory is released.
    system.mainReverb = systemReverb;
    reverb.release(0);
    system.pluginFactory = systemFactory;
    system.reverbChannels = systemReverbChannels;
    factory->release();
    KrelChannelReal::TearDown();
  }
  KREL_REVERB_CHANNEL_SETTINGS stored(int instance) {
    KREL_REVERB_CHANNEL_SETTINGS out = {};
    EXPECT_EQ(reverb.getChanProperties(instance, 3, &out, nullptr), KREL_OK);
    return out;
  }
  PluginFactory *factory = nullptr;
  // The system's own, back at the end.
  PluginFactory *systemFactory = nullptr;
  ReverbI *systemReverb = nullptr;
  int systemReverbChannels = 0;
  ReverbI reverb;
};

TEST_F(KrelChannelReverb, NamedInstancesGetTheRecordOthersTheDirectLevel) {
  ChannelReal voice;
  voice.mSystem = &system;
  voice.mChannel = &channel;
  const KREL_REVERB_CHANNEL_SETTINGS first = {-100, -200, 0, nullptr};  // none named: instance 0
  ASSERT_EQ(voice.setReverbProperties(&first), KREL_OK);
  EXPECT_EQ(stored(0).roomLevel, -200);
  // The flag 0x20 names instance 1, which takes the whole record. Instance 0 is not named, so it
  // takes the direct level -300 and keeps its room level of -200.
  const KREL_REVERB_CHANNEL_SETTINGS second = {-300, -400, 0x20, nullptr};
  ASSERT_EQ(voice.setReverbProperties(&second), KREL_OK);
  EXPECT_EQ(stored(1).roomLevel, -400);
  EXPECT_EQ(stored(0).directLevel, -300);
  EXPECT_EQ(stored(0).roomLevel, -200);
  // The flags in the record passed in choose the instance to read: 0x20 reads instance 1, and 0
  // falls back to instance 0.
  KREL_REVERB_CHANNEL_SETTINGS read = {0, 0, 0x20, nullptr};
  ASSERT_EQ(voice.getReverbProperties(&read), KREL_OK);
  EXPECT_EQ(read.roomLevel, -400);
  read = {0, 0, 0, nullptr};
  ASSERT_EQ(voice.getReverbProperties(&read), KREL_OK);
  EXPECT_EQ(read.roomLevel, -200);
  // A single named instance without a table reports the failure.
  const KREL_REVERB_CHANNEL_SETTINGS third = {0, 0, 0x40, nullptr};
  EXPECT_EQ(voice.setReverbProperties(&third), KREL_ERR_REVERB_INSTANCE);
  ChannelReal loose;
  EXPECT_EQ(loose.setReverbProperties(&third), KREL_OK);  // no channel
}

TEST_F(KrelChannelReverb, EmulatedStopForgetsTheReverbConnections) {
  system.DSPSystem::initFlags |= KREL_INIT_NO_MIXER;
  ChannelEmulated voice;
  ASSERT_EQ(voice.init(0, &system, nullptr, nullptr), KREL_OK);
  SoundI sound = makeSound(100);
  attach(&voice, &sound);
  KREL_REVERB_CHANNEL_SETTINGS in = {0, 0, 0, nullptr};
  // A non-null value to compare with, not a real connection; nothing here follows it.
  DSPConnectionI *marker = reinterpret_cast<DSPConnectionI *>(&in);
  for (int instance : {0, 1}) ASSERT_EQ(reverb.setChanProperties(instance, 3, &in, marker), KREL_OK);
  ASSERT_EQ(voice.stop(), KREL_OK);
  for (int instance : {0, 1}) {
    // Starts as the marker, so the null found afterwards was written by the read and is what stop
    // left in the reverb.
    DSPConnectionI *connection = marker;
    KREL_REVERB_CHANNEL_SETTINGS out = {};
    ASSERT_EQ(reverb.getChanProperties(instance, 3, &out, &connection), KREL_OK);
    EXPECT_EQ(connection, nullptr) << instance;
  }
  system.DSPSystem::initFlags &= ~KREL_INIT_NO_MIXER;
}

TEST_F(KrelChannelReal, ManualThreeDStartsEachSoundAtAngleZero) {
  ChannelRealManual3D voice;
  SoundI sound = makeSound(100);
  // An angle left over from an earlier sound, which attaching the next one must clear.
  voice.mAngle = 90.0f;
  attach(&voice, &sound);
  EXPECT_EQ(voice.mAngle, 0.0f);
  EXPECT_TRUE(voice.checkInvariants());
}

// The emulated voice keeps time.

class KrelChannelEmulated : public KrelChannelReal {
 protected:
  void start(ChannelEmulated *voice, SoundI *sound, float frequency, KREL_MODE mode = KREL_MODE_LOOP_OFF) {
    // Set before init so that the voice gets no head unit and set-up leaves the unit graph alone;
    // these tests look at timekeeping only.
    system.DSPSystem::initFlags |= KREL_INIT_NO_MIXER;
    // Comes before attach, because init clears the flags and loop settings that attach then fills
    // in.
    ASSERT_EQ(voice->init(0, &system, nullptr, nullptr), KREL_OK);
    channel.mFrequency = frequency;
    attach(voice, sound, mode);
  }
};

TEST_F(KrelChannelEmulated, PlaysToTheEndOfTheSoundAndStopsThere) {
  SoundI sound = makeSound(44100);
  ChannelEmulated voice;
  start(&voice, &sound, 44100.0f);
  // The base voice starts at a minimum of 100; the emulated one allows negative frequencies down
  // to the mirrored maximum, which backwards play needs.
  EXPECT_EQ(voice.mMinFrequency, -voice.mMaxFrequency);
  uint32_t elapsed = 0;
  // The cap of 2000 ms ends the loop if the voice fails to stop by itself.
  while (playing(&voice) && elapsed < 2000) {
    ASSERT_LT(voice.mPosition, 44100u);
    ASSERT_EQ(voice.update(16), KREL_OK);
    elapsed += 16;
    ASSERT_TRUE(voice.checkInvariants());
  }
  // 705 frames an update: the 63rd update, past 1000 ms, reaches the end.
  EXPECT_EQ(elapsed, 63u * 16u);
  EXPECT_EQ(voice.mPosition, 44100u);
  ASSERT_EQ(voice.update(16), KREL_OK);
  EXPECT_EQ(voice.mPosition, 44100u);
}

TEST_F(KrelChannelEmulated, CountedLoopStopsAtTheLoopEndOnTheThirdCrossing) {
  SoundI sound = makeSound(44100);
  ChannelEmulated voice;
  start(&voice, &sound, 1000.0f, KREL_MODE_LOOP_FORWARD);
  ASSERT_EQ(voice.setLoopPoints(1000, 1000), KREL_OK);
  ASSERT_EQ(voice.setLoopCount(2), KREL_OK);
  // Holds the position just before each jump back. The voice steps by 100, so the last stop before
  // the loop end at 2000 is 1900.
  std::vector<uint32_t> wrapsAt;
  uint32_t last = 0;
  for (int i = 0; i < 100 && playing(&voice); ++i) {
    ASSERT_EQ(voice.update(100), KREL_OK);  // 100 frames
    if (voice.mPosition < last) wrapsAt.push_back(last);
    last = voice.mPosition;
  }
  // Two crossings use up the count of 2 and return to 1000. The third finds the count at 0 and
  // stops the voice at 2000 instead of wrapping or running on to the sound's end.
  EXPECT_EQ(wrapsAt, (std::vector<uint32_t>{1900, 1900}));
  EXPECT_FALSE(playing(&voice));
  EXPECT_EQ(voice.mPosition, 2000u);
  int count = -5;
  ASSERT_EQ(voice.getLoopCount(&count), KREL_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(KrelChannelEmulated, NegativeFrequencyRunsBackwardsToZero) {
  SoundI sound = makeSound(44100);
  ChannelEmulated voice;
  start(&voice, &sound, -22050.0f);
  ASSERT_EQ(voice.setPosition(44100, KREL_TIMEUNIT_PCM), KREL_OK);
  uint32_t last = voice.mPosition;
  // At 352 frames a step, 44100 frames take 126 updates, so the rest of the 200 show that the
  // position rests at 0 and does not wrap below it.
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(voice.update(16), KREL_OK);  // 352 frames back
    ASSERT_LE(voice.mPosition, last);
    last = voice.mPosition;
  }
  EXPECT_EQ(voice.mPosition, 0u);
}

TEST_F(KrelChannelEmulated, PingPongTurnsAtTheLoopEnds) {
  SoundI sound = makeSound(1000);
  ChannelEmulated voice;
  start(&voice, &sound, 1000.0f, KREL_MODE_LOOP_PINGPONG);
  // The loop runs from 100 to 500, inside a sound of 1000 frames, so a missed turn would show as a
  // position outside it.
  ASSERT_EQ(voice.setLoopPoints(100, 400), KREL_OK);
  ASSERT_EQ(voice.setPosition(150, KREL_TIMEUNIT_PCM), KREL_OK);
  uint32_t low = 1000, high = 0;
  int turns = 0;
  for (int i = 0; i < 40; ++i) {
    const int direction = voice.mDirection;
    ASSERT_EQ(voice.update(60), KREL_OK);  // 60 frames
    turns += voice.mDirection != direction;
    low = std::min(low, voice.mPosition);
    high = std::max(high, voice.mPosition);
  }
  EXPECT_TRUE(playing(&voice));
  EXPECT_GT(low, 100u);
  EXPECT_LT(high, 500u);
  // 40 updates of 60 frames cover 2400 frames, six lengths of the 400-frame loop, so four turns is
  // a lower bound with room to spare.
  EXPECT_GE(turns, 4);
  // A count of 1 turns once, then runs on out of the loop to an end.
  ASSERT_EQ(voice.setLoopCount(1), KREL_OK);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(voice.update(60), KREL_OK);
  int count = -5;
  ASSERT_EQ(voice.getLoopCount(&count), KREL_OK);
  EXPECT_EQ(count, 0);
  // Where it ends depends on the direction left after the last turn: a nonzero direction runs down
  // to 0, otherwise up to the length 1000.
  EXPECT_EQ(voice.mPosition, voice.mDirection ? 0u : 1000u);
  // A voice resting at 0 after running backwards still counts as playing; reaching the sound's
  // length is what stops it.
  EXPECT_EQ(playing(&voice), voice.mDirection != 0);
}

TEST_F(KrelChannelEmulated, ZeroLengthLoopCountsAsNoLoop) {
  SoundI sound = makeSound(100);
  for (KREL_MODE mode : {KREL_MODE_LOOP_FORWARD, KREL_MODE_LOOP_PINGPONG}) {
    ChannelEmulated voice;
    start(&voice, &sound, 1000.0f, mode);
    // An empty loop inside the sound with an endless count: following it would keep the voice at
    // frame 50 for good.
    ASSERT_EQ(voice.setLoopPoints(50, 0), KREL_OK);
    ASSERT_EQ(voice.setLoopCount(-1), KREL_OK);
    ASSERT_EQ(voice.update(60), KREL_OK);
    // The second step would reach 120, so the voice is held at the length 100 and stops.
    ASSERT_EQ(voice.update(60), KREL_OK);
    EXPECT_EQ(voice.mPosition, 100u) << mode;
    EXPECT_FALSE(playing(&voice)) << mode;
  }
}

TEST_F(KrelChannelEmulated, LongElapsedTimeNeitherWrapsNorHangs) {
  struct Case {
    // A negative value plays backwards. Without a loop that ends at 0 and still playing, while a
    // forward-mode loop is re-entered at its end, 100.
    float frequency;
    KREL_MODE mode;
    uint32_t start;
    uint32_t position;
    bool playing;
  } cases[] = {
      {44100.0f, KREL_MODE_LOOP_OFF, 10, 1000, false},
      {-44100.0f, KREL_MODE_LOOP_OFF, 900, 0, true},
      {44100.0f, KREL_MODE_LOOP_FORWARD, 10, 0, true},  // back inside the loop 0-99
      {-44100.0f, KREL_MODE_LOOP_FORWARD, 50, 100, true},
      {1000000.0f, KREL_MODE_LOOP_PINGPONG, 10, 10, true},
  };
  for (const Case &c : cases) {
    SoundI sound = makeSound(1000);
    ChannelEmulated voice;
    start(&voice, &sound, c.frequency, c.mode);
    ASSERT_EQ(voice.setLoopPoints(0, 100), KREL_OK);
    // Written straight into the voice, after the loop points are set, so that each case starts
    // from its exact frame.
    voice.mPosition = c.start;
    channel.mDopplerFactor = 1.0f;
    // At 44.1 frames a millisecond this is about 94.7 billion frames, far past 32 bits. The
    // looping cases must also finish without stepping through each pass of a 100-frame loop.
    ASSERT_EQ(voice.update(0x80000000u), KREL_OK);
    EXPECT_EQ(voice.mPosition, c.position) << c.frequency << " " << c.mode;
    EXPECT_EQ(playing(&voice), c.playing) << c.frequency << " " << c.mode;
    EXPECT_TRUE(voice.checkInvariants());
  }
}

TEST_F(KrelChannelEmulated, HeldVoicesDoNotMove) {
  // One row per reason to stand still, with the first row as the control that moves. A held
  // channel moves again once its released flag is set too.
  struct Case {
    uint32_t voiceFlags;
    uint32_t channelFlags;
    KREL_MODE mode;
    uint64_t startClock;
    bool moves;
  } cases[] = {
      {KREL_VOICE_PLAYING, 0, 0, 0, true},
      {KREL_VOICE_PLAYING | KREL_VOICE_PAUSED, 0, 0, 0, false},
      {KREL_VOICE_ALLOCATED | KREL_VOICE_TAKEN, 0, 0, 0, false},
      {KREL_VOICE_PLAYING, KREL_CHANNEL_FLAG_HELD, 0, 0, false},
      {KREL_VOICE_PLAYING, KREL_CHANNEL_FLAG_HELD | KREL_CHANNEL_FLAG_RELEASED, 0, 0, true},
      {KREL_VOICE_PLAYING, 0, KREL_MODE_VIRTUAL_HOLDS_POSITION, 0, false},
      {KREL_VOICE_PLAYING, 0, 0, 1000, false},  // the mixer clock is below the start
  };
  SoundI sound = makeSound(44100);
  for (const Case &c : cases) {
    ChannelEmulated voice;
    start(&voice, &sound, 1000.0f, KREL_MODE_LOOP_OFF | c.mode);
    // Replaces the playing state that start set, so the row alone decides whether the voice may
    // move.
    voice.mFlags = c.voiceFlags;
    channel.mFlags = c.channelFlags;
    channel.mStartClock = c.startClock;
    // One below the start clock of 1000 in the last case, so that voice waits; the other cases
    // start at clock 0 and are already due.
    system.dspClock = 999;
    ASSERT_EQ(voice.update(100), KREL_OK);
    // 100 ms at 1000 frames a second is 100 frames, so a held voice is told apart by staying at 0.
    EXPECT_EQ(voice.mPosition, c.moves ? 100u : 0u) << c.voiceFlags << " " << c.channelFlags;
  }
  channel.mFlags = 0;
  channel.mStartClock = 0;
}

TEST_F(KrelChannelEmulated, HeadUnitHangsUnderTheGroupUnit) {
  const KREL_DSP_DESCRIPTION_EX groupRecord = plainUnitDescription("group", 0, nullptr);
  DSPI *group = make(&groupRecord);
  ASSERT_NE(group, nullptr);
  // Set before attach, since set-up hangs the head unit under whatever unit the channel names
  // then.
  channel.mGroupUnit = group;
  SoundI sound = makeSound(1000);
  {
    ChannelEmulated voice;
    ASSERT_EQ(voice.init(0, &system, nullptr, nullptr), KREL_OK);
    DSPI *head = nullptr;
    ASSERT_EQ(voice.getDSPHead(&head), KREL_OK);
    ASSERT_EQ(head, &voice.mHeadStorage);
    EXPECT_STREQ(head->mDescription.name, "EmulatedChannel DSPHead Unit");
    EXPECT_EQ(head->mDescription.version, ChannelEmulated::kHeadVersion);
    bool isVirtual = false;
    ASSERT_EQ(voice.isVirtual(&isVirtual), KREL_OK);
    EXPECT_TRUE(isVirtual);

    attach(&voice, &sound);
    // The new connection is counted after apply(); once the voice is closed below, the input is
    // gone without another apply().
    apply();
    int inputs = 0;
    ASSERT_EQ(group->getInputCount(&inputs, 1), KREL_OK);
    ASSERT_EQ(inputs, 1);
    DSPI *input = nullptr;
    ASSERT_EQ(group->getInput(0, &input, nullptr, 1), KREL_OK);
    EXPECT_EQ(input, head);
    attach(&voice, &sound);  // a second set-up does not hang it twice
    apply();
    ASSERT_EQ(group->getInputCount(&inputs, 1), KREL_OK);
    EXPECT_EQ(inputs, 1);
    // The head unit is stored inside the voice, so it must leave the group before the voice goes
    // out of scope, or the group would keep a pointer to a dead unit.
    ASSERT_EQ(voice.close(), KREL_OK);
    EXPECT_EQ(voice.mHead, nullptr);
    ASSERT_EQ(group->getInputCount(&inputs, 1), KREL_OK);
    EXPECT_EQ(inputs, 0);
  }
  // Without a mixer there is no head unit and set-up skips the graph.
  system.DSPSystem::initFlags |= KREL_INIT_NO_MIXER;
  ChannelEmulated silent;
  ASSERT_EQ(silent.init(0, &system, nullptr, nullptr), KREL_OK);
  // Starts as a real unit so that the null below must have been written; here the call succeeds
  // with no unit to give.
  DSPI *head = group;
  ASSERT_EQ(silent.getDSPHead(&head), KREL_OK);
  EXPECT_EQ(head, nullptr);
  attach(&silent, &sound);
  apply();
  // Starts at -1 so that a count of 0 shows the group was really asked and that the silent voice
  // added no input.
  int inputs = -1;
  ASSERT_EQ(group->getInputCount(&inputs, 1), KREL_OK);
  EXPECT_EQ(inputs, 0);
  system.DSPSystem::initFlags &= ~KREL_INIT_NO_MIXER;
}

}  // namespace
}  // namespace Krel
