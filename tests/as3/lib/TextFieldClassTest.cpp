// flash.text.TextField over a real movie whose device fonts are synthetic
// faces of chosen metrics: getLineMetrics turns the line's twips into
// whole pixels, each value truncated on its own; getCharBoundaries rounds
// the character's box to whole pixels.
#include <cstdio>
#include <string>

#include "movie/load/StateRegistry.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/text/SyntheticFont.h"
#include "text/FontProvider.h"

namespace Ambrel {
namespace AS3 {
namespace {

// The families "Tall" (ascent 811, descent 256 in font units of 1024 per
// em) and "Short" (800 and 224): the synthetic face as a device font.
class MetricsProvider : public Vyx::FontProvider {
 public:
  Vyx::FontFace* CreateFontFace(const char* name, UInt32) override {
    const bool tall = String::CompareNoCase(name, "Tall") == 0;
    if (!tall && String::CompareNoCase(name, "Short") != 0) return nullptr;
    Vyx::SyntheticFace* face = new Vyx::SyntheticFace;
    face->Ascent = tall ? 811 : 800;
    face->Descent = tall ? 256 : 224;
    face->AddFontFlags(Vyx::FF_DeviceFont);
    return face;
  }
  void GetFontNames(Array<String>* namesOut) override {
    namesOut->PushBack(String("Tall"));
    namesOut->PushBack(String("Short"));
  }
};

class TextFieldClassTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    mpMovie->SetState(Vyx::kStateId_FontProvider, Ptr<MetricsProvider>::Adopt(new MetricsProvider).Get());
    ASSERT_TRUE(PlayRootMovie());
    // The movie takes its font states at an advance.
    mpMovie->Advance(0, 0, false);
  }
  // A script-made field showing "Mg" in pixels of font.
  CountedValue Field(const char* font, SInt32 pixels = 12) {
    CountedValue field = New("flash.text.TextField");
    CountedValue format = New("flash.text.TextFormat");
    Write(format, "font", StringValue(font));
    CountedValue size;
    size.SetInt(pixels);
    Write(format, "size", size);
    Write(field, "defaultTextFormat", format);
    Write(field, "text", StringValue("Mg"));
    return field;
  }
  // The rectangle as "x y width height".
  std::string Box(const Value& field, SInt32 index) {
    CountedValue i;
    i.SetInt(index);
    CountedValue box = Call(field, "getCharBoundaries", {i});
    if (box.IsNull()) return "null";
    std::string text;
    for (const char* name : {"x", "y", "width", "height"}) {
      char number[32];
      std::snprintf(number, sizeof number, "%g", Read(box, name).GetNumber());
      text += std::string(text.empty() ? "" : " ") + number;
    }
    return text;
  }
  std::string Metrics(const Value& field) {
    CountedValue line;
    line.SetInt(0);
    CountedValue m = Call(field, "getLineMetrics", {line});
    std::string text;
    for (const char* name : {"height", "ascent", "descent", "leading", "x"}) {
      CountedValue v = Read(m, name);
      char number[32];
      std::snprintf(number, sizeof number, "%g", v.GetNumber());
      text += std::string(text.empty() ? "" : " ") + name + " " + number;
    }
    return text;
  }
};

// The line's height and ascent in twips come from the face: 12 pixels of
// an em of 1067 units with 811 above the baseline make a 250-twip line
// with an ascent of 190; with 800 and 224 the line is 240 twips with an
// ascent of 188 and a descent of 52. Rounding would answer 13, 10, 3 and
// 12, 9, 3.
TEST_F(TextFieldClassTest, LineMetricsTruncateEachValueToWholePixels) {
  struct Case {
    const char* Font;
    const char* Metrics;
    double TextHeight;
  };
  for (const Case& c : {Case{"Tall", "height 12 ascent 9 descent 3 leading 0 x 0", 12.5},
                        Case{"Short", "height 12 ascent 9 descent 2 leading 0 x 0", 12}}) {
    SCOPED_TRACE(c.Font);
    CountedValue field = Field(c.Font);
    EXPECT_EQ(Read(field, "textHeight").GetNumber(), c.TextHeight);
    EXPECT_EQ(Metrics(field), c.Metrics);
  }
}

// Each character of 13-pixel Synth is 130 twips wide: its box starts at
// the 40-twip gutter plus the characters before it, and every value is
// rounded to a whole pixel, halves away from zero (8.5 to 9, 6.5 to 7).
TEST_F(TextFieldClassTest, CharBoundariesAreWholePixelsFromTheGutter) {
  CountedValue field = Field("Short", 13);
  EXPECT_EQ(Box(field, 0), "2 2 7 13");
  EXPECT_EQ(Box(field, 1), "9 2 7 13");
  EXPECT_EQ(Box(field, 2), "null");
  EXPECT_EQ(Box(field, -1), "null");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
