// The GPU executions of the drawable-image commands (render thread, with
// the destination's render target pushed by the queue unless a command
// needs none): fills through the HAL's FillRect, and the two-source
// commands through one quad per HAL drawable operation, drawn into a
// temporary target when the operation samples the destination itself.
#include "render/Filters.h"
#include "render/HAL.h"
#include "render/ImageFormat.h"
#include "render/MatrixPool.h"
#include "render/Primitive.h"
#include "render/RenderTarget.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"

namespace Ambrel {
namespace Render {

namespace {

// Blend modes of the drawable operations: replace everything, or replace
// colour and keep the target's alpha (opaque destinations).
constexpr UInt32 kBlendCopy = 16;
constexpr UInt32 kBlendCopyColor = 15;

// The unit quad over the whole current target.
const Matrix2D kTargetQuad(2, 0, 0, -2, -1, 1);

SizeU RoundedSize(const RectI& r) {
  return SizeU(ImageFormat::RoundUpPowerOfTwo(UInt32(r.Width())), ImageFormat::RoundUpPowerOfTwo(UInt32(r.Height())));
}

// The unit quad onto rect of a target of size in clip space; y is scaled
// by 2 * yScale around the centre (-1: the quad's v = 0 at the top).
Matrix2D PlaceQuad(const RectI& rect, SizeU size, float yScale) {
  const float w = float(size.Width), h = float(size.Height);
  return Matrix2D(2.0f * float(rect.Width()) / w, 0, 0, yScale * 2.0f * float(rect.Height()) / h,
                  2.0f * float(rect.x1) / w - 1.0f, yScale * (2.0f * float(rect.y1) / h - 1.0f));
}

// The texture an input is sampled from: its render target's while it has
// one, else its texture for manager.
TextureBase* InputTexture(ImageBase* image, TextureManagerBase* manager) {
  if (!image) return nullptr;
  if (image->GetImageType() == ImageType_Drawable) {
    DrawableImage* drawable = static_cast<DrawableImage*>(image);
    if (RenderTarget* target = drawable->GetRenderTarget()) {
      if (TextureBase* texture = target->GetTexture()) return texture;
    }
  }
  return image->GetTexture(manager);
}

// 4 x 4 channel matrices, row = output channel r, g, b, a, column = input.
struct ChannelMatrices {
  float M[32] = {};
  float& Dest(UInt32 row, UInt32 col) { return M[4 * row + col]; }
  float& Source(UInt32 row, UInt32 col) { return M[16 + 4 * row + col]; }
};

// Channel flag 8 alpha, 4 blue, 2 green, anything else red.
UInt32 ChannelIndex(UInt32 channel) {
  switch (channel) {
    case 8:
      return 3;
    case 4:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// DrawableCommands - Fills and create

void DrawableFillCommand::ExecuteHW(const DrawableExecuteContext& context) {
  HALBase* hal = context.pHAL;
  if (!hal) return;
  const SizeU size = GetImage()->GetSize();
  hal->applyBlendMode(kBlendCopy, true, true);
  hal->FillRect(RectF(0, 0, float(size.Width), float(size.Height)), Color(mColor));
  hal->applyBlendMode(0, false, false);
}

void DrawableFillRectCommand::ExecuteHW(const DrawableExecuteContext& context) {
  HALBase* hal = context.pHAL;
  if (!hal) return;
  const UInt32 color = GetImage()->IsTransparent() ? mColor : (mColor | 0xFF000000u);
  hal->applyBlendMode(kBlendCopy, true, true);
  hal->FillRect(RectF(float(mRect.x1), float(mRect.y1), float(mRect.x2), float(mRect.y2)), Color(color));
}

void DrawableCreateCommand::ExecuteHW(const DrawableExecuteContext& context) {
  if (context.pHAL) GetImage()->CreateTextureAndTarget(context.pHAL, context.pHAL->GetTextureManager());
}

// The tree is drawn by the renderer that owns the movie's display; without
// one reachable from here the command only hands its tree back (see its
// destructor).
void DrawableDrawCommand::ExecuteHW(const DrawableExecuteContext& context) { (void)context; }

// DrawableCommands - Two-source GPU execution

UInt32 DrawableSourceCommand::GetInputs(ImageBase** imagesOut, PointF* originsOut) const {
  UInt32 n = 0;
  if (NeedsDestCopy()) {
    imagesOut[n] = GetImage();
    originsOut[n++] = PointF(float(mDestPoint.x), float(mDestPoint.y));
  }
  imagesOut[n] = mpSource.Get();
  originsOut[n++] = PointF(float(mSourceRect.x1), float(mSourceRect.y1));
  return n;
}

void DrawableSourceCommand::ApplyDestBlend(const DrawableExecuteContext& context) const {
  context.pHAL->applyBlendMode(GetImage()->IsTransparent() ? kBlendCopy : kBlendCopyColor, true, true);
}

void DrawableSourceCommand::ExecuteHW(const DrawableExecuteContext& context) {
  HALBase* hal = context.pHAL;
  if (!hal || !mpSource) return;
  TextureManagerBase* manager = hal->GetTextureManager();
  ImageBase* images[kMaxInputs] = {};
  PointF origins[kMaxInputs];
  const UInt32 count = GetInputs(images, origins);
  RectI r;
  PointI offset;
  const SizeU destSize = GetImage()->GetSize();
  if (!ClipTwoSource(mpSource->GetSize(), destSize, mSourceRect, mDestPoint, &r, &offset)) return;

  Ptr<RenderTarget> temp;
  SizeU tempSize;
  if (NeedsDestCopy()) {
    tempSize = RoundedSize(r);
    temp = Ptr<RenderTarget>::Adopt(hal->createTempRenderTarget(tempSize, false));
    if (!temp) return;
    hal->PushRenderTarget(RectF(0, 0, float(tempSize.Width), float(tempSize.Height)), temp.Get(), 2);
  }

  // Each input's origin lies under the destination point; the clipped
  // rectangle starts (r.x1 - dest x, r.y1 - dest y) further in.
  const float shiftX = float(SInt64(r.x1) - mDestPoint.x), shiftY = float(SInt64(r.y1) - mDestPoint.y);
  TextureBase* textures[kMaxInputs] = {};
  Matrix2D texMatrices[kMaxInputs];
  for (UInt32 i = 0; i < count; ++i) {
    textures[i] = InputTexture(images[i], manager);
    if (!textures[i]) continue;
    const SizeU t = textures[i]->GetSize();
    const float tw = float(t.Width ? t.Width : 1), th = float(t.Height ? t.Height : 1);
    texMatrices[i] = Matrix2D(float(r.Width()) / tw, 0, 0, float(r.Height()) / th, (origins[i].x + shiftX) / tw,
                              (origins[i].y + shiftY) / th);
  }
  const float yScale = hal->GetRenderTargetYScale();
  const Matrix2D position = temp ? kTargetQuad : PlaceQuad(r, destSize, -1.0f);
  ExecuteHALOp(context, textures, texMatrices, position);

  if (temp) {
    hal->PopRenderTarget(2);
    ApplyDestBlend(context);
    const Matrix2D back(float(r.Width()) / float(tempSize.Width), 0, 0, float(r.Height()) / float(tempSize.Height), 0,
                        0);
    hal->DrawableCopyback(temp->GetTexture(), PlaceQuad(r, destSize, yScale), back);
  }
}

// DrawableCommands - HAL operations

void DrawableCopyChannelCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                              const Matrix2D* texMatrices, const Matrix2D&) {
  ApplyDestBlend(context);
  const UInt32 to = ChannelIndex(mDestChannel), from = ChannelIndex(mSourceChannel);
  ChannelMatrices m;
  for (UInt32 c = 0; c < 4; ++c) m.Dest(c, c) = c == to ? 0.0f : 1.0f;
  m.Source(to, from) = 1.0f;
  context.pHAL->DrawableCopyChannel(textures, texMatrices, m.M);
}

UInt32 DrawableCopyPixelsCommand::GetInputs(ImageBase** imagesOut, PointF* originsOut) const {
  imagesOut[0] = GetImage();
  originsOut[0] = PointF(float(mDestPoint.x), float(mDestPoint.y));
  imagesOut[1] = mpSource.Get();
  originsOut[1] = PointF(float(mSourceRect.x1), float(mSourceRect.y1));
  imagesOut[2] = mpAlphaImage.Get();
  originsOut[2] = PointF(float(mAlphaPoint.x), float(mAlphaPoint.y));
  return 3;
}

void DrawableCopyPixelsCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                             const Matrix2D* texMatrices, const Matrix2D& position) {
  ApplyDestBlend(context);
  context.pHAL->DrawableCopyPixels(textures, texMatrices, position, mMergeAlpha, !GetImage()->IsTransparent());
}

void DrawableColorTransformCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                                 const Matrix2D* texMatrices, const Matrix2D&) {
  ApplyDestBlend(context);
  context.pHAL->DrawableCxform(textures + 1, texMatrices + 1,
                                GetImage()->IsTransparent() ? mCxform : OpaqueCxform(mCxform));
}

UInt32 DrawableCompareCommand::GetInputs(ImageBase** imagesOut, PointF* originsOut) const {
  imagesOut[0] = mpSource.Get();
  originsOut[0] = PointF(0, 0);
  imagesOut[1] = mpSecond.Get();
  originsOut[1] = PointF(0, 0);
  return 2;
}

void DrawableCompareCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                          const Matrix2D* texMatrices, const Matrix2D&) {
  context.pHAL->applyBlendMode(kBlendCopy, true, true);
  context.pHAL->DrawableCompare(textures, texMatrices);
}

void DrawableMergeCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                        const Matrix2D* texMatrices, const Matrix2D&) {
  ApplyDestBlend(context);
  ChannelMatrices m;
  for (UInt32 c = 0; c < 4; ++c) {
    const float w = mMult[c] < 256 ? float(mMult[c]) / 256.0f : 1.0f;
    m.Source(c, c) = w;
    m.Dest(c, c) = 1.0f - w;
  }
  context.pHAL->DrawableMerge(textures, texMatrices, m.M);
}

void DrawablePaletteMapCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                             const Matrix2D* texMatrices, const Matrix2D& position) {
  UInt32 table[1024];
  GetTable(table);
  // Inputs are the destination copy (when the source is the destination)
  // and the source; the operation reads the last.
  const UInt32 last = NeedsDestCopy() ? 1 : 0;
  ApplyDestBlend(context);
  context.pHAL->DrawablePaletteMap(textures + last, texMatrices + last, position, mArrayFlags, table);
}

void DrawableScrollCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                         const Matrix2D* texMatrices, const Matrix2D& position) {
  ApplyDestBlend(context);
  // The copy takes y scaled by the target's own direction, not by -1.
  Matrix2D p = position;
  const float f = -context.pHAL->GetRenderTargetYScale();
  for (float& v : p.M[1]) v *= f;
  // Inputs: the destination (the copy's source), then the image itself.
  context.pHAL->DrawableCopyback(textures[1], p, texMatrices[1]);
}

void DrawableApplyFilterCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                              const Matrix2D* texMatrices, const Matrix2D&) {
  HALBase* hal = context.pHAL;
  if (!mpFilter || !textures[0]) return;
  Heap* heap = Memory::GetGlobalHeap();
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(heap, mpFilter));
  if (!set) return;
  // The filtered bounds in pixels.
  const RectF source(float(mSourceRect.x1) * 20.0f, float(mSourceRect.y1) * 20.0f, float(mSourceRect.x2) * 20.0f,
                     float(mSourceRect.y2) * 20.0f);
  const RectF twips = CalcFilterBounds(*set, source);
  const RectF f(twips.x1 * 0.05f, twips.y1 * 0.05f, twips.x2 * 0.05f, twips.y2 * 0.05f);
  const float fw = f.x2 - f.x1, fh = f.y2 - f.y1;
  if (!(fw > 0.0f) || !(fh > 0.0f)) return;
  MatrixPool pool(heap);
  {
    MatrixPoolHandle bounds = MatrixPool::CreateHandle2D(&pool, Matrix2D(fw, 0, 0, fh, f.x1, f.y1));
    Ptr<FilterPrimitive> primitive = Ptr<FilterPrimitive>::Adopt(new (heap) FilterPrimitive(bounds, set.Get()));
    if (!primitive) return;
    primitive->SetCacheResults(0, nullptr);
    hal->PushFilters(primitive.Get());
    const float m = float(mSourceRect.x2 - mSourceRect.x1) / fw, n = float(mSourceRect.y2 - mSourceRect.y1) / fh;
    const float y = hal->GetRenderTargetYScale();
    hal->DrawableCopyback(textures[0], Matrix2D(2.0f * m, 0, 0, 2.0f * y * n, -m, -y * n), texMatrices[0]);
    hal->PopFilters();
  }
}

}  // namespace Render
}  // namespace Ambrel
