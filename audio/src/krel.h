// The engine's C entry points: where its memory comes from, and making a
// system. Called by the application before anything else, on its thread.
#ifndef KREL_H
#define KREL_H

#include "audio/src/krel_memory.h"
#include "audio/src/krel_types.h"

namespace Krel {
class SystemI;
}

extern "C" {

// Either a caller block (pool and length, a multiple of 256 and at least
// 256, no callbacks), or all three callbacks, or none (the OS defaults).
// 32 while a system exists, 37 for any other mix, else the block set-up's
// result. The mask (with 0x100000 added) filters the memory types the
// callbacks see.
KREL_RESULT Krel_Memory_Setup(void *pool, int poolLength, Krel::KREL_MEMORY_ALLOC_CALLBACK alloc,
                              Krel::KREL_MEMORY_REALLOC_CALLBACK realloc, Krel::KREL_MEMORY_FREE_CALLBACK free,
                              uint32_t memoryTypeMask);
// A new system with the lowest free index of 0-15; 37 for a null out, 43
// out of memory or with 16 systems (the out value null).
KREL_RESULT Krel_System_Create(Krel::SystemI **systemOut);

}  // extern "C"

#endif
