// The file interface shared by every byte source and sink the player reads
// movies, images and saved data through, with its open flags, error codes
// and the placeholder file that stands for a failed open.
//
// Files are counted objects: whoever creates one holds the first reference
// and the last release closes it. One file object is used by one thread at
// a time; references may pass between threads. Positions and lengths are
// bytes; the 32-bit queries answer -1 where the true value does not fit.
#ifndef AMBREL_KERNEL_FILE_H
#define AMBREL_KERNEL_FILE_H

#include "kernel/RefCount.h"
#include "kernel/String.h"

namespace Ambrel {

// Open flags.
enum FileOpenFlags : SInt32 {
  kOpen_Read = 0x01,
  kOpen_Write = 0x02,
  kOpen_ReadWrite = 0x03,
  kOpen_Truncate = 0x04,
  kOpen_Create = 0x08,
  // Create and fail when the file already exists.
  kOpen_CreateOnly = 0x18,
  // Reads and writes go through a BufferedFile.
  kOpen_Buffered = 0x20,
};

// Permission bits for files that an open creates (0666 before the umask).
constexpr SInt32 kOpen_DefaultMode = 438;

// GetErrorCode values; 0 while the file is usable.
enum FileErrorCode : SInt32 {
  kError_None = 0,
  kError_FileNotFound = 0x1001,
  kError_AccessDenied = 0x1002,
  kError_IOError = 0x1003,
  kError_DiskFull = 0x1004,
};

// Seek origins.
enum FileSeekOrigin : int {
  kSeek_Start = 0,
  kSeek_Current = 1,
  kSeek_End = 2,
};

class FileObject : public RefCounted {
 public:
  ~FileObject() override {}

  // The path the file was opened with (a name for memory files); never
  // null, valid while the file lives.
  virtual const char* GetFilePath() = 0;
  // True while the file is open and usable.
  virtual bool IsValid() = 0;
  // True when Write and SetLength may succeed.
  virtual bool IsWritable() = 0;

  // The current position; -1 when closed or when it passes 2^31 - 1.
  virtual SInt32 Tell() = 0;
  // The current position; -1 when closed.
  virtual SInt64 Tell64() = 0;
  // The length in bytes; -1 when closed or when it passes 2^31 - 1.
  virtual SInt32 GetLength() = 0;
  virtual SInt64 GetLength64() = 0;
  // One of FileErrorCode: 0 while usable, else the cause of the first
  // failure (of the open, or of a later read, write or flush).
  virtual SInt32 GetErrorCode() = 0;

  // buffer holds count bytes (host byte order: callers encode). Returns the
  // bytes written (fewer only after an error) or -1 when nothing could be
  // written; a negative count fails.
  virtual SInt32 Write(const void* buffer, SInt32 count) = 0;
  // buffer has room for count bytes. Returns the bytes read into it: fewer
  // at the end of the file, 0 at the end or for count 0, -1 on failure.
  virtual SInt32 Read(void* buffer, SInt32 count) = 0;
  // Moves forward by count bytes, never past the end of the file. Returns
  // the bytes skipped, or -1 for a negative count or a closed file.
  virtual SInt32 Skip(SInt32 count) = 0;
  // Length minus position: 0 at or past the end or when closed, at most
  // 2^31 - 1.
  virtual SInt32 BytesAvailable() = 0;
  // Hands buffered writes on to the system; false when that failed.
  virtual bool Flush() = 0;

  // origin is a FileSeekOrigin. Returns the new position, or -1 (position
  // unchanged) for an unknown origin, a negative result, or a result that
  // does not fit the return type.
  virtual SInt32 Seek(SInt32 offset, int origin) = 0;
  virtual SInt64 Seek64(SInt64 offset, int origin) = 0;
  // Seek(0, kSeek_Start): 0, or -1 on failure.
  virtual SInt32 Rewind() = 0;
  // Cuts or extends (with zero bytes) the file to length bytes; the
  // position stays. False when not writable or on failure.
  virtual bool SetLength(SInt64 length) = 0;
  // Reads up to byteCount bytes from source's position and writes them at
  // this file's position; stops early at source's end. Returns the bytes
  // copied, or -1 when nothing could be copied because of an error (a null
  // or identical source, a negative count, a read or write failure).
  virtual SInt32 CopyFrom(FileObject* source, SInt32 byteCount) = 0;
  // Flushes and closes; later operations fail. False when the file was
  // not open or the final flush or close failed.
  virtual bool Close() = 0;
};

// A file that failed to open: every operation fails, GetErrorCode answers
// the cause and GetFilePath the path that was asked for.
class UnopenedFile : public FileObject {
 public:
  // path is shared, not copied.
  UnopenedFile(const String& path, SInt32 errorCode) : mPath(path), mErrorCode(errorCode) {}

  const char* GetFilePath() override { return mPath.ToCStr(); }
  bool IsValid() override { return false; }
  bool IsWritable() override { return false; }
  SInt32 Tell() override { return -1; }
  SInt64 Tell64() override { return -1; }
  SInt32 GetLength() override { return -1; }
  SInt64 GetLength64() override { return -1; }
  SInt32 GetErrorCode() override { return mErrorCode; }
  SInt32 Write(const void*, SInt32) override { return -1; }
  SInt32 Read(void*, SInt32) override { return -1; }
  SInt32 Skip(SInt32) override { return -1; }
  SInt32 BytesAvailable() override { return 0; }
  bool Flush() override { return false; }
  SInt32 Seek(SInt32, int) override { return -1; }
  SInt64 Seek64(SInt64, int) override { return -1; }
  SInt32 Rewind() override { return -1; }
  bool SetLength(SInt64) override { return false; }
  SInt32 CopyFrom(FileObject*, SInt32) override { return -1; }
  bool Close() override { return false; }

 private:
  String mPath;
  SInt32 mErrorCode;
};

// Helpers for implementations of FileObject.
namespace FileUtil {

// v as a 32-bit answer: -1 when negative or above 2^31 - 1.
inline SInt32 Narrow(SInt64 v) { return v < 0 || v > 0x7FFFFFFF ? -1 : SInt32(v); }

// base + offset into *resultOut; false when the sum overflows or is
// negative.
bool ResolvePosition(SInt64 base, SInt64 offset, SInt64* resultOut);

// The position an origin (kSeek_*) measures from: 0, the file's Tell64 or
// its GetLength64; false for an unknown origin or a failed query.
bool SeekBase(FileObject* file, int origin, SInt64* baseOut);

// The lseek / fseeko whence of an origin; false for an unknown origin and
// for a negative offset from the start.
bool ToWhence(int origin, SInt64 offset, int* whenceOut);

// The 32-bit Seek over file's Seek64: a result above 2^31 - 1 is undone
// and answers -1.
SInt32 Seek32(FileObject* file, SInt32 offset, int origin);

// Skip over Tell64, GetLength64 and Seek64: count < 0 fails, the move
// stops at the end of the file.
SInt32 SkipForward(FileObject* file, SInt32 count);

// BytesAvailable over Tell64 and GetLength64.
SInt32 Remaining(FileObject* file);

// CopyFrom through a bounce buffer on the stack: Read from source, Write to
// dest, until byteCount bytes moved or source ends.
SInt32 Copy(FileObject* dest, FileObject* source, SInt32 byteCount);

// Sets *pathOut to a copy of path (null as empty) held in the heap that
// owns owner; false when out of memory.
bool CopyPathNear(String* pathOut, const char* path, const void* owner);

}  // namespace FileUtil

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_FILE_H
