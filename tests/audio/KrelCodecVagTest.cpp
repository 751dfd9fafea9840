// The VAG codec: headers it takes and refuses, line decoding against values
// worked out here from the format's definition (filters, shifts, history
// across lines, saturation), seeks to lines with the history cleared, the
// end of the data, and a VAG sound made by the system from memory.
#include "audio/src/krel_codec_swvag.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_systemi.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Line = std::array<uint8_t, 16>;

// A line of filter `filter`, shift `shift` and up to 28 signed nibbles
// (-8..7; missing ones are 0).
Line vagLine(int filter, int shift, const std::vector<int> &nibbles = {}) {
  Line line = {};
  line[0] = static_cast<uint8_t>((filter << 4) | shift);
  for (size_t i = 0; i < nibbles.size() && i < 28; ++i) {
    const uint8_t n = static_cast<uint8_t>(nibbles[i] & 15);
    line[2 + i / 2] |= (i & 1) ? static_cast<uint8_t>(n << 4) : n;
  }
  return line;
}

void putBig32(std::vector<uint8_t> *out, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) (*out)[at + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

// A VAG file: the 48-byte header (size field `size`, or the lines' bytes
// when -1) and the lines.
std::vector<uint8_t> vagFile(uint32_t rate, const std::vector<Line> &lines, int64_t size = -1,
                             const char *magic = "VAGp") {
  std::vector<uint8_t> file(48, 0);
  std::memcpy(file.data(), magic, 4);
  putBig32(&file, 4, 0x20);
  putBig32(&file, 12, size < 0 ? static_cast<uint32_t>(lines.size() * 16) : static_cast<uint32_t>(size));
  putBig32(&file, 16, rate);
  std::memcpy(file.data() + 32, "krel", 4);
  for (const Line &line : lines) file.insert(file.end(), line.begin(), line.end());
  return file;
}

// What the format defines: sample = (nibble << 12) >> shift plus the two
// taps of the line's filter (filters 5-15 have none) on the earlier
// outputs, in single precision; written as the integer part of (x + 0.5),
// held to 16 bits.
std::vector<int> referenceDecode(const std::vector<Line> &lines, float h1 = 0, float h2 = 0) {
  static const float kTaps[5][2] = {{0, 0}, {60 / 64.0f, 0}, {115 / 64.0f, -52 / 64.0f}, {98 / 64.0f, -55 / 64.0f},
                                    {122 / 64.0f, -60 / 64.0f}};
  std::vector<int> out;
  for (const Line &line : lines) {
    const int filter = line[0] >> 4;
    const int shift = line[0] & 15;
    const float a = filter < 5 ? kTaps[filter][0] : 0;
    const float b = filter < 5 ? kTaps[filter][1] : 0;
    for (int i = 0; i < 28; ++i) {
      int nibble = (line[2 + i / 2] >> ((i % 2) * 4)) & 15;
      if (nibble > 7) nibble -= 16;
      const int s = static_cast<int>(std::floor(nibble * 4096 / std::pow(2.0, shift)));
      const float x = static_cast<float>(s) + a * h1 + b * h2;
      h2 = h1;
      h1 = x;
      const double whole = std::trunc(static_cast<double>(x + 0.5f));
      out.push_back(static_cast<int>(std::fmax(-32768.0, std::fmin(32767.0, whole))));
    }
  }
  return out;
}

std::vector<int> samplesOf(const std::vector<uint8_t> &pcm) {
  std::vector<int> out;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) out.push_back(static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8)));
  return out;
}

struct Opened {
  Codec *codec = nullptr;
  ~Opened() {
    if (codec) codec->release();
  }
  CodecVAG *vag() const { return static_cast<CodecVAG *>(codec); }
};

KREL_RESULT openVag(const std::vector<uint8_t> &file, Opened *opened) {
  return openCodec(CodecVAG::getDescription(), file, 0, nullptr, nullptr, &opened->codec);
}

std::vector<int> decodeAll(const std::vector<Line> &lines, uint32_t piece = 4096) {
  const std::vector<uint8_t> file = vagFile(44100, lines);
  Opened opened;
  EXPECT_EQ(openVag(file, &opened), KREL_OK);
  if (!opened.codec) return {};
  const std::vector<int> out = samplesOf(readAll(opened.codec, piece));
  EXPECT_TRUE(opened.vag()->checkInvariants());
  return out;
}

TEST(KrelCodecVag, TheHeaderGivesRateLengthAndOneLinePcmBuffer) {
  const std::vector<uint8_t> file = vagFile(0x0000AC44, std::vector<Line>(1000, vagLine(0, 0)), 16000);
  Opened opened;
  ASSERT_EQ(openVag(file, &opened), KREL_OK);
  KREL_CODEC_WAVEFORMAT wf;
  ASSERT_EQ(opened.codec->mDescription.getWaveFormat(&opened.codec->mState, 0, &wf), KREL_OK);
  EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(wf.channels, 1);
  EXPECT_EQ(wf.frequency, 44100);
  EXPECT_EQ(wf.lengthInBytes, 16000u);
  EXPECT_EQ(wf.lengthInSamples, 28000u);
  EXPECT_EQ(opened.codec->mType, KREL_SOUND_TYPE_VAG);
  EXPECT_EQ(opened.codec->mState.subSoundCount, 0);
  EXPECT_EQ(opened.codec->mDataOffset, 48u);
  EXPECT_EQ(opened.codec->mSamplesPerBlock, 28u);
  EXPECT_EQ(opened.codec->mPcmBufferBytes, 56u);
  EXPECT_TRUE(opened.vag()->checkInvariants());
  const KREL_CODEC_DESCRIPTION_EX *d = CodecVAG::getDescription();
  EXPECT_STREQ(d->name, "Krel VAG Codec");
  EXPECT_EQ(d->timeUnits, static_cast<uint32_t>(KREL_TIMEUNIT_PCM));
  EXPECT_EQ(d->type, KREL_SOUND_TYPE_VAG);
}

TEST(KrelCodecVag, OnlyTheThreeLetterSignatureOnAWholeHeaderIsTaken) {
  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    KREL_RESULT expected;
  };
  std::vector<uint8_t> shortHeader = vagFile(8000, {});
  shortHeader.resize(47);
  const Case cases[] = {
      {"fourth byte free", vagFile(8000, {vagLine(0, 0)}, -1, "VAGx"), KREL_OK},
      {"header only", vagFile(8000, {}), KREL_OK},
      {"lower case", vagFile(8000, {vagLine(0, 0)}, -1, "vagp"), KREL_ERR_FORMAT},
      {"third byte", vagFile(8000, {vagLine(0, 0)}, -1, "VAXp"), KREL_ERR_FORMAT},
      {"47 bytes", shortHeader, KREL_ERR_FORMAT},
      {"empty", {}, KREL_ERR_FORMAT},
      {"wav", pcmWave(1, 8000, 16, std::vector<uint8_t>(200, 1)), KREL_ERR_FORMAT},
  };
  for (const Case &c : cases) {
    Opened opened;
    EXPECT_EQ(openVag(c.file, &opened), c.expected) << c.what;
  }
}

TEST(KrelCodecVag, ASizePastTheFileIsHeldToTheLinesItHolds) {
  const struct {
    uint32_t size;
    size_t lines;
    uint32_t bytes;
  } cases[] = {{0xFFFFFFFFu, 3, 48}, {1000, 2, 32}, {20, 2, 20}, {0, 2, 0}};
  for (const auto &c : cases) {
    Opened opened;
    ASSERT_EQ(openVag(vagFile(8000, std::vector<Line>(c.lines, vagLine(0, 0)), c.size), &opened), KREL_OK);
    EXPECT_EQ(opened.vag()->mWaveFormat.lengthInBytes, c.bytes) << c.size;
    EXPECT_EQ(opened.vag()->mWaveFormat.lengthInSamples, c.bytes * 28 / 16) << c.size;
  }
}

TEST(KrelCodecVag, NibbleSevenAtShiftZeroAndTheFirstFilterTap) {
  const std::vector<int> out = decodeAll({vagLine(0, 0, {7}), vagLine(1, 0, {0, 0})});
  ASSERT_EQ(out.size(), 56u);
  EXPECT_EQ(out[0], 28672);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[28], 0);
  const std::vector<int> second = decodeAll({vagLine(1, 0, {7, 0, 0})});
  ASSERT_EQ(second.size(), 28u);
  EXPECT_EQ(second[0], 28672);
  EXPECT_EQ(second[1], 26880);  // 0.9375 x 28672
  EXPECT_EQ(second[2], 25200);
}

TEST(KrelCodecVag, FiltersPastTheFifthDecodeAsTheFirst) {
  // History left by a loud line must not leak into a line of filter 5-15.
  for (int filter = 5; filter < 16; ++filter) {
    const std::vector<int> out = decodeAll({vagLine(4, 0, std::vector<int>(28, 7)), vagLine(filter, 2, {3, -4, 0})});
    ASSERT_EQ(out.size(), 56u) << filter;
    // The integer part of x + 0.5: -4096 becomes -4095.
    EXPECT_EQ(out[28], 3 * 1024) << filter;
    EXPECT_EQ(out[29], -4 * 1024 + 1) << filter;
    EXPECT_EQ(out[30], 0) << filter;
  }
}

TEST(KrelCodecVag, FullScaleOutputSaturatesInsteadOfWrapping) {
  // 28672 + 0.9375 x 28672 = 55552 and -32768 - 0.9375 x 32768 = -63488
  // wrap to -9984 and 2048 when only the low 16 bits are kept.
  const std::vector<int> up = decodeAll({vagLine(1, 0, {7, 7, 7})});
  ASSERT_EQ(up.size(), 28u);
  EXPECT_EQ(up[0], 28672);
  EXPECT_EQ(up[1], 32767);
  EXPECT_EQ(up[2], 32767);
  const std::vector<int> down = decodeAll({vagLine(1, 0, {-8, -8})});
  ASSERT_EQ(down.size(), 28u);
  EXPECT_EQ(down[0], -32767);  // the integer part of -32767.5
  EXPECT_EQ(down[1], -32768);
  // The history keeps the unheld value: it decays from 55552, not 32767.
  const std::vector<int> decay = decodeAll({vagLine(1, 0, {7, 7}), vagLine(1, 0, {})});
  EXPECT_EQ(decay, referenceDecode({vagLine(1, 0, {7, 7}), vagLine(1, 0, {})}));
}

TEST(KrelCodecVag, ALineTableDecodesAsTheFormatDefines) {
  // Every filter (and two past the table) with every shift, nibbles from a
  // fixed sequence, the history carried from line to line.
  std::vector<Line> lines;
  uint32_t seed = 12345;
  for (int i = 0; i < 7 * 16; ++i) {
    std::vector<int> nibbles;
    for (int k = 0; k < 28; ++k) {
      seed = seed * 1103515245u + 12345u;
      nibbles.push_back(static_cast<int>((seed >> 16) & 15) - 8);
    }
    const int filter = i % 7 == 5 ? 9 : (i % 7 == 6 ? 15 : i % 7);
    lines.push_back(vagLine(filter, (i / 7 + 3 * i) % 16, nibbles));
  }
  const std::vector<int> expected = referenceDecode(lines);
  for (uint32_t piece : {4096u, 56u, 7u}) {
    EXPECT_EQ(decodeAll(lines, piece), expected) << piece;
  }
}

TEST(KrelCodecVag, TheDataEndsAtTheFileNotAtTheHeaderSize) {
  std::vector<Line> lines = {vagLine(0, 0, {1}), vagLine(0, 0, {2}), vagLine(0, 0, {3})};
  std::vector<uint8_t> file = vagFile(8000, lines, 16);
  file.resize(file.size() - 5);  // the third line is cut
  Opened opened;
  ASSERT_EQ(openVag(file, &opened), KREL_OK);
  const std::vector<int> out = samplesOf(readAll(opened.codec));
  ASSERT_EQ(out.size(), 56u);
  EXPECT_EQ(out[0], 4096);
  EXPECT_EQ(out[28], 8192);
  uint8_t buffer[56];
  uint32_t got = 1;
  EXPECT_EQ(opened.codec->read(buffer, 56, &got), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 0u);
}

TEST(KrelCodecVag, ASeekLandsOnTheLineHoldingOrFollowingThePositionWithNoHistory) {
  // Lines of filter 2 over a loud start: decoding from a line with the
  // history cleared differs from decoding through to it.
  std::vector<Line> lines;
  for (int i = 0; i < 4; ++i) {
    std::vector<int> nibbles(28, 6 - i);
    nibbles[1] = -3;
    lines.push_back(vagLine(i == 0 ? 0 : 2, 4, nibbles));
  }
  const std::vector<uint8_t> file = vagFile(8000, lines);
  const std::vector<int> through = referenceDecode(lines);
  const struct {
    uint32_t position;
    int line;
  } cases[] = {{0, 0}, {1, 1}, {27, 1}, {28, 1}, {29, 2}, {84, 3}, {85, 4}};
  for (const auto &c : cases) {
    Opened opened;
    ASSERT_EQ(openVag(file, &opened), KREL_OK);
    samplesOf(readAll(opened.codec));  // history and file position at the end
    ASSERT_EQ(opened.codec->setPosition(0, c.position, KREL_TIMEUNIT_PCM), KREL_OK) << c.position;
    const std::vector<Line> rest(lines.begin() + c.line, lines.end());
    const std::vector<int> out = samplesOf(readAll(opened.codec));
    EXPECT_EQ(out, referenceDecode(rest)) << c.position;
    if (c.line == 1) {
      EXPECT_NE(out, std::vector<int>(through.begin() + 28, through.end()));
    }
  }
}

TEST(KrelCodecVag, TheSharedSeekCountsEveryChannelsLineAndRefusesOtherUnits) {
  Opened opened;
  ASSERT_EQ(openVag(vagFile(8000, std::vector<Line>(20, vagLine(0, 0))), &opened), KREL_OK);
  CodecVAG *vag = opened.vag();
  uint32_t at = 0;
  const struct {
    int channels;
    KREL_SOUND_FORMAT format;
    uint32_t position;
    KREL_TIMEUNIT unit;
    KREL_RESULT result;
    uint32_t offset;
  } cases[] = {
      {1, KREL_SOUND_FORMAT_PCM16, 56, KREL_TIMEUNIT_PCM, KREL_OK, 48 + 2 * 16},
      {2, KREL_SOUND_FORMAT_PCM16, 29, KREL_TIMEUNIT_PCM, KREL_OK, 48 + 2 * 2 * 16},
      {16, KREL_SOUND_FORMAT_VAG, 1, KREL_TIMEUNIT_PCM, KREL_OK, 48 + 16 * 16},
      {1, KREL_SOUND_FORMAT_PCM16, 16, KREL_TIMEUNIT_RAWBYTES, KREL_ERR_FORMAT, 0},
      {1, KREL_SOUND_FORMAT_UNSUPPORTED13, 0, KREL_TIMEUNIT_PCM, KREL_ERR_FORMAT, 0},
      {1, KREL_SOUND_FORMAT_UNSUPPORTED14, 0, KREL_TIMEUNIT_PCM, KREL_ERR_FORMAT, 0},
      {16, KREL_SOUND_FORMAT_PCM16, 0xFFFFFFFFu, KREL_TIMEUNIT_PCM, KREL_ERR_INVALID_POSITION, 0},
  };
  for (const auto &c : cases) {
    vag->mWaveFormat.channels = c.channels;
    vag->mWaveFormat.format = c.format;
    for (VagHistory &h : vag->mHistory) h = {1.0f, 2.0f};
    const KREL_RESULT result = vag->seekLine(0, c.position, c.unit);
    EXPECT_EQ(result, c.result) << c.channels << " " << c.position;
    if (result == KREL_OK) {
      ASSERT_EQ(opened.codec->mFile->tell(&at), KREL_OK);
      EXPECT_EQ(at, c.offset) << c.channels << " " << c.position;
      for (const VagHistory &h : vag->mHistory) EXPECT_TRUE(h.h1 == 0 && h.h2 == 0);
    }
  }
  EXPECT_EQ(vag->seekLine(1, 0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
  // Through the frame: raw bytes are not a unit this codec takes.
  vag->mWaveFormat.channels = 1;
  vag->mWaveFormat.format = KREL_SOUND_FORMAT_PCM16;
  EXPECT_EQ(opened.codec->setPosition(0, 16, KREL_TIMEUNIT_RAWBYTES), KREL_ERR_FORMAT);
}

using KrelCodecVagSystem = SystemFixture;

TEST_F(KrelCodecVagSystem, AVagFileFromMemoryBecomesAPcm16Sample) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  std::vector<Line> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(vagLine(i % 5, 2, {i % 8, -(i % 7), 3}));
  const std::vector<uint8_t> image = vagFile(0x5622, lines);
  SoundI *sound = soundFromMemory(image);
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->isStream());
  EXPECT_EQ(sound->mFormat, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(sound->mChannels, 1);
  EXPECT_EQ(sound->mDefaultFrequency, 22050.0f);
  EXPECT_EQ(sound->mLength, 40u * 28u);
  ASSERT_NE(sound->mData, nullptr);
  const std::vector<int> expected = referenceDecode(lines);
  const int16_t *pcm = static_cast<const int16_t *>(sound->mData);
  EXPECT_EQ(std::vector<int>(pcm, pcm + expected.size()), expected);
}

}  // namespace
}  // namespace Krel
