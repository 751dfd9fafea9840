/*
 * Basic string and memory helpers for zero-terminated narrow and 16-bit strings. Case is folded
 * for ASCII letters only, independent of the locale, and narrow comparisons treat bytes as signed.
 * Apart from strDup, which allocates, the functions work in the caller's buffers and rely on the
 * caller for enough room. The two width conversions rewrite a buffer in place.
 */
#include "audio/src/krel_string.h"

#include "audio/src/krel_memory.h"

#include <cstdio>
#include <cstring>

namespace Krel {

namespace {
inline int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
}  // namespace

int strLength(const char *string) {
  int n = 0;
  while (string[n]) {
    ++n;
  }
  return n;
}

char *strCopy(char *destination, const char *source) {
  char *d = destination;
  while ((*d++ = *source++)) {
  }
  return destination;
}

// Stops after the terminator or after n characters. A source of n or more characters leaves the
// destination unterminated, and unlike strncpy the rest is not padded with zeros.
char *strCopyN(char *destination, const char *source, int n) {
  for (int i = 0; i < n; ++i) {
    destination[i] = source[i];
    if (!source[i]) {
      break;
    }
  }
  return destination;
}

char *strCat(char *destination, const char *source) {
  strCopy(destination + strLength(destination), source);
  return destination;
}

// The result is terminated even when the source is cut, so the destination needs room for up to n
// characters plus the terminator.
char *strCatN(char *destination, const char *source, int n) {
  if (n == 0) {
    return destination;
  }
  char *d = destination + strLength(destination);
  int i = 0;
  while (i < n && source[i]) {
    d[i] = source[i];
    ++i;
  }
  d[i] = 0;
  return destination;
}

char *strUpper(char *string) {
  for (char *p = string; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<char>(*p - 32);
    }
  }
  return string;
}

int strCompare(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  // Signed bytes make characters from 0x80 up sort before ASCII, the reverse of the standard
  // strcmp.
  return static_cast<signed char>(*a) - static_cast<signed char>(*b);
}

int strCompareN(const char *a, const char *b, int n) {
  int i = 0;
  // The index stops at n - 1, so that the return line compares the last character allowed. For
  // "abcd" and "abxx" with n = 2 it stops at 1, and 'b' - 'b' gives 0.
  while (a[i] && a[i] == b[i] && i + 1 < n) {
    ++i;
  }
  return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
}

int strCompareNoCase(const char *a, const char *b) {
  while (*a && lowerAscii(static_cast<signed char>(*a)) == lowerAscii(static_cast<signed char>(*b))) {
    ++a;
    ++b;
  }
  return lowerAscii(static_cast<signed char>(*a)) - lowerAscii(static_cast<signed char>(*b));
}

int strCompareNoCaseN(const char *a, const char *b, int n) {
  int i = 0;
  while (a[i] && lowerAscii(static_cast<signed char>(a[i])) == lowerAscii(static_cast<signed char>(b[i])) &&
         i + 1 < n) {
    ++i;
  }
  return lowerAscii(static_cast<signed char>(a[i])) - lowerAscii(static_cast<signed char>(b[i]));
}

const char *strFind(const char *haystack, const char *needle) {
  if (!*needle) {
    return haystack;
  }
  for (const char *p = haystack; *p; ++p) {
    int i = 0;
    // Cannot run past the haystack: its terminator differs from any needle character still to be
    // matched.
    while (needle[i] && p[i] == needle[i]) {
      ++i;
    }
    if (!needle[i]) {
      return p;
    }
  }
  return nullptr;
}

int memCompare(const void *a, const void *b, int n) {
  const signed char *x = static_cast<const signed char *>(a);
  const signed char *y = static_cast<const signed char *>(b);
  for (int i = 0; i < n; ++i) {
    if (x[i] != y[i]) {
      return x[i] - y[i];
    }
  }
  return 0;
}

void *memMove(void *destination, const void *source, int n) {
  // A negative n would turn into a huge size_t in the cast.
  if (n > 0) {
    std::memmove(destination, source, static_cast<size_t>(n));
  }
  return destination;
}

// The copy comes from KREL_Memory_Alloc and belongs to the caller; null is returned when the
// allocation fails.
char *strDup(const char *string) {
  const uint32_t bytes = static_cast<uint32_t>(strLength(string)) + 1;
  char *copy = static_cast<char *>(KREL_Memory_Alloc(bytes));
  if (copy) {
    std::memcpy(copy, string, bytes);
  }
  return copy;
}

const char *skipWhitespace(const char *string) {
  while (*string == 9 || *string == 10 || *string == 32) {
    ++string;
  }
  return string;
}

int formatStringV(char *buffer, size_t size, const char *format, va_list arguments) {
  if (size == 0) {
    return 0;
  }
  // vsnprintf returns the length the full text would have, so a result of size or more means the
  // text was cut; a negative one means a formatting error.
  int written = std::vsnprintf(buffer, size, format, arguments);
  buffer[size - 1] = 0;
  return written;
}

int formatString(char *buffer, size_t size, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = formatStringV(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

int wideLength(const uint16_t *string) {
  int n = 0;
  while (string[n]) {
    ++n;
  }
  return n;
}

uint16_t *wideCopyN(uint16_t *destination, const uint16_t *source, int n) {
  for (int i = 0; i < n; ++i) {
    destination[i] = source[i];
    if (!source[i]) {
      break;
    }
  }
  return destination;
}

int wideCompareNoCaseN(const uint16_t *a, const uint16_t *b, int n) {
  int i = 0;
  while (a[i] && lowerAscii(a[i]) == lowerAscii(b[i]) && i + 1 < n) {
    ++i;
  }
  return static_cast<int16_t>(lowerAscii(a[i]) - lowerAscii(b[i]));
}

// Keeps the first byte of each pair and drops the second. Going forwards is right here: byte i is
// written after the pair at 2i has been read, so no unread byte is overwritten.
char *wideToNarrow(char *buffer) {
  if (!buffer) {
    return nullptr;
  }
  int i = 0;
  for (;; ++i) {
    char low = buffer[2 * i];
    bool end = low == 0 && buffer[2 * i + 1] == 0;
    buffer[i] = end ? 0 : low;
    if (end) {
      break;
    }
  }
  return buffer;
}

uint16_t *narrowToWide(char *buffer, int bufferSize) {
  if (!buffer) {
    return nullptr;
  }
  const int length = strLength(buffer);
  // Room for the widened text and its two-byte terminator: "abc" needs 2 * 3 + 2 = 8 bytes.
  if (bufferSize < 2 * length + 2) {
    return nullptr;
  }
  unsigned char *bytes = reinterpret_cast<unsigned char *>(buffer);
  // Runs from the terminator down to 0, because byte i spreads to 2i and 2i + 1. Going upwards
  // would overwrite characters not yet read.
  for (int i = length; i >= 0; --i) {
    const unsigned char c = bytes[i];
    bytes[2 * i] = c;
    bytes[2 * i + 1] = 0;
  }
  return reinterpret_cast<uint16_t *>(buffer);
}

}  // namespace Krel
