/*
 * Drives a KeyboardState directly, without a movie, and checks what each key change does to the
 * key states, the event ring, the modifier flags and the listener. Key changes update the key
 * state and, on request, queue an event, and the two can part ways: a full ring loses events while
 * the keys still change. Listener calls are made separately through NotifyListener. Reset clears
 * keys and ring but keeps the toggles and the listener.
 */
#include "movie/display/KeyboardState.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

// 228 is the highest code accepted. 229 is ignored as a whole: no key state and no queued event.
TEST(KeyboardState, KeyCodesAboveTheLastChangeNothing) {
  Ptr<KeyboardState> keys = Ptr<KeyboardState>::Adopt(new KeyboardState);
  keys->SetKeyDown(229, 'x', 0, true);
  EXPECT_FALSE(keys->IsKeyDown(229));
  EXPECT_EQ(keys->GetQueuedCount(), 0u);
  keys->SetKeyDown(228, 'y', 3, true);
  EXPECT_TRUE(keys->IsKeyDown(228));
  ASSERT_EQ(keys->GetQueuedCount(), 1u);
  const KeyboardState::KeyEvent& e = keys->GetQueuedEvent(0);
  EXPECT_EQ(e.KeyCode, 228);
  EXPECT_EQ(e.EventType, UInt32(KeyboardState::kEvent_KeyDown));
  EXPECT_EQ(e.Character, 'y');
  EXPECT_EQ(e.Modifiers, 3);
  // The last argument decides whether an event is queued. With false the key is released but the
  // count stays at 1.
  keys->SetKeyUp(228, 'y', 0, false);
  EXPECT_FALSE(keys->IsKeyDown(228));
  EXPECT_EQ(keys->GetQueuedCount(), 1u);
}

TEST(KeyboardState, TheRingDropsEventsPastOneHundredButKeysStillChange) {
  Ptr<KeyboardState> keys = Ptr<KeyboardState>::Adopt(new KeyboardState);
  for (UInt32 i = 0; i < 100; ++i) keys->SetKeyDown(65 + (i % 26), 0, 0, true);
  EXPECT_EQ(keys->GetQueuedCount(), 100u);
  EXPECT_EQ(keys->GetWriteIndex(), 0u);  // 99 wrapped to 0
  // The ring is full, so this event is dropped while key 65 is still released. Slot 99 keeps the
  // last key-down, for key 65 + 99 % 26 = 86.
  keys->SetKeyUp(65, 0, 0, true);
  EXPECT_EQ(keys->GetQueuedCount(), 100u);
  EXPECT_FALSE(keys->IsKeyDown(65));
  EXPECT_EQ(keys->GetQueuedEvent(99).EventType, UInt32(KeyboardState::kEvent_KeyDown));
}

TEST(KeyboardState, ModifierFlagsFollowKeysAndToggles) {
  Ptr<KeyboardState> keys = Ptr<KeyboardState>::Adopt(new KeyboardState);
  keys->SetKeyDown(KeyboardState::kKey_Shift, 0, 0, false);
  keys->SetKeyDown(KeyboardState::kKey_Alt, 0, 0, false);
  keys->SetToggleState(KeyboardState::kKey_CapsLock, true);
  // Shift and Alt give 0x05 together and CapsLock gives 0x08.
  EXPECT_EQ(keys->GetModifierFlags(), 0x0D);
  keys->SetToggleState(KeyboardState::kKey_NumLock, true);
  keys->SetToggleState(KeyboardState::kKey_ScrollLock, true);
  // Key 65 is not a toggle key and must add no bit to the flags.
  keys->SetToggleState(65, true);
  keys->SetKeyDown(KeyboardState::kKey_Control, 0, 0, false);
  EXPECT_EQ(keys->GetModifierFlags(), 0x3F);
  // Reset releases keys and empties the ring; toggles and the listener stay.
  keys->SetKeyDown(70, 0, 0, true);
  keys->Reset();
  EXPECT_EQ(keys->GetQueuedCount(), 0u);
  EXPECT_EQ(keys->GetWriteIndex(), 0u);
  // Of 0x3F the key bits 0x07 are gone, and 0x38 remains for the three toggles.
  EXPECT_EQ(keys->GetModifierFlags(), 0x38);
}

class RecordingListener : public KeyListener {
 public:
  void OnKeyDown(UInt32 controller, UInt32 event, const void*) override { Calls.push_back({controller, event, 'd'}); }
  void OnKeyUp(UInt32 controller, UInt32 event, const void*) override { Calls.push_back({controller, event, 'u'}); }
  struct Call {
    UInt32 Controller, Event;
    char Kind;
  };
  std::vector<Call> Calls;
};

TEST(KeyboardState, ListenerHearsOnlyKeyDownAndKeyUp) {
  Ptr<KeyboardState> keys = Ptr<KeyboardState>::Adopt(new KeyboardState);
  keys->NotifyListener(0, KeyboardState::kEventId_KeyDown, nullptr);  // no listener: nothing
  RecordingListener listener;
  keys->SetListener(&listener);
  keys->NotifyListener(2, KeyboardState::kEventId_KeyDown, nullptr);
  keys->NotifyListener(3, KeyboardState::kEventId_KeyUp, nullptr);
  // Neither of the two key events, so the listener is not called and the count stays at 2.
  keys->NotifyListener(3, 32, nullptr);
  keys->Reset();
  EXPECT_EQ(keys->GetListener(), &listener);
  ASSERT_EQ(listener.Calls.size(), 2u);
  EXPECT_EQ(listener.Calls[0].Kind, 'd');
  EXPECT_EQ(listener.Calls[0].Controller, 2u);
  EXPECT_EQ(listener.Calls[1].Kind, 'u');
  EXPECT_EQ(listener.Calls[1].Event, UInt32(KeyboardState::kEventId_KeyUp));
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
