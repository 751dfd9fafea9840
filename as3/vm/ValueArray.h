// Growable arrays of Values: capacity a multiple of 4, growth to n + n/4,
// storage given back only below half the capacity (Truncate keeps it), Values released from
// the last to the first, new entries Undefined. ValueArray allocates its
// first block in a heap given to it (the VM heap); ValueArrayLH in the
// heap that holds the array. Later blocks are reallocations. An array
// that cannot get storage answers false and keeps its contents.
// Main thread only.
#ifndef AMBREL_AS3_VM_VALUEARRAY_H
#define AMBREL_AS3_VM_VALUEARRAY_H

#include "as3/vm/Value.h"
#include "kernel/Array.h"

namespace Ambrel {
namespace AS3 {

template <typename HeapPolicy>
class ValueArrayBase {
 public:
  ValueArrayBase() {}
  ~ValueArrayBase() {}

  Value* GetItems() { return mItems.GetDataPtr(); }
  const Value* GetItems() const { return mItems.GetDataPtr(); }
  UPInt GetCount() const { return mItems.GetSize(); }
  UPInt GetCapacity() const { return mItems.GetCapacity(); }
  Value& operator[](UPInt i) { return mItems[i]; }
  const Value& operator[](UPInt i) const { return mItems[i]; }

  // Capacity c rounded up to 4 (never below the count); 0 frees.
  bool Reallocate(UPInt capacity) { return mItems.Reserve(capacity); }
  bool Resize(UPInt count) { return mItems.Resize(count); }
  // Releases the entries from count on and keeps the storage (a stack
  // that grows back at once).
  void Truncate(UPInt count) { mItems.Truncate(count); }
  bool PushBack(const Value& v) { return mItems.PushBack(CountedValue(v)); }
  // The new Undefined last entry, or null when out of memory. It is made
  // in place: a moved-in temporary would be read back right after its
  // narrow stores, which stalls the copy. Inline while the storage has
  // room (a scope push per method call).
  AMB_ALWAYS_INLINE Value* PushUndefined() {
    if (mItems.GetSize() < mItems.GetCapacity()) return &mItems.PushBackInRoom();
    return PushUndefinedGrowing();
  }
  bool Append(const Value* values, UPInt n) {
    if (n == 0) return true;
    const UPInt base = GetCount();
    // Values of this very array move when the storage grows.
    const Value* items = GetItems();
    const bool own = items && values >= items && values < items + base;
    const UPInt offset = own ? UPInt(values - items) : 0;
    if (!mItems.Resize(base + n)) return false;
    if (own) values = GetItems() + offset;
    for (UPInt i = 0; i < n; ++i) mItems[base + i].Assign(values[i]);
    return true;
  }
  // Room for every argument first (exactly, rounded up to 4), then the
  // arguments from start on.
  bool AppendRange(const Value* args, UPInt argCount, UPInt start) {
    const UPInt need = GetCount() + argCount;
    // Arguments of this very array move when the storage grows.
    const Value* items = GetItems();
    const bool own = items && args >= items && args < items + GetCount();
    const UPInt offset = own ? UPInt(args - items) : 0;
    if (GetCapacity() < need && !mItems.Reserve(need)) return false;
    if (own) args = GetItems() + offset;
    return start >= argCount || Append(args + start, argCount - start);
  }
  // out is raw storage; it receives the last Value with its reference.
  void Pop(Value* out) {
    AMB_ASSERT(GetCount() > 0);
    out->CopyConstruct(mItems.Back());
    mItems.PopBack();
  }
  void Destroy() { mItems.Clear(); }

  // Every strong Value of a counted kind.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
    for (UPInt i = 0; i < GetCount(); ++i) {
      Value& v = mItems[i];
      if (UInt32(v.GetKind()) >= UInt32(ValueKind::Namespace) && !v.IsWeak())
        v.ForEachChild(collector, visitor);
    }
  }

  HeapPolicy& GetHeapPolicy() { return mItems.GetHeapPolicy(); }

 protected:
  // PushUndefined past the capacity.
  AMB_NOINLINE Value* PushUndefinedGrowing() {
    return mItems.Resize(mItems.GetSize() + 1) ? &mItems.Back() : nullptr;
  }
  ArrayBase<CountedValue, HeapPolicy> mItems;
};

// {items, count, capacity, heap}: first storage from the given heap.
class ValueArray : public ValueArrayBase<ArrayHeapDynamic> {
 public:
  ValueArray() {}
  explicit ValueArray(Heap* heap) { SetHeap(heap); }
  void SetHeap(Heap* heap) { GetHeapPolicy().mpHeap = heap; }
};

// {items, count, capacity}: first storage from the heap holding the array.
typedef ValueArrayBase<ArrayHeapLocal> ValueArrayLH;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_VALUEARRAY_H
