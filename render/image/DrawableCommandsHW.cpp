// The GPU executions of the drawable-image commands (render thread, with
// the destination's render target pushed by the queue unless a command
// needs none): fills through the HAL's FillRect, and the two-source
// commands through one quad per HAL drawable operation, drawn into a
// temporary target when the operation samples the destination itself.
#include <cmath>

#include "render/Filters.h"
#include "render/HALBase.h"
#include "render/ImageFormat.h"
#include "render/MatrixPool.h"
#include "render/Primitive.h"
#include "render/RenderTarget.h"
#include "render/TreeDrawer.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace Render {

namespace {

// Blend modes of the drawable operations: replace everything, or replace
// colour and keep the target's alpha (opaque destinations).
constexpr UInt32 kBlendCopy = 16;
constexpr UInt32 kBlendCopyColor = 15;

SizeU RoundedSize(const RectI& r) {
  return SizeU(ImageFormat::RoundUpPowerOfTwo(UInt32(r.Width())), ImageFormat::RoundUpPowerOfTwo(UInt32(r.Height())));
}

// Quads onto rect of a target of size in clip space, rows counted from
// the target's bottom (image row 0 is texture row 0, as uploads and
// read-backs store it). The drawable operations take y as 1 - y before
// their matrix (OpQuad); a copy-back takes it as it is (CopyQuad). Over a
// whole target OpQuad is {2, 0, 0, -1; 0, -2, 0, 1}.
Matrix2D OpQuad(const RectI& rect, SizeU size) {
  const float w = float(size.Width), h = float(size.Height);
  return Matrix2D(2.0f * float(rect.Width()) / w, 0, 0, -2.0f * float(rect.Height()) / h,
                  2.0f * float(rect.x1) / w - 1.0f, 2.0f * float(rect.y2) / h - 1.0f);
}
Matrix2D CopyQuad(const RectI& rect, SizeU size) {
  const float w = float(size.Width), h = float(size.Height);
  return Matrix2D(2.0f * float(rect.Width()) / w, 0, 0, 2.0f * float(rect.Height()) / h,
                  2.0f * float(rect.x1) / w - 1.0f, 2.0f * float(rect.y1) / h - 1.0f);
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

bool DrawableFillCommand::GetHWArea(RectI* areaOut, bool* replacesOut) const {
  const SizeU size = GetImage()->GetSize();
  *areaOut = RectI(0, 0, SInt32(Min<UInt32>(size.Width, 0x7FFFFFFF)), SInt32(Min<UInt32>(size.Height, 0x7FFFFFFF)));
  *replacesOut = true;
  return true;
}

bool DrawableFillRectCommand::GetHWArea(RectI* areaOut, bool* replacesOut) const {
  // The fill rounds float corners: whole numbers this small stay exact.
  const SInt32 kExact = 1 << 24;
  if (mRect.x1 < -kExact || mRect.y1 < -kExact || mRect.x2 > kExact || mRect.y2 > kExact) return false;
  const SizeU size = GetImage()->GetSize();
  *areaOut = RectI(Max(mRect.x1, 0), Max(mRect.y1, 0), SInt32(Min<SInt64>(mRect.x2, size.Width)),
                   SInt32(Min<SInt64>(mRect.y2, size.Height)));
  if (areaOut->x1 >= areaOut->x2 || areaOut->y1 >= areaOut->y2) *areaOut = RectI();
  *replacesOut = true;
  return true;
}

void DrawableCreateCommand::ExecuteHW(const DrawableExecuteContext& context) {
  if (context.pHAL) GetImage()->CreateTextureAndTarget(context.pHAL, context.pHAL->GetTextureManager());
}

namespace {

// Draws root through the renderer into rows 0 to the image's height of the
// current target, cut to area. Image rows count from the target's bottom
// (row 0 at texture row 0) while the view matrix puts pixel row 0 at the
// top: a user matrix mirrors the tree, and area, as the cull rectangle, is
// mirrored with it. Alpha blends apart, so opaque pixels stay opaque.
void DrawMirrored(HALBase* hal, TreeDrawer* drawer, ContextEntry* root, SizeU imageSize, const RectI& area) {
  ViewMatrixSet* matrices = hal->GetMatrixState();
  if (!matrices) return;
  const HALViewport saved = hal->GetViewport();
  const Matrix2D savedUser = matrices->User;
  HALViewport viewport;
  viewport.BufferWidth = viewport.Width = SInt32(imageSize.Width);
  viewport.BufferHeight = viewport.Height = SInt32(imageSize.Height);
  viewport.Flags = saved.Flags | kViewport_BlendAlphaSeparately;
  hal->endDisplay();
  hal->beginDisplay(Color(0), viewport);
  hal->SetRenderMode(3);
  hal->applyBlendMode(1, false, true);
  const SInt32 h = viewport.Height;
  hal->SetUserMatrix(Matrix2D(1, 0, 0, -1, 0, float(h)));
  hal->SetCullRect(RectI(area.x1, h - area.y2, area.x2, h - area.y1));
  hal->updateViewport();
  drawer->DrawTree(root);
  hal->SetUserMatrix(savedUser);
  hal->endDisplay();
  hal->beginDisplay(Color(0), saved);
}

}  // namespace

// The renderer draws the tree into the pushed target; without one the
// command only hands its tree back (see its destructor). An image holds
// colours not multiplied by alpha, which blending cannot produce, and the
// tree may sample the image itself: it is drawn over a premultiplied copy
// of the image in a temporary target, and the clipped area is copied back
// divided by alpha.
void DrawableDrawCommand::ExecuteHW(const DrawableExecuteContext& context) {
  HALBase* hal = context.pHAL;
  if (!hal || !context.pRenderer || !mpRoot || !(hal->GetState() & kHAL_InDisplay)) return;
  DrawableImage* image = GetImage();
  if (DrawableImageContext* images = image->GetContext()) images->NextCaptureAndProcess(nullptr);
  const SizeU size = image->GetSize();
  RectI area(0, 0, SInt32(size.Width), SInt32(size.Height));
  if (mHasClip) {
    area.x1 = Max(area.x1, mClip.x1);
    area.y1 = Max(area.y1, mClip.y1);
    area.x2 = Min(area.x2, mClip.x2);
    area.y2 = Min(area.y2, mClip.y2);
    if (area.x1 >= area.x2 || area.y1 >= area.y2) return;
  }
  TextureBase* own = InputTexture(image, hal->GetTextureManager());
  if (!own) return;
  // The pool keeps the target; the pop ends this use.
  const SizeU layerSize = own->GetSize();
  Ptr<RenderTarget> layer = hal->createTempRenderTarget(layerSize, true);
  if (!layer || !layer->GetTexture()) {
    if (layer) layer->SetInUse(false);
    return;
  }
  const RectI whole(0, 0, SInt32(layerSize.Width), SInt32(layerSize.Height));
  hal->PushRenderTarget(RectF(0, 0, float(layerSize.Width), float(layerSize.Height)), layer.Get(), 2);
  hal->DrawableConvertAlpha(own, CopyQuad(whole, layerSize), Matrix2D(), false);
  DrawMirrored(hal, context.pRenderer, mpRoot, size, area);
  hal->PopRenderTarget(2);
  const SizeU t = layer->GetTexture()->GetSize();
  const float tw = float(t.Width), th = float(t.Height);
  const Matrix2D back(float(area.Width()) / tw, 0, 0, float(area.Height()) / th, float(area.x1) / tw,
                      float(area.y1) / th);
  hal->DrawableConvertAlpha(layer->GetTexture(), CopyQuad(area, size), back, true);
}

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
  if (!ClipTwoSource(mpSource->GetSize(), destSize, mSourceRect, mDestPoint, &r, &offset) || !ClipToInputs(&r))
    return;

  // Operations that sample the destination draw into a temporary target,
  // and so do those whose quad always covers the whole target: the
  // clipped area then lies at the temporary target's origin, and only it
  // is copied back. The pool keeps the target; the pop ends this use.
  Ptr<RenderTarget> temp;
  RectI quad = r;
  SizeU quadTarget = destSize;
  if (NeedsDestCopy() || DrawsWholeTarget()) {
    quadTarget = RoundedSize(r);
    temp = hal->createTempRenderTarget(quadTarget, false);
    if (!temp || !temp->GetTexture()) {
      if (temp) temp->SetInUse(false);
      return;
    }
    quad = RectI(0, 0, SInt32(quadTarget.Width), SInt32(quadTarget.Height));
    hal->PushRenderTarget(RectF(0, 0, float(quadTarget.Width), float(quadTarget.Height)), temp.Get(), 2);
  }

  // Each input's origin lies under the destination point; the clipped
  // rectangle starts (r.x1 - dest x, r.y1 - dest y) further in. The quad
  // samples, pixel for pixel, from there.
  const float shiftX = float(SInt64(r.x1) - mDestPoint.x), shiftY = float(SInt64(r.y1) - mDestPoint.y);
  TextureBase* textures[kMaxInputs] = {};
  Matrix2D texMatrices[kMaxInputs];
  for (UInt32 i = 0; i < count; ++i) {
    textures[i] = InputTexture(images[i], manager);
    if (!textures[i]) continue;
    const SizeU t = textures[i]->GetSize();
    const float tw = float(t.Width ? t.Width : 1), th = float(t.Height ? t.Height : 1);
    texMatrices[i] = Matrix2D(float(quad.Width()) / tw, 0, 0, float(quad.Height()) / th, (origins[i].x + shiftX) / tw,
                              (origins[i].y + shiftY) / th);
  }
  ExecuteHALOp(context, textures, texMatrices, OpQuad(quad, quadTarget));

  if (temp) {
    hal->PopRenderTarget(2);
    ApplyDestBlend(context);
    const SizeU t = temp->GetTexture()->GetSize();
    const Matrix2D back(float(r.Width()) / float(t.Width), 0, 0, float(r.Height()) / float(t.Height), 0, 0);
    hal->DrawableCopyback(temp->GetTexture(), CopyQuad(r, destSize), back);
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

bool DrawableCopyPixelsCommand::ClipToInputs(RectI* rect) const {
  if (!mpAlphaImage) return true;
  // The alpha image covers a rectangle of the source rectangle's size at
  // the alpha point, drawn at the destination point.
  const SInt64 w = SInt64(mSourceRect.x2) - mSourceRect.x1, h = SInt64(mSourceRect.y2) - mSourceRect.y1;
  if (w <= 0 || h <= 0) return false;
  const RectI alphaRect(mAlphaPoint.x, mAlphaPoint.y, SInt32(Min<SInt64>(SInt64(mAlphaPoint.x) + w, 0x7FFFFFFF)),
                        SInt32(Min<SInt64>(SInt64(mAlphaPoint.y) + h, 0x7FFFFFFF)));
  RectI covered;
  PointI offset;
  if (!ClipTwoSource(mpAlphaImage->GetSize(), GetImage()->GetSize(), alphaRect, mDestPoint, &covered, &offset))
    return false;
  *rect = RectI(Max(rect->x1, covered.x1), Max(rect->y1, covered.y1), Min(rect->x2, covered.x2),
                Min(rect->y2, covered.y2));
  return rect->x1 < rect->x2 && rect->y1 < rect->y2;
}

bool DrawableCopyPixelsCommand::NeedsDestCopy() const {
  const ImageBase* dest = GetImage();
  return mMergeAlpha || !GetImage()->IsTransparent() || mpSource.Get() == dest || mpAlphaImage.Get() == dest;
}

bool DrawableCopyPixelsCommand::GetHWArea(RectI* areaOut, bool* replacesOut) const {
  RectI r;
  PointI offset;
  if (!mpSource || !ClipTwoSource(mpSource->GetSize(), GetImage()->GetSize(), mSourceRect, mDestPoint, &r, &offset) ||
      !ClipToInputs(&r))
    r = RectI();
  *areaOut = r;
  *replacesOut = !NeedsDestCopy();
  return true;
}

UInt32 DrawableCopyPixelsCommand::GetInputs(ImageBase** imagesOut, PointF* originsOut) const {
  // Drawn straight into the destination, the operation leaves its first
  // input unread: the source stands in for it, so the destination's own
  // texture is never bound while it is the target.
  const bool dest = NeedsDestCopy();
  imagesOut[0] = dest ? static_cast<ImageBase*>(GetImage()) : mpSource.Get();
  originsOut[0] = dest ? PointF(float(mDestPoint.x), float(mDestPoint.y))
                       : PointF(float(mSourceRect.x1), float(mSourceRect.y1));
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
  // The HAL's palettes hold words whose bytes are red, green, blue, alpha.
  for (UInt32& v : table) v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
  // Inputs are the destination copy (when the source is the destination)
  // and the source; the operation reads the last.
  const UInt32 last = NeedsDestCopy() ? 1 : 0;
  ApplyDestBlend(context);
  context.pHAL->DrawablePaletteMap(textures + last, texMatrices + last, position, mArrayFlags, table);
}

void DrawableScrollCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                         const Matrix2D* texMatrices, const Matrix2D& position) {
  ApplyDestBlend(context);
  // The copy-back takes y as it is: the same quad without the flip.
  Matrix2D p = position;
  p.M[1][3] += p.M[1][1];
  p.M[1][1] = -p.M[1][1];
  // Inputs: the destination (the copy's source), then the image itself.
  context.pHAL->DrawableCopyback(textures[1], p, texMatrices[1]);
}

void DrawableApplyFilterCommand::ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                                              const Matrix2D*, const Matrix2D&) {
  HALBase* hal = context.pHAL;
  if (!mpFilter || !textures[0] || !mpSource) return;
  // The filtered object: the source rectangle within the source image,
  // whole (the destination's clipping cuts the result, not what is blurred).
  const SizeU sourceSize = mpSource->GetSize();
  const SInt64 sx1 = mSourceRect.x1 > 0 ? mSourceRect.x1 : 0, sy1 = mSourceRect.y1 > 0 ? mSourceRect.y1 : 0;
  const SInt64 sx2 = mSourceRect.x2 < SInt64(sourceSize.Width) ? mSourceRect.x2 : SInt64(sourceSize.Width);
  const SInt64 sy2 = mSourceRect.y2 < SInt64(sourceSize.Height) ? mSourceRect.y2 : SInt64(sourceSize.Height);
  if (sx2 <= sx1 || sy2 <= sy1) return;
  Heap* heap = Memory::GetGlobalHeap();
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(heap, mpFilter));
  if (!set) return;
  // The filtered bounds in source pixels, grown to whole pixels: the
  // filter's target then lies on the destination's pixel grid.
  const RectF source(float(sx1) * 20.0f, float(sy1) * 20.0f, float(sx2) * 20.0f, float(sy2) * 20.0f);
  // Past the cost caps the filter runs with fewer passes, a smaller blur or
  // a shorter offset; past them all, nothing is drawn.
  bool limited = false;
  set = Ptr<FilterSet>::Adopt(LimitFilterCost(set.Get(), source, heap, &limited));
  if (!set) return;
  const Filter* applied = set->GetFilter(0);
  const RectF twips = CalcFilterBounds(*set, source);
  const RectF f(std::floor(twips.x1 * 0.05f), std::floor(twips.y1 * 0.05f), std::ceil(twips.x2 * 0.05f),
                std::ceil(twips.y2 * 0.05f));
  const float fw = f.x2 - f.x1, fh = f.y2 - f.y1;
  if (!(fw > 0.0f) || !(fh > 0.0f)) return;
  // The passes run with rows turned round (see the bounds matrix below): an
  // offset below the object in the image lies above it there.
  const UInt32 type = applied->GetFilterType();
  if (type == kFilter_Shadow || type == kFilter_Bevel) {
    Ptr<Filter> mirrored = Ptr<Filter>::Adopt(applied->Clone(heap));
    if (!mirrored) return;
    BlurFilterBase* b = static_cast<BlurFilterBase*>(mirrored.Get());
    // A clone rebuilds the offset from the distance: a limited one is kept.
    if (limited) {
      b->OffsetX = static_cast<const BlurFilterBase*>(applied)->OffsetX;
      b->OffsetY = static_cast<const BlurFilterBase*>(applied)->OffsetY;
    }
    b->OffsetY = -b->OffsetY;
    b->Angle = -b->Angle;
    set = Ptr<FilterSet>::Adopt(FilterSet::Create(heap, mirrored.Get()));
    if (!set) return;
  }
  // Source (x, y) lands on destination (x, y) + (destination point - source
  // rectangle's top-left); the target's rows count from its bottom.
  const float dx = float(SInt64(mDestPoint.x) - mSourceRect.x1), dy = float(SInt64(mDestPoint.y) - mSourceRect.y1);
  const float destHeight = float(GetImage()->GetSize().Height);
  const SizeU t = textures[0]->GetSize();
  const float tw = float(t.Width ? t.Width : 1), th = float(t.Height ? t.Height : 1);
  // The filter passes give premultiplied colour, and their result blends
  // over what lies below. A transparent destination keeps straight alpha
  // and takes the result as it is: the filter draws into a temporary
  // target of the destination's size, whose area is then copied in with
  // its colour divided by alpha. An opaque one takes it directly.
  const SizeU destSize = GetImage()->GetSize();
  const RectI area(Max<SInt32>(SInt32(f.x1 + dx), 0), Max<SInt32>(SInt32(f.y1 + dy), 0),
                   Min<SInt32>(SInt32(f.x2 + dx), SInt32(destSize.Width)),
                   Min<SInt32>(SInt32(f.y2 + dy), SInt32(destSize.Height)));
  if (area.IsEmpty()) return;
  Ptr<RenderTarget> temp;
  if (GetImage()->IsTransparent()) {
    temp = hal->createTempRenderTarget(destSize, false);
    if (!temp || !temp->GetTexture()) {
      if (temp) temp->SetInUse(false);
      return;
    }
    hal->PushRenderTarget(RectF(0, 0, float(destSize.Width), float(destSize.Height)), temp.Get(), 2);
  }
  MatrixPool pool(heap);
  {
    MatrixPoolHandle bounds =
        MatrixPool::CreateHandle2D(&pool, Matrix2D(fw, 0, 0, fh, f.x1 + dx, destHeight - (f.y2 + dy)));
    Ptr<FilterPrimitive> primitive = Ptr<FilterPrimitive>::Adopt(new (heap) FilterPrimitive(bounds, set.Get()));
    if (!primitive) return;
    primitive->SetCacheResults(0, nullptr);
    hal->PushFilters(primitive.Get());
    // The source keeps its place within the filtered bounds, which an
    // offset shadow or bevel grows on one side only. The filter sees the
    // source's own pixels around the rectangle as far as it reaches (within
    // the source image), so it does not fade at the rectangle's sides.
    const float y = hal->GetRenderTargetYScale();
    const float x1 = Max(f.x1, 0.0f), x2 = Min(f.x2, float(sourceSize.Width));
    const float y1 = Max(f.y1, 0.0f), y2 = Min(f.y2, float(sourceSize.Height));
    if (x2 > x1 && y2 > y1) {
      const Matrix2D quad(2.0f * (x2 - x1) / fw, 0, 0, 2.0f * y * (y2 - y1) / fh, 2.0f * (x1 - f.x1) / fw - 1.0f,
                          y * (2.0f * (y1 - f.y1) / fh - 1.0f));
      const Matrix2D texMatrix((x2 - x1) / tw, 0, 0, (y2 - y1) / th, x1 / tw, y1 / th);
      // The passes take premultiplied colour; the bitmap holds straight.
      hal->DrawableConvertAlpha(textures[0], quad, texMatrix, false);
    }
    hal->PopFilters();
  }
  if (!temp) return;
  hal->PopRenderTarget(2);
  // The temporary target holds the result where the destination would:
  // image row r at texture row r.
  const SizeU tt = temp->GetTexture()->GetSize();
  const float ttw = float(tt.Width ? tt.Width : 1), tth = float(tt.Height ? tt.Height : 1);
  const Matrix2D back(float(area.Width()) / ttw, 0, 0, float(area.Height()) / tth, float(area.x1) / ttw,
                      float(area.y1) / tth);
  hal->DrawableConvertAlpha(temp->GetTexture(), CopyQuad(area, destSize), back, true);
}

}  // namespace Render
}  // namespace Ambrel
