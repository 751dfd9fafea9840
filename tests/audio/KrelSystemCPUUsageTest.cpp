// The system's CPU shares on a frozen engine clock: a unit whose read
// moves the clock on stands for slow mixing. The polled outputs' mix passes
// charge it to the DSP share, which falls back once the unit is bypassed,
// without allocating; a system without a mixer, and one whose output mixes
// inside the update, report no DSP share.
#include "audio/src/krel.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_output_polled.h"
#include "audio/src/krel_output_wavwriter.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelMallocCount.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Krel;

namespace {

constexpr int kNoSound = 2;
constexpr int kWavWriter = 3;
constexpr int kNoSoundNRT = 4;
constexpr uint32_t kBlockFrames = 480;  // 10 ms at 48 kHz
constexpr uint64_t kUs = 1000;

// The test clock's offset; the burning read moves it on from the mixer
// thread while the test thread waits for the pass to end.
std::atomic<uint64_t> gOffsetNs{0};
std::atomic<uint64_t> gBurnNs{0};
std::atomic<int> gReads{0};

void advanceNs(uint64_t ns) { KREL_OS_Time_SetTestOffset(gOffsetNs += ns); }

KREL_RESULT burningRead(KREL_DSP_STATE *, float *in, float *out, uint32_t length, int inChannels, int) {
  std::memcpy(out, in, static_cast<size_t>(length) * static_cast<size_t>(inChannels) * sizeof(float));
  advanceNs(gBurnNs.load());
  ++gReads;
  return KREL_OK;
}

KREL_DSP_DESCRIPTION_EX burningDescription() {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, "burner", sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  d.read = burningRead;
  return d;
}

struct Shares {
  float dsp = -1, stream = -1, geometry = -1, update = -1, total = -1;
};

class KrelSystemCPUUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    KREL_OS_Time_FreezeForTest(1);
    gOffsetNs = 0;
    gBurnNs = 0;
    gReads = 0;
    KREL_OS_Time_SetTestOffset(0);
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
  }
  void TearDown() override {
    if (mUnit) mSystem->freeUnit(mUnit);
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
    if (!mFile.empty()) std::remove(mFile.c_str());
    KREL_OS_Time_SetTestOffset(0);
    KREL_OS_Time_FreezeForTest(0);
  }
  void open(int outputType, KREL_INITFLAGS flags) {
    ASSERT_EQ(mSystem->setOutput(outputType), KREL_OK);
    if (outputType == kWavWriter) {
      mFile = ::testing::TempDir() + "krel_cpu_usage_" + std::to_string(getpid()) + ".wav";
      ASSERT_EQ(static_cast<OutputWavWriter *>(mSystem->output())->setFileName(mFile.c_str()), KREL_OK);
    }
    ASSERT_EQ(mSystem->setSoftwareFormat(48000, KREL_SOUND_FORMAT_PCM16, 2), KREL_OK);
    ASSERT_EQ(mSystem->setDSPBufferSize(kBlockFrames, 4), KREL_OK);
    ASSERT_EQ(mSystem->init(4, flags | KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  }
  // The burning unit as an input of the sound-card unit.
  void addBurner(uint64_t burnUs) {
    const KREL_DSP_DESCRIPTION_EX d = burningDescription();
    ASSERT_EQ(mSystem->createDSP(&d, &mUnit), KREL_OK);
    mUnit->setActive(true);
    ASSERT_EQ(mSystem->soundCard->addInputNow(mUnit, 1, nullptr, 1), KREL_OK);
    gBurnNs = burnUs * kUs;
  }
  // `steps` of 10 ms each: an update and, for a polled output driven by
  // the update, the mix pass it wakes.
  void step(int steps) {
    OutputPolled *polled =
        mSystem->output()->mDescription.polling ? static_cast<OutputPolled *>(mSystem->output()) : nullptr;
    for (int i = 0; i < steps; ++i) {
      advanceNs(10000 * kUs);
      ASSERT_EQ(mSystem->update(), KREL_OK);
      if (polled && polled->mCompletion) {
        KREL_OS_Semaphore_Wait(polled->mCompletion);
        // The pass signals before it stamps out.
        while (mSystem->dspStamp.measuring()) sched_yield();
      }
    }
  }
  Shares shares() const {
    Shares s;
    EXPECT_EQ(mSystem->getCPUUsage(&s.dsp, &s.stream, &s.geometry, &s.update, &s.total), KREL_OK);
    EXPECT_FLOAT_EQ(s.total, s.dsp + s.stream + s.geometry + s.update);
    return s;
  }
  SystemI *mSystem = nullptr;
  DSPI *mUnit = nullptr;
  std::string mFile;
};

class KrelSystemCPUUsagePolled : public KrelSystemCPUUsage, public ::testing::WithParamInterface<int> {};

// Reads that take 2 ms of every block of 10 ms: the clock moves on by the
// test's 10 ms a step and the reads' 2 ms a block, so a pass mixes 1.25
// blocks on average and the mixer's share settles near 2.5 / 12.5 once the
// first interval (since the clock's start) has faded.
TEST_P(KrelSystemCPUUsagePolled, SlowMixPassesRaiseTheDSPShareAndBypassLowersIt) {
  open(GetParam(), KREL_INIT_MIX_FROM_UPDATE);
  addBurner(2000);
  step(400);
  EXPECT_GT(gReads.load(), 400);
  const Shares busy = shares();
  EXPECT_NEAR(busy.dsp, 20.0f, 1.0f);
  // The update's own stamp does not see the mixer's time.
  EXPECT_EQ(busy.update, 0.0f);

  // The mix passes allocate nothing.
  ASSERT_TRUE(installMallocCount());
  startMallocCount();
  step(50);
  EXPECT_EQ(stopMallocCount(), 0);

  mUnit->setBypass(true);
  const int readsBefore = gReads.load();
  step(200);
  EXPECT_EQ(gReads.load(), readsBefore);
  const Shares idle = shares();
  EXPECT_LT(idle.dsp, busy.dsp * 0.01f);

  // Back on, the share climbs again.
  mUnit->setBypass(false);
  step(100);
  EXPECT_GT(shares().dsp, 10.0f);
  EXPECT_TRUE(mSystem->dspStamp.checkInvariants());
}

INSTANTIATE_TEST_SUITE_P(RealTimeOutputs, KrelSystemCPUUsagePolled, ::testing::Values(kNoSound, kWavWriter),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param == kNoSound ? "NoSound" : "WavWriter");
                         });

// No mixer at all, or the non-real-time output's mix inside the update
// (with the update's stamp paused around it): nothing is charged to the
// mixer, and the update's share does not take the mix's time either.
TEST_F(KrelSystemCPUUsage, WithoutAMixerThreadTheDSPShareStaysZero) {
  struct Case {
    const char *name;
    int output;
    KREL_INITFLAGS flags;
    bool burner;
  };
  const Case cases[] = {
      {"no mixer", kNoSound, KREL_INIT_NO_MIXER, false},
      {"non-real-time output", kNoSoundNRT, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!mSystem) {
      ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    }
    open(c.output, c.flags);
    if (c.burner) addBurner(2000);
    step(100);
    EXPECT_EQ(gReads.load() > 0, c.burner);
    const Shares s = shares();
    EXPECT_EQ(s.dsp, 0.0f);
    EXPECT_EQ(s.update, 0.0f);
    if (mUnit) {
      mSystem->freeUnit(mUnit);
      mUnit = nullptr;
    }
    ASSERT_EQ(mSystem->release(), KREL_OK);
    mSystem = nullptr;
    gReads = 0;
  }
}

}  // namespace
