// VectorObject - the element store of the Vector classes and the vector
// instance's property access, construction and enumeration.
#include "as3/lib/toplevel/VectorObject.h"

#include <cstring>

#include "as3/vm/Conversions.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Heap statistics tag of the first element array.
const AllocInfo kElementArrayInfo = {2};

// A String can be null in two ways, as no node or as the manager's null node. Both must be treated
// alike wherever a cell is read or written.
bool IsNullNode(const ScriptStringNode* node) { return !node || node == node->pManager->GetNullNode(); }

// The payload of a converted value as each unboxed element kind.
SInt32 IntPayload(const Value& v) {
  // Int and UInt cells share one 32-bit store, so a uint goes in by its bits: 4294967295 is stored
  // as -1 and reads back whole through UIntData. Kinds with no number give 0 without an error, so
  // conversion errors have to be raised earlier, in CheckElementType.
  switch (v.GetKind()) {
    case ValueKind::Int:
    case ValueKind::UInt:
      return v.GetInt();
    case ValueKind::Number:
      return DoubleToInt32(v.GetNumber());
    case ValueKind::Boolean:
      return v.GetBool() ? 1 : 0;
    default:
      return 0;
  }
}

double NumberPayload(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Int:
      return v.GetInt();
    case ValueKind::UInt:
      // Read as unsigned so that 4294967295 becomes that number and not -1.
      return v.GetUInt();
    case ValueKind::Number:
      return v.GetNumber();
    case ValueKind::Boolean:
      return v.GetBool() ? 1 : 0;
    default:
      return 0;
  }
}

// A counted node for a String element; null for a null String or any
// other value.
ScriptStringNode* StringPayload(const Value& v) {
  if (!v.IsKind(ValueKind::String)) return nullptr;
  ScriptStringNode* node = v.GetStringNode();
  // The manager's null node is stored as a null pointer.
  if (IsNullNode(node)) return nullptr;
  // This count belongs to the cell that receives the node; StoreAt or ReleaseRange drops it later.
  node->AddRef();
  return node;
}

}  // namespace

// VectorBase

VectorBase::VectorBase(VirtualMachine* vm, VectorKind kind, StaticTraits* elementClass)
    : mKind(kind), mpVM(vm), mpHeap(vm->GetHeap()), mpElementClass(elementClass) {}

// Clear can run twice, since VectorObject's destructor calls it first. The second call finds
// length 0 and no array.
VectorBase::~VectorBase() { Clear(); }

// The cell size behind all byte offsets and moves. Cells of every kind are moved as raw bytes by
// Realloc and memmove, so a cell type must not hold pointers into itself.
UInt32 VectorBase::GetElementSize() const {
  switch (mKind) {
    case VectorKind::Int:
    case VectorKind::UInt:
      return 4;
    case VectorKind::Double:
      return 8;
    case VectorKind::String:
      return UInt32(sizeof(ScriptStringNode*));
    case VectorKind::Object:
      break;
  }
  return UInt32(sizeof(Value));
}

// Returns false, as ThrowMemoryError does, so that a caller can raise and fail in one return
// statement.
bool VectorBase::ThrowLengthError() const {
  mpVM->ThrowRangeError(kError_OutOfRange);
  return false;
}

bool VectorBase::ThrowMemoryError() const {
  mpVM->ThrowOutOfMemory();
  return false;
}

void VectorBase::GetAt(UInt32 index, Value* out) const {
  // No bounds test: the index must be below the length. The out value must already be initialized,
  // since it is assigned to; InitAt is the variant for one that is not.
  switch (mKind) {
    case VectorKind::Int:
      out->SetInt(IntData()[index]);
      return;
    case VectorKind::UInt:
      out->SetUInt(UIntData()[index]);
      return;
    case VectorKind::Double:
      out->SetNumber(DoubleData()[index]);
      return;
    case VectorKind::String: {
      ScriptStringNode* node = StringData()[index];
      if (IsNullNode(node))
        out->SetNull();
      else
        out->AssignStringNode(node);
      return;
    }
    case VectorKind::Object:
      out->Assign(ValueData()[index]);
      return;
  }
}

void VectorBase::InitAt(UInt32 index, Value* out) const {
  // For an out that holds no value yet: it is written over without releasing anything, so a live
  // value passed here would lose its count. The index must be below the length.
  switch (mKind) {
    case VectorKind::Int:
      out->InitInt(IntData()[index]);
      return;
    case VectorKind::UInt:
      out->InitUInt(UIntData()[index]);
      return;
    case VectorKind::Double:
      out->InitNumber(DoubleData()[index]);
      return;
    case VectorKind::String: {
      ScriptStringNode* node = StringData()[index];
      if (IsNullNode(node))
        out->InitNull();
      else
        out->InitStringNode(node);
      return;
    }
    case VectorKind::Object:
      out->CopyConstruct(ValueData()[index]);
      return;
  }
}

// Converts v to the element kind without touching the store, so the caller decides when to write.
// The conversion may run script, so any length or data pointer read earlier must be read again
// afterwards.
bool VectorBase::CheckElementType(const Value& v, Value* out) const {
  bool ok = true;
  switch (mKind) {
    case VectorKind::Int: {
      SInt32 i = 0;
      ok = v.ToInt32(&i);
      if (ok) out->SetInt(i);
      break;
    }
    case VectorKind::UInt: {
      UInt32 u = 0;
      ok = v.ToUInt32(&u);
      if (ok) out->SetUInt(u);
      break;
    }
    case VectorKind::Double: {
      double d = 0;
      ok = v.ToNumber(&d);
      if (ok) out->SetNumber(d);
      break;
    }
    case VectorKind::String: {
      // Kept apart from ToString, which would turn null and undefined into the texts "null" and
      // "undefined".
      if (v.IsUndefined() || IsNullArgument(v)) {
        out->SetNull();
        break;
      }
      ScriptString text;
      ok = v.ToString(mpVM, &text) && text.IsValid();
      if (ok) out->AssignString(text);
      break;
    }
    case VectorKind::Object:
      // Object takes every value as it is (undefined as null).
      if (mpElementClass && mpElementClass != mpVM->GetObjectClassTraits())
        ok = mpElementClass->Coerce(v, out);
      else
        out->Assign(v.IsUndefined() ? Value::GetNullConst() : v);
      break;
  }
  // An exception pending after a conversion that reported success still counts as failure.
  if (ok && !mpVM->IsExceptionPending()) return true;
  mpVM->ThrowTypeError(kError_CoercionFailed);
  return false;
}

// Raises the error itself, so call it only when the length is about to change. Resize, PushBack,
// InsertRange and RemoveRange do not test the flag; their callers must.
bool VectorBase::CheckNotFixed() const {
  if (!mFixed) return true;
  mpVM->ThrowRangeError(kError_FixedVector);
  return false;
}

// Reallocate fails silently and this adds the error. Code that shrinks calls Reallocate directly,
// because a failure there does no harm.
bool VectorBase::Reserve(UInt32 capacity) { return Reallocate(capacity) || ThrowMemoryError(); }

bool VectorBase::Reallocate(UInt32 capacity) {
  // A capacity below the length is raised to it, so live elements are not cut off.
  if (capacity < mLength) capacity = mLength;
  if (capacity == 0) {
    if (mpData) mpHeap->Free(mpData);
    mpData = nullptr;
    mCapacity = 0;
    return true;
  }
  // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. The sum is done in 64 bits
  // because adding 3 near the top of the 32-bit range would wrap to a tiny capacity.
  const UInt64 rounded = (UInt64(capacity) + 3) & ~UInt64(3);
  const UInt64 bytes = rounded * GetElementSize();
  // Refuses a capacity that does not fit 32 bits or a size over half the address space, before
  // either is narrowed below.
  if (rounded > 0xFFFFFFFFull || bytes > UInt64(~UPInt(0) >> 1)) return false;
  void* data = mpData ? mpHeap->Realloc(mpData, UPInt(bytes)) : mpHeap->Alloc(UPInt(bytes), &kElementArrayInfo);
  if (!data) return false;
  // The fields change only after success. The array may have moved, so data pointers taken before
  // the call are stale.
  mpData = data;
  mCapacity = UInt32(rounded);
  return true;
}

// Treats the cells as raw memory and releases nothing, so it may run only over cells past the
// length. It must run before StoreAt, which reads and releases a cell's old content.
void VectorBase::InitRange(UInt32 from, UInt32 to) {
  if (from >= to) return;
  switch (mKind) {
    case VectorKind::Int:
    case VectorKind::UInt:
    case VectorKind::Double:
      std::memset(static_cast<UInt8*>(mpData) + UPInt(from) * GetElementSize(), 0,
                  UPInt(to - from) * GetElementSize());
      return;
    case VectorKind::String: {
      // Grown String elements read as the text "null".
      ScriptStringNode* null = mpVM->GetName(kName_null).GetNode();
      ScriptStringNode** data = StringData();
      for (UInt32 i = from; i < to; ++i) {
        // Each cell takes its own count on the shared node, since each will drop one when it is
        // overwritten or released.
        if (null) null->AddRef();
        data[i] = null;
      }
      return;
    }
    case VectorKind::Object: {
      Value* data = ValueData();
      for (UInt32 i = from; i < to; ++i) data[i].InitNull();
      return;
    }
  }
}

void VectorBase::ReleaseRange(UInt32 from, UInt32 to) {
  // Numeric cells own nothing and are left alone. The others end as null pointers or undefined, so
  // releasing them again would do nothing.
  if (mKind == VectorKind::String) {
    ScriptStringNode** data = StringData();
    for (UInt32 i = to; i > from; --i) {
      ScriptStringNode* node = data[i - 1];
      // The cell is cleared before its count is dropped, so no cell points to a node that may
      // already be gone.
      data[i - 1] = nullptr;
      if (node) node->DropRef();
    }
  } else if (mKind == VectorKind::Object) {
    Value* data = ValueData();
    for (UInt32 i = to; i > from; --i) {
      data[i - 1].Release();
      data[i - 1].InitUndefined();
    }
  }
}

// Takes 64 bits so that a caller can pass the length plus one without wrapping. Does not test the
// fixed flag.
bool VectorBase::Resize(UInt64 n) {
  if (n > kMaxVectorLength) return ThrowLengthError();
  const UInt32 length = UInt32(n);
  if (length < mLength) {
    const UInt32 old = mLength;
    // The length drops before the release, so anything that reaches the store meanwhile no longer
    // counts the cells being let go.
    mLength = length;
    ReleaseRange(length, old);
    // A failed shrink keeps the larger array.
    if (length < mCapacity / 2) Reallocate(length);
    return true;
  }
  // Grows with a quarter to spare: a length of 100 reserves 125, rounded to 128, so repeated
  // growth does not reallocate each time.
  if (mCapacity < length && !Reserve(length + length / 4)) return false;
  InitRange(mLength, length);
  mLength = length;
  return true;
}

// The entry for lengths set by script: the fixed test comes first, so a fixed vector raises even
// if the length would not change.
bool VectorBase::SetLength(UInt32 n) { return CheckNotFixed() && Resize(n); }

// Takes a value that CheckElementType has already converted. The caller must also have tested the
// fixed flag.
bool VectorBase::PushBack(const Value& converted) {
  if (mLength >= kMaxVectorLength) return ThrowLengthError();
  if (mLength == mCapacity) {
    // The value may be one of this store's own elements.
    const CountedValue held(converted);
    // Capacity grows from 0 to 4, 8, 12, 16: at length 4, n is 5, the request is 6 and rounding
    // makes it 8.
    const UInt32 n = mLength + 1;
    if (!Reserve(n + n / 4)) return false;
    // StoreAt replaces what the cell holds, so the raw cell needs a valid content first.
    InitRange(mLength, n);
    ++mLength;
    StoreAt(n - 1, held);
    return true;
  }
  InitRange(mLength, mLength + 1);
  ++mLength;
  StoreAt(mLength - 1, converted);
  return true;
}

// Replaces a live cell of the current kind. No conversion and no bounds test: a value of an
// unrelated kind lands as 0 or null in an unboxed cell.
void VectorBase::StoreAt(UInt32 index, const Value& converted) {
  switch (mKind) {
    case VectorKind::Int:
    case VectorKind::UInt:
      IntData()[index] = IntPayload(converted);
      return;
    case VectorKind::Double:
      DoubleData()[index] = NumberPayload(converted);
      return;
    case VectorKind::String: {
      // The new node's count is taken before the old one is dropped, so storing the node a cell
      // already holds cannot free it.
      ScriptStringNode* node = StringPayload(converted);
      ScriptStringNode* old = StringData()[index];
      StringData()[index] = node;
      if (old) old->DropRef();
      return;
    }
    case VectorKind::Object:
      ValueData()[index].Assign(converted);
      return;
  }
}

bool VectorBase::SetElement(UInt32 index, const Value& v) {
  // An index equal to the length appends, unless the vector is fixed. With length 3, index 3 adds
  // an element and index 4 raises the RangeError, so no holes can arise.
  if (index > mLength || (mFixed && index == mLength)) return ThrowLengthError();
  // The value may live in this store, which may move when it grows.
  const CountedValue held(v);
  // Growth comes before the conversion, so script that the conversion runs already sees the longer
  // vector, with the default element at its end.
  if (index == mLength && !Resize(UInt64(mLength) + 1)) return false;
  CountedValue converted;
  if (!CheckElementType(held, &converted)) return false;
  // A conversion that ran script may have shortened the store.
  if (index < mLength) StoreAt(index, converted);
  return true;
}

// Opens a gap of count cells and leaves them at zero or null for the caller to overwrite. String
// cells here start as null nodes, not as the text "null" that Resize gives them.
bool VectorBase::InsertRange(UInt32 position, UInt32 count) {
  if (position > mLength) position = mLength;
  if (count == 0) return true;
  // Added in 64 bits, so a large count cannot wrap below the limit.
  const UInt64 n = UInt64(mLength) + count;
  if (n > kMaxVectorLength) return ThrowLengthError();
  const UInt32 length = UInt32(n);
  if (mCapacity < length && !Reserve(length + length / 4)) return false;
  const UPInt size = GetElementSize();
  // Taken after Reserve, which may have moved the array.
  UInt8* data = static_cast<UInt8*>(mpData);
  // Inserting 2 cells at position 1 of 4 moves cells 1 to 3 up to 3 to 5. The bytes carry their
  // counts along, so the old cells in the gap are mere duplicates: they must be initialized, not
  // released.
  std::memmove(data + (UPInt(position) + count) * size, data + UPInt(position) * size,
               UPInt(mLength - position) * size);
  switch (mKind) {
    case VectorKind::Object: {
      Value* values = ValueData();
      for (UInt32 i = position; i < position + count; ++i) values[i].InitNull();
      break;
    }
    default:
      // Zero words, 0.0 and null nodes.
      std::memset(data + UPInt(position) * size, 0, UPInt(count) * size);
      break;
  }
  mLength = length;
  return true;
}

void VectorBase::RemoveRange(UInt32 position, UInt32 count) {
  if (position >= mLength || count == 0) return;
  // Cut to the tail, which also keeps position + count from wrapping.
  if (count > mLength - position) count = mLength - position;
  const UInt32 end = position + count;
  // Released before the tail moves over them. With length 6, position 2 and count 3, cells 2 to 4
  // are released, cell 5 moves to 2 and the length becomes 3.
  ReleaseRange(position, end);
  const UPInt size = GetElementSize();
  UInt8* data = static_cast<UInt8*>(mpData);
  // The cells behind the new end keep old bytes that own nothing, so later growth must initialize
  // them without releasing.
  std::memmove(data + UPInt(position) * size, data + UPInt(end) * size, UPInt(mLength - end) * size);
  mLength -= count;
  // Gives memory back below half use: at capacity 16, a length of 7 reallocates to 8. A failure
  // just keeps the larger array.
  if (mLength < mCapacity / 2) Reallocate(mLength);
}

void VectorBase::DeleteAt(UInt32 index) {
  if (index >= mLength) return;
  // The last element goes through Resize, which can also free the array. Other deletions keep the
  // capacity, so repeated shifts do not reallocate.
  if (mLength == 1) {
    Resize(0);
    return;
  }
  ReleaseRange(index, index + 1);
  const UPInt size = GetElementSize();
  UInt8* data = static_cast<UInt8*>(mpData);
  std::memmove(data + UPInt(index) * size, data + (UPInt(index) + 1) * size, UPInt(mLength - index - 1) * size);
  --mLength;
}

// Makes this store a copy of the other, with its own counts. Only the kinds are compared, not the
// element classes, and this store's fixed flag is not tested.
bool VectorBase::Assign(const VectorBase& other) {
  if (&other == this) return true;
  if (other.mKind != mKind) {
    mpVM->ThrowTypeError(kError_CoercionFailed);
    return false;
  }
  if (!Resize(other.mLength)) return false;
  CopyElements(0, other, 0, mLength);
  return true;
}

bool VectorBase::AppendRange(const VectorBase& source, UInt32 from, UInt32 count) {
  // The old length is where the copy begins; InsertRange changes mLength. The caller must pass a
  // range that lies inside the source and a source of the same kind, since neither is tested.
  const UInt32 at = mLength;
  if (count == 0) return true;
  if (!InsertRange(at, count)) return false;
  // Read after the insert: source may be this store, moved by it.
  CopyElements(at, source, from, count);
  return true;
}

void VectorBase::CopyElements(UInt32 at, const VectorBase& source, UInt32 from, UInt32 count) {
  // Replaces live cells, so the target range must be initialized and within the length. The source
  // is read as this store's kind.
  switch (mKind) {
    case VectorKind::Int:
    case VectorKind::UInt:
    case VectorKind::Double: {
      const UPInt size = GetElementSize();
      std::memmove(static_cast<UInt8*>(mpData) + UPInt(at) * size,
                   static_cast<const UInt8*>(source.mpData) + UPInt(from) * size, UPInt(count) * size);
      return;
    }
    case VectorKind::String: {
      ScriptStringNode** to = StringData() + at;
      ScriptStringNode* const* data = source.StringData() + from;
      for (UInt32 i = 0; i < count; ++i) {
        // The source's count is taken before the old node is dropped, in case both are the same
        // node.
        if (data[i]) data[i]->AddRef();
        ScriptStringNode* old = to[i];
        to[i] = data[i];
        if (old) old->DropRef();
      }
      return;
    }
    case VectorKind::Object: {
      Value* to = ValueData() + at;
      const Value* data = source.ValueData() + from;
      for (UInt32 i = 0; i < count; ++i) to[i].Assign(data[i]);
      return;
    }
  }
}

void VectorBase::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // Only Value cells can refer to objects the collector follows; numbers and string nodes cannot
  // form cycles.
  if (mKind != VectorKind::Object) return;
  Value* data = ValueData();
  for (UInt32 i = 0; i < mLength; ++i) {
    Value& v = data[i];
    // Kinds up to String have no children, and a weak reference holds no count for the collector
    // to trace.
    if (UInt32(v.GetKind()) > UInt32(ValueKind::String) && !v.IsWeak()) v.ForEachChild(collector, visitor);
  }
}

void VectorBase::Clear() {
  const UInt32 old = mLength;
  // The length goes to 0 first and the array is freed last, since ReleaseRange still needs the
  // cells. The store is then empty but usable again.
  mLength = 0;
  ReleaseRange(0, old);
  if (mpData) mpHeap->Free(mpData);
  mpData = nullptr;
  mCapacity = 0;
}

// VectorObject

VectorObject::VectorObject(TypeTraits* traits, VectorKind kind, StaticTraits* elementClass)
    : PlainObject(traits), mStore(traits->GetVM(), kind, elementClass) {}

VectorObject::~VectorObject() { mStore.Clear(); }

void VectorObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // The plain object's own children come first, then the elements; leaving out either would hide
  // references from the collector.
  PlainObject::ForEachChild(collector, visitor);
  mStore.ForEachChild(collector, visitor);
}

bool VectorObject::SetProperty(const Multiname& name, const Value& v) {
  UInt32 index;
  // Index names go to the elements, with conversion and bounds errors from SetElement. An
  // attribute name is not taken as an index.
  if (!name.IsAttribute() && name.GetArrayIndex(&index)) return mStore.SetElement(index, v);
  if (GetKind() != VectorKind::Object) return PlainObject::SetProperty(name, v);
  // Vectors of a class take no dynamic properties; their accessors stay.
  PropertyRef ref;
  FindProperty(&ref, name, PropertyLookupMode::OwnOnly);
  // Only a name that resolves to one of the object's own slots is passed on; any other name raises
  // the ReferenceError.
  if (ref.IsSlot()) return PlainObject::SetProperty(name, v);
  GetVM()->ThrowReferenceError(kError_CannotCreateProperty);
  return false;
}

bool VectorObject::GetProperty(const Multiname& name, Value* out) {
  UInt32 index;
  if (name.IsAttribute() || !name.GetArrayIndex(&index)) return PlainObject::GetProperty(name, out);
  // Unlike a plain property, an index past the end is an error and does not read as undefined.
  if (index >= mStore.GetLength()) {
    GetVM()->ThrowRangeError(kError_OutOfRange);
    return false;
  }
  mStore.InitAt(index, out);
  return true;
}

bool VectorObject::GetElementQuickly(UInt32 index, Value* out) {
  // Past the length the name path raises its RangeError.
  if (index >= mStore.GetLength()) return false;
  mStore.InitAt(index, out);
  return true;
}

// SetProperty's store of an index name, with its errors.
bool VectorObject::SetElementQuickly(UInt32 index, const Value& v) {
  // True is returned even if the store failed; the failure shows only as the pending exception.
  mStore.SetElement(index, v);
  return true;
}

bool VectorObject::DeleteProperty(const Multiname& name) {
  UInt32 index;
  if (name.IsAttribute() || !name.GetArrayIndex(&index)) return PlainObject::DeleteProperty(name);
  // An index past the end is no error, only a false result. A valid one closes the gap, so later
  // elements move down by one.
  if (index >= mStore.GetLength()) return false;
  mStore.DeleteAt(index);
  return true;
}

void VectorObject::InitInstance(UInt32 argc, Value* argv) {
  if (argc == 0) return;
  // The arguments are the length and the fixed flag: (3, true) on an int vector gives three zeros
  // that cannot be added to.
  UInt32 length = 0;
  if (!argv[0].ToUInt32(&length) || GetVM()->IsExceptionPending()) return;
  if (!mStore.SetLength(length)) return;
  // Set last, because SetLength refuses a fixed vector.
  if (argc > 1) mStore.SetFixed(argv[1].ToBoolean());
}

void VectorObject::GetDynamicValueAt(UPInt position, Value* out) {
  // Positions here start at 0, while those of the enumeration methods below start at 1.
  if (position < mStore.GetLength())
    mStore.GetAt(UInt32(position), out);
  else
    out->SetUndefined();
}

UPInt VectorObject::NextDynamicIndex(UPInt position) {
  // Position 0 means both "not started" and "finished", so elements are numbered from 1. With
  // length 2 the sequence is 0, 1, 2, 0. The length is read at each step, so a vector shortened
  // during the loop just ends it.
  if (position == 0) return mStore.GetLength() != 0 ? 1 : 0;
  return position < mStore.GetLength() ? position + 1 : 0;
}

void VectorObject::GetDynamicNameAt(Value* out, UPInt position) {
  if (position == 0)
    out->SetUndefined();
  else
    out->SetUInt(UInt32(position - 1));
}

void VectorObject::GetDynamicValue(Value* out, UPInt position) {
  if (position == 0)
    out->SetUndefined();
  else
    GetDynamicValueAt(position - 1, out);
}

void VectorObject::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  UInt32 index;
  if (name.IsAttribute() || !name.GetArrayIndex(&index)) {
    PlainObject::FindDynamicProperty(out, name);
    return;
  }
  // Elements are no Value cells: they are read through GetProperty.
  CountedValue self;
  // Passes the vector itself along with the "not found" answer, even for an index within the
  // length.
  self.AssignObject(this);
  out->SetDynamicNotFound(self);
}

// VectorInstanceTraits

VectorInstanceTraits::VectorInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record, VectorKind kind)
    : SequenceTraits(vm, record), mKind(kind) {
  // Added to the flags the base constructor set, which must be kept.
  SetFlags(GetFlags() | kFlag_ElementStorage);
  // Slots are laid out after the native VectorObject part, so they cannot overlap the element
  // store.
  LayOutSlots(RoundInstanceSize(sizeof(VectorObject)));
}

ScriptString VectorInstanceTraits::GetName() const {
  // An applied class gets its name from MakeAppliedClass; the typed classes have none set and use
  // their record's name.
  return mGeneratedName.IsValid() ? mGeneratedName : SequenceTraits::GetName();
}

StaticTraits* VectorInstanceTraits::GetElementClass() const {
  VirtualMachine* vm = GetVM();
  switch (mKind) {
    case VectorKind::Int:
      return vm->GetCoreClassTraits(kCore_Int);
    case VectorKind::UInt:
      return vm->GetCoreClassTraits(kCore_UInt);
    case VectorKind::Double:
      return vm->GetCoreClassTraits(kCore_Number);
    case VectorKind::String:
      return vm->GetCoreClassTraits(kCore_String);
    case VectorKind::Object:
      break;
  }
  // An Object vector whose element class was not set counts as Vector.<Object>.
  return mpElementClass ? mpElementClass : vm->GetObjectClassTraits();
}

bool VectorInstanceTraits::ImplementsInterface(const InstanceTraits* iface) const {
  // The int, uint and Number vectors stand apart.
  const bool objectElements = mKind == VectorKind::String || mKind == VectorKind::Object;
  if (objectElements && IsVectorInstanceTraits(iface)) {
    const auto* vector = static_cast<const VectorInstanceTraits*>(iface);
    // Lets a vector of strings or of any class pass where a Vector.<Object> is asked for, though
    // the classes do not inherit from each other.
    if (vector->GetVectorKind() == VectorKind::Object && vector->GetElementClass() == GetVM()->GetObjectClassTraits())
      return true;
  }
  return SequenceTraits::ImplementsInterface(iface);
}

void VectorInstanceTraits::MakeInstance(Value* out) { MakeInstanceOf(this, out); }

void VectorInstanceTraits::MakeInstanceOf(InstanceTraits* derived, Value* out) {
  // The out value is raw here and stays null on each early return, which MakeVectorObject turns
  // into its out of memory error.
  out->InitNull();
  // Guards the placement new below: memory sized for smaller instances could not hold a
  // VectorObject.
  if (AtLeast(derived->GetInstanceSize(), sizeof(ScriptInstance)) < sizeof(VectorObject)) return;
  void* memory = derived->AllocInstanceMemory();
  if (!memory) return;
  // The object gets the derived traits, but the kind and element class come from these traits.
  out->AdoptObject(new (memory) VectorObject(derived, mKind, GetElementClass()));
}

// Free functions

bool IsVectorInstanceTraits(const TypeTraits* traits) {
  // The type code is not enough: the generic Vector shares it, yet its instances are plain
  // objects. The size test tells them apart and makes the cast in AsVectorObject valid.
  return traits && traits->IsInstanceOfType(kTypeCode_Vector) &&
         traits->GetInstanceSize() >= sizeof(VectorObject);
}

VectorObject* AsVectorObject(const Value& v) {
  // Any other value gives null without an error. The pointer is borrowed, so the value must
  // outlive its use.
  if (!v.IsKind(ValueKind::Object)) return nullptr;
  ScriptObject* object = GetScriptObject(v);
  return object && IsVectorInstanceTraits(object->GetTraits()) ? static_cast<VectorObject*>(object) : nullptr;
}

VectorObject* MakeVectorObject(TypeTraits* traits) {
  VirtualMachine* vm = traits ? traits->GetVM() : nullptr;
  InstanceTraits* instanceTraits = AsInstanceTraits(traits);
  // Traits of another type give null with no exception raised, unlike the failed allocation below.
  if (!instanceTraits || !IsVectorInstanceTraits(instanceTraits)) return nullptr;
  Value made;
  made.InitUndefined();
  instanceTraits->MakeInstance(&made);
  VectorObject* vector = AsVectorObject(made);
  if (!vector) {
    made.Release();
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  // The plain Value is not released here, so its one count passes to the caller, who must adopt
  // it.
  return vector;
}

bool MakeEmptyVectorLike(const VectorObject* source, Value* out) {
  // Starts as null, so a caller that gets false still has a valid value to read or release.
  out->InitNull();
  VectorObject* vector = MakeVectorObject(source->GetTraits());
  if (!vector) return false;
  out->AdoptObject(vector);
  return true;
}

bool MakeStringVector(VirtualMachine* vm, Value* out) {
  out->InitNull();
  // Uses the String vector's traits held by the machine; the new vector is empty and not fixed.
  VectorObject* vector = MakeVectorObject(vm->GetVectorStringTraits());
  if (!vector) return false;
  out->AdoptObject(vector);
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
