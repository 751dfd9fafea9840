// flash.display.Graphics and Shape over a real movie: what the members
// leave in the shape's drawing data (solid and gradient fill styles with
// their stops and matrices, bitmap fills with their types, line styles
// with their flags and widths), a Graphics whose Shape was collected, and
// the classes the timeline's shape definitions get (a morph shape gets
// MorphShape).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "as3/lib/flash_display/BitmapData.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/Graphics.h"
#include "as3/vm/CycleCollector.h"
#include "movie/display/DrawingContext.h"
#include "movie/load/ImageResource.h"
#include "render/GradientData.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/TimelineTags.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Vyx::Test::Bytes;
using Vyx::Test::SwfWriter;

// Character ids shared by the definition tags and the placements in SetUp, which puts kMorph at
// depth 1 and kSquare at depth 2. The timeline test depends on those depths.
enum : UInt16 { kMorph = 1, kSquare = 2 };

// DefineMorphShape kMorph: no styles, empty start and end edges.
Bytes MorphShapeTag() {
  SwfWriter body;
  // Start bounds, then end bounds, in twips: 200 is 10 pixels and 400 is 20, so the two shapes
  // differ in size although neither has edges.
  body.U16(kMorph).Rect(0, 200, 0, 200).Rect(0, 400, 0, 400);
  // The 4 is the two style count bytes plus the two start edge bytes written below. Adding a style
  // or a start edge means raising it by the bytes added, or the end edges are read from the wrong
  // place.
  body.U32(4);          // the end edges start 4 bytes after this field
  body.U8(0).U8(0);     // no fill styles, no line styles
  body.U8(0).U8(0);     // start edges: no index bits, the end record
  body.U8(0).U8(0);     // end edges
  // 46 is the SWF tag code of DefineMorphShape.
  return SwfWriter().Tag(46, body).GetBytes();
}

// Plays a movie with a morph shape and a square on its timeline. The drawing tests leave those
// alone: they make a script Shape with NewShape, call its Graphics as a script would, and read the
// outcome from the native shape data through Data, LastFill and LastLine.
class GraphicsTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this one has to check
    // for it before it uses the fixture.
    if (HasFatalFailure()) return;
    const Bytes definitions = Vyx::Test::Concat({MorphShapeTag(), Vyx::Test::ShapeTag(kSquare)});
    const Bytes file = Vyx::Test::MovieFile(
        definitions, {Vyx::Test::Concat({Vyx::Test::Place(1, kMorph, 0), Vyx::Test::Place(2, kSquare, 0)})});
    ASSERT_TRUE(PlayRootMovie(file));
    ASSERT_NE(RootClip(), nullptr);
  }
  void TearDown() override {
    // The script values are released before the root is unloaded and the base fixture is torn
    // down, so the members hold no script object by then.
    mShape = CountedValue();
    mGraphics = CountedValue();
    // TearDown also runs after a SetUp that failed early, when there may be no root yet.
    if (mpRoot) mpRoot->UnloadRootLevel();
    ScriptRootFixture::TearDown();
  }

  CountedValue Num(double d) const {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }
  CountedValue Array(const std::vector<double>& values) {
    CountedValue a = New("Array");
    // Elements are written one at a time under their index as a property name ("0", "1" and so
    // on), and each is stored as a Number.
    for (UPInt i = 0; i < values.size(); ++i) Write(a, std::to_string(i).c_str(), Num(values[i]));
    return a;
  }
  // A new Shape and its Graphics.
  void NewShape() {
    mShape = New("flash.display.Shape");
    mGraphics = Read(mShape, "graphics");
    // A failure here leaves this helper only, and the calling test runs on. Data() then returns
    // null instead of dereferencing a missing Graphics.
    ASSERT_NE(GraphicsObject::FromValue(mGraphics), nullptr);
  }
  // Looks the data up again on each call rather than keeping a pointer, and gives null when the
  // value is no Graphics or its Graphics has no drawing.
  Vyx::DrawingShapeData* Data() {
    GraphicsObject* g = GraphicsObject::FromValue(mGraphics);
    Vyx::DrawingContext* d = g ? g->GetDrawing() : nullptr;
    return d ? d->GetShapeData() : nullptr;
  }
  Render::FillStyle LastFill() {
    Render::FillStyle style;
    Vyx::DrawingShapeData* data = Data();
    EXPECT_TRUE(data && data->GetFillStyleCount());
    // Style indices start at 1, so the count itself is the index of the newest style: after three
    // fills this reads number 3. EXPECT does not return, so the condition is tested again, and a
    // default style comes back when there is none.
    if (data && data->GetFillStyleCount()) data->GetFillStyle(data->GetFillStyleCount(), &style);
    return style;
  }
  Render::LineStyle LastLine() {
    Render::LineStyle style;
    Vyx::DrawingShapeData* data = Data();
    EXPECT_TRUE(data && data->GetLineStyleCount());
    // One-based as in LastFill: the count is the index of the newest line style.
    if (data && data->GetLineStyleCount()) data->GetLineStyle(data->GetLineStyleCount(), &style);
    return style;
  }
  // The class name of the script object at depth of the root clip.
  std::string ClassAtDepth(int depth) {
    Vyx::DisplayObjectBase* child = RootClip()->GetDisplayList().GetDisplayObjectAtDepth(RootClip(), depth);
    // The script object is requested for the child found at that depth. An empty depth gives
    // "none" here, not a crash, so the comparison in the test reports it.
    DisplayObject* script = child ? EnsureScriptObjectOf(child) : nullptr;
    if (!script) return "none";
    const ScriptString name = script->GetTraits()->GetQualifiedName(true);
    return std::string(name.ToCStr(), name.GetSize());
  }

  CountedValue mShape;
  CountedValue mGraphics;
};

TEST_F(GraphicsTest, BeginFillAlphaByte) {
  // Alpha is scaled by 255 and truncated: 0.5 gives 127.5, stored as 0x7F. Unclamped, 1.01 would
  // give 257, which wraps to 1 in a byte, an almost invisible fill. Negative and NaN alphas become
  // 0.
  const struct {
    std::vector<double> Args;
    UInt32 Color;
  } cases[] = {
      {{0xFF0000}, 0xFFFF0000u},
      {{0xFF0000, 0.5}, 0x7FFF0000u},
      {{0xFF0000, 1.01}, 0xFFFF0000u},  // clamped, not wrapped
      {{0xFF0000, 1e20}, 0xFFFF0000u},
      {{0xFF0000, -1}, 0x00FF0000u},
      {{0xFF0000, std::nan("")}, 0x00FF0000u},
      {{double(0x12345678), 0}, 0x12345678u},  // the colour's own top byte stays
  };
  NewShape();
  for (const auto& c : cases) {
    // Only the arguments in the row are passed, so the first row leaves the alpha out and checks
    // that it defaults to opaque.
    std::vector<CountedValue> args;
    for (double d : c.Args) args.push_back(Num(d));
    Call(mGraphics, "beginFill", args);
    EXPECT_EQ(LastFill().Color, c.Color) << c.Args.size() << " " << c.Args.back();
  }
}

TEST_F(GraphicsTest, LineStyleFlagsWidthsAndAlpha) {
  NewShape();
  Call(mGraphics, "lineStyle",
       {Num(2), Num(0x112233), Num(0.5), Num(0), StringValue("none"), StringValue("square"), StringValue("bevel"),
        Num(5)});
  Call(mGraphics, "lineTo", {Num(10), Num(5)});
  Render::LineStyle line = LastLine();
  // Widths are stored in twips: 2 pixels x 20 = 40.
  EXPECT_EQ(line.Width, 40.0f);
  EXPECT_EQ(line.Color, 0x7F112233u);
  EXPECT_EQ(line.Flags & Render::LineStyle::kFlag_JoinMask, 0x10u);
  // The scale mode "none" turns off scaling in both directions, so both bits are set: 2 + 4 = 6.
  EXPECT_EQ(line.Flags & (Render::LineStyle::kFlag_NoHScale | Render::LineStyle::kFlag_NoVScale), 6u);
  // The single caps argument fills the start and the end field alike: 0x80 + 0x200 = 0x280.
  EXPECT_EQ(line.Flags & (Render::LineStyle::kFlag_StartCapMask | Render::LineStyle::kFlag_EndCapMask), 0x280u);

  // Width 0 is the thinnest line; a colour's top byte never reaches the alpha.
  Call(mGraphics, "lineStyle", {Num(0), Num(double(0x44FF0000))});
  Call(mGraphics, "lineTo", {Num(20), Num(5)});
  line = LastLine();
  // 0 x 20 would store a width of 0; the line gets this small positive width in its place.
  EXPECT_EQ(line.Width, 0.05f);
  // The alpha was left out of this call, so the line is opaque.
  EXPECT_EQ(line.Color, 0xFFFF0000u);
}

TEST_F(GraphicsTest, LinearGradientStopsAndMatrix) {
  NewShape();
  // The matrix is left out, so the ImageMatrix checked below is the default one.
  Call(mGraphics, "beginGradientFill",
       {StringValue("linear"), Array({0xFF0000, 0xFF}), Array({1, 1}), Array({0, 255})});
  const Render::FillStyle fill = LastFill();
  ASSERT_TRUE(fill.pFill && fill.pFill->pGradient);
  // A borrowed pointer: fill holds the gradient and has to outlive g.
  const Render::GradientData* g = fill.pFill->pGradient.Get();
  EXPECT_EQ(g->GetKind(), Render::GradientData::kLinear);
  ASSERT_EQ(g->GetRecordCount(), 2);
  EXPECT_EQ(g->GetRecords()[0].Ratio, 0);
  EXPECT_EQ(g->GetRecords()[0].ColorValue.Raw, 0xFFFF0000u);
  EXPECT_EQ(g->GetRecords()[1].Ratio, 255);
  EXPECT_EQ(g->GetRecords()[1].ColorValue.Raw, 0xFF0000FFu);
  const Render::Matrix2D& m = fill.pFill->ImageMatrix;
  // The default maps a span of 32768 twips centred on the origin to 0..1: x = -16384 gives -0.5 +
  // 0.5 = 0 and x = 16384 gives 1. The second row has no offset, as a linear gradient varies along
  // x only.
  const float rows[2][4] = {{1 / 32768.0f, 0, 0, 0.5f}, {0, 1 / 32768.0f, 0, 0}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.M[r][c], rows[r][c]) << r << "," << c;
}

TEST_F(GraphicsTest, SpreadMethodReachesTheGradient) {
  // An unknown name and a missing argument must both end as pad, without an error.
  const struct {
    const char* Name;  // null: the argument is left out
    UInt8 Spread;
  } cases[] = {
      {"reflect", Render::GradientData::kSpreadReflect},
      {"repeat", Render::GradientData::kSpreadRepeat},
      {"pad", Render::GradientData::kSpreadPad},
      {"sideways", Render::GradientData::kSpreadPad},
      {nullptr, Render::GradientData::kSpreadPad},
  };
  NewShape();
  for (const auto& c : cases) {
    // The spread name is the sixth argument, so the named rows have to pass a matrix before it.
    // The null row stops after the ratios and uses a radial gradient, which covers the default for
    // that kind too.
    if (c.Name)
      Call(mGraphics, "beginGradientFill",
           {StringValue("linear"), Array({0xFF0000, 0xFF}), Array({1, 1}), Array({0, 255}), New("flash.geom.Matrix"),
            StringValue(c.Name)});
    else
      Call(mGraphics, "beginGradientFill",
           {StringValue("radial"), Array({0xFF0000, 0xFF}), Array({1, 1}), Array({0, 255})});
    const Render::FillStyle fill = LastFill();
    ASSERT_TRUE(fill.pFill && fill.pFill->pGradient) << (c.Name ? c.Name : "none");
    EXPECT_EQ(fill.pFill->pGradient->GetSpreadMode(), c.Spread) << (c.Name ? c.Name : "none");
  }
}

TEST_F(GraphicsTest, RadialFocalRatiosAndStopConversions) {
  // The focal ratio is clamped to -1..1 and also decides the kind: 2 is stored as 1 and -3 as -1,
  // both focal, while 0 and NaN make a plain radial gradient.
  const struct {
    double Focal;
    UInt8 Kind;
    float Stored;
  } cases[] = {
      {0.5, Render::GradientData::kFocal, 0.5f},
      {2, Render::GradientData::kFocal, 1.0f},
      {-3, Render::GradientData::kFocal, -1.0f},
      {0, Render::GradientData::kRadial, 0.0f},
      {std::nan(""), Render::GradientData::kRadial, 0.0f},
  };
  NewShape();
  for (const auto& c : cases) {
    // The lists differ in length on purpose: three colours and three ratios, but two alphas.
    Call(mGraphics, "beginGradientFill",
         {StringValue("radial"), Array({0x123456, 0xABCDEF, 0}), Array({0.5, 7}), Array({-4, 300.5, 12.9}),
          New("flash.geom.Matrix"), StringValue("pad"), StringValue("linearRGB"), Num(c.Focal)});
    const Render::FillStyle fill = LastFill();
    ASSERT_TRUE(fill.pFill && fill.pFill->pGradient);
    const Render::GradientData* g = fill.pFill->pGradient.Get();
    EXPECT_EQ(g->GetKind(), c.Kind) << c.Focal;
    // Exact comparison is fine here, since 0.5, 1, -1 and 0 have exact float values.
    EXPECT_EQ(g->GetFocalPoint(), c.Stored) << c.Focal;
    EXPECT_TRUE(g->IsLinearRGB());
    // The number of colours sets the number of records; the shorter alpha list does not cut it.
    ASSERT_EQ(g->GetRecordCount(), 3);
    // Ratios clamp and truncate; alphas clamp to 255; a missing alpha is 0.
    EXPECT_EQ(g->GetRecords()[0].Ratio, 0);
    // 0.5 x 255 = 127.5 is truncated to 0x7F, and below, the alpha 7 is clamped to 0xFF. The
    // ratios -4, 300.5 and 12.9 become 0, 255 and 12.
    EXPECT_EQ(g->GetRecords()[0].ColorValue.Raw, 0x7F123456u);
    EXPECT_EQ(g->GetRecords()[1].Ratio, 255);
    EXPECT_EQ(g->GetRecords()[1].ColorValue.Raw, 0xFFABCDEFu);
    EXPECT_EQ(g->GetRecords()[2].Ratio, 12);
    EXPECT_EQ(g->GetRecords()[2].ColorValue.Raw, 0x00000000u);
    // Radial gradients are centred at (0.5, 0.5).
    EXPECT_FLOAT_EQ(fill.pFill->ImageMatrix.M[1][3], 0.5f);
  }
}

TEST_F(GraphicsTest, LongColourListsKeepTheSixteenBitCount) {
  NewShape();
  // 70000 is more than 16 bits can hold. Wrapped, the count would be 70000 - 65536 = 4464; the
  // test expects it to stop at 65535.
  std::vector<double> colors(70000, double(0xFF));
  Call(mGraphics, "beginGradientFill", {StringValue("linear"), Array(colors), Array({1}), Array({0})});
  const Render::FillStyle fill = LastFill();
  ASSERT_TRUE(fill.pFill && fill.pFill->pGradient);
  EXPECT_EQ(fill.pFill->pGradient->GetRecordCount(), 0xFFFF);
  // 0xFFFE is the last index of 65535 records. Only the first colour was given an alpha, so this
  // one keeps its blue with alpha 0.
  EXPECT_EQ(fill.pFill->pGradient->GetRecords()[0xFFFE].ColorValue.Raw, 0x000000FFu);
}

TEST_F(GraphicsTest, AGraphicsWhoseShapeWasCollectedDrawsNothing) {
  NewShape();
  // g stays valid through the collection because mGraphics still refers to the Graphics; only the
  // Shape is let go.
  GraphicsObject* g = GraphicsObject::FromValue(mGraphics);
  // Shows that there was a drawing beforehand, so the null after the collection is really caused
  // by losing the Shape.
  ASSERT_NE(g->GetDrawing(), nullptr);
  mShape = CountedValue();
  // The collector is run explicitly so that the Shape is gone before the next line looks. It also
  // shows that a Graphics does not keep its Shape alive.
  Vm()->GetCollector()->Collect(nullptr, CycleCollector::kCollectGen2);
  EXPECT_EQ(g->GetDisplayObject(), nullptr);
  EXPECT_EQ(g->GetDrawing(), nullptr);
  // No result is compared from here on: the check is that drawing calls on a Graphics without a
  // drawing run through.
  Call(mGraphics, "beginFill", {Num(0xFF)});
  Call(mGraphics, "lineTo", {Num(10), Num(10)});
  Call(mGraphics, "drawCircle", {Num(0), Num(0), Num(10)});
  Call(mGraphics, "clear");
}

TEST_F(GraphicsTest, TimelineShapesGetTheirClasses) {
  // These objects come from the movie's placements, not from a script, so their classes follow
  // from the kind of definition alone.
  EXPECT_EQ(ClassAtDepth(1), "flash.display.MorphShape");
  EXPECT_EQ(ClassAtDepth(2), "flash.display.Shape");
  Vyx::DisplayObjectBase* morph = RootClip()->GetDisplayList().GetDisplayObjectAtDepth(RootClip(), 1);
  EXPECT_TRUE(HasDisplayTypeCode(EnsureScriptObjectOf(morph), kTypeCode_MorphShape, kTypeCode_MorphShape));
}

TEST_F(GraphicsTest, ScriptMadeShapeHasAnEmptyShapeAtOnce) {
  const CountedValue shape = New("flash.display.Shape");
  DisplayObject* object = DisplayObject::FromValue(shape);
  ASSERT_NE(object, nullptr);
  // No member of the Shape has been read or written since it was made, so nothing but its
  // construction has asked for a display object.
  ASSERT_NE(object->PeekDisplayObject(), nullptr);
  Vyx::CharacterLookup empty;
  // The id is above 0xFFFF, the highest a 16-bit character id in a file can be, so it cannot clash
  // with the characters of the test movie. The Shape must use the very definition found under it,
  // which the next line compares by pointer.
  ASSERT_TRUE(mDef->LookupCharacter(0x10004, &empty));
  EXPECT_EQ(object->PeekDisplayObject()->GetCharacterDef(), empty.pDefinition);
  const CountedValue avm1 = New("flash.display.AVM1Movie");
  EXPECT_TRUE(HasDisplayTypeCode(GetScriptObject(avm1), kTypeCode_AVM1Movie, kTypeCode_AVM1Movie));
}

// beginBitmapFill's repeat and smooth flags pick the movie format's fill
// type: 0x41 (clipped, smoothed) is the clamp and smooth modes. The fill
// shows the BitmapData's image through the inverse of its matrix in
// twips; a null bitmap adds no fill.
TEST_F(GraphicsTest, BeginBitmapFillTypesFromRepeatAndSmooth) {
  const char kName[] = "flash.display.BitmapData";
  // The length is passed without the closing NUL. sizeof gives the text size only because kName is
  // an array, not a pointer.
  ClassObject* cls = Vm()->GetClassByName(kName, sizeof kName - 1, Vm()->GetDefaultDomain());
  ASSERT_NE(cls, nullptr);
  // The constructor arguments, width 4 and height 2.
  CountedValue size[2] = {Num(4), Num(2)};
  GcRef<ScriptObject> made;
  ASSERT_TRUE(Vm()->ConstructInstance(&made, cls, 2, size));
  const CountedValue bitmap = ObjectValue(made.Get());
  BitmapData* data = BitmapData::FromValue(bitmap);
  ASSERT_NE(data, nullptr);
  // Without an image the comparison of image pointers below would prove nothing.
  ASSERT_TRUE(data->HasImage());
  // The two flags act independently: repeat off adds clamp and smooth on adds smooth, so repeating
  // without smoothing leaves 0.
  const struct {
    bool Repeat, Smooth;
    UInt8 Mode;  // from the types 0x40, 0x41, 0x42, 0x43
  } cases[] = {
      {true, true, Render::ComplexFill::kMode_Smooth},
      {false, true, Render::ComplexFill::kMode_Clamp | Render::ComplexFill::kMode_Smooth},
      {true, false, 0},
      {false, false, Render::ComplexFill::kMode_Clamp},
  };
  NewShape();
  CountedValue matrix = New("flash.geom.Matrix");
  // With a = 2 and tx = 3, bitmap x is drawn at 2x + 3 pixels, or 40x + 60 twips. The fill stores
  // the inverse: a position of 60 twips gives 60 / 40 - 1.5 = 0, the bitmap's left edge.
  Write(matrix, "a", Num(2));
  Write(matrix, "tx", Num(3));
  for (const auto& c : cases) {
    CountedValue repeat, smooth;
    repeat.SetBool(c.Repeat);
    smooth.SetBool(c.Smooth);
    Call(mGraphics, "beginBitmapFill", {bitmap, matrix, repeat, smooth});
    const Render::FillStyle style = LastFill();
    ASSERT_NE(style.pFill, nullptr);
    EXPECT_EQ(style.pFill->FillMode, c.Mode) << c.Repeat << c.Smooth;
    // Compared by pointer: the fill shares the BitmapData's image and does not copy it.
    EXPECT_EQ(style.pFill->pImage.Get(), data->GetImageResource()->GetImage());
    // Twips (x 20) back to bitmap pixels: x / 40 - 3 / 2.
    EXPECT_FLOAT_EQ(style.pFill->ImageMatrix.M[0][0], 1.0f / 40.0f);
    EXPECT_FLOAT_EQ(style.pFill->ImageMatrix.M[0][3], -1.5f);
  }
  // Counted after the four fills above, so the null bitmap is tested on a shape that already has
  // styles, and neither adds nor removes one.
  const UPInt fills = Data()->GetFillStyleCount();
  CountedValue null;
  null.SetNull();
  Call(mGraphics, "beginBitmapFill", {null});
  EXPECT_EQ(Data()->GetFillStyleCount(), fills);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
