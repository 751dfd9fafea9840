/*
 * Builds morph shape tags byte by byte, loads them as a small movie and checks the resulting
 * definition: its start and end shapes, the blend between them, hit tests, styles and handling of
 * bad input. ShapeRecords writes the edge bits, Square and SolidStyles supply ready parts, and
 * MorphTag joins them behind a header whose offset locates the end edges. LoadMorph runs the
 * finished tag through the fixture's Load, and Morph then fetches the definition by its id. Where
 * a shape is filled, its start edges pick the fill and its end edges carry geometry alone, hence
 * Square's withFill argument.
 */
#include "movie/load/MorphShapeDef.h"

#include "kernel/MemoryFile.h"
#include "movie/load/CharacterTagLoaders.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/movie/load/TagLoadFixture.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::MorphShapeDef;
using Vyx::MovieData;
using Vyx::MovieDataContent;
using Vyx::MovieLoadJob;
using Vyx::ResourceHandle;

namespace {

// The two codes lead to different bodies: 84 adds two more rectangles and a flag byte to the
// header, and has its own line style layout and reading of the gradient byte. The code given to
// MorphTag must match the one given to LoadMorph.
enum : uint32_t {
  kDefineMorphShape = 46,
  kDefineMorphShape2 = 84,
};

const UInt32 kMissing = 0xFFA7DD39u;

// SHAPE records with one fill bit (or none) and no line bits.
class ShapeRecords {
 public:
  // Two four-bit widths open the records: fill index bits, then line index bits. With one fill
  // bit, only the fill indexes 0 and 1 can be written.
  explicit ShapeRecords(bool fillBits) : mFillBits(fillBits) { mW.Bits(fillBits ? 1 : 0, 4).Bits(0, 4); }
  // A style change: a move when move, fill 0 when fill > 0.
  ShapeRecords& Change(bool move, int32_t x, int32_t y, uint32_t fill) {
    // With neither a move nor a written fill the record would be six zero bits, the same as End,
    // so a call needs at least one of them.
    const bool hasFill = mFillBits && fill > 0;
    // Order of the bits: record type 0, new styles, line style, fill 1, fill 0, move. The values
    // follow in another order, the move first and the fill index after it.
    mW.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(hasFill, 1).Bits(move, 1);
    if (move) {
      const unsigned n = SwfWriter::SignedWidth({x, y});
      mW.Bits(n, 5).SBits(x, n).SBits(y, n);
    }
    if (hasFill) mW.Bits(fill, 1);
    return *this;
  }
  ShapeRecords& Line(int32_t dx, int32_t dy) {
    // The width is stored less 2 in four bits, so it cannot be under 2; a width of 9 is written as
    // 7. The general line form with both deltas is used even when one of them is zero.
    const unsigned n = std::max(2u, SwfWriter::SignedWidth({dx, dy}));
    mW.Bits(1, 1).Bits(1, 1).Bits(n - 2, 4).Bits(1, 1).SBits(dx, n).SBits(dy, n);
    return *this;
  }
  ShapeRecords& Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
    // The control point is relative to the pen and the anchor to the control point. From (200, 0),
    // the deltas (100, 100) and (-100, 100) give control (300, 100) and anchor (200, 200).
    const unsigned n = std::max(2u, SwfWriter::SignedWidth({cdx, cdy, adx, ady}));
    mW.Bits(1, 1).Bits(0, 1).Bits(n - 2, 4).SBits(cdx, n).SBits(cdy, n).SBits(adx, n).SBits(ady, n);
    return *this;
  }
  SwfWriter::Bytes End() {
    // Six zero bits end the records. The padding to a full byte matters, since the next edges
    // start on a byte and the tag's offset counts bytes.
    mW.Bits(0, 6);
    return SwfWriter().Raw(mW.Align().GetBytes()).GetBytes();
  }

 private:
  bool mFillBits;
  SwfWriter mW;
};

// An axis-aligned square at (x, y) with side size, filled with style 1
// when withFill.
SwfWriter::Bytes Square(int32_t x, int32_t y, int32_t size, bool withFill) {
  return ShapeRecords(withFill)
      .Change(true, x, y, withFill ? 1 : 0)
      .Line(size, 0)
      .Line(0, size)
      .Line(-size, 0)
      .Line(0, -size)
      .End();
}

// One DefineMorphShape(2) body: the styles bytes come ready; the Offset
// is computed unless given.
SwfWriter MorphTag(uint32_t code, uint16_t id, const SwfWriter::Bytes& styles, const SwfWriter::Bytes& startEdges,
                   const SwfWriter::Bytes& endEdges, int64_t offset = -1) {
  SwfWriter w;
  // These rectangles are the same whatever edges follow. The bounds that the tests expect come
  // from the edges instead: the curve test wants 0..250 by 0..200 at ratio 1, not the 100..500
  // written here.
  w.U16(id).Rect(0, 200, 0, 200).Rect(100, 500, 100, 500);
  if (code == kDefineMorphShape2) w.Rect(0, 200, 0, 200).Rect(100, 500, 100, 500).U8(0);
  // Counted from the byte after this field to the first end edge. SolidStyles takes 11 bytes, so
  // with a start square of n bytes the offset is 11 + n. The parameter is 64 bits wide so that -1
  // can mean computed while 0xFFFFFFFF stays usable as a value.
  w.U32(offset >= 0 ? uint32_t(offset) : uint32_t(styles.size() + startEdges.size()));
  w.Raw(styles).Raw(startEdges).Raw(endEdges);
  return w;
}

// One solid morph fill (start, end) and no lines.
SwfWriter::Bytes SolidStyles(uint32_t startColor, uint32_t endColor) {
  return SwfWriter().U8(1).U8(0x00).Rgba(startColor).Rgba(endColor).U8(0).GetBytes();
}

class MorphShapeDefTest : public Test::TagLoadFixture {
 protected:
  void LoadMorph(const SwfWriter& tag, uint32_t code = kDefineMorphShape) {
    SwfWriter body;
    body.Tag(code, tag).EndTag();
    Load(body);
  }

  MorphShapeDef* Morph(UInt32 id) const { return ResourceOfType<MorphShapeDef>(id, Vyx::kResourceType_ShapeDef); }
};

// Indexes start at 1, as in the shape records: with three fills, the last is index 3.
Render::FillStyle Fill(const Vyx::SwfShapeData* shape, UInt32 index) {
  Render::FillStyle style;
  shape->GetFillStyle(index, &style);
  return style;
}
Render::LineStyle Line(const Vyx::SwfShapeData* shape, UInt32 index) {
  Render::LineStyle style;
  shape->GetLineStyle(index, &style);
  return style;
}

// MorphShapeDef - Shapes and geometry

TEST_F(MorphShapeDefTest, SolidMorphReadsBothShapesAndBlendsTheirBounds) {
  LoadMorph(MorphTag(kDefineMorphShape, 8, SolidStyles(0xFF112233, 0x80445566), Square(0, 0, 200, true),
                     Square(100, 100, 400, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  EXPECT_EQ(morph->GetId(), 8u);
  EXPECT_EQ(morph->GetCharacterType(), 1u);
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
  const Vyx::SwfShapeDataWithStyles* start = morph->GetStartShape();
  const Vyx::SwfShapeDataWithStyles* end = morph->GetEndShape();
  ASSERT_NE(start, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(morph->GetShapeData(), start);
  EXPECT_EQ(start->GetPathCount(), 1u);
  EXPECT_EQ(end->GetPathCount(), 1u);
  ASSERT_EQ(start->GetFillStyleCount(), 1u);
  ASSERT_EQ(end->GetFillStyleCount(), 1u);
  EXPECT_EQ(Fill(start, 1).Color, 0xFF112233u);
  EXPECT_EQ(Fill(end, 1).Color, 0x80445566u);
  EXPECT_EQ(Fill(start, 1).pFill.Get(), nullptr);

  Render::RectF r;
  morph->GetMorphBounds(&r, 0.0f);
  EXPECT_EQ(r, Render::RectF(0, 0, 200, 200));
  morph->GetMorphBounds(&r, 1.0f);
  EXPECT_EQ(r, Render::RectF(100, 100, 500, 500));
  // Each edge of the bounds moves on its own: at 0.5 the near corner is 0 + 100 x 0.5 = 50 and the
  // far one 200 + 300 x 0.5 = 350.
  morph->GetMorphBounds(&r, 0.5f);
  EXPECT_EQ(r, Render::RectF(50, 50, 350, 350));
  morph->GetMorphBounds(&r, 0.25f);
  EXPECT_EQ(r, Render::RectF(25, 25, 275, 275));
  morph->GetBounds(&r);
  EXPECT_EQ(r, Render::RectF(0, 0, 200, 200));
}

// End edges carry only moves: a style change of the start shape without a
// move pairs with no end record, and a line meeting a curve blends as a
// curve.
TEST_F(MorphShapeDefTest, BlendPairsEdgesAcrossStyleChangesAndCurves) {
  SwfWriter styles;
  styles.U8(1).U8(0).Rgba(1).Rgba(2).U8(0);
  // Both outlines have four edges. The start is split into two paths by a style change after its
  // second edge, while the end runs on without a break, so the pairing must count edges and pass
  // over that change.
  const SwfWriter::Bytes start =
      ShapeRecords(true).Change(true, 0, 0, 1).Line(100, 0).Line(0, 100).Change(false, 0, 0, 1).Line(-100, 0).Line(0, -100).End();
  const SwfWriter::Bytes end =
      ShapeRecords(false).Change(true, 0, 0, 0).Line(200, 0).Curve(100, 100, -100, 100).Line(-200, 0).Line(0, -200).End();
  LoadMorph(MorphTag(kDefineMorphShape, 8, styles.GetBytes(), start, end));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->GetStartShape()->GetPathCount(), 2u);

  struct Path {
    float x, y;
    std::vector<std::vector<float>> edges;
  };
  const auto* provider = static_cast<const Render::ShapeMeshProvider*>(morph->GetMeshProvider());
  ASSERT_NE(provider->GetMorph(), nullptr);
  // Flattens the blended shape at one ratio into paths. Coordinates come back absolute: a line
  // fills two entries, its end point, and a curve four, control then anchor. A path's edges are
  // read up to kEdge_End before the next path is asked for.
  auto walk = [&](float ratio) {
    Render::MorphShapeView blend(provider->GetShapeData(), provider->GetMorph(), ratio);
    std::vector<Path> paths;
    Render::ShapePosInfo pos;
    pos.Pos = blend.GetStartingPos();
    float xy[2], coords[6];
    UInt32 st[3];
    while (blend.ReadPathInfo(&pos, xy, st) != Render::kPath_End) {
      paths.push_back({xy[0], xy[1], {}});
      UInt32 kind;
      while ((kind = blend.ReadEdge(&pos, coords)) != Render::kEdge_End)
        paths.back().edges.push_back(std::vector<float>(coords, coords + (kind == Render::kEdge_Line ? 2 : 4)));
    }
    return paths;
  };
  const std::vector<Path> atEnd = walk(1.0f);
  ASSERT_EQ(atEnd.size(), 2u);
  EXPECT_EQ(atEnd[0].x, 0.0f);
  EXPECT_EQ(atEnd[0].y, 0.0f);
  ASSERT_EQ(atEnd[0].edges.size(), 2u);
  EXPECT_EQ(atEnd[0].edges[0], (std::vector<float>{200, 0}));
  // The start's line (100,0)-(100,100) as a curve, blended fully into the
  // end's curve: control (300, 100), anchor (200, 200).
  EXPECT_EQ(atEnd[0].edges[1], (std::vector<float>{300, 100, 200, 200}));
  // The second path starts where the end shape's third edge does.
  EXPECT_EQ(atEnd[1].x, 200.0f);
  EXPECT_EQ(atEnd[1].y, 200.0f);
  ASSERT_EQ(atEnd[1].edges.size(), 2u);
  EXPECT_EQ(atEnd[1].edges[0], (std::vector<float>{0, 200}));
  EXPECT_EQ(atEnd[1].edges[1], (std::vector<float>{0, 0}));

  const std::vector<Path> atHalf = walk(0.5f);
  ASSERT_EQ(atHalf.size(), 2u);
  // Halfway between the start's control (100, 50), the middle of its line, and (300, 100) lies
  // (200, 75); the anchors (100, 100) and (200, 200) give (150, 150).
  EXPECT_EQ(atHalf[0].edges[1], (std::vector<float>{200, 75, 150, 150}));
  EXPECT_EQ(atHalf[1].x, 150.0f);
  EXPECT_EQ(walk(0.0f)[0].edges[1], (std::vector<float>{100, 50, 100, 100}));

  // The curve (200, 0) (300, 100) (200, 200) reaches x = 250 at t = 1/2.
  Render::RectF r;
  // The curve's extremum, not its control point, bounds it.
  morph->GetMorphBounds(&r, 1.0f);
  EXPECT_EQ(r, Render::RectF(0, 0, 250, 200));
}

TEST_F(MorphShapeDefTest, BoundsTestUsesRatioZeroAndTheExactTestTheBlendedShape) {
  LoadMorph(MorphTag(kDefineMorphShape, 8, SolidStyles(0xFF112233, 0xFF445566), Square(0, 0, 200, true),
                     Square(100, 100, 400, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  const UInt32 exact = Vyx::kPointTest_Exact;
  // Edges of the bounds belong to them.
  EXPECT_TRUE(morph->PointTest(Render::PointF(200, 200), 0));
  EXPECT_TRUE(morph->PointTest(Render::PointF(0, 100), 0));
  EXPECT_FALSE(morph->PointTest(Render::PointF(201, 100), 0));
  // At ratio 0.5 the shape spans 50..350; the bounds test stays at 0..200.
  EXPECT_FALSE(morph->PointTestAtRatio(Render::PointF(300, 300), 0, 0.5f));
  // Without the exact flag the ratio has no effect. (300, 300) lies in 50..350 but not in 0..200,
  // and (20, 20) the other way round, so the two points tell the tests apart in both directions.
  EXPECT_TRUE(morph->PointTestAtRatio(Render::PointF(300, 300), exact, 0.5f));
  EXPECT_TRUE(morph->PointTestAtRatio(Render::PointF(20, 20), 0, 0.5f));
  EXPECT_FALSE(morph->PointTestAtRatio(Render::PointF(20, 20), exact, 0.5f));
  EXPECT_TRUE(morph->PointTest(Render::PointF(20, 20), exact));
}

TEST_F(MorphShapeDefTest, PointTestsGoThroughAScale9Grid) {
  // Both squares are equal, so the blend at 0.5 is the same shape and PointTestAtRatio must agree
  // with PointTest.
  LoadMorph(MorphTag(kDefineMorphShape, 8, SolidStyles(0xFF112233, 0xFF445566), Square(0, 0, 150, true),
                     Square(0, 0, 150, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  // A container of bounds (0, 0)-(400, 400) doubled under the grid
  // (100, 100)-(300, 300): its margins keep 100 units on screen, so the
  // square's far corner (150, 150) is drawn at 100 + 50 x 3 = 250 and maps
  // to 125 in shape space.
  const Render::Scale9GridInfo grid(Render::RectF(100, 100, 300, 300), Render::Matrix2D(2, 0, 0, 2, 0, 0),
                                    Render::Matrix2D(), Render::RectF(0, 0, 400, 400));
  const UInt32 exact = Vyx::kPointTest_Exact;
  // The factor 3 is what remains for the middle: 800 units on screen less two margins of 100 leave
  // 600 for its 200 units. Points between 125 and 150, such as 130 and 140, are thus hit only
  // without the grid, while 125 itself still counts as inside.
  const struct {
    float x, y;
    UInt32 flags;
    bool plain, underGrid;
  } cases[] = {
      {120, 120, exact, true, true}, {130, 130, exact, true, false}, {140, 10, 0, true, false},
      {125, 125, 0, true, true},     {151, 10, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " flags " << c.flags);
    EXPECT_EQ(morph->PointTest(Render::PointF(c.x, c.y), c.flags), c.plain);
    EXPECT_EQ(morph->PointTest(Render::PointF(c.x, c.y), c.flags, nullptr, &grid), c.underGrid);
    EXPECT_EQ(morph->PointTestAtRatio(Render::PointF(c.x, c.y), c.flags, 0.5f, nullptr, &grid), c.underGrid);
  }
}

TEST_F(MorphShapeDefTest, EndEdgesOffsetOutsideTheEdgesGivesTwoEmptyShapes) {
  const SwfWriter::Bytes styles = SolidStyles(0xFF112233, 0xFF445566);
  const SwfWriter::Bytes startEdges = Square(0, 0, 200, true), endEdges = Square(100, 100, 400, false);
  struct Case {
    int64_t offset;
    bool empty;
  };
  // The value right is where the end edges really start, and tagRest is the end of the tag. With
  // styles of 11 bytes the second case is 10, still inside the styles. An offset equal to tagRest
  // lets the start shape load; one byte more leaves both shapes empty, styles included.
  const int64_t right = int64_t(styles.size() + startEdges.size());
  const int64_t tagRest = right + int64_t(endEdges.size());
  const Case cases[] = {{0, true},           {int64_t(styles.size()) - 1, true}, {right, false},
                        {tagRest, false},    {tagRest + 1, true},                {0xFFFFFFFF, true}};
  uint16_t id = 10;
  SwfWriter body;
  // All cases share one movie under ids 10 to 15, so a refused offset must not keep the later tags
  // from loading.
  for (const Case& c : cases) body.Tag(kDefineMorphShape, MorphTag(kDefineMorphShape, id++, styles, startEdges, endEdges, c.offset));
  body.EndTag();
  Load(body);
  id = 10;
  for (const Case& c : cases) {
    MorphShapeDef* morph = Morph(id++);
    ASSERT_NE(morph, nullptr) << c.offset;
    ASSERT_NE(morph->GetStartShape(), nullptr);
    ASSERT_NE(morph->GetEndShape(), nullptr);
    EXPECT_EQ(morph->GetStartShape()->GetPathCount() == 0, c.empty) << c.offset;
    if (c.empty) {
      EXPECT_EQ(morph->GetEndShape()->GetPathCount(), 0u) << c.offset;
      EXPECT_EQ(morph->GetStartShape()->GetFillStyleCount(), 0u) << c.offset;
      EXPECT_FALSE(morph->PointTest(Render::PointF(100, 100), Vyx::kPointTest_Exact));
    }
  }
}

TEST_F(MorphShapeDefTest, MorphInsideASpriteBodyIsNotRegistered) {
  // The probe receives the morph body under its own tag code. It switches the job to the sprite
  // timeline, hands the same data to the morph loader under the real code, and then goes back to
  // the main timeline for the rest of the load.
  mProbe = [](MovieLoadJob* job, const Vyx::TagInfo& info) {
    job->SetTimelineIndex(MovieLoadJob::kTimeline_Sprite);
    Vyx::TagInfo inner = info;
    inner.TagCode = kDefineMorphShape;
    Vyx::Vyx_DefineMorphShapeLoader(job, inner);
    job->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
  };
  SwfWriter body;
  body.Tag(kProbeTag, MorphTag(kDefineMorphShape, 8, SolidStyles(1, 2), Square(0, 0, 20, true), Square(0, 0, 40, false)))
      .EndTag();
  Load(body);
  ResourceHandle handle;
  EXPECT_FALSE(mMovieData->GetContent()->GetResourceHandle(8, &handle));
}

// MorphShapeDef - Styles

TEST_F(MorphShapeDefTest, FillCountByteFFReadsAUI16Count) {
  SwfWriter styles;
  // 0xFF is an escape: the real count, 3, follows in 16 bits. The low colour byte numbers the
  // fills and 0x100 marks the end colours, so a swapped or shifted entry would show.
  styles.U8(0xFF).U16(3);
  for (uint32_t i = 0; i < 3; ++i) styles.U8(0).Rgba(0xFF000000 | i).Rgba(0xFF000100 | i);
  styles.U8(0);
  LoadMorph(MorphTag(kDefineMorphShape, 8, styles.GetBytes(), Square(0, 0, 20, true), Square(0, 0, 40, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->GetStartShape()->GetFillStyleCount(), 3u);
  EXPECT_EQ(Fill(morph->GetStartShape(), 3).Color, 0xFF000002u);
  EXPECT_EQ(Fill(morph->GetEndShape(), 3).Color, 0xFF000102u);
  EXPECT_EQ(morph->GetStartShape()->GetPathCount(), 1u);
}

// The gradient byte: low four bits count and bit 4 interpolation in
// DefineMorphShape2 and focal gradients; the whole byte counts otherwise.
TEST_F(MorphShapeDefTest, GradientByteIsReadByTagAndType) {
  // The same byte 0x12 serves both readings: split, it is 2 records with interpolation 1; taken
  // whole, it is 18 records with interpolation 0.
  struct Case {
    uint32_t code;
    uint8_t type;
    uint8_t countByte;
    uint16_t records;  // in the tag
    uint8_t interpolation;
    bool logged;
  };
  // A gradient holds at most 15 records: the 18 of a DefineMorphShape count
  // byte 0x12 are read and the first 15 kept.
  const Case cases[] = {
      {kDefineMorphShape2, 0x12, 0x12, 2, 1, false},
      {kDefineMorphShape, 0x12, 0x12, 18, 0, true},
      {kDefineMorphShape, 0x10, 0x03, 3, 0, false},
      {kDefineMorphShape, 0x13, 0x12, 2, 1, false},
  };
  for (const Case& c : cases) {
    // The test framework has already run SetUp and will run TearDown at the end, so each pass
    // first closes the previous movie and then opens a new one. This keeps the pairs matched and
    // lets id 8 be used again. Messages are cleared by hand so that they count per case.
    TearDown();
    mLog.Texts.clear();
    mLog.Ids.clear();
    SetUp();
    SwfWriter styles;
    styles.U8(1).U8(c.type).Matrix(false, 0, 0, false, 0, 0, 0, 0).Matrix(true, 0x20000, 0x20000, false, 0, 0, 0, 0);
    styles.U8(c.countByte);
    // A record holds the start ratio and colour, then the end ratio and colour. Ratios run up from
    // 0 and down from 255. Adding i = 1 to 0xFF0000FF carries into the next byte, hence the
    // 0xFF000100 checked below.
    for (uint16_t i = 0; i < c.records; ++i) styles.U8(i).Rgba(0xFF0000FF + i).U8(255 - i).Rgba(0xFF00FF00 + i);
    if (c.type == 0x13) styles.U16(0x0080).U16(0xFF00);  // 0.5 and -1.0
    styles.U8(0);  // no lines
    LoadMorph(MorphTag(c.code, 8, styles.GetBytes(), Square(0, 0, 20, true), Square(0, 0, 40, false)), c.code);
    MorphShapeDef* morph = Morph(8);
    ASSERT_NE(morph, nullptr);
    const Render::FillStyle startFill = Fill(morph->GetStartShape(), 1);
    const Render::FillStyle endFill = Fill(morph->GetEndShape(), 1);
    ASSERT_NE(startFill.pFill.Get(), nullptr);
    ASSERT_NE(endFill.pFill.Get(), nullptr);
    const Render::GradientData* g0 = startFill.pFill->pGradient.Get();
    const Render::GradientData* g1 = endFill.pFill->pGradient.Get();
    ASSERT_NE(g0, nullptr);
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g0->GetRecordCount(), std::min<uint16_t>(c.records, 15)) << int(c.countByte);
    EXPECT_EQ(g1->GetRecordCount(), std::min<uint16_t>(c.records, 15));
    EXPECT_EQ(g0->GetInterpolationMode(), c.interpolation);
    EXPECT_EQ(g0->GetKind(), c.type == 0x13 ? 2 : c.type == 0x12 ? 1 : 0);
    EXPECT_EQ(g0->GetRecords()[1].Ratio, 1);
    EXPECT_EQ(g0->GetRecords()[1].ColorValue.Raw, 0xFF000100u);
    EXPECT_EQ(g1->GetRecords()[1].Ratio, 254);
    EXPECT_EQ(g1->GetRecords()[1].ColorValue.Raw, 0xFF00FF01u);
    if (c.type == 0x13) {
      EXPECT_EQ(g0->GetFocalPoint(), 0.5f);
      EXPECT_EQ(g1->GetFocalPoint(), -1.0f);
    }
    // Each gradient has its own fill matrix (the end one is scaled by 2).
    EXPECT_NE(startFill.pFill->ImageMatrix, endFill.pFill->ImageMatrix);
    // The edges after the styles were found.
    EXPECT_EQ(morph->GetStartShape()->GetPathCount(), 1u) << int(c.countByte);
    EXPECT_EQ(CountMessages("Morph gradient with 18 records, more than 15; the first 15 kept"), c.logged ? 1 : 0);
  }
}

TEST_F(MorphShapeDefTest, DefineMorphShape2LineStylesReadFlagsMiterAndFills) {
  SwfWriter styles;
  styles.U8(0);  // no fills
  // The four entries differ in length: a miter factor is present only with the miter join, and a
  // fill replaces the two colours. A misread length would shift the entries after it.
  styles.U8(4);
  // Miter join (0x20) with factor 2.5; colours follow.
  styles.U16(20).U16(40).U8(0x20).U8(0x00).U16(0x0280).Rgba(0xFF010203).Rgba(0xFF040506);
  // Miter join with factor 0x0300.
  styles.U16(20).U16(40).U8(0x20).U8(0x00).U16(0x0300).Rgba(0xFF010203).Rgba(0xFF040506);
  // Round join, no hinting kept with both scale bits; end cap bits in the
  // second byte; no miter factor.
  styles.U16(1).U16(2).U8(0x07).U8(0x05).Rgba(0xFF0A0B0C).Rgba(0xFF0D0E0F);
  // Has fill: a solid morph fill.
  styles.U16(3).U16(4).U8(0x08).U8(0x00).U8(0x00).Rgba(0xFF777777).Rgba(0xFF888888);
  LoadMorph(MorphTag(kDefineMorphShape2, 8, styles.GetBytes(), Square(0, 0, 20, false), Square(0, 0, 40, false)),
            kDefineMorphShape2);
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  const Vyx::SwfShapeData* start = morph->GetStartShape();
  const Vyx::SwfShapeData* end = morph->GetEndShape();
  ASSERT_EQ(start->GetLineStyleCount(), 4u);
  ASSERT_EQ(end->GetLineStyleCount(), 4u);
  EXPECT_EQ(Line(start, 1).Width, 20.0f);
  EXPECT_EQ(Line(end, 1).Width, 40.0f);
  EXPECT_EQ(Line(start, 1).MiterFactor, 2.5f);
  EXPECT_EQ(Line(end, 1).MiterFactor, 2.5f);
  EXPECT_EQ(Line(start, 1).Flags, 0x20u);
  EXPECT_EQ(Line(start, 1).Color, 0xFF010203u);
  EXPECT_EQ(Line(end, 1).Color, 0xFF040506u);
  EXPECT_EQ(Line(start, 2).MiterFactor, 3.0f);
  EXPECT_EQ(Line(end, 2).MiterFactor, 3.0f);
  // This entry has no factor in the tag, so 3.0 is the default. The 2.5 of the first style, 0x0280
  // / 256, is what shows that a given factor is read.
  EXPECT_EQ(Line(start, 3).MiterFactor, 3.0f);
  // 0x07 keeps only 0x06, as the hinting bit is dropped, and the end cap value 1 from the second
  // byte appears as 0x100: together 0x106.
  EXPECT_EQ(Line(start, 3).Flags, 0x106u);
  EXPECT_EQ(Line(end, 3).Flags, 0x106u);
  EXPECT_EQ(Line(start, 3).Color, 0xFF0A0B0Cu);
  EXPECT_EQ(Line(start, 4).Flags, 0x08u);
  EXPECT_EQ(Line(start, 4).Color, 0xFF777777u);
  EXPECT_EQ(Line(end, 4).Color, 0xFF888888u);
  // Widths stay in twips, twentieths of a pixel, and 0.05 is the 1 / 20 that goes with them.
  EXPECT_EQ(Line(start, 1).WidthFactor, 0.05f);
}

TEST_F(MorphShapeDefTest, DefineMorphShapeLineStylesAreWidthsAndColours) {
  SwfWriter styles;
  // This layout has two widths and two colours per line, 12 bytes with no flags or miter factor,
  // so the defaults 0 and 3.0 are expected.
  styles.U8(0).U8(1).U16(60).U16(80).Rgba(0xFF102030).Rgba(0x80405060);
  LoadMorph(MorphTag(kDefineMorphShape, 8, styles.GetBytes(), Square(0, 0, 20, false), Square(0, 0, 40, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->GetStartShape()->GetLineStyleCount(), 1u);
  const Render::LineStyle a = Line(morph->GetStartShape(), 1), b = Line(morph->GetEndShape(), 1);
  EXPECT_EQ(a.Width, 60.0f);
  EXPECT_EQ(b.Width, 80.0f);
  EXPECT_EQ(a.Flags, 0u);
  EXPECT_EQ(a.MiterFactor, 3.0f);
  EXPECT_EQ(a.Color, 0xFF102030u);
  EXPECT_EQ(b.Color, 0x80405060u);
}

TEST_F(MorphShapeDefTest, MissingBitmapsUseTheMissingColourAndLogOnceUnlessFFFF) {
  SwfWriter styles;
  styles.U8(2);
  styles.U8(0x41).U16(0xFFFF).Matrix(false, 0, 0, false, 0, 0, 0, 0).Matrix(false, 0, 0, false, 0, 0, 0, 0);
  styles.U8(0x40).U16(5).Matrix(false, 0, 0, false, 0, 0, 0, 0).Matrix(false, 0, 0, false, 0, 0, 0, 0);
  styles.U8(0);
  LoadMorph(MorphTag(kDefineMorphShape, 8, styles.GetBytes(), Square(0, 0, 20, true), Square(0, 0, 40, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  for (UInt32 i = 1; i <= 2; ++i) {
    EXPECT_EQ(Fill(morph->GetStartShape(), i).Color, kMissing) << i;
    EXPECT_EQ(Fill(morph->GetEndShape(), i).Color, kMissing) << i;
    EXPECT_EQ(Fill(morph->GetStartShape(), i).pFill.Get(), nullptr) << i;
    EXPECT_EQ(Fill(morph->GetEndShape(), i).pFill.Get(), nullptr) << i;
  }
  // One message although the start and end fills both lack the image; the id 0xFFFF, which would
  // print as 65535, stays silent.
  EXPECT_EQ(CountMessages("An image with resource id 5 is not found in resource table."), 1);
  EXPECT_EQ(CountMessages("An image with resource id 65535 is not found in resource table."), 0);
  EXPECT_FALSE(morph->HasUnresolvedImages());
}

// An imported image: both fills keep the binding index with their own
// matrices; the definition says it depends on the binding, and a provider
// made for a binding resolves copies, never the definition's shapes.
TEST_F(MorphShapeDefTest, ImportedBitmapIsResolvedOnCopiesOnly) {
  // The binding has to exist before the load, so that id 5 leads to a bind index instead of being
  // taken as missing.
  const ResourceHandle handle = mMovieData->GetContent()->AddResourceBinding(5);
  ASSERT_TRUE(handle.IsBindIndex());
  SwfWriter styles;
  styles.U8(1).U8(0x43).U16(5).Matrix(true, 0x10000 * 2, 0x10000 * 2, false, 0, 0, 0, 0)
      .Matrix(true, 0x10000 * 4, 0x10000 * 4, false, 0, 0, 0, 0);
  styles.U8(0);
  LoadMorph(MorphTag(kDefineMorphShape, 8, styles.GetBytes(), Square(0, 0, 20, true), Square(0, 0, 40, false)));
  MorphShapeDef* morph = Morph(8);
  ASSERT_NE(morph, nullptr);
  EXPECT_TRUE(morph->HasUnresolvedImages());
  EXPECT_TRUE(morph->GetStartShape()->GetFlags() & Vyx::kShapeFlag_UnresolvedImages);
  EXPECT_TRUE(morph->GetEndShape()->GetFlags() & Vyx::kShapeFlag_UnresolvedImages);
  const Render::FillStyle a = Fill(morph->GetStartShape(), 1), b = Fill(morph->GetEndShape(), 1);
  ASSERT_NE(a.pFill.Get(), nullptr);
  ASSERT_NE(b.pFill.Get(), nullptr);
  EXPECT_EQ(a.pFill->BindIndex, handle.GetBindIndex());
  EXPECT_EQ(b.pFill->BindIndex, handle.GetBindIndex());
  EXPECT_EQ(a.pFill->FillMode, b.pFill->FillMode);
  // The stored matrix is the inverse of the tag's: scales of 2 and 4 become 1 / 2 and 1 / 4.
  EXPECT_EQ(a.pFill->ImageMatrix.M[0][0], 0.5f);
  EXPECT_EQ(b.pFill->ImageMatrix.M[0][0], 0.25f);

  Vyx::ResourceBindTable table(Memory::GetGlobalHeap());
  // Nothing has been put into the table, so resolving gives the missing colour. The caller holds a
  // reference to the returned provider and releases it at the end.
  Render::MeshProviderBase* provider = morph->CreateMeshProvider(&table);
  ASSERT_NE(provider, nullptr);
  Render::ShapeMeshProvider* shapes = static_cast<Render::ShapeMeshProvider*>(provider);
  ASSERT_NE(shapes->GetShapeData(), morph->GetStartShape());
  Render::FillStyle resolved;
  shapes->GetShapeData()->GetFillStyle(1, &resolved);
  EXPECT_EQ(resolved.Color, kMissing);  // nothing bound at the index
  shapes->GetMorph()->EndShapeData->GetFillStyle(1, &resolved);
  EXPECT_EQ(resolved.Color, kMissing);
  // The definition keeps its bind index after a provider has been made, so it stays usable with
  // another table.
  EXPECT_EQ(Fill(morph->GetStartShape(), 1).pFill->BindIndex, handle.GetBindIndex());
  provider->Release();
}

// A tag cut anywhere in its styles or edges gives a definition without
// reading past the tag, and the next tag still loads.
TEST_F(MorphShapeDefTest, TruncatedTagsLoadWithoutReadingPastThem) {
  SwfWriter styles;
  styles.U8(1).U8(0x12).Matrix(false, 0, 0, false, 0, 0, 0, 0).Matrix(false, 0, 0, false, 0, 0, 0, 0).U8(2);
  for (int i = 0; i < 2; ++i) styles.U8(0).Rgba(0xFF0000FF).U8(255).Rgba(0xFF00FF00);
  styles.U8(1).U16(1).U16(2).Rgba(1).Rgba(2);
  const SwfWriter::Bytes endEdges = Square(0, 0, 40, false);
  const SwfWriter full = MorphTag(kDefineMorphShape, 8, styles.GetBytes(), Square(0, 0, 20, true), endEdges);
  // Position of the first end edge in the whole tag. From this cut on, the offset field no longer
  // points past the tag's end, even when no end edge is left.
  const size_t endEdgesAt = full.GetSize() - endEdges.size();
  // Starting at 2 leaves the 16-bit id whole, so the definition can still be looked up under 8.
  for (size_t cut = 2; cut < full.GetSize(); cut += 3) {
    TearDown();
    mLog.Texts.clear();
    mLog.Ids.clear();
    SetUp();
    SwfWriter tag;
    tag.Raw(full.GetData(), cut);
    SwfWriter body;
    // The complete tag with id 9 checks that loading goes on at the next tag's start, wherever the
    // first one was cut.
    body.Tag(kDefineMorphShape, tag)
        .Tag(kDefineMorphShape, MorphTag(kDefineMorphShape, 9, SolidStyles(1, 2), Square(0, 0, 20, true),
                                         Square(0, 0, 40, false)))
        .EndTag();
    Load(body);
    ASSERT_NE(Morph(8), nullptr) << cut;
    // The EndEdges offset lies past a tag cut before them: no edges.
    EXPECT_EQ(Morph(8)->GetStartShape()->GetPathCount(), cut >= endEdgesAt ? 1u : 0u) << cut;
    ASSERT_NE(Morph(9), nullptr) << cut;
    EXPECT_EQ(Morph(9)->GetStartShape()->GetPathCount(), 1u) << cut;
  }
}

}  // namespace
