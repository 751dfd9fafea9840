// The shader binder of the GL back end: the program in use with its two
// stage descriptors, a staging array of uniform values (vertex uniforms
// from float 0, fragment uniforms from float 1032, at each slot's
// ShadowOffset) with a dirty byte per uniform index, and four texture-unit
// records, uploaded in one step per draw.
//
// Embedded in the GL HAL; render thread only. Current is either null or a
// linked program whose descriptors are CurrentVertexDesc and
// CurrentFragmentDesc; glUseProgram is sent only when Current changes.
#ifndef AMBREL_RENDER_GL_SHADERBINDER_H
#define AMBREL_RENDER_GL_SHADERBINDER_H

#include "render/gl/FilterShaders.h"
#include "render/gl/ShaderManager.h"

namespace Ambrel {
namespace Render {
namespace GL {

// What the binder asks of a GL texture for SetTexture: how many planes it
// has (1, or 3 and 4 for video) and binding one of them to a texture unit
// with the fill's sampler state.
class BindableTexture {
 public:
  virtual UInt32 GetPlaneCount() const = 0;
  virtual void BindPlane(UInt32 plane, UInt32 unit, UInt32 samplerState) = 0;

 protected:
  ~BindableTexture() {}
};

class ShaderBinder {
 public:
  static constexpr UInt32 kStagingFloats = 1084;
  static constexpr UInt32 kTextureUnitRecords = 4;

  // A sampler uniform to upload: the uniform index (-1 when the record is
  // free), how many entries, and the texture unit of each.
  struct TextureUnitRecord {
    SInt32 UniformIndex;
    SInt32 Count;
    SInt32 Units[4];
  };

  // shaders: the manager whose programs the binder selects and whose GL
  // table it calls through.
  ShaderBinder(HAL* hal, ShaderManager* shaders);
  ShaderBinder(const ShaderBinder&) = delete;
  ShaderBinder& operator=(const ShaderBinder&) = delete;

  // Makes the program of a shader type code current. false, with Current
  // and both descriptors null, when the code has no linked program (or it
  // cannot be built on demand); asked again it answers false again.
  bool SetShader(UInt32 code);
  // Binds the planes of texture for a sampler uniform (UniformIndex::tex or
  // srctex) from unit Register + firstEntry of fragmentDesc's slot, and
  // records the units for the next CommitUniforms.
  void SetTexture(ShaderProgram* program, const VertexStageDesc* vertexDesc,
                  const FragmentStageDesc* fragmentDesc, UInt32 uniformIndex,
                  BindableTexture* texture, UInt32 samplerState, UInt32 firstEntry);
  // Uploads every dirty uniform of the current program (batch arrays for
  // instanceCount instances) and, when any was sent, the texture units;
  // then clears the dirty bytes and frees the texture-unit records.
  void CommitUniforms(UInt32 instanceCount);
  // GL state changed behind the binder: the next SetShader sends
  // glUseProgram.
  void ForgetShader();
  // Clears the dirty bytes and the HAL's four-float value before a draw's
  // uniforms are staged.
  void ClearStaged();

  ShaderProgram* GetCurrent() const { return Current; }
  const ShaderManager* GetShaders() const { return mpShaders; }

  float Staging[kStagingFloats];
  UInt8 Dirty[UniformIndex::Count];
  float HalValue[4];  // kept here by the HAL's uniform setters
  HAL* Hal;
  ShaderProgram* Current;
  const VertexStageDesc* CurrentVertexDesc;
  const FragmentStageDesc* CurrentFragmentDesc;
  TextureUnitRecord TextureUnits[kTextureUnitRecords];
  // Generated filter programs; cleared with the context.
  FilterShaderCache FilterShaders;

 private:
  void FreeTextureUnits();

  ShaderManager* mpShaders;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_SHADERBINDER_H
