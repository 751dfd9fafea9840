// NumberFormat - digit forms of doubles from their exact decimal value.
#include "as3/lib/toplevel/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

constexpr int kMaxFractionDigits = 20;
constexpr int kMaxPrecision = 21;
// The exact decimal expansion of a double has at most 767 significant
// digits (the largest subnormals).
constexpr int kMaxExactDigits = 767;

// Appends to a caller's buffer, cutting what does not fit before the
// terminating zero.
class TextOut {
 public:
  TextOut(char* buffer, UPInt size) : mBuffer(buffer), mRoom(size ? size - 1 : 0), mHasBuffer(size != 0) {}
  void Put(char c) {
    if (mLength < mRoom) mBuffer[mLength++] = c;
  }
  void Put(const char* text) {
    while (*text) Put(*text++);
  }
  void PutZeros(int count) {
    for (int i = 0; i < count; ++i) Put('0');
  }
  void PutExponent(int exponent) {
    Put('e');
    Put(exponent < 0 ? '-' : '+');
    char digits[8];
    int n = 0;
    unsigned magnitude = unsigned(exponent < 0 ? -exponent : exponent);
    do {
      digits[n++] = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) Put(digits[--n]);
  }
  // Writes the terminating zero (when there is a buffer) and answers the
  // length.
  UPInt Finish() {
    if (mHasBuffer) mBuffer[mLength] = 0;
    return mLength;
  }

 private:
  char* mBuffer;
  UPInt mRoom;
  bool mHasBuffer;
  UPInt mLength = 0;
};

// A non-negative decimal: digits d0 d1 ... with d0 standing for
// d0 * 10^exponent. No trailing zeros; count 0 is zero.
struct Decimal {
  char digits[kMaxExactDigits + 1];
  int count;
  int exponent;

  // The digit of the power 10^power.
  char DigitAt(int power) const {
    const int index = exponent - power;
    return index >= 0 && index < count ? digits[index] : '0';
  }
};

// The exact value of magnitude (finite, not negative).
void ReadExact(double magnitude, Decimal* out) {
  out->count = 0;
  out->exponent = 0;
  if (magnitude == 0) return;
  // "d.ddd...e[+-]x" with every digit of the exact expansion.
  char text[kMaxExactDigits + 16];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, kMaxExactDigits);
  if (r.ec != std::errc()) return;
  const char* p = text;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.' && out->count < kMaxExactDigits) out->digits[out->count++] = *p;
  }
  if (p < r.ptr) std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, out->exponent);
  while (out->count > 0 && out->digits[out->count - 1] == '0') --out->count;
}

// Keeps the first keep digits; the rest rounds half up, so that an exact
// tie goes to the larger magnitude. keep 0 leaves 0 or a 1 one place up;
// a negative keep leaves 0.
void RoundTo(Decimal* d, int keep) {
  if (keep >= d->count) return;
  if (keep < 0) {
    d->count = 0;
    return;
  }
  const bool up = d->digits[keep] >= '5';
  d->count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d->digits[i] == '9') --i;
    if (i < 0) {
      d->digits[0] = '1';
      d->count = 1;
      ++d->exponent;
    } else {
      ++d->digits[i];
      d->count = i + 1;
    }
  }
  while (d->count > 0 && d->digits[d->count - 1] == '0') --d->count;
}

// Keeps the first keep digits (at least 1) and drops the rest.
void TruncateTo(Decimal* d, int keep) {
  if (keep < d->count) d->count = keep;
  while (d->count > 0 && d->digits[d->count - 1] == '0') --d->count;
}

int Clamp(int v, int lowest, int highest) { return v < lowest ? lowest : (v > highest ? highest : v); }

// NaN and the infinities; false for finite values.
bool PutNonFinite(TextOut* out, double value) {
  if (std::isnan(value)) {
    out->Put("NaN");
    return true;
  }
  if (std::isinf(value)) {
    out->Put(value < 0 ? "-Infinity" : "Infinity");
    return true;
  }
  return false;
}

// d.ddd with fractionDigits digits after the point, then the exponent.
void PutExponentForm(TextOut* out, const Decimal& d, int fractionDigits) {
  out->Put(d.DigitAt(d.exponent));
  if (fractionDigits > 0) {
    out->Put('.');
    for (int i = 1; i <= fractionDigits; ++i) out->Put(d.DigitAt(d.exponent - i));
  }
  if (d.exponent != 0) out->PutExponent(d.exponent);
}

}  // namespace

UPInt FormatFixed(char* buffer, UPInt size, double value, int fractionDigits) {
  TextOut out(buffer, size);
  if (PutNonFinite(&out, value)) return out.Finish();
  fractionDigits = Clamp(fractionDigits, 0, kMaxFractionDigits);
  if (value < 0) out.Put('-');
  Decimal d;
  ReadExact(std::fabs(value), &d);
  RoundTo(&d, d.exponent + 1 + fractionDigits);
  if (d.count == 0 || d.exponent < 0) {
    out.Put('0');
  } else {
    for (int power = d.exponent; power >= 0; --power) out.Put(d.DigitAt(power));
  }
  if (fractionDigits > 0) {
    out.Put('.');
    for (int power = -1; power >= -fractionDigits; --power) out.Put(d.DigitAt(power));
  }
  return out.Finish();
}

UPInt FormatExponential(char* buffer, UPInt size, double value, int fractionDigits) {
  TextOut out(buffer, size);
  if (PutNonFinite(&out, value)) return out.Finish();
  fractionDigits = Clamp(fractionDigits, 0, kMaxFractionDigits);
  if (value == 0) {
    // Zero has no decimal exponent; these are the texts movies get.
    if (fractionDigits == 0) {
      out.Put("1e-15");
    } else {
      out.Put("0.");
      out.PutZeros(fractionDigits);
      out.Put("e-16");
    }
    return out.Finish();
  }
  if (value < 0) out.Put('-');
  Decimal d;
  ReadExact(std::fabs(value), &d);
  // The exponent form cuts the digits where the other forms round.
  TruncateTo(&d, fractionDigits + 1);
  PutExponentForm(&out, d, fractionDigits);
  return out.Finish();
}

UPInt FormatPrecision(char* buffer, UPInt size, double value, int precision) {
  TextOut out(buffer, size);
  if (PutNonFinite(&out, value)) return out.Finish();
  precision = Clamp(precision, 1, kMaxPrecision);
  if (value == 0) {
    out.Put("0.");
    out.PutZeros(precision);
    return out.Finish();
  }
  if (value < 0) out.Put('-');
  Decimal d;
  ReadExact(std::fabs(value), &d);
  RoundTo(&d, precision);
  const int e = d.exponent;
  // Small values stay in the fixed form, however small.
  if (e >= precision) {
    PutExponentForm(&out, d, precision - 1);
  } else if (e >= 0) {
    for (int power = e; power >= 0; --power) out.Put(d.DigitAt(power));
    if (precision > e + 1) {
      out.Put('.');
      for (int power = -1; power > e - precision; --power) out.Put(d.DigitAt(power));
    }
  } else {
    out.Put("0.");
    out.PutZeros(-e - 1);
    for (int power = e; power > e - precision; --power) out.Put(d.DigitAt(power));
  }
  return out.Finish();
}

UPInt FormatIntegerInRadix(char* buffer, UPInt size, double value, int radix) {
  TextOut out(buffer, size);
  if (radix < 2 || radix > 36) return out.Finish();
  if (PutNonFinite(&out, value)) return out.Finish();
  const double magnitude = std::trunc(std::fabs(value));
  if (value < 0 && magnitude != 0) out.Put('-');

  // The integer as 32 little-endian words: magnitude = m * 2^shift with a
  // 53-bit m, and every double below 2^1024.
  constexpr int kWords = 32;
  UInt32 words[kWords] = {};
  int used = 0;
  if (magnitude < 18446744073709551616.0) {
    const UInt64 n = UInt64(magnitude);
    words[0] = UInt32(n);
    words[1] = UInt32(n >> 32);
    used = 2;
  } else {
    int exponent;
    const double fraction = std::frexp(magnitude, &exponent);
    const UInt64 m = UInt64(std::ldexp(fraction, 53));
    const int shift = exponent - 53;
    const int word = shift / 32;
    const int bit = shift % 32;
    // m << bit spans at most three words.
    const UInt64 low = m << bit;
    const UInt64 high = bit ? m >> (64 - bit) : 0;
    words[word] = UInt32(low);
    if (word + 1 < kWords) words[word + 1] = UInt32(low >> 32);
    if (word + 2 < kWords) words[word + 2] = UInt32(high);
    used = word + 3 < kWords ? word + 3 : kWords;
  }

  // Digits from the lowest, by repeated division.
  char digits[kRadixTextSize];
  int count = 0;
  do {
    UInt64 remainder = 0;
    for (int i = used; i-- > 0;) {
      const UInt64 current = (remainder << 32) | words[i];
      words[i] = UInt32(current / UInt32(radix));
      remainder = current % UInt32(radix);
    }
    while (used > 0 && words[used - 1] == 0) --used;
    digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[remainder];
  } while (used > 0 && count < int(sizeof digits));
  while (count > 0) out.Put(digits[--count]);
  return out.Finish();
}

}  // namespace AS3
}  // namespace Ambrel
