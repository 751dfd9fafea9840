#include "movie/load/Stream.h"

#include <cstdarg>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt32 kMaxPosition = Stream::kMaxPosition;

SInt32 AddClamped(SInt32 position, SInt64 delta) {
  SInt64 sum = SInt64(position) + delta;
  return SInt32(sum > kMaxPosition ? kMaxPosition : sum);
}

// Hands n stream bytes to String::AssignFromProducer.
class StreamByteSource : public ByteProducer {
 public:
  explicit StreamByteSource(Stream* stream) : mpStream(stream) {}
  void ProduceBytes(char* dest, UPInt size) override { mpStream->ReadToBuffer(dest, SInt32(size)); }

 private:
  Stream* mpStream;
};

SInt32 SignExtend(UInt32 v, UInt32 n) {
  if (n == 0) return 0;
  if (n >= 32) return SInt32(v);
  UInt32 sign = 1u << (n - 1);
  return SInt32((v ^ sign) - sign);
}

}  // namespace

// Stream - Construction and binding

Stream::Stream(FileObject* file, Heap* nameHeap, MessageLog* log, UInt32 parseFlags)
    : mpBuffer(mInline), mBufferCapacity(kInlineBufferSize) {
  mpNameHeap = nameHeap;
  Initialize(file, log, parseFlags);
}

Stream::Stream(const void* buffer, SInt32 size, Heap* nameHeap, MessageLog* log, UInt32 parseFlags)
    : mpBuffer(mInline), mBufferCapacity(0) {
  mpNameHeap = nameHeap;
  Initialize(nullptr, log, parseFlags);
  if (buffer && size > 0) {
    mpMemData = static_cast<const UInt8*>(buffer);
    mMemSize = size;
    // Never written: memory refills go to the inline buffer.
    mpBuffer = const_cast<UInt8*>(mpMemData);
    mBufferCapacity = size;
    mBufferedSize = size;
    mFilePosOfBufferEnd = size;
  }
  mDataEnd = mMemSize;
}

Stream::~Stream() {
  if (mpFile) mpFile->Release();
}

void Stream::Initialize(FileObject* file, MessageLog* log, UInt32 parseFlags) {
  if (file) file->AddRef();
  if (mpFile) mpFile->Release();
  mpFile = file;
  mpLog = log;
  mParseFlags = parseFlags;
  mFileName.Clear();
  if (file) {
    const char* path = file->GetFilePath();
    if (path && *path) {
      if (mpNameHeap && mFileName.GetHeap() != mpNameHeap) {
        mFileName.~String();
        String::InitEmptyInHeap(&mFileName, mpNameHeap);
      }
      mFileName.AssignCString(path);
    }
  }
  Reset();
  mDataEnd = kMaxPosition;
  mpMemData = nullptr;
  mMemSize = 0;
  mpBuffer = mInline;
  mBufferCapacity = kInlineBufferSize;
  if (file) {
    SInt32 pos = file->Tell();
    mFilePosOfBufferEnd = pos < 0 ? 0 : pos;
  }
}

void Stream::Reset() {
  mBitBuffer = 0;
  mBitCount = 0;
  mTagDepth = 0;
  mRefusedTags = 0;
  mTagEnd[0] = mTagEnd[1] = 0;
  mBufferPos = 0;
  mBufferedSize = 0;
  mFilePosOfBufferEnd = 0;
  mForeign = false;
  mTruncated = false;
}

void Stream::ShutDown() {
  mFileName.Clear();
  if (mpFile) mpFile->Release();
  mpFile = nullptr;
  mpLog = nullptr;
  mParseFlags = 0;
}

// Stream - Messages

void Stream::LogError(const char* format, ...) {
  if (!mpLog) return;
  va_list args;
  va_start(args, format);
  mpLog->LogMessageVarg(kMsg_Warning, format, args);
  va_end(args);
}

void Stream::LogWarningf(const char* format, ...) {
  if (!mpLog) return;
  va_list args;
  va_start(args, format);
  mpLog->LogMessageVarg(kMsg_Error, format, args);
  va_end(args);
}

// Stream - Buffer

void Stream::SwitchToZeroBuffer() {
  SInt32 tail = Max(mBufferedSize - mBufferPos, SInt32(0));
  SInt32 logical = Tell();
  if (tail > 0) std::memmove(mInline, mpBuffer + mBufferPos, size_t(tail));
  std::memset(mInline + tail, 0, size_t(kInlineBufferSize - tail));
  mpBuffer = mInline;
  mBufferCapacity = kInlineBufferSize;
  mBufferPos = 0;
  mBufferedSize = kInlineBufferSize;
  // Past the data the position keeps advancing; it saturates rather than
  // wraps, which only a reader looping billions of times could reach.
  mFilePosOfBufferEnd = AddClamped(logical, kInlineBufferSize);
}

void Stream::ResyncWithFile() {
  // Only another reader moves the file under an empty buffer. Without one
  // the file may stand behind the logical position after zeros were read
  // past its end, and taking its position would move the reader back.
  if (mForeign) {
    SInt32 pos = mpFile->Tell();
    if (pos >= 0) mFilePosOfBufferEnd = pos;
  }
  mForeign = false;
}

bool Stream::PopulateBuffer(SInt32 n) {
  if (n > kInlineBufferSize) n = kInlineBufferSize;
  if (mBufferedSize - mBufferPos >= n) return true;
  if (!mpFile) {
    SwitchToZeroBuffer();
    MarkTruncated();
    return false;
  }
  if (mBufferedSize == 0) ResyncWithFile();
  SInt32 tail = mBufferedSize - mBufferPos;
  if (tail > 0 && mBufferPos > 0) std::memmove(mpBuffer, mpBuffer + mBufferPos, size_t(tail));
  mBufferPos = 0;
  mBufferedSize = tail;
  // Pipes and trickling sources deliver less than asked before their end:
  // only a read of nothing ends the data.
  SInt32 got = mpFile->Read(mpBuffer + mBufferedSize, mBufferCapacity - mBufferedSize);
  while (got > 0) {
    mBufferedSize += got;
    mFilePosOfBufferEnd = AddClamped(mFilePosOfBufferEnd, got);
    if (mBufferedSize == mBufferCapacity || mBufferedSize >= n) break;
    got = mpFile->Read(mpBuffer + mBufferedSize, mBufferCapacity - mBufferedSize);
  }
  if (mBufferedSize == mBufferCapacity) return true;
  std::memset(mpBuffer + mBufferedSize, 0, size_t(mBufferCapacity - mBufferedSize));
  if (mBufferedSize - mBufferPos < n) {
    // The zeros count as buffered: the logical position moves past the
    // file's end, and a later SetPosition seeks the file back.
    SInt32 missing = n - (mBufferedSize - mBufferPos);
    mBufferedSize = mBufferPos + n;
    mFilePosOfBufferEnd = AddClamped(mFilePosOfBufferEnd, missing);
    MarkTruncated();
    return false;
  }
  return true;
}

// Stream - Byte reads

UInt8 Stream::ReadU8() {
  Align();
  PopulateBuffer(1);
  return mpBuffer[mBufferPos++];
}

UInt16 Stream::ReadU16() {
  Align();
  PopulateBuffer(2);
  const UInt8* p = mpBuffer + mBufferPos;
  mBufferPos += 2;
  return UInt16(p[0] | (p[1] << 8));
}

UInt32 Stream::ReadU32() {
  Align();
  PopulateBuffer(4);
  const UInt8* p = mpBuffer + mBufferPos;
  mBufferPos += 4;
  return UInt32(p[0]) | (UInt32(p[1]) << 8) | (UInt32(p[2]) << 16) | (UInt32(p[3]) << 24);
}

UInt32 Stream::ReadEncodedU32() {
  UInt32 value = 0;
  for (int i = 0; i < 5; ++i) {
    UInt8 b = ReadU8();
    value |= UInt32(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  return value;
}

UInt32 Stream::ReadRgb() {
  Align();
  PopulateBuffer(3);
  const UInt8* p = mpBuffer + mBufferPos;
  mBufferPos += 3;
  return 0xFF000000u | (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2];
}

UInt32 Stream::ReadRgba() {
  UInt32 rgb = ReadRgb() & 0x00FFFFFFu;
  return rgb | (UInt32(ReadU8()) << 24);
}

// Stream - Bit fields

UInt32 Stream::ReadUInt(UInt32 n) {
  if (n > 32) n = 32;
  UInt32 value = 0;
  while (n > 0) {
    if (mBitCount == 0) {
      PopulateBuffer(1);
      mBitBuffer = mpBuffer[mBufferPos++];
      mBitCount = 8;
    }
    if (n >= mBitCount) {
      n -= mBitCount;
      value |= UInt32(mBitBuffer & ((1u << mBitCount) - 1)) << n;
      mBitCount = 0;
    } else {
      mBitCount -= n;
      value |= UInt32(mBitBuffer >> mBitCount) & ((1u << n) - 1);
      n = 0;
    }
  }
  return value;
}

SInt32 Stream::ReadSInt(UInt32 n) {
  if (n > 32) n = 32;
  return SignExtend(ReadUInt(n), n);
}

// Stream - Bit records shared by the stream and the stored-command reader

namespace {

// MATRIX: optional scale and rotate/skew pairs (16.16), then translation.
template <typename Bits>
void ReadMatrixBits(Bits* bits, Render::Matrix2D* matrixOut) {
  bits->Align();
  matrixOut->SetIdentity();
  if (bits->ReadUInt(1)) {
    UInt32 n = bits->ReadUInt(5);
    matrixOut->M[0][0] = float(bits->ReadSInt(n)) / 65536.0f;
    matrixOut->M[1][1] = float(bits->ReadSInt(n)) / 65536.0f;
  }
  if (bits->ReadUInt(1)) {
    UInt32 n = bits->ReadUInt(5);
    matrixOut->M[1][0] = float(bits->ReadSInt(n)) / 65536.0f;
    matrixOut->M[0][1] = float(bits->ReadSInt(n)) / 65536.0f;
  }
  UInt32 n = bits->ReadUInt(5);
  if (n > 0) {
    matrixOut->M[0][3] = float(bits->ReadSInt(n));
    matrixOut->M[1][3] = float(bits->ReadSInt(n));
  }
}

// CXFORM (3 channels) or CXFORMWITHALPHA (4): multipliers in 8.8, add
// terms in colour units, normalised to 1.
template <typename Bits>
void ReadCxformBits(Bits* bits, int channels, Render::Cxform* cxformOut) {
  bits->Align();
  bool hasAdd = bits->ReadUInt(1) != 0;
  bool hasMult = bits->ReadUInt(1) != 0;
  UInt32 n = bits->ReadUInt(4);
  cxformOut->SetIdentity();
  if (hasMult)
    for (int i = 0; i < channels; ++i) cxformOut->M[Render::Cxform::kMult][i] = float(bits->ReadSInt(n)) / 256.0f;
  if (hasAdd)
    for (int i = 0; i < channels; ++i) cxformOut->M[Render::Cxform::kAdd][i] = float(bits->ReadSInt(n));
  cxformOut->NormalizeAdd();
}

}  // namespace

// Stream - Records

void Stream::ReadRect(Render::RectF* rectOut) {
  Align();
  UInt32 n = ReadUInt(5);
  rectOut->x1 = float(ReadSInt(n));
  rectOut->x2 = float(ReadSInt(n));
  rectOut->y1 = float(ReadSInt(n));
  rectOut->y2 = float(ReadSInt(n));
}

void Stream::ReadMatrix(Render::Matrix2D* matrixOut) { ReadMatrixBits(this, matrixOut); }
void Stream::ReadCxformRgba(Render::Cxform* cxformOut) { ReadCxformBits(this, 4, cxformOut); }
void Stream::ReadCxformRgb(Render::Cxform* cxformOut) { ReadCxformBits(this, 3, cxformOut); }

// Stream - Strings

bool Stream::ReadStringWithLength(String* stringOut) {
  UInt8 length = ReadU8();
  if (length == 0) {
    stringOut->Clear();
    return false;
  }
  StreamByteSource source(this);
  return stringOut->AssignFromProducer(&source, length);
}

char* Stream::ReadStringWithLength(Heap* heap) {
  UInt8 length = ReadU8();
  if (length == 0) return nullptr;
  char* text = static_cast<char*>(heap->Alloc(UPInt(length) + 1));
  if (!text) {
    // Keep the stream on the record's end even without memory.
    SetPosition(Tell() + length);
    return nullptr;
  }
  ReadToBuffer(text, length);
  text[length] = 0;
  return text;
}

bool Stream::ReadString(String* stringOut) {
  Align();
  // The NUL search runs in the buffer; the text is gathered in a heap
  // block that grows by a quarter. The tag end bounds it, so a tag without
  // a NUL cannot make it grow past the tag.
  SInt32 limit = GetBytesLeft();
  char* text = nullptr;
  UPInt size = 0;
  UPInt capacity = 0;
  bool ok = true;
  for (;;) {
    if (SInt32(size) >= limit) break;
    PopulateBuffer(1);
    UInt8 b = mpBuffer[mBufferPos++];
    if (b == 0) break;
    if (size + 1 > capacity) {
      UPInt want = AlignUp((size + 1) + (size + 1) / 4, UPInt(4));
      if (want < 16) want = 16;
      void* grown = Memory::Realloc(text, want);
      if (!grown) {
        ok = false;
        break;
      }
      text = static_cast<char*>(grown);
      capacity = want;
    }
    text[size++] = char(b);
  }
  if (ok) stringOut->Assign(text, size);
  Memory::Free(text);
  return ok;
}

SInt32 Stream::ReadToBuffer(void* dest, SInt32 n) {
  Align();
  if (n <= 0) return 0;
  UInt8* out = static_cast<UInt8*>(dest);
  SInt32 pos = Tell();
  if (!mpFile) {
    SInt32 real = pos < mMemSize ? Min(n, mMemSize - pos) : 0;
    if (real > 0) std::memcpy(out, mpMemData + pos, size_t(real));
    if (real < n) {
      std::memset(out + real, 0, size_t(n - real));
      MarkTruncated();
    }
    SetMemoryPosition(AddClamped(pos, n));
    return real;
  }
  if (mBufferedSize == 0) ResyncWithFile();
  SInt32 obtained = Min(Max(mBufferedSize - mBufferPos, SInt32(0)), n);
  if (obtained > 0) {
    std::memcpy(out, mpBuffer + mBufferPos, size_t(obtained));
    mBufferPos += obtained;
  }
  if (obtained < n) {
    // The buffer is used up, so the file stands at the logical position.
    SInt32 rest = n - obtained;
    pos = Tell();
    mBufferPos = mBufferedSize = 0;
    SInt32 got = 0;
    while (got < rest) {
      SInt32 r = mpFile->Read(out + obtained + got, rest - got);
      if (r <= 0) break;
      got += r;
    }
    if (got < rest) {
      std::memset(out + obtained + got, 0, size_t(rest - got));
      MarkTruncated();
    }
    obtained += got;
    // The position advances over the zeros too, as with every other read.
    mFilePosOfBufferEnd = AddClamped(pos, rest);
  }
  return obtained;
}

// Stream - Tags

SInt32 Stream::GetBytesLeft() const {
  // Past the real end of the data nothing is left, whatever a length
  // claimed.
  if (mTruncated) return 0;
  SInt32 end = mTagDepth > 0 ? mTagEnd[mTagDepth - 1] : mDataEnd;
  SInt32 left = end - Tell();
  return left > 0 ? left : 0;
}

SInt32 Stream::ClampTagEnd(SInt32 code, SInt32 headerPos, SInt32 dataPos, UInt32 length) {
  SInt32 enclosingEnd = mTagDepth > 0 ? mTagEnd[mTagDepth - 1] : mDataEnd;
  SInt64 end = SInt64(dataPos) + SInt64(length);
  SInt64 limit = Max(SInt64(enclosingEnd), SInt64(dataPos));
  if (end > limit) {
    // Cut or hand-edited files: a length past the data (or past the
    // enclosing sprite) must not carry the reader past its parent.
    LogError("Tag %d at offset %d in '%s': length %u runs past the end at %d",
             int(code), int(headerPos), mFileName.ToCStr(), unsigned(length), int(enclosingEnd));
    end = limit;
  }
  return SInt32(end);
}

SInt32 Stream::OpenTagInfo(TagInfo* infoOut) {
  if (mTagDepth >= kMaxTagDepth) {
    ++mRefusedTags;
    LogError("Tag nested too deep at offset %d in '%s'", int(Tell()), mFileName.ToCStr());
    if (infoOut) *infoOut = TagInfo();
    return 0;
  }
  Align();
  SInt32 headerPos = Tell();
  UInt16 word = ReadU16();
  SInt32 code = SInt32(word >> 6);
  UInt32 length = word & 0x3F;
  if (length == 0x3F) {
    length = ReadU32();
  }
  SInt32 dataPos = Tell();
  if (IsParseLogEnabled())
    LogDisabledf("Tag %d at %d, length %u", int(code), int(headerPos), unsigned(length));
  SInt32 end = ClampTagEnd(code, headerPos, dataPos, length);
  mTagEnd[mTagDepth++] = end;
  if (infoOut) {
    infoOut->TagCode = code;
    infoOut->TagOffset = headerPos;
    infoOut->TagLength = end - dataPos;
    infoOut->TagDataOffset = dataPos;
  }
  return code;
}

SInt32 Stream::OpenTag() { return OpenTagInfo(nullptr); }

void Stream::CloseTag() {
  if (mRefusedTags > 0) {
    --mRefusedTags;
    return;
  }
  if (mTagDepth == 0) return;
  SInt32 end = mTagEnd[--mTagDepth];
  SetPosition(end);
  Align();
}

// Stream - Positions

void Stream::SetMemoryPosition(SInt32 p) {
  if (p < mMemSize) {
    mpBuffer = const_cast<UInt8*>(mpMemData);
    mBufferCapacity = mMemSize;
    mBufferedSize = mMemSize;
    mFilePosOfBufferEnd = mMemSize;
    mBufferPos = p;
    return;
  }
  std::memset(mInline, 0, sizeof mInline);
  mpBuffer = mInline;
  mBufferCapacity = kInlineBufferSize;
  mBufferPos = 0;
  mBufferedSize = kInlineBufferSize;
  mFilePosOfBufferEnd = AddClamped(p, kInlineBufferSize);
  mBufferedSize = mFilePosOfBufferEnd - p;
}

void Stream::SetPosition(SInt32 position) {
  Align();
  if (position < 0) return;
  if (position > kMaxPosition) position = kMaxPosition;
  SInt32 windowStart = mFilePosOfBufferEnd - mBufferedSize;
  if (position >= windowStart && position < mFilePosOfBufferEnd) {
    mBufferPos = position - windowStart;
    return;
  }
  if (!mpFile) {
    SetMemoryPosition(position);
    return;
  }
  if (!mForeign && Tell() == position) return;
  // A file that clamps seeks to its end stands behind the logical
  // position then; later reads there give zeros, as past any end.
  if (mpFile->Seek(position, kSeek_Start) >= 0) {
    mBufferPos = mBufferedSize = 0;
    mForeign = false;
    mFilePosOfBufferEnd = position;
  }
}

void Stream::SyncFilePosition() {
  if (!mpFile) return;
  SInt32 pos = mpFile->Seek(Tell(), kSeek_Start);
  if (pos == -1) return;
  mBufferPos = mBufferedSize = 0;
  mFilePosOfBufferEnd = pos;
}

// StreamContext

UInt32 StreamContext::ReadUInt(UInt32 n) {
  if (n > 32) n = 32;
  UInt32 value = 0;
  while (n > 0) {
    UInt32 left = 8 - BitOffset;
    UInt8 byte = ByteAt(ByteOffset);
    if (n >= left) {
      n -= left;
      value |= UInt32(byte & ((1u << left) - 1)) << n;
      BitOffset = 0;
      ++ByteOffset;
    } else {
      value |= UInt32(byte >> (left - n)) & ((1u << n) - 1);
      BitOffset += n;
      n = 0;
    }
  }
  return value;
}

SInt32 StreamContext::ReadSInt(UInt32 n) {
  if (n > 32) n = 32;
  return SignExtend(ReadUInt(n), n);
}

void StreamContext::ReadMatrix(Render::Matrix2D* matrixOut) { ReadMatrixBits(this, matrixOut); }
void StreamContext::ReadCxformRgba(Render::Cxform* cxformOut) { ReadCxformBits(this, 4, cxformOut); }
void StreamContext::ReadCxformRgb(Render::Cxform* cxformOut) { ReadCxformBits(this, 3, cxformOut); }

}  // namespace Vyx
}  // namespace Ambrel
