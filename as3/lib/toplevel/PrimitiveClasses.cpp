// PrimitiveClasses - ApplicationDomain over a class domain, Domain as a
// plain class, and the global traits.
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

// The traits of the global object: no parent, Object's class object.
class GlobalTraits : public ObjectTraits {
 public:
  GlobalTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(RoundInstanceSize(sizeof(GlobalObject)));
    ClassObject* object = vm->GetCoreClass(kCore_Object);
    if (!object) return;
    object->AddRef();
    AdoptClassObject(object);
  }
  bool IsGlobal() const override { return true; }
};

}  // namespace

// Type records

namespace {

const char kSystemPackage[] = "flash.system";

const NativeTypeRecord kApplicationDomainType = {kAlways | kFinal, "ApplicationDomain", kSystemPackage, &kObjectType,
                                                 kNoInterfaces};
const NativeTypeRecord kDomainType = {kAlways | kFinal, "Domain", kSystemPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGlobalType = {kAlways | kDynamic, "global", "", nullptr, kNoInterfaces};

// Class records

VYX_PLAIN_RECORD(kGlobalClassRecord, kGlobalType, nullptr);

// Classes with plain instances and the generic class object.
StaticTraits* BuildPlainClass(VirtualMachine* vm, const NativeClassRecord* record) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, record, kTypeCode_None);
}

// An ApplicationDomain: the class domain it wraps, from creation on the
// current one; never null once made.
class ApplicationDomainObject : public PlainObject {
 public:
  explicit ApplicationDomainObject(TypeTraits* traits)
      : PlainObject(traits), mDomain(traits->GetVM()->GetCurrentClassDomain()) {}
  ~ApplicationDomainObject() override { mDomain = GcRef<ClassDomain>(); }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    PlainObject::ForEachChild(collector, visitor);
    mDomain.ForEachChild(collector, visitor);
  }
  // A child of the argument's domain (an ApplicationDomain), or of the
  // current domain without one, undefined or null.
  void InitInstance(UInt32 argc, Value* argv) override;

  GcRef<ClassDomain> mDomain;
};

// The receiver, else TypeError 1009 (null) or 1034 and null.
ApplicationDomainObject* AsDomainObject(VirtualMachine* vm, const Value& v) {
  InstanceTraits* traits = vm->GetApplicationDomainTraits();
  GcObject* object = IsScriptObjectKind(v.GetKind()) ? v.GetObject() : nullptr;
  ScriptObject* script = object ? static_cast<ScriptObject*>(object) : nullptr;
  if (script && traits && script->GetTraits() == traits) return static_cast<ApplicationDomainObject*>(script);
  return nullptr;
}

ApplicationDomainObject* ThisDomain(VirtualMachine* vm, const Value* thisValue) {
  ApplicationDomainObject* self = AsDomainObject(vm, *thisValue);
  if (!self) vm->ThrowTypeError(IsNullArgument(*thisValue) || thisValue->IsUndefined() ? 1009 : 1034);
  return self;
}

void ApplicationDomainObject::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  ClassDomain* parent = mDomain.Get();
  if (argc >= 1 && !IsNullArgument(argv[0]) && !argv[0].IsUndefined()) {
    ApplicationDomainObject* given = AsDomainObject(vm, argv[0]);
    if (!given) {
      vm->ThrowTypeError(1034);
      return;
    }
    parent = given->mDomain.Get();
  }
  ClassDomain* made = ClassDomain::Create(parent, vm);
  if (!made) {
    vm->ThrowOutOfMemory();
    return;
  }
  mDomain = GcRef<ClassDomain>::Adopt(made);
}

void CurrentDomainGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  MakeApplicationDomain(vm, vm->GetDefaultDomain(), result);
}

void ParentDomainGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ApplicationDomainObject* self = ThisDomain(vm, thisValue);
  if (!self) return;
  ClassDomain* parent = self->mDomain ? self->mDomain->GetParent() : nullptr;
  if (parent)
    MakeApplicationDomain(vm, parent, result);
  else
    result->SetNull();
}

// The class named by the argument in the receiver's domain (its object
// made on first use); null, and nothing pending, when there is none. A
// null or undefined name names nothing.
ClassObject* FindDefinition(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv) {
  ApplicationDomainObject* self = ThisDomain(vm, thisValue);
  if (!self || argc < 1 || IsNullArgument(argv[0]) || argv[0].IsUndefined()) return nullptr;
  ScriptString name = vm->ValueToString(argv[0]);
  if (vm->IsExceptionPending()) return nullptr;
  return vm->GetClassByName(name.ToCStr(), name.GetSize(), self->mDomain.Get());
}

// ReferenceError 1065 when there is no such class.
void GetDefinitionMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  ClassObject* found = FindDefinition(vm, thisValue, argc, argv);
  if (found)
    result->AssignClass(found);
  else if (!vm->IsExceptionPending())
    vm->ThrowReferenceError(1065);
}

void HasDefinitionMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  ClassObject* found = FindDefinition(vm, thisValue, argc, argv);
  if (!vm->IsExceptionPending()) result->SetBool(found != nullptr);
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kOneArg = PackMethod(0, kMember_Method, 1, 1);

const NativeMethodRecord kApplicationDomainStatics[] = {
    {CurrentDomainGet, &kApplicationDomainType, "currentDomain", nullptr, kGetter},
};
const NativeMethodRecord kApplicationDomainMethods[] = {
    {ParentDomainGet, &kApplicationDomainType, "parentDomain", nullptr, kGetter},
    {GetDefinitionMethod, nullptr, "getDefinition", nullptr, kOneArg},
    {HasDefinitionMethod, &kBooleanType, "hasDefinition", nullptr, kOneArg},
};

}  // namespace

// The master table makes these classes through the same builders as the
// VM does.
const NativeClassRecord kApplicationDomainClassRecord = {
    &kApplicationDomainType,
    BuildApplicationDomainClass,
    UInt8(sizeof kApplicationDomainStatics / sizeof kApplicationDomainStatics[0]),
    0,
    UInt8(sizeof kApplicationDomainMethods / sizeof kApplicationDomainMethods[0]),
    0,
    kApplicationDomainStatics,
    nullptr,
    kApplicationDomainMethods,
    nullptr};
VYX_PLAIN_RECORD(kDomainClassRecord, kDomainType, BuildDomainClass);

// Builders

StaticTraits* BuildApplicationDomainClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<ApplicationDomainObject>>(vm, &kApplicationDomainClassRecord,
                                                                               kTypeCode_None);
}
StaticTraits* BuildDomainClass(VirtualMachine* vm) { return BuildPlainClass(vm, &kDomainClassRecord); }

bool MakeApplicationDomain(VirtualMachine* vm, ClassDomain* domain, Value* out) {
  InstanceTraits* traits = vm->GetApplicationDomainTraits();
  CountedValue made;
  if (traits) traits->MakeInstance(&made);
  ApplicationDomainObject* object = traits ? AsDomainObject(vm, made) : nullptr;
  if (!object || !domain) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  object->mDomain = GcRef<ClassDomain>(domain);
  out->Assign(made);
  return true;
}

TypeTraits* MakeGlobalTraits(VirtualMachine* vm) {
  GlobalTraits* traits = new (vm->GetHeap()) GlobalTraits(vm, &kGlobalClassRecord);
  if (traits && vm->IsExceptionPending()) {
    traits->Release();
    return nullptr;
  }
  return traits;
}

}  // namespace AS3
}  // namespace Ambrel
