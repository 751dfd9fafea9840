// The GL texture manager as far as the HAL's set-up needs it: the format
// rows the device supports (RGBA so far), the LRU cache of resources it
// keeps, the render thread and the HAL's opaque argument. Textures
// themselves are not made yet: CreateTexture answers null. Counted by the
// HAL (one reference) and by whoever shares it.
#ifndef AMBREL_RENDER_GL_TEXTUREMANAGER_H
#define AMBREL_RENDER_GL_TEXTUREMANAGER_H

#include "render/RenderTarget.h"
#include "render/Texture.h"
#include "render/gl/GLFunctions.h"

namespace Ambrel {
namespace Render {
namespace GL {

class HAL;

class TextureManager : public TextureManagerBase {
 public:
  // cache: owned by the manager from here on (may be null).
  TextureManager(ThreadId renderThread, void* opaque, LRUCache* cache);
  ~TextureManager() override;

  void AddRef() { ++mRefCount; }
  void Release() {
    if (--mRefCount == 0) delete this;
  }

  // Reads what the device supports for the format rows; keeps the HAL's
  // GL table.
  void InitFormats(HAL* hal);
  const Functions* GetFunctions() const { return mpGL; }

  // A GL::DepthStencilBuffer, its storage made at once (render thread).
  Render::DepthStencilBuffer* CreateDepthStencilBuffer(SizeU size) override;
  // Wraps an existing renderbuffer (one reference), null when the name is
  // not one.
  Render::DepthStencilBuffer* CreateDepthStencilFromRenderbuffer(GLuint name);
  // Deleted at once on the render thread, else left for
  // ProcessPendingDeletes.
  void DeleteFramebuffer(GLuint name);
  // Always left pending; carried out at once on the render thread.
  void DeleteRenderbuffer(GLuint name);
  // Render thread: deletes every pending name.
  void ProcessPendingDeletes();
  UPInt GetPendingFramebufferCount() const;
  TextureBase* CreateTexture(UInt32 format, UInt32 levelCount, SizeU size, UInt32 useFlags, ImageBase* image,
                             const ImageData* initialData) override;
  UInt32 GetFormatCaps(UInt32 format) const override;
  LRUCache* GetCache() const { return mpCache; }
  void* GetOpaque() const { return mpOpaque; }
  bool HasFormats() const { return mFormatsReady; }

 private:
  SInt32 mRefCount = 1;
  void* mpOpaque;
  LRUCache* mpCache;
  bool mFormatsReady = false;
  const Functions* mpGL = nullptr;
  // Names released off the render thread; under the base's lock.
  ArrayLH<GLuint> mPendingFramebuffers;
  ArrayLH<GLuint> mPendingRenderbuffers;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_TEXTUREMANAGER_H
