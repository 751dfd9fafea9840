#include "app/GameApp.h"

#include "app/NativeBridge.h"
#include "app/PlayerUrlNavigator.h"
#include "app/SaveStore.h"
#include "app/SaveStoreState.h"
#include "app/linux/DeviceFonts.h"
#include "app/linux/PlayerAudio.h"
#include "as3/lib/flash_media/MediaLibrary.h"
#include "as3/root/ScriptSupport.h"
#include "kernel/KernelSystem.h"
#include "kernel/StringBuffer.h"
#include "kernel/Thread.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/TaskManager.h"
#include "platform/FrameDrawer.h"
#include "platform/PlayerRenderThread.h"
#include "platform/PngWriter.h"
#include "render/Context.h"
#include "render/HALBase.h"
#include "render/front/Renderer.h"
#include "sound/EngineSoundRenderer.h"
#include "sound/SilentSoundRenderer.h"
#include "text/FontTextureGenerator.h"
#include "text/IMEState.h"
#include "text/SwfFontTags.h"
#include "text/TextClipboard.h"
#include "xml/XmlSupportState.h"

#include <cstdarg>
#include <cstring>
#include <unistd.h>

namespace Ambrel {
namespace App {

using namespace Vyx;
using Platform::Device;
using Platform::PlayerRenderThread;

namespace {

// Render thread: binds the device's context to it for the whole run.
class MakeCurrentCommand : public Platform::RenderCommand {
 public:
  MakeCurrentCommand(Device* device, bool* okOut) : mpDevice(device), mpOk(okOut) {}
  void Execute() override { *mpOk = mpDevice->MakeCurrent(); }

 private:
  Device* mpDevice;
  bool* mpOk;
};

// Render thread: shuts the HAL and framebuffer down on the thread that
// drew, then lets go of the context so the main thread can end it.
class EndGraphicsCommand : public Platform::RenderCommand {
 public:
  explicit EndGraphicsCommand(Device* device) : mpDevice(device) {}
  void Execute() override {
    if (!mpDevice->IsCurrentOnCaller()) return;
    mpDevice->ShutdownGraphics();
    mpDevice->ReleaseCurrent();
  }

 private:
  Device* mpDevice;
};

// Render thread: draws the newest capture of a movie.
class DrawFrameCommand : public Platform::RenderCommand {
 public:
  DrawFrameCommand(Device* device, Render::DisplayRootHandle* root) : mpDevice(device), mpRoot(root) {
    mpRoot->AddRef();
  }
  ~DrawFrameCommand() override { mpRoot->Release(); }
  // The device refuses to draw unless this thread holds its context.
  void Execute() override { Platform::DrawMovieFrame(mpDevice, mpRoot); }

 private:
  Device* mpDevice;
  Render::DisplayRootHandle* mpRoot;
};

// The folder of the running program plus "resources/", else "".
String DefaultResourceDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return String();
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash) return String();
  slash[1] = '\0';
  return String::Concat3(path, "resources/", "");
}

}  // namespace

// GameLog

void GameLog::LogMessageVarg(UInt32 messageId, const char* format, va_list args) {
  const bool isError = messageId >= kMsg_Warning && messageId != kMsg_GlyphCache;
  if (!mTrace && !isError) return;
  char text[4096];
  const int n = std::vsnprintf(text, sizeof(text), format, args);
  if (n < 0) return;
  UPInt size = std::strlen(text);
  // Output ends in one line end of its own; a trace of text that ends in
  // line ends keeps them as empty lines.
  if (messageId == kMsg_Output) {
    if (size > 0 && text[size - 1] == '\n') --size;
  } else {
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r')) --size;
  }
  if (isError) {
    Mutex::Locker lock(&mLock);
    const UPInt keep = size < kMaxErrorChars - 1 ? size : kMaxErrorChars - 1;
    std::memcpy(mLastError, text, keep);
    mLastError[keep] = '\0';
  }
  if (!mTrace) return;
  FILE* out = messageId == kMsg_Output ? mpOut : mpErr;
  Mutex::Locker lock(&mLock);
  std::fwrite(text, 1, size, out);
  std::fputc('\n', out);
  if (out == mpOut) std::fflush(out);
}

void GameLog::GetLastError(char* textOut, UPInt capacity) const {
  if (!textOut || capacity == 0) return;
  Mutex::Locker lock(&mLock);
  std::snprintf(textOut, capacity, "%s", mLastError);
}

void GameLog::ClearLastError() {
  Mutex::Locker lock(&mLock);
  mLastError[0] = '\0';
}

// GameApp - Creation

GameApp* GameApp::Create() {
  if (!KernelSystem::Init()) return nullptr;
  GameApp* app = new GameApp;
  if (!app || !app->mpLoader || !app->mpLoader->IsValid()) {
    delete app;
    KernelSystem::Shutdown();
    return nullptr;
  }
  return app;
}

void GameApp::Destroy(GameApp* app) {
  delete app;
  // Ended threads still release their objects after they were joined; the
  // heaps go only after every one of them is gone.
  if (!KernelThread::FinishAllThreads(kThreadEndTimeoutMs)) {
    MessageLog::LogGlobal(kMsg_Error, "GameApp: threads still run at exit; the heaps are left in place\n");
    return;
  }
  KernelSystem::Shutdown();
}

GameApp::GameApp() : mResourceDir(DefaultResourceDir()) {
  mpLoader = new MovieLoader(nullptr, nullptr);
  mStartupPath = String::Concat3(mResourceDir.ToCStr(), kStartupFile, "");
}

GameApp::~GameApp() {
  OnShutdown();
  delete mpLoader;
  mpLoader = nullptr;
}

bool GameApp::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(mFailure, sizeof(mFailure), format, args);
  va_end(args);
  return false;
}

bool GameApp::FailWithLastError(const char* what, const char* path) {
  char reason[GameLog::kMaxErrorChars];
  mLog.GetLastError(reason, sizeof(reason));
  return Fail("%s %s%s%s", what, path, reason[0] ? ": " : "", reason);
}

// GameApp - Start-up

bool GameApp::OnInit() {
  const Platform::Args& args = GetArgs();
  mLog.SetTrace(args.IsSet(Platform::kArgTrace));
  MessageLog::SetGlobalLog(&mLog);
  if (const char* dir = args.GetString(Platform::kArgResourceDir)) {
    const UPInt size = std::strlen(dir);
    mResourceDir = String::Concat3(dir, size && dir[size - 1] != '/' ? "/" : "", "");
    mStartupPath = String::Concat3(mResourceDir.ToCStr(), kStartupFile, "");
  }
  if (!InstallStates()) return false;
  const char* fileName = args.GetString(Platform::kArgFileName, mStartupPath.ToCStr());
  if (!LoadMovie(fileName)) return false;
  if (!OpenWindow(SInt32(mpMovieDef->GetWidth()), SInt32(mpMovieDef->GetHeight()))) return false;

  // The first frame's scripts may ask the bridge about the view.
  UpdateViewport(GetViewConfig().Width, GetViewConfig().Height);
  // Bitmap commands run on the render thread (at once when it is
  // unthreaded), from the root's constructor on.
  mpMovie = mpMovieDef->CreateInstance(nullptr, false, nullptr, 0, mpRenderThread);
  if (!mpMovie) {
    Heap* global = Memory::GetGlobalHeap();
    if (global->GetCeilingRefusals())
      return Fail("cannot play %s: out of memory under the ceiling of %u MB", fileName,
                  unsigned(global->GetCeiling() >> 20));
    return Fail("cannot play %s: the movie's script support is missing", fileName);
  }
  for (State* state : mHostStates)
    if (state) mpMovie->SetState(state->GetStateId(), state);
  if (mpIMEManager) mpIMEManager->SetMovie(mpMovie);
  UpdateViewport(GetViewConfig().Width, GetViewConfig().Height);
  mpMovie->Advance(0.0f, 0, true);
  return QueueFrame();
}

bool GameApp::InstallStates() {
  ResourceKey key;
  if (!LoadResourceKey(GetArgs().GetString(Platform::kArgResourceKey), &key, &mLog))
    return Fail("the resource key must be 64 hexadecimal digits");
  mpLoader->SetLog(&mLog);

  // Headless runs (tests, replays) load inline: what a run prints does not
  // depend on how threads are scheduled.
  if (!GetArgs().IsSet(Platform::kArgHeadless)) {
    Ptr<TaskManager> tasks = Ptr<TaskManager>::Adopt(TaskManager::Create());
    if (!tasks || !mpLoader->SetState(kStateId_TaskManager, tasks.Get())) return Fail("out of memory");
  }
  mpOpener = new ResourceFileOpener(key, &mLog);
  if (!mpOpener || !mpLoader->SetState(kStateId_FileOpener, mpOpener)) return Fail("out of memory");

  // Image files and bitmap tags: the JPEG, PNG, PVR and TGA readers, and
  // images made without a texture manager (extension-less names take
  // ".tga").
  Ptr<ImageReaderRegistryState> readers = Ptr<ImageReaderRegistryState>::Adopt(new ImageReaderRegistryState);
  Ptr<ImageCreator> imageCreator = Ptr<ImageCreator>::Adopt(new ImageCreator);
  if (!readers || !readers->AddDefaultReaders() || !imageCreator ||
      !mpLoader->SetState(kStateId_ImageReaders, readers.Get()) ||
      !mpLoader->SetState(kStateId_ImageCreator, imageCreator.Get()))
    return Fail("out of memory");

  // Font tags become the text library's faces.
  Ptr<SwfFontTagReader> fontTags = Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader);
  if (!fontTags || !mpLoader->SetState(kStateId_FontTagReader, fontTags.Get())) return Fail("out of memory");
  // With the image creator above, each bound frame's embedded fonts get
  // their glyphs rendered into textures on the thread that binds them.
  Ptr<FontPackState> fontTextures = Ptr<FontPackState>::Adopt(new FontPackState(FontPackParams()));
  if (!fontTextures || !mpLoader->SetState(kStateId_FontTextureParams, fontTextures.Get()))
    return Fail("out of memory");
  // Copied and cut text stays in memory; a windowed host's clipboard state
  // replaces this one for its movie.
  Ptr<TextClipboard> clipboard = Ptr<TextClipboard>::Adopt(new TextClipboard);
  if (!clipboard || !mpLoader->SetState(kStateId_TextEditing, clipboard.Get())) return Fail("out of memory");

  // The native functions the movie asks for through ExternalInterface.
  mpBridge = new NativeBridge(&mLog, GetArgs().GetString(Platform::kArgNewsHost),
                              !GetArgs().IsSet(Platform::kArgHeadless));
  if (!mpBridge || !mpLoader->SetState(kStateId_ExternalInterface, mpBridge)) return Fail("out of memory");
  // The URLs of navigateToURL and of clicked text links: http and https
  // open in the desktop's browser when there is a window.
  Ptr<PlayerUrlNavigator> navigator =
      Ptr<PlayerUrlNavigator>::Adopt(new PlayerUrlNavigator(&mLog, !GetArgs().IsSet(Platform::kArgHeadless)));
  if (!navigator || !mpLoader->SetState(kStateId_UrlNavigator, navigator.Get())) return Fail("out of memory");

  mpSaveStore = SaveStore::Create();
  if (mpSaveStore) {
    Ptr<SaveStoreState> saves = Ptr<SaveStoreState>::Adopt(new SaveStoreState(mpSaveStore));
    if (saves) mpLoader->SetState(kStateId_SaveStore, saves.Get());
    if (mpSaveStore->GetXmlSupport()) mpLoader->SetState(XML::kStateId_XmlSupport, mpSaveStore->GetXmlSupport());
  }

  // Device fonts from the system's font configuration, unless the command
  // line leaves them out. No folder of the movie's is ever scanned.
  if (!GetArgs().IsSet(Platform::kArgNoDeviceFonts)) {
    Ptr<State> fonts = Ptr<State>::Adopt(CreateDeviceFontProvider());
    if (fonts) mpLoader->SetState(fonts->GetStateId(), fonts.Get());
  }

  if (!InstallSound()) return false;

  // ActionScript 3 movies run their scripts on the movie's script root.
  Ptr<State> support = Ptr<State>::Adopt(mpLoader->GetState(kStateId_AS3Support));
  if (!support) {
    AS3::ScriptSupport* made = new AS3::ScriptSupport(AS3::GetMediaServices());
    support = Ptr<State>::Adopt(made);
    if (!support || !mpLoader->SetState(kStateId_AS3Support, support.Get())) return Fail("out of memory");
    const SInt32 timeoutSeconds = GetArgs().GetInt(Platform::kArgScriptTimeout, kDefaultScriptTimeoutSeconds);
    if (timeoutSeconds > 0)
      made->SetScriptTimeoutMs(UInt32(Min(timeoutSeconds, kMaxScriptTimeoutSeconds)) * 1000);
    if (const char* hosts = GetArgs().GetString(Platform::kArgSocketHosts)) {
      if (!made->SetSocketHosts(hosts)) {
        mUsageFailure = true;
        return Fail("Option --SocketHosts needs HOST:PORT entries with ports from 1 to 65535, not '%.64s%s'", hosts,
                    std::strlen(hosts) > 64 ? "..." : "");
      }
    }
  }
  // With the platform's input method, ActionScript 3 movies get a manager
  // over it, there from their first frame on.
  if (mpIMEHost && !mpIMEManager) {
    mpIMEManager = static_cast<AS3::ScriptSupport*>(support.Get())->CreateIMEManager();
    if (!mpIMEManager || !mpLoader->SetState(kStateId_IMEManager, mpIMEManager)) return Fail("out of memory");
    mpIMEManager->SetIMEHost(mpIMEHost);
  }
  // One ceiling over all the player's heaps: the movies', their scripts'
  // and the loader's.
  Memory::GetGlobalHeap()->SetCeiling(GetMemoryCeiling());
  return true;
}

bool GameApp::AddArgDescs(Platform::Args* args) {
  UPInt count = 0;
  const Platform::ArgDesc* descs = PlayerAudio::GetArgDescs(&count);
  return args->AddDescs(descs, count);
}

// Sound tags are read into sounds that the renderer plays on the audio
// engine: its own heap, 32 channels, the renderer updating the system once
// per advance on this thread.
bool GameApp::InstallSound() {
  const Platform::Args& args = GetArgs();
  if (const char* usage = PlayerAudio::CheckArgs(args)) {
    mUsageFailure = true;
    return Fail("%s", usage);
  }
  Ptr<SoundRenderer> sounds;
  if (!args.IsSet(kArgNoAudio)) {
    mpAudio = new PlayerAudio;
    if (mpAudio && mpAudio->Open(args, &mLog)) {
      mpSoundRenderer = EngineSoundRenderer::CreateEngineSoundRenderer();
      if (mpSoundRenderer && mpSoundRenderer->Initialize(mpAudio->GetSystem(), true, false)) {
        sounds = Ptr<SoundRenderer>(mpSoundRenderer);
      } else {
        LogError(&mLog, "Sound is off: the sound renderer cannot be made");
        ShutdownSound();
      }
    } else {
      if (!mpAudio) LogError(&mLog, "Sound is off: out of memory");
      ShutdownSound();
    }
  }
  if (!sounds) sounds = Ptr<SoundRenderer>::Adopt(new SilentSoundRenderer(nullptr));
  Ptr<State> audio = Ptr<State>::Adopt(sounds ? new AudioState(sounds.Get()) : nullptr);
  if (!audio || !mpLoader->SetState(kStateId_Audio, audio.Get())) return Fail("out of memory");
  return true;
}

// The renderer's engine objects go first, then the renderer, then the
// engine with its heap.
void GameApp::ShutdownSound() {
  if (mpSoundRenderer) {
    mpSoundRenderer->Finalize();
    mpSoundRenderer->Release();
    mpSoundRenderer = nullptr;
  }
  delete mpAudio;
  mpAudio = nullptr;
}

UPInt GameApp::GetMemoryCeiling() const {
  const UInt64 mb = UInt64(1) << 20;
  const SInt32 option = GetArgs().GetInt(Platform::kArgMemoryLimit, 0);
  UInt64 bytes = option > 0 ? UInt64(option) * mb : KernelSystem::GetPhysicalMemoryBytes() / 4;
  if (option <= 0 && bytes < kMinDefaultMemoryLimitMb * mb) bytes = kMinDefaultMemoryLimitMb * mb;
  const UInt64 most = UInt64(UPInt(-1) >> 1);
  return UPInt(bytes < most ? bytes : most);
}

bool GameApp::LoadMovie(const char* path) {
  mLog.ClearLastError();
  Heap* global = Memory::GetGlobalHeap();
  const UPInt refusals = global->GetCeilingRefusals();
  mpMovieDef = mpLoader->CreateMovie(path, kLoad_WaitFirstFrame, 0, true);
  char reason[GameLog::kMaxErrorChars];
  if (mpOpener->GetFailureMessage(reason, sizeof(reason))) return Fail("%s", reason);
  if (!mpMovieDef && global->GetCeilingRefusals() != refusals)
    return Fail("cannot open %s: out of memory under the ceiling of %u MB", path, unsigned(global->GetCeiling() >> 20));
  if (!mpMovieDef) return FailWithLastError("cannot open", path);
  // A headless run plays a known number of frames: all must be there.
  if (GetArgs().IsSet(Platform::kArgHeadless)) mpMovieDef->WaitForLoadFinish(false);
  const MovieDataContent* content = mpMovieDef->GetMovieData() ? mpMovieDef->GetMovieData()->GetContent() : nullptr;
  if (content && (content->GetLoadState() == kLoadState_Failed || content->IsTruncated()))
    return FailWithLastError("cannot read", path);
  return true;
}

bool GameApp::OpenWindow(SInt32 movieWidth, SInt32 movieHeight) {
  const Platform::Args& args = GetArgs();
  Platform::ViewConfig config;
  config.Headless = args.IsSet(Platform::kArgHeadless);
  config.Width = movieWidth > 0 ? movieWidth : kDefaultWidth;
  config.Height = movieHeight > 0 ? movieHeight : kDefaultHeight;
  if (config.Width > Platform::ViewConfig::kMaxSide) config.Width = Platform::ViewConfig::kMaxSide;
  if (config.Height > Platform::ViewConfig::kMaxSide) config.Height = Platform::ViewConfig::kMaxSide;
  const bool sized = args.GetSize(Platform::kArgSize, &config.Width, &config.Height);
  if (!SetupWindow(config)) {
    const SInt32 largest = GetLargestSurfaceSide();
    if (sized && (config.Width > largest || config.Height > largest)) {
      mUsageFailure = true;
      return Fail("--Size %dx%d is larger than the largest surface, %dx%d", int(config.Width), int(config.Height),
                  int(largest), int(largest));
    }
    return Fail("cannot open the %s", config.Headless ? "GL device" : "window");
  }
  Device* device = GetDevice();
  device->SetReadbackEnabled(args.IsSet(Platform::kArgScreenshot));

  mpRenderThread = new PlayerRenderThread;
  if (!mpRenderThread || !mpRenderThread->StartThread(IsSingleThreaded()))
    return Fail("cannot start the render thread");
  bool current = false;
  // The render thread's first hold of the context also sets up the HAL
  // (from the global heap, under the ceiling); the device logged why
  // either failed.
  mLog.ClearLastError();
  Heap* global = Memory::GetGlobalHeap();
  const UPInt refusals = global->GetCeilingRefusals();
  if (!mpRenderThread->PushCommand<MakeCurrentCommand>(device, &current) || !mpRenderThread->WaitForCommands() ||
      !current) {
    if (global->GetCeilingRefusals() != refusals)
      return Fail("cannot set up the renderer: out of memory under the ceiling of %u MB",
                  unsigned(global->GetCeiling() >> 20));
    char reason[GameLog::kMaxErrorChars];
    mLog.GetLastError(reason, sizeof(reason));
    return Fail("cannot make the GL context current on the render thread%s%s", reason[0] ? ": " : "", reason);
  }
  // Bitmaps live on the device's GPU in every run, headless or not.
  Render::HALBase* hal = device->GetHAL();
  if (hal) {
    Render::RenderServices services;
    services.pHAL = hal;
    services.pTextureManager = hal->GetTextureManager();
    services.pRenderer = device->GetRenderer();
    services.RenderThreadId = hal->GetRenderThreadId();
    mpRenderThread->SetRenderServices(services);
  }
  return true;
}

void GameApp::UpdateViewport(SInt32 width, SInt32 height) {
  if (mpBridge) mpBridge->GetFunctions()->SetViewSize(width, height);
  if (!mpMovie) return;
  Viewport viewport;
  viewport.BufferWidth = width;
  viewport.BufferHeight = height;
  viewport.Width = width;
  viewport.Height = height;
  viewport.ScissorWidth = width;
  viewport.ScissorHeight = height;
  // The stage is opaque: blending keeps the frame's alpha at 1.
  viewport.Flags = Render::kViewport_BlendAlphaSeparately;
  mpMovie->SetViewport(viewport);
}

void GameApp::SetIMEHost(IMEHost* host) {
  if (host) host->AddRef();
  if (mpIMEHost) mpIMEHost->Release();
  mpIMEHost = host;
}

IMEManagerBase* GameApp::GetIMEManager() const { return mpIMEManager; }

bool GameApp::AddHostState(State* state) {
  if (!state) return false;
  for (State*& slot : mHostStates) {
    if (slot) continue;
    state->AddRef();
    slot = state;
    if (mpMovie) mpMovie->SetState(state->GetStateId(), state);
    return true;
  }
  return false;
}

// GameApp - Main loop

float GameApp::GetFrameTime() const {
  if (mpMovie) return mpMovie->GetFrameTime();
  const float rate = mpMovieDef ? mpMovieDef->GetFrameRate() : 0.0f;
  return rate > 0.0f ? 1.0f / rate : 1.0f / 60.0f;
}

void GameApp::OnUpdateFrame(float seconds) {
  if (!mpMovie) return;
  if (mpAudio) mpAudio->CatchUp();
  mpMovie->Advance(seconds, 0, true);
  if (mpMovie->IsExitRequested()) SetQuit(true);
  QueueFrame();
}

bool GameApp::QueueFrame() {
  if (!mpRenderThread || !mpMovie || !mpMovie->GetDisplayRootHandle()) return false;
  if (mFrameInFlight && !WaitForFrame()) return false;
  if (!mpRenderThread->PushCommand<DrawFrameCommand>(GetDevice(), mpMovie->GetDisplayRootHandle())) return false;
  mFrameInFlight = true;
  ++mFramesQueued;
  return true;
}

bool GameApp::WaitForFrame(SInt32 timeoutMs) {
  if (!mpRenderThread) return true;
  if (!mpRenderThread->WaitForCommands(timeoutMs)) return false;
  mFrameInFlight = false;
  return true;
}

UInt32 GameApp::HandleEvent(const MovieEvent& event) { return mpMovie ? mpMovie->HandleEvent(event) : 0; }

// GameApp - Life cycle

void GameApp::OnPause() {
  if (!mpMovie) return;
  mpMovie->HandleEvent(AppLifecycleEvent(AppLifecycleEvent::kPaused));
  mpMovie->InvokeFormat("_root.onPaused", nullptr, "");
  mpMovie->SetPause(true);
}

void GameApp::OnResume() {
  if (!mpMovie) return;
  mpMovie->HandleEvent(AppLifecycleEvent(AppLifecycleEvent::kResumed));
  mpMovie->InvokeFormat("_root.onResumed", nullptr, "");
  mpMovie->SetPause(false);
}

void GameApp::OnSize(SInt32 width, SInt32 height) {
  if (width <= 0 || height <= 0) return;
  Device* device = GetDevice();
  if (!device || !mpRenderThread) return;
  WaitForFrame();
  struct ResizeArgs {
    Device* pDevice;
    SInt32 Width, Height;
  } resize = {device, width, height};
  mpRenderThread->PushFunction(
      [](const void* bytes, UPInt) {
        const ResizeArgs* a = static_cast<const ResizeArgs*>(bytes);
        a->pDevice->Resize(a->Width, a->Height);
      },
      &resize, sizeof(resize));
  WaitForFrame();
  UpdateViewport(device->GetWidth(), device->GetHeight());
}

bool GameApp::WriteScreenshot(const char* path) {
  Device* device = GetDevice();
  if (!device) return Fail("no frame was drawn");
  WaitForFrame();
  SInt32 width = 0, height = 0;
  device->ReadPixels(nullptr, 0, &width, &height);
  if (width <= 0 || height <= 0) return Fail("no frame was drawn");
  const UPInt bytes = UPInt(width) * UPInt(height) * 4;
  UInt8* rgba = static_cast<UInt8*>(Memory::Alloc(bytes));
  if (!rgba) return Fail("out of memory");
  bool ok = device->ReadPixels(rgba, bytes, &width, &height);
  if (!ok) Fail("no frame was drawn");
  else {
    String why;
    if (!(ok = Platform::WritePng(path, rgba, width, height, &why))) Fail("cannot write %s: %s", path, why.ToCStr());
  }
  Memory::Free(rgba);
  return ok;
}

void GameApp::ReleaseMovie() {
  if (mpMovie) {
    // The render side lets go of the movie's tree before the movie ends.
    mpMovie->ShutdownRendering(false);
    if (mpRenderThread && mpMovie->GetDisplayRootHandle())
      mpRenderThread->PushCommand<DrawFrameCommand>(GetDevice(), mpMovie->GetDisplayRootHandle());
    WaitForFrame();
    mpMovie->Release();
    mpMovie = nullptr;
  }
  if (mpMovieDef) {
    mpMovieDef->WaitForLoadFinish(true);
    mpMovieDef->Release();
    mpMovieDef = nullptr;
  }
}

void GameApp::OnShutdown() {
  ReleaseMovie();
  ShutdownSound();
  if (mpRenderThread) {
    mpRenderThread->SetRenderServices(Render::RenderServices());
    if (GetDevice()) mpRenderThread->PushCommand<EndGraphicsCommand>(GetDevice());
    mpRenderThread->Shutdown(true);
    mpRenderThread->Release();
    mpRenderThread = nullptr;
  }
  ShutdownWindow();
  for (State*& state : mHostStates) {
    if (state) state->Release();
    state = nullptr;
  }
  if (mpIMEManager) mpIMEManager->Release();
  mpIMEManager = nullptr;
  if (mpIMEHost) mpIMEHost->Release();
  mpIMEHost = nullptr;
  if (mpLoader) {
    Ptr<State> tasks = Ptr<State>::Adopt(mpLoader->GetState(kStateId_TaskManager));
    if (tasks) static_cast<TaskManager*>(tasks.Get())->Shutdown(-1);
  }
  if (mpSaveStore) {
    mpSaveStore->Release();
    mpSaveStore = nullptr;
  }
  if (mpBridge) {
    mpBridge->Release();
    mpBridge = nullptr;
  }
  if (mpOpener) {
    mpOpener->Release();
    mpOpener = nullptr;
  }
  if (MessageLog::GetGlobalLog() == &mLog) MessageLog::SetGlobalLog(nullptr);
}

}  // namespace App
}  // namespace Ambrel
