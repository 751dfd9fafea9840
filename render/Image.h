// Images of the renderer: the image interface ImageBase, image sources that
// decode into images (ImageSourceBase), raw images that own their pixels,
// texture-backed images, palettes and the ImageData plane descriptions.
//
// Images, sources and palettes are counted (RefCounted: atomic counts, may
// be shared between threads); an image's parts live in the heap that owns
// it. An ImageData does not own pixels, only its separately allocated plane
// array and one reference each to its palette and its pixel owner. Decode
// and Map run on the thread that uses the result; texture operations follow
// the rules of the texture manager passed in.
#ifndef AMBREL_RENDER_IMAGE_H
#define AMBREL_RENDER_IMAGE_H

#include "kernel/RefCount.h"
#include "render/ImageFormat.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Render {

class ImageBase;
class ImageSourceBase;
class Palette;
class TextureBase;
class TextureManagerBase;

// Image use flags (UseFlags of images, textures and create requests).
enum ImageUse : UInt32 {
  ImageUse_Wrap = 0x1,
  // The texture makes its own mip levels; excludes stored levels.
  ImageUse_GenMipmaps = 0x2,
  // Pixels change through rectangle updates.
  ImageUse_PartialUpdate = 0x20,
  // Pixels are mapped for writing, on the render thread or anywhere.
  ImageUse_MapRenderThread = 0x40,
  ImageUse_MapLocal = 0x80,
  ImageUse_MapMask = 0xC0,
};

// Answers of ImageBase::GetImageType.
enum ImageType : UInt32 {
  ImageType_Source = 0,
  ImageType_File = 1,
  ImageType_Raw = 2,
  ImageType_Texture = 3,
  ImageType_Drawable = 6,
};

// One pixel plane. For block formats a row is a row of 4x4 blocks.
struct ImagePlane {
  UInt32 Width = 0, Height = 0;
  UPInt Pitch = 0;
  UPInt DataSize = 0;
  UInt8* pData = nullptr;

  ImagePlane() {}
  ImagePlane(UInt32 w, UInt32 h, UPInt pitch, UPInt size, UInt8* data)
      : Width(w), Height(h), Pitch(pitch), DataSize(size), pData(data) {}
  UInt8* GetRow(UInt32 y) const { return pData + UPInt(y) * Pitch; }
};

// Stores one line: copies byteCount bytes of line into destRow. Decoders
// call it once per row; the palette belongs to palette-index lines.
typedef void (*LineWriter)(void* destRow, const void* line, UPInt byteCount,
                           const Palette* palette, void* arg);
// The plain-copy line writer.
void CopyLine(void* destRow, const void* line, UPInt byteCount, const Palette* palette, void* arg);

// Counted palette: a header of colour count and alpha flag followed by the
// colours, each stored as the bytes blue, green, red, alpha (0xAARRGGBB as
// a little-endian word).
class Palette : public RefCounted {
 public:
  static constexpr UInt32 kMaxColors = 65536;

  // colorCount 1..kMaxColors; colours start as 0. null heap = global.
  // Answers a palette with one reference, or null.
  static Palette* Create(UInt32 colorCount, bool hasAlpha, Heap* heap);

  UInt32 GetColorCount() const { return mColorCount; }
  bool HasAlpha() const { return mHasAlpha != 0; }
  // 0xAARRGGBB; 0 for an index past the count.
  UInt32 GetColor(UInt32 index) const;
  void SetColor(UInt32 index, UInt32 argb);
  // colorCount * 4 bytes in the stored order.
  UInt8* GetColorBytes() { return reinterpret_cast<UInt8*>(this + 1); }
  const UInt8* GetColorBytes() const { return reinterpret_cast<const UInt8*>(this + 1); }

 private:
  Palette(UInt32 count, bool hasAlpha) : mColorCount(count), mHasAlpha(hasAlpha ? 1 : 0) {}
  UInt32 mColorCount;
  UInt32 mHasAlpha;
};

// Description of an image's planes, as Decode and Map fill it.
//
// Planes are indexed plane + level * RawPlaneCount. With kFlag_SeparateMipmaps
// the array holds RawPlaneCount entries for every level; without it the array
// holds level 0 only and each plane's further levels follow one another in
// that plane's data (each level halves width and height, not below 1).
class ImageData {
 public:
  enum : UInt8 {
    kFlag_SeparateMipmaps = 0x1,
    kFlag_AllocPlanes = 0x2,
  };

  UInt32 Format = ImageFormat::None;
  UInt32 Use = 0;
  UInt8 Flags = 0;
  UInt8 LevelCount = 0;
  UInt16 RawPlaneCount = 0;
  ImagePlane* pPlanes = &Plane0;
  Palette* pPalette = nullptr;  // counted
  ImagePlane Plane0;

  ImageData() {}
  ~ImageData() { Clear(); }

  // Sets the format and makes room for planeCount planes (1..65535): the
  // inline plane for one, else an array from the heap of this object.
  // Planes start empty. false (and an empty description) out of memory.
  bool Initialize(UInt32 format, UInt32 levelCount, UInt32 planeCount, bool separateMipmaps);
  // Frees a separately allocated plane array and points back at Plane0.
  void FreePlanes();
  // Back to an empty description: planes, palette and pixel owner dropped.
  void Clear();

  // Plane index as described above. false for an index past the levels.
  bool GetPlane(UInt32 index, ImagePlane* planeOut) const;
  void SetPlane(UInt32 index, const ImagePlane& plane) {
    AMB_ASSERT(index < RawPlaneCount);
    pPlanes[index] = plane;
  }
  UInt32 GetPlaneCount() const { return ImageFormat::GetPlaneCount(Format); }
  SizeU GetSize() const { return SizeU(pPlanes[0].Width, pPlanes[0].Height); }

  // Takes a reference to palette (may be null) and drops the old one.
  void SetPalette(Palette* palette);
  // The object that owns the pixels the planes point at; the description
  // holds a reference until cleared so that the pixels outlive it.
  void SetPixelOwner(RefCounted* owner);
  RefCounted* GetPixelOwner() const { return mpPixelOwner; }

 private:
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;
  RefCounted* mpPixelOwner = nullptr;
};

// The next mip level of a plane of a format (halved, not below 1, data
// after this level's). Used to walk levels packed into one block.
void GetNextLevelPlane(UInt32 format, UInt32 plane, ImagePlane* p);

// Told when an image's pixels change. The owner (usually the texture
// manager that embeds it) outlives every image that points at it.
class ImageUpdateNotifier {
 public:
  virtual ~ImageUpdateNotifier() {}
  // The whole image changed.
  virtual void OnImageUpdate(ImageBase* image) = 0;
  // The pixels in rect {x1, y1, x2, y2} of level 0 changed.
  virtual void OnImageUpdateRect(ImageBase* image, const RectI& rect) = 0;
};

// Image-creation arguments; zero in a field means its default.
// Why an image file was not read or decoded, written by a reader or a
// decode when a request asks for it (ImageCreateArgs::FailureOut), so that
// the loader's message can say it with the file's name.
struct ImageReadFailure {
  enum : UInt32 { None, Truncated, UnsupportedFormat, TooLarge, Corrupt };
  static constexpr UPInt kDetailBytes = 64;
  UInt32 Code = None;
  UInt64 Value = 0;  // TooLarge: the side declared (0 unknown)
  UInt64 Limit = 0;  // TooLarge: the cap
  char Detail[kDetailBytes] = {};  // the decoder's words; may be empty

  // detail may be null; it is cut to fit.
  void Set(UInt32 code, UInt64 value = 0, UInt64 limit = 0, const char* detail = nullptr);
  // "truncated", "unsupported format", "size 20000 over the cap 16384",
  // "corrupt", each followed by " (detail)" when there is one.
  void Describe(char* out, UPInt size) const;
};

struct ImageCreateArgs {
  UInt32 UseFlags = 0;
  Heap* TargetHeap = nullptr;                  // null = global heap
  TextureManagerBase* TextureManager = nullptr;  // null = no textures
  ImageUpdateNotifier* UpdateNotifier = nullptr; // null = the manager's
  UInt32 WantedFormat = 0;                     // 0 = the source's
  ImageReadFailure* FailureOut = nullptr;      // null = the reason is not wanted

  Heap* GetHeap() const;
  ImageUpdateNotifier* GetUpdateNotifier() const;
  // True when nothing asks for mapped pixels (use flags' low byte below
  // 64), so an image may keep its encoded data and decode it later.
  bool ShouldKeepEncodedData() const { return (UseFlags & 0xFF) < 64; }
};
typedef ImageCreateArgs ImageCreateRequest;

// The image interface. Its virtual operations, in order (27 slots with the
// two destructor entries):
//   ~ImageBase, GetImageType, GetFormat, GetSize, GetRect, GetMipmapCount,
//   GetUseFlags, Decode, GetAsImage, GetWrappedImage, IsDataCompressed,
//   GetImageSource, GetMatrix, SetMatrix, GetUVGenMatrix, GetTexture,
//   SetTexture, ReleaseTexture, TextureLost, Map, Unmap, GetUpdateNotifier,
//   Update, UpdateRect, ReleaseCachedData.
// The base keeps the texture made for the image (a counted reference), the
// update notifier and an optional mapping matrix copied into the image's
// heap; its other defaults answer 0, false or null.
class ImageBase : public RefCounted {
 public:
  ImageBase() {}
  explicit ImageBase(ImageUpdateNotifier* notifier) : mpUpdateNotifier(notifier) {}
  ~ImageBase() override;

  virtual ImageType GetImageType() const = 0;
  virtual UInt32 GetFormat() const = 0;
  virtual SizeU GetSize() const = 0;
  // {0, 0, width, height}.
  virtual RectI GetRect() const;
  virtual UInt32 GetMipmapCount() const { return 1; }
  virtual UInt32 GetUseFlags() const { return 0; }
  // Fills dest with the pixels. With an empty dest (no planes) an image
  // that owns pixels fills it with a view that shares them; with planes
  // given, lines are stored through writer (arg is passed on). false when
  // the pixels cannot be produced; the base answers false.
  virtual bool Decode(ImageData* dest, LineWriter writer, void* arg);
  // The image ready for drawing: this for images, null for a plain source
  // (no reference is added).
  virtual ImageBase* GetAsImage() { return this; }
  // An image this one forwards to, null by default (no reference added).
  virtual ImageBase* GetWrappedImage() { return nullptr; }
  // True when the image keeps encoded data that Decode expands.
  virtual bool IsDataCompressed() const { return false; }
  // The source this image is, or decodes from; null by default.
  virtual ImageSourceBase* GetImageSource() { return nullptr; }
  // The image matrix: the mapping matrix given to SetMatrix, else identity.
  virtual void GetMatrix(Matrix2D* matrixOut) const;
  // Keeps a copy of the matrix in the image's heap; false out of memory
  // (the old matrix stays).
  virtual bool SetMatrix(const Matrix2D& matrix);
  // The texture-coordinate matrix: image pixel coordinates onto texture
  // coordinates, so that the image rectangle maps onto the unit square of
  // its texture; from the texture when the manager gives one, else from
  // the image size.
  virtual void GetUVGenMatrix(Matrix2D* matrixOut, TextureManagerBase* manager);
  // The texture of this image for manager: the stored one when manager
  // made it, else null in the base (images that can build one override).
  // No reference is added.
  virtual TextureBase* GetTexture(TextureManagerBase* manager);
  // Stores the texture made for this image (takes a reference; null
  // clears) and drops the old one.
  virtual void SetTexture(TextureBase* texture);
  virtual void ReleaseTexture() { SetTexture(nullptr); }
  // The texture's contents were lost; reason 0 releases the texture, any
  // other reason keeps it.
  virtual void TextureLost(UInt32 reason);
  // Fills data with writable planes of mip levels from level on; flags are
  // the mapper's (0 = write). The base answers false.
  virtual bool Map(ImageData* data, UInt32 level, UInt32 flags);
  // Ends a Map; the base answers false.
  virtual bool Unmap() { return false; }
  virtual ImageUpdateNotifier* GetUpdateNotifier() const { return mpUpdateNotifier; }
  // Tells the notifier that the pixels changed; false without one.
  virtual bool Update();
  virtual bool UpdateRect(const RectI& rect);
  // Drops data the image can make again; the base has none.
  virtual void ReleaseCachedData() {}

  // The stored texture whatever its manager; no reference added.
  TextureBase* GetCachedTexture() const { return mpTexture; }

 protected:
  void SetUpdateNotifier(ImageUpdateNotifier* notifier) { mpUpdateNotifier = notifier; }

 private:
  TextureBase* mpTexture = nullptr;  // counted
  ImageUpdateNotifier* mpUpdateNotifier = nullptr;
  Matrix2D* mpMatrix = nullptr;       // in the image's heap
};

// An image that owns pixel planes for all its mip levels in one block of
// its heap; levels of each plane follow one another. Rows are padded to
// ImageFormat::kRowAlign bytes.
class RawImage : public ImageBase {
 public:
  // Most bytes of pixels (all planes and levels) of one raw image.
  static constexpr UPInt kMaxImageBytes = UPInt(1) << 30;

  // A raw image with one reference, or null: for an unknown format, an
  // empty size, a side past ImageFormat::kMaxImageDimension, mipCount 0
  // or past the full chain of the size, ImageUse_GenMipmaps with more than
  // one level, more than kMaxImageBytes of pixels, or out of memory. null
  // heap = global. Pixels start as zero.
  static RawImage* Create(UInt32 format, UInt32 mipCount, SizeU size, UInt32 useFlags,
                          Heap* heap = nullptr, ImageUpdateNotifier* notifier = nullptr);

  ImageType GetImageType() const override { return ImageType_Raw; }
  UInt32 GetFormat() const override { return mData.Format; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetMipmapCount() const override { return mData.LevelCount; }
  UInt32 GetUseFlags() const override { return mData.Use; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override;
  bool Map(ImageData* data, UInt32 level, UInt32 flags) override;
  bool Unmap() override;

  // Fills dest with a view of the planes of all levels that shares the
  // pixels and holds a reference to this image.
  bool Decode(ImageData* dest) { return Decode(dest, nullptr, nullptr); }
  // The image's own description (planes of level 0).
  const ImageData& GetImageData() const { return mData; }
  // Takes a reference; the palette of P8 images.
  void SetPalette(Palette* palette) { mData.SetPalette(palette); }

 private:
  RawImage(ImageUpdateNotifier* notifier) : ImageBase(notifier) {}
  ~RawImage() override;
  bool MakeView(ImageData* dest, UInt32 firstLevel);

  ImageData mData;
  SizeU mSize;
  UInt8* mpPixels = nullptr;
};

// An image whose only storage is a texture (built by a texture manager,
// for example straight from a compressed source). Map maps the texture.
class TextureImage : public ImageBase {
 public:
  // Takes a reference to texture (not null). null when out of memory.
  static TextureImage* Create(TextureBase* texture, UInt32 useFlags, ImageUpdateNotifier* notifier,
                              Heap* heap = nullptr);

  ImageType GetImageType() const override { return ImageType_Texture; }
  UInt32 GetFormat() const override;
  SizeU GetSize() const override;
  UInt32 GetMipmapCount() const override;
  UInt32 GetUseFlags() const override { return mUseFlags; }
  bool Map(ImageData* data, UInt32 level, UInt32 flags) override;
  bool Unmap() override;
  // The texture keeps its contents; losing them cannot be undone here.
  void TextureLost(UInt32) override {}

 private:
  TextureImage(UInt32 useFlags, ImageUpdateNotifier* notifier)
      : ImageBase(notifier), mUseFlags(useFlags) {}
  UInt32 mUseFlags;
};

// An image source: a description of an image whose pixels come from
// Decode (a file positioned at its data, for example), from which
// CreateImage makes an image. Not drawable itself (GetAsImage answers null).
class ImageSourceBase : public ImageBase {
 public:
  ImageType GetImageType() const override { return ImageType_Source; }
  ImageBase* GetAsImage() override { return nullptr; }
  ImageSourceBase* GetImageSource() override { return this; }
  UInt32 GetMipmapCount() const override = 0;

  // false when the texture manager could build the texture straight from
  // this source and has no pending work; else true exactly when the
  // request's use flags (low byte) are below 64.
  virtual bool CanDeferDecode(const ImageCreateArgs& args);
  // A new image with one reference, or null. Format: the request's or the
  // source's; notifier: the request's or the manager's; use flags: the
  // request's without ImageUse_GenMipmaps when the source has stored mip
  // levels. A manager that can build the texture from the source makes it
  // (wrapped in a TextureImage); otherwise a RawImage in the request's heap
  // is filled by Decode with CopyLine, and a failed decode gives null.
  virtual ImageBase* CreateImage(const ImageCreateArgs& args);

 protected:
  // True when manager builds textures of format straight from a source
  // for these use flags: its format caps have 0x100 and every mapping use
  // asked for (0x40, 0x80) is among the caps.
  static bool CanCreateTextureDirectly(TextureManagerBase* manager, UInt32 format,
                                       UInt32 useFlags);
  UInt32 GetCreateUseFlags(const ImageCreateArgs& args) const;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_H
