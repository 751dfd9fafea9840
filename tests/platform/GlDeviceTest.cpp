// The headless GL device: clears read back at every corner, framebuffer
// sizes, the context held by one thread only, frames drawn from a movie's
// render tree, and the GL HAL the device makes over its framebuffer.
// Skipped where no EGL display can be made.
#include "platform/DeviceImpl.h"
#include "platform/FrameDrawer.h"
#include "platform/GlSyncShim.h"
#include "platform/PlayerRenderThread.h"
#include "render/Context.h"
#include "render/GradientData.h"
#include "render/NodeRef.h"
#include "render/RenderTarget.h"
#include "render/gl/HAL.h"
#include "render/gl/RenderTargetData.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/render/gl/SyncAndMapping.h"
#include "tests/support/HeadlessGl.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <dirent.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace Ambrel {
namespace Platform {
namespace {

struct Rgba {
  int R, G, B, A;
};

class GlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewConfig config;
    config.Width = 37;
    config.Height = 23;
    config.Headless = true;
    if (!Device.Init(config)) {
      const std::string reason = Log.Texts.empty() ? "no reason logged" : Log.Texts.back();
      if (IsMissingGlDriver(reason)) {
        GTEST_SKIP() << "no headless OpenGL ES 2: " << reason;
      }
      FAIL() << "Init failed: " << reason;
    }
    Device.SetReadbackEnabled(true);
    RecordProperty("context", Device.GetContextKind());
    RecordProperty("color_format", int(Device.GetColorFormat()));
    RecordProperty("depth_format", int(Device.GetDepthStencilFormat()));
    // Colour buffers narrower than 8 bits round the channels.
    Tolerance = Device.GetColorFormat() == GL_RGBA8_OES ? 0 : 17;
  }
  void TearDown() override {
    Device.Shutdown();
    EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
  }

  bool DrawClear(Render::Color color) {
    return Device.BeginFrame() && Device.DrawFrame(color) && Device.Present();
  }
  std::vector<UInt8> Read(SInt32* widthOut, SInt32* heightOut) {
    std::vector<UInt8> pixels(UPInt(Device.GetWidth()) * Device.GetHeight() * 4);
    if (!Device.ReadPixels(pixels.data(), pixels.size(), widthOut, heightOut)) pixels.clear();
    return pixels;
  }
  static Rgba At(const std::vector<UInt8>& pixels, SInt32 width, SInt32 x, SInt32 y) {
    const UInt8* p = &pixels[(UPInt(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void ExpectEverywhere(const std::vector<UInt8>& pixels, SInt32 width, SInt32 height,
                        Render::Color color) {
    if (pixels.size() != UPInt(width) * height * 4 || pixels.empty()) {
      ADD_FAILURE() << "no " << width << "x" << height << " frame read back";
      return;
    }
    const SInt32 xs[3] = {0, width / 2, width - 1};
    const SInt32 ys[3] = {0, height / 2, height - 1};
    for (SInt32 x : xs) {
      for (SInt32 y : ys) {
        const Rgba got = At(pixels, width, x, y);
        EXPECT_NEAR(got.R, color.GetRed(), Tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.G, color.GetGreen(), Tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.B, color.GetBlue(), Tolerance) << "at " << x << "," << y;
      }
    }
  }

  void ExpectFrame(Render::Color color) {
    SInt32 width = 0, height = 0;
    const std::vector<UInt8> pixels = Read(&width, &height);
    ExpectEverywhere(pixels, width, height, color);
  }

  RecordingLog Log;
  GlobalLogScope LogScope{&Log};
  DeviceImpl Device;
  int Tolerance = 0;
};

TEST_F(GlDeviceTest, ClearsToTheBackgroundAtEveryCorner) {
  ASSERT_TRUE(Device.MakeCurrent());
  const UInt32 colors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF336699u, 0xFFFFFFFFu,
                           0xFF000000u};
  for (UInt32 raw : colors) {
    SCOPED_TRACE(testing::Message() << std::hex << raw);
    ASSERT_TRUE(DrawClear(Render::Color(raw)));
    SInt32 width = 0, height = 0;
    const std::vector<UInt8> pixels = Read(&width, &height);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    ExpectEverywhere(pixels, width, height, Render::Color(raw));
  }
  EXPECT_EQ(Device.GetPresentedCount(), 6u);
  Device.ReleaseCurrent();
}

TEST_F(GlDeviceTest, ReadsBackTheTopRowFirst) {
  ASSERT_TRUE(Device.MakeCurrent());
  ASSERT_TRUE(Device.BeginFrame());
  ASSERT_TRUE(Device.DrawFrame(Render::Color(0xFF0000FFu)));
  // GL's y runs upwards: the scissor box at y 0 is the bottom row.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, Device.GetWidth(), 1);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(Device.Present());
  SInt32 width = 0, height = 0;
  const std::vector<UInt8> pixels = Read(&width, &height);
  ASSERT_EQ(pixels.size(), UPInt(width) * height * 4);
  for (SInt32 x : {0, width - 1}) {
    EXPECT_EQ(At(pixels, width, x, 0).B, 255);
    EXPECT_EQ(At(pixels, width, x, height - 2).B, 255);
    EXPECT_EQ(At(pixels, width, x, height - 1).R, 255);
    EXPECT_EQ(At(pixels, width, x, height - 1).B, 0);
  }
  Device.ReleaseCurrent();
}

TEST_F(GlDeviceTest, ReadPixelsNeedsAReadBackFrameAndRoom) {
  SInt32 width = -1, height = -1;
  UInt8 pixel[4];
  EXPECT_FALSE(Device.ReadPixels(pixel, sizeof(pixel), &width, &height));
  EXPECT_EQ(width, 0);
  ASSERT_TRUE(Device.MakeCurrent());
  Device.SetReadbackEnabled(false);
  ASSERT_TRUE(DrawClear(Render::Color(0xFF123456u)));
  EXPECT_FALSE(Device.ReadPixels(pixel, sizeof(pixel), &width, &height));
  Device.SetReadbackEnabled(true);
  ASSERT_TRUE(DrawClear(Render::Color(0xFF123456u)));
  // Too small a buffer: refused, the size still told.
  EXPECT_FALSE(Device.ReadPixels(pixel, sizeof(pixel), &width, &height));
  EXPECT_EQ(width, 37);
  EXPECT_EQ(height, 23);
  Device.ReleaseCurrent();
  // The copy outlives the context being held.
  EXPECT_FALSE(Read(&width, &height).empty());
}

TEST_F(GlDeviceTest, ResizeSetsTheFramebufferSizeAndRejectsBadSizes) {
  ASSERT_TRUE(Device.MakeCurrent());
  const SInt32 sizes[][2] = {{1, 1}, {5, 3}, {320, 200}, {2, 480}};
  for (const auto& size : sizes) {
    ASSERT_TRUE(Device.Resize(size[0], size[1]));
    ASSERT_TRUE(DrawClear(Render::Color(0xFF804020u)));
    SInt32 width = 0, height = 0;
    const std::vector<UInt8> pixels = Read(&width, &height);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(width, size[0]);
    EXPECT_EQ(height, size[1]);
    ExpectEverywhere(pixels, width, height, Render::Color(0xFF804020u));
  }
  const SInt32 bad[][2] = {{0, 10}, {10, 0}, {-4, 4}, {ViewConfig::kMaxSide + 1, 4}};
  for (const auto& size : bad) {
    EXPECT_FALSE(Device.Resize(size[0], size[1]));
    EXPECT_EQ(Device.GetWidth(), 2);
    EXPECT_EQ(Device.GetHeight(), 480);
  }
  Device.ReleaseCurrent();
}

TEST_F(GlDeviceTest, InitRejectsBadViewSizes) {
  // Sides below 1 are logged; sides beyond the largest surface are refused
  // unlogged, with the limit left to read.
  struct Case {
    SInt32 Width, Height;
    bool Logged;
  };
  const Case cases[] = {{0, 1, true}, {1, -1, true}, {ViewConfig::kMaxSide + 1, 1, false}, {1, 1000000, false}};
  for (const Case& c : cases) {
    DeviceImpl other;
    ViewConfig config;
    config.Width = c.Width;
    config.Height = c.Height;
    config.Headless = true;
    Log.Texts.clear();
    EXPECT_FALSE(other.Init(config));
    if (c.Logged) {
      ASSERT_FALSE(Log.Texts.empty());
      EXPECT_NE(Log.Texts.back().find("outside"), std::string::npos);
    } else {
      EXPECT_TRUE(Log.Texts.empty()) << Log.Texts.back();
      EXPECT_GT(other.GetMaxSide(), 0);
      EXPECT_LE(other.GetMaxSide(), ViewConfig::kMaxSide);
      EXPECT_LT(other.GetMaxSide(), std::max(c.Width, c.Height));
    }
  }
}

TEST_F(GlDeviceTest, FrameStepsNeedTheContextOnTheCaller) {
  EXPECT_FALSE(Device.IsCurrentOnCaller());
  EXPECT_FALSE(Device.BeginFrame());
  EXPECT_FALSE(Device.DrawFrame(Render::Color(0xFF000000u)));
  EXPECT_FALSE(Device.Present());
  EXPECT_FALSE(Device.Resize(8, 8));
  EXPECT_EQ(Device.GetPresentedCount(), 0u);
  ASSERT_FALSE(Log.Texts.empty());
  EXPECT_NE(Log.Texts.back().find("without the context current"), std::string::npos);
}

// Runs one step of a test on the render thread.
struct RenderStep {
  DeviceImpl* pDevice;
  int Step;
  bool* pResult;
};

void RunRenderStep(const void* argBytes, UPInt) {
  const RenderStep& s = *static_cast<const RenderStep*>(argBytes);
  switch (s.Step) {
    case 0:
      *s.pResult = s.pDevice->MakeCurrent();
      break;
    case 1:
      *s.pResult = s.pDevice->BeginFrame() && s.pDevice->DrawFrame(Render::Color(0xFF2040C0u)) &&
                   s.pDevice->Present();
      break;
    case 3:
      // Frames cannot be begun once the graphics are gone.
      *s.pResult = s.pDevice->ShutdownGraphics() && !s.pDevice->BeginFrame();
      break;
    default:
      s.pDevice->ReleaseCurrent();
      *s.pResult = !s.pDevice->IsCurrentOnCaller();
      break;
  }
}

// Runs the steps in order on a new render thread, each expected to
// succeed; the thread's id (0 when it did not start).
ThreadId RunStepsOnARenderThread(DeviceImpl* device, std::initializer_list<int> steps) {
  PlayerRenderThread* thread = new PlayerRenderThread;
  if (!thread->StartThread(false)) {
    ADD_FAILURE() << "no render thread";
    thread->Release();
    return 0;
  }
  for (int step : steps) {
    bool result = false;
    RenderStep s{device, step, &result};
    EXPECT_TRUE(thread->PushFunction(RunRenderStep, &s, sizeof(s)) && thread->WaitForCommands(60000));
    EXPECT_TRUE(result) << "step " << step;
  }
  const ThreadId id = thread->GetRenderThreadId();
  thread->Shutdown();
  thread->Release();
  return id;
}

TEST_F(GlDeviceTest, ContextIsCurrentOnlyOnTheRenderThread) {
  PlayerRenderThread* thread = new PlayerRenderThread;
  ASSERT_TRUE(thread->StartThread(false));
  bool results[3] = {false, false, false};
  auto run = [&](int step) {
    RenderStep s{&Device, step, &results[step]};
    ASSERT_TRUE(thread->PushFunction(RunRenderStep, &s, sizeof(s)));
    ASSERT_TRUE(thread->WaitForCommands(10000));
  };
  run(0);
  EXPECT_TRUE(results[0]);
  // Held by the render thread: this thread can neither take nor use it.
  EXPECT_FALSE(Device.MakeCurrent());
  EXPECT_FALSE(Device.BeginFrame());
  run(1);
  EXPECT_TRUE(results[1]);
  run(2);
  EXPECT_TRUE(results[2]);
  thread->Shutdown();
  thread->Release();
  ExpectFrame(Render::Color(0xFF2040C0u));
  // Released there, it can be taken here again.
  EXPECT_TRUE(Device.MakeCurrent());
  Device.ReleaseCurrent();
}

// A movie's render tree with a render side attached, its viewport the
// whole of a width x height buffer.
struct MovieTree {
  Render::Context Ctx;
  Render::ContextEntry* pRoot = nullptr;
  Render::DisplayRootHandle* pHandle = nullptr;
  MovieTree(SInt32 width, SInt32 height) {
    pRoot = Render::CreateTreeRootEntry(&Ctx);
    pHandle = pRoot ? Render::DisplayRootHandle::Create(&Ctx, pRoot) : nullptr;
    Render::RootViewport vp;
    vp.BufferWidth = vp.Width = vp.ScissorWidth = width;
    vp.BufferHeight = vp.Height = vp.ScissorHeight = height;
    if (pRoot) Render::RootNodeRef(pRoot).SetViewport(vp);
  }
  ~MovieTree() {
    if (pRoot) pRoot->Release();
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
    Ctx.ReleaseRenderData();
    if (pHandle) pHandle->Release();
  }
};

TEST_F(GlDeviceTest, MovieFrameShowsTheCapturedBackground) {
  MovieTree tree(Device.GetWidth(), Device.GetHeight());
  ASSERT_TRUE(tree.pHandle);
  ASSERT_TRUE(Device.MakeCurrent());
  // Nothing captured yet: opaque black.
  ASSERT_TRUE(DrawMovieFrame(&Device, tree.pHandle));
  ExpectFrame(Render::Color(0xFF000000u));

  Render::RootNodeRef root(tree.pRoot);
  ASSERT_TRUE(root.SetBackgroundColor(Render::Color(0xFF336699u)));
  ASSERT_TRUE(tree.Ctx.Capture());
  ASSERT_TRUE(DrawMovieFrame(&Device, tree.pHandle));
  EXPECT_EQ(GetDisplayedBackground(tree.pHandle), Render::Color(0xFF336699u));
  ExpectFrame(Render::Color(0xFF336699u));

  // A change not yet captured is not shown; two captures show the newest.
  ASSERT_TRUE(root.SetBackgroundColor(Render::Color(0xFFFF0000u)));
  ASSERT_TRUE(DrawMovieFrame(&Device, tree.pHandle));
  ExpectFrame(Render::Color(0xFF336699u));
  ASSERT_TRUE(tree.Ctx.Capture());
  ASSERT_TRUE(root.SetBackgroundColor(Render::Color(0xFF00C000u)));
  ASSERT_TRUE(tree.Ctx.Capture());
  ASSERT_TRUE(DrawMovieFrame(&Device, tree.pHandle));
  ExpectFrame(Render::Color(0xFF00C000u));
  Device.ReleaseCurrent();
}

TEST_F(GlDeviceTest, MovieFrameDrawsTheTreesShapesWhereTheyArePlaced) {
  MovieTree tree(Device.GetWidth(), Device.GetHeight());
  ASSERT_TRUE(tree.pHandle);
  ASSERT_TRUE(Render::RootNodeRef(tree.pRoot).SetBackgroundColor(Render::Color(0xFFFFFFFFu)));
  // A red rectangle from (4, 3) to (14, 9), placed 10 to the right.
  Ptr<Render::DrawingMeshProvider> provider =
      Ptr<Render::DrawingMeshProvider>::Adopt(new Render::DrawingMeshProvider());
  Render::ShapeDataWriter* w = provider->GetDrawing();
  Render::FillStyle fill;
  fill.Color = 0xFFFF0000u;
  ASSERT_TRUE(w->AddFillStyle(fill));
  ASSERT_TRUE(w->StartPath(1, 0, 0) && w->MoveTo(4, 3) && w->LineTo(14, 3) && w->LineTo(14, 9) && w->LineTo(4, 9) &&
              w->LineTo(4, 3) && w->EndPath());
  provider->EndDrawing();
  Render::ContextEntry* shape = tree.Ctx.CreateEntry(new (tree.Ctx.GetHeap()) Render::ShapeNodeData);
  ASSERT_NE(shape, nullptr);
  ASSERT_TRUE(Render::ShapeNodeRef(shape).SetMeshProvider(provider.Get()));
  ASSERT_TRUE(Render::NodeRef(shape).SetMatrix(Render::Matrix2D(1, 0, 0, 1, 10, 0)));
  ASSERT_TRUE(Render::ContainerNodeRef(tree.pRoot).Insert(0, shape));
  shape->Release();
  ASSERT_TRUE(tree.Ctx.Capture());
  ASSERT_TRUE(Device.MakeCurrent());
  ASSERT_TRUE(DrawMovieFrame(&Device, tree.pHandle));
  SInt32 width = 0, height = 0;
  const std::vector<UInt8> pixels = Read(&width, &height);
  ASSERT_EQ(pixels.size(), UPInt(width) * height * 4);
  struct Probe {
    SInt32 X, Y;
    bool Red;
  };
  const Probe probes[] = {{19, 5, true}, {15, 4, true}, {23, 8, true}, {9, 5, false}, {13, 5, false},
                          {25, 5, false}, {19, 1, false}, {19, 10, false}};
  for (const Probe& p : probes) {
    const Rgba got = At(pixels, width, p.X, p.Y);
    EXPECT_EQ(got.R, 255) << "at " << p.X << "," << p.Y;
    EXPECT_NEAR(got.G, p.Red ? 0 : 255, Tolerance) << "at " << p.X << "," << p.Y;
    EXPECT_NEAR(got.B, p.Red ? 0 : 255, Tolerance) << "at " << p.X << "," << p.Y;
  }
  Device.ReleaseCurrent();
}

TEST_F(GlDeviceTest, MovieFrameIsNotDrawnOnceTheTreeShutsDown) {
  MovieTree tree(Device.GetWidth(), Device.GetHeight());
  ASSERT_TRUE(tree.pHandle);
  ASSERT_TRUE(Device.MakeCurrent());
  ASSERT_TRUE(DrawMovieFrame(&Device, tree.pHandle));
  tree.Ctx.Shutdown(false);
  EXPECT_FALSE(DrawMovieFrame(&Device, tree.pHandle));
  EXPECT_EQ(Device.GetPresentedCount(), 1u);
  EXPECT_FALSE(DrawMovieFrame(&Device, nullptr));
  Device.ReleaseCurrent();
}

// HAL - set-up over the device's framebuffer, threads, teardown

ViewConfig SmallHeadlessView() {
  ViewConfig config;
  config.Width = 8;
  config.Height = 8;
  config.Headless = true;
  return config;
}

// Records the HAL's events with what the GL context held at the time.
class HALEvents : public Render::HALListener {
 public:
  explicit HALEvents(const DeviceImpl* device) : mpDevice(device) {}
  void OnHALEvent(Render::HALBase*, UInt32 code) override {
    Codes.push_back(code);
    FramebufferAlive.push_back(mpDevice->IsCurrentOnCaller() && glIsFramebuffer(mpDevice->GetFramebuffer()));
    Threads.push_back(GetCurrentThreadId());
  }
  std::vector<UInt32> Codes;
  std::vector<bool> FramebufferAlive;
  std::vector<ThreadId> Threads;

 private:
  const DeviceImpl* mpDevice;
};

TEST_F(GlDeviceTest, FirstMakeCurrentInitialisesTheHALWithTheDriversCaps) {
  Render::GL::HAL* hal = Device.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  EXPECT_EQ(Device.GetHAL(), hal);
  EXPECT_EQ(hal->GetOpaque(), &Device);
  EXPECT_FALSE(hal->IsInitialized());
  ASSERT_TRUE(Device.MakeCurrent());
  ASSERT_TRUE(hal->IsInitialized());
  EXPECT_EQ(hal->GetRenderThreadId(), GetCurrentThreadId());
  EXPECT_EQ(hal->GetConfigFlags(), 1u) << "programs linked on first use";
  GLint vectors = 128;
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
  // By default an ES 3 context's core sync objects and mapping are named
  // as extensions: fences, and meshes in GL buffers. ES 2 has neither.
  const bool core = Render::GL::MissingCoreForms(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "") != 0;
  EXPECT_EQ(hal->GetCaps(), (core ? 0x1043u : 0x3u) | (UInt32(vectors) << 16));
  EXPECT_EQ(hal->GetCaps() >> 16, 4096u) << "llvmpipe's uniform vectors";
  EXPECT_EQ(hal->GetFenceManager() != nullptr, core);
  EXPECT_EQ(hal->GetMeshCache()->GetBufferMode(),
            UInt32(core ? Render::GL::kBufferMode_MapBufferRange : Render::GL::kBufferMode_ClientMemory));
  // Nothing is compiled until a program is asked for; the first one
  // brings the loop test's Blur1D and the six programs a first frame of
  // shapes, texts and bitmaps draws with, and the others wait for theirs.
  Render::GL::ShaderManager& shaders = hal->GetShaderManager();
  EXPECT_EQ(shaders.GetLinkedCount(), 0u);
  EXPECT_EQ(shaders.GetLoopTest(), -1);
  const UInt32 solid = Render::GL::ShaderTables::IndexOfType(Render::GL::ShaderType::Solid);
  ASSERT_NE(shaders.GetStaticShader(Render::GL::ShaderType::Solid), nullptr);
  EXPECT_TRUE(shaders.GetProgram(solid)->IsLinked());
  EXPECT_EQ(shaders.GetLoopTest(), 1);
  for (UInt32 code : {0x8000u, 0x121u, 0x123u, 0x2800u, 0x2802u, 0x1u, 0x2u})
    EXPECT_TRUE(shaders.GetProgram(Render::GL::ShaderTables::IndexOfType(code))->IsLinked()) << std::hex << code;
  EXPECT_EQ(shaders.GetLinkedCount(), 8u);
  ASSERT_NE(shaders.GetStaticShader(Render::GL::ShaderType::Solid + Render::GL::ShaderType::Batch), nullptr);
  EXPECT_EQ(shaders.GetLinkedCount(), 9u);
  EXPECT_NE(hal->GetTextureManager(), nullptr);
  // The default target is the device's framebuffer object, not the
  // context's framebuffer 0.
  const Render::RenderTarget* target = hal->GetDefaultRenderTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetKind(), UInt32(Render::kRT_Default));
  EXPECT_EQ(target->GetBufferSize(), Render::SizeU(37, 23));
  EXPECT_NE(Device.GetFramebuffer(), 0u);
  ASSERT_NE(Render::GL::RenderTargetData::Get(target), nullptr);
  EXPECT_EQ(Render::GL::RenderTargetData::Get(target)->GetFramebuffer(), Device.GetFramebuffer());
  // A resized framebuffer is a new object, which the target then wraps.
  ASSERT_TRUE(Device.Resize(50, 30));
  target = hal->GetDefaultRenderTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetBufferSize(), Render::SizeU(50, 30));
  ASSERT_NE(Render::GL::RenderTargetData::Get(target), nullptr);
  EXPECT_EQ(Render::GL::RenderTargetData::Get(target)->GetFramebuffer(), Device.GetFramebuffer());
  Device.ReleaseCurrent();
}

// The device's table names the ES 3 core sync objects and mapping as the
// extensions the HAL reads, by default, and they run: a fence is made,
// signalled, waited for and deleted; a buffer is mapped, flushed and
// unmapped.
TEST_F(GlDeviceTest, TableNamesTheCoreSyncAndMappingAsExtensions) {
  {
    // A device asked not to: the driver's list, no fences.
    DeviceImpl unnamed;
    ViewConfig config = SmallHeadlessView();
    config.CoreSyncAsExtensions = false;
    ASSERT_TRUE(unnamed.Init(config));
    ASSERT_TRUE(unnamed.MakeCurrent());
    EXPECT_EQ(reinterpret_cast<const char*>(unnamed.GetGLHAL()->GetFunctions()->GetString(GL_EXTENSIONS)),
              std::string(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))));
    EXPECT_EQ(unnamed.GetGLHAL()->GetFenceManager(), nullptr);
    EXPECT_EQ(unnamed.GetGLHAL()->GetMeshCache()->GetBufferMode(), UInt32(Render::GL::kBufferMode_ClientMemory));
    unnamed.ReleaseCurrent();
    unnamed.Shutdown();
  }
  DeviceImpl named;
  ViewConfig config = SmallHeadlessView();
  ASSERT_TRUE(named.Init(config));
  Render::GL::HAL* hal = named.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  ASSERT_TRUE(named.MakeCurrent());
  if (Render::GL::MissingCoreForms(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "") == 0) {
    named.ReleaseCurrent();
    GTEST_SKIP() << "the driver's context is ES 2";
  }
  // llvmpipe's ES 3.2 context has sync objects and mapping in its core:
  // named GL_APPLE_sync, they give the HAL fences, and the mesh cache
  // keeps its meshes in mapped GL buffers.
  GLint vectors = 128;
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
  EXPECT_EQ(hal->GetCaps(), 0x1043u | (UInt32(vectors) << 16));
  EXPECT_NE(hal->GetFenceManager(), nullptr);
  EXPECT_EQ(hal->GetMeshCache()->GetBufferMode(), UInt32(Render::GL::kBufferMode_MapBufferRange));
  const Render::GL::Functions* gl = hal->GetFunctions();
  ASSERT_NE(gl, nullptr);
  const std::string driver = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const std::string answer = reinterpret_cast<const char*>(gl->GetString(GL_EXTENSIONS));
  EXPECT_EQ((" " + driver + " ").find(" GL_APPLE_sync "), std::string::npos);
  EXPECT_EQ(answer.compare(0, driver.size(), driver), 0) << "the driver's list comes first";
  const std::string added = " " + answer.substr(driver.size()) + " ";
  EXPECT_NE(added.find(" GL_APPLE_sync "), std::string::npos) << added;
  for (const char* name : {"GL_EXT_map_buffer_range", "GL_OES_mapbuffer"}) {
    const bool native = (" " + driver + " ").find(std::string(" ") + name + " ") != std::string::npos;
    EXPECT_EQ(added.find(std::string(" ") + name + " ") != std::string::npos, !native) << name;
  }
  EXPECT_EQ(reinterpret_cast<const char*>(gl->GetString(GL_VERSION)),
            std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))));
  EXPECT_NE(gl->FenceSyncAPPLE, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(gl->MapBufferRangeEXT) != nullptr, true);

  ExpectSyncAndMappingRun(*gl);
  named.ReleaseCurrent();
  named.Shutdown();
}

// The core sync functions, counted.
struct CoreSyncCounts {
  int Fences = 0, Deletes = 0, Flushes = 0;
};
CoreSyncCounts gCoreCounts;
Render::GL::Functions gCountedCore;
GLsync GL_APIENTRY CountedFenceSync(GLenum condition, GLbitfield flags) {
  ++gCoreCounts.Fences;
  return gCountedCore.FenceSyncAPPLE(condition, flags);
}
void GL_APIENTRY CountedDeleteSync(GLsync sync) {
  ++gCoreCounts.Deletes;
  gCountedCore.DeleteSyncAPPLE(sync);
}
void GL_APIENTRY CountedFlush() {
  ++gCoreCounts.Flushes;
  gCountedCore.Flush();
}

// base with the ES 3 core sync functions as its APPLE entries, the
// creations, deletions and flushes counted in gCoreCounts.
Render::GL::Functions CountedCore(const Render::GL::Functions& base) {
  gCountedCore = base;
  Render::GL::RouteCoreForms(&gCountedCore, Render::GL::kCoreForm_AppleSync, eglGetProcAddress);
  gCountedCore.Flush = glFlush;
  Render::GL::Functions counted = gCountedCore;
  counted.FenceSyncAPPLE = CountedFenceSync;
  counted.DeleteSyncAPPLE = CountedDeleteSync;
  counted.Flush = CountedFlush;
  return counted;
}

// The syncs made between two questions share one core sync, made and
// flushed at the first question (or Close), which then answers for all of
// them; it is deleted with the last of them, and one never made is never
// deleted.
TEST_F(GlDeviceTest, SyncShimSharesOneCoreSyncUntilOneIsAskedAbout) {
  Render::GL::HAL* hal = Device.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  ASSERT_TRUE(Device.MakeCurrent());
  const Render::GL::Functions counted = CountedCore(*hal->GetFunctions());
  Render::GL::Functions shim;
  GlSyncShim::Route(&shim, counted);
  GlSyncShim::Close();
  gCoreCounts = CoreSyncCounts();
  const unsigned live = GlSyncShim::GetLiveCount();

  GLsync a = shim.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  glClearColor(0.5f, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GLsync b = shim.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  GLsync c = shim.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  EXPECT_EQ(gCoreCounts.Fences, 0);
  EXPECT_EQ(GlSyncShim::GetLiveCount(), live + 1);
  // Asked about: made and flushed, so polling ends once the GPU is done.
  GLint status = 0;
  shim.GetSyncivAPPLE(b, GL_SYNC_STATUS_APPLE, 1, nullptr, &status);
  EXPECT_EQ(gCoreCounts.Fences, 1);
  EXPECT_EQ(gCoreCounts.Flushes, 1);
  GLsync d = shim.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  EXPECT_NE(d, a);
  EXPECT_EQ(gCoreCounts.Fences, 1);
  const GLenum waited = shim.ClientWaitSyncAPPLE(a, 0, GL_TIMEOUT_IGNORED_APPLE);
  EXPECT_TRUE(waited == GL_ALREADY_SIGNALED_APPLE || waited == GL_CONDITION_SATISFIED_APPLE) << std::hex << waited;
  shim.GetSyncivAPPLE(c, GL_SYNC_STATUS_APPLE, 1, nullptr, &status);
  EXPECT_EQ(GLenum(status), GLenum(GL_SIGNALED_APPLE));
  EXPECT_EQ(shim.IsSyncAPPLE(c), GL_TRUE);
  EXPECT_EQ(gCoreCounts.Fences, 1);
  shim.DeleteSyncAPPLE(a);
  shim.DeleteSyncAPPLE(b);
  EXPECT_EQ(gCoreCounts.Deletes, 0);
  shim.DeleteSyncAPPLE(c);
  EXPECT_EQ(gCoreCounts.Deletes, 1);
  // Close makes the open one, once.
  GlSyncShim::Close();
  GlSyncShim::Close();
  EXPECT_EQ(gCoreCounts.Fences, 2);
  shim.DeleteSyncAPPLE(d);
  EXPECT_EQ(gCoreCounts.Deletes, 2);
  // A sync deleted before anyone asked is never made.
  shim.DeleteSyncAPPLE(shim.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0));
  GlSyncShim::Close();
  EXPECT_EQ(gCoreCounts.Fences, 2);
  EXPECT_EQ(gCoreCounts.Deletes, 2);
  EXPECT_EQ(GlSyncShim::GetLiveCount(), live);
  // A bad condition or flags reach the core, which refuses them.
  glGetError();
  EXPECT_EQ(shim.FenceSyncAPPLE(0x1234, 0), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(shim.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 1), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(GlSyncShim::GetLiveCount(), live);
  // The device's own syncs go back to the uncounted core.
  Render::GL::Functions restore;
  GlSyncShim::Route(&restore, gCountedCore);
  Device.ReleaseCurrent();
}

// A device asked to name the core syncs draws moving shapes from GL
// buffers: each steady frame writes no vertex bytes, draws none from
// client memory and makes one core sync per frame however many draws
// it fences, and the shapes are where they were moved.
TEST_F(GlDeviceTest, NamedCoreSyncsFenceAFrameOfDrawsWithOneSync) {
  DeviceImpl named;
  ViewConfig config = SmallHeadlessView();
  config.Width = 64;
  config.Height = 32;
  config.CoreSyncAsExtensions = true;
  ASSERT_TRUE(named.Init(config));
  named.SetReadbackEnabled(true);
  ASSERT_TRUE(named.MakeCurrent());
  Render::GL::HAL* hal = named.GetGLHAL();
  if (hal->GetMeshCache()->GetBufferMode() != UInt32(Render::GL::kBufferMode_MapBufferRange)) {
    named.ReleaseCurrent();
    GTEST_SKIP() << "the driver's context is ES 2";
  }
  MovieTree tree(64, 32);
  ASSERT_TRUE(Render::RootNodeRef(tree.pRoot).SetBackgroundColor(Render::Color(0xFFFFFFFFu)));
  // 32 red 1x1 squares on row 4, each drawn on its own: neighbours
  // alternate a solid red and a red gradient, so no two of one fill meet
  // to be batched.
  Ptr<Render::GradientData> red = Ptr<Render::GradientData>::Adopt(
      Render::GradientData::Create(Memory::GetGlobalHeap(), Render::GradientData::kLinear, 2, 0));
  ASSERT_TRUE(red);
  red->GetRecords()[0] = Render::GradientRecord{0, Render::Color(0xFFFF0000u)};
  red->GetRecords()[1] = Render::GradientRecord{255, Render::Color(0xFFFF0000u)};
  std::vector<Render::ContextEntry*> shapes;
  for (int i = 0; i < 32; ++i) {
    Ptr<Render::DrawingMeshProvider> provider =
        Ptr<Render::DrawingMeshProvider>::Adopt(new Render::DrawingMeshProvider());
    Render::ShapeDataWriter* w = provider->GetDrawing();
    Render::FillStyle fill;
    fill.Color = 0xFFFF0000u;
    if (i % 2) {
      fill.pFill = Ptr<Render::ComplexFill>::Adopt(new Render::ComplexFill());
      fill.pFill->pGradient = red;
    }
    ASSERT_TRUE(w->AddFillStyle(fill));
    ASSERT_TRUE(w->StartPath(1, 0, 0) && w->MoveTo(0, 0) && w->LineTo(1, 0) && w->LineTo(1, 1) && w->LineTo(0, 1) &&
                w->LineTo(0, 0) && w->EndPath());
    provider->EndDrawing();
    Render::ContextEntry* shape = tree.Ctx.CreateEntry(new (tree.Ctx.GetHeap()) Render::ShapeNodeData);
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(Render::ShapeNodeRef(shape).SetMeshProvider(provider.Get()));
    ASSERT_TRUE(Render::ContainerNodeRef(tree.pRoot).Insert(UPInt(i), shape));
    shape->Release();
    shapes.push_back(shape);
  }
  const Render::GL::Functions counted = CountedCore(*hal->GetFunctions());
  Render::GL::Functions unused;
  GlSyncShim::Route(&unused, counted);
  const Render::GL::MeshCache& cache = hal->GetGLMeshCache();
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    for (int i = 0; i < 32; ++i)
      ASSERT_TRUE(Render::NodeRef(shapes[UPInt(i)]).SetMatrix(Render::Matrix2D(1, 0, 0, 1, float(i * 2 + frame % 2), 4)));
    ASSERT_TRUE(tree.Ctx.Capture());
    gCoreCounts = CoreSyncCounts();
    const UInt64 written = cache.GetBytesWritten();
    ASSERT_TRUE(DrawMovieFrame(&named, tree.pHandle));
    EXPECT_EQ(hal->GetStats().DrawCalls, 32u);
    EXPECT_EQ(hal->GetStats().ClientArrayBytes, 0u);
    EXPECT_LE(gCoreCounts.Fences, 2);
    if (frame > 0) EXPECT_EQ(cache.GetBytesWritten(), written);
    SInt32 width = 0, height = 0;
    std::vector<UInt8> pixels(64 * 32 * 4);
    ASSERT_TRUE(named.ReadPixels(pixels.data(), pixels.size(), &width, &height));
    for (int x = 0; x < 64; ++x) {
      const bool red = x % 2 == frame % 2;
      EXPECT_NEAR(At(pixels, width, x, 4).G, red ? 0 : 255, Tolerance) << "at " << x;
    }
    EXPECT_EQ(At(pixels, width, 5, 6).G, 255);
  }
  GlSyncShim::Route(&unused, gCountedCore);
  named.ReleaseCurrent();
  named.Shutdown();
}

TEST_F(GlDeviceTest, HALBelongsToTheThreadThatTakesTheContextFirst) {
  Render::GL::HAL* hal = Device.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  HALEvents events(&Device);
  ASSERT_TRUE(hal->AddListener(&events));
  const ThreadId renderThread = RunStepsOnARenderThread(&Device, {0, 1, 2});
  EXPECT_TRUE(hal->IsInitialized());
  EXPECT_NE(renderThread, 0u);
  EXPECT_EQ(hal->GetRenderThreadId(), renderThread);
  ExpectFrame(Render::Color(0xFF2040C0u));
  // Taken here later, the context finds the HAL set up: it stays the
  // render thread's.
  ASSERT_TRUE(Device.MakeCurrent());
  EXPECT_EQ(hal->GetRenderThreadId(), renderThread);
  Device.ReleaseCurrent();
  EXPECT_EQ(events.Codes, std::vector<UInt32>{UInt32(Render::kHALEvent_Initialized)});
  hal->RemoveListener(&events);
}

TEST_F(GlDeviceTest, ShutdownShutsTheHALDownBeforeDeletingTheFramebuffer) {
  Render::GL::HAL* hal = Device.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  HALEvents events(&Device);
  ASSERT_TRUE(hal->AddListener(&events));
  ASSERT_TRUE(Device.MakeCurrent());
  ASSERT_TRUE(DrawClear(Render::Color(0xFF102030u)));
  Device.ReleaseCurrent();
  Device.Shutdown();
  const std::vector<UInt32> expected = {UInt32(Render::kHALEvent_Initialized), UInt32(Render::kHALEvent_Shutdown)};
  EXPECT_EQ(events.Codes, expected);
  ASSERT_EQ(events.FramebufferAlive.size(), 2u);
  EXPECT_TRUE(events.FramebufferAlive[1]) << "the HAL shut down on the shutting thread, its framebuffer still there";
  EXPECT_EQ(Device.GetHAL(), nullptr);
  // A HAL never initialised goes as well; the heaps' leak check at the
  // end of the run sees both gone.
  DeviceImpl other;
  ASSERT_TRUE(other.Init(SmallHeadlessView()));
  ASSERT_NE(other.GetHAL(), nullptr);
  other.Shutdown();
  EXPECT_EQ(other.GetHAL(), nullptr);
}

TEST_F(GlDeviceTest, ShutdownGraphicsEndsTheHALOnTheRenderThread) {
  Render::GL::HAL* hal = Device.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  HALEvents events(&Device);
  ASSERT_TRUE(hal->AddListener(&events));
  EXPECT_FALSE(Device.ShutdownGraphics()) << "the context is held by no thread";
  EXPECT_EQ(Device.GetHAL(), hal);
  const ThreadId renderThread = RunStepsOnARenderThread(&Device, {0, 1, 3, 2});
  const std::vector<UInt32> expected = {UInt32(Render::kHALEvent_Initialized), UInt32(Render::kHALEvent_Shutdown)};
  ASSERT_EQ(events.Codes, expected);
  EXPECT_EQ(events.Threads[1], renderThread);
  EXPECT_TRUE(events.FramebufferAlive[1]) << "the HAL shut down before its framebuffer was deleted";
  EXPECT_EQ(Device.GetHAL(), nullptr);
  EXPECT_EQ(Device.GetFramebuffer(), 0u);
  ExpectFrame(Render::Color(0xFF2040C0u));
  // Shutdown then has only the context left to end.
  Device.Shutdown();
  EXPECT_EQ(events.Codes.size(), 2u);
}

TEST_F(GlDeviceTest, HALFrameLeavesTheDevicesClearAndReadBackWhole) {
  Render::GL::HAL* hal = Device.GetGLHAL();
  ASSERT_NE(hal, nullptr);
  ASSERT_TRUE(Device.MakeCurrent());
  // A display pass over a scissored corner leaves its viewport, scissor
  // and stencil state behind; the device's frame then still covers all.
  Render::HALViewport viewport;
  viewport.BufferWidth = Device.GetWidth();
  viewport.BufferHeight = Device.GetHeight();
  viewport.Left = 5;
  viewport.Top = 4;
  viewport.Width = viewport.ScissorWidth = 10;
  viewport.Height = viewport.ScissorHeight = 8;
  viewport.ScissorLeft = 5;
  viewport.ScissorTop = 4;
  viewport.Flags = Render::kViewport_UseScissor;
  for (UInt32 raw : {0xFF804020u, 0xFF20A0F0u}) {
    ASSERT_TRUE(hal->BeginFrame());
    ASSERT_TRUE(hal->BeginScene());
    ASSERT_TRUE(hal->beginDisplay(Render::Color(0xFF00FF00u), viewport));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    ASSERT_TRUE(hal->endDisplay());
    ASSERT_TRUE(hal->EndScene());
    ASSERT_TRUE(hal->EndFrame());
    ASSERT_TRUE(DrawClear(Render::Color(raw)));
    ExpectFrame(Render::Color(raw));
  }
  EXPECT_EQ(Device.GetPresentedCount(), 2u);
  Device.ReleaseCurrent();
}

TEST_F(GlDeviceTest, HALThatCannotBeInitialisedFailsMakeCurrentForGood) {
  // The n-th allocation of the set-up fails. The first (the matrix state)
  // fails it; a later one may be absorbed (an extension list read as
  // empty), but the device either holds an initialised HAL or refuses the
  // context from then on.
  for (UPInt n : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 32, 128, 512, 2048, 8192}) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    DeviceImpl other;
    ASSERT_TRUE(other.Init(SmallHeadlessView()));
    Log.Texts.clear();
    Memory::GetGlobalHeap()->SetFailAfter(n);
    const bool current = other.MakeCurrent();
    Memory::GetGlobalHeap()->SetFailAfter(0);
    if (n == 1) EXPECT_FALSE(current);
    if (current) {
      EXPECT_TRUE(other.GetHAL()->IsInitialized());
      other.ReleaseCurrent();
    } else {
      EXPECT_FALSE(other.IsCurrentOnCaller());
      ASSERT_FALSE(Log.Texts.empty());
      EXPECT_NE(Log.Texts.back().find("GL HAL cannot be initialised"), std::string::npos) << Log.Texts.back();
      EXPECT_FALSE(other.GetHAL()->IsInitialized());
      EXPECT_FALSE(other.MakeCurrent());
      EXPECT_FALSE(other.IsCurrentOnCaller());
    }
    other.Shutdown();
    EXPECT_EQ(other.GetHAL(), nullptr);
  }
}

TEST_F(GlDeviceTest, DeviceWithoutAHALOnlyClears) {
  ViewConfig config = SmallHeadlessView();
  config.WithHAL = false;
  DeviceImpl other;
  ASSERT_TRUE(other.Init(config));
  EXPECT_EQ(other.GetHAL(), nullptr);
  other.SetReadbackEnabled(true);
  ASSERT_TRUE(other.MakeCurrent());
  EXPECT_TRUE(other.BeginFrame() && other.DrawFrame(Render::Color(0xFF0000FFu)) && other.Present());
  other.ReleaseCurrent();
  std::vector<UInt8> pixels(8 * 8 * 4);
  SInt32 width = 0, height = 0;
  ASSERT_TRUE(other.ReadPixels(pixels.data(), pixels.size(), &width, &height));
  EXPECT_NEAR(pixels[2], 255, Tolerance);
  other.Shutdown();
}

// Threads of this process, from /proc.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir)) count += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

// EGL gives both devices one display: the first one's shutdown leaves
// the second drawing, and the last one's ends the driver's threads, so
// none is left running when the process exits.
TEST_F(GlDeviceTest, TheLastDeviceToShutDownEndsTheDriversThreads) {
  Device.Shutdown();
  ASSERT_TRUE(KernelThread::FinishAllThreads(10000));
  const int before = ThreadCount();
  ViewConfig config;
  config.Width = 8;
  config.Height = 8;
  config.Headless = true;
  DeviceImpl first, second;
  ASSERT_TRUE(first.Init(config));
  ASSERT_TRUE(second.Init(config));
  first.Shutdown();
  second.SetReadbackEnabled(true);
  ASSERT_TRUE(second.MakeCurrent());
  EXPECT_TRUE(second.BeginFrame() && second.DrawFrame(Render::Color(0xFF00FF00u)) && second.Present());
  std::vector<UInt8> pixels(8 * 8 * 4);
  SInt32 width = 0, height = 0;
  ASSERT_TRUE(second.ReadPixels(pixels.data(), pixels.size(), &width, &height));
  EXPECT_NEAR(pixels[1], 255, Tolerance);
  second.ReleaseCurrent();
  EXPECT_GT(ThreadCount(), before);  // the driver works on threads of its own
  second.Shutdown();
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
}  // namespace Platform
}  // namespace Ambrel
