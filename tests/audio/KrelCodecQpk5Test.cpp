// The QPK5 bank codec over banks that tests/tools/qpk5_writer.py makes:
// header forms and refusals, the per-sample information, every codec's
// sub-sounds against a reference decode of the same data (PCM as stored,
// IMA ADPCM by ffmpeg, VAG and MPEG by the engine's own file codecs, Vorbis
// by the header-less codec), widening, seeks, inclusion lists, sync
// points, compressed samples and the shared headers; and, through the
// system, every format's members as samples, streams and compressed
// samples played through the mix, each against its source's decode.
#include "audio/src/krel_codec_qpk5.h"

#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_qpkvorbis.h"
#include "audio/src/krel_codec_swvag.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_sample_software.h"
#include "audio/src/krel_stream.h"

#include "support/KrelBankMix.h"
#include "support/KrelCodecHarness.h"
#include "support/KrelFakeCelt.h"
#include "support/KrelSystemFixture.h"
#include "support/KrelVorbisPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hexOf(const Bytes &b) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

// Runs the bank writer on a JSON description.
Bytes writeBank(const std::string &json) {
  static const std::string dir = makeTempDir();
  static int serial = 0;
  const std::string base = dir + "/bank" + std::to_string(serial++);
  std::ofstream(base + ".json") << json;
  const std::string writer = std::string(VYX_TESTS_SOURCE_DIR) + "/tools/qpk5_writer.py";
  EXPECT_TRUE(runCommand("python3 " + writer + " " + base + ".json " + base + ".qpk5")) << json;
  return readFileBytes(base + ".qpk5");
}

// A sample's JSON: codes, optional length, data and chunks.
std::string sampleJson(const Bytes &data, int channelCode = 0, int frequencyCode = 8, const std::string &chunks = "",
                       long length = -1, const std::string &name = "") {
  std::ostringstream s;
  s << "{\"channel_code\":" << channelCode << ",\"frequency_code\":" << frequencyCode << ",\"data_hex\":\""
    << hexOf(data) << "\"";
  if (length >= 0) s << ",\"length\":" << length;
  if (!chunks.empty()) s << ",\"chunks\":[" << chunks << "]";
  if (!name.empty()) s << ",\"name\":\"" << name << "\"";
  s << "}";
  return s.str();
}

std::string bankJson(int codec, const std::vector<std::string> &samples, const std::string &extra = "") {
  std::string s = "{\"codec\":" + std::to_string(codec) + ",\"samples\":[";
  for (size_t i = 0; i < samples.size(); ++i) s += (i ? "," : "") + samples[i];
  return s + "]" + (extra.empty() ? "" : "," + extra) + "}";
}

KREL_RESULT prepareOk(DSPSystem *) { return KREL_OK; }
KREL_RESULT prepareAdpcmOk(DSPSystem *, int) { return KREL_OK; }

class KrelCodecQpk5 : public ::testing::Test {
 protected:
  void SetUp() override {
    mSystem.maxInputChannels = 6;
    mSystem.prepareMpegPool = prepareOk;
    mSystem.prepareVorbisPool = prepareOk;
    mSystem.prepareAdpcmPool = prepareAdpcmOk;
  }
  void TearDown() override {
    for (Codec *c : mCodecs) c->release();
    EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 0);
  }

  KREL_RESULT open(const Bytes &bytes, KREL_MODE mode = 0, KREL_SOUND_CREATE_INFO *info = nullptr) {
    mBanks.push_back(bytes);  // memory files read in place
    Codec *codec = nullptr;
    const KREL_RESULT r = openCodec(CodecQPK5::getDescription(), mBanks.back(), mode, info, &mSystem, &codec);
    if (r == KREL_OK) {
      mCodecs.push_back(codec);
      EXPECT_TRUE(bank()->checkInvariants());
    }
    return r;
  }
  CodecQPK5 *bank(int i = -1) {
    return static_cast<CodecQPK5 *>(mCodecs[i < 0 ? mCodecs.size() - 1 : static_cast<size_t>(i)]);
  }
  KREL_CODEC_WAVEFORMAT format(int sub, KREL_RESULT expect = KREL_OK) {
    KREL_CODEC_WAVEFORMAT wf = {};
    EXPECT_EQ(bank()->mDescription.getWaveFormat(&bank()->mState, sub, &wf), expect) << sub;
    return wf;
  }
  // The sub-sound's first `bytes` bytes of output from `position`.
  Bytes readSub(int sub, uint32_t bytes, uint32_t position = 0) {
    EXPECT_EQ(bank()->setPosition(sub, position, KREL_TIMEUNIT_PCM), KREL_OK);
    Bytes out(bytes);
    uint32_t done = 0;
    while (done < bytes) {
      uint32_t got = 0;
      const KREL_RESULT r = bank()->read(out.data() + done, bytes - done, &got);
      done += got;
      if (r != KREL_OK || got == 0) break;
    }
    out.resize(done);
    return out;
  }

  DSPSystem mSystem{};
  std::vector<Bytes> mBanks;
  std::vector<Codec *> mCodecs;
};

Bytes ramp16(int frames, int channels, int seed) {
  Bytes out;
  for (int i = 0; i < frames * channels; ++i) put16(&out, static_cast<uint32_t>((i * 37 + seed * 1000) & 0xFFFF));
  return out;
}

// Header forms

TEST_F(KrelCodecQpk5, DataStartsAfterTheHeaderBlockAndNamesInBothHeaderForms) {
  const std::vector<std::string> three = {sampleJson(Bytes(320, 1), 0, 8, "", 160),
                                          sampleJson(Bytes(320, 2), 0, 8, "", 160),
                                          sampleJson(Bytes(360, 3), 0, 8, "", 180)};
  const Bytes v1 = writeBank(bankJson(2, three, "\"version\":1,\"data_id\":4660"));
  ASSERT_EQ(v1.size(), 60u + 24 + 1000);
  ASSERT_EQ(open(v1), KREL_OK);
  EXPECT_EQ(bank()->mDataOffset, 84u);
  auto id = reinterpret_cast<KREL_CODEC_GETDATAIDENTIFIERCALLBACK>(
      bank()->mDescription.more[KREL_CODEC_MORE_GETDATAIDENTIFIER]);
  EXPECT_EQ(id(&bank()->mState), 4660u);
  EXPECT_EQ(format(2).lengthInBytes, 1000u - 640);

  const Bytes v0 = writeBank(bankJson(2, three, "\"version\":0,\"header64\":true,\"data_id\":77,"
                                                "\"hash\":\"0102030405060708090a0b0c0d0e0f10\""));
  ASSERT_EQ(v0.size(), 64u + 24 + 1000);
  ASSERT_EQ(open(v0), KREL_OK);
  EXPECT_EQ(bank()->mDataOffset, 88u);
  EXPECT_EQ(id(&bank()->mState), 77u);
  EXPECT_EQ(bank()->mHeader[44], 1);
  EXPECT_EQ(bank()->mHeader[59], 16);
  // The data really starts there: sample 1 reads its own bytes.
  EXPECT_EQ(readSub(1, 4), Bytes(4, 2));
}

TEST_F(KrelCodecQpk5, HostileHeadersAndChunksAreRefused) {
  const Bytes pcm = ramp16(64, 1, 0);
  struct Case {
    const char *what;
    std::string json;
    KREL_RESULT open;
  } cases[] = {
      {"codec 3", bankJson(3, {sampleJson(pcm)}), KREL_ERR_FORMAT},
      {"codec 0", bankJson(0, {sampleJson(pcm)}), KREL_ERR_FORMAT},
      {"codec 16", bankJson(16, {sampleJson(pcm)}), KREL_ERR_FORMAT},
      {"frequency code 11", bankJson(2, {sampleJson(pcm, 0, 11)}), KREL_ERR_INTERNAL},
      {"chunk type 6", bankJson(2, {sampleJson(pcm, 0, 8, "{\"type\":6,\"body_hex\":\"00\"}")}), KREL_ERR_FORMAT},
      {"chunk type 12", bankJson(2, {sampleJson(pcm, 0, 8, "{\"type\":12}")}), KREL_ERR_FORMAT},
      {"loop chunk of 4 bytes", bankJson(2, {sampleJson(pcm, 0, 8, "{\"type\":3,\"body_hex\":\"00000000\"}")}),
       KREL_ERR_INTERNAL},
      {"channel chunk of 4 bytes", bankJson(2, {sampleJson(pcm, 0, 8, "{\"type\":1,\"body_hex\":\"01000000\"}")}),
       KREL_ERR_INTERNAL},
      {"chunk size past the block", bankJson(2, {sampleJson(pcm, 0, 8, "{\"type\":0,\"value\":1,\"size\":4000}")}),
       KREL_ERR_INTERNAL},
      {"zero channels", bankJson(2, {sampleJson(pcm, 0, 8, "{\"type\":1,\"value\":0}")}), KREL_ERR_INTERNAL},
      {"big-endian flag with play in place", bankJson(2, {sampleJson(pcm)}, "\"flags\":1"), KREL_ERR_CANNOT_POINT},
  };
  for (const Case &c : cases) {
    const KREL_MODE mode = std::strstr(c.what, "in place") ? KREL_MODE(KREL_MODE_MEMORY_IN_PLACE) : KREL_MODE(0);
    EXPECT_EQ(open(writeBank(c.json), mode), c.open) << c.what;
  }

  // Bytes of a good bank edited: signature, version, count, a count the
  // block cannot hold, a chunk chain that runs off the block.
  const Bytes good = writeBank(bankJson(2, {sampleJson(pcm), sampleJson(pcm, 0, 8, "{\"type\":0,\"value\":9}")}));
  auto edited = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  EXPECT_EQ(open(edited(0, 'X')), KREL_ERR_FORMAT);
  EXPECT_EQ(open(edited(4, 2)), KREL_ERR_FORMAT);
  EXPECT_EQ(open(edited(8, 0)), KREL_ERR_FILE_BAD);
  EXPECT_EQ(open(edited(8, 3)), KREL_ERR_INTERNAL);
  // The second sample's chunk says another follows: the walk leaves the block.
  Bytes chained = good;
  chained[60 + 8 + 8] |= 1;
  EXPECT_EQ(open(chained), KREL_ERR_INTERNAL);
  // A name offset past the name table.
  Bytes named = writeBank(bankJson(2, {sampleJson(pcm, 0, 8, "", -1, "n")}, "\"names\":true"));
  ASSERT_EQ(open(named), KREL_OK);
  EXPECT_STREQ(format(0).name, "n");
  named[60 + 8] = 6;  // the table is 4 + 2 bytes
  EXPECT_EQ(open(named), KREL_ERR_INTERNAL);
  // The header's flag bit 1 refuses streams and software voices.
  EXPECT_EQ(open(edited(32, 2), KREL_MODE_STREAM), KREL_ERR_FORMAT);
  EXPECT_EQ(open(edited(32, 2)), KREL_OK);
  // ... and outputs that play a sample's channels on several voices.
  mSystem.sampleChannelLimit = [](DSPSystem *, KREL_MODE, KREL_SOUND_FORMAT) { return 2; };
  EXPECT_EQ(open(edited(32, 2)), KREL_ERR_FORMAT);
  EXPECT_EQ(open(good), KREL_OK);
  mSystem.sampleChannelLimit = [](DSPSystem *, KREL_MODE, KREL_SOUND_FORMAT) { return 1; };
  EXPECT_EQ(open(edited(32, 2)), KREL_OK);
  // CELT needs its version word, then a decoder this build lacks.
  EXPECT_EQ(open(writeBank(bankJson(12, {sampleJson(pcm)}))), KREL_ERR_FORMAT);
  EXPECT_EQ(open(writeBank(bankJson(12, {sampleJson(pcm)}, "\"codec_version\":2147483664"))), KREL_ERR_FORMAT);
}

// A header whose sample count fits its claimed block but not the file is
// refused before the per-sample table is made (hashed or not).
TEST_F(KrelCodecQpk5, AHugeCountInAShortFileIsRefusedBeforeItsTable) {
  Bytes bank(64 + 16, 0);
  std::memcpy(bank.data(), "QPK5", 4);
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bank[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4, 1);
  put(8, 0x12A90000u);   // 313 million samples ...
  put(12, 0xAD97309Au);  // ... in a block the file does not hold
  put(24, 2);
  const uint32_t peak = global()->memPool->peakBytes();
  EXPECT_EQ(open(bank), KREL_ERR_FILE_EOF);
  bank[50] = 1;  // a hash: the shared-header path
  EXPECT_EQ(open(bank), KREL_ERR_FILE_EOF);
  EXPECT_LT(global()->memPool->peakBytes() - peak, 1u << 20);
}

TEST_F(KrelCodecQpk5, DataOffsetsThatDescendGiveAnErrorNotAHugeLength) {
  const std::string a = sampleJson(Bytes(64, 1), 0, 8, "", 32);
  std::string b = sampleJson(Bytes(64, 2), 0, 8, "", 32);
  b.insert(b.size() - 1, ",\"offset_units\":0");
  std::string first = a;
  first.insert(first.size() - 1, ",\"offset_units\":2");
  ASSERT_EQ(open(writeBank(bankJson(2, {first, b}))), KREL_OK);
  format(0, KREL_ERR_INTERNAL);
  // The last sample past the data area's end too.
  std::string last = a;
  last.insert(last.size() - 1, ",\"offset_units\":9");
  ASSERT_EQ(open(writeBank(bankJson(2, {a, last}))), KREL_OK);
  format(1, KREL_ERR_INTERNAL);
}

// Sample information

TEST_F(KrelCodecQpk5, ChunksSetChannelsRateLoopAndSpeakers) {
  const Bytes data(4000, 0);
  const Bytes bankBytes = writeBank(bankJson(
      2,
      {sampleJson(data, 2, 8, "{\"type\":1,\"value\":4}", 100, "four"),
       sampleJson(data, 2, 5, "{\"type\":3,\"start\":100,\"end\":100}", 300, "six"),
       sampleJson(data, 1, 9, "{\"type\":2,\"value\":12345},{\"type\":3,\"start\":10,\"end\":50},{\"type\":8,\"value\":1}", 300),
       sampleJson(data, 0, 10, "{\"type\":8,\"value\":0},{\"type\":0,\"value\":7}", 300),
       sampleJson(data, 0, 0, "{\"type\":8,\"value\":2}", 300), sampleJson(data, 1, 1, "{\"type\":8,\"value\":3}", 300)},
      "\"names\":true"));
  ASSERT_EQ(open(bankBytes), KREL_OK);
  ASSERT_EQ(bank()->mState.subSoundCount, 6);
  struct Want {
    int channels, frequency;
    uint32_t loopStart, loopEnd, speakerMask;
    const char *name;
  } wants[] = {
      {4, 44100, 0, 99, 0x33, "four"},          {6, 22050, 0, 299, 0x3F, "six"},
      {2, 12345, 10, 50, 0x20000000, ""},       {1, 96000, 0, 299, 0x10000000, ""},
      {1, 4000, 0, 299, 0x40000000, ""},        {2, 8000, 0, 299, 0, ""},
  };
  for (int i = 0; i < 6; ++i) {
    const KREL_CODEC_WAVEFORMAT wf = format(i);
    EXPECT_EQ(wf.channels, wants[i].channels) << i;
    EXPECT_EQ(wf.frequency, wants[i].frequency) << i;
    EXPECT_EQ(wf.loopStart, wants[i].loopStart) << i;
    EXPECT_EQ(wf.loopEnd, wants[i].loopEnd) << i;
    EXPECT_EQ(wf.speakerMask, wants[i].speakerMask) << i;
    EXPECT_STREQ(wf.name, wants[i].name) << i;
    EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_PCM16);
    EXPECT_EQ(wf.frameBytes, 2 * wants[i].channels);
  }
  EXPECT_EQ(bank()->mChannelCount, 6);
  format(6, KREL_ERR_INVALID_PARAM);
  uint32_t position = 0;
  EXPECT_EQ(bank()->mDescription.getPosition(&bank()->mState, &position, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
  // Without names the table is not read.
  ASSERT_EQ(open(bankBytes, KREL_MODE_NO_NAMES), KREL_OK);
  EXPECT_STREQ(format(0).name, "");
}

// PCM

TEST_F(KrelCodecQpk5, PcmIsDeliveredAsStoredWithUnsignedBytesAndBigEndianWordsFixed) {
  ASSERT_EQ(open(writeBank(bankJson(1, {sampleJson({0x80, 0x00, 0xFF, 0x7F})}))), KREL_OK);
  EXPECT_EQ(format(0).format, KREL_SOUND_FORMAT_PCM8);
  EXPECT_EQ(readSub(0, 4), (Bytes{0x00, 0x80, 0x7F, 0xFF}));

  ASSERT_EQ(open(writeBank(bankJson(2, {sampleJson({0x12, 0x34, 0xAB, 0xCD})}, "\"flags\":1"))), KREL_OK);
  EXPECT_EQ(readSub(0, 4), (Bytes{0x34, 0x12, 0xCD, 0xAB}));  // 0x1234, 0xABCD little-endian
  ASSERT_EQ(open(writeBank(bankJson(2, {sampleJson({0x12, 0x34, 0xAB, 0xCD})}))), KREL_OK);
  EXPECT_EQ(readSub(0, 4), (Bytes{0x12, 0x34, 0xAB, 0xCD}));

  ASSERT_EQ(open(writeBank(bankJson(5, {sampleJson({0x3F, 0x80, 0, 0})}, "\"flags\":1"))), KREL_OK);
  EXPECT_EQ(format(0).format, KREL_SOUND_FORMAT_PCMFLOAT);
  EXPECT_EQ(readSub(0, 4), (Bytes{0, 0, 0x80, 0x3F}));  // 1.0f
}

TEST_F(KrelCodecQpk5, EachPcmSubSoundReadsAsItsSoxSourceAndSeeksByFrame) {
  if (!haveTool("sox")) GTEST_SKIP() << "sox";
  const std::string dir = makeTempDir();
  std::vector<Bytes> sources;
  const char *kinds[] = {"-c 1 -e signed -b 16", "-c 2 -e signed -b 16", "-c 2 -e unsigned -b 8", "-c 1 -e float -b 32"};
  const int codecs[] = {2, 2, 1, 5};
  for (int i = 0; i < 4; ++i) {
    const std::string raw = dir + "/s" + std::to_string(i) + ".raw";
    ASSERT_TRUE(runCommand("sox -n -r 22050 " + std::string(kinds[i]) + " -t raw " + raw + " synth 0.05 sine " +
                           std::to_string(300 + 100 * i)));
    sources.push_back(readFileBytes(raw));
  }
  for (int i = 0; i < 4; ++i) {
    const int channels = i == 1 || i == 2 ? 2 : 1;
    // Two copies, so the first ends where the second starts.
    ASSERT_EQ(open(writeBank(bankJson(codecs[i], {sampleJson(sources[i], channels - 1, 5),
                                                   sampleJson(sources[i], channels - 1, 5)}))),
              KREL_OK);
    const KREL_CODEC_WAVEFORMAT wf = format(0);
    const uint32_t frameBytes = static_cast<uint32_t>(wf.frameBytes);
    ASSERT_EQ(wf.lengthInSamples * frameBytes, sources[i].size()) << i;
    EXPECT_EQ(wf.lengthInBytes, (sources[i].size() + 31) / 32 * 32) << i;
    Bytes want = sources[i];
    if (codecs[i] == 1) {
      for (uint8_t &b : want) b ^= 0x80;
    }
    EXPECT_EQ(readSub(1, static_cast<uint32_t>(want.size())), want) << i;
    EXPECT_EQ(readSub(0, 40 * frameBytes, 100), Bytes(want.begin() + 100 * frameBytes, want.begin() + 140 * frameBytes))
        << i;
  }
}

TEST_F(KrelCodecQpk5, NarrowSubSoundsAreWidenedToTheWidestForStreams) {
  const Bytes mono = ramp16(50, 1, 1);
  const Bytes stereo = ramp16(50, 2, 2);
  ASSERT_EQ(open(writeBank(bankJson(2, {sampleJson(mono, 0), sampleJson(stereo, 1)})), KREL_MODE_STREAM), KREL_OK);
  const Bytes out = readSub(0, 200);
  ASSERT_EQ(out.size(), 200u);
  for (int f = 0; f < 50; ++f) {
    EXPECT_EQ(std::memcmp(&out[f * 4], &mono[f * 2], 2), 0) << f;
    EXPECT_EQ(std::memcmp(&out[f * 4 + 2], &mono[f * 2], 2), 0) << f;
  }

  ASSERT_EQ(open(writeBank(bankJson(2, {sampleJson(stereo, 1), sampleJson(Bytes(600, 0), 2)})), KREL_MODE_STREAM),
            KREL_OK);
  EXPECT_EQ(bank()->mChannelCount, 6);
  ASSERT_EQ(bank()->setPosition(0, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  Bytes wide(12 * 50, 0xEE);
  uint32_t got = 0;
  // One read of the callback: 200 stereo bytes reported as 600.
  ASSERT_EQ(bank()->mDescription.read(&bank()->mState, wide.data(), 600, &got), KREL_OK);
  EXPECT_EQ(got, 600u);
  for (int f = 0; f < 50; ++f) {
    EXPECT_EQ(std::memcmp(&wide[f * 12], &stereo[f * 4], 4), 0) << f;
    EXPECT_EQ(wide[f * 12 + 4] | wide[f * 12 + 11], 0) << f;
  }

  // A sample plays at its own width once its sound is made.
  ASSERT_EQ(open(writeBank(bankJson(2, {sampleJson(mono, 0), sampleJson(stereo, 1)}))), KREL_OK);
  EXPECT_EQ(bank()->mDescription.soundCreate(&bank()->mState, 0, nullptr), KREL_OK);
  EXPECT_EQ(readSub(0, 100), mono);
}

// IMA ADPCM

// Blocks of random nibbles behind valid headers.
Bytes adpcmBlocks(int blocks, int channels, uint32_t seed) {
  Bytes out;
  for (int b = 0; b < blocks * channels * 36; ++b) {
    seed = seed * 1664525u + 1013904223u;
    out.push_back(static_cast<uint8_t>(seed >> 24));
  }
  // Headers: the predictor stays, the step index 0-88, reserved byte 0.
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      uint8_t *h = &out[static_cast<size_t>(b * channels * 36 + (channels <= 2 ? c * 4 : c * 2))];
      if (channels <= 2) {
        h[2] = static_cast<uint8_t>(h[2] % 60);
        h[3] = 0;
      }
    }
  }
  return out;
}

// IMA ADPCM blocks of 36 bytes per channel in a WAV file.
Bytes adpcmWave(const Bytes &blocks, int channels, int samplesPerBlock) {
  Bytes fmt;
  put16(&fmt, 0x11);
  put16(&fmt, static_cast<uint32_t>(channels));
  put32(&fmt, 22050);
  put32(&fmt, static_cast<uint32_t>(22050 * 36 * channels / samplesPerBlock));
  put16(&fmt, static_cast<uint32_t>(36 * channels));
  put16(&fmt, 4);
  put16(&fmt, 2);
  put16(&fmt, static_cast<uint32_t>(samplesPerBlock));
  Bytes chunks;
  putChunk(&chunks, "fmt ", fmt);
  putChunk(&chunks, "data", blocks);
  return riffWave(chunks);
}

// The WAV codec's decode of the blocks, 64 samples per block.
Bytes wavAdpcm(const Bytes &blocks, int channels) {
  Codec *wav = nullptr;
  const Bytes file = adpcmWave(blocks, channels, 64);  // read in place
  EXPECT_EQ(openCodec(CodecWav::getDescription(), file, 0, nullptr, nullptr, &wav), KREL_OK);
  if (!wav) return {};
  Bytes out = readAll(wav, 4096);
  wav->release();
  return out;
}

// ffmpeg's decode of the blocks as 65-sample blocks, the last sample of
// every block dropped.
Bytes ffmpegAdpcm(const Bytes &blocks, int channels, const std::string &dir) {
  const std::string wav = dir + "/ima" + std::to_string(channels) + ".wav";
  const std::string raw = dir + "/ima" + std::to_string(channels) + ".raw";
  const Bytes file = adpcmWave(blocks, channels, 65);
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  EXPECT_TRUE(runCommand("ffmpeg -hide_banner -loglevel error -y -i " + wav + " -f s16le " + raw));
  const Bytes pcm = readFileBytes(raw);
  Bytes out;
  const size_t block = 65u * 2 * static_cast<size_t>(channels);
  for (size_t at = 0; at + block <= pcm.size(); at += block) {
    out.insert(out.end(), pcm.begin() + static_cast<ptrdiff_t>(at), pcm.begin() + static_cast<ptrdiff_t>(at + block - 2 * channels));
  }
  return out;
}

// The largest difference between two PCM16 buffers of equal size.
int worstDifference(const Bytes &a, const Bytes &b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
    const int x = static_cast<int16_t>(a[i] | a[i + 1] << 8), y = static_cast<int16_t>(b[i] | b[i + 1] << 8);
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

TEST_F(KrelCodecQpk5, ImaAdpcmSubSoundsDecodeAsTheWavCodecDecodesTheirBlocks) {
  const Bytes mono = adpcmBlocks(6, 1, 1), stereo = adpcmBlocks(6, 2, 2);
  const Bytes wantMono = wavAdpcm(mono, 1), wantStereo = wavAdpcm(stereo, 2);
  ASSERT_EQ(wantMono.size(), 6u * 64 * 2);
  ASSERT_EQ(wantStereo.size(), 6u * 64 * 4);
  // ffmpeg rounds its steps its own way and drifts a little over random
  // nibbles; a different block layout would be off by thousands.
  if (haveTool("ffmpeg")) {
    const std::string dir = makeTempDir();
    EXPECT_LE(worstDifference(ffmpegAdpcm(mono, 1, dir), wantMono), 64);
    EXPECT_LE(worstDifference(ffmpegAdpcm(stereo, 2, dir), wantStereo), 64);
  }
  ASSERT_EQ(open(writeBank(bankJson(7, {sampleJson(mono, 0, 5, "", 384), sampleJson(stereo, 1, 5, "", 384)}))),
            KREL_OK);
  EXPECT_EQ(format(0).format, KREL_SOUND_FORMAT_PCM16);
  bank()->mDescription.soundCreate(&bank()->mState, 1, nullptr);
  EXPECT_EQ(readSub(1, static_cast<uint32_t>(wantStereo.size())), wantStereo);
  // Sample 130: block 2 (2 x 36 x 2 = 144 bytes in), two frames dropped.
  const uint32_t start = bank()->mDataOffset + 224;  // after the mono blocks, aligned to 32
  ASSERT_EQ(bank()->setPosition(1, 130, KREL_TIMEUNIT_PCM), KREL_OK);
  uint32_t at = 0;
  bank()->mFile->tell(&at);
  EXPECT_EQ(at, start + 144 + 72);  // the block is read whole
  EXPECT_EQ(bank()->mPcmReadPos, 8u);
  EXPECT_EQ(readSub(1, 400, 130), Bytes(wantStereo.begin() + 130 * 4, wantStereo.begin() + 130 * 4 + 400));
  bank()->mDescription.soundCreate(&bank()->mState, 0, nullptr);
  EXPECT_EQ(readSub(0, static_cast<uint32_t>(wantMono.size())), wantMono);

  // Three channels: channel i owns every third 2-byte unit, decoded as mono.
  const Bytes parts[3] = {adpcmBlocks(2, 1, 7), adpcmBlocks(2, 1, 8), adpcmBlocks(2, 1, 9)};
  Bytes gathered;
  for (int b = 0; b < 2; ++b) {
    for (int u = 0; u < 18; ++u) {
      for (int c = 0; c < 3; ++c) gathered.insert(gathered.end(), parts[c].begin() + b * 36 + u * 2, parts[c].begin() + b * 36 + u * 2 + 2);
    }
  }
  ASSERT_EQ(open(writeBank(bankJson(7, {sampleJson(gathered, 0, 5, "{\"type\":1,\"value\":3}", 128)}))), KREL_OK);
  const Bytes out = readSub(0, 128 * 6);
  ASSERT_EQ(out.size(), 128u * 6);
  for (int c = 0; c < 3; ++c) {
    const Bytes want = wavAdpcm(parts[c], 1);
    for (int f = 0; f < 128; ++f) EXPECT_EQ(std::memcmp(&out[f * 6 + c * 2], &want[f * 2], 2), 0) << c << " " << f;
  }
}

TEST_F(KrelCodecQpk5, CompressedImaAdpcmKeepsItsBlocks) {
  const Bytes stereo = adpcmBlocks(3, 2, 5);
  ASSERT_EQ(open(writeBank(bankJson(7, {sampleJson(stereo, 1, 5, "", 192)})), KREL_MODE_KEEP_COMPRESSED), KREL_OK);
  const KREL_CODEC_WAVEFORMAT wf = format(0);
  EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_IMAADPCM);
  EXPECT_EQ(wf.frameBytes, 72);
  EXPECT_EQ(wf.lengthInBytes, stereo.size());
  EXPECT_EQ(bank()->mDescription.canPoint(&bank()->mState), KREL_ERR_CANNOT_POINT);
  // As sound creation reads it: raw bytes from the data.
  ASSERT_EQ(bank()->setPosition(0, 0, KREL_TIMEUNIT_RAWBYTES), KREL_OK);
  Bytes raw(stereo.size());
  uint32_t got = 0;
  bank()->mFile->read(raw.data(), 1, static_cast<uint32_t>(raw.size()), &got);
  EXPECT_EQ(raw, stereo);
}

// VAG

Bytes vagLines(int lines, uint32_t seed) {
  Bytes out;
  for (int i = 0; i < lines * 16; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out.push_back(static_cast<uint8_t>(seed >> 24));
  }
  for (int l = 0; l < lines; ++l) out[static_cast<size_t>(l) * 16] = static_cast<uint8_t>((l % 5) << 4 | (4 + l % 8));
  return out;
}

// The engine's VAG file codec on the same lines.
Bytes vagReference(const Bytes &lines) {
  Bytes file = {'V', 'A', 'G', 'p'};
  file.resize(48, 0);
  const uint32_t size = static_cast<uint32_t>(lines.size());
  for (int i = 0; i < 4; ++i) file[12 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  file[18] = 0x56;
  file[19] = 0x22;
  file.insert(file.end(), lines.begin(), lines.end());
  Codec *vag = nullptr;
  EXPECT_EQ(openCodec(CodecVAG::getDescription(), file, 0, nullptr, nullptr, &vag), KREL_OK);
  Bytes out = readAll(vag, 56);
  vag->release();
  return out;
}

TEST_F(KrelCodecQpk5, VagSubSoundsDecodeAsTheVagCodecDecodesTheirLines) {
  const Bytes left = vagLines(10, 3), right = vagLines(10, 4);
  Bytes stereo;
  for (int l = 0; l < 10; ++l) {
    stereo.insert(stereo.end(), left.begin() + l * 16, left.begin() + l * 16 + 16);
    stereo.insert(stereo.end(), right.begin() + l * 16, right.begin() + l * 16 + 16);
  }
  ASSERT_EQ(open(writeBank(bankJson(8, {sampleJson(left, 0, 5, "", 280), sampleJson(stereo, 1, 5, "", 280)}))),
            KREL_OK);
  const Bytes wantLeft = vagReference(left), wantRight = vagReference(right);
  ASSERT_EQ(wantLeft.size(), 560u);
  EXPECT_EQ(format(1).frameBytes, 112);
  bank()->mDescription.soundCreate(&bank()->mState, 1, nullptr);
  const Bytes out = readSub(1, 1120);
  ASSERT_EQ(out.size(), 1120u);
  for (int f = 0; f < 280; ++f) {
    EXPECT_EQ(std::memcmp(&out[f * 4], &wantLeft[f * 2], 2), 0) << f;
    EXPECT_EQ(std::memcmp(&out[f * 4 + 2], &wantRight[f * 2], 2), 0) << f;
  }
  bank()->mDescription.soundCreate(&bank()->mState, 0, nullptr);
  EXPECT_EQ(readSub(0, 560), wantLeft);
  // A seek lands on the line holding or following the position, without
  // the history of the lines before it.
  const Bytes fromLine2 = vagReference(Bytes(left.begin() + 32, left.end()));
  EXPECT_EQ(readSub(0, 56, 56), Bytes(fromLine2.begin(), fromLine2.begin() + 56));
}

// MPEG

// An MP3 at 128 kbit/s (384-byte frames at 48 kHz), without Xing frame or
// tags; without the bit reservoir when `independent` (each frame holds all
// its own data, so that its frames may be padded).
Bytes encodeMp3(int channels, const std::string &dir, int rate = 48000, bool independent = false) {
  const std::string path =
      dir + "/m" + std::to_string(channels) + "_" + std::to_string(rate) + (independent ? "i" : "") + ".mp3";
  EXPECT_TRUE(runCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=" + std::to_string(300 * channels) +
                         ":d=0.4 -ar " + std::to_string(rate) + " -ac " + std::to_string(channels) +
                         " -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -write_id3v1 0 " +
                         (independent ? "-reservoir 0 " : "") + path));
  return readFileBytes(path);
}

// The MP3's frames as a bank stores them, each layer III frame padded to
// 4 bytes.
Bytes bankFrames(const Bytes &mp3, const std::string &dir) {
  const std::string in = dir + "/plain.mp3", out = dir + "/padded.mp3";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
  const std::string writer = std::string(VYX_TESTS_SOURCE_DIR) + "/tools/qpk5_writer.py";
  EXPECT_TRUE(runCommand("python3 " + writer + " pad-frames " + in + " " + out));
  return readFileBytes(out);
}

Bytes mpegReference(const Bytes &mp3) {
  Codec *mpeg = nullptr;
  EXPECT_EQ(openCodec(CodecMPEG::getDescription(), mp3, 0, nullptr, nullptr, &mpeg), KREL_OK);
  Bytes out = readAll(mpeg, 4608);
  mpeg->release();
  return out;
}

TEST_F(KrelCodecQpk5, MpegSubSoundsDecodeAsTheMpegCodecDecodesTheFile) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg";
  const std::string dir = makeTempDir();
  const Bytes mono = encodeMp3(1, dir), stereo = encodeMp3(2, dir);
  ASSERT_EQ(mono.size() % 384, 0u);
  const Bytes wantMono = mpegReference(mono), wantStereo = mpegReference(stereo);
  const uint32_t monoFrames = static_cast<uint32_t>(wantMono.size() / 2);
  const uint32_t stereoFrames = static_cast<uint32_t>(wantStereo.size() / 4);
  const Bytes bankBytes = writeBank(bankJson(
      11, {sampleJson(mono, 0, 9, "", monoFrames), sampleJson(stereo, 1, 9, "", stereoFrames)}, "\"version\":1"));
  for (KREL_MODE mode : {KREL_MODE(0), KREL_MODE(KREL_MODE_STREAM)}) {
    ASSERT_EQ(open(bankBytes, mode), KREL_OK);
    EXPECT_EQ(bank()->mDescription.canPoint(&bank()->mState), KREL_ERR_CANNOT_POINT);
    if (!mode) bank()->mDescription.soundCreate(&bank()->mState, 1, nullptr);
    EXPECT_EQ(readSub(1, static_cast<uint32_t>(wantStereo.size())), wantStereo) << mode;
    if (!mode) bank()->mDescription.soundCreate(&bank()->mState, 0, nullptr);
    const Bytes out = readSub(0, monoFrames * (mode ? 4 : 2));
    ASSERT_EQ(out.size(), monoFrames * (mode ? 4u : 2u));
    for (uint32_t f = 0; f < monoFrames; f += mode ? 1 : monoFrames) {
      EXPECT_EQ(std::memcmp(&out[f * (mode ? 4 : 2)], &wantMono[f * 2], 2), 0) << f;
    }
    if (!mode) {
      EXPECT_EQ(out, wantMono);
    }
  }
  // Kept compressed: the frames as stored, described as MPEG.
  ASSERT_EQ(open(bankBytes, KREL_MODE_KEEP_COMPRESSED), KREL_OK);
  const KREL_CODEC_WAVEFORMAT wf = format(1);
  EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_MPEG);
  EXPECT_EQ(wf.frameBytes, 4608);
  EXPECT_TRUE(wf.modeFlags & KREL_MODE_KEEP_COMPRESSED);
  EXPECT_EQ(wf.lengthInBytes, stereo.size());
  ASSERT_EQ(bank()->setPosition(1, 0, KREL_TIMEUNIT_RAWBYTES), KREL_OK);
  Bytes raw(stereo.size());
  uint32_t got = 0;
  bank()->mFile->read(raw.data(), 1, static_cast<uint32_t>(raw.size()), &got);
  EXPECT_EQ(raw, stereo);
  EXPECT_EQ(mpegReference(raw), wantStereo);
  // MPEG samples above two channels only as streams; compressed ones never.
  EXPECT_EQ(open(writeBank(bankJson(11, {sampleJson(stereo, 0, 9, "{\"type\":1,\"value\":3}", 10)}))),
            KREL_ERR_TOO_MANY_CHANNELS);
}

// Vorbis

// The set-up chunk (the codec version word 0 layout) with the stream's
// seek table and, unless left out, its set-up header.
std::string vorbisSetupChunk(const VorbisEncoded &e, uint32_t key, const std::vector<uint32_t> &offsets,
                             bool withSetup = true) {
  const Bytes table = vorbisSeekTable(e, offsets, 3, {});
  std::string seek;
  for (size_t i = 0; i + 8 <= table.size(); i += 8) {
    uint32_t sample = 0, offset = 0;
    std::memcpy(&sample, &table[i], 4);
    std::memcpy(&offset, &table[i + 4], 4);
    seek += (i ? "," : "") + std::string("[") + std::to_string(sample) + "," + std::to_string(offset) + "]";
  }
  return "{\"type\":11,\"key\":" + std::to_string(key) + ",\"seek\":[" + seek + "],\"setup_hex\":\"" +
         (withSetup ? hexOf(e.setup) : "") + "\"}";
}

// The reference: the header-less codec's decode of the test stream's
// packets (framed with the 20-byte header).
Bytes headerlessDecode(const Bytes &packets) {
  const VorbisEncoded &e = vorbisTestStream();
  EXPECT_EQ(CodecVorbis::registerSetup(2, 44100, 0xC0FFEE, e.setup.data(), static_cast<uint32_t>(e.setup.size())),
            KREL_OK);
  Codec *plain = nullptr;
  PluginFactory *factory = PluginFactory::create();
  EXPECT_EQ(factory->createCodec(CodecVorbis::getDescription(), &plain), KREL_OK);
  factory->release();
  if (!plain) return {};
  CodecVorbis *vorbis = static_cast<CodecVorbis *>(plain);
  vorbis->mFile = makeMemoryFile(packets);
  vorbis->mState.file = vorbis->mFile;
  EXPECT_EQ(vorbis->setFraming(4, 20), KREL_OK);
  EXPECT_EQ(CodecVorbis::setupForSample(vorbis, 2, 44100, 0xC0FFEE, nullptr, 0), KREL_OK);
  const Bytes want = readAll(vorbis, 4096);
  plain->release();
  CodecVorbis::releaseSetup(0xC0FFEE);
  return want;
}

TEST_F(KrelCodecQpk5, VorbisSubSoundsWithTheirSetUpDecodeAsTheHeaderlessCodec) {
  const VorbisEncoded &e = vorbisTestStream();
  std::vector<uint32_t> offsets;
  const Bytes packets = framedVorbisPackets(e, true, &offsets);
  ASSERT_GT(offsets.size(), 160u);
  const std::string chunk = vorbisSetupChunk(e, 0xC0FFEE, offsets);
  const uint32_t frames = 4 * 44100;
  const Bytes bankBytes = writeBank(bankJson(15, {sampleJson(Bytes(64, 0), 0, 8, "", 10),
                                                  sampleJson(packets, 1, 8, chunk, frames)},
                                             "\"version\":0,\"codec_version\":0"));

  const Bytes want = headerlessDecode(packets);
  ASSERT_GE(want.size(), 44100u * 4);

  // A sample without the chunk fails its seek; the set-up is shared by key.
  ASSERT_EQ(open(bankBytes, KREL_MODE_STREAM), KREL_OK);
  EXPECT_EQ(CodecVorbis::setupCount(), 1);
  EXPECT_EQ(bank()->setPosition(0, 0, KREL_TIMEUNIT_PCM), KREL_ERR_FORMAT);
  EXPECT_EQ(readSub(1, 44100 * 4), Bytes(want.begin(), want.begin() + 44100 * 4));
  // A seek through the table lands on the same samples.
  const Bytes sought = readSub(1, 4000, 100000);
  ASSERT_EQ(sought.size(), 4000u);
  int worst = 0;
  for (size_t i = 0; i < 4000; i += 2) {
    const int16_t got = static_cast<int16_t>(sought[i] | sought[i + 1] << 8);
    const int16_t ref = static_cast<int16_t>(want[400000 + i] | want[400000 + i + 1] << 8);
    worst = std::max(worst, std::abs(got - ref));
  }
  EXPECT_LE(worst, 1);
  void *data = nullptr;
  uint32_t size = 0;
  auto extra = reinterpret_cast<KREL_CODEC_GETSUBSOUNDEXTRADATACALLBACK>(
      bank()->mDescription.more[KREL_CODEC_MORE_GETSUBSOUNDEXTRADATA]);
  EXPECT_EQ(extra(&bank()->mState, 1, &data, &size), KREL_OK);
  EXPECT_EQ(size, 16 + 3 * 8 + e.setup.size());
  EXPECT_EQ(extra(&bank()->mState, 0, &data, &size), KREL_ERR_FORMAT);
  ASSERT_EQ(open(bankBytes, KREL_MODE_KEEP_COMPRESSED), KREL_OK);
  EXPECT_EQ(format(1).format, KREL_SOUND_FORMAT_VORBIS);
  EXPECT_EQ(format(1).frameBytes, 1);
  EXPECT_EQ(CodecVorbis::setupCount(), 1);
  for (Codec *c : mCodecs) c->release();
  mCodecs.clear();
  EXPECT_EQ(CodecVorbis::setupCount(), 0);

  // Three channels kept compressed: no decoder unit takes them. A key the
  // built-in table lacks fails the open.
  const std::string three =
      sampleJson(packets, 0, 8, "{\"type\":1,\"value\":3}," + vorbisSetupChunk(e, 0xC0FFEE, offsets, false), frames);
  EXPECT_EQ(open(writeBank(bankJson(15, {three}, "\"codec_version\":0")), KREL_MODE_KEEP_COMPRESSED),
            KREL_ERR_TOO_MANY_CHANNELS);
  EXPECT_EQ(CodecVorbis::setupCount(), 0);
  EXPECT_EQ(open(writeBank(bankJson(15, {sampleJson(packets, 1, 8, "{\"type\":11,\"key\":5}", frames)},
                                    "\"codec_version\":1"))),
            KREL_ERR_INTERNAL);
}

// CELT

TEST_F(KrelCodecQpk5, CeltSubSoundsDecodeThroughTheBackendInSteps) {
  // Two steps of one frame each: the fake backend decodes a frame to
  // start + i x stride.
  Bytes steps;
  for (int16_t start : {100, -3000}) {
    put32(&steps, 0xF30DC317u);
    put32(&steps, 4);
    put16(&steps, static_cast<uint16_t>(start));
    put16(&steps, 1);
  }
  const Bytes bankBytes = writeBank(bankJson(12, {sampleJson(steps, 0, 8, "", 1024)}, "\"codec_version\":2147483664"));
  CodecCELT::setBackend(KrelTest::fakeCeltBackend());
  ASSERT_EQ(open(bankBytes), KREL_OK);
  EXPECT_NE(bank()->mCelt, nullptr);
  const Bytes out = readSub(0, 4096);
  ASSERT_EQ(out.size(), 2048u);
  for (int i : {0, 511, 512, 1023}) {
    const int16_t v = static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8);
    EXPECT_EQ(v, i < 512 ? 100 + i : -3000 + (i - 512)) << i;
  }
  for (Codec *c : mCodecs) c->release();
  mCodecs.clear();
  CodecCELT::setBackend(nullptr);
}

// Inclusion lists and sync points

TEST_F(KrelCodecQpk5, AnInclusionListExposesItsSamplesInFileOrder) {
  std::vector<std::string> samples;
  for (int i = 0; i < 10; ++i) samples.push_back(sampleJson(ramp16(8, 1, i), 0, 8, "", -1, "s" + std::to_string(i)));
  const Bytes bankBytes = writeBank(bankJson(2, samples, "\"names\":true"));
  int32_t list[] = {5, 2};
  KREL_SOUND_CREATE_INFO info = {};
  info.numSubSounds = 2;
  info.inclusionList = list;
  info.inclusionListNum = 2;
  ASSERT_EQ(open(bankBytes, 0, &info), KREL_OK);
  EXPECT_EQ(bank()->mState.subSoundCount, 2);
  EXPECT_EQ(info.inclusionList, nullptr);
  EXPECT_EQ(info.inclusionListNum, 0);
  EXPECT_EQ(bank()->headerWord(8), 2u);
  EXPECT_STREQ(format(0).name, "s2");
  EXPECT_STREQ(format(1).name, "s5");
  EXPECT_EQ(readSub(1, 16), ramp16(8, 1, 5));
  format(2, KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(bank()->setPosition(2, 0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);

  struct Case {
    std::vector<int32_t> list;
    int requested;
    KREL_RESULT open;
    int exposed;
  } cases[] = {
      {{5, 10}, 2, KREL_ERR_INVALID_PARAM, 0},
      {{-1}, 1, KREL_ERR_INVALID_PARAM, 0},
      {{2, 2}, 2, KREL_ERR_INVALID_PARAM, 0},
      {{5, 2}, 3, KREL_OK, 10},  // the lengths differ: no list applies
      {{9}, 1, KREL_OK, 1},
  };
  for (Case &c : cases) {
    KREL_SOUND_CREATE_INFO i = {};
    i.numSubSounds = c.requested;
    i.inclusionList = c.list.data();
    i.inclusionListNum = static_cast<int32_t>(c.list.size());
    EXPECT_EQ(open(bankBytes, 0, &i), c.open) << c.list[0] << " " << c.requested;
    if (c.open == KREL_OK) {
      EXPECT_EQ(bank()->mState.subSoundCount, c.exposed);
    }
  }
}

TEST_F(KrelCodecQpk5, SyncPointsComeWholeFromTheSamplesLastSyncChunk) {
  const std::string named = "{\"type\":4,\"points\":[[5,\"first\"]]}";
  const std::string plain = "{\"type\":5,\"points\":[30,10,20]}";
  const std::string longName = "{\"type\":4,\"points\":[[7,\"" + std::string(300, 'n') + "\"],[3,\"cue\"]]}";
  ASSERT_EQ(open(writeBank(bankJson(2, {sampleJson(ramp16(40, 1, 0), 0, 8, named + "," + plain),
                                        sampleJson(ramp16(40, 1, 0)), sampleJson(ramp16(40, 1, 0), 0, 8, longName)}))),
            KREL_OK);
  SoundI first;
  first.mFormat = KREL_SOUND_FORMAT_PCM16;
  first.mChannels = 1;
  first.mDefaultFrequency = 44100;
  ASSERT_EQ(bank()->mDescription.soundCreate(&bank()->mState, 0, &first), KREL_OK);
  ASSERT_EQ(first.mSyncPointCount, 3);
  const SyncPoint *p = first.mSyncHead->next;
  for (uint32_t want : {10u, 20u, 30u}) {
    EXPECT_EQ(p->offset, want);
    EXPECT_TRUE(!p->name || !p->name[0]);
    p = p->next;
  }
  EXPECT_TRUE(first.checkInvariants());
  first.releaseSyncPoints();

  SoundI none;
  ASSERT_EQ(bank()->mDescription.soundCreate(&bank()->mState, 1, &none), KREL_OK);
  EXPECT_EQ(none.mSyncPointCount, 0);

  SoundI third;
  third.mFormat = KREL_SOUND_FORMAT_PCM16;
  third.mChannels = 1;
  third.mDefaultFrequency = 44100;
  ASSERT_EQ(bank()->mDescription.soundCreate(&bank()->mState, 2, &third), KREL_OK);
  ASSERT_EQ(third.mSyncPointCount, 2);
  EXPECT_STREQ(third.mSyncHead->next->name, "cue");
  EXPECT_EQ(third.mSyncHead->next->index, 0);
  EXPECT_EQ(std::string(third.mSyncHead->next->next->name), std::string(255, 'n'));
  third.releaseSyncPoints();
}

// Shared headers

// A memory file counting the reads that start at the sample-header block,
// optionally failing the first one after a gate opens.
class CountingFile : public MemoryFile {
 public:
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override {
    if (mPosition == 60) {
      ++blockReads;
      if (gated) {
        reachedGate = true;
        while (gated) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *deliveredOut = 0;
        return KREL_ERR_FILE_BAD;
      }
    }
    return MemoryFile::reallyRead(destination, bytes, deliveredOut);
  }
  static std::atomic<int> blockReads;
  std::atomic<bool> gated{false};
  std::atomic<bool> reachedGate{false};
};
std::atomic<int> CountingFile::blockReads{0};

KREL_RESULT openOnCountingFile(const Bytes &bytes, CountingFile **fileOut, Codec **codecOut, bool gated = false,
                               std::atomic<bool> *started = nullptr) {
  PluginFactory *factory = PluginFactory::create();
  Codec *codec = nullptr;
  factory->createCodec(CodecQPK5::getDescription(), &codec);
  factory->release();
  void *storage = KREL_Memory_Calloc(sizeof(CountingFile));
  CountingFile *file = new (storage) CountingFile();
  file->gated = gated;
  EXPECT_EQ(file->init(nullptr, static_cast<uint32_t>(bytes.size()), 0), KREL_OK);
  EXPECT_EQ(file->open(reinterpret_cast<const char *>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0, nullptr),
            KREL_OK);
  if (fileOut) *fileOut = file;
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = static_cast<uint32_t>(bytes.size());
  if (started) *started = true;
  const KREL_RESULT r = codec->mDescription.open(&codec->mState, 0, nullptr);
  if (r != KREL_OK) {
    codec->release();
    return r;
  }
  *codecOut = codec;
  return KREL_OK;
}

TEST_F(KrelCodecQpk5, OpensOfAHashedBankReadTheSampleHeadersOnce) {
  const Bytes bankBytes = writeBank(bankJson(
      2, {sampleJson(ramp16(16, 1, 1)), sampleJson(ramp16(16, 2, 2), 1)}, "\"hash\":\"00000000000000000000000000000001\""));
  CountingFile::blockReads = 0;
  Codec *a = nullptr, *b = nullptr;
  ASSERT_EQ(openOnCountingFile(bankBytes, nullptr, &a), KREL_OK);
  ASSERT_EQ(openOnCountingFile(bankBytes, nullptr, &b), KREL_OK);
  EXPECT_EQ(CountingFile::blockReads.load(), 1);
  EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 1);
  auto *qa = static_cast<CodecQPK5 *>(a);
  auto *qb = static_cast<CodecQPK5 *>(b);
  EXPECT_EQ(qa->mBlock, qb->mBlock);
  EXPECT_EQ(qa->mSampleHeaders, qb->mSampleHeaders);
  KREL_CODEC_WAVEFORMAT wf = {};
  EXPECT_EQ(b->mDescription.getWaveFormat(&b->mState, 1, &wf), KREL_OK);
  EXPECT_EQ(wf.channels, 2);
  EXPECT_TRUE(qb->checkInvariants());
  a->release();
  EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 1);
  b->release();
  EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 0);
  // A bank without a hash is read by every open.
  const Bytes unhashed = writeBank(bankJson(2, {sampleJson(ramp16(16, 1, 1))}));
  ASSERT_EQ(openOnCountingFile(unhashed, nullptr, &a), KREL_OK);
  ASSERT_EQ(openOnCountingFile(unhashed, nullptr, &b), KREL_OK);
  EXPECT_EQ(CountingFile::blockReads.load(), 3);
  EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 0);
  a->release();
  b->release();
}

TEST_F(KrelCodecQpk5, AnOpenWaitingOnAFailedCreatorFailsWithItsResult) {
  const Bytes bankBytes =
      writeBank(bankJson(2, {sampleJson(ramp16(16, 1, 1))}, "\"hash\":\"ff000000000000000000000000000000\""));
  CountingFile *gate = nullptr;
  Codec *first = nullptr;
  KREL_RESULT firstResult = KREL_OK;
  std::atomic<bool> started{false};
  std::thread creator([&] { firstResult = openOnCountingFile(bankBytes, &gate, &first, true, &started); });
  while (!started || !gate || !gate->reachedGate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 1);
  KREL_RESULT waiterResult = KREL_OK;
  Codec *second = nullptr;
  std::thread waiter([&] { waiterResult = openOnCountingFile(bankBytes, nullptr, &second); });
  while (CodecQPK5::sharedHeaderUsers() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gate->gated = false;
  creator.join();
  waiter.join();
  EXPECT_EQ(firstResult, KREL_ERR_FILE_BAD);
  EXPECT_EQ(waiterResult, KREL_ERR_FILE_BAD);
  if (second) second->release();
  EXPECT_EQ(CodecQPK5::sharedHeaderCount(), 0);
}

// Through the system: a bank is a parent whose sub-sounds are samples of
// each sample's data, decoded or kept compressed.
class KrelQpk5System : public BankMixFixture {
 protected:
  // Waits until the worker is done with the sound (a played stream says
  // it plays); its open-state result.
  static KREL_RESULT settle(SoundI *sound) {
    KREL_OPENSTATE state = KREL_OPENSTATE_LOADING;
    KREL_RESULT result = KREL_OK;
    for (int i = 0; i < 5000; ++i) {
      result = sound->getOpenState(&state, nullptr, nullptr, nullptr);
      if (state == KREL_OPENSTATE_READY || state == KREL_OPENSTATE_ERROR || state == KREL_OPENSTATE_PLAYING) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(state == KREL_OPENSTATE_READY || state == KREL_OPENSTATE_ERROR || state == KREL_OPENSTATE_PLAYING)
        << state;
    return result;
  }
  SoundI *createNonblocking(const Bytes &bank, KREL_MODE mode) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(bank.size());
    SoundI *sound = nullptr;
    EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bank.data()),
                                   KREL_MODE_FROM_MEMORY | KREL_MODE_ASYNC_OPEN | mode, &info, &sound),
              KREL_OK);
    if (sound) mSounds.push_back(sound);
    return sound;
  }
};

// A Vorbis bank whose last sub-sound is the test stream with its set-up
// and seek table (*packets and *frames its data), after a sub-sound without
// a set-up chunk when `chunkless`.
Bytes vorbisBank(Bytes *packets, uint32_t *frames, bool chunkless) {
  const VorbisEncoded &e = vorbisTestStream();
  std::vector<uint32_t> offsets;
  *packets = framedVorbisPackets(e, true, &offsets);
  *frames = 4 * 44100;
  std::vector<std::string> samples;
  if (chunkless) samples.push_back(sampleJson(Bytes(64, 0), 1, 8, "", 10));
  samples.push_back(sampleJson(*packets, 1, 8, vorbisSetupChunk(e, 0xC0FFEE, offsets), *frames));
  return writeBank(bankJson(15, samples, "\"version\":0,\"codec_version\":0"));
}

// A header's length alone never sizes a bank's memory: a later sample
// claiming a billion frames over a few bytes of data is refused with 43,
// and nothing near its claim is allocated.
TEST_F(KrelQpk5System, ALengthTheDataCannotHoldIsRefusedNotAllocated) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  const Bytes a = ramp16(64, 1, 1);
  const Bytes bank = writeBank(bankJson(2, {sampleJson(a), sampleJson(a, 1, 8, "", 0x3FFFFFFF)}));
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bank.size());
  const uint32_t peak = global()->memPool->peakBytes();
  SoundI *sound = nullptr;
  EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bank.data()), KREL_MODE_FROM_MEMORY, &info, &sound),
            KREL_ERR_MEMORY);
  EXPECT_EQ(sound, nullptr);
  EXPECT_LT(global()->memPool->peakBytes() - peak, 1u << 20);
}

TEST_F(KrelQpk5System, EachSubSoundIsASampleOfItsOwnData) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  const Bytes a = ramp16(300, 1, 1);
  const Bytes b = ramp16(200, 2, 2);
  SoundI *pcm = create(
      writeBank(bankJson(2, {sampleJson(a, 0, 8, "", -1, "first"), sampleJson(b, 1, 5, "", -1, "second")},
                         "\"names\":true")),
      0);
  ASSERT_NE(pcm, nullptr);
  int count = 0;
  ASSERT_EQ(pcm->getNumSubSounds(&count), KREL_OK);
  ASSERT_EQ(count, 2);
  SoundI *subs[2] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(pcm->getSubSound(i, &subs[i]), KREL_OK);
  EXPECT_EQ(data(subs[0], static_cast<uint32_t>(a.size())), a);
  EXPECT_EQ(data(subs[1], static_cast<uint32_t>(b.size())), b);
  EXPECT_EQ(subs[1]->mChannels, 2);
  EXPECT_EQ(subs[1]->mDefaultFrequency, 22050.0f);
  ASSERT_NE(subs[1]->mName, nullptr);
  EXPECT_STREQ(subs[1]->mName, "second");

  const Bytes blocks = adpcmBlocks(3, 2, 5);
  SoundI *adpcm = create(writeBank(bankJson(7, {sampleJson(blocks, 1, 5, "", 192)})), KREL_MODE_KEEP_COMPRESSED);
  ASSERT_NE(adpcm, nullptr);
  SoundI *kept = nullptr;
  ASSERT_EQ(adpcm->getSubSound(0, &kept), KREL_OK);
  EXPECT_EQ(kept->mFormat, KREL_SOUND_FORMAT_IMAADPCM);
  EXPECT_EQ(data(kept, static_cast<uint32_t>(blocks.size())), blocks);
  uint32_t handle = 0;
  EXPECT_EQ(mSystem->playSound(-1, kept, false, &handle), KREL_OK);
  EXPECT_EQ(mSystem->update(), KREL_OK);
}

TEST_F(KrelQpk5System, VorbisBankSamplesKeptCompressedPlayAsTheirDecode) {
  initWavWriter();
  Bytes packets;
  uint32_t frames = 0;
  const Bytes bank = vorbisBank(&packets, &frames, true);
  // The reference: the sample decoded at creation by the bank's header-less
  // codec (a sub-sound without its set-up cannot be decoded so).
  SoundI *decodedBank = create(vorbisBank(&packets, &frames, false), 0);
  ASSERT_NE(decodedBank, nullptr);
  SoundI *decodedSub = nullptr;
  ASSERT_EQ(decodedBank->getSubSound(0, &decodedSub), KREL_OK);
  const std::vector<int16_t> decoded = pcmOf(decodedSub);
  ASSERT_EQ(decoded.size(), 2u * frames);
  releaseSound(decodedBank);
  EXPECT_EQ(CodecVorbis::setupCount(), 0);
  // The data decodes to more frames than the sample's length; the unit
  // plays to the length, as the decoded sample holds it.
  const Bytes whole = headerlessDecode(packets);
  std::vector<int16_t> pcm(whole.size() / 2);
  std::memcpy(pcm.data(), whole.data(), pcm.size() * 2);
  ASSERT_GT(pcm.size(), decoded.size());
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), pcm.begin()));
  pcm.resize(decoded.size());

  SoundI *kept = create(bank, KREL_MODE_KEEP_COMPRESSED);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(mSystem->mVorbisPool.count, 32);
  SoundI *subs[2] = {};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(kept->getSubSound(i, &subs[i]), KREL_OK);
  EXPECT_EQ(subs[1]->mFormat, KREL_SOUND_FORMAT_VORBIS);
  EXPECT_TRUE(subs[1]->mMode & KREL_MODE_KEEP_COMPRESSED);
  EXPECT_EQ(data(subs[1], static_cast<uint32_t>(packets.size())), packets);
  // A sample without its set-up has nothing to decode with.
  uint32_t handle = 0;
  EXPECT_EQ(mSystem->playSound(-1, subs[0], false, &handle), KREL_ERR_FORMAT);

  // Played from the start and from a seek through the seek table: past the
  // voice's ramp-in the mix is the decode, then silence.
  const size_t ramp = 2u * DSPConnectionI::kRampFrames;
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, subs[1], true, &channel), KREL_OK);
  ASSERT_EQ(channel->setPaused(false), KREL_OK);
  const int updates = static_cast<int>(frames / kBlock) + 3;
  mix(updates);
  constexpr uint32_t kSeek = 100000;
  ASSERT_EQ(mSystem->playSound(-1, subs[1], true, &channel), KREL_OK);
  ASSERT_EQ(channel->setPosition(kSeek, KREL_TIMEUNIT_PCM), KREL_OK);
  ASSERT_EQ(channel->setPaused(false), KREL_OK);
  mix(static_cast<int>((frames - kSeek) / kBlock) + 3);
  const std::vector<int16_t> played = finish();
  const size_t second = static_cast<size_t>(updates) * kBlock * 2;
  ASSERT_GE(played.size(), second + pcm.size() - 2u * kSeek);
  ASSERT_GE(second, pcm.size());
  long first = -1;
  for (size_t i = ramp; i < pcm.size() && first < 0; ++i) first = played[i] != pcm[i] ? static_cast<long>(i) : -1;
  EXPECT_EQ(first, -1);
  size_t loud = 0;
  for (size_t i = pcm.size(); i < second; ++i) loud += played[i] != 0;
  EXPECT_EQ(loud, 0u);
  int worst = 0;
  for (size_t i = ramp; i < pcm.size() - 2u * kSeek; ++i) {
    worst = std::max(worst, std::abs(played[second + i] - pcm[2u * kSeek + i]));
  }
  EXPECT_LE(worst, 1);
  EXPECT_EQ(CodecVorbis::setupCount(), 0);
}

TEST_F(KrelQpk5System, ABankReleasedWhileItsVorbisSamplePlaysLeavesNoSetUpBehind) {
  initWavWriter();
  Bytes packets;
  uint32_t frames = 0;
  const Bytes bank = vorbisBank(&packets, &frames, true);
  for (int round = 0; round < 2; ++round) {
    SoundI *kept = create(bank, KREL_MODE_KEEP_COMPRESSED);
    ASSERT_NE(kept, nullptr);
    SoundI *sub = nullptr;
    ASSERT_EQ(kept->getSubSound(1, &sub), KREL_OK);
    ChannelI *channel = nullptr;
    ASSERT_EQ(mSystem->playSound(-1, sub, false, &channel), KREL_OK);
    mix(4);
    // The bank and the playing unit each hold the one set-up.
    EXPECT_EQ(CodecVorbis::setupCount(), 1);
    releaseSound(kept);
    EXPECT_EQ(CodecVorbis::setupCount(), 0) << round;
    mix(2);
  }
  // The units' codecs are closed with the pools, after their set-up went.
  const std::vector<int16_t> played = finish();
  ASSERT_GE(played.size(), 2u * 12 * kBlock);
  size_t loud = 0;
  for (size_t i = 2u * kBlock; i < 2u * 4 * kBlock; ++i) loud += played[i] != 0;
  EXPECT_GT(loud, 2u * kBlock);
}

// A bank opened as a stream: every slot holds one shared decoding stream;
// selecting a sub-sound makes it decode that sub-sound from its start,
// widened to the bank's largest channel count.
class KrelQpk5BankStream : public KrelQpk5System {
 protected:
  // What the codec itself decodes as a stream for each sub-sound.
  std::vector<Bytes> codecDecode(const Bytes &bank, const std::vector<uint32_t> &bytes) {
    Codec *codec = nullptr;
    EXPECT_EQ(openCodec(CodecQPK5::getDescription(), bank, KREL_MODE_STREAM, nullptr, mSystem, &codec), KREL_OK);
    std::vector<Bytes> out;
    if (!codec) return out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_EQ(codec->setPosition(static_cast<int>(i), 0, KREL_TIMEUNIT_PCM), KREL_OK);
      Bytes data(bytes[i]);
      uint32_t done = 0;
      while (done < bytes[i]) {
        uint32_t got = 0;
        const KREL_RESULT r = codec->read(data.data() + done, bytes[i] - done, &got);
        done += got;
        if (r != KREL_OK || got == 0) break;
      }
      data.resize(done);
      out.push_back(data);
    }
    codec->release();
    return out;
  }
  // Selects each sub-sound in `order` and checks that the ring holds the
  // start of `expected[i]` and that the sub-sound reads exactly it.
  void expectSelections(SoundI *bank, const std::vector<Bytes> &expected, const std::vector<uint32_t> &lengths,
                        const std::vector<int> &channels, int widest, const std::vector<int> &order,
                        bool nonblocking = false) {
    ASSERT_TRUE(bank->isStream());
    EXPECT_EQ(bank->mChannels, widest);
    int count = 0;
    ASSERT_EQ(bank->getNumSubSounds(&count), KREL_OK);
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    Stream *stream = static_cast<Stream *>(bank);
    ASSERT_NE(stream->mRingSample, nullptr);
    EXPECT_EQ(stream->mRingSample->mChannels, widest);
    const uint32_t frameBytes = 2u * static_cast<uint32_t>(widest);
    SoundI *shared = nullptr;
    for (int i : order) {
      SCOPED_TRACE(i);
      SoundI *sub = nullptr;
      ASSERT_EQ(bank->getSubSound(i, &sub), KREL_OK);
      ASSERT_NE(sub, nullptr);
      // Nonblocking, the switch ends on the worker, for the bank and the
      // shared stream alike.
      if (nonblocking) {
        EXPECT_EQ(settle(bank), KREL_OK);
        EXPECT_EQ(bank->mOpenState, KREL_OPENSTATE_READY);
        EXPECT_EQ(sub->mOpenState, KREL_OPENSTATE_READY);
      }
      if (!shared) shared = sub;
      EXPECT_EQ(sub, shared);  // one decoding stream for all slots
      EXPECT_NE(sub, bank);
      EXPECT_EQ(sub->mParent, bank);
      EXPECT_EQ(sub->mSubSoundIndex, i);
      EXPECT_EQ(sub->mChannels, channels[static_cast<size_t>(i)]);
      EXPECT_EQ(sub->mLength, lengths[static_cast<size_t>(i)]);
      EXPECT_TRUE(sub->checkInvariants());
      // The ring was refilled from the sub-sound's start.
      const Bytes &want = expected[static_cast<size_t>(i)];
      const uint32_t ringBytes = stream->mRingSample->mLength * frameBytes;
      const uint32_t head = std::min<uint32_t>(ringBytes, static_cast<uint32_t>(want.size()));
      EXPECT_EQ(data(stream->mRingSample, head), Bytes(want.begin(), want.begin() + head));
      // Read from its start, it gives exactly its own data.
      ASSERT_EQ(sub->seekData(0), KREL_OK);
      Bytes got(want.size() + 64, 0xEE);
      uint32_t read = 0;
      const KREL_RESULT r = sub->readData(got.data(), static_cast<uint32_t>(want.size()), &read);
      EXPECT_TRUE(r == KREL_OK || r == KREL_ERR_FILE_EOF) << r;
      EXPECT_EQ(read, want.size());
      got.resize(read);
      EXPECT_EQ(got, want);
    }
  }
  // PCM16 of `channels` widened to `widest` as the codec widens it.
  static Bytes widened(const Bytes &pcm, int channels, int widest) {
    Bytes out;
    for (size_t f = 0; f + 2u * channels <= pcm.size(); f += 2u * channels) {
      for (int c = 0; c < widest; ++c) {
        const size_t from = channels == 1 ? f : f + 2u * static_cast<size_t>(c);
        if (channels == 1 || c < channels) {
          out.push_back(pcm[from]);
          out.push_back(pcm[from + 1]);
        } else {
          out.push_back(0);
          out.push_back(0);
        }
      }
    }
    return out;
  }
};

TEST_F(KrelQpk5BankStream, PcmSubSoundsOfEveryLengthAndWidthDecodeInTurn) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  // Longer than the ring, shorter than it, and the widest.
  const Bytes mono = ramp16(30000, 1, 1);
  const Bytes stereo = ramp16(200, 2, 2);
  const Bytes six = ramp16(700, 6, 3);
  mData.push_back(writeBank(bankJson(2, {sampleJson(mono, 0), sampleJson(stereo, 1), sampleJson(six, 2)})));
  SoundI *bank = create(mData.back(), KREL_MODE_STREAM);
  ASSERT_NE(bank, nullptr);
  expectSelections(bank, {widened(mono, 1, 6), widened(stereo, 2, 6), six}, {30000, 200, 700}, {1, 2, 6}, 6,
                   {0, 1, 2, 0, 2, 1});
  // The bank stream plays only through its shared decoding stream.
  uint32_t handle = 0;
  EXPECT_EQ(mSystem->playSound(-1, bank, false, &handle), KREL_ERR_NO_SUBSOUND_DATA);
  SoundI *sub = nullptr;
  ASSERT_EQ(bank->getSubSound(0, &sub), KREL_OK);
  EXPECT_EQ(mSystem->playSound(-1, sub, false, &handle), KREL_OK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mSystem->update(), KREL_OK);
  // Released while its shared decoding stream plays (ASan's leak check
  // sees everything freed once).
  mSounds.clear();
  EXPECT_EQ(bank->release(1), KREL_OK);
  EXPECT_EQ(mSystem->update(), KREL_OK);
}

TEST_F(KrelQpk5BankStream, AdpcmAndMpegSubSoundsDecodeAsTheCodecDecodesThem) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  struct Case {
    const char *what;
    Bytes bank;
    std::vector<uint32_t> lengths;
    std::vector<int> channels;
  };
  std::vector<Case> cases;
  cases.push_back({"ima adpcm",
                   writeBank(bankJson(7, {sampleJson(adpcmBlocks(5, 1, 7), 0, 8, "", 320),
                                          sampleJson(adpcmBlocks(3, 2, 9), 1, 5, "", 192)})),
                   {320, 192},
                   {1, 2}});
  std::string dir;
  if (haveTool("ffmpeg")) {
    dir = makeTempDir();
    const Bytes mono = encodeMp3(1, dir), stereo = encodeMp3(2, dir);
    const uint32_t monoFrames = static_cast<uint32_t>(mpegReference(mono).size() / 2);
    const uint32_t stereoFrames = static_cast<uint32_t>(mpegReference(stereo).size() / 4);
    cases.push_back({"mpeg",
                     writeBank(bankJson(11, {sampleJson(stereo, 1, 9, "", stereoFrames),
                                             sampleJson(mono, 0, 9, "", monoFrames)},
                                        "\"version\":1")),
                     {stereoFrames, monoFrames},
                     {2, 1}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mData.push_back(c.bank);
    std::vector<uint32_t> bytes;
    for (uint32_t frames : c.lengths) bytes.push_back(frames * 4u);
    const std::vector<Bytes> want = codecDecode(mData.back(), bytes);
    ASSERT_EQ(want.size(), 2u);
    for (size_t i = 0; i < 2; ++i) ASSERT_EQ(want[i].size(), bytes[i]) << i;
    SoundI *bank = create(mData.back(), KREL_MODE_STREAM);
    ASSERT_NE(bank, nullptr);
    expectSelections(bank, want, c.lengths, c.channels, 2, {1, 0, 1});
  }
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// The nonblocking worker holds its next requests while this blocker's
// open waits in the user file callback.
std::atomic<bool> gWorkerHeld{false};
KREL_RESULT heldOpen(const char *, int, uint32_t *size, void **handle, void **) {
  while (gWorkerHeld.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *size = 0;
  *handle = nullptr;
  return KREL_ERR_FILE_NOT_FOUND;
}
KREL_RESULT heldClose(void *, void *) { return KREL_OK; }
KREL_RESULT heldRead(void *, void *, uint32_t, uint32_t *read, void *) {
  *read = 0;
  return KREL_ERR_FILE_EOF;
}
KREL_RESULT heldSeek(void *, uint32_t, void *) { return KREL_OK; }

TEST_F(KrelQpk5BankStream, ANonblockingBankStreamSwitchesSubSoundsOnTheWorker) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  const Bytes mono = ramp16(30000, 1, 1);
  const Bytes stereo = ramp16(200, 2, 2);
  mData.push_back(writeBank(bankJson(2, {sampleJson(mono, 0), sampleJson(stereo, 1)})));
  SoundI *bank = createNonblocking(mData.back(), KREL_MODE_STREAM);
  ASSERT_NE(bank, nullptr);
  ASSERT_EQ(settle(bank), KREL_OK);
  expectSelections(bank, {widened(mono, 1, 2), stereo}, {30000, 200}, {1, 2}, 2, {1, 0, 1, 1}, true);

  // While a switch waits on the worker, the bank and its shared stream say
  // so, and another selection is refused until it is done.
  gWorkerHeld = true;
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.userOpen = heldOpen;
  info.userClose = heldClose;
  info.userRead = heldRead;
  info.userSeek = heldSeek;
  SoundI *blocker = nullptr;
  ASSERT_EQ(mSystem->createSound("held", KREL_MODE_ASYNC_OPEN, &info, &blocker), KREL_OK);
  SoundI *sub = nullptr;
  ASSERT_EQ(bank->getSubSound(0, &sub), KREL_OK);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->mOpenState, KREL_OPENSTATE_SEEKING);
  EXPECT_EQ(bank->mOpenState, KREL_OPENSTATE_SEEKING);
  SoundI *again = nullptr;
  EXPECT_EQ(bank->getSubSound(1, &again), KREL_ERR_NOT_READY);
  gWorkerHeld = false;
  EXPECT_EQ(settle(bank), KREL_OK);
  EXPECT_EQ(sub->mSubSoundIndex, 0);
  EXPECT_EQ(sub->mLength, 30000u);
  EXPECT_EQ(settle(blocker), KREL_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(blocker->release(1), KREL_OK);

  // Played, it seeks on the worker through the bank's stream voice.
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sub, false, &channel), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  ASSERT_EQ(channel->setPosition(20000, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(settle(bank), KREL_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  uint32_t position = 0;
  ASSERT_EQ(channel->getPosition(&position, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_GE(position, 20000u);
  EXPECT_LT(position, 30000u);

  // Released at once after a switch is queued: the release waits for the
  // worker (ASan sees no use after free).
  ASSERT_EQ(bank->getSubSound(1, &sub), KREL_OK);
  mSounds.clear();
  EXPECT_EQ(bank->release(1), KREL_OK);
}

// Without a stream thread, a seek the voice has not yet seen ends with the
// bank's release instead of holding it for ever.
TEST_F(KrelQpk5BankStream, ANonblockingBankReleasedWithAnUnseenSeekDoesNotWait) {
  ASSERT_EQ(mSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  mData.push_back(writeBank(bankJson(2, {sampleJson(ramp16(30000, 1, 1), 0), sampleJson(ramp16(200, 2, 2), 1)})));
  SoundI *bank = createNonblocking(mData.back(), KREL_MODE_STREAM);
  ASSERT_NE(bank, nullptr);
  ASSERT_EQ(settle(bank), KREL_OK);
  SoundI *sub = nullptr;
  ASSERT_EQ(bank->getSubSound(0, &sub), KREL_OK);
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sub, false, &channel), KREL_OK);
  ASSERT_EQ(channel->setPosition(20000, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(sub->mOpenState, KREL_OPENSTATE_SETPOSITION);
  mSounds.clear();
  EXPECT_EQ(bank->release(1), KREL_OK);
}

TEST_F(KrelQpk5System, ANonblockingBankIsMadeOfTheSameSamples) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  const Bytes a = ramp16(300, 1, 1);
  const Bytes b = ramp16(200, 2, 2);
  const Bytes blocks = adpcmBlocks(3, 2, 5);
  struct Case {
    const char *what;
    Bytes bank;
    KREL_MODE mode;
    std::vector<Bytes> members;
  };
  const std::vector<Case> cases = {
      {"pcm", writeBank(bankJson(2, {sampleJson(a, 0), sampleJson(b, 1, 5)})), 0, {a, b}},
      {"adpcm kept", writeBank(bankJson(7, {sampleJson(blocks, 1, 5, "", 192)})), KREL_MODE_KEEP_COMPRESSED, {blocks}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mData.push_back(c.bank);
    SoundI *bank = createNonblocking(mData.back(), c.mode);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(settle(bank), KREL_OK);
    int count = 0;
    ASSERT_EQ(bank->getNumSubSounds(&count), KREL_OK);
    ASSERT_EQ(count, static_cast<int>(c.members.size()));
    for (int i = 0; i < count; ++i) {
      SoundI *sub = nullptr;
      ASSERT_EQ(bank->getSubSound(i, &sub), KREL_OK);
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(sub->mParent, bank);
      EXPECT_EQ(data(sub, static_cast<uint32_t>(c.members[static_cast<size_t>(i)].size())),
                c.members[static_cast<size_t>(i)]);
      EXPECT_TRUE(sub->checkInvariants());
    }
    SoundI *first = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &first), KREL_OK);
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->playSound(-1, first, false, &handle), KREL_OK);
    EXPECT_EQ(mSystem->update(), KREL_OK);
  }
}

// A nonblocking bank that fails part way keeps its sound in the error
// state with the failure; the members made so far go with its release.
TEST_F(KrelQpk5System, ANonblockingBankThatFailsPartWayReleasesCleanly) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  const Bytes a = ramp16(64, 1, 1);
  mData.push_back(writeBank(bankJson(2, {sampleJson(a), sampleJson(a, 1, 8, "", 0x3FFFFFFF)})));
  for (KREL_MODE mode : {KREL_MODE(0), KREL_MODE(KREL_MODE_STREAM)}) {
    SCOPED_TRACE(mode);
    SoundI *bank = createNonblocking(mData.back(), mode);
    ASSERT_NE(bank, nullptr);
    const KREL_RESULT result = settle(bank);
    if (mode == 0) {
      EXPECT_EQ(result, KREL_ERR_MEMORY);
      EXPECT_EQ(bank->mOpenState, KREL_OPENSTATE_ERROR);
      uint32_t length = 0;
      EXPECT_EQ(reinterpret_cast<Sound *>(bank)->getLength(&length, KREL_TIMEUNIT_PCM), KREL_ERR_NOT_READY);
    }
    mSounds.pop_back();
    EXPECT_EQ(bank->release(1), KREL_OK);
  }
}

// Bank members played through the mix at unity: kept compressed on the
// decoder units, or decoded at creation, against their sources' decodes.
class KrelQpk5Mix : public KrelQpk5BankStream {
 protected:
  // A bank of the members (at 44100 Hz, with their loop chunks).
  static Bytes memberBank(int codec, const std::vector<Member> &members, const std::string &extra) {
    std::vector<std::string> samples;
    for (const Member &m : members) {
      const std::string loop = m.loopEnd ? "{\"type\":3,\"start\":" + std::to_string(m.loopStart) +
                                               ",\"end\":" + std::to_string(m.loopEnd) + "}"
                                         : "";
      samples.push_back(sampleJson(m.coded, m.channels - 1, 8, loop, m.frames()));
    }
    return writeBank(bankJson(codec, samples, extra));
  }
  // The bank created with `mode` has one sample per member in `format`:
  // PCM16 holding the member's decode, or kept compressed holding its data.
  void expectSamples(const Bytes &bank, KREL_MODE mode, const std::vector<Member> &members,
                     KREL_SOUND_FORMAT format) {
    renew();
    ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
    SoundI *parent = create(bank, mode);
    ASSERT_NE(parent, nullptr);
    int count = 0;
    ASSERT_EQ(parent->getNumSubSounds(&count), KREL_OK);
    ASSERT_EQ(count, static_cast<int>(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(i);
      const Member &m = members[i];
      SoundI *sub = nullptr;
      ASSERT_EQ(parent->getSubSound(static_cast<int>(i), &sub), KREL_OK);
      EXPECT_EQ(sub->mFormat, format);
      EXPECT_EQ((sub->mMode & KREL_MODE_KEEP_COMPRESSED) != 0, format != KREL_SOUND_FORMAT_PCM16);
      EXPECT_EQ(sub->mChannels, m.channels);
      EXPECT_EQ(sub->mLength, m.frames());
      if (format == KREL_SOUND_FORMAT_PCM16) {
        EXPECT_EQ(firstDifference(pcmOf(sub), m.pcm), -1);
      } else {
        EXPECT_EQ(data(sub, static_cast<uint32_t>(m.coded.size())), m.coded);
      }
    }
    release();
  }
  // The bank as a stream decodes each member selected, in turn, as its
  // source's decode widened to the widest member.
  void expectStream(const Bytes &bank, const std::vector<Member> &members) {
    renew();
    ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
    SoundI *parent = create(bank, KREL_MODE_STREAM);
    ASSERT_NE(parent, nullptr);
    int widest = 0;
    for (const Member &m : members) widest = std::max(widest, m.channels);
    std::vector<Bytes> expected;
    std::vector<uint32_t> lengths;
    std::vector<int> channels;
    std::vector<int> order;
    for (const Member &m : members) {
      expected.push_back(widened(bytesOf(m.pcm), m.channels, widest));
      lengths.push_back(m.frames());
      channels.push_back(m.channels);
      order.insert(order.begin(), static_cast<int>(order.size()));
    }
    order.push_back(order.front());
    expectSelections(parent, expected, lengths, channels, widest, order);
    release();
  }
};

// One bank per format, of a mono and a stereo member where the format has
// both (IMA ADPCM and MPEG with members that loop), each member the same
// as its source's decode: as a sample decoded at creation, as a stream,
// and as a sample kept compressed (PCM and VAG are decoded at creation
// even then; the others play through the mix on the decoder units).
class KrelQpk5Matrix : public KrelQpk5Mix, public ::testing::WithParamInterface<std::string> {
 protected:
  struct Row {
    KREL_SOUND_FORMAT kept;  // kept compressed; PCM16 = decoded at creation
    Bytes bank;
    std::vector<Member> members;
    bool playedElsewhere = false;  // its mix is another test's
  };
  // The row of the format; false when a tool it needs is missing.
  bool makeRow(const std::string &format, Row *row) {
    if (format == "pcm") {
      const Bytes mono = ramp16(300, 1, 1), stereo = ramp16(200, 2, 2);
      row->members = {{1, samplesOf(mono), mono}, {2, samplesOf(stereo), stereo}};
      row->kept = KREL_SOUND_FORMAT_PCM16;
      row->bank = memberBank(2, row->members, "");
    } else if (format == "ima_adpcm") {
      const auto adpcm = [](int blocks, int channels, uint32_t seed, uint32_t loopStart, uint32_t loopEnd) {
        Member m{channels, {}, adpcmBlocks(blocks, channels, seed), loopStart, loopEnd, loopEnd ? 2 : 0};
        m.pcm = samplesOf(wavAdpcm(m.coded, channels));
        return m;
      };
      // Loops from inside a block; the stereo member's data is followed by
      // alignment.
      row->members = {adpcm(5, 1, 7, 0, 0), adpcm(6, 2, 9, 0, 0), adpcm(6, 2, 3, 100, 250), adpcm(4, 1, 11, 70, 200)};
      row->kept = KREL_SOUND_FORMAT_IMAADPCM;
      row->bank = memberBank(7, row->members, "");
    } else if (format == "vag") {
      const Bytes mono = vagLines(8, 5), left = vagLines(10, 3), right = vagLines(10, 4);
      Bytes stereo;
      for (int l = 0; l < 10; ++l) {
        stereo.insert(stereo.end(), left.begin() + l * 16, left.begin() + l * 16 + 16);
        stereo.insert(stereo.end(), right.begin() + l * 16, right.begin() + l * 16 + 16);
      }
      std::vector<int16_t> both;
      const std::vector<int16_t> l = samplesOf(vagReference(left)), r = samplesOf(vagReference(right));
      for (size_t f = 0; f < l.size() && f < r.size(); ++f) both.insert(both.end(), {l[f], r[f]});
      row->members = {{1, samplesOf(vagReference(mono)), mono}, {2, both, stereo}};
      row->kept = KREL_SOUND_FORMAT_PCM16;
      row->bank = memberBank(8, row->members, "");
    } else if (format == "mpeg") {
      if (!haveTool("ffmpeg")) return false;
      // At 44100 Hz the frames are 417 and 418 bytes, stored padded (which
      // only frames without the bit reservoir survive).
      const std::string dir = makeTempDir();
      row->members = {{1, {}, {}}, {2, {}, {}}};
      for (Member &m : row->members) {
        const Bytes mp3 = encodeMp3(m.channels, dir, 44100, true);
        m.pcm = samplesOf(mpegReference(mp3));
        m.coded = bankFrames(mp3, dir);
        EXPECT_GT(m.coded.size(), mp3.size());
      }
      std::filesystem::remove_all(dir);
      row->members.push_back(row->members[1]);
      row->members.back().loops = 1;  // the whole member once more
      row->kept = KREL_SOUND_FORMAT_MPEG;
      row->bank = memberBank(11, row->members, "\"version\":1");
    } else if (format == "vorbis") {
      Member m{2, {}, {}};
      uint32_t frames = 0;
      row->bank = vorbisBank(&m.coded, &frames, false);
      m.pcm = samplesOf(headerlessDecode(m.coded));
      EXPECT_GE(m.pcm.size(), 2u * frames);
      m.pcm.resize(2u * frames);
      row->members = {m};
      row->kept = KREL_SOUND_FORMAT_VORBIS;
      row->playedElsewhere = true;  // VorbisBankSamplesKeptCompressedPlayAsTheirDecode
    }
    return !row->members.empty();
  }
};

TEST_P(KrelQpk5Matrix, EachMemberIsItsSourcesDecodeAsSampleStreamAndCompressedSample) {
  Row row;
  if (!makeRow(GetParam(), &row)) GTEST_SKIP() << "ffmpeg";
  ASSERT_FALSE(HasFailure());
  {
    SCOPED_TRACE("sample");
    expectSamples(row.bank, 0, row.members, KREL_SOUND_FORMAT_PCM16);
  }
  {
    SCOPED_TRACE("stream");
    expectStream(row.bank, row.members);
  }
  SCOPED_TRACE("compressed sample");
  expectSamples(row.bank, KREL_MODE_KEEP_COMPRESSED, row.members, row.kept);
  if (row.kept == KREL_SOUND_FORMAT_PCM16 || row.playedElsewhere) return;
  for (size_t i = 0; i < row.members.size(); ++i) {
    SCOPED_TRACE(i);
    expectKeptPlaysAsDecode(row.bank, static_cast<int>(i), row.members[i]);
  }
}

// A header's length is exact: a member kept compressed whose data decodes
// to more frames stops where its decoded sample stops, not at the end of
// its data.
TEST_F(KrelQpk5Mix, AMemberKeptCompressedEndsAtItsHeadersLength) {
  struct Case {
    const char *what;
    int codec;
    Member member;
    std::string extra;
  };
  std::vector<Case> cases;
  Member adpcm{1, {}, adpcmBlocks(5, 1, 7)};
  adpcm.pcm = samplesOf(wavAdpcm(adpcm.coded, 1));
  ASSERT_EQ(adpcm.pcm.size(), 320u);
  adpcm.pcm.resize(300);
  cases.push_back({"ima adpcm", 7, adpcm, ""});
  if (haveTool("ffmpeg")) {
    const std::string dir = makeTempDir();
    Member mpeg{2, {}, {}};
    const Bytes mp3 = encodeMp3(2, dir, 44100, true);
    mpeg.pcm = samplesOf(mpegReference(mp3));
    mpeg.coded = bankFrames(mp3, dir);
    std::filesystem::remove_all(dir);
    ASSERT_GT(mpeg.pcm.size(), 2u * 3000u);
    mpeg.pcm.resize(mpeg.pcm.size() - 2u * 2000u);
    cases.push_back({"mpeg", 11, mpeg, "\"version\":1"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expectKeptPlaysAsDecode(memberBank(c.codec, {c.member}, c.extra), 0, c.member);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, KrelQpk5Matrix, ::testing::Values("pcm", "ima_adpcm", "vag", "mpeg", "vorbis"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// An open of a hashed bank whose inclusion list names a sample twice fails
// without moving the rows of the open that shares its sample headers.
TEST_F(KrelCodecQpk5, ARepeatedListEntryLeavesTheSharedRowsAlone) {
  const Bytes bankBytes =
      writeBank(bankJson(2, {sampleJson(ramp16(10, 1, 0)), sampleJson(ramp16(20, 1, 1)), sampleJson(ramp16(30, 1, 2))},
                         "\"hash\":\"000000000000000000000000000000aa\""));
  ASSERT_EQ(open(bankBytes), KREL_OK);
  for (std::vector<int32_t> list : {std::vector<int32_t>{2, 2, 2}, std::vector<int32_t>{1, 2, 1}}) {
    KREL_SOUND_CREATE_INFO info = {};
    info.numSubSounds = 3;
    info.inclusionList = list.data();
    info.inclusionListNum = 3;
    EXPECT_EQ(open(bankBytes, 0, &info), KREL_ERR_INVALID_PARAM) << list[0];
  }
  EXPECT_EQ(CodecQPK5::sharedHeaderUsers(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(format(i).lengthInSamples, 10u * (i + 1)) << i;
  EXPECT_EQ(readSub(2, 60), ramp16(30, 1, 2));
}

}  // namespace
}  // namespace Krel
