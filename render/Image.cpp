/*
 * Turns image sources into images and hands out their pixels as plane descriptions. CreateImage
 * either has the texture manager build a texture, wrapped in a TextureImage, or allocates a
 * RawImage, maps it and lets the source's Decode write lines into the mapped planes. Each pixel
 * block holds every level of plane 0, then every level of plane 1 and so on; descriptions store
 * level 0 and GetPlane computes the rest. Views share pixels instead of copying them, and stay
 * valid because each holds a counted reference to its image. Factories return null on failure,
 * other operations false.
 */
#include "render/Image.h"

#include "render/TextureBase.h"

#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace Render {

// Image - Line writer and palette

void CopyLine(void* destRow, const void* line, UPInt byteCount, const Palette*, void*) {
  memcpy(destRow, line, byteCount);
}

// Header and colours share one allocation: the colours begin right behind the object, where
// GetColorBytes looks for them, so 256 colours take sizeof(Palette) + 1024 bytes.
Palette* Palette::Create(UInt32 colorCount, bool hasAlpha, Heap* heap) {
  if (colorCount == 0 || colorCount > kMaxColors) return nullptr;
  if (!heap) heap = Memory::GetGlobalHeap();
  UPInt bytes = sizeof(Palette) + UPInt(colorCount) * 4;
  void* mem = heap->AllocAligned(bytes, alignof(Palette));
  if (!mem) return nullptr;
  // Zeroing comes before construction, since the constructor sets the header fields and leaves the
  // colour bytes alone.
  memset(mem, 0, bytes);
  return ::new (mem) Palette(colorCount, hasAlpha);
}

UInt32 Palette::GetColor(UInt32 index) const {
  if (index >= mColorCount) return 0;
  const UInt8* c = GetColorBytes() + UPInt(index) * 4;
  // Assembled byte by byte, so the result does not depend on the machine's byte order: stored
  // bytes 30 20 10 FF (hex) give 0xFF102030.
  return UInt32(c[0]) | (UInt32(c[1]) << 8) | (UInt32(c[2]) << 16) | (UInt32(c[3]) << 24);
}

void Palette::SetColor(UInt32 index, UInt32 argb) {
  if (index >= mColorCount) return;
  UInt8* c = GetColorBytes() + UPInt(index) * 4;
  c[0] = UInt8(argb);
  c[1] = UInt8(argb >> 8);
  c[2] = UInt8(argb >> 16);
  c[3] = UInt8(argb >> 24);
}

// Image - ImageData

bool ImageData::Initialize(UInt32 format, UInt32 levelCount, UInt32 planeCount,
                           bool separateMipmaps) {
  // Drops whatever the description held before, so a reused object leaks nothing and each failure
  // return below leaves it empty.
  Clear();
  if (planeCount == 0 || planeCount > 0xFFFF || levelCount > 0xFF) return false;
  if (planeCount > 1) {
    void* mem = Memory::AllocInHeapOf(this, sizeof(ImagePlane) * planeCount);
    if (!mem) return false;
    pPlanes = static_cast<ImagePlane*>(mem);
    for (UInt32 i = 0; i < planeCount; ++i) ::new (&pPlanes[i]) ImagePlane();
    // The flag is what later tells FreePlanes that pPlanes is a heap array and not the inline
    // Plane0.
    Flags |= kFlag_AllocPlanes;
  }
  Format = format;
  LevelCount = UInt8(levelCount);
  RawPlaneCount = UInt16(planeCount);
  if (separateMipmaps) Flags |= kFlag_SeparateMipmaps;
  return true;
}

// Frees plane descriptions only; the pixels they point at belong to the pixel owner.
void ImageData::FreePlanes() {
  if (Flags & kFlag_AllocPlanes) Memory::Free(pPlanes);
  Flags &= UInt8(~kFlag_AllocPlanes);
  pPlanes = &Plane0;
  Plane0 = ImagePlane();
  RawPlaneCount = 0;
}

void ImageData::Clear() {
  // Must run before Flags is zeroed below, because it reads kFlag_AllocPlanes to decide whether
  // there is an array to free.
  FreePlanes();
  SetPalette(nullptr);
  SetPixelOwner(nullptr);
  Format = ImageFormat::None;
  Use = 0;
  Flags = 0;
  LevelCount = 0;
}

void GetNextLevelPlane(UInt32 format, UInt32 plane, ImagePlane* p) {
  // Steps over the current level while DataSize still describes it; the fields below are then
  // recomputed for the next one.
  p->pData += p->DataSize;
  p->Width = Max<UInt32>(p->Width / 2, 1);
  p->Height = Max<UInt32>(p->Height / 2, 1);
  p->Pitch = ImageFormat::GetPlanePitch(format, plane, p->Width);
  // Block formats count rows of 4x4 blocks, rounded up: a height of 10 halves to 5, and (5 + 3) /
  // 4 gives 2 rows.
  UPInt rows = ImageFormat::IsBlockCompressed(format) ? (p->Height + 3) / 4 : p->Height;
  p->DataSize = p->Pitch * rows;
}

bool ImageData::GetPlane(UInt32 index, ImagePlane* planeOut) const {
  if (RawPlaneCount == 0) return false;
  if (index < RawPlaneCount) {
    *planeOut = pPlanes[index];
    return true;
  }
  if (Flags & kFlag_SeparateMipmaps) return false;  // every stored plane was in range
  // With 3 planes, index 7 is plane 1 of level 2: the walk starts at the stored level 0 of plane 1
  // and steps twice.
  UInt32 plane = index % RawPlaneCount;
  UInt32 level = index / RawPlaneCount;
  if (level >= LevelCount) return false;
  ImagePlane p = pPlanes[plane];
  for (UInt32 i = 0; i < level; ++i) GetNextLevelPlane(Format, plane, &p);
  *planeOut = p;
  return true;
}

void ImageData::SetPalette(Palette* palette) {
  // The new reference is taken before the old one is dropped, so passing the palette already held
  // cannot destroy it in between.
  if (palette) palette->AddRef();
  if (pPalette) pPalette->Release();
  pPalette = palette;
}

void ImageData::SetPixelOwner(RefCounted* owner) {
  if (owner) owner->AddRef();
  if (mpPixelOwner) mpPixelOwner->Release();
  mpPixelOwner = owner;
}

// Image - Create arguments

void ImageReadFailure::Set(UInt32 code, UInt64 value, UInt64 limit, const char* detail) {
  Code = code;
  Value = value;
  Limit = limit;
  Detail[0] = 0;
  // Longer text is cut to 63 characters plus the terminating zero.
  if (detail) std::snprintf(Detail, sizeof(Detail), "%s", detail);
}

void ImageReadFailure::Describe(char* out, UPInt size) const {
  // The longest text, two 20-digit numbers in the size message, needs 59 characters and a zero, so
  // it fits.
  char what[64];
  switch (Code) {
    case Truncated: std::snprintf(what, sizeof(what), "truncated"); break;
    case UnsupportedFormat: std::snprintf(what, sizeof(what), "unsupported format"); break;
    case TooLarge:
      if (Value)
        std::snprintf(what, sizeof(what), "size %llu over the cap %llu", (unsigned long long)Value,
                               (unsigned long long)Limit);
      else
        std::snprintf(what, sizeof(what), "size over the cap %llu", (unsigned long long)Limit);
      break;
    case Corrupt: std::snprintf(what, sizeof(what), "corrupt"); break;
    default: std::snprintf(what, sizeof(what), "no reason given"); break;
  }
  if (Detail[0])
    std::snprintf(out, size, "%s (%s)", what, Detail);
  else
    std::snprintf(out, size, "%s", what);
}

Heap* ImageCreateArgs::GetHeap() const {
  return TargetHeap ? TargetHeap : Memory::GetGlobalHeap();
}

ImageUpdateNotifier* ImageCreateArgs::GetUpdateNotifier() const {
  if (UpdateNotifier) return UpdateNotifier;
  return TextureManager ? TextureManager->GetUpdateNotifier() : nullptr;
}

// Image - ImageBase

ImageBase::~ImageBase() {
  if (mpTexture) mpTexture->Release();
  Memory::Free(mpMatrix);
}

RectI ImageBase::GetRect() const {
  SizeU size = GetSize();
  return RectI(0, 0, SInt32(size.Width), SInt32(size.Height));
}

bool ImageBase::Decode(ImageData*, LineWriter, void*) { return false; }

void ImageBase::GetMatrix(Matrix2D* matrixOut) const {
  if (mpMatrix)
    *matrixOut = *mpMatrix;
  else
    matrixOut->SetIdentity();
}

bool ImageBase::SetMatrix(const Matrix2D& matrix) {
  // Memory is needed only for the first matrix; later calls overwrite it in place and cannot fail.
  if (!mpMatrix) {
    void* mem = Memory::AllocInHeapOf(this, sizeof(Matrix2D));
    if (!mem) return false;
    mpMatrix = ::new (mem) Matrix2D();
  }
  *mpMatrix = matrix;
  return true;
}

void ImageBase::GetUVGenMatrix(Matrix2D* matrixOut, TextureManagerBase* manager) {
  // GetTexture is virtual, so an image class that builds textures on demand may do so here.
  TextureBase* texture = manager ? GetTexture(manager) : nullptr;
  if (texture) {
    texture->GetUVGenMatrix(matrixOut);
    return;
  }
  SizeU size = GetSize();
  matrixOut->SetIdentity();
  // Without a texture, pixels scale by the inverse size: for 256x128, x is multiplied by 1/256 and
  // y by 1/128. An empty side gives 0 instead of a division by zero.
  matrixOut->M[0][0] = size.Width ? 1.0f / float(size.Width) : 0.0f;
  matrixOut->M[1][1] = size.Height ? 1.0f / float(size.Height) : 0.0f;
}

TextureBase* ImageBase::GetTexture(TextureManagerBase* manager) {
  if (mpTexture && manager && mpTexture->GetManager() == manager) return mpTexture;
  return nullptr;
}

void ImageBase::SetTexture(TextureBase* texture) {
  if (texture) texture->AddRef();
  TextureBase* old = mpTexture;
  // The member is switched before the old texture is released, so code run by that release already
  // sees the new one.
  mpTexture = texture;
  if (old) old->Release();
}

void ImageBase::TextureLost(UInt32 reason) {
  if (reason == 0) ReleaseTexture();
}

bool ImageBase::Map(ImageData*, UInt32, UInt32) { return false; }

bool ImageBase::Update() {
  if (!mpUpdateNotifier) return false;
  mpUpdateNotifier->OnImageUpdate(this);
  return true;
}

bool ImageBase::UpdateRect(const RectI& rect) {
  if (!mpUpdateNotifier) return false;
  mpUpdateNotifier->OnImageUpdateRect(this, rect);
  return true;
}

// Image - RawImage

RawImage* RawImage::Create(UInt32 format, UInt32 mipCount, SizeU size, UInt32 useFlags,
                           Heap* heap, ImageUpdateNotifier* notifier) {
  if (!ImageFormat::GetBitsPerPixel(format)) return nullptr;
  if (size.Width == 0 || size.Height == 0 || size.Width > ImageFormat::kMaxImageDimension ||
      size.Height > ImageFormat::kMaxImageDimension)
    return nullptr;
  if (mipCount == 0 || mipCount > ImageFormat::GetMipLevelCount(size)) return nullptr;
  if ((useFlags & ImageUse_GenMipmaps) && mipCount > 1) return nullptr;
  if (!heap) heap = Memory::GetGlobalHeap();

  // Sides are at most 2^14, so each level of each plane is below 2^31
  // bytes and the sum stays far from overflow before the limit check.
  UInt32 planeCount = ImageFormat::GetPlaneCount(format);
  // Bytes of each plane over all its levels; reused below as the distance from one plane's data to
  // the next.
  UPInt planeBytes[ImageFormat::kMaxPlanes] = {};
  UPInt totalBytes = 0;
  for (UInt32 plane = 0; plane < planeCount; ++plane) {
    for (UInt32 level = 0; level < mipCount; ++level)
      planeBytes[plane] += ImageFormat::GetPlaneDataSize(
          format, plane, ImageFormat::GetMipLevelSize(size, level));
    totalBytes += planeBytes[plane];
  }
  if (totalBytes == 0 || totalBytes > kMaxImageBytes) return nullptr;

  RawImage* image = new (heap) RawImage(notifier);
  if (!image) return nullptr;
  image->mSize = size;
  image->mpPixels = static_cast<UInt8*>(heap->AllocAligned(totalBytes, 16));
  if (!image->mpPixels || !image->mData.Initialize(format, mipCount, planeCount, false)) {
    // Dropping the only reference runs the destructor, which also cleans up a partly built image.
    image->Release();
    return nullptr;
  }
  memset(image->mpPixels, 0, totalBytes);
  // Set after Initialize, which clears the description and would reset Use to 0.
  image->mData.Use = useFlags;
  UInt8* data = image->mpPixels;
  for (UInt32 plane = 0; plane < planeCount; ++plane) {
    SizeU planeSize = ImageFormat::GetPlaneSize(format, plane, size);
    image->mData.SetPlane(plane, ImagePlane(planeSize.Width, planeSize.Height,
                                            ImageFormat::GetPlanePitch(format, plane, planeSize.Width),
                                            ImageFormat::GetPlaneDataSize(format, plane, size), data));
    // Skips all levels of this plane, not just level 0, as GetPlane expects the smaller levels
    // directly behind it.
    data += planeBytes[plane];
  }
  return image;
}

RawImage::~RawImage() {
  mData.Clear();
  Memory::Free(mpPixels);
}

// The view's level 0 is this image's firstLevel: with 5 levels and firstLevel 2 it has 3 levels,
// and GetPlane on it walks on from there through the same pixels.
bool RawImage::MakeView(ImageData* dest, UInt32 firstLevel) {
  if (firstLevel >= mData.LevelCount) return false;
  UInt32 planeCount = mData.RawPlaneCount;
  if (!dest->Initialize(mData.Format, mData.LevelCount - firstLevel, planeCount, false))
    return false;
  for (UInt32 plane = 0; plane < planeCount; ++plane) {
    ImagePlane p;
    mData.GetPlane(plane + firstLevel * planeCount, &p);
    dest->SetPlane(plane, p);
  }
  // Use, palette and owner follow Initialize, which would have dropped them. The owner reference
  // keeps the pixels alive while the view exists.
  dest->Use = mData.Use;
  dest->SetPalette(mData.pPalette);
  dest->SetPixelOwner(this);
  return true;
}

bool RawImage::Decode(ImageData* dest, LineWriter writer, void* arg) {
  if (dest->RawPlaneCount == 0 || !writer) return MakeView(dest, 0);
  // Copy into the caller's planes: only the rows and bytes both sides have.
  if (dest->Format != mData.Format) return false;
  UInt32 planeCount = mData.RawPlaneCount;
  // A destination with a level count of 0 is treated as having one level.
  UInt32 levels = Min<UInt32>(mData.LevelCount, dest->LevelCount ? dest->LevelCount : 1);
  for (UInt32 level = 0; level < levels; ++level) {
    for (UInt32 plane = 0; plane < planeCount; ++plane) {
      ImagePlane src, dst;
      // A missing plane ends the copy with false; rows written before that stay written.
      if (!mData.GetPlane(plane + level * planeCount, &src) ||
          !dest->GetPlane(plane + level * planeCount, &dst))
        return false;
      UPInt rowBytes = Min(src.Pitch, dst.Pitch);
      // Rows come from the data size, not Height, so block formats count block rows; a zero pitch
      // gives no rows.
      UPInt srcRows = src.Pitch ? src.DataSize / src.Pitch : 0;
      UPInt dstRows = dst.Pitch ? dst.DataSize / dst.Pitch : 0;
      UPInt rows = Min(srcRows, dstRows);
      for (UPInt y = 0; y < rows; ++y)
        writer(dst.pData + y * dst.Pitch, src.pData + y * src.Pitch, rowBytes, mData.pPalette, arg);
    }
  }
  return true;
}

bool RawImage::Map(ImageData* data, UInt32 level, UInt32) { return MakeView(data, level); }

bool RawImage::Unmap() {
  // The result is ignored, so unmapping succeeds even without a notifier to tell.
  Update();
  return true;
}

// Image - TextureImage

TextureImage* TextureImage::Create(TextureBase* texture, UInt32 useFlags,
                                   ImageUpdateNotifier* notifier, Heap* heap) {
  AMB_ASSERT(texture);
  if (!heap) heap = Memory::GetGlobalHeap();
  TextureImage* image = new (heap) TextureImage(useFlags, notifier);
  if (image) image->SetTexture(texture);
  return image;
}

UInt32 TextureImage::GetFormat() const { return GetCachedTexture()->GetFormat(); }
SizeU TextureImage::GetSize() const { return GetCachedTexture()->GetSize(); }
UInt32 TextureImage::GetMipmapCount() const { return GetCachedTexture()->GetLevelCount(); }

bool TextureImage::Map(ImageData* data, UInt32 level, UInt32) {
  TextureBase* texture = GetCachedTexture();
  if (level >= texture->GetLevelCount()) return false;
  // Asks for this level and all after it: level 3 of 10 maps 7 levels.
  return texture->Map(data, level, texture->GetLevelCount() - level);
}

bool TextureImage::Unmap() { return GetCachedTexture()->Unmap(); }

// Image - ImageSourceBase

bool ImageSourceBase::CanCreateTextureDirectly(TextureManagerBase* manager, UInt32 format,
                                               UInt32 useFlags) {
  if (!manager) return false;
  UInt32 caps = manager->GetFormatCaps(format);
  if (!(caps & FormatCaps_FromSource)) return false;
  // Leaves the mapping uses that the caps lack: use 0x40 with caps 0x180 leaves 0x40, so the
  // answer is false.
  return (useFlags & ImageUse_MapMask & ~caps) == 0;
}

UInt32 ImageSourceBase::GetCreateUseFlags(const ImageCreateArgs& args) const {
  UInt32 use = args.UseFlags;
  // Stored levels exclude generated ones; RawImage::Create refuses that flag together with more
  // than one level.
  if (GetMipmapCount() >= 2) use &= ~UInt32(ImageUse_GenMipmaps);
  return use;
}

bool ImageSourceBase::CanDeferDecode(const ImageCreateArgs& args) {
  UInt32 format = args.WantedFormat ? args.WantedFormat : GetFormat();
  TextureManagerBase* manager = args.TextureManager;
  // The check is false for a null manager, so HasPendingWork is reached only with a real one.
  if (CanCreateTextureDirectly(manager, format, GetCreateUseFlags(args)) &&
      !manager->HasPendingWork())
    return false;
  return args.ShouldKeepEncodedData();
}

ImageBase* ImageSourceBase::CreateImage(const ImageCreateArgs& args) {
  UInt32 format = args.WantedFormat ? args.WantedFormat : GetFormat();
  ImageUpdateNotifier* notifier = args.GetUpdateNotifier();
  UInt32 use = GetCreateUseFlags(args);
  TextureManagerBase* manager = args.TextureManager;

  if (CanCreateTextureDirectly(manager, format, use)) {
    TextureBase* texture =
        manager->CreateTexture(format, GetMipmapCount(), GetSize(), use, this, nullptr);
    if (!texture) return nullptr;
    TextureImage* image = TextureImage::Create(texture, use, notifier, args.GetHeap());
    // The TextureImage took its own reference, so the one from CreateTexture is given back; if
    // wrapping failed, this lets go of the texture too.
    texture->Release();
    return image;
  }

  RawImage* image = RawImage::Create(format, GetMipmapCount(), GetSize(), use, args.GetHeap(),
                                     notifier);
  if (!image) return nullptr;
  ImageData data;
  // Mapping from level 0 gives a view of all levels. As it has planes, Decode is to store lines
  // through CopyLine into the image's own memory.
  if (!image->GetImageData().RawPlaneCount || !image->Map(&data, 0, 0) ||
      !Decode(&data, CopyLine, nullptr)) {
    // The view holds a reference to the image, so it is cleared before the reference from Create
    // is released.
    data.Clear();
    image->Release();
    return nullptr;
  }
  // A palette the decoder attached belongs to the image.
  if (data.pPalette) image->SetPalette(data.pPalette);
  return image;
}

}  // namespace Render
}  // namespace Ambrel
