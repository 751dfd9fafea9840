// The JPEG reader over libjpeg (libjpeg-turbo's 6.2 interface): JPEG files
// and the JPEG data of SWF bitmap tags, which may rely on a separate tables
// stream (JpegTables), may begin with a tables-only stream or the stray
// FF D9 FF D8 pair, and may be the colour part of an image with an alpha
// plane. Decoders deliver RGB lines (grey and YCbCr converted, CMYK
// refused); data that ends early reads as if an end marker followed.
// libjpeg's fatal errors long-jump back into the decoder, which answers
// false and stays unusable. Each decoder has its own error state, so
// decoders on different threads do not interfere; one decoder serves one
// thread at a time. The reader is a stateless static object.
#ifndef AMBREL_RENDER_IMAGE_JPEGREADER_H
#define AMBREL_RENDER_IMAGE_JPEGREADER_H

#include "render/image/FileDataImage.h"
#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {

// The bytes of a SWF JPEGTables tag (quantisation and Huffman tables that
// later abbreviated JPEG data relies on), copied into its heap.
class JpegTables : public RefCounted {
 public:
  // Most bytes of a tables stream.
  static constexpr UPInt kMaxBytes = UPInt(1) << 20;

  // One reference, or null past kMaxBytes or out of memory. null heap =
  // global; size 0 gives tables without data.
  static JpegTables* Create(const UInt8* data, UPInt size, Heap* heap = nullptr);
  bool HasData() const { return mData.GetSize() != 0; }
  const UInt8* GetData() const { return mData.GetDataPtr(); }
  UPInt GetDataSize() const { return mData.GetSize(); }

 private:
  JpegTables() {}
  ArrayLH<UInt8> mData;
};

// One libjpeg decompression. Created by the reader with its header read;
// every operation answers false once an error occurred (HasError).
class JpegDecoder : public NewOverrideBase {
 public:
  // Finishes a started decompression and frees libjpeg's state.
  virtual ~JpegDecoder() {}
  // Reads the image header unless one was read, then starts decompression
  // with RGB output. false on an error, a suspension, a side past the
  // dimension limit or output that is not three components.
  virtual bool StartImage() = 0;
  // Finishes (or aborts) a started decompression; true when none was.
  virtual bool FinishImage() = 0;
  virtual bool AbortImage() = 0;
  // Output width and height once started (header size before).
  virtual SizeU GetSize() const = 0;
  // Reads the next scan line: GetSize().Width * 3 bytes of RGB into line.
  virtual bool ReadScanline(UInt8* line) = 0;
  virtual bool HasError() const = 0;
  // libjpeg's last message (empty without an error).
  virtual const char* GetErrorText() const = 0;
};

class JpegFileReader : public ImageFileReader {
 public:
  static const JpegFileReader* GetInstance();

  UInt32 GetFormat() const override { return ImageFileType::Jpeg; }
  // The start-of-image marker FF D8.
  bool MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const override;
  // ReadSwfImageSource without tables, length 0, not the SWF variant.
  ImageSourceBase* ReadImageSource(FileObject* file, const ImageCreateArgs& args) const override;

  // A source over the JPEG data at file's position. tables (may be null;
  // the source takes a reference) supplies the tables of abbreviated data;
  // dataLength bounds the data (0 = to the end of the file). Every JPEG
  // read accepts a leading tables-only stream and the FF D9 FF D8 prefix,
  // so swfVariant (DefineBitsJPEG2 data) changes nothing. The
  // source's format is args' wanted format, else RGB. One reference, or
  // null.
  ImageSourceBase* ReadSwfImageSource(FileObject* file, const ImageCreateArgs& args,
                                      JpegTables* tables, UInt64 dataLength,
                                      bool swfVariant) const;
  // An image keeping dataLength bytes from file's position (0 = to the end)
  // that decodes them as SWF-variant JPEG data; format 0 and the given
  // size until ReadWrappedImageSource reads its header. One reference, or
  // null when the bytes cannot be read.
  FileDataImage* CreateFileImage(FileObject* file, const ImageCreateArgs& args, SizeU size,
                                 UInt64 dataLength) const;
  // A source over image, whose JPEG bytes FindFileDataImage finds; reads
  // their header and gives the held image its size (and RGB when it had
  // no format). One reference, or null.
  ImageSourceBase* ReadWrappedImageSource(ImageBase* image) const;

  // Decoders (deleted by the caller). CreateDecoder reads the header and
  // starts decompression; CreateHeaderDecoder reads the first header,
  // tables-only streams allowed; CreateMemoryDecoder does the same over
  // size bytes at data, which must outlive the decoder. null on failure.
  JpegDecoder* CreateDecoder(FileObject* file) const;
  JpegDecoder* CreateHeaderDecoder(FileObject* file) const;
  JpegDecoder* CreateMemoryDecoder(const UInt8* data, UPInt size) const;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_JPEGREADER_H
