// GL HAL - stencil masks, blend modes and solid clears.
//
// Masks count nesting levels in the stencil buffer: a mask pushed at depth
// d raises the pixels of its shapes that lie inside all outer masks from d
// to d + 1 (GL_EQUAL d, GL_INCR); content is then drawn where d + 1 <=
// stencil. Values above the depth are leftovers of closed masks, lowered
// before a new mask at the same depth is submitted. The stencil has 8 bits,
// so masks past depth 255 are tracked for their pops but clip no further.
#include <cmath>

#include "render/gl/HAL.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Deepest mask level the 8-bit stencil counts.
constexpr UPInt kMaxStencilDepth = 255;

GLint StencilRef(UPInt depth) { return GLint(depth < kMaxStencilDepth ? depth : kMaxStencilDepth); }

// Blend equations and factors of the 20 blend modes: {equation, source
// colour, destination colour, source alpha, destination alpha}.
enum : UInt8 { kZero, kOne, kSrcAlpha, kOneMinusSrcAlpha, kDstColor, kOneMinusDstColor };
enum : UInt8 { kAdd = 0, kAddLighten = 1, kAddDarken = 2, kReverseSubtract = 3 };

const UInt8 kBlendModeTable[kBlendModeCount][5] = {
    {kAdd, kSrcAlpha, kOneMinusSrcAlpha, kOne, kOneMinusSrcAlpha},                 // 0 none
    {kAdd, kSrcAlpha, kOneMinusSrcAlpha, kOne, kOneMinusSrcAlpha},                 // 1 normal
    {kAdd, kSrcAlpha, kOneMinusSrcAlpha, kOne, kOneMinusSrcAlpha},                 // 2 layer
    {kAdd, kDstColor, kOneMinusSrcAlpha, kSrcAlpha, kOneMinusSrcAlpha},            // 3 multiply
    {kAdd, kOneMinusDstColor, kOne, kOne, kOneMinusSrcAlpha},                      // 4 screen
    {kAddLighten, kSrcAlpha, kOne, kSrcAlpha, kOne},                               // 5 lighten
    {kAddDarken, kSrcAlpha, kOne, kSrcAlpha, kOne},                                // 6 darken
    {kAdd, kSrcAlpha, kOneMinusSrcAlpha, kOne, kOneMinusSrcAlpha},                 // 7 difference
    {kAdd, kSrcAlpha, kOne, kZero, kOne},                                          // 8 add
    {kReverseSubtract, kSrcAlpha, kOne, kZero, kOne},                              // 9 subtract
    {kAdd, kOneMinusDstColor, kOneMinusSrcAlpha, kSrcAlpha, kOneMinusSrcAlpha},    // 10 invert
    {kAdd, kZero, kZero, kOne, kOne},                                              // 11 alpha
    {kAdd, kZero, kZero, kOne, kOne},                                              // 12 erase
    {kAdd, kSrcAlpha, kOneMinusSrcAlpha, kOne, kOneMinusSrcAlpha},                 // 13 overlay
    {kAdd, kSrcAlpha, kOneMinusSrcAlpha, kOne, kOneMinusSrcAlpha},                 // 14 hardlight
    {kAdd, kOne, kZero, kZero, kOne},                                              // 15 keep alpha
    {kAdd, kOne, kZero, kOne, kZero},                                              // 16 replace
    {kAdd, kOne, kOne, kOne, kOne},                                                // 17 sum
    {kAdd, kZero, kSrcAlpha, kZero, kSrcAlpha},                                    // 18 alpha in a layer
    {kAdd, kZero, kOneMinusSrcAlpha, kZero, kOneMinusSrcAlpha},                    // 19 erase in a layer
};

const GLenum kBlendFactors[] = {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR,
                                GL_ONE_MINUS_DST_COLOR};
const GLenum kBlendEquations[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT};

}  // namespace

// HAL - masks

void HAL::PushMask_BeginSubmit(MaskPrimitive* mask) {
  if (!CheckState(kHAL_InDisplay, 0, "PushMask_BeginSubmit") || !mask) return;
  const UPInt d = mMaskDepth;
  const bool cullValid = (mState & kHAL_CullRectNotEmpty) != 0;
  const UPInt allocated = mMaskStack.GetSize();
  if (allocated <= d && !mMaskStack.Resize(d + 1)) return;
  ++mStats.Masks;
  mpGL->ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  mpGL->Enable(GL_STENCIL_TEST);

  // A mask that was open at this depth before.
  Ptr<MaskPrimitive> old = allocated > d ? mMaskStack[d].pMask : Ptr<MaskPrimitive>();
  MaskEntry& entry = mMaskStack[d];
  entry.pMask = mask;
  entry.CullValid = cullValid;
  entry.Cull = mCullRect;
  mMaskDepth = d + 1;
  mState |= kHAL_SubmittingMask;

  if (d >= kMaxStencilDepth) {
    // No stencil level left: the mask's shapes change nothing and content
    // stays clipped to the first 255 levels.
    mpGL->StencilFunc(GL_LEQUAL, StencilRef(d), 0xFF);
    mpGL->StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    return;
  }

  // Every pixel of the old mask's areas above d goes back to d, so that it
  // cannot show through the new one.
  if (d > 0 && old && cullValid && mStencilLevelMode == 1) {
    mpGL->StencilFunc(GL_LEQUAL, GLint(d), 0xFF);
    mpGL->StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (old->GetAreaCount()) drawMaskClearRectangles(&old->GetArea(0), old->GetAreaCount());
  }

  if (mask->GetAreaKind() == 1 && cullValid && mask->GetAreaCount()) {
    // The first area bounds the mask: nothing outside it can be drawn.
    const Matrix2D m = mask->GetArea(0).GetMatrix2D();
    const Render::ViewMatrixSet* set = GetMatrixState();
    RectF bounds;
    if (!set->ViewTransform) {
      bounds = RectF(m.Tx(), m.Ty(), m.Tx() + m.M[0][0], m.Ty() + m.M[1][1]);
    } else {
      Matrix2D toPixels;
      toPixels.SetProduct(set->User, m);
      bounds = toPixels.TransformRectBounds(RectF(0, 0, 1, 1));
    }
    RectI b(SInt32(fminf(bounds.x1, bounds.x2)), SInt32(fminf(bounds.y1, bounds.y2)),
            SInt32(fmaxf(bounds.x1, bounds.x2)), SInt32(fmaxf(bounds.y1, bounds.y2)));
    b = RectI(b.x1 + mViewport.Left, b.y1 + mViewport.Top, b.x2 + mViewport.Left, b.y2 + mViewport.Top);
    const RectI& c = mCullRect;
    // Touching edges count as overlap (and leave an empty intersection).
    if (b.x2 < c.x1 || b.x1 > c.x2 || b.y2 < c.y1 || b.y1 > c.y2) {
      SetCullRect(RectI(0, 0, 0, 0));
    } else {
      SetCullRect(RectI(b.x1 > c.x1 ? b.x1 : c.x1, b.y1 > c.y1 ? b.y1 : c.y1, b.x2 < c.x2 ? b.x2 : c.x2,
                        b.y2 < c.y2 ? b.y2 : c.y2));
    }
    updateViewport();
    if (d == 0 && !mCullRect.IsEmpty()) {
      mpGL->ClearStencil(0);
      mpGL->Clear(GL_STENCIL_BUFFER_BIT);
    }
  } else if (d == 0 && cullValid) {
    mpGL->StencilFunc(GL_ALWAYS, 0, 0xFF);
    mpGL->StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    drawMaskClearRectangles(mask->GetAreaCount() ? &mask->GetArea(0) : nullptr, mask->GetAreaCount());
    mpGL->StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
  mpGL->StencilFunc(GL_EQUAL, GLint(d), 0xFF);
  mpGL->StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
}

void HAL::EndMaskSubmit() {
  if (!CheckState(kHAL_InDisplay | kHAL_SubmittingMask, 0, "EndMaskSubmit")) return;
  mState &= ~UInt32(kHAL_SubmittingMask);
  mpGL->ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  mpGL->StencilFunc(GL_LEQUAL, StencilRef(mMaskDepth), 0xFF);
  mpGL->StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void HAL::PopMask() {
  if (!CheckState(kHAL_InDisplay, 0, "PopMask")) return;
  // A pop without its push is ignored.
  if (mMaskDepth == 0) return;
  const UPInt d = --mMaskDepth;
  const MaskEntry& entry = mMaskStack[d];
  if (entry.pMask && entry.pMask->GetAreaKind() == 1) {
    mCullRect = entry.Cull;
    if (entry.CullValid)
      mState |= kHAL_CullRectNotEmpty;
    else
      mState &= ~UInt32(kHAL_CullRectNotEmpty);
    updateViewport();
  }
  if (d > 0)
    mpGL->StencilFunc(GL_LEQUAL, StencilRef(d), 0xFF);
  else
    mpGL->Disable(GL_STENCIL_TEST);
}

void HAL::drawMaskClearRectangles(const MatrixPoolHandle* areas, UPInt count) {
  RenderEvent* event = GetProfiler(8);
  event->Begin("HAL::drawMaskClearRectangles");
  if (mBinder.SetShader(ShaderType::Solid + ShaderType::Batch)) {
    mBinder.ClearStaged();
    setBatchUnitSquareVertexStream();
    // As many quads per draw as the batched programs' arrays hold (fewer
    // than the stream's 24 on devices with few uniform vectors).
    UPInt perDraw = mMeshCache.GetParams().MaxBatchInstances;
    if (perDraw > GL::MeshCache::kQuadCount) perDraw = GL::MeshCache::kQuadCount;
    if (perDraw == 0) perDraw = 1;
    static const float kMaskColor[4] = {1.0f, 0.0f, 0.0f, 0.5f};  // colour writes are off
    for (UPInt first = 0; first < count; first += perDraw) {
      const UPInt n = count - first < perDraw ? count - first : perDraw;
      for (UPInt i = 0; i < n; ++i) {
        SetMatrix(UniformIndex::mvp, Matrix2D::Identity, areas[first + i], 0, UInt32(i));
        SetUniform(UniformIndex::cxmul, kMaskColor, 4, 0, UInt32(i));
      }
      mBinder.CommitUniforms(UInt32(n));
      drawPrimitive(UInt32(6 * n), UInt32(n));
      ++mStats.DrawCalls;
    }
  }
  event->End();
}

// HAL - blend modes

void HAL::applyBlendModeImpl(UInt32 mode, bool sourcePremultiplied, bool forceSeparateAlpha) {
  if (mode >= kBlendModeCount) mode = 0;
  const UInt8* row = kBlendModeTable[mode];
  GLenum srcColor = kBlendFactors[row[1]];
  if (sourcePremultiplied && srcColor == GL_SRC_ALPHA) srcColor = GL_ONE;
  const GLenum dstColor = kBlendFactors[row[2]];
  if ((mViewport.Flags & kViewport_BlendAlphaSeparately) || forceSeparateAlpha)
    mpGL->BlendFuncSeparate(srcColor, dstColor, kBlendFactors[row[3]], kBlendFactors[row[4]]);
  else
    mpGL->BlendFunc(srcColor, dstColor);
  mpGL->BlendEquation(kBlendEquations[row[0]]);
}

// HAL - clears

void HAL::ClearWindowRect(const RectF& rect, Color color) {
  Render::ViewMatrixSet* set = GetMatrixState();
  if (!set) return;
  // The pixels a quad over rect would cover: the corners through the view
  // matrices to clip space, then onto the GL viewport.
  GLint vp[4];
  GetGLViewport(vp);
  const PointF a = set->ViewUser.Transform(PointF(rect.x1, rect.y1));
  const PointF b = set->ViewUser.Transform(PointF(rect.x2, rect.y2));
  auto toWindow = [](float clip, GLint origin, GLint size) {
    return GLint(lroundf(float(origin) + (clip + 1.0f) * 0.5f * float(size)));
  };
  const GLint xa = toWindow(a.x, vp[0], vp[2]), xb = toWindow(b.x, vp[0], vp[2]);
  const GLint ya = toWindow(a.y, vp[1], vp[3]), yb = toWindow(b.y, vp[1], vp[3]);
  const GLint x = xa < xb ? xa : xb, y = ya < yb ? ya : yb;
  mpGL->Enable(GL_SCISSOR_TEST);
  mpGL->Scissor(x, y, (xa < xb ? xb : xa) - x, (ya < yb ? yb : ya) - y);
  mpGL->ClearColor(color.GetRed() / 255.0f, color.GetGreen() / 255.0f, color.GetBlue() / 255.0f, 1.0f);
  mpGL->Clear(GL_COLOR_BUFFER_BIT);
  RestoreScissor();
}

void HAL::RestoreScissor() {
  if ((mViewport.Flags & kViewport_UseScissor) && !(mState & kHAL_RenderTargetBound)) {
    mpGL->Scissor(mViewport.ScissorLeft, mViewport.BufferHeight - mViewport.ScissorTop - mViewport.ScissorHeight,
                  mViewport.ScissorWidth, mViewport.ScissorHeight);
  } else {
    mpGL->Disable(GL_SCISSOR_TEST);
  }
}

// Drawable-image fills replace every channel, alpha included, whatever
// the blend mode: a clear of the rectangle's pixels. Rows count from the
// viewport's bottom, as the drawable operations draw them and as texture
// read-backs and uploads store them (image row 0 at texture row 0).
void HAL::FillRect(const RectF& rect, Color color) {
  if (!(mState & kHAL_InDisplay)) return;
  GLint vp[4];
  GetGLViewport(vp);
  const GLint x1 = Max<GLint>(GLint(lroundf(rect.x1)), 0), x2 = Min<GLint>(GLint(lroundf(rect.x2)), vp[2]);
  const GLint y1 = Max<GLint>(GLint(lroundf(rect.y1)), 0), y2 = Min<GLint>(GLint(lroundf(rect.y2)), vp[3]);
  if (x1 >= x2 || y1 >= y2) return;
  mpGL->Enable(GL_SCISSOR_TEST);
  mpGL->Scissor(vp[0] + x1, vp[1] + y1, x2 - x1, y2 - y1);
  mpGL->ClearColor(color.GetRed() / 255.0f, color.GetGreen() / 255.0f, color.GetBlue() / 255.0f,
                   color.GetAlpha() / 255.0f);
  mpGL->Clear(GL_COLOR_BUFFER_BIT);
  RestoreScissor();
}

void HAL::clearSolidRectangle(const RectI& rect, Color color) {
  Render::ViewMatrixSet* set = GetMatrixState();
  if (!set) return;
  // glClear ignores the stencil, so under a mask the quad draws instead.
  if (color.GetAlpha() == 255 && !(mViewport.Flags & (kViewport_StereoSplitH | kViewport_StereoSplitV)) &&
      mMaskDepth == 0) {
    ClearWindowRect(RectF(float(rect.x1), float(rect.y1), float(rect.x2), float(rect.y2)), color);
    return;
  }
  if (!mBinder.SetShader(ShaderType::Solid)) return;
  mBinder.ClearStaged();
  Matrix2D m(float(rect.x2 - rect.x1), 0, 0, float(rect.y2 - rect.y1), float(rect.x1), float(rect.y1));
  m.SetProduct(set->ViewUser, m);
  SetUniform(UniformIndex::mvp, &m.M[0][0], 8, 0, 0);
  const float rgba[4] = {color.GetRed() / 255.0f, color.GetGreen() / 255.0f, color.GetBlue() / 255.0f,
                         color.GetAlpha() / 255.0f};
  SetUniform(UniformIndex::cxmul, rgba, 4, 0, 0);
  mBinder.CommitUniforms(1);
  setBatchUnitSquareVertexStream();
  drawPrimitive(6, 1);
  ++mStats.DrawCalls;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
