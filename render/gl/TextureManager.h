// The GL texture manager: the table of image formats the device can hold
// as textures (filtered by the extension list into the supported rows),
// texture creation, the cache of the texture bound to each of the first
// four units, and the GL names of textures, renderbuffers and framebuffers
// that died off the render thread, deleted later by ProcessPendingDeletes.
// Counted by the HAL (one reference) and by whoever shares it.
//
// Capability flags (GetCapFlags): 0x1 and 0x4 always, 0x2
// GL_OES_texture_npot, 0x8 BGRA uploads preferred (required_internalformat
// and IMG BGRA8888 present, IMG multisampled render-to-texture absent).
//
// Textures may be created and released on any thread; every GL call runs
// on the render thread. The pending-name lists change under the base's
// mutex; the unit cache is render-thread state.
#ifndef AMBREL_RENDER_GL_TEXTUREMANAGER_H
#define AMBREL_RENDER_GL_TEXTUREMANAGER_H

#include "render/RenderTarget.h"
#include "render/TextureBase.h"
#include "render/gl/GLFunctions.h"

namespace Ambrel {
namespace Render {
namespace GL {

class HAL;
class Texture;

// One row of the format table: how an image format becomes a texture.
// Layout is the image format code of the bytes GL receives (the texture's
// CPU copy and mappings use it); Forward converts image rows into it,
// Reverse back (null: no reverse conversion).
struct TextureFormatRow {
  UInt32 ImageFormat;
  UInt32 DataFormat;
  GLenum InternalFormat;
  GLenum Format;
  GLenum Type;
  UInt32 BytesPerPixel;  // 0 for block-compressed rows
  const char* Extension;  // null: none needed
  UInt32 Layout;
  UInt32 ReverseLayout;  // 0: no reverse conversion
};

enum TextureManagerCaps : UInt32 {
  kTexCaps_Always1 = 0x1,
  kTexCaps_NonPow2 = 0x2,
  kTexCaps_Always4 = 0x4,
  kTexCaps_PreferBGRA = 0x8,
};

// Use flag: the texture is a render target (tested by CheckNonPow2).
constexpr UInt32 kTextureUse_RenderTarget = 0x400;

class TextureManager : public TextureManagerBase {
 public:
  static constexpr UInt32 kCachedUnits = 4;
  static constexpr UInt32 kFormatRows = 19;

  // cache: owned by the manager from here on (may be null).
  TextureManager(ThreadId renderThread, void* opaque, LRUCache* cache);
  // Deletes the pending names (render thread), detaches every live
  // texture, frees the cache.
  ~TextureManager() override;

  void AddRef() { ++mRefCount; }
  void Release() {
    if (--mRefCount == 0) delete this;
  }

  // The 19 rows in table order.
  static const TextureFormatRow* GetFormatTable();

  // Reads the extension list of hal and builds the supported rows; also
  // after a context reset. Render thread.
  void InitFormats(HAL* hal);
  HAL* GetHAL() const { return mpHal; }
  const Functions* GetFunctions() const { return mpGL; }
  UInt32 GetCapFlags() const { return mCaps; }
  // The largest texture side: the device's, at most the image limit.
  UInt32 GetMaxSize() const { return mMaxSize; }
  // The supported row of an image format, or null.
  const TextureFormatRow* FindRow(UInt32 imageFormat) const;
  UInt32 GetSupportedRowCount() const { return mSupportedCount; }
  const TextureFormatRow* GetSupportedRow(UInt32 i) const { return mSupported[i]; }

  // A texture with one reference, or null (no supported row, out of
  // memory, failed initialisation on the render thread). initialData is
  // not used: the pixels come from image.
  TextureBase* CreateTexture(UInt32 format, UInt32 levelCount, SizeU size, UInt32 useFlags, ImageBase* image,
                             const ImageData* initialData) override;
  // Wraps an existing GL texture; owned: the texture deletes the name.
  Texture* CreateTextureFromGLName(GLuint name, bool owned, SizeU size, ImageBase* image);
  // A GL::DepthStencilBuffer, its storage made at once (render thread).
  Render::DepthStencilBuffer* CreateDepthStencilBuffer(SizeU size) override;
  // Wraps an existing renderbuffer (one reference), null when the name is
  // not one.
  Render::DepthStencilBuffer* CreateDepthStencilFromRenderbuffer(GLuint name);
  // Compressed-format support flags (TextureCaps bits).
  UInt32 GetTextureCaps() const override;
  // FormatCaps of a format: 0 unsupported, else 0x1B2 less 0x22 for block
  // formats (no updates, no generated mip levels) and less 0x80 for A8
  // (rectangle updates only).
  UInt32 GetFormatCaps(UInt32 format) const override;
  // Whether a texture of these use flags may have a non-power-of-two size.
  bool CheckNonPow2(UInt32 useFlags) const;
  bool IsRenderTargetFormat(UInt32 format) const;

  // Frame start: pending names are deleted and the unit cache forgotten.
  void BeginFrame();
  // Binds name to unit through the cache (units past the cache always
  // bind). Render thread.
  void BindUnit(UInt32 unit, GLuint name);
  // glActiveTexture unless unit is already active.
  void SetActiveUnit(UInt32 unit);
  // GL state changed behind the cache.
  void ForgetBindings();
  // Deletes a texture name now (render thread, clearing cached bindings of
  // it) or queues it.
  void DeleteTexture(GLuint name);
  void DeleteFramebuffer(GLuint name);
  void DeleteRenderbuffer(GLuint name);
  // Deletes every pending name: on the render thread, or on a thread that
  // took the context over to shut the HAL down.
  void ProcessPendingDeletes();
  UPInt GetPendingTextureCount() const;
  UPInt GetPendingRenderbufferCount() const;
  UPInt GetPendingFramebufferCount() const;

  // Context loss: drops pending texture names and makes every live
  // texture forget its GL objects (they become lost).
  void ForgetGLNames();
  // Initialises again every lost texture.
  void RecreateLostTextures();

  LRUCache* GetCache() const { return mpCache; }
  void* GetOpaque() const { return mpOpaque; }
  bool HasFormats() const { return mFormatsReady; }

 private:
  void DeleteOrQueue(GLuint name, ArrayLH<GLuint>* pending, void (GL_APIENTRY* Functions::*del)(GLsizei, const GLuint*));

  SInt32 mRefCount = 1;
  void* mpOpaque;
  LRUCache* mpCache;
  HAL* mpHal = nullptr;
  const Functions* mpGL = nullptr;
  bool mFormatsReady = false;
  UInt32 mCaps = 0;
  UInt32 mMaxSize = ImageFormat::kMaxImageDimension;
  // Supported rows in table order, one per image format.
  const TextureFormatRow* mSupported[kFormatRows] = {};
  UInt32 mSupportedCount = 0;
  // GL name bound to each unit, -1 unknown.
  SInt64 mBoundUnit[kCachedUnits] = {-1, -1, -1, -1};
  SInt64 mActiveUnit = -1;
  ArrayLH<GLuint> mPendingTextures;
  ArrayLH<GLuint> mPendingRenderbuffers;
  ArrayLH<GLuint> mPendingFramebuffers;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_TEXTUREMANAGER_H
