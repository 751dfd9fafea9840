// flash.geom.Vector3D and flash.geom.PerspectiveProjection through the
// VM: the accessors and computed results (w always 0), the shared axis
// constants, comparisons, the static members with null arguments, the
// perspective values derived from the frame width, and a projection
// bound to a display object stand-in that dies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/lib/flash_geom/PerspectiveProjectionClass.h"
#include "tests/as3/lib/flash_geom/GeomTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::GeomVm;
using Test::kThrownError;
using Test::Null;
using Test::Num;
using Test::RecordingTarget;
using Test::SameNumber;

// Each test builds flash.geom objects in its fixture's own GeomVm, drives them by member name and
// compares the numbers it reads back. Vectors go in as plain lists and come out as x, y, z, w
// lists, so one comparison covers a whole object. Calls expected to fail also take an Error, which
// is then compared with the expected type and code. Results that depend on a tangent or arctangent
// are mostly checked within a tolerance, the others mostly exactly.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
typedef std::vector<double> Values;

CountedValue True() { return CountedValue(Test::BoolValue(true)); }

class Vector3DTest : public ::testing::Test {
 protected:
  CountedValue Vec(Values xyzw) { return vm.Numbers("Vector3D", xyzw); }
  // The lists compare with ==, where -0.0 equals 0 and NaN equals nothing, so a zero's sign and
  // NaN need checks of their own.
  Values XYZW(const Value& v) { return vm.Numbers(v, {"x", "y", "z", "w"}); }
  // Reads the static again on each call, so a second read shows whether an earlier change went
  // into the shared object.
  CountedValue Axis(const char* name) { return vm.Read(vm.ClassValueOf("flash.geom.Vector3D"), name); }
  GeomVm vm;
};

TEST_F(Vector3DTest, ConstructionAndAccessors) {
  EXPECT_EQ(XYZW(Vec({})), Values({0, 0, 0, 0}));
  EXPECT_EQ(XYZW(Vec({1, 2, 3})), Values({1, 2, 3, 0}));
  // The fifth argument is ignored.
  CountedValue v = Vec({1, 2, 3, 4, 5});
  EXPECT_EQ(XYZW(v), Values({1, 2, 3, 4}));
  // A string written to a component is converted to a number.
  vm.Write(v, "w", vm.StringValue("9"));
  vm.Write(v, "x", Num(3));
  vm.Write(v, "z", Num(4));
  vm.Write(v, "y", Num(0));
  EXPECT_EQ(XYZW(v), Values({3, 0, 4, 9}));
  // sqrt(9 + 0 + 16) is 5; the w of 9 does not count.
  EXPECT_EQ(vm.Number(v, "length"), 5);
  EXPECT_EQ(vm.Number(v, "lengthSquared"), 25);
  EXPECT_EQ(vm.TextOf(Vec({1, 2.5, -3, 8})), "(x=1, y=2.5, z=-3)");
}

TEST_F(Vector3DTest, ComputedResultsHaveWZeroCloneKeepsIt) {
  CountedValue a = Vec({1, 2, 3, 7}), b = Vec({1, 1, 1, 9});
  EXPECT_EQ(XYZW(vm.Call(a, "add", {b})), Values({2, 3, 4, 0}));
  EXPECT_EQ(XYZW(vm.Call(a, "subtract", {b})), Values({0, 1, 2, 0}));
  // With b all ones the products reduce to (-1, 2, -1).
  EXPECT_EQ(XYZW(vm.Call(a, "crossProduct", {b})), Values({2 - 3, 3 - 1, 1 - 2, 0}));
  // 1 + 2 + 3; including w would add 7 * 9.
  EXPECT_EQ(vm.Call(a, "dotProduct", {b}).GetNumber(), 6);
  EXPECT_EQ(XYZW(vm.Call(a, "clone")), Values({1, 2, 3, 7}));
  EXPECT_EQ(XYZW(vm.Call(Axis("X_AXIS"), "crossProduct", {Axis("Y_AXIS")})), Values({0, 0, 1, 0}));
}

TEST_F(Vector3DTest, InPlaceMembersLeaveW) {
  CountedValue v = Vec({1, 2, 3, 5});
  vm.Call(v, "incrementBy", {Vec({1, 1, 1, 1})});
  EXPECT_EQ(XYZW(v), Values({2, 3, 4, 5}));
  // (2, 3, 4) less 2 each is (0, 1, 2), which the scaling by 3 turns into (0, 3, 6), with w still
  // 5.
  vm.Call(v, "decrementBy", {Vec({2, 2, 2, 2})});
  vm.Call(v, "scaleBy", {Num(3)});
  EXPECT_EQ(XYZW(v), Values({0, 3, 6, 5}));
  vm.Call(v, "negate");
  // Negating 0 gives -0.0, which the list comparison below cannot tell from 0.
  EXPECT_TRUE(SameNumber(vm.Number(v, "x"), -0.0));
  EXPECT_EQ(XYZW(v), Values({0, -3, -6, 5}));

  CountedValue n = Vec({3, 0, 4, 5});
  // The return value is the length before normalizing, not the new length of 1.
  EXPECT_EQ(vm.Call(n, "normalize").GetNumber(), 5);
  // Exact equality relies on dividing by the length: 3 / 5 is the double 0.6, while 3 * 0.2 is
  // 0.6000000000000001.
  EXPECT_EQ(XYZW(n), Values({0.6, 0, 0.8, 5}));
  // A zero vector is divided by its length of 0 too: the components become 0 / 0, and 0 is
  // returned.
  CountedValue zero = Vec({});
  EXPECT_EQ(vm.Call(zero, "normalize").GetNumber(), 0);
  EXPECT_TRUE(std::isnan(vm.Number(zero, "x")));

  CountedValue p = Vec({2, 4, 6, 2});
  vm.Call(p, "project");
  EXPECT_EQ(XYZW(p), Values({1, 2, 3, 2}));
  // The division by w has no special case for 0, so 2 / 0 is infinite and 0 / 0 is NaN.
  CountedValue atInfinity = Vec({2, 0, 6, 0});
  vm.Call(atInfinity, "project");
  EXPECT_TRUE(std::isinf(vm.Number(atInfinity, "x")));
  EXPECT_TRUE(std::isnan(vm.Number(atInfinity, "y")));
}

TEST_F(Vector3DTest, Comparisons) {
  CountedValue a = Vec({1, 2, 3, 4}), b = Vec({1, 2, 3, 5}), c = Vec({1.05, 2, 3, 4});
  // a and b differ only in w, which counts only when the optional last argument is true; the
  // string "yes" below converts to true.
  EXPECT_TRUE(vm.Call(a, "equals", {b}).ToBoolean());
  EXPECT_FALSE(vm.Call(a, "equals", {b, vm.StringValue("yes")}).ToBoolean());
  EXPECT_TRUE(vm.Call(a, "equals", {a, True()}).ToBoolean());
  // The tolerance is exclusive: a difference of 0 is not less than 0, so even a vector and itself
  // fail.
  EXPECT_FALSE(vm.Call(a, "nearEquals", {a, Num(0)}).ToBoolean());
  EXPECT_TRUE(vm.Call(a, "nearEquals", {c, Num(0.1)}).ToBoolean());
  EXPECT_FALSE(vm.Call(a, "nearEquals", {c, Num(0.05)}).ToBoolean());
  EXPECT_TRUE(vm.Call(a, "nearEquals", {b, Num(0.1)}).ToBoolean());
  EXPECT_FALSE(vm.Call(a, "nearEquals", {b, Num(0.1), True()}).ToBoolean());
}

TEST_F(Vector3DTest, StaticMembers) {
  CountedValue ones = Vec({1, 1, 1});
  // The differences are (0, 3, 4).
  EXPECT_EQ(vm.Static("Vector3D", "distance", {Vec({1, 2, 3}), Vec({1, 5, 7})}).GetNumber(), 5);
  // The cosine computes as 1.0000000000000002 and is not clamped.
  EXPECT_TRUE(std::isnan(vm.Static("Vector3D", "angleBetween", {ones, ones}).GetNumber()));
  // A zero length makes the cosine 0 / 0.
  EXPECT_TRUE(std::isnan(vm.Static("Vector3D", "angleBetween", {ones, Vec({})}).GetNumber()));
  EXPECT_DOUBLE_EQ(vm.Static("Vector3D", "angleBetween", {Axis("X_AXIS"), Axis("Z_AXIS")}).GetNumber(),
                   std::acos(0.0));
}

TEST_F(Vector3DTest, NullArgumentsRaise1009) {
  CountedValue v = Vec({1, 2, 3, 4});
  for (const char* member : {"add", "subtract", "crossProduct", "dotProduct", "incrementBy", "decrementBy",
                             "equals"}) {
    Error error;
    const CountedValue result = vm.Call(v, member, {Null()}, &error);
    EXPECT_EQ(error, Error("TypeError", 1009)) << member;
    EXPECT_TRUE(result.IsUndefined()) << member;
  }
  Error error;
  vm.Call(v, "nearEquals", {Null(), Num(1)}, &error);
  EXPECT_EQ(error, Error("TypeError", 1009));
  for (const char* member : {"distance", "angleBetween"}) {
    vm.Static("Vector3D", member, {v, Null()}, &error);
    EXPECT_EQ(error, Error("TypeError", 1009)) << member;
    vm.Static("Vector3D", member, {Null(), v}, &error);
    EXPECT_EQ(error, Error("TypeError", 1009)) << member;
  }
  // The argument throws while it is converted, before any component is scaled; the check below
  // also shows that the failed incrementBy and decrementBy changed nothing.
  vm.Call(v, "scaleBy", {vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  EXPECT_EQ(XYZW(v), Values({1, 2, 3, 4}));
}

// The constants are ordinary objects: a change is seen by everybody.
TEST_F(Vector3DTest, AxisConstantsAreSharedAndReadOnly) {
  EXPECT_EQ(XYZW(Axis("X_AXIS")), Values({1, 0, 0, 0}));
  EXPECT_EQ(XYZW(Axis("Y_AXIS")), Values({0, 1, 0, 0}));
  EXPECT_EQ(XYZW(Axis("Z_AXIS")), Values({0, 0, 1, 0}));
  vm.Write(Axis("X_AXIS"), "x", Num(5));
  EXPECT_EQ(vm.Number(Axis("X_AXIS"), "x"), 5);
  Error error;
  // Replacing the constant itself is refused, so x remains the 5 written above rather than the new
  // vector's 0.
  vm.Write(vm.ClassValueOf("flash.geom.Vector3D"), "X_AXIS", Vec({}), &error);
  EXPECT_EQ(error.first, "ReferenceError");
  EXPECT_EQ(vm.Number(Axis("X_AXIS"), "x"), 5);
}

class PerspectiveProjectionTest : public ::testing::Test {
 protected:
  CountedValue Projection(Values args = {}) { return vm.Numbers("PerspectiveProjection", args); }
  GeomVm vm;
};

// Without a movie the frame is 500 pixels wide.
TEST_F(PerspectiveProjectionTest, FieldOfViewAndFocalLengthFollowEachOther) {
  CountedValue p = Projection();
  EXPECT_EQ(vm.Number(p, "fieldOfView"), 55);
  // Half the width over the tangent of half the angle: 250 / tan(27.5 degrees).
  EXPECT_EQ(vm.Number(p, "focalLength"), 480.2455317427915);
  EXPECT_EQ(vm.Numbers(vm.Read(p, "projectionCenter"), {"x", "y"}), Values({250, 250}));
  vm.Write(p, "fieldOfView", Num(90));
  EXPECT_NEAR(vm.Number(p, "focalLength"), 250, 1e-9);
  // The inverse, 2 * atan(250 / 125), is about 126.87 degrees.
  vm.Write(p, "focalLength", Num(125));
  EXPECT_NEAR(vm.Number(p, "fieldOfView"), 2 * std::atan(2.0) * 180 / 3.141592653589793, 1e-9);
  vm.Write(p, "focalLength", Num(250));
  EXPECT_NEAR(vm.Number(p, "fieldOfView"), 90, 1e-9);
  vm.Write(p, "fieldOfView", Num(0));
  EXPECT_TRUE(std::isinf(vm.Number(p, "focalLength")));
  vm.Write(p, "focalLength", Num(0));
  EXPECT_EQ(vm.Number(p, "fieldOfView"), 180);
}

TEST_F(PerspectiveProjectionTest, ConstructorStoresWhatIsNotZero) {
  // A zero argument leaves the default in place. Unlike the setters, the constructor does not
  // derive one value from the other, so 55 degrees stands beside a focal length of 300.
  CountedValue p = Projection({0, 300});
  EXPECT_EQ(vm.Number(p, "fieldOfView"), 55);
  EXPECT_EQ(vm.Number(p, "focalLength"), 300);
  CountedValue q = Projection({70, 0, 10.1, 20});
  EXPECT_EQ(vm.Number(q, "fieldOfView"), 70);
  EXPECT_EQ(vm.Number(q, "focalLength"), 480.2455317427915);
  // The centre is held in single precision, so 10.1 comes back as the nearest float.
  EXPECT_EQ(vm.Numbers(vm.Read(q, "projectionCenter"), {"x", "y"}), Values({double(10.1f), 20}));
  // NaN is not zero and is stored. A zero centre x discards the y of 20 as well, leaving both
  // defaults.
  CountedValue r = Projection({kNaN, 1, 0, 20});
  EXPECT_TRUE(std::isnan(vm.Number(r, "fieldOfView")));
  EXPECT_EQ(vm.Numbers(vm.Read(r, "projectionCenter"), {"x", "y"}), Values({250, 250}));
}

TEST_F(PerspectiveProjectionTest, ToMatrix3DCopiesZIntoW) {
  const Values raw = GeomVm::Elements(vm.Read(vm.Call(Projection(), "toMatrix3D"), "rawData"));
  // The default focal length, 480.2455317427915, rounded to a float.
  const double f = 480.24554443359375;
  EXPECT_EQ(raw, Values({f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
  // Without a focal length, f follows from the field of view over 250.
  CountedValue p = Projection({90});
  // Set on the object directly, because the constructor skips a 0 and the setter would also move
  // the field of view to 180.
  PerspectiveProjectionObject::FromValue(p)->FocalLength = 0;
  EXPECT_NEAR(GeomVm::Elements(vm.Read(vm.Call(p, "toMatrix3D"), "rawData"))[0], 250, 1e-4);
}

TEST_F(PerspectiveProjectionTest, BoundProjectionSendsUntilItsTargetDies) {
  RecordingTarget target;
  ScriptObject* owner = vm->MakeObject();
  ASSERT_NE(owner, nullptr);
  CountedValue p = Projection();
  PerspectiveProjectionObject* projection = PerspectiveProjectionObject::FromValue(p);
  ASSERT_TRUE(projection->Bind(owner, &target));
  // Either setter sends both values. 90 degrees gives 250 pixels, which is 5000 twips at 20 to the
  // pixel.
  vm.Write(p, "fieldOfView", Num(90));
  EXPECT_EQ(target.Calls, "fov focal ");
  EXPECT_EQ(target.FieldOfView, 90);
  EXPECT_NEAR(target.FocalLengthTwips, 5000, 1e-2);
  vm.Write(p, "focalLength", Num(100));
  EXPECT_EQ(target.Calls, "fov focal fov focal ");
  EXPECT_EQ(target.FocalLengthTwips, 2000);
  vm.Write(p, "projectionCenter", vm.Numbers("Point", {1.5, 2}));
  EXPECT_EQ(target.CenterX, 30);
  EXPECT_EQ(target.CenterY, 40);
  Error error;
  vm.Write(p, "projectionCenter", Null(), &error);
  EXPECT_EQ(error, Error("TypeError", 1009));

  // Releasing the owner ends the binding, after which a write still updates the projection but
  // sends nothing. The accumulated trail gains just one "centre", so the null centre sent nothing
  // either.
  owner->Release();
  EXPECT_FALSE(projection->IsBound());
  vm.Write(p, "fieldOfView", Num(60));
  EXPECT_EQ(target.Calls, "fov focal fov focal centre ");
  EXPECT_EQ(vm.Number(p, "fieldOfView"), 60);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
