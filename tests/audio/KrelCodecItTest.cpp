// The IT codec's byte-level pieces: the order count of an order list, the
// packed-row decoder with its per-channel memory, the compressed sample
// decoder over streams a small bit writer builds, and the header,
// instrument and sample-header readers over modules that
// tests/tools/it_writer.py makes.
#include "audio/src/krel_codec_it.h"

#include "support/KrelCodecHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

// Trailing 255 entries are cut off and the rest counts: {0, 1, 255, 255} gives 2, while the 255 in
// the middle of {0, 255, 1} stays, so that list gives 3. A 254 entry counts like a pattern. The
// result has a floor of 1, even for an empty list.
TEST(KrelCodecIt, OrderCountEndsAtTheLastEntryBeforeEndMarkers) {
  struct Case {
    Bytes orders;
    int count;
  };
  const Case cases[] = {
      {{0, 1, 255, 255}, 2},
      {{0, 255, 1}, 3},
      {{254, 255}, 1},
      {{255, 255, 255}, 1},
      {{}, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(itOrderCount(c.orders.data(), static_cast<int>(c.orders.size())), c.count);
  }
  // The upper limit: 300 ordinary entries are held at 256.
  Bytes many(300, 7);
  EXPECT_EQ(itOrderCount(many.data(), 300), 256);
}

// The count is the larger of the header's figure and the highest ordered pattern plus one, with
// 254 and 255 left out as markers. So {0, 5, 254, 255} with a header count of 2 gives 6, and {254,
// 255} with 3 stays at 3. The value 253 is still a pattern number and gives 254.
TEST(KrelCodecIt, PatternCountCoversEveryOrderedPattern) {
  struct Case {
    Bytes orders;
    int header, patterns;
  };
  const Case cases[] = {
      {{0, 1, 255}, 2, 2},
      {{0, 5, 254, 255}, 2, 6},
      {{253, 254, 255}, 0, 254},
      {{254, 255}, 3, 3},
      {{0}, 0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(itPatternCount(c.orders.data(), static_cast<int>(c.orders.size()), c.header), c.patterns);
  }
}

// Wraps the cell array so that a test can declare several rows and keep each decoded one for later
// comparison.
struct Row {
  MusicNote cells[ITRowDecoder::kChannels];
};

// A set top bit in the channel byte means that a new mask follows; without it the channel's
// previous mask applies. The low four mask bits announce note, instrument, volume and effect with
// parameter, in that order. The high four take the same fields from the channel's memory. A 0 byte
// ends the row.
TEST(KrelCodecIt, PackedRowsKeepEachChannelsLastMaskAndValues) {
  const Bytes packed = {
      // row 0: channel 1 with every value; channel 3 note 253 and the cut
      0x81, 0x0F, 60, 2, 30, 0x0A, 0x44,  //
      0x83, 0x01, 253,                    //
      0x00,
      // row 1: channel 1 reuses its mask with new values, channel 3 the off
      0x01, 61, 3, 31, 0x0B, 0x01,  //
      0x83, 0x01, 255,              //
      0x00,
      // row 2: channel 1 repeats every last value; channel 64 a cut
      0x81, 0xF0,          //
      0xC0, 0x01, 254,     //
      0x00,
      // row 3: empty
      0x00,
  };
  ITRowDecoder decoder;
  decoder.begin(packed.data(), static_cast<uint32_t>(packed.size()));
  // One row more than the packed data holds. The fifth call starts at the end of the data and must
  // still succeed with an empty row.
  Row rows[5];
  for (Row &row : rows) {
    ASSERT_EQ(decoder.decodeRow(row.cells), KREL_OK);
    ASSERT_TRUE(decoder.checkInvariants());
  }
  const auto fields = [](const MusicNote &n) {
    return std::vector<int>{n.note, n.instrument, n.volume, n.effect, n.parameter};
  };
  // Note and volume come out one higher than in the file, 60 as 61 and 30 as 31, which leaves 0
  // free to mean an empty field. Instrument, effect and parameter are unchanged.
  EXPECT_EQ(fields(rows[0].cells[0]), (std::vector<int>{61, 2, 31, 0x0A, 0x44}));
  EXPECT_EQ(rows[0].cells[2].note, 254);  // file note 253
  EXPECT_EQ(fields(rows[1].cells[0]), (std::vector<int>{62, 3, 32, 0x0B, 0x01}));
  EXPECT_EQ(rows[1].cells[2].note, 255);
  // Mask 0xF0 carries no values, so these come from the channel's memory, which row 1 had last
  // updated.
  EXPECT_EQ(fields(rows[2].cells[0]), (std::vector<int>{62, 3, 32, 0x0B, 0x01}));
  EXPECT_EQ(rows[2].cells[63].note, 254);
  EXPECT_EQ(rows[2].cells[2].note, 0);  // the row was cleared
  for (int r = 3; r < 5; ++r) {
    for (const MusicNote &cell : rows[r].cells) EXPECT_EQ(cell.note | cell.instrument | cell.volume | cell.effect, 0);
  }
}

// At a cut of 3 the note byte 60 is present but the instrument is missing, and the cell must stay
// empty: fields are stored once the whole cell has been read.
TEST(KrelCodecIt, PackedRowsStopAtThePackedLength) {
  // Every cut of a row that asks for more bytes than remain: no read past
  // the data, no partial cell.
  const Bytes full = {0x81, 0x0F, 60, 2, 30, 0x0A, 0x44};
  for (size_t cut = 0; cut < full.size(); ++cut) {
    Bytes packed(full.begin(), full.begin() + static_cast<long>(cut));
    ITRowDecoder decoder;
    decoder.begin(cut ? packed.data() : nullptr, static_cast<uint32_t>(cut));
    Row row;
    // With no data pointer the decoder has nothing to work on and reports an internal error
    // instead of an empty row.
    if (cut == 0) {
      EXPECT_EQ(decoder.decodeRow(row.cells), KREL_ERR_INTERNAL);
      continue;
    }
    // Repeated calls after the data has run out must keep returning empty rows, since a pattern
    // may ask for more rows than its data holds.
    for (int r = 0; r < 3; ++r) {
      ASSERT_EQ(decoder.decodeRow(row.cells), KREL_OK);
      EXPECT_TRUE(decoder.checkInvariants());
      EXPECT_EQ(row.cells[0].note, 0) << cut;
    }
  }
}

// Least significant bit first, as the decoder reads.
struct BitWriter {
  Bytes bytes;
  // Bits written so far. The low three bits give the next free position in the last byte; when
  // they are 0 a new byte has to be added.
  uint32_t bits = 0;
  // Writes the low `count` bits of `value` and drops the rest; `count` may be at most 32. Fields
  // run across byte borders: put(0x108, 9) leaves 0x08, 0x01, and a following put(3, 9) starts at
  // bit 1 of the second byte and makes it 0x07.
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bits) {
      if ((bits & 7) == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bits & 7));
    }
  }
};

// Puts the two-byte little-endian length in front of a compressed block. The length covers the
// body alone, without its own two bytes, and the body must be under 65536 bytes to fit.
Bytes block(const Bytes &body) {
  Bytes out = {static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Walks through the three ways an 8-bit stream changes its width. At width 9, bit 8 marks a change
// and the low byte plus one is the new width. Below 7, the most negative value is the switch. At
// 8, a window of values in the middle of the range is. A new width read in the last two ways skips
// the current one: results at or above it go up by one.
TEST(KrelCodecIt, CompressedEightBitWidthChangesAndDeltas) {
  BitWriter w;
  w.put(0x108, 9);  // width 9 again, no output
  w.put(3, 9);      // +3
  w.put(0x105, 9);  // width 6
  w.put(0x3F, 6);   // -1
  w.put(0x20, 6);   // 1 << 5: a width follows in 3 bits
  w.put(2, 3);      // w + 1 = 3, below 6: width 3
  w.put(0x5, 3);    // -3
  w.put(0x4, 3);    // switch: 3 bits of 6 -> 7, not below 3: width 8
  w.put(6, 3);
  w.put(100, 8);    // not in 124..131: a delta of +100
  w.put(124, 8);    // 124 - 123 = 1: width 1
  w.put(0, 1);      // delta 0
  // Filled with 99 and one slot longer than the five frames decoded, so that a write past the end
  // would show.
  std::vector<int8_t> plain(6, 99);
  std::vector<int8_t> twice(6, 99);
  std::vector<uint8_t> scratch(kITScratchBytes);
  const Bytes stream = block(w.bytes);
  uint32_t used = 0;
  ASSERT_EQ(itDecodeCompressed(stream.data(), static_cast<uint32_t>(stream.size()), false, false, plain.data(), 5, 1,
                               scratch.data(), &used),
            KREL_OK);
  // The fields add up to 68 bits, hence nine bytes, and the length makes eleven. The whole block
  // counts as used, including the four spare bits of its last byte. The deltas +3, -1, -3, +100
  // and 0 sum to the samples below.
  EXPECT_EQ(used, stream.size());
  // the sixth slot untouched
  EXPECT_EQ(plain, (std::vector<int8_t>{3, 2, -1, 99, 99, 99}));
  // The same stream with the double-delta argument set: the samples are summed a second time, so
  // 3, 2, -1, 99, 99 becomes 3, 5, 4, 103, 202, and the last is stored as -54.
  ASSERT_EQ(itDecodeCompressed(stream.data(), static_cast<uint32_t>(stream.size()), false, true, twice.data(), 5, 1,
                               scratch.data(), &used),
            KREL_OK);
  // running sums of the above, wrapping at 8 bits
  EXPECT_EQ(twice, (std::vector<int8_t>{3, 5, 4, 103, static_cast<int8_t>(202), 99}));
}

// 16-bit streams start at width 17, mark a change with bit 16, and use 4 bits instead of 3 for the
// width after a switch value.
TEST(KrelCodecIt, CompressedSixteenBitFillsEveryStrideSlot) {
  BitWriter w;
  w.put(1000, 17);
  w.put(0x10000 | 3, 17);  // width 4
  w.put(0xF, 4);           // -1
  w.put(0x8, 4);           // 1 << 3: 4 bits follow, 15 + 1 = 16, not below 4: width 17
  w.put(15, 4);
  w.put(0xFFFF, 17);       // -1 at 16 bits
  const Bytes stream = block(w.bytes);
  std::vector<int16_t> out(6, 7);
  std::vector<uint8_t> scratch(kITScratchBytes);
  uint32_t used = 0;
  // The stride counts samples, not bytes. Starting at slot 1 with stride 2, three frames land in
  // slots 1, 3 and 5, and the 7s between them must survive.
  ASSERT_EQ(itDecodeCompressed(stream.data(), static_cast<uint32_t>(stream.size()), true, false, out.data() + 1, 3, 2,
                               scratch.data(), &used),
            KREL_OK);
  EXPECT_EQ(out, (std::vector<int16_t>{7, 1000, 7, 999, 7, 998}));
}

TEST(KrelCodecIt, CompressedStreamsThatCannotDecodeAre25) {
  std::vector<uint8_t> scratch(kITScratchBytes);
  // Large enough for the highest frame count in the table, and used for both sample widths.
  std::vector<int16_t> out(40000);
  BitWriter wide;
  wide.put(0x100 | 0x0A, 9);  // width 11
  // Padding, so that the stream still has bits to read after the bad width and the width itself is
  // what gets refused.
  wide.put(0, 16);
  BitWriter wide16;
  wide16.put(0x10000 | 0x11, 17);  // width 18
  wide16.put(0, 24);
  BitWriter shortBlock;  // one byte, doubled to a word: three 9-bit values
  shortBlock.put(1, 8);
  struct Case {
    const char *what;
    Bytes stream;
    bool sixteen;
    uint32_t frames;
  };
  // The cases cover a width out of range, a length larger than the three bytes that follow it, a
  // stream too short for a length at all, and a block that runs dry: four 9-bit values need 36
  // bits where 32 are available.
  const Case cases[] = {
      {"width above 9", block(wide.bytes), false, 4},
      {"width above 17", block(wide16.bytes), true, 4},
      {"block count past the stream", {10, 0, 1, 2, 3}, false, 1},
      {"no block count", {10}, false, 1},
      {"block ends before its samples", block(shortBlock.bytes), false, 4},
      {"second block missing", block(shortBlock.bytes), false, 32769},
  };
  for (const Case &c : cases) {
    uint32_t used = 0;
    EXPECT_EQ(itDecodeCompressed(c.stream.data(), static_cast<uint32_t>(c.stream.size()), c.sixteen, false, out.data(),
                                 c.frames, 1, scratch.data(), &used),
              KREL_ERR_FORMAT)
        << c.what;
  }
  // The short block decodes the samples it holds.
  uint32_t used = 0;
  const Bytes three = block(shortBlock.bytes);
  // Three values need 27 of the 32 available bits, so the block that fails for four frames
  // succeeds here.
  EXPECT_EQ(itDecodeCompressed(three.data(), static_cast<uint32_t>(three.size()), false, false, out.data(), 3, 1,
                               scratch.data(), &used),
            KREL_OK);
}

// The single quotes keep a source path with spaces together as one shell argument. The command
// needs python3 on the path.
const std::string kWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/it_writer.py'";

// Builds a module from a JSON description by running the writer script in a new temporary
// directory. The stream is a temporary object, so the description is flushed and closed at the end
// of its statement, before the command reads it. A failed run is recorded without stopping,
// because the fatal ASSERT macros work just in functions that return void.
Bytes writeIt(const std::string &json) {
  const std::string dir = makeTempDir();
  std::ofstream(dir + "/spec.json") << json;
  EXPECT_TRUE(runCommand(kWriter + " '" + dir + "/song.it' '" + dir + "/spec.json'")) << json;
  return readFileBytes(dir + "/song.it");
}

// Reads four bytes without a range check, so the caller must know that at + 3 lies inside the
// buffer. The top byte is widened before the shift because a byte promotes to int, where a value
// of 0x80 or more would reach the sign bit.
uint32_t le32At(const Bytes &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(KrelCodecIt, HeaderFieldsAndLimits) {
  const Bytes b = writeIt(R"({"name": "song", "orders": [0, 1, 255, 255], "flags": 4108, "compatible": 534,
                        "global_volume": 100, "mixing_volume": 80, "speed": 3, "tempo": 150, "message": "a\rb"})");
  // itParseHeader gets a pointer and no size, so the buffer has to be known to hold a full header
  // first.
  ASSERT_GE(b.size(), ITHeader::kBytes);
  ITHeader h = {};
  ASSERT_EQ(itParseHeader(b.data(), &h), KREL_OK);
  EXPECT_TRUE(h.checkInvariants());
  EXPECT_STREQ(h.name, "song");
  EXPECT_EQ(h.orderCount, 4);
  // The order list follows the header directly. The header keeps the raw length of 4; the playable
  // length of 2 comes from itOrderCount.
  EXPECT_EQ(itOrderCount(b.data() + ITHeader::kBytes, h.orderCount), 2);
  EXPECT_EQ(h.flags, 4108);
  EXPECT_EQ(h.compatibleVersion, 534);
  EXPECT_EQ(h.globalVolume, 100);
  EXPECT_EQ(h.mixingVolume, 80);
  EXPECT_EQ(h.speed, 3);
  EXPECT_EQ(h.tempo, 150);
  EXPECT_EQ(h.messageLength, 3);
  ASSERT_LE(h.messageOffset + 3, b.size());
  // The parser leaves the carriage return as it is in the file; itMessageLineFeeds does the
  // conversion as a separate step.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + h.messageOffset, 3), "a\rb");
  EXPECT_EQ(h.channelPans[5], 32);
  EXPECT_EQ(h.channelVolumes[63], 64);

  struct Case {
    const char *what;
    size_t at;
    uint16_t value;
    KREL_RESULT result;
  };
  // Each case overwrites one 16-bit little-endian field of a good header. The counts are checked
  // against fixed limits, 256 orders and 255 samples, and not against the file size, which the
  // parser is not told. That is why 256 orders pass even in this small file.
  const Case cases[] = {
      {"magic", 2, 'M' | ('N' << 8), KREL_ERR_FORMAT},
      {"256 orders", 32, 256, KREL_OK},
      {"257 orders", 32, 257, KREL_ERR_FORMAT},
      {"255 samples", 36, 255, KREL_OK},
      {"256 samples", 36, 256, KREL_ERR_FORMAT},
  };
  for (const Case &c : cases) {
    Bytes bad = b;
    bad[c.at] = static_cast<uint8_t>(c.value);
    bad[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
    ITHeader out = {};
    EXPECT_EQ(itParseHeader(bad.data(), &out), c.result) << c.what;
  }
}

TEST(KrelCodecIt, InstrumentEnvelopesAndFields) {
  const Bytes b = writeIt(R"({"instruments": [{"name": "lead", "nna": 3, "dct": 1, "dca": 2, "fadeout": 512,
      "global_volume": 90, "pan": 20, "cutoff": 200, "resonance": 140, "plugin": 131, "samples": 2,
      "keymap": [[60, 2]],
      "envelopes": [{"flags": 7, "points": [[64, 0], [32, 10], [0, 300]], "loop": [0, 2], "sustain": [1, 1]},
                    {"flags": 1, "points": [[0, 0]]},
                    {"flags": 133, "points": [[-32, 0], [32, 8]]}]}]})");
  ASSERT_GE(b.size(), 192u + 2 + 4);
  // The offset tables start after the header's 192 bytes and the two order bytes the writer puts
  // in when the description names none. The first entry points to the instrument.
  const uint32_t at = le32At(b, 192 + 2);
  ASSERT_LE(at + ITInstrument::kBytes, b.size());
  ITInstrument in = {};
  ASSERT_EQ(itParseInstrument(b.data() + at, &in), KREL_OK);
  EXPECT_TRUE(in.checkInvariants());
  EXPECT_EQ(std::string(in.name, 4), "lead");
  EXPECT_EQ(in.newNoteAction, 3);
  EXPECT_EQ(in.duplicateCheckType, 1);
  EXPECT_EQ(in.duplicateCheckAction, 2);
  EXPECT_EQ(in.fadeOut, 512);
  EXPECT_EQ(in.globalVolume, 90);
  EXPECT_EQ(in.defaultPan, 20);
  EXPECT_EQ(in.filterCutoff, 200);
  EXPECT_EQ(in.filterResonance, 140);
  EXPECT_EQ(in.plugin, 131);
  EXPECT_EQ(in.sampleCount, 2);
  EXPECT_EQ(in.keyMap[0][0], 60);
  EXPECT_EQ(in.keyMap[0][1], 2);
  // loop (file bit 1) and sustain loop (file bit 2) exchange places
  const ITEnvelope &v = in.volumeEnvelope;
  // With both loop bits set the exchange leaves 7 as 7, so this line alone can't show it; the
  // table of swaps below does.
  EXPECT_EQ(v.flags, 7);
  EXPECT_EQ(v.pointCount, 3);
  EXPECT_EQ(v.values[1], 32);
  EXPECT_EQ(v.ticks[2], 300);
  EXPECT_EQ(v.loopEnd, 2);
  EXPECT_EQ(v.sustainStart, 1);
  EXPECT_EQ(in.panEnvelope.flags, 0);  // one point: off
  // File flags 133 are 0x85: on, sustain loop and filter. The sustain bit moves from 0x04 to 0x02
  // and the filter bit from 0x80 to 0x10, which gives 0x13.
  EXPECT_EQ(in.pitchEnvelope.flags, 0x13);  // on, sustain loop, filter
  EXPECT_EQ(in.pitchEnvelope.values[0], -32);

  // One flag at a time beside the on bit: loop 0x02 becomes 0x04, sustain 0x04 becomes 0x02, 0x08
  // stays in place and 0x80 moves down to 0x10.
  const struct {
    uint8_t flags;
    uint8_t stored;
  } swaps[] = {{0x03, 0x05}, {0x05, 0x03}, {0x09, 0x09}, {0x81, 0x11}};
  for (const auto &swap : swaps) {
    Bytes one = b;
    one[at + 304] = swap.flags;
    ITInstrument out = {};
    ASSERT_EQ(itParseInstrument(one.data() + at, &out), KREL_OK);
    EXPECT_EQ(out.volumeEnvelope.flags, swap.stored) << int(swap.flags);
  }
  // The three envelopes lie 82 bytes apart, each with its flags byte first and its point count
  // second. 25 points is the most that fits; 26 must be refused in each envelope, not just in the
  // first.
  for (const size_t envelope : {304u, 386u, 468u}) {
    Bytes bad = b;
    bad[at + envelope + 1] = 25;
    ITInstrument out = {};
    EXPECT_EQ(itParseInstrument(bad.data() + at, &out), KREL_OK);
    bad[at + envelope + 1] = 26;
    EXPECT_EQ(itParseInstrument(bad.data() + at, &out), KREL_ERR_FORMAT) << envelope;
  }
  Bytes bad = b;
  bad[at] = 'X';
  EXPECT_EQ(itParseInstrument(bad.data() + at, &in), KREL_ERR_FORMAT);
}

// The file gives a loop as start and end, the parsed header as start and length: [4, 12] becomes 4
// and 8. An end past the sample is pulled back first, so [4, 40] on 16 frames gives 12. Without a
// loop flag, or with the start not below the end, the loop covers the whole sample and the mode
// says no loop. A C5 speed of 0 becomes 8363.
TEST(KrelCodecIt, SampleHeaderLoops) {
  struct Case {
    const char *what;
    std::string spec;
    uint32_t mode, loopStart, loopLength, rate;
  };
  const Case cases[] = {
      {"loop", R"("flags": 17, "loop": [4, 12], "c5": 22050)", 0x4A, 4, 8, 22050},
      {"ping-pong", R"("flags": 81, "loop": [2, 16])", 0x4C, 2, 14, 8363},
      {"no loop flag", R"("flags": 1, "loop": [4, 12])", 0x49, 0, 16, 8363},
      {"start equals end", R"("flags": 17, "loop": [6, 6])", 0x49, 0, 16, 8363},
      {"start after end", R"("flags": 17, "loop": [9, 3])", 0x49, 0, 16, 8363},
      {"end past the sample", R"("flags": 17, "loop": [4, 40])", 0x4A, 4, 12, 8363},
      {"C5 speed 0", R"("c5": 0)", 0x49, 0, 16, 8363},
  };
  for (const Case &c : cases) {
    // The case's text is added behind a trailing comma, so it must hold at least one field for the
    // JSON to stay valid.
    const Bytes b = writeIt(R"({"samples": [{"name": "wave", "volume": 50, "global_volume": 40, "pan": 160,
        "sustain": [1, 5], "vibrato": [1, 2, 3, 4], "data": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15], )" +
                            c.spec + "}]}");
    const uint32_t at = le32At(b, 192 + 2);
    ASSERT_LE(at + ITSampleHeader::kBytes, b.size());
    ITSampleHeader s = {};
    ASSERT_EQ(itParseSampleHeader(b.data() + at, &s), KREL_OK) << c.what;
    EXPECT_TRUE(s.checkInvariants()) << c.what;
    EXPECT_EQ(s.mode, c.mode) << c.what;
    EXPECT_EQ(s.loopStart, c.loopStart) << c.what;
    EXPECT_EQ(s.loopLength, c.loopLength) << c.what;
    EXPECT_EQ(s.baseRate, c.rate) << c.what;
    EXPECT_EQ(s.length, 16u);
    EXPECT_EQ(s.volume, 50);
    EXPECT_EQ(s.globalVolume, 40);
    EXPECT_EQ(s.defaultPan, 160);
    EXPECT_EQ(s.sustainStart, 1u);
    EXPECT_EQ(s.sustainEnd, 5u);
    EXPECT_EQ(s.vibratoSpeed, 1);
    EXPECT_EQ(s.vibratoType, 4);
    EXPECT_EQ(std::string(s.name, 4), "wave");
    ASSERT_LE(s.dataOffset + 16, b.size());
    // The data is 0 to 15, so finding 15 in the last place shows that the offset points to the
    // first sample and not a few bytes off.
    EXPECT_EQ(b[s.dataOffset + 15], 15);
  }
  Bytes bad = writeIt(R"({"samples": [{"magic": "IMPX", "data": [1]}]})");
  ITSampleHeader s = {};
  EXPECT_EQ(itParseSampleHeader(bad.data() + le32At(bad, 194), &s), KREL_ERR_FORMAT);
}

// In `flags`, 1 means data is present, 2 is 16-bit, 4 stereo and 8 compressed. In `convert`, bit 0
// marks signed data. Unsigned data is shifted by half the range: 0x80 becomes 0 and 0xFF becomes
// 0x7F.
TEST(KrelCodecIt, SampleDataLayouts) {
  std::vector<uint8_t> scratch(kITScratchBytes);
  struct Case {
    const char *what;
    uint8_t flags, convert;
    uint32_t length;
    Bytes data;
    Bytes pcm;  // little-endian bytes of the interleaved result
  };
  BitWriter twoChannels;  // 8-bit: left 5, 7; right -1, -2
  twoChannels.put(5, 9);
  twoChannels.put(2, 9);
  const Bytes left = block(twoChannels.bytes);
  BitWriter right;
  // Bit 8 is clear, so this is a delta and not a width change; its low eight bits, 0xFF, are -1.
  // Two of them give -1 and -2.
  right.put(0xFF, 9);
  right.put(0xFF, 9);
  Bytes both = left;
  const Bytes rightBlock = block(right.bytes);
  both.insert(both.end(), rightBlock.begin(), rightBlock.end());
  // Stereo files store the whole left channel before the right, and the decoder interleaves them.
  // Short uncompressed data is filled with silence: of {1, 2, 3, 4} for three frames, the left
  // channel takes 1, 2, 3 and the right one 4, 0, 0. Compressed stereo has separate blocks for
  // each channel, read one after the other.
  const Case cases[] = {
      {"8-bit signed mono", 1, 1, 3, {1, 0x80, 0xFF}, {1, 0x80, 0xFF}},
      {"8-bit unsigned mono", 1, 0, 3, {0x80, 0x00, 0xFF}, {0x00, 0x80, 0x7F}},
      {"16-bit stereo, left then right", 7, 1, 2, {1, 0, 2, 0, 3, 0, 4, 0}, {1, 0, 3, 0, 2, 0, 4, 0}},
      {"16-bit unsigned", 3, 0, 1, {0x00, 0x80}, {0x00, 0x00}},
      {"short stereo data", 5, 1, 3, {1, 2, 3, 4}, {1, 4, 2, 0, 3, 0}},
      {"compressed stereo", 13, 1, 2, both, {5, 0xFF, 7, 0xFE}},
  };
  for (const Case &c : cases) {
    ITSampleHeader h = {};
    h.flags = c.flags;
    h.convert = c.convert;
    h.length = c.length;
    // The decoder is given no output size, so the expected bytes must have exactly length x
    // channels x bytes per sample.
    Bytes pcm(c.pcm.size(), 0);
    ASSERT_EQ(itDecodeSampleData(c.data.data(), static_cast<uint32_t>(c.data.size()), h, 0x214, pcm.data(),
                                 scratch.data()),
              KREL_OK)
        << c.what;
    EXPECT_EQ(pcm, c.pcm) << c.what;
  }
  // Double deltas only for files made for versions above 0x214 with the
  // convert bit 2.
  ITSampleHeader h = {};
  h.flags = 9;
  h.convert = 5;
  h.length = 2;
  // The first two rows each miss one of the two conditions and give the plain 5, 7. With both met,
  // the second sum makes it 5, 12.
  const struct {
    uint16_t version;
    uint8_t convert;
    Bytes pcm;
  } deltas[] = {{0x214, 5, {5, 7}}, {0x215, 1, {5, 7}}, {0x215, 5, {5, 12}}};
  for (const auto &d : deltas) {
    h.convert = d.convert;
    Bytes pcm(2, 0);
    ASSERT_EQ(itDecodeSampleData(left.data(), static_cast<uint32_t>(left.size()), h, d.version, pcm.data(),
                                 scratch.data()),
              KREL_OK);
    EXPECT_EQ(pcm, d.pcm) << d.version << " " << int(d.convert);
  }
  // Unlike short uncompressed data, a compressed stream that ends early is an error and is not
  // filled with silence.
  h.length = 40000;  // more than the block holds
  Bytes pcm(40000, 0);
  EXPECT_EQ(itDecodeSampleData(left.data(), static_cast<uint32_t>(left.size()), h, 0x214, pcm.data(), scratch.data()),
            KREL_ERR_FORMAT);
}

// Appends a chunk as four id characters, a 32-bit little-endian size and the data, with no padding
// after odd sizes. `id` must have at least four characters.
void putChunk(Bytes *out, const char *id, const Bytes &data) {
  out->insert(out->end(), id, id + 4);
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(n >> (8 * i)));
  out->insert(out->end(), data.begin(), data.end());
}

// A plug-in definition: the information block naming `library`, the
// parameter size and the floats 0.1, 0.2, ...
Bytes pluginChunk(const char *library, uint32_t parameterBytes, uint32_t floats, uint8_t routing = 0) {
  // The information block has a fixed 128 bytes, with the routing at byte 8 and the library name
  // in the last 64, zero-filled behind it.
  Bytes d(128, 0);
  d[8] = routing;
  std::memcpy(d.data() + 64, library, std::strlen(library));
  // The declared size is independent of the number of floats that follow, which lets a test build
  // a chunk that claims more than it holds.
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(parameterBytes >> (8 * i)));
  for (uint32_t i = 0; i < floats; ++i) {
    const float f = 0.1f * static_cast<float>(i + 1);
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    d.insert(d.end(), raw, raw + 4);
  }
  return d;
}

TEST(KrelCodecIt, ExtensionChunksMakePluginSlots) {
  Bytes area;
  putChunk(&area, "PNAM", Bytes(32, 'p'));
  putChunk(&area, "CNAM", Bytes(20, 'c'));
  // One 32-bit plug-in number per channel: 4, 0 and 1 for the first three.
  putChunk(&area, "CHFX", {4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  putChunk(&area, "EQFX", Bytes(10, 9));
  putChunk(&area, "FX03", pluginChunk("Echo", 24, 6, 3));
  putChunk(&area, "FX07", pluginChunk("Flanger", 32, 8));
  putChunk(&area, "FX12", pluginChunk("Chorus", 32, 8));
  putChunk(&area, "FX13", pluginChunk("Reverb", 24, 6));
  putChunk(&area, "FX14", pluginChunk("Echo", 24, 2));  // too short for its parameters
  putChunk(&area, "FX15", pluginChunk("Echo", 28, 7));  // not the echo's size
  // Parsing stops at the first chunk it doesn't recognise and leaves it out of `consumed`. The
  // FX20 behind it is therefore not reached, even though it is well formed.
  const size_t end = area.size();
  putChunk(&area, "XTPM", Bytes(4, 0));
  putChunk(&area, "FX20", pluginChunk("Echo", 24, 6));

  ITExtension ext;
  itParseExtension(area.data(), static_cast<uint32_t>(area.size()), &ext);
  EXPECT_TRUE(ext.checkInvariants());
  EXPECT_EQ(ext.consumed, end);
  EXPECT_EQ(ext.channelPlugins[0], 4u);
  EXPECT_EQ(ext.channelPlugins[1], 0u);
  EXPECT_EQ(ext.channelPlugins[2], 1u);
  EXPECT_FALSE(ext.slots[20].defined);

  struct Case {
    int slot;
    int unitType;
    std::vector<std::pair<int, float>> parameters;
  };
  // The echo's values are the second to sixth floats, scaled: 0.2 x 100, 0.3 x 100, 0.4 x 2000,
  // 0.5 x 2000, and 0.6 unchanged. Slot 13 names a library without a matching unit and slot 15 has
  // the wrong size, so both are defined with type 0. Slot 14 keeps the echo type but gets no
  // parameters.
  const Case cases[] = {
      {3, 15, {{0, 20.0f}, {1, 30.0f}, {2, 800.0f}, {3, 1000.0f}, {4, 0.6f}}},
      {7, 7, {{0, 0.8f}, {1, 0.2f}, {2, 0.5f * 0.8f * 0.5f}, {3, 4.0f}}},
      {12, 12, {{0, 0.8f}, {1, 0.2f}, {2, 0.2f}, {3, 0.0f}, {6, 0.3f}, {4, 16.0f}, {5, 4.0f}}},
      {13, 0, {}},
      {14, 15, {}},
      {15, 0, {}},
  };
  for (const Case &c : cases) {
    const ITExtension::Plugin &p = ext.slots[c.slot];
    EXPECT_TRUE(p.defined) << c.slot;
    EXPECT_EQ(p.unitType, c.unitType) << c.slot;
    ASSERT_EQ(p.parameterCount, static_cast<int>(c.parameters.size())) << c.slot;
    // Parameters are compared by position, so their order matters too: the chorus lists index 6
    // before 4 and 5.
    for (size_t i = 0; i < c.parameters.size(); ++i) {
      EXPECT_EQ(p.index[i], c.parameters[i].first) << c.slot;
      EXPECT_NEAR(p.value[i], c.parameters[i].second, 1e-4) << c.slot << " " << i;
    }
  }
  EXPECT_EQ(itPluginInputRouting(ext.slots[3]), 3);

  // A chunk longer than the area is not read.
  Bytes cut;
  putChunk(&cut, "FX03", pluginChunk("Echo", 24, 6));
  cut.resize(cut.size() - 1);
  // `ext` still holds the first area's results. Slot 3 must come out undefined, so each parse has
  // to clear what an earlier one left.
  itParseExtension(cut.data(), static_cast<uint32_t>(cut.size()), &ext);
  EXPECT_FALSE(ext.slots[3].defined);
  EXPECT_EQ(ext.consumed, 0u);
}

// Table periods halve with each octave of 12 entries: 54784 at note 0, 27392 at 12. Entry 143 is
// entry 11 eleven octaves up, 28992 >> 11 = 14.
TEST(KrelCodecIt, NotePeriodsLinearAndTable) {
  EXPECT_EQ(itNoteTableEntry(0), 54784);
  EXPECT_EQ(itNoteTableEntry(11), 28992);
  EXPECT_EQ(itNoteTableEntry(12), 27392);
  EXPECT_EQ(itNoteTableEntry(100), 170);  // engine entry 88, one more
  EXPECT_EQ(itNoteTableEntry(143), 14496 >> 10);
  struct Case {
    int note;
    uint32_t rate;
    bool linear;
    int32_t period;
  };
  // Linear periods are 7680 - 64 x note at 8363 Hz, so note 60 gives 3840, and doubling the rate
  // takes off an octave of 768. In table mode it halves the period, 1712 to 856. A rate of 0
  // counts as 8363. Notes are held to 0..143, and the linear period for 143 is negative, -1472, so
  // the type must be signed.
  const Case cases[] = {
      {60, 8363, true, 3840},   {60, 0, true, 3840},       {60, 16726, true, 3072}, {60, 4181, true, 4608},
      {60, 8363, false, 1712},  {60, 0, false, 1712},      {60, 16726, false, 856}, {0, 8363, false, 54784},
      {143, 8363, true, 7680 - 64 * 143}, {255, 8363, true, 7680 - 64 * 143},     // past the table: its last note
      {255, 8363, false, 14496 >> 10},    {-3, 8363, false, 54784},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(itNotePeriod(c.note, c.rate, c.linear), c.period) << c.note << " " << c.rate << " " << c.linear;
  }
}

TEST(KrelCodecIt, FilterFrequencyCurveAndLimits) {
  struct Case {
    int cutoff, k;
    bool extended;
    int rate;
    float hz;
  };
  // The expected values fit 110 x 2^(0.25 + c x k / (24 x 512)), with c the low seven bits of the
  // cutoff; the extended range has 20 in place of 24. With c = 24 and k = -768 the exponent is
  // -1.25, about 46 Hz, which is raised to 120. The upper limit is 20000 or half the output rate,
  // whichever is lower.
  const Case cases[] = {
      {0x80, 512, false, 48000, 130.81f},               // 110 x 2^0.25
      {0x80 | 48, 512, false, 48000, 523.25f},          // two octaves up
      {0x80 | 40, 512, true, 48000, 523.25f},           // the same, extended range
      {0x80 | 24, 256 - 4096 / 4, false, 48000, 120.0f},  // a falling envelope: held at 120
      {0xFF, 512, false, 48000, 5123.90f},
      {0xFF, 1024, false, 48000, 20000.0f},            // held at 20000
      {0xFF, 512, false, 8000, 4000.0f},               // half the output rate
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(itFilterFrequency(c.cutoff, c.k, c.extended, c.rate), c.hz, 0.01f)
        << c.cutoff << " " << c.k << " " << c.rate;
  }
}

TEST(KrelCodecIt, MessageCarriageReturnsBecomeLineFeeds) {
  // A writable array, since the conversion works in place, and sizeof gives its full length; the 1
  // taken off is the terminating zero. Each carriage return is replaced singly, so a pair keeps
  // its blank line.
  char text[] = "one\rtwo\r\rthree\n";
  itMessageLineFeeds(text, sizeof text - 1);
  EXPECT_STREQ(text, "one\ntwo\n\nthree\n");
}

// Real modules: every header, instrument, sample and pattern reads, every
// sample's data decodes, and the decoded samples are not all silence.
TEST(KrelCodecIt, PingusModulesReadWhole) {
  const std::filesystem::path dir = "/usr/share/games/pingus/data/music";
  std::vector<std::string> files;
  std::error_code error;
  // With the error code passed in, a missing directory gives an empty range instead of an
  // exception, and the test is then skipped.
  for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".it") files.push_back(entry.path().string());
  }
  if (files.empty()) GTEST_SKIP() << "no IT modules in " << dir;
  std::vector<uint8_t> scratch(kITScratchBytes);
  for (const std::string &name : files) {
    SCOPED_TRACE(name);
    const Bytes b = readFileBytes(name);
    const uint32_t size = static_cast<uint32_t>(b.size());
    ASSERT_GE(size, ITHeader::kBytes);
    ITHeader h = {};
    ASSERT_EQ(itParseHeader(b.data(), &h), KREL_OK);
    const size_t tables = ITHeader::kBytes + h.orderCount;
    // Instrument, sample and pattern offsets follow the orders as three tables of 4-byte entries.
    // This one check covers the le32At reads from them below.
    ASSERT_LE(tables + 4u * (h.instrumentCount + h.sampleCount + h.patternCount), size);
    EXPECT_GE(itOrderCount(b.data() + ITHeader::kBytes, h.orderCount), 1);
    for (uint32_t i = 0; i < h.instrumentCount; ++i) {
      const uint32_t at = le32At(b, tables + 4 * i);
      ASSERT_LE(at + ITInstrument::kBytes, size);
      ITInstrument in = {};
      EXPECT_EQ(itParseInstrument(b.data() + at, &in), KREL_OK) << "instrument " << i;
      EXPECT_TRUE(in.checkInvariants());
    }
    // Headers are read in a pass of their own because decoding a compressed sample needs the data
    // offset of the next one.
    std::vector<ITSampleHeader> samples(h.sampleCount);
    for (uint32_t i = 0; i < h.sampleCount; ++i) {
      const uint32_t at = le32At(b, tables + 4 * (h.instrumentCount + i));
      ASSERT_LE(at + ITSampleHeader::kBytes, size);
      ASSERT_EQ(itParseSampleHeader(b.data() + at, &samples[i]), KREL_OK) << "sample " << i;
      EXPECT_TRUE(samples[i].checkInvariants()) << "sample " << i;
    }
    uint64_t loud = 0;
    for (uint32_t i = 0; i < h.sampleCount; ++i) {
      const ITSampleHeader &s = samples[i];
      if (!(s.flags & 1) || s.length == 0) continue;
      const uint32_t channels = (s.flags & 4) ? 2 : 1;
      const uint32_t width = (s.flags & 2) ? 2 : 1;
      ASSERT_LE(s.dataOffset, size);
      // A compressed sample runs to the next one's data or the file's end.
      uint32_t end = size;
      // The header has no compressed size, so this is just an upper limit. An offset that doesn't
      // lie further on can't mark the end, and the file size is used instead.
      if (i + 1 < h.sampleCount && samples[i + 1].dataOffset > s.dataOffset) end = samples[i + 1].dataOffset;
      if (!(s.flags & 8)) end = size;
      Bytes pcm(static_cast<size_t>(s.length) * channels * width, 0);
      ASSERT_EQ(itDecodeSampleData(b.data() + s.dataOffset, end - s.dataOffset, s, h.compatibleVersion, pcm.data(),
                                   scratch.data()),
                KREL_OK)
          << "sample " << i;
      for (uint8_t v : pcm) loud += v != 0;
    }
    EXPECT_GT(loud, 0u);
    MusicNote row[ITRowDecoder::kChannels];
    int notes = 0;
    for (uint32_t p = 0; p < h.patternCount; ++p) {
      const uint32_t at = le32At(b, tables + 4 * (h.instrumentCount + h.sampleCount + p));
      // Offset 0 means that no pattern data is stored, so there is nothing to decode.
      if (at == 0) continue;
      ASSERT_LE(at + 8u, size);
      // A pattern has eight bytes in front of its packed rows, beginning with the packed length
      // and the row count, 16 bits each.
      const uint32_t packed = b[at] | (b[at + 1] << 8);
      const uint32_t rows = b[at + 2] | (b[at + 3] << 8);
      ASSERT_LE(at + 8u + packed, size);
      ITRowDecoder decoder;
      decoder.begin(b.data() + at + 8, packed);
      for (uint32_t r = 0; r < rows; ++r) {
        ASSERT_EQ(decoder.decodeRow(row), KREL_OK);
        for (const MusicNote &cell : row) notes += cell.note != 0;
      }
      // Every row ends with its 0 byte: the rows use the data exactly.
      EXPECT_EQ(decoder.position, packed) << "pattern " << p;
    }
    EXPECT_GT(notes, 0);
  }
}

}  // namespace
}  // namespace Krel
