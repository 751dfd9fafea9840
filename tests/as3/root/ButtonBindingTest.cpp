// Buttons placed by the timeline of an ActionScript 3 movie (DefineButton2)
// with a member-less SimpleButton: the state children made from the
// records, the state shown as the pointer moves and presses, the events
// its script object hears, a key press arriving as a click, the state
// operations and the removal of state children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieEvent.h"
#include "render/NodeRef.h"
#include "tests/as3/lib/StandInClasses.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/MovieFixtures.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Ambrel::Test::SwfWriter;
using Bytes = Ambrel::Test::SwfWriter::Bytes;

const NativeTypeRecord kSimpleButtonStandInType = {0, "SimpleButton", "flash.display", &kInteractiveObjectType,
                                                   kNoInterfaces};
const NativeClassRecord kSimpleButtonStandIn = {&kSimpleButtonStandInType, nullptr, 0, 0, 0, 0,
                                                nullptr,                   nullptr, nullptr, nullptr};

void RecordType(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  Event* event = argc ? NativeInstanceOf<Event>(argv[0], &kEventClassRecord) : nullptr;
  if (event && event->GetPhase() == Event::kPhase_AtTarget) Trail().Calls.push_back(event->GetType().ToCStr());
}
const NativeMethodRecord kButtonHeard = {RecordType, nullptr, "button", nullptr,
                                         PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

constexpr uint16_t kShape = 1;  // a 10 x 10 pixel square
constexpr uint16_t kButton = 2;
// BUTTONRECORD state bits as the file writes them.
constexpr uint8_t kUp = 0x1, kOver = 0x2, kDown = 0x4, kHit = 0x8;

constexpr uint16_t kInner = 3;  // a sprite holding the square
constexpr uint16_t kOuter = 4;  // a sprite holding kInner

// DefineSprite of one frame placing character at depth 1.
Bytes SpriteOf(uint16_t id, uint16_t character) {
  using namespace Ambrel::Vyx::Test;
  return SwfWriter()
      .Tag(39, SwfWriter().U16(id).U16(1).Raw(PlaceTag(1, character, 0, 0)).Raw(ShowFrame()).Raw(Ambrel::Test::End()))
      .GetBytes();
}

// The button at (100, 100) pixels: records of the character (the square
// unless given) at the given states and x offsets (twips); a second frame
// removes it when asked.
Bytes ButtonMovie(const std::vector<std::pair<uint8_t, int32_t>>& records, uint16_t character = kShape,
                  bool removedInFrame2 = false) {
  using namespace Ambrel::Vyx::Test;
  SwfWriter body;
  body.U16(kButton).U8(0).U16(0);
  uint16_t depth = 1;
  for (const auto& r : records) {
    body.U8(r.first).U16(character).U16(depth++).Matrix(false, 0, 0, false, 0, 0, r.second, 0);
    body.Cxform(4, false, false, nullptr, nullptr, 0);
  }
  body.U8(0);
  const Bytes first = Ambrel::Test::Concat({SquareShapeTag(kShape), SpriteOf(kInner, kShape), SpriteOf(kOuter, kInner),
                                            SwfWriter().Tag(34, body).GetBytes(), PlaceTag(1, kButton, 2000, 2000)});
  if (removedInFrame2) return MovieFile({first, RemoveTag(1)});
  return MovieFile({first});
}

class ButtonBindingTest : public ScriptRootFixture {
 protected:
  void Play(const Bytes& movie) {
    mpRoot->CreateVM();
    ASSERT_NE(Vm(), nullptr);
    ASSERT_TRUE(RegisterStandInClass(Vm(), &kSimpleButtonStandIn));
    ASSERT_TRUE(PlayRootMovie(movie));
    mpMovie->Advance(0.0f, 0, false);
    Vyx::DisplayObjectBase* placed = RootClip()->GetDisplayList().GetDisplayObjectAtDepth(RootClip(), 1);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->GetObjectType(), 6u);
    mpButton = static_cast<ButtonObject*>(placed);
    Trail() = ListenerTrail();
  }
  void TearDown() override {
    Trail() = ListenerTrail();
    ScriptRootFixture::TearDown();
  }
  void Mouse(UInt32 type, float x, float y) {
    mpMovie->HandleEvent(Vyx::MouseEvent(type, x, y));
    mpMovie->Advance(0.0f, 0, false);
  }
  // The state record whose container the button shows; -1 for none.
  int ShownState() const {
    Render::ContainerNodeRef own(mpButton->GetRenderNode());
    Render::ContextEntry* shown = own.GetChild(0);
    for (UInt32 s = 0; s < Vyx::Button::kStateCount; ++s)
      if (shown && mpButton->GetStateRecord(s).pRenderContainer == shown) return int(s);
    return -1;
  }
  UPInt ChildCount(UInt32 state) const { return mpButton->GetStateRecord(state).Children.GetSize(); }
  Vyx::DisplayObjectBase* Child(UInt32 state, UPInt i) const {
    return mpButton->GetStateRecord(state).Children[i].pObject;
  }
  std::vector<std::string> Heard() {
    std::vector<std::string> out = Trail().Calls;
    Trail() = ListenerTrail();
    return out;
  }

  ButtonObject* mpButton = nullptr;
};

TEST_F(ButtonBindingTest, TheRecordsBecomeTheStateChildrenAndThePointerPicksTheStateShown) {
  Play(ButtonMovie({{kUp | kHit, 0}, {kOver, 0}, {kDown, 0}, {kOver | kDown, 100}}));
  // Each state holds one holder sprite with the state's records as its children.
  const UPInt placed[Vyx::Button::kStateCount] = {1, 2, 2, 1};
  for (UInt32 s = 0; s < Vyx::Button::kStateCount; ++s) {
    ASSERT_EQ(ChildCount(s), 1u) << s;
    ASSERT_TRUE(Child(s, 0)->IsSprite()) << s;
    EXPECT_EQ(static_cast<Vyx::Sprite*>(Child(s, 0))->GetDisplayList().GetCount(), placed[s]) << s;
    // The holders play: they are in the movie's advance list.
    EXPECT_TRUE(static_cast<Vyx::Sprite*>(Child(s, 0))->IsInAdvanceList()) << s;
  }
  EXPECT_EQ(ShownState(), int(Vyx::Button::kState_Up));
  ScriptObject* object = GetBoundScriptObject(mpButton);
  ASSERT_NE(object, nullptr);
  const CountedValue button = ObjectValue(object);
  for (const char* type : {"rollOver", "rollOut", "mouseDown", "mouseUp", "click"})
    Call(button, "addEventListener", {StringValue(type), Listener(&kButtonHeard)});

  struct Step {
    UInt32 Type;
    float X, Y;
    int Shown;
    std::vector<std::string> Heard;
  };
  const Step steps[] = {
      {Vyx::MovieEvent::kMouseMove, 105, 105, Vyx::Button::kState_Over, {"rollOver"}},
      {Vyx::MovieEvent::kMouseDown, 105, 105, Vyx::Button::kState_Down, {"mouseDown"}},
      {Vyx::MovieEvent::kMouseUp, 105, 105, Vyx::Button::kState_Over, {"mouseUp", "click"}},
      {Vyx::MovieEvent::kMouseMove, 300, 300, Vyx::Button::kState_Up, {"rollOut"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "event " << s.Type << " at " << s.X);
    Mouse(s.Type, s.X, s.Y);
    EXPECT_EQ(ShownState(), s.Shown);
    EXPECT_EQ(Heard(), s.Heard);
  }
  // A key press on the focused button reaches the binding as a press.
  mpButton->OnMouseEvent(Vyx::CoreEvent(Vyx::kEvent_Press, 0));
  EXPECT_EQ(Heard(), std::vector<std::string>({"click"}));
}

TEST_F(ButtonBindingTest, StateChildrenOfEveryKindAreUnloadedWhenTheirStateIsCleared) {
  Play(ButtonMovie({{kUp, 0}, {kOver, 0}}));
  ButtonObject::Binding* binding = mpButton->GetScriptButtonBinding();
  struct Case {
    const char* ClassName;
    UInt32 State;
  };
  const Case cases[] = {{"flash.display.Shape", Vyx::Button::kState_Down},
                        {"flash.display.Sprite", Vyx::Button::kState_Down},
                        {"flash.display.Shape", Vyx::Button::kState_Up}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ClassName << " in " << c.State);
    const CountedValue made = New(c.ClassName);
    const Ptr<Vyx::DisplayObjectBase> child(DisplayObject::FromValue(made)->GetDisplayObject());
    ASSERT_TRUE(child);
    binding->SetStateObject(c.State, child.Get());
    ASSERT_FALSE(child->IsUnloaded());
    binding->SetStateObject(c.State, nullptr);
    EXPECT_TRUE(child->IsUnloaded());
  }
}

TEST_F(ButtonBindingTest, TheRecordsChildrenHaveScriptObjectsAndGoWithTheButton) {
  Play(ButtonMovie({{kUp | kHit, 0}, {kOver, 40}}));
  struct Case {
    UInt32 State;
    float X;  // twips, from the record's matrix
  };
  const Case cases[] = {{Vyx::Button::kState_Up, 0}, {Vyx::Button::kState_Over, 40}, {Vyx::Button::kState_HitTest, 0}};
  std::vector<Ptr<Vyx::DisplayObjectBase>> children;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.State);
    ASSERT_EQ(ChildCount(c.State), 1u);
    Vyx::Sprite* holder = static_cast<Vyx::Sprite*>(Child(c.State, 0));
    ASSERT_EQ(holder->GetDisplayList().GetCount(), 1u);
    Vyx::DisplayObjectBase* shape = holder->GetDisplayList().GetEntry(0).pObject;
    EXPECT_EQ(shape->GetMatrix().Tx(), c.X);
    ScriptObject* object = GetBoundScriptObject(shape);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->GetTraits()->GetQualifiedName(true).ToCStr()), "flash.display.Shape");
    children.emplace_back(shape);
  }
  // Taking the button off the timeline unloads every state child.
  CountedValue first;
  first.SetNumber(0);
  Call(ObjectValue(GetBoundScriptObject(RootClip())), "removeChildAt", {first});
  for (const Ptr<Vyx::DisplayObjectBase>& child : children) EXPECT_TRUE(child->IsUnloaded());
}

TEST_F(ButtonBindingTest, ARecordOfAnUndefinedCharacterLeavesItsStateAnEmptyHolder) {
  constexpr uint16_t kUndefined = 77;
  Play(ButtonMovie({{kUp | kOver, 0}}, kUndefined));
  // States the record names get a holder without children; the others none.
  const UPInt holders[Vyx::Button::kStateCount] = {1, 1, 0, 0};
  for (UInt32 s = 0; s < Vyx::Button::kStateCount; ++s) {
    ASSERT_EQ(ChildCount(s), holders[s]) << s;
    if (!holders[s]) continue;
    ASSERT_TRUE(Child(s, 0)->IsSprite()) << s;
    EXPECT_EQ(static_cast<Vyx::Sprite*>(Child(s, 0))->GetDisplayList().GetCount(), 0u) << s;
  }
}

// A record naming the button itself is skipped with one line per record
// and state made, instead of nesting the button in its own states.
TEST_F(ButtonBindingTest, ARecordOfTheButtonItselfIsSkipped) {
  Play(ButtonMovie({{kUp | kOver, 0}, {kUp, 200}}, kButton));
  const UPInt holders[Vyx::Button::kStateCount] = {1, 1, 0, 0};
  for (UInt32 s = 0; s < Vyx::Button::kStateCount; ++s) {
    ASSERT_EQ(ChildCount(s), holders[s]) << s;
    if (holders[s]) {
      EXPECT_EQ(static_cast<Vyx::Sprite*>(Child(s, 0))->GetDisplayList().GetCount(), 0u) << s;
    }
  }
  UPInt skipped = 0;
  for (const auto& line : mLog.Lines)
    skipped += line.second.find("places the button 2, which holds it") != std::string::npos;
  EXPECT_EQ(skipped, 3u);
}

// A "removed" listener two levels below a state's holder makes its sprite
// wait for the queued event; the button still lets the whole state go, so
// no script object stays held by a display object nothing shows.
TEST_F(ButtonBindingTest, StateChildrenWithARemovedListenerBelowThemStillUnload) {
  struct Case {
    const char* How;
    bool RunsQueue;  // a frame runs the queued "removed" event
    std::vector<std::string> Heard;
  };
  // Only the timeline's removal asks the children before they go.
  const Case cases[] = {{"state cleared", true, {"removed"}},
                        {"timeline removes the button", true, {"removed"}},
                        {"script removes the button", true, {}},
                        {"stage unloaded", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.How);
    // Each case plays its own movie.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    const std::string how = c.How;
    Play(ButtonMovie({{kUp, 0}}, kOuter, how == "timeline removes the button"));
    ASSERT_EQ(ChildCount(Vyx::Button::kState_Up), 1u);
    const Ptr<Vyx::DisplayObjectBase> holder(Child(Vyx::Button::kState_Up, 0));
    ASSERT_TRUE(holder->IsSprite());
    // As when a script has read a child's parent.
    ASSERT_NE(EnsureScriptObjectOf(holder.Get()), nullptr);
    Vyx::DisplayList& holderList = static_cast<Vyx::Sprite*>(holder.Get())->GetDisplayList();
    ASSERT_EQ(holderList.GetCount(), 1u);
    const Ptr<Vyx::DisplayObjectBase> outer(holderList.GetEntry(0).pObject);
    ASSERT_TRUE(outer->IsSprite());
    Vyx::DisplayList& outerList = static_cast<Vyx::Sprite*>(outer.Get())->GetDisplayList();
    ASSERT_EQ(outerList.GetCount(), 1u);
    const Ptr<Vyx::DisplayObjectBase> inner(outerList.GetEntry(0).pObject);
    ScriptObject* innerObject = GetBoundScriptObject(inner.Get());
    ASSERT_NE(innerObject, nullptr);
    Call(ObjectValue(innerObject), "addEventListener", {StringValue("removed"), Listener(&kButtonHeard)});
    if (how == "state cleared") {
      mpButton->GetScriptButtonBinding()->SetStateObject(Vyx::Button::kState_Up, nullptr);
    } else if (how == "timeline removes the button") {
      mpMovie->Advance(0.05f, 0, false);
      ASSERT_EQ(RootClip()->GetCurrentFrame(), 1u);
    } else if (how == "script removes the button") {
      CountedValue first;
      first.SetNumber(0);
      Call(ObjectValue(GetBoundScriptObject(RootClip())), "removeChildAt", {first});
    } else {
      Stage()->OnUnload();
    }
    if (c.RunsQueue) mpMovie->Advance(0.0f, 0, false);
    EXPECT_EQ(Heard(), c.Heard);
    for (Vyx::DisplayObjectBase* object : {holder.Get(), outer.Get(), inner.Get()}) {
      EXPECT_TRUE(object->IsUnloaded()) << object->GetCharacterId();
      EXPECT_FALSE(GetScriptBinding(object)->IsHeldStrongly()) << object->GetCharacterId();
    }
  }
}

TEST_F(ButtonBindingTest, RemovingAnObjectAnswersWhetherAShownStateHeldIt) {
  Play(ButtonMovie({{kUp, 0}, {kHit, 0}}));
  ButtonObject::Binding* binding = mpButton->GetScriptButtonBinding();
  Vyx::DisplayObjectBase* up = Child(Vyx::Button::kState_Up, 0);
  Vyx::DisplayObjectBase* hit = Child(Vyx::Button::kState_HitTest, 0);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(hit, nullptr);
  EXPECT_FALSE(binding->RemoveChild(hit));
  EXPECT_FALSE(binding->RemoveChild(nullptr));
  Render::ContainerNodeRef upContainer(mpButton->GetStateRecord(Vyx::Button::kState_Up).pRenderContainer);
  ASSERT_EQ(upContainer.GetChildCount(), 1u);
  EXPECT_TRUE(binding->RemoveChild(up));
  EXPECT_EQ(up->GetParent(), nullptr);
  EXPECT_EQ(upContainer.GetChildCount(), 0u);
}

TEST_F(ButtonBindingTest, AStateObjectReplacesTheStateAndAShownStateShowsIt) {
  Play(ButtonMovie({{kUp, 0}, {kOver, 0}}));
  ButtonObject::Binding* binding = mpButton->GetScriptButtonBinding();
  Vyx::DisplayObjectBase* over = Child(Vyx::Button::kState_Over, 0);
  Ptr<Vyx::DisplayObjectBase> holdOver(over);
  // The over state's object shown in the up state: the up record holds it alone.
  binding->SetStateObject(Vyx::Button::kState_Up, over);
  ASSERT_EQ(ChildCount(Vyx::Button::kState_Up), 1u);
  EXPECT_EQ(Child(Vyx::Button::kState_Up, 0), over);
  EXPECT_EQ(ShownState(), int(Vyx::Button::kState_Up));
  binding->SetStateObject(Vyx::Button::kState_Down, nullptr);
  EXPECT_EQ(ChildCount(Vyx::Button::kState_Down), 0u);
  struct Case {
    UInt32 State;
    int Shown;
  };
  const Case cases[] = {{Vyx::Button::kState_Over, Vyx::Button::kState_Over},
                        {Vyx::Button::kState_HitTest, Vyx::Button::kState_Over},  // not a shown state
                        {Vyx::Button::kState_Down, Vyx::Button::kState_Down},
                        {7, Vyx::Button::kState_Down}};
  for (const Case& c : cases) {
    binding->ShowState(c.State);
    EXPECT_EQ(ShownState(), c.Shown) << c.State;
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
