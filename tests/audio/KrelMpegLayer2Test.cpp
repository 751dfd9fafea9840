// MPEG layer II: the allocation table choice by rate, bitrate and mode,
// the subband samples of hand-built frames against the dequantisation
// constants of the quantisation classes, bad frames, whole twolame and
// ffmpeg encodes decoded frame by frame against ffmpeg's and mpg123's
// decodes, and the output stride.
#include "audio/src/krel_mpeg_decoder.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelMpegCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Krel {
namespace {

// Bits most significant first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bit = 0;
  void put(int count, uint32_t value) {
    for (int i = count - 1; i >= 0; --i) {
      if (bit / 8 >= bytes.size()) bytes.push_back(0);
      if ((value >> i) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit & 7));
      ++bit;
    }
  }
};

// A layer II header: MPEG-1 unless `lsf`; rate bits 0 (44.1/22.05 kHz),
// 1 (48/24) or 2 (32/16); mode 0-3.
MpegHeader layer2Header(int lsf, int rateBits, int bitrateIndex, int mode, int modeExtension, int crc = 0) {
  uint8_t bytes[4] = {0xFF, static_cast<uint8_t>(lsf ? 0xF5 : 0xFD), 0, 0};
  if (crc) bytes[1] &= 0xFE;
  bytes[2] = static_cast<uint8_t>(bitrateIndex << 4 | rateBits << 2);
  bytes[3] = static_cast<uint8_t>(mode << 6 | modeExtension << 4);
  MpegHeaderContext context;
  context.flags = MPEG_FLAG_BANK;  // any layer II mode and bitrate
  MpegHeader h;
  EXPECT_EQ(MpegDecoder_DecodeHeader(bytes, context, &h), KREL_OK);
  EXPECT_TRUE(h.checkInvariants());
  return h;
}

struct Layer2Samples {
  float s[2][36][32];
};

std::unique_ptr<MpegDecoder> newDecoder() {
  std::unique_ptr<MpegDecoder> decoder(new MpegDecoder());
  decoder->reset();
  return decoder;
}

// The table choice: subbands coded and the joint-stereo bound, by sample
// rate, bitrate per channel and mode.
TEST(KrelMpegLayer2, TableChoiceByRateBitrateAndMode) {
  struct Case {
    int lsf, rateBits, bitrateIndex, mode, modeExtension;
    int sblimit, jsbound;
  };
  // MPEG-1 layer II bitrate indices: 1=32 2=48 3=56 5=80 6=96 10=192 14=384.
  const Case cases[] = {
      {0, 0, 10, 3, 0, 30, 30},  // 44.1 kHz mono 192: table b
      {0, 0, 14, 0, 0, 30, 30},  // 44.1 stereo 384 (192 per channel): b
      {0, 1, 14, 0, 0, 27, 27},  // 48 stereo 384: a
      {0, 1, 6, 3, 0, 27, 27},   // 48 mono 96: a
      {0, 2, 6, 3, 0, 30, 30},   // 32 mono 96: b
      {0, 0, 5, 3, 0, 27, 27},   // 44.1 mono 80: a
      {0, 0, 3, 3, 0, 27, 27},   // 44.1 mono 56: a
      {0, 2, 10, 0, 0, 30, 30},  // 32 stereo 192 (96 per channel): b
      {0, 0, 2, 3, 0, 8, 8},     // 44.1 mono 48: c
      {0, 1, 1, 3, 0, 8, 8},     // 48 mono 32: c
      {0, 2, 2, 3, 0, 12, 12},   // 32 mono 48: d
      {0, 0, 6, 0, 0, 8, 8},     // 44.1 stereo 96 (48 per channel): c
      {0, 2, 6, 2, 0, 12, 12},   // 32 dual channel 96: d
      {0, 0, 8, 1, 0, 27, 4},    // 44.1 joint 128 (64 per channel): a, bound 4
      {0, 0, 8, 1, 1, 27, 8},
      {0, 0, 8, 1, 2, 27, 12},
      {0, 0, 8, 1, 3, 27, 16},
      {0, 1, 6, 1, 3, 8, 8},     // bound past the limit of table c
      {1, 0, 8, 0, 0, 30, 30},   // 22.05 kHz: the lsf table at every bitrate
      {1, 2, 1, 3, 0, 30, 30},
      {1, 1, 14, 1, 1, 30, 8},
  };
  for (const Case &c : cases) {
    const MpegHeader h = layer2Header(c.lsf, c.rateBits, c.bitrateIndex, c.mode, c.modeExtension);
    std::vector<uint8_t> body(static_cast<size_t>(h.frameSize), 0);
    auto decoder = newDecoder();
    decoder->header = h;
    auto samples = std::make_unique<Layer2Samples>();
    EXPECT_EQ(decoder->layer2Samples(body.data(), h.frameSize, samples->s), KREL_OK);
    SCOPED_TRACE(testing::Message() << "lsf " << c.lsf << " rate " << c.rateBits << " bitrate " << c.bitrateIndex
                                    << " mode " << c.mode << "/" << c.modeExtension);
    EXPECT_EQ(decoder->sblimit, c.sblimit);
    EXPECT_EQ(decoder->jsbound, c.jsbound);
    EXPECT_TRUE(decoder->checkInvariants());
  }
}

// The standard's dequantisation constants C and D by number of steps.
struct ClassConstants {
  int levels;
  double c, d;
};
const ClassConstants kConstants[] = {
    {3, 1.33333333333, 0.5},         {5, 1.6, 0.5},
    {7, 1.14285714286, 0.25},        {9, 1.77777777777, 0.5},
    {15, 1.06666666666, 0.125},      {31, 1.03225806452, 0.0625},
    {63, 1.01587301587, 0.03125},    {127, 1.00787401575, 0.015625},
    {16383, 1.00006103888, 0.00012207031}, {65535, 1.00001525902, 0.00003051758},
};

// Sample value of code `v` (one sample) of an L-step class at scale factor j.
double dequantised(int levels, int v, int j) {
  const ClassConstants *k = nullptr;
  for (const ClassConstants &c : kConstants) {
    if (c.levels == levels) k = &c;
  }
  EXPECT_NE(k, nullptr) << levels;
  if (!k) return 0.0;
  int bits = 0;
  while ((1 << bits) < levels) ++bits;
  const double fraction = static_cast<double>(v) / (1 << (bits - 1)) - 1.0;
  return k->c * (fraction + k->d) * std::pow(2.0, 1.0 - j / 3.0);
}

// One coded subband of a hand-built frame: its allocation index and the
// steps that index means (per channel; above the bound channel 0's are
// shared), the scale-factor selection and the scale factors sent.
struct CodedSubband {
  int sb;
  int index[2];
  int levels[2];
  int scfsi[2];
  int sent[2][3];
};

// Scale factor of each granule part from the ones sent under `scfsi`.
void partScales(int scfsi, const int sent[3], int out[3]) {
  switch (scfsi) {
    case 0: out[0] = sent[0], out[1] = sent[1], out[2] = sent[2]; break;
    case 1: out[0] = out[1] = sent[0], out[2] = sent[1]; break;
    case 2: out[0] = out[1] = out[2] = sent[0]; break;
    default: out[0] = sent[0], out[1] = out[2] = sent[1]; break;
  }
}
int sentCount(int scfsi) { return scfsi == 0 ? 3 : scfsi == 2 ? 1 : 2; }

// Allocation code widths of tables a/b by subband.
int nbalAB(int sb) { return sb < 11 ? 4 : sb < 23 ? 3 : 2; }

struct BuiltFrame {
  std::vector<uint8_t> body;
  std::vector<float> expected;  // [ch][36][32]
};

// A frame body of table b (sblimit 30) with the subbands given and
// granule codes made from the granule and subband numbers; the expected
// samples from the constants above.
BuiltFrame buildFrame(const MpegHeader &h, int jsbound, const std::vector<CodedSubband> &coded, int crc) {
  const int channels = h.channels;
  const CodedSubband *at[32] = {};
  for (const CodedSubband &c : coded) at[c.sb] = &c;
  auto indexOf = [&](int sb, int ch) { return at[sb] ? at[sb]->index[sb < jsbound ? ch : 0] : 0; };
  auto levelsOf = [&](int sb, int ch) { return at[sb] ? at[sb]->levels[sb < jsbound ? ch : 0] : 0; };
  BitWriter w;
  if (crc) w.put(16, 0xBEEF);
  for (int sb = 0; sb < 30; ++sb) {
    for (int ch = 0; ch < (sb < jsbound ? channels : 1); ++ch) w.put(nbalAB(sb), static_cast<uint32_t>(indexOf(sb, ch)));
  }
  for (int sb = 0; sb < 30; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (indexOf(sb, ch)) w.put(2, static_cast<uint32_t>(at[sb]->scfsi[ch]));
    }
  }
  for (int sb = 0; sb < 30; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (!indexOf(sb, ch)) continue;
      for (int i = 0; i < sentCount(at[sb]->scfsi[ch]); ++i) w.put(6, static_cast<uint32_t>(at[sb]->sent[ch][i]));
    }
  }
  BuiltFrame f;
  f.expected.assign(2 * 36 * 32, 0.0f);
  for (int gr = 0; gr < 12; ++gr) {
    for (int sb = 0; sb < 30; ++sb) {
      for (int ch = 0; ch < (sb < jsbound ? channels : 1); ++ch) {
        const int levels = levelsOf(sb, ch);
        if (!levels) continue;
        int v[3];
        for (int i = 0; i < 3; ++i) v[i] = (gr * 5 + sb * 3 + i * 7 + ch) % levels;
        if (levels == 3 || levels == 5 || levels == 9) {
          int bits = levels == 3 ? 5 : levels == 5 ? 7 : 10;
          w.put(bits, static_cast<uint32_t>(v[0] + levels * v[1] + levels * levels * v[2]));
        } else {
          int bits = 0;
          while ((1 << bits) < levels) ++bits;
          for (int i = 0; i < 3; ++i) w.put(bits, static_cast<uint32_t>(v[i]));
        }
        const int last = sb < jsbound ? ch : channels - 1;
        for (int target = ch; target <= last; ++target) {
          int scales[3];
          partScales(at[sb]->scfsi[target], at[sb]->sent[target], scales);
          for (int i = 0; i < 3; ++i) {
            f.expected[(static_cast<size_t>(target) * 36 + gr * 3 + i) * 32 + sb] =
                static_cast<float>(dequantised(levels, v[i], scales[gr / 4]));
          }
        }
      }
    }
  }
  f.body = w.bytes;
  f.body.resize(static_cast<size_t>(h.frameSize), 0);
  return f;
}

// Hand-built frames decode to the standard's dequantised values: every
// kind of class (grouped 3/5/9 steps, plain codes up to 16 bits), every
// scale-factor selection, the CRC word skipped, and joint stereo sharing
// allocation and codes above the bound while each channel keeps its scale
// factors.
TEST(KrelMpegLayer2, HandBuiltFramesDequantise) {
  const std::vector<CodedSubband> mono = {
      {0, {1, 0}, {3, 0}, {0, 0}, {{0, 1, 2}, {}}},        {1, {2, 0}, {7, 0}, {1, 0}, {{5, 9, 0}, {}}},
      {2, {15, 0}, {65535, 0}, {2, 0}, {{12, 0, 0}, {}}},  {3, {2, 0}, {5, 0}, {3, 0}, {{20, 62, 0}, {}}},
      {4, {4, 0}, {9, 0}, {0, 0}, {{30, 31, 32}, {}}},     {5, {8, 0}, {127, 0}, {0, 0}, {{3, 4, 5}, {}}},
      {10, {15, 0}, {65535, 0}, {1, 0}, {{40, 41, 0}, {}}}, {11, {6, 0}, {31, 0}, {2, 0}, {{44, 0, 0}, {}}},
      {12, {5, 0}, {15, 0}, {0, 0}, {{1, 2, 3}, {}}},      {23, {3, 0}, {65535, 0}, {3, 0}, {{50, 51, 0}, {}}},
      {24, {1, 0}, {3, 0}, {0, 0}, {{55, 56, 57}, {}}},    {29, {2, 0}, {5, 0}, {2, 0}, {{6, 0, 0}, {}}},
  };
  const std::vector<CodedSubband> joint = {
      {0, {1, 0}, {3, 0}, {0, 0}, {{0, 1, 2}, {}}},
      {3, {4, 2}, {9, 5}, {2, 1}, {{7, 0, 0}, {9, 10, 0}}},
      {5, {3, 0}, {7, 0}, {0, 3}, {{3, 4, 5}, {13, 14, 0}}},
      {12, {7, 0}, {65535, 0}, {2, 1}, {{22, 0, 0}, {23, 24, 0}}},
      {20, {2, 0}, {5, 0}, {1, 0}, {{8, 9, 0}, {10, 11, 12}}},
  };
  struct Case {
    const char *name;
    int mode, modeExtension, bitrateIndex, crc, jsbound;
    const std::vector<CodedSubband> *coded;
  };
  // 44.1 kHz, 160 kbit/s per channel: table b.
  const Case cases[] = {
      {"mono", 3, 0, 9, 0, 30, &mono},
      {"mono with CRC", 3, 0, 9, 1, 30, &mono},
      {"joint stereo, bound 4", 1, 0, 13, 0, 4, &joint},
      {"joint stereo, bound 16", 1, 3, 13, 0, 16, &joint},
      {"stereo", 0, 0, 13, 1, 30, &joint},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const MpegHeader h = layer2Header(0, 0, c.bitrateIndex, c.mode, c.modeExtension, c.crc);
    const BuiltFrame f = buildFrame(h, c.jsbound, *c.coded, c.crc);
    ASSERT_EQ(f.body.size(), static_cast<size_t>(h.frameSize)) << "frame overfull";
    auto decoder = newDecoder();
    decoder->header = h;
    auto samples = std::make_unique<Layer2Samples>();
    ASSERT_EQ(decoder->layer2Samples(f.body.data(), h.frameSize, samples->s), KREL_OK);
    EXPECT_EQ(decoder->sblimit, 30);
    EXPECT_EQ(decoder->jsbound, c.jsbound);
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch) {
      for (int slot = 0; slot < 36; ++slot) {
        for (int sb = 0; sb < 32; ++sb) {
          const float want = f.expected[(static_cast<size_t>(ch) * 36 + slot) * 32 + sb];
          const float got = samples->s[ch][slot][sb];
          if (std::fabs(got - want) > 1e-6f * (1.0f + std::fabs(want)) && mismatches++ < 5) {
            ADD_FAILURE() << "channel " << ch << " slot " << slot << " subband " << sb << ": " << got << " want "
                          << want;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Bad frames give 19: codes running past the body, a group code beyond
// the class's triples, a body shorter than its CRC word. The samples are
// left silent, and the next good frame decodes.
TEST(KrelMpegLayer2, BadFramesFail) {
  const std::vector<CodedSubband> coded = {
      {0, {1, 0}, {3, 0}, {0, 0}, {{0, 1, 2}, {}}},
      {3, {2, 0}, {5, 0}, {0, 0}, {{0, 1, 2}, {}}},
      {4, {4, 0}, {9, 0}, {0, 0}, {{0, 1, 2}, {}}},
      {10, {15, 0}, {65535, 0}, {0, 0}, {{0, 1, 2}, {}}},
  };
  const MpegHeader h = layer2Header(0, 0, 9, 3, 0);
  const BuiltFrame good = buildFrame(h, 30, coded, 0);
  // Bit offset of granule 0: allocation 94 bits, scfsi 8, scale factors 72.
  const size_t granule0 = 94 + 8 + 72;
  struct Case {
    const char *name;
    int size;
    size_t bit;  // where `count` bits of `value` are patched in, or 0
    int count;
    uint32_t value;
  };
  const Case cases[] = {
      {"cut inside the granules", 40, 0, 0, 0},
      {"cut inside the allocation", 5, 0, 0, 0},
      {"3-step code 27", 0, granule0, 5, 27},
      {"3-step code 31", 0, granule0, 5, 31},
      {"5-step code 125", 0, granule0 + 5, 7, 125},
      {"9-step code 729", 0, granule0 + 12, 10, 729},
      {"9-step code 1023", 0, granule0 + 12, 10, 1023},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> body = good.body;
    for (int i = 0; i < c.count; ++i) {
      const size_t bit = c.bit + static_cast<size_t>(i);
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
      if ((c.value >> (c.count - 1 - i)) & 1) {
        body[bit / 8] |= mask;
      } else {
        body[bit / 8] &= static_cast<uint8_t>(~mask);
      }
    }
    auto decoder = newDecoder();
    decoder->header = h;
    auto samples = std::make_unique<Layer2Samples>();
    const int size = c.size ? c.size : h.frameSize;
    std::memset(samples->s, 0x55, sizeof(samples->s));
    EXPECT_EQ(decoder->layer2Samples(body.data(), size, samples->s), KREL_ERR_FILE_BAD);
    EXPECT_TRUE(decoder->checkInvariants());
    int loud = 0;
    for (const auto &channel : samples->s) {
      for (const auto &slot : channel) {
        for (float v : slot) loud += v != 0.0f;
      }
    }
    EXPECT_EQ(loud, 0);
    ASSERT_EQ(decoder->layer2Samples(good.body.data(), h.frameSize, samples->s), KREL_OK);
    EXPECT_FLOAT_EQ(samples->s[0][0][0], good.expected[0]);
    EXPECT_FLOAT_EQ(samples->s[0][35][10], good.expected[35 * 32 + 10]);
  }
  const MpegHeader withCrc = layer2Header(0, 0, 9, 3, 0, 1);
  auto decoder = newDecoder();
  decoder->header = withCrc;
  auto samples = std::make_unique<Layer2Samples>();
  EXPECT_EQ(decoder->layer2Samples(good.body.data(), 1, samples->s), KREL_ERR_FILE_BAD);
  EXPECT_EQ(decoder->layer2Samples(nullptr, 0, samples->s), KREL_ERR_FILE_BAD);
}

// A layer II encode of a few partials with a slow vibrato and a little
// noise, different on the two channels, by twolame or ffmpeg's mp2
// encoder, at *path; empty when a tool is missing or fails.
std::vector<uint8_t> encodeLayer2(const std::string &tool, int rate, int channels, const std::string &options,
                                  std::string *path) {
  if (!haveTool(tool.c_str()) || !haveTool("ffmpeg")) return {};
  const std::string dir = makeTempDir();
  const std::string wav = dir + "/in.wav";
  *path = dir + "/out.mp2";
  const std::string left = "0.3*sin(2*PI*220*t+2*sin(2*PI*5*t))+0.2*sin(2*PI*1330*t)*sin(2*PI*0.7*t)+0.08*sin(2*PI*5100*t)+0.02*"
                           "(random(0)-0.5)";
  const std::string right = "0.25*sin(2*PI*330*t)+0.25*sin(2*PI*2200*t+sin(2*PI*3*t))+0.05*sin(2*PI*9000*t)+0.02*(random(1)-0.5)";
  const std::string expr = channels == 2 ? left + "|" + right : left;
  const std::string make = "ffmpeg -v quiet -y -f lavfi -i \"aevalsrc=" + expr + ":s=" + std::to_string(rate) +
                           ":d=2\" -c:a pcm_s16le " + wav;
  if (!runCommand(make)) return {};
  const std::string encode = tool == "twolame" ? "twolame --quiet " + options + " " + wav + " " + *path
                                               : "ffmpeg -v quiet -y -i " + wav + " -c:a mp2 " + options + " -f mp2 " + *path;
  if (!runCommand(encode)) return {};
  return readFileBytes(*path);
}

// Whole encodes across the sample rates, channel modes and bitrates of
// every allocation table (a: 56-80 kbit/s per channel, and 48 kHz above;
// b: 96 and above at 44.1 and 32 kHz; c: 32-48 at 44.1 and 48 kHz; d: 32-48
// at 32 kHz; the lsf table), with CRC, padding and variable bitrate,
// decoded frame by frame: 1152 samples per frame, within 1 LSB RMS and 4
// LSB peak of ffmpeg's mp2float and of mpg123.
TEST(KrelMpegLayer2, EncodesMatchReferenceDecoders) {
  if (!haveTool("twolame") || !haveTool("ffmpeg")) GTEST_SKIP() << "twolame or ffmpeg is not installed";
  struct Case {
    const char *tool;
    int rate, channels;
    const char *options;
  };
  const Case cases[] = {
      {"twolame", 44100, 2, "-b 192 -m s"},      // b
      {"twolame", 44100, 2, "-b 128 -m j"},      // a, joint stereo
      {"twolame", 48000, 2, "-b 384 -m j"},      // a at 48 kHz
      {"twolame", 32000, 2, "-b 160 -m s -p"},   // a at 32 kHz, CRC
      {"twolame", 32000, 1, "-b 192 -m m"},      // b
      {"twolame", 44100, 1, "-b 32 -m m"},       // c
      {"twolame", 48000, 2, "-b 64 -m s"},       // c
      {"twolame", 32000, 1, "-b 48 -m m"},       // d
      {"twolame", 32000, 2, "-b 96 -m d"},       // d, dual channel
      {"twolame", 44100, 2, "-b 224 -m j -d"},   // padding
      {"twolame", 44100, 2, "-v -V 5 -m j"},     // a bitrate per frame
      {"twolame", 16000, 1, "-b 32 -m m"},       // lsf
      {"twolame", 22050, 2, "-b 64 -m j"},
      {"twolame", 24000, 2, "-b 160 -m s -p"},
      {"ffmpeg", 44100, 2, "-b:a 224k"},
      {"ffmpeg", 48000, 1, "-b:a 64k"},
      {"ffmpeg", 22050, 2, "-b:a 96k"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.tool << " " << c.rate << " Hz " << c.channels << " channels " << c.options);
    std::string path;
    const std::vector<uint8_t> data = encodeLayer2(c.tool, c.rate, c.channels, c.options, &path);
    ASSERT_FALSE(data.empty());
    const MpegDecoded ours = mpegDecodeAll(data);
    ASSERT_EQ(ours.channels, c.channels);
    ASSERT_EQ(ours.rate, c.rate);
    ASSERT_GT(ours.frames, 20);
    EXPECT_EQ(ours.failures, 0);
    EXPECT_EQ(ours.samples.size(), static_cast<size_t>(ours.frames) * 1152 * static_cast<size_t>(ours.channels));
    for (const char *program : {"ffmpeg", "mpg123"}) {
      const std::vector<int16_t> reference = mpegReferenceDecode(program, path, 2);
      if (reference.empty()) {
        EXPECT_STREQ(program, "mpg123") << "ffmpeg did not decode";
        continue;
      }
      // Layer II decoders share the synthesis delay: a small window finds the lag.
      const MpegComparison d = mpegCompareAligned(ours.samples, reference, ours.channels, 64, 4096);
      ASSERT_TRUE(d.valid) << program;
      EXPECT_GT(d.compared, static_cast<size_t>(ours.frames - 2) * 1152) << program;
      EXPECT_LE(d.rms, 1.0) << program << " lag " << d.lag;
      EXPECT_LE(d.peak, 4) << program << " lag " << d.lag << " rms " << d.rms;
    }
  }
}

// Output with a stride above the channel count (the wave format's channel
// count above 2) writes the same samples at n x stride + c and leaves the
// slots between alone; stride 1 keeps the left channel alone; a frame that
// fails writes nothing and produces 0.
TEST(KrelMpegLayer2, StrideAndFailedFrames) {
  if (!haveTool("twolame") || !haveTool("ffmpeg")) GTEST_SKIP() << "twolame or ffmpeg is not installed";
  std::string path;
  const std::vector<uint8_t> data = encodeLayer2("twolame", 48000, 2, "-b 256 -m j", &path);
  const std::vector<MpegWalkedFrame> frames = mpegWalkFrames(data);
  ASSERT_GT(frames.size(), 10u);
  auto packed = newDecoder();
  auto spread = newDecoder();
  auto left = newDecoder();
  std::vector<int16_t> a(1152 * 2);
  std::vector<int16_t> b(1152 * 6);
  std::vector<int16_t> l(1152 + 16, static_cast<int16_t>(0x1234));
  for (size_t i = 0; i < 10; ++i) {
    const MpegWalkedFrame &f = frames[i];
    int producedA = 0;
    int producedB = 0;
    std::fill(b.begin(), b.end(), static_cast<int16_t>(0x1234));
    ASSERT_EQ(packed->decodeFrame(f.header, &data[f.offset + 4], f.header.frameSize, a.data(), 2, &producedA), KREL_OK);
    ASSERT_EQ(spread->decodeFrame(f.header, &data[f.offset + 4], f.header.frameSize, b.data(), 6, &producedB), KREL_OK);
    int producedL = 0;
    ASSERT_EQ(left->decodeFrame(f.header, &data[f.offset + 4], f.header.frameSize, l.data(), 1, &producedL), KREL_OK);
    EXPECT_EQ(producedA, 1152 * 2 * 2);
    EXPECT_EQ(producedB, producedA);
    EXPECT_EQ(producedL, 1152 * 2);
    int differ = 0;
    for (int n = 0; n < 1152; ++n) differ += l[static_cast<size_t>(n)] != a[static_cast<size_t>(n * 2)];
    for (size_t n = 1152; n < l.size(); ++n) differ += l[n] != 0x1234;
    for (int n = 0; n < 1152; ++n) {
      for (int c = 0; c < 6; ++c) {
        const int16_t want = c < 2 ? a[static_cast<size_t>(n * 2 + c)] : static_cast<int16_t>(0x1234);
        differ += b[static_cast<size_t>(n * 6 + c)] != want;
      }
    }
    EXPECT_EQ(differ, 0) << "frame " << i;
  }
  // A cut frame: 19, nothing written, the size kept; the next frame plays.
  const MpegWalkedFrame &f = frames[10];
  std::fill(a.begin(), a.end(), static_cast<int16_t>(0x1234));
  int produced = -1;
  EXPECT_EQ(packed->decodeFrame(f.header, &data[f.offset + 4], 30, a.data(), 2, &produced), KREL_ERR_FILE_BAD);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(packed->lastFrameSize, 30);
  EXPECT_EQ(std::count(a.begin(), a.end(), static_cast<int16_t>(0x1234)), static_cast<long>(a.size()));
  const MpegWalkedFrame &next = frames[11];
  EXPECT_EQ(packed->decodeFrame(next.header, &data[next.offset + 4], next.header.frameSize, a.data(), 2, &produced),
            KREL_OK);
  EXPECT_EQ(produced, 1152 * 2 * 2);
  EXPECT_EQ(packed->lastFrameSize, next.header.frameSize);
  EXPECT_TRUE(packed->checkInvariants());
}

}  // namespace
}  // namespace Krel
