/*
 * Checks the byte format of glyph outlines from both sides: the exact bytes GlyphPathWriter
 * appends to an array, and what GlyphPathReader makes of such bytes. A shape is written as
 * StartPath, edges, EndPath and finally EndShape. It is read with ReadPath, then ReadEdge until it
 * returns 0, then ReadPath again. Edges are written as offsets but read back as absolute points. A
 * 0 from the reader can mean a regular end or a cut-off record, and HasError tells the two apart.
 */
#include "text/GlyphPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

std::vector<UInt8> Bytes(const ArrayLH<UInt8>& a) { return std::vector<UInt8>(a.begin(), a.end()); }

// The bytes are everything the call appends to an empty array, so a wider encoding than needed
// fails as well.
struct WriteCase {
  const char* name;
  std::function<void(GlyphPathWriter*)> write;
  std::vector<UInt8> bytes;
};

// Edges are little-endian with the kind in the low 4 bits and the values above it. hline 5 is 5 <<
// 4 = 0x0050, kind 0; 2048 no longer fits 12 signed bits, so it becomes 0x8000 | 1 in four bytes.
// The cases sit on either side of such limits.
TEST(GlyphPathWriter, WritesEachIntegerAndEdgeInTheNarrowestKind) {
  const WriteCase cases[] = {
      {"hline 5", [](GlyphPathWriter* w) { w->WriteHLine(5); }, {0x50, 0x00}},
      {"hline -1", [](GlyphPathWriter* w) { w->WriteHLine(-1); }, {0xF0, 0xFF}},
      {"hline 2047", [](GlyphPathWriter* w) { w->WriteHLine(2047); }, {0xF0, 0x7F}},
      {"hline 2048", [](GlyphPathWriter* w) { w->WriteHLine(2048); }, {0x01, 0x80, 0x00, 0x00}},
      {"hline -2049", [](GlyphPathWriter* w) { w->WriteHLine(-2049); }, {0xF1, 0x7F, 0xFF, 0xFF}},
      {"vline -2048", [](GlyphPathWriter* w) { w->WriteVLine(-2048); }, {0x02, 0x80}},
      {"vline 4096", [](GlyphPathWriter* w) { w->WriteVLine(4096); }, {0x03, 0x00, 0x01, 0x00}},
      {"line 1,-1", [](GlyphPathWriter* w) { w->WriteLine(1, -1); }, {0x14, 0xFC}},
      {"line 32,0", [](GlyphPathWriter* w) { w->WriteLine(32, 0); }, {0x05, 0x02, 0x00}},
      {"line 0,8192", [](GlyphPathWriter* w) { w->WriteLine(0, 8192); }, {0x07, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}},
      {"curve 1,0,0,0", [](GlyphPathWriter* w) { w->WriteCurve(1, 0, 0, 0); }, {0x18, 0x00, 0x00}},
      {"curve 16,0,0,0", [](GlyphPathWriter* w) { w->WriteCurve(16, 0, 0, 0); }, {0x09, 0x01, 0x00, 0x00}},
      {"curve 0,0,0,-16385", [](GlyphPathWriter* w) { w->WriteCurve(0, 0, 0, -16385); },
       {0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0x7F, 0xFF, 0xFF}},
      {"uint15 127", [](GlyphPathWriter* w) { w->WriteUInt15(127); }, {0xFE}},
      {"uint15 128", [](GlyphPathWriter* w) { w->WriteUInt15(128); }, {0x01, 0x01}},
      {"sint30 -32", [](GlyphPathWriter* w) { w->WriteSInt30(-32); }, {0x80}},
      {"sint30 32", [](GlyphPathWriter* w) { w->WriteSInt30(32); }, {0x81, 0x00}},
      {"sint30 -8193", [](GlyphPathWriter* w) { w->WriteSInt30(-8193); }, {0xFE, 0x7F, 0xFF}},
      {"path 0,0", [](GlyphPathWriter* w) { w->StartPath(0, 0); }, {0x02, 0x04, 0x00, 0x00, 0x00, 0x00}},
      {"ends", [](GlyphPathWriter* w) { w->EndPath(); w->EndShape(); }, {0x0F, 0x00}},
  };
  for (const WriteCase& c : cases) {
    ArrayLH<UInt8> records;
    GlyphPathWriter w(&records);
    c.write(&w);
    EXPECT_EQ(Bytes(records), c.bytes) << c.name;
  }
}

// Every edge kind's extremes read back as the absolute points written.
TEST(GlyphPathReader, ReadsBackEveryKindAtTheEdgesOfItsRange) {
  ArrayLH<UInt8> records;
  GlyphPathWriter w(&records);
  // Pairs such as 31 and -32 or 2047 and -2048 are the two ends of a signed field; the last two
  // values are far beyond the short kinds.
  const SInt32 values[] = {0, 31, -32, 511, -512, 2047, -2048, 8191, -8192, 16383, -16384, 1 << 20, -(1 << 26)};
  w.StartPath(-100000, 7);
  SInt32 x = -100000, y = 7;
  std::vector<SInt32> expect;
  for (SInt32 v : values) {
    w.WriteHLine(v);
    x += v;
    expect.insert(expect.end(), {1, x, y});
    w.WriteVLine(v);
    y += v;
    expect.insert(expect.end(), {1, x, y});
    w.WriteLine(v, -v / 2 - 1);
    x += v;
    y += -v / 2 - 1;
    expect.insert(expect.end(), {1, x, y});
    w.WriteCurve(v, 1, -v, v / 3);
    // Control and end point are both measured from the curve's start, not one from the other: v =
    // 31 gives a control at (+31, +1) and an end at (-31, +10).
    expect.insert(expect.end(), {2, x + v, y + 1, x - v, y + v / 3});
    x -= v;
    y += v / 3;
  }
  w.EndPath();
  w.EndShape();
  GlyphPathReader r(records.GetDataPtr(), UInt32(records.GetSize()));
  UInt32 styles[3];
  SInt32 start[2];
  ASSERT_EQ(r.ReadPath(styles, start), 1u);
  EXPECT_EQ(styles[0], 1u);
  EXPECT_EQ(styles[1], 0u);
  EXPECT_EQ(start[0], -100000);
  EXPECT_EQ(start[1], 7);
  std::vector<SInt32> got;
  SInt32 c[4];
  // Horizontal, vertical and general lines all come back as kind 1 with one full point; kind 2 is
  // a curve with two.
  for (UInt32 kind; (kind = r.ReadEdge(c)) != 0;) {
    got.push_back(SInt32(kind));
    got.insert(got.end(), c, c + (kind == 1 ? 2 : 4));
  }
  EXPECT_EQ(got, expect);
  EXPECT_EQ(r.ReadPath(styles, start), 0u);
  EXPECT_FALSE(r.HasError());
  // Ending exactly at the array's size shows that no byte was skipped or left over.
  EXPECT_EQ(r.GetPosition(), records.GetSize());
}

TEST(GlyphPathReader, RecordCutShortEndsTheWalkWithAnError) {
  const UInt8 cases[][7] = {
      {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x09},  // curve of 4 bytes, 1 left
      {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x07},  // long line
  };
  for (const auto& bytes : cases) {
    // The six header bytes are whole, so ReadPath succeeds and the failure belongs to the edge.
    GlyphPathReader r(bytes, sizeof(bytes));
    UInt32 styles[3];
    SInt32 start[2], c[4];
    ASSERT_EQ(r.ReadPath(styles, start), 1u);
    EXPECT_EQ(r.ReadEdge(c), 0u);
    EXPECT_TRUE(r.HasError());
  }
  const UInt8 header[] = {0x02, 0x04, 0x00};  // start point missing
  GlyphPathReader r(header, sizeof(header));
  UInt32 styles[3];
  SInt32 start[2];
  // The same 0 as at the end of a shape, so a caller has to ask HasError as well.
  EXPECT_EQ(r.ReadPath(styles, start), 0u);
  EXPECT_TRUE(r.HasError());
}

}  // namespace
