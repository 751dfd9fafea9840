/*
 * Serves reads and writes from one block, with mMode telling which direction holds it. Read and
 * Write enter through BeginReading or BeginWriting, which settle the other direction's bytes and
 * bring mBufferStart in line with the inner position. Seeks away from pending bytes, length
 * changes and closing flush first. A failed flush falls back to idle, where Tell64 asks the inner
 * file again.
 */
#include "kernel/BufferedFile.h"

#include <cstring>

namespace Ambrel {

BufferedFile::~BufferedFile() {
  // The result is lost here, so a caller that must know whether the last bytes were written calls
  // Flush or Close first.
  if (mpFile) FlushWrites();
}

void BufferedFile::NoteFailure() {
  // Keeps a general error only when the inner file reports none, as may happen after a short
  // write; nothing here clears it again.
  if (mErrorCode == kError_None && mpFile->GetErrorCode() == kError_None) mErrorCode = kError_IOError;
}

SInt32 BufferedFile::GetErrorCode() {
  if (!mpFile) return kError_IOError;
  SInt32 inner = mpFile->GetErrorCode();
  return inner != kError_None ? inner : mErrorCode;
}

bool BufferedFile::FlushWrites() {
  if (mMode != kMode_Writing || mSize == 0) return true;
  SInt32 n = mpFile->Write(mBuffer, mSize);
  if (n == mSize) {
    mBufferStart += n;
    mPos = mSize = 0;
    return true;
  }
  NoteFailure();
  mMode = kMode_Idle;
  mPos = mSize = 0;
  return false;
}

bool BufferedFile::BeginReading() {
  if (mMode == kMode_Reading) return true;
  if (mMode == kMode_Writing) {
    // A completed flush leaves mBufferStart at the inner position, so only the idle case has to
    // ask for it.
    if (!FlushWrites()) return false;
  } else {
    SInt64 pos = mpFile->Tell64();
    if (pos < 0) return false;
    mBufferStart = pos;
  }
  mMode = kMode_Reading;
  mPos = mSize = 0;
  return true;
}

bool BufferedFile::BeginWriting() {
  if (mMode == kMode_Writing) return true;
  SInt64 pos;
  if (mMode == kMode_Reading) {
    pos = mBufferStart + mPos;
    // Reading ahead has put the inner file past the position: with start 0, mSize 100 and mPos 30
    // it stands at 100 and must return to 30, or writes would land 70 bytes too far.
    if (mPos != mSize && mpFile->Seek64(pos, kSeek_Start) != pos) return false;
  } else {
    pos = mpFile->Tell64();
    if (pos < 0) return false;
  }
  mMode = kMode_Writing;
  mBufferStart = pos;
  mPos = mSize = 0;
  return true;
}

bool BufferedFile::Sync() {
  if (mMode == kMode_Writing) {
    if (!FlushWrites()) return false;
  } else if (mMode == kMode_Reading && mPos != mSize) {
    SInt64 pos = mBufferStart + mPos;
    if (mpFile->Seek64(pos, kSeek_Start) != pos) return false;
  }
  mMode = kMode_Idle;
  mPos = mSize = 0;
  return true;
}

SInt64 BufferedFile::Tell64() {
  if (!IsValid()) return -1;
  if (mMode == kMode_Idle) return mpFile->Tell64();
  return mBufferStart + mPos;
}

SInt64 BufferedFile::GetLength64() {
  if (!IsValid()) return -1;
  SInt64 length = mpFile->GetLength64();
  if (length < 0) return -1;
  // Pending bytes matter only where they reach past the inner end: with length 100, 30 bytes
  // waiting at 90 give 120, but at 50 still 100.
  if (mMode == kMode_Writing) length = Max(length, mBufferStart + mSize);
  return length;
}

SInt32 BufferedFile::Read(void* buffer, SInt32 count) {
  if (!IsValid() || count < 0 || (count > 0 && !buffer)) return -1;
  if (count == 0) return 0;
  if (!BeginReading()) return -1;
  UInt8* out = static_cast<UInt8*>(buffer);
  SInt32 done = Min(count, mSize - mPos);
  std::memcpy(out, mBuffer + mPos, size_t(done));
  mPos += done;
  if (done == count) return done;

  // The buffer is used up: the inner position is the position.
  SInt32 rest = count - done;
  mBufferStart += mSize;
  mPos = mSize = 0;
  // With 500 bytes buffered, a read of 10000 leaves 9500 and bypasses the buffer; a read of 600
  // leaves 100 and refills it. Either way the inner file is asked once, so a short inner read can
  // give a short result.
  if (rest >= kBufferSize) {
    SInt32 n = mpFile->Read(out + done, rest);
    if (n < 0) {
      NoteFailure();
      return done ? done : -1;
    }
    mBufferStart += n;
    return done + n;
  }
  SInt32 n = mpFile->Read(mBuffer, kBufferSize);
  if (n < 0) {
    NoteFailure();
    return done ? done : -1;
  }
  mSize = n;
  SInt32 take = Min(rest, mSize);
  std::memcpy(out + done, mBuffer, size_t(take));
  mPos = take;
  return done + take;
}

SInt32 BufferedFile::Write(const void* buffer, SInt32 count) {
  if (!IsWritable() || count < 0 || (count > 0 && !buffer)) return -1;
  if (count == 0) return 0;
  if (!BeginWriting()) return -1;
  if (count > kBufferSize - mSize) {
    if (!FlushWrites()) return -1;
    if (count >= kBufferSize) {
      SInt32 n = mpFile->Write(buffer, count);
      if (n > 0) mBufferStart += n;
      if (n != count) {
        NoteFailure();
        mMode = kMode_Idle;
      }
      return n;
    }
  }
  std::memcpy(mBuffer + mSize, buffer, size_t(count));
  mSize += count;
  mPos = mSize;
  return count;
}

SInt32 BufferedFile::Skip(SInt32 count) {
  if (!IsValid() || count < 0) return -1;
  if (mMode == kMode_Reading && count <= mSize - mPos) {
    mPos += count;
    return count;
  }
  return FileUtil::SkipForward(this, count);
}

SInt64 BufferedFile::Seek64(SInt64 offset, int origin) {
  if (!IsValid()) return -1;
  SInt64 base, target;
  if (!FileUtil::SeekBase(this, origin, &base) || !FileUtil::ResolvePosition(base, offset, &target))
    return -1;
  // The buffer's end counts as inside: mPos then equals mSize and the next read refills from
  // there. With start and size both 8192, target 10000 gives mPos 1808.
  if (mMode == kMode_Reading && target >= mBufferStart && target <= mBufferStart + mSize) {
    mPos = SInt32(target - mBufferStart);
    return target;
  }
  if (mMode == kMode_Writing) {
    if (target == mBufferStart + mSize) return target;
    if (!FlushWrites()) return -1;
  }
  // A failed inner seek leaves the inner position, so the state still holds.
  if (mpFile->Seek64(target, kSeek_Start) != target) return -1;
  mMode = kMode_Idle;
  mPos = mSize = 0;
  return target;
}

bool BufferedFile::Flush() {
  if (!IsValid()) return false;
  bool ok = FlushWrites();
  // The inner flush comes first in the expression so that it runs even after pending bytes failed
  // to go out.
  return mpFile->Flush() && ok;
}

bool BufferedFile::SetLength(SInt64 length) {
  if (!IsWritable() || length < 0) return false;
  // Dropping the read buffer too: its bytes may lie past the new end.
  if (!Sync()) return false;
  return mpFile->SetLength(length);
}

SInt32 BufferedFile::CopyFrom(FileObject* source, SInt32 byteCount) {
  // Reading the inner file directly would move it under the buffer.
  if (!IsWritable() || source == mpFile.Get()) return -1;
  return FileUtil::Copy(this, source, byteCount);
}

bool BufferedFile::Close() {
  if (!mpFile) return false;
  bool ok = FlushWrites();
  mMode = kMode_Idle;
  mPos = mSize = 0;
  return mpFile->Close() && ok;
}

}  // namespace Ambrel
