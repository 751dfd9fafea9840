// The IT codec as a song, over modules that tests/tools/it_writer.py makes:
// the open steps (orders, patterns, samples into sounds, tags, refusals),
// the DSP network with its plug-in units, reads and seeks through the
// system, and playback: ticks and order markers, notes and their periods,
// new-note actions, effects, envelopes and the voice updates. The system
// plays at 24000 Hz, so a tick at tempo 125 lasts 480 samples.
#include "audio/src/krel_codec_it.h"

#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dsp_itlowpass.h"
#include "audio/src/krel_soundi.h"
#include "support/KrelCodecHarness.h"
#include "support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/it_writer.py'";
constexpr uint32_t kTick = 480;
constexpr uint32_t kRowSamples = 6 * kTick;

Bytes writeIt(const std::string &json) {
  const std::string dir = makeTempDir();
  std::ofstream(dir + "/spec.json") << json;
  EXPECT_TRUE(runCommand(kWriter + " '" + dir + "/song.it' '" + dir + "/spec.json'")) << json;
  return readFileBytes(dir + "/song.it");
}

// One pattern cell as the file stores it: note 0..119, 254 cut, 255 off;
// -1 leaves a field out.
struct Cell {
  int row, channel;
  int note = -1, instrument = 0, volume = -1, effect = 0, parameter = 0;
};

// The packed rows of `rows` rows holding `cells`, as a JSON byte list.
std::string packed(int rows, const std::vector<Cell> &cells) {
  std::string out = "[";
  auto put = [&](int b) { out += (out.size() > 1 ? ", " : "") + std::to_string(b & 0xFF); };
  for (int r = 0; r < rows; ++r) {
    for (const Cell &c : cells) {
      if (c.row != r) continue;
      const int mask = (c.note >= 0 ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume >= 0 ? 4 : 0) | (c.effect ? 8 : 0);
      put((c.channel + 1) | 0x80);
      put(mask);
      if (c.note >= 0) put(c.note);
      if (c.instrument) put(c.instrument);
      if (c.volume >= 0) put(c.volume);
      if (c.effect) {
        put(c.effect);
        put(c.parameter);
      }
    }
    put(0);
  }
  return out + "]";
}

std::string pattern(int rows, const std::vector<Cell> &cells) {
  return "{\"rows\": " + std::to_string(rows) + ", \"packed\": " + packed(rows, cells) + "}";
}

// A looping square wave of 32 samples.
const char *kSquare =
    "{\"data\": [96,96,96,96,96,96,96,96,96,96,96,96,96,96,96,96,"
    "-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96,-96], \"flags\": 17, \"loop\": [0, 32]";

std::string square(const std::string &more = "") { return std::string(kSquare) + (more.empty() ? "" : ", " + more) + "}"; }

// Effect letters as the file numbers them.
constexpr int fx(char letter) { return letter - 'A' + 1; }

int peak(const std::vector<int16_t> &pcm, int channel) {
  int p = 0;
  for (size_t i = channel; i < pcm.size(); i += 2) p = std::max(p, std::abs(static_cast<int>(pcm[i])));
  return p;
}

class ItSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    PlayingSystem::Options options;
    options.rate = 24000;
    ASSERT_EQ(mPlaying.start(options), KREL_OK);
  }
  void TearDown() override {
    for (Codec *codec : mCodecs) {
      EXPECT_TRUE(static_cast<CodecIT *>(codec)->checkInvariants());
      codec->release();
    }
    mCodecs.clear();
    mPlaying.stop();
  }
  KREL_RESULT open(const Bytes &bytes, KREL_MODE mode, CodecIT **out, bool seekable = true) {
    mImages.push_back(bytes);
    Codec *codec = nullptr;
    const KREL_RESULT r =
        openCodec(CodecIT::getDescription(), mImages.back(), mode, nullptr, mPlaying.system, &codec, seekable);
    if (r == KREL_OK) mCodecs.push_back(codec);
    *out = static_cast<CodecIT *>(codec);
    return r;
  }
  CodecIT *openSong(const std::string &json, KREL_MODE mode = 0) {
    CodecIT *it = nullptr;
    EXPECT_EQ(open(writeIt(json), mode, &it), KREL_OK) << json;
    return it;
  }
  void close(CodecIT *it) {
    for (size_t i = 0; i < mCodecs.size(); ++i) {
      if (mCodecs[i] != it) continue;
      mCodecs.erase(mCodecs.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_TRUE(it->checkInvariants());
      it->release();
      return;
    }
  }
  static std::vector<int16_t> render(CodecIT *it, uint32_t frames) {
    std::vector<int16_t> pcm(frames * 2);
    uint32_t got = 0;
    EXPECT_EQ(it->readSong(pcm.data(), frames * 4, &got), KREL_OK);
    EXPECT_EQ(got, frames * 4);
    return pcm;
  }
  // Runs the ticks of one row with voice updates.
  static void playRow(CodecIT *it) {
    do {
      it->runTick(true);
    } while (it->mTick != 0);
  }

  PlayingSystem mPlaying;
  std::vector<Bytes> mImages;
  std::vector<Codec *> mCodecs;
};

TEST_F(ItSongTest, OpenReadsOrdersPatternsAndSamples) {
  const std::string json = std::string("{\"orders\": [0, 254, 2, 255, 255], \"speed\": 3, \"tempo\": 150, ") +
                           "\"global_volume\": 100, \"mixing_volume\": 90, \"pans\": [" + [] {
                             std::string p = "160";
                             for (int i = 1; i < 64; ++i) p += i == 1 ? ", 64" : ", 20";
                             return p;
                           }() + "], \"samples\": [" + square("\"c5\": 0, \"name\": \"sq\"") +
                           ", {\"data\": [1, -2, 3, -4], \"flags\": 3, \"c5\": 22050}, {\"flags\": 0}], " +
                           "\"patterns\": [" + pattern(3, {{0, 0, 60, 1}}) + ", null], \"message\": \"one\\rtwo\"}";
  CodecIT *it = openSong(json);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->mOrderCount, 3);
  // Pattern 2 is named by the orders only: it plays 64 empty rows, as the
  // pattern with offset 0 does.
  ASSERT_EQ(it->mPatternCount, 3);
  EXPECT_EQ(it->mPatterns[0].rows, 3);
  EXPECT_EQ(it->mPatterns[1].rows, 64);
  EXPECT_EQ(it->mPatterns[2].rows, 64);
  EXPECT_EQ(it->mPacked[1].data, nullptr);
  EXPECT_EQ(it->mInitialSpeed, 3);
  EXPECT_EQ(it->mInitialTempo, 150);
  EXPECT_EQ(it->mInitialGlobalVolume, 100);
  EXPECT_EQ(it->mMixingVolume, 90);
  EXPECT_EQ(it->mChannelPans[0], 160);
  EXPECT_EQ(it->mDefaultPan[0], 32);
  EXPECT_EQ(it->mDefaultPan[1], 64);
  EXPECT_EQ(it->mChannelCount, 64);
  EXPECT_EQ(it->mVoiceCount, 64);
  EXPECT_EQ(it->mPool->mCount, 128);
  EXPECT_EQ(it->mVoiceUnits, nullptr);  // no instrument filters
  ASSERT_EQ(it->mSampleCount, 3);
  EXPECT_EQ(it->mSamples[0].baseRate, 8363u);
  EXPECT_EQ(it->mSamples[1].baseRate, 22050u);
  ASSERT_NE(it->mSamples[0].sound, nullptr);
  EXPECT_EQ(it->mSamples[0].sound->mLength, 32u);
  EXPECT_EQ(it->mSamples[0].loopLength, 32u);
  ASSERT_NE(it->mSamples[1].sound, nullptr);
  EXPECT_EQ(it->mSamples[1].sound->mLength, 4u);
  EXPECT_EQ(it->mSamples[1].sound->mLengthBytes, 8u);
  EXPECT_EQ(it->mSamples[2].sound, nullptr);  // no data
  // The 16-bit sample's data reached its sound.
  void *p1 = nullptr;
  void *p2 = nullptr;
  uint32_t l1 = 0;
  uint32_t l2 = 0;
  ASSERT_EQ(it->mSamples[1].sound->lock(0, 8, &p1, &p2, &l1, &l2), KREL_OK);
  ASSERT_EQ(l1, 8u);
  EXPECT_EQ(static_cast<int16_t *>(p1)[3], -4);
  it->mSamples[1].sound->unlock(p1, p2, l1, l2);

  KREL_TAG tag = {};
  ASSERT_EQ(it->mTags->getTag("Song message", 0, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<const char *>(tag.data), "one\ntwo");
  ASSERT_EQ(it->mTags->getTag("Number of channels", 0, &tag), KREL_OK);
  EXPECT_EQ(*static_cast<const int32_t *>(tag.data), 64);
  ASSERT_EQ(it->mTags->getTag("Sample name 0", 0, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<const char *>(tag.data), "sq");
  EXPECT_STREQ(it->mWaveFormat.name, "test");
  EXPECT_EQ(it->mWaveFormat.channels, 2);
  EXPECT_EQ(it->mWaveFormat.lengthInSamples, 0xFFFFFFFFu);
  // The song starts on its first order, its first row decoded.
  EXPECT_TRUE(it->mPlaying);
  EXPECT_EQ(it->mOrder, 0);
  EXPECT_EQ(it->mCells[0].note, 61);
}

// Measured: rows of the orders up to the song's return to a row it played.
TEST_F(ItSongTest, MeasuredLengthFollowsTheOrders) {
  const struct {
    const char *orders;
    const char *patterns;
    uint32_t rows;
    int visitedRows;  // the longest pattern's
  } cases[] = {
      // Offset 0: 64 empty rows.
      {"[0, 255]", "[null]", 64, 64},
      // A pattern the orders name past the header's count: 64 rows.
      {"[0, 1, 255]", "[{\"rows\": 2, \"packed\": [0, 0]}]", 66, 64},
      // A skip marker is stepped over; the end marker goes back to order 0,
      // played before: pattern 1 past it never plays.
      {"[0, 254, 0, 255, 1]", "[{\"rows\": 2, \"packed\": [0, 0]}, {\"rows\": 5, \"packed\": []}]", 4, 5},
      // 16-bit row counts: a pattern of 300 rows.
      {"[0, 255]", "[{\"rows\": 300, \"packed\": [0]}]", 300, 300},
  };
  for (const auto &c : cases) {
    CodecIT *it = openSong(std::string("{\"orders\": ") + c.orders + ", \"patterns\": " + c.patterns + "}",
                           KREL_MODE_EXACT_LENGTH);
    ASSERT_NE(it, nullptr) << c.orders;
    EXPECT_EQ(it->mWaveFormat.lengthInSamples, c.rows * kRowSamples) << c.orders << " " << c.patterns;
    EXPECT_EQ(it->mVisitedRows, c.visitedRows) << c.orders;
    EXPECT_TRUE(it->checkInvariants());
    close(it);
  }
}

TEST_F(ItSongTest, FilesThatAreNotSongsAreRefused) {
  const Bytes good = writeIt(std::string("{\"instruments\": [{}], \"samples\": [") + square() + "], \"patterns\": [" +
                             pattern(1, {}) + "]}");
  CodecIT *it = nullptr;
  EXPECT_EQ(open(good, 0, &it), KREL_OK);
  EXPECT_EQ(open(good, 0, &it, false), KREL_ERR_FORMAT);
  const struct {
    const char *json;
    KREL_RESULT result;
  } cases[] = {
      {"{\"instruments\": [{\"magic\": \"IMPX\"}]}", KREL_ERR_FORMAT},
      {"{\"samples\": [{\"data\": [1, 2], \"magic\": \"IMPZ\"}]}", KREL_ERR_FORMAT},
      // A compressed 8-bit stream whose width grows past 9.
      {"{\"samples\": [{\"raw\": [2, 0, 255, 1], \"length\": 4, \"flags\": 9}]}", KREL_ERR_FORMAT},
      {"{\"truncate\": 100}", KREL_ERR_FORMAT},
  };
  for (const auto &c : cases) EXPECT_EQ(open(writeIt(c.json), 0, &it), c.result) << c.json;
  Bytes noMagic = good;
  noMagic[3] = 'X';
  EXPECT_EQ(open(noMagic, 0, &it), KREL_ERR_FORMAT);
}

// The extension's plug-ins become units: an "Echo" in slot 3 is an IT echo
// unit with the file's parameters, fed by the channel that names it and
// feeding the target unit; a master plug-in sits between the target unit
// and the final mixdown; another library is dropped.
TEST_F(ItSongTest, EchoPluginInSlotThreeBecomesAnItEchoUnit) {
  auto plugin = [](const char *library, int routing) {
    std::string d = "[";
    for (int i = 0; i < 128; ++i) {
      int b = 0;
      if (i == 8) b = routing;
      if (i >= 64 && i < 64 + static_cast<int>(std::strlen(library))) b = library[i - 64];
      d += std::to_string(b) + ", ";
    }
    d += "24, 0, 0, 0";
    // The floats 0, 0.25, 0.5, 0.25, 0.5, 1.
    const float f[6] = {0.0f, 0.25f, 0.5f, 0.25f, 0.5f, 1.0f};
    for (float v : f) {
      uint8_t raw[4];
      std::memcpy(raw, &v, 4);
      for (uint8_t b : raw) d += ", " + std::to_string(b);
    }
    return d + "]";
  };
  const std::string chunks = std::string("[[\"CHFX\", [4, 0, 0, 0, 0, 0, 0, 0]], [\"FX03\", ") + plugin("Echo", 0) +
                             "], [\"FX05\", " + plugin("Echo", 1) + "], [\"FX06\", " + plugin("Reverb", 0) + "]]";
  CodecIT *it = openSong("{\"chunks\": " + chunks + ", \"patterns\": [" + pattern(1, {}) + "]}");
  ASSERT_NE(it, nullptr);
  ASSERT_NE(it->mSlots[3], nullptr);
  DSPI *echo = it->mSlots[3]->unit;
  ASSERT_NE(echo, nullptr);
  int type = 0;
  echo->getType(&type);
  EXPECT_EQ(type, 15);
  const float expected[5] = {25.0f, 50.0f, 500.0f, 1000.0f, 1.0f};
  for (int i = 0; i < 5; ++i) {
    float value = 0.0f;
    ASSERT_EQ(echo->getParameter(i, &value, nullptr, 0), KREL_OK);
    EXPECT_FLOAT_EQ(value, expected[i]) << i;
  }
  EXPECT_EQ(it->mSlots[6], nullptr);
  EXPECT_EQ(it->mSlots[4], nullptr);
  // Channel 0 names plug-in 4 (slot 3); channel 1 none.
  EXPECT_EQ(it->pluginGroup(0, nullptr), &it->mSlots[3]->group);
  EXPECT_EQ(it->pluginGroup(1, nullptr), nullptr);
  EXPECT_EQ(it->mSlots[3]->group.mHeadUnit, echo);
  // Slot 3 feeds the target unit; the master slot 5 feeds the mixdown.
  DSPI *out = nullptr;
  ASSERT_EQ(echo->getOutput(0, &out, nullptr, 1), KREL_OK);
  EXPECT_EQ(out, it->mTargetUnit);
  DSPI *master = it->mSlots[5]->unit;
  DSPI *in = nullptr;
  ASSERT_EQ(it->mMixdownUnit->getInput(0, &in, nullptr, 1), KREL_OK);
  EXPECT_EQ(in, master);
  ASSERT_EQ(master->getInput(0, &in, nullptr, 1), KREL_OK);
  EXPECT_EQ(in, it->mTargetUnit);
  int count = 0;
  it->mMixdownUnit->getInputCount(&count, 1);
  EXPECT_EQ(count, 1);
  // Voices of a master plug-in's channel are not placed in its group.
  it->mChannelPlugins[2] = 6;
  EXPECT_EQ(it->pluginGroup(2, nullptr), nullptr);
  render(it, 4800);
}

TEST_F(ItSongTest, SystemOpensItAsStreamsAndSamples) {
  const Bytes bytes = writeIt(std::string("{\"samples\": [") + square() + "], \"patterns\": [" +
                              pattern(9, {{0, 0, 60, 1}}) + "]}");
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bytes.size());
  SoundI *stream = nullptr;
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()), KREL_MODE_FROM_MEMORY, &info,
                                         &stream),
            KREL_OK);
  EXPECT_TRUE(stream->isStream());
  EXPECT_EQ(stream->mCodec->mType, KREL_SOUND_TYPE_IT);
  EXPECT_EQ(stream->release(1), KREL_OK);
  SoundI *sample = nullptr;
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()),
                                         KREL_MODE_FROM_MEMORY | KREL_MODE_DECODE_ON_LOAD, &info, &sample),
            KREL_OK);
  EXPECT_FALSE(sample->isStream());
  EXPECT_EQ(sample->mLength, 9 * kRowSamples);
  EXPECT_EQ(sample->release(1), KREL_OK);
}

// The IT modules of pingus-data (scripts/setup): each opens, has a
// plausible measured length, sounds from its start and plays on to its
// last second.
TEST_F(ItSongTest, PingusModulesOpenAndPlayToTheirEnd) {
  const std::string dir = "/usr/share/games/pingus/data/music";
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".it") files.push_back(entry.path().string());
  }
  if (files.empty()) GTEST_SKIP() << "no IT modules in " << dir;
  for (const std::string &name : files) {
    SCOPED_TRACE(name);
    CodecIT *it = nullptr;
    ASSERT_EQ(open(readFileBytes(name), KREL_MODE_EXACT_LENGTH, &it), KREL_OK);
    const uint32_t length = it->mWaveFormat.lengthInSamples;
    EXPECT_GT(length, 5u * 24000);
    EXPECT_LT(length, 15u * 60 * 24000);
    const std::vector<int16_t> start = render(it, 3 * 24000);
    EXPECT_GT(peak(start, 0) + peak(start, 1), 500);
    ASSERT_EQ(it->setPosition(length - 24000, KREL_TIMEUNIT_PCM), KREL_OK);
    render(it, 24000);
    EXPECT_TRUE(it->checkInvariants());
    close(it);
  }
}

}  // namespace
}  // namespace Krel
