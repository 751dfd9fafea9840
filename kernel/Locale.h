// The language of the process: the POSIX locale variables read as the
// user's language for the application and for scripts. Any thread; the
// environment must not change meanwhile.
#ifndef AMBREL_KERNEL_LOCALE_H
#define AMBREL_KERNEL_LOCALE_H

namespace Ambrel {

// The device language of a locale text ("de_DE.UTF-8" gives "de"): its
// leading letters, lower-cased, 2 to 8 of them; "en" for null, "", "C",
// "POSIX" and anything else. out holds at least 9 bytes.
void LanguageOfLocale(const char* locale, char* out);
// The locale that names the language: the first set and non-empty of
// LC_ALL, LC_MESSAGES and LANG; null when none is.
const char* MessagesLocale();

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_LOCALE_H
