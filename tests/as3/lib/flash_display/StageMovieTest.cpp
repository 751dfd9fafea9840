// Stage and DisplayObject members over a real movie (stage, root clip
// and script-made sprites): the count of "mouseCursorChange" listeners
// that the movie root reads, the filter set that cacheAsBitmap and
// filters leave in the render entry, and the stage's focus-rectangle
// bits.
#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/Stage.h"
#include "as3/lib/toplevel/ErrorClasses.h"
#include "movie/display/InteractiveObject.h"
#include "render/Filters.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace {

const NativeMethodRecord kCursorListener = {Test::RecordCall, nullptr, "cursor", nullptr,
                                            PackMethod(0, kMember_Method, 0, 1)};
const NativeMethodRecord kOtherListener = {Test::RecordCall, nullptr, "other", nullptr,
                                           PackMethod(0, kMember_Method, 0, 1)};

class StageMovieTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(PlayRootMovie());
    ASSERT_NE(Stage(), nullptr);
    mStage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
  }
  void TearDown() override {
    mStage = CountedValue();
    ScriptRootFixture::TearDown();
  }
  CountedValue Bool(bool b) const {
    CountedValue v;
    v.SetBool(b);
    return v;
  }
  // What a pending exception is ("TypeError 2007"), "" with none; clears
  // it.
  std::string TakeError() {
    if (!Vm()->IsExceptionPending()) return "";
    CountedValue thrown(Vm()->GetPendingException());
    Vm()->ClearException();
    ScriptObject* object = GetScriptObject(thrown);
    const ErrorObject* error = ErrorObject::FromValue(Vm(), thrown);
    if (!object || !error) return "a value that is no Error";
    const ScriptString name = object->GetClassName();
    return std::string(name.ToCStr(), name.GetSize()) + " " + std::to_string(error->GetErrorId());
  }
  CountedValue mStage;
};

// The count moves only when a listener list really changed: a duplicate
// add and a remove that finds nothing leave it, other types never count.
TEST_F(StageMovieTest, CursorListenerCountFollowsTheListenerLists) {
  const CountedValue cursor = Listener(&kCursorListener);
  const CountedValue other = Listener(&kOtherListener);
  const CountedValue type = StringValue("mouseCursorChange");
  const struct {
    const char* Method;
    std::vector<CountedValue> Args;
    UInt32 Count;
  } steps[] = {
      {"addEventListener", {type, cursor}, 1},
      {"addEventListener", {type, cursor}, 1},
      {"addEventListener", {type, cursor, Bool(true)}, 2},
      {"addEventListener", {type, other}, 3},
      {"addEventListener", {StringValue("mouseCursorChangeX"), cursor}, 3},
      {"removeEventListener", {type, cursor}, 2},
      {"removeEventListener", {type, cursor}, 2},
      {"removeEventListener", {StringValue("click"), other}, 2},
      {"removeEventListener", {type, cursor, Bool(true)}, 1},
      {"removeEventListener", {type, other}, 0},
      {"removeEventListener", {type, other}, 0},
  };
  int step = 0;
  for (const auto& s : steps) {
    Call(mStage, s.Method, s.Args);
    EXPECT_EQ(Stage()->GetCursorListenerCount(), s.Count) << "step " << step;
    ++step;
  }
}

// cacheAsBitmap alone installs a set holding only the cache-as-bitmap
// record; an assigned Array without filters keeps it (the flag is
// carried); switching the flag off leaves no set at all.
TEST_F(StageMovieTest, CacheAsBitmapRecordThroughFilterAssignments) {
  const CountedValue sprite = New("flash.display.Sprite");
  DisplayObject* script = DisplayObject::FromValue(sprite);
  ASSERT_NE(script, nullptr);
  Vyx::DisplayObjectBase* object = script->GetDisplayObject();
  ASSERT_NE(object, nullptr);
  // The filter types of the render entry's set, "none" without a set.
  const auto records = [object]() {
    const Render::FilterSet* set = object->GetFilters();
    if (!set) return std::string("none");
    std::string out = set->GetCacheAsBitmap() ? "cached:" : "plain:";
    for (UPInt i = 0; i < set->GetFilterCount(); ++i) out += std::to_string(set->GetFilter(i)->GetFilterType()) + ";";
    return out;
  };
  EXPECT_EQ(records(), "none");
  Write(sprite, "cacheAsBitmap", Bool(true));
  EXPECT_EQ(records(), "cached:11;");
  Write(sprite, "filters", New("Array"));
  EXPECT_EQ(records(), "cached:11;");
  Write(sprite, "cacheAsBitmap", Bool(false));
  EXPECT_EQ(records(), "none");
  Write(sprite, "filters", New("Array"));
  EXPECT_EQ(records(), "none");
  EXPECT_FALSE(Read(sprite, "cacheAsBitmap").GetBool());
}

// The stage's setting lives in its focus-rectangle bits: set (true) from
// the start, "set, off" after false.
TEST_F(StageMovieTest, StageFocusRectIsTheStageObjectsSetting) {
  const UInt32 mask = Vyx::kIOFlag_FocusRectMask;
  EXPECT_TRUE(Read(mStage, "stageFocusRect").GetBool());
  Write(mStage, "stageFocusRect", Bool(false));
  EXPECT_EQ(Stage()->GetIFlags() & mask, UInt32(Vyx::kIOFlag_FocusRectSet));
  EXPECT_FALSE(Read(mStage, "stageFocusRect").GetBool());
  Stage()->ClearIFlags(mask);
  EXPECT_TRUE(Read(mStage, "stageFocusRect").GetBool());
  Write(mStage, "stageFocusRect", Bool(true));
  EXPECT_EQ(Stage()->GetIFlags() & mask, mask);
  EXPECT_EQ(Read(mStage, "focus").GetKind(), ValueKind::Object);
  EXPECT_TRUE(Read(mStage, "focus").IsNull());
}

// Every member in the Stage record is reachable on a real stage and runs:
// a getter reads, a setter takes back what its getter read, a method
// called with its least arguments (all undefined) returns or throws an
// argument error of its own, never a lookup error.
TEST_F(StageMovieTest, EveryListedMemberAnswersOnTheStage) {
  ClassObject* stageClass = Vm()->GetClassByName("flash.display.Stage", 19, Vm()->GetDefaultDomain());
  ASSERT_NE(stageClass, nullptr);
  CountedValue classValue;
  classValue.AssignClass(stageClass);
  const struct {
    const Value& Receiver;
    const NativeMethodRecord* Records;
    UInt32 Count;
  } sides[] = {
      {classValue, kStageClassRecord.pStaticMethods, kStageClassRecord.StaticMethodCount},
      {mStage, kStageClassRecord.pInstanceMethods, kStageClassRecord.InstanceMethodCount},
  };
  for (const auto& side : sides) {
    for (UInt32 i = 0; i < side.Count; ++i) {
      const NativeMethodRecord& member = side.Records[i];
      SCOPED_TRACE(member.Name);
      const Multiname name = Public(member.Name);
      CountedValue read;
      const bool found = Vm()->GetPropertyOfValue(side.Receiver, name, &read);
      std::string error = TakeError();
      ASSERT_TRUE(found && error.empty()) << error;
      if (member.GetBinding() == kMember_Getter) continue;
      if (member.GetBinding() == kMember_Setter) {
        const bool written = Vm()->SetPropertyOfValue(side.Receiver, name, read);
        error = TakeError();
        EXPECT_TRUE(written && error.empty()) << error;
        continue;
      }
      ASSERT_FALSE(read.IsUndefined());
      std::vector<CountedValue> args(member.GetMinArgs());
      CountedValue result;
      Vm()->ExecuteValue(read, side.Receiver, &result, UInt32(args.size()), args.empty() ? nullptr : args.data(),
                         false);
      // A null argument may be refused (TypeError 2007, 1009; RangeError
      // 2006 for an index); a member that is missing, not callable or
      // called with a count it refuses may not.
      error = TakeError();
      EXPECT_EQ(error.find("ReferenceError"), std::string::npos) << error;
      EXPECT_NE(error, "TypeError 1006");
      EXPECT_NE(error, "ArgumentError 1063");
    }
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
