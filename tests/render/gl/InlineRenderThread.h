// A render thread queue whose thread is the caller's: posted tasks run at
// once, and the render services are those of one HAL.
#ifndef AMBREL_TESTS_RENDER_GL_INLINERENDERTHREAD_H
#define AMBREL_TESTS_RENDER_GL_INLINERENDERTHREAD_H

#include "kernel/Thread.h"
#include "render/HAL.h"
#include "render/RenderThreadQueue.h"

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

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_INLINERENDERTHREAD_H
