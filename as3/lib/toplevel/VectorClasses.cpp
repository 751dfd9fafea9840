// VectorClasses - the classes of the package __AS3__.vec: the generic
// Vector, which applies a type argument, the four typed classes of int,
// uint, Number and String elements, and the Vector.<T> classes made on
// first use for any other class T, registered in T's domain.
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

const char kVectorPackage[] = "__AS3__.vec";

const NativeTypeRecord kVectorType = {kAlways | kDynamic | kFinal, "Vector", kVectorPackage, &kObjectType,
                                      kNoInterfaces};
const NativeTypeRecord kVectorIntType = {kAlways | kDynamic | kFinal, "Vector$int", kVectorPackage, &kObjectType,
                                         kNoInterfaces};
const NativeTypeRecord kVectorUIntType = {kAlways | kDynamic | kFinal, "Vector$uint", kVectorPackage, &kObjectType,
                                          kNoInterfaces};
const NativeTypeRecord kVectorDoubleType = {kAlways | kDynamic | kFinal, "Vector$double", kVectorPackage,
                                            &kObjectType, kNoInterfaces};
const NativeTypeRecord kVectorStringType = {kAlways | kDynamic | kFinal, "Vector$String", kVectorPackage,
                                            &kObjectType, kNoInterfaces};
const NativeTypeRecord kVectorObjectType = {kAlways | kDynamic | kFinal, "Vector$object", kVectorPackage,
                                            &kObjectType, kNoInterfaces};

#define VYX_VECTOR_RECORD(name, type, factory, members)                                                  \
  const NativeClassRecord name = {&type,   factory, 0, 0, UInt8(kVectorMemberCount), 0, nullptr, nullptr, \
                                  members, nullptr}

const NativeClassRecord kVectorClassRecord = {&kVectorType, BuildVectorClass, 0,       0,      0,
                                              0,            nullptr,          nullptr, nullptr, nullptr};

// The class object of a typed or applied Vector class: calling it
// converts an Array or a vector into a new vector of this class.
class VectorClassObject : public ClassObject {
 public:
  explicit VectorClassObject(StaticTraits* traits) : ClassObject(traits) {}
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;

 private:
  bool Fill(VectorObject* target, const Value& source);
};

// The class object of the generic Vector: applies type arguments.
class GenericVectorClass : public ClassObject {
 public:
  explicit GenericVectorClass(StaticTraits* traits) : ClassObject(traits) {}
  ClassObject* ApplyType(UInt32 argc, Value* argv) override;
};

// The class side of an applied Vector.<T>: holds T and belongs to T's
// ABC file.
class VectorClassTraits : public StaticTraits {
 public:
  VectorClassTraits(VirtualMachine* vm, const NativeClassRecord* record, StaticTraits* elementClass)
      : StaticTraits(vm, record), mpElementClass(elementClass) {
    if (mpElementClass) mpElementClass->AddRef();
  }
  ~VectorClassTraits() override { AS3::ReleaseField(&mpElementClass); }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    StaticTraits::ForEachChild(collector, visitor);
    if (mpElementClass && !IsUncounted(mpElementClass))
      visitor(collector, reinterpret_cast<GcObjectRoot**>(&mpElementClass));
  }
  LoadedAbcFile* GetAbcFile() const override {
    StaticTraits* element = GetElementClass();
    return element ? element->GetAbcFile() : nullptr;
  }

  // The collector may hold the field uncounted (bit 0).
  StaticTraits* GetElementClass() const {
    return reinterpret_cast<StaticTraits*>(reinterpret_cast<UPInt>(mpElementClass) & ~UPInt(1));
  }

 private:
  StaticTraits* mpElementClass;  // counted
};

// The typed class of kind with record: class-side traits, vector instance
// traits, the converting class object.
StaticTraits* BuildTypedVectorClass(VirtualMachine* vm, const NativeClassRecord* record, VectorKind kind) {
  Heap* heap = vm->GetHeap();
  StaticTraits* classTraits = new (heap) StaticTraits(vm, record);
  VectorInstanceTraits* instanceTraits = classTraits ? new (heap) VectorInstanceTraits(vm, record, kind) : nullptr;
  StaticTraits* built = FinishClassBuild(vm, classTraits, instanceTraits, kTypeCode_Vector, 0);
  if (!built) return nullptr;
  void* memory = heap->Alloc(sizeof(VectorClassObject), nullptr);
  if (!memory) {
    built->Release();
    return nullptr;
  }
  built->SetInstanceSize(UInt32(sizeof(VectorClassObject)));
  new (memory) VectorClassObject(built);
  return built;
}

// The typed class of an element class, or null for the other classes.
ClassObject* TypedVectorClassOf(VirtualMachine* vm, const StaticTraits* element) {
  static const CoreClass kTyped[4][2] = {{kCore_Int, kCore_VectorInt},
                                         {kCore_UInt, kCore_VectorUInt},
                                         {kCore_Number, kCore_VectorNumber},
                                         {kCore_String, kCore_VectorString}};
  for (const auto& typed : kTyped) {
    if (element == vm->GetCoreClassTraits(typed[0])) return vm->GetCoreClass(typed[1]);
  }
  return nullptr;
}

// The applied class's name: "Vector$" and the element's qualified name.
ScriptString MakeAppliedName(VirtualMachine* vm, StaticTraits* element) {
  const ScriptString qualified = element->GetQualifiedName(false);
  if (!qualified.IsValid()) return ScriptString();
  const ScriptString prefix = vm->Intern("Vector$");
  if (!prefix.IsValid()) return ScriptString();
  return ScriptString::Concat(prefix, qualified);
}

// Makes the class-side traits, instance traits and class object of an
// applied class; one count for the caller, null when out of memory.
StaticTraits* MakeAppliedClass(VirtualMachine* vm, StaticTraits* element, const ScriptString& name) {
  Heap* heap = vm->GetHeap();
  VectorClassTraits* classTraits = new (heap) VectorClassTraits(vm, &kVectorObjectClassRecord, element);
  VectorInstanceTraits* instanceTraits =
      classTraits ? new (heap) VectorInstanceTraits(vm, &kVectorObjectClassRecord, VectorKind::Object) : nullptr;
  if (instanceTraits) {
    instanceTraits->SetGeneratedName(name);
    instanceTraits->SetElementClass(element);
  }
  StaticTraits* built = FinishClassBuild(vm, classTraits, instanceTraits, kTypeCode_Vector, 0);
  if (!built) return nullptr;
  void* memory = heap->Alloc(sizeof(VectorClassObject), nullptr);
  if (!memory) {
    built->Release();
    return nullptr;
  }
  built->SetInstanceSize(UInt32(sizeof(VectorClassObject)));
  new (memory) VectorClassObject(built);
  return built;
}

// Registers an applied class with its ABC file and that file's domain, or
// on the global object (which registers it in the current domain).
bool RegisterAppliedClass(VirtualMachine* vm, StaticTraits* applied, const ScriptString& name, LoadedAbcFile* owner) {
  NamespaceObject* ns = vm->GetVectorNamespace();
  if (owner) {
    ClassDomain* domain = owner->GetClassDomain();
    if (!owner->AddClass(applied) || (domain && !domain->AddClass(name, ns, applied))) {
      vm->ThrowOutOfMemory();
      return false;
    }
    return true;
  }
  GlobalObject* global = vm->GetGlobalObject();
  InstanceTraits* instance = applied->GetInstanceTraits();
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  if (!global || !classObject) {
    vm->ThrowOutOfMemory();
    return false;
  }
  SInt32 index = 0;
  return global->AddClassSlotInNamespace(classObject, ns, &index) != nullptr;
}

// The element class named by a type argument; null (TypeError
// kError_TypeArgNotClass pending) for a value that is no class.
StaticTraits* ElementClassOf(VirtualMachine* vm, const Value& arg) {
  if (arg.IsUndefined() || arg.IsNull()) return vm->GetObjectClassTraits();
  if (arg.IsKind(ValueKind::Class)) {
    ScriptObject* object = GetScriptObject(arg);
    if (!object) return vm->GetObjectClassTraits();
    return static_cast<ClassObject*>(object)->GetStaticTraits();
  }
  vm->ThrowTypeError(kError_TypeArgNotClass);
  return nullptr;
}

ClassObject* GenericVectorClass::ApplyType(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  if (argc != 1) {
    vm->ThrowTypeError(kError_TypeArgumentCount);
    return this;
  }
  StaticTraits* element = ElementClassOf(vm, argv[0]);
  if (!element) return this;
  if (ClassObject* typed = TypedVectorClassOf(vm, element)) return typed;
  StaticTraits* applied = ApplyVectorClass(vm, element, element->GetAbcFile());
  InstanceTraits* instance = applied ? applied->GetInstanceTraits() : nullptr;
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  return classObject ? classObject : this;
}

// Fill of a conversion: false when the source is neither an Array nor a
// vector, or an element does not convert (an error may be pending).
bool VectorClassObject::Fill(VectorObject* target, const Value& source) {
  VectorBase& store = target->GetStore();
  if (!store.CheckNotFixed()) return false;
  if (ArrayObject* array = AsArrayObject(source)) {
    const CountedValue held(source);
    const UInt32 length = array->GetLength();
    for (UInt32 i = 0; i < length; ++i) {
      const CountedValue element(array->GetElement(i));
      CountedValue converted;
      if (!store.CheckElementType(element, &converted) || !store.PushBack(converted)) return false;
    }
    return true;
  }
  VectorObject* vector = AsVectorObject(source);
  if (!vector) return false;
  const CountedValue held(source);
  const VectorBase& from = vector->GetStore();
  // A conversion may run script that shortens the source.
  for (UInt32 i = 0; i < from.GetLength(); ++i) {
    CountedValue element;
    from.GetAt(i, &element);
    CountedValue converted;
    if (!store.CheckElementType(element, &converted) || !store.PushBack(converted)) return false;
  }
  return true;
}

void VectorClassObject::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  VirtualMachine* vm = GetVM();
  if (argc != 1) {
    vm->ThrowRangeError(kError_CoercionArgumentCount);
    return;
  }
  const Value& source = argv[0];
  if (source.IsUndefined() || source.IsNull()) {
    out->Assign(source);
    return;
  }
  if (ScriptObject* object = GetScriptObject(source)) {
    if (source.IsKind(ValueKind::Object) && object->GetTraits() == GetInstanceTraits()) {
      out->Assign(source);
      return;
    }
  }
  VectorObject* vector = MakeVectorObject(GetInstanceTraits());
  if (!vector) return;
  CountedValue made;
  made.AdoptObject(vector);
  if (!Fill(vector, source) || vm->IsExceptionPending()) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  out->Assign(made);
}

VYX_VECTOR_RECORD(kVectorIntClassRecord, kVectorIntType, BuildVectorIntClass, kVectorIntMembers);
VYX_VECTOR_RECORD(kVectorUIntClassRecord, kVectorUIntType, BuildVectorUIntClass, kVectorUIntMembers);
VYX_VECTOR_RECORD(kVectorDoubleClassRecord, kVectorDoubleType, BuildVectorDoubleClass, kVectorDoubleMembers);
VYX_VECTOR_RECORD(kVectorStringClassRecord, kVectorStringType, BuildVectorStringClass, kVectorStringMembers);

}  // namespace

// Not a class of its own: the record of every applied Vector.<T>.
VYX_VECTOR_RECORD(kVectorObjectClassRecord, kVectorObjectType, nullptr, kVectorObjectMembers);

StaticTraits* ApplyVectorClass(VirtualMachine* vm, StaticTraits* elementClass, LoadedAbcFile* owner) {
  if (!elementClass) elementClass = vm->GetObjectClassTraits();
  const ScriptString name = MakeAppliedName(vm, elementClass);
  if (!name.IsValid()) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  NamespaceObject* ns = vm->GetVectorNamespace();
  ClassDomain* domain = owner ? owner->GetClassDomain() : vm->GetCurrentClassDomain();
  if (domain) {
    if (StaticTraits* found = AsStaticTraits(domain->FindClassByNameOrNull(name, ns))) return found;
  }
  StaticTraits* applied = MakeAppliedClass(vm, elementClass, name);
  if (!applied) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return nullptr;
  }
  if (!owner) owner = elementClass->GetAbcFile();
  const bool registered = RegisterAppliedClass(vm, applied, name, owner);
  // The registration holds the class from here on.
  applied->Release();
  return registered ? applied : nullptr;
}

// Builders

StaticTraits* BuildVectorClass(VirtualMachine* vm) {
  // Constructing Vector itself makes a plain object.
  return BuildClass<StaticTraits, SequenceTraits, GenericVectorClass>(vm, &kVectorClassRecord, kTypeCode_Vector);
}
StaticTraits* BuildVectorIntClass(VirtualMachine* vm) {
  return BuildTypedVectorClass(vm, &kVectorIntClassRecord, VectorKind::Int);
}
StaticTraits* BuildVectorUIntClass(VirtualMachine* vm) {
  return BuildTypedVectorClass(vm, &kVectorUIntClassRecord, VectorKind::UInt);
}
StaticTraits* BuildVectorDoubleClass(VirtualMachine* vm) {
  return BuildTypedVectorClass(vm, &kVectorDoubleClassRecord, VectorKind::Double);
}
StaticTraits* BuildVectorStringClass(VirtualMachine* vm) {
  return BuildTypedVectorClass(vm, &kVectorStringClassRecord, VectorKind::String);
}

}  // namespace AS3
}  // namespace Ambrel
