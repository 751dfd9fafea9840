/*
 * Answers size questions about image planes from a format code and dimensions alone. Bits per
 * pixel, plane count and the block test are the base lookups; plane size and pitch build on them,
 * and GetPlaneDataSize multiplies pitch by rows. A format without a bit depth yields pitch 0,
 * which carries through to a data size of 0.
 */
#include "render/ImageFormat.h"

namespace Ambrel {
namespace Render {
namespace ImageFormat {

UInt32 GetBitsPerPixel(UInt32 format) {
  switch (format) {
    case R8G8B8A8: case B8G8R8A8: case R8G8B8X8: case B8G8R8X8: return 32;
    case R8G8B8: case B8G8R8: return 24;
    case R5G6B5: return 16;
    case A8: case P8: case Y8_U2_V2: case Y8_U2_V2_A8: return 8;
    case Block4_RGB: case Block4_RGBA: case Block4_Opaque: case DXT1: return 4;
    case DXT3: case DXT5: return 8;
    case Block2_RGB: case Block2_RGBA: return 2;
    default: return 0;
  }
}

UInt32 GetPlaneCount(UInt32 format) {
  switch (format) {
    case Y8_U2_V2: return 3;
    case Y8_U2_V2_A8: return 4;
    case None: return 0;
    default: return 1;
  }
}

bool IsBlockCompressed(UInt32 format) {
  // Tests numeric ranges, so a new code numbered inside either one counts as a block format and
  // needs a bit depth above.
  return (format >= Block4_RGB && format <= Block4_Opaque) || (format >= DXT1 && format <= DXT5);
}

UInt32 GetBlockBytes(UInt32 format) {
  // 16 texels per block.
  return IsBlockCompressed(format) ? GetBitsPerPixel(format) * 16 / 8 : 0;
}

SizeU GetPlaneSize(UInt32 format, UInt32 plane, SizeU size) {
  if (plane >= GetPlaneCount(format)) return SizeU();
  // Adding 1 before halving rounds up: a 5x3 image has 3x2 planes here. Plane 3 keeps the full
  // size.
  if ((format == Y8_U2_V2 || format == Y8_U2_V2_A8) && (plane == 1 || plane == 2))
    return SizeU((size.Width + 1) / 2, (size.Height + 1) / 2);
  return size;
}

UPInt GetPlanePitch(UInt32 format, UInt32 plane, UInt32 planeWidth) {
  if (plane >= GetPlaneCount(format) || planeWidth > kMaxImageDimension) return 0;
  if (!GetBitsPerPixel(format)) return 0;
  // Partial blocks count whole and rows get no padding: 10 texels of DXT1 are 3 blocks of 8 bytes,
  // 24 in all.
  if (IsBlockCompressed(format)) return UPInt((planeWidth + 3) / 4) * GetBlockBytes(format);
  // Multi-plane formats are 8 bits in every plane.
  UPInt rowBytes = (UPInt(planeWidth) * GetBitsPerPixel(format) + 7) / 8;
  // Five R8G8B8 pixels take 15 bytes and are padded to 16.
  return AlignUp(rowBytes, kRowAlign);
}

UPInt GetPlaneDataSize(UInt32 format, UInt32 plane, SizeU size) {
  SizeU planeSize = GetPlaneSize(format, plane, size);
  // Only height needs a test here, since GetPlanePitch answers 0 for an oversized width.
  if (planeSize.Height > kMaxImageDimension) return 0;
  UPInt pitch = GetPlanePitch(format, plane, planeSize.Width);
  UPInt rows = IsBlockCompressed(format) ? (planeSize.Height + 3) / 4 : planeSize.Height;
  return pitch * rows;
}

UPInt GetBlockCompressedSize(UInt32 format, SizeU size) {
  if (!IsBlockCompressed(format)) return 0;
  return GetPlaneDataSize(format, 0, size);
}

UInt32 RoundUpPowerOfTwo(UInt32 v) {
  // Beyond this value p would shift out to 0 and the loop would never end.
  if (v > 0x80000000u) return 0;
  UInt32 p = 1;
  while (p < v) p <<= 1;
  return p;
}

UInt32 GetMipLevelCount(SizeU size) {
  UInt32 m = Max(size.Width, size.Height);
  if (!size.Width || !size.Height) return 0;
  UInt32 levels = 1;
  // A longer side of 5 goes 5, 2, 1, giving 3 levels.
  while (m > 1) {
    m >>= 1;
    ++levels;
  }
  return levels;
}

SizeU GetMipLevelSize(SizeU size, UInt32 level) {
  // Shifting a 32-bit value by 32 or more is undefined, so such levels are answered directly, with
  // an empty side staying 0.
  if (level >= 32) return SizeU(Min<UInt32>(size.Width, 1), Min<UInt32>(size.Height, 1));
  return SizeU(Max<UInt32>(size.Width >> level, size.Width ? 1 : 0),
               Max<UInt32>(size.Height >> level, size.Height ? 1 : 0));
}

}  // namespace ImageFormat
}  // namespace Render
}  // namespace Ambrel
