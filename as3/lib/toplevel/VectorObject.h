// Vector instances of the package __AS3__.vec: a plain object with an
// element store. The store holds unboxed elements of one kind (int, uint,
// double, interned String node, Value) in one flat array; capacity grows
// to n + n/4 above it, shrinks to exactly n below half of it, is a
// multiple of 4 and 0 frees the array. Lengths are computed in 64 bits and
// never pass kMaxVectorLength. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_VECTOROBJECT_H
#define AMBREL_AS3_LIB_TOPLEVEL_VECTOROBJECT_H

#include "as3/lib/toplevel/PrimitiveClass.h"

namespace Ambrel {
namespace AS3 {

// The element kinds, one per typed class (Object serves every Vector.<T>
// of a class T).
enum class VectorKind : UInt8 { Int, UInt, Double, String, Object };

// The largest length of a vector; longer ones raise RangeError
// kError_OutOfRange.
constexpr UInt32 kMaxVectorLength = 1u << 28;

// The element store. Every operation that can fail answers false with the
// error pending in the VM.
class VectorBase {
 public:
  // elementClass: the class-side traits new elements are converted to
  // (not counted; the vector's class keeps it alive).
  VectorBase(VirtualMachine* vm, VectorKind kind, StaticTraits* elementClass);
  ~VectorBase();
  VectorBase(const VectorBase&) = delete;
  VectorBase& operator=(const VectorBase&) = delete;

  VectorKind GetKind() const { return mKind; }
  VirtualMachine* GetVM() const { return mpVM; }
  StaticTraits* GetElementClass() const { return mpElementClass; }
  UInt32 Size() const { return mLength; }
  UInt32 GetLength() const { return mLength; }
  void GetLength(UInt32* out) const { *out = mLength; }
  UInt32 GetCapacity() const { return mCapacity; }
  bool IsFixed() const { return mFixed; }
  void SetFixed(bool fixed) { mFixed = fixed; }
  // Bytes per element: 4, 8, 4 or 8 (pointer), 16.
  UInt32 GetElementSize() const;

  // The element array of each kind (null while the capacity is 0). Valid
  // until the store changes its capacity.
  SInt32* IntData() const { return static_cast<SInt32*>(mpData); }
  UInt32* UIntData() const { return static_cast<UInt32*>(mpData); }
  double* DoubleData() const { return static_cast<double*>(mpData); }
  // Counted nodes; a null pointer (or the manager's null node) is null.
  ScriptStringNode** StringData() const { return static_cast<ScriptStringNode**>(mpData); }
  // Counted Values.
  Value* ValueData() const { return static_cast<Value*>(mpData); }

  // The element at index (below the length, not checked) as a Value: Int,
  // UInt, Number, String (null node: the null Object) or the stored Value.
  // GetAt releases out's old contents; InitAt writes raw storage.
  void GetAt(UInt32 index, Value* out) const;
  void InitAt(UInt32 index, Value* out) const;

  // Converts v to the element type through the element class (out is a live
  // Value and receives the result). TypeError kError_CoercionFailed when it
  // cannot.
  bool CheckElementType(const Value& v, Value* out) const;
  // RangeError kError_FixedVector when the store is fixed.
  bool CheckNotFixed() const;

  // Appends a value already converted to the element type; no test of fixed.
  // MemoryError (or RangeError kError_OutOfRange past the largest length).
  bool PushBack(const Value& converted);
  // Replaces the element at index (below the length) with a converted
  // value.
  void StoreAt(UInt32 index, const Value& converted);

  // The length setter: RangeError kError_FixedVector when fixed, then Resize.
  bool SetLength(UInt32 n);
  // The resize rule without the fixed test: new elements read 0, 0.0, null
  // (object) or the String "null". RangeError kError_OutOfRange above
  // kMaxVectorLength, MemoryError when no memory.
  bool Resize(UInt64 n);
  // Sets the capacity (rounded up to 4; 0 frees). The length must fit.
  bool Reserve(UInt32 capacity);

  // The indexed write: RangeError kError_OutOfRange for an index above the
  // length (or at or above it when fixed); the length grows by one for an index
  // equal to it; the value is converted (TypeError kError_CoercionFailed keeps
  // the grown length).
  bool SetElement(UInt32 index, const Value& v);

  // Opens count elements at position (at most the length) that hold 0, 0.0, a
  // null node or the null Object; the tail moves up. No test of fixed.
  // RangeError kError_OutOfRange past the largest length.
  bool InsertRange(UInt32 position, UInt32 count);
  // Removes [position, position + count) (clamped to the length),
  // releasing the elements; the tail moves down; the capacity follows the
  // resize rule. Never fails.
  void RemoveRange(UInt32 position, UInt32 count);
  // The delete operator: removes the element at index (below the length)
  // even when fixed.
  void DeleteAt(UInt32 index);

  // Becomes a copy of other (same kind): length and elements, with
  // references. No test of fixed.
  bool Assign(const VectorBase& other);
  // Appends source's elements [from, from + count) (same kind, inside its
  // length; source may be this store), with references. No test of
  // fixed.
  bool AppendRange(const VectorBase& source, UInt32 from, UInt32 count);

  // The cycle collector's visit of the object elements.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor);
  // Releases every element and frees the array.
  void Clear();

 private:
  // Reserve without raising; a failed shrink keeps the larger array.
  bool Reallocate(UInt32 capacity);
  void InitRange(UInt32 from, UInt32 to);
  // Copies source's [from, from + count) over the elements from at (both
  // ranges inside their lengths), with references; the elements replaced
  // are released.
  void CopyElements(UInt32 at, const VectorBase& source, UInt32 from, UInt32 count);
  void ReleaseRange(UInt32 from, UInt32 to);
  bool ThrowLengthError() const;
  bool ThrowMemoryError() const;

  VectorKind mKind;
  bool mFixed = false;
  VirtualMachine* mpVM;
  void* mpData = nullptr;
  UInt32 mLength = 0;
  UInt32 mCapacity = 0;
  Heap* mpHeap;
  StaticTraits* mpElementClass;
};

// A Vector instance. Final: the quick element access below answers for
// GetProperty and SetProperty, which no subclass may change.
class VectorObject final : public PlainObject {
 public:
  VectorObject(TypeTraits* traits, VectorKind kind, StaticTraits* elementClass);
  ~VectorObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  bool SetProperty(const Multiname& name, const Value& v) override;
  bool GetProperty(const Multiname& name, Value* out) override;
  bool DeleteProperty(const Multiname& name) override;
  void InitInstance(UInt32 argc, Value* argv) override;
  // Enumeration positions 1 .. length are the indices 0 .. length - 1.
  void GetDynamicValueAt(UPInt position, Value* out) override;
  UPInt NextDynamicIndex(UPInt position) override;
  void GetDynamicNameAt(Value* out, UPInt position) override;
  void GetDynamicValue(Value* out, UPInt position) override;
  void FindDynamicProperty(PropertyRef* out, const Multiname& name) override;
  // Elements below the length; stores of any index.
  bool GetElementQuickly(UInt32 index, Value* out) override;
  bool GetElementCountQuickly(UInt32* out) override {
    *out = mStore.GetLength();
    return true;
  }
  bool SetElementQuickly(UInt32 index, const Value& v) override;

  VectorBase& GetStore() { return mStore; }
  const VectorBase& GetStore() const { return mStore; }
  VectorKind GetKind() const { return mStore.GetKind(); }
  UInt32 GetLength() const { return mStore.GetLength(); }

 private:
  VectorBase mStore;
};

// The instance traits of the typed and applied Vector classes: MakeInstance
// makes an empty vector of the kind, converting to elementClass.
// An applied Vector.<T> class names its instance traits "Vector$" and T's
// qualified name.
class VectorInstanceTraits : public SequenceTraits {
 public:
  VectorInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record, VectorKind kind);
  void MakeInstance(Value* out) override;
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override;
  ScriptString GetName() const override;
  // A vector of Strings or of a class T is of the type Vector.<*> (the
  // applied class of Object): coercion and type tests take it there
  // unchanged. Vectors of int, uint and Number are not.
  bool ImplementsInterface(const InstanceTraits* iface) const override;

  VectorKind GetVectorKind() const { return mKind; }
  // The class-side traits elements are converted to: the core int, uint,
  // Number or String traits, or T (not counted: the class holds it).
  StaticTraits* GetElementClass() const;
  void SetElementClass(StaticTraits* elementClass) { mpElementClass = elementClass; }
  void SetGeneratedName(const ScriptString& name) { mGeneratedName = name; }

 private:
  VectorKind mKind;
  StaticTraits* mpElementClass = nullptr;
  ScriptString mGeneratedName;
};

// The member records of the typed classes (the same 23 members, in the
// same order, for every kind; VectorMembers.cpp). Kind Object serves
// every applied Vector.<T>.
constexpr UInt32 kVectorMemberCount = 23;
extern const NativeMethodRecord kVectorIntMembers[kVectorMemberCount];
extern const NativeMethodRecord kVectorUIntMembers[kVectorMemberCount];
extern const NativeMethodRecord kVectorDoubleMembers[kVectorMemberCount];
extern const NativeMethodRecord kVectorStringMembers[kVectorMemberCount];
extern const NativeMethodRecord kVectorObjectMembers[kVectorMemberCount];
const NativeMethodRecord* GetVectorMembers(VectorKind kind);

// The class record of the applied Vector.<T> classes and their builder:
// the class-side traits of Vector.<elementClass> made in (or found again
// in) owner's domain, or the current domain without an owner. Borrowed
// (the registration holds the class); null with an exception pending.
extern const NativeClassRecord kVectorObjectClassRecord;
StaticTraits* ApplyVectorClass(VirtualMachine* vm, StaticTraits* elementClass, LoadedAbcFile* owner);

// true for the instance traits of a Vector class (typed or applied).
bool IsVectorInstanceTraits(const TypeTraits* traits);
// The vector held by v (an Object Value); null for anything else.
VectorObject* AsVectorObject(const Value& v);
// The vector of a method's this (taken from the payload without testing).
inline VectorObject* GetThisVector(const Value& thisValue) {
  return static_cast<VectorObject*>(static_cast<ScriptObject*>(thisValue.GetObject()));
}
// A new empty vector of traits (a Vector class's instance traits) with one
// count for the caller; null with MemoryError pending when out of memory.
VectorObject* MakeVectorObject(TypeTraits* traits);
// A new empty, not fixed vector of the same class as source, held by out
// (raw storage). false with MemoryError pending.
bool MakeEmptyVectorLike(const VectorObject* source, Value* out);
// A new empty Vector.<String> into out (raw storage). false with
// MemoryError pending.
bool MakeStringVector(VirtualMachine* vm, Value* out);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_VECTOROBJECT_H
