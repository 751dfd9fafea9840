// Stage and the timeline classes on script-made instances without a
// movie: the members that only log (their lines and defaults), focus and
// the focus rectangle without a focused object, and the defaults of
// sprites and clips without display object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_display/Stage.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

class StageVm : public LibraryTestVm {
 public:
  StageVm() : LibraryTestVm(GetPlayerLibrary()) {}
  // The log lines written since the last call.
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    for (const auto& line : Log.Lines) lines.push_back(line.second);
    Log.Lines.clear();
    return lines;
  }
};

std::string Line(const char* member) { return std::string("The method Stage::") + member + "() is not implemented\n"; }

TEST(StageClass, MembersThatOnlyLogAnswerTheirDefaults) {
  StageVm vm;
  const CountedValue stage = vm.New("flash.display.Stage");
  const struct {
    const char* Name;
    const char* Result;  // getter result text
    const char* Logged;  // the member as the line names it
  } getters[] = {
      {"quality", "", "qualityGet"},
      {"displayState", "", "displayStateGet"},
      {"tabChildren", "false", "tabChildrenGet"},
      {"showDefaultContextMenu", "false", "showDefaultContextMenuGet"},
      {"fullScreenWidth", "0", "fullScreenWidthGet"},
      {"fullScreenHeight", "0", "fullScreenHeightGet"},
      {"fullScreenSourceRect", "null", "fullScreenSourceRectGet"},
  };
  for (const auto& g : getters) {
    EXPECT_EQ(vm.ToText(vm.Read(stage, g.Name)), g.Result) << g.Name;
    EXPECT_EQ(vm.TakeLines(), std::vector<std::string>{Line(g.Logged)}) << g.Name;
  }
  const struct {
    const char* Name;
    CountedValue Value;
    const char* Logged;
  } setters[] = {
      {"stageWidth", CountedValue(IntValue(5)), "stageWidthSet"},
      {"stageHeight", CountedValue(IntValue(5)), "stageHeightSet"},
      {"width", CountedValue(NumberValue(5)), "widthSet"},
      {"height", CountedValue(NumberValue(5)), "heightSet"},
      {"frameRate", CountedValue(NumberValue(5)), "frameRateSet"},
      {"quality", vm.StringValue("high"), "qualitySet"},
      {"tabChildren", CountedValue(BoolValue(true)), "tabChildrenSet"},
  };
  for (const auto& s : setters) {
    EXPECT_EQ(vm.Write(stage, s.Name, s.Value), kNoError) << s.Name;
    EXPECT_EQ(vm.TakeLines(), std::vector<std::string>{Line(s.Logged)}) << s.Name;
  }
  EXPECT_EQ(vm.ToText(vm.Call(stage, "isFocusInaccessible")), "false");
  EXPECT_EQ(vm.TakeLines(), std::vector<std::string>{Line("isFocusInaccessible")});
}

// Without a movie nothing holds focus: the getter reads null, and
// assigning null, an object without display object or a value of
// another class (which the coercion lets through) changes nothing.
TEST(StageClass, FocusWithoutAFocusedObject) {
  StageVm vm;
  const CountedValue stage = vm.New("flash.display.Stage");
  const CountedValue sprite = vm.New("flash.display.InteractiveObject");
  EXPECT_EQ(vm.ToText(vm.Read(stage, "focus")), "null");
  EXPECT_EQ(vm.Write(stage, "focus", Value::GetNullConst()), kNoError);
  EXPECT_EQ(vm.Write(stage, "focus", sprite), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(stage, "focus")), "null");
  EXPECT_EQ(vm.Write(stage, "focus", vm.NewObject()), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(stage, "stageFocusRect")), "true");
  EXPECT_EQ(vm.Write(stage, "stageFocusRect", CountedValue(BoolValue(false))), kNoError);
  EXPECT_TRUE(vm.TakeLines().empty());
}

// Sprite, MovieClip, Scene and FrameLabel made by a script without a
// movie: no display object can be made, and the members answer the
// defaults of a clip without one.
TEST(StageClass, TimelineMembersWithoutDisplayObject) {
  StageVm vm;
  const struct {
    const char* Class;
    const char* Member;
    const char* Result;
  } cases[] = {
      {"flash.display.Sprite", "buttonMode", "false"},
      {"flash.display.Sprite", "useHandCursor", "false"},
      {"flash.display.Sprite", "hitArea", "null"},
      {"flash.display.Sprite", "dropTarget", "null"},
      {"flash.display.Sprite", "graphics", "[object Graphics]"},  // one that draws nothing
      {"flash.display.MovieClip", "currentFrame", "0"},
      {"flash.display.MovieClip", "framesLoaded", "1"},
      {"flash.display.MovieClip", "totalFrames", "0"},
      {"flash.display.MovieClip", "currentLabel", "null"},
      {"flash.display.MovieClip", "currentFrameLabel", "null"},
      {"flash.display.MovieClip", "enabled", "true"},
      {"flash.display.MovieClip", "trackAsMenu", "false"},
      {"flash.display.Scene", "name", ""},
      {"flash.display.Scene", "numFrames", "0"},
      {"flash.display.FrameLabel", "frame", "-1"},
      {"flash.display.FrameLabel", "name", ""},
  };
  for (const auto& c : cases) {
    const CountedValue object = vm.New(c.Class);
    EXPECT_EQ(vm.ToText(vm.Read(object, c.Member)), c.Result) << c.Class << " " << c.Member;
  }
  // The timeline calls change nothing and log nothing.
  vm.TakeLines();
  const CountedValue clip = vm.New("flash.display.MovieClip");
  EXPECT_EQ(vm.ElementTexts(vm.Read(clip, "currentLabels")), "");
  EXPECT_EQ(vm.ElementTexts(vm.Read(vm.New("flash.display.Scene"), "labels")), "");
  for (const char* method : {"play", "stop", "nextFrame", "prevFrame", "nextScene", "prevScene", "stopDrag"})
    vm.Call(clip, method);
  vm.Call(clip, "gotoAndStop", {CountedValue(IntValue(2))});
  vm.Call(clip, "addFrameScript", {CountedValue(IntValue(0)), vm.NewObject()});
  EXPECT_EQ(vm.ToText(vm.Read(clip, "currentFrame")), "0");
  for (const std::string& line : vm.TakeLines()) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
