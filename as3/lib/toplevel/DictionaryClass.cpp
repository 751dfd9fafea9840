// DictionaryClass - flash.utils.Dictionary: the key table behind the
// dynamic-property hooks, and the class record.
#include "as3/lib/toplevel/DictionaryClass.h"

#include "as3/vm/PropertyRef.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The built-in type code of Dictionary instances (the translator types
// their enumerated names as Object).
constexpr SInt32 kDictionaryTypeCode = 10;
constexpr UPInt kMinSlots = 8;
// Probes that go to the next slot, which is mostly on the same line;
// each probe past them mixes in kPerturbShift more bits of the hash.
constexpr UPInt kLinearProbes = 4;
constexpr unsigned kPerturbShift = 5;

// The index hash of a normalised key: a whole Number in the int or uint
// range is its own value, so that keys near each other take slots near
// each other; every other key hashes as a script value. Probes mix in
// the hash's high bits, so keys that share their low bits still spread.
UInt32 KeyHash(const Value& key) {
  if (key.IsKind(ValueKind::Number)) {
    const double d = key.GetNumber();
    if (d >= -2147483648.0 && d <= 4294967295.0) {
      const SInt64 i = SInt64(d);
      if (double(i) == d) return UInt32(i);
    }
  }
  return Value::Hash(key);
}

// The key NormaliseKey makes of an Int, its Number (no reference), into
// out; its KeyHash, the int's bits.
UInt32 IntKey(const Value& intValue, Value* out) {
  out->InitNumber(double(intValue.GetInt()));
  AMB_ASSERT(KeyHash(*out) == UInt32(intValue.GetInt()));
  return UInt32(intValue.GetInt());
}

// The slot after slot i, probe number probes (0 for the home slot), in
// the probe sequence of a hash; perturb starts as the hash. Once perturb
// is 0 the sequence visits every slot of the mask.
UPInt NextProbe(UPInt i, UPInt probes, UPInt* perturb, UPInt mask) {
  if (probes + 1 < kLinearProbes) return (i + 1) & mask;
  *perturb >>= kPerturbShift;
  return (i * 5 + *perturb + 1) & mask;
}

// A strong copy of a stored key; Undefined when its object is gone.
void StrongKey(const Value& stored, CountedValue* out) {
  out->Assign(stored);
  out->MakeStrong();
}

}  // namespace

// DictionaryObject

DictionaryObject::~DictionaryObject() {}

DictionaryObject* DictionaryObject::FromValue(const Value& v) {
  ScriptObject* o = GetScriptObject(v);
  return o && o->IsOfTypeCode(kDictionaryTypeCode) ? static_cast<DictionaryObject*>(o) : nullptr;
}

void DictionaryObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ScriptInstance::ForEachChild(collector, visitor);
  for (Entry& e : mEntries) {
    if (!e.Used) continue;
    if (e.Key.HoldsReference() && !e.Key.IsWeak()) e.Key.ForEachChild(collector, visitor);
    if (e.Val.HoldsReference() && !e.Val.IsWeak()) e.Val.ForEachChild(collector, visitor);
  }
}

void DictionaryObject::InitInstance(UInt32 argc, Value* argv) { mWeakKeys = argc > 0 && argv[0].ToBoolean(); }

void DictionaryObject::NormaliseKey(const Value& key, Value* out) {
  double d = 0;
  if (key.IsKind(ValueKind::String) && ParseDecimalNumber(key.GetStringNode(), &d)) {
    out->InitNumber(d);
  } else if (key.IsKind(ValueKind::Int)) {
    out->InitNumber(double(key.GetInt()));
  } else if (key.IsKind(ValueKind::UInt)) {
    out->InitNumber(double(key.GetUInt()));
  } else {
    out->CopyConstruct(key);
  }
}

SPInt DictionaryObject::Find(const Value& key, UInt32 hash) const {
  const UPInt slots = mIndex.GetSize();
  if (slots == 0) return -1;
  const UPInt mask = slots - 1;
  // Past the perturbed probes the sequence covers every slot.
  const UPInt limit = slots + kLinearProbes + 32 / kPerturbShift + 1;
  UPInt perturb = hash;
  for (UPInt i = hash & mask, probes = 0; probes < limit; i = NextProbe(i, probes, &perturb, mask), ++probes) {
    const IndexSlot& s = mIndex[i];
    if (s.Position == 0) return -1;
    if (s.Hash != hash) continue;
    const UInt32 slot = s.Position;
    const Entry& e = mEntries[slot - 1];
    if (!e.Used) continue;
    if (!e.Key.IsWeak()) {
      // NormaliseKey makes numbers Numbers: two compare as StrictEquals does.
      if (e.Key.IsKind(ValueKind::Number) && key.IsKind(ValueKind::Number)) {
        if (e.Key.GetNumber() == key.GetNumber()) return SPInt(slot - 1);
        continue;
      }
      if (Value::StrictEquals(e.Key, key)) return SPInt(slot - 1);
      continue;
    }
    CountedValue stored;
    StrongKey(e.Key, &stored);
    if (e.Key.IsWeak() && stored.IsUndefined()) continue;
    if (Value::StrictEquals(stored, key)) return SPInt(slot - 1);
  }
  return -1;
}

void DictionaryObject::RemoveAt(UPInt position) {
  Entry& e = mEntries[position];
  if (!e.Used) return;
  e.Used = false;
  e.Key.SetUndefined();
  e.Val.SetUndefined();
  --mLiveCount;
  ++mRemovedCount;
}

bool DictionaryObject::Rehash(UPInt slots) {
  // The index first: when it cannot grow, nothing has moved.
  const UPInt oldSlots = mIndex.GetSize();
  if (!mIndex.Resize(slots)) return false;
  // Dead weak keys and removed entries go; live entries keep their order.
  UPInt kept = 0;
  for (UPInt i = 0; i < mEntries.GetSize(); ++i) {
    if (mEntries[i].Used && !mEntries[i].Key.IsWeakTargetAlive()) RemoveAt(i);
    if (!mEntries[i].Used) continue;
    if (kept != i) {
      Entry& to = mEntries[kept];
      Entry& from = mEntries[i];
      Value::Swap(&to.Key, &from.Key);
      Value::Swap(&to.Val, &from.Val);
      to.Hash = from.Hash;
      to.Used = true;
      from.Used = false;
    }
    ++kept;
  }
  mEntries.Resize(kept);
  mRemovedCount = 0;
  // Slots past the old ones come empty from Resize.
  for (UPInt i = 0, n = Min(oldSlots, slots); i < n; ++i) mIndex[i].Position = 0;
  for (UPInt i = 0; i < mIndex.GetSize(); ++i) AMB_ASSERT(mIndex[i].Position == 0);
  for (UPInt p = 0; p < kept; ++p) PlaceInIndex(p, mEntries[p].Hash);
  return true;
}

void DictionaryObject::PlaceInIndex(UPInt p, UInt32 h) {
  const UPInt mask = mIndex.GetSize() - 1;
  UPInt i = h & mask;
  UPInt perturb = h;
  for (UPInt probes = 0; mIndex[i].Position != 0; ++probes) i = NextProbe(i, probes, &perturb, mask);
  mIndex[i].Position = UInt32(p + 1);
  mIndex[i].Hash = h;
}

bool DictionaryObject::Insert(const Value& key, const Value& v) { return InsertWithHash(key, KeyHash(key), v); }

bool DictionaryObject::InsertWithHash(const Value& key, UInt32 hash, const Value& v) {
  AMB_ASSERT(hash == KeyHash(key));
  const SPInt found = Find(key, hash);
  if (found >= 0) {
    mEntries[UPInt(found)].Val.Assign(v);
    return true;
  }
  // At most half of the slots in use, removed entries included.
  if ((mEntries.GetSize() + 1) * 2 > mIndex.GetSize()) {
    UPInt slots = kMinSlots;
    while ((mLiveCount + 1) * 2 > slots) slots *= 2;
    if (!Rehash(slots)) return false;
  }
  if (mEntries.GetSize() >= UPInt(0xFFFFFFFEu)) return false;
  // The entries double when full, so that each moves about once as the
  // table grows; where that much is not to be had, Resize grows them as
  // it would alone.
  const UPInt size = mEntries.GetSize();
  if (size == mEntries.GetCapacity()) mEntries.Reserve(Max(size * 2, UPInt(8)));
  if (!mEntries.Resize(size + 1)) return false;
  const UPInt position = mEntries.GetSize() - 1;
  Entry& e = mEntries[position];
  e.Key.Assign(key);
  if (mWeakKeys) e.Key.MakeWeak();
  e.Val.Assign(v);
  e.Hash = hash;
  e.Used = true;
  ++mLiveCount;
  PlaceInIndex(position, hash);
  return true;
}

bool DictionaryObject::SetProperty(const Multiname& name, const Value& v) {
  VirtualMachine* vm = GetVM();
  const bool wasPending = vm->IsExceptionPending();
  SInt32 index = -1;
  if (GetTraits()->FindSlot(name, &index, this)) return ScriptObject::SetProperty(name, v);
  if (!wasPending && vm->IsExceptionPending()) return false;
  AddDynamicProperty(name.GetName(), v, 0);
  return wasPending || !vm->IsExceptionPending();
}

void DictionaryObject::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  CountedValue self;
  self.AssignObject(this);
  CountedValue key;
  NormaliseKey(name.GetName(), &key);
  const SPInt found =
      name.ContainsNamespace(GetVM()->GetPublicNamespace()) ? Find(key, KeyHash(key)) : SPInt(-1);
  if (found >= 0)
    out->SetDynamicCell(&mEntries[UPInt(found)].Val, self);
  else
    out->SetDynamicNotFound(self);
}

Value* DictionaryObject::FindKeyedCell(const Value& key) {
  // FindDynamicProperty for a public name, without the name and the
  // reference. An int's key is the Number of its value, whose hash
  // (KeyHash) is the int's bits.
  if (key.IsKind(ValueKind::Int)) {
    Value number;
    const UInt32 hash = IntKey(key, &number);
    const SPInt found = Find(number, hash);
    return found >= 0 ? &mEntries[UPInt(found)].Val : nullptr;
  }
  CountedValue normalised;
  NormaliseKey(key, &normalised);
  const SPInt found = Find(normalised, KeyHash(normalised));
  return found >= 0 ? &mEntries[UPInt(found)].Val : nullptr;
}

void DictionaryObject::AddDynamicProperty(const Value& name, const Value& v, UInt32 flags) {
  (void)flags;
  // An int's key: the Number NormaliseKey makes, which holds no reference.
  if (name.IsKind(ValueKind::Int)) {
    Value number;
    const UInt32 hash = IntKey(name, &number);
    if (!InsertWithHash(number, hash, v)) GetVM()->ThrowOutOfMemory();
    return;
  }
  CountedValue key;
  NormaliseKey(name, &key);
  if (!Insert(key, v)) GetVM()->ThrowOutOfMemory();
}

bool DictionaryObject::DeleteProperty(const Multiname& name) {
  if (!name.ContainsNamespace(GetVM()->GetPublicNamespace())) return false;
  const Value& text = name.GetName();
  SPInt found;
  // An int's key as FindKeyedCell finds it.
  if (text.IsKind(ValueKind::Int)) {
    Value number;
    const UInt32 hash = IntKey(text, &number);
    found = Find(number, hash);
  } else {
    CountedValue key;
    NormaliseKey(text, &key);
    found = Find(key, KeyHash(key));
  }
  if (found < 0) return false;
  RemoveAt(UPInt(found));
  return true;
}

UPInt DictionaryObject::NextDynamicIndex(UPInt index) {
  for (UPInt p = index; p < mEntries.GetSize(); ++p)
    if (IsLive(mEntries[p])) return p + 1;
  return 0;
}

void DictionaryObject::GetDynamicNameAt(Value* out, UPInt index) {
  if (index == 0 || index > mEntries.GetSize() || !IsLive(mEntries[index - 1])) {
    out->SetUndefined();
    return;
  }
  out->Assign(mEntries[index - 1].Key);
  out->MakeStrong();
}

void DictionaryObject::GetDynamicValue(Value* out, UPInt index) {
  if (index != 0) GetDynamicValueAt(index - 1, out);
}

void DictionaryObject::GetDynamicValueAt(UPInt position, Value* out) {
  if (position >= mEntries.GetSize() || !IsLive(mEntries[position])) {
    out->SetUndefined();
    return;
  }
  out->Assign(mEntries[position].Val);
}

// Dictionary - class record

namespace {

// Instances answer assignments themselves and read through the default
// lookup with their key table as the dynamic part.
class DictionaryTraits : public NativeObjectTraits<DictionaryObject> {
 public:
  DictionaryTraits(VirtualMachine* vm, const NativeClassRecord* record)
      : NativeObjectTraits<DictionaryObject>(vm, record) {
    SetFlags(GetFlags() | kFlag_OwnPropertyAccess | kFlag_KeyedTable);
  }
};

StaticTraits* BuildDictionaryClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, DictionaryTraits, ClassObject>(vm, &kDictionaryClassRecord, kDictionaryTypeCode);
}

const NativeTypeRecord kDictionaryClassType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic,
                                               "Dictionary", "flash.utils", &kObjectType, kNoInterfaces};

}  // namespace

const NativeClassRecord kDictionaryClassRecord = {
    &kDictionaryClassType, BuildDictionaryClass, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// Endian - class record

namespace {

// The two byte-order names, held by the class object.
class EndianClass : public ClassObject {
 public:
  explicit EndianClass(StaticTraits* traits) : ClassObject(traits) {}

  static const NativeFieldRecord kStaticFields[2];

 private:
  const char* mBigEndian = "bigEndian";
  const char* mLittleEndian = "littleEndian";
};

constexpr UInt32 TextConstant(UInt32 offset) { return PackField(offset, 0, kField_Text, true); }

const NativeFieldRecord EndianClass::kStaticFields[2] = {
    {"BIG_ENDIAN", nullptr, TextConstant(VYX_FIELD_OFFSET(EndianClass, mBigEndian))},
    {"LITTLE_ENDIAN", nullptr, TextConstant(VYX_FIELD_OFFSET(EndianClass, mLittleEndian))},
};

StaticTraits* BuildEndianClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits, EndianClass>(vm, &kEndianClassRecord, kTypeCode_None);
}

const NativeTypeRecord kEndianClassType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "Endian",
                                           "flash.utils", &kObjectType, kNoInterfaces};

}  // namespace

const NativeClassRecord kEndianClassRecord = {
    &kEndianClassType, BuildEndianClass, 0, 2, 0, 0, nullptr, EndianClass::kStaticFields, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
