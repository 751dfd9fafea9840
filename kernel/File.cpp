/*
 * Position arithmetic, skipping and copying written purely against the FileObject interface, with
 * no state kept between calls. BufferedFile passes itself in, so its buffered position and length
 * are the ones used.
 */
#include "kernel/File.h"

#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace FileUtil {

namespace {
// Large enough to keep the number of calls small, small enough for any
// thread's stack.
const SInt32 kCopyChunkSize = 4096;
}  // namespace

bool ResolvePosition(SInt64 base, SInt64 offset, SInt64* resultOut) {
  SInt64 r;
  // Base 100 with offset -101 is refused, as is a sum past 64 bits; resultOut is then left
  // untouched.
  if (__builtin_add_overflow(base, offset, &r) || r < 0) return false;
  *resultOut = r;
  return true;
}

bool SeekBase(FileObject* file, int origin, SInt64* baseOut) {
  switch (origin) {
    case kSeek_Start:
      *baseOut = 0;
      return true;
    case kSeek_Current:
      *baseOut = file->Tell64();
      return *baseOut >= 0;
    case kSeek_End:
      *baseOut = file->GetLength64();
      return *baseOut >= 0;
    default:
      return false;
  }
}

bool ToWhence(int origin, SInt64 offset, int* whenceOut) {
  switch (origin) {
    case kSeek_Start:
      *whenceOut = SEEK_SET;
      return offset >= 0;
    case kSeek_Current:
      *whenceOut = SEEK_CUR;
      return true;
    case kSeek_End:
      *whenceOut = SEEK_END;
      return true;
    default:
      return false;
  }
}

SInt32 Seek32(FileObject* file, SInt32 offset, int origin) {
  if (origin == kSeek_Start) return Narrow(file->Seek64(offset, kSeek_Start));
  SInt64 old = file->Tell64();
  if (old < 0) return -1;
  SInt64 r = file->Seek64(offset, origin);
  if (r < 0) return -1;
  if (r > 0x7FFFFFFF) {
    // The 64-bit seek has already moved the file, so it is put back before failing: from
    // 2147483000, an offset of 1000 passes the 32-bit limit.
    file->Seek64(old, kSeek_Start);
    return -1;
  }
  return SInt32(r);
}

SInt32 SkipForward(FileObject* file, SInt32 count) {
  if (count < 0) return -1;
  SInt64 pos = file->Tell64();
  SInt64 length = file->GetLength64();
  if (pos < 0 || length < 0) return -1;
  // Stops at the end: at 90 of 100, a count of 25 skips 10. A position already past the end stays
  // put and answers 0.
  SInt64 n = length > pos ? Min<SInt64>(count, length - pos) : 0;
  if (n == 0) return 0;
  return file->Seek64(pos + n, kSeek_Start) < 0 ? -1 : SInt32(n);
}

SInt32 Remaining(FileObject* file) {
  SInt64 pos = file->Tell64();
  SInt64 length = file->GetLength64();
  if (pos < 0 || length <= pos) return 0;
  return SInt32(Min<SInt64>(length - pos, 0x7FFFFFFF));
}

SInt32 Copy(FileObject* dest, FileObject* source, SInt32 byteCount) {
  if (!source || source == dest || byteCount < 0) return -1;
  UInt8 chunk[kCopyChunkSize];
  SInt32 copied = 0;
  while (copied < byteCount) {
    SInt32 want = Min(byteCount - copied, kCopyChunkSize);
    SInt32 got = source->Read(chunk, want);
    if (got < 0) return copied ? copied : -1;
    if (got == 0) break;
    SInt32 put = dest->Write(chunk, got);
    if (put > 0) copied += put;
    // After a short write the source already stands past the whole chunk, while the result counts
    // only the bytes written.
    if (put != got) return copied ? copied : -1;
  }
  return copied;
}

bool CopyPathNear(String* pathOut, const char* path, const void* owner) {
  UPInt size = path ? std::strlen(path) : 0;
  alignas(String) unsigned char raw[sizeof(String)];
  String* local = reinterpret_cast<String*>(raw);
  String::InitEmptyInHeap(local, Memory::HeapOrGlobal(owner));
  local->Assign(path, size);
  // A size mismatch means the copy did not succeed; pathOut then keeps its old value. The raw
  // storage needs the explicit destructor call on both outcomes.
  bool ok = local->GetSize() == size;
  if (ok) *pathOut = static_cast<String&&>(*local);
  local->~String();
  return ok;
}

}  // namespace FileUtil
}  // namespace Ambrel
