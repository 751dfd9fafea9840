// The image behind a script BitmapData: a bitmap that scripts read and
// change pixel by pixel and that the renderer draws like any other image.
//
// Its pixels live in a texture with a render target over it; the public
// operations record commands in the image's DrawableImageQueue, which the
// render thread runs on the GPU or on a CPU copy of the pixels (the mapped
// texture). Operations that answer a value wait for the render thread,
// unless the image is mapped, idle and without a fence: then they run at
// once on the caller's thread. Images that were used together share one
// queue, so their commands run in the order they were issued.
//
// Counted (atomic); the public operations run on the movie thread; state
// flags, list links and queue membership change under the queue's state
// lock. The last release off the render thread hands the GPU resources to
// the render thread to be released there.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLEIMAGE_H
#define AMBREL_RENDER_IMAGE_DRAWABLEIMAGE_H

#include "render/Cxform.h"
#include "render/Image.h"
#include "render/RenderThreadQueue.h"
#include "render/TextureBase.h"

namespace Ambrel {
namespace Render {

class ContextEntry;
class DrawableCommand;
class DrawableImageContext;
class DrawableImageQueue;
class DrawablePixelSink;
class DrawablePixelSource;
class Fence;
class Filter;
class HALBase;
class MeshProviderBase;
class RenderTarget;

// State bits (GetState).
enum DrawableImageState : UInt32 {
  // The texture is mapped for writing: the CPU data is its pixels.
  DrawableState_Mapped = 0x1,
  // The CPU data is readable; alone, a read-only view of the source's pixels.
  DrawableState_Readable = 0x2,
  DrawableState_MappedMask = 0x3,
  DrawableState_InUploadList = 0x8,     // CPU changes not yet in the texture
  DrawableState_InReadBackList = 0x10,  // GPU changes not yet in the CPU data
  DrawableState_RemapAfterReadBack = 0x40,
};

// Invariants:
// - The texture is the image size with each side rounded up to a power of
//   two (0 counts as 1), one level, usage kTextureUsage; the image fills
//   its top-left corner.
// - While the source image is set the image is not realized: it shows the
//   source's pixels and has no render target.
// - A GPU command needs the image unmapped with its CPU changes uploaded, a
//   CPU command needs it mapped with its GPU changes read back; the queue's
//   upload and read-back lists hold the images whose two copies differ,
//   each with a reference and its flag bit set.
// - The image is in its queue's image list from Init to destruction.
class DrawableImage : public ImageBase {
 public:
  // Render target and mappable (texture usage bits of the texture manager).
  static constexpr UInt32 kTextureUsage = 0x480;
  // Bytes charged for an image of size: the GPU storage and the CPU copy
  // of its texture, whose sides are rounded up to powers of two.
  static UPInt ResidencyBytes(UInt32 format, SizeU size);

  // A new image of size filled with *fillColor (one reference), or null
  // out of memory. An opaque image gets alpha 0xFF in *fillColor, which the
  // caller then reads back. context may not be null.
  static DrawableImage* Create(UInt32 format, SizeU size, bool transparent, UInt32* fillColor,
                               DrawableImageContext* context);
  // An image showing source's pixels until it is first changed or drawn
  // (clone, library bitmap); the copy happens when it is realized.
  static DrawableImage* Create(bool transparent, ImageBase* source, DrawableImageContext* context);
  ~DrawableImage() override;

  // Image interface.
  ImageType GetImageType() const override { return ImageType_Drawable; }
  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetMipmapCount() const override { return 1; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override;
  // The source's texture while a source other than a plain source is set,
  // else the own one.
  TextureBase* GetTexture(TextureManagerBase* manager) override;
  // Reason 1 drops the render target; others nothing.
  void TextureLost(UInt32 reason) override;
  // No reference added.
  RenderTarget* GetRenderTarget() const { return mpRenderTarget; }

  // Public operations, one per BitmapData method. Rectangles are corners
  // with exclusive x2, y2. Queued operations run later on the render
  // thread; the others wait (see the class comment). A command naming an
  // image of another context, or one without queue memory, is dropped;
  // waiting operations then answer their initial result.
  // Answers the number of pixels that passed.
  UInt32 Threshold(ImageBase* source, const RectI& sourceRect, PointI destPoint, UInt32 operation, UInt32 threshold,
                   UInt32 color, UInt32 mask, bool copySource);
  // false (nothing written) when rect lies entirely outside the image or
  // pixels ran short; rect is clipped to the image.
  bool SetPixels(const RectI& rect, DrawablePixelSource* pixels);
  void SetPixel32(SInt32 x, SInt32 y, UInt32 argb);
  // Keeps the pixel's alpha.
  void SetPixel(SInt32 x, SInt32 y, UInt32 rgb);
  void Scroll(SInt32 dx, SInt32 dy);
  // Answers the new seed (seed when nothing was done).
  SInt32 PixelDissolve(ImageBase* source, const RectI& sourceRect, PointI destPoint, SInt32 seed, UInt32 pixelCount,
                       UInt32 fillColor);
  // offsets: offsetCount pairs (x, y); the first 16 are kept.
  void PerlinNoise(float baseX, float baseY, UInt32 octaveCount, SInt32 seed, bool stitch, bool fractalNoise,
                   UInt32 channelOptions, bool grayScale, const float* offsets, UInt32 offsetCount);
  // Each array is null or 256 ARGB values.
  void PaletteMap(ImageBase* source, const RectI& sourceRect, PointI destPoint, const UInt32* red, const UInt32* green,
                  const UInt32* blue, const UInt32* alpha);
  void Noise(SInt32 seed, UInt32 low, UInt32 high, UInt32 channelOptions, bool grayScale);
  void Merge(ImageBase* source, const RectI& sourceRect, PointI destPoint, UInt32 redMult, UInt32 greenMult,
             UInt32 blueMult, UInt32 alphaMult);
  // This image at firstPoint against second at secondPoint.
  bool HitTest(PointI firstPoint, ImageBase* second, PointI secondPoint, UInt32 firstAlpha, UInt32 secondAlpha);
  // This image at firstPoint against a rectangle (a point is its 1 x 1 one).
  bool HitTest(PointI firstPoint, const RectI& rect, UInt32 firstAlpha);
  // countsOut: 1024 counters (red, green, blue, alpha by 256), cleared
  // first. rect null: the whole image.
  void Histogram(const RectI* rect, UInt32* countsOut);
  // false (nothing written) unless rect lies inside the image.
  bool GetPixels(DrawablePixelSink* sink, const RectI& rect);
  // 0 outside the image.
  UInt32 GetPixel32(SInt32 x, SInt32 y);
  UInt32 GetPixel(SInt32 x, SInt32 y) { return GetPixel32(x, y) & 0xFFFFFF; }
  // An opaque image ignores the mask's alpha byte. (0, 0, 0, 0) when
  // nothing matches.
  RectI GetColorBoundsRect(UInt32 mask, UInt32 color, bool findColor);
  void FloodFill(SInt32 x, SInt32 y, UInt32 color);
  void FillRect(const RectI& rect, UInt32 color);
  // alphaImage may be null; alphaPoint null means (0, 0).
  void CopyPixels(ImageBase* source, const RectI& sourceRect, PointI destPoint, ImageBase* alphaImage,
                  const PointI* alphaPoint, bool mergeAlpha);
  // Channels 1 red, 2 green, 4 blue, 8 alpha.
  void CopyChannel(ImageBase* source, const RectI& sourceRect, PointI destPoint, UInt32 sourceChannel,
                   UInt32 destChannel);
  // This image receives the difference of first and second.
  void Compare(ImageBase* first, ImageBase* second);
  void ColorTransform(const RectI& rect, const Cxform& cxform);
  // filter: counted by the command.
  void ApplyFilter(ImageBase* source, const RectI& sourceRect, PointI destPoint, Filter* filter);
  // Draws a shape through matrix (pixels) and cxform; clip null: the whole
  // image. To draw a bitmap the caller passes the rectangle (0, 0, width,
  // height) filled with it, built by the tessellation library, which lies
  // above this one, and the bitmap as source (null for none): a drawable
  // source joins this image's queue, so its earlier commands run first.
  void DrawShape(MeshProviderBase* shape, const Matrix2D& matrix, const Cxform& cxform, UInt32 blendMode,
                 const RectI* clip, ImageBase* source = nullptr);
  // Draws a clone of a display object's render-tree entry and its subtree.
  void Draw(ContextEntry* entry, const Matrix2D& matrix, const Cxform& cxform, UInt32 blendMode, const RectI* clip);
  // rect expanded by the filter's extent; no command.
  void CalcFilterRect(RectI* rectOut, const RectI& rect, const Filter* filter) const;

  // Records command (built on the caller's stack) in this image's queue
  // after joining the queues of its sources, or runs it at once (a
  // synchronous command on idle mapped images). false when it was dropped.
  bool Submit(const DrawableCommand& command);
  // Runs a synchronous command on the caller's thread when this image and
  // its drawable sources are mapped and idle.
  bool TryRunAtOnce(const DrawableCommand& command);

  // Render side, used by the commands and the queue.
  bool IsTransparent() const { return mTransparent; }
  UInt32 GetState() const { return mState; }
  DrawableImageQueue* GetQueue() const { return mpQueue; }
  DrawableImageContext* GetContext() const { return mpContext; }
  // The image shown until realized; no reference added.
  ImageBase* GetSourceImage() const { return mpSource; }
  // The accessor of the render services' texture manager, else the
  // software one.
  const PixelAccess* GetPixelAccess() const;
  // Makes texture and render target of the rounded size; false when no
  // render target exists afterwards.
  bool CreateTextureAndTarget(HALBase* hal, TextureManagerBase* manager);
  // Realizes the image (render target made, source copied in); true at
  // once when the target exists.
  bool EnsureRenderTarget();
  // Maps the CPU copy: a read-only view of the source when allowed and
  // possible, else the texture (realizing first). remapLater asks for a
  // writable map after the next read-back. Answers whether it is mapped.
  // (Map and Unmap of the image interface map into a caller's description.)
  bool MapPixels(bool readOnly, bool remapLater = false);
  void UnmapPixels();
  // Render thread: CPU changes into the texture; GPU pixels into the CPU
  // copy (with a fence after the read).
  void Upload();
  void ReadBack();
  // The mapped pixels, after waiting for the fence.
  ImageData* GetCPUData();
  // Describes image's pixels in out: a drawable image maps itself (read
  // only allowed); a raw image of a 32-bit format shares its pixels.
  // false otherwise.
  static bool GetImageData(ImageData* out, ImageBase* image);
  // Mapped, no fence, and an empty queue.
  bool CanRunAtOnce();
  // Moves other (when it is a drawable image of another queue) into this
  // image's queue after other's pending commands ran. false when the two
  // belong to different contexts.
  bool JoinQueue(ImageBase* other);
  // The fence inserted after the last GPU work the CPU copy depends on
  // (takes a reference; null clears).
  void SetFence(Fence* fence);
  Fence* GetFence() const { return mpFence; }

  // Links of the queue's image list (the queue's; under its state lock).
  DrawableImage* pPrev = nullptr;
  DrawableImage* pNext = nullptr;

 private:
  friend class DrawableImageQueue;
  DrawableImage() {}
  // Stores the context and render services, makes the queue and creates
  // texture and target (at once on the render thread, else by command).
  bool Init(UInt32 format, SizeU size, DrawableImageContext* context);
  // Without a texture manager the pixels live in a raw image, always
  // mapped; GPU commands then skip the image.
  bool InitCPUStore();
  // The mapped plane keeps the image size (the texture is larger).
  void ClipCPUDataToSize();
  // Ends the source's view: EnsureRenderTarget, or a copy into the CPU
  // store without textures.
  bool Realize();
  // CPU copy of the source into the mapped pixels.
  bool CopySourceByCPU(ImageBase* source);
  // The fill of a new image; the create command of one made off the render
  // thread.
  void Fill(UInt32 color);
  bool SubmitCreate();
  // Puts child (counted by the caller) under a new root of the own Context
  // with the draw's viewport, matrix, colour transform and blend mode,
  // captures, and submits the draw command (which holds source, may be
  // null).
  void DrawTree(ContextEntry* child, const Matrix2D& matrix, const Cxform& cxform, UInt32 blendMode, const RectI* clip,
                UInt32 viewportFlags, ImageBase* source);
  // The context's render services (empty without a context).
  RenderServices GetServices() const;
  // Movie thread, once per image: charges the texture and its CPU copy of
  // the rounded size (by the format's pixel size) to the context's charge
  // heap. false when the memory ceiling leaves no room.
  bool ChargeResidency();
  // Hands the charge over (released; answers its bytes), so that the
  // texture the caller makes counts in its place.
  UPInt TakeCharge();

  UInt32 mFormat = 0;
  SizeU mSize;
  UInt32 mState = 0;
  bool mTransparent = false;
  DrawableImageQueue* mpQueue = nullptr;  // counted
  ImageData mCPUData;
  DrawableImage* mpUploadNext = nullptr;      // counted by the upload list
  DrawableImage* mpReadBackNext = nullptr;    // counted by the read-back list
  ImageBase* mpSource = nullptr;              // counted
  DrawableImageContext* mpContext = nullptr;  // counted
  RenderTarget* mpRenderTarget = nullptr;     // counted
  Fence* mpFence = nullptr;                   // counted
  RawImage* mpCPUStore = nullptr;             // counted
  // Charged to the context's charge heap until the texture is made (then
  // the texture counts) or the image goes; 0 when nothing is charged.
  UPInt mChargedBytes = 0;
  Heap* mpChargeHeap = nullptr;  // counted while mChargedBytes is not 0
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLEIMAGE_H
