#include "kernel/TextCodecs.h"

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

bool UnescapeBytes(const char* text, UPInt size, StringBuffer* out) {
  UPInt i = 0;
  while (i < size) {
    if (text[i] != '%') {
      if (!out->Append(text + i, 1)) return false;
      ++i;
      continue;
    }
    const int high = size - i > 2 ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      const char raw = char(high * 16 + low);
      if (!out->Append(&raw, 1)) return false;
    }
    i += 3;
  }
  return true;
}

}  // namespace Ambrel
