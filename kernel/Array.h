// Growable arrays {data, size, capacity} over a heap.
//
// Capacity is kept a multiple of 4. Growing past the capacity reserves
// n + n/4; shrinking below half the capacity reserves exactly n; 0 frees
// the storage. Removed elements are destroyed from the last to the first.
// The heap policy picks where new storage goes: the global heap (Array),
// the heap that owns the array's own address (ArrayLH), or a heap given
// to the array (ArrayDH). Later storage is reallocated in the heap that
// holds the block. Not thread-safe.
#ifndef AMBREL_KERNEL_ARRAY_H
#define AMBREL_KERNEL_ARRAY_H

#include "kernel/Heap.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Ambrel {

// Types whose objects may be moved with memcpy. Counted handles that are
// one pointer specialise this.
template <typename T>
struct IsRelocatable : std::integral_constant<bool, std::is_trivially_copyable<T>::value> {};

struct ArrayHeapGlobal {
  Heap* GetArrayHeap(const void*) const { return Memory::GetGlobalHeap(); }
};
struct ArrayHeapLocal {
  Heap* GetArrayHeap(const void* self) const { return Memory::HeapOrGlobal(self); }
};
struct ArrayHeapDynamic {
  Heap* mpHeap = nullptr;
  Heap* GetArrayHeap(const void*) const { return mpHeap ? mpHeap : Memory::GetGlobalHeap(); }
};

template <typename T, typename HeapPolicy = ArrayHeapGlobal>
class ArrayBase : private HeapPolicy {
 public:
  typedef T ValueType;

  ArrayBase() : mpData(nullptr), mSize(0), mCapacity(0) {}
  ArrayBase(const ArrayBase& o) : HeapPolicy(o), mpData(nullptr), mSize(0), mCapacity(0) {
    Append(o.mpData, o.mSize);
  }
  ArrayBase(ArrayBase&& o) noexcept
      : HeapPolicy(o), mpData(o.mpData), mSize(o.mSize), mCapacity(o.mCapacity) {
    o.mpData = nullptr;
    o.mSize = o.mCapacity = 0;
  }
  ~ArrayBase() { Clear(); }

  ArrayBase& operator=(const ArrayBase& o) {
    if (this != &o) Assign(o.mpData, o.mSize);
    return *this;
  }
  ArrayBase& operator=(ArrayBase&& o) noexcept {
    if (this != &o) {
      Clear();
      mpData = o.mpData;
      mSize = o.mSize;
      mCapacity = o.mCapacity;
      o.mpData = nullptr;
      o.mSize = o.mCapacity = 0;
    }
    return *this;
  }

  UPInt GetSize() const { return mSize; }
  UPInt GetCapacity() const { return mCapacity; }
  bool IsEmpty() const { return mSize == 0; }
  T* GetDataPtr() { return mpData; }
  const T* GetDataPtr() const { return mpData; }

  T& operator[](UPInt i) {
    AMB_ASSERT(i < mSize);
    return mpData[i];
  }
  const T& operator[](UPInt i) const {
    AMB_ASSERT(i < mSize);
    return mpData[i];
  }
  T& Front() { return (*this)[0]; }
  T& Back() { return (*this)[mSize - 1]; }
  const T& Front() const { return (*this)[0]; }
  const T& Back() const { return (*this)[mSize - 1]; }

  T* begin() { return mpData; }
  T* end() { return mpData + mSize; }
  const T* begin() const { return mpData; }
  const T* end() const { return mpData + mSize; }

  // Sets the capacity to n rounded up to a multiple of 4 (never below the
  // size); 0 with no elements frees the storage. false when out of memory.
  bool Reserve(UPInt n) {
    if (n < mSize) n = mSize;
    UPInt cap = AlignUp(n, 4);
    if (cap == mCapacity) return true;
    if (cap == 0) {
      Memory::Free(mpData);
      mpData = nullptr;
      mCapacity = 0;
      return true;
    }
    if (cap > UPInt(-1) / sizeof(T)) return false;
    T* data;
    if (mpData && IsRelocatable<T>::value) {
      data = static_cast<T*>(Memory::Realloc(mpData, cap * sizeof(T)));
      if (!data) return false;
    } else {
      data = static_cast<T*>(
          this->GetArrayHeap(this)->AllocAligned(cap * sizeof(T), alignof(T), &sInfo));
      if (!data) return false;
      if (mpData) {
        for (UPInt i = 0; i < mSize; ++i) {
          ::new (data + i) T(std::move(mpData[i]));
          mpData[i].~T();
        }
        Memory::Free(mpData);
      }
    }
    mpData = data;
    mCapacity = cap;
    return true;
  }

  // Sets the size; new elements are value-initialised. false (and nothing
  // changed) when out of memory.
  bool Resize(UPInt n) {
    if (n < mSize) {
      DestroyRange(n, mSize);
      mSize = n;
      if (n < mCapacity / 2) Reserve(n);
      return true;
    }
    if (n > mCapacity && !Reserve(n + n / 4)) return false;
    for (UPInt i = mSize; i < n; ++i) ::new (mpData + i) T();
    mSize = n;
    return true;
  }

  bool PushBack(const T& v) {
    if (&v >= mpData && &v < mpData + mSize) {
      T copy(v);
      return PushBack(std::move(copy));
    }
    if (!Grow(1)) return false;
    ::new (mpData + mSize) T(v);
    ++mSize;
    return true;
  }
  // A value-initialised element appended where the capacity has room
  // (the caller checked: size below capacity).
  T& PushBackInRoom() {
    AMB_ASSERT(mSize < mCapacity);
    ::new (mpData + mSize) T();
    return mpData[mSize++];
  }
  bool PushBack(T&& v) {
    if (!Grow(1)) return false;
    ::new (mpData + mSize) T(std::move(v));
    ++mSize;
    return true;
  }
  void PopBack() {
    AMB_ASSERT(mSize > 0);
    Resize(mSize - 1);
  }

  bool Append(const T* items, UPInt count) {
    if (!count) return true;
    if (!Grow(count)) return false;
    for (UPInt i = 0; i < count; ++i) ::new (mpData + mSize + i) T(items[i]);
    mSize += count;
    return true;
  }
  bool Assign(const T* items, UPInt count) {
    if (items == mpData && count == mSize) return true;
    Resize(0);
    return Append(items, count);
  }

  bool InsertAt(UPInt index, const T& v) {
    AMB_ASSERT(index <= mSize);
    T copy(v);
    if (!Grow(1)) return false;
    if (index == mSize) {
      ::new (mpData + mSize) T(std::move(copy));
    } else {
      ::new (mpData + mSize) T(std::move(mpData[mSize - 1]));
      for (UPInt i = mSize - 1; i > index; --i) mpData[i] = std::move(mpData[i - 1]);
      mpData[index] = std::move(copy);
    }
    ++mSize;
    return true;
  }

  void RemoveAt(UPInt index) { RemoveMultipleAt(index, 1); }
  void RemoveMultipleAt(UPInt index, UPInt count) {
    AMB_ASSERT(index + count <= mSize);
    for (UPInt i = index; i + count < mSize; ++i) mpData[i] = std::move(mpData[i + count]);
    // Only shrinks: the grow path of Resize is never needed here.
    const UPInt n = mSize - count;
    DestroyRange(n, mSize);
    mSize = n;
    if (n < mCapacity / 2) Reserve(n);
  }

  // Destroys the elements from n on, the last first, and keeps the
  // storage: for stacks that soon grow back.
  void Truncate(UPInt n) {
    AMB_ASSERT(n <= mSize);
    DestroyRange(n, mSize);
    mSize = n;
  }

  // Destroys the elements and frees the storage.
  void Clear() {
    DestroyRange(0, mSize);
    mSize = 0;
    Reserve(0);
  }

  HeapPolicy& GetHeapPolicy() { return *this; }

 private:
  bool Grow(UPInt extra) {
    UPInt n = mSize + extra;
    if (n <= mCapacity) return true;
    return Reserve(n + n / 4);
  }
  void DestroyRange(UPInt from, UPInt to) {
    for (UPInt i = to; i > from; --i) mpData[i - 1].~T();
  }

  static constexpr AllocInfo sInfo = {kStat_Container};

  T* mpData;
  UPInt mSize;
  UPInt mCapacity;
};

template <typename T>
using Array = ArrayBase<T, ArrayHeapGlobal>;
template <typename T>
using ArrayLH = ArrayBase<T, ArrayHeapLocal>;
template <typename T>
using ArrayDH = ArrayBase<T, ArrayHeapDynamic>;

typedef Array<UInt8> UByteArray;

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_ARRAY_H
