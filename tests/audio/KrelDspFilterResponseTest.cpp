// Measured frequency responses of the filter units against references:
// scipy's Butterworth designs, the peaking gain at the EQ's centre, and
// sox's highpass and equalizer run on the same sines; the units driven
// directly and, as stepped sweeps in 16-bit files, through krel-render's
// --dsp. The references run as separate programs (never linked); a test
// skips when one is missing.
#include "audio/src/krel_dsp_highpass.h"
#include "audio/src/krel_dsp_lowpass.h"
#include "audio/src/krel_dsp_parameq.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelFilterHarness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace Krel {
namespace {

constexpr int kRate = 44100;
constexpr size_t kSettle = 16384;
constexpr size_t kWindow = 16384;

// The amplitude of `frequency` in y[from..] by least squares on sin and cos.
double amplitudeAt(const std::vector<float> &y, size_t from, double frequency, double rate) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < y.size(); ++i) {
    const double p = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    const double s = std::sin(p), c = std::cos(p);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    ys += y[i] * s;
    yc += y[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  return std::sqrt(a * a + b * b);
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Gain in dB of a freshly made unit at `frequency`, after `configure`.
template <class Configure>
double unitGainDb(const KREL_DSP_DESCRIPTION_EX *record, double frequency, Configure configure) {
  FilterHarness h(record, kRate);
  EXPECT_TRUE(h.ok());
  configure(h);
  const std::vector<float> in = sine(frequency, kRate, kSettle + kWindow);
  const std::vector<float> out = h.runBlocks(in, 1024);
  return db(amplitudeAt(out, kSettle, frequency, kRate) / amplitudeAt(in, kSettle, frequency, kRate));
}

std::vector<double> logFrequencies(double lo, double hi, int n) {
  std::vector<double> f(n);
  for (int i = 0; i < n; ++i) f[i] = lo * std::pow(hi / lo, static_cast<double>(i) / (n - 1));
  return f;
}

// A Python with scipy, or empty.
std::string scipyPython() {
  for (const char *p : {"python3", "/usr/bin/python3"}) {
    const std::string cmd = std::string(p) + " -c 'import scipy.signal' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return p;
  }
  return {};
}

// The magnitude in dB at each frequency of the filter (b, a) that `design`
// makes with scipy.signal's names (fs is the output rate).
std::vector<double> scipyDb(const std::string &python, const std::string &design, const std::vector<double> &freqs) {
  std::ostringstream script;
  script << "import numpy as np\nfrom scipy.signal import *\nfs = " << kRate << "\n" << design << "\n"
         << "f = np.array([";
  for (double f : freqs) script << f << ",";
  script << "])\nw, h = freqz(b, a, worN=f, fs=fs)\n"
         << "print(' '.join('%.9f' % v for v in 20*np.log10(np.abs(h))))\n";
  const std::string cmd = python + " -c \"" + script.str() + "\"";
  std::vector<double> out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  double v;
  while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
  pclose(p);
  return out;
}

std::vector<double> butterDb(const std::string &python, int order, double fc, const char *kind,
                             const std::vector<double> &freqs) {
  std::ostringstream design;
  design << "b, a = butter(" << order << ", " << fc << ", '" << kind << "', fs=fs)";
  return scipyDb(python, design.str(), freqs);
}

bool haveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// sox run over a raw float sine of `frequency`: the gain in dB.
double soxGainDb(const std::string &effect, double frequency) {
  // Low enough that sox's float output never clips after a boost.
  const std::vector<float> in = sine(frequency, kRate, kSettle + kWindow, 0.05);
  char inName[] = "/tmp/krel_filter_inXXXXXX";
  const int fd = mkstemp(inName);
  if (fd < 0) return NAN;
  close(fd);
  const std::string outName = std::string(inName) + ".out";
  {
    std::ofstream f(inName, std::ios::binary);
    f.write(reinterpret_cast<const char *>(in.data()), static_cast<std::streamsize>(in.size() * sizeof(float)));
  }
  const std::string cmd = "sox -t f32 -r " + std::to_string(kRate) + " -c 1 " + inName + " -t f32 " + outName + " " +
                          effect + " 2>/dev/null";
  std::vector<float> out;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(outName, std::ios::binary);
    float v;
    while (f.read(reinterpret_cast<char *>(&v), sizeof v)) out.push_back(v);
  }
  std::remove(inName);
  std::remove(outName.c_str());
  if (out.size() != in.size()) return NAN;
  return db(amplitudeAt(out, kSettle, frequency, kRate) / amplitudeAt(in, kSettle, frequency, kRate));
}

// A stepped sweep: one tone per frequency, each kSettle + kWindow frames,
// both channels alike, as a 16-bit stereo WAV file.
std::vector<uint8_t> sweepWave(const std::vector<double> &freqs, double amplitude) {
  const size_t segment = kSettle + kWindow;
  std::vector<uint8_t> data;
  for (double f : freqs) {
    for (size_t i = 0; i < segment; ++i) {
      const double v = amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / kRate);
      const int16_t q = static_cast<int16_t>(std::lround(v * 32767.0));
      for (int c = 0; c < 2; ++c) {
        data.push_back(static_cast<uint8_t>(q & 0xFF));
        data.push_back(static_cast<uint8_t>((q >> 8) & 0xFF));
      }
    }
  }
  return pcmWave(2, kRate, 16, data);
}

// The sweep rendered by krel-render with `dsp` options: each tone's gain in
// dB on the left channel (empty when the tool fails).
std::vector<double> renderSweepDb(const std::string &dsp, const std::vector<double> &freqs, double amplitude) {
  char dir[] = "/tmp/krel-response-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
  {
    const std::vector<uint8_t> wave = sweepWave(freqs, amplitude);
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char *>(wave.data()), static_cast<std::streamsize>(wave.size()));
  }
  std::vector<double> gains;
  const std::string cmd = std::string(KREL_RENDER_PATH) + " " + in + " " + out + " " + dsp;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t header = 68;  // the WAV writer's header
    const size_t segment = kSettle + kWindow;
    if (bytes.size() >= header + freqs.size() * segment * 4) {
      for (size_t t = 0; t < freqs.size(); ++t) {
        std::vector<float> left(segment);
        for (size_t i = 0; i < segment; ++i) {
          int16_t v;
          std::memcpy(&v, &bytes[header + ((t * segment + i) * 2) * 2], 2);
          left[i] = static_cast<float>(v) / 32767.0f;
        }
        gains.push_back(db(amplitudeAt(left, kSettle, freqs[t], kRate) / amplitude));
      }
    }
  }
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return gains;
}

TEST(KrelDspFilterResponse, LowpassAtResonanceOneIsFourthOrderButterworth) {
  const std::string python = scipyPython();
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is missing";
  const std::vector<double> freqs = logFrequencies(20.0, 0.45 * kRate, 20);
  for (double fc : {500.0, 5000.0, 15000.0}) {
    const std::vector<double> ref = butterDb(python, 4, fc, "lowpass", freqs);
    ASSERT_EQ(ref.size(), freqs.size());
    for (size_t i = 0; i < freqs.size(); ++i) {
      const double got = unitGainDb(DSPLowPass::getDescriptionRecord(), freqs[i],
                                    [fc](FilterHarness &h) { h.set(0, static_cast<float>(fc)); });
      EXPECT_NEAR(got, ref[i], 0.1) << "cutoff " << fc << " at " << freqs[i] << " Hz";
    }
  }
}

// Q 0.7071 lies below the table's minimum of 1: set through the callback.
void butterworthHighpass(FilterHarness &h, float fc) {
  h.set(0, fc);
  EXPECT_EQ(DSPHighPass::getDescriptionRecord()->setParameter(h.state(), 1, 0.7071f), KREL_OK);
}

TEST(KrelDspFilterResponse, HighpassAtButterworthQIsSecondOrderButterworth) {
  const std::string python = scipyPython();
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is missing";
  const std::vector<double> freqs = logFrequencies(20.0, 0.45 * kRate, 20);
  for (double fc : {200.0, 2000.0}) {
    const std::vector<double> ref = butterDb(python, 2, fc, "highpass", freqs);
    ASSERT_EQ(ref.size(), freqs.size());
    for (size_t i = 0; i < freqs.size(); ++i) {
      const double got = unitGainDb(DSPHighPass::getDescriptionRecord(), freqs[i],
                                    [fc](FilterHarness &h) { butterworthHighpass(h, static_cast<float>(fc)); });
      EXPECT_NEAR(got, ref[i], 0.1) << "cutoff " << fc << " at " << freqs[i] << " Hz";
    }
  }
  // A resonance above 1: the bilinear transform of s^2 / (s^2 + s wc / Q +
  // wc^2) pre-warped at the cutoff.
  const std::vector<double> ref = scipyDb(
      python, "wc = 2 * fs * np.tan(np.pi * 3000 / fs)\nb, a = bilinear([1, 0, 0], [1, wc / 4.0, wc * wc], fs)", freqs);
  ASSERT_EQ(ref.size(), freqs.size());
  for (size_t i = 0; i < freqs.size(); ++i) {
    const double got = unitGainDb(DSPHighPass::getDescriptionRecord(), freqs[i], [](FilterHarness &h) {
      h.set(0, 3000.0f);
      h.set(1, 4.0f);
    });
    EXPECT_NEAR(got, ref[i], 0.1) << "Q 4 at " << freqs[i] << " Hz";
  }
}

// The gain parameter is the peaking design's A: the centre's amplitude is
// A squared, 40 log10(A) dB.
TEST(KrelDspFilterResponse, EqGainAtCentre) {
  struct Case {
    float center, octaves, gain;
  };
  const Case cases[] = {{1000, 1, 3}, {1000, 2, 0.5f}, {8000, 1, 0.05f}, {300, 0.2f, 2}, {12000, 5, 1.5f}};
  for (const Case &k : cases) {
    const double got = unitGainDb(DSPParamEQ::getDescriptionRecord(), k.center, [&k](FilterHarness &h) {
      h.set(0, k.center);
      h.set(1, k.octaves);
      h.set(2, k.gain);
    });
    EXPECT_NEAR(got, 40.0 * std::log10(k.gain), 0.1) << k.center << " Hz, " << k.octaves << " oct, gain " << k.gain;
  }
}

TEST(KrelDspFilterResponse, SoxHighpassAndEqualizerAgree) {
  if (!haveSox()) GTEST_SKIP() << "sox is missing";
  for (double f : logFrequencies(50.0, 18000.0, 8)) {
    const double ours =
        unitGainDb(DSPHighPass::getDescriptionRecord(), f, [](FilterHarness &h) { butterworthHighpass(h, 1000.0f); });
    EXPECT_NEAR(ours, soxGainDb("highpass -2 1000", f), 1.0) << f << " Hz";
  }
  // Octaves act as 1/Q; sox's dB gain is 40 log10(A).
  const float gain = 2.5f, octaves = 1.0f;
  for (double f : logFrequencies(100.0, 12000.0, 8)) {
    const double ours = unitGainDb(DSPParamEQ::getDescriptionRecord(), f, [&](FilterHarness &h) {
      h.set(0, 2000.0f);
      h.set(1, octaves);
      h.set(2, gain);
    });
    std::ostringstream effect;
    effect << "equalizer 2000 " << 1.0 / octaves << "q " << 40.0 * std::log10(gain);
    EXPECT_NEAR(ours, soxGainDb(effect.str(), f), 1.0) << f << " Hz";
  }
}

#ifdef KREL_RENDER_PATH
// Through krel-render the output is 16-bit and undithered, so the error of
// a quiet tone is correlated with it: tones that come out above -40 dBFS
// are held to 0.1 dB, those above -70 dBFS to 1 dB, quieter ones only to
// staying below -60 dBFS (the direct-drive tests cover them to 0.1 dB).
void expectSweepNear(const std::vector<double> &got, const std::vector<double> &ref, const std::vector<double> &freqs,
                     double amplitude, const char *what) {
  const double level = db(amplitude);
  ASSERT_EQ(got.size(), freqs.size()) << what;
  ASSERT_EQ(ref.size(), freqs.size()) << what;
  for (size_t i = 0; i < freqs.size(); ++i) {
    const double out = ref[i] + level;
    if (out > -70.0) {
      EXPECT_NEAR(got[i], ref[i], out > -40.0 ? 0.1 : 1.0) << what << " at " << freqs[i] << " Hz";
    } else {
      EXPECT_LT(got[i] + level, -60.0) << what << " at " << freqs[i] << " Hz";
    }
  }
}

TEST(KrelDspFilterResponse, RenderedSweepsMatchScipy) {
  const std::string python = scipyPython();
  if (python.empty()) GTEST_SKIP() << "python3 with scipy is missing";
  const std::vector<double> freqs = logFrequencies(20.0, 0.45 * kRate, 16);
  expectSweepNear(renderSweepDb("--dsp lowpass:0=2000,1=1", freqs, 0.9), butterDb(python, 4, 2000, "lowpass", freqs), freqs,
                  0.9, "lowpass 2000");
  // The table's Q starts at 1: the highpass at Q 2 against the bilinear
  // transform of s^2 / (s^2 + s wc / Q + wc^2) pre-warped at the cutoff.
  const std::string highpass =
      "wc = 2 * fs * np.tan(np.pi * 3000 / fs)\nb, a = bilinear([1, 0, 0], [1, wc / 2.0, wc * wc], fs)";
  expectSweepNear(renderSweepDb("--dsp highpass:0=3000,1=2", freqs, 0.3), scipyDb(python, highpass, freqs), freqs,
                  0.3, "highpass 3000, Q 2");
  // Quiet enough that the 12 dB boost stays inside 16 bits.
  const std::vector<double> centre = renderSweepDb("--dsp parameq:0=1000,1=1,2=2", {1000.0}, 0.2);
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_NEAR(centre[0], 40.0 * std::log10(2.0), 0.1);
}

TEST(KrelDspFilterResponse, RenderedCopiesAndSilences) {
  const std::vector<double> freqs = {100.0, 3000.0};
  const std::vector<double> copied = renderSweepDb("--dsp lowpasssimple:0=22000", freqs, 0.9);
  ASSERT_EQ(copied.size(), 2u);
  for (double g : copied) EXPECT_NEAR(g, 0.0, 0.01);
  const std::vector<double> silenced = renderSweepDb("--dsp lowpasssimple:0=22000 --dsp highpasssimple:0=22000", freqs, 0.9);
  ASSERT_EQ(silenced.size(), 2u);
  for (double g : silenced) EXPECT_TRUE(std::isinf(g) && g < 0) << g;
  // An unknown unit or parameter index, or a bad value, exits 2.
  for (const char *bad : {"--dsp nosuch", "--dsp lowpass:2=1", "--dsp lowpass:0=x", "--dsp lowpass:0"}) {
    const std::string cmd = std::string(KREL_RENDER_PATH) + " /dev/null /dev/null " + bad + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
  }
}
#endif

}  // namespace
}  // namespace Krel
