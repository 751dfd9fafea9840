// Virtual channels under hostile program settings: plays of 2-D and 3-D
// sounds in limited sound groups, volume, pan, frequency, positions and
// loop points in every unit, delays, speaker mixes and levels of any
// speaker and count, 3-D vectors, listeners and roll-off, modes,
// priorities, pause and mute, channel groups that are nested, moved and
// released, stops and updates of any length (NaN and infinities included).
// Checks: the channels', groups' and sound groups' invariants after every
// step, and the ASan/UBSan build finds the rest.
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_soundi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "tests/audio/support/KrelTestSystem.h"

#include <cmath>
#include <vector>

namespace {

const float kValues[] = {0.0f,  1.0f,  -1.0f,    0.5f,    2.0f,     1e-20f, 1e30f, INFINITY,
                         NAN,   -0.0f, 0.7071f,  5.0f,    44100.0f, 1e7f,   100.0f, 10000.0f,
                         0.25f, 0.01f, -22050.0f, 90.0f,  180.0f,   360.0f, 3.4e38f, 1.01f};
const uint32_t kUnits[] = {1, 2, 4, 8, 16, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0};
const KREL_MODE kModes[] = {KREL_MODE_2D | KREL_MODE_MIXER_VOICE,
                            KREL_MODE_3D | KREL_MODE_MIXER_VOICE,
                            KREL_MODE_3D,
                            KREL_MODE_LOOP_FORWARD,
                            KREL_MODE_LOOP_PINGPONG,
                            KREL_MODE_3D_ROLLOFF_LINEAR,
                            KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED,
                            KREL_MODE_3D_ROLLOFF_CUSTOM,
                            KREL_MODE_3D_LISTENER_RELATIVE,
                            KREL_MODE_3D_NO_OCCLUSION,
                            KREL_MODE_2D | KREL_MODE_3D};
constexpr int kChannels = 4;
constexpr int kVoices = 6;
constexpr int kSounds = 3;
constexpr int kGroups = 3;
constexpr int kMaxOps = 64;

Krel::TestSystem *system() {
  static Krel::TestSystem *sSystem = [] {
    static Krel::TestSystem s;
    Krel::TestSystem::Settings settings;
    settings.outputRate = 44100;
    settings.outputChannels = 2;
    settings.maxInputChannels = 8;
    settings.blockLength = 256;
    FUZZ_CHECK(s.init(settings) == KREL_OK);
    s.initFlags |= KREL_INIT_NO_MIXER;
    return &s;
  }();
  return sSystem;
}

template <typename T, size_t N>
const T &oneOf(FuzzReader &in, const T (&table)[N]) {
  return table[in.Byte() % N];
}

KREL_VECTOR vector(FuzzReader &in) {
  const float x = in.Value(kValues, true);
  const float y = in.Value(kValues, true);
  return KREL_VECTOR{x, y, in.Value(kValues, true)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzReader in(data, size);
  Krel::TestSystem *sys = system();
  const uint32_t flagSets[] = {0, KREL_INIT_QUIET_BECOMES_VIRTUAL, KREL_INIT_QUIET_BECOMES_VIRTUAL | KREL_INIT_3D_RIGHTHANDED};
  Krel::TestChannelSystem host;
  FUZZ_CHECK(host.init(sys, kChannels, kVoices, oneOf(in, flagSets)) == KREL_OK);
  host.threshold = in.Value(kValues);
  Krel::TestChannelWorld world;
  if (in.Byte() & 1) {
    host.threeD = &world;
    world.listeners[0].position = vector(in);
    world.dopplerScale = in.Value(kValues);
    world.distanceFactor = in.Value(kValues);
    world.rolloffScale = in.Value(kValues);
    world.geometry = in.Byte() & 1;
    world.directOcclusion = in.Value(kValues);
    world.reverbOcclusion = in.Value(kValues);
    world.fadeMs = in.Byte();
  }

  static Krel::KREL_ROLLOFF_POINT curve[] = {{0.0f, 1.0f, 0.0f}, {10.0f, 0.5f, 0.0f}, {10.0f, 0.2f, 0.0f}, {20.0f, 0.0f, 0.0f}};
  Krel::SoundGroupI *soundGroup = host.newSoundGroup(static_cast<int8_t>(in.Byte()) % 4, in.Byte() % 3, in.Value(kValues));
  FUZZ_CHECK(soundGroup);
  Krel::SoundI sounds[kSounds];
  for (Krel::SoundI &s : sounds) {
    Krel::makeTestSound(&s, 1 + in.Word() % 100000, in.Value(kValues));
    s.mMode = oneOf(in, kModes) | KREL_MODE_LOOP_OFF;
    s.mLoopCount = static_cast<int8_t>(in.Byte());
    s.mDefaultVolume = in.Value(kValues);
    s.mDefaultPan = in.Value(kValues, true);
    s.mDefaultPriority = static_cast<int16_t>(in.Word());
    s.mVolumeVariation = in.Value(kValues);
    s.mSpeakerMask = (in.Byte() & 1) ? 0x3 : 0;
    s.mMinDistance = 1.0f;
    s.mMaxDistance = 10000.0f;
    s.mConeInsideAngle = in.Value(kValues);
    s.mConeOutsideAngle = in.Value(kValues);
    s.mConeOutsideVolume = in.Value(kValues);
    s.mRolloffPoints = curve;
    s.mRolloffPointCount = in.Byte() % 5;
    if (in.Byte() & 1) FUZZ_CHECK(s.setSoundGroup(soundGroup) == KREL_OK);
  }
  Krel::ChannelGroupI *groups[kGroups] = {};
  for (Krel::ChannelGroupI *&g : groups) g = host.newChannelGroup();

  const auto channel = [&]() -> Krel::ChannelI * { return &host.channels[in.Byte() % kChannels]; };
  const auto group = [&]() -> Krel::ChannelGroupI * {
    const int i = in.Byte() % (kGroups + 1);
    return i == kGroups || !groups[i] ? &host.master : groups[i];
  };
  for (int op = 0; op < kMaxOps && !in.AtEnd(); ++op) {
    switch (in.Byte() % 18) {
      case 0: {
        Krel::ChannelI *c = nullptr;
        host.play(&sounds[in.Byte() % kSounds], in.Byte() & 1, &c);
        break;
      }
      case 1:
        channel()->setVolume(in.Value(kValues, true), in.Byte() & 1);
        break;
      case 2:
        channel()->setPan(in.Value(kValues, true), in.Byte() % 3);
        break;
      case 3:
        channel()->setFrequency(in.Value(kValues, true));
        break;
      case 4: {
        Krel::ChannelI *c = channel();
        const uint32_t position = in.Word();
        c->setPosition(position, oneOf(in, kUnits));
        break;
      }
      case 5: {
        Krel::ChannelI *c = channel();
        const uint32_t start = in.Word();
        const uint32_t startUnit = oneOf(in, kUnits);
        const uint32_t end = in.Word();
        c->setLoopPoints(start, startUnit, end, oneOf(in, kUnits));
        c->setLoopCount(static_cast<int8_t>(in.Byte()));
        break;
      }
      case 6: {
        Krel::ChannelI *c = channel();
        const int kind = static_cast<int8_t>(in.Byte()) % 5;
        const uint32_t high = in.Byte();
        c->setDelay(kind, high, in.Word());
        break;
      }
      case 7: {
        float levels[8];
        for (float &l : levels) l = in.Value(kValues, true);
        channel()->setSpeakerMix(levels, in.Byte() % 3);
        break;
      }
      case 8: {
        float levels[20];
        for (float &l : levels) l = in.Value(kValues, true);
        Krel::ChannelI *c = channel();
        host.speakers = in.Byte() % 11;
        const int speaker = static_cast<int8_t>(in.Byte()) % 10;
        c->setSpeakerLevels(speaker, levels, static_cast<int8_t>(in.Byte()) % 21, in.Byte() % 3);
        host.speakers = 0;
        break;
      }
      case 9: {
        Krel::ChannelI *c = channel();
        const KREL_VECTOR position = vector(in);
        const KREL_VECTOR velocity = vector(in);
        c->set3DAttributes((in.Byte() & 1) ? &position : nullptr, (in.Byte() & 1) ? &velocity : nullptr);
        if (host.threeD) {
          world.listeners[0].position = vector(in);
          world.listeners[0].velocity = vector(in);
          world.listeners[0].moved = in.Byte() & 1;
          world.finished = in.Byte() & 1;
        }
        break;
      }
      case 10:
        channel()->setMode(oneOf(in, kModes) | oneOf(in, kModes));
        break;
      case 11:
        channel()->setPriority(static_cast<int16_t>(in.Word()));
        break;
      case 12: {
        Krel::ChannelI *c = channel();
        if (in.Byte() & 1) {
          c->setPaused(in.Byte() & 1);
        } else {
          c->setMute(in.Byte() & 1);
        }
        break;
      }
      case 13: {
        Krel::ChannelGroupI *g = group();
        switch (in.Byte() % 4) {
          case 0: g->setVolume(in.Value(kValues, true)); break;
          case 1: g->setMute(in.Byte() & 1, true); break;
          case 2: g->setPaused(in.Byte() & 1, true); break;
          default: g->addGroup(group()); break;
        }
        break;
      }
      case 14:
        channel()->setChannelGroup(group());
        break;
      case 15: {
        const int i = in.Byte() % kGroups;
        if (groups[i]) {
          groups[i]->release(false);  // its children go to the master
          groups[i] = nullptr;
        }
        break;
      }
      case 16:
        channel()->stop();
        break;
      default:
        host.clock += in.Word();
        host.update(in.Word() % 100000);
        break;
    }
    for (Krel::ChannelI &c : host.channels) FUZZ_CHECK(c.checkInvariants());
    for (Krel::ChannelGroupI *g : groups) FUZZ_CHECK(!g || g->checkInvariants());
    FUZZ_CHECK(host.master.checkInvariants());
    FUZZ_CHECK(soundGroup->checkInvariants());
  }
  host.close();
  for (Krel::SoundI &s : sounds) s.mGroupNode.removeNode();
  return 0;
}
