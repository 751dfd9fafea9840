// A render thread queue whose thread is the caller's: posted tasks run at
// once (or, deferred, when the test runs them), and the render services
// are those of one HAL.
#ifndef AMBREL_TESTS_RENDER_GL_INLINERENDERTHREAD_H
#define AMBREL_TESTS_RENDER_GL_INLINERENDERTHREAD_H

#include "kernel/Thread.h"
#include "render/HALBase.h"
#include "render/RenderThreadQueue.h"

#include <vector>

namespace Ambrel {
namespace Render {

class InlineRenderThread : public RenderThreadQueue {
 public:
  explicit InlineRenderThread(HALBase* hal) : mpHAL(hal) {}
  bool PostTask(RenderThreadTask* task) override {
    if (!task) return false;
    task->AddRef();
    task->Execute();
    task->Release();
    return true;
  }
  void GetRenderServices(RenderServices* servicesOut) override {
    *servicesOut = RenderServices();
    servicesOut->pHAL = mpHAL;
    servicesOut->pTextureManager = mpHAL->GetTextureManager();
    servicesOut->RenderThreadId = GetCurrentThreadId();
  }

 private:
  HALBase* mpHAL;
};

// Keeps posted tasks until the test, as the render thread, runs them.
class DeferredRenderThread : public InlineRenderThread {
 public:
  using InlineRenderThread::InlineRenderThread;
  bool PostTask(RenderThreadTask* task) override {
    if (!task) return false;
    Tasks.push_back(Ptr<RenderThreadTask>(task));
    return true;
  }
  void RunTasks() {
    for (Ptr<RenderThreadTask>& t : Tasks) t->Execute();
    Tasks.clear();
  }
  std::vector<Ptr<RenderThreadTask>> Tasks;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_INLINERENDERTHREAD_H
