// Drawable images drawing render trees on the GL HAL through the renderer
// front end, read back with GetPixel32: a shape drawn through a matrix, a
// colour transform, a blend mode and a clip; a display object's tree
// cloned into the image; a bitmap drawn as a rectangle filled with it; and
// a stroke placed on the same pixels as on the stage.
#include "render/RenderThreadQueue.h"
#include "render/front/Renderer.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "tests/render/gl/InlineRenderThread.h"
#include "tests/render/gl/RendererFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

constexpr UInt32 kWhiteArgb = 0xFFFFFFFFu;
constexpr UInt32 kRed = 0xFFFF0000u;
constexpr UInt32 kGreen = 0xFF00FF00u;
constexpr UInt32 kBlueArgb = 0xFF0000FFu;
constexpr UInt32 kOpaque = 0x00FFFFFFu;  // marks an opaque white image

// A pixel expected at (X, Y).
struct Probe {
  SInt32 X, Y;
  UInt32 Argb;
};
constexpr Probe At(SInt32 x, SInt32 y, UInt32 argb) { return Probe{x, y, argb}; }

class DrawableDrawTest : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mThread = new InlineRenderThread(mHal);
    RenderServices overrides;
    overrides.pRenderer = mRenderer.Get();
    mpImages = DrawableImageContext::Create(nullptr, mThread, &overrides);
    ASSERT_NE(mpImages, nullptr);
  }
  void TearDown() override {
    if (mpImages) {
      mpImages->OnShutdown(true);
      mpImages->Release();
    }
    delete mThread;
    RendererFixture::TearDown();
  }
  Ptr<DrawableImage> MakeImage(UInt32 color, SizeU size = SizeU(32, 32), bool transparent = true) {
    return Ptr<DrawableImage>::Adopt(
        DrawableImage::Create(mHal->GetTextureManager()->GetDefaultFormat(), size, transparent, &color, mpImages));
  }
  // The rectangle (0, 0) to source's size filled with it, unsmoothed, as
  // BitmapData.draw builds it.
  static Ptr<DrawingMeshProvider> BitmapProvider(ImageBase* source) {
    Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
    FillStyle style;
    style.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
    style.pFill->pImage = source;
    style.pFill->FillMode = ComplexFill::kMode_Clamp;
    const SizeU size = source->GetSize();
    const float w = float(size.Width), h = float(size.Height);
    ShapeDataWriter* writer = provider->GetDrawing();
    EXPECT_TRUE(writer->AddFillStyle(style) && writer->StartPath(1, 0, 0) && writer->MoveTo(0, 0) &&
                writer->LineTo(w, 0) && writer->LineTo(w, h) && writer->LineTo(0, h) && writer->LineTo(0, 0) &&
                writer->EndPath());
    provider->EndDrawing();
    return provider;
  }
  static void ExpectProbes(DrawableImage* image, const Probe* probes, UPInt count, int tolerance = 0) {
    for (UPInt i = 0; i < count; ++i) {
      const Probe& p = probes[i];
      const UInt32 got = image->GetPixel32(p.X, p.Y);
      for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((p.Argb >> shift) & 0xFF), tolerance)
            << "at (" << p.X << ", " << p.Y << "): " << std::hex << got << " for " << p.Argb;
    }
  }

  InlineRenderThread* mThread = nullptr;
  DrawableImageContext* mpImages = nullptr;
};

TEST_F(DrawableDrawTest, DrawnRedSquareReadsRedInsideThroughMatrixColorTransformBlendAndClip) {
  Cxform redToBlue;
  redToBlue.M[Cxform::kMult][0] = 0.0f;
  redToBlue.M[Cxform::kAdd][2] = 1.0f;
  const RectI leftPart(0, 0, 12, 32), topPart(0, 0, 32, 12), bottomPart(0, 12, 30, 20);
  // The square covers 8..20 on both axes before the matrix; probes keep
  // off its anti-aliased edges.
  const struct {
    const char* Name;
    SizeU Size;
    UInt32 Background;  // of a transparent image; opaque images have kOpaque
    UInt32 Color;
    Matrix2D M;
    Cxform Cx;
    UInt32 Blend;
    const RectI* Clip;
    Probe Probes[4];
  } cases[] = {
      {"plain", SizeU(32, 32), kWhiteArgb, kRed, Matrix2D(), Cxform(), 0, nullptr, At(10, 10, kRed), At(18, 18, kRed),
       At(4, 10, kWhiteArgb), At(10, 24, kWhiteArgb)},
      {"translated", SizeU(32, 32), kWhiteArgb, kRed, Matrix2D(1, 0, 0, 1, 6, 4), Cxform(), 0, nullptr,
       At(16, 14, kRed), At(24, 22, kRed), At(16, 10, kWhiteArgb), At(12, 14, kWhiteArgb)},
      {"scaled", SizeU(32, 32), kWhiteArgb, kRed, Matrix2D(0.5f, 0, 0, 0.5f, 2, 3), Cxform(), 0, nullptr,
       At(9, 10, kRed), At(15, 10, kWhiteArgb), At(9, 15, kWhiteArgb), At(9, 5, kWhiteArgb)},
      {"colour transform", SizeU(32, 32), kWhiteArgb, kRed, Matrix2D(), redToBlue, 0, nullptr, At(10, 10, kBlueArgb),
       At(18, 18, kBlueArgb), At(4, 10, kWhiteArgb), At(10, 24, kWhiteArgb)},
      {"add", SizeU(32, 32), kBlueArgb, kRed, Matrix2D(), Cxform(), 8, nullptr, At(10, 10, 0xFFFF00FFu),
       At(18, 18, 0xFFFF00FFu), At(4, 10, kBlueArgb), At(10, 24, kBlueArgb)},
      {"clipped to columns", SizeU(32, 32), kWhiteArgb, kRed, Matrix2D(), Cxform(), 0, &leftPart, At(10, 10, kRed),
       At(18, 10, kWhiteArgb), At(10, 18, kRed), At(4, 10, kWhiteArgb)},
      {"clipped to rows", SizeU(32, 32), kWhiteArgb, kRed, Matrix2D(), Cxform(), 0, &topPart, At(10, 10, kRed),
       At(10, 16, kWhiteArgb), At(18, 10, kRed), At(18, 18, kWhiteArgb)},
      {"odd size", SizeU(30, 20), kWhiteArgb, kRed, Matrix2D(), Cxform(), 0, nullptr, At(10, 10, kRed),
       At(18, 18, kRed), At(10, 4, kWhiteArgb), At(24, 10, kWhiteArgb)},
      {"odd size clipped to rows", SizeU(30, 20), kWhiteArgb, kRed, Matrix2D(), Cxform(), 0, &bottomPart,
       At(10, 10, kWhiteArgb), At(10, 15, kRed), At(18, 18, kRed), At(24, 15, kWhiteArgb)},
      // Colours blend premultiplied, alpha apart.
      {"translucent on transparent", SizeU(32, 32), 0u, 0x80FF0000u, Matrix2D(), Cxform(), 0, nullptr,
       At(10, 10, 0x80FF0000u), At(18, 18, 0x80FF0000u), At(4, 10, 0u), At(10, 24, 0u)},
      {"translucent on translucent", SizeU(32, 32), 0x800000FFu, 0x80FF0000u, Matrix2D(), Cxform(), 0, nullptr,
       At(10, 10, 0xBFAA0055u), At(18, 18, 0xBFAA0055u), At(4, 10, 0x800000FFu), At(10, 24, 0x800000FFu)},
      {"translucent on an opaque image", SizeU(32, 32), kOpaque, 0x80FF0000u, Matrix2D(), Cxform(), 0, nullptr,
       At(10, 10, 0xFFFF7F7Fu), At(18, 18, 0xFFFF7F7Fu), At(4, 10, kWhiteArgb), At(10, 24, kWhiteArgb)},
      {"translucent", SizeU(32, 32), kWhiteArgb, 0x80FF0000u, Matrix2D(), Cxform(), 0, nullptr, At(10, 10, 0xFFFF7F7Fu),
       At(18, 18, 0xFFFF7F7Fu), At(4, 10, kWhiteArgb), At(10, 24, kWhiteArgb)},
      {"translucent in a layer", SizeU(32, 32), kWhiteArgb, 0x80FF0000u, Matrix2D(), Cxform(), 2, nullptr,
       At(10, 10, 0xFFFF7F7Fu), At(18, 18, 0xFFFF7F7Fu), At(4, 10, kWhiteArgb), At(10, 24, kWhiteArgb)},
      // Alpha and erase scale the image's alpha, not an opaque image's.
      {"alpha", SizeU(32, 32), 0xFF224466u, 0x44FF0000u, Matrix2D(), Cxform(), 11, nullptr, At(10, 10, 0x44224365u),
       At(18, 18, 0x44224365u), At(4, 10, 0xFF224466u), At(10, 24, 0xFF224466u)},
      {"erase", SizeU(32, 32), 0xFF202060u, 0x44FF0000u, Matrix2D(), Cxform(), 12, nullptr, At(10, 10, 0xBB1F1F5Fu),
       At(18, 18, 0xBB1F1F5Fu), At(4, 10, 0xFF202060u), At(10, 24, 0xFF202060u)},
      {"erase on an opaque image", SizeU(32, 32), kOpaque, 0xFFFF0000u, Matrix2D(), Cxform(), 12, nullptr,
       At(10, 10, kWhiteArgb), At(18, 18, kWhiteArgb), At(4, 10, kWhiteArgb), At(10, 24, kWhiteArgb)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool opaque = c.Background == kOpaque;
    Ptr<DrawableImage> image = MakeImage(opaque ? kWhiteArgb : c.Background, c.Size, !opaque);
    ASSERT_TRUE(image);
    image->DrawShape(RectProvider(c.Color, RectF(8, 8, 20, 20)).Get(), c.M, c.Cx, c.Blend, c.Clip);
    ExpectProbes(image.Get(), c.Probes, 4, 2);
  }
}

TEST_F(DrawableDrawTest, DisplayObjectTreeIsClonedAndDrawnWithItsChildren) {
  // A container with two squares drawn with a scale: the children keep
  // their places inside it.
  ContextEntry* group = AddContainer();
  AddRect(kRed, RectF(0, 0, 4, 4), group);
  AddRect(kGreen, RectF(4, 0, 8, 4), group);
  ASSERT_TRUE(mCtx.Capture());
  ASSERT_TRUE(mCtx.NextCaptureAndProcess(nullptr));
  Ptr<DrawableImage> image = MakeImage(kWhiteArgb);
  ASSERT_TRUE(image);
  image->Draw(group, Matrix2D(2, 0, 0, 2, 0, 0), Cxform(), 0, nullptr);
  const Probe probes[] = {{3, 3, kRed}, {12, 3, kGreen}, {20, 3, kWhiteArgb}, {3, 12, kWhiteArgb}};
  ExpectProbes(image.Get(), probes, 4);
  // The tree's entries do not stay in the renderer's cache.
  EXPECT_EQ(mRenderer->GetCachedNodeCount(), 0u);
}

TEST_F(DrawableDrawTest, BitmapSourceIsDrawnAfterItsOwnCommandsThroughMatrixAndColorTransform) {
  // A 10 x 6 bitmap, green on the left half and blue on the right, its
  // fills still queued when it is drawn scaled by 2 at (4, 6).
  Cxform halfGreen;
  halfGreen.M[Cxform::kMult][1] = 0.5f;
  const RectI topPart(0, 0, 32, 12);
  const struct {
    const char* Name;
    Cxform Cx;
    UInt32 Blend;
    const RectI* Clip;
    Probe Probes[5];
  } cases[] = {
      {"plain", Cxform(), 0, nullptr, At(6, 8, kGreen), At(12, 16, kGreen), At(16, 8, kBlueArgb), At(22, 16, kBlueArgb),
       At(26, 8, kWhiteArgb)},
      {"colour transform", halfGreen, 0, nullptr, At(6, 8, 0xFF008000u), At(12, 16, 0xFF008000u), At(16, 8, kBlueArgb),
       At(22, 16, kBlueArgb), At(6, 20, kWhiteArgb)},
      {"clipped", Cxform(), 0, &topPart, At(6, 8, kGreen), At(12, 16, kWhiteArgb), At(16, 8, kBlueArgb),
       At(22, 16, kWhiteArgb), At(2, 8, kWhiteArgb)},
      // Only display objects take alpha away.
      {"alpha", Cxform(), 11, nullptr, At(6, 8, kWhiteArgb), At(12, 16, kWhiteArgb), At(16, 8, kWhiteArgb),
       At(22, 16, kWhiteArgb), At(26, 8, kWhiteArgb)},
      {"erase", Cxform(), 12, nullptr, At(6, 8, kWhiteArgb), At(12, 16, kWhiteArgb), At(16, 8, kWhiteArgb),
       At(22, 16, kWhiteArgb), At(26, 8, kWhiteArgb)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ptr<DrawableImage> source = MakeImage(kWhiteArgb, SizeU(10, 6));
    ASSERT_TRUE(source);
    source->FillRect(RectI(0, 0, 5, 6), kGreen);
    source->FillRect(RectI(5, 0, 10, 6), kBlueArgb);
    Ptr<DrawableImage> image = MakeImage(kWhiteArgb);
    ASSERT_TRUE(image);
    image->DrawShape(BitmapProvider(source.Get()).Get(), Matrix2D(2, 0, 0, 2, 4, 6), c.Cx, c.Blend, c.Clip,
                     source.Get());
    ExpectProbes(image.Get(), c.Probes, 5, 1);
  }
}

TEST_F(DrawableDrawTest, DisplayObjectShowingAnotherBitmapShowsItsQueuedPixels) {
  // A shape filled with a bitmap whose fill has not run yet: drawing the
  // shape runs the bitmap's queue first.
  Ptr<DrawableImage> shown = MakeImage(kWhiteArgb, SizeU(8, 8));
  ASSERT_TRUE(shown);
  shown->FillRect(RectI(0, 0, 8, 8), kGreen);
  ContextEntry* shape = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
  ASSERT_TRUE(ShapeNodeRef(shape).SetMeshProvider(BitmapProvider(shown.Get()).Get()));
  ContainerNodeRef root(mpRoot);
  ASSERT_TRUE(root.Insert(root.GetChildCount(), shape));
  ASSERT_TRUE(mCtx.Capture());
  ASSERT_TRUE(mCtx.NextCaptureAndProcess(nullptr));
  Ptr<DrawableImage> image = MakeImage(kWhiteArgb);
  ASSERT_TRUE(image);
  image->Draw(shape, Matrix2D(1, 0, 0, 1, 10, 10), Cxform(), 0, nullptr);
  const Probe probes[] = {At(12, 12, kGreen), At(16, 16, kGreen), At(20, 12, kWhiteArgb), At(8, 12, kWhiteArgb)};
  ExpectProbes(image.Get(), probes, 4);
  // The bitmap leaves the tree while its context's thread is there.
  ASSERT_TRUE(ShapeNodeRef(shape).SetMeshProvider(nullptr));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(mCtx.Capture());
    ASSERT_TRUE(mCtx.NextCaptureAndProcess(nullptr));
  }
}

TEST_F(DrawableDrawTest, StrokedSquareCoversTheSamePixelsInTheImageAsOnTheStage) {
  // A red outline of a square centred on (25, 25) over white, unhinted with
  // round joins. Probes: green of the columns across its left edge on row
  // 25, also read across the top edge on column 25, and mirrored (x to 49 -
  // x) across the right and bottom edges. A line's edge on a pixel edge
  // leaves the pixel beside it untouched; a line's edge inside a pixel
  // shades it by the share it covers, less an eighteenth of a pixel.
  const struct {
    const char* Name;
    float Width;
    float Corner;  // the square spans Corner to 50 - Corner
    struct {
      SInt32 At;
      int Green;
    } Probes[4];
  } cases[] = {
      {"2 px on pixel edges", 2.0f, 10.0f, {{8, 255}, {9, 0}, {10, 0}, {11, 255}}},
      {"1 px on pixel centres", 1.0f, 10.5f, {{9, 255}, {10, 0}, {11, 255}, {12, 255}}},
      {"1 px on a pixel edge", 1.0f, 10.0f, {{8, 255}, {9, 134}, {10, 134}, {11, 255}}},
      {"3 px on pixel edges", 3.0f, 10.0f, {{8, 134}, {9, 0}, {10, 0}, {11, 134}}},
  };
  ContextEntry* shape = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
  ContainerNodeRef root(mpRoot);
  ASSERT_TRUE(root.Insert(root.GetChildCount(), shape));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
    LineStyle line;
    line.Width = c.Width;
    line.Color = kRed;
    const float a = c.Corner, b = 50.0f - c.Corner;
    ShapeDataWriter* w = provider->GetDrawing();
    ASSERT_TRUE(w->AddLineStyle(line) && w->StartPath(0, 0, 1) && w->MoveTo(a, a) && w->LineTo(b, a) &&
                w->LineTo(b, b) && w->LineTo(a, b) && w->LineTo(a, a) && w->EndPath());
    provider->EndDrawing();
    ASSERT_TRUE(ShapeNodeRef(shape).SetMeshProvider(provider.Get()));
    DrawFrame();
    Rgba row[kWidth], column[kHeight];
    for (SInt32 i = 0; i < kWidth; ++i) row[i] = ReadPixel(i, 25);
    for (SInt32 i = 0; i < kHeight; ++i) column[i] = ReadPixel(25, i);
    Ptr<DrawableImage> image = MakeImage(kWhiteArgb, SizeU(kWidth, kHeight), false);
    ASSERT_TRUE(image);
    image->Draw(shape, Matrix2D(), Cxform(), 0, nullptr);
    for (const auto& p : c.Probes) {
      const SInt32 far = 49 - p.At;
      const struct {
        const char* Where;
        SInt32 X, Y;
      } places[] = {{"left", p.At, 25}, {"top", 25, p.At}, {"right", far, 25}, {"bottom", 25, far}};
      for (const auto& place : places) {
        const UInt32 got = image->GetPixel32(place.X, place.Y);
        const Rgba& stage = place.Y == 25 ? row[place.X] : column[place.Y];
        SCOPED_TRACE(testing::Message() << place.Where << " edge at (" << place.X << ", " << place.Y << "): image "
                                        << std::hex << got << ", stage " << stage);
        EXPECT_EQ(int(got >> 16) & 0xFF, 255);
        EXPECT_NEAR(int(got >> 8) & 0xFF, p.Green, 2);
        EXPECT_NEAR(stage.G, p.Green, 2);
        EXPECT_NEAR(stage.R, 255, 1);
      }
    }
  }
  ASSERT_TRUE(ShapeNodeRef(shape).SetMeshProvider(nullptr));
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
