// The entry points: memory set-up's argument rules, system indices.
#include "audio/src/krel.h"
#include "audio/src/krel_blockheap.h"
#include "audio/src/krel_systemi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace Krel {
namespace {

// The three callbacks share the C heap, so a block from testAlloc may be resized or freed by the
// other two. The type and source arguments go unused.
void *testAlloc(uint32_t size, uint32_t, const char *) { return std::malloc(size); }
void *testRealloc(void *p, uint32_t size, uint32_t, const char *) { return std::realloc(p, size); }
void testFree(void *p, uint32_t, const char *) { std::free(p); }

class KrelEntry : public ::testing::Test {
 protected:
  void TearDown() override {
    // Systems go first, because memory set-up is refused while one exists. The call below then
    // drops the pool a test has set; in BlockModeServesTheEngine that pool is a local vector,
    // already gone by now.
    for (SystemI *s : mSystems) s->release();
    EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), KREL_OK);
  }
  // Holds live systems only, since TearDown releases each entry once. A test that releases a
  // system itself keeps it out of here or replaces the entry.
  std::vector<SystemI *> mSystems;
};

TEST_F(KrelEntry, MemorySetupArguments) {
  alignas(256) static unsigned char block[65536];
  struct Case {
    void *pool;
    int length;
    bool alloc, realloc, free;
    KREL_RESULT result;
  } cases[] = {
      {block, 1000, false, false, false, KREL_ERR_INVALID_PARAM},   // not a multiple of 256
      {block, 65536, true, false, false, KREL_ERR_INVALID_PARAM},   // a pool with a callback
      {nullptr, 0, true, false, true, KREL_ERR_INVALID_PARAM},      // two of three callbacks
      {block, 0, false, false, false, KREL_ERR_INVALID_PARAM},      // a pool without a length
      {nullptr, 512, false, false, false, KREL_ERR_INVALID_PARAM},  // a length without a pool
      {block, -256, false, false, false, KREL_ERR_INVALID_PARAM},   // below 256
      {nullptr, 0, true, true, true, KREL_OK},
      {block, 65536, false, false, false, KREL_OK},
      {nullptr, 0, false, false, false, KREL_OK},
  };
  for (const Case &c : cases) {
    // Preset to a value the call below does not pass, so the last check tells a stored mask from
    // an untouched one. Length 1000 has low byte 0xE8 and leaves the preset; 512, 0, 65536 and
    // even -256 have low byte 0, so the mask becomes 0x100004 although some of those calls still
    // fail.
    global()->memoryTypeMask = 0xFFFFFFFFu;
    EXPECT_EQ(Krel_Memory_Setup(c.pool, c.length, c.alloc ? testAlloc : nullptr, c.realloc ? testRealloc : nullptr,
                                c.free ? testFree : nullptr, 0x4),
              c.result)
        << c.length << " " << c.alloc << c.realloc << c.free;
    // The mask is stored before the later checks, but after the length's.
    EXPECT_EQ(global()->memoryTypeMask, c.length & 0xFF ? 0xFFFFFFFFu : 0x100004u);
  }
}

TEST_F(KrelEntry, BlockModeServesTheEngine) {
  std::vector<unsigned char> block(1 << 20);
  ASSERT_EQ(Krel_Memory_Setup(block.data(), 1 << 20, nullptr, nullptr, nullptr, 0), KREL_OK);
  SystemI *system = nullptr;
  ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(system);
  EXPECT_GE(p, block.data());
  EXPECT_LT(p, block.data() + block.size());
  EXPECT_GT(global()->memPool->currentBytes(), 0u);
  system->release();
  EXPECT_EQ(global()->memPool->currentBytes(), 0u);
}

TEST_F(KrelEntry, SetUpRefusedOnceASystemExists) {
  SystemI *system = nullptr;
  ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
  mSystems.push_back(system);
  alignas(256) static unsigned char block[4096];
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0), KREL_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(Krel_Memory_Setup(block, 4096, nullptr, nullptr, nullptr, 0), KREL_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, testAlloc, testRealloc, testFree, 0), KREL_ERR_ALREADY_INITIALIZED);
  // A length of 1000 would otherwise give KREL_ERR_INVALID_PARAM; this answer shows that the check
  // for a living system comes first.
  EXPECT_EQ(Krel_Memory_Setup(block, 1000, nullptr, nullptr, nullptr, 0), KREL_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(Krel_System_Create(nullptr), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelEntry, SixteenSystemsAndTheFreedIndexComesBack) {
  for (int i = 0; i < 16; ++i) {
    SystemI *system = nullptr;
    ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
    EXPECT_EQ(system->index(), i);
    mSystems.push_back(system);
  }
  // Starts non-null so that the check after the failed seventeenth create proves that it writes
  // null.
  SystemI *extra = reinterpret_cast<SystemI *>(1);
  EXPECT_EQ(Krel_System_Create(&extra), KREL_ERR_MEMORY);
  EXPECT_EQ(extra, nullptr);
  SystemI *found = nullptr;
  ASSERT_EQ(SystemI::getInstance(3, &found), KREL_OK);
  EXPECT_EQ(found, mSystems[3]);
  ASSERT_EQ(SystemI::validate(mSystems[3], &found), KREL_OK);
  mSystems[3]->release();
  EXPECT_EQ(SystemI::validate(mSystems[3], &found), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(SystemI::validate(nullptr, &found), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(SystemI::getInstance(3, &found), KREL_ERR_INVALID_PARAM);
  // Index 3 is the one free slot, so the new system must take it. Writing into mSystems[3] also
  // replaces the released pointer, which TearDown would otherwise release again.
  ASSERT_EQ(Krel_System_Create(&mSystems[3]), KREL_OK);
  EXPECT_EQ(mSystems[3]->index(), 3);
}

}  // namespace
}  // namespace Krel
