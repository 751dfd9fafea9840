// The namespaces in scope while a tree is read or written, found by key
// in constant time however many are declared: a log of bindings that
// leaving an element cuts back to what was bound around it. While the
// log is short a lookup scans it, newest first; past kLinearLimit entries
// a hash table of the current bindings takes over (and the log keeps what
// each binding replaced). A key is a kind chosen by the user and one or
// two interned string nodes (or other stable addresses).
// Namespaces and key nodes are borrowed: what the index serves (the tree
// being parsed or written) holds them for longer than the index lives.
// Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_E4X_XMLNAMESPACEINDEX_H
#define AMBREL_AS3_LIB_TOPLEVEL_E4X_XMLNAMESPACEINDEX_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"

namespace Ambrel {
namespace AS3 {

class NamespaceObject;

class XMLNamespaceIndex {
 public:
  struct Key {
    UPInt Kind;
    const void* First;
    const void* Second;
  };
  struct Binding {
    NamespaceObject* Namespace;
    UPInt Position;  // the user's order of bindings
  };

  explicit XMLNamespaceIndex(Heap* heap);
  XMLNamespaceIndex(const XMLNamespaceIndex&) = delete;
  XMLNamespaceIndex& operator=(const XMLNamespaceIndex&) = delete;

  // Log entries searched by a scan; more move into the hash table.
  static constexpr UPInt kLinearLimit = 32;

  // The binding of key (valid until the next change); null when unbound.
  const Binding* Find(const Key& key) const;
  // Binds key; a key already bound keeps its binding unless replace.
  // false (nothing changed) when out of memory.
  bool Bind(const Key& key, const Binding& binding, bool replace);
  // Undoes, newest first, every binding made since mark.
  UPInt Mark() const { return mLog.GetSize(); }
  void RestoreTo(UPInt mark);

 private:
  // The parts mixed by the 64-bit finalizer of MurmurHash3: addresses
  // differ in their middle bits, and the table uses the low ones.
  struct KeyHash {
    UPInt operator()(const Key& k) const {
      UInt64 x = UInt64(reinterpret_cast<UPInt>(k.First)) ^ (UInt64(k.Kind) << 56);
      x ^= UInt64(reinterpret_cast<UPInt>(k.Second)) * 0x9E3779B97F4A7C15ull;
      x ^= x >> 33;
      x *= 0xFF51AFD7ED558CCDull;
      x ^= x >> 33;
      x *= 0xC4CEB9FE1A85EC53ull;
      x ^= x >> 33;
      return UPInt(x);
    }
  };
  struct KeyEqual {
    bool operator()(const Key& x, const Key& y) const {
      return x.Kind == y.Kind && x.First == y.First && x.Second == y.Second;
    }
  };
  struct Entry {
    Key BoundKey;
    Binding Bound;
    Binding Previous;
    bool HadPrevious;
  };
  // Fills the table from the log, oldest first; false when out of memory
  // (the table is dropped again).
  bool BuildTable();

  // Only while mHashed: the current binding of every bound key.
  Hash<Key, Binding, KeyHash, KeyEqual, ArrayHeapDynamic> mBindings;
  ArrayDH<Entry> mLog;
  bool mHashed = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_E4X_XMLNAMESPACEINDEX_H
