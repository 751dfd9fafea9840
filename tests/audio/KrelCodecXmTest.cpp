// The XM codec over modules that tests/tools/xm_writer.py makes: the
// header and its limits, packed patterns and their row counts, instruments
// with their envelopes, key-off and fade-out, delta-coded and Ogg Vorbis
// sample data, real notes and their periods in both frequency modes, the
// measured length of long patterns, and the music channel. The system
// plays at 24000 Hz, so a tick at tempo 125 lasts 480 samples.
#include "audio/src/krel_codec_xm.h"

#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_metadata.h"
#include "audio/src/krel_soundi.h"
#include "support/KrelCodecHarness.h"
#include "support/KrelMusicRender.h"
#include "support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;


Bytes writeXm(const std::string &json) { return writeModule("xm_writer.py", "song.xm", json); }

// One instrument of one looping square-wave sample and `more` of its
// fields; `cells` fill pattern 0 of `rows` rows.
std::string songWith(const std::string &cells, const std::string &instrument = "", const std::string &more = "",
                     int rows = 16) {
  return std::string("{\"patterns\": [{\"rows\": ") + std::to_string(rows) + ", \"cells\": [" + cells +
         "]}], \"instruments\": [{\"samples\": [{\"data\": " + kSquare +
         ", \"loop\": 1, \"loop_length\": 32}]" + (instrument.empty() ? "" : ", " + instrument) + "}]" +
         (more.empty() ? "" : ", " + more) + "}";
}

// The first `n` bytes of a sample's data.
Bytes dataOf(SoundI *sound, uint32_t n) {
  void *p1 = nullptr;
  void *p2 = nullptr;
  uint32_t l1 = 0;
  uint32_t l2 = 0;
  EXPECT_EQ(sound->lock(0, n, &p1, &p2, &l1, &l2), KREL_OK);
  Bytes out(static_cast<const uint8_t *>(p1), static_cast<const uint8_t *>(p1) + std::min(l1, n));
  sound->unlock(p1, p2, l1, l2);
  return out;
}

class XmTest : public MusicSongTest<CodecXM> {
 protected:
  CodecXM *openSong(const std::string &json, KREL_MODE mode = 0) {
    CodecXM *xm = nullptr;
    EXPECT_EQ(open(writeXm(json), mode, &xm), KREL_OK) << json;
    return xm;
  }
  // Runs every tick of the current row.
  static void playRow(CodecXM *xm) {
    do {
      xm->runTick(true);
    } while (xm->mTick != 0);
  }
  static MusicVirtualChannel *voice(CodecXM *xm, int channel) {
    return xm->mChannels[channel]->hasVoice() ? xm->mChannels[channel]->firstVoice : nullptr;
  }
};

TEST(XmTables, PeriodsOfRealNotes) {
  const struct {
    int note, finetune;
    bool linear;
    int32_t period;
  } cases[] = {
      {48, 0, true, 4608},    {48, 0, false, 1712},    {48, 127, true, 4545},  {48, -128, true, 4672},
      {48, 64, false, 1664},  {48, -64, false, 1762},  {60, 0, true, 3840},    {60, 0, false, 856},
      // Real notes past either end of the table are held at its ends.
      {-5, 0, true, 7680},    {222, 0, true, 7680 - 64 * 131}, {131, 100, false, 14496 >> 10},
      {0, -100, false, 28592}, {200, 0, false, 14496 >> 10},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CodecXM::periodOf(c.note, c.finetune, c.linear), c.period) << c.note << " " << c.finetune;
  }
  // Real note 48 sounds at 8363 Hz in both modes.
  EXPECT_FLOAT_EQ(MusicSong::periodToFrequency(4608, true), 8363.0f);
  EXPECT_FLOAT_EQ(MusicSong::periodToFrequency(1712, false), 8362.0f);
  EXPECT_FLOAT_EQ(MusicSong::periodToFrequency(3840, true), 16726.0f);
}

TEST(XmTables, DeltaCodedData) {
  uint8_t bytes[] = {1, 1, 1, 0x7D, 0x02};
  CodecXM::undelta8(bytes, sizeof bytes);
  const uint8_t expect8[] = {1, 2, 3, 0x80, 0x82};
  EXPECT_EQ(0, std::memcmp(bytes, expect8, sizeof bytes));
  // 16-bit values wrap; an odd last byte is left.
  uint8_t words[] = {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x05};
  CodecXM::undelta16(words, sizeof words);
  const uint8_t expect16[] = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x05};
  EXPECT_EQ(0, std::memcmp(words, expect16, sizeof words));
}

TEST(XmTables, PackedCells) {
  // A masked cell with note 97 and instrument 200, a plain one, then a
  // masked one cut short: the cells past the data stay empty.
  const uint8_t packed[] = {0x83, 97, 200, 49, 1, 0x40, 0x0C, 0x20, 0x9F, 50};
  MusicNote cells[4];
  std::memset(cells, 0xAA, sizeof cells);
  CodecXM::unpackPattern(packed, sizeof packed, cells, 4);
  EXPECT_EQ(cells[0].note, 255);
  EXPECT_EQ(cells[0].instrument, 0);
  EXPECT_EQ(cells[0].effect, 0);
  EXPECT_EQ(cells[1].note, 49);
  EXPECT_EQ(cells[1].instrument, 1);
  EXPECT_EQ(cells[1].volume, 0x40);
  EXPECT_EQ(cells[1].effect, 0x0C);
  EXPECT_EQ(cells[1].parameter, 0x20);
  EXPECT_EQ(cells[2].note, 50);
  EXPECT_EQ(cells[2].instrument, 0);
  EXPECT_EQ(cells[3].note, 0xAA);  // no data reached it: left as the caller's zeroed cells would be
  const uint8_t instrument128[] = {0x82, 128};
  CodecXM::unpackPattern(instrument128, sizeof instrument128, cells, 1);
  EXPECT_EQ(cells[0].instrument, 128);
}

TEST(XmTables, Description) {
  const KREL_CODEC_DESCRIPTION_EX *d = CodecXM::getDescription();
  EXPECT_STREQ(d->name, "Krel XM Codec");
  EXPECT_EQ(d->version, 0x00010100u);
  EXPECT_EQ(d->type, KREL_SOUND_TYPE_XM);
  EXPECT_EQ(d->type, 20);
  EXPECT_EQ(d->timeUnits, 0x702u);
  EXPECT_EQ(d->defaultAsStream, 1);
  EXPECT_EQ(d->size, sizeof(CodecXM));
  EXPECT_TRUE(d->open && d->close && d->read && d->setPosition && d->getLength && d->getPosition);
  for (int slot : {MusicSong::kMoreChannelCount, MusicSong::kMoreSetChannelVolume, MusicSong::kMoreGetChannelVolume,
                   MusicSong::kMoreMusicChannel, MusicSong::kMoreUpdateMusic, MusicSong::kMoreSetSpeed,
                   MusicSong::kMoreGetSpeed}) {
    EXPECT_TRUE(d->more[slot]) << slot;
  }
}

TEST_F(XmTest, HeaderAndLimits) {
  const std::string envelope13 =
      "\"volume_envelope\": {\"points\": [[0, 64], [4, 32]], \"count\": 13}";
  const struct {
    std::string json;
    KREL_RESULT result;
  } cases[] = {
      {"{}", KREL_OK},
      {"{\"marker\": 25}", KREL_ERR_FORMAT},
      {"{\"channels\": 0}", KREL_ERR_FORMAT},
      {"{\"channels\": 65}", KREL_ERR_FORMAT},
      {"{\"channels\": 64}", KREL_OK},
      {"{\"song_length\": 257}", KREL_ERR_FORMAT},
      {"{\"song_length\": 256}", KREL_OK},
      {songWith("", envelope13), KREL_ERR_FORMAT},
      {songWith("", "\"volume_envelope\": {\"points\": [[0, 64], [4, 32]], \"count\": 12}"), KREL_OK},
      {"{\"instruments\": [{\"sample_count\": 17, \"samples\": [{\"data\": [1]}]}]}", KREL_ERR_FORMAT},
  };
  for (const auto &c : cases) {
    CodecXM *xm = nullptr;
    EXPECT_EQ(open(writeXm(c.json), 0, &xm), c.result) << c.json;
  }
  Bytes bytes = writeXm("{}");
  bytes[3] = 'x';
  CodecXM *xm = nullptr;
  EXPECT_EQ(open(bytes, 0, &xm), KREL_ERR_FORMAT);
  EXPECT_EQ(open(Bytes(bytes.begin(), bytes.begin() + 50), 0, &xm), KREL_ERR_FORMAT);
  // The header's fields as read.
  xm = openSong("{\"channels\": 5, \"speed\": 3, \"tempo\": 150, \"flags\": 0, \"restart\": 1, \"orders\": [0, 0]}");
  ASSERT_TRUE(xm);
  EXPECT_EQ(xm->mChannelCount, 5);
  EXPECT_EQ(xm->mVoiceCount, 5);
  EXPECT_EQ(xm->mSpeed, 3);
  EXPECT_EQ(xm->mTempo, 150);
  EXPECT_EQ(xm->mFormatFlags, 0);
  EXPECT_EQ(xm->mRestartOrder, 1);
  EXPECT_EQ(xm->mOrderCount, 2);
  EXPECT_FLOAT_EQ(xm->mPanSeparation, 1.0f);
  KREL_TAG tag = {};
  ASSERT_EQ(xm->mTags->getTag("Number of channels", 0, &tag), KREL_OK);
  EXPECT_EQ(*static_cast<const int32_t *>(tag.data), 5);
}

// A pattern of packed size 0 keeps its row count; order entries past the
// header's patterns get 64 empty rows; long patterns keep theirs.
TEST_F(XmTest, PatternRowCounts) {
  CodecXM *xm = openSong(
      "{\"orders\": [0, 1, 2], \"patterns\": [{\"rows\": 5, \"empty\": true}, {\"rows\": 300, \"cells\": "
      "[[299, 1, 49, 1, 0, 0, 0]]}], \"instruments\": [{\"samples\": [{\"data\": [1, 2]}]}], \"speed\": 1}");
  ASSERT_TRUE(xm);
  ASSERT_EQ(xm->mPatternCount, 3);
  EXPECT_EQ(xm->mPatterns[0].rows, 5);
  EXPECT_EQ(xm->mPatterns[0].notes, nullptr);
  EXPECT_EQ(xm->mPatterns[1].rows, 300);
  EXPECT_EQ(xm->mPatterns[1].notes[299 * 2 + 1].note, 49);
  EXPECT_EQ(xm->mPatterns[2].rows, 64);
  EXPECT_EQ(xm->mPatterns[2].notes, nullptr);
  uint32_t rows = 0;
  EXPECT_EQ(xm->getSongLength(&rows, 512), KREL_OK);
  EXPECT_EQ(rows, 5u);
  for (int row = 0; row < 5; ++row) playRow(xm);
  EXPECT_EQ(xm->mNextOrder, 1);
  for (int row = 0; row < 300; ++row) playRow(xm);
  EXPECT_EQ(xm->mRow, 299);
  EXPECT_TRUE(voice(xm, 1));
  EXPECT_EQ(xm->mNextOrder, 2);
}

// The visited-row table holds every row of a pattern longer than 256 rows:
// the measure counts 300 rows an order, and stops where the song comes
// back to its start.
TEST_F(XmTest, MeasuredLengthOfLongPatterns) {
  const struct {
    const char *orders;
    uint32_t rows;
  } cases[] = {{"[0]", 300}, {"[0, 0]", 600}, {"[0, 1]", 340}};
  for (const auto &c : cases) {
    CodecXM *xm = openSong(std::string("{\"orders\": ") + c.orders +
                               ", \"speed\": 1, \"patterns\": [{\"rows\": 300, \"cells\": [[290, 0, 49, 1, 0, 0, 0]]}, "
                               "{\"rows\": 40, \"cells\": [[0, 0, 49, 1, 0, 0, 0]]}], "
                               "\"instruments\": [{\"samples\": [{\"data\": [1, 2]}]}]}",
                           KREL_MODE_EXACT_LENGTH);
    ASSERT_TRUE(xm);
    EXPECT_GE(xm->mVisitedRows, 300);
    EXPECT_EQ(xm->mWaveFormat.lengthInSamples, c.rows * kTick) << c.orders;
  }
}

// Bxx at or past the song length ends the song; a lower one jumps.
TEST_F(XmTest, JumpPastTheSongLengthEndsTheSong) {
  for (int target : {1, 2, 7}) {
    CodecXM *xm = openSong("{\"orders\": [0, 0], \"patterns\": [{\"rows\": 4, \"cells\": [[0, 0, 0, 0, 0, 11, " +
                           std::to_string(target) + "]]}]}");
    ASSERT_TRUE(xm);
    playRow(xm);
    EXPECT_EQ(xm->mFinished, target >= 2) << target;
    playRow(xm);
    EXPECT_EQ(xm->mPlaying, target < 2) << target;
  }
}

// Instrument bytes above 128 name no instrument; note 97 keys off, and
// without a volume envelope the note is silent at once.
TEST_F(XmTest, InstrumentAbove128AndKeyOff) {
  CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0], [1, 0, 97, 200, 0, 0, 0]"));
  ASSERT_TRUE(xm);
  EXPECT_EQ(xm->mPatterns[0].notes[2].note, 255);
  EXPECT_EQ(xm->mPatterns[0].notes[2].instrument, 0);
  const std::vector<int16_t> first = render(xm, kRowSamples);
  MusicVirtualChannel *v = voice(xm, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->keyOff, 0);
  EXPECT_GT(peak(first, 0), 1000);
  const std::vector<int16_t> second = render(xm, kRowSamples);
  EXPECT_EQ(v->keyOff, 1);
  EXPECT_EQ(xm->mChannels[0]->lastInstrument, 0);
  EXPECT_EQ(v->volumeEnvelope.integerValue, 0);
  // The mix catches up within a block of the row's start.
  EXPECT_EQ(peak(second, 0, 1100), 0);
}

// An envelope of one point is off: the note keeps the sample's volume
// until key-off, then drops to 0; an envelope of two points scales it.
TEST_F(XmTest, OnePointEnvelopeIsOff) {
  const std::string cells = "[0, 0, 49, 1, 0, 0, 0], [3, 0, 97, 0, 0, 0, 0]";
  CodecXM *plain = openSong(songWith(cells));
  CodecXM *one = openSong(songWith(cells, "\"volume_envelope\": {\"points\": [[0, 8]]}"));
  CodecXM *two = openSong(songWith(cells, "\"volume_envelope\": {\"points\": [[0, 16], [100, 16]]}"));
  ASSERT_TRUE(plain && one && two);
  EXPECT_EQ(one->instruments()[0].volume.type, 0);
  EXPECT_EQ(two->instruments()[0].volume.type, 1);
  const int full = peak(render(plain, 3 * kRowSamples), 0, 1100);
  EXPECT_EQ(peak(render(one, 3 * kRowSamples), 0, 1100), full);
  EXPECT_NEAR(peak(render(two, 3 * kRowSamples), 0, 1100), full / 4.0, full * 0.03);
  EXPECT_EQ(peak(render(one, kRowSamples), 0, 1100), 0);
  // The two-point envelope is finished and holds its value past key-off;
  // the fade-out of 0 keeps the level.
  EXPECT_GT(peak(render(two, kRowSamples), 0, 1100), 0);
}

// Sustain at point 1: the envelope runs 64 -> 32 over four ticks, rests
// at 32 until key-off, then runs on to 0; a loop from point 1 to 2 goes
// round; a pan envelope steps alike.
TEST_F(XmTest, EnvelopeSustainAndLoop) {
  const std::string cells = "[0, 0, 49, 1, 0, 0, 0], [2, 0, 97, 0, 0, 0, 0]";
  CodecXM *xm = openSong(
      songWith(cells, "\"volume_envelope\": {\"points\": [[0, 64], [4, 32], [8, 0]], \"type\": 3, \"sustain\": 1}"));
  ASSERT_TRUE(xm);
  std::vector<int> values;
  for (int t = 0; t < 6 * 4; ++t) {
    xm->runTick(true);
    values.push_back(voice(xm, 0)->volumeEnvelope.integerValue);
  }
  const std::vector<int> expect = {64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32,
                                   32, 24, 16, 8,  0,  0,  0,  0,  0,  0,  0,  0};
  EXPECT_EQ(values, expect);
  EXPECT_EQ(voice(xm, 0)->volumeEnvelope.finished, 1);

  CodecXM *loop = openSong(songWith(
      cells, "\"volume_envelope\": {\"points\": [[0, 64], [2, 32], [4, 48], [6, 0]], \"type\": 5, \"loop_start\": 1, "
             "\"loop_end\": 2}"));
  ASSERT_TRUE(loop);
  values.clear();
  for (int t = 0; t < 12; ++t) {
    loop->runTick(true);
    values.push_back(voice(loop, 0)->volumeEnvelope.integerValue);
  }
  const std::vector<int> looped = {64, 48, 32, 40, 32, 40, 32, 40, 32, 40, 32, 40};
  EXPECT_EQ(values, looped);

  // The pan envelope steps the same way; the pan sent stays the voice's.
  CodecXM *pan = openSong(songWith(cells, "\"pan_envelope\": {\"points\": [[0, 0], [4, 64]]}"));
  ASSERT_TRUE(pan);
  values.clear();
  for (int t = 0; t < 6; ++t) {
    pan->runTick(true);
    values.push_back(voice(pan, 0)->panEnvelope.integerValue);
  }
  EXPECT_EQ(values, (std::vector<int>{0, 16, 32, 48, 64, 64}));
  EXPECT_EQ(voice(pan, 0)->pan, 128);
}

// Key-off runs the fade-out down from 65536 by the doubled fade-out each
// tick; Lxx puts the envelope inside its segment.
TEST_F(XmTest, FadeOutAndEnvelopePosition) {
  CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0], [1, 0, 97, 0, 0, 0, 0]", "\"fadeout\": 4096"));
  ASSERT_TRUE(xm);
  playRow(xm);
  MusicVirtualChannel *v = voice(xm, 0);
  EXPECT_EQ(v->fadeOutLevel, 65536);
  xm->runTick(true);
  EXPECT_EQ(v->fadeOutLevel, 65536 - 8192);
  for (int t = 0; t < 10; ++t) xm->runTick(true);
  EXPECT_EQ(v->fadeOutLevel, 0);

  CodecXM *position = openSong(songWith("[0, 0, 49, 1, 0, 21, 6], [1, 0, 0, 0, 0, 21, 40]",
                                        "\"volume_envelope\": {\"points\": [[0, 0], [4, 40], [12, 64]]}"));
  ASSERT_TRUE(position);
  position->runTick(true);
  MusicEnvelopeState &state = voice(position, 0)->volumeEnvelope;
  // Tick 6 lies in the segment from tick 4 (40) to 12 (64): 3 a tick.
  EXPECT_EQ(state.integerValue, 46);
  EXPECT_EQ(state.point, 2);
  EXPECT_EQ(state.finished, 0);
  position->runTick(true);
  EXPECT_EQ(state.integerValue, 49);
  while (position->mRow == 0 || position->mTick != 1) position->runTick(true);
  EXPECT_EQ(state.integerValue, 64);
  EXPECT_EQ(state.finished, 1);
}

// Delta-coded 8-bit data 1, 1, 1 becomes 1, 2, 3; 16-bit data comes back
// as written; samples are named after their instrument.
TEST_F(XmTest, SampleDataAndNames) {
  CodecXM *xm = openSong(
      "{\"instruments\": [{\"samples\": [{\"deltas\": [1, 1, 1], \"name\": \"alpha\"}]}, "
      "{\"samples\": [{\"data\": [1000, -1000, 32767, -32768], \"bits\": 16, \"name\": \"beta\", \"loop\": 1, "
      "\"loop_start\": 2, \"loop_length\": 4}, {\"data\": [5], \"name\": \"gamma\"}]}]}");
  ASSERT_TRUE(xm);
  ASSERT_EQ(xm->mSampleCount, 3);
  const XMSample &eight = xm->instruments()[0].samples[0];
  ASSERT_TRUE(eight.sound);
  EXPECT_EQ(dataOf(eight.sound, 3), (Bytes{1, 2, 3}));
  const XMSample &sixteen = xm->instruments()[1].samples[0];
  ASSERT_TRUE(sixteen.sound);
  EXPECT_EQ(sixteen.format, 2);
  EXPECT_EQ(sixteen.sound->mLength, 4u);
  const Bytes raw = dataOf(sixteen.sound, 8);
  ASSERT_EQ(raw.size(), 8u);
  int16_t words[4];
  std::memcpy(words, raw.data(), 8);
  EXPECT_EQ(words[0], 1000);
  EXPECT_EQ(words[1], -1000);
  EXPECT_EQ(words[2], 32767);
  EXPECT_EQ(words[3], -32768);
  // Loop bytes become samples.
  EXPECT_EQ(sixteen.loopStart, 1u);
  EXPECT_EQ(sixteen.loopLength, 2u);
  EXPECT_EQ(xm->mSamplePointers[2], &xm->instruments()[1].samples[1]);
  const struct {
    int index;
    const char *name;
  } tags[] = {{0, "alpha"}, {1, "beta"}, {1, "gamma"}};
  int seen[2] = {0, 0};
  for (const auto &t : tags) {
    const std::string name = "Sample name " + std::to_string(t.index);
    KREL_TAG tag = {};
    ASSERT_EQ(xm->mTags->getTag(name.c_str(), seen[t.index]++, &tag), KREL_OK) << name;
    EXPECT_STREQ(static_cast<const char *>(tag.data), t.name);
  }
}

// A file cut inside its sample data opens: the sample holds the bytes the
// file has.
TEST_F(XmTest, TruncatedSampleData) {
  std::string data = "1";
  for (int i = 1; i < 100; ++i) data += ", 1";
  // The header says 1000 bytes; the file ends after 100.
  const std::string json = "{\"instruments\": [{\"samples\": [{\"deltas\": [" + data + "], \"length\": 1000}]}]}";
  const Bytes whole = writeXm(json);
  CodecXM *xm = nullptr;
  ASSERT_EQ(open(whole, 0, &xm), KREL_OK);
  ASSERT_TRUE(xm->instruments()[0].samples[0].sound);
  EXPECT_EQ(xm->instruments()[0].samples[0].sound->mLengthBytes, 100u);
  EXPECT_EQ(dataOf(xm->instruments()[0].samples[0].sound, 100).back(), 100);
}

// Real notes past the note table are held at its ends.
TEST_F(XmTest, RealNotesClampToTheTable) {
  const struct {
    int note, relative, real;
    bool linear;
  } cases[] = {{96, 127, 131, true}, {1, -128, 0, false}, {49, 12, 60, false}, {49, -1, 47, true}};
  for (const auto &c : cases) {
    CodecXM *xm = openSong(std::string("{\"flags\": ") + (c.linear ? "1" : "0") +
                           ", \"patterns\": [{\"rows\": 2, \"cells\": [[0, 0, " + std::to_string(c.note) +
                           ", 1, 0, 0, 0]]}], \"instruments\": [{\"samples\": [{\"data\": [1, 2], \"relative\": " +
                           std::to_string(c.relative) + "}]}]}");
    ASSERT_TRUE(xm);
    xm->runTick(true);
    EXPECT_EQ(xm->mChannels[0]->realNote, c.real) << c.note << " " << c.relative;
    EXPECT_EQ(xm->mChannels[0]->notePeriod, CodecXM::periodOf(c.real, 0, c.linear));
    EXPECT_EQ(voice(xm, 0)->period, xm->mChannels[0]->notePeriod);
  }
}

// Note 49 of an untuned sample sounds at 8363 Hz in both frequency modes
// (the 32-value square: 261.3 cycles a second), an octave higher at 16726
// Hz; the voice plays at full scale 0.5, centred.
TEST_F(XmTest, RenderedPitchAndLevel) {
  for (int flags : {0, 1}) {
    CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0], [1, 0, 61, 1, 0, 0, 0]", "",
                                    "\"flags\": " + std::to_string(flags)));
    ASSERT_TRUE(xm);
    const std::vector<int16_t> first = render(xm, kRowSamples);
    const std::vector<int16_t> second = render(xm, kRowSamples);
    EXPECT_NEAR(crossings(first, 0), 2 * 261.3 * 0.12, 3) << flags;
    EXPECT_NEAR(crossings(second, 0), 2 * 522.6 * 0.12, 6) << flags;
    EXPECT_NEAR(peak(first, 0), peak(first, 1), 2);
    // 96 / 128 of full scale, at half, split over the two centred sides.
    EXPECT_NEAR(peak(first, 0, 1100), 32767 * 0.75 * 0.5 * 0.5, 200) << flags;
  }
}

// Effects of the row and its ticks on the voice and the channel.
TEST_F(XmTest, RowAndTickEffects) {
  const struct {
    const char *cells;
    int ticks;
    int volume, pan, period;
    int global;
  } cases[] = {
      // Cxx sets the volume unclamped; volume column 0x30 sets 32.
      {"[0, 0, 49, 1, 0, 12, 80]", 1, 80, 128, 4608, 64},
      {"[0, 0, 49, 1, 48, 0, 0]", 1, 32, 128, 4608, 64},
      // Volume column slides down 2 at tick 0 and at each later tick.
      {"[0, 0, 49, 1, 98, 0, 0]", 6, 52, 128, 4608, 64},
      // Axy slides from its memory at ticks 1..5.
      {"[0, 0, 49, 1, 0, 10, 32]", 6, 64, 128, 4608, 64},
      {"[0, 0, 49, 1, 0, 10, 3]", 6, 49, 128, 4608, 64},
      // 8xx and E8y pan; volume column 0xC4 pans 64.
      {"[0, 0, 49, 1, 0, 8, 200]", 1, 64, 200, 4608, 64},
      {"[0, 0, 49, 1, 196, 0, 0]", 1, 64, 64, 4608, 64},
      {"[0, 0, 49, 1, 0, 14, 131]", 1, 64, 48, 4608, 64},
      // 1xx slides the period down by 4 a tick, E1y by 4y once, X1y by y.
      {"[0, 0, 49, 1, 0, 1, 2]", 6, 64, 128, 4608 - 5 * 8, 64},
      {"[0, 0, 49, 1, 0, 14, 19]", 6, 64, 128, 4608 - 12, 64},
      {"[0, 0, 49, 1, 0, 33, 21]", 6, 64, 128, 4608 - 5, 64},
      {"[0, 0, 49, 1, 0, 33, 37]", 6, 64, 128, 4608 + 5, 64},
      // Gxx and Hxy: the song's global volume.
      {"[0, 0, 49, 1, 0, 16, 99]", 1, 64, 128, 4608, 64},
      {"[0, 0, 49, 1, 0, 16, 20]", 1, 64, 128, 4608, 20},
      {"[0, 0, 49, 1, 0, 17, 2]", 6, 64, 128, 4608, 54},
      // EDy restores the voice: no note sounds before its tick.
      {"[0, 0, 49, 1, 0, 14, 220]", 1, 0, 0, 0, 64},
  };
  for (const auto &c : cases) {
    CodecXM *xm = openSong(songWith(c.cells));
    ASSERT_TRUE(xm);
    for (int t = 0; t < c.ticks; ++t) xm->runTick(true);
    MusicVirtualChannel *v = voice(xm, 0);
    ASSERT_TRUE(v) << c.cells;
    EXPECT_EQ(v->volume, c.volume) << c.cells;
    EXPECT_EQ(v->pan, c.pan) << c.cells;
    EXPECT_EQ(v->period, c.period) << c.cells;
    EXPECT_EQ(xm->mGlobalVolume, c.global) << c.cells;
  }
}

// Running effects at their ticks: the value after `ticks` ticks of the
// row (tick 0 included).
TEST_F(XmTest, TickEffectsAtTheirTicks) {
  constexpr int kAny = -9999;
  const struct {
    const char *cells;
    int flags;  // 1 linear
    int ticks;
    int periodDelta, volumeDelta, volume, pan;
  } cases[] = {
      // 4xy: no step at tick 0; sine 97 at position 4 gives -(97 x 8 >> 5).
      {"[0, 0, 49, 1, 0, 4, 72]", 1, 3, -24, kAny, kAny, kAny},
      // 7xy at volume 32: +(97 x 8 >> 6); at 64 the rise is cut to 0.
      {"[0, 0, 49, 1, 48, 7, 72]", 1, 3, kAny, 12, 32, kAny},
      {"[0, 0, 49, 1, 0, 7, 72]", 1, 3, kAny, 0, 64, kAny},
      // 0xy: x on tick 1, y on tick 2, the note on tick 3.
      {"[0, 0, 49, 1, 0, 0, 55]", 1, 2, -192, kAny, kAny, kAny},
      {"[0, 0, 49, 1, 0, 0, 55]", 1, 3, -448, kAny, kAny, kAny},
      {"[0, 0, 49, 1, 0, 0, 55]", 1, 4, 0, kAny, kAny, kAny},
      {"[0, 0, 49, 1, 0, 0, 55]", 0, 2, 1440 - 1712, kAny, kAny, kAny},
      // R92: +1 every second tick.
      {"[0, 0, 49, 1, 48, 27, 146]", 1, 5, kAny, kAny, 34, kAny},
      {"[0, 0, 49, 1, 48, 27, 98]", 1, 5, kAny, kAny, 32 * 2 / 3 * 2 / 3, kAny},
      // T21: three ticks on, two off.
      {"[0, 0, 49, 1, 0, 29, 33]", 1, 3, kAny, 0, kAny, kAny},
      {"[0, 0, 49, 1, 0, 29, 33]", 1, 4, kAny, -64, kAny, kAny},
      {"[0, 0, 49, 1, 0, 29, 33]", 1, 6, kAny, 0, kAny, kAny},
      // P20 pans right by 2 a tick, P03 left by 3.
      {"[0, 0, 49, 1, 0, 25, 32]", 1, 6, kAny, kAny, kAny, 138},
      {"[0, 0, 49, 1, 0, 25, 3]", 1, 6, kAny, kAny, kAny, 113},
      // ECy cuts at tick y.
      {"[0, 0, 49, 1, 0, 14, 194]", 1, 2, kAny, kAny, 64, kAny},
      {"[0, 0, 49, 1, 0, 14, 194]", 1, 3, kAny, kAny, 0, kAny},
      // Volume column slides at later ticks: 0x7y up, 0xDy pan left.
      {"[0, 0, 49, 1, 115, 0, 0]", 1, 6, kAny, kAny, 64, kAny},
      {"[0, 0, 49, 1, 210, 0, 0]", 1, 6, kAny, kAny, kAny, 116},
  };
  for (const auto &c : cases) {
    CodecXM *xm = openSong(songWith(c.cells, "", "\"flags\": " + std::to_string(c.flags)));
    ASSERT_TRUE(xm);
    for (int t = 0; t < c.ticks; ++t) xm->runTick(true);
    MusicVirtualChannel *v = voice(xm, 0);
    ASSERT_TRUE(v) << c.cells;
    if (c.periodDelta != kAny) EXPECT_EQ(v->periodDelta, c.periodDelta) << c.cells << " " << c.ticks;
    if (c.volumeDelta != kAny) EXPECT_EQ(v->volumeDelta, c.volumeDelta) << c.cells << " " << c.ticks;
    if (c.volume != kAny) EXPECT_EQ(v->volume, c.volume) << c.cells << " " << c.ticks;
    if (c.pan != kAny) EXPECT_EQ(v->pan, c.pan) << c.cells << " " << c.ticks;
  }
}

// The instrument's auto-vibrato: its waveform at its rate, faded in over
// the sweep.
TEST_F(XmTest, AutoVibrato) {
  const struct {
    const char *vibrato;
    int ticks;
    int periodDelta;
  } cases[] = {
      {"[0, 0, 16, 64]", 1, 0},  {"[0, 0, 16, 64]", 2, 16}, {"[0, 0, 16, 64]", 4, -16},
      {"[1, 0, 16, 64]", 1, 16}, {"[1, 0, 16, 64]", 3, -16}, {"[0, 4, 16, 64]", 2, 4},
      {"[2, 0, 16, 64]", 2, (128 - 192) / 2 * 16 >> 6},
  };
  for (const auto &c : cases) {
    CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0]", std::string("\"vibrato\": ") + c.vibrato));
    ASSERT_TRUE(xm);
    for (int t = 0; t < c.ticks; ++t) xm->runTick(true);
    EXPECT_EQ(voice(xm, 0)->periodDelta, c.periodDelta) << c.vibrato << " " << c.ticks;
  }
}

// Retrigger, note delay and sample offset start the sample where and when
// they say.
TEST_F(XmTest, NoteStarts) {
  // E92: starts at ticks 0, 2 and 4 (each flips the voice's pool half).
  CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 14, 146]"));
  ASSERT_TRUE(xm);
  std::vector<int> toggles;
  for (int t = 0; t < 5; ++t) {
    xm->runTick(true);
    toggles.push_back(voice(xm, 0)->poolToggle);
  }
  EXPECT_EQ(toggles, (std::vector<int>{1, 1, 0, 0, 1}));
  // ED2: nothing sounds before tick 2, then the note with its instrument.
  CodecXM *delay = openSong(songWith("[0, 0, 49, 1, 0, 14, 210]"));
  ASSERT_TRUE(delay);
  delay->runTick(true);
  delay->runTick(true);
  MusicVirtualChannel *v = voice(delay, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->period, 0);
  EXPECT_EQ(v->poolToggle, 0);
  delay->runTick(true);
  EXPECT_EQ(v->period, 4608);
  EXPECT_EQ(v->volume, 64);
  EXPECT_EQ(v->poolToggle, 1);
  // 9xx inside the sample starts there; past its end the note stops.
  const std::string square = std::string(kSquare).substr(1, std::strlen(kSquare) - 2);
  std::string data = square;
  for (int i = 0; i < 15; ++i) data += ", " + square;
  for (const auto &[param, plays] : {std::pair<int, bool>{1, true}, {2, false}}) {
    CodecXM *offset = openSong("{\"patterns\": [{\"rows\": 2, \"cells\": [[0, 0, 49, 1, 0, 9, " +
                               std::to_string(param) + "]]}], \"instruments\": [{\"samples\": [{\"data\": [" + data +
                               "]}]}]}");
    ASSERT_TRUE(offset);
    ASSERT_EQ(offset->instruments()[0].samples[0].loopLength, 512u);
    offset->runTick(true);
    EXPECT_EQ(offset->mChannels[0]->offsetMemory, param);
    bool playing = false;
    voice(offset, 0)->channel.isPlaying(&playing);
    EXPECT_EQ(playing, plays) << param;
    if (plays) {
      uint32_t position = 0;
      voice(offset, 0)->channel.getPosition(&position, KREL_TIMEUNIT_PCM);
      EXPECT_EQ(position, 256u);
    }
  }
}

// The key map picks the instrument's sample for each note; a number past
// the instruments plays the default instrument's silent sample.
TEST_F(XmTest, KeyMapAndInvalidInstruments) {
  std::string keymap = "[0";
  for (int i = 1; i < 96; ++i) keymap += i < 48 ? ", 0" : ", 1";
  keymap += "]";
  CodecXM *xm = openSong("{\"patterns\": [{\"rows\": 4, \"cells\": [[0, 0, 40, 1, 0, 0, 0], [1, 0, 49, 1, 0, 0, 0], "
                         "[2, 0, 49, 9, 0, 0, 0]]}], \"instruments\": [{\"keymap\": " + keymap +
                         ", \"samples\": [{\"data\": [1, 2], \"volume\": 10}, {\"data\": [3, 4], \"volume\": 50}]}]}");
  ASSERT_TRUE(xm);
  playRow(xm);
  MusicVirtualChannel *v = voice(xm, 0);
  EXPECT_EQ(v->sample, &xm->instruments()[0].samples[0]);
  EXPECT_EQ(v->volume, 10);
  playRow(xm);
  EXPECT_EQ(v->sample, &xm->instruments()[0].samples[1]);
  EXPECT_EQ(v->volume, 50);
  playRow(xm);
  EXPECT_EQ(v->sample, &MusicSong::defaultInstrument.samples[0]);
  EXPECT_EQ(v->volume, 255);
  bool playing = true;
  v->channel.isPlaying(&playing);
  EXPECT_FALSE(playing);
  // Instruments past 128 cannot be named: they are not read.
  std::string many = "[{}";
  for (int i = 1; i < 130; ++i) many += ", {}";
  many += "]";
  CodecXM *lots = openSong("{\"instruments\": " + many + "}");
  ASSERT_TRUE(lots);
  EXPECT_EQ(lots->mInstrumentCount, 128);
}

// The voice's level: channel volume x global volume x fade-out x envelope
// x volume, full scale 0.5.
TEST_F(XmTest, VoiceLevelProduct) {
  const struct {
    const char *cells;
    float level;
  } cases[] = {
      {"[0, 0, 49, 1, 0, 0, 0]", 0.5f},
      {"[0, 0, 49, 1, 48, 0, 0]", 0.25f},
      {"[0, 0, 49, 1, 0, 16, 32]", 0.25f},
      {"[0, 0, 49, 1, 48, 16, 16]", 0.0625f},
  };
  for (const auto &c : cases) {
    CodecXM *xm = openSong(songWith(c.cells));
    ASSERT_TRUE(xm);
    xm->runTick(true);
    float level = -1.0f;
    ASSERT_EQ(voice(xm, 0)->channel.getVolume(&level), KREL_OK);
    EXPECT_FLOAT_EQ(level, c.level) << c.cells;
  }
  CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0], [1, 0, 0, 0, 0, 0, 0]"));
  ASSERT_TRUE(xm);
  ASSERT_EQ(xm->setChannelVolume(0, 0.5f), KREL_OK);
  playRow(xm);
  float level = -1.0f;
  voice(xm, 0)->channel.getVolume(&level);
  EXPECT_FLOAT_EQ(level, 0.25f);
}

// E60 then E62 plays the section three times in all.
TEST_F(XmTest, PatternLoop) {
  CodecXM *xm = openSong(songWith("[1, 0, 0, 0, 0, 14, 96], [2, 0, 0, 0, 0, 14, 98]", "", "", 4));
  ASSERT_TRUE(xm);
  std::vector<int> rows;
  for (int i = 0; i < 9; ++i) {
    playRow(xm);
    rows.push_back(xm->mRow);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 3, 0}));
}

// Tone portamento glides to the new note without restarting the sample.
TEST_F(XmTest, TonePortamentoGlidesToTheNewNote) {
  CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0], [1, 0, 61, 0, 0, 3, 40]"));
  ASSERT_TRUE(xm);
  playRow(xm);
  MusicVirtualChannel *v = voice(xm, 0);
  const uint8_t toggle = v->poolToggle;
  xm->runTick(true);
  EXPECT_EQ(xm->mChannels[0]->portamentoTarget, 3840);
  EXPECT_EQ(v->period, 4608);
  xm->runTick(true);
  EXPECT_EQ(v->period, 4608 - 160);
  for (int t = 0; t < 4; ++t) xm->runTick(true);
  EXPECT_EQ(v->period, 3840);
  EXPECT_EQ(v->poolToggle, toggle);  // no new start
}

// A header speed of 0 finishes the song at its first row and the next
// tick stops it.
TEST_F(XmTest, SpeedZeroEndsTheSong) {
  CodecXM *xm = openSong("{\"speed\": 0}");
  ASSERT_TRUE(xm);
  xm->runTick(true);
  EXPECT_TRUE(xm->mFinished);
  EXPECT_EQ(xm->mTick, 0);
  xm->runTick(true);
  EXPECT_FALSE(xm->mPlaying);
}

// A sample of 4 bytes and an Ogg Vorbis stream is decoded by the Vorbis
// codec, keeps its loop and sounds.
TEST_F(XmTest, OggSamplePlaysThroughTheVorbisCodec) {
  if (!haveTool("oggenc")) GTEST_SKIP() << "oggenc missing";
  const std::string dir = makeTempDir();
  // 0.2 s of 441 Hz at 44100 Hz, mono.
  ASSERT_TRUE(runCommand("python3 -c \"import math,struct,wave\nw=wave.open('" + dir +
                         "/tone.wav','wb')\nw.setnchannels(1)\nw.setsampwidth(2)\nw.setframerate(44100)\n"
                         "w.writeframes(b''.join(struct.pack('<h',int(12000*math.sin(2*math.pi*441*i/44100))) "
                         "for i in range(8820)))\""));
  ASSERT_TRUE(runCommand("oggenc -Q -o '" + dir + "/tone.ogg' '" + dir + "/tone.wav'"));
  CodecXM *xm = openSong(std::string("{\"patterns\": [{\"rows\": 8, \"cells\": [[0, 0, 49, 1, 0, 0, 0]]}], ") +
                         "\"instruments\": [{\"samples\": [{\"ogg\": \"" + dir +
                         "/tone.ogg\", \"loop\": 1, \"loop_start\": 1000, \"loop_length\": 4000}]}]}");
  ASSERT_TRUE(xm);
  const XMSample &sample = xm->instruments()[0].samples[0];
  ASSERT_TRUE(sample.sound);
  EXPECT_EQ(sample.sound->mFormat, KREL_SOUND_FORMAT_PCM16);
  EXPECT_NEAR(static_cast<double>(sample.sound->mLength), 8820, 64);
  EXPECT_TRUE(sample.sound->mMode & KREL_MODE_LOOP_FORWARD);
  EXPECT_EQ(sample.sound->mLoopStart, 1000u);
  EXPECT_EQ(sample.sound->mLoopLength, 4000u);
  // The loop keeps it sounding past the stream's 0.2 s (at 8363 Hz the
  // 8820 frames last about 1 s; 8 rows are 0.96 s, then past it).
  render(xm, 7 * kRowSamples);
  EXPECT_GT(peak(render(xm, kRowSamples), 0), 500);
}

// The music channel drives the song one tick an update, unless its group
// is paused; its volume is the group's.
TEST_F(XmTest, MusicChannelDrivesTheSong) {
  CodecXM *xm = openSong(songWith("[0, 0, 49, 1, 0, 0, 0]"));
  ASSERT_TRUE(xm);
  using GetChannel = KREL_RESULT (*)(KREL_CODEC_STATE *, ChannelReal **);
  auto get = reinterpret_cast<GetChannel>(xm->mDescription.more[MusicSong::kMoreMusicChannel]);
  ASSERT_TRUE(get);
  EXPECT_EQ(get(&xm->mState, nullptr), KREL_ERR_INVALID_PARAM);
  ChannelReal *real = nullptr;
  ASSERT_EQ(get(&xm->mState, &real), KREL_OK);
  ASSERT_EQ(real, &xm->mMusicChannel);
  EXPECT_TRUE(real->mFlags & 0x10);
  EXPECT_EQ(xm->mMusicChannel.mSong, xm);
  EXPECT_FALSE(real->isStream());
  ASSERT_EQ(real->start(), KREL_OK);
  EXPECT_EQ(xm->mPcmPosition, 0u);
  ASSERT_EQ(real->update(0), KREL_OK);
  EXPECT_EQ(xm->mTick, 1);
  EXPECT_EQ(xm->mPcmPosition, kTick);
  EXPECT_TRUE(voice(xm, 0));
  real->setPaused(true);
  EXPECT_TRUE(xm->mMusicGroup.mPaused);
  real->update(0);
  EXPECT_EQ(xm->mTick, 1);
  real->setPaused(false);
  real->update(0);
  EXPECT_EQ(xm->mTick, 2);
  EXPECT_EQ(real->setVolume(0.25f), KREL_OK);
  EXPECT_FLOAT_EQ(xm->mMusicGroup.mVolume, 0.25f);
  EXPECT_EQ(real->stop(), KREL_OK);
  EXPECT_FALSE(xm->mPlaying);
  EXPECT_FALSE(voice(xm, 0));
}

TEST_F(XmTest, SystemOpensModulesAsStreamsAndSamples) {
  const Bytes bytes = writeXm(songWith("[0, 0, 49, 1, 0, 0, 0], [8, 0, 0, 0, 0, 13, 0]"));
  SoundI *stream = nullptr;
  ASSERT_EQ(createModuleSound(mPlaying.system, bytes, 0, &stream), KREL_OK);
  EXPECT_TRUE(stream->isStream());
  EXPECT_EQ(stream->mCodec->mType, KREL_SOUND_TYPE_XM);
  EXPECT_EQ(stream->release(1), KREL_OK);
  SoundI *sample = nullptr;
  ASSERT_EQ(createModuleSound(mPlaying.system, bytes, KREL_MODE_DECODE_ON_LOAD, &sample), KREL_OK);
  EXPECT_FALSE(sample->isStream());
  EXPECT_EQ(sample->mLength, 9 * kRowSamples);
  EXPECT_EQ(sample->release(1), KREL_OK);
}

}  // namespace
}  // namespace Krel
