// StringClass - String: its coercion, construction and members.
#include "as3/lib/toplevel/StringClass.h"

#include <cmath>
#include <cstring>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"
#include "kernel/TextCodecs.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements String's members as thunks over ScriptString, which stores UTF-8 while scripts count
// in characters. A typical thunk turns the receiver and arguments into text and numbers, brings
// positions into range and stores the outcome in result; when a conversion fails it returns early
// and leaves the exception pending. Searches run on bytes, so character positions are translated
// to byte offsets before a search and back after it. Pattern methods hand their work to the
// StringMatch, StringReplace, StringSearch and StringSplitByRegExp helpers. The record tables at
// the end bind thunks to script names, and BuildStringClass makes the class from them.
constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

// lastIndexOf's default start.
constexpr SInt32 kLastIndexDefault = 0x7FFFFFF;
// A double, so that range checks are made before any narrowing; it is also the default end of
// substring.
constexpr double kMaxInt32 = 2147483647.0;

// A value of kind String can itself stand for null, so the kind decides which null test applies.
bool IsNullValue(const Value& v) { return v.IsKind(ValueKind::String) ? IsNullStringValue(v) : v.IsNull(); }

// False means the conversion raised; callers then return at once without running the rest of their
// work.
bool ArgumentText(VirtualMachine* vm, const Value& v, ScriptString* out) {
  *out = vm->GetEmptyString();
  return v.ToString(vm, out);
}

// Truncated toward zero into 32 bits, saturating; NaN gives 0.
SInt32 SaturateToInt32(double d) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(d)) return 0;
  if (d >= kMaxInt32) return SInt32(2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
  // not be an int constant.
  if (d <= -2147483648.0) return SInt32(-2147483647 - 1);
  return SInt32(d);
}

// A number argument capped at limit and truncated.
SInt32 CappedPosition(double d, SInt32 limit) { return SaturateToInt32(d > double(limit) ? double(limit) : d); }

// A position of slice and substr: capped at length, a negative one
// counted from the end (it may stay negative).
bool RelativePosition(const Value& v, SInt32 length, SInt64* out) {
  double d;
  if (!v.ToNumber(&d)) return false;
  *out = CappedPosition(d, length);
  // With length 5, -2 becomes 3, while -9 becomes -4, which callers must still raise to 0. A
  // position past the end was already capped to 5.
  if (*out < 0) *out += length;
  return true;
}

// Common exit for newly made strings: an invalid string means its creation ran out of memory, and
// that becomes the pending exception here.
bool SetText(VirtualMachine* vm, Value* result, const ScriptString& text) {
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  result->AssignString(text);
  return true;
}

// Counts characters; GetSize, used by the byte searches, counts bytes. The two differ as soon as
// the text holds a multi-byte character.
SInt32 LengthOf(const ScriptString& s) { return SInt32(s.GetLength()); }

// Byte offset of a character index (0 <= index <= length).
UPInt ByteIndex(const ScriptString& s, SInt32 index) {
  // With one byte per character the index is the offset, which spares the scan from the start of
  // the text. Otherwise the UTF-8 has to be walked: in "éa" character 1 is at byte 2.
  if (s.GetNode() && s.GetNode()->IsOneBytePerChar()) return UPInt(index);
  return Utf8::GetByteIndex(UPInt(index), s.ToCStr(), SPInt(s.GetSize()));
}

// The inverse of ByteIndex: counts the characters in the first byteIndex bytes, so byteIndex has
// to lie on a character boundary. In "éa" byte 2 gives 1.
SInt32 CharIndex(const ScriptString& s, UPInt byteIndex) {
  if (s.GetNode() && s.GetNode()->IsOneBytePerChar()) return SInt32(byteIndex);
  return SInt32(Utf8::GetLength(s.ToCStr(), SPInt(byteIndex)));
}

// Characters [start, end) with 0 <= start <= end <= length.
ScriptString Characters(const ScriptString& s, SInt32 start, SInt32 end) {
  if (start >= end) return s.GetManager() ? ScriptString(s.GetManager()->GetEmptyNode()) : s;
  // The full range hands back the same string instead of making a new one.
  if (start == 0 && end == LengthOf(s)) return s;
  return s.Substring(start, end);
}

// The receiver's text (every method but length, toString and valueOf).
#define VYX_RECEIVER_TEXT(text)                              \
  ScriptString text;                                         \
  if (!ArgumentText(vm, *thisValue, &text)) return

// indexOf and lastIndexOf

// First byte offset >= from where needle occurs, or -1.
SPInt FindBytes(const ScriptString& hay, UPInt from, const ScriptString& needle) {
  const UPInt size = hay.GetSize();
  const UPInt n = needle.GetSize();
  // The order of the two tests matters: once from <= size is known, the unsigned size - from
  // cannot wrap.
  if (from > size || n > size - from) return -1;
  // Comparing bytes is enough for UTF-8: lead and continuation bytes differ, so a well-formed
  // needle can only match at the start of a character.
  const void* hit = memmem(hay.ToCStr() + from, size - from, needle.ToCStr(), n);
  return hit ? SPInt(static_cast<const char*>(hit) - hay.ToCStr()) : -1;
}

// Last byte offset <= from where needle occurs whole, or -1.
SPInt FindBytesBackward(const ScriptString& hay, UPInt from, const ScriptString& needle) {
  const UPInt size = hay.GetSize();
  const UPInt n = needle.GetSize();
  // Has to precede the next line, where size - n would wrap for a needle longer than the text.
  if (n > size) return -1;
  // The last offset where the whole needle still fits. In "abcab" with needle "ab" and from 5, the
  // search starts at 3 and matches there; with from 2 it steps down to 0.
  UPInt p = from < size - n ? from : size - n;
  const char* text = hay.ToCStr();
  const char* pattern = needle.ToCStr();
  for (;; --p) {
    // Reads the needle's first byte as a cheap filter before memcmp, so the needle must not be
    // empty; LastIndexOfThunk deals with that case beforehand.
    if (text[p] == pattern[0] && std::memcmp(text + p, pattern, n) == 0) return SPInt(p);
    // p is unsigned, so the loop has to stop at 0 before the decrement wraps it.
    if (p == 0) return -1;
  }
}

// The receiver's text and the needle of indexOf and lastIndexOf; false
// when a conversion raised or there is no needle (the result is then -1).
bool SearchArguments(VirtualMachine* vm, const Value& self, Value* result, UInt32 argc, const Value* argv,
                     ScriptString* text, ScriptString* needle) {
  if (!ArgumentText(vm, self, text)) return false;
  // The caller returns on false without asking why: either result already holds -1, as here, or an
  // exception is pending.
  if (argc == 0) {
    result->SetInt(-1);
    return false;
  }
  return ArgumentText(vm, argv[0], needle);
}

// The character index of a byte offset found in text, or -1.
void SetFoundIndex(const ScriptString& text, SPInt at, Value* result) {
  result->SetInt(at < 0 ? -1 : CharIndex(text, UPInt(at)));
}

// All three conversions come before any shortcut, so an exception from the start argument is
// raised even when the needle is empty.
void IndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  ScriptString text, needle;
  if (!SearchArguments(vm, *thisValue, result, argc, argv, &text, &needle)) return;
  SInt32 from = 0;
  if (argc > 1 && !argv[1].ToInt32(&from)) return;
  if (needle.IsEmpty()) {
    result->SetInt(0);
    return;
  }
  if (from < 0) from = 0;
  // A non-empty needle cannot begin at or past the end. Leaving here also keeps from within the
  // range ByteIndex accepts, and covers the empty text.
  if (from >= LengthOf(text)) {
    result->SetInt(-1);
    return;
  }
  // Character to byte, search, then byte to character: for "éa".indexOf("a", 1) the search starts
  // at byte 2, hits at byte 2 and yields index 1.
  SetFoundIndex(text, FindBytes(text, ByteIndex(text, from), needle), result);
}

void LastIndexOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  ScriptString text, needle;
  if (!SearchArguments(vm, *thisValue, result, argc, argv, &text, &needle)) return;
  SInt32 from = kLastIndexDefault;
  if (argc > 1) {
    double d;
    if (!argv[1].ToNumber(&d)) return;
    // NaN and plus infinity both mean no bound, so the search starts from the end. Minus infinity
    // counts as 0 and can still match at the start, whereas a finite start such as -1 stays
    // negative and gives -1 below.
    if (std::isnan(d) || d == INFINITY)
      from = kLastIndexDefault;
    else
      from = d == -INFINITY ? 0 : SaturateToInt32(d);
  }
  // Handled here because FindBytesBackward cannot take an empty needle.
  if (needle.IsEmpty()) {
    result->SetInt(argc > 1 ? from : LengthOf(text));
    return;
  }
  if (from < 0) {
    result->SetInt(-1);
    return;
  }
  const SInt32 length = LengthOf(text);
  // The start is capped at the length because ByteIndex accepts no larger index; FindBytesBackward
  // then lowers it further so that the needle fits.
  SetFoundIndex(text, FindBytesBackward(text, ByteIndex(text, from < length ? from : length), needle), result);
}

// Characters

// The position argument: 0 without one, else truncated (NaN gives 0).
bool PositionArgument(UInt32 argc, const Value* argv, double* out) {
  *out = 0;
  if (argc == 0) return true;
  // The position stays a double so that infinities and huge values reach the caller's range check
  // intact; narrowing them first would be undefined.
  double d;
  if (!argv[0].ToNumber(&d)) return false;
  *out = std::isnan(d) ? 0 : std::trunc(d);
  return true;
}

void CharAtThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  VYX_RECEIVER_TEXT(text);
  double pos;
  if (!PositionArgument(argc, argv, &pos)) return;
  // Once this test has passed, the casts below are in range. A position of 1e20 ends here, while
  // -0.5 was truncated to zero and selects the first character.
  if (pos < 0 || pos >= double(LengthOf(text))) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  SetText(vm, result, Characters(text, SInt32(pos), SInt32(pos) + 1));
}

void CharCodeAtThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  VYX_RECEIVER_TEXT(text);
  double pos;
  if (!PositionArgument(argc, argv, &pos)) return;
  if (pos < 0 || pos >= double(LengthOf(text))) {
    // The NaN for a position outside the text is why this method yields a Number and not an int.
    result->SetNumber(NAN);
    return;
  }
  result->SetNumber(double(text.GetCharAt(UPInt(pos))));
}

// Appends in turn as the + operator does: a String receiver or argument
// joins as held, so s = s.concat(t) in a loop extends one buffer.
void ConcatThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  // The text is gathered in joined and result is assigned only after the last argument, so a
  // failure midway stores no partial text.
  CountedValue joined;
  if (thisValue->IsKind(ValueKind::String)) {
    joined = *thisValue;
  } else {
    VYX_RECEIVER_TEXT(text);
    joined.AssignString(text);
  }
  for (UInt32 i = 0; i < argc; ++i) {
    ScriptString part;
    if (!argv[i].IsKind(ValueKind::String) && !ArgumentText(vm, argv[i], &part)) return;
    // For a converted argument the node belongs to part, which therefore has to live until the
    // concat node has been made.
    ScriptStringNode* b = argv[i].IsKind(ValueKind::String) ? argv[i].GetStringNodeAsHeld() : part.GetNode();
    ScriptStringNode* node = vm->GetStringManager()->CreateConcatNode(joined.GetStringNodeAsHeld(), b);
    if (!node) {
      vm->ThrowOutOfMemory();
      return;
    }
    joined.AssignStringNode(node);
    // Gives up the count that came with the new node; joined holds its own.
    node->DropRef();
  }
  result->Assign(joined);
}

// Code point by code point; the difference at the first mismatch.
double CompareCodePoints(const ScriptString& a, const ScriptString& b) {
  const char* pa = a.ToCStr();
  const char* ea = pa + a.GetSize();
  const char* pb = b.ToCStr();
  const char* eb = pb + b.GetSize();
  // Both pointers advance one decoded character per round, so the first mismatch is found on whole
  // characters and not on single bytes.
  while (pa < ea && pb < eb) {
    const Char32 ca = Utf8::DecodeNextChar(&pa, ea);
    const Char32 cb = Utf8::DecodeNextChar(&pb, eb);
    // Converted before subtracting so that the difference can go negative: "a" against "c" gives
    // 97 - 99 = -2.
    if (ca != cb) return double(ca) - double(cb);
  }
  // One text is a prefix of the other, or they are equal: the longer one sorts after, so "abc"
  // against "a" gives 1 and "a" against "abc" gives -1.
  if (pa < ea) return 1;
  return pb < eb ? -1 : 0;
}

void LocaleCompareThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                        UInt32 argc, Value* argv) {
  VYX_RECEIVER_TEXT(text);
  // The method record admits any number of arguments, so the count error has to be raised here.
  if (argc > 1) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  if (argc == 0) {
    result->SetNumber(text.IsEmpty() ? 1 : 0);
    return;
  }
  ScriptString other;
  if (!ArgumentText(vm, argv[0], &other)) return;
  result->SetNumber(CompareCodePoints(text, other));
}

// Pattern methods

// Without a pattern there is no result (null as an Array).
void MatchThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  VYX_RECEIVER_TEXT(text);
  if (argc > 0) StringMatch(vm, text, argv[0], result);
}

// A missing pattern or replacement is undefined.
void ReplaceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  VYX_RECEIVER_TEXT(text);
  StringReplace(vm, text, argc > 0 ? argv[0] : Value::GetUndefinedConst(),
                argc > 1 ? argv[1] : Value::GetUndefinedConst(), result);
}

// Without a pattern the result is -1.
void SearchThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  VYX_RECEIVER_TEXT(text);
  result->SetInt(-1);
  if (argc > 0) StringSearch(vm, text, argv[0], result);
}

// Slices

void SliceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  VYX_RECEIVER_TEXT(text);
  const SInt32 length = LengthOf(text);
  if (argc == 0) {
    result->AssignString(text);
    return;
  }
  SInt64 start;
  if (!RelativePosition(argv[0], length, &start)) return;
  SInt64 end = length;
  if (argc > 1 && !RelativePosition(argv[1], length, &end)) return;
  // Start is settled first and end is then raised to it, which gives Characters the order it
  // requires. For "hello", slice(-3, -1) becomes 2 to 4, "ll"; slice(3, 1) becomes 3 to 3, the
  // empty text.
  if (start < 0) start = 0;
  if (end < start) end = start;
  SetText(vm, result, Characters(text, SInt32(start), SInt32(end)));
}

void SubstrThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  VYX_RECEIVER_TEXT(text);
  const SInt32 length = LengthOf(text);
  SInt64 start = 0;
  SInt64 count = length;
  if (argc > 0 && !RelativePosition(argv[0], length, &start)) return;
  if (start < 0) start = 0;
  if (argc > 1) {
    double d;
    if (!argv[1].ToNumber(&d)) return;
    // Unlike the start, a negative count is not taken from the end; it stays negative and gives
    // the empty text below.
    count = CappedPosition(d, length);
  }
  if (count <= 0 || start >= length) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  // Start and count can each be close to the length, so their sum is formed in 64 bits and then
  // cut at the end. "hello".substr(-3, 2) has start 2 and end 4, giving "ll".
  const SInt64 end = start + count < length ? start + count : length;
  SetText(vm, result, Characters(text, SInt32(start), SInt32(end)));
}

void SubstringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  VYX_RECEIVER_TEXT(text);
  const SInt32 length = LengthOf(text);
  double start = 0;
  double end = kMaxInt32;
  if (argc > 0 && !argv[0].ToNumber(&start)) return;
  if (argc > 1 && !argv[1].ToNumber(&end)) return;
  // As minus infinity a NaN saturates to the lowest integer, sorts first in the swap and is then
  // raised to 0.
  if (std::isnan(start)) start = -INFINITY;
  if (std::isnan(end)) end = -INFINITY;
  if (start == end) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  SInt32 a = CappedPosition(start, length);
  SInt32 b = CappedPosition(end, length);
  // The arguments may come in either order: "hello".substring(4, 1) is swapped to 1 and 4 and
  // gives "ell".
  if (a > b) {
    const SInt32 t = a;
    a = b;
    b = t;
  }
  // Clamped after the swap. For (-5, 2) this leaves 0 to 2; when both are negative, both end at 0
  // and the result is empty.
  if (a < 0) a = 0;
  if (b < a) b = a;
  SetText(vm, result, Characters(text, a, b));
}

// split

bool IsAbsentArgument(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

// The limit: 2147483647 by default, else ToNumber saturated to uint32.
bool SplitLimit(UInt32 argc, const Value* argv, UInt32* out) {
  *out = 2147483647u;
  // An explicit undefined or null counts as no limit given, so neither is converted to a number.
  if (argc < 2 || IsAbsentArgument(argv[1])) return true;
  double d;
  if (!argv[1].ToNumber(&d)) return false;
  // Anything not above zero, and NaN, becomes 0, for which SplitThunk returns an empty array. The
  // cast below truncates, so 2.7 gives 2 and 0.5 gives 0.
  if (std::isnan(d) || d <= 0)
    *out = 0;
  else
    *out = d >= 4294967295.0 ? 4294967295u : UInt32(d);
  return true;
}

// One piece per character, at most limit of them.
bool SplitCharacters(VirtualMachine* vm, const ScriptString& text, UInt32 limit, const Value& array) {
  const SInt32 length = LengthOf(text);
  for (SInt32 i = 0; i < length && UInt32(i) < limit; ++i) {
    if (!SetStringResultElement(vm, array, UInt32(i), Characters(text, i, i + 1))) return false;
  }
  return true;
}

// The empty separator text ignores the limit (a RegExp with an empty
// source, which comes here too, does not).
bool SplitAtText(VirtualMachine* vm, const ScriptString& text, const ScriptString& separator, UInt32 limit,
                 bool emptySource, const Value& array) {
  if (separator.IsEmpty()) {
    // Empty text still makes one piece, the empty text itself; the character loop would make none.
    if (text.IsEmpty()) return SetStringResultElement(vm, array, 0, text);
    return SplitCharacters(vm, text, emptySource ? limit : 0xFFFFFFFFu, array);
  }
  UInt32 count = 0;
  // pieceStart (bytes) and pieceChar (characters) mark the same place and must move together. Each
  // round then counts only the characters of one piece instead of rescanning from the start of the
  // text.
  UPInt pieceStart = 0;
  const bool oneByte = text.GetNode() && text.GetNode()->IsOneBytePerChar();
  SInt32 pieceChar = 0;
  for (;;) {
    const SPInt at = FindBytes(text, pieceStart, separator);
    // Tested before the break so that the limit also covers the final piece: "a,b" with limit 1
    // stops after "a", without adding "b".
    if (count >= limit) return true;
    if (at < 0) break;
    const SInt32 atChar =
        oneByte ? SInt32(at)
                : pieceChar + SInt32(Utf8::GetLength(text.ToCStr() + pieceStart, SPInt(UPInt(at) - pieceStart)));
    if (!SetStringResultElement(vm, array, count++, Characters(text, pieceChar, atChar))) return false;
    // The separator is not empty here, so each round moves forward. In "a,,b" the second search
    // starts at byte 2, finds the comma right there and adds an empty piece.
    pieceStart = UPInt(at) + separator.GetSize();
    pieceChar = atChar + SInt32(separator.GetLength());
  }
  // The rest after the last separator, which is the whole text if none was found and an empty
  // piece if the text ends with one: "a," gives "a" and "".
  return SetStringResultElement(vm, array, count, Characters(text, pieceChar, LengthOf(text)));
}

void SplitThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  VYX_RECEIVER_TEXT(text);
  // Without an argument this stays undefined, which is later converted to text like a given
  // separator.
  CountedValue separator;
  if (argc > 0) separator.Assign(argv[0]);
  UInt32 limit;
  if (!SplitLimit(argc, argv, &limit)) return;
  CountedValue array;
  if (!MakeStringResultArray(vm, &array)) return;
  // Decided before the separator is looked at, so with limit 0 its conversion never runs.
  if (limit == 0) {
    result->Assign(array);
    return;
  }
  bool emptySource = false;
  // True means the split was dealt with there, even if it failed, hence the exception check before
  // result is set. False leaves the work to the text split below, with emptySource telling the two
  // cases apart.
  if (StringSplitByRegExp(vm, text, separator, limit, &array, &emptySource)) {
    if (!vm->IsExceptionPending()) result->Assign(array);
    return;
  }
  // Stays empty for a RegExp with an empty source, which makes SplitAtText cut between characters.
  ScriptString separatorText = vm->GetEmptyString();
  // A missing separator is undefined, the text "undefined".
  if (!emptySource && !StringPatternText(vm, separator, &separatorText)) return;
  if (SplitAtText(vm, text, separatorText, limit, emptySource, array)) result->Assign(array);
}

// Case

void ToLowerCaseThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  VYX_RECEIVER_TEXT(text);
  SetText(vm, result, text.GetLowerCase());
}

void ToUpperCaseThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  VYX_RECEIVER_TEXT(text);
  SetText(vm, result, text.ToUpper());
}

// length, toString, valueOf

void LengthThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (thisValue->IsKind(ValueKind::String)) {
    // Counted as held: reading the length of a text being built must not intern it.
    const ScriptStringNode* node = thisValue->GetStringNodeAsHeld();
    // A String value without a node counts as length 0.
    result->SetInt(node ? SInt32(ScriptStringNode::GetCharCount(node)) : 0);
    return;
  }
  VYX_RECEIVER_TEXT(text);
  result->SetInt(LengthOf(text));
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  // The other methods convert any receiver to text; this one accepts only real String values and
  // hands them back as they are.
  if (!thisValue->IsKind(ValueKind::String)) {
    vm->ThrowTypeError(kError_IllegalOperandType);
    return;
  }
  result->Assign(*thisValue);
}

// The class is looked up only for a non-null object, so a receiver that is no script object can
// never compare equal to a missing prototype.
bool IsStringPrototype(VirtualMachine* vm, const Value& v) {
  const ScriptObject* object = GetScriptObject(v);
  ClassObject* cls = object ? vm->GetCoreClass(kCore_String) : nullptr;
  return cls && object == cls->GetPrototype();
}

// The prototype is a script object, not a String value, so ToStringThunk would raise a TypeError
// for it; it reads as the empty text instead.
void PrototypeToStringThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32 argc, Value* argv) {
  if (IsStringPrototype(vm, *thisValue)) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  ToStringThunk(record, vm, thisValue, result, argc, argv);
}

// fromCharCode

// The arguments are UTF-16 code units, joined into characters.
void FromCharCodeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                       Value* argv) {
  StringBuffer buffer(vm->GetHeap());
  // Lives across the whole loop because a character above 0xFFFF takes two arguments: 0xD83D
  // followed by 0xDE00 is the one character U+1F600.
  Utf16Joiner units;
  for (UInt32 i = 0; i < argc; ++i) {
    SInt32 code;
    if (!argv[i].ToInt32(&code)) return;
    // Only the low 16 bits count: 65601 (0x10041) gives 0x41, "A", and -1 gives 0xFFFF.
    if (!units.Add(UInt32(code) & 0xFFFF, &buffer)) {
      vm->ThrowOutOfMemory();
      return;
    }
  }
  // Has to follow the last Add, so that the joiner can complete its output before the buffer is
  // read.
  if (!units.Finish(&buffer)) {
    vm->ThrowOutOfMemory();
    return;
  }
  SetText(vm, result, argc == 0 ? vm->GetEmptyString() : vm->Intern(buffer.ToCStr(), buffer.GetSize()));
}

#undef VYX_RECEIVER_TEXT

// Undefined and null become null, anything else its text.
class StringClassTraits : public StaticTraits {
 public:
  StringClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    if (v.IsUndefined() || IsNullValue(v)) {
      out->SetNull();
      return true;
    }
    // A String value is passed on as held, with no conversion and no new text.
    if (v.IsKind(ValueKind::String)) {
      out->Assign(v);
      return true;
    }
    ScriptString text = GetVM()->GetEmptyString();
    // On failure out is left untouched.
    if (!v.ToString(GetVM(), &text)) return false;
    out->AssignString(text);
    return true;
  }
};

// Construction gives the text of the argument (null included); only the
// coercion keeps null.
class StringClass : public ConvertingClass {
 public:
  explicit StringClass(StaticTraits* traits) : ConvertingClass(traits) {}
  // Object's methods, every instance method (not the length getter,
  // the first record), the prototype's own
  // toString and valueOf, then "constructor".
  void InitPrototype(ScriptObject* prototype) override {
    if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
    // The offset relies on length being the first record; moving it would put the getter on the
    // prototype and leave a method out. toString and valueOf also occur in the next table, so the
    // order of these two calls matters.
    AS3::AddPrototypeMethods(prototype, kStringInstanceMethods + 1, kStringInstanceMethodCount - 1);
    AS3::AddPrototypeMethods(prototype, kStringPrototypeMethods, kStringPrototypeMethodCount);
    AddConstructorProperty(prototype);
  }

 protected:
  void SetDefault(Value* out) override { out->AssignString(GetVM()->GetEmptyString()); }
  // Has no shortcut for String values as Coerce does, because a null one has to go through
  // ToString to become text.
  bool Convert(const Value& v, Value* out) override {
    ScriptString text = GetVM()->GetEmptyString();
    if (!v.ToString(GetVM(), &text)) return false;
    out->AssignString(text);
    return true;
  }
};

// For ordinary methods only; the length record calls PackMethod itself because it is a getter.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }
constexpr UInt32 kAny = kMethod_AnyCount;
const char* const kAS3 = kAS3NamespaceUri;

}  // namespace

// Results

bool StringPatternText(VirtualMachine* vm, const Value& v, ScriptString* out) {
  // Null gets its text here, while undefined goes through the ordinary conversion.
  if (IsNullArgument(v)) {
    *out = vm->InternConst("null");
    if (out->IsValid()) return true;
    vm->ThrowOutOfMemory();
    return false;
  }
  return ArgumentText(vm, v, out);
}

// On success out takes over the new array's reference, so nothing is left to release; on false an
// exception is pending.
bool MakeStringResultArray(VirtualMachine* vm, Value* out) {
  ScriptObject* array = vm->MakeArray();
  if (!array) {
    // MakeArray can fail with or without raising, and an exception already pending must not be
    // replaced.
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  out->AdoptObject(array);
  return true;
}

bool SetStringResultElement(VirtualMachine* vm, const Value& array, UInt32 index, const Value& v) {
  ScriptObject* object = GetScriptObject(array);
  if (object && IsArrayObject(object)) {
    ArrayObject* elements = static_cast<ArrayObject*>(object);
    // Elements filled in order 0, 1, 2 are appended directly. Any other index, or an array that is
    // not an ArrayObject, is set as a property under its decimal name.
    if (elements->GetLength() == index) {
      if (elements->PushBack(v)) return true;
      if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
      return false;
    }
  }
  // Room for the ten digits of 4294967295 and the terminator.
  char buffer[16];
  const ScriptString name = vm->Intern(UIntToString(index, buffer, sizeof(buffer), 10));
  if (!name.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  return vm->SetPropertyOfValue(array, Multiname(vm->GetPublicNamespace(), name), v);
}

// Takes the outcome of Characters unchecked: a string that could not be made is reported as out of
// memory here, so the split loops need no test of their own.
bool SetStringResultElement(VirtualMachine* vm, const Value& array, UInt32 index, const ScriptString& s) {
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  CountedValue v;
  v.AssignString(s);
  return SetStringResultElement(vm, array, index, v);
}

// Records

const NativeMethodRecord kStringInstanceMethods[kStringInstanceMethodCount] = {
    {LengthThunk, &kIntType, "length", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
    {IndexOfThunk, &kIntType, "indexOf", kAS3, Method(0, 2)},
    {LastIndexOfThunk, &kIntType, "lastIndexOf", kAS3, Method(0, 2)},
    {CharAtThunk, &kStringType, "charAt", kAS3, Method(0, 1)},
    {CharCodeAtThunk, &kNumberType, "charCodeAt", kAS3, Method(0, 1)},
    {ConcatThunk, &kStringType, "concat", kAS3, Method(0, kAny)},
    {LocaleCompareThunk, &kNumberType, "localeCompare", kAS3, Method(0, kAny)},
    {MatchThunk, &kArrayType, "match", kAS3, Method(0, 1)},
    {ReplaceThunk, &kStringType, "replace", kAS3, Method(0, 2)},
    {SearchThunk, &kIntType, "search", kAS3, Method(0, 1)},
    {SliceThunk, &kStringType, "slice", kAS3, Method(0, 2)},
    {SubstrThunk, &kStringType, "substr", kAS3, Method(0, 2)},
    {SubstringThunk, &kStringType, "substring", kAS3, Method(0, 2)},
    {SplitThunk, &kArrayType, "split", kAS3, Method(0, 2)},
    {ToLowerCaseThunk, &kStringType, "toLowerCase", kAS3, Method(0, 0)},
    {ToLowerCaseThunk, &kStringType, "toLocaleLowerCase", kAS3, Method(0, 0)},
    {ToUpperCaseThunk, &kStringType, "toUpperCase", kAS3, Method(0, 0)},
    {ToUpperCaseThunk, &kStringType, "toLocaleUpperCase", kAS3, Method(0, 0)},
    {ToStringThunk, &kStringType, "toString", kAS3, Method(0, 0)},
    {ToStringThunk, &kStringType, "valueOf", kAS3, Method(0, 0)},
};

// These go only to the prototype, through InitPrototype, and carry no namespace, unlike the
// instance methods of the same names.
const NativeMethodRecord kStringPrototypeMethods[kStringPrototypeMethodCount] = {
    {PrototypeToStringThunk, &kStringType, "toString", nullptr, Method(0, 0)},
    {PrototypeToStringThunk, &kStringType, "valueOf", nullptr, Method(0, 0)},
};

// One thunk under two names, so fromCharCode is found both in the AS3 namespace and without one.
const NativeMethodRecord kStringStaticMethods[kStringStaticMethodCount] = {
    {FromCharCodeThunk, &kStringType, "fromCharCode", kAS3, Method(0, kAny)},
    {FromCharCodeThunk, &kStringType, "fromCharCode", nullptr, Method(0, kAny)},
};

const NativeTypeRecord kStringType = {kAlways | kFinal, "String", "", &kObjectType, kNoInterfaces};

namespace {

// Filled by position: each count has to match its table, and the two zero counts go with the null
// tables. The record names BuildStringClass, which in turn passes the record on.
const NativeClassRecord kStringClassRecord = {
    &kStringType,          BuildStringClass, kStringStaticMethodCount, 0, kStringInstanceMethodCount, 0,
    kStringStaticMethods,  nullptr,          kStringInstanceMethods,   nullptr};

}  // namespace

// Strings are values and not objects, so the instance traits are the kind whose MakeInstance
// leaves null. The caller receives the class traits with one count, or null on failure.
StaticTraits* BuildStringClass(VirtualMachine* vm) {
  return BuildClass<StringClassTraits, ValueClassInstanceTraits, StringClass>(vm, &kStringClassRecord,
                                                                             kTypeCode_String);
}

}  // namespace AS3
}  // namespace Ambrel
