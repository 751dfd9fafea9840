// The host and the stage listener of the cursor-change tests: a
// user-event handler that records each cursor change it hears as
// "mouse type", and a listener that records its call like RecordCall and
// prevents the event's default.
#ifndef AMBREL_TESTS_AS3_ROOT_CURSORCHANGERECORDING_H
#define AMBREL_TESTS_AS3_ROOT_CURSORCHANGERECORDING_H

#include <string>
#include <vector>

#include "as3/lib/flash_events/Event.h"
#include "movie/display/MovieEvent.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

class RecordingCursorHost : public Vyx::UserEventHandler {
 public:
  void HandleEvent(Vyx::MovieImpl*, const Vyx::MovieEvent& event) override {
    if (event.Type != Vyx::MovieEvent::kMouseCursorChange) return;
    const Vyx::MouseCursorEvent& e = static_cast<const Vyx::MouseCursorEvent&>(event);
    Seen.push_back(std::to_string(e.MouseIndex) + " " + std::to_string(SInt32(e.Cursor)));
  }
  std::vector<std::string> Seen;
};

inline void PreventCursorChange(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                                UInt32 argc, Value* argv) {
  RecordCall(record, vm, thisValue, result, argc, argv);
  if (Event* event = argc ? NativeInstanceOf<Event>(argv[0], &kEventClassRecord) : nullptr)
    event->SetFlag(Event::kFlag_DefaultPrevented, true);
}
inline const NativeMethodRecord kPreventing = {PreventCursorChange, nullptr, "prevent", nullptr,
                                               PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_ROOT_CURSORCHANGERECORDING_H
