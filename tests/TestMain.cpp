// Test main shared by every test program: runs the tests inside a started
// kernel and fails when a heap was destroyed with blocks still in it or the
// global heap holds more blocks at the end than at the start.
#include "kernel/KernelSystem.h"
#include "kernel/Thread.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class KernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Ambrel::KernelSystem::Init();
    mStartBlocks = Ambrel::Memory::GetGlobalHeap()->GetBlockCount();
  }
  void TearDown() override {
    // A joined thread drops its own reference after it signalled its end;
    // count once every thread is gone.
    EXPECT_TRUE(Ambrel::KernelThread::FinishAllThreads(5000)) << "threads still running at exit";
    Ambrel::UPInt blocks = Ambrel::Memory::GetGlobalHeap()->GetBlockCount();
    EXPECT_EQ(blocks, mStartBlocks) << "blocks left in the global heap";
    EXPECT_EQ(Ambrel::Heap::GetLeakReportCount(), 0u) << "heaps released with blocks";
  }

 private:
  Ambrel::UPInt mStartBlocks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
  return RUN_ALL_TESTS();
}
