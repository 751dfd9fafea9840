// flash.geom.Matrix through the VM: construction, invert (singular
// included), concat order, the box builders, rotation, point transforms,
// the text form, null arguments, and the renderer's matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/lib/flash_geom/MatrixClass.h"
#include "tests/as3/lib/flash_geom/GeomTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::GeomVm;
using Test::kThrownError;
using Test::Null;
using Test::Num;

const double kPi = 3.141592653589793;
typedef std::vector<double> Values;

class MatrixTest : public ::testing::Test {
 protected:
  // The list is passed as the constructor's arguments, in the order a, b, c, d, tx, ty. A shorter
  // list leaves the rest at their defaults.
  CountedValue Matrix(Values abcdxy) { return vm.Numbers("Matrix", abcdxy); }
  Values Of(const Value& m) { return vm.Numbers(m, {"a", "b", "c", "d", "tx", "ty"}); }
  // Walks want and indexes got by it, so want must not hold more than the six fields that Of
  // reads. For results that go through sine and cosine and can't be compared exactly.
  void ExpectNear(const Value& m, const Values& want, double tolerance) {
    const Values got = Of(m);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
  }
  GeomVm vm;
};

TEST_F(MatrixTest, ConstructorStartsFromTheIdentity) {
  EXPECT_EQ(Of(Matrix({})), Values({1, 0, 0, 1, 0, 0}));
  // Two arguments fill a and b; c, d, tx and ty keep the identity's values.
  EXPECT_EQ(Of(Matrix({2, 3})), Values({2, 3, 0, 1, 0, 0}));
  // A seventh argument is ignored, not an error.
  EXPECT_EQ(Of(Matrix({1, 2, 3, 4, 5, 6, 7})), Values({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(vm.TextOf(Matrix({})), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
}

TEST_F(MatrixTest, Invert) {
  struct Case {
    Values m, want;
  };
  // In the first row tx is -10 * 0.5 = -5 and ty is -20 * 0.25 = -5: the translation goes back
  // through the inverted linear part. In the third the determinant is 1 * 4 - 2 * 2 = 0, so the
  // linear part becomes the identity and tx is just negated. The quarter turn has determinant 1;
  // its tx of 5 ends up in ty.
  const Case cases[] = {
      {{2, 0, 0, 4, 10, 20}, {0.5, 0, 0, 0.25, -5, -5}},
      {{0, 0, 0, 0, 10, 20}, {1, 0, 0, 1, -10, -20}},  // singular: only the translation is undone
      {{1, 2, 2, 4, 3, 0}, {1, 0, 0, 1, -3, 0}},        // singular with a linear part
      {{0, 1, -1, 0, 5, 0}, {0, -1, 1, 0, 0, 5}},       // a quarter turn
  };
  for (const Case& c : cases) {
    CountedValue m = Matrix(c.m);
    vm.Call(m, "invert");
    EXPECT_EQ(Of(m), c.want) << c.m[0] << " " << c.m[1];
  }
  // A NaN determinant doesn't count as zero: a stays NaN, where the singular case would have reset
  // it to 1.
  CountedValue nan = Matrix({std::nan(""), 0, 0, 1, 0, 0});
  vm.Call(nan, "invert");
  EXPECT_TRUE(std::isnan(vm.Number(nan, "a")));
}

TEST_F(MatrixTest, ConcatAppliesThisFirst) {
  // Translate by 5, then double: tx is 5 * 2 = 10. With the order reversed it would stay 5.
  CountedValue m = Matrix({1, 0, 0, 1, 5, 0});
  vm.Call(m, "concat", {Matrix({2, 0, 0, 2, 0, 0})});
  EXPECT_EQ(Of(m), Values({2, 0, 0, 2, 10, 0}));
  CountedValue shear = Matrix({1, 2, 3, 4, 5, 6});
  vm.Call(shear, "concat", {Matrix({7, 8, 9, 10, 11, 12})});
  // Rows of this matrix times columns of the argument: a is 1 * 7 + 2 * 9 = 25 and b is 1 * 8 + 2
  // * 10 = 28. The translation is mapped like a point and then gets the argument's own added, so
  // tx is 35 + 54 + 11 = 100.
  EXPECT_EQ(Of(shear), Values({7 + 18, 8 + 20, 21 + 36, 24 + 40, 35 + 54 + 11, 40 + 60 + 12}));
  // Receiver and argument are the same object here, so the product has to come from the values
  // before the call: a is 25 * 25 + 28 * 57 = 2221.
  vm.Call(shear, "concat", {shear});
  EXPECT_EQ(Of(shear)[0], 25.0 * 25 + 57 * 28);
}

TEST_F(MatrixTest, ScaleTranslateRotate) {
  CountedValue m = Matrix({1, 2, 3, 4, 5, 6});
  // The x factor goes to a, c and tx, the y factor to b, d and ty, so an existing translation is
  // scaled too: tx 5 becomes 10, ty 6 becomes 60.
  vm.Call(m, "scale", {Num(2), Num(10)});
  EXPECT_EQ(Of(m), Values({2, 20, 6, 40, 10, 60}));
  vm.Call(m, "translate", {Num(-10), Num(1)});
  EXPECT_EQ(Of(m), Values({2, 20, 6, 40, 0, 61}));
  CountedValue r = Matrix({});
  vm.Call(r, "rotate", {Num(kPi / 2)});
  // The cosine of the double nearest to pi / 2 is about 6e-17, not 0, hence the tolerance. The
  // sine rounds to exactly 1, so b and c are compared exactly below.
  ExpectNear(r, {0, 1, -1, 0, 0, 0}, 1e-15);
  EXPECT_EQ(Of(r)[1], 1);
  EXPECT_EQ(Of(r)[2], -1);
}

TEST_F(MatrixTest, CreateBoxWorksOnThePresentValues) {
  CountedValue m = Matrix({});
  vm.Call(m, "createBox", {Num(2), Num(3)});
  EXPECT_EQ(Of(m), Values({2, 0, 0, 3, 0, 0}));
  // The same call again multiplies what is there, 2 * 2 = 4 and 3 * 3 = 9. A box that started from
  // the identity would give 2 and 3 both times.
  vm.Call(m, "createBox", {Num(2), Num(3)});
  EXPECT_EQ(Of(m), Values({4, 0, 0, 9, 0, 0}));
  CountedValue turned = Matrix({});
  vm.Call(turned, "createBox", {Num(2), Num(3), Num(kPi / 2), Num(7), Num(8)});
  // The rotation comes before the scale: the turn gives b = 1 and c = -1, then b takes the y
  // factor (3) and c the x factor (-2). The translation comes last, so 7 and 8 arrive unscaled.
  ExpectNear(turned, {0, 3, -2, 0, 7, 8}, 1e-15);
  // A conversion that raises changes nothing.
  Error error;
  // The fourth argument raises after both scales have been converted. Had they been applied by
  // then, a and d would read 8 and 27.
  vm.Call(m, "createBox", {Num(2), Num(3), Num(0), vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  EXPECT_EQ(Of(m), Values({4, 0, 0, 9, 0, 0}));
}

TEST_F(MatrixTest, CreateGradientBoxReplacesEverything) {
  CountedValue m = Matrix({5, 5, 5, 5, 5, 5});
  // The fives are discarded, unlike in createBox. The scale is the size over 1638.4, about 1 here.
  vm.Call(m, "createGradientBox", {Num(1638.4), Num(1638.4)});
  const Values got = Of(m);
  EXPECT_NEAR(got[0], 1, 1e-6);
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 0);
  EXPECT_NEAR(got[3], 1, 1e-6);
  // Half the width, 819.2, held in single precision: the expected value is the float widened to
  // double, which differs from the double 819.2.
  EXPECT_EQ(got[4], double(819.2f));
  EXPECT_EQ(got[5], double(819.2f));
  vm.Call(m, "createGradientBox", {Num(100), Num(50), Num(0), Num(10), Num(20)});
  // The given offset plus half the size: 10 + 50 = 60 and 20 + 25 = 45.
  EXPECT_EQ(Of(m)[4], 60);
  EXPECT_EQ(Of(m)[5], 45);
  // Sine and cosine of infinity are NaN, and the NaN reaches the translation as well.
  vm.Call(m, "createGradientBox", {Num(100), Num(50), Num(std::numeric_limits<double>::infinity())});
  EXPECT_TRUE(std::isnan(vm.Number(m, "tx")));
}

TEST_F(MatrixTest, TransformPoints) {
  CountedValue m = Matrix({1, 0, 0, 1, 10, 20});
  CountedValue p = vm.Numbers("Point", {1, 1});
  EXPECT_EQ(vm.Numbers(vm.Call(m, "transformPoint", {p}), {"x", "y"}), Values({11, 21}));
  // The delta form leaves out tx and ty, so the point comes back with its own values.
  EXPECT_EQ(vm.Numbers(vm.Call(m, "deltaTransformPoint", {p}), {"x", "y"}), Values({1, 1}));
  CountedValue shear = Matrix({1, 2, 3, 4, 5, 6});
  // x is a * x + c * y + tx = 1 + 30 + 5 and y is b * x + d * y + ty = 2 + 40 + 6. Unequal b and c
  // make a swap of the two show up.
  EXPECT_EQ(vm.Numbers(vm.Call(shear, "transformPoint", {vm.Numbers("Point", {1, 10})}), {"x", "y"}),
            Values({1 + 30 + 5, 2 + 40 + 6}));
  CountedValue copy = vm.Call(shear, "clone");
  EXPECT_EQ(Of(copy), Of(shear));
  EXPECT_NE(GetScriptObject(copy), GetScriptObject(shear));
}

TEST_F(MatrixTest, NullArgumentsRaise1009) {
  CountedValue m = Matrix({1, 2, 3, 4, 5, 6});
  for (const char* member : {"concat", "transformPoint", "deltaTransformPoint"}) {
    Error error;
    const CountedValue result = vm.Call(m, member, {Null()}, &error);
    EXPECT_EQ(error, Error("TypeError", 1009)) << member;
    EXPECT_TRUE(result.IsUndefined());
  }
  Error error;
  // An object of another class fails the type conversion (1034), not the null check (1009).
  vm.Call(m, "concat", {vm.Numbers("Point", {1, 1})}, &error);
  EXPECT_EQ(error, Error("TypeError", 1034));
  // One check for the failed calls above: none of them may have altered the receiver.
  EXPECT_EQ(Of(m), Values({1, 2, 3, 4, 5, 6}));
}

TEST_F(MatrixTest, RenderMatrixHasTheRowsOfTheMapping) {
  CountedValue m = Matrix({1, 2, 3, 4, 0.1, 6});
  Render::Matrix2D r;
  MatrixObject::FromValue(m)->ToRenderMatrix2D(&r);
  // The renderer's constructor takes a, c, tx's row mates first and then b, d, so script's b = 2
  // and c = 3 change places. The fields are floats, hence 0.1f for tx.
  EXPECT_EQ(r, Render::Matrix2D(1, 3, 2, 4, 0.1f, 6));
  // x is 1 + 3 * 10 + 0.1 = 31.1; with b and c in script order it would be 21.1.
  const Render::PointF p = r.Transform(Render::PointF(1, 10));
  EXPECT_FLOAT_EQ(p.x, 1 + 30 + 0.1f);
  EXPECT_FLOAT_EQ(p.y, 2 + 40 + 6);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
