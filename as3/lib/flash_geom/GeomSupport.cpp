// GeomSupport - records shared by the geometry classes, result traits,
// argument reading and the text form.
#include "as3/lib/flash_geom/GeomSupport.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// Gives the geometry classes their type records and the helpers their native methods use to read
// arguments and make results. A method returning a geometry object takes the instance traits from
// its class object, which looks them up once and keeps them, or from GeomResultTraits, which
// searches at each call. MakeGeomInstance then turns the traits into an object. Failures come back
// as null or false, so callers test before going on.
constexpr UInt32 kPlainClass = NativeTypeRecord::kFlag_Always;
const char kGeomPackage[] = "flash.geom";

// Indexed by GeomClassId, so the order must follow that enum: kGeom_Matrix3D is 3 and must find
// kMatrix3DType.
const NativeTypeRecord* const kGeomTypes[kGeomClassCount] = {
    &kPointType, &kRectangleType, &kMatrixType, &kMatrix3DType, &kVector3DType, &kPerspectiveProjectionType,
};

// Room for the text of sixteen numbers with their labels.
constexpr UPInt kGeomTextSize = 1024;
constexpr UPInt kMaxLabelSize = 16;

}  // namespace

const NativeTypeRecord kPointType = {kPlainClass, "Point", kGeomPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kRectangleType = {kPlainClass, "Rectangle", kGeomPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMatrixType = {kPlainClass, "Matrix", kGeomPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMatrix3DType = {kPlainClass, "Matrix3D", kGeomPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kVector3DType = {kPlainClass, "Vector3D", kGeomPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kPerspectiveProjectionType = {kPlainClass, "PerspectiveProjection", kGeomPackage,
                                                     &kObjectType, kNoInterfaces};

// GeomClassObject

GeomClassObject::~GeomClassObject() {}

void GeomClassObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ClassObject::ForEachChild(collector, visitor);
  // The kept traits are counted references, so the collector has to be shown them along with the
  // children of the base class.
  for (GcRef<InstanceTraits>& traits : mResultTraits) traits.ForEachChild(collector, visitor);
}

InstanceTraits* GeomClassObject::GetResultTraits(GeomClassId id) {
  if (id >= kGeomClassCount) return nullptr;
  if (InstanceTraits* known = mResultTraits[id].Get()) return known;
  VirtualMachine* vm = GetVM();
  StaticTraits* type = vm->FindClassTraitsForTypeRecord(kGeomTypes[id], vm->GetSystemDomain());
  InstanceTraits* traits = type ? type->GetInstanceTraits() : nullptr;
  // Only a successful lookup is kept; after a failure the next call searches again.
  if (traits) mResultTraits[id] = GcRef<InstanceTraits>(traits);
  return traits;
}

InstanceTraits* GeomResultTraits(VirtualMachine* vm, GeomClassId id) {
  if (id >= kGeomClassCount) return nullptr;
  StaticTraits* type = vm->FindClassTraitsForTypeRecord(kGeomTypes[id], vm->GetSystemDomain());
  return type ? type->GetInstanceTraits() : nullptr;
}

GeomClassObject* GeomClassOf(const ScriptObject* object, const NativeClassRecord* record) {
  return object ? GeomClassOfTraits(object->GetTraits(), record) : nullptr;
}

GeomClassObject* GeomClassOfTraits(const TypeTraits* traits, const NativeClassRecord* record) {
  // An instance of a script subclass starts below the native class, so the walk climbs until the
  // record matches. The cast relies on record belonging to a class built with a GeomClassObject.
  for (const TypeTraits* t = traits; t; t = t->GetParent()) {
    const InstanceTraits* instance = AsInstanceTraits(t);
    if (!instance) return nullptr;
    const ObjectTraits* native = instance->AsObjectTraits();
    if (native && native->GetRecord() == record) return static_cast<GeomClassObject*>(native->PeekClassObject());
  }
  return nullptr;
}

ScriptObject* MakeGeomInstance(InstanceTraits* traits) {
  Value made;
  made.InitUndefined();
  traits->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  // Whatever came back instead of an object is released here, as the caller gets only null.
  if (!object) made.Release();
  // The creation count goes to the caller.
  return object;
}

// Arguments

bool ReadGeomArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                 ScriptObject** out) {
  *out = nullptr;
  if (index >= argc) return true;
  const Value& v = argv[index];
  if (v.IsUndefined() || IsNullArgument(v)) return true;
  *out = InstanceOfRecord(v, record);
  if (*out) return true;
  vm->ThrowTypeError(kError_CoercionFailed);
  return false;
}

// Stops at the first failure with the earlier slots already written; a caller that needs all or
// nothing reads into a temporary.
bool ReadNumberArgs(UInt32 argc, const Value* argv, UInt32 first, double* out, UInt32 count) {
  for (UInt32 i = 0; i < count; ++i)
    if (!ReadNumberArg(argc, argv, first + i, &out[i])) return false;
  return true;
}

// Text form

void StoreGeomText(VirtualMachine* vm, Value* result, const char* const* labels, const double* values,
                   UInt32 count) {
  char text[kGeomTextSize];
  UPInt size = 0;
  text[size++] = '(';
  // Checks the worst case before each item: a label, a number and 4 more characters, which are the
  // comma, the space, the equals sign and the closing parenthesis. An item that might not fit ends
  // the list early.
  for (UInt32 i = 0; i < count && size + kMaxLabelSize + kNumberTextSize + 4 < kGeomTextSize; ++i) {
    if (i) {
      text[size++] = ',';
      text[size++] = ' ';
    }
    const UPInt labelSize = std::strlen(labels[i]);
    if (labelSize > kMaxLabelSize) break;
    std::memcpy(text + size, labels[i], labelSize);
    size += labelSize;
    text[size++] = '=';
    size += NumberToText(text + size, kNumberTextSize, values[i]);
  }
  text[size++] = ')';
  const ScriptString s = vm->Intern(text, size);
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(s);
}

}  // namespace AS3
}  // namespace Ambrel
