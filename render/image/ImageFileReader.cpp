/*
 * Finds the reader that recognises an open file, and gives readers the checks and the file-backed
 * source they share. A look-up walks the registry's list and asks each reader to match; PeekHeader
 * lets them test the same bytes in turn. The reader found parses the header into a source that
 * remembers where its pixel data starts. CreateImage then runs the decode and passes on the reason
 * for a failure. Registration has to come before look-ups, since an empty list matches nothing.
 */
#include "render/image/ImageFileReader.h"

#include "render/image/JpegReader.h"
#include "render/image/KvtReader.h"
#include "render/image/PngReader.h"
#include "render/image/PvrReader.h"
#include "render/image/TgaReader.h"

#include <climits>

namespace Ambrel {
namespace Render {

// ImageFileReader - Limits

bool IsImageSizeAccepted(UInt32 width, UInt32 height) {
  return width >= 1 && height >= 1 && width <= ImageFormat::kMaxImageDimension &&
         height <= ImageFormat::kMaxImageDimension;
}

bool IsMipCountAccepted(UInt32 width, UInt32 height, UInt32 mipCount) {
  // A count of 0 is refused, not taken as one level. An 8x2 image has the full chain 8x2, 4x1,
  // 2x1, 1x1, so 4 passes and 5 fails.
  return mipCount >= 1 && mipCount <= ImageFormat::GetMipLevelCount(SizeU(width, height));
}

bool ReadFully(FileObject* file, void* buffer, UPInt count) {
  UInt8* out = static_cast<UInt8*>(buffer);
  while (count > 0) {
    // Read takes a signed 32-bit count; without the cap, a 3 GiB request would turn negative in
    // the cast.
    SInt32 chunk = SInt32(Min<UPInt>(count, UPInt(INT_MAX)));
    SInt32 got = file->Read(out, chunk);
    // Bytes read before the failure stay in buffer and the file position stays advanced, so
    // callers that need the old position must restore it.
    if (got <= 0) return false;
    out += got;
    count -= UPInt(got);
  }
  return true;
}

// ImageFileReader - Reader

ImageBase* ImageFileReader::Read(FileObject* file, const ImageCreateArgs& args) const {
  ImageSourceBase* source = ReadImageSource(file, ImageCreateArgs());
  if (!source) return nullptr;
  ImageBase* image = source->CreateImage(args);
  source->Release();
  return image;
}

// ImageFileReader - Registry

ImageBase* ImageReaderRegistry::ReadImage(FileObject* file, const ImageCreateArgs& args) const {
  // The first match is final: when its Read fails the answer is null, and no later reader is
  // tried.
  for (const ImageFileReader* reader : mReaders)
    if (reader->IsReader() && reader->MatchFormat(file, nullptr, 0)) return reader->Read(file, args);
  return nullptr;
}

const ImageFileReader* ImageReaderRegistry::GetReader(UInt32 code) const {
  for (const ImageFileReader* reader : mReaders)
    if (reader->IsReader() && reader->GetFormat() == code) return reader;
  return nullptr;
}

bool ImageReaderRegistry::AddReader(const ImageFileReader* reader) {
  if (!reader) return true;
  // A duplicate counts as success, so the && chains below carry on past it. AddAllReaders after
  // AddDefaultReaders appends just the KVT reader, at the end.
  for (const ImageFileReader* r : mReaders)
    if (r->GetFormat() == reader->GetFormat()) return true;
  return mReaders.PushBack(reader);
}

bool ImageReaderRegistry::AddDefaultReaders() {
  return AddReader(JpegFileReader::GetInstance()) && AddReader(PngFileReader::GetInstance()) &&
         AddReader(PvrFileReader::GetInstance()) && AddReader(TgaFileReader::GetInstance());
}

bool ImageReaderRegistry::AddAllReaders() {
  return AddReader(KvtFileReader::GetInstance()) && AddReader(TgaFileReader::GetInstance()) &&
         AddReader(JpegFileReader::GetInstance()) && AddReader(PngFileReader::GetInstance()) &&
         AddReader(PvrFileReader::GetInstance());
}

UInt32 ImageReaderRegistry::DetectFormat(const ImageFileReader** readerOut, FileObject* file,
                                         const UInt8* header, UPInt headerSize) const {
  for (const ImageFileReader* reader : mReaders) {
    if (reader->IsReader() && reader->MatchFormat(file, header, headerSize)) {
      if (readerOut) *readerOut = reader;
      return reader->GetFormat();
    }
  }
  if (readerOut) *readerOut = nullptr;
  return ImageFileType::Unknown;
}

// ImageFileReader - FileImageSource

FileImageSource::FileImageSource(FileObject* file, UInt32 format, UInt64 dataLength)
    : mFormat(format), mpFile(file), mDataLength(dataLength) {
  if (mpFile) {
    mpFile->AddRef();
    SInt64 pos = mpFile->Tell64();
    mDataPosition = pos > 0 ? UInt64(pos) : 0;
  }
}

FileImageSource::~FileImageSource() {
  if (mpFile) mpFile->Release();
}

bool FileImageSource::SeekToData() {
  if (!mpFile) return false;
  // A larger value would become negative in the casts below.
  if (mDataPosition > UInt64(INT64_MAX)) return false;
  return mpFile->Seek64(SInt64(mDataPosition), kSeek_Start) == SInt64(mDataPosition);
}

bool FileImageSource::MarkDataPosition() {
  SInt64 pos = mpFile ? mpFile->Tell64() : -1;
  if (pos < 0) return false;
  mDataPosition = UInt64(pos);
  return true;
}

bool FileImageSource::SetSize(UInt32 width, UInt32 height) {
  if (!IsImageSizeAccepted(width, height)) return false;
  mWidth = width;
  mHeight = height;
  return true;
}

bool FileImageSource::SetSize(UInt32 width, UInt32 height, ImageReadFailure* failureOut) {
  if (SetSize(width, height)) return true;
  if (failureOut) {
    // Zero is tested first, so 0 x 100000 is reported as corrupt, not as too large.
    if (width == 0 || height == 0)
      failureOut->Set(ImageReadFailure::Corrupt, 0, 0, "a side of 0 pixels");
    else
      failureOut->Set(ImageReadFailure::TooLarge, Max(width, height), ImageFormat::kMaxImageDimension);
  }
  return false;
}

bool FileImageSource::Refuse(ImageReadFailure* failureOut, UInt32 code, const char* detail) {
  if (failureOut) failureOut->Set(code, 0, 0, detail);
  return false;
}

bool FileImageSource::FailDecode(UInt32 code, const char* detail) {
  mDecodeFailure.Set(code, 0, 0, detail);
  return false;
}

ImageBase* FileImageSource::CreateImage(const ImageCreateArgs& args) {
  // A source can be decoded again, so a reason left from an earlier attempt must not be reported
  // for this one.
  mDecodeFailure = ImageReadFailure();
  ImageBase* image = ImageSourceBase::CreateImage(args);
  // Without a recorded reason, FailureOut keeps whatever the base class put there.
  if (!image && args.FailureOut && mDecodeFailure.Code != ImageReadFailure::None) *args.FailureOut = mDecodeFailure;
  return image;
}

ImageBase* StoredImageSource::CreateImage(const ImageCreateArgs& args) {
  // The copy still carries the caller's FailureOut pointer, so a failure reaches the original
  // request.
  ImageCreateArgs own = args;
  own.WantedFormat = 0;
  return FileImageSource::CreateImage(own);
}

const UInt8* FileImageSource::PeekHeader(FileObject* file, const UInt8* header, UPInt headerSize,
                                         UInt8* scratch, UPInt n) {
  // A valid file is required even when header alone would answer.
  if (!file || !file->IsValid()) return nullptr;
  if (header && headerSize >= n) return header;
  SInt64 pos = file->Tell64();
  if (pos < 0) return nullptr;
  bool ok = ReadFully(file, scratch, n);
  // Restored before the result is looked at, so a short read also leaves the position unchanged
  // for the next reader's test.
  file->Seek64(pos, kSeek_Start);
  return ok ? scratch : nullptr;
}

}  // namespace Render
}  // namespace Ambrel
