// The render thread as the movie sees it: counted tasks posted to run on
// the render thread, and the render services that live there.
//
// A RenderThreadTask is {interface, count}; the queue adds a reference when
// a task is posted and releases it on the render thread after Execute (or
// when a shut-down queue drops the task unrun). PostTask may be called from
// any thread; Execute runs on the render thread, or at once on the posting
// thread when the render thread runs unthreaded.
#ifndef AMBREL_RENDER_RENDERTHREADQUEUE_H
#define AMBREL_RENDER_RENDERTHREADQUEUE_H

#include "kernel/RefCount.h"
#include "kernel/Thread.h"

namespace Ambrel {
namespace Render {

class TextureManagerBase;
class HALBase;
class TreeDrawer;

class RenderThreadTask : public RefCounted {
 public:
  // Runs on the render thread (or on the poster in single-threaded mode).
  virtual void Execute() = 0;
};

// What the render thread owns, for code that draws from it. Null and 0
// until the renderer and HAL exist.
struct RenderServices {
  TextureManagerBase* pTextureManager = nullptr;  // the HAL's texture manager
  HALBase* pHAL = nullptr;
  TreeDrawer* pRenderer = nullptr;  // the renderer, drawing the images' trees
  ThreadId RenderThreadId = 0;  // the id the HAL was initialised with
};

class RenderThreadQueue {
 public:
  virtual ~RenderThreadQueue() {}
  // task: a live task; the queue takes its own reference, the caller keeps
  // its one. false (no reference kept, nothing run) when the queue is shut
  // down or task is null.
  virtual bool PostTask(RenderThreadTask* task) = 0;
  // Fills every field of servicesOut; no references are handed over.
  virtual void GetRenderServices(RenderServices* servicesOut) = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_RENDERTHREADQUEUE_H
