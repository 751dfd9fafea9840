// The virtual machine's instances of the kernel containers (Array,
// HashSet, Hash): element handles that release what the VM counts, the
// hash functions of its tables, and the aliases that put storage in the
// heap holding the container (so in its owner's heap).
//
// The growth, shrink, chain and rebuild rules are the kernel's: arrays
// keep capacity a multiple of 4, grow to n + n/4 and shrink below half;
// tables start at 8 slots and double before an insert that finds
// count * 5 > slots * 4. Main thread only, except where an owner guards a
// container with its own mutex.
#ifndef AMBREL_AS3_VM_VMCONTAINERS_H
#define AMBREL_AS3_VM_VMCONTAINERS_H

#include "as3/vm/GcObject.h"
#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/RefCount.h"
#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {

// Counted handle to a VM object. A pointer with bit 0 set is held without
// a count: copies keep the tag and releasing only drops it.
template <typename T>
class GcRef {
 public:
  GcRef() : mp(nullptr) {}
  // Adds a reference.
  explicit GcRef(T* p) : mp(p) {
    if (p) p->AddRef();
  }
  GcRef(const GcRef& o) : mp(o.mp) { AddRefCounted(); }
  GcRef(GcRef&& o) noexcept : mp(o.mp) { o.mp = nullptr; }
  ~GcRef() { ReleaseField(&mp); }

  // Takes over the caller's reference.
  static GcRef Adopt(T* p) {
    GcRef r;
    r.mp = p;
    return r;
  }
  // Holds p without a count.
  static GcRef Uncounted(T* p) {
    GcRef r;
    r.mp = reinterpret_cast<T*>(reinterpret_cast<UPInt>(p) | 1);
    return r;
  }

  GcRef& operator=(const GcRef& o) {
    if (this != &o) {
      T* old = mp;
      mp = o.mp;
      AddRefCounted();
      ReleaseField(&old);
    }
    return *this;
  }
  GcRef& operator=(GcRef&& o) noexcept {
    if (this != &o) {
      T* old = mp;
      mp = o.mp;
      o.mp = nullptr;
      ReleaseField(&old);
    }
    return *this;
  }

  T* Get() const { return reinterpret_cast<T*>(reinterpret_cast<UPInt>(mp) & ~UPInt(1)); }
  T* operator->() const { return Get(); }
  bool IsCounted() const { return mp && !IsUncounted(mp); }
  explicit operator bool() const { return Get() != nullptr; }

  // The collector's visit: only a counted, non-null field.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
    if (IsCounted()) visitor(collector, reinterpret_cast<GcObjectRoot**>(&mp));
  }

 private:
  void AddRefCounted() {
    if (IsCounted()) mp->AddRef();
  }
  T* mp;
};

// Weak proxies in kernel Ptr handles (listener lists): dropping one
// lowers its count and frees it at zero.
inline void PtrAddRef(WeakProxy* p) { p->AddRef(); }
inline void PtrRelease(WeakProxy* p) { p->Release(); }
typedef Ptr<WeakProxy> WeakProxyRef;

// Tables keyed by interned strings: the node's stored 24-bit hash, equal
// when the same node.
struct StringKeyHash {
  UPInt operator()(const ScriptString& s) const { return s.GetHash(); }
  UPInt operator()(const ScriptStringNode* node) const { return node ? node->GetHash() : 0; }
};
struct StringKeyEqual {
  bool operator()(const ScriptString& a, const ScriptString& b) const { return a.GetNode() == b.GetNode(); }
  bool operator()(const ScriptStringNode* a, const ScriptStringNode* b) const { return a == b; }
};

// Class-domain keys (name, namespace): the name's hash, the namespace kind
// as a signed 4-bit number and the URI's hash shifted into bits 2 to 25.
inline UInt32 NameNamespaceHash(UInt32 nameHash, UInt32 namespaceKind, UInt32 uriHash) {
  const UInt32 kind4 = UInt32(SInt32((namespaceKind & 0xF) ^ 8) - 8);
  return (nameHash & 0xFFFFFF) ^ kind4 ^ ((uriHash << 2) & 0x3FFFFFC);
}

// Storage in the heap that holds the container, that is its owner's.
template <typename T>
using VmArray = ArrayLH<T>;
template <typename C, typename HashF = FixedSizeHash<C>, typename EqualF = DefaultEqual<C>>
using VmHashSet = HashSetBase<C, HashF, EqualF, ArrayHeapLocal>;
template <typename K, typename V, typename HashF = FixedSizeHash<K>, typename EqualF = DefaultEqual<K>>
using VmHash = Hash<K, V, HashF, EqualF, ArrayHeapLocal>;
// Keyed by interned strings.
template <typename V>
using VmStringHash = Hash<ScriptString, V, StringKeyHash, StringKeyEqual, ArrayHeapLocal>;

}  // namespace AS3

template <typename T>
struct IsRelocatable<AS3::GcRef<T>> : std::true_type {};
template <>
struct IsRelocatable<Ptr<AS3::WeakProxy>> : std::true_type {};

}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_VMCONTAINERS_H
