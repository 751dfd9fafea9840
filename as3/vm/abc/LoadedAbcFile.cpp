// LoadedAbcFile - the VM side of a parsed ABC block: its caches, the
// objects it keeps alive, its unregistering, and the lookup of classes by
// ABC type names.
#include "as3/vm/abc/LoadedAbcFile.h"

#include <limits>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/NativeRecords.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/ActivationTraits.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Type parameters nest at most this deep (Vector.<Vector.<...>>); deeper
// names leave the generic vector.
constexpr UInt32 kMaxTypeNesting = 64;

// A record with all three fields 0 stands for the any type. The lookups below answer Class's
// traits for it, and its slots get kBinding_Value.
bool IsAnyAbcName(const AbcMultinameInfo& record) {
  return record.Namespace == 0 && record.Name == 0 && record.Kind == 0;
}

// Zero means that the Namespace field is the index of one plain namespace. The lookups refuse
// records with other bits set before using that field.
UInt32 NamespaceBits(const AbcMultinameInfo& record) { return record.Kind & Multiname::kNamespaceMask; }

// Takes the entries out before they go: releasing one may reach back into
// the owner.
template <typename C>
void DropAll(C* container) {
  // The member is empty from here on, so dropping it again, as the destructor does after Finalize,
  // releases nothing twice.
  C taken(std::move(*container));
  taken.Clear();
}

// Removes at most one entry and does nothing when the item is absent, so Finalize and the
// destructor can both take the file off the VM's list.
template <typename T>
void RemoveFirst(VmArray<T*>* list, const T* item) {
  for (UPInt i = 0; i < list->GetSize(); ++i) {
    if ((*list)[i] == item) {
      list->RemoveAt(i);
      return;
    }
  }
}

}  // namespace

// LoadedAbcFile - lifetime

LoadedAbcFile::LoadedAbcFile(VirtualMachine* vm, AbcFile* file, ClassDomain* domain)
    : GcObject(vm->GetCollector()), mpVM(vm), mpDomain(domain), mpFile(file) {}

// The caller gets the one creation count. The VM's list stores a plain pointer without a count, so
// the file has to be taken off it before it dies.
LoadedAbcFile* LoadedAbcFile::Create(VirtualMachine* vm, AbcFile* file, ClassDomain* domain) {
  if (!vm || !file || !domain) return nullptr;
  LoadedAbcFile* loaded = new (vm->GetHeap()) LoadedAbcFile(vm, file, domain);
  if (!loaded) return nullptr;
  const UPInt bodies = file->MethodBodies.GetSize();
  // String 0 is seeded with the VM's empty string. The code, plan and exception tables get one
  // entry for each method body, so a body index can be used on them directly.
  if (!loaded->mStrings.PushBack(vm->GetEmptyString()) || !loaded->mCode.Resize(bodies) ||
      !loaded->mPlans.Resize(bodies) || !loaded->mExceptions.Resize(bodies)) {
    loaded->Release();
    return nullptr;
  }
  loaded->SetHasFinalizer();
  // A VM that is being destroyed takes no new entries in its list; the file is still returned.
  if (!vm->IsDestroying() && !vm->GetLoadedAbcFiles().PushBack(loaded)) {
    // Not listed: nothing to unregister from.
    loaded->Release();
    return nullptr;
  }
  return loaded;
}

LoadedAbcFile::~LoadedAbcFile() {
  // Covers a file whose Finalize did not run. While the VM is being destroyed its list is left
  // alone.
  if (!mpVM->IsDestroying()) RemoveFirst(&mpVM->GetLoadedAbcFiles(), this);
  DropAll(&mExceptions);
  DropAll(&mCode);
  DropAll(&mFunctionTraits);
  DropAll(&mUsedFiles);
  DropAll(&mScriptGlobals);
  mConstantIndex.Clear();
  // The constants refer to objects that mReferenced keeps alive, so they are emptied before it.
  mConstants.Clear();
  DropAll(&mReferenced);
  mpFile.Clear();
  DropAll(&mClasses);
  DropAll(&mTypes);
  DropAll(&mNames);
  mNameMade.Clear();
  mPropertyCaches.Clear();
  DropAll(&mActivationTraits);
  DropAll(&mStrings);
  DropAll(&mNamespaceSets);
  DropAll(&mNamespaces);
  mpDomain = GcRef<ClassDomain>();
}

void LoadedAbcFile::ForEachTraits(TraitsCache* cache, CycleCollector* collector, GcChildVisitor visitor) {
  // Capacity is read again each step: a table that grows meanwhile is
  // followed to its end.
  auto& set = cache->GetSet();
  // Capacity counts the table's positions, used or not, so empty ones are skipped.
  for (UPInt i = 0; i < set.GetCapacity(); ++i) {
    auto* e = const_cast<TraitsCache::SetType::Entry*>(set.GetEntryAt(i));
    if (e && !e->IsEmpty()) e->Value.Second.ForEachChild(collector, visitor);
  }
}

// Shows the collector the references through which this file can be part of a cycle, such as the
// one through its activation traits, which hold the file in turn. A new counted member that can
// close a cycle has to be visited here too, or that cycle is not recognised.
void LoadedAbcFile::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  auto& namespaces = mNamespaces.GetSet();
  for (UPInt i = 0; i < namespaces.GetCapacity(); ++i) {
    auto* e = const_cast<decltype(mNamespaces)::SetType::Entry*>(namespaces.GetEntryAt(i));
    if (e && !e->IsEmpty()) e->Value.Second.ForEachChild(collector, visitor);
  }
  for (GcRef<NamespaceSet>& set : mNamespaceSets) set.ForEachChild(collector, visitor);
  ForEachTraits(&mActivationTraits, collector, visitor);
  for (GcRef<StaticTraits>& traits : mClasses) traits.ForEachChild(collector, visitor);
  for (GcRef<StaticTraits>& traits : mTypes) traits.ForEachChild(collector, visitor);
  mpDomain.ForEachChild(collector, visitor);
  for (UPInt i = 0; i < mReferenced.GetCapacity(); ++i) {
    auto* e = const_cast<decltype(mReferenced)::Entry*>(mReferenced.GetEntryAt(i));
    if (e && !e->IsEmpty()) e->Value.ForEachChild(collector, visitor);
  }
  for (GcRef<ScriptObject>& global : mScriptGlobals) global.ForEachChild(collector, visitor);
  for (GcRef<LoadedAbcFile>& file : mUsedFiles) file.ForEachChild(collector, visitor);
  ForEachTraits(&mFunctionTraits, collector, visitor);
}

void LoadedAbcFile::Finalize() {
  VirtualMachine* vm = mpVM;
  // The VM's final collection frees the files without unregistering.
  if (vm->IsDestroying()) return;
  RemoveFirst(&vm->GetLoadedAbcFiles(), this);
  // Has to run while mpDomain is still set, and before the class count is tested at the end.
  UnregisterClasses();
  // The plans let go of their code pointers before mCode releases the code, so none is left
  // pointing at freed memory.
  for (FramePlan& plan : mPlans) plan.pCode = nullptr;
  DropAll(&mCode);
  mConstantIndex.Clear();
  mConstants.Clear();
  DropAll(&mReferenced);
  // The VM's list holds plain pointers to these objects, so they are taken off it before
  // mScriptGlobals drops its references.
  for (GcRef<ScriptObject>& global : mScriptGlobals) RemoveFirst(&vm->GetGlobalObjects(), global.Get());
  DropAll(&mScriptGlobals);
  DropAll(&mUsedFiles);
  DropAll(&mFunctionTraits);
  DropAll(&mExceptions);
  DropAll(&mNamespaces);
  DropAll(&mNamespaceSets);
  DropAll(&mStrings);
  DropAll(&mActivationTraits);
  // An emptied domain of its own leaves the tree, unless another load
  // may still fill it. The VM's own domains stay.
  ClassDomain* domain = mpDomain.Get();
  if (!domain || vm->IsLoading() || domain == vm->GetSystemDomain() || domain == vm->GetDefaultDomain()) return;
  // A domain that still has classes, perhaps from another file, or child domains stays in the
  // tree.
  if (domain->GetClassCount() == 0 && domain->GetChildCount() == 0) vm->GetSystemDomain()->RemoveDescendant(domain);
}

// LoadedAbcFile - constant pool

ScriptString LoadedAbcFile::GetInternedString(UInt32 index) {
  const AbcConstPool& pool = mpFile->ConstPool;
  // An index past the pool gives an invalid string, which callers detect with IsValid.
  if (index >= pool.Strings.GetSize()) return ScriptString();
  if (index < mStrings.GetSize() && mStrings[index].IsValid()) return mStrings[index];
  const AbcStringView text = pool.GetString(index);
  ScriptString s = mpVM->Intern(text.pText ? text.pText : "", text.Length);
  if (!s.IsValid()) return s;
  // The cache grows on demand: index 7 in a cache of size 1 makes it 8 long. If it cannot grow,
  // the string is still returned and is interned again on the next call.
  if (index >= mStrings.GetSize() && !mStrings.Resize(UPInt(index) + 1)) return s;
  mStrings[index] = s;
  return s;
}

// The -1 means no type parameter, so the plain namespace and its parameterised forms are cached
// under different keys.
NamespaceObject* LoadedAbcFile::GetNamespace(UInt32 index) { return FindOrMakeNamespace({index, -1}); }

NamespaceObject* LoadedAbcFile::GetNamespaceForMultiname(const AbcMultinameInfo& record) {
  if (NamespaceBits(record) != 0 || (record.Kind & Multiname::kRuntimeName) != 0) return nullptr;
  if (record.TypeParameter == kAbcNoIndex) return GetNamespace(record.Namespace);
  // MakeNamespace indexes the multinames with this value unchecked, so the bound has to be
  // enforced here.
  if (record.TypeParameter >= mpFile->ConstPool.Multinames.GetSize()) return nullptr;
  // Namespace 5 with type parameter 12 gets the key {5, 12}, while plain namespace 5 has {5, -1}.
  return FindOrMakeNamespace({record.Namespace, SInt32(record.TypeParameter)});
}

// The result is borrowed: the cache owns the count, and callers that keep the namespace add their
// own.
NamespaceObject* LoadedAbcFile::FindOrMakeNamespace(const NamespaceKey& key) {
  if (key.Index >= mpFile->ConstPool.Namespaces.GetSize()) return nullptr;
  if (GcRef<NamespaceObject>* cached = mNamespaces.Get(key)) return cached->Get();
  NamespaceObject* ns = MakeNamespace(key);
  if (!ns) return nullptr;
  // The cache takes over the count from MakeNamespace. When Set fails that count is dropped, so
  // the pointer must not be returned.
  if (!mNamespaces.Set(key, GcRef<NamespaceObject>::Adopt(ns))) return nullptr;
  return ns;
}

NamespaceObject* LoadedAbcFile::MakeNamespace(const NamespaceKey& key) {
  const AbcConstPool& pool = mpFile->ConstPool;
  const AbcNamespaceInfo& info = pool.Namespaces[key.Index];
  // The kind comes from the file's data and is cast to the enum at the end, so values past the
  // last known kind are refused first.
  if (info.Kind > UInt32(NamespaceKind::PackageInternal)) return nullptr;
  ScriptString uri = mpVM->Intern(info.pUri ? info.pUri : "", info.UriLength);
  if (!uri.IsValid()) return nullptr;
  if (key.TypeParameter >= 0) {
    // "base$parameter": the parameter's own namespace, the default entry
    // when it has none of its own.
    const AbcMultinameInfo& param = pool.Multinames[UPInt(key.TypeParameter)];
    const AbcNamespaceInfo* paramNs = &pool.DefaultNamespace;
    if (NamespaceBits(param) == 0 && param.Namespace < pool.Namespaces.GetSize())
      paramNs = &pool.Namespaces[param.Namespace];
    const ScriptString paramUri = mpVM->Intern(paramNs->pUri ? paramNs->pUri : "", paramNs->UriLength);
    if (!paramUri.IsValid()) return nullptr;
    // A base of "a.b" with a parameter from "c.d" gives "a.b$c.d".
    uri = ScriptString::Concat(ScriptString::ConcatCString(uri, "$"), paramUri);
    if (!uri.IsValid()) return nullptr;
  }
  return mpVM->GetNamespace(NamespaceKind(info.Kind), uri);
}

NamespaceSet* LoadedAbcFile::GetNamespaceSet(UInt32 index) {
  const AbcConstPool& pool = mpFile->ConstPool;
  // Index 0 and null entries mean that there is no set, so null is an ordinary answer here and not
  // only a sign of failure.
  if (index == 0 || index >= pool.NamespaceSets.GetSize() || !pool.NamespaceSets[index]) return nullptr;
  if (index < mNamespaceSets.GetSize() && mNamespaceSets[index]) return mNamespaceSets[index].Get();
  NamespaceSet* set = MakeNamespaceSet(index);
  if (!set) return nullptr;
  if (index >= mNamespaceSets.GetSize() && !mNamespaceSets.Resize(UPInt(index) + 1)) {
    // The cache does not own the set yet, so the creation count has to be given up by hand.
    set->Release();
    return nullptr;
  }
  // From here the cache holds the only count taken in this method, and the caller borrows the set.
  mNamespaceSets[index] = GcRef<NamespaceSet>::Adopt(set);
  return set;
}

NamespaceSet* LoadedAbcFile::MakeNamespaceSet(UInt32 index) {
  // The reader checked the set's bytes when it read the block; each
  // member index is checked again by GetNamespace.
  const UInt8* cursor = mpFile->ConstPool.NamespaceSets[index];
  // Each AbcReadU30 moves the cursor on: first over the count, then over one namespace index per
  // turn of the loop.
  const UInt32 count = AbcReadU30(&cursor);
  Heap* heap = mpVM->GetHeap();
  NamespaceObject** members = nullptr;
  if (count > 0) {
    // Keeps the multiplication from wrapping. With a 32-bit UPInt and 4-byte pointers, a count of
    // 0x40000000 would ask for 0 bytes.
    if (UPInt(count) > UPInt(-1) / sizeof(NamespaceObject*)) return nullptr;
    members = static_cast<NamespaceObject**>(heap->Alloc(UPInt(count) * sizeof(NamespaceObject*)));
    if (!members) return nullptr;
  }
  UInt32 found = 0;
  for (UInt32 i = 0; i < count; ++i) {
    // A namespace that cannot be made is left out, so found can be below count and only the filled
    // part goes to the set.
    if (NamespaceObject* ns = GetNamespace(AbcReadU30(&cursor))) members[found++] = ns;
  }
  NamespaceSet* set = new (heap) NamespaceSet(mpVM->GetCollector(), heap, members, found);
  // The array only carries the members to the constructor and is freed whether or not the set was
  // made.
  Memory::Free(members);
  return set;
}

const AbcMultinameInfo* LoadedAbcFile::GetMultinameInfo(UInt32 index) const {
  const ArrayLH<AbcMultinameInfo>& names = mpFile->ConstPool.Multinames;
  // The pointer leads into the pool's own table; IndexOfMultiname depends on that to get back to
  // the index.
  return index < names.GetSize() ? &names[index] : nullptr;
}

const AbcScriptInfo* LoadedAbcFile::GetScriptInfo(UInt32 index) const {
  return index < mpFile->Scripts.GetSize() ? mpFile->Scripts[index] : nullptr;
}

StaticTraits* LoadedAbcFile::FindClassForMultiname(UInt32 multinameIndex) {
  const AbcMultinameInfo* record = GetMultinameInfo(multinameIndex);
  if (!record || NamespaceBits(*record) != 0 || !mpDomain) return nullptr;
  const ScriptString name = GetInternedString(record->Name);
  NamespaceObject* ns = GetNamespace(record->Namespace);
  if (!name.IsValid() || !ns) return nullptr;
  if (const ClassDomain::Entry* e = mpDomain->FindClassEntry(name, ns)) return AsStaticTraits(e->pTraits);
  // Only classes of extension packages are created on demand here. Any other name the domain does
  // not know gives null.
  if (!IsExtensionPackageNamespace(ns)) return nullptr;
  return mpVM->FindOrCreateClassTraits(name, ns, mpDomain.Get());
}

// LoadedAbcFile - what the file holds

bool LoadedAbcFile::AddClass(StaticTraits* traits) {
  // Null traits and a failed push both answer false, which RegisterClasses reports as out of
  // memory.
  return traits && mClasses.PushBack(GcRef<StaticTraits>(traits));
}

void LoadedAbcFile::UnregisterClasses() {
  ClassDomain* domain = mpDomain.Get();
  if (domain) {
    // Instance traits carry the qualified name under which the domain knows the class. A class
    // without them can only be removed by its traits pointer.
    for (GcRef<StaticTraits>& ref : mClasses) {
      StaticTraits* traits = ref.Get();
      if (!traits) continue;
      if (InstanceTraits* instance = traits->GetInstanceTraits())
        domain->RemoveClass(instance->GetName(), instance->GetNameNamespace());
      else
        domain->RemoveClassTraits(traits);
    }
  }
  // Dropped after the loop, which still reads names from these traits.
  DropAll(&mClasses);
  // Names found among them name nothing any more.
  DropAll(&mTypes);
}

bool LoadedAbcFile::GetMultiname(UInt32 index, Multiname* out) {
  const AbcMultinameInfo* info = GetMultinameInfo(index);
  if (!info) return false;
  if (index < mNameMade.GetSize() && mNameMade[index]) {
    *out = mNames[index];
    return true;
  }
  // The name goes to out before any caching, so the caller gets it even when the tables cannot
  // grow.
  Multiname::FromAbc(out, this, *info);
  const UPInt count = mpFile->ConstPool.Multinames.GetSize();
  if (mNames.GetSize() < count) mNames.Resize(count);
  if (mNameMade.GetSize() < count) mNameMade.Resize(count);
  // True only after a failed Resize; the call still succeeds, but the name is built anew next
  // time.
  if (index >= mNames.GetSize() || index >= mNameMade.GetSize()) return true;
  mNames[index] = *out;
  // Says only that the name is stored. MakeConstantMultiname later replaces the mark with a more
  // exact one.
  mNameMade[index] = kNameMade;
  return true;
}

// Answers a name that is the same at each use, together with the property cache entry of the same
// index. Null means that the name has parts supplied at run time or could not be stored, and
// cacheOut is then left alone.
const Multiname* LoadedAbcFile::MakeConstantMultiname(UInt32 index, PropertyCacheEntry** cacheOut) {
  if (index >= mNameMade.GetSize() || !mNameMade[index]) {
    Multiname made;
    // GetMultiname can return true without storing the name, so the mark is tested again
    // afterwards.
    if (!GetMultiname(index, &made) || index >= mNameMade.GetSize() || !mNameMade[index]) return nullptr;
  }
  // Sized once, as mNames: the pointers handed out stay valid.
  const Multiname& made = mNames[index];
  if (made.HasRuntimeParts()) {
    // The flags have to match exactly: a namespace set plus a run-time name, with the public
    // namespace among the set's members. Other run-time forms get kNameRuntime.
    const bool publicName = made.GetFlags() == (Multiname::kNamespaceSet | Multiname::kRuntimeName) &&
                            made.ContainsNamespace(mpVM->GetPublicNamespace());
    mNameMade[index] = publicName ? kNamePublicRuntime : kNameRuntime;
    return nullptr;
  }
  // Kept the same length as mNames, so one index serves both. Once the sizes agree there is no
  // further resize to move entries already handed out.
  if (mPropertyCaches.GetSize() != mNames.GetSize() && !mPropertyCaches.Resize(mNames.GetSize())) return nullptr;
  // The mark is set only when the cache entry exists too.
  mNameMade[index] = kNameConstant;
  *cacheOut = &mPropertyCaches[index];
  return &mNames[index];
}

void LoadedAbcFile::CacheType(UInt32 multinameIndex, StaticTraits* traits) {
  if (!traits || multinameIndex >= mpFile->ConstPool.Multinames.GetSize()) return;
  // Failing to grow is silent: mTypes only saves repeated lookups, and the next one starts again.
  if (multinameIndex >= mTypes.GetSize() && !mTypes.Resize(UPInt(multinameIndex) + 1)) return;
  mTypes[multinameIndex] = GcRef<StaticTraits>(traits);
}

// Recovers the index from the record's position: a record three places after the first gives 3. A
// copy held elsewhere gives kAbcNoIndex, which makes FindClassTraitsForAbcName bypass the type
// cache.
UInt32 LoadedAbcFile::IndexOfMultiname(const AbcMultinameInfo* record) const {
  const ArrayLH<AbcMultinameInfo>& table = mpFile->ConstPool.Multinames;
  // The empty table is ruled out first, because &table[0] needs an element.
  if (table.GetSize() == 0 || record < &table[0] || record >= &table[0] + table.GetSize()) return kAbcNoIndex;
  return UInt32(record - &table[0]);
}

bool LoadedAbcFile::AddUsedFile(LoadedAbcFile* file) {
  // Null and the file itself count as success without an entry, so a file does not hold itself.
  if (!file || file == this) return true;
  for (const GcRef<LoadedAbcFile>& used : mUsedFiles) {
    if (used.Get() == file) return true;
  }
  return mUsedFiles.PushBack(GcRef<LoadedAbcFile>(file));
}

bool LoadedAbcFile::AddScriptGlobal(ScriptObject* global) {
  return global && mScriptGlobals.PushBack(GcRef<ScriptObject>(global));
}

// Keeps an object alive as long as the file holds it. An object added twice is held once.
bool LoadedAbcFile::AddReferencedObject(GcObject* object) {
  if (!object) return false;
  const GcRef<GcObject> ref(object);
  if (mReferenced.Get(ref)) return true;
  return mReferenced.Set(ref);
}

// Gives an object a stable index in mConstants. The global object gets the reserved index instead,
// without an entry or a reference. kAbcNoIndex reports a null object, a full table or lack of
// memory.
UInt32 LoadedAbcFile::AddCodeConstant(GcObject* object, ValueKind kind) {
  if (!object) return kAbcNoIndex;
  if (object == mpVM->GetGlobalValue().GetObject()) return kGlobalObjectConstant;
  // The map is keyed by address, which stays unique because mReferenced keeps each listed object
  // from being freed.
  if (const UInt32* known = mConstantIndex.Get(UPInt(object))) {
    // The same object under another kind gets a second entry: added first at index 0 and then with
    // a different kind at 1, its address maps to 1 afterwards.
    if (mConstants[*known].Kind == kind) return *known;
  }
  const UInt32 index = UInt32(mConstants.GetSize());
  // Indices stay below kGlobalObjectConstant, so an entry cannot be taken for the global object.
  if (index >= kGlobalObjectConstant || !AddReferencedObject(object)) return kAbcNoIndex;
  if (!mConstants.PushBack(CodeConstant{object, kind})) return kAbcNoIndex;
  if (!mConstantIndex.Set(UPInt(object), index)) {
    // Takes the entry back so that list and map agree; the object itself stays in mReferenced.
    mConstants.PopBack();
    return kAbcNoIndex;
  }
  return index;
}

bool LoadedAbcFile::GetGlobalCodeConstant(UInt32 index, Value* out) const {
  // Only the reserved index is answered here; for others out is left untouched.
  if (index != kGlobalObjectConstant) return false;
  out->Assign(mpVM->GetGlobalValue());
  return true;
}

TypeTraits* LoadedAbcFile::FindFunctionTraits(UInt32 methodIndex) {
  GcRef<TypeTraits>* cached = mFunctionTraits.Get(methodIndex);
  return cached ? cached->Get() : nullptr;
}

bool LoadedAbcFile::CacheFunctionTraits(UInt32 methodIndex, TypeTraits* traits) {
  // The cache adds a count of its own, so the caller still has to release the one it holds.
  return traits && mFunctionTraits.Set(methodIndex, GcRef<TypeTraits>(traits));
}

TypeTraits* LoadedAbcFile::FindActivationTraits(UInt32 bodyIndex) {
  GcRef<TypeTraits>* cached = mActivationTraits.Get(bodyIndex);
  return cached ? cached->Get() : nullptr;
}

bool LoadedAbcFile::CacheActivationTraits(UInt32 bodyIndex, TypeTraits* traits) {
  return traits && mActivationTraits.Set(bodyIndex, GcRef<TypeTraits>(traits));
}

// Class lookup by ABC type names

static StaticTraits* FindAbcClass(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record,
                                  UInt32 depth, bool* settled);

// Vector applied to the element type of a generic Vector name; the
// generic vector, not settled, while the element class is not found or
// not made yet.
static StaticTraits* ApplyVectorElement(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record,
                                        StaticTraits* generic, UInt32 depth, bool* settled) {
  // A Vector name without a parameter, or with parameter index 0, has Object as its element type.
  StaticTraits* element = vm->GetObjectClassTraits();
  if (record.TypeParameter != kAbcNoIndex && record.TypeParameter > 0) {
    const AbcMultinameInfo* param = file->GetMultinameInfo(record.TypeParameter);
    // Each nested parameter goes one level deeper, and at kMaxTypeNesting the element counts as
    // not found. This also ends a name whose parameter chain leads back to itself.
    element = param && depth < kMaxTypeNesting ? FindAbcClass(vm, file, *param, depth + 1, settled) : nullptr;
  }
  if (!element) {
    *settled = false;
    return generic;
  }
  static const CoreClass kTyped[4][2] = {{kCore_Int, kCore_VectorInt},
                                         {kCore_UInt, kCore_VectorUInt},
                                         {kCore_Number, kCore_VectorNumber},
                                         {kCore_String, kCore_VectorString}};
  // These four element types have vector classes of their own among the core classes, so
  // Vector.<int> is answered with kCore_VectorInt's traits and ApplyType is not needed.
  for (const auto& typed : kTyped) {
    if (element == vm->GetCoreClassTraits(typed[0])) return vm->GetCoreClassTraits(typed[1]);
  }
  InstanceTraits* elementInstance = element->GetInstanceTraits();
  InstanceTraits* vectorInstance = generic->GetInstanceTraits();
  // A script class is not made from here: making it runs its script,
  // which may be resolving this very name.
  ClassObject* elementClass = !elementInstance         ? nullptr
                              : element->GetAbcFile() ? elementInstance->PeekClassObject()
                                                      : elementInstance->GetClassObject();
  ClassObject* vectorClass = vectorInstance ? vectorInstance->GetClassObject() : nullptr;
  // An element class that does not exist yet may be made later, so the generic vector is only a
  // provisional answer and must not be cached.
  if (!elementClass || !vectorClass) {
    *settled = false;
    return generic;
  }
  Value arg;
  arg.InitClass(elementClass);
  ClassObject* applied = vectorClass->ApplyType(1, &arg);
  arg.Release();
  if (!applied || vm->IsExceptionPending()) return generic;
  // An inner vector that was not settled leaves the flag false even though this level succeeded,
  // so in Vector.<Vector.<T>> the outer name is not cached either while T is not ready.
  return applied->GetStaticTraits();
}

static StaticTraits* FindAbcClass(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record,
                                  UInt32 depth, bool* settled) {
  // Tested before the file, so the any type resolves even with a null file.
  if (IsAnyAbcName(record)) return vm->GetClassTraits();
  if (!file || NamespaceBits(record) != 0 || (record.Kind & Multiname::kRuntimeName) != 0) return nullptr;
  const ScriptString name = file->GetInternedString(record.Name);
  if (!name.IsValid()) return nullptr;
  // The name void is answered with Object's class traits, before its namespace is looked at.
  if (name == vm->GetName(kName_void)) return vm->GetObjectClassTraits();
  NamespaceObject* ns = file->GetNamespace(record.Namespace);
  if (!ns) return nullptr;
  StaticTraits* found = vm->FindOrCreateClassTraits(name, ns, file->GetClassDomain());
  StaticTraits* generic = vm->GetCoreClassTraits(kCore_Vector);
  // Only the generic Vector takes its type parameter into account; for other classes the record's
  // parameter is ignored.
  if (found && found == generic) return ApplyVectorElement(vm, file, record, generic, depth, settled);
  return found;
}

StaticTraits* FindClassTraitsForAbcName(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record,
                                        bool* settled) {
  // A name once found keeps naming that class: the domain refuses a
  // second class of the name.
  if (settled) *settled = true;
  // Only records from the file's own table have an index and can use the cache.
  const UInt32 index = file ? file->IndexOfMultiname(&record) : kAbcNoIndex;
  if (StaticTraits* cached = index != kAbcNoIndex ? file->GetCachedType(index) : nullptr) return cached;
  // Kept apart from settled, which may be null, because the caching decision below needs the
  // answer either way.
  bool complete = true;
  StaticTraits* found = FindAbcClass(vm, file, record, 0, &complete);
  if (settled) *settled = complete;
  // Unsettled answers are left out, so a later call looks again and can find the finished class.
  if (found && complete && index != kAbcNoIndex) file->CacheType(index, found);
  return found;
}

Value DefaultValueForTraits(VirtualMachine* vm, StaticTraits* traits) {
  Value v;
  SInt32 code = traits ? traits->GetTypeCode() : kTypeCode_None;
  // Class traits may have no type code of their own, in which case the one of their instance
  // traits decides.
  if (traits && code == kTypeCode_None && traits->GetInstanceTraits()) code = traits->GetInstanceTraits()->GetTypeCode();
  switch (code) {
    case kTypeCode_Boolean:
      v.InitBool(false);
      return v;
    case kTypeCode_Int:
      v.InitInt(0);
      return v;
    case kTypeCode_UInt:
      v.InitUInt(0);
      return v;
    case kTypeCode_Number:
      // Unlike int and uint, a Number starts as NaN and not as 0.
      v.InitNumber(std::numeric_limits<double>::quiet_NaN());
      return v;
    default:
      break;
  }
  // No traits or the any type gives undefined; classes not handled above, String and Object among
  // them, give null.
  if (!traits || traits == vm->GetClassTraits())
    v.InitUndefined();
  else
    v.InitNull();
  return v;
}

Value DefaultValueForAbcType(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record) {
  // The any type and a class that cannot be found both end in undefined.
  StaticTraits* traits = IsAnyAbcName(record) ? nullptr : FindClassTraitsForAbcName(vm, file, record);
  if (traits) return DefaultValueForTraits(vm, traits);
  Value v;
  v.InitUndefined();
  return v;
}

UInt32 SlotBindingForAbcType(TypeTraits* traits, LoadedAbcFile* file, const AbcMultinameInfo& record) {
  // The VM comes from the traits when there are any, else from the file; with neither, the general
  // binding is the answer.
  VirtualMachine* vm = traits ? traits->GetVM() : file ? file->GetVM() : nullptr;
  if (!vm || IsAnyAbcName(record)) return kBinding_Value;
  StaticTraits* type = FindClassTraitsForAbcName(vm, file, record);
  // An unknown class is no error here; the slot is bound as a general value.
  if (!type) return kBinding_Value;
  SInt32 code = type->GetTypeCode();
  if (code == kTypeCode_None && type->GetInstanceTraits()) code = type->GetInstanceTraits()->GetTypeCode();
  switch (code) {
    case kTypeCode_Boolean:
      return kBinding_Boolean;
    case kTypeCode_Int:
      return kBinding_Int;
    case kTypeCode_UInt:
      return kBinding_UInt;
    case kTypeCode_Number:
      return kBinding_Number;
    case kTypeCode_String:
      return kBinding_String;
    default:
      break;
  }
  // A variable of type Object can also hold primitives such as an int, so it needs the general
  // binding and not the one for objects.
  if (type == vm->GetObjectClassTraits() || type == vm->GetCoreClassTraits(kCore_Function)) return kBinding_Value;
  return kBinding_TaggedObject;
}

TypeTraits* LoadedAbcFile::GetActivationTraits(UInt32 bodyIndex) {
  // Calls for one body share the same traits, so its activation objects all have the same layout.
  if (TypeTraits* cached = FindActivationTraits(bodyIndex)) return cached;
  GcRef<TypeTraits> made = GcRef<TypeTraits>::Adopt(ActivationTraits::Create(mpVM, this, bodyIndex));
  if (!made) return nullptr;
  // The cache adds its own count, so the pointer returned below outlives the local reference. If
  // caching fails, that reference is the last one taken here, and the new traits are let go.
  if (!CacheActivationTraits(bodyIndex, made.Get())) {
    mpVM->ThrowOutOfMemory();
    return nullptr;
  }
  return made.Get();
}

}  // namespace AS3
}  // namespace Ambrel
