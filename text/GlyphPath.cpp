/*
 * Encodes glyph outlines as compact byte records and decodes them again. The writer picks the
 * narrowest form whose range holds an edge's deltas, packs it and appends it to the caller's
 * array. The reader takes the kind from the low nibble, derives the record's length from it,
 * unpacks the fields and adds them to its current point, so both sides depend on the same kind
 * numbers and widths. A stream is read with ReadPath, then ReadEdge until the path ends, then
 * ReadPath again.
 */
#include "text/GlyphPath.h"

#include "render/ShapeDataWriter.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// GlyphBits

UInt32 GlyphBits::Pack(UInt32 kind, const SInt32* fields, UInt32 count, UInt32 width, UInt8* out) {
  const UInt32 bytes = (4 + count * width + 7) / 8;
  std::memset(out, 0, bytes);
  out[0] = UInt8(kind & 0xF);
  // A shift by 32 would be undefined, hence the separate case. The mask strips the sign bits above
  // the field: -3 in 12 bits becomes 0xFFD, and with kind 0 the bytes are D0 FF.
  const UInt32 mask = width >= 32 ? ~0u : (1u << width) - 1;
  UInt32 bit = 4;
  for (UInt32 f = 0; f < count; ++f, bit += width) {
    // A field spans at most 5 bytes (31 bits after a 7-bit offset).
    UInt64 v = UInt64(UInt32(fields[f]) & mask) << (bit & 7);
    for (UInt32 i = bit >> 3; v != 0; ++i, v >>= 8) out[i] |= UInt8(v);
  }
  return bytes;
}

void GlyphBits::Unpack(const UInt8* bytes, UInt32 count, UInt32 width, SInt32* fieldsOut) {
  const UInt32 size = (4 + count * width + 7) / 8;
  UInt32 bit = 4;
  for (UInt32 f = 0; f < count; ++f, bit += width) {
    // A field spans at most 5 bytes (31 bits after a 7-bit offset).
    UInt64 window = 0;
    const UInt32 first = bit >> 3;
    // The five-byte window can reach past the record: the last 31-bit field of a curve starts in
    // byte 12 of 16, so the size test is what stops the read at byte 15.
    for (UInt32 i = 0; i < 5 && first + i < size; ++i) window |= UInt64(bytes[first + i]) << (8 * i);
    UInt32 v = UInt32(window >> (bit & 7)) & ((1u << width) - 1);
    const UInt32 sign = 1u << (width - 1);
    // Flipping the sign bit and then subtracting it extends the sign: 0xFFD in 12 bits gives 0x7FD
    // - 0x800 = -3.
    fieldsOut[f] = SInt32((v ^ sign) - sign);
  }
}

// GlyphPathWriter

namespace {
bool Fits(SInt32 v, UInt32 bits) {
  const SInt32 lo = -(SInt32(1) << (bits - 1));
  return v >= lo && v <= -lo - 1;
}
}  // namespace

void GlyphPathWriter::WriteUInt15(UInt32 value) {
  if (value < 128) {
    Append(UInt8(value << 1));
  } else {
    UInt8 b[2] = {UInt8((value << 1) | 1), UInt8(value >> 7)};
    Append(b, 2);
  }
}

void GlyphPathWriter::WriteSInt30(SInt32 value) {
  // 100 is outside 6 bits (-32 to 31) but inside 14, so k is 1 and the bytes are 91 01. A value
  // beyond 22 bits takes k = 3 without a further test.
  UInt32 k = Fits(value, 6) ? 0 : Fits(value, 14) ? 1 : Fits(value, 22) ? 2 : 3;
  const UInt32 v = UInt32(value);
  UInt8 b[4] = {UInt8(((v & 0x3F) << 2) | k), UInt8(v >> 6), UInt8(v >> 14), UInt8(v >> 22)};
  Append(b, k + 1);
}

void GlyphPathWriter::WriteUInt(UInt32 value) {
  UInt8 b[4];
  Append(b, Render::ShapeDataWriter::EncodeVarUInt(value, b));
}

void GlyphPathWriter::WriteHLine(SInt32 dx) {
  UInt8 b[17];
  Append(b, GlyphBits::Pack(Fits(dx, 12) ? 0 : 1, &dx, 1, Fits(dx, 12) ? 12 : 28, b));
}

void GlyphPathWriter::WriteVLine(SInt32 dy) {
  UInt8 b[17];
  Append(b, GlyphBits::Pack(Fits(dy, 12) ? 2 : 3, &dy, 1, Fits(dy, 12) ? 12 : 28, b));
}

void GlyphPathWriter::WriteLine(SInt32 dx, SInt32 dy) {
  static const UInt32 kWidths[] = {6, 10, 14, 30};
  UInt32 i = 0;
  while (i < 3 && !(Fits(dx, kWidths[i]) && Fits(dy, kWidths[i]))) ++i;
  const SInt32 fields[2] = {dx, dy};
  UInt8 b[17];
  Append(b, GlyphBits::Pack(4 + i, fields, 2, kWidths[i], b));
}

void GlyphPathWriter::WriteCurve(SInt32 cdx, SInt32 cdy, SInt32 adx, SInt32 ady) {
  static const UInt32 kWidths[] = {5, 7, 9, 11, 13, 15, 31};
  const SInt32 fields[4] = {cdx, cdy, adx, ady};
  SInt32 lo = fields[0], hi = fields[0];
  for (SInt32 f : fields) {
    if (f < lo) lo = f;
    if (f > hi) hi = f;
  }
  // Fits accepts one unbroken range, so testing the smallest and largest field covers all four.
  // Fields 20, 0, 40, -5 miss 5 bits (-16 to 15) but fit 7, giving kind 9 and a 4-byte record.
  UInt32 i = 0;
  while (i < 6 && !(Fits(lo, kWidths[i]) && Fits(hi, kWidths[i]))) ++i;
  UInt8 b[17];
  Append(b, GlyphBits::Pack(8 + i, fields, 4, kWidths[i], b));
}

void GlyphPathWriter::StartPath(SInt32 x, SInt32 y) {
  WriteUInt15(1);
  WriteUInt(1);
  WriteUInt(0);
  WriteUInt(0);
  WriteSInt30(x);
  WriteSInt30(y);
}

// GlyphPathReader

UInt32 GlyphPathReader::ReadPath(UInt32* stylesOut, SInt32* startXYOut) {
  // Fail answers 0, the same value as kPath_End, so only HasError tells a cut stream from a
  // finished one.
  if (mPos >= mSize) return Fail();
  UInt32 header = mpData[mPos] >> 1;
  if (mpData[mPos] & 1) {
    if (mPos + 1 >= mSize) return Fail();
    header |= UInt32(mpData[mPos + 1]) << 7;
    mPos += 2;
  } else {
    mPos += 1;
  }
  if (header == kPath_End) return kPath_End;
  if (header != kPath_Path && header != kPath_NewLayer) return Fail();
  UInt32 x, y;
  for (UInt32 i = 0; i < 3; ++i) {
    if (!Render::ShapeDataWriter::ReadVarInt(mpData, mSize, &mPos, false, &stylesOut[i])) return Fail();
  }
  if (!Render::ShapeDataWriter::ReadVarInt(mpData, mSize, &mPos, true, &x) ||
      !Render::ShapeDataWriter::ReadVarInt(mpData, mSize, &mPos, true, &y)) {
    return Fail();
  }
  mX = startXYOut[0] = SInt32(x);
  mY = startXYOut[1] = SInt32(y);
  return header;
}

UInt32 GlyphPathReader::ReadEdge(SInt32* coordsOut) {
  // Field width per kind 0-14; lines then curves.
  static const UInt8 kWidths[15] = {12, 28, 12, 28, 6, 10, 14, 30, 5, 7, 9, 11, 13, 15, 31};
  if (mPos >= mSize) return Fail();
  const UInt32 kind = mpData[mPos] & 0xF;
  if (kind == GlyphPathWriter::kEndPath) {
    ++mPos;
    return kEdge_End;
  }
  const UInt32 count = kind < 4 ? 1 : kind < 8 ? 2 : 4;
  const UInt32 bytes = (4 + count * kWidths[kind] + 7) / 8;
  // mPos is below mSize here, so the subtraction cannot wrap. The test must come before Unpack,
  // which trusts its caller for the record's length.
  if (bytes > mSize - mPos) return Fail();
  SInt32 f[4];
  GlyphBits::Unpack(mpData + mPos, count, kWidths[kind], f);
  mPos += bytes;
  // Wrapping adds: coordinates of hostile records stay defined.
  auto add = [](SInt32 a, SInt32 b) { return SInt32(UInt32(a) + UInt32(b)); };
  if (kind < 2) {
    mX = add(mX, f[0]);
  } else if (kind < 4) {
    mY = add(mY, f[0]);
  } else if (kind < 8) {
    mX = add(mX, f[0]);
    mY = add(mY, f[1]);
  } else {
    // Both points must be computed from the old mX and mY. From (10, 20), fields 5, 0, 10, 10 give
    // control (15, 20) and end (20, 30), and the end becomes the current point.
    coordsOut[0] = add(mX, f[0]);
    coordsOut[1] = add(mY, f[1]);
    mX = coordsOut[2] = add(mX, f[2]);
    mY = coordsOut[3] = add(mY, f[3]);
    return kEdge_Curve;
  }
  coordsOut[0] = mX;
  coordsOut[1] = mY;
  return kEdge_Line;
}

}  // namespace Vyx
}  // namespace Ambrel
