// Text forms of Number values for the Number, int and uint members: the
// fixed, exponent and precision forms, taken from the exact decimal value
// of the double (ties round away from zero), and the integer part in a
// radix. Texts use '.' whatever the process locale. Stateless; any thread.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_NUMBERFORMAT_H
#define AMBREL_AS3_LIB_TOPLEVEL_NUMBERFORMAT_H

#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

// Room for the longest text the three digit forms make: the precision
// form of -MIN_VALUE / 2^52 (-5e-324) with 21 digits is 347 characters,
// the fixed form of -MAX_VALUE with 20 decimals 331.
constexpr UPInt kFormattedNumberSize = 352;
// Room for the integer part of any double in radix 2: 1024 digits, the
// sign and the terminating zero.
constexpr UPInt kRadixTextSize = 1032;

// Each writes value's text and a terminating zero into buffer and answers
// its length; a text longer than size - 1 is cut (nothing for size 0).
// NaN and the infinities give "NaN", "Infinity" and "-Infinity". -0 has
// no sign; other negative values keep it even when they round to zero
// (-0.001 with 2 fraction digits is "-0.00").

// fractionDigits (clamped to 0..20) digits after the point, rounded,
// never an exponent: 1e21 gives "1" and 21 zeros.
UPInt FormatFixed(char* buffer, UPInt size, double value, int fractionDigits);
// One digit, fractionDigits (clamped to 0..20) after the point, the
// digits past them cut off (not rounded), then "e+n" or "e-n"; the
// exponent part is left out when it is 0 ("1.5").
// Zero writes "1e-15" without fraction digits and "0.000e-16" with them.
UPInt FormatExponential(char* buffer, UPInt size, double value, int fractionDigits);
// precision (clamped to 1..21) significant digits, rounded, in the
// exponent form when the decimal exponent is not below the precision and
// in the fixed form otherwise (1e-7 with 2 digits is "0.00000010").
// Zero writes "0." and precision zeros.
UPInt FormatPrecision(char* buffer, UPInt size, double value, int precision);
// The integer part of value (truncated toward zero, never wrapped) in
// radix 2 to 36 with lower-case digits and '-' for negative values; a
// radix outside 2..36 writes nothing.
UPInt FormatIntegerInRadix(char* buffer, UPInt size, double value, int radix);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_NUMBERFORMAT_H
