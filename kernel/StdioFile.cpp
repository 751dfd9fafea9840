/*
 * Carries file calls over to a C stdio stream and keeps errno failures as a stored error code.
 * Open or Adopt supplies the stream and the access flags that Read and Write test, and Close gives
 * it up. Read and Write first pass through SwitchTo, which compares mLastOp with the new
 * direction; a successful Seek64 or SetLength resets mLastOp, since its own seek already separates
 * the two directions.
 */
#include "kernel/StdioFile.h"

#include "kernel/SystemFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ambrel {

StdioFile::~StdioFile() {
  if (mpStream) Close();
}

void StdioFile::RecordErrno(int err) { RecordFileErrno(&mErrorCode, err); }

bool StdioFile::Open(const char* path, SInt32 flags, SInt32 mode) {
  // The old stream goes first, so a failed open leaves the object without a stream.
  if (mpStream) Close();
  if (!BeginFileOpen(&mPath, path, this, flags, &mFlags, &mErrorCode)) return false;
  SInt32 error = kError_None;
  int fd = OpenFileDescriptor(path, flags, mode, &error);
  if (fd < 0) {
    mErrorCode = error;
    return false;
  }
  // fdopen does not truncate; the open already applied every flag.
  const char* streamMode = "rb";
  // Compared with the whole mask, because a plain nonzero test would also accept a file opened for
  // one direction only.
  if ((mFlags & kOpen_ReadWrite) == kOpen_ReadWrite)
    streamMode = "r+b";
  else if (mFlags & kOpen_Write)
    streamMode = "wb";
  FILE* stream = ::fdopen(fd, streamMode);
  if (!stream) {
    // errno is read before close, which may overwrite it.
    mErrorCode = FileErrorFromErrno(errno);
    ::close(fd);
    return false;
  }
  mpStream = stream;
  mCloseWhenDone = true;
  mLastOp = kLast_None;
  return true;
}

bool StdioFile::Adopt(FILE* file, const char* path, bool closeWhenDone) {
  if (!file) return false;
  String name;
  // The name is copied before anything changes: if that fails, the stream held before stays in
  // use.
  if (!FileUtil::CopyPathNear(&name, path, this)) return false;
  // Adopting the stream already held must not close it; its error code and last direction stay as
  // well.
  if (file != mpStream) {
    if (mpStream) Close();
    mpStream = file;
    mLastOp = kLast_None;
    mErrorCode = kError_None;
  }
  mPath = static_cast<String&&>(name);
  mCloseWhenDone = closeWhenDone;
  mFlags = kOpen_ReadWrite;
  int fd = ::fileno(file);
  int statusFlags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (statusFlags >= 0) {
    // The access mode is a small number under O_ACCMODE, not a set of bits, and O_RDONLY is
    // commonly 0, so it has to be compared.
    if ((statusFlags & O_ACCMODE) == O_RDONLY) mFlags = kOpen_Read;
    if ((statusFlags & O_ACCMODE) == O_WRONLY) mFlags = kOpen_Write;
  }
  return true;
}

bool StdioFile::SwitchTo(LastOp op) {
  // Seeking by 0 keeps the position yet satisfies the C rule. Read, Read, Write seeks once, before
  // the Write. On failure mLastOp stays, so the next call tries the seek again.
  if (mLastOp != kLast_None && mLastOp != op && ::fseeko(mpStream, 0, SEEK_CUR) != 0) {
    RecordErrno(errno);
    ::clearerr(mpStream);
    return false;
  }
  mLastOp = op;
  return true;
}

SInt64 StdioFile::Tell64() {
  if (!mpStream) return -1;
  off_t r = ::ftello(mpStream);
  if (r < 0) RecordErrno(errno);
  return r < 0 ? -1 : SInt64(r);
}

SInt64 StdioFile::GetLength64() {
  if (!mpStream) return -1;
  // fstat does not see bytes still in the stream's buffer: with 100 bytes on disk and 20 appended
  // but unflushed it would report 100.
  if (mLastOp == kLast_Write && ::fflush(mpStream) != 0) {
    RecordErrno(errno);
    ::clearerr(mpStream);
    return -1;
  }
  int fd = ::fileno(mpStream);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      RecordErrno(errno);
      return -1;
    }
    return SInt64(st.st_size);
  }
  // A stream without a descriptor (over memory) tells its end by seeking.
  off_t pos = ::ftello(mpStream);
  if (pos < 0 || ::fseeko(mpStream, 0, SEEK_END) != 0) return -1;
  off_t end = ::ftello(mpStream);
  ::fseeko(mpStream, pos, SEEK_SET);
  mLastOp = kLast_None;
  return end < 0 ? -1 : SInt64(end);
}

SInt32 StdioFile::Read(void* buffer, SInt32 count) {
  if (!mpStream || !(mFlags & kOpen_Read) || count < 0 || (count > 0 && !buffer)) return -1;
  if (count == 0) return 0;
  if (!SwitchTo(kLast_Read)) return -1;
  // A stale end-of-file mark would hide bytes appended since.
  ::clearerr(mpStream);
  size_t n = ::fread(buffer, 1, size_t(count), mpStream);
  // A short count without an error is the end of the file. If 40 of 100 bytes arrive before an
  // error, the result is 40 and the error code is set; -1 is for an error with nothing read.
  if (n < size_t(count) && ::ferror(mpStream)) {
    RecordErrno(errno);
    ::clearerr(mpStream);
    if (n == 0) return -1;
  }
  return SInt32(n);
}

SInt32 StdioFile::Write(const void* buffer, SInt32 count) {
  if (!IsWritable() || count < 0 || (count > 0 && !buffer)) return -1;
  if (count == 0) return 0;
  if (!SwitchTo(kLast_Write)) return -1;
  size_t n = ::fwrite(buffer, 1, size_t(count), mpStream);
  if (n < size_t(count)) {
    RecordErrno(errno);
    ::clearerr(mpStream);
    if (n == 0) return -1;
  }
  return SInt32(n);
}

bool StdioFile::Flush() {
  if (!mpStream) return false;
  if (::fflush(mpStream) != 0) {
    RecordErrno(errno);
    ::clearerr(mpStream);
    return false;
  }
  return true;
}

SInt64 StdioFile::Seek64(SInt64 offset, int origin) {
  if (!mpStream) return -1;
  int whence;
  if (!FileUtil::ToWhence(origin, offset, &whence)) return -1;
  if (::fseeko(mpStream, off_t(offset), whence) != 0) {
    // A target position that is invalid or too large fails the call but is not kept as an error of
    // the file.
    if (errno != EINVAL && errno != EOVERFLOW) RecordErrno(errno);
    ::clearerr(mpStream);
    return -1;
  }
  mLastOp = kLast_None;
  return Tell64();
}

bool StdioFile::SetLength(SInt64 length) {
  if (!IsWritable() || length < 0) return false;
  int fd = ::fileno(mpStream);
  // Pending bytes must go out first; written after the cut, they could lengthen the file again.
  if (fd < 0 || !Flush()) return false;
  if (::ftruncate(fd, off_t(length)) != 0) {
    RecordErrno(errno);
    return false;
  }
  // Drops read-ahead that may lie past the new end.
  if (::fseeko(mpStream, 0, SEEK_CUR) != 0) {
    RecordErrno(errno);
    return false;
  }
  mLastOp = kLast_None;
  return true;
}

SInt32 StdioFile::CopyFrom(FileObject* source, SInt32 byteCount) {
  if (!IsWritable()) return -1;
  return FileUtil::Copy(this, source, byteCount);
}

bool StdioFile::Close() {
  if (!mpStream) return false;
  FILE* stream = mpStream;
  // Cleared before closing, so that a failed fclose is never repeated on the same stream.
  mpStream = nullptr;
  mLastOp = kLast_None;
  int r = mCloseWhenDone ? ::fclose(stream) : ::fflush(stream);
  if (r != 0) {
    RecordErrno(errno);
    // After fclose the stream must not be touched, even when it failed.
    if (!mCloseWhenDone) ::clearerr(stream);
    return false;
  }
  return true;
}

}  // namespace Ambrel
