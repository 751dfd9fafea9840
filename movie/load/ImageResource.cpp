/*
 * Implements image resources, sub-images and the key under which the resource library shares image
 * files. MakeImageFileKey packs an info, opener, creator and heap into counted key data; the key
 * interface then hashes and compares that data for the library. Key data must be complete before
 * its key is used, since comparison reads the info without a null check.
 */
#include "movie/load/ImageResource.h"

#include "movie/load/FileOpener.h"
#include "movie/load/State.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// ImageResource

ImageResource::ImageResource(Render::ImageBase* image, UInt32 use) : mpImage(image), mUse(use) {}

ImageResource::ImageResource(Render::ImageBase* image, const ResourceLookupKey& key, UInt32 use)
    : mKey(key), mpImage(image), mUse(use) {}

ImageResource::~ImageResource() {}

// SubImage

SubImage::SubImage(Render::ImageBase* parent, const Render::RectI& rect) : mpParent(parent), mRect(rect) {
  // The forwarding queries use the parent unchecked.
  AMB_ASSERT(parent);
}

SubImage::~SubImage() {}

// ImageFileInfo

ImageFileInfo::ImageFileInfo(const ImageFileInfo& other)
    : ResourceFileInfo(other), TargetWidth(other.TargetWidth), TargetHeight(other.TargetHeight), Use(other.Use) {}

// Image file key

namespace {

UInt32 HashAddress(const void* p) {
  const UPInt v = reinterpret_cast<UPInt>(p);
  // Mixes higher bits into the low ones, which alignment leaves zero: 0x1000 becomes 0x1020. Null
  // hashes to 0.
  return UInt32(v ^ (v >> 7));
}

class ImageFileKeyInterface final : public ResourceKeyInterface {
 public:
  void AddRefData(void* data) const override { Data(data)->AddRef(); }
  void ReleaseData(void* data) const override { Data(data)->Release(); }
  UInt32 GetKeyType(void*) const override { return kResourceKey_File; }
  UInt32 GetHashValue(void* data) const override {
    const ImageFileKeyData* d = Data(data);
    UInt32 h = d->pInfo ? d->pInfo->GetHashValue() : 0;
    h ^= HashAddress(d->pFileOpener.Get());
    h ^= HashAddress(d->pImageCreator.Get());
    h ^= HashAddress(d->pHeap);
    return h;
  }
  bool Equals(void* data, const ResourceLookupKey& other) const override {
    // Must come before the casts: another interface's key data has a different type.
    if (other.GetKeyInterface() != this) return false;
    const ImageFileKeyData* a = Data(data);
    const ImageFileKeyData* b = Data(other.GetKeyData());
    if (a == b) return true;
    if (a->pFileOpener != b->pFileOpener || a->pImageCreator != b->pImageCreator || a->pHeap != b->pHeap)
      return false;
    const String& na = a->pInfo->FileName;
    const String& nb = b->pInfo->FileName;
    // Names compare byte by byte, so case matters. Target size, use and format take no part: infos
    // differing only there share one resource.
    return na.GetSize() == nb.GetSize() && std::memcmp(na.ToCStr(), nb.ToCStr(), na.GetSize()) == 0;
  }
  const char* GetFileName(void* data) const override { return Data(data)->pInfo->FileName.ToCStr(); }

 private:
  static ImageFileKeyData* Data(void* data) { return static_cast<ImageFileKeyData*>(data); }
};

const ImageFileKeyInterface sImageFileKeyInterface;

}  // namespace

ImageFileKeyData::ImageFileKeyData() {}

ImageFileKeyData::~ImageFileKeyData() {
  // Gives back the reference taken in MakeImageFileKey.
  if (pInfo) pInfo->ReleaseLocal();
}

const ResourceKeyInterface* ImageFileKeyData::GetInterface() { return &sImageFileKeyInterface; }

bool MakeImageFileKey(ResourceLookupKey* keyOut, ImageFileInfo* info, FileOpener* fileOpener,
                      State* imageCreator, Heap* heap) {
  AMB_ASSERT(info);
  ImageFileKeyData* data = new (heap ? heap : Memory::GetGlobalHeap()) ImageFileKeyData();
  if (!data) return false;
  data->pFileOpener = fileOpener;
  data->pImageCreator = imageCreator;
  // Stored uncounted, so the heap must outlive the key.
  data->pHeap = heap;
  info->AddRef();
  data->pInfo = info;
  *keyOut = ResourceLookupKey(&sImageFileKeyInterface, data);
  // Drops the creation reference; from here the data lives as long as the keys that hold it.
  data->Release();
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
