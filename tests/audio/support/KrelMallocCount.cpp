#include "tests/audio/support/KrelMallocCount.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<long> gMallocs{0};
std::atomic<bool> gCounting{false};

void count() {
  if (gCounting.load(std::memory_order_relaxed)) gMallocs.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(VYX_SANITIZE)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                          void (*free_hook)(const volatile void *));
namespace {
void countMalloc(const volatile void *, size_t) { count(); }
void ignoreFree(const volatile void *) {}
}  // namespace
#else
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *pointer, size_t size);
extern "C" void *malloc(size_t size) {
  count();
  return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}
extern "C" void *realloc(void *pointer, size_t size) {
  count();
  return __libc_realloc(pointer, size);
}
#endif

namespace Krel {

bool installMallocCount() {
#if defined(VYX_SANITIZE)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree) != 0;
  return installed;
#else
  return true;
#endif
}

void startMallocCount() {
  gMallocs = 0;
  gCounting = true;
}

long stopMallocCount() {
  gCounting = false;
  return gMallocs.load();
}

}  // namespace Krel
