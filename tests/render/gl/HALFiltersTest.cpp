// Filters on the GL HAL over the headless driver: an object drawn between
// PushFilters and PopFilters (its content a scissored clear in the pushed
// target) read back from the window, against a CPU box blur and against
// the generated passes of a device without fragment loops; its placement
// and the direction of shadow offsets; the cached results; masks switched
// off around the off-screen passes; and the objects no temporary target
// can be made for, drawn unfiltered.
#include "render/gl/HAL.h"
#include "render/gl/RenderTargetData.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Content and window share this layout: the object's bounds are a 32 x 32
// square at (16, 16) of the 64 x 64 window.
constexpr SInt32 kObject = 32;
constexpr float kX = 16, kY = 16;

class HALFiltersTest : public GlFixture {
 protected:
  void SetUp() override {
    GlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mRecorder = new RecordingGL(mGL);
    mPool = HeapNew<MatrixPool>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
  }
  void TearDown() override {
    mPrims.clear();
    if (mHal) mHal->Release();
    mHal = nullptr;
    HeapDelete(mPool);
    delete mRecorder;
    GlFixture::TearDown();
  }
  bool Init(bool noLoops = false, TargetBufferPool* pool = nullptr) {
    mHal = HAL::Create(nullptr);
    mHal->SetFunctions(mRecorder->GetTable());
    HALInitParams params;
    params.pTargetPool = pool;
    if (!mHal->InitCaps(params)) return false;
    if (noLoops) mHal->GetShaderManager().SetCaps(mHal->GetShaderManager().GetCaps() | ShaderCaps_NoLoops);
    return true;
  }
  // Frame, scene and display over the window cleared to transparent black.
  void Begin() {
    Clear(0, 0, 0, 0);
    ASSERT_TRUE(mHal->BeginFrame());
    ASSERT_TRUE(mHal->BeginScene());
    HALViewport vp;
    vp.BufferWidth = vp.Width = kWidth;
    vp.BufferHeight = vp.Height = kHeight;
    ASSERT_TRUE(mHal->beginDisplay(Color(), vp));
  }
  void End() {
    EXPECT_TRUE(mHal->endDisplay());
    EXPECT_TRUE(mHal->EndScene());
    EXPECT_TRUE(mHal->EndFrame());
  }
  FilterPrimitive* Prim(std::vector<Filter*> filters, const Cxform& cx = Cxform()) {
    Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr));
    for (Filter* f : filters) {
      set->AddFilter(f);
      f->Release();
    }
    MatrixPoolHandle bounds =
        MatrixPool::CreateHandle2D(mPool, Matrix2D(float(kObject), 0, 0, float(kObject), kX, kY), kMatrixPool_HasCxform);
    bounds.SetCxform(cx);
    Ptr<FilterPrimitive> prim = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(Memory::GetGlobalHeap(), bounds, set.Get()));
    mPrims.push_back(prim);
    return prim.Get();
  }
  // Opaque white over rect of the object (top-down pixels) in the bound
  // target, whose height is kObject: a scissored clear.
  void Content(SInt32 x, SInt32 y, SInt32 w, SInt32 h, float r = 1, float g = 1, float b = 1) {
    mGL.Enable(GL_SCISSOR_TEST);
    mGL.Scissor(x, kObject - y - h, w, h);
    mGL.ClearColor(r, g, b, 1);
    mGL.Clear(GL_COLOR_BUFFER_BIT);
    mGL.Disable(GL_SCISSOR_TEST);
  }
  // The object with filters drawn with a white square of side 12 at
  // (10, 10) of its bounds; the window's pixels, top-down.
  std::vector<Rgba> Render(FilterPrimitive* prim) {
    Begin();
    mHal->PushFilters(prim);
    Content(10, 10, 12, 12);
    mHal->PopFilters();
    End();
    return Window();
  }
  std::vector<Rgba> Window() const {
    std::vector<GLubyte> bytes(4 * kWidth * kHeight);
    mGL.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<Rgba> out(kWidth * kHeight);
    for (SInt32 y = 0; y < kHeight; ++y)
      for (SInt32 x = 0; x < kWidth; ++x) {
        const GLubyte* p = &bytes[4 * ((kHeight - 1 - y) * kWidth + x)];
        out[y * kWidth + x] = Rgba{p[0], p[1], p[2], p[3]};
      }
    return out;
  }
  static Filter* Blur(float blurTwips, UInt32 passes = 1) {
    BlurFilter* f = new (Memory::GetGlobalHeap()) BlurFilter();
    f->BlurX = f->BlurY = blurTwips;
    f->Passes = passes;
    return f;
  }
  static Filter* Shadow(float blurTwips, float dx, float dy, UInt32 color, UInt32 modes = 0) {
    ShadowFilter* f = new (Memory::GetGlobalHeap()) ShadowFilter();
    f->TypeAndMode = kFilter_Shadow | modes;
    f->BlurX = f->BlurY = blurTwips;
    f->OffsetX = dx;
    f->OffsetY = dy;
    f->Color = color;
    return f;
  }
  // Pixels differing by more than tolerance in a channel.
  static int Differences(const std::vector<Rgba>& a, const std::vector<Rgba>& b, int tolerance) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const Rgba& p = a[i];
      const Rgba& q = b[i];
      if (std::abs(p.R - q.R) > tolerance || std::abs(p.G - q.G) > tolerance || std::abs(p.B - q.B) > tolerance ||
          std::abs(p.A - q.A) > tolerance)
        ++n;
    }
    return n;
  }

  RecordingGL* mRecorder = nullptr;
  MatrixPool* mPool = nullptr;
  HAL* mHal = nullptr;
  std::vector<Ptr<FilterPrimitive>> mPrims;
};

// The square blurred by an n x n box on the CPU, premultiplied white over
// transparent black, placed in the window.
std::vector<Rgba> BoxBlurred(int n) {
  std::vector<Rgba> out(64 * 64, Rgba{0, 0, 0, 0});
  const int r = n / 2;
  for (int y = 0; y < kObject; ++y)
    for (int x = 0; x < kObject; ++x) {
      int covered = 0;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
          const int sx = x + i, sy = y + j;
          covered += sx >= 10 && sx < 22 && sy >= 10 && sy < 22;
        }
      const int v = int(std::lround(255.0 * covered / (n * n)));
      out[(y + 16) * 64 + (x + 16)] = Rgba{v, v, v, v};
    }
  return out;
}

TEST_F(HALFiltersTest, BlurMatchesBoxBlurOnTheCpu) {
  ASSERT_TRUE(Init());
  const std::vector<Rgba> got = Render(Prim({Blur(180)}));
  EXPECT_EQ(Differences(got, BoxBlurred(9), 2), 0);
  EXPECT_EQ(got[(16 + 16) * 64 + 32], (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(got[(16 + 5) * 64 + 32].A, 0);
}

TEST_F(HALFiltersTest, GeneratedPassesMatchThePrecompiledOnes) {
  struct Case {
    const char* what;
    std::vector<Filter*> (*make)();
  } cases[] = {
      {"blur 9", [] { return std::vector<Filter*>{Blur(180)}; }},
      {"blur 3 twice", [] { return std::vector<Filter*>{Blur(60, 2)}; }},
      {"shadow 3 offset", [] { return std::vector<Filter*>{Shadow(60, 40, 20, 0xFF0000FFu)}; }},
      {"shadow knockout", [] { return std::vector<Filter*>{Shadow(40, 20, 60, 0x80FF0000u, kFilterMode_Knockout)}; }},
      {"blur then shadow", [] { return std::vector<Filter*>{Blur(60), Shadow(20, 0, 40, 0xFF00FF00u)}; }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Init(false));
    const std::vector<Rgba> precompiled = Render(Prim(c.make()));
    mHal->Release();
    ASSERT_TRUE(Init(true));
    const std::vector<Rgba> generated = Render(Prim(c.make()));
    mHal->Release();
    mHal = nullptr;
    EXPECT_EQ(Differences(precompiled, generated, 2), 0) << c.what;
    EXPECT_NE(Differences(precompiled, std::vector<Rgba>(64 * 64, Rgba{0, 0, 0, 0}), 0), 0) << c.what;
  }
}

TEST_F(HALFiltersTest, ObjectLandsWhereItWasDrawnAndShadowsFollowTheirOffset) {
  ASSERT_TRUE(Init());
  // No blur: a copy of the content. White only in the top-left quadrant.
  Begin();
  mHal->PushFilters(Prim({Blur(0)}));
  Content(0, 0, 16, 16);
  mHal->PopFilters();
  End();
  EXPECT_EQ(ReadPixel(16 + 2, 16 + 2), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadPixel(16 + 29, 16 + 29).A, 0);
  EXPECT_EQ(ReadPixel(16 + 29, 16 + 2).A, 0);

  // A hard red shadow 4 pixels right and 8 down, object hidden.
  Begin();
  mHal->PushFilters(Prim({Shadow(0, 80, 160, 0xFFFF0000u, kFilterMode_HideObject)}));
  Content(4, 4, 8, 8);
  mHal->PopFilters();
  End();
  EXPECT_EQ(ReadPixel(16 + 4 + 4, 16 + 4 + 8), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(16 + 11 + 4, 16 + 11 + 8), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(16 + 5, 16 + 5).A, 0);  // hidden object, no shadow there
}

TEST_F(HALFiltersTest, SecondFilterStartsFromTheFirstsResult) {
  ASSERT_TRUE(Init());
  // Red into green, the rest kept; after a copy of the content.
  ColorMatrixFilter* matrix = new (Memory::GetGlobalHeap()) ColorMatrixFilter();
  for (float& m : matrix->Matrix) m = 0;
  matrix->Matrix[4] = 1;   // green from red
  matrix->Matrix[15] = 1;  // alpha kept
  Begin();
  mHal->PushFilters(Prim({Blur(0), matrix}));
  Content(4, 4, 8, 8, 1, 0, 0);
  mRecorder->ClearCalls();
  mHal->PopFilters();
  End();
  EXPECT_EQ(ReadPixel(16 + 6, 16 + 6), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(16 + 20, 16 + 20).A, 0);
  // One pass per filter: the copy between targets, the matrix composited.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawArrays), 2u);
}

TEST_F(HALFiltersTest, CachedResultDrawsOneQuad) {
  ASSERT_TRUE(Init());
  FilterPrimitive* prim = Prim({Blur(0)});
  Begin();
  mHal->PushFilters(prim);
  Content(0, 0, 16, 16);
  mHal->PopFilters();
  End();
  // Drawn once more from the first stage of the cache, into the second.
  Begin();
  mHal->PushFilters(prim);
  mHal->PopFilters();
  End();
  ASSERT_EQ(prim->GetCacheState(), 2u);

  mRecorder->ClearCalls();
  Begin();
  mHal->PushFilters(prim);
  // Nothing is drawn into a target: the cached result stands for it.
  EXPECT_EQ(mHal->GetRenderTargetDepth(), 1u);
  mHal->PopFilters();
  End();
  const std::vector<RecordingGL::Call> draws = mRecorder->CallsOf(FunctionId::DrawArrays);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].Args[2], 6u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::BindFramebuffer), 0u);
  EXPECT_EQ(ReadPixel(16 + 2, 16 + 2), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadPixel(16 + 29, 16 + 29).A, 0);
}

TEST_F(HALFiltersTest, LastPassCachedRedrawsOnlyThatPass) {
  ASSERT_TRUE(Init());
  // Before the last pass: the source of that pass and the object.
  FilterPrimitive* prim = Prim({Shadow(60, 40, 40, 0xFF0000FFu)});
  Begin();
  mHal->PushFilters(prim);
  Content(10, 10, 12, 12);
  mHal->PopFilters();
  End();
  ASSERT_EQ(prim->GetCacheState(), 1u);
  const std::vector<Rgba> first = Window();

  mRecorder->ClearCalls();
  Begin();
  mHal->PushFilters(prim);
  mHal->PopFilters();
  End();
  EXPECT_EQ(prim->GetCacheState(), 2u);
  // The last pass into a target, then the cached quad.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawArrays), 2u);
  EXPECT_EQ(Differences(Window(), first, 1), 0);
}

TEST_F(HALFiltersTest, FullBevelWithKnockoutUsesItsProgram) {
  ASSERT_TRUE(Init());
  BevelFilter* bevel = new (Memory::GetGlobalHeap()) BevelFilter();
  bevel->TypeAndMode = kFilter_Bevel | kFilterMode_OnTop | kFilterMode_Knockout;
  bevel->BlurX = bevel->BlurY = 60;
  bevel->OffsetX = bevel->OffsetY = 40;
  bevel->Color = 0xFF000000u;
  bevel->Color2 = 0xFFFFFFFFu;
  ShaderProgram* program = mHal->GetShaderManager().GetStaticShader(ShaderType::BevelOnly);
  ASSERT_NE(program, nullptr);
  Render(Prim({bevel}));
  bool used = false;
  for (const RecordingGL::Call& c : mRecorder->CallsOf(FunctionId::UseProgram)) used |= c.Args[0] == program->Program;
  EXPECT_TRUE(used);
}

TEST_F(HALFiltersTest, BlurInsideMaskSwitchesStencilOffAndOnAgain) {
  ASSERT_TRUE(Init());
  Ptr<MaskPrimitive> mask = Ptr<MaskPrimitive>::Adopt(HeapNew<MaskPrimitive>(Memory::GetGlobalHeap()));
  Begin();
  mHal->PushMask_BeginSubmit(mask.Get());
  mHal->EndMaskSubmit();
  mRecorder->ClearCalls();
  mHal->PushFilters(Prim({Blur(60)}));
  Content(10, 10, 12, 12);
  mHal->PopFilters();
  mHal->PopMask();
  End();
  // Off before the object's target is bound, on before the composite.
  SInt64 off = -1, firstBind = -1, on = -1, lastDraw = -1;
  const std::vector<RecordingGL::Call>& calls = mRecorder->GetCalls();
  for (size_t i = 0; i < calls.size(); ++i) {
    const RecordingGL::Call& c = calls[i];
    if (c.Id == FunctionId::Disable && c.Args[0] == GL_STENCIL_TEST && off < 0) off = SInt64(i);
    if (c.Id == FunctionId::BindFramebuffer && firstBind < 0) firstBind = SInt64(i);
    if (c.Id == FunctionId::Enable && c.Args[0] == GL_STENCIL_TEST) on = SInt64(i);
    if (c.Id == FunctionId::DrawArrays) lastDraw = SInt64(i);
  }
  ASSERT_GE(off, 0);
  ASSERT_GE(on, 0);
  EXPECT_LT(off, firstBind);
  EXPECT_GT(on, firstBind);
  EXPECT_LT(on, lastDraw);
}

TEST_F(HALFiltersTest, WithoutTemporaryTargetTheObjectDrawsUnfiltered) {
  // A pool that keeps no temporary targets.
  Ptr<TargetBufferPool> pool = Ptr<TargetBufferPool>::Adopt(HeapNew<TargetBufferPool>(Memory::GetGlobalHeap(), 0u, 0, 0u));
  ASSERT_TRUE(Init(false, pool.Get()));
  FilterPrimitive* prim = Prim({Blur(180)});
  Begin();
  const UPInt depth = mHal->GetRenderTargetDepth();
  mHal->PushFilters(prim);
  EXPECT_EQ(mHal->GetRenderTargetDepth(), depth);
  mHal->PopFilters();
  EXPECT_EQ(mHal->GetRenderTargetDepth(), depth);
  End();
  EXPECT_EQ(prim->GetCacheState(), 0u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawArrays), 0u);
}

TEST_F(HALFiltersTest, TargetSizeIsClampedToTheDevice) {
  ASSERT_TRUE(Init());
  GLint maxSize = 0;
  mGL.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  MatrixPoolHandle bounds = MatrixPool::CreateHandle2D(mPool, Matrix2D(1e9f, 0, 0, std::nanf(""), 0, 0));
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, nullptr));
  Ptr<FilterPrimitive> prim = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(Memory::GetGlobalHeap(), bounds, set.Get()));
  Begin();
  mHal->PushFilters(prim.Get());
  ASSERT_EQ(mHal->GetRenderTargetDepth(), 2u);
  UInt32 widest = 0, tallest = 0;
  for (UPInt i = 0; i < mHal->GetTargetPool()->GetTargetCount(); ++i) {
    const RenderTarget* t = mHal->GetTargetPool()->GetTarget(i);
    if (t->GetKind() != kRT_Temporary) continue;
    widest = std::max(widest, t->GetRect().Width() > 0 ? UInt32(t->GetRect().Width()) : 0u);
    tallest = std::max(tallest, UInt32(t->GetRect().Height()));
  }
  EXPECT_EQ(widest, UInt32(maxSize));
  EXPECT_EQ(tallest, 1u);
  mHal->PopFilters();
  End();
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
