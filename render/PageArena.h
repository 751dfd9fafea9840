// Paged bump allocator for scratch memory of mesh, glyph and text work and
// for node-data clones: blocks are cut in order from pages taken from a
// heap and are never freed one by one; ClearPages gives everything back.
//
// Blocks are aligned to alignof(std::max_align_t) (sizes are rounded up to
// kAlign, page starts are kAlign aligned), so pointers and atomics may live
// in them. A page is never replaced once it holds a block, so blocks stay
// valid until ClearPages or Rewind. Records after the current one are empty
// (no block in their page; a page is kept there only after a Rewind). The
// owner embeds the record; one thread uses it (no lock).
#ifndef AMBREL_RENDER_PAGEARENA_H
#define AMBREL_RENDER_PAGEARENA_H

#include "kernel/Heap.h"

#include <cstddef>

namespace Ambrel {
namespace Render {

struct PageArenaPage {
  UInt8* pStart;  // null when the record has no page
  UInt8* pEnd;
  UInt8* pNext;   // next free byte; equal to pStart when the page is empty
};

struct PageArena {
  static constexpr UPInt kAlign = alignof(std::max_align_t);
  static constexpr UInt32 kInitialCapacity = 64;
  static constexpr UInt32 kDefaultGranularity = 8192;

  Heap* pHeap;               // pages and the table come from it (not owned)
  UInt32 Granularity;        // page sizes are multiples of it
  PageArenaPage* pPages;     // page table, null before the first allocation
  PageArenaPage* pCurrent;   // record in use, or null
  UInt32 Capacity;           // records in the table

  // heap null: the global heap. A granularity of 0 takes the default; it is
  // rounded up to kAlign.
  explicit PageArena(Heap* heap = nullptr, UInt32 granularity = kDefaultGranularity);
  ~PageArena() { ClearPages(); }

  // A kAlign-aligned block of at least size bytes, or null when the heap
  // gives no memory (the arena is then unchanged and still usable).
  void* Alloc(UPInt size);
  // size already rounded to kAlign: a block from the current record only,
  // or null. An empty record gets a page of size rounded up to the
  // granularity; a used page is never replaced.
  void* AllocInPage(UPInt size);
  // Frees every page (last record first) and the table.
  void ClearPages();
  // Empties every page in place (each record's fill position back to its
  // start, the first record current) and keeps the pages for reuse: every
  // block handed out so far is invalid afterwards, and no memory is freed.
  void Rewind();

  UInt32 GetPageCount() const;

 private:
  PageArena(const PageArena&) = delete;
  PageArena& operator=(const PageArena&) = delete;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_PAGEARENA_H
