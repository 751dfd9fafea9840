// MemoryFileObject: validity, refusal to change, ownership of the block.
#include "tests/kernel/FileTestSupport.h"

using namespace Ambrel;
using namespace FileTesting;

TEST(MemoryFileObject, ValidOnlyWithBytesSizeAndPath) {
  static const UInt8 bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* Path;
    const void* Data;
    UPInt Size;
    bool Valid;
  };
  // Each row after the first breaks one condition: null data, zero size, empty path. Such a file
  // still reports its path, but Read answers -1 instead of the 4 bytes.
  const Case cases[] = {
      {"mem", bytes, 4, true},
      {"mem", nullptr, 4, false},
      {"mem", bytes, 0, false},
      {"", bytes, 4, false},
  };
  for (const Case& c : cases) {
    MemoryFileObject f(c.Path, c.Data, c.Size);
    EXPECT_EQ(f.IsValid(), c.Valid) << c.Path << " " << c.Size;
    EXPECT_EQ(f.GetErrorCode() == 0, c.Valid);
    char out[4];
    EXPECT_EQ(f.Read(out, 4), c.Valid ? 4 : -1);
    EXPECT_STREQ(f.GetFilePath(), c.Path);
  }
}

TEST(MemoryFileObject, RefusesChangesAndKeepsBytes) {
  UInt8 bytes[4] = {1, 2, 3, 4};
  MemoryFileObject f("mem", bytes, 4);
  MemoryFileObject other("other", bytes, 4);
  EXPECT_FALSE(f.IsWritable());
  EXPECT_EQ(f.Write("zz", 2), -1);
  EXPECT_FALSE(f.SetLength(1));
  // The source is a valid file with 4 bytes to give, so the -1 comes from the memory file refusing
  // to be a target.
  EXPECT_EQ(f.CopyFrom(&other, 4), -1);
  EXPECT_EQ(f.GetLength(), 4);
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_TRUE(f.Flush());
}

TEST(MemoryFileObject, AdoptedBlockIsFreedOnDestruction) {
  Heap* global = Memory::GetGlobalHeap();
  // Taken before the block is allocated, so the count can match again at the end only if the
  // adopted block is gone.
  UPInt blocksBefore = global->GetBlockCount();
  void* block = Memory::Alloc(256);
  ASSERT_NE(block, nullptr);
  std::memset(block, 7, 256);
  MemoryFileObject* f = new MemoryFileObject("owned", block, 256, MemoryFileObject::kAdoptData);
  UInt8 out[300];
  EXPECT_EQ(f->Read(out, 300), 256);
  EXPECT_EQ(out[255], 7);
  EXPECT_TRUE(f->Close());
  // Close leaves the adopted block allocated; it goes with the object, on Release.
  EXPECT_GT(global->GetBlockCount(), blocksBefore);
  f->Release();
  EXPECT_EQ(global->GetBlockCount(), blocksBefore);
}
