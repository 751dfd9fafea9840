/*
 * Cuts scratch blocks in order from heap pages listed in a growing table. Alloc first tries the
 * current record through AllocInPage; when that page has no room it moves to the next record,
 * creating or doubling the table if needed. pPages and pCurrent are null together. Only the table
 * moves when it grows, not the pages, so blocks stay valid.
 */
#include "render/PageArena.h"

#include <cstring>

namespace Ambrel {
namespace Render {

namespace {
// Requests beyond this cannot be rounded without overflow; no scratch
// user needs anything near it.
constexpr UPInt kMaxRequest = UPInt(1) << (sizeof(UPInt) * 8 - 2);
}  // namespace

PageArena::PageArena(Heap* heap, UInt32 granularity)
    : pHeap(heap ? heap : Memory::GetGlobalHeap()),
      Granularity(UInt32(AlignUp(granularity ? granularity : kDefaultGranularity, kAlign))),
      pPages(nullptr),
      pCurrent(nullptr),
      Capacity(0) {}

void* PageArena::AllocInPage(UPInt size) {
  PageArenaPage* page = pCurrent;
  if (!page) return nullptr;
  if (page->pStart && UPInt(page->pEnd - page->pNext) >= size) {
    UInt8* block = page->pNext;
    page->pNext += size;
    return block;
  }
  // A page that holds blocks is left alone, and null sends Alloc on to the next record.
  if (page->pNext != page->pStart) return nullptr;
  UPInt pageSize = AlignUp(size ? size : 1, Granularity);
  UInt8* start = static_cast<UInt8*>(pHeap->AllocAligned(pageSize, kAlign));
  if (!start) return nullptr;
  // A page kept by Rewind was too small for the request. The new one is made first, so a failed
  // allocation leaves the old one in its record. With a granularity of 8192, a request of 10000
  // bytes gets 16384.
  if (page->pStart) pHeap->Free(page->pStart);
  page->pStart = start;
  page->pEnd = start + pageSize;
  page->pNext = start + size;
  return start;
}

void* PageArena::Alloc(UPInt size) {
  if (size > kMaxRequest) return nullptr;
  size = AlignUp(size, kAlign);
  if (pCurrent) {
    if (void* block = AllocInPage(size)) return block;
    // An empty record whose page could not be made stays current.
    if (pCurrent->pNext == pCurrent->pStart) return nullptr;
    ++pCurrent;
  }
  if (!pPages) {
    UPInt bytes = sizeof(PageArenaPage) * kInitialCapacity;
    pPages = static_cast<PageArenaPage*>(pHeap->Alloc(bytes));
    if (!pPages) return nullptr;
    // Zeroed records count as empty, since pStart and pNext are both null.
    memset(pPages, 0, bytes);
    Capacity = kInitialCapacity;
    pCurrent = pPages;
  }
  UPInt index = UPInt(pCurrent - pPages);
  if (index >= Capacity) {
    UPInt oldBytes = sizeof(PageArenaPage) * Capacity;
    PageArenaPage* table = static_cast<PageArenaPage*>(pHeap->Alloc(oldBytes * 2));
    if (!table) {
      --pCurrent;  // back to the full last record; a later call retries
      return nullptr;
    }
    memcpy(table, pPages, oldBytes);
    memset(reinterpret_cast<UInt8*>(table) + oldBytes, 0, oldBytes);
    pHeap->Free(pPages);
    pPages = table;
    Capacity *= 2;
    pCurrent = pPages + index;
  }
  return AllocInPage(size);
}

void PageArena::ClearPages() {
  if (pPages) {
    // Goes through the whole table, because Rewind can leave pages in records after the current
    // one.
    for (UInt32 i = Capacity; i-- > 0;)
      if (pPages[i].pStart) pHeap->Free(pPages[i].pStart);
    pHeap->Free(pPages);
  }
  pPages = nullptr;
  pCurrent = nullptr;
  Capacity = 0;
}

void PageArena::Rewind() {
  if (!pPages) return;
  // Records after the current one are empty already.
  for (PageArenaPage* page = pPages; page <= pCurrent; ++page) page->pNext = page->pStart;
  pCurrent = pPages;
}

UInt32 PageArena::GetPageCount() const {
  UInt32 count = 0;
  for (UInt32 i = 0; i < Capacity; ++i)
    if (pPages[i].pStart) ++count;
  return count;
}

}  // namespace Render
}  // namespace Ambrel
