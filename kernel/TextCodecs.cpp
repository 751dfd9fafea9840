#include "kernel/TextCodecs.h"

#include <cstring>

#include "kernel/Utf8.h"

namespace Ambrel {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

bool AppendChar(StringBuffer* out, Char32 ch) {
  char bytes[4];
  return out->Append(bytes, SPInt(Utf8::EncodeChar(bytes, ch)));
}

}  // namespace

bool Utf16Joiner::Add(UInt32 unit, StringBuffer* out) {
  const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
  if (mHigh && isLow) {
    const Char32 ch = 0x10000 + ((mHigh - 0xD800) << 10) + (unit - 0xDC00);
    mHigh = 0;
    return AppendChar(out, ch);
  }
  if (!Finish(out)) return false;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    mHigh = unit;
    return true;
  }
  return AppendChar(out, isLow ? Utf8::kReplacementChar : Char32(unit));
}

bool Utf16Joiner::Finish(StringBuffer* out) {
  if (!mHigh) return true;
  mHigh = 0;
  return AppendChar(out, Utf8::kReplacementChar);
}

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

const char kComponentKept[] = "-_.!~*'()";
const char kUriKept[] = "-_.!~*'()#$&+,/:;=?@";
const char kEscapeKept[] = "@*_+-./";
const char kVariableKept[] = "@_";

bool IsAlphaNumeric(Char32 ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

bool IsKept(Char32 ch, UriEncoding encoding) {
  if (ch >= 128) return false;
  if (IsAlphaNumeric(ch)) return true;
  if (ch == 0) return false;
  const char* kept = encoding == kUriEncode_Component  ? kComponentKept
                     : encoding == kUriEncode_Uri      ? kUriKept
                     : encoding == kUriEncode_Variable ? kVariableKept
                                                       : kEscapeKept;
  return std::strchr(kept, int(ch)) != nullptr;
}

bool AppendHexByte(StringBuffer* out, UInt32 byte) {
  const char text[3] = {'%', kHexDigits[(byte >> 4) & 15], kHexDigits[byte & 15]};
  return out->Append(text, 3);
}

bool AppendUnitEscape(StringBuffer* out, UInt32 unit) {
  const char text[6] = {'%',
                        'u',
                        kHexDigits[(unit >> 12) & 15],
                        kHexDigits[(unit >> 8) & 15],
                        kHexDigits[(unit >> 4) & 15],
                        kHexDigits[unit & 15]};
  return out->Append(text, 6);
}

bool AppendEscaped(StringBuffer* out, Char32 ch, UriEncoding encoding) {
  if (ch < 0x100) return AppendHexByte(out, ch);
  if (encoding == kUriEncode_Uri || encoding == kUriEncode_Escape) {
    if (ch <= 0xFFFF) return AppendUnitEscape(out, ch);
    const UInt32 v = ch - 0x10000;
    return AppendUnitEscape(out, 0xD800 | (v >> 10)) && AppendUnitEscape(out, 0xDC00 | (v & 0x3FF));
  }
  char bytes[4];
  const UPInt n = Utf8::EncodeChar(bytes, ch);
  for (UPInt i = 0; i < n; ++i)
    if (!AppendHexByte(out, UInt8(bytes[i]))) return false;
  return true;
}

// The value of count hex digits at text, or -1.
SInt32 HexRun(const char* text, UPInt count) {
  SInt32 value = 0;
  for (UPInt i = 0; i < count; ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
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

UriDecodeResult UriDecode(const char* text, UPInt size, UriDecoding decoding, StringBuffer* out,
                          UriMalformed malformed) {
  Utf16Joiner units;
  UPInt i = 0;
  while (i < size) {
    // Copy the run up to the next escape in one piece.
    UPInt run = i;
    while (run < size && text[run] != '%') ++run;
    if (run > i && (!units.Finish(out) || !out->Append(text + i, SPInt(run - i)))) return kUriDecode_NoMemory;
    i = run;
    if (i >= size) break;
    const UPInt left = size - i - 1;
    const SInt32 unit =
        decoding != kUriDecode_PlainBytes && left >= 5 && text[i + 1] == 'u' ? HexRun(text + i + 2, 4) : -1;
    if (unit >= 0) {
      if (!units.Add(UInt32(unit), out)) return kUriDecode_NoMemory;
      i += 6;
      continue;
    }
    if (!units.Finish(out)) return kUriDecode_NoMemory;
    const SInt32 byte = left >= 2 ? HexRun(text + i + 1, 2) : -1;
    if (byte < 0) {
      if (malformed == kUriMalformed_Stop) return kUriDecode_Malformed;
      if (malformed == kUriMalformed_Drop) {
        i += Min(left, UPInt(2)) + 1;
        continue;
      }
      if (!out->Append("%", 1)) return kUriDecode_NoMemory;
      ++i;
      continue;
    }
    const char raw = char(byte);
    const bool ok = decoding != kUriDecode_CodePoints ? out->Append(&raw, 1) : AppendChar(out, Char32(byte));
    if (!ok) return kUriDecode_NoMemory;
    i += 3;
  }
  return units.Finish(out) ? kUriDecode_Done : kUriDecode_NoMemory;
}

bool EscapeBytes(const char* text, UPInt size, StringBuffer* out, const char* kept) {
  for (UPInt i = 0; i < size; ++i) {
    const UInt8 byte = UInt8(text[i]);
    const bool keep = IsAlphaNumeric(byte) || (byte != 0 && std::strchr(kept, int(byte)) != nullptr);
    const bool ok = keep ? out->Append(text + i, 1) : AppendHexByte(out, byte);
    if (!ok) return false;
  }
  return true;
}

bool AppendWellFormedUtf8(const char* bytes, UPInt size, StringBuffer* out) {
  const char* p = bytes;
  const char* end = bytes + size;
  while (p < end) {
    const char* start = p;
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    // Well-formed runs are copied as they are.
    const bool ok = ch == Utf8::kReplacementChar ? AppendChar(out, ch) : out->Append(start, SPInt(p - start));
    if (!ok) return false;
  }
  return true;
}

}  // namespace Ambrel
