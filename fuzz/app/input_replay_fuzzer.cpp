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
      FUZZ_CHECK(events[i].Type != ReplayEvent::kWait && events[i].Type <= ReplayEvent::kSetClipboardText);
      if (events[i].Type == ReplayEvent::kSetClipboardText) {
        // Every byte of a clipboard text is readable and none is zero.
        FUZZ_CHECK(events[i].TextSize < size);
        const char* text = replay.GetText(events[i]);
        for (UPInt k = 0; k < events[i].TextSize; ++k) FUZZ_CHECK(text[k] != 0);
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
