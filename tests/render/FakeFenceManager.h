// A fence device for tests: the GPU has passed every sync object up to
// Passed, waiting passes the one waited for, and every query and deletion
// is checked against the live sync objects.
#ifndef AMBREL_TESTS_RENDER_FAKEFENCEMANAGER_H
#define AMBREL_TESTS_RENDER_FAKEFENCEMANAGER_H

#include "render/Fence.h"

#include <gtest/gtest.h>

#include <set>

namespace Ambrel {
namespace Render {

class FakeFenceManager : public FenceManager {
 public:
  // Sync handles start above 32 bits: the whole value must come back.
  static constexpr UInt64 kBase = UInt64(1) << 40;

  ~FakeFenceManager() override { Shutdown(); }
  void Flush() override { ++Flushes; }
  bool IsPending(UInt32, UInt64 handle) const override {
    EXPECT_TRUE(Live.count(handle)) << "query of a deleted sync";
    return handle > Passed;
  }
  void WaitFence(UInt32, UInt64 handle) const override {
    const_cast<FakeFenceManager*>(this)->Flush();
    if (Passed < handle) const_cast<FakeFenceManager*>(this)->Passed = handle;
  }
  bool CreateSync(UInt64* handleOut) override {
    *handleOut = kBase + ++Created;
    Live.insert(*handleOut);
    return true;
  }
  void DeleteSync(UInt64 handle) override {
    EXPECT_EQ(Live.erase(handle), 1u) << "sync deleted twice";
    ++Deleted;
  }

  UInt64 Passed = 0;
  UInt64 Created = 0;
  UInt64 Deleted = 0;
  UInt32 Flushes = 0;
  std::set<UInt64> Live;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_FAKEFENCEMANAGER_H
