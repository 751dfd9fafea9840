// MatrixClass - flash.geom.Matrix: instances, members and records.
#include "as3/lib/flash_geom/MatrixClass.h"

#include <cmath>

#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

// MatrixObject

void MatrixObject::InitInstance(UInt32 argc, Value* argv) {
  // The identity comes first because the fields are created as 0 and an absent argument leaves its
  // field alone. Arguments (2, 3) therefore give a = 2, b = 3, c = 0, d = 1 and no translation.
  SetIdentity();
  double* const fields[6] = {&A, &B, &C, &D, &Tx, &Ty};
  for (UInt32 i = 0; i < 6; ++i)
    if (!ReadNumberArg(argc, argv, i, fields[i])) return;
}

void MatrixObject::SetIdentity() {
  A = 1;
  B = 0;
  C = 0;
  D = 1;
  Tx = 0;
  Ty = 0;
}

// The renderer's constructor takes the values row by row, so C comes before B. Passing them in
// script order a, b, c, d would transpose the linear part and turn rotations the other way.
void MatrixObject::ToRenderMatrix2D(Render::Matrix2D* out) const {
  *out = Render::Matrix2D(float(A), float(C), float(B), float(D), float(Tx), float(Ty));
}

void StoreMatrixResult(VirtualMachine* vm, Value* result, const double values[6], InstanceTraits* resultTraits) {
  // Members pass the traits of their own class object; without them the traits are looked up
  // through the VM, which may raise.
  InstanceTraits* traits = resultTraits ? resultTraits : GeomResultTraits(vm, kGeom_Matrix);
  MatrixObject* m = NewGeomObject<MatrixObject>(traits, &kMatrixClassRecord);
  // The exception has to go before the null test, so that a failed lookup leaves a null result and
  // no pending error.
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<MatrixObject> holder(vm, result);
  if (!m) return;
  m->A = values[0];
  m->B = values[1];
  m->C = values[2];
  m->D = values[3];
  m->Tx = values[4];
  m->Ty = values[5];
  holder.Adopt(m);
}

namespace {

// Null when thisValue is not a Matrix. Each member below tests for this before it reads or writes
// a field.
MatrixObject* ThisMatrix(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<MatrixObject>(vm, *thisValue, &kMatrixClassRecord);
}

// Takes result traits from the class object that m belongs to. A null answer is allowed: the Store
// functions then do their own lookup.
InstanceTraits* ResultTraits(const MatrixObject* m, GeomClassId id) {
  GeomClassObject* cls = GeomClassOf(m, &kMatrixClassRecord);
  return cls ? cls->GetResultTraits(id) : nullptr;
}

// this followed by a rotation by the angle whose sine and cosine are s
// and k.
void Rotate(MatrixObject* m, double s, double k) {
  // All six values are copied first, since each new one mixes two old ones. With s = 1 and k = 0
  // the identity becomes a = 0, b = 1, c = -1, d = 0, and a translation of (10, 0) becomes (0,
  // 10).
  const double a = m->A, b = m->B, c = m->C, d = m->D, tx = m->Tx, ty = m->Ty;
  m->A = k * a - b * s;
  m->B = s * a + k * b;
  m->C = k * c - d * s;
  m->D = s * c + k * d;
  m->Tx = k * tx - ty * s;
  m->Ty = s * tx + k * ty;
}

// Matrix - members

void Identity(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (MatrixObject* m = ThisMatrix(vm, thisValue)) m->SetIdentity();
}

// A singular matrix keeps only the inverse of its translation.
void Invert(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  const double det = m->A * m->D - m->C * m->B;
  // Only an exact 0 counts as singular. A tiny determinant goes on to the division and gives very
  // large values, and a NaN determinant makes the whole matrix NaN.
  if (det == 0) {
    // Saved before SetIdentity clears them.
    const double tx = m->Tx, ty = m->Ty;
    m->SetIdentity();
    m->Tx = -tx;
    m->Ty = -ty;
    return;
  }
  const double h = 1 / det;
  const double a = m->D * h, b = -(m->B * h), c = -(m->C * h), d = m->A * h;
  const double tx = m->Tx, ty = m->Ty;
  m->A = a;
  m->B = b;
  m->C = c;
  m->D = d;
  // The old translation goes through the new inverse coefficients and is negated, so a to d must
  // be final here. For a = 2, d = 4, tx = 10, ty = 8: det = 8, the new a = 0.5 and d = 0.25, and
  // the translation is (-5, -2).
  m->Tx = -(a * tx + c * ty);
  m->Ty = -(b * tx + d * ty);
}

void Concat(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  // The argument is looked at only when this is valid, so one call does not report two errors.
  const MatrixObject* o = m ? RequireGeomArg<MatrixObject>(vm, argc, argv, 0, &kMatrixClassRecord) : nullptr;
  if (!o) return;
  const double a = m->A, b = m->B, c = m->C, d = m->D, tx = m->Tx, ty = m->Ty;
  m->A = o->A * a + o->C * b;
  m->B = o->B * a + o->D * b;
  m->C = o->A * c + o->C * d;
  m->D = o->B * c + o->D * d;
  // The translation of this passes through o's linear part before o's own is added, because this
  // applies first and o second. A tx of 10 concatenated with a scale by 2 and a translation of 5
  // gives 25.
  m->Tx = o->A * tx + o->C * ty + o->Tx;
  m->Ty = o->B * tx + o->D * ty + o->Ty;
}

void RotateMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                  Value* argv) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  // The starting NaN is what an absent argument leaves; its sine and cosine would make all six
  // fields NaN.
  double angle = NumberUtil::NaN();
  if (m && ReadNumberArg(argc, argv, 0, &angle)) Rotate(m, std::sin(angle), std::cos(angle));
}

void Scale(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  double s[2] = {NumberUtil::NaN(), NumberUtil::NaN()};
  // Both numbers are read before any field changes, so an argument that raises leaves the matrix
  // as it was.
  if (!m || !ReadNumberArgs(argc, argv, 0, s, 2)) return;
  // The x factor belongs to a, c and tx, which produce x, and the y factor to b, d and ty. The
  // translation scales too: scale(2, 3) turns (10, 10) into (20, 30).
  m->A *= s[0];
  m->C *= s[0];
  m->Tx *= s[0];
  m->B *= s[1];
  m->D *= s[1];
  m->Ty *= s[1];
}

void Translate(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  double d[2] = {NumberUtil::NaN(), NumberUtil::NaN()};
  if (!m || !ReadNumberArgs(argc, argv, 0, d, 2)) return;
  // Added after the linear part, so the distances are not scaled or rotated by the present values.
  m->Tx += d[0];
  m->Ty += d[1];
}

// (scaleX, scaleY, rotation = 0, tx = 0, ty = 0) on the present values:
// rotated, scaled, then translated.
void CreateBox(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  // The first two are required and start as NaN; the optional rotation and translation start at 0.
  double args[5] = {NumberUtil::NaN(), NumberUtil::NaN(), 0, 0, 0};
  if (!m || !ReadNumberArgs(argc, argv, 0, args, 5)) return;
  // There is no reset to the identity, so a present translation is rotated and scaled before
  // args[3] and args[4] are added. From the identity, scales 2 and 3 with a quarter turn give
  // about a = 0, b = 3, c = -2, d = 0.
  Rotate(m, std::sin(args[2]), std::cos(args[2]));
  m->A *= args[0];
  m->C *= args[0];
  m->Tx = m->Tx * args[0] + args[3];
  m->B *= args[1];
  m->D *= args[1];
  m->Ty = m->Ty * args[1] + args[4];
}

// (width, height, rotation = 0, tx = 0, ty = 0) replacing every value:
// the square -819.2 .. 819.2 onto the box, in the single precision of
// gradient boxes.
void CreateGradientBox(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  MatrixObject* m = ThisMatrix(vm, thisValue);
  double args[5] = {NumberUtil::NaN(), NumberUtil::NaN(), 0, 0, 0};
  if (!m || !ReadNumberArgs(argc, argv, 0, args, 5)) return;
  const float rotation = float(args[2]);
  const double s = std::sin(double(rotation)), k = std::cos(double(rotation));
  const float width = float(args[0]), height = float(args[1]);
  const float kUnit = 0.0006103515625f;
  // kUnit is 1 / 1638.4, the side of the gradient square. A width of 200 gives sw = 0.1220703125,
  // which takes 819.2 to 100; with tx = 100 from the half width below, the unrotated box spans 0
  // to 200.
  const float sw = width * kUnit, sh = height * kUnit;
  m->A = k * sw;
  m->B = s * sh;
  m->C = -s * sw;
  m->D = k * sh;
  // A NaN or infinite angle already makes a to d NaN through the sine and cosine. The translation
  // does not use the angle, so it needs this test to become NaN with them.
  const bool finite = std::isfinite(rotation);
  m->Tx = finite ? double(width * 0.5f + float(args[3])) : NumberUtil::NaN();
  m->Ty = finite ? double(height * 0.5f + float(args[4])) : NumberUtil::NaN();
}

// One body serves transformPoint (true) and deltaTransformPoint (false), which differ only in
// adding tx and ty. The argument is only read; the answer is a new Point.
template <bool WithTranslation>
void TransformPoint(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  const MatrixObject* m = ThisMatrix(vm, thisValue);
  const PointObject* p = m ? RequireGeomArg<PointObject>(vm, argc, argv, 0, &kPointClassRecord) : nullptr;
  if (!p) return;
  double x = m->A * p->X + m->C * p->Y, y = m->B * p->X + m->D * p->Y;
  if (WithTranslation) {
    x += m->Tx;
    y += m->Ty;
  }
  StorePointResult(vm, result, x, y, ResultTraits(m, kGeom_Point));
}

void Clone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const MatrixObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  // The order a, b, c, d, tx, ty is the one StoreMatrixResult assigns by index.
  const double values[6] = {m->A, m->B, m->C, m->D, m->Tx, m->Ty};
  StoreMatrixResult(vm, result, values, ResultTraits(m, kGeom_Matrix));
}

void ToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const MatrixObject* m = ThisMatrix(vm, thisValue);
  if (!m) return;
  static const char* const kLabels[6] = {"a", "b", "c", "d", "tx", "ty"};
  const double values[6] = {m->A, m->B, m->C, m->D, m->Tx, m->Ty};
  StoreGeomText(vm, result, kLabels, values, 6);
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

const NativeMethodRecord kMatrixInstanceMethods[12] = {
    {Identity, nullptr, "identity", nullptr, Method(0, 0)},
    {Invert, nullptr, "invert", nullptr, Method(0, 0)},
    {Concat, nullptr, "concat", nullptr, Method(1, 1)},
    {RotateMember, nullptr, "rotate", nullptr, Method(1, 1)},
    {Scale, nullptr, "scale", nullptr, Method(2, 2)},
    {Translate, nullptr, "translate", nullptr, Method(2, 2)},
    {CreateBox, nullptr, "createBox", nullptr, Method(2, 5)},
    {CreateGradientBox, nullptr, "createGradientBox", nullptr, Method(2, 5)},
    {TransformPoint<true>, &kPointType, "transformPoint", nullptr, Method(1, 1)},
    {TransformPoint<false>, &kPointType, "deltaTransformPoint", nullptr, Method(1, 1)},
    {Clone, &kMatrixType, "clone", nullptr, Method(0, 0)},
    {ToString, &kStringType, "toString", nullptr, Method(0, 0)},
};

// Scripts reach these doubles directly by offset, with no setter in between, so the C++ members
// must stay doubles and nothing can be derived when one changes.
constexpr UInt32 NumberField(UInt32 offset) { return PackField(offset, kPublic, kField_Number, false); }

const NativeFieldRecord kMatrixInstanceFields[6] = {
    {"a", nullptr, NumberField(VYX_FIELD_OFFSET(MatrixObject, A))},
    {"b", nullptr, NumberField(VYX_FIELD_OFFSET(MatrixObject, B))},
    {"c", nullptr, NumberField(VYX_FIELD_OFFSET(MatrixObject, C))},
    {"d", nullptr, NumberField(VYX_FIELD_OFFSET(MatrixObject, D))},
    {"tx", nullptr, NumberField(VYX_FIELD_OFFSET(MatrixObject, Tx))},
    {"ty", nullptr, NumberField(VYX_FIELD_OFFSET(MatrixObject, Ty))},
};

StaticTraits* BuildMatrixClass(VirtualMachine* vm) { return BuildGeomClass<MatrixObject>(vm, &kMatrixClassRecord); }

}  // namespace

// The counts 12 and 6 are the lengths of the method and field tables above and must change
// together with them.
const NativeClassRecord kMatrixClassRecord = {
    &kMatrixType, BuildMatrixClass,       0, 0, 12, 6, nullptr, nullptr, kMatrixInstanceMethods,
    kMatrixInstanceFields};

}  // namespace AS3
}  // namespace Ambrel
