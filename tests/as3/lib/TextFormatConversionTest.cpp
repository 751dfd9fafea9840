// The text classes' native sides: a TextFormat's properties converted
// into engine formats (clamped, in twips and pixels) and read back from
// them, and the style and type a Font reports for its face's flags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_text/Font.h"
#include "as3/lib/flash_text/TextFormatClass.h"
#include "tests/as3/lib/LibraryVm.h"
#include "text/FontFace.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// The TextFormat tests write properties on a script object, convert it with ToEngineFormats into a
// character and a paragraph format, and check both the values and the presence bits. The way back
// fills engine formats by hand, runs FromEngineFormats and reads the script object again. The
// fixture's New, Read and Write each take the VM's error and expect none, so a failure is reported
// under the property or class name. The Font test sets a face on the native object and reads what
// the script properties derive from it.
typedef Vyx::CharFormat C;
typedef Vyx::ParaFormat P;

class TextClassesTest : public ::testing::Test {
 protected:
  TextClassesTest() : mVm(GetPlayerLibrary()) {}

  // A new instance of flash.text.<name>, held by the test.
  CountedValue New(const char* name) {
    CountedValue out;
    const std::string qualified = std::string("flash.text.") + name;
    // The call's own result is not looked at; the error taken on the next line is what reveals a
    // failed construction.
    mVm->ConstructByClassName(qualified.c_str(), mVm->GetDefaultDomain(), &out, 0, nullptr, true);
    EXPECT_EQ(mVm.TakeError(), kNoError) << name;
    return out;
  }
  CountedValue Read(const Value& receiver, const char* name) {
    CountedValue out;
    mVm->GetPropertyOfValue(receiver, mVm.Public(name), &out);
    EXPECT_EQ(mVm.TakeError(), kNoError) << name;
    return out;
  }
  void Write(const Value& receiver, const char* name, const Value& v) {
    mVm->SetPropertyOfValue(receiver, mVm.Public(name), v);
    EXPECT_EQ(mVm.TakeError(), kNoError) << name;
  }
  static CountedValue Num(double d) {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }

  // GoogleTest makes a fixture object per test, so each test has its own VM. The character formats
  // use this VM's heap and are locals of the test bodies, so they are destroyed before it.
  LibraryVm mVm;
};

TEST_F(TextClassesTest, AppliedPropertiesAreClampedIntoEngineUnits) {
  // A property set to a value and what the engine formats then hold.
  struct Case {
    const char* Property;
    double Value;
    // False where the value must leave the property absent, as a size of -1 does; Engine is then
    // not compared.
    bool Present;
    SInt32 Engine;  // twips for size and letter spacing, else pixels
  };
  // A size is cut to whole points and capped at 127: 200 gives 127 * 20 = 2540 twips and 12.9
  // gives 12 * 20 = 240. Letter spacing keeps its fraction, 1.5 * 20 = 30, and is capped at 720
  // pixels, 14400 twips. Paragraph values stay in whole pixels: 7.8 becomes 7, indent stops at
  // -720, while a negative blockIndent becomes 0. NaN letter spacing counts as present with value
  // 0.
  const Case cases[] = {
      {"size", 200, true, 2540},           {"size", 12.9, true, 240},         {"size", -1, false, 0},
      {"size", 0, true, 0},                {"letterSpacing", 1.5, true, 30},  {"letterSpacing", -1.5, true, -30},
      {"letterSpacing", 1000, true, 14400}, {"letterSpacing", NAN, true, 0},  {"blockIndent", -5, true, 0},
      {"leftMargin", 1000, true, 720},     {"rightMargin", 7.8, true, 7},     {"indent", -1000, true, -720},
      {"leading", 1000, true, 720},
  };
  for (const Case& c : cases) {
    // A fresh object and fresh formats for each row, so a presence bit can only come from the one
    // property written.
    CountedValue object = New("TextFormat");
    Write(object, c.Property, Num(c.Value));
    C chr(mVm->GetHeap());
    P para;
    TextFormat::ToEngineFormats(TextFormat::FromValue(object), &para, &chr);
    const std::string name = c.Property;
    // A name that no branch below matches leaves both values as they are, so a row for a further
    // property needs a branch of its own.
    SInt32 engine = 0;
    bool present = false;
    if (name == "size") {
      present = chr.IsPresent(C::kPresent_Size), engine = chr.GetSize();
    } else if (name == "letterSpacing") {
      present = chr.IsPresent(C::kPresent_LetterSpacing), engine = chr.GetLetterSpacing();
    } else if (name == "blockIndent") {
      present = para.IsPresent(P::kPresent_BlockIndent), engine = para.GetBlockIndent();
    } else if (name == "leftMargin") {
      present = para.IsPresent(P::kPresent_LeftMargin), engine = para.GetLeftMargin();
    } else if (name == "rightMargin") {
      present = para.IsPresent(P::kPresent_RightMargin), engine = para.GetRightMargin();
    } else if (name == "indent") {
      present = para.IsPresent(P::kPresent_Indent), engine = para.GetIndent();
    } else if (name == "leading") {
      present = para.IsPresent(P::kPresent_Leading), engine = para.GetLeading();
    }
    EXPECT_EQ(present, c.Present) << c.Property << " " << c.Value;
    if (c.Present) {
      EXPECT_EQ(engine, c.Engine) << c.Property << " " << c.Value;
    }
    // With the two character properties of the table masked out, no other bit may remain:
    // properties the script did not set must not be applied. This holds for the paragraph rows as
    // well.
    EXPECT_EQ(chr.GetPresence() & ~(C::kPresent_Size | C::kPresent_LetterSpacing), 0) << c.Property;
  }
}

TEST_F(TextClassesTest, AppliedTextsColourAndTabStopsReachTheEngine) {
  CountedValue object = New("TextFormat");
  Write(object, "color", Num(-1));
  Write(object, "align", mVm.StringValue("Center"));
  Write(object, "url", mVm.StringValue(""));
  Write(object, "font", mVm.StringValue("DejaVu Sans,Arial"));
  CountedValue stops;
  stops.AdoptObject(mVm->MakeArray());
  ArrayObject* array = AsArrayObject(stops);
  ASSERT_TRUE(array);
  array->PushBack(Num(10.9));
  array->PushBack(Num(-3));
  array->PushBack(Num(NAN));
  array->PushBack(mVm.StringValue("20"));
  array->PushBack(Num(5e12));
  Write(object, "tabStops", stops);

  C chr(mVm->GetHeap());
  // The conversion replaces only the lower 24 bits of the colour: -1 gives FFFFFF, and the alpha
  // 80 set here survives, which makes 80FFFFFF.
  chr.SetAlpha(0x80);
  P para;
  TextFormat::ToEngineFormats(TextFormat::FromValue(object), &para, &chr);
  EXPECT_EQ(chr.GetColor(), 0x80FFFFFFu);
  EXPECT_TRUE(chr.IsPresent(C::kPresent_Color));
  // The written "Center" differs in case from a known alignment and is ignored, not reported;
  // "justify" further down is taken.
  EXPECT_FALSE(para.IsPresent(P::kPresent_Align));
  // An empty URL is still a set property, unlike one that was never written.
  EXPECT_TRUE(chr.IsPresent(C::kPresent_Url));
  EXPECT_TRUE(chr.GetUrl().IsEmpty());
  EXPECT_STREQ(chr.GetFontName().ToCStr(), "DejaVu Sans,Arial");
  // The comma-separated list is passed on whole and is not marked as a single font name.
  EXPECT_FALSE(chr.IsPresent(C::kPresent_SingleFontName));
  UInt32 count = 0;
  const UInt32* values = para.GetTabStops(&count);
  ASSERT_EQ(count, 5u);
  EXPECT_TRUE(para.IsPresent(P::kPresent_TabStops));
  // In the order pushed: 10.9 is truncated to 10, -3 and NaN become 0, the string "20" is
  // converted to a number, and 5e12 stops at the largest UInt32.
  const UInt32 expected[5] = {10, 0, 0, 20, 4294967295u};
  for (UInt32 i = 0; i < 5; ++i) EXPECT_EQ(values[i], expected[i]) << i;

  // A sparse Array may claim any length: the engine keeps the first 4096
  // stops.
  CountedValue sparse;
  sparse.AdoptObject(mVm->MakeArray());
  // One stored element at this index is enough to give the Array a length of 4000000001.
  ASSERT_TRUE(AsArrayObject(sparse)->SetElement(4000000000u, Num(9)));
  Write(object, "tabStops", sparse);
  P many;
  C manyChr(mVm->GetHeap());
  TextFormat::ToEngineFormats(TextFormat::FromValue(object), &many, &manyChr);
  many.GetTabStops(&count);
  EXPECT_EQ(count, 4096u);

  Write(object, "align", mVm.StringValue("justify"));
  P justified;
  C plain(mVm->GetHeap());
  TextFormat::ToEngineFormats(TextFormat::FromValue(object), &justified, &plain);
  EXPECT_TRUE(justified.IsPresent(P::kPresent_Align));
  EXPECT_EQ(justified.GetAlign(), P::kAlign_Justify);
}

TEST_F(TextClassesTest, ReportedFormatsReadBackInScriptUnitsAndAbsentOnesAsNull) {
  CountedValue object = New("TextFormat");
  // Set beforehand, so that the null read further down proves an absent engine property overwrites
  // the old script value instead of leaving it.
  Write(object, "target", mVm.StringValue("_blank"));
  C chr(mVm->GetHeap());
  P para;
  chr.SetSize(250);
  chr.SetLetterSpacing(-30);
  chr.SetColor(0x123456);
  chr.SetUrl("");
  chr.SetBold(true);
  para.SetAlign(P::kAlign_Center);
  para.SetIndent(-4);
  ASSERT_TRUE(para.AllocTabStops(2));
  para.SetTabStop(0, 7);
  // Above the range of a signed 32-bit integer, so a conversion through SInt32 would show as a
  // wrong number on reading back.
  para.SetTabStop(1, 4000000000u);
  para.SetPresence(P::kPresent_TabStops, true);
  ASSERT_TRUE(TextFormat::FromEngineFormats(TextFormat::FromValue(object), para, chr));

  // 250 twips / 20 = 12.5, so the size keeps its fraction. The letter spacing does not: -30 / 20 =
  // -1.5 reads back as -1.
  EXPECT_EQ(Read(object, "size").GetNumber(), 12.5);
  EXPECT_EQ(Read(object, "letterSpacing").GetNumber(), -1);
  EXPECT_EQ(Read(object, "color").GetNumber(), double(0x123456));
  EXPECT_TRUE(Read(object, "bold").GetBool());
  EXPECT_EQ(mVm.Text(Read(object, "align")), "center");
  EXPECT_EQ(Read(object, "indent").GetNumber(), -4);
  EXPECT_EQ(mVm.ElementTexts(Read(object, "tabStops")), "7,4000000000");
  // A present but empty URL, the target and every absent property: null.
  for (const char* name : {"url", "target", "italic", "font", "leading", "blockIndent", "bullet", "kerning"})
    EXPECT_TRUE(Read(object, name).IsNull()) << name;

  // The tab stops come back as a new Array each time.
  CountedValue first = Read(object, "tabStops");
  ASSERT_TRUE(TextFormat::FromEngineFormats(TextFormat::FromValue(object), para, chr));
  // The value first still holds the earlier Array, so its address cannot have been reused and a
  // different pointer means a different object.
  EXPECT_NE(Read(object, "tabStops").GetObject(), first.GetObject());

  // Sizes above 127 points come back as 127 after they were applied.
  Write(object, "size", Num(200));
  // The cap is applied on the way into the engine: 200 becomes 2540 twips, and 2540 / 20 = 127 is
  // what returns.
  C applied(mVm->GetHeap());
  P appliedPara;
  TextFormat::ToEngineFormats(TextFormat::FromValue(object), &appliedPara, &applied);
  ASSERT_TRUE(TextFormat::FromEngineFormats(TextFormat::FromValue(object), appliedPara, applied));
  EXPECT_EQ(Read(object, "size").GetNumber(), 127);
}

TEST_F(TextClassesTest, FontStyleAndTypeFollowTheFaceFlags) {
  struct Case {
    UInt32 Flags;
    const char* Style;
    const char* Type;
  };
  // Bold and italic choose the style and the device flag chooses the type, independently of each
  // other, as the last row shows.
  const Case cases[] = {
      {0, "regular", "embedded"},
      {Vyx::FF_Bold, "bold", "embedded"},
      {Vyx::FF_Italic, "italic", "embedded"},
      {Vyx::FF_Bold | Vyx::FF_Italic, "boldItalic", "embedded"},
      {Vyx::FF_DeviceFont | Vyx::FF_Italic, "italic", "device"},
  };
  for (const Case& c : cases) {
    CountedValue object = New("Font");
    Font* font = Font::FromValue(object);
    ASSERT_TRUE(font);
    // This reference lasts to the end of the pass, so the face is alive during the three reads
    // below.
    Ptr<Vyx::LoaderFontFace> face = Ptr<Vyx::LoaderFontFace>::Adopt(new Vyx::SwfFontFace("Face", c.Flags));
    font->SetFace(face.Get());
    EXPECT_EQ(mVm.Text(Read(object, "fontStyle")), c.Style) << c.Flags;
    EXPECT_EQ(mVm.Text(Read(object, "fontType")), c.Type) << c.Flags;
    EXPECT_EQ(mVm.Text(Read(object, "fontName")), "Face") << c.Flags;
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
