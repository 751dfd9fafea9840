// The MPEG frame decoder: the header check, the static tables, the bounded
// bit reader, the layer III framing (side information, bit reservoir, the
// granules' bit ranges) and scale factors over frames lame, twolame and
// ffmpeg make at test time and over frames patched to be bad; the
// antialias and the hybrid synthesis against a forward MDCT; the Huffman
// lookups over every code; the polyphase synthesis against the standard's
// matrixing; and whole layer III decodes against ffmpeg and mpg123.
#include "audio/src/krel_mpeg_decoder.h"
#include "audio/src/krel_mpeg_tables.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelMpegCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Krel {
namespace {

using WalkedFrame = MpegWalkedFrame;

std::vector<WalkedFrame> walkFrames(const std::vector<uint8_t> &data) { return mpegWalkFrames(data); }

// Writes `count` bits of `value` most significant first at bit `at`.
void setBits(std::vector<uint8_t> *bytes, size_t at, int count, uint32_t value) {
  for (int i = 0; i < count; ++i) {
    const size_t bit = at + static_cast<size_t>(i);
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
    if ((value >> (count - 1 - i)) & 1) {
      (*bytes)[bit / 8] |= mask;
    } else {
      (*bytes)[bit / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

// An encode of a two-tone signal at `rate` Hz with `channels` by `tool`
// (lame, twolame, or ffmpeg's mp2 encoder) with its options; empty when a
// tool is missing or fails.
std::vector<uint8_t> encodeFixture(const std::string &tool, int rate, int channels, const std::string &options) {
  if (!haveTool(tool.c_str()) || !haveTool("ffmpeg")) return {};
  const std::string dir = makeTempDir();
  const std::string wav = dir + "/in.wav";
  const std::string mp3 = dir + "/out.mp3";
  const std::string make = "ffmpeg -v quiet -y -f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)+0.3*sin(3150*2*PI*t):s=" +
                           std::to_string(rate) + ":d=1.5\" -ac " + std::to_string(channels) + " " + wav;
  if (!runCommand(make)) return {};
  std::string encode;
  if (tool == "lame") {
    // lame would resample low bitrates; keep the input's rate.
    char khz[16];
    std::snprintf(khz, sizeof(khz), "%g", rate / 1000.0);
    encode = "lame --silent --resample " + std::string(khz) + " " + options + " " + wav + " " + mp3;
  } else if (tool == "twolame") {
    encode = "twolame --quiet " + options + " " + wav + " " + mp3;
  } else {
    encode = "ffmpeg -v quiet -y -i " + wav + " -c:a mp2 " + options + " -f mp2 " + mp3;
  }
  if (!runCommand(encode)) return {};
  return readFileBytes(mp3);
}

std::vector<uint8_t> lameFixture(int rate, int channels, const std::string &options) {
  return encodeFixture("lame", rate, channels, options);
}

std::unique_ptr<MpegDecoder> newDecoder() {
  std::unique_ptr<MpegDecoder> decoder(new MpegDecoder());
  decoder->reset();
  return decoder;
}

const uint8_t *bodyOf(const std::vector<uint8_t> &data, const WalkedFrame &frame) { return &data[frame.offset + 4]; }

// ---------------------------------------------------------------------------
// Header check

struct HeaderCase {
  const char *name;
  uint8_t bytes[4];
  int lockedLayer;
  uint32_t flags;
  int bankChannels;
  int previousFrameSize;
  KREL_RESULT result;
  int layer, lsf, mpeg25, rate, kbps, channels, frameSize;
};

TEST(KrelMpegDecoder, HeaderCheckTable) {
  const HeaderCase cases[] = {
      {"mpeg1 l3 128k 44100 stereo", {0xFF, 0xFB, 0x90, 0x00}, 0, 0, 0, 0, KREL_OK, 3, 0, 0, 44100, 128, 2, 413},
      {"padding adds a byte", {0xFF, 0xFB, 0x92, 0x00}, 0, 0, 0, 0, KREL_OK, 3, 0, 0, 44100, 128, 2, 414},
      {"protected 320k 48000 mono", {0xFF, 0xFA, 0xE4, 0xC0}, 0, 0, 0, 0, KREL_OK, 3, 0, 0, 48000, 320, 1, 956},
      {"mpeg2 l3 64k 22050", {0xFF, 0xF3, 0x80, 0x40}, 0, 0, 0, 0, KREL_OK, 3, 1, 0, 22050, 64, 2, 204},
      {"mpeg2.5 l3 64k 8000", {0xFF, 0xE3, 0x88, 0xC0}, 0, 0, 0, 0, KREL_OK, 3, 1, 1, 8000, 64, 1, 572},
      {"mpeg1 l2 192k 44100", {0xFF, 0xFD, 0xA0, 0x00}, 0, 0, 0, 0, KREL_OK, 2, 0, 0, 44100, 192, 2, 622},
      {"mpeg2 l2 1152 samples a frame", {0xFF, 0xF5, 0x84, 0x00}, 0, 0, 0, 0, KREL_OK, 2, 1, 0, 24000, 64, 2, 380},
      {"no sync", {0xFF, 0xDB, 0x90, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"layer I", {0xFF, 0xFF, 0x90, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"reserved rate", {0xFF, 0xFB, 0x9C, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"free format", {0xFF, 0xFB, 0x00, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"bitrate 15", {0xFF, 0xFB, 0xF0, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"locked to layer III, layer II", {0xFF, 0xFD, 0xA0, 0x00}, 3, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"locked to layer III, layer III", {0xFF, 0xFB, 0x90, 0x00}, 3, 0, 0, 0, KREL_OK, 3, 0, 0, 44100, 128, 2, 413},
      {"l2 stereo 32k", {0xFF, 0xFD, 0x10, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"l2 stereo 80k", {0xFF, 0xFD, 0x50, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"l2 mono 32k", {0xFF, 0xFD, 0x10, 0xC0}, 0, 0, 0, 0, KREL_OK, 2, 0, 0, 44100, 32, 1, 100},
      {"l2 mono 224k", {0xFF, 0xFD, 0xB0, 0xC0}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"l2 stereo with a mode extension", {0xFF, 0xFD, 0xA0, 0x10}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"l2 joint stereo mode extension", {0xFF, 0xFD, 0xA0, 0x50}, 0, 0, 0, 0, KREL_OK, 2, 0, 0, 44100, 192, 2, 622},
      {"l2 bank data: 32k stereo passes", {0xFF, 0xFD, 0x10, 0x00}, 0, MPEG_FLAG_BANK, 2, 0, KREL_OK, 2, 0, 0, 44100, 32, 2, 100},
      {"l2 bank data: mode extension", {0xFF, 0xFD, 0xA0, 0x10}, 0, MPEG_FLAG_BANK, 2, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"l3 stereo mode extension passes", {0xFF, 0xFB, 0x90, 0x10}, 0, 0, 0, 0, KREL_OK, 3, 0, 0, 44100, 128, 2, 413},
      {"l2 mpeg2.5 160k 8000 too long", {0xFF, 0xE5, 0xE8, 0x00}, 0, 0, 0, 0, KREL_ERR_FORMAT, 0, 0, 0, 0, 0, 0, 0},
      {"l3 padded to 2", {0xFF, 0xFB, 0x90, 0x00}, 0, MPEG_FLAG_PAD2, 0, 0, KREL_OK, 3, 0, 0, 44100, 128, 2, 414},
      {"l3 padded to 4", {0xFF, 0xFB, 0x90, 0x00}, 0, MPEG_FLAG_PAD4, 0, 0, KREL_OK, 3, 0, 0, 44100, 128, 2, 416},
      {"l2 not padded by the l3 flags", {0xFF, 0xFD, 0xA0, 0x00}, 0, MPEG_FLAG_PAD4, 0, 0, KREL_OK, 2, 0, 0, 44100, 192, 2, 622},
      {"bank multichannel: previous larger", {0xFF, 0xFB, 0x90, 0x00}, 0, MPEG_FLAG_BANK, 6, 500, KREL_OK, 3, 0, 0, 44100, 128, 2, 508},
      {"bank multichannel: this one", {0xFF, 0xFB, 0x90, 0x00}, 0, MPEG_FLAG_BANK, 6, 100, KREL_OK, 3, 0, 0, 44100, 128, 2, 428},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.name);
    MpegHeaderContext context;
    context.lockedLayer = c.lockedLayer;
    context.flags = c.flags;
    context.bankChannels = c.bankChannels;
    context.previousFrameSize = c.previousFrameSize;
    MpegHeader h;
    ASSERT_EQ(MpegDecoder_DecodeHeader(c.bytes, context, &h), c.result);
    if (c.result != KREL_OK) continue;
    EXPECT_TRUE(h.checkInvariants());
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.lsf, c.lsf);
    EXPECT_EQ(h.mpeg25, c.mpeg25);
    EXPECT_EQ(h.sampleRate(), c.rate);
    EXPECT_EQ(h.bitrateKbps(), c.kbps);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.frameSize, c.frameSize);
    EXPECT_EQ(h.word, static_cast<uint32_t>(c.bytes[0]) << 24 | static_cast<uint32_t>(c.bytes[1]) << 16 |
                          static_cast<uint32_t>(c.bytes[2]) << 8 | c.bytes[3]);
    EXPECT_EQ(h.samplesPerFrame(), c.layer == 3 && c.lsf ? 576 : 1152);
  }
}

// Every frame lame, twolame and ffmpeg's mp2 encoder write is found by the
// header check, back to back to the end of the file, with the stream's
// layer, rate and channels.
TEST(KrelMpegDecoder, HeaderWalkCoversEncodedStreams) {
  if (!haveTool("lame") || !haveTool("twolame")) GTEST_SKIP() << "lame or twolame is not installed";
  struct Case {
    const char *tool;
    int rate, channels;
    const char *options;
    int layer, samples;
  } cases[] = {
      {"lame", 44100, 2, "-b 128 -m s", 3, 1152}, {"lame", 48000, 1, "-b 32 -m m", 3, 1152},
      {"lame", 32000, 2, "-V 2", 3, 1152},        {"lame", 22050, 2, "-b 64 -m j", 3, 576},
      {"lame", 16000, 1, "-b 24 -m m", 3, 576},   {"lame", 8000, 2, "-b 16", 3, 576},
      {"lame", 11025, 1, "-V 5", 3, 576},         {"twolame", 44100, 2, "-b 192", 2, 1152},
      {"twolame", 48000, 1, "-b 64 -m m", 2, 1152}, {"twolame", 24000, 2, "-b 64", 2, 1152},
      {"ffmpeg", 44100, 2, "-b:a 160k", 2, 1152},  {"ffmpeg", 32000, 1, "-b:a 96k", 2, 1152},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.rate) + " " + c.options);
    const std::vector<uint8_t> data = encodeFixture(c.tool, c.rate, c.channels, c.options);
    ASSERT_FALSE(data.empty());
    const std::vector<WalkedFrame> frames = walkFrames(data);
    ASSERT_GT(frames.size(), 10u);
    for (const WalkedFrame &f : frames) {
      EXPECT_EQ(f.header.layer, c.layer);
      EXPECT_EQ(f.header.sampleRate(), c.rate);
      EXPECT_EQ(f.header.channels, c.channels);
      EXPECT_EQ(f.header.samplesPerFrame(), c.samples);
    }
    for (size_t i = 1; i < frames.size(); ++i) {
      ASSERT_EQ(frames[i].offset, frames[i - 1].offset + 4 + static_cast<size_t>(frames[i - 1].header.frameSize));
    }
    EXPECT_EQ(frames.back().offset + 4 + static_cast<size_t>(frames.back().header.frameSize), data.size());
  }
}

// ---------------------------------------------------------------------------
// Static tables

TEST(KrelMpegDecoder, StaticTablesHoldTheirDefiningProperties) {
  const MpegTables &t = MpegDecoder_Tables();
  EXPECT_EQ(&t, &MpegDecoder_Tables());
  // x^(4/3): exact at cubes, increasing.
  EXPECT_FLOAT_EQ(t.power[8], 16.0f);
  EXPECT_FLOAT_EQ(t.power[27], 81.0f);
  EXPECT_FLOAT_EQ(t.power[8000], 160000.0f);
  for (int i = 1; i < 8207; ++i) ASSERT_GT(t.power[i], t.power[i - 1]);
  // Gain: 1 at 46, halves every 4 steps.
  EXPECT_FLOAT_EQ(t.gain[46], 1.0f);
  for (int i = 4; i < 378; ++i) ASSERT_NEAR(t.gain[i] * 2.0f / t.gain[i - 4], 1.0f, 1e-5f);
  // Antialias butterflies are rotations.
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(t.antialiasCs[i] * t.antialiasCs[i] + t.antialiasCa[i] * t.antialiasCa[i], 1.0f, 1e-6f);
    EXPECT_LT(t.antialiasCa[i], 0.0f);
  }
  // The stop window is the start window reversed; long windows meet the
  // time-domain aliasing condition w[i]^2 + w[i + 18]^2 = 1.
  for (int i = 0; i < 36; ++i) EXPECT_FLOAT_EQ(t.imdctWindow[3][i], t.imdctWindow[1][35 - i]);
  for (int i = 0; i < 18; ++i) {
    EXPECT_NEAR(t.imdctWindow[0][i] * t.imdctWindow[0][i] + t.imdctWindow[0][i + 18] * t.imdctWindow[0][i + 18], 1.0f,
                1e-6f);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(t.imdctWindow[2][i] * t.imdctWindow[2][i] + t.imdctWindow[2][i + 6] * t.imdctWindow[2][i + 6], 1.0f,
                1e-6f);
  }
  // Intensity: the two gains sum to 1 (MPEG-1); position 0 is all right,
  // 3 the middle, 6 all left.
  for (int pos = 0; pos < 7; ++pos) EXPECT_NEAR(t.intensity[0][pos] + t.intensity[1][pos], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(t.intensity[0][0], 0.0f);
  EXPECT_NEAR(t.intensity[0][3], 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(t.intensity[1][6], 0.0f);
  EXPECT_NEAR(t.intensityMs[0][3], 0.5f * std::sqrt(2.0f), 1e-6f);
  // lsf intensity: one side stays 1, the other falls by 2^(-1/4) or
  // 2^(-1/2) every two positions.
  for (int scale = 0; scale < 2; ++scale) {
    const float step = scale ? std::pow(2.0f, -0.5f) : std::pow(2.0f, -0.25f);
    EXPECT_FLOAT_EQ(t.intensityLsf[scale][0][0], 1.0f);
    EXPECT_FLOAT_EQ(t.intensityLsf[scale][1][0], 1.0f);
    for (int pos = 1; pos < 32; ++pos) {
      const float left = t.intensityLsf[scale][0][pos];
      const float right = t.intensityLsf[scale][1][pos];
      EXPECT_FLOAT_EQ(std::max(left, right), 1.0f);
      EXPECT_NEAR(std::min(left, right), std::pow(step, static_cast<float>((pos + 1) / 2)), 1e-6f);
      EXPECT_EQ(left < 1.0f, (pos & 1) == 1);
    }
  }
  // DCT cosines: 1 / (2 cos((2k+1) pi / 2N)), the last sqrt(1/2).
  EXPECT_NEAR(t.dctCos[0], 0.500602998f, 1e-6f);
  EXPECT_NEAR(t.dctCos[15], 10.19000812f, 1e-4f);
  EXPECT_NEAR(t.dctCos[16], 0.502419286f, 1e-6f);
  EXPECT_NEAR(t.dctCos[30], 0.707106781f, 1e-6f);
  // Group codes: each code is s0 + n s1 + n^2 s2, all triples distinct.
  std::set<int> seen;
  for (int c = 0; c < 729; ++c) {
    ASSERT_EQ(t.group9[c][0] + 9 * t.group9[c][1] + 81 * t.group9[c][2], c);
    seen.insert(t.group9[c][0] | t.group9[c][1] << 4 | t.group9[c][2] << 8);
  }
  EXPECT_EQ(seen.size(), 729u);
  for (int c = 0; c < 125; ++c) ASSERT_EQ(t.group5[c][0] + 5 * t.group5[c][1] + 25 * t.group5[c][2], c);
  for (int c = 0; c < 27; ++c) ASSERT_EQ(t.group3[c][0] + 3 * t.group3[c][1] + 9 * t.group3[c][2], c);
}

// ---------------------------------------------------------------------------
// Bit reader

TEST(KrelMpegDecoder, BitReaderReadsMsbFirstAndStopsAtTheEnd) {
  const uint8_t bytes[] = {0xA5, 0x3C, 0xF0, 0x0F, 0x81};
  std::string bits;
  for (uint8_t b : bytes) {
    for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
  }
  const int widths[] = {1, 3, 7, 24, 2, 1, 16, 9, 5};
  MpegBitReader reader;
  reader.reset(bytes, sizeof(bytes));
  size_t at = 0;
  for (int width : widths) {
    SCOPED_TRACE(width);
    uint32_t expected = 0;
    for (int i = 0; i < width; ++i) {
      expected <<= 1;
      if (at + static_cast<size_t>(i) < bits.size() && bits[at + static_cast<size_t>(i)] == '1') expected |= 1;
    }
    const bool past = at + static_cast<size_t>(width) > bits.size();
    EXPECT_EQ(reader.read(width), expected);
    EXPECT_EQ(reader.overrun, past);
    EXPECT_TRUE(reader.checkInvariants());
    at += static_cast<size_t>(width);
    if (past) break;
    EXPECT_EQ(reader.position(), static_cast<int>(at));
  }
  EXPECT_TRUE(reader.overrun);
  EXPECT_EQ(reader.ptr, reader.end);
  EXPECT_EQ(reader.read(24), 0u);
}

// ---------------------------------------------------------------------------
// Layer III framing

struct LameCase {
  int rate, channels;
  const char *options;
};

const LameCase kLameCases[] = {
    {44100, 2, "-b 32 -m s"}, {44100, 2, "-b 128 -m s"}, {44100, 2, "-b 320 -m j"}, {48000, 1, "-b 64 -m m"},
    {32000, 2, "-V 0"},       {44100, 2, "-V 6 -m j"},  {22050, 2, "-b 64 -m j"},  {24000, 1, "-b 32 -m m"},
    {16000, 2, "-V 4"},       {11025, 2, "-b 32"},      {12000, 1, "-b 16 -m m"},  {8000, 2, "-b 24 -m j"},
};

// Every frame of every lame encode prepares: its side information passes,
// its main_data_begin stays within the bytes earlier frames left in the
// reservoir, and its granules lie back to back inside the main data.
TEST(KrelMpegDecoder, Layer3FramesOfLameEncodesPrepare) {
  if (!haveTool("lame")) GTEST_SKIP() << "lame is not installed";
  for (const LameCase &c : kLameCases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.options);
    const std::vector<uint8_t> data = lameFixture(c.rate, c.channels, c.options);
    ASSERT_FALSE(data.empty());
    const std::vector<WalkedFrame> frames = walkFrames(data);
    ASSERT_GT(frames.size(), 10u);
    std::unique_ptr<MpegDecoder> decoder = newDecoder();
    int reservoirUsed = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const MpegHeader &h = frames[i].header;
      const int available = decoder->reservoirBytes + decoder->mainDataBytes;
      ASSERT_EQ(decoder->prepareLayer3(h, bodyOf(data, frames[i]), h.frameSize), KREL_OK) << "frame " << i;
      ASSERT_TRUE(decoder->checkInvariants());
      const MpegSideInfo &s = decoder->side;
      EXPECT_EQ(s.granules, h.lsf ? 1 : 2);
      if (i > 0) {
        EXPECT_LE(s.mainDataBegin, available) << "frame " << i;
      }
      EXPECT_EQ(decoder->mainDataOffset, s.mainDataBegin);
      reservoirUsed += s.mainDataBegin > 0;
      int position = 0;
      for (int gr = 0; gr < s.granules; ++gr) {
        for (int ch = 0; ch < h.channels; ++ch) {
          const MpegGranule &g = s.granule[gr][ch];
          EXPECT_EQ(g.bitStart, position);
          EXPECT_LE(g.bigValues, 288);
          if (g.windowSwitching) {
            EXPECT_NE(g.blockType, 0);
          }
          position += g.part23Length;
        }
      }
      EXPECT_LE(position, decoder->mainDataBits());
    }
    EXPECT_EQ(decoder->lastFrameSize, frames.back().header.frameSize);
    // lame uses the reservoir: some frame reaches back.
    EXPECT_GT(reservoirUsed, 0);
  }
}

// The bit offsets of the side-information fields of granule 0, channel 0,
// counted from the frame body (no CRC word).
size_t granule0Bit(const MpegHeader &h) {
  if (h.lsf) return h.channels == 1 ? 9 : 10;
  return h.channels == 1 ? 18 : 20;
}

// Frames patched bad fail with 19 and the frame after them prepares again.
TEST(KrelMpegDecoder, Layer3BadSideInformationFailsAndTheNextFramePrepares) {
  if (!haveTool("lame")) GTEST_SKIP() << "lame is not installed";
  const LameCase sources[] = {{44100, 2, "-b 128 -m s"}, {22050, 1, "-b 32 -m m"}};
  for (const LameCase &source : sources) {
    const std::vector<uint8_t> data = lameFixture(source.rate, source.channels, source.options);
    ASSERT_FALSE(data.empty());
    const std::vector<WalkedFrame> frames = walkFrames(data);
    ASSERT_GT(frames.size(), 6u);
    const MpegHeader &h = frames[4].header;
    const size_t g0 = granule0Bit(h);
    const size_t stride = h.lsf ? 63 : 59;  // side-information bits of one granule and channel
    const int granules = (h.lsf ? 1 : 2) * h.channels;
    struct Patch {
      const char *name;
      size_t at;
      int count;
      uint32_t value;
      bool everyGranule;
    } patches[] = {
        {"big_values 289", g0 + 12, 9, 289, false},
        {"big_values 511", g0 + 12, 9, 511, false},
        // Window switching on, block type 0.
        {"window switching with block type 0", g0 + 12 + 9 + 8 + (h.lsf ? 9 : 4), 3, 4, false},
        // part2_3_length running past this frame's main data.
        {"part2_3_length past the main data", g0, 12, 4095, true},
    };
    for (const Patch &p : patches) {
      SCOPED_TRACE(std::string(source.options) + ": " + p.name);
      std::unique_ptr<MpegDecoder> decoder = newDecoder();
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(decoder->prepareLayer3(frames[i].header, bodyOf(data, frames[i]), frames[i].header.frameSize),
                  KREL_OK);
      }
      std::vector<uint8_t> body(bodyOf(data, frames[4]), bodyOf(data, frames[4]) + h.frameSize);
      for (int k = 0; k < (p.everyGranule ? granules : 1); ++k) {
        setBits(&body, p.at + stride * static_cast<size_t>(k), p.count, p.value);
      }
      EXPECT_EQ(decoder->prepareLayer3(h, body.data(), h.frameSize), KREL_ERR_FILE_BAD);
      EXPECT_EQ(decoder->lastFrameSize, h.frameSize);
      EXPECT_TRUE(decoder->checkInvariants());
      // The next frame's main_data_begin reaches into the bad frame's bytes.
      EXPECT_EQ(decoder->prepareLayer3(frames[5].header, bodyOf(data, frames[5]), frames[5].header.frameSize),
                KREL_OK);
      EXPECT_EQ(decoder->mainDataOffset, decoder->side.mainDataBegin);
    }
  }
}

// The lengths of an MPEG-1 frame's granules together run past its main
// data while each alone fits: the first granules keep their ranges, the
// one that crosses the end fails.
TEST(KrelMpegDecoder, Layer3GranulesSummingPastTheMainDataFail) {
  if (!haveTool("lame")) GTEST_SKIP() << "lame is not installed";
  const std::vector<uint8_t> data = lameFixture(44100, 2, "-b 64 -m s");
  ASSERT_FALSE(data.empty());
  const std::vector<WalkedFrame> frames = walkFrames(data);
  ASSERT_GT(frames.size(), 4u);
  const MpegHeader &h = frames[3].header;
  std::unique_ptr<MpegDecoder> decoder = newDecoder();
  ASSERT_EQ(decoder->prepareLayer3(h, bodyOf(data, frames[3]), h.frameSize), KREL_OK);
  const int limit = decoder->mainDataBits();
  const int each = limit / 3;  // three of four fit, the fourth crosses the end
  ASSERT_LT(each, 4096);
  std::vector<uint8_t> body(bodyOf(data, frames[3]), bodyOf(data, frames[3]) + h.frameSize);
  const size_t granuleBits = 59;  // side information of one granule and channel, MPEG-1
  for (int k = 0; k < 4; ++k) setBits(&body, 20 + granuleBits * static_cast<size_t>(k), 12, static_cast<uint32_t>(each));
  decoder->reset();
  EXPECT_EQ(decoder->prepareLayer3(h, body.data(), h.frameSize), KREL_ERR_FILE_BAD);
  EXPECT_EQ(decoder->side.granule[0][0].bitStart, 0);
  EXPECT_EQ(decoder->side.granule[0][1].bitStart, each);
  EXPECT_EQ(decoder->side.granule[1][0].bitStart, 2 * each);
  EXPECT_EQ(decoder->side.granule[1][1].bitStart, 3 * each);
  // Exactly filling the main data passes.
  const int exact = limit / 4;
  for (int k = 0; k < 3; ++k) setBits(&body, 20 + granuleBits * static_cast<size_t>(k), 12, static_cast<uint32_t>(exact));
  setBits(&body, 20 + granuleBits * 3, 12, static_cast<uint32_t>(limit - 3 * exact));
  decoder->reset();
  EXPECT_EQ(decoder->prepareLayer3(h, body.data(), h.frameSize), KREL_OK);
}

// After a reset, a frame whose main_data_begin points into a frame not seen
// reads its own bytes; a frame reaching back further than the reservoir
// holds still reads inside the instance.
TEST(KrelMpegDecoder, Layer3MainDataBeginIntoAnUnseenFrameStaysInside) {
  if (!haveTool("lame")) GTEST_SKIP() << "lame is not installed";
  const std::vector<uint8_t> data = lameFixture(44100, 2, "-b 320 -m s");
  ASSERT_FALSE(data.empty());
  const std::vector<WalkedFrame> frames = walkFrames(data);
  std::unique_ptr<MpegDecoder> decoder = newDecoder();
  const uint8_t *lo = decoder->reservoir;
  const uint8_t *hi = decoder->reservoir + sizeof(decoder->reservoir);
  // A frame reaching back, decoded first after the reset.
  size_t reaching = 0;
  {
    std::unique_ptr<MpegDecoder> probe = newDecoder();
    for (size_t i = 0; i < frames.size() && !reaching; ++i) {
      probe->prepareLayer3(frames[i].header, bodyOf(data, frames[i]), frames[i].header.frameSize);
      if (i > 0 && probe->side.mainDataBegin > 0) reaching = i;
    }
  }
  ASSERT_GT(reaching, 0u);
  const WalkedFrame &f = frames[reaching];
  ASSERT_EQ(decoder->prepareLayer3(f.header, bodyOf(data, f), f.header.frameSize), KREL_OK);
  EXPECT_GT(decoder->side.mainDataBegin, 0);
  EXPECT_EQ(decoder->mainDataOffset, 0);
  EXPECT_EQ(decoder->mainData(), decoder->reservoir + MpegDecoder::kReservoirHead);
  // A frame claiming the largest reach.
  std::vector<uint8_t> body(bodyOf(data, f), bodyOf(data, f) + f.header.frameSize);
  setBits(&body, 0, 9, 511);
  for (int k = 0; k < 4; ++k) setBits(&body, 20 + 59 * static_cast<size_t>(k), 12, 0);
  ASSERT_EQ(decoder->prepareLayer3(f.header, body.data(), f.header.frameSize), KREL_OK);
  EXPECT_EQ(decoder->mainDataOffset, 511);
  EXPECT_GE(decoder->mainData(), lo);
  EXPECT_LE(decoder->mainData() + decoder->mainDataBits() / 8, hi);
  EXPECT_TRUE(decoder->checkInvariants());
}

// Bodies shorter than their side information, and a null body, fail.
TEST(KrelMpegDecoder, Layer3TruncatedBodyFails) {
  const uint8_t word[4] = {0xFF, 0xFA, 0x90, 0x00};  // protected: 2 CRC bytes first
  MpegHeader h;
  ASSERT_EQ(MpegDecoder_DecodeHeader(word, MpegHeaderContext(), &h), KREL_OK);
  std::vector<uint8_t> body(64, 0);
  std::unique_ptr<MpegDecoder> decoder = newDecoder();
  EXPECT_EQ(decoder->prepareLayer3(h, body.data(), 33), KREL_ERR_FILE_BAD);
  EXPECT_EQ(decoder->prepareLayer3(h, body.data(), 34), KREL_OK);
  EXPECT_EQ(decoder->mainDataBytes, 0);
  EXPECT_EQ(decoder->prepareLayer3(h, nullptr, 64), KREL_ERR_FILE_BAD);
  EXPECT_TRUE(decoder->checkInvariants());
}

// ---------------------------------------------------------------------------
// Scale factors

// Over a stream of one bits every scale factor reads as 2^slen - 1, so the
// values show which length each band got and part2Bits the total.
TEST(KrelMpegDecoder, ScaleFactorLengthsByBandTable) {
  struct Case {
    const char *name;
    int lsf, mode, modeExtension, ch, blockType, mixed, sfc, gr, scfsi;
    int part2Bits;
    // Expected length of long bands 0, 10, 11, 20 and short bands 0, 5, 6, 11 (-1: not read).
    int long0, long10, long11, long20, short0, short5, short6, short11;
    int preflag, intensityScale;
  } cases[] = {
      {"mpeg1 long 4/3", 0, 0, 0, 0, 0, 0, 15, 0, 0, 11 * 4 + 10 * 3, 4, 4, 3, 3, -1, -1, -1, -1, 0, 0},
      {"mpeg1 long 0/0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0},
      {"mpeg1 start block 3/0", 0, 0, 0, 0, 1, 0, 4, 0, 0, 11 * 3, 3, 3, 0, 0, -1, -1, -1, -1, 0, 0},
      {"mpeg1 short 4/3", 0, 0, 0, 0, 2, 0, 15, 0, 0, 18 * 4 + 18 * 3, -1, -1, -1, -1, 4, 4, 3, 3, 0, 0},
      {"mpeg1 mixed 2/3", 0, 0, 0, 0, 2, 1, 10, 0, 0, 17 * 2 + 18 * 3, 2, -1, -1, -1, -1, 2, 3, 3, 0, 0},
      {"mpeg1 granule 1 reuses groups 0 and 2", 0, 0, 0, 0, 0, 0, 15, 1, 0xA, 5 * 4 + 5 * 3, 7, 4, 7, 3, -1, -1, -1, -1,
       0, 0},
      {"mpeg1 granule 1 reuses all", 0, 0, 0, 0, 0, 0, 15, 1, 0xF, 0, 7, 7, 7, 7, -1, -1, -1, -1, 0, 0},
      {"mpeg1 granule 1 short ignores scfsi", 0, 0, 0, 0, 2, 0, 15, 1, 0xF, 126, -1, -1, -1, -1, 4, 4, 3, 3, 0, 0},
      // sfc 277: slen 3, 2, 1, 1 over partitions of 6, 5, 5, 5 long bands.
      {"lsf long below 400", 1, 0, 0, 0, 0, 0, 277, 0, 0, 6 * 3 + 5 * 2 + 5 + 5, 3, 2, 1, 1, -1, -1, -1, -1, 0, 0},
      // sfc 507: slen 2, 1 over 11 and 10 bands, preflag.
      {"lsf long from 500", 1, 0, 0, 0, 0, 0, 507, 0, 0, 11 * 2 + 10, 2, 2, 1, 1, -1, -1, -1, -1, 1, 0},
      // sfc 400 + 4 * (5 * 1 + 2) + 3: slen 1, 2, 3 over 6, 5, 7 bands (then 3 of slen 0).
      {"lsf long 400-499", 1, 0, 0, 0, 0, 0, 431, 0, 0, 6 + 10 + 21, 1, 2, 3, 0, -1, -1, -1, -1, 0, 0},
      // Short, sfc 277: 9 scale factors (3 bands) per partition.
      {"lsf short", 1, 0, 0, 0, 2, 0, 277, 0, 0, 9 * (3 + 2 + 1 + 1), -1, -1, -1, -1, 3, 2, 1, 1, 0, 0},
      // Intensity right channel: sfc 189 = 94 << 1 | 1: slen 2, 3, 4 over 7 bands each.
      {"lsf intensity right", 1, 1, 1, 1, 0, 0, 189, 0, 0, 7 * 2 + 7 * 3 + 7 * 4, 2, 3, 3, 4, -1, -1, -1, -1, 0, 1},
      // The same code in the left channel is a plain one: sfc 189 < 400.
      {"lsf intensity left", 1, 1, 1, 0, 0, 0, 189, 0, 0, 6 * 2 + 5 * 1 + 5 * 3 + 5 * 1, 2, 1, 3, 1, -1, -1, -1, -1, 0,
       0},
      // Intensity positions may take 5 bits: isc 5 * 6 = 30 -> slen 0, 5, 0.
      {"lsf intensity 5-bit positions", 1, 1, 1, 1, 0, 0, 60, 0, 0, 7 * 5, 0, 5, 5, 0, -1, -1, -1, -1, 0, 0},
  };
  const std::vector<uint8_t> ones(64, 0xFF);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MpegHeader h;
    h.lsf = c.lsf;
    h.mode = c.mode;
    h.modeExtension = c.modeExtension;
    h.channels = 2;
    MpegSideInfo side;
    side.granules = c.lsf ? 1 : 2;
    side.scfsi[c.ch] = c.scfsi;
    MpegGranule &g = side.granule[c.gr][c.ch];
    g.windowSwitching = c.blockType != 0;
    g.blockType = c.blockType;
    g.mixedBlock = c.mixed;
    g.scalefacCompress = c.sfc;
    MpegScaleFactors sf;
    std::memset(sf.longBands, 7, sizeof(sf.longBands));
    std::memset(sf.shortBands, 7, sizeof(sf.shortBands));
    MpegBitReader reader;
    reader.reset(ones.data(), static_cast<int>(ones.size()));
    ASSERT_EQ(MpegDecoder_ReadScaleFactors(h, side, c.gr, c.ch, &reader, &sf), KREL_OK);
    EXPECT_EQ(sf.part2Bits, c.part2Bits);
    EXPECT_EQ(reader.position(), c.part2Bits);
    auto value = [](int slen) { return slen == 7 ? 7 : (1 << slen) - 1; };
    const int longBands[4] = {0, 10, 11, 20};
    const int longLengths[4] = {c.long0, c.long10, c.long11, c.long20};
    for (int k = 0; k < 4; ++k) {
      if (longLengths[k] < 0) continue;
      EXPECT_EQ(sf.longBands[longBands[k]], value(longLengths[k])) << "long band " << longBands[k];
    }
    const int shortBands[4] = {0, 5, 6, 11};
    const int shortLengths[4] = {c.short0, c.short5, c.short6, c.short11};
    for (int k = 0; k < 4; ++k) {
      if (shortLengths[k] < 0) continue;
      for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(sf.shortBands[shortBands[k]][w], value(shortLengths[k])) << "short band " << shortBands[k];
      }
    }
    EXPECT_EQ(sf.preflag, c.preflag);
    EXPECT_EQ(sf.intensityScale, c.intensityScale);
  }
}

// The scale factors of every granule of lame's encodes fit inside the
// granule's part2_3_length; a reader ending early fails with 19.
TEST(KrelMpegDecoder, ScaleFactorsOfLameEncodesFitTheirGranules) {
  if (!haveTool("lame")) GTEST_SKIP() << "lame is not installed";
  const LameCase sources[] = {{44100, 2, "-b 128 -m s"}, {44100, 2, "-V 2 -m j"}, {22050, 2, "-b 48 -m s"},
                              {8000, 1, "-V 4 -m m"}};
  for (const LameCase &c : sources) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.options);
    const std::vector<uint8_t> data = lameFixture(c.rate, c.channels, c.options);
    ASSERT_FALSE(data.empty());
    const std::vector<WalkedFrame> frames = walkFrames(data);
    std::unique_ptr<MpegDecoder> decoder = newDecoder();
    int shortGranules = 0;
    int reused = 0;
    for (const WalkedFrame &f : frames) {
      ASSERT_EQ(decoder->prepareLayer3(f.header, bodyOf(data, f), f.header.frameSize), KREL_OK);
      MpegScaleFactors sf[2];
      for (int gr = 0; gr < decoder->side.granules; ++gr) {
        for (int ch = 0; ch < f.header.channels; ++ch) {
          const MpegGranule &g = decoder->side.granule[gr][ch];
          MpegBitReader reader;
          reader.reset(decoder->mainData(), decoder->mainDataBits() / 8);
          reader.seek(g.bitStart);
          ASSERT_EQ(MpegDecoder_ReadScaleFactors(f.header, decoder->side, gr, ch, &reader, &sf[ch]), KREL_OK);
          EXPECT_LE(sf[ch].part2Bits, g.part23Length);
          shortGranules += g.blockType == 2;
          reused += gr == 1 && decoder->side.scfsi[ch] != 0;
        }
      }
    }
    RecordProperty(std::string("short granules ") + c.options, shortGranules);
    RecordProperty(std::string("scfsi granules ") + c.options, reused);
  }
  MpegHeader h;
  h.channels = 1;
  MpegSideInfo side;
  side.granules = 2;
  side.granule[0][0].scalefacCompress = 15;
  const uint8_t few[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  MpegBitReader reader;
  reader.reset(few, 4);
  MpegScaleFactors sf;
  EXPECT_EQ(MpegDecoder_ReadScaleFactors(h, side, 0, 0, &reader, &sf), KREL_ERR_FILE_BAD);
  EXPECT_TRUE(reader.checkInvariants());
}

// ---------------------------------------------------------------------------
// Antialias and hybrid synthesis

TEST(KrelMpegDecoder, AntialiasRotatesAcrossBoundariesOnly) {
  const MpegTables &t = MpegDecoder_Tables();
  std::vector<float> xr(576, 0.0f);
  xr[17] = 1.0f;   // last line of subband 0
  xr[36] = 1.0f;   // first line of subband 2
  xr[100] = 5.0f;  // line 10 of subband 5: beyond the 8 butterflies
  MpegDecoder_Antialias(xr.data(), 1);
  EXPECT_FLOAT_EQ(xr[17], t.antialiasCs[0]);
  EXPECT_FLOAT_EQ(xr[18], t.antialiasCa[0]);
  EXPECT_FLOAT_EQ(xr[36], 1.0f);  // boundary 2 not reached
  EXPECT_FLOAT_EQ(xr[35], 0.0f);
  EXPECT_NEAR(t.antialiasCs[0], 1.0f / std::sqrt(1.36f), 1e-6f);
  // All boundaries, then the inverse rotations, give the input back.
  std::vector<float> original(576);
  for (int i = 0; i < 576; ++i) original[i] = std::sin(0.37f * i) * (i % 7 - 3);
  std::vector<float> lines = original;
  MpegDecoder_Antialias(lines.data(), 31);
  for (int sb = 31; sb >= 1; --sb) {
    for (int i = 0; i < 8; ++i) {
      const float a = lines[18 * sb - 1 - i];
      const float b = lines[18 * sb + i];
      lines[18 * sb - 1 - i] = a * t.antialiasCs[i] + b * t.antialiasCa[i];
      lines[18 * sb + i] = b * t.antialiasCs[i] - a * t.antialiasCa[i];
    }
  }
  for (int i = 0; i < 576; ++i) ASSERT_NEAR(lines[i], original[i], 1e-5f) << i;
  MpegDecoder_Antialias(lines.data(), 0);
  for (int i = 0; i < 576; ++i) ASSERT_NEAR(lines[i], original[i], 1e-5f);
}

// Runs `body` once per vector path this CPU has (the widest restored after).
template <typename Body>
void forEachKernel(Body body) {
  const MpegKernel kernels[] = {MpegKernel::Scalar, MpegKernel::Sse2, MpegKernel::Avx2};
  for (MpegKernel kernel : kernels) {
    if (MpegDecoder_UseKernel(kernel) != kernel) continue;
    SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)));
    body();
  }
  MpegDecoder_UseKernel(MpegKernel::Avx2);
}

// A forward MDCT of each subband's signal with the windows of a block-type
// sequence, then the hybrid synthesis granule by granule: the output is the
// signal one granule late (time-domain aliasing cancels across long,
// start, short and stop blocks), with odd subbands' odd slots inverted.
TEST(KrelMpegDecoder, HybridSynthesisReconstructsThroughBlockSwitches) {
  forEachKernel([] {
    const MpegTables &t = MpegDecoder_Tables();
    struct Sequence {
      const char *name;
      std::vector<int> types;  // block types; 4 = mixed short
    } sequences[] = {
        {"long", {0, 0, 0, 0, 0}},
        {"switching", {0, 1, 2, 2, 3, 0, 1, 3, 0, 0}},
        {"short", {2, 2, 2, 2}},
        {"mixed", {4, 4, 4, 4}},
    };
    const double pi = 3.14159265358979323846;
    for (const Sequence &seq : sequences) {
      SCOPED_TRACE(seq.name);
      const int granules = static_cast<int>(seq.types.size());
      // Subband signals, zero before time 0 and after the last granule but one.
      std::vector<std::vector<double>> x(32, std::vector<double>(static_cast<size_t>(18 * (granules + 1)), 0.0));
      for (int sb = 0; sb < 32; ++sb) {
        for (int n = 0; n < 18 * (granules - 1); ++n) x[sb][n] = 0.3 * std::sin(0.1 * (sb + 1) * n + sb) + 0.01 * (n % 5);
      }
      std::unique_ptr<MpegDecoder> decoder = newDecoder();
      for (int g = 0; g < granules; ++g) {
        const int type = seq.types[g] == 4 ? 2 : seq.types[g];
        const int mixed = seq.types[g] == 4;
        std::vector<float> xr(576, 0.0f);
        for (int sb = 0; sb < 32; ++sb) {
          // The window covers samples (g - 1) * 18 .. (g + 1) * 18.
          auto sample = [&](int n) { const int at = (g - 1) * 18 + n; return at < 0 ? 0.0 : x[sb][at]; };
          if (type != 2 || (mixed && sb < 2)) {
            const int window = type == 2 ? 0 : type;
            for (int k = 0; k < 18; ++k) {
              double sum = 0.0;
              for (int n = 0; n < 36; ++n) {
                sum += t.imdctWindow[window][n] * sample(n) * std::cos(pi / 72.0 * (2 * n + 19) * (2 * k + 1));
              }
              xr[sb * 18 + k] = static_cast<float>(sum / 9.0);
            }
          } else {
            for (int w = 0; w < 3; ++w) {
              for (int k = 0; k < 6; ++k) {
                double sum = 0.0;
                for (int n = 0; n < 12; ++n) {
                  sum += t.imdctWindow[2][n] * sample(6 + 6 * w + n) * std::cos(pi / 24.0 * (2 * n + 7) * (2 * k + 1));
                }
                xr[sb * 18 + 3 * k + w] = static_cast<float>(sum / 3.0);
              }
            }
          }
        }
        float out[18][32];
        decoder->hybrid(0, xr.data(), type, mixed, 32, out);
        ASSERT_TRUE(decoder->checkInvariants());
        for (int sb = 0; sb < 32; ++sb) {
          for (int i = 0; i < 18; ++i) {
            const int at = (g - 1) * 18 + i;
            double expected = at < 0 ? 0.0 : x[sb][at];
            if ((sb & 1) && (i & 1)) expected = -expected;
            ASSERT_NEAR(out[i][sb], expected, 2e-5) << "granule " << g << " subband " << sb << " slot " << i;
          }
        }
      }
    }
  });
}

// Subbands from the limit on give out the stored overlap and clear it; the
// other channel's blocks are untouched.
TEST(KrelMpegDecoder, HybridSynthesisReleasesOverlapAboveTheLimit) {
  std::unique_ptr<MpegDecoder> decoder = newDecoder();
  std::vector<float> xr(576, 0.0f);
  for (int i = 0; i < 576; ++i) xr[i] = 0.01f * static_cast<float>(i % 13);
  float first[18][32];
  decoder->hybrid(1, xr.data(), 0, 0, 32, first);
  float second[18][32];
  decoder->hybrid(1, xr.data(), 0, 0, 20, second);
  float third[18][32];
  decoder->hybrid(1, xr.data(), 0, 0, 32, third);
  float fourth[18][32];
  decoder->hybrid(1, xr.data(), 0, 0, 32, fourth);
  for (int sb = 20; sb < 32; ++sb) {
    for (int i = 0; i < 18; ++i) {
      // Only the overlap, and nothing stored for the next granule.
      EXPECT_NEAR(second[i][sb], fourth[i][sb] - first[i][sb], 1e-6f) << sb << " " << i;
      EXPECT_FLOAT_EQ(third[i][sb], first[i][sb]);
    }
  }
  for (int sb = 0; sb < 20; ++sb) {
    for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(second[i][sb], fourth[i][sb]);
  }
  for (int sb = 0; sb < 32; ++sb) {
    for (int i = 0; i < 18; ++i) {
      EXPECT_EQ(decoder->overlap[0][0][sb][i], 0.0f);
      EXPECT_EQ(decoder->overlap[0][1][sb][i], 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------
// Huffman lookups

// Every code set is complete (its Kraft sum is exactly 1) and the lookup
// decodes each code word, whatever bits follow it, to its own value over
// exactly its length; so no code is a prefix of another. Every bit
// pattern as long as the longest code decodes to some code.
TEST(KrelMpegDecoder, HuffmanLookupsDecodeEveryCodeOfEveryTable) {
  const MpegHuffmanLookup *lookups = MpegDecoder_HuffmanLookups();
  for (int t = 0; t < 34; ++t) {
    SCOPED_TRACE(t);
    const MpegHuffmanCode *codes = t < 32 ? kMpegHuffmanTables[t].codes : kMpegCount1Tables[t - 32];
    const int count = t < 32 ? kMpegHuffmanTables[t].size * kMpegHuffmanTables[t].size : 16;
    const int width = t < 32 ? kMpegHuffmanTables[t].size : 0;
    if (!codes) {
      EXPECT_EQ(lookups[t].entries, nullptr);
      continue;
    }
    ASSERT_NE(lookups[t].entries, nullptr);
    if (t < 32) {
      EXPECT_EQ(lookups[t].linbits, kMpegHuffmanTables[t].linbits);
    }
    uint64_t kraft = 0;  // in units of 2^-20
    for (int i = 0; i < count; ++i) kraft += uint64_t{1} << (20 - codes[i].length);
    EXPECT_EQ(kraft, uint64_t{1} << 20);
    for (int i = 0; i < count; ++i) {
      const int expected = t < 32 ? (i / width) << 4 | (i % width) : i;
      for (uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
        // "101", the code word, then the tail's bits.
        std::vector<uint8_t> bytes(12, 0);
        setBits(&bytes, 0, 3, 5);
        setBits(&bytes, 3, codes[i].length, codes[i].code);
        setBits(&bytes, 3 + static_cast<size_t>(codes[i].length), 32, tail);
        int pos = 3;
        ASSERT_EQ(MpegDecoder_HuffmanDecode(lookups[t], bytes.data(), &pos), expected) << "code " << i;
        ASSERT_EQ(pos, 3 + codes[i].length) << "code " << i;
      }
    }
    const int longest = lookups[t].maxLength;
    for (uint32_t pattern = 0; pattern < (1u << longest); ++pattern) {
      uint8_t bytes[8] = {};
      const uint32_t word = pattern << (32 - longest);
      for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(word >> (24 - 8 * b));
      int pos = 0;
      ASSERT_GE(MpegDecoder_HuffmanDecode(lookups[t], bytes, &pos), 0) << pattern;
      ASSERT_LE(pos, longest);
    }
  }
}

// ---------------------------------------------------------------------------
// Polyphase synthesis

// The synthesis as the standard writes it, in double precision: a
// 1024-value history shifted by 64 per slot, V[i] = sum_k N[i][k] S[k]
// with N[i][k] = cos((16 + i)(2k + 1) pi / 64), the 512-value U taken from
// it, windowed by D and summed in 16 products per output.
struct ReferenceSynthesis {
  std::vector<double> v = std::vector<double>(1024, 0.0);
  void run(const float in[32], double out[32]) {
    for (int i = 1023; i >= 64; --i) v[static_cast<size_t>(i)] = v[static_cast<size_t>(i - 64)];
    for (int i = 0; i < 64; ++i) {
      double sum = 0.0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * in[k];
      v[static_cast<size_t>(i)] = sum;
    }
    double u[512];
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 32; ++j) {
        u[i * 64 + j] = v[static_cast<size_t>(i * 128 + j)];
        u[i * 64 + 32 + j] = v[static_cast<size_t>(i * 128 + 96 + j)];
      }
    }
    for (int j = 0; j < 32; ++j) {
      double sum = 0.0;
      for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * kMpegSynthesisWindow[j + 32 * i] / 65536.0;
      out[j] = sum;
    }
  }
};

// Random subband samples of several loudness levels through both: the
// PCM agrees within 1 LSB of the reference times 32767 converted toward
// zero, and where the reference passes full scale the output holds at
// 32767 / -32768. The two channels keep separate histories, and the
// stride places samples without touching the others.
TEST(KrelMpegDecoder, SynthesisMatchesTheStandardsMatrixingAndWindow) {
  forEachKernel([] {
  struct Case {
      const char *name;
      float scale;
      int stride;
    };
    const Case cases[] = {{"quiet", 0.01f, 1}, {"loud", 0.3f, 2}, {"saturating", 4.0f, 3}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      std::unique_ptr<MpegDecoder> decoder = newDecoder();
      ReferenceSynthesis reference[2];
      uint32_t seed = 12345;
      int saturated = 0;
      for (int slot = 0; slot < 40; ++slot) {
        std::vector<int16_t> out(static_cast<size_t>(32 * c.stride + 2), 0x5555);
        for (int ch = 0; ch < 2; ++ch) {
          float in[32];
          for (float &x : in) {
            seed = seed * 1664525u + 1013904223u;
            x = c.scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * (ch ? 0.5f : 1.0f);
          }
          double expected[32];
          reference[ch].run(in, expected);
          const int column = c.stride == 1 ? 0 : ch;
          if (c.stride == 1 && ch == 1) break;  // one channel at stride 1
          decoder->synthesize(ch, in, out.data() + column, c.stride);
          for (int j = 0; j < 32; ++j) {
            const double scaled = expected[j] * 32767.0;
            const int16_t got = out[static_cast<size_t>(j * c.stride + column)];
            if (scaled >= 32767.0) {
              ASSERT_EQ(got, 32767) << slot << " " << j;
              ++saturated;
            } else if (scaled <= -32768.0) {
              ASSERT_EQ(got, -32768) << slot << " " << j;
              ++saturated;
            } else {
              ASSERT_NEAR(got, std::trunc(scaled), 1.0) << slot << " " << ch << " " << j;
            }
          }
        }
        for (size_t i = 0; i < out.size(); ++i) {
          const bool written = i % static_cast<size_t>(c.stride) < (c.stride == 1 ? 1u : 2u) &&
                               i < static_cast<size_t>(32 * c.stride);
          if (!written) {
            ASSERT_EQ(out[i], 0x5555) << i;
          }
        }
        EXPECT_TRUE(decoder->checkInvariants());
      }
      if (c.scale > 1.0f) {
        EXPECT_GT(saturated, 100);
      }
    }
  });
}

// A layer II frame with nothing allocated decodes to 1152 silent samples
// per channel; its size is remembered.
TEST(KrelMpegDecoder, DecodeFrameOfLayer2WithNothingAllocatedIsSilent) {
  const uint8_t word[4] = {0xFF, 0xFD, 0x90, 0x00};
  MpegHeader h;
  ASSERT_EQ(MpegDecoder_DecodeHeader(word, MpegHeaderContext(), &h), KREL_OK);
  ASSERT_EQ(h.layer, 2);
  std::vector<uint8_t> body(static_cast<size_t>(h.frameSize), 0);
  std::vector<int16_t> out(2304, 7);
  std::unique_ptr<MpegDecoder> decoder = newDecoder();
  int produced = -1;
  EXPECT_EQ(decoder->decodeFrame(h, body.data(), h.frameSize, out.data(), 2, &produced), KREL_OK);
  EXPECT_EQ(produced, 1152 * 2 * 2);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 2304);
  EXPECT_EQ(decoder->lastFrameSize, h.frameSize);
}

// ---------------------------------------------------------------------------
// Layer III decoding

// A sox-made signal encoded by lame, kept as a file for the reference
// programs. The default signal is a 440 Hz tone on the left and 3150 Hz on
// the right, swelling five times a second so lame switches to short blocks;
// "intensity" keeps the right channel to the low tone alone so its upper
// bands are empty.
struct SoxLameFixture {
  std::string path;
  std::vector<uint8_t> bytes;
};

SoxLameFixture soxLameFixture(int rate, int channels, const std::string &options, bool intensity = false) {
  SoxLameFixture f;
  if (!haveTool("sox") || !haveTool("lame")) return f;
  const std::string dir = makeTempDir();
  const std::string r = " -r " + std::to_string(rate) + " ";
  std::string make;
  if (intensity) {
    make = "sox -n" + r + "-c 1 " + dir + "/l.wav synth 2.5 sine 440 gain -8 && sox -n" + r + "-c 1 " + dir +
           "/h.wav synth 2.5 sine 3150 gain -8 && sox -m " + dir + "/l.wav " + dir + "/h.wav " + dir +
           "/left.wav && sox -M " + dir + "/left.wav " + dir + "/l.wav " + dir + "/in.wav";
  } else {
    make = "sox -n" + r + "-c " + std::to_string(channels) + " " + dir +
           "/in.wav synth 2.5 sine 440 sine 3150 gain -8 tremolo 5 100";
  }
  if (!runCommand(make)) return f;
  char khz[16];
  std::snprintf(khz, sizeof(khz), "%g", rate / 1000.0);
  f.path = dir + "/out.mp3";
  if (!runCommand("lame --silent --resample " + std::string(khz) + " " + options + " " + dir + "/in.wav " + f.path)) {
    f.path.clear();
    return f;
  }
  f.bytes = readFileBytes(f.path);
  return f;
}

// Sets the mode extension of every joint-stereo frame and rewrites the
// file.
void patchModeExtension(SoxLameFixture *f, int modeExtension) {
  for (const WalkedFrame &frame : walkFrames(f->bytes)) {
    uint8_t &b = f->bytes[frame.offset + 3];
    if ((b >> 6) == 1) b = static_cast<uint8_t>((b & 0xCF) | modeExtension << 4);
  }
  FILE *out = std::fopen(f->path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(f->bytes.data(), 1, f->bytes.size(), out);
  std::fclose(out);
}

// Every layer III frame kind lame makes decodes within 1 LSB RMS and 4
// LSB peak of ffmpeg's mp3float and of mpg123 after alignment, every frame
// giving channels x granules x 576 samples; lame's short blocks are among
// the frames. Intensity stereo, which lame does not write, comes from
// joint-stereo frames whose mode extension is patched: the right
// channel's empty upper bands then take the left channel's lines. On such
// lsf frames the two references disagree in places; there the decode
// matches at least one of them, and both wherever they agree.
TEST(KrelMpegDecoder, Layer3DecodesLikeTheReferenceDecoders) {
  if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame or sox is not installed";
  struct Case {
    const char *name;
    int rate, channels;
    const char *options;
    int patchedModeExtension;  // -1: as encoded
  };
  const Case cases[] = {
      {"CBR 32", 44100, 2, "-b 32", -1},
      {"CBR 128", 44100, 2, "-b 128", -1},
      {"CBR 320", 44100, 2, "-b 320", -1},
      {"VBR with a Xing frame", 44100, 2, "-V 2", -1},
      {"mono", 44100, 1, "-m m -b 64", -1},
      {"stereo", 44100, 2, "-m s -b 128", -1},
      {"joint stereo", 44100, 2, "-m j -b 96", -1},
      {"dual channel", 44100, 2, "-m d -b 128", -1},
      {"48 kHz", 48000, 2, "-b 128", -1},
      {"32 kHz", 32000, 2, "-b 96", -1},
      {"22.05 kHz", 22050, 2, "-b 64", -1},
      {"24 kHz", 24000, 2, "-m j -b 64", -1},
      {"16 kHz", 16000, 1, "-m m -b 32", -1},
      {"11.025 kHz", 11025, 2, "-b 32", -1},
      {"12 kHz", 12000, 1, "-m m -b 24", -1},
      {"8 kHz", 8000, 2, "-b 16", -1},
      {"intensity, MPEG-1", 44100, 2, "-m j -b 64", 1},
      {"intensity and mid/side, 32 kHz", 32000, 2, "-m j -b 64", 3},
      {"intensity, 24 kHz", 24000, 2, "-m j -b 64", 1},
      {"intensity and mid/side, 16 kHz", 16000, 2, "-m j -b 64", 3},
      {"intensity, 22.05 kHz", 22050, 2, "-m j -b 64", 1},
      {"intensity and mid/side, 11.025 kHz", 11025, 2, "-m j -b 64", 3},
  };
  const auto close = [](const MpegComparison &cmp) { return cmp.valid && cmp.rms <= 1.0 && cmp.peak <= 4; };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SoxLameFixture f = soxLameFixture(c.rate, c.channels, c.options, c.patchedModeExtension >= 0);
    ASSERT_FALSE(f.bytes.empty());
    if (c.patchedModeExtension >= 0) patchModeExtension(&f, c.patchedModeExtension);
    const std::vector<WalkedFrame> frames = walkFrames(f.bytes);
    ASSERT_GT(frames.size(), 10u);
    const MpegHeader &h = frames[0].header;
    ASSERT_EQ(h.layer, 3);
    ASSERT_EQ(h.sampleRate(), c.rate);
    ASSERT_EQ(h.channels, c.channels);
    int shortGranules = 0;
    {
      std::unique_ptr<MpegDecoder> probe = newDecoder();
      for (const WalkedFrame &frame : frames) {
        if (probe->prepareLayer3(frame.header, bodyOf(f.bytes, frame), frame.header.frameSize) != KREL_OK) continue;
        for (int gr = 0; gr < probe->side.granules; ++gr) {
          for (int ch = 0; ch < frame.header.channels; ++ch) {
            const MpegGranule &g = probe->side.granule[gr][ch];
            shortGranules += g.windowSwitching && g.blockType == 2;
          }
        }
      }
    }
    EXPECT_GT(shortGranules, 0);
    const MpegDecoded ours = mpegDecodeAll(f.bytes);
    EXPECT_EQ(ours.failures, 0);
    EXPECT_EQ(ours.samples.size(), frames.size() * static_cast<size_t>(h.samplesPerFrame() * c.channels));
    std::vector<std::vector<int16_t>> references;
    std::vector<MpegComparison> comparisons;
    for (const char *tool : {"ffmpeg", "mpg123"}) {
      SCOPED_TRACE(tool);
      if (!haveTool(tool)) continue;
      references.push_back(mpegReferenceDecode(tool, f.path, 3));
      ASSERT_FALSE(references.back().empty());
      comparisons.push_back(mpegCompareAligned(ours.samples, references.back(), c.channels));
      const MpegComparison &cmp = comparisons.back();
      ASSERT_TRUE(cmp.valid);
      EXPECT_GT(cmp.compared, references.back().size() / static_cast<size_t>(c.channels) * 9 / 10);
      if (c.patchedModeExtension >= 0 && h.lsf) continue;
      EXPECT_LE(cmp.rms, 1.0) << "lag " << cmp.lag;
      EXPECT_LE(cmp.peak, 4) << "lag " << cmp.lag;
    }
    if (c.patchedModeExtension >= 0 && h.lsf && !comparisons.empty()) {
      const bool referencesAgree =
          references.size() < 2 || close(mpegCompareAligned(references[0], references[1], c.channels));
      const bool all = std::all_of(comparisons.begin(), comparisons.end(), close);
      const bool any = std::any_of(comparisons.begin(), comparisons.end(), close);
      EXPECT_TRUE(referencesAgree ? all : any) << "references agree: " << referencesAgree;
    }
  }
}

// The decoder's own output changes when intensity stereo is switched on:
// the patched streams above exercise it rather than decoding as before.
TEST(KrelMpegDecoder, Layer3IntensityStereoMovesTheRightChannel) {
  if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame or sox is not installed";
  for (int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    SoxLameFixture f = soxLameFixture(rate, 2, "-m j -b 64", true);
    ASSERT_FALSE(f.bytes.empty());
    patchModeExtension(&f, 0);
    const MpegDecoded plain = mpegDecodeAll(f.bytes);
    patchModeExtension(&f, 1);
    const MpegDecoded intensity = mpegDecodeAll(f.bytes);
    ASSERT_EQ(plain.samples.size(), intensity.samples.size());
    double left = 0.0;
    double right = 0.0;
    for (size_t i = 0; i + 1 < plain.samples.size(); i += 2) {
      left += std::abs(plain.samples[i] - intensity.samples[i]);
      right += std::abs(plain.samples[i + 1] - intensity.samples[i + 1]);
    }
    // The right channel gains the left's upper tone.
    EXPECT_GT(right / static_cast<double>(plain.samples.size() / 2), 100.0);
  }
}

// Frames patched bad fail with 19 and no samples, keep their size, and
// the next frame decodes in full.
TEST(KrelMpegDecoder, Layer3BadFramesFailAloneAndTheNextFramePlays) {
  if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame or sox is not installed";
  const LameCase sources[] = {{44100, 2, "-b 128 -m s"}, {22050, 1, "-b 32 -m m"}};
  for (const LameCase &source : sources) {
    const SoxLameFixture f = soxLameFixture(source.rate, source.channels, source.options);
    ASSERT_FALSE(f.bytes.empty());
    const std::vector<WalkedFrame> frames = walkFrames(f.bytes);
    ASSERT_GT(frames.size(), 20u);
    // A frame whose first granule is a long block.
    size_t target = 0;
    {
      std::unique_ptr<MpegDecoder> probe = newDecoder();
      for (size_t i = 0; i < frames.size() && !target; ++i) {
        probe->prepareLayer3(frames[i].header, bodyOf(f.bytes, frames[i]), frames[i].header.frameSize);
        if (i >= 4 && !probe->side.granule[0][0].windowSwitching && probe->side.granule[0][0].part23Length > 100) {
          target = i;
        }
      }
    }
    ASSERT_GT(target, 0u);
    const MpegHeader &h = frames[target].header;
    const size_t g0 = granule0Bit(h);
    const size_t fields = g0 + 12 + 9 + 8 + (h.lsf ? 9 : 4) + 1;  // table selects of a long block
    const size_t stride = h.lsf ? 63 : 59;
    const int granules = (h.lsf ? 1 : 2) * h.channels;
    struct Patch {
      const char *name;
      std::vector<std::pair<size_t, std::pair<int, uint32_t>>> bits;  // at, count, value
      bool everyGranule;
    };
    const Patch patches[] = {
        {"big_values 289", {{g0 + 12, {9, 289}}}, false},
        {"table 4 selected", {{fields, {5, 4}}}, false},
        {"table 14 selected", {{fields, {5, 14}}}, false},
        {"part2_3_length past the main data", {{g0, {12, 4095}}}, true},
        // 288 pairs of table 0 take no bits: the count1 codes start at
        // line 576 with the granule's bits left over.
        {"count1 past line 576", {{g0 + 12, {9, 288}}, {fields, {15, 0}}}, false},
    };
    const int full = h.channels * (h.lsf ? 1 : 2) * 576 * 2;
    for (const Patch &p : patches) {
      SCOPED_TRACE(std::string(source.options) + ": " + p.name);
      std::unique_ptr<MpegDecoder> decoder = newDecoder();
      std::vector<int16_t> out(static_cast<size_t>(full / 2));
      int produced = 0;
      for (size_t i = 0; i < target; ++i) {
        ASSERT_EQ(decoder->decodeFrame(frames[i].header, bodyOf(f.bytes, frames[i]), frames[i].header.frameSize,
                                       out.data(), h.channels, &produced),
                  KREL_OK);
        ASSERT_EQ(produced, full);
      }
      std::vector<uint8_t> body(bodyOf(f.bytes, frames[target]), bodyOf(f.bytes, frames[target]) + h.frameSize);
      for (int k = 0; k < (p.everyGranule ? granules : 1); ++k) {
        for (const auto &b : p.bits) setBits(&body, b.first + stride * static_cast<size_t>(k), b.second.first, b.second.second);
      }
      EXPECT_EQ(decoder->decodeFrame(h, body.data(), h.frameSize, out.data(), h.channels, &produced),
                KREL_ERR_FILE_BAD);
      EXPECT_EQ(produced, 0);
      EXPECT_EQ(decoder->lastFrameSize, h.frameSize);
      EXPECT_TRUE(decoder->checkInvariants());
      const WalkedFrame &next = frames[target + 1];
      EXPECT_EQ(decoder->decodeFrame(next.header, bodyOf(f.bytes, next), next.header.frameSize, out.data(),
                                     h.channels, &produced),
                KREL_OK);
      EXPECT_EQ(produced, full);
    }
  }
}

// Right after a reset, a frame reaching back into frames not seen, and a
// frame claiming the largest reach, decode inside the instance and into
// an output of exactly one frame (ASan shows any stray access).
TEST(KrelMpegDecoder, Layer3ReachIntoUnseenFramesStaysInsideTheInstance) {
  if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame or sox is not installed";
  const LameCase sources[] = {{44100, 2, "-b 320 -m s"}, {22050, 2, "-b 64 -m j"}, {8000, 1, "-b 8 -m m"}};
  for (const LameCase &source : sources) {
    SCOPED_TRACE(source.options);
    const SoxLameFixture f = soxLameFixture(source.rate, source.channels, source.options);
    ASSERT_FALSE(f.bytes.empty());
    const std::vector<WalkedFrame> frames = walkFrames(f.bytes);
    const int full = frames[0].header.channels * (frames[0].header.lsf ? 1 : 2) * 576 * 2;
    int reaching = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
      const WalkedFrame &fr = frames[i];
      for (int claim : {-1, fr.header.lsf ? 255 : 511}) {
        std::unique_ptr<MpegDecoder> decoder = newDecoder();
        std::vector<uint8_t> body(bodyOf(f.bytes, fr), bodyOf(f.bytes, fr) + fr.header.frameSize);
        if (claim >= 0) {
          // After one frame of its own, reach back as far as the field goes.
          int produced = 0;
          std::vector<int16_t> scratch(static_cast<size_t>(full / 2));
          decoder->decodeFrame(fr.header, body.data(), fr.header.frameSize, scratch.data(), fr.header.channels,
                               &produced);
          setBits(&body, 0, fr.header.lsf ? 8 : 9, static_cast<uint32_t>(claim));
        }
        std::vector<int16_t> out(static_cast<size_t>(full / 2));
        int produced = -1;
        const KREL_RESULT result =
            decoder->decodeFrame(fr.header, body.data(), fr.header.frameSize, out.data(), fr.header.channels, &produced);
        ASSERT_TRUE(result == KREL_OK || result == KREL_ERR_FILE_BAD) << i;
        ASSERT_EQ(produced, result == KREL_OK ? full : 0) << i;
        ASSERT_TRUE(decoder->checkInvariants());
        if (claim < 0 && decoder->side.mainDataBegin > 0) ++reaching;
      }
    }
    EXPECT_GT(reaching, 0);
  }
}

// A square wave clipped to full scale overshoots in decoding: the output holds at
// 32767 and -32768 instead of wrapping to the other sign.
TEST(KrelMpegDecoder, Layer3FullScaleSaturates) {
  if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame or sox is not installed";
  const std::string dir = makeTempDir();
  ASSERT_TRUE(runCommand("sox -n -r 44100 -c 1 " + dir + "/in.wav synth 1 square 300 gain 3 && lame --silent -b 320 -m m " +
                         dir + "/in.wav " + dir + "/out.mp3"));
  const MpegDecoded d = mpegDecodeAll(readFileBytes(dir + "/out.mp3"));
  ASSERT_FALSE(d.samples.empty());
  EXPECT_EQ(d.failures, 0);
  int high = 0;
  int low = 0;
  int jumps = 0;
  for (size_t i = 0; i < d.samples.size(); ++i) {
    high += d.samples[i] == 32767;
    low += d.samples[i] == -32768;
    if (i && std::abs(d.samples[i] - d.samples[i - 1]) > 50000) ++jumps;
  }
  EXPECT_GT(high, 100);
  EXPECT_GT(low, 100);
  // A square wave of 300 Hz swings from one rail to the other 600 times a
  // second; wrapping would add a jump at every overshoot.
  EXPECT_LE(jumps, 700);
}

// A dual-channel stream decoded at stride 2 and at stride 1 gives the same
// left channel; stride 1 produces half the bytes.
TEST(KrelMpegDecoder, Layer3DualChannelLeftIsTheSameAtStrides1And2) {
  if (!haveTool("lame") || !haveTool("sox")) GTEST_SKIP() << "lame or sox is not installed";
  for (int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    const SoxLameFixture f = soxLameFixture(rate, 2, "-m d -b 128");
    ASSERT_FALSE(f.bytes.empty());
    const std::vector<WalkedFrame> frames = walkFrames(f.bytes);
    ASSERT_GT(frames.size(), 10u);
    ASSERT_EQ(frames[0].header.mode, 2);
    std::unique_ptr<MpegDecoder> both = newDecoder();
    std::unique_ptr<MpegDecoder> left = newDecoder();
    const int perChannel = frames[0].header.samplesPerFrame();
    std::vector<int16_t> stereo(static_cast<size_t>(perChannel * 2));
    std::vector<int16_t> mono(static_cast<size_t>(perChannel));
    long differing = 0;
    for (const WalkedFrame &fr : frames) {
      int producedBoth = 0;
      int producedLeft = 0;
      ASSERT_EQ(both->decodeFrame(fr.header, bodyOf(f.bytes, fr), fr.header.frameSize, stereo.data(), 2, &producedBoth),
                KREL_OK);
      ASSERT_EQ(left->decodeFrame(fr.header, bodyOf(f.bytes, fr), fr.header.frameSize, mono.data(), 1, &producedLeft),
                KREL_OK);
      ASSERT_EQ(producedBoth, perChannel * 4);
      ASSERT_EQ(producedLeft, perChannel * 2);
      for (int n = 0; n < perChannel; ++n) differing += mono[static_cast<size_t>(n)] != stereo[static_cast<size_t>(2 * n)];
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace Krel
