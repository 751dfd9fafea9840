/*
 * Checks the byte stream that ShapeDataWriter builds from path calls, and the readers that turn it
 * back into paths and edges. Tests build a shape with StartPath, MoveTo, the edge calls and
 * EndPath or EndShape, then look at it in two ways: DataOf copies the raw bytes, and Walk runs
 * ReadPathInfo and ReadEdge over them into a flat list of items. The order of calls matters:
 * MoveTo and LineTo need an open path, StartLayer needs none open, and StartPath, LineTo and
 * StartLayer are refused once EndShape has ended the data. Further tests cover style references,
 * cut or stray data and failed allocations.
 */
#include "render/ShapeDataWriter.h"

#include "kernel/Heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

typedef std::vector<UInt8> Bytes;

// Returns a copy, so a snapshot taken before further writes stays valid when the writer's buffer
// grows and moves.
Bytes DataOf(const ShapeDataWriter& w) { return Bytes(w.GetData(), w.GetData() + w.GetDataSize()); }

// Gives the low byte first by shifting, whatever the byte order of the host: 1.5f has the bits
// 0x3FC00000 and becomes 00 00 C0 3F.
Bytes FloatBytes(float v) {
  UInt32 bits;
  std::memcpy(&bits, &v, 4);
  return Bytes{UInt8(bits), UInt8(bits >> 8), UInt8(bits >> 16), UInt8(bits >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One item of a walk: a path (kind 10 + answer, styles, start) or an edge
// (its answer and coordinates).
struct Item {
  // The offset of 10 keeps path answers apart from edge answers in one list, so edge answers must
  // stay below 10.
  UInt32 Kind;
  // A path fills the first two with its start point; an edge fills two per point, up to six for a
  // cubic.
  float C[6];
  UInt32 Styles[3];
  bool operator==(const Item& o) const {
    if (Kind != o.Kind) return false;
    // Takes an edge's answer as its number of points, so 1 compares two floats and 3 compares six.
    // An edge answer above 3 would run past C.
    UInt32 n = Kind >= 10 ? 2 : Kind * 2;
    for (UInt32 i = 0; i < n; ++i)
      if (C[i] != o.C[i]) return false;
    // Styles belong to paths alone, so edges are equal once their coordinates match.
    return Kind < 10 || std::memcmp(Styles, o.Styles, sizeof(Styles)) == 0;
  }
};

// Walks every path and edge, checking that the cursor never passes the
// end; stops after maxItems in case a reader never ends.
std::vector<Item> Walk(const ShapeDataBase& shape, size_t maxItems = 100000) {
  std::vector<Item> items;
  ShapePosInfo pos;
  pos.Pos = shape.GetStartingPos();
  // The cast is unchecked: Walk takes the base type but must be given a ShapeDataWriter, whose
  // size sets the limit for the cursor.
  const UInt32 size = static_cast<const ShapeDataWriter&>(shape).GetDataSize();
  for (;;) {
    Item path = {};
    UInt32 answer = shape.ReadPathInfo(&pos, path.C, path.Styles);
    EXPECT_LE(pos.Pos, size);
    // When the limit stops the inner loop, this test stops the outer one too, so the list holds at
    // most maxItems + 1 items.
    if (answer == kPath_End || items.size() > maxItems) break;
    path.Kind = 10 + answer;
    items.push_back(path);
    for (;;) {
      Item edge = {};
      edge.Kind = shape.ReadEdge(&pos, edge.C);
      EXPECT_LE(pos.Pos, size);
      // The end of the edges leaves the inner loop only; the next ReadPathInfo goes on from the
      // same cursor.
      if (edge.Kind == kEdge_End || items.size() > maxItems) break;
      items.push_back(edge);
    }
  }
  return items;
}

}  // namespace

// The low two bits of the first byte count the extra bytes, and the value sits above them, low
// byte first. 63 gives 63 * 4 = 0xFC in one byte; 64 no longer fits in six bits and gives 64 * 4 +
// 1 = 0x0101 in two.
TEST(ShapeDataWriter, VarUIntUsesTheShortestForm) {
  struct Case {
    UInt32 Value;
    Bytes Encoded;
  } cases[] = {
      {0, {0x00}},
      {63, {0xFC}},
      {64, {0x01, 0x01}},
      {0x3FFF, {0xFD, 0xFF}},
      {0x4000, {0x02, 0x00, 0x01}},
      {0x3FFFFF, {0xFE, 0xFF, 0xFF}},
      {0x400000, {0x03, 0x00, 0x00, 0x01}},
      {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x40000005, {0x14}},  // bits above 30 are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    UInt8 out[4] = {};
    UInt32 n = ShapeDataWriter::EncodeVarUInt(c.Value, out);
    EXPECT_EQ(Bytes(out, out + n), c.Encoded);

    // Through a path header and back, in each of the three slots.
    ShapeDataWriter w;
    // The value goes in the first and third slots around a fixed 1, so a wrong length for the
    // first would also spoil the two styles after it.
    ASSERT_TRUE(w.StartPath(c.Value, 1, c.Value));
    EXPECT_EQ(DataOf(w), Cat({{0, 1}, c.Encoded, {0x04}, c.Encoded}));
    ASSERT_TRUE(w.MoveTo(1, 2));
    ASSERT_TRUE(w.EndShape());
    ShapePosInfo pos;
    float start[2];
    UInt32 styles[3];
    EXPECT_EQ(w.ReadPathInfo(&pos, start, styles), kPath_NewShape);
    // Just 30 bits survive the trip: 0x40000005 comes back as 5.
    EXPECT_EQ(styles[0], c.Value & 0x3FFFFFFFu);
    EXPECT_EQ(styles[1], 1u);
    EXPECT_EQ(styles[2], c.Value & 0x3FFFFFFFu);
    EXPECT_EQ(start[0], 1.0f);
    EXPECT_EQ(start[1], 2.0f);
  }
}

// The one reader of the form, which drawings share: the byte count, the
// sign extension of signed values, and data cut short left unread.
TEST(ShapeDataWriter, VarIntReaderTakesTheCountedBytesOrNothing) {
  struct Case {
    Bytes Data;
    // Signed reading extends the top stored bit: 0x80 holds 32 in six bits, whose top bit is set,
    // so it reads as -32, while 0x7C holds 31 and stays positive.
    bool Signed;
    bool Read;
    UInt32 Value;
    // Where the position must stand afterwards. A failed read leaves it at 0: 0x03 announces four
    // bytes, and with three present none is used.
    UInt32 Used;
  } cases[] = {
      {{0xFC}, false, true, 63, 1},
      {{0xFC}, true, true, UInt32(-1), 1},
      {{0x80}, true, true, UInt32(-32), 1},
      {{0x7C}, true, true, 31, 1},
      {{0x01, 0x01}, false, true, 64, 2},
      {{0xFD, 0xFF}, true, true, UInt32(-1), 2},
      {{0xFF, 0xFF, 0xFF, 0xFF}, false, true, 0x3FFFFFFF, 4},
      {{0xFF, 0xFF, 0xFF, 0xFF}, true, true, UInt32(-1), 4},
      {{0x03, 0x00, 0x00}, false, false, 0, 0},
      {{}, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    UInt32 at = 0, value = 0;
    // data() of the empty case may be null, so the size has to be checked before a byte is read.
    const bool read = ShapeDataWriter::ReadVarInt(c.Data.data(), UInt32(c.Data.size()), &at, c.Signed, &value);
    EXPECT_EQ(read, c.Read) << c.Value;
    EXPECT_EQ(at, c.Used) << c.Value;
    if (read) {
      EXPECT_EQ(value, c.Value);
    }
  }
}

TEST(ShapeDataWriter, RecordBytesAndPathAnswers) {
  ShapeDataWriter w;
  ASSERT_TRUE(w.StartPath(1, 0, 2));
  // After the shape marker 0 and the header byte 1 come the styles 1, 0 and 2, each times 4 in its
  // one-byte form.
  EXPECT_EQ(DataOf(w), (Bytes{0, 1, 0x04, 0x00, 0x08}));
  EXPECT_EQ(w.GetState(), UInt32(ShapeDataWriter::kState_PathHeader));
  // Growth: needed + needed / 4, rounded up to a multiple of 4.
  EXPECT_EQ(w.GetDataCapacity(), 8u);
  ASSERT_TRUE(w.MoveTo(1.5f, -2));
  // The move adds one type byte and two floats, so 5 + 9 = 14 bytes are needed; 14 + 3 = 17 rounds
  // up to 20.
  EXPECT_EQ(w.GetDataCapacity(), 20u);
  ASSERT_TRUE(w.LineTo(3, 4));
  ASSERT_TRUE(w.EndPath());
  EXPECT_EQ(w.GetState(), UInt32(ShapeDataWriter::kState_PathEnded));
  // Taken after EndPath, so the first part includes the path's end record, the 6 that closes the
  // expected bytes.
  size_t firstPath = w.GetDataSize();
  ASSERT_TRUE(w.StartPath(0, 3, 0));
  ASSERT_TRUE(w.MoveTo(0, 0));
  ASSERT_TRUE(w.QuadTo(1, 2, 3, 4));
  ASSERT_TRUE(w.CubicTo(5, 6, 7, 8, 9, 10));
  ASSERT_TRUE(w.EndShape());

  Bytes expected = Cat({{0, 1, 0x04, 0x00, 0x08, 2}, FloatBytes(1.5f), FloatBytes(-2), {3}, FloatBytes(3),
                        FloatBytes(4), {6}});
  Bytes data = DataOf(w);
  ASSERT_EQ(Bytes(data.begin(), data.begin() + firstPath), expected);
  // A later header has no shape marker; the curves keep their point order.
  Bytes second = Cat({{1, 0x00, 0x0C, 0x00, 2}, FloatBytes(0), FloatBytes(0), {4}});
  for (float v : {1, 2, 3, 4}) second = Cat({second, FloatBytes(v)});
  second.push_back(5);
  for (float v : {5, 6, 7, 8, 9, 10}) second = Cat({second, FloatBytes(v)});
  // EndShape writes both bytes here: 6 for the path still open, then 7 for the shape.
  second = Cat({second, {6, 7}});
  EXPECT_EQ(Bytes(data.begin() + firstPath, data.end()), second);

  // Two paths and three edges make five items. Moves and end records give no item of their own, as
  // a move's point comes back as its path's start.
  std::vector<Item> items = Walk(w);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].Kind, 10 + kPath_NewShape);
  EXPECT_EQ(items[1].Kind, kEdge_Line);
  EXPECT_EQ(items[2].Kind, 10 + kPath_Path);
  EXPECT_EQ(items[2].Styles[1], 3u);
  EXPECT_EQ(items[3].Kind, kEdge_Quad);
  EXPECT_EQ(items[3].C[3], 4.0f);
  EXPECT_EQ(items[4].Kind, kEdge_Cubic);
  EXPECT_EQ(items[4].C[0], 5.0f);
  EXPECT_EQ(items[4].C[5], 10.0f);
}

// A layer's marker stands before its first header; the first StartPath
// after it writes none of its own.
TEST(ShapeDataWriter, LayersBeginWithAShapeMarker) {
  ShapeDataWriter w;
  ASSERT_TRUE(w.StartLayer());
  // The && chain stops at the first refused call, so a failure shows up here and not in the walk.
  ASSERT_TRUE(w.StartPath(1, 0, 0) && w.MoveTo(0, 0) && w.LineTo(1, 1));
  EXPECT_FALSE(w.StartLayer()) << "a path is open";
  ASSERT_TRUE(w.EndPath());
  ASSERT_TRUE(w.StartPath(2, 0, 0) && w.MoveTo(0, 0) && w.LineTo(1, 1) && w.EndPath());
  ASSERT_TRUE(w.StartLayer());
  ASSERT_TRUE(w.StartPath(3, 0, 0) && w.MoveTo(0, 0) && w.LineTo(1, 1) && w.EndShape());
  EXPECT_FALSE(w.StartLayer()) << "the data ended";
  const Bytes data = DataOf(w);
  // A second marker written by StartPath would make these bytes 0, 0.
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 2), (Bytes{0, 1}));
  std::vector<UInt32> paths;
  for (const Item& item : Walk(w))
    if (item.Kind >= 10) paths.push_back(item.Kind - 10);
  // The second path continues the first layer and so answers kPath_Path; the third follows the
  // second StartLayer and answers kPath_NewShape again.
  EXPECT_EQ(paths, (std::vector<UInt32>{kPath_NewShape, kPath_Path, kPath_NewShape}));
}

TEST(ShapeDataWriter, EndShapeWritesTheEndOnce) {
  // Ending a shape without paths succeeds but writes nothing and leaves the state as it was.
  ShapeDataWriter empty;
  EXPECT_TRUE(empty.EndShape());
  EXPECT_EQ(empty.GetDataSize(), 0u);
  EXPECT_EQ(empty.GetState(), UInt32(ShapeDataWriter::kState_Empty));

  // An open path is ended first; an ended one is not ended again.
  for (bool endPath : {false, true}) {
    SCOPED_TRACE(endPath);
    ShapeDataWriter w;
    ASSERT_TRUE(w.StartPath(1, 0, 0));
    ASSERT_TRUE(w.MoveTo(0, 0));
    ASSERT_TRUE(w.LineTo(1, 0));
    if (endPath) {
      ASSERT_TRUE(w.EndPath());
      ASSERT_TRUE(w.EndPath());  // no second end record
    }
    size_t before = w.GetDataSize();
    ASSERT_TRUE(w.EndShape());
    ASSERT_TRUE(w.EndShape());
    Bytes data = DataOf(w);
    // After EndPath the 6 is already counted in before, so the range starts one byte earlier; in
    // both cases it must hold one 6 and one 7.
    EXPECT_EQ(Bytes(data.begin() + before - (endPath ? 1 : 0), data.end()), (Bytes{6, 7}));
    EXPECT_EQ(w.GetState(), UInt32(ShapeDataWriter::kState_Ended));
    // Nothing is written after the end, where no reader would find it.
    EXPECT_FALSE(w.StartPath(1, 0, 0));
    EXPECT_FALSE(w.LineTo(5, 5));
    EXPECT_EQ(DataOf(w), data);
  }
}

TEST(ShapeDataWriter, RectangleReadsBackAsOnePathOfFourLines) {
  ShapeDataWriter w;
  ASSERT_TRUE(w.StartPath(1, 0, 0));
  ASSERT_TRUE(w.MoveTo(0, 0));
  ASSERT_TRUE(w.LineTo(200, 0));
  ASSERT_TRUE(w.LineTo(200, 100));
  ASSERT_TRUE(w.LineTo(0, 100));
  // Writes the fourth line, back to the start point of the path, and moves the current point
  // there.
  ASSERT_TRUE(w.ClosePath());
  EXPECT_EQ(w.GetCurrentPoint(), PointF(0, 0));
  ASSERT_TRUE(w.EndShape());

  std::vector<Item> items = Walk(w);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].Kind, 10 + kPath_NewShape);
  EXPECT_EQ(items[0].Styles[0], 1u);
  EXPECT_EQ(items[0].Styles[1], 0u);
  EXPECT_EQ(items[0].Styles[2], 0u);
  const float ends[4][2] = {{200, 0}, {200, 100}, {0, 100}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items[1 + i].Kind, kEdge_Line);
    EXPECT_EQ(items[1 + i].C[0], ends[i][0]);
    EXPECT_EQ(items[1 + i].C[1], ends[i][1]);
  }

  // Bounds under a matrix: the corners, moved and scaled.
  RectF r = EmptyBoundsRect();
  // The far corner (200, 100) goes to 2 * 200 + 10 = 410 and 3 * 100 - 5 = 295, the origin to (10,
  // -5).
  w.ComputeBounds(Matrix2D(2, 0, 0, 3, 10, -5), &r, kBounds_All);
  EXPECT_EQ(r, RectF(10, -5, 410, 295));
}

TEST(ShapeDataWriter, DataWithoutEndRecordEndsAtTheLength) {
  ShapeDataWriter w;
  ASSERT_TRUE(w.StartPath(1, 0, 0));
  ASSERT_TRUE(w.MoveTo(0, 0));
  ASSERT_TRUE(w.LineTo(1, 1));
  ASSERT_TRUE(w.EndPath());
  ASSERT_TRUE(w.StartPath(2, 0, 0));
  ASSERT_TRUE(w.MoveTo(3, 3));
  ASSERT_TRUE(w.EndPath());
  // EndShape was not called, so no 7 closes the data and the walk must stop at its length. The
  // second path has no edges but still counts as an item.
  std::vector<Item> items = Walk(w);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].Kind, 10 + kPath_Path);
  EXPECT_EQ(items[2].C[0], 3.0f);

  ShapePosInfo pos;
  pos.Pos = w.GetDataSize();
  float start[2];
  UInt32 styles[3];
  float coords[6];
  EXPECT_EQ(w.ReadPathInfo(&pos, start, styles), kPath_End);
  EXPECT_EQ(w.ReadEdge(&pos, coords), kEdge_End);
  // A position this high wraps to 0 when 1 is added in 32 bits, so a bounds check that adds first
  // would let it through.
  pos.Pos = 0xFFFFFFFFu;
  EXPECT_EQ(w.ReadPathInfo(&pos, start, styles), kPath_End);
  EXPECT_EQ(w.ReadEdge(&pos, coords), kEdge_End);
}

// Paths the writer's callers may leave incomplete still read back whole.
TEST(ShapeDataWriter, IncompletePathsReadBackCleanly) {
  // A header straight followed by the end: an empty path at the origin.
  ShapeDataWriter bare;
  ASSERT_TRUE(bare.StartPath(1, 0, 0));
  ASSERT_TRUE(bare.EndShape());
  EXPECT_EQ(DataOf(bare), (Bytes{0, 1, 0x04, 0x00, 0x00, 6, 7}));
  std::vector<Item> items = Walk(bare);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].C[0], 0.0f);
  EXPECT_EQ(items[0].C[1], 0.0f);

  // An edge right after a header starts where the last path ended.
  ShapeDataWriter w;
  EXPECT_FALSE(w.MoveTo(1, 1));  // no path yet
  EXPECT_FALSE(w.LineTo(1, 1));
  // Refused calls leave no bytes behind, not even part of a record.
  EXPECT_EQ(w.GetDataSize(), 0u);
  ASSERT_TRUE(w.StartPath(1, 0, 0));
  ASSERT_TRUE(w.MoveTo(0, 0));
  ASSERT_TRUE(w.LineTo(5, 6));
  ASSERT_TRUE(w.EndPath());
  EXPECT_FALSE(w.LineTo(7, 7));  // the path is ended
  ASSERT_TRUE(w.StartPath(1, 0, 0));
  // No move was made in this path, so the reader must carry (5, 6) over from the last edge as its
  // start.
  ASSERT_TRUE(w.LineTo(9, 9));
  // A header while a path is open ends that path for the reader.
  ASSERT_TRUE(w.StartPath(2, 0, 0));
  ASSERT_TRUE(w.MoveTo(4, 4));
  ASSERT_TRUE(w.LineTo(8, 8));
  ASSERT_TRUE(w.EndShape());
  items = Walk(w);
  // Three paths with one line each, although the second path has no end record.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[2].Kind, 10 + kPath_Path);
  EXPECT_EQ(items[2].C[0], 5.0f);
  EXPECT_EQ(items[2].C[1], 6.0f);
  EXPECT_EQ(items[3].Kind, kEdge_Line);
  EXPECT_EQ(items[3].C[0], 9.0f);
  EXPECT_EQ(items[4].Kind, 10 + kPath_Path);
  EXPECT_EQ(items[4].Styles[0], 2u);
  EXPECT_EQ(items[5].C[0], 8.0f);
}

// Every cut of a shape reads as a prefix of the whole: no record is read
// past the cut, and a cut record ends the walk.
TEST(ShapeDataWriter, TruncatedDataAnswersEnd) {
  ShapeDataWriter full;
  // 70, 0x5000 and 0x400000 take two, three and four bytes, so some cuts fall inside a style
  // value.
  ASSERT_TRUE(full.StartPath(70, 0, 0x5000));
  ASSERT_TRUE(full.MoveTo(1, 2));
  ASSERT_TRUE(full.LineTo(3, 4));
  ASSERT_TRUE(full.QuadTo(5, 6, 7, 8));
  ASSERT_TRUE(full.EndPath());
  ASSERT_TRUE(full.StartPath(0, 1, 0x400000));
  ASSERT_TRUE(full.MoveTo(9, 10));
  ASSERT_TRUE(full.CubicTo(11, 12, 13, 14, 15, 16));
  ASSERT_TRUE(full.EndShape());
  const std::vector<Item> whole = Walk(full);
  ASSERT_EQ(whole.size(), 5u);

  for (UInt32 cut = 0; cut < full.GetDataSize(); ++cut) {
    SCOPED_TRACE(cut);
    ShapeDataWriter part;
    ASSERT_TRUE(part.AssignData(full.GetData(), cut));
    std::vector<Item> items = Walk(part);
    ASSERT_LE(items.size(), whole.size());
    // A cut between a header and its move must answer kPath_End: a path with a start carried over
    // or at the origin would differ from the whole one.
    for (size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(items[i] == whole[i]) << i;
    // The last two bytes are the end records 6 and 7, and losing them costs no item. A shorter cut
    // breaks at least the final cubic.
    if (cut < full.GetDataSize() - 2) {
      EXPECT_LT(items.size(), whole.size());
    }
  }

  // Stray bytes where a path header belongs end the shape.
  const UInt8 junk[] = {0, 2, 0, 0, 0, 0};
  ShapeDataWriter bad;
  // The marker 0 must be followed by the header byte 1; here a 2 follows.
  ASSERT_TRUE(bad.AssignData(junk, sizeof(junk)));
  EXPECT_TRUE(Walk(bad).empty());
  const UInt8 junk2[] = {9, 1, 0, 0, 0};
  // The 1 behind the stray 9 must not be found by skipping ahead.
  ASSERT_TRUE(bad.AssignData(junk2, sizeof(junk2)));
  EXPECT_TRUE(Walk(bad).empty());
}

TEST(ShapeDataWriter, StylesAreHeldAndCopiedWithReferences) {
  // Adopt takes over the reference that new starts with, so the count is 1 here.
  Ptr<ComplexFill> fill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  ASSERT_TRUE(fill);
  {
    ShapeDataWriter w;
    FillStyle fs;
    fs.Color = 0xFF102030u;
    fs.pFill = fill;
    ASSERT_TRUE(w.AddFillStyle(fs));
    // Drops the local reference, so that the count of 3 below is the test's own plus one each for
    // the stored fill and line style.
    fs.pFill.Clear();
    ASSERT_TRUE(w.AddFillStyle(FillStyle()));
    LineStyle ls;
    ls.Width = 40;
    ls.Flags = LineStyle::kFlag_HasFill;
    ls.Color = 0x80FFFFFFu;
    ls.pFill = fill;
    ASSERT_TRUE(w.AddLineStyle(ls));
    ls.pFill.Clear();
    EXPECT_EQ(fill->GetRefCount(), 3);
    EXPECT_EQ(w.GetFillStyleCount(), 2u);
    EXPECT_EQ(w.GetLineStyleCount(), 1u);

    FillStyle out;
    w.GetFillStyle(1, &out);
    EXPECT_EQ(out.Color, 0xFF102030u);
    EXPECT_EQ(out.pFill.Get(), fill.Get());
    EXPECT_EQ(fill->GetRefCount(), 4);
    // Indices are 1-based; outside the array a default record.
    for (UInt32 index : {0u, 3u, 0xFFFFFFFFu}) {
      // Writing the default record over out also releases the fill it held from the lookup before.
      w.GetFillStyle(index, &out);
      EXPECT_EQ(out.Color, 0u);
      EXPECT_EQ(out.pFill.Get(), nullptr);
    }
    LineStyle lout;
    w.GetLineStyle(1, &lout);
    EXPECT_EQ(lout.Width, 40.0f);
    EXPECT_EQ(lout.Color, 0x80FFFFFFu);
    EXPECT_EQ(lout.pFill.Get(), fill.Get());
    w.GetLineStyle(2, &lout);
    EXPECT_EQ(lout.Width, 0.0f);
    EXPECT_EQ(lout.MiterFactor, 3.0f);
    EXPECT_EQ(lout.pFill.Get(), nullptr);
    EXPECT_EQ(fill->GetRefCount(), 3);
  }
  // The writer's destruction gave back both of its references.
  EXPECT_EQ(fill->GetRefCount(), 1);
}

TEST(ShapeDataWriter, LivesInItsHeapAndFailsWholeRecords) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("PathData", desc);
  ASSERT_NE(heap, nullptr);
  ShapeDataWriter* w = new (heap) ShapeDataWriter();
  ASSERT_NE(w, nullptr);
  // The writer object is already allocated, so the allocation that fails is the one for its data.
  heap->SetFailAfter(1);
  EXPECT_FALSE(w->StartPath(1, 0, 0));
  EXPECT_EQ(w->GetDataSize(), 0u);
  EXPECT_EQ(w->GetState(), UInt32(ShapeDataWriter::kState_Empty));
  heap->SetFailAfter(0);
  ASSERT_TRUE(w->StartPath(1, 0, 0));
  ASSERT_TRUE(w->MoveTo(0, 0));
  EXPECT_EQ(Heap::HeapOf(w->GetData()), heap);
  // The first write that needs memory fails whole.
  heap->SetFailAfter(1);
  bool failed = false;
  // A line that fits the capacity needs no memory, so the loop runs until one has to grow the
  // buffer; the bound keeps it finite if none fails.
  for (int i = 1; i < 10000 && !failed; ++i) {
    Bytes before = DataOf(*w);
    PointF current = w->GetCurrentPoint();
    if (!w->LineTo(float(i), 1)) {
      failed = true;
      EXPECT_EQ(DataOf(*w), before);
      EXPECT_EQ(w->GetCurrentPoint(), current);
    }
  }
  heap->SetFailAfter(0);
  EXPECT_TRUE(failed);
  // The failed call must leave the writer usable, still inside the same open path.
  ASSERT_TRUE(w->LineTo(2, 2));
  ASSERT_TRUE(w->EndShape());
  EXPECT_EQ(Heap::HeapOf(w->GetData()), heap);
  w->Release();
  // Releasing the writer must free its data as well as itself. This has to come before the heap
  // goes, as both live in it.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(ShapeDataWriter, LargeShapeGrowsAndReadsBack) {
  ShapeDataWriter w;
  const int kPaths = 200, kEdges = 500;
  for (int p = 0; p < kPaths; ++p) {
    // The third style runs from 0 to 199000, so headers of different lengths follow each other:
    // 16000 takes two bytes, 17000 three.
    ASSERT_TRUE(w.StartPath(UInt32(p + 1), 0, UInt32(p * 1000)));
    ASSERT_TRUE(w.MoveTo(float(p), 0));
    for (int e = 0; e < kEdges; ++e) ASSERT_TRUE(w.LineTo(float(p), float(e + 1)));
    ASSERT_TRUE(w.EndPath());
  }
  ASSERT_TRUE(w.EndShape());
  // 200 paths of 501 items make 100200, above Walk's default limit of 100000.
  std::vector<Item> items = Walk(w, 1000000);
  ASSERT_EQ(items.size(), size_t(kPaths * (kEdges + 1)));
  const Item& last = items.back();
  EXPECT_EQ(last.C[0], float(kPaths - 1));
  EXPECT_EQ(last.C[1], float(kEdges));
  // Each path takes 501 items, so path 7 starts at item 3507 and has the style 7 * 1000.
  EXPECT_EQ(items[(kEdges + 1) * 7].Styles[2], 7000u);
}
