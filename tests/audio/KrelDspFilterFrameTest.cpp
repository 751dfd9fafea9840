// What every filter unit shares: its record, its parameter defaults and
// text, the frame forms against the channel form, copies for masked and
// high channels, and the null-input and zero-channel reads.
#include "audio/src/krel_dsp_highpass.h"
#include "audio/src/krel_dsp_itlowpass.h"
#include "audio/src/krel_dsp_lowpass.h"
#include "audio/src/krel_dsp_parameq.h"
#include "audio/src/krel_dsp_simplefilters.h"
#include "tests/audio/support/KrelFilterHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Krel {
namespace {

struct UnitCase {
  const KREL_DSP_DESCRIPTION_EX *(*record)();
  const char *name;
  int type;
  int parameters;
  bool hasReset;
  const char *defaultTexts[3];
  // A parameter change that makes the next block redesign (a glide in the
  // gliding units).
  int changeIndex;
  float changeValue;
};

const UnitCase kUnits[] = {
    {DSPLowPass::getDescriptionRecord, "Krel Lowpass", 3, 2, false, {"5000.00", "1.00"}, 0, 1200.0f},
    {DSPITLowPass::getDescriptionRecord, "Krel IT Lowpass", 4, 2, true, {"5000.00", "1.00"}, 1, 90.0f},
    {DSPHighPass::getDescriptionRecord, "Krel Highpass", 5, 2, true, {"5000.00", "1.00"}, 0, 3000.0f},
    {DSPLowPassSimple::getDescriptionRecord, "Krel Lowpass Simple", 18, 1, true, {"5000.00"}, 0, 700.0f},
    {DSPHighPassSimple::getDescriptionRecord, "Krel Highpass Simple", 22, 1, true, {"1000.00"}, 0, 300.0f},
    {DSPParamEQ::getDescriptionRecord, "Krel ParamEQ", 10, 3, true, {"8000.00", "1.00", "1.00"}, 2, 2.5f},
};

class KrelDspFilterFrame : public ::testing::TestWithParam<UnitCase> {};

TEST_P(KrelDspFilterFrame, RecordAndDefaults) {
  const UnitCase &k = GetParam();
  const KREL_DSP_DESCRIPTION_EX *d = k.record();
  EXPECT_STREQ(d->name, k.name);
  EXPECT_EQ(d->version, 0x00010100u);
  EXPECT_EQ(d->channels, 0);
  EXPECT_EQ(d->dspType, k.type);
  EXPECT_EQ(d->unitKind, KREL_DSP_IMPL_FILTER);
  EXPECT_EQ(d->numParameters, k.parameters);
  EXPECT_GT(d->stateSize, sizeof(DSPFilter));
  EXPECT_EQ(d->reset != nullptr, k.hasReset);
  EXPECT_EQ(d->release, nullptr);
  EXPECT_EQ(d->setPosition, nullptr);
  EXPECT_NE(d->getMemoryUsed, nullptr);

  FilterHarness h(d, 44100);
  ASSERT_TRUE(h.ok()) << h.initResult();
  for (int i = 0; i < k.parameters; ++i) {
    std::string text;
    EXPECT_EQ(h.get(i, &text), d->parameters[i].defaultValue) << i;
    EXPECT_EQ(text, k.defaultTexts[i]) << i;
  }
  // An index outside the table leaves the callback's outputs alone.
  float value = 123.0f;
  char text[32] = "keep";
  EXPECT_EQ(d->getParameter(h.state(), k.parameters, &value, text), KREL_OK);
  EXPECT_EQ(value, 123.0f);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(d->setParameter(h.state(), k.parameters, 1.0f), KREL_OK);
  EXPECT_EQ(d->setParameter(h.state(), -1, 1.0f), KREL_OK);
  EXPECT_EQ(h.unit()->setParameter(k.parameters, 1.0f), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(h.unit()->reset(), k.hasReset ? KREL_OK : KREL_ERR_UNSUPPORTED);
  // NaN leaves the target as it was; the widest float still fits the text.
  EXPECT_EQ(d->setParameter(h.state(), 0, NAN), KREL_OK);
  EXPECT_EQ(h.get(0), d->parameters[0].defaultValue);
  char wide[32];
  formatFilterParameter(3.4e38f, wide);
  EXPECT_LT(std::strlen(wide), 32u);
}

// Frames forms for 1, 2, 6 and 8 channels against the channel form, which
// an extra masked channel forces on the same data: equal bit for bit, in a
// converged block and through a parameter change.
TEST_P(KrelDspFilterFrame, FrameFormsEqualChannelForm) {
  const UnitCase &k = GetParam();
  for (int n : {1, 2, 6, 8}) {
    FilterHarness frameUnit(k.record(), 44100);
    FilterHarness channelUnit(k.record(), 44100);
    ASSERT_TRUE(frameUnit.ok() && channelUnit.ok());
    const uint32_t frames = 300;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        frameUnit.set(k.changeIndex, k.changeValue);
        channelUnit.set(k.changeIndex, k.changeValue);
      }
      std::vector<float> narrow = filterTestSignal(frames, n, 7 + pass);
      std::vector<float> wide(static_cast<size_t>(frames) * (n + 1));
      for (uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < n; ++c) wide[f * (n + 1) + c] = narrow[f * n + c];
        wide[f * (n + 1) + n] = 0.25f;
      }
      const std::vector<float> a = frameUnit.run(narrow, n);
      const std::vector<float> b = channelUnit.run(wide, n + 1, static_cast<uint16_t>((1u << n) - 1u));
      for (uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < n; ++c) {
          ASSERT_EQ(a[f * n + c], b[f * (n + 1) + c]) << n << " channels, pass " << pass << " frame " << f;
        }
        ASSERT_EQ(b[f * (n + 1) + n], 0.25f);
      }
      bool changed = false;
      for (size_t i = 0; i < a.size(); ++i) changed |= a[i] != narrow[i];
      EXPECT_TRUE(changed) << n;
    }
  }
}

// Channels 16 and above have no history and are copied; so are channels
// without a mask bit; a mask with none of the block's channels copies all.
TEST_P(KrelDspFilterFrame, CopiesMaskedAndHighChannels) {
  const UnitCase &k = GetParam();
  FilterHarness h(k.record(), 44100);
  ASSERT_TRUE(h.ok());
  const int channels = 20;
  const std::vector<float> in = filterTestSignal(128, channels, 3);
  const uint16_t mask = 0xFFFF & ~0x0004;
  const std::vector<float> out = h.run(in, channels, mask);
  bool filtered0 = false;
  for (uint32_t f = 0; f < 128; ++f) {
    filtered0 |= out[f * channels] != in[f * channels];
    ASSERT_EQ(out[f * channels + 2], in[f * channels + 2]);
    for (int c = 16; c < channels; ++c) ASSERT_EQ(out[f * channels + c], in[f * channels + c]);
  }
  EXPECT_TRUE(filtered0);

  const std::vector<float> stereo = filterTestSignal(64, 2, 4);
  EXPECT_EQ(h.run(stereo, 2, 0xFFFC), stereo);
}

TEST_P(KrelDspFilterFrame, NullInputAndZeroChannelsWriteNothing) {
  const UnitCase &k = GetParam();
  FilterHarness h(k.record(), 44100);
  ASSERT_TRUE(h.ok());
  float out[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  const KREL_DSP_DESCRIPTION_EX *d = k.record();
  EXPECT_EQ(d->read(h.state(), nullptr, out, 4, 2, 2), KREL_OK);
  float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(d->read(h.state(), in, out, 4, 0, 0), KREL_OK);
  EXPECT_EQ(d->read(h.state(), in, out, 4, -3, -3), KREL_OK);
  EXPECT_EQ(d->read(h.state(), in, out, 0, 2, 2), KREL_OK);
  for (float v : out) EXPECT_EQ(v, 5.0f);
}

KREL_RESULT constantStereo(KREL_DSP_STATE *, float *, float *out, uint32_t length, int, int) {
  for (uint32_t i = 0; i < 2 * length; ++i) out[i] = 0.5f;
  return KREL_OK;
}

// In the graph: a stereo generator through the simple highpass into the
// sound-card unit loses its DC, while a bypassed filter passes it.
TEST(KrelDspFilterGraph, SimpleHighpassRemovesDcInGraph) {
  GraphShape shape;
  shape.outputRate = 44100;
  shape.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  GraphSystem graph(shape);
  ASSERT_EQ(graph.initResult(), KREL_OK);
  SystemI &system = *graph;
  KREL_DSP_DESCRIPTION_EX gen = plainUnitDescription("gen", 2, constantStereo);
  DSPI *source = nullptr, *filter = nullptr;
  ASSERT_EQ(system.createDSP(&gen, &source), KREL_OK);
  ASSERT_EQ(system.createDSP(DSPHighPassSimple::getDescriptionRecord(), &filter), KREL_OK);
  source->setActive(true);
  filter->setActive(true);
  ASSERT_EQ(system.soundCard->addInput(filter, nullptr), KREL_OK);
  ASSERT_EQ(filter->addInput(source, nullptr), KREL_OK);
  std::vector<float> out(2 * 256);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  for (float v : out) ASSERT_LT(std::fabs(v), 1e-3f);
  filter->setBypass(true);
  ASSERT_EQ(graph.mix(out.data(), 256), KREL_OK);
  EXPECT_NEAR(out.back(), 0.5f, 1e-6f);
  system.freeUnit(source);
  system.freeUnit(filter);
}

INSTANTIATE_TEST_SUITE_P(Units, KrelDspFilterFrame, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<UnitCase> &info) {
                           std::string s = info.param.name + 5;
                           std::string out;
                           for (char c : s)
                             if (c != ' ') out += c;
                           return out;
                         });

}  // namespace
}  // namespace Krel
