/*
 * Decodes PNG files through libpng into a destination plane, and encodes a plane back to PNG.
 * PngDecoder does the reading for both the image source, which decodes from the open file, and the
 * file image, which decodes later from bytes it keeps. Init must parse the header before rows can
 * be read, and a decode uses the libpng structures up, so the next one begins with Init again.
 * Every function that runs the fallible libpng steps sets its own jump target, and whatever must
 * be freed after a jump is held by its caller.
 */
#include "render/image/PngReader.h"

#include "kernel/MemoryFile.h"
#include "render/image/FileDataImage.h"
#include "render/image/ScanlineBuffer.h"

#include <climits>
#include <csetjmp>
#include <cstring>

#include <png.h>

namespace Ambrel {
namespace Render {

namespace {

constexpr UPInt kSignatureBytes = 8;
constexpr double kScreenGamma = 2.2;
constexpr UPInt kMaxErrorText = 99;
// Also serves as a marker: FailFromLibpng compares the saved message with this text to tell a
// short read from corrupt data.
constexpr const char* kReadErrorText = "Read Error.";

// PngReader - libpng callbacks

struct PngState {
  FileObject* pFile = nullptr;  // not counted: the decoder or writer holds it
  char ErrorText[kMaxErrorText + 1] = {};
  bool OverLimit = false;  // libpng warned of a side over the user limit
};

// libpng requires that an error handler does not return, so this ends in a jump to the latest
// setjmp on the same png structure. The message is copied first because FailFromLibpng reads it
// after the jump.
void ErrorCallback(png_structp png, png_const_charp message) {
  PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state) {
    strncpy(state->ErrorText, message ? message : "", kMaxErrorText);
    // strncpy writes no terminator when the message has 99 characters or more.
    state->ErrorText[kMaxErrorText] = 0;
  }
  png_longjmp(png, 1);
}

// libpng reports a side over the user limit as a warning, then fails with
// "Invalid IHDR data"; the warning tells the two apart.
void WarningCallback(png_structp png, png_const_charp message) {
  PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state && message && strstr(message, "exceeds user limit")) state->OverLimit = true;
}

void ReadCallback(png_structp png, png_bytep data, png_size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (!ReadFully(state->pFile, data, length)) png_error(png, kReadErrorText);
}

// Write takes a signed 32-bit count and may store less than asked, hence the loop. If 1000 bytes
// are requested and 300 are stored, the next turn offers the remaining 700. A result of 0 counts
// as an error, since the loop would otherwise never end.
void WriteCallback(png_structp png, png_bytep data, png_size_t length) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  while (length > 0) {
    SInt32 chunk = SInt32(Min<png_size_t>(length, png_size_t(INT_MAX)));
    SInt32 put = state->pFile->Write(data, chunk);
    if (put <= 0) png_error(png, "Write Error.");
    data += put;
    length -= png_size_t(put);
  }
}

// Deliberately empty rather than a null pointer: given null, libpng installs its default flush,
// which treats the I/O pointer as a C FILE.
void FlushCallback(png_structp) {}

// PngReader - Decoder

// One libpng read over a file, from its signature. Ready between a
// successful Init and the end of a decode; a second decode starts again
// from the beginning of the file.
class PngDecoder : public NewOverrideBase {
 public:
  explicit PngDecoder(FileObject* file) : mpFile(file) { mpFile->AddRef(); }
  ~PngDecoder() {
    DestroyPng();
    mpFile->Release();
  }

  // Reads the signature and the header at the decoder's start position.
  bool Init();
  SizeU GetSize() const { return SizeU(mWidth, mHeight); }
  // Looks at the colour type after the transformations, so a palette image with tRNS counts as
  // having alpha.
  bool HasAlpha() const { return mColorType == PNG_COLOR_TYPE_RGB_ALPHA; }
  // Every row into dest's first plane as destFormat.
  bool Decode(UInt32 destFormat, ImageData* dest, LineWriter writer, void* arg);
  // Why the last Init or Decode failed.
  const ImageReadFailure& GetFailure() const { return mFailure; }

 private:
  // May be called at any stage, including when only mpPng exists or nothing does. Nulling the
  // pointers is what tells Decode to run Init again.
  void DestroyPng() {
    if (mpPng) png_destroy_read_struct(&mpPng, &mpInfo, nullptr);
    mpPng = nullptr;
    mpInfo = nullptr;
  }
  bool ReadHeader();
  // After a longjmp from libpng: a short read is a truncated file, any
  // other libpng error a corrupt one (its message kept).
  bool FailFromLibpng() {
    if (strcmp(mState.ErrorText, kReadErrorText) == 0)
      mFailure.Set(ImageReadFailure::Truncated);
    else if (mState.OverLimit || strstr(mState.ErrorText, "user limit"))
      mFailure.Set(ImageReadFailure::TooLarge, 0, ImageFormat::kMaxImageDimension, mState.ErrorText);
    else
      mFailure.Set(ImageReadFailure::Corrupt, 0, 0, mState.ErrorText);
    return false;
  }
  bool DecodeRows(ScanlineBuffer* line, const ImagePlane& plane, LineWriter writer, void* arg,
                  UInt8** block);

  FileObject* mpFile;  // counted
  // Negative until the first Init records where the PNG begins.
  SInt64 mStart = -1;
  PngState mState;
  png_structp mpPng = nullptr;
  png_infop mpInfo = nullptr;
  png_uint_32 mWidth = 0, mHeight = 0;
  int mColorType = 0;
  int mInterlace = 0;
  UPInt mRowBytes = 0;
  ImageReadFailure mFailure;
};

// Can be repeated: the start position is taken from the file only once, and each later call seeks
// back to it. On failure after the structures are created they are destroyed again, so a non-null
// mpPng means that the header was read.
bool PngDecoder::Init() {
  if (!mpFile->IsValid()) return false;
  if (mStart < 0) mStart = mpFile->Tell64();
  if (mStart < 0 || mpFile->Seek64(mStart, kSeek_Start) != mStart) return false;
  UInt8 signature[kSignatureBytes];
  if (!ReadFully(mpFile, signature, kSignatureBytes)) {
    mFailure.Set(ImageReadFailure::Truncated);
    return false;
  }
  if (png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    mFailure.Set(ImageReadFailure::UnsupportedFormat, 0, 0, "no PNG signature");
    return false;
  }
  DestroyPng();
  mState.pFile = mpFile;
  // Cleared for each attempt, or a warning from an earlier one would turn a corrupt file into a
  // TooLarge failure.
  mState.OverLimit = false;
  // libpng keeps the address of mState, so the state has to live as long as the structure; both
  // belong to this decoder.
  mpPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &mState, ErrorCallback, WarningCallback);
  if (!mpPng) return false;
  mpInfo = png_create_info_struct(mpPng);
  if (!mpInfo) {
    DestroyPng();
    return false;
  }
  png_set_read_fn(mpPng, &mState, ReadCallback);
  // Makes libpng itself reject an oversized header during png_read_info.
  png_set_user_limits(mpPng, ImageFormat::kMaxImageDimension, ImageFormat::kMaxImageDimension);
  if (!ReadHeader()) {
    DestroyPng();
    return false;
  }
  return true;
}

// Sets up the transformations that bring every accepted PNG to 8-bit RGB or RGBA. They must be
// requested between png_read_info, which supplies the file's properties, and png_read_update_info,
// which applies them to the info structure.
bool PngDecoder::ReadHeader() {
  if (setjmp(png_jmpbuf(mpPng))) return FailFromLibpng();
  // Init has already consumed the signature; without this call libpng would look for it in the
  // bytes that follow.
  png_set_sig_bytes(mpPng, int(kSignatureBytes));
  png_read_info(mpPng, mpInfo);
  int depth = png_get_bit_depth(mpPng, mpInfo);
  int colorType = png_get_color_type(mpPng, mpInfo);
  if (depth == 16) png_set_strip_16(mpPng);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(mpPng);
  // Depths of 1, 2 and 4 bits are widened to whole bytes; the layout check below accepts nothing
  // but 8-bit channels.
  if (depth < 8) png_set_expand(mpPng);
  if (png_get_valid(mpPng, mpInfo, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(mpPng);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(mpPng);
  double fileGamma;
  // The correction depends on the product of the two values: a file gamma of 0.45455 times 2.2 is
  // about 1, which leaves samples practically unchanged.
  if (png_get_gAMA(mpPng, mpInfo, &fileGamma)) png_set_gamma(mpPng, kScreenGamma, fileGamma);
  mInterlace = png_get_interlace_type(mpPng, mpInfo);
  if (mInterlace != PNG_INTERLACE_NONE) png_set_interlace_handling(mpPng);
  png_read_update_info(mpPng, mpInfo);
  // These values are read after the update and describe the output rows. A palette image 10 pixels
  // wide with tRNS now reports RGBA and 40 bytes per row.
  mWidth = png_get_image_width(mpPng, mpInfo);
  mHeight = png_get_image_height(mpPng, mpInfo);
  mColorType = png_get_color_type(mpPng, mpInfo);
  mRowBytes = png_get_rowbytes(mpPng, mpInfo);
  if (!IsImageSizeAccepted(mWidth, mHeight)) {
    mFailure.Set(ImageReadFailure::TooLarge, Max(mWidth, mHeight), ImageFormat::kMaxImageDimension);
    return false;
  }
  // Rows are read straight into scan lines of exactly this size.
  if (png_get_bit_depth(mpPng, mpInfo) != 8 ||
      (mColorType != PNG_COLOR_TYPE_RGB && mColorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
      mRowBytes != UPInt(mWidth) * (HasAlpha() ? 4 : 3)) {
    mFailure.Set(ImageReadFailure::UnsupportedFormat, 0, 0, "pixel layout");
    return false;
  }
  return true;
}

// Needs its own setjmp because the frame that ReadHeader's jump target refers to is gone. The scan
// line and the block belong to Decode: a jump out of libpng lands here, and Decode then cleans up
// normally. Rows written before an error stay in the destination.
bool PngDecoder::DecodeRows(ScanlineBuffer* line, const ImagePlane& plane, LineWriter writer,
                            void* arg, UInt8** block) {
  if (setjmp(png_jmpbuf(mpPng))) return FailFromLibpng();
  if (mInterlace == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < mHeight; ++y) {
      png_read_row(mpPng, line->GetLine(), nullptr);
      line->Flush(plane.GetRow(y), nullptr, writer, arg);
    }
  } else {
    // Adam7 passes revisit every row: the whole image is decoded first.
    UPInt rowStride = (mRowBytes + 3) & ~UPInt(3);
    // One allocation holds the row pointer table followed by the pixels, so a single Free releases
    // both. The total is computed in 64 bits and checked against the limit before it is narrowed
    // to UPInt.
    UPInt pointerBytes = UPInt(mHeight) * sizeof(UInt8*);
    UInt64 total = UInt64(pointerBytes) + UInt64(rowStride) * mHeight;
    if (total > RawImage::kMaxImageBytes) {
      mFailure.Set(ImageReadFailure::TooLarge, total, RawImage::kMaxImageBytes, "interlaced rows in bytes");
      return false;
    }
    *block = static_cast<UInt8*>(Memory::Alloc(UPInt(total)));
    if (!*block) return false;
    UInt8** rows = reinterpret_cast<UInt8**>(*block);
    UInt8* pixels = *block + pointerBytes;
    for (png_uint_32 y = 0; y < mHeight; ++y) rows[y] = pixels + UPInt(y) * rowStride;
    png_read_image(mpPng, rows);
    for (png_uint_32 y = 0; y < mHeight; ++y) {
      memcpy(line->GetLine(), rows[y], line->GetSourceLineSize());
      line->Flush(plane.GetRow(y), nullptr, writer, arg);
    }
  }
  // Reads the chunks after the pixel data up to the end chunk. A file cut off behind its last row
  // therefore still fails, as Truncated, although all rows were delivered.
  png_read_end(mpPng, nullptr);
  return true;
}

// The destination plane must have exactly the image's size, as nothing is scaled or cropped, and
// its pitch must hold a converted line.
bool PngDecoder::Decode(UInt32 destFormat, ImageData* dest, LineWriter writer, void* arg) {
  if (!writer || dest->RawPlaneCount == 0) return false;
  // Structures are still there after a fresh Init; after an earlier decode they are gone and the
  // file is read again from its start.
  if (!mpPng && !Init()) return false;
  const ImagePlane& plane = dest->pPlanes[0];
  UInt8 stack[ScanlineBuffer::kStackBytes];
  ScanlineBuffer line;
  UInt32 sourceFormat = HasAlpha() ? ImageFormat::R8G8B8A8 : ImageFormat::R8G8B8;
  bool ok = plane.Width == mWidth && plane.Height == mHeight &&
            line.Init(sourceFormat, mWidth, destFormat, stack, sizeof(stack)) &&
            line.GetStoredLineSize() <= plane.Pitch;
  UInt8* block = nullptr;
  if (ok) ok = DecodeRows(&line, plane, writer, arg, &block);
  // Reached on success and failure alike; block is still null for images without interlacing.
  Memory::Free(block);
  DestroyPng();
  return ok;
}

// failureOut (may be null) receives why no decoder was made.
PngDecoder* CreateDecoder(FileObject* file, ImageReadFailure* failureOut) {
  if (!file || !file->IsValid()) return nullptr;
  PngDecoder* decoder = new PngDecoder(file);
  // The failure reason is copied out before the decoder that holds it is deleted.
  if (decoder && !decoder->Init()) {
    if (failureOut) *failureOut = decoder->GetFailure();
    delete decoder;
    return nullptr;
  }
  return decoder;
}

// PngReader - Sources and file images

class PngFileImage : public FileDataImage {
 public:
  using FileDataImage::FileDataImage;
  UInt32 GetFileType() const override { return ImageFileType::Png; }

  // Builds a new decoder over the kept bytes on each call, so decoding can be repeated. No failure
  // reason is passed on, just false.
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    if (dest->RawPlaneCount == 0 || GetFormat() == 0 || !GetDataSize()) return false;
    MemoryFileObject file(GetPath().IsEmpty() ? String("png data") : GetPath(), GetData(),
                          GetDataSize());
    PngDecoder* decoder = CreateDecoder(&file, nullptr);
    if (!decoder) return false;
    bool ok = decoder->Decode(GetFormat(), dest, writer, arg);
    // The decoder holds a counted reference to the file object, which is a local variable here, so
    // it has to be deleted before this function returns.
    delete decoder;
    return ok;
  }
};

class PngImageSource : public FileImageSource {
 public:
  PngImageSource(FileObject* file, UInt32 format) : FileImageSource(file, format, 0) {}
  ~PngImageSource() override { delete mpDecoder; }

  // Keeps the decoder with its header parsed, so the first Decode can go straight to the rows.
  bool ReadHeader(ImageReadFailure* failureOut) {
    mpDecoder = CreateDecoder(GetFile(), failureOut);
    if (!mpDecoder) return false;
    SizeU size = mpDecoder->GetSize();
    if (!SetSize(size.Width, size.Height, failureOut)) return false;
    // Without a wanted format the source is RGBA even when the PNG has no alpha.
    if (GetFormat() == 0) SetFormat(ImageFormat::R8G8B8A8);
    return true;
  }

  UInt32 GetMipmapCount() const override { return 1; }
  // Converts to the destination's format, which need not be the source's own.
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    if (!mpDecoder) return false;
    if (mpDecoder->Decode(dest->Format, dest, writer, arg)) return true;
    *GetDecodeFailure() = mpDecoder->GetFailure();
    return false;
  }

  // When decoding may be deferred, the result is an image that holds the PNG bytes and decodes
  // them on demand; otherwise the base class creates it. An image whose bytes cannot be loaded is
  // released and null returned.
  ImageBase* CreateImage(const ImageCreateArgs& args) override {
    if (!CanDeferDecode(args)) return FileImageSource::CreateImage(args);
    UInt32 format = args.WantedFormat ? args.WantedFormat : GetFormat();
    PngFileImage* image = new (args.GetHeap())
        PngFileImage(format, GetSize(), args.UseFlags, args.GetUpdateNotifier());
    if (image && !image->Init(GetFile(), GetDataPosition(), 0)) {
      image->Release();
      return nullptr;
    }
    return image;
  }

 private:
  PngDecoder* mpDecoder = nullptr;  // owned
};

// PngReader - Writer

bool WriteRows(png_structp png, png_infop info, const ImagePlane& plane, int colorType, bool bgr,
               UInt8*** rowsOut) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, plane.Width, plane.Height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The header always declares RGB order; this has libpng swap red and blue while writing, leaving
  // the source plane untouched. It has to come before the rows are written.
  if (bgr) png_set_bgr(png);
  *rowsOut = static_cast<UInt8**>(Memory::Alloc(UPInt(plane.Height) * sizeof(UInt8*)));
  if (!*rowsOut) return false;
  // The pointers refer directly to the plane's memory, so pixels are not copied and the pitch may
  // exceed the row's length.
  for (UInt32 y = 0; y < plane.Height; ++y) (*rowsOut)[y] = plane.GetRow(y);
  png_write_image(png, *rowsOut);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// PngReader - Reader

const PngFileReader* PngFileReader::GetInstance() {
  static const PngFileReader sReader;
  return &sReader;
}

// PeekHeader yields the 8 bytes to compare, or null, which counts as no match.
bool PngFileReader::MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const {
  UInt8 scratch[kSignatureBytes];
  const UInt8* h = FileImageSource::PeekHeader(file, header, headerSize, scratch, kSignatureBytes);
  return h && png_sig_cmp(h, 0, kSignatureBytes) == 0;
}

ImageSourceBase* PngFileReader::ReadImageSource(FileObject* file,
                                                const ImageCreateArgs& args) const {
  if (!file || !file->IsValid()) return nullptr;
  // A wanted format of 0 is replaced by RGBA once ReadHeader succeeds.
  return OpenImageSource(new (args.GetHeap()) PngImageSource(file, args.WantedFormat), args.FailureOut);
}

const PngFileWriter* PngFileWriter::GetInstance() {
  static const PngFileWriter sWriter;
  return &sWriter;
}

// Writes only the first plane, at the file's current position. After a failure the file may
// already contain part of the PNG.
bool PngFileWriter::Write(FileObject* file, const ImageData& data) const {
  if (!file || !file->IsValid() || data.RawPlaneCount == 0) return false;
  const ImagePlane& plane = data.pPlanes[0];
  int colorType;
  UPInt pixelBytes;
  switch (data.Format) {
    case ImageFormat::R8G8B8A8: case ImageFormat::B8G8R8A8:
      colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      pixelBytes = 4;
      break;
    case ImageFormat::R8G8B8: case ImageFormat::B8G8R8:
      colorType = PNG_COLOR_TYPE_RGB;
      pixelBytes = 3;
      break;
    default: return false;
  }
  // The last row needs no padding: a 10 x 4 RGBA plane with pitch 64 needs 64 * 3 + 40 = 232
  // bytes, not 256.
  if (!IsImageSizeAccepted(plane.Width, plane.Height) || !plane.pData ||
      plane.Pitch < UPInt(plane.Width) * pixelBytes ||
      plane.DataSize < plane.Pitch * (plane.Height - 1) + UPInt(plane.Width) * pixelBytes)
    return false;
  bool bgr = data.Format == ImageFormat::B8G8R8A8 || data.Format == ImageFormat::B8G8R8;
  // libpng holds pointers to this local for errors and for output, so the structure is destroyed
  // before the function returns.
  PngState state;
  state.pFile = file;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, ErrorCallback, WarningCallback);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  png_set_write_fn(png, &state, WriteCallback, FlushCallback);
  UInt8** rows = nullptr;
  bool ok = WriteRows(png, info, plane, colorType, bgr, &rows);
  // Still null if WriteRows failed before allocating the table.
  Memory::Free(rows);
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace Render
}  // namespace Ambrel
