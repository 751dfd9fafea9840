/*
 * Drives fences and frames through a fake device, where a case sets Passed to say how far the GPU
 * has come. Syncs are numbered from kBase + 1 in order of creation, and EndFrame adds a closing
 * one, so the expected counts follow from the calls. A sync goes away when its frame retires, even
 * if a caller still holds the fence.
 */
#include "render/Fence.h"

#include "tests/render/FakeFenceManager.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

const UInt64 kBase = FakeFenceManager::kBase;

TEST(Fence, PendingUntilTheDevicePassesIt) {
  FakeFenceManager m;
  m.BeginFrame();
  Fence* a = m.InsertFence();
  Fence* b = m.InsertFence();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(b->IsLaterThan(*a));
  EXPECT_FALSE(a->IsLaterThan(*b));
  EXPECT_TRUE(a->IsPending());
  EXPECT_TRUE(a->IsPending());
  // Fence a has sync 1 and b has sync 2, so this passes a alone.
  m.Passed = kBase + 1;
  EXPECT_FALSE(a->IsPending());
  EXPECT_TRUE(b->IsPending());
  b->WaitFence();
  EXPECT_EQ(m.Flushes, 1u);
  EXPECT_FALSE(b->IsPending());
  a->Release();
  b->Release();
  m.EndFrame();
}

TEST(Fence, FramesRetireOnceTheirClosingFencePassedDeletingEachSyncOnce) {
  FakeFenceManager m;
  m.BeginFrame();
  Fence* held = m.InsertFence();
  m.EndFrame();  // closing fence is sync 2
  EXPECT_EQ(m.GetFrameCount(), 1u);
  m.BeginFrame();
  m.EndFrame();  // sync 3
  EXPECT_EQ(m.GetFrameCount(), 2u);
  m.Passed = kBase + 2;
  m.BeginFrame();
  m.EndFrame();  // sync 4; the first frame retires
  EXPECT_EQ(m.GetFrameCount(), 2u);
  // Syncs 1 and 2 belonged to the first frame; 3 and 4 close the two frames still kept.
  EXPECT_EQ(m.Deleted, 2u);
  // The held record lives on and reads as passed without a device query.
  EXPECT_FALSE(held->HasSync());
  EXPECT_FALSE(held->IsPending());
  held->WaitFence();
  EXPECT_EQ(m.Flushes, 0u);
  held->Release();
  EXPECT_EQ(m.Deleted, 2u);
  m.Passed = kBase + 4;
  m.BeginFrame();
  m.EndFrame();
  EXPECT_EQ(m.GetFrameCount(), 1u);
  EXPECT_EQ(m.Deleted, 4u);
}

TEST(Fence, ReleasedFenceDeletesItsSyncWhenTheFrameAlsoLetGo) {
  FakeFenceManager m;
  m.BeginFrame();
  FenceHandle h;
  Fence* f = m.InsertFence();
  h.Set(f);
  f->Release();
  EXPECT_EQ(f->GetRefCount(), 2);  // the handle's and the frame's
  EXPECT_TRUE(h.IsPending());
  // Above every handle, so even the closing fence that EndFrame is about to insert counts as
  // passed.
  m.Passed = ~UInt64(0);
  m.EndFrame();  // retires at once: every sync deleted
  EXPECT_EQ(m.Deleted, m.Created);
  EXPECT_FALSE(h.IsPending());
  h.Clear();
  EXPECT_FALSE(h.HasFence);
}

TEST(Fence, PoolsGrowPastOneChunk) {
  FakeFenceManager m;
  m.BeginFrame();
  Fence* fences[300];
  for (Fence*& f : fences) {
    f = m.InsertFence();
    ASSERT_NE(f, nullptr);
  }
  // The order must also hold where one chunk ends and the next begins.
  for (int i = 1; i < 300; ++i) EXPECT_TRUE(fences[i]->IsLaterThan(*fences[i - 1]));
  for (Fence* f : fences) f->Release();
  m.Passed = ~UInt64(0);
  m.EndFrame();
  EXPECT_EQ(m.Live.size(), 0u);
}

}  // namespace
