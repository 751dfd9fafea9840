// Texture interfaces of the renderer core: TextureBase (a counted texture
// made by a manager for an image) and TextureManagerBase (the factory with
// its capability queries, the live-texture list, the queues of textures to
// initialise and images to update, and the embedded update notifier), plus
// the software pixel accessor that every manager can hand out.
//
// A manager owns none of its textures; it lists them under its mutex and,
// when it goes, clears their manager links under that mutex. The manager
// outlives threads that are still releasing its textures. Device work
// (Initialize, Update, Map) runs on the manager's render thread.
#ifndef AMBREL_RENDER_TEXTUREBASE_H
#define AMBREL_RENDER_TEXTUREBASE_H

#include "kernel/Array.h"
#include "kernel/Mutex.h"
#include "kernel/Thread.h"
#include "render/Image.h"

namespace Ambrel {
namespace Render {

class DepthStencilBuffer;
class RenderTarget;

// Texture capability bits (TextureManagerBase::GetTextureCaps).
enum TextureCaps : UInt32 {
  TextureCaps_DdsCompressed = 0x1,
  TextureCaps_PvrCompressed = 0x8,
  TextureCaps_KvtCompressed = 0x10,
  TextureCaps_PvrCompressedAlt = 0x20,
};

// Format capability bits (TextureManagerBase::GetFormatCaps); 0 means the
// format is not supported.
enum FormatCaps : UInt32 {
  FormatCaps_GenMipmaps = 0x2,
  FormatCaps_Update = 0x20,
  FormatCaps_MapRenderThread = 0x40,
  FormatCaps_Mappable = 0x80,
  FormatCaps_MapMask = 0xC0,
  FormatCaps_FromSource = 0x100,
};

// Sampler state bits of a fill: 0x1 clamp (else repeat), 0x2 linear (else
// nearest; trilinear minification with more than one level).
enum SamplerBits : UInt32 {
  kSampler_Clamp = 0x1,
  kSampler_Linear = 0x2,
};

// One rectangle upload: the source plane starts at the first source texel;
// the destination rectangle {x1, y1, x2, y2} is in texels of a mip level.
struct TextureUpdateRect {
  ImagePlane SourcePlane;
  RectI DestRect;
  UInt32 Level = 0;
  UInt32 Plane = 0;  // destination plane of a multi-plane texture
};

// Walking position of a PixelAccess over one plane of an image.
struct PixelCursor {
  UInt32 Format = ImageFormat::None;
  ImagePlane Plane;
  UInt8* pRow = nullptr;
};

// Reads and writes pixels of an image as 0xAARRGGBB, not premultiplied,
// whatever the image's format. Stateless: the caller keeps the cursor, so
// one accessor serves any number of threads.
class PixelAccess {
 public:
  virtual ~PixelAccess() {}
  // Starts on plane 0 of data, row 0. false for a format the accessor
  // cannot handle or data without pixels.
  virtual bool Begin(const ImageData& data, PixelCursor* cursorOut) const = 0;
  // Selects row y (below the plane height).
  virtual void SelectRow(PixelCursor* cursor, UInt32 y) const = 0;
  // Pixel x (below the plane width) of the selected row.
  virtual UInt32 GetPixel(const PixelCursor& cursor, UInt32 x) const = 0;
  virtual void SetPixel(const PixelCursor& cursor, UInt32 x, UInt32 argb) const = 0;

  // The software accessor for R8G8B8A8, B8G8R8A8, R8G8B8, B8G8R8 and A8.
  // A8 reads as white with the alpha and stores the alpha only; 24-bit
  // formats read alpha 255 and drop it on writes.
  static const PixelAccess* GetSoftware();
};

// A texture made by a manager. Counted; the live-list links belong to the
// manager and change only under its mutex.
class TextureBase : public RefCounted {
 public:
  // Links itself into manager's list (manager may be null).
  TextureBase(TextureManagerBase* manager, UInt32 format, SizeU size, UInt32 levelCount,
              UInt32 useFlags, ImageBase* image);
  // Leaves the manager's list and queues under the manager's mutex.
  ~TextureBase() override;

  // Creates device resources on the render thread; the base has none.
  virtual bool Initialize() { return true; }
  // Texel coordinates onto texture coordinates: {1/width, 0, 0, 0;
  // 0, 1/height, 0, 0}.
  virtual void GetUVGenMatrix(Matrix2D* matrixOut) const;
  // Fills data with writable planes of levelCount levels from firstLevel.
  virtual bool Map(ImageData* data, UInt32 firstLevel, UInt32 levelCount) = 0;
  virtual bool Unmap() = 0;
  // Reloads the whole texture from its image.
  virtual bool Update() = 0;
  // Uploads count rectangles; level is the default mip level of the batch
  // (each rectangle names its own).
  virtual bool UpdateRects(const TextureUpdateRect* rects, UInt32 count, UInt32 level) = 0;
  // Reads a render target's pixels into the texture's CPU copy; the base
  // has none and answers false.
  virtual bool ReadBack(RenderTarget* target);
  // The device handle (0 in the base) and the texture's state flags (0).
  virtual UPInt GetNativeHandle() const { return 0; }
  virtual UInt32 GetTextureFlags() const { return 0; }
  // The device context went away; the base holds nothing to drop.
  virtual void OnContextLost() {}

  UInt32 GetFormat() const { return mFormat; }
  SizeU GetSize() const { return mSize; }
  UInt32 GetLevelCount() const { return mLevelCount; }
  UInt32 GetUseFlags() const { return mUseFlags; }
  // The image the texture was made for (no reference; the image holds the
  // texture).
  ImageBase* GetImage() const { return mpImage; }
  // Null once the manager has gone. Read under the manager's mutex when
  // another thread may destroy the manager.
  TextureManagerBase* GetManager() const { return mpManager; }
  // Clears the manager link under the manager's mutex.
  void ReleaseManager();
  // The next texture of the manager's list; under the manager's mutex.
  TextureBase* GetNextLocked() const { return mpNext; }

 private:
  friend class TextureManagerBase;
  TextureManagerBase* mpManager;
  TextureBase* mpPrev = nullptr;
  TextureBase* mpNext = nullptr;
  UInt32 mFormat;
  SizeU mSize;
  UInt32 mLevelCount;
  UInt32 mUseFlags;
  ImageBase* mpImage;
};

// The texture factory. Subclasses (the device back ends, test doubles)
// implement CreateTexture and the capability queries; the base keeps the
// live list and the render-thread queues.
class TextureManagerBase : public NewOverrideBase {
 public:
  // renderThread: the thread that runs device work; 0 = the creating one.
  explicit TextureManagerBase(ThreadId renderThread = 0);
  // Releases every texture (their manager links cleared) and the queues.
  virtual ~TextureManagerBase();

  // A texture with one reference, or null. image may be null; initialData,
  // when given, holds the pixels of every level to load.
  virtual TextureBase* CreateTexture(UInt32 format, UInt32 levelCount, SizeU size, UInt32 useFlags,
                                     ImageBase* image, const ImageData* initialData) = 0;
  // TextureCaps bits; the base answers 0.
  virtual UInt32 GetTextureCaps() const { return 0; }
  // FormatCaps bits of a format, 0 when unsupported.
  virtual UInt32 GetFormatCaps(UInt32 format) const = 0;
  virtual UInt32 GetDefaultFormat() const { return ImageFormat::R8G8B8A8; }
  // A depth-stencil buffer with one reference for the render targets of a
  // device; null (the base) when the pool's own plain buffers serve.
  virtual DepthStencilBuffer* CreateDepthStencilBuffer(SizeU size) { return (void)size, nullptr; }
  virtual bool IsRenderThread() const { return GetCurrentThreadId() == mRenderThread; }
  // The software accessor unless a subclass has a faster one.
  virtual const PixelAccess* GetPixelAccess() const { return PixelAccess::GetSoftware(); }
  // True while textures wait to be initialised or updated.
  virtual bool HasPendingWork() const;

  // The notifier that queues image updates for the render thread.
  ImageUpdateNotifier* GetUpdateNotifier() { return &mNotifier; }

  // Initialises a new texture at once on the render thread, else queues it
  // (with a reference) for ProcessQueues. false when it failed to
  // initialise or could not be queued.
  bool AddTexture(TextureBase* texture);
  // Render thread: initialises queued textures and updates the textures of
  // queued images made by this manager.
  void ProcessQueues();
  UPInt GetTextureCount() const;
  // Clears every texture's manager link and empties the list.
  void ReleaseAllTextures();
  Mutex* GetLock() const { return &mLock; }

 protected:
  // The first texture of the live list; under GetLock().
  TextureBase* GetFirstTextureLocked() const { return mpFirst; }

 private:
  friend class TextureBase;
  class Notifier : public ImageUpdateNotifier {
   public:
    explicit Notifier(TextureManagerBase* owner) : mpOwner(owner) {}
    void OnImageUpdate(ImageBase* image) override;
    void OnImageUpdateRect(ImageBase* image, const RectI& rect) override;

   private:
    TextureManagerBase* mpOwner;
  };

  void LinkLocked(TextureBase* texture);
  void UnlinkLocked(TextureBase* texture);

  mutable Mutex mLock;
  ThreadId mRenderThread;
  TextureBase* mpFirst = nullptr;
  UPInt mTextureCount = 0;
  ArrayLH<TextureBase*> mInitQueue;  // each holds a reference
  ArrayLH<ImageBase*> mUpdateQueue;  // each holds a reference
  Notifier mNotifier;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXTUREBASE_H
