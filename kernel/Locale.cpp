// Locale - the language named by the process's locale variables.
#include "kernel/Locale.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kernel/Types.h"

namespace Ambrel {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void LanguageOfLocale(const char* locale, char* out) {
  UPInt n = 0;
  if (locale)
    while (n < 9 && IsAsciiLetter(locale[n])) ++n;
  // Null and runs of nine or more letters get 'x', which is no separator, so they end up as "en".
  const char end = locale && n < 9 ? locale[n] : 'x';
  const bool separated = end == '\0' || end == '_' || end == '.' || end == '@' || end == '-';
  // "POSIX" would otherwise pass as a five-letter language; "C" already fails on n < 2.
  const bool posix = n == 5 && std::strncmp(locale, "POSIX", 5) == 0;
  if (n < 2 || n > 8 || !separated || posix) {
    std::memcpy(out, "en", 3);
    return;
  }
  // Bit 0x20 lower-cases an ASCII letter: 'D' (0x44) becomes 'd' (0x64), and 'd' stays.
  for (UPInt i = 0; i < n; ++i) out[i] = char(locale[i] | 0x20);
  out[n] = '\0';
}

const char* MessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace Ambrel
