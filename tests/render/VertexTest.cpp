/*
 * Checks the vertex layouts, the conversion between them, index copying and the set-up of fill
 * data. Conversion matches elements by usage rather than by position, so the tests use layouts
 * with a different order, different types and elements that one side lacks.
 */
#include "render/Vertex.h"

#include "render/Primitive.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

TEST(Vertex, FormatsHaveTheirSizesAndUsages) {
  EXPECT_EQ(kShapeVertexFormat.Size, 12u);
  EXPECT_EQ(kImageVertexFormat.Size, 16u);
  EXPECT_EQ(kMaskVertexFormat.Size, 8u);
  EXPECT_EQ(kShapeVertexFormat.GetElementCount(), 4u);
  // Two 16-bit coordinates and a 4-byte colour fill bytes 0 to 7, the factors take 8 and 9, and
  // two bytes of padding make up the 12.
  EXPECT_EQ(kShapeVertexFormat.FindUsage(kVertexUsage_Factor2)->Offset, 9u);
  EXPECT_EQ(kImageVertexFormat.FindUsage(kVertexUsage_TexCoord)->Attribute, 0x362u);
  EXPECT_EQ(kMaskVertexFormat.FindUsage(kVertexUsage_Factor1)->Offset, 4u);
  EXPECT_EQ(kMaskVertexFormat.FindUsage(kVertexUsage_Color), nullptr);
  EXPECT_EQ(VertexAttrBytes(0x251), 4u);
  EXPECT_EQ(VertexAttrBytes(0x214), 4u);
  EXPECT_EQ(VertexAttrBytes(0x162), 8u);
}

TEST(Vertex, ConvertsByUsageBetweenFormats) {
  // A device format: colour as four bytes first, the factors with a batch
  // index between them, position last as floats.
  const VertexElement elements[] = {{0, 0x214}, {4, 0x2211}, {6, 0x10421}, {7, 0x1211}, {8, 0x162}, {0, 0}};
  const VertexFormat device = {16, elements, nullptr};
  ShapeVertex src[2] = {};
  src[0] = {-32764, 100, 0x80FF0040u, 7, 200, {0, 0}};
  src[1] = {32764, -1, 0xFF000000u, 255, 0, {0, 0}};
  UInt8 dst[32];
  // A non-zero fill proves that the 0 expected at byte 6 was written by the conversion.
  memset(dst, 0xAB, sizeof(dst));
  ConvertVertices(kShapeVertexFormat, src, device, dst, 2);
  UInt32 color;
  memcpy(&color, dst, 4);
  EXPECT_EQ(color, 0x80FF0040u);
  EXPECT_EQ(dst[4], 200);  // factor 2
  EXPECT_EQ(dst[6], 0);    // no source batch index: zero
  EXPECT_EQ(dst[7], 7);    // factor 1
  float pos[2];
  memcpy(pos, dst + 8, 8);
  EXPECT_EQ(pos[0], -32764.0f);
  EXPECT_EQ(pos[1], 100.0f);
  // The second vertex starts at byte 16 and its position 8 bytes later.
  memcpy(pos, dst + 24, 8);
  EXPECT_EQ(pos[0], 32764.0f);
  EXPECT_EQ(pos[1], -1.0f);

  // And back: floats round to the 16-bit grid, out-of-range values clamp.
  ImageVertex img[1] = {{1.6f, 40000.0f, 0.25f, 0.5f}};
  MaskVertex mask[1];
  // 1.6 rounds to 2 and 40000 clamps to 32767. The image format has no factor, so the mask's
  // becomes 0.
  ConvertVertices(kImageVertexFormat, img, kMaskVertexFormat, mask, 1);
  EXPECT_EQ(mask[0].x, 2);
  EXPECT_EQ(mask[0].y, 32767);
  EXPECT_EQ(mask[0].Factor, 0);
}

TEST(Vertex, CopiesIndicesWithBase) {
  const UInt16 src[4] = {0, 1, 2, 65000};
  UInt16 dst[4];
  CopyIndicesWithBase(dst, src, 4, 300);
  EXPECT_EQ(dst[0], 300);
  EXPECT_EQ(dst[2], 302);
  // 65000 + 300 is 65300, still within 16 bits.
  EXPECT_EQ(dst[3], UInt16(65300));
}

TEST(Vertex, FillDataInitChoosesVariantAndFormat) {
  PrimitiveFillData d;
  d.Init(1);
  EXPECT_EQ(d.ShaderVariant, 1u);
  EXPECT_EQ(d.pFormat, &kMaskVertexFormat);
  // The same object is set up again and again, so an Init must overwrite what the previous one
  // left.
  d.Init(3);
  EXPECT_EQ(d.ShaderVariant, 4u);
  EXPECT_EQ(d.pFormat, &kShapeVertexFormat);
  EXPECT_EQ(d.pSource, nullptr);
  d.InitImage(nullptr, 2);
  EXPECT_EQ(d.Kind, 4u);
  EXPECT_EQ(d.ShaderVariant, 6u);
  EXPECT_EQ(d.FillMode, 2);
  d.InitGradient(nullptr);
  EXPECT_EQ(d.Kind, 5u);
  EXPECT_EQ(d.FillMode, 3);
}

}  // namespace
