// The broadcast registry over stand-in display objects: listing once per
// id, dispatch order, the event handed over, dead listeners dropped at
// the next dispatch and listeners that change the list while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "as3/root/BroadcastRegistry.h"
#include "movie/display/ScriptRootBase.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

std::string* gOrder = nullptr;

class StandInBinding : public Vyx::DisplayObjectBinding {
 public:
  void GetAbsolutePath(String* out) override { (void)out; }
  bool OnEvent(const Vyx::CoreEvent& event) override {
    Events.push_back(event);
    *gOrder += Tag;
    // Comes after the event and tag are recorded, because the hook may release the test's own
    // reference to this object.
    if (Then) Then();
    return true;
  }
  void SetStrongHold(bool strong) override { (void)strong; }
  void BindToParentProperty() override {}

  char Tag = '?';
  std::vector<Vyx::CoreEvent> Events;
  std::function<void()> Then;
};

class StandIn : public Vyx::DisplayObjectBase {
 public:
  explicit StandIn(char tag) : DisplayObjectBase(nullptr, nullptr, 1) {
    Binding.Tag = tag;
    SetBindingIndex(&Binding);
  }
  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override {
    (void)context;
    *entryOut = nullptr;
    return false;
  }
  Vyx::CharacterDef* GetCharacterDef() const override { return nullptr; }

  StandInBinding Binding;
};

typedef Ptr<StandIn> StandInRef;

StandInRef Make(char tag) { return StandInRef::Adopt(new StandIn(tag)); }

class BroadcastRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { gOrder = &order; }
  void TearDown() override { gOrder = nullptr; }

  BroadcastRegistry registry{Memory::GetGlobalHeap()};
  std::string order;
};

TEST_F(BroadcastRegistryTest, DispatchReachesEachListenerOnceInOrder) {
  StandInRef a = Make('a'), b = Make('b'), c = Make('c');
  registry.Dispatch(BroadcastRegistry::kEvent_EnterFrame);  // nothing listed yet
  // The second a is a duplicate: Add still returns true, but the list stays at three entries.
  for (StandIn* o : {a.Get(), b.Get(), a.Get(), c.Get()})
    EXPECT_TRUE(registry.Add(BroadcastRegistry::kEvent_EnterFrame, o));
  EXPECT_TRUE(registry.Add(BroadcastRegistry::kEvent_Resize, b.Get()));
  EXPECT_EQ(registry.GetEntryCount(BroadcastRegistry::kEvent_EnterFrame), 3u);
  registry.Dispatch(BroadcastRegistry::kEvent_EnterFrame);
  registry.Dispatch(BroadcastRegistry::kEvent_Resize);
  EXPECT_EQ(order, "abcb");
  ASSERT_EQ(b->Binding.Events.size(), 2u);
  // Index 0 holds the enter-frame event from the dispatch before, index 1 the resize event.
  const Vyx::CoreEvent& e = b->Binding.Events[1];
  EXPECT_EQ(e.Id, UInt32(BroadcastRegistry::kEvent_Resize));
  EXPECT_EQ(e.CharCode, 0u);
  EXPECT_EQ(e.KeyCode, 0u);
  EXPECT_EQ(e.Flags, 0);
  EXPECT_EQ(e.PointerIndex, 255);
  EXPECT_EQ(a->GetRefCount(), 1);  // listed weakly
}

TEST_F(BroadcastRegistryTest, DeadListenersAreDroppedAndOthersStillHear) {
  StandInRef a = Make('a'), b = Make('b'), c = Make('c');
  for (StandIn* o : {a.Get(), b.Get(), c.Get()}) registry.Add(2, o);
  // Releases the only strong reference, so b dies while still listed.
  b = StandInRef();
  EXPECT_EQ(registry.GetEntryCount(2), 3u);  // until the next dispatch
  registry.Dispatch(2);
  EXPECT_EQ(order, "ac");
  EXPECT_EQ(registry.GetEntryCount(2), 2u);
}

TEST_F(BroadcastRegistryTest, ListenersMayChangeTheListDuringDispatch) {
  StandInRef a = Make('a'), b = Make('b'), c = Make('c'), d = Make('d');
  for (StandIn* o : {a.Get(), b.Get(), c.Get()}) registry.Add(2, o);
  // The list becomes a, b, c, d while index 0 runs, and d is still reached in the same pass.
  a->Binding.Then = [&] { registry.Add(2, d.Get()); };
  b->Binding.Then = [&] {
    // Removing index 1 leaves a, c, d; the next index is 2, which is d, so c misses this pass.
    registry.Remove(2, b.Get());
    b = StandInRef();  // the dispatch holds it for the call
  };
  registry.Dispatch(2);
  EXPECT_EQ(order, "abd");  // c moved into b's place while the index advanced
  EXPECT_EQ(registry.GetEntryCount(2), 3u);
  order.clear();
  // The hook of a adds d again, which changes nothing as d is already listed.
  registry.Dispatch(2);
  EXPECT_EQ(order, "acd");
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
