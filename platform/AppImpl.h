// The work behind AppBase: AppImplBase holds what every platform keeps
// (options, quit flag, start time, view configuration); AppImpl adds the
// Linux GL device.
#ifndef AMBREL_PLATFORM_APPIMPL_H
#define AMBREL_PLATFORM_APPIMPL_H

#include "platform/AppBase.h"

#include <atomic>

namespace Ambrel {
namespace Platform {

class DeviceImpl;

class AppImplBase : public NewOverrideBase {
 public:
  AppImplBase() {}
  virtual ~AppImplBase() {}

  Args& GetArgs() { return mArgs; }
  void SetQuit(bool quit) { mQuit.store(quit); }
  bool IsQuitting() const { return mQuit.load(); }
  // Restarts the exit-timeout clock.
  void MarkStart();
  UInt64 GetStartTicks() const { return mStartTicks; }
  double GetExitTimeout() const;
  bool IsExitTimeoutReached() const;
  bool IsSingleThreaded() const;
  const ViewConfig& GetViewConfig() const { return mViewConfig; }

 protected:
  Args mArgs;
  std::atomic<bool> mQuit{false};
  UInt64 mStartTicks = 0;
  ViewConfig mViewConfig;
};

class AppImpl : public AppImplBase {
 public:
  AppImpl();
  ~AppImpl() override;

  bool SetupWindow(const ViewConfig& config);
  void ShutdownWindow();
  Device* GetDevice() const;
  // The device's GetMaxSide, kept from the last SetupWindow (also a failed
  // one); ViewConfig::kMaxSide before any.
  SInt32 GetLargestSurfaceSide() const { return mLargestSide; }

 private:
  DeviceImpl* mpDevice = nullptr;
  SInt32 mLargestSide = ViewConfig::kMaxSide;
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_APPIMPL_H
