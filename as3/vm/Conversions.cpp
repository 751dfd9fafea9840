/*
 * Converts between script values, text and numbers, and compares primitives on top of those
 * conversions. Number text comes from two writers: one for 32-bit magnitudes, which respects the
 * caller's buffer size, and one for doubles, which relies on a buffer of kNumberTextSize bytes and
 * passes integral int32 values to the first. In the other direction, text goes through
 * TextToNumber, and PrimitiveToNumber brings each primitive kind to a double. ToUint32, mixed
 * equality and mixed ordering build on that double, so a change to its rules for null, undefined
 * or strings reaches them too.
 */
#include "as3/vm/Conversions.h"

#include "kernel/NumberUtil.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// The sign when it fits, then the lowest digits of mag that fit after
// it, in order, and a zero; the count of characters before the zero.
UPInt WriteIntegerText(UInt32 mag, bool negative, char* buffer, UPInt size, int base) {
  if (size == 0) return 0;
  UPInt n = 0;
  if (base >= 2 && base <= 36) {
    const UPInt room = size - 1;
    // Zero has its own case because the division loop below would write no digit for it. It never
    // takes a sign.
    if (mag == 0) {
      if (room > 0) buffer[n++] = '0';
    } else {
      // One place is kept back for the sign, so a cut text still shows it: -12345 with size 4 has
      // room 3 and digitRoom 2, and gives "-45". With room 1 only the sign is written.
      const UPInt digitRoom = negative ? (room > 0 ? room - 1 : 0) : room;
      const UInt32 b = UInt32(base);
      if (b == 10) {
        // The common base, written from the last digit: the lowest digits
        // that fit, after the sign; in place when all fit.
        const UPInt digitCount = NumberUtil::DecimalDigitCount(mag);
        if (digitCount <= digitRoom) {
          if (negative) buffer[n++] = '-';
          n += digitCount;
          NumberUtil::WriteDecimalDigitsBefore(mag, buffer + n);
          buffer[n] = 0;
          return n;
        }
        // Ten bytes hold the longest magnitude, 4294967295. The digits are right-aligned here, so
        // copying count bytes from the end drops the high digits and keeps the low ones.
        char digits[10];
        const UPInt first = UPInt(NumberUtil::WriteDecimalDigitsBefore(mag, digits + sizeof digits) - digits);
        UPInt count = sizeof digits - first;
        if (count > digitRoom) count = digitRoom;
        if (negative && count < room) buffer[n++] = '-';
        std::memcpy(buffer + n, digits + sizeof digits - count, count);
        n += count;
      } else {
        // Division yields the lowest digit first, so the text is built backwards with the sign
        // last and then reversed: -26 in base 16 is written as "a1-" and becomes "-1a".
        while (mag != 0 && n < digitRoom) {
          const UInt32 d = mag % b;
          buffer[n++] = char(d < 10 ? '0' + d : 'a' + (d - 10));
          mag /= b;
        }
        if (negative && n < room) buffer[n++] = '-';
        for (UPInt i = 0, j = n; i + 1 < j; ++i, --j) {
          const char t = buffer[i];
          buffer[i] = buffer[j - 1];
          buffer[j - 1] = t;
        }
      }
    }
  }
  buffer[n] = 0;
  return n;
}

char* WriteInteger(UInt32 mag, bool negative, char* buffer, UPInt size, int base) {
  WriteIntegerText(mag, negative, buffer, size, base);
  return buffer;
}

UPInt AppendChars(char* out, UPInt n, const char* text, UPInt count) {
  std::memcpy(out + n, text, count);
  return n + count;
}

UPInt AppendZeros(char* out, UPInt n, SPInt count) {
  for (SPInt i = 0; i < count; ++i) out[n++] = '0';
  return n;
}

// The text of a double into kNumberTextSize bytes; answers its length.
UPInt FormatNumber(char* out, double x) {
  // The range test comes first: casting a double outside int32 is undefined.
  if (x >= -2147483648.0 && x <= 2147483647.0) {
    // Negative zero converts to 0 and compares equal to it, so it prints as "0" here. A value such
    // as 2.5 converts to 2, differs, and goes on to the general path.
    const SInt32 i = SInt32(x);
    if (double(i) == x) {
      IntToString(i, out, kNumberTextSize, 10);
      return std::strlen(out);
    }
  }
  if (NumberUtil::IsNaN(x)) return AppendChars(out, 0, "NaN", 3);
  if (std::isinf(x)) return x < 0 ? AppendChars(out, 0, "-Infinity", 9) : AppendChars(out, 0, "Infinity", 8);

  // Shortest round-trip digits as d.ddde[+-]x.
  char sci[kNumberTextSize];
  // The sign is dropped here and written separately below. to_chars adds no terminating zero, so
  // r.ptr is the only mark of where the text ends.
  const std::to_chars_result r =
      std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  if (r.ec != std::errc()) return AppendChars(out, 0, "NaN", 3);
  char digits[24];
  SPInt k = 0;
  const char* p = sci;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.' && k < SPInt(sizeof digits)) digits[k++] = *p;
  }
  int exponent = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over first.
  if (p < r.ptr) std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, exponent);

  // n: the position of the decimal point relative to the digits.
  const SPInt n = SPInt(exponent) + 1;
  // No append below checks for room. Shortest digits number at most 17, so the longest layout is
  // "-0.00000" followed by 17 digits, 25 characters, well inside kNumberTextSize.
  UPInt len = 0;
  if (x < 0) out[len++] = '-';
  // An integer too large for int32, filled up with zeros: 1e20 has k = 1 and n = 21 and prints a 1
  // and 20 zeros. 1e21 has n = 22 and takes the exponent form.
  if (k <= n && n <= 21) {
    len = AppendChars(out, len, digits, UPInt(k));
    len = AppendZeros(out, len, n - k);
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 123.456 has digits "123456" and n = 3, so three go before
    // the point and three after.
    len = AppendChars(out, len, digits, UPInt(n));
    out[len++] = '.';
    len = AppendChars(out, len, digits + n, UPInt(k - n));
  } else if (-6 < n && n <= 0) {
    out[len++] = '0';
    out[len++] = '.';
    // Zeros between the point and the first digit: 0.000001 has n = -5 and gets five. 1e-7 has n =
    // -6 and takes the exponent form.
    len = AppendZeros(out, len, -n);
    len = AppendChars(out, len, digits, UPInt(k));
  } else {
    out[len++] = digits[0];
    if (k > 1) {
      out[len++] = '.';
      len = AppendChars(out, len, digits + 1, UPInt(k - 1));
    }
    out[len++] = 'e';
    out[len++] = n - 1 < 0 ? '-' : '+';
    char expText[8];
    // With one digit before the point, the printed exponent is n - 1. Its magnitude has at most
    // three digits for a double, so expText cannot cut it.
    const SPInt e = n - 1 < 0 ? 1 - n : n - 1;
    WriteInteger(UInt32(e), false, expText, sizeof expText, 10);
    len = AppendChars(out, len, expText, std::strlen(expText));
  }
  out[len] = 0;
  return len;
}

bool OnlyWhitespace(const char* text, UPInt size) {
  return NumberUtil::SkipWhitespace(text, size) == size;
}

}  // namespace

char* IntToString(SInt32 value, char* buffer, UPInt size, int base) {
  // The magnitude of INT32_MIN only exists unsigned.
  const UInt32 mag = value < 0 ? 0u - UInt32(value) : UInt32(value);
  return WriteInteger(mag, value < 0, buffer, size, base);
}

char* UIntToString(UInt32 value, char* buffer, UPInt size, int base) {
  return WriteInteger(value, false, buffer, size, base);
}

UPInt NumberToText(char* buffer, UPInt size, double x) {
  if (size == 0) return 0;
  char text[kNumberTextSize];
  UPInt len = FormatNumber(text, x);
  // The subtraction cannot wrap, since size 0 has already returned. A cut here keeps the leading
  // characters, unlike IntToString, which keeps the lowest digits: 123.5 with size 4 gives "123".
  if (len > size - 1) len = size - 1;
  std::memcpy(buffer, text, len);
  buffer[len] = 0;
  return len;
}

ScriptString NumberToString(ScriptStringManager* strings, double x) {
  char text[kNumberTextSize];
  const UPInt len = FormatNumber(text, x);
  return ScriptString::Adopt(strings->CreateNode(text, len));
}

// A cheap filter on the first character, so true is no proof: "-abc" and "5x" pass as well.
// "-Infinity" needs no test of its own because it starts with the minus.
bool MayBeNumericText(const ScriptStringNode* node) {
  if (!node || node->Size == 0) return false;
  const char c = node->pData[0];
  if ((c >= '0' && c <= '9') || c == '-') return true;
  return (node->Size == 3 && std::memcmp(node->pData, "NaN", 3) == 0) ||
         (node->Size == 8 && std::memcmp(node->pData, "Infinity", 8) == 0);
}

UPInt WriteNumericText(const Value& v, char* buffer) {
  switch (v.GetKind()) {
    case ValueKind::Int: {
      const SInt32 i = v.GetInt();
      return WriteIntegerText(i < 0 ? 0u - UInt32(i) : UInt32(i), i < 0, buffer, kNumberTextSize, 10);
    }
    case ValueKind::UInt:
      return WriteIntegerText(v.GetUInt(), false, buffer, kNumberTextSize, 10);
    case ValueKind::Number:
      return FormatNumber(buffer, v.GetNumber());
    default:
      buffer[0] = 0;
      return 0;
  }
}

bool FindNameTextNode(ScriptStringManager* strings, const Value& v, ScriptStringNode** nodeOut) {
  if (v.IsKind(ValueKind::String)) {
    *nodeOut = v.GetStringNode();
    return *nodeOut != nullptr;
  }
  char text[kNumberTextSize];
  const UPInt len = WriteNumericText(v, text);
  // Length 0 is how WriteNumericText reports a kind that is not numeric. For numeric kinds the
  // answer is true even when FindNode finds nothing, so callers must test the node as well.
  if (len == 0) return false;
  *nodeOut = strings->FindNode(text, len);
  return true;
}

double TextToNumber(const char* text, UPInt size) {
  if (size == 0) return 0.0;
  const UPInt start = NumberUtil::SkipWhitespace(text, size);
  UPInt end = 0;
  double v = NumberUtil::ParseNumber(text, size, &end);
  const bool isNaN = NumberUtil::IsNaN(v);
  // NaN and zero are the doubtful results: the text may be blank, a real zero, or a form this
  // parse does not read. Other values go straight to the check of what follows the number.
  if (isNaN || v == 0.0) {
    const bool readNothing = isNaN && end == start;
    // White space alone, and a zero that ends the text, give +0.
    if (end == size && (readNothing || !isNaN)) return 0.0;
    // Only a zero followed by white space gets here with its sign kept, so "-0 " gives -0 while
    // "-0" has already returned +0.
    if (!isNaN && OnlyWhitespace(text + end, size - end)) return v;
    // The second parse also replaces end, so the final check judges the text left over by this
    // parse and not by the first.
    v = NumberUtil::ParseInteger(text, size, 0, &end);
  }
  return OnlyWhitespace(text + end, size - end) ? v : NumberUtil::NaN();
}

double StringToNumber(const ScriptString& s) { return TextToNumber(s.ToCStr(), s.GetSize()); }

UInt32 DoubleToUInt32(double d) {
  // Above -2^31 - 1 and below 2^32 the truncated value fits 64 bits, and
  // its low word is the result. NaN fails the test.
  if (d > -2147483649.0 && d < 4294967296.0) return UInt32(UInt64(SInt64(d)));
  // These must leave before the cast to UInt32, which is undefined for NaN and out-of-range
  // values.
  if (NumberUtil::IsNaN(d) || std::isinf(d) || d == 0.0) return 0;
  double m = std::floor(std::fabs(d));
  // 4294967301 is 2^32 + 5 and reduces to 5. For the negative of it, the unsigned subtraction
  // below gives 4294967291, the same bits as -5.
  if (m > 4294967295.0) m = std::fmod(m, 4294967296.0);
  // m is now an integer below 2^32: reduce modulo 2^32 in unsigned words.
  const UInt32 bits = UInt32(m);
  return d < 0 ? 0u - bits : bits;
}

double DoubleToInteger(double d) {
  if (NumberUtil::IsNaN(d)) return 0.0;
  // Returning zeros unchanged keeps the sign of -0.
  if (std::isinf(d) || d == 0.0) return d;
  return std::trunc(d);
}

bool ValueToBoolean(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Undefined:
      return false;
    case ValueKind::Boolean:
      return v.GetBool();
    case ValueKind::Int:
    case ValueKind::UInt:
      // Int and UInt share this read because only whether some bit is set matters, not the sign.
      return v.GetUInt() != 0;
    case ValueKind::Number: {
      const double d = v.GetNumber();
      return !NumberUtil::IsNaN(d) && d != 0.0;
    }
    case ValueKind::String:
      return v.GetStringNodeAsHeld() && v.GetStringNodeAsHeld()->Size != 0;
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
      // An object value whose weak target is gone counts as false, just like null.
      return v.GetObject() && v.IsWeakTargetAlive();
    case ValueKind::Thunk:
    case ValueKind::VTableInd:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      return true;
    case ValueKind::MethodInd:
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
    case ValueKind::Namespace:
      return false;
  }
  return false;
}

bool IsPrimitiveValue(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Undefined:
    case ValueKind::Boolean:
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
    case ValueKind::String:
      return true;
    case ValueKind::Object:
      return v.IsNull();
    default:
      return false;
  }
}

double PrimitiveToNumber(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Boolean:
      return v.GetBool() ? 1.0 : 0.0;
    case ValueKind::Int:
      return double(v.GetInt());
    case ValueKind::UInt:
      return double(v.GetUInt());
    case ValueKind::Number:
      return v.GetNumber();
    case ValueKind::String: {
      const ScriptStringNode* node = v.GetStringNode();
      return node ? TextToNumber(node->pData, node->Size) : 0.0;
    }
    case ValueKind::Object:
      if (v.IsNull()) return 0.0;
      break;
    default:
      break;
  }
  // Undefined reaches this point by design and becomes NaN; null has already returned 0. The two
  // therefore differ as numbers although they compare equal with ==.
  AMB_ASSERT(v.IsUndefined());
  return NumberUtil::NaN();
}

SInt32 PrimitiveToInt32(const Value& v) { return SInt32(PrimitiveToUInt32(v)); }

UInt32 PrimitiveToUInt32(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Int:
    case ValueKind::UInt:
      // An Int is read as its unsigned bits, so -1 gives 4294967295, and PrimitiveToInt32 turns
      // the same bits back into -1.
      return v.GetUInt();
    case ValueKind::Boolean:
      return v.GetBool() ? 1 : 0;
    default:
      return DoubleToUInt32(PrimitiveToNumber(v));
  }
}

ScriptString PrimitiveToString(ScriptStringManager* strings, const Value& v) {
  char text[kNumberTextSize];
  switch (v.GetKind()) {
    case ValueKind::Boolean:
      return ScriptString::Adopt(v.GetBool() ? strings->CreateConstNode("true", 4)
                                             : strings->CreateConstNode("false", 5));
    case ValueKind::Int:
      IntToString(v.GetInt(), text, sizeof text, 10);
      return ScriptString::Adopt(strings->CreateNode(text, std::strlen(text)));
    case ValueKind::UInt:
      UIntToString(v.GetUInt(), text, sizeof text, 10);
      return ScriptString::Adopt(strings->CreateNode(text, std::strlen(text)));
    case ValueKind::Number:
      return NumberToString(strings, v.GetNumber());
    case ValueKind::String:
      if (v.GetStringNode()) return ScriptString(v.GetStringNode());
      break;
    case ValueKind::Object:
      if (v.IsNull()) return ScriptString::Adopt(strings->CreateConstNode("null", 4));
      break;
    default:
      break;
  }
  AMB_ASSERT(v.IsUndefined());
  return ScriptString::Adopt(strings->CreateConstNode("undefined", 9));
}

bool PrimitiveAbstractEquals(const Value& x, const Value& y) {
  AMB_ASSERT(IsPrimitiveValue(x) && IsPrimitiveValue(y));
  const ValueKind kx = x.GetKind();
  const ValueKind ky = y.GetKind();
  if (kx == ky) {
    switch (kx) {
      case ValueKind::Undefined:
        return true;
      case ValueKind::Boolean:
        return x.GetBool() == y.GetBool();
      case ValueKind::Int:
      case ValueKind::UInt:
        // Comparing raw bits is right only because both kinds are the same. Int -1 and UInt
        // 4294967295 share their bits but differ in kind, so they meet as doubles below and are
        // unequal.
        return x.GetUInt() == y.GetUInt();
      case ValueKind::Number:
        return x.GetNumber() == y.GetNumber();
      case ValueKind::String:
        return Value::StringsEqual(x, y);
      case ValueKind::Object:
        return x.IsNull() && y.IsNull();
      default:
        return false;
    }
  }
  const bool xVoid = kx == ValueKind::Undefined || x.IsNull();
  const bool yVoid = ky == ValueKind::Undefined || y.IsNull();
  // This must come before the numeric comparison: null converts to 0 there, and null == 0 would
  // become true.
  if (xVoid || yVoid) return xVoid && yVoid;
  // The remaining pairs meet as numbers; IEEE equality keeps NaN unequal.
  return PrimitiveToNumber(x) == PrimitiveToNumber(y);
}

// The result has three states and must not be tested as a bool, since kCompare_False is nonzero.
// Nor does a result other than true mean x >= y, because NaN gives kCompare_Undefined.
CompareResult PrimitiveLessThan(const Value& x, const Value& y) {
  AMB_ASSERT(IsPrimitiveValue(x) && IsPrimitiveValue(y));
  const ValueKind kx = x.GetKind();
  const ValueKind ky = y.GetKind();
  if (kx == ValueKind::Int && ky == ValueKind::Int)
    return x.GetInt() < y.GetInt() ? kCompare_True : kCompare_False;
  if (kx == ValueKind::UInt && ky == ValueKind::UInt)
    return x.GetUInt() < y.GetUInt() ? kCompare_True : kCompare_False;
  // Text order applies only when both sides are strings with nodes: "10" is less than "9" by
  // bytes, while "10" against the Int 9 compares 10 with 9 and is not less.
  if (kx == ValueKind::String && ky == ValueKind::String && x.GetStringNode() && y.GetStringNode()) {
    const ScriptString a(x.GetStringNode());
    const ScriptString b(y.GetStringNode());
    return ScriptString::LessThan(a, b) ? kCompare_True : kCompare_False;
  }
  // Mixed Int and UInt pairs also come here. A double holds every 32-bit integer exactly, so -1 is
  // correctly less than 4294967295.
  const double a = PrimitiveToNumber(x);
  const double b = PrimitiveToNumber(y);
  if (NumberUtil::IsNaN(a) || NumberUtil::IsNaN(b)) return kCompare_Undefined;
  return a < b ? kCompare_True : kCompare_False;
}

}  // namespace AS3
}  // namespace Ambrel
