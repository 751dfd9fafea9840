/*
 * Carries the shader state of a draw to GL: SetShader selects the program, callers put values in
 * Staging and mark them in Dirty, and CommitUniforms uploads what is marked. SetShader has to come
 * before the commit, because the upload takes its layout and locations from Current and glUniform
 * calls act on the program in use. SetTexture binds planes at once but only notes their units; the
 * sampler uniforms follow in the commit, which then frees the records for the next draw.
 */
#include "render/gl/ShaderBinder.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {

ShaderBinder::ShaderBinder(HAL* hal, ShaderManager* shaders)
    : Hal(hal),
      Current(nullptr),
      CurrentVertexDesc(nullptr),
      CurrentFragmentDesc(nullptr),
      mpShaders(shaders) {
  std::memset(Staging, 0, sizeof(Staging));
  std::memset(Dirty, 0, sizeof(Dirty));
  std::memset(HalValue, 0, sizeof(HalValue));
  FreeTextureUnits();
}

bool ShaderBinder::SetShader(UInt32 code) {
  ShaderProgram* program = mpShaders->GetStaticShader(code);
  // Without the null test, a failed lookup while Current is null would count as a match and answer
  // true.
  if (program && program == Current) return true;
  if (!program || !program->IsLinked()) {
    // An unlinked program never becomes current, so asking again fails
    // again instead of finding it current without descriptors.
    Current = nullptr;
    CurrentVertexDesc = nullptr;
    CurrentFragmentDesc = nullptr;
    return false;
  }
  Current = program;
  CurrentVertexDesc = program->VertexDesc;
  CurrentFragmentDesc = program->FragmentDesc;
  mpShaders->GetFunctions()->UseProgram(program->Program);
  return true;
}

void ShaderBinder::SetTexture(ShaderProgram*, const VertexStageDesc*,
                              const FragmentStageDesc* fragmentDesc, UInt32 uniformIndex,
                              BindableTexture* texture, UInt32 samplerState, UInt32 firstEntry) {
  if (!fragmentDesc || uniformIndex >= UniformIndex::Count) return;
  const SInt32 base = fragmentDesc->Uniforms[uniformIndex].Register;
  if (base < 0) return;
  TextureUnitRecord* record = nullptr;
  // A record this uniform already holds is used again, so calls with different firstEntry values
  // fill one array.
  for (TextureUnitRecord& r : TextureUnits) {
    if (r.UniformIndex == SInt32(uniformIndex)) {
      record = &r;
      break;
    }
  }
  for (UInt32 i = 0; i < kTextureUnitRecords && !record; ++i) {
    if (TextureUnits[i].UniformIndex < 0) record = &TextureUnits[i];
  }
  // Every program samples at most two uniforms, so four records are enough
  // between two uploads; a fifth uniform is not bound.
  if (!record) return;
  // A free record has -1 in Count as well, so counting restarts from 0.
  if (record->UniformIndex < 0) record->Count = 0;
  record->UniformIndex = SInt32(uniformIndex);
  const UInt32 planes = texture->GetPlaneCount();
  // With Register 2, firstEntry 1 and two planes, units 3 and 4 go into entries 1 and 2 and Count
  // becomes 3.
  for (UInt32 j = 0; j < planes && firstEntry + j < 4; ++j) {
    const UInt32 unit = UInt32(base) + firstEntry + j;
    record->Units[firstEntry + j] = SInt32(unit);
    if (record->Count < SInt32(firstEntry + j + 1)) record->Count = SInt32(firstEntry + j + 1);
    texture->BindPlane(j, unit, samplerState);
  }
}

void ShaderBinder::CommitUniforms(UInt32 instanceCount) {
  const Functions& gl = *mpShaders->GetFunctions();
  bool uploaded = false;
  for (UInt32 u = 0; u < UniformIndex::Count && Current; ++u) {
    if (!Dirty[u]) continue;
    const UniformSlot* slot = nullptr;
    if (CurrentVertexDesc->Uniforms[u].Register >= 0) {
      slot = &CurrentVertexDesc->Uniforms[u];
    } else if (CurrentFragmentDesc->Uniforms[u].Register >= 0) {
      slot = &CurrentFragmentDesc->Uniforms[u];
    } else {
      continue;
    }
    if (!slot->BatchVectors && !slot->Rows) continue;
    // Three instances of 2 batch vectors give 6; without batching, Size 16 and Rows 4 give 4.
    const GLsizei count = slot->BatchVectors ? GLsizei(instanceCount * slot->BatchVectors)
                                             : GLsizei(slot->Size / slot->Rows);
    const GLint location = Current->UniformLocations[u];
    const float* values = Staging + slot->ShadowOffset;
    switch (slot->Kind) {
      case 1:
        gl.Uniform1fv(location, count, values);
        break;
      case 2:
        gl.Uniform2fv(location, count, values);
        break;
      case 3:
        gl.Uniform3fv(location, count, values);
        break;
      case 4:
        gl.Uniform4fv(location, count, values);
        break;
      case 16:
        gl.UniformMatrix4fv(location, count, GL_FALSE, values);
        break;
      default:
        // Continues the loop over uniforms, not the switch, so a kind that is not sent leaves
        // uploaded as it was.
        continue;
    }
    uploaded = true;
  }
  if (uploaded) {
    for (const TextureUnitRecord& record : TextureUnits) {
      // Records are taken from the front, so the first free one ends the list.
      if (record.UniformIndex < 0) break;
      gl.Uniform1iv(Current->UniformLocations[record.UniformIndex], record.Count, record.Units);
    }
  }
  std::memset(Dirty, 0, sizeof(Dirty));
  FreeTextureUnits();
}

// Needed after the manager is reset: a rebuilt program keeps the address of its record, so
// SetShader would find it current and not send glUseProgram.
void ShaderBinder::ForgetShader() {
  Current = nullptr;
  CurrentVertexDesc = nullptr;
  CurrentFragmentDesc = nullptr;
}

void ShaderBinder::ClearStaged() {
  std::memset(Dirty, 0, sizeof(Dirty));
  std::memset(HalValue, 0, sizeof(HalValue));
}

// Bytes of 0xFF make each field -1, which marks the record free.
void ShaderBinder::FreeTextureUnits() { std::memset(TextureUnits, 0xFF, sizeof(TextureUnits)); }

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
