// A file over a C stdio stream, opened by path with the open flags (the
// same rules as a SystemFile's descriptor) or adopted from a caller's
// FILE*. The stream's own buffer does the buffering.
//
// A StdioFile closes a stream it opened, and an adopted one when asked to;
// a stream is never closed twice. Positions follow fseeko (a seek past the
// end is allowed); pending writes reach the system on Flush, GetLength,
// SetLength and Close. One thread at a time.
#ifndef AMBREL_KERNEL_STDIOFILE_H
#define AMBREL_KERNEL_STDIOFILE_H

#include "kernel/File.h"

#include <cstdio>

namespace Ambrel {

class StdioFile : public FileObject {
 public:
  StdioFile() {}
  // Opens the file; check IsValid or GetErrorCode for the outcome.
  explicit StdioFile(const char* path, SInt32 flags = kOpen_Read, SInt32 mode = kOpen_DefaultMode) {
    Open(path, flags, mode);
  }
  ~StdioFile() override;

  // Closes a stream held before, then opens path. False on failure, with
  // GetErrorCode telling why.
  bool Open(const char* path, SInt32 flags, SInt32 mode = kOpen_DefaultMode);
  // Uses file, whose access mode is read from its descriptor (read-write
  // for a stream without one); path names it. With closeWhenDone the
  // StdioFile closes it. False (and file untouched) when file is null or
  // out of memory.
  bool Adopt(FILE* file, const char* path, bool closeWhenDone);

  const char* GetFilePath() override { return mPath.ToCStr(); }
  bool IsValid() override { return mpStream != nullptr; }
  bool IsWritable() override { return mpStream && (mFlags & kOpen_Write); }
  SInt32 Tell() override { return FileUtil::Narrow(Tell64()); }
  SInt64 Tell64() override;
  SInt32 GetLength() override { return FileUtil::Narrow(GetLength64()); }
  SInt64 GetLength64() override;
  SInt32 GetErrorCode() override { return mErrorCode; }
  SInt32 Write(const void* buffer, SInt32 count) override;
  SInt32 Read(void* buffer, SInt32 count) override;
  SInt32 Skip(SInt32 count) override { return FileUtil::SkipForward(this, count); }
  SInt32 BytesAvailable() override { return FileUtil::Remaining(this); }
  bool Flush() override;
  SInt32 Seek(SInt32 offset, int origin) override { return FileUtil::Seek32(this, offset, origin); }
  SInt64 Seek64(SInt64 offset, int origin) override;
  SInt32 Rewind() override { return Seek(0, kSeek_Start); }
  bool SetLength(SInt64 length) override;
  SInt32 CopyFrom(FileObject* source, SInt32 byteCount) override;
  bool Close() override;

 private:
  // C streams need a flush or seek between a write and a read (either way).
  enum LastOp { kLast_None, kLast_Read, kLast_Write };
  bool SwitchTo(LastOp op);
  void RecordErrno(int err);

  String mPath;
  FILE* mpStream = nullptr;
  bool mCloseWhenDone = false;
  LastOp mLastOp = kLast_None;
  SInt32 mFlags = 0;
  SInt32 mErrorCode = kError_None;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_STDIOFILE_H
