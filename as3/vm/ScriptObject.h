// Script objects: the base of every ActionScript object. An object
// points to its traits, which describe its fixed slots (stored in the
// object's own memory behind its fields), and owns an optional table of
// dynamic properties. ScriptInstance is the plain instance; ClassObject
// the class (constructor) object with its prototype. Objects are placed
// in instance-size blocks of the VM heap and freed through whichever
// heap owns them. Main thread only.
#ifndef AMBREL_AS3_VM_SCRIPTOBJECT_H
#define AMBREL_AS3_VM_SCRIPTOBJECT_H

#include <cstring>

#include "as3/vm/PropertyRef.h"
#include "as3/vm/Traits.h"

namespace Ambrel {
namespace AS3 {

struct AbcFramePlan;
class LoadedAbcFile;
class ClassObject;
class FunctionObjectBase;

// An entry of the dynamic-property table.
struct DynamicProperty {
  enum : UInt8 { kNotEnumerable = 0x01 };
  UInt8 Flags;
  ScriptString Name;
  CountedValue Val;
};

struct DynamicPropertyHash {
  UPInt operator()(const DynamicProperty& p) const { return p.Name.GetHash(); }
};
struct DynamicPropertyEqual {
  bool operator()(const DynamicProperty& a, const DynamicProperty& b) const {
    return a.Name.GetNode() == b.Name.GetNode();
  }
};
// Positions of the table are its slots; emptied slots stay in place. The
// table notes whether a name it ever held may be a number's text, so that
// a lookup by a number needs no text when none is.
class DynamicPropertyTable : public VmHashSet<DynamicProperty, DynamicPropertyHash, DynamicPropertyEqual> {
 public:
  bool MayHoldNumericNames() const { return mMayHoldNumericNames; }
  void NoteNumericName() { mMayHoldNumericNames = true; }

 private:
  bool mMayHoldNumericNames = false;
};

// Values that ExecuteValue can call: the method and function kinds; a
// null object is not callable.
bool IsCallableValue(const Value& v);

// What another subsystem attaches to an object: told when it dies.
class NativeLink {
 public:
  virtual ~NativeLink() {}
  // The object dies; the link is not used afterwards.
  virtual void OnScriptObjectDestroyed(UPInt key, class ScriptObject* object) = 0;
  UPInt State[3] = {0, 0, 0};
};
struct NativeLinkRecord {
  UPInt Key;
  NativeLink* pLink;
};

// Flags of AddDynamicProperty.
enum : UInt32 { kDynamicFlag_NotEnumerable = 2 };

class ScriptObject : public GcObject {
 public:
  // Counts the traits.
  explicit ScriptObject(TypeTraits* traits);
  ~ScriptObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // The object protocol. Fixed slot or dynamic property; ReferenceError
  // kError_CannotCreateProperty when it cannot be added. false when it failed
  // (an exception may be pending).
  virtual bool SetProperty(const Multiname& name, const Value& v);
  // Full lookup; false when not found (no exception) or the read failed.
  // out is raw storage.
  virtual bool GetProperty(const Multiname& name, Value* out);
  virtual void GetDynamicValueAt(UPInt position, Value* out);
  virtual bool DeleteProperty(const Multiname& name);
  // Nothing in the base.
  virtual void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv);
  virtual void InitInstance(UInt32 argc, Value* argv);
  virtual void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) = 0;
  virtual void OnConstructed(bool hostFlag) { (void)hostFlag; }
  virtual void AddDynamicProperty(const Value& name, const Value& v, UInt32 flags);
  virtual void GetDynamicNameAt(Value* out, UPInt index);
  virtual UPInt NextDynamicIndex(UPInt index);
  virtual void GetDynamicValue(Value* out, UPInt index);
  virtual void FindDynamicProperty(PropertyRef* out, const Multiname& name);
  // For objects whose traits keep a keyed table (TypeTraits::HasKeyedTable)
  // and a numeric key (Int, UInt or Number): the cell that
  // FindDynamicProperty finds for the public name of key, or null.
  virtual Value* FindKeyedCell(const Value& key);
  // Indexed access without a name, for objects whose traits keep
  // elements (TypeTraits::KeepsElements): what GetProperty and
  // SetProperty by the name of index (public, no attribute; index below
  // 4294967295) would do. GetElementQuickly copies an element it holds
  // into out (raw storage) and runs no script code; SetElementQuickly
  // stores v with the conversion and the errors of SetProperty (true also
  // when it raised). false, with nothing done, where the name must
  // answer: holes, indices past the length, and every object of the base.
  virtual bool GetElementQuickly(UInt32 index, Value* out) {
    (void)index;
    (void)out;
    return false;
  }
  virtual bool SetElementQuickly(UInt32 index, const Value& v) {
    (void)index;
    (void)v;
    return false;
  }
  // The element count that a length getter marked kMethod_ElementCount
  // answers for this object, into out; false (the getter must run) for
  // every object of the base.
  virtual bool GetElementCountQuickly(UInt32* out) {
    (void)out;
    return false;
  }
  // TypeTraits::FindSlot asks objects of global traits only: the others
  // keep this default.
  virtual SlotEntry* AdjustSlot(SlotEntry* slot, const ScriptString& name, const NamespaceObject* ns,
                                SInt32* indexOut) {
    (void)name;
    (void)ns;
    (void)indexOut;
    return slot;
  }
  // The separate value array of binding-1 slots (global and scope
  // objects); null for the others.
  virtual ValueArray* GetSlotValues() { return nullptr; }

  // The scope a function closed over (searched after its prototypes);
  // null for objects that are no functions.
  virtual const ValueArray* GetSavedScope() const { return nullptr; }
  // This object as a function object; null for the others.
  virtual FunctionObjectBase* AsFunctionObject() { return nullptr; }

  // Reads a slot of this object: the method table is always the traits',
  // a method gives a closure, a getter runs with this object as this.
  // out is raw storage.
  bool ReadSlot(SlotEntry* slot, Value* out);

  // Stores the default values of the ABC slot and const traits into this
  // object's slots (read-only ones included). false with an exception
  // pending.
  bool InitAbcSlotDefaults(TypeTraits* traits, LoadedAbcFile* file, const UInt32* traitIndices, UInt32 count);

  // Fields.
  TypeTraits* GetTraits() const { return reinterpret_cast<TypeTraits*>(reinterpret_cast<UPInt>(mpTraits) & ~UPInt(1)); }
  VirtualMachine* GetVM() const { return GetTraits()->GetVM(); }
  DynamicPropertyTable* GetDynamicTable() const { return mpDynamic; }
  ScriptString GetClassName() const { return GetTraits()->GetName(); }
  void AttachNativeLink(UPInt key, NativeLink* link);

  // The address of a slot's storage at a byte offset.
  UInt8* GetSlotAddress(UInt32 offset) { return reinterpret_cast<UInt8*>(this) + offset; }
  // The storage at a byte offset as a T; offsets need not be aligned for T.
  template <typename T>
  T LoadSlotAt(UInt32 offset) {
    T v;
    std::memcpy(&v, GetSlotAddress(offset), sizeof v);
    return v;
  }
  template <typename T>
  void StoreSlotAt(UInt32 offset, T v) {
    std::memcpy(GetSlotAddress(offset), &v, sizeof v);
  }

  // Dynamic properties by interned name; flags 2: not enumerable.
  bool AddDynamicPropertyByString(const ScriptString& name, const Value& v, UInt32 flags);
  // The same for a name the table is known not to hold (no search).
  bool AddAbsentDynamicProperty(const ScriptString& name, const Value& v, UInt32 flags);
  bool DeleteDynamicProperty(const Multiname& name);
  bool DeleteDynamicText(const ScriptString& name);
  // Borrowed cell of a dynamic property; null when absent.
  Value* FindDynamicValue(const ScriptString& name) { return FindDynamicValueOfNode(name.GetNode()); }
  // The same by the interned name's node (null: absent), with no count.
  Value* FindDynamicValueOfNode(ScriptStringNode* name) {
    if (!mpDynamic || !name) return nullptr;
    DynamicProperty* p =
        mpDynamic->GetWithHash(name->GetHash(), [name](const DynamicProperty& d) { return d.Name.GetNode() == name; });
    return p ? &p->Val : nullptr;
  }
  // Borrowed cell of the dynamic property at a table position when that
  // entry carries the interned name; null otherwise.
  Value* GetDynamicCellAt(UPInt position, const ScriptStringNode* name) const {
    const DynamicPropertyTable::Entry* e = mpDynamic ? mpDynamic->GetEntryAt(position) : nullptr;
    if (!e || e->IsEmpty() || e->Value.Name.GetNode() != name) return nullptr;
    return const_cast<CountedValue*>(&e->Value.Val);
  }
  // The table position of a cell of this object's dynamic table; false
  // for any other cell.
  bool GetDynamicPosition(const Value* cell, UPInt* positionOut) const;

  // Property resolution on this object: fixed slots, dynamic properties
  // (unless the mode skips them), then the prototype chain.
  void FindProperty(PropertyRef* out, const Multiname& name, PropertyLookupMode mode);

  // The default value with a hint (0 none, 1 Number, 2 String): out
  // receives what "toString" / "valueOf" returned; unchanged when neither
  // is callable. An exception may be left pending.
  void ToPrimitive(Value* out, UInt32 hint);

  // An instance of XML, XMLList or QName (instance traits with that type
  // code).
  bool IsOfTypeCode(SInt32 code) const { return GetTraits()->IsInstanceOfType(code); }

 protected:
  TypeTraits* mpTraits;                // counted; bit 0: held without a count
  DynamicPropertyTable* mpDynamic = nullptr;
  NativeLinkRecord* mpNativeLink = nullptr;

 private:
  bool EnsureDynamicTable();
};

// The plain instance: fixed slots behind the object fields.
class ScriptInstance : public ScriptObject {
 public:
  // Counts the traits and clears the storage of its slots.
  explicit ScriptInstance(TypeTraits* traits);
  ~ScriptInstance() override;
  // TypeError kError_NotAConstructor.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
};

// The object of Function and ThunkFunction Values: the two calls that
// ExecuteValue makes of it and its declared parameter count. The
// Function class library derives its function objects from it.
class FunctionObjectBase : public ScriptInstance {
 public:
  explicit FunctionObjectBase(TypeTraits* traits) : ScriptInstance(traits) {}
  FunctionObjectBase* AsFunctionObject() override { return this; }
  // Calls with thisValue; the result is assigned to result.
  virtual void Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) = 0;
  // Calls and leaves the result on the operand stack; nothing is pushed
  // when constructing or when an exception is pending.
  virtual void ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) = 0;
  // The number of declared parameters.
  virtual UInt32 GetLength() const { return 0; }
  // The ABC method a call of the function runs, with the file that has
  // it (borrowed); false for functions that run native code.
  virtual bool GetAbcMethod(LoadedAbcFile** file, UInt32* methodIndex) const {
    (void)file;
    (void)methodIndex;
    return false;
  }
  // The frame plan of that method's body once a direct call has recorded
  // it; null before. The method and its file never change for a function,
  // and its traits hold the file, so the plan lives as long as the
  // function. The saved scope (GetSavedScope) is recorded with it: a
  // function's scope array stays at one address while it lives.
  const AbcFramePlan* PeekCallPlan() const { return mpCallPlan; }
  const ValueArray* PeekCallScope() const { return mpCallScope; }
  void SetCallPlan(const AbcFramePlan* plan) {
    mpCallPlan = plan;
    mpCallScope = GetSavedScope();
  }

 private:
  const AbcFramePlan* mpCallPlan = nullptr;
  const ValueArray* mpCallScope = nullptr;
};

// The class object of a class; its traits are the class-side traits.
class ClassObject : public ScriptObject {
 public:
  // Becomes the class object of traits' instance traits, which take over
  // the creation count.
  explicit ClassObject(StaticTraits* traits);
  ~ClassObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // One argument: coercion to the class (TypeError kError_CoercionFailed);
  // other counts RangeError kError_CoercionArgumentCount.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // MakeInstance, PrepareInstance, OnConstructed, RunConstructor.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;

  virtual bool PrepareInstance(const Value& object) {
    (void)object;
    return true;
  }
  virtual void RunConstructor(const Value& object, UInt32 argc, Value* argv);
  // The applied class of a type application; this class in the base.
  virtual ClassObject* ApplyType(UInt32 argc, Value* argv);
  virtual void InitPrototype(ScriptObject* prototype);
  // A new plain object with one count for the caller; null when out of
  // memory.
  virtual ScriptObject* MakePrototype();
  // The function value (out is assigned) that stands for owner's native
  // method on owner's prototype: the Function class makes a bound native
  // function. false when this class makes none.
  virtual bool MakeMethodFunction(ClassObject* owner, const NativeMethodRecord* record, Value* out);

  StaticTraits* GetStaticTraits() const { return static_cast<StaticTraits*>(GetTraits()); }
  InstanceTraits* GetInstanceTraits() const { return GetStaticTraits()->GetInstanceTraits(); }
  // The collector may hold the field uncounted (bit 0).
  ClassObject* GetParentClass() const {
    return reinterpret_cast<ClassObject*>(reinterpret_cast<UPInt>(mpParentClass) & ~UPInt(1));
  }
  // Made and initialised on first request; null when out of memory.
  ScriptObject* GetPrototype();
  // The prototype once made; null before.
  ScriptObject* PeekPrototype() const {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<UPInt>(mpPrototype) & ~UPInt(1));
  }
  // Replaces the prototype (a reference added).
  void SetPrototype(ScriptObject* prototype);
  void AddConstructorProperty(ScriptObject* prototype);
  void AddPrototypeMethods(ScriptObject* prototype);
  // "[class Name]"; invalid when out of memory.
  ScriptString GetStringForm() const;

 protected:
  ClassObject* mpParentClass = nullptr;  // counted
  ScriptObject* mpPrototype = nullptr;   // counted
};

// A class object with static slots (classes made from ABC).
class SlottedClassObject : public ClassObject {
 public:
  explicit SlottedClassObject(StaticTraits* traits);
  ~SlottedClassObject() override;
  bool PrepareInstance(const Value& object) override;
  void InitPrototype(ScriptObject* prototype) override;
};

// A class object for which calling the class constructs.
class CallConstructsClassObject : public ClassObject {
 public:
  explicit CallConstructsClassObject(StaticTraits* traits) : ClassObject(traits) {}
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
};

// The object of a Value of kinds Object to ThunkFunction as a script
// object; Namespace Values and null give null.
inline ScriptObject* GetScriptObject(const Value& v) {
  const UInt32 k = UInt32(v.GetKind());
  // These kinds keep their object in word 2.
  return (k >= UInt32(ValueKind::Object) && k <= UInt32(ValueKind::ThunkFunction))
             ? static_cast<ScriptObject*>(v.mPayload.pObject)
             : nullptr;
}

// A slot word of binding 3 as a Value (raw storage) that holds its own
// count: bits 1-2 the kind, bit 0 (held without a count) ignored.
inline void InitFromTaggedWord(Value* out, UPInt word) {
  GcObject* object = reinterpret_cast<GcObject*>(word & ~UPInt(7));
  if (!object) {
    out->InitNull();
    return;
  }
  static const ValueKind kKinds[4] = {ValueKind::Object, ValueKind::Class, ValueKind::Function,
                                      ValueKind::Namespace};
  out->InitObjectKind(kKinds[(word >> 1) & 3], object);
}

// A QName object: a local name and a namespace. The QName class adds
// its behaviour; the VM reads the two parts.
class QNameObject : public ScriptInstance {
 public:
  explicit QNameObject(TypeTraits* traits) : ScriptInstance(traits) {}
  ~QNameObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  ScriptString LocalName;
  GcRef<NamespaceObject> pNamespace;  // null: any namespace
};

// Values that hold a QName, XML or XMLList object (class-side traits never
// count).
bool IsQNameValue(const Value& v);
bool IsXMLObject(const ScriptObject* object);
bool IsXMLListObject(const ScriptObject* object);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_SCRIPTOBJECT_H
