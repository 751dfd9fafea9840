// The input replay reader under untrusted input files: the bytes are one
// file. A file that is read must hold events of known kinds whose frames,
// taken one after the other, cover every event exactly once; a refused
// file must say why and keep no events.
#include "app/linux/InputReplay.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"

#include <cmath>

using namespace Ambrel;
using namespace Ambrel::App;

namespace {

constexpr size_t kMaxInput = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  InputReplay replay;
  if (!replay.Parse("fuzz.json", reinterpret_cast<const char*>(data), size)) {
    FUZZ_CHECK(replay.GetError()[0] != 0 && replay.GetEventCount() == 0);
    return 0;
  }
  const UPInt total = replay.GetEventCount();
  UPInt seen = 0, waits = 0;
  while (!replay.IsFinished()) {
    UPInt count = 0;
    const ReplayEvent* events = replay.TakeFrame(&count);
    for (UPInt i = 0; i < count; ++i) {
      const ReplayEvent& e = events[i];
      FUZZ_CHECK(e.Type != ReplayEvent::kWait && e.Type <= ReplayEvent::kImeCommit);
      if (e.Type == ReplayEvent::kSetClipboardText || e.Type == ReplayEvent::kImePreedit ||
          e.Type == ReplayEvent::kImeCommit) {
        // Every byte of a kept text is readable and none is zero.
        FUZZ_CHECK(e.TextSize < size);
        const char* text = replay.GetText(e);
        for (UPInt k = 0; k < e.TextSize; ++k) FUZZ_CHECK(text[k] != 0);
        // A preedit's cursor lies inside its text, on character starts.
        if (e.CursorStart >= 0) {
          FUZZ_CHECK(e.CursorStart <= e.CursorEnd && UPInt(e.CursorEnd) <= e.TextSize);
          for (SInt32 at : {e.CursorStart, e.CursorEnd})
            FUZZ_CHECK(UPInt(at) == e.TextSize || (UInt8(text[at]) & 0xC0) != 0x80);
        } else {
          FUZZ_CHECK(e.CursorEnd < 0);
        }
      }
      FUZZ_CHECK(std::isfinite(events[i].X) && std::isfinite(events[i].Y));
    }
    seen += count;
    ++waits;
    FUZZ_CHECK(waits <= total + 1);
  }
  FUZZ_CHECK(seen <= total);
  return 0;
}
