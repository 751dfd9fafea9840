// Test support for drawable images: a device without GL whose textures
// keep two pixel copies, the "GPU" one (what render targets hold) and the
// CPU one (what Map shows), so a test sees which copy a step changed; a HAL
// that fills and copies on the GPU copy of the pushed target; and a render
// thread queue that runs posted tasks at once and counts them.
#ifndef AMBREL_TESTS_RENDER_IMAGE_FAKEDRAWABLEDEVICE_H
#define AMBREL_TESTS_RENDER_IMAGE_FAKEDRAWABLEDEVICE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "render/HALBase.h"
#include "render/RenderThreadQueue.h"
#include "render/TextureBase.h"
#include "tests/render/FakeFenceManager.h"

namespace Ambrel {
namespace Render {
namespace Test {

class FakeTextureManager;

class FakeTexture : public TextureBase {
 public:
  FakeTexture(FakeTextureManager* manager, UInt32 format, SizeU size, UInt32 use, ImageBase* image);
  ~FakeTexture() override;
  bool Map(ImageData* data, UInt32, UInt32) override {
    ++Maps;
    if (!data->Initialize(GetFormat(), 1, 1, false)) return false;
    data->SetPlane(0,
                   ImagePlane(GetSize().Width, GetSize().Height, UPInt(GetSize().Width) * 4, Cpu.size(), Cpu.data()));
    return true;
  }
  // Commits the CPU copy.
  bool Unmap() override {
    ++Unmaps;
    Gpu = Cpu;
    return true;
  }
  bool Update() override {
    ++Updates;
    Gpu = Cpu;
    return true;
  }
  bool UpdateRects(const TextureUpdateRect*, UInt32, UInt32) override { return true; }
  bool ReadBack(RenderTarget*) override {
    ++ReadBacks;
    Cpu = Gpu;
    return true;
  }

  // Pixel of a copy as 0xAARRGGBB.
  UInt32 GpuPixel(UInt32 x, UInt32 y) const { return Pixel(Gpu, x, y); }
  UInt32 CpuPixel(UInt32 x, UInt32 y) const { return Pixel(Cpu, x, y); }
  void SetGpuPixel(UInt32 x, UInt32 y, UInt32 argb) {
    ImageData data;
    PixelCursor cursor;
    AtRow(&data, Gpu, y, &cursor);
    PixelAccess::GetSoftware()->SetPixel(cursor, x, argb);
  }

  FakeTextureManager* pOwner;
  std::vector<UInt8> Gpu, Cpu;
  int Maps = 0, Unmaps = 0, Updates = 0, ReadBacks = 0;

 private:
  // A cursor on row y of one copy (described in data).
  void AtRow(ImageData* data, const std::vector<UInt8>& pixels, UInt32 y, PixelCursor* cursorOut) const {
    data->Initialize(GetFormat(), 1, 1, false);
    data->SetPlane(0, ImagePlane(GetSize().Width, GetSize().Height, UPInt(GetSize().Width) * 4, pixels.size(),
                                 const_cast<UInt8*>(pixels.data())));
    PixelAccess::GetSoftware()->Begin(*data, cursorOut);
    PixelAccess::GetSoftware()->SelectRow(cursorOut, y);
  }
  UInt32 Pixel(const std::vector<UInt8>& pixels, UInt32 x, UInt32 y) const {
    ImageData data;
    PixelCursor cursor;
    AtRow(&data, pixels, y, &cursor);
    return PixelAccess::GetSoftware()->GetPixel(cursor, x);
  }
};

class FakeTextureManager : public TextureManagerBase {
 public:
  TextureBase* CreateTexture(UInt32 format, UInt32 levels, SizeU size, UInt32 use, ImageBase* image,
                             const ImageData*) override {
    ++Creates;
    LastSize = size;
    LastUse = use;
    LastLevels = levels;
    return new FakeTexture(this, format, size, use, image);
  }
  UInt32 GetFormatCaps(UInt32) const override { return FormatCaps_Mappable | FormatCaps_Update; }
  // The test thread plays the movie thread, except while the render thread
  // double runs a task.
  bool IsRenderThread() const override { return RenderThread ? GetCurrentThreadId() == RenderThread : OnRenderThread; }

  bool OnRenderThread = false;
  // A real render thread's id, when a test has one.
  ThreadId RenderThread = 0;
  // Textures destroyed off the render thread.
  int OffThreadReleases = 0;
  int Creates = 0;
  SizeU LastSize;
  UInt32 LastUse = 0, LastLevels = 0;
};

inline FakeTexture::FakeTexture(FakeTextureManager* manager, UInt32 format, SizeU size, UInt32 use, ImageBase* image)
    : TextureBase(manager, format, size, 1, use, image),
      pOwner(manager),
      Gpu(size_t(size.Width) * size.Height * 4),
      Cpu(Gpu.size()) {}

inline FakeTexture::~FakeTexture() {
  if (!pOwner->IsRenderThread()) ++pOwner->OffThreadReleases;
}

class FakeDrawableHAL : public HALBase {
 public:
  explicit FakeDrawableHAL(FakeTextureManager* manager) : mpManager(manager) {
    HALInitParams params;
    InitHAL(params);
    mState |= kHAL_Initialized;
  }
  // The GPU forms it draws (create, fill, fillRect); the others then run on
  // the CPU.
  UInt32 GetDrawableCaps(UInt32 command) const override {
    return command == 2 || command == 3 || command == 10 ? HALBase::GetDrawableCaps(command) : 0;
  }
  TextureManagerBase* GetTextureManager() const override { return mpManager; }
  FenceManager* GetFenceManager() override { return &Fences; }
  // As a device's target pool does, the HAL keeps the target it answers
  // (callers add their own reference).
  RenderTarget* createRenderTarget(TextureBase* texture, bool) override {
    if (!texture) return nullptr;
    ++TargetsCreated;
    Targets.push_back(Ptr<RenderTarget>::Adopt(new RenderTarget(kRT_Texture, texture->GetSize(), texture)));
    return Targets.back().Get();
  }
  // Fills the rectangle of the pushed target's GPU copy.
  void FillRect(const RectF& rect, Color color) override {
    ++Fills;
    FakeTexture* texture = GetPushedTexture();
    if (!texture) return;
    const SizeU size = texture->GetSize();
    for (UInt32 y = UInt32(Max(rect.y1, 0.0f)); y < UInt32(Min(rect.y2, float(size.Height))); ++y)
      for (UInt32 x = UInt32(Max(rect.x1, 0.0f)); x < UInt32(Min(rect.x2, float(size.Width))); ++x)
        texture->SetGpuPixel(x, y, color.Raw);
  }
  // Copies source's GPU copy into the pushed target's, top-left aligned.
  void DrawableCopyback(TextureBase* source, const Matrix2D&, const Matrix2D&) override {
    ++Copybacks;
    FakeTexture* dest = GetPushedTexture();
    FakeTexture* from = static_cast<FakeTexture*>(source);
    if (!dest || !from) return;
    const UInt32 w = Min(dest->GetSize().Width, from->GetSize().Width);
    const UInt32 h = Min(dest->GetSize().Height, from->GetSize().Height);
    for (UInt32 y = 0; y < h; ++y)
      for (UInt32 x = 0; x < w; ++x) dest->SetGpuPixel(x, y, from->GpuPixel(x, y));
  }
  void PushRenderTarget(const RectF& rect, RenderTarget* target, UInt32 flags) override {
    ++Pushes;
    HALBase::PushRenderTarget(rect, target, flags);
  }
  FakeTexture* GetPushedTexture() const {
    if (mRTStack.IsEmpty() || !mRTStack.Back().pTarget) return nullptr;
    return static_cast<FakeTexture*>(mRTStack.Back().pTarget->GetTexture());
  }

  FakeFenceManager Fences;
  int Fills = 0, Copybacks = 0, Pushes = 0, TargetsCreated = 0;
  std::vector<Ptr<RenderTarget>> Targets;  // the pool

 private:
  FakeTextureManager* mpManager;
};

// Runs posted tasks at once, as the render thread would, with the texture
// manager told that it is on the render thread meanwhile.
class FakeRenderThread : public RenderThreadQueue {
 public:
  FakeRenderThread(FakeTextureManager* manager, HALBase* hal) : mpManager(manager), mpHAL(hal) {}
  bool PostTask(RenderThreadTask* task) override {
    if (!task) return false;
    ++Posts;
    task->AddRef();
    RunAsRenderThread([task] { task->Execute(); });
    task->Release();
    return true;
  }
  template <typename F>
  void RunAsRenderThread(F f) {
    const bool was = mpManager->OnRenderThread;
    mpManager->OnRenderThread = true;
    f();
    mpManager->OnRenderThread = was;
  }
  void GetRenderServices(RenderServices* servicesOut) override {
    *servicesOut = RenderServices();
    servicesOut->pTextureManager = mpManager;
    servicesOut->pHAL = mpHAL;
  }

  int Posts = 0;

 private:
  FakeTextureManager* mpManager;
  HALBase* mpHAL;
};

// A render thread of its own that runs posted tasks in order.
class ThreadedRenderThread : public RenderThreadQueue {
 public:
  ThreadedRenderThread(FakeTextureManager* manager, HALBase* hal) : mpManager(manager), mpHAL(hal) {
    mThread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [this] { return mId != 0; });
    mpManager->RenderThread = mId;
  }
  ~ThreadedRenderThread() override {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mStop = true;
    }
    mChanged.notify_all();
    mThread.join();
    mpManager->RenderThread = 0;
  }
  bool PostTask(RenderThreadTask* task) override {
    if (!task) return false;
    task->AddRef();
    {
      std::lock_guard<std::mutex> lock(mLock);
      mTasks.push_back(task);
      ++Posts;
    }
    mChanged.notify_all();
    return true;
  }
  void GetRenderServices(RenderServices* servicesOut) override {
    *servicesOut = RenderServices();
    servicesOut->pTextureManager = mpManager;
    servicesOut->pHAL = mpHAL;
    servicesOut->RenderThreadId = mId;
  }
  // Runs f on the render thread later.
  void Post(std::function<void()> f) {
    FunctionTask* task = new FunctionTask;
    task->F = std::move(f);
    PostTask(task);
    task->Release();
  }
  // Runs f on the render thread and waits for it.
  void RunThere(std::function<void()> f) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    Post(std::move(f));
    Post([&done] { done.set_value(); });
    finished.wait();
  }

  int Posts = 0;  // under mLock

 private:
  struct FunctionTask : RenderThreadTask {
    std::function<void()> F;
    void Execute() override { F(); }
  };

  void Run() {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mId = GetCurrentThreadId();
    }
    mChanged.notify_all();
    for (;;) {
      RenderThreadTask* task;
      {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [this] { return mStop || !mTasks.empty(); });
        if (mTasks.empty()) return;
        task = mTasks.front();
        mTasks.pop_front();
      }
      task->Execute();
      task->Release();
    }
  }

  FakeTextureManager* mpManager;
  HALBase* mpHAL;
  std::thread mThread;
  std::mutex mLock;
  std::condition_variable mChanged;
  std::deque<RenderThreadTask*> mTasks;
  ThreadId mId = 0;
  bool mStop = false;
};

}  // namespace Test
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_IMAGE_FAKEDRAWABLEDEVICE_H
