// The native instance of flash.events.KeyboardEvent: the movie's core key
// record copied whole (key code, character code, controller index,
// modifier bits: 1 shift, 2 control, 4 alt, 8 caps lock, 0x40 right-hand
// key) and the key location, computed from the modifiers on first read.
// Script-made events keep the record's zero defaults; the movie's own key
// events are made by CreateKeyboardEvent. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_KEYBOARDEVENTCLASS_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_KEYBOARDEVENTCLASS_H

#include "as3/lib/flash_events/Event.h"
#include "movie/display/DisplayCommon.h"

namespace Ambrel {
namespace AS3 {

class EventDispatcher;

class KeyboardEvent : public Event {
 public:
  enum : UInt8 { kMod_Shift = 0x01, kMod_Control = 0x02, kMod_Alt = 0x04, kMod_CapsLock = 0x08, kMod_Right = 0x40 };

  // A zero record (no controller), key location not computed.
  explicit KeyboardEvent(TypeTraits* traits);
  // type, bubbles, cancelable; further arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then the key record and key location.
  Event* Clone() override;

  const Vyx::CoreEvent& GetKeyRecord() const { return mKey; }
  void SetKeyRecord(const Vyx::CoreEvent& key) { mKey = key; }

  UInt32 GetKeyCode() const { return mKey.KeyCode; }
  void SetKeyCode(UInt32 code) { mKey.KeyCode = code; }
  // The 8-bit character code.
  UInt32 GetCharCode() const { return mKey.AsciiCode & 0xFFu; }
  void SetCharCode(UInt32 code) { mKey.AsciiCode = code & 0xFFu; }
  UInt8 GetModifiers() const { return mKey.Flags; }
  bool GetShiftKey() const { return (mKey.Flags & kMod_Shift) != 0; }
  bool GetCtrlKey() const { return (mKey.Flags & kMod_Control) != 0; }
  bool GetAltKey() const { return (mKey.Flags & kMod_Alt) != 0; }
  void SetShiftKey(bool on) { SetModifier(kMod_Shift, on); }
  void SetCtrlKey(bool on) { SetModifier(kMod_Control, on); }
  void SetAltKey(bool on) { SetModifier(kMod_Alt, on); }

  // A negative stored value is computed (and kept): 0 without shift,
  // control or alt, else 1 for a left-hand and 2 for a right-hand key.
  UInt32 GetKeyLocation();
  void SetKeyLocation(SInt32 location) { mKeyLocation = location; }

 private:
  void SetModifier(UInt8 bit, bool on) { mKey.Flags = on ? UInt8(mKey.Flags | bit) : UInt8(mKey.Flags & ~bit); }

  Vyx::CoreEvent mKey;
  SInt32 mKeyLocation = -1;
};

// A new KeyboardEvent of the dispatcher's movie for a core key event:
// constructed with the type, target the dispatcher, bubbles set,
// cancelable clear, the record copied; a record without a character code
// gets the character of its key code under its shift and caps-lock state;
// while the VM's extensions are on, a KeyboardEventEx with the record's
// controller index. One count for the caller; null when the class is
// absent or its construction failed (the exception cleared).
KeyboardEvent* CreateKeyboardEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event,
                                   const ScriptString& type);

extern const NativeTypeRecord kKeyboardEventType;
extern const NativeClassRecord kKeyboardEventClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_KEYBOARDEVENTCLASS_H
