// flash.geom.Point through the VM: construction, the members' arithmetic
// and text, the null and wrong-class arguments, and conversions that
// raise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/lib/flash_geom/PointClass.h"
#include "tests/as3/lib/flash_geom/GeomTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::GeomVm;
using Test::Num;
using Test::kThrownError;
using Test::Null;
using Test::SameNumber;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class PointTest : public ::testing::Test {
 protected:
  CountedValue Point(std::vector<double> xy) { return vm.Numbers("Point", xy); }
  // x and y, bit-exact (-0 apart from +0).
  void ExpectXY(const Value& p, double x, double y) {
    // SameNumber also has to take NaN as equal to NaN, since the polar test expects NaN in both
    // fields. EXPECT_EQ would fail there, and would let -0 pass for +0.
    EXPECT_TRUE(SameNumber(vm.Number(p, "x"), x));
    EXPECT_TRUE(SameNumber(vm.Number(p, "y"), y));
  }
  GeomVm vm;
};

TEST_F(PointTest, ConstructorTakesUpToTwoNumbers) {
  ExpectXY(Point({}), 0, 0);
  ExpectXY(Point({5}), 5, 0);
  // The third number is ignored.
  ExpectXY(Point({1, 2, 3}), 1, 2);
  // The fields are Number slots: a write converts.
  CountedValue p = Point({});
  vm.Write(p, "x", vm.StringValue("7.5"));
  EXPECT_EQ(vm.Number(p, "x"), 7.5);
  // The native field sees the converted number that script wrote, so script and C++ share one
  // value.
  EXPECT_EQ(PointObject::FromValue(p)->X, 7.5);
}

TEST_F(PointTest, LengthAndNormalize) {
  struct Case {
    double x, y, thickness, wantX, wantY;
  };
  // The length of (3, 4) is 5, so thickness 10 doubles both fields. The order of the arithmetic
  // counts because ExpectXY is exact: 3 * -1 / 5 is -0.6, while 3 * (-1 / 5) rounds to
  // -0.6000000000000001.
  const Case cases[] = {
      {3, 4, 10, 6, 8},
      {3, 4, -1, -0.6, -0.8},  // reversed, length 1
      {0, 0, kNaN, 0, 0},      // a zero vector stays whatever the thickness
      {-0.0, 0, 1, 0, 0},      // -0 becomes +0
  };
  for (const Case& c : cases) {
    CountedValue p = Point({c.x, c.y});
    vm.Call(p, "normalize", {Num(c.thickness)});
    // A failure inside ExpectXY reports the helper's line; the trace tells which row it came from.
    SCOPED_TRACE(c.thickness);
    ExpectXY(p, c.wantX, c.wantY);
  }
  EXPECT_EQ(vm.Number(Point({3, 4}), "length"), 5);
}

TEST_F(PointTest, ArithmeticResultsAreNewPoints) {
  CountedValue a = Point({1, 2}), b = Point({10, 20});
  ExpectXY(vm.Call(a, "add", {b}), 11, 22);
  ExpectXY(vm.Call(a, "subtract", {b}), -9, -18);
  CountedValue copy = vm.Call(a, "clone");
  ExpectXY(copy, 1, 2);
  EXPECT_NE(GetScriptObject(copy), GetScriptObject(a));
  // offset works in place, unlike add and subtract. It starts from (1, 2), 1 + 0.5 and 2 - 2,
  // which also shows that the calls before left a alone, and the copy doesn't follow.
  vm.Call(a, "offset", {Num(0.5), Num(-2)});
  ExpectXY(a, 1.5, 0);
  ExpectXY(copy, 1, 2);
}

TEST_F(PointTest, EqualsComparesAsNumbers) {
  struct Case {
    double ax, ay, bx, by;
    bool equal;
  };
  // Plain numeric comparison, not the bit-exact one of ExpectXY: -0 equals 0, and NaN equals
  // nothing.
  const Case cases[] = {
      {1, 2, 1, 2, true},
      {0, 0, -0.0, 0, true},
      {kNaN, 0, kNaN, 0, false},
      {1, 2, 1, 3, false},
  };
  for (const Case& c : cases) {
    const CountedValue result = vm.Call(Point({c.ax, c.ay}), "equals", {Point({c.bx, c.by})});
    EXPECT_EQ(result.ToBoolean(), c.equal) << c.ax << " " << c.bx;
  }
  // The same object on both sides still isn't equal, so equals must not take a shortcut on
  // identity.
  CountedValue nan = Point({kNaN, 1});
  EXPECT_FALSE(vm.Call(nan, "equals", {nan}).ToBoolean());
}

TEST_F(PointTest, ToStringWritesNumbersAsTheVmDoes) {
  struct Case {
    double x, y;
    const char* text;
  };
  // The sign of -0 is dropped in text, and 1e21 is where the number format changes to an exponent.
  const Case cases[] = {
      {-0.0, 0.5, "(x=0, y=0.5)"},
      {kNaN, 0.1, "(x=NaN, y=0.1)"},
      {3, 0.5, "(x=3, y=0.5)"},
      {-std::numeric_limits<double>::infinity(), 1e21, "(x=-Infinity, y=1e+21)"},
  };
  for (const Case& c : cases) EXPECT_EQ(vm.TextOf(vm.Call(Point({c.x, c.y}), "toString")), c.text);
  // The String conversion goes through the member too.
  EXPECT_EQ(vm.TextOf(Point({1, 2})), "(x=1, y=2)");
}

TEST_F(PointTest, StaticMembers) {
  CountedValue p1 = Point({10, 0}), p2 = Point({0, 0});
  // The factor weighs the first point: the result is p2 + f * (p1 - p2), so 1 gives p1 and 0.5 the
  // middle. It isn't clamped; -1 goes on past p2 to -10.
  ExpectXY(vm.Static("Point", "interpolate", {p1, p2, Num(0.5)}), 5, 0);
  ExpectXY(vm.Static("Point", "interpolate", {p1, p2, Num(1)}), 10, 0);
  ExpectXY(vm.Static("Point", "interpolate", {p1, p2, Num(-1)}), -10, 0);
  // Length first, then the angle in radians: 2 * cos(0) = 2 and 2 * sin(0) = 0.
  ExpectXY(vm.Static("Point", "polar", {Num(2), Num(0)}), 2, 0);
  ExpectXY(vm.Static("Point", "polar", {Num(1), Num(kNaN)}), kNaN, kNaN);
  // The differences are 3 and 4, so the distance is 5.
  EXPECT_EQ(vm.Static("Point", "distance", {Point({1, 1}), Point({4, 5})}).GetNumber(), 5);
  EXPECT_EQ(vm.Static("Point", "distance", {p1, p1}).GetNumber(), 0);
  EXPECT_TRUE(std::isnan(vm.Static("Point", "distance", {Point({kNaN, 0}), p1}).GetNumber()));
}

// A null Point raises TypeError 1009 everywhere, another class 1034;
// nothing is returned.
TEST_F(PointTest, NullAndWrongClassArguments) {
  CountedValue p = Point({1, 2});
  CountedValue rect = vm.New("Rectangle");
  struct Case {
    const char* member;
    bool isStatic;
    std::vector<CountedValue> args;
    Error error;
  };
  // An undefined argument counts as null (1009), while the number 3 is a value of the wrong type
  // (1034). The static members are tried with null in either place, so both arguments must be
  // checked.
  const std::vector<Case> cases = {
      {"add", false, {Null()}, {"TypeError", 1009}},
      {"subtract", false, {Null()}, {"TypeError", 1009}},
      {"equals", false, {CountedValue()}, {"TypeError", 1009}},
      {"add", false, {rect}, {"TypeError", 1034}},
      {"equals", false, {Num(3)}, {"TypeError", 1034}},
      {"distance", true, {p, Null()}, {"TypeError", 1009}},
      {"distance", true, {Null(), p}, {"TypeError", 1009}},
      {"interpolate", true, {Null(), p, Num(0.5)}, {"TypeError", 1009}},
      {"interpolate", true, {p, Null(), Num(0.5)}, {"TypeError", 1009}},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so an error left from the row before can't satisfy this one.
    Error error;
    const CountedValue result = c.isStatic ? vm.Static("Point", c.member, c.args, &error)
                                           : vm.Call(p, c.member, c.args, &error);
    EXPECT_EQ(error, c.error) << c.member;
    EXPECT_TRUE(result.IsUndefined()) << c.member;
  }
  // p was the receiver or an argument in these failed calls and must come out unchanged.
  ExpectXY(p, 1, 2);
}

TEST_F(PointTest, ConversionThatRaisesChangesNothing) {
  CountedValue p = Point({1, 2});
  Error error;
  // Both arguments are converted before either is added. Adding 5 at once would leave x at 6 when
  // the second one raises.
  vm.Call(p, "offset", {Num(5), vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  vm.Call(p, "normalize", {vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  ExpectXY(p, 1, 2);
  // The constructor keeps what it converted before the failure.
  CountedValue made = vm.New("Point", {Num(3), vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  // A raising constructor yields undefined to the caller, not a half-filled Point.
  EXPECT_TRUE(made.IsUndefined());
}

TEST_F(PointTest, ArgumentCountsAreTheVmsToCheck) {
  Error error;
  // The count is checked before the member runs: a missing argument is an ArgumentError, not the
  // 1009 that a null Point gives. The constructor is laxer and accepts anything from no numbers to
  // too many.
  vm.Call(Point({}), "add", {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
  vm.Call(Point({}), "offset", {Num(1)}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
