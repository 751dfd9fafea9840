// The MOD codec and the song engine under it, over modules that
// tests/tools/mod_writer.py makes: signatures and channel counts, sample
// headers and loops, the period table, row effects that steer the song
// (speed and tempo, jumps, breaks, pattern loops, delays), the measured
// length, reads and seeks, voices running out, and the rendered PCM
// against the period and volume arithmetic. The system plays at 24000 Hz,
// so a tick at tempo 125 lasts 24000 / (125 x 2 / 5) = 480 samples.
#include "audio/src/krel_codec_mod.h"

#include "audio/src/krel_channelpool.h"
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


Bytes writeMod(const std::string &json) { return writeModule("mod_writer.py", "song.mod", json); }

// One looping square-wave sample; `cells` is the writer's cell list.
std::string songWith(const std::string &cells, const std::string &more = "") {
  return std::string("{\"samples\": [{\"data\": ") + kSquare + ", \"loop_start\": 0, \"loop_length\": 16}], " +
         "\"cells\": [" + cells + "]" + (more.empty() ? "" : ", " + more) + "}";
}

class ModTest : public MusicSongTest<CodecMOD> {
 protected:
  CodecMOD *openSong(const std::string &json, KREL_MODE mode = 0) {
    CodecMOD *mod = nullptr;
    EXPECT_EQ(open(writeMod(json), mode, &mod), KREL_OK) << json;
    return mod;
  }
  // Runs the ticks of one row and reports the (order, row) that comes next.
  static std::pair<int, int> nextRow(CodecMOD *mod) {
    do {
      mod->runTick(false);
    } while (mod->mTick != 0);
    return {mod->mNextOrder >= 0 ? mod->mNextOrder : mod->mOrder, mod->mNextRow};
  }
};

TEST(ModTables, SignaturesNameTheirChannelCounts) {
  const struct {
    const char *signature;
    int channels;
  } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8}, {"10CH", 10}, {"2CHN", 2},
               {"32CH", 32}, {"33CH", 33}, {"4CHN", 4}, {"FLT8", 0}, {"M.K ", 0}, {"ACHN", 0}, {"1xCH", 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(CodecMOD::channelsOfSignature(reinterpret_cast<const uint8_t *>(c.signature)), c.channels)
        << c.signature;
  }
}

// The file's periods of ProTracker's three octaves find the note whose
// table entry (24 notes on) is that very period, and the note plays at
// four times it: the table's rounded entries must match the format's.
TEST(ModTables, ProTrackerPeriodsRoundTripThroughTheNoteTable) {
  const int periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  for (int i = 0; i < 36; ++i) {
    const uint8_t cell[4] = {static_cast<uint8_t>(periods[i] >> 8), static_cast<uint8_t>(periods[i] & 0xFF), 0, 0};
    const MusicNote note = CodecMOD::convertCell(cell);
    ASSERT_EQ(note.note, 37 + i) << periods[i];
    EXPECT_EQ(MusicSong::noteTableEntry(note.note - 1 + 24), periods[i]);
    EXPECT_EQ(MusicSong::notePeriod(note.note, 8363), MusicSong::noteTableEntry(note.note - 1));
  }
  // 428 is the middle C of an untuned sample: 8363 Hz.
  EXPECT_EQ(MusicSong::notePeriod(49, 8363), 1712);
  EXPECT_FLOAT_EQ(MusicSong::periodToFrequency(1712, false), 8362.0f);  // 14317056 / 1712, truncated
  // A period below every entry is no note; the longest a cell holds
  // (4095) is the first entry at most 4095, 16256 / 4 = 4064: note 10.
  const uint8_t tiny[4] = {0, 13, 0, 0};
  const uint8_t longest[4] = {0x0F, 0xFF, 0, 0};
  EXPECT_EQ(CodecMOD::convertCell(tiny).note, 0);
  EXPECT_EQ(CodecMOD::convertCell(longest).note, 10);
  // Notes outside the table have no period (arpeggio past the top).
  EXPECT_EQ(MusicSong::notePeriod(133, 8363), 0);
  EXPECT_EQ(MusicSong::notePeriod(0, 8363), 0);
  EXPECT_FLOAT_EQ(MusicSong::periodToFrequency(0, false), 14317056.0f);
}

TEST(ModTables, CellFieldsAndFinetunes) {
  const uint8_t cell[4] = {0x11, 0xAC, 0xFC, 0x40};
  const MusicNote note = CodecMOD::convertCell(cell);
  EXPECT_EQ(note.instrument, 0x1F);
  EXPECT_EQ(note.note, 49);
  EXPECT_EQ(note.effect, 0xC);
  EXPECT_EQ(note.parameter, 0x40);
  const uint32_t rates[17] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757, 7895,
                              7941, 7985, 8046, 8107, 8169, 8232, 8280, 8363};
  for (int f = 0; f <= 16; ++f) {
    uint32_t rate = 0;
    EXPECT_EQ(MusicSong::finetuneToRate(f, &rate), KREL_OK);
    EXPECT_EQ(rate, rates[f]) << f;
  }
  EXPECT_EQ(MusicSong::finetuneToRate(0, nullptr), KREL_ERR_INVALID_PARAM);
}

TEST(ModTables, WaveformsAndTheirPositions) {
  EXPECT_EQ(MusicSong::waveValue(0, 16), 255);
  EXPECT_EQ(MusicSong::waveValue(0, -16), 255);
  EXPECT_EQ(MusicSong::waveValue(1, 4), 32);
  EXPECT_EQ(MusicSong::waveValue(1, -28), 255 - 4 * 8);
  EXPECT_EQ(MusicSong::waveValue(2, -3), 255);
  // A position runs -32..31.
  EXPECT_EQ(MusicSong::advanceWave(31, 1), -32);
  EXPECT_EQ(MusicSong::advanceWave(30, 15), -19);
  EXPECT_EQ(MusicSong::advanceWave(-32, 15), -17);
  EXPECT_EQ(MusicSong::autoVibratoEntry(64), 64);
  EXPECT_EQ(MusicSong::autoVibratoEntry(192), -64);
  EXPECT_EQ(MusicSong::autoVibratoEntry(0), 0);
}

TEST_F(ModTest, SignaturesOpenOrAreRefused) {
  const struct {
    const char *signature;
    KREL_RESULT result;
    int channels;
  } cases[] = {{"10CH", KREL_OK, 10}, {"2CHN", KREL_OK, 2}, {"FLT4", KREL_OK, 4},
               {"33CH", KREL_ERR_FORMAT, 0}, {"0CHN", KREL_ERR_FORMAT, 0}, {"XXXX", KREL_ERR_FORMAT, 0}};
  for (const auto &c : cases) {
    const Bytes bytes = writeMod(std::string("{\"signature\": \"") + c.signature + "\"}");
    CodecMOD *mod = nullptr;
    ASSERT_EQ(open(bytes, 0, &mod), c.result) << c.signature;
    if (c.result != KREL_OK) continue;
    EXPECT_EQ(mod->mChannelCount, c.channels);
    int count = 0;
    auto channelCount = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, int *)>(
        mod->mDescription.more[MusicSong::kMoreChannelCount]);
    EXPECT_EQ(channelCount(&mod->mState, &count), KREL_OK);
    EXPECT_EQ(count, c.channels);
    EXPECT_EQ(mod->mVoiceCount, c.channels);
    EXPECT_EQ(mod->mPool->mCount, 2 * c.channels);
    // Pans run left, right, right, left.
    EXPECT_EQ(mod->mDefaultPan[0], 0);
    EXPECT_EQ(mod->mDefaultPan[1], 255);
    if (c.channels > 3) EXPECT_EQ(mod->mDefaultPan[3], 0);
    KREL_TAG tag = {};
    ASSERT_EQ(mod->mTags->getTag("Number of channels", 0, &tag), KREL_OK);
    EXPECT_EQ(*static_cast<const int32_t *>(tag.data), c.channels);
  }
  // A file too short for the header is not a module.
  CodecMOD *mod = nullptr;
  EXPECT_EQ(open(Bytes(1000, 0), 0, &mod), KREL_ERR_FORMAT);
}

TEST_F(ModTest, SampleHeadersAndLoops) {
  const struct {
    int lengthWords, loopStart, loopLength;
    uint32_t start, length;
    bool loops;
  } cases[] = {
      {100, 10, 20, 20, 40, true},        // words become bytes
      {100, 0, 1, 0, 200, false},         // a one-word loop is no loop
      {3000, 5000, 100, 5000, 200, true},  // a start past the end in words is taken as bytes
      {100, 50, 90, 100, 100, true},      // a loop past the end is cut
      {100, 60000, 10, 0, 200, false},    // a start past the end either way loops nothing
  };
  for (const auto &c : cases) {
    const std::string json = "{\"samples\": [{\"length\": " + std::to_string(c.lengthWords) +
                             ", \"loop_start\": " + std::to_string(c.loopStart) +
                             ", \"loop_length\": " + std::to_string(c.loopLength) + ", \"volume\": 70}]}";
    CodecMOD *mod = openSong(json);
    ASSERT_TRUE(mod);
    const MusicSample &s = mod->mSamples[0];
    EXPECT_EQ(s.loopStart, c.start) << json;
    EXPECT_EQ(s.loopLength, c.length) << json;
    EXPECT_EQ(s.defaultVolume, 70);  // unclamped
    ASSERT_TRUE(s.sound);
    EXPECT_EQ(s.sound->mLengthBytes, static_cast<uint32_t>(c.lengthWords * 2));
    EXPECT_EQ((s.sound->mMode & KREL_MODE_LOOP_FORWARD) != 0, c.loops) << json;
    if (c.loops) {
      EXPECT_EQ(s.sound->mLoopStart, c.start);
      EXPECT_EQ(s.sound->mLoopStart + s.sound->mLoopLength, c.start + c.length);
    }
    EXPECT_FALSE(mod->mSamples[1].sound);  // no data, no sound
  }
}

TEST_F(ModTest, OrderEntriesPastTheSongLengthStillMakePatterns) {
  CodecMOD *mod = openSong("{\"orders\": [0, 0, 3], \"length\": 1}");
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->mOrderCount, 1);
  EXPECT_EQ(mod->mPatternCount, 4);
  uint32_t value = 0;
  EXPECT_EQ(mod->mDescription.getLength(&mod->mState, &value, 1024), KREL_OK);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(mod->mDescription.getLength(&mod->mState, &value, 512), KREL_OK);
  EXPECT_EQ(value, 64u);
  // Patterns the file does not hold end it.
  Bytes cut = writeMod("{\"orders\": [0, 0, 3], \"length\": 1}");
  cut.resize(1084 + 3 * 1024);
  CodecMOD *short_ = nullptr;
  EXPECT_EQ(open(cut, 0, &short_), KREL_ERR_FILE_EOF);
}

TEST_F(ModTest, SpeedAndTempoEffects) {
  const struct {
    int parameter;
    int speed, tempo;
    int samplesPerTick;
  } cases[] = {{0x00, 6, 125, 480}, {0x20, 6, 32, 1875}, {0x1F, 31, 125, 480}, {0x01, 1, 125, 480},
               {0xFF, 6, 255, 235}};
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith("[0, 0, 1, 0, 0, 15, " + std::to_string(c.parameter) + "]"));
    ASSERT_TRUE(mod);
    mod->runTick(true);
    EXPECT_EQ(mod->mSpeed, c.speed) << c.parameter;
    EXPECT_EQ(mod->mTempo, c.tempo) << c.parameter;
    EXPECT_EQ(mod->mSamplesPerTick, c.samplesPerTick) << c.parameter;
  }
}

TEST_F(ModTest, JumpsAndBreaksChooseTheNextRow) {
  const struct {
    const char *cells;
    int order, row;
  } cases[] = {
      {"[0, 0, 0, 0, 0, 11, 2], [0, 0, 1, 0, 0, 13, 5]", 2, 5},  // B then D: D's row in B's order
      {"[0, 0, 2, 0, 0, 13, 37]", 1, 25},                       // D: decimal row, next order
      {"[0, 0, 0, 0, 0, 11, 3]", 3, 0},                         // B alone: row 0
      {"[0, 0, 0, 0, 0, 11, 9]", 0, 0},                         // B past the orders: order 0
      {"[0, 0, 0, 0, 0, 13, 100]", 1, 0},                      // D past row 63: row 0
      {"[0, 0, 0, 0, 0, 0, 0]", 0, 1},                          // nothing: the next row
  };
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith(c.cells, "\"orders\": [0, 1, 2, 3]"));
    ASSERT_TRUE(mod);
    EXPECT_EQ(nextRow(mod), std::make_pair(c.order, c.row)) << c.cells;
  }
  // The last row of the last order goes back to the restart order.
  CodecMOD *mod = openSong(songWith("", "\"orders\": [0, 1]"));
  ASSERT_TRUE(mod);
  ASSERT_EQ(mod->setSongPosition(1, 256), KREL_OK);
  std::pair<int, int> next;
  for (int r = 0; r < 64; ++r) next = nextRow(mod);
  EXPECT_EQ(next, std::make_pair(0, 0));
}

// Orders naming no pattern (as the other tracker formats mark them) are
// passed over; when no order has a pattern the song stops instead of
// searching for ever.
TEST_F(ModTest, OrdersWithoutPatternsAreSkippedAndNoneStopsTheSong) {
  CodecMOD *mod = openSong(songWith("", "\"orders\": [0, 1, 0]"));
  ASSERT_TRUE(mod);
  mod->mOrderList[1] = 250;
  std::pair<int, int> next;
  for (int r = 0; r < 64; ++r) next = nextRow(mod);
  EXPECT_EQ(next, std::make_pair(2, 0));
  for (int o = 0; o < 256; ++o) mod->mOrderList[o] = 250;
  for (int r = 0; r < 64; ++r) nextRow(mod);
  EXPECT_FALSE(mod->mPlaying);
  EXPECT_EQ(mod->playableOrder(0), -1);
  std::vector<int16_t> pcm = render(mod, 1000);
  EXPECT_EQ(peak(pcm, 0), 0);
  mod->mOrderList[0] = 0;  // the file's list back for the invariants
  for (int o = 1; o < 256; ++o) mod->mOrderList[o] = 0;
}

TEST_F(ModTest, PatternLoopPlaysItsSectionThreeTimes) {
  const struct {
    const char *cells;
    std::vector<int> rows;
  } cases[] = {
      {"[0, 1, 0, 0, 0, 14, 96], [0, 2, 0, 0, 0, 14, 98]", {0, 1, 2, 1, 2, 1, 2, 3, 4, 5}},
      // Each column keeps its own loop row: column 3 has none set, row 0.
      {"[0, 1, 0, 0, 0, 14, 96], [0, 2, 3, 0, 0, 14, 98]", {0, 1, 2, 0, 1, 2, 0, 1, 2, 3}},
  };
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith(c.cells));
    ASSERT_TRUE(mod);
    std::vector<int> rows = {mod->mRow};
    for (int i = 0; i < 9; ++i) rows.push_back(nextRow(mod).second);
    EXPECT_EQ(rows, c.rows) << c.cells;
  }
}

// The exact length is the rows the song plays before it comes back to one
// it played, each of speed (+ delay) ticks of the tempo's samples.
TEST_F(ModTest, MeasuredLength) {
  const struct {
    const char *cells;
    uint32_t samples;
  } cases[] = {
      {"", 64 * kRowSamples},
      {"[0, 0, 0, 0, 0, 15, 3]", 64 * 3 * kTick},
      {"[0, 0, 0, 0, 0, 15, 100]", 64 * 6 * 600},
      {"[0, 5, 0, 0, 0, 14, 226]", 64 * kRowSamples + 12 * kTick},
      {"[0, 31, 2, 0, 0, 13, 0]", 32 * kRowSamples},
      // Rows 0-1 three times, then row 2 breaks back to the start.
      {"[0, 0, 0, 0, 0, 14, 96], [0, 1, 0, 0, 0, 14, 98], [0, 2, 1, 0, 0, 13, 0]", 7 * kRowSamples},
      // Row 3 jumps back to row 0 of order 0: a song of 4 rows.
      {"[0, 3, 0, 0, 0, 11, 0]", 4 * kRowSamples},
  };
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith(c.cells), KREL_MODE_EXACT_LENGTH);
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->mWaveFormat.lengthInSamples, c.samples) << c.cells;
    EXPECT_EQ(mod->mWaveFormat.lengthInBytes, c.samples * 4) << c.cells;
    // The open ends with a full reset: the song plays from its start.
    EXPECT_TRUE(mod->mPlaying);
    EXPECT_FALSE(mod->mFinished);
    EXPECT_EQ(mod->mPcmPosition, 0u);
  }
  CodecMOD *mod = openSong(songWith(""));
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->mWaveFormat.lengthInSamples, 0xFFFFFFFFu);
  EXPECT_FALSE(mod->mVisited);
}

// The running effects over one row: 5 ticks after the row's tick 0.
// Channel 0 starts note 49 (period 1712) of a sample of volume 64 (or the
// row's own values) and the effect runs on it.
TEST_F(ModTest, TickEffectsMoveTheVoice) {
  const struct {
    const char *cells;
    int32_t period, periodDelta, volume, volumeDelta;
  } cases[] = {
      {"[0, 0, 0, 428, 1, 1, 2]", 1712 - 5 * 8, 0, 64, 0},         // slide up 4 x 2 a tick
      {"[0, 0, 0, 428, 1, 2, 2]", 1712 + 5 * 8, 0, 64, 0},         // slide down
      {"[0, 0, 0, 428, 1, 1, 255]", 56, 0, 64, 0},                 // not below 56
      {"[0, 0, 0, 428, 1, 14, 19]", 1712 - 12, 0, 64, 0},          // E13 at tick 0 only
      {"[0, 0, 0, 428, 1, 14, 35]", 1712 + 12, 0, 64, 0},          // E23
      {"[0, 0, 0, 428, 1, 10, 2]", 1712, 0, 64 - 10, 0},           // A02: down 2 a tick
      {"[0, 0, 0, 428, 1, 10, 32]", 1712, 0, 64, 0},               // A20: up, at most 64
      {"[0, 0, 0, 428, 1, 14, 179]", 1712, 0, 61, 0},              // EB3
      {"[0, 0, 0, 428, 1, 14, 194]", 1712, 0, 0, 0},               // EC2 cuts at tick 2
      {"[0, 0, 0, 428, 1, 12, 80]", 1712, 0, 80, 0},               // C50 is not clamped
      // Arpeggio 37: the last tick (5) is the +7 one: note 56 is 1140.
      {"[0, 0, 0, 428, 1, 0, 55]", 1712, 1140 - 1712, 64, 0},
      // Vibrato speed 4 depth 8: the last tick reads the sine at 16 (255).
      {"[0, 0, 0, 428, 1, 4, 72]", 1712, ((255 * 8) >> 5) & 0x7FC, 64, 0},
      // Tremolo speed 4 depth 8 at volume 32: +31, kept below 64.
      {"[0, 0, 0, 428, 1, 12, 32], [0, 1, 0, 0, 0, 7, 72]", 1712, 0, 32, (255 * 8) >> 6},
      // Tone portamento from 1712 toward 856 (file period 214), 4 x 8 a tick.
      {"[0, 0, 0, 428, 1, 0, 0], [0, 1, 0, 214, 1, 3, 8]", 1712 - 5 * 32, 0, 64, 0},
      {"[0, 0, 0, 428, 1, 0, 0], [0, 1, 0, 214, 1, 3, 255]", 856, 0, 64, 0},  // not past it
  };
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith(c.cells));
    ASSERT_TRUE(mod);
    const bool twoRows = std::string(c.cells).find("[0, 1,") != std::string::npos;
    render(mod, (twoRows ? 2 : 1) * kRowSamples);
    ASSERT_TRUE(mod->mChannels[0]->hasVoice()) << c.cells;
    const MusicVirtualChannel *voice = mod->mChannels[0]->firstVoice;
    EXPECT_EQ(voice->period, c.period) << c.cells;
    EXPECT_EQ(voice->periodDelta, c.periodDelta) << c.cells;
    EXPECT_EQ(voice->volume, c.volume) << c.cells;
    EXPECT_EQ(voice->volumeDelta, c.volumeDelta) << c.cells;
  }
}

// Pattern loops nested over 8 columns would play 16^8 rows: the measure
// stops after its row limit, and the song is still played from the start.
TEST_F(ModTest, MeasureOfNestedLoopsStopsAtItsRowLimit) {
  std::string cells;
  for (int c = 0; c < 8; ++c) {
    cells += (c ? ", " : "") + std::string("[0, 0, ") + std::to_string(c) + ", 0, 0, 14, 96], [0, " +
             std::to_string(c + 1) + ", " + std::to_string(c) + ", 0, 0, 14, 111]";
  }
  CodecMOD *mod = openSong(songWith(cells, "\"signature\": \"8CHN\""), KREL_MODE_EXACT_LENGTH);
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->mWaveFormat.lengthInSamples, MusicSong::kMeasureRowLimit * kRowSamples);
  EXPECT_EQ(mod->mPcmPosition, 0u);
  EXPECT_TRUE(mod->mPlaying);
}

// Row effects on the voice and the column, read after `rows` rows.
TEST_F(ModTest, RowEffectsSetPanVolumeAndWaveState) {
  constexpr int kAny = -999;
  const struct {
    const char *cells;
    int rows;
    int pan, volume, vibratoPosition, offsetMemory;
  } cases[] = {
      {"[0, 0, 0, 428, 1, 8, 64]", 1, 128, 64, kAny, kAny},             // 8xx: pan = 2 x 64
      {"[0, 0, 1, 428, 1, 14, 143]", 1, 240, 64, kAny, kAny},           // E8F: pan = 16 x 15
      {"[0, 0, 0, 428, 1, 9, 2]", 1, 0, 64, kAny, 2},                   // 9xx keeps its parameter
      // A tremolo's offset stays in the volume when the next row has none.
      {"[0, 0, 0, 428, 1, 12, 32], [0, 1, 0, 0, 0, 7, 72], [0, 2, 0, 0, 0, 0, 0]", 3, 0, 63, kAny, kAny},
      // A new note resets the vibrato position, unless E4y has bit 2 set.
      {"[0, 0, 0, 428, 1, 4, 72], [0, 1, 0, 428, 1, 0, 0]", 2, 0, 64, 0, kAny},
      {"[0, 0, 0, 0, 0, 14, 68], [0, 1, 0, 428, 1, 4, 72], [0, 2, 0, 428, 1, 0, 0]", 3, 0, 64, 20, kAny},
  };
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith(c.cells));
    ASSERT_TRUE(mod);
    render(mod, static_cast<uint32_t>(c.rows) * kRowSamples);
    const int column = std::string(c.cells).find("[0, 0, 1,") == 0 ? 1 : 0;
    ASSERT_TRUE(mod->mChannels[column]->hasVoice()) << c.cells;
    const MusicVirtualChannel *voice = mod->mChannels[column]->firstVoice;
    const MusicChannel *channel = mod->mChannels[column];
    EXPECT_EQ(voice->pan, c.pan) << c.cells;
    EXPECT_EQ(voice->volume, c.volume) << c.cells;
    if (c.vibratoPosition != kAny) EXPECT_EQ(channel->vibratoPosition, c.vibratoPosition) << c.cells;
    if (c.offsetMemory != kAny) EXPECT_EQ(channel->offsetMemory, c.offsetMemory) << c.cells;
  }
}

TEST_F(ModTest, EngineTimingEdges) {
  CodecMOD *mod = openSong(songWith("[0, 0, 0, 428, 1, 0, 0]"));
  ASSERT_TRUE(mod);
  // A tempo of 0 or less runs as 1: 24000 / 0.4 samples a tick.
  EXPECT_EQ(mod->setBPM(0), KREL_OK);
  EXPECT_EQ(mod->mTempo, 1);
  EXPECT_EQ(mod->mSamplesPerTick, 60000);
  EXPECT_EQ(mod->setBPM(-5), KREL_OK);
  EXPECT_EQ(mod->mTempo, 1);
  mod->setBPM(125);
  auto setSpeed = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, float)>(
      mod->mDescription.more[MusicSong::kMoreSetSpeed]);
  EXPECT_EQ(setSpeed(&mod->mState, 2.0f), KREL_OK);
  EXPECT_EQ(mod->mSamplesPerTick, 240);
  // A divisor below 0.01 keeps the old tick.
  EXPECT_EQ(setSpeed(&mod->mState, 0.00001f), KREL_OK);
  EXPECT_EQ(mod->mSamplesPerTick, 240);
  EXPECT_EQ(setSpeed(&mod->mState, NAN), KREL_OK);
  EXPECT_EQ(mod->mSamplesPerTick, 240);
  EXPECT_EQ(setSpeed(&mod->mState, -3.0f), KREL_OK);
  EXPECT_EQ(mod->mSamplesPerTick, 240);
  // Speed factor 0: the read returns at once, nothing rendered.
  EXPECT_EQ(setSpeed(&mod->mState, 0.0f), KREL_OK);
  const uint32_t mixes = mod->mMixCounter;
  std::vector<int16_t> pcm(2000, 7);
  uint32_t got = 0;
  EXPECT_EQ(mod->readSong(pcm.data(), 4000, &got), KREL_OK);
  EXPECT_EQ(got, 4000u);
  EXPECT_EQ(mod->mPcmPosition, 0u);
  EXPECT_EQ(mod->mMixCounter, mixes);
  EXPECT_EQ(mod->mTick, 0);
}

TEST_F(ModTest, ChannelVolumeCallback) {
  CodecMOD *mod = openSong(songWith(""));
  ASSERT_TRUE(mod);
  auto setVolume = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, int, float)>(
      mod->mDescription.more[MusicSong::kMoreSetChannelVolume]);
  auto getVolume = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, int, float *)>(
      mod->mDescription.more[MusicSong::kMoreGetChannelVolume]);
  const struct {
    int channel;
    float volume;
    KREL_RESULT result;
  } cases[] = {{0, -0.1f, KREL_ERR_INVALID_PARAM}, {0, 1.1f, KREL_ERR_INVALID_PARAM}, {0, 0.0f, KREL_OK},
               {3, 1.0f, KREL_OK}, {4, 0.5f, KREL_ERR_INVALID_PARAM}, {-1, 0.5f, KREL_ERR_INVALID_PARAM},
               {1, NAN, KREL_ERR_INVALID_PARAM}, {2, 0.25f, KREL_OK}};
  for (const auto &c : cases) EXPECT_EQ(setVolume(&mod->mState, c.channel, c.volume), c.result) << c.channel;
  float volume = -1.0f;
  EXPECT_EQ(getVolume(&mod->mState, 2, &volume), KREL_OK);
  EXPECT_EQ(volume, 0.25f);
  EXPECT_EQ(getVolume(&mod->mState, 4, &volume), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(getVolume(&mod->mState, 0, nullptr), KREL_ERR_INVALID_PARAM);
  // A reset that is not full keeps the channel volume; the full one clears it.
  mod->play(false);
  EXPECT_EQ(mod->mChannels[2]->volume, 0.25f);
  mod->play(true);
  EXPECT_EQ(mod->mChannels[2]->volume, 1.0f);
}

TEST_F(ModTest, RenderedNotesFollowPeriodVolumeAndPan) {
  // Row 0: channel 0 (left) plays the 32-byte square at period 428
  // (8363 Hz: 261.3 cycles a second); row 1: channel 1 (right) an octave
  // up at half volume.
  CodecMOD *mod = openSong(songWith("[0, 0, 0, 428, 1, 0, 0], [0, 1, 1, 214, 1, 12, 32]"));
  ASSERT_TRUE(mod);
  const std::vector<int16_t> first = render(mod, kRowSamples);
  const std::vector<int16_t> second = render(mod, kRowSamples);
  // 0.12 s of 261.3 Hz: about 62.7 crossings.
  EXPECT_NEAR(crossings(first, 0), 2 * 261.3 * 0.12, 3);
  // Pan 0 at separation 0.8 leans left.
  EXPECT_GT(peak(first, 0), 2 * peak(first, 1));
  EXPECT_GT(peak(first, 0), 1000);
  // Channel 1 adds the octave above on the right, at half its volume.
  EXPECT_NEAR(crossings(second, 1), 2 * 522.6 * 0.12, 8);
  EXPECT_NEAR(static_cast<double>(peak(second, 1)) / peak(first, 0), 0.5 + 0.1 * 0.5, 0.15);
}

TEST_F(ModTest, SilentRows) {
  const struct {
    const char *cells;
  } cases[] = {
      {"[0, 0, 0, 428, 20, 0, 0]"},     // a sample the file does not have
      {"[0, 0, 0, 428, 2, 0, 0]"},      // a sample without data
      {"[0, 0, 0, 428, 1, 14, 208]"},  // ED0 drops the note
      {"[0, 0, 0, 428, 1, 12, 0]"},     // volume 0
  };
  for (const auto &c : cases) {
    CodecMOD *mod = openSong(songWith(c.cells));
    ASSERT_TRUE(mod);
    const std::vector<int16_t> pcm = render(mod, kRowSamples);
    EXPECT_EQ(peak(pcm, 0), 0) << c.cells;
    EXPECT_EQ(peak(pcm, 1), 0) << c.cells;
  }
  // A delayed note starts at its tick.
  CodecMOD *mod = openSong(songWith("[0, 0, 0, 428, 1, 14, 211]"));
  ASSERT_TRUE(mod);
  const std::vector<int16_t> pcm = render(mod, kRowSamples);
  const std::vector<int16_t> before(pcm.begin(), pcm.begin() + 3 * kTick * 2);
  const std::vector<int16_t> after(pcm.begin() + 3 * kTick * 2, pcm.end());
  EXPECT_EQ(peak(before, 0), 0);
  EXPECT_GT(peak(after, 0), 1000);
}

// A one-shot square (32 bytes: about 92 output samples) sounds again at
// each retrigger tick of E9y, and only there.
TEST_F(ModTest, RetriggerRestartsTheSampleOnItsTicks) {
  const struct {
    int parameter;
    std::vector<int> soundingTicks;
  } cases[] = {{0x93, {0, 3}}, {0x92, {0, 2, 4}}, {0x90, {0}}, {0, {0}}};
  for (const auto &c : cases) {
    const std::string json = std::string("{\"samples\": [{\"data\": ") + kSquare + "}], \"cells\": [[0, 0, 0, 428, 1, " +
                             std::to_string(c.parameter ? 14 : 0) + ", " + std::to_string(c.parameter) + "]]}";
    CodecMOD *mod = openSong(json);
    ASSERT_TRUE(mod);
    const std::vector<int16_t> pcm = render(mod, kRowSamples);
    for (int tick = 0; tick < 6; ++tick) {
      const auto from = pcm.begin() + tick * kTick * 2;
      const std::vector<int16_t> head(from, from + 80 * 2);
      const std::vector<int16_t> rest(from + 120 * 2, from + kTick * 2);
      const bool sounding = std::find(c.soundingTicks.begin(), c.soundingTicks.end(), tick) != c.soundingTicks.end();
      EXPECT_EQ(peak(head, 0) > 1000, sounding) << json << " tick " << tick;
      EXPECT_EQ(peak(rest, 0), 0) << json << " tick " << tick;
    }
  }
}

TEST_F(ModTest, BusyVoicesGiveTheDummyVoiceAndASilentNote) {
  CodecMOD *mod = openSong(songWith("[0, 0, 0, 428, 1, 0, 0], [0, 0, 1, 428, 1, 0, 0]"));
  ASSERT_TRUE(mod);
  for (int v = 0; v < mod->mVoiceCount; ++v) mod->mVoices[v].inUse = 1;
  MusicVirtualChannel *voice = nullptr;
  EXPECT_EQ(mod->allocVirtualChannel(mod->mChannels[0], &mod->mSamples[0], &voice), KREL_ERR_INTERNAL);
  const std::vector<int16_t> pcm = render(mod, kRowSamples);
  EXPECT_FALSE(mod->mChannels[0]->hasVoice());
  EXPECT_FALSE(mod->mChannels[1]->hasVoice());
  EXPECT_EQ(peak(pcm, 0), 0);
  EXPECT_EQ(peak(pcm, 1), 0);
  // A freed voice is taken, linked at the head of its channel.
  mod->mVoices[2].inUse = 0;
  ASSERT_EQ(mod->allocVirtualChannel(mod->mChannels[3], &mod->mSamples[0], &voice), KREL_OK);
  EXPECT_EQ(voice, &mod->mVoices[2]);
  EXPECT_EQ(mod->mChannels[3]->firstVoice, voice);
  EXPECT_EQ(voice->fadeOutLevel, 1024);
  EXPECT_EQ(voice->volumeEnvelope.integerValue, 64);
}

TEST_F(ModTest, SeeksByPcmAndOrder) {
  CodecMOD *mod = openSong(songWith("[0, 0, 0, 428, 1, 0, 0], [1, 0, 0, 214, 1, 0, 0]", "\"orders\": [0, 1]"));
  ASSERT_TRUE(mod);
  render(mod, 3 * kRowSamples + 100);
  const uint32_t mixes = mod->mMixCounter;
  const int tick = mod->mTick;
  // The current place: nothing.
  ASSERT_EQ(mod->setSongPosition(mod->mPcmPosition, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(mod->mTick, tick);
  // Backwards: replayed from the start without output, voices stopped.
  ASSERT_EQ(mod->setSongPosition(kRowSamples + 10, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(mod->mMixCounter, mixes);
  EXPECT_GE(mod->mPcmPosition, kRowSamples + 10);
  EXPECT_LT(mod->mPcmPosition, kRowSamples + 10 + kTick);
  EXPECT_EQ(mod->mRow, 1);
  EXPECT_EQ(mod->mTick, 1);
  EXPECT_TRUE(mod->mPlaying);
  EXPECT_FALSE(mod->mChannels[0]->hasVoice());
  // Forwards: the ticks run on from here.
  ASSERT_EQ(mod->setSongPosition(64 * kRowSamples, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(mod->mRow, 63);
  EXPECT_EQ(mod->mNextOrder, 1);
  EXPECT_EQ(mod->mNextRow, 0);
  // Orders: the song starts again at that order's first row.
  ASSERT_EQ(mod->setSongPosition(1, 256), KREL_OK);
  EXPECT_EQ(nextRow(mod), std::make_pair(1, 1));
  uint32_t position = 9;
  EXPECT_EQ(mod->mDescription.getPosition(&mod->mState, &position, 256), KREL_OK);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(mod->mDescription.getPosition(&mod->mState, &position, 1024), KREL_OK);
  EXPECT_EQ(position, 1u);
  // Orders past the song, and other units, are refused.
  EXPECT_EQ(mod->setSongPosition(2, 256), KREL_ERR_FORMAT);
  EXPECT_EQ(mod->setSongPosition(300, 256), KREL_ERR_FORMAT);
  EXPECT_EQ(mod->setSongPosition(10, KREL_TIMEUNIT_MS), KREL_ERR_FORMAT);
}

// The bytes of sample 0 as the song loaded them.
Bytes sampleData(CodecMOD *mod, uint32_t bytes) {
  SoundI *sound = mod->mSamples[0].sound;
  if (!sound) return {};
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  if (sound->lock(0, bytes, &p1, &p2, &l1, &l2) != KREL_OK) return {};
  const Bytes out(static_cast<const uint8_t *>(p1), static_cast<const uint8_t *>(p1) + l1);
  sound->unlock(p1, p2, l1, l2);
  return out;
}

// Where the samples are read from: after the patterns, or, when the file
// is too short for that and long enough, from its end.
TEST_F(ModTest, SampleDataPlacement) {
  const struct {
    const char *spec;
    int cut;  // bytes taken off the end
    uint32_t bytes;
    std::vector<std::pair<uint32_t, uint8_t>> expected;  // offset, byte
  } cases[] = {
      // Cut inside the data, long enough: the last 200 bytes of the file,
      // 120 of them pattern data.
      {"{\"samples\": [{\"length\": 100, \"level\": 50}]}", 120, 200, {{0, 0}, {119, 0}, {120, 50}, {199, 50}}},
      // Too short to take them from the end: a short read keeps what it read.
      {"{\"samples\": [{\"length\": 1000, \"level\": 50}]}", 1920, 2000, {{0, 50}, {79, 50}, {80, 0}, {1999, 0}}},
      // The order list names a pattern the file lacks: the samples are
      // still found at the end.
      {"{\"orders\": [0, 1], \"patterns\": 1, \"samples\": [{\"length\": 600, \"level\": 9}]}", 0, 1200,
       {{0, 9}, {1199, 9}}},
      // A longer file is read right after the patterns.
      {"{\"samples\": [{\"length\": 4, \"level\": 9}], \"extra\": 16}", 0, 8, {{0, 0}, {7, 0}}},
  };
  for (const auto &c : cases) {
    Bytes bytes = writeMod(c.spec);
    bytes.resize(bytes.size() - static_cast<size_t>(c.cut));
    CodecMOD *mod = nullptr;
    ASSERT_EQ(open(bytes, 0, &mod), KREL_OK) << c.spec;
    const Bytes data = sampleData(mod, c.bytes);
    ASSERT_EQ(data.size(), c.bytes) << c.spec;
    for (const auto &[offset, value] : c.expected) EXPECT_EQ(data[offset], value) << c.spec << " @" << offset;
  }
}

TEST_F(ModTest, SystemOpensModulesAsStreamsAndSamples) {
  const Bytes bytes = writeMod(songWith("[0, 0, 0, 428, 1, 0, 0], [0, 8, 0, 0, 0, 13, 0]"));
  SoundI *stream = nullptr;
  ASSERT_EQ(createModuleSound(mPlaying.system, bytes, 0, &stream), KREL_OK);
  EXPECT_TRUE(stream->isStream());
  EXPECT_EQ(stream->mCodec->mType, KREL_SOUND_TYPE_MOD);
  EXPECT_EQ(stream->release(1), KREL_OK);
  // As a sample the song is measured and rendered whole: 9 rows.
  SoundI *sample = nullptr;
  ASSERT_EQ(createModuleSound(mPlaying.system, bytes, KREL_MODE_DECODE_ON_LOAD, &sample), KREL_OK);
  EXPECT_FALSE(sample->isStream());
  EXPECT_EQ(sample->mLength, 9 * kRowSamples);
  EXPECT_EQ(sample->release(1), KREL_OK);
}

// A song too long for its rendered bytes to be counted (128 orders of 64
// rows, each played 16 times, at speed 31 and tempo 32: more than 2^32
// frames) is refused as a sample with 43, before anything is rendered; as
// a stream it opens.
TEST_F(ModTest, ASongTooLongToCountIsRefusedAsASample) {
  std::string orders = "[0";
  for (int i = 1; i < 128; ++i) orders += ", 0";
  orders += "]";
  // Every row also delays itself 15 rows more (EEF).
  std::string cells = "[0, 0, 0, 0, 0, 15, 31], [0, 0, 1, 0, 0, 15, 32]";
  for (int row = 0; row < 64; ++row) cells += ", [0, " + std::to_string(row) + ", 2, 0, 0, 14, 239]";
  const Bytes bytes = writeMod("{\"orders\": " + orders + ", \"cells\": [" + cells + "]}");
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bytes.size());
  SoundI *sound = nullptr;
  EXPECT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()),
                                         KREL_MODE_FROM_MEMORY | KREL_MODE_DECODE_ON_LOAD, &info, &sound),
            KREL_ERR_MEMORY);
  EXPECT_EQ(sound, nullptr);
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()), KREL_MODE_FROM_MEMORY, &info,
                                         &sound),
            KREL_OK);
  EXPECT_TRUE(sound->isStream());
  EXPECT_EQ(sound->release(1), KREL_OK);
}

// The game modules of tecnoballz-data (scripts/setup): each opens, has a
// plausible measured length, sounds from its start, and plays on to its
// last second (a forward seek runs every tick with its voices); one
// without a signature is refused.
TEST_F(ModTest, GameModulesOpenAndPlayToTheirEnd) {
  const std::string dir = "/usr/share/games/tecnoballz/musics";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "tecnoballz-data missing";
  int played = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mod") continue;
    const Bytes bytes = readFileBytes(entry.path().string());
    CodecMOD *mod = nullptr;
    // A 15-sample module has no signature: not this codec's.
    if (bytes.size() > 1084 && CodecMOD::channelsOfSignature(bytes.data() + 1080) == 0) {
      EXPECT_EQ(open(bytes, KREL_MODE_EXACT_LENGTH, &mod), KREL_ERR_FORMAT) << entry.path();
      continue;
    }
    ASSERT_EQ(open(bytes, KREL_MODE_EXACT_LENGTH, &mod), KREL_OK) << entry.path();
    const uint32_t length = mod->mWaveFormat.lengthInSamples;
    EXPECT_GT(length, 5u * 24000) << entry.path();
    EXPECT_LT(length, 15u * 60 * 24000) << entry.path();
    const std::vector<int16_t> start = render(mod, 3 * 24000);
    EXPECT_GT(peak(start, 0) + peak(start, 1), 500) << entry.path();
    ASSERT_EQ(mod->setSongPosition(length - 24000, KREL_TIMEUNIT_PCM), KREL_OK);
    render(mod, 24000);
    EXPECT_TRUE(mod->checkInvariants()) << entry.path();
    close(mod);
    ++played;
  }
  EXPECT_GT(played, 0);
}

}  // namespace
}  // namespace Krel
