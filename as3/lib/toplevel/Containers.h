// The containers the class library keeps, over the kernel's open-addressed
// hash set and growable array: a uint32-keyed map of counted Values (the
// sparse part of arrays), a set of interned string nodes, a set of
// Values, an array of counted object pointers, and the holder through
// which a native method hands back an object. Tables start at 8 places
// and double before an insert that finds count * 5 > places * 4; arrays
// keep the value-array policy (capacity a multiple of 4, growth to
// n + n / 4, shrink only below half). Every container releases what it
// holds, last first for arrays. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_CONTAINERS_H
#define AMBREL_AS3_LIB_TOPLEVEL_CONTAINERS_H

#include "as3/vm/Value.h"
#include "as3/vm/VmContainers.h"
#include "kernel/HashSet.h"

namespace Ambrel {
namespace AS3 {

class VirtualMachine;

// uint32 -> counted Value; keys hashed by SDBM over their four bytes,
// most significant first. Storage from the heap given to it (the global
// heap when none).
class IndexValueHash {
 public:
  typedef HashNode<UInt32, CountedValue> Node;

  IndexValueHash() {}
  explicit IndexValueHash(Heap* heap) { SetHeap(heap); }
  IndexValueHash(const IndexValueHash&) = delete;
  IndexValueHash& operator=(const IndexValueHash&) = delete;

  void SetHeap(Heap* heap) { mTable.GetHeapPolicy().mpHeap = heap; }
  UPInt GetSize() const { return mTable.GetSize(); }
  // Places of the table (0 without one).
  UPInt GetCapacity() const { return mTable.GetCapacity(); }

  // out (a live Value) is assigned the key's value; false when absent.
  bool Get(UInt32 key, Value* out) const;
  // The key's value in place, or null.
  Value* GetValue(UInt32 key);
  // Replaces the key's value, else adds it. false when out of memory.
  bool Set(UInt32 key, const Value& v);
  // For a key known to be absent.
  bool Add(UInt32 key, const Value& v);
  bool Remove(UInt32 key);
  // The key's place in the table, or -1.
  SPInt Find(UInt32 key) const;
  // Rebuilds with the smallest power of two of places not below n (at
  // least 8); 0 releases everything and frees the table.
  bool SetCapacity(UPInt n) { return mTable.SetCapacity(n); }
  // Becomes a copy of other: emptied, sized for count * 5 / 4, then
  // other's entries in table order, each value with a reference added.
  bool Assign(const IndexValueHash& other);

  // fn(key, value) for every entry in table order.
  template <typename Fn>
  void ForEach(Fn fn) const {
    mTable.ForEach([&](const Node& n) { fn(n.First, static_cast<const Value&>(n.Second)); });
  }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor);

 private:
  struct KeyHash {
    UPInt operator()(const Node& n) const { return FixedSizeHash<UInt32>()(n.First); }
  };
  struct KeyEqual {
    bool operator()(const Node& a, const Node& b) const { return a.First == b.First; }
  };
  typedef HashSetBase<Node, KeyHash, KeyEqual, ArrayHeapDynamic> Table;

  Node* FindNode(UInt32 key) const;

  Table mTable;
};

// A set of interned string nodes, each counted; hashed by the node's
// address bytes. Storage from the heap given to it.
class StringNodeSet {
 public:
  StringNodeSet() {}
  explicit StringNodeSet(Heap* heap) { SetHeap(heap); }
  StringNodeSet(const StringNodeSet&) = delete;
  StringNodeSet& operator=(const StringNodeSet&) = delete;

  void SetHeap(Heap* heap) { mTable.GetHeapPolicy().mpHeap = heap; }
  UPInt GetSize() const { return mTable.GetSize(); }
  UPInt GetCapacity() const { return mTable.GetCapacity(); }

  bool Contains(const ScriptStringNode* node) const { return Find(node) >= 0; }
  SPInt Find(const ScriptStringNode* node) const;
  // Adds the node when absent. false when out of memory.
  bool Set(ScriptStringNode* node);
  // For a node known to be absent.
  bool Add(ScriptStringNode* node);
  bool Remove(const ScriptStringNode* node);
  bool SetCapacity(UPInt n) { return mTable.SetCapacity(n); }

  // fn(node) in table order.
  template <typename Fn>
  void ForEach(Fn fn) const {
    mTable.ForEach([&](const ScriptString& s) { fn(s.GetNode()); });
  }

 private:
  static UPInt HashOf(const ScriptStringNode* node) { return FixedSizeHash<const ScriptStringNode*>()(node); }
  struct NodeHash {
    UPInt operator()(const ScriptString& s) const { return HashOf(s.GetNode()); }
  };
  struct NodeEqual {
    bool operator()(const ScriptString& a, const ScriptString& b) const { return a.GetNode() == b.GetNode(); }
  };
  typedef HashSetBase<ScriptString, NodeHash, NodeEqual, ArrayHeapDynamic> Table;

  Table mTable;
};

// A set of counted Values under ===, hashed by Value::Hash. Storage in
// the heap that holds the set.
class ValueHashSet {
 public:
  ValueHashSet() {}
  ValueHashSet(const ValueHashSet&) = delete;
  ValueHashSet& operator=(const ValueHashSet&) = delete;

  UPInt GetSize() const { return mTable.GetSize(); }
  UPInt GetCapacity() const { return mTable.GetCapacity(); }

  bool Contains(const Value& v) const;
  SPInt Find(const Value& v) const;
  // Adds v when no equal Value is present. false when out of memory.
  bool Set(const Value& v);
  // For a Value known to be absent.
  bool Add(const Value& v);
  bool Remove(const Value& v);
  bool SetCapacity(UPInt n) { return mTable.SetCapacity(n); }

  template <typename Fn>
  void ForEach(Fn fn) const {
    mTable.ForEach([&](const CountedValue& v) { fn(static_cast<const Value&>(v)); });
  }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor);

 private:
  struct Hash {
    UPInt operator()(const CountedValue& v) const { return Value::Hash(v); }
  };
  struct Equal {
    bool operator()(const CountedValue& a, const CountedValue& b) const { return Value::StrictEquals(a, b); }
  };
  typedef HashSetBase<CountedValue, Hash, Equal, ArrayHeapLocal> Table;

  Table mTable;
};

// An array of counted pointers to collected objects with the value-array
// policy. A pointer with bit 0 set is held without a count; releasing it
// only drops the bit. HeapPolicy: where new storage goes (ArrayHeapLocal:
// the heap holding the array; ArrayHeapDynamic: a heap given to it).
template <typename T, typename HeapPolicy = ArrayHeapLocal>
class ObjectPtrArrayBase {
 public:
  ObjectPtrArrayBase() {}
  ObjectPtrArrayBase(const ObjectPtrArrayBase&) = delete;
  ObjectPtrArrayBase& operator=(const ObjectPtrArrayBase&) = delete;
  ~ObjectPtrArrayBase() { Destroy(); }

  UPInt GetCount() const { return mItems.GetSize(); }
  UPInt GetCapacity() const { return mItems.GetCapacity(); }
  // Borrowed; null for an empty place.
  T* Get(UPInt index) const { return mItems[index].Get(); }
  T* operator[](UPInt index) const { return Get(index); }
  // Whether the place holds its object with a count (not empty, not
  // tagged by the collector).
  bool IsCounted(UPInt index) const { return mItems[index].IsCounted(); }

  // n rounded up to a multiple of 4 (never below the count); 0 frees the
  // storage. false when out of memory.
  bool SetCapacity(UPInt n) { return mItems.Reserve(n); }
  // Below the count the entries from the last down to n are released (the
  // storage shrinks when n is below half the capacity); new places are
  // null.
  bool Resize(UPInt n) { return mItems.Resize(n); }
  // Adds a reference to object (may be null).
  bool PushBack(T* object) { return mItems.PushBack(GcRef<T>(object)); }
  // Takes over the caller's reference.
  bool PushBackAdopt(T* object) { return mItems.PushBack(GcRef<T>::Adopt(object)); }
  // Stores object (a reference added) in place index, releasing the old.
  void Set(UPInt index, T* object) { mItems[index] = GcRef<T>(object); }
  // The last remaining element goes with the storage; otherwise the
  // following elements move down by one.
  void RemoveAt(UPInt index) { mItems.RemoveAt(index); }
  // Each place takes other's pointer with a reference added.
  bool Assign(const ObjectPtrArrayBase& other) {
    if (this == &other) return true;
    if (!mItems.Resize(other.GetCount())) return false;
    for (UPInt i = 0; i < other.GetCount(); ++i) mItems[i] = other.mItems[i];
    return true;
  }
  // Releases from the last element to the first and frees the storage.
  void Destroy() { mItems.Clear(); }

  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
    for (UPInt i = 0; i < mItems.GetSize(); ++i) mItems[i].ForEachChild(collector, visitor);
  }

  HeapPolicy& GetHeapPolicy() { return mItems.GetHeapPolicy(); }

 private:
  ArrayBase<GcRef<T>, HeapPolicy> mItems;
};

template <typename T>
using ObjectPtrArray = ObjectPtrArrayBase<T, ArrayHeapLocal>;

// The same with a heap member.
template <typename T>
class ObjectPtrArrayDH : public ObjectPtrArrayBase<T, ArrayHeapDynamic> {
 public:
  ObjectPtrArrayDH() {}
  explicit ObjectPtrArrayDH(Heap* heap) { SetHeap(heap); }
  void SetHeap(Heap* heap) { this->GetHeapPolicy().mpHeap = heap; }
};

// The object result of a native method: whatever the holder holds when
// it ends goes into the result Value as an Object (null when it holds
// nothing), unless an exception is pending; then its own reference goes.
class ObjectResultHolder {
 public:
  ObjectResultHolder(VirtualMachine* vm, Value* result) : mpVM(vm), mpResult(result) {}
  ObjectResultHolder(const ObjectResultHolder&) = delete;
  ObjectResultHolder& operator=(const ObjectResultHolder&) = delete;
  ~ObjectResultHolder();

  // Adds a reference; the previous object is released.
  void Set(GcObject* object) { mObject = GcRef<GcObject>(object); }
  // Takes over the caller's reference.
  void Adopt(GcObject* object) { mObject = GcRef<GcObject>::Adopt(object); }
  GcObject* Get() const { return mObject.Get(); }

 private:
  VirtualMachine* mpVM;
  Value* mpResult;
  GcRef<GcObject> mObject;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_CONTAINERS_H
