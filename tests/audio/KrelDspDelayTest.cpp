// The multichannel delay: its record, pass-through at the defaults, delays
// limited by the maximum (in use and then in the stored target), a raised
// maximum restarting from silence, a channel delay pending until a block
// has that channel, the channel mask, every channel-count form against a
// reference delay line, blocks of more than 16 channels copied through,
// the memory report and ignored NaN values.
#include "audio/src/krel_dsp_delay.h"
#include "audio/src/krel_memory.h"
#include "tests/audio/support/KrelEffectHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Krel {
namespace {

// out[f][c] = in[f - delay_c][c], zero before the start.
std::vector<float> delayed(const std::vector<float> &in, int channels, const std::vector<int> &delays) {
  std::vector<float> out(in.size(), 0.0f);
  const int frames = static_cast<int>(in.size()) / channels;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int source = f - delays[c];
      out[static_cast<size_t>(f) * channels + c] = source >= 0 ? in[static_cast<size_t>(source) * channels + c] : 0.0f;
    }
  }
  return out;
}

std::vector<float> channelOf(const std::vector<float> &v, int channels, int c) {
  std::vector<float> out;
  for (size_t i = c; i < v.size(); i += channels) out.push_back(v[i]);
  return out;
}

TEST(KrelDspDelay, RecordNamesTheUnitAndItsParameters) {
  const KREL_DSP_DESCRIPTION_EX *d = DSPDelay::getDescriptionRecord();
  EXPECT_STREQ("Krel Delay", d->name);
  EXPECT_EQ(0x00010100u, d->version);
  EXPECT_EQ(19, d->dspType);
  EXPECT_EQ(17, d->numParameters);
  EXPECT_EQ(0, d->channels);
  EXPECT_EQ(KREL_DSP_IMPL_FILTER, d->unitKind);
  EXPECT_TRUE(d->create && d->release && d->reset && d->read && d->getMemoryUsed);
  EXPECT_TRUE(d->setParameter && d->getParameter);
  EXPECT_FALSE(d->update || d->setPosition || d->showDialog);
  EXPECT_STREQ("Delay ch15", d->parameters[15].name);
  EXPECT_STREQ("Channel #15 delay in ms.  0  to 10000.  Default = 0.", d->parameters[15].description);
  EXPECT_STREQ("Max delay", d->parameters[16].name);
  EXPECT_EQ(1.0f, d->parameters[16].min);
  EXPECT_EQ(10.0f, d->parameters[16].defaultValue);
  EXPECT_GE(d->stateSize, sizeof(DSPFilter) + sizeof(DSPDelay));
}

TEST(KrelDspDelay, DefaultsPassInputUnchanged) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  ASSERT_EQ(KREL_OK, h.createResult);
  const std::vector<float> in = noiseBlock(2 * 3000, 1.0f, 7);
  EXPECT_EQ(in, h.runBlocks(in, 2, 512));
}

TEST(KrelDspDelay, ChannelDelayIsLimitedToTheMaximum) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  ASSERT_EQ(KREL_OK, h.set(16, 500.0f));
  ASSERT_EQ(KREL_OK, h.set(1, 1000.0f));
  EXPECT_EQ(1000.0f, h.get(1));  // pending until the next read
  const std::vector<float> in = noiseBlock(2 * 30000, 1.0f, 3);
  const std::vector<float> out = h.runBlocks(in, 2, 1024);
  EXPECT_EQ(delayed(in, 2, {0, 22050}), out);
  char text[32] = {};
  EXPECT_EQ(500.0f, h.get(1, text));
  EXPECT_STREQ("500.00", text);
}

TEST(KrelDspDelay, RaisingTheMaximumRestartsFromSilence) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  h.set(0, 5.0f);  // 220.5 frames, rounded to 221
  const std::vector<float> first = noiseBlock(2 * 1000, 1.0f, 11);
  EXPECT_EQ(delayed(first, 2, {221, 0}), h.run(first, 2));
  h.set(16, 20.0f);
  const std::vector<float> second = noiseBlock(2 * 1000, 1.0f, 12);
  // The history of the first block is gone: channel 0 starts from zeros.
  EXPECT_EQ(delayed(second, 2, {221, 0}), h.run(second, 2));
}

// A system without outputs gets no line at creation; the first block
// builds one for its own channel count.
TEST(KrelDspDelay, WithoutOutputsTheFirstBlockBuildsTheLine) {
  EffectHarness h(DSPDelay::getDescriptionRecord(), 44100, 0);
  ASSERT_EQ(KREL_OK, h.createResult);
  EXPECT_EQ(nullptr, h.data<DSPDelay>()->bufferMemory);
  h.set(0, 1.0f);
  const std::vector<float> in = noiseBlock(3 * 200, 1.0f, 42);
  EXPECT_EQ(delayed(in, 3, {44, 0, 0}), h.run(in, 3));
  EXPECT_EQ(442u * 3u * 4u, h.data<DSPDelay>()->bufferBytes);  // the 10 ms maximum
}

TEST(KrelDspDelay, ChannelDelayWaitsForABlockWithThatChannel) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  h.set(16, 100.0f);
  h.set(3, 50.0f);
  const std::vector<float> stereo = noiseBlock(2 * 800, 1.0f, 5);
  EXPECT_EQ(stereo, h.run(stereo, 2));
  EXPECT_EQ(50.0f, h.get(3));
  // A channel-count change rebuilds the line; channel 3 takes its delay.
  const std::vector<float> quad = noiseBlock(4 * 5000, 1.0f, 6);
  EXPECT_EQ(delayed(quad, 4, {0, 0, 0, 2205}), h.run(quad, 4));
}

TEST(KrelDspDelay, MaskedChannelsStillDelayUnlessNoneIsSet) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  h.set(0, 2.0f);  // 88 frames
  h.set(1, 4.0f);  // 176 frames
  const std::vector<float> in = noiseBlock(2 * 600, 1.0f, 8);
  h.unit->mState.channelMask = 0x0001;
  EXPECT_EQ(delayed(in, 2, {88, 176}), h.run(in, 2));
  h.unit->mState.channelMask = 0x0000;
  EXPECT_EQ(in, h.run(in, 2));
}

// Every channel count, with the fixed forms of 1, 2, 6 and 8 channels and
// the general one, against the reference line; blocks split at odd sizes.
TEST(KrelDspDelay, EveryChannelCountMatchesTheReferenceLine) {
  for (int channels : {1, 2, 3, 6, 8, 16}) {
    SCOPED_TRACE(channels);
    EffectHarness h(DSPDelay::getDescriptionRecord(), 48000);
    std::vector<int> delays(channels);
    for (int c = 0; c < channels; ++c) {
      h.set(c, 0.5f * static_cast<float>(c * 3 % 7));  // 24 frames per half ms
      delays[c] = 24 * (c * 3 % 7);
    }
    const std::vector<float> in = noiseBlock(static_cast<size_t>(channels) * 2000, 1.0f, 20 + channels);
    h.run(std::vector<float>(static_cast<size_t>(channels), 0.0f), channels);  // adopts the channel count
    std::vector<float> warm = h.runBlocks(in, channels, 333);
    std::vector<float> expected = delayed(in, channels, delays);
    // The one warm-up frame of silence shifts nothing but the line's start.
    std::vector<float> reference(in.size());
    std::vector<float> shifted(static_cast<size_t>(channels), 0.0f);
    shifted.insert(shifted.end(), in.begin(), in.end());
    const std::vector<float> full = delayed(shifted, channels, delays);
    std::copy(full.begin() + channels, full.end(), reference.begin());
    EXPECT_EQ(reference, warm);
  }
}

TEST(KrelDspDelay, BlocksAboveSixteenChannelsAreCopiedThrough) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  for (int c = 0; c < 16; ++c) h.set(c, 1.0f);  // 44 frames
  const std::vector<float> stereo = noiseBlock(2 * 300, 1.0f, 30);
  EXPECT_EQ(delayed(stereo, 2, {44, 44}), h.run(stereo, 2));
  for (int channels : {17, 32}) {
    const std::vector<float> wide = noiseBlock(static_cast<size_t>(channels) * 200, 1.0f, 31);
    EXPECT_EQ(wide, h.run(wide, channels));
  }
  // The stereo line went on where it stopped.
  const std::vector<float> more = noiseBlock(2 * 300, 1.0f, 32);
  std::vector<float> joined(stereo);
  joined.insert(joined.end(), more.begin(), more.end());
  const std::vector<float> all = delayed(joined, 2, {44, 44});
  EXPECT_EQ(std::vector<float>(all.begin() + 600, all.end()), h.run(more, 2));
}

TEST(KrelDspDelay, ReportsItsLineAndResetClearsIt) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  MemoryTracker tracker = {};
  ASSERT_EQ(KREL_OK, h.unit->mDescription.getMemoryUsed(&h.unit->mState, &tracker));
  EXPECT_EQ(442u * 2u * 4u + 16u, tracker.total());  // 10 ms at 44100 Hz: 441 frames + 1
  h.set(0, 10.0f);
  const std::vector<float> in = noiseBlock(2 * 100, 1.0f, 40);
  h.run(in, 2);
  ASSERT_EQ(KREL_OK, h.unit->reset());
  const std::vector<float> out = h.run(in, 2);
  EXPECT_EQ(delayed(in, 2, {441, 0}), out);
}

KREL_MEMORY_ALLOC_CALLBACK gRealAlloc = nullptr;
int gAllocsLeft = 0;
// Serves gAllocsLeft allocations, then fails.
void *failingAlloc(uint32_t size, uint32_t type, const char *source) {
  if (gAllocsLeft <= 0) return nullptr;
  --gAllocsLeft;
  return gRealAlloc(size, type, source);
}

// Without memory a create fails with 43, and a read that must rebuild
// returns 43 with its output unwritten; the next read tries again.
TEST(KrelDspDelay, OutOfMemoryFailsTheCreateOrTheBlock) {
  MemoryPool *pool = global()->memPool;
  const KREL_MEMORY_ALLOC_CALLBACK saved = pool->mAlloc;
  gRealAlloc = saved;
  {
    GraphSystem system;
    ASSERT_EQ(KREL_OK, system.initResult());
    DSPI *unit = nullptr;
    gAllocsLeft = 1;  // the unit object, not its line
    pool->mAlloc = failingAlloc;
    EXPECT_EQ(KREL_ERR_MEMORY, system->createDSP(DSPDelay::getDescriptionRecord(), &unit));
    EXPECT_EQ(0, gAllocsLeft);
    pool->mAlloc = saved;
    EXPECT_EQ(nullptr, unit);
  }
  EffectHarness h(DSPDelay::getDescriptionRecord());
  h.set(16, 20.0f);
  h.set(0, 1.0f);
  const std::vector<float> in = noiseBlock(2 * 200, 1.0f, 41);
  KREL_RESULT result = KREL_OK;
  gAllocsLeft = 0;
  pool->mAlloc = failingAlloc;
  const std::vector<float> failed = h.run(in, 2, &result);
  pool->mAlloc = saved;
  EXPECT_EQ(KREL_ERR_MEMORY, result);
  EXPECT_EQ(std::vector<float>(in.size(), -777.0f), failed);
  EXPECT_EQ(delayed(in, 2, {44, 0}), h.run(in, 2, &result));
  EXPECT_EQ(KREL_OK, result);
}

// A lowered maximum whose line cannot be allocated is taken up by the next
// block: the delay in use is lowered to it then, not left beyond the line.
TEST(KrelDspDelay, LoweredMaximumHoldsAfterAFailedRebuild) {
  MemoryPool *pool = global()->memPool;
  const KREL_MEMORY_ALLOC_CALLBACK saved = pool->mAlloc;
  gRealAlloc = saved;
  EffectHarness h(DSPDelay::getDescriptionRecord());
  h.set(16, 20.0f);
  h.set(0, 20.0f);
  const std::vector<float> in = noiseBlock(2 * 300, 1.0f, 43);
  KREL_RESULT result = KREL_ERR_MEMORY;
  EXPECT_EQ(delayed(in, 2, {882, 0}), h.run(in, 2, &result));
  EXPECT_EQ(KREL_OK, result);
  h.set(16, 5.0f);
  gAllocsLeft = 0;
  pool->mAlloc = failingAlloc;
  h.run(in, 2, &result);
  pool->mAlloc = saved;
  EXPECT_EQ(KREL_ERR_MEMORY, result);
  EXPECT_EQ(delayed(in, 2, {221, 0}), h.run(in, 2, &result));
  EXPECT_EQ(KREL_OK, result);
  EXPECT_EQ(5.0f, h.get(0));
}

TEST(KrelDspDelay, NaNIsIgnoredAndTheValueKept) {
  EffectHarness h(DSPDelay::getDescriptionRecord());
  h.set(2, 7.0f);
  EXPECT_EQ(KREL_OK, h.set(2, std::nanf("")));
  EXPECT_EQ(7.0f, h.get(2));
  EXPECT_EQ(KREL_OK, h.set(16, INFINITY));
  EXPECT_EQ(10000.0f, h.get(16));
}

#ifdef KREL_RENDER_PATH
std::vector<int16_t> rawSamples(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Through krel-render, between the voice and the output: channel 0 of a
// sox-made stereo file comes out 10 ms (441 frames) late, channel 1 as it
// went in, sample for sample (sox reads both files back).
TEST(KrelDspDelay, DelaysThroughKrelRender) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  char pattern[] = "/tmp/krel-delay-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string in = dir + "/in.wav", out = dir + "/out.wav";
  ASSERT_EQ(0, std::system(("sox -n -r 44100 -c 2 -b 16 '" + in + "' synth 0.2 sine 440 sine 660 >/dev/null 2>&1").c_str()));
  ASSERT_EQ(0, std::system((std::string(KREL_RENDER_PATH) + " '" + in + "' '" + out +
                            "' --dsp delay:16=20,0=10 2>/dev/null").c_str()));
  ASSERT_EQ(0, std::system(("sox '" + in + "' -t raw -e signed -b 16 '" + dir + "/in.raw'").c_str()));
  ASSERT_EQ(0, std::system(("sox '" + out + "' -t raw -e signed -b 16 '" + dir + "/out.raw'").c_str()));
  const std::vector<int16_t> a = rawSamples(dir + "/in.raw");
  const std::vector<int16_t> b = rawSamples(dir + "/out.raw");
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(8820u * 2u, a.size());
  for (size_t f = 0; f < a.size() / 2; ++f) {
    ASSERT_EQ(f >= 441 ? a[(f - 441) * 2] : 0, b[f * 2]) << f;
    ASSERT_EQ(a[f * 2 + 1], b[f * 2 + 1]) << f;
  }
}
#endif

}  // namespace
}  // namespace Krel
