// The engine's own 8-bit and 16-bit string functions. 8-bit strings are
// zero-terminated bytes, 16-bit strings zero-terminated 16-bit units.
// Arguments are not checked except where a function says so. Thread-safe.
#ifndef KREL_STRING_H
#define KREL_STRING_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Krel {

int strLength(const char *string);
char *strCopy(char *destination, const char *source);
// Stops after the terminator or n bytes; no terminator when n came first.
char *strCopyN(char *destination, const char *source, int n);
char *strCat(char *destination, const char *source);
// n = 0 does nothing; else appends up to n bytes and a terminator.
char *strCatN(char *destination, const char *source, int n);
char *strUpper(char *string);
int strCompare(const char *a, const char *b);
// The first pair is compared even for n of 0 or less.
int strCompareN(const char *a, const char *b, int n);
int strCompareNoCase(const char *a, const char *b);
int strCompareNoCaseN(const char *a, const char *b, int n);
const char *strFind(const char *haystack, const char *needle);
int memCompare(const void *a, const void *b, int n);
void *memMove(void *destination, const void *source, int n);
// A copy in the engine pool, or null when out of memory.
char *strDup(const char *string);
// Skips tabs, line feeds and blanks (not carriage returns).
const char *skipWhitespace(const char *string);
// vsnprintf into the buffer, whose last byte is then 0; size 0 writes
// nothing. Returns what vsnprintf returned.
int formatString(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int formatStringV(char *buffer, size_t size, const char *format, va_list arguments);

int wideLength(const uint16_t *string);
uint16_t *wideCopyN(uint16_t *destination, const uint16_t *source, int n);
int wideCompareNoCaseN(const uint16_t *a, const uint16_t *b, int n);
// In place: keeps the low byte of each little-endian unit; null stays null.
char *wideToNarrow(char *buffer);
// In place: each byte becomes a unit with high byte 0; null when the buffer
// is null or smaller than 2 x length + 2 bytes.
uint16_t *narrowToWide(char *buffer, int bufferSize);

}  // namespace Krel

#endif
