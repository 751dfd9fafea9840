// GL fences over GL_APPLE_sync (the shim over ES 3 sync objects): a fence
// answers pending until the GPU passes it, a wait flushes first, sync
// objects are deleted once, and the handle keeps the pointer whole.
#include "render/gl/FenceManager.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class GlFenceTest : public GlFixture {};

TEST(GlFenceHandle, KeepsTheSyncPointerWhole) {
  const UPInt high = sizeof(void*) == 8 ? UPInt(0x7F12345678ull) : UPInt(0x12345678u);
  GLsync sync = reinterpret_cast<GLsync>(high);
  EXPECT_EQ(FenceManager::ToSync(FenceManager::FromSync(sync)), sync);
  EXPECT_EQ(FenceManager::FromSync(sync), UInt64(high));
}

TEST_F(GlFenceTest, WaitFlushesAndPassesTheFence) {
  RecordingGL recorder(mGL);
  if (!recorder.EnableAppleSyncShim()) GTEST_SKIP() << "no ES 3 sync objects for the shim";
  FenceManager* fences = HeapNew<FenceManager>(Memory::GetGlobalHeap(), recorder.GetTable(), nullptr);
  fences->BeginFrame();
  Clear(0.2f, 0.4f, 0.6f, 1.0f);
  Fence* fence = fences->InsertFence();
  ASSERT_NE(fence, nullptr);
  ASSERT_TRUE(fence->HasSync());
  EXPECT_EQ(recorder.CountOf(FunctionId::FenceSyncAPPLE), 1u);
  EXPECT_EQ(recorder.CallsOf(FunctionId::FenceSyncAPPLE)[0].Args[0], 0x9117u);
  recorder.ClearCalls();
  fence->IsPending();
  fence->IsPending();
  EXPECT_EQ(recorder.CountOf(FunctionId::Flush), 0u);  // polling does not flush
  ASSERT_EQ(recorder.CountOf(FunctionId::GetSyncivAPPLE), 2u);
  EXPECT_EQ(recorder.CallsOf(FunctionId::GetSyncivAPPLE)[0].Args[1], 0x9114u);
  fence->WaitFence();
  ASSERT_EQ(recorder.GetCalls().size(), 4u);
  EXPECT_EQ(recorder.GetCalls()[2].Id, FunctionId::Flush);
  EXPECT_EQ(recorder.GetCalls()[3].Id, FunctionId::ClientWaitSyncAPPLE);
  EXPECT_EQ(recorder.GetCalls()[3].Args[2], ~UInt64(0));
  EXPECT_FALSE(fence->IsPending());
  EXPECT_FALSE(fence->IsPending());
  fence->Release();
  recorder.ClearCalls();
  fences->EndFrame();  // closing fence 2
  mGL.Finish();
  fences->BeginFrame();
  fences->EndFrame();  // closing fence 3; the first frame has retired
  EXPECT_LE(fences->GetFrameCount(), 1u);
  EXPECT_GE(recorder.CountOf(FunctionId::DeleteSyncAPPLE), 2u);
  HeapDelete(fences);
  // Every sync object made is deleted exactly once.
  EXPECT_EQ(recorder.CountOf(FunctionId::DeleteSyncAPPLE), 1u + recorder.CountOf(FunctionId::FenceSyncAPPLE));
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
