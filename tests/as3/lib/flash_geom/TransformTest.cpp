// flash.geom.ColorTransform through the VM: construction (stopping at a
// raising argument), the field order of the text form, color, concat,
// and the conversions with the renderer's colour transform;
// flash.geom.Transform made by script, which views no display object;
// and the release of a display link's target made for that link.
#include <gtest/gtest.h>

#include <cmath>

#include "as3/lib/flash_geom/ColorTransformClass.h"
#include "as3/lib/flash_geom/TransformClass.h"
#include "tests/as3/lib/flash_geom/GeomTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::GeomVm;
using Test::kThrownError;
using Test::Null;
using Test::Num;

typedef std::vector<double> Values;
// The script names in constructor order.
const std::vector<const char*> kFields = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                          "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};

class ColorTransformTest : public ::testing::Test {
 protected:
  CountedValue Make(Values values) { return vm.Numbers("ColorTransform", values); }
  Values Of(const Value& c) { return vm.Numbers(c, kFields); }
  UInt32 Color(const Value& c) {
    const CountedValue v = vm.Read(c, "color");
    EXPECT_EQ(v.GetKind(), ValueKind::UInt);
    double d = -1;
    EXPECT_TRUE(v.ToNumber(&d));
    return UInt32(d);
  }
  GeomVm vm;
};

TEST_F(ColorTransformTest, ConstructorFillsInOrderAndKeepsDefaults) {
  EXPECT_EQ(Of(Make({})), Values({1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(vm.TextOf(Make({})),
            "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
            "blueOffset=0, alphaOffset=0)");
  EXPECT_EQ(Of(Make({0.5, 2})), Values({0.5, 2, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Of(Make({1, 2, 3, 4, 5, 6, 7, 8})), Values({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(vm.TextOf(Make({1, 2, 3, 4, -5, 6.5, 7, 8})),
            "(redMultiplier=1, greenMultiplier=2, blueMultiplier=3, alphaMultiplier=4, redOffset=-5, "
            "greenOffset=6.5, blueOffset=7, alphaOffset=8)");
}

TEST_F(ColorTransformTest, ConstructorStopsAtARaisingArgument) {
  // The raising valueOf is reached through the constructor of a script
  // call; the fields before it are kept, which native construction shows.
  Error error;
  vm.New("ColorTransform", {Num(2), vm.Throwing(), Num(3)}, &error);
  EXPECT_EQ(error, kThrownError);

  CountedValue held = Make({});
  ColorTransformObject* c = ColorTransformObject::FromValue(held);
  ASSERT_NE(c, nullptr);
  CountedValue args[3] = {Num(2), vm.Throwing(), Num(3)};
  c->InitInstance(3, args);
  vm.TakeError();
  EXPECT_EQ(c->RedMultiplier, 2);
  EXPECT_EQ(c->GreenMultiplier, 1);
  EXPECT_EQ(c->BlueMultiplier, 1);
}

TEST_F(ColorTransformTest, FieldsAreWritableSlots) {
  CountedValue c = Make({});
  vm.Write(c, "blueOffset", Num(-20));
  vm.Write(c, "alphaMultiplier", Num(0.25));
  EXPECT_EQ(Of(c), Values({1, 1, 1, 0.25, 0, 0, -20, 0}));
}

TEST_F(ColorTransformTest, ColorSetterAndGetter) {
  CountedValue c = Make({0.5, 0.5, 0.5, 0.75, 1, 2, 3, 40});
  vm.Write(c, "color", Num(0x123456));
  EXPECT_EQ(Of(c), Values({0, 0, 0, 0.75, 0x12, 0x34, 0x56, 40}));
  EXPECT_EQ(Color(c), 0x123456u);
  // Only the low 24 bits land in the offsets.
  vm.Write(c, "color", Num(double(0xFFABCDEFu)));
  EXPECT_EQ(Color(c), 0xABCDEFu);

  struct Case {
    double red, green, blue;
    UInt32 want;
  };
  const Case cases[] = {
      {-1, 0, 0, 0xFFFF0000u},     // the negative integer is ORed: all high bits set
      {0, 0, -1, 0xFFFFFFFFu},
      {255.9, 1.9, 0.5, 0xFF0100u},  // truncated toward zero
      {256, 0, 0, 0x1000000u},     // not masked
      {std::nan(""), 0, 7, 7u},
  };
  for (const Case& k : cases) {
    CountedValue v = Make({1, 1, 1, 1, k.red, k.green, k.blue, 0});
    EXPECT_EQ(Color(v), k.want) << k.red << " " << k.green << " " << k.blue;
  }
}

TEST_F(ColorTransformTest, ColorSetterConversionRaises) {
  CountedValue c = Make({0.5, 0.5, 0.5, 1, 1, 2, 3, 0});
  Error error;
  vm.Write(c, "color", vm.Throwing(), &error);
  EXPECT_EQ(error, kThrownError);
  EXPECT_EQ(Of(c), Values({0.5, 0.5, 0.5, 1, 1, 2, 3, 0}));
}

TEST_F(ColorTransformTest, ConcatAppliesThisAfterTheSecond) {
  CountedValue a = Make({2, 2, 2, 2, 10, 10, 10, 10});
  vm.Call(a, "concat", {Make({3, 3, 3, 3, 5, 5, 5, 5})});
  EXPECT_EQ(Of(a), Values({6, 6, 6, 6, 20, 20, 20, 20}));

  // Channels stay separate: each uses its own multiplier and offset.
  CountedValue b = Make({1, 2, 3, 4, 1, 2, 3, 4});
  vm.Call(b, "concat", {Make({5, 6, 7, 8, 10, 20, 30, 40})});
  EXPECT_EQ(Of(b), Values({5, 12, 21, 32, 11, 42, 93, 164}));

  CountedValue c = Make({2, 2, 2, 2, 1, 1, 1, 1});
  vm.Call(c, "concat", {Null()});
  EXPECT_EQ(Of(c), Values({2, 2, 2, 2, 1, 1, 1, 1}));
  Error error;
  vm.Call(c, "concat", {vm.Numbers("Point", {1, 2})}, &error);
  EXPECT_EQ(error, Error("TypeError", 1034));
}

TEST_F(ColorTransformTest, RendererConversionRoundTrip) {
  CountedValue held = Make({0.5, 1, 2, 0.25, 255, -255, 51, 127.5});
  ColorTransformObject* c = ColorTransformObject::FromValue(held);
  ASSERT_NE(c, nullptr);
  Render::Cxform cx;
  c->ToCxform(&cx);
  const float mult[4] = {0.5f, 1, 2, 0.25f};
  const float add[4] = {1, -1, 0.2f, 0.5f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cx.M[Render::Cxform::kMult][i], mult[i]) << i;
    EXPECT_NEAR(cx.M[Render::Cxform::kAdd][i], add[i], 1e-6) << i;
  }
  CountedValue heldBack = Make({});
  ColorTransformObject* back = ColorTransformObject::FromValue(heldBack);
  ASSERT_NE(back, nullptr);
  back->FromCxform(cx);
  EXPECT_EQ(back->RedMultiplier, 0.5);
  EXPECT_EQ(back->AlphaMultiplier, 0.25);
  EXPECT_NEAR(back->RedOffset, 255, 1e-4);
  EXPECT_NEAR(back->GreenOffset, -255, 1e-4);
  EXPECT_NEAR(back->BlueOffset, 51, 1e-4);
  EXPECT_NEAR(back->AlphaOffset, 127.5, 1e-4);
}

// A Transform made by script views nothing.
TEST(UnboundTransformTest, GettersAnswerIdentitiesOrNullAndSettersDoNothing) {
  GeomVm vm;
  CountedValue t = vm.New("Transform", {Num(1), Num(2)});
  TransformObject* native = TransformObject::FromValue(t);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->GetDisplayObject(), nullptr);

  const std::vector<const char*> matrixFields = {"a", "b", "c", "d", "tx", "ty"};
  for (const char* name : {"matrix", "concatenatedMatrix"})
    EXPECT_EQ(vm.Numbers(vm.Read(t, name), matrixFields), Values({1, 0, 0, 1, 0, 0})) << name;
  for (const char* name : {"colorTransform", "concatenatedColorTransform"})
    EXPECT_EQ(vm.Numbers(vm.Read(t, name), kFields), Values({1, 1, 1, 1, 0, 0, 0, 0})) << name;
  for (const char* name : {"matrix3D", "perspectiveProjection", "pixelBounds"})
    EXPECT_TRUE(IsNullArgument(vm.Read(t, name))) << name;

  vm.Write(t, "matrix", vm.Numbers("Matrix", {2, 0, 0, 2, 5, 5}));
  vm.Write(t, "colorTransform", vm.Numbers("ColorTransform", {0, 0, 0, 0, 9, 9, 9, 9}));
  vm.Write(t, "matrix3D", vm.New("Matrix3D"));
  vm.Write(t, "perspectiveProjection", vm.New("PerspectiveProjection"));
  vm.Write(t, "matrix", Null());
  EXPECT_EQ(vm.Numbers(vm.Read(t, "matrix"), matrixFields), Values({1, 0, 0, 1, 0, 0}));

  Error error;
  vm.Call(t, "getRelativeMatrix3D", {Null()}, &error);
  EXPECT_EQ(error, Error("TypeError", 2007));
}

// A target that counts the times a link let go of it.
struct CountingTarget : public Test::RecordingTarget {
  void OnUnlinked() override { ++Unlinked; }
  int Unlinked = 0;
};

TEST(DisplayLinkTest, EveryTargetIsLetGoOnceWhateverEndsTheLink) {
  GeomVm vm;
  CountedValue owner = vm.New("Point");
  CountingTarget first, second, refused, cleared, dying;
  {
    DisplayLink link;
    EXPECT_TRUE(link.Bind(GetScriptObject(owner), &first));
    EXPECT_TRUE(link.Bind(GetScriptObject(owner), &second));  // rebinding lets go of the first
    EXPECT_FALSE(link.Bind(nullptr, &refused));                // a refused target is let go at once
    EXPECT_EQ(second.Unlinked, 1);
    EXPECT_FALSE(link.IsBound());
    EXPECT_TRUE(link.Bind(GetScriptObject(owner), &cleared));
    link.Clear();
    link.Clear();
    EXPECT_TRUE(link.Bind(GetScriptObject(owner), &dying));
  }
  EXPECT_EQ(first.Unlinked, 1);
  EXPECT_EQ(refused.Unlinked, 1);
  EXPECT_EQ(cleared.Unlinked, 1);
  EXPECT_EQ(dying.Unlinked, 1);  // the link's destructor

  // The owner's death ends the link at its next use.
  CountingTarget orphan;
  DisplayLink link;
  {
    CountedValue shortLived = vm.New("Point");
    EXPECT_TRUE(link.Bind(GetScriptObject(shortLived), &orphan));
  }
  EXPECT_EQ(link.Get(), nullptr);
  EXPECT_EQ(orphan.Unlinked, 1);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
