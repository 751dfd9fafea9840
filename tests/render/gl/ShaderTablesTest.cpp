// The shader tables: the program-index order of the 724 codes, the total
// lookups, the sharing of stages between codes, the uniform slots and batch
// layouts of the batched stages, and the attribute lists.
#include "render/gl/ShaderTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Pins the shader tables to exact expected values through static lookups, so the tests need no GL
// context and can run in any order. Three numberings meet here: a program index counts from 0,
// while a code's row and a stage number count from 1 and leave 0 to mean none. A code leads to its
// index or row, and from there to a vertex and a fragment stage, which hold the source text, flags
// and uniform slots. Vertex stages also carry the batch layout and the attribute list. Several
// programs can share one stage, and several stages can share one text.
typedef ShaderTables T;

// Matches the exact spelling and spacing of the generated text, so reformatting a shader breaks
// the tests that use it.
bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Index order is not numeric order of the codes: 0x41 has index 2 but 0x21 has index 3, and 0x9 at
// 72 comes before 0x3 at 144.
TEST(ShaderTables, CodesFollowProgramIndexOrder) {
  const struct {
    UInt32 Index, Code;
  } cases[] = {{0, 0x1},   {1, 0x2},     {2, 0x41},    {3, 0x21},    {72, 0x9},
               {144, 0x3}, {431, 0x4ed}, {432, 0x2000}, {504, 0x4000}, {684, 0x6000},
               {688, 0x8000}, {692, 0xa000}, {714, 0xc000}, {715, 0xc002}, {720, 0xc003}, {723, 0x12000}};
  for (const auto& c : cases) {
    EXPECT_EQ(T::TypeOfIndex(c.Index), c.Code) << "index " << c.Index;
    EXPECT_EQ(T::IndexOfType(c.Code), c.Index) << std::hex << "code 0x" << c.Code;
  }
  // Zero is no code, so it can stand for an index past the end. The largest UInt32 checks the same
  // bound far outside the table.
  EXPECT_EQ(T::TypeOfIndex(724), 0u);
  EXPECT_EQ(T::TypeOfIndex(0xFFFFFFFFu), 0u);
}

// The round trip goes from index to code and back. It can hold for the whole range only if no two
// indices share a code.
TEST(ShaderTables, EveryCodeIsDistinctAndRoundTrips) {
  std::set<UInt32> codes;
  for (UInt32 i = 0; i < T::kProgramCount; ++i) {
    const UInt32 code = T::TypeOfIndex(i);
    codes.insert(code);
    EXPECT_EQ(T::IndexOfType(code), i);
    // Later tests dereference these descriptions without a null check, so the existence of both
    // stages for each program is established here.
    ASSERT_NE(T::VertexDescOfType(code), nullptr) << std::hex << code;
    ASSERT_NE(T::FragmentDescOfType(code), nullptr) << std::hex << code;
  }
  EXPECT_EQ(codes.size(), 724u);
  // Rows rank the codes.
  UInt32 row = 1;
  // The set iterates in ascending order, so the smallest code, 0x1, must have row 1, the next one
  // row 2, and so on. Inserting a new code shifts the rows of the larger ones.
  for (UInt32 code : codes) EXPECT_EQ(T::RowOfType(code), row++);
}

// Index 0 is ambiguous: an unknown code gives it, but so does the real code 0x1. Code that must
// tell them apart has to look at the row or at the stage descriptions, which are 0 and null for
// unknown codes.
TEST(ShaderTables, OtherCodesSelectProgramZeroAndNoStages) {
  for (UInt32 code : {0x0u, 0x7u, 0x1fu, 0x2010u, 0x8002u, 0xa002u, 0xc007u, 0x12001u,
                      0xFFFFFFFFu}) {
    EXPECT_EQ(T::IndexOfType(code), 0u) << std::hex << code;
    EXPECT_EQ(T::RowOfType(code), 0u) << std::hex << code;
    EXPECT_EQ(T::VertexDescOfType(code), nullptr) << std::hex << code;
    EXPECT_EQ(T::FragmentDescOfType(code), nullptr) << std::hex << code;
  }
  EXPECT_EQ(T::IndexOfType(0x1), 0u);
  // Row 0 is a real entry holding stage numbers 0 and 0, so an unknown code can be looked up
  // without a branch and still ends at null stages.
  EXPECT_EQ(T::PairOfRow(0).Vertex, 0u);
  EXPECT_EQ(T::PairOfRow(0).Fragment, 0u);
}

// Counts stages twice, by number and by text. There are more numbers than texts because stages
// with equal text stay separate when their flags or layouts differ, as 0x8000 and 0x81 do.
TEST(ShaderTables, StageCountsAndSharedTexts) {
  std::set<std::string> vertexTexts, fragmentTexts;
  std::set<UInt32> vertexNumbers, fragmentNumbers;
  for (UInt32 i = 0; i < T::kProgramCount; ++i) {
    vertexNumbers.insert(T::VertexShaderOfIndex(i));
    fragmentNumbers.insert(T::FragmentShaderOfIndex(i));
  }
  // With 171 distinct numbers, a minimum of 1 and a maximum of 171, the range has no gaps: each
  // vertex stage is used by some program.
  EXPECT_EQ(vertexNumbers.size(), 171u);
  EXPECT_EQ(fragmentNumbers.size(), 364u);
  EXPECT_EQ(*vertexNumbers.begin(), 1u);
  EXPECT_EQ(*vertexNumbers.rbegin(), 171u);
  EXPECT_EQ(*fragmentNumbers.rbegin(), 364u);
  // The set holds std::string, so equal texts merge by content even if they are stored at
  // different addresses.
  for (UInt32 n = 1; n <= T::kVertexStageCount; ++n) vertexTexts.insert(T::GetVertexStage(n)->Source);
  for (UInt32 n = 1; n <= T::kFragmentStageCount; ++n) {
    fragmentTexts.insert(T::GetFragmentStage(n)->Source);
  }
  // 171 vertex stages over 134 texts leave 37 that repeat a text; for fragments it is 364 - 148 =
  // 216.
  EXPECT_EQ(vertexTexts.size(), 134u);
  EXPECT_EQ(fragmentTexts.size(), 148u);
  EXPECT_EQ(T::GetVertexStage(0), nullptr);
  EXPECT_EQ(T::GetVertexStage(172), nullptr);
  EXPECT_EQ(T::GetFragmentStage(365), nullptr);
}

// Sharing means the same stage number, which is stricter than the same text. Changing how a code
// picks a stage shows up here as a pair that splits or merges.
TEST(ShaderTables, StagesAreSharedAsTheRulesSay) {
  const struct {
    UInt32 A, B;
    bool SameVertex, SameFragment;
  } cases[] = {
      {0x1, 0x2, true, false},        // output variant: vertex shared
      {0x1, 0x41, true, false},
      {0x201, 0x221, true, false},    // TwoTextures: EdgeAA does not change the vertex stage
      {0x401, 0x421, true, false},
      {0x101, 0x121, false, false},   // VertexColor: it does
      {0x5000, 0x5040, true, false},  // alpha plane and outputs of VideoYUVA
      {0x4000, 0x5000, true, false},
      {0x3001, 0x2, false, true},     // TextureCoords uses Texture's fragment stages
      {0x3012, 0x13, false, true},
      {0x1, 0x9, false, true},        // Position3D: fragment shared
      {0x3, 0xb, false, true},
      {0x8000, 0xa489, true, false},  // one vertex stage for the filters
      {0xc000, 0xe000, true, false},
      {0xc000, 0x10000, true, false},
      {0xc000, 0xc004, false, false},
      {0x12000, 0x1, true, false},
      {0x6000, 0x1, true, false},
      {0x6020, 0x21, true, false},
  };
  for (const auto& c : cases) {
    // An unknown code would turn into index 0 here and be compared as program 0x1, so the codes in
    // the list must be real ones.
    const UInt32 a = T::IndexOfType(c.A), b = T::IndexOfType(c.B);
    EXPECT_EQ(T::VertexShaderOfIndex(a) == T::VertexShaderOfIndex(b), c.SameVertex)
        << std::hex << c.A << " " << c.B;
    EXPECT_EQ(T::FragmentShaderOfIndex(a) == T::FragmentShaderOfIndex(b), c.SameFragment)
        << std::hex << c.A << " " << c.B;
  }
  // The filter vertex stage is 0x81's text, flagged for loops.
  const VertexStageDesc* filter = T::VertexDescOfType(0x8000);
  const VertexStageDesc* texture = T::VertexDescOfType(0x81);
  // Separate descriptions are needed although the texts match, because the flags belong to the
  // stage and not to its text.
  EXPECT_NE(filter, texture);
  EXPECT_STREQ(filter->Source, texture->Source);
  // Compares the whole flag word, so an additional flag on this stage fails too.
  EXPECT_EQ(filter->Flags, UInt32(StageFlag_Loops));
  // The video vertex stages carry the video flag over Texture's texts.
  EXPECT_STREQ(T::VertexDescOfType(0x4010)->Source, T::VertexDescOfType(0x11)->Source);
  EXPECT_EQ(T::VertexDescOfType(0x4010)->Flags, UInt32(StageFlag_Video));
  EXPECT_EQ(T::FragmentDescOfType(0x5002)->Flags, UInt32(StageFlag_Video | StageFlag_Batched));
}

// The loop flag must cover one unbroken run of program indices, starting with code 0x8000 at 688.
// The second loop checks that run, and it would also catch tables in which no stage has the flag.
TEST(ShaderTables, FirstLoopFragmentStageIsBlur1D) {
  for (UInt32 n = 1; n <= T::kFragmentStageCount; ++n) {
    const FragmentStageDesc* stage = T::GetFragmentStage(n);
    if (!(stage->Flags & StageFlag_Loops)) continue;
    EXPECT_EQ(stage->Type, 0x8000u);
    EXPECT_EQ(T::IndexOfType(stage->Type), 688u);
    break;
  }
  UInt32 loopPrograms = 0;
  for (UInt32 i = 0; i < T::kProgramCount; ++i) {
    // The conversion to bool makes the flag count as 1 in the sum, whatever bit it occupies.
    const bool loops = T::FragmentDescOfType(T::TypeOfIndex(i))->Flags & StageFlag_Loops;
    loopPrograms += loops;
    // 688 to 713 inclusive is 26 programs; index 714 is 0xc000, where the next family begins.
    EXPECT_EQ(loops, i >= 688 && i <= 713) << i;
  }
  EXPECT_EQ(loopPrograms, 26u);
}

TEST(ShaderTables, FlagsMarkBatchingInstancingAndVideo) {
  UInt32 video = 0, instanced = 0, batched = 0;
  for (UInt32 i = 0; i < T::kProgramCount; ++i) {
    const UInt32 code = T::TypeOfIndex(i);
    // A flag may sit on either stage, so both words are joined before a program is classified.
    const UInt32 flags = T::VertexDescOfType(code)->Flags | T::FragmentDescOfType(code)->Flags;
    video += (flags & StageFlag_Video) != 0;
    // Instanced video programs count as video alone, whereas the batched count below includes
    // video. The three totals therefore overlap and do not add up to the number of programs.
    instanced += (flags & StageFlag_Instanced) && !(flags & StageFlag_Video);
    batched += (flags & StageFlag_Batched) != 0;
    const bool usesInstanceId = Contains(T::VertexDescOfType(code)->Source, "gl_InstanceID");
    // The flag and the text must agree in both directions: a stage that reads gl_InstanceID
    // without the flag fails, and so does the reverse.
    EXPECT_EQ(usesInstanceId, (flags & StageFlag_Instanced) != 0) << std::hex << code;
  }
  // 180 is also the distance from index 504 (0x4000) to index 684 (0x6000).
  EXPECT_EQ(video, 180u);
  EXPECT_EQ(instanced, 168u);
  EXPECT_EQ(batched, 228u);
}

// Checks how per-instance values are packed into arrays. A flat batch keeps everything in
// vfuniforms, while a 3D batch moves the matrices into vfmuniforms, which then comes first in the
// registers.
TEST(ShaderTables, BatchedTextureLayouts) {
  const VertexStageDesc* batched = T::VertexDescOfType(ShaderType::Texture + ShaderType::Batch);
  ASSERT_NE(batched, nullptr);
  EXPECT_EQ(batched->Flags, UInt32(StageFlag_Batched));
  const UniformSlot& vf = batched->Uniforms[UniformIndex::vfuniforms];
  EXPECT_EQ(vf.Register, 0);
  EXPECT_EQ(vf.ShadowOffset, 0);
  // Size counts floats: 96 vectors of 4 make 384. At 4 vectors per instance the array serves 24
  // instances.
  EXPECT_EQ(vf.Size, 384);
  EXPECT_EQ(vf.Rows, 4);
  EXPECT_EQ(vf.Kind, 4);
  EXPECT_EQ(vf.BatchVectors, 4);
  // A negative register marks a uniform the stage does not declare. Here mvp has moved into the
  // batch array, so setting it directly would have no target.
  EXPECT_LT(batched->Uniforms[UniformIndex::mvp].Register, 0);
  const BatchSlot mvp = batched->BatchLayout[UniformIndex::mvp];
  const BatchSlot texgen = batched->BatchLayout[UniformIndex::texgen];
  // Array is the uniform that holds the value, Offset its first vector within an instance's share
  // and Count its length. mvp takes vectors 0 and 1 and texgen 2 and 3, which adds up to the
  // BatchVectors of 4.
  EXPECT_EQ((std::to_string(mvp.Array) + "," + std::to_string(mvp.Offset) + "," +
             std::to_string(mvp.Count)),
            "14,0,2");
  EXPECT_EQ((std::to_string(texgen.Array) + "," + std::to_string(texgen.Offset) + "," +
             std::to_string(texgen.Count)),
            "14,2,2");
  // This stage does not use cxmul. Its slot points at 15, an index without a uniform name, so the
  // entry cannot be mistaken for a real array.
  EXPECT_EQ(batched->BatchLayout[UniformIndex::cxmul].Array, 15);
  EXPECT_EQ(batched->BatchLayout[UniformIndex::cxmul].Offset, 255);
  EXPECT_TRUE(Contains(batched->Source, "uniform vec4 vfuniforms[96];"));

  const VertexStageDesc* in3D = T::VertexDescOfType(ShaderType::Texture + ShaderType::Batch +
                                                    ShaderType::Position3D);
  const UniformSlot& vfm = in3D->Uniforms[UniformIndex::vfmuniforms];
  EXPECT_EQ(vfm.Register, 0);
  EXPECT_EQ(vfm.Size, 24 * 16);
  EXPECT_EQ(vfm.Rows, 16);
  EXPECT_EQ(vfm.Kind, 16);
  // Counted in matrices here, not vectors: one mat4 per instance, which takes four registers.
  EXPECT_EQ(vfm.BatchVectors, 1);
  EXPECT_EQ(in3D->BatchLayout[UniformIndex::mvp].Array, UniformIndex::vfmuniforms);
  EXPECT_EQ(in3D->BatchLayout[UniformIndex::mvp].Offset, 0);
  EXPECT_EQ(in3D->BatchLayout[UniformIndex::mvp].Count, 1);
  // The 24 matrices fill 24 * 4 = 96 registers, so the vector array starts at register 96 and at
  // float 96 * 4 = 384 of the shadow copy.
  EXPECT_EQ(in3D->Uniforms[UniformIndex::vfuniforms].Register, 96);
  EXPECT_EQ(in3D->Uniforms[UniformIndex::vfuniforms].ShadowOffset, 384);
  // With mvp gone to the matrix array, texgen alone remains: two vectors per instance, starting at
  // offset 0.
  EXPECT_EQ(in3D->Uniforms[UniformIndex::vfuniforms].BatchVectors, 2);
  EXPECT_EQ(in3D->BatchLayout[UniformIndex::texgen].Offset, 0);
  EXPECT_EQ(in3D->BatchLayout[UniformIndex::texgen].Count, 2);
}

// The first half derives the largest need per instance from the layout of 0x21b; the second checks
// that the vertex and fragment ranges of the shadow copy do not overlap.
TEST(ShaderTables, LargestBatchNeedAndUniformEnd) {
  EXPECT_EQ(T::MaxBatchUniformVectors(), 10u);
  const VertexStageDesc* largest = T::VertexDescOfType(0x21b);
  UInt32 vectors = 0;
  for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
    const BatchSlot& slot = largest->BatchLayout[u];
    // A matrix slot counts whole matrices, hence the factor 4. For 0x21b the sum is 4 for mvp, 1
    // for cxadd, 1 for cxmul and 4 for texgen, which gives 10.
    if (slot.Array == UniformIndex::vfmuniforms) vectors += 4 * slot.Count;
    if (slot.Array == UniformIndex::vfuniforms) vectors += slot.Count;
  }
  EXPECT_EQ(vectors, 10u);
  // Per-instance block in uniform-index order: cxadd, cxmul, texgen.
  EXPECT_EQ(largest->BatchLayout[UniformIndex::cxadd].Offset, 0);
  EXPECT_EQ(largest->BatchLayout[UniformIndex::cxmul].Offset, 1);
  EXPECT_EQ(largest->BatchLayout[UniformIndex::texgen].Offset, 2);
  EXPECT_EQ(largest->BatchLayout[UniformIndex::texgen].Count, 4);

  int end = 0;
  for (UInt32 n = 1; n <= T::kVertexStageCount; ++n) {
    for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
      const UniformSlot& s = T::GetVertexStage(n)->Uniforms[u];
      if (s.Register < 0) continue;
      EXPECT_EQ(s.ShadowOffset, 4 * s.Register);
      // Samplers have one row and their registers are texture units, so they are left out of the
      // end of the float data.
      if (s.Rows > 1) end = std::max(end, s.ShadowOffset + s.Size);
    }
  }
  // The fragment range starts at float 1032, so no vertex stage may reach beyond it. A larger
  // vertex array would need that base moved as well.
  EXPECT_LE(end, 1032);
  for (UInt32 n = 1; n <= T::kFragmentStageCount; ++n) {
    for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
      const UniformSlot& s = T::GetFragmentStage(n)->Uniforms[u];
      if (s.Register < 0) continue;
      EXPECT_EQ(s.ShadowOffset, 1032 + 4 * s.Register);
      if (s.Rows > 1) end = std::max(end, s.ShadowOffset + s.Size);
    }
  }
  // The running maximum carries on from the vertex loop. Merge reaches it with two 4x4 matrices:
  // 1032 + 2 * 16 = 1064.
  EXPECT_EQ(end, 1064);
}

// Registers follow the alphabet of the uniform names, so renaming a uniform in a shader can move
// its neighbours. Samplers are numbered on their own, which is why cxmul and tex can both have
// register 0.
TEST(ShaderTables, RegistersAreAlphabeticalWithSamplersApart) {
  // Merge: cxmul and cxmul1 (4x4 each) from register 0; samplers tex[2] from unit 0.
  const FragmentStageDesc* merge = T::FragmentDescOfType(ShaderType::Merge);
  EXPECT_EQ(merge->Uniforms[UniformIndex::cxmul].Register, 0);
  EXPECT_EQ(merge->Uniforms[UniformIndex::cxmul1].Register, 4);
  EXPECT_EQ(merge->Uniforms[UniformIndex::cxmul1].Kind, 16);
  EXPECT_EQ(merge->Uniforms[UniformIndex::tex].Register, 0);
  EXPECT_EQ(merge->Uniforms[UniformIndex::tex].Size, 2);
  EXPECT_EQ(merge->Uniforms[UniformIndex::tex].Rows, 1);
  // Shadow: srctex before tex; fsize, offset, scolor, srctexscale, texscale.
  const FragmentStageDesc* shadow = T::FragmentDescOfType(ShaderType::Shadow);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::srctex].Register, 0);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::tex].Register, 1);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::fsize].Register, 0);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::offset].Register, 1);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::scolor].Register, 2);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::srctexscale].Register, 3);
  // A register is a whole vector: texscale has two components but still takes number 4 to itself.
  EXPECT_EQ(shadow->Uniforms[UniformIndex::texscale].Register, 4);
  EXPECT_EQ(shadow->Uniforms[UniformIndex::texscale].Kind, 2);
  EXPECT_LT(shadow->Uniforms[UniformIndex::scolor2].Register, 0);
  // Texture + Cxform: cxadd, cxmul, mvp, texgen.
  const VertexStageDesc* cx = T::VertexDescOfType(0x11);
  EXPECT_EQ(cx->Uniforms[UniformIndex::cxadd].Register, 0);
  EXPECT_EQ(cx->Uniforms[UniformIndex::cxmul].Register, 1);
  EXPECT_EQ(cx->Uniforms[UniformIndex::mvp].Register, 2);
  // mvp is two vec4 here, 8 floats, so it covers registers 2 and 3 and pushes texgen to 4.
  EXPECT_EQ(cx->Uniforms[UniformIndex::mvp].Size, 8);
  EXPECT_EQ(cx->Uniforms[UniformIndex::texgen].Register, 4);
  EXPECT_EQ(T::VertexDescOfType(0x19)->Uniforms[UniformIndex::mvp].Kind, 16);
}

// The attribute list depends on where the batch index comes from: vbatch is its own attribute for
// 0x3, but 0x23 and 0x203 already have afactor and need no vbatch.
TEST(ShaderTables, AttributesAreAlphabeticalWithElementCodes) {
  const struct {
    UInt32 Code;
    const char* Names;
  } cases[] = {
      {0x1, "pos"},
      {0x101, "acolor pos"},
      {0x201, "afactor pos"},
      {0x203, "afactor pos"},          // batched, index from afactor.b
      {0x401, "acolor afactor pos"},
      {0x3, "pos vbatch"},
      {0x23, "afactor pos"},
      {0x5, "pos"},                    // instanced: gl_InstanceID
      {0x2802, "acolor atc pos vbatch"},
      {0x3000, "atc pos"},
  };
  const struct {
    const char* Name;
    UInt32 Code;
  } codes[] = {{"acolor", 0x204}, {"afactor", 0x1204}, {"atc", 0x302}, {"pos", 0x104},
               {"vbatch", 0x10421}};
  for (const auto& c : cases) {
    const VertexStageDesc* stage = T::VertexDescOfType(c.Code);
    std::string names;
    for (UInt32 a = 0; a < stage->AttributeCount; ++a) {
      names += (a ? " " : "") + std::string(stage->Attributes[a].Name);
      // A name not in the list passes this loop unchecked, but the joined names compared below
      // would then differ.
      for (const auto& e : codes) {
        if (std::strcmp(e.Name, stage->Attributes[a].Name) == 0) {
          EXPECT_EQ(stage->Attributes[a].ElementCode, e.Code);
        }
      }
    }
    EXPECT_EQ(names, c.Names) << std::hex << c.Code;
  }
}

// Spot checks on the generated GLSL. Flat stages compute the position from two rows by dot
// products, while 3D stages multiply by a full matrix.
TEST(ShaderTables, TextsFollowThePositionAndFamilyRules) {
  const char* flat = T::VertexDescOfType(0x1)->Source;
  EXPECT_TRUE(Contains(flat, "uniform vec4 mvp[2];"));
  EXPECT_TRUE(Contains(flat, "gl_Position.x = dot(pos, mvp[0]);"));
  for (UInt32 code : {0x9u, 0xbu, 0x2008u, 0x4008u}) {
    const char* text = T::VertexDescOfType(code)->Source;
    EXPECT_FALSE(Contains(text, "mvp[2]")) << std::hex << code;
    EXPECT_FALSE(Contains(text, "gl_Position.x")) << std::hex << code;
    EXPECT_TRUE(Contains(text, "gl_Position = (pos) * (")) << std::hex << code;
  }
  // 255.01 keeps the product just above the whole number: 7/255 * 255.01 is about 7.0003, so
  // rounding cannot drop the index below 7.
  EXPECT_TRUE(Contains(T::VertexDescOfType(0x23)->Source, "afactor.b * 255.01"));
  EXPECT_TRUE(Contains(T::VertexDescOfType(0x2800)->Source, "vcolor = acolor * cxmul + cxadd;"));
  EXPECT_TRUE(Contains(T::VertexDescOfType(0x3000)->Source, "tc = atc;"));
  const char* premult = T::FragmentDescOfType(0x81)->Source;
  // GLSL ES fragment shaders have no default float precision, so the statement has to come before
  // the first float declaration. 25 is the length of the line with its newline.
  EXPECT_EQ(std::strncmp(premult, "precision mediump float;\n", 25), 0);
  // The alpha factor scales all four channels, which keeps the colour premultiplied: a fucxmul.a
  // of 0.5 halves rgb and alpha alike.
  EXPECT_TRUE(Contains(premult, "fcolor = (fcolor * vec4(fucxmul.rgb, 1.0)) * fucxmul.a;"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x31)->Source, "varying lowp vec4 fucxmul;"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x21)->Source, "fcolor.a *= factor.a;"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x41)->Source, "fcolor.rgb = vec3(fcolor.a);"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x4000)->Source, "uniform sampler2D tex[3];"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x5000)->Source, "uniform sampler2D tex[4];"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x201)->Source, "uniform sampler2D tex[2];"));
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0x8000)->Source, "for (float i = -fsize.x;"));
  EXPECT_FALSE(Contains(T::FragmentDescOfType(0xa410)->Source, "srctex"));
  // Subtracting the base is what bit 0x8 adds to this filter, so the pair is checked with and
  // without it.
  EXPECT_TRUE(Contains(T::FragmentDescOfType(0xa008)->Source, "fcolor -= base;"));
  EXPECT_FALSE(Contains(T::FragmentDescOfType(0xa000)->Source, "fcolor -= base;"));
}

TEST(ShaderTables, UniformNames) {
  EXPECT_STREQ(T::GetUniformName(UniformIndex::cxadd), "cxadd");
  EXPECT_STREQ(T::GetUniformName(UniformIndex::mvp), "mvp");
  EXPECT_STREQ(T::GetUniformName(UniformIndex::vfuniforms), "vfuniforms");
  // 15 is the first index past the named uniforms; batch slots use the same number for a uniform
  // that is not batched.
  EXPECT_EQ(T::GetUniformName(15), nullptr);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
