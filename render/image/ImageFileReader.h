// Image file readers: the per-format reader and writer interfaces, the
// ordered registry through which loaders detect and read image files, and
// FileImageSource, the base of every reader's source (an opened file
// positioned at its image data).
//
// Readers and the writer keep no state: each is one static object that
// lives for the whole program, and registering one takes no ownership. A
// registry is filled on one thread during start-up and only read after, so
// any thread may read through it. Sources are counted and hold their file.
// Readers never log: a failure is a null or false answer, with the reason
// in ImageCreateArgs::FailureOut when the request asks for it.
#ifndef AMBREL_RENDER_IMAGE_IMAGEFILEREADER_H
#define AMBREL_RENDER_IMAGE_IMAGEFILEREADER_H

#include "kernel/Array.h"
#include "kernel/File.h"
#include "render/Image.h"

namespace Ambrel {
namespace Render {

// File-format codes of readers and writers (GetFormat).
namespace ImageFileType {
enum : UInt32 {
  Unknown = 1,  // the interface default; detection that finds no reader
  Jpeg = 2,
  Dds = 3,  // asked for by the movie loader; no reader has it
  Png = 4,
  Tga = 5,
  Pvr = 6,
  Gxt = 8,  // asked for by the movie loader; no reader has it
  Kvt = 10,
};
}  // namespace ImageFileType

// Limits every reader applies to what a file declares: sides up to the
// renderer's dimension limit and no more mip levels than a full chain of
// the size has. Sizes are computed in 64 bits.
bool IsImageSizeAccepted(UInt32 width, UInt32 height);
bool IsMipCountAccepted(UInt32 width, UInt32 height, UInt32 mipCount);

// One file format's reader.
class ImageFileReader {
 public:
  virtual ~ImageFileReader() {}
  virtual UInt32 GetFormat() const { return ImageFileType::Unknown; }
  virtual bool IsReader() const { return true; }
  virtual bool IsWriter() const { return false; }
  // True when the data at file's position, or the first headerSize bytes
  // of header when they are enough for the test, have this format. The
  // file position is unchanged on return. header may be null.
  virtual bool MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const = 0;
  // Parses the header at file's position. Returns a new source (one
  // reference, the caller's) positioned at the pixel data, or null. The
  // source keeps a reference to file.
  virtual ImageSourceBase* ReadImageSource(FileObject* file, const ImageCreateArgs& args) const = 0;
  // ReadImageSource with default arguments, then the source's CreateImage
  // with args. A new image (one reference) or null.
  virtual ImageBase* Read(FileObject* file, const ImageCreateArgs& args) const;
};

// One file format's writer.
class ImageFileWriter {
 public:
  virtual ~ImageFileWriter() {}
  virtual UInt32 GetFormat() const { return ImageFileType::Unknown; }
  virtual bool IsReader() const { return false; }
  virtual bool IsWriter() const { return true; }
  // Writes the first plane of data at file's position. true on success.
  virtual bool Write(FileObject* file, const ImageData& data) const = 0;
};

// The installed readers, in the order they were added: look-ups take the
// first reader that answers, so the order decides ties. Holds no reader.
class ImageReaderRegistry {
 public:
  ImageReaderRegistry() {}
  virtual ~ImageReaderRegistry() {}

  // Reads file through the first reader whose MatchFormat (no header
  // bytes) accepts it. A new image with one reference, or null (no reader
  // called) when no reader accepts the file.
  virtual ImageBase* ReadImage(FileObject* file, const ImageCreateArgs& args) const;

  // The first reader whose GetFormat is code, or null.
  const ImageFileReader* GetReader(UInt32 code) const;
  // Appends reader unless one with its GetFormat code is present; a null
  // reader is ignored. false only out of memory.
  bool AddReader(const ImageFileReader* reader);
  // The JPEG, PNG, PVR and TGA readers, in this order (the game's set).
  bool AddDefaultReaders();
  // The KVT, TGA, JPEG, PNG and PVR readers, in this order.
  bool AddAllReaders();
  // The code of the first reader whose MatchFormat accepts the file, with
  // that reader in *readerOut (when readerOut is not null); 1 and null
  // when none does.
  UInt32 DetectFormat(const ImageFileReader** readerOut, FileObject* file, const UInt8* header,
                      UPInt headerSize) const;
  UPInt GetReaderCount() const { return mReaders.GetSize(); }

 private:
  ImageReaderRegistry(const ImageReaderRegistry&) = delete;
  ImageReaderRegistry& operator=(const ImageReaderRegistry&) = delete;
  Array<const ImageFileReader*> mReaders;
};

// An image file opened by a reader and positioned at its data. The header
// parser of the reader sets the format (0 on entry means "the format the
// file decodes to"), the size and the data position; Decode begins with
// SeekToData, so a source can be decoded more than once.
class FileImageSource : public ImageSourceBase {
 public:
  // Takes a reference to file (may be null: the source then never decodes).
  // The data position is file's position now; dataLength 0 means up to
  // the end of the file.
  FileImageSource(FileObject* file, UInt32 format, UInt64 dataLength);
  ~FileImageSource() override;

  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return SizeU(mWidth, mHeight); }
  UInt32 GetUseFlags() const override { return mUseFlags; }
  // ImageSourceBase's decode into a new image; when it fails, the reason
  // the decode recorded (FailDecode) goes to args.FailureOut.
  ImageBase* CreateImage(const ImageCreateArgs& args) override;

  FileObject* GetFile() const { return mpFile; }
  UInt64 GetDataPosition() const { return mDataPosition; }
  UInt64 GetDataLength() const { return mDataLength; }
  // Seeks the file to the data position; false without a file or when the
  // file does not end up there.
  bool SeekToData();

  // n header bytes: header itself when it holds at least n, else n bytes
  // read into scratch at file's position (which is restored). null
  // without a valid file or when fewer than n bytes could be read.
  static const UInt8* PeekHeader(FileObject* file, const UInt8* header, UPInt headerSize,
                                 UInt8* scratch, UPInt n);

 protected:
  // Width and height within IsImageSizeAccepted; false leaves them.
  bool SetSize(UInt32 width, UInt32 height);
  // The same, with the reason of a refusal in *failureOut (may be null):
  // a zero side is corrupt, a side past the dimension limit too large.
  bool SetSize(UInt32 width, UInt32 height, ImageReadFailure* failureOut);
  // Sets *failureOut (may be null) and answers false: a header's refusal.
  static bool Refuse(ImageReadFailure* failureOut, UInt32 code, const char* detail = nullptr);
  // Records why the decode under way failed (CreateImage hands it on) and
  // answers false.
  bool FailDecode(UInt32 code, const char* detail = nullptr);
  // The decode's reason, for decoders that fill it themselves.
  ImageReadFailure* GetDecodeFailure() { return &mDecodeFailure; }
  void SetFormat(UInt32 format) { mFormat = format; }
  void SetUseFlags(UInt32 use) { mUseFlags = use; }
  // The data starts at file's current position.
  bool MarkDataPosition();

 private:
  UInt32 mFormat;
  UInt32 mWidth = 0, mHeight = 0;
  UInt32 mUseFlags = 0;
  FileObject* mpFile;  // counted
  UInt64 mDataPosition = 0;
  UInt64 mDataLength;
  ImageReadFailure mDecodeFailure;  // why the last decode failed; cleared by CreateImage
};

// A source whose bytes are handed on as stored (texture files): its format
// is always the file's, whatever a request asks for.
class StoredImageSource : public FileImageSource {
 public:
  explicit StoredImageSource(FileObject* file) : FileImageSource(file, 0, 0) {}
  ImageBase* CreateImage(const ImageCreateArgs& args) override;
};

// source (may be null) once its ReadHeader(headerArgs...) succeeded, else
// null with the half-built source released.
template <typename S, typename... HeaderArgs>
ImageSourceBase* OpenImageSource(S* source, HeaderArgs&&... headerArgs) {
  if (!source) return nullptr;
  if (!source->ReadHeader(headerArgs...)) {
    source->Release();
    return nullptr;
  }
  return source;
}

// Little-endian fields of file headers.
inline UInt16 ReadLE16(const UInt8* p) { return UInt16(p[0] | (p[1] << 8)); }
inline UInt32 ReadLE32(const UInt8* p) {
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

// Reads exactly count bytes (count may exceed what one Read call takes);
// false on a short read.
bool ReadFully(FileObject* file, void* buffer, UPInt count);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_IMAGEFILEREADER_H
