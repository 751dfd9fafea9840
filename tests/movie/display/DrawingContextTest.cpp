// The drawing context: its compact path records, pen and fill rules, line
// styles, flushing into shape nodes, bounds and hit tests; the movie's
// list of drawings and the sprite's drawing below its children.
#include "movie/display/DrawingContext.h"

#include "movie/display/Sprite.h"
#include "render/NodeRef.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

struct ReadEdgeRecord {
  UInt32 Kind;
  float C[4];
};
struct ReadPath {
  UInt32 Kind;
  UInt32 Styles[3];
  float Start[2];
  std::vector<ReadEdgeRecord> Edges;
};

// Every path of shape as its readers see it.
std::vector<ReadPath> ReadAll(const Render::ShapeDataBase* shape) {
  std::vector<ReadPath> paths;
  Render::ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  for (int guard = 0; guard < 1000; ++guard) {
    ReadPath p = {};
    p.Kind = shape->ReadPathInfo(&pos, p.Start, p.Styles);
    if (p.Kind == Render::kPath_End) break;
    for (int g = 0; g < 1000; ++g) {
      ReadEdgeRecord e = {};
      e.Kind = shape->ReadEdge(&pos, e.C);
      if (e.Kind == Render::kEdge_End) break;
      p.Edges.push_back(e);
    }
    paths.push_back(p);
  }
  return paths;
}

class DrawingContextTest : public ::testing::Test {
 protected:
  DrawingContextTest() : mDrawing(Ptr<DrawingContext>::Adopt(new DrawingContext(&mContext, nullptr))) {}
  ~DrawingContextTest() override { mDrawing.Clear(); }

  DrawingShapeData* Data() const { return mDrawing->GetShapeData(); }
  // A closed square path of side, filled with a new solid fill.
  void FillSquare(float x, float y, float side) {
    mDrawing->FinishPath(true);
    mDrawing->BeginSolidFill(0xFF00FF00);
    mDrawing->MoveTo(x, y);
    mDrawing->LineTo(x + side, y);
    mDrawing->LineTo(x + side, y + side);
    mDrawing->LineTo(x, y + side);
    mDrawing->LineTo(x, y);
    mDrawing->EndFill();
  }

  Render::Context mContext;
  Ptr<DrawingContext> mDrawing;
};

TEST_F(DrawingContextTest, MoveToWritesAPathHeaderThatStartsALayer) {
  mDrawing->MoveTo(-20, 100);
  // Type 2 (new layer) as 4; fills and line 0; x = -20 in one signed byte
  // (-20 & 0x3F = 44, shifted by 2), y = 100 in two bytes.
  const std::vector<UInt8> expected = {4, 0, 0, 0, 44 << 2, (100 << 2 | 1) & 0xFF, 100 >> 6};
  ASSERT_EQ(Data()->GetDataSize(), expected.size());
  EXPECT_EQ(std::vector<UInt8>(Data()->GetData(), Data()->GetData() + expected.size()), expected);
  EXPECT_TRUE(mDrawing->GetFlags() & kDrawing_PathOpen);
  EXPECT_FALSE(mDrawing->GetFlags() & kDrawing_NewLayer);

  mDrawing->MoveTo(0, 0);  // the open path ends, the next is of the same layer
  const UInt8* d = Data()->GetData();
  EXPECT_EQ(d[expected.size()], 15);
  EXPECT_EQ(d[expected.size() + 1], 2);
}

TEST_F(DrawingContextTest, EdgesTakeTheSmallestRecordAndReadBackExactly) {
  struct Case {
    bool curve;
    SInt32 v[4];
    UInt32 type, bytes;
  };
  const Case cases[] = {
      {false, {100, 0}, 0, 2},           {false, {-2048, 0}, 0, 2},        {false, {2048, 0}, 1, 4},
      {false, {5000, 0}, 1, 4},          {false, {0, 2047}, 2, 2},         {false, {0, -3000}, 3, 4},
      {false, {31, -32}, 4, 2},          {false, {40, 5}, 5, 3},           {false, {-512, 511}, 5, 3},
      {false, {600, 5}, 6, 4},           {false, {9000, 1}, 7, 8},         {false, {0, 0}, 0, 2},
      {true, {15, -16, 15, -16}, 8, 3},  {true, {16, 0, 0, 0}, 9, 4},      {true, {-64, 63, 1, 1}, 9, 4},
      {true, {255, -256, 0, 0}, 10, 5},  {true, {1023, 0, 0, -1024}, 11, 6}, {true, {4095, 0, 0, 0}, 12, 7},
      {true, {16383, -16384, 0, 0}, 13, 8}, {true, {16384, 0, 0, 0}, 14, 16}, {true, {-100000, 7, 300000, -9}, 14, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " (" << c.v[0] << ", " << c.v[1] << ")");
    mDrawing->NewShape();
    mDrawing->MoveTo(50, -70);
    const UInt32 before = Data()->GetDataSize();
    if (c.curve)
      mDrawing->CurveTo(50.0f + c.v[0], -70.0f + c.v[1], 50.0f + c.v[2], -70.0f + c.v[3]);
    else
      mDrawing->LineTo(50.0f + c.v[0], -70.0f + c.v[1]);
    ASSERT_EQ(Data()->GetDataSize() - before, c.bytes);
    EXPECT_EQ(Data()->GetData()[before] & 15, c.type);

    const std::vector<ReadPath> paths = ReadAll(Data());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].Kind, Render::kPath_NewShape);
    EXPECT_EQ(paths[0].Start[0], 50.0f);
    EXPECT_EQ(paths[0].Start[1], -70.0f);
    ASSERT_EQ(paths[0].Edges.size(), 1u);
    const ReadEdgeRecord& e = paths[0].Edges[0];
    if (c.curve) {
      EXPECT_EQ(e.Kind, Render::kEdge_Quad);
      EXPECT_EQ(e.C[0], 50.0f + c.v[0]);
      EXPECT_EQ(e.C[1], -70.0f + c.v[1]);
      EXPECT_EQ(e.C[2], 50.0f + c.v[2]);
      EXPECT_EQ(e.C[3], -70.0f + c.v[3]);
    } else {
      EXPECT_EQ(e.Kind, Render::kEdge_Line);
      EXPECT_EQ(e.C[0], 50.0f + c.v[0]);
      EXPECT_EQ(e.C[1], -70.0f + c.v[1]);
    }
  }
}

TEST_F(DrawingContextTest, CoordinatesTruncateTowardZeroWithoutDrift) {
  mDrawing->MoveTo(0, 0);
  mDrawing->LineTo(10.9f, 0);
  mDrawing->LineTo(21.8f, -5.5f);
  mDrawing->CurveTo(-0.9f, -5.5f, -30.99f, 0.7f);
  EXPECT_EQ(mDrawing->GetPen().x, -30.99f);  // the pen keeps the exact point
  const std::vector<ReadPath> paths = ReadAll(Data());
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].Edges.size(), 3u);
  EXPECT_EQ(paths[0].Edges[0].C[0], 10.0f);
  EXPECT_EQ(paths[0].Edges[1].C[0], 21.0f);
  EXPECT_EQ(paths[0].Edges[1].C[1], -5.0f);
  EXPECT_EQ(paths[0].Edges[2].C[0], 0.0f);
  EXPECT_EQ(paths[0].Edges[2].C[2], -30.0f);
  EXPECT_EQ(paths[0].Edges[2].C[3], 0.0f);
}

TEST_F(DrawingContextTest, LineStylesAreDedupedAndAlphaZeroEndsTheLine) {
  mDrawing->SetLineStyle(0, 0xFF112233, false, 0, 0, 0, 3.0f);
  ASSERT_EQ(Data()->GetLineStyleCount(), 1u);
  Render::LineStyle style;
  Data()->GetLineStyle(1, &style);
  EXPECT_EQ(style.Width, 0.05f);
  EXPECT_EQ(style.Color, 0xFF112233u);
  mDrawing->SetLineStyle(-3, 0xFF112233, false, 0, 0, 0, 3.0f);  // the same style
  EXPECT_EQ(Data()->GetLineStyleCount(), 1u);
  mDrawing->SetLineStyle(0, 0xFF112233, true, 0, 0, 0, 3.0f);  // pixel hinting differs
  EXPECT_EQ(Data()->GetLineStyleCount(), 2u);
  EXPECT_EQ(mDrawing->GetLineStyleIndex(), 2u);

  mDrawing->MoveTo(0, 0);
  mDrawing->LineTo(100, 0);
  mDrawing->SetLineStyle(1, 0x00FFFFFF, false, 0, 0, 0, 3.0f);  // alpha 0
  EXPECT_EQ(mDrawing->GetLineStyleIndex(), 0u);
  EXPECT_FALSE(mDrawing->GetFlags() & kDrawing_PathOpen);
  mDrawing->LineTo(100, 100);
  // Line 0 again after alpha 0: a real style, appended anew.
  mDrawing->SetLineStyle(0, 0xFF112233, true, 0, 0, 0, 3.0f);
  mDrawing->LineTo(0, 100);

  const std::vector<ReadPath> paths = ReadAll(Data());
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].Styles[2], 2u);
  EXPECT_EQ(paths[1].Styles[2], 0u);
  EXPECT_EQ(paths[1].Kind, Render::kPath_Path);  // same layer
  EXPECT_EQ(paths[1].Start[0], 100.0f);
  EXPECT_EQ(paths[2].Styles[2], 3u);
}

TEST_F(DrawingContextTest, MoveToClosesTheFilledSubPathBackToItsStart) {
  mDrawing->BeginSolidFill(0xFFFF0000);
  mDrawing->MoveTo(10, 10);
  mDrawing->LineTo(110, 10);
  mDrawing->LineTo(110, 110);
  mDrawing->LineTo(10, 110);
  mDrawing->MoveTo(200, 200);
  mDrawing->LineTo(300, 200);
  mDrawing->LineTo(300, 300);
  mDrawing->EndFill();

  const std::vector<ReadPath> paths = ReadAll(Data());
  ASSERT_EQ(paths.size(), 2u);
  for (const ReadPath& p : paths) {
    EXPECT_EQ(p.Styles[0], 1u);
    EXPECT_EQ(p.Styles[1], 0u);
    ASSERT_FALSE(p.Edges.empty());
    const ReadEdgeRecord& last = p.Edges.back();
    EXPECT_EQ(last.C[0], p.Start[0]);
    EXPECT_EQ(last.C[1], p.Start[1]);
  }
  EXPECT_EQ(paths[0].Edges.size(), 4u);
  EXPECT_EQ(paths[1].Edges.size(), 3u);  // closed by EndFill
  EXPECT_EQ(paths[1].Kind, Render::kPath_Path);
  EXPECT_EQ(mDrawing->GetFillIndex0(), 0u);
  // A square without a closing edge of its own is inside the fill.
  mDrawing->FlushShape();
  EXPECT_TRUE(mDrawing->HitTestPoint(Render::PointF(60, 60), true));
  EXPECT_FALSE(mDrawing->HitTestPoint(Render::PointF(150, 150), true));
}

TEST_F(DrawingContextTest, FlushAddsOneNodePerDrawingAndNoneWithoutNewEdges) {
  mDrawing->FlushShape();
  EXPECT_EQ(mDrawing->GetShapeNodeCount(), 0u);
  FillSquare(0, 0, 100);
  mDrawing->FlushShape();
  ASSERT_EQ(mDrawing->GetShapeNodeCount(), 1u);
  EXPECT_FALSE(mDrawing->IsChanged());
  mDrawing->FlushShape();
  Render::RectF bounds(-1, -1, -1, -1);
  mDrawing->GetBounds(&bounds);
  mDrawing->HitTestPoint(Render::PointF(5, 5), true);
  EXPECT_EQ(mDrawing->GetShapeNodeCount(), 1u);

  // The flushed data ends with record type 0 and stays with its node.
  const Render::ContextEntry* node = mDrawing->GetShapeNode(0);
  ASSERT_EQ(node->GetParent(), mDrawing->GetRenderContainer());
  const auto* provider = static_cast<const Render::ShapeMeshProvider*>(
      static_cast<const Render::ShapeNodeData*>(node->GetNative())->pMeshProvider.Get());
  const auto* flushed = static_cast<const DrawingShapeData*>(provider->GetShapeData());
  ASSERT_NE(flushed, Data());
  EXPECT_EQ(flushed->GetData()[flushed->GetDataSize() - 1], 0);
  EXPECT_TRUE(Data()->IsEmpty());

  // An open fill and a line style carry over into the new data.
  mDrawing->SetLineStyle(20, 0xFF0000FF, false, 0, 0, 0, 3.0f);
  mDrawing->BeginSolidFill(0xFFABCDEF);
  mDrawing->MoveTo(0, 0);
  mDrawing->LineTo(10, 0);
  mDrawing->FlushShape();
  EXPECT_EQ(mDrawing->GetShapeNodeCount(), 2u);
  Render::FillStyle fill;
  ASSERT_EQ(Data()->GetFillStyleCount(), 1u);
  Data()->GetFillStyle(mDrawing->GetFillIndex0(), &fill);
  EXPECT_EQ(fill.Color, 0xFFABCDEFu);
  EXPECT_EQ(Data()->GetLineStyleCount(), 1u);
  EXPECT_EQ(mDrawing->GetLineStyleIndex(), 1u);
  mDrawing->FlushShape();
  EXPECT_EQ(mDrawing->GetShapeNodeCount(), 2u);

  mDrawing->NewShape();
  EXPECT_EQ(mDrawing->GetShapeNodeCount(), 0u);
  EXPECT_EQ(mDrawing->GetFlags(), kDrawing_NewLayer | kDrawing_Changed);
}

TEST_F(DrawingContextTest, BoundsUniteTheNodesAndStayWithoutOne) {
  Render::RectF bounds(1, 2, 3, 4);
  mDrawing->GetBounds(&bounds);
  EXPECT_EQ(bounds, Render::RectF(1, 2, 3, 4));
  FillSquare(-50, 10, 100);
  mDrawing->FlushShape();
  FillSquare(200, 300, 10);  // flushed by GetBounds
  mDrawing->GetBounds(&bounds);
  EXPECT_EQ(mDrawing->GetShapeNodeCount(), 2u);
  EXPECT_EQ(bounds, Render::RectF(-50, 10, 210, 310));
}

// Edge bounds leave the strokes' widths out: a stroked square and a lone
// stroked line (a path without fills) count by their points only.
TEST_F(DrawingContextTest, EdgeBoundsLeaveTheStrokeWidthsOut) {
  mDrawing->SetLineStyle(200, 0xFF112233, false, 0, 0, 0, 3.0f);
  FillSquare(-1400, -1000, 2800);
  mDrawing->FinishPath(true);
  mDrawing->MoveTo(0, 3000);
  mDrawing->LineTo(100, 3000);
  Render::RectF stroked, edges;
  mDrawing->GetBounds(&stroked);
  mDrawing->GetEdgeBounds(&edges);
  EXPECT_EQ(edges, Render::RectF(-1400, -1000, 1400, 3000));
  EXPECT_EQ(stroked, Render::RectF(-1500, -1100, 1500, 3100));
}

// Node 1 is a frame (a square with a square hole) around the point; node
// 2 a filled square over it.
TEST_F(DrawingContextTest, TheFirstNodeWhoseBoundsHoldThePointDecides) {
  mDrawing->BeginSolidFill(0xFF000000);
  mDrawing->MoveTo(0, 0);
  mDrawing->LineTo(300, 0);
  mDrawing->LineTo(300, 300);
  mDrawing->LineTo(0, 300);
  mDrawing->MoveTo(100, 100);
  mDrawing->LineTo(200, 100);
  mDrawing->LineTo(200, 200);
  mDrawing->LineTo(100, 200);
  mDrawing->EndFill();
  mDrawing->FlushShape();
  FillSquare(100, 100, 300);

  struct Case {
    float x, y;
    bool shapeTest, hit;
  };
  const Case cases[] = {
      {150, 150, true, false},  // in node 1's hole: node 1 decides
      {150, 150, false, true},  // bounds only
      {50, 50, true, true},     // on the frame
      {350, 150, true, true},   // only node 2's bounds
      {350, 50, true, false},   // in node 1's bounds, outside its fill
      {500, 500, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " shape " << c.shapeTest);
    EXPECT_EQ(mDrawing->HitTestPoint(Render::PointF(c.x, c.y), c.shapeTest), c.hit);
  }
}

TEST_F(DrawingContextTest, HitTestsUnderAScale9GridMapBoundsAndShapes) {
  // A 150 square in a container of bounds (0, 0)-(400, 400) doubled under
  // the grid (100, 100)-(300, 300): drawn, its far corner lands at
  // 100 + 50 x 3 = 250, which is 125 in shape space.
  FillSquare(0, 0, 150);
  const Render::Scale9GridInfo grid(Render::RectF(100, 100, 300, 300), Render::Matrix2D(2, 0, 0, 2, 0, 0),
                                    Render::Matrix2D(), Render::RectF(0, 0, 400, 400));
  const struct {
    float x, y;
    bool shapeTest, plain, underGrid;
  } cases[] = {
      {120, 120, true, true, true}, {130, 130, true, true, false}, {140, 10, false, true, false},
      {125, 125, false, true, true}, {151, 10, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " shape " << c.shapeTest);
    EXPECT_EQ(mDrawing->HitTestPoint(Render::PointF(c.x, c.y), c.shapeTest), c.plain);
    EXPECT_EQ(mDrawing->HitTestPoint(Render::PointF(c.x, c.y), c.shapeTest, nullptr, &grid), c.underGrid);
  }
}

TEST_F(DrawingContextTest, BitmapFillsMapTwipsToBitmapPixels) {
  // Scaled by 2 and moved by (10, 5) pixels: twips (20 * (10 + 2u)) map to
  // bitmap pixel u.
  mDrawing->BeginBitmapFill(65, nullptr, Render::Matrix2D(2, 0, 0, 2, 10, 5));
  ASSERT_EQ(Data()->GetFillStyleCount(), 1u);
  Render::FillStyle fill;
  Data()->GetFillStyle(1, &fill);
  ASSERT_TRUE(fill.pFill);
  EXPECT_EQ(fill.pFill->FillMode, 3);
  const Render::PointF u = fill.pFill->ImageMatrix.Transform(Render::PointF(20 * (10 + 2 * 7), 20 * (5 + 2 * 3)));
  EXPECT_FLOAT_EQ(u.x, 7);
  EXPECT_FLOAT_EQ(u.y, 3);
  EXPECT_TRUE(mDrawing->GetFlags() & kDrawing_FillOpen);

  // A singular matrix: only the offset is undone.
  mDrawing->BeginBitmapFill(66, nullptr, Render::Matrix2D(0, 0, 0, 0, 1, 2));
  Data()->GetFillStyle(2, &fill);
  EXPECT_EQ(fill.pFill->FillMode, 0);
  EXPECT_EQ(fill.pFill->ImageMatrix, Render::Matrix2D(1, 0, 0, 1, -20, -40));
  EXPECT_EQ(mDrawing->GetFillIndex0(), 2u);
}

class UndecodableSource : public Render::ImageSourceBase {
 public:
  UInt32 GetFormat() const override { return Render::ImageFormat::R8G8B8A8; }
  Render::SizeU GetSize() const override { return Render::SizeU(2, 2); }
  UInt32 GetMipmapCount() const override { return 1; }
};

// A ready image is used as it is; an image source needs the image
// creator, and without one the fill has no image and says so.
TEST(DrawingBitmapFillTest, ImagesComeFromTheBitmapOrTheImageCreator) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  Render::Context context;
  Ptr<Render::RawImage> image =
      Ptr<Render::RawImage>::Adopt(Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(4, 3), 0));
  Ptr<UndecodableSource> source = Ptr<UndecodableSource>::Adopt(new UndecodableSource);
  Ptr<State> creator = Ptr<State>::Adopt(new PlainState(kStateId_ImageCreator));
  ASSERT_TRUE(image && source && creator);
  struct Case {
    Render::ImageBase* bitmap;
    State* imageCreator;
    bool hasImage;
    size_t messages;
  };
  const Case cases[] = {
      {image.Get(), nullptr, true, 0},
      {source.Get(), nullptr, false, 1},
      {source.Get(), creator.Get(), false, 0},  // the source fails to decode
  };
  for (const Case& c : cases) {
    log.Texts.clear();
    log.Ids.clear();
    Ptr<DrawingContext> d = Ptr<DrawingContext>::Adopt(new DrawingContext(&context, c.imageCreator));
    d->BeginBitmapFill(64, c.bitmap, Render::Matrix2D());
    Render::FillStyle fill;
    d->GetShapeData()->GetFillStyle(1, &fill);
    ASSERT_TRUE(fill.pFill);
    EXPECT_EQ(fill.pFill->pImage.Get() != nullptr, c.hasImage);
    if (c.hasImage) {
      EXPECT_EQ(fill.pFill->pImage.Get(), image.Get());
    }
    EXPECT_EQ(fill.pFill->FillMode, 2);
    ASSERT_EQ(log.Texts.size(), c.messages);
    if (c.messages) {
      EXPECT_EQ(log.Texts[0], "ImageCreator is null in BeginBitmapFill");
      EXPECT_EQ(log.Ids[0], kMsg_Warning);
    }
  }
}

// Records cut short by the end of the data (as a reader of bytes that are
// still growing may see them) end the walk without reading past them.
TEST(DrawingShapeDataTest, CutRecordsReadAsTheEnd) {
  struct Case {
    const char* name;
    std::vector<UInt32> recordTypes;  // raw bytes 2t after the header
    bool header;
    size_t paths, edges;
  };
  const Case cases[] = {
      {"header only", {}, true, 1, 0},
      {"curve record of 16 bytes, 1 present", {7}, true, 1, 0},   // byte 14
      {"line record of 4 bytes, 1 present", {3}, true, 1, 0},     // byte 6
      {"unknown record type", {200}, false, 0, 0},
      {"path header without its varints", {1}, false, 0, 0},
      {"varint needing 3 bytes, 1 present", {1, 1}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<DrawingShapeData> data = Ptr<DrawingShapeData>::Adopt(new DrawingShapeData);
    if (c.header) {
      ASSERT_TRUE(data->WritePathHeader(DrawingShapeData::kRecord_Path, 1, 0, 0, 8, -8));
    }
    for (UInt32 t : c.recordTypes) ASSERT_TRUE(data->WriteRecordType(t));
    const std::vector<ReadPath> paths = ReadAll(data.Get());
    ASSERT_EQ(paths.size(), c.paths);
    if (c.paths) {
      EXPECT_EQ(paths[0].Edges.size(), c.edges);
    }
  }
  Ptr<DrawingShapeData> empty = Ptr<DrawingShapeData>::Adopt(new DrawingShapeData);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(ReadAll(empty.Get()).empty());
}

// The movie links each drawing, flushes the changed ones as it advances
// and lets go of them when they die.
class DrawingMovieTest : public MovieFixtureTest {};

TEST_F(DrawingMovieTest, TheAdvanceFlushesChangedDrawings) {
  Make(MovingSquareMovie());
  mFixture.Start();
  Ptr<DrawingContext> a = Ptr<DrawingContext>::Adopt(mMovie->CreateDrawingContext());
  Ptr<DrawingContext> b = Ptr<DrawingContext>::Adopt(mMovie->CreateDrawingContext());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(mMovie->GetDrawingContexts().pHead, a.Get());
  EXPECT_EQ(mMovie->GetDrawingContexts().pTail, b.Get());
  a->MoveTo(0, 0);
  a->LineTo(100, 100);
  mFixture.Step();
  EXPECT_EQ(a->GetShapeNodeCount(), 1u);
  EXPECT_EQ(b->GetShapeNodeCount(), 0u);
  mFixture.Step();
  EXPECT_EQ(a->GetShapeNodeCount(), 1u);
  a.Clear();
  EXPECT_EQ(mMovie->GetDrawingContexts().pHead, b.Get());
  EXPECT_EQ(mMovie->GetDrawingContexts().pTail, b.Get());
  b.Clear();
  EXPECT_EQ(mMovie->GetDrawingContexts().pHead, nullptr);
}

TEST_F(DrawingMovieTest, ASpriteDrawsBelowItsChildren) {
  Make(MovingSquareMovie());
  mFixture.Start();
  Sprite* root = mMovie->GetRootSprite();
  ASSERT_TRUE(root);
  Render::ContextEntry* childContainer = root->GetRenderContainer();
  DrawingContext* drawing = root->GetDrawingContext();
  ASSERT_TRUE(drawing);
  EXPECT_EQ(root->GetDrawingContext(), drawing);
  // The entry became a wrapper: the drawing first, then the children.
  Render::ContainerNodeRef wrapper(root->GetRenderNode());
  ASSERT_EQ(wrapper.GetChildCount(), 2u);
  EXPECT_EQ(wrapper.GetChild(0), drawing->GetRenderContainer());
  EXPECT_EQ(wrapper.GetChild(1), childContainer);
  EXPECT_EQ(root->GetRenderContainer(), childContainer);

  drawing->BeginSolidFill(0xFF0000FF);
  drawing->MoveTo(1000, 1000);
  drawing->LineTo(2000, 1000);
  drawing->LineTo(2000, 2000);
  drawing->LineTo(1000, 2000);
  drawing->EndFill();
  Render::RectF bounds;
  root->GetBounds(&bounds, Render::Matrix2D(1, 0, 0, 1, 5, 0));
  EXPECT_EQ(bounds, Render::RectF(5, 0, 2005, 2000));
  EXPECT_TRUE(root->PointTestLocal(Render::PointF(1500, 1500), kHitTest_Shape));
  EXPECT_TRUE(root->PointTestLocal(Render::PointF(100, 100), kHitTest_Shape));  // the square child
  EXPECT_FALSE(root->PointTestLocal(Render::PointF(500, 500), kHitTest_Shape));
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
