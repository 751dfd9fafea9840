// The constant classes of flash.display, Shader, ShaderData and
// IBitmapDrawable through the VM, and the blend-mode codes.
#include <gtest/gtest.h>

#include <cstring>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_display/DisplayEnumerations.h"
#include "tests/as3/lib/LibraryTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// DisplayVm is a test VM over the player library, and every test that needs one makes its own, so
// neither writes nor log lines carry over. The constants are read through their class values and
// compared by text and by kind. The Shader test compares the whole log at its end, while the
// dynamic, interface and final properties are checked by a write or on the class's instance
// traits. The blend-mode test calls the native lookup directly, with no VM.
class DisplayVm : public LibraryTestVm {
 public:
  DisplayVm() : LibraryTestVm(GetPlayerLibrary()) {}
};

TEST(DisplayEnumerations, ConstantsOfEveryClass) {
  struct Case {
    const char* Class;
    const char* Name;
    const char* Text;
    // The text alone could not tell the number 8 from the string "8".
    ValueKind Kind;
  };
  const Case cases[] = {
      {"StageScaleMode", "NO_BORDER", "noBorder", ValueKind::String},
      {"StageAlign", "TOP_LEFT", "TL", ValueKind::String},
      {"StageAlign", "BOTTOM_RIGHT", "BR", ValueKind::String},
      {"StageQuality", "MEDIUM", "medium", ValueKind::String},
      {"StageDisplayState", "FULL_SCREEN_INTERACTIVE", "fullScreenInteractive", ValueKind::String},
      {"BlendMode", "ADD", "add", ValueKind::String},
      {"BlendMode", "SUBTRACT", "subtract", ValueKind::String},
      {"CapsStyle", "SQUARE", "square", ValueKind::String},
      {"JointStyle", "MITER", "miter", ValueKind::String},
      {"LineScaleMode", "VERTICAL", "vertical", ValueKind::String},
      {"GradientType", "RADIAL", "radial", ValueKind::String},
      {"SpreadMethod", "REFLECT", "reflect", ValueKind::String},
      {"InterpolationMethod", "LINEAR_RGB", "linearRGB", ValueKind::String},
      {"PixelSnapping", "AUTO", "auto", ValueKind::String},
      {"BitmapDataChannel", "ALPHA", "8", ValueKind::UInt},
      {"BitmapDataChannel", "RED", "1", ValueKind::UInt},
      {"SWFVersion", "FLASH1", "1", ValueKind::UInt},
      {"SWFVersion", "FLASH9", "9", ValueKind::UInt},
      {"ActionScriptVersion", "ACTIONSCRIPT3", "3", ValueKind::UInt},
  };
  DisplayVm vm;
  for (const Case& c : cases) {
    const std::string name = std::string("flash.display.") + c.Class;
    const CountedValue v = vm.Read(vm.ClassValue(name.c_str()), c.Name);
    EXPECT_EQ(vm.ToText(v), c.Text) << c.Class << "." << c.Name;
    EXPECT_EQ(v.GetKind(), c.Kind) << c.Class << "." << c.Name;
  }
  // Channel masks combine by OR.
  const CountedValue channels = vm.ClassValue("flash.display.BitmapDataChannel");
  // ALPHA is 8 and RED is 1, so 8 | 1 = 9.
  EXPECT_EQ(vm.Read(channels, "ALPHA").GetUInt() | vm.Read(channels, "RED").GetUInt(), 9u);
  // Read-only.
  EXPECT_FALSE(
      vm->SetPropertyOfValue(vm.ClassValue("flash.display.StageAlign"), vm.Public("TOP"), vm.StringValue("x")));
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1074));
  // Read again after the error was taken: the rejected write must have left the constant as it
  // was.
  EXPECT_EQ(vm.ToText(vm.Read(vm.ClassValue("flash.display.StageAlign"), "TOP")), "T");
}

TEST(DisplayEnumerations, ShaderMembersOnlyLog) {
  DisplayVm vm;
  const CountedValue shader = vm.Construct(vm.Class("flash.display.Shader"), {});
  // The write reports success although nothing is kept; the read below gives undefined, not
  // "fast".
  EXPECT_TRUE(vm->SetPropertyOfValue(shader, vm.Public("precisionHint"), vm.StringValue("fast")));
  EXPECT_TRUE(vm->SetPropertyOfValue(shader, vm.Public("byteCode"), vm.NewObject()));
  CountedValue read;
  EXPECT_TRUE(vm->GetPropertyOfValue(shader, vm.Public("precisionHint"), &read));
  EXPECT_TRUE(read.IsUndefined()) << "no result stored";
  EXPECT_TRUE(vm->GetPropertyOfValue(shader, vm.Public("data"), &read));
  EXPECT_EQ(vm.TakeError(), kNoError);
  // The list is exact in order and number: write, write, read, read. Reading and writing
  // precisionHint give the same text, and constructing the Shader adds no line.
  const std::vector<std::pair<UInt32, std::string>> expected = {
      {HostLog::kType_Notice, "The method precisionHint() is not implemented\n"},
      {HostLog::kType_Notice, "The method byteCode() is not implemented\n"},
      {HostLog::kType_Notice, "The method precisionHint() is not implemented\n"},
      {HostLog::kType_Notice, "The method data() is not implemented\n"},
  };
  EXPECT_EQ(vm.Log.Lines, expected);
}

TEST(DisplayEnumerations, ShaderDataIsDynamicAndIBitmapDrawableAnInterface) {
  DisplayVm vm;
  const CountedValue data = vm.Construct(vm.Class("flash.display.ShaderData"), {});
  // No such member is declared, so the write can succeed only because instances accept new
  // properties; on a sealed class it would throw.
  EXPECT_TRUE(vm->SetPropertyOfValue(data, vm.Public("anything"), IntValue(3)));
  EXPECT_EQ(vm.ToText(vm.Read(data, "anything")), "3");
  EXPECT_TRUE(vm.Class("flash.display.IBitmapDrawable")->GetInstanceTraits()->IsInterface());
  EXPECT_TRUE(vm.Class("flash.display.StageAlign")->GetInstanceTraits()->IsFinal());
}

TEST(DisplayEnumerations, BlendModeCodes) {
  struct Case {
    const char* Name;
    UInt32 Code;
  };
  // Codes run from 1 to 14, and 0 answers any name that is not an exact match: wrong case, a
  // trailing space, an empty string, or a mere prefix such as "norma".
  const Case cases[] = {
      {"normal", 1},     {"layer", 2},      {"multiply", 3}, {"screen", 4},  {"lighten", 5}, {"darken", 6},
      {"difference", 7}, {"add", 8},        {"subtract", 9}, {"invert", 10}, {"alpha", 11},  {"erase", 12},
      {"overlay", 13},   {"hardlight", 14}, {"Multiply", 0}, {"normal ", 0}, {"", 0},        {"norma", 0},
  };
  // The length is passed apart from the text. With "norma" it is 5, so comparing only that many
  // characters of "normal" would wrongly match.
  for (const Case& c : cases) EXPECT_EQ(BlendModeCodeOf(c.Name, std::strlen(c.Name)), c.Code) << c.Name;
  // A null name of length 0 is valid input and gives 0, as the empty string does.
  EXPECT_EQ(BlendModeCodeOf(nullptr, 0), 0u);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
