/*
 * Checks the pure size arithmetic of image formats against tables of worked values: bits and
 * planes per format, then plane sizes, row pitches, byte counts and mip chains. The functions hold
 * no state, so each test stands alone. Sizes are asked for in one order throughout: the plane's
 * size from the image's, the pitch from the plane's width, the bytes from the image's size again.
 * Input that has no answer, such as an unknown format or a side past the limit, mostly gives zero
 * instead of an error.
 */
#include "render/ImageFormat.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Render;

TEST(ImageFormat, BitsAndPlanesPerFormat) {
  struct Case {
    UInt32 Format, Bits, Planes;
  };
  // Bits are counted per sample of one plane, so the planar formats give 8 whatever their number
  // of planes. A number that names no format has 0 bits but still one plane, while None has no
  // plane at all.
  const Case cases[] = {
      {ImageFormat::None, 0, 0},         {ImageFormat::R8G8B8A8, 32, 1},
      {ImageFormat::B8G8R8A8, 32, 1},    {ImageFormat::R8G8B8, 24, 1},
      {ImageFormat::B8G8R8, 24, 1},      {ImageFormat::A8, 8, 1},
      {ImageFormat::R5G6B5, 16, 1},      {ImageFormat::R8G8B8X8, 32, 1},
      {ImageFormat::B8G8R8X8, 32, 1},    {ImageFormat::Block4_RGB, 4, 1},
      {ImageFormat::Block4_RGBA, 4, 1},  {ImageFormat::Block2_RGB, 2, 1},
      {ImageFormat::Block2_RGBA, 2, 1},  {ImageFormat::Block4_Opaque, 4, 1},
      {ImageFormat::P8, 8, 1},           {ImageFormat::Y8_U2_V2, 8, 3},
      {ImageFormat::Y8_U2_V2_A8, 8, 4},  {ImageFormat::DXT1, 4, 1},
      {ImageFormat::DXT3, 8, 1},         {ImageFormat::DXT5, 8, 1},
      {5, 0, 1},
      {58, 0, 1},                        {0xFFFFFFFF, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageFormat::GetBitsPerPixel(c.Format), c.Bits) << "format " << c.Format;
    EXPECT_EQ(ImageFormat::GetPlaneCount(c.Format), c.Planes) << "format " << c.Format;
  }
}

TEST(ImageFormat, PlaneSizesPadRowsAndRoundBlocks) {
  struct Case {
    UInt32 Format, Plane, Width, Height;
    UInt32 PlaneWidth, PlaneHeight;
    UPInt Pitch, Bytes;
  };
  // A block format's pitch covers one row of blocks: 5 x 5 at 4 bpp is 2 x 2 blocks, so 2 * 8 = 16
  // bytes, and two such rows make 32. The unknown format 77 keeps the image size for its one
  // plane, but its pitch and bytes are 0.
  const Case cases[] = {
      {ImageFormat::R8G8B8A8, 0, 3, 5, 3, 5, 12, 60},
      {ImageFormat::R8G8B8, 0, 3, 2, 3, 2, 12, 24},  // 9 bytes padded to 12
      {ImageFormat::R8G8B8, 0, 4, 1, 4, 1, 12, 12},
      {ImageFormat::A8, 0, 5, 3, 5, 3, 8, 24},
      {ImageFormat::A8, 0, 1, 1, 1, 1, 4, 4},
      {ImageFormat::R5G6B5, 0, 3, 3, 3, 3, 8, 24},
      // 4x4 blocks: 8 bytes at 4 bpp, 4 bytes at 2 bpp; partial blocks count.
      {ImageFormat::Block4_RGB, 0, 5, 5, 5, 5, 16, 32},
      {ImageFormat::Block4_Opaque, 0, 1, 1, 1, 1, 8, 8},
      {ImageFormat::Block2_RGBA, 0, 8, 4, 8, 4, 8, 8},
      {ImageFormat::Block2_RGB, 0, 9, 9, 9, 9, 12, 36},
      // Chroma planes are half size, rounded up.
      {ImageFormat::Y8_U2_V2, 0, 5, 3, 5, 3, 8, 24},
      {ImageFormat::Y8_U2_V2, 1, 5, 3, 3, 2, 4, 8},
      {ImageFormat::Y8_U2_V2, 2, 5, 3, 3, 2, 4, 8},
      {ImageFormat::Y8_U2_V2_A8, 3, 5, 3, 5, 3, 8, 24},
      // Planes a format lacks are empty.
      {ImageFormat::Y8_U2_V2, 3, 5, 3, 0, 0, 0, 0},
      {ImageFormat::R8G8B8A8, 1, 5, 3, 0, 0, 0, 0},
      {ImageFormat::None, 0, 5, 3, 0, 0, 0, 0},
      {77, 0, 5, 3, 5, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.Format << " plane " << c.Plane << " "
                                    << c.Width << "x" << c.Height);
    SizeU planeSize = ImageFormat::GetPlaneSize(c.Format, c.Plane, SizeU(c.Width, c.Height));
    EXPECT_EQ(planeSize, SizeU(c.PlaneWidth, c.PlaneHeight));
    // The pitch takes the plane's own width, while the data size takes the whole image's. For the
    // 5 x 3 chroma case, width 3 pads to a pitch of 4, and two rows make 8 bytes; passing 5 here
    // would give 8 as the pitch.
    EXPECT_EQ(ImageFormat::GetPlanePitch(c.Format, c.Plane, c.PlaneWidth), c.Pitch);
    EXPECT_EQ(ImageFormat::GetPlaneDataSize(c.Format, c.Plane, SizeU(c.Width, c.Height)), c.Bytes);
  }
}

TEST(ImageFormat, BlockCompressedSizeOnlyForBlockFormats) {
  // 7 x 9 pixels take 2 blocks across and 3 down. The last factor is the bytes per block, which
  // differs between the formats.
  EXPECT_EQ(ImageFormat::GetBlockCompressedSize(ImageFormat::Block4_RGBA, SizeU(7, 9)), 2u * 3 * 8);
  EXPECT_EQ(ImageFormat::GetBlockCompressedSize(ImageFormat::Block2_RGBA, SizeU(7, 9)), 2u * 3 * 4);
  EXPECT_EQ(ImageFormat::GetBlockCompressedSize(ImageFormat::DXT1, SizeU(7, 9)), 2u * 3 * 8);
  EXPECT_EQ(ImageFormat::GetBlockCompressedSize(ImageFormat::DXT5, SizeU(7, 9)), 2u * 3 * 16);
  // Exactly one block in size, yet 0, because the format is not stored in blocks.
  EXPECT_EQ(ImageFormat::GetBlockCompressedSize(ImageFormat::R8G8B8A8, SizeU(4, 4)), 0u);
  EXPECT_TRUE(ImageFormat::IsBlockCompressed(ImageFormat::Block4_Opaque));
  EXPECT_FALSE(ImageFormat::IsBlockCompressed(ImageFormat::P8));
}

TEST(ImageFormat, SizesPastTheDimensionLimitAreZero) {
  // The first side length past the limit; the limit itself is still accepted, as the last check
  // shows.
  const UInt32 big = ImageFormat::kMaxImageDimension + 1;
  EXPECT_EQ(ImageFormat::GetPlanePitch(ImageFormat::R8G8B8A8, 0, big), 0u);
  EXPECT_EQ(ImageFormat::GetPlaneDataSize(ImageFormat::R8G8B8A8, 0, SizeU(1, big)), 0u);
  EXPECT_EQ(ImageFormat::GetPlaneDataSize(ImageFormat::R8G8B8A8, 0, SizeU(0xFFFFFFFF, 0xFFFFFFFF)),
            0u);
  EXPECT_EQ(ImageFormat::GetBlockCompressedSize(ImageFormat::Block4_RGB, SizeU(0xFFFFFFFF, 4)), 0u);
  const UInt32 max = ImageFormat::kMaxImageDimension;
  EXPECT_EQ(ImageFormat::GetPlaneDataSize(ImageFormat::R8G8B8A8, 0, SizeU(max, max)),
            UPInt(max) * max * 4);
}

TEST(ImageFormat, PowerOfTwoRounding) {
  // Zero rounds up to 1. Above 0x80000000 no power of two fits in 32 bits, and the answer is 0.
  const UInt32 cases[][2] = {{0, 1},        {1, 1},          {2, 2},          {3, 4},
                             {5, 8},        {1024, 1024},    {1025, 2048},    {0x80000000u, 0x80000000u},
                             {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) EXPECT_EQ(ImageFormat::RoundUpPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(ImageFormat, MipLevelCountAndLevelSizes) {
  EXPECT_EQ(ImageFormat::GetMipLevelCount(SizeU(1, 1)), 1u);
  // The longer side decides: 256 halves eight times to reach 1, which makes nine levels, and 300
  // also takes nine because halves round down.
  EXPECT_EQ(ImageFormat::GetMipLevelCount(SizeU(256, 256)), 9u);
  EXPECT_EQ(ImageFormat::GetMipLevelCount(SizeU(5, 1)), 3u);
  EXPECT_EQ(ImageFormat::GetMipLevelCount(SizeU(1, 300)), 9u);
  // An empty side gives no levels, however long the other one is.
  EXPECT_EQ(ImageFormat::GetMipLevelCount(SizeU(0, 300)), 0u);
  EXPECT_EQ(ImageFormat::GetMipLevelCount(SizeU(0xFFFFFFFF, 1)), 32u);

  EXPECT_EQ(ImageFormat::GetMipLevelSize(SizeU(5, 3), 0), SizeU(5, 3));
  EXPECT_EQ(ImageFormat::GetMipLevelSize(SizeU(5, 3), 1), SizeU(2, 1));
  EXPECT_EQ(ImageFormat::GetMipLevelSize(SizeU(5, 3), 2), SizeU(1, 1));
  // Far past the end of the chain the size stays 1 x 1. Shifting a 32-bit side by 40 would be
  // undefined in C++, so such a level needs its own handling.
  EXPECT_EQ(ImageFormat::GetMipLevelSize(SizeU(5, 3), 40), SizeU(1, 1));
}
