// The IT codec's byte-level pieces: the order count of an order list, the
// packed-row decoder with its per-channel memory, and the compressed
// sample decoder, over streams a small bit writer builds.
#include "audio/src/krel_codec_it.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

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
  Bytes many(300, 7);
  EXPECT_EQ(itOrderCount(many.data(), 300), 256);
}

struct Row {
  MusicNote cells[ITRowDecoder::kChannels];
};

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
  Row rows[5];
  for (Row &row : rows) {
    ASSERT_EQ(decoder.decodeRow(row.cells), KREL_OK);
    ASSERT_TRUE(decoder.checkInvariants());
  }
  const MusicNote &a = rows[0].cells[0];
  EXPECT_EQ(a.note, 61);
  EXPECT_EQ(a.instrument, 2);
  EXPECT_EQ(a.volume, 31);
  EXPECT_EQ(a.effect, 0x0A);
  EXPECT_EQ(a.parameter, 0x44);
  EXPECT_EQ(rows[0].cells[2].note, 254);  // file note 253
  const MusicNote &b = rows[1].cells[0];
  EXPECT_EQ(b.note, 62);
  EXPECT_EQ(b.instrument, 3);
  EXPECT_EQ(b.volume, 32);
  EXPECT_EQ(b.effect, 0x0B);
  EXPECT_EQ(b.parameter, 0x01);
  EXPECT_EQ(rows[1].cells[2].note, 255);
  const MusicNote &c = rows[2].cells[0];
  EXPECT_EQ(c.note, 62);
  EXPECT_EQ(c.instrument, 3);
  EXPECT_EQ(c.volume, 32);
  EXPECT_EQ(c.effect, 0x0B);
  EXPECT_EQ(c.parameter, 0x01);
  EXPECT_EQ(rows[2].cells[63].note, 254);
  EXPECT_EQ(rows[2].cells[2].note, 0);  // the row was cleared
  for (int r = 3; r < 5; ++r) {
    for (const MusicNote &cell : rows[r].cells) EXPECT_EQ(cell.note | cell.instrument | cell.volume | cell.effect, 0);
  }
}

TEST(KrelCodecIt, PackedRowsStopAtThePackedLength) {
  // Every cut of a row that asks for more bytes than remain: no read past
  // the data, no partial cell.
  const Bytes full = {0x81, 0x0F, 60, 2, 30, 0x0A, 0x44};
  for (size_t cut = 0; cut < full.size(); ++cut) {
    Bytes packed(full.begin(), full.begin() + static_cast<long>(cut));
    ITRowDecoder decoder;
    decoder.begin(cut ? packed.data() : nullptr, static_cast<uint32_t>(cut));
    Row row;
    if (cut == 0) {
      EXPECT_EQ(decoder.decodeRow(row.cells), KREL_ERR_INTERNAL);
      continue;
    }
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
  uint32_t bits = 0;
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bits) {
      if ((bits & 7) == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bits & 7));
    }
  }
};

Bytes block(const Bytes &body) {
  Bytes out = {static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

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
  std::vector<int8_t> plain(6, 99);
  std::vector<int8_t> twice(6, 99);
  std::vector<uint8_t> scratch(kITScratchBytes);
  const Bytes stream = block(w.bytes);
  uint32_t used = 0;
  ASSERT_EQ(itDecodeCompressed(stream.data(), static_cast<uint32_t>(stream.size()), false, false, plain.data(), 5, 1,
                               scratch.data(), &used),
            KREL_OK);
  EXPECT_EQ(used, stream.size());
  // the sixth slot untouched
  EXPECT_EQ(plain, (std::vector<int8_t>{3, 2, -1, 99, 99, 99}));
  ASSERT_EQ(itDecodeCompressed(stream.data(), static_cast<uint32_t>(stream.size()), false, true, twice.data(), 5, 1,
                               scratch.data(), &used),
            KREL_OK);
  // running sums of the above, wrapping at 8 bits
  EXPECT_EQ(twice, (std::vector<int8_t>{3, 5, 4, 103, static_cast<int8_t>(202), 99}));
}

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
  ASSERT_EQ(itDecodeCompressed(stream.data(), static_cast<uint32_t>(stream.size()), true, false, out.data() + 1, 3, 2,
                               scratch.data(), &used),
            KREL_OK);
  EXPECT_EQ(out, (std::vector<int16_t>{7, 1000, 7, 999, 7, 998}));
}

TEST(KrelCodecIt, CompressedStreamsThatCannotDecodeAre25) {
  std::vector<uint8_t> scratch(kITScratchBytes);
  std::vector<int16_t> out(40000);
  BitWriter wide;
  wide.put(0x100 | 0x0A, 9);  // width 11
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
  EXPECT_EQ(itDecodeCompressed(three.data(), static_cast<uint32_t>(three.size()), false, false, out.data(), 3, 1,
                               scratch.data(), &used),
            KREL_OK);
}

}  // namespace
}  // namespace Krel
