// The game's native bridge on Linux: the ExternalInterface handler that
// answers "GameCenterInterface.init", "NativeUtils.init" and
// "UsageReportInterface.init" by setting the interface's native functions
// on the object the script passed. Each function is a local stand-in:
// no sign-in service, no sharing, no usage reports leave the machine; the
// news page opens in the desktop's browser only when a news host is set
// and the player has a window. Each function logs one line the first time
// it runs; texts from scripts are read up to kMaxTextBytes.
//
// Main thread only (inside the calling script).
#ifndef AMBREL_APP_NATIVEBRIDGE_H
#define AMBREL_APP_NATIVEBRIDGE_H

#include "app/ProgramLauncher.h"
#include "kernel/Array.h"
#include "kernel/Locale.h"
#include "kernel/MessageLog.h"
#include "kernel/String.h"
#include "movie/display/HostValue.h"
#include "movie/load/LoaderHooks.h"

namespace Ambrel {

class StringBuffer;

namespace App {

// The functions, in the order of their interfaces.
enum NativeFunctionId : UInt32 {
  // GameCenterInterface.init
  kNative_LoginUser,
  kNative_OpenLeaderboardPane,
  kNative_SetLeaderboardScore,
  kNative_OpenAchievementPane,
  kNative_SetAchievementCompletion,
  kNative_ResetAchievements,
  kNative_OpenMatchmakingMenu,
  kNative_ReceiveOnlineResult,
  kNative_GetLoginErrorStatus,
  // NativeUtils.init
  kNative_GetDeviceLanguage,
  kNative_IsLargeScreen,
  kNative_IsLowMemoryDevice,
  kNative_ShareText,
  kNative_GetPlatformID,
  kNative_OpenKestrumNews,
  kNative_CloseKestrumNews,
  kNative_PromptUserToRateApp,
  kNative_RemoveSplashImage,
  kNative_GetNTPTime,
  // UsageReportInterface.init
  kNative_LogEvent,
  kNative_EndTimedEvent,
  kNative_LogError,
  kNative_SetAge,
  kNative_SetGender,
  kNative_SetUserId,
  kNativeFunctionCount
};

// The device language (kernel/Locale.h).
using Ambrel::LanguageOfLocale;
using Ambrel::MessagesLocale;

// Whether host is a host name with an optional port: letters, digits,
// '.', '-' and one ':' before digits, 1 to 253 bytes, not starting with
// '-' or '.'.
bool IsNewsHost(const char* host);
// Appends the news page's URL: https://host/content/embed/pauseMenu/ with
// the query d, p, a, v, sw, sh, i (values percent-encoded). false when
// out of memory.
struct NewsQuery {
  const char* Device;
  const char* Platform;
  const char* App;
  const char* Version;
  SInt32 ScreenWidth;
  SInt32 ScreenHeight;
  const char* Language;
};
bool AppendNewsUrl(const char* host, const NewsQuery& query, StringBuffer* out);

// The handler of the native functions; the bridge makes one and every
// script function it sets holds it.
class NativeFunctions : public Vyx::HostFunctionHandler {
 public:
  static constexpr UPInt kMaxTextBytes = 4096;
  // Event names kept to log each once; later names are dropped unlogged.
  static constexpr UPInt kMaxLoggedEvents = 64;
  static constexpr UPInt kMaxEventNameBytes = 128;

  // newsHost null or empty: the news page is never opened. launcher null:
  // the spawning launcher.
  NativeFunctions(MessageLog* log, const char* newsHost, bool windowed, ProgramLauncher* launcher);

  void Call(const Vyx::HostFunctionCall& call) override;
  static const char* GetName(UInt32 id);
  // The view's size in pixels (0 by 0 until set).
  void SetViewSize(SInt32 width, SInt32 height) {
    mViewWidth = width;
    mViewHeight = height;
  }

 private:
  void OpenNews(const Vyx::HostFunctionCall& call);
  void LogEventOnce(const char* kind, const Vyx::HostFunctionCall& call);

  MessageLog* mpLog;
  String mNewsHost;
  bool mWindowed;
  SInt32 mViewWidth = 0;
  SInt32 mViewHeight = 0;
  ProgramLauncher* mpLauncher;
  bool mCalled[kNativeFunctionCount] = {};
  ArrayLH<String> mLoggedEvents;
  char mLanguage[9] = {};
};

class NativeBridge : public Vyx::ExternalInterfaceHandler {
 public:
  static constexpr UPInt kMaxInterfaceNameBytes = 256;
  static constexpr UPInt kMaxLoggedInterfaces = 16;

  NativeBridge(MessageLog* log, const char* newsHost, bool windowed, ProgramLauncher* launcher = nullptr);

  void Callback(Vyx::MovieImpl* movie, const char* name, const Vyx::HostValue* args, UInt32 count) override;
  // The handler of the functions it sets.
  NativeFunctions* GetFunctions() const { return mpFunctions.Get(); }

 private:
  // Sets functions [first, end) on the object; false when one could not
  // be set.
  bool SetFunctions(Vyx::MovieImpl* movie, const Vyx::HostValue& object, UInt32 first, UInt32 end);
  void LogUnknownOnce(const char* name, UPInt size);

  MessageLog* mpLog;
  Ptr<NativeFunctions> mpFunctions;
  ArrayLH<String> mUnknownNames;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_NATIVEBRIDGE_H
