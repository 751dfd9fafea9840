// The reverb object over a system object (the SFX reverb registered):
// settings clamps and pushes, channel records, instance units, the
// distance weighting and the blend arithmetic.
#include "audio/src/krel_reverbi.h"

#include "audio/src/krel_dsp_sfxreverb.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace Krel {
namespace {

// Must equal the channel count the graph is built with; SetUp checks it against the system, and
// the tests use it as the first channel out of range.
constexpr int kChannels = 8;

// The hook is a plain function pointer without a user argument, so what it saw is kept in file
// statics. A test that counts calls sets this to 0 first.
int sHookCalls = 0;
KREL_REVERB_SETTINGS sHooked;
void outputHook(DSPSystem *, const KREL_REVERB_SETTINGS *settings) {
  ++sHookCalls;
  sHooked = *settings;
}

// Holds a reverb object set up over a real system. Tests change fields of that system, so SetUp
// saves them before the reverb is initialised and TearDown puts them back after it is released.
class KrelReverbI : public ::testing::Test {
 protected:
  static GraphShape shape() {
    GraphShape s;
    s.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    s.outputRate = 44100;
    s.channels = kChannels;
    return s;
  }
  void SetUp() override {
    ASSERT_EQ(KREL_OK, graph.initResult());
    factory = system.pluginFactory;
    ASSERT_NE(nullptr, factory);
    ASSERT_EQ(kChannels, system.reverbChannels);
    saved.take(system);
    ASSERT_EQ(KREL_OK, reverb.init(&system, 0, ReverbI::kModeInstance));
  }
  void TearDown() override {
    // The reverb is a member of the fixture, so it is released with 0; the object allocated from
    // the pool in the last test is released with 1.
    reverb.release(0);
    saved.restore(system);
  }
  void mix() {
    // One block at two floats a frame. Tests call this to let the mixer carry out pending work,
    // such as the deferred release of a unit.
    std::vector<float> out(2 * system.blockLength);
    ASSERT_EQ(KREL_OK, graph.mix(out.data(), system.blockLength));
  }
  float unitParameter(int instance, int index) {
    // An unlikely start value makes a call that leaves the output untouched show up in the
    // comparison.
    float value = -12345.0f;
    EXPECT_EQ(KREL_OK, reverb.mInstance[instance].unit->getParameter(index, &value, nullptr, 0));
    return value;
  }

  // Declared ahead of the reference and the reverb: members are built in this order and destroyed
  // in reverse, so the system outlives the reverb that points to it.
  GraphSystem graph{shape()};
  SystemI &system = *graph;
  // The system's own registry, with every unit type.
  PluginFactory *factory = nullptr;
  // What the tests change of the system's reverb fields.
  struct Saved {
    PluginFactory *pluginFactory = nullptr;
    int reverbChannels = 0;
    int reverbSwitch = 0;
    ReverbI *mainReverb = nullptr;
    void (*outputReverbHook)(DSPSystem *, const KREL_REVERB_SETTINGS *) = nullptr;
    void take(const SystemI &s) {
      pluginFactory = s.pluginFactory;
      reverbChannels = s.reverbChannels;
      reverbSwitch = s.reverbSwitch;
      mainReverb = s.mainReverb;
      outputReverbHook = s.outputReverbHook;
    }
    // Runs even when a test stops at a failed assertion, so a swapped factory or a pointer to the
    // fixture's reverb does not stay in the system.
    void restore(SystemI &s) const {
      s.pluginFactory = pluginFactory;
      s.reverbChannels = reverbChannels;
      s.reverbSwitch = reverbSwitch;
      s.mainReverb = mainReverb;
      s.outputReverbHook = outputReverbHook;
    }
  } saved;
  ReverbI reverb;
};

TEST_F(KrelReverbI, InitGivesEveryInstanceTheDefaultsWithItsOwnIndex) {
  KREL_REVERB_SETTINGS s = {};
  // The instance field is an input here: it selects which record getProperties fills in.
  s.instance = 2;
  ASSERT_EQ(KREL_OK, reverb.getProperties(&s));
  KREL_REVERB_SETTINGS expected = ReverbI::defaults();
  expected.instance = 2;
  // Compares all 80 bytes, so a field without its own check below is covered too.
  EXPECT_EQ(0, std::memcmp(&expected, &s, sizeof s));
  EXPECT_EQ(-10000, s.room);
  EXPECT_EQ(-2602, s.reflections);
  EXPECT_EQ(0x33Fu, s.flags);
  EXPECT_EQ(80u, sizeof s);
  // Instances run from 0 to 3, so 4 is the first one refused.
  s.instance = 4;
  EXPECT_EQ(KREL_ERR_REVERB_INSTANCE, reverb.getProperties(&s));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.getProperties(nullptr));
  EXPECT_TRUE(reverb.checkInvariants());
}

TEST_F(KrelReverbI, SetPropertiesClampsEveryField) {
  KREL_REVERB_SETTINGS s = ReverbI::defaults();
  s.instance = 1;
  // The values from here on lie outside their ranges, some above and some below, so both ends are
  // exercised: 30 comes back as 20, and 10 Hz as 1000.
  s.decayTime = 30.0f;
  s.room = 500;
  s.reverb = -20000;
  s.hfReference = 10.0f;
  s.preset = 99;
  // NaN compares false with both limits, so clamping by comparison alone would let it through. The
  // default held before the call is expected to survive.
  s.density = std::nanf("");
  // Flags are stored as given, including bits the defaults do not use.
  s.flags = 0xDEADBEEF;
  ASSERT_EQ(KREL_OK, reverb.setProperties(&s));
  KREL_REVERB_SETTINGS got = {};
  got.instance = 1;
  ASSERT_EQ(KREL_OK, reverb.getProperties(&got));
  EXPECT_EQ(20.0f, got.decayTime);
  EXPECT_EQ(0, got.room);
  EXPECT_EQ(-10000, got.reverb);
  EXPECT_EQ(1000.0f, got.hfReference);
  EXPECT_EQ(25, got.preset);
  EXPECT_EQ(0.0f, got.density);  // NaN keeps the value held
  EXPECT_EQ(0xDEADBEEFu, got.flags);
  s.instance = -1;
  EXPECT_EQ(KREL_ERR_REVERB_INSTANCE, reverb.setProperties(&s));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.setProperties(nullptr));
}

TEST_F(KrelReverbI, OnlyChangedValuesArePushedToTheInstanceUnit) {
  ASSERT_EQ(KREL_OK, reverb.createInstanceDSP(0));
  ASSERT_NE(nullptr, reverb.mInstance[0].unit);
  // No setProperties call and no mix come before this read, so the dry level is set while the unit
  // is being created.
  EXPECT_EQ(-10000.0f, unitParameter(0, DSPSfxReverb::kDryLevel));
  KREL_REVERB_SETTINGS s = ReverbI::defaults();
  s.room = -1000;
  ASSERT_EQ(KREL_OK, reverb.setProperties(&s));
  mix();
  EXPECT_EQ(-1000.0f, unitParameter(0, DSPSfxReverb::kRoom));
  // The unit's own room changes; an unchanged room is not pushed again,
  // a changed decay time is.
  ASSERT_EQ(KREL_OK, reverb.mInstance[0].unit->setParameter(DSPSfxReverb::kRoom, -500.0f));
  // s still carries room -1000, which equals the value the object holds, so only the decay time
  // differs. Pushing the whole record would overwrite the -500 written straight to the unit.
  s.decayTime = 2.5f;
  ASSERT_EQ(KREL_OK, reverb.setProperties(&s));
  mix();
  EXPECT_EQ(-500.0f, unitParameter(0, DSPSfxReverb::kRoom));
  EXPECT_EQ(2.5f, unitParameter(0, DSPSfxReverb::kDecayTime));
  // Defaults the object never changed stay the unit's own.
  EXPECT_EQ(0.5f, unitParameter(0, DSPSfxReverb::kDecayHFRatio));
}

TEST_F(KrelReverbI, ASystemReverbWithPresetMinusOneFollowsTheReverbSwitch) {
  // mainReverb has to point to this object before init is called again, since init is what works
  // out isSystemReverb.
  system.mainReverb = &reverb;
  system.outputReverbHook = outputHook;
  ASSERT_EQ(KREL_OK, reverb.init(&system, 0, ReverbI::kModeInstance));
  EXPECT_EQ(1, reverb.isSystemReverb);
  ASSERT_EQ(KREL_OK, reverb.createInstanceDSP(0));
  DSPI *unit = reverb.mInstance[0].unit;
  KREL_REVERB_SETTINGS s = ReverbI::defaults();
  // Preset -1 makes the unit follow reverbSwitch; preset 3 keeps it active although the switch is
  // 0.
  const struct {
    int preset;
    int reverbSwitch;
    bool active;
  } cases[] = {{-1, 0, false}, {-1, 1, true}, {3, 0, true}};
  sHookCalls = 0;
  for (const auto &c : cases) {
    system.reverbSwitch = c.reverbSwitch;
    s.preset = c.preset;
    // Gives -2999, -2999 and -3003. The second record equals the first, so that round shows the
    // switch taking effect without any change in the settings.
    s.room = -3000 - c.preset;
    ASSERT_EQ(KREL_OK, reverb.setProperties(&s));
    // Read straight after setProperties with no mix between, so the flag has to change within the
    // call.
    EXPECT_EQ(c.active, (unit->mFlags & KREL_DSP_FLAG_ACTIVE) != 0) << c.preset << " " << c.reverbSwitch;
    EXPECT_EQ(s.room, sHooked.room);
  }
  // One hook call for each setProperties call, the one with an unchanged record included.
  EXPECT_EQ(3, sHookCalls);
  // Detaches the object from the system before TearDown releases it.
  system.mainReverb = nullptr;
}

TEST_F(KrelReverbI, InstanceUnitsComeFromTheRegisteredTypeSeventeen) {
  EXPECT_EQ(KREL_ERR_REVERB_INSTANCE, reverb.createInstanceDSP(4));
  EXPECT_EQ(KREL_ERR_REVERB_INSTANCE, reverb.createInstanceDSP(-1));
  // Default-constructed and without init, so it has no system to create a unit from.
  ReverbI loose;
  EXPECT_EQ(KREL_ERR_NOT_SET_UP, loose.createInstanceDSP(0));
  // Without a registered type 17.
  PluginFactory *empty = PluginFactory::create();
  ASSERT_NE(nullptr, empty);
  // Swaps in a registry without unit types to make the creation fail.
  system.pluginFactory = empty;
  // The first use of an instance makes its channel table, even without a unit.
  EXPECT_EQ(nullptr, reverb.mInstance[3].channels);
  EXPECT_EQ(KREL_ERR_PLUGIN_MISSING, reverb.createInstanceDSP(3));
  EXPECT_EQ(nullptr, reverb.mInstance[3].unit);
  EXPECT_NE(nullptr, reverb.mInstance[3].channels);
  // The system gets its own registry back before the empty one is released, so it does not point
  // to a released factory.
  system.pluginFactory = factory;
  empty->release();
  ASSERT_EQ(KREL_OK, reverb.createInstanceDSP(3));
  DSPI *unit = reverb.mInstance[3].unit;
  int type = 0;
  ASSERT_EQ(KREL_OK, unit->getType(&type));
  EXPECT_EQ(17, type);
  // A second call succeeds and keeps the existing unit instead of replacing it.
  EXPECT_EQ(KREL_OK, reverb.createInstanceDSP(3));
  EXPECT_EQ(unit, reverb.mInstance[3].unit);
  // Released deferred: the unit is gone after the next mix.
  ASSERT_EQ(KREL_OK, reverb.releaseInstanceDSP(3));
  // The pointer is cleared at once, even though the unit itself waits for the mixer.
  EXPECT_EQ(nullptr, reverb.mInstance[3].unit);
  mix();
  // Releasing an instance that has no unit counts as success.
  EXPECT_EQ(KREL_OK, reverb.releaseInstanceDSP(3));
}

TEST_F(KrelReverbI, ChannelRecordsCarryTheirInstanceBits) {
  ASSERT_EQ(KREL_OK, reverb.createInstanceDSP(1));
  KREL_REVERB_CHANNEL_SETTINGS in = {-300, -600, 0x35, nullptr};
  // Only compared, not dereferenced here, so any non-null address serves as a connection.
  DSPConnectionI *marker = reinterpret_cast<DSPConnectionI *>(&in);
  ASSERT_EQ(KREL_OK, reverb.setChanProperties(1, 5, &in, marker));
  KREL_REVERB_CHANNEL_SETTINGS out = {};
  DSPConnectionI *connection = nullptr;
  ASSERT_EQ(KREL_OK, reverb.getChanProperties(1, 5, &out, &connection));
  // Instance 1 owns bit 0x10 << 1 = 0x20. From 0x35 the low bits 0x05 stay, the 0x10 of instance 0
  // is dropped and 0x20 is set, which gives 0x25.
  EXPECT_EQ(0x25u, out.flags);
  EXPECT_EQ(-300, out.directLevel);
  EXPECT_EQ(-600, out.roomLevel);
  EXPECT_EQ(marker, connection);
  ASSERT_EQ(KREL_OK, reverb.setChanValue(1, 5, 77));
  uint32_t value = 0;
  ASSERT_EQ(KREL_OK, reverb.getChanValue(1, 5, &value));
  EXPECT_EQ(77u, value);
  // Reset clears the levels, the connection and the value, but the record keeps its instance bit,
  // so flags read 0x20 and not 0.
  ASSERT_EQ(KREL_OK, reverb.resetChannel(1, 5));
  ASSERT_EQ(KREL_OK, reverb.getChanProperties(1, 5, &out, &connection));
  EXPECT_EQ(0, out.directLevel);
  EXPECT_EQ(0x20u, out.flags);
  EXPECT_EQ(nullptr, connection);
  ASSERT_EQ(KREL_OK, reverb.getChanValue(1, 5, &value));
  EXPECT_EQ(0u, value);
  EXPECT_TRUE(reverb.checkInvariants());

  const struct {
    int instance;
    int channel;
    KREL_RESULT code;
  } errors[] = {
      {4, 0, KREL_ERR_REVERB_INSTANCE}, {2, 0, KREL_ERR_REVERB_INSTANCE},  // 2 has no table
      {1, kChannels, KREL_ERR_INVALID_PARAM}, {1, -1, KREL_ERR_INVALID_PARAM},
  };
  for (const auto &e : errors) {
    EXPECT_EQ(e.code, reverb.setChanProperties(e.instance, e.channel, &in, nullptr)) << e.instance << e.channel;
    // Set to a non-null value again before each call, so the check below proves that a failing
    // call clears the output.
    connection = marker;
    EXPECT_EQ(e.code, reverb.getChanProperties(e.instance, e.channel, &out, &connection));
    EXPECT_EQ(nullptr, connection);
    EXPECT_EQ(e.code, reverb.setChanValue(e.instance, e.channel, 1));
  }
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.getChanValue(1, 0, nullptr));
  // resetChannel reports an instance without a table as an invalid parameter, whereas
  // setChanProperties above returns the instance error for the same instance 2.
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.resetChannel(2, 0));
}

TEST_F(KrelReverbI, ATableKeepsTheChannelCountItWasMadeFor) {
  // The system's count changes after the tables exist: channels past a
  // table are refused, and the memory report counts the records there are.
  ASSERT_EQ(KREL_OK, reverb.createInstanceDSP(1));
  // Now 32 channels in the system against the 8 records each table was made with.
  system.reverbChannels = 4 * kChannels;
  KREL_REVERB_CHANNEL_SETTINGS in = {-300, -600, 0, nullptr};
  KREL_REVERB_CHANNEL_SETTINGS out = {};
  uint32_t value = 0;
  // Instance 0 has a table although only instance 1 was passed to createInstanceDSP. The loop
  // therefore covers both tables that exist.
  for (int instance : {0, 1}) {
    SCOPED_TRACE(instance);
    EXPECT_EQ(KREL_OK, reverb.setChanProperties(instance, kChannels - 1, &in, nullptr));
    // Channel 8 is the first past the table, and 31 is the last one the system's new count would
    // allow.
    for (int channel : {kChannels, 4 * kChannels - 1}) {
      EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.setChanProperties(instance, channel, &in, nullptr));
      EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.getChanProperties(instance, channel, &out, nullptr));
      EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.setChanValue(instance, channel, 1));
      EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.getChanValue(instance, channel, &value));
      EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.resetChannel(instance, channel));
      EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.resetConnectionPointer(instance, channel));
    }
  }
  EXPECT_TRUE(reverb.checkInvariants());
  MemoryTracker tracker = {};
  ASSERT_EQ(KREL_OK, reverb.mInstance[1].unit->countMemory(&tracker));
  // The unit's own share is measured first, so the rest of the object's report can be pinned down
  // exactly.
  const uint32_t unitBytes = tracker.total();
  tracker = MemoryTracker{};
  ASSERT_EQ(KREL_OK, reverb.countMemory(&tracker));
  // Two tables of 8 records at 24 bytes add 384 bytes. Counting by the system's 32 channels would
  // give 1536.
  EXPECT_EQ(unitBytes + 2u * kChannels * 24u, tracker.total());
  // Fewer system channels than records bound the channels too.
  system.reverbChannels = 2;
  // The limit is the smaller of the two counts: min(8, 2) = 2, so channel 2 is refused although
  // its record exists.
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.setChanProperties(0, 2, &in, nullptr));
  EXPECT_EQ(KREL_OK, reverb.releaseInstanceDSP(1));
}

TEST_F(KrelReverbI, DistanceGainFallsThirtyDecibelsPerRange) {
  const float listener[3] = {0.0f, 0.0f, 0.0f};
  // Halfway out the weight is 0.5 and the gain 10^-1.5 = 0.0316228. At or beyond the maximum
  // distance both are exactly 0, with no tail left over. A range of 0 or a reverb that is not 3D
  // gives 1 for both.
  const struct {
    int is3D;
    float distance;
    float range;
    float gain;
    float weight;
  } cases[] = {
      {1, 15.0f, 10.0f, 0.0316228f, 0.5f},  // halfway between 10 and 20
      {1, 15.0f, 0.0f, 1.0f, 1.0f},         {1, 12.0f, 0.0f, 1.0f, 1.0f},
      {1, 5.0f, 10.0f, 1.0f, 1.0f},         {1, 20.0f, 10.0f, 0.0f, 0.0f},
      {1, 25.0f, 10.0f, 0.0f, 0.0f},        {0, 25.0f, 10.0f, 1.0f, 1.0f},
  };
  for (const auto &c : cases) {
    reverb.is3D = static_cast<uint8_t>(c.is3D);
    reverb.position[0] = 0.0f;
    // The listener sits at the origin and the offset is on one axis, so this coordinate is the
    // distance itself.
    reverb.position[1] = c.distance;
    reverb.position[2] = 0.0f;
    reverb.minDistance = 10.0f;
    reverb.maxDistance = 20.0f;
    reverb.distanceRange = c.range;
    // Both start outside the range 0 to 1, so an output that is not written fails the check.
    float gain = -1.0f, weight = -1.0f;
    ASSERT_EQ(KREL_OK, reverb.calculateDistanceGain(listener, &gain, &weight));
    EXPECT_NEAR(c.gain, gain, 1e-6f) << c.distance << " " << c.range;
    EXPECT_NEAR(c.weight, weight, 1e-6f) << c.distance << " " << c.range;
  }
  float gain = 0.0f;
  // Both outputs are required; asking for the gain alone is refused.
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, reverb.calculateDistanceGain(listener, &gain, nullptr));
}

TEST_F(KrelReverbI, ResolvingOneRecordTruncatesNegativeMillibelsTowardZero) {
  // A level passes through exp(level / 500) and back through 500 ln, then 0.5 is added and the
  // fraction cut off. So -2602 becomes -2601.5 and then -2601, while 200 becomes 200.5 and then
  // 200.
  const struct {
    int in;
    int out;
  } levels[] = {{200, 200}, {0, 0}, {-10000, -9999}, {-2602, -2601}, {-1, 0}, {1000, 1000}};
  for (const auto &l : levels) {
    KREL_REVERB_SETTINGS s = ReverbI::defaults();
    s.room = s.roomHF = s.roomLF = s.reflections = s.reverb = l.in;
    s.decayTime = 1.7f;
    s.reverbDelay = 0.03f;
    s.density = 42.0f;
    s.hfReference = 4000.0f;
    // The sums must start at zero, since accumulating adds to what is there.
    ReverbBlend sums = {};
    ReverbI::accumulateProperties(&sums, &s, 1.0f);
    KREL_REVERB_SETTINGS r;
    ReverbI::resolveProperties(&r, &sums, 1.0f);
    EXPECT_EQ(l.out, r.room) << l.in;
    EXPECT_EQ(l.out, r.reverb) << l.in;
    EXPECT_EQ(l.out, r.roomLF) << l.in;
    EXPECT_EQ(1.7f, r.decayTime);
    EXPECT_EQ(0.03f, r.reverbDelay);
    EXPECT_EQ(42.0f, r.density);
    // The two reference frequencies are compared with a tolerance, while the time, delay and
    // density above must come back exactly.
    EXPECT_NEAR(4000.0f, r.hfReference, 0.01f);
    EXPECT_NEAR(250.0f, r.lfReference, 0.001f);
  }
  // Two records of equal weight meet at their level mean; nothing summed
  // gives -10000.
  KREL_REVERB_SETTINGS a = ReverbI::defaults(), b = ReverbI::defaults();
  a.room = -1000;
  b.room = -3000;
  ReverbBlend sums = {};
  // Adds the room level alone, so the sum behind the reverb level stays zero and exercises the
  // -10000 result below.
  ReverbI::accumulateRoom(&sums, &a, 1.0f);
  ReverbI::accumulateRoom(&sums, &b, 1.0f);
  KREL_REVERB_SETTINGS r;
  // The last argument is one over the total weight: two records of weight 1 give 0.5. The mean is
  // taken on the exponential scale, so the louder record dominates and the result is far above the
  // plain average of -2000.
  ReverbI::resolveProperties(&r, &sums, 0.5f);
  // 500 ln(0.5 (e^-2 + e^-6)) = -1337.499, + 0.5 truncated.
  EXPECT_EQ(-1336, r.room);
  EXPECT_EQ(-10000, r.reverb);
}

TEST_F(KrelReverbI, ReleaseFreesTablesUnitsAndAPoolObject) {
  void *memory = KREL_Memory_Alloc(sizeof(ReverbI));
  ASSERT_NE(nullptr, memory);
  // Built by placement new in pool memory, so it is given back through release(1) and not with
  // delete.
  ReverbI *user = new (memory) ReverbI();
  EXPECT_EQ(1, user->active);
  ASSERT_EQ(KREL_OK, user->init(&system, 1, ReverbI::kModeAmbient));
  // The system's mainReverb is not this object, so init leaves it an ordinary reverb.
  EXPECT_EQ(0, user->isSystemReverb);
  ASSERT_EQ(KREL_OK, user->createInstanceDSP(2));
  MemoryTracker tracker = {};
  ASSERT_EQ(KREL_OK, user->getMemoryUsed(&tracker));
  // Two tables again, though createInstanceDSP was called for one instance. Index 18 matches the
  // bit 1 << 18 = 0x40000.
  EXPECT_EQ(2u * kChannels * 24u, tracker.counters[18]);  // 0x40000
  const uint32_t total = tracker.total();
  // The tracker is not cleared between the calls, so a second count would show up as a larger
  // total.
  ASSERT_EQ(KREL_OK, user->getMemoryUsed(&tracker));
  EXPECT_EQ(total, tracker.total());  // counted once
  // Called without a tracker; the result is not checked, so the call only has to return.
  user->getMemoryUsed(nullptr);
  EXPECT_EQ(KREL_OK, user->release(1));
  // The object must not be touched after release(1); only its unit is still pending, and the mix
  // has to run while the graph exists.
  mix();  // the deferred release of the unit
}

}  // namespace
}  // namespace Krel
