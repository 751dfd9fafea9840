/*
 * Converts text between UTF-8 bytes and code points in both directions. All decoding ends in
 * DecodeAt, which reports how many bytes it used so that the two DecodeNextChar overloads can
 * advance the caller's pointer. Walker picks the overload that fits zero-terminated or sized text,
 * so counting, indexing and widening share one way of stepping. On the way back GetEncodeCharSize
 * sizes what EncodeChar writes, and the two must agree on the byte count for every value.
 */
#include "kernel/Utf8.h"

namespace Ambrel {
namespace Utf8 {

namespace {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character from p with at most avail bytes (-1: bounded by a
// terminating zero, which is never a continuation byte). Sets *usedOut.
Char32 DecodeAt(const unsigned char* p, SPInt avail, UPInt* usedOut) {
  unsigned char c = p[0];
  if (c < 0x80) {
    *usedOut = 1;
    return c;
  }
  unsigned extra;
  Char32 ch, min;
  // Leads C0 and C1 could start only overlong forms and F5 up would pass U+10FFFF, so they fall to
  // the last branch, which uses up a single byte.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1; ch = c & 0x1F; min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2; ch = c & 0x0F; min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3; ch = c & 0x07; min = 0x10000;
  } else {
    *usedOut = 1;
    return kReplacementChar;
  }
  UPInt used = 1;
  for (unsigned i = 0; i < extra; ++i) {
    if (avail >= 0 && SPInt(used) >= avail) break;
    // The offending byte is left unread: E2 82 41 uses two bytes for one U+FFFD, and 41 then
    // decodes as its own character.
    if (!IsContinuation(p[used])) break;
    ch = (ch << 6) | (p[used] & 0x3F);
    ++used;
  }
  *usedOut = used;
  if (used != extra + 1) return kReplacementChar;
  // min catches overlong forms that the lead byte alone can't show: E0 80 80 gives 0, below 0x800.
  // All the bytes read still count as used.
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return kReplacementChar;
  return ch;
}

}  // namespace

Char32 DecodeNextChar(const char** pp) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*pp);
  if (*p == 0) {
    *pp += 1;
    return 0;
  }
  UPInt used;
  Char32 ch = DecodeAt(p, -1, &used);
  *pp += used;
  return ch;
}

Char32 DecodeNextChar(const char** pp, const char* end) {
  UPInt used;
  Char32 ch = DecodeAt(reinterpret_cast<const unsigned char*>(*pp), end - *pp, &used);
  *pp += used;
  return ch;
}

UPInt GetEncodeCharSize(Char32 ch) {
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  if (ch < 0x10000) return 3;
  if (ch <= 0x10FFFF) return 4;
  // Three bytes is the size of U+FFFD, which EncodeChar writes for such values.
  return 3;
}

UPInt EncodeChar(char* buf, Char32 ch) {
  unsigned char* b = reinterpret_cast<unsigned char*>(buf);
  if (ch > 0x10FFFF) ch = kReplacementChar;
  if (ch < 0x80) {
    b[0] = static_cast<unsigned char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    // Example: 0xE9 becomes C3 A9, with 0xE9 >> 6 = 3 in the lead and the low six bits, 0x29, in
    // the second byte.
    b[0] = static_cast<unsigned char>(0xC0 | (ch >> 6));
    b[1] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    b[0] = static_cast<unsigned char>(0xE0 | (ch >> 12));
    b[1] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    return 3;
  }
  b[0] = static_cast<unsigned char>(0xF0 | (ch >> 18));
  b[1] = static_cast<unsigned char>(0x80 | ((ch >> 12) & 0x3F));
  b[2] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
  b[3] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
  return 4;
}

namespace {

// Walks the characters of a text; stops at the zero (size -1) or the end.
struct Walker {
  const char* p;
  const char* end;  // null: zero-terminated
  Walker(const char* text, SPInt size) : p(text), end(size >= 0 ? text + size : nullptr) {}
  // A size of 0 gives end equal to p, so an empty range ends before a byte is read.
  bool AtEnd() const { return end ? p >= end : *p == 0; }
  Char32 Next() { return end ? DecodeNextChar(&p, end) : DecodeNextChar(&p); }
};

}  // namespace

UPInt GetLength(const char* text, SPInt size) {
  if (!text) return 0;
  UPInt n = 0;
  for (Walker w(text, size); !w.AtEnd(); w.Next()) ++n;
  return n;
}

UPInt GetByteIndex(UPInt charIndex, const char* text, SPInt size) {
  if (!text) return 0;
  Walker w(text, size);
  for (UPInt i = 0; i < charIndex && !w.AtEnd(); ++i) w.Next();
  return UPInt(w.p - text);
}

Char32 GetCharAt(UPInt charIndex, const char* text, SPInt size) {
  if (!text) return 0;
  Walker w(text, size);
  for (UPInt i = 0; i < charIndex && !w.AtEnd(); ++i) w.Next();
  return w.AtEnd() ? 0 : w.Next();
}

UPInt DecodeToWide(Char32* dest, const char* text, SPInt size) {
  UPInt n = 0;
  if (text) {
    for (Walker w(text, size); !w.AtEnd();) {
      Char32 ch = w.Next();
      // One entry replaces one entry, so n still matches GetLength, by which the caller sized
      // dest.
      dest[n++] = ch >= 0xFFFF ? kReplacementChar : ch;
    }
  }
  dest[n] = 0;
  return n;
}

UPInt GetEncodeStringSize(const Char32* text, SPInt count) {
  if (!text) return 0;
  UPInt bytes = 0;
  // With a count given, zeros inside the text don't stop the loop and take one byte each.
  // EncodeString uses the same condition.
  for (SPInt i = 0; count < 0 ? text[i] != 0 : i < count; ++i) bytes += GetEncodeCharSize(text[i]);
  return bytes;
}

UPInt EncodeString(char* dest, const Char32* text, SPInt count) {
  UPInt bytes = 0;
  if (text) {
    for (SPInt i = 0; count < 0 ? text[i] != 0 : i < count; ++i)
      bytes += EncodeChar(dest + bytes, text[i]);
  }
  dest[bytes] = 0;
  return bytes;
}

}  // namespace Utf8
}  // namespace Ambrel
