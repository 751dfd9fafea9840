// PrimitiveClasses - ApplicationDomain and Domain as plain classes, and
// the global traits.
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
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

const NativeTypeRecord kApplicationDomainType = {kAlways | kFinal, "ApplicationDomain", kSystemPackage,
                                                 &kObjectType, kNoInterfaces};
const NativeTypeRecord kDomainType = {kAlways | kFinal, "Domain", kSystemPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGlobalType = {kAlways | kDynamic, "global", "", nullptr, kNoInterfaces};

// Class records

VYX_PLAIN_RECORD(kGlobalClassRecord, kGlobalType, nullptr);

// Classes with plain instances and the generic class object.
StaticTraits* BuildPlainClass(VirtualMachine* vm, const NativeClassRecord* record) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, record, kTypeCode_None);
}

}  // namespace

// The master table makes these classes through the same builders as the
// VM does.
VYX_PLAIN_RECORD(kApplicationDomainClassRecord, kApplicationDomainType, BuildApplicationDomainClass);
VYX_PLAIN_RECORD(kDomainClassRecord, kDomainType, BuildDomainClass);

// Builders

StaticTraits* BuildApplicationDomainClass(VirtualMachine* vm) {
  return BuildPlainClass(vm, &kApplicationDomainClassRecord);
}
StaticTraits* BuildDomainClass(VirtualMachine* vm) { return BuildPlainClass(vm, &kDomainClassRecord); }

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
