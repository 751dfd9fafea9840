/*
 * Implements the fence operations as direct calls through the GL function table, which must be set
 * before any of them runs.
 */
#include "render/gl/FenceManager.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {
const GLenum kSyncStatus = 0x9114;            // GL_SYNC_STATUS_APPLE
const GLenum kUnsignaled = 0x9118;            // GL_UNSIGNALED_APPLE
const GLenum kSyncGpuCommandsComplete = 0x9117;
const GLuint64 kTimeoutIgnored = ~GLuint64(0);
}  // namespace

void FenceManager::Flush() { mpGL->Flush(); }

bool FenceManager::IsPending(UInt32 kind, UInt64 handle) const {
  (void)kind;
  // Zero is not the unsignaled value, so a query that writes nothing counts as not pending.
  GLint status = 0;
  GLsizei length = 0;
  mpGL->GetSyncivAPPLE(ToSync(handle), kSyncStatus, 1, &length, &status);
  return GLenum(status) == kUnsignaled;
}

void FenceManager::WaitFence(UInt32 kind, UInt64 handle) const {
  (void)kind;
  mpGL->Flush();
  // The flush above stands in for the flush flag, hence flags 0.
  mpGL->ClientWaitSyncAPPLE(ToSync(handle), 0, kTimeoutIgnored);
}

bool FenceManager::CreateSync(UInt64* handleOut) {
  GLsync sync = mpGL->FenceSyncAPPLE(kSyncGpuCommandsComplete, 0);
  // On failure handleOut is left untouched.
  if (!sync) return false;
  *handleOut = FromSync(sync);
  return true;
}

void FenceManager::DeleteSync(UInt64 handle) { mpGL->DeleteSyncAPPLE(ToSync(handle)); }

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
