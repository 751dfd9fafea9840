// A GL HAL on the headless fixture, calling GL through a recording table:
// the tests that draw through the HAL derive from it. Frame, scene and
// display open over the fixture's framebuffer cleared to blue. Solid
// rectangles are drawn as primitives, mask areas are matrix handles of the
// unit square, and a texture manager can give temporary targets textures
// that GL cannot draw into.
#ifndef AMBREL_TESTS_RENDER_GL_HALFIXTURE_H
#define AMBREL_TESTS_RENDER_GL_HALFIXTURE_H

#include "render/gl/HAL.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {

constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

// A texture manager whose temporary targets get textures of a chosen
// image format.
class TargetFormatManager : public TextureManager {
 public:
  TargetFormatManager() : TextureManager(0, nullptr, nullptr) {}
  UInt32 GetDefaultFormat() const override { return TargetFormat; }
  UInt32 TargetFormat = ImageFormat::R8G8B8A8;
};

class HALFixture : public GlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes mHal over the recording table, replacing an earlier one; with
  // manager, the HAL shares it.
  bool InitHAL(UInt32 configFlags = 0, HALListener* listener = nullptr, TextureManager* manager = nullptr);
  // A HAL sharing mManager.
  bool InitWithTargetFormatManager();
  // Releases the HAL and mManager.
  void ReleaseHAL();
  // Opens frame, scene and display over the whole fixture (or the given
  // viewport) after clearing to blue, with "normal" blending functions.
  void Begin(SInt32 width = kWidth, SInt32 height = kHeight);
  void End();
  // An opaque-or-not solid rectangle drawn by the HAL as a primitive.
  Primitive* SolidRect(UInt32 color, const RectF& rect);
  void Draw(Primitive* primitive) { mHal->DrawProcessedPrimitive(primitive, nullptr, nullptr); }
  // A cache item holding the shapes in format (converted, buffers left
  // locked) and the mesh it belongs to.
  Render::MeshCacheItem* CacheShapes(const VertexFormat* format, const ShapeVertex* src, UInt32 count,
                                     const std::vector<UInt16>& indices, Mesh** meshOut, UInt8** verticesOut);
  // The same for vertices of any source format.
  Render::MeshCacheItem* CacheVertices(const VertexFormat& sourceFormat, const VertexFormat* format, const void* src,
                                       UInt32 count, const std::vector<UInt16>& indices, Mesh** meshOut,
                                       UInt8** verticesOut);
  // The matrix handle mapping the unit square onto rect.
  MatrixPoolHandle Area(const RectF& rect);
  // A mask of areas (kind 1: the first bounds it all).
  MaskPrimitive* Mask(const std::vector<RectF>& areas, UInt32 kind = 0);
  // Submits mask with its areas as its shapes.
  void PushMask(MaskPrimitive* mask);
  // The pixel at (x, y) from the top of the bound framebuffer of height.
  Rgba ReadBound(SInt32 x, SInt32 y, SInt32 height) const;

  RecordingGL* mRecorder = nullptr;
  MatrixPool* mPool = nullptr;
  TargetFormatManager* mManager = nullptr;
  HAL* mHal = nullptr;
  // Kept until the HAL goes.
  std::vector<Ptr<Mesh>> mMeshes;
  std::vector<Ptr<Primitive>> mPrimitives;
  std::vector<Ptr<MaskPrimitive>> mMasks;
  const VertexFormat* mSolidFormat = nullptr;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_HALFIXTURE_H
