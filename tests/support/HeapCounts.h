// Live blocks of the global heap over every statistics id, for tests and
// benchmarks that check an operation allocates nothing.
#ifndef AMBREL_TESTS_SUPPORT_HEAPCOUNTS_H
#define AMBREL_TESTS_SUPPORT_HEAPCOUNTS_H

#include "kernel/Heap.h"

namespace Ambrel {
namespace Test {

inline UPInt GlobalAllocations() {
  UPInt total = 0;
  for (UInt32 id = 0; id < 512; ++id) {
    UPInt bytes, count;
    Memory::GetGlobalHeap()->GetStat(id, &bytes, &count);
    total += count;
  }
  return total;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_HEAPCOUNTS_H
