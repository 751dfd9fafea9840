// What the value classes of flash.geom share: their type and class
// records, the class object that keeps the other geometry classes'
// instance traits at hand for results, argument reading of geometry
// objects, direct creation of result objects and the "(x=1, y=2)" text
// form. The instances are plain script objects with their values as
// doubles behind them, read and written directly by native code. Main
// thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_GEOMSUPPORT_H
#define AMBREL_AS3_LIB_FLASH_GEOM_GEOMSUPPORT_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

// Type records of flash.geom (result and argument types for every
// package).
extern const NativeTypeRecord kPointType;
extern const NativeTypeRecord kRectangleType;
extern const NativeTypeRecord kMatrixType;
extern const NativeTypeRecord kMatrix3DType;
extern const NativeTypeRecord kVector3DType;
extern const NativeTypeRecord kPerspectiveProjectionType;

extern const NativeClassRecord kPointClassRecord;
extern const NativeClassRecord kRectangleClassRecord;
extern const NativeClassRecord kMatrixClassRecord;
extern const NativeClassRecord kMatrix3DClassRecord;
extern const NativeClassRecord kVector3DClassRecord;
extern const NativeClassRecord kPerspectiveProjectionClassRecord;

// The geometry classes, as indices of GeomClassObject's table.
enum GeomClassId : UInt32 {
  kGeom_Point,
  kGeom_Rectangle,
  kGeom_Matrix,
  kGeom_Matrix3D,
  kGeom_Vector3D,
  kGeom_PerspectiveProjection,
  kGeomClassCount
};

// The class object of every geometry class. It keeps the instance
// traits of the classes whose objects its members return, resolved once
// in the system domain (counted, visited by the collector).
class GeomClassObject : public ClassObject {
 public:
  explicit GeomClassObject(StaticTraits* traits) : ClassObject(traits) {}
  ~GeomClassObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // The native instance traits of class id; null when the class cannot
  // be made (an exception may be pending).
  InstanceTraits* GetResultTraits(GeomClassId id);

 private:
  GcRef<InstanceTraits> mResultTraits[kGeomClassCount];
};

// The class build of a geometry class with native instances T.
template <typename T, typename ClassObjectT = GeomClassObject>
StaticTraits* BuildGeomClass(VirtualMachine* vm, const NativeClassRecord* record) {
  return BuildClass<StaticTraits, NativeObjectTraits<T>, ClassObjectT>(vm, record, kTypeCode_None);
}

// The instance traits of class id in the VM, for results of members of
// a class other than id; null (exception possibly pending) on failure.
InstanceTraits* GeomResultTraits(VirtualMachine* vm, GeomClassId id);
// The class object of the native class record in the traits chain of an
// instance of it (the receiver's class, never a script subclass); null
// when the chain does not reach it.
GeomClassObject* GeomClassOf(const ScriptObject* object, const NativeClassRecord* record);
// The same from the instance traits of the class or of a subclass.
GeomClassObject* GeomClassOfTraits(const TypeTraits* traits, const NativeClassRecord* record);

// A new object of traits, which must be the instance traits of record's
// class (T's) or of a subclass, one count for the caller; its constructor
// does not run, so the native defaults stand. Null when it cannot be
// made.
ScriptObject* MakeGeomInstance(InstanceTraits* traits);
template <typename T>
T* NewGeomObject(InstanceTraits* traits, const NativeClassRecord* record) {
  ScriptObject* made = traits ? MakeGeomInstance(traits) : nullptr;
  AMB_ASSERT(!made || GeomClassOf(made, record));
  (void)record;
  return static_cast<T*>(made);
}

// Argument index as an instance of record's class: absent, undefined and null
// give null; an object of another class or a primitive raises TypeError
// kError_CoercionFailed. false with the error pending.
bool ReadGeomArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                 ScriptObject** out);
template <typename T>
bool ReadGeomArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                 T** out) {
  ScriptObject* object = nullptr;
  if (!ReadGeomArg(vm, argc, argv, index, record, &object)) return false;
  *out = static_cast<T*>(object);
  return true;
}
// The same where null is an error: TypeError kError_NullPointer.
template <typename T>
T* RequireGeomArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record) {
  T* object = nullptr;
  if (!ReadGeomArg(vm, argc, argv, index, record, &object)) return nullptr;
  if (!object) vm->ThrowTypeError(kError_NullPointer);
  return object;
}

// Numbers read in order into out[0 .. count - 1] from argument first on;
// a missing argument keeps its slot. false with an exception pending.
bool ReadNumberArgs(UInt32 argc, const Value* argv, UInt32 first, double* out, UInt32 count);

// "(" label0 "=" value0 ", " label1 "=" value1 ... ")" with each number
// as the VM writes a Number; stored as the String result unless out of
// memory (MemoryError).
void StoreGeomText(VirtualMachine* vm, Value* result, const char* const* labels, const double* values, UInt32 count);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_GEOMSUPPORT_H
