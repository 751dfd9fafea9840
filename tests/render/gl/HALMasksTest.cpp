// Stencil masks, blend modes and solid clears of the GL HAL on the
// headless fixture: what is clipped is read back; GL calls the blend table
// and the clears make are recorded.
#include "tests/render/gl/HALFixture.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

using HALMasksTest = HALFixture;

// Colours are packed as alpha, red, green, blue from the top byte down.
const UInt32 kOpaqueRed = 0xFFFF0000u;

// The two masks overlap in x 24 to 40 and y 8 to 48. The red points lie inside that area, and each
// blue point is outside at least one of the masks.
TEST_F(HALMasksTest, NestedMasksClipToTheirIntersection) {
  ASSERT_TRUE(InitHAL());
  Begin();
  PushMask(Mask({RectF(0, 0, 40, 64)}));
  PushMask(Mask({RectF(24, 8, 64, 48)}));
  EXPECT_EQ(mHal->GetMaskDepth(), 2u);
  Draw(SolidRect(kOpaqueRed, RectF(0, 0, 64, 64)));
  mHal->PopMask();
  mHal->PopMask();
  End();
  struct Case {
    SInt32 x, y;
    Rgba expected;
  } cases[] = {{30, 20, kRed}, {26, 10, kRed}, {38, 46, kRed},  {10, 20, kBlue},
               {50, 20, kBlue}, {30, 4, kBlue}, {30, 52, kBlue}, {10, 60, kBlue}};
  for (const Case& c : cases) EXPECT_EQ(ReadPixel(c.x, c.y), c.expected) << c.x << ", " << c.y;
  // Counts the two submissions; the pops add nothing.
  EXPECT_EQ(mHal->GetStats().Masks, 2u);
}

TEST_F(HALMasksTest, SiblingMasksDoNotShowThroughEachOther) {
  // Siblings inside an outer mask (depth 1) and at the top level: content
  // under the second sibling appears only where that sibling is.
  for (bool nested : {true, false}) {
    ASSERT_TRUE(InitHAL());
    Begin();
    if (nested) PushMask(Mask({RectF(0, 0, 64, 64)}));
    const RectF both(0, 0, 64, 32);
    PushMask(Mask({both}));  // the siblings' areas cover all their content
    Draw(SolidRect(0xFF00FF00u, RectF(0, 0, 32, 32)));
    mHal->PopMask();
    // The second sibling's shape is the right half only.
    mHal->PushMask_BeginSubmit(Mask({both}));
    // The mask's area is the full width but its shape only the right half. Stencil values left by
    // the first sibling would let red through on the left.
    Draw(SolidRect(0xFFFFFFFFu, RectF(32, 0, 64, 32)));
    mHal->EndMaskSubmit();
    Draw(SolidRect(kOpaqueRed, both));
    mHal->PopMask();
    if (nested) mHal->PopMask();
    End();
    // The left half keeps the first sibling's green, since the red rectangle is clipped there.
    EXPECT_EQ(ReadPixel(10, 10), (Rgba{0, 255, 0, 255})) << nested;
    EXPECT_EQ(ReadPixel(40, 10), kRed) << nested;
    ReleaseHAL();
  }
}

TEST_F(HALMasksTest, BoundedMaskOutsideTheCullRectangleDrawsNothingUntilPopped) {
  ASSERT_TRUE(InitHAL());
  Begin();
  // Saved so that the pop can be shown to restore exactly the earlier rectangle.
  const RectI cull = mHal->GetCullRect();
  PushMask(Mask({RectF(80, 80, 100, 100)}, 1));
  // The bounding area starts at 80, beyond the display, so its intersection with the cull
  // rectangle is empty and the state flag is cleared.
  EXPECT_EQ(mHal->GetState() & kHAL_CullRectNotEmpty, 0u);
  Draw(SolidRect(kOpaqueRed, RectF(0, 0, 64, 64)));
  mHal->PopMask();
  EXPECT_EQ(mHal->GetCullRect(), cull);
  EXPECT_NE(mHal->GetState() & kHAL_CullRectNotEmpty, 0u);
  EXPECT_EQ(ReadPixel(32, 32), kBlue);
  // Shows that drawing works again after the pop, and not merely that the flag is back.
  Draw(SolidRect(kOpaqueRed, RectF(0, 0, 8, 8)));
  End();
  EXPECT_EQ(ReadPixel(4, 4), kRed);
}

TEST_F(HALMasksTest, BoundedMaskNarrowsTheCullRectangle) {
  ASSERT_TRUE(InitHAL());
  Begin();
  PushMask(Mask({RectF(16, 8, 48, 40)}, 1));
  // With kind 1 the first area bounds the mask, so the cull rectangle shrinks to exactly that
  // area.
  EXPECT_EQ(mHal->GetCullRect(), RectI(16, 8, 48, 40));
  Draw(SolidRect(kOpaqueRed, RectF(0, 0, 64, 64)));
  mHal->PopMask();
  End();
  // The samples sit one or two pixels either side of the edges at 16, 8, 48 and 40.
  EXPECT_EQ(ReadPixel(17, 9), kRed);
  EXPECT_EQ(ReadPixel(46, 38), kRed);
  EXPECT_EQ(ReadPixel(14, 20), kBlue);
  EXPECT_EQ(ReadPixel(30, 42), kBlue);
}

TEST_F(HALMasksTest, UnmatchedPopIsIgnoredAndLevelsPast255AddNoClipping) {
  ASSERT_TRUE(InitHAL());
  Begin();
  // Popping with no mask pushed must leave the depth at 0 rather than wrap the unsigned count.
  mHal->PopMask();
  EXPECT_EQ(mHal->GetMaskDepth(), 0u);
  PushMask(Mask({RectF(0, 0, 32, 64)}));
  MaskPrimitive* everything = Mask({RectF(0, 0, 64, 64)});
  // Adds 299 levels with one mask object, which brings the depth to 300; the narrow mask below
  // makes it 301.
  for (int i = 1; i < 300; ++i) PushMask(everything);
  // The stencil counts no further than 255: a level past it clips nothing.
  PushMask(Mask({RectF(0, 0, 64, 8)}));
  EXPECT_EQ(mHal->GetMaskDepth(), 301u);
  Draw(SolidRect(kOpaqueRed, RectF(0, 0, 64, 64)));
  // (10, 40) is outside the last mask but still red, because that level is past 255. (50, 4) is
  // inside the last mask yet blue, because the first level still clips at x = 32.
  EXPECT_EQ(ReadPixel(10, 40), kRed);
  EXPECT_EQ(ReadPixel(10, 4), kRed);
  EXPECT_EQ(ReadPixel(50, 40), kBlue);
  EXPECT_EQ(ReadPixel(50, 4), kBlue);
  // The depth goes on counting past 255, so every push needs its own pop. The stencil test is off
  // again only once all 301 are gone.
  for (int i = 0; i < 301; ++i) mHal->PopMask();
  EXPECT_EQ(mHal->GetMaskDepth(), 0u);
  EXPECT_FALSE(mGL.IsEnabled(GL_STENCIL_TEST));
  mHal->PopMask();
  End();
}

TEST_F(HALMasksTest, MaskOperationsOutsideADisplayPassChangeNothing) {
  ASSERT_TRUE(InitHAL());
  mHal->SetOutOfOrderExpected(true);
  // Forgets the GL calls made by InitHAL, so that the count below covers the mask operations
  // alone.
  mRecorder->ClearCalls();
  // No Begin came before, so there is no display to mask. The HAL is called directly because the
  // PushMask helper would also draw shapes.
  mHal->PushMask_BeginSubmit(Mask({RectF(0, 0, 8, 8)}));
  mHal->EndMaskSubmit();
  mHal->PopMask();
  EXPECT_EQ(mRecorder->GetCalls().size(), 0u);
  EXPECT_EQ(mHal->GetMaskDepth(), 0u);
}

// Each area takes 6 vertices. The 30 areas are split as 24 + 6 in the first case and as 12 + 12 +
// 6 with 128 uniform vectors, since fewer matrices then fit in one draw.
TEST_F(HALMasksTest, MaskAreasAreDrawnInBatchesWithQuadQReadingSlotQ) {
  struct Case {
    GLint vectors;
    std::vector<UInt64> vertexCounts;
  } cases[] = {{-1, {6 * 24, 6 * 6}}, {128, {6 * 12, 6 * 12, 6 * 6}}};
  for (const Case& c : cases) {
    // Faked before InitHAL, so that the new HAL works with this limit from its start.
    mRecorder->FakeMaxVertexUniformVectors(c.vectors);
    ASSERT_TRUE(InitHAL());
    // 30 squares of 4 x 4 on a grid of 6 x 5, each drawn where its own
    // matrix puts it.
    std::vector<MatrixPoolHandle> areas;
    // Square q = 7 falls in column 1, row 1, and covers (10, 10) to (14, 14).
    for (int q = 0; q < 30; ++q) areas.push_back(Area(RectF(q % 6 * 10, q / 6 * 10, q % 6 * 10 + 4, q / 6 * 10 + 4)));
    Begin();
    // With blending off, the mask colour reaches the framebuffer unchanged, including its alpha of
    // 128.
    mGL.Disable(GL_BLEND);
    mRecorder->ClearCalls();
    mHal->drawMaskClearRectangles(areas.data(), areas.size());
    auto draws = mRecorder->CallsOf(FunctionId::DrawArrays);
    ASSERT_EQ(draws.size(), c.vertexCounts.size()) << c.vectors;
    // Argument 2 of glDrawArrays is the vertex count.
    for (UPInt k = 0; k < draws.size(); ++k) EXPECT_EQ(draws[k].Args[2], c.vertexCounts[k]) << c.vectors;
    End();
    const Rgba maskColor = {255, 0, 0, 128};
    for (int q = 0; q < 30; ++q) {
      const SInt32 x = q % 6 * 10, y = q / 6 * 10;
      // Offset 1 is inside the 4-pixel square and offset 6 in the gap after it. A quad that read
      // another quad's matrix would leave its own square blue.
      EXPECT_EQ(ReadPixel(x + 1, y + 1), maskColor) << q << " with " << c.vectors;
      EXPECT_EQ(ReadPixel(x + 6, y + 6), (Rgba{0, 0, 255, 255})) << q << " with " << c.vectors;
    }
    ReleaseHAL();
  }
}

TEST_F(HALMasksTest, EachBlendModeSetsItsTableRow) {
  ASSERT_TRUE(InitHAL());
  Begin();
  const UInt64 zero = GL_ZERO, one = GL_ONE, sa = GL_SRC_ALPHA, isa = GL_ONE_MINUS_SRC_ALPHA, dc = GL_DST_COLOR,
               idc = GL_ONE_MINUS_DST_COLOR, add = GL_FUNC_ADD, rsub = GL_FUNC_REVERSE_SUBTRACT;
  // The factors follow the argument order of glBlendFuncSeparate, so each field can be compared
  // with the argument at its place.
  struct Row {
    UInt64 equation, srcColor, dstColor, srcAlpha, dstAlpha;
  } rows[18] = {
      {add, sa, isa, one, isa},   {add, sa, isa, one, isa},   {add, sa, isa, one, isa},  {add, dc, isa, sa, isa},
      {add, idc, one, one, isa},  {add, sa, one, sa, one},    {add, sa, one, sa, one},   {add, sa, isa, one, isa},
      {add, sa, one, zero, one},  {rsub, sa, one, zero, one}, {add, idc, isa, sa, isa},  {add, zero, zero, one, one},
      {add, zero, zero, one, one}, {add, sa, isa, one, isa},  {add, sa, isa, one, isa},  {add, one, zero, zero, one},
      {add, one, zero, one, zero}, {add, one, one, one, one},
  };
  for (UInt32 mode = 0; mode < 18; ++mode) {
    const Row& r = rows[mode];
    for (bool separate : {false, true}) {
      // Cleared for every combination, so that the counts of one below refer to a single
      // applyBlendMode call.
      mRecorder->ClearCalls();
      mHal->applyBlendMode(mode, false, separate);
      auto equations = mRecorder->CallsOf(FunctionId::BlendEquation);
      ASSERT_EQ(equations.size(), 1u);
      EXPECT_EQ(equations[0].Args[0], r.equation) << mode;
      if (separate) {
        auto calls = mRecorder->CallsOf(FunctionId::BlendFuncSeparate);
        ASSERT_EQ(calls.size(), 1u) << mode;
        EXPECT_EQ(calls[0].Args[0], r.srcColor) << mode;
        EXPECT_EQ(calls[0].Args[1], r.dstColor) << mode;
        EXPECT_EQ(calls[0].Args[2], r.srcAlpha) << mode;
        EXPECT_EQ(calls[0].Args[3], r.dstAlpha) << mode;
      } else {
        // Without separate alpha, only the two colour factors of the row are passed.
        auto calls = mRecorder->CallsOf(FunctionId::BlendFunc);
        ASSERT_EQ(calls.size(), 1u) << mode;
        EXPECT_EQ(calls[0].Args[0], r.srcColor) << mode;
        EXPECT_EQ(calls[0].Args[1], r.dstColor) << mode;
      }
    }
  }
  // Premultiplied sources take GL_ONE where the table says GL_SRC_ALPHA.
  mRecorder->ClearCalls();
  // Row 9 has GL_SRC_ALPHA and GL_ONE with reverse subtract. Only the source factor changes for a
  // premultiplied source; the equation stays.
  mHal->applyBlendMode(9, true, false);
  auto calls = mRecorder->CallsOf(FunctionId::BlendFunc);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Args[0], one);
  EXPECT_EQ(calls[0].Args[1], one);
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::BlendEquation)[0].Args[0], rsub);
  mRecorder->ClearCalls();
  mHal->applyBlendMode(40, false, false);  // past the table: mode 0
  EXPECT_EQ(mHal->GetBlendMode(), 0u);
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::BlendFunc)[0].Args[0], sa);
  End();
}

TEST_F(HALMasksTest, BlendModesComposeAsTheirFormulas) {
  // Source (0.8, 0.6, 0.2) at alpha 128 over the opaque destination
  // (0.2, 0.4, 0.6); colours in 0..1, alpha a.
  const float src[3] = {0.8f, 0.6f, 0.2f}, dst[3] = {0.2f, 0.4f, 0.6f};
  // For "normal", red comes to 0.8 * 0.502 + 0.2 * 0.498 = 0.501, or about 128 of 255.
  const float a = 128 / 255.0f;
  struct Case {
    UInt32 mode;
    const char* name;
    float (*formula)(float s, float d, float a);
  } cases[] = {
      {1, "normal", [](float s, float d, float a) { return s * a + d * (1 - a); }},
      {3, "multiply", [](float s, float d, float a) { return s * a * d + d * (1 - a); }},
      {4, "screen", [](float s, float d, float a) { return s * a * (1 - d) + d; }},
      {8, "add", [](float s, float d, float a) { return s * a + d; }},
      {9, "subtract", [](float s, float d, float a) { return d - s * a; }},
  };
  ASSERT_TRUE(InitHAL());
  for (const Case& c : cases) {
    Begin();
    // 51, 102 and 153 out of 255 are the 0.2, 0.4 and 0.6 of dst.
    mHal->clearSolidRectangle(RectI(0, 0, kWidth, kHeight), Color(51, 102, 153, 255));
    mHal->applyBlendMode(c.mode, false, false);
    // 0x80CC9933 is alpha 128 with 204, 153, 51, which are the 0.8, 0.6 and 0.2 of src.
    Draw(SolidRect(0x80CC9933u, RectF(8, 8, 40, 40)));
    // Back to mode 0, so that no case hands its blend mode on to the next.
    mHal->applyBlendMode(0, false, false);
    End();
    const Rgba p = ReadPixel(20, 20);
    const int got[3] = {p.R, p.G, p.B};
    for (int k = 0; k < 3; ++k) {
      float want = c.formula(src[k], dst[k], a);
      // The framebuffer holds only 0 to 1. Subtracting red gives 0.2 - 0.4 = -0.2, which is stored
      // as 0.
      want = want < 0 ? 0 : want > 1 ? 1 : want;
      // The tolerance allows for rounding to 8 bits.
      EXPECT_NEAR(got[k], want * 255.0f, 1.5f) << c.name << " channel " << k;
    }
    // A point outside the rectangle keeps the destination colour.
    EXPECT_EQ(ReadPixel(50, 50), (Rgba{51, 102, 153, 255})) << c.name;
  }
}

TEST_F(HALMasksTest, OpaqueClearIsAScissoredGlClearOfTheQuadsPixels) {
  ASSERT_TRUE(InitHAL());
  Begin();
  mRecorder->ClearCalls();
  mHal->clearSolidRectangle(RectI(8, 4, 24, 40), Color(0, 255, 0, 255));
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawArrays), 0u);
  // The rectangle's edges become an origin and a size: width 24 - 8 = 16 and height 40 - 4 = 36.
  auto scissors = mRecorder->CallsOf(FunctionId::Scissor);
  ASSERT_EQ(scissors.size(), 1u);
  EXPECT_EQ(scissors[0].Args[0], 8u);
  EXPECT_EQ(scissors[0].Args[1], UInt64(kHeight - 40));  // GL counts rows from the bottom
  EXPECT_EQ(scissors[0].Args[2], 16u);
  EXPECT_EQ(scissors[0].Args[3], 36u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::Clear), 1u);
  EXPECT_FALSE(mGL.IsEnabled(GL_SCISSOR_TEST));  // restored
  // The same rectangle not quite opaque is a quad over the same pixels.
  mHal->clearSolidRectangle(RectI(32, 4, 48, 40), Color(255, 0, 0, 254));
  End();
  // The samples are the corner pixels just inside and the ones just outside. Right and bottom
  // edges are exclusive: x = 23 is filled and x = 24 is not. The result (255, 0, 0, 254) has no
  // blue in it, so the quad replaces the background instead of blending with it.
  struct Case {
    SInt32 x, y;
    Rgba expected;
  } cases[] = {{8, 4, {0, 255, 0, 255}},  {23, 39, {0, 255, 0, 255}}, {7, 20, kBlue},  {24, 20, kBlue},
               {16, 3, kBlue},            {16, 40, kBlue},            {32, 4, {255, 0, 0, 254}},
               {47, 39, {255, 0, 0, 254}}, {31, 20, kBlue},          {48, 20, kBlue}, {40, 40, kBlue}};
  for (const Case& c : cases) EXPECT_EQ(ReadPixel(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST_F(HALMasksTest, TranslucentClearDrawsAQuadWithItsColour) {
  ASSERT_TRUE(InitHAL());
  Begin();
  mRecorder->ClearCalls();
  mHal->clearSolidRectangle(RectI(0, 0, 16, 16), Color(51, 102, 153, 128));
  // An alpha below 255 takes the quad path: one draw of two triangles and no glClear.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::Clear), 0u);
  auto draws = mRecorder->CallsOf(FunctionId::DrawArrays);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].Args[2], 6u);
  const ShaderProgram* program = mHal->GetBinder().GetCurrent();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->ProgramIndex, ShaderTables::IndexOfType(ShaderType::Solid));
  GLfloat cxmul[4] = {0, 0, 0, 0};
  // Reads the value held by the GL program itself, so it checks what the shader will use.
  mGL.GetUniformfv(program->Program, program->UniformLocations[UniformIndex::cxmul], cxmul);
  // The colour arrives as 51 / 255 = 0.2 and so on, not multiplied by its alpha of 128 / 255 =
  // 0.50196.
  EXPECT_FLOAT_EQ(cxmul[0], 0.2f);
  EXPECT_FLOAT_EQ(cxmul[1], 0.4f);
  EXPECT_FLOAT_EQ(cxmul[2], 0.6f);
  EXPECT_NEAR(cxmul[3], 0.50196f, 1e-5f);
  End();
}

TEST_F(HALMasksTest, ClearInsideATargetCoversTheSameRowsAsItsQuad) {
  ASSERT_TRUE(InitHAL());
  Begin();
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(32, 32), false);
  ASSERT_NE(target, nullptr);
  mHal->PushRenderTarget(RectF(0, 0, 32, 32), target, 0);
  // The opaque clear goes through glClear and the one with alpha 254 through a quad; x = 2 samples
  // the first and x = 18 the second.
  mHal->clearSolidRectangle(RectI(0, 0, 8, 4), Color(0, 255, 0, 255));
  mHal->clearSolidRectangle(RectI(16, 0, 24, 4), Color(0, 255, 0, 254));
  for (SInt32 x : {2, 18}) {
    EXPECT_EQ(ReadBound(x, 1, 32).G, 255) << x;
    EXPECT_EQ(ReadBound(x, 3, 32).G, 255) << x;
    EXPECT_EQ(ReadBound(x, 5, 32).G, 0) << x;
    // Rows 0 to 3 are filled. If either path flipped the target vertically, it would fill rows 28
    // to 31, and row 30 would be green.
    EXPECT_EQ(ReadBound(x, 30, 32).G, 0) << x;
  }
  // ReadBound reads whichever framebuffer is bound, so the samples are taken before the target is
  // popped.
  mHal->PopRenderTarget(0);
  End();
}

// glClear ignores the stencil test, so an opaque clear under a mask cannot rely on it alone. The
// right half staying blue shows that the mask is respected.
TEST_F(HALMasksTest, ClearUnderAMaskIsClipped) {
  ASSERT_TRUE(InitHAL());
  Begin();
  PushMask(Mask({RectF(0, 0, 32, 64)}));
  mHal->clearSolidRectangle(RectI(0, 0, 64, 64), Color(255, 0, 0, 255));
  mHal->PopMask();
  End();
  EXPECT_EQ(ReadPixel(8, 8), kRed);
  EXPECT_EQ(ReadPixel(40, 8), kBlue);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
