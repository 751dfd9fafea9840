// RectangleClass - flash.geom.Rectangle: instances, members and records.
#include "as3/lib/flash_geom/RectangleClass.h"

#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

// RectangleObject

void RectangleObject::InitInstance(UInt32 argc, Value* argv) {
  // The && chain stops at the first argument whose conversion raises, so fields already read keep
  // their new values and the later ones stay 0. Height needs no test because nothing is read after
  // it.
  if (ReadNumberArg(argc, argv, 0, &X) && ReadNumberArg(argc, argv, 1, &Y) && ReadNumberArg(argc, argv, 2, &Width))
    ReadNumberArg(argc, argv, 3, &Height);
}

void StoreRectangleResult(VirtualMachine* vm, Value* result, double x, double y, double width, double height,
                          InstanceTraits* resultTraits) {
  // Passing the traits in saves the lookup by class id; members of Rectangle do so through
  // StoreRect, while callers that hold no rectangle leave them null.
  InstanceTraits* traits = resultTraits ? resultTraits : GeomResultTraits(vm, kGeom_Rectangle);
  RectangleObject* r = NewGeomObject<RectangleObject>(traits, &kRectangleClassRecord);
  // This drops whatever exception is pending, not just one from the lookup above, so a caller must
  // test for its own argument errors before it asks for a result.
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<RectangleObject> holder(vm, result);
  // Nothing has been adopted at this point, which is how result ends up as the null promised in
  // the header.
  if (!r) return;
  r->X = x;
  r->Y = y;
  r->Width = width;
  r->Height = height;
  holder.Adopt(r);
}

namespace {

// The receiver as a rectangle, or null when it is not one. Every member tests this before it
// touches a field or reads an argument, so a bad receiver is reported ahead of a bad argument.
RectangleObject* ThisRect(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<RectangleObject>(vm, *thisValue, &kRectangleClassRecord);
}

// Argument 0 as a rectangle, or null when there is no usable one; members then return without
// writing a result. The pointer is borrowed from the argument and may be the receiver itself, as
// in r.union(r).
RectangleObject* RectArg(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  return RequireGeomArg<RectangleObject>(vm, argc, argv, 0, &kRectangleClassRecord);
}

PointObject* PointArg(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  return RequireGeomArg<PointObject>(vm, argc, argv, 0, &kPointClassRecord);
}

// The traits of class id for results of r's members.
InstanceTraits* ResultTraits(const RectangleObject* r, GeomClassId id) {
  // Null when r has no geometry class object; the Store functions then look the traits up
  // themselves.
  GeomClassObject* cls = GeomClassOf(r, &kRectangleClassRecord);
  return cls ? cls->GetResultTraits(id) : nullptr;
}

// Makes the result rectangle of a member. self only supplies the traits and its numbers are not
// read, so Union can pass one rectangle as self and take the values from another.
void StoreRect(VirtualMachine* vm, Value* result, const RectangleObject* self, double x, double y, double width,
               double height) {
  StoreRectangleResult(vm, result, x, y, width, height, ResultTraits(self, kGeom_Rectangle));
}

void StoreCopy(VirtualMachine* vm, Value* result, const RectangleObject* self, const RectangleObject* r) {
  StoreRect(vm, result, self, r->X, r->Y, r->Width, r->Height);
}

// The number argument of a setter; false with an exception pending.
bool SetterNumber(UInt32 argc, const Value* argv, double* out) {
  *out = NumberUtil::NaN();
  // The NaN stored beforehand is what the setter works with if the read succeeds without writing a
  // number.
  return ReadNumberArg(argc, argv, 0, out);
}

// Half-open on the right and bottom edges; NaN compares false.
bool ContainsPoint(const RectangleObject* r, double px, double py) {
  // (0, 0, 10, 10) contains (0, 0) but not (10, 5), so two rectangles side by side do not both
  // claim a point on their shared edge. With a negative width no px can pass both x tests.
  return r->X <= px && px < r->X + r->Width && r->Y <= py && py < r->Y + r->Height;
}

// True when the two rectangles overlap or touch. The comparisons are inclusive: (0, 0, 10, 10) and
// (10, 0, 5, 5) share only the edge x = 10 and still intersect.
bool Intersects(const RectangleObject* a, const RectangleObject* r) {
  // Empty rectangles must be ruled out first, since the inclusive tests below would accept one
  // that lies inside the other. A NaN size is not empty, but it makes a comparison below false.
  if (r->IsEmpty() || a->IsEmpty()) return false;
  return r->Y <= a->Y + a->Height && a->Y <= r->Y + r->Height && a->X <= r->X + r->Width && r->X <= a->X + a->Width;
}

// A rectangle without extent is a point, contained when it lies strictly
// inside.
bool ContainsRect(const RectangleObject* a, const RectangleObject* r) {
  // Both sizes must be 0 for the strict test. A rectangle of width 0 and height 5 goes to the
  // inclusive test below and may lie on an edge.
  if (r->Width == 0 && r->Height == 0)
    return a->X < r->X && r->X < a->X + a->Width && a->Y < r->Y && r->Y < a->Y + a->Height;
  // Shared edges are allowed here, so a rectangle with extent contains itself.
  return r->X + r->Width <= a->X + a->Width && r->Y + r->Height <= a->Y + a->Height && a->X <= r->X &&
         a->Y <= r->Y;
}

// Rectangle - edges

void TopGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue)) result->SetNumber(r->Y);
}

// Moves the top edge and keeps the bottom where it is. With y 10 and height 20, setting top to 15
// gives height 20 + 10 - 15 = 15 and y 15, so the bottom stays at 30. A top below the bottom
// leaves a negative height, which counts as empty.
void TopSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  double v;
  if (!r || !SetterNumber(argc, argv, &v)) return;
  // The height has to change first because it needs the old Y.
  r->Height += r->Y - v;
  r->Y = v;
}

void BottomGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue)) result->SetNumber(r->Height + r->Y);
}

// Moves the bottom edge by changing only the height. With y 10, setting bottom to 25 gives height
// 15, and setting it to 5 gives -5, an empty rectangle.
void BottomSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  double v;
  if (r && SetterNumber(argc, argv, &v)) r->Height = v - r->Y;
}

void LeftGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue)) result->SetNumber(r->X);
}

// Moves the left edge with the right edge held still, so x and width both change. Writing the x
// field instead shifts the whole rectangle and leaves the width alone.
void LeftSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  double v;
  if (!r || !SetterNumber(argc, argv, &v)) return;
  r->Width += r->X - v;
  r->X = v;
}

void RightGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue)) result->SetNumber(r->X + r->Width);
}

// Only the width changes; a value left of x makes it negative.
void RightSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  double v;
  if (r && SetterNumber(argc, argv, &v)) r->Width = v - r->X;
}

// Rectangle - corners and size

void TopLeftGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue))
    StorePointResult(vm, result, r->X, r->Y, ResultTraits(r, kGeom_Point));
}

// Moves the corner while the bottom right corner stays put. For (10, 10, 20, 20) and the point (5,
// 15) the size becomes 25 by 15 and the far corner is still (30, 30).
void TopLeftSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  const PointObject* p = r ? PointArg(vm, argc, argv) : nullptr;
  if (!p) return;
  // Both sizes are worked out from the old corner, so these two lines must come before X and Y are
  // overwritten.
  r->Width += r->X - p->X;
  r->Height += r->Y - p->Y;
  r->X = p->X;
  r->Y = p->Y;
}

void BottomRightGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue))
    StorePointResult(vm, result, r->X + r->Width, r->Y + r->Height, ResultTraits(r, kGeom_Point));
}

// Resizes so that the far corner lands on the point, with x and y unchanged. A point above or left
// of the corner gives a negative size.
void BottomRightSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  const PointObject* p = r ? PointArg(vm, argc, argv) : nullptr;
  if (!p) return;
  r->Width = p->X - r->X;
  r->Height = p->Y - r->Y;
}

// The Point is a new object holding width and height, so a script that changes it does not resize
// the rectangle.
void SizeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue))
    StorePointResult(vm, result, r->Width, r->Height, ResultTraits(r, kGeom_Point));
}

void SizeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  const PointObject* p = r ? PointArg(vm, argc, argv) : nullptr;
  if (!p) return;
  r->Width = p->X;
  r->Height = p->Y;
}

// Rectangle - methods

void Clone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue)) StoreCopy(vm, result, r, r);
}

void Contains(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
              Value* argv) {
  const RectangleObject* r = ThisRect(vm, thisValue);
  // An argument that is not written stays NaN, and ContainsPoint answers false for NaN.
  double p[2] = {NumberUtil::NaN(), NumberUtil::NaN()};
  if (r && ReadNumberArgs(argc, argv, 0, p, 2)) result->SetBool(ContainsPoint(r, p[0], p[1]));
}

void ContainsPointMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv) {
  const RectangleObject* r = ThisRect(vm, thisValue);
  const PointObject* p = r ? PointArg(vm, argc, argv) : nullptr;
  if (p) result->SetBool(ContainsPoint(r, p->X, p->Y));
}

void ContainsRectMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                        Value* argv) {
  const RectangleObject* r = ThisRect(vm, thisValue);
  const RectangleObject* other = r ? RectArg(vm, argc, argv) : nullptr;
  if (other) result->SetBool(ContainsRect(r, other));
}

// Compares exactly, with no tolerance. A rectangle with a NaN field is not equal even to itself,
// and two empty rectangles at different positions differ.
void Equals(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
            Value* argv) {
  const RectangleObject* r = ThisRect(vm, thisValue);
  const RectangleObject* o = r ? RectArg(vm, argc, argv) : nullptr;
  if (o) result->SetBool(o->X == r->X && o->Y == r->Y && o->Width == r->Width && o->Height == r->Height);
}

// Grows the rectangle about its centre, which is why each size changes by twice the amount. With x
// 10, width 20 and dx 5 the result is x 5 and width 30, and the centre stays at 20. A negative
// amount shrinks; dx -15 would leave width -10, as nothing clamps it.
void Inflate(RectangleObject* r, double dx, double dy) {
  r->X -= dx;
  r->Width += dx * 2;
  r->Y -= dy;
  r->Height += dy * 2;
}

void InflateMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  double d[2] = {NumberUtil::NaN(), NumberUtil::NaN()};
  // Both numbers are read before either is applied, so an argument that raises leaves the
  // rectangle unchanged.
  if (r && ReadNumberArgs(argc, argv, 0, d, 2)) Inflate(r, d[0], d[1]);
}

void InflatePoint(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                  Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  const PointObject* p = r ? PointArg(vm, argc, argv) : nullptr;
  if (p) Inflate(r, p->X, p->Y);
}

void Intersection(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  const RectangleObject* a = ThisRect(vm, thisValue);
  const RectangleObject* r = a ? RectArg(vm, argc, argv) : nullptr;
  if (!r) return;
  // Rectangles that do not meet give (0, 0, 0, 0) rather than null, so scripts can test the result
  // with isEmpty.
  if (!Intersects(a, r)) {
    StoreRect(vm, result, a, 0, 0, 0, 0);
    return;
  }
  // The overlap runs from the larger of the near edges to the smaller of the far edges. For (0, 0,
  // 10, 10) and (5, 5, 10, 10) that is 5 to 10 on both axes, giving (5, 5, 5, 5). Rectangles that
  // only touch give a width or height of 0.
  const double ix = a->X > r->X ? a->X : r->X;
  const double iy = a->Y > r->Y ? a->Y : r->Y;
  const double right = a->X + a->Width > r->X + r->Width ? r->X + r->Width : a->X + a->Width;
  const double bottom = a->Y + a->Height > r->Y + r->Height ? r->Y + r->Height : a->Y + a->Height;
  StoreRect(vm, result, a, ix, iy, right - ix, bottom - iy);
}

void IntersectsMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  const RectangleObject* a = ThisRect(vm, thisValue);
  const RectangleObject* r = a ? RectArg(vm, argc, argv) : nullptr;
  if (r) result->SetBool(Intersects(a, r));
}

void IsEmptyMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const RectangleObject* r = ThisRect(vm, thisValue)) result->SetBool(r->IsEmpty());
}

// Shifts the position and leaves the size alone, so all four edges move together.
void Offset(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  double d[2] = {NumberUtil::NaN(), NumberUtil::NaN()};
  if (!r || !ReadNumberArgs(argc, argv, 0, d, 2)) return;
  r->X += d[0];
  r->Y += d[1];
}

void OffsetPoint(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                 Value* argv) {
  RectangleObject* r = ThisRect(vm, thisValue);
  const PointObject* p = r ? PointArg(vm, argc, argv) : nullptr;
  if (!p) return;
  r->X += p->X;
  r->Y += p->Y;
}

// All four values become 0.
void SetEmpty(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  RectangleObject* r = ThisRect(vm, thisValue);
  if (!r) return;
  r->X = 0;
  r->Y = 0;
  r->Width = 0;
  r->Height = 0;
}

void ToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const RectangleObject* r = ThisRect(vm, thisValue);
  if (!r) return;
  // Labels and values are matched by index, so the two arrays must keep the same order. The size
  // is printed under the short labels w and h, not the field names.
  static const char* const kLabels[4] = {"x", "y", "w", "h"};
  const double values[4] = {r->X, r->Y, r->Width, r->Height};
  StoreGeomText(vm, result, kLabels, values, 4);
}

void Union(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
           Value* argv) {
  const RectangleObject* a = ThisRect(vm, thisValue);
  const RectangleObject* r = a ? RectArg(vm, argc, argv) : nullptr;
  if (!r) return;
  // An empty rectangle adds nothing, not even its position; without these two tests an empty one
  // at (0, 0) would stretch the union to the origin. When both are empty this first test wins and
  // the receiver's values are copied.
  if (r->IsEmpty()) {
    StoreCopy(vm, result, a, a);
    return;
  }
  if (a->IsEmpty()) {
    StoreCopy(vm, result, a, r);
    return;
  }
  // The reverse of Intersection: smaller near edges, larger far edges. (0, 0, 10, 10) and (20, 5,
  // 10, 10) give right 30 and bottom 15, so the union is (0, 0, 30, 15) and includes the gap
  // between them.
  const double ux = a->X > r->X ? r->X : a->X;
  const double uy = a->Y > r->Y ? r->Y : a->Y;
  const double right = a->X + a->Width > r->X + r->Width ? a->X + a->Width : r->X + r->Width;
  const double bottom = a->Y + a->Height > r->Y + r->Height ? a->Y + a->Height : r->Y + r->Height;
  StoreRect(vm, result, a, ux, uy, right - ux, bottom - uy);
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// A property takes two records with the same name, one getter and one setter. A null type marks a
// member that returns nothing. The size 29 is repeated in kRectangleClassRecord, so both must
// change when a member is added or removed.
const NativeMethodRecord kRectangleInstanceMethods[29] = {
    {TopGet, &kNumberType, "top", nullptr, kGetter},
    {TopSet, nullptr, "top", nullptr, kSetter},
    {BottomGet, &kNumberType, "bottom", nullptr, kGetter},
    {BottomSet, nullptr, "bottom", nullptr, kSetter},
    {LeftGet, &kNumberType, "left", nullptr, kGetter},
    {LeftSet, nullptr, "left", nullptr, kSetter},
    {RightGet, &kNumberType, "right", nullptr, kGetter},
    {RightSet, nullptr, "right", nullptr, kSetter},
    {TopLeftGet, &kPointType, "topLeft", nullptr, kGetter},
    {TopLeftSet, nullptr, "topLeft", nullptr, kSetter},
    {BottomRightGet, &kPointType, "bottomRight", nullptr, kGetter},
    {BottomRightSet, nullptr, "bottomRight", nullptr, kSetter},
    {SizeGet, &kPointType, "size", nullptr, kGetter},
    {SizeSet, nullptr, "size", nullptr, kSetter},
    {Clone, &kRectangleType, "clone", nullptr, Method(0, 0)},
    {Contains, &kBooleanType, "contains", nullptr, Method(2, 2)},
    {ContainsPointMember, &kBooleanType, "containsPoint", nullptr, Method(1, 1)},
    {ContainsRectMember, &kBooleanType, "containsRect", nullptr, Method(1, 1)},
    {Equals, &kBooleanType, "equals", nullptr, Method(1, 1)},
    {InflateMember, nullptr, "inflate", nullptr, Method(2, 2)},
    {InflatePoint, nullptr, "inflatePoint", nullptr, Method(1, 1)},
    {Intersection, &kRectangleType, "intersection", nullptr, Method(1, 1)},
    {IntersectsMember, &kBooleanType, "intersects", nullptr, Method(1, 1)},
    {IsEmptyMember, &kBooleanType, "isEmpty", nullptr, Method(0, 0)},
    {Offset, nullptr, "offset", nullptr, Method(2, 2)},
    {OffsetPoint, nullptr, "offsetPoint", nullptr, Method(1, 1)},
    {SetEmpty, nullptr, "setEmpty", nullptr, Method(0, 0)},
    {ToString, &kStringType, "toString", nullptr, Method(0, 0)},
    {Union, &kRectangleType, "union", nullptr, Method(1, 1)},
};

// Scripts reach these doubles directly by offset, without passing through a function here. That is
// why writing width or x does not adjust any other value, unlike the edge properties.
const NativeFieldRecord kRectangleInstanceFields[4] = {
    {"height", nullptr, PackField(VYX_FIELD_OFFSET(RectangleObject, Height), kPublic, kField_Number, false)},
    {"width", nullptr, PackField(VYX_FIELD_OFFSET(RectangleObject, Width), kPublic, kField_Number, false)},
    {"x", nullptr, PackField(VYX_FIELD_OFFSET(RectangleObject, X), kPublic, kField_Number, false)},
    {"y", nullptr, PackField(VYX_FIELD_OFFSET(RectangleObject, Y), kPublic, kField_Number, false)},
};

StaticTraits* BuildRectangleClass(VirtualMachine* vm) {
  return BuildGeomClass<RectangleObject>(vm, &kRectangleClassRecord);
}

}  // namespace

// 29 and 4 are the lengths of the method and field tables named after them and must match those
// arrays.
const NativeClassRecord kRectangleClassRecord = {
    &kRectangleType, BuildRectangleClass, 0, 0, 29, 4, nullptr, nullptr, kRectangleInstanceMethods,
    kRectangleInstanceFields};

}  // namespace AS3
}  // namespace Ambrel
