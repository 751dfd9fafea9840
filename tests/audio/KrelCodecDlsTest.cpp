// The DLS codec over collections written by tests/tools/dls_writer.py: the
// forms it refuses, each wave's format, length and loop, 8-bit reads,
// seeks into the pool, the instrument, region and articulation tables and
// the look-ups the MIDI codec makes, hostile counts, names and nesting
// refused with 25 (or bounded) instead of writing past the tables, and the
// system's collections made of only the members an inclusion list names,
// with the others loaded on demand.
#include "audio/src/krel_codec_dls.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

// The source directory stands in single quotes so that a path with spaces stays one shell
// argument. Callers append a space and their own quoted arguments.
const std::string kWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/dls_writer.py'";

// The collection the JSON description gives.
Bytes writeDls(const std::string &json) {
  const std::string dir = makeTempDir();
  // The stream is a temporary, destroyed at the end of this statement, so the JSON is flushed and
  // closed before the writer process reads it. A named stream would still be open there and could
  // leave the file empty.
  std::ofstream(dir + "/dls.json") << json;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  // After a failed run the read below still happens, and the failure message carries the JSON.
  EXPECT_TRUE(runCommand(kWriter + " '" + dir + "/dls.json' '" + dir + "/out.dls'")) << json;
  return readFileBytes(dir + "/out.dls");
}

// One instrument of one full-range region on wave 0, and `waves`.
std::string oneInstrument(const std::string &waves, const std::string &more = "") {
  // `waves` is a comma-separated run of JSON objects without the brackets. `more` is spliced in
  // after the array, so a non-empty one must begin with its own comma.
  return R"({"instruments": [{"name": "Piano", "region_list": [{"wave": 0}]}], "waves": [)" + waves + "]" + more +
         "}";
}

// Offset of the first match at or after `from`, or bytes.size() when there is none, so callers
// compare with the size before they index. The bound is written i + n <= size because size - n
// would wrap for a buffer shorter than the text. It compares raw bytes and does not walk chunks,
// so an id inside sample data would match too.
size_t find(const Bytes &bytes, const char *text, size_t from = 0) {
  const size_t n = std::strlen(text);
  for (size_t i = from; i + n <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, text, n) == 0) return i;
  }
  return bytes.size();
}

// Opens the codec directly on bytes in memory, with no system around it. It holds at most one
// codec at a time: open() closes the one before, which lets a test loop over many files, and
// TearDown closes the last.
class KrelCodecDls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  }
  // gtest calls this even when SetUp has skipped; mCodec is then null and close() does nothing.
  void TearDown() override { close(); }
  void close() {
    if (mCodec) {
      // The invariants are checked once after the open and again here, so a test whose seeks,
      // reads or look-ups upset the tables fails as well.
      EXPECT_TRUE(dls()->checkOpenInvariants());
      mCodec->release();
      mCodec = nullptr;
    }
  }
  KREL_RESULT open(const Bytes &bytes, bool seekable = true) {
    // The old codec must go before mBytes is replaced, since it was opened on those bytes.
    close();
    mBytes = bytes;
    const KREL_RESULT result = openCodec(CodecDLS::getDescription(), mBytes, 0, nullptr, nullptr, &mCodec, seekable);
    // A refused open leaves mCodec null, so there are tables to check just when the open gave a
    // codec.
    if (mCodec) {
      EXPECT_TRUE(dls()->checkOpenInvariants());
    }
    return result;
  }
  KREL_RESULT openJson(const std::string &json) { return open(writeDls(json)); }
  // The downcast holds because open() passes CodecDLS's own description. It gives null after a
  // refused open, so tests assert the result first.
  CodecDLS *dls() { return static_cast<CodecDLS *>(mCodec); }
  // A reference to the codec's own record rather than a copy, so it is valid until the next open()
  // or close().
  const KREL_CODEC_WAVEFORMAT &format(int i) { return mCodec->mState.waveFormats[i]; }
  // The result is cut to the count the codec reports, so a short read shows up as a size mismatch
  // in the caller's comparison instead of as trailing zeros.
  Bytes readBytes(uint32_t n) {
    Bytes out(n);
    uint32_t got = 0;
    EXPECT_EQ(mCodec->read(out.data(), n, &got), KREL_OK);
    out.resize(got);
    return out;
  }
  Bytes mBytes;
  Codec *mCodec = nullptr;
};

TEST_F(KrelCodecDls, RefusesFilesThatAreNotCollectionsWithInstruments) {
  const Bytes good = writeDls(oneInstrument(R"({"frames": 4})"));
  // A RIFF file starts with the id at offset 0, the size at 4 and the form type at 8. These two
  // copies change one of those fields each and leave the rest valid, so the refusal can come from
  // that field alone.
  Bytes wave = good;
  std::memcpy(wave.data() + 8, "WAVE", 4);
  Bytes rifx = good;
  std::memcpy(rifx.data(), "RIFX", 4);
  struct Row {
    const char *what;
    Bytes bytes;
    KREL_RESULT result;
  } rows[] = {
      {"a collection", good, KREL_OK},
      {"form WAVE", wave, KREL_ERR_FORMAT},
      {"not RIFF", rifx, KREL_ERR_FORMAT},
      {"eleven bytes", Bytes(good.begin(), good.begin() + 11), KREL_ERR_FORMAT},
      {"no instruments", writeDls(R"({"waves": [{"frames": 4}]})"), KREL_ERR_FORMAT},
      {"no colh", writeDls(R"({"colh": null, "waves": [{"frames": 4}]})"), KREL_ERR_FORMAT},
  };
  // Each open() releases the codec of the row before. The last row is refused and leaves none,
  // which is why the good file is opened once more before its type and count are read.
  for (const Row &row : rows) {
    EXPECT_EQ(open(row.bytes), row.result) << row.what;
  }
  EXPECT_EQ(open(good), KREL_OK);
  EXPECT_EQ(mCodec->mType, KREL_SOUND_TYPE_DLS);
  EXPECT_EQ(mCodec->mState.subSoundCount, 1);
}

TEST_F(KrelCodecDls, EachWaveHasTheFormatAndLengthOfItsFmtAndData) {
  // `length` is in samples per channel. 2000 hex digits are 1000 bytes, which is 500 samples of
  // 16-bit mono or 250 of stereo. The block formats are worked out per block: two blocks give 2 *
  // 14 = 28 in one and 2 * 28 = 56 in the other. The 12-bit wave has no matching format, yet it
  // keeps its place in the pool with length 0.
  struct Row {
    std::string wave;
    KREL_SOUND_FORMAT format;
    int channels;
    uint32_t length;
  } rows[] = {
      {R"({"bits": 16, "data_hex": ")" + std::string(2000, '1') + "\"}", KREL_SOUND_FORMAT_PCM16, 1, 500},
      {R"({"bits": 16, "channels": 2, "data_hex": ")" + std::string(2000, '1') + "\"}", KREL_SOUND_FORMAT_PCM16, 2,
       250},
      {R"({"bits": 8, "frames": 1000})", KREL_SOUND_FORMAT_PCM8, 1, 1000},
      {R"({"bits": 24, "channels": 2, "frames": 100})", KREL_SOUND_FORMAT_PCM24, 2, 100},
      {R"({"bits": 32, "tag": 1, "frames": 70})", KREL_SOUND_FORMAT_PCM32, 1, 70},
      {R"({"bits": 32, "tag": 3, "channels": 2, "frames": 30})", KREL_SOUND_FORMAT_PCMFLOAT, 2, 30},
      {R"({"bits": 4, "tag": 30583, "block_align": 8, "frames": 2})", KREL_SOUND_FORMAT_ADPCM14, 1, 28},
      {R"({"bits": 4, "tag": 26214, "block_align": 16, "frames": 2})", KREL_SOUND_FORMAT_VAG, 1, 56},
      {R"({"bits": 12, "block_align": 2, "frames": 5})", KREL_SOUND_FORMAT_NONE, 1, 0},
  };
  // All rows go into one collection, so the wave index equals the row index, and a value carried
  // over from one wave to the next would show.
  std::string waves;
  for (const Row &row : rows) waves += std::string(waves.empty() ? "" : ",") + row.wave;
  ASSERT_EQ(openJson(oneInstrument(waves)), KREL_OK);
  ASSERT_EQ(mCodec->mState.subSoundCount, static_cast<int>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    KREL_CODEC_WAVEFORMAT wf;
    // Asked through the description's callback, which fills a caller's record; format() looks at
    // the stored one.
    ASSERT_EQ(mCodec->mDescription.getWaveFormat(&mCodec->mState, static_cast<int>(i), &wf), KREL_OK);
    EXPECT_EQ(wf.format, rows[i].format) << rows[i].wave;
    EXPECT_EQ(wf.channels, rows[i].channels) << rows[i].wave;
    EXPECT_EQ(wf.lengthInSamples, rows[i].length) << rows[i].wave;
    // No row names a rate, so this is the one the writer puts in by default.
    EXPECT_EQ(wf.frequency, 22050);
    EXPECT_EQ(wf.lengthInBytes, 0u);
    EXPECT_EQ(wf.modeFlags, 0u) << "no loop";
  }
  // Bytes per frame across the channels: 2 channels of 16 bits make 4, and 2 of 24 bits make 6.
  EXPECT_EQ(format(1).frameBytes, 4);
  EXPECT_EQ(format(3).frameBytes, 6);
}

TEST_F(KrelCodecDls, AWaveLoopGivesInclusiveLoopPointsAndLoopNormal) {
  // The writer's loop pair is start and length, while the codec gives the last sample inside the
  // loop: 100 + 50 - 1 = 149. The second wave has a wsmp without loops, which must keep its unity
  // note and still not turn looping on.
  ASSERT_EQ(openJson(oneInstrument(R"({"frames": 300, "name": "Loop", "wsmp": {"loops": [[100, 50]]}},
                                      {"frames": 300, "wsmp": {"unity_note": 72}})")),
            KREL_OK);
  EXPECT_EQ(format(0).loopStart, 100u);
  EXPECT_EQ(format(0).loopEnd, 149u);
  EXPECT_EQ(format(0).modeFlags, static_cast<KREL_MODE>(KREL_MODE_LOOP_FORWARD));
  // The name is held twice, in the format record and in the wave's own info, and both are checked.
  EXPECT_STREQ(format(0).name, "Loop");
  EXPECT_STREQ(dls()->mWaveInfos[0].name, "Loop");
  EXPECT_EQ(dls()->mWaveInfos[0].sampleInfo.loopCount, 1u);
  EXPECT_EQ(format(1).modeFlags, 0u);
  EXPECT_EQ(dls()->mWaveInfos[1].sampleInfo.unityNote, 72);
}

TEST_F(KrelCodecDls, EightBitWavesReadSignedSixteenBitOnesAsStored) {
  // Both waves hold the same four bytes, so any difference in what is read comes from the bit
  // depth. Stored 8-bit samples are unsigned and are read with the top bit flipped: 00 becomes 80,
  // 7f becomes ff, 80 becomes 00 and ff becomes 7f.
  ASSERT_EQ(openJson(oneInstrument(R"({"bits": 8, "data_hex": "007f80ff"}, {"bits": 16, "data_hex": "007f80ff"})")),
            KREL_OK);
  // The seek picks the sub-sound and moves the file to its data; the read after it just continues
  // from there.
  ASSERT_EQ(mCodec->setPosition(0, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(readBytes(4), (Bytes{0x80, 0xFF, 0x00, 0x7F}));
  ASSERT_EQ(mCodec->setPosition(1, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(readBytes(4), (Bytes{0x00, 0x7F, 0x80, 0xFF}));
}

TEST_F(KrelCodecDls, SeeksLandOnTheWaveDataOffsetPlusTheFramesBytes) {
  ASSERT_EQ(openJson(oneInstrument(R"({"channels": 2, "frames": 20}, {"channels": 2, "frames": 20},
                                      {"channels": 2, "frames": 20}, {"channels": 2, "frames": 20})")),
            KREL_OK);
  // Each "data" chunk of the pool in file order.
  size_t data = 0;
  for (int i = 0; i < 4; ++i) {
    // Searching from one byte past the last match keeps the loop from finding the same chunk
    // again. The first search starts at offset 1, which is harmless because the file opens with
    // its RIFF id.
    data = find(mBytes, "data", data + 1);
    // The 8 bytes skipped are the chunk's id and size, so the offset points at the first sample.
    EXPECT_EQ(dls()->mWaveInfos[i].dataOffset, data + 8) << i;
  }
  ASSERT_EQ(mCodec->setPosition(3, 10, KREL_TIMEUNIT_PCM), KREL_OK);
  uint32_t position = 0;
  ASSERT_EQ(mCodec->mFile->tell(&position), KREL_OK);
  // Frame 10 of a 16-bit stereo wave is 10 * 4 = 40 bytes into its data. The position is taken
  // before the read below, since reading moves the file on.
  EXPECT_EQ(position, dls()->mWaveInfos[3].dataOffset + 40);
  EXPECT_EQ(readBytes(8), Bytes(mBytes.begin() + position, mBytes.begin() + position + 8));
  EXPECT_EQ(mCodec->mCurrentSubSound, 3);
  // Out of the pool: 38, through the base and the callback alike.
  EXPECT_EQ(mCodec->setPosition(4, 0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
  EXPECT_EQ(mCodec->mDescription.setPosition(&mCodec->mState, -2, 0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
  // A refused seek must leave the current sub-sound as it was, here still 3 from the good seek
  // above.
  EXPECT_EQ(mCodec->mCurrentSubSound, 3);
}

TEST_F(KrelCodecDls, SeeksOnAFileThatCannotSeekSucceedWithoutMoving) {
  const Bytes bytes = writeDls(oneInstrument(R"({"frames": 20}, {"frames": 20})"));
  ASSERT_EQ(open(bytes, false), KREL_OK);
  uint32_t before = 0;
  uint32_t after = 0;
  ASSERT_EQ(mCodec->mFile->tell(&before), KREL_OK);
  // The callback is called directly and reports success. Comparing tell() before and after is what
  // shows that the file stayed put, since frame 5 of wave 1 lies elsewhere.
  EXPECT_EQ(mCodec->mDescription.setPosition(&mCodec->mState, 1, 5, KREL_TIMEUNIT_PCM), KREL_OK);
  ASSERT_EQ(mCodec->mFile->tell(&after), KREL_OK);
  EXPECT_EQ(after, before);
}

// Formats the pool cannot seek in refuse with 25; a position past the
// file's seek range is out of range.
TEST_F(KrelCodecDls, SeeksRefuseFormatsWithoutSamplePositions) {
  ASSERT_EQ(openJson(oneInstrument(R"({"frames": 20}, {"frames": 20}, {"frames": 20})")), KREL_OK);
  // The formats are patched in the open codec, after parsing, so that the seek alone decides. Wave
  // 2 keeps its 16-bit format for the range check.
  mCodec->mState.waveFormats[0].format = KREL_SOUND_FORMAT_UNSUPPORTED13;
  mCodec->mState.waveFormats[1].format = static_cast<KREL_SOUND_FORMAT>(16);
  EXPECT_EQ(mCodec->mDescription.setPosition(&mCodec->mState, 0, 0, KREL_TIMEUNIT_PCM), KREL_ERR_FORMAT);
  EXPECT_EQ(mCodec->mDescription.setPosition(&mCodec->mState, 1, 0, KREL_TIMEUNIT_PCM), KREL_ERR_FORMAT);
  // At 2 bytes a frame this is byte 4294967294 of the wave; adding the wave's data offset takes it
  // past what 32 bits can hold.
  EXPECT_EQ(mCodec->mDescription.setPosition(&mCodec->mState, 2, 0x7FFFFFFF, KREL_TIMEUNIT_PCM),
            KREL_ERR_INVALID_POSITION);
  // The real formats go back before TearDown, which checks the invariants of the open codec and
  // then releases it.
  mCodec->mState.waveFormats[0].format = KREL_SOUND_FORMAT_PCM16;
  mCodec->mState.waveFormats[1].format = KREL_SOUND_FORMAT_PCM16;
}

// A small band in which each fallback occurs. The first region of Strings has its own wsmp and
// articulation, the second has neither, and the instrument has a list too. Kit has a list on its
// region alone, and Before has its list ahead of its regions. Wave 0 carries a wsmp and wave 1
// does not, so regions without one can be tried against both.
const char kBand[] = R"({"instruments": [
  {"name": "Strings", "bank": 256, "program": 48,
   "region_list": [
     {"keys": [0, 59], "velocities": [1, 100], "options": 1, "key_group": 3, "wave": 1,
      "phase_group": 7, "channel": 2,
      "wsmp": {"unity_note": 55, "fine_tune": -12, "attenuation": -655360},
      "art": {"connections": [[1, 0, 3, 0, 1000], [2, 0, 4, 1, -2000]]}},
     {"keys": [60, 127], "wave": 0}],
   "art": {"connections": [[0, 0, 206, 0, 65536]]}},
  {"name": "Kit", "drum": true, "program": 0,
   "region_list": [{"keys": [36, 36], "wave": 0, "art": {"connections": [[0, 0, 1, 0, 5]]}}]},
  {"name": "Before", "program": 1, "art_before": true,
   "art": {"connections": [[0, 0, 2, 0, 9], [0, 0, 3, 0, 8]]},
   "region_list": [{"wave": 1}]}],
 "waves": [{"frames": 10, "wsmp": {"unity_note": 64, "fine_tune": 5}}, {"frames": 10}]})";

TEST_F(KrelCodecDls, InstrumentsKeepTheirRegionsAndArticulation) {
  ASSERT_EQ(openJson(kBand), KREL_OK);
  ASSERT_EQ(dls()->mInstrumentCount, 3u);
  // The references in this test point into the codec's tables and are good only while it stays
  // open.
  const DLSInstrument &strings = dls()->mInstruments[0];
  EXPECT_STREQ(strings.name, "Strings");
  EXPECT_EQ(strings.bank, 256u);
  EXPECT_EQ(strings.program, 48u);
  ASSERT_EQ(strings.regionCount, 2u);
  const DLSRegion &low = strings.regions[0];
  EXPECT_EQ(low.keyLow, 0);
  EXPECT_EQ(low.keyHigh, 59);
  EXPECT_EQ(low.velocityLow, 1);
  EXPECT_EQ(low.velocityHigh, 100);
  EXPECT_EQ(low.options, 1);
  EXPECT_EQ(low.keyGroup, 3);
  EXPECT_EQ(low.waveLink.waveIndex, 1u);
  EXPECT_EQ(low.waveLink.phaseGroup, 7);
  EXPECT_EQ(low.waveLink.channel, 2u);
  EXPECT_EQ(low.sampleInfo.size, 20u);
  EXPECT_EQ(low.sampleInfo.unityNote, 55);
  EXPECT_EQ(low.sampleInfo.fineTune, -12);
  EXPECT_EQ(low.sampleInfo.attenuation, -655360);
  // The region's own list, and the instrument's list after the regions.
  ASSERT_EQ(low.articulation.connectionCount, 2u);
  // The second connection is the one examined, so both the order of the list and the step from one
  // entry to the next are covered.
  EXPECT_EQ(low.articulation.connections[1].source, 2);
  EXPECT_EQ(low.articulation.connections[1].destination, 4);
  EXPECT_EQ(low.articulation.connections[1].transform, 1);
  EXPECT_EQ(low.articulation.connections[1].scale, -2000);
  // The instrument's list is not copied down to a region that has none; the choice between the two
  // is made in noteArticulation().
  EXPECT_EQ(strings.regions[1].articulation.connectionCount, 0u);
  EXPECT_EQ(strings.regions[1].keyLow, 60);
  ASSERT_EQ(strings.articulation.connectionCount, 1u);
  EXPECT_EQ(strings.articulation.connections[0].destination, 206);
  EXPECT_EQ(strings.articulation.connections[0].scale, 65536);

  const DLSInstrument &kit = dls()->mInstruments[1];
  // The JSON gives Kit no bank number, only the drum flag, and that flag alone must lead to this
  // bank.
  EXPECT_EQ(kit.bank, DLSInstrument::kDrumBank);
  EXPECT_EQ(kit.articulation.connectionCount, 0u);
  EXPECT_EQ(kit.regions[0].articulation.connectionCount, 1u);
  // An instrument list placed before the regions is the instrument's too.
  const DLSInstrument &before = dls()->mInstruments[2];
  EXPECT_EQ(before.articulation.connectionCount, 2u);
  EXPECT_EQ(before.regions[0].articulation.connectionCount, 0u);
}

TEST_F(KrelCodecDls, TheMidiLookUpsFindInstrumentRegionWaveAndTuning) {
  ASSERT_EQ(openJson(kBand), KREL_OK);
  const CodecDLS &d = *dls();
  // Bank and program must both match: program 48 is found in bank 256, while the same program in
  // bank 0 gives null.
  EXPECT_EQ(d.findInstrument(256, 48), &d.mInstruments[0]);
  EXPECT_EQ(d.findInstrument(DLSInstrument::kDrumBank, 0), &d.mInstruments[1]);
  EXPECT_EQ(d.findInstrument(0, 48), nullptr);
  const DLSInstrument &strings = d.mInstruments[0];
  // Keys 59 and 60 sit on either side of the split, so this shows that a region's range includes
  // both its ends. Key 37 is just outside the one-key range 36 to 36.
  EXPECT_EQ(CodecDLS::findRegion(strings, 59), &strings.regions[0]);
  EXPECT_EQ(CodecDLS::findRegion(strings, 60), &strings.regions[1]);
  EXPECT_EQ(CodecDLS::findRegion(d.mInstruments[1], 37), nullptr);
  // Starts at a value no wave here has, so the check below proves that the call wrote the index.
  uint32_t wave = 99;
  ASSERT_EQ(d.regionWave(strings.regions[0], &wave), KREL_OK);
  EXPECT_EQ(wave, 1u);
  // Sample info: the region's, else the wave's, else none.
  EXPECT_EQ(d.noteSampleInfo(strings.regions[0]), &strings.regions[0].sampleInfo);
  EXPECT_EQ(d.noteSampleInfo(strings.regions[1]), &d.mWaveInfos[0].sampleInfo);
  EXPECT_EQ(d.noteSampleInfo(d.mInstruments[2].regions[0]), nullptr);
  // Articulation: the instrument's, else the region's.
  EXPECT_EQ(CodecDLS::noteArticulation(strings, strings.regions[0]), &strings.articulation);
  EXPECT_EQ(CodecDLS::noteArticulation(d.mInstruments[1], d.mInstruments[1].regions[0]),
            &d.mInstruments[1].regions[0].articulation);
}

// A wave link past the pool (also -1, no wave) is refused where it is
// resolved; the sample info then comes from the region alone.
TEST_F(KrelCodecDls, RegionWavesPastThePoolAreRefused) {
  // The pool has two waves, so index 2 is the first one past it. The open still succeeds with such
  // links in the table, which means code that uses a region must check the result of regionWave().
  ASSERT_EQ(openJson(R"({"instruments": [{"region_list": [{"keys": [0, 9], "wave": 2}, {"keys": [10, 19], "wave": -1},
                                                           {"keys": [20, 29], "wave": 1}]}],
                         "waves": [{"frames": 4, "wsmp": {}}, {"frames": 4, "wsmp": {}}]})"),
            KREL_OK);
  const DLSInstrument &ins = dls()->mInstruments[0];
  uint32_t wave = 77;
  EXPECT_EQ(dls()->regionWave(ins.regions[0], &wave), KREL_ERR_FILE_BAD);
  EXPECT_EQ(dls()->regionWave(ins.regions[1], &wave), KREL_ERR_FILE_BAD);
  // A refusal leaves the caller's value untouched, still 77.
  EXPECT_EQ(wave, 77u);
  // Both waves of the pool have a wsmp, so null here shows that a bad link is not redirected to
  // some other wave.
  EXPECT_EQ(dls()->noteSampleInfo(ins.regions[0]), nullptr);
  EXPECT_EQ(dls()->noteSampleInfo(ins.regions[1]), nullptr);
  EXPECT_EQ(dls()->regionWave(ins.regions[2], &wave), KREL_OK);
  EXPECT_EQ(wave, 1u);
}

// Counts the tables are made from must hold what the file brings, and a
// count the file cannot hold allocates nothing.
TEST_F(KrelCodecDls, CountsTheFileBreaksAreRefused) {
  const std::string two = R"("instruments": [{"region_list": [{}]}, {"region_list": [{}]}])";
  const std::string wave = R"("waves": [{"frames": 4}])";
  // Each row breaks one count or one order and keeps the rest plain. Some counts are too small for
  // what follows, such as 1 for two instruments, and others claim far more than the bytes could
  // hold, such as 1000000 offsets for a single wave. The order matters because the instrument
  // table is sized from colh, which has to come before lins.
  struct Row {
    const char *what;
    std::string json;
  } rows[] = {
      {"more instruments than colh", "{\"colh\": 1, " + two + ", " + wave + "}"},
      {"colh beyond the file", "{\"colh\": 100000, " + two + ", " + wave + "}"},
      {"instruments before colh", R"({"order": ["lins", "colh", "ptbl", "wvpl"], )" + two + ", " + wave + "}"},
      {"more regions than insh",
       R"({"instruments": [{"regions": 1, "region_list": [{}, {}]}], )" + wave + "}"},
      {"regions without insh count", R"({"instruments": [{"regions": 0, "region_list": [{}]}], )" + wave + "}"},
      {"insh beyond the instrument", R"({"instruments": [{"regions": 5000, "region_list": [{}]}], )" + wave + "}"},
      {"more waves than ptbl", R"({"ptbl": 1, "instruments": [{}], "waves": [{"frames": 4}, {"frames": 4}]})"},
      {"no ptbl", R"({"ptbl": null, "instruments": [{}], )" + wave + "}"},
      {"ptbl beyond its offsets", R"({"ptbl": 1000000, "instruments": [{}], )" + wave + "}"},
      {"art1 beyond its chunk",
       R"({"instruments": [{"art": {"count": 3, "connections": [[0, 0, 1, 0, 1]]}}], )" + wave + "}"},
      {"art1 header beyond its chunk",
       R"({"instruments": [{"art": {"header": 400, "pad": 0, "connections": []}}], )" + wave + "}"},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(openJson(row.json), KREL_ERR_FORMAT) << row.what;
    // Besides returning the error, a refused open must not hand out a half-built codec.
    EXPECT_EQ(mCodec, nullptr);
  }
}

TEST_F(KrelCodecDls, SecondTableChunksAreRefused) {
  const Bytes good = writeDls(oneInstrument(R"({"frames": 4})"));
  for (const char *id : {"colh", "ptbl"}) {
    const size_t at = find(good, id);
    ASSERT_LT(at, good.size());
    // The chunk size is little-endian. These chunks are tiny, so its two low bytes are enough.
    const uint32_t size = good[at + 4] | good[at + 5] << 8;
    // Keeps everything up to the end of the chunk, then appends the file again from the chunk's
    // start, so the chunk stands twice in a row. For a 4-byte colh the repeated part is 8 + 4 = 12
    // bytes.
    Bytes twice(good.begin(), good.begin() + at + 8 + size);
    twice.insert(twice.end(), good.begin() + at, good.end());
    // The RIFF size counts everything after its first 8 bytes. It has to grow with the file, or
    // the tail would lie outside the form and the test would no longer be about the repeated chunk
    // alone.
    const uint32_t form = static_cast<uint32_t>(twice.size() - 8);
    std::memcpy(twice.data() + 4, &form, 4);
    EXPECT_EQ(open(twice), KREL_ERR_FORMAT) << id;
  }
}

// A header chunk too short for its fields is refused, not read past.
TEST_F(KrelCodecDls, HeaderChunksShorterThanTheirFieldsAreRefused) {
  const Bytes good = writeDls(R"({"instruments": [{"art": {"connections": [[0, 0, 1, 0, 1]]},
                                                   "region_list": [{"wave": 0}]}],
                                  "waves": [{"frames": 4}]})");
  // Opening the uncut file first shows that each refusal below comes from the shortened size.
  ASSERT_EQ(open(good), KREL_OK);
  for (const char *id : {"colh", "ptbl", "insh", "rgnh", "wlnk", "art1"}) {
    Bytes cut = good;
    const size_t at = find(cut, id);
    ASSERT_LT(at, cut.size()) << id;
    // Sets the size to 2 and leaves the bytes in place. The field data is therefore still in the
    // file, and a parser that ignored the size would read it and accept the chunk.
    cut[at + 4] = 2;
    cut[at + 5] = cut[at + 6] = cut[at + 7] = 0;
    EXPECT_EQ(open(cut), KREL_ERR_FORMAT) << id;
  }
}

TEST_F(KrelCodecDls, LongNamesAreCutToTheirRecords) {
  ASSERT_EQ(openJson(R"({"instruments": [{"name_bytes": 300}, {"name": "Short"}],
                         "waves": [{"frames": 4, "name": ")" + std::string(400, 'w') + R"("}]})"),
            KREL_OK);
  // 255 characters and the terminator fill 256 bytes. The 300-byte name would run on into what
  // follows it, so the next instrument's name is checked as well.
  EXPECT_EQ(std::string(dls()->mInstruments[0].name), std::string(255, 'n'));
  EXPECT_STREQ(dls()->mInstruments[1].name, "Short");
  EXPECT_EQ(std::string(dls()->mWaveInfos[0].name), std::string(255, 'w'));
  EXPECT_EQ(std::string(format(0).name), std::string(255, 'w'));
}

// Lists nested deeper than a collection's are refused, not followed.
TEST_F(KrelCodecDls, DeepListNestingIsRefused) {
  // Built from the inside out: each pass wraps what exists so far in one more LIST, giving 20
  // levels around a harmless vers chunk. The list types run from lsta to lstt.
  Bytes inner;
  putChunk(&inner, "vers", Bytes(8, 0));
  for (int depth = 0; depth < 20; ++depth) {
    Bytes list = {'l', 's', 't', static_cast<uint8_t>('a' + depth)};
    list.insert(list.end(), inner.begin(), inner.end());
    // putChunk appends to its target, so the old content, already copied into `list`, has to be
    // cleared first.
    inner.clear();
    putChunk(&inner, "LIST", list);
  }
  const Bytes good = writeDls(oneInstrument(R"({"frames": 4})"));
  Bytes deep = good;
  // The nest follows a complete, valid collection, so the refusal can be due to the depth alone.
  deep.insert(deep.end(), inner.begin(), inner.end());
  const uint32_t form = static_cast<uint32_t>(deep.size() - 8);
  std::memcpy(deep.data() + 4, &form, 4);
  EXPECT_EQ(open(deep), KREL_ERR_FORMAT);
}

// A form longer than the file, and a cut last wave, keep the bytes held.
TEST_F(KrelCodecDls, ACutFileKeepsTheDataItHolds) {
  // The wave pool is placed last so that cutting the end of the file cuts sample data and leaves
  // the tables whole. The wave is 100 frames of 16-bit mono, 200 bytes, of which the cut removes
  // up to 100.
  Bytes bytes = writeDls(R"({"instruments": [{}], "order": ["colh", "lins", "ptbl", "wvpl"],
                             "waves": [{"frames": 100}]})");
  bytes.resize(bytes.size() - 100);
  ASSERT_EQ(open(bytes), KREL_OK);
  // The bytes from the wave's first sample to the new end of the file. Halved for 2-byte samples,
  // that is the length the codec must report instead of the 100 frames the header claims.
  const uint32_t held = static_cast<uint32_t>(bytes.size()) - dls()->mWaveInfos[0].dataOffset;
  EXPECT_EQ(format(0).lengthInSamples, held / 2);
}

class KrelCodecDlsSystem : public SystemFixture {};

// The system opens a collection with this codec and makes a sub-sound
// per wave with the wave's channels, length and samples (8-bit ones signed).
TEST_F(KrelCodecDlsSystem, TheSystemMakesASubSoundPerWave) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes bytes = writeDls(oneInstrument(R"({"bits": 8, "frames": 40}, {"bits": 16, "channels": 2, "frames": 30})"));
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  // For a sound in memory the pointer carries no size, so the length has to be given here.
  info.length = static_cast<uint32_t>(bytes.size());
  SoundI *parent = nullptr;
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bytes.data()), KREL_MODE_FROM_MEMORY, &info, &parent),
            KREL_OK);
  mSounds.push_back(parent);
  EXPECT_EQ(parent->mType, KREL_SOUND_TYPE_DLS);
  int count = 0;
  ASSERT_EQ(parent->getNumSubSounds(&count), KREL_OK);
  ASSERT_EQ(count, 2);
  const uint32_t lengths[] = {40, 30};
  const int channels[] = {1, 2};
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    SoundI *sub = nullptr;
    ASSERT_EQ(parent->getSubSound(i, &sub), KREL_OK);
    ASSERT_NE(sub, nullptr);
    uint32_t length = 0;
    ASSERT_EQ(sub->getLength(&length, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(length, lengths[i]);
    EXPECT_EQ(sub->mChannels, channels[i]);
  }
  SoundI *eight = nullptr;
  ASSERT_EQ(parent->getSubSound(0, &eight), KREL_OK);
  void *data = nullptr;
  uint32_t got = 0;
  ASSERT_EQ(eight->lock(0, 40, &data, nullptr, &got, nullptr), KREL_OK);
  ASSERT_EQ(got, 40u);
  // The writer's 8-bit pattern is i * 7 + 1, and the sound holds it with the top bit flipped.
  // Sample 0 is 0x01 and becomes 0x81; sample 20 is 141, or 0x8D, and becomes 0x0D.
  for (uint32_t i = 0; i < got; ++i) {
    EXPECT_EQ(static_cast<uint8_t *>(data)[i], static_cast<uint8_t>((i * 7 + 1) ^ 0x80)) << i;
  }
  EXPECT_EQ(eight->unlock(data, nullptr, got, 0), KREL_OK);
}

// Three waves unlike one another: 8-bit mono, 16-bit stereo, and 16-bit
// mono bytes of their own with a loop.
std::string threeWaves() {
  // The third wave's 32 hex digits are 16 bytes, or 8 samples. Its loop starts at 2 and runs for
  // 5, so the last looped sample is 6, inside the wave.
  return oneInstrument(
      R"({"bits": 8, "frames": 40}, {"bits": 16, "channels": 2, "frames": 30},
         {"bits": 16, "data_hex": "0100ff7f0080fe7f2345abcd99887766", "wsmp": {"loops": [[2, 5]]}})");
}

// Works from a file on disk rather than from memory, because the members left out at the open are
// read from it later. The path stays in mPath so a test can open the same collection more than
// once.
class KrelCodecDlsBank : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
    const std::string dir = makeTempDir();
    std::ofstream(dir + "/dls.json") << threeWaves();
    ASSERT_TRUE(runCommand(kWriter + " '" + dir + "/dls.json' '" + dir + "/three.dls'"));
    mPath = dir + "/three.dls";
  }
  // The collection from its file, with `list` as the inclusion list (none
  // when empty).
  SoundI *open(std::vector<int32_t> list, KREL_MODE mode = 0) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    // Null and a list of -1 mean opposite things: without a list every member is made, with {-1}
    // none is. The list needs to live only through createSound here, as it is this function's own
    // copy.
    info.inclusionList = list.empty() ? nullptr : list.data();
    info.inclusionListNum = static_cast<int32_t>(list.size());
    SoundI *sound = nullptr;
    EXPECT_EQ(mSystem->createSound(mPath.c_str(), mode, &info, &sound), KREL_OK);
    return sound;
  }
  // Which members are there.
  static std::vector<bool> loaded(SoundI *parent) {
    std::vector<bool> out;
    for (int i = 0; i < parent->mSubSoundCount; ++i) {
      SoundI *sub = nullptr;
      EXPECT_EQ(parent->getSubSound(i, &sub), KREL_OK);
      out.push_back(sub != nullptr);
    }
    EXPECT_TRUE(parent->checkInvariants());
    return out;
  }
  std::string mPath;
};

// Decoded bytes, format and loop of a member.
struct MemberImage {
  KREL_SOUND_FORMAT format;
  int channels;
  uint32_t length;
  uint32_t loopStart;
  uint32_t loopEnd;
  Bytes data;
  bool operator==(const MemberImage &o) const {
    return format == o.format && channels == o.channels && length == o.length && loopStart == o.loopStart &&
           loopEnd == o.loopEnd && data == o.data;
  }
};

MemberImage imageOf(SoundI *member) {
  // Starts from zeros so that a failed call leaves a defined value to compare. If the lock gives
  // no pointer, `data` stays empty.
  MemberImage image = {};
  EXPECT_EQ(member->getFormat(nullptr, &image.format, &image.channels, nullptr), KREL_OK);
  EXPECT_EQ(member->getLength(&image.length, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(member->getLoopPoints(&image.loopStart, KREL_TIMEUNIT_PCM, &image.loopEnd, KREL_TIMEUNIT_PCM), KREL_OK);
  void *data = nullptr;
  uint32_t got = 0;
  EXPECT_EQ(member->lock(0, image.length, &data, nullptr, &got, nullptr), KREL_OK);
  if (data) image.data.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + got);
  EXPECT_EQ(member->unlock(data, nullptr, got, 0), KREL_OK);
  return image;
}

// Only the members the list names are made; -1 names none.
TEST_F(KrelCodecDlsBank, AnInclusionListMakesOnlyTheMembersItNames) {
  // In the last case 7 is past the three waves and is passed over without an error, while 0 and 2
  // are still made.
  struct Case {
    std::vector<int32_t> list;
    std::vector<bool> loaded;
  } cases[] = {
      {{}, {true, true, true}},
      {{-1}, {false, false, false}},
      {{2}, {false, false, true}},
      {{0, 2, 7}, {true, false, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.list));
    SoundI *parent = open(c.list);
    ASSERT_NE(parent, nullptr);
    // The count is that of the pool, not of the members made, so indexes mean the same with or
    // without a list.
    EXPECT_EQ(parent->mSubSoundCount, 3);
    EXPECT_EQ(loaded(parent), c.loaded);
    // The file stays for later loads only when there is a list.
    EXPECT_EQ(parent->mCodec->mFile != nullptr, !c.list.empty());
    EXPECT_EQ(parent->release(1), KREL_OK);
  }
}

// A member loaded later is the one a whole open makes, sample for sample;
// loading it again gives it back unchanged.
TEST_F(KrelCodecDlsBank, ALoadedMemberEqualsTheWholeOpensMember) {
  SoundI *whole = open({});
  SoundI *parent = open({-1});
  ASSERT_TRUE(whole && parent);
  mSounds.push_back(whole);
  mSounds.push_back(parent);
  // Neither file order nor its reverse, so each load has to find its own wave instead of relying
  // on where the last one left the file.
  for (int index : {2, 0, 1}) {
    SCOPED_TRACE(index);
    SoundI *expected = nullptr;
    ASSERT_EQ(whole->getSubSound(index, &expected), KREL_OK);
    SoundI *member = nullptr;
    ASSERT_EQ(parent->loadSubSound(index, KREL_MODE_MIXER_VOICE | KREL_MODE_2D, &member), KREL_OK);
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(imageOf(member) == imageOf(expected));
    // Two images that both failed to lock would compare equal, so the data must also be there.
    EXPECT_FALSE(imageOf(member).data.empty());
    // The loaded member must take its place in the parent's table, so that a later getSubSound or
    // a second load returns this same object and does not make another.
    SoundI *listed = nullptr;
    ASSERT_EQ(parent->getSubSound(index, &listed), KREL_OK);
    EXPECT_EQ(listed, member);
    SoundI *again = nullptr;
    ASSERT_EQ(parent->loadSubSound(index, KREL_MODE_MIXER_VOICE | KREL_MODE_2D, &again), KREL_OK);
    EXPECT_EQ(again, member);
    EXPECT_TRUE(parent->checkInvariants());
  }
  // Only the parent releases its members.
  SoundI *member = nullptr;
  ASSERT_EQ(parent->getSubSound(1, &member), KREL_OK);
  EXPECT_EQ(member->release(1), KREL_ERR_SOUND_OWNED);
}

TEST_F(KrelCodecDlsBank, LoadRefusals) {
  SoundI *parent = open({-1});
  ASSERT_NE(parent, nullptr);
  mSounds.push_back(parent);
  const uint8_t pcm[64] = {};
  SoundI *raw = createRawSound(mSystem, pcm, sizeof pcm, 1, KREL_SOUND_FORMAT_PCM16, 8000);
  ASSERT_NE(raw, nullptr);
  mSounds.push_back(raw);
  struct Case {
    const char *what;
    SoundI *sound;
    int index;
    KREL_RESULT expected;
  } cases[] = {
      {"no sub-sounds", raw, 0, KREL_ERR_INVALID_HANDLE},
      {"index -1", parent, -1, KREL_ERR_INVALID_PARAM},
      {"index past the count", parent, 3, KREL_ERR_INVALID_PARAM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Starts non-null so that the check after the call proves a refusal clears the caller's
    // pointer.
    SoundI *out = parent;
    EXPECT_EQ(c.sound->loadSubSound(c.index, KREL_MODE_MIXER_VOICE, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(parent->loadSubSound(0, KREL_MODE_MIXER_VOICE, nullptr), KREL_ERR_INVALID_PARAM);
  // No refused call may leave a member behind. That includes the one just above, whose index was
  // valid and which failed for want of an output pointer.
  EXPECT_EQ(loaded(parent), std::vector<bool>({false, false, false}));
}

// The parent's release frees the members loaded later and the file it
// kept: the engine's memory is back where it was.
TEST_F(KrelCodecDlsBank, ReleasingTheParentFreesItsLoadedMembers) {
  // A whole open and release comes first, so that memory the engine takes on first use and then
  // keeps is already part of the baseline.
  SoundI *warm = open({});
  ASSERT_NE(warm, nullptr);
  EXPECT_EQ(warm->release(1), KREL_OK);
  const uint32_t before = global()->memPool->currentBytes();
  SoundI *parent = open({-1});
  ASSERT_NE(parent, nullptr);
  const uint32_t opened = global()->memPool->currentBytes();
  SoundI *member = nullptr;
  ASSERT_EQ(parent->loadSubSound(1, KREL_MODE_MIXER_VOICE, &member), KREL_OK);
  // Overwriting `member` loses nothing, since the parent holds both members and frees them.
  ASSERT_EQ(parent->loadSubSound(2, KREL_MODE_MIXER_VOICE, &member), KREL_OK);
  // Member 1 alone holds 30 stereo 16-bit frames.
  EXPECT_GE(global()->memPool->currentBytes(), opened + 120);
  EXPECT_EQ(parent->release(1), KREL_OK);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
}

}  // namespace
}  // namespace Krel
