// The game's application object: starts the kernel, installs the loader
// states, opens the window with the render thread and the GL device,
// loads the start-up movie and plays it, one advance and at most one
// drawn frame in flight per tick. The host view drives it (AppBase).
//
// Main thread only; the render thread runs the draw commands it queues.
#ifndef AMBREL_APP_GAMEAPP_H
#define AMBREL_APP_GAMEAPP_H

#include "app/ResourceFileOpener.h"
#include "kernel/MessageLog.h"
#include "kernel/Mutex.h"
#include "platform/AppBase.h"

#include <cstdio>

namespace Ambrel {

class EngineSoundRenderer;

namespace Platform {
class PlayerRenderThread;
}  // namespace Platform

namespace Vyx {
class IMEHost;
class IMEManagerBase;
class MovieDef;
class MovieEvent;
class MovieImpl;
class MovieLoader;
class State;
}  // namespace Vyx

namespace App {

class NativeBridge;
class PlayerAudio;
class SaveStore;

// The application's log. With tracing on, plain output (the movie's trace
// lines) goes to stdout, one line each, and every other message to
// stderr; otherwise the text is discarded. Either way the last error is
// kept, so that a failure can be reported in one line. Any thread.
class GameLog : public MessageLog {
 public:
  static constexpr UPInt kMaxErrorChars = 512;

  explicit GameLog(bool trace = false, FILE* out = stdout, FILE* err = stderr)
      : mTrace(trace), mpOut(out), mpErr(err) {}
  // Set before other threads log.
  void SetTrace(bool trace) { mTrace = trace; }
  void LogMessageVarg(UInt32 messageId, const char* format, va_list args) override;
  // The last error or warning without its line end ("" when none).
  void GetLastError(char* textOut, UPInt capacity) const;
  void ClearLastError();

 private:
  bool mTrace;
  FILE* mpOut;
  FILE* mpErr;
  mutable Mutex mLock;
  char mLastError[kMaxErrorChars] = {};
};

class GameApp : public Platform::AppBase {
 public:
  static constexpr const char* kStartupFile = "Corvellan.swf";
  static constexpr SInt32 kDefaultWidth = 800;
  static constexpr SInt32 kDefaultHeight = 600;
  static constexpr UInt32 kMaxHostStates = 4;
  // How long Destroy waits for ending threads before it leaves the heaps.
  static constexpr SInt32 kThreadEndTimeoutMs = 10000;
  // "ScriptTimeout": seconds a script run may take; larger values are
  // taken as the largest. Sanitizer builds run scripts about ten times
  // slower, so their default is ten times longer.
#if VYX_SANITIZE
  static constexpr SInt32 kDefaultScriptTimeoutSeconds = 150;
#else
  static constexpr SInt32 kDefaultScriptTimeoutSeconds = 15;
#endif
  static constexpr SInt32 kMaxScriptTimeoutSeconds = 24 * 3600;
  // "MemoryLimit": the ceiling of all the player's heaps in MiB; by default a
  // quarter of physical memory, at least kMinDefaultMemoryLimitMb.
  static constexpr UInt64 kMinDefaultMemoryLimitMb = 512;
  // The ceiling in bytes from the option or the default.
  UPInt GetMemoryCeiling() const;

  // Starts the kernel (the system allocator, then the global heap
  // "Global") and makes the application; null when either fails.
  static GameApp* Create();
  // Deletes app, waits for every kernel thread to end, then ends the
  // kernel.
  static void Destroy(GameApp* app);

  // Installs the loader states, opens the window (headless with
  // "--Headless") with the render thread and the device, loads the movie
  // ("FileName", else the start-up file), makes its instance, sets the
  // viewport and advances it by 0. false when any step fails; the reason is
  // then in GetFailureMessage.
  // Sound plays on the audio engine ("--NoAudio" and a failed set-up,
  // logged once, leave the silent renderer).
  bool OnInit() override;
  // Advances the movie by seconds, waits for the frame in flight and
  // queues the next.
  void OnUpdateFrame(float seconds) override;
  // The life-cycle event, "_root.onPaused" and pausing the movie.
  void OnPause() override;
  // The life-cycle event, "_root.onResumed" and resuming the movie.
  void OnResume() override;
  void OnSize(SInt32 width, SInt32 height) override;
  // Ends the movie, the sound renderer's engine objects and the audio
  // engine, the render thread, the device and the loader states.
  void OnShutdown() override;
  // "AudioOut" and "NoAudio".
  bool AddArgDescs(Platform::Args* args) override;

  // Passes a host event to the movie; the movie's result code, 0 without
  // a movie.
  UInt32 HandleEvent(const Vyx::MovieEvent& event);
  // A state of the host (text input handler, multitouch support) for the
  // movie, installed when the movie is made; the app keeps a reference.
  // false when the app holds kMaxHostStates already.
  bool AddHostState(Vyx::State* state);
  // The platform's input method (a reference is taken), before OnInit:
  // OnInit then makes the input-method manager of ActionScript 3 movies
  // over it as the loader's state 24 and attaches it to the movie.
  void SetIMEHost(Vyx::IMEHost* host);
  // That manager (no reference handed over), or null.
  Vyx::IMEManagerBase* GetIMEManager() const;

  // Waits until the frame in flight is drawn. false on timeout.
  bool WaitForFrame(SInt32 timeoutMs = -1);
  // Writes the last presented frame as PNG (read-back is on when
  // "--Screenshot" was given). false, with the reason in the failure
  // message, when no frame was read back or the file cannot be written.
  bool WriteScreenshot(const char* path);

  // Seconds of one movie frame (1/60 before a movie is loaded).
  float GetFrameTime() const;
  Vyx::MovieImpl* GetMovie() const { return mpMovie; }
  // The loader whose states the app installed; null before OnInit.
  Vyx::MovieLoader* GetLoader() const { return mpLoader; }
  Vyx::MovieDef* GetMovieDef() const { return mpMovieDef; }
  GameLog* GetLog() { return &mLog; }
  ResourceFileOpener* GetFileOpener() const { return mpOpener; }
  // The folder of the start-up file, with a trailing '/'.
  const char* GetResourceDir() const { return mResourceDir.ToCStr(); }
  const char* GetFailureMessage() const { return mFailure; }
  // Whether the failure is the command line's: an option the parser took
  // that this machine cannot honour ("--Size" beyond the largest surface)
  // or whose text only the player reads (a malformed "--SocketHosts").
  bool IsUsageFailure() const { return mUsageFailure; }
  UInt32 GetFramesQueued() const { return mFramesQueued; }

 protected:
  GameApp();
  ~GameApp() override;

 private:
  bool Fail(const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
  // "<what> <path>: <the log's last error>".
  bool FailWithLastError(const char* what, const char* path);
  bool InstallStates();
  // The loader's audio state: the engine renderer, or the silent one.
  bool InstallSound();
  void ShutdownSound();
  bool OpenWindow(SInt32 movieWidth, SInt32 movieHeight);
  bool LoadMovie(const char* path);
  void UpdateViewport(SInt32 width, SInt32 height);
  bool QueueFrame();
  void ReleaseMovie();

  GameLog mLog;
  Vyx::MovieLoader* mpLoader = nullptr;
  ResourceFileOpener* mpOpener = nullptr;  // counted; also the loader's state 9
  SaveStore* mpSaveStore = nullptr;        // counted
  NativeBridge* mpBridge = nullptr;        // counted; also the loader's state 6
  Vyx::State* mHostStates[kMaxHostStates] = {};  // counted
  Vyx::IMEHost* mpIMEHost = nullptr;              // counted
  Vyx::IMEManagerBase* mpIMEManager = nullptr;    // counted; also the loader's state 24
  Platform::PlayerRenderThread* mpRenderThread = nullptr;  // counted
  Vyx::MovieDef* mpMovieDef = nullptr;     // counted
  Vyx::MovieImpl* mpMovie = nullptr;       // counted
  PlayerAudio* mpAudio = nullptr;          // owned; null with the sound off
  EngineSoundRenderer* mpSoundRenderer = nullptr;  // counted; also in the loader's state 29
  String mResourceDir;
  String mStartupPath;
  bool mFrameInFlight = false;
  UInt32 mFramesQueued = 0;
  char mFailure[GameLog::kMaxErrorChars + 128] = {};
  bool mUsageFailure = false;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_GAMEAPP_H
