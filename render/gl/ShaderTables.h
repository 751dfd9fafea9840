// The GL back end's shader tables: the 724 shader type codes (a code is the
// arithmetic sum of a fill family and its modifiers) in program-index
// order, the 171 vertex and 364 fragment stage descriptors with their GLSL
// ES 1.00 texts (generated at build time by gen_shader_tables.py), and the
// lookups between codes, program indices, stage-pair rows and descriptors.
//
// Everything here is constant data: any thread may read it. Every lookup is
// total: a code outside the 724 selects program 0 and row 0 (no stages).
#ifndef AMBREL_RENDER_GL_SHADERTABLES_H
#define AMBREL_RENDER_GL_SHADERTABLES_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {
namespace GL {

// Shader type codes: a family base plus modifiers (at most one of
// Premultiply and AlphaToColor, of Batch and Instanced, of Cxform and
// CxformPremult). The bases 0x1, 0x101, 0x201 and 0x401 are odd, so the
// sums overlap no bits: 0x1 + Premultiply + Batch is 0x4.
struct ShaderType {
  enum : UInt32 {
    Texture = 0x1,
    VertexColor = 0x101,
    TwoTextures = 0x201,
    TextureVertexColor = 0x401,
    Solid = 0x2000,
    GlyphText = 0x2800,
    TextureCoords = 0x3000,
    VideoYUV = 0x4000,
    VideoYUVA = 0x5000,
    ColorMatrix = 0x6000,
    Blur1D = 0x8000,
    Blur2D = 0x8800,
    Shadow = 0xa000,
    ShadowOnly = 0xa100,
    InnerShadow = 0xa200,
    BevelOuter = 0xa480,
    BevelInner = 0xa440,
    BevelFull = 0xa420,
    BevelOnly = 0xa410,
    CopyPixelsAlpha = 0xc000,
    Unpremultiply = 0xc003,
    Merge = 0xe000,
    Compare = 0x10000,
    PaletteMap = 0x12000,

    Premultiply = 0x1,
    AlphaToColor = 0x40,
    Batch = 0x2,
    Instanced = 0x4,
    Position3D = 0x8,
    Cxform = 0x10,
    CxformPremult = 0x80,
    EdgeAA = 0x20,
    Knockout = 0x8,  // shadow and bevel codes only
  };
};

// The 15 uniform names, in this order.
struct UniformIndex {
  enum : UInt32 {
    cxadd,
    cxmul,
    cxmul1,
    fsize,
    mvp,
    offset,
    scolor,
    scolor2,
    srctex,
    srctexscale,
    tex,
    texgen,
    texscale,
    vfmuniforms,
    vfuniforms,
    Count
  };
};

// Stage flags.
enum StageFlags : UInt32 {
  StageFlag_Batched = 0x1,
  StageFlag_Instanced = 0x2,
  StageFlag_Video = 0x4,
  StageFlag_Loops = 0x8,  // fragment loops with uniform bounds
};

// One uniform of a stage. Registers count vec4s, in alphabetical order of
// the names within the stage, samplers (whose register is a texture unit)
// apart from float uniforms. ShadowOffset = 4 x Register for vertex
// stages, 1032 + 4 x Register for fragment stages.
struct UniformSlot {
  SInt16 Register;      // negative: not in this stage
  SInt16 ShadowOffset;  // floats into the binder's staging array
  UInt8 Rows;           // floats per element: 4, 16 (mat4) or 1 (sampler)
  UInt8 Reserved;
  SInt16 Size;          // total floats (samplers: texture units)
  UInt8 Kind;           // 1..4: vectors of that width (samplers 1); 16: mat4
  UInt8 BatchVectors;   // per-instance arrays: vectors (matrices) per instance
};

// Where a per-draw uniform lives in a batched vertex stage's instance block.
struct BatchSlot {
  UInt8 Array;   // UniformIndex::vfuniforms or vfmuniforms; 15 not batched
  UInt8 Offset;  // first vector (matrix) in the block; 255 not batched
  UInt8 Count;   // vectors (matrices)
};

struct AttributeDesc {
  const char* Name;
  UInt32 ElementCode;  // vertex element code of the renderer core
};

// Attributes are in alphabetical order of name; the position in the list
// is the GL attribute location.
struct VertexStageDesc {
  UInt32 Type;
  UInt32 Reserved;
  UInt32 Flags;
  const char* Source;
  const UniformSlot* Uniforms;     // 15, by UniformIndex
  const BatchSlot* BatchLayout;    // 15, by UniformIndex
  UInt32 AttributeCount;           // 1..4
  AttributeDesc Attributes[4];
};

struct FragmentStageDesc {
  UInt32 Type;
  UInt32 Reserved;
  UInt32 Flags;
  const char* Source;
  const UniformSlot* Uniforms;
  const BatchSlot* BatchLayout;  // always empty
};

struct StagePair {
  UInt32 Vertex;    // 1-based descriptor number, 0 none
  UInt32 Fragment;
};

class ShaderTables {
 public:
  static constexpr UInt32 kProgramCount = 724;
  static constexpr UInt32 kVertexStageCount = 171;
  static constexpr UInt32 kFragmentStageCount = 364;
  // Instances the batched texts size their arrays for.
  static constexpr UInt32 kBatchInstances = 24;
  // Floats of the binder's staging array that fragment uniforms start at.
  static constexpr UInt32 kFragmentShadowBase = 1032;

  // Program index 0..722 to code; 0 for any other index.
  static UInt32 TypeOfIndex(UInt32 index);
  // Code to program index; 0 for any other code.
  static UInt32 IndexOfType(UInt32 code);
  // Code to stage-pair row (1 + its rank among the codes); 0 for any other.
  static UInt32 RowOfType(UInt32 code);
  static const StagePair& PairOfRow(UInt32 row);
  // Null for any other code.
  static const VertexStageDesc* VertexDescOfType(UInt32 code);
  static const FragmentStageDesc* FragmentDescOfType(UInt32 code);
  // Descriptor numbers of a program index (also its shaders' cache numbers).
  static UInt32 VertexShaderOfIndex(UInt32 index);
  static UInt32 FragmentShaderOfIndex(UInt32 index);
  // Descriptors by number, 1-based; null for 0 and past the count.
  static const VertexStageDesc* GetVertexStage(UInt32 number);
  static const FragmentStageDesc* GetFragmentStage(UInt32 number);
  // "cxadd" .. "vfuniforms"; null past the 15.
  static const char* GetUniformName(UInt32 uniformIndex);
  // The largest per-instance need of a batched vertex stage in vectors, a
  // "vfmuniforms" matrix counting four.
  static UInt32 MaxBatchUniformVectors();
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_SHADERTABLES_H
