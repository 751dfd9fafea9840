// Script objects, plain instances and class objects: the object
// protocol (slots and dynamic properties by multiname, enumeration,
// call and construction), the object's default value, prototypes and the
// construction sequence of class objects.
#include "as3/vm/ScriptObject.h"

#include "as3/vm/Conversions.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {


// A class object is seen as a Class Value, any other object as an Object.
void AssignSelf(ScriptObject* object, Value* out) {
  if (object->GetTraits()->IsClassSide())
    out->AssignClass(object);
  else
    out->AssignObject(object);
}

template <typename T>
T* Untagged(T* p) {
  return reinterpret_cast<T*>(reinterpret_cast<UPInt>(p) & ~UPInt(1));
}

// Lookup predicate of the dynamic table: interned names compare by node.
struct SameName {
  ScriptStringNode* pNode;
  bool operator()(const DynamicProperty& p) const { return p.Name.GetNode() == pNode; }
};

}  // namespace

// ScriptObject - callable values

bool IsCallableValue(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Thunk:
    case ValueKind::MethodInd:
    case ValueKind::VTableInd:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      return true;
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
      return v.GetObject() != nullptr;
    default:
      return false;
  }
}

// ScriptObject - State and lifecycle

ScriptObject::ScriptObject(TypeTraits* traits) : GcObject(traits->GetVM()->GetCollector()), mpTraits(traits) {
  traits->AddRef();
}

ScriptObject::~ScriptObject() {
  if (mpNativeLink) {
    NativeLinkRecord* record = mpNativeLink;
    mpNativeLink = nullptr;
    if (NativeLink* link = record->pLink) {
      link->State[0] = link->State[1] = link->State[2] = 0;
      link->OnScriptObjectDestroyed(record->Key, this);
    }
    record->pLink = nullptr;
    Memory::Free(record);
  }
  if (mpDynamic) {
    // Detached first: releasing a value may run other destructors.
    DynamicPropertyTable* table = mpDynamic;
    mpDynamic = nullptr;
    table->~DynamicPropertyTable();
    Memory::Free(table);
  }
  ReleaseField(&mpTraits);
}

void ScriptObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  if (mpDynamic) {
    for (DynamicPropertyTable::Iterator it = mpDynamic->begin(); it != mpDynamic->end(); ++it) {
      Value& v = it->Val;
      if (v.HoldsReference() && !v.IsWeak()) v.ForEachChild(collector, visitor);
    }
  }
  GetTraits()->ForEachSlotChild(this, collector, visitor);
  if (mpTraits && !IsUncounted(mpTraits)) visitor(collector, reinterpret_cast<GcObjectRoot**>(&mpTraits));
}

void ScriptObject::AttachNativeLink(UPInt key, NativeLink* link) {
  if (!mpNativeLink) {
    mpNativeLink = static_cast<NativeLinkRecord*>(Memory::Alloc(sizeof(NativeLinkRecord)));
    if (!mpNativeLink) return;
  }
  mpNativeLink->Key = key;
  mpNativeLink->pLink = link;
}

// ScriptObject - The object protocol

bool ScriptObject::SetProperty(const Multiname& name, const Value& v) {
  VirtualMachine* vm = GetVM();
  const bool wasPending = vm->IsExceptionPending();
  CountedValue self;
  self.AssignObject(this);
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, self, name, PropertyLookupMode::OwnOnly);
  if (ref.IsFound() && !ref.IsScopePrototype()) {
    if (ref.IsObject()) return false;
    if (ref.IsDynamicCell()) {
      ref.GetDynamicCell()->Assign(v);
      return true;
    }
    return vm->WriteSlot(ref.GetSlot(), v, ref.This, nullptr);
  }
  if (!wasPending && vm->IsExceptionPending()) return false;
  if (GetTraits()->IsDynamic() && name.ContainsNamespace(vm->GetPublicNamespace())) {
    AddDynamicProperty(name.GetName(), v, 0);
    return wasPending || !vm->IsExceptionPending();
  }
  vm->ThrowReferenceError(kError_CannotCreateProperty);
  return false;
}

bool ScriptObject::GetProperty(const Multiname& name, Value* out) {
  out->InitUndefined();
  VirtualMachine* vm = GetVM();
  CountedValue self;
  self.AssignObject(this);
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, self, name, PropertyLookupMode::Full);
  if (!ref.IsFound()) return false;
  CountedValue result;
  if (!ref.GetValue(vm, &result, false, &name)) return false;
  Value::Swap(out, &result);
  return true;
}

void ScriptObject::GetDynamicValueAt(UPInt position, Value* out) {
  const DynamicPropertyTable::Entry* e = mpDynamic ? mpDynamic->GetEntryAt(position) : nullptr;
  if (!e || e->IsEmpty()) {
    out->SetUndefined();
    return;
  }
  out->Assign(e->Value.Val);
  out->MakeStrong();
}

bool ScriptObject::DeleteProperty(const Multiname& name) {
  if (!GetTraits()->IsDynamic()) return false;
  return DeleteDynamicProperty(name);
}

void ScriptObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  (void)out;
  (void)argc;
  (void)argv;
}

void ScriptObject::InitInstance(UInt32 argc, Value* argv) {
  (void)argc;
  (void)argv;
}

void ScriptObject::AddDynamicProperty(const Value& name, const Value& v, UInt32 flags) {
  ScriptString text;
  if (!name.ToString(GetVM(), &text)) return;
  AddDynamicPropertyByString(text, v, flags);
}

void ScriptObject::GetDynamicNameAt(Value* out, UPInt index) {
  const DynamicPropertyTable::Entry* e = (mpDynamic && index > 0) ? mpDynamic->GetEntryAt(index - 1) : nullptr;
  if (!e || e->IsEmpty()) {
    out->SetUndefined();
    return;
  }
  out->AssignString(e->Value.Name);
}

UPInt ScriptObject::NextDynamicIndex(UPInt index) {
  if (!mpDynamic) return 0;
  const UPInt capacity = mpDynamic->GetCapacity();
  for (UPInt p = index; p < capacity; ++p) {
    const DynamicPropertyTable::Entry* e = mpDynamic->GetEntryAt(p);
    if (!e->IsEmpty() && !(e->Value.Flags & DynamicProperty::kNotEnumerable)) return p + 1;
  }
  return 0;
}

void ScriptObject::GetDynamicValue(Value* out, UPInt index) {
  if (index != 0) GetDynamicValueAt(index - 1, out);
}

Value* ScriptObject::FindKeyedCell(const Value& key) {
  const Multiname name(GetVM()->GetPublicNamespace(), key);
  PropertyRef ref;
  FindDynamicProperty(&ref, name);
  return ref.IsDynamicCell() ? ref.GetDynamicCell() : nullptr;
}

void ScriptObject::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  const Value& nameValue = name.GetName();
  ScriptStringNode* node = nameValue.IsKind(ValueKind::String) ? nameValue.GetStringNodeAsHeld() : nullptr;
  ScriptString text;
  // Property names are interned: a text that no string holds (node null)
  // names none, nor does a number when the table never held a name that
  // may be a number's text.
  if (IsNumericKind(nameValue) && !(mpDynamic && mpDynamic->MayHoldNumericNames())) {
    node = nullptr;
  } else if ((!node || node->IsPending()) && !FindNameTextNode(GetVM()->GetStringManager(), nameValue, &node)) {
    if (!name.GetNameString(GetVM(), &text)) {
      out->Reset();
      return;
    }
    node = text.GetNode();
  }
  // This object as an uncounted Value: the reference takes its own count.
  Value self;
  self.InitNull();
  self.InitAdoptObject(this);
  DynamicProperty* p = mpDynamic && node ? mpDynamic->GetWithHash(node->GetHash(), SameName{node}) : nullptr;
  if (p)
    out->SetDynamicCell(&p->Val, self);
  else
    out->SetDynamicNotFound(self);
}

// ScriptObject - Dynamic properties

bool ScriptObject::EnsureDynamicTable() {
  if (mpDynamic) return true;
  // The table's storage goes to the heap that holds the table, so the
  // table itself lives in the object's heap.
  AllocInfo info = {kStat_Container};
  void* memory = Memory::AllocInHeapOf(this, sizeof(DynamicPropertyTable), &info);
  if (!memory) return false;
  mpDynamic = ::new (memory) DynamicPropertyTable();
  return true;
}

namespace {

UInt8 EntryFlagsOf(UInt32 flags) {
  return (flags & kDynamicFlag_NotEnumerable) ? UInt8(DynamicProperty::kNotEnumerable) : 0;
}

}  // namespace

bool ScriptObject::AddDynamicPropertyByString(const ScriptString& name, const Value& v, UInt32 flags) {
  if (!name.IsValid() || !EnsureDynamicTable()) return false;
  DynamicProperty* existing = mpDynamic->GetWithHash(name.GetHash(), SameName{name.GetNode()});
  if (existing) {
    existing->Val.Assign(v);
    existing->Flags = EntryFlagsOf(flags);
    return true;
  }
  return AddAbsentDynamicProperty(name, v, flags);
}

bool ScriptObject::AddAbsentDynamicProperty(const ScriptString& name, const Value& v, UInt32 flags) {
  if (!name.IsValid() || !EnsureDynamicTable()) return false;
  AMB_ASSERT(!mpDynamic->GetWithHash(name.GetHash(), SameName{name.GetNode()}));
  // The copy of v is taken before the table may grow and move its cells.
  DynamicProperty entry = {EntryFlagsOf(flags), name, CountedValue(v)};
  if (MayBeNumericText(name.GetNode())) mpDynamic->NoteNumericName();
  return mpDynamic->AddWithHash(std::move(entry), name.GetHash());
}

bool ScriptObject::DeleteDynamicProperty(const Multiname& name) {
  ScriptString text;
  if (!name.GetNameString(GetVM(), &text)) return false;
  return DeleteDynamicText(text);
}

bool ScriptObject::DeleteDynamicText(const ScriptString& name) {
  if (!mpDynamic || !name.IsValid()) return false;
  return mpDynamic->RemoveWithHash(name.GetHash(), SameName{name.GetNode()});
}

bool ScriptObject::GetDynamicPosition(const Value* cell, UPInt* positionOut) const {
  const DynamicPropertyTable::Entry* first = mpDynamic ? mpDynamic->GetEntryAt(0) : nullptr;
  if (!first) return false;
  // A cell before the table wraps to a position past it.
  const UPInt position = (reinterpret_cast<UPInt>(cell) - reinterpret_cast<UPInt>(&first->Value.Val)) / sizeof(*first);
  const DynamicPropertyTable::Entry* e = mpDynamic->GetEntryAt(position);
  if (!e || e->IsEmpty() || &e->Value.Val != cell) return false;
  *positionOut = position;
  return true;
}

// ScriptObject - Default value

void ScriptObject::ToPrimitive(Value* out, UInt32 hint) {
  VirtualMachine* vm = GetVM();
  // Class objects of these types count as plain objects.
  const SInt32 code = GetTraits()->IsClassSide() ? SInt32(kTypeCode_None) : GetTraits()->GetTypeCode();
  if (code == kTypeCode_XML || code == kTypeCode_XMLList)
    hint = 2;
  else if (hint == 0)
    hint = code == kTypeCode_Date ? 2 : 1;
  const BuiltinName first = hint == 2 ? kName_toString : kName_valueOf;
  const BuiltinName second = hint == 2 ? kName_valueOf : kName_toString;

  CountedValue self;
  AssignSelf(this, &self);
  // Calls the named method with this object as this; false when the
  // property is missing or not callable.
  auto callMethod = [&](BuiltinName which) {
    Multiname name(vm->GetPublicNamespace(), vm->GetName(which));
    PropertyRef ref;
    vm->FindPropertyOnValue(&ref, self, name, PropertyLookupMode::Full);
    if (!ref.IsFound()) return false;
    CountedValue method;
    if (!ref.GetValue(vm, &method, false, &name) || !IsCallableValue(method)) return false;
    vm->ExecuteValue(method, self, out, 0, nullptr, false);
    return true;
  };
  // The second name is tried when the first gave nothing callable, or a
  // result that is no primitive.
  if (callMethod(first) && (vm->IsExceptionPending() || IsPrimitiveKind(out->GetKind()))) return;
  if (vm->IsExceptionPending()) return;
  callMethod(second);
}

// ScriptInstance

ScriptInstance::ScriptInstance(TypeTraits* traits) : ScriptObject(traits) { GetTraits()->InitInstanceSlots(this); }

ScriptInstance::~ScriptInstance() { GetTraits()->DestroyInstanceSlots(this); }

void ScriptInstance::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)out;
  (void)argc;
  (void)argv;
  (void)hostFlag;
  GetVM()->ThrowTypeError(kError_NotAConstructor);
}

// ClassObject

ClassObject::ClassObject(StaticTraits* traits) : ScriptObject(traits) {
  if (StaticTraits* parent = AsStaticTraits(traits->GetParent())) {
    InstanceTraits* parentInstance = parent->GetInstanceTraits();
    ClassObject* parentClass = parentInstance ? parentInstance->GetClassObject() : nullptr;
    if (parentClass) {
      parentClass->AddRef();
      mpParentClass = parentClass;
    }
  }
  // The instance traits' field takes over the creation count.
  if (InstanceTraits* instance = traits->GetInstanceTraits()) instance->AdoptClassObject(this);
}

ClassObject::~ClassObject() {
  ReleaseField(&mpPrototype);
  ReleaseField(&mpParentClass);
}

void ClassObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ScriptObject::ForEachChild(collector, visitor);
  if (mpParentClass && !IsUncounted(mpParentClass))
    visitor(collector, reinterpret_cast<GcObjectRoot**>(&mpParentClass));
  if (mpPrototype && !IsUncounted(mpPrototype)) visitor(collector, reinterpret_cast<GcObjectRoot**>(&mpPrototype));
}

void ClassObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  VirtualMachine* vm = GetVM();
  if (argc != 1) {
    vm->ThrowRangeError(kError_CoercionArgumentCount);
    return;
  }
  const bool wasPending = vm->IsExceptionPending();
  if (GetStaticTraits()->Coerce(argv[0], out)) return;
  if (wasPending || !vm->IsExceptionPending()) vm->ThrowTypeError(kError_CoercionFailed);
}

void ClassObject::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  VirtualMachine* vm = GetVM();
  InstanceTraits* traits = GetInstanceTraits();
  if (!traits) {
    vm->ThrowOutOfMemory();
    return;
  }
  Value made;
  made.InitUndefined();
  traits->MakeInstance(&made);
  // The old contents of out go with the swap.
  Value::Swap(out, &made);
  made.Release();

  const UInt32 kind = UInt32(out->GetKind());
  if (kind >= UInt32(ValueKind::Namespace) && kind <= UInt32(ValueKind::ThunkFunction) && !out->GetObject()) {
    vm->ThrowOutOfMemory();
    return;
  }
  // Held here while script code runs: out belongs to the caller.
  const CountedValue instance(*out);
  if (!PrepareInstance(instance) || vm->IsExceptionPending()) return;
  if (ScriptObject* object = GetScriptObject(instance)) {
    object->OnConstructed(hostFlag);
    if (vm->IsExceptionPending()) return;
  }
  RunConstructor(instance, argc, argv);
}

void ClassObject::RunConstructor(const Value& object, UInt32 argc, Value* argv) {
  if (ScriptObject* o = GetScriptObject(object)) o->InitInstance(argc, argv);
}

ClassObject* ClassObject::ApplyType(UInt32 argc, Value* argv) {
  (void)argc;
  (void)argv;
  return this;
}

void ClassObject::InitPrototype(ScriptObject* prototype) {
  // Inherited methods first, so that this class's own replace them.
  if (ClassObject* parent = Untagged(mpParentClass)) parent->InitPrototype(prototype);
  AddPrototypeMethods(prototype);
  AddConstructorProperty(prototype);
}

ScriptObject* ClassObject::MakePrototype() { return GetVM()->MakeObject(); }

ScriptObject* ClassObject::GetPrototype() {
  if (!mpPrototype) {
    ScriptObject* prototype = MakePrototype();
    if (!prototype) return nullptr;
    mpPrototype = prototype;
    InitPrototype(prototype);
  }
  return Untagged(mpPrototype);
}

void ClassObject::SetPrototype(ScriptObject* prototype) {
  if (prototype) prototype->AddRef();
  ScriptObject* old = mpPrototype;
  mpPrototype = prototype;
  ReleaseField(&old);
}

void ClassObject::AddConstructorProperty(ScriptObject* prototype) {
  const ScriptString name = GetVM()->Intern("constructor");
  CountedValue self;
  self.AssignClass(this);
  prototype->AddDynamicPropertyByString(name, self, kDynamicFlag_NotEnumerable);
}

void ClassObject::AddPrototypeMethods(ScriptObject* prototype) {
  InstanceTraits* traits = GetInstanceTraits();
  MethodTable* table = traits ? traits->GetMethodTable() : nullptr;
  if (!table) return;
  ClassObject* functionClass = GetVM()->GetCoreClass(kCore_Function);
  const UInt32 count = traits->GetSlots().GetCount();
  for (UInt32 i = 0; i < count; ++i) {
    const SlotEntry* slot = traits->GetSlot(i);
    if (!slot || slot->GetBinding() != kBinding_Method) continue;
    const UInt32 index = slot->GetOffset();
    if (index >= table->GetCount() || !table->GetEntry(index).IsKind(ValueKind::Thunk)) continue;
    // A bound native function owned by this class; without a Function
    // class that makes one, the method's closure bound to this class.
    CountedValue method;
    const NativeMethodRecord* record = table->GetEntry(index).GetThunk();
    if (!functionClass || !functionClass->MakeMethodFunction(this, record, &method))
      table->GetMethodClosure(&method, index, this, false);
    prototype->AddDynamicPropertyByString(slot->Name, method, kDynamicFlag_NotEnumerable);
  }
}

bool ClassObject::MakeMethodFunction(ClassObject* owner, const NativeMethodRecord* record, Value* out) {
  (void)owner;
  (void)record;
  (void)out;
  return false;
}

ScriptString ClassObject::GetStringForm() const {
  VirtualMachine* vm = GetVM();
  const ScriptString open = vm->Intern("[class ", 7);
  if (!open.IsValid()) return ScriptString();
  const ScriptString named = ScriptString::Concat(open, GetStaticTraits()->GetName());
  if (!named.IsValid()) return ScriptString();
  return ScriptString::Concat(named, vm->GetName(kName_ObjectClose));
}

// SlottedClassObject and CallConstructsClassObject

SlottedClassObject::SlottedClassObject(StaticTraits* traits) : ClassObject(traits) {
  GetTraits()->InitInstanceSlots(this);
}

SlottedClassObject::~SlottedClassObject() { GetTraits()->DestroyInstanceSlots(this); }

bool SlottedClassObject::PrepareInstance(const Value& object) {
  ScriptObject* o = GetScriptObject(object);
  InstanceTraits* traits = GetInstanceTraits();
  return !o || !traits || traits->InitSlotDefaults(o);
}

void SlottedClassObject::InitPrototype(ScriptObject* prototype) { AddConstructorProperty(prototype); }

void CallConstructsClassObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  Construct(out, argc, argv, false);
}

// QName objects and type tests

QNameObject::~QNameObject() {}

void QNameObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ScriptInstance::ForEachChild(collector, visitor);
  pNamespace.ForEachChild(collector, visitor);
}

bool IsQNameValue(const Value& v) {
  const ScriptObject* o = GetScriptObject(v);
  return o && o->IsOfTypeCode(kTypeCode_QName);
}

bool IsXMLObject(const ScriptObject* object) { return object && object->IsOfTypeCode(kTypeCode_XML); }

bool IsXMLListObject(const ScriptObject* object) { return object && object->IsOfTypeCode(kTypeCode_XMLList); }

// VirtualMachine - Objects

namespace {

// The instance that traits make, with the count it was made with.
ScriptObject* MakePlainInstance(InstanceTraits* traits) {
  if (!traits) return nullptr;
  Value made;
  made.InitUndefined();
  traits->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  if (!object) made.Release();
  return object;
}

}  // namespace

ScriptObject* VirtualMachine::MakeObject() { return MakePlainInstance(GetCoreInstanceTraits(kCore_Object)); }

ScriptObject* VirtualMachine::MakeArray() { return MakePlainInstance(GetCoreInstanceTraits(kCore_Array)); }

}  // namespace AS3
}  // namespace Ambrel
