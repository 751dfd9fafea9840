// Virtual channels of a system under hostile program settings: plays of
// 2-D and 3-D sounds in limited sound groups behind real geometry, volume,
// pan, frequency, positions and loop points in every unit, delays, speaker
// mixes and levels of any speaker and count, 3-D vectors, listeners, 3-D
// settings, roll-off and occlusion fades, modes, priorities, pause and
// mute, channel groups that are nested, moved and released, stops and
// updates of any length (NaN and infinities included). Checks: the
// system's, channels', groups' and sound groups' invariants after every
// step, and the ASan/UBSan build finds the rest.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_geometry.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundgroupi.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"

#include <cmath>
#include <vector>

namespace {

// Ordinary settings sit beside values that break arithmetic: 1e30f squared overflows a float to
// infinity, 1e-20f squared falls below its normal range, 3.4e38f is close to the largest finite
// float, and -0.0f compares equal to zero while keeping its sign.
const float kValues[] = {0.0f,  1.0f,  -1.0f,    0.5f,    2.0f,     1e-20f, 1e30f, INFINITY,
                         NAN,   -0.0f, 0.7071f,  5.0f,    44100.0f, 1e7f,   100.0f, 10000.0f,
                         0.25f, 0.01f, -22050.0f, 90.0f,  180.0f,   360.0f, 3.4e38f, 1.01f};
// Single bits plus 0, which has no unit bit set, so calls that take a unit also meet one that
// names nothing.
const uint32_t kUnits[] = {1, 2, 4, 8, 16, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0};
// The last entry asks for 2-D and 3-D at once. Sounds are created with one entry, while the mode
// operation ORs two, which gives further contradictions such as linear with custom roll-off.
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
constexpr int kSounds = 3;
constexpr int kGroups = 3;
constexpr int kMaxOps = 64;
constexpr int kNoSoundNRT = 4;
constexpr uint64_t kMs = 1000000;
// Kept finite and within 0 to 1, apart from kValues, because addPolygon is required to succeed
// with them.
const float kOcclusions[] = {0.0f, 0.25f, 0.5f, 1.0f};

// Made once and reused by every input, so each input has to release all it created before it
// returns.
Krel::SystemI *sSystem = nullptr;
// Carried over between inputs, because the system lives on too: starting again from zero would set
// its clock back.
uint64_t sOffset = 0;

// The table's own size is the modulus, so a byte can't index past the end: 250 over the 11 units
// gives entry 8, 0x80000.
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

// libFuzzer calls this once, before the first input. The clock is frozen before the system exists,
// so that time moves only by the offsets that the update operation sets.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  KREL_OS_Time_FreezeForTest(1);
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setSoftwareFormat(44100, KREL_SOUND_FORMAT_PCM16, 8) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(kChannels, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  return 0;
}

// The order in which bytes are drawn is the input format: adding, dropping or moving a read
// changes what saved inputs do from that point on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzReader in(data, size);
  Krel::SystemI *sys = sSystem;
  const uint32_t flagSets[] = {0, KREL_INIT_QUIET_BECOMES_VIRTUAL, KREL_INIT_QUIET_BECOMES_VIRTUAL | KREL_INIT_3D_RIGHTHANDED,
                               KREL_INIT_GEOMETRY_STRONGEST};
  // The flag given to init is ORed back in, since this assignment replaces the whole field of a
  // system that is already running.
  sys->DSPSystem::initFlags = KREL_INIT_STREAM_FROM_UPDATE | oneOf(in, flagSets);
  sys->mVirtualVolume = in.Value(kValues);
  // One or two, never zero: the 3-D operation takes a byte modulo this count.
  sys->mListenerCount = 1 + (in.Byte() & 1);
  // All records are cleared, not just those in use, since an earlier input may have left NaN or
  // infinity in them.
  for (Krel::ListenerRecord &l : sys->mListeners) l.position = l.velocity = KREL_VECTOR{0, 0, 0};
  sys->mListeners[0].position = vector(in);
  sys->mDopplerScale = in.Value(kValues);
  sys->mDistanceFactor = in.Value(kValues);
  sys->mRolloffScale = in.Value(kValues);
  sys->mGeometryFadeMs = in.Byte();
  // Walls of real geometry between the listener and the sounds.
  Krel::GeometryI *walls[2] = {};
  for (Krel::GeometryI *&wall : walls) {
    // A wall that is skipped stays null, and the release loop at the end relies on that.
    if (!(in.Byte() & 1)) continue;
    FUZZ_CHECK(Krel::GeometryI::create(&sys->mGeometryMgr, 1, 4, &wall) == KREL_OK);
    // Four x, y, z corners of a 20 by 20 square in the plane z = 0, centred on the origin;
    // setPosition then moves it. They use up the one polygon and four vertices that create was
    // asked for.
    const float square[12] = {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0};
    const float direct = oneOf(in, kOcclusions);
    FUZZ_CHECK(wall->addPolygon(direct, oneOf(in, kOcclusions), in.Byte() & 1, 4, square, nullptr) == KREL_OK);
    const KREL_VECTOR at = vector(in);
    const float position[3] = {at.x, at.y, at.z};
    // The result is ignored, unlike those of the calls above, because the position may hold NaN or
    // infinity.
    wall->setPosition(position);
  }

  // Two points share the distance 10, so the curve drops from 0.5 to 0.2 over a segment of zero
  // width, where plain interpolation would divide by 10 - 10. It is static because the sounds are
  // given a pointer to it.
  static Krel::KREL_ROLLOFF_POINT curve[] = {{0.0f, 1.0f, 0.0f}, {10.0f, 0.5f, 0.0f}, {10.0f, 0.2f, 0.0f}, {20.0f, 0.0f, 0.0f}};
  Krel::SoundGroupI *soundGroup = nullptr;
  FUZZ_CHECK(sys->createSoundGroup("fuzz", &soundGroup) == KREL_OK);
  // The remainder keeps the sign, so the limit runs from -3 to 3: byte 0xFF is -1 and stays -1.
  soundGroup->mMaxAudible = static_cast<int8_t>(in.Byte()) % 4;
  soundGroup->mBehaviour = in.Byte() % 3;
  soundGroup->mMuteFadeSpeed = in.Value(kValues);
  // Silence shared by all the sounds: 40000 bytes, exactly the longest length drawn below. Raising
  // that limit means growing this buffer as well.
  static std::vector<uint8_t> pcm(2u * 20000u, 0);
  Krel::SoundI *sounds[kSounds] = {};
  for (Krel::SoundI *&s : sounds) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    // Whole 16-bit samples, 2 to 40000 bytes, so that no sound is empty and createSound can be
    // required to succeed.
    info.length = 2u * (1u + in.Word() % 20000u);
    info.channels = 1;
    info.defaultFrequency = 8000 + static_cast<int>(in.Word() % 40000u);
    info.format = KREL_SOUND_FORMAT_PCM16;
    const KREL_MODE mode = KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM | oneOf(in, kModes);
    FUZZ_CHECK(sys->createSound(reinterpret_cast<const char *>(pcm.data()), mode, &info, &s) == KREL_OK);
    // From here the fields are written directly, past any setter. The create info held a plain
    // frequency of 8000 to 47999; the hostile defaults go in only once the sound exists.
    s->mLoopCount = static_cast<int8_t>(in.Byte());
    s->mDefaultFrequency = in.Value(kValues, true);
    s->mDefaultVolume = in.Value(kValues);
    s->mDefaultPan = in.Value(kValues, true);
    s->mDefaultPriority = static_cast<int16_t>(in.Word());
    s->mVolumeVariation = in.Value(kValues);
    s->mSpeakerMask = (in.Byte() & 1) ? 0x3 : 0;
    s->mConeInsideAngle = in.Value(kValues);
    s->mConeOutsideAngle = in.Value(kValues);
    s->mConeOutsideVolume = in.Value(kValues);
    s->mRolloffPoints = curve;
    // 0 to 4 points, never more than the curve holds; 0 leaves a curve pointer with nothing to
    // read.
    s->mRolloffPointCount = in.Byte() % 5;
    if (in.Byte() & 1) FUZZ_CHECK(s->setSoundGroup(soundGroup) == KREL_OK);
  }
  Krel::ChannelGroupI *master = nullptr;
  FUZZ_CHECK(sys->getMasterChannelGroup(&master) == KREL_OK);
  Krel::ChannelGroupI *groups[kGroups] = {};
  for (Krel::ChannelGroupI *&g : groups) FUZZ_CHECK(sys->createChannelGroup("fuzz", &g) == KREL_OK);

  // Picks an array element rather than resolving a handle, so the result is never null and
  // operations also reach channels that are idle or have ended.
  const auto channel = [&]() -> Krel::ChannelI * { return &sys->mChannels[in.Byte() % kChannels]; };
  // Never null: index 3 means the master, and so does the slot of a group that was already
  // released. Byte 7 gives 7 % 4 = 3, the master.
  const auto group = [&]() -> Krel::ChannelGroupI * {
    const int i = in.Byte() % (kGroups + 1);
    return i == kGroups || !groups[i] ? master : groups[i];
  };
  for (int op = 0; op < kMaxOps && !in.AtEnd(); ++op) {
    // Remainder 17 has no case of its own and falls to the default, the update.
    switch (in.Byte() % 18) {
      case 0: {
        Krel::ChannelI *c = nullptr;
        // From -1, which is no element of the array, to 3, the last channel.
        const int index = static_cast<int>(in.Byte() % (kChannels + 1)) - 1;
        sys->playSound(index, sounds[in.Byte() % kSounds], in.Byte() & 1, &c);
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
        // Read into a local so that the position's bytes are drawn before the unit's.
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
        // -4 to 4, so negative kinds are tried as well.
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
        // Speakers run from -9 to 9 and counts from -20 to 20. The array holds 20 levels to match
        // the largest count, so the two have to change together.
        const int speaker = static_cast<int8_t>(in.Byte()) % 10;
        c->setSpeakerLevels(speaker, levels, static_cast<int8_t>(in.Byte()) % 21, in.Byte() % 3);
        break;
      }
      case 9: {
        Krel::ChannelI *c = channel();
        const KREL_VECTOR position = vector(in);
        const KREL_VECTOR velocity = vector(in);
        // Each pointer is null independently, which covers position alone, velocity alone, both
        // and neither.
        c->set3DAttributes((in.Byte() & 1) ? &position : nullptr, (in.Byte() & 1) ? &velocity : nullptr);
        Krel::ListenerRecord &l = sys->mListeners[in.Byte() % sys->mListenerCount];
        l.position = vector(in);
        l.velocity = vector(in);
        l.moved = in.Byte() & 1;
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
          // The child may be the master, the group itself or one of its ancestors. The result is
          // ignored, and the invariant checks after the switch judge the tree that remains.
          default: g->addGroup(group()); break;
        }
        break;
      }
      case 14:
        channel()->setChannelGroup(group());
        break;
      case 15: {
        // Only the three own slots can be chosen, so the master is never released here. Clearing
        // the slot keeps group() and the final clean-up away from the freed group.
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
        // Updates of any length; the occlusion thread answers meanwhile.
        sOffset += static_cast<uint64_t>(in.Word() % 100000u) * kMs;
        // The clock moves before update looks at it, by 0 to 99999 ms; a step of 0 is an update in
        // which no time has passed.
        KREL_OS_Time_SetTestOffset(sOffset);
        sys->update();
        break;
    }
    // Everything is checked, not just what the operation named, because a play or a group change
    // can affect other channels.
    for (int i = 0; i < kChannels; ++i) FUZZ_CHECK(sys->mChannels[i].checkInvariants());
    for (Krel::ChannelGroupI *g : groups) FUZZ_CHECK(!g || g->checkInvariants());
    FUZZ_CHECK(master->checkInvariants());
    FUZZ_CHECK(soundGroup->checkInvariants());
    FUZZ_CHECK(sys->checkInvariants());
  }
  // Back to an empty system for the next input.
  for (int i = 0; i < kChannels; ++i) sys->mChannels[i].stop();
  // Channels were stopped first, so no voice still plays a sound as it goes; the sound group is
  // released only after the sounds that may belong to it.
  for (Krel::SoundI *s : sounds) FUZZ_CHECK(s->release(1) == KREL_OK);
  for (Krel::ChannelGroupI *g : groups) {
    if (g) FUZZ_CHECK(g->release(false) == KREL_OK);
  }
  FUZZ_CHECK(soundGroup->release() == KREL_OK);
  for (Krel::GeometryI *wall : walls) {
    if (wall) FUZZ_CHECK(wall->release() == KREL_OK);
  }
  // One more update with everything released, so that a reference left behind shows up in this
  // input rather than in the next.
  FUZZ_CHECK(sys->update() == KREL_OK);
  FUZZ_CHECK(sys->checkInvariants());
  return 0;
}
