/*
 * Implements the application frame: AppBase forwards to the AppImpl it owns, which keeps the
 * options, the window's device and the quit and timeout state. ParseArgs comes first, since the
 * timeout and threading answers are read from the parsed options on each call.
 */
#include "platform/AppBase.h"

#include "kernel/MessageLog.h"
#include "kernel/TickTimer.h"
#include "platform/AppImpl.h"
#include "platform/DeviceImpl.h"

#include <cmath>
#include <unistd.h>

namespace Ambrel {
namespace Platform {

// AppImplBase

void AppImplBase::MarkStart() { mStartTicks = TickTimer::GetTicks(); }

double AppImplBase::GetExitTimeout() const {
  const double seconds = mArgs.GetFloat(kArgExitTimeout, 0.0);
  return seconds > 0.0 && std::isfinite(seconds) ? seconds : 0.0;
}

// Without a positive timeout the answer is always false.
bool AppImplBase::IsExitTimeoutReached() const {
  const double timeout = GetExitTimeout();
  if (timeout <= 0.0) return false;
  const UInt64 now = TickTimer::GetTicks();
  // A clock that reads earlier than the start counts as no time passed, where the unsigned
  // difference would wrap to a huge value.
  const UInt64 elapsed = now > mStartTicks ? now - mStartTicks : 0;
  // Ticks are compared as microseconds: a timeout of 1.5 is reached at 1500000 ticks.
  return double(elapsed) >= timeout * 1e6;
}

// The first option wins when both are set, and with neither the answer is false.
bool AppImplBase::IsSingleThreaded() const {
  if (mArgs.IsSet(kArgSingleThreaded)) return true;
  return mArgs.IsSet(kArgMultiThreaded) && sysconf(_SC_NPROCESSORS_ONLN) == 1;
}

// AppImpl

AppImpl::AppImpl() {}

AppImpl::~AppImpl() { ShutdownWindow(); }

bool AppImpl::SetupWindow(const ViewConfig& config) {
  if (mpDevice) {
    MessageLog::LogGlobal(kMsg_Error, "SetupWindow: the window exists already\n");
    return false;
  }
  mpDevice = new DeviceImpl;
  if (!mpDevice) return false;
  const bool made = mpDevice->Init(config);
  // Read before a failed device is deleted, so GetLargestSurfaceSide can answer after a failure as
  // well.
  mLargestSide = mpDevice->GetMaxSide();
  if (!made) {
    delete mpDevice;
    mpDevice = nullptr;
    return false;
  }
  mViewConfig = config;
  // The size the device really got replaces the one asked for.
  mViewConfig.Width = mpDevice->GetWidth();
  mViewConfig.Height = mpDevice->GetHeight();
  // The title pointer is not kept, so the stored configuration does not depend on the caller's
  // string.
  mViewConfig.pTitle = nullptr;
  return true;
}

void AppImpl::ShutdownWindow() {
  if (!mpDevice) return;
  mpDevice->Shutdown();
  delete mpDevice;
  mpDevice = nullptr;
}

Device* AppImpl::GetDevice() const { return mpDevice; }

// AppBase

AppBase::AppBase() : mpImpl(new AppImpl) {}

AppBase::~AppBase() { delete mpImpl; }

bool AppBase::ParseArgs(int argc, const char* const* argv) {
  Args& args = mpImpl->GetArgs();
  // Standard records go in first, so an application record that repeats one of their names is
  // refused.
  if (!args.AddStandardDescs() || !AddArgDescs(&args)) return false;
  return args.Parse(argc, argv);
}

Args& AppBase::GetArgs() { return mpImpl->GetArgs(); }
const Args& AppBase::GetArgs() const { return mpImpl->GetArgs(); }
bool AppBase::SetupWindow(const ViewConfig& config) { return mpImpl->SetupWindow(config); }
void AppBase::ShutdownWindow() { mpImpl->ShutdownWindow(); }
Device* AppBase::GetDevice() const { return mpImpl->GetDevice(); }
SInt32 AppBase::GetLargestSurfaceSide() const { return mpImpl->GetLargestSurfaceSide(); }
const ViewConfig& AppBase::GetViewConfig() const { return mpImpl->GetViewConfig(); }
void AppBase::SetQuit(bool quit) { mpImpl->SetQuit(quit); }
bool AppBase::IsQuitting() const { return mpImpl->IsQuitting(); }
double AppBase::GetExitTimeout() const { return mpImpl->GetExitTimeout(); }
void AppBase::MarkStart() { mpImpl->MarkStart(); }
bool AppBase::IsExitTimeoutReached() const { return mpImpl->IsExitTimeoutReached(); }
bool AppBase::IsSingleThreaded() const { return mpImpl->IsSingleThreaded(); }

}  // namespace Platform
}  // namespace Ambrel
