// The drawable-image operations of the GL HAL: each draws one unit quad
// over the current render target with its own shader type.
#include "render/gl/HAL.h"
#include "render/gl/Texture.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Rows (2, 0, 0, -1) and (0, -2, 0, 1): the unit quad over the target.
const Matrix2D kTargetQuad(2, 0, 0, -2, -1, 1);

// Profiler levels of the operations.
enum : UInt32 {
  kLevel_Cxform = 15,
  kLevel_Compare = 16,
  kLevel_CopyPixels = 17,
  kLevel_Merge = 18,
  kLevel_PaletteMap = 19,
  kLevel_Copyback = 21,
};

// Opens a profiler event for a scope.
class DrawableEvent {
 public:
  DrawableEvent(HALBase* hal, UInt32 level, const char* name) : mpEvent(hal->GetProfiler(level)) {
    mpEvent->Begin(name);
  }
  ~DrawableEvent() { mpEvent->End(); }

 private:
  RenderEvent* mpEvent;
};

// The blend mode that replaces colour and alpha.
constexpr UInt32 kBlendReplace = 16;

// Sampler state of the sources: clamped, nearest.
constexpr UInt32 kSourceSampler = kSampler_Clamp;

}  // namespace

Texture* HAL::AsGLTexture(TextureBase* texture) const {
  // A manager made elsewhere may hand out textures of its own.
  if (!texture || !mpTextureManager || texture->GetManager() != mpTextureManager) return nullptr;
  return dynamic_cast<Texture*>(texture);
}

bool HAL::BeginDrawable(UInt32 shaderType) {
  if (!mBinder.SetShader(shaderType)) return false;
  mBinder.ClearStaged();
  // Replacing every channel is blending switched off, which lets the
  // device skip what a later quad covers.
  if (GetBlendMode() == kBlendReplace) SetBlend(false);
  return true;
}

void HAL::SetDrawableQuad(TextureBase* const* sources, UInt32 count, const Matrix2D* texMatrices, const Matrix2D& mvp) {
  // y becomes 1 - y before the matrix, so the quad grows upwards.
  const float* m = &mvp.M[0][0];
  const float flipped[8] = {m[0], -m[1], 0, m[3] + m[1], m[4], -m[5], 0, m[7] + m[5]};
  SetUniform(UniformIndex::mvp, flipped, 8, 0, 0);
  for (UInt32 i = 0; i < count; ++i) {
    if (Texture* t = AsGLTexture(sources[i])) {
      mBinder.SetTexture(mBinder.GetCurrent(), mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                         UniformIndex::tex, t, kSourceSampler, i);
    }
    SetUniform(UniformIndex::texgen, &texMatrices[i].M[0][0], 8, 2 * i, 0);
  }
  mBinder.CommitUniforms(1);
}

void HAL::DrawableCxform(TextureBase* const* sources, const Matrix2D* texMatrices, const Cxform& cxform) {
  DrawableEvent event(this, kLevel_Cxform, "DrawableCxform");
  if (!BeginDrawable(ShaderType::Texture + ShaderType::Cxform)) return;
  SetUniform(UniformIndex::cxmul, cxform.M[Cxform::kMult], 4, 0, 0);
  SetUniform(UniformIndex::cxadd, cxform.M[Cxform::kAdd], 4, 0, 0);
  SetDrawableQuad(sources, 1, texMatrices, kTargetQuad);
  drawScreenQuad();
}

void HAL::DrawableCompare(TextureBase* const* sources, const Matrix2D* texMatrices) {
  DrawableEvent event(this, kLevel_Compare, "DrawableCompare");
  if (!BeginDrawable(ShaderType::Compare)) return;
  SetDrawableQuad(sources, 2, texMatrices, kTargetQuad);
  drawScreenQuad();
}

void HAL::DrawableCopyChannel(TextureBase* const* sources, const Matrix2D* texMatrices, const float* channelMatrices) {
  DrawableMerge(sources, texMatrices, channelMatrices);
}

void HAL::DrawableMerge(TextureBase* const* sources, const Matrix2D* texMatrices, const float* channelMatrices) {
  DrawableEvent event(this, kLevel_Merge, "DrawableMerge");
  if (!BeginDrawable(ShaderType::Merge)) return;
  SetUniform(UniformIndex::cxmul, channelMatrices, 16, 0, 0);
  SetUniform(UniformIndex::cxmul1, channelMatrices + 16, 16, 0, 0);
  SetDrawableQuad(sources, 2, texMatrices, kTargetQuad);
  drawScreenQuad();
}

void HAL::DrawableCopyPixels(TextureBase* const* sources, const Matrix2D* texMatrices, const Matrix2D& mvp,
                             bool mergeAlpha, bool destinationOpaque) {
  DrawableEvent event(this, kLevel_CopyPixels, "DrawableCopyPixels");
  const bool alphaBitmap = sources[2] != nullptr;
  // Merging keeps an opaque destination's alpha at 255 by itself.
  const UInt32 type =
      ShaderType::CopyPixelsAlpha + (alphaBitmap ? 4 : 0) + (mergeAlpha ? 2 : destinationOpaque ? 1 : 0);
  if (!BeginDrawable(type)) return;
  SetDrawableQuad(sources, alphaBitmap ? 3 : 2, texMatrices, mvp);
  drawScreenQuad();
}

void HAL::DrawablePaletteMap(TextureBase* const* sources, const Matrix2D* texMatrices, const Matrix2D& mvp,
                             UInt32 channelMask, const UInt32* palettes) {
  DrawableEvent event(this, kLevel_PaletteMap, "DrawablePaletteMap");
  if (!mpTextureManager) return;
  Ptr<TextureBase> created = Ptr<TextureBase>::Adopt(mpTextureManager->CreateTexture(
      mpTextureManager->GetDefaultFormat(), 1, SizeU(256, 4), ImageUse_MapMask, nullptr, nullptr));
  Texture* palette = AsGLTexture(created.Get());
  ImageData data;
  if (!palette || !palette->Map(&data, 0, 1)) return;
  ImagePlane plane;
  const bool ok = data.GetPlane(0, &plane) && plane.Width == 256 && plane.Height == 4 && plane.Pitch >= 1024;
  // Rows hold words whose bytes in memory are R, G, B, A; a BGRA layout
  // takes bytes 0 and 2 swapped.
  const bool swap = data.Format == ImageFormat::B8G8R8A8;
  for (UInt32 row = 0; ok && row < 4; ++row) {
    UInt8* out = plane.GetRow(row);
    const bool given = (channelMask >> row) & 1;
    for (UInt32 i = 0; i < 256; ++i) {
      const UInt32 word = given ? palettes[row * 256 + i] : i << (8 * row);
      UInt8 bytes[4] = {UInt8(word), UInt8(word >> 8), UInt8(word >> 16), UInt8(word >> 24)};
      if (swap) {
        const UInt8 t = bytes[0];
        bytes[0] = bytes[2];
        bytes[2] = t;
      }
      memcpy(out + 4 * i, bytes, 4);
    }
  }
  data.Clear();
  if (!palette->Unmap() || !ok) return;
  applyBlendMode(16, true, true);
  if (!BeginDrawable(ShaderType::PaletteMap)) return;
  mBinder.SetTexture(mBinder.GetCurrent(), mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                     UniformIndex::srctex, palette, kSourceSampler, 0);
  SetDrawableQuad(sources, 1, texMatrices, mvp);
  drawScreenQuad();
}

void HAL::DrawableCopyback(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix) {
  DrawableEvent event(this, kLevel_Copyback, "DrawableCopyback");
  if (!BeginDrawable(ShaderType::Texture)) return;
  DrawCopyQuad(source, mvp, texMatrix);
}

void HAL::DrawableConvertAlpha(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix,
                               bool unpremultiply) {
  DrawableEvent event(this, kLevel_Copyback, "DrawableConvertAlpha");
  if (!BeginDrawable(unpremultiply ? UInt32(ShaderType::Unpremultiply)
                                   : UInt32(ShaderType::Texture + ShaderType::Premultiply)))
    return;
  SetBlend(false);
  DrawCopyQuad(source, mvp, texMatrix);
}

void HAL::DrawCopyQuad(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix) {
  SetUniform(UniformIndex::mvp, &mvp.M[0][0], 8, 0, 0);
  SetUniform(UniformIndex::texgen, &texMatrix.M[0][0], 8, 0, 0);
  if (Texture* t = AsGLTexture(source))
    mBinder.SetTexture(mBinder.GetCurrent(), mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                       UniformIndex::tex, t, 0, 0);
  mBinder.CommitUniforms(1);
  drawScreenQuad();
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
