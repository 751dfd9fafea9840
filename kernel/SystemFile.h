// Files of the operating system: DescriptorFile over a POSIX descriptor,
// and SystemFile, the file the loader opens by path, which delegates to a
// DescriptorFile (wrapped in a BufferedFile for kOpen_Buffered) or, after a
// failed open, to an UnopenedFile carrying the cause.
//
// A DescriptorFile owns its descriptor and closes it when closed or
// destroyed; descriptors are opened close-on-exec. Directories never open
// as files. Positions follow lseek: a seek past the end is allowed and a
// later write there leaves a zero-filled gap. One thread at a time.
#ifndef AMBREL_KERNEL_SYSTEMFILE_H
#define AMBREL_KERNEL_SYSTEMFILE_H

#include "kernel/File.h"

namespace Ambrel {

// The status of a file by path. Times are seconds since 1970.
struct FileStat {
  SInt64 ModifyTime;
  SInt64 AccessTime;
  SInt64 FileSize;
};

// The FileErrorCode for an errno value: ENOENT and ENOTDIR not found;
// EACCES, EPERM, EROFS and EISDIR access denied; ENOSPC and EDQUOT disk
// full; anything else an I/O error.
SInt32 FileErrorFromErrno(int err);
// Keeps the first failure in *errorCode: err (0 reads as EIO) mapped.
void RecordFileErrno(SInt32* errorCode, int err);
// The start of every descriptor-based open: clears *errorCode, answers the
// flags with read access added when no access bit is set (O_RDONLY is 0),
// and copies path next to owner into *pathOut; false (I/O error recorded)
// when out of memory.
bool BeginFileOpen(String* pathOut, const char* path, const void* owner, SInt32 flags,
                   SInt32* flagsOut, SInt32* errorCode);

// Opens path with open flags and creation mode as a close-on-exec
// descriptor. Returns it, or -1 with *errorCodeOut set (a directory is
// refused with kError_AccessDenied).
int OpenFileDescriptor(const char* path, SInt32 flags, SInt32 mode, SInt32* errorCodeOut);

class DescriptorFile : public FileObject {
 public:
  DescriptorFile() {}
  ~DescriptorFile() override;

  // Closes a file already open, then opens path. False on failure, with
  // GetErrorCode telling why.
  bool Open(const char* path, SInt32 flags, SInt32 mode = kOpen_DefaultMode);
  const String& GetPath() const { return mPath; }

  const char* GetFilePath() override { return mPath.ToCStr(); }
  bool IsValid() override { return mFd >= 0; }
  bool IsWritable() override { return mFd >= 0 && (mFlags & kOpen_Write); }
  SInt32 Tell() override { return FileUtil::Narrow(Tell64()); }
  SInt64 Tell64() override;
  SInt32 GetLength() override { return FileUtil::Narrow(GetLength64()); }
  SInt64 GetLength64() override;
  SInt32 GetErrorCode() override { return mErrorCode; }
  SInt32 Write(const void* buffer, SInt32 count) override;
  SInt32 Read(void* buffer, SInt32 count) override;
  SInt32 Skip(SInt32 count) override { return FileUtil::SkipForward(this, count); }
  SInt32 BytesAvailable() override { return FileUtil::Remaining(this); }
  bool Flush() override { return mFd >= 0; }
  SInt32 Seek(SInt32 offset, int origin) override { return FileUtil::Seek32(this, offset, origin); }
  SInt64 Seek64(SInt64 offset, int origin) override;
  SInt32 Rewind() override { return Seek(0, kSeek_Start); }
  bool SetLength(SInt64 length) override;
  SInt32 CopyFrom(FileObject* source, SInt32 byteCount) override;
  bool Close() override;

 private:
  // Keeps the first failure; errors of the caller's making (a negative
  // seek) are not recorded.
  void RecordErrno(int err);

  String mPath;
  int mFd = -1;
  SInt32 mFlags = 0;
  SInt32 mErrorCode = kError_None;
};

class SystemFile : public FileObject {
 public:
  SystemFile() {}
  // Opens the file; check IsValid or GetErrorCode for the outcome.
  explicit SystemFile(const char* path, SInt32 flags = kOpen_Read | kOpen_Buffered,
             SInt32 mode = kOpen_DefaultMode) {
    Open(path, flags, mode);
  }
  ~SystemFile() override {}

  // Drops the file held before, then opens path. On failure the object
  // becomes an unopened file and the answer is false.
  bool Open(const char* path, SInt32 flags = kOpen_Read | kOpen_Buffered,
            SInt32 mode = kOpen_DefaultMode);

  // Fills *statusOut; false when the file does not exist.
  static bool GetFileStat(FileStat* statusOut, const char* path);

  // Without an inner file (never opened, or out of memory) every operation
  // fails and GetErrorCode answers kError_IOError.
  const char* GetFilePath() override { return mpFile ? mpFile->GetFilePath() : ""; }
  bool IsValid() override { return mpFile && mpFile->IsValid(); }
  bool IsWritable() override { return mpFile && mpFile->IsWritable(); }
  SInt32 Tell() override { return mpFile ? mpFile->Tell() : -1; }
  SInt64 Tell64() override { return mpFile ? mpFile->Tell64() : -1; }
  SInt32 GetLength() override { return mpFile ? mpFile->GetLength() : -1; }
  SInt64 GetLength64() override { return mpFile ? mpFile->GetLength64() : -1; }
  SInt32 GetErrorCode() override { return mpFile ? mpFile->GetErrorCode() : kError_IOError; }
  SInt32 Write(const void* buffer, SInt32 count) override {
    return mpFile ? mpFile->Write(buffer, count) : -1;
  }
  SInt32 Read(void* buffer, SInt32 count) override { return mpFile ? mpFile->Read(buffer, count) : -1; }
  SInt32 Skip(SInt32 count) override { return mpFile ? mpFile->Skip(count) : -1; }
  SInt32 BytesAvailable() override { return mpFile ? mpFile->BytesAvailable() : 0; }
  bool Flush() override { return mpFile && mpFile->Flush(); }
  SInt32 Seek(SInt32 offset, int origin) override { return mpFile ? mpFile->Seek(offset, origin) : -1; }
  SInt64 Seek64(SInt64 offset, int origin) override {
    return mpFile ? mpFile->Seek64(offset, origin) : -1;
  }
  SInt32 Rewind() override { return mpFile ? mpFile->Rewind() : -1; }
  bool SetLength(SInt64 length) override { return mpFile && mpFile->SetLength(length); }
  SInt32 CopyFrom(FileObject* source, SInt32 byteCount) override {
    return mpFile && source != this ? mpFile->CopyFrom(source, byteCount) : -1;
  }
  bool Close() override { return mpFile && mpFile->Close(); }

 private:
  Ptr<FileObject> mpFile;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_SYSTEMFILE_H
