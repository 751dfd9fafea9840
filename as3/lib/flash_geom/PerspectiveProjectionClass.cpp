// PerspectiveProjectionClass - flash.geom.PerspectiveProjection:
// instances, members and records.
#include "as3/lib/flash_geom/PerspectiveProjectionClass.h"

#include <cmath>

#include "as3/lib/flash_geom/Matrix3DClass.h"
#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/NumberUtil.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr double kPi = 3.141592653589793;
// 360 / pi: twice the half angle, in degrees.
constexpr double kFullAngleDegrees = 114.59155902616465;
// The frame width that a VM without a movie assumes, the one the initial
// focal length is made for.
constexpr float kDefaultFrameWidth = 500;

// The width of the visible frame of the VM's movie in pixels (single
// precision).
float FrameWidth(VirtualMachine* vm) {
  // Without a movie the width is 500, so the half width is 250 and the derived values agree with
  // the default focal length.
  const Vyx::MovieImpl* movie = vm->GetMovie();
  return movie ? movie->GetVisibleFrameRect().Width() : kDefaultFrameWidth;
}

}  // namespace

// PerspectiveProjectionObject

void PerspectiveProjectionObject::InitInstance(UInt32 argc, Value* argv) {
  // 0 doubles as "not given", so a script cannot set a 0 through the constructor. All four are
  // read before anything is stored, so a conversion that raises leaves the defaults in place. A
  // field of view of 90 alone keeps the default focal length.
  double args[4] = {0, 0, 0, 0};
  for (UInt32 i = 0; i < 4; ++i)
    if (!ReadNumberArg(argc, argv, i, &args[i])) return;
  if (args[0] != 0) FieldOfView = args[0];
  if (args[1] != 0) FocalLength = args[1];
  if (argc >= 4 && args[2] != 0 && args[3] != 0) {
    CenterX = float(args[2]);
    CenterY = float(args[3]);
  }
}

void PerspectiveProjectionObject::SendPerspective() {
  // Fetched once for both calls; null when the projection is free or its display object has died.
  DisplayTransformTarget* target = mLink.Get();
  if (!target) return;
  target->SetPerspectiveFieldOfView(float(FieldOfView));
  // 20 twips to the pixel: the default 480.2455 is sent as about 9604.91. The product is made in
  // double precision and rounded once.
  target->SetPerspectiveFocalLength(float(FocalLength * 20));
}

void PerspectiveProjectionObject::SendCenter() {
  if (DisplayTransformTarget* target = mLink.Get()) target->SetProjectionCenter(CenterX * 20.0f, CenterY * 20.0f);
}

namespace {

PerspectiveProjectionObject* ThisProjection(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<PerspectiveProjectionObject>(vm, *thisValue, &kPerspectiveProjectionClassRecord);
}

InstanceTraits* ResultTraits(const PerspectiveProjectionObject* p, GeomClassId id) {
  GeomClassObject* cls = GeomClassOf(p, &kPerspectiveProjectionClassRecord);
  return cls ? cls->GetResultTraits(id) : nullptr;
}

// Writes NaN before reading, because the setters pass an uninitialised variable and an absent
// argument would leave it so.
bool SetterNumber(UInt32 argc, const Value* argv, double* out) {
  *out = NumberUtil::NaN();
  return ReadNumberArg(argc, argv, 0, out);
}

// PerspectiveProjection - members

void FieldOfViewGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (const PerspectiveProjectionObject* p = ThisProjection(vm, thisValue)) result->SetNumber(p->FieldOfView);
}

// The focal length follows from the field of view over the frame width.
void FieldOfViewSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  PerspectiveProjectionObject* p = ThisProjection(vm, thisValue);
  double v;
  if (!p || !SetterNumber(argc, argv, &v)) return;
  // Rounded to single precision although the field is a double, so a script that sets 0.1 reads
  // back 0.10000000149011612.
  p->FieldOfView = float(v);
  const float halfWidth = FrameWidth(vm) * 0.5f;
  // Half the frame width over the tangent of half the angle, in radians. 90 degrees over 500
  // pixels gives 250 / tan(45 degrees) = 250. There is no range check: 0 degrees divides by 0 and
  // gives infinity.
  p->FocalLength = halfWidth / std::tan(p->FieldOfView * 0.5 * kPi / 180);
  p->SendPerspective();
}

// The field of view follows from the focal length over the frame width.
void FocalLengthSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  PerspectiveProjectionObject* p = ThisProjection(vm, thisValue);
  double v;
  if (!p || !SetterNumber(argc, argv, &v)) return;
  p->FocalLength = float(v);
  // The inverse of the formula in FieldOfViewSet: a focal length of 250 over 500 pixels gives
  // atan(1) * 114.59 = 90 degrees. A focal length of 0 gives atan(infinity), hence 180 degrees.
  p->FieldOfView = std::atan(FrameWidth(vm) / (2 * p->FocalLength)) * kFullAngleDegrees;
  // Sent only after both values are stored, since SendPerspective reads the pair from the fields.
  p->SendPerspective();
}

void FocalLengthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (const PerspectiveProjectionObject* p = ThisProjection(vm, thisValue)) result->SetNumber(p->FocalLength);
}

void ProjectionCenterGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  // The Point is a new copy. Changing its x or y does not move the centre; the script has to
  // assign the Point back.
  if (const PerspectiveProjectionObject* p = ThisProjection(vm, thisValue))
    StorePointResult(vm, result, p->CenterX, p->CenterY, ResultTraits(p, kGeom_Point));
}

// A null Point raises TypeError kError_NullPointer.
void ProjectionCenterSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                         Value* argv) {
  PerspectiveProjectionObject* p = ThisProjection(vm, thisValue);
  const PointObject* c = p ? RequireGeomArg<PointObject>(vm, argc, argv, 0, &kPointClassRecord) : nullptr;
  if (!c) return;
  // The coordinates are copied in single precision and the Point is not kept, so later changes to
  // it have no effect here.
  p->CenterX = float(c->X);
  p->CenterY = float(c->Y);
  p->SendCenter();
}

// Rows (f 0 0 0), (0 f 0 0), (0 0 1 0), (0 0 1 0): w takes z. Without a
// focal length, f follows from the field of view over half the frame
// width (250 for a free projection).
void ToMatrix3D(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  PerspectiveProjectionObject* p = ThisProjection(vm, thisValue);
  if (!p) return;
  float f = float(p->FocalLength);
  // The focalLength setter can store a 0, which would make the x and y rows vanish, so f is then
  // worked out from the angle instead. NaN does not equal 0 and passes straight into the matrix.
  if (p->FocalLength == 0) {
    const Vyx::MovieImpl* movie = vm->GetMovie();
    // The frame is measured in twips here: a width of 10000 times 0.05 is 500 pixels, and half of
    // that is 250. The absolute value keeps f's sign independent of the rectangle's direction.
    const float halfWidth =
        p->IsBound() && movie ? std::fabs(movie->GetVisibleFrameRectTwips().Width()) * 0.05f * 0.5f : 250.0f;
    const float radians = float(p->FieldOfView * kPi / 180);
    f = halfWidth / std::tan(radians * 0.5f);
  }
  // Only four elements are written; the others, with the 1 in M[10], come from the new matrix
  // being the identity. Index 14 is row 3, column 2. With f = 250 the point (10, 20, 5, 1) maps to
  // (2500, 5000, 5, 5), which is (500, 1000) after division by w.
  Render::Matrix4x4d m;
  m.M[0] = f;
  m.M[5] = f;
  m.M[14] = 1;
  m.M[15] = 0;
  StoreMatrix3DResult(vm, result, m, ResultTraits(p, kGeom_Matrix3D));
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// A getter and its setter are two records under one name, so three properties and one method make
// seven entries.
const NativeMethodRecord kProjectionInstanceMethods[7] = {
    {FieldOfViewGet, &kNumberType, "fieldOfView", nullptr, kGetter},
    {FieldOfViewSet, nullptr, "fieldOfView", nullptr, kSetter},
    {FocalLengthGet, &kNumberType, "focalLength", nullptr, kGetter},
    {FocalLengthSet, nullptr, "focalLength", nullptr, kSetter},
    {ProjectionCenterGet, &kPointType, "projectionCenter", nullptr, kGetter},
    {ProjectionCenterSet, nullptr, "projectionCenter", nullptr, kSetter},
    {ToMatrix3D, &kMatrix3DType, "toMatrix3D", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

StaticTraits* BuildProjectionClass(VirtualMachine* vm) {
  return BuildGeomClass<PerspectiveProjectionObject>(vm, &kPerspectiveProjectionClassRecord);
}

}  // namespace

// No fields are exposed: scripts go through the accessors, which is what keeps the two lengths
// derived and the display object informed.
const NativeClassRecord kPerspectiveProjectionClassRecord = {
    &kPerspectiveProjectionType, BuildProjectionClass, 0, 0, 7, 0, nullptr, nullptr, kProjectionInstanceMethods,
    nullptr};

}  // namespace AS3
}  // namespace Ambrel
