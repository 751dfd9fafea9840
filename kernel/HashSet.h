// Open-addressing hash set with chains kept inside the table.
//
// The set is one pointer to a table {entry count, slot mask} followed by a
// power-of-two number of slots (at least 8). A slot is {next index (-2 free,
// -1 end of chain), hash, value}. An entry lives in its home slot (hash &
// mask) or, when that is taken, in the next free slot found by linear
// probing, linked into its home slot's chain. A new entry always takes its
// home slot: an occupant of the same chain moves to the free slot behind
// it, so the newest of equal keys is found first; an occupant of another
// chain is moved out and relinked. Removing a chain head moves its next
// entry into the home slot. Before an insertion the table doubles when
// count * 5 > slots * 4; the first insertion makes 8 slots.
//
// The heap policy of Array picks where the table goes; a grown table goes
// to the heap of the table it replaces. Not thread-safe.
#ifndef AMBREL_KERNEL_HASHSET_H
#define AMBREL_KERNEL_HASHSET_H

#include "kernel/Array.h"
#include "kernel/Heap.h"

#include <new>
#include <utility>

namespace Ambrel {

// SDBM over the key's bytes from the last to the first, from 5381.
template <typename T>
struct FixedSizeHash {
  UPInt operator()(const T& key) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&key);
    UInt32 h = 5381;
    for (UPInt i = sizeof(T); i > 0; --i) h = p[i - 1] + h * 65599u;
    return h;
  }
};

// Final avalanche of a 32-bit hash (the murmur3 finaliser): a bijection
// whose every output bit depends on every input bit. Integer and address
// keys fold to hashes that differ only in a few low bits; mixed, they
// spread over a power-of-two mask instead of filling runs of slots.
inline UInt32 AvalancheHash32(UInt32 h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

template <typename T>
struct IdentityHash {
  UPInt operator()(const T& key) const { return static_cast<UPInt>(key); }
};

template <typename T>
struct DefaultEqual {
  bool operator()(const T& a, const T& b) const { return a == b; }
};

template <typename C, typename HashF = FixedSizeHash<C>, typename EqualF = DefaultEqual<C>,
          typename HeapPolicy = ArrayHeapGlobal>
class HashSetBase : private HeapPolicy {
 public:
  struct Entry {
    SPInt NextInChain;  // -2 free, -1 end of chain
    UPInt HashValue;
    C Value;
    bool IsEmpty() const { return NextInChain == -2; }
  };

  HashSetBase() : mpTable(nullptr) {}
  HashSetBase(const HashSetBase& o) : HeapPolicy(o), mpTable(nullptr) { Assign(o); }
  HashSetBase(HashSetBase&& o) noexcept : HeapPolicy(o), mpTable(o.mpTable) { o.mpTable = nullptr; }
  ~HashSetBase() { Clear(); }
  HashSetBase& operator=(const HashSetBase& o) {
    if (this != &o) Assign(o);
    return *this;
  }

  UPInt GetSize() const { return mpTable ? mpTable->EntryCount : 0; }
  bool IsEmpty() const { return GetSize() == 0; }
  // Number of slots (0 without a table).
  UPInt GetCapacity() const { return mpTable ? mpTable->SizeMask + 1 : 0; }

  // Adds key even when an equal key is present. false when out of memory.
  bool Add(const C& key) { return AddWithHash(key, HashF()(key)); }
  bool AddWithHash(const C& key, UPInt hash) {
    if (!CheckExpand()) return false;
    InsertNoGrow(C(key), hash);
    return true;
  }
  // The same, moving key in (left as its move leaves it, also when out
  // of memory: then it is not moved).
  bool AddWithHash(C&& key, UPInt hash) {
    if (!CheckExpand()) return false;
    InsertNoGrow(std::move(key), hash);
    return true;
  }
  // Grows the table now as the next Add would: after true, one Add cannot
  // fail. false when out of memory.
  bool ReserveForAdd() { return CheckExpand(); }
  // Replaces an equal key, else adds it.
  bool Set(const C& key) {
    UPInt hash = HashF()(key);
    SPInt i = FindIndex(hash, [&](const C& v) { return EqualF()(v, key); });
    if (i >= 0) {
      E(i).Value = key;
      return true;
    }
    return AddWithHash(key, hash);
  }

  C* Get(const C& key) {
    SPInt i = FindIndex(HashF()(key), [&](const C& v) { return EqualF()(v, key); });
    return i >= 0 ? &E(i).Value : nullptr;
  }
  const C* Get(const C& key) const { return const_cast<HashSetBase*>(this)->Get(key); }
  // Lookup by another kind of key: pred(value) tells a match.
  template <typename Pred>
  C* GetWithHash(UPInt hash, Pred pred) {
    SPInt i = FindIndex(hash, pred);
    return i >= 0 ? &E(i).Value : nullptr;
  }

  // The value in the home slot of hash when pred accepts it, else null
  // (a match may still lie further down the chain). pred accepts only
  // values whose hash is hash (it compares keys), so no entry of another
  // chain passes; a chain's newest entry holds its home slot, so a value
  // found here is the one GetWithHash finds first.
  template <typename Pred>
  C* GetInHomeSlot(UPInt hash, Pred pred) {
    if (!mpTable) return nullptr;
    Entry* e = &E(SPInt(hash & mpTable->SizeMask));
    return !e->IsEmpty() && pred(e->Value) ? &e->Value : nullptr;
  }

  // The layout above, checked (for tests): each chain starts in its home
  // slot, links only entries of that home and ends; every entry lies on
  // its home's chain once, and the entry count is right.
  bool CheckChains() const {
    if (!mpTable) return true;
    const UPInt mask = mpTable->SizeMask;
    UPInt occupied = 0;
    UPInt reached = 0;
    for (UPInt i = 0; i <= mask; ++i) {
      const Entry& e = E(SPInt(i));
      if (e.IsEmpty()) continue;
      ++occupied;
      if ((e.HashValue & mask) != i) continue;
      UPInt length = 0;
      for (SPInt j = SPInt(i); j >= 0; j = E(j).NextInChain) {
        if (j > SPInt(mask)) return false;
        const Entry& link = E(j);
        // A free slot (-2) or a mark below it ends no chain.
        if (link.NextInChain < -1 || (link.HashValue & mask) != i || ++length > mask + 1) return false;
        ++reached;
      }
    }
    return occupied == mpTable->EntryCount && reached == occupied;
  }

  // Removes the newest entry equal to key; false when there is none.
  bool Remove(const C& key) {
    return RemoveWithHash(HashF()(key), [&](const C& v) { return EqualF()(v, key); });
  }
  template <typename Pred>
  bool RemoveWithHash(UPInt hash, Pred pred) {
    SPInt i = FindIndex(hash, pred);
    if (i < 0) return false;
    RemoveIndex(i);
    return true;
  }

  // Destroys every entry and frees the table.
  void Clear() {
    if (!mpTable) return;
    for (UPInt i = 0; i <= mpTable->SizeMask; ++i) {
      if (!E(i).IsEmpty()) E(i).Value.~C();
    }
    Memory::Free(mpTable);
    mpTable = nullptr;
  }

  // Rebuilds the table with the smallest power of two of slots not below
  // n (at least 8); n = 0 frees it. false when out of memory.
  bool SetCapacity(UPInt n) {
    if (n == 0) {
      Clear();
      return true;
    }
    UPInt slots = 8;
    while (slots < n) {
      if (slots > (UPInt(-1) >> 2) / sizeof(Entry)) return false;
      slots <<= 1;
    }
    if (mpTable && slots <= mpTable->EntryCount) return false;
    Heap* heap = mpTable ? Memory::HeapOrGlobal(mpTable) : this->GetArrayHeap(this);
    AllocInfo info = {kStat_Container};
    Table* t = static_cast<Table*>(
        heap->AllocAligned(sizeof(Table) + slots * sizeof(Entry), alignof(Entry), &info));
    if (!t) return false;
    t->EntryCount = 0;
    t->SizeMask = slots - 1;
    Entry* entries = Entries(t);
    for (UPInt i = 0; i < slots; ++i) entries[i].NextInChain = -2;
    Table* old = mpTable;
    mpTable = t;
    if (old) {
      Entry* oldEntries = Entries(old);
      for (UPInt i = 0; i <= old->SizeMask; ++i) {
        Entry& e = oldEntries[i];
        if (e.IsEmpty()) continue;
        InsertNoGrow(std::move(e.Value), e.HashValue);
        e.Value.~C();
      }
      Memory::Free(old);
    }
    return true;
  }

  // Walks the entries in slot order. Remove() takes out the current entry
  // and leaves the walk so that every other entry is still seen once.
  class Iterator {
   public:
    Iterator() : mpSet(nullptr), mIndex(0) {}
    C& operator*() const { return mpSet->E(mIndex).Value; }
    C* operator->() const { return &mpSet->E(mIndex).Value; }
    Iterator& operator++() {
      Advance();
      return *this;
    }
    bool operator==(const Iterator& o) const { return mpSet == o.mpSet && mIndex == o.mIndex; }
    bool operator!=(const Iterator& o) const { return !(*this == o); }
    bool IsEnd() const { return !mpSet || mIndex > SPInt(mpSet->mpTable->SizeMask); }
    void Remove() {
      SPInt moved = mpSet->RemoveIndex(mIndex);
      // An entry moved in from a later slot has not been seen yet: stay on
      // this slot for it. One moved from an earlier slot was seen already.
      if (moved > mIndex) {
        mIndex--;
      }
      Advance();
    }

   private:
    friend class HashSetBase;
    Iterator(HashSetBase* set, SPInt index) : mpSet(set), mIndex(index) {}
    void Advance() {
      SPInt last = SPInt(mpSet->mpTable->SizeMask);
      do {
        ++mIndex;
      } while (mIndex <= last && mpSet->E(mIndex).IsEmpty());
    }
    HashSetBase* mpSet;
    SPInt mIndex;
  };

  Iterator begin() {
    if (!mpTable) return end();
    Iterator it(this, -1);
    it.Advance();
    return it;
  }
  Iterator end() { return mpTable ? Iterator(this, SPInt(mpTable->SizeMask) + 1) : Iterator(); }

  template <typename Fn>
  void ForEach(Fn fn) const {
    if (!mpTable) return;
    for (UPInt i = 0; i <= mpTable->SizeMask; ++i) {
      const Entry& e = Entries(mpTable)[i];
      if (!e.IsEmpty()) fn(e.Value);
    }
  }

  HeapPolicy& GetHeapPolicy() { return *this; }

  // Slot access for tests and invariant checks.
  const Entry* GetEntryAt(UPInt index) const {
    return mpTable && index <= mpTable->SizeMask ? &Entries(mpTable)[index] : nullptr;
  }

 private:
  struct Table {
    UPInt EntryCount;
    UPInt SizeMask;
  };
  static Entry* Entries(Table* t) {
    return reinterpret_cast<Entry*>(reinterpret_cast<char*>(t) + AlignUp(sizeof(Table), alignof(Entry)));
  }
  static const Entry* Entries(const Table* t) { return Entries(const_cast<Table*>(t)); }
  Entry& E(SPInt i) const { return Entries(mpTable)[i]; }

  bool CheckExpand() {
    if (!mpTable) return SetCapacity(8);
    UPInt slots = mpTable->SizeMask + 1;
    if (mpTable->EntryCount * 5 > slots * 4) return SetCapacity(slots * 2);
    return true;
  }

  void InsertNoGrow(C&& key, UPInt hash) {
    UPInt mask = mpTable->SizeMask;
    SPInt index = SPInt(hash & mask);
    Entry* natural = &E(index);
    if (natural->IsEmpty()) {
      ::new (&natural->Value) C(std::move(key));
      natural->NextInChain = -1;
      natural->HashValue = hash;
    } else {
      const SPInt blankIndex = NextFreeSlot(index);
      Entry* blank = &E(blankIndex);
      SPInt naturalHome = SPInt(natural->HashValue & mask);
      ::new (&blank->Value) C(std::move(natural->Value));
      blank->HashValue = natural->HashValue;
      if (naturalHome == index) {
        blank->NextInChain = natural->NextInChain;
        natural->NextInChain = blankIndex;
      } else {
        SPInt prev = naturalHome;
        while (E(prev).NextInChain != index) prev = E(prev).NextInChain;
        E(prev).NextInChain = blankIndex;
        blank->NextInChain = natural->NextInChain;
        natural->NextInChain = -1;
      }
      natural->Value = std::move(key);
      natural->HashValue = hash;
    }
    mpTable->EntryCount++;
  }

  // The first free slot after index in slot order, wrapping at the end
  // (the caller keeps one free). Runs of taken slots are long where the
  // hashes crowd, so the slots are read four a step until the end is near.
  SPInt NextFreeSlot(SPInt index) const {
    const UPInt mask = mpTable->SizeMask;
    const Entry* entries = Entries(mpTable);
    UPInt i = (UPInt(index) + 1) & mask;
    for (; i + 3 <= mask; i += 4) {
      if (entries[i].IsEmpty()) return SPInt(i);
      if (entries[i + 1].IsEmpty()) return SPInt(i + 1);
      if (entries[i + 2].IsEmpty()) return SPInt(i + 2);
      if (entries[i + 3].IsEmpty()) return SPInt(i + 3);
    }
    // Past the last step i may be one past the end: the walk wraps there.
    for (i &= mask; !entries[i].IsEmpty(); i = (i + 1) & mask) {
    }
    return SPInt(i);
  }

  template <typename Pred>
  SPInt FindIndex(UPInt hash, Pred pred) const {
    if (!mpTable) return -1;
    UPInt mask = mpTable->SizeMask;
    SPInt index = SPInt(hash & mask);
    const Entry* e = &E(index);
    if (e->IsEmpty() || (e->HashValue & mask) != UPInt(index)) return -1;
    for (;;) {
      if (e->HashValue == hash && pred(e->Value)) return index;
      index = e->NextInChain;
      if (index < 0) return -1;
      e = &E(index);
    }
  }

  // Removes the entry in slot index; answers the slot whose entry moved
  // into index, or -1.
  SPInt RemoveIndex(SPInt index) {
    UPInt mask = mpTable->SizeMask;
    Entry* e = &E(index);
    SPInt home = SPInt(e->HashValue & mask);
    SPInt moved = -1;
    if (home == index) {
      SPInt next = e->NextInChain;
      if (next >= 0) {
        Entry* n = &E(next);
        e->Value = std::move(n->Value);
        e->HashValue = n->HashValue;
        e->NextInChain = n->NextInChain;
        n->Value.~C();
        n->NextInChain = -2;
        moved = next;
      } else {
        e->Value.~C();
        e->NextInChain = -2;
      }
    } else {
      SPInt prev = home;
      while (E(prev).NextInChain != index) prev = E(prev).NextInChain;
      E(prev).NextInChain = e->NextInChain;
      e->Value.~C();
      e->NextInChain = -2;
    }
    mpTable->EntryCount--;
    return moved;
  }

  void Assign(const HashSetBase& o) {
    Clear();
    if (!o.mpTable || o.mpTable->EntryCount == 0) return;
    if (!SetCapacity(o.mpTable->EntryCount * 5 / 4 + 1)) return;
    o.ForEach([&](const C& v) { AddWithHash(v, HashF()(v)); });
  }

  Table* mpTable;
};

template <typename C, typename HashF = FixedSizeHash<C>, typename EqualF = DefaultEqual<C>>
using HashSet = HashSetBase<C, HashF, EqualF, ArrayHeapGlobal>;
template <typename C, typename HashF = FixedSizeHash<C>, typename EqualF = DefaultEqual<C>>
using HashSetLH = HashSetBase<C, HashF, EqualF, ArrayHeapLocal>;

// Key-value pair stored in a Hash.
template <typename K, typename V>
struct HashNode {
  K First;
  V Second;
};

template <typename K, typename V, typename HashF, typename EqualF>
struct HashNodeFunctors {
  struct Hash {
    UPInt operator()(const HashNode<K, V>& n) const { return HashF()(n.First); }
  };
  struct Equal {
    bool operator()(const HashNode<K, V>& a, const HashNode<K, V>& b) const {
      return EqualF()(a.First, b.First);
    }
  };
};

// Map from K to V over HashSetBase.
template <typename K, typename V, typename HashF = FixedSizeHash<K>, typename EqualF = DefaultEqual<K>,
          typename HeapPolicy = ArrayHeapGlobal>
class Hash {
  typedef HashNodeFunctors<K, V, HashF, EqualF> F;

 public:
  typedef HashNode<K, V> Node;
  typedef HashSetBase<Node, typename F::Hash, typename F::Equal, HeapPolicy> SetType;

  UPInt GetSize() const { return mSet.GetSize(); }
  bool IsEmpty() const { return mSet.IsEmpty(); }
  void Clear() { mSet.Clear(); }

  // Replaces the value of an equal key, else adds the pair.
  bool Set(const K& key, const V& value) {
    UPInt hash = HashF()(key);
    Node* n = mSet.GetWithHash(hash, [&](const Node& x) { return EqualF()(x.First, key); });
    if (n) {
      n->Second = value;
      return true;
    }
    return mSet.AddWithHash(Node{key, value}, hash);
  }
  bool Add(const K& key, const V& value) { return mSet.AddWithHash(Node{key, value}, HashF()(key)); }
  V* Get(const K& key) {
    Node* n = mSet.GetWithHash(HashF()(key), [&](const Node& x) { return EqualF()(x.First, key); });
    return n ? &n->Second : nullptr;
  }
  const V* Get(const K& key) const { return const_cast<Hash*>(this)->Get(key); }
  bool Remove(const K& key) {
    return mSet.RemoveWithHash(HashF()(key), [&](const Node& x) { return EqualF()(x.First, key); });
  }

  typename SetType::Iterator begin() { return mSet.begin(); }
  typename SetType::Iterator end() { return mSet.end(); }
  SetType& GetSet() { return mSet; }
  const SetType& GetSet() const { return mSet; }

 private:
  SetType mSet;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_HASHSET_H
