// Glyph textures of the glyph cache and the copies of new glyph images
// into them.
#include <string.h>

#include "render/GradientImage.h"
#include "render/Vertex.h"
#include "render/text/GlyphCache.h"

namespace Ambrel {
namespace Render {

// GlyphTextureImage

GlyphTextureImage *GlyphTextureImage::Create(GlyphCache *cache, UInt32 textureIndex, SizeU size, UInt32 useFlags,
                                             TextureManagerBase *manager, Heap *heap) {
  // Without a manager no texture can be made, so nothing is allocated. Otherwise the image comes
  // first, because CreateTexture takes it as an argument, and it is released again if the texture
  // fails.
  if (!manager) return nullptr;
  GlyphTextureImage *image = new (heap) GlyphTextureImage(cache, textureIndex, size, useFlags);
  if (!image) return nullptr;
  TextureBase *texture = manager->CreateTexture(ImageFormat::A8, 1, size, useFlags, image, nullptr);
  if (!texture) {
    image->Release();
    return nullptr;
  }
  image->SetTexture(texture);
  texture->Release();
  return image;
}

// Hands out a blank picture: each row of plane 0 is written from one shared row of zeros, and no
// glyph pixels are read back from the texture. The zero row is as wide as the plane, so one buffer
// serves all rows.
bool GlyphTextureImage::Decode(ImageData *dest, LineWriter writer, void *arg) {
  if (!writer || !dest->RawPlaneCount) return false;
  ImagePlane plane;
  if (!dest->GetPlane(0, &plane) || !plane.pData) return false;
  ArrayLH<UInt8> zeros;
  if (!zeros.Resize(plane.Width)) return false;
  memset(zeros.GetDataPtr(), 0, plane.Width);
  for (UInt32 y = 0; y < plane.Height; ++y) writer(plane.GetRow(y), zeros.GetDataPtr(), plane.Width, nullptr, arg);
  return true;
}

bool GlyphTextureImage::Map(ImageData *data, UInt32 level, UInt32) {
  TextureBase *texture = GetCachedTexture();
  return texture && texture->Map(data, level, 1);
}

bool GlyphTextureImage::Unmap() {
  TextureBase *texture = GetCachedTexture();
  return texture && texture->Unmap();
}

// Acts on reason 0 alone. The texture is released before the cache hears of it, so OnTextureLost
// has nothing left to unmap and only brings its own records in line.
void GlyphTextureImage::TextureLost(UInt32 reason) {
  if (reason != 0) return;
  ReleaseTexture();
  if (mpCache) mpCache->OnTextureLost(mTextureIndex);
}

// GlyphCache - Texture records

void GlyphCache::CreateGlyphTextures() {
  // No manager gives caps of 0 and so ends in the raw method. Mapping wins when a format offers
  // both mapping and partial updates, and only the staging method allocates a staging image.
  const UInt32 caps = mpTextureManager ? mpTextureManager->GetFormatCaps(ImageFormat::A8) : 0;
  ReleaseRef(&mpStaging);
  mStagingWidth = mStagingHeight = 0;
  if (caps & FormatCaps_Mappable) {
    mUpdateMethod = kGlyphUpdate_Map;
  } else if (caps & FormatCaps_Update) {
    mUpdateMethod = kGlyphUpdate_Staging;
    mpStaging =
        RawImage::Create(ImageFormat::A8, 1, SizeU(mParams.UpdateImageWidth, mParams.UpdateImageHeight), 0, mpHeap);
    if (mpStaging) {
      mStagingWidth = mParams.UpdateImageWidth;
      mStagingHeight = mParams.UpdateImageHeight;
    } else {
      // No staging image (an empty size, say): every glyph goes as its own
      // rectangle.
      LogError(mpLog, "Glyph cache: no %u x %u staging image", mParams.UpdateImageWidth, mParams.UpdateImageHeight);
    }
  } else {
    mUpdateMethod = kGlyphUpdate_Raw;
  }
  ResetStaging();
  // A record that fails here stays invalid, and UpdateTexture tries it again when a glyph needs
  // it.
  for (UInt32 i = 0; i < mTextureCount; ++i) InitTextureRecord(i);
}

// Unmapping has to come first, since it reaches the texture through the image pointers released
// below.
void GlyphCache::DestroyTextureRecord(GlyphTextureRecord *record) {
  UnmapTexture(record);
  ReleaseRef(&record->pFill);
  // The image is reference counted and may outlive this record, so it must drop its link to the
  // cache before the reference goes.
  if (record->pTextureImage) record->pTextureImage->ForgetCache();
  ReleaseRef(&record->pTextureImage);
  ReleaseRef(&record->pRawImage);
  record->MappedData.Clear();
  record->Valid = 0;
  record->Pending = 0;
}

bool GlyphCache::InitTextureRecord(UInt32 index) {
  GlyphTextureRecord *record = &mTextures[index];
  // Must run before Method is overwritten: UnmapTexture uses the old Method to choose which image
  // to unmap.
  UnmapTexture(record);
  record->Valid = 0;
  record->Method = mUpdateMethod;
  record->pManager = mpTextureManager;
  const SizeU size(mTextureWidth, mTextureHeight);
  ImageBase *image = nullptr;
  if (mUpdateMethod == kGlyphUpdate_Raw) {
    if (record->pTextureImage) record->pTextureImage->ForgetCache();
    ReleaseRef(&record->pTextureImage);
    ReleaseRef(&record->pRawImage);
    record->pRawImage = RawImage::Create(ImageFormat::A8, 1, size, 0, mpHeap);
    // A raw image counts only once a texture can be had for it; otherwise the record stays invalid
    // although pRawImage is set.
    if (record->pRawImage && GetImageTexture(record->pRawImage, mpTextureManager)) image = record->pRawImage;
  } else {
    ReleaseRef(&record->pRawImage);
    if (record->pTextureImage) record->pTextureImage->ForgetCache();
    ReleaseRef(&record->pTextureImage);
    const UInt32 use =
        mUpdateMethod == kGlyphUpdate_Staging ? UInt32(ImageUse_PartialUpdate) : UInt32(ImageUse_MapMask);
    record->pTextureImage = GlyphTextureImage::Create(this, index, size, use, mpTextureManager, mpHeap);
    image = record->pTextureImage;
  }
  if (!image) return false;
  if (mpFills) {
    DrawFillDesc desc;
    desc.Kind = kFill_GlyphText;
    desc.Sampler = kGlyphSampler;
    desc.pTexture0 = image->GetTexture(mpTextureManager);
    desc.pFormat = &kGlyphVertexFormat;
    ReplaceFill(&record->pFill, mpFills->CreateFill(desc));
  }
  record->Valid = 1;
  return true;
}

// Brings the cache in line with a texture that is gone: its glyphs leave the packer, its queued
// copies are dropped and the record is marked invalid, so the next UpdateTexture for this index
// builds it anew.
void GlyphCache::OnTextureLost(UInt32 index) {
  if (index >= kMaxTextures) return;
  mPacker.EvictTexture(index);
  // Compacts the queue in place and keeps its order. With entries for textures 0, 1, 0, 2 and
  // index 0 lost, the entries for 1 and 2 move to the front and kept ends at 2.
  UPInt kept = 0;
  for (UPInt i = 0; i < mUpdateQueue.GetSize(); ++i) {
    if (mUpdateQueue[i].TextureIndex == index) continue;
    mUpdateQueue[kept++] = mUpdateQueue[i];
  }
  mUpdateQueue.Truncate(kept);
  GlyphTextureRecord *record = &mTextures[index];
  record->MappedData.Clear();
  record->Mapped = 0;
  record->Valid = 0;
  record->Pending = 0;
}

ImageBase *GlyphCache::GetTextureImage(UInt32 index) const {
  if (index >= kMaxTextures) return nullptr;
  const GlyphTextureRecord &record = mTextures[index];
  // At most one of the two images is set, as InitTextureRecord releases the other kind before it
  // creates its own.
  if (record.pRawImage) return record.pRawImage;
  return record.pTextureImage;
}

// Only kinds 2 to 4 depend on the texture index, which must be below mTextureCount. The other
// listed kinds share one of two fills, and an unlisted kind such as 5 gives null.
PrimitiveFill *GlyphCache::GetFill(UInt32 layerKind, UInt32 index) const {
  switch (layerKind) {
    case 2:
    case 3:
    case 4:
      return index < mTextureCount ? mTextures[index].pFill : nullptr;
    case 11:
      return mpFillB;
    case 0:
    case 1:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
      return mpFillA;
    default:
      return nullptr;
  }
}

// GlyphCache - Mapping

const ImagePlane *GlyphCache::MapTexture(GlyphTextureRecord *record) {
  if (record->Method == kGlyphUpdate_Staging) return nullptr;
  // A mapping stays open across calls, so many glyphs of one frame share a single Map. It ends in
  // UnmapTexture, at the latest in EndOfFrame.
  if (!record->Mapped) {
    ImageBase *image = record->Method == kGlyphUpdate_Raw ? static_cast<ImageBase *>(record->pRawImage)
                                                          : static_cast<ImageBase *>(record->pTextureImage);
    if (!image || !image->Map(&record->MappedData, 0, record->Method == kGlyphUpdate_Map ? 1 : 0)) {
      record->MappedData.Clear();
      return nullptr;
    }
    record->Mapped = 1;
  }
  return record->MappedData.RawPlaneCount ? &record->MappedData.pPlanes[0] : nullptr;
}

// Does nothing on an unmapped record, so callers need not check first. For the raw method the
// pixels were written to the image in memory, and Update passes them on to its texture after the
// unmap.
void GlyphCache::UnmapTexture(GlyphTextureRecord *record) {
  if (!record->Mapped) return;
  if (record->Method == kGlyphUpdate_Raw && record->pRawImage) {
    record->pRawImage->Unmap();
    if (TextureBase *texture = record->pRawImage->GetTexture(record->pManager)) texture->Update();
  } else if (record->Method == kGlyphUpdate_Map && record->pTextureImage) {
    record->pTextureImage->Unmap();
  }
  record->MappedData.Clear();
  record->Mapped = 0;
}

// GlyphCache - Updates

void GlyphCache::SetFrameEndFlag() {
  if (mpFrameEndHook) mpFrameEndHook->Flags |= kFrameEnd_GlyphTextures;
}

// Packs glyphs in shelves, left to right. In a 64 x 32 staging image a 40 x 10 glyph lands at (0,
// 0). A 30 x 12 one then fails 40 + 30 <= 64, so it opens a shelf at y = 10, and the next glyph
// tries x = 30. A false return changes no state, so the caller can flush and retry.
bool GlyphCache::PlaceInStaging(UInt32 w, UInt32 h, UInt32 *xOut, UInt32 *yOut) {
  if (mStageX + w <= mStagingWidth && mStageY + h <= mStagingHeight) {
    *xOut = mStageX;
    *yOut = mStageY;
    mStageX += w;
    if (h > mShelfHeight) mShelfHeight = h;
    return true;
  }
  const UInt32 shelfY = mStageY + mShelfHeight;
  if (shelfY + h <= mStagingHeight && w <= mStagingWidth) {
    *xOut = 0;
    *yOut = shelfY;
    mStageY = shelfY;
    mStageX = w;
    mShelfHeight = h;
    return true;
  }
  return false;
}

bool GlyphCache::SendDirect(GlyphTextureRecord *record, const GlyphNode *node) {
  // Staged glyphs go first: one of them may lie under this one.
  FlushUpdates();
  TextureBase *texture = record->pTextureImage ? record->pTextureImage->GetTexture(record->pManager) : nullptr;
  if (!texture) return false;
  TextureUpdateRect rect;
  const UPInt pitch = mGlyphImagePitch;
  rect.SourcePlane = ImagePlane(node->Width, node->Height, pitch, pitch * node->Height, mGlyphImage.GetDataPtr());
  rect.DestRect = RectI(node->X, node->Y, node->X + node->Width, node->Y + node->Height);
  rect.Level = 0;
  return texture->UpdateRects(&rect, 1, 0);
}

bool GlyphCache::UpdateTexture(const GlyphNode *node) {
  if (!node || !node->pSlot) return false;
  const UInt32 index = node->pSlot->GetTexture();
  if (index >= mTextureCount) return false;
  const UInt32 w = node->Width, h = node->Height;
  // The raster glyph code filled the scratch image for this node.
  AMB_ASSERT(mGlyphImagePitch >= w && mGlyphImage.GetSize() >= UPInt(mGlyphImagePitch) * h);
  if (mGlyphImagePitch < w || mGlyphImage.GetSize() < UPInt(mGlyphImagePitch) * h) return false;
  GlyphTextureRecord *record = &mTextures[index];
  // A record that was lost or never set up is rebuilt here, on first use.
  if (!record->Valid && !InitTextureRecord(index)) return false;
  SetFrameEndFlag();
  // An empty glyph has no pixels to copy and counts as done.
  if (w == 0 || h == 0) return true;
  const UInt8 *source = mGlyphImage.GetDataPtr();

  if (record->Method != kGlyphUpdate_Staging) {
    const ImagePlane *plane = MapTexture(record);
    if (!plane || !plane->pData || !plane->Height) return record->Mapped != 0;
    if (UPInt(node->X) + w > plane->Width || UPInt(node->Y) + h > plane->Height) return false;
    for (UInt32 row = 0; row < h; ++row)
      memcpy(plane->GetRow(node->Y + row) + node->X, source + UPInt(row) * mGlyphImagePitch, w);
    return true;
  }

  // Larger than the staging image: it would never be uploaded, yet its key
  // stays in the cache.
  if (w > mStagingWidth || h > mStagingHeight) return SendDirect(record, node);
  UInt32 x = 0, y = 0;
  // A flush empties the staging image, and the size test above ensures the glyph fits an empty
  // one, so the second attempt places it at (0, 0).
  if (!PlaceInStaging(w, h, &x, &y)) {
    FlushUpdates();
    if (!PlaceInStaging(w, h, &x, &y)) return false;
  }
  GlyphTextureUpdate update = {x, y, node->X, node->Y, w, h, index};
  // If the queue cannot grow, the place just taken is simply given up: SendDirect flushes, which
  // resets the shelves, and then sends from the scratch image.
  if (!mUpdateQueue.PushBack(update)) return SendDirect(record, node);
  const ImageData &staging = mpStaging->GetImageData();
  const ImagePlane &plane = staging.pPlanes[0];
  for (UInt32 row = 0; row < h; ++row) memcpy(plane.GetRow(y + row) + x, source + UPInt(row) * mGlyphImagePitch, w);
  // Pending counts this texture's queue entries; FlushUpdates uses it to skip idle textures and to
  // size mRects.
  ++record->Pending;
  return true;
}

// Sends the queue as one UpdateRects call per texture.
void GlyphCache::FlushUpdates() {
  ImageData view;
  if (mpStaging && !mUpdateQueue.IsEmpty() && mpStaging->Decode(&view) && view.RawPlaneCount) {
    const ImagePlane staging = view.pPlanes[0];
    for (UInt32 i = 0; i < mTextureCount; ++i) {
      GlyphTextureRecord *record = &mTextures[i];
      if (record->Pending == 0) continue;
      mRects.Truncate(0);
      if (mRects.GetCapacity() < record->Pending && !mRects.Reserve(record->Pending + 32)) {
        record->Pending = 0;
        continue;
      }
      for (const GlyphTextureUpdate &u : mUpdateQueue) {
        if (u.TextureIndex != i) continue;
        TextureUpdateRect rect;
        // Byte offset of the glyph's first pixel at one byte per pixel: with a pitch of 64, a
        // glyph at (30, 10) starts at 10 * 64 + 30 = 670. The source plane keeps the staging
        // pitch, so its rows step over neighbouring glyphs.
        const UPInt offset = UPInt(u.SourceY) * staging.Pitch + u.SourceX;
        rect.SourcePlane =
            ImagePlane(u.Width, u.Height, staging.Pitch, staging.DataSize - offset, staging.pData + offset);
        rect.DestRect = RectI(u.DestX, u.DestY, u.DestX + u.Width, u.DestY + u.Height);
        rect.Level = 0;
        mRects.PushBack(rect);
      }
      if (record->Method == kGlyphUpdate_Staging && record->pTextureImage) {
        if (TextureBase *texture = record->pTextureImage->GetTexture(record->pManager))
          texture->UpdateRects(mRects.GetDataPtr(), UInt32(mRects.GetSize()), 0);
      }
      record->Pending = 0;
    }
  }
  // Queue and shelves are reset together, since a leftover entry would point at staging pixels the
  // next glyphs overwrite.
  mUpdateQueue.Truncate(0);
  mRects.Truncate(0);
  mStageX = mStageY = mShelfHeight = 0;
}

// Finishes the frame's glyph writes: queued copies are sent, open mappings closed, and then the
// flag set by SetFrameEndFlag is cleared until another glyph is updated.
void GlyphCache::EndOfFrame() {
  if (mUpdateMethod == kGlyphUpdate_Staging) FlushUpdates();
  for (UInt32 i = 0; i < mTextureCount; ++i) UnmapTexture(&mTextures[i]);
  if (mpFrameEndHook) mpFrameEndHook->Flags &= ~UInt32(kFrameEnd_GlyphTextures);
}

}  // namespace Render
}  // namespace Ambrel
