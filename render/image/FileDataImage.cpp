#include "render/image/FileDataImage.h"

#include "render/TextureBase.h"
#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {

// FileDataImage - Construction

bool FileDataImage::ReadInPieces(FileObject* file, UPInt length) {
  // A length that claims more than the file holds (a forged tag) fails at
  // the file's end, having taken memory only for the bytes there.
  constexpr UPInt kPieceBytes = UPInt(1) << 20;
  for (UPInt done = 0; done < length;) {
    const UPInt piece = Min(kPieceBytes, length - done);
    if (!mData.Resize(done + piece) || !ReadFully(file, mData.GetDataPtr() + done, piece)) return false;
    done += piece;
  }
  return true;
}

bool FileDataImage::Init(FileObject* file, UInt64 offset, UInt64 length) {
  if (!file || !file->IsValid()) {
    mFormat = 0;
    return false;
  }
  if (length == 0) {
    SInt64 fileLength = file->GetLength64();
    if (fileLength < 0 || UInt64(fileLength) < offset) {
      mFormat = 0;
      return false;
    }
    length = UInt64(fileLength) - offset;
  }
  if (length == 0 || length > kMaxDataBytes || offset > UInt64(INT64_MAX) ||
      file->Seek64(SInt64(offset), kSeek_Start) != SInt64(offset) || !ReadInPieces(file, UPInt(length))) {
    mData.Clear();
    mFormat = 0;
    return false;
  }
  mPath = file->GetFilePath();
  return true;
}

TextureBase* FileDataImage::GetTexture(TextureManagerBase* manager) {
  if (!manager) return nullptr;
  TextureBase* cached = GetCachedTexture();
  if (cached && cached->GetManager() == manager) return cached;
  SetTexture(nullptr);
  TextureBase* texture = manager->CreateTexture(mFormat, 1, mSize, mUseFlags, this, nullptr);
  if (!texture) return nullptr;
  SetTexture(texture);
  texture->Release();
  return texture;
}

FileDataImage* FindFileDataImage(ImageBase* image, UInt32 fileType) {
  // Wrapping chains are a few links long; the bound guards against a loop.
  for (int depth = 0; image && depth < 8; ++depth, image = image->GetWrappedImage()) {
    // A wrapper forwards the type of what it wraps; an image that answers
    // ImageType_File and wraps nothing is a FileDataImage.
    if (image->GetImageType() != ImageType_File || image->GetWrappedImage()) continue;
    FileDataImage* fileImage = static_cast<FileDataImage*>(image);
    if (fileImage->GetFileType() == fileType) return fileImage;
  }
  return nullptr;
}

// FileDataImage - WrappedImageSource

WrappedImageSource::WrappedImageSource(ImageBase* image) : mpImage(image) {
  AMB_ASSERT(image);
  mpImage->AddRef();
}

WrappedImageSource::~WrappedImageSource() { mpImage->Release(); }

ImageBase* WrappedImageSource::CreateImage(const ImageCreateArgs& args) {
  if (CanDeferDecode(args)) {
    mpImage->AddRef();
    return mpImage;
  }
  return ImageSourceBase::CreateImage(args);
}

}  // namespace Render
}  // namespace Ambrel
