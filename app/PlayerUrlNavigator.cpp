#include "app/PlayerUrlNavigator.h"

#include <cstdio>

#include "kernel/MessageIds.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace App {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// url starts with prefix (lower case), compared without regard to ASCII case.
bool HasPrefixNoCase(const char* url, UPInt size, const char* prefix) {
  UPInt i = 0;
  for (; prefix[i]; ++i)
    if (i >= size || LowerAscii(url[i]) != prefix[i]) return false;
  return true;
}

bool IsC0OrDel(UInt8 b) { return b < 0x20 || b == 0x7F; }

// The bytes at i are the UTF-8 form of a C1 control (U+0080 to U+009F).
bool IsC1At(const char* url, UPInt size, UPInt i) {
  return UInt8(url[i]) == 0xC2 && i + 1 < size && UInt8(url[i + 1]) >= 0x80 && UInt8(url[i + 1]) <= 0x9F;
}

// Why a verdict refuses url, into why.
void DescribeRefusal(UrlVerdict verdict, UPInt size, char* why, UPInt capacity) {
  if (verdict == kUrl_TooLong)
    std::snprintf(why, capacity, "%zu bytes, more than %zu", size_t(size), size_t(PlayerUrlNavigator::kMaxUrlBytes));
  else
    std::snprintf(why, capacity, "%s",
                  verdict == kUrl_ControlCharacter ? "a control character" : "only http and https URLs open");
}

}  // namespace

UrlVerdict CheckNavigableUrl(const char* url, UPInt size) {
  if (!url) return kUrl_NotHttp;
  if (size > PlayerUrlNavigator::kMaxUrlBytes) return kUrl_TooLong;
  for (UPInt i = 0; i < size; ++i)
    if (IsC0OrDel(UInt8(url[i])) || IsC1At(url, size, i)) return kUrl_ControlCharacter;
  const UPInt schemeSize = HasPrefixNoCase(url, size, "http://")    ? 7
                           : HasPrefixNoCase(url, size, "https://") ? 8
                                                                    : 0;
  return schemeSize && size > schemeSize ? kUrl_Navigable : kUrl_NotHttp;
}

bool AppendShownUrl(const char* url, UPInt size, UPInt maxBytes, StringBuffer* out) {
  UPInt shown = size < maxBytes ? size : maxBytes;
  while (shown < size && shown > 0 && (UInt8(url[shown]) & 0xC0) == 0x80) --shown;
  for (UPInt i = 0; i < shown; ++i) {
    const UInt8 b = UInt8(url[i]);
    const bool escaped = IsC0OrDel(b) || (i > 0 && IsC1At(url, size, i - 1)) || IsC1At(url, size, i);
    if (escaped) {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02X", unsigned(b));
      if (!out->Append(hex)) return false;
    } else if (!out->Append(url + i, 1)) {
      return false;
    }
  }
  return shown == size || out->Append("...");
}

PlayerUrlNavigator::PlayerUrlNavigator(MessageLog* log, bool windowed, ProgramLauncher* launcher)
    : mpLog(log), mWindowed(windowed), mpLauncher(launcher ? launcher : GetSpawnLauncher()) {}

void PlayerUrlNavigator::Navigate(const String& url) {
  const UrlVerdict verdict = CheckNavigableUrl(url.ToCStr(), url.GetSize());
  if (verdict != kUrl_Navigable) {
    char why[64];
    DescribeRefusal(verdict, url.GetSize(), why, sizeof(why));
    return LogUrl(kMsg_Warning, "refused", url, why);
  }
  if (!mWindowed) return LogUrl(kMsg_ScriptNotice, "not opened", url, "no window");
  if (!LaunchUrlOpener(mpLauncher, url.ToCStr()))
    LogUrl(kMsg_Warning, "not opened", url, "xdg-open could not be started");
}

void PlayerUrlNavigator::LogUrl(UInt32 messageId, const char* what, const String& url, const char* why) {
  StringBuffer shown;
  if (!AppendShownUrl(url.ToCStr(), url.GetSize(), kMaxShownBytes, &shown)) return;
  LogMessageTo(mpLog, messageId, "navigateToURL: %s \"%s\" (%s)\n", what, shown.ToCStr(), why);
}

}  // namespace App
}  // namespace Ambrel
