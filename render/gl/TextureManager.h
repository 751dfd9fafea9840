// The GL texture manager as far as the HAL's set-up needs it: the format
// rows the device supports (RGBA so far), the LRU cache of resources it
// keeps, the render thread and the HAL's opaque argument. Textures
// themselves are not made yet: CreateTexture answers null. Counted by the
// HAL (one reference) and by whoever shares it.
#ifndef AMBREL_RENDER_GL_TEXTUREMANAGER_H
#define AMBREL_RENDER_GL_TEXTUREMANAGER_H

#include "render/RenderTarget.h"
#include "render/Texture.h"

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

  // Reads what the device supports for the format rows.
  void InitFormats(HAL* hal);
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
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_TEXTUREMANAGER_H
