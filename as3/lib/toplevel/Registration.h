// The scheme through which the class library declares its classes: the
// plain object that most library instances are, the shared instance
// traits (plain objects, interfaces), the standard class build (class
// traits, instance traits and class object made together in the VM heap)
// and the offsets of native fields.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_REGISTRATION_H
#define AMBREL_AS3_LIB_TOPLEVEL_REGISTRATION_H

#include <cstddef>

#include "as3/vm/Conversions.h"
#include "as3/vm/NativeRecords.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// The byte offset of a native field in its (not standard-layout) class,
// for field records.
#define VYX_FIELD_OFFSET(type, member)                                   \
  ([]() constexpr {                                                      \
    _Pragma("GCC diagnostic push")                                       \
    _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")             \
    return UInt32(offsetof(type, member));                               \
    _Pragma("GCC diagnostic pop")                                        \
  }())

// A plain ActionScript object: a script instance without fields of its
// own. The base of the instances of most library classes.
class PlainObject : public ScriptInstance {
 public:
  explicit PlainObject(TypeTraits* traits) : ScriptInstance(traits) {}
  // The VM's form for new Object: constructs in memory.
  static PlainObject* Construct(void* memory, TypeTraits* traits) { return new (memory) PlainObject(traits); }
};

// Instance traits whose instances are plain objects.
class PlainObjectTraits : public ObjectTraits {
 public:
  PlainObjectTraits(VirtualMachine* vm, const NativeClassRecord* record);
  void MakeInstance(Value* out) override;
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override;
};

// The same for interfaces (flag 0x04).
class InterfaceObjectTraits : public PlainObjectTraits {
 public:
  InterfaceObjectTraits(VirtualMachine* vm, const NativeClassRecord* record);
};

// Instance traits without instances (values that are no objects, and
// the Class class): MakeInstance leaves a null object.
class ValueClassInstanceTraits : public ObjectTraits {
 public:
  ValueClassInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {}
  void MakeInstance(Value* out) override { out->InitNull(); }
};


// Puts an instance made in memory into out (raw storage) without a second
// reference; null when memory is null.
template <typename T>
inline void StoreNewInstance(Value* out, void* memory, TypeTraits* traits) {
  out->InitNull();
  if (memory) out->AdoptObject(new (memory) T(traits));
}

// An instance T of derived (traits at or below T's own) in derived's
// instance memory; null when that memory cannot hold a T.
template <typename T>
inline void StoreNewInstanceOf(Value* out, InstanceTraits* derived) {
  out->InitNull();
  if (AtLeast(derived->GetInstanceSize(), sizeof(ScriptInstance)) < sizeof(T)) return;
  StoreNewInstance<T>(out, derived->AllocInstanceMemory(), derived);
}

// Instance traits whose instances are the native object T: its fields
// are T's own, nothing of the record is laid out.
template <typename T>
class NativeObjectTraits : public ObjectTraits {
 public:
  NativeObjectTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(RoundInstanceSize(sizeof(T)));
  }
  void MakeInstance(Value* out) override { MakeInstanceOf(this, out); }
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override { StoreNewInstanceOf<T>(out, derived); }
};

// The standard class build: class traits ClassTraitsT (constructed from
// the record), instance traits InstanceTraitsT (from the record), joined,
// both with the type code; then the class object ClassObjectT, which
// registers itself with the instance traits. instanceSize 0 keeps what
// the instance traits set. The class traits with one count; null when
// memory ran out or an exception is pending.
StaticTraits* FinishClassBuild(VirtualMachine* vm, StaticTraits* classTraits, InstanceTraits* instanceTraits,
                               SInt32 typeCode, UInt32 instanceSize);

template <typename ClassTraitsT, typename InstanceTraitsT, typename ClassObjectT = ClassObject>
StaticTraits* BuildClass(VirtualMachine* vm, const NativeClassRecord* record, SInt32 typeCode,
                         UInt32 instanceSize = 0) {
  Heap* heap = vm->GetHeap();
  ClassTraitsT* classTraits = new (heap) ClassTraitsT(vm, record);
  InstanceTraitsT* instanceTraits = classTraits ? new (heap) InstanceTraitsT(vm, record) : nullptr;
  StaticTraits* built = FinishClassBuild(vm, classTraits, instanceTraits, typeCode, instanceSize);
  if (!built) return nullptr;
  void* memory = heap->Alloc(sizeof(ClassObjectT), nullptr);
  if (!memory) {
    built->Release();
    return nullptr;
  }
  built->SetInstanceSize(UInt32(sizeof(ClassObjectT)));
  new (memory) ClassObjectT(built);
  return built;
}

// A dynamic property of the prototype holding the record as a Thunk,
// not enumerable.
bool AddPrototypeMethod(ScriptObject* prototype, const NativeMethodRecord* record);
bool AddPrototypeMethods(ScriptObject* prototype, const NativeMethodRecord* records, UInt32 count);

// Records of members in the AS3 namespace name kAS3NamespaceUri directly:
// its address is a constant, so the records stay constant data.

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_REGISTRATION_H
