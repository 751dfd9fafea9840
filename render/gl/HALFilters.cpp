// GL HAL - Filters and cached filter results. A filtered object is drawn
// into a temporary target between PushFilters and PopFilters; drawFilters
// runs every pass but the last between temporary targets (the object's
// content kept as the unfiltered image for styled filters), caches the
// outcome with the primitive and draws the last pass into the enclosing
// target with the node's matrix, colour transform and blend mode. A
// primitive whose cache is current is drawn by drawCachedFilter alone.
#include "render/gl/HAL.h"
#include "render/gl/RenderTargetData.h"
#include "render/gl/Texture.h"

#include <cmath>

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Full-target clip rows of the unit square.
const Matrix2D kFullTarget(2.0f, 0, 0, 2.0f, -1.0f, -1.0f);
// Linear filtering lets a tap placed between texels average its neighbours, and clamping keeps a
// tap beyond the edge on the border texels.
constexpr UInt32 kFilterSampler = kSampler_Clamp | kSampler_Linear;
constexpr UInt32 kBlendPremultipliedCopy = 13;

// Gives null for a null target, which the drawing methods take as nothing to draw. The cast is
// unchecked, so a target given here must hold a texture of the GL class.
Texture* TextureOf(const RenderTarget* target) {
  return target ? static_cast<Texture*>(target->GetTexture()) : nullptr;
}

// Rows mapping the unit square onto the target's rectangle in texture
// coordinates. Targets hold their top row last (GL's rows grow upwards):
// a quad placed by the view matrices (its top at v = 0) reads them
// flipped; a quad over a whole target reads them as they are.
void TexGenOf(const RenderTarget* target, bool flip, float rowsOut[8]) {
  // The target and its texture must exist: callers test TextureOf first.
  const RectI& r = target->GetRect();
  const SizeU size = target->GetTexture()->GetSize();
  const float w = size.Width ? float(size.Width) : 1.0f, h = size.Height ? float(size.Height) : 1.0f;
  const float sy = float(r.Height()) / h;
  // A 100 by 50 rectangle at the origin of a 128 by 64 texture gives scales of 0.78125. Unflipped,
  // v runs from 0 to 0.78125; flipped, it starts at y2 / h = 0.78125 and falls to 0.
  const float rows[8] = {float(r.Width()) / w, 0, 0, float(r.x1) / w,
                         0, flip ? -sy : sy, 0, float(flip ? r.y2 : r.y1) / h};
  for (int i = 0; i < 8; ++i) rowsOut[i] = rows[i];
}

// The colour transform for premultiplied colours: the multipliers scaled
// by the alpha multiplier, the additive terms too.
void PremultipliedCxform(const Cxform& cx, float mulOut[4], float addOut[4]) {
  // With an alpha multiplier of 0.5, a red multiplier of 0.8 becomes 0.4 and an added 0.2 becomes
  // 0.1, while the alpha multiplier itself stays 0.5 and is not squared.
  const float ma = cx.M[Cxform::kMult][3];
  for (int c = 0; c < 4; ++c) {
    mulOut[c] = c < 3 ? cx.M[Cxform::kMult][c] * ma : ma;
    addOut[c] = cx.M[Cxform::kAdd][c] * ma;
  }
}

// Splits 0xAARRGGBB into red, green, blue, alpha from 0 to 1 without premultiplying: 0x80FF0000
// gives (1, 0, 0, 0.502).
void ColorOf(UInt32 argb, float out[4]) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

// Whether mvp is the full-target one of passes between targets (else the
// quad is placed by the view matrices).
bool IsFullTarget(const Matrix2D& m) {
  // Exact comparison is enough because passes between targets hand in kFullTarget itself. Pass
  // that constant, not a recomputed equivalent: a rounding difference would turn the image upside
  // down.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.M[r][c] != kFullTarget.M[r][c]) return false;
  return true;
}

// These types need their input again in a later pass, so drawFilters sets it aside. Types above 5
// take the matrix branch of drawFilterPass instead.
bool IsStyledType(UInt32 type) { return type >= kFilter_Shadow && type <= 5; }

}  // namespace

// Push

void HAL::PushFilters(FilterPrimitive* prim) {
  // Past this check, each path pushes exactly one entry, so pushes and pops stay paired; an entry
  // without a target marks content that was not redirected.
  if (!CheckState(kHAL_InDisplay, 0, "PushFilters")) return;
  FilterEntry entry;
  entry.pPrimitive = prim;
  // Inside a primitive drawn from its cache, nested filters need no target of their own, as the
  // cached image stands for the whole content.
  if (!shouldRenderFilters() || (mState & kHAL_FilterMode2)) {
    mFilterStack.PushBack(std::move(entry));
    return;
  }
  const bool masked = GetMaskDepth() > 0;
  // The enclosing mask must not clip content on its way into a temporary target. State 2 keeps the
  // test on, since its finished image goes straight to the masked target.
  const bool stencilOff = masked && !prim->NeedsStencil() && prim->GetCacheState() != 2;
  if (stencilOff) mpGL->Disable(GL_STENCIL_TEST);
  mState |= kHAL_FilterMode1;
  if (prim->GetCacheState() != 0) {
    mState |= kHAL_FilterMode1 | kHAL_FilterMode2;
    // The size before the push marks where cached mode ends. With two entries it saves 2; nested
    // pushes raise the size further, and EndFilterEntry drops the mode once the size is back to 2.
    mFilterSavedIndex = mFilterStack.GetSize();
    mFilterStack.PushBack(std::move(entry));
    return;
  }
  // Zero means the limit has not been asked for yet, so the driver is queried once.
  if (!mMaxTextureSize) mpGL->GetIntegerv(GL_MAX_TEXTURE_SIZE, &mMaxTextureSize);
  const Matrix2D bounds = prim->GetBoundsMatrix().GetMatrix2D();
  const SizeU size = FilterTargetSize(bounds, mMaxTextureSize > 0 ? UInt32(mMaxTextureSize) : 1u);
  RenderTarget* target = createTempRenderTarget(size, prim->NeedsStencil());
  if (!target) {
    // No target: the object is drawn unfiltered where it stands.
    if (stencilOff) mpGL->Enable(GL_STENCIL_TEST);
    // The entry goes in without a target, and the stencil test is back on because the object now
    // lands on the masked target itself.
    mFilterStack.PushBack(std::move(entry));
    return;
  }
  const float x = bounds.M[0][3], y = bounds.M[1][3];
  // The rectangle takes its origin from the bounds but its extent from the target: an origin of
  // (10, 20) and a 64 by 32 target give x from 10 to 74 and y from 20 to 52.
  PushRenderTarget(RectF(x, y, x + float(size.Width), y + float(size.Height)), target, 0);
  applyBlendMode(TopBlendMode(), false, true);
  if (prim->NeedsStencil()) {
    // The fresh stencil starts at the current depth, as if every pixel lay inside the enclosing
    // masks. At depth 2 it is filled with 2, so masks within the content go on counting from
    // there.
    mpGL->ClearStencil(GLint(GetMaskDepth()));
    mpGL->Clear(GL_STENCIL_BUFFER_BIT);
  }
  entry.pTarget = target;
  mFilterStack.PushBack(std::move(entry));
}

// Judges by the stack's size, so it must run after the finished entry has left the stack. Both
// drawing paths end here, drawFilters even when it has nothing to draw.
void HAL::EndFilterEntry() {
  if ((mState & kHAL_FilterMode2) && mFilterStack.GetSize() <= mFilterSavedIndex) mState &= ~UInt32(kHAL_FilterMode2);
  if (mFilterStack.IsEmpty()) mState &= ~UInt32(kHAL_FilterMode1 | kHAL_FilterMode2);
}

// Passes

void HAL::drawFilters(FilterPrimitive* prim, RenderTarget* content) {
  if (!prim || !content) {
    EndFilterEntry();
    return;
  }
  const UInt32 blendMode = TopBlendMode();
  const RectI& contentRect = content->GetRect();
  const SizeU size(UInt32(contentRect.Width()), UInt32(contentRect.Height()));
  // While a mask is being submitted colour writes are off, yet the passes must write colour; the
  // mask is closed again after the last draw.
  mpGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The content may have bound other vertex streams, so the first pass has to bind the unit quad
  // anew.
  mUnitQuadBound = 0;
  mpGL->Disable(GL_SCISSOR_TEST);
  applyBlendMode(kBlendPremultipliedCopy, true, false);

  // Every target of the passes, each held here once.
  Ptr<RenderTarget> source = content, dest, unfiltered;
  FilterSet* set = prim->GetFilters();
  // Without filters the loop is skipped and the content itself is cached and drawn as the finished
  // image.
  const UPInt count = set ? set->GetFilterCount() : 0;
  FilterParams last;
  UInt32 types[kMaxFilterPassTypes];
  FilterPassPlan plan;
  SInt32 lastCount = 0;
  bool lastPending = false, failed = false;
  // Each pass reads source and writes dest, then the two swap, so a long chain needs few targets.
  // Two filters of 3 and 2 passes run four passes here; the fifth is left for the enclosing
  // target.
  for (UPInt f = 0; f < count && !failed; ++f) {
    FilterParams params;
    GetFilterParams(*set->GetFilter(f), &params);
    plan.Prepare();
    const SInt32 n = SelectFilterPasses(mShaders, params, mFillFlags, types, &plan);
    const bool styled = IsStyledType(params.Type);
    if (styled) unfiltered = source;
    for (SInt32 i = 0; i < n; ++i) {
      // A last filter with no passes never gets here, so lastPending stays false and source
      // already counts as the finished image.
      if (f + 1 == count && i + 1 == n) {
        lastPending = true;
        last = params;
        lastCount = n;
        break;
      }
      // Created only once a pass must be written, so a single-pass chain takes no extra target.
      // After the first swap dest is the former source, which may be the content target itself.
      if (!dest) dest = createTempRenderTarget(size, false);
      RenderTargetData* data = dest ? RenderTargetData::Get(dest.Get()) : nullptr;
      if (!data) {
        failed = true;
        break;
      }
      BindFramebuffer(data->GetFramebuffer());
      // Passes blend onto the target, and generated ones add to it, so leftovers from an earlier
      // use would show up in the result.
      mpGL->ClearColor(0, 0, 0, 0);
      mpGL->Clear(GL_COLOR_BUFFER_BIT);
      mViewport = HALViewport::OfTarget(*dest);
      SetCullRect(dest->GetRect());
      mState |= kHAL_CullRectNotEmpty;
      updateViewport();
      FilterPassTargets targets;
      targets.Source = source.Get();
      targets.Unfiltered = unfiltered.Get();
      // The identity transform is passed on purpose: the node's own colour transform belongs to
      // the final draw alone and would otherwise be applied once per pass.
      drawFilterPass(kFullTarget, Cxform(), params, targets, types, i, n, plan, false);
      if (styled && i == 0) {
        // The next pass must not write into the unfiltered image.
        source = createTempRenderTarget(size, false);
        if (!source) {
          failed = true;
          break;
        }
      }
      Ptr<RenderTarget> swap = source;
      source = dest;
      dest = swap;
    }
  }

  // The pop frees the content target; the cache keeps what it holds in use.
  PopRenderTarget(0);
  // With no results the cache is emptied, so a half-filtered image is not taken for a finished one
  // later.
  if (failed) {
    prim->SetCacheResults(0, nullptr);
  } else if (lastPending) {
    // Two results mean the last pass is still to run. Without a styled filter the source fills
    // both slots, so the second is not null.
    RenderTarget* kept[2] = {source.Get(), unfiltered ? unfiltered.Get() : source.Get()};
    prim->SetCacheResults(2, kept);
  } else {
    RenderTarget* kept[1] = {source.Get()};
    prim->SetCacheResults(1, kept);
  }
  // The last draw goes into the enclosing target and must be clipped by its masks, so the test
  // PushFilters may have switched off comes back first.
  if (GetMaskDepth() > 0) mpGL->Enable(GL_STENCIL_TEST);

  if (failed) {
    applyBlendMode(blendMode, false, (mState & kHAL_RenderTargetBound) != 0);
  } else if (lastPending) {
    Matrix2D mvp;
    // Takes the unit square to the primitive's bounds and from there through the view.
    mvp.SetProduct(GetMatrixState()->ViewUser, prim->GetBoundsMatrix().GetMatrix2D());
    FilterPassTargets targets;
    targets.Source = source.Get();
    targets.Unfiltered = unfiltered.Get();
    // plan and types are still those of the last filter.
    applyBlendMode(blendMode, true, true);
    // The blend mode has to be set before this call: with final true, a generated pass keeps the
    // blend function it finds.
    drawFilterPass(mvp, prim->GetBoundsMatrix().GetCxform(), last, targets, types, lastCount - 1, lastCount, plan,
                   true);
    applyBlendMode(blendMode, false, (mState & kHAL_RenderTargetBound) != 0);
  } else {
    DrawCachedFilter(prim, blendMode);
  }

  if (mState & kHAL_SubmittingMask) mpGL->ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Targets the cache did not take are given up for reuse; those it holds must stay in use, or a
  // later filter could draw over them.
  for (RenderTarget* t : {source.Get(), dest.Get(), unfiltered.Get()}) {
    if (t && t != prim->GetCacheResult(0) && t != prim->GetCacheResult(1)) t->SetInUse(false);
  }
  ++mStats.Filters;
  EndFilterEntry();
}

// Draws and then closes the filter entry. DrawCachedFilter leaves the entry alone because
// drawFilters calls it too and closes the entry itself.
void HAL::drawCachedFilter(FilterPrimitive* prim) {
  DrawCachedFilter(prim, TopBlendMode());
  EndFilterEntry();
}

// State 2 draws the finished image with the node's matrix and colour transform. State 1 first runs
// the one remaining pass into a new target, caches that as the finished image and calls itself to
// draw it.
void HAL::DrawCachedFilter(FilterPrimitive* prim, UInt32 blendMode) {
  if (!prim) return;
  mUnitQuadBound = 0;
  FilterPassPlan plan;
  plan.Prepare();
  if (prim->GetCacheState() == 2) {
    RenderTarget* cached = prim->GetCacheResult(0);
    Texture* texture = TextureOf(cached);
    if (!texture) return;
    UInt32 type = ShaderType::Texture + ShaderType::CxformPremult;
    if (mFillFlags & kFillFlag_Premultiply) type += ShaderType::Premultiply;
    if (mFillFlags & 0x10) type += ShaderType::Position3D;
    if (mFillFlags & kFillFlag_AlphaToColor) type += ShaderType::AlphaToColor;
    if (mBinder.SetShader(type)) {
      mBinder.ClearStaged();
      Matrix2D mvp;
      mvp.SetProduct(GetMatrixState()->ViewUser, prim->GetBoundsMatrix().GetMatrix2D());
      SetUniform(UniformIndex::mvp, &mvp.M[0][0], 8, 0, 0);
      float texgen[8];
      TexGenOf(cached, true, texgen);
      SetUniform(UniformIndex::texgen, texgen, 8, 0, 0);
      // The cached image was made with an identity transform, so the node's current one is applied
      // at each draw and can change without running the filters again.
      const Cxform cx = prim->GetBoundsMatrix().GetCxform();
      SetUniform(UniformIndex::cxmul, cx.M[Cxform::kMult], 4, 0, 0);
      SetUniform(UniformIndex::cxadd, cx.M[Cxform::kAdd], 4, 0, 0);
      mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc, UniformIndex::tex,
                         texture, kFilterSampler, 0);
      mBinder.CommitUniforms(1);
      if (!mUnitQuadBound) setBatchUnitSquareVertexStream();
      applyBlendMode(blendMode, true, true);
      SetBlend(true);
      drawPrimitive(6, 1);
      ++mStats.DrawCalls;
      applyBlendMode(blendMode, false, (mState & kHAL_RenderTargetBound) != 0);
    }
    return;
  }
  if (prim->GetCacheState() != 1) return;

  // Only the last pass of the last filter remains.
  Ptr<RenderTarget> source = prim->GetCacheResult(0), unfiltered = prim->GetCacheResult(1);
  FilterSet* set = prim->GetFilters();
  if (!source || !set || set->GetFilterCount() == 0) return;
  FilterParams params;
  GetFilterParams(*set->GetFilter(set->GetFilterCount() - 1), &params);
  UInt32 types[kMaxFilterPassTypes];
  // The cache holds images only, so the pass list is selected again. With n = 3, passes 0 and 1
  // are already in the source and index 2 is the one to run.
  const SInt32 n = SelectFilterPasses(mShaders, params, mFillFlags, types, &plan);
  const RectI& rect = source->GetRect();
  Ptr<RenderTarget> result =
      n > 0 ? createTempRenderTarget(SizeU(UInt32(rect.Width()), UInt32(rect.Height())), false) : nullptr;
  if (!result) return;
  PushRenderTarget(RectF(0, 0, float(rect.Width()), float(rect.Height())), result.Get(), 0);
  applyBlendMode(blendMode, true, true);
  FilterPassTargets targets;
  targets.Source = source.Get();
  targets.Unfiltered = unfiltered.Get();
  mUnitQuadBound = 0;
  drawFilterPass(kFullTarget, Cxform(), params, targets, types, n - 1, n, plan, true);
  PopRenderTarget(0);
  // PushFilters switched the test off for this state; the finished image drawn below has to obey
  // the masks again.
  if (GetMaskDepth() > 0) mpGL->Enable(GL_STENCIL_TEST);
  if (mState & kHAL_SubmittingMask) mpGL->ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // The source and the unfiltered content go back to the pool.
  RenderTarget* kept[1] = {result.Get()};
  prim->SetCacheResults(1, kept);
  DrawCachedFilter(prim, blendMode);
}

// Hands over to the generated path when the plan holds passes, otherwise draws with the fixed
// shader types[i]. The fixed path ignores final and knows the last pass by i == n - 1.
void HAL::drawFilterPass(const Matrix2D& mvp, const Cxform& cx, const FilterParams& filter,
                         const FilterPassTargets& targets, const UInt32* types, SInt32 i, SInt32 n,
                         const FilterPassPlan& plan, bool final) {
  if (plan.PassCount > 0) {
    drawGeneratedFilterPass(mvp, cx, targets, i, plan, final);
    return;
  }
  Texture* source = TextureOf(targets.Source);
  if (!source || i < 0 || i >= n) return;
  if (!mUnitQuadBound) setBatchUnitSquareVertexStream();
  const UInt32 type = types[i];
  if (!mBinder.SetShader(type)) return;
  mBinder.ClearStaged();
  SetUniform(UniformIndex::mvp, &mvp.M[0][0], 8, 0, 0);
  mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc, UniformIndex::tex,
                     source, kFilterSampler, 0);
  float texgen[8];
  TexGenOf(targets.Source, !IsFullTarget(mvp), texgen);
  SetUniform(UniformIndex::texgen, texgen, 8, 0, 0);
  if (filter.Type > 5) {
    // The filter's matrix after the pass's colour transform, both on
    // straight colours: entry 4 j + k takes input channel k to output j.
    float mul[16], add[4];
    // With a red-to-red entry of 0.5, a red multiplier of 0.8 and an added 0.1, the combined
    // multiplier is 0.4 and the entry contributes 0.05 to red's additive term.
    for (int j = 0; j < 4; ++j) {
      add[j] = filter.Matrix[16 + j];
      for (int k = 0; k < 4; ++k) {
        mul[4 * j + k] = filter.Matrix[4 * j + k] * cx.M[Cxform::kMult][k];
        add[j] += filter.Matrix[4 * j + k] * cx.M[Cxform::kAdd][k];
      }
    }
    SetUniform(UniformIndex::cxmul, mul, 16, 0, 0);
    SetUniform(UniformIndex::cxadd, add, 4, 0, 0);
  } else {
    SetUniform(UniformIndex::cxmul, cx.M[Cxform::kMult], 4, 0, 0);
    SetUniform(UniformIndex::cxadd, cx.M[Cxform::kAdd], 4, 0, 0);
    // Blur sizes come in twentieths of a pixel and are cut to whole pixels, at least 1: 90 gives
    // 4, and 10 gives 1. The minimum also keeps the divisions below from dividing by zero.
    const float bx = std::floor(filter.BlurX * 0.05f) < 1.0f ? 1.0f : std::floor(filter.BlurX * 0.05f);
    const float by = std::floor(filter.BlurY * 0.05f) < 1.0f ? 1.0f : std::floor(filter.BlurY * 0.05f);
    const SizeU texSize = source->GetSize();
    float texscale[2] = {1.0f / float(texSize.Width ? texSize.Width : 1), 1.0f / float(texSize.Height ? texSize.Height : 1)};
    // Strength acts in the last pass alone; applied in each pass it would multiply up.
    const float z = i == n - 1 ? filter.Strength : 1.0f;
    float fsize[4];
    // Dropping the lowest bit matches both types of the Blur1D pair.
    const bool blur1D = (type & ~1u) == ShaderType::Blur1D;
    if (blur1D) {
      const bool horizontal = (i & 1) == 0;
      const float b = horizontal ? bx : by;
      // A width of 5 gives a reach of 2 texels to each side and a weight of 0.2. The reach sits in
      // the first slot for both directions; zeroing the other axis of texscale sets the direction.
      fsize[0] = (b - 1.0f) * 0.5f, fsize[1] = 0, fsize[2] = z, fsize[3] = 1.0f / b;
      texscale[horizontal ? 1 : 0] = 0;
    } else if (i == n - 1 && i > 0 && (types[0] & ~1u) == ShaderType::Blur1D) {
      // After horizontal passes the styled pass blurs vertically only.
      fsize[0] = 0, fsize[1] = (by - 1.0f) * 0.5f, fsize[2] = z, fsize[3] = 1.0f / by;
    } else {
      // Both axes in one pass: 5 by 3 gives reaches of 2 and 1 and a weight of 1/15.
      fsize[0] = (bx - 1.0f) * 0.5f, fsize[1] = (by - 1.0f) * 0.5f, fsize[2] = z, fsize[3] = 1.0f / (bx * by);
    }
    SetUniform(UniformIndex::fsize, fsize, 4, 0, 0);
    SetUniform(UniformIndex::texscale, texscale, 2, 0, 0);
    if (type >= ShaderType::Shadow && type < ShaderType::CopyPixelsAlpha) {
      float scolor[4], scolor2[4];
      ColorOf(filter.Color, scolor);
      SetUniform(UniformIndex::scolor, scolor, 4, 0, 0);
      if (filter.GetStyle() == kFilterStyle_Bevel) {
        ColorOf(filter.Color2, scolor2);
        SetUniform(UniformIndex::scolor2, scolor2, 4, 0, 0);
      }
      // Texture rows grow upwards: a shadow below the object reads above.
      const float offset[4] = {-filter.OffsetX * 0.05f, filter.OffsetY * 0.05f, 0, 0};
      SetUniform(UniformIndex::offset, offset, 4, 0, 0);
      Texture* unfiltered = TextureOf(targets.Unfiltered);
      if (!(type & 0x110) && unfiltered) {
        mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                           UniformIndex::srctex, unfiltered, kFilterSampler, 0);
        const SizeU u = unfiltered->GetSize();
        // Converts source coordinates to those of the unfiltered texture, whose size may differ: a
        // 128-wide source and a 256-wide unfiltered texture give 0.5.
        const float scale[2] = {float(texSize.Width) / float(u.Width ? u.Width : 1),
                                float(texSize.Height) / float(u.Height ? u.Height : 1)};
        SetUniform(UniformIndex::srctexscale, scale, 2, 0, 0);
      }
    }
  }
  mBinder.CommitUniforms(1);
  SetBlend(true);
  drawPrimitive(6, 1);
  ++mStats.DrawCalls;
}

// Draws one pass with a shader generated for its key, setting uniforms and attributes directly on
// GL instead of through the binder. That is why it makes the binder forget its shader and marks
// the unit quad as unbound.
void HAL::drawGeneratedFilterPass(const Matrix2D& mvp, const Cxform& cx, const FilterPassTargets& targets, SInt32 i,
                                  const FilterPassPlan& plan, bool final) {
  Texture* source = TextureOf(targets.Source);
  if (!source || i < 0 || i >= plan.PassCount) return;
  const FilterPassRecord& record = plan.RecordOf(i);
  const FilterShaderKey key = FilterKeyOf(record, plan.MaxTaps);
  const FilterTapGrid grid = FilterTapsOf(record, key);
  const UInt32 floats = FilterPassVertexFloats(key, grid);
  FilterShader* shader = GenerateFilterShader(&mBinder, key);
  // Checked before any GL state changes; the float limit protects the fixed array the vertices are
  // built in.
  if (!shader || floats > kMaxFilterPassVertexFloats) return;
  mpGL->UseProgram(shader->Program);
  // The binder's program is no longer the one in use.
  mBinder.ForgetShader();
  SetBlend(true);
  // Passes between targets sum their quads onto the cleared target. This bypasses applyBlendMode,
  // so the caller has to apply a blend mode again before the final draw.
  if (!final) {
    mpGL->BlendFunc(GL_ONE, GL_ONE);
    mpGL->BlendEquation(GL_FUNC_ADD);
  }
  const GLint* at = shader->Locations;
  // A negative location means this shader has no such uniform, so it is skipped here and below.
  if (at[kFilterUniform_mvp] >= 0) mpGL->Uniform4fv(at[kFilterUniform_mvp], 2, &mvp.M[0][0]);
  float mul[4], add[4];
  PremultipliedCxform(cx, mul, add);
  if (at[kFilterUniform_cxmul] >= 0) mpGL->Uniform4fv(at[kFilterUniform_cxmul], 1, mul);
  if (at[kFilterUniform_cxadd] >= 0) mpGL->Uniform4fv(at[kFilterUniform_cxadd], 1, add);
  float color[4];
  ColorOf(record.Color, color);
  if (at[kFilterUniform_scolor] >= 0) mpGL->Uniform4fv(at[kFilterUniform_scolor], 1, color);
  ColorOf(record.Color2, color);
  if (at[kFilterUniform_scolor2] >= 0) mpGL->Uniform4fv(at[kFilterUniform_scolor2], 1, color);
  // Gives every tap an equal share: 8 taps weigh 0.125 each.
  if (at[kFilterUniform_samples] >= 0) mpGL->Uniform1f(at[kFilterUniform_samples], 1.0f / float(grid.Taps));
  Texture* unfiltered = TextureOf(targets.Unfiltered);
  if (unfiltered && at[kFilterUniform_srctex] >= 0) {
    unfiltered->BindPlane(0, 1, kFilterSampler);
    mpGL->Uniform1i(at[kFilterUniform_srctex], 1);
  }
  if (at[kFilterUniform_srctexscale] >= 0) {
    // Here the value is one texel of the unfiltered texture, not the size ratio the fixed shaders
    // get under the similar name.
    const SizeU u = unfiltered ? unfiltered->GetSize() : source->GetSize();
    mpGL->Uniform2f(at[kFilterUniform_srctexscale], 1.0f / float(u.Width ? u.Width : 1),
                    1.0f / float(u.Height ? u.Height : 1));
  }
  source->BindPlane(0, 0, kFilterSampler);
  if (at[kFilterUniform_tex] >= 0) mpGL->Uniform1i(at[kFilterUniform_tex], 0);
  const SizeU size = source->GetSize();
  if (at[kFilterUniform_texscale] >= 0)
    mpGL->Uniform2f(at[kFilterUniform_texscale], 1.0f / float(size.Width ? size.Width : 1),
                    1.0f / float(size.Height ? size.Height : 1));

  // The vertices live in client memory for this one draw.
  static_assert(kMaxFilterPassVertexFloats * sizeof(float) <= 16384, "pass vertices fit the stack");
  float vertices[kMaxFilterPassVertexFloats];
  // In texture rows (growing upwards) the offset's y turns round, and a
  // quad placed by the view matrices reads the target flipped.
  FilterPassRecord texelRecord = record;
  texelRecord.OffsetY = -record.OffsetY;
  const RectI& r = targets.Source->GetRect();
  const bool flip = !IsFullTarget(mvp);
  BuildFilterPassVertices(texelRecord, key, grid,
                          RectF(float(r.x1), float(flip ? r.y2 : r.y1), float(r.x2), float(flip ? r.y1 : r.y2)),
                          vertices);
  // With no buffer bound, GL reads the attribute pointers as client addresses; otherwise they
  // would be taken as offsets into the buffer.
  mpGL->BindBuffer(GL_ARRAY_BUFFER, 0);
  mpGL->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Each vertex is a position and key.Coords coordinate pairs, 8 bytes apiece: four pairs make a
  // stride of 40.
  const GLsizei stride = GLsizei(8 * (key.Coords + 1));
  for (SInt32 a = 0; a <= key.Coords; ++a) {
    // mEnabledAttribs is the highest enabled index, with all below it taken as enabled, so only
    // attributes above it need enabling.
    if (a > mEnabledAttribs) {
      mpGL->EnableVertexAttribArray(GLuint(a));
      mEnabledAttribs = a;
    }
    mpGL->VertexAttribPointer(GLuint(a), 2, GL_FLOAT, GL_FALSE, stride, vertices + 2 * a);
  }
  // Arrays left on from a wider layout would still be fetched through old pointers. Going from 5
  // to 2 coordinates disables 3, 4 and 5.
  for (SInt32 a = key.Coords + 1; a <= mEnabledAttribs; ++a) mpGL->DisableVertexAttribArray(GLuint(a));
  mEnabledAttribs = key.Coords;
  // Each quad is two triangles of three vertices, hence six per quad.
  drawPrimitive(6 * grid.Quads, grid.Quads);
  ++mStats.DrawCalls;
  mUnitQuadBound = 0;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
