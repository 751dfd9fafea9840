// The platform application frame. An application derives from AppBase,
// adds its options, and implements the life-cycle operations; the host
// (the Linux view) parses the command line, calls OnInit once, then
// OnUpdateFrame on every tick while the app is in the foreground, OnPause
// and OnResume as it leaves and regains the foreground, and OnShutdown
// last. AppBase owns the options, the window with its GL device, the quit
// flag and the exit timeout; the work behind them is in AppImplBase and
// AppImpl. Main thread only, except IsQuitting.
#ifndef AMBREL_PLATFORM_APPBASE_H
#define AMBREL_PLATFORM_APPBASE_H

#include "platform/Args.h"
#include "platform/Device.h"

namespace Ambrel {
namespace Platform {

class AppImpl;

class AppBase : public NewOverrideBase {
 public:
  AppBase();
  // Shuts the window down when OnShutdown did not.
  virtual ~AppBase();
  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  // The standard options, then AddArgDescs, then argv. false when a record
  // or the command line was refused: GetArgs().GetError() says why.
  bool ParseArgs(int argc, const char* const* argv);

  // Called by ParseArgs before parsing: the application's own records.
  virtual bool AddArgDescs(Args* args) { return (void)args, true; }
  // The application sets itself up; false ends it before the first frame.
  virtual bool OnInit() = 0;
  // One tick of the main loop; seconds is the tick's length on the host
  // clock (the virtual clock when headless).
  virtual void OnUpdateFrame(float seconds) = 0;
  virtual void OnPause() {}
  virtual void OnResume() {}
  // The window's new size in pixels.
  virtual void OnSize(SInt32 width, SInt32 height) { (void)width, (void)height; }
  virtual void OnShutdown() {}

  Args& GetArgs();
  const Args& GetArgs() const;

  // Creates the GL device (and the window unless config.Headless). false,
  // logged, when it cannot; the device is then gone again.
  bool SetupWindow(const ViewConfig& config);
  // Shuts the device down; nothing without one.
  void ShutdownWindow();
  // Null before SetupWindow and after ShutdownWindow.
  Device* GetDevice() const;
  // The largest side a surface can have, as the device of the last
  // SetupWindow (also a failed one) reported it.
  SInt32 GetLargestSurfaceSide() const;
  const ViewConfig& GetViewConfig() const;

  void SetQuit(bool quit);
  bool IsQuitting() const;

  // Seconds of the "ExitTimeout" option (0 when unset or not positive).
  double GetExitTimeout() const;
  // Starts the exit-timeout clock (the host calls it before OnInit, after
  // installing its tick source).
  void MarkStart();
  // Whether the exit timeout has passed since MarkStart, on the tick clock.
  bool IsExitTimeoutReached() const;
  // Render commands run on the caller: "SingleThreaded", or
  // "MultiThreaded" on a machine with one processor.
  bool IsSingleThreaded() const;

  AppImpl* GetImpl() const { return mpImpl; }

 private:
  AppImpl* mpImpl;
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_APPBASE_H
