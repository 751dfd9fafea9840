// What the ambrel.vyx classes change outside script reach, called as a
// script calls them on a playing movie: the render node's edge
// anti-aliasing bits, the movie's flags word and the script log's verbose
// flag, the host's cursor-change event (and the stage listener that keeps
// it from the host), the top-most query by mouse index, and the
// candidate-list style record the movie keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/ambrel_vyx/ExtensionEventClasses.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "render/NodeRef.h"
#include "tests/as3/root/CursorChangeRecording.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Drives the extension classes through script calls on a playing movie and checks the result on
// the native side: the render node, the movie, the log and the host. SetUp starts the movie, keeps
// the class objects as values and puts one red square on the root clip for the tests to act on.
// The enabled switch gates some of the members, so the tests that depend on it turn it on and off
// themselves.
class ExtensionsClassTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    mpMovie->Advance(0.0f, 0, false);
    mExtensions = ClassValue("ambrel.vyx.Extensions");
    mSystemEx = ClassValue("ambrel.vyx.SystemEx");
    mIMEEx = ClassValue("ambrel.vyx.IMEEx");
    // A 100 px square at (10, 10) px.
    mSprite = New("flash.display.Sprite");
    CountedValue graphics = Read(mSprite, "graphics");
    Call(graphics, "beginFill", {NumberValue(0xff0000)});
    Call(graphics, "drawRect", {NumberValue(10), NumberValue(10), NumberValue(100), NumberValue(100)});
    Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {mSprite});
  }
  void TearDown() override {
    // These members outlive TearDown, so without this they would hold their script references
    // until after the base fixture has torn down.
    mExtensions = mSystemEx = mIMEEx = mSprite = CountedValue();
    ScriptRootFixture::TearDown();
  }

  // Looks the class up by its full dotted name in the default domain. The check is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  CountedValue ClassValue(const char* name) {
    ClassObject* c = Vm()->GetClassByName(name, std::char_traits<char>::length(name), Vm()->GetDefaultDomain());
    EXPECT_NE(c, nullptr) << name;
    return ObjectValue(c);
  }
  Render::ContextEntry* SpriteNode() { return DisplayObject::FromValue(mSprite)->GetDisplayObject()->GetRenderNode(); }

  CountedValue mExtensions;
  CountedValue mSystemEx;
  CountedValue mIMEEx;
  CountedValue mSprite;
};

TEST_F(ExtensionsClassTest, EdgeAAModesMapToTheRenderNodeBitsAndBack) {
  struct Case {
    double ScriptMode;
    UInt32 NodeMode;
    UInt32 ReadBack;
  };
  const Case cases[] = {{0, Render::kEdgeAA_Inherit, 0}, {1, Render::kEdgeAA_On, 1},
                        {2, Render::kEdgeAA_Off, 2},     {3, Render::kEdgeAA_Disable, 3},
                        {7, Render::kEdgeAA_Inherit, 0}, {-1, Render::kEdgeAA_Inherit, 0},
                        {4, Render::kEdgeAA_Inherit, 0}};
  // Taken before the first call, as the baseline that shows no other flag of the node moves with
  // the mode bits.
  const UInt32 otherBits = Render::NodeRef(SpriteNode()).GetFlags() & ~UInt32(Render::kNodeFlag_EdgeAAMask);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ScriptMode);
    // Starting each case from mode 2 makes the tested write visible: for 7 the node has to go from
    // Off to Inherit. On a node that already inherits, a call that did nothing would pass.
    Call(mExtensions, "setEdgeAAMode", {mSprite, NumberValue(2)});
    Call(mExtensions, "setEdgeAAMode", {mSprite, NumberValue(c.ScriptMode)});
    const Render::NodeRef node(SpriteNode());
    EXPECT_EQ(node.GetEdgeAAMode(), c.NodeMode);
    EXPECT_EQ(node.GetFlags() & ~UInt32(Render::kNodeFlag_EdgeAAMask), otherBits);
    UInt32 mode = 99;
    ASSERT_TRUE(Call(mExtensions, "getEdgeAAMode", {mSprite}).ToUInt32(&mode));
    EXPECT_EQ(mode, c.ReadBack);
  }
  // A null object reads the inheriting mode and changes nothing.
  CountedValue null;
  null.SetNull();
  Call(mExtensions, "setEdgeAAMode", {null, NumberValue(3)});
  UInt32 mode = 99;
  ASSERT_TRUE(Call(mExtensions, "getEdgeAAMode", {null}).ToUInt32(&mode));
  EXPECT_EQ(mode, 0u);
}

TEST_F(ExtensionsClassTest, SwitchesSetTheirBitsOfTheMovieFlagsOnly) {
  // The expected values are built from this whole word, so a change in another bit fails the test
  // too.
  const UInt32 start = mpMovie->GetFlags();
  Write(mExtensions, "noInvisibleAdvance", BoolValue(true));
  EXPECT_EQ(mpMovie->GetFlags(), start) << "the extensions are off";
  Write(mExtensions, "enabled", BoolValue(true));
  ASSERT_TRUE(Vm()->AreExtensionsEnabled());
  Write(mExtensions, "noInvisibleAdvance", BoolValue(true));
  EXPECT_EQ(mpMovie->GetFlags(), start | Vyx::MovieImpl::kFlag_NoInvisibleAdvance);
  Write(mExtensions, "noInvisibleAdvance", BoolValue(false));
  EXPECT_EQ(mpMovie->GetFlags(), start & ~UInt32(Vyx::MovieImpl::kFlag_NoInvisibleAdvance));

  ASSERT_FALSE(mpRoot->IsLogVerbose());
  Write(mSystemEx, "actionVerbose", BoolValue(true));
  // The one switch drives both the movie's flag and the log's own flag.
  EXPECT_EQ(mpMovie->GetFlags(), start | Vyx::MovieImpl::kFlag_VerboseActions);
  EXPECT_TRUE(mpRoot->IsLogVerbose());
  Write(mSystemEx, "actionVerbose", BoolValue(false));
  EXPECT_EQ(mpMovie->GetFlags(), start & ~UInt32(Vyx::MovieImpl::kFlag_VerboseActions));
  EXPECT_FALSE(mpRoot->IsLogVerbose());

  // The movie keeps its count while the switch changes; only the script's view differs, 0 with the
  // extensions off and 4 once they are on again.
  mpMovie->SetControllerCount(4);
  Write(mExtensions, "enabled", BoolValue(false));
  UInt32 count = 99;
  ASSERT_TRUE(Read(mExtensions, "numControllers").ToUInt32(&count));
  EXPECT_EQ(count, 0u);
  Write(mExtensions, "enabled", BoolValue(true));
  ASSERT_TRUE(Read(mExtensions, "numControllers").ToUInt32(&count));
  EXPECT_EQ(count, 4u);
}

TEST_F(ExtensionsClassTest, CursorChangesReachTheHostUnlessTheStageListenerPreventsThem) {
  Ptr<RecordingCursorHost> host = Ptr<RecordingCursorHost>::Adopt(new RecordingCursorHost);
  mpMovie->SetState(Vyx::kStateId_UserEventHandler, host.Get());
  const CountedValue stage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
  // HostHears holds the mouse index and then the cursor number: "3 2" is mouse 3 with ibeam. Reads
  // is separate because the stored type and what the host was told can differ.
  struct Case {
    bool Extensions;
    bool Prevent;
    const char* Name;
    double Mouse;
    std::vector<std::string> HostHears;
    const char* Reads;  // getMouseCursorType of that mouse afterwards
  };
  // A prevented change is still stored: mouse 5 reads "button" though the host hears nothing. With
  // the extensions off the listener is not asked, so mouse 0 reaches the host despite Prevent. The
  // cursor "none" goes out as -1 and reads back as "auto".
  const Case cases[] = {
      {false, true, "hand", 0, {"0 1"}, "hand"},
      {true, false, "ibeam", 3, {"3 2"}, "ibeam"},
      {true, true, "button", 5, {}, "button"},
      {true, false, "none", 1, {"1 -1"}, "auto"},
      // Indices outside 0 to 5 are refused before anybody hears of them.
      {false, false, "ibeam", -1, {}, "auto"},
      {false, false, "ibeam", 6, {}, "auto"},
      {true, false, "ibeam", -2147483648.0, {}, "auto"},
  };
  // One listener value serves the whole loop, since removeEventListener has to be given the same
  // function that was added.
  const CountedValue listener = Listener(&kPreventing);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Name << " mouse " << c.Mouse);
    Write(mExtensions, "enabled", BoolValue(c.Extensions));
    if (c.Prevent) Call(stage, "addEventListener", {StringValue("mouseCursorChange"), listener});
    host->Seen.clear();
    Trail() = ListenerTrail();
    Call(mExtensions, "setMouseCursorType", {StringValue(c.Name), NumberValue(c.Mouse)});
    EXPECT_EQ(host->Seen, c.HostHears);
    // The listener hears only while the extensions are on.
    EXPECT_EQ(Trail().Calls.size(), c.Prevent && c.Extensions ? 1u : 0u);
    if (!Trail().Events.empty()) {
      MouseCursorEvent* e = NativeInstanceOf<MouseCursorEvent>(Trail().Events[0], &kMouseCursorEventClassRecord);
      ASSERT_NE(e, nullptr);
      // Flash ignores preventDefault on an event that is not cancelable, so without this flag the
      // listener could not hold the change back.
      EXPECT_TRUE(e->HasFlag(Event::kFlag_Cancelable));
      EXPECT_STREQ(e->GetCursor().ToCStr(), c.Name);
      EXPECT_EQ(double(e->GetMouseIdx()), c.Mouse);
    }
    ScriptString name;
    ASSERT_TRUE(Call(mExtensions, "getMouseCursorType", {NumberValue(c.Mouse)}).ToString(Vm(), &name));
    EXPECT_STREQ(name.ToCStr(), c.Reads);
    if (c.Prevent) Call(stage, "removeEventListener", {StringValue("mouseCursorChange"), listener});
  }
  // The refused writes reached no other mouse.
  const SInt32 expected[Vyx::MovieImpl::kMaxCursors] = {1, -1, 0, 2, 0, 3};
  // Mice 2 and 4 were never addressed and stay 0. Mouse 1 holds the raw -1 that the script reads
  // as "auto".
  for (UInt32 i = 0; i < Vyx::MovieImpl::kMaxCursors; ++i)
    EXPECT_EQ(mpMovie->GetMouseStateRecord(i)->GetCursorType(), expected[i]) << "mouse " << i;
}

TEST_F(ExtensionsClassTest, MouseTopMostEntityAsksOnlyForMiceBelowTheCursorCount) {
  // Three cursors make mice 0 to 2 valid for the query. The positions below are in twips, 20 to
  // the pixel, so 1000 is 50 px, inside the square's 10 to 110 px.
  mpMovie->SetMouseCursorCount(3);
  // Every mouse over the square.
  for (UInt32 i = 0; i < Vyx::MovieImpl::kMaxCursors; ++i) mpMovie->SetMousePosition(i, Render::PointF(1000, 1000));
  struct Case {
    double Mouse;
    bool Found;
  };
  // Mice 3 and 5 lie over the square as well, so only the cursor count explains why they find
  // nothing. Negative indices must not wrap round to a valid mouse.
  const Case cases[] = {{0, true}, {2, true}, {3, false}, {5, false}, {-1, false}, {-2147483648.0, false}};
  for (const Case& c : cases) {
    const CountedValue found = Call(mExtensions, "getMouseTopMostEntity", {BoolValue(true), NumberValue(c.Mouse)});
    EXPECT_EQ(GetScriptObject(found), c.Found ? GetScriptObject(mSprite) : nullptr) << c.Mouse;
  }
  // The stage point (50, 50) px is the square's; (300, 200) is nobody's.
  EXPECT_EQ(GetScriptObject(Call(mExtensions, "getTopMostEntity", {NumberValue(50), NumberValue(50), BoolValue(true)})),
            GetScriptObject(mSprite));
  EXPECT_EQ(
      GetScriptObject(Call(mExtensions, "getTopMostEntity", {NumberValue(300), NumberValue(200), BoolValue(true)})),
      nullptr);
}

TEST_F(ExtensionsClassTest, TheMovieKeepsTheCandidateListStyleFieldsThatWereSet) {
  const CountedValue style = New("ambrel.vyx.IMECandidateListStyle");
  CountedValue v;
  v.SetInt(SInt32(0x12345678));
  Write(style, "textColor", v);
  v.SetInt(-5);
  Write(style, "readingWindowFontSize", v);
  Call(mIMEEx, "setIMECandidateListStyle", {style});
  Vyx::CandidateListStyle record;
  mpMovie->GetCandidateListStyle(&record);
  // The mask tells a set field from an unset one: FontSize is 0 below and has no bit here.
  EXPECT_EQ(record.Mask, Vyx::CandidateListStyle::kSet_TextColor | Vyx::CandidateListStyle::kSet_ReadingWindowFontSize);
  EXPECT_EQ(record.TextColor, 0x12345678);
  EXPECT_EQ(record.ReadingWindowFontSize, -5);
  EXPECT_EQ(record.FontSize, 0);
  // A record made by the host reads back by its mask.
  Vyx::CandidateListStyle host;
  host.Mask = Vyx::CandidateListStyle::kSet_SelectedIndexBackgroundColor | Vyx::CandidateListStyle::kSet_FontSize;
  // A colour read back by script loses its top byte, 0xFF00FF00 becoming 0x00FF00. The font size,
  // also wider than 24 bits, comes back whole.
  host.SelectedIndexBackgroundColor = SInt32(0xFF00FF00);
  host.FontSize = SInt32(0x01000010);
  host.BackgroundColor = 0x123;  // not in the mask
  // The host's record replaces the script's and is not merged with it, which is why textColor
  // reads -1 below although it was set earlier.
  ASSERT_TRUE(mpMovie->SetCandidateListStyle(host));
  const CountedValue back = Call(mIMEEx, "getIMECandidateListStyle");
  SInt32 n = 0;
  ASSERT_TRUE(Read(back, "selectedIndexBackgroundColor").ToInt32(&n));
  EXPECT_EQ(n, 0x00FF00);
  ASSERT_TRUE(Read(back, "fontSize").ToInt32(&n));
  EXPECT_EQ(n, 0x01000010);
  // The 0x123 does not count without its mask bit, and an unset field reads as -1.
  ASSERT_TRUE(Read(back, "backgroundColor").ToInt32(&n));
  EXPECT_EQ(n, -1);
  ASSERT_TRUE(Read(back, "textColor").ToInt32(&n));
  EXPECT_EQ(n, -1);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
