// The outputs over a system object's graph: the mix entry's refusals, its
// loop over graph reads with the mix clock and tick, and the alarm tone
// after a failed graph edit; the polled pass and its thread's period, and
// the thread a system starts and wakes; NoSound keeping real time under a
// stepped clock; the WAV files systems write through their init, updates
// and close, checked byte by byte and by ffprobe and sox; software
// samples' sizes, loop areas and alignment; the recording pass over a
// device ring in memory.
#include "audio/src/krel.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channelpool.h"

#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_output_nosound.h"
#include "audio/src/krel_output_nosound_nrt.h"
#include "audio/src/krel_output_emulated.h"
#include "audio/src/krel_output_polled.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_output_wavwriter.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace Krel {
namespace {

// An output with no device: only the base's machinery.
class BareOutput : public Output {
 public:
  static const KREL_OUTPUT_DESCRIPTION_EX *describe() {
    // The local static is built on the first call and the same address is handed out on every
    // later one, so callers may keep the pointer.
    static KREL_OUTPUT_DESCRIPTION_EX description = [] {
      KREL_OUTPUT_DESCRIPTION_EX d = {};
      d.name = "bare";
      d.size = sizeof(BareOutput);
      return d;
    }();
    return &description;
  }
};

// Writes the running frame number into every channel.
KREL_RESULT frameCounter(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels) {
  // The counter belongs to the test and is reached through the plugin data, so the numbering runs
  // on from one read to the next and from one mix to the next.
  uint32_t *frame = static_cast<uint32_t *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f, ++*frame) {
    // The added half puts the value in the middle of a 16-bit step: frame 300 becomes 300.5 /
    // 32768, which gives 300 again when scaled by 32768 and cut to a whole number, even if float
    // rounding moves it a little.
    for (int ch = 0; ch < outChannels; ++ch) out[f * outChannels + ch] = (static_cast<float>(*frame) + 0.5f) / 32768.0f;
  }
  return KREL_OK;
}

KREL_RESULT copyInput(KREL_DSP_STATE *, float *in, float *out, uint32_t length, int inChannels, int) {
  // The output channel count is ignored, so this unit is right only where input and output have
  // the same number of channels; otherwise the frames would land at the wrong stride.
  std::memcpy(out, in, sizeof(float) * length * static_cast<uint32_t>(inChannels));
  return KREL_OK;
}

// Holds one system, one bare output over it and, on request, a counting generator. A test starts
// with 16-bit output at 48000 Hz, and the whole graph is taken down again after it.
class KrelOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(start(KREL_SOUND_FORMAT_PCM16, 48000), KREL_OK); }
  void TearDown() override { stop(); }

  // Returns the first failure instead of asserting, so the caller decides how to report it. The
  // output is created only when the system was made. After a failure stop() still works, because
  // it tests each pointer before using it.
  KREL_RESULT start(KREL_SOUND_FORMAT format, int rate) {
    SystemGraphSettings settings;
    settings.format = format;
    settings.rate = rate;
    KREL_RESULT result = KREL_OK;
    system = makeSystemGraph(settings, &result);
    if (result == KREL_OK) result = Output::create(system, &output);
    return result;
  }
  void stop() {
    // The order matters: the output points at the system, and the unit is freed through the
    // system, so both must go before the system is released. Each pointer is cleared afterwards,
    // which makes a second call do nothing.
    if (output) output->release();
    output = nullptr;
    if (source) system->freeUnit(source);
    source = nullptr;
    if (system) {
      EXPECT_EQ(system->release(), KREL_OK);
    }
    system = nullptr;
  }
  // A frame-counting generator feeding the sound card.
  void connectCounter() {
    // The unit gets the address of the fixture's own counter, which outlives it because stop()
    // frees the unit in TearDown. A failed ASSERT here leaves this helper only; the calling test
    // carries on.
    ASSERT_EQ(addSoundCardInput(system, plainUnitDescription("counter", 2, frameCounter), &counterFrame, &source), KREL_OK);
  }

  SystemI *system = nullptr;
  BareOutput *output = nullptr;
  DSPI *source = nullptr;
  // The number the generator will write into its next frame; a mix of 256 frames leaves it at 256.
  uint32_t counterFrame = 0;
};

TEST_F(KrelOutput, RefusalsLeaveTheDestinationUntouched) {
  // A recognisable fill shows any write. Sixteen stereo frames of 16-bit samples would take 32 of
  // these 64 values, so even a mix that went ahead would stay inside the buffer.
  std::vector<int16_t> out(64, 0x5A5A);
  EXPECT_EQ(output->mix(out.data(), 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(output->mix(nullptr, 16), KREL_ERR_INVALID_PARAM);
  // 15 is left out on purpose of this list, as it has a frame size of its own in the table of the
  // next test; -1 covers values below the range.
  const KREL_SOUND_FORMAT refused[] = {13, 14, 16, -1};
  for (KREL_SOUND_FORMAT format : refused) {
    system->outputFormat = format;
    EXPECT_EQ(output->mix(out.data(), 16), KREL_ERR_FORMAT) << format;
  }
  // A valid format has to be back before the next check, or the refusal would come from the format
  // and say nothing about the missing sound card.
  system->outputFormat = KREL_SOUND_FORMAT_PCM16;
  DSPTarget *card = system->soundCard;
  system->soundCard = nullptr;
  EXPECT_EQ(output->mix(out.data(), 16), KREL_ERR_INVALID_PARAM);
  // The card is put back so that the system is whole again when TearDown releases it.
  system->soundCard = card;
  for (int16_t v : out) ASSERT_EQ(v, 0x5A5A);
  // A refused mix must not count as time passed: the clock is still 0 and the tick still has its
  // starting value of 1.
  EXPECT_EQ(system->dspClock, 0u);
  EXPECT_EQ(output->mMixTick, 1);
}

TEST(KrelOutputFormats, BytesPerFrameByFormat) {
  // For the plain sample formats the size is channels times sample bytes, so format 4 with 6
  // channels gives 6 x 4 = 24. Formats 6 to 9 count whole blocks per channel: 7 with 2 channels
  // gives 2 x 36 = 72. Formats 10, 11, 12 and 15 give 1, and the row with 6 channels shows that
  // the channels do not multiply it.
  struct Case {
    KREL_SOUND_FORMAT format;
    int channels;
    KREL_RESULT result;
    uint32_t bytes;
  } cases[] = {{0, 2, KREL_OK, 0},  {1, 2, KREL_OK, 2},  {2, 2, KREL_OK, 4},   {3, 2, KREL_OK, 6},
               {4, 6, KREL_OK, 24}, {5, 2, KREL_OK, 8},  {6, 1, KREL_OK, 8},   {7, 2, KREL_OK, 72},
               {8, 1, KREL_OK, 16}, {9, 2, KREL_OK, 32}, {10, 2, KREL_OK, 1},  {11, 6, KREL_OK, 1},
               {12, 2, KREL_OK, 1}, {15, 2, KREL_OK, 1}, {13, 2, 25, 0},       {14, 2, 25, 0},
               {16, 2, 25, 0}};
  for (const Case &c : cases) {
    uint32_t bytes = 0;
    EXPECT_EQ(Output::bytesPerFrame(c.format, c.channels, &bytes), c.result) << c.format;
    // The byte count is compared for accepted formats only; what a refusal leaves in it is not
    // part of this check.
    if (c.result == KREL_OK) {
      EXPECT_EQ(bytes, c.bytes) << c.format;
    }
  }
}

TEST_F(KrelOutput, AMixLongerThanABlockReadsTheGraphPerBlockAndAdvancesClockAndTick) {
  connectCounter();
  // The first block fades the new connection in.
  std::vector<int16_t> out(2 * 600, 0x7777);
  // This mix uses up counter values 0 to 255, so the checked mix below starts at 256, past the
  // fade.
  ASSERT_EQ(output->mix(out.data(), 256), KREL_OK);
  // 256-frame blocks: 600 frames take three reads.
  uint32_t before = 0;
  ASSERT_EQ(KREL_OS_Time_GetMilliseconds(&before), KREL_OK);
  // The 600 frames are read as 256, 256 and 88. A counter that runs on without a gap or repeat
  // across frames 256 and 512 shows that the blocks are joined correctly.
  ASSERT_EQ(output->mix(out.data(), 600), KREL_OK);
  for (uint32_t f = 0; f < 600; ++f) {
    ASSERT_EQ(out[2 * f], static_cast<int16_t>(256 + f)) << f;
    ASSERT_EQ(out[2 * f + 1], static_cast<int16_t>(256 + f)) << f;
  }
  // The clock counts frames and the tick counts graph reads: 256 + 600 = 856 frames, and 1 at the
  // start plus one read plus three reads makes 5.
  EXPECT_EQ(system->dspClock, 856u);
  EXPECT_EQ(output->mMixTick, 5);
  EXPECT_EQ(system->mixingNow, 0);
  EXPECT_GE(system->lastMixTime - before, 0u);
  // The difference is unsigned, so it stays right if the millisecond counter wraps between the two
  // readings. A mix time older than the first reading would turn into a huge number and fail here.
  EXPECT_LT(system->lastMixTime - before, 60000u);
  // The alarm flag is shared by the whole process, so this check relies on the alarm test raising
  // it in a child process and not in this one.
  EXPECT_FALSE(outputAlarmRaised());
}

// Refuses the allocations of mix buffers while set.
bool gFailBuffers = false;
void *bufferFailingAlloc(uint32_t size, uint32_t type, const char *source) {
  // The type is tested as a bit mask, so just the mix buffers are refused. Other allocations still
  // work while the flag is set, which confines the failure to the buffer the graph edit needs.
  return gFailBuffers && (type & KREL_MEMORY_DSP_BUFFER) ? nullptr : defaultAlloc(size, type, source);
}

// Frames of channel 0 (of two), converted to float.
std::vector<float> alarmChannel0(Output *output, KREL_SOUND_FORMAT format, uint32_t frames, bool *otherSilent) {
  std::vector<float> left(frames);
  *otherSilent = true;
  // Deliberately not a multiple of the 256-frame graph block, so most mixes end in the middle of
  // one and the tone has to carry on smoothly over the joins.
  const uint32_t block = 1000;
  // Sized for two channels of 4-byte floats, the larger of the two formats used; 16-bit output
  // fills half of it.
  std::vector<uint8_t> raw(block * 2 * 4);
  for (uint32_t done = 0; done < frames; done += block) {
    // The last block takes what is left: 67200 frames are 67 blocks of 1000 and one of 200.
    const uint32_t n = frames - done < block ? frames - done : block;
    // An empty result stands for a failed mix; the caller notices it because the size differs from
    // the frames it asked for.
    if (output->mix(raw.data(), n) != KREL_OK) return {};
    for (uint32_t f = 0; f < n; ++f) {
      float l = 0;
      float r = 0;
      if (format == KREL_SOUND_FORMAT_PCM16) {
        const int16_t *s = reinterpret_cast<const int16_t *>(raw.data());
        // Scaling by 32768 brings 16-bit samples to the same range as the floats, so one set of
        // level limits serves both runs.
        l = s[2 * f] / 32768.0f;
        r = s[2 * f + 1] / 32768.0f;
      } else {
        const float *s = reinterpret_cast<const float *>(raw.data());
        l = s[2 * f];
        r = s[2 * f + 1];
      }
      left[done + f] = l;
      // The flag can only fall from true to false, so a single sample other than zero in channel
      // 1, in whichever block, is enough to report it.
      if (r != 0.0f) *otherSilent = false;
    }
  }
  return left;
}

// Runs in a child process: the alarm is process-wide and never cleared.
void alarmAfterAFailedEdit() {
  // The first run raises the alarm itself. The second builds a new system with another format and
  // rate and finds the alarm already raised, which shows that it outlives the system and that the
  // pitch does not depend on the rate.
  struct Run {
    KREL_SOUND_FORMAT format;
    int rate;
  } runs[] = {{KREL_SOUND_FORMAT_PCMFLOAT, 48000}, {KREL_SOUND_FORMAT_PCM16, 24000}};
  bool first = true;
  for (const Run &run : runs) {
    SystemGraphSettings settings;
    settings.format = run.format;
    settings.rate = run.rate;
    SystemI *system = makeSystemGraph(settings);
    // A failed check ends the child with a number of its own, from 2 to 10, so the exit status the
    // parent prints tells which step went wrong.
    if (!system) std::exit(2);
    KREL_DSP_DESCRIPTION_EX d = plainUnitDescription("counter", 1, frameCounter);
    DSPI *shared = nullptr;
    DSPI *left = nullptr;
    DSPI *right = nullptr;
    uint32_t frame = 0;
    KREL_DSP_DESCRIPTION_EX pass = plainUnitDescription("pass", 0, copyInput);
    // Success is the zero result, so the first call that fails stops the chain and takes the error
    // exit.
    if (system->createDSP(&d, &shared) || system->createDSP(&pass, &left) || system->createDSP(&pass, &right)) {
      std::exit(3);
    }
    // The counter is a local of the loop body and is still alive when the units are freed at the
    // end of that body.
    shared->mState.pluginData = &frame;
    for (DSPI *u : {shared, left, right}) u->setActive(true);
    system->soundCard->addInput(left, nullptr);
    system->soundCard->addInput(right, nullptr);
    // At first the shared unit feeds the left unit alone, and the right one has no input. The
    // second connection is made later, as the edit that is meant to fail.
    left->addInput(shared, nullptr);
    BareOutput *output = nullptr;
    if (Output::create(system, &output) != KREL_OK) std::exit(4);
    std::vector<uint8_t> block(256 * 2 * 4);
    // The comparison covers both runs: in the first the alarm must still be down after a good mix,
    // in the second it must be up from the start.
    if (output->mix(block.data(), 256) != KREL_OK || outputAlarmRaised() == first) std::exit(5);
    if (first) {
      // A second output of the shared unit needs a buffer that cannot be had.
      right->addInput(shared, nullptr);
      // The failing allocator goes in after the connection was asked for, so the buffer that
      // cannot be had is one requested during the mix that follows.
      global()->memPool->setCallbacks(bufferFailingAlloc, defaultRealloc, defaultFree);
      gFailBuffers = true;
      const KREL_RESULT mixed = output->mix(block.data(), 256);
      // The flag and the allocator are put back before the result is looked at, so nothing after
      // this mix runs short of memory.
      gFailBuffers = false;
      global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
      // The mix itself still reports success; the failed edit shows up through the alarm alone.
      if (mixed != KREL_OK || !outputAlarmRaised()) std::exit(6);
      first = false;
    }
    // 1.4 s of the tone: its zero crossings give the pitch, its windowed
    // peaks the level swing.
    const uint32_t frames = static_cast<uint32_t>(run.rate * 14 / 10);
    bool otherSilent = false;
    std::vector<float> tone = alarmChannel0(output, run.format, frames, &otherSilent);
    // A short result means a mix failed on the way. The tone must also leave channel 1 at exact
    // silence.
    if (tone.size() != frames || !otherSilent) std::exit(7);
    int crossings = 0;
    const uint32_t second = static_cast<uint32_t>(run.rate);
    for (uint32_t i = 1; i < second; ++i) {
      // Zero counts as positive here, so a wave that passes through an exact zero still makes one
      // crossing and not two.
      if ((tone[i - 1] < 0) != (tone[i] < 0)) ++crossings;
    }
    // A wave crosses zero twice per period, so one second at 382 Hz gives about 764 crossings.
    const double hz = crossings / 2.0;
    if (std::fabs(hz - 382.0) > 4.0) std::exit(8);
    float loudest = 0;
    float quietest = 1;
    // One sample more than the whole part of a period: 48000 / 382 is 125, so 126, and at 24000 Hz
    // 63. A window therefore spans a full period, and its peak follows the level of the tone and
    // not the phase at which the window starts.
    const uint32_t window = second / 382 + 1;
    // An incomplete window at the end is left out, since it might miss the wave's crest and pass
    // for a quiet spot.
    for (uint32_t at = 0; at + window <= frames; at += window) {
      float peak = 0;
      for (uint32_t i = at; i < at + window; ++i) peak = std::fmax(peak, std::fabs(tone[i]));
      loudest = std::fmax(loudest, peak);
      quietest = std::fmin(quietest, peak);
    }
    // The level has to swing between about one half and nearly nothing within the 1.4 seconds. The
    // small margin over 0.5 leaves room for rounding.
    if (loudest < 0.48f || loudest > 0.5001f || quietest > 0.02f) std::exit(9);
    output->release();
    // The shared unit goes last, after the two units that read from it, and the system is released
    // once all three are gone.
    for (DSPI *u : {left, right, shared}) system->freeUnit(u);
    if (system->release() != KREL_OK) std::exit(10);
  }
  // EXPECT_EXIT needs its statement to end the process; a plain return would count as a failure
  // even with all checks passed.
  std::exit(0);
}

TEST(KrelOutputAlarm, AfterAFailedEditEveryBlockCarriesA382HzToneInChannel0) {
  // In this style the child starts the test program afresh and runs this test alone, so it
  // inherits neither threads nor alarm state from the tests that ran before it in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(alarmAfterAFailedEdit(), ::testing::ExitedWithCode(0), "");
}

// Krel outputs - devices

// A stereo generator: `value` in channel 0, -value/2 in channel 1, for
// `limit` frames, then silence; it notes when it has produced them all.
struct Tone {
  float value = 0.5f;
  // The default is as good as endless: at 48000 Hz this many frames last about a day.
  uint32_t limit = 0xFFFFFFFF;
  // Stops rising at the limit, so it never passes it and cannot wrap during the silence that
  // follows.
  uint32_t produced = 0;
  bool finished = false;
};

KREL_RESULT toneRead(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels) {
  Tone *tone = static_cast<Tone *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f) {
    // Decided per frame, so a limit inside a block ends the tone at that very frame and the rest
    // of the block is silent.
    const bool on = tone->produced < tone->limit;
    out[f * outChannels] = on ? tone->value : 0.0f;
    if (outChannels > 1) out[f * outChannels + 1] = on ? -tone->value / 2 : 0.0f;
    // The flag is set on the frame that reaches the limit. With a limit of 0 the tone is never on,
    // so it would never be reported as finished.
    if (on && ++tone->produced == tone->limit) tone->finished = true;
  }
  return KREL_OK;
}

// The engine clock, moved on by the test.
// The engine's clock frozen and moved only by the test, so that load on
// the machine cannot move it between two readings.
class SteppedClock {
 public:
  SteppedClock() { KREL_OS_Time_FreezeForTest(1); }
  // Lets real time run again and removes the offset, even when a failed ASSERT leaves the test
  // early; otherwise later tests would inherit a clock that stands still.
  ~SteppedClock() {
    KREL_OS_Time_FreezeForTest(0);
    KREL_OS_Time_SetTestOffset(0);
  }
  void advanceMs(uint64_t ms) {
    // The offset passed on is the total since construction, not the step: two advances of 5 ms set
    // 5000000 and then 10000000 nanoseconds.
    mOffsetNs += ms * 1000000;
    KREL_OS_Time_SetTestOffset(mOffsetNs);
  }
  static uint32_t nowMs() {
    uint32_t now = 0;
    KREL_OS_Time_GetMilliseconds(&now);
    return now;
  }

 private:
  uint64_t mOffsetNs = 0;
};

// Fixture for outputs that have a device or a file. A test either creates an output by hand and
// keeps it in `output`, or lets the system's init open one, in which case `output` stays null and
// the system owns it.
class KrelOutputDevice : public ::testing::Test {
 protected:
  void TearDown() override { finish(); }

  static SystemGraphSettings settings(KREL_SOUND_FORMAT format, int rate, uint32_t blockLength, uint32_t blockCount,
                                      int speakerMode = 2, KREL_INITFLAGS flags = KREL_INIT_STREAM_FROM_UPDATE) {
    SystemGraphSettings s;
    s.format = format;
    s.rate = rate;
    s.blockLength = blockLength;
    s.blocks = static_cast<int>(blockCount);
    s.speakerMode = speakerMode;
    s.flags = flags;
    return s;
  }
  // A system over the non-real-time NoSound output (nothing mixes until
  // the output under test does) with the tone on its sound card.
  void begin(KREL_SOUND_FORMAT format, int rate, uint32_t blockLength, uint32_t blockCount, int speakerMode = 2,
             KREL_INITFLAGS flags = KREL_INIT_STREAM_FROM_UPDATE) {
    // Clears whatever an earlier call left, so a test can call this once per case in a loop.
    finish();
    beginWith(settings(format, rate, blockLength, blockCount, speakerMode, flags));
  }
  // A system initialised with these settings, its output opened and
  // started by its init, with the tone on its sound card.
  void beginWith(const SystemGraphSettings &s) {
    sys = makeSystemGraph(s);
    ASSERT_NE(sys, nullptr);
    // The unit reads the fixture's tone through its address, so a test may still change the limit
    // after this call and before the first mix.
    ASSERT_EQ(addSoundCardInput(sys, plainUnitDescription("tone", 2, toneRead), &tone, &source), KREL_OK);
  }
  // Frees the tone and closes the system (stopping and releasing its
  // output) before releasing it; the frames it mixed.
  uint64_t closeSystem() {
    // The tone goes first, so whatever the close still mixes is silence; the tests of file
    // contents count on that.
    sys->freeUnit(source);
    source = nullptr;
    EXPECT_EQ(sys->close(false), KREL_OK);
    // This is the one moment to read the final clock: after the close nothing mixes any more, and
    // after the release the system is gone.
    const uint64_t frames = sys->dspClock;
    EXPECT_EQ(sys->release(), KREL_OK);
    sys = nullptr;
    return frames;
  }
  // Opens the device as the system would.
  KREL_RESULT open(Output *output) {
    // Rate and format are passed by pointer, so the device gets copies and cannot change the
    // system's own values through them.
    int rate = sys->outputRate;
    KREL_SOUND_FORMAT format = sys->outputFormat;
    return output->mDescription.openDevice()(&output->mPluginState, 0, 0, &rate, Output::mixChannels(sys),
                                             &format, sys->blockLength, sys->blockCount, nullptr);
  }
  // Can be called at any time and more than once. The output goes before its system, and the files
  // are deleted after the system that may have been writing them.
  void finish() {
    if (output) output->release();
    output = nullptr;
    if (source) sys->freeUnit(source);
    source = nullptr;
    if (sys) {
      EXPECT_EQ(sys->release(), KREL_OK);
    }
    sys = nullptr;
    // A name that was handed out but never written makes remove fail, which is ignored. The folder
    // comes after its files, because rmdir takes empty folders only.
    for (const std::string &f : files) std::remove(f.c_str());
    files.clear();
    if (!directory.empty()) rmdir(directory.c_str());
    directory.clear();
    // Reset last, when no unit is left that reads it, so the next system starts with an endless
    // tone and a count of zero.
    tone = Tone();
  }
  // A file in a folder of this test's own.
  std::string path(const char *name) {
    // The folder is made on the first call and shared by later ones until finish() removes it.
    // Each name is noted for deletion, whether or not a file appears under it.
    if (directory.empty()) {
      std::string pattern = ::testing::TempDir() + "krel-output-XXXXXX";
      // mkdtemp writes the unique name into the string itself, hence the pointer to its first
      // character. If it fails, the directory stays empty and the check below reports it.
      if (mkdtemp(&pattern[0])) directory = pattern;
    }
    EXPECT_FALSE(directory.empty());
    files.push_back(directory + "/" + name);
    // Returned by value, so the caller's string stays valid when a later call makes the list of
    // files grow. Callers keep that string while the settings point into it.
    return files.back();
  }

  SystemI *sys = nullptr;
  DSPI *source = nullptr;
  Tone tone;
  Output *output = nullptr;
  std::string directory;
  std::vector<std::string> files;
};

TEST_F(KrelOutputDevice, NoSoundEndsATwoSecondSoundAfterTwoSecondsOfTheEngineClock) {
  begin(KREL_SOUND_FORMAT_PCM16, 48000, 1024, 4);
  // 96000 frames at 48000 Hz are the two seconds in question.
  tone.limit = 96000;
  OutputNoSound *noSound = nullptr;
  ASSERT_EQ(Output::create(sys, &noSound), KREL_OK);
  output = noSound;
  ASSERT_EQ(open(noSound), KREL_OK);
  // Four blocks of 1024 frames at 4 bytes each, 16384 bytes.
  EXPECT_EQ(noSound->mRingBytes, 4u * 1024 * 4);
  // Start with the device playing the ring's first block, as a device
  // starts: nothing is mixed ahead.
  SteppedClock clock;
  KREL_OUTPUT_GETPOSITIONCALLBACK position = noSound->mDescription.getPlayPosition();
  // The ring of 4096 frames lasts about 85 ms, so 100 steps of 1 ms are enough to meet its first
  // block wherever the position stands at first.
  for (int i = 0; i < 100; ++i) {
    uint32_t at = 0;
    ASSERT_EQ(position(&noSound->mPluginState, &at), KREL_OK);
    if ((at / 1024) % 4 == 0) break;
    clock.advanceMs(1);
  }
  const uint32_t start = SteppedClock::nowMs();
  ASSERT_EQ(noSound->mixPass(), KREL_OK);
  // The next block to fill is block 0 and that is also the one being played, so the pass has
  // nothing to do.
  EXPECT_EQ(tone.produced, 0u);
  uint32_t end = 0;
  for (int step = 0; step < 1000 && !tone.finished; ++step) {
    // A step of 5 ms is shorter than the 21.3 ms of a block, so the play position moves on by one
    // block at most between passes. The loop's limit allows five seconds.
    clock.advanceMs(5);
    ASSERT_EQ(noSound->mixPass(), KREL_OK);
    if (tone.finished) end = SteppedClock::nowMs();
  }
  ASSERT_TRUE(tone.finished);
  const double blockMs = 1024 * 1000.0 / 48000;
  // Mixing goes by whole blocks: 96000 / 1024 is 93.75, so the tone ends inside the 94th block and
  // the end can be late by part of a block, plus up to one 5 ms step.
  EXPECT_NEAR(static_cast<double>(end - start), 2000.0, blockMs + 5.0);
  // The mix clock follows the play position.
  EXPECT_EQ(sys->dspClock % 1024, 0u);
  EXPECT_NEAR(static_cast<double>(sys->dspClock), (end - start) * 48.0, 2 * 1024.0);
}

TEST(KrelOutputPolled, PeriodByBlockTime) {
  // Blocks of 20 ms and more (960 frames at 48000 Hz, 4096 at 24000 Hz) are polled at 10 ms.
  // Blocks of 10 and 10.7 ms (441 at 44100 Hz, 512 at 48000 Hz) get 3 ms, and the ones of 5.3 and
  // 0.7 ms get 1 ms, the shortest period here.
  struct Case {
    uint32_t blockLength;
    int rate;
    int period;
  } cases[] = {{1024, 48000, 10}, {256, 48000, 1}, {960, 48000, 10}, {512, 48000, 3},
               {32, 48000, 1},    {4096, 24000, 10}, {1024, 24000, 10}, {441, 44100, 3}};
  for (const Case &c : cases) EXPECT_EQ(OutputPolled::periodFor(c.blockLength, c.rate), c.period) << c.blockLength;
}

TEST_F(KrelOutputDevice, ThePolledThreadRunsByThePeriodRuleOrWhenTheSystemWakesIt) {
  // The first two rows run on a timer whose period follows from the block time. The third mixes
  // from the update and has period 0, since its thread waits to be woken.
  struct Case {
    uint32_t blockLength;
    uint32_t initFlags;
    int period;
    bool wakeUp;
  } cases[] = {{1024, 0, 10, false}, {256, 0, 1, false}, {1024, KREL_INIT_MIX_FROM_UPDATE, 0, true}};
  for (const Case &c : cases) {
    begin(KREL_SOUND_FORMAT_PCM16, 48000, c.blockLength, 4, 2, KREL_INIT_STREAM_FROM_UPDATE | c.initFlags);
    OutputNoSound *noSound = nullptr;
    ASSERT_EQ(Output::create(sys, &noSound), KREL_OK);
    output = noSound;
    ASSERT_EQ(open(noSound), KREL_OK);
    ASSERT_EQ(noSound->startThread(), KREL_OK);
    EXPECT_TRUE(noSound->isRunning());
    EXPECT_STREQ(noSound->name(), "Krel mixer thread");
    EXPECT_EQ(noSound->periodMs(), c.period) << c.blockLength;
    EXPECT_EQ(noSound->hasWakeUp(), c.wakeUp);
    // The semaphore that reports a finished pass exists only when passes are asked for from
    // outside; a timed thread has nobody waiting for it.
    EXPECT_EQ(noSound->mCompletion != nullptr, c.wakeUp);
    if (c.wakeUp) {
      // Each wake-up runs one pass, which signals its completion.
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(noSound->wakeUp(), KREL_OK);
        // Waiting after each wake-up pairs it with one finished pass, so three requests cannot
        // melt into fewer passes unnoticed.
        ASSERT_EQ(KREL_OS_Semaphore_Wait(noSound->mCompletion), KREL_OK);
      }
    }
    ASSERT_EQ(noSound->stopThread(), KREL_OK);
    EXPECT_FALSE(noSound->isRunning());
    // Stopping takes the semaphore away again, so nothing may wait on it after this point.
    EXPECT_EQ(noSound->mCompletion, nullptr);
    // Everything is taken down per case, because the flags are settled when the system is made.
    finish();
  }
  // A system's init starts the thread; with mixing from the update, each
  // update wakes it for one pass.
  SystemGraphSettings s = settings(KREL_SOUND_FORMAT_PCM16, 48000, 1024, 4);
  s.outputType = OutputNoSound::describe()->type;
  s.flags |= KREL_INIT_MIX_FROM_UPDATE;
  beginWith(s);
  // The cast is right because the settings chose this output type. The pointer is not stored in
  // `output`: the system owns it, and finish() would release it a second time.
  OutputNoSound *noSound = static_cast<OutputNoSound *>(sys->output());
  EXPECT_TRUE(noSound->isRunning());
  EXPECT_EQ(noSound->periodMs(), 0);
  EXPECT_TRUE(noSound->hasWakeUp());
  ASSERT_NE(noSound->mCompletion, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sys->update(), KREL_OK);
    ASSERT_EQ(KREL_OS_Semaphore_Wait(noSound->mCompletion), KREL_OK);
  }
}

TEST_F(KrelOutputDevice, APassFillsEveryBlockUpToTheOneBeingPlayed) {
  begin(KREL_SOUND_FORMAT_PCM16, 48000, 256, 8);
  OutputNoSound *noSound = nullptr;
  ASSERT_EQ(Output::create(sys, &noSound), KREL_OK);
  output = noSound;
  ASSERT_EQ(open(noSound), KREL_OK);
  // Frozen before the position is read, so the pass below sees the same play position as the test
  // does.
  SteppedClock clock;
  uint32_t at = 0;
  ASSERT_EQ(noSound->mDescription.getPlayPosition()(&noSound->mPluginState, &at), KREL_OK);
  // The position is in frames and is folded into the ring of 8 blocks: 700 / 256 gives block 2.
  const int32_t playing = static_cast<int32_t>((at / 256) % 8);
  ASSERT_EQ(noSound->mixPass(), KREL_OK);
  EXPECT_EQ(noSound->mNextBlock, playing);
  // A fresh output starts at block 0 and fills up to, but not including, the block being played.
  // With block 2 playing it mixes blocks 0 and 1, so the clock stands at 512; with block 0 playing
  // it mixes nothing.
  EXPECT_EQ(sys->dspClock, 256u * static_cast<uint32_t>(playing));
  // The mixed blocks hold the tone.
  const int16_t *ring = reinterpret_cast<const int16_t *>(noSound->mRing);
  // Frame 300 lies in block 1, which is mixed only when at least two blocks were. Block 0 is no
  // use for this check, as it carries the fade-in of the new connection.
  if (playing > 1) {
    int16_t want = 0;
    const float value = 0.5f;
    // The expected sample comes from the engine's own converter, so the check does not depend on
    // how it rounds or scales.
    convertSamples(&want, &value, KREL_SOUND_FORMAT_PCM16, KREL_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 1.0f);
    EXPECT_EQ(ring[2 * 300], want);
  }
  // A block's worth of time later exactly one more block is mixed.
  const uint64_t before = sys->dspClock;
  // A block lasts 5.3 ms, so the edge is met within six steps of 1 ms. The loop stops at the first
  // change, which is why exactly 256 frames are expected.
  for (int i = 0; i < 20 && noSound->mNextBlock == playing; ++i) {
    clock.advanceMs(1);
    ASSERT_EQ(noSound->mixPass(), KREL_OK);
  }
  EXPECT_EQ(sys->dspClock - before, 256u);
  // A format no ring can hold ends the pass.
  sys->outputFormat = 13;
  // The clock stands still and no block is due, yet the error is returned: the format is checked
  // on each pass and not just when there is something to mix.
  EXPECT_EQ(noSound->mixPass(), KREL_ERR_FORMAT);
  // The format is made valid again so that the next refusal can come from the channels alone.
  sys->outputFormat = KREL_SOUND_FORMAT_PCM16;
  sys->outputChannels = 0;
  // Named through its base class to reach that member. With both the channel count and the speaker
  // mode at 0 there is no channel count to mix with.
  sys->DSPSystem::speakerMode = 0;
  EXPECT_EQ(noSound->mixPass(), KREL_ERR_INVALID_PARAM);
}

TEST(KrelOutputRing, RegionsSplitWhereTheRingWraps) {
  uint8_t ring[100];
  // An offset past the end is folded into the ring: 180 becomes 80. A region that crosses the end
  // is split: 40 bytes from 80 are 20 at the end and 20 at the start. A request longer than the
  // ring is cut to its size: 200 bytes from 60 become 40 + 60 = 100.
  struct Case {
    uint32_t offset, length;
    uint32_t firstAt, firstLength, secondLength;
  } cases[] = {{0, 40, 0, 40, 0}, {80, 40, 80, 20, 20}, {180, 10, 80, 10, 0}, {60, 200, 60, 40, 60}};
  for (const Case &c : cases) {
    void *first = nullptr;
    void *second = nullptr;
    uint32_t firstLength = 0;
    uint32_t secondLength = 0;
    ASSERT_EQ(lockRegion(ring, 100, c.offset, c.length, &first, &second, &firstLength, &secondLength), KREL_OK);
    EXPECT_EQ(first, ring + c.firstAt) << c.offset;
    EXPECT_EQ(firstLength, c.firstLength) << c.offset;
    EXPECT_EQ(secondLength, c.secondLength) << c.offset;
    // The second pointer counts only when the region wraps; with a second length of 0 its value is
    // not checked.
    if (c.secondLength) {
      EXPECT_EQ(second, ring) << c.offset;
    }
  }
}

TEST_F(KrelOutputDevice, NoSoundNonRealTimeMixesOneBlockPerPump) {
  begin(KREL_SOUND_FORMAT_PCM24, 48000, 512, 4);
  OutputNoSoundNRT *noSound = nullptr;
  ASSERT_EQ(Output::create(sys, &noSound), KREL_OK);
  output = noSound;
  EXPECT_EQ(noSound->mDescription.type, 4);
  EXPECT_EQ(noSound->mDescription.polling, 0);
  ASSERT_EQ(open(noSound), KREL_OK);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(noSound->mDescription.pumpDevice()(&noSound->mPluginState), KREL_OK);
    // No clock is consulted: each pump mixes one block at once, so three calls in a row give 512,
    // 1024 and 1536 frames.
    EXPECT_EQ(sys->dspClock, 512u * static_cast<uint32_t>(i));
  }
  int rate = 48000;
  KREL_SOUND_FORMAT format = 16;
  OutputNoSoundNRT *other = nullptr;
  ASSERT_EQ(Output::create(sys, &other), KREL_OK);
  // The format is refused at open, before anything is mixed. This second output is not held by the
  // fixture, so the test releases it itself.
  EXPECT_EQ(other->mDescription.openDevice()(&other->mPluginState, 0, 0, &rate, 2, &format, 512, 4, nullptr),
            KREL_ERR_FORMAT);
  other->release();
}

TEST(KrelOutputDescriptions, NamesTypesAndDriverInfo) {
  struct Case {
    const KREL_OUTPUT_DESCRIPTION_EX *description;
    const char *name;
    int type;
    int polling;
    const char *driver;
  } cases[] = {
      {OutputNoSound::describe(), "Krel NoSound Output", 2, 1, "NoSound Driver"},
      {OutputNoSoundNRT::describe(), "Krel NoSound Output - Non real-time", 4, 0, "NoSound Driver"},
      {OutputWavWriter::describe(), "Krel WavWriter Output", 3, 1, "kreloutput.wav"},
      {OutputWavWriterNRT::describe(), "Krel WavWriter Output - Non real-time", 5, 0, "kreloutput.wav"},
  };
  for (const Case &c : cases) {
    const KREL_OUTPUT_DESCRIPTION_EX &d = *c.description;
    EXPECT_STREQ(d.name, c.name);
    EXPECT_EQ(d.version, 0x00010100u);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.polling, c.polling);
    int count = 0;
    // The driver callbacks are called without an output state, so they have to answer from fixed
    // data; a program can list drivers before it has opened a device.
    ASSERT_EQ(d.countDrivers()(nullptr, &count), KREL_OK);
    EXPECT_EQ(count, 1);
    char name[64];
    ASSERT_EQ(d.describeDriver()(nullptr, 0, name, sizeof name), KREL_OK);
    EXPECT_STREQ(name, c.driver);
    // Bounded: a short buffer holds a terminated prefix.
    char shortName[5];
    // Filled with a visible character first, so that bytes the callback leaves alone cannot pass
    // for a terminator. Of the five bytes four hold text, as in \"NoSo\", and the fifth ends it.
    std::memset(shortName, 'x', sizeof shortName);
    ASSERT_EQ(d.describeDriver()(nullptr, 0, shortName, sizeof shortName), KREL_OK);
    EXPECT_EQ(std::string(shortName), std::string(c.driver, 4));
    uint32_t caps = 0x100;
    ASSERT_EQ(d.queryDriverCaps()(nullptr, 0, &caps), KREL_OK);
    // The 0x100 that was there before the call has to be in the result, next to the bits 0xFC.
    EXPECT_EQ(caps, 0x1FCu);
    // Polled outputs drive themselves through position and ring; the
    // others are pumped.
    EXPECT_EQ(d.getPlayPosition() != nullptr, c.polling == 1);
    EXPECT_EQ(d.pumpDevice() != nullptr, c.polling == 0);
  }
}

// Krel outputs - WAV files

std::vector<uint8_t> readFile(const std::string &name) {
  // A file that cannot be opened gives an empty result, just as an empty file does, so a caller
  // who must tell them apart has to look at the disk as well.
  std::vector<uint8_t> bytes;
  if (FILE *f = std::fopen(name.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes) {
  uint32_t v = 0;
  // WAV numbers are stored low byte first, so the loop starts at the highest: the bytes 44 AC
  // (hex) give 0xAC44, which is 44100. The range is not checked; callers first make sure the file
  // is long enough.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}


// One format with what the header must say about it and what the two outside tools call it.
struct WavCase {
  KREL_SOUND_FORMAT format;
  int channels;
  int speakerMode;
  uint32_t tag;
  uint32_t bits;
  const char *codec;  // ffprobe's name
  const char *encoding;  // sox's
};

// The order matters: tests take row 0 for 8-bit output and row 5 for six channels by index, so new
// rows belong at the end.
const WavCase kWavCases[] = {
    {KREL_SOUND_FORMAT_PCM8, 2, 2, 1, 8, "pcm_u8", "Unsigned Integer PCM"},
    {KREL_SOUND_FORMAT_PCM16, 2, 2, 1, 16, "pcm_s16le", "Signed Integer PCM"},
    {KREL_SOUND_FORMAT_PCM24, 2, 2, 1, 24, "pcm_s24le", "Signed Integer PCM"},
    {KREL_SOUND_FORMAT_PCM32, 2, 2, 1, 32, "pcm_s32le", "Signed Integer PCM"},
    {KREL_SOUND_FORMAT_PCMFLOAT, 2, 2, 3, 32, "pcm_f32le", "Floating Point PCM"},
    {KREL_SOUND_FORMAT_PCMFLOAT, 6, 6, 0xFFFE, 32, "pcm_f32le", "Floating Point PCM"},
};

// Checks the 68-byte header of a file holding `frames` frames.
void expectHeader(const std::vector<uint8_t> &file, const WavCase &c, int rate, uint32_t frames) {
  // For example, 6 channels of 32 bits make 24 bytes per frame, and 100 frames make 2400 bytes of
  // data.
  const uint32_t align = static_cast<uint32_t>(c.channels) * c.bits / 8;
  const uint32_t data = frames * align;
  // An ASSERT and not an EXPECT: the reads below use fixed offsets and would run past the end of a
  // shorter file.
  ASSERT_EQ(file.size(), kWavHeaderBytes + data);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  // The RIFF size leaves out the first 8 bytes of the file: 68 + data - 8 is data + 60.
  EXPECT_EQ(le(file, 4, 4), data + 60);
  EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
  // The format chunk has 40 bytes for all the formats here, from offset 20 to 59, which keeps the
  // data chunk at 60 whether the extended fields are used or not.
  EXPECT_EQ(le(file, 16, 4), 40u);
  EXPECT_EQ(le(file, 20, 2), c.tag);
  EXPECT_EQ(le(file, 22, 2), static_cast<uint32_t>(c.channels));
  EXPECT_EQ(le(file, 24, 4), static_cast<uint32_t>(rate));
  EXPECT_EQ(le(file, 28, 4), align * static_cast<uint32_t>(rate));
  EXPECT_EQ(le(file, 32, 2), align);
  EXPECT_EQ(le(file, 34, 2), c.bits);
  const bool extensible = c.tag == 0xFFFE;
  // Just the extensible form fills the added fields. For the others they are present but zero,
  // with an extension length of 0.
  EXPECT_EQ(le(file, 36, 2), extensible ? 22u : 0u);
  EXPECT_EQ(le(file, 38, 2), extensible ? c.bits : 0u);
  EXPECT_EQ(le(file, 40, 4), 0u);
  static const uint8_t kFloat[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
  static const uint8_t kZero[16] = {};
  EXPECT_EQ(std::memcmp(file.data() + 44, extensible ? kFloat : kZero, 16), 0);
  EXPECT_EQ(std::memcmp(file.data() + 60, "data", 4), 0);
  EXPECT_EQ(le(file, 64, 4), data);
}

// ffprobe and sox read the file as written.
void expectToolsAgree(const std::string &name, const WavCase &c, int rate, uint32_t frames) {
  // GTEST_SKIP returns from this helper only; the caller goes on and its own byte checks still
  // count.
  if (!haveTool("ffprobe") || !haveTool("sox")) GTEST_SKIP() << "ffprobe or sox is not installed";
  const std::string probe = commandOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                                "-of default=noprint_wrappers=1 '" + name + "'");
  // Each expected text ends with the line break, so that a value which merely begins with the
  // right digits does not match.
  EXPECT_NE(probe.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=" + std::to_string(c.channels) + "\n"), std::string::npos) << probe;
  // For a WAV stream ffprobe counts this duration in units of one sample frame, so it must equal
  // the number of frames written.
  EXPECT_NE(probe.find("duration_ts=" + std::to_string(frames) + "\n"), std::string::npos) << probe;
  EXPECT_EQ(commandOutput("sox --i -c '" + name + "'"), std::to_string(c.channels) + "\n");
  EXPECT_EQ(commandOutput("sox --i -r '" + name + "'"), std::to_string(rate) + "\n");
  EXPECT_EQ(commandOutput("sox --i -s '" + name + "'"), std::to_string(frames) + "\n");
  EXPECT_EQ(commandOutput("sox --i -b '" + name + "'"), std::to_string(c.bits) + "\n");
  EXPECT_EQ(commandOutput("sox --i -e '" + name + "'"), std::string(c.encoding) + "\n");
}

TEST_F(KrelOutputDevice, NonRealTimeWavFilesHoldTheMixUnderAValidHeader) {
  for (const WavCase &c : kWavCases) {
    // The six-channel row has a test of its own that does not go through the mixer.
    if (c.channels > 2) continue;
    SCOPED_TRACE(c.format * 10 + c.channels);
    // The settings keep a pointer into this string, so it must live until the system has been
    // closed.
    const std::string name = path("nrt.wav");
    SystemGraphSettings s = settings(c.format, 44100, 256, 4, c.speakerMode);
    s.outputType = OutputWavWriterNRT::describe()->type;
    s.wavFile = name.c_str();
    beginWith(s);
    // A block per update; the close updates twice more (the tone gone)
    // before it stops the device, which finishes the header.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(sys->update(), KREL_OK);
    // Five updates and two from the close make seven blocks of 256 frames, 1792 in all.
    ASSERT_EQ(closeSystem(), 7u * 256);
    const std::vector<uint8_t> file = readFile(name);
    expectHeader(file, c, 44100, 7 * 256);
    if (c.channels == 2) {
      // Past the first block's fade-in every frame holds the tone; 8-bit
      // samples unsigned.
      const float values[2] = {0.5f, -0.25f};
      // Eight bytes hold the largest stereo frame in the table, two samples of 4 bytes.
      uint8_t want[8] = {};
      convertSamples(want, values, c.format, KREL_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, 1.0f);
      if (c.format == KREL_SOUND_FORMAT_PCM8) {
        // The converter gives signed 8-bit samples, while WAV files hold them unsigned. Flipping
        // the top bit moves the zero line from 0 to 128.
        want[0] ^= 0x80;
        want[1] ^= 0x80;
      }
      const uint32_t align = 2 * c.bits / 8;
      // The five blocks with the tone end at frame 1280; the first 256 frames are left out because
      // the level is still rising there.
      for (uint32_t f = 256; f < 5 * 256; ++f) {
        ASSERT_EQ(std::memcmp(file.data() + kWavHeaderBytes + f * align, want, align), 0) << f;
      }
      const float zeros[2] = {};
      convertSamples(want, zeros, c.format, KREL_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, 1.0f);
      if (c.format == KREL_SOUND_FORMAT_PCM8) {
        want[0] ^= 0x80;
        want[1] ^= 0x80;
      }
      // The tone was freed before the close, so the two blocks added by it are silent from their
      // first frame on. In 8 bits that means 128 and not 0.
      for (uint32_t f = 5 * 256; f < 7 * 256; ++f) {
        ASSERT_EQ(std::memcmp(file.data() + kWavHeaderBytes + f * align, want, align), 0) << f;
      }
    }
    expectToolsAgree(name, c, 44100, 7 * 256);
    // Removes this case's system, file and folder, so the next case cannot read a file left over
    // from this one.
    finish();
  }
}

// The engine mixes at most two channels: the file is written
// through the writers' own header and sample functions.
TEST_F(KrelOutputDevice, AFloatFileOfMoreThanTwoChannelsIsExtensible) {
  const WavCase &c = kWavCases[5];
  begin(KREL_SOUND_FORMAT_PCM16, 48000, 256, 4);
  const std::string name = path("six.wav");
  KREL_OS_FILEHANDLE file = nullptr;
  ASSERT_EQ(KREL_OS_File_Open(name.c_str(), "wb", 0, nullptr, &file), KREL_OK);
  // The first header has a length of 0 and just takes up its 68 bytes. The real length is known
  // after the samples are written, and the second call then replaces it; the file size checked
  // below shows that the header is not added twice.
  ASSERT_EQ(writeWavHeader(file, c.format, c.channels, 48000, 0), KREL_OK);
  std::vector<float> frames(6 * 100, 0.25f);
  uint32_t data = 0;
  ASSERT_EQ(writeWavSamples(file, reinterpret_cast<uint8_t *>(frames.data()), 6 * 100 * 4, c.format, &data),
            KREL_OK);
  // The writer adds the bytes it wrote to the count: 6 channels x 100 frames x 4 bytes.
  EXPECT_EQ(data, 2400u);
  ASSERT_EQ(writeWavHeader(file, c.format, c.channels, 48000, data), KREL_OK);
  // The file is closed before it is read back, so that nothing still waits in a buffer.
  KREL_OS_File_Close(file);
  expectHeader(readFile(name), c, 48000, 100);
  expectToolsAgree(name, c, 48000, 100);
}

TEST_F(KrelOutputDevice, TheRealTimeWriterWritesEachPlayedBlockAndFinishesTheHeaderAtClose) {
  const WavCase &c = kWavCases[0];
  const std::string name = path("rt.wav");
  // Registered like a real output file, so that it would be deleted if the engine did create it.
  const std::string ignored = path("driver-data.wav");
  SystemGraphSettings s = settings(c.format, 48000, 480, 4);
  s.outputType = OutputWavWriter::describe()->type;
  s.wavFile = name.c_str();
  // Driver data never names the file.
  s.driverData = const_cast<char *>(ignored.c_str());
  beginWith(s);
  OutputWavWriter *writer = static_cast<OutputWavWriter *>(sys->output());
  void *handle = nullptr;
  ASSERT_EQ(writer->mDescription.getDeviceHandle()(&writer->mPluginState, &handle), KREL_OK);
  EXPECT_EQ(handle, writer->mBlock);
  // 480 frames of two 8-bit channels, 960 bytes: one block of the ring.
  EXPECT_EQ(writer->mBlockBytes, 480u * 2);
  // The init started the mixer thread, which writes each block the clock
  // has played; the close stops it and finishes the header.
  EXPECT_TRUE(writer->isRunning());
  // The 25 blocks take a quarter of a second in real time. The loop allows ten seconds, so a slow
  // machine does not fail the test.
  for (int i = 0; i < 2000 && sys->dspClock < 480u * 25; ++i) KREL_OS_Time_Sleep(5);
  // The thread goes on mixing until the close has stopped it, so the frame count is taken from
  // there and not from the loop above.
  const uint64_t frames = closeSystem();
  EXPECT_GE(frames, 480u * 25);
  expectHeader(readFile(name), c, 48000, static_cast<uint32_t>(frames));
  EXPECT_TRUE(readFile(ignored).empty());
  // An empty result from readFile would also fit an empty file; this shows that no file of that
  // name exists at all.
  EXPECT_NE(access(ignored.c_str(), F_OK), 0);
  expectToolsAgree(name, c, 48000, static_cast<uint32_t>(frames));
}

TEST_F(KrelOutputDevice, AFileThatCannotBeOpenedGives23AtOpenOrAtStart) {
  begin(KREL_SOUND_FORMAT_PCM16, 48000, 256, 4);
  // The folder is missing, so creating the file fails whatever rights the user has.
  const std::string missing = directory + "/no-such-directory/out.wav";
  OutputWavWriter *writer = nullptr;
  ASSERT_EQ(Output::create(sys, &writer), KREL_OK);
  output = writer;
  ASSERT_EQ(writer->setFileName(missing.c_str()), KREL_OK);
  // The real-time writer opens its file when the device is opened, so the bad name shows here.
  EXPECT_EQ(open(writer), KREL_ERR_FILE_NOT_FOUND);
  writer->release();
  OutputWavWriterNRT *nrt = nullptr;
  ASSERT_EQ(Output::create(sys, &nrt), KREL_OK);
  output = nrt;
  ASSERT_EQ(nrt->setFileName(missing.c_str()), KREL_OK);
  // This writer opens its file at the start of the device, so opening still succeeds with the same
  // bad name and the error comes one step later. Without a file the pump then refuses to run.
  ASSERT_EQ(open(nrt), KREL_OK);
  EXPECT_EQ(nrt->mDescription.startDevice()(&nrt->mPluginState), KREL_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(nrt->mDescription.pumpDevice()(&nrt->mPluginState), KREL_ERR_INVALID_PARAM);
  // Either refusal ends a system's init, which leaves the system
  // uninitialised and releases the output; the output selected and named
  // again, the init succeeds.
  for (const int type : {OutputWavWriter::describe()->type, OutputWavWriterNRT::describe()->type}) {
    SCOPED_TRACE(type);
    SystemI *system = nullptr;
    ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
    ASSERT_EQ(system->setOutput(type), KREL_OK);
    // The output is looked up anew on each call. A failed init releases it and selecting the type
    // again makes another one, so a pointer kept from before would be stale.
    auto name = [&](const std::string &file) {
      return type == OutputWavWriter::describe()->type
                 ? static_cast<OutputWavWriter *>(system->output())->setFileName(file.c_str())
                 : static_cast<OutputWavWriterNRT *>(system->output())->setFileName(file.c_str());
    };
    ASSERT_EQ(name(missing), KREL_OK);
    EXPECT_EQ(system->init(0, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(system->isInitialised());
    EXPECT_TRUE(system->checkInvariants());
    // The failed init has dropped the output, so the type must be selected and the name set again
    // before the next try.
    EXPECT_EQ(system->output(), nullptr);
    ASSERT_EQ(system->setOutput(type), KREL_OK);
    ASSERT_EQ(name(path("named-again.wav")), KREL_OK);
    EXPECT_EQ(system->init(0, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
    EXPECT_EQ(system->release(), KREL_OK);
  }
}

TEST(KrelOutputWavName, TheProgramNamesTheFileDefaultKreloutputWav) {
  OutputWavWriterNRT writer;
  EXPECT_STREQ(writer.mFileName, "kreloutput.wav");
  // 255 characters is the longest name accepted, and one more is refused.
  const std::string longest(255, 'a');
  const std::string tooLong(256, 'a');
  EXPECT_EQ(writer.setFileName(longest.c_str()), KREL_OK);
  EXPECT_EQ(std::string(writer.mFileName), longest);
  for (const char *bad : {static_cast<const char *>(nullptr), "", tooLong.c_str()}) {
    EXPECT_EQ(writer.setFileName(bad), KREL_ERR_INVALID_PARAM);
  }
  // The three refusals, for null, empty and too long, leave the earlier name in place.
  EXPECT_EQ(std::string(writer.mFileName), longest);
}

// Krel outputs - software samples

// Notes the memory type of each allocation.
std::vector<uint32_t> gAllocTypes;
void *typeRecordingAlloc(uint32_t size, uint32_t type, const char *source) {
  // The types are kept in order of allocation, so a test can tell what was asked for last.
  gAllocTypes.push_back(type);
  return defaultAlloc(size, type, source);
}

KREL_CODEC_WAVEFORMAT waveFormat(KREL_SOUND_FORMAT format, int channels, uint32_t frames, uint32_t bytes) {
  KREL_CODEC_WAVEFORMAT w = {};
  w.format = format;
  w.channels = channels;
  w.frequency = 44100;
  w.lengthInSamples = frames;
  w.lengthInBytes = bytes;
  return w;
}

class KrelOutputSoftware : public ::testing::Test {
 protected:
  // Samples can be made without a system, so none is passed; the voices are tested elsewhere, as
  // they need one.
  void SetUp() override { ASSERT_EQ(Output::create<OutputSoftware>(nullptr, &output), KREL_OK); }
  void TearDown() override {
    // Put back here as well, because a failed ASSERT between the two calls in a test would
    // otherwise leave the recording allocator in place for the tests that follow.
    global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
    output->release();
  }
  OutputSoftware *output = nullptr;
};

TEST_F(KrelOutputSoftware, DescriptionAndSampleChannelLimit) {
  const KREL_OUTPUT_DESCRIPTION_EX &d = output->mDescription;
  EXPECT_STREQ(d.name, "Krel Software Output");
  EXPECT_EQ(d.type, -2);
  EXPECT_EQ(d.version, 0x00010100u);
  EXPECT_EQ(d.polling, 0);
  ASSERT_NE(d.getSampleChannelLimit(), nullptr);
  EXPECT_EQ(d.getSampleChannelLimit()(&output->mPluginState, 0, KREL_SOUND_FORMAT_PCM16), 16);
  EXPECT_EQ(d.openDevice(), nullptr);
  OutputEmulated *emulated = nullptr;
  ASSERT_EQ(Output::create<OutputEmulated>(nullptr, &emulated), KREL_OK);
  EXPECT_EQ(emulated->mDescription.name, nullptr);
  EXPECT_EQ(emulated->mDescription.type, 0);
  EXPECT_EQ(emulated->mDescription.version, 0u);
  EXPECT_EQ(emulated->update(), KREL_OK);
  EXPECT_EQ(emulated->release(), KREL_OK);
}

// A system whose voices filter by distance. Released voice units leave
// the graph the shared buffer of their depth (the system frees it at
// close), so a pool is made and released once first: from then on a pool
// of the system's graph is all that a pool's memory is.
SystemI *filteringSystem() {
  SystemGraphSettings settings;
  settings.flags |= KREL_INIT_DISTANCE_FILTERING;
  SystemI *system = makeSystemGraph(settings);
  OutputSoftware *first = nullptr;
  if (!system || Output::create<OutputSoftware>(system, &first) != KREL_OK) return system;
  // The result is kept and looked at later, so that the output is released whether or not the pool
  // could be made.
  const KREL_RESULT made = first->initChannels(4, nullptr);
  // The release stands first in the condition and so runs in either case. If either step fails,
  // the caller gets a null system.
  if (first->release() != KREL_OK || made != KREL_OK) {
    system->release();
    system = nullptr;
  }
  return system;
}

TEST(KrelOutputSoftwareVoices, PoolOfSoftwareVoicesOverTheGraph) {
  SystemI *system = filteringSystem();
  ASSERT_NE(system, nullptr);
  // Taken before the output is made, so the comparison at the end covers the output object as well
  // as its voices.
  const uint32_t poolBytes = global()->memPool->currentBytes();
  OutputSoftware *output = nullptr;
  ASSERT_EQ(Output::create<OutputSoftware>(system, &output), KREL_OK);
  // A refused count leaves the output as it was: the valid call that follows succeeds. Once there
  // is a pool, a further call is refused.
  EXPECT_EQ(output->initChannels(-1, nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(output->initChannels(4, nullptr), KREL_OK);
  EXPECT_EQ(output->initChannels(4, nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_NE(output->mChannelPool, nullptr);
  EXPECT_EQ(output->mChannelPool->mCount, 4);
  for (int i = 0; i < 4; ++i) {
    ChannelSoftware *voice = static_cast<ChannelSoftware *>(output->mChannelPool->getChannel(i));
    // The pool hands out pointers into the output's own array of voices, and index and position
    // must agree.
    ASSERT_EQ(voice, &output->mVoices[i]);
    EXPECT_EQ(voice->mPool, output->mChannelPool);
    EXPECT_EQ(voice->mPoolIndex, i);
    EXPECT_NE(voice->mHead, nullptr);
    EXPECT_NE(voice->mWaveTable, nullptr);
    EXPECT_NE(voice->mLowPass, nullptr);
    EXPECT_NE(voice->mHighPass, nullptr);
    EXPECT_TRUE(voice->checkInvariants());
  }
  EXPECT_TRUE(output->checkInvariants());
  ChannelReal *taken[2] = {};
  int found = 0;
  ASSERT_EQ(output->getFreeChannel(taken, 2, &found, 0), KREL_OK);
  EXPECT_EQ(found, 2);
  // Two voices are still taken at this point and are not given back. The release has to free them
  // with the rest, which the byte count then confirms.
  EXPECT_EQ(output->release(), KREL_OK);
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  EXPECT_EQ(system->release(), KREL_OK);
}

// Both voice-owning outputs: without a system 79; a count of 0 makes no
// pool, so the voices can still come later.
template <class T, class Init>
void checkVoicePoolEdges(Init init) {
  T *orphan = nullptr;
  ASSERT_EQ(Output::create<T>(nullptr, &orphan), KREL_OK);
  // The output has no system and therefore no graph to build voices in; 79 in the test's name is
  // this error. Nothing is left behind and the output can be released as usual.
  EXPECT_EQ(init(orphan, 2), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(orphan->mChannelPool, nullptr);
  EXPECT_EQ(orphan->release(), KREL_OK);

  SystemI *system = makeSystemGraph(SystemGraphSettings());
  ASSERT_NE(system, nullptr);
  T *output = nullptr;
  ASSERT_EQ(Output::create<T>(system, &output), KREL_OK);
  // Zero voices count as success but make no pool. That is why the later call with 2 is accepted,
  // although a second call after a real pool would be refused.
  ASSERT_EQ(init(output, 0), KREL_OK);
  EXPECT_EQ(output->mChannelPool, nullptr);
  ChannelReal *taken[1] = {};
  int found = -1;
  EXPECT_EQ(output->getFreeChannel(taken, 1, &found, 0), KREL_ERR_NO_FREE_CHANNEL);
  ASSERT_EQ(init(output, 2), KREL_OK);
  EXPECT_EQ(output->mChannelPool->mCount, 2);
  EXPECT_TRUE(output->checkInvariants());
  EXPECT_EQ(output->release(), KREL_OK);
  EXPECT_EQ(system->release(), KREL_OK);
}

TEST(KrelOutputSoftwareVoices, NoSystemGives79AndNoVoicesMakesNoPool) {
  // The two classes take different arguments for their voices, so each comes with a small function
  // that hides the difference.
  checkVoicePoolEdges<OutputSoftware>([](OutputSoftware *o, int n) { return o->initChannels(n, nullptr); });
  checkVoicePoolEdges<OutputEmulated>([](OutputEmulated *o, int n) { return o->initChannels(n); });
}

// Fails the allocation numbered gFailAt (counting from 0), then succeeds.
int gAllocCount = 0;
// -1 matches no allocation, because the count starts at 0 and rises.
int gFailAt = -1;
void *countingFailingAlloc(uint32_t size, uint32_t type, const char *source) {
  // The count goes up on each call, so exactly one allocation fails: with 2, the third is refused
  // and the ones after it succeed. That way the clean-up is tested in the middle of the work and
  // not under a lasting lack of memory.
  return gAllocCount++ == gFailAt ? nullptr : defaultAlloc(size, type, source);
}

TEST(KrelOutputSoftwareVoices, EveryFailedAllocationOfThePoolGives43AndKeepsNothing) {
  SystemI *system = filteringSystem();
  ASSERT_NE(system, nullptr);
  bool succeeded = false;
  // The failure moves one allocation further each round. When the index lies past the last
  // allocation, nothing fails, the pool is made and the loop ends.
  for (int failAt = 0; failAt < 64 && !succeeded; ++failAt) {
    OutputSoftware *output = nullptr;
    ASSERT_EQ(Output::create<OutputSoftware>(system, &output), KREL_OK);
    // Taken after the output was made, so it covers just what initChannels allocates.
    const uint32_t poolBytes = global()->memPool->currentBytes();
    gAllocCount = 0;
    gFailAt = failAt;
    global()->memPool->setCallbacks(countingFailingAlloc, defaultRealloc, defaultFree);
    const KREL_RESULT result = output->initChannels(3, nullptr);
    global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
    if (result == KREL_OK) {
      succeeded = true;
    } else {
      EXPECT_EQ(result, KREL_ERR_MEMORY) << failAt;
      EXPECT_EQ(output->mChannelPool, nullptr) << failAt;
      EXPECT_EQ(output->mVoices, nullptr) << failAt;
      EXPECT_EQ(global()->memPool->currentBytes(), poolBytes) << failAt;
    }
    EXPECT_EQ(output->release(), KREL_OK);
  }
  // Without this, a pool that needs 64 allocations or more would end the loop before all of its
  // failures had been tried.
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(system->release(), KREL_OK);
}

TEST_F(KrelOutputSoftware, SampleDataSitsAligned16AfterOneLoopAreaWithRoomForASecond) {
  // A loop area holds four frames: 4 bytes for 8-bit mono, 4 x 2 x 3 = 24 for 24-bit stereo and 4
  // x 6 x 4 = 96 for six 32-bit channels. The data size of these formats is frames x channels x
  // sample bytes, so 333 stereo frames of 24 bits make 1998.
  struct Case {
    KREL_SOUND_FORMAT format;
    int channels;
    uint32_t frames;
    KREL_MODE mode;
    uint32_t dataBytes;
    uint32_t loopBytes;
    uint32_t dataType;
  } cases[] = {
      {KREL_SOUND_FORMAT_PCM8, 1, 1000, 0, 1000, 4, KREL_MEMORY_SAMPLE_DATA},
      {KREL_SOUND_FORMAT_PCM8, 2, 1000, 0, 2000, 8, KREL_MEMORY_SAMPLE_DATA},
      {KREL_SOUND_FORMAT_PCM16, 1, 999, 0, 1998, 8, KREL_MEMORY_SAMPLE_DATA},
      {KREL_SOUND_FORMAT_PCM16, 2, 1000, KREL_MODE_STREAM, 4000, 16, KREL_MEMORY_STREAM_DECODE},
      {KREL_SOUND_FORMAT_PCM24, 2, 333, 0, 1998, 24, KREL_MEMORY_SAMPLE_DATA},
      {KREL_SOUND_FORMAT_PCM32, 6, 100, 0, 2400, 96, KREL_MEMORY_SAMPLE_DATA},
      {KREL_SOUND_FORMAT_PCMFLOAT, 2, 100, 0, 800, 32, KREL_MEMORY_SAMPLE_DATA},
      // Coded data keeps the codec's byte count and has no loop area.
      {KREL_SOUND_FORMAT_IMAADPCM, 2, 1000, 0, 777, 0, KREL_MEMORY_SAMPLE_DATA},
      {KREL_SOUND_FORMAT_VORBIS, 2, 1000, 0, 555, 0, KREL_MEMORY_SAMPLE_DATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format * 100 + c.channels);
    // For the plain formats the codec's byte count is set to a value that cannot be used, so the
    // right size can come from the frame count only. Coded rows pass their real count.
    const uint32_t codecBytes = c.loopBytes ? 0xFFFFFFFF : c.dataBytes;
    const KREL_CODEC_WAVEFORMAT w = waveFormat(c.format, c.channels, c.frames, codecBytes);
    const uint32_t before = global()->memPool->currentBytes();
    gAllocTypes.clear();
    global()->memPool->setCallbacks(typeRecordingAlloc, defaultRealloc, defaultFree);
    SampleSoftware *sample = nullptr;
    ASSERT_EQ(output->createSample(c.mode, &w, &sample), KREL_OK);
    global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->mFormat, c.format);
    EXPECT_EQ(sample->mLengthBytes, c.dataBytes);
    EXPECT_EQ(sample->mLoopAreaBytes, c.loopBytes);
    // The second loop area follows the data, and the 16 extra bytes give room to move the start up
    // to an aligned address: 1998 + 2 x 24 + 16 = 2062 for the 24-bit row.
    EXPECT_EQ(sample->mAllocationBytes, c.dataBytes + 2 * c.loopBytes + 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sample->mData) % 16, 0u);
    // One loop area must fit before the data even after the start was aligned.
    EXPECT_GE(static_cast<uint8_t *>(sample->mData), static_cast<uint8_t *>(sample->mAllocation) + c.loopBytes);
    EXPECT_TRUE(sample->checkInvariants());
    // Up to 8 bytes the loop area is the sample's own.
    const bool inline8 = c.loopBytes <= 8;
    EXPECT_EQ(sample->mLoopArea == sample->mLoopAreaInline, inline8);
    // The object, a loop area of its own, then the data with its type.
    ASSERT_EQ(gAllocTypes.size(), inline8 ? 2u : 3u);
    // The data is allocated last. Its type tells samples held in memory from the decode buffer of
    // a stream.
    EXPECT_EQ(gAllocTypes.back(), c.dataType);
    const uint32_t header = MemoryPool::kHeaderBytes;
    const uint32_t objectBytes = sizeof(SampleSoftware) + header;
    const uint32_t loopAlloc = inline8 ? 0 : c.loopBytes + header;
    // Each allocation costs a header of the pool on top of its own size, so the sum shows that
    // nothing else was allocated.
    EXPECT_EQ(global()->memPool->currentBytes() - before, objectBytes + loopAlloc + sample->mAllocationBytes + header);
    // The whole area is writable.
    std::memset(sample->mAllocation, 0x11, sample->mAllocationBytes);
    sample->release(1);
    EXPECT_EQ(global()->memPool->currentBytes(), before);
  }
}

TEST_F(KrelOutputSoftware, SizesNear4GBDoNotWrap) {
  // In the last row the data is 0xFFFFFFF0 bytes, which still fits in 32 bits. Two loop areas of 8
  // bytes and the 16 of padding add 32, and a 32-bit sum would wrap to 16. The second row passes
  // with the same frame count as the first, because there the codec's byte count sets the size.
  struct Case {
    int channels;
    uint32_t frames;
    uint32_t codecBytes;
    KREL_RESULT result;
    uint32_t dataBytes;
  } cases[] = {
      // 2 x 2^30 x 2 bytes = 4 GB: a 32-bit count would be 0 and the
      // allocation 16 bytes plus loop areas.
      {2, 0x40000000, 0xFFFFFFFF, KREL_ERR_MEMORY, 0},
      {2, 0x40000000, 4096, KREL_OK, 4096},
      {16, 0xFFFFFFF0, 0xFFFFFFFF, KREL_ERR_MEMORY, 0},
      // Just below the limit with loop areas and padding over it.
      {1, 0x7FFFFFF8, 0xFFFFFFFF, KREL_ERR_MEMORY, 0},
  };
  for (const Case &c : cases) {
    const KREL_CODEC_WAVEFORMAT w = waveFormat(KREL_SOUND_FORMAT_PCM16, c.channels, c.frames, c.codecBytes);
    const uint32_t before = global()->memPool->currentBytes();
    SampleSoftware *sample = nullptr;
    EXPECT_EQ(output->createSample(0, &w, &sample), c.result) << c.frames;
    if (c.result == KREL_OK) {
      ASSERT_NE(sample, nullptr);
      EXPECT_EQ(sample->mLengthBytes, c.dataBytes);
      EXPECT_TRUE(sample->checkInvariants());
      sample->release(1);
    } else {
      EXPECT_EQ(sample, nullptr);
    }
    EXPECT_EQ(global()->memPool->currentBytes(), before);
  }
}

TEST_F(KrelOutputSoftware, UnsupportedFormatsGive25AndFreeANewSample) {
  const uint32_t before = global()->memPool->currentBytes();
  for (KREL_SOUND_FORMAT format : {6, 8, 9, 10, 13, 14, 16, -1}) {
    // The format is refused after the sample object was made, so the byte count shows whether that
    // object was freed again.
    const KREL_CODEC_WAVEFORMAT w = waveFormat(format, 2, 100, 400);
    SampleSoftware *sample = nullptr;
    EXPECT_EQ(output->createSample(0, &w, &sample), KREL_ERR_FORMAT) << format;
    EXPECT_EQ(sample, nullptr);
    EXPECT_EQ(global()->memPool->currentBytes(), before) << format;
  }
  // A sample of the caller's is kept.
  SampleSoftware *own = nullptr;
  // Without a wave format the call makes a sample object that has no data yet.
  ASSERT_EQ(output->createSample(0, nullptr, &own), KREL_OK);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->mData, nullptr);
  const KREL_CODEC_WAVEFORMAT vag = waveFormat(KREL_SOUND_FORMAT_VAG, 1, 100, 400);
  // A second pointer to the same sample: after the refusal it can be compared with the first to
  // see that it was neither freed nor replaced.
  SampleSoftware *kept = own;
  EXPECT_EQ(output->createSample(0, &vag, &kept), KREL_ERR_FORMAT);
  EXPECT_EQ(kept, own);
  EXPECT_EQ(output->createSample(0, &vag, nullptr), KREL_ERR_INVALID_PARAM);
  // Without data: format and length, no memory.
  const KREL_CODEC_WAVEFORMAT pcm = waveFormat(KREL_SOUND_FORMAT_PCM16, 2, 100, 400);
  // This call sets up the caller's existing sample and makes no new one, so a single release at
  // the end is enough. The length is 100 frames x 2 channels x 2 bytes.
  ASSERT_EQ(output->createSample(KREL_MODE_MEMORY_IN_PLACE, &pcm, &kept), KREL_OK);
  EXPECT_EQ(kept->mLengthBytes, 400u);
  EXPECT_EQ(kept->mAllocation, nullptr);
  EXPECT_EQ(kept->mData, nullptr);
  own->release(1);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
}

// Krel outputs - recording

// A capture device whose ring lives in memory; the test moves its position.
struct CaptureDevice {
  std::vector<uint8_t> ring;
  uint32_t position = 0;
  int locks = 0;
  int unlocks = 0;
  int stops = 0;
};
// Global because the callbacks below are lambdas without captures and can reach the device in no
// other way. SetUp replaces it, so no position or count is carried over between tests.
CaptureDevice gCapture;

class CaptureOutput : public Output {
 public:
  static const KREL_OUTPUT_DESCRIPTION_EX *describe() {
    static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
      KREL_OUTPUT_DESCRIPTION_EX d = {};
      d.name = "capture";
      d.size = sizeof(CaptureOutput);
      d.setGetRecordPosition([](KREL_OUTPUT_STATE *, KREL_RECORDING_INFO *, uint32_t *framesOut) -> KREL_RESULT {
        *framesOut = gCapture.position;
        return KREL_OK;
      });
      d.setLockRecordRing([](KREL_OUTPUT_STATE *, KREL_RECORDING_INFO *, uint32_t offset, uint32_t length,
                             void **first, void **second, uint32_t *firstLength, uint32_t *secondLength) -> KREL_RESULT {
        ++gCapture.locks;
        // The ring in memory is split by the engine's own function, so a region across its end
        // comes back in two parts, as from a real device.
        return lockRegion(gCapture.ring.data(), static_cast<uint32_t>(gCapture.ring.size()), offset, length, first,
                          second, firstLength, secondLength);
      });
      d.setUnlockRecordRing([](KREL_OUTPUT_STATE *, KREL_RECORDING_INFO *, void *, void *, uint32_t, uint32_t) -> KREL_RESULT {
        ++gCapture.unlocks;
        return KREL_OK;
      });
      d.setStopRecording([](KREL_OUTPUT_STATE *, KREL_RECORDING_INFO *) -> KREL_RESULT {
        ++gCapture.stops;
        return KREL_OK;
      });
      return d;
    }();
    return &description;
  }
};

// Puts recordings straight into the output's list, without a real device or a start call, and then
// drives the recording pass by moving the device position.
class KrelOutputRecording : public ::testing::Test {
 protected:
  static constexpr uint32_t kRingFrames = 1000;

  void SetUp() override {
    gCapture = CaptureDevice();
    // Read before the output is made, so the check in TearDown covers the output, the recordings
    // and their buffers.
    before = global()->memPool->currentBytes();
    ASSERT_EQ(Output::create<CaptureOutput>(nullptr, &output), KREL_OK);
  }
  void TearDown() override {
    // With 0 all recordings are stopped, with 1 just the finished ones. It also frees the record
    // and float buffer allocated in startRecording, or the byte count below would not match.
    output->stopAllRecording(0);
    EXPECT_EQ(output->mRecordingCount, 0);
    output->release();
    EXPECT_EQ(global()->memPool->currentBytes(), before);
  }
  // A PCM16 stereo device ring holding frame i as (i, -i), and a recording
  // into a PCM16 stereo sound of `frames` frames.
  KREL_RECORDING_INFO *startRecording(uint32_t frames, bool loop, KREL_SOUND_FORMAT deviceFormat) {
    const uint32_t sampleBytes = deviceFormat == KREL_SOUND_FORMAT_PCM8 ? 1 : 2;
    gCapture.ring.assign(kRingFrames * 2 * sampleBytes, 0);
    for (uint32_t f = 0; f < kRingFrames; ++f) {
      if (sampleBytes == 1) {
        // Unsigned 8-bit samples have their zero at 128. The remainder keeps both channels in
        // range: 128 + 99 = 227 and 128 - 99 = 29.
        gCapture.ring[2 * f] = static_cast<uint8_t>(128 + f % 100);
        gCapture.ring[2 * f + 1] = static_cast<uint8_t>(128 - f % 100);
      } else {
        const int16_t l = static_cast<int16_t>(f);
        const int16_t r = static_cast<int16_t>(-static_cast<int32_t>(f));
        std::memcpy(&gCapture.ring[4 * f], &l, 2);
        std::memcpy(&gCapture.ring[4 * f + 2], &r, 2);
      }
    }
    // The fill marks frames that no recording has reached. The assignment may move the memory, so
    // a test must stop one recording before it starts another on the same sound.
    data.assign(frames * 2, 0x5555);
    sound.mFormat = KREL_SOUND_FORMAT_PCM16;
    sound.mChannels = 2;
    sound.mLength = frames;
    sound.mLengthBytes = frames * 4;
    sound.mData = data.data();
    sound.mDefaultFrequency = 48000.0f;
    auto *recording = static_cast<KREL_RECORDING_INFO *>(KREL_Memory_Calloc(sizeof(KREL_RECORDING_INFO)));
    recording->node.initNode();
    // The list links the nodes; this pointer leads from a node back to its record.
    recording->node.data = recording;
    recording->deviceFormat = deviceFormat;
    recording->ringLength = kRingFrames;
    recording->deviceRate = 48000;
    recording->sound = &sound;
    recording->loop = loop;
    // The pass converts through this buffer, so a single step takes at most 256 frames.
    recording->floatBufferLength = 256;
    recording->floatBuffer = static_cast<float *>(KREL_Memory_Calloc(256 * 2 * sizeof(float)));
    // Inserting before the head puts the record at the end of the circular list. The count is not
    // part of the list and has to be raised by hand.
    recording->node.addBefore(&output->mRecordingHead.node);
    ++output->mRecordingCount;
    return recording;
  }
  // Sound frame `at` holds device frame `device`.
  void expectFrame(uint32_t at, uint32_t device) {
    ASSERT_EQ(data[2 * at], static_cast<int16_t>(device)) << at;
    ASSERT_EQ(data[2 * at + 1], static_cast<int16_t>(-static_cast<int32_t>(device))) << at;
  }

  uint32_t before = 0;
  CaptureOutput *output = nullptr;
  SoundI sound;
  std::vector<int16_t> data;
};

TEST_F(KrelOutputRecording, NewDeviceFramesAreCopiedAcrossTheRingsWrap) {
  KREL_RECORDING_INFO *recording = startRecording(3000, false, KREL_SOUND_FORMAT_PCM16);
  // Nothing moved: nothing added, the ring not even locked.
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  EXPECT_EQ(recording->writePosition, 0);
  EXPECT_EQ(gCapture.locks, 0);
  gCapture.position = 600;
  // The 600 new frames go through the float buffer as 256, 256 and 88, so the ring is locked and
  // unlocked three times.
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  EXPECT_EQ(recording->writePosition, 600);
  EXPECT_EQ(recording->ringReadPosition, 600u);
  EXPECT_EQ(gCapture.locks, 3);  // chunks of the 256-frame float buffer
  EXPECT_EQ(gCapture.unlocks, 3);
  for (uint32_t f = 0; f < 600; ++f) expectFrame(f, f);
  EXPECT_EQ(data[2 * 600], 0x5555);
  // Past the ring's end: 400 frames to its end, 200 from its start.
  gCapture.position = 200;
  // The position is now lower than the last one read, which means the device has gone round: 200 +
  // 1000 - 600 = 600 new frames.
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  EXPECT_EQ(recording->writePosition, 1200);
  EXPECT_EQ(recording->ringReadPosition, 200u);
  // Sound frames run on while the device frames start again at 0: sound frame 1100 holds device
  // frame 100.
  for (uint32_t f = 600; f < 1200; ++f) expectFrame(f, f % kRingFrames);
  EXPECT_FALSE(recording->finished);
}

TEST_F(KrelOutputRecording, PositionsBeyondTheRingAreNoNewData) {
  KREL_RECORDING_INFO *recording = startRecording(3000, false, KREL_SOUND_FORMAT_PCM16);
  recording->ringReadPosition = 500;
  // The first value equals the read position, so nothing is new. The second lies past the ring of
  // 1000 frames, and the last two are negative when read as signed numbers. None of them may move
  // the read position, or the next valid one would be measured from the wrong place.
  for (uint32_t position : {500u, 500u + kRingFrames + 1, 0xFFFFFC00u, 0x80000000u}) {
    gCapture.position = position;
    ASSERT_EQ(output->updateRecording(), KREL_OK);
    EXPECT_EQ(recording->writePosition, 0) << position;
    EXPECT_EQ(recording->ringReadPosition, 500u) << position;
  }
  EXPECT_EQ(gCapture.locks, 0);
}

TEST_F(KrelOutputRecording, AFullSoundEndsARecordingOrWrapsALoopingOne) {
  KREL_RECORDING_INFO *once = startRecording(700, false, KREL_SOUND_FORMAT_PCM16);
  gCapture.position = 900;
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  // The sound has room for 700 of the 900 frames; the recording ends there and the other 200 are
  // dropped.
  EXPECT_TRUE(once->finished);
  for (uint32_t f = 0; f < 700; ++f) expectFrame(f, f);
  // A finished recording takes no more and is stopped with the finished ones.
  gCapture.position = 950;
  const int locks = gCapture.locks;
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  // The device has 50 new frames, but the ring is not even locked for a recording that has
  // finished.
  EXPECT_EQ(gCapture.locks, locks);
  ASSERT_EQ(output->stopAllRecording(1), KREL_OK);
  EXPECT_EQ(output->mRecordingCount, 0);
  EXPECT_EQ(gCapture.stops, 1);

  // The device goes back to position 0 with its counts cleared, to match the new recording, which
  // also reads from 0.
  gCapture = CaptureDevice();
  KREL_RECORDING_INFO *looping = startRecording(700, true, KREL_SOUND_FORMAT_PCM16);
  gCapture.position = 900;
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  EXPECT_FALSE(looping->finished);
  // 900 frames into 700: the last 200 wrap over the start.
  EXPECT_EQ(looping->writePosition, 200);
  // The start of the sound has been written twice: frame 0 first held device frame 0 and now holds
  // 700.
  for (uint32_t f = 0; f < 200; ++f) expectFrame(f, 700 + f);
  for (uint32_t f = 200; f < 700; ++f) expectFrame(f, f);
  EXPECT_EQ(output->stopAllRecording(1), KREL_OK);
  // The looping recording never counts as finished, so it stays in the list until TearDown stops
  // it.
  EXPECT_EQ(output->mRecordingCount, 1);
}

TEST_F(KrelOutputRecording, EightBitDeviceDataIsMadeSigned) {
  KREL_RECORDING_INFO *recording = startRecording(3000, false, KREL_SOUND_FORMAT_PCM8);
  gCapture.position = 300;
  ASSERT_EQ(output->updateRecording(), KREL_OK);
  EXPECT_EQ(recording->writePosition, 300);
  for (uint32_t f = 0; f < 300; ++f) {
    // 128 is taken off the device byte and the rest fills the upper half of the 16-bit sample: 133
    // becomes 5 and then 1280.
    ASSERT_EQ(data[2 * f], static_cast<int16_t>((f % 100) * 256)) << f;
    ASSERT_EQ(data[2 * f + 1], static_cast<int16_t>(-static_cast<int32_t>(f % 100) * 256)) << f;
  }
}

TEST_F(KrelOutputRecording, EachMixTakesTheNewDeviceFrames) {
  SystemI *system = makeSystemGraph(SystemGraphSettings());
  ASSERT_NE(system, nullptr);
  // The fixture's output was made without a system. A mix needs one, so it is lent one for this
  // test.
  output->mSystem = system;
  KREL_RECORDING_INFO *recording = startRecording(3000, false, KREL_SOUND_FORMAT_PCM16);
  std::vector<int16_t> block(2 * 256);
  gCapture.position = 256;
  ASSERT_EQ(output->mix(block.data(), 256), KREL_OK);
  // The test does not call the recording pass here; the mix runs it.
  EXPECT_EQ(recording->writePosition, 256);
  gCapture.position = 512;
  ASSERT_EQ(output->mix(block.data(), 256), KREL_OK);
  EXPECT_EQ(recording->writePosition, 512);
  for (uint32_t f = 0; f < 512; ++f) expectFrame(f, f);
  output->stopAllRecording(0);
  // The recordings are stopped and the pointer is cleared before the system goes, because TearDown
  // uses the output again afterwards.
  output->mSystem = nullptr;
  EXPECT_EQ(system->release(), KREL_OK);
}

TEST_F(KrelOutputRecording, ASoundFormatWithoutFramesGives25) {
  KREL_RECORDING_INFO *recording = startRecording(3000, false, KREL_SOUND_FORMAT_PCM16);
  for (KREL_SOUND_FORMAT format : {13, 14, 16}) {
    // Set after the recording was started, because startRecording fills in a 16-bit format.
    sound.mFormat = format;
    EXPECT_EQ(output->recordBlock(recording, 100), KREL_ERR_FORMAT) << format;
  }
  // The refusal comes before anything is stored, so the write position has not moved.
  EXPECT_EQ(recording->writePosition, 0);
}

}  // namespace
}  // namespace Krel
