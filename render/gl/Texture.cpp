/*
 * Holds an image's GL textures, one name per plane, with an optional CPU copy in the layout GL
 * receives. Initialize sizes the planes, picks the level count, charges the storage to the global
 * heap and only then creates names. Pixels arrive through Update, UpdateRects or Map and Unmap,
 * and reach GL in UploadLevel or UpdateRectsInLayout; data whose format or row stride does not
 * suit GL passes through the CPU copy. OnContextLost drops the names, and a later Initialize
 * builds the texture again.
 */
#include "render/gl/Texture.h"

#include "kernel/MessageLog.h"
#include "render/PixelConverter.h"
#include "render/gl/RenderTargetData.h"

#include <string.h>

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Not in every GLES2 header set; the value of GL_TEXTURE_MAX_LEVEL.
constexpr GLenum kTextureMaxLevel = 0x813D;

UInt32 PlaneCountOf(const TextureFormatRow* row) {
  if (!row) return 1;
  return row->DataFormat == ImageFormat::Y8_U2_V2 ? 3 : row->DataFormat == ImageFormat::Y8_U2_V2_A8 ? 4 : 1;
}

// The GL row stride at the default unpack alignment of 4.
UPInt UnpackPitch(UInt32 width, UInt32 bytesPerPixel) { return AlignUp(UPInt(width) * bytesPerPixel, 4); }

GLuint FramebufferOf(const RenderTarget* target) {
  const RenderTargetData* data = RenderTargetData::Get(target);
  return data ? data->GetFramebuffer() : 0;
}

// Converts the rows of src into dst from (x, y) on; clipped to both.
void ConvertRect(PixelConverter convert, UInt32 srcFormat, const ImagePlane& src, UInt32 dstFormat,
                 const ImagePlane& dst, UInt32 x, UInt32 y, UInt32 width, UInt32 height) {
  // Tested first because dst.Width - x and dst.Height - y below are unsigned and would wrap for an
  // origin outside dst.
  if (x >= dst.Width || y >= dst.Height) return;
  width = Min(Min(width, dst.Width - x), src.Width);
  height = Min(Min(height, dst.Height - y), src.Height);
  const UInt32 srcBpp = ImageFormat::GetBitsPerPixel(srcFormat) / 8;
  const UInt32 dstBpp = ImageFormat::GetBitsPerPixel(dstFormat) / 8;
  // Only rows wholly inside the source data count: a pitch of 8 and 20 bytes of data give 2 rows,
  // a pitch of 0 gives none.
  const UPInt srcRows = src.Pitch ? src.DataSize / src.Pitch : 0;
  height = UInt32(Min<UPInt>(height, srcRows));
  if (UPInt(width) * srcBpp > src.Pitch) width = UInt32(src.Pitch / srcBpp);
  for (UInt32 row = 0; row < height; ++row)
    convert(dst.GetRow(y + row) + UPInt(x) * dstBpp, src.GetRow(row), UPInt(width) * srcBpp, nullptr, nullptr);
}

}  // namespace

// The band table in UpdateRectsInLayout has 32 levels and relies on the cap of 31 here. Size and
// level count are requests; Initialize settles the real ones.
Texture::Texture(TextureManager* manager, const TextureFormatRow* row, UInt32 format, SizeU size, UInt32 levelCount,
                 UInt32 useFlags, ImageBase* image)
    : TextureBase(manager, format, size, levelCount, useFlags, image),
      mpRow(row),
      mLevels(UInt8(Min<UInt32>(levelCount, 31))),
      mPlaneCount(UInt8(PlaneCountOf(row))) {
  if (!row) mFlags |= kTexFlag_External;
}

Texture::~Texture() {
  TextureManager* manager = GLManager();
  if (manager) {
    // Off the live list before anything is torn down, so that the manager
    // never walks into a half-destroyed texture; the lock keeps the
    // manager alive meanwhile.
    Mutex::Locker lock(manager->GetLock());
    // Asked again now that the lock is held. ReleaseNames gets the manager as an argument, so it
    // does not depend on the link ReleaseManager has just given up. Off the render thread it
    // queues the names under this same lock, so the mutex must let its holder lock it again.
    if (GetManager()) {
      ReleaseManager();
      ReleaseNames(manager);
    }
  }
  // Names a gone manager forgot are storage no longer held here.
  ReleaseStorageCharge();
  HeapDelete(mpMapping);
  if (mpBacking) mpBacking->Release();
}

// Initialize returns early for external textures and computes no plane sizes, so they are set
// here. A name that is not owned is later forgotten by ReleaseNames, not deleted.
void Texture::SetExternalName(GLuint name, bool owned) {
  mFlags |= kTexFlag_External;
  if (!owned) mFlags |= kTexFlag_NotOwned;
  mPlanes[0].Width = GetSize().Width;
  mPlanes[0].Height = GetSize().Height;
  mPlanes[0].Name = name;
}

const Functions* Texture::GL() const {
  TextureManager* manager = GLManager();
  return manager ? manager->GetFunctions() : nullptr;
}

// The order matters: plane sizes decide the level count, both decide the CPU copy and the charge,
// and names come last so that an earlier failure leaves no new GL object behind. A lost texture
// that fails for its size or the memory ceiling stays kTexState_Lost and can be tried again; other
// failures end in kTexState_Failed.
bool Texture::Initialize() {
  TextureManager* manager = GLManager();
  const Functions* gl = GL();
  if (!manager || !gl) {
    mState = kTexState_Failed;
    return false;
  }

  // Nothing is allocated or charged for an external name; only a row is looked up. Without an
  // image that is row 0, plain RGBA bytes.
  if (mFlags & kTexFlag_External) {
    if (GetImage())
      mpRow = manager->FindRow(GetImage()->GetFormat() & ~0x100000u);
    else
      mpRow = &TextureManager::GetFormatTable()[0];
    mState = mpRow ? kTexState_Valid : kTexState_Failed;
    return mpRow != nullptr;
  }

  const UInt32 dataFormat = mpRow->DataFormat;
  const bool block = ImageFormat::IsBlockCompressed(dataFormat);
  const bool npotOk = manager->CheckNonPow2(GetUseFlags());
  bool enlarged = false;
  for (UInt32 p = 0; p < mPlaneCount; ++p) {
    SizeU size = ImageFormat::GetPlaneSize(dataFormat, p, GetSize());
    // Each plane is rounded by itself: 300 x 200 becomes 512 x 256, and the image then fills only
    // the corner at (0, 0).
    if (!npotOk) {
      SizeU rounded(ImageFormat::RoundUpPowerOfTwo(size.Width), ImageFormat::RoundUpPowerOfTwo(size.Height));
      enlarged |= rounded != size;
      size = rounded;
    }
    mPlanes[p].Width = size.Width;
    mPlanes[p].Height = size.Height;
  }
  if (mPlanes[0].Width > manager->GetMaxSize() || mPlanes[0].Height > manager->GetMaxSize()) {
    // Enlarged past what the device holds.
    if (mState != kTexState_Lost) mState = kTexState_Failed;
    return false;
  }
  if (enlarged) {
    if (block) {
      // Block data of one size cannot fill a larger texture.
      if (mState != kTexState_Lost) mState = kTexState_Failed;
      return false;
    }
    mFlags |= kTexFlag_Enlarged;
  }

  // Levels: a full chain when asked to make them, GL making them when it can.
  bool generate = false;
  // The shortest chain among the planes counts, so that each plane has every level below mLevels.
  UInt32 fullChain = 31;
  for (UInt32 p = 0; p < mPlaneCount; ++p)
    fullChain = Min(fullChain, ImageFormat::GetMipLevelCount(SizeU(mPlanes[p].Width, mPlanes[p].Height)));
  if (GetUseFlags() & ImageUse_GenMipmaps) {
    // Formats without this cap, such as block formats, get kTexFlag_FullChain, which tells Update
    // to upload the levels the image brings.
    if (manager->GetFormatCaps(GetFormat()) & FormatCaps_GenMipmaps) {
      generate = true;
      mFlags &= ~UInt32(kTexFlag_FullChain);
    } else {
      mFlags |= kTexFlag_FullChain;
    }
    mLevels = UInt8(fullChain);
  } else {
    mLevels = UInt8(Max<UInt32>(1, Min<UInt32>(GetLevelCount(), fullChain)));
  }

  // A lost texture keeps its CPU copy: it may be all there is of its pixels.
  const bool restore = mState == kTexState_Lost && mpBacking;
  // Mappable textures need the CPU copy from the start, since Map fails without one; others get it
  // on first need. It is made from the plane sizes and mLevels set above.
  if (!restore && (GetUseFlags() & ImageUse_MapMask) && !CreateBackingImage()) {
    mState = kTexState_Failed;
    return false;
  }

  // Charged before GL allocates, so a texture over the ceiling is refused without taking GPU
  // memory.
  if (!ChargeStorage()) {
    if (mState != kTexState_Lost) mState = kTexState_Failed;
    return false;
  }
  for (UInt32 p = 0; p < mPlaneCount; ++p) {
    Plane& plane = mPlanes[p];
    gl->GenTextures(1, &plane.Name);
    manager->BindUnit(0, plane.Name);
    gl->TexParameteri(GL_TEXTURE_2D, kTextureMaxLevel, mLevels < 2 ? 1 : mLevels - 1);
    if (block) continue;
    // When GL generates the chain, only level 0 is allocated here. Otherwise each level is,
    // halving down to 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    const UInt32 allocated = generate ? 1 : mLevels;
    UInt32 w = plane.Width, h = plane.Height;
    for (UInt32 level = 0; level < allocated; ++level) {
      gl->TexImage2D(GL_TEXTURE_2D, GLint(level), GLint(mpRow->InternalFormat), GLsizei(w), GLsizei(h), 0,
                     mpRow->Format, mpRow->Type, nullptr);
      w = Max<UInt32>(w / 2, 1);
      h = Max<UInt32>(h / 2, 1);
    }
  }
  // New names start with GL's default parameters. 0 is none of the values BindPlane uses, so the
  // next bind sets them.
  mMinFilter = mWrap = 0;
  if (generate) gl->GenerateMipmap(GL_TEXTURE_2D);

  if (restore && !GetImage()) UploadFromBackingImage();
  if (!GetImage() || Update()) {
    mState = kTexState_Valid;
    return true;
  }
  ReleaseHWTextures();
  mState = kTexState_Failed;
  return false;
}

// Uses plane 0's size, which may be enlarged. The new copy is made before the old one is released,
// so a failure leaves the old one in place.
bool Texture::CreateBackingImage() {
  if (!mpRow) return false;
  RawImage* image = RawImage::Create(mpRow->Layout, Max<UInt32>(mLevels, 1), SizeU(mPlanes[0].Width, mPlanes[0].Height),
                                     0, nullptr, nullptr);
  if (!image) return false;
  if (mpBacking) mpBacking->Release();
  mpBacking = image;
  return true;
}

// Sets the sampling parameters only when they changed. mMinFilter and mWrap stand for all planes
// at once, which holds because Bind passes the planes in order up to the last.
void Texture::BindPlane(UInt32 plane, UInt32 unit, UInt32 samplerState) {
  TextureManager* manager = GLManager();
  if (!manager || plane >= mPlaneCount || !mPlanes[plane].Name) return;
  // BindUnit may find the name already bound and leave another unit active, hence the
  // SetActiveUnit before the parameters are set.
  manager->BindUnit(unit, mPlanes[plane].Name);
  const bool linear = (samplerState & kSampler_Linear) != 0;
  const GLint minFilter = linear ? (mLevels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : GL_NEAREST;
  const GLint wrap = (samplerState & kSampler_Clamp) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  if (minFilter == mMinFilter && wrap == mWrap) return;
  // Parameters go to the texture of the active unit.
  manager->SetActiveUnit(unit);
  const Functions* gl = manager->GetFunctions();
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // Every plane gets the same parameters; remembered after the last.
  if (plane + 1 == mPlaneCount) {
    mMinFilter = minFilter;
    mWrap = wrap;
  }
}

// Planes take consecutive units: three planes from unit 2 on occupy 2, 3 and 4.
void Texture::Bind(UInt32 firstUnit, UInt32 samplerState) {
  for (UInt32 p = 0; p < mPlaneCount; ++p) BindPlane(p, firstUnit + p, samplerState);
}

// Sends one level of one plane by one of three ways: block data whole, rows that already have GL's
// stride directly, others through the CPU copy. Changes the binding of unit 0.
bool Texture::UploadLevel(UInt32 planeIndex, UInt32 level, const ImagePlane& data) {
  TextureManager* manager = GLManager();
  const Functions* gl = GL();
  if (!manager || !gl || !mpRow || planeIndex >= mPlaneCount || level >= mLevels || !data.pData) return false;
  const Plane& plane = mPlanes[planeIndex];
  if (!plane.Name) return false;
  manager->BindUnit(0, plane.Name);
  const SizeU levelSize = ImageFormat::GetMipLevelSize(SizeU(plane.Width, plane.Height), level);

  if (mpRow->BytesPerPixel == 0) {
    const UPInt size = ImageFormat::GetBlockCompressedSize(mpRow->DataFormat, SizeU(data.Width, data.Height));
    // GL reads as many bytes as the dimensions call for, so shorter data is refused here.
    if (!size || size > data.DataSize) return false;
    // Drains errors of earlier calls, so that the check below speaks only of this upload.
    while (gl->GetError() != GL_NO_ERROR) {
    }
    gl->CompressedTexImage2D(GL_TEXTURE_2D, GLint(level), mpRow->InternalFormat, GLsizei(data.Width),
                             GLsizei(data.Height), 0, GLsizei(size), data.pData);
    if (gl->GetError() == GL_NO_ERROR) return true;
    // If level 3 is refused, mLevels becomes 3 and the maximum level 2. A later level then fails
    // the test at the top, which Update still counts as success because level 0 is there.
    if (level == 0) return false;
    // A level the driver refuses ends the chain.
    mLevels = UInt8(level);
    gl->TexParameteri(GL_TEXTURE_2D, kTextureMaxLevel, GLint(level) - 1);
    return true;
  }

  const UInt32 bpp = mpRow->BytesPerPixel;
  // GL expects rows rounded up to 4 bytes: 5 pixels of one byte need a pitch of 8. With another
  // pitch each row would start at the wrong byte.
  if (data.Pitch == UnpackPitch(data.Width, bpp) && data.Width <= levelSize.Width &&
      data.Height <= levelSize.Height && data.DataSize >= data.Pitch * data.Height) {
    // A full level is specified anew; smaller data, as in an enlarged texture, goes into the
    // corner of the storage Initialize allocated.
    if (data.Width == levelSize.Width && data.Height == levelSize.Height)
      gl->TexImage2D(GL_TEXTURE_2D, GLint(level), GLint(mpRow->InternalFormat), GLsizei(data.Width),
                     GLsizei(data.Height), 0, mpRow->Format, mpRow->Type, data.pData);
    else
      gl->TexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(data.Width), GLsizei(data.Height), mpRow->Format,
                        mpRow->Type, data.pData);
    return true;
  }

  // Other pitches go through the CPU copy, which has GL's.
  if (!mpBacking && !CreateBackingImage()) return false;
  TextureUpdateRect rect;
  rect.SourcePlane = data;
  rect.DestRect = RectI(0, 0, SInt32(Min(data.Width, levelSize.Width)), SInt32(Min(data.Height, levelSize.Height)));
  rect.Level = level;
  rect.Plane = planeIndex;
  return UpdateRectsInLayout(&rect, 1, mpRow->Layout);
}

// Tries Decode without a copy function first. If that fails, a drawable falls back on the CPU
// copy, and other images are decoded into a temporary RawImage, which must live until the upload
// ends because data refers to its planes.
bool Texture::Update() {
  ImageBase* image = GetImage();
  if (!image || !mpRow) return false;
  const UInt32 imageFormat = image->GetFormat();
  ImageData data;
  Ptr<RawImage> decoded;
  if (!image->Decode(&data, nullptr, nullptr)) {
    // A drawable image's pixels are the texture's own mapped copy.
    if (image->GetImageType() == ImageType_Drawable) return mpBacking && UploadFromBackingImage();
    // Sources decode into planes of their own.
    decoded = Ptr<RawImage>::Adopt(RawImage::Create(imageFormat, Max<UInt32>(image->GetMipmapCount(), 1),
                                                    image->GetSize(), 0, nullptr, nullptr));
    data.Clear();
    if (!decoded || !decoded->Decode(&data)) return false;
    ImageData planes;
    if (!decoded->Map(&planes, 0, 0) || !image->Decode(&planes, CopyLine, nullptr)) return false;
  }
  const UInt32 levels = (GetUseFlags() & ImageUse_GenMipmaps) && !(mFlags & kTexFlag_FullChain)
                            ? 1
                            : Min<UInt32>(data.LevelCount ? data.LevelCount : 1, mLevels);
  // A failure past level 0 still returns true, with the earlier levels uploaded.
  for (UInt32 level = 0; level < levels; ++level)
    if (!UploadImageLevel(data, level)) return level > 0;
  // Comes after the loop because GL derives the chain from the level 0 just uploaded.
  if ((GetUseFlags() & ImageUse_GenMipmaps) && !(mFlags & kTexFlag_FullChain) && mLevels > 1) {
    GLManager()->BindUnit(0, mPlanes[0].Name);
    GL()->GenerateMipmap(GL_TEXTURE_2D);
  }
  return true;
}

// Planes are stored level by level: with three planes, plane 1 of level 2 is entry 1 + 2 x 3 = 7.
// Data not in the row's layout is converted on its way through the CPU copy.
bool Texture::UploadImageLevel(const ImageData& data, UInt32 level) {
  const UInt32 planes = data.RawPlaneCount ? Min<UInt32>(data.GetPlaneCount(), mPlaneCount) : 0;
  if (!planes) return false;
  for (UInt32 p = 0; p < planes; ++p) {
    ImagePlane src;
    if (!data.GetPlane(p + level * data.RawPlaneCount, &src)) return false;
    if (data.Format == mpRow->Layout) {
      if (!UploadLevel(p, level, src)) return false;
      continue;
    }
    TextureUpdateRect rect;
    rect.SourcePlane = src;
    rect.DestRect = RectI(0, 0, SInt32(src.Width), SInt32(src.Height));
    rect.Level = level;
    rect.Plane = p;
    if (!UpdateRectsInLayout(&rect, 1, data.Format)) return false;
  }
  return true;
}

bool Texture::UpdateRects(const TextureUpdateRect* rects, UInt32 count, UInt32) {
  if (!mpRow) return false;
  return UpdateRectsInLayout(rects, count, mpRow->ImageFormat);
}

// Writes the rectangles to the CPU copy, then uploads the rows they touched. A rectangle that is
// empty, starts at a negative position, lacks pixels or names a plane or level out of range is
// skipped and does not fail the call.
bool Texture::UpdateRectsInLayout(const TextureUpdateRect* rects, UInt32 count, UInt32 sourceFormat) {
  if (!mpRow || ImageFormat::IsBlockCompressed(mpRow->Layout)) return false;
  const PixelConverter convert = GetPixelConverter(sourceFormat, mpRow->Layout);
  if (!convert) return false;
  if (!mpBacking && !CreateBackingImage()) return false;
  const ImageData& backing = mpBacking->GetImageData();
  // Rows touched per plane and level: [y1, y2), empty when y1 >= y2.
  struct Band {
    UInt32 y1 = ~0u, y2 = 0;
  } bands[ImageFormat::kMaxPlanes][32];
  for (UInt32 i = 0; i < count; ++i) {
    const TextureUpdateRect& r = rects[i];
    if (r.Plane >= mPlaneCount || r.Level >= mLevels || r.DestRect.IsEmpty() || r.DestRect.x1 < 0 ||
        r.DestRect.y1 < 0 || !r.SourcePlane.pData)
      continue;
    ImagePlane dst;
    if (!backing.GetPlane(r.Plane + r.Level * backing.RawPlaneCount, &dst)) continue;
    ConvertRect(convert, sourceFormat, r.SourcePlane, mpRow->Layout, dst, UInt32(r.DestRect.x1),
                UInt32(r.DestRect.y1), UInt32(r.DestRect.Width()), UInt32(r.DestRect.Height()));
    // One band per plane and level spans all its rectangles: rows [2, 5) and [40, 44) upload as
    // [2, 44), the rows between coming from the CPU copy.
    Band& band = bands[r.Plane][r.Level];
    band.y1 = Min(band.y1, UInt32(r.DestRect.y1));
    band.y2 = Max(band.y2, Min(UInt32(r.DestRect.y2), dst.Height));
  }
  // Inside a mapping the upload waits for Unmap.
  if (mpMapping) return true;
  const Functions* gl = GL();
  TextureManager* manager = GLManager();
  if (!gl || !manager) return false;
  for (UInt32 level = 0; level < mLevels; ++level) {
    for (UInt32 p = 0; p < mPlaneCount; ++p) {
      const Band& band = bands[p][level];
      ImagePlane plane;
      // A plane without a name, as after a context loss, changes only in the CPU copy.
      if (band.y1 >= band.y2 || !backing.GetPlane(p + level * backing.RawPlaneCount, &plane) || !mPlanes[p].Name)
        continue;
      // The CPU copy's rows have GL's stride: the touched rows go at once.
      manager->BindUnit(0, mPlanes[p].Name);
      gl->TexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, GLint(band.y1), GLsizei(plane.Width),
                        GLsizei(band.y2 - band.y1), mpRow->Format, mpRow->Type, plane.GetRow(band.y1));
    }
  }
  return true;
}

bool Texture::UploadFromBackingImage() {
  if (!mpBacking) return false;
  const ImageData& backing = mpBacking->GetImageData();
  const UInt32 levels = (GetUseFlags() & ImageUse_GenMipmaps) ? 1 : Min<UInt32>(backing.LevelCount, mLevels);
  for (UInt32 level = 0; level < levels; ++level)
    for (UInt32 p = 0; p < mPlaneCount; ++p) {
      ImagePlane plane;
      if (!backing.GetPlane(p + level * backing.RawPlaneCount, &plane) || !UploadLevel(p, level, plane)) return false;
    }
  return true;
}

// Hands out the CPU copy's own planes, not a second buffer, and keeps a list of them for Unmap.
// Entries count from firstLevel: with three planes and firstLevel 1, plane 0 of level 2 is entry 3
// of the mapping but entry 6 of the CPU copy. Only one mapping can be open at a time.
bool Texture::Map(ImageData* data, UInt32 firstLevel, UInt32 levelCount) {
  if (mpMapping || !mpBacking || firstLevel >= mLevels || levelCount == 0 || firstLevel + levelCount > mLevels)
    return false;
  const ImageData& backing = mpBacking->GetImageData();
  TextureMapping* mapping = HeapNew<TextureMapping>(Memory::GetGlobalHeap());
  if (!mapping) return false;
  if (!mapping->Data.Initialize(mpRow->Layout, levelCount, mPlaneCount * levelCount, true) ||
      !data->Initialize(mpRow->Layout, levelCount, mPlaneCount * levelCount, true)) {
    HeapDelete(mapping);
    return false;
  }
  for (UInt32 level = 0; level < levelCount; ++level)
    for (UInt32 p = 0; p < mPlaneCount; ++p) {
      ImagePlane plane;
      backing.GetPlane(p + (firstLevel + level) * backing.RawPlaneCount, &plane);
      mapping->Data.SetPlane(p + level * mPlaneCount, plane);
      data->SetPlane(p + level * mPlaneCount, plane);
    }
  data->SetPixelOwner(mpBacking);
  mapping->FirstLevel = firstLevel;
  mapping->LevelCount = levelCount;
  mpMapping = mapping;
  return true;
}

bool Texture::Unmap() {
  if (!mpMapping) return false;
  TextureMapping* mapping = mpMapping;
  // Cleared before the uploads, because UploadLevel may end in UpdateRectsInLayout, which puts off
  // its upload while a mapping is open.
  mpMapping = nullptr;
  bool ok = true;
  for (UInt32 level = 0; level < mapping->LevelCount; ++level)
    for (UInt32 p = 0; p < mPlaneCount; ++p) {
      ImagePlane plane;
      mapping->Data.GetPlane(p + level * mPlaneCount, &plane);
      // UploadLevel stands before ok so that it runs even after an earlier level failed.
      ok = UploadLevel(p, mapping->FirstLevel + level, plane) && ok;
    }
  HeapDelete(mapping);
  return ok;
}

// Copies a render target's pixels into level 0 of the CPU copy, as far as both sizes reach; the GL
// texture itself is not changed. Needs 4 bytes per pixel and a framebuffer other than 0, and
// restores the previous framebuffer binding.
bool Texture::ReadBack(RenderTarget* target) {
  const Functions* gl = GL();
  if (!gl || !target || !mpBacking || !mpRow || mpRow->BytesPerPixel != 4) return false;
  ImagePlane plane;
  if (!mpBacking->GetImageData().GetPlane(0, &plane)) return false;
  const SizeU size = target->GetBufferSize();
  const UInt32 width = Min(size.Width, plane.Width), height = Min(size.Height, plane.Height);
  const GLuint framebuffer = FramebufferOf(target);
  if (!framebuffer) return false;
  GLint previous = 0;
  gl->GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  gl->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // ReadPixels writes these rows without gaps, so one call fits only when the clipped width fills
  // the pitch: 100 pixels need a pitch of 400. Otherwise each row is read to its own address.
  if (plane.Pitch == UPInt(width) * 4) {
    gl->ReadPixels(0, 0, GLsizei(width), GLsizei(height), mpRow->Format, GL_UNSIGNED_BYTE, plane.pData);
  } else {
    for (UInt32 y = 0; y < height; ++y)
      gl->ReadPixels(0, GLint(y), GLsizei(width), 1, mpRow->Format, GL_UNSIGNED_BYTE, plane.GetRow(y));
  }
  gl->BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  return true;
}

void Texture::ReleaseHWTextures() { ReleaseNames(GLManager()); }

// Without a manager, or for a name not owned, the name is only forgotten. Names and charge are
// cleared, so a second call finds nothing to release.
void Texture::ReleaseNames(TextureManager* manager) {
  for (UInt32 p = 0; p < mPlaneCount; ++p) {
    if (mPlanes[p].Name && !(mFlags & kTexFlag_NotOwned) && manager) manager->DeleteTexture(mPlanes[p].Name);
    mPlanes[p].Name = 0;
  }
  mMinFilter = mWrap = 0;
  ReleaseStorageCharge();
}

// The objects went with their context, so the names are dropped, not deleted: a new context may
// give the same numbers to other textures. The CPU copy stays for Initialize. Only a valid texture
// becomes lost; a failed one stays failed.
void Texture::OnContextLost() {
  for (UInt32 p = 0; p < mPlaneCount; ++p) mPlanes[p].Name = 0;
  mMinFilter = mWrap = 0;
  ReleaseStorageCharge();
  if (mState == kTexState_Valid) mState = kTexState_Lost;
}

// One level of 256 x 256 at 4 bytes per pixel counts 262144 + 65536 = 327680 bytes. The chain test
// keeps a 1 x 1 texture at its single level.
UPInt Texture::GetStorageBytes() const {
  if (!mpRow) return 0;
  UPInt bytes = 0;
  const bool block = mpRow->BytesPerPixel == 0;
  // Mip levels GL generates take storage like allocated ones. A single
  // level still has a maximum level of 1, and drivers keep storage for
  // both (a quarter more).
  const UInt32 levels = Max<UInt32>(mLevels, 2);
  for (UInt32 p = 0; p < mPlaneCount; ++p) {
    const UInt32 chain = ImageFormat::GetMipLevelCount(SizeU(mPlanes[p].Width, mPlanes[p].Height));
    for (UInt32 level = 0; level < levels && level < chain; ++level) {
      const SizeU size = ImageFormat::GetMipLevelSize(SizeU(mPlanes[p].Width, mPlanes[p].Height), level);
      bytes += block ? ImageFormat::GetBlockCompressedSize(mpRow->DataFormat, size)
                     : UPInt(size.Width) * size.Height * mpRow->BytesPerPixel;
    }
  }
  return bytes;
}

// The old charge is returned first, so that initializing again does not count the texture twice.
// Without a heap or a size it succeeds and charges nothing.
bool Texture::ChargeStorage() {
  ReleaseStorageCharge();
  const UPInt bytes = GetStorageBytes();
  Heap* global = Memory::GetGlobalHeap();
  if (!global || !bytes) return true;
  if (!global->ChargeExternal(bytes)) {
    MessageLog::LogGlobal(kMsg_Error, "Texture %ux%u: %lu bytes of GPU storage would pass the memory ceiling of %lu MB",
                          unsigned(mPlanes[0].Width), unsigned(mPlanes[0].Height), (unsigned long)bytes,
                          (unsigned long)(global->GetCeiling() >> 20));
    return false;
  }
  mChargedBytes = bytes;
  return true;
}

void Texture::ReleaseStorageCharge() {
  if (!mChargedBytes) return;
  if (Heap* global = Memory::GetGlobalHeap()) global->ReleaseExternal(mChargedBytes);
  mChargedBytes = 0;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
