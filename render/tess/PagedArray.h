// A growing array of trivially copyable elements in a page arena: element i
// lives in page i >> PageShift at slot i & (PageSize - 1), pages are
// allocated one by one and never move, so element addresses stay valid for
// the whole job. The page table lives in the arena too: it starts at 16
// entries and doubles by copying into a new arena block. Nothing is freed:
// the arena's Rewind or ClearPages takes everything back, after which the
// array must be Reset. One thread; no lock.
//
// Invariants: Count <= PageCount * PageSize; PageCount <= PageCapacity;
// pPages[0 .. PageCount) are non-null and distinct; pPages is null exactly
// when PageCapacity is 0.
#ifndef AMBREL_RENDER_TESS_PAGEDARRAY_H
#define AMBREL_RENDER_TESS_PAGEDARRAY_H

#include "kernel/MessageLog.h"
#include "render/PageArena.h"

#include <cstring>
#include <type_traits>

namespace Ambrel {
namespace Render {

template <typename T, UInt32 PageShift = 4>
class PagedArray {
  static_assert(std::is_trivially_copyable<T>::value, "elements are copied bytewise and never destroyed");

 public:
  static constexpr UInt32 kPageSize = UInt32(1) << PageShift;
  static constexpr UInt32 kInitialTable = 16;
  // Element indices are u32 and leave room for flag bits above them.
  static constexpr UInt32 kMaxCount = UInt32(1) << 30;

  explicit PagedArray(PageArena* arena = nullptr) : pArena(arena) {}

  // Forgets every element and page (after the arena was rewound or
  // cleared) and optionally moves to another arena.
  void Reset() {
    Count = PageCount = PageCapacity = 0;
    pPages = nullptr;
  }
  void Reset(PageArena* arena) {
    Reset();
    pArena = arena;
  }

  UInt32 GetSize() const { return Count; }
  bool IsEmpty() const { return Count == 0; }

  T& operator[](UInt32 i) {
    AMB_ASSERT(i < Count);
    return pPages[i >> PageShift][i & (kPageSize - 1)];
  }
  const T& operator[](UInt32 i) const {
    AMB_ASSERT(i < Count);
    return pPages[i >> PageShift][i & (kPageSize - 1)];
  }
  T& Back() { return (*this)[Count - 1]; }
  const T& Back() const { return (*this)[Count - 1]; }

  // A new last element (its bytes unset), or null when the arena gives no
  // memory or the array is full; the array is then unchanged.
  T* PushBack() {
    if (Count >= kMaxCount) return nullptr;
    UInt32 page = Count >> PageShift;
    if (page == PageCount && !AddPage()) return nullptr;
    T* slot = &pPages[page][Count & (kPageSize - 1)];
    ++Count;
    return slot;
  }
  bool PushBack(const T& value) {
    T* slot = PushBack();
    if (!slot) return false;
    *slot = value;
    return true;
  }
  // Drops the elements from count on; their pages stay for reuse.
  void Truncate(UInt32 count) {
    AMB_ASSERT(count <= Count);
    Count = count;
  }
  void Clear() { Count = 0; }

  bool CheckInvariants(MessageLog* log) const {
    CheckReport report(log);
    if (UInt64(Count) > UInt64(PageCount) * kPageSize)
      report.Fail("PagedArray: %u elements in %u pages of %u", Count, PageCount, kPageSize);
    if (PageCount > PageCapacity) report.Fail("PagedArray: %u pages in a table of %u", PageCount, PageCapacity);
    if ((pPages == nullptr) != (PageCapacity == 0))
      report.Fail("PagedArray: table %p with capacity %u", (const void*)pPages, PageCapacity);
    for (UInt32 i = 0; i < PageCount && pPages; ++i) {
      if (!pPages[i]) report.Fail("PagedArray: page %u is null", i);
      if (i > 0 && pPages[i] == pPages[i - 1]) report.Fail("PagedArray: page %u repeats page %u", i, i - 1);
    }
    return report.IsOk();
  }

  PageArena* pArena;
  UInt32 Count = 0;
  UInt32 PageCount = 0;
  UInt32 PageCapacity = 0;
  T** pPages = nullptr;

 private:
  bool AddPage() {
    if (!pArena) return false;
    if (PageCount == PageCapacity) {
      UInt32 capacity = PageCapacity ? PageCapacity * 2 : kInitialTable;
      T** table = static_cast<T**>(pArena->Alloc(sizeof(T*) * UPInt(capacity)));
      if (!table) return false;
      if (PageCount) memcpy(table, pPages, sizeof(T*) * PageCount);
      pPages = table;
      PageCapacity = capacity;
    }
    T* page = static_cast<T*>(pArena->Alloc(sizeof(T) * UPInt(kPageSize)));
    if (!page) return false;
    pPages[PageCount++] = page;
    return true;
  }
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_PAGEDARRAY_H
