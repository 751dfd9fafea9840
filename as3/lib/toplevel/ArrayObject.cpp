// ArrayObject - the element storage of arrays and the Array instance.
#include "as3/lib/toplevel/ArrayObject.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"
#include "kernel/Sort.h"

#include <cmath>

namespace Ambrel {
namespace AS3 {

namespace {

// A range of indices is walked index by index while it is at most this
// many times the number of keys (plus a little); a wider one is served by
// the table's keys, sorted.
constexpr UInt64 kWalkFactor = 4;
// With 10 keys the limit is 4 * 10 + 32 = 72, so a range of up to 72 indices is probed one by one
// and a range of 73 goes through the table's keys.
constexpr UInt64 kWalkSlack = 32;

// Scratch lists of this type need their heap pointer set before first use, which is why each
// caller copies it from the dense array's heap policy.
typedef ArrayBase<UInt32, ArrayHeapDynamic> KeyArray;

// Present keys in [low, high], increasing, into keys.
bool CollectKeys(const IndexValueHash& sparse, UInt32 low, UInt32 high, KeyArray* keys) {
  // An empty range or an empty table is a success with no keys. A false answer is kept for a list
  // that could not grow.
  if (low > high || sparse.GetSize() == 0) return true;
  const UInt64 span = UInt64(high) - low + 1;
  if (span <= kWalkFactor * sparse.GetSize() + kWalkSlack) {
    // The counter is 64 bits wide, so the loop would still end if high were the largest uint32,
    // where a 32-bit counter would wrap to 0.
    for (UInt64 k = low; k <= high; ++k) {
      if (sparse.Find(UInt32(k)) >= 0 && !keys->PushBack(UInt32(k))) return false;
    }
    return true;
  }
  // Room for every key is taken up front, because the callback below ignores PushBack's answer and
  // has no way to report a failure.
  if (!keys->Reserve(sparse.GetSize())) return false;
  sparse.ForEach([&](UInt32 key, const Value&) {
    if (key >= low && key <= high) keys->PushBack(key);
  });
  // The table hands out keys in its own order. RemoveShift and ShiftSparseUp move entries one at a
  // time and rely on increasing keys to avoid overwriting an entry that is still to be moved.
  Alg::QuickSort(keys->GetDataPtr(), keys->GetSize());
  return true;
}

}  // namespace

// ArrayStorage

ArrayStorage::ArrayStorage(Heap* heap) : mDense(heap), mSparse(heap) {}

ArrayStorage::~ArrayStorage() { Clear(); }

void ArrayStorage::Clear() {
  mDense.Destroy();
  EmptySparse();
  mLength = 0;
}

// Drops the entries together with the table and puts both bounds back to 0, the state that an
// empty sparse part has to have. The length is left to the caller.
void ArrayStorage::EmptySparse() {
  mSparse.SetCapacity(0);
  mLowSparse = 0;
  mHighSparse = 0;
}

const Value* ArrayStorage::At(UInt32 index) const {
  if (index < mDense.GetCount()) return &mDense[index];
  // The bounds are tested before the hash, so an index outside them costs no lookup. This works
  // only while no key lies outside [mLowSparse, mHighSparse].
  if (HasSparse() && index >= mLowSparse && index <= mHighSparse) {
    if (const Value* v = const_cast<IndexValueHash&>(mSparse).GetValue(index)) return v;
  }
  return &mDefault;
}

// Unlike At, a hole gives null here rather than the shared default value, so a caller cannot write
// through the cell of an element that does not exist.
Value* ArrayStorage::GetCell(UInt32 index) {
  if (index < mDense.GetCount()) return &mDense[index];
  if (!HasSparse() || index < mLowSparse || index > mHighSparse) return nullptr;
  return mSparse.GetValue(index);
}

bool ArrayStorage::IsPresent(UInt32 index) const {
  if (index < mDense.GetCount()) return true;
  return HasSparse() && index >= mLowSparse && index <= mHighSparse && mSparse.Find(index) >= 0;
}

bool ArrayStorage::StoreSparse(UInt32 index, const Value& v) {
  // Taken before the store, since HasSparse is true afterwards. The bounds of an empty table are
  // 0, so with a first key of 9 the test 9 < 0 would leave mLowSparse at 0; wasEmpty makes both
  // bounds 9.
  const bool wasEmpty = !HasSparse();
  if (!mSparse.Set(index, v)) return false;
  if (wasEmpty || index < mLowSparse) mLowSparse = index;
  if (wasEmpty || index > mHighSparse) mHighSparse = index;
  return true;
}

bool ArrayStorage::Set(UInt32 index, const Value& v) {
  // The length cannot pass the largest uint32.
  if (index == kMaxArrayLength) return false;
  // index + 1 cannot wrap, as the largest uint32 was refused above. All keys lie below the old
  // length, so this Resize only raises mLength and drops nothing.
  if (index >= mLength) Resize(index + 1);
  const UInt32 dense = GetDenseCount();
  if (index < dense) {
    mDense[index].Assign(v);
    return true;
  }
  // Writing just behind the dense part extends it, and the new end may now touch the first sparse
  // key. With dense count 2 and keys 3 and 4, storing index 2 makes the count 3, and the migration
  // then takes 3 and 4 in as well.
  if (index == dense) {
    // A copy: v may live in the entry that is removed.
    const CountedValue value(v);
    if (HasSparse() && mSparse.Remove(index) && !HasSparse()) EmptySparse();
    if (!mDense.PushBack(value)) return false;
    return MigrateSparseToDense();
  }
  return StoreSparse(index, v);
}

// Moves the run of sparse entries that starts exactly at the dense count into the dense array.
// With dense count 2 and keys 2, 3 and 5, entries 2 and 3 move, index 4 is found empty, and
// mLowSparse ends at 5. Only mLowSparse is compared with the dense count, so a bound lower than
// the first key would keep the run from being noticed.
bool ArrayStorage::MigrateSparseToDense() {
  while (HasSparse() && mLowSparse == GetDenseCount() && mLowSparse <= mHighSparse) {
    const UInt32 key = mLowSparse;
    Value* cell = mSparse.GetValue(key);
    if (!cell) {
      ++mLowSparse;
      SkipSparseHoles();
      break;
    }
    // The counted copy keeps the value alive between its removal from the hash and its arrival in
    // the dense array, and allows it to be put back if the push fails.
    const CountedValue value(*cell);
    mSparse.Remove(key);
    ++mLowSparse;
    // An entry that holds undefined is not moved. It has already been removed, so its index is a
    // hole and the dense part ends before it.
    if (value.IsUndefined()) {
      SkipSparseHoles();
      break;
    }
    if (!mDense.PushBack(value)) {
      // Back where it was: nothing is lost.
      --mLowSparse;
      mSparse.Set(key, value);
      return false;
    }
  }
  // Moving the last entry or skipping trailing holes can leave mLowSparse one above mHighSparse;
  // the bounds then return to 0.
  if (!HasSparse() || mHighSparse < mLowSparse) EmptySparse();
  return true;
}

// Recomputes exact bounds with one pass over the entries. The operations that move many keys call
// it once at the end instead of tracking the bounds at each step.
void ArrayStorage::TightenBounds() {
  if (!HasSparse()) {
    EmptySparse();
    return;
  }
  UInt32 low = 0xFFFFFFFFu;
  UInt32 high = 0;
  mSparse.ForEach([&](UInt32 key, const Value&) {
    if (key < low) low = key;
    if (key > high) high = key;
  });
  mLowSparse = low;
  mHighSparse = high;
}

// A short walk from the removed bound towards the other; a full pass over
// the keys when the next key is further away.
void ArrayStorage::NarrowBoundsAfterRemoving(UInt32 index) {
  constexpr UInt32 kProbes = 64;
  // Suppose the keys run from 10 and key 100 is removed while 97 is the next one down. The floor
  // is 100 - 64 = 36, k steps from 100 to 98, finds 97 present, and mHighSparse becomes 97.
  // Removing elements one after another from the end thus rarely needs a full pass when the keys
  // lie close together.
  if (index == mHighSparse) {
    const UInt32 floor = index - mLowSparse > kProbes ? index - kProbes : mLowSparse;
    UInt32 k = index;
    while (k > floor && mSparse.Find(k - 1) < 0) --k;
    if (k == floor || mSparse.Find(k - 1) < 0) {
      TightenBounds();
      return;
    }
    mHighSparse = k - 1;
    return;
  }
  // The same search upwards. It runs only when the removed key was not the high bound, and the
  // caller has already dealt with a table that became empty, so a present key remains above.
  if (index == mLowSparse) {
    const UInt32 ceiling = mHighSparse - index > kProbes ? index + kProbes : mHighSparse;
    UInt32 k = index;
    while (k < ceiling && mSparse.Find(k + 1) < 0) ++k;
    if (k == ceiling || mSparse.Find(k + 1) < 0) {
      TightenBounds();
      return;
    }
    mLowSparse = k + 1;
  }
}

// Advances mLowSparse to the first entry whose value is not undefined and removes the undefined
// entries it passes. When there is no such entry, mLowSparse ends one above mHighSparse, which
// MigrateSparseToDense recognises and turns into an empty sparse part.
void ArrayStorage::SkipSparseHoles() {
  if (!HasSparse() || mLowSparse > mHighSparse) return;
  const UInt64 span = UInt64(mHighSparse) - mLowSparse + 1;
  if (span <= kWalkFactor * mSparse.GetSize() + kWalkSlack) {
    while (mLowSparse <= mHighSparse) {
      Value* cell = mSparse.GetValue(mLowSparse);
      if (cell && !cell->IsUndefined()) return;
      if (cell) mSparse.Remove(mLowSparse);
      ++mLowSparse;
    }
    return;
  }
  // A wide range: follow the keys in order.
  KeyArray keys;
  // The list draws on the same heap as the storage it serves.
  keys.GetHeapPolicy().mpHeap = mDense.GetHeapPolicy().mpHeap;
  if (!CollectKeys(mSparse, mLowSparse, mHighSparse, &keys)) return;
  for (UPInt i = 0; i < keys.GetSize(); ++i) {
    Value* cell = mSparse.GetValue(keys[i]);
    if (cell && !cell->IsUndefined()) {
      mLowSparse = keys[i];
      return;
    }
    if (cell) mSparse.Remove(keys[i]);
  }
  // No overflow here: the largest key that can be stored is 4294967294.
  mLowSparse = mHighSparse + 1;
}

bool ArrayStorage::PushBack(const Value& v) {
  if (mLength == kMaxArrayLength) return false;
  // A length equal to the dense count means that there are no holes and nothing is sparse.
  // Otherwise the value goes to the hash: after the length was set to 5 with no elements, a push
  // is stored under key 5 and the length becomes 6.
  if (mLength == GetDenseCount()) {
    if (!mDense.PushBack(v)) return false;
  } else if (!StoreSparse(mLength, v)) {
    return false;
  }
  // The length grows only after the store succeeded, so a failed push leaves it as it was.
  ++mLength;
  return true;
}

bool ArrayStorage::AppendValues(UInt32 count, const Value* values) {
  for (UInt32 i = 0; i < count; ++i) {
    if (!PushBack(values[i])) return false;
  }
  return true;
}

bool ArrayStorage::AppendRange(const ArrayStorage& source, UInt32 count) {
  for (UInt32 i = 0; i < count; ++i) {
    // The counted copy matters if source is this same storage: PushBack may reallocate the dense
    // array and the pointer from At would then dangle. A hole is copied as undefined and becomes a
    // real element.
    const CountedValue v(*source.At(i));
    if (!PushBack(v)) return false;
  }
  return true;
}

bool ArrayStorage::AppendFromStack(Value* stackTop, UInt32 count) {
  if (count == 0) return true;
  // stackTop points at the last value itself, not behind it, so for a count of 3 the first value
  // is at stackTop - 2.
  Value* first = stackTop - (count - 1);
  // Swapping cells works only if the new elements directly continue the dense part and all of them
  // fit. Otherwise the values are copied with added references, and the references held by the
  // stack are released afterwards.
  if (mLength != GetDenseCount() || UInt64(mLength) + count > kMaxArrayLength) {
    if (!AppendValues(count, first)) return false;
    Value::ReleaseRange(first, count);
    for (UInt32 i = 0; i < count; ++i) first[i].InitUndefined();
    return true;
  }
  const UInt32 base = GetDenseCount();
  if (!mDense.Resize(UPInt(base) + count)) return false;
  // Each swap exchanges the stack value with the cell that Resize has just added, so ownership
  // moves without touching a reference count.
  for (UInt32 i = 0; i < count; ++i) Value::Swap(&mDense[base + i], &first[i]);
  mLength += count;
  return true;
}

bool ArrayStorage::Assign(const ArrayStorage& other) {
  // Without this test, Clear would destroy the source before it is copied.
  if (this == &other) return true;
  Clear();
  if (!mDense.Append(other.GetDenseValues(), other.GetDenseCount())) return false;
  if (other.HasSparse() && !mSparse.Assign(other.mSparse)) {
    Clear();
    return false;
  }
  mLowSparse = other.mLowSparse;
  mHighSparse = other.mHighSparse;
  mLength = other.mLength;
  return true;
}

void ArrayStorage::Resize(UInt32 newLength) {
  const UInt32 dense = GetDenseCount();
  // Sparse keys are never below the dense count, so cutting at or below that count leaves no
  // sparse entry to keep.
  if (newLength <= dense) {
    mDense.Resize(newLength);
    EmptySparse();
  } else if (HasSparse()) {
    if (newLength <= mLowSparse) {
      EmptySparse();
    } else if (newLength <= mHighSparse) {
      // The count reaches through the highest key, so entries are removed and none are left behind
      // them to shift. With a high key of 20 and a new length of 12 it is 9, covering 12 to 20.
      RemoveShift(newLength, UInt64(mHighSparse) - newLength + 1, nullptr);
    }
  }
  mLength = newLength;
}

// Removing inside the dense part opens a hole there, so the dense part has to end at index and the
// elements behind it move to the hash under unchanged indices. With 5 dense elements, removing
// index 2 leaves 2 dense ones and keys 3 and 4. Removing the last dense element moves nothing. A
// hole is accepted and also answers true.
bool ArrayStorage::RemoveAt(UInt32 index, bool keepLength) {
  const UInt32 dense = GetDenseCount();
  if (index < dense) {
    for (UInt32 i = index + 1; i < dense; ++i) {
      if (!StoreSparse(i, mDense[i])) return false;
    }
    mDense.Resize(index);
  } else if (HasSparse() && index >= mLowSparse && index <= mHighSparse && mSparse.Remove(index)) {
    // The bounds are reset first when the table became empty, because the search for a
    // neighbouring key needs one to find. Removing a key strictly between the bounds leaves them
    // exact.
    if (!HasSparse())
      EmptySparse();
    else if (index == mHighSparse || index == mLowSparse)
      NarrowBoundsAfterRemoving(index);
  }
  // Computed in 64 bits, as index + 1 would wrap to 0 for the largest uint32.
  if (!keepLength && UInt64(index) + 1 >= mLength) mLength = index;
  return true;
}

// Works through the keys in increasing order, so the place a key moves down to has already been
// vacated. Removing 2 places from 4 with keys 5, 6 and 7 takes out 5, then moves 6 to 4 and 7 to
// 5. The dense part and mLength are left alone; RemoveRange and RemoveFirst adjust those
// themselves.
bool ArrayStorage::RemoveShift(UInt32 start, UInt64 count, ArrayStorage* collector) {
  if (!HasSparse() || count == 0) return true;
  const UInt32 from = start > mLowSparse ? start : mLowSparse;
  KeyArray keys;
  keys.GetHeapPolicy().mpHeap = mDense.GetHeapPolicy().mpHeap;
  if (!CollectKeys(mSparse, from, mHighSparse, &keys)) return false;
  const UInt64 end = UInt64(start) + count;
  for (UPInt i = 0; i < keys.GetSize(); ++i) {
    const UInt32 k = keys[i];
    Value* cell = mSparse.GetValue(k);
    if (!cell) continue;
    // The value must outlive its table entry: it is removed here and stored again below, here or
    // in the collector.
    const CountedValue v(*cell);
    mSparse.Remove(k);
    if (k < end) {
      if (collector && !collector->Set(k - start, v)) return false;
    } else if (!v.IsUndefined() && !mSparse.Set(UInt32(k - count), v)) {
      TightenBounds();
      return false;
    }
  }
  TightenBounds();
  return true;
}

// Handles the dense part first and leaves the rest to RemoveShift. With 4 dense elements, keys 6
// and 8, length 10, start 2 and count 5, dense elements 2 and 3 go to the collector as 0 and 1,
// key 6 goes there as 4, key 8 moves to 3, and the length becomes 5.
bool ArrayStorage::RemoveRange(UInt32 start, UInt64 count, ArrayStorage* collector) {
  // Only places below the length are removed.
  const UInt64 places = start < mLength ? UInt64(mLength) - start : 0;
  if (count > places) count = places;
  if (count == 0) return true;
  const UInt32 dense = GetDenseCount();
  if (start < dense) {
    const UInt64 left = UInt64(dense) - start;
    const UInt32 m = UInt32(count < left ? count : left);
    if (collector) {
      for (UInt32 i = 0; i < m; ++i) {
        if (!collector->Set(i, mDense[start + i])) return false;
      }
    }
    // The swaps carry the removed values to the end, where Resize drops them. With 5 elements,
    // start 1 and m 2, elements 3 and 4 move to 1 and 2 and the removed pair ends up in 3 and 4.
    for (UInt32 i = start + m; i < dense; ++i) Value::Swap(&mDense[i - m], &mDense[i]);
    mDense.Resize(dense - m);
  }
  // Uses the full count and not only what the dense part supplied, since every sparse key behind
  // the gap has to move down by the whole of it.
  if (!RemoveShift(start, count, collector)) return false;
  if (!MigrateSparseToDense()) return false;
  mLength -= UInt32(count);
  // Holes at the end of the removed places stored nothing in the collector, so its length is
  // raised to count them too.
  if (collector && collector->GetLength() < count) collector->Resize(UInt32(count));
  return true;
}

bool ArrayStorage::ShiftSparseUp(UInt32 from, UInt32 count) {
  if (!HasSparse() || count == 0) return true;
  // Refused before anything is moved. The highest key after the shift must stay at or below
  // 4294967294.
  if (UInt64(mHighSparse) + count >= kMaxArrayLength) return false;
  KeyArray keys;
  keys.GetHeapPolicy().mpHeap = mDense.GetHeapPolicy().mpHeap;
  if (!CollectKeys(mSparse, from, mHighSparse, &keys)) return false;
  // The highest key goes first. With keys 5 and 6 and a count of 1, moving 5 first would overwrite
  // the entry at 6.
  for (UPInt i = keys.GetSize(); i-- > 0;) {
    const UInt32 k = keys[i];
    Value* cell = mSparse.GetValue(k);
    if (!cell) continue;
    const CountedValue v(*cell);
    mSparse.Remove(k);
    if (!mSparse.Set(k + count, v)) {
      TightenBounds();
      return false;
    }
  }
  TightenBounds();
  return true;
}

bool ArrayStorage::InsertRange(UInt32 position, UInt32 count, const Value* values) {
  if (count == 0) return true;
  if (UInt64(mLength) + count > kMaxArrayLength) return false;
  if (position > mLength) position = mLength;
  const UInt32 dense = GetDenseCount();
  if (position <= dense) {
    // With the position inside or at the end of the dense part, every sparse key lies behind it,
    // so all of them shift and a lower limit of 0 is enough.
    if (!ShiftSparseUp(0, count)) return false;
    if (!mDense.Resize(UPInt(dense) + count)) return false;
    // Runs from the back so that each element lands in a cell that is already free, even when the
    // gap is shorter than the tail being moved.
    for (UInt32 i = dense; i-- > position;) Value::Swap(&mDense[i], &mDense[i + count]);
    for (UInt32 i = 0; i < count; ++i) mDense[position + i].Assign(values[i]);
  } else {
    if (!ShiftSparseUp(position, count)) return false;
    for (UInt32 i = 0; i < count; ++i) {
      if (!StoreSparse(position + i, values[i])) return false;
    }
  }
  mLength += count;
  return MigrateSparseToDense();
}

bool ArrayStorage::RemoveFirst(Value* out) {
  // An empty storage succeeds without writing to out. When index 0 is a hole, out receives
  // undefined and the elements still move down.
  if (mLength == 0) return true;
  out->Assign(*At(0));
  if (GetDenseCount() > 0) {
    const UInt32 dense = GetDenseCount();
    for (UInt32 i = 1; i < dense; ++i) Value::Swap(&mDense[i - 1], &mDense[i]);
    mDense.Resize(dense - 1);
  }
  // No key below 1 exists once the dense part has elements, so nothing is dropped twice here: the
  // call just moves each sparse key down by one. With an empty dense part it may also remove key
  // 0.
  if (!RemoveShift(0, 1, nullptr)) return false;
  if (!MigrateSparseToDense()) return false;
  --mLength;
  return true;
}

// A fully dense array swaps in place. Otherwise index pairs are exchanged from both ends for as
// long as the lower one is dense, and the sparse middle is then reversed by its keys alone, so a
// long array with few elements does not cost a step for each index.
bool ArrayStorage::Reverse() {
  const UInt32 length = mLength;
  if (length == GetDenseCount()) {
    for (UInt32 i = 0; i < length / 2; ++i) Value::Swap(&mDense[i], &mDense[length - 1 - i]);
    return true;
  }
  UInt32 i = 0;
  for (; i < length - 1 - i && i < GetDenseCount(); ++i) {
    const UInt32 j = length - 1 - i;
    // Both values are copied before either store, since the first Set can change the storage that
    // the second pointer refers to.
    const CountedValue high(*At(j));
    const CountedValue low(*At(i));
    if (!Set(i, high) || !Set(j, low)) return false;
  }
  if (i >= length - 1 - i || !HasSparse()) return true;
  // The keys of [i, length - 1 - i] mirror onto themselves.
  const UInt32 last = length - 1 - i;
  KeyArray keys;
  keys.GetHeapPolicy().mpHeap = mDense.GetHeapPolicy().mpHeap;
  if (!CollectKeys(mSparse, i, last, &keys)) return false;
  ValueArray values(mDense.GetHeapPolicy().mpHeap);
  for (UPInt k = 0; k < keys.GetSize(); ++k) {
    Value* cell = mSparse.GetValue(keys[k]);
    if (!values.PushBack(cell ? *cell : Value::GetUndefinedConst())) return false;
  }
  // All entries leave the table before any returns, because a mirrored key may equal another key
  // of the set. With length 10, keys 2 and 7 trade places.
  for (UPInt k = 0; k < keys.GetSize(); ++k) mSparse.Remove(keys[k]);
  bool stored = true;
  // The store comes before && so that every value is still tried after one has failed.
  for (UPInt k = 0; k < keys.GetSize(); ++k) stored = mSparse.Set(length - 1 - keys[k], values[k]) && stored;
  TightenBounds();
  return MigrateSparseToDense() && stored;
}

SInt64 ArrayStorage::NextPresentIndex(SInt64 index) const {
  const UInt64 next = UInt64(index + 1);
  if (next < GetDenseCount()) return SInt64(next);
  if (!HasSparse() || next > mHighSparse) return -1;
  const UInt32 start = next > mLowSparse ? UInt32(next) : mLowSparse;
  const UInt64 span = UInt64(mHighSparse) - start + 1;
  if (span <= kWalkFactor * mSparse.GetSize() + kWalkSlack) {
    for (UInt64 k = start; k <= mHighSparse; ++k) {
      if (mSparse.Find(UInt32(k)) >= 0) return SInt64(k);
    }
    return -1;
  }
  // Starts above every possible key, so a result still greater than mHighSparse means that no key
  // was found.
  UInt64 best = UInt64(1) << 32;
  mSparse.ForEach([&](UInt32 key, const Value&) {
    if (key >= start && key < best) best = key;
  });
  return best > mHighSparse ? -1 : SInt64(best);
}

void ArrayStorage::CollectElements(ArrayElementVisitor* visitor) const {
  const UInt32 dense = GetDenseCount();
  for (UInt32 i = 0; i < dense; ++i) visitor->Visit(i, mDense[i]);
  mSparse.ForEach([&](UInt32 key, const Value& v) { visitor->Visit(key, v); });
}

// Visits the references held in both parts. The default value stays undefined and has none to
// report.
void ArrayStorage::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  mDense.ForEachChild(collector, visitor);
  mSparse.ForEachChild(collector, visitor);
}

// ArrayObject

ArrayObject::ArrayObject(TypeTraits* traits) : ScriptInstance(traits), mStorage(traits->GetVM()->GetHeap()) {}

ArrayObject::~ArrayObject() {}

void ArrayObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ScriptInstance::ForEachChild(collector, visitor);
  mStorage.ForEachChild(collector, visitor);
}

// Set answers false for the index 4294967295 as well as for exhausted memory, and this reports
// either as the latter. Callers therefore have to exclude that index, as GetArrayIndex and
// SetElementQuickly do.
bool ArrayObject::SetElement(UInt32 index, const Value& v) {
  if (mStorage.Set(index, v)) return true;
  VirtualMachine* vm = GetVM();
  vm->ThrowOutOfMemory();
  return false;
}

bool ArrayObject::PushBack(const Value& v) {
  if (mStorage.PushBack(v)) return true;
  VirtualMachine* vm = GetVM();
  // A failed push leaves the length unchanged, so the length tells the two causes apart: an array
  // already at its limit, or no memory.
  if (mStorage.GetLength() == kMaxArrayLength)
    vm->ThrowRangeError(kError_ArrayIndexNotInteger);
  else
    vm->ThrowOutOfMemory();
  return false;
}

bool ArrayObject::SetProperty(const Multiname& name, const Value& v) {
  UInt32 index;
  if (!GetArrayIndex(name, &index)) return ScriptInstance::SetProperty(name, v);
  return SetElement(index, v);
}

bool ArrayObject::GetProperty(const Multiname& name, Value* out) {
  UInt32 index;
  // An index that the array does not hold falls through to the ordinary lookup under the same
  // name, which lets a prototype supply the value.
  if (!GetArrayIndex(name, &index) || index >= mStorage.GetLength() || !mStorage.IsPresent(index))
    return ScriptInstance::GetProperty(name, out);
  out->CopyConstruct(*mStorage.At(index));
  return true;
}

bool ArrayObject::GetElementQuickly(UInt32 index, Value* out) {
  // The dense part has no holes; a hole or a sparse element goes by name.
  if (index >= mStorage.GetDenseCount()) return false;
  out->CopyConstruct(mStorage.GetDenseValues()[index]);
  return true;
}

// SetProperty's store of an index name.
bool ArrayObject::SetElementQuickly(UInt32 index, const Value& v) {
  // This name is an ordinary dynamic property, so the caller has to take the SetProperty route.
  // True means only that the store was handled here: running out of memory still leaves an
  // exception pending.
  if (index == kMaxArrayLength) return false;
  SetElement(index, v);
  return true;
}

bool ArrayObject::ReadElement(UInt32 index, Value* out) {
  if (index < mStorage.GetLength() && mStorage.IsPresent(index)) {
    out->Assign(*mStorage.At(index));
    return true;
  }
  VirtualMachine* vm = GetVM();
  CountedValue key;
  key.SetUInt(index);
  const Multiname name(vm->GetPublicNamespace(), key);
  CountedValue found;
  // A hole reads what the prototype chain holds under its index.
  ScriptInstance::GetProperty(name, &found);
  // The pending exception decides, not the lookup's answer. When nothing was found, found is still
  // undefined and that is a valid result.
  if (vm->IsExceptionPending()) return false;
  out->Assign(found);
  return true;
}

namespace {

// Calls visit(index) for each index in [begin, end) that prototype holds:
// its elements when it is an Array, and its dynamic properties named by
// an index.
template <typename Visit>
bool ForEachPrototypeIndex(ScriptObject* prototype, UInt32 begin, UInt32 end, Visit visit) {
  if (IsArrayObject(prototype)) {
    const ArrayStorage& storage = static_cast<ArrayObject*>(prototype)->GetStorage();
    // Starting at begin - 1 in signed 64-bit arithmetic makes a begin of 0 ask for -1, the value
    // that requests the first present index.
    for (SInt64 i = storage.NextPresentIndex(SInt64(begin) - 1); i >= 0 && i < SInt64(end);
         i = storage.NextPresentIndex(i)) {
      if (!visit(UInt32(i))) return false;
    }
  }
  const DynamicPropertyTable* table = prototype->GetDynamicTable();
  // The flag spares a scan of the whole table when none of its names can be an index.
  if (!table || !table->MayHoldNumericNames()) return true;
  for (UPInt position = 0;; ++position) {
    const DynamicPropertyTable::Entry* e = table->GetEntryAt(position);
    if (!e) return true;
    UInt32 index;
    if (e->IsEmpty() || !ParseArrayIndex(e->Value.Name.GetNode(), &index)) continue;
    if (index >= begin && index < end && !visit(index)) return false;
  }
}

}  // namespace

bool ArrayObject::OwnInheritedElements(UInt32 begin, UInt32 end) {
  if (begin >= end) return true;
  ScriptObject* last = nullptr;
  for (TypeTraits* t = GetTraits(); t; t = t->GetParent()) {
    ClassObject* cls = t->GetClassObject();
    ScriptObject* prototype = cls ? cls->GetPrototype() : nullptr;
    // An array can itself be one of these prototypes and must not copy from itself. A prototype
    // shared by neighbouring traits is visited once.
    if (!prototype || prototype == this || prototype == last) continue;
    last = prototype;
    const bool ok = ForEachPrototypeIndex(prototype, begin, end, [this](UInt32 index) {
      if (mStorage.IsPresent(index)) return true;
      CountedValue v;
      // The value comes from a normal read rather than from the prototype being visited, so it is
      // what a script would see. Once stored, the index is present and later prototypes skip it.
      return ReadElement(index, &v) && SetElement(index, v);
    });
    if (!ok) return false;
  }
  return true;
}

bool ArrayObject::DeleteProperty(const Multiname& name) {
  UInt32 index;
  if (!GetArrayIndex(name, &index)) return ScriptInstance::DeleteProperty(name);
  // An index at or past the length answers false without an exception. A hole below the length
  // answers true, and the length is kept in either case.
  if (index >= mStorage.GetLength()) return false;
  if (mStorage.RemoveAt(index, true)) return true;
  VirtualMachine* vm = GetVM();
  vm->ThrowOutOfMemory();
  return false;
}

void ArrayObject::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  // A single numeric argument is a length, and anything else is a list of elements: 3 gives length
  // 3 with no elements, while the String "3" gives one element.
  if (argc == 1) {
    const Value& n = argv[0];
    const ValueKind kind = n.GetKind();
    if (kind == ValueKind::Int || kind == ValueKind::UInt || kind == ValueKind::Number) {
      double d = 0;
      if (kind == ValueKind::Int)
        d = n.GetInt();
      else if (kind == ValueKind::UInt)
        d = n.GetUInt();
      else
        d = n.GetNumber();
      // Infinity is not counted as fractional. Positive infinity therefore reaches the clamp below
      // and gives the largest length, whereas 2.5, NaN and -1 raise the RangeError.
      const bool fractional = kind == ValueKind::Number && std::isfinite(d) && d != std::trunc(d);
      if (std::isnan(d) || fractional || d < 0) {
        vm->ThrowRangeError(kError_ArrayIndexNotInteger);
        return;
      }
      // Clamped before the conversion, because converting a double outside the uint32 range is
      // undefined in C++.
      mStorage.Resize(d >= 4294967295.0 ? kMaxArrayLength : UInt32(d));
      return;
    }
  }
  for (UInt32 i = 0; i < argc; ++i) {
    if (!PushBack(argv[i])) return;
  }
}

// position is a zero-based index here, unlike in GetDynamicValue and GetDynamicNameAt, where 0
// means no position and index 0 is position 1.
void ArrayObject::GetDynamicValueAt(UPInt position, Value* out) {
  if (position >= kMaxArrayLength) {
    out->SetUndefined();
    return;
  }
  out->Assign(*mStorage.At(UInt32(position)));
}

// Returns the next position, or 0 at the end. With length 5 and elements at 0 and 3, the sequence
// is 1, 4 and then 6 onwards for dynamic properties: after index 3 nothing is present, so position
// becomes 5 and the base class starts from 0.
UPInt ArrayObject::NextDynamicIndex(UPInt position) {
  const UPInt length = mStorage.GetLength();
  if (position < length) {
    const SInt64 next = mStorage.NextPresentIndex(SInt64(position) - 1);
    if (next >= 0 && UInt64(next) < length) return UPInt(next) + 1;
    position = length;
  }
  const UPInt base = ScriptInstance::NextDynamicIndex(position - length);
  return base ? base + length : 0;
}

void ArrayObject::GetDynamicNameAt(Value* out, UPInt position) {
  const UPInt length = mStorage.GetLength();
  if (position == 0) {
    out->SetUndefined();
  } else if (position <= length) {
    out->SetUInt(UInt32(position - 1));
  } else {
    ScriptInstance::GetDynamicNameAt(out, position - length);
  }
}

void ArrayObject::GetDynamicValue(Value* out, UPInt position) {
  const UPInt length = mStorage.GetLength();
  if (position == 0) {
    out->SetUndefined();
  } else if (position <= length) {
    out->Assign(*mStorage.At(UInt32(position - 1)));
  } else {
    // The base class call takes a zero-based position, hence the extra 1 subtracted here and not
    // in GetDynamicNameAt.
    ScriptInstance::GetDynamicValueAt(position - length - 1, out);
  }
}

void ArrayObject::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  UInt32 index;
  if (!GetArrayIndex(name, &index)) {
    ScriptInstance::FindDynamicProperty(out, name);
    return;
  }
  CountedValue self;
  self.AssignObject(this);
  // The reference points straight at the element's cell, so it is good only until the storage
  // changes.
  if (Value* cell = mStorage.GetCell(index))
    out->SetDynamicCell(cell, self);
  else
    out->SetDynamicNotFound(self);
}

// Free functions

bool IsArrayObject(const ScriptObject* object) {
  // Objects with class-side traits are refused even when the type code matches, since callers cast
  // to ArrayObject on the strength of this answer.
  return object && object->IsOfTypeCode(kTypeCode_Array) && !object->GetTraits()->IsClassSide();
}

ArrayObject* AsArrayObject(const Value& v) {
  if (!v.IsKind(ValueKind::Object)) return nullptr;
  ScriptObject* object = GetScriptObject(v);
  return IsArrayObject(object) ? static_cast<ArrayObject*>(object) : nullptr;
}

bool GetArrayIndex(const Value& name, UInt32* index) {
  UInt32 i = 0;
  switch (name.GetKind()) {
    case ValueKind::String:
      if (!name.GetStringNode() || IsNullStringValue(name) || !ParseArrayIndex(name.GetStringNode(), &i))
        return false;
      break;
    case ValueKind::Int:
      // The conversion keeps the bit pattern, so -1 becomes 4294967295 and is refused below.
      i = UInt32(name.GetInt());
      break;
    case ValueKind::UInt:
      i = name.GetUInt();
      break;
    case ValueKind::Number:
      i = UInt32(DoubleToInt32(name.GetNumber()));
      break;
    default:
      return false;
  }
  // The largest uint32 is no index: it is kept as a dynamic property.
  if (i == kMaxArrayLength) return false;
  *index = i;
  return true;
}

bool GetArrayIndex(const Multiname& name, UInt32* index) {
  if (name.IsAttribute()) return false;
  return GetArrayIndex(name.GetName(), index);
}

ArrayObject* MakeArrayObject(TypeTraits* traits) {
  InstanceTraits* instanceTraits = AsInstanceTraits(traits);
  if (!instanceTraits) return nullptr;
  // A plain Value and not a CountedValue, so the reference made by MakeInstance passes to the
  // caller. Only the failure path releases it.
  Value made;
  made.InitUndefined();
  instanceTraits->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  if (!IsArrayObject(object)) {
    made.Release();
    return nullptr;
  }
  return static_cast<ArrayObject*>(object);
}

// ArrayInstanceTraits

ArrayInstanceTraits::ArrayInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : SequenceTraits(vm, record) {
  // Added to the flags that the base constructor has already set, not written over them.
  SetFlags(GetFlags() | kFlag_ElementStorage);
}

void ArrayInstanceTraits::MakeInstance(Value* out) { MakeInstanceOf(this, out); }

// The new ArrayObject gets the traits passed as derived; MakeInstance is the case where these are
// the Array traits themselves.
void ArrayInstanceTraits::MakeInstanceOf(InstanceTraits* derived, Value* out) {
  StoreNewInstanceOf<ArrayObject>(out, derived);
}

}  // namespace AS3
}  // namespace Ambrel
