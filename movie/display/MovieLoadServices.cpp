// MovieImpl - the movie load services: the load queue, the root movie's
// folder and the whole-file readers of the queue's tasks.
#include "movie/display/LoadQueue.h"
#include "movie/display/MovieImpl.h"

#include "kernel/File.h"
#include "kernel/StringBuffer.h"
#include "kernel/TextCodecs.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/URLBuilder.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Files are read in pieces of this size, so that a read count never
// passes the 32-bit read interface.
constexpr SInt32 kReadPieceBytes = 1 << 20;

// The file's length when it is readable and within the limit; 0 for an
// empty file, -1 (logged) for one past the limit or of unknown length.
SInt64 GetReadableLength(FileObject* file) {
  const SInt64 length = file->GetLength64();
  if (length < 0 || length > MovieImpl::kMaxLoadFileBytes) {
    LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error,
                 "Load queue: file '%s' of %lld bytes is past the %lld-byte limit", file->GetFilePath(),
                 static_cast<long long>(length), static_cast<long long>(MovieImpl::kMaxLoadFileBytes));
    return -1;
  }
  return length;
}

// Reads length bytes into buffer; false on a short read.
bool ReadWhole(FileObject* file, UInt8* buffer, SInt64 length) {
  SInt64 done = 0;
  while (done < length) {
    const SInt32 piece = SInt32(length - done < kReadPieceBytes ? length - done : kReadPieceBytes);
    const SInt32 got = file->Read(buffer + done, piece);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

// UTF-16 units from the bytes after a 2-byte mark, joined into UTF-8; an
// odd last byte is dropped.
bool AppendUtf16(const UInt8* bytes, UPInt size, bool bigEndian, StringBuffer* out) {
  Utf16Joiner joiner;
  for (UPInt i = 0; i + 1 < size; i += 2) {
    const UInt32 unit = bigEndian ? (UInt32(bytes[i]) << 8) | bytes[i + 1] : (UInt32(bytes[i + 1]) << 8) | bytes[i];
    if (!joiner.Add(unit, out)) return false;
  }
  return joiner.Finish(out);
}

}  // namespace

bool MovieImpl::ReadTextFile(String* out, FileObject* file, SInt32* sizeOut, bool unescape) {
  if (!file) return false;
  const SInt64 length = GetReadableLength(file);
  if (sizeOut) *sizeOut = length > 0 ? SInt32(length) : 0;
  if (length <= 0) return false;
  UInt8* buffer = static_cast<UInt8*>(Memory::Alloc(UPInt(length)));
  if (!buffer) {
    LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error, "Load queue: out of memory for %lld bytes of '%s'",
                 static_cast<long long>(length), file->GetFilePath());
    return false;
  }
  bool ok = ReadWhole(file, buffer, length);
  StringBuffer text;
  if (ok) {
    const UPInt size = UPInt(length);
    // The mark is looked for only where the file holds it.
    if (size >= 2 && ((buffer[0] == 0xFE && buffer[1] == 0xFF) || (buffer[0] == 0xFF && buffer[1] == 0xFE))) {
      ok = AppendUtf16(buffer + 2, size - 2, buffer[0] == 0xFE, &text);
    } else {
      const UPInt skip = size > 2 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF ? 3 : 0;
      ok = text.Append(reinterpret_cast<const char*>(buffer) + skip, SPInt(size - skip));
    }
  }
  Memory::Free(buffer);
  if (!ok) return false;
  if (unescape) {
    StringBuffer decoded;
    if (UriDecode(text.ToCStr(), text.GetSize(), kUriDecode_PlainBytes, &decoded, kUriMalformed_Drop) ==
        kUriDecode_NoMemory)
      return false;
    out->Assign(decoded.ToCStr(), decoded.GetSize());
  } else {
    out->Assign(text.ToCStr(), text.GetSize());
  }
  return true;
}

bool MovieImpl::ReadBinaryFile(ArrayLH<UInt8>* out, FileObject* file, SInt32* sizeOut) {
  if (!file) return false;
  const SInt64 length = GetReadableLength(file);
  if (sizeOut) *sizeOut = length > 0 ? SInt32(length) : 0;
  if (length <= 0) return false;
  if (!out->Resize(UPInt(length))) {
    LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error, "Load queue: out of memory for %lld bytes of '%s'",
                 static_cast<long long>(length), file->GetFilePath());
    return false;
  }
  return ReadWhole(file, &(*out)[0], length);
}

bool MovieImpl::GetRootMovieDirectory(String* out) const {
  out->Clear();
  const char* url = mpRootSprite && mpRootDef ? mpRootDef->GetFileURL() : nullptr;
  if (!url) return false;
  out->AssignCString(url);
  if (URLBuilder::ExtractDirectory(out)) return true;
  out->Clear();
  return false;
}

// MovieImpl - Exports across definitions

bool MovieImpl::FindExportedResource(MovieDef* def, const char* name, ResourceBindData* out) const {
  *out = ResourceBindData();
  if (!def || !name) return false;
  if (def->GetExportedResource(out, name, nullptr)) return true;
  // A definition that imports the one searched may export the name; the
  // one that imports that, further on.
  MovieDef* current = def;
  if (MovieDefRecord* record = mpDefRecords) {
    do {
      MovieDef* other = record->pDef.Get();
      if (other && other != def && other != current && other->ImportsMovie(current)) {
        if (other->GetExportedResource(out, name, nullptr)) return true;
        current = other;
      }
      record = record->pNext;
    } while (record != mpDefRecords);
  }
  *out = ResourceBindData();
  return false;
}

FontResolver* MovieImpl::FindDefEntryListener(MovieDef* def) const {
  if (!def) return nullptr;
  MovieDefRecord* record = FindDefRecord(def, false);
  if (!record) record = FindDefRecord(def, true);
  return record ? record->pFontManager : nullptr;
}

LoaderStateSet* MovieImpl::CreateLoaderStateSet() {
  MovieLoaderImpl* loader = mpRootDef ? mpRootDef->GetLoader() : nullptr;
  if (!loader) return nullptr;
  LoaderStateSet* states = new LoaderStateSet;
  if (states && !states->Init(loader, loader->GetRegistry(), this, nullptr, loader->GetResourceLib())) {
    states->Release();
    return nullptr;
  }
  return states;
}

// MovieImpl - Load queue

void MovieImpl::AddLoadQueueEntryLinked(LoadQueueEntry* entry) {
  if (!entry) return;
  if (ScriptLoadRequest* request = entry->GetRequest()) request->Sequence = NextLoadSequence();
  entry->pNext = nullptr;
  entry->pPrev = mpLoadQueueTail;
  if (mpLoadQueueTail) mpLoadQueueTail->pNext = entry;
  else mpLoadQueueHead = entry;
  mpLoadQueueTail = entry;
}

void MovieImpl::RunLoadQueueEntries() {
  for (LoadQueueEntry* entry = mpLoadQueueHead; entry; entry = entry->pNext)
    if (!entry->CanProcess()) return;
  // Entries finished in this pass are delivered in queue order; a later
  // one that finished first does not wait for an earlier one.
  LoadQueueEntry* entry = mpLoadQueueHead;
  while (entry) {
    LoadQueueEntry* next = entry->pNext;
    if (entry->Poll()) {
      UnlinkLoadQueueEntry(entry);
      delete entry;
    }
    entry = next;
  }
}

void MovieImpl::UnlinkLoadQueueEntry(LoadQueueEntry* entry) {
  if (entry->pPrev) entry->pPrev->pNext = entry->pNext;
  else mpLoadQueueHead = entry->pNext;
  if (entry->pNext) entry->pNext->pPrev = entry->pPrev;
  else mpLoadQueueTail = entry->pPrev;
  entry->pNext = entry->pPrev = nullptr;
}

void MovieImpl::DestroyLoadQueueEntries() {
  for (LoadQueueEntry* entry = mpLoadQueueHead; entry; entry = entry->pNext) entry->Cancel();
  while (LoadQueueEntry* entry = mpLoadQueueHead) {
    UnlinkLoadQueueEntry(entry);
    delete entry;
  }
}

}  // namespace Vyx
}  // namespace Ambrel
