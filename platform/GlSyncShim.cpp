/*
 * Lets many FenceSync calls share one reference-counted Shared, whose pointer serves as their
 * GLsync, and puts off the driver's fence until it matters. FenceSync joins the thread's tOpen or
 * starts one; a query, a wait or Close runs Make, which issues the fence and ends the group.
 * DeleteSync frees the group with its last handle. Route has to come first, because Make calls
 * through sCore.
 */
#include "platform/GlSyncShim.h"

#include "kernel/Heap.h"

#include <pthread.h>

#include <atomic>

namespace Ambrel {
namespace Platform {
namespace GlSyncShim {

namespace {

using Render::GL::Functions;

constexpr GLenum kGpuCommandsComplete = 0x9117;

struct Shared {
  GLsync Core;  // null while open
  UInt32 Refs;
};

// The core entries, the same for every context (EGL dispatches them);
// written under sCoreLock.
Functions sCore;
pthread_mutex_t sCoreLock = PTHREAD_MUTEX_INITIALIZER;
// Per thread, so joining takes no lock; Make's assertion therefore needs the first query on the
// thread that made the sync.
thread_local Shared* tOpen = nullptr;
std::atomic<unsigned> sLive{0};

Shared* Of(GLsync sync) { return reinterpret_cast<Shared*>(sync); }

void Make(Shared* shared) {
  AMB_ASSERT(shared->Refs > 0);
  if (shared->Core) return;
  AMB_ASSERT(shared == tOpen);
  shared->Core = sCore.FenceSyncAPPLE(kGpuCommandsComplete, 0);
  // An unflushed fence could stay in the client's command queue, and a wait on it might never end.
  sCore.Flush();
  // Later fences guard later commands, so joining this one would let them signal too early.
  if (tOpen == shared) tOpen = nullptr;
}

GLsync GL_APIENTRY FenceSync(GLenum condition, GLbitfield flags) {
  // The core answers a bad argument with its error and no sync.
  if (condition != kGpuCommandsComplete || flags != 0) return sCore.FenceSyncAPPLE(condition, flags);
  if (!tOpen) {
    void* p = Memory::GetGlobalHeap()->Alloc(sizeof(Shared));
    if (!p) return nullptr;
    tOpen = ::new (p) Shared{nullptr, 0};
    sLive.fetch_add(1);
  }
  // Three calls in a row return the same pointer and leave Refs at 3, so three deletes are needed.
  ++tOpen->Refs;
  return reinterpret_cast<GLsync>(tOpen);
}

GLboolean GL_APIENTRY IsSync(GLsync sync) {
  if (!sync) return GL_FALSE;
  Make(Of(sync));
  return sCore.IsSyncAPPLE(Of(sync)->Core);
}

void GL_APIENTRY DeleteSync(GLsync sync) {
  if (!sync) return;
  Shared* shared = Of(sync);
  AMB_ASSERT(shared->Refs > 0);
  if (--shared->Refs != 0) return;
  if (shared->Core) sCore.DeleteSyncAPPLE(shared->Core);
  // Otherwise the next FenceSync would count up a freed object.
  if (tOpen == shared) tOpen = nullptr;
  Memory::Free(shared);
  sLive.fetch_sub(1);
}

GLenum GL_APIENTRY ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  if (!sync) return sCore.ClientWaitSyncAPPLE(nullptr, flags, timeout);
  Make(Of(sync));
  return sCore.ClientWaitSyncAPPLE(Of(sync)->Core, flags, timeout);
}

void GL_APIENTRY WaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  if (!sync) return sCore.WaitSyncAPPLE(nullptr, flags, timeout);
  Make(Of(sync));
  sCore.WaitSyncAPPLE(Of(sync)->Core, flags, timeout);
}

void GL_APIENTRY GetSynciv(GLsync sync, GLenum name, GLsizei count, GLsizei* length, GLint* values) {
  if (!sync) return sCore.GetSyncivAPPLE(nullptr, name, count, length, values);
  Make(Of(sync));
  sCore.GetSyncivAPPLE(Of(sync)->Core, name, count, length, values);
}

}  // namespace

// core must hold the driver's functions: passing a table already routed would make the shim call
// itself.
void Route(Functions* table, const Functions& core) {
  pthread_mutex_lock(&sCoreLock);
  sCore = core;
  pthread_mutex_unlock(&sCoreLock);
  table->FenceSyncAPPLE = FenceSync;
  table->IsSyncAPPLE = IsSync;
  table->DeleteSyncAPPLE = DeleteSync;
  table->ClientWaitSyncAPPLE = ClientWaitSync;
  table->WaitSyncAPPLE = WaitSync;
  table->GetSyncivAPPLE = GetSynciv;
  table->GetInteger64vAPPLE = core.GetInteger64vAPPLE;
}

void Close() {
  if (tOpen) Make(tOpen);
}

unsigned GetLiveCount() { return sLive.load(); }

}  // namespace GlSyncShim
}  // namespace Platform
}  // namespace Ambrel
