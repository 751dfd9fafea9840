#include "kernel/NumberUtil.h"

#include "kernel/Heap.h"
#include "kernel/String.h"
#include "kernel/Utf8.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace NumberUtil {

namespace {

UInt64 BitsOf(double v) {
  UInt64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

double FromBits(UInt64 bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

constexpr UInt64 kNaNBits = 0xFFF8000000000000ull;
constexpr double kTwoTo53 = 9007199254740992.0;

bool StartsWith(const char* text, UPInt size, const char* word) {
  UPInt n = std::strlen(word);
  return size >= n && std::memcmp(text, word, n) == 0;
}

// Bytes that strtod may consume after the white space: digits, signs, the
// point, exponent and hexadecimal letters, and the "nan(...)" payload.
bool IsNumberTextByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The exact value of digits in radix 2, 8 or 16 rounded to the nearest
// double, ties to even: the first 54 significant bits are kept (53 and the
// rounding bit), the rest only say whether anything below them is set.
double RoundPowerOfTwoDigits(const char* digits, UPInt count, unsigned bitsPerDigit) {
  UInt64 kept = 0;
  unsigned keptBits = 0;
  UPInt droppedBits = 0;
  bool sticky = false;
  for (UPInt k = 0; k < count; ++k) {
    unsigned d = unsigned(DigitValue(static_cast<unsigned char>(digits[k])));
    for (unsigned b = bitsPerDigit; b-- > 0;) {
      unsigned bit = (d >> b) & 1;
      if (keptBits == 0 && bit == 0) continue;
      if (keptBits < 54) {
        kept = (kept << 1) | bit;
        ++keptBits;
      } else {
        ++droppedBits;
        sticky |= bit != 0;
      }
    }
  }
  if (keptBits < 54) return double(kept);
  UInt64 mantissa = kept >> 1;
  bool roundBit = (kept & 1) != 0;
  if (roundBit && (sticky || (mantissa & 1))) ++mantissa;
  // Past 2^1024 the result is infinite whatever the exponent says.
  int exponent = int(Min<UPInt>(droppedBits, 2048)) + 1;
  return std::ldexp(double(mantissa), exponent);
}

}  // namespace

double NaN() { return FromBits(kNaNBits); }
double PositiveInfinity() { return HUGE_VAL; }
double NegativeInfinity() { return -HUGE_VAL; }
double PositiveZero() { return 0.0; }
double NegativeZero() { return -0.0; }
bool IsNaN(double v) { return v != v; }
bool IsNegativeZero(double v) { return BitsOf(v) == BitsOf(-0.0); }
bool IsPositiveZero(double v) { return BitsOf(v) == BitsOf(0.0); }

bool IsWhitespaceChar(Char32 ch) {
  return (ch >= 9 && ch <= 13) || ch == 32 || (ch >= 0x2000 && ch <= 0x200B) || ch == 0x2028 ||
         ch == 0x2029 || ch == 0x205F || ch == 0x3000;
}

UPInt SkipWhitespace(const char* text, UPInt size) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    const char* q = p;
    if (!IsWhitespaceChar(Utf8::DecodeNextChar(&q, end))) break;
    p = q;
  }
  return UPInt(p - text);
}

UPInt CountLeadingWhitespace(const char* text, UPInt size) {
  const char* p = text;
  const char* end = text + size;
  UPInt count = 0;
  while (p < end && IsWhitespaceChar(Utf8::DecodeNextChar(&p, end))) ++count;
  return count;
}

double ParseNumber(const char* text, UPInt size, UPInt* endOut) {
  UPInt start = SkipWhitespace(text, size);
  const char* p = text + start;
  UPInt left = size - start;
  UPInt dummy;
  if (!endOut) endOut = &dummy;
  *endOut = start;

  static const struct {
    const char* Word;
    double Sign;
  } kInfinities[] = {{"-Infinity", -1.0}, {"+Infinity", 1.0}, {"Infinity", 1.0}};
  for (const auto& inf : kInfinities) {
    if (StartsWith(p, left, inf.Word)) {
      *endOut = start + std::strlen(inf.Word);
      return inf.Sign * HUGE_VAL;
    }
  }

  // strtod needs a terminated text: copy the bytes it could read.
  UPInt n = 0;
  while (n < left && IsNumberTextByte(static_cast<unsigned char>(p[n]))) ++n;
  if (n == 0) return NaN();
  char local[128];
  char* buf = local;
  if (n >= sizeof local) {
    buf = static_cast<char*>(Memory::Alloc(n + 1));
    if (!buf) return NaN();
  }
  std::memcpy(buf, p, n);
  buf[n] = 0;
  const char* stop = buf;
  double v = String::ParseDouble(buf, &stop);
  UPInt used = UPInt(stop - buf);
  if (buf != local) Memory::Free(buf);
  if (used == 0) return NaN();
  *endOut = start + used;
  // strtod's NaN forms may carry any payload; scripts see one NaN.
  return IsNaN(v) ? NaN() : v;
}

double ParseInteger(const char* text, UPInt size, int radix, UPInt* endOut) {
  UPInt dummy;
  if (!endOut) endOut = &dummy;
  *endOut = 0;
  bool prefixAllowed = radix == 0 || radix == 16;
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36) return NaN();

  UPInt pos = SkipWhitespace(text, size);
  *endOut = pos;
  if (pos == size) return pos > 0 ? 0.0 : NaN();

  double sign = 1.0;
  UPInt k = pos;
  if (text[k] == '+' || text[k] == '-') {
    if (text[k] == '-') sign = -1.0;
    ++k;
  }
  if (prefixAllowed && size - k >= 2 && text[k] == '0' && (text[k + 1] == 'x' || text[k + 1] == 'X')) {
    k += 2;
    radix = 16;
    if (k == size) return NaN();
  }

  UPInt first = k;
  double value = 0.0;
  while (k < size) {
    int d = DigitValue(static_cast<unsigned char>(text[k]));
    if (d >= radix) break;
    value = value * radix + d;
    ++k;
  }
  if (k == first) return NaN();
  *endOut = k;
  if (value >= kTwoTo53 && (radix == 2 || radix == 8 || radix == 16)) {
    unsigned bitsPerDigit = radix == 2 ? 1 : radix == 8 ? 3 : 4;
    value = RoundPowerOfTwoDigits(text + first, k - first, bitsPerDigit);
  }
  return sign * value;
}

const char kDecimalPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace NumberUtil
}  // namespace Ambrel
