// A read-only file over bytes in memory, named by a path for messages.
//
// The borrowing form never copies or frees the bytes: the caller keeps them
// alive and unchanged while the file lives (it may live on the stack). The
// adopting form owns a block allocated from a kernel heap and frees it with
// Memory::Free on destruction. The file is valid only with bytes, a size
// above 0 and a non-empty path. Seeks are clamped to [0, size], so the
// position never passes the end. One thread at a time.
#ifndef AMBREL_KERNEL_MEMORYFILE_H
#define AMBREL_KERNEL_MEMORYFILE_H

#include "kernel/File.h"

namespace Ambrel {

class MemoryFileObject : public FileObject {
 public:
  enum DataOwnership { kBorrowData, kAdoptData };

  // path is shared, not copied. With kAdoptData, data is a heap block that
  // the file frees, even when the file is not valid.
  MemoryFileObject(const String& path, const void* data, UPInt size,
                   DataOwnership ownership = kBorrowData)
      : mPath(path), mpData(static_cast<const UInt8*>(data)), mSize(data ? size : 0),
        mOwnsData(ownership == kAdoptData) {}
  ~MemoryFileObject() override;

  const UInt8* GetData() const { return mpData; }
  UPInt GetSize() const { return mSize; }

  const char* GetFilePath() override { return mPath.ToCStr(); }
  bool IsValid() override { return mOpen && mpData && mSize > 0 && !mPath.IsEmpty(); }
  bool IsWritable() override { return false; }
  SInt32 Tell() override { return FileUtil::Narrow(Tell64()); }
  SInt64 Tell64() override { return IsValid() ? SInt64(mPos) : -1; }
  SInt32 GetLength() override { return FileUtil::Narrow(GetLength64()); }
  SInt64 GetLength64() override { return IsValid() ? SInt64(mSize) : -1; }
  // kError_IOError for a file that was never valid; 0 otherwise, also
  // after Close.
  SInt32 GetErrorCode() override;
  SInt32 Write(const void*, SInt32) override { return -1; }
  SInt32 Read(void* buffer, SInt32 count) override;
  SInt32 Skip(SInt32 count) override;
  SInt32 BytesAvailable() override { return FileUtil::Remaining(this); }
  bool Flush() override { return IsValid(); }
  SInt32 Seek(SInt32 offset, int origin) override { return FileUtil::Seek32(this, offset, origin); }
  // A target past the end moves to the end; a negative one fails.
  SInt64 Seek64(SInt64 offset, int origin) override;
  SInt32 Rewind() override { return Seek(0, kSeek_Start); }
  bool SetLength(SInt64) override { return false; }
  SInt32 CopyFrom(FileObject*, SInt32) override { return -1; }
  bool Close() override;

 private:
  String mPath;
  const UInt8* mpData;
  UPInt mSize;
  UPInt mPos = 0;
  bool mOwnsData;
  bool mOpen = true;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_MEMORYFILE_H
