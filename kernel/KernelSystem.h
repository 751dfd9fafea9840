// Start and end of the kernel: the system allocator and the global heap
// "Global". Init runs once on the main thread before any other kernel call;
// Shutdown after every other heap and thread has ended.
#ifndef AMBREL_KERNEL_KERNELSYSTEM_H
#define AMBREL_KERNEL_KERNELSYSTEM_H

#include "kernel/Heap.h"

namespace Ambrel {

class KernelSystem {
 public:
  // The descriptor the application starts the kernel with.
  static HeapDesc DefaultGlobalHeapDesc();

  // Creates the global heap over the allocator (the C heap when null).
  // false when the heap cannot be made. A second Init does nothing.
  static bool Init(const HeapDesc& desc = DefaultGlobalHeapDesc(), SysAllocator* allocator = nullptr);
  // Releases the global heap, reporting blocks still held in it.
  static void Shutdown();
  static bool IsInitialized();
  // The machine's physical memory in bytes; 0 when the system does not
  // tell.
  static UInt64 GetPhysicalMemoryBytes();
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_KERNELSYSTEM_H
