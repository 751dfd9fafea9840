/*
 * Writes SWF shape tags bit by bit, loads them through the tag loop and checks the styles, paths,
 * bounds and log lines that come back. ShapeRecords and the small style helpers make the bytes,
 * ShapeTag wraps them in a tag, Load puts the tag in a movie and runs the job, and Shape and Data
 * fetch the result by id. Walk turns stored records into paths of absolute points to compare with
 * lists worked out by hand. The plain TEST cases skip the loader and work on shape objects or a
 * matrix function directly. Style indices count from 1, and 0 means no style.
 */
#include "movie/load/SwfShapeData.h"

#include "kernel/MemoryFile.h"
#include "kernel/MessageIds.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

namespace {

// The path in this text has to match the name given to MovieData::Create and to the memory file in
// the fixture, since Count compares whole strings.
const char kCorrupted[] = "Corrupted shape detected in file dir/shape.swf";

// SHAPE records, written as the file stores them.
class ShapeRecords {
 public:
  // Both counts share one byte, fill bits in the high half, so neither can go above 15.
  // ShapeRecords(1, 2) starts with 0x12.
  ShapeRecords(unsigned fillBits, unsigned lineBits) : mFillBits(fillBits), mLineBits(lineBits) {
    w.U8((fillBits << 4) | lineBits);
  }
  // A style change; a negative style leaves that field out.
  ShapeRecords& Change(bool move, int x, int y, int fill0, int fill1, int line) {
    // Bit 0 is the move, bits 1 to 3 the fill 0, fill 1 and line fields; NewStyles adds bit 4.
    // Change(true, 100, 200, -1, 1, 1) gives 1 + 4 + 8 = 13.
    unsigned flags = (move ? 1 : 0) | (fill0 >= 0 ? 2 : 0) | (fill1 >= 0 ? 4 : 0) | (line >= 0 ? 8 : 0);
    // The leading 0 marks a record that is not an edge. With no move and three negative styles the
    // six bits would all be 0, which is the end record, so a caller must set at least one field.
    w.Bits(0, 1).Bits(flags, 5);
    if (move) {
      // The width goes into 5 bits, so a move can use at most 31 bits per coordinate. Both
      // coordinates share the wider of their two widths.
      unsigned n = std::max(1u, SwfWriter::SignedWidth({x, y}));
      w.Bits(n, 5).SBits(x, n).SBits(y, n);
    }
    // The fields follow in the order of the flag bits, each as wide as the count now in force. An
    // index must fit that width: with 2 bits, 3 is the highest.
    if (fill0 >= 0) w.Bits(fill0, mFillBits);
    if (fill1 >= 0) w.Bits(fill1, mFillBits);
    if (line >= 0) w.Bits(line, mLineBits);
    return *this;
  }
  // A new-styles record: fills and lines are whole style arrays; then the
  // new bit counts.
  ShapeRecords& NewStyles(int fill0, int fill1, int line, const Bytes& fills, const Bytes& lines, unsigned fillBits,
                          unsigned lineBits) {
    // The move bit is left clear, so the pen stays where the last edge ended.
    unsigned flags = 0x10 | (fill0 >= 0 ? 2 : 0) | (fill1 >= 0 ? 4 : 0) | (line >= 0 ? 8 : 0);
    w.Bits(0, 1).Bits(flags, 5);
    // The indices come before the arrays in the record, so they still use the old bit counts
    // although they point into the new arrays. Updating the members first would write them at the
    // wrong width.
    if (fill0 >= 0) w.Bits(fill0, mFillBits);
    if (fill1 >= 0) w.Bits(fill1, mFillBits);
    if (line >= 0) w.Bits(line, mLineBits);
    w.Raw(fills).Raw(lines);
    mFillBits = fillBits;
    mLineBits = lineBits;
    w.Bits(fillBits, 4).Bits(lineBits, 4);
    return *this;
  }
  ShapeRecords& Line(int dx, int dy) {
    // The 4-bit field holds the width less 2, so edges use 2 to 17 bits and a delta can be at most
    // 65535. A delta of 50 needs 7 bits and stores 5.
    unsigned n = std::max(2u, SwfWriter::SignedWidth({dx, dy}));
    w.Bits(1, 1).Bits(1, 1).Bits(n - 2, 4);
    // A slanted line stores both deltas; a vertical or horizontal one has a second flag bit and a
    // single delta. Line(0, 0) takes the horizontal form with a delta of 0.
    if (dx && dy) w.Bits(1, 1).SBits(dx, n).SBits(dy, n);
    else if (dy) w.Bits(0, 1).Bits(1, 1).SBits(dy, n);
    else w.Bits(0, 1).Bits(0, 1).SBits(dx, n);
    return *this;
  }
  ShapeRecords& Curve(int cx, int cy, int ax, int ay) {
    // The control point is relative to the pen and the end point to the control point. From (100,
    // 200), Curve(10, 10, 10, -10) has its control at (110, 210) and ends at (120, 200).
    unsigned n = std::max(2u, SwfWriter::SignedWidth({cx, cy, ax, ay}));
    w.Bits(1, 1).Bits(0, 1).Bits(n - 2, 4).SBits(cx, n).SBits(cy, n).SBits(ax, n).SBits(ay, n);
    return *this;
  }
  Bytes End() {
    // Six 0 bits are a style change with no flags, which ends the records. Call this last, as
    // anything written later would lie behind the end.
    w.Bits(0, 6).Align();
    return w.GetBytes();
  }

 private:
  SwfWriter w;
  // The index widths in force for the next style change. NewStyles replaces them, as a reader does
  // when it meets the new counts.
  unsigned mFillBits, mLineBits;
};

// Type byte 0, then the colour. Tags 2 and 22 are given the 3-byte colour here, which reads back
// with alpha 0xFF; such a style takes 4 bytes.
Bytes Solid(uint32_t argb, bool rgba) {
  SwfWriter w;
  w.U8(0);
  if (rgba) w.Rgba(argb);
  else w.Rgb(argb);
  return w.GetBytes();
}
// The extended form is 0xFF and a 16-bit count. Without it the count is one byte, so keep the list
// under 255 entries for a tag that reads 0xFF as the extended mark.
Bytes Styles(std::initializer_list<Bytes> styles, bool extended = false) {
  SwfWriter w;
  if (extended) w.U8(0xFF).U16(uint32_t(styles.size()));
  else w.U8(uint32_t(styles.size()));
  for (const Bytes& s : styles) w.Raw(s);
  return w.GetBytes();
}
Bytes Line(uint32_t width, uint32_t argb, bool rgba) {
  SwfWriter w;
  w.U16(width);
  if (rgba) w.Rgba(argb);
  else w.Rgb(argb);
  return w.GetBytes();
}
// The fill types used here are 0x40 and 0x42, which repeat the image, and 0x41, which clips it.
// The matrix is the identity.
Bytes Bitmap(uint8_t type, uint32_t id) {
  return SwfWriter().U8(type).U16(id).Matrix(false, 0, 0, false, 0, 0, 0, 0).GetBytes();
}

// A DefineShape tag: id, bounds, styles and records (code 83 adds the
// edge bounds and the flags byte).
Bytes ShapeTag(uint32_t code, uint32_t id, const Bytes& fills, const Bytes& lines, const Bytes& records) {
  SwfWriter body;
  // Rect takes both x values and then both y values, while the RectF in the checks takes a corner
  // and then the opposite corner.
  body.U16(id).Rect(-100, 500, -100, 500);
  if (code == 83) body.Rect(0, 400, 0, 400).U8(0);
  body.Raw(fills).Raw(lines).Raw(records);
  return SwfWriter().Tag(code, body).GetBytes();
}

// An ImportAssets tag with one entry. It has to come before the shape that uses the id; imports
// get bind indices in file order, from 0.
Bytes ImportTag(uint32_t id, const char* name) {
  return SwfWriter().Tag(57, SwfWriter().String("lib.swf").U16(1).U16(id).String(name)).GetBytes();
}

// One path as read: the answer of ReadPathInfo, then fill 0, fill 1 and line, the start point, and
// the edges. An edge holds 2 floats for a line and 4 for a curve, control point first.
struct Path {
  UInt32 Answer;
  UInt32 Styles[3];
  float Start[2];
  std::vector<std::vector<float>> Edges;
};

std::vector<Path> Walk(const Render::ShapeDataBase* shape) {
  std::vector<Path> paths;
  Render::ShapePosInfo pos;
  Path p;
  // pos carries the read position from call to call, so a fresh one starts at the first path. The
  // edges of a path must be read or skipped before asking for the next path.
  while ((p.Answer = shape->ReadPathInfo(&pos, p.Start, p.Styles)) != Render::kPath_End) {
    // p is reused for each path, so the edges of the one before have to go.
    p.Edges.clear();
    float c[6];
    // ReadEdge answers the number of points it wrote, 1 for a line and 2 for a curve, which is why
    // 2 * e floats are taken.
    UInt32 e;
    while ((e = shape->ReadEdge(&pos, c)) != Render::kEdge_End) p.Edges.emplace_back(c, c + 2 * e);
    paths.push_back(p);
    // Stops a walk that never reaches the end. The result therefore holds at most 1001 paths, so a
    // test with more needs its own loop.
    if (paths.size() > 1000) break;
  }
  return paths;
}

// Loads a movie body through the tag loop with the program's loaders.
class ShapeLoadTest : public ::testing::Test {
 protected:
  // Some tests call this again for each case in a loop, so it builds a whole new set of objects
  // and relies on nothing left from before.
  void SetUp() override {
    mRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    mLogState = Ptr<LogState>::Adopt(new LogState(&mLog));
    // The log state must be in the registry when the loader states are initialised from it, so
    // that load messages reach mLog.
    mRegistry->SetState(kStateId_Log, mLogState.Get());
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, nullptr, mRegistry.Get(), nullptr, nullptr));
    mMovieData = Ptr<MovieData>::Adopt(
        MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("dir/shape.swf"), nullptr, false, 0));
    ASSERT_TRUE(mMovieData);
    mJob = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(mMovieData.Get(), mStates.Get(), 0));
  }
  // Releases in the reverse of the order of creation, the job first because it was made from the
  // movie data and the states. It does not empty mLog, so tests that load in a loop clear the
  // texts themselves. It can run on pointers that are already clear.
  void TearDown() override {
    mJob.Clear();
    mMovieData.Clear();
    mStates.Clear();
    mLogState.Clear();
    mRegistry.Clear();
  }

  void Load(const Bytes& body) {
    // The bytes are kept in a member, so the pointer handed to the file object stays valid after
    // this function returns, until the next Load. FWS is the signature of a movie that is not
    // compressed.
    mFile = SwfWriter::File("FWS", 8, Ambrel::Test::Concat({body, Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
    Ptr<FileObject> f =
        Ptr<FileObject>::Adopt(new MemoryFileObject(String("dir/shape.swf"), mFile.data(), mFile.size()));
    // ASSERT_TRUE leaves only this function. The test goes on, so callers check the returned shape
    // before using it.
    ASSERT_TRUE(mJob->BeginLoad(f.Get()));
    mJob->Execute();
  }
  // Null when the id is not registered or names another kind of resource. The type code is checked
  // first because the static_cast has no check of its own. The pointer is borrowed, so callers
  // must not release it.
  ShapeCharacterDef* Shape(UInt32 id) {
    ResourceHandle handle;
    if (!mMovieData->GetContent()->GetResourceHandle(id, &handle) || !handle.GetResource()) return nullptr;
    if (handle.GetResource()->GetResourceTypeCode() != kResourceType_ShapeDef) return nullptr;
    return static_cast<ShapeCharacterDef*>(handle.GetResource());
  }
  SwfShapeDataWithStyles* Data(UInt32 id) {
    ShapeCharacterDef* shape = Shape(id);
    return shape ? static_cast<SwfShapeDataWithStyles*>(shape->GetSwfShapeData()) : nullptr;
  }
  int Count(const std::string& text) const {
    return int(std::count(mLog.Texts.begin(), mLog.Texts.end(), text));
  }

  // Declared first so that it is destroyed last: mLogState is given its address.
  RecordingLog mLog;
  Ptr<StateRegistryImpl> mRegistry;
  Ptr<LogState> mLogState;
  Ptr<LoaderStateSet> mStates;
  Ptr<MovieData> mMovieData;
  Ptr<MovieLoadJob> mJob;
  Bytes mFile;
};

// A square with one fill and one line, and a curve: the records decode to
// absolute points.
Bytes SquareRecords() {
  // The pen goes (100, 200), (150, 200), (150, 260) and back to (100, 200), then along the curve
  // to (120, 200). Fill 0 is left out and reads as 0.
  return ShapeRecords(1, 1)
      .Change(true, 100, 200, -1, 1, 1)
      .Line(50, 0)
      .Line(0, 60)
      .Line(-50, -60)
      .Curve(10, 10, 10, -10)
      .End();
}

}  // namespace

// SwfShapeData - Parse and walk

TEST_F(ShapeLoadTest, ParsesStylesAndWalksEveryEdge) {
  const Bytes records = SquareRecords();
  Load(ShapeTag(2, 5, Styles({Solid(0xFF112233, false)}), Styles({Line(40, 0xFF445566, false)}), records));
  SwfShapeDataWithStyles* data = Data(5);
  ASSERT_NE(data, nullptr);
  // The streamed text is evaluated only when the check fails, and then there is at least one
  // entry, so the index is valid.
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
  EXPECT_EQ(data->GetFlags(), kShapeFlag_WithStyles);
  ASSERT_EQ(data->GetFillStyleCount(), 1u);
  ASSERT_EQ(data->GetLineStyleCount(), 1u);
  Render::FillStyle fill;
  data->GetFillStyle(1, &fill);
  EXPECT_EQ(fill.Color, 0xFF112233u);
  EXPECT_FALSE(fill.pFill);
  Render::LineStyle line;
  data->GetLineStyle(1, &line);
  EXPECT_EQ(line.Width, 40.0f);
  EXPECT_EQ(line.WidthFactor, 0.05f);
  EXPECT_EQ(line.Color, 0xFF445566u);
  EXPECT_EQ(line.Flags, 0u);
  Render::RectF bounds, edges;
  data->GetBounds(&bounds);
  data->GetEdgeBounds(&edges);
  EXPECT_EQ(bounds, Render::RectF(-100, -100, 500, 500));
  // Code 2 carries no edge bounds, so the shape bounds stand in for them.
  EXPECT_EQ(edges, bounds);
  // Without new styles the records are the tag's bytes.
  ASSERT_EQ(data->GetRecordSize(), records.size());
  EXPECT_TRUE(std::equal(records.begin(), records.end(), data->GetRecords()));

  std::vector<Path> paths = Walk(data);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].Answer, Render::kPath_Path);
  EXPECT_EQ(std::vector<UInt32>(paths[0].Styles, paths[0].Styles + 3), (std::vector<UInt32>{0, 1, 1}));
  EXPECT_EQ(paths[0].Start[0], 100.0f);
  EXPECT_EQ(paths[0].Start[1], 200.0f);
  std::vector<std::vector<float>> want = {{150, 200}, {150, 260}, {100, 200}, {110, 210, 120, 200}};
  EXPECT_EQ(paths[0].Edges, want);
  EXPECT_EQ(data->GetPathCount(), 1u);
  Render::RectF computed;
  ComputeShapeBounds(data, &computed);
  // These bounds come from the points alone. The 40 wide line does not widen them, and the curve
  // lies inside the box of the three lines.
  EXPECT_EQ(computed, Render::RectF(100, 200, 150, 260));
}

TEST_F(ShapeLoadTest, NewStylesBecomeMarkersAndRebaseIndices) {
  const Bytes three = Styles({Solid(1, false), Solid(2, false), Solid(3, false)});
  // Two fill bits are needed because the first change uses index 3. The three paths meet the three
  // cases: the tag's own styles, a filled new array, and an empty one.
  const Bytes records = ShapeRecords(2, 0)
                            .Change(true, 0, 0, 3, -1, -1)
                            .Line(10, 0)
                            .NewStyles(1, 2, -1, Styles({Solid(4, false), Solid(5, false)}), Styles({}), 2, 0)
                            .Line(0, 10)
                            .NewStyles(-1, 1, -1, Styles({}), Styles({}), 1, 0)
                            .Line(5, 5)
                            .End();
  Load(ShapeTag(22, 7, three, Styles({}), records));
  SwfShapeDataWithStyles* data = Data(7);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
  ASSERT_EQ(data->GetFillStyleCount(), 5u);
  Render::FillStyle fill;
  data->GetFillStyle(5, &fill);
  EXPECT_EQ(fill.Color, 0xFF000005u);
  // The first array's bytes became FF 00 00 03, the empty line array its
  // count byte 0.
  const UInt8* r = data->GetRecords();
  const std::vector<UInt8> stored(r, r + data->GetRecordSize());
  const std::vector<UInt8> marker = {0xFF, 0x00, 0x00, 0x03, 0x00};
  EXPECT_NE(std::search(stored.begin(), stored.end(), marker.begin(), marker.end()), stored.end());
  // The new array takes 1 + 2 * 4 = 9 bytes and its marker 4, so the records shrink by 5. Empty
  // arrays keep their one count byte.
  EXPECT_EQ(stored.size(), records.size() - (9 - 4));

  std::vector<Path> paths = Walk(data);
  // The marker holds 3, the number of fills read before its array, and the walk adds it: indices 1
  // and 2 become 4 and 5. In the last path fill 0 is not written and reads 0, not 4, so new styles
  // also reset the current ones.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].Answer, Render::kPath_Path);
  EXPECT_EQ(paths[0].Styles[0], 3u);
  EXPECT_EQ(paths[1].Answer, Render::kPath_NewShape);
  EXPECT_EQ(std::vector<UInt32>(paths[1].Styles, paths[1].Styles + 3), (std::vector<UInt32>{4, 5, 0}));
  // The pen stood at (10, 0) when the styles changed, and Line(0, 10) takes it to (10, 10).
  EXPECT_EQ(paths[1].Edges, (std::vector<std::vector<float>>{{10, 10}}));
  // An empty array keeps base 0: index 1 is the first style again.
  EXPECT_EQ(paths[2].Answer, Render::kPath_NewShape);
  EXPECT_EQ(std::vector<UInt32>(paths[2].Styles, paths[2].Styles + 3), (std::vector<UInt32>{0, 1, 0}));
}

// What the display list and the renderer ask of a loaded shape, which
// makes its provider on the first question: the tag's bounds, point tests
// against the provider's bounds and fills, and the layers (a path without
// edges, here one with line style 2, makes none).
TEST_F(ShapeLoadTest, LoadedShapesAnswerBoundsPointTestsAndLayers) {
  // The first layer is the triangle (100, 200), (150, 200), (150, 260). The move to (300, 300)
  // draws nothing before new styles begin. The last part runs from (0, 0) to (40, 0), curves round
  // (40, 40) to (0, 40) and closes.
  const Bytes records = ShapeRecords(1, 2)
                            .Change(true, 100, 200, -1, 1, 1)
                            .Line(50, 0)
                            .Line(0, 60)
                            .Line(-50, -60)
                            .Change(true, 300, 300, 0, -1, 2)
                            .NewStyles(-1, -1, -1, Styles({Solid(0xFF0000FF, false)}), Styles({}), 1, 0)
                            .Change(true, 0, 0, -1, 1, -1)
                            .Line(40, 0)
                            .Curve(0, 40, -40, 0)
                            .Line(0, -40)
                            .End();
  Load(ShapeTag(22, 9, Styles({Solid(0xFF112233, false)}),
                Styles({Line(40, 0xFF445566, false), Line(20, 0xFF445566, false)}), records));
  ShapeCharacterDef* shape = Shape(9);
  ASSERT_NE(shape, nullptr);
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
  Render::RectF r;
  shape->GetBounds(&r);
  EXPECT_EQ(r, Render::RectF(-100, -100, 500, 500));
  // The last case lies inside the tag's bounds but beyond x = 170, so it shows that point tests
  // use the provider's bounds. The curve passes through (30, 30) at its middle, which leaves (35,
  // 35) outside the fill.
  struct Case {
    float X, Y;
    bool InBounds, InFill;
  } cases[] = {
      {140, 210, true, true},     // in the triangle
      {110, 250, true, false},    // beside its long edge
      {165, 275, true, false},    // within half the line width of a corner
      {10, 10, true, true},       // in the second layer's fill
      {35, 35, true, false},      // past its curve
      {200, 100, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape->PointTest(Render::PointF(c.X, c.Y), 0), c.InBounds) << c.X << "," << c.Y;
    EXPECT_EQ(shape->PointTest(Render::PointF(c.X, c.Y), kPointTest_Exact), c.InFill) << c.X << "," << c.Y;
  }
  const Render::ShapeMeshProvider* provider = static_cast<Render::ShapeMeshProvider*>(shape->GetMeshProvider());
  ASSERT_NE(provider, nullptr);
  // The triangle widened by half its 40-twip line; the second layer.
  EXPECT_EQ(provider->GetIdentityBounds(), Render::RectF(0, 0, 170, 280));
  ASSERT_EQ(provider->GetLayerCount(), 3u);
  // The triangle gives a fill layer and a line layer, both with first fill 0, and the second part
  // gives a fill layer with first fill 1. That makes three layers but two fill keys.
  const UInt32 expected[3][3] = {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}};  // first fill, fill count, line style
  for (UInt32 i = 0; i < 3; ++i) {
    const Render::ShapeLayer& layer = provider->GetLayer(i);
    EXPECT_EQ(layer.FirstFill, expected[i][0]) << i;
    EXPECT_EQ(layer.FillCount, expected[i][1]) << i;
    EXPECT_EQ(layer.LineStyle, expected[i][2]) << i;
  }
  ASSERT_EQ(provider->GetFillKeyCount(), 2u);
  EXPECT_EQ(provider->GetFillKeys()[0], 0u);
  EXPECT_EQ(provider->GetFillKeys()[1], 0u);
}

TEST_F(ShapeLoadTest, ExtendedFillCountsDependOnTheTag) {
  // DefineShape: a count byte of 0xFF means 255 styles.
  SwfWriter many;
  // The bytes after the count are the first style, four zeros. A reader that took 0xFF as the
  // extended mark here would see a count of 0 instead of 255 styles.
  many.U8(0xFF);
  for (int i = 0; i < 255; ++i) many.Raw(Solid(uint32_t(i), false));
  Load(Ambrel::Test::Concat({ShapeTag(2, 1, many.GetBytes(), Styles({}), ShapeRecords(0, 0).End()),
                     ShapeTag(22, 2, Styles({Solid(9, false), Solid(8, false)}, true), Styles({}),
                              ShapeRecords(0, 0).End())}));
  ASSERT_NE(Data(1), nullptr);
  EXPECT_EQ(Data(1)->GetFillStyleCount(), 255u);
  ASSERT_NE(Data(2), nullptr);
  EXPECT_EQ(Data(2)->GetFillStyleCount(), 2u);
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

// SwfShapeData - Styles

TEST_F(ShapeLoadTest, LineStyle2ReadsJoinCapsAndFill) {
  // flags words as stored: first byte start cap / join / fill / scale bits.
  const Bytes miter = SwfWriter().U16(20).U8(0x20 | 0x04 | 0x02 | 0x01).U8(0xFB).U16(0x280).Rgba(0x80112233).GetBytes();
  // No miter join, so there is no miter field between the flags and the colour.
  const Bytes round = SwfWriter().U16(30).U8(0x40 | 0x01).U8(0x02).Rgba(0x80112233).GetBytes();
  // Flag 0x08 puts a whole fill style where the colour would be: a linear gradient with two stops,
  // each a ratio byte and a colour.
  const Bytes filled = SwfWriter()
                           .U16(10)
                           .U8(0x08)
                           .U8(0)
                           .U8(0x10)
                           .Matrix(false, 0, 0, false, 0, 0, 0, 0)
                           .U8(2)
                           .U8(0)
                           .Rgba(0xFF0000FF)
                           .U8(255)
                           .Rgba(0xFFFF0000)
                           .GetBytes();
  Load(ShapeTag(83, 3, Styles({}), Styles({miter, round, filled}), ShapeRecords(0, 0).End()));
  SwfShapeDataWithStyles* data = Data(3);
  ASSERT_NE(data, nullptr);
  Render::RectF edges;
  data->GetEdgeBounds(&edges);
  // Code 83 stores its own edge bounds, here 0..400, apart from the shape bounds of -100..500.
  EXPECT_EQ(edges, Render::RectF(0, 0, 400, 400));
  ASSERT_EQ(data->GetLineStyleCount(), 3u);
  Render::LineStyle s;
  data->GetLineStyle(1, &s);
  // The miter limit is stored in 8.8 fixed point: 0x280 / 256 = 2.5.
  EXPECT_EQ(s.MiterFactor, 2.5f);
  // Both no-scale bits drop pixel hinting; reserved and no-close bits go.
  EXPECT_EQ(s.Flags, 0x20u | 0x04 | 0x02 | 0x300);
  EXPECT_EQ(s.Color, 0x80112233u);
  data->GetLineStyle(2, &s);
  // The record has no miter limit, so the style keeps 3.
  EXPECT_EQ(s.MiterFactor, 3.0f);
  // A single no-scale bit is set here, so the hinting bit 0x01 stays. In the first style both were
  // set and it was dropped.
  EXPECT_EQ(s.Flags, 0x40u | 0x01 | 0x200);
  data->GetLineStyle(3, &s);
  ASSERT_TRUE(s.pFill);
  ASSERT_TRUE(s.pFill->pGradient);
  EXPECT_EQ(s.pFill->pGradient->GetRecordCount(), 2u);
  // A line with a gradient also gets a plain colour, that of the first stop.
  EXPECT_EQ(s.Color, 0xFF0000FFu);
}

TEST_F(ShapeLoadTest, GradientHeaderGivesSpreadAndInterpolation) {
  // The header byte: spread in bits 6-7, interpolation in bits 4-5, the
  // stop count below.
  auto gradient = [](uint32_t header) {
    return SwfWriter()
        .U8(0x10)
        .Matrix(false, 0, 0, false, 0, 0, 0, 0)
        .U8(header)
        .U8(0)
        .Rgba(0xFF0000FF)
        .U8(255)
        .Rgba(0xFFFF0000)
        .GetBytes();
  };
  const struct {
    uint32_t Header;
    UInt8 Spread;
    bool LinearRGB;
  } cases[] = {
      {0x02, Render::GradientData::kSpreadPad, false},
      {0x42, Render::GradientData::kSpreadReflect, false},
      {0x82, Render::GradientData::kSpreadRepeat, false},
      {0x52, Render::GradientData::kSpreadReflect, true},
  };
  // Code 32 reads colours with alpha, which matches the stops written above. Header 0x52 is spread
  // 1, interpolation 1 and 2 stops.
  Load(ShapeTag(32, 3,
                Styles({gradient(cases[0].Header), gradient(cases[1].Header), gradient(cases[2].Header),
                        gradient(cases[3].Header)}),
                Styles({}), ShapeRecords(0, 0).End()));
  SwfShapeDataWithStyles* data = Data(3);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetFillStyleCount(), 4u);
  for (UInt32 i = 0; i < 4; ++i) {
    Render::FillStyle s;
    data->GetFillStyle(i + 1, &s);
    ASSERT_TRUE(s.pFill && s.pFill->pGradient) << i;
    EXPECT_EQ(s.pFill->pGradient->GetSpreadMode(), cases[i].Spread) << i;
    EXPECT_EQ(s.pFill->pGradient->IsLinearRGB(), cases[i].LinearRGB) << i;
    EXPECT_EQ(s.pFill->pGradient->GetRecordCount(), 2u) << i;
  }
}

TEST(SwfShapeStyles, GradientFillMatrixMapsTheGradientSquare) {
  struct Case {
    const char* name;
    Render::Matrix2D m;
    UInt8 type;
    Render::Matrix2D want;
  };
  // The gradient square is 32768 units wide and centred on 0, so x * s + 0.5 maps -16384..16384 to
  // 0..1.
  const float s = 1.0f / 32768.0f;
  // The result undoes the fill matrix and then maps the square. With scale 2 and offset 100, x
  // becomes (x - 100) / 2 * s + 0.5, so the offset is 0.5 - 50 * s. A linear gradient gets no 0.5
  // in y. In the singular case 3276.8 * s = 0.1, so x has 0.4, and 6553.6 * s = 0.2, so y has
  // -0.2.
  const Case cases[] = {
      {"linear identity", Render::Matrix2D(), 0x10, Render::Matrix2D(s, 0, 0, s, 0.5f, 0.0f)},
      {"radial identity", Render::Matrix2D(), 0x12, Render::Matrix2D(s, 0, 0, s, 0.5f, 0.5f)},
      {"scaled and moved", Render::Matrix2D(2, 0, 0, 4, 100, 200), 0x13,
       Render::Matrix2D(s / 2, 0, 0, s / 4, 0.5f - 50 * s, 0.5f - 50 * s)},
      // A singular matrix is undone by its translation only.
      {"singular", Render::Matrix2D(0, 0, 0, 0, 3276.8f, 6553.6f), 0x10,
       Render::Matrix2D(s, 0, 0, s, 0.4f, -0.2f)},
  };
  for (const Case& c : cases) {
    Render::Matrix2D g;
    MakeGradientFillMatrix(c.m, c.type, &g);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(g.M[r][k], c.want.M[r][k], 1e-6) << c.name << " " << r << k;
  }
}

TEST_F(ShapeLoadTest, MissingBitmapsShowTheMissingColourAndLogUnlessFFFF) {
  // The warning about a missing image goes to the global log, not to the log state of the job, so
  // this test needs a second recorder.
  RecordingLog global;
  GlobalLogScope scope(&global);
  Load(ShapeTag(32, 4, Styles({Bitmap(0x41, 0xFFFF), Bitmap(0x40, 77)}), Styles({}), ShapeRecords(0, 0).End()));
  SwfShapeDataWithStyles* data = Data(4);
  ASSERT_NE(data, nullptr);
  for (UInt32 i = 1; i <= 2; ++i) {
    Render::FillStyle f;
    data->GetFillStyle(i, &f);
    EXPECT_EQ(f.Color, kMissingImageColor);
    EXPECT_FALSE(f.pFill);
  }
  EXPECT_EQ(global.Texts, std::vector<std::string>{"An image with resource id 77 is not found in resource table."});
  EXPECT_EQ(global.Ids, std::vector<UInt32>{kMsg_Warning});
  // Both fills fell back to a plain colour, so the shape does not count as having images.
  EXPECT_EQ(data->GetFlags() & kShapeFlag_HasImages, 0);
}

TEST_F(ShapeLoadTest, ImportedBitmapsKeepTheirBindingAndRepeatingOnesAreCollected) {
  ImageKeySet repeating;
  // The job fills this set while it loads, so it must be set before Load.
  mJob->SetRepeatingFillImages(&repeating);
  Load(Ambrel::Test::Concat({ImportTag(30, "a"), ImportTag(31, "b"),
                     ShapeTag(32, 4, Styles({Bitmap(0x41, 30), Bitmap(0x42, 31)}), Styles({}),
                              ShapeRecords(0, 0).End())}));
  SwfShapeDataWithStyles* data = Data(4);
  ASSERT_NE(data, nullptr);
  Render::FillStyle clipped, repeated;
  data->GetFillStyle(1, &clipped);
  data->GetFillStyle(2, &repeated);
  ASSERT_TRUE(clipped.pFill && repeated.pFill);
  // Until the import is resolved the fill keeps its binding and also carries the missing colour.
  EXPECT_EQ(clipped.Color, kMissingImageColor);
  EXPECT_EQ(clipped.pFill->BindIndex, 0u);
  EXPECT_EQ(clipped.pFill->FillMode, 3);
  EXPECT_EQ(repeated.pFill->BindIndex, 1u);
  EXPECT_EQ(repeated.pFill->FillMode, 0);
  EXPECT_EQ(data->GetFlags(), kShapeFlag_WithStyles | kShapeFlag_HasImages | kShapeFlag_UnresolvedImages);
  // Fill type 0x42 repeats, so its bind index 1 is collected; the clipped image at index 0 is not.
  EXPECT_EQ(repeating.Keys.GetSize(), 1u);
  EXPECT_NE(repeating.Keys.Get(1u), nullptr);
  EXPECT_TRUE(Shape(4)->HasUnresolvedImages());
}

TEST_F(ShapeLoadTest, StyleIndicesPastTheStylesReadAsNoneAndLogOnce) {
  // Two bits can hold indices up to 3 while the tag has one fill and one line. Four of the five
  // indices written are out of range, yet one message is expected.
  const Bytes records = ShapeRecords(2, 2).Change(true, 0, 0, 2, 3, 3).Line(10, 10).Change(false, 0, 0, 1, 3, -1).Line(5, 0).End();
  Load(ShapeTag(22, 9, Styles({Solid(1, false)}), Styles({Line(1, 2, false)}), records));
  ASSERT_NE(Data(9), nullptr);
  std::vector<Path> paths = Walk(Data(9));
  ASSERT_EQ(paths.size(), 2u);
  // An index out of range becomes 0 by itself and the path is kept; in the second path the valid
  // fill 1 survives beside the bad one.
  EXPECT_EQ(std::vector<UInt32>(paths[0].Styles, paths[0].Styles + 3), (std::vector<UInt32>{0, 0, 0}));
  EXPECT_EQ(std::vector<UInt32>(paths[1].Styles, paths[1].Styles + 3), (std::vector<UInt32>{1, 0, 0}));
  ASSERT_EQ(mLog.Texts.size(), 1u);
  EXPECT_NE(mLog.Texts[0].find("dir/shape.swf"), std::string::npos);
  EXPECT_EQ(mLog.Ids[0], kMsg_Warning);
}

// SwfShapeData - Corrupted data

TEST_F(ShapeLoadTest, CorruptedShapesAreLoggedAndLeftEmpty) {
  struct Case {
    const char* name;
    Bytes fills, lines, records;
  };
  // Records whose end record lies past the tag.
  Bytes cut = SquareRecords();
  // The tag length is taken from the shortened bytes, so the tag itself is well formed and the
  // records run out inside it.
  cut.resize(cut.size() - 2);
  // A new-styles record whose arrays claim more than the data holds.
  SwfWriter w;
  // One fill bit, then a new-styles flag and an array that claims 200 fills. They would take 800
  // bytes, and 4 follow.
  w.U8(0x10).Bits(0, 1).Bits(0x10, 5).Align().U8(200).U8(0).Rgb(1);
  const Case cases[] = {
      {"records past the tag", Styles({Solid(1, false)}), Styles({}), cut},
      {"style array past the data", Styles({}), Styles({}), w.GetBytes()},
      {"no records at all", Styles({}), Styles({}), Bytes()},
  };
  for (const Case& c : cases) {
    // The fixture has already run SetUp once; this replaces its objects so that each case gets a
    // new movie in which id 3 is free.
    SetUp();
    Load(ShapeTag(22, 3, c.fills, c.lines, c.records));
    SwfShapeDataWithStyles* data = Data(3);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(Count(kCorrupted), 1) << c.name;
    // A corrupted shape is still registered, but its records are replaced by two bytes that hold
    // no path.
    EXPECT_EQ(data->GetRecordSize(), 2u) << c.name;
    EXPECT_EQ(data->GetRecords()[0], 0) << c.name;
    // Styles that were read before the fault was found are dropped too, as in the first case with
    // its one good fill.
    EXPECT_EQ(data->GetFillStyleCount() + data->GetLineStyleCount(), 0u) << c.name;
    EXPECT_TRUE(Walk(data).empty()) << c.name;
    // TearDown leaves the log as it is, and without this the count would carry into the next case.
    mLog.Texts.clear();
    mLog.Ids.clear();
    TearDown();
  }
}

TEST_F(ShapeLoadTest, RecordDataMustStayBelowTwoMebibytes) {
  for (UInt32 size : {0x1FFFFFu, 0x200000u}) {
    SetUp();
    Bytes records = ShapeRecords(0, 0).Change(true, 1, 1, -1, -1, -1).Line(3, 4).End();
    // Zero bytes after the end record pad the data. The walk stops at the end record, so there is
    // still one path, but the padding counts towards the stored size.
    records.resize(size, 0);
    Load(ShapeTag(22, 3, Styles({}), Styles({}), records));
    SwfShapeDataWithStyles* data = Data(3);
    ASSERT_NE(data, nullptr);
    // The limit itself is refused: 2097151 bytes load and 2097152 do not.
    if (size < SwfShapeData::kMaxRecordBytes) {
      EXPECT_EQ(Count(kCorrupted), 0);
      EXPECT_EQ(data->GetRecordSize(), size);
      EXPECT_EQ(Walk(data).size(), 1u);
    } else {
      EXPECT_EQ(Count(kCorrupted), 1);
      EXPECT_TRUE(Walk(data).empty());
    }
    mLog.Texts.clear();
    TearDown();
  }
}

// Each rewrite moves only what was read since the last one: many
// new-styles records over a large shape load in one pass.
TEST_F(ShapeLoadTest, ManyNewStylesRecordsAreRewrittenInOnePass) {
  // One index bit is enough for 40001 fills, because each new array counts from 1 again and the
  // base in its marker does the rest.
  const int kLayers = 40000;
  ShapeRecords records(1, 0);
  records.Change(true, 0, 0, 1, -1, -1).Line(10, 0);
  // Each array is 5 bytes and its marker 4, so the bytes after it have to move. Moving the whole
  // remainder for each record would make the time grow with the square of the layer count.
  for (int i = 0; i < kLayers; ++i) records.NewStyles(1, -1, -1, Styles({Solid(uint32_t(i), false)}), Styles({}), 1, 0).Line(0, 10);
  Load(ShapeTag(22, 3, Styles({Solid(1, false)}), Styles({}), records.End()));
  SwfShapeDataWithStyles* data = Data(3);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Count(kCorrupted), 0);
  ASSERT_EQ(data->GetFillStyleCount(), UInt32(kLayers + 1));
  std::vector<Path> paths;
  Render::ShapePosInfo pos;
  Path p;
  // Walk would stop after 1001 paths, so this loop reads the path heads and skips their edges.
  while ((p.Answer = data->ReadPathInfo(&pos, p.Start, p.Styles)) != Render::kPath_End) {
    paths.push_back(p);
    data->SkipPathData(&pos);
  }
  ASSERT_EQ(paths.size(), size_t(kLayers + 1));
  EXPECT_EQ(paths.back().Styles[0], UInt32(kLayers + 1));
  EXPECT_EQ(paths.back().Answer, Render::kPath_NewShape);
}

TEST_F(ShapeLoadTest, ShapesInsideSpritesAreParsedButNotRegistered) {
  // The loader table is shared by the whole process, so it is saved here and put back right after
  // Load. The checks come after that, so a failing one cannot leave code 50 registered for other
  // tests.
  TagLoaderTable saved = *GetTagLoaderTable();
  // Code 50 switches to a sprite timeline and back.
  RegisterTagLoader(50, [](MovieLoadJob* job, const TagInfo&) {
    // The tag body is one byte: nonzero selects the sprite timeline, 0 the main one.
    job->SetTimelineIndex(job->GetStream()->ReadU8() ? MovieLoadJob::kTimeline_Sprite : MovieLoadJob::kTimeline_Main);
  });
  const Bytes toSprite = SwfWriter().Tag(50, SwfWriter().U8(1)).GetBytes();
  const Bytes toMain = SwfWriter().Tag(50, SwfWriter().U8(0)).GetBytes();
  Load(Ambrel::Test::Concat({toSprite, ShapeTag(2, 11, Styles({}), Styles({}), SquareRecords()), toMain,
                     ShapeTag(2, 12, Styles({}), Styles({}), SquareRecords())}));
  *GetTagLoaderTable() = saved;
  EXPECT_EQ(Shape(11), nullptr);
  // Shape 12 uses the same records on the main timeline, so the missing shape 11 is due to the
  // timeline and not to its data.
  EXPECT_NE(Shape(12), nullptr);
}

// SwfShapeData - Copies

TEST_F(ShapeLoadTest, ClonesOwnTheirComplexFillsAndResolveWithoutTouchingTheSource) {
  // Two LINESTYLE2 records filled with imported bitmaps.
  auto filledLine = [](uint32_t id) {
    return SwfWriter().U16(20).U8(0x08).U8(0).Raw(Bitmap(0x41, id)).GetBytes();
  };
  Load(Ambrel::Test::Concat({ImportTag(30, "a"), ShapeTag(83, 4, Styles({Bitmap(0x40, 30)}),
                                                  Styles({filledLine(30), filledLine(30)}), SquareRecords())}));
  SwfShapeDataWithStyles* data = Data(4);
  ASSERT_NE(data, nullptr);
  // Clone returns a reference that the caller owns, so it is adopted rather than shared.
  Ptr<SwfShapeDataWithStyles> copy = Ptr<SwfShapeDataWithStyles>::Adopt(static_cast<SwfShapeDataWithStyles*>(data->Clone()));
  ASSERT_TRUE(copy);
  // The copy shares the record bytes with its source; the fills below are separate objects because
  // resolving changes them.
  EXPECT_EQ(copy->GetRecords(), data->GetRecords());
  EXPECT_EQ(copy->GetFlags(), data->GetFlags());
  ASSERT_EQ(copy->GetLineStyleCount(), 2u);
  const Render::LineStyle* src = data->GetLineStyles();
  const Render::LineStyle* dst = copy->GetLineStyles();
  ASSERT_TRUE(src[0].pFill && src[1].pFill && dst[0].pFill && dst[1].pFill);
  EXPECT_NE(dst[0].pFill.Get(), src[0].pFill.Get());
  EXPECT_NE(dst[1].pFill.Get(), src[1].pFill.Get());
  // The two lines were written alike, but each must have its own fill object in the copy as well.
  EXPECT_NE(dst[0].pFill.Get(), dst[1].pFill.Get());
  EXPECT_NE(copy->GetFillStyles()[0].pFill.Get(), data->GetFillStyles()[0].pFill.Get());

  // Nothing is bound at the index: the copy's fills go, the source keeps its own.
  ResourceBindTable table(Memory::GetGlobalHeap());
  // The import got bind index 0 and the table is empty, so the lookup finds nothing and each fill
  // gives way to the missing colour.
  copy->ResolveImages(&table);
  EXPECT_FALSE(copy->GetFillStyles()[0].pFill);
  EXPECT_EQ(copy->GetFillStyles()[0].Color, kMissingImageColor);
  EXPECT_FALSE(copy->GetLineStyles()[1].pFill);
  EXPECT_EQ(copy->GetLineStyles()[1].Color, kMissingImageColor);
  ASSERT_TRUE(data->GetFillStyles()[0].pFill);
  EXPECT_EQ(data->GetFillStyles()[0].pFill->BindIndex, 0u);
}

TEST(SwfShapeDataEmpty, NewShapesAreEmptyAndKeepTheEmptyBounds) {
  Ptr<SwfShapeData> shapes[] = {Ptr<SwfShapeData>::Adopt(new SwfShapeData),
                                Ptr<SwfShapeData>::Adopt(new SwfShapeDataNoStyles),
                                Ptr<SwfShapeData>::Adopt(new SwfShapeDataWithStyles)};
  for (const Ptr<SwfShapeData>& shape : shapes) {
    EXPECT_EQ(shape->GetPathCount(), 0u);
    Render::RectF r;
    ComputeShapeBounds(shape.Get(), &r);
    EXPECT_EQ(r, Render::EmptyBoundsRect());
    Render::ShapePosInfo pos;
    float c[6];
    UInt32 styles[3];
    EXPECT_EQ(shape->ReadPathInfo(&pos, c, styles), Render::kPath_End);
    // Asking again after the end must give the end again, and so must asking for an edge.
    EXPECT_EQ(shape->ReadPathInfo(&pos, c, styles), Render::kPath_End);
    EXPECT_EQ(shape->ReadEdge(&pos, c), Render::kEdge_End);
  }
}

// Edge deltas summed past the 32-bit range wrap instead of overflowing.
TEST(SwfShapeDataWalk, CoordinatesSummedPastTheIntegerRangeWrap) {
  // The largest 31-bit signed start and the largest 17-bit step. 1073741823 + 16400 * 65535 =
  // 2148515823, which is past 2147483647; the sum first crosses it at edge 16385.
  const int kTop = 0x3FFFFFFF, kStep = 65535, kEdges = 16400;
  ShapeRecords records(1, 0);
  records.Change(true, kTop, 0, 1, -1, -1);
  for (int i = 0; i < kEdges; ++i) records.Line(kStep, 0);
  const Bytes bytes = records.End();
  Ptr<SwfShapeData> shape = Ptr<SwfShapeData>::Adopt(new SwfShapeDataNoStyles);
  shape->SetRecords(bytes.data(), UInt32(bytes.size()), 0);
  ASSERT_EQ(shape->GetRecordSize(), bytes.size());
  const std::vector<Path> paths = Walk(shape.Get());
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].Edges.size(), size_t(kEdges));
  const SInt64 last = SInt64(kTop) + SInt64(kStep) * kEdges;
  // The expected value is summed in 64 bits and then cut to 32, so the test itself has no signed
  // overflow. 2148515823 becomes -2146451473.
  EXPECT_EQ(paths[0].Edges.back()[0], float(SInt32(UInt32(UInt64(last)))));
  Render::RectF r;
  ComputeShapeBounds(shape.Get(), &r);
  // The written coordinates are all 0 or more, so a negative bound shows that the bounds pass
  // wraps in the same way as the walk.
  EXPECT_LT(r.x1, 0.0f);
}

// Fields of every width the records allow (edges of 2 to 17 bits, moves up
// to 31, fill and line indices of up to 15) read back at every bit offset;
// the same records cut at every length still end at an end record.
TEST(SwfShapeDataWalk, FieldsOfEveryWidthReadBackAndCutRecordsEnd) {
  ShapeRecords records(15, 15);
  std::vector<Path> expected;
  SInt32 x = 0, y = 0;
  // Writes a move and opens the matching expected path. Later edges go to the last expected path,
  // and x and y follow the pen in integers.
  auto begin = [&](int mx, int my, int fill, int line) {
    records.Change(true, mx, my, fill, -1, line);
    x = mx;
    y = my;
    expected.push_back(Path{Render::kPath_Path, {UInt32(fill), 0, UInt32(line)}, {float(mx), float(my)}, {}});
  };
  // At this size a float cannot hold each integer, so the expected points are summed as integers
  // and turned into floats last; summing floats would drift from the walk's result.
  begin(-(1 << 29), (1 << 29) - 1, 0x7FFF, 1);
  for (unsigned bits = 2; bits <= 17; ++bits) {
    // The extremes of a signed field of this width, which force the writer to use exactly that
    // many bits: 1 and -2 for 2 bits, 65535 and -65536 for 17.
    const int top = (1 << (bits - 1)) - 1, bottom = -(1 << (bits - 1));
    records.Line(top, bottom);
    x += top, y += bottom;
    expected.back().Edges.push_back({float(x), float(y)});
    records.Line(0, bottom);
    y += bottom;
    expected.back().Edges.push_back({float(x), float(y)});
    // The control point is at (x + bottom, y + top) and the end at one top further in x and 1 in
    // y, so the pen ends at x - 1, y + top + 1.
    records.Curve(bottom, top, top, 1);
    expected.back().Edges.push_back({float(x + bottom), float(y + top), float(x + bottom + top), float(y + top + 1)});
    x += bottom + top, y += top + 1;
  }
  begin(5, -3, 1, 0x7FFF);
  records.Line(-7, 0);
  expected.back().Edges.push_back({-2, -3});
  const Bytes bytes = records.End();

  // A shape without styles has no counts to check indices against, so 0x7FFF comes back as
  // written.
  Ptr<SwfShapeData> shape = Ptr<SwfShapeData>::Adopt(new SwfShapeDataNoStyles);
  shape->SetRecords(bytes.data(), UInt32(bytes.size()), 0);
  const std::vector<Path> paths = Walk(shape.Get());
  ASSERT_EQ(paths.size(), expected.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i].Answer, expected[i].Answer) << i;
    EXPECT_EQ(std::vector<UInt32>(paths[i].Styles, paths[i].Styles + 3),
              std::vector<UInt32>(expected[i].Styles, expected[i].Styles + 3)) << i;
    EXPECT_EQ(paths[i].Start[0], expected[i].Start[0]) << i;
    EXPECT_EQ(paths[i].Start[1], expected[i].Start[1]) << i;
    EXPECT_EQ(paths[i].Edges, expected[i].Edges) << i;
  }
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    // A copy of exactly cut bytes, so that a read past them is caught.
    std::vector<UInt8> part(bytes.begin(), bytes.begin() + cut);
    // part lives for one pass of the loop, so the records are set again before each walk.
    shape->SetRecords(part.data(), UInt32(cut), 0);
    // A cut may lose paths but must not invent any. Reaching this check also shows that the walk
    // ended.
    EXPECT_LE(Walk(shape.Get()).size(), expected.size()) << cut;
  }
}
