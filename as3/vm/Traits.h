// Traits: the description of a type of the virtual machine. A traits
// object holds the fixed slots of its objects (name, namespace, type and
// storage), the method table of its methods and accessors, the size of an
// instance, its parent traits, its flags and its built-in type code.
// Every class has instance traits (InstanceTraits and below) and
// class-side traits (StaticTraits) that point to them. Slot indices run
// on along the parent chain: a traits' own slots follow its ancestors'.
// Main thread only.
#ifndef AMBREL_AS3_VM_TRAITS_H
#define AMBREL_AS3_VM_TRAITS_H

#include "as3/vm/Namespace.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmContainers.h"

namespace Ambrel {
namespace AS3 {

struct AbcFramePlan;
class ClassDomain;
class ClassObject;
class InstanceTraits;
class ObjectTraits;
class ScriptObject;
class StaticTraits;
class TypeTraits;
struct NativeClassRecord;
struct NativeFieldRecord;
struct NativeMethodRecord;

// Slot bindings: where a slot's value lives.
enum SlotBinding : UInt32 {
  kBinding_None = 0,         // a placeholder
  kBinding_ValueArray = 1,   // a Value in the object's separate value array
  kBinding_Value = 2,        // a Value at the offset
  kBinding_TaggedObject = 3, // object word; bits 1-2 the kind, bit 0 uncounted
  kBinding_Object = 4,       // counted object pointer at a fixed native offset
  kBinding_Boolean = 5,
  kBinding_Int = 6,
  kBinding_UInt = 7,
  kBinding_Number = 8,
  kBinding_String = 9,       // counted string node, as a String Value holds it
  kBinding_NativeText = 10,  // pointer to constant text, read-only
  kBinding_Method = 11,
  kBinding_Getter = 12,
  kBinding_Setter = 13,
  kBinding_GetterSetter = 14,
};

// Built-in type codes of traits.
enum TypeCode : SInt32 {
  kTypeCode_None = 0,
  kTypeCode_Boolean = 1,
  kTypeCode_Int = 2,
  kTypeCode_UInt = 3,
  kTypeCode_Number = 4,
  kTypeCode_String = 5,
  kTypeCode_Namespace = 6,
  kTypeCode_Array = 7,
  kTypeCode_Date = 8,
  kTypeCode_Function = 9,
  kTypeCode_Vector = 11,
  kTypeCode_QName = 12,
  kTypeCode_XML = 13,
  kTypeCode_XMLList = 14,
  kTypeCode_Scope = 15,
  kTypeCode_Catch = 16,
};

// The description of one slot.
struct SlotEntry {
  enum : UInt32 {
    kReadOnly = 0x01,
    kAlwaysSet = 0x02,
    kUnmanaged = 0x10,  // no storage laid out, initialised or destroyed here
    kBindingShift = 5,
    kBindingMask = 0x1F << kBindingShift,
    kOffsetShift = 10,
    kOffsetBits = 17,
    kOffsetMask = 0x1FFFFu << kOffsetShift,
    kUnassigned = 0x1FFFF,
    // Descriptor words of native and script slots before binding/offset.
    kNativeSlotWord = 0x07fffc12,
    kScriptSlotWord = 0x07fffc02,
  };
  // The largest offset or index the descriptor holds.
  static constexpr UInt32 kMaxOffset = kUnassigned - 1;

  ScriptString Name;
  SInt32 Next;            // previous slot of the same name, -1 at the end
  UInt32 Descriptor;
  GcRef<NamespaceObject> pNamespace;
  GcRef<StaticTraits> pType;  // resolved type, null until known
  GcRef<GcObject> pThird;     // the creator's object (the loaded ABC file)
  UPInt Plain;                // the creator's word (the ABC trait)

  UInt32 GetBinding() const { return (Descriptor & kBindingMask) >> kBindingShift; }
  UInt32 GetOffset() const { return (Descriptor & kOffsetMask) >> kOffsetShift; }
  bool IsReadOnly() const { return (Descriptor & kReadOnly) != 0; }
  bool IsUnmanaged() const { return (Descriptor & kUnmanaged) != 0; }
  void SetBinding(UInt32 binding) {
    Descriptor = (Descriptor & ~kBindingMask) | ((binding << kBindingShift) & kBindingMask);
  }
  void SetOffset(UInt32 offset) {
    Descriptor = (Descriptor & ~kOffsetMask) | ((offset << kOffsetShift) & kOffsetMask);
  }
  // The slot's type, resolving it on first use; null when unknown.
  StaticTraits* GetType(VirtualMachine* vm);
};

// The slots of one traits: its own entries and a name map that also
// covers its ancestors' names.
class SlotTable {
 public:
  SlotTable() {}

  UInt32 GetBase() const { return mBase; }
  UInt32 GetOwnCount() const { return UInt32(mEntries.GetSize()); }
  // Ancestors' and own slots.
  UInt32 GetCount() const { return mBase + GetOwnCount(); }
  // Slot index i, searched from this table up the parent tables.
  SlotEntry* GetSlot(UInt32 index) const {
    if (index < mBase) return GetAncestorSlot(index);
    const UInt32 own = index - mBase;
    return own < GetOwnCount() ? const_cast<SlotEntry*>(&mEntries[own]) : nullptr;
  }
  SlotEntry* GetOwnSlot(UInt32 ownIndex) { return &mEntries[ownIndex]; }
  // Slot index i belongs to this table or to the root of the chain.
  bool IsOwnOrRoot(UInt32 index) const;
  // false: no slot has the name (a null one included); true: one may.
  bool MayHaveName(ScriptStringNode* name) const {
    return name && (mNameFilter & NameFilterBit(name->GetHash())) != 0;
  }
  // The newest slot index of the name, -1 when absent.
  SInt32 FindNewest(const ScriptString& name) const;
  SInt32 FindNewest(ScriptStringNode* name) const {
    if (!name) return -1;
    // Most hits are in the home slot; the filter then only serves misses.
    const SInt32 home = FindNewestInHomeSlot(name);
    if (home >= 0 || !MayHaveName(name)) return home;
    const NameNode* node = NameSet().GetWithHash(name->GetHash(), SameName{name});
    return node ? node->Second : -1;
  }
  // FindNewest when the name's map entry is in its home slot, else -1
  // (the name may still be further down the chain). name is not null.
  SInt32 FindNewestInHomeSlot(ScriptStringNode* name) const {
    const NameNode* node = NameSet().GetInHomeSlot(name->GetHash(), SameName{name});
    return node ? node->Second : -1;
  }

  // Appends an entry (its object pointers counted), chains it behind
  // older slots of the name; the new slot index, or -1 when out of memory
  // or past the largest index a descriptor holds.
  SInt32 Add(const ScriptString& name, const SlotEntry& descriptor);

  UInt32 GetLayoutStart() const { return mLayoutStart; }
  void SetLayoutStart(UInt32 start) { mLayoutStart = start; }
  UInt32 GetMemberCounter() const { return mMemberCounter; }
  UInt32 NextMemberNumber() { return mMemberCounter++; }

  // Whether a name in the map may be a number's text (see
  // MayBeNumericText); false means no number names a slot.
  bool MayHoldNumericNames() const { return mMayHoldNumericNames; }

 private:
  friend class TypeTraits;

  typedef VmStringHash<SInt32>::Node NameNode;
  struct SameName {
    const ScriptStringNode* Name;
    bool operator()(const NameNode& n) const { return n.First.GetNode() == Name; }
  };
  // The name map's set, for look-ups by node.
  VmStringHash<SInt32>::SetType& NameSet() const { return const_cast<VmStringHash<SInt32>&>(mNames).GetSet(); }

  // Every name given to an entry passes here.
  void NoteName(const ScriptString& name);
  // GetSlot of an index below this table's own slots.
  SlotEntry* GetAncestorSlot(UInt32 index) const;
  // The filter bit of a name's text hash.
  static UInt64 NameFilterBit(UInt32 hash) { return UInt64(1) << ((hash ^ (hash >> 7)) & 63); }

  UInt32 mBase = 0;
  const SlotTable* mpParent = nullptr;
  VmArray<SlotEntry> mEntries;
  VmStringHash<SInt32> mNames;
  // Invariant: the bit of every name in mNames is set (a clear bit: no
  // slot has the name); NoteName sets it.
  UInt64 mNameFilter = 0;
  bool mMayHoldNumericNames = false;
  UInt32 mLayoutStart = 0;
  UInt32 mMemberCounter = 0;
};

// The methods, getters and setters of a traits. An accessor takes two
// consecutive entries: getter, then setter.
class MethodTable : public NewOverrideBase {
 public:
  MethodTable(TypeTraits* owner, Heap* heap) : mpOwner(owner), mEntries(heap) {}

  TypeTraits* GetOwner() const { return mpOwner; }
  UInt32 GetCount() const { return UInt32(mEntries.GetCount()); }
  const Value& GetEntry(UInt32 index) const { return mEntries[index]; }
  // An Int value is an ABC method index and is stored as a MethodInd of
  // the owner. Method: one entry; getter and setter: a pair, the value at
  // index or index + 1. The index of the entry or pair; -1 when out of
  // memory.
  SInt32 AddEntry(const Value& v, UInt32 binding);
  void SetEntry(UInt32 index, const Value& v, UInt32 binding);
  // Copies of the other table's entries, appended.
  bool AppendFrom(const MethodTable& other);
  // The frame plan a direct call recorded for entry index, a MethodInd;
  // null when none is recorded.
  const AbcFramePlan* PeekCallPlan(UInt32 index) const {
    return index < mCallPlans.GetSize() ? mCallPlans[index] : nullptr;
  }
  // Records plan (of entry index's method body) for later calls; nothing
  // when out of memory.
  void SetCallPlan(UInt32 index, const AbcFramePlan* plan);
  // The Value of entry index as read from receiver: a MethodInd gives a
  // VTableIndClosure (parent flag when parent), a Thunk a ThunkClosure,
  // anything else a copy. Assigned to out.
  void GetMethodClosure(Value* out, UInt32 index, GcObject* receiver, bool parent) const;

  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) { ForEachCountedValue(&mEntries, collector, visitor); }

  // Visits the object of every counted, strong Value, the receiver for
  // closures.
  static void ForEachCountedValue(ValueArray* values, CycleCollector* collector, GcChildVisitor visitor);

 private:
  Value MakeEntry(const Value& v) const;

  TypeTraits* mpOwner;
  ValueArray mEntries;
  // By entry index, null past its end or where nothing is recorded; an
  // entry's plan goes when the entry is set. A plan lives as long as its
  // file, which the entry's declaring traits hold; those outlive the
  // table as its owner or the owner's ancestor.
  VmArray<const AbcFramePlan*> mCallPlans;
};

class TypeTraits : public GcObject {
 public:
  enum : UInt32 {
    kFlag_OwnPropertyAccess = 0x01,  // the class answers property access itself
    kFlag_Dynamic = 0x02,
    kFlag_Interface = 0x04,
    // With kFlag_OwnPropertyAccess: instances keep their public dynamic
    // properties in a table keyed by value (flash.utils.Dictionary). A
    // name that no slot has is read through the default GetProperty (the
    // slots, their FindDynamicProperty, the prototypes), stored by
    // AddDynamicProperty and deleted by DeleteProperty, whatever its kind
    // and without a conversion; so a number key needs no text.
    kFlag_KeyedTable = 0x08,
    kFlag_FromAbc = 0x10,
    kFlag_ClassSide = 0x20,
    kFlag_Final = 0x40,
    // Only with kFlag_OwnPropertyAccess: instances keep elements that
    // ScriptObject::GetElementQuickly and SetElementQuickly answer for
    // (Array, Vector).
    kFlag_ElementStorage = 0x80,
  };
  // Memory tag of instances.
  static constexpr UInt32 kInstanceStatId = 337;

  TypeTraits(VirtualMachine* vm, TypeTraits* parent, bool dynamic, bool final);
  ~TypeTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  virtual bool IsGlobal() const { return false; }
  // IsGlobal(), which a traits class answers once and for all, asked once.
  bool IsGlobalKept() const {
    if (mGlobalState == 0) mGlobalState = IsGlobal() ? 2 : 1;
    return mGlobalState == 2;
  }
  // IsGlobal() was asked (IsGlobalKept) and answered false.
  bool IsKnownNotGlobal() const { return mGlobalState == 1; }
  virtual ScriptString GetName() const = 0;
  virtual ScriptString GetQualifiedName(bool dotted) const = 0;
  virtual UInt32 GetInstanceSize() const { return mInstanceSize; }
  virtual LoadedAbcFile* GetAbcFile() const { return nullptr; }
  virtual ClassDomain* GetDomain() const;
  virtual bool InitSlotDefaults(ScriptObject* object) {
    (void)object;
    return true;
  }
  virtual const void* GetClassInfo() const { return nullptr; }
  virtual void EnsureClassObject() {}

  VirtualMachine* GetVM() const { return mpVM; }
  // Unique among the traits the VM ever made (from 1): property caches
  // name traits by it, so a dead traits' address reused is no match.
  UInt64 GetId() const { return mId; }
  UInt32 GetFlags() const { return mFlags; }
  void SetFlags(UInt32 flags) {
    mFlags = flags;
    mTableState = 0;
  }
  bool IsDynamic() const { return (mFlags & kFlag_Dynamic) != 0; }
  bool IsInterface() const { return (mFlags & kFlag_Interface) != 0; }
  bool IsClassSide() const { return (mFlags & kFlag_ClassSide) != 0; }
  bool IsFinal() const { return (mFlags & kFlag_Final) != 0; }
  bool HandlesPropertyAccess() const { return (mFlags & kFlag_OwnPropertyAccess) != 0; }
  bool HasKeyedTable() const { return (mFlags & kFlag_KeyedTable) != 0; }
  bool KeepsElements() const {
    AMB_ASSERT(!(mFlags & kFlag_ElementStorage) || HandlesPropertyAccess());
    return (mFlags & kFlag_ElementStorage) != 0;
  }
  SInt32 GetTypeCode() const { return mTypeCode; }
  void SetTypeCode(SInt32 code) {
    mTypeCode = code;
    mTableState = 0;
  }
  // The quick text paths' test of the traits alone: kTable_Texts when
  // instances keep public texts in their dynamic table (they answer no
  // access themselves, are no XML or XMLList instances and no global
  // object), kTable_Dynamic when they are dynamic; with kTable_Known.
  enum : UInt8 { kTable_Texts = 1, kTable_Dynamic = 2, kTable_Known = 4 };
  UInt8 GetTableState() const {
    if (!(mTableState & kTable_Known)) mTableState = TableStateNow();
    AMB_ASSERT(mTableState == TableStateNow());
    return mTableState;
  }
  // Instance-side traits with this type code.
  bool IsInstanceOfType(SInt32 code) const { return mTypeCode == code && !IsClassSide(); }
  // The collector marks a parent it has given its count back by bit 0
  // while it frees a cycle; readers during that sweep see the pointer.
  TypeTraits* GetParent() const { return reinterpret_cast<TypeTraits*>(reinterpret_cast<UPInt>(mpParent) & ~UPInt(1)); }
  void SetParent(TypeTraits* parent);
  void SetInstanceSize(UInt32 size) { mInstanceSize = size; }
  Heap* GetHeap() const { return mpHeap; }
  ValueArray& GetValueArray() { return mValues; }

  // The class object, made on first use (can stay null).
  ClassObject* GetClassObject();
  ClassObject* PeekClassObject() const {
    return reinterpret_cast<ClassObject*>(reinterpret_cast<UPInt>(mpClassObject) & ~UPInt(1));
  }
  // Takes over the caller's reference.
  void AdoptClassObject(ClassObject* classObject);

  // Slots.
  SlotTable& GetSlots() { return mSlots; }
  const SlotTable& GetSlots() const { return mSlots; }
  SlotEntry* GetSlot(UInt32 index) const { return mSlots.GetSlot(index); }
  // A native-field slot (unmanaged storage). Takes over the caller's
  // namespace reference. The slot index; -1 when it cannot be added (the
  // offset does not fit the descriptor, or out of memory).
  SInt32 AddSlot(const ScriptString& name, NamespaceObject* ns, StaticTraits* type, UInt32 binding, UInt32 offset,
                 bool readOnly);
  // A slot without a type whose storage LayOutSlots assigns.
  SInt32 AddScriptSlot(const ScriptString& name, NamespaceObject* ns, UInt32 binding, UInt32 offset, bool readOnly);
  // The matching slot (protected: any protected; private: the same
  // object; other kinds: the same URI) or null. object may adjust it.
  SlotEntry* FindSlotInNamespace(const ScriptString& name, const NamespaceObject* ns, SInt32* indexOut,
                                 ScriptObject* object);
  // The slot a multiname names, trying a set's namespaces in order; null
  // when none matches or the name cannot become a string (an exception
  // may then be pending).
  // Both searches pass over the statics of a base class on class-side
  // traits: they live in the base's class object (a subclass's class
  // object only has storage for them). The root's members, which every
  // class object has (prototype, length, ...), stay visible.
  SlotEntry* FindSlot(const Multiname& name, SInt32* indexOut, ScriptObject* object);
  // FindSlot with the name's text as GetNameString gives it.
  SlotEntry* FindSlotNamed(const Multiname& name, const ScriptString& text, SInt32* indexOut, ScriptObject* object);
  // On class-side traits: the name is a static of a base class (not the
  // root's), which FindSlot hides; a read of it through the subclass is a
  // ReferenceError rather than a missing dynamic property.
  bool IsHiddenBaseStatic(const Multiname& name);
  // Offsets for the laid-out slots from the layout start on; sets the
  // instance size. false when an offset does not fit the descriptor (a
  // VerifyError is raised).
  bool LayOutSlots(UInt32 start);
  // Clears the storage of the reference-holding slots of object.
  void InitInstanceSlots(ScriptObject* object);
  // Destroys the slot values of object, last slot first.
  void DestroyInstanceSlots(ScriptObject* object);
  // The collector's visit of object's slot values.
  void ForEachSlotChild(ScriptObject* object, CycleCollector* collector, GcChildVisitor visitor);

  // Method table.
  MethodTable* GetMethodTable();
  MethodTable* PeekMethodTable() const { return mpMethodTable; }
  // Adds or updates a method (11), getter (12) or setter (13). false when
  // a data slot of that namespace holds the name, or out of memory.
  bool AddMethod(const ScriptString& name, NamespaceObject* ns, const Value& v, UInt32 binding);
  // Makes this traits answer every member of iface under the interface's
  // namespaces. false with VerifyError kError_InterfaceMemberMissing pending
  // when a member is missing and iface is no interface.
  bool BindInterfaceMembers(LoadedAbcFile* file, InstanceTraits* iface);

  // ABC members: the traits at the given indices of the file's trait
  // table (slots with and without ids, then methods and accessors); the
  // slots are then laid out from layoutStart. false with an exception
  // pending.
  bool AddAbcTraits(const UInt32* traitIndices, UInt32 count, LoadedAbcFile* file, UInt32 layoutStart);

  // Native members (registration records). VerifyError kError_IllegalOverride
  // when the traits refuse the member.
  bool AddNativeMethod(const NativeClassRecord* classRecord, const NativeMethodRecord* record);
  bool AddNativeField(const NativeFieldRecord* record);
  // isPrototypeOf, hasOwnProperty, propertyIsEnumerable, prototype,
  // length and toString; the layout start moves past them.
  bool AddStandardMembers();

 protected:
  TypeTraits(const TypeTraits&) = delete;
  TypeTraits& operator=(const TypeTraits&) = delete;

  void PublicAlias(const ScriptString& name, const NamespaceObject* ns, const Value& v, UInt32 binding);
  // The slot chain of the name from start, without base-class statics.
  SlotEntry* SearchVisible(SInt32 start, const NamespaceObject* ns, SInt32* indexOut) const;
  // FindSlot past its common case (see there).
  SlotEntry* FindSlotGeneral(const Multiname& name, SInt32* indexOut, ScriptObject* object);
  // The number of ancestors of traits (0 for a root or null).
  static UInt32 DepthOf(const TypeTraits* traits);
  // How derived the class is that declares the member in slot index of
  // these traits: the depth of the traits whose slots hold it, or, for a
  // method or accessor, of the class whose implementation the method
  // table holds, whichever is deeper.
  UInt32 MemberDepth(const SlotEntry* slot, UInt32 index) const;
  // FindSlot's search from the name's newest slot index; adjusting, when
  // set, is the global object whose slots the answer is adjusted for.
  SlotEntry* SearchNamed(const Multiname& name, SInt32 newest, const ScriptString& text, ScriptObject* adjusting,
                         SInt32* index) const;

  UInt8 TableStateNow() const {
    const bool xml = (mTypeCode == kTypeCode_XML || mTypeCode == kTypeCode_XMLList) && !IsClassSide();
    const bool texts = !HandlesPropertyAccess() && !xml && !IsGlobalKept();
    return UInt8(kTable_Known | (texts ? kTable_Texts : 0) | (IsDynamic() ? kTable_Dynamic : 0));
  }

  VirtualMachine* mpVM;
  UInt64 mId;
  SlotTable mSlots;
  UInt32 mInstanceSize = 0;
  mutable UInt8 mGlobalState = 0;  // 0 not asked yet, 1 not global, 2 global
  // Invariant: with kTable_Known set it equals TableStateNow() (the
  // setters of the flags and the type code clear it).
  mutable UInt8 mTableState = 0;
  UInt32 mFlags = 0;
  SInt32 mTypeCode = kTypeCode_None;
  ClassObject* mpClassObject = nullptr;  // counted
  TypeTraits* mpParent = nullptr;        // counted
  MethodTable* mpMethodTable = nullptr;  // owned
  ValueArray mValues;
  Heap* mpHeap;
};

// The class side of a class: describes the class object.
class StaticTraits : public TypeTraits {
 public:
  // Without parent and slots: class side, no instance traits, the class
  // object of Class when it exists.
  explicit StaticTraits(VirtualMachine* vm);
  // Base traits of the parent; without a parent the six standard members
  // are added.
  StaticTraits(VirtualMachine* vm, StaticTraits* parent);
  // From a class record: parent from the record's parent type, standard
  // members without a parent, then static fields and static methods.
  StaticTraits(VirtualMachine* vm, const NativeClassRecord* record);
  ~StaticTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  ScriptString GetName() const override;
  ScriptString GetQualifiedName(bool dotted) const override;
  void EnsureClassObject() override;

  // The class's coercion of v into out; false when v is not acceptable.
  virtual bool Coerce(const Value& v, Value* out) { return CoerceDefault(v, out); }
  bool CoerceDefault(const Value& v, Value* out);

  InstanceTraits* GetInstanceTraits() const { return mpInstanceTraits; }
  // Counted; copies the interface flag.
  void SetObjectTraits(InstanceTraits* traits);
  // This class is other, a base of it, or implemented by it.
  bool IsSubtypeOf(StaticTraits* other);
  // Walks from this class along the parents: reaches target, or a class
  // whose instance traits implement target's.
  bool InheritsOrImplements(StaticTraits* target);

 private:
  InstanceTraits* mpInstanceTraits = nullptr;  // counted
};

// The traits of the instances of a class.
class InstanceTraits : public TypeTraits {
 public:
  // Takes over the caller's reference to nameNamespace.
  InstanceTraits(VirtualMachine* vm, TypeTraits* parent, bool dynamic, bool final, NamespaceObject* nameNamespace);
  ~InstanceTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  ScriptString GetQualifiedName(bool dotted) const override;

  // A new instance into out (raw storage: out holds nothing counted).
  virtual void MakeInstance(Value* out);
  // A new instance of derived (these traits or traits that derive from
  // them) in derived's instance memory, of the object these traits make;
  // out as for MakeInstance. The default is a plain instance.
  virtual void MakeInstanceOf(InstanceTraits* derived, Value* out);
  virtual void RunInstanceInitializer(const Value& receiver, UInt32 argc, Value* argv);
  virtual bool ImplementsInterface(const InstanceTraits* iface) const {
    (void)iface;
    return false;
  }
  // These traits as the traits of a built-in class; null for others.
  virtual const ObjectTraits* AsObjectTraits() const { return nullptr; }
  // false with an exception pending when an interface cannot be bound.
  virtual bool BindInterfaces(LoadedAbcFile* file, TypeTraits* target) {
    (void)file;
    (void)target;
    return true;
  }

  NamespaceObject* GetNameNamespace() const { return mpNameNamespace; }
  // GetInstanceSize bytes of VM heap (tag 337), uninitialised; null when
  // out of memory.
  void* AllocInstanceMemory();
  // This traits or an ancestor is target, or implements it.
  bool InheritsOrImplements(const InstanceTraits* target) const;

 protected:
  NamespaceObject* mpNameNamespace;  // counted
};

// The instance traits of a built-in class, from its class record.
class ObjectTraits : public InstanceTraits {
 public:
  // Parent from the record's parent type, then instance fields and
  // methods, the interface flag and the interface names (bound at once).
  ObjectTraits(VirtualMachine* vm, const NativeClassRecord* record);
  // With a given parent (null: none), the record's fields and methods
  // added the same way.
  ObjectTraits(VirtualMachine* vm, const NativeClassRecord* record, TypeTraits* parent);
  ~ObjectTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  ScriptString GetName() const override;
  bool ImplementsInterface(const InstanceTraits* iface) const override;
  const ObjectTraits* AsObjectTraits() const override { return this; }
  bool BindInterfaces(LoadedAbcFile* file, TypeTraits* target) override;

  const NativeClassRecord* GetRecord() const { return mpRecord; }
  UInt32 GetInterfaceCount() const { return UInt32(mInterfaces.GetSize()); }
  const Multiname& GetInterfaceName(UInt32 i) const { return mInterfaces[i]; }

 private:
  void Build(const NativeClassRecord* record);

  const NativeClassRecord* mpRecord;
  VmArray<Multiname> mInterfaces;
};

// Instance traits made at run time under a name (activations, catch
// scopes, applied Vector types).
class GeneratedObjectTraits : public InstanceTraits {
 public:
  // Takes over the caller's reference to nameNamespace.
  GeneratedObjectTraits(VirtualMachine* vm, const ScriptString& name, NamespaceObject* nameNamespace,
                        TypeTraits* parent, bool dynamic, bool final);
  ~GeneratedObjectTraits() override;

  ScriptString GetName() const override { return mName; }
  UInt32 GetInstanceSize() const override;
  void MakeInstance(Value* out) override;

 private:
  ScriptString mName;
};

// The types of null and undefined: no instances; their class object is
// Object's (or the one given).
class NullTraits : public ObjectTraits {
 public:
  NullTraits(VirtualMachine* vm, const NativeClassRecord* record, ClassObject* classObject = nullptr);
  // No instance: a null object.
  void MakeInstance(Value* out) override { out->InitNull(); }
};

// An instance size for a native object of size bytes: rounded up to 16,
// where laid-out Value slots may start.
constexpr UInt32 RoundInstanceSize(UPInt size) { return UInt32((size + 15) & ~UPInt(15)); }

// Placement of objects of instance size bytes: a shorter size is raised
// to the C++ object's own.
inline UInt32 AtLeast(UInt32 size, UPInt objectSize) { return size < objectSize ? UInt32(objectSize) : size; }

// Checked downcasts: every traits class that is not class side derives
// from InstanceTraits, every class-side one from StaticTraits.
inline InstanceTraits* AsInstanceTraits(TypeTraits* t) {
  return t && !t->IsClassSide() ? static_cast<InstanceTraits*>(t) : nullptr;
}
inline const InstanceTraits* AsInstanceTraits(const TypeTraits* t) {
  return t && !t->IsClassSide() ? static_cast<const InstanceTraits*>(t) : nullptr;
}
inline StaticTraits* AsStaticTraits(TypeTraits* t) {
  return t && t->IsClassSide() ? static_cast<StaticTraits*>(t) : nullptr;
}

}  // namespace AS3

template <>
struct IsRelocatable<AS3::SlotEntry> : std::true_type {};
template <>
struct IsRelocatable<AS3::Multiname> : std::true_type {};

}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_TRAITS_H
