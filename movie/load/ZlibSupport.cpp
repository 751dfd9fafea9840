/*
 * Inflates zlib data in two ways: on demand behind the FileObject interface, or in one call from a
 * tag stream into a caller's buffer. In the file, Read first replays bytes from a ring of recent
 * output, then lets InflateStep make new ones, which AppendHistory adds to the ring. Seeks, and
 * through them the length queries, are built on Read, with Restart as the way back to bytes the
 * ring has dropped. The read position stays within the ring's span and never passes the count of
 * bytes inflated since the last start.
 */
#include "movie/load/ZlibSupport.h"

#include "movie/load/Stream.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt32 kHistorySize = 4096;
constexpr SInt32 kInputSize = 4096;
constexpr SInt32 kWrapperInputSize = 32;

// zlib's allocations go to the heap that owns the address in opaque.
voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size) {
  // Dividing tests the product before it is formed, so an overflow answers Z_NULL instead of a
  // short block. A zero size is tested first because it cannot be a divisor.
  if (size != 0 && items > UPInt(-1) / size) return Z_NULL;
  Heap* heap = Memory::HeapOrGlobal(opaque);
  return heap->Alloc(UPInt(items) * size);
}

void ZlibFree(voidpf, voidpf address) { Memory::Free(address); }

// inflateInit reads the allocator fields, so this must run before it. Zeroing also leaves avail_in
// at 0, which makes both inflate loops fetch input first.
void PrepareStream(z_stream* zs, const void* heapOwner) {
  std::memset(zs, 0, sizeof *zs);
  zs->zalloc = ZlibAlloc;
  zs->zfree = ZlibFree;
  zs->opaque = const_cast<void*>(heapOwner);
}

// Plain data only: Open zeroes the record with memset and Shut frees it without a destructor, so a
// member that needs either would break. It must also stay at one address, since zlib's state
// points back to ZStream.
struct Inflater {
  FileObject* pSource;
  z_stream ZStream;
  SInt32 SourceStart;
  SInt32 Produced;
  bool EndFlag;
  bool ErrorFlag;
  bool ZStreamLive;  // inflateInit succeeded, inflateEnd still owed
  SInt32 Position;
  // The index the next byte goes to, 0 to 4095. Once HistoryFill reaches 4096, this slot also
  // holds the oldest byte kept.
  SInt32 HistoryWrite;
  SInt32 HistoryFill;
  UInt8 History[kHistorySize];
  UInt8 Input[kInputSize];
};

class ZlibFile : public FileObject {
 public:
  ZlibFile() {}
  ~ZlibFile() override { Shut(false); }

  // Makes the inflater over source; a failure leaves the file invalid.
  void Open(FileObject* source);

  const char* GetFilePath() override { return mpInflater ? mpInflater->pSource->GetFilePath() : ""; }
  bool IsValid() override { return mpInflater != nullptr; }
  bool IsWritable() override { return false; }
  SInt32 Tell() override { return mpInflater ? mpInflater->Position : -1; }
  SInt64 Tell64() override { return Tell(); }
  SInt32 GetLength() override;
  SInt64 GetLength64() override { return GetLength(); }
  SInt32 GetErrorCode() override { return mpInflater && mpInflater->ErrorFlag ? 1 : 0; }
  SInt32 Write(const void*, SInt32) override { return 0; }
  SInt32 Read(void* buffer, SInt32 count) override;
  SInt32 Skip(SInt32 count) override { return Seek(count, kSeek_Current); }
  SInt32 BytesAvailable() override;
  bool Flush() override { return true; }
  SInt32 Seek(SInt32 offset, int origin) override;
  SInt64 Seek64(SInt64 offset, int origin) override { return Seek(SInt32(UInt32(UInt64(offset))), origin); }
  SInt32 Rewind() override { return Seek(0, kSeek_Start); }
  bool SetLength(SInt64) override { return false; }
  SInt32 CopyFrom(FileObject*, SInt32) override { return 0; }
  bool Close() override { return Shut(true); }

 private:
  SInt32 InflateStep(UInt8* dest, SInt32 count);
  void AppendHistory(const UInt8* bytes, SInt32 count);
  SInt32 SeekTo(SInt32 target);
  bool Restart();
  bool Shut(bool closeSource);

  Inflater* mpInflater = nullptr;
};

void ZlibFile::Open(FileObject* source) {
  if (!source || !source->IsValid()) return;
  void* block = Memory::AllocInHeapOf(this, sizeof(Inflater));
  if (!block) return;
  Inflater* inf = static_cast<Inflater*>(block);
  std::memset(inf, 0, sizeof *inf);
  // This reference is given back by Release in Shut.
  source->AddRef();
  inf->pSource = source;
  SInt32 start = source->Tell();
  // The compressed data may begin in the middle of the source, so Restart returns here and not to
  // 0. A negative Tell counts as 0.
  inf->SourceStart = start < 0 ? 0 : start;
  PrepareStream(&inf->ZStream, inf);
  // The macro passes the installed zlib's version and record size.
  if (inflateInit(&inf->ZStream) == Z_OK) inf->ZStreamLive = true;
  else inf->ErrorFlag = true;
  // Also set when inflateInit failed: GetErrorCode then answers 1, reads give 0 bytes, and Shut
  // still releases the source.
  mpInflater = inf;
}

bool ZlibFile::Shut(bool closeSource) {
  Inflater* inf = mpInflater;
  if (!inf) return false;
  // Cleared first, so a second call, such as the destructor's after Close, finds nothing to do and
  // answers false.
  mpInflater = nullptr;
  // Leave the source right after the compressed data.
  if (inf->ZStream.avail_in > 0) inf->pSource->Seek(-SInt32(inf->ZStream.avail_in), kSeek_Current);
  bool ok = false;
  if (inf->ZStreamLive) ok = inflateEnd(&inf->ZStream) == Z_OK;
  if (closeSource) inf->pSource->Close();
  inf->pSource->Release();
  Memory::Free(inf);
  return ok;
}

// Answers how many bytes were made: fewer than count when the block ends, the data is bad or the
// source runs dry. Only Read calls it, and only after the position has caught up with Produced.
SInt32 ZlibFile::InflateStep(UInt8* dest, SInt32 count) {
  Inflater* inf = mpInflater;
  if (inf->ErrorFlag || inf->EndFlag || count <= 0) return 0;
  z_stream& zs = inf->ZStream;
  zs.next_out = dest;
  zs.avail_out = uInt(count);
  // Input is refilled only once zlib took all of it, and the step ends as
  // soon as the output is full, so no compressed byte is dropped.
  while (zs.avail_out > 0) {
    if (zs.avail_in == 0) {
      SInt32 got = inf->pSource->Read(inf->Input, kInputSize);
      if (got <= 0) break;
      zs.next_in = inf->Input;
      zs.avail_in = uInt(got);
    }
    int r = inflate(&zs, Z_SYNC_FLUSH);
    if (r == Z_STREAM_END) {
      inf->EndFlag = true;
      break;
    }
    if (r != Z_OK) {
      inf->ErrorFlag = true;
      break;
    }
  }
  // Bytes made before an error still count: with 100 asked and 30 left in avail_out, 70 are
  // delivered and the error shows on the next call.
  SInt32 produced = count - SInt32(zs.avail_out);
  zs.next_out = Z_NULL;
  zs.avail_out = 0;
  inf->Produced += produced;
  return produced;
}

void ZlibFile::AppendHistory(const UInt8* bytes, SInt32 count) {
  Inflater* inf = mpInflater;
  // A block this large replaces the whole ring, so only its last 4096 bytes are kept, with the
  // oldest at index 0, where the next write goes.
  if (count >= kHistorySize) {
    std::memcpy(inf->History, bytes + count - kHistorySize, kHistorySize);
    inf->HistoryWrite = 0;
    inf->HistoryFill = kHistorySize;
    return;
  }
  // The copy wraps at the ring's end: with HistoryWrite 4000 and count 200, 96 bytes go to 4000
  // and 104 to 0, and the index becomes 104.
  SInt32 first = Min(count, kHistorySize - inf->HistoryWrite);
  std::memcpy(inf->History + inf->HistoryWrite, bytes, size_t(first));
  std::memcpy(inf->History, bytes + first, size_t(count - first));
  inf->HistoryWrite = (inf->HistoryWrite + count) % kHistorySize;
  inf->HistoryFill = Min(inf->HistoryFill + count, kHistorySize);
}

// Answers -1 for a closed or invalid file or a negative count, and otherwise the bytes copied,
// which may be fewer than asked.
SInt32 ZlibFile::Read(void* buffer, SInt32 count) {
  Inflater* inf = mpInflater;
  if (!inf || count < 0) return -1;
  UInt8* out = static_cast<UInt8*>(buffer);
  SInt32 copied = 0;
  if (inf->Position < inf->Produced && count > 0) {
    // After a backward seek the reader is behind the inflater. With HistoryWrite 100 and 300 bytes
    // behind, the index is 3896, so 200 bytes come from the ring's end and 100 from its start.
    SInt32 behind = inf->Produced - inf->Position;
    SInt32 take = Min(count, behind);
    // The byte at Produced - behind sits behind the write index.
    SInt32 index = (inf->HistoryWrite - behind + kHistorySize) % kHistorySize;
    SInt32 first = Min(take, kHistorySize - index);
    std::memcpy(out, inf->History + index, size_t(first));
    std::memcpy(out + first, inf->History, size_t(take - first));
    inf->Position += take;
    copied = take;
  }
  if (copied < count) {
    SInt32 got = InflateStep(out + copied, count - copied);
    AppendHistory(out + copied, got);
    // Getting here means the replay is used up, so the reader stands again where the inflater
    // does.
    inf->Position = inf->Produced;
    copied += got;
  }
  return copied;
}

// inflateReset keeps zlib's memory and only forgets the data state. The caller has to inflate
// again from 0 up to its target.
bool ZlibFile::Restart() {
  Inflater* inf = mpInflater;
  inf->EndFlag = false;
  inf->ErrorFlag = false;
  if (inflateReset(&inf->ZStream) != Z_OK) inf->ErrorFlag = true;
  // Leftover input belongs to the old source position and must be dropped, or it would be fed
  // ahead of the bytes read after the seek.
  inf->ZStream.next_in = Z_NULL;
  inf->ZStream.avail_in = 0;
  inf->ZStream.next_out = Z_NULL;
  inf->ZStream.avail_out = 0;
  if (inf->pSource->Seek(inf->SourceStart, kSeek_Start) != inf->SourceStart) inf->ErrorFlag = true;
  inf->Produced = inf->Position = 0;
  inf->HistoryWrite = inf->HistoryFill = 0;
  return !inf->ErrorFlag;
}

// Picks the cheapest way. With 10000 bytes produced and a full ring, 5904 to 9999 only move the
// position, a lower target restarts, and a higher one inflates and discards. A target past the end
// stops at the end, and the answer is the position reached.
SInt32 ZlibFile::SeekTo(SInt32 target) {
  Inflater* inf = mpInflater;
  if (target < inf->Produced && target >= inf->Produced - inf->HistoryFill) {
    inf->Position = target;
    return target;
  }
  if (target < inf->Produced - inf->HistoryFill) {
    if (!Restart()) return inf->Position;
  }
  // Bytes still in the ring need not be copied on a forward move, so the position jumps over them.
  if (target > inf->Produced) inf->Position = inf->Produced;
  UInt8 scratch[kHistorySize];
  while (inf->Position < target) {
    SInt32 got = Read(scratch, Min(target - inf->Position, kHistorySize));
    if (got <= 0) break;
  }
  return inf->Position;
}

SInt32 ZlibFile::Seek(SInt32 offset, int origin) {
  Inflater* inf = mpInflater;
  if (!inf) return -1;
  if (inf->ErrorFlag) return inf->Position;
  SInt64 target;
  switch (origin) {
    case kSeek_Start:
      target = offset;
      break;
    case kSeek_Current:
      target = SInt64(inf->Position) + offset;
      break;
    case kSeek_End:
      // The length is unknown until the data has been inflated, so this aims at the largest
      // position and stops where reading does. A negative offset then counts back from there.
      SeekTo(0x7FFFFFFF);
      if (offset == 0 || inf->ErrorFlag) return inf->Position;
      target = SInt64(inf->Position) + offset;
      break;
    default:
      return -1;
  }
  // The interface's rule: a negative target fails and leaves the position.
  if (target < 0) return -1;
  return SeekTo(SInt32(Min(target, SInt64(0x7FFFFFFF))));
}

// Costs an inflation of the rest of the data, and returning to the old position may cost a restart
// when it is more than 4096 bytes before the end.
SInt32 ZlibFile::GetLength() {
  Inflater* inf = mpInflater;
  if (!inf || inf->ErrorFlag) return 0;
  SInt32 old = inf->Position;
  SInt32 end = Seek(0, kSeek_End);
  SeekTo(old);
  return inf->ErrorFlag ? 0 : end;
}

SInt32 ZlibFile::BytesAvailable() {
  Inflater* inf = mpInflater;
  if (!inf || inf->ErrorFlag) return 0;
  // GetLength puts the position back, so the difference refers to the caller's place. It can
  // answer 0 for bad data, hence the clamp.
  SInt32 left = GetLength() - inf->Position;
  return left > 0 ? left : 0;
}

}  // namespace

// ZlibState

FileObject* ZlibState::CreateZlibFile(FileObject* file) {
  Heap* heap = Memory::HeapOrGlobal(this);
  void* block = heap->Alloc(sizeof(ZlibFile));
  if (!block) return nullptr;
  ZlibFile* zf = ::new (block) ZlibFile();
  zf->Open(file);
  return zf;
}

bool ZlibState::Vyx_InflateWrapper(const void* heapOwner, Stream* stream, void* buffer, SInt32 size) {
  if (!stream) return false;
  z_stream zs;
  PrepareStream(&zs, heapOwner);
  zs.next_out = static_cast<Bytef*>(buffer);
  zs.avail_out = buffer && size > 0 ? uInt(size) : 0;
  int r = inflateInit(&zs);
  if (r != Z_OK) {
    stream->LogWarningf("Vyx_InflateWrapper() inflateInit() returned %d", r);
    return false;
  }
  UInt8 input[kWrapperInputSize];
  // Input is refilled only when zlib took all of it and never past the
  // enclosing tag; with the buffer full inflate either finishes the trailer
  // or answers Z_BUF_ERROR, so the loop ends with input or output used up.
  do {
    if (zs.avail_in == 0) {
      SInt32 want = Min(kWrapperInputSize, stream->GetBytesLeft());
      // r is still Z_OK here, so a block cut short by its tag is logged with 0 and answers false.
      if (want <= 0) break;
      stream->ReadToBuffer(input, want);
      zs.next_in = input;
      zs.avail_in = uInt(want);
    }
    r = inflate(&zs, Z_SYNC_FLUSH);
  } while (r == Z_OK);
  if (r != Z_STREAM_END) stream->LogWarningf("Vyx_InflateWrapper() Inflate() returned %d", r);
  // Gives back what was read but not used: if 10 of the last 32 bytes remain, the stream moves
  // back by 10. This must come before the return on failures too, so that the caller can go on
  // from there.
  if (zs.avail_in > 0) stream->SetPosition(stream->Tell() - SInt32(zs.avail_in));
  int endResult = inflateEnd(&zs);
  if (endResult != Z_OK) stream->LogWarningf("Vyx_InflateWrapper() InflateEnd() return %d", endResult);
  return r == Z_STREAM_END && endResult == Z_OK;
}

}  // namespace Vyx
}  // namespace Ambrel
