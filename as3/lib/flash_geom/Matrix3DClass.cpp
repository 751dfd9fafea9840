// Matrix3DClass - flash.geom.Matrix3D: instances, the display-object
// conversion, members and records.
#include "as3/lib/flash_geom/Matrix3DClass.h"

#include "as3/lib/flash_geom/Vector3DClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

using Render::Matrix4x4d;
using Render::Point3D;

namespace {

// Implements the script-visible Matrix3D on a 4x4 matrix of doubles whose translation sits in
// elements 3, 7 and 11. Each native method first resolves its receiver, then reads its arguments,
// and only then changes Values. A change is followed by Send, which passes the whole matrix to the
// linked display object, if there is one, with the translation turned into twips. Methods that
// return objects take the result traits from the class object and fill the new object directly.
// The tables at the end tie the functions to their script names and argument counts.
constexpr UInt32 kValueCount = 16;

// The Vector.<Number> of argument index; TypeError kError_NullPointer for null,
// kError_CoercionFailed for any other value.
VectorObject* NumberVectorArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index) {
  // A missing argument is read as undefined and so raises the same error as null.
  const Value& v = index < argc ? argv[index] : Value::GetUndefinedConst();
  if (v.IsUndefined() || IsNullArgument(v)) {
    vm->ThrowTypeError(kError_NullPointer);
    return nullptr;
  }
  VectorObject* vector = AsVectorObject(v);
  // The element kind must match exactly, because ReadRawData and TransformVectors read the storage
  // as doubles.
  if (vector && vector->GetKind() == VectorKind::Double) return vector;
  vm->ThrowTypeError(kError_CoercionFailed);
  return nullptr;
}

// The stored values of a vector in rawData order (transposed); RangeError
// kError_OutOfRange when it holds fewer than 16 elements.
bool ReadRawData(VirtualMachine* vm, const VectorObject* vector, Matrix4x4d* out) {
  const VectorBase& store = vector->GetStore();
  // Tested before anything is written, so a short vector leaves out untouched. Elements after the
  // sixteenth are ignored.
  if (store.GetLength() < kValueCount) {
    vm->ThrowRangeError(kError_OutOfRange);
    return false;
  }
  const double* raw = store.DoubleData();
  // Scripts see the matrix column by column, while M is stored row by row. For r = 0 and c = 3,
  // raw[12] goes to M[3], the x translation.
  for (UInt32 r = 0; r < 4; ++r)
    for (UInt32 c = 0; c < 4; ++c) out->M[r * 4 + c] = raw[c * 4 + r];
  return true;
}

}  // namespace

// Matrix3DObject

void Matrix3DObject::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  // A single argument counts only if it is a Vector.<Number>; any other value is ignored without
  // an error, and the matrix keeps its default.
  if (argc == 1) {
    VectorObject* vector = AsVectorObject(argv[0]);
    if (vector && vector->GetKind() == VectorKind::Double) ReadRawData(vm, vector, &Values);
    return;
  }
  if (argc != kValueCount) return;
  // Converted first: a conversion that raises leaves the identity.
  Matrix4x4d values;
  // Sixteen separate numbers are taken row by row, unlike the vector form: here the x translation
  // is argument 3, there it is element 12.
  if (ReadNumberArgs(argc, argv, 0, values.M, kValueCount)) Values = values;
}

// To be called after each change to Values, or a linked display object goes on showing the old
// matrix. Get returns null for a free matrix and for one whose owner has died, and then nothing is
// sent.
void Matrix3DObject::Send() {
  DisplayTransformTarget* target = mLink.Get();
  if (!target) return;
  Render::AffineMatrix3D m;
  Matrix3DToDisplayMatrix(Values, &m);
  target->SetMatrix3D(m);
}

void Matrix3DToDisplayMatrix(const Matrix4x4d& values, Render::AffineMatrix3D* out) {
  // Works on a copy, so the script's values keep their own units. Only the translation is a length
  // and is scaled: an x of 10 is sent as 200 twips, while the rotation and scale elements pass
  // unchanged.
  Matrix4x4d twips = values;
  twips.M[3] *= 20;
  twips.M[7] *= 20;
  twips.M[11] *= 20;
  twips.ToAffine(out);
}

void Matrix3DFromDisplayMatrix(const Render::AffineMatrix3D& m, Matrix4x4d* out) {
  out->SetFromAffine(m);
  // Undoes the factor of 20 in Matrix3DToDisplayMatrix: 200 twips become 10. The two factors must
  // stay reciprocal, or a matrix read and set again would drift.
  out->M[3] *= 0.05;
  out->M[7] *= 0.05;
  out->M[11] *= 0.05;
}

void StoreMatrix3DResult(VirtualMachine* vm, Value* result, const Matrix4x4d& values, InstanceTraits* resultTraits) {
  InstanceTraits* traits = resultTraits ? resultTraits : GeomResultTraits(vm, kGeom_Matrix3D);
  Matrix3DObject* m = NewGeomObject<Matrix3DObject>(traits, &kMatrix3DClassRecord);
  // A failed lookup or creation may leave an exception pending. It is dropped, so the caller gets
  // no matrix rather than an error.
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<Matrix3DObject> holder(vm, result);
  if (!m) return;
  m->Values = values;
  holder.Adopt(m);
}

namespace {

Matrix3DObject* ThisMatrix(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Matrix3DObject>(vm, *thisValue, &kMatrix3DClassRecord);
}

// Looks for the native class in the traits chain, so instances of script subclasses share its kept
// traits. A null answer is acceptable for StoreMatrix3DResult, which then looks up the traits
// itself.
InstanceTraits* ResultTraits(const Matrix3DObject* m, GeomClassId id) {
  GeomClassObject* cls = GeomClassOf(m, &kMatrix3DClassRecord);
  return cls ? cls->GetResultTraits(id) : nullptr;
}

Point3D PointOf(const Vector3DObject* v) { return v ? Point3D(v->X, v->Y, v->Z) : Point3D(); }

// values = a x b, then sent.
void SetProduct(Matrix3DObject* m, const Matrix4x4d& a, const Matrix4x4d& b) {
  // Append and Prepend pass m->Values as one factor, and as both when a matrix is combined with
  // itself. The copies keep the factors intact while the product is written over Values.
  const Matrix4x4d left = a, right = b;
  Matrix4x4d::SetProduct(&m->Values, left, right);
  m->Send();
}

// The new matrix goes on the left when appended and so acts after the present one; prepended, it
// acts first. With a scale of 2 in place, appending a translation by 10 takes x = 1 to 12, and
// prepending it takes x = 1 to 22.
void Append(Matrix3DObject* m, const Matrix4x4d& lhs) { SetProduct(m, lhs, m->Values); }
void Prepend(Matrix3DObject* m, const Matrix4x4d& rhs) { SetProduct(m, m->Values, rhs); }

// Matrix3D - accessors

void RawDataGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Matrix3DObject* m = ThisMatrix(vm, thisValue);
  ClassObject* cls = m ? vm->GetVectorDoubleClass() : nullptr;
  InstanceTraits* traits = cls ? cls->GetInstanceTraits() : nullptr;
  VectorObject* vector = traits ? MakeVectorObject(traits) : nullptr;
  if (!vector) return;
  ThunkResultHolder<VectorObject> holder(vm, result);
  // Adopted before it is resized, so the early return below does not lose the new vector.
  holder.Adopt(vector);
  if (!vector->GetStore().Resize(kValueCount)) return;
  // Fetched only after Resize, which may move the storage. The loop reverses ReadRawData and fills
  // a separate copy: a script that edits the vector must assign it back to change the matrix.
  double* raw = vector->GetStore().DoubleData();
  for (UInt32 r = 0; r < 4; ++r)
    for (UInt32 c = 0; c < 4; ++c) raw[c * 4 + r] = m->Values.M[r * 4 + c];
}

void RawDataSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  const VectorObject* vector = m ? NumberVectorArg(vm, argc, argv, 0) : nullptr;
  // A vector that is too short raises before Values is written, so the matrix stays as it was and
  // nothing is sent.
  if (!vector || !ReadRawData(vm, vector, &m->Values)) return;
  m->Send();
}

void PositionGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Matrix3DObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  StoreVector3DResult(vm, result, ResultTraits(m, kGeom_Vector3D), m->Values.M[3], m->Values.M[7], m->Values.M[11],
                      0);
}

void PositionSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  const Vector3DObject* v = m ? RequireGeomArg<Vector3DObject>(vm, argc, argv, 0, &kVector3DClassRecord) : nullptr;
  if (!v) return;
  // Replaces the translation column only; rotation and scale stay, and the vector's W is not used.
  m->Values.M[3] = v->X;
  m->Values.M[7] = v->Y;
  m->Values.M[11] = v->Z;
  m->Send();
}

void DeterminantGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (const Matrix3DObject* m = ThisMatrix(vm, thisValue)) result->SetNumber(Matrix4x4d::Determinant(m->Values));
}

// Matrix3D - whole-matrix methods

void Identity(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  m->Values.SetIdentity();
  m->Send();
}

void Transpose(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  m->Values.Transpose();
  m->Send();
}

// A singular matrix stays as it is and answers false.
void Invert(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  const bool inverted = Matrix4x4d::Invert(&m->Values, m->Values);
  // Sent only when the values have changed.
  if (inverted) m->Send();
  result->SetBool(inverted);
}

template <bool IsAppend>
void Combine(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  const Matrix3DObject* o = m ? RequireGeomArg<Matrix3DObject>(vm, argc, argv, 0, &kMatrix3DClassRecord) : nullptr;
  if (!o) return;
  if (IsAppend)
    Append(m, o->Values);
  else
    Prepend(m, o->Values);
}

enum Operation { kTranslation, kScale };

// One body serves four script methods: the operation and the side are template arguments, so each
// table row gets a function of its own.
template <Operation Op, bool IsAppend>
void ThreeNumberOperation(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  ThreeNumberArgs args(NumberUtil::NaN(), NumberUtil::NaN(), NumberUtil::NaN());
  if (!m || !args.Read(argc, argv)) return;
  const Matrix4x4d o = Op == kTranslation ? Matrix4x4d::Translation(args.A, args.B, args.C)
                                          : Matrix4x4d::Scaling(args.A, args.B, args.C);
  if (IsAppend)
    Append(m, o);
  else
    Prepend(m, o);
}

// (degrees, axis, pivot): a null axis is (0, 0, 0), an absent or null
// pivot the origin.
template <bool IsAppend>
void Rotation(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  // A missing angle keeps this NaN, as a missing argument leaves its slot alone.
  double degrees = NumberUtil::NaN();
  Vector3DObject* axis = nullptr;
  Vector3DObject* pivot = nullptr;
  // The arguments are read in order and before the matrix is touched, so one that raises leaves it
  // unchanged.
  if (!m || !ReadNumberArg(argc, argv, 0, &degrees) ||
      !ReadGeomArg(vm, argc, argv, 1, &kVector3DClassRecord, &axis) ||
      !ReadGeomArg(vm, argc, argv, 2, &kVector3DClassRecord, &pivot))
    return;
  const Matrix4x4d q = Matrix4x4d::AxisRotation(degrees, PointOf(axis), PointOf(pivot));
  if (IsAppend)
    Append(m, q);
  else
    Prepend(m, q);
}

// (pos, at = (0, 1, 0), up = (0, 0, 1)); null at or up take the default.
void PointAt(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Matrix3DObject* m = ThisMatrix(vm, thisValue);
  const Vector3DObject* pos = m ? RequireGeomArg<Vector3DObject>(vm, argc, argv, 0, &kVector3DClassRecord) : nullptr;
  Vector3DObject* at = nullptr;
  Vector3DObject* up = nullptr;
  if (!pos || !ReadGeomArg(vm, argc, argv, 1, &kVector3DClassRecord, &at) ||
      !ReadGeomArg(vm, argc, argv, 2, &kVector3DClassRecord, &up))
    return;
  // Builds a new matrix without using the old values, so any earlier translation, rotation or
  // scale is lost. The defaults replace only a null vector; an explicit (0, 0, 0) is used as
  // given.
  m->Values = Matrix4x4d::PointAt(PointOf(pos), at ? PointOf(at) : Point3D(0, 1, 0),
                                  up ? PointOf(up) : Point3D(0, 0, 1));
  m->Send();
}

// Matrix3D - vectors

// The result has the class of the argument; its w is 0.
template <bool WithTranslation>
void TransformVector(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  const Matrix3DObject* m = ThisMatrix(vm, thisValue);
  const Vector3DObject* v = m ? RequireGeomArg<Vector3DObject>(vm, argc, argv, 0, &kVector3DClassRecord) : nullptr;
  if (!v) return;
  // With a translation of (10, 0, 0) and nothing else, the point (1, 0, 0) becomes (11, 0, 0),
  // while the delta form treats it as a direction and leaves it at (1, 0, 0).
  const Point3D p = WithTranslation ? m->Values.Transform(PointOf(v)) : m->Values.DeltaTransform(PointOf(v));
  StoreVector3DResult(vm, result, v->GetInstanceTraits(), p.x, p.y, p.z, 0);
}

// Every complete triple of vin, translated as stored, written to vout
// from index 0 on (growing it as far as it may grow); a final incomplete
// triple is left out. Stops at the first element vout refuses.
void TransformVectors(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  const Matrix3DObject* m = ThisMatrix(vm, thisValue);
  const VectorObject* in = m ? NumberVectorArg(vm, argc, argv, 0) : nullptr;
  VectorObject* out = in ? NumberVectorArg(vm, argc, argv, 1) : nullptr;
  if (!out) return;
  // Tests the last index of the triple: with 7 elements the rounds start at 0 and 3, and element 6
  // is left out. Fewer than 3 elements write nothing.
  for (UInt32 i = 0; i + 2 < in->GetLength(); i += 3) {
    // Read before writing: vin may be vout, and vout may move when it grows.
    const double* source = in->GetStore().DoubleData();
    const Point3D p = m->Values.Transform(Point3D(source[i], source[i + 1], source[i + 2]));
    // All three results exist before the first is stored, so x does not overwrite an input still
    // needed for y or z when both vectors are the same.
    const double values[3] = {p.x, p.y, p.z};
    for (UInt32 k = 0; k < 3; ++k) {
      Value element;
      element.InitNumber(values[k]);
      if (!out->GetStore().SetElement(i + k, element)) return;
    }
  }
}

// Copies the values but not the display link, so changes to the clone do not reach the display
// object.
void Clone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const Matrix3DObject* m = ThisMatrix(vm, thisValue))
    StoreMatrix3DResult(vm, result, m->Values, ResultTraits(m, kGeom_Matrix3D));
}

// Matrix3D - members without support: their arguments are converted, then Error
// kError_NotImplemented is raised.

bool ReadOptionalString(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index) {
  // The text itself is discarded; the read is made for its conversion, which may raise.
  ScriptString style = vm->GetEmptyString();
  return ReadStringArg(vm, argc, argv, index, &style);
}

void Unsupported(VirtualMachine* vm) {
  // An exception already pending is kept and not replaced by this one.
  if (!vm->IsExceptionPending()) vm->ThrowPlainError(kError_NotImplemented);
}

void Decompose(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  if (ThisMatrix(vm, thisValue) && ReadOptionalString(vm, argc, argv, 0)) Unsupported(vm);
}

void Recompose(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  // Reads the style at index 1; argument 0 is not converted or checked.
  if (ThisMatrix(vm, thisValue) && ReadOptionalString(vm, argc, argv, 1)) Unsupported(vm);
}

void Interpolate(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                 Value* argv) {
  Matrix3DObject* from = nullptr;
  Matrix3DObject* to = nullptr;
  double percent = NumberUtil::NaN();
  // The chain stops at the first argument that raises, so that error is the one the script sees.
  if (ThisMatrix(vm, thisValue) && ReadGeomArg(vm, argc, argv, 0, &kMatrix3DClassRecord, &from) &&
      ReadGeomArg(vm, argc, argv, 1, &kMatrix3DClassRecord, &to) && ReadNumberArg(argc, argv, 2, &percent))
    Unsupported(vm);
}

void InterpolateTo(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  Matrix3DObject* to = nullptr;
  double percent = NumberUtil::NaN();
  if (ThisMatrix(vm, thisValue) && ReadGeomArg(vm, argc, argv, 0, &kMatrix3DClassRecord, &to) &&
      ReadNumberArg(argc, argv, 1, &percent))
    Unsupported(vm);
}

// The result type of rawData: Vector.<Number>.
const NativeTypeRecord kNumberVectorResult = {
    NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic | NativeTypeRecord::kFlag_Final,
    "Vector$double", "__AS3__.vec", &kObjectType, kNoInterfaces};

constexpr UInt32 kPublic = 0;
// Packs the least and greatest argument counts of a public method; Method(2, 3) makes only the
// third argument optional.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// A property that can be read and written has two rows of the same name, a getter and a setter.
// The length 25 is repeated in kMatrix3DClassRecord, so adding or removing a row means changing
// both.
const NativeMethodRecord kMatrix3DInstanceMethods[25] = {
    {RawDataGet, &kNumberVectorResult, "rawData", nullptr, kGetter},
    {RawDataSet, nullptr, "rawData", nullptr, kSetter},
    {PositionGet, &kVector3DType, "position", nullptr, kGetter},
    {PositionSet, nullptr, "position", nullptr, kSetter},
    {DeterminantGet, &kNumberType, "determinant", nullptr, kGetter},
    {Identity, nullptr, "identity", nullptr, Method(0, 0)},
    {Transpose, nullptr, "transpose", nullptr, Method(0, 0)},
    {Invert, &kBooleanType, "invert", nullptr, Method(0, 0)},
    {Combine<true>, nullptr, "append", nullptr, Method(1, 1)},
    {Combine<false>, nullptr, "prepend", nullptr, Method(1, 1)},
    {ThreeNumberOperation<kTranslation, true>, nullptr, "appendTranslation", nullptr, Method(3, 3)},
    {ThreeNumberOperation<kTranslation, false>, nullptr, "prependTranslation", nullptr, Method(3, 3)},
    {ThreeNumberOperation<kScale, true>, nullptr, "appendScale", nullptr, Method(3, 3)},
    {ThreeNumberOperation<kScale, false>, nullptr, "prependScale", nullptr, Method(3, 3)},
    {Rotation<true>, nullptr, "appendRotation", nullptr, Method(2, 3)},
    {Rotation<false>, nullptr, "prependRotation", nullptr, Method(2, 3)},
    {PointAt, nullptr, "pointAt", nullptr, Method(1, 3)},
    {TransformVector<true>, &kVector3DType, "transformVector", nullptr, Method(1, 1)},
    {TransformVector<false>, &kVector3DType, "deltaTransformVector", nullptr, Method(1, 1)},
    {TransformVectors, nullptr, "transformVectors", nullptr, Method(2, 2)},
    {Clone, &kMatrix3DType, "clone", nullptr, Method(0, 0)},
    {Decompose, nullptr, "decompose", nullptr, Method(0, 1)},
    {Recompose, &kBooleanType, "recompose", nullptr, Method(1, 2)},
    {Interpolate, &kMatrix3DType, "interpolate", nullptr, Method(3, 3)},
    {InterpolateTo, nullptr, "interpolateTo", nullptr, Method(2, 2)},
};

StaticTraits* BuildMatrix3DClass(VirtualMachine* vm) {
  // Builds the class with a GeomClassObject, which the cast in GeomClassOfTraits and the kept
  // traits used by ResultTraits depend on.
  return BuildGeomClass<Matrix3DObject>(vm, &kMatrix3DClassRecord);
}

}  // namespace

const NativeClassRecord kMatrix3DClassRecord = {
    &kMatrix3DType, BuildMatrix3DClass, 0, 0, 25, 0, nullptr, nullptr, kMatrix3DInstanceMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
