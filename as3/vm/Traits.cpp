// Traits - slot tables, method tables, instance layout and the traits
// classes.
#include "as3/vm/Traits.h"

#include <cstring>

#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Keeps the member tables of script classes, answers name lookups in them and manages the storage
// of instance slots. A class's slot indices continue its parent's, and its name map starts as a
// copy of the parent's, so a parent needs its slots before a child is attached. Lookup starts at
// the newest slot of a name and follows a chain to older ones, comparing namespaces. Methods live
// in a separate table, copied from the parent on first use, and their slots hold a table index in
// place of a storage offset. Offsets must be settled by LayOutSlots before instances are set up,
// because creation, destruction and collection walk the same slots by those offsets.
const AllocInfo kInstanceInfo = {TypeTraits::kInstanceStatId};

// Storage groups of the layout, packed in this order.
enum LayoutGroup : UInt32 { kGroup_Byte, kGroup_Word, kGroup_Eight, kGroup_Value, kGroupCount };
// Equal to the group count, so it is no valid index into the group arrays; callers test for it
// before they look up a size.
constexpr UInt32 kNoGroup = kGroupCount;
constexpr UInt32 kGroupSize[kGroupCount] = {1, 4, 8, UInt32(sizeof(Value))};
// Alignments have to be powers of two, since LayOutSlots rounds with a mask. The 16 of the Value
// group is met in memory because AllocInstanceMemory asks for 16-byte aligned blocks.
constexpr UInt32 kGroupAlign[kGroupCount] = {1, 4, 8, 16};
// Object and string words are a pointer wide: with the 32-bit integers
// on 32-bit targets, with the Numbers on 64-bit ones.
constexpr UInt32 kPointerGroup = sizeof(void*) == 8 ? kGroup_Eight : kGroup_Word;

// The group of a slot whose storage the traits lay out, else kNoGroup.
// Binding 4 and 10 slots sit at offsets their class gives.
UInt32 LayoutGroupOf(const SlotEntry& e) {
  // Tested before the binding, since an unmanaged slot's offset was not given by the layout. For
  // methods it is not a byte offset at all but an index into the method table.
  if (e.IsUnmanaged()) return kNoGroup;
  switch (e.GetBinding()) {
    case kBinding_Boolean:
      return kGroup_Byte;
    case kBinding_Int:
    case kBinding_UInt:
      return kGroup_Word;
    case kBinding_TaggedObject:
    case kBinding_String:
      return kPointerGroup;
    case kBinding_Number:
      return kGroup_Eight;
    case kBinding_Value:
      return kGroup_Value;
    default:
      return kNoGroup;
  }
}

// The storage of a laid-out slot inside object, null when the slot has
// none there (unmanaged, unassigned, or past the instance size).
UInt8* ManagedStorage(ScriptObject* object, const SlotEntry& e, UInt32 instanceSize) {
  const UInt32 group = LayoutGroupOf(e);
  if (group == kNoGroup) return nullptr;
  const UInt32 offset = e.GetOffset();
  // The end is computed in 64 bits so that a large offset cannot wrap round to a small one. With
  // an instance size of 24, an 8-byte slot at 16 ends at 24 and is accepted; one at 20 would end
  // at 28 and gives null.
  if (offset == SlotEntry::kUnassigned || UInt64(offset) + kGroupSize[group] > instanceSize) return nullptr;
  return object->GetSlotAddress(offset);
}

// These range tests rely on the order of the binding constants: a new binding placed between the
// two ends would silently count as a method, or below as data.
bool IsMethodBinding(UInt32 b) { return b >= kBinding_Method && b <= kBinding_GetterSetter; }
bool IsDataBinding(UInt32 b) { return b >= kBinding_ValueArray && b <= kBinding_NativeText; }
// True for one getter and one setter in either order. Two of the same half, or a slot already
// joined as GetterSetter, are no pair, and AddMethod handles those separately.
bool IsAccessorPair(UInt32 a, UInt32 b) {
  return (a == kBinding_Getter && b == kBinding_Setter) || (a == kBinding_Setter && b == kBinding_Getter);
}
bool IsAccessor(UInt32 b) { return b >= kBinding_Getter && b <= kBinding_GetterSetter; }

// A descriptor with the word and a namespace whose reference it takes.
SlotEntry MakeDescriptor(UInt32 word, NamespaceObject* adoptedNamespace) {
  // The caller gives up one counted reference to the namespace, so code that merely borrows it
  // calls AddRef first, as AddMethod does. Next is a neutral value here; SlotTable::Add links the
  // real chain.
  SlotEntry d;
  d.Next = -1;
  d.Descriptor = word;
  d.pNamespace = GcRef<NamespaceObject>::Adopt(adoptedNamespace);
  d.Plain = 0;
  return d;
}


// Appends d under name and writes binding and offset into the new entry;
// offset may be kUnassigned only when laid out later. The slot index; -1
// with an error pending.
SInt32 AddBoundSlot(TypeTraits* traits, const ScriptString& name, const SlotEntry& d, UInt32 binding,
                    UInt32 offset, bool laidOutLater) {
  VirtualMachine* vm = traits->GetVM();
  SlotTable& slots = traits->GetSlots();
  // Both values are packed into one descriptor word. They are checked before the slot is added, so
  // a bad one leaves the table unchanged and cannot spill into neighbouring bits.
  if (binding > (SlotEntry::kBindingMask >> SlotEntry::kBindingShift) ||
      (offset > SlotEntry::kMaxOffset && !(laidOutLater && offset == SlotEntry::kUnassigned))) {
    vm->ThrowVerifyError(kError_BadSlot);
    return -1;
  }
  const SInt32 index = slots.Add(name, d);
  if (index < 0) {
    // Add reports its failures as -1 alike, so the count is looked at again: a table past the
    // index limit is a fault of the class being loaded, the rest is reported as lack of memory.
    if (slots.GetCount() > SlotEntry::kMaxOffset)
      vm->ThrowVerifyError(kError_BadSlot);
    else
      vm->ThrowOutOfMemory();
    return -1;
  }
  // Add returns an index that counts the ancestors' slots, while own entries are stored from zero.
  // With a base of 12, index 14 is own entry 2.
  SlotEntry* e = slots.GetOwnSlot(UInt32(index) - slots.GetBase());
  e->SetBinding(binding);
  e->SetOffset(offset);
  return index;
}

// A namespace matches a slot's: the same kind and, by kind, any protected
// one, the very private one, or the same URI. No namespace matches all.
inline bool NamespaceMatches(const NamespaceObject* slotNamespace, const NamespaceObject* ns) {
  if (!ns || slotNamespace == ns) return true;
  // A slot without a namespace is found only by a search that names none either, which the line
  // above has already answered.
  if (!slotNamespace || slotNamespace->GetKindBits() != ns->GetKindBits()) return false;
  switch (ns->GetKind()) {
    // The URI is not compared here, so a search with a subclass's protected namespace also finds a
    // base's protected slot, though the two namespace objects differ.
    case NamespaceKind::Protected:
      return true;
    case NamespaceKind::Private:
      return slotNamespace == ns;
    default:
      return slotNamespace->GetUriNode() == ns->GetUriNode();
  }
}

// Walks the chain of same-named slots from index down to the oldest.
inline SlotEntry* SearchChain(const SlotTable& slots, SInt32 index, const NamespaceObject* ns, SInt32* indexOut) {
  // With a name at slots 9, 5 and 2 the walk visits them in that order and ends at the -1 in the
  // oldest slot's Next. A newer slot therefore hides an older one in a matching namespace.
  while (index >= 0) {
    *indexOut = index;
    SlotEntry* s = slots.GetSlot(UInt32(index));
    if (!s) return nullptr;
    if (NamespaceMatches(s->pNamespace.Get(), ns)) return s;
    // Chains run towards older slots only.
    if (s->Next >= index) return nullptr;
    index = s->Next;
  }
  return nullptr;
}

template <typename T>
void VisitField(CycleCollector* collector, GcChildVisitor visitor, T** field) {
  // References held without a count are passed over, because a cycle collector weighs the
  // references it is shown against the counts. The visitor receives the address of the field, not
  // a copy of the pointer.
  if (*field && !IsUncounted(*field)) visitor(collector, reinterpret_cast<GcObjectRoot**>(field));
}

void VisitValue(Value& v, CycleCollector* collector, GcChildVisitor visitor) {
  // Relies on the order of ValueKind: kinds below Namespace are taken to hold nothing to visit.
  // Weak values are left out since they keep nothing alive.
  if (UInt32(v.GetKind()) >= UInt32(ValueKind::Namespace) && !v.IsWeak()) v.ForEachChild(collector, visitor);
}

// The class an interface name stands for, made when missing.
StaticTraits* ResolveInterface(VirtualMachine* vm, const Multiname& name, ClassDomain* domain) {
  // Just a plain string name can be resolved; other name values, or a missing domain, give null,
  // which callers must handle.
  const Value& text = name.GetName();
  if (!text.IsKind(ValueKind::String) || !domain) return nullptr;
  return vm->FindOrCreateClassTraits(ScriptString(text.GetStringNode()), name.GetSingleNamespace(), domain);
}

}  // namespace

// SlotEntry

// The type of a slot made from an ABC trait: accessors and methods are
// functions, data slots their type name or their class's name.
static StaticTraits* ResolveAbcSlotType(VirtualMachine* vm, LoadedAbcFile* file, const AbcTraitInfo& t,
                                        bool* settled) {
  const AbcFile* abc = file->GetAbcFile();
  const AbcMultinameInfo* name = nullptr;
  switch (t.GetKind()) {
    case AbcTraitInfo::kSlot:
    case AbcTraitInfo::kConst:
      name = file->GetMultinameInfo(t.Index);
      break;
    case AbcTraitInfo::kClass:
      // The index comes from the file, so it is checked against the class table; an index outside
      // it or an empty entry leaves the slot without a type.
      if (t.Index < abc->Classes.GetSize() && abc->Classes[t.Index])
        name = file->GetMultinameInfo(abc->Classes[t.Index]->Name);
      break;
    default:
      // Leaves settled untouched, so GetType keeps this answer after the first call.
      return vm->GetCoreClassTraits(kCore_Function);
  }
  return name ? FindClassTraitsForAbcName(vm, file, *name, settled) : nullptr;
}

StaticTraits* SlotEntry::GetType(VirtualMachine* vm) {
  // For a slot made from an ABC trait, pThird holds the loaded file and Plain the address of the
  // trait record. The type is resolved on first use, since the class it names may not exist when
  // the slot is added.
  if (!pType && vm && pThird && Plain) {
    // Kept only once settled: a Vector of a class not made yet is the
    // generic Vector until that class exists.
    bool settled = true;
    StaticTraits* type = ResolveAbcSlotType(vm, static_cast<LoadedAbcFile*>(pThird.Get()),
                                            *reinterpret_cast<const AbcTraitInfo*>(Plain), &settled);
    // An unsettled type is still returned to this caller, but the next call resolves the name
    // again.
    if (settled) pType = GcRef<StaticTraits>(type);
    return type;
  }
  // What goes on below is an unmanaged slot with neither a type nor a file, whose type has to be
  // read from its binding.
  if (pType || !vm || !IsUnmanaged() || pThird) return pType.Get();
  // Native fields carry no type. Primitive storage holds one type only,
  // which a write must coerce to; Value and object fields stay untyped.
  // Not cached, so that a class's slots never count the class.
  switch (GetBinding()) {
    case kBinding_Boolean:
      return vm->GetCoreClassTraits(kCore_Boolean);
    case kBinding_Int:
      return vm->GetCoreClassTraits(kCore_Int);
    case kBinding_UInt:
      return vm->GetCoreClassTraits(kCore_UInt);
    case kBinding_Number:
      return vm->GetCoreClassTraits(kCore_Number);
    case kBinding_String:
    case kBinding_NativeText:
      return vm->GetCoreClassTraits(kCore_String);
    default:
      return nullptr;
  }
}

// SlotTable

SlotEntry* SlotTable::GetAncestorSlot(UInt32 index) const {
  // Climbs until the table's base is at most the index. With bases 0, 5 and 8 from the root down,
  // index 6 leaves the table at 8 and is entry 1 of the table at 5.
  const SlotTable* t = this;
  while (t && index < t->mBase) t = t->mpParent;
  if (!t || index - t->mBase >= t->GetOwnCount()) return nullptr;
  // The entry belongs to the ancestor itself and is not a copy, so a write through this pointer
  // changes the parent class and its other subclasses.
  return const_cast<SlotEntry*>(&t->mEntries[index - t->mBase]);
}

// Tells whether a slot lies in this table or in the topmost one. With bases 0, 6 and 9, seen from
// the table at 9, indices 10 and 3 give true, and index 7, in the middle table, gives false.
bool SlotTable::IsOwnOrRoot(UInt32 index) const {
  const SlotTable* t = this;
  while (t->mpParent && index < t->mBase) t = t->mpParent;
  return t == this || !t->mpParent;
}

SInt32 SlotTable::FindNewest(const ScriptString& name) const { return FindNewest(name.GetNode()); }

void SlotTable::NoteName(const ScriptString& name) {
  // Lets FindSlotGeneral drop a numeric key at once when no slot name could be the text of a
  // number. Like the filter below, it is set here and not taken back when an add fails later.
  if (MayBeNumericText(name.GetNode())) mMayHoldNumericNames = true;
  // Several names can share a bit, so a clear bit proves that a name is absent while a set bit
  // proves nothing.
  mNameFilter |= NameFilterBit(name.GetHash());
}

SInt32 SlotTable::Add(const ScriptString& name, const SlotEntry& descriptor) {
  if (!name.IsValid()) return -1;
  const UInt32 index = GetCount();
  if (index > SlotEntry::kMaxOffset) return -1;
  SlotEntry entry(descriptor);
  entry.Name = name;
  NoteName(name);
  // The map includes inherited names, so a chain can run from own slots into the parent's. If a
  // name sits at slot 3 of the parent and is added here as slot 9, Next becomes 3 and the map then
  // gives 9.
  SInt32* newest = mNames.Get(name);
  entry.Next = newest ? *newest : -1;
  if (!mEntries.PushBack(static_cast<SlotEntry&&>(entry))) return -1;
  if (newest) {
    *newest = SInt32(index);
  } else if (!mNames.Add(name, SInt32(index))) {
    // Takes the entry back out when its name could not be recorded; otherwise the slot would count
    // but no search by name would reach it.
    mEntries.PopBack();
    return -1;
  }
  return SInt32(index);
}

// MethodTable

Value MethodTable::MakeEntry(const Value& v) const {
  // An Int stands for a method index. It is bound to the owner of this table, and entries a
  // subclass copies keep that owner, which is how MemberDepth tells which class supplied an
  // implementation.
  if (!v.IsKind(ValueKind::Int)) return v;
  Value m;
  m.InitMethodInd(UInt32(v.GetInt()), mpOwner);
  return m;
}

SInt32 MethodTable::AddEntry(const Value& v, UInt32 binding) {
  const UPInt n = mEntries.GetCount();
  // Indices are returned as SInt32 with -1 for failure; the limit keeps both entries of an
  // accessor within that range.
  if (n > UPInt(0x7FFFFFF0)) return -1;
  // v may live in this table, which moves as it grows.
  const CountedValue entry(MakeEntry(v));
  switch (binding) {
    case kBinding_Method:
      return mEntries.PushBack(entry) ? SInt32(n) : -1;
    case kBinding_Getter:
    case kBinding_Setter:
      // An accessor takes two neighbouring entries, getter first, whichever half comes first, and
      // the index of the pair is returned. In a table of 4 entries a setter goes to entry 5 and
      // the result is 4.
      if (!mEntries.Resize(n + 2)) return -1;
      mEntries[binding == kBinding_Getter ? n : n + 1].Assign(entry);
      return SInt32(n);
    default:
      return -1;
  }
}

void MethodTable::SetEntry(UInt32 index, const Value& v, UInt32 binding) {
  // The index names the start of an accessor pair, so a setter is stored one further: index 4
  // writes entry 5. An index past the end is ignored.
  const UPInt at = binding == kBinding_Setter ? UPInt(index) + 1 : UPInt(index);
  if (at >= mEntries.GetCount()) return;
  mEntries[at].Assign(MakeEntry(v));
  // The stored plan belongs to the method just replaced and must not be used with the new one. The
  // plan array may be shorter than the table, hence the test.
  if (at < mCallPlans.GetSize()) mCallPlans[at] = nullptr;
}

void MethodTable::SetCallPlan(UInt32 index, const AbcFramePlan* plan) {
  if (index >= mEntries.GetCount()) return;
  // The plan array grows on the first plan stored past its end, to the full size of the table. If
  // that fails the plan is just not kept, and no error is raised.
  if (index >= mCallPlans.GetSize() && !mCallPlans.Resize(mEntries.GetCount())) return;
  mCallPlans[index] = plan;
}

bool MethodTable::AppendFrom(const MethodTable& other) {
  if (&other == this) return true;
  // Copies the entries but not the call plans, so a subclass's table starts without plans even for
  // methods it inherits.
  return mEntries.Append(other.mEntries.GetItems(), other.mEntries.GetCount());
}

void MethodTable::ForEachCountedValue(ValueArray* values, CycleCollector* collector, GcChildVisitor visitor) {
  for (UPInt i = 0; i < values->GetCount(); ++i) VisitValue((*values)[i], collector, visitor);
}

// TypeTraits - construction and lifetime

TypeTraits::TypeTraits(VirtualMachine* vm, TypeTraits* parent, bool dynamic, bool final)
    : GcObject(vm->GetCollector()), mpVM(vm), mId(vm->NextTraitsId()), mValues(vm->GetHeap()), mpHeap(vm->GetHeap()) {
  // DestroyInstanceSlots finds an object's fields through these slot tables, so traits have to
  // outlive their instances.
  SetDestroyLast();
  mFlags = (final ? UInt32(kFlag_Final) : 0u) | (dynamic ? UInt32(kFlag_Dynamic) : 0u);
  if (!parent) return;
  mTypeCode = parent->mTypeCode;
  // These three flags pass from parent to child. Dynamic and final do not: a subclass of a dynamic
  // class is dynamic only if it says so itself.
  mFlags |= parent->mFlags & (kFlag_OwnPropertyAccess | kFlag_KeyedTable | kFlag_ElementStorage);
  SetParent(parent);
}

TypeTraits::~TypeTraits() {
  mValues.Destroy();
  delete mpMethodTable;
  mpMethodTable = nullptr;
  ReleaseField(&mpParent);
  ReleaseField(&mpClassObject);
}

void TypeTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // Own entries only; inherited ones are held by the parent, which is reported below and visits
  // them itself.
  for (UPInt i = 0; i < mSlots.mEntries.GetSize(); ++i) {
    SlotEntry& e = mSlots.mEntries[i];
    e.pThird.ForEachChild(collector, visitor);
    e.pNamespace.ForEachChild(collector, visitor);
    e.pType.ForEachChild(collector, visitor);
  }
  VisitField(collector, visitor, &mpClassObject);
  VisitField(collector, visitor, &mpParent);
  if (mpMethodTable) mpMethodTable->ForEachChild(collector, visitor);
  mValues.ForEachChild(collector, visitor);
}

ClassDomain* TypeTraits::GetDomain() const { return mpVM->GetCurrentClassDomain(); }

void TypeTraits::SetParent(TypeTraits* parent) {
  if (parent == GetParent() || parent == this) return;
  // The new parent is counted before the old one is released, since the old one may hold the last
  // reference to it, as when the new parent is the old one's own parent.
  if (parent) parent->AddRef();
  TypeTraits* old = mpParent;
  mpParent = parent;
  ReleaseField(&old);
  // Own slot indices follow the parent's and the method table indexes
  // them: only traits without either move onto the new parent's slots.
  if (mSlots.GetOwnCount() != 0 || mpMethodTable) return;
  if (parent) {
    // The base is fixed here from the parent's count. A parent with base 3 and 5 own slots gives a
    // child whose first index is 8; a slot added to that parent later would also be 8.
    mSlots.mBase = parent->mSlots.GetCount();
    // Points straight into the parent object, which the reference taken above keeps alive.
    mSlots.mpParent = &parent->mSlots;
    // Copying the map lets one lookup find own and inherited names alike. Names the parent gains
    // later do not reach this copy.
    mSlots.mNames = parent->mSlots.mNames;
    mSlots.mNameFilter = parent->mSlots.mNameFilter;
    mSlots.mMayHoldNumericNames = parent->mSlots.mMayHoldNumericNames;
    mSlots.mMemberCounter = parent->mSlots.mMemberCounter;
  } else {
    mSlots.mBase = 0;
    mSlots.mpParent = nullptr;
    mSlots.mNames.Clear();
    mSlots.mNameFilter = 0;
    mSlots.mMayHoldNumericNames = false;
    mSlots.mMemberCounter = 0;
  }
  // Nothing of the parent is laid out again: LayOutSlots begins with the first own slot.
  mSlots.mLayoutStart = mSlots.mBase;
}

ClassObject* TypeTraits::GetClassObject() {
  if (!mpClassObject) EnsureClassObject();
  // Bit 0 marks a reference held without a count and has to be cleared before the pointer is used.
  // The result is null when no class object could be made.
  return reinterpret_cast<ClassObject*>(reinterpret_cast<UPInt>(mpClassObject) & ~UPInt(1));
}

// Takes over the caller's reference, so a borrowed object needs an AddRef first. The field is
// changed before the old object is released, so code run by the release does not meet it here.
void TypeTraits::AdoptClassObject(ClassObject* classObject) {
  ClassObject* old = mpClassObject;
  mpClassObject = classObject;
  ReleaseField(&old);
}

// TypeTraits - slots

SInt32 TypeTraits::AddSlot(const ScriptString& name, NamespaceObject* ns, StaticTraits* type, UInt32 binding,
                           UInt32 offset, bool readOnly) {
  // The slot takes over the caller's reference to ns.
  SlotEntry d = MakeDescriptor(SlotEntry::kNativeSlotWord | (readOnly ? UInt32(SlotEntry::kReadOnly) : 0u), ns);
  d.pType = GcRef<StaticTraits>(type);
  // A real offset is required here, as nothing assigns one later.
  return AddBoundSlot(this, name, d, binding, offset, false);
}

SInt32 TypeTraits::AddScriptSlot(const ScriptString& name, NamespaceObject* ns, UInt32 binding, UInt32 offset,
                                 bool readOnly) {
  const SlotEntry d = MakeDescriptor(SlotEntry::kScriptSlotWord | (readOnly ? UInt32(SlotEntry::kReadOnly) : 0u), ns);
  // The offset may still be kUnassigned, in which case LayOutSlots fills it in once the slots of
  // the class are known.
  return AddBoundSlot(this, name, d, binding, offset, true);
}

SlotEntry* TypeTraits::FindSlotInNamespace(const ScriptString& name, const NamespaceObject* ns, SInt32* indexOut,
                                           ScriptObject* object) {
  SInt32 local;
  SInt32* index = indexOut ? indexOut : &local;
  *index = -1;
  SlotEntry* slot = SearchVisible(mSlots.FindNewest(name), ns, index);
  // The object is asked even when the table found nothing, so it can supply a slot of its own or
  // replace the one found.
  if (object) slot = object->AdjustSlot(slot, name, ns, index);
  return slot;
}

SlotEntry* TypeTraits::SearchVisible(SInt32 start, const NamespaceObject* ns, SInt32* indexOut) const {
  SlotEntry* slot = SearchChain(mSlots, start, ns, indexOut);
  // Instances see the members of the whole parent chain. The rest applies to class objects alone,
  // where statics of the base classes in between are passed over.
  if (!IsClassSide()) return slot;
  // A slot in a middle table does not end the search: an older one of the same name may still sit
  // in the root table, which is visible.
  while (slot && !mSlots.IsOwnOrRoot(UInt32(*indexOut))) {
    // Older slots of the name come from the same or further ancestors.
    const SInt32 older = slot->Next;
    if (older < 0 || older >= *indexOut) {
      *indexOut = -1;
      return nullptr;
    }
    slot = SearchChain(mSlots, older, ns, indexOut);
  }
  return slot;
}

SlotEntry* TypeTraits::FindSlot(const Multiname& name, SInt32* indexOut, ScriptObject* object) {
  // The common name, an interned text in one namespace, on instance traits
  // for an object known to adjust nothing (no global object): a miss the
  // name filter tells, or a hit in the name map's home slot on an own slot
  // of the namespace, answered here; the rest is FindSlotGeneral's. Kept
  // free of loops and calls, so it saves no registers.
  const Value& nameValue = name.GetName();
  ScriptStringNode* node = nameValue.IsKind(ValueKind::String) ? nameValue.GetStringNodeAsHeld() : nullptr;
  // The short path needs an interned text, since names are compared by node. An object whose
  // traits might be global may adjust the answer and so goes the long way.
  if (node && !node->IsPending() && !name.HasNamespaceSet() && !IsClassSide() &&
      !(object && !object->GetTraits()->IsKnownNotGlobal())) {
    // A negative answer means that the name is not in its home slot of the map, not that it is
    // missing, so the name filter must agree before a miss is reported.
    const SInt32 newest = mSlots.FindNewestInHomeSlot(node);
    if (newest >= 0) {
      // Below the base (an ancestor's slot) wraps past the own count.
      const UInt32 own = UInt32(newest) - mSlots.mBase;
      // With a base of 8 and an inherited slot 3 the difference is 0xFFFFFFFB, so this one test
      // rejects slots of ancestors as well.
      if (own < mSlots.GetOwnCount()) {
        SlotEntry* slot = &mSlots.mEntries[own];
        const NamespaceObject* ns = name.GetSingleNamespace();
        // Compares namespace objects by address alone. Two objects can still match by kind or URI,
        // so a difference here is no miss and falls through to the full search. A hit is final, as
        // this is the newest slot of the name.
        if (!ns || slot->pNamespace.Get() == ns) {
          if (indexOut) *indexOut = newest;
          return slot;
        }
      }
    } else if (!mSlots.MayHaveName(node)) {
      if (indexOut) *indexOut = -1;
      return nullptr;
    }
  }
  return FindSlotGeneral(name, indexOut, object);
}

AMB_NOINLINE SlotEntry* TypeTraits::FindSlotGeneral(const Multiname& name, SInt32* indexOut, ScriptObject* object) {
  SInt32 local;
  SInt32* index = indexOut ? indexOut : &local;
  // Only a global object adjusts what the table answers.
  const bool adjusts = object && object->GetTraits()->IsGlobalKept();
  // The common name: an interned text in one namespace.
  const Value& nameValue = name.GetName();
  ScriptStringNode* node = nameValue.IsKind(ValueKind::String) ? nameValue.GetStringNodeAsHeld() : nullptr;
  if (node && !node->IsPending() && !name.HasNamespaceSet()) {
    *index = -1;
    SlotEntry* slot = SearchVisible(mSlots.FindNewest(node), name.GetSingleNamespace(), index);
    return adjusts ? object->AdjustSlot(slot, ScriptString(node), name.GetSingleNamespace(), index) : slot;
  }
  // Slot names are interned, so a text that no string holds (node null)
  // names no slot; only an adjusting object needs the text itself.
  ScriptString text;
  // A numeric key such as 7 can match a slot only under the name "7". When the table holds no such
  // name, the text is not even made.
  if (IsNumericKind(nameValue) && !adjusts && !mSlots.MayHoldNumericNames()) {
    node = nullptr;
  } else if (!FindNameTextNode(mpVM->GetStringManager(), nameValue, &node) || (adjusts && !node)) {
    if (!name.GetNameString(mpVM, &text) || !text.IsValid()) return nullptr;
    // The node is borrowed from text, which is declared outside this branch so that it stays alive
    // until the search is done.
    node = text.GetNode();
  } else if (adjusts) {
    text = ScriptString(node);
  }
  return SearchNamed(name, mSlots.FindNewest(node), text, adjusts ? object : nullptr, index);
}

// For a caller that already has the name as text: nothing is converted, and the search is the one
// FindSlotGeneral ends in.
SlotEntry* TypeTraits::FindSlotNamed(const Multiname& name, const ScriptString& text, SInt32* indexOut,
                                     ScriptObject* object) {
  if (!text.IsValid()) return nullptr;
  SInt32 local;
  SInt32* index = indexOut ? indexOut : &local;
  const bool adjusts = object && object->GetTraits()->IsGlobalKept();
  const SInt32 newest = mSlots.FindNewest(text);
  if (newest < 0 && !adjusts && !name.HasNamespaceSet()) {
    *index = -1;
    return nullptr;
  }
  return SearchNamed(name, newest, text, adjusts ? object : nullptr, index);
}

SlotEntry* TypeTraits::SearchNamed(const Multiname& name, SInt32 newest, const ScriptString& text,
                                   ScriptObject* adjusting, SInt32* index) const {
  // No slot has the text: every namespace misses at once.
  if (newest < 0 && !adjusting && !name.HasNamespaceSet()) {
    *index = -1;
    return nullptr;
  }
  // The index is reset for each namespace, since a search that fails can leave behind the index of
  // a slot it merely looked at.
  const auto search = [&](const NamespaceObject* ns) {
    *index = -1;
    SlotEntry* slot = SearchVisible(newest, ns, index);
    return adjusting ? adjusting->AdjustSlot(slot, text, ns, index) : slot;
  };
  if (!name.HasNamespaceSet()) return search(name.GetSingleNamespace());
  const NamespaceSet* set = name.GetNamespaceSet();
  if (!set) return nullptr;
  // A member of the most derived class that has one under a namespace of
  // the set wins (a subclass's public member over a base's private or
  // internal one); within one class the set's order decides.
  SlotEntry* best = nullptr;
  SInt32 bestIndex = -1;
  UInt32 bestDepth = 0;
  const UInt32 ownDepth = DepthOf(this);
  for (UInt32 i = 0; i < set->GetCount(); ++i) {
    const NamespaceObject* ns = set->GetAt(i);
    if (!ns) continue;
    SlotEntry* slot = search(ns);
    if (!slot) continue;
    // A slot without an index (an adjusting object's) ends the search.
    if (*index < 0) {
      if (best) break;
      return slot;
    }
    const UInt32 depth = MemberDepth(slot, UInt32(*index));
    // Only a strictly deeper member replaces the best one, so on a tie the earlier namespace wins.
    // For a class at depth 2 and a set of private then public, a private member at depth 1 is
    // found first, then replaced by a public one at depth 2.
    if (best && depth <= bestDepth) continue;
    best = slot, bestIndex = *index, bestDepth = depth;
    // A member at the class's own depth ends the search: later finds at that depth would lose the
    // tie anyway.
    if (depth >= ownDepth) break;
  }
  *index = bestIndex;
  return best;
}

// Counts the ancestors: a root class has depth 0, its child 1. Null gives 0 as well.
UInt32 TypeTraits::DepthOf(const TypeTraits* traits) {
  UInt32 depth = 0;
  for (const TypeTraits* t = traits ? traits->GetParent() : nullptr; t; t = t->GetParent()) ++depth;
  return depth;
}

UInt32 TypeTraits::MemberDepth(const SlotEntry* slot, UInt32 index) const {
  // The traits whose own slots hold the index: the first, from these
  // traits up, whose base is at most the index.
  const TypeTraits* owner = this;
  while (owner->GetParent() && index < owner->mSlots.GetBase()) owner = owner->GetParent();
  UInt32 depth = DepthOf(owner);
  // A method or accessor belongs to the class whose implementation this
  // class's table holds (an override is the subclass's member).
  const UInt32 binding = slot->GetBinding();
  const MethodTable* table = PeekMethodTable();
  // Data slots and methods without a table entry belong to the class that declared the slot. The
  // table is only peeked at, so a lookup does not cause one to be built.
  if (binding < kBinding_Method || slot->GetOffset() == SlotEntry::kUnassigned || !table) return depth;
  // Picks the entries the slot really uses. For a pair at 4, a getter looks at 4, a setter at 5
  // and a joined accessor at both.
  const UInt32 first = slot->GetOffset() + (binding == kBinding_Setter ? 1 : 0);
  const UInt32 last = slot->GetOffset() + (binding == kBinding_Method || binding == kBinding_Getter ? 0 : 1);
  for (UInt32 entry = first; entry <= last && entry < table->GetCount(); ++entry) {
    const Value& v = table->GetEntry(entry);
    // Entries that are not method indices name no declaring class, so the depth of the slot
    // stands.
    if (!v.IsKind(ValueKind::MethodInd) || !v.GetIndexTraits()) continue;
    const UInt32 declared = DepthOf(v.GetIndexTraits());
    if (declared > depth) depth = declared;
  }
  return depth;
}

// Tells whether a name that SearchVisible does not show would have met a static of a base class in
// between, which lets a caller tell a hidden member from an absent one.
bool TypeTraits::IsHiddenBaseStatic(const Multiname& name) {
  if (!IsClassSide()) return false;
  ScriptString text;
  if (!name.GetNameString(mpVM, &text) || !text.IsValid()) return false;
  const SInt32 newest = mSlots.FindNewest(text);
  const auto hidden = [&](const NamespaceObject* ns) {
    SInt32 index = -1;
    return ns && SearchChain(mSlots, newest, ns, &index) && !mSlots.IsOwnOrRoot(UInt32(index));
  };
  if (!name.HasNamespaceSet()) return hidden(name.GetSingleNamespace());
  const NamespaceSet* set = name.GetNamespaceSet();
  for (UInt32 i = 0; set && i < set->GetCount(); ++i) {
    if (hidden(set->GetAt(i))) return true;
  }
  return false;
}

bool TypeTraits::LayOutSlots(UInt32 start) {
  // Set before the early return, so a class without slots to lay out still gets the size of the
  // storage it starts from.
  mInstanceSize = start;
  const UInt32 base = mSlots.GetBase();
  // Slots before the layout start keep their offsets. With a base of 8 and a layout start of 10,
  // own entries 0 and 1 are skipped.
  const UInt32 first = mSlots.GetLayoutStart() > base ? mSlots.GetLayoutStart() - base : 0;
  const UInt32 own = mSlots.GetOwnCount();
  UInt32 counts[kGroupCount] = {};
  bool any = false;
  for (UInt32 i = first; i < own; ++i) {
    const UInt32 g = LayoutGroupOf(mSlots.mEntries[i]);
    if (g == kNoGroup) continue;
    ++counts[g];
    any = true;
  }
  if (!any) return true;

  // Each group starts aligned when it has slots; the offsets of the last
  // slots decide whether the layout fits the descriptor.
  UInt64 next[kGroupCount];
  UInt64 offset = start;
  UInt64 lastStart = 0;
  for (UInt32 g = 0; g < kGroupCount; ++g) {
    // Starting at 20 with one Boolean, two ints and one Number: the Boolean takes 20, the end at
    // 21 is rounded up to 24, the ints take 24 and 28, the Number 32, and the size becomes 40.
    if (counts[g]) offset = (offset + kGroupAlign[g] - 1) & ~UInt64(kGroupAlign[g] - 1);
    next[g] = offset;
    if (counts[g]) lastStart = offset + UInt64(counts[g] - 1) * kGroupSize[g];
    offset += UInt64(counts[g]) * kGroupSize[g];
  }
  // The groups ascend, so the start of the last slot is the largest offset to be stored and the
  // only one to check. This comes before the second pass, so a failed layout has written no
  // offsets.
  if (lastStart > SlotEntry::kMaxOffset || offset > 0xFFFFFFFFu) {
    mpVM->ThrowVerifyError(kError_BadSlot);
    return false;
  }
  mInstanceSize = UInt32(offset);
  // Uses the same filter as the counting pass, which the offsets depend on. Within a group, slots
  // keep the order in which they were added.
  for (UInt32 i = first; i < own; ++i) {
    SlotEntry& e = mSlots.mEntries[i];
    const UInt32 g = LayoutGroupOf(e);
    if (g == kNoGroup) continue;
    e.SetOffset(UInt32(next[g]));
    next[g] += kGroupSize[g];
  }
  return true;
}

void TypeTraits::InitInstanceSlots(ScriptObject* object) {
  const UInt32 size = GetInstanceSize();
  // The object holds inherited fields too, so the parent tables are walked as well. This must run
  // before the storage is read, destroyed or shown to the collector, since those steps take its
  // contents for valid references.
  for (const SlotTable* t = &mSlots; t; t = t->mpParent) {
    for (UPInt i = 0; i < t->mEntries.GetSize(); ++i) {
      const SlotEntry& e = t->mEntries[i];
      UInt8* p = ManagedStorage(object, e, size);
      if (!p) continue;
      // Numbers and flags are cleared too: the storage is raw memory.
      if (e.GetBinding() == kBinding_Value)
        reinterpret_cast<Value*>(p)->InitUndefined();
      else
        std::memset(p, 0, kGroupSize[LayoutGroupOf(e)]);
    }
  }
}

void TypeTraits::DestroyInstanceSlots(ScriptObject* object) {
  const UInt32 size = GetInstanceSize();
  for (const SlotTable* t = &mSlots; t; t = t->mpParent) {
    // Runs from the newest slot to the oldest and from the derived class to the base, the reverse
    // of the declaration order.
    for (UPInt i = t->mEntries.GetSize(); i-- > 0;) {
      const SlotEntry& e = t->mEntries[i];
      UInt8* p = ManagedStorage(object, e, size);
      if (!p) continue;
      switch (e.GetBinding()) {
        case kBinding_Value:
          reinterpret_cast<Value*>(p)->Release();
          break;
        case kBinding_String: {
          ScriptStringNode* node;
          std::memcpy(&node, p, sizeof node);
          // The field is cleared before the reference is dropped, so nothing run by the release
          // finds a dead pointer in the object. The object case below does the same.
          std::memset(p, 0, sizeof node);
          if (node) node->DropRef();
          break;
        }
        case kBinding_TaggedObject: {
          UPInt word;
          std::memcpy(&word, p, sizeof word);
          const UPInt cleared = 0;
          std::memcpy(p, &cleared, sizeof cleared);
          // Bit 0: held without a count.
          if (!(word & 1) && (word & ~UPInt(7))) reinterpret_cast<GcObject*>(word & ~UPInt(7))->Release();
          break;
        }
        default:
          break;
      }
    }
  }
}

void TypeTraits::ForEachSlotChild(ScriptObject* object, CycleCollector* collector, GcChildVisitor visitor) {
  const UInt32 size = GetInstanceSize();
  ValueArray* values = object->GetSlotValues();
  for (const SlotTable* t = &mSlots; t; t = t->mpParent) {
    for (UPInt i = 0; i < t->mEntries.GetSize(); ++i) {
      const SlotEntry& e = t->mEntries[i];
      const UInt32 binding = e.GetBinding();
      const UInt32 offset = e.GetOffset();
      if (offset == SlotEntry::kUnassigned) continue;
      if (binding == kBinding_ValueArray) {
        // For this binding the offset is an index into the object's value array, which may be
        // absent or still shorter than the slot table expects.
        if (values && offset < values->GetCount()) VisitValue((*values)[offset], collector, visitor);
        continue;
      }
      // Native fields sit at offsets their class placed inside its object.
      UInt8* p = e.IsUnmanaged() ? object->GetSlotAddress(offset) : ManagedStorage(object, e, size);
      if (!p) continue;
      // Method slots are unmanaged too and arrive here with a table index as their offset. The
      // address made from it is not read, because none of the cases below covers their bindings.
      switch (binding) {
        case kBinding_Value:
          VisitValue(*reinterpret_cast<Value*>(p), collector, visitor);
          break;
        case kBinding_TaggedObject: {
          UPInt word;
          std::memcpy(&word, p, sizeof word);
          if ((word & 1) || !(word & ~UPInt(7))) break;
          GcObjectRoot* child = reinterpret_cast<GcObjectRoot*>(word & ~UPInt(7));
          // The stored word carries tags, so the visitor gets a local copy without them. Whatever
          // it leaves there is written back with tag bits 1 and 2 restored; bit 0 is known to be
          // clear.
          visitor(collector, &child);
          word = reinterpret_cast<UPInt>(child) | (word & 6);
          std::memcpy(p, &word, sizeof word);
          break;
        }
        case kBinding_Object: {
          GcObjectRoot** field = reinterpret_cast<GcObjectRoot**>(p);
          if (*field && !IsUncounted(*field)) visitor(collector, field);
          break;
        }
        default:
          break;
      }
    }
  }
}

// TypeTraits - methods

MethodTable* TypeTraits::GetMethodTable() {
  if (mpMethodTable) return mpMethodTable;
  MethodTable* table = new (mpHeap) MethodTable(this, mpHeap);
  if (!table) return nullptr;
  if (TypeTraits* parent = GetParent()) {
    // Builds the parent's table first when needed and copies it, so an inherited method has the
    // same index in both and an override just replaces the entry here. Methods added to the parent
    // afterwards do not reach the copy.
    MethodTable* inherited = parent->GetMethodTable();
    if (!inherited || !table->AppendFrom(*inherited)) {
      delete table;
      return nullptr;
    }
  }
  // Stored only once complete; after a failure the next call starts again instead of using half a
  // table.
  mpMethodTable = table;
  return table;
}

bool TypeTraits::AddMethod(const ScriptString& name, NamespaceObject* ns, const Value& v, UInt32 binding) {
  // Takes one half of an accessor at a time: a binding of GetterSetter is refused, since the
  // joined form is worked out here.
  if (!ns || binding < kBinding_Method || binding > kBinding_Setter) return false;
  MethodTable* table = GetMethodTable();
  if (!table) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  SInt32 index;
  const SlotEntry* found = FindSlotInNamespace(name, ns, &index, nullptr);
  SlotEntry d;
  if (found) {
    const UInt32 b = found->GetBinding();
    // A method cannot replace a data member of the same name and namespace; false is returned
    // without an error being raised here.
    if (IsDataBinding(b)) return false;
    // A slot of the same binding means an override: the entry is replaced in this class's table
    // and no slot is added. A getter meeting a setter joins to GetterSetter, differs from binding
    // and goes on to a new slot.
    const UInt32 joined = IsAccessorPair(b, binding) ? UInt32(kBinding_GetterSetter) : b;
    if (joined == binding) {
      PublicAlias(name, ns, v, binding);
      table->SetEntry(found->GetOffset(), v, binding);
      return true;
    }
    // Copied by value, because the slot may belong to an ancestor that must not change, and
    // because adding a slot can move the entries the pointer refers to.
    d = *found;
  } else {
    // The descriptor takes over a reference, while ns is only borrowed from the caller.
    ns->AddRef();
    d = MakeDescriptor(SlotEntry::kScriptSlotWord, ns);
  }

  // A placeholder, or a method meeting an accessor, takes new entries; an
  // accessor completed by its other half keeps its pair.
  const UInt32 old = d.GetBinding();
  const UInt32 offset = d.GetOffset();
  // If the parent has a getter at entry 4 and this class adds the setter, the pair is kept: the
  // new slot is a GetterSetter at 4 and the setter goes to entry 5 of this class's own table.
  const bool fresh = offset == SlotEntry::kUnassigned || !IsMethodBinding(old) ||
                     (old == kBinding_Method) != (binding == kBinding_Method);
  SInt32 entry = SInt32(offset);
  UInt32 bound = binding;
  if (fresh) {
    if (table->GetCount() > SlotEntry::kMaxOffset) {
      mpVM->ThrowVerifyError(kError_BadMethod);
      return false;
    }
    entry = table->AddEntry(v, binding);
    if (entry < 0) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
  } else if (IsAccessor(old)) {
    bound = kBinding_GetterSetter;
  }
  // The offset is now a table index; without this flag the layout code could take the slot for
  // instance storage.
  d.Descriptor |= SlotEntry::kUnmanaged;
  const SInt32 slot = AddBoundSlot(this, name, d, bound, UInt32(entry), false);
  if (slot < 0) return false;
  PublicAlias(name, ns, v, binding);
  // A fresh entry was already filled by AddEntry. A kept pair is written only now, after the slot
  // has been added, so a failure leaves the inherited entry in place.
  if (!fresh) table->SetEntry(UInt32(entry), v, binding);
  return true;
}

void TypeTraits::PublicAlias(const ScriptString& name, const NamespaceObject* ns, const Value& v, UInt32 binding) {
  const NamespaceObject* pub = mpVM->GetPublicNamespace();
  // Only a definition in the public namespace can stand in for an interface member, so others stop
  // here.
  if (!ns || !pub || !pub->Matches(ns)) return;
  for (SInt32 i = mSlots.FindNewest(name); i >= 0;) {
    SlotEntry* s = mSlots.GetSlot(UInt32(i));
    if (!s) return;
    const NamespaceObject* slotNamespace = s->pNamespace.Get();
    // Looks for the placeholder that BindInterfaceMembers left under the interface's own namespace
    // and gives it the new implementation. The walk ends at the first such slot.
    if (slotNamespace && slotNamespace->HasInterfaceAlias()) {
      const UInt32 b = s->GetBinding();
      // A method cannot fill an accessor's entries, nor the other way round.
      if (!IsMethodBinding(b) || (b == kBinding_Method) != (binding == kBinding_Method)) return;
      MethodTable* table = GetMethodTable();
      if (!table) return;
      // Correct even for an inherited slot, since the entry changes in this class's copy of the
      // table and not in the parent's.
      table->SetEntry(s->GetOffset(), v, binding);
      // Only own slots change; an inherited one belongs to the parent.
      if (IsAccessorPair(b, binding) && UInt32(i) >= mSlots.GetBase()) s->SetBinding(kBinding_GetterSetter);
      return;
    }
    if (s->Next >= i) return;
    i = s->Next;
  }
}

bool TypeTraits::BindInterfaceMembers(LoadedAbcFile* file, InstanceTraits* iface) {
  if (!iface || iface == static_cast<TypeTraits*>(this)) return true;
  NamespaceObject* pub = mpVM->GetPublicNamespace();
  // The count includes slots the interface inherited, so their members are bound in the same pass.
  const UInt32 count = iface->GetSlots().GetCount();
  for (UInt32 i = 0; i < count; ++i) {
    const SlotEntry* s = iface->GetSlot(i);
    if (!s || s->GetBinding() == kBinding_None) continue;
    const ScriptString name = s->Name;
    const GcRef<NamespaceObject> ns = s->pNamespace;
    const UInt32 binding = s->GetBinding();
    const UInt32 offset = s->GetOffset();
    SInt32 index;
    // Already present under the interface's namespace, whether from a parent or an earlier
    // binding.
    if (FindSlotInNamespace(name, ns.Get(), &index, nullptr)) continue;

    // The public member also answers under the interface's name.
    if (const SlotEntry* publicSlot = FindSlotInNamespace(name, pub, &index, nullptr)) {
      // The alias copies the binding and offset of the public slot, so both names lead to the same
      // table entry or storage. That slot may still wait for its layout, hence the true passed
      // below.
      SlotEntry d = *publicSlot;
      d.pNamespace = ns;
      if (AddBoundSlot(this, name, d, d.GetBinding(), d.GetOffset(), true) < 0) return false;
      continue;
    }
    if (!iface->IsInterface()) {
      mpVM->ThrowVerifyError(kError_InterfaceMemberMissing);
      return false;
    }
    if (!ns || !IsMethodBinding(binding)) continue;

    // A member the class has not defined yet: the interface's entry, and
    // a mark so that a public definition added later replaces it.
    if (!pub->Matches(ns.Get())) ns->SetInterfaceAlias();
    MethodTable* from = iface->GetMethodTable();
    MethodTable* to = GetMethodTable();
    if (!from || !to) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
    if (to->GetCount() > SlotEntry::kMaxOffset) {
      mpVM->ThrowVerifyError(kError_BadMethod);
      return false;
    }
    // An offset past the interface's table gives undefined instead of reading beyond it.
    const CountedValue getter(offset < from->GetCount() ? from->GetEntry(offset) : Value::GetUndefinedConst());
    const CountedValue setter(UPInt(offset) + 1 < from->GetCount() ? from->GetEntry(offset + 1)
                                                                   : Value::GetUndefinedConst());
    SInt32 entry;
    switch (binding) {
      case kBinding_Method:
        entry = to->AddEntry(getter, kBinding_Method);
        break;
      case kBinding_Setter:
        entry = to->AddEntry(setter, kBinding_Setter);
        break;
      default:
        entry = to->AddEntry(getter, kBinding_Getter);
        // AddEntry has made room for both halves, so the setter only has to be written into the
        // second entry.
        if (entry >= 0 && binding == kBinding_GetterSetter) to->SetEntry(UInt32(entry), setter, kBinding_Setter);
        break;
    }
    if (entry < 0) {
      mpVM->ThrowOutOfMemory();
      return false;
    }
    // One reference for the descriptor to take over; the local ns keeps its own.
    ns.Get()->AddRef();
    const SlotEntry d = MakeDescriptor(SlotEntry::kScriptSlotWord | SlotEntry::kUnmanaged, ns.Get());
    if (AddBoundSlot(this, name, d, binding, UInt32(entry), false) < 0) return false;
  }
  // The slots above cover the interface's members; this adds those of interfaces its ancestors
  // name, bound into this class rather than into the ancestor.
  for (TypeTraits* a = iface->GetParent(); a; a = a->GetParent()) {
    InstanceTraits* ancestor = AsInstanceTraits(a);
    if (!ancestor) break;
    if (!ancestor->BindInterfaces(file, this)) return false;
  }
  return true;
}

// StaticTraits

namespace {

// Class side, and the class object of Class: a class object is an
// instance of Class.
// Class objects take dynamic properties: script code adds statics to
// library classes (Date.now = ...).
void MakeClassSide(StaticTraits* traits) {
  // The class-side flag is what makes SearchVisible hide the statics of base classes.
  traits->SetFlags(traits->GetFlags() | TypeTraits::kFlag_ClassSide | TypeTraits::kFlag_Dynamic);
  ClassObject* classClass = traits->GetVM()->GetCoreClass(kCore_Class);
  // Without a Class object yet, the field stays empty and GetClassObject tries again through
  // EnsureClassObject.
  if (!classClass) return;
  classClass->AddRef();
  traits->AdoptClassObject(classClass);
}

StaticTraits* ParentClassOf(VirtualMachine* vm, const NativeClassRecord* record) {
  return record ? vm->FindParentClassTraits(record, vm->GetCurrentClassDomain()) : nullptr;
}

}  // namespace

StaticTraits::StaticTraits(VirtualMachine* vm) : TypeTraits(vm, nullptr, false, false) { MakeClassSide(this); }

StaticTraits::StaticTraits(VirtualMachine* vm, StaticTraits* parent) : TypeTraits(vm, parent, false, false) {
  MakeClassSide(this);
  // Only a class without a parent gets the standard members. The others reach them through the
  // slot chain, as slots of the root table stay visible on the class side.
  if (!parent) AddStandardMembers();
}

StaticTraits::StaticTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : TypeTraits(vm, ParentClassOf(vm, record), false, false) {
  MakeClassSide(this);
  if (!GetParent() && !AddStandardMembers()) return;
  if (!record) return;
  // Fields come before methods, and the first failure ends the setup. A null array is skipped
  // whatever its count says.
  for (UInt32 i = 0; record->pStaticFields && i < record->StaticFieldCount; ++i)
    if (!AddNativeField(&record->pStaticFields[i])) return;
  for (UInt32 i = 0; record->pStaticMethods && i < record->StaticMethodCount; ++i)
    if (!AddNativeMethod(record, &record->pStaticMethods[i])) return;
}

StaticTraits::~StaticTraits() { ReleaseField(&mpInstanceTraits); }

void StaticTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  TypeTraits::ForEachChild(collector, visitor);
  VisitField(collector, visitor, &mpInstanceTraits);
}

ScriptString StaticTraits::GetName() const {
  // The class side has no name of its own; until SetObjectTraits links the instance side, the name
  // is empty.
  return mpInstanceTraits ? mpInstanceTraits->GetName() : mpVM->GetEmptyString();
}

ScriptString StaticTraits::GetQualifiedName(bool dotted) const {
  return mpInstanceTraits ? mpInstanceTraits->GetQualifiedName(dotted) : mpVM->GetEmptyString();
}

void StaticTraits::EnsureClassObject() {
  if (mpInstanceTraits) mpInstanceTraits->EnsureClassObject();
}

void StaticTraits::SetObjectTraits(InstanceTraits* traits) {
  // Counted before the old one is released, so setting the same traits again cannot destroy them
  // in between.
  if (traits) traits->AddRef();
  InstanceTraits* old = mpInstanceTraits;
  mpInstanceTraits = traits;
  ReleaseField(&old);
  if (traits && traits->IsInterface())
    mFlags |= kFlag_Interface;
  else
    mFlags &= ~UInt32(kFlag_Interface);
}

// Walks up from other in search of this class, so the answer is true when other is, extends or
// implements this one. Base->IsSubtypeOf(Derived) is true and Derived->IsSubtypeOf(Base) is false.
bool StaticTraits::IsSubtypeOf(StaticTraits* other) {
  const InstanceTraits* mine = mpInstanceTraits;
  for (TypeTraits* q = other; q; q = q->GetParent()) {
    if (q == this) return true;
    if (!q->IsClassSide()) return false;
    const InstanceTraits* theirs = static_cast<StaticTraits*>(q)->GetInstanceTraits();
    if (mine && theirs && theirs->ImplementsInterface(mine)) return true;
  }
  return false;
}

// Asks with the sides exchanged: true when this class is, extends or implements target. A null
// target gives false.
bool StaticTraits::InheritsOrImplements(StaticTraits* target) { return target && target->IsSubtypeOf(this); }

// InstanceTraits

InstanceTraits::InstanceTraits(VirtualMachine* vm, TypeTraits* parent, bool dynamic, bool final,
                               NamespaceObject* nameNamespace)
    : TypeTraits(vm, parent, dynamic, final), mpNameNamespace(nameNamespace) {}

// The constructor stores the namespace without adding a count, so this gives up the reference its
// caller handed over.
InstanceTraits::~InstanceTraits() { ReleaseField(&mpNameNamespace); }

void InstanceTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  TypeTraits::ForEachChild(collector, visitor);
  VisitField(collector, visitor, &mpNameNamespace);
}

ScriptString InstanceTraits::GetQualifiedName(bool dotted) const {
  return MakeQualifiedName(mpNameNamespace, GetName(), dotted);
}

void InstanceTraits::MakeInstance(Value* out) { MakeInstanceOf(this, out); }

// The size and the traits of the new object come from derived, not from the traits whose method
// runs.
void InstanceTraits::MakeInstanceOf(InstanceTraits* derived, Value* out) {
  // Set first, so that a failed allocation leaves a null value for the caller to test.
  out->InitNull();
  void* memory = derived->AllocInstanceMemory();
  if (!memory) return;
  out->InitAdoptObject(new (memory) ScriptInstance(derived));
}

void InstanceTraits::RunInstanceInitializer(const Value& receiver, UInt32 argc, Value* argv) {
  // A receiver that is not a script object is passed over without an error.
  if (ScriptObject* object = GetScriptObject(receiver)) object->InitInstance(argc, argv);
}

void* InstanceTraits::AllocInstanceMemory() {
  // Never less than a plain instance, whatever the layout said.
  const UInt32 size = AtLeast(GetInstanceSize(), sizeof(ScriptInstance));
  return mpHeap->AllocAligned(size, 16, &kInstanceInfo);
}

bool InstanceTraits::InheritsOrImplements(const InstanceTraits* target) const {
  if (!target) return false;
  for (const TypeTraits* t = this; t; t = t->GetParent()) {
    if (t == target) return true;
    const InstanceTraits* instance = AsInstanceTraits(t);
    if (!instance) return false;
    // ImplementsInterface answers for one class at a time, so it is asked at each step up the
    // parent chain.
    if (instance->ImplementsInterface(target)) return true;
  }
  return false;
}

// ObjectTraits

namespace {

NamespaceObject* PackageNamespaceOf(VirtualMachine* vm, const NativeClassRecord* record) {
  const NativeTypeRecord* type = record ? record->pType : nullptr;
  const char* package = type && type->Package ? type->Package : "";
  return vm->GetNamespace(NamespaceKind::Public, vm->InternConst(package));
}

TypeTraits* ParentInstanceTraitsOf(VirtualMachine* vm, const NativeClassRecord* record) {
  StaticTraits* parent = ParentClassOf(vm, record);
  // No record or no parent class gives null, which makes the new traits a root.
  return parent ? parent->GetInstanceTraits() : nullptr;
}

bool HasTypeFlag(const NativeClassRecord* record, UInt32 flag) {
  return record && record->pType && (record->pType->Flags & flag) != 0;
}

}  // namespace

ObjectTraits::ObjectTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : ObjectTraits(vm, record, ParentInstanceTraitsOf(vm, record)) {}

ObjectTraits::ObjectTraits(VirtualMachine* vm, const NativeClassRecord* record, TypeTraits* parent)
    : InstanceTraits(vm, parent, HasTypeFlag(record, NativeTypeRecord::kFlag_Dynamic),
                     HasTypeFlag(record, NativeTypeRecord::kFlag_Final), PackageNamespaceOf(vm, record)),
      mpRecord(record) {
  // Runs inside the constructor, so virtual calls made from Build reach the versions of this class
  // even when a derived object is being made.
  Build(record);
}

ObjectTraits::~ObjectTraits() {}

void ObjectTraits::Build(const NativeClassRecord* record) {
  if (!record) return;
  for (UInt32 i = 0; record->pInstanceFields && i < record->InstanceFieldCount; ++i)
    if (!AddNativeField(&record->pInstanceFields[i])) return;
  for (UInt32 i = 0; record->pInstanceMethods && i < record->InstanceMethodCount; ++i)
    if (!AddNativeMethod(record, &record->pInstanceMethods[i])) return;
  const NativeTypeRecord* type = record->pType;
  if (!type) return;
  if (type->Flags & NativeTypeRecord::kFlag_Interface) mFlags |= kFlag_Interface;
  // The list of interfaces ends with a null pointer and may itself be null.
  for (const NativeTypeRecord* const* i = type->pInterfaces; i && *i; ++i) {
    Multiname name;
    Multiname::FromTypeRecord(&name, mpVM, *i);
    if (!mInterfaces.PushBack(name)) {
      mpVM->ThrowOutOfMemory();
      return;
    }
  }
  // Comes after the fields and methods: members already public are then found and aliased, whereas
  // binding earlier would create placeholder entries for them.
  if (!mInterfaces.IsEmpty()) BindInterfaces(nullptr, this);
}

void ObjectTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // The interface names hold interned package namespaces, which hold no
  // traits; Multiname releases its namespace with a plain count, so the
  // collector must not mark that field.
  InstanceTraits::ForEachChild(collector, visitor);
}

ScriptString ObjectTraits::GetName() const {
  const NativeTypeRecord* type = mpRecord ? mpRecord->pType : nullptr;
  return type && type->ClassName ? mpVM->InternConst(type->ClassName) : mpVM->GetEmptyString();
}

bool ObjectTraits::ImplementsInterface(const InstanceTraits* iface) const {
  if (!iface) return false;
  ClassDomain* domain = GetDomain();
  for (UPInt i = 0; i < mInterfaces.GetSize(); ++i) {
    // The lookup can create a class that is missing, so even this query may do real work and
    // depends on the current domain.
    StaticTraits* found = ResolveInterface(mpVM, mInterfaces[i], domain);
    const InstanceTraits* implemented = found ? found->GetInstanceTraits() : nullptr;
    // A name that cannot be resolved counts as not implemented here, while BindInterfaces treats
    // the same case as an error.
    if (!implemented) continue;
    if (implemented == iface || implemented->ImplementsInterface(iface)) return true;
  }
  return false;
}

bool ObjectTraits::BindInterfaces(LoadedAbcFile* file, TypeTraits* target) {
  // Built-in interfaces live in the system domain.
  ClassDomain* domain = mpVM->GetSystemDomain();
  for (UPInt i = 0; i < mInterfaces.GetSize(); ++i) {
    StaticTraits* found = ResolveInterface(mpVM, mInterfaces[i], domain);
    InstanceTraits* iface = found ? found->GetInstanceTraits() : nullptr;
    if (!iface) {
      // Keeps an error the lookup has already raised, which says more than the general one.
      if (!mpVM->IsExceptionPending()) mpVM->ThrowVerifyError(kError_ClassNotFound);
      return false;
    }
    // The target need not be this object: BindInterfaceMembers calls this on an interface's
    // ancestors to bind their interfaces into the class being built.
    if (!target->BindInterfaceMembers(file, iface)) return false;
  }
  return true;
}

// GeneratedObjectTraits

GeneratedObjectTraits::GeneratedObjectTraits(VirtualMachine* vm, const ScriptString& name,
                                             NamespaceObject* nameNamespace, TypeTraits* parent, bool dynamic,
                                             bool final)
    : InstanceTraits(vm, parent, dynamic, final, nameNamespace), mName(name) {}

GeneratedObjectTraits::~GeneratedObjectTraits() {}

UInt32 GeneratedObjectTraits::GetInstanceSize() const {
  const TypeTraits* parent = GetParent();
  // Without an instance-side parent, a plain script instance is the least there is. If 48 bytes
  // are inherited and the own slots end at 64, the result is 64; with no own slots it stays 48.
  const UInt32 inherited = parent ? parent->GetInstanceSize() : UInt32(sizeof(ScriptInstance));
  // Slots laid out here come behind the inherited storage.
  return mInstanceSize > inherited ? mInstanceSize : inherited;
}

void GeneratedObjectTraits::MakeInstance(Value* out) {
  InstanceTraits* maker = AsInstanceTraits(GetParent());
  if (!maker) maker = mpVM->GetCoreInstanceTraits(kCore_Object);
  // The core Object traits serve when there is no instance-side parent. The test against this
  // keeps them from calling themselves without end if they are this very object.
  if (maker && maker != this) {
    maker->MakeInstance(out);
    return;
  }
  InstanceTraits::MakeInstance(out);
}

// NullTraits

NullTraits::NullTraits(VirtualMachine* vm, const NativeClassRecord* record, ClassObject* classObject)
    : ObjectTraits(vm, record) {
  if (!classObject) {
    // Without a class object given, the one of Object is borrowed.
    InstanceTraits* object = vm->GetCoreInstanceTraits(kCore_Object);
    classObject = object ? object->GetClassObject() : nullptr;
  }
  if (!classObject) return;
  // Needed in both cases, as AdoptClassObject takes over a reference and neither the argument nor
  // the borrowed object comes with one to spare.
  classObject->AddRef();
  AdoptClassObject(classObject);
}

}  // namespace AS3
}  // namespace Ambrel
