// FileDataImage: an image that keeps a private copy of an image file's
// encoded bytes and decodes them whenever its pixels are needed (the JPEG
// and PNG readers make them to defer decoding). WrappedImageSource: an
// image source over an image that already exists, handing that image back
// when an image may keep its encoded data.
//
// Both are counted; a file-data image's bytes live in the heap that owns
// the image and it needs its file only while Init runs. Decode may run on
// any thread, one decode at a time per image.
#ifndef AMBREL_RENDER_IMAGE_FILEDATAIMAGE_H
#define AMBREL_RENDER_IMAGE_FILEDATAIMAGE_H

#include "kernel/Array.h"
#include "kernel/File.h"
#include "kernel/String.h"
#include "render/Image.h"

namespace Ambrel {
namespace Render {

class FileDataImage : public ImageBase {
 public:
  // Most encoded bytes one image keeps.
  static constexpr UInt64 kMaxDataBytes = UInt64(1) << 28;

  FileDataImage(UInt32 format, SizeU size, UInt32 useFlags, ImageUpdateNotifier* notifier)
      : ImageBase(notifier), mFormat(format), mSize(size), mUseFlags(useFlags) {}
  ~FileDataImage() override {}

  // Keeps length bytes of file from offset (length 0: to the end of the
  // file) and the file's path. false, with format 0 (not loaded), without
  // a file, past kMaxDataBytes, on a short read or out of memory.
  bool Init(FileObject* file, UInt64 offset, UInt64 length);

  // ImageFileType code of the kept bytes (JPEG or PNG). Subclasses wrap no
  // other image (GetWrappedImage stays null): FindFileDataImage relies on it.
  virtual UInt32 GetFileType() const = 0;

  ImageType GetImageType() const override { return ImageType_File; }
  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetUseFlags() const override { return mUseFlags; }
  bool IsDataCompressed() const override { return true; }
  // Subclasses decode into the planes given; an empty dest answers false
  // (the image owns no pixels to share).
  // The texture made by manager, else a new one that manager builds from
  // this image (one level, no initial data), stored as the image's
  // texture. No reference is added to the answer.
  TextureBase* GetTexture(TextureManagerBase* manager) override;

  const UInt8* GetData() const { return mData.GetDataPtr(); }
  UPInt GetDataSize() const { return mData.GetSize(); }
  const String& GetPath() const { return mPath; }
  // The decoder's answer for the size, once known.
  void SetSize(SizeU size) { mSize = size; }
  void SetFormat(UInt32 format) { mFormat = format; }

 private:
  // Reads length bytes into mData, growing it as they arrive.
  bool ReadInPieces(FileObject* file, UPInt length);

  UInt32 mFormat;  // 0 marks a failed load
  SizeU mSize;
  UInt32 mUseFlags;
  ArrayLH<UInt8> mData;
  String mPath;
};

// The FileDataImage that holds image's encoded bytes of fileType: image
// itself, or the first one along its GetWrappedImage chain (an image with
// a separate alpha plane answers its colour data there). null when none.
FileDataImage* FindFileDataImage(ImageBase* image, UInt32 fileType);

class WrappedImageSource : public ImageSourceBase {
 public:
  // Takes a reference to image (not null).
  explicit WrappedImageSource(ImageBase* image);
  ~WrappedImageSource() override;

  ImageType GetImageType() const override { return mpImage->GetImageType(); }
  UInt32 GetFormat() const override { return mpImage->GetFormat(); }
  SizeU GetSize() const override { return mpImage->GetSize(); }
  UInt32 GetMipmapCount() const override { return mpImage->GetMipmapCount(); }
  UInt32 GetUseFlags() const override { return mpImage->GetUseFlags(); }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    return mpImage->Decode(dest, writer, arg);
  }
  // The wrapped image (no reference added).
  ImageBase* GetAsImage() override { return mpImage; }
  ImageBase* GetWrappedImage() override { return mpImage; }
  // The wrapped image with a new reference when CanDeferDecode(args),
  // else a new image decoded from it.
  ImageBase* CreateImage(const ImageCreateArgs& args) override;

 private:
  ImageBase* mpImage;  // counted
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_FILEDATAIMAGE_H
