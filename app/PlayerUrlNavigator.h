// The player's URL navigator (loader state 38): the URLs of navigateToURL
// and of clicked text links open in the desktop's browser through the URL
// opener when the player has a window, and are only logged headless. The
// URLs come from movies: only absolute http and https URLs are opened;
// other schemes (file, javascript, data...), relative names, URLs with
// control characters and URLs past kMaxUrlBytes are refused. The URL
// reaches the opener as one argument, never through a shell. Every call
// but a successful start logs one line, which shows the URL with its
// control bytes escaped and cut at kMaxShownBytes.
//
// Main thread only (inside the calling script or pointer event).
#ifndef AMBREL_APP_PLAYERURLNAVIGATOR_H
#define AMBREL_APP_PLAYERURLNAVIGATOR_H

#include "app/ProgramLauncher.h"
#include "kernel/MessageLog.h"
#include "movie/load/LoaderHooks.h"

namespace Ambrel {

class StringBuffer;

namespace App {

enum UrlVerdict : UInt32 {
  kUrl_Navigable,
  kUrl_NotHttp,             // no "http://" or "https://" with something after it
  kUrl_ControlCharacter,    // a C0 control, DEL or a C1 control (U+0080 to U+009F)
  kUrl_TooLong,             // more than PlayerUrlNavigator::kMaxUrlBytes
};

// Whether the size bytes of url may be opened; the scheme is matched
// without regard to ASCII case.
UrlVerdict CheckNavigableUrl(const char* url, UPInt size);

// Appends url for a log line: control bytes as \xNN, at most maxBytes of
// the URL (cut before a UTF-8 continuation byte, then "..."). false when
// out of memory.
bool AppendShownUrl(const char* url, UPInt size, UPInt maxBytes, StringBuffer* out);

class PlayerUrlNavigator : public Vyx::UrlNavigator {
 public:
  static constexpr UPInt kMaxUrlBytes = 8192;
  static constexpr UPInt kMaxShownBytes = 256;

  // log (may be null) is not owned and outlives the navigator; windowed:
  // the player has a window; launcher null: the spawning launcher.
  PlayerUrlNavigator(MessageLog* log, bool windowed, ProgramLauncher* launcher = nullptr);

  void Navigate(const String& url) override;

 private:
  void LogUrl(UInt32 messageId, const char* what, const String& url, const char* why);

  MessageLog* mpLog;
  bool mWindowed;
  ProgramLauncher* mpLauncher;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_PLAYERURLNAVIGATOR_H
