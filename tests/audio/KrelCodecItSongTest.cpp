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
#include "support/KrelMusicRender.h"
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

Bytes writeIt(const std::string &json) { return writeModule("it_writer.py", "song.it", json); }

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

std::string square(const std::string &more = "") {
  return std::string(kSquare) + (more.empty() ? "" : ", " + more) + "}";
}

// Effect letters as the file numbers them.
constexpr int fx(char letter) { return letter - 'A' + 1; }

class ItSongTest : public MusicSongTest<CodecIT> {
 protected:
  CodecIT *openSong(const std::string &json, KREL_MODE mode = 0) {
    CodecIT *it = nullptr;
    EXPECT_EQ(open(writeIt(json), mode, &it), KREL_OK) << json;
    return it;
  }
  // Runs the ticks of one row with voice updates.
  static void playRow(CodecIT *it) {
    do {
      it->runTick(true);
    } while (it->mTick != 0);
  }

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
  EXPECT_EQ(open(good, 0, &it, nullptr, false), KREL_ERR_FORMAT);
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

// Playback

// A sample-mode song of one looping square wave and one pattern.
std::string songWith(int rows, const std::vector<Cell> &cells, const std::string &more = "",
                     const std::string &sampleMore = "") {
  return std::string("{\"samples\": [") + square(sampleMore) + "], \"patterns\": [" + pattern(rows, cells) + "]" +
         (more.empty() ? "" : ", " + more) + "}";
}

// The same in instruments mode with one instrument (`instrument` its JSON
// fields) whose key map plays every note on sample 1.
std::string instrumentSong(int rows, const std::vector<Cell> &cells, const std::string &instrument,
                           const std::string &more = "", const std::string &sampleMore = "") {
  return songWith(rows, cells, "\"flags\": " + std::string(more.find("\"flags\"") == std::string::npos ? "4, " : "") +
                                   "\"instruments\": [{" + instrument + "}]" + (more.empty() ? "" : ", " + more),
                  sampleMore);
}

// The voice of channel 0 (null without one).
MusicVirtualChannel *voiceOf(CodecIT *it, int channel = 0) {
  MusicChannel *c = it->mChannels[channel];
  return c->hasVoice() ? c->firstVoice : nullptr;
}

bool playing(MusicVirtualChannel *voice) {
  bool on = false;
  if (voice) voice->channel.isPlaying(&on);
  return on;
}

// Frequencies of notes by C5 speed, in both period modes: a C5 speed of
// 0 is 8363 (C5 at 8363 Hz linear; the Amiga clock over the note's period
// of 1712 otherwise).
TEST_F(ItSongTest, NotesPlayAtTheirSamplesC5Speed) {
  const struct {
    uint32_t c5;
    int note;
    bool linear;
    float hz;
  } cases[] = {
      {0, 60, false, 14317056 / 1712},  {0, 60, true, 8363.0f},  {8363, 60, false, 14317056 / 1712},
      {16726, 60, false, 16725.0f},  // 14317056 / 856
      {16726, 60, true, 16726.0f},   {8363, 72, false, 14317056 / 856}, {8363, 48, true, 4181.0f},
  };
  for (const auto &c : cases) {
    CodecIT *it = openSong(songWith(1, {{0, 0, c.note, 1}}, c.linear ? "\"flags\": 8" : "",
                                    "\"c5\": " + std::to_string(c.c5)));
    ASSERT_NE(it, nullptr);
    it->runTick(true);
    MusicVirtualChannel *voice = voiceOf(it);
    ASSERT_TRUE(playing(voice)) << c.c5;
    EXPECT_FLOAT_EQ(voice->channel.mFrequency, c.hz) << c.c5 << " " << c.note << " " << c.linear;
    close(it);
  }
}

// SDy delays the note to tick y (tick 1 for y = 0); a delay of at least
// the speed never plays it.
TEST_F(ItSongTest, NoteDelayPlaysOnItsTick) {
  const struct {
    int parameter;
    int speed;
    int tick;  // first tick after which the voice plays; -1 never
  } cases[] = {{0xD0, 6, 1}, {0xD2, 6, 2}, {0xD3, 3, -1}, {0xD5, 6, 5}, {0x00, 6, 0}};
  for (const auto &c : cases) {
    const int effect = c.parameter ? fx('S') : 0;
    CodecIT *it =
        openSong(songWith(2, {{0, 0, 60, 1, -1, effect, c.parameter}}, "\"speed\": " + std::to_string(c.speed)));
    ASSERT_NE(it, nullptr);
    for (int t = 0; t < c.speed; ++t) {
      it->runTick(true);
      EXPECT_EQ(playing(voiceOf(it)), c.tick >= 0 && t >= c.tick) << std::hex << c.parameter << " tick " << t;
    }
    close(it);
  }
}

// The voice's low-pass gets 110 x 2^(0.25 + k x cutoff / 12288) Hz; the
// cutoff byte 0x80 sends 110 x 2^0.25, and a filter envelope driving k
// below 0 sends no less than 120 Hz.
TEST_F(ItSongTest, FilterCutoffReachesTheVoicesLowPass) {
  const struct {
    int cutoff;
    const char *pitchEnvelope;
    float hz;
  } cases[] = {
      {0x80, "", 130.81f},
      {0x80 | 64, "", static_cast<float>(110.0 * std::pow(2.0, 0.25 + 512.0 * 64 / 12288))},
      {0xFF, "{\"flags\": 129, \"points\": [[-128, 0], [-128, 10]]}", 120.0f},
      {0x80 | 100, "{\"flags\": 129, \"points\": [[0, 0], [0, 10]]}",
       static_cast<float>(110.0 * std::pow(2.0, 0.25 + 256.0 * 100 / 12288))},
  };
  for (const auto &c : cases) {
    std::string instrument = "\"cutoff\": " + std::to_string(c.cutoff) + ", \"resonance\": 140";
    if (*c.pitchEnvelope) instrument += std::string(", \"envelopes\": [null, null, ") + c.pitchEnvelope + "]";
    CodecIT *it = openSong(instrumentSong(1, {{0, 0, 60, 1}}, instrument));
    ASSERT_NE(it, nullptr);
    ASSERT_NE(it->mVoiceUnits, nullptr);
    it->runTick(true);
    MusicVirtualChannel *voice = voiceOf(it);
    ASSERT_TRUE(playing(voice));
    DSPI *filter = it->voiceFilter(voice);
    ASSERT_NE(filter, nullptr);
    int type = 0;
    filter->getType(&type);
    EXPECT_EQ(type, DSPITLowPass::kType);
    float hz = 0.0f;
    float resonance = 0.0f;
    ASSERT_EQ(filter->getParameter(0, &hz, nullptr, 0), KREL_OK);
    ASSERT_EQ(filter->getParameter(1, &resonance, nullptr, 0), KREL_OK);
    EXPECT_NEAR(hz, c.hz, 0.01f) << std::hex << c.cutoff;
    EXPECT_GE(hz, 120.0f);
    EXPECT_EQ(resonance, 140 & 0x7F);
    close(it);
  }
}

// Key-map notes up to 255 and pitch-envelope offsets past the 144 notes
// use the table's last note; a played note past the key map's 120 uses its
// last entry.
TEST_F(ItSongTest, KeyMapNotesAndPitchOffsetsStayInThePeriodTable) {
  const int32_t last = itNotePeriod(143, 8363, false);
  {
    std::string keymap = "[";
    for (int n = 0; n < 120; ++n) keymap += (n ? ", [" : "[") + std::to_string(n == 60 ? 200 : n) + ", 1]";
    CodecIT *it = openSong(instrumentSong(2, {{0, 0, 60, 1}, {1, 0, 150, 1}}, "\"keymap\": " + keymap + "]"));
    ASSERT_NE(it, nullptr);
    it->runTick(true);
    EXPECT_EQ(it->mChannels[0]->realNote, 200);
    EXPECT_EQ(voiceOf(it)->period, last);
    playRow(it);
    it->runTick(true);
    // Note 150 takes the key map's entry for note 119.
    EXPECT_EQ(it->mChannels[0]->note, 150);
    EXPECT_EQ(it->mChannels[0]->realNote, 119);
    close(it);
  }
  CodecIT *it = openSong(instrumentSong(
      1, {{0, 0, 119, 1}}, "\"envelopes\": [null, null, {\"flags\": 1, \"points\": [[64, 0], [64, 10]]}]"));
  ASSERT_NE(it, nullptr);
  it->runTick(true);
  MusicVirtualChannel *voice = voiceOf(it);
  ASSERT_TRUE(playing(voice));
  EXPECT_EQ(voice->pitchEnvelope.integerValue, itNotePeriod(119, 8363, false) - last);
  EXPECT_EQ(voice->period - voice->pitchEnvelope.integerValue, last);
}

// The search for a playable order from the restart order ends, and stops
// the song, when the list holds only markers there.
TEST_F(ItSongTest, NoPlayableOrderFromTheRestartOrderStopsTheSong) {
  CodecIT *it = openSong(songWith(1, {{0, 0, 60, 1}}, "\"orders\": [254, 255, 0]"));
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->mOrder, 2);
  EXPECT_EQ(it->playableOrderFrom(0, nullptr), -1);
  bool ranOff = false;
  EXPECT_EQ(it->playableOrderFrom(1, &ranOff), -1);  // the end marker goes back to 0
  EXPECT_EQ(it->playableOrderFrom(2, &ranOff), 2);
  EXPECT_FALSE(ranOff);
  render(it, 20 * kRowSamples);
  EXPECT_FALSE(it->mPlaying);
  EXPECT_TRUE(it->mFinished);
  // Skip markers up to the end of the list run off it: the song stops.
  it = openSong(songWith(1, {{0, 0, 60, 1}}, "\"orders\": [0, 254]"));
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->playableOrderFrom(1, &ranOff), 0);
  EXPECT_TRUE(ranOff);
  render(it, 3 * kRowSamples);
  EXPECT_FALSE(it->mPlaying);
  // Orders without a pattern: the song opens finished and not playing.
  it = openSong("{\"orders\": [254, 255], \"patterns\": [" + pattern(1, {}) + "]}");
  ASSERT_NE(it, nullptr);
  EXPECT_FALSE(it->mPlaying);
  EXPECT_TRUE(it->mFinished);
}

// Rows that steer the song: B and C choose the next place, SB loops, T
// slides or sets the tempo on its ticks, A sets the speed.
TEST_F(ItSongTest, JumpsBreaksLoopsAndTempo) {
  {
    CodecIT *it = openSong(songWith(4, {{0, 0, -1, 0, -1, fx('C'), 2}, {2, 1, -1, 0, -1, fx('B'), 0}},
                                    "\"orders\": [0, 0, 255]"));
    ASSERT_NE(it, nullptr);
    playRow(it);
    EXPECT_EQ(it->mNextOrder, 1);
    EXPECT_EQ(it->mNextRow, 2);
    playRow(it);
    EXPECT_EQ(it->mOrder, 1);
    EXPECT_EQ(it->mRow, 2);
    // The decoder was run again from the pattern's start to row 2.
    EXPECT_EQ(it->mCells[1].effect, fx('B'));
    EXPECT_EQ(it->mNextOrder, 0);
    EXPECT_EQ(it->mNextRow, 0);
    close(it);
  }
  const struct {
    int effect, parameter, speed;
    int tempo;
    int ticks;  // ticks the row lasts
  } cases[] = {
      {fx('T'), 0x03, 6, 125 - 18, 6}, {fx('T'), 0x13, 6, 125 + 18, 6}, {fx('T'), 0x20, 6, 32, 6},
      {fx('T'), 0xFF, 6, 255, 6},      {fx('A'), 3, 6, 125, 3},         {fx('S'), 0xE2, 3, 125, 9},
      {fx('S'), 0x62, 3, 125, 5},
  };
  for (const auto &c : cases) {
    CodecIT *it = openSong(songWith(2, {{0, 0, -1, 0, -1, c.effect, c.parameter}},
                                    "\"speed\": " + std::to_string(c.speed)));
    ASSERT_NE(it, nullptr);
    int ticks = 0;
    do {
      it->runTick(true);
      ++ticks;
    } while (it->mTick != 0 && ticks < 100);
    EXPECT_EQ(it->mTempo, c.tempo) << c.effect << " " << c.parameter;
    EXPECT_EQ(ticks, c.ticks) << c.effect << " " << c.parameter;
    close(it);
  }
  // SB0 at row 0 and SB2 at row 1 play rows 0-1 three times.
  CodecIT *it = openSong(songWith(3, {{0, 0, -1, 0, -1, fx('S'), 0xB0}, {1, 0, -1, 0, -1, fx('S'), 0xB2}}),
                         KREL_MODE_EXACT_LENGTH);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->mWaveFormat.lengthInSamples, 7 * kRowSamples);
  // The measure counts a tempo slide on every tick of its row.
  it = openSong(songWith(2, {{0, 3, -1, 0, -1, fx('T'), 0x05}}), KREL_MODE_EXACT_LENGTH);
  ASSERT_NE(it, nullptr);
  auto tick = [](int tempo) {
    return static_cast<uint32_t>(std::trunc(24000.0f / (1.0f * static_cast<float>(tempo) * 2.0f / 5.0f)));
  };
  uint32_t expected = 6 * tick(95);
  for (int k = 1; k <= 6; ++k) expected += tick(125 - 5 * k);
  EXPECT_EQ(it->mWaveFormat.lengthInSamples, expected);
}

// A jump into a long pattern lands on the cells the decoder gives when it
// runs from the pattern's start (the channels' last masks and values
// carried through), for targets before, at and past a mark.
TEST_F(ItSongTest, JumpsIntoLongPatternsDecodeTheirTargetRow) {
  Bytes packedRows;
  for (int r = 0; r < 300; ++r) {
    const int c = r % 8;
    if (r < 8) {
      packedRows.insert(packedRows.end(), {static_cast<uint8_t>(0x80 | (c + 1)), 0x03});
    } else {
      packedRows.push_back(static_cast<uint8_t>(c + 1));  // the channel's last mask
    }
    packedRows.insert(packedRows.end(), {static_cast<uint8_t>(r % 120), static_cast<uint8_t>(1 + r % 5)});
    if (r == 0) packedRows.insert(packedRows.end(), {0x8A, 0x08, static_cast<uint8_t>(fx('C')), 0});
    packedRows.push_back(0);
  }
  for (int target : {5, 63, 64, 130, 255}) {
    Bytes rows = packedRows;
    rows[std::find(rows.begin(), rows.end(), 0x8A) - rows.begin() + 3] = static_cast<uint8_t>(target);
    std::string list = "[";
    for (size_t i = 0; i < rows.size(); ++i) list += (i ? ", " : "") + std::to_string(rows[i]);
    CodecIT *it = openSong("{\"orders\": [0, 0], \"patterns\": [{\"rows\": 300, \"packed\": " + list + "]}]}");
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->mPacked[0].markCount, 300u / 64 + 1);
    playRow(it);
    it->runTick(true);
    ASSERT_EQ(it->mOrder, 1);
    ASSERT_EQ(it->mRow, target);
    ITRowDecoder decoder;
    decoder.begin(rows.data(), static_cast<uint32_t>(rows.size()));
    MusicNote cells[ITRowDecoder::kChannels];
    for (int r = 0; r <= target; ++r) decoder.decodeRow(cells);
    for (int c = 0; c < ITRowDecoder::kChannels; ++c) {
      EXPECT_EQ(it->mCells[c].note, cells[c].note) << target << " " << c;
      EXPECT_EQ(it->mCells[c].instrument, cells[c].instrument) << target << " " << c;
    }
    EXPECT_EQ(it->mCells[target % 8].note, target % 120 + 1) << target;
    EXPECT_EQ(it->mDecoder.position, decoder.position);
    close(it);
  }
}

// Tone portamento, arpeggio and vibrato move the period over a row
// (speed 6, Amiga periods: C5 1712, C6 856).
TEST_F(ItSongTest, PortamentoArpeggioAndVibratoMoveThePeriod) {
  const int32_t c5 = itNotePeriod(60, 8363, false);
  const int32_t c6 = itNotePeriod(72, 8363, false);
  const struct {
    int effect, parameter, flags;
    int32_t period, periodDelta;  // after the second row
    int vibratoPosition;
  } cases[] = {
      {fx('G'), 0x10, 0, c5 - 5 * 64, 0, 0},  // 4 x 16 on five later ticks
      {fx('G'), 0xFF, 0, c6, 0, 0},           // reaches the target and stays
      {fx('J'), 0x47, 0, c5, itNotePeriod(67, 8363, false) - c5, 0},  // tick 5 uses y
      {fx('H'), 0x48, 0, c5, -1, 24},         // six steps of 4 (tick 0 too)
      {fx('H'), 0x48, 0x10, c5, -1, 20},      // old effects: not at tick 0
  };
  for (const auto &c : cases) {
    const int note = c.effect == fx('G') ? 72 : 60;
    CodecIT *it = openSong(songWith(2, {{0, 0, 60, 1}, {1, 0, note, 0, -1, c.effect, c.parameter}},
                                    "\"flags\": " + std::to_string(c.flags)));
    ASSERT_NE(it, nullptr);
    playRow(it);
    MusicVirtualChannel *voice = voiceOf(it);
    playRow(it);
    SCOPED_TRACE(std::to_string(c.effect) + " " + std::to_string(c.parameter));
    ASSERT_EQ(voiceOf(it), voice);
    EXPECT_EQ(voice->period, c.period);
    if (c.periodDelta >= 0) {
      EXPECT_EQ(voice->periodDelta, c.periodDelta);
    }
    if (c.effect == fx('H')) {
      EXPECT_EQ(it->mChannels[0]->vibratoPosition, c.vibratoPosition);
    }
    EXPECT_EQ(it->mChannels[0]->targetReached, c.period == c6 ? 1 : 0);
    close(it);
  }
}

// Seeks by order start that order's first row (resetting the plug-in
// units); by PCM they replay the song to the place.
TEST_F(ItSongTest, SeeksByOrderAndPcm) {
  CodecIT *it = openSong(std::string("{\"orders\": [0, 1, 255], \"samples\": [") + square() + "], \"patterns\": [" +
                         pattern(2, {{0, 0, 60, 1}, {1, 0, 61, 1}}) + ", " + pattern(2, {{0, 1, 70, 1}}) + "]}");
  ASSERT_NE(it, nullptr);
  ASSERT_EQ(it->setPosition(1, 256), KREL_OK);
  it->runTick(true);
  EXPECT_EQ(it->mOrder, 1);
  EXPECT_EQ(it->mRow, 0);
  EXPECT_EQ(it->mCells[1].note, 71);
  EXPECT_EQ(it->setPosition(2, 256), KREL_ERR_FORMAT);
  ASSERT_EQ(it->setPosition(0, 256), KREL_OK);
  render(it, 3 * kRowSamples);
  ASSERT_EQ(it->setPosition(kRowSamples + kTick, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(it->mPcmPosition, kRowSamples + kTick);
  EXPECT_EQ(it->mOrder, 0);
  EXPECT_EQ(it->mRow, 1);
  EXPECT_EQ(it->mCells[0].note, 62);
  EXPECT_TRUE(it->mPlaying);
}

// New-note actions and duplicate checks on a channel's voices.
TEST_F(ItSongTest, NewNoteActionsAndDuplicateChecks) {
  const struct {
    const char *instrument;
    int secondVolume;  // volume column of the first note (-1 none)
    int voices;        // playing after the second note
    bool oldFading;
  } cases[] = {
      {"\"nna\": 0", -1, 1, false},  // cut: the voice is reused
      {"\"nna\": 1", -1, 2, false},  // continue
      {"\"nna\": 3", -1, 2, true},   // fade
      {"\"nna\": 2", -1, 2, true},   // note off without a volume envelope fades
      {"\"nna\": 1", 0, 1, false},   // a note volume of 0 stops the old note
      {"\"nna\": 1, \"dct\": 1, \"dca\": 0", -1, 1, false},  // same note, cut
      {"\"nna\": 1, \"dct\": 2, \"dca\": 2", -1, 2, true},   // same sample, fade
  };
  for (const auto &c : cases) {
    CodecIT *it = openSong(instrumentSong(2, {{0, 0, 60, 1, c.secondVolume}, {1, 0, 60, 1}}, c.instrument));
    ASSERT_NE(it, nullptr);
    playRow(it);
    MusicVirtualChannel *first = voiceOf(it);
    ASSERT_NE(first, nullptr);
    it->runTick(true);
    int count = 0;
    const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(it->mChannels[0]);
    for (MusicVirtualChannel *v = it->mChannels[0]->firstVoice; v != head; v = v->next) count += playing(v);
    EXPECT_EQ(count, c.voices) << c.instrument << " " << c.secondVolume;
    if (c.voices == 2) {
      EXPECT_TRUE(first->background) << c.instrument;
      EXPECT_EQ(first->fading != 0, c.oldFading) << c.instrument;
      EXPECT_NE(voiceOf(it), first);
    }
    close(it);
  }
}

// The volume product: sample mode over 2^33, instruments mode with the
// envelope, fade-out and instrument global volume over 2^49; full scale
// 0.5. Pan (pan + delta + envelope) / 31.5 - 1.
TEST_F(ItSongTest, VoiceVolumeAndPanProducts) {
  const struct {
    std::string json;
    float volume;
    float pan;
  } cases[] = {
      {songWith(1, {{0, 0, 60, 1}}, "\"mixing_volume\": 128"), 0.5f, 32 / 31.5f - 1},
      {songWith(1, {{0, 0, 60, 1, 32}}, "\"mixing_volume\": 64, \"global_volume\": 64"), 0.0625f, 32 / 31.5f - 1},
      {songWith(1, {{0, 0, 60, 1, 128 + 10}}, "\"mixing_volume\": 128", "\"global_volume\": 32"), 0.25f,
       10 / 31.5f - 1},
      {instrumentSong(1, {{0, 0, 60, 1}}, "\"global_volume\": 64", "\"mixing_volume\": 128"), 0.25f, 32 / 31.5f - 1},
      {instrumentSong(1, {{0, 0, 60, 1}}, "\"pan\": 0, \"envelopes\": [{\"flags\": 1, \"points\": [[32, 0], [32, 4]]}]",
                      "\"mixing_volume\": 128"),
       0.25f, -1.0f},
      {instrumentSong(1, {{0, 0, 60, 1, -1, fx('X'), 255}}, "", "\"mixing_volume\": 128"), 0.5f, 63 / 31.5f - 1},
  };
  for (const auto &c : cases) {
    CodecIT *it = openSong(c.json);
    ASSERT_NE(it, nullptr);
    it->runTick(true);
    MusicVirtualChannel *voice = voiceOf(it);
    ASSERT_TRUE(playing(voice)) << c.json;
    EXPECT_FLOAT_EQ(voice->channel.mVolume, c.volume) << c.json;
    EXPECT_NEAR(voice->channel.mPan, c.pan, 1e-5) << c.json;
    close(it);
  }
}

// Effects on the note's state over the ticks of one row (speed 6).
TEST_F(ItSongTest, EffectsChangeTheNoteOverItsRow) {
  const struct {
    int volume, effect, parameter;
    int noteVolume, pan;  // after the row; -1 not checked
    int32_t periodChange;  // voice period after the row minus the note's
  } cases[] = {
      {32, fx('D'), 0x20, 42, -1, 0},    // five later ticks of +2
      {32, fx('D'), 0x03, 17, -1, 0},    // -3 five times
      {32, fx('D'), 0x3F, 35, -1, 0},    // fine up once
      {32, fx('D'), 0xF4, 28, -1, 0},    // fine down once
      {-1, fx('E'), 0x02, -1, -1, 40},   // 4 x 2 on five ticks
      {-1, fx('F'), 0xF3, -1, -1, -12},  // fine: 4 x 3 once
      {-1, fx('F'), 0xE3, -1, -1, -3},   // extra fine
      {110, 0, 0, -1, -1, 6 * 16 * 5},   // volume column 110: period up 16 x 5 on every tick
      {32, fx('Q'), 0x62, 0, -1, 0},     // type 6: silent on its retriggers
      {32, fx('Q'), 0x92, 34, -1, 0},    // +1 at counters 2 and 4
      {-1, fx('P'), 0x40, -1, 12, 0},    // left by 4 on five ticks
      {-1, fx('P'), 0x04, -1, 52, 0},    // right
      {-1, fx('P'), 0x4F, -1, 28, 0},    // fine left
      {-1, fx('P'), 0xF4, -1, 36, 0},    // fine right
      {-1, fx('S'), 0x8F, -1, 60, 0},
      {64, fx('S'), 0xC2, 0, -1, 0},     // note cut at tick 2
      {-1, fx('M'), 0x30, -1, -1, 0},
  };
  for (const auto &c : cases) {
    CodecIT *it = openSong(songWith(2, {{0, 0, 60, 1, c.volume, c.effect, c.parameter}}));
    ASSERT_NE(it, nullptr);
    it->runTick(true);
    MusicVirtualChannel *voice = voiceOf(it);
    ASSERT_NE(voice, nullptr);
    const int32_t start = it->mChannels[0]->notePeriod;
    for (int t = 1; t < 6; ++t) it->runTick(true);
    MusicChannel *channel = it->mChannels[0];
    SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.effect) + " " + std::to_string(c.parameter));
    if (c.noteVolume >= 0) {
      EXPECT_EQ(channel->noteVolume, c.noteVolume);
    }
    if (c.pan >= 0) {
      EXPECT_EQ(channel->pan, c.pan);
    }
    if (voiceOf(it) == voice) {
      EXPECT_EQ(voice->period - start, c.periodChange);
    }
    if (c.effect == fx('M')) {
      EXPECT_EQ(channel->channelVolume, 0x30);
    }
    if (c.effect == fx('S') && c.parameter == 0xC2) {
      EXPECT_FALSE(playing(voiceOf(it)));
    }
    close(it);
  }
}

// A note cut stops the note in sample mode as in instruments mode; a note
// off keys it off and fades it without a volume envelope.
TEST_F(ItSongTest, NoteCutAndNoteOff) {
  CodecIT *it = openSong(songWith(2, {{0, 0, 60, 1}, {1, 0, 254}}));
  ASSERT_NE(it, nullptr);
  playRow(it);
  EXPECT_TRUE(playing(voiceOf(it)));
  it->runTick(true);
  EXPECT_FALSE(playing(voiceOf(it)));
  close(it);
  it = openSong(instrumentSong(2, {{0, 0, 60, 1}, {1, 0, 255}}, "\"fadeout\": 256"));
  ASSERT_NE(it, nullptr);
  playRow(it);
  MusicVirtualChannel *voice = voiceOf(it);
  it->runTick(true);
  EXPECT_TRUE(voice->keyOff);
  EXPECT_TRUE(voice->fading);
  EXPECT_EQ(voice->fadeOutLevel, 768);
  for (int t = 0; t < 3; ++t) it->runTick(true);
  EXPECT_FALSE(playing(voice));
}

// Volume envelopes: interpolated between points, holding a sustain loop
// until the note is released, and a final value of 0 stops the voice.
TEST_F(ItSongTest, VolumeEnvelopeStepsAndEnds) {
  CodecIT *it = openSong(instrumentSong(
      2, {{0, 0, 60, 1}}, "\"envelopes\": [{\"flags\": 1, \"points\": [[64, 0], [32, 4], [0, 8]]}]"));
  ASSERT_NE(it, nullptr);
  const int expected[] = {64, 56, 48, 40, 32, 24, 16, 8, 0};
  MusicVirtualChannel *voice = nullptr;
  for (int t = 0; t < 9; ++t) {
    it->runTick(true);
    if (t == 0) voice = voiceOf(it);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->volumeEnvelope.integerValue, expected[t]) << t;
  }
  EXPECT_TRUE(voice->volumeEnvelope.finished);
  EXPECT_TRUE(playing(voice));
  it->runTick(true);
  EXPECT_FALSE(playing(voice));
  close(it);
  // File flag 4 is the sustain loop: points 1..1 hold the point's 32 until
  // the note off.
  it = openSong(instrumentSong(
      12, {{0, 0, 60, 1}, {2, 0, 255}},
      "\"envelopes\": [{\"flags\": 5, \"points\": [[64, 0], [32, 2], [0, 4]], \"sustain\": [1, 1]}]"));
  ASSERT_NE(it, nullptr);
  playRow(it);
  voice = voiceOf(it);
  playRow(it);
  EXPECT_EQ(voice->volumeEnvelope.integerValue, 32);
  it->runTick(true);
  it->runTick(true);
  EXPECT_LT(voice->volumeEnvelope.integerValue, 32);
}

// S9F plays the sample backwards from its last sample.
TEST_F(ItSongTest, S9FPlaysBackwardsFromTheEnd) {
  CodecIT *it = openSong(songWith(1, {{0, 0, 60, 1, -1, fx('S'), 0x9F}}, "", "\"flags\": 1"));
  ASSERT_NE(it, nullptr);
  it->runTick(true);
  MusicVirtualChannel *voice = voiceOf(it);
  ASSERT_TRUE(playing(voice));
  EXPECT_FLOAT_EQ(voice->channel.mFrequency, -static_cast<float>(14317056 / 1712));
  uint32_t position = 0;
  ASSERT_EQ(voice->channel.getPosition(&position, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(position, 31u);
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
