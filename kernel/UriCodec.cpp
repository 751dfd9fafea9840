/*
 * Converts between plain text and percent escapes in one forward pass per call. The four character
 * encoders share one loop and differ only in the bitmap of characters they let through, while the
 * byte escaper looks at raw bytes without decoding them. Both decoders copy ordinary bytes and
 * differ in how they treat a '%' that starts no escape. Everything is written through a local
 * collector, which remembers an allocation failure until its closing step reports it, so the loops
 * need no checks of their own.
 */
#include "kernel/UriCodec.h"

#include "kernel/String.h"
#include "kernel/StringBuffer.h"
#include "kernel/Utf8.h"

#include <cstring>

namespace Ambrel {

namespace {

// UriCodec - Output

// Collects the result in a work buffer that spills into a text buffer on
// the output's heap; a short result never touches the heap until Finish.
class Output {
 public:
  explicit Output(Heap* heap) : mSpill(heap) {}

  void Put(char c) {
    if (mUsed == kWorkSize) Flush();
    mWork[mUsed++] = c;
  }
  void PutChar(Char32 ch) {
    char buf[4];
    UPInt n = Utf8::EncodeChar(buf, ch);
    for (UPInt k = 0; k < n; ++k) Put(buf[k]);
  }
  void PutEscape(unsigned byte) {
    Put('%');
    Put(kHexDigits[(byte >> 4) & 15]);
    Put(kHexDigits[byte & 15]);
  }
  void PutUnitEscape(unsigned unit) {
    Put('%');
    Put('u');
    for (int shift = 12; shift >= 0; shift -= 4) Put(kHexDigits[(unit >> shift) & 15]);
  }

  // Replaces the text of out with the result; false when memory ran out.
  bool Finish(String* out) {
    const char* bytes = mWork;
    UPInt size = mUsed;
    // An empty spill means the whole result still sits in mWork. mFailed is tested as well because
    // a failed first append may leave the spill empty, and the short rest would then pass for the
    // full result.
    if (!mSpill.IsEmpty() || mFailed) {
      Flush();
      if (mFailed) return false;
      bytes = mSpill.ToCStr();
      size = mSpill.GetSize();
    }
    out->Assign(bytes, size);
    // Comparing size and bytes turns an assignment that did not take effect into a false return.
    return out->GetSize() == size && std::memcmp(out->ToCStr(), bytes, size) == 0;
  }

 private:
  static constexpr UPInt kWorkSize = 512;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";

  void Flush() {
    if (!mFailed && !mSpill.Append(mWork, SPInt(mUsed))) mFailed = true;
    // Reset even after a failure, so Put always has room; the bytes are then simply discarded.
    mUsed = 0;
  }

  char mWork[kWorkSize];
  UPInt mUsed = 0;
  bool mFailed = false;
  StringBuffer mSpill;
};

constexpr char Output::kHexDigits[];

// UriCodec - Kept sets

struct KeptSet {
  UInt64 Bits[2];
  // The range test comes first because it keeps the index within the two words. '_' is 95, so it
  // is bit 31 of Bits[1].
  bool Has(Char32 ch) const { return ch < 128 && ((Bits[ch >> 6] >> (ch & 63)) & 1); }
};

constexpr KeptSet MakeKeptSet(const char* extra) {
  KeptSet set = {{0, 0}};
  for (unsigned c = 0; c < 128; ++c) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    for (const char* e = extra; *e && !keep; ++e) keep = unsigned(*e) == c;
    if (keep) set.Bits[c >> 6] |= UInt64(1) << (c & 63);
  }
  return set;
}

constexpr KeptSet kUriComponentSet = MakeKeptSet("-_.!~*'()");
constexpr KeptSet kUriSet = MakeKeptSet("-_.!~*'()#$&+,/:;=?@");
constexpr KeptSet kEscapeSet = MakeKeptSet("@*_+-./");
constexpr KeptSet kVariableSet = MakeKeptSet("@_");
constexpr KeptSet kAlnumSet = MakeKeptSet("");

bool Encode(const char* text, UPInt size, String* out, bool utf8Flag, const KeptSet& kept) {
  Output o(out->GetHeap());
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    if (kept.Has(ch)) {
      o.Put(char(ch));
    } else if (utf8Flag && ch >= 0x80) {
      // Every non-ASCII character in UTF-8 form, U+0080 to U+00FF too: a
      // single byte there would not decode back as UTF-8.
      char buf[4];
      UPInt n = Utf8::EncodeChar(buf, ch);
      for (UPInt k = 0; k < n; ++k) o.PutEscape(static_cast<unsigned char>(buf[k]));
    } else if (ch < 0x100) {
      // With utf8Flag set only ASCII gets here. With it clear, U+00E9 becomes "%E9", where the
      // branch above would give "%C3%A9".
      o.PutEscape(ch);
    } else if (ch > 0xFFFF) {
      // Both halves, so that decoding gives the character back.
      Char32 v = ch - 0x10000;
      // For U+1F600, v is 0xF600: its upper bits 0x3D give D83D and its low ten bits 0x200 give
      // DE00, so the output is "%uD83D%uDE00".
      o.PutUnitEscape(0xD800 | (v >> 10));
      o.PutUnitEscape(0xDC00 | (v & 0x3FF));
    } else {
      o.PutUnitEscape(ch);
    }
  }
  return o.Finish(out);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of count hexadecimal digits at text[pos], or -1 when the text
// ends first or holds another character.
long ReadHex(const char* text, UPInt size, UPInt pos, unsigned count) {
  // Callers keep pos at or below size; a larger pos would wrap the unsigned difference and let the
  // loop read past the end.
  if (size - pos < count) return -1;
  long v = 0;
  for (unsigned k = 0; k < count; ++k) {
    int d = HexValue(text[pos + k]);
    if (d < 0) return -1;
    v = (v << 4) | d;
  }
  return v;
}

// A "%uXXXX" escape at text[pos]: its unit, or -1.
long ReadUnitEscape(const char* text, UPInt size, UPInt pos) {
  if (size - pos < 2 || text[pos] != '%' || text[pos + 1] != 'u') return -1;
  return ReadHex(text, size, pos + 2, 4);
}

}  // namespace

// UriCodec - Encoding

bool UriCodec::EncodeUriComponent(const char* text, UPInt size, String* out, bool utf8Flag) {
  return Encode(text, size, out, utf8Flag, kUriComponentSet);
}

bool UriCodec::EncodeUri(const char* text, UPInt size, String* out, bool utf8Flag) {
  return Encode(text, size, out, utf8Flag, kUriSet);
}

bool UriCodec::Escape(const char* text, UPInt size, String* out, bool utf8Flag) {
  return Encode(text, size, out, utf8Flag, kEscapeSet);
}

bool UriCodec::EncodeVariable(const char* text, UPInt size, String* out, bool utf8Flag) {
  return Encode(text, size, out, utf8Flag, kVariableSet);
}

bool UriCodec::EscapeBytes(const char* text, UPInt size, String* out) {
  Output o(out->GetHeap());
  for (UPInt k = 0; k < size; ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    // Tests single bytes, so each byte of a multi-byte character is escaped separately and
    // malformed UTF-8 survives unchanged in escaped form.
    if (kAlnumSet.Has(c)) o.Put(char(c));
    else o.PutEscape(c);
  }
  return o.Finish(out);
}

// UriCodec - Decoding

bool UriCodec::DecodeUri(const char* text, UPInt size, String* out, bool byteFlag) {
  Output o(out->GetHeap());
  UPInt k = 0;
  while (k < size) {
    char c = text[k];
    if (c != '%') {
      o.Put(c);
      ++k;
      continue;
    }
    // Tried before the two-digit form. An incomplete "%u12" falls through to that form, fails on
    // the 'u' and ends the decoding.
    long unit = ReadUnitEscape(text, size, k);
    if (unit >= 0) {
      k += 6;
      Char32 ch = Char32(unit);
      if (ch >= 0xD800 && ch <= 0xDBFF) {
        // k already stands past the first escape. If no low half follows, k stays there and the
        // next escape is decoded on its own: "%uD83D%u0041" gives U+FFFD and then "A".
        long low = ReadUnitEscape(text, size, k);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Reverses the encoder's split: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200, which
          // is U+1F600.
          ch = 0x10000 + ((ch - 0xD800) << 10) + Char32(low - 0xDC00);
          k += 6;
        } else {
          ch = Utf8::kReplacementChar;
        }
      } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
        ch = Utf8::kReplacementChar;
      }
      o.PutChar(ch);
      continue;
    }
    long byte = ReadHex(text, size, k + 1, 2);
    // Leaves before Finish, the only step that writes to out.
    if (byte < 0) return false;
    // "%E9" gives the single byte E9 here, but the two bytes C3 A9 through PutChar.
    if (byteFlag) o.Put(char(byte));
    else o.PutChar(Char32(byte));
    k += 3;
  }
  return o.Finish(out);
}

bool UriCodec::Unescape(const char* text, UPInt size, String* out) {
  Output o(out->GetHeap());
  const char* end = text + size;
  UPInt k = 0;
  while (k < size) {
    char c = text[k];
    if (c != '%') {
      o.Put(c);
      ++k;
      continue;
    }
    // "%u" has no special meaning in this decoder: "%u0041" loses the '%', the 'u' and the first
    // '0', leaving "041".
    long byte = ReadHex(text, size, k + 1, 2);
    if (byte >= 0) {
      o.Put(char(byte));
      k += 3;
      continue;
    }
    // Whole characters are dropped, so no UTF-8 sequence is cut in two.
    const char* p = text + k + 1;
    // p starts past the '%', so k moves forward even when the '%' is the last byte and nothing is
    // left to drop.
    for (int n = 0; n < 2 && p < end; ++n) Utf8::DecodeNextChar(&p, end);
    k = UPInt(p - text);
  }
  return o.Finish(out);
}

}  // namespace Ambrel
