// The image resources of movies: ImageResource (one image with its key and
// use), SubImage with its resource (a rectangle of another image), the
// descriptions of images kept in separate files (ImageFileInfo, with its
// resource-library key) and of sub-images (SubImageInfo). Resources and
// images are counted atomically and shared between the binding thread and
// the movie's thread once made; the infos are filled by the tag loop and
// read only afterwards.
#ifndef AMBREL_MOVIE_LOAD_IMAGERESOURCE_H
#define AMBREL_MOVIE_LOAD_IMAGERESOURCE_H

#include "movie/load/ResourceLib.h"
#include "render/Image.h"

namespace Ambrel {
namespace Vyx {

class FileOpener;

// Image uses (the low byte of an image resource's type code).
constexpr UInt32 kImageUse_Bitmap = 1;
constexpr UInt32 kImageUse_Scaled = 3;  // readers make the image with use 9

// Whether resource is an image resource (type code 0x1nn).
inline bool IsImageResource(const ResourceBase* resource) {
  return resource && (resource->GetResourceTypeCode() >> 8) == (kResourceType_Image >> 8);
}

class ImageResource : public ResourceBase {
 public:
  // image gets a reference (may be null); key is copied.
  ImageResource(Render::ImageBase* image, UInt32 use);
  ImageResource(Render::ImageBase* image, const ResourceLookupKey& key, UInt32 use);
  ~ImageResource() override;

  void GetKey(ResourceLookupKey* keyOut) const override { *keyOut = mKey; }
  UInt32 GetResourceTypeCode() const override { return kResourceType_Image | (mUse & 0xFF); }
  // No reference handed over; may be null.
  Render::ImageBase* GetImage() const { return mpImage.Get(); }
  UInt32 GetUse() const { return mUse; }
  // 0 here; a sub-image resource answers its id.
  virtual UInt32 GetImageId() const { return 0; }

 private:
  ResourceLookupKey mKey;
  Ptr<Render::ImageBase> mpImage;
  UInt32 mUse;
};

// Image type answered by a SubImage.
constexpr UInt32 kImageType_SubImage = 5;

// A rectangle {x1, y1, x2, y2} of pixels of a parent image; every query
// but the type and the rectangle goes to the parent.
class SubImage : public Render::ImageBase {
 public:
  // parent gets a reference (not null).
  SubImage(Render::ImageBase* parent, const Render::RectI& rect);
  ~SubImage() override;

  Render::ImageType GetImageType() const override { return Render::ImageType(kImageType_SubImage); }
  UInt32 GetFormat() const override { return mpParent->GetFormat(); }
  Render::SizeU GetSize() const override { return mpParent->GetSize(); }
  Render::RectI GetRect() const override { return mRect; }
  UInt32 GetMipmapCount() const override { return mpParent->GetMipmapCount(); }
  UInt32 GetUseFlags() const override { return mpParent->GetUseFlags(); }
  bool Decode(Render::ImageData* dest, Render::LineWriter writer, void* arg) override {
    return mpParent->Decode(dest, writer, arg);
  }
  Render::ImageBase* GetWrappedImage() override { return mpParent.Get(); }
  void GetMatrix(Render::Matrix2D* matrixOut) const override { mpParent->GetMatrix(matrixOut); }
  Render::TextureBase* GetTexture(Render::TextureManagerBase* manager) override {
    return mpParent->GetTexture(manager);
  }
  bool Map(Render::ImageData* data, UInt32 level, UInt32 flags) override {
    return mpParent->Map(data, level, flags);
  }
  bool Unmap() override { return mpParent->Unmap(); }

  Render::ImageBase* GetParent() const { return mpParent.Get(); }

 private:
  Ptr<Render::ImageBase> mpParent;
  Render::RectI mRect;
};

class SubImageResource : public ImageResource {
 public:
  SubImageResource(SubImage* image, const Render::RectI& rect, UInt32 id, UInt32 use)
      : ImageResource(image, use), mRect(rect), mId(id) {}
  UInt32 GetImageId() const override { return mId; }
  const Render::RectI& GetRect() const { return mRect; }

 private:
  Render::RectI mRect;
  UInt32 mId;
};

// An image kept in a file of its own (own-format tags 1002, 1003, 1009).
// Format is the loader's file type code (1 unknown).
class ImageFileInfo : public ResourceFileInfo {
 public:
  ImageFileInfo() {}
  // The copy's export name starts empty.
  ImageFileInfo(const ImageFileInfo& other);

  UInt16 TargetWidth = 0;
  UInt16 TargetHeight = 0;
  UInt32 Use = kImageUse_Bitmap;
  String ExportName;
};

// A rectangle of another image resource of the same movie (tag 1008).
// Counted atomically: bind tasks and the loading thread share it.
class SubImageInfo : public RefCounted {
 public:
  UInt32 ParentId = kCharacterId_None;
  Ptr<ResourceBase> pParent;  // optional; resolved by id when null
  Render::RectI Rect;
};

// Key data of an image file: the same file through the same opener and
// image creator into the same heap is one resource.
class ImageFileKeyData : public RefCounted {
 public:
  ImageFileKeyData();
  ~ImageFileKeyData() override;

  static const ResourceKeyInterface* GetInterface();

  Ptr<FileOpener> pFileOpener;
  Ptr<State> pImageCreator;
  Heap* pHeap = nullptr;        // not held
  ImageFileInfo* pInfo = nullptr;  // one local reference
};

// Makes the key of info (a reference is taken) opened through fileOpener
// and made by imageCreator into heap; the data lives in heap, or in the
// global heap without one. false when out of memory.
bool MakeImageFileKey(ResourceLookupKey* keyOut, ImageFileInfo* info, FileOpener* fileOpener,
                      State* imageCreator, Heap* heap);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_IMAGERESOURCE_H
