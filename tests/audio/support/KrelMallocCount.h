// A count of the process's C allocations between start and stop: through
// the sanitizer runtime's allocation hooks in sanitized builds, else by
// interposing malloc, calloc and realloc. One counter for the whole test
// program (the runtime has few hook slots).
#ifndef KREL_MALLOC_COUNT_H
#define KREL_MALLOC_COUNT_H

namespace Krel {

// Installs the hook once; false when it could not be installed.
bool installMallocCount();
void startMallocCount();
// Allocations since startMallocCount.
long stopMallocCount();

}  // namespace Krel

#endif
