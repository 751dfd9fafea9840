// Vertex formats of the renderer's meshes, the records that describe mesh
// output to the cache, and the conversions between formats.
//
// A VertexFormat is a static descriptor: its element list ends with {0, 0}
// and the HAL stores its own counted device format in pSysFormat on first
// use (render thread). Element attribute codes:
//   bits 0-3   component count
//   bits 4-7   type: 1 normalized u8, 2 u8, 3 s16, 4 u16, 5 u32, 6 float
//   bits 8-15  usage: 0x01 position, 0x02 colour, 0x03 texture coordinates,
//              0x12 and 0x22 the two factor bytes, 0x42 batch index,
//              0x47 instance index
//   bit  16    per-instance element
#ifndef AMBREL_RENDER_VERTEX_H
#define AMBREL_RENDER_VERTEX_H

#include "kernel/RefCount.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Render {

enum VertexAttr : UInt32 {
  kVertexAttr_CountMask = 0xF,
  kVertexAttr_TypeMask = 0xF0,
  kVertexAttr_TypeShift = 4,
  kVertexAttr_UsageMask = 0xFF00,
  kVertexAttr_UsageShift = 8,
  kVertexAttr_Instance = 0x10000,

  kVertexType_U8N = 1,
  kVertexType_U8 = 2,
  kVertexType_S16 = 3,
  kVertexType_U16 = 4,
  kVertexType_U32 = 5,
  kVertexType_Float = 6,

  kVertexUsage_Position = 0x01,
  kVertexUsage_Color = 0x02,
  kVertexUsage_TexCoord = 0x03,
  kVertexUsage_Factor1 = 0x12,
  kVertexUsage_Factor2 = 0x22,
  kVertexUsage_BatchIndex = 0x42,
  kVertexUsage_InstanceIndex = 0x47,
};

inline UInt32 VertexAttrCount(UInt32 code) { return code & kVertexAttr_CountMask; }
inline UInt32 VertexAttrType(UInt32 code) { return (code & kVertexAttr_TypeMask) >> kVertexAttr_TypeShift; }
inline UInt32 VertexAttrUsage(UInt32 code) { return (code & kVertexAttr_UsageMask) >> kVertexAttr_UsageShift; }
// Bytes of one component of a type; 0 for an unknown type.
UInt32 VertexTypeSize(UInt32 type);
// Bytes of an element: count x component size.
inline UInt32 VertexAttrBytes(UInt32 code) { return VertexAttrCount(code) * VertexTypeSize(VertexAttrType(code)); }

struct VertexElement {
  UInt32 Offset;
  UInt32 Attribute;
};

// The device's own form of a format, made by the HAL.
class SystemVertexFormat : public RefCounted {
 public:
  ~SystemVertexFormat() override {}
};

struct VertexFormat {
  UInt32 Size;
  const VertexElement* pElements;
  mutable SystemVertexFormat* pSysFormat;

  UInt32 GetElementCount() const;
  // The first element with this usage byte, or null.
  const VertexElement* FindUsage(UInt32 usage) const;
  // The first per-instance element, or null.
  const VertexElement* FindInstanceElement() const;
};

// The 12-byte vertex of shape meshes: s16 x, s16 y (normalised to
// -32764..32764), the colour as bytes R, G, B, A in memory (the word
// 0xAABBGGRR on little-endian machines, read by the device as four
// normalized bytes), factor bytes at 8 and 9.
struct ShapeVertex {
  SInt16 x, y;
  UInt32 Color;
  UInt8 Factor1, Factor2;
  UInt8 Pad[2];
};
static_assert(sizeof(ShapeVertex) == 12, "shape vertex is 12 bytes");

// Image fills: float position and float texture coordinates.
struct ImageVertex {
  float x, y;
  float u, v;
};
static_assert(sizeof(ImageVertex) == 16, "image vertex is 16 bytes");

// Masks (fill kind 1): s16 position and one factor byte.
struct MaskVertex {
  SInt16 x, y;
  UInt8 Factor;
  UInt8 Pad[3];
};
static_assert(sizeof(MaskVertex) == 8, "mask vertex is 8 bytes");

// Glyph quads (fill kind 12): float position, the colour word as in
// ShapeVertex, float texture coordinates.
struct GlyphVertex {
  float x, y;
  UInt32 Color;
  float u, v;
};
static_assert(sizeof(GlyphVertex) == 20, "glyph vertex is 20 bytes");

extern const VertexFormat kShapeVertexFormat;
extern const VertexFormat kImageVertexFormat;
extern const VertexFormat kMaskVertexFormat;
extern const VertexFormat kGlyphVertexFormat;

// Converts count vertices: each destination element takes the source
// element with the same usage byte (zeros when there is none); components
// convert between the types, normalized bytes standing for 0..1. A 32-bit
// colour word and four bytes of the same usage copy bytewise.
void ConvertVertices(const VertexFormat& sourceFormat, const void* source, const VertexFormat& destFormat,
                     void* dest, UInt32 count);
// dest[i] = source[i] + base.
void CopyIndicesWithBase(UInt16* dest, const UInt16* source, UInt32 count, UInt32 base);

// What VertexOutput::Begin reads for each mesh.
struct MeshDescriptor {
  UInt32 VertexCount;
  UInt32 IndexCount;
  UInt32 SourceFormat;  // index into the formats the caller passes (0 most often)
  UInt32 FillPos1;
  UInt32 FillPos2;
  UInt32 FillMode;
  UInt32 SourceMeshIndex;
};
static_assert(sizeof(MeshDescriptor) == 7 * sizeof(UInt32), "seven words");

class Mesh;

// The mesh cache's staging output. Begin answers false when the cache
// cannot take the meshes; then nothing else is called.
class VertexOutput {
 public:
  virtual ~VertexOutput() {}
  // descriptors: count meshes; formats: the source formats the descriptors
  // index; vertexMatrix maps stored coordinates to shape space.
  virtual bool Begin(const MeshDescriptor* descriptors, UInt32 count, const VertexFormat* const* formats,
                     const Matrix2D& vertexMatrix) = 0;
  // Vertices [first, first + count) of mesh index meshIndex, in its format.
  virtual void SetVertices(UInt32 meshIndex, UInt32 first, const void* vertices, UInt32 count) = 0;
  virtual void SetIndices(UInt32 meshIndex, UInt32 first, const UInt16* indices, UInt32 count) = 0;
  virtual void End() = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_VERTEX_H
