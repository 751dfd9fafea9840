// Conversions of script values that call no script code: the text of a
// number and of an int, text to number, ToInt32/ToUint32/ToInteger of
// doubles, ToBoolean, and == and < between primitive Values. Numbers are
// printed and parsed with '.' whatever the process locale. Stateless.
//
// A primitive Value here is one of the kinds Undefined, Boolean, Int,
// UInt, Number and String, or null (an Object Value without object).
#ifndef AMBREL_AS3_VM_CONVERSIONS_H
#define AMBREL_AS3_VM_CONVERSIONS_H

#include "as3/vm/Value.h"
#include "kernel/ScriptString.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

// Enough for the longest text of a double with its terminating zero.
constexpr UPInt kNumberTextSize = 40;

// The result of the relational comparison.
enum CompareResult : int {
  kCompare_Undefined = 0,  // a NaN was involved
  kCompare_True = 1,
  kCompare_False = 2,
};

// The text of value in base 2 to 36 (digits past 9 in lower case), with
// '-' for negative values, into at most size bytes with the terminating
// zero. When it does not fit, only the lowest-order digits that fit are
// kept (and the sign). Size 0 or 1 and a base outside 2..36 write no
// characters (size 1: only the zero). Returns buffer.
char* IntToString(SInt32 value, char* buffer, UPInt size, int base);
// The same for an unsigned value, without sign.
char* UIntToString(UInt32 value, char* buffer, UPInt size, int base);

// The script text of x: an integral x in int32 range as plain decimal
// (-0 gives "0"), "NaN", "Infinity", "-Infinity", else the shortest digits
// that read back as x, in fixed notation for decimal exponents from -6 to
// 20 and as d.ddde+n / d.ddde-n otherwise. Writes at most size - 1
// characters and a zero (nothing for size 0; a text longer than the room
// is cut). Returns the number of characters written.
UPInt NumberToText(char* buffer, UPInt size, double x);
// The interned text of x; null when out of memory.
ScriptString NumberToString(ScriptStringManager* strings, double x);
// False when the text is no Int, UInt or Number's text: it starts with
// neither a digit nor '-' and is neither "NaN" nor "Infinity".
bool MayBeNumericText(const ScriptStringNode* node);
// Int, UInt and Number: the kinds whose text WriteNumericText writes.
inline bool IsNumericKind(const Value& v) {
  return v.IsKind(ValueKind::Int) || v.IsKind(ValueKind::UInt) || v.IsKind(ValueKind::Number);
}
// The text of an Int, UInt or Number v (as PrimitiveToString gives it)
// into kNumberTextSize bytes with a terminating zero; answers its length,
// 0 for other kinds (a number's text is never empty).
UPInt WriteNumericText(const Value& v, char* buffer);
// For a String (with a node), Int, UInt or Number v: true, with the
// interned node of v's text in *nodeOut (borrowed), null when no string
// holds that text; only a pending String is interned. False for other
// Values, whose text may take a conversion that runs script code.
bool FindNameTextNode(ScriptStringManager* strings, const Value& v, ScriptStringNode** nodeOut);

// ToNumber of a text: empty and white space only give +0; one number
// between white space (decimal, "0x" hexadecimal, the infinities); "-0"
// gives +0 while "-0" followed by white space gives -0; anything else NaN.
double TextToNumber(const char* text, UPInt size);
// A null handle or node gives +0.
double StringToNumber(const ScriptString& s);

// The ECMAScript ToInt32 / ToUint32 bits of d (NaN and the infinities 0).
UInt32 DoubleToUInt32(double d);
inline SInt32 DoubleToInt32(double d) {
  // The common range first, as DoubleToUInt32 takes it.
  if (d > -2147483649.0 && d < 4294967296.0) return SInt32(UInt32(UInt64(SInt64(d))));
  return SInt32(DoubleToUInt32(d));
}
// ToInteger: NaN gives +0; zeros and infinities stay; else truncated.
double DoubleToInteger(double d);

// A String Value without a node, or with the null node, stands for null.
inline bool IsNullStringValue(const Value& v) {
  // A pending node is never the null node: no need to intern.
  const ScriptStringNode* node = v.GetStringNodeAsHeld();
  return !node || node == node->pManager->GetNullNode();
}
// A null object (of any script-object kind) or the null String.
inline bool IsNullArgument(const Value& v) {
  if (v.IsKind(ValueKind::String)) return IsNullStringValue(v);
  return IsScriptObjectKind(v.GetKind()) && !v.GetObject();
}

// ToBoolean of any Value; no kind needs script code.
bool ValueToBoolean(const Value& v);

bool IsPrimitiveValue(const Value& v);
// Undefined, Booleans, numbers and Strings: values that are their own
// primitive under any hint, so no conversion runs script (null is not one).
inline bool IsOwnPrimitive(const Value& v) {
  return UInt32(v.GetKind()) <= UInt32(ValueKind::Number) || v.IsKind(ValueKind::String);
}
// The conversions below take primitive Values only (asserted); in builds
// without asserts other kinds read as undefined would.
double PrimitiveToNumber(const Value& v);
SInt32 PrimitiveToInt32(const Value& v);
UInt32 PrimitiveToUInt32(const Value& v);
// "undefined", "null", "true", "false", the number's text or the string
// itself; null when out of memory.
ScriptString PrimitiveToString(ScriptStringManager* strings, const Value& v);
// x == y.
bool PrimitiveAbstractEquals(const Value& x, const Value& y);
// x < y: Int and UInt pairs as integers, two strings by their UTF-8
// bytes, anything else as numbers.
CompareResult PrimitiveLessThan(const Value& x, const Value& y);

// Array indices. ParseArrayIndex: "0", or digits without a leading zero
// up to 4294967295. ParseDecimalNumber: digits, optionally followed by a
// point and zeros only ("007", "3.", "3.000"), any size.
bool ParseArrayIndex(const ScriptStringNode* node, UInt32* out);
bool ParseDecimalNumber(const ScriptStringNode* node, double* out);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_CONVERSIONS_H
