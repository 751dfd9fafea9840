/*
 * Converts rows of pixels between formats and resizes 8-bit images. Most converters are templates
 * over byte layouts, so one loop serves many format pairs; kConverters lists the instances and
 * GetPixelConverter picks one by its pair. ResampleImage8 works apart from the table: SourcePos
 * gives it a source position for each row and column, and it blends the four pixels around that
 * point.
 */
#include "render/PixelConverter.h"

namespace Ambrel {
namespace Render {

namespace {

// Channel order of a byte format: byte offsets of red, green, blue and
// alpha (-1 when absent) and the pixel size.
struct ByteLayout {
  int R, G, B, A;
  UPInt Size;
};

constexpr ByteLayout kRGBA = {0, 1, 2, 3, 4};
constexpr ByteLayout kBGRA = {2, 1, 0, 3, 4};
constexpr ByteLayout kRGB = {0, 1, 2, -1, 3};
constexpr ByteLayout kBGR = {2, 1, 0, -1, 3};

template <const ByteLayout& S, const ByteLayout& D>
void ConvertColor(void* output, const void* input, UPInt inputBytes, const Palette*, void*) {
  const UInt8* in = static_cast<const UInt8*>(input);
  UInt8* out = static_cast<UInt8*>(output);
  // Whole pixels only: 10 bytes of R8G8B8 input give 3 pixels, and the last byte is not read.
  UPInt count = inputBytes / S.Size;
  for (UPInt i = 0; i < count; ++i, in += S.Size, out += D.Size) {
    // The source channels are read before the first write, so a conversion in place works when the
    // destination pixel is not larger. Going from 3 to 4 bytes in place would overwrite pixels not
    // yet read.
    UInt8 r = in[S.R], g = in[S.G], b = in[S.B];
    UInt8 a = S.A >= 0 ? in[S.A] : 255;
    out[D.R] = r;
    out[D.G] = g;
    out[D.B] = b;
    if (D.A >= 0) out[D.A] = a;
  }
}

// Alpha of a colour format; opaque formats give full coverage.
template <const ByteLayout& S>
void ConvertToA8(void* output, const void* input, UPInt inputBytes, const Palette*, void*) {
  const UInt8* in = static_cast<const UInt8*>(input);
  UInt8* out = static_cast<UInt8*>(output);
  UPInt count = inputBytes / S.Size;
  for (UPInt i = 0; i < count; ++i, in += S.Size) out[i] = S.A >= 0 ? in[S.A] : 255;
}

// A8 becomes white with that alpha.
template <const ByteLayout& D>
void ConvertFromA8(void* output, const void* input, UPInt inputBytes, const Palette*, void*) {
  const UInt8* in = static_cast<const UInt8*>(input);
  UInt8* out = static_cast<UInt8*>(output);
  for (UPInt i = 0; i < inputBytes; ++i, out += D.Size) {
    out[D.R] = out[D.G] = out[D.B] = 255;
    // Written without a test of D.A, so this template fits only layouts with alpha; with kRGB the
    // offset -1 would fall before the pixel.
    out[D.A] = in[i];
  }
}

template <const ByteLayout& D>
void ConvertFromP8(void* output, const void* input, UPInt inputBytes, const Palette* palette,
                   void*) {
  const UInt8* in = static_cast<const UInt8*>(input);
  UInt8* out = static_cast<UInt8*>(output);
  for (UPInt i = 0; i < inputBytes; ++i, out += D.Size) {
    // The shifts below take alpha from the top byte, then red, green and blue: 0x80FF4020 becomes
    // the bytes 20 40 FF 80 in B8G8R8A8.
    UInt32 c = palette ? palette->GetColor(in[i]) : 0;
    out[D.R] = UInt8(c >> 16);
    out[D.G] = UInt8(c >> 8);
    out[D.B] = UInt8(c);
    if (D.A >= 0) out[D.A] = UInt8(c >> 24);
  }
}

void ConvertP8ToA8(void* output, const void* input, UPInt inputBytes, const Palette* palette,
                   void*) {
  const UInt8* in = static_cast<const UInt8*>(input);
  UInt8* out = static_cast<UInt8*>(output);
  for (UPInt i = 0; i < inputBytes; ++i) out[i] = palette ? UInt8(palette->GetColor(in[i]) >> 24) : 0;
}

using namespace ImageFormat;

const PixelConverterEntry kConverters[] = {
    {R8G8B8A8, B8G8R8A8, ConvertColor<kRGBA, kBGRA>},
    {R8G8B8A8, R8G8B8, ConvertColor<kRGBA, kRGB>},
    {R8G8B8A8, B8G8R8, ConvertColor<kRGBA, kBGR>},
    {B8G8R8A8, R8G8B8A8, ConvertColor<kBGRA, kRGBA>},
    {B8G8R8A8, R8G8B8, ConvertColor<kBGRA, kRGB>},
    {B8G8R8A8, B8G8R8, ConvertColor<kBGRA, kBGR>},
    {R8G8B8, R8G8B8A8, ConvertColor<kRGB, kRGBA>},
    {R8G8B8, B8G8R8A8, ConvertColor<kRGB, kBGRA>},
    {R8G8B8, B8G8R8, ConvertColor<kRGB, kBGR>},
    {B8G8R8, R8G8B8A8, ConvertColor<kBGR, kRGBA>},
    {B8G8R8, B8G8R8A8, ConvertColor<kBGR, kBGRA>},
    {B8G8R8, R8G8B8, ConvertColor<kBGR, kRGB>},
    {R8G8B8A8, A8, ConvertToA8<kRGBA>},
    {B8G8R8A8, A8, ConvertToA8<kBGRA>},
    {R8G8B8, A8, ConvertToA8<kRGB>},
    {B8G8R8, A8, ConvertToA8<kBGR>},
    {A8, R8G8B8A8, ConvertFromA8<kRGBA>},
    {A8, B8G8R8A8, ConvertFromA8<kBGRA>},
    {P8, R8G8B8A8, ConvertFromP8<kRGBA>},
    {P8, B8G8R8A8, ConvertFromP8<kBGRA>},
    {P8, R8G8B8, ConvertFromP8<kRGB>},
    {P8, B8G8R8, ConvertFromP8<kBGR>},
    {P8, A8, ConvertP8ToA8},
};

}  // namespace

const PixelConverterEntry* GetPixelConverterTable(UPInt* countOut) {
  *countOut = sizeof(kConverters) / sizeof(kConverters[0]);
  return kConverters;
}

PixelConverter GetPixelConverter(UInt32 sourceFormat, UInt32 destFormat) {
  if (sourceFormat == destFormat) return CopyLine;
  // Pairs without an entry, such as A8 to R8G8B8, end in null, which the caller has to test for.
  for (const PixelConverterEntry& e : kConverters)
    if (e.SourceFormat == sourceFormat && e.DestFormat == destFormat) return e.Convert;
  return nullptr;
}

namespace {

// 16.16 source position of each destination pixel centre along one axis,
// clamped to [0, (sourceSize - 1) << 16]. Steps are computed in 64 bits:
// sizes come from images and may be up to the dimension limit.
SInt64 SourcePos(UInt32 d, UInt32 destSize, UInt32 sourceSize) {
  // The centre d + 0.5 is scaled by sourceSize / destSize and moved back by half a pixel (0x8000).
  // Going from 2 pixels to 4, d = 1 gives 49152 - 32768 = 16384, a quarter of the way from pixel 0
  // to pixel 1, while d = 0 gives -16384 and is clamped to 0.
  SInt64 pos = ((SInt64(2 * UInt64(d) + 1) * sourceSize) << 16) / (2 * SInt64(destSize)) - 0x8000;
  SInt64 maxPos = SInt64(sourceSize - 1) << 16;
  return Clamp<SInt64>(pos, 0, maxPos);
}

}  // namespace

void ResampleImage8(UInt8* dest, UInt32 destWidth, UInt32 destHeight, UPInt destPitch,
                    const UInt8* source, UInt32 sourceWidth, UInt32 sourceHeight,
                    UPInt sourcePitch) {
  // SourcePos relies on this too: it divides by destSize and subtracts 1 from the unsigned
  // sourceSize.
  if (!destWidth || !destHeight || !sourceWidth || !sourceHeight) return;
  for (UInt32 y = 0; y < destHeight; ++y) {
    SInt64 sy = SourcePos(y, destHeight, sourceHeight);
    UInt32 y0 = UInt32(sy >> 16);
    // On the last row y0 + 1 would lie outside the image; the fraction is 0 there, so the repeated
    // row has no weight.
    UInt32 y1 = Min(y0 + 1, sourceHeight - 1);
    UInt32 fy = UInt32(sy & 0xFFFF);
    const UInt8* row0 = source + UPInt(y0) * sourcePitch;
    const UInt8* row1 = source + UPInt(y1) * sourcePitch;
    UInt8* out = dest + UPInt(y) * destPitch;
    for (UInt32 x = 0; x < destWidth; ++x) {
      SInt64 sx = SourcePos(x, destWidth, sourceWidth);
      UInt32 x0 = UInt32(sx >> 16);
      UInt32 x1 = Min(x0 + 1, sourceWidth - 1);
      UInt32 fx = UInt32(sx & 0xFFFF);
      // Weights in 16.16; the sum of four 8-bit taps fits 64 bits easily.
      UInt64 top = UInt64(row0[x0]) * (0x10000 - fx) + UInt64(row0[x1]) * fx;
      UInt64 bottom = UInt64(row1[x0]) * (0x10000 - fx) + UInt64(row1[x1]) * fx;
      UInt64 v = top * (0x10000 - fy) + bottom * fy;
      // v carries 32 fraction bits, and half a unit is added to round to nearest. The weights sum
      // to 1 << 32, so the result is at most 255. Taps 0 and 100 with fx = 16384 and fy = 0 give
      // 25.
      out[x] = UInt8((v + 0x80000000u) >> 32);
    }
  }
}

}  // namespace Render
}  // namespace Ambrel
