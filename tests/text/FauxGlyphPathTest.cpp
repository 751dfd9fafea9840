/*
 * Glyph outlines are encoded with GlyphPathWriter, restyled by BuildFauxGlyphPath and decoded
 * again, so the tests compare points and bounds instead of raw bytes. Polygon writes closed source
 * contours, Read turns encoded bytes into plain structs, and Styled joins the build and the read
 * for sources expected to succeed. A source is finished with EndShape before it is used. The last
 * test checks ExtendGlyphPathBounds against rectangles worked out by hand.
 */
#include "text/FauxGlyphPath.h"

#include "text/GlyphPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

struct Pt {
  SInt32 x, y;
};
// A line adds one point and a curve two, so a curve followed by a line gives four points, with the
// start, and two kinds. styles receives the two fills and then the third style, in the order
// Polygon writes them.
struct Path {
  UInt32 header;
  UInt32 styles[3];
  std::vector<Pt> points;  // start, then every edge's points (curves: control, end)
  std::vector<UInt32> kinds;
};
struct Shape {
  std::vector<Path> paths;
  bool error;
};

// A header of 0 stops the loop. Whether the shape ended properly is learned from HasError, which
// is therefore asked after the last path.
Shape Read(const ArrayLH<UInt8>& bytes) {
  Shape shape{{}, false};
  // Element 0 of an empty array must not be indexed, so an empty shape is passed as null with size
  // 0.
  GlyphPathReader reader(bytes.GetSize() ? &bytes[0] : nullptr, bytes.GetSize());
  for (;;) {
    Path path;
    SInt32 start[2];
    path.header = reader.ReadPath(path.styles, start);
    if (path.header == 0) break;
    path.points.push_back({start[0], start[1]});
    SInt32 c[4];
    for (UInt32 kind; (kind = reader.ReadEdge(c)) != 0;) {
      path.kinds.push_back(kind);
      path.points.push_back({c[0], c[1]});
      if (kind == 2) path.points.push_back({c[2], c[3]});
    }
    shape.paths.push_back(path);
  }
  shape.error = reader.HasError();
  return shape;
}

// A closed polygon path with the given header and fill styles.
void Polygon(GlyphPathWriter* w, std::vector<Pt> pts, UInt32 header = 1, UInt32 fill0 = 1, UInt32 fill1 = 0) {
  // These calls must follow the order of the record's fields: header, two fills, a third style,
  // start x, start y, then the edges.
  w->WriteUInt15(header);
  w->WriteUInt(fill0);
  w->WriteUInt(fill1);
  w->WriteUInt(0);
  w->WriteSInt30(pts[0].x);
  w->WriteSInt30(pts[0].y);
  // Edges are stored as offsets from the previous point: {1000, 0} to {1000, 1000} is written as
  // (0, 1000).
  for (size_t i = 1; i < pts.size(); ++i) w->WriteAnyLine(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  // The explicit closing edge makes a polygon of four corners read back as five points, the last
  // equal to the first.
  w->WriteAnyLine(pts[0].x - pts.back().x, pts[0].y - pts.back().y);
  w->EndPath();
}

struct Box {
  SInt32 x1, y1, x2, y2;
};
// Control points count like any others, so the box can be larger than the curve itself. The path
// needs at least one point, which Read ensures by storing the start first.
Box Bounds(const Path& p) {
  Box b{p.points[0].x, p.points[0].y, p.points[0].x, p.points[0].y};
  for (const Pt& q : p.points) {
    b.x1 = std::min(b.x1, q.x), b.y1 = std::min(b.y1, q.y);
    b.x2 = std::max(b.x2, q.x), b.y2 = std::max(b.y2, q.y);
  }
  return b;
}

// The styled outline of src, read back; fails the test when the build or
// the read does.
Shape Styled(const ArrayLH<UInt8>& src, const FauxGlyphStyle& style) {
  ArrayLH<UInt8> dst;
  GlyphPathWriter out(&dst);
  EXPECT_TRUE(BuildFauxGlyphPath(&src[0], UInt32(src.GetSize()), style, &out));
  Shape s = Read(dst);
  EXPECT_FALSE(s.error);
  return s;
}

// With y growing downwards, going right and then down is clockwise. The second square visits the
// same corners in the opposite direction.
const std::vector<Pt> kSquareCw = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
const std::vector<Pt> kSquareCcw = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};

TEST(FauxGlyphPath, ItalicShearsAboutTheDescentLineAndKeepsHeadersAndStyles) {
  ArrayLH<UInt8> src;
  GlyphPathWriter in(&src);
  // Fill 3 differs from Polygon's default of 1, which shows that the style is carried over from
  // the source.
  Polygon(&in, {{0, -20}, {100, -20}, {100, -520}, {0, -520}}, 1, 3, 0);
  in.EndShape();
  FauxGlyphStyle style;
  style.Italic = true;
  style.Descent = 20;
  Shape s = Styled(src, style);
  ASSERT_EQ(s.paths.size(), 1u);
  EXPECT_EQ(s.paths[0].header, 1u);
  EXPECT_EQ(s.paths[0].styles[0], 3u);
  // y = -20 is the shear line; 500 units above it x moves by 500 tan 0.25.
  const SInt32 shift = SInt32(500 * std::tan(0.25f));
  // tan 0.25 is about 0.2553, so shift truncates to 127 and {100, -520} becomes {227, -520}. The
  // fifth point is the closing edge's return to the start.
  const std::vector<Pt> want = {{0, -20}, {100, -20}, {100 + shift, -520}, {shift, -520}, {0, -20}};
  ASSERT_EQ(s.paths[0].points.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.paths[0].points[i].x, want[i].x) << i;
    EXPECT_EQ(s.paths[0].points[i].y, want[i].y) << i;
  }
}

TEST(FauxGlyphPath, ItalicCurvesKeepBothDeltasFromTheCurveStart) {
  ArrayLH<UInt8> src, dst;
  GlyphPathWriter in(&src), out(&dst);
  in.StartPath(0, 0);
  in.WriteCurve(50, -100, 100, 0);
  in.WriteHLine(-100);
  in.EndPath();
  in.EndShape();
  FauxGlyphStyle style;
  style.Italic = true;
  ASSERT_TRUE(BuildFauxGlyphPath(&src[0], src.GetSize(), style, &out));
  Shape s = Read(dst);
  ASSERT_EQ(s.paths.size(), 1u);
  ASSERT_EQ(s.paths[0].kinds, (std::vector<UInt32>{2, 1}));
  // 100 * 0.2553 truncates to 25, which puts the control point at x = 75. The end point has y = 0
  // and does not move; adding its delta to the control point instead of the curve start would give
  // a different position.
  EXPECT_EQ(s.paths[0].points[1].x, 50 + SInt32(100 * std::tan(0.25f)));
  EXPECT_EQ(s.paths[0].points[1].y, -100);
  EXPECT_EQ(s.paths[0].points[2].x, 100);
  EXPECT_EQ(s.paths[0].points[2].y, 0);
}

// Bold widens by N * 0.0225 on each side whichever way the outline winds,
// and never vertically.
TEST(FauxGlyphPath, BoldWidensHorizontallyOutwardForEitherWinding) {
  const struct {
    const char* name;
    std::vector<Pt> square;
  } cases[] = {{"clockwise", kSquareCw}, {"counter-clockwise", kSquareCcw}};
  for (const auto& c : cases) {
    ArrayLH<UInt8> src, dst;
    GlyphPathWriter in(&src), out(&dst);
    Polygon(&in, c.square);
    in.EndShape();
    FauxGlyphStyle style;
    style.Bold = true;
    style.Nominal = 1024;
    ASSERT_TRUE(BuildFauxGlyphPath(&src[0], src.GetSize(), style, &out)) << c.name;
    Shape s = Read(dst);
    ASSERT_FALSE(s.error) << c.name;
    ASSERT_EQ(s.paths.size(), 1u) << c.name;
    // The italic route keeps the source's header of 1, while the bold route gives its first path
    // header 2.
    EXPECT_EQ(s.paths[0].header, 2u) << c.name;
    EXPECT_EQ(s.paths[0].styles[0], 1u) << c.name;
    const Box b = Bounds(s.paths[0]);
    // 1024 * 0.0225 = 23.04
    EXPECT_NEAR(b.x1, -23, 1) << c.name;
    EXPECT_NEAR(b.x2, 1023, 1) << c.name;
    EXPECT_NEAR(b.y1, 0, 1) << c.name;
    EXPECT_NEAR(b.y2, 1000, 1) << c.name;
  }
}

TEST(FauxGlyphPath, OutlineStepsMakeARingAroundTheContour) {
  ArrayLH<UInt8> src;
  GlyphPathWriter in(&src);
  Polygon(&in, kSquareCw);
  in.EndShape();
  FauxGlyphStyle style;
  style.OutlineSteps = 2;
  style.Nominal = 1000;
  Shape s = Styled(src, style);
  ASSERT_EQ(s.paths.size(), 2u);
  EXPECT_EQ(s.paths[0].header, 2u);
  // Header 1 keeps the second contour in the layer of the first, so both edges of the ring belong
  // together.
  EXPECT_EQ(s.paths[1].header, 1u);
  // 1000 * 0.01 * 2 * 0.5 = 10 on each side of the edge.
  Box a = Bounds(s.paths[0]), b = Bounds(s.paths[1]);
  // The order of the two contours is not part of the check, so the wider one is moved into a
  // before comparing.
  if (a.x1 > b.x1) std::swap(a, b);
  EXPECT_NEAR(a.x1, -10, 1);
  EXPECT_NEAR(a.y1, -10, 1);
  EXPECT_NEAR(a.x2, 1010, 1);
  EXPECT_NEAR(a.y2, 1010, 1);
  EXPECT_NEAR(b.x1, 10, 1);
  EXPECT_NEAR(b.y1, 10, 1);
  EXPECT_NEAR(b.x2, 990, 1);
  EXPECT_NEAR(b.y2, 990, 1);
}

// Only the first layer is read and paths with equal fills are skipped, in
// both routes.
TEST(FauxGlyphPath, ReadsOnlyTheFirstLayersFilledPaths) {
  const struct {
    const char* name;
    bool bold;
  } cases[] = {{"copy", false}, {"stroke", true}};
  for (const auto& c : cases) {
    ArrayLH<UInt8> src, dst;
    GlyphPathWriter in(&src), out(&dst);
    Polygon(&in, {{0, 0}, {10, 0}, {10, 10}}, 2, 1, 1);         // equal fills: skipped
    Polygon(&in, {{0, 0}, {500, 0}, {500, 500}, {0, 500}}, 1);  // kept
    Polygon(&in, {{0, 0}, {900, 0}, {900, 900}}, 2);            // second layer: ignored
    in.EndShape();
    FauxGlyphStyle style;
    style.Italic = !c.bold;
    style.Bold = c.bold;
    ASSERT_TRUE(BuildFauxGlyphPath(&src[0], src.GetSize(), style, &out)) << c.name;
    Shape s = Read(dst);
    ASSERT_EQ(s.paths.size(), 1u) << c.name;
    // The three source paths reach y = 10, 500 and 900, so 500 identifies the kept one. Neither
    // slanting nor widening changes y, so one value serves both routes.
    EXPECT_NEAR(Bounds(s.paths[0]).y2, 500, 1) << c.name;
  }
}

// Bad sources: nothing, a record cut short, coordinates near the record
// limits. The output is always a complete shape.
TEST(FauxGlyphPath, BadSourcesGiveACompleteShapeAndFalse) {
  ArrayLH<UInt8> square;
  GlyphPathWriter sq(&square);
  Polygon(&sq, kSquareCw);
  sq.EndShape();
  ArrayLH<UInt8> huge;
  GlyphPathWriter hw(&huge);
  // The corners lie just inside plus and minus 2^29 (536870912). The largest edge delta is
  // 1073740000, which still fits an SInt32.
  Polygon(&hw, {{-536870000, -536870000}, {536870000, -536870000}, {536870000, 536870000}});
  hw.EndShape();
  const struct {
    const char* name;
    const UInt8* bytes;
    UInt32 size;
    // The rows fill this by position: Bold, Italic, OutlineSteps, then floats. Reordering the
    // members of FauxGlyphStyle would change what the cases test.
    FauxGlyphStyle style;
    // The expected return value. A cut record gives false, but huge or non-finite style values do
    // not.
    bool ok;
    // Set for the source without bytes, which succeeds and writes nothing. A failed build must
    // still leave output that reads back without an error.
    bool empty;
  } cases[] = {
      {"empty, bold", nullptr, 0, {true, false, 0}, true, true},
      {"cut short, copy", &square[0], UInt32(square.GetSize() - 3), {false, true, 0}, false, false},
      {"cut short, stroke", &square[0], UInt32(square.GetSize() - 3), {true, false, 0}, false, false},
      {"huge, italic", &huge[0], UInt32(huge.GetSize()), {false, true, 0, 1e30f}, true, false},
      {"huge, bold outline", &huge[0], UInt32(huge.GetSize()), {true, true, 3, NAN, INFINITY}, true, false},
  };
  for (const auto& c : cases) {
    ArrayLH<UInt8> dst;
    GlyphPathWriter out(&dst);
    EXPECT_EQ(BuildFauxGlyphPath(c.bytes, c.size, c.style, &out), c.ok) << c.name;
    EXPECT_EQ(dst.IsEmpty(), c.empty) << c.name;
    if (!dst.IsEmpty()) {
      EXPECT_FALSE(Read(dst).error) << c.name;
    }
  }
}

}  // namespace

namespace {

// A contour of many curves is a glyph like any other; one past the point
// bound is refused.
TEST(FauxGlyphPath, BoldBoundsItsPointsNotItsCurves) {
  const struct {
    const char* name;
    UInt32 curves;
    UInt32 lines;
    bool ok;
  } cases[] = {{"200 curves", 200, 0, true}, {"past the bound", 0, kFauxGlyphMaxPoints + 1, false}};
  for (const auto& c : cases) {
    ArrayLH<UInt8> src, dst;
    GlyphPathWriter in(&src), out(&dst);
    in.StartPath(0, 0);
    // Each curve advances x by 10, so 200 of them end at x = 2000.
    for (UInt32 i = 0; i < c.curves; ++i) in.WriteCurve(5, -40, 10, 0);
    for (UInt32 i = 0; i < c.lines; ++i) in.WriteHLine(1);
    // Without this edge the case made of horizontal lines would have no height.
    in.WriteVLine(-500);
    in.EndPath();
    in.EndShape();
    FauxGlyphStyle style;
    style.Bold = true;
    EXPECT_EQ(BuildFauxGlyphPath(&src[0], UInt32(src.GetSize()), style, &out), c.ok) << c.name;
    Shape s = Read(dst);
    EXPECT_FALSE(s.error) << c.name;
    // A refused contour is dropped whole: the build returns false and the output is a readable
    // shape with no paths.
    EXPECT_EQ(s.paths.size(), c.ok ? 1u : 0u) << c.name;
  }
}

}  // namespace

namespace {

TEST(GlyphPathBounds, CoverEveryPathAndCurveExtremaAndStopAtABadRecord) {
  ArrayLH<UInt8> bytes;
  GlyphPathWriter w(&bytes);
  w.StartPath(0, 0);
  // Halfway along the curve y is 0.5 * -100 = -50.
  w.WriteCurve(50, -100, 100, 0);  // its top is at y = -50, not at the control point
  w.WriteHLine(-100);
  w.EndPath();
  // Taken before the second path is written, so firstPath + 4 ends inside that path's record.
  const UInt32 firstPath = UInt32(bytes.GetSize());
  Polygon(&w, {{200, 10}, {300, 10}, {300, 40}}, 2);  // a later layer counts too
  w.EndShape();
  const struct {
    const char* name;
    UInt32 size;
    bool ok;
    Render::RectF want;
  } cases[] = {
      {"whole", UInt32(bytes.GetSize()), true, {0, -50, 300, 40}},
      {"second start point cut off", firstPath + 4, false, {0, -50, 100, 0}},
  };
  for (const auto& c : cases) {
    Render::RectF r = Render::EmptyBoundsRect();
    // On failure r keeps what the complete paths gave, here {0, -50, 100, 0}, and takes nothing
    // from the broken one.
    EXPECT_EQ(ExtendGlyphPathBounds(&bytes[0], c.size, &r), c.ok) << c.name;
    EXPECT_FLOAT_EQ(r.x1, c.want.x1) << c.name;
    EXPECT_FLOAT_EQ(r.y1, c.want.y1) << c.name;
    EXPECT_FLOAT_EQ(r.x2, c.want.x2) << c.name;
    EXPECT_FLOAT_EQ(r.y2, c.want.y2) << c.name;
  }
}

}  // namespace
