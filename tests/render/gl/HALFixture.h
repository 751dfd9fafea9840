// A GL HAL on the headless fixture for the tests that draw through it:
// calls recorded, the HAL's own texture manager or one whose textures are
// plain GL textures of a chosen format (so render targets can be made
// over unrenderable formats), solid rectangles drawn as primitives, and
// mask areas as matrix handles of the unit square.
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

// A texture that is one GL texture of size with a GL format (RGBA unless
// the manager says otherwise).
class PlainTexture : public TextureBase {
 public:
  PlainTexture(TextureManagerBase* manager, const Functions* gl, UInt32 format, SizeU size, GLenum glFormat);
  ~PlainTexture() override;
  bool Map(ImageData*, UInt32, UInt32) override { return false; }
  bool Unmap() override { return false; }
  bool Update() override { return false; }
  bool UpdateRects(const TextureUpdateRect*, UInt32, UInt32) override { return false; }
  UPInt GetNativeHandle() const override { return mName; }

 private:
  const Functions* mpGL;
  GLuint mName = 0;
};

class PlainTextureManager : public TextureManager {
 public:
  PlainTextureManager() : TextureManager(0, nullptr, nullptr) {}
  TextureBase* CreateTexture(UInt32 format, UInt32 levelCount, SizeU size, UInt32 useFlags, ImageBase* image,
                             const ImageData* initialData) override;
  // The GL format of the textures made from now on.
  GLenum TextureFormat = GL_RGBA;
};

class HALFixture : public GlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A HAL over the recorder and the plain texture manager.
  bool Init();
  // A HAL over the recorder with its own GL texture manager, replacing an
  // earlier one.
  bool InitHAL(UInt32 configFlags = 0, HALListener* listener = nullptr);
  // Clears the fixture to blue and opens frame, scene and a display pass
  // over all of it (or the given viewport).
  void Begin(SInt32 width = kWidth, SInt32 height = kHeight);
  void End();
  // An opaque-or-not solid rectangle drawn by the HAL as a primitive.
  Primitive* SolidRect(UInt32 color, const RectF& rect);
  void Draw(Primitive* primitive) { mHal->DrawProcessedPrimitive(primitive, nullptr, nullptr); }
  // A cache item holding the shapes in format (converted, buffers left
  // locked) and the mesh it belongs to.
  Render::MeshCacheItem* CacheShapes(const VertexFormat* format, const ShapeVertex* src, UInt32 count,
                                     const std::vector<UInt16>& indices, Mesh** meshOut, UInt8** verticesOut);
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
  PlainTextureManager* mManager = nullptr;
  HAL* mHal = nullptr;
  const VertexFormat* mSolidFormat = nullptr;
  std::vector<Ptr<Mesh>> mMeshes;
  std::vector<Ptr<Primitive>> mPrimitives;
  std::vector<Ptr<MaskPrimitive>> mMasks;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_HALFIXTURE_H
