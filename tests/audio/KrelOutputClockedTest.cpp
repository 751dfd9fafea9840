// The clocked output: the mix paced by the program's clock, one pump per
// system update, dropped or written as a WAV file.
#include "audio/linux/src/krel_output_clocked.h"

#include "audio/src/krel.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Krel {
namespace {

// A ramp from the unit's own frame count: every frame differs from its
// neighbours, so a lost or repeated frame shows in the file.
struct Ramp {
  // Runs on across blocks and updates, so after a test it equals the number of frames the system
  // has pulled from the unit.
  uint64_t produced = 0;
};

KREL_RESULT rampRead(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels) {
  Ramp *ramp = static_cast<Ramp *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f, ++ramp->produced) {
    // Runs from -0.5 at frame 0 to about 0.499 at frame 996, then starts again. One step is about
    // 33 PCM16 units, so neighbouring frames stay different after conversion. 997 divides none of
    // the block lengths used here, so a whole block lost or repeated shows too.
    const float v = static_cast<float>(ramp->produced % 997) / 997.0f - 0.5f;
    for (int c = 0; c < outChannels; ++c) out[f * outChannels + c] = c ? -v : v;
  }
  return KREL_OK;
}

struct TestClock {
  // Moves only when a test adds to it, so time stands still during an update.
  uint64_t micros = 5000000;  // any start
};

uint64_t readClock(void *context) { return static_cast<TestClock *>(context)->micros; }

// A stereo system over `type` at `rate`, the ramp on its sound card; the
// clocked output gets the test clock and the file (null: drop the mix).
struct Rig {
  SystemI *sys = nullptr;
  DSPI *unit = nullptr;
  // The system holds the addresses of `ramp` and `clock`, so a Rig must stay where it is from
  // begin() until end() has run.
  Ramp ramp;
  TestClock clock;

  // Each step runs only if those before it succeeded, and the first failure is returned. A failed
  // begin() may leave `sys` set with `unit` still null; end() copes with both.
  KREL_RESULT begin(int type, int rate, uint32_t block, const char *file) {
    KREL_RESULT r = Krel_System_Create(&sys);
    if (r == KREL_OK) r = sys->setOutput(type);
    if (r == KREL_OK && type == OutputClocked::kType) {
      OutputClocked *output = static_cast<OutputClocked *>(sys->output());
      output->setClock(readClock, &clock);
      r = output->setFileName(file);
    } else if (r == KREL_OK && file) {
      // Any file given with a type other than the clocked one is taken to be for the WAV writer.
      // The cast is unchecked, so pass null for other types.
      r = static_cast<OutputWavWriterNRT *>(sys->output())->setFileName(file);
    }
    if (r == KREL_OK) r = sys->setSoftwareFormat(rate, KREL_SOUND_FORMAT_PCM16, 6);
    if (r == KREL_OK) r = sys->setDSPBufferSize(block, 4);
    if (r == KREL_OK) r = sys->setSpeakerMode(2);
    if (r == KREL_OK) r = sys->init(0, KREL_INIT_STREAM_FROM_UPDATE, nullptr);
    if (r == KREL_OK) r = addSoundCardInput(sys, plainUnitDescription("ramp", 2, rampRead), &ramp, &unit);
    return r;
  }
  // Valid only after begin() with OutputClocked::kType, as the cast checks nothing.
  OutputClocked *clocked() const { return static_cast<OutputClocked *>(sys->output()); }
  // The unit goes first, while its system still exists, then the system is closed and released.
  // Clearing the pointers lets the destructor call this again without effect.
  void end() {
    if (!sys) return;
    if (unit) sys->freeUnit(unit);
    unit = nullptr;
    EXPECT_EQ(sys->close(false), KREL_OK);
    EXPECT_EQ(sys->release(), KREL_OK);
    sys = nullptr;
  }
  ~Rig() { end(); }
};

// Linux lists one directory entry per thread of the process here; the entries starting with a dot
// are not threads. Gives -1 if the directory cannot be opened.
int threadCount() {
  int n = 0;
  DIR *dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent *e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

TEST(KrelOutputClocked, EachUpdateMixesTheFramesTheClockAdvanced) {
  struct Case {
    const char *what;
    int rate;
    uint32_t block;
    std::vector<uint64_t> steps;  // microseconds before each update
    // Must be as long as `steps`: the loop indexes both with the same counter.
    std::vector<uint32_t> frames;  // mixed by each update
  };
  // The counts follow from rounding the total time elapsed and taking off what was mixed before.
  // At 24 kHz, 20 us is 0.48 frames, so the running totals 0.48, 0.96, 1.44 and 1.92 round to 0,
  // 1, 1 and 2, which gives 0, 1, 0, 1 per update.
  const Case cases[] = {
      {"30 fps at 24 kHz", 24000, 1024, {33333, 33333, 33333, 33333}, {800, 800, 800, 800}},
      {"chunked by a smaller block", 24000, 256, {33333, 33333}, {800, 800}},
      {"60 fps at 48 kHz", 48000, 1024, {16667, 16667, 16666}, {800, 800, 800}},
      {"a clock that stands still mixes nothing", 24000, 1024, {0, 33333, 0}, {0, 800, 0}},
      {"a second at once, in blocks", 24000, 1024, {1000000, 1}, {24000, 0}},
      {"fractions of a frame carry over", 24000, 1024, {20, 20, 20, 20}, {0, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_EQ(rig.begin(OutputClocked::kType, c.rate, c.block, nullptr), KREL_OK);
    uint64_t total = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      rig.clock.micros += c.steps[i];
      ASSERT_EQ(rig.sys->update(), KREL_OK);
      EXPECT_EQ(rig.clocked()->mLastPumpFrames, c.frames[i]) << i;
      total += c.frames[i];
      EXPECT_TRUE(rig.clocked()->checkInvariants());
    }
    // The unit and the system must both have advanced by exactly the frames asked for. With
    // 256-frame blocks, 800 frames are three blocks and 32 frames, so rounding up to whole blocks
    // would fail here.
    EXPECT_EQ(rig.ramp.produced, total);
    EXPECT_EQ(rig.sys->dspClock, total);
  }
}

TEST(KrelOutputClocked, ThirtyFpsForTenSecondsIsTenSecondsOfFrames) {
  Rig rig;
  ASSERT_EQ(rig.begin(OutputClocked::kType, 24000, 1024, nullptr), KREL_OK);
  // 300 steps of 33333 us are 9.9999 s: 239997.6 frames, to the nearest.
  for (int i = 0; i < 300; ++i) {
    rig.clock.micros += 33333;
    ASSERT_EQ(rig.sys->update(), KREL_OK);
  }
  // Rounding each step on its own would give 300 times 800, or 240000 frames, so this also catches
  // drift.
  EXPECT_EQ(rig.ramp.produced, 239998u);
}

TEST(KrelOutputClocked, TheFileHoldsWhatTheNonRealTimeWriterWritesForTheSameGraph) {
  const std::string dir = makeTempDir();
  const std::string clockedName = dir + "/clocked.wav";
  const std::string nrtName = dir + "/nrt.wav";
  constexpr uint32_t kFrame = 4;  // stereo 16-bit
  {
    Rig rig;
    // With blocks of 800 frames, one block is as long as one 33333 us clock step at 24 kHz, so
    // five updates of either output cover the same ramp frames. Leaving the scope closes the file
    // before it is read.
    ASSERT_EQ(rig.begin(OutputWavWriterNRT::describe()->type, 24000, 800, nrtName.c_str()), KREL_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rig.sys->update(), KREL_OK);
  }
  {
    Rig rig;
    ASSERT_EQ(rig.begin(OutputClocked::kType, 24000, 800, clockedName.c_str()), KREL_OK);
    for (int i = 0; i < 5; ++i) {
      rig.clock.micros += 33333;
      ASSERT_EQ(rig.sys->update(), KREL_OK);
      ASSERT_TRUE(rig.clocked()->checkInvariants());
    }
    // The close's own updates move no clock: nothing more is written.
  }
  const std::vector<uint8_t> nrt = readFileBytes(nrtName);
  const std::vector<uint8_t> file = readFileBytes(clockedName);
  ASSERT_EQ(file.size(), kWavHeaderBytes + 5 * 800 * kFrame);
  // The writer's file may be longer, so only the first 16000 data bytes are compared, and the
  // clocked file's header is checked against one built for that length.
  ASSERT_GE(nrt.size(), file.size());
  uint8_t header[kWavHeaderBytes];
  buildWavHeader(header, KREL_SOUND_FORMAT_PCM16, 2, 24000, 5 * 800 * kFrame);
  EXPECT_EQ(std::memcmp(file.data(), header, kWavHeaderBytes), 0);
  EXPECT_EQ(std::memcmp(file.data() + kWavHeaderBytes, nrt.data() + kWavHeaderBytes, 5 * 800 * kFrame), 0);
  // Not silence: the ramp is in it.
  EXPECT_NE(std::vector<uint8_t>(file.begin() + kWavHeaderBytes + 2000 * kFrame,
                                 file.begin() + kWavHeaderBytes + 2001 * kFrame),
            std::vector<uint8_t>(kFrame, 0));

  if (!haveTool("ffprobe") || !haveTool("sox")) GTEST_SKIP() << "ffprobe or sox is not installed";
  const std::string probe = commandOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                                    "-of default=noprint_wrappers=1 '" + clockedName + "'");
  EXPECT_EQ(probe, "codec_name=pcm_s16le\nsample_rate=24000\nchannels=2\nduration_ts=4000\n");
  EXPECT_EQ(commandOutput("sox --i -r '" + clockedName + "'"), "24000\n");
  EXPECT_EQ(commandOutput("sox --i -c '" + clockedName + "'"), "2\n");
  EXPECT_EQ(commandOutput("sox --i -b '" + clockedName + "'"), "16\n");
  // sox counts samples per channel: 5 updates of 800 frames, not doubled for stereo.
  EXPECT_EQ(commandOutput("sox --i -s '" + clockedName + "'"), "4000\n");
  std::remove(clockedName.c_str());
  std::remove(nrtName.c_str());
}

TEST(KrelOutputClocked, NoMixerThreadRuns) {
  // Threads a live system adds beyond those before it, per output type:
  // the non-real-time NoSound output has no mixer thread, the polled one has.
  auto added = [](int type) {
    const int before = threadCount();
    Rig rig;
    EXPECT_EQ(rig.begin(type, 24000, 1024, nullptr), KREL_OK);
    rig.clock.micros += 33333;
    EXPECT_EQ(rig.sys->update(), KREL_OK);
    // Counted before `rig` is destroyed, while the system's threads still run.
    return threadCount() - before;
  };
  const int plain = added(4);
  EXPECT_EQ(added(2), plain + 1) << "the count sees a mixer thread";
  EXPECT_EQ(added(OutputClocked::kType), plain);
}

TEST(KrelOutputClocked, FileNamesAndAFileThatCannotBeOpened) {
  OutputClocked output;
  EXPECT_FALSE(output.writesFile());
  EXPECT_EQ(output.setFileName(""), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(output.setFileName(std::string(256, 'a').c_str()), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(output.setFileName("x.wav"), KREL_OK);
  EXPECT_TRUE(output.writesFile());
  ASSERT_EQ(output.setFileName(nullptr), KREL_OK);
  EXPECT_FALSE(output.writesFile());

  const std::string dir = makeTempDir();
  const std::string missing = dir + "/no/such/folder/out.wav";
  Rig rig;
  // The destructor still closes and releases this system, so the test also requires both to
  // succeed after a failed start.
  EXPECT_EQ(rig.begin(OutputClocked::kType, 24000, 1024, missing.c_str()), KREL_ERR_FILE_NOT_FOUND);
}

TEST(KrelOutputClocked, RegisteredBesideTheDeviceOutput) {
  SystemI *sys = nullptr;
  ASSERT_EQ(Krel_System_Create(&sys), KREL_OK);
  ASSERT_EQ(sys->setOutput(OutputClocked::kType), KREL_OK);
  EXPECT_STREQ(sys->output()->mDescription.name, "Krel Clocked Output");
  EXPECT_EQ(sys->output()->mDescription.polling, 0);
  int type = 0;
  ASSERT_EQ(sys->getOutput(&type), KREL_OK);
  EXPECT_EQ(type, OutputClocked::kType);
  EXPECT_EQ(sys->release(), KREL_OK);
}

}  // namespace
}  // namespace Krel
