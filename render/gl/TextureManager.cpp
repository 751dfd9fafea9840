#include "render/gl/TextureManager.h"

namespace Ambrel {
namespace Render {
namespace GL {

TextureManager::TextureManager(ThreadId renderThread, void* opaque, LRUCache* cache)
    : TextureManagerBase(renderThread), mpOpaque(opaque), mpCache(cache) {}

TextureManager::~TextureManager() { HeapDelete(mpCache); }

void TextureManager::InitFormats(HAL* hal) {
  (void)hal;
  // GL ES 2 uploads RGBA8 rows on every device.
  mFormatsReady = true;
}

TextureBase* TextureManager::CreateTexture(UInt32, UInt32, SizeU, UInt32, ImageBase*, const ImageData*) {
  return nullptr;
}

UInt32 TextureManager::GetFormatCaps(UInt32 format) const {
  if (!mFormatsReady) return 0;
  return format == ImageFormat::R8G8B8A8 ? UInt32(FormatCaps_Update) : 0u;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
