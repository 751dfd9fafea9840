/*
 * Builds the traits behind a method body's activation object and makes the objects themselves.
 * Create looks the body up, constructs the traits and lays the body's own traits out as slots;
 * MakeActivation then allocates an object through MakeInstance and fills those slots through
 * InitSlotDefaults. The traits hold the loaded file, whose parsed block contains the body record
 * that mpBody points to. Failures past the null-argument checks leave an exception pending on the
 * VM.
 */
#include "as3/vm/abc/ActivationTraits.h"

#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {
namespace {

const AbcMethodBodyInfo* BodyAt(LoadedAbcFile* file, UInt32 index) {
  AbcFile* abc = file->GetAbcFile();
  // An index equal to the body count is already past the end, and a null table entry gives the
  // same null as a bad index.
  return abc && index < abc->MethodBodies.GetSize() ? abc->MethodBodies[index] : nullptr;
}

}  // namespace

// ActivationTraits

ActivationTraits::ActivationTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 bodyIndex,
                                   const AbcMethodBodyInfo* body)
    : GeneratedObjectTraits(vm, vm->Intern("activation"), vm->GetPublicNamespace(), nullptr, false, true),
      mpFile(file),
      mpBody(body),
      mBodyIndex(bodyIndex) {
  // The name namespace is taken over by the base.
  vm->GetPublicNamespace()->AddRef();
  SetFlags(GetFlags() | kFlag_FromAbc);
  if (InstanceTraits* object = vm->GetCoreInstanceTraits(kCore_Object)) {
    if (ClassObject* classObject = object->GetClassObject()) {
      // AdoptClassObject takes over a count, so one is added for it first.
      classObject->AddRef();
      AdoptClassObject(classObject);
    }
  }
}

ActivationTraits::~ActivationTraits() {}

ActivationTraits* ActivationTraits::Create(VirtualMachine* vm, LoadedAbcFile* file, UInt32 bodyIndex) {
  if (!vm || !file) return nullptr;
  const AbcMethodBodyInfo* body = BodyAt(file, bodyIndex);
  if (!body) {
    vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
    return nullptr;
  }
  ActivationTraits* traits = new (vm->GetHeap()) ActivationTraits(vm, file, bodyIndex, body);
  if (!traits) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  // The slots begin after the C++ object, so its rounded size is the starting offset.
  if (!traits->AddAbcTraits(body->Traits.GetDataPtr(), UInt32(body->Traits.GetSize()), file,
                            RoundInstanceSize(sizeof(ActivationObject)))) {
    traits->Release();
    return nullptr;
  }
  return traits;
}

void ActivationTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  GeneratedObjectTraits::ForEachChild(collector, visitor);
  // The file caches these traits and the traits hold the file; the collector has to see this edge
  // to free the pair.
  mpFile.ForEachChild(collector, visitor);
}

UInt32 ActivationTraits::GetInstanceSize() const {
  // A body without slots still needs room for the C++ object that MakeInstance constructs.
  return AtLeast(GeneratedObjectTraits::GetInstanceSize(), sizeof(ActivationObject));
}

ClassDomain* ActivationTraits::GetDomain() const {
  LoadedAbcFile* file = mpFile.Get();
  return file && file->GetClassDomain() ? file->GetClassDomain() : TypeTraits::GetDomain();
}

bool ActivationTraits::InitSlotDefaults(ScriptObject* object) {
  if (!mpBody || !mpFile) return true;
  return object->InitAbcSlotDefaults(this, mpFile.Get(), mpBody->Traits.GetDataPtr(),
                                     UInt32(mpBody->Traits.GetSize()));
}

void ActivationTraits::MakeInstance(Value* out) {
  // Set before the allocation, so that a failure leaves null, which MakeActivation tests for.
  out->InitNull();
  void* memory = AllocInstanceMemory();
  if (!memory) {
    GetVM()->ThrowOutOfMemory();
    return;
  }
  out->InitAdoptObject(new (memory) ActivationObject(this));
}

bool ActivationTraits::MakeActivation(Value* out) {
  MakeInstance(out);
  ScriptObject* object = GetScriptObject(*out);
  if (!object) return false;
  if (InitSlotDefaults(object)) return true;
  // An object whose slots are only partly set is not handed out.
  out->Release();
  out->InitNull();
  return false;
}

// ActivationObject

ActivationObject::~ActivationObject() {}

}  // namespace AS3
}  // namespace Ambrel
