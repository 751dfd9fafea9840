// flash.geom.Matrix3D through the VM: construction forms, rawData order
// and units, position, the append and prepend operations, rotation about
// a pivot, vector transforms, invert of a singular matrix, the members
// that always raise Error 1001, and a matrix bound to a display object
// stand-in that dies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "as3/lib/flash_geom/Matrix3DClass.h"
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

// Drives flash.geom.Matrix3D through script calls and compares the sixteen numbers it ends up
// with. The tests look at a matrix in two orders: Stored copies the native row-major array, with
// the translation at indices 3, 7 and 11, while Raw reads the script's rawData, its transpose,
// with the translation at 12, 13 and 14. Results made of whole numbers are compared exactly, and
// those that pass through a sine or cosine mostly with a tolerance. The closing tests cover the 20
// twips per pixel towards a display object.
typedef std::vector<double> Values;
// Its own transpose, so it serves as the expected value in both orders.
const Values kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Matrix3DTest : public ::testing::Test {
 protected:
  CountedValue Matrix3D(std::vector<CountedValue> args = {}) { return vm.New("Matrix3D", args); }
  CountedValue FromRaw(const Values& raw) { return Matrix3D({vm.NumberVector(raw)}); }
  // The values in the stored (row-major) order.
  static Values Stored(const Value& m) {
    // The result is a copy, so values taken before a call can be compared with those after it.
    const Matrix3DObject* object = Matrix3DObject::FromValue(m);
    EXPECT_NE(object, nullptr);
    return object ? Values(object->Values.M, object->Values.M + 16) : Values();
  }
  Values Raw(const Value& m) { return GeomVm::Elements(vm.Read(m, "rawData")); }
  CountedValue Vector3D(double x, double y, double z) { return vm.Numbers("Vector3D", {x, y, z}); }
  Values XYZW(const Value& v) { return vm.Numbers(v, {"x", "y", "z", "w"}); }
  CountedValue Axis(const char* name) { return vm.Read(vm.ClassValueOf("flash.geom.Vector3D"), name); }
  GeomVm vm;
};

// Sixteen different numbers, so a swapped pair or a missing transpose shows, which the identity
// would hide.
Values Sequence() {
  Values v;
  for (int i = 1; i <= 16; ++i) v.push_back(i);
  return v;
}

// Element 3, the x translation of the stored order, lands at 12, its place in rawData.
Values Transposed(const Values& m) {
  Values t(16);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
  return t;
}

TEST_F(Matrix3DTest, ConstructionForms) {
  CountedValue identity = Matrix3D();
  EXPECT_EQ(Stored(identity), kIdentity);
  EXPECT_EQ(Raw(identity), kIdentity);
  EXPECT_EQ(vm.Number(identity, "determinant"), 1);

  std::vector<CountedValue> sixteen;
  for (double d : Sequence()) sixteen.push_back(Num(d));
  // Sixteen separate numbers fill the rows directly: the second argument, 2, is stored at index 1.
  // Through a vector the same 2 would be stored at index 4.
  EXPECT_EQ(Stored(Matrix3D(sixteen)), Sequence());
  // The vector form is in rawData order, the transpose.
  CountedValue fromVector = FromRaw(Sequence());
  EXPECT_EQ(Stored(fromVector), Transposed(Sequence()));
  EXPECT_EQ(Raw(fromVector), Sequence());
  // Other argument lists leave the identity.
  EXPECT_EQ(Stored(Matrix3D({Num(1), Num(2), Num(3)})), kIdentity);
  EXPECT_EQ(Stored(Matrix3D({vm.Numbers("Point", {1, 2})})), kIdentity);

  Error error;
  // One element short of a matrix.
  vm.New("Matrix3D", {vm.NumberVector(Values(15, 1.0))}, &error);
  EXPECT_EQ(error, Error("RangeError", 1125));
  // A single raising argument among sixteen is enough for the constructor to raise that error.
  sixteen[9] = vm.Throwing();
  vm.New("Matrix3D", sixteen, &error);
  EXPECT_EQ(error, kThrownError);
}

// Free matrices keep pixels: position and rawData hand the translation on
// unchanged.
TEST_F(Matrix3DTest, PositionAndRawDataKeepPixels) {
  CountedValue m = Matrix3D();
  vm.Write(m, "position", Vector3D(10, 20, 30));
  EXPECT_EQ(Stored(m)[3], 10);
  EXPECT_EQ(Stored(m)[7], 20);
  EXPECT_EQ(Stored(m)[11], 30);
  EXPECT_EQ(XYZW(vm.Read(m, "position")), Values({10, 20, 30, 0}));
  // The slice from 12 on is the translation followed by the corner element 1.
  const Values raw0 = Raw(m);
  EXPECT_EQ(Values(raw0.begin() + 12, raw0.end()), Values({10, 20, 30, 1}));

  Values raw = kIdentity;
  raw[12] = 100;
  CountedValue constructed = FromRaw(raw);
  // m still holds the position from above, so this also shows that the setter replaces the whole
  // matrix.
  vm.Write(m, "rawData", vm.NumberVector(raw));
  for (const CountedValue* each : {&constructed, &m}) {
    EXPECT_EQ(Stored(*each)[3], 100);
    EXPECT_EQ(vm.Number(vm.Read(*each, "position"), "x"), 100);
  }
  // The getter's vector is a copy.
  CountedValue copy = vm.Read(m, "rawData");
  // Writes straight into the returned vector's storage; a getter that shared its storage would
  // change m here.
  AsVectorObject(copy)->GetStore().DoubleData()[0] = 5;
  EXPECT_EQ(Raw(m), raw);
}

TEST_F(Matrix3DTest, RawDataSetterErrorsChangeNothing) {
  CountedValue m = FromRaw(Sequence());
  struct Case {
    CountedValue value;
    Error error;
  };
  // Null, a vector that is too short and an object of the wrong class each have their own error.
  const Case cases[] = {
      {Null(), {"TypeError", 1009}},
      {vm.NumberVector(Values(15, 0.0)), {"RangeError", 1125}},
      {vm.NumberVector({}), {"RangeError", 1125}},
      {vm.Numbers("Point", {1, 2}), {"TypeError", 1034}},
  };
  for (const Case& c : cases) {
    Error error;
    vm.Write(m, "rawData", c.value, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Raw(m), Sequence());
  }
  // Longer vectors give their first 16 elements.
  Values longer = kIdentity;
  // A 17th element is ignored and not an error, unlike a missing one.
  longer.push_back(99);
  vm.Write(m, "rawData", vm.NumberVector(longer));
  EXPECT_EQ(Stored(m), kIdentity);
}

TEST_F(Matrix3DTest, AppendAppliesAfterPrependBefore) {
  CountedValue m = Matrix3D();
  vm.Call(m, "appendScale", {Num(2), Num(3), Num(4)});
  vm.Call(m, "appendTranslation", {Num(10), Num(0), Num(0)});
  // Scaled, then moved: the translation is not scaled.
  EXPECT_EQ(Stored(m), Values({2, 0, 0, 10, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
  // A prepended move goes through the existing scale: x becomes 10 + 2 * 1 = 12, y becomes 3 * 1
  // and z 4 * 1.
  vm.Call(m, "prependTranslation", {Num(1), Num(1), Num(1)});
  EXPECT_EQ(Stored(m), Values({2, 0, 0, 12, 0, 3, 0, 3, 0, 0, 4, 4, 0, 0, 0, 1}));
  // Scales the first column only, 2 * 0.5 = 1; the translation stays 12, which the end of this
  // test relies on.
  vm.Call(m, "prependScale", {Num(0.5), Num(1), Num(1)});
  EXPECT_EQ(Stored(m)[0], 1);

  std::vector<CountedValue> args;
  for (double d : Sequence()) args.push_back(Num(d));
  // b is the transpose of a, so the two products differ and a swapped order is caught: the first
  // element is 1 + 4 + 9 + 16 = 30 for a x b but 1 + 25 + 81 + 169 = 276 for b x a.
  CountedValue a = Matrix3D(args), b = FromRaw(Sequence());
  CountedValue ab = vm.Call(a, "clone");
  vm.Call(ab, "prepend", {b});  // a x b
  CountedValue ba = vm.Call(a, "clone");
  vm.Call(ba, "append", {b});  // b x a
  Values want(16, 0), wantBA(16, 0);
  const Values av = Stored(a), bv = Stored(b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) {
        want[r * 4 + c] += av[r * 4 + k] * bv[k * 4 + c];
        wantBA[r * 4 + c] += bv[r * 4 + k] * av[k * 4 + c];
      }
  EXPECT_EQ(Stored(ab), want);
  EXPECT_EQ(Stored(ba), wantBA);
  // The operand may be the receiver.
  vm.Call(a, "append", {a});
  // The expected square uses av, copied before the call. An append that wrote into the receiver
  // while still reading the operand would give other numbers.
  Values square(16, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) square[r * 4 + c] += av[r * 4 + k] * av[k * 4 + c];
  EXPECT_EQ(Stored(a), square);

  Error error;
  vm.Call(m, "append", {Null()}, &error);
  EXPECT_EQ(error, Error("TypeError", 1009));
  vm.Call(m, "appendTranslation", {Num(1), Num(2), vm.Throwing()}, &error);
  EXPECT_EQ(error, kThrownError);
  // The raise comes from the third argument, and the valid 1 for x must not have been added.
  EXPECT_EQ(Stored(m)[3], 12);
}

TEST_F(Matrix3DTest, RotationAboutAPivot) {
  CountedValue m = Matrix3D();
  // A quarter turn takes the x axis to the y axis, hence 1 at index 4 and -1 at index 1. The
  // cosine of the rounded angle is not exactly 0.
  vm.Call(m, "appendRotation", {Num(90), Axis("Z_AXIS")});
  Values v = Stored(m);
  EXPECT_NEAR(v[0], 0, 1e-7);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[4], 1);
  EXPECT_NEAR(v[5], 0, 1e-7);
  EXPECT_EQ(v[10], 1);

  // The point -pivot stays fixed.
  CountedValue pivoted = Matrix3D();
  // The pivot is added, the turn made and the pivot taken off again. The origin goes to (10, 0),
  // then (0, 10), then (-10, 10), which is the translation checked below.
  vm.Call(pivoted, "appendRotation", {Num(90), Axis("Z_AXIS"), Vector3D(10, 0, 0)});
  v = Stored(pivoted);
  EXPECT_NEAR(v[3], -10, 1e-5);
  EXPECT_NEAR(v[7], 10, 1e-5);
  EXPECT_EQ(v[11], 0);
  const Values fixed = XYZW(vm.Call(pivoted, "transformVector", {Vector3D(-10, 0, 0)}));
  EXPECT_NEAR(fixed[0], -10, 1e-5);
  EXPECT_NEAR(fixed[1], 0, 1e-5);

  // Prepended, the rotation comes before the translation.
  CountedValue moved = Matrix3D();
  vm.Call(moved, "appendTranslation", {Num(5), Num(0), Num(0)});
  vm.Call(moved, "prependRotation", {Num(180), Axis("Y_AXIS")});
  v = Stored(moved);
  // An appended half turn would have carried the translation to -5.
  EXPECT_EQ(v[3], 5);
  EXPECT_NEAR(v[0], -1, 1e-7);
}

TEST_F(Matrix3DTest, TransformVectors) {
  CountedValue m = Matrix3D();
  // The w of 7 must not take part: the point is moved by the full translation, and the result has
  // w 0.
  CountedValue v = vm.Numbers("Vector3D", {1, 2, 3, 7});
  EXPECT_EQ(XYZW(vm.Call(m, "transformVector", {v})), Values({1, 2, 3, 0}));
  vm.Call(m, "appendTranslation", {Num(200), Num(0), Num(0)});
  EXPECT_EQ(XYZW(vm.Call(m, "transformVector", {v})), Values({201, 2, 3, 0}));
  // The delta form leaves the translation out, so x stays 1.
  EXPECT_EQ(XYZW(vm.Call(m, "deltaTransformVector", {v})), Values({1, 2, 3, 0}));

  VectorObject* out = nullptr;
  CountedValue vout = vm.NumberVector({}, &out);
  // The empty output vector grows to hold both triples.
  vm.Call(m, "transformVectors", {vm.NumberVector({1, 2, 3, 4, 5, 6}), vout});
  EXPECT_EQ(GeomVm::Elements(vout), Values({201, 2, 3, 204, 5, 6}));
  // vout is written from index 0, a final incomplete triple left out.
  vm.Call(m, "transformVectors", {vm.NumberVector({0, 0, 0, 9}), vout});
  // The output is not shortened: only the first triple is overwritten, and 204, 5, 6 remain from
  // the call before.
  EXPECT_EQ(GeomVm::Elements(vout), Values({200, 0, 0, 204, 5, 6}));
  // In place.
  vm.Call(m, "transformVectors", {vout, vout});
  // Each triple is read before it is overwritten: 200 + 200 = 400 and 204 + 200 = 404.
  EXPECT_EQ(GeomVm::Elements(vout), Values({400, 0, 0, 404, 5, 6}));

  VectorObject* fixed = nullptr;
  CountedValue fixedOut = vm.NumberVector({}, &fixed);
  // A fixed vector of length 0 cannot grow, so the call raises and leaves the length at 0.
  fixed->GetStore().SetFixed(true);
  Error error;
  vm.Call(m, "transformVectors", {vm.NumberVector({1, 2, 3, 4, 5, 6}), fixedOut}, &error);
  EXPECT_EQ(error, Error("RangeError", 1125));
  EXPECT_EQ(fixed->GetLength(), 0u);
  for (int nullIndex = 0; nullIndex < 2; ++nullIndex) {
    std::vector<CountedValue> args = {vm.NumberVector({1, 2, 3}), vm.NumberVector({})};
    // Each round nulls one of the two vectors, so both parameters are checked.
    args[nullIndex] = Null();
    vm.Call(m, "transformVectors", args, &error);
    EXPECT_EQ(error, Error("TypeError", 1009));
  }
  vm.Call(m, "transformVector", {Null()}, &error);
  EXPECT_EQ(error, Error("TypeError", 1009));
}

// A singular matrix answers false and stays as it is.
TEST_F(Matrix3DTest, InvertOfASingularMatrixFails) {
  Values zeros(16, 0);
  // The last row is all zero, so the determinant is 0. The 5 tells an untouched matrix from one
  // that was cleared.
  zeros[3] = 5;
  std::vector<CountedValue> args;
  for (double d : zeros) args.push_back(Num(d));
  CountedValue singular = Matrix3D(args);
  EXPECT_FALSE(vm.Call(singular, "invert").ToBoolean());
  EXPECT_EQ(Stored(singular), zeros);

  CountedValue m = Matrix3D();
  vm.Call(m, "appendRotation", {Num(30), Axis("X_AXIS")});
  vm.Call(m, "appendScale", {Num(2), Num(4), Num(8)});
  vm.Call(m, "appendTranslation", {Num(1), Num(2), Num(3)});
  CountedValue inverse = vm.Call(m, "clone");
  EXPECT_TRUE(vm.Call(inverse, "invert").ToBoolean());
  // Appending m gives m x inverse, which must be the identity up to rounding in doubles.
  vm.Call(inverse, "append", {m});
  const Values product = Stored(inverse);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], kIdentity[i], 1e-12) << i;
}

TEST_F(Matrix3DTest, UnsupportedMembersRaiseError1001AfterConverting) {
  Values zeros(16, 0);
  std::vector<CountedValue> args;
  for (double d : zeros) args.push_back(Num(d));
  CountedValue singular = Matrix3D(args), m = Matrix3D();
  struct Case {
    const char* member;
    std::vector<CountedValue> args;
    Error error;
  };
  // The rows with a throwing argument expect its own error, so arguments are converted before
  // Error 1001 is raised. In the second recompose row this holds for the second argument even
  // though the first is null.
  const Case cases[] = {
      {"decompose", {}, {"Error", 1001}},
      {"decompose", {vm.StringValue("quaternion")}, {"Error", 1001}},
      {"decompose", {vm.Throwing()}, kThrownError},
      {"recompose", {vm.NumberVector({})}, {"Error", 1001}},
      {"recompose", {Null(), vm.Throwing()}, kThrownError},
      {"interpolate", {m, m, Num(0.5)}, {"Error", 1001}},
      {"interpolate", {m, m, vm.Throwing()}, kThrownError},
      {"interpolateTo", {m, Num(0.5)}, {"Error", 1001}},
  };
  for (const Case& c : cases) {
    Error error;
    const CountedValue result = vm.Call(singular, c.member, c.args, &error);
    EXPECT_EQ(error, c.error) << c.member;
    EXPECT_TRUE(result.IsUndefined());
  }
  // The receiver is all zeros, so a member that wrote anything, even the identity, before raising
  // would show here.
  EXPECT_EQ(Stored(singular), zeros);
}

TEST_F(Matrix3DTest, PointAtMakesAViewOfThePosition) {
  CountedValue m = Matrix3D();
  // Looking from z = 10 at the origin needs no turn, only a move of the eye to the origin: -10 in
  // z.
  vm.Call(m, "pointAt", {Vector3D(0, 0, 10), Vector3D(0, 0, 0), Vector3D(0, 1, 0)});
  EXPECT_EQ(Stored(m), Values({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -10, 0, 0, 0, 1}));
  // The defaults: at (0, 1, 0), up (0, 0, 1); the eye maps to the origin.
  vm.Call(m, "pointAt", {Vector3D(0, 5, 0)});
  EXPECT_EQ(XYZW(vm.Call(m, "transformVector", {Vector3D(0, 5, 0)})), Values({0, 0, 0, 0}));
  EXPECT_EQ(XYZW(vm.Call(m, "transformVector", {Vector3D(0, 1, 0)})), Values({0, 0, -4, 0}));
  Error error;
  vm.Call(m, "pointAt", {Null()}, &error);
  EXPECT_EQ(error, Error("TypeError", 1009));
}

TEST_F(Matrix3DTest, IdentityTransposeAndClone) {
  // The vector form already stores the transpose of the sequence, so transposing once gives the
  // sequence itself.
  CountedValue m = FromRaw(Sequence());
  vm.Call(m, "transpose");
  EXPECT_EQ(Stored(m), Sequence());
  CountedValue copy = vm.Call(m, "clone");
  EXPECT_EQ(Stored(copy), Sequence());
  // Resetting the original must not reach the clone.
  vm.Call(m, "identity");
  EXPECT_EQ(Stored(m), kIdentity);
  EXPECT_EQ(Stored(copy), Sequence());
}

// A bound matrix sends each change to its display object in twips; once
// the display object's script object has died it acts as a free matrix.
TEST_F(Matrix3DTest, BoundMatrixSendsUntilItsTargetDies) {
  // Declared before m, so it is destroyed after m's reference is gone and outlasts the matrix's
  // use of it.
  RecordingTarget target;
  ScriptObject* owner = vm->MakeObject();
  ASSERT_NE(owner, nullptr);
  CountedValue m = Matrix3D();
  Matrix3DObject* matrix = Matrix3DObject::FromValue(m);
  ASSERT_TRUE(matrix->Bind(owner, &target));
  // Binding alone sends nothing; the first change does.
  EXPECT_EQ(target.MatrixCount, 0);

  vm.Call(m, "appendTranslation", {Num(10), Num(0), Num(0)});
  EXPECT_EQ(target.MatrixCount, 1);
  // The target gets 10 * 20 = 200 twips while the script still reads 10 pixels.
  EXPECT_EQ(target.Matrix.M[0][3], 200);
  EXPECT_EQ(vm.Number(vm.Read(m, "position"), "x"), 10);
  vm.Write(m, "position", Vector3D(1, 2, 0.5));
  EXPECT_EQ(target.Matrix.M[1][3], 40);
  EXPECT_EQ(target.Matrix.M[2][3], 10);
  vm.Call(m, "prependScale", {Num(2), Num(1), Num(1)});
  // Only the translation column is in twips; the scale of 2 goes out as it is.
  EXPECT_EQ(target.Matrix.M[0][0], 2);
  const int sent = target.MatrixCount;
  // Nothing is sent for what changes nothing, nor for a clone.
  vm.Read(m, "rawData");
  CountedValue copy = vm.Call(m, "clone");
  vm.Call(copy, "identity");
  Values zeros(16, 0);
  // The one change in this group that counts, and it also makes m singular, so the invert that
  // follows fails and sends nothing.
  vm.Write(m, "rawData", vm.NumberVector(zeros));
  EXPECT_EQ(target.MatrixCount, sent + 1);
  EXPECT_FALSE(vm.Call(m, "invert").ToBoolean());
  EXPECT_EQ(target.MatrixCount, sent + 1);

  // Drops the reference from MakeObject and ends the owner's life. The target itself is still
  // alive, so an unwanted send would show in its count.
  owner->Release();
  EXPECT_FALSE(matrix->IsBound());
  vm.Call(m, "identity");
  vm.Call(m, "appendTranslation", {Num(1), Num(0), Num(0)});
  EXPECT_EQ(target.MatrixCount, sent + 1);
  // The unbound matrix still works, in pixels.
  EXPECT_EQ(Stored(m)[3], 1);
}

// The one conversion between a display object's matrix (twips) and a
// Matrix3D's values (pixels): a round trip gives the same floats, so
// assigning a transform's matrix3D to itself does not move the object.
TEST(Matrix3DDisplayMatrix, ConversionRoundTripKeepsTheMatrix) {
  Render::AffineMatrix3D display;
  // Three rows of four; the fourth of each row is the translation in twips, with a negative, a
  // fractional and a large value among them.
  const float values[12] = {0.7f, -0.3f, 0.1f, 123.45f, 0.2f, 1.5f, 0, -77.7f, 0, 0.25f, 2, 1e6f};
  for (int i = 0; i < 12; ++i) display.M[i / 4][i % 4] = values[i];
  Render::Matrix4x4d pixels;
  Matrix3DFromDisplayMatrix(display, &pixels);
  EXPECT_NEAR(pixels.M[3], 123.45 / 20, 1e-5);
  // The linear part is only widened to double, and the fourth row, which the display matrix lacks,
  // is filled in with a corner of 1.
  EXPECT_EQ(pixels.M[0], double(0.7f));
  EXPECT_EQ(pixels.M[15], 1);
  Render::AffineMatrix3D back;
  Matrix3DToDisplayMatrix(pixels, &back);
  // Exact equality is possible because the division by 20 is held in doubles, whose rounding error
  // disappears when the product is rounded back to float.
  EXPECT_EQ(back, display);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
