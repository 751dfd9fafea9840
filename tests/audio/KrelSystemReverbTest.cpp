/*
 * Checks how the system object makes reverb units, connects playing channels to them, blends
 * distance-weighted user reverbs into the ambient reverb and gives it all back on close. The
 * fixture holds one system and the sounds made on it; start() first tears down what is there, so
 * table-driven tests get a fresh system per case. Settings go in through the system's setters, and
 * results are read from the reverb objects and their connections. Links between units are queued,
 * so tests call applyPendingGraphChanges before they check what feeds what. The 3-D blend is
 * worked out in update(), and again when a user reverb is released.
 */
#include "audio/src/krel.h"
#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_dsp_sfxreverb.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"
#include "tests/audio/support/KrelFailingMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;

// Starts from the defaults, so fields a test does not name still hold usable values. The instance
// is passed on unchecked, as range checks belong to the code under test.
KREL_REVERB_SETTINGS settingsWith(int instance, int preset, uint32_t flags = 0x33F) {
  KREL_REVERB_SETTINGS s = ReverbI::defaults();
  s.instance = instance;
  s.preset = preset;
  s.flags = flags;
  return s;
}

// Sets the four values that expectedBlend mixes; the instance stays 0 and the flags stay at their
// default. A preset of -1 marks the reverb as off, which changes how the ambient settings fill a
// blend.
KREL_REVERB_SETTINGS roomSettings(int preset, int room, int reverb, float decay, float hfReference) {
  KREL_REVERB_SETTINGS s = settingsWith(0, preset);
  s.room = room;
  s.reverb = reverb;
  s.decayTime = decay;
  s.hfReference = hfReference;
  return s;
}

// Channel presence passes through getChanPresence and setChanPresence as the bit pattern of a
// float held in a uint32_t. Copying the bytes reinterprets it without breaking the aliasing rules;
// a numeric cast would give a different value.
float presenceOf(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The inverse of presenceOf, for handing a float to setChanPresence.
uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// The unit a connection feeds, once the queued graph changes are applied.
bool feeds(const DSPI *input, const DSPI *output) {
  // The list is circular and its head sits inside the unit, so the walk ends on coming back to the
  // head. A unit with no outputs gives false at once.
  for (const LinkedListNode *n = input->mOutputs.next; n != &input->mOutputs; n = n->next) {
    if (static_cast<const DSPConnectionI *>(n->data)->mOutput == output) return true;
  }
  return false;
}

class KrelSystemReverb : public ::testing::Test {
 protected:
  // Time is frozen at offset zero before each test. TearDown releases the system first and only
  // then lets the clock go, so the release still runs under frozen time.
  void SetUp() override {
    KREL_OS_Time_FreezeForTest(1);
    KREL_OS_Time_SetTestOffset(0);
  }
  void TearDown() override {
    stop();
    KREL_OS_Time_SetTestOffset(0);
    KREL_OS_Time_FreezeForTest(0);
  }
  // Can be called repeatedly within a test, since stop() clears the previous system first. The
  // output is chosen between create and init. The function returns void because the ASSERT macros
  // need that.
  void start(KREL_INITFLAGS flags = 0) {
    stop();
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
    ASSERT_EQ(mSystem->init(8, flags, nullptr), KREL_OK);
  }
  // Sounds go before the system they were made on. Emptying the list and nulling the pointer make
  // a second call do nothing, which matters because TearDown calls this again after tests that
  // already stopped.
  void stop() {
    for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
    mSounds.clear();
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
    mSystem = nullptr;
  }
  // A looping mono PCM16 sound at the output rate; samples from `fill`.
  SoundI *rawSound(KREL_MODE extra, int16_t fill = 0) {
    // 4800 mono frames of 2 bytes give the 9600 bytes passed below, 0.2 s at 24000 Hz. When the
    // outer vector grows it moves the inner ones, whose sample storage stays put, so pointers from
    // earlier calls remain valid.
    mData.emplace_back(4800, fill);
    SoundI *sound = createRawSound(mSystem, mData.back().data(), 4800 * 2, 1, KREL_SOUND_FORMAT_PCM16, 24000,
                                   KREL_MODE_LOOP_FORWARD | extra);
    // A failed creation is not recorded, so stop() has no null pointer to release; the caller sees
    // the null through play().
    if (sound) mSounds.push_back(sound);
    return sound;
  }
  // Passes -1 rather than naming a channel. On failure the channel stays null, so callers assert
  // on the result before using it.
  ChannelI *play(SoundI *sound) {
    ChannelI *channel = nullptr;
    EXPECT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
    return channel;
  }
  // A user reverb in the engine pool, `distance` from the listener along x,
  // fading from 1 to 5 units; linked into the system's list, which owns it.
  ReverbI *userReverb(int mode, float distance, const KREL_REVERB_SETTINGS &settings) {
    // Constructed in place in zeroed engine memory rather than with plain new, because the
    // system's list takes it over and it is later released through the engine.
    ReverbI *reverb = new (KREL_Memory_Calloc(sizeof(ReverbI))) ReverbI();
    EXPECT_EQ(reverb->init(mSystem, 1, mode), KREL_OK);
    reverb->position[0] = distance;
    reverb->minDistance = 1.0f;
    reverb->maxDistance = 5.0f;
    // Equals maxDistance less minDistance, 5 - 1. The fields are written directly here, so the
    // three must change together, along with the 4.0 in expectedBlend.
    reverb->distanceRange = 4.0f;
    EXPECT_EQ(reverb->setProperties(&settings), KREL_OK);
    reverb->systemNode.data = reverb;
    // Inserting before the head of a circular list appends at its tail, so reverbs are numbered in
    // the order they were made. The test of userReverb(i) counts on that.
    reverb->systemNode.addBefore(&mSystem->mUserReverbs);
    return reverb;
  }
  // The channel's send into the instance; null also while the instance
  // has no table yet.
  DSPConnectionI *sendOf(ReverbI *reverb, int instance, ChannelI *channel) {
    DSPConnectionI *connection = nullptr;
    // The result code is ignored: the pointer starts null, so a call that writes nothing reads as
    // no send.
    reverb->getChanProperties(instance, channel->index(), nullptr, &connection);
    return connection;
  }
  SystemI *mSystem = nullptr;
  std::vector<SoundI *> mSounds;
  std::vector<std::vector<int16_t>> mData;
};

// The first calls go to a system that was created but not initialised, which must refuse even
// valid settings. start() then replaces it with a running one for the range and null checks.
TEST_F(KrelSystemReverb, PropertiesAreCheckedBeforeAnything) {
  ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
  KREL_REVERB_SETTINGS s = settingsWith(0, 0);
  EXPECT_EQ(mSystem->setReverbProperties(&s), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(mSystem->setReverbAmbientProperties(&s), KREL_ERR_UNINITIALIZED);
  start();
  struct Case {
    int instance;
    KREL_RESULT result;
  } cases[] = {{-1, KREL_ERR_REVERB_INSTANCE}, {4, KREL_ERR_REVERB_INSTANCE}, {3, KREL_OK}};
  for (const Case &c : cases) {
    s.instance = c.instance;
    EXPECT_EQ(mSystem->setReverbProperties(&s), c.result) << c.instance;
  }
  EXPECT_EQ(mSystem->setReverbProperties(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->setReverbAmbientProperties(nullptr), KREL_ERR_INVALID_PARAM);
  bool active = true;
  EXPECT_EQ(mSystem->get3DReverbActive(nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(mSystem->get3DReverbActive(&active), KREL_OK);
  // The flag was preset to true, so false here shows both that the getter wrote it and that 3-D
  // reverbs start switched off.
  EXPECT_FALSE(active);
  ASSERT_EQ(mSystem->set3DReverbActive(true), KREL_OK);
  ASSERT_EQ(mSystem->get3DReverbActive(&active), KREL_OK);
  EXPECT_TRUE(active);
}

// A unit appears when the preset is not -1 or the call is forced, unless the 0x1000 flag or a
// system without a mixer forbids it. Each case checks that the settings are stored regardless,
// that no other instance gains a unit, and that a repeated call does not replace an existing one.
TEST_F(KrelSystemReverb, AnInstanceUnitIsMadeUnderTheTargetOnlyWhenAskedFor) {
  struct Case {
    bool ambient;
    int instance;
    int preset;
    bool force;
    uint32_t flags;
    KREL_INITFLAGS init;
    bool unit;
  } cases[] = {
      {false, 1, -1, false, 0x33F, 0, false},              // reverb off, not forced
      {false, 1, -1, true, 0x33F, 0, true},                // forced
      {false, 2, 5, false, 0x33F, 0, true},                // a preset
      {false, 3, 5, true, 0x33F | 0x1000, 0, false},       // the no-unit flag
      {false, 0, 5, true, 0x33F, KREL_INIT_NO_MIXER, false},  // no mixer
      {true, 0, -1, false, 0x33F, 0, false},
      {true, 0, 5, false, 0x33F, 0, true},
      {true, 0, -1, true, 0x33F | 0x1000, 0, false},
  };
  for (const Case &c : cases) {
    start(c.init);
    ReverbI &reverb = c.ambient ? mSystem->mAmbientReverb : mSystem->mGlobalReverb;
    KREL_REVERB_SETTINGS s = settingsWith(c.instance, c.preset, c.flags);
    s.decayTime = 3.5f;
    ASSERT_EQ(c.ambient ? mSystem->setReverbAmbientProperties(&s, c.force) : mSystem->setReverbProperties(&s, c.force),
              KREL_OK)
        << c.instance << " " << c.preset;
    // The reverb took the properties either way.
    KREL_REVERB_SETTINGS read = {};
    // getProperties takes the instance to read from the struct itself, so it must be filled in
    // first. Elsewhere a zeroed struct is enough because instance 0 is wanted.
    read.instance = c.instance;
    ASSERT_EQ(reverb.getProperties(&read), KREL_OK);
    EXPECT_EQ(read.decayTime, 3.5f);
    DSPI *unit = reverb.mInstance[c.instance].unit;
    EXPECT_EQ(unit != nullptr, c.unit) << c.ambient << " " << c.instance << " " << c.preset;
    for (int i = 0; i < ReverbI::kInstances; ++i) {
      if (i != c.instance) {
        EXPECT_EQ(reverb.mInstance[i].unit, nullptr) << i;
      }
    }
    // Making a unit for the global reverb raises the mix level to 1; an ambient unit leaves it at
    // 0.
    EXPECT_EQ(mSystem->mReverbMixLevel, c.unit && !c.ambient ? 1.0f : 0.0f);
    if (!unit) continue;
    EXPECT_EQ(unit->mDescription.dspType, DSPSfxReverb::kType);
    ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
    EXPECT_TRUE(feeds(unit, mSystem->mTargetUnit));
    // A system reverb whose preset is -1 stays off while the reverb switch is.
    EXPECT_EQ((unit->mFlags & KREL_DSP_FLAG_ACTIVE) != 0, c.preset != -1);
    // A second call keeps the unit.
    ASSERT_EQ(c.ambient ? mSystem->setReverbAmbientProperties(&s, true) : mSystem->setReverbProperties(&s, true),
              KREL_OK);
    EXPECT_EQ(reverb.mInstance[c.instance].unit, unit);
    EXPECT_TRUE(mSystem->checkInvariants());
  }
}

TEST_F(KrelSystemReverb, ANewUnitGetsTheSendsOfThePlayingChannelsAtTheirLevels) {
  struct Case {
    bool ambient;
    int instance;
    bool is3D;
    bool reverbs3D;  // 3-D reverbs active
    int roomLevel;   // the channel's stored send level, millibels (instance 0
                     // only: other instances get their tables with their units)
    float volume;
    float level;
  } cases[] = {
      {false, 1, false, false, 0, 0.5f, 0.5f},
      {false, 2, false, false, 0, 1.0f, 1.0f},
      {false, 0, false, false, -2000, 1.0f, 0.1f},
      {false, 0, true, false, 0, 0.8f, 0.8f},
      {false, 3, true, true, 0, 0.8f, 0.0f},  // the blend takes over 3-D sends
      {true, 0, false, false, 0, 0.8f, 0.0f},  // the ambient reverb is for 3-D voices
      {true, 0, true, true, -1000, 0.8f, 0.8f * 0.31622777f},
  };
  for (const Case &c : cases) {
    start();
    ASSERT_EQ(mSystem->set3DReverbActive(c.reverbs3D), KREL_OK);
    ChannelI *channel = play(rawSound(c.is3D ? KREL_MODE(KREL_MODE_3D) : KREL_MODE(0)));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->setVolume(c.volume), KREL_OK);
    // The level is stored before there is a unit, so the later checks show that it is kept and
    // applied once the send is made.
    if (c.instance == 0) {
      KREL_REVERB_CHANNEL_SETTINGS stored = {0, c.roomLevel, 0x10, nullptr};
      ASSERT_EQ(channel->setReverbProperties(&stored), KREL_OK);
    }
    ReverbI &reverb = c.ambient ? mSystem->mAmbientReverb : mSystem->mGlobalReverb;
    // Without a unit there is nothing to send into, so the connection found further down must come
    // from the properties call.
    EXPECT_EQ(sendOf(&reverb, c.instance, channel), nullptr);
    KREL_REVERB_SETTINGS s = settingsWith(c.instance, 5);
    ASSERT_EQ(c.ambient ? mSystem->setReverbAmbientProperties(&s) : mSystem->setReverbProperties(&s), KREL_OK);
    DSPConnectionI *send = sendOf(&reverb, c.instance, channel);
    ASSERT_NE(send, nullptr) << c.instance;
    ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
    auto *voice = static_cast<ChannelSoftware *>(channel->mVoices[0]);
    // The send branches off at the voice's mSendSource and ends in the instance's unit. Both ends
    // are compared only after the queued graph changes have been applied.
    EXPECT_EQ(send->mInput, voice->mSendSource);
    EXPECT_EQ(send->mOutput, reverb.mInstance[c.instance].unit);
    EXPECT_NEAR(send->mVolume, c.level, 1e-6f) << c.ambient << " " << c.instance;
    // The channel's own send level came through.
    KREL_REVERB_CHANNEL_SETTINGS read = {};
    ASSERT_EQ(reverb.getChanProperties(c.instance, channel->index(), &read, nullptr), KREL_OK);
    EXPECT_EQ(read.roomLevel, c.roomLevel);
  }
}

// With the reverb unit bypassed it passes its input on, so the mix is the
// dry path plus the send at its level.
TEST_F(KrelSystemReverb, TheSendIsMixedThroughTheInstanceUnitAtItsLevel) {
  start();
  const int16_t x = 8000;
  ChannelI *channel = play(rawSound(0, x));
  ASSERT_NE(channel, nullptr);
  KREL_REVERB_CHANNEL_SETTINGS stored = {0, -2000, 0x10, nullptr};  // send level 0.1
  ASSERT_EQ(channel->setReverbProperties(&stored), KREL_OK);
  KREL_REVERB_SETTINGS s = settingsWith(0, 5);
  ASSERT_EQ(mSystem->setReverbProperties(&s), KREL_OK);
  // Bypass is set before mixing, so the expected sum can be computed exactly. The dry path gives
  // 8000 * 0.7071 = 5656.9, the send adds a tenth of that, 565.7, and each side should come to
  // about 6222.5.
  mSystem->mGlobalReverb.mInstance[0].unit->setBypass(true);
  const uint32_t frames = 512;
  std::vector<int16_t> out(2 * frames);
  ASSERT_EQ(mSystem->mixBlock(out.data(), frames), KREL_OK);
  // Past the connections' level ramps: centre pan 0.7071 on each side,
  // once dry and once through the send.
  const double expected = x * 0.70710678 * 1.1;
  size_t worst = 0;
  // Output is interleaved stereo, hence 2 * i + side. The block has to be longer than twice the
  // ramp length for this loop to compare anything.
  for (uint32_t i = 2 * DSPConnectionI::kRampFrames; i < frames; ++i) {
    for (int side = 0; side < 2; ++side) {
      // Rounds the deviation to the nearest whole sample step, so the limit of 1 accepts results
      // less than 1.5 away from the exact value.
      const size_t d = static_cast<size_t>(std::fabs(out[2 * i + side] - expected) + 0.5);
      if (d > worst) worst = d;
    }
  }
  EXPECT_LE(worst, 1u);
}

// Runs once without and once with the init flag. Settings with preset -1 make no unit and so no
// buffers; the first real unit, here on instance 1 rather than 0, brings them if the flag was
// given.
TEST_F(KrelSystemReverb, ChannelReverbBuffersComeWithTheFirstUnitUnderTheirInitFlag) {
  for (KREL_INITFLAGS flags : {KREL_INITFLAGS(0), KREL_INITFLAGS(KREL_INIT_CHANNEL_REVERB_BUFFERS)}) {
    start(flags);
    EXPECT_EQ(mSystem->mReverbBufferCount, 0);
    KREL_REVERB_SETTINGS off = settingsWith(0, -1);
    ASSERT_EQ(mSystem->setReverbProperties(&off), KREL_OK);
    EXPECT_EQ(mSystem->mReverbBufferCount, 0) << "no unit yet";
    KREL_REVERB_SETTINGS on = settingsWith(1, 5);
    ASSERT_EQ(mSystem->setReverbProperties(&on), KREL_OK);
    if (!flags) {
      EXPECT_EQ(mSystem->mReverbBufferCount, 0);
      EXPECT_EQ(mSystem->mReverbBufferMemory, nullptr);
      continue;
    }
    ASSERT_EQ(mSystem->mReverbBufferCount, mSystem->mSoftwareVoices);
    // One buffer must hold a block at the wider of the output and input channel counts, 4 bytes a
    // sample plus 16 extra bytes. A block of 1024 frames with 2 channels, for instance, would give
    // 1024 * 2 * 4 + 16 = 8208 bytes.
    const int larger = mSystem->outputChannels > mSystem->maxInputChannels ? mSystem->outputChannels
                                                                           : mSystem->maxInputChannels;
    const size_t stride = mSystem->blockLength * static_cast<size_t>(larger) * 4 + 16;
    int listed = 0;
    // Before any buffer is taken, the free list holds one per software voice in address order,
    // entry k lying k strides into the single allocation. A wrong stride or order shows up at the
    // first entry that differs.
    for (LinkedListNode *n = mSystem->mReverbBufferFree.next; n != &mSystem->mReverbBufferFree; n = n->next) {
      EXPECT_EQ(static_cast<char *>(n->data), static_cast<char *>(mSystem->mReverbBufferMemory) + listed * stride);
      ++listed;
    }
    EXPECT_EQ(listed, mSystem->mSoftwareVoices);
    // Further instances keep them.
    void *memory = mSystem->mReverbBufferMemory;
    KREL_REVERB_SETTINGS more = settingsWith(2, 5);
    ASSERT_EQ(mSystem->setReverbProperties(&more), KREL_OK);
    EXPECT_EQ(mSystem->mReverbBufferMemory, memory);
    EXPECT_TRUE(mSystem->checkInvariants());
  }
}

// One user reverb as the blend test describes it: the same values build the real object through
// userReverb() and feed expectedBlend(), so both work from one description.
struct Source {
  int mode;
  float distance;  // weight 1 - (distance - 1) / 4 between 1 and 5
  bool active;
  KREL_REVERB_SETTINGS settings;
};

// The blend of the sources at the listener, filled up with the ambient
// settings, in double precision.
KREL_REVERB_SETTINGS expectedBlend(const std::vector<Source> &sources, const KREL_REVERB_SETTINGS &ambient) {
  // Room and reverb levels are averaged as exp(0.002 * level), decay time linearly, and the HF
  // reference through its logarithm, a geometric mean. Take distances 3 and 4, with weights 0.5
  // and 0.25: the ambient settings fill the remaining 0.25, and decay times 2, 6 and 1 give 1 +
  // 1.5 + 0.25 = 2.75.
  double total = 0, room = 0, reverb = 0, decay = 0, hf = 0;
  auto add = [&](const KREL_REVERB_SETTINGS &s, double w) {
    room += w * std::exp(0.002 * s.room);
    reverb += w * std::exp(0.002 * s.reverb);
    decay += w * s.decayTime;
    hf += w * std::log(s.hfReference);
    total += w;
  };
  for (const Source &s : sources) {
    const double x = (s.distance - 1.0) / 4.0;
    // Weight is 1 up to distance 1 and falls to 0 at 5; beyond that it turns negative and fails
    // the threshold below. A source at 4.998 has weight 0.0005 and is dropped too.
    const double w = x <= 0 ? 1.0 : 1.0 - x;
    if (s.mode == ReverbI::kModeAmbient && s.active && w >= 0.001) add(s.settings, w);
  }
  // Weights that reach 1 leave no space for the ambient settings, and the sums are then normalised
  // by their total. Distances 0.5 and 2 weigh 1 and 0.75, so decay times 2 and 6 blend to 6.5 /
  // 1.75, about 3.71.
  if (total < 1) {
    KREL_REVERB_SETTINGS fill = ambient;
    // An ambient reverb that is off still fills the missing weight with its decay and HF values.
    // Only its room level drops, to -10000, where exp(-20) adds next to nothing.
    if (fill.preset == -1) fill.room = -10000;
    add(fill, 1 - total);
  }
  KREL_REVERB_SETTINGS out = {};
  // 500 is 1 / 0.002, which undoes the exponential above. The cast truncates toward zero, so
  // levels are compared with a tolerance of 1.
  out.room = static_cast<int>(500 * std::log(room / total) + 0.5);
  out.reverb = static_cast<int>(500 * std::log(reverb / total) + 0.5);
  out.decayTime = static_cast<float>(decay / total);
  out.hfReference = static_cast<float>(std::exp(hf / total));
  return out;
}

TEST_F(KrelSystemReverb, TheUpdateBlendsAmbientContributionsByWeightIntoTheAmbientReverb) {
  const KREL_REVERB_SETTINGS a = roomSettings(0, -1000, -500, 2.0f, 4000.0f);
  const KREL_REVERB_SETTINGS b = roomSettings(0, -3000, 300, 6.0f, 8000.0f);
  const KREL_REVERB_SETTINGS ambientOn = roomSettings(5, -2000, 0, 1.0f, 5000.0f);
  const KREL_REVERB_SETTINGS ambientOff = roomSettings(-1, -2000, 0, 1.0f, 5000.0f);
  struct Case {
    const char *name;
    std::vector<Source> sources;
    KREL_REVERB_SETTINGS ambient;
  } cases[] = {
      {"weights 0.5 and 0.25, filled with the ambient", {{2, 3.0f, true, a}, {2, 4.0f, true, b}}, ambientOn},
      {"the ambient fill without its room when off", {{2, 3.0f, true, a}, {2, 4.0f, true, b}}, ambientOff},
      {"weights above 1 in all: no fill", {{2, 0.5f, true, a}, {2, 2.0f, true, b}}, ambientOn},
      {"inactive, too faint and instance reverbs add nothing",
       {{2, 3.0f, true, a}, {2, 2.0f, false, b}, {2, 4.998f, true, b}, {1, 2.0f, true, b}},
       ambientOn},
      {"nothing in reach: the ambient settings", {{2, 6.0f, true, a}}, ambientOn},
  };
  for (const Case &c : cases) {
    start();
    // The active flag is changed after linking but before the first update, which is when the
    // sources are weighed.
    for (const Source &s : c.sources) userReverb(s.mode, s.distance, s.settings)->active = s.active ? 1 : 0;
    ASSERT_EQ(mSystem->setReverbAmbientProperties(&c.ambient), KREL_OK);
    ASSERT_EQ(mSystem->set3DReverbActive(true), KREL_OK);
    ASSERT_EQ(mSystem->update(), KREL_OK);
    KREL_REVERB_SETTINGS got = {};
    ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
    const KREL_REVERB_SETTINGS want = expectedBlend(c.sources, c.ambient);
    EXPECT_NEAR(got.room, want.room, 1) << c.name;
    EXPECT_NEAR(got.reverb, want.reverb, 1) << c.name;
    EXPECT_NEAR(got.decayTime, want.decayTime, 1e-4f) << c.name;
    EXPECT_NEAR(got.hfReference, want.hfReference, 0.5f) << c.name;
    // Forced: the ambient reverb has its unit, under the target.
    ASSERT_NE(mSystem->mAmbientReverb.mInstance[0].unit, nullptr) << c.name;
    ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
    EXPECT_TRUE(feeds(mSystem->mAmbientReverb.mInstance[0].unit, mSystem->mTargetUnit)) << c.name;
    // The program's ambient settings stay what it set.
    EXPECT_EQ(mSystem->mAmbientProperties.room, c.ambient.room) << c.name;
  }
}

// The user reverb lies well within reach, so only the switch keeps it out of the mix. Several
// updates run to show that none of them touches the settings or makes a unit.
TEST_F(KrelSystemReverb, WithThe3DReverbOffTheAmbientReverbKeepsItsSettings) {
  start();
  userReverb(2, 2.0f, roomSettings(0, -3000, 300, 6.0f, 8000.0f));
  const KREL_REVERB_SETTINGS off = roomSettings(-1, -2000, 0, 1.5f, 5000.0f);
  ASSERT_EQ(mSystem->setReverbAmbientProperties(&off), KREL_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  KREL_REVERB_SETTINGS got = {};
  ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
  EXPECT_EQ(got.room, -2000);
  EXPECT_EQ(got.decayTime, 1.5f);
  EXPECT_EQ(mSystem->mAmbientReverb.mInstance[0].unit, nullptr);
  // Turned on, the next update blends; turned off again, it stops.
  ASSERT_EQ(mSystem->set3DReverbActive(true), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
  // Distance 2 weighs 0.75, leaving 0.25 for the ambient settings: 4.5 + 0.375 = 4.875.
  EXPECT_NEAR(got.decayTime, 0.75f * 6.0f + 0.25f * 1.5f, 1e-4f);
  ASSERT_EQ(mSystem->set3DReverbActive(false), KREL_OK);
  // The ambient reverb may still hold the blended values, so the settings are given again; the
  // following update must then leave the 1.5 alone.
  ASSERT_EQ(mSystem->setReverbAmbientProperties(&off), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
  EXPECT_EQ(got.decayTime, 1.5f);
}

// At first the weights add up to exactly 1, so the ambient settings have no share and the decay is
// 4.5 + 0.5 = 5. Once the nearer reverb is gone they fill 0.75, giving 0.5 + 0.75 = 1.25.
TEST_F(KrelSystemReverb, ReleasingAUserReverbBlendsAgainWithoutIt) {
  start();
  ReverbI *a = userReverb(2, 2.0f, roomSettings(0, -1000, 0, 6.0f, 5000.0f));  // weight 0.75
  userReverb(2, 4.0f, roomSettings(0, -1000, 0, 2.0f, 5000.0f));               // weight 0.25
  const KREL_REVERB_SETTINGS ambient = roomSettings(5, -2000, 0, 1.0f, 5000.0f);
  ASSERT_EQ(mSystem->setReverbAmbientProperties(&ambient), KREL_OK);
  ASSERT_EQ(mSystem->set3DReverbActive(true), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  KREL_REVERB_SETTINGS got = {};
  ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
  EXPECT_NEAR(got.decayTime, 0.75f * 6.0f + 0.25f * 2.0f, 1e-4f);
  // No update() follows before the values are read, so the release itself must take the reverb off
  // the list and blend again.
  ASSERT_EQ(a->release(1), KREL_OK);
  EXPECT_EQ(mSystem->userReverbCount(), 1);
  ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
  EXPECT_NEAR(got.decayTime, 0.25f * 2.0f + 0.75f * 1.0f, 1e-4f);
}

TEST_F(KrelSystemReverb, ChannelsAndVoicesReachTheUserReverbs) {
  start();
  const KREL_REVERB_SETTINGS s = roomSettings(0, -1000, 0, 1.0f, 5000.0f);
  ReverbI *near = userReverb(1, 3.0f, s);  // presence 10^-1.5
  ReverbI *far = userReverb(1, 9.0f, s);   // out of reach
  // Only the near reverb gets a unit. The far one stays as the contrast for both the send and the
  // reset checks below.
  ASSERT_EQ(near->createInstanceDSP(0), KREL_OK);
  // Both interfaces list them in link order, null past the last.
  const SoftwareVoiceSystem *voices = mSystem;
  ChannelWorld *world = mSystem;
  EXPECT_EQ(voices->userReverbCount(), 2);
  // -1 and 2 lie outside the list of two; both interfaces must answer null there.
  for (int i : {-1, 0, 1, 2}) {
    ReverbI *want = i == 0 ? near : i == 1 ? far : nullptr;
    EXPECT_EQ(voices->userReverb(i), want) << i;
    EXPECT_EQ(world->userReverb(i), want) << i;
  }
  // A kind-1 reverb keeps its presence at the listener as its gain.
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_NEAR(near->gain, std::pow(10.0f, -1.5f), 1e-6f);
  EXPECT_EQ(far->gain, 0.0f);
  // A 3-D voice sends into the reverb with a unit: the larger of its
  // presence for the channel and the reverb's gain, times its volume.
  ChannelI *channel = play(rawSound(KREL_MODE_3D));
  ASSERT_NE(channel, nullptr);
  DSPConnectionI *send = sendOf(near, 0, channel);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(sendOf(far, 0, channel), nullptr);
  ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(send->mOutput, near->mInstance[0].unit);
  struct Case {
    float presence;
    float level;
  } cases[] = {{0.5f, 0.25f}, {0.01f, 0.5f * std::pow(10.0f, -1.5f)}};
  for (const Case &c : cases) {
    // Presence is stored ahead of the volume call, so the level read afterwards takes in both.
    ASSERT_EQ(near->setChanPresence(0, channel->index(), bitsOf(c.presence)), KREL_OK);
    ASSERT_EQ(channel->setVolume(0.5f, true), KREL_OK);
    EXPECT_NEAR(send->mVolume, c.level, 1e-6f) << c.presence;
  }
  // A play with reset clears the channel's record in reverbs with a unit.
  KREL_REVERB_CHANNEL_SETTINGS record = {0, -500, 0x10, nullptr};
  ASSERT_EQ(near->setChanProperties(0, channel->index(), &record, nullptr), KREL_OK);
  ASSERT_EQ(far->setChanProperties(0, channel->index(), &record, nullptr), KREL_OK);
  mSystem->resetUserReverbs(channel->index());
  KREL_REVERB_CHANNEL_SETTINGS read = {};
  ASSERT_EQ(near->getChanProperties(0, channel->index(), &read, nullptr), KREL_OK);
  EXPECT_EQ(read.roomLevel, 0);
  // The far reverb has no unit, so the reset passes it by and its -500 survives. The near one
  // loses both its level and its presence.
  ASSERT_EQ(far->getChanProperties(0, channel->index(), &read, nullptr), KREL_OK);
  EXPECT_EQ(read.roomLevel, -500);
  uint32_t presence = 0;
  ASSERT_EQ(near->getChanPresence(0, channel->index(), &presence), KREL_OK);
  EXPECT_EQ(presenceOf(presence), 0.0f);
}


// Each allocation of the first set in turn fails: 43 comes back, the
// system stays whole, and the same call again completes the unit, the
// playing channel's send and the buffers.
TEST_F(KrelSystemReverb, AFailedAllocationGives43AndTheNextCallCompletes) {
  ASSERT_EQ(FailingMemory::install(), KREL_OK);
  int failed = 0;
  // Each round uses a new system, so the nth allocation falls at the same stage of the call. The
  // loop ends once n exceeds the number of allocations the call makes; 100 is only an upper bound.
  for (int n = 1; n < 100; ++n) {
    start(KREL_INIT_CHANNEL_REVERB_BUFFERS | KREL_INIT_STREAM_FROM_UPDATE);
    ChannelI *channel = play(rawSound(0));
    ASSERT_NE(channel, nullptr);
    KREL_REVERB_SETTINGS s = settingsWith(0, 5);
    // Armed directly before the call, so that allocations for the system, the sound and the
    // channel are not counted.
    FailingMemory::countdown = n;
    const KREL_RESULT r = mSystem->setReverbProperties(&s);
    // A countdown that has reached zero means the chosen allocation was tried and failed. It has
    // to be read before the next line disarms it, and disarming must come before the retry.
    const bool hit = FailingMemory::countdown.load() == 0;
    FailingMemory::countdown = 0;
    EXPECT_TRUE(mSystem->checkInvariants()) << n;
    if (!hit) {
      EXPECT_EQ(r, KREL_OK);
      break;
    }
    ++failed;
    EXPECT_EQ(r, KREL_ERR_MEMORY) << n;
    ASSERT_EQ(mSystem->setReverbProperties(&s), KREL_OK) << n;
    ASSERT_NE(mSystem->mGlobalReverb.mInstance[0].unit, nullptr) << n;
    EXPECT_NE(sendOf(&mSystem->mGlobalReverb, 0, channel), nullptr) << n;
    EXPECT_EQ(mSystem->mReverbBufferCount, mSystem->mSoftwareVoices) << n;
  }
  // The system goes first, so its memory is returned through the functions it came from before the
  // default memory setup is restored.
  stop();
  // Guards against the loop passing without having made any allocation fail.
  EXPECT_GE(failed, 2);
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), KREL_OK);
}

// Fills a system with every kind of reverb object, closes it and compares pool use with an idle
// one. Two init and close rounds come before the baseline, so memory that stays allocated after
// first use is already counted.
TEST_F(KrelSystemReverb, CloseReleasesTheReverbsTheirUnitsAndBuffers) {
  start(KREL_INIT_CHANNEL_REVERB_BUFFERS);
  ASSERT_EQ(mSystem->close(true), KREL_OK);
  ASSERT_EQ(mSystem->init(8, KREL_INIT_CHANNEL_REVERB_BUFFERS, nullptr), KREL_OK);
  ASSERT_EQ(mSystem->close(true), KREL_OK);
  const uint32_t closed = global()->memPool->currentBytes();
  ASSERT_EQ(mSystem->init(8, KREL_INIT_CHANNEL_REVERB_BUFFERS, nullptr), KREL_OK);
  ChannelI *channel = play(rawSound(KREL_MODE_3D, 1000));
  ASSERT_NE(channel, nullptr);
  for (int i = 0; i < ReverbI::kInstances; ++i) {
    KREL_REVERB_SETTINGS s = settingsWith(i, 5);
    ASSERT_EQ(mSystem->setReverbProperties(&s), KREL_OK);
  }
  ReverbI *user = userReverb(2, 2.0f, roomSettings(0, -1000, 0, 2.0f, 5000.0f));
  ASSERT_EQ(user->createInstanceDSP(0), KREL_OK);
  userReverb(1, 3.0f, roomSettings(0, -1000, 0, 2.0f, 5000.0f));
  ASSERT_EQ(mSystem->set3DReverbActive(true), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  ASSERT_NE(mSystem->mAmbientReverb.mInstance[0].unit, nullptr);
  ASSERT_GT(mSystem->mReverbBufferCount, 0);
  std::vector<int16_t> out(2 * 1024);
  ASSERT_EQ(mSystem->mixBlock(out.data(), 1024), KREL_OK);

  for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
  // The sounds have been released, so the list is emptied to keep stop() from releasing them a
  // second time.
  mSounds.clear();
  ASSERT_EQ(mSystem->close(true), KREL_OK);
  EXPECT_EQ(global()->memPool->currentBytes(), closed);
  bool active = true;
  ASSERT_EQ(mSystem->get3DReverbActive(&active), KREL_OK);
  // Closing also puts the 3-D switch back to off, though the test had turned it on.
  EXPECT_FALSE(active);
  EXPECT_EQ(mSystem->userReverbCount(), 0);
  EXPECT_EQ(mSystem->mReverbBufferCount, 0);
  for (int i = 0; i < ReverbI::kInstances; ++i) EXPECT_EQ(mSystem->mGlobalReverb.mInstance[i].unit, nullptr) << i;
}

}  // namespace
