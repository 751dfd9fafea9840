// GlobalFunctions - the bodies of the package-level functions: number
// parsing, the escape and URI codecs, isXMLName, trace, the type-name
// queries, describeType, fscommand and navigateToURL.
#include "as3/lib/toplevel/GlobalFunctions.h"

#include <cmath>
#include <cstring>

#include "as3/lib/toplevel/IntervalTimer.h"
#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/Conversions.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/XmlSupport.h"
#include "kernel/MessageIds.h"
#include "kernel/TextCodecs.h"
#include "kernel/TickTimer.h"
#include "kernel/Utf8.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderHooks.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Trace output goes to the host log in pieces of at most this many bytes.
constexpr UPInt kTracePiece = 1999;
constexpr UInt32 kTraceKind = 0;

// Every integer up to this value fits a double exactly, so ParseIntText can trust its running
// total below it. From here on each multiply-and-add may round.
constexpr double kTwoTo53 = 9007199254740992.0;

// A string argument: missing and null give the empty (null) text, other
// values their ToString.
bool StringArg(VirtualMachine* vm, UInt32 argc, Value* argv, UInt32 index, ScriptString* out) {
  *out = vm->GetEmptyString();
  // The output is set before this early return, so callers have a usable text whenever the
  // function returns true. False means ToString failed, and callers then return without touching
  // their result.
  if (index >= argc || IsNullArgument(argv[index])) return true;
  return argv[index].ToString(vm, out);
}


// An invalid handle means the text could not be made.
void SetName(VirtualMachine* vm, Value* result, const ScriptString& name) {
  if (!name.IsValid()) return vm->ThrowOutOfMemory();
  result->AssignString(name);
}

// Codec output sits in a StringBuffer local to the caller, so the result is given an interned
// string instead of a pointer into that buffer.
void SetText(VirtualMachine* vm, Value* result, const char* text, UPInt size) {
  SetName(vm, result, vm->Intern(text, size));
}

void Encode(VirtualMachine* vm, Value* result, UInt32 argc, Value* argv, UriEncoding encoding) {
  ScriptString text;
  if (!StringArg(vm, argc, argv, 0, &text)) return;
  StringBuffer out(vm->GetHeap());
  if (!UriEncode(text.ToCStr(), text.GetSize(), encoding, &out)) return vm->ThrowOutOfMemory();
  SetText(vm, result, out.ToCStr(), out.GetSize());
}

// What a malformed escape gives: URIError, the whole input unchanged, or
// the escape as it is written.
enum MalformedEscape { kMalformed_Raise, kMalformed_Input, kMalformed_Kept };

// Decodes into result.
void Decode(VirtualMachine* vm, Value* result, const ScriptString& text, UriDecoding decoding,
            MalformedEscape malformed) {
  // Decoding takes two passes. Escapes can spell any byte sequence, so the raw bytes are collected
  // first and then rewritten as well-formed UTF-8 before they become a script string.
  StringBuffer bytes(vm->GetHeap());
  const UriDecodeResult r = UriDecode(text.ToCStr(), text.GetSize(), decoding, &bytes,
                                      malformed == kMalformed_Kept ? kUriMalformed_Keep : kUriMalformed_Stop);
  if (r == kUriDecode_NoMemory) return vm->ThrowOutOfMemory();
  // The two modes that stop at a bad escape differ here: one raises, the other hands back the
  // untouched input. Whatever was decoded so far in bytes is dropped.
  if (r == kUriDecode_Malformed) {
    if (malformed == kMalformed_Raise) return vm->ThrowURIError(ErrorInfo(kError_InvalidUri, vm));
    return SetName(vm, result, text);
  }
  StringBuffer out(vm->GetHeap());
  if (!AppendWellFormedUtf8(bytes.ToCStr(), bytes.GetSize(), &out)) return vm->ThrowOutOfMemory();
  SetText(vm, result, out.ToCStr(), out.GetSize());
}

void DecodeArg(VirtualMachine* vm, Value* result, UInt32 argc, Value* argv, UriDecoding decoding) {
  ScriptString text;
  if (!StringArg(vm, argc, argv, 0, &text)) return;
  Decode(vm, result, text, decoding, kMalformed_Raise);
}

// escape and unescape: no argument reads as "undefined", undefined and
// null as "null".
bool EscapeArg(VirtualMachine* vm, UInt32 argc, Value* argv, ScriptString* out) {
  // The count has to be tested before argv[0] is looked at. It also separates two cases: escape()
  // works on "undefined", while escape(undefined) works on "null".
  if (argc == 0) {
    *out = vm->Intern("undefined");
    return true;
  }
  if (argv[0].IsUndefined() || IsNullArgument(argv[0])) {
    *out = vm->Intern("null");
    return true;
  }
  *out = vm->GetEmptyString();
  return argv[0].ToString(vm, out);
}

// The static useCodePage of flash.system.System in the VM's application
// domain; false when the class is not there, and false with the
// exception pending when making the class or reading the flag raised.
bool UseCodePage(VirtualMachine* vm) {
  static const char kSystemClass[] = "flash.system.System";
  ClassObject* system = vm->GetClassByName(kSystemClass, sizeof kSystemClass - 1, vm->GetDefaultDomain());
  // False alone does not tell "class absent" from "lookup raised". Callers have to test
  // IsExceptionPending before they act on the answer.
  if (!system) return false;
  CountedValue classValue;
  classValue.AssignClass(system);
  const Multiname name(vm->GetPublicNamespace(), vm->InternConst("useCodePage"));
  Value read;
  read.InitUndefined();
  // The flag is reduced to a bool before read is released, because read is a plain Value that this
  // function has to release itself whether or not the lookup worked.
  const bool on = vm->GetPropertyOfValue(classValue, name, &read) && read.ToBoolean();
  read.Release();
  return on && !vm->IsExceptionPending();
}

// The no-break space 0xA0 and the mark 0xFEFF are not in this set, so a number text that starts
// with either of them parses as NaN.
bool IsParseSpace(Char32 ch) {
  return (ch >= 9 && ch <= 13) || ch == 32 || (ch >= 0x2000 && ch <= 0x200B) || ch == 0x2028 || ch == 0x2029 ||
         ch == 0x205F || ch == 0x3000;
}

// The byte position after the leading white space.
UPInt SkipParseSpace(const char* text, UPInt size) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    // DecodeNextChar moves p past the character, so its start is remembered here. For a space, a
    // tab and then "7" the function returns 2, the position of the digit. Returning p would skip
    // the digit.
    const char* at = p;
    if (!IsParseSpace(Utf8::DecodeNextChar(&p, end))) return UPInt(at - text);
  }
  // Text that is all white space, or empty, gives size. ParseIntText turns all-space text into 0,
  // while ParseFloatText finds no digits and gives NaN.
  return size;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above the largest radix, 36, so the test "digit < radix" in ParseIntText ends the scan
  // at any other byte, including the bytes of a multi-byte character.
  return 99;
}

// The digits of a radix 2, 8 or 16 number rounded to the nearest double,
// ties to even.
double ExactPowerOfTwoRadix(const char* digits, UPInt count, SInt32 radix) {
  // The digits must already be valid for the radix, as they are after ParseIntText's scan. Each
  // one is then fed in as 1, 3 or 4 bits, highest bit first.
  const int bitsPerDigit = radix == 2 ? 1 : radix == 8 ? 3 : 4;
  UInt64 mantissa = 0;
  int kept = 0;
  int dropped = 0;
  bool roundBit = false;
  bool sticky = false;
  for (UPInt i = 0; i < count; ++i) {
    const int d = DigitValue(digits[i]);
    for (int b = bitsPerDigit - 1; b >= 0; --b) {
      const bool bit = ((d >> b) & 1) != 0;
      // Leading zero bits are not counted, so the 53 kept bits, the full precision of a double,
      // start at the first 1 bit.
      if (kept == 0 && !bit) continue;
      if (kept < 53) {
        mantissa = (mantissa << 1) | UInt64(bit);
        ++kept;
        continue;
      }
      // The first dropped bit is worth half of the last kept one. The later ones matter just for
      // whether any is set, which tells an exact tie from something above half.
      if (dropped == 0)
        roundBit = bit;
      else
        sticky = sticky || bit;
      ++dropped;
    }
  }
  // For hex 20000000000001 (2^53 + 1) the round bit is 1, sticky is false and the mantissa is
  // even, so it stays and the result is 2^53. For 20000000000003 the mantissa is odd, so it goes
  // up and the result is 2^53 + 4. A carry to 2^53 is still exact as a double.
  if (roundBit && (sticky || (mantissa & 1))) ++mantissa;
  // Scaling by the number of dropped bits restores the magnitude. A number too large for a double
  // comes out as infinity.
  return std::ldexp(double(mantissa), dropped);
}

// Letter and digit classes of isXMLName over 16-bit code points.
struct CharRange {
  // Both ends are inclusive, so a single character is a range with First equal to Last.
  UInt16 First;
  UInt16 Last;
};

// Ranges must stay in ascending order and must not overlap, because InRanges does a binary search
// over them. An entry out of place could make characters unfindable.
const CharRange kXmlLetters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x0131}, {0x0134, 0x013E},
    {0x0141, 0x0148}, {0x014A, 0x017E}, {0x0180, 0x01C3}, {0x01CD, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0217},
    {0x0250, 0x02A8}, {0x02BB, 0x02C1}, {0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x03A1},
    {0x03A3, 0x03CE}, {0x03D0, 0x03D6}, {0x03DA, 0x03DA}, {0x03DC, 0x03DC}, {0x03DE, 0x03DE}, {0x03E0, 0x03E0},
    {0x03E2, 0x03F3}, {0x0401, 0x040C}, {0x040E, 0x044F}, {0x0451, 0x045C}, {0x045E, 0x0481}, {0x0490, 0x04C4},
    {0x04C7, 0x04C8}, {0x04CB, 0x04CC}, {0x04D0, 0x04EB}, {0x04EE, 0x04F5}, {0x04F8, 0x04F9}, {0x0531, 0x0556},
    {0x0559, 0x0559}, {0x0561, 0x0586}, {0x05D0, 0x05EA}, {0x05F0, 0x05F2}, {0x0621, 0x063A}, {0x0641, 0x064A},
    {0x0671, 0x06B7}, {0x06BA, 0x06BE}, {0x06C0, 0x06CE}, {0x06D0, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6},
    {0x0905, 0x0939}, {0x093D, 0x093D}, {0x0958, 0x0961}, {0x0985, 0x098C}, {0x0E01, 0x0E2E}, {0x0E30, 0x0E30},
    {0x0E32, 0x0E33}, {0x0E40, 0x0E45}, {0x10A0, 0x10C5}, {0x10D0, 0x10F6}, {0x1100, 0x1159}, {0x1E00, 0x1E9B},
    {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57},
    {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC},
    {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC},
    {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x2126, 0x2126}, {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182},
    {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x3105, 0x312C}, {0x4E00, 0x9FA5},
    {0xAC00, 0xD7A3},
};

// These count as name characters after the first position. The same ordering rule holds as for the
// letters.
const CharRange kXmlDigits[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE7, 0x0BEF}, {0x0C66, 0x0C6F},
    {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29},
};

// N is deduced from the array, so a row can be added to a table without updating a count.
template <UPInt N>
bool InRanges(const CharRange (&ranges)[N], Char32 ch) {
  // The tables hold 16-bit values, so code points beyond that range belong to no class and make a
  // name invalid.
  if (ch > 0xFFFF) return false;
  // The search keeps the half-open span [lo, hi) of ranges that could still hold ch; an empty span
  // means no match.
  UPInt lo = 0;
  UPInt hi = N;
  while (lo < hi) {
    const UPInt mid = (lo + hi) / 2;
    if (ch < ranges[mid].First)
      hi = mid;
    else if (ch > ranges[mid].Last)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

// The colon is not accepted here or in IsXmlNamePart, so a prefixed name such as "a:b" is not an
// XML name.
bool IsXmlNameStart(Char32 ch) { return ch == '_' || InRanges(kXmlLetters, ch); }

// Digits, hyphen and dot are allowed from the second character on: "a-1" passes and "1a" does not.
bool IsXmlNamePart(Char32 ch) { return ch == '-' || ch == '.' || IsXmlNameStart(ch) || InRanges(kXmlDigits, ch); }

bool NumberArg(UInt32 argc, Value* argv, double* out) {
  // With no argument the value is NaN, so isNaN() answers true and isFinite() answers false.
  if (argc == 0) {
    *out = std::nan("");
    return true;
  }
  return argv[0].ToNumber(out);
}

void WriteTrace(VirtualMachine* vm, const StringBuffer& text) {
  HostLog* log = vm->GetHostLog();
  if (!log) return;
  // One byte more than a piece holds, for the terminating zero that Output's C string needs.
  char piece[kTracePiece + 1];
  const char* p = text.ToCStr();
  UPInt left = text.GetSize();
  while (left > 0) {
    // A text of 4500 bytes goes out as pieces of 1999, 1999 and 502 bytes. The cut is made by byte
    // count, not at line ends.
    const UPInt n = left < kTracePiece ? left : kTracePiece;
    memcpy(piece, p, n);
    piece[n] = 0;
    log->Output(kTraceKind, piece);
    p += n;
    left -= n;
  }
}

// "inf" in any ASCII case at text (three bytes readable).
bool StartsWithInf(const char* text) {
  // Setting bit 0x20 maps an ASCII capital to its small letter. "Infinity" is recognised by these
  // first three letters.
  return (text[0] | 0x20) == 'i' && (text[1] | 0x20) == 'n' && (text[2] | 0x20) == 'f';
}

// The traits naming v; null while an exception is pending.
InstanceTraits* NamingTraits(VirtualMachine* vm, UInt32 argc, Value* argv) {
  if (vm->IsExceptionPending()) return nullptr;
  return vm->GetInstanceSideTraits(argc > 0 ? argv[0] : Value::GetUndefinedConst());
}

// setInterval and setTimeout: a timer on the movie's list; its id, or 0
// without a movie.
void StartTimer(VirtualMachine* vm, Value* result, UInt32 argc, Value* argv, bool oneShot) {
  if (argc < 2) return vm->ThrowArgumentError(kError_ArgumentCount);
  SInt32 delay;
  // The delay is converted before the movie is looked up, so a conversion that fails ends the call
  // even when there is no movie to hold a timer.
  if (!argv[1].ToInt32(&delay)) return;
  Vyx::MovieImpl* movie = vm->GetMovie();
  if (!movie) {
    result->SetUInt(0);
    return;
  }
  Ptr<IntervalTimer> timer = Ptr<IntervalTimer>::Adopt(
      new (vm->GetHeap()) IntervalTimer(vm, argv[0], IntervalTimer::ClampDelay(delay), oneShot));
  // This covers both a failed allocation and a failed copy of the arguments. The first two
  // arguments are the function and the delay, so the timer's own begin at argv + 2. The Ptr drops
  // the timer on return.
  if (!timer || !timer->AddArguments(argc - 2, argv + 2)) return vm->ThrowOutOfMemory();
  const SInt32 id = movie->AddIntervalTimer(timer.Get());
  if (id == 0) return vm->ThrowOutOfMemory();
  // The timer is started after the list has accepted it, so a failed add leaves no running timer
  // behind. Id 0 is kept for failure and for "no movie"; a started timer has a nonzero id.
  timer->Start(movie);
  result->SetUInt(UInt32(id));
}

}  // namespace

double ParseIntText(const char* text, UPInt size, SInt32 radix) {
  if (size == 0) return std::nan("");
  // This must be read before radix 0 is replaced by 10. Otherwise the default could not be told
  // from an explicit 10: "0x1F" gives 31 with radix 0, but 0 with radix 10, where the scan stops
  // at the x.
  bool prefixAllowed = radix == 0 || radix == 16;
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36) return std::nan("");
  UPInt i = SkipParseSpace(text, size);
  if (i == size) return 0.0;
  double sign = 1.0;
  // The sign comes before the prefix test, so "-0x10" is read as -16.
  if (text[i] == '+' || text[i] == '-') {
    sign = text[i] == '-' ? -1.0 : 1.0;
    ++i;
  }
  if (prefixAllowed && size - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    radix = 16;
    // A bare "0x" is NaN, not the 0 that its first digit alone would give.
    if (i == size) return std::nan("");
  }
  const UPInt first = i;
  double value = 0.0;
  // The scan stops at the first byte that is no digit of the radix and ignores the rest: "12px"
  // gives 12.
  while (i < size && DigitValue(text[i]) < radix) {
    value = value * radix + DigitValue(text[i]);
    ++i;
  }
  if (i == first) return std::nan("");
  // Past 2^53 the running total may have been rounded at several steps, so these radixes are
  // recomputed from the digits with a single rounding. Other radixes keep the running total.
  if (value >= kTwoTo53 && (radix == 2 || radix == 8 || radix == 16))
    value = ExactPowerOfTwoRadix(text + first, i - first, radix);
  // Multiplying by the sign keeps negative zero: "-0" gives -0.
  return sign * value;
}

double ParseFloatText(const char* text, UPInt size) {
  UPInt i = SkipParseSpace(text, size);
  const char* p = text + i;
  const UPInt left = size - i;
  // Hexadecimal is not read here: "0x1F" gives 0, whereas ParseIntText with radix 0 gives 31.
  if (left >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0;
  // The longest decimal number: [+-] digits [. digits] [e [+-] digits].
  UPInt n = 0;
  if (n < left && (p[n] == '+' || p[n] == '-')) ++n;
  const UPInt signSize = n;
  // "Infinity" and strtod's "inf" in any case.
  if (left - n >= 3 && StartsWithInf(p + n)) return p[0] == '-' ? -INFINITY : INFINITY;
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers while "."
  // and "-" are NaN.
  UPInt digits = 0;
  while (n < left && p[n] >= '0' && p[n] <= '9') ++n, ++digits;
  if (n < left && p[n] == '.') {
    ++n;
    while (n < left && p[n] >= '0' && p[n] <= '9') ++n, ++digits;
  }
  if (digits == 0) return std::nan("");
  if (n < left && (p[n] == 'e' || p[n] == 'E')) {
    // The exponent is scanned with its own index and taken over when at least one digit follows.
    // "1e5" is used whole; "1e+" is cut back to "1".
    UPInt e = n + 1;
    if (e < left && (p[e] == '+' || p[e] == '-')) ++e;
    const UPInt expStart = e;
    while (e < left && p[e] >= '0' && p[e] <= '9') ++e;
    if (e > expStart) n = e;
  }
  // TextToNumber gets just the unsigned number that was measured. For "-3.5px" that is "3.5"; the
  // sign is put back afterwards, which also keeps -0.
  const double magnitude = TextToNumber(p + signSize, n - signSize);
  return signSize && p[0] == '-' ? -magnitude : magnitude;
}

bool IsXmlNameText(const char* text, UPInt size) {
  if (size == 0) return false;
  const char* p = text;
  const char* end = text + size;
  if (!IsXmlNameStart(Utf8::DecodeNextChar(&p, end))) return false;
  while (p < end)
    if (!IsXmlNamePart(Utf8::DecodeNextChar(&p, end))) return false;
  return true;
}

void EncodeUriThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  Encode(vm, result, argc, argv, kUriEncode_Uri);
}

void EncodeUriComponentThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                             Value* argv) {
  Encode(vm, result, argc, argv, kUriEncode_Component);
}

// Shares DecodeArg with decodeURIComponent, so a malformed escape raises URIError in both.
void DecodeUriThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  DecodeArg(vm, result, argc, argv, kUriDecode_CodePoints);
}

void DecodeUriComponentThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                             Value* argv) {
  DecodeArg(vm, result, argc, argv, kUriDecode_Bytes);
}

void EscapeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ScriptString text;
  if (!EscapeArg(vm, argc, argv, &text)) return;
  StringBuffer out(vm->GetHeap());
  if (!UriEncode(text.ToCStr(), text.GetSize(), kUriEncode_Escape, &out)) return vm->ThrowOutOfMemory();
  SetText(vm, result, out.ToCStr(), out.GetSize());
}

// Bad escapes stay in the output as written, so unlike decodeURI this raises no URIError for them.
void UnescapeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ScriptString text;
  if (!EscapeArg(vm, argc, argv, &text)) return;
  Decode(vm, result, text, kUriDecode_CodePoints, kMalformed_Kept);
}

void EscapeMultiByteThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                          Value* argv) {
  ScriptString text;
  if (!StringArg(vm, argc, argv, 0, &text)) return;
  const bool codePage = UseCodePage(vm);
  // UseCodePage also returns false when it raised, so the exception has to be checked before the
  // flag chooses an encoder.
  if (vm->IsExceptionPending()) return;
  StringBuffer out(vm->GetHeap());
  const bool ok = codePage ? EscapeBytes(text.ToCStr(), text.GetSize(), &out)
                           : UriEncode(text.ToCStr(), text.GetSize(), kUriEncode_Escape, &out);
  if (!ok) return vm->ThrowOutOfMemory();
  SetText(vm, result, out.ToCStr(), out.GetSize());
}

void UnescapeMultiByteThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                            Value* argv) {
  ScriptString text;
  if (!StringArg(vm, argc, argv, 0, &text)) return;
  const bool codePage = UseCodePage(vm);
  if (vm->IsExceptionPending()) return;
  // Without the code page a single malformed escape gives back the whole input, whereas unescape
  // keeps just that escape and decodes the others.
  if (!codePage) return Decode(vm, result, text, kUriDecode_CodePoints, kMalformed_Input);
  StringBuffer bytes(vm->GetHeap());
  StringBuffer out(vm->GetHeap());
  // Running out of memory is the one decoder result treated as a failure here, since malformed
  // escapes are dropped. The bytes may be in any encoding, so they are made well-formed before
  // interning.
  if (UriDecode(text.ToCStr(), text.GetSize(), kUriDecode_PlainBytes, &bytes, kUriMalformed_Drop) ==
          kUriDecode_NoMemory ||
      !AppendWellFormedUtf8(bytes.ToCStr(), bytes.GetSize(), &out))
    return vm->ThrowOutOfMemory();
  SetText(vm, result, out.ToCStr(), out.GetSize());
}

void IsNaNThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  double x;
  if (NumberArg(argc, argv, &x)) result->SetBool(std::isnan(x));
}

void IsFiniteThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  double x;
  if (NumberArg(argc, argv, &x)) result->SetBool(std::isfinite(x));
}

void ParseIntThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  // A missing argument reads as the text "NaN". Its N has digit value 23, which is no decimal
  // digit, so the result is NaN. The radix cannot be given without the text, so it is 10 here.
  ScriptString text = vm->Intern("NaN");
  if (argc > 0) {
    text = vm->GetEmptyString();
    if (!argv[0].ToString(vm, &text)) return;
  }
  SInt32 radix = 0;
  if (argc > 1 && !argv[1].ToInt32(&radix)) return;
  result->SetNumber(ParseIntText(text.ToCStr(), text.GetSize(), radix));
}

void ParseFloatThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ScriptString text;
  // parseFloat() and parseFloat(null) both parse the empty text, which has no digits and so gives
  // NaN.
  if (!StringArg(vm, argc, argv, 0, &text)) return;
  result->SetNumber(ParseFloatText(text.ToCStr(), text.GetSize()));
}

void IsXmlNameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  if (argc == 0 || argv[0].IsUndefined() || IsNullArgument(argv[0])) {
    result->SetBool(false);
    return;
  }
  ScriptString text = vm->GetEmptyString();
  if (!argv[0].ToString(vm, &text)) {
    // Whatever the conversion raised is replaced by one ArgumentError, so the pending exception is
    // cleared before the new one is raised.
    vm->ClearException();
    vm->ThrowArgumentError(kError_NoPrimitive);
    return;
  }
  result->SetBool(IsXmlNameText(text.ToCStr(), text.GetSize()));
}

void TraceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  StringBuffer text(vm->GetHeap());
  for (UInt32 i = 0; i < argc; ++i) {
    ScriptString piece = vm->GetEmptyString();
    // The whole line is built before anything is written, so an argument whose conversion raises
    // leaves no partial output. trace(1, "a") writes "1 a" and a newline; trace() writes the
    // newline alone.
    if (!argv[i].ToString(vm, &piece)) return;
    if ((i > 0 && !text.Append(" ", 1)) || !text.Append(piece.ToCStr(), SPInt(piece.GetSize())))
      return vm->ThrowOutOfMemory();
  }
  if (!text.Append("\n", 1)) return vm->ThrowOutOfMemory();
  WriteTrace(vm, text);
}

void GetDefinitionByNameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                              Value* argv) {
  ScriptString name;
  if (!StringArg(vm, argc, argv, 0, &name)) return;
  // The name is looked up in the domain of the current class, not in the default domain that the
  // other lookups here use. The result and any error come from this call.
  vm->GetClassValueByName(name.ToCStr(), name.GetSize(), vm->GetCurrentClassDomain(), result);
}

void GetQualifiedClassNameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                                Value* argv) {
  InstanceTraits* traits = NamingTraits(vm, argc, argv);
  if (!traits) return;
  // null has a name of its own; its traits are Object's.
  if (argc > 0 && IsNullArgument(argv[0])) return SetName(vm, result, vm->GetName(kName_null));
  SetName(vm, result, traits->GetQualifiedName(false));
}

void GetQualifiedSuperclassNameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                                     Value* argv) {
  InstanceTraits* traits = NamingTraits(vm, argc, argv);
  if (!traits) return;
  TypeTraits* parent = traits->GetParent();
  // A class without a parent, the root of the chain, answers null and not an empty name.
  if (!parent) {
    result->SetNull();
    return;
  }
  SetName(vm, result, parent->GetQualifiedName(false));
}

void SetIntervalThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  StartTimer(vm, result, argc, argv, false);
}

void SetTimeoutThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  StartTimer(vm, result, argc, argv, true);
}

void ClearIntervalThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  // Without an argument the id stays 0, which StartTimer does not give to a started timer.
  SInt32 id = 0;
  if (argc > 0 && !argv[0].ToInt32(&id)) return;
  if (Vyx::MovieImpl* movie = vm->GetMovie()) movie->ClearIntervalTimer(id);
}

void GetTimerThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // Without a movie: the milliseconds of the tick clock.
  Vyx::MovieImpl* movie = vm->GetMovie();
  const UInt64 ms = movie ? movie->GetTimer() : TickTimer::GetTicksMs();
  // The count is cut to its low 32 bits and read as signed, so after 2147483647 ms, about 24.8
  // days, it continues at -2147483648.
  result->SetInt(SInt32(UInt32(ms)));
}

// The application's fscommand handler gets the command and its argument
// (the empty text when there is none); without an argument or a handler
// nothing happens. Values other than Strings are given as their text.
void FsCommandThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  Vyx::FSCommandHandler* handler = movie ? movie->GetFSCommandHandler() : nullptr;
  // Tested before the conversions, so no ToString of a script object runs when nobody would
  // receive the text.
  if (argc == 0 || !handler) return;
  ScriptString command = vm->GetEmptyString();
  ScriptString args = vm->GetEmptyString();
  if (!argv[0].ToString(vm, &command) || (argc > 1 && !argv[1].ToString(vm, &args))) return;
  handler->Callback(movie, command.ToCStr(), args.ToCStr());
}

// navigateToURL(request, window): the request's url goes to the movie's
// URL navigator, which decides what it opens; the window name is read and
// not used. URLRequest belongs to the player library: the class is found
// by name, and without it no argument is a request.
void NavigateToUrlThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  static const char kRequestClass[] = "flash.net.URLRequest";
  ClassObject* requestClass = vm->GetClassByName(kRequestClass, sizeof kRequestClass - 1, vm->GetDefaultDomain());
  if (vm->IsExceptionPending()) return;
  CountedValue request;
  if (!requestClass || argc == 0 || !requestClass->GetStaticTraits()->Coerce(argv[0], &request)) {
    // An error raised by the coercion itself is kept; TypeError is raised just when nothing is
    // pending, as when the class was not found.
    if (!vm->IsExceptionPending()) vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  ScriptString window = vm->GetEmptyString();
  if (!StringArg(vm, argc, argv, 1, &window)) return;
  Vyx::MovieImpl* movie = vm->GetMovie();
  Ptr<Vyx::UrlNavigator> navigator = Ptr<Vyx::UrlNavigator>::Adopt(Vyx::GetUrlNavigator(movie));
  // This comes before the null request check, so without a navigator a null request ends here too
  // and raises nothing.
  if (!navigator) {
    if (movie)
      LogMessageTo(movie->GetLog(), kMsg_Warning, "navigateToURL failed! UrlNavigator state is not installed.\n");
    return;
  }
  // A null request has no url to read.
  if (IsNullArgument(request)) return vm->ThrowTypeError(kError_NullPointer);
  // A plain Value that has to be released by hand. The outcome is stored in read first, so the
  // release happens on success and on failure alike.
  Value url;
  url.InitUndefined();
  ScriptString text = vm->GetEmptyString();
  const Multiname urlName(vm->GetPublicNamespace(), vm->InternConst("url"));
  // The property is passed as a one-element argument list, so a null url becomes the empty text
  // and other values are converted to text.
  const bool read = vm->GetPropertyOfValue(request, urlName, &url) && StringArg(vm, 1, &url, 0, &text);
  url.Release();
  if (read && !vm->IsExceptionPending()) navigator->Navigate(String(text.ToCStr(), text.GetSize()));
}

void DescribeTypeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                       Value* argv) {
  // The description is XML: without E4X there is nothing to answer with.
  XmlSupport* support = vm->GetXmlSupport();
  Value undefined;
  undefined.InitUndefined();
  if (support && support->IsEnabled() && support->DescribeType(argc > 0 ? argv[0] : undefined, result)) return;
  // DescribeType may fail with or without raising. A pending exception is left to propagate;
  // otherwise the answer is null.
  if (!vm->IsExceptionPending()) result->SetNull();
}

}  // namespace AS3
}  // namespace Ambrel
