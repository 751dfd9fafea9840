/*
 * Answers a movie's ExternalInterface calls by putting native functions on the script objects that
 * the movie passes in. NativeBridge::Callback matches the call's name to a range of function ids,
 * and SetFunctions gives the object one member for each id in that range. Later script calls to
 * those members arrive in NativeFunctions::Call, which takes the id from the user data and answers
 * from local data, logs a notice or drops the call. Opening the news page is the one case that
 * starts another program, and it needs both a host and a window. Names already reported are
 * remembered, so a script that repeats a call each frame does not fill the log.
 */
#include "app/NativeBridge.h"

#include "as3/root/HostValueArray.h"
#include "kernel/MessageIds.h"
#include "kernel/StringBuffer.h"
#include "kernel/TextCodecs.h"
#include "movie/display/MovieImpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Ambrel {
namespace App {

using Vyx::HostValue;

namespace {

// Indexed by function id, for the log and for the member names set on script objects, so the order
// here must follow the ids. A swapped pair would put a script's call through to the wrong
// function.
const char* const kFunctionNames[kNativeFunctionCount] = {
    "_loginUser",
    "_openLeaderboardPane",
    "_setLeaderboardScore",
    "_openAchievementPane",
    "_setAchievementCompletion",
    "_resetAchievements",
    "_openMatchmakingMenu",
    "_receiveOnlineResult",
    "_getLoginErrorStatus",
    "_getDeviceLanguage",
    "_isLargeScreen",
    "_isLowMemoryDevice",
    "_shareText",
    "_getPlatformID",
    "_openKestrumNews",
    "_closeKestrumNews",
    "_promptUserToRateApp",
    "_removeSplashImage",
    "_getNTPTime",
    "_logEvent",
    "_endTimedEvent",
    "_logError",
    "_setAge",
    "_setGender",
    "_setUserId",
};

struct NativeInterface {
  const char* Name;
  UInt32 First;  // function ids [First, End)
  UInt32 End;
};
// Each range ends where the next begins: _getDeviceLanguage is the first member of the second
// object and thereby the end of the first. A new id therefore belongs to the object whose block it
// is placed in.
const NativeInterface kInterfaces[3] = {
    {"GameCenterInterface.init", kNative_LoginUser, kNative_GetDeviceLanguage},
    {"NativeUtils.init", kNative_GetDeviceLanguage, kNative_LogEvent},
    {"UsageReportInterface.init", kNative_LogEvent, kNativeFunctionCount},
};

// The view's longer side from which the screen counts as large.
constexpr SInt32 kLargeScreenSide = 1024;
// A sign-in status that says "not signed in": there is no service.
constexpr SInt32 kNotSignedInStatus = 1;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text of argument index when it is a String, else null; *sizeOut
// gets its length up to kMaxTextBytes and whether it was longer.
const char* TextArg(const Vyx::HostFunctionCall& call, UInt32 index, UPInt* sizeOut, bool* longerOut = nullptr) {
  *sizeOut = 0;
  if (longerOut) *longerOut = false;
  if (index >= call.ArgCount || call.pArgs[index].GetType() != HostValue::String) return nullptr;
  const char* text = call.pArgs[index].GetString();
  if (!text) return nullptr;
  // Looks one byte past the limit, so that a text of exactly kMaxTextBytes can be told from a
  // longer one without scanning all of it.
  const UPInt size = strnlen(text, NativeFunctions::kMaxTextBytes + 1);
  *sizeOut = size > NativeFunctions::kMaxTextBytes ? NativeFunctions::kMaxTextBytes : size;
  if (longerOut) *longerOut = size > NativeFunctions::kMaxTextBytes;
  // The text itself is not cut: callers have to go by the size, since the terminator may lie far
  // beyond it.
  return text;
}

// The argument as a bounded, zero-terminated copy in out; "" when it is
// no String.
void CopyTextArg(const Vyx::HostFunctionCall& call, UInt32 index, char* out, UPInt capacity) {
  UPInt size = 0;
  const char* text = TextArg(call, index, &size);
  // Keeps a byte for the terminator: with a capacity of 5, "abcdef" becomes "abcd". The capacity
  // must be at least 1.
  if (size >= capacity) size = capacity - 1;
  if (text) std::memcpy(out, text, size);
  out[size] = '\0';
}

}  // namespace

// Accepts letters, digits, '.' and '-', then optionally ':' and one to five digits. AppendNewsUrl
// writes the host unencoded, so refusing '/', '?' and '@' here keeps the option's text from
// spilling into other parts of the URL. "host:8080" passes; "host:" and "host:80a" do not.
bool IsNewsHost(const char* host) {
  if (!host) return false;
  // A result of 254 means "too long"; the scan stops there however long the text is.
  const UPInt size = strnlen(host, 254);
  if (size == 0 || size > 253 || host[0] == '-' || host[0] == '.') return false;
  bool port = false;
  UPInt portDigits = 0;
  for (UPInt i = 0; i < size; ++i) {
    const char c = host[i];
    const bool digit = c >= '0' && c <= '9';
    if (port) {
      if (!digit) return false;
      ++portDigits;
    } else if (c == ':') {
      port = true;
    } else if (!digit && !IsAsciiLetter(c) && c != '.' && c != '-') {
      return false;
    }
  }
  return !port || (portDigits > 0 && portDigits <= 5);
}

// The host must have passed IsNewsHost. On false, out may hold the beginning of a URL and must not
// be used.
bool AppendNewsUrl(const char* host, const NewsQuery& query, StringBuffer* out) {
  struct Pair {
    const char* Key;
    const char* Text;
    SInt32 Number;
  } pairs[7] = {{"d", query.Device, 0},  {"p", query.Platform, 0},           {"a", query.App, 0},
                {"v", query.Version, 0}, {"sw", nullptr, query.ScreenWidth}, {"sh", nullptr, query.ScreenHeight},
                {"i", query.Language, 0}};
  if (!out->Append("https://") || !out->Append(host) || !out->Append("/content/embed/pauseMenu/")) return false;
  for (UPInt i = 0; i < 7; ++i) {
    char number[16];
    const char* text = pairs[i].Text;
    // A null text means a number for the two screen keys, which are the ones starting with 's',
    // and an empty value for the others. A new text key starting with 's' would print its number
    // when its text is null.
    if (!text) {
      std::snprintf(number, sizeof(number), "%d", int(pairs[i].Number));
      text = pairs[i].Key[0] == 's' ? number : "";
    }
    // The first pair follows '?', the rest '&', as in "?d=desktop&p=linux". Values are encoded
    // because the app and version texts come from the script.
    if (!out->Append(i ? "&" : "?") || !out->Append(pairs[i].Key) || !out->Append("=") ||
        !UriEncode(text, strnlen(text, NativeFunctions::kMaxTextBytes), kUriEncode_Component, out))
      return false;
  }
  return true;
}

// NativeFunctions

NativeFunctions::NativeFunctions(MessageLog* log, const char* newsHost, bool windowed, ProgramLauncher* launcher)
    : mpLog(log),
      mNewsHost(newsHost ? newsHost : ""),
      mWindowed(windowed),
      mpLauncher(launcher ? launcher : GetSpawnLauncher()) {}

const char* NativeFunctions::GetName(UInt32 id) { return id < kNativeFunctionCount ? kFunctionNames[id] : ""; }

void NativeFunctions::Call(const Vyx::HostFunctionCall& call) {
  // SetFunctions stored the id itself in the user-data pointer; nothing is dereferenced. The range
  // check below protects the indexing of mCalled and kFunctionNames.
  const UInt32 id = UInt32(reinterpret_cast<UPInt>(call.pUserData));
  if (id >= kNativeFunctionCount) return;
  if (!mCalled[id]) {
    mCalled[id] = true;
    LogMessageTo(mpLog, kMsg_ScriptNotice, "native bridge: %s runs as a local stand-in on Linux\n", kFunctionNames[id]);
  }
  HostValue* result = call.pResult;
  switch (id) {
    case kNative_GetLoginErrorStatus:
      *result = HostValue::MakeInt(kNotSignedInStatus);
      return;
    case kNative_GetDeviceLanguage:
      LanguageOfLocale(MessagesLocale(), mLanguage);
      *result = HostValue::MakeString(mLanguage);
      return;
    case kNative_IsLargeScreen: {
      // Taking the longer side makes the answer independent of orientation: 1024x768 and 768x1024
      // are both large, 800x600 is not.
      const SInt32 longer = mViewWidth > mViewHeight ? mViewWidth : mViewHeight;
      *result = HostValue::MakeBool(longer >= kLargeScreenSide);
      return;
    }
    case kNative_IsLowMemoryDevice:
      *result = HostValue::MakeBool(false);
      return;
    case kNative_ShareText: {
      UPInt size = 0;
      bool longer = false;
      // Just the size is used, so the shared text never reaches the log. An argument that is no
      // String counts as 0 bytes.
      TextArg(call, 0, &size, &longer);
      LogMessageTo(mpLog, kMsg_ScriptNotice, "native bridge: _shareText of %s%u bytes, not sent\n",
                   longer ? "more than " : "", unsigned(size));
      return;
    }
    case kNative_GetPlatformID:
      *result = HostValue::MakeString("linux");
      return;
    case kNative_OpenKestrumNews:
      OpenNews(call);
      return;
    case kNative_GetNTPTime: {
      timespec now = {};
      // Reads the system clock, without a network query, as whole milliseconds since the Unix
      // epoch: 10 s and 250999999 ns give 10250.
      clock_gettime(CLOCK_REALTIME, &now);
      *result = HostValue::MakeNumber(double(now.tv_sec) * 1000.0 + double(now.tv_nsec / 1000000));
      return;
    }
    case kNative_LogEvent:
      LogEventOnce("event", call);
      return;
    case kNative_EndTimedEvent:
      LogEventOnce("timed event", call);
      return;
    case kNative_LogError:
      LogEventOnce("error", call);
      return;
    default:
      return;  // no service: logged once above and dropped
  }
}

// Events are told apart by name alone, after the cut to kMaxEventNameBytes, so the same name under
// another kind adds no line.
void NativeFunctions::LogEventOnce(const char* kind, const Vyx::HostFunctionCall& call) {
  char name[kMaxEventNameBytes + 1];
  CopyTextArg(call, 0, name, sizeof(name));
  for (UPInt i = 0; i < mLoggedEvents.GetSize(); ++i)
    if (std::strcmp(mLoggedEvents[i].ToCStr(), name) == 0) return;
  // The name is stored before it is logged. When the list is full or cannot grow, the event stays
  // silent instead of being logged on every call.
  if (mLoggedEvents.GetSize() >= kMaxLoggedEvents || !mLoggedEvents.PushBack(String(name))) return;
  LogMessageTo(mpLog, kMsg_ScriptNotice, "native bridge: usage-report %s \"%s\" not sent\n", kind, name);
}

void NativeFunctions::OpenNews(const Vyx::HostFunctionCall& call) {
  if (mNewsHost.GetSize() == 0 || !mWindowed) {
    LogMessageTo(mpLog, kMsg_ScriptNotice, "native bridge: news page not opened (%s)\n",
                 mNewsHost.GetSize() ? "no window" : "no --NewsHost");
    return;
  }
  char app[kMaxEventNameBytes + 1], version[kMaxEventNameBytes + 1], language[9];
  CopyTextArg(call, 0, app, sizeof(app));
  CopyTextArg(call, 1, version, sizeof(version));
  LanguageOfLocale(MessagesLocale(), language);
  // The query points into the local buffers above, so it must not outlive this call.
  const NewsQuery query = {"desktop", "linux", app, version, mViewWidth, mViewHeight, language};
  StringBuffer url;
  if (!AppendNewsUrl(mNewsHost.ToCStr(), query, &url)) return;
  if (!LaunchUrlOpener(mpLauncher, url.ToCStr()))
    LogMessageTo(mpLog, kMsg_ScriptNotice, "native bridge: xdg-open could not be started for the news page\n");
}

// NativeBridge

NativeBridge::NativeBridge(MessageLog* log, const char* newsHost, bool windowed, ProgramLauncher* launcher)
    : mpLog(log) {
  // An empty host counts as none and gives no warning. A malformed one is warned about and passed
  // on as null, so OpenNews then treats it as not given.
  const bool hostOk = newsHost && *newsHost && IsNewsHost(newsHost);
  if (newsHost && *newsHost && !hostOk && log)
    log->LogMessage(kMsg_Warning, "--NewsHost: not a host name; the news page stays closed\n");
  mpFunctions = Ptr<NativeFunctions>::Adopt(new NativeFunctions(log, hostOk ? newsHost : nullptr, windowed, launcher));
}

void NativeBridge::Callback(Vyx::MovieImpl* movie, const char* name, const HostValue* args, UInt32 count) {
  if (!name || !movie) return;
  const UPInt size = strnlen(name, kMaxInterfaceNameBytes + 1);
  for (const NativeInterface& face : kInterfaces) {
    // Comparing the lengths first demands a whole match; a name that merely starts with an
    // interface's name is unknown.
    if (size != std::strlen(face.Name) || std::memcmp(name, face.Name, size) != 0) continue;
    const UInt32 type = count ? args[0].GetType() : HostValue::Undefined;
    // SetFunctions calls through the value's pInterface, so anything but a managed object is
    // turned away here. Testing count first keeps args[0] unread when the call has no arguments.
    const bool isObject = count && args[0].IsManaged() &&
                          (type == HostValue::Object || type == HostValue::Array || type == HostValue::DisplayObject);
    if (!isObject) {
      if (mpLog) mpLog->LogMessage(kMsg_ScriptNotice, "native bridge: %s needs an object\n", face.Name);
      return;
    }
    if (!SetFunctions(movie, args[0], face.First, face.End) && mpLog)
      mpLog->LogMessage(kMsg_ScriptNotice, "native bridge: %s could not set every function\n", face.Name);
    return;
  }
  LogUnknownOnce(name, size);
}

// Stops at the first failure and returns false; members set up to then stay on the object.
bool NativeBridge::SetFunctions(Vyx::MovieImpl* movie, const HostValue& object, UInt32 first, UInt32 end) {
  bool all = mpFunctions != nullptr;
  for (UInt32 id = first; all && id < end; ++id) {
    HostValue function;
    all = movie->CreateFunction(&function, mpFunctions.Get(), reinterpret_cast<void*>(UPInt(id))) &&
          object.pInterface->SetMember(object.GetData(), kFunctionNames[id], function);
    // Runs whether or not the member was set, so that this loop's own hold on the function ends
    // with each turn.
    AS3::HostValueArray::ReleaseEntry(&function);
  }
  return all;
}

void NativeBridge::LogUnknownOnce(const char* name, UPInt size) {
  const bool longer = size > kMaxInterfaceNameBytes;
  // Long names are cut before the comparison, so those that share their first
  // kMaxInterfaceNameBytes bytes are logged once, with "..." after the name.
  if (longer) size = kMaxInterfaceNameBytes;
  for (UPInt i = 0; i < mUnknownNames.GetSize(); ++i)
    if (mUnknownNames[i].GetSize() == size && std::memcmp(mUnknownNames[i].ToCStr(), name, size) == 0) return;
  if (mUnknownNames.GetSize() >= kMaxLoggedInterfaces || !mUnknownNames.PushBack(String(name, size))) return;
  if (mpLog)
    mpLog->LogMessage(kMsg_ScriptNotice, "native bridge: no interface \"%.*s\"%s\n", int(size), name,
                      longer ? "..." : "");
}

}  // namespace App
}  // namespace Ambrel
