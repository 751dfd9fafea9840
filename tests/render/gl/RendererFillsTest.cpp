// The renderer front end drawing gradient and bitmap fills through the GL
// HAL on the headless fixture: ramps and radial images placed by the fill
// matrix, each spread mode past the gradient's box, gradients meeting
// solid fills along an anti-aliased seam, and images clamped or repeated.
#include "render/front/Renderer.h"

#include "render/GradientData.h"
#include "render/Image.h"
#include "render/ImageFormat.h"
#include "render/NodeRef.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/render/gl/RendererFixture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

constexpr UInt32 kGreen = 0xFF00FF00u;
constexpr UInt32 kRedArgb = 0xFFFF0000u;

// The colour a green-to-red gradient has at t.
Rgba GreenToRed(float t) {
  return Rgba{UInt8(255 * t + 0.5f), UInt8(255 * (1 - t) + 0.5f), 0, 255};
}

Ptr<GradientData> GreenRedGradient(UInt8 kind, UInt8 spread) {
  Ptr<GradientData> g = Ptr<GradientData>::Adopt(GradientData::Create(Memory::GetGlobalHeap(), kind, 2, 0));
  g->GetRecords()[0] = GradientRecord{0, Color(kGreen)};
  g->GetRecords()[1] = GradientRecord{255, Color(kRedArgb)};
  g->SetSpreadMode(spread);
  return g;
}

FillStyle GradientStyle(GradientData* gradient, const Matrix2D& fillMatrix) {
  FillStyle style;
  style.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  style.pFill->pGradient = gradient;
  style.pFill->ImageMatrix = fillMatrix;
  return style;
}

bool AddRectPath(ShapeDataWriter* w, UInt32 style, const RectF& r) {
  return w->StartPath(style, 0, 0) && w->MoveTo(r.x1, r.y1) && w->LineTo(r.x2, r.y1) && w->LineTo(r.x2, r.y2) &&
         w->LineTo(r.x1, r.y2) && w->LineTo(r.x1, r.y1) && w->EndPath();
}

class RendererFillsTest : public RendererFixture {
 protected:
  // A shape node of the given styles (1 and up), one rectangle each.
  ContextEntry* AddShape(const FillStyle* styles, const RectF* rects, UInt32 count) {
    Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
    ShapeDataWriter* w = provider->GetDrawing();
    for (UInt32 i = 0; i < count; ++i) EXPECT_TRUE(w->AddFillStyle(styles[i]));
    for (UInt32 i = 0; i < count; ++i) EXPECT_TRUE(AddRectPath(w, i + 1, rects[i]));
    provider->EndDrawing();
    ContextEntry* e = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
    EXPECT_TRUE(ShapeNodeRef(e).SetMeshProvider(provider.Get()));
    ContainerNodeRef root(mpRoot);
    EXPECT_TRUE(root.Insert(root.GetChildCount(), e));
    return e;
  }
};

TEST_F(RendererFillsTest, LinearGradientFollowsItsFillMatrixAndSpreadMode) {
  // The gradient runs over x = 0 .. 30 of a 60 pixel wide rectangle; past
  // it the spread mode decides. Columns are sampled at their centres.
  const struct {
    UInt8 Spread;
    const char* Name;
    float AtCol7, AtCol22, AtCol37, AtCol52;
  } cases[] = {
      {GradientData::kSpreadPad, "pad", 0.25f, 0.75f, 1.0f, 1.0f},
      {GradientData::kSpreadReflect, "reflect", 0.25f, 0.75f, 0.75f, 0.25f},
      {GradientData::kSpreadRepeat, "repeat", 0.25f, 0.75f, 0.25f, 0.75f},
  };
  for (const auto& c : cases) {
    Ptr<GradientData> g = GreenRedGradient(GradientData::kLinear, c.Spread);
    const FillStyle style = GradientStyle(g.Get(), Matrix2D(1.0f / 30, 0, 0, 1.0f / 30, 0, 0));
    const RectF rect(0, 0, 60, 16);
    AddShape(&style, &rect, 1);
    DrawFrame();
    const float want[4] = {c.AtCol7, c.AtCol22, c.AtCol37, c.AtCol52};
    const SInt32 cols[4] = {7, 22, 37, 52};
    for (int i = 0; i < 4; ++i) ExpectNear(ReadPixel(cols[i], 8), GreenToRed(want[i]), 8, c.Name);
    EXPECT_EQ(ReadPixel(30, 30), kWhite) << c.Name;
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

TEST_F(RendererFillsTest, RadialGradientRunsFromTheCentreToTheRimAndSpreadsPastIt) {
  // Centre (30, 30), radius 20 over a 60 pixel square: past the rim the
  // spread mode decides, out to the corners.
  const struct {
    UInt8 Spread;
    const char* Name;
    float AtCentre, At10, At25, AtCorner;  // t at (30, 30), (30, 40), (30, 55), (55, 55)
  } cases[] = {
      {GradientData::kSpreadPad, "pad", 0.0f, 0.53f, 1.0f, 1.0f},
      {GradientData::kSpreadRepeat, "repeat", 0.0f, 0.53f, 0.28f, 0.8f},
      {GradientData::kSpreadReflect, "reflect", 0.0f, 0.53f, 0.72f, 0.2f},
  };
  for (const auto& c : cases) {
    Ptr<GradientData> g = GreenRedGradient(GradientData::kRadial, c.Spread);
    const FillStyle style = GradientStyle(g.Get(), Matrix2D(1.0f / 40, 0, 0, 1.0f / 40, -0.25f, -0.25f));
    const RectF rect(0, 0, 60, 60);
    AddShape(&style, &rect, 1);
    DrawFrame();
    ExpectNear(ReadPixel(30, 30), GreenToRed(c.AtCentre), 12, c.Name);
    ExpectNear(ReadPixel(30, 40), GreenToRed(c.At10), 12, c.Name);
    ExpectNear(ReadPixel(30, 55), GreenToRed(c.At25), 12, c.Name);
    ExpectNear(ReadPixel(55, 55), GreenToRed(c.AtCorner), 12, c.Name);
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

TEST_F(RendererFillsTest, RepeatedRingsReachTheFarSideOfALargeShape) {
  // Radius 5 at (5, 5): the far corner of the 60 pixel square lies
  // eleven radii out, and the rings go on all the way.
  const struct {
    UInt8 Spread;
    const char* Name;
    float At36, At51;  // t at (5, 41), 7.3 radii out, and (41, 41), 10.3 out
  } cases[] = {
      {GradientData::kSpreadRepeat, "repeat", 0.3f, 0.32f},
      {GradientData::kSpreadReflect, "reflect", 0.7f, 0.32f},
  };
  for (const auto& c : cases) {
    Ptr<GradientData> g = GreenRedGradient(GradientData::kRadial, c.Spread);
    const FillStyle style = GradientStyle(g.Get(), Matrix2D(0.1f, 0, 0, 0.1f, 0, 0));
    const RectF rect(0, 0, 60, 60);
    AddShape(&style, &rect, 1);
    DrawFrame();
    ExpectNear(ReadPixel(5, 41), GreenToRed(c.At36), 16, c.Name);
    ExpectNear(ReadPixel(41, 41), GreenToRed(c.At51), 16, c.Name);
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

TEST_F(RendererFillsTest, BitmapFillSamplesItsImageClampedOrRepeated) {
  // A 2 x 2 image (red, green / blue, white), each texel 20 pixels wide
  // on the shape, nearest sampling.
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(
      RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(2, 2), 0, Memory::GetGlobalHeap()));
  ASSERT_TRUE(image);
  ImagePlane plane;
  ASSERT_TRUE(image->GetImageData().GetPlane(0, &plane));
  const UInt8 texels[2][8] = {{255, 0, 0, 255, 0, 255, 0, 255}, {0, 0, 255, 255, 255, 255, 255, 255}};
  for (int y = 0; y < 2; ++y) memcpy(plane.GetRow(y), texels[y], 8);
  const Rgba kGreenPx = {0, 255, 0, 255};
  const struct {
    UInt8 Mode;
    const char* Name;
    Rgba At50x10, At10x50;
  } cases[] = {
      {ComplexFill::kMode_Clamp, "clamped", kGreenPx, kBlue},
      {0, "repeated", kRed, kRed},
  };
  for (const auto& c : cases) {
    FillStyle style;
    style.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
    style.pFill->pImage = image;
    style.pFill->ImageMatrix = Matrix2D(1.0f / 20, 0, 0, 1.0f / 20, 0, 0);
    style.pFill->FillMode = c.Mode;
    const RectF rect(0, 0, 60, 60);
    AddShape(&style, &rect, 1);
    DrawFrame();
    EXPECT_EQ(ReadPixel(10, 10), kRed) << c.Name;
    EXPECT_EQ(ReadPixel(30, 10), kGreenPx) << c.Name;
    EXPECT_EQ(ReadPixel(10, 30), kBlue) << c.Name;
    EXPECT_EQ(ReadPixel(30, 30), kWhite) << c.Name;
    EXPECT_EQ(ReadPixel(50, 10), c.At50x10) << c.Name;
    EXPECT_EQ(ReadPixel(10, 50), c.At10x50) << c.Name;
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

// A bitmap fill whose image the device cannot hold (here a block format
// without its extension) is left out, and the shapes after it still draw.
TEST_F(RendererFillsTest, BitmapFillWithoutATextureIsNotDrawn) {
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(
      RawImage::Create(ImageFormat::Block4_RGBA, 1, SizeU(8, 8), 0, Memory::GetGlobalHeap()));
  ASSERT_TRUE(image);
  if (mHal->GetTextureManager()->GetFormatCaps(ImageFormat::Block4_RGBA))
    GTEST_SKIP() << "the device holds the block format";
  FillStyle style;
  style.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  style.pFill->pImage = image;
  style.pFill->ImageMatrix = Matrix2D(1.0f / 20, 0, 0, 1.0f / 20, 0, 0);
  const RectF rect(0, 0, 30, 30);
  AddShape(&style, &rect, 1);
  AddRect(kRedArgb, RectF(34, 0, 64, 30));
  DrawFrame();
  EXPECT_EQ(ReadPixel(50, 15), kRed);
  EXPECT_EQ(ReadPixel(15, 15), kWhite) << "the background shows through";
}

TEST_F(RendererFillsTest, BitmapFillWithoutATextureIsNotDrawnAndTheOtherFillsAre) {
  // The device makes no texture of a 4-bit block image: the mesh of its
  // fill has no vertex format either, and the cache must skip it.
  Ptr<RawImage> image =
      Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::Block4_RGB, 1, SizeU(8, 8), 0, Memory::GetGlobalHeap()));
  ASSERT_TRUE(image);
  if (mHal->GetTextureManager()->GetFormatCaps(ImageFormat::Block4_RGB))
    GTEST_SKIP() << "the device holds the block format";
  FillStyle styles[2];
  styles[0].pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  styles[0].pFill->pImage = image;
  styles[0].pFill->FillMode = ComplexFill::kMode_Clamp;
  styles[1].Color = 0xFF0000FFu;
  const RectF rects[2] = {RectF(0, 0, 20, 20), RectF(30, 0, 50, 20)};
  AddShape(styles, rects, 2);
  DrawFrame();
  EXPECT_EQ(ReadPixel(10, 10), kWhite);
  EXPECT_EQ(ReadPixel(40, 10), kBlue);
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 1u);
  // The texture still cannot be made: the layer is not made again.
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 0u);
  EXPECT_EQ(ReadPixel(10, 10), kWhite);
  EXPECT_EQ(ReadPixel(40, 10), kBlue);
}

TEST_F(RendererFillsTest, GradientAndSolidMeetingAlongASeamKeepTheirColours) {
  // A gradient square beside a solid blue one: with EdgeAA their seam is
  // a mesh mixing the texture with the vertex colour.
  Ptr<GradientData> g = GreenRedGradient(GradientData::kLinear, GradientData::kSpreadPad);
  const Ptr<GradientData> gradients[2] = {g, GreenRedGradient(GradientData::kLinear, GradientData::kSpreadReflect)};
  const struct {
    const char* Name;
    FillStyle Right;
    Rgba AtRight;
  } cases[] = {
      {"solid", FillStyle{0xFF0000FFu, nullptr}, kBlue},
      {"gradient", GradientStyle(gradients[1].Get(), Matrix2D(1.0f / 25, 0, 0, 1.0f / 25, -1, 0)), GreenToRed(0.5f)},
  };
  for (const auto& c : cases) {
    const FillStyle styles[2] = {GradientStyle(g.Get(), Matrix2D(1.0f / 25, 0, 0, 1.0f / 25, 0, 0)), c.Right};
    const RectF rects[2] = {RectF(0, 0, 25, 25), RectF(25, 0, 50, 25)};
    AddShape(styles, rects, 2);
    DrawFrame();
    ExpectNear(ReadPixel(12, 12), GreenToRed(0.5f), 8, c.Name);
    ExpectNear(ReadPixel(23, 12), GreenToRed(0.94f), 8, c.Name);
    ExpectNear(ReadPixel(37, 12), c.AtRight, 8, c.Name);
    EXPECT_EQ(ReadPixel(55, 12), kWhite) << c.Name;
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 1));
  }
}

// A render tree of its own over a HAL, for tests that draw one scene
// through two HALs.
struct OwnTree {
  OwnTree(HAL* hal, SInt32 width, SInt32 height) {
    Root = CreateTreeRootEntry(&Ctx);
    Handle = DisplayRootHandle::Create(&Ctx, Root);
    RootViewport vp;
    vp.BufferWidth = vp.Width = width;
    vp.BufferHeight = vp.Height = height;
    RootNodeRef root(Root);
    EXPECT_TRUE(root.SetViewport(vp));
    EXPECT_TRUE(root.SetBackgroundColor(Color(0xFFFFFFFFu)));
    Draw = Ptr<Renderer>::Adopt(HeapNew<Renderer>(Memory::GetGlobalHeap(), hal));
  }
  ~OwnTree() {
    Root->Release();
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
    Ctx.ReleaseRenderData();
    Draw = nullptr;
    Handle->Release();
  }
  Context Ctx;
  ContextEntry* Root = nullptr;
  DisplayRootHandle* Handle = nullptr;
  Ptr<Renderer> Draw;
};

// A shape of one rectangle (width x 9.25 at the origin) in style, added
// last under the tree's root.
ContextEntry* AddRectShape(OwnTree& tree, const FillStyle& style, float width) {
  Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
  ShapeDataWriter* w = provider->GetDrawing();
  EXPECT_TRUE(w->AddFillStyle(style));
  EXPECT_TRUE(AddRectPath(w, 1, RectF(0, 0, width, 9.25f)));
  provider->EndDrawing();
  ContextEntry* e = tree.Ctx.CreateEntry(new (tree.Ctx.GetHeap()) ShapeNodeData);
  EXPECT_TRUE(ShapeNodeRef(e).SetMeshProvider(provider.Get()));
  ContainerNodeRef root(tree.Root);
  EXPECT_TRUE(root.Insert(root.GetChildCount(), e));
  return e;
}

// Whether a cache item holds a batch mesh (its format carries the
// per-instance index).
bool IsBatchItem(const Render::MeshCacheItem* item) {
  return item->MeshCount == 1 && item->pMeshes[0]->pFormat && item->pMeshes[0]->pFormat->FindInstanceElement();
}

// A shape mesh's item of the cache, the first found; null when none.
Render::MeshCacheItem* FindShapeItem(MeshCache& cache) {
  for (UInt32 l = 0; l < kMCList_PendingFree; ++l)
    for (Render::MeshCacheItem* item = cache.GetList(l).pFirst; item; item = item->pNext)
      if (item->MeshCount == 1 && !IsBatchItem(item)) return item;
  return nullptr;
}

// The same moving shapes drawn with meshes in client memory and in mapped
// GL buffers (GL_APPLE_sync named over the ES 3 core): the same pixels in
// every frame, and once the meshes are made, frames that only move the
// shapes write no vertex bytes and hand the driver none from client memory.
TEST_F(RendererFillsTest, MeshesInGLBuffersDrawAsInClientMemoryAndMovedShapesWriteNoVertices) {
  Ptr<GradientData> linear = GreenRedGradient(GradientData::kLinear, GradientData::kSpreadPad);
  Ptr<GradientData> radial = GreenRedGradient(GradientData::kRadial, GradientData::kSpreadReflect);
  const FillStyle styles[3] = {FillStyle{0xC00000FFu, nullptr},
                               GradientStyle(linear.Get(), Matrix2D(1.0f / 12, 0, 0, 1.0f / 12, 0, 0)),
                               GradientStyle(radial.Get(), Matrix2D(1.0f / 16, 0, 0, 1.0f / 16, 0.5f, 0.5f))};
  constexpr int kFrames = 3;
  constexpr int kShapes = 9;
  struct Run {
    std::vector<Rgba> Pixels[kFrames];
    UInt64 Written[kFrames];
    UInt32 ClientBytes[kFrames];
    UInt32 Draws[kFrames];
  } runs[2];
  // The fixture's renderer would outlive the HAL it was made over.
  mRenderer = nullptr;
  for (int mode = 0; mode < 2; ++mode) {
    if (mode == 1) {
      if (!mRecorder->EnableAppleSyncShim()) GTEST_SKIP() << "no ES 3 sync objects for the shim";
      ASSERT_TRUE(InitHAL());
    }
    ASSERT_EQ(mHal->GetMeshCache()->GetBufferMode(),
              UInt32(mode == 0 ? kBufferMode_ClientMemory : kBufferMode_MapBufferRange));
    OwnTree tree(mHal, kWidth, kHeight);
    std::vector<ContextEntry*> shapes;
    for (int i = 0; i < kShapes; ++i) shapes.push_back(AddRectShape(tree, styles[i % 3], 11.5f + float(i % 2)));
    GL::MeshCache& cache = mHal->GetGLMeshCache();
    for (int frame = 0; frame < kFrames; ++frame) {
      for (int i = 0; i < kShapes; ++i) {
        const float x = float(i % 3) * 19.3f + 0.4f + 2.7f * float(frame);
        const float y = float(i / 3) * 17.6f + 0.3f + 1.3f * float(frame);
        ASSERT_TRUE(NodeRef(shapes[UPInt(i)]).SetMatrix(Matrix2D(1, 0, 0, 1, x, y)));
      }
      const UInt64 before = cache.GetBytesWritten();
      ASSERT_TRUE(tree.Ctx.Capture());
      Clear(0, 0, 1, 1);
      ASSERT_TRUE(tree.Draw->BeginFrame());
      EXPECT_TRUE(tree.Draw->Display(tree.Handle));
      EXPECT_TRUE(tree.Draw->EndFrame());
      Run& run = runs[mode];
      run.Written[frame] = cache.GetBytesWritten() - before;
      run.ClientBytes[frame] = mHal->GetStats().ClientArrayBytes;
      run.Draws[frame] = mHal->GetStats().DrawCalls;
      for (SInt32 y = 0; y < kHeight; ++y)
        for (SInt32 x = 0; x < kWidth; ++x) run.Pixels[frame].push_back(ReadPixel(x, y));
    }
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    // Neighbours differ in fill, so every shape is drawn alone, from its
    // GL buffers or from client memory; the two may round an edge's
    // coverage apart by one.
    int differing = 0;
    for (UPInt p = 0; p < runs[0].Pixels[frame].size(); ++p) {
      const Rgba a = runs[0].Pixels[frame][p], b = runs[1].Pixels[frame][p];
      if (abs(a.R - b.R) > 1 || abs(a.G - b.G) > 1 || abs(a.B - b.B) > 1) ++differing;
    }
    EXPECT_EQ(differing, 0) << "frame " << frame;
    EXPECT_GT(runs[0].ClientBytes[frame], 0u) << "frame " << frame;
    EXPECT_EQ(runs[1].ClientBytes[frame], 0u) << "frame " << frame;
    EXPECT_EQ(runs[1].Draws[frame], UInt32(kShapes)) << "frame " << frame;
    EXPECT_EQ(runs[0].Draws[frame], UInt32(kShapes)) << "frame " << frame;
  }
  EXPECT_GT(runs[0].Written[0], 0u);
  EXPECT_GT(runs[1].Written[0], 0u) << "the first frame makes the meshes";
  EXPECT_EQ(runs[1].Written[1], 0u);
  EXPECT_EQ(runs[1].Written[2], 0u);
  // The first frame's shapes are where they were put: a solid one at its
  // place, white between the rows.
  EXPECT_FALSE(runs[1].Pixels[0][UPInt(4 * kWidth + 4)] == kWhite);
  EXPECT_EQ(runs[1].Pixels[0][UPInt(14 * kWidth + 4)], kWhite);
}

// Runs of one fill batched from meshes in GL buffers draw what client
// memory draws, with the same draws and triangles; batches built once are
// drawn from their buffers while the shapes only move (no vertex bytes
// written, none drawn from client memory); a batch whose source mesh the
// cache let go is built again from the remade mesh, and a context reset
// drops the buffers and the kept batches for new ones.
TEST_F(RendererFillsTest, BatchesFromGLBuffersDrawAsFromClientMemoryAndFollowAnEvictedSource) {
  Ptr<GradientData> linear = GreenRedGradient(GradientData::kLinear, GradientData::kSpreadPad);
  const FillStyle styles[2] = {FillStyle{0xC00000FFu, nullptr},
                               GradientStyle(linear.Get(), Matrix2D(1.0f / 12, 0, 0, 1.0f / 12, 0, 0))};
  constexpr int kFrames = 5;
  constexpr int kShapes = 12;
  constexpr int kEvictAt = 2;  // a source mesh's item is evicted before this frame
  constexpr int kResetAt = 4;  // the context is reset before this frame
  struct Frame {
    std::vector<Rgba> Pixels;
    UInt64 Written = 0;
    HALRenderStats Hal;
    RendererStats Drawn;
    bool CopiesHold = false;
  };
  Frame runs[2][kFrames];
  mRenderer = nullptr;
  for (int mode = 0; mode < 2; ++mode) {
    if (mode == 1) {
      if (!mRecorder->EnableAppleSyncShim()) GTEST_SKIP() << "no ES 3 sync objects for the shim";
      ASSERT_TRUE(InitHAL());
    }
    ASSERT_EQ(mHal->GetMeshCache()->GetBufferMode(),
              UInt32(mode == 0 ? kBufferMode_ClientMemory : kBufferMode_MapBufferRange));
    OwnTree tree(mHal, kWidth, kHeight);
    std::vector<ContextEntry*> shapes;
    for (int i = 0; i < kShapes; ++i) shapes.push_back(AddRectShape(tree, styles[i / 6], 11.5f + float(i % 2)));
    GL::MeshCache& cache = mHal->GetGLMeshCache();
    for (int frame = 0; frame < kFrames; ++frame) {
      for (int i = 0; i < kShapes; ++i) {
        const float x = float(i % 4) * 15.2f + 0.4f + 1.3f * float(frame);
        const float y = float(i / 4) * 17.6f + 0.3f + 0.7f * float(frame);
        ASSERT_TRUE(NodeRef(shapes[UPInt(i)]).SetMatrix(Matrix2D(1, 0, 0, 1, x, y)));
      }
      if (frame == kEvictAt) {
        Render::MeshCacheItem* source = FindShapeItem(cache);
        ASSERT_NE(source, nullptr);
        cache.Evict(source, nullptr, nullptr);
      }
      if (frame == kResetAt) ASSERT_TRUE(mHal->ResetContext());
      Frame& f = runs[mode][frame];
      const UInt64 before = cache.GetBytesWritten();
      ASSERT_TRUE(tree.Ctx.Capture());
      Clear(0, 0, 1, 1);
      ASSERT_TRUE(tree.Draw->BeginFrame());
      EXPECT_TRUE(tree.Draw->Display(tree.Handle));
      EXPECT_TRUE(tree.Draw->EndFrame());
      f.Written = cache.GetBytesWritten() - before;
      f.Hal = mHal->GetStats();
      f.Drawn = tree.Draw->GetStats();
      f.CopiesHold = cache.CheckCopies();
      for (SInt32 y = 0; y < kHeight; ++y)
        for (SInt32 x = 0; x < kWidth; ++x) f.Pixels.push_back(ReadPixel(x, y));
    }
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    const Frame& client = runs[0][frame];
    const Frame& buffers = runs[1][frame];
    int differing = 0;
    for (UPInt p = 0; p < client.Pixels.size(); ++p) {
      const Rgba a = client.Pixels[p], b = buffers.Pixels[p];
      if (abs(a.R - b.R) > 1 || abs(a.G - b.G) > 1 || abs(a.B - b.B) > 1) ++differing;
    }
    EXPECT_EQ(differing, 0) << "frame " << frame;
    EXPECT_EQ(buffers.Hal.DrawCalls, client.Hal.DrawCalls) << "frame " << frame;
    EXPECT_EQ(buffers.Hal.Triangles, client.Hal.Triangles) << "frame " << frame;
    EXPECT_EQ(client.Hal.DrawCalls, 2u) << "one batch a fill, frame " << frame;
    EXPECT_GT(client.Hal.ClientArrayBytes, 0u) << "frame " << frame;
    EXPECT_EQ(buffers.Hal.ClientArrayBytes, 0u) << "frame " << frame;
    EXPECT_TRUE(client.CopiesHold && buffers.CopiesHold) << "frame " << frame;
    for (int mode = 0; mode < 2; ++mode) {
      const Frame& f = runs[mode][frame];
      const bool builds = frame == 0 || frame == kEvictAt || frame == kResetAt;
      EXPECT_EQ(f.Drawn.BatchesBuilt, builds ? (frame == kEvictAt ? 1u : 2u) : 0u) << mode << " frame " << frame;
      EXPECT_EQ(f.Written > 0, builds) << mode << " frame " << frame;
    }
  }
  EXPECT_FALSE(runs[1][0].Pixels[UPInt(4 * kWidth + 4)] == kWhite);
  EXPECT_EQ(runs[1][0].Pixels[UPInt(14 * kWidth + 4)], kWhite);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
