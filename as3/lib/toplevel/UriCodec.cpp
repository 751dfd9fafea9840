// UriCodec - the escape and URI codecs of the package-level functions.
#include "as3/lib/toplevel/UriCodec.h"

#include <cstring>

#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Converts between UTF-8 text and percent escapes, appending each result to a caller's
// StringBuffer. UriEncode works character by character: IsKept picks what passes through and
// AppendEscaped writes the rest. UriDecode copies plain runs whole and reads escapes through
// HexRun, while EscapeBytes and UnescapeBytes work on single bytes with no notion of characters.
// No state outlives a call, and a failed append ends the work at once, leaving earlier output in
// the buffer.
const char kHexDigits[] = "0123456789ABCDEF";

const char kComponentKept[] = "-_.!~*'()";
const char kUriKept[] = "-_.!~*'()#$&+,/:;=?@";
const char kEscapeKept[] = "@*_+-./";

bool IsAlphaNumeric(Char32 ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

bool IsKept(Char32 ch, UriEncoding encoding) {
  if (ch >= 128) return false;
  if (IsAlphaNumeric(ch)) return true;
  // strchr also matches the terminating zero of the kept set, so without this test a NUL would
  // count as kept instead of becoming "%00".
  if (ch == 0) return false;
  const char* kept = encoding == kUriEncode_Component ? kComponentKept
                     : encoding == kUriEncode_Uri     ? kUriKept
                                                      : kEscapeKept;
  return std::strchr(kept, int(ch)) != nullptr;
}

bool AppendHexByte(StringBuffer* out, UInt32 byte) {
  // High nibble first: 0x2F gives 2 and then 15, hence "%2F".
  const char text[3] = {'%', kHexDigits[(byte >> 4) & 15], kHexDigits[byte & 15]};
  return out->Append(text, 3);
}

bool AppendEscaped(StringBuffer* out, Char32 ch, UriEncoding encoding) {
  if ((ch & 0xFF00) == 0) return AppendHexByte(out, ch & 0xFF);
  if (encoding != kUriEncode_Component) {
    const char text[6] = {'%',
                          'u',
                          kHexDigits[(ch >> 12) & 15],
                          kHexDigits[(ch >> 8) & 15],
                          kHexDigits[(ch >> 4) & 15],
                          kHexDigits[ch & 15]};
    return out->Append(text, 6);
  }
  // Each UTF-8 byte gets its own escape: U+20AC encodes as E2 82 AC and comes out as "%E2%82%AC",
  // where the branch above writes "%u20AC".
  char bytes[4];
  const UPInt n = Utf8::EncodeChar(bytes, ch);
  for (UPInt i = 0; i < n; ++i)
    if (!AppendHexByte(out, UInt8(bytes[i]))) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of count hex digits at text, or -1.
SInt32 HexRun(const char* text, UPInt count) {
  // Callers check that count bytes are readable. They ask for at most four digits, so the value
  // stays within 0xFFFF and cannot collide with -1.
  SInt32 value = 0;
  for (UPInt i = 0; i < count; ++i) {
    const int d = HexValue(text[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

bool AppendCodePoint(StringBuffer* out, Char32 ch) {
  char bytes[4];
  return out->Append(bytes, SPInt(Utf8::EncodeChar(bytes, ch)));
}

}  // namespace

bool UriEncode(const char* text, UPInt size, UriEncoding encoding, StringBuffer* out) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    const bool ok = IsKept(ch, encoding) ? out->AppendChar(ch) : AppendEscaped(out, ch, encoding);
    if (!ok) return false;
  }
  return true;
}

UriDecodeResult UriDecode(const char* text, UPInt size, UriDecoding decoding, StringBuffer* out) {
  UPInt i = 0;
  while (i < size) {
    // Copy the run up to the next escape in one piece.
    UPInt run = i;
    while (run < size && text[run] != '%') ++run;
    if (run > i && !out->Append(text + i, SPInt(run - i))) return kUriDecode_NoMemory;
    i = run;
    if (i >= size) break;
    // Bytes after the "%". Since i < size here, the unsigned subtraction cannot wrap; a full
    // "%uXXXX" needs five of them.
    const UPInt left = size - i - 1;
    if (left >= 5 && text[i + 1] == 'u') {
      const SInt32 unit = HexRun(text + i + 2, 4);
      if (unit < 0) return kUriDecode_Malformed;
      if (!AppendCodePoint(out, Char32(unit))) return kUriDecode_NoMemory;
      i += 6;
      continue;
    }
    // The length test comes first so that HexRun never reads past size; a cut-off "%4" is
    // malformed.
    const SInt32 byte = left >= 2 ? HexRun(text + i + 1, 2) : -1;
    if (byte < 0) return kUriDecode_Malformed;
    const char raw = char(byte);
    // "%E9" adds the lone byte E9 in byte mode, so "%C3%A9" can build one character; otherwise it
    // adds U+00E9, which is two bytes in UTF-8.
    const bool ok = decoding == kUriDecode_Bytes ? out->Append(&raw, 1) : AppendCodePoint(out, Char32(byte));
    if (!ok) return kUriDecode_NoMemory;
    i += 3;
  }
  return kUriDecode_Done;
}

bool EscapeBytes(const char* text, UPInt size, StringBuffer* out) {
  for (UPInt i = 0; i < size; ++i) {
    const UInt8 byte = UInt8(text[i]);
    const bool ok = IsAlphaNumeric(byte) ? out->Append(text + i, 1) : AppendHexByte(out, byte);
    if (!ok) return false;
  }
  return true;
}

bool UnescapeBytes(const char* text, UPInt size, StringBuffer* out) {
  UPInt i = 0;
  while (i < size) {
    if (text[i] != '%') {
      if (!out->Append(text + i, 1)) return false;
      ++i;
      continue;
    }
    const SInt32 byte = size - i > 2 ? HexRun(text + i + 1, 2) : -1;
    if (byte >= 0) {
      const char raw = char(byte);
      if (!out->Append(&raw, 1)) return false;
    }
    i += 3;
  }
  return true;
}

bool AppendWellFormedUtf8(const char* bytes, UPInt size, StringBuffer* out) {
  const char* p = bytes;
  const char* end = bytes + size;
  while (p < end) {
    const char* start = p;
    // Decoding moves p, so start keeps the sequence's beginning for the copy. A genuine U+FFFD in
    // the input takes the replacement path too and yields the same bytes.
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    // Well-formed runs are copied as they are.
    const bool ok = ch == Utf8::kReplacementChar ? AppendCodePoint(out, ch) : out->Append(start, SPInt(p - start));
    if (!ok) return false;
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
