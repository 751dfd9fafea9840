#include "render/image/JpegReader.h"

#include "render/image/ScanlineBuffer.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace Ambrel {
namespace Render {

namespace {

// JpegReader - Data source

constexpr UPInt kReadBlockBytes = 2048;
// Most header reads of one decoder: a tables-only stream (or the stream
// the FF D9 FF D8 prefix turns into) may come before the image.
constexpr int kMaxHeaderStreams = 4;
// Memory that libjpeg may take for one image (progressive coefficient
// buffers of a large image are the big item).
constexpr long kMaxDecoderMemory = 512L << 20;
// Most scans of a progressive image; real files have a few dozen.
constexpr int kMaxScans = 1000;

const UInt8 kEndOfImage[2] = {0xFF, 0xD9};

// libjpeg's source over a kernel file limited to a data length (0 = to
// the end of the file), or over bytes in memory, handed over in one piece.
// Past the data it supplies an end-of-image marker, so that cut data ends
// the image instead of waiting for more; before any byte arrived it
// reports a suspension, which the decoder treats as failure. Data that
// begins FF D9 FF D8 (old SWF writers put it before the image) is read as
// FF D8 FF D9, an empty tables-only stream.
struct DataSource {
  jpeg_source_mgr Pub;  // first: libjpeg hands back its address
  FileObject* pFile = nullptr;  // counted
  UInt64 Remaining = 0;
  bool Bounded = false;
  bool StartOfFile = true;
  bool HitEnd = false;  // the data ran out and an end marker was made up
  const UInt8* pMemory = nullptr;  // the memory form's bytes not yet handed over
  UPInt MemorySize = 0;
  UInt8 Buffer[kReadBlockBytes];

  void SetFile(FileObject* file, UInt64 dataLength) {
    if (file) file->AddRef();
    if (pFile) pFile->Release();
    pFile = file;
    Bounded = dataLength != 0;
    Remaining = dataLength;
    pMemory = nullptr;
    MemorySize = 0;
    Restart();
  }
  void SetMemory(const UInt8* data, UPInt size) {
    SetFile(nullptr, 0);
    pMemory = data;
    MemorySize = size;
  }
  void Restart() {
    StartOfFile = true;
    HitEnd = false;
    Pub.next_input_byte = nullptr;
    Pub.bytes_in_buffer = 0;
  }
  ~DataSource() {
    if (pFile) pFile->Release();
  }
};

bool IsStrayPrefix(const UInt8* p, UPInt size) {
  return size >= 4 && p[0] == 0xFF && p[1] == 0xD9 && p[2] == 0xFF && p[3] == 0xD8;
}

// A datastream after the first continues the same data: the start of the
// data (no byte handed over yet) is marked by SetFile and SetMemory only,
// so that file and memory data end alike.
void InitSource(j_decompress_ptr) {}

// The next block of the memory form: the whole rest, after the rewritten
// prefix when there is one. false when nothing is left.
bool NextMemoryBlock(DataSource* src) {
  if (!src->MemorySize) return false;
  if (src->StartOfFile && IsStrayPrefix(src->pMemory, src->MemorySize)) {
    const UInt8 tablesOnly[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    memcpy(src->Buffer, tablesOnly, 4);
    src->Pub.next_input_byte = src->Buffer;
    src->Pub.bytes_in_buffer = 4;
    src->pMemory += 4;
    src->MemorySize -= 4;
    return true;
  }
  src->Pub.next_input_byte = src->pMemory;
  src->Pub.bytes_in_buffer = src->MemorySize;
  src->pMemory += src->MemorySize;
  src->MemorySize = 0;
  return true;
}

bool NextFileBlock(DataSource* src) {
  SInt32 want = SInt32(kReadBlockBytes);
  if (src->Bounded && src->Remaining < UInt64(want)) want = SInt32(src->Remaining);
  SInt32 got = want > 0 && src->pFile ? src->pFile->Read(src->Buffer, want) : 0;
  if (got <= 0) return false;
  if (src->Bounded) src->Remaining -= UInt64(got);
  if (src->StartOfFile && IsStrayPrefix(src->Buffer, UPInt(got))) {
    src->Buffer[1] = 0xD8;
    src->Buffer[3] = 0xD9;
  }
  src->Pub.next_input_byte = src->Buffer;
  src->Pub.bytes_in_buffer = size_t(got);
  return true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  DataSource* src = reinterpret_cast<DataSource*>(cinfo->src);
  bool more = src->pFile ? NextFileBlock(src) : NextMemoryBlock(src);
  if (!more) {
    if (src->StartOfFile) return FALSE;
    src->HitEnd = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->Pub.next_input_byte = kEndOfImage;
    src->Pub.bytes_in_buffer = 2;
    return TRUE;
  }
  src->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* pub = cinfo->src;
  size_t n = size_t(count);
  while (n > pub->bytes_in_buffer) {
    n -= pub->bytes_in_buffer;
    pub->bytes_in_buffer = 0;
    // Past the end only the end marker remains: stop skipping there.
    if (!FillInputBuffer(cinfo) || pub->next_input_byte == kEndOfImage) return;
  }
  pub->next_input_byte += n;
  pub->bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// JpegReader - Decoder

struct ErrorManager {
  jpeg_error_mgr Pub;  // first: libjpeg hands back its address
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  longjmp(err->Jump, 1);
}

// Warnings are not printed; the decode goes on.
void OutputMessage(j_common_ptr) {}

void CheckScans(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOTIMPL);
}

class JpegDecoderImpl : public JpegDecoder {
 public:
  JpegDecoderImpl() {}
  ~JpegDecoderImpl() override;

  // Creates the libjpeg state over file (dataLength bounds it) or over
  // size bytes of memory, which outlive the decoder; false on failure.
  bool Init(FileObject* file, UInt64 dataLength);
  bool InitMemory(const UInt8* data, UPInt size);
  // Reads headers up to the image's (requireImage) or the first one.
  bool ReadHeader(bool requireImage);
  // The following data comes from file or memory: the tables already read
  // stay.
  void SetFile(FileObject* file, UInt64 dataLength) { mSource.SetFile(file, dataLength); }
  void SetMemory(const UInt8* data, UPInt size) { mSource.SetMemory(data, size); }

  bool StartImage() override;
  bool FinishImage() override { return EndImage(false); }
  bool AbortImage() override { return EndImage(true); }
  SizeU GetSize() const override;
  bool ReadScanline(UInt8* line) override;
  bool HasError() const override { return (mFlags & kFlag_Error) != 0; }
  // Why the last step failed.
  const ImageReadFailure& GetFailure() const { return mFailure; }
  const char* GetErrorText() const override { return mError.Message; }

 private:
  enum : UInt8 { kFlag_Started = 1, kFlag_Error = 2, kFlag_Created = 4, kFlag_ImageHeader = 8 };
  bool EndImage(bool abort);
  // After a long jump: libjpeg's state is gone.
  bool Fail();

  jpeg_decompress_struct mInfo;
  ErrorManager mError;
  jpeg_progress_mgr mProgress;
  DataSource mSource;
  UInt8 mFlags = 0;
  ImageReadFailure mFailure;
};

JpegDecoderImpl::~JpegDecoderImpl() {
  if (mFlags & kFlag_Created) {
    if (!setjmp(mError.Jump)) {
      if (mFlags & kFlag_Started) {
        if (mInfo.output_scanline >= mInfo.output_height)
          jpeg_finish_decompress(&mInfo);
        else
          jpeg_abort_decompress(&mInfo);
      }
    }
    jpeg_destroy_decompress(&mInfo);
  }
  mSource.SetFile(nullptr, 0);
}

bool JpegDecoderImpl::Fail() {
  // An error after the data ran out is the cut's.
  mFailure.Set(mSource.HitEnd ? ImageReadFailure::Truncated : ImageReadFailure::Corrupt, 0, 0, mError.Message);
  if (mFlags & kFlag_Created) jpeg_destroy_decompress(&mInfo);
  mFlags = kFlag_Error;
  return false;
}

bool JpegDecoderImpl::Init(FileObject* file, UInt64 dataLength) {
  memset(&mInfo, 0, sizeof(mInfo));
  mInfo.err = jpeg_std_error(&mError.Pub);
  mError.Pub.error_exit = ErrorExit;
  mError.Pub.output_message = OutputMessage;
  mError.Message[0] = 0;
  if (setjmp(mError.Jump)) return Fail();
  jpeg_create_decompress(&mInfo);
  mFlags |= kFlag_Created;
  mInfo.mem->max_memory_to_use = kMaxDecoderMemory;
  mProgress.progress_monitor = CheckScans;
  mInfo.progress = &mProgress;
  mSource.Pub.init_source = InitSource;
  mSource.Pub.fill_input_buffer = FillInputBuffer;
  mSource.Pub.skip_input_data = SkipInputData;
  mSource.Pub.resync_to_restart = jpeg_resync_to_restart;
  mSource.Pub.term_source = TermSource;
  mSource.SetFile(file, dataLength);
  mInfo.src = &mSource.Pub;
  return true;
}

bool JpegDecoderImpl::InitMemory(const UInt8* data, UPInt size) {
  if (!data || !size || !Init(nullptr, 0)) return false;
  mSource.SetMemory(data, size);
  return true;
}

bool JpegDecoderImpl::ReadHeader(bool requireImage) {
  if (mFlags & kFlag_Error) return false;
  if (mFlags & kFlag_ImageHeader) return true;
  if (setjmp(mError.Jump)) return Fail();
  for (int i = 0; i < kMaxHeaderStreams; ++i) {
    int result = jpeg_read_header(&mInfo, FALSE);
    if (result == JPEG_HEADER_OK) {
      mFlags |= kFlag_ImageHeader;
      return true;
    }
    if (result != JPEG_HEADER_TABLES_ONLY) {  // suspended: no data
      mFailure.Set(ImageReadFailure::Truncated);
      return false;
    }
    if (!requireImage) return true;
  }
  mFailure.Set(ImageReadFailure::UnsupportedFormat, 0, 0, "no image after the table streams");
  return false;
}

bool JpegDecoderImpl::StartImage() {
  if (mFlags & kFlag_Error) return false;
  if (mFlags & kFlag_Started) return true;
  if (!ReadHeader(true)) return false;
  if (!IsImageSizeAccepted(mInfo.image_width, mInfo.image_height)) {
    mFailure.Set(ImageReadFailure::TooLarge, Max(mInfo.image_width, mInfo.image_height),
                 ImageFormat::kMaxImageDimension);
    return false;
  }
  // libjpeg turns grey and YCbCr into RGB but has no CMYK conversion.
  if (mInfo.jpeg_color_space == JCS_CMYK || mInfo.jpeg_color_space == JCS_YCCK) {
    mFailure.Set(ImageReadFailure::UnsupportedFormat, 0, 0, "CMYK colour");
    return false;
  }
  if (setjmp(mError.Jump)) return Fail();
  mInfo.out_color_space = JCS_RGB;
  if (!jpeg_start_decompress(&mInfo)) return false;
  mFlags |= kFlag_Started;
  if (mInfo.output_components == 3) return true;
  mFailure.Set(ImageReadFailure::UnsupportedFormat, 0, 0, "colour components");
  return false;
}

bool JpegDecoderImpl::EndImage(bool abort) {
  if (mFlags & kFlag_Error) return false;
  if (!(mFlags & kFlag_Started)) return true;
  if (setjmp(mError.Jump)) return Fail();
  if (abort || mInfo.output_scanline < mInfo.output_height)
    jpeg_abort_decompress(&mInfo);
  else
    jpeg_finish_decompress(&mInfo);
  mFlags &= UInt8(~(kFlag_Started | kFlag_ImageHeader));
  return true;
}

SizeU JpegDecoderImpl::GetSize() const {
  if (mFlags & kFlag_Error) return SizeU(0, 0);
  if (mFlags & kFlag_Started) return SizeU(mInfo.output_width, mInfo.output_height);
  return SizeU(mInfo.image_width, mInfo.image_height);
}

bool JpegDecoderImpl::ReadScanline(UInt8* line) {
  if ((mFlags & kFlag_Error) || !(mFlags & kFlag_Started) ||
      mInfo.output_scanline >= mInfo.output_height)
    return false;
  if (setjmp(mError.Jump)) return Fail();
  JSAMPROW row = line;
  return jpeg_read_scanlines(&mInfo, &row, 1) == 1;
}

JpegDecoderImpl* NewDecoder(FileObject* file, UInt64 dataLength) {
  if (!file || !file->IsValid()) return nullptr;
  JpegDecoderImpl* decoder = new JpegDecoderImpl();
  if (decoder && !decoder->Init(file, dataLength)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

// Decodes every line of a started decoder into dest's first plane.
bool DecodeLines(JpegDecoder* decoder, ImageData* dest, LineWriter writer, void* arg) {
  if (!writer || dest->RawPlaneCount == 0 || decoder->HasError()) return false;
  SizeU size = decoder->GetSize();
  const ImagePlane& plane = dest->pPlanes[0];
  if (plane.Width != size.Width || plane.Height != size.Height) return false;
  UInt8 stack[ScanlineBuffer::kStackBytes];
  ScanlineBuffer line;
  if (!line.Init(ImageFormat::R8G8B8, size.Width, dest->Format, stack, sizeof(stack)) ||
      line.GetStoredLineSize() > plane.Pitch)
    return false;
  for (UInt32 y = 0; y < size.Height; ++y) {
    if (!decoder->ReadScanline(line.GetLine())) return false;
    line.Flush(plane.GetRow(y), nullptr, writer, arg);
  }
  return true;
}

// Where a decoder's image data lies: a file from its position (bounded by
// a length, 0 = to the end), or bytes in memory.
struct JpegData {
  FileObject* pFile = nullptr;
  UInt64 Length = 0;
  const UInt8* pBytes = nullptr;
  UPInt Size = 0;
};

// A decoder started on the image, made as the data needs: tables first
// when there are tables, else a first header that may be a tables-only
// stream. null on failure, with the reason in failureOut when it is not null.
JpegDecoderImpl* StartDecoder(const JpegData& data, JpegTables* tables, ImageReadFailure* failureOut) {
  JpegDecoderImpl* decoder = new JpegDecoderImpl();
  if (!decoder) return nullptr;
  bool ok;
  if (tables && tables->HasData()) {
    ok = decoder->InitMemory(tables->GetData(), tables->GetDataSize()) && decoder->ReadHeader(false);
    if (ok && data.pFile) decoder->SetFile(data.pFile, data.Length);
    if (ok && !data.pFile) decoder->SetMemory(data.pBytes, data.Size);
  } else {
    ok = data.pFile ? data.pFile->IsValid() && decoder->Init(data.pFile, data.Length)
                    : decoder->InitMemory(data.pBytes, data.Size);
  }
  if (!ok || !decoder->StartImage()) {
    if (failureOut) *failureOut = decoder->GetFailure();
    delete decoder;
    return nullptr;
  }
  return decoder;
}

JpegData FileData(FileObject* file, UInt64 length) {
  JpegData data;
  data.pFile = file;
  data.Length = length;
  return data;
}

// JpegReader - Sources and file images

class JpegFileImage : public FileDataImage {
 public:
  JpegFileImage(UInt32 format, SizeU size, UInt32 useFlags, ImageUpdateNotifier* notifier,
                JpegTables* tables)
      : FileDataImage(format, size, useFlags, notifier), mpTables(tables) {
    if (mpTables) mpTables->AddRef();
  }
  ~JpegFileImage() override {
    if (mpTables) mpTables->Release();
  }
  UInt32 GetFileType() const override { return ImageFileType::Jpeg; }

  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    if (dest->RawPlaneCount == 0 || GetFormat() == 0 || !GetDataSize()) return false;
    JpegData data;
    data.pBytes = GetData();
    data.Size = GetDataSize();
    JpegDecoderImpl* decoder = StartDecoder(data, mpTables, nullptr);
    if (!decoder) return false;
    bool ok = DecodeLines(decoder, dest, writer, arg);
    delete decoder;
    return ok;
  }

 private:
  JpegTables* mpTables;  // counted, may be null
};

class JpegImageSource : public FileImageSource {
 public:
  JpegImageSource(FileObject* file, UInt32 format, UInt64 dataLength, JpegTables* tables)
      : FileImageSource(file, format, dataLength), mpTables(tables) {
    if (mpTables) mpTables->AddRef();
  }
  ~JpegImageSource() override {
    delete mpDecoder;
    if (mpTables) mpTables->Release();
  }

  bool ReadHeader(ImageReadFailure* failureOut) {
    mpDecoder = StartDecoder(FileData(GetFile(), GetDataLength()), mpTables, failureOut);
    if (!mpDecoder) return false;
    SizeU size = mpDecoder->GetSize();
    if (!SetSize(size.Width, size.Height)) {
      if (failureOut)
        failureOut->Set(ImageReadFailure::TooLarge, Max(size.Width, size.Height), ImageFormat::kMaxImageDimension);
      return false;
    }
    if (GetFormat() == 0) SetFormat(ImageFormat::R8G8B8);
    return true;
  }

  UInt32 GetMipmapCount() const override { return 1; }

  // The first decode uses the decoder that read the header; later ones
  // start again from the data, tables included.
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    JpegDecoderImpl* decoder = mpDecoder;
    mpDecoder = nullptr;
    if (!decoder) {
      if (!SeekToData()) return FailDecode(ImageReadFailure::Truncated);
      decoder = StartDecoder(FileData(GetFile(), GetDataLength()), mpTables, GetDecodeFailure());
      if (!decoder) return false;
    }
    bool ok = DecodeLines(decoder, dest, writer, arg);
    if (!ok) *GetDecodeFailure() = decoder->GetFailure();
    delete decoder;
    return ok;
  }

  ImageBase* CreateImage(const ImageCreateArgs& args) override {
    if (!CanDeferDecode(args)) return FileImageSource::CreateImage(args);
    UInt32 format = args.WantedFormat ? args.WantedFormat : GetFormat();
    JpegFileImage* image = new (args.GetHeap())
        JpegFileImage(format, GetSize(), args.UseFlags, args.GetUpdateNotifier(), mpTables);
    if (image && !image->Init(GetFile(), GetDataPosition(), GetDataLength())) {
      image->Release();
      return nullptr;
    }
    return image;
  }

 private:
  JpegDecoderImpl* mpDecoder = nullptr;  // owned; taken by the first decode
  JpegTables* mpTables;                  // counted, may be null
};

}  // namespace

// JpegReader - Tables

JpegTables* JpegTables::Create(const UInt8* data, UPInt size, Heap* heap) {
  if (size > kMaxBytes || (size && !data)) return nullptr;
  if (!heap) heap = Memory::GetGlobalHeap();
  JpegTables* tables = new (heap) JpegTables();
  if (tables && size && !tables->mData.Assign(data, size)) {
    tables->Release();
    return nullptr;
  }
  return tables;
}

// JpegReader - Reader

const JpegFileReader* JpegFileReader::GetInstance() {
  static const JpegFileReader sReader;
  return &sReader;
}

bool JpegFileReader::MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const {
  UInt8 scratch[2];
  const UInt8* h = FileImageSource::PeekHeader(file, header, headerSize, scratch, 2);
  return h && h[0] == 0xFF && h[1] == 0xD8;
}

ImageSourceBase* JpegFileReader::ReadImageSource(FileObject* file,
                                                 const ImageCreateArgs& args) const {
  return ReadSwfImageSource(file, args, nullptr, 0, false);
}

ImageSourceBase* JpegFileReader::ReadSwfImageSource(FileObject* file, const ImageCreateArgs& args,
                                                    JpegTables* tables, UInt64 dataLength,
                                                    bool) const {
  if (!file || !file->IsValid()) return nullptr;
  return OpenImageSource(new (args.GetHeap()) JpegImageSource(file, args.WantedFormat, dataLength, tables),
                         args.FailureOut);
}

FileDataImage* JpegFileReader::CreateFileImage(FileObject* file, const ImageCreateArgs& args,
                                               SizeU size, UInt64 dataLength) const {
  if (!file || !file->IsValid()) return nullptr;
  SInt64 pos = file->Tell64();
  if (pos < 0) return nullptr;
  JpegFileImage* image = new (args.GetHeap())
      JpegFileImage(0, size, args.UseFlags, args.GetUpdateNotifier(), nullptr);
  if (image && !image->Init(file, UInt64(pos), dataLength)) {
    image->Release();
    return nullptr;
  }
  return image;
}

ImageSourceBase* JpegFileReader::ReadWrappedImageSource(ImageBase* image) const {
  FileDataImage* held = FindFileDataImage(image, ImageFileType::Jpeg);
  if (!held || !held->GetDataSize()) return nullptr;
  JpegDecoder* decoder = CreateMemoryDecoder(held->GetData(), held->GetDataSize());
  bool ok = decoder && decoder->StartImage();
  SizeU size = ok ? decoder->GetSize() : SizeU(0, 0);
  delete decoder;
  if (!ok) return nullptr;
  held->SetSize(size);
  if (held->GetFormat() == 0) held->SetFormat(ImageFormat::R8G8B8);
  Heap* heap = Memory::HeapOrGlobal(image);
  return new (heap) WrappedImageSource(image);
}

JpegDecoder* JpegFileReader::CreateDecoder(FileObject* file) const {
  JpegDecoderImpl* decoder = NewDecoder(file, 0);
  if (decoder && !decoder->StartImage()) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

JpegDecoder* JpegFileReader::CreateHeaderDecoder(FileObject* file) const {
  JpegDecoderImpl* decoder = NewDecoder(file, 0);
  if (decoder && !decoder->ReadHeader(false)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

JpegDecoder* JpegFileReader::CreateMemoryDecoder(const UInt8* data, UPInt size) const {
  if (!data || !size) return nullptr;
  JpegDecoderImpl* decoder = new JpegDecoderImpl();
  if (decoder && (!decoder->InitMemory(data, size) || !decoder->ReadHeader(false))) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

}  // namespace Render
}  // namespace Ambrel
