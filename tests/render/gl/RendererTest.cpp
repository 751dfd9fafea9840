// The renderer front end drawing captured render trees through the GL HAL
// on the headless fixture: shapes where they are placed, mesh reuse under
// the key tolerances, masks, blend modes and colour transforms.
#include "render/front/Renderer.h"

#include "render/NodeRef.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/render/RecordingHAL.h"
#include "tests/render/gl/RendererFixture.h"

#include <cstdlib>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

using RendererTest = RendererFixture;

TEST_F(RendererTest, RedShapeDrawsRedWhereItIsPlacedOnTheBackground) {
  AddRect(0xFFFF0000u, RectF(0, 0, 20, 10));
  DrawFrame();
  EXPECT_EQ(ReadPixel(2, 2), kRed);
  EXPECT_EQ(ReadPixel(17, 7), kRed);
  EXPECT_EQ(ReadPixel(30, 5), kWhite);
  EXPECT_EQ(ReadPixel(5, 30), kWhite);
  EXPECT_EQ(mRenderer->GetStats().NodesDrawn, 1u);
}

TEST_F(RendererTest, TranslationReusesTheMeshAndAScalePastTheKeyMakesItAgain) {
  ContextEntry* e = AddRect(0xFFFF0000u, RectF(0, 0, 8, 8));
  UInt32 made = 0;
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_TRUE(NodeRef(e).SetMatrix(Matrix2D(1, 0, 0, 1, float(frame * 4), 20)));
    DrawFrame();
    made += mRenderer->GetStats().MeshesGenerated;
    EXPECT_EQ(ReadPixel(frame * 4 + 4, 24), kRed) << "frame " << frame;
    EXPECT_EQ(ReadPixel(frame * 4 + 4, 16), kWhite) << "frame " << frame;
  }
  EXPECT_EQ(made, 1u);
  // Within the key's scale range the mesh is kept; past it, made again.
  const struct {
    float Scale;
    UInt32 Made;
  } cases[] = {{1.2f, 0}, {3.0f, 1}, {3.0f, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(NodeRef(e).SetMatrix(Matrix2D(c.Scale, 0, 0, c.Scale, 0, 0)));
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, c.Made) << "scale " << c.Scale;
  }
  EXPECT_EQ(ReadPixel(22, 22), kRed);
  EXPECT_EQ(ReadPixel(26, 26), kWhite);
}

TEST_F(RendererTest, MaskedNodeShowsOnlyTheIntersection) {
  ContextEntry* content = AddRect(0xFFFF0000u, RectF(0, 0, 30, 30));
  ContextEntry* holder = AddContainer();
  ContextEntry* mask = AddRect(0xFF00FF00u, RectF(0, 0, 30, 30), holder);
  // The mask is placed by its own parents.
  ASSERT_TRUE(NodeRef(holder).SetMatrix(Matrix2D(1, 0, 0, 1, 15, 15)));
  ASSERT_TRUE(NodeRef(content).SetMaskNode(mask));
  DrawFrame();
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } cases[] = {{20, 20, kRed}, {28, 28, kRed}, {5, 5, kWhite}, {20, 5, kWhite}, {40, 40, kWhite}, {35, 20, kWhite}};
  for (const auto& c : cases) EXPECT_EQ(ReadPixel(c.X, c.Y), c.Want) << c.X << ", " << c.Y;
  // Without the mask the whole square shows again, and the mask itself.
  ASSERT_TRUE(NodeRef(content).SetMaskNode(nullptr));
  DrawFrame();
  EXPECT_EQ(ReadPixel(5, 5), kRed);
  EXPECT_EQ(ReadPixel(40, 40), (Rgba{0, 255, 0, 255}));
}

TEST_F(RendererTest, MaskOutsideTheTreeIsPlacedUnderTheRoot) {
  // A mask lifted out of the tree holds its matrix relative to the root:
  // the root's scale (the movie's twips to pixels) applies to it too.
  ASSERT_TRUE(NodeRef(mpRoot).SetMatrix(Matrix2D(0.5f, 0, 0, 0.5f, 0, 0)));
  ContextEntry* content = AddRect(0xFFFF0000u, RectF(0, 0, 120, 120));
  ContextEntry* mask = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
  ASSERT_TRUE(ShapeNodeRef(mask).SetMeshProvider(RectProvider(0xFF00FF00u, RectF(0, 0, 60, 60)).Get()));
  ASSERT_TRUE(NodeRef(content).SetMaskNode(mask));
  DrawFrame();
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } cases[] = {{15, 15, kRed}, {28, 28, kRed}, {45, 45, kWhite}, {15, 45, kWhite}, {45, 15, kWhite}};
  for (const auto& c : cases) EXPECT_EQ(ReadPixel(c.X, c.Y), c.Want) << c.X << ", " << c.Y;
  ASSERT_TRUE(NodeRef(content).SetMaskNode(nullptr));
  mask->Release();
}

TEST_F(RendererTest, MaskOfNoTreeLiesInTheMaskedNodesSpaceUnlessLifted) {
  // A mask that belongs to no tree (a scroll rectangle's clip shape) is
  // placed by the masked node's world matrix; a lifted one (it keeps its
  // top-most origin) by the root alone.
  const struct {
    const char* Name;
    bool Lifted;
    SInt32 RedX, RedY;      // inside the mask's square
    SInt32 WhiteX, WhiteY;  // on the content, masked away
  } cases[] = {
      // Under the content's matrix (x2, then +10) the 20-pixel square
      // covers all of the content, 10..50.
      {"in the masked space", false, 45, 45, -1, -1},
      // Under the root alone it covers 0..20: only 10..20 shows.
      {"lifted", true, 15, 15, 45, 45},
  };
  for (const auto& c : cases) {
    ContextEntry* content = AddRect(0xFFFF0000u, RectF(0, 0, 20, 20));
    ASSERT_TRUE(NodeRef(content).SetMatrix(Matrix2D(2, 0, 0, 2, 10, 10))) << c.Name;
    ContextEntry* home = AddContainer();
    ContextEntry* mask = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
    ASSERT_TRUE(ShapeNodeRef(mask).SetMeshProvider(RectProvider(0xFF00FF00u, RectF(0, 0, 20, 20)).Get()));
    if (c.Lifted) ASSERT_TRUE(NodeRef(mask).SetTopmostOrigin(home)) << c.Name;
    ASSERT_TRUE(NodeRef(content).SetMaskNode(mask)) << c.Name;
    DrawFrame();
    EXPECT_EQ(ReadPixel(c.RedX, c.RedY), kRed) << c.Name;
    if (c.WhiteX >= 0) EXPECT_EQ(ReadPixel(c.WhiteX, c.WhiteY), kWhite) << c.Name;
    EXPECT_EQ(ReadPixel(5, 5), kWhite) << c.Name;
    ASSERT_TRUE(NodeRef(content).SetMaskNode(nullptr));
    if (c.Lifted) ASSERT_TRUE(NodeRef(mask).SetTopmostOrigin(nullptr));
    mask->Release();
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 2));
  }
}

TEST_F(RendererTest, HiddenPartsOfAMaskStillMask) {
  // The mask is a container of two squares; hiding it or one of them
  // changes nothing about the area it leaves.
  const struct {
    const char* Name;
    int Hidden;  // 0 the mask container, 1 its second square, -1 nothing
  } cases[] = {{"all shown", -1}, {"mask hidden", 0}, {"part hidden", 1}};
  for (const auto& c : cases) {
    ContextEntry* content = AddRect(0xFFFF0000u, RectF(0, 0, 60, 60));
    ContextEntry* mask = AddContainer();
    AddRect(0xFF00FF00u, RectF(0, 0, 20, 20), mask);
    ContextEntry* second = AddRect(0xFF00FF00u, RectF(40, 40, 60, 60), mask);
    if (c.Hidden >= 0) ASSERT_TRUE(NodeRef(c.Hidden == 0 ? mask : second).SetVisible(false)) << c.Name;
    ASSERT_TRUE(NodeRef(content).SetMaskNode(mask));
    DrawFrame();
    EXPECT_EQ(ReadPixel(10, 10), kRed) << c.Name;
    EXPECT_EQ(ReadPixel(50, 50), kRed) << c.Name;
    EXPECT_EQ(ReadPixel(30, 30), kWhite) << c.Name;
    ASSERT_TRUE(NodeRef(content).SetMaskNode(nullptr));
    ASSERT_TRUE(ContainerNodeRef(mpRoot).Remove(0, 2));
  }
}

TEST_F(RendererTest, MaskOfAMaskLeavesTheIntersectionOfBoth) {
  ContextEntry* content = AddRect(0xFFFF0000u, RectF(0, 0, 60, 60));
  ContextEntry* inner = AddRect(0xFF00FF00u, RectF(0, 0, 40, 40));
  ContextEntry* outer = AddRect(0xFF0000FFu, RectF(20, 20, 60, 60));
  ASSERT_TRUE(NodeRef(content).SetMaskNode(inner));
  ASSERT_TRUE(NodeRef(inner).SetMaskNode(outer));
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } cases[] = {{30, 30, kRed}, {38, 22, kRed}, {10, 10, kWhite}, {50, 50, kWhite}, {10, 50, kWhite}};
  DrawFrame();
  for (const auto& c : cases) EXPECT_EQ(ReadPixel(c.X, c.Y), c.Want) << c.X << ", " << c.Y;
  // Without the outer mask the inner one alone clips, and the outer
  // square is drawn as content.
  ASSERT_TRUE(NodeRef(inner).SetMaskNode(nullptr));
  DrawFrame();
  EXPECT_EQ(ReadPixel(10, 10), kRed);
  EXPECT_EQ(ReadPixel(50, 50), kBlue);
  EXPECT_EQ(ReadPixel(50, 10), kWhite);
}

TEST_F(RendererTest, NodeMaskedByItsAncestorDrawsUnmaskedAndTheFrameEnds) {
  ContextEntry* outer = AddContainer();
  ContextEntry* inner = AddContainer(outer);
  ContextEntry* shape = AddRect(0xFFFF0000u, RectF(0, 0, 10, 10), inner);
  AddRect(0xFF0000FFu, RectF(40, 40, 50, 50), outer);
  const struct {
    const char* Name;
    ContextEntry* Masked;
    ContextEntry* Mask;
  } cases[] = {{"parent", shape, inner}, {"grandparent", shape, outer}, {"container by its parent", inner, outer}};
  for (const auto& c : cases) {
    ASSERT_TRUE(NodeRef(c.Masked).SetMaskNode(c.Mask)) << c.Name;
    DrawFrame();
    EXPECT_EQ(ReadPixel(5, 5), kRed) << c.Name;
    EXPECT_EQ(ReadPixel(45, 45), kBlue) << c.Name;
    EXPECT_EQ(ReadPixel(25, 25), kWhite) << c.Name;
    EXPECT_EQ(mRenderer->GetStats().MasksIgnored, 1u) << c.Name;
    ASSERT_TRUE(NodeRef(c.Masked).SetMaskNode(nullptr)) << c.Name;
  }
}

TEST_F(RendererTest, BlendModesOnAContainerReachItsChildren) {
  const struct {
    const char* Name;
    UInt32 Mode;
    UInt32 Below, Above;
    Rgba Want;
  } cases[] = {
      {"multiply", 3, 0xFFFFFF00u, 0xFFFF00FFu, {255, 0, 0, 255}},
      {"add", 8, 0xFF400000u, 0xFF402000u, {0x80, 0x20, 0, 255}},
      {"normal", 1, 0xFF400000u, 0xFF402000u, {0x40, 0x20, 0, 255}},
  };
  for (const auto& c : cases) {
    ContextEntry* below = AddRect(c.Below, RectF(0, 0, 40, 40));
    ContextEntry* group = AddContainer();
    ContextEntry* inner = AddContainer(group);
    AddRect(c.Above, RectF(10, 10, 30, 30), inner);
    ASSERT_TRUE(NodeRef(group).SetBlendMode(c.Mode));
    DrawFrame();
    ExpectNear(ReadPixel(20, 20), c.Want, 1, c.Name);
    ExpectNear(ReadPixel(5, 5), Rgba{UInt8(c.Below >> 16), UInt8(c.Below >> 8), UInt8(c.Below), 255}, 1, c.Name);
    ContainerNodeRef root(mpRoot);
    ASSERT_TRUE(root.Remove(0, 2));
    (void)below;
  }
}

TEST_F(RendererTest, BlendedContainerIsCompositedAsOneLayer) {
  // Two overlapping children: inside the layer the upper one covers the
  // lower, and the mode meets the background once, not once per child.
  const struct {
    const char* Name;
    UInt32 Mode;
    UInt32 Background, Lower, Upper;
    Rgba AtOverlap, AtLowerOnly;
  } cases[] = {
      {"add", 8, 0xFF400000u, 0xFF402000u, 0xFF004000u, {0x40, 0x40, 0, 255}, {0x80, 0x20, 0, 255}},
      {"multiply", 3, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF808080u, {0x80, 0x80, 0, 255}, {255, 0, 0, 255}},
      {"layer with alpha", 2, 0xFFFFFFFFu, 0xFFFF0000u, 0x800000FFu, {0x80, 0, 0x7F, 255}, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    AddRect(c.Background, RectF(0, 0, 60, 60));
    ContextEntry* group = AddContainer();
    AddRect(c.Lower, RectF(10, 10, 40, 40), group);
    AddRect(c.Upper, RectF(25, 25, 50, 50), group);
    ASSERT_TRUE(NodeRef(group).SetBlendMode(c.Mode));
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().BlendLayers, 1u) << c.Name;
    ExpectNear(ReadPixel(30, 30), c.AtOverlap, 2, c.Name);
    ExpectNear(ReadPixel(15, 15), c.AtLowerOnly, 2, c.Name);
    ExpectNear(ReadPixel(5, 5), Rgba{UInt8(c.Background >> 16), UInt8(c.Background >> 8), UInt8(c.Background), 255},
               1, c.Name);
    ContainerNodeRef root(mpRoot);
    ASSERT_TRUE(root.Remove(0, 2));
  }
}

TEST_F(RendererTest, ColorTransformsConcatenateDownTheTree) {
  ContextEntry* group = AddContainer();
  ContextEntry* half = AddRect(0xFFFF0000u, RectF(0, 0, 20, 20), group);
  AddRect(0xFFFF0000u, RectF(30, 30, 50, 50), group);
  Cxform alpha;
  alpha.M[Cxform::kMult][3] = 0.5f;
  ASSERT_TRUE(NodeRef(half).SetCxform(alpha));
  DrawFrame();
  ExpectNear(ReadPixel(10, 10), Rgba{255, 128, 128, 255}, 1, "alpha 0.5 on white");
  EXPECT_EQ(ReadPixel(40, 40), kRed);
  // The container's transform applies after the child's.
  Cxform toGreen;
  toGreen.M[Cxform::kMult][0] = 0;
  toGreen.M[Cxform::kAdd][1] = 1;
  ASSERT_TRUE(NodeRef(group).SetCxform(toGreen));
  DrawFrame();
  ExpectNear(ReadPixel(40, 40), Rgba{0, 255, 0, 255}, 1, "container only");
  ExpectNear(ReadPixel(10, 10), Rgba{128, 255, 128, 255}, 1, "both");
}

TEST_F(RendererTest, HiddenAndCulledNodesAreNotDrawn) {
  ContextEntry* hidden = AddRect(0xFFFF0000u, RectF(0, 0, 20, 20));
  ContextEntry* away = AddRect(0xFFFF0000u, RectF(0, 0, 20, 20));
  ASSERT_TRUE(NodeRef(hidden).SetVisible(false));
  ASSERT_TRUE(NodeRef(away).SetMatrix(Matrix2D(1, 0, 0, 1, 500, 0)));
  DrawFrame();
  EXPECT_EQ(ReadPixel(10, 10), kWhite);
  EXPECT_EQ(mRenderer->GetStats().NodesDrawn, 0u);
  EXPECT_EQ(mRenderer->GetStats().NodesCulled, 1u);
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 0u);
}

TEST_F(RendererTest, RemovedEntriesLeaveTheTreeCache) {
  AddRect(0xFFFF0000u, RectF(0, 0, 20, 20));
  ContextEntry* group = AddContainer();
  AddRect(0xFFFF0000u, RectF(0, 0, 20, 20), group);
  DrawFrame();
  EXPECT_EQ(mRenderer->GetCachedNodeCount(), 4u);
  ContainerNodeRef root(mpRoot);
  ASSERT_TRUE(root.Remove(1, 1));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetCachedNodeCount(), 2u);
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 0u);
}

TEST_F(RendererTest, BatchedInstancesDrawTheSamePixelsAsSingleDraws) {
  // 40 translucent instances over one fill, at fractional places so that
  // their anti-aliased edges overlap; two share one shape, some have a
  // colour transform. Drawn in batches of at most 24, then singly.
  ContextEntry* group = AddContainer();
  Ptr<DrawingMeshProvider> shared = RectProvider(0x80FF0000u, RectF(0, 0, 9.5f, 6.25f));
  for (int i = 0; i < 40; ++i) {
    ContextEntry* e;
    if (i < 2) {
      e = mCtx.CreateEntry(new (mCtx.GetHeap()) ShapeNodeData);
      ASSERT_TRUE(ShapeNodeRef(e).SetMeshProvider(shared.Get()));
      ContainerNodeRef p(group);
      ASSERT_TRUE(p.Insert(p.GetChildCount(), e));
    } else {
      e = AddRect(0x80FF0000u, RectF(0, 0, 7.5f + float(i % 3), 5.25f), group);
    }
    ASSERT_TRUE(NodeRef(e).SetMatrix(Matrix2D(1, 0, 0, 1, float(i % 8) * 7.3f + 0.4f, float(i / 8) * 11.6f + 0.3f)));
    if (i % 5 == 1) {
      Cxform cx;
      cx.M[Cxform::kMult][1] = 0.5f;
      cx.M[Cxform::kAdd][1] = 0.25f;
      ASSERT_TRUE(NodeRef(e).SetCxform(cx));
    }
  }
  DrawFrame();
  const UInt32 batchedCalls = mHal->GetStats().DrawCalls;
  std::vector<Rgba> batched;
  for (SInt32 y = 0; y < kHeight; ++y)
    for (SInt32 x = 0; x < kWidth; ++x) batched.push_back(ReadPixel(x, y));
  ASSERT_TRUE(NodeRef(group).DisableBatching());
  DrawFrame();
  EXPECT_EQ(mHal->GetStats().DrawCalls, 40u);
  EXPECT_EQ(batchedCalls, 2u);
  // The batched and the single programs may round an edge's coverage
  // apart by one.
  int differing = 0;
  for (SInt32 y = 0; y < kHeight; ++y)
    for (SInt32 x = 0; x < kWidth; ++x) {
      const Rgba single = ReadPixel(x, y), b = batched[UPInt(y * kWidth + x)];
      if (abs(single.R - b.R) > 1 || abs(single.G - b.G) > 1 || abs(single.B - b.B) > 1) ++differing;
    }
  EXPECT_EQ(differing, 0);
  // The batches drew: inside the first instance, red at half alpha on white.
  ExpectNear(batched[UPInt(3 * kWidth + 3)], Rgba{255, 127, 127, 255}, 2, "first instance");
}

// A render tree over the recording HAL: no GL.
struct RecordedTree {
  RecordedTree() {
    pRoot = CreateTreeRootEntry(&Ctx);
    pHandle = DisplayRootHandle::Create(&Ctx, pRoot);
    RootViewport vp;
    vp.BufferWidth = vp.Width = 64;
    vp.BufferHeight = vp.Height = 64;
    RootNodeRef(pRoot).SetViewport(vp);
    pRenderer = Ptr<Renderer>::Adopt(HeapNew<Renderer>(Memory::GetGlobalHeap(), Hal.Get()));
  }
  ~RecordedTree() {
    pRoot->Release();
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
    Ctx.ReleaseRenderData();
    pRenderer = nullptr;
    pHandle->Release();
  }
  static Ptr<DrawingMeshProvider> RedRect(const RectF& r) {
    Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
    ShapeDataWriter* w = provider->GetDrawing();
    FillStyle fill;
    fill.Color = 0xFFFF0000u;
    w->AddFillStyle(fill);
    w->StartPath(1, 0, 0) && w->MoveTo(r.x1, r.y1) && w->LineTo(r.x2, r.y1) && w->LineTo(r.x2, r.y2) &&
        w->LineTo(r.x1, r.y2) && w->LineTo(r.x1, r.y1) && w->EndPath();
    provider->EndDrawing();
    return provider;
  }
  ContextEntry* AddRect(const RectF& r, ContextEntry* parent = nullptr) { return AddShape(RedRect(r).Get(), parent); }
  ContextEntry* AddShape(MeshProviderBase* provider, ContextEntry* parent) {
    ContextEntry* e = Ctx.CreateEntry(new (Ctx.GetHeap()) ShapeNodeData);
    ShapeNodeRef(e).SetMeshProvider(provider);
    ContainerNodeRef p(parent ? parent : pRoot);
    p.Insert(p.GetChildCount(), e);
    return e;
  }
  ContextEntry* AddContainer(ContextEntry* parent) {
    ContextEntry* e = Ctx.CreateEntry(new (Ctx.GetHeap()) ContainerNodeData);
    ContainerNodeRef p(parent);
    p.Insert(p.GetChildCount(), e);
    return e;
  }
  void Frame() {
    Ctx.Capture();
    Hal->ClearCounts();
    EXPECT_TRUE(pRenderer->BeginFrame());
    EXPECT_TRUE(pRenderer->Display(pHandle));
    EXPECT_TRUE(pRenderer->EndFrame());
    EXPECT_EQ(Hal->Faults, 0u);
    EXPECT_EQ(Hal->MaskPushes, Hal->MaskPops);
    EXPECT_EQ(Hal->BlendPushes, Hal->BlendPops);
  }

  Context Ctx;
  Ptr<Test::RecordingHAL> Hal = Ptr<Test::RecordingHAL>::Adopt(HeapNew<Test::RecordingHAL>(Memory::GetGlobalHeap()));
  ContextEntry* pRoot = nullptr;
  DisplayRootHandle* pHandle = nullptr;
  Ptr<Renderer> pRenderer;
};

TEST(RendererRecorded, BundlesGoThroughTheRenderQueueAndLeaveOutEvictedMeshes) {
  RecordedTree t;
  for (int i = 0; i < 3; ++i) t.AddRect(RectF(float(i * 20), 0, float(i * 20 + 10), 10));
  t.Frame();
  // One fill: one bundle, queued once, drawing the three meshes.
  EXPECT_EQ(t.Hal->Queued, 1u);
  EXPECT_EQ(t.pRenderer->GetStats().BundlesDrawn, 1u);
  EXPECT_EQ(t.Hal->Draws, 3u);

  // A bundle whose middle mesh left the cache before the draw.
  Ptr<Mesh> meshes[3];
  Ptr<PrimitiveFill> fill = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), 3u, 0u));
  Ptr<DrawBundle> bundle =
      Ptr<DrawBundle>::Adopt(HeapNew<DrawBundle>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap(), fill.Get(),
                                                 &kShapeVertexFormat));
  const UInt8 vertices[3 * 12] = {};
  const UInt16 indices[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    meshes[i] = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    ASSERT_TRUE(t.Hal->Cache.StageMesh(meshes[i].Get(), &kShapeVertexFormat, vertices, 3, indices, 3));
    ASSERT_TRUE(t.Hal->Cache.PrepareStaged(0));
    t.Hal->Cache.ReleaseStaged();
    ASSERT_TRUE(bundle->InsertEntry(UPInt(i), MatrixPool::CreateHandle2D(t.pRenderer->GetMatrixPool(), Matrix2D()),
                                    meshes[i].Get()));
  }
  t.Hal->Cache.RemoveItem(meshes[1]->pCacheItem, nullptr, true);
  ASSERT_TRUE(t.pRenderer->BeginFrame());
  ASSERT_TRUE(t.Hal->BeginScene());
  ASSERT_TRUE(t.Hal->beginDisplay(Color(0xFFFFFFFFu), HALViewport()));
  t.Hal->ClearCounts();
  EXPECT_EQ(t.Hal->QueueRenderItem(bundle.Get(), nullptr), 1u);
  EXPECT_EQ(t.Hal->Draws, 2u);
  EXPECT_EQ(t.Hal->Faults, 0u);
  t.Hal->endDisplay();
  t.Hal->EndScene();
  EXPECT_TRUE(t.pRenderer->EndFrame());
}

TEST(RendererRecorded, MeshWithoutRoomIsSkippedThisFrameAndMadeOnALaterOne) {
  RecordedTree t;
  t.AddRect(RectF(0, 0, 10, 10));
  t.AddRect(RectF(20, 20, 30, 30));
  t.Hal->Cache.NoRoom = true;
  t.Frame();
  // One try per mesh, no retry within the frame.
  EXPECT_EQ(t.Hal->Cache.Prepares, 2u);
  EXPECT_EQ(t.pRenderer->GetStats().MeshesSkipped, 2u);
  EXPECT_EQ(t.Hal->Draws, 0u);
  t.Hal->Cache.NoRoom = false;
  t.Frame();
  EXPECT_EQ(t.pRenderer->GetStats().MeshesGenerated, 2u);
  EXPECT_EQ(t.pRenderer->GetStats().MeshesSkipped, 0u);
  EXPECT_EQ(t.Hal->Draws, 2u);
  EXPECT_EQ(t.Hal->Cache.BadIndices, 0u);
  t.Frame();
  EXPECT_EQ(t.pRenderer->GetStats().MeshesGenerated, 0u);
  EXPECT_EQ(t.Hal->Draws, 2u);
}

TEST(RendererRecorded, NestedMasksStackAndAMaskAboveItsNodeIsNeverSubmitted) {
  RecordedTree t;
  ContextEntry* group = t.AddContainer(t.pRoot);
  ContextEntry* inner = t.AddContainer(group);
  t.AddRect(RectF(0, 0, 10, 10), inner);
  ContextEntry* outerMask = t.AddRect(RectF(5, 5, 15, 15));
  ContextEntry* innerMask = t.AddRect(RectF(8, 8, 20, 20));
  ASSERT_TRUE(NodeRef(group).SetMaskNode(outerMask));
  ASSERT_TRUE(NodeRef(inner).SetMaskNode(innerMask));
  t.Frame();
  EXPECT_EQ(t.Hal->MaskPushes, 2u);
  EXPECT_EQ(t.Hal->MaxMaskDepth, 2u);
  EXPECT_EQ(t.Hal->MaskDraws, 2u);
  EXPECT_EQ(t.Hal->Draws, 3u);
  // The root as the inner node's mask: ignored, and the root still draws.
  ASSERT_TRUE(NodeRef(inner).SetMaskNode(t.pRoot));
  t.Frame();
  EXPECT_EQ(t.pRenderer->GetStats().MasksIgnored, 1u);
  EXPECT_EQ(t.Hal->MaskPushes, 1u);
  EXPECT_EQ(t.Hal->Draws, 3u);  // the shape, the outer mask, and innerMask as content
}

TEST(RendererRecorded, ConsecutiveShapesShareAPrimitiveUnlessANodeDisablesBatching) {
  const struct {
    const char* Name;
    int Disabled;  // index of the node that disables batching, -1 none
    UInt32 Primitives;
  } cases[] = {{"all batched", -1, 1}, {"first apart", 0, 2}, {"middle apart", 1, 3}, {"in a container", 3, 3}};
  for (const auto& c : cases) {
    RecordedTree t;
    ContextEntry* nodes[4];
    nodes[0] = t.AddRect(RectF(0, 0, 10, 10));
    nodes[1] = t.AddRect(RectF(10, 0, 20, 10));
    nodes[3] = t.AddContainer(t.pRoot);
    nodes[2] = t.AddRect(RectF(20, 0, 30, 10), nodes[3]);
    t.AddRect(RectF(30, 0, 40, 10), nodes[3]);
    if (c.Disabled >= 0) ASSERT_TRUE(NodeRef(nodes[c.Disabled]).DisableBatching()) << c.Name;
    t.Frame();
    EXPECT_EQ(t.Hal->Primitives, c.Primitives) << c.Name;
    EXPECT_EQ(t.Hal->Draws, 4u) << c.Name;
  }
}

TEST(RendererRecorded, InstancesOfOneFillAreDrawnInBatchesUnlessTheyCannotBe) {
  const struct {
    const char* Name;
    int Shapes;
    bool Shared;     // every node draws the same shape
    bool Disabled;   // their container disables batching
    bool Format;     // the HAL has a batch format
    bool Readable;   // the cache can read its meshes back
    UInt32 Primitives, Batches, Draws;
  } cases[] = {
      {"24 nodes of one shape", 24, true, false, true, true, 1, 1, 1},
      {"50 shapes: 24, 24, 2", 50, false, false, true, true, 1, 3, 3},
      {"49 shapes: 24, 24 and one alone", 49, false, false, true, true, 1, 2, 3},
      {"batching disabled", 5, true, true, true, true, 5, 0, 5},
      {"no batch format", 5, false, false, false, true, 1, 0, 5},
      {"meshes not readable", 5, false, false, true, false, 1, 0, 5},
  };
  for (const auto& c : cases) {
    RecordedTree t;
    t.Hal->Batching = c.Format;
    t.Hal->Cache.Readable = c.Readable;
    ContextEntry* group = t.AddContainer(t.pRoot);
    const Ptr<DrawingMeshProvider> shared = RecordedTree::RedRect(RectF(0, 0, 10, 10));
    for (int i = 0; i < c.Shapes; ++i) {
      if (c.Shared)
        t.AddShape(shared.Get(), group);
      else
        t.AddRect(RectF(float(i), 0, float(i) + 10, 10), group);
    }
    if (c.Disabled) ASSERT_TRUE(NodeRef(group).DisableBatching()) << c.Name;
    for (int frame = 0; frame < 2; ++frame) {
      t.Frame();
      EXPECT_EQ(t.Hal->Primitives, c.Primitives) << c.Name;
      EXPECT_EQ(t.Hal->BatchItems, c.Batches) << c.Name;
      EXPECT_EQ(t.Hal->Draws, c.Draws) << c.Name;
      EXPECT_EQ(t.Hal->Instances, UInt32(c.Shapes)) << c.Name;
      EXPECT_EQ(t.Hal->BadBatches, 0u) << c.Name;
    }
    // Batches are kept with their bundle: the cache holds the shapes'
    // meshes (one for the nodes sharing a shape) and one mesh per batch.
    EXPECT_EQ(t.Hal->Cache.GetItemCount(), (c.Shared ? 1u : UPInt(c.Shapes)) + c.Batches) << c.Name;
  }
}

// Fifty shapes of one fill in a group, batched 24, 24 and 2 (entry 48 on
// in the third batch). A frame after a change draws what a renderer that
// sees the changed tree first draws; the bundle is kept, and only the
// batches from the first changed entry's on are made again.
TEST(RendererRecorded, KeptBundlesDrawWhatAFreshRendererDrawsAndRemakeOnlyChangedBatches) {
  enum Change { kMoved, kRecoloured, kReshaped, kRemoved, kAdded, kSwapped, kScaledPast, kFirstRecoloured,
                kLastBatchEvicted, kDrawnApart, kAllRemoved };
  const struct {
    const char* Name;
    Change What;
    UInt32 BatchesMade, BundlesKept, Items;  // the frame after the change; Items: cache items after it
  } cases[] = {
      {"every shape moved", kMoved, 0, 1, 53},
      {"entry 30 recoloured", kRecoloured, 2, 1, 53},
      {"entry 30 reshaped", kReshaped, 2, 1, 53},
      {"entry 30 removed", kRemoved, 1, 1, 51},
      {"a shape added at the end", kAdded, 1, 1, 54},
      {"entries 30 and 31 swapped", kSwapped, 2, 1, 53},
      {"entry 30 scaled past the tolerance", kScaledPast, 2, 1, 53},
      {"entry 0 recoloured", kFirstRecoloured, 3, 1, 53},
      {"the last batch evicted", kLastBatchEvicted, 1, 1, 53},
      {"entry 30 drawn apart", kDrawnApart, 2, 1, 53},
      {"every shape removed", kAllRemoved, 0, 0, 0},
  };
  struct Scene {
    RecordedTree t;
    ContextEntry* group = nullptr;
    std::vector<ContextEntry*> shapes;
    Scene() {
      t.Hal->Batching = true;
      t.Hal->Cache.Readable = true;
      t.Hal->Record = true;
      group = t.AddContainer(t.pRoot);
      for (int i = 0; i < 50; ++i) shapes.push_back(t.AddRect(RectF(0, 0, 4 + float(i % 7), 4), group));
      for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(NodeRef(shapes[UPInt(i)]).SetMatrix(Matrix2D(1, 0, 0, 1, float(i % 10) * 6, float(i / 10) * 6)));
    }
    static Ptr<DrawingMeshProvider> Rect(const RectF& r, UInt32 color) {
      Ptr<DrawingMeshProvider> p = RecordedTree::RedRect(r);
      Ptr<DrawingMeshProvider> q = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
      ShapeDataWriter* w = q->GetDrawing();
      FillStyle fill;
      fill.Color = color;
      w->AddFillStyle(fill);
      w->StartPath(1, 0, 0) && w->MoveTo(r.x1, r.y1) && w->LineTo(r.x2, r.y1) && w->LineTo(r.x2, r.y2) &&
          w->LineTo(r.x1, r.y2) && w->LineTo(r.x1, r.y1) && w->EndPath();
      q->EndDrawing();
      return q;
    }
    void Apply(Change what) {
      ContainerNodeRef g(group);
      switch (what) {
        case kMoved:
          for (UPInt i = 0; i < shapes.size(); ++i)
            EXPECT_TRUE(NodeRef(shapes[i]).SetMatrix(Matrix2D(1, 0, 0, 1, float(i % 10) * 6 + 1.5f, float(i / 10) * 6 + 1)));
          break;
        case kRecoloured:
        case kFirstRecoloured:
          EXPECT_TRUE(ShapeNodeRef(shapes[what == kRecoloured ? 30 : 0])
                          .SetMeshProvider(Rect(RectF(0, 0, 4 + float((what == kRecoloured ? 30 : 0) % 7), 4), 0xFF00FF00u).Get()));
          break;
        case kReshaped:
          EXPECT_TRUE(ShapeNodeRef(shapes[30]).SetMeshProvider(Rect(RectF(0, 0, 3, 5), 0xFFFF0000u).Get()));
          break;
        case kRemoved:
          EXPECT_TRUE(g.Remove(30, 1));
          break;
        case kAdded:
          shapes.push_back(t.AddRect(RectF(1, 1, 5, 6), group));
          break;
        case kSwapped:
          EXPECT_TRUE(g.Remove(31, 1));
          EXPECT_TRUE(g.Insert(30, shapes[31]));
          break;
        case kScaledPast:
          EXPECT_TRUE(NodeRef(shapes[30]).SetMatrix(Matrix2D(3, 0, 0, 3, 0, 18)));
          break;
        case kLastBatchEvicted:
          break;  // done on the cache after the first frame
        case kDrawnApart:
          EXPECT_TRUE(NodeRef(shapes[30]).DisableBatching());
          break;
        case kAllRemoved:
          EXPECT_TRUE(g.Remove(0, shapes.size()));
          break;
      }
    }
  };
  for (const auto& c : cases) {
    Scene kept;
    kept.t.Frame();
    EXPECT_EQ(kept.t.pRenderer->GetStats().BatchesBuilt, 3u) << c.Name;
    EXPECT_EQ(kept.t.Hal->Cache.GetItemCount(), 53u) << c.Name;
    if (c.What == kLastBatchEvicted) {
      // The batch items are those of meshes in a format other than the
      // shapes'; the last batch, of two shapes, is the smallest.
      Render::MeshCacheItem* last = nullptr;
      for (UInt32 l = 0; l < kMCList_Count; ++l)
        for (Render::MeshCacheItem* i = kept.t.Hal->Cache.GetList(l).pFirst; i; i = i->pNext)
          if (i->MeshCount == 1 && i->pMeshes[0]->pFormat != &kShapeVertexFormat &&
              (!last || i->VertexCount < last->VertexCount))
            last = i;
      ASSERT_TRUE(last) << c.Name;
      kept.t.Hal->Cache.Evict(last, nullptr, nullptr);
    }
    kept.Apply(c.What);
    kept.t.Frame();
    const RendererStats& stats = kept.t.pRenderer->GetStats();
    EXPECT_EQ(stats.BatchesBuilt, c.BatchesMade) << c.Name;
    EXPECT_EQ(stats.BundlesKept, c.BundlesKept) << c.Name;
    EXPECT_EQ(kept.t.Hal->BadBatches, 0u) << c.Name;
    Scene fresh;
    fresh.Apply(c.What);
    fresh.t.Frame();
    EXPECT_EQ(fresh.t.Hal->Drawn.size(), kept.t.Hal->Drawn.size()) << c.Name;
    EXPECT_TRUE(fresh.t.Hal->Drawn == kept.t.Hal->Drawn) << c.Name;
    EXPECT_EQ(fresh.t.Hal->Draws, kept.t.Hal->Draws) << c.Name;
    // Bundles that are not drawn again take their batches out of the cache.
    kept.t.Frame();
    EXPECT_EQ(kept.t.Hal->Cache.GetItemCount(), UPInt(c.Items)) << c.Name;
    EXPECT_EQ(kept.t.pRenderer->GetStats().BatchesBuilt, 0u) << c.Name;
  }
}

TEST(RendererRecorded, NodesOfOneShapeShareOneMeshUnderAnEquivalentKey) {
  // Two nodes of one shape; the second differs from the first as a case
  // says. Each shared key is one mesh in the cache.
  enum Change { kMoved, kScaledWithin, kScaledPast, kEdgeAAOff, kUnderGrid, kOtherShape };
  const struct {
    const char* Name;
    Change What;
    UInt32 Meshes;
  } cases[] = {
      {"moved", kMoved, 1},          {"scaled within the tolerance", kScaledWithin, 1},
      {"scaled past it", kScaledPast, 2}, {"edge anti-aliasing off", kEdgeAAOff, 2},
      {"under a scale-9 grid", kUnderGrid, 2}, {"an equal shape of its own", kOtherShape, 2},
  };
  for (const auto& c : cases) {
    RecordedTree t;
    const Ptr<DrawingMeshProvider> shape = RecordedTree::RedRect(RectF(0, 0, 10, 10));
    t.AddShape(shape.Get(), t.pRoot);
    ContextEntry* holder = t.AddContainer(t.pRoot);
    ContextEntry* second =
        t.AddShape(c.What == kOtherShape ? RecordedTree::RedRect(RectF(0, 0, 10, 10)).Get() : shape.Get(), holder);
    Matrix2D m(1, 0, 0, 1, 20, 20);
    if (c.What == kScaledWithin) m = Matrix2D(1.2f, 0, 0, 1.2f, 20, 20);
    if (c.What == kScaledPast) m = Matrix2D(3, 0, 0, 3, 20, 20);
    ASSERT_TRUE(NodeRef(second).SetMatrix(m)) << c.Name;
    if (c.What == kEdgeAAOff) ASSERT_TRUE(NodeRef(second).SetEdgeAAMode(kEdgeAA_Off)) << c.Name;
    if (c.What == kUnderGrid) ASSERT_TRUE(NodeRef(holder).SetScale9Grid(RectF(2, 2, 8, 8))) << c.Name;
    for (int frame = 0; frame < 2; ++frame) {
      t.Frame();
      EXPECT_EQ(t.pRenderer->GetStats().MeshesGenerated, frame ? 0u : c.Meshes) << c.Name;
      EXPECT_EQ(t.Hal->Draws, 2u) << c.Name;
      EXPECT_EQ(t.Hal->Cache.GetItemCount(), UPInt(c.Meshes)) << c.Name;
      EXPECT_EQ(t.pRenderer->GetCachedLayerCount(), UPInt(c.Meshes)) << c.Name;
      EXPECT_TRUE(t.pRenderer->CheckKeyInvariants()) << c.Name;
    }
  }
}

TEST(RendererRecorded, KeysAndMeshesOfAShapeGoWithItsLastNode) {
  RecordedTree t;
  MeshCacheKeyRegistry* registry = t.pRenderer->GetKeyRegistry();
  Ptr<DrawingMeshProvider> shape = RecordedTree::RedRect(RectF(0, 0, 10, 10));
  ContextEntry* a = t.AddShape(shape.Get(), t.pRoot);
  ContextEntry* b = t.AddShape(shape.Get(), t.pRoot);
  ASSERT_TRUE(NodeRef(b).SetMatrix(Matrix2D(1, 0, 0, 1, 20, 0)));
  t.Frame();
  EXPECT_EQ(registry->GetActiveSetCount(), 1u);
  EXPECT_EQ(registry->GetKeyCount(), 1u);
  EXPECT_EQ(t.Hal->Cache.GetItemCount(), 1u);

  // One node goes: the other keeps the mesh.
  ASSERT_TRUE(ContainerNodeRef(t.pRoot).Remove(0, 1));
  a->Release();
  t.Frame();
  EXPECT_EQ(t.pRenderer->GetStats().MeshesGenerated, 0u);
  EXPECT_EQ(registry->GetKeyCount(), 1u);
  EXPECT_TRUE(t.pRenderer->CheckKeyInvariants());

  // The last node takes another shape and the first one dies: its key,
  // set and mesh are freed.
  ASSERT_TRUE(ShapeNodeRef(b).SetMeshProvider(RecordedTree::RedRect(RectF(0, 0, 5, 5)).Get()));
  shape = nullptr;
  t.Frame();
  EXPECT_EQ(t.pRenderer->GetStats().MeshesGenerated, 1u);
  t.Frame();
  EXPECT_EQ(registry->GetReleasedSetCount(), 0u);
  EXPECT_EQ(registry->GetActiveSetCount(), 1u);
  EXPECT_EQ(registry->GetKeyCount(), 1u);
  EXPECT_EQ(t.Hal->Cache.GetItemCount(), 1u);
  EXPECT_TRUE(t.pRenderer->CheckKeyInvariants());

  // The last node goes: nothing of the shapes is left.
  ASSERT_TRUE(ContainerNodeRef(t.pRoot).Remove(0, 1));
  b->Release();
  t.Frame();
  t.Frame();
  EXPECT_EQ(registry->GetActiveSetCount() + registry->GetReleasedSetCount(), 0u);
  EXPECT_EQ(registry->GetKeyCount(), 0u);
  EXPECT_EQ(t.pRenderer->GetCachedLayerCount(), 0u);
  EXPECT_EQ(t.Hal->Cache.GetItemCount(), 0u);
  EXPECT_TRUE(t.pRenderer->CheckKeyInvariants());
}

TEST(RendererRecorded, EdgeAAIsOnUnlessTheNodeOrAnAncestorTurnsItOff) {
  const struct {
    const char* Name;
    UInt32 Container, Shape;
    UInt32 Fill;
  } cases[] = {
      {"inherited", kEdgeAA_Inherit, kEdgeAA_Inherit, kFill_VColorEAlpha},
      {"off on the shape", kEdgeAA_Inherit, kEdgeAA_Off, kFill_VColor},
      {"off above", kEdgeAA_Off, kEdgeAA_Inherit, kFill_VColor},
      {"on below off", kEdgeAA_Off, kEdgeAA_On, kFill_VColorEAlpha},
      {"disabled above", kEdgeAA_Disable, kEdgeAA_On, kFill_VColor},
  };
  for (const auto& c : cases) {
    RecordedTree t;
    ContextEntry* group = t.AddContainer(t.pRoot);
    ContextEntry* shape = t.AddRect(RectF(0, 0, 10, 10), group);
    ASSERT_TRUE(NodeRef(group).SetEdgeAAMode(c.Container));
    ASSERT_TRUE(NodeRef(shape).SetEdgeAAMode(c.Shape));
    t.Frame();
    EXPECT_EQ(t.Hal->Primitives, 1u) << c.Name;
    EXPECT_EQ(t.Hal->LastFillKind, c.Fill) << c.Name;
  }
}

// A shape node's snapping mode rounds its device translation to whole
// pixels: always, or (auto) only at 100% without rotation. Each case is a
// 10 x 6 pixel red rectangle whose left edge lies at x = 10.5 pixels, in
// its own row; shape units are twips under the root.
TEST_F(RendererTest, PixelSnappingPlacesTheNodeOnWholePixels) {
  ASSERT_TRUE(NodeRef(mpRoot).SetMatrix(Matrix2D(0.05f, 0, 0, 0.05f, 0, 0)));
  const struct {
    const char* Name;
    UInt8 Mode;
    float Scale;
    bool Snapped;
  } cases[] = {
      {"never", kPixelSnap_Never, 1.0f, false},
      {"always", kPixelSnap_Always, 1.0f, true},
      {"auto at 100%", kPixelSnap_Auto, 1.0f, true},
      {"auto at 100.05%", kPixelSnap_Auto, 1.0005f, true},
      {"auto at 150%", kPixelSnap_Auto, 1.5f, false},
      {"always at 150%", kPixelSnap_Always, 1.5f, true},
  };
  for (UInt32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    ShapeNodeData* data = new (mCtx.GetHeap()) ShapeNodeData;
    data->PixelSnapping = cases[i].Mode;
    ContextEntry* e = mCtx.CreateEntry(data);
    ASSERT_TRUE(e);
    EXPECT_TRUE(ShapeNodeRef(e).SetMeshProvider(RectProvider(0xFFFF0000u, RectF(0, 0, 200, 120)).Get()));
    const float s = cases[i].Scale;
    EXPECT_TRUE(NodeRef(e).SetMatrix(Matrix2D(s, 0, 0, s, 210, float(200 * i))));
    ContainerNodeRef root(mpRoot);
    EXPECT_TRUE(root.Insert(root.GetChildCount(), e));
  }
  DrawFrame();
  for (UInt32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const SInt32 y = SInt32(10 * i + 3);
    const Rgba edge = ReadPixel(10, y);
    if (cases[i].Snapped) {
      // Rounded to x = 11: pixel 10 is background, 11 is inside.
      EXPECT_EQ(edge, kWhite) << cases[i].Name;
      EXPECT_EQ(ReadPixel(11, y), kRed) << cases[i].Name;
    } else {
      // The edge stays at 10.5 and pixel 10 is half covered.
      EXPECT_EQ(edge.R, 255) << cases[i].Name;
      EXPECT_GT(edge.G, 40) << cases[i].Name;
      EXPECT_LT(edge.G, 215) << cases[i].Name;
    }
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
