// ActionScript arrays: the element storage (a dense prefix in a value
// array, every element behind the first hole in a hash keyed by index)
// and the Array instance, whose indexed property access, deletion and
// enumeration go to that storage. Index arithmetic is done in 64 bits so
// that nothing moves past 4294967294. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_ARRAYOBJECT_H
#define AMBREL_AS3_LIB_TOPLEVEL_ARRAYOBJECT_H

#include "as3/lib/toplevel/Containers.h"
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/vm/ValueArray.h"

namespace Ambrel {
namespace AS3 {

// The largest array length.
constexpr UInt32 kMaxArrayLength = 0xFFFFFFFFu;

// What CollectElements hands each present element to.
class ArrayElementVisitor {
 public:
  virtual ~ArrayElementVisitor() {}
  virtual void Visit(UInt32 index, const Value& value) = 0;
};

// Elements 0 .. dense count - 1 in the dense part; elements at or above
// the dense count in the sparse hash, whose keys all lie in
// [lowSparse, highSparse] (both 0 when it is empty). Holes read as
// undefined. Operations that allocate answer false when memory ran out;
// the storage then stays consistent.
class ArrayStorage {
 public:
  explicit ArrayStorage(Heap* heap);
  ~ArrayStorage();
  ArrayStorage(const ArrayStorage&) = delete;
  ArrayStorage& operator=(const ArrayStorage&) = delete;

  UInt32 GetLength() const { return mLength; }
  UInt32 GetDenseCount() const { return UInt32(mDense.GetCount()); }
  UInt32 GetLowSparse() const { return mLowSparse; }
  UInt32 GetHighSparse() const { return mHighSparse; }
  UPInt GetSparseCount() const { return mSparse.GetSize(); }
  bool HasSparse() const { return mSparse.GetSize() != 0; }
  // The dense values (GetDenseCount of them); null when there are none.
  const Value* GetDenseValues() const { return mDense.GetItems(); }
  const IndexValueHash& GetSparse() const { return mSparse; }

  // The element's value, or the default value (undefined) for a hole.
  // Borrowed: valid until the storage changes.
  const Value* At(UInt32 index) const;
  // true when index holds an element.
  bool IsPresent(UInt32 index) const;
  // The element's cell in place; null for a hole. Valid until the storage
  // changes.
  Value* GetCell(UInt32 index);

  // false for the index 4294967295 (no length could hold it), or when
  // memory ran out.
  bool Set(UInt32 index, const Value& v);
  // false at the largest length, or when memory ran out.
  bool PushBack(const Value& v);
  bool AppendValues(UInt32 count, const Value* values);
  // At (i) of source for i < count, holes as undefined elements.
  bool AppendRange(const ArrayStorage& source, UInt32 count);
  // Moves the count values that end at stackTop (the top value) into
  // this storage, deepest first, without adding references; they are left
  // undefined and the caller lowers its stack top by count.
  bool AppendFromStack(Value* stackTop, UInt32 count);
  // Becomes a copy of other (length, bounds, sparse entries, dense
  // values, references added).
  bool Assign(const ArrayStorage& other);

  // Growing never allocates; shrinking drops the elements at or above
  // newLength.
  void Resize(UInt32 newLength);
  // Removes one element; the length is kept (delete) or shortened when
  // the element was the last (pop).
  bool RemoveAt(UInt32 index, bool keepLength);
  // Removes [start, start + count) from the sparse part and moves the
  // keys behind it down by count; a removed value goes to collector (an
  // empty storage) under its index less start.
  bool RemoveShift(UInt32 start, UInt64 count, ArrayStorage* collector);
  // splice's removal of the places [start, start + count) below the
  // length: their elements go to collector (when given; empty on entry)
  // under their index less start, its length becomes the number of places
  // removed, and holes stay holes on both sides. The gap closes and the
  // length drops by the number of places removed.
  bool RemoveRange(UInt32 start, UInt64 count, ArrayStorage* collector);
  // Opens count places at position (at most the length) and stores values
  // there; the length grows by count. false when that would pass the
  // largest length (nothing changed) or memory ran out.
  bool InsertRange(UInt32 position, UInt32 count, const Value* values);
  // shift: out (a live Value) receives element 0, which is removed; every
  // element moves down by one.
  bool RemoveFirst(Value* out);
  bool Reverse();

  // Moves the sparse keys from .. highSparse up by count.
  bool ShiftSparseUp(UInt32 from, UInt32 count);
  bool MigrateSparseToDense();
  void SkipSparseHoles();
  // The next present index after index (-1 asks for the first); -1 when
  // there is none.
  SInt64 NextPresentIndex(SInt64 index) const;

  // Every dense element in index order, then every sparse entry in table
  // order.
  void CollectElements(ArrayElementVisitor* visitor) const;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor);
  // Releases every element (dense last first, then the sparse values)
  // and the tables; the length becomes 0.
  void Clear();

 private:
  bool StoreSparse(UInt32 index, const Value& v);
  void EmptySparse();
  void TightenBounds();
  void NarrowBoundsAfterRemoving(UInt32 index);

  UInt32 mLength = 0;
  UInt32 mLowSparse = 0;
  UInt32 mHighSparse = 0;
  CountedValue mDefault;
  ValueArray mDense;
  IndexValueHash mSparse;
};

// An Array instance. Final: the quick element access below answers for
// GetProperty and SetProperty, which no subclass may change.
class ArrayObject final : public ScriptInstance {
 public:
  explicit ArrayObject(TypeTraits* traits);
  ~ArrayObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  bool SetProperty(const Multiname& name, const Value& v) override;
  bool GetProperty(const Multiname& name, Value* out) override;
  bool DeleteProperty(const Multiname& name) override;
  void InitInstance(UInt32 argc, Value* argv) override;
  void GetDynamicValueAt(UPInt position, Value* out) override;
  // Enumeration positions 1 .. length are the indices 0 .. length - 1
  // (present ones only), positions above length the dynamic properties.
  UPInt NextDynamicIndex(UPInt position) override;
  void GetDynamicNameAt(Value* out, UPInt position) override;
  void GetDynamicValue(Value* out, UPInt position) override;
  // An index finds its element's cell, or nothing for a hole.
  void FindDynamicProperty(PropertyRef* out, const Multiname& name) override;
  // Elements of the dense part; stores of any index.
  bool GetElementQuickly(UInt32 index, Value* out) override;
  bool GetElementCountQuickly(UInt32* out) override {
    *out = mStorage.GetLength();
    return true;
  }
  bool SetElementQuickly(UInt32 index, const Value& v) override;

  ArrayStorage& GetStorage() { return mStorage; }
  const ArrayStorage& GetStorage() const { return mStorage; }
  void GetLength(UInt32* out) const { *out = mStorage.GetLength(); }
  UInt32 GetLength() const { return mStorage.GetLength(); }
  // Borrowed; undefined for a hole.
  const Value& GetElement(UInt32 index) const { return *mStorage.At(index); }
  // The element at index, or for an index the array does not hold what
  // the prototype chain gives it (undefined when nothing does). false
  // with the exception pending when the lookup raised.
  bool ReadElement(UInt32 index, Value* out);
  // Gives each index in [begin, end) that the array does not hold but a
  // prototype does the inherited value as an element, so that moving
  // elements moves what reads showed. Visits only the indices that the
  // prototypes hold. false with the exception pending on failure.
  bool OwnInheritedElements(UInt32 begin, UInt32 end);
  // false when out of memory (a MemoryError is then thrown).
  bool SetElement(UInt32 index, const Value& v);
  bool PushBack(const Value& v);

  // Set while join or toLocaleString builds this array's text: the array
  // then reads as "" inside itself.
  bool IsJoining() const { return mJoining; }
  void SetJoining(bool on) { mJoining = on; }

 private:
  ArrayStorage mStorage;
  bool mJoining = false;
};

// The Array instance held by v (of kind Object); null for anything else.
ArrayObject* AsArrayObject(const Value& v);
bool IsArrayObject(const ScriptObject* object);

// The uint32 index a property name stands for: a decimal String without
// a leading zero up to 4294967294, or a number converted with ToInt32.
// false for other names.
bool GetArrayIndex(const Multiname& name, UInt32* index);
bool GetArrayIndex(const Value& name, UInt32* index);

// A new empty Array of traits (an Array's instance traits), with one
// count for the caller; null when out of memory.
ArrayObject* MakeArrayObject(TypeTraits* traits);

// The instance traits of Array: MakeInstance makes an empty ArrayObject.
class ArrayInstanceTraits : public SequenceTraits {
 public:
  ArrayInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record);
  void MakeInstance(Value* out) override;
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_ARRAYOBJECT_H
