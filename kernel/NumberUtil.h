// Number constants and locale-free text-to-number parsing for script
// strings. White space here is the script set: tab, line feed, vertical
// tab, form feed, carriage return, space, U+2000 to U+200B, U+2028, U+2029,
// U+205F and U+3000 (not U+00A0). Texts are UTF-8 with a byte size and need
// not be zero-terminated. Stateless; callable from any thread.
#ifndef AMBREL_KERNEL_NUMBERUTIL_H
#define AMBREL_KERNEL_NUMBERUTIL_H

#include "kernel/Types.h"

namespace Ambrel {
namespace NumberUtil {

// The quiet NaN with the bits 0xFFF8000000000000.
double NaN();
double PositiveInfinity();
double NegativeInfinity();
double PositiveZero();
double NegativeZero();
bool IsNaN(double v);
// Bit-exact tests against -0.0 and +0.0.
bool IsNegativeZero(double v);
bool IsPositiveZero(double v);

bool IsWhitespaceChar(Char32 ch);
// Byte index of the first character that is not white space.
UPInt SkipWhitespace(const char* text, UPInt size);
// Number of leading white-space characters.
UPInt CountLeadingWhitespace(const char* text, UPInt size);

// Skips white space; "-Infinity", "Infinity" and "+Infinity" give the
// infinities, otherwise the longest number strtod reads with '.' as the
// decimal point (its hexadecimal, infinity and NaN forms included). NaN
// when nothing was read; a NaN that was read is NaN() too, whatever its
// payload. *endOut (may be null): the byte index after what was read, or
// after the white space when nothing was.
double ParseNumber(const char* text, UPInt size, UPInt* endOut);

// An integer in radix 2 to 36 after white space and one sign; radix 0 is
// 10 with a "0x"/"0X" prefix read as 16, and 16 also allows the prefix.
// Another radix, or no digit, gives NaN; only white space gives 0. Values
// are accumulated in doubles; in radix 2, 8 and 16 values of 2^53 and more
// are rounded to the nearest double, ties to even. *endOut as above.
double ParseInteger(const char* text, UPInt size, int radix, UPInt* endOut);

// kDigitCountSteps.Step[b], for the values of bit width b + 1 (0 taken as
// 1): their fewest digits d in the high word and, when 10^d is of that
// width, 2^32 - 10^d in the low word; so the high word of value + step is
// d, plus one when value is 10^d or more.
struct DigitCountSteps {
  UInt64 Step[32];
  constexpr DigitCountSteps() : Step() {
    for (int b = 0; b < 32; ++b) {
      const UInt64 low = UInt64(1) << b;
      const UInt64 high = (low << 1) - 1;
      UInt64 digits = 1;
      UInt64 power = 10;
      while (power <= low) {
        power *= 10;
        ++digits;
      }
      Step[b] = (digits << 32) + (power <= high ? (UInt64(1) << 32) - power : 0);
    }
  }
};
inline constexpr DigitCountSteps kDigitCountSteps{};
// The number of decimal digits of value (1 for 0).
inline UPInt DecimalDigitCount(UInt32 value) {
  return UPInt((value + kDigitCountSteps.Step[31 - __builtin_clz(value | 1)]) >> 32);
}

// "00" to "99", two characters each.
extern const char kDecimalPairs[201];

// Writes the DecimalDigitCount(value) decimal digits of value so that the
// last lies just before end; answers the first.
inline char* WriteDecimalDigitsBefore(UInt32 value, char* end) {
  char* p = end;
  while (value >= 100) {
    const UInt32 pair = (value % 100) * 2;
    value /= 100;
    p -= 2;
    p[0] = kDecimalPairs[pair];
    p[1] = kDecimalPairs[pair + 1];
  }
  if (value >= 10) {
    p -= 2;
    p[0] = kDecimalPairs[value * 2];
    p[1] = kDecimalPairs[value * 2 + 1];
  } else {
    *--p = char('0' + value);
  }
  return p;
}

}  // namespace NumberUtil
}  // namespace Ambrel

#endif  // AMBREL_KERNEL_NUMBERUTIL_H
