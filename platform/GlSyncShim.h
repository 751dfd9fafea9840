// GL_APPLE_sync over the ES 3 core sync objects, for the device's GL
// table. The syncs made on a thread since the last one was asked about
// share one core sync object, made and flushed when one of them is first
// asked about (status, wait, IsSync) or at Close, which the device calls
// before each present and before it lets go of the context. The GPU
// finishes commands in order, so a shared sync signals no earlier than
// each of its syncs would have on its own: memory a fence guards is never
// reused early. A driver whose sync creation flushes its queued work
// (llvmpipe) then flushes about once a frame, not once a draw.
//
// Invariants: a shared object lives while one of its syncs does (Refs > 0);
// the open object of a thread (syncs join it) has no core sync yet; one
// with a core sync never becomes open again. Render thread of the context.
#ifndef AMBREL_PLATFORM_GLSYNCSHIM_H
#define AMBREL_PLATFORM_GLSYNCSHIM_H

#include "render/gl/GLFunctions.h"

namespace Ambrel {
namespace Platform {
namespace GlSyncShim {

// Points table's APPLE_sync entries at the shim, which calls core's
// (APPLE-named entries holding the ES 3 functions).
void Route(Render::GL::Functions* table, const Render::GL::Functions& core);
// Makes the calling thread's open shared sync, if there is one, in the
// context current on it.
void Close();
// Shared objects alive, for tests.
unsigned GetLiveCount();

}  // namespace GlSyncShim
}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_GLSYNCSHIM_H
