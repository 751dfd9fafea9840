// Image format codes and the size arithmetic of their pixel planes: bits
// per pixel, plane counts, plane dimensions, row pitches, block-compressed
// sizes, power-of-two rounding and mip-level counts. Plain functions of
// their arguments; any thread.
//
// Uncompressed rows are padded to kRowAlign bytes. Block formats store 4x4
// texel blocks; a row of such a plane is one row of blocks. Size helpers
// answer 0 for dimensions past kMaxImageDimension, so that no product of a
// size taken from a file can overflow.
#ifndef AMBREL_RENDER_IMAGEFORMAT_H
#define AMBREL_RENDER_IMAGEFORMAT_H

#include "render/Geometry.h"

namespace Ambrel {
namespace Render {

// Image format codes (u32 values wherever a format is stored).
//   50      16-bit packed R5 G6 B5 (red in the top bits).
//   51, 52  32-bit colour without alpha: R8 G8 B8 X8 and B8 G8 R8 X8.
//   53-57   4x4 blocks: 53/54 4 bpp without/with alpha, 55/56 2 bpp
//           without/with alpha, 57 4 bpp opaque.
//   70-72   4x4 blocks of DDS files: DXT1 (4 bpp), DXT3 and DXT5 (8 bpp).
//   200     three 8-bit planes Y, U, V; U and V at half width and height
//           (rounded up).
//   201     as 200 plus a full-size 8-bit alpha plane.
namespace ImageFormat {
enum : UInt32 {
  None = 0,
  R8G8B8A8 = 1,
  B8G8R8A8 = 2,
  R8G8B8 = 3,
  B8G8R8 = 4,
  A8 = 9,
  R5G6B5 = 50,
  R8G8B8X8 = 51,
  B8G8R8X8 = 52,
  Block4_RGB = 53,
  Block4_RGBA = 54,
  Block2_RGB = 55,
  Block2_RGBA = 56,
  Block4_Opaque = 57,
  DXT1 = 70,
  DXT3 = 71,
  DXT5 = 72,
  P8 = 100,
  Y8_U2_V2 = 200,
  Y8_U2_V2_A8 = 201,
};

// Largest width or height of an image; the planes of the biggest image
// stay below 2^32 bytes.
constexpr UInt32 kMaxImageDimension = 16384;
// Uncompressed rows are padded to this many bytes.
constexpr UInt32 kRowAlign = 4;
// Most planes of any format.
constexpr UInt32 kMaxPlanes = 4;

// 32, 24, 16, 8, 4 or 2 for the known formats (the first plane's for the
// multi-plane ones), 0 for unknown codes.
UInt32 GetBitsPerPixel(UInt32 format);
// 0 for None, 3 for Y8_U2_V2, 4 for Y8_U2_V2_A8, else 1 (unknown codes
// included; their pitch and sizes are 0).
UInt32 GetPlaneCount(UInt32 format);
bool IsBlockCompressed(UInt32 format);
// Bytes of one 4x4 block of a block format, 0 for the others.
UInt32 GetBlockBytes(UInt32 format);

// Dimensions of a plane at an image size (U and V planes are halved,
// rounded up); {0, 0} for a plane the format lacks.
SizeU GetPlaneSize(UInt32 format, UInt32 plane, SizeU size);
// Bytes of one row (one row of blocks for block formats) of a plane whose
// width is the plane's own; 0 for an unknown format or a width past the
// limit.
UPInt GetPlanePitch(UInt32 format, UInt32 plane, UInt32 planeWidth);
// Bytes of a plane of an image of the given size: pitch times rows (block
// rows for block formats); 0 when unknown or past the limit.
UPInt GetPlaneDataSize(UInt32 format, UInt32 plane, SizeU size);
// Bytes of block data for a size rounded up to whole 4x4 blocks.
UPInt GetBlockCompressedSize(UInt32 format, SizeU size);

// Smallest power of two at least v (1 for 0); 0 when v exceeds 2^31.
UInt32 RoundUpPowerOfTwo(UInt32 v);
// Levels of a full mip chain: 1 + floor(log2(max(width, height))); 0 for
// an empty size.
UInt32 GetMipLevelCount(SizeU size);
// Size of a mip level: each level halves width and height, not below 1.
SizeU GetMipLevelSize(SizeU size, UInt32 level);

}  // namespace ImageFormat

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGEFORMAT_H
