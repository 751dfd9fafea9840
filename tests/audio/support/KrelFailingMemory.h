// Engine memory over malloc whose Nth allocation from the moment it is
// armed fails: install() hands the callbacks to Krel_Memory_Setup, a test
// sets `countdown` to N, and countdown is 0 afterwards exactly when the
// failure was reached. One countdown for the test program.
#ifndef KREL_FAILING_MEMORY_H
#define KREL_FAILING_MEMORY_H

#include "audio/src/krel.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace Krel {

struct FailingMemory {
  static inline std::atomic<int> countdown{0};

  static void *allocate(uint32_t size, uint32_t, const char *) {
    if (countdown.load() > 0 && countdown.fetch_sub(1) == 1) return nullptr;
    return std::malloc(size);
  }
  static void *reallocate(void *p, uint32_t size, uint32_t, const char *) { return std::realloc(p, size); }
  static void release(void *p, uint32_t, const char *) { std::free(p); }
  static KREL_RESULT install() { return Krel_Memory_Setup(nullptr, 0, allocate, reallocate, release, 0xFFFFFFFFu); }
};

}  // namespace Krel

#endif
