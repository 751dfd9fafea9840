// The engine's effect units, made by a system object, under hostile
// parameters: any output rate (set in the system's field), NaN,
// infinities and extremes through the graph's clamping setParameter and
// straight into the callbacks, reads of 0-32 channels under any mask,
// resets and parameter queries. Checks: no read writes past its block or
// touches the output for a null input, parameter texts stay terminated
// within 16 characters, and the ASan/UBSan build finds the rest.
#include "audio/src/krel_dsp_chorus.h"
#include "audio/src/krel_dsp_compressor.h"
#include "audio/src/krel_dsp_delay.h"
#include "audio/src/krel_dsp_distortion.h"
#include "audio/src/krel_dsp_echo.h"
#include "audio/src/krel_dsp_flange.h"
#include "audio/src/krel_dsp_highpass.h"
#include "audio/src/krel_dsp_itecho.h"
#include "audio/src/krel_dsp_itlowpass.h"
#include "audio/src/krel_dsp_lowpass.h"
#include "audio/src/krel_dsp_normalize.h"
#include "audio/src/krel_dsp_oscillator.h"
#include "audio/src/krel_dsp_parameq.h"
#include "audio/src/krel_dsp_pitchshift.h"
#include "audio/src/krel_dsp_sfxreverb.h"
#include "audio/src/krel_dsp_simplefilters.h"
#include "audio/src/krel_dsp_tremolo.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Every unit of the filters and effects, one line each.
const KREL_DSP_DESCRIPTION_EX *(*const kUnits[])() = {
    Krel::DSPLowPass::getDescriptionRecord,
    Krel::DSPITLowPass::getDescriptionRecord,
    Krel::DSPHighPass::getDescriptionRecord,
    Krel::DSPLowPassSimple::getDescriptionRecord,
    Krel::DSPHighPassSimple::getDescriptionRecord,
    Krel::DSPParamEQ::getDescriptionRecord,
    Krel::DSPDelay::getDescriptionRecord,
    Krel::DSPCompressor::getDescriptionRecord,
    Krel::DSPDistortion::getDescriptionRecord,
    Krel::DSPNormalize::getDescriptionRecord,
    Krel::DSPTremolo::getDescriptionRecord,
    Krel::DSPOscillator::getDescriptionRecord,
    Krel::DSPEcho::getDescriptionRecord,
    Krel::DSPITEcho::getDescriptionRecord,
    Krel::DSPChorus::getDescriptionRecord,
    Krel::DSPFlange::getDescriptionRecord,
    Krel::DSPPitchShift::getDescriptionRecord,
    Krel::DSPSfxReverb::getDescriptionRecord,
};
constexpr size_t kUnitCount = sizeof kUnits / sizeof kUnits[0];

const int kRates[] = {44100, 22050, 48000, 8000, 96000, 192000, 11025, 1, 0, 24000, 2000000000};

const float kValues[] = {0.0f,   1.0f,     -1.0f,    0.5f,     10.0f,    22000.0f, 1e-20f,  1e30f,
                         -1e30f, INFINITY, -INFINITY, NAN,     127.0f,   0.05f,    0.2f,    5.0f,
                         3.0f,   2.0f,     11015.0f, 22040.0f, 1e-45f,   3.4e38f,  20.0f,   0.7071f,
                         1.999f, 64.0f,    8000.0f,  1000.0f,  -0.0f,    0.999f,   15000.0f, 1.0001f};

constexpr int kMaxChannels = 32;
constexpr uint32_t kMaxFrames = 2048;
constexpr float kCanary = 12345.0f;
constexpr int kMaxOps = 96;

Krel::SystemI *system() {
  static Krel::GraphSystem graph([] {
    Krel::GraphShape shape;
    shape.blockLength = 1024;
    return shape;
  }());
  FUZZ_CHECK(graph.initResult() == KREL_OK);
  return graph.get();
}

void readBlock(FuzzReader &in, Krel::DSPI *unit) {
  // As before a mix: queued parameter updates run first.
  system()->applyPendingGraphChanges(1, nullptr);
  const int channels = in.Byte() % (kMaxChannels + 1);
  const uint32_t frames = in.Word() % (kMaxFrames + 1);
  unit->mState.channelMask = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
  const float level = in.Value(kValues, true);
  const uint8_t shape = in.Byte();
  const size_t samples = static_cast<size_t>(frames) * channels;
  std::vector<float> input(samples + 1);
  for (size_t i = 0; i < samples; ++i) {
    switch (shape % 4) {
      case 0: input[i] = level; break;
      case 1: input[i] = (i & 1) ? -level : level; break;
      case 2: input[i] = level * static_cast<float>(std::sin(static_cast<double>(i) * 0.01 * (shape + 1))); break;
      default: input[i] = i == 0 ? level : 0.0f; break;
    }
  }
  std::vector<float> output(samples + 8, kCanary);
  const KREL_DSP_DESCRIPTION_EX &d = unit->mDescription;
  const bool nullInput = (shape & 0xF0) == 0xF0;
  unit->mState.instance = unit;
  FUZZ_CHECK(d.read(&unit->mState, nullInput ? nullptr : input.data(), output.data(), frames, channels, channels) ==
             KREL_OK);
  for (size_t i = samples; i < output.size(); ++i) FUZZ_CHECK(output[i] == kCanary);
  if (nullInput)
    for (float v : output) FUZZ_CHECK(v == kCanary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzReader in(data, size);
  Krel::SystemI *sys = system();
  const int systemRate = sys->outputRate;
  const KREL_DSP_DESCRIPTION_EX *record = kUnits[in.Byte() % kUnitCount]();
  sys->outputRate = kRates[in.Byte() % (sizeof kRates / sizeof kRates[0])];
  Krel::DSPI *unit = nullptr;
  if (sys->createDSP(record, &unit) != KREL_OK) return 0;
  const KREL_DSP_DESCRIPTION_EX &d = unit->mDescription;
  for (int op = 0; op < kMaxOps && !in.AtEnd(); ++op) {
    const uint8_t kind = in.Byte();
    const int index = static_cast<int8_t>(in.Byte()) % 16;
    switch (kind % 6) {
      case 0:
        unit->setParameter(index, in.Value(kValues, true));
        break;
      case 1:
        unit->mState.instance = unit;
        if (d.setParameter) {
          // A unit may refuse an index outside its table or a NaN with 37.
          const float value = in.Value(kValues, true);
          const KREL_RESULT result = d.setParameter(&unit->mState, index, value);
          FUZZ_CHECK(result == KREL_OK || (result == KREL_ERR_INVALID_PARAM &&
                                           (index < 0 || index >= d.numParameters || value != value)));
        }
        break;
      case 2:
      case 3:
        readBlock(in, unit);
        break;
      case 4:
        unit->reset();
        break;
      default: {
        char text[17];
        std::memset(text, 'x', sizeof text);
        float value = 0.0f;
        const int length = 1 + in.Byte() % 17;
        if (unit->getParameter(index, &value, text, length) == KREL_OK) {
          FUZZ_CHECK(std::memchr(text, '\0', static_cast<size_t>(length)) != nullptr);
        }
        break;
      }
    }
  }
  sys->freeUnit(unit);
  sys->outputRate = systemRate;
  return 0;
}
