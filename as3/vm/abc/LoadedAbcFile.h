// A parsed ABC block as loaded into one VM and one class domain. Indices
// of the block become VM objects on first use and are cached here
// (interned strings, namespaces, namespace sets, traits); the file keeps
// alive what the loaded code needs and lists the classes made from it,
// which it removes from its domain again when it goes.
//
// The block's indices are untrusted: every index is checked against its
// table and an index past it gives null (or an invalid string). Main
// thread only.
#ifndef AMBREL_AS3_VM_ABC_LOADEDABCFILE_H
#define AMBREL_AS3_VM_ABC_LOADEDABCFILE_H

#include "as3/vm/Namespace.h"
#include "as3/vm/PropertyCache.h"
#include "as3/vm/Traits.h"
#include "as3/vm/Value.h"
#include "as3/vm/VmContainers.h"
#include "as3/vm/abc/AbcFile.h"

namespace Ambrel {
namespace AS3 {

class ClassDomain;
class LoadedAbcFile;
class ScriptObject;
struct InterpreterFrame;
class StaticTraits;
class TypeTraits;
class VirtualMachine;

// What a frame of a method body needs, worked out from the block's
// tables on the body's first call (the tables never change): its
// method, its operand room and register count, and whether the body
// has registers for this, every parameter and the rest or arguments
// Array. ExactArgc is the parameter count when the body has those
// registers and takes no rest or arguments Array (a call with that
// many arguments binds each to its register), else kNotExact. A plan
// stays at one address for its file's life, so callers may keep pointers
// to it (method tables do).
struct AbcFramePlan {
  static constexpr UInt32 kNotExact = 0xFFFFFFFFu;
  // These five lie as the frame record's fields of the same names do (the
  // direct push copies them at once).
  LoadedAbcFile* pFile = nullptr;  // the file whose plans hold this one
  ClassDomain* pDomain = nullptr;  // the file's class domain
  UInt32 MethodIndex = 0;
  UInt32 BodyIndex = 0;
  const AbcMethodInfo* pMethod = nullptr;  // null until planned
  // The body's entry of the file's code words (the file's table never
  // moves while it holds code); null once the file has dropped its code.
  const VmArray<UInt32>* pCode = nullptr;
  UInt32 MaxStack = 0;
  UInt32 RegisterCount = 0;
  UInt32 ExactArgc = kNotExact;
  bool HasArgumentRegisters = false;
  // The direct push's argument check: once every parameter's type has
  // been found (a found type stays), kArgKindsKnown with ArgKinds[i]
  // the one Value kind (Boolean, Int, UInt, Number or String) that is its
  // own coercion to parameter i's type; kArgKindsNever when a parameter's
  // type is found and has no such kind; else kArgKindsUnknown.
  static constexpr UInt32 kPlannedArgKinds = 8;
  enum : UInt8 { kArgKindsUnknown, kArgKindsKnown, kArgKindsNever };
  UInt8 ArgKindsState = kArgKindsUnknown;
  UInt8 ArgKinds[kPlannedArgKinds] = {};
  // The declared return type, with ReturnTypeKnown, once the file's type
  // cache has it (null for the any type); a cached type stays. With it,
  // bit k of ReturnAsIs is set for each Value kind k that the type takes
  // without a coercion: every kind for the any type, the one primitive
  // kind (Boolean, Int, UInt or Number) that is its own coercion
  // (IsOwnCoercion), none for other types; none before.
  StaticTraits* pReturnType = nullptr;
  bool ReturnTypeKnown = false;
  UInt32 ReturnAsIs = 0;
  // Whether a call with one primitive argument only converts it to String
  // (IsStringConversionMethod): unknown until first asked, then kept.
  enum : UInt8 { kConversionUnknown, kConversionYes, kConversionNo };
  UInt8 StringConversion = kConversionUnknown;
  // Whether the translated body never writes register 0: set as its code
  // is published, read only while the code is there.
  bool KeepsSelf = false;
};

class LoadedAbcFile : public GcObject {
 public:
  // Code words of one translated method body.
  typedef VmArray<UInt32> CodeWords;
  // The code constant index that stands for the VM's global object, which
  // the file does not hold.
  static constexpr UInt32 kGlobalObjectConstant = 0xFFFFFFFEu;

  // A new file with one count for the caller, holding file and domain,
  // listed in the VM's loaded files unless the VM is being destroyed;
  // null when out of memory or without a file or domain.
  static LoadedAbcFile* Create(VirtualMachine* vm, AbcFile* file, ClassDomain* domain);
  ~LoadedAbcFile() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // Unregisters the file unless the VM is being destroyed.
  void Finalize() override;

  VirtualMachine* GetVM() const { return mpVM; }
  ClassDomain* GetClassDomain() const { return mpDomain.Get(); }
  AbcFile* GetAbcFile() const { return mpFile.Get(); }

  // Constant pool, cached. Borrowed results are held by the file.
  // The interned string of a string index; invalid when the index is
  // past the table or out of memory.
  ScriptString GetInternedString(UInt32 index);
  // Borrowed: that string once GetInternedString has made it, else null.
  ScriptStringNode* PeekInternedString(UInt32 index) const {
    return index < mStrings.GetSize() ? mStrings[index].GetNode() : nullptr;
  }
  // Borrowed; index 0 is public with the empty URI.
  NamespaceObject* GetNamespace(UInt32 index);
  // Borrowed: the namespace of an entry with a single namespace; with a
  // type parameter its URI is the base URI, "$" and the URI of the
  // parameter's namespace. Null for other kinds.
  NamespaceObject* GetNamespaceForMultiname(const AbcMultinameInfo& record);
  // Borrowed; null for index 0 and past the table.
  NamespaceSet* GetNamespaceSet(UInt32 index);
  const AbcMultinameInfo* GetMultinameInfo(UInt32 index) const;
  // Multiname::FromAbc of entry index, made once and copied; false for an
  // index past the table.
  bool GetMultiname(UInt32 index, Multiname* out);
  // The made multiname of entry index when it has no run-time parts,
  // held by the file for its life, with the property cache of the
  // accesses by that name; null past the table, for a name with run-time
  // parts, or when out of memory.
  const Multiname* GetConstantMultiname(UInt32 index, PropertyCacheEntry** cacheOut) {
    const UInt8 state = index < mNameMade.GetSize() ? mNameMade[index] : 0;
    if (state == kNameConstant) {
      *cacheOut = &mPropertyCaches[index];
      return &mNames[index];
    }
    return state >= kNameRuntime ? nullptr : MakeConstantMultiname(index, cacheOut);
  }
  // Whether entry index, once GetConstantMultiname has seen it, is a
  // run-time name (no attribute) in a namespace set with the public
  // namespace: a String name from the stack names the public property.
  bool IsPublicRuntimeName(UInt32 index) const {
    return index < mNameMade.GetSize() && mNameMade[index] == kNamePublicRuntime;
  }
  // The property cache of a constant name that GetConstantMultiname has
  // formed; null for any other index.
  PropertyCacheEntry* FindPropertyCache(UInt32 index) {
    return index < mNameMade.GetSize() && mNameMade[index] == kNameConstant ? &mPropertyCaches[index] : nullptr;
  }
  // The records of the block by index; null past their tables.
  const AbcMethodInfo* GetMethodInfo(UInt32 index) const {
    return index < mpFile->Methods.GetSize() ? mpFile->Methods[index] : nullptr;
  }
  const AbcScriptInfo* GetScriptInfo(UInt32 index) const;

  // The class traits registered for a class-name multiname: the domain
  // chain, and the built-in classes for the extension package.
  StaticTraits* FindClassForMultiname(UInt32 multinameIndex);

  // Classes made from this file (counted).
  UPInt GetClassCount() const { return mClasses.GetSize(); }
  StaticTraits* GetClass(UPInt i) const { return mClasses[i].Get(); }
  bool AddClass(StaticTraits* traits);
  // Removes each listed class from the domain, then empties the list.
  void UnregisterClasses();

  // Other files whose classes this file's names resolved to; each once.
  UPInt GetUsedFileCount() const { return mUsedFiles.GetSize(); }
  LoadedAbcFile* GetUsedFile(UPInt i) const { return mUsedFiles[i].Get(); }
  bool AddUsedFile(LoadedAbcFile* file);

  // The global objects of the file's scripts (counted).
  UPInt GetScriptGlobalCount() const { return mScriptGlobals.GetSize(); }
  ScriptObject* GetScriptGlobal(UPInt i) const { return mScriptGlobals[i].Get(); }
  bool AddScriptGlobal(ScriptObject* global);

  // Objects the translated code refers to directly, kept alive here.
  bool AddReferencedObject(GcObject* object);
  UPInt GetReferencedObjectCount() const { return mReferenced.GetSize(); }
  // The objects pushconstant names, by index: each object once, held
  // through the referenced objects (the VM's global object is not held
  // and has kGlobalObjectConstant). kAbcNoIndex when out of memory.
  UInt32 AddCodeConstant(GcObject* object, ValueKind kind);
  // Assigns the constant's Value (with its kind) to out; false for an
  // index that names none.
  bool GetCodeConstant(UInt32 index, Value* out) const {
    if (index >= mConstants.GetSize()) return GetGlobalCodeConstant(index, out);
    // The file holds the object: out's old contents cannot be what keeps
    // it alive.
    const CodeConstant& constant = mConstants[index];
    out->Release();
    out->InitObjectKind(constant.Kind, constant.pObject);
    return true;
  }
  // GetCodeConstant of the file's own constants into raw storage; false
  // (out untouched) for the other indexes.
  bool InitOwnCodeConstant(UInt32 index, Value* out) const {
    if (index >= mConstants.GetSize()) return false;
    out->InitObjectKind(mConstants[index].Kind, mConstants[index].pObject);
    return true;
  }
  // InitOwnCodeConstant without a count: out holds the file's object
  // uncounted (pushconstant_lent).
  bool InitOwnCodeConstantUncounted(UInt32 index, Value* out) const {
    if (index >= mConstants.GetSize()) return false;
    out->InitObjectKind(mConstants[index].Kind, nullptr);
    out->mPayload.pObject = mConstants[index].pObject;
    return true;
  }
  UInt32 GetCodeConstantCount() const { return UInt32(mConstants.GetSize()); }
  // The object of one of the file's own constants; null for the other
  // indexes.
  GcObject* GetOwnCodeConstantObject(UInt32 index) const {
    return index < mConstants.GetSize() ? mConstants[index].pObject : nullptr;
  }

  // The translated code of a method body: translated on the first call
  // for frame (a frame of that body). Empty with the translator's error
  // pending when translation failed; null for a body index past the
  // table.
  CodeWords* GetMethodCode(UInt32 bodyIndex, const InterpreterFrame& frame);
  // The translated code of a body; null while it is not translated.
  const CodeWords* PeekMethodCode(UInt32 bodyIndex) const {
    return bodyIndex < mCode.GetSize() && mCode[bodyIndex].GetSize() != 0 ? &mCode[bodyIndex] : nullptr;
  }

  typedef AbcFramePlan FramePlan;
  // The plan of a body; null when the body fails the frame's checks (an
  // index past the tables, a method that does not name the body back,
  // sizes past the stacks).
  const FramePlan* GetFramePlan(UInt32 bodyIndex) {
    if (bodyIndex < mPlans.GetSize() && mPlans[bodyIndex].pMethod) return &mPlans[bodyIndex];
    return MakeFramePlan(bodyIndex);
  }
  // Sets plan's argument kinds from the type cache when every type is
  // found now; plan is this file's.
  void PlanArgumentKinds(const FramePlan* plan);
  // Records type (cached in this file, or null for the any type) as
  // plan's return type; plan is this file's.
  void PlanReturnType(const FramePlan* plan, StaticTraits* type) {
    FramePlan* planned = &mPlans[UPInt(plan - mPlans.GetDataPtr())];
    planned->pReturnType = type;
    static_assert(UInt32(Value::kKindMask) < 32, "a kind is a bit of a word");
    const SInt32 code = type ? type->GetTypeCode() : -1;
    planned->ReturnAsIs = !type ? ~UInt32(0)
                          : code >= SInt32(ValueKind::Boolean) && code <= SInt32(ValueKind::Number) ? UInt32(1) << code
                                                                                                     : 0;
    planned->ReturnTypeKnown = true;
  }
  // Records whether plan's method is a String conversion; plan is this
  // file's.
  void PlanStringConversion(const FramePlan* plan, bool conversion) {
    mPlans[UPInt(plan - mPlans.GetDataPtr())].StringConversion =
        conversion ? FramePlan::kConversionYes : FramePlan::kConversionNo;
  }

  // The class a type name of the multiname table was found to be, by
  // multiname index (calls and returns coerce through it); null when it
  // has not been found yet.
  StaticTraits* GetCachedType(UInt32 multinameIndex) const {
    return multinameIndex < mTypes.GetSize() ? mTypes[multinameIndex].Get() : nullptr;
  }
  void CacheType(UInt32 multinameIndex, StaticTraits* traits);
  // The index of a record of this file's multiname table; kAbcNoIndex for
  // other records.
  UInt32 IndexOfMultiname(const AbcMultinameInfo* record) const;

  // Traits caches by method index (function objects) and by method-body
  // index (activations); borrowed, null when absent.
  TypeTraits* FindFunctionTraits(UInt32 methodIndex);
  bool CacheFunctionTraits(UInt32 methodIndex, TypeTraits* traits);
  TypeTraits* FindActivationTraits(UInt32 bodyIndex);
  bool CacheActivationTraits(UInt32 bodyIndex, TypeTraits* traits);

  // One entry per method body, empty until the translator fills it.
  VmArray<CodeWords>& GetTranslatedCode() { return mCode; }
  VmArray<VmArray<AbcExceptionInfo>>& GetExceptionTables() { return mExceptions; }

  // The traits of the activation objects of a method body: cached, made
  // on first use (ActivationTraits). Borrowed; null with an exception
  // pending when they cannot be made.
  TypeTraits* GetActivationTraits(UInt32 bodyIndex);

 private:
  struct NamespaceKey {
    UInt32 Index;
    SInt32 TypeParameter;  // -1 for a plain namespace index
    bool operator==(const NamespaceKey& o) const { return Index == o.Index && TypeParameter == o.TypeParameter; }
  };
  struct NamespaceKeyHash {
    UPInt operator()(const NamespaceKey& k) const { return UPInt(k.Index) * 31u ^ UPInt(UInt32(k.TypeParameter)); }
  };
  struct ObjectHash {
    UPInt operator()(const GcRef<GcObject>& r) const { return UPInt(r.Get()) >> 4; }
  };
  struct ObjectEqual {
    bool operator()(const GcRef<GcObject>& a, const GcRef<GcObject>& b) const { return a.Get() == b.Get(); }
  };
  struct CodeConstant {
    GcObject* pObject;  // held through mReferenced
    ValueKind Kind;
  };
  struct PointerHash {
    UPInt operator()(UPInt p) const { return p >> 4 ^ p >> 12; }
  };
  typedef VmHash<UInt32, GcRef<TypeTraits>> TraitsCache;

  // States of mNameMade: made; made without run-time parts, its property
  // cache in place; made with run-time parts; made with a run-time name
  // only, in a namespace set that holds the public namespace.
  enum : UInt8 { kNameMade = 1, kNameConstant = 2, kNameRuntime = 3, kNamePublicRuntime = 4 };

  LoadedAbcFile(VirtualMachine* vm, AbcFile* file, ClassDomain* domain);
  const Multiname* MakeConstantMultiname(UInt32 index, PropertyCacheEntry** cacheOut);

  const FramePlan* MakeFramePlan(UInt32 bodyIndex);
  // GetCodeConstant of the global object's index; false for others.
  bool GetGlobalCodeConstant(UInt32 index, Value* out) const;

  NamespaceObject* FindOrMakeNamespace(const NamespaceKey& key);
  // Counted results; null when an index is out of range or out of memory.
  NamespaceObject* MakeNamespace(const NamespaceKey& key);
  NamespaceSet* MakeNamespaceSet(UInt32 index);
  void ForEachTraits(TraitsCache* cache, CycleCollector* collector, GcChildVisitor visitor);

  VirtualMachine* mpVM;
  GcRef<ClassDomain> mpDomain;
  VmHash<NamespaceKey, GcRef<NamespaceObject>, NamespaceKeyHash> mNamespaces;
  VmArray<GcRef<NamespaceSet>> mNamespaceSets;
  VmArray<ScriptString> mStrings;
  TraitsCache mActivationTraits;
  VmArray<GcRef<StaticTraits>> mClasses;
  Ptr<AbcFile> mpFile;
  VmHashSet<GcRef<GcObject>, ObjectHash, ObjectEqual> mReferenced;
  VmArray<GcRef<ScriptObject>> mScriptGlobals;
  VmArray<GcRef<LoadedAbcFile>> mUsedFiles;
  TraitsCache mFunctionTraits;
  VmArray<CodeWords> mCode;
  // One per method body, sized at Create and never resized: a plan keeps
  // its address for the file's life (method tables keep plan pointers).
  VmArray<FramePlan> mPlans;
  VmArray<VmArray<AbcExceptionInfo>> mExceptions;
  VmArray<CodeConstant> mConstants;
  VmArray<GcRef<StaticTraits>> mTypes;
  VmArray<Multiname> mNames;
  VmArray<UInt8> mNameMade;
  VmArray<PropertyCacheEntry> mPropertyCaches;  // by multiname index, sized with mNames
  VmHash<UPInt, UInt32, PointerHash> mConstantIndex;
};

// The class traits an ABC type name stands for: Class's for the any name,
// Object's for "void", else the domain chain and the built-in classes.
// Vector takes its element type from the type parameter. Null when
// nothing is found. settled (optional) answers false when the answer may
// still change: a Vector whose element class is not made yet stands for
// the generic Vector until then.
StaticTraits* FindClassTraitsForAbcName(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record,
                                        bool* settled = nullptr);
// The instance traits of the type a call of callable yields: the declared
// return type of an ABC method (method index, method-table entry or
// closure), the result type record of a native member; Object's when it
// cannot be told, nothing is found or the type is the any type.
InstanceTraits* ResultTraitsOfCallable(VirtualMachine* vm, const Value& callable, ClassDomain* domain);
// The default value of a slot of the type: undefined for the any name and
// unknown types.
Value DefaultValueForAbcType(VirtualMachine* vm, LoadedAbcFile* file, const AbcMultinameInfo& record);
// false, 0, 0 or NaN for Boolean, int, uint and Number; undefined for the
// any type (Class's traits); null for every other class.
Value DefaultValueForTraits(VirtualMachine* vm, StaticTraits* traits);
// The slot binding of a slot of the type (SlotBinding).
UInt32 SlotBindingForAbcType(TypeTraits* traits, LoadedAbcFile* file, const AbcMultinameInfo& record);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_LOADEDABCFILE_H
