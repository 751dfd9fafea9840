// Vector3DClass - flash.geom.Vector3D: instances, the class object with
// its axis constants, members and records.
#include "as3/lib/flash_geom/Vector3DClass.h"

#include <cmath>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

// Vector3DObject

void Vector3DObject::InitInstance(UInt32 argc, Value* argv) {
  // The table is in argument order, so argument i is converted straight into its own field. When
  // one raises, the fields before it keep their new values and the later ones stay untouched.
  double* const fields[4] = {&X, &Y, &Z, &W};
  for (UInt32 i = 0; i < 4; ++i)
    if (!ReadNumberArg(argc, argv, i, fields[i])) return;
}

void StoreVector3DResult(VirtualMachine* vm, Value* result, InstanceTraits* traits, double x, double y, double z,
                         double w) {
  // The object is filled through its fields below; InitInstance does not run, so a result needs no
  // boxed arguments.
  Vector3DObject* v = NewGeomObject<Vector3DObject>(traits, &kVector3DClassRecord);
  // An exception left by a failed creation is dropped here, so arithmetic that cannot get its
  // object answers null instead of raising. It must go before the holder takes over result.
  if (vm->IsExceptionPending()) vm->ClearException();
  ThunkResultHolder<Vector3DObject> holder(vm, result);
  if (!v) return;
  v->X = x;
  v->Y = y;
  v->Z = z;
  v->W = w;
  holder.Adopt(v);
}

namespace {

// The class object: it holds X_AXIS, Y_AXIS and Z_AXIS, which static
// getters hand out. They are no native static fields: the class object of
// a script subclass has the parent's field offsets in its layout without
// their contents.
class Vector3DClass : public GeomClassObject {
 public:
  // These names also exist as Component values at namespace scope, so code outside this class has
  // to write Vector3DClass::kX to mean the axis.
  enum Axis { kX, kY, kZ, kAxisCount };

  explicit Vector3DClass(StaticTraits* traits) : GeomClassObject(traits) {}
  // The axes are counted references held by a collected object; the collector has to see them as
  // well as the base class's children, or a cycle through an axis could not be recognised.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    GeomClassObject::ForEachChild(collector, visitor);
    for (GcRef<ScriptObject>& axis : mAxes) axis.ForEachChild(collector, visitor);
  }

  // Makes the three constants; a constant that cannot be made reads null.
  void MakeAxes() {
    // With null traits the loop body does not run and all three axes stay null.
    InstanceTraits* traits = GetInstanceTraits();
    for (UInt32 i = 0; i < kAxisCount && traits; ++i) {
      Vector3DObject* axis = NewGeomObject<Vector3DObject>(traits, &kVector3DClassRecord);
      if (!axis) continue;
      // The comparison converts to 1.0 or 0.0, so i = 1 gives (0, 1, 0). W keeps its initial 0.
      axis->X = i == kX;
      axis->Y = i == kY;
      axis->Z = i == kZ;
      // Adopt takes over the count the new object came with; taking another one here would keep
      // the axis alive for good.
      mAxes[i] = GcRef<ScriptObject>::Adopt(axis);
    }
  }
  // The same object comes back on each read, or null when MakeAxes could not create it. axis must
  // be below kAxisCount.
  ScriptObject* GetAxis(Axis axis) const { return mAxes[axis].Get(); }

 private:
  // Indexed by Axis, and filled once by MakeAxes after the class has been built.
  GcRef<ScriptObject> mAxes[kAxisCount];
};

constexpr UInt32 kPublic = 0;

// The Vector3D class object: found from the receiver, the class or a
// script subclass of it, else by name.
const Vector3DClass* Vector3DClassOf(VirtualMachine* vm, const Value& thisValue) {
  // With X_AXIS read through a script subclass, the receiver is that subclass's class object,
  // whose own memory holds no axes. The record passed along leads from its instance traits to the
  // class object that does. The cast holds because BuildVector3DClass builds the class of this
  // record as a Vector3DClass.
  const ScriptObject* self = GetScriptObject(thisValue);
  if (self && self->GetTraits()->IsClassSide()) {
    const ClassObject* cls = static_cast<const ClassObject*>(self);
    if (GeomClassObject* found = GeomClassOfTraits(cls->GetInstanceTraits(), &kVector3DClassRecord))
      return static_cast<const Vector3DClass*>(found);
  }
  // The lookup by name only peeks at the class object, so it can come back null; AxisGet then
  // leaves result as it was.
  InstanceTraits* traits = GeomResultTraits(vm, kGeom_Vector3D);
  const ClassObject* cls = traits ? traits->PeekClassObject() : nullptr;
  return cls ? static_cast<const Vector3DClass*>(cls) : nullptr;
}

// The axis is a template argument, so each constant has its own function to put in the method
// table and needs no lookup by name.
template <Vector3DClass::Axis A>
void AxisGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const Vector3DClass* cls = Vector3DClassOf(vm, *thisValue)) result->AssignObject(cls->GetAxis(A));
}

// Null means the receiver is no Vector3D; the thunks then return without writing result.
Vector3DObject* ThisVector(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Vector3DObject>(vm, *thisValue, &kVector3DClassRecord);
}

// Callers ask for an argument only once the receiver is known to be good, so a call with both
// wrong fails on the receiver alone.
Vector3DObject* VectorArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index) {
  return RequireGeomArg<Vector3DObject>(vm, argc, argv, index, &kVector3DClassRecord);
}

// W takes no part, so length, lengthSquared, normalize and angleBetween all ignore it as well. (1,
// 2, 3) with (4, 5, 6) gives 4 + 10 + 18 = 32.
double Dot(const Vector3DObject* a, const Vector3DObject* b) { return a->X * b->X + a->Y * b->Y + a->Z * b->Z; }
double Length(const Vector3DObject* v) { return std::sqrt(Dot(v, v)); }

// Vector3D - accessors

enum Component { kX, kY, kZ, kW };

// The table follows the order of Component; the pointer leads into v itself, so the setter can
// write through it.
double* ComponentOf(Vector3DObject* v, Component c) {
  double* const fields[4] = {&v->X, &v->Y, &v->Z, &v->W};
  return fields[c];
}

template <Component C>
void ComponentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vector3DObject* v = ThisVector(vm, thisValue)) result->SetNumber(*ComponentOf(v, C));
}

template <Component C>
void ComponentSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                  Value* argv) {
  Vector3DObject* v = ThisVector(vm, thisValue);
  // The new value goes through a local, so a conversion that raises leaves the component
  // unchanged.
  double value = NumberUtil::NaN();
  if (v && ReadNumberArg(argc, argv, 0, &value)) *ComponentOf(v, C) = value;
}

void LengthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const Vector3DObject* v = ThisVector(vm, thisValue)) result->SetNumber(Length(v));
}

void LengthSquaredGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  // This skips the square root: (3, 4, 0) answers 25 here and 5 from length.
  if (const Vector3DObject* v = ThisVector(vm, thisValue)) result->SetNumber(Dot(v, v));
}

// Vector3D - methods

enum Operation { kAdd, kSubtract, kCross };

// One body serves add, subtract and crossProduct; Op is fixed at compile time, so exactly one of
// the three branches stores a result.
template <Operation Op>
void Compute(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
             Value* argv) {
  const Vector3DObject* v = ThisVector(vm, thisValue);
  const Vector3DObject* a = v ? VectorArg(vm, argc, argv, 0) : nullptr;
  if (!a) return;
  // The receiver's traits decide the class of the result, whatever the argument's class is.
  InstanceTraits* traits = v->GetInstanceTraits();
  if (Op == kAdd) StoreVector3DResult(vm, result, traits, v->X + a->X, v->Y + a->Y, v->Z + a->Z, 0);
  if (Op == kSubtract) StoreVector3DResult(vm, result, traits, v->X - a->X, v->Y - a->Y, v->Z - a->Z, 0);
  // The order of the operands sets the sign: (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1), and
  // swapping them gives (0, 0, -1).
  if (Op == kCross)
    StoreVector3DResult(vm, result, traits, v->Y * a->Z - v->Z * a->Y, v->Z * a->X - v->X * a->Z,
                        v->X * a->Y - v->Y * a->X, 0);
}

void DotProduct(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  const Vector3DObject* v = ThisVector(vm, thisValue);
  const Vector3DObject* a = v ? VectorArg(vm, argc, argv, 0) : nullptr;
  if (a) result->SetNumber(Dot(v, a));
}

// Sign is 1 for incrementBy and -1 for decrementBy. The argument may be the receiver itself, as
// each component is read before it is written: incrementBy then doubles the vector and decrementBy
// clears it. W is left alone.
template <int Sign>
void IncrementBy(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Vector3DObject* v = ThisVector(vm, thisValue);
  const Vector3DObject* a = v ? VectorArg(vm, argc, argv, 0) : nullptr;
  if (!a) return;
  v->X += Sign * a->X;
  v->Y += Sign * a->Y;
  v->Z += Sign * a->Z;
}

void ScaleBy(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Vector3DObject* v = ThisVector(vm, thisValue);
  double s = NumberUtil::NaN();
  // All three components are scaled or none: the factor is converted before the first one changes.
  // W is not scaled.
  if (!v || !ReadNumberArg(argc, argv, 0, &s)) return;
  v->X *= s;
  v->Y *= s;
  v->Z *= s;
}

void Negate(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Vector3DObject* v = ThisVector(vm, thisValue);
  if (!v) return;
  v->X = -v->X;
  v->Y = -v->Y;
  v->Z = -v->Z;
}

// A zero length gives NaN components.
void Normalize(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vector3DObject* v = ThisVector(vm, thisValue);
  if (!v) return;
  // The length has to be taken before the first division, which would already change it. (3, 4, 0)
  // becomes (0.6, 0.8, 0) and the call answers the old length, 5.
  const double length = Length(v);
  v->X /= length;
  v->Y /= length;
  v->Z /= length;
  result->SetNumber(length);
}

// (2, 4, 6) with w = 2 becomes (1, 2, 3). W keeps its value, so a second call divides by it again.
// With w = 0, the initial value, the components turn infinite or NaN.
void Project(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Vector3DObject* v = ThisVector(vm, thisValue);
  if (!v) return;
  v->X /= v->W;
  v->Y /= v->W;
  v->Z /= v->W;
}

void Equals(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
            Value* argv) {
  const Vector3DObject* v = ThisVector(vm, thisValue);
  const Vector3DObject* a = v ? VectorArg(vm, argc, argv, 0) : nullptr;
  if (!a) return;
  // Stays false when the optional second argument is left out, and w is then not compared.
  bool allFour = false;
  ReadBooleanArg(argc, argv, 1, &allFour);
  // A NaN component makes the answer false, even for a vector compared with itself.
  result->SetBool(a->X == v->X && a->Y == v->Y && v->Z == a->Z && (!allFour || v->W == a->W));
}

void NearEquals(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  const Vector3DObject* v = ThisVector(vm, thisValue);
  const Vector3DObject* a = v ? VectorArg(vm, argc, argv, 0) : nullptr;
  double tolerance = NumberUtil::NaN();
  if (!a || !ReadNumberArg(argc, argv, 1, &tolerance)) return;
  bool allFour = false;
  ReadBooleanArg(argc, argv, 2, &allFour);
  // The comparison is strict: a difference equal to the tolerance is not near, and a tolerance of
  // 0 answers false even for identical vectors.
  result->SetBool(std::fabs(v->X - a->X) < tolerance && std::fabs(v->Y - a->Y) < tolerance &&
                  std::fabs(v->Z - a->Z) < tolerance && (!allFour || std::fabs(v->W - a->W) < tolerance));
}

// A plain Vector3D, never of a script subclass.
void Clone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Vector3DObject* v = ThisVector(vm, thisValue);
  if (!v) return;
  // The record leads from a subclass instance to the Vector3D class object, whose instance traits
  // are those of the plain class. Unlike the computed results, the copy keeps w.
  GeomClassObject* cls = GeomClassOf(v, &kVector3DClassRecord);
  StoreVector3DResult(vm, result, cls ? cls->GetInstanceTraits() : nullptr, v->X, v->Y, v->Z, v->W);
}

void ToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Vector3DObject* v = ThisVector(vm, thisValue);
  if (!v) return;
  // Labels and values are matched by index; w does not appear in the text.
  static const char* const kLabels[3] = {"x", "y", "z"};
  const double values[3] = {v->X, v->Y, v->Z};
  StoreGeomText(vm, result, kLabels, values, 3);
}

// Vector3D - static members. A null Vector3D raises TypeError
// kError_NullPointer.

void Distance(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  const Vector3DObject* p1 = VectorArg(vm, argc, argv, 0);
  const Vector3DObject* p2 = p1 ? VectorArg(vm, argc, argv, 1) : nullptr;
  if (!p2) return;
  // From (1, 2, 3) to (4, 6, 3) the differences are -3, -4 and 0, which gives 5. W is ignored.
  const double dx = p1->X - p2->X, dy = p1->Y - p2->Y, dz = p1->Z - p2->Z;
  result->SetNumber(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The cosine is not clamped: parallel vectors may give NaN.
void AngleBetween(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  const Vector3DObject* a = VectorArg(vm, argc, argv, 0);
  const Vector3DObject* b = a ? VectorArg(vm, argc, argv, 1) : nullptr;
  // The angle is in radians from 0 to pi: (1, 0, 0) and (0, 1, 0) give acos(0), about 1.5708. A
  // zero vector makes the quotient 0 / 0, and the answer NaN.
  if (b) result->SetNumber(std::acos(Dot(b, a) / (Length(b) * Length(a))));
}

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
// A readable and writable property takes two records of the same name, one packed as getter and
// one as setter.
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// The array size is repeated as a plain number in kVector3DClassRecord; a member added here must
// be counted there too.
const NativeMethodRecord kVector3DStaticMethods[5] = {
    {Distance, &kNumberType, "distance", nullptr, Method(2, 2)},
    {AngleBetween, &kNumberType, "angleBetween", nullptr, Method(2, 2)},
    {AxisGet<Vector3DClass::kX>, &kVector3DType, "X_AXIS", nullptr, kGetter},
    {AxisGet<Vector3DClass::kY>, &kVector3DType, "Y_AXIS", nullptr, kGetter},
    {AxisGet<Vector3DClass::kZ>, &kVector3DType, "Z_AXIS", nullptr, kGetter},
};

// The size 24 is likewise repeated in the class record. The unqualified kX to kW here are
// Component values.
const NativeMethodRecord kVector3DInstanceMethods[24] = {
    {ComponentGet<kX>, &kNumberType, "x", nullptr, kGetter},
    {ComponentSet<kX>, nullptr, "x", nullptr, kSetter},
    {ComponentGet<kY>, &kNumberType, "y", nullptr, kGetter},
    {ComponentSet<kY>, nullptr, "y", nullptr, kSetter},
    {ComponentGet<kZ>, &kNumberType, "z", nullptr, kGetter},
    {ComponentSet<kZ>, nullptr, "z", nullptr, kSetter},
    {ComponentGet<kW>, &kNumberType, "w", nullptr, kGetter},
    {ComponentSet<kW>, nullptr, "w", nullptr, kSetter},
    {LengthGet, &kNumberType, "length", nullptr, kGetter},
    {LengthSquaredGet, &kNumberType, "lengthSquared", nullptr, kGetter},
    {Compute<kAdd>, &kVector3DType, "add", nullptr, Method(1, 1)},
    {Compute<kSubtract>, &kVector3DType, "subtract", nullptr, Method(1, 1)},
    {Compute<kCross>, &kVector3DType, "crossProduct", nullptr, Method(1, 1)},
    {DotProduct, &kNumberType, "dotProduct", nullptr, Method(1, 1)},
    {IncrementBy<1>, nullptr, "incrementBy", nullptr, Method(1, 1)},
    {IncrementBy<-1>, nullptr, "decrementBy", nullptr, Method(1, 1)},
    {ScaleBy, nullptr, "scaleBy", nullptr, Method(1, 1)},
    {Negate, nullptr, "negate", nullptr, Method(0, 0)},
    {Normalize, &kNumberType, "normalize", nullptr, Method(0, 0)},
    {Project, nullptr, "project", nullptr, Method(0, 0)},
    {Equals, &kBooleanType, "equals", nullptr, Method(1, 2)},
    {NearEquals, &kBooleanType, "nearEquals", nullptr, Method(2, 3)},
    {Clone, &kVector3DType, "clone", nullptr, Method(0, 0)},
    {ToString, &kStringType, "toString", nullptr, Method(0, 0)},
};

// The axes are instances of the class being built, so MakeAxes can run only after BuildGeomClass
// has set up the instance traits and the class object. Without either, the class is still returned
// and no axes are made.
StaticTraits* BuildVector3DClass(VirtualMachine* vm) {
  StaticTraits* built = BuildGeomClass<Vector3DObject, Vector3DClass>(vm, &kVector3DClassRecord);
  InstanceTraits* instance = built ? built->GetInstanceTraits() : nullptr;
  if (ClassObject* cls = instance ? instance->PeekClassObject() : nullptr) static_cast<Vector3DClass*>(cls)->MakeAxes();
  return built;
}

}  // namespace

// The four counts run in the same order as the four tables after them: 5 static methods, no static
// fields, 24 instance methods, no instance fields.
const NativeClassRecord kVector3DClassRecord = {
    &kVector3DType, BuildVector3DClass, 5, 0, 24, 0, kVector3DStaticMethods, nullptr, kVector3DInstanceMethods,
    nullptr};

}  // namespace AS3
}  // namespace Ambrel
