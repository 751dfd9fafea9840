// flash.filters through the VM: the render filter each object holds at
// creation and after its constructor, the unit conversions of the
// setters as the renderer sees them, clone giving an own record, the
// colour matrix, and the classes without a render filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_filters/FilterClasses.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "tests/as3/lib/flash_geom/GeomTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::Error;
using Test::GeomVm;
using Test::kThrownError;
using Test::Null;
using Test::Num;
using Test::NumberValue;

// Builds flash.filters objects by class name in a test VM and checks the render filter behind each
// one. Values go in as constructor arguments, property writes and method calls; RenderOf and
// BlurOf then reach the native record, so a unit conversion is checked where the renderer finds
// it. Both helpers return raw pointers that no test releases. Setters change the record in place,
// so a pointer fetched before a write shows the new value afterwards.
CountedValue True() {
  CountedValue v;
  v.SetBool(true);
  return v;
}

class FilterClassesTest : public ::testing::Test {
 protected:
  // With an error pointer the raised error is handed to the caller; without one, any error fails
  // the test under the class name.
  CountedValue New(const char* name, std::vector<CountedValue> args = {}, Error* error = nullptr) {
    CountedValue out;
    const std::string qualified = std::string("flash.filters.") + name;
    vm->ConstructByClassName(qualified.c_str(), vm->GetDefaultDomain(), &out, UInt32(args.size()),
                             args.empty() ? nullptr : args.data(), true);
    const Error e = vm.TakeError();
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, AS3::Test::kNoError) << name;
    return out;
  }
  // Null comes back both for a value that is no filter and for a filter without a render record,
  // so a test that must tell them apart calls FromValue itself.
  static Render::Filter* RenderOf(const Value& v) {
    BitmapFilter* f = BitmapFilter::FromValue(v);
    return f ? f->GetRenderFilter() : nullptr;
  }
  static Render::BlurFilterBase* BlurOf(const Value& v) {
    Render::Filter* f = RenderOf(v);
    EXPECT_NE(f, nullptr);
    // The cast relies on the enum order: every type up to kFilter_Bevel must derive from
    // BlurFilterBase. A new type placed below it without that base would be read through the wrong
    // layout.
    return f && f->GetFilterType() <= Render::kFilter_Bevel ? static_cast<Render::BlurFilterBase*>(f) : nullptr;
  }
  GeomVm vm;
};

// One Blur and one Offset serve both axes: the default blurs are equal, and at 45 degrees cosine
// and sine agree, so 80 twips give about 56.57 for X and Y.
struct Creation {
  const char* Name;
  UInt32 TypeAndMode;
  float Blur, Distance, Angle, Offset, Strength;
  UInt32 Color, Color2;
};

TEST_F(FilterClassesTest, RenderFilterOfANewObjectWithoutArguments) {
  // The constructors' defaults in renderer units: 4 pixels are 80 twips,
  // 45 degrees the rounded quarter of pi.
  const Creation kCases[] = {
      {"BlurFilter", 0x00, 80, 0, 0, 0, 1, 0xFF000000u, 0},
      {"DropShadowFilter", 0x01, 80, 80, 0.7853982f, 56.56854f, 1, 0xFF000000u, 0},
      {"GlowFilter", 0x02, 120, 0, 0, 0, 2, 0xFFFF0000u, 0},
      {"BevelFilter", 0xA3, 80, 80, 0.7853982f, 56.56854f, 1, 0xFF000000u, 0xFFFFFFFFu},
  };
  for (const Creation& c : kCases) {
    SCOPED_TRACE(c.Name);
    const CountedValue made = New(c.Name);
    const Render::BlurFilterBase* f = BlurOf(made);
    // Goes on to the next class instead of ending the test, so one bad row does not hide the
    // others.
    if (!f) continue;
    // The low hex digit runs from 0 to 3 over the four classes; the high digit holds mode bits,
    // which the clone test changes through flags and the bevel's type.
    EXPECT_EQ(f->TypeAndMode, c.TypeAndMode);
    EXPECT_EQ(f->Passes, 1u);
    EXPECT_FLOAT_EQ(f->BlurX, c.Blur);
    EXPECT_FLOAT_EQ(f->BlurY, c.Blur);
    EXPECT_FLOAT_EQ(f->Distance, c.Distance);
    EXPECT_FLOAT_EQ(f->Angle, c.Angle);
    EXPECT_NEAR(f->OffsetX, c.Offset, 1e-3);
    EXPECT_NEAR(f->OffsetY, c.Offset, 1e-3);
    EXPECT_FLOAT_EQ(f->Strength, c.Strength);
    EXPECT_EQ(f->Color, c.Color);
    EXPECT_EQ(f->Color2, c.Color2);
  }
  const CountedValue matrix = New("ColorMatrixFilter");
  const Render::Filter* m = RenderOf(matrix);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetFilterType(), UInt32(Render::kFilter_ColorMatrix));
}

TEST_F(FilterClassesTest, ShadowDistanceAndAngleGiveTheOffsetInTwips) {
  // 10 pixels are 200 twips; at 90 degrees the sine puts them all into OffsetY and the cosine
  // leaves OffsetX near 0.
  const CountedValue d = New("DropShadowFilter", {Num(10), Num(90)});
  const Render::BlurFilterBase* f = BlurOf(d);
  ASSERT_NE(f, nullptr);
  // The cosine of the rounded quarter turn is not exactly 0.
  EXPECT_NEAR(f->OffsetX, 0.0f, 1e-4);
  EXPECT_FLOAT_EQ(f->OffsetY, 200.0f);
  EXPECT_FLOAT_EQ(f->Distance, 200.0f);
  // Compared with a tolerance because the radians are rounded; the distance, 200 / 20, is exact.
  EXPECT_NEAR(vm.Number(d, "angle"), 90.0, 1e-5);
  EXPECT_DOUBLE_EQ(vm.Number(d, "distance"), 10.0);
  // Setting the angle recomputes the offset with the current distance.
  vm.Write(d, "angle", Num(180));
  EXPECT_FLOAT_EQ(f->OffsetX, -200.0f);
  EXPECT_NEAR(f->OffsetY, 0.0f, 1e-4);
  // The reverse order of dependence: -1 pixel is -20 twips, and with the cosine of the current 180
  // degrees, -1, OffsetX becomes 20.
  vm.Write(d, "distance", Num(-1));
  EXPECT_FLOAT_EQ(f->OffsetX, 20.0f);
}

TEST_F(FilterClassesTest, AlphaKeepsTheLowByteOfTheTruncatedProduct) {
  struct Case {
    double Alpha;
    UInt32 Byte;
  };
  // NaN, the infinities and huge values convert as ToInt32 does.
  const Case kCases[] = {{0.5, 0x7F},     {1, 0xFF},      {1.5, 126},     {-0.5, 129},  {1.01, 1},
                         {NAN, 0},        {INFINITY, 0},  {-INFINITY, 0}, {1e20, 0},    {-1e300, 0},
                         {0.999, 254},    {-0.001, 0},   {16843010.5, 125}};
  const CountedValue g = New("GlowFilter");
  Render::BlurFilterBase* f = BlurOf(g);
  ASSERT_NE(f, nullptr);
  for (const Case& c : kCases) {
    vm.Write(g, "alpha", Num(c.Alpha));
    // The red of the glow's default colour must survive each write, since alpha replaces only the
    // top byte.
    EXPECT_EQ(f->Color, (c.Byte << 24) | 0xFF0000u) << c.Alpha;
  }
  // The bevel's two alphas go to its two colours.
  const CountedValue b = New("BevelFilter");
  Render::BlurFilterBase* bevel = BlurOf(b);
  ASSERT_NE(bevel, nullptr);
  vm.Write(b, "highlightAlpha", Num(0.5));
  vm.Write(b, "shadowAlpha", Num(-0.5));
  // Highlight is Color2, white with 0x7F on top; shadow is Color, black with 129 = 0x81.
  EXPECT_EQ(bevel->Color2, 0x7FFFFFFFu);
  EXPECT_EQ(bevel->Color, 0x81000000u);
}

TEST_F(FilterClassesTest, ConstructorWithARaisingArgumentAppliesNothing) {
  // The constructor's work on an object at its creation values: the
  // arguments before the raising one are not applied either.
  const CountedValue g = New("GlowFilter");
  BitmapFilter* object = BitmapFilter::FromValue(g);
  ASSERT_NE(object, nullptr);
  CountedValue args[4] = {Num(0x00FF00), Num(0.5), vm.Throwing(), Num(9)};
  // Called directly on a finished object, so the object is still at hand for inspection after the
  // raise.
  object->InitInstance(4, args);
  EXPECT_TRUE(vm->IsExceptionPending());
  EXPECT_EQ(vm.TakeError(), kThrownError);
  const Render::BlurFilterBase* f = BlurOf(g);
  ASSERT_NE(f, nullptr);
  // Still opaque red and 6 pixels of blur: the green and the 0.5 ahead of the raising blurX were
  // converted but not stored.
  EXPECT_EQ(f->Color, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(f->BlurX, 120.0f);
  Error error;
  // A raising setter changes nothing.
  const CountedValue b = New("BlurFilter", {Num(2)});
  vm.Write(b, "blurX", vm.Throwing(), &error);
  EXPECT_EQ(error, kThrownError);
  EXPECT_FLOAT_EQ(BlurOf(b)->BlurX, 40.0f);
}

TEST_F(FilterClassesTest, CloneHoldsItsOwnRecordWithTheSourceValues) {
  const CountedValue b = New("BlurFilter");
  vm.Write(b, "blurX", Num(6.5));
  vm.Write(b, "quality", Num(3));
  const CountedValue c = vm.Call(b, "clone");
  EXPECT_DOUBLE_EQ(vm.Number(c, "blurX"), 6.5);
  ASSERT_NE(RenderOf(c), nullptr);
  // Different records, not only equal values; the later write to the source proves it again from
  // the script side.
  EXPECT_NE(RenderOf(c), RenderOf(b));
  EXPECT_FLOAT_EQ(BlurOf(c)->BlurX, 130.0f);
  EXPECT_EQ(BlurOf(c)->Passes, 3u);
  vm.Write(b, "blurX", Num(1));
  EXPECT_DOUBLE_EQ(vm.Number(c, "blurX"), 6.5);
  // A drop shadow's flags come across; the bevel's outer type too.
  const CountedValue d = New("DropShadowFilter", {Num(4), Num(45), Num(0), Num(1), Num(4), Num(4), Num(1), Num(1),
                                                  True(), True(),
                                                  True()});
  const CountedValue dc = vm.Call(d, "clone");
  // The three trailing true arguments set the bits 0x70 beside the type digit 1.
  EXPECT_EQ(BlurOf(dc)->TypeAndMode, 0x71u);
  const CountedValue v = New("BevelFilter");
  vm.Write(v, "type", vm.StringValue("outer"));
  const CountedValue vc = vm.Call(v, "clone");
  // "outer" clears 0x20 from the bevel's initial 0xA3.
  EXPECT_EQ(BlurOf(vc)->TypeAndMode, 0x83u);
}

TEST_F(FilterClassesTest, ColorMatrixStoresOffsetsOnTheUnitScale) {
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  ASSERT_TRUE(array);
  // Indices 4 and 9 end the first two rows of five and are offsets: 255 / 255 is 1 and -51 / 255
  // is -0.2. The other values here are multipliers and are stored unscaled.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(array->PushBack(NumberValue(i == 4 ? 255 : i == 9 ? -51 : 0.5)));
  CountedValue list;
  list.AssignObject(array.Get());
  const CountedValue m = New("ColorMatrixFilter", {list});
  const Render::Filter* f = RenderOf(m);
  ASSERT_NE(f, nullptr);
  const Render::ColorMatrixFilter* cm = static_cast<const Render::ColorMatrixFilter*>(f);
  EXPECT_FLOAT_EQ(cm->Offset[0], 1.0f);
  EXPECT_FLOAT_EQ(cm->Offset[1], -0.2f);
  EXPECT_FLOAT_EQ(cm->Matrix[0], 0.5f);
  EXPECT_FLOAT_EQ(cm->Matrix[15], 0.5f);
  // The getter multiplies the offsets by 255 again, so the script reads back the list it passed
  // in.
  EXPECT_EQ(vm.ElementTexts(vm.Read(m, "matrix")),
            "0.5,0.5,0.5,0.5,255,0.5,0.5,0.5,0.5,-51,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5");
}

TEST_F(FilterClassesTest, HugeSparseMatrixArrayEndsAtItsPresentElements) {
  // Length 2^32 - 1 with two elements: the elements past 20 that exist
  // are converted, the holes are not walked.
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  ASSERT_TRUE(array);
  ASSERT_TRUE(array->PushBack(NumberValue(3)));
  CountedValue list;
  list.AssignObject(array.Get());
  // 2^32 - 2 is the highest array index. The element there raises when converted, so the expected
  // error shows that the far end was reached.
  vm.Write(list, "4294967294", vm.Throwing());
  const CountedValue m = New("ColorMatrixFilter");
  Error error;
  vm.Write(m, "matrix", list, &error);
  EXPECT_EQ(error, kThrownError);
  const Render::ColorMatrixFilter* cm = static_cast<const Render::ColorMatrixFilter*>(RenderOf(m));
  ASSERT_NE(cm, nullptr);
  // The first elements were stored before the raising one; holes are 0.
  EXPECT_FLOAT_EQ(cm->Matrix[0], 3.0f);
  // Unlike the constructor test above, a raise among the surplus elements leaves the stored part
  // in place.
  EXPECT_FLOAT_EQ(cm->Matrix[1], 0.0f);
}

TEST_F(FilterClassesTest, ClassesWithoutARenderFilter) {
  for (const char* name : {"BitmapFilter", "ConvolutionFilter", "DisplacementMapFilter", "GradientBevelFilter",
                           "GradientGlowFilter", "ShaderFilter"}) {
    // The two numbers must be accepted without an error, as New gets no error pointer.
    const CountedValue made = New(name, {Num(1), Num(2)});
    EXPECT_NE(BitmapFilter::FromValue(made), nullptr) << name;
    EXPECT_EQ(RenderOf(made), nullptr) << name;
  }
  // A plain script object is no filter and gives null, as the null value does.
  EXPECT_EQ(BitmapFilter::FromValue(vm.Throwing()), nullptr);
  EXPECT_EQ(BitmapFilter::FromValue(Null()), nullptr);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
