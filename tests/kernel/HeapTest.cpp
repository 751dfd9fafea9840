#include "kernel/Heap.h"
#include <gtest/gtest.h>
TEST(Heap, Smoke) {
  using namespace Ambrel;
  void* p = Memory::Alloc(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Heap::HeapOf(p), Memory::GetGlobalHeap());
  Memory::Free(p);
}
