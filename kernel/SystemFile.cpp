#include "kernel/SystemFile.h"

#include "kernel/BufferedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ambrel {

static_assert(sizeof(off_t) >= 8, "the file classes need 64-bit file offsets");

SInt32 FileErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kError_None;
    case ENOENT:
    case ENOTDIR:
      return kError_FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kError_AccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kError_DiskFull;
    default:
      return kError_IOError;
  }
}

int OpenFileDescriptor(const char* path, SInt32 flags, SInt32 mode, SInt32* errorCodeOut) {
  if (!path) {
    *errorCodeOut = kError_FileNotFound;
    return -1;
  }
  int oflags = O_CLOEXEC | O_NOCTTY;
  switch (flags & kOpen_ReadWrite) {
    case kOpen_Write:
      oflags |= O_WRONLY;
      break;
    case kOpen_ReadWrite:
      oflags |= O_RDWR;
      break;
    default:
      oflags |= O_RDONLY;
      break;
  }
  if (flags & kOpen_Truncate) oflags |= O_TRUNC;
  if (flags & kOpen_Create) oflags |= O_CREAT;
  if ((flags & kOpen_CreateOnly) == kOpen_CreateOnly) oflags |= O_EXCL;
  // Non-blocking for the open only, so that a path naming a FIFO without a
  // writer cannot stall the caller.
  int fd;
  do {
    fd = ::open(path, oflags | O_NONBLOCK, mode_t(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *errorCodeOut = FileErrorFromErrno(errno);
    return -1;
  }
  struct stat st;
  int statusFlags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    *errorCodeOut = FileErrorFromErrno(errno);
    ::close(fd);
    return -1;
  }
  // Linux opens directories for reading; their reads would fail later.
  if (S_ISDIR(st.st_mode)) {
    *errorCodeOut = kError_AccessDenied;
    ::close(fd);
    return -1;
  }
  *errorCodeOut = kError_None;
  return fd;
}

// DescriptorFile

DescriptorFile::~DescriptorFile() {
  if (mFd >= 0) ::close(mFd);
}

void RecordFileErrno(SInt32* errorCode, int err) {
  if (*errorCode == kError_None) *errorCode = FileErrorFromErrno(err ? err : EIO);
}

bool BeginFileOpen(String* pathOut, const char* path, const void* owner, SInt32 flags,
                   SInt32* flagsOut, SInt32* errorCode) {
  *errorCode = kError_None;
  *flagsOut = (flags & kOpen_ReadWrite) ? flags : (flags | kOpen_Read);
  if (!FileUtil::CopyPathNear(pathOut, path, owner)) {
    *errorCode = kError_IOError;
    return false;
  }
  return true;
}

void DescriptorFile::RecordErrno(int err) { RecordFileErrno(&mErrorCode, err); }

bool DescriptorFile::Open(const char* path, SInt32 flags, SInt32 mode) {
  Close();
  if (!BeginFileOpen(&mPath, path, this, flags, &mFlags, &mErrorCode)) return false;
  SInt32 error = kError_None;
  mFd = OpenFileDescriptor(path, flags, mode, &error);
  mErrorCode = error;
  return mFd >= 0;
}

SInt64 DescriptorFile::Tell64() {
  if (mFd < 0) return -1;
  off_t r = ::lseek(mFd, 0, SEEK_CUR);
  if (r < 0) RecordErrno(errno);
  return r < 0 ? -1 : SInt64(r);
}

SInt64 DescriptorFile::GetLength64() {
  if (mFd < 0) return -1;
  struct stat st;
  if (::fstat(mFd, &st) != 0) {
    RecordErrno(errno);
    return -1;
  }
  return SInt64(st.st_size);
}

SInt32 DescriptorFile::Write(const void* buffer, SInt32 count) {
  if (mFd < 0 || !(mFlags & kOpen_Write) || count < 0 || (count > 0 && !buffer)) return -1;
  const UInt8* p = static_cast<const UInt8*>(buffer);
  SInt32 done = 0;
  while (done < count) {
    ssize_t n = ::write(mFd, p + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      RecordErrno(n < 0 ? errno : EIO);
      return done ? done : -1;
    }
    done += SInt32(n);
  }
  return done;
}

SInt32 DescriptorFile::Read(void* buffer, SInt32 count) {
  if (mFd < 0 || !(mFlags & kOpen_Read) || count < 0 || (count > 0 && !buffer)) return -1;
  UInt8* p = static_cast<UInt8*>(buffer);
  SInt32 done = 0;
  // Pipes and devices may deliver less than asked before the end.
  while (done < count) {
    ssize_t n = ::read(mFd, p + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      RecordErrno(errno);
      return done ? done : -1;
    }
    if (n == 0) break;
    done += SInt32(n);
  }
  return done;
}

SInt64 DescriptorFile::Seek64(SInt64 offset, int origin) {
  if (mFd < 0) return -1;
  int whence;
  if (!FileUtil::ToWhence(origin, offset, &whence)) return -1;
  off_t r = ::lseek(mFd, off_t(offset), whence);
  if (r < 0) {
    // A negative or overflowing target is the caller's mistake, not the
    // file's.
    if (errno != EINVAL && errno != EOVERFLOW) RecordErrno(errno);
    return -1;
  }
  return SInt64(r);
}

bool DescriptorFile::SetLength(SInt64 length) {
  if (!IsWritable() || length < 0) return false;
  int r;
  do {
    r = ::ftruncate(mFd, off_t(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    RecordErrno(errno);
    return false;
  }
  return true;
}

SInt32 DescriptorFile::CopyFrom(FileObject* source, SInt32 byteCount) {
  if (!IsWritable()) return -1;
  return FileUtil::Copy(this, source, byteCount);
}

bool DescriptorFile::Close() {
  if (mFd < 0) return false;
  int r = ::close(mFd);
  mFd = -1;
  // On Linux the descriptor is gone even when close reports EINTR.
  if (r != 0 && errno != EINTR) {
    RecordErrno(errno);
    return false;
  }
  return true;
}

// SystemFile

bool SystemFile::Open(const char* path, SInt32 flags, SInt32 mode) {
  mpFile.Clear();
  Heap* heap = Memory::HeapOrGlobal(this);
  Ptr<DescriptorFile> file = Ptr<DescriptorFile>::Adopt(new (heap) DescriptorFile());
  if (!file) return false;
  if (!file->Open(path, flags, mode)) {
    mpFile = Ptr<FileObject>::Adopt(new (heap) UnopenedFile(file->GetPath(), file->GetErrorCode()));
    return false;
  }
  if (flags & kOpen_Buffered) {
    // Without memory for the buffer the file still works, unbuffered.
    mpFile = Ptr<FileObject>::Adopt(new (heap) BufferedFile(file.Get()));
    if (mpFile) return true;
  }
  mpFile = file;
  return true;
}

bool SystemFile::GetFileStat(FileStat* statusOut, const char* path) {
  if (!statusOut || !path) return false;
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  statusOut->ModifyTime = SInt64(st.st_mtime);
  statusOut->AccessTime = SInt64(st.st_atime);
  statusOut->FileSize = SInt64(st.st_size);
  return true;
}

}  // namespace Ambrel
