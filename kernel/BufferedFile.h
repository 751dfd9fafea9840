// A file that buffers the reads and writes of another file (the inner file)
// in an 8 KiB block inside the object, so that small reads and writes cost
// no system call each.
//
// The BufferedFile holds a reference to the inner file; nobody else should
// move the inner file's position while it is wrapped. Tell, Seek and the
// lengths answer the position and length as if nothing were buffered.
// Pending writes go out when the buffer fills, on Flush, on any switch to
// reading, seeking away, SetLength, Close and destruction. Reads and writes
// of a buffer's size or more go straight to the inner file. One thread.
#ifndef AMBREL_KERNEL_BUFFEREDFILE_H
#define AMBREL_KERNEL_BUFFEREDFILE_H

#include "kernel/File.h"

namespace Ambrel {

class BufferedFile : public FileObject {
 public:
  static const SInt32 kBufferSize = 8192;

  // Takes a reference to file; with null every operation fails.
  explicit BufferedFile(FileObject* file) : mpFile(file) {}
  // Writes what is pending, then releases the inner file.
  ~BufferedFile() override;

  const char* GetFilePath() override { return mpFile ? mpFile->GetFilePath() : ""; }
  bool IsValid() override { return mpFile && mpFile->IsValid(); }
  bool IsWritable() override { return mpFile && mpFile->IsWritable(); }
  SInt32 Tell() override { return FileUtil::Narrow(Tell64()); }
  SInt64 Tell64() override;
  SInt32 GetLength() override { return FileUtil::Narrow(GetLength64()); }
  SInt64 GetLength64() override;
  // The inner file's error, else kError_IOError after a failure the inner
  // file did not explain.
  SInt32 GetErrorCode() override;
  SInt32 Write(const void* buffer, SInt32 count) override;
  SInt32 Read(void* buffer, SInt32 count) override;
  SInt32 Skip(SInt32 count) override;
  SInt32 BytesAvailable() override { return FileUtil::Remaining(this); }
  bool Flush() override;
  SInt32 Seek(SInt32 offset, int origin) override { return FileUtil::Seek32(this, offset, origin); }
  SInt64 Seek64(SInt64 offset, int origin) override;
  SInt32 Rewind() override { return Seek(0, kSeek_Start); }
  bool SetLength(SInt64 length) override;
  SInt32 CopyFrom(FileObject* source, SInt32 byteCount) override;
  bool Close() override;

 private:
  // Idle: the buffer is empty and the inner position is the position.
  // Reading: mBuffer[0, mSize) holds the file from mBufferStart, the
  //   position is mBufferStart + mPos, the inner position mBufferStart + mSize.
  // Writing: mBuffer[0, mSize) waits to be written at mBufferStart, the
  //   inner position; the position is mBufferStart + mSize (mPos == mSize).
  enum Mode { kMode_Idle, kMode_Reading, kMode_Writing };

  // Writes pending bytes; true when none are left. A failure drops them
  // and leaves the file idle.
  bool FlushWrites();
  // Enters reading or writing from any mode at the present position.
  bool BeginReading();
  bool BeginWriting();
  // Moves the inner position to the position and leaves the file idle.
  bool Sync();
  void NoteFailure();

  Ptr<FileObject> mpFile;
  Mode mMode = kMode_Idle;
  SInt64 mBufferStart = 0;
  SInt32 mPos = 0;
  SInt32 mSize = 0;
  SInt32 mErrorCode = kError_None;
  UInt8 mBuffer[kBufferSize];
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_BUFFEREDFILE_H
