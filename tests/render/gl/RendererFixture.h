// The fixture of the renderer front end's tests: a render tree with a
// root over the whole headless surface on white, a renderer drawing it
// through the GL HAL, and helpers that add shapes and draw frames.
#ifndef AMBREL_TESTS_RENDER_GL_RENDERERFIXTURE_H
#define AMBREL_TESTS_RENDER_GL_RENDERERFIXTURE_H

#include "render/front/Renderer.h"

#include "render/NodeRef.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/render/gl/HALFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {

constexpr Rgba kWhite = {255, 255, 255, 255};

class RendererFixture : public HALFixture {
 protected:
  void SetUp() override {
    HALFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(MakeHAL());
    mpRoot = CreateTreeRootEntry(&mCtx);
    ASSERT_NE(mpRoot, nullptr);
    mpHandle = DisplayRootHandle::Create(&mCtx, mpRoot);
    ASSERT_NE(mpHandle, nullptr);
    RootViewport vp;
    vp.BufferWidth = vp.Width = kWidth;
    vp.BufferHeight = vp.Height = kHeight;
    RootNodeRef root(mpRoot);
    ASSERT_TRUE(root.SetViewport(vp));
    ASSERT_TRUE(root.SetBackgroundColor(Color(0xFFFFFFFFu)));
    mRenderer = Ptr<Renderer>::Adopt(HeapNew<Renderer>(Memory::GetGlobalHeap(), mHal));
  }
  void TearDown() override {
    if (mpRoot) {
      mpRoot->Release();
      mCtx.Capture();
      mCtx.NextCaptureAndProcess(nullptr);
      mCtx.ReleaseRenderData();
    }
    mRenderer = nullptr;
    if (mpHandle) mpHandle->Release();
    HALFixture::TearDown();
  }
  // The HAL the renderer draws through.
  virtual bool MakeHAL() { return InitHAL(); }
  // A provider filling rect with colour (0xAARRGGBB).
  static Ptr<DrawingMeshProvider> RectProvider(UInt32 color, const RectF& rect) {
    Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
    ShapeDataWriter* w = provider->GetDrawing();
    FillStyle fill;
    fill.Color = color;
    EXPECT_TRUE(w->AddFillStyle(fill));
    EXPECT_TRUE(w->StartPath(1, 0, 0) && w->MoveTo(rect.x1, rect.y1) && w->LineTo(rect.x2, rect.y1) &&
                w->LineTo(rect.x2, rect.y2) && w->LineTo(rect.x1, rect.y2) && w->LineTo(rect.x1, rect.y1) &&
                w->EndPath());
    provider->EndDrawing();
    return provider;
  }
  // A shape node filling rect with colour (0xAARRGGBB), added to parent
  // (the root when null).
  ContextEntry* AddRect(UInt32 color, const RectF& rect, ContextEntry* parent = nullptr) {
    ContextEntry* e = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
    EXPECT_TRUE(ShapeNodeRef(e).SetMeshProvider(RectProvider(color, rect).Get()));
    ContainerNodeRef p(parent ? parent : mpRoot);
    EXPECT_TRUE(p.Insert(p.GetChildCount(), e));
    return e;
  }
  ContextEntry* AddContainer(ContextEntry* parent = nullptr) {
    ContextEntry* e = mCtx.CreateEntry(new (mCtx.GetHeap()) ContainerNodeData);
    ContainerNodeRef p(parent ? parent : mpRoot);
    EXPECT_TRUE(p.Insert(p.GetChildCount(), e));
    return e;
  }
  // Captures the tree and draws one frame of it.
  void DrawFrame() {
    ASSERT_TRUE(mCtx.Capture());
    Clear(0, 0, 1, 1);
    ASSERT_TRUE(mRenderer->BeginFrame());
    EXPECT_TRUE(mRenderer->Display(mpHandle));
    EXPECT_TRUE(mRenderer->EndFrame());
    EXPECT_EQ(mHal->GetState() & (kHAL_InFrame | kHAL_InScene | kHAL_InDisplay), 0u);
    EXPECT_EQ(mHal->GetMaskDepth(), 0u);
  }
  // ReadPixel counts rows from the top.
  static void ExpectNear(const Rgba& got, const Rgba& want, int tolerance, const char* what) {
    EXPECT_NEAR(got.R, want.R, tolerance) << what;
    EXPECT_NEAR(got.G, want.G, tolerance) << what;
    EXPECT_NEAR(got.B, want.B, tolerance) << what;
  }

  Context mCtx;
  ContextEntry* mpRoot = nullptr;
  DisplayRootHandle* mpHandle = nullptr;
  Ptr<Renderer> mRenderer;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_RENDERERFIXTURE_H
