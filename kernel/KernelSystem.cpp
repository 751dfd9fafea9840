/*
 * Starts and ends the kernel around one global heap. The heap pointer kept by Memory is the only
 * state: Init, Shutdown and IsInitialized all read it and keep no flag of their own.
 */
#include "kernel/KernelSystem.h"

#include <unistd.h>

namespace Ambrel {

namespace {
SysAllocMalloc sMallocAllocator;
}

HeapDesc KernelSystem::DefaultGlobalHeapDesc() {
  HeapDesc desc;
  desc.Flags = 0;
  desc.MinAlign = 16;
  desc.Granularity = 0x4000;
  desc.Reserve = 0x4000;
  desc.Threshold = 0x40000;
  desc.Limit = 0;
  desc.HeapId = 1;
  desc.Arena = 0;
  return desc;
}

bool KernelSystem::Init(const HeapDesc& desc, SysAllocator* allocator) {
  if (Memory::GetGlobalHeap()) return true;
  Heap* global = Heap::CreateRoot("Global", desc, allocator ? allocator : &sMallocAllocator);
  if (!global) return false;
  Memory::SetGlobalHeap(global);
  return true;
}

void KernelSystem::Shutdown() {
  Heap* global = Memory::GetGlobalHeap();
  if (!global) return;
  // Cleared before the release, so that GetGlobalHeap no longer hands out a heap that is being
  // torn down.
  Memory::SetGlobalHeap(nullptr);
  global->Release();
}

bool KernelSystem::IsInitialized() { return Memory::GetGlobalHeap() != nullptr; }

UInt64 KernelSystem::GetPhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for a value it cannot tell.
  return pages > 0 && pageSize > 0 ? UInt64(pages) * UInt64(pageSize) : 0;
}

}  // namespace Ambrel
