// Reference counting. A counted object starts with one reference, which
// its creator holds; the last release destroys it through its virtual
// destructor and frees it in the heap that owns it.
//
// RefCounted changes its count atomically and may be shared between
// threads. LocalRefCountBase and WeakRefCounted use a plain count and stay
// on one thread; so do their WeakProxy records.
#ifndef AMBREL_KERNEL_REFCOUNT_H
#define AMBREL_KERNEL_REFCOUNT_H

#include "kernel/Heap.h"

#include <atomic>

namespace Ambrel {

// Atomically counted base: the count is the word after the vtable pointer.
class RefCountBase : public NewOverrideBase {
 public:
  RefCountBase() : mRefCount(1) {}
  virtual ~RefCountBase() {}
  SInt32 GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

 protected:
  std::atomic<SInt32> mRefCount;

 private:
  RefCountBase(const RefCountBase&) = delete;
  RefCountBase& operator=(const RefCountBase&) = delete;
};

class RefCounted : public RefCountBase {
 public:
  void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Adds a reference unless the count has reached zero (the object is
  // being destroyed); true when it did.
  bool TryAddRef() {
    SInt32 count = mRefCount.load(std::memory_order_relaxed);
    while (count > 0 && !mRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
    }
    return count > 0;
  }
  void Release() {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

// Plainly counted base for objects used on one thread only.
class LocalRefCountBase : public NewOverrideBase {
 public:
  LocalRefCountBase() : mRefCount(1) {}
  virtual ~LocalRefCountBase() {}
  void AddRef() { ++mRefCount; }
  void ReleaseLocal() {
    AMB_ASSERT(mRefCount > 0);
    if (--mRefCount == 0) delete this;
  }
  SInt32 GetRefCount() const { return mRefCount; }

 protected:
  SInt32 mRefCount;

 private:
  LocalRefCountBase(const LocalRefCountBase&) = delete;
  LocalRefCountBase& operator=(const LocalRefCountBase&) = delete;
};

// {count, object}: the object pointer is cleared when the object dies; the
// record is freed when its count reaches 0. Plain count.
struct WeakProxy {
  SInt32 RefCount;
  void* pObject;

  // A proxy with count 1 for obj, in the given heap; null on failure.
  static WeakProxy* Create(Heap* heap, void* obj);
  void AddRef() { ++RefCount; }
  void Release();
  void* GetObject() const { return pObject; }
  void NotifyObjectDied() { pObject = nullptr; }
};

// Plainly counted object with a weak proxy made on first request.
class WeakRefCounted : public LocalRefCountBase {
 public:
  WeakRefCounted() {}
  ~WeakRefCounted() override;
  // The object's proxy with one reference for the caller, or null when no
  // proxy could be made.
  WeakProxy* GetWeakProxy();

 private:
  WeakProxy* mpWeakProxy = nullptr;
};

inline void PtrAddRef(RefCounted* p) { p->AddRef(); }
inline void PtrRelease(RefCounted* p) { p->Release(); }
inline void PtrAddRef(LocalRefCountBase* p) { p->AddRef(); }
inline void PtrRelease(LocalRefCountBase* p) { p->ReleaseLocal(); }
inline void PtrAddRef(WeakProxy* p) { p->AddRef(); }
inline void PtrRelease(WeakProxy* p) { p->Release(); }

// Holding pointer: owns one reference to a counted object.
template <typename T>
class Ptr {
 public:
  Ptr() : mp(nullptr) {}
  Ptr(decltype(nullptr)) : mp(nullptr) {}
  // Takes a new reference.
  Ptr(T* p) : mp(p) {
    if (mp) PtrAddRef(mp);
  }
  Ptr(const Ptr& o) : mp(o.mp) {
    if (mp) PtrAddRef(mp);
  }
  Ptr(Ptr&& o) noexcept : mp(o.mp) { o.mp = nullptr; }
  template <typename U>
  Ptr(const Ptr<U>& o) : mp(o.Get()) {
    if (mp) PtrAddRef(mp);
  }
  ~Ptr() {
    if (mp) PtrRelease(mp);
  }

  // Takes over the caller's reference.
  static Ptr Adopt(T* p) {
    Ptr r;
    r.mp = p;
    return r;
  }

  Ptr& operator=(const Ptr& o) {
    Set(o.mp);
    return *this;
  }
  Ptr& operator=(Ptr&& o) noexcept {
    if (this != &o) {
      T* old = mp;
      mp = o.mp;
      o.mp = nullptr;
      if (old) PtrRelease(old);
    }
    return *this;
  }
  Ptr& operator=(T* p) {
    Set(p);
    return *this;
  }

  void Set(T* p) {
    if (p) PtrAddRef(p);
    T* old = mp;
    mp = p;
    if (old) PtrRelease(old);
  }
  // Gives up the reference without releasing it.
  T* Detach() {
    T* p = mp;
    mp = nullptr;
    return p;
  }
  void Clear() { Set(nullptr); }

  T* Get() const { return mp; }
  T* operator->() const { return mp; }
  T& operator*() const { return *mp; }
  explicit operator bool() const { return mp != nullptr; }
  bool operator==(const Ptr& o) const { return mp == o.mp; }
  bool operator!=(const Ptr& o) const { return mp != o.mp; }
  bool operator==(const T* p) const { return mp == p; }
  bool operator!=(const T* p) const { return mp != p; }

 private:
  T* mp;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_REFCOUNT_H
