/*
 * Looks up an incoming format by hash and hands back the stored record with one more reference, or
 * copies the format into the heap and stores the copy; character formats with an image bypass the
 * set. A miss on a set at its threshold flushes the set before the copy is made. Reference counts
 * decide what goes: a stored record with count 1 is held by the set alone.
 */
#include "text/TextFormatPool.h"

#include <new>

namespace Ambrel {
namespace Vyx {

// mEmptyCharFormat is built from mpHeap, so mpHeap must stay declared before it in the class.
TextFormatPool::TextFormatPool(Heap* heap)
    : mpHeap(heap ? heap : Memory::GetGlobalHeap()), mEmptyCharFormat(mpHeap) {}

TextFormatPool::~TextFormatPool() {
  for (ParaFormat* f : mParaFormats) f->Release();
  mParaFormats.Clear();
  for (CharFormat* f : mCharFormats) f->Release();
  mCharFormats.Clear();
}

CharFormat* TextFormatPool::InternCharFormat(const CharFormat& format) {
  bool withImage = format.IsPresent(CharFormat::kPresent_Image);
  UPInt hash = 0;
  if (!withImage) {
    hash = format.Hash();
    CharFormat** found =
        mCharFormats.GetWithHash(hash, [&](CharFormat* f) { return CharFormat::Equals(*f, format); });
    if (found) {
      (*found)->AddRef();
      return *found;
    }
    if (mCharFormats.GetSize() >= mCharFlushThreshold) FlushCharFormats(false);
  }
  void* mem = mpHeap->Alloc(sizeof(CharFormat));
  if (!mem) return nullptr;
  CharFormat* copy = ::new (mem) CharFormat(mpHeap);
  copy->CopyConstruct(format, mpHeap);
  if (mNoFontHandles) copy->ClearPresence(CharFormat::kPresent_FontHandle);
  if (withImage) return copy;
  // The hash is taken again: dropping the handle changed the key.
  if (!mCharFormats.AddWithHash(copy, copy->Hash())) return copy;
  // The first reference belongs to the caller, this second one to the set. If the insertion fails,
  // the caller gets an unshared record.
  copy->AddRef();
  return copy;
}

ParaFormat* TextFormatPool::InternParaFormat(const ParaFormat& format) {
  UPInt hash = format.Hash();
  ParaFormat** found =
      mParaFormats.GetWithHash(hash, [&](ParaFormat* f) { return ParaFormat::Equals(*f, format); });
  if (found) {
    (*found)->AddRef();
    return *found;
  }
  if (mParaFormats.GetSize() >= mParaFlushThreshold) FlushParaFormats(false);
  void* mem = mpHeap->Alloc(sizeof(ParaFormat));
  if (!mem) return nullptr;
  ParaFormat* copy = ::new (mem) ParaFormat();
  copy->Assign(format);
  if (!mParaFormats.AddWithHash(copy, hash)) return copy;
  copy->AddRef();
  return copy;
}

template <typename Set>
bool TextFormatPool::Flush(Set* set, UInt32* threshold, bool keepTable) {
  UPInt before = set->GetSize();
  for (auto it = set->begin(); !it.IsEnd();) {
    if ((*it)->GetRefCount() == 1) {
      // The pointer is saved first because the iterator's entry is gone after Remove; Release then
      // frees the record.
      auto* f = *it;
      it.Remove();
      f->Release();
    } else {
      ++it;
    }
  }
  UPInt n = set->GetSize();
  if (!keepTable && set->GetCapacity() > 0 && n >= 4) set->SetCapacity(n * 5 / 4);
  if (set->GetCapacity() > 0) {
    // With 100 records all in use at threshold 100 the limit becomes 110, so the next misses do
    // not each rescan the whole set.
    if (n >= *threshold) {
      *threshold = UInt32(n + 10);
    } else if (n <= kInitialFlushThreshold) {
      *threshold = kInitialFlushThreshold;
    }
  } else {
    *threshold = *threshold ? kInitialFlushThreshold : 10;
  }
  return n != before;
}

bool TextFormatPool::FlushCharFormats(bool keepTable) {
  return Flush(&mCharFormats, &mCharFlushThreshold, keepTable);
}

bool TextFormatPool::FlushParaFormats(bool keepTable) {
  return Flush(&mParaFormats, &mParaFlushThreshold, keepTable);
}

// A record dropped here lives on while others hold it, but a later equal format gets a new record.
void TextFormatPool::RemoveCharFormats(CharFormatVisitor* visitor) {
  for (auto it = mCharFormats.begin(); !it.IsEnd();) {
    CharFormat* f = *it;
    if (!f || !visitor->Keep(f)) {
      it.Remove();
      if (f) f->Release();
    } else {
      ++it;
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
