/*
 * Serves reads, skips and seeks from one block of bytes by moving mPos within [0, mSize]. Close
 * only clears mOpen: later reads and seeks then fail through IsValid, while the bytes stay until
 * destruction.
 */
#include "kernel/MemoryFile.h"

#include <cstring>

namespace Ambrel {

MemoryFileObject::~MemoryFileObject() {
  if (mOwnsData) Memory::Free(const_cast<UInt8*>(mpData));
}

SInt32 MemoryFileObject::GetErrorCode() {
  return mpData && mSize > 0 && !mPath.IsEmpty() ? kError_None : kError_IOError;
}

SInt32 MemoryFileObject::Read(void* buffer, SInt32 count) {
  if (!IsValid() || count < 0 || (count > 0 && !buffer)) return -1;
  // The difference cannot wrap, because mPos never passes mSize. At the end of the file n is 0,
  // and so is the answer, not -1.
  UPInt n = Min(UPInt(count), mSize - mPos);
  std::memcpy(buffer, mpData + mPos, n);
  mPos += n;
  return SInt32(n);
}

SInt32 MemoryFileObject::Skip(SInt32 count) {
  if (!IsValid() || count < 0) return -1;
  UPInt n = Min(UPInt(count), mSize - mPos);
  mPos += n;
  return SInt32(n);
}

SInt64 MemoryFileObject::Seek64(SInt64 offset, int origin) {
  if (!IsValid()) return -1;
  SInt64 base, target;
  if (!FileUtil::SeekBase(this, origin, &base)) return -1;
  if (!FileUtil::ResolvePosition(base, offset, &target)) {
    // An overflow past the top still means "beyond the end".
    if (offset < 0) return -1;
    target = SInt64(mSize);
  }
  mPos = UPInt(Min(target, SInt64(mSize)));
  return SInt64(mPos);
}

bool MemoryFileObject::Close() {
  bool wasValid = IsValid();
  mOpen = false;
  return wasValid;
}

}  // namespace Ambrel
