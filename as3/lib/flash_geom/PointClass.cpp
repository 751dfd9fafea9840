// PointClass - flash.geom.Point: instances, members and records.
#include "as3/lib/flash_geom/PointClass.h"

#include <cmath>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

// PointObject

void PointObject::InitInstance(UInt32 argc, Value* argv) {
  // y is read only when x did not raise. An absent argument leaves its coordinate at the initial
  // value.
  if (ReadNumberArg(argc, argv, 0, &X)) ReadNumberArg(argc, argv, 1, &Y);
}

// Shared by every member here that returns a Point, and by the Matrix and PerspectiveProjection
// classes. The coordinates are set before the holder adopts the object, so a script never sees a
// half-filled Point.
void StorePointResult(VirtualMachine* vm, Value* result, double x, double y, InstanceTraits* resultTraits) {
  InstanceTraits* traits = resultTraits ? resultTraits : GeomResultTraits(vm, kGeom_Point);
  PointObject* point = NewGeomObject<PointObject>(traits, &kPointClassRecord);
  // Creation failures stay silent: the exception is dropped and the caller gets null.
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<PointObject> holder(vm, result);
  if (!point) return;
  point->X = x;
  point->Y = y;
  holder.Adopt(point);
}

namespace {

PointObject* ThisPoint(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<PointObject>(vm, *thisValue, &kPointClassRecord);
}

PointObject* PointArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index) {
  return RequireGeomArg<PointObject>(vm, argc, argv, index, &kPointClassRecord);
}

// The Point class's own instance traits: results of its members.
InstanceTraits* PointTraitsOf(const PointObject* point) {
  GeomClassObject* cls = GeomClassOf(point, &kPointClassRecord);
  return cls ? cls->GetInstanceTraits() : nullptr;
}

// The squares can overflow before the root is taken: a coordinate of 1e200 gives infinity although
// the true length fits in a double.
double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// Point - members

void LengthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const PointObject* p = ThisPoint(vm, thisValue)) result->SetNumber(Length(p->X, p->Y));
}

// Sign is 1 for add and -1 for subtract: (5, 7) minus (2, 3) stores (3, 4) in a new Point and
// leaves both operands alone.
template <int Sign>
void Combine(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
             Value* argv) {
  const PointObject* p = ThisPoint(vm, thisValue);
  if (!p) return;
  const PointObject* v = PointArg(vm, argc, argv, 0);
  if (!v) return;
  StorePointResult(vm, result, p->X + Sign * v->X, p->Y + Sign * v->Y, PointTraitsOf(p));
}

void Clone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const PointObject* p = ThisPoint(vm, thisValue)) StorePointResult(vm, result, p->X, p->Y, PointTraitsOf(p));
}

void Equals(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
            Value* argv) {
  const PointObject* p = ThisPoint(vm, thisValue);
  if (!p) return;
  const PointObject* v = PointArg(vm, argc, argv, 0);
  // An exact comparison without tolerance. A point with a NaN coordinate does not even equal
  // itself, while 0 and -0 are equal.
  if (v) result->SetBool(v->X == p->X && v->Y == p->Y);
}

void Normalize(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  PointObject* p = ThisPoint(vm, thisValue);
  double thickness = NumberUtil::NaN();
  if (!p || !ReadNumberArg(argc, argv, 0, &thickness)) return;
  // A zero vector has no direction, and dividing by its length would give NaN. Storing 0 again
  // turns a -0 into 0. The thickness is read before this test, so a bad argument still raises.
  if (p->X == 0 && p->Y == 0) {
    p->X = 0;
    p->Y = 0;
    return;
  }
  // Taken once, before X changes, because Y needs the old length too. (3, 4) with thickness 10 has
  // length 5 and becomes (6, 8); a negative thickness reverses the direction.
  const double length = Length(p->X, p->Y);
  p->X = p->X * thickness / length;
  p->Y = p->Y * thickness / length;
}

void Offset(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  PointObject* p = ThisPoint(vm, thisValue);
  double d[2] = {NumberUtil::NaN(), NumberUtil::NaN()};
  // Both distances are read before either is added, so a raising dy does not leave x already
  // moved.
  if (!p || !ReadNumberArgs(argc, argv, 0, d, 2)) return;
  p->X += d[0];
  p->Y += d[1];
}

void ToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const PointObject* p = ThisPoint(vm, thisValue);
  if (!p) return;
  // Labels and values are paired by index, and the count passed below must match both arrays.
  static const char* const kLabels[2] = {"x", "y"};
  const double values[2] = {p->X, p->Y};
  StoreGeomText(vm, result, kLabels, values, 2);
}

// Point - static members. A null Point raises TypeError kError_NullPointer in
// every member, these included.

void Distance(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  const PointObject* p1 = PointArg(vm, argc, argv, 0);
  // The second argument is checked only when the first is valid, so the first bad one is the one
  // reported.
  const PointObject* p2 = p1 ? PointArg(vm, argc, argv, 1) : nullptr;
  if (p2) result->SetNumber(Length(p1->X - p2->X, p1->Y - p2->Y));
}

void Interpolate(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  const PointObject* p1 = PointArg(vm, argc, argv, 0);
  const PointObject* p2 = p1 ? PointArg(vm, argc, argv, 1) : nullptr;
  double f = NumberUtil::NaN();
  if (!p2 || !ReadNumberArg(argc, argv, 2, &f)) return;
  // f weighs p1, not p2: 1 gives p1 and 0 gives p2. For x values 10 and 20 with f = 0.25 the
  // result is (10 - 20) * 0.25 + 20 = 17.5. f is not clamped, so 2 extrapolates to 0. With no
  // this, p1's class supplies the traits.
  StorePointResult(vm, result, (p1->X - p2->X) * f + p2->X, (p1->Y - p2->Y) * f + p2->Y, PointTraitsOf(p1));
}

void Polar(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  double length = NumberUtil::NaN(), angle = NumberUtil::NaN();
  if (!ReadNumberArg(argc, argv, 0, &length) || !ReadNumberArg(argc, argv, 1, &angle)) return;
  // The angle is in radians. No Point is at hand to supply traits, so StorePointResult uses its
  // default lookup.
  StorePointResult(vm, result, length * std::cos(angle), length * std::sin(angle));
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);

const NativeMethodRecord kPointStaticMethods[3] = {
    {Distance, &kNumberType, "distance", nullptr, Method(2, 2)},
    {Interpolate, &kPointType, "interpolate", nullptr, Method(3, 3)},
    {Polar, &kPointType, "polar", nullptr, Method(2, 2)},
};

// length has a getter and no setter record; it is computed from x and y at each read, so it cannot
// go stale when a script writes the fields directly.
const NativeMethodRecord kPointInstanceMethods[8] = {
    {LengthGet, &kNumberType, "length", nullptr, kGetter},
    {Combine<1>, &kPointType, "add", nullptr, Method(1, 1)},
    {Combine<-1>, &kPointType, "subtract", nullptr, Method(1, 1)},
    {Clone, &kPointType, "clone", nullptr, Method(0, 0)},
    {Equals, &kBooleanType, "equals", nullptr, Method(1, 1)},
    {Normalize, nullptr, "normalize", nullptr, Method(1, 1)},
    {Offset, nullptr, "offset", nullptr, Method(2, 2)},
    {ToString, &kStringType, "toString", nullptr, Method(0, 0)},
};

const NativeFieldRecord kPointInstanceFields[2] = {
    {"x", nullptr, PackField(VYX_FIELD_OFFSET(PointObject, X), kPublic, kField_Number, false)},
    {"y", nullptr, PackField(VYX_FIELD_OFFSET(PointObject, Y), kPublic, kField_Number, false)},
};

StaticTraits* BuildPointClass(VirtualMachine* vm) { return BuildGeomClass<PointObject>(vm, &kPointClassRecord); }

}  // namespace

// 3, 8 and 2 are the lengths of the static method, instance method and field tables above; adding
// an entry means changing its count here.
const NativeClassRecord kPointClassRecord = {
    &kPointType, BuildPointClass,       3, 0, 8, 2, kPointStaticMethods, nullptr, kPointInstanceMethods,
    kPointInstanceFields};

}  // namespace AS3
}  // namespace Ambrel
