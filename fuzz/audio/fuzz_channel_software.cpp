// The software voice under hostile channel settings: any pan, volume,
// frequency, speaker mode and mix, speaker levels of any row and count,
// positions in every unit, 3-D positions, listener vectors and spreads
// (NaN and infinities included), occlusion, spectrum and wave-data
// requests, pause, stop and replay (of the sound, or of an oscillator unit
// through the voice's resampler), with blocks mixed in between. Checks:
// results stay among the documented codes, the voice's invariants hold
// after every step, positions stay inside the sound, and the ASan/UBSan
// build finds the rest.
#include "audio/src/krel.h"
#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "tests/audio/support/KrelTestVoiceSide.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <cstring>

#include <cmath>
#include <vector>

namespace {

// 24000 is the rate of both the system and the sound, and -24000 the same rate backwards; the rest
// mixes plain settings with zeros, huge values, infinity and NaN.
const float kValues[] = {0.0f,  1.0f,     -1.0f,     0.5f,  2.0f,   1e-20f, 1e30f,   INFINITY,
                         NAN,   -0.0f,    0.7071f,   5.0f,  24000.0f, 44100.0f, 1e7f, 1000.0f,
                         0.25f, 10000.0f, -24000.0f, 90.0f, 180.0f, 360.0f, 3.4e38f, 1.01f};
const int kSpeakerModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, 42, -1};
// 0 has no unit bit set and 0x10000002 has two, so setPosition and getPosition also meet units
// that are not a single bit.
const uint32_t kUnits[] = {1, 2, 4, 8, 16, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x10000002, 0};
constexpr uint32_t kInitFlags[] = {0, KREL_INIT_OCCLUSION_LOWPASS, KREL_INIT_HRTF_LOWPASS, KREL_INIT_DISTANCE_FILTERING,
                                   KREL_INIT_HRTF_LOWPASS | KREL_INIT_DISTANCE_FILTERING | KREL_INIT_3D_RIGHTHANDED};
constexpr uint32_t kBlock = 256;
constexpr int kMaxOps = 64;
constexpr int kWaveMax = 20000;

constexpr int kNoSoundNRT = 4;

// One system object for the run: the non-real-time NoSound output, float
// mixing at 24000 Hz in blocks of 256 frames; it mixes only when asked.
Krel::SystemI *system() {
  // Built on the first call and kept for later inputs. Output, format and block size are set
  // before init.
  static Krel::SystemI *sSystem = [] {
    Krel::SystemI *s = nullptr;
    FUZZ_CHECK(Krel_System_Create(&s) == KREL_OK);
    FUZZ_CHECK(s->setOutput(kNoSoundNRT) == KREL_OK);
    FUZZ_CHECK(s->setSoftwareFormat(24000, KREL_SOUND_FORMAT_PCMFLOAT, 8) == KREL_OK);
    FUZZ_CHECK(s->setDSPBufferSize(kBlock, 4) == KREL_OK);
    FUZZ_CHECK(s->init(4, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
    return s;
  }();
  return sSystem;
}

// Lets a caller accept several result codes while anything outside its list still fails the check.
bool oneOf(KREL_RESULT r, std::initializer_list<KREL_RESULT> codes) {
  for (KREL_RESULT c : codes) {
    if (r == c) return true;
  }
  return false;
}

}  // namespace

// Drives one voice without a real channel: a test object takes the channel's side, and the
// operations write its fields before calling the voice. The order of the reads is the input
// format, so moving one changes what saved inputs do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzReader in(data, size);
  Krel::SystemI *sys = system();
  // What one input changes of the system goes back at its end.
  const uint32_t initFlags = sys->DSPSystem::initFlags;
  const Krel::ListenerRecord listener = sys->mListeners[0];
  // Chosen before the voice is initialised, so that its set-up and all later operations run under
  // the same flags.
  sys->DSPSystem::initFlags = kInitFlags[in.Byte() % (sizeof kInitFlags / sizeof kInitFlags[0])];
  const KREL_DSP_DESCRIPTION_EX record = Krel::plainUnitDescription("Group", 0, nullptr);
  Krel::DSPI *group = nullptr;
  FUZZ_CHECK(sys->createDSP(&record, &group) == KREL_OK);
  group->setActive(true);
  // Puts the group unit in front of the sound card, so that blocks pulled from the output can
  // reach the voice playing into it.
  FUZZ_CHECK(sys->soundCard->addInput(group, nullptr) == KREL_OK);

  Krel::TestVoiceChannel channel;
  channel.mGroupUnit = group;
  Krel::ChannelSoftware voice;
  voice.bindSystem(sys);
  FUZZ_CHECK(voice.init(0, sys, nullptr, nullptr) == KREL_OK);

  // The sound: 1 to 3 channels of float frames.
  const int channels = 1 + in.Byte() % 3;
  // 1 to 4096, never 0, because the loop start below is taken modulo this number.
  const uint32_t frames = 1 + (in.Byte() | in.Byte() << 8) % 4096;
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  // A ramp from -0.5 to about 0.49 that repeats every 97 values. It is finite throughout, so a NaN
  // met later comes from the settings and not from the sound.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  // Filled in by hand instead of through createSound, so the fields have to agree with each other:
  // 100 frames of 2 channels make 200 floats and 800 bytes.
  Krel::SoundI sound;
  sound.mFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  sound.mChannels = channels;
  sound.mDefaultFrequency = 24000.0f;
  sound.mLength = frames;
  sound.mLengthBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
  // The loop starts inside the sound and runs to its end, so it holds at least one frame: 10
  // frames and byte 13 give start 3 and length 7.
  sound.mLoopStart = in.Byte() % frames;
  sound.mLoopLength = frames - sound.mLoopStart;
  sound.mSpeakerMask = (in.Byte() & 1) ? 0x10000000 : 0;
  // Borrowed from the vector, which must not be resized or destroyed while the voice can still
  // read it.
  sound.mData = samples.data();

  Krel::DSPI *oscillator = nullptr;
  FUZZ_CHECK(sys->createDSPByType(2, &oscillator) == KREL_OK);
  oscillator->setParameter(0, static_cast<float>(in.Byte() % 6));

  // Serves both the first start and each replay after a stop. It draws its choices afresh, so a
  // replay can switch between the sound and the oscillator. The source is set up before the
  // frequency is applied and the voice started.
  const auto play = [&]() {
    voice.bindChannel(&channel);
    const KREL_MODE modes[] = {KREL_MODE_LOOP_OFF, KREL_MODE_LOOP_FORWARD, KREL_MODE_LOOP_PINGPONG};
    const KREL_MODE mode = modes[in.Byte() % 3] | ((in.Byte() & 1) ? KREL_MODE_3D : KREL_MODE_2D);
    // A quarter of the byte values choose the oscillator. Each branch sets one source and nulls
    // the other, so nothing from the previous play remains beside the new one.
    if (in.Byte() % 4 == 0) {
      // As a channel plays a unit.
      voice.mSound = nullptr;
      voice.mDSP = oscillator;
      voice.mMode = 0x48;
      voice.mLoop.loopStart = 0;
      // A unit has no length of its own, so the loop covers the whole 32-bit range instead of a
      // number of frames.
      voice.mLoop.loopLength = 0xFFFFFFFF;
      voice.mLoop.loopCount = -1;
      FUZZ_CHECK(voice.setupDSP() == KREL_OK);
    } else {
      voice.mSound = &sound;
      voice.mDSP = nullptr;
      voice.mLength = frames;
      voice.setMode(mode);
      FUZZ_CHECK(voice.setupSound() == KREL_OK);
    }
    voice.setFrequency(channel.mFrequency);
    voice.start();
    // As the channel starts it: playing, no longer stopped.
    voice.mFlags = (voice.mFlags & ~Krel::KREL_VOICE_STOPPED) | Krel::KREL_VOICE_PLAYING;
  };
  play();

  // Holds 256 frames of two floats, and the mix operation asks for 256 at most; an output with
  // more channels would need a larger buffer.
  std::vector<float> mix(kBlock * 2);
  std::vector<float> wave(kWaveMax);
  for (int op = 0; op < kMaxOps && !in.AtEnd(); ++op) {
    const uint8_t kind = in.Byte();
    switch (kind % 14) {
      case 0: {
        const uint32_t position = in.Word();
        const uint32_t unit = kUnits[in.Byte() % (sizeof kUnits / sizeof kUnits[0])];
        const KREL_RESULT r = voice.setPosition(position, unit);
        // 36: a stopped unit voice has neither sound nor resampler.
        FUZZ_CHECK(oneOf(r, {KREL_OK, KREL_ERR_FORMAT, KREL_ERR_INVALID_POSITION, KREL_ERR_INVALID_HANDLE}));
        break;
      }
      case 1: {
        uint32_t position = 0;
        const KREL_RESULT r = voice.getPosition(&position, kUnits[in.Byte() % (sizeof kUnits / sizeof kUnits[0])]);
        FUZZ_CHECK(oneOf(r, {KREL_OK, KREL_ERR_FORMAT, KREL_ERR_INVALID_PARAM, KREL_ERR_INVALID_POSITION}));
        break;
      }
      case 2:
        // Some entries are no plausible mode, such as -1 and 42, and setPan must still return
        // KREL_OK.
        channel.mSpeakerMode = kSpeakerModes[in.Byte() % (sizeof kSpeakerModes / sizeof kSpeakerModes[0])];
        FUZZ_CHECK(voice.setPan(in.Value(kValues, true), 1.0f) == KREL_OK);
        break;
      case 3: {
        float gains[8];
        for (float &g : gains) g = in.Value(kValues, true);
        FUZZ_CHECK(voice.setSpeakerMix(gains) == KREL_OK);
        break;
      }
      case 4: {
        float levels[20];
        for (float &l : levels) l = in.Value(kValues, true);
        // Rows run from -9 to 9 and counts from -20 to 20, so no count exceeds the 20 levels.
        const int row = static_cast<int8_t>(in.Byte()) % 10;
        const int count = static_cast<int8_t>(in.Byte()) % 21;
        // Assigned, not ORed: this drops the custom filter flag that the volume operation may have
        // set, and that operation drops this one in turn.
        channel.mFlags = (in.Byte() & 1) ? Krel::KREL_CHANNEL_FLAG_INPUT_LEVELS : 0;
        const KREL_RESULT r = voice.setSpeakerLevels(row, levels, count);
        FUZZ_CHECK(oneOf(r, {KREL_OK, KREL_ERR_INVALID_PARAM, KREL_ERR_INVALID_SPEAKER}));
        break;
      }
      case 5:
        // The channel's fields are written first, so that setVolume finds the new values when it
        // runs.
        channel.mVolume = in.Value(kValues, true);
        channel.mFade = in.Value(kValues);
        channel.m3DLevel = in.Value(kValues);
        channel.mDistance = in.Value(kValues);
        channel.mFlags = (in.Byte() & 1) ? Krel::KREL_CHANNEL_FLAG_CUSTOM_DISTANCE_FILTER : 0;
        channel.mCustomFilterLevel = in.Value(kValues);
        voice.mAngle = static_cast<float>(in.Byte() % 181);
        FUZZ_CHECK(voice.setVolume(channel.mVolume) == KREL_OK);
        break;
      case 6:
        channel.mDoppler = in.Value(kValues, true);
        channel.mGroupPitch = in.Value(kValues, true);
        FUZZ_CHECK(voice.setFrequency(in.Value(kValues, true)) == KREL_OK);
        break;
      case 7:
        FUZZ_CHECK(voice.set3DOcclusion(in.Value(kValues, true), in.Value(kValues, true)) == KREL_OK);
        break;
      case 8: {
        for (float &p : channel.mPosition) p = in.Value(kValues, true);
        Krel::ListenerRecord &l = sys->mListeners[0];
        // The vectors change only when the bit is set, so that updates with the usual listener are
        // covered too. Once changed they stay until the end of the input.
        if (in.Byte() & 1) {
          for (float *f : {&l.forward.x, &l.forward.y, &l.forward.z}) *f = in.Value(kValues, true);
          for (float *r : {&l.right.x, &l.right.y, &l.right.z}) *r = in.Value(kValues, true);
        }
        channel.mSpread = in.Value(kValues, true);
        channel.mLevelMode = in.Byte() % 4;
        channel.mSpeakerMode = kSpeakerModes[in.Byte() % (sizeof kSpeakerModes / sizeof kSpeakerModes[0])];
        if (channel.mLevelMode == 2) {
          // As the system sizes it: one row per output channel.
          channel.mLevels.assign(static_cast<size_t>(sys->outputChannels * sys->maxInputChannels), 0.0f);
          // At most the first 16 levels come from the input; the rest stay at the zero that assign
          // gave them, which also wipes the levels of an earlier round.
          for (size_t i = 0; i < channel.mLevels.size() && i < 16; ++i) channel.mLevels[i] = in.Value(kValues);
        }
        const KREL_RESULT r = voice.updatePre();
        FUZZ_CHECK(oneOf(r, {KREL_OK, KREL_ERR_INVALID_VECTOR, KREL_ERR_INVALID_SPEAKER}));
        break;
      }
      case 9: {
        std::vector<float> spectrum(8192);
        // 8192 fills the buffer exactly. 16384 would overrun it if it were accepted, which ASan
        // would report; 100 is not a power of two, and 0 and -64 are no sizes at all.
        const int sizes[] = {64, 100, 128, 1024, 8192, 16384, 0, -64};
        const KREL_RESULT r = voice.getSpectrum(spectrum.data(), sizes[in.Byte() % 8], in.Byte() % 4 - 1, in.Byte());
        FUZZ_CHECK(oneOf(r, {KREL_OK, KREL_ERR_INVALID_PARAM}));
        break;
      }
      case 10: {
        // 0 to 20000 inclusive, and the wave buffer holds exactly that maximum.
        const int count = static_cast<int>(in.Word() % (kWaveMax + 1));
        const KREL_RESULT r = voice.getWaveData(wave.data(), count, in.Byte() % 4 - 1);
        FUZZ_CHECK(oneOf(r, {KREL_OK, KREL_ERR_INVALID_PARAM}));
        break;
      }
      case 11:
        FUZZ_CHECK(voice.setPaused(in.Byte() & 1) == KREL_OK);
        break;
      case 12:
        FUZZ_CHECK(voice.stop() == KREL_OK);
        // Without the replay, the operations that follow run on a stopped voice, which has to keep
        // its invariants as well.
        if (in.Byte() & 1) play();
        break;
      default:
        // Mixes 1 to 256 frames on this thread, so queued settings meet partial blocks as well as
        // full ones.
        FUZZ_CHECK(sys->output()->mix(mix.data(), 1 + in.Byte() % kBlock) == KREL_OK);
        break;
    }
    FUZZ_CHECK(voice.checkInvariants());
    FUZZ_CHECK(voice.mWaveTableStorage.checkInvariants());
  }
  // The voice closes first, while the sound, its samples, the oscillator and the group still
  // exist. Pending graph changes are applied next, and the group is cut from the sound card before
  // both units are freed; freeing earlier could leave connections to dead units.
  voice.close();
  sys->applyPendingGraphChanges(1, nullptr);
  group->disconnectAll(1, 1);
  sys->freeUnit(group);
  sys->freeUnit(oscillator);
  // The system is shared with the next input, which would otherwise inherit these flags and a
  // listener that may hold NaN.
  sys->DSPSystem::initFlags = initFlags;
  sys->mListeners[0] = listener;
  return 0;
}
