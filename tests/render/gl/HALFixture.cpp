/*
 * Sets up a GL HAL whose GL calls pass through a recording table, and supplies the shapes and
 * masks that tests draw with it. A test calls InitHAL, then Begin, draws, and calls End before it
 * checks pixels or recorded calls. Solid rectangles and mask areas share one idea: unit-square
 * geometry placed by a matrix from mPool. The vectors of meshes, primitives and masks hold
 * references, so the raw pointers handed to tests stay usable until ReleaseHAL.
 */
#include "tests/render/gl/HALFixture.h"

#include "render/gl/RenderTargetData.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {

void HALFixture::SetUp() {
  GlFixture::SetUp();
  // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
  // tested here before mGL is used.
  if (IsSkipped() || HasFatalFailure()) return;
  DepthStencilBuffer::RestartFormatList();
  mRecorder = new RecordingGL(mGL);
  mPool = HeapNew<MatrixPool>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
}

void HALFixture::TearDown() {
  // Goes first: primitives and masks hold handles into mPool, and the HAL calls GL through
  // mRecorder's table.
  ReleaseHAL();
  HeapDelete(mPool);
  delete mRecorder;
  DepthStencilBuffer::RestartFormatList();
  GlFixture::TearDown();
}

void HALFixture::ReleaseHAL() {
  // Primitives, masks and meshes are dropped while the HAL still exists. mSolidFormat came from
  // that HAL, so it is reset with it.
  mPrimitives.clear();
  mMasks.clear();
  mMeshes.clear();
  if (mHal) mHal->Release();
  mHal = nullptr;
  if (mManager) mManager->Release();
  mManager = nullptr;
  mSolidFormat = nullptr;
}

bool HALFixture::InitHAL(UInt32 configFlags, HALListener* listener, TextureManager* manager) {
  if (mHal) mHal->Release();
  mHal = HAL::Create(nullptr);
  // Set before InitCaps, so that the HAL starts up on the recorder's table, with any limit faked
  // there.
  mHal->SetFunctions(mRecorder->GetTable());
  if (listener) mHal->AddListener(listener);
  HALInitParams params;
  params.ConfigFlags = configFlags;
  params.pTextureManager = manager;
  if (!mHal->InitCaps(params)) return false;
  const VertexFormat *batch, *instanced;
  // Only the single-draw format is kept; the batch and instanced results are discarded.
  mHal->MapVertexFormat(kFill_SolidColor, &kShapeVertexFormat, &mSolidFormat, &batch, &instanced, 0);
  return mSolidFormat != nullptr;
}

bool HALFixture::InitWithTargetFormatManager() {
  // The manager is created once and survives repeated calls; ReleaseHAL gives up the fixture's
  // reference.
  if (!mManager) mManager = HeapNew<TargetFormatManager>(Memory::GetGlobalHeap());
  return InitHAL(0, nullptr, mManager);
}

void HALFixture::Begin(SInt32 width, SInt32 height) {
  Clear(0, 0, 1, 1);
  // A failing ASSERT returns from Begin only; the calling test carries on.
  ASSERT_TRUE(mHal->BeginFrame());
  ASSERT_TRUE(mHal->BeginScene());
  HALViewport vp;
  // The buffer size stays that of the whole fixture even when a smaller viewport is asked for.
  vp.BufferWidth = kWidth;
  vp.BufferHeight = kHeight;
  vp.Width = width;
  vp.Height = height;
  ASSERT_TRUE(mHal->beginDisplay(Color(), vp));
}

void HALFixture::End() {
  // EXPECT lets the remaining closing calls run when one fails.
  EXPECT_TRUE(mHal->endDisplay());
  EXPECT_TRUE(mHal->EndScene());
  EXPECT_TRUE(mHal->EndFrame());
}

Primitive* HALFixture::SolidRect(UInt32 color, const RectF& rect) {
  Ptr<PrimitiveFill> fill =
      Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), UInt32(kFill_SolidColor), color));
  Ptr<Primitive> prim = Ptr<Primitive>::Adopt(HeapNew<Primitive>(Memory::GetGlobalHeap(), fill.Get()));
  mPrimitives.push_back(prim);
  // Corners of the unit square; the instance matrix stretches them to rect. Indices 0,1,2 and
  // 0,2,3 make two triangles sharing the diagonal.
  static const SInt16 kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ShapeVertex src[4] = {};
  for (int v = 0; v < 4; ++v) {
    src[v].x = kCorners[v][0];
    src[v].y = kCorners[v][1];
    src[v].Factor1 = 255;
  }
  Mesh* mesh = nullptr;
  UInt8* vertices = nullptr;
  Render::MeshCacheItem* item = CacheShapes(mSolidFormat, src, 4, {0, 1, 2, 0, 2, 3}, &mesh, &vertices);
  // Without a cache item the primitive is returned with no instance, never null; CacheVertices has
  // already recorded the failure.
  if (!item) return prim.Get();
  // CacheShapes leaves the buffers locked, so they are unlocked before anything is drawn from
  // them.
  mHal->GetGLMeshCache().UnlockBuffers();
  prim->InsertInstance(0, Area(rect), mesh);
  prim->AddItem(item, kBatch_Single, mSolidFormat, 0, 1);
  prim->SetHasMeshes(true);
  return prim.Get();
}

Render::MeshCacheItem* HALFixture::CacheShapes(const VertexFormat* format, const ShapeVertex* src, UInt32 count,
                                               const std::vector<UInt16>& indices, Mesh** meshOut,
                                               UInt8** verticesOut) {
  return CacheVertices(kShapeVertexFormat, format, src, count, indices, meshOut, verticesOut);
}

// Allocates room in the mesh cache sized by the destination format, converts the vertices into it
// and copies the indices. On failure it returns null and leaves meshOut untouched.
Render::MeshCacheItem* HALFixture::CacheVertices(const VertexFormat& sourceFormat, const VertexFormat* format,
                                                 const void* src, UInt32 count, const std::vector<UInt16>& indices,
                                                 Mesh** meshOut, UInt8** verticesOut) {
  Ptr<Mesh> mesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  mesh->pFormat = format;
  mMeshes.push_back(mesh);
  Render::MeshCacheItem* item = nullptr;
  UInt16* i = nullptr;
  Mesh* m = mesh.Get();
  EXPECT_EQ(mHal->GetGLMeshCache().AllocCacheItem(&item, verticesOut, &i, nullptr, &m, 1, count * format->Size, count,
                                                  UInt32(indices.size()), false),
            UInt32(kMCAlloc_Success));
  if (!item) return nullptr;
  ConvertVertices(sourceFormat, src, *format, *verticesOut, count);
  memcpy(i, indices.data(), indices.size() * 2);
  *meshOut = m;
  return item;
}

MatrixPoolHandle HALFixture::Area(const RectF& r) {
  // For (24, 8, 64, 48) the scale is 40 by 40 and the offset (24, 8), so corner (1, 1) lands on
  // (64, 48).
  return MatrixPool::CreateHandle2D(mPool, Matrix2D(r.x2 - r.x1, 0, 0, r.y2 - r.y1, r.x1, r.y1));
}

MaskPrimitive* HALFixture::Mask(const std::vector<RectF>& areas, UInt32 kind) {
  Ptr<MaskPrimitive> mask = Ptr<MaskPrimitive>::Adopt(HeapNew<MaskPrimitive>(Memory::GetGlobalHeap(), kind));
  // Each area is appended at the current count, which keeps the caller's order; kind 1 depends on
  // which area is first.
  for (const RectF& r : areas) mask->InsertMatrix(mask->GetAreaCount(), Area(r));
  mMasks.push_back(mask);
  return mask.Get();
}

void HALFixture::PushMask(MaskPrimitive* mask) {
  mHal->PushMask_BeginSubmit(mask);
  for (UPInt a = 0; a < mask->GetAreaCount(); ++a) {
    // Reads the rectangle back from scale and offset. This holds because Area builds matrices
    // without rotation or skew.
    const Matrix2D m = mask->GetArea(a).GetMatrix2D();
    Draw(SolidRect(0xFFFFFFFFu, RectF(m.Tx(), m.Ty(), m.Tx() + m.M[0][0], m.Ty() + m.M[1][1])));
  }
  mHal->EndMaskSubmit();
}

Rgba HALFixture::ReadBound(SInt32 x, SInt32 y, SInt32 height) const {
  GLubyte pixel[4] = {0, 0, 0, 0};
  // GL counts rows from the bottom: with height 32, y = 1 reads row 30.
  mGL.ReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return Rgba{pixel[0], pixel[1], pixel[2], pixel[3]};
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
