// A small SWF writer for test fixtures: little-endian integers, bit-packed
// fields written most significant bit first, RECT / MATRIX / CXFORM
// records, strings, tag headers in short or long form, and whole files
// ("FWS" plain or "CWS" with a zlib body). Nothing is validated, so tests
// can build hostile files: wrong lengths, truncated headers, huge counts.
// Header-only; plain std containers, test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_SWFWRITER_H
#define AMBREL_TESTS_MOVIE_LOAD_SWFWRITER_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Ambrel {
namespace Test {

class SwfWriter {
 public:
  using Bytes = std::vector<uint8_t>;

  const Bytes& GetBytes() const { return mBytes; }
  size_t GetSize() const { return mBytes.size(); }
  const uint8_t* GetData() const { return mBytes.data(); }

  // Byte writes flush a partly filled bit byte first (padding with zeros).
  SwfWriter& U8(uint32_t v) {
    Align();
    mBytes.push_back(uint8_t(v));
    return *this;
  }
  SwfWriter& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  SwfWriter& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  SwfWriter& Raw(const void* data, size_t size) {
    Align();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + size);
    return *this;
  }
  SwfWriter& Raw(const Bytes& b) { return Raw(b.data(), b.size()); }
  SwfWriter& Fill(uint8_t v, size_t count) {
    Align();
    mBytes.insert(mBytes.end(), count, v);
    return *this;
  }
  SwfWriter& EncodedU32(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      U8(v ? b | 0x80 : b);
    } while (v);
    return *this;
  }
  // Length byte then bytes; the length is taken modulo 256.
  SwfWriter& StringWithLength(const char* text) {
    size_t n = std::strlen(text);
    U8(uint32_t(n));
    return Raw(text, n);
  }
  SwfWriter& String(const char* text) { return Raw(text, std::strlen(text) + 1); }
  SwfWriter& Rgb(uint32_t argb) { return U8(argb >> 16).U8(argb >> 8).U8(argb); }
  SwfWriter& Rgba(uint32_t argb) { return Rgb(argb).U8(argb >> 24); }

  // n bits of v, most significant first.
  SwfWriter& Bits(uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (mBitCount == 0) mBytes.push_back(0);
      if ((v >> i) & 1) mBytes.back() |= uint8_t(0x80 >> mBitCount);
      mBitCount = (mBitCount + 1) & 7;
    }
    return *this;
  }
  SwfWriter& SBits(int32_t v, unsigned n) { return Bits(uint32_t(v), n); }
  SwfWriter& Align() {
    mBitCount = 0;
    return *this;
  }

  // Bits needed to hold every value as a signed field.
  static unsigned SignedWidth(std::initializer_list<int32_t> values) {
    unsigned width = 0;
    for (int32_t v : values) {
      unsigned n = 1;
      while (n < 32 && (v < -(int64_t(1) << (n - 1)) || v >= (int64_t(1) << (n - 1)))) ++n;
      if (v != 0 && n > width) width = n;
    }
    return width;
  }

  // RECT with the given field width, or the least that fits when -1.
  SwfWriter& Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax, int width = -1) {
    unsigned n = width < 0 ? SignedWidth({xMin, xMax, yMin, yMax}) : unsigned(width);
    Align().Bits(n, 5).SBits(xMin, n).SBits(xMax, n).SBits(yMin, n).SBits(yMax, n);
    return Align();
  }

  // MATRIX from raw fields: scale and rotate-skew in 16.16, translate in
  // twips; a part is left out when its flag is false.
  SwfWriter& Matrix(bool hasScale, int32_t sx, int32_t sy, bool hasRotate, int32_t r0, int32_t r1,
                    int32_t tx, int32_t ty) {
    Align();
    Bits(hasScale, 1);
    if (hasScale) {
      unsigned n = SignedWidth({sx, sy});
      Bits(n, 5).SBits(sx, n).SBits(sy, n);
    }
    Bits(hasRotate, 1);
    if (hasRotate) {
      unsigned n = SignedWidth({r0, r1});
      Bits(n, 5).SBits(r0, n).SBits(r1, n);
    }
    unsigned n = SignedWidth({tx, ty});
    Bits(n, 5).SBits(tx, n).SBits(ty, n);
    return Align();
  }

  // CXFORM (channels 3) or CXFORMWITHALPHA (channels 4); mult in 8.8, add
  // in colour units.
  SwfWriter& Cxform(int channels, bool hasAdd, bool hasMult, const int32_t* mult, const int32_t* add,
                    unsigned width) {
    Align().Bits(hasAdd, 1).Bits(hasMult, 1).Bits(width, 4);
    if (hasMult)
      for (int i = 0; i < channels; ++i) SBits(mult[i], width);
    if (hasAdd)
      for (int i = 0; i < channels; ++i) SBits(add[i], width);
    return Align();
  }

  // A tag header; the long form when forced or when length >= 63.
  SwfWriter& TagHeader(uint32_t code, uint32_t length, bool forceLong = false) {
    if (length >= 63 || forceLong) return U16((code << 6) | 63).U32(length);
    return U16((code << 6) | length);
  }
  SwfWriter& Tag(uint32_t code, const Bytes& body, bool forceLong = false) {
    TagHeader(code, uint32_t(body.size()), forceLong);
    return Raw(body);
  }
  SwfWriter& Tag(uint32_t code, const SwfWriter& body, bool forceLong = false) {
    return Tag(code, body.GetBytes(), forceLong);
  }
  SwfWriter& EndTag() { return U16(0); }

  // A whole file: signature ("FWS", "CWS"), version, file length (the
  // real one when 0), frame RECT, frame rate 8.8, frame count, then body.
  // For "C.." signatures everything after the 8-byte header is compressed.
  static Bytes File(const char* signature, uint8_t version, const Bytes& body, uint32_t fileLength = 0,
                    uint16_t frameRate = 0x1800, uint16_t frameCount = 1) {
    SwfWriter rest;
    rest.Rect(0, 11000, 0, 8000).U16(frameRate).U16(frameCount).Raw(body);
    SwfWriter out;
    out.Raw(signature, 3).U8(version).U32(fileLength ? fileLength : uint32_t(8 + rest.GetSize()));
    if (signature[0] == 'C') out.Raw(Compress(rest.GetBytes()));
    else out.Raw(rest.GetBytes());
    return out.mBytes;
  }

  static Bytes Compress(const Bytes& data, int level = 6) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK) return Bytes();
    out.resize(size);
    return out;
  }

 private:
  Bytes mBytes;
  unsigned mBitCount = 0;  // bits used in the last byte, 0 when aligned
};

// Whole tags and byte runs that many fixtures share.
inline SwfWriter::Bytes Concat(std::initializer_list<SwfWriter::Bytes> parts) {
  SwfWriter::Bytes out;
  for (const SwfWriter::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline SwfWriter::Bytes ShowFrame() { return SwfWriter().Tag(1, SwfWriter::Bytes()).GetBytes(); }
inline SwfWriter::Bytes End() { return SwfWriter().EndTag().GetBytes(); }
inline SwfWriter::Bytes FileAttributes(uint32_t flags) {
  return SwfWriter().Tag(69, SwfWriter().U32(flags)).GetBytes();
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_SWFWRITER_H
