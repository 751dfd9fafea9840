/*
 * Looks up constant shader data by type code, program index, stage-pair row or descriptor number.
 * A code is binary-searched to a row, the row gives a pair of stage numbers, and those select the
 * descriptors; row 0 and stage 0 stand for none, so a failed search needs no branch of its own on
 * the way. The one computed value, the largest uniform need of a batched instance, is worked out
 * on first use and kept.
 */
#include "render/gl/ShaderTables.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

#include "ShaderTables.inc"

const char* const kUniformNames[UniformIndex::Count] = {
    "cxadd",  "cxmul",       "cxmul1", "fsize",  "mvp",      "offset",      "scolor",    "scolor2",
    "srctex", "srctexscale", "tex",    "texgen", "texscale", "vfmuniforms", "vfuniforms"};

// Stages count from 1. A uniform that is not batched has Array 15, which matches neither test; a
// stage with one matrix and two vectors needs 4 + 2 = 6.
UInt32 ComputeMaxBatchUniformVectors() {
  UInt32 largest = 0;
  for (UInt32 n = 1; n <= ShaderTables::kVertexStageCount; ++n) {
    const VertexStageDesc* stage = kVertexStages[n];
    if (!(stage->Flags & StageFlag_Batched)) continue;
    UInt32 vectors = 0;
    for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
      const BatchSlot& slot = stage->BatchLayout[u];
      if (slot.Array == UniformIndex::vfmuniforms) vectors += 4u * slot.Count;
      if (slot.Array == UniformIndex::vfuniforms) vectors += slot.Count;
    }
    if (vectors > largest) largest = vectors;
  }
  return largest;
}

}  // namespace

UInt32 ShaderTables::TypeOfIndex(UInt32 index) {
  return index < kProgramCount ? kTypeOfIndex[index] : 0;
}

// Searches the half-open range [low, high) and returns rank + 1, so the lowest code has row 1 and
// 0 is free to mean not found.
UInt32 ShaderTables::RowOfType(UInt32 code) {
  // kIndexOfRank lists the program indices by ascending code.
  UInt32 low = 0, high = kProgramCount;
  while (low < high) {
    const UInt32 mid = (low + high) / 2;
    const UInt32 midCode = kTypeOfIndex[kIndexOfRank[mid]];
    if (midCode == code) return mid + 1;
    if (midCode < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return 0;
}

// 0 is also the index of a real program; RowOfType tells an unknown code apart.
UInt32 ShaderTables::IndexOfType(UInt32 code) {
  const UInt32 row = RowOfType(code);
  return row ? kIndexOfRank[row - 1] : 0;
}

const StagePair& ShaderTables::PairOfRow(UInt32 row) {
  return kStagePairs[row <= kProgramCount ? row : 0];
}

const VertexStageDesc* ShaderTables::VertexDescOfType(UInt32 code) {
  return kVertexStages[kStagePairs[RowOfType(code)].Vertex];
}

const FragmentStageDesc* ShaderTables::FragmentDescOfType(UInt32 code) {
  return kFragmentStages[kStagePairs[RowOfType(code)].Fragment];
}

UInt32 ShaderTables::VertexShaderOfIndex(UInt32 index) {
  return index < kProgramCount ? kStagePairs[RowOfType(kTypeOfIndex[index])].Vertex : 0;
}

UInt32 ShaderTables::FragmentShaderOfIndex(UInt32 index) {
  return index < kProgramCount ? kStagePairs[RowOfType(kTypeOfIndex[index])].Fragment : 0;
}

const VertexStageDesc* ShaderTables::GetVertexStage(UInt32 number) {
  return number <= kVertexStageCount ? kVertexStages[number] : nullptr;
}

const FragmentStageDesc* ShaderTables::GetFragmentStage(UInt32 number) {
  return number <= kFragmentStageCount ? kFragmentStages[number] : nullptr;
}

const char* ShaderTables::GetUniformName(UInt32 uniformIndex) {
  return uniformIndex < UniformIndex::Count ? kUniformNames[uniformIndex] : nullptr;
}

UInt32 ShaderTables::MaxBatchUniformVectors() {
  static const UInt32 sVectors = ComputeMaxBatchUniformVectors();
  return sVectors;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
