// Mixing allocates nothing: a 64-unit graph mixed for 1,000 blocks, with
// and without profiling, in a system object and in a bare graph host with
// spare buffers, and 32 wavetable voices, leave the engine pool's counters
// and a process-wide malloc counter unchanged.
#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_dspi.h"
#include "tests/audio/support/KrelGraphSystem.h"
#include "tests/audio/support/KrelMallocCount.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Krel {
namespace {

KREL_RESULT tone(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int outChannels, int) {
  float *phase = static_cast<float *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f) {
    *phase = *phase > 0.9f ? -0.9f : *phase + 0.01f;
    for (int c = 0; c < outChannels; ++c) out[f * outChannels + c] = *phase;
  }
  return KREL_OK;
}

KREL_RESULT gain(KREL_DSP_STATE *, float *in, float *out, uint32_t length, int inChannels, int) {
  for (uint32_t i = 0; i < length * static_cast<uint32_t>(inChannels); ++i) out[i] = in[i] * 0.9f;
  return KREL_OK;
}

// 16 voices: a mono and a stereo tone alternate, each through three
// effects (one of them shared by two voices' chains, so it has two outputs),
// with their levels ramping; `create` makes the units of `system`.
template <class Create>
void mix64Units(DSPSystem &system, Create create, bool profiling, int spareBuffers) {
  std::vector<DSPI *> units;
  std::vector<float> phases(16, 0.0f);
  auto make = [&](const char *name, int channels, KREL_DSP_READCALLBACK read) {
    KREL_DSP_DESCRIPTION_EX d = plainUnitDescription(name, channels, read);
    DSPI *u = nullptr;
    EXPECT_EQ(create(&d, &u), KREL_OK);
    u->setActive(true);
    units.push_back(u);
    return u;
  };
  std::vector<DSPConnectionI *> connections;
  for (int v = 0; v < 16; ++v) {
    DSPI *gen = make("tone", v % 2 ? 2 : 1, tone);
    gen->mState.pluginData = &phases[v];
    DSPI *a = make("a", 0, gain);
    DSPI *b = make("b", 0, gain);
    DSPI *c = make("c", 0, gain);
    DSPConnectionI *connection = nullptr;
    ASSERT_EQ(system.soundCard->addInput(a, &connection), KREL_OK);
    connections.push_back(connection);
    ASSERT_EQ(a->addInput(b, nullptr), KREL_OK);
    ASSERT_EQ(b->addInput(c, nullptr), KREL_OK);
    ASSERT_EQ(c->addInput(gen, nullptr), KREL_OK);
    if (v % 4 == 3) {
      ASSERT_EQ(units[units.size() - 6]->addInput(c, nullptr), KREL_OK);
    }
  }
  ASSERT_EQ(units.size(), 64u);
  std::vector<int16_t> out(2 * 512);
  ASSERT_EQ(system.mixBlock(out.data(), 512), KREL_OK);  // edits applied, buffers made
  // The counter sees an allocation of the engine pool.
  startMallocCount();
  void *probe = KREL_Memory_Alloc(24);
  ASSERT_EQ(stopMallocCount(), 1);
  KREL_Memory_Free(probe);
  const uint32_t poolBytes = global()->memPool->currentBytes();
  const uint32_t poolPeak = global()->memPool->peakBytes();
  startMallocCount();
  long nonSilent = 0;
  for (int block = 0; block < 1000; ++block) {
    if (block % 100 == 0) {
      const float levels[4] = {0.2f + block * 0.0005f, 0.0f, 0.0f, 0.6f};
      for (DSPConnectionI *c : connections) c->setLevels(levels, 2);
    }
    ASSERT_EQ(system.mixBlock(out.data(), 512), KREL_OK);
    nonSilent += out[100] != 0 ? 1 : 0;
  }
  EXPECT_EQ(stopMallocCount(), 0);
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  EXPECT_EQ(global()->memPool->peakBytes(), poolPeak);
  EXPECT_GT(nonSilent, 900);
  if (profiling) {
    EXPECT_EQ(system.soundCard->mMeterChannels, 2) << "the meters ran";
  }
  if (spareBuffers) {
    EXPECT_EQ(system.spareCount(), 0) << "both spare buffers in use";
  }
  for (DSPI *u : units) system.freeUnit(u);
}

TEST(KrelDspMixAllocation, A64UnitGraphMixes1000BlocksWithoutAllocating) {
  ASSERT_TRUE(installMallocCount());
  for (bool profiling : {false, true}) {
    SCOPED_TRACE(profiling ? "system object, profiling" : "system object");
    GraphShape shape;
    shape.blockLength = 512;
    shape.profiling = profiling;
    GraphSystem graph(shape);
    ASSERT_EQ(graph.initResult(), KREL_OK);
    SystemI &system = *graph;
    auto create = [&](const KREL_DSP_DESCRIPTION_EX *d, DSPI **u) { return system.createDSP(d, u); };
    mix64Units(system, create, profiling, 0);
  }
  // Timing and meters on, and half the shared units' private buffers from
  // the spare list of a graph host that has two.
  SCOPED_TRACE("graph host, profiling, 2 spare buffers");
  DSPGraphSettings settings;
  settings.blockLength = 512;
  settings.profiling = true;
  settings.spareBuffers = 2;
  DSPSystem host{};
  ASSERT_EQ(host.initGraph(settings), KREL_OK);
  mix64Units(host, [&](const KREL_DSP_DESCRIPTION_EX *d, DSPI **u) { return host.createUnit(d, u); }, true, 2);
  host.closeGraph();
}

TEST(KrelDspMixAllocation, ThirtyTwoWaveTableVoicesMix1000BlocksWithoutAllocating) {
  ASSERT_TRUE(installMallocCount());
  GraphShape shape;
  shape.blockLength = 1024;
  shape.outputRate = 44100;
  GraphSystem graph(shape);
  ASSERT_EQ(graph.initResult(), KREL_OK);
  SystemI &system = *graph;
  // 32 PCM16 mono samples at 22050 Hz of different lengths, looping, each
  // voice panned across the stereo mix; half of them start later and one
  // in four ends on an end clock.
  std::vector<std::vector<int16_t>> samples(32);
  std::vector<SoundI> sounds(32);
  std::vector<DSPWaveTableChannel> channels(32);
  std::vector<DSPWaveTable *> voices;
  for (int v = 0; v < 32; ++v) {
    std::vector<int16_t> &pcm = samples[v];
    pcm.resize(2000 + 517 * v);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * (40 + v)) % 20000 - 10000);
    SoundI &sound = sounds[v];
    sound.mFormat = KREL_SOUND_FORMAT_PCM16;
    sound.mLength = static_cast<uint32_t>(pcm.size());
    sound.mLengthBytes = static_cast<uint32_t>(pcm.size() * 2);
    sound.mDefaultFrequency = 22050.0f;
    sound.mData = pcm.data();
    channels[v] = DSPWaveTableChannel{KREL_WAVETABLE_LOOP_NORMAL, -1, 100, sound.mLength - 200, 0};
    DSPI *unit = nullptr;
    ASSERT_EQ(system.createDSP(DSPWaveTable::getDescription(), &unit), KREL_OK);
    DSPWaveTable *voice = static_cast<DSPWaveTable *>(unit);
    voice->mSound = &sound;
    voice->mChannel = &channels[v];
    voice->setFrequency(22050.0f);
    voice->mStartClock = v % 2 ? 5000 + 300 * v : 0;
    voice->mEndClock = v % 4 == 3 ? 400000 + 10000 * v : 0;
    voice->setActive(true);
    DSPConnectionI *connection = nullptr;
    ASSERT_EQ(system.soundCard->addInput(voice, &connection), KREL_OK);
    const float levels[2] = {1.0f - v / 32.0f, v / 32.0f};
    connection->setLevels(levels, 1);
    voices.push_back(voice);
  }
  std::vector<int16_t> out(2 * 1024);
  ASSERT_EQ(graph.mix(out.data(), 1024), KREL_OK);  // edits applied, buffers made
  const uint32_t poolBytes = global()->memPool->currentBytes();
  const uint32_t poolPeak = global()->memPool->peakBytes();
  startMallocCount();
  long nonSilent = 0;
  for (int block = 0; block < 1000; ++block) {
    ASSERT_EQ(graph.mix(out.data(), 1024), KREL_OK);
    nonSilent += out[2 * 500] != 0 ? 1 : 0;
  }
  EXPECT_EQ(stopMallocCount(), 0);
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  EXPECT_EQ(global()->memPool->peakBytes(), poolPeak);
  EXPECT_GT(nonSilent, 900);
  int finished = 0;
  for (DSPWaveTable *voice : voices) {
    bool done = false;
    voice->getFinished(&done);
    finished += done ? 1 : 0;
  }
  EXPECT_EQ(finished, 8) << "the voices with an end clock";
  for (DSPWaveTable *voice : voices) system.freeUnit(voice);
}

}  // namespace
}  // namespace Krel
