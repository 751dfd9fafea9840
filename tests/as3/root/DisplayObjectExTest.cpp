// The ambrel.vyx display-object classes on a real script root, where a
// movie cannot look: the render node's batching, string and float; hit
// tests that pass over an excluded object; the movie's top-most list; the
// text field switches that wait for the extensions, appended HTML, the
// vertical alignment of the laid-out lines and the image substitutions in
// the view's table and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_text/TextFieldClass.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "movie/display/TextField.h"
#include "render/NodeRef.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/TestValues.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextView.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Calls the static members of the ambrel.vyx classes through the VM, as script would, and checks
// what they leave on the native display objects, text fields, views and movie. Most tests make an
// object with AddSquare or NewField, change it through Static, then reach the native side with
// DisplayOf, FieldOf or ViewOf. The script value and the native pointer name the same object, so a
// change made through one shows through the other. Text results depend on two things a test has to
// arrange first: the VM's extensions flag, which several TextFieldEx setters obey, and a
// formatting pass before sizes or line positions are read.
class DisplayObjectExTest : public ScriptRootFixture {
 protected:
  // An ASSERT that fails in the base set-up returns from that function alone, so the fatal-failure
  // check is what stops this one from playing a movie on a half-built fixture.
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    mpMovie->Advance(0.0f, 0, false);
  }

  static CountedValue Number(double d) { return CountedValue(NumberValue(d)); }
  static CountedValue Bool(bool b) { return CountedValue(BoolValue(b)); }
  // Null as script sees it: an object value without an object. The text field setters read it as a
  // request to remove, or as a missing field.
  static CountedValue Null() {
    CountedValue v;
    v.AssignObject(nullptr);
    return v;
  }
  // Takes the short name and adds the package, so "TextFieldEx" is looked up as
  // "ambrel.vyx.TextFieldEx". A miss is reported with EXPECT because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  CountedValue Class(const char* name) {
    std::string qualified = std::string("ambrel.vyx.") + name;
    ClassObject* c = Vm()->GetClassByName(qualified.c_str(), qualified.size(), Vm()->GetDefaultDomain());
    EXPECT_NE(c, nullptr) << name;
    return ObjectValue(c);
  }
  // The static member of an ambrel.vyx class.
  CountedValue Static(const char* className, const char* member, std::vector<CountedValue> args) {
    // The class object is the receiver of the call, which makes the member a static one.
    return Call(Class(className), member, std::move(args));
  }
  // Copies by size and not up to the first zero byte. A failed conversion gives "<error>", so it
  // shows up as a mismatch in the caller's comparison.
  std::string Text(const Value& v) {
    ScriptString s;
    return v.ToString(Vm(), &s) ? std::string(s.ToCStr(), s.GetSize()) : "<error>";
  }
  // A sprite with a 100 px square from (0, 0) on the root clip.
  CountedValue AddSquare() {
    // At 20 twips to the pixel the square spans 0 to 2000 twips on both axes, the units in which
    // the movie is asked for hits.
    CountedValue sprite = New("flash.display.Sprite");
    CountedValue graphics = Read(sprite, "graphics");
    Call(graphics, "beginFill", {Number(0xff0000)});
    Call(graphics, "drawRect", {Number(0), Number(0), Number(100), Number(100)});
    Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {sprite});
    return sprite;
  }
  // Gives nullptr when the value holds no display object, so callers assert on the result before
  // using it.
  static Vyx::DisplayObjectBase* DisplayOf(const Value& v) {
    DisplayObject* object = DisplayObject::FromValue(v);
    return object ? object->GetDisplayObject() : nullptr;
  }
  // A field with text of 12 px lines, 200 by 100 px.
  CountedValue NewField(const char* text) {
    // The field is not put on the display list; its text view can be formatted and measured
    // without that.
    CountedValue tf = New("flash.text.TextField");
    Write(tf, "height", Number(100));
    Write(tf, "width", Number(200));
    Write(tf, "text", StringValue(text));
    return tf;
  }
  static Vyx::TextField* FieldOf(const Value& v) {
    TextField* field = TextField::FromValue(v);
    return field ? field->GetField() : nullptr;
  }
  // Goes from the script value to the native field to its view and hands on a null from the first
  // step.
  static Vyx::TextView* ViewOf(const Value& v) {
    Vyx::TextField* field = FieldOf(v);
    return field ? field->GetTextView() : nullptr;
  }
  // A BitmapData of w by h pixels.
  CountedValue Bitmap(double w, double h) {
    // The lookup takes a length, so the array's terminating zero is taken off: sizeof counts it,
    // the class name does not.
    const char name[] = "flash.display.BitmapData";
    ClassObject* c = Vm()->GetClassByName(name, sizeof name - 1, Vm()->GetDefaultDomain());
    EXPECT_NE(c, nullptr);
    CountedValue args[2] = {Number(w), Number(h)};
    // The reference holds the new object while the constructor runs and until the returned value
    // takes it over.
    GcRef<ScriptObject> made;
    if (c) {
      EXPECT_TRUE(Vm()->ConstructInstance(&made, c, 2, args));
    }
    return ObjectValue(made.Get());
  }
  // { subString: pattern, image: bitmap, id: id }
  CountedValue Substitution(const char* pattern, const Value& bitmap, const char* id) {
    CountedValue element = New("Object");
    Write(element, "subString", StringValue(pattern));
    Write(element, "image", bitmap);
    // Without an id the property is left off the element altogether, not written as null.
    if (id) Write(element, "id", StringValue(id));
    return element;
  }
  static UPInt SubstitutionCount(Vyx::TextView* view) {
    // A view without a table counts as zero, so the tests need not care whether removing the last
    // substitution empties the table or drops it.
    Vyx::ImageSubstitutionTable* table = view->GetImageSubstitutions();
    return table ? table->GetCount() : 0;
  }
  // The view's text width in twips after formatting.
  static UInt32 FormattedWidth(Vyx::TextView* view) {
    // Formatting comes first so that the width answers for the text and images as they are now.
    view->FormatIfNeeded();
    return view->GetTextWidth();
  }
};

TEST_F(DisplayObjectExTest, RendererHintsLandOnTheObjectsRenderNode) {
  CountedValue sprite = New("flash.display.Sprite");
  Vyx::DisplayObjectBase* object = DisplayOf(sprite);
  ASSERT_NE(object, nullptr);
  Static("DisplayObjectEx", "disableBatching", {sprite, Bool(true)});
  Static("DisplayObjectEx", "setRendererString", {sprite, StringValue("outline")});
  // 2.5 has an exact float form, so the value read back can be compared for equality after its way
  // from double to float.
  Static("DisplayObjectEx", "setRendererFloat", {sprite, Number(2.5)});
  // The node is fetched after the three calls and must exist before NodeRef wraps it.
  ASSERT_NE(object->PeekRenderNode(), nullptr);
  Render::NodeRef node(object->PeekRenderNode());
  EXPECT_TRUE(node.IsBatchingDisabled());
  EXPECT_EQ(std::string(node.GetRendererString().ToCStr()), "outline");
  EXPECT_EQ(node.GetRendererFloat(), 2.5f);
  EXPECT_TRUE(Static("DisplayObjectEx", "isBatchingDisabled", {sprite}).ToBoolean());
  // The node reference taken earlier is read again, which shows that the switch goes back on the
  // same node.
  Static("DisplayObjectEx", "disableBatching", {sprite, Bool(false)});
  EXPECT_FALSE(node.IsBatchingDisabled());
}

TEST_F(DisplayObjectExTest, AHitTestDisabledObjectIsPassedOverUntilEnabledAgain) {
  CountedValue sprite = AddSquare();
  Vyx::DisplayObjectBase* object = DisplayOf(sprite);
  // 200 twips are 10 px, well inside the 100 px square.
  const Render::PointF inside(200, 200);  // twips
  // Without this first hit the inequality below would also hold for a square that could not be hit
  // at all.
  ASSERT_EQ(mpMovie->GetTopMostEntity(inside, 0, true, nullptr), object);
  Static("InteractiveObjectEx", "setHitTestDisable", {sprite, Bool(true)});
  // Rules out the square and leaves open what is found in its place, if anything.
  EXPECT_NE(mpMovie->GetTopMostEntity(inside, 0, true, nullptr), object);
  Static("InteractiveObjectEx", "setHitTestDisable", {sprite, Bool(false)});
  EXPECT_EQ(mpMovie->GetTopMostEntity(inside, 0, true, nullptr), object);
}

TEST_F(DisplayObjectExTest, TheTopmostLevelJoinsAndLeavesTheMoviesTopmostList) {
  CountedValue sprite = AddSquare();
  Vyx::DisplayObjectBase* object = DisplayOf(sprite);
  Static("InteractiveObjectEx", "setTopmostLevel", {sprite, Bool(true)});
  ASSERT_EQ(mpMovie->GetTopmostCount(), 1u);
  EXPECT_EQ(mpMovie->GetTopmostObject(0), object);
  // The list entry alone is not enough: the render node has to hang under the movie's topmost
  // entry to be drawn there.
  EXPECT_EQ(object->PeekRenderNode()->GetParent(), mpMovie->GetTopmostEntry());
  EXPECT_TRUE(Static("InteractiveObjectEx", "getTopmostLevel", {sprite}).ToBoolean());
  // Asking twice keeps one entry.
  Static("InteractiveObjectEx", "setTopmostLevel", {sprite, Bool(true)});
  EXPECT_EQ(mpMovie->GetTopmostCount(), 1u);
  Static("InteractiveObjectEx", "setTopmostLevel", {sprite, Bool(false)});
  EXPECT_EQ(mpMovie->GetTopmostCount(), 0u);
  // Leaving the list must also take the node out from under the topmost entry.
  EXPECT_NE(object->PeekRenderNode()->GetParent(), mpMovie->GetTopmostEntry());
  EXPECT_FALSE(Static("InteractiveObjectEx", "getTopmostLevel", {sprite}).ToBoolean());

  // A shape is not interactive: nothing moves.
  CountedValue shape = New("flash.display.Shape");
  // The shape joins the same parent as the sprite did, so being off the display list cannot be why
  // the count stays 0.
  Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {shape});
  Static("InteractiveObjectEx", "setTopmostLevel", {shape, Bool(true)});
  EXPECT_EQ(mpMovie->GetTopmostCount(), 0u);
}

TEST_F(DisplayObjectExTest, AlignmentAndAutoSizeNamesActOnlyWhileTheExtensionsAreOn) {
  // Extensions is the flag during the tested call; Expected is what the getter gives afterwards.
  struct Case {
    const char* Member;
    const char* Getter;
    bool Extensions;
    const char* Value;
    const char* Expected;
  };
  // Names are case-sensitive. The "Bottom" row first sets "top", then passes "Bottom", which
  // matches no name, and so expects "top"; "grow" after "shrink" works the same way.
  const Case cases[] = {
      {"setVerticalAlign", "getVerticalAlign", false, "center", "none"},
      {"setVerticalAlign", "getVerticalAlign", true, "center", "center"},
      {"setVerticalAlign", "getVerticalAlign", true, "top", "top"},
      {"setVerticalAlign", "getVerticalAlign", true, "bottom", "bottom"},
      // Unknown names keep the earlier value (the case's second call).
      {"setVerticalAlign", "getVerticalAlign", true, "Bottom", "top"},
      {"setVerticalAlign", "getVerticalAlign", true, "none", "none"},
      {"setTextAutoSize", "getTextAutoSize", false, "shrink", "none"},
      {"setTextAutoSize", "getTextAutoSize", true, "shrink", "shrink"},
      {"setTextAutoSize", "getTextAutoSize", true, "fit", "fit"},
      {"setTextAutoSize", "getTextAutoSize", true, "grow", "shrink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Member) + " " + c.Value);
    CountedValue tf = NewField("abc");
    // The preparing calls below need the extensions on, whatever the row asks for, since the
    // setters do nothing while they are off.
    Vm()->SetExtensionsEnabled(true);
    // The unknown-name cases start from the value of their expectation.
    if (std::string(c.Value) == "Bottom") Static("TextFieldEx", c.Member, {tf, StringValue("top")});
    if (std::string(c.Value) == "grow") Static("TextFieldEx", c.Member, {tf, StringValue("shrink")});
    Vm()->SetExtensionsEnabled(c.Extensions);
    // Taken after the preparing calls, so a later difference can come from the tested call alone.
    const UInt8 before = ViewOf(tf)->GetAlignmentByte();
    // Works off the layouts queued by making and preparing the field. The count checked after the
    // tested call then belongs to that call.
    mpMovie->Advance(0.0f, 0, false);
    ASSERT_EQ(mpMovie->GetQueuedTextLayoutCount(), 0u);
    Static("TextFieldEx", c.Member, {tf, StringValue(c.Value)});
    // Any call while the extensions are on asks for a new layout.
    EXPECT_EQ(mpMovie->GetQueuedTextLayoutCount(), c.Extensions ? 1u : 0u);
    // The getters read the view whatever the flag.
    Vm()->SetExtensionsEnabled(!c.Extensions);
    EXPECT_EQ(Text(Static("TextFieldEx", c.Getter, {tf})), c.Expected);
    // While the extensions are off the whole byte has to stay as it was, beyond the one setting
    // that the getter reports.
    if (!c.Extensions) EXPECT_EQ(ViewOf(tf)->GetAlignmentByte(), before);
  }
}

TEST_F(DisplayObjectExTest, VerticalAlignmentMovesTheLaidOutLines) {
  Vm()->SetExtensionsEnabled(true);
  struct Case {
    const char* Align;
    int Order;  // of the first line's top: 0 top, 1 centre, 2 bottom
  };
  const Case cases[] = {{"none", 0}, {"top", 0}, {"center", 1}, {"bottom", 2}};
  // Indexed like the cases: 0 none, 1 top, 2 center, 3 bottom.
  float tops[4] = {};
  for (int i = 0; i < 4; ++i) {
    CountedValue tf = NewField("one line");
    Static("TextFieldEx", "setVerticalAlign", {tf, StringValue(cases[i].Align)});
    Vyx::TextView* view = ViewOf(tf);
    view->FormatIfNeeded();
    tops[i] = view->GetLineStore().GetInnerRect().y1;
  }
  EXPECT_EQ(tops[0], tops[1]);
  // The margin of 20 asks for a real shift and not a rounding difference; the one line is far
  // shorter than the 100 px field, which leaves room for it.
  EXPECT_GT(tops[2], tops[1] + 20.0f);
  EXPECT_GT(tops[3], tops[2] + 20.0f);
  // Centred halfway between the top and the bottom positions.
  EXPECT_NEAR(tops[2] - tops[1], (tops[3] - tops[1]) * 0.5f, 1.0f);
}

TEST_F(DisplayObjectExTest, AppendedHtmlJoinsTheTextUnlessAStyleSheetIsSet) {
  CountedValue tf = NewField("start");
  Static("TextFieldEx", "appendHtml", {tf, StringValue("<b>bold</b>")});
  // The extensions are still off here, so the first append does nothing.
  EXPECT_EQ(Text(Read(tf, "text")), "start");
  Vm()->SetExtensionsEnabled(true);
  Static("TextFieldEx", "appendHtml", {tf, StringValue("<b>bold</b>")});
  EXPECT_EQ(Text(Read(tf, "text")), "startbold");
  const std::string html = Text(Read(tf, "htmlText"));
  EXPECT_NE(html.find("start<B>bold</B>"), std::string::npos) << html;
  // "start" fills positions 0 to 4, so the range from 5 up to 6 is the "b" of "bold", the first
  // appended character.
  CountedValue format = Call(tf, "getTextFormat", {Number(5), Number(6)});
  EXPECT_TRUE(Read(format, "bold").ToBoolean());
  // The flag matters for the next assignment: it passes "start", the same string as the last one
  // set, and must still replace "startbold".
  EXPECT_TRUE(FieldOf(tf)->HasTextFieldFlags(Vyx::TextField::kTF_ForceSetText));
  // Setting the text that was set before the append takes effect again.
  Write(tf, "text", StringValue("start"));
  EXPECT_EQ(Text(Read(tf, "text")), "start");

  Write(tf, "styleSheet", New("flash.text.StyleSheet"));
  // The extensions are still on, so it is the style sheet that turns this append away.
  Static("TextFieldEx", "appendHtml", {tf, StringValue("more")});
  EXPECT_EQ(Text(Read(tf, "text")), "start");
}

TEST_F(DisplayObjectExTest, NoTranslateAndImeFlagsLiveInTheFieldsFlagsWord) {
  CountedValue tf = NewField("abc");
  Vyx::TextField* field = FieldOf(tf);
  Static("TextFieldEx", "setNoTranslate", {tf, Bool(true)});
  EXPECT_TRUE(field->HasTextFieldFlags(Vyx::TextField::kTF_NoTranslate));
  // The flag has the opposite sense of the setter: passing false sets kTF_IMEDisabled and passing
  // true clears it.
  Static("TextFieldEx", "setIMEEnabled", {tf, Bool(false)});
  EXPECT_TRUE(field->HasTextFieldFlags(Vyx::TextField::kTF_IMEDisabled));
  Static("TextFieldEx", "setIMEEnabled", {tf, Bool(true)});
  EXPECT_FALSE(field->HasTextFieldFlags(Vyx::TextField::kTF_IMEDisabled));
  Static("TextFieldEx", "setNoTranslate", {tf, Bool(false)});
  EXPECT_FALSE(field->HasTextFieldFlags(Vyx::TextField::kTF_NoTranslate));
}

TEST_F(DisplayObjectExTest, SubstitutionsShowInTextFormattedBeforeAndGoByIdOrAllAtOnce) {
  CountedValue tf = NewField("a:)b;)");
  Vyx::TextView* view = ViewOf(tf);
  Vyx::TextField* field = FieldOf(tf);
  // The width of the text without images, measured first so that the end of the test can show that
  // it comes back.
  const UInt32 plainWidth = FormattedWidth(view);
  CountedValue wide = Bitmap(40, 10);
  CountedValue list = New("Array");
  // The 7 stands between the two good elements, so a count of 2 shows that it is skipped and that
  // reading goes on after it.
  Call(list, "push", {Substitution(":)", wide, "smile"), Number(7), Substitution(";)", wide, "wink")});
  Static("TextFieldEx", "setImageSubstitutions", {tf, list});
  EXPECT_EQ(SubstitutionCount(view), 2u);
  // The unchanged paragraph is laid out again with the two 40 px images.
  const UInt32 substitutedWidth = FormattedWidth(view);
  // Two 40 px images add 1600 twips and take away the widths of ":)" and ";)". Asking for 800 more
  // leaves 800 for the replaced characters.
  EXPECT_GT(substitutedWidth, plainWidth + 2 * 20 * 20);
  ASSERT_NE(field->FindImageSubstitution("smile"), nullptr);
  // The record keeps its display size in twips, 40 * 20 = 800, while the image's own size below is
  // in pixels.
  EXPECT_EQ(field->FindImageSubstitution("smile")->mWidth, 40.0f * 20.0f);

  // A new image for an id keeps the record's display size.
  Static("TextFieldEx", "updateImageSubstitution", {tf, StringValue("smile"), Bitmap(4, 4)});
  EXPECT_EQ(field->FindImageSubstitution("smile")->GetImage()->GetSize().Width, 4u);
  // The 4 px image is still shown 800 twips wide, so the line is as long as before.
  EXPECT_EQ(FormattedWidth(view), substitutedWidth);

  // A null image removes the substitution of that id. Neither an unknown id nor "Smile", which
  // differs in case, may remove one.
  Static("TextFieldEx", "updateImageSubstitution", {tf, StringValue("nobody"), Null()});
  Static("TextFieldEx", "updateImageSubstitution", {tf, StringValue("Smile"), Null()});
  EXPECT_EQ(SubstitutionCount(view), 2u);
  Static("TextFieldEx", "updateImageSubstitution", {tf, StringValue("smile"), Null()});
  EXPECT_EQ(SubstitutionCount(view), 1u);
  EXPECT_EQ(field->FindImageSubstitution("smile"), nullptr);
  EXPECT_NE(field->FindImageSubstitution("wink"), nullptr);
  // ":)" is laid out as characters again, which are narrower than the image.
  EXPECT_LT(FormattedWidth(view), substitutedWidth);

  // A primitive changes nothing; null removes every substitution.
  Static("TextFieldEx", "setImageSubstitutions", {tf, Number(5)});
  EXPECT_EQ(SubstitutionCount(view), 1u);
  Static("TextFieldEx", "setImageSubstitutions", {tf, Null()});
  EXPECT_EQ(SubstitutionCount(view), 0u);
  // The ids are looked up through the field and the records counted in the view's table, so both
  // have to be empty.
  EXPECT_FALSE(field->HasImageSubstitutionIds());
  EXPECT_EQ(FormattedWidth(view), plainWidth);
}

TEST_F(DisplayObjectExTest, NullTextFieldsThrow1507WhereTheFieldIsRequired) {
  // Count is the number of arguments passed, the null field included.
  struct Case {
    const char* Member;
    UInt32 Count;
  };
  const Case cases[] = {
      {"setNoTranslate", 2}, {"getNoTranslate", 1}, {"setImageSubstitutions", 2}, {"updateImageSubstitution", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Member);
    CountedValue method = Read(Class("TextFieldEx"), c.Member);
    CountedValue args[3] = {Null(), Null(), Null()};
    CountedValue result;
    // Executed directly, not through Static, so that the exception stays pending and can be looked
    // at here.
    Vm()->ExecuteValue(method, Class("TextFieldEx"), &result, c.Count, args, false);
    ASSERT_TRUE(Vm()->IsExceptionPending());
    // The error is held in a value of its own before the VM is cleared; clearing then lets the
    // property read and the next case run without a pending exception.
    CountedValue error = Vm()->GetPendingException();
    Vm()->ClearException();
    EXPECT_EQ(Text(Read(error, "errorID")), "1507");
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
