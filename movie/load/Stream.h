// The SWF record reader: tag headers, bit fields, RECT, MATRIX, CXFORM,
// integers, colours and strings, from a FileObject through a 512-byte
// inline buffer or from caller-owned bytes in memory. Reads past the data
// give zero bytes and set a sticky truncation flag; no read fails. Open tags
// sit on a two-entry stack (a tag and one nested in a DefineSprite); every
// tag end is clamped to the enclosing end, so closing a tag never moves
// before its data and never past its parent. The stream holds a reference
// to its file; a memory stream's bytes stay the caller's. One thread at a
// time. StreamContext is the bounded bit reader over stored tag bytes.
#ifndef AMBREL_MOVIE_LOAD_STREAM_H
#define AMBREL_MOVIE_LOAD_STREAM_H

#include "kernel/File.h"
#include "kernel/MessageLog.h"
#include "kernel/String.h"
#include "render/Cxform.h"
#include "render/Matrix2D.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Vyx {

// Parse-control flag bits copied into a stream.
enum ParseControlFlags : UInt32 {
  kParse_TagHeaderTrace = 0x01,
  kParse_ShapeTrace = 0x10,
};

// The header of one open tag.
struct TagInfo {
  SInt32 TagCode = 0;
  SInt32 TagOffset = 0;      // position of the tag header
  SInt32 TagLength = 0;      // data length after clamping to the enclosing end
  SInt32 TagDataOffset = 0;  // position of the first data byte
};

class StreamBase : public NewOverrideBase {
 public:
  virtual ~StreamBase() {}
  virtual bool IsStream() const { return true; }
};

class Stream : public StreamBase {
 public:
  static constexpr SInt32 kInlineBufferSize = 512;
  static constexpr int kMaxTagDepth = 2;
  // Positions saturate here, leaving headroom below 2^31 so that a buffer's
  // worth of zeros read past any end cannot overflow a position.
  static constexpr SInt32 kMaxPosition = 0x7FFF0000;

  // A file stream (file may be null and bound later by Initialize). The
  // file name lives in nameHeap (null: the global heap).
  Stream(FileObject* file, Heap* nameHeap, MessageLog* log, UInt32 parseFlags);
  // A memory stream over size bytes that the caller keeps alive and
  // unchanged while the stream reads them.
  Stream(const void* buffer, SInt32 size, Heap* nameHeap, MessageLog* log, UInt32 parseFlags);
  ~Stream() override;

  // Binds a file (a reference is taken, the old file released), the log
  // and the parse-control flags; resets buffer, tags and error state. The
  // data end becomes unlimited for a file (see SetDataEnd).
  void Initialize(FileObject* file, MessageLog* log, UInt32 parseFlags);
  // Releases the file and forgets log and flags.
  void ShutDown();

  // The end of the data that top-level tags are clamped to: the movie's
  // length from its header for a file, the size for a memory stream.
  void SetDataEnd(SInt32 endPosition) { mDataEnd = endPosition < 0 ? 0 : Min(endPosition, kMaxPosition); }
  SInt32 GetDataEnd() const { return mDataEnd; }

  MessageLog* GetLog() const { return mpLog; }
  void SetLog(MessageLog* log) { mpLog = log; }
  UInt32 GetParseFlags() const { return mParseFlags; }
  bool IsParseLogEnabled() const { return (mParseFlags & kParse_TagHeaderTrace) != 0; }
  bool IsShapeLogEnabled() const { return (mParseFlags & kParse_ShapeTrace) != 0; }
  const String& GetFileName() const { return mFileName; }
  FileObject* GetFile() const { return mpFile; }

  // kMsg_Warning (LogError) and kMsg_Error (LogWarningf) to the stream's
  // log; nothing without one.
  void LogError(const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
  void LogWarningf(const char* format, ...) AMB_PRINTF_FORMAT(2, 3);

  // Sticky: some read ran past the data and got zero bytes. Cleared only
  // by Initialize.
  bool IsTruncated() const { return mTruncated; }

  // Byte reads align to the next whole byte first.
  UInt8 ReadU8();
  UInt16 ReadU16();
  UInt32 ReadU32();
  SInt8 ReadS8() { return SInt8(ReadU8()); }
  SInt16 ReadS16() { return SInt16(ReadU16()); }
  SInt32 ReadS32() { return SInt32(ReadU32()); }
  // 16.16 and 8.8 signed fixed point.
  float ReadFixed() { return float(ReadS32()) / 65536.0f; }
  float ReadFixed8() { return float(ReadS16()) / 256.0f; }

  // n bits (0-32, larger widths are taken as 32), most significant first.
  UInt32 ReadUInt(UInt32 n);
  bool ReadUInt1() { return ReadUInt(1) != 0; }
  // n bits sign-extended from bit n - 1.
  SInt32 ReadSInt(UInt32 n);
  // At most five 7-bit groups, least significant first.
  UInt32 ReadEncodedU32();

  // 0xAARRGGBB; ReadRgb sets alpha 255.
  UInt32 ReadRgb();
  UInt32 ReadRgba();
  // {x1, y1, x2, y2} = {x min, y min, x max, y max} in twips.
  void ReadRect(Render::RectF* rectOut);
  void ReadMatrix(Render::Matrix2D* matrixOut);
  void ReadCxformRgba(Render::Cxform* cxformOut);
  void ReadCxformRgb(Render::Cxform* cxformOut);

  // Length byte, then that many bytes; false (string emptied) for 0.
  bool ReadStringWithLength(String* stringOut);
  // Length byte, then a NUL-terminated copy in heap that the caller frees;
  // null for length 0 or when out of memory.
  char* ReadStringWithLength(Heap* heap);
  // Bytes up to and including a NUL, never past the innermost tag's end
  // (or the data end): a string cut there ends at it. false only when out
  // of memory.
  bool ReadString(String* stringOut);
  // Copies n bytes; bytes past the data are zeros. Answers the bytes that
  // came from the data; a negative n reads nothing.
  SInt32 ReadToBuffer(void* dest, SInt32 n);

  // Answers whether n bytes (at most the buffer capacity) are now buffered;
  // when not, the missing bytes read as zeros.
  bool PopulateBuffer(SInt32 n);
  bool EnsureByte() { return PopulateBuffer(1); }

  // Reads a tag header and pushes its end. A third nested tag is refused:
  // nothing is read, 0 (End) is answered and the matching CloseTag does
  // nothing.
  SInt32 OpenTag();
  SInt32 OpenTagInfo(TagInfo* infoOut);
  // Pops the innermost tag and moves to its end.
  void CloseTag();
  // End of the innermost open tag, 0 when none is open.
  SInt32 GetTagEndPosition() const { return mTagDepth > 0 ? mTagEnd[mTagDepth - 1] : 0; }
  int GetTagDepth() const { return mTagDepth; }
  // Bytes from the position to the innermost tag end (or the data end), at
  // least 0, and 0 once a read ran past the real end of the data: the
  // bound for counts and lengths read inside a tag.
  SInt32 GetBytesLeft() const;

  SInt32 Tell() const { return mFilePosOfBufferEnd - mBufferedSize + mBufferPos; }
  // A negative position or a failed seek leaves the stream unchanged; one
  // past kMaxPosition moves there.
  void SetPosition(SInt32 position);
  // Seeks the file to the logical position and empties the buffer, so
  // another reader may read the file directly; that caller then calls
  // SetForeign.
  void SyncFilePosition();
  void SetForeign() { mForeign = true; }
  // Drops the unread bits of the current byte; byte reads do it themselves.
  void Align() { mBitCount = 0; }

 private:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // An empty buffer takes the file's position when another reader moved it.
  void ResyncWithFile();
  void Reset();
  // Answers the end to push for a header at headerPos with data at dataPos.
  SInt32 ClampTagEnd(SInt32 code, SInt32 headerPos, SInt32 dataPos, UInt32 length);
  // Memory stream run out: the unread tail followed by zeros.
  void SwitchToZeroBuffer();
  // Memory stream: points the buffer at the caller's bytes around p.
  void SetMemoryPosition(SInt32 p);
  void MarkTruncated() { mTruncated = true; }

  Heap* mpNameHeap = nullptr;
  MessageLog* mpLog = nullptr;
  UInt32 mParseFlags = 0;
  FileObject* mpFile = nullptr;
  UInt8 mBitBuffer = 0;
  UInt32 mBitCount = 0;
  String mFileName;
  SInt32 mTagEnd[kMaxTagDepth] = {0, 0};
  int mTagDepth = 0;
  int mRefusedTags = 0;
  SInt32 mBufferPos = 0;
  SInt32 mBufferedSize = 0;
  SInt32 mFilePosOfBufferEnd = 0;
  bool mForeign = false;
  bool mTruncated = false;
  UInt8* mpBuffer;
  SInt32 mBufferCapacity;
  // The caller's bytes of a memory stream; null for a file stream.
  const UInt8* mpMemData = nullptr;
  SInt32 mMemSize = 0;
  SInt32 mDataEnd = kMaxPosition;
  UInt8 mInline[kInlineBufferSize];
};

// A bit reader over stored tag bytes. With a size (not -1) reads past it
// give zero bits, so a record cut short in stored bytes cannot overread.
struct StreamContext {
  const UInt8* pData = nullptr;
  SInt32 Size = -1;
  SInt32 ByteOffset = 0;
  UInt32 BitOffset = 0;  // bits of the current byte already used

  StreamContext() {}
  StreamContext(const UInt8* data, SInt32 size) : pData(data), Size(size) {}

  void Align() {
    if (BitOffset) {
      BitOffset = 0;
      ++ByteOffset;
    }
  }
  UInt32 ReadUInt(UInt32 n);
  SInt32 ReadSInt(UInt32 n);
  void ReadMatrix(Render::Matrix2D* matrixOut);
  void ReadCxformRgba(Render::Cxform* cxformOut);
  void ReadCxformRgb(Render::Cxform* cxformOut);

 private:
  UInt8 ByteAt(SInt32 offset) const {
    return (Size >= 0 && offset >= Size) || offset < 0 ? 0 : pData[offset];
  }
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_STREAM_H
