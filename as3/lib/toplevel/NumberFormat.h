// Text forms of Number values for the Number, int and uint members:
// printf's fixed, exponent and general conversions under the "C" locale,
// whatever the process locale, and integer digits in a radix.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_NUMBERFORMAT_H
#define AMBREL_AS3_LIB_TOPLEVEL_NUMBERFORMAT_H

#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

// Room for the longest text FormatDouble makes with a precision up to 21:
// the fixed form of -MAX_VALUE with 21 decimals is 332 characters.
constexpr UPInt kFormattedNumberSize = 352;

enum DoubleConversion : char {
  kConversion_Fixed = 'f',
  kConversion_Exponent = 'E',
  kConversion_General = 'G',
};

// "%.<precision><conversion>" of value into buffer with its terminating
// zero; the decimal separator is always '.' and a NaN has no sign. precision is clamped to 0..21
// and size must be at least kFormattedNumberSize. Returns the length, 0
// when the C library failed.
UPInt FormatDouble(char* buffer, UPInt size, double value, DoubleConversion conversion, int precision);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_NUMBERFORMAT_H
