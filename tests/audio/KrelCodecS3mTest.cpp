// The S3M codec over modules that tests/tools/s3m_writer.py makes: the
// header and its refusals, channel settings and pans, the order list,
// instrument headers and their sample data (8- and 16-bit, mono and
// planar stereo), packed patterns, the row and tick effects against the
// format's arithmetic, the global volume in the rendered PCM, the measured
// length, and the game module of pingus-data. The system plays at 24000
// Hz, so a tick at tempo 125 lasts 24000 / (125 x 2 / 5) = 480 samples.
#include "audio/src/krel_codec_s3m.h"

#include "audio/src/krel_soundi.h"
#include "support/KrelCodecHarness.h"
#include "support/KrelMusicRender.h"
#include "support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kC4 = 0x40;  // note 49: period 1712 for an 8363 Hz sample
constexpr int kC5 = 0x50;  // note 61: period 856

// A 32-value square wave of +-96 as the file's unsigned bytes.
const char *kSquare =
    "[224,224,224,224,224,224,224,224,224,224,224,224,224,224,224,224,"
    "32,32,32,32,32,32,32,32,32,32,32,32,32,32,32,32]";

Bytes writeS3m(const std::string &json) { return writeModule("s3m_writer.py", "song.s3m", json); }

// One looping square-wave instrument; `cells` is the writer's cell list.
std::string songWith(const std::string &cells, const std::string &more = "") {
  return std::string("{\"instruments\": [{\"data\": ") + kSquare + ", \"loop\": [0, 32]}], \"cells\": [" + cells +
         "]" + (more.empty() ? "" : ", " + more) + "}";
}

// A cell of pattern 0 in the writer's form; -1 leaves a field out.
std::string cell(int row, int channel, int note, int instrument, int volume, int effect, int param) {
  const auto field = [](int v) { return v < 0 ? std::string("null") : std::to_string(v); };
  return "[0, " + std::to_string(row) + ", " + std::to_string(channel) + ", " + field(note) + ", " +
         field(instrument) + ", " + field(volume) + ", " + field(effect) + ", " + field(param) + "]";
}

class S3mTest : public MusicSongTest<CodecS3M> {
 protected:
  CodecS3M *openSong(const std::string &json, KREL_MODE mode = 0) {
    CodecS3M *s3m = nullptr;
    EXPECT_EQ(open(writeS3m(json), mode, &s3m), KREL_OK) << json;
    return s3m;
  }
  // Runs the ticks of one row and reports the (order, row) that comes next.
  static std::pair<int, int> nextRow(CodecS3M *s3m) {
    do {
      s3m->runTick(false);
    } while (s3m->mTick != 0);
    return {s3m->mNextOrder >= 0 ? s3m->mNextOrder : s3m->mOrder, s3m->mNextRow};
  }
  // The bytes of sample `index` as the song loaded them.
  static Bytes sampleBytes(CodecS3M *s3m, int index) {
    SoundI *sound = s3m->mSamples[index].sound;
    if (!sound) return {};
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    if (sound->lock(0, sound->mLengthBytes, &p1, &p2, &l1, &l2) != KREL_OK) return {};
    const Bytes out(static_cast<const uint8_t *>(p1), static_cast<const uint8_t *>(p1) + l1);
    sound->unlock(p1, p2, l1, l2);
    return out;
  }

};

TEST(S3mTables, NotesPeriodsAndChannelMaps) {
  const struct {
    uint8_t byte, note;
  } notes[] = {{254, 255}, {255, 0}, {0x00, 1}, {0x40, 49}, {0x4B, 60}, {0x0C, 13}, {0xEF, 184}, {0xFD, 194}};
  for (const auto &n : notes) EXPECT_EQ(CodecS3M::convertNote(n.byte), n.note) << int(n.byte);
  // Note indices past the 132-entry table take its last entry.
  EXPECT_EQ(CodecS3M::periodOf(48, 8363), 1712);
  EXPECT_EQ(CodecS3M::periodOf(48, 16726), 856);
  EXPECT_EQ(CodecS3M::periodOf(48, 0), 1712);  // a rate of 0: the table's value
  EXPECT_EQ(CodecS3M::periodOf(131, 8363), MusicSong::noteTableEntry(131));
  EXPECT_EQ(CodecS3M::periodOf(195, 8363), MusicSong::noteTableEntry(131));
  EXPECT_EQ(CodecS3M::periodOf(183 + 15, 8000), CodecS3M::periodOf(131, 8000));
  EXPECT_EQ(CodecS3M::periodOf(-3, 8363), MusicSong::noteTableEntry(0));

  const struct {
    std::vector<uint8_t> settings;
    int count;
    std::vector<int> map;  // of the first file channels
  } maps[] = {
      {{0, 255, 8}, 2, {0, -1, 1}},
      {{8, 255, 0}, 2, {1, -1, 0}},        // numbered by setting byte
      {{9, 1, 16, 0x80, 1}, 3, {2, 0, -1, -1, 1}},  // equal ones in file order; 16 and up: none
      {{}, 0, {-1, -1}},
  };
  for (const auto &m : maps) {
    uint8_t settings[32];
    std::memset(settings, 255, sizeof settings);
    std::copy(m.settings.begin(), m.settings.end(), settings);
    int map[32];
    EXPECT_EQ(CodecS3M::mapChannels(settings, map), m.count);
    for (size_t c = 0; c < m.map.size(); ++c) EXPECT_EQ(map[c], m.map[c]) << c;
  }
}

TEST_F(S3mTest, HeaderRefusals) {
  const struct {
    const char *spec;
    int cut;  // bytes taken off the end
    KREL_RESULT result;
  } cases[] = {
      {"{}", 0, KREL_OK},
      {"{\"settings\": [255, 255]}", 0, KREL_ERR_FORMAT},        // no channel
      {"{\"settings\": [16, 31]}", 0, KREL_ERR_FORMAT},          // AdLib channels only
      {"{}", 1, KREL_ERR_FILE_EOF},                               // the pattern's last row cut
  };
  for (const auto &c : cases) {
    Bytes bytes = writeS3m(c.spec);
    bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
    CodecS3M *s3m = nullptr;
    EXPECT_EQ(open(bytes, 0, &s3m), c.result) << c.spec;
  }
  // 257 orders are more than the song holds; 256 open.
  for (int count : {256, 257}) {
    std::string orders = "[0";
    for (int i = 1; i < count; ++i) orders += ", 255";
    CodecS3M *s3m = nullptr;
    EXPECT_EQ(open(writeS3m("{\"orders\": " + orders + "]}"), 0, &s3m), count == 256 ? KREL_OK : KREL_ERR_FORMAT);
    if (s3m) EXPECT_EQ(s3m->mOrderCount, 1);
  }
  // 100 instruments are more than the song holds; 99 open.
  for (int count : {99, 100}) {
    std::string instruments = "[{\"length\": 4}";
    for (int i = 1; i < count; ++i) instruments += ", {\"length\": 4}";
    CodecS3M *s3m = nullptr;
    EXPECT_EQ(open(writeS3m("{\"instruments\": " + instruments + "]}"), 0, &s3m),
              count == 99 ? KREL_OK : KREL_ERR_FORMAT);
    if (s3m) EXPECT_EQ(s3m->mSampleCount, 99);
  }
  Bytes bytes = writeS3m("{}");
  CodecS3M *s3m = nullptr;
  std::memcpy(bytes.data() + 44, "SCRN", 4);
  EXPECT_EQ(open(bytes, 0, &s3m), KREL_ERR_FORMAT);
  EXPECT_EQ(open(Bytes(40, 0), 0, &s3m), KREL_ERR_FORMAT);
  EXPECT_EQ(open(writeS3m("{}"), 0, &s3m, nullptr, false), KREL_ERR_FORMAT);  // cannot seek
}

TEST_F(S3mTest, ChannelSettingsMapColumnsAndDropTheRest) {
  // File channels 0, 1 and 2 with settings 0, 255, 8: two song channels,
  // the second on the right; the cell of file channel 1 is dropped.
  CodecS3M *s3m = openSong(songWith(cell(0, 0, kC4, 1, 10, -1, -1) + ", " + cell(0, 1, kC5, 1, 20, -1, -1) + ", " +
                                        cell(0, 2, kC5, 1, 30, -1, -1) + ", " + cell(1, 1, kC4, 1, -1, 1, 3),
                                    "\"settings\": [0, 255, 8]"));
  ASSERT_TRUE(s3m);
  EXPECT_EQ(s3m->mChannelCount, 2);
  EXPECT_EQ(s3m->mDefaultPan[0], 0);
  EXPECT_EQ(s3m->mDefaultPan[1], 255);
  KREL_TAG tag = {};
  ASSERT_EQ(s3m->mTags->getTag("Number of channels", 0, &tag), KREL_OK);
  EXPECT_EQ(*static_cast<const int32_t *>(tag.data), 2);
  const MusicNote *notes = s3m->mPatterns[0].notes;
  EXPECT_EQ(notes[0].note, 49);
  EXPECT_EQ(notes[0].volume, 11);  // stored plus 1
  EXPECT_EQ(notes[1].note, 61);
  EXPECT_EQ(notes[1].volume, 31);
  for (int i = 2; i < 64 * 2; ++i) {
    EXPECT_EQ(notes[i].note, 0) << i;
    EXPECT_EQ(notes[i].effect, 0) << i;
  }
  EXPECT_EQ(s3m->mVoiceCount, 2);
}

TEST_F(S3mTest, DefaultPans) {
  const struct {
    const char *more;
    std::vector<int> pans;
  } cases[] = {
      // Song channels in order of their setting byte: 0, 7, 8, 15.
      {"\"settings\": [0, 8, 7, 15]", {0, 0, 255, 255}},
      // A pan byte with bit 4 gives (byte & 15) x 16; without it the
      // setting's side stays.
      {"\"settings\": [0, 8, 7, 15], \"pans\": [16, 31, 7, 24]", {0, 0, 240, 128}},
      // Pans follow their file channel to its song channel.
      {"\"settings\": [8, 255, 0], \"pans\": [20, 31, 18]", {32, 64}},
      // Master volume below 128: mono, also after a pan table.
      {"\"settings\": [0, 8], \"master\": 127, \"pans\": [16, 31]", {128, 128}},
  };
  for (const auto &c : cases) {
    CodecS3M *s3m = openSong(std::string("{") + c.more + "}");
    ASSERT_TRUE(s3m);
    ASSERT_EQ(s3m->mChannelCount, static_cast<int>(c.pans.size())) << c.more;
    for (size_t i = 0; i < c.pans.size(); ++i) EXPECT_EQ(s3m->mDefaultPan[i], c.pans[i]) << c.more << " " << i;
  }
}

TEST_F(S3mTest, OrderListLosesItsMarkers) {
  CodecS3M *s3m = openSong("{\"orders\": [0, 254, 1, 255, 2]}");
  ASSERT_TRUE(s3m);
  EXPECT_EQ(s3m->mOrderCount, 3);
  EXPECT_EQ(s3m->mOrderList[0], 0);
  EXPECT_EQ(s3m->mOrderList[1], 1);
  EXPECT_EQ(s3m->mOrderList[2], 2);
  EXPECT_EQ(s3m->mPatternCount, 3);
  // Only markers: no order, one empty pattern. A header naming more
  // patterns than the orders use makes them all.
  s3m = openSong("{\"orders\": [255, 254], \"patterns\": 0}");
  ASSERT_TRUE(s3m);
  EXPECT_EQ(s3m->mOrderCount, 0);
  EXPECT_EQ(s3m->mPatternCount, 1);
  s3m = openSong("{\"orders\": [1], \"patterns\": 4}");
  ASSERT_TRUE(s3m);
  EXPECT_EQ(s3m->mPatternCount, 4);
  uint32_t value = 0;
  EXPECT_EQ(s3m->mDescription.getLength(&s3m->mState, &value, 1024), KREL_OK);
  EXPECT_EQ(value, 4u);
  // Orders name patterns the header lacks: they are empty.
  s3m = openSong("{\"orders\": [0, 3], \"patterns\": 1}");
  ASSERT_TRUE(s3m);
  EXPECT_EQ(s3m->mPatternCount, 4);
  ASSERT_TRUE(s3m->mPatterns[3].notes);
  EXPECT_EQ(s3m->mPatterns[3].notes[0].note, 0);
}

// 1000 frames of 16-bit stereo are all left values, then all right ones,
// in the file; the sound holds them interleaved. 8-bit data and both
// widths' unsigned values become signed.
TEST_F(S3mTest, SampleDataIsSignedAndInterleaved) {
  std::string planar = "[";
  for (int i = 0; i < 1000; ++i) planar += std::to_string(0x8000 + 3 * i) + ",";
  for (int i = 0; i < 1000; ++i) planar += std::to_string(0x8000 - i - 1) + (i < 999 ? "," : "]");
  std::string planar8 = "[";
  for (int i = 0; i < 600; ++i) planar8 += std::to_string(i < 300 ? 128 + i % 100 : 127 - i % 100) + (i < 599 ? "," : "]");
  CodecS3M *s3m = openSong("{\"instruments\": [{\"data\": " + planar + ", \"bits\": 16, \"stereo\": true}, " +
                           "{\"data\": [0, 128, 255, 1]}, {\"data\": [0, 32768, 65535], \"bits\": 16}, " +
                           "{\"data\": " + planar8 + ", \"stereo\": true}]}");
  ASSERT_TRUE(s3m);
  const Bytes stereo = sampleBytes(s3m, 0);
  ASSERT_EQ(stereo.size(), 4000u);
  EXPECT_EQ(s3m->mSamples[0].sound->mChannels, 2);
  EXPECT_EQ(s3m->mSamples[0].sound->mLength, 1000u);
  EXPECT_EQ(s3m->mSamples[0].sound->mFormat, KREL_SOUND_FORMAT_PCM16);
  std::vector<int16_t> frames(2000);
  std::memcpy(frames.data(), stereo.data(), 4000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(frames[2 * i], 3 * i) << i;
    ASSERT_EQ(frames[2 * i + 1], -i - 1) << i;
  }
  EXPECT_EQ(sampleBytes(s3m, 1), (Bytes{0x80, 0x00, 0x7F, 0x81}));
  const Bytes wide = sampleBytes(s3m, 2);
  ASSERT_EQ(wide.size(), 6u);
  int16_t values[3];
  std::memcpy(values, wide.data(), 6);
  EXPECT_EQ(values[0], -32768);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 32767);
  const Bytes bytes8 = sampleBytes(s3m, 3);
  ASSERT_EQ(bytes8.size(), 600u);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(static_cast<int8_t>(bytes8[2 * i]), i % 100) << i;
    ASSERT_EQ(static_cast<int8_t>(bytes8[2 * i + 1]), -1 - (300 + i) % 100) << i;
  }
}

TEST_F(S3mTest, InstrumentHeadersAndLoops) {
  const struct {
    const char *instrument;
    uint32_t frames;  // 0: no sound
    uint32_t start, length;
    bool loops;
  } cases[] = {
      {"{\"length\": 100, \"loop\": [10, 50], \"volume\": 70}", 100, 10, 40, true},
      {"{\"length\": 100}", 100, 0, 100, false},
      {"{\"length\": 100, \"loop\": [10, 12]}", 100, 0, 100, false},   // a loop below 3 is none
      {"{\"length\": 100, \"loop\": [50, 10]}", 100, 0, 100, false},   // ending before its start: none
      {"{\"length\": 100, \"loop\": [60, 400]}", 100, 60, 40, true},   // past the end: cut
      {"{\"length\": 100, \"loop\": [100, 200]}", 100, 0, 100, false}, // starting at the end: none
      {"{\"length\": 50, \"bits\": 16, \"stereo\": true, \"loop\": [5, 45]}", 50, 5, 40, true},
      {"{\"length\": 0}", 0, 0, 0, false},
      // A length past the file's end is what the file holds.
      {"{\"length\": 100, \"frames\": 2000000000}", 100, 0, 100, false},
      {"{\"length\": 40, \"bits\": 16, \"frames\": 4000000000}", 40, 0, 40, false},
      // A rate of 0 still makes a sound.
      {"{\"length\": 100, \"rate\": 0}", 100, 0, 100, false},
  };
  for (const auto &c : cases) {
    const std::string json = std::string("{\"instruments\": [") + c.instrument + "]}";
    CodecS3M *s3m = openSong(json);
    ASSERT_TRUE(s3m) << json;
    const MusicSample &s = s3m->mSamples[0];
    EXPECT_EQ(s3m->mSampleCount, 1);
    KREL_TAG tag = {};
    EXPECT_EQ(s3m->mTags->getTag("Sample name 0", 0, &tag), KREL_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "sample 0");
    if (c.frames == 0) {
      EXPECT_FALSE(s.sound) << json;
      continue;
    }
    ASSERT_TRUE(s.sound) << json;
    EXPECT_EQ(s.sound->mLength, c.frames) << json;
    EXPECT_EQ(s.loopStart, c.start) << json;
    EXPECT_EQ(s.loopLength, c.length) << json;
    EXPECT_EQ((s.sound->mMode & KREL_MODE_LOOP_FORWARD) != 0, c.loops) << json;
    if (c.loops) {
      EXPECT_EQ(s.sound->mLoopStart, c.start) << json;
      EXPECT_EQ(s.sound->mLoopLength, c.length) << json;
    }
  }
  CodecS3M *s3m = openSong("{\"instruments\": [{\"length\": 10, \"volume\": 70, \"rate\": 70000}]}");
  ASSERT_TRUE(s3m);
  EXPECT_EQ(s3m->mSamples[0].defaultVolume, 70);
  EXPECT_EQ(s3m->mSamples[0].baseRate, 70000u & 0xFFFF);  // the low 16 bits
}

TEST_F(S3mTest, SpeedTempoAndGlobalEffects) {
  const struct {
    int effect, param;
    int speed, tempo, globalVolume;
  } cases[] = {
      {1, 0x00, 6, 125, 64},   // A00 does nothing
      {1, 0x03, 3, 125, 64},   // A03
      {20, 0x1F, 6, 125, 64},  // T1F does nothing
      {20, 0x20, 6, 32, 64},   // T20
      {20, 0xFF, 6, 255, 64},
      {22, 0x20, 6, 125, 32},  // V20
      {22, 0x50, 6, 125, 64},  // at most 64
  };
  for (const auto &c : cases) {
    CodecS3M *s3m = openSong(songWith(cell(0, 0, -1, -1, -1, c.effect, c.param)));
    ASSERT_TRUE(s3m);
    s3m->runTick(true);
    EXPECT_EQ(s3m->mSpeed, c.speed) << c.effect << " " << c.param;
    EXPECT_EQ(s3m->mTempo, c.tempo) << c.effect << " " << c.param;
    EXPECT_EQ(s3m->mGlobalVolume, c.globalVolume) << c.effect << " " << c.param;
  }
  // The header's speed 0 makes every tick a row.
  CodecS3M *s3m = openSong(songWith("", "\"speed\": 0"));
  ASSERT_TRUE(s3m);
  for (int t = 0; t < 3; ++t) s3m->runTick(false);
  EXPECT_EQ(s3m->mRow, 2);
  EXPECT_EQ(s3m->mTick, 0);
}

TEST_F(S3mTest, JumpsBreaksLoopsAndDelays) {
  const struct {
    std::string cells;
    std::vector<int> rows;  // (order x 100 + row) of the rows played
  } cases[] = {
      {cell(0, 0, -1, -1, -1, 2, 2) + ", " + cell(0, 1, -1, -1, -1, 3, 0x05), {0, 205, 206}},  // B then C
      {cell(0, 0, -1, -1, -1, 3, 0x37), {0, 137, 138}},                                        // decimal row
      {cell(0, 0, -1, -1, -1, 3, 0x70), {0, 100, 101}},                                        // row 70: 0
      {cell(0, 0, -1, -1, -1, 2, 9), {0, 0, 0}},                                               // past the orders: 0
      {cell(1, 0, -1, -1, -1, 19, 0xB0) + ", " + cell(2, 0, -1, -1, -1, 19, 0xB2), {0, 1, 2, 1, 2, 1, 2, 3}},
  };
  for (const auto &c : cases) {
    CodecS3M *s3m = openSong(songWith(c.cells, "\"orders\": [0, 1, 2]"));
    ASSERT_TRUE(s3m);
    std::vector<int> rows = {s3m->mOrder * 100 + s3m->mRow};
    while (rows.size() < c.rows.size()) {
      const auto next = nextRow(s3m);
      rows.push_back(next.first * 100 + next.second);
    }
    EXPECT_EQ(rows, c.rows) << c.cells;
  }
  // SE2: the row lasts 6 + 2 x 6 ticks.
  CodecS3M *s3m = openSong(songWith(cell(0, 0, -1, -1, -1, 19, 0xE2)));
  ASSERT_TRUE(s3m);
  int ticks = 0;
  do {
    s3m->runTick(false);
    ++ticks;
  } while (s3m->mTick != 0);
  EXPECT_EQ(ticks, 18);
}

// The voice after one row (5 ticks after its tick 0) of channel 0, which
// starts C-4 (period 1712) of a sample of volume 64, or the cell's volume.
TEST_F(S3mTest, RowAndTickEffectsMoveTheVoice) {
  const struct {
    std::string cells;
    std::string more;
    int32_t period, periodDelta, volume, volumeDelta;
  } cases[] = {
      {cell(0, 0, kC4, 1, 32, 4, 0x04), "", 1712, 0, 12, 0},               // D04: down 4 a tick
      {cell(0, 0, kC4, 1, 32, 4, 0x40), "", 1712, 0, 52, 0},               // D40: up
      {cell(0, 0, kC4, 1, 32, 4, 0xF4), "", 1712, 0, 28, 0},               // DF4: fine down once
      {cell(0, 0, kC4, 1, 32, 4, 0x4F), "", 1712, 0, 36, 0},               // D4F: fine up once
      {cell(0, 0, kC4, 1, 32, 4, 0x0F), "", 1712, 0, 0, 0},                // D0F: down 15 a tick
      {cell(0, 0, kC4, 1, 32, 4, 0x04), "\"flags\": 64", 1712, 0, 8, 0},    // fast slides: tick 0 too
      {cell(0, 0, kC4, 1, 32, 4, 0x04), "\"version\": 4396", 1712, 0, 8, 0},  // 0x112C: fast
      {cell(0, 0, kC4, 1, 60, 4, 0x30), "", 1712, 0, 64, 0},               // at most 64
      {cell(0, 0, kC4, 1, -1, 5, 0x02), "", 1712 + 40, 0, 64, 0},          // E02: down 8 a tick
      {cell(0, 0, kC4, 1, -1, 6, 0x02), "", 1712 - 40, 0, 64, 0},          // F02
      {cell(0, 0, kC4, 1, -1, 5, 0xF2), "", 1712 + 8, 0, 64, 0},           // EF2: fine, once
      {cell(0, 0, kC4, 1, -1, 6, 0xE2), "", 1712 - 2, 0, 64, 0},           // FE2: extra fine
      {cell(0, 0, kC4, 1, 32, 19, 0xC2), "", 1712, 0, 0, 0},               // SC2: cut at tick 2
      // J37 at the last tick (5: y = 7): note 56 is 1140.
      {cell(0, 0, kC4, 1, -1, 10, 0x37), "", 1712, 1140 - 1712, 64, 0},
      // Arpeggio past the table's top takes its last entry.
      {cell(0, 0, 0xAB, 1, -1, 10, 0xFF), "", MusicSong::noteTableEntry(131), 0, 64, 0},
      // Notes past the table (octave 12) play its last entry.
      {cell(0, 0, 0xCF, 1, -1, -1, -1), "", MusicSong::noteTableEntry(131), 0, 64, 0},
      // H48 at the last tick reads the sine at 16 (255); U48 a quarter.
      {cell(0, 0, kC4, 1, -1, 8, 0x48), "", 1712, ((255 * 8) >> 5) & 0x7FC, 64, 0},
      {cell(0, 0, kC4, 1, -1, 21, 0x48), "", 1712, (255 * 8) >> 7, 64, 0},
      // R48 at volume 32: +31.
      {cell(0, 0, kC4, 1, 32, 18, 0x48), "", 1712, 0, 32, (255 * 8) >> 6},
      // Q retriggers at tick 3 with its volume change; Q6x sets 0.
      {cell(0, 0, kC4, 1, 32, 17, 0x13), "", 1712, 0, 31, 0},
      {cell(0, 0, kC4, 1, 32, 17, 0x63), "", 1712, 0, 0, 0},
      {cell(0, 0, kC4, 1, 32, 17, 0x72), "", 1712, 0, 8, 0},                // halved at ticks 2 and 4
      {cell(0, 0, kC4, 1, 40, 17, 0xF2), "", 1712, 0, 64, 0},               // doubled, held at 64
      {cell(0, 0, kC4, 1, 32, 17, 0xD3), "", 1712, 0, 48, 0},
      // G: from C-4 toward C-5 (856), 4 x 8 a tick, not past it.
      {cell(0, 0, kC4, 1, -1, -1, -1) + ", " + cell(1, 0, kC5, 1, -1, 7, 8), "", 1712 - 5 * 32, 0, 64, 0},
      {cell(0, 0, kC4, 1, -1, -1, -1) + ", " + cell(1, 0, kC5, 1, -1, 7, 255), "", 856, 0, 64, 0},
      // L: the portamento of the earlier G, and a volume slide.
      {cell(0, 0, kC4, 1, -1, -1, -1) + ", " + cell(1, 0, -1, -1, -1, 7, 8) + ", " + cell(2, 0, kC5, 1, 32, 12, 0x02), "",
       1712 - 5 * 32, 0, 22, 0},
      // K02 goes on with H48's vibrato (at -28 by tick 5: sine 97) and
      // slides the volume down.
      {cell(0, 0, kC4, 1, -1, 8, 0x48) + ", " + cell(1, 0, -1, -1, -1, 11, 0x02), "", 1712, -(((97 * 8) >> 5) & 0x7FC),
       54, 0},
      // A tremolo's offset stays in the volume when the next row has none.
      {cell(0, 0, kC4, 1, 32, 18, 0x48) + ", " + cell(1, 0, -1, -1, -1, -1, -1), "", 1712, 0, 63, 0},
      // The volume column sets, the note cut silences.
      {cell(0, 0, kC4, 1, -1, -1, -1) + ", " + cell(1, 0, -1, -1, 20, -1, -1), "", 1712, 0, 20, 0},
      {cell(0, 0, kC4, 1, -1, -1, -1) + ", " + cell(1, 0, 254, -1, 20, -1, -1), "", 1712, 0, 0, 0},
      // S2y retunes the current sample: 7895 Hz for a new note.
      {cell(0, 0, -1, 1, -1, 19, 0x28) + ", " + cell(1, 0, kC4, 1, -1, -1, -1), "", 1712 * 8363 / 7895, 0, 64, 0},
  };
  for (const auto &c : cases) {
    CodecS3M *s3m = openSong(songWith(c.cells, c.more));
    ASSERT_TRUE(s3m);
    // As many rows as the cells name.
    uint32_t rows = 1;
    for (uint32_t r = 1; r < 4; ++r) {
      if (c.cells.find("[0, " + std::to_string(r) + ",") != std::string::npos) rows = r + 1;
    }
    render(s3m, rows * kRowSamples);
    ASSERT_TRUE(s3m->mChannels[0]->hasVoice()) << c.cells;
    const MusicVirtualChannel *voice = s3m->mChannels[0]->firstVoice;
    EXPECT_EQ(voice->period, c.period) << c.cells;
    EXPECT_EQ(voice->periodDelta, c.periodDelta) << c.cells;
    EXPECT_EQ(voice->volume, c.volume) << c.cells;
    EXPECT_EQ(voice->volumeDelta, c.volumeDelta) << c.cells;
  }
}

// Tremor I21: three ticks on, two off, counted across rows; SAy and S8y
// and X set the voice's pan.
TEST_F(S3mTest, TremorAndPanEffects) {
  CodecS3M *s3m = openSong(songWith(cell(0, 0, kC4, 1, 40, 9, 0x21) + ", " + cell(1, 0, -1, -1, -1, 9, 0)));
  ASSERT_TRUE(s3m);
  std::vector<int> muted;
  for (int t = 0; t < 12; ++t) {
    render(s3m, kTick);
    muted.push_back(s3m->mChannels[0]->firstVoice->volumeDelta == -40);
  }
  EXPECT_EQ(muted, (std::vector<int>{0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0}));
  const struct {
    int effect, param, pan;
  } pans[] = {{24, 0x40, 128}, {24, 0x80, 256}, {19, 0x8F, 240}, {19, 0xA0, 128},
              {19, 0xA7, 240}, {19, 0xA8, 0},   {19, 0xAF, 112}};
  for (const auto &p : pans) {
    s3m = openSong(songWith(cell(0, 0, kC4, 1, -1, p.effect, p.param)));
    ASSERT_TRUE(s3m);
    render(s3m, kTick);
    EXPECT_EQ(s3m->mChannels[0]->firstVoice->pan, p.pan) << p.effect << " " << p.param;
  }
}

TEST_F(S3mTest, SilencesAndDelays) {
  const struct {
    std::string cells;
    int soundFromTick;  // -1: silent all row
  } cases[] = {
      {cell(0, 0, kC4, 1, -1, -1, -1), 0},
      {cell(0, 0, kC4, 1, -1, 15, 0), 0},     // O00 plays from the start
      {cell(0, 0, kC4, 1, -1, 15, 1), -1},    // O01: 256 is past the 32-sample loop's end
      {cell(0, 0, kC4, 1, -1, 19, 0xD3), 3},  // SD3 starts at tick 3
      {cell(0, 0, kC4, 1, 0, -1, -1), -1},    // volume 0
      {cell(0, 0, kC4, 2, -1, -1, -1), -1},   // no such sample
      {cell(0, 0, kC4, 1, -1, 22, 0), -1},    // V00: global volume 0
      {cell(0, 0, kC4, 1, -1, 6, 0x7F), -2},  // F7F slides the period below 1: stopped
  };
  for (const auto &c : cases) {
    CodecS3M *s3m = openSong(songWith(c.cells));
    ASSERT_TRUE(s3m);
    const std::vector<int16_t> pcm = render(s3m, kRowSamples);
    for (int tick = 0; tick < 6; ++tick) {
      const int level = peak(pcm, 0, tick * kTick, (tick + 1) * kTick);
      const bool sounding = c.soundFromTick == -2 ? tick < 4 : (c.soundFromTick >= 0 && tick >= c.soundFromTick);
      EXPECT_EQ(level > 1000, sounding) << c.cells << " tick " << tick << " level " << level;
    }
  }
}

// Volume = channel volume x global volume x note volume / 4096 x 0.5:
// V20 halves what V40 renders; the left column's pan 0 leans left.
TEST_F(S3mTest, GlobalVolumeScalesTheRenderedNotes) {
  int levels[2] = {};
  for (int v : {0, 1}) {
    CodecS3M *s3m = openSong(songWith(cell(0, 0, kC4, 1, -1, 22, v ? 0x20 : 0x40)));
    ASSERT_TRUE(s3m);
    const std::vector<int16_t> pcm = render(s3m, kRowSamples);
    levels[v] = peak(pcm, 0);
    EXPECT_GT(peak(pcm, 0), 2 * peak(pcm, 1));
    // C-4 of an 8363 Hz sample: the 32-sample square at 261.3 Hz.
    EXPECT_NEAR(crossings(pcm, 0), 2 * 261.3 * 0.12, 3);
  }
  EXPECT_GT(levels[0], 1000);
  EXPECT_NEAR(static_cast<double>(levels[1]) / levels[0], 0.5, 0.05);
}

TEST_F(S3mTest, MeasuredLength) {
  const struct {
    std::string cells, more;
    uint32_t samples;
  } cases[] = {
      {"", "", 64 * kRowSamples},
      {"", "\"speed\": 3", 64 * 3 * kTick},
      {"", "\"speed\": 0", 64 * kTick},
      {cell(0, 0, -1, -1, -1, 20, 100), "", 64 * 6 * 600},
      {cell(5, 0, -1, -1, -1, 19, 0xE2), "", 64 * kRowSamples + 12 * kTick},
      {cell(31, 1, -1, -1, -1, 3, 0), "", 32 * kRowSamples},
      {cell(3, 0, -1, -1, -1, 2, 0), "\"orders\": [0, 254, 255]", 4 * kRowSamples},
  };
  for (const auto &c : cases) {
    CodecS3M *s3m = openSong(songWith(c.cells, c.more), KREL_MODE_EXACT_LENGTH);
    ASSERT_TRUE(s3m);
    EXPECT_EQ(s3m->mWaveFormat.lengthInSamples, c.samples) << c.cells << c.more;
    EXPECT_TRUE(s3m->mPlaying);
    EXPECT_EQ(s3m->mPcmPosition, 0u);
  }
}

TEST_F(S3mTest, SystemOpensModulesAsStreamsAndSamples) {
  const Bytes bytes = writeS3m(songWith(cell(0, 0, kC4, 1, -1, -1, -1) + ", " + cell(8, 0, -1, -1, -1, 3, 0),
                                        "\"title\": \"a song title of 28 letters!\""));
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bytes.size());
  SoundI *stream = nullptr;
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()), KREL_MODE_FROM_MEMORY, &info,
                                         &stream),
            KREL_OK);
  EXPECT_TRUE(stream->isStream());
  EXPECT_EQ(stream->mCodec->mType, KREL_SOUND_TYPE_S3M);
  EXPECT_STREQ(static_cast<CodecS3M *>(stream->mCodec)->mWaveFormat.name, "a song title of 28 letters!");
  EXPECT_EQ(stream->release(1), KREL_OK);
  SoundI *sample = nullptr;
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()),
                                         KREL_MODE_FROM_MEMORY | KREL_MODE_DECODE_ON_LOAD, &info, &sample),
            KREL_OK);
  EXPECT_FALSE(sample->isStream());
  EXPECT_EQ(sample->mLength, 9 * kRowSamples);
  EXPECT_EQ(sample->release(1), KREL_OK);
}

// The game modules of pingus-data (scripts/setup): the S3M one opens,
// has a plausible measured length, sounds from its start and plays on to
// its last second; the IT ones are not this codec's.
TEST_F(S3mTest, GameModulesOpenAndPlayToTheirEnd) {
  const std::string dir = "/usr/share/games/pingus/data/music";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "pingus-data missing";
  int played = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const Bytes bytes = readFileBytes(entry.path().string());
    CodecS3M *s3m = nullptr;
    if (entry.path().extension() != ".s3m") {
      EXPECT_EQ(open(bytes, 0, &s3m), KREL_ERR_FORMAT) << entry.path();
      continue;
    }
    ASSERT_EQ(open(bytes, KREL_MODE_EXACT_LENGTH, &s3m), KREL_OK) << entry.path();
    const uint32_t length = s3m->mWaveFormat.lengthInSamples;
    EXPECT_GT(length, 10u * 24000) << entry.path();
    EXPECT_LT(length, 15u * 60 * 24000) << entry.path();
    const std::vector<int16_t> start = render(s3m, 3 * 24000);
    EXPECT_GT(peak(start, 0) + peak(start, 1), 500) << entry.path();
    ASSERT_EQ(s3m->setSongPosition(length - 24000, KREL_TIMEUNIT_PCM), KREL_OK);
    render(s3m, 24000);
    EXPECT_TRUE(s3m->checkInvariants()) << entry.path();
    close(s3m);
    ++played;
  }
  EXPECT_GT(played, 0);
}

}  // namespace
}  // namespace Krel
