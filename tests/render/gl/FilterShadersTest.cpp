// Generated filter programs on the headless driver: every kind of key
// compiles and links with its uniforms, the binder's cache answers the
// same record for the same key and separate ones for keys differing in
// any field, a failed build is not cached, and the choice between the
// precompiled and the generated path follows the loop capability.
#include "kernel/StringBuffer.h"
#include "render/gl/FilterShaders.h"
#include "render/gl/ShaderBinder.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class FilterShadersTest : public GlFixture {
 protected:
  // The base SetUp can skip or fail the test, and its macros return only from that function. The
  // check after the call keeps the recorder from wrapping a table that was not loaded; mRecorder
  // then stays null, which TearDown can delete.
  void SetUp() override {
    GlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mRecorder = new RecordingGL(mGL);
    mShaders.SetCaps(0x3u | (128u << 16));
    ASSERT_TRUE(mShaders.Initialize(nullptr, mRecorder->GetTable(), 1));
    // Calls made while the shader manager initializes are dropped, so the counts in the tests
    // cover only what the test itself causes.
    mRecorder->ClearCalls();
  }
  void TearDown() override {
    // The cached programs go first, while the recorder's table given to mShaders and the GL
    // context both still exist. The base TearDown, which shuts the device down, has to come last.
    mBinder.FilterShaders.Clear();
    delete mRecorder;
    mRecorder = nullptr;
    GlFixture::TearDown();
  }

  RecordingGL* mRecorder = nullptr;
  ShaderManager mShaders;
  // Declared after mShaders because it takes its address: members are built in this order and
  // destroyed in reverse.
  ShaderBinder mBinder{nullptr, &mShaders};
};

struct KeyCase {
  const char* what;
  FilterShaderKey key;
  bool srctex;  // samples the unfiltered image
};

// The last number of each key counts its texture coordinates: the second number, doubled when flag
// 0x80 is set, plus the third. The bevel's 7 is 2 * 3 + 1 and the first shadow's 8 is 7 + 1. The
// hidden kinds still count the extra coordinate, though their programs have no srctex sampler.
const KeyCase kKeys[] = {
    {"blur 8", {0x00, 8, 0, 8}, false},
    {"blur 1", {0x00, 1, 0, 1}, false},
    {"shadow", {0x01, 7, 1, 8}, true},
    {"shadow knockout", {0x11, 3, 1, 4}, true},
    {"inner shadow", {0x21, 4, 1, 5}, true},
    {"inner shadow knockout", {0x31, 4, 1, 5}, true},
    {"shadow hidden", {0x41, 2, 1, 3}, false},
    {"bevel", {0x81, 3, 1, 7}, true},
    {"bevel knockout", {0x91, 3, 1, 7}, true},
    {"inner bevel", {0xA1, 3, 1, 7}, true},
    {"bevel hidden", {0xC1, 1, 1, 3}, false},
};

TEST_F(FilterShadersTest, EveryKindOfKeyLinksWithItsUniforms) {
  for (const KeyCase& c : kKeys) {
    FilterShader* shader = GenerateFilterShader(&mBinder, c.key);
    // An assertion that ends the test, since the lines below read through the pointer.
    ASSERT_NE(shader, nullptr) << c.what;
    EXPECT_NE(shader->Program, 0u) << c.what;
    // GL gives location -1 for a name that is not an active uniform, so 0 or more means the linked
    // program really uses it.
    EXPECT_GE(shader->Locations[kFilterUniform_mvp], 0) << c.what;
    EXPECT_GE(shader->Locations[kFilterUniform_tex], 0) << c.what;
    EXPECT_GE(shader->Locations[kFilterUniform_samples], 0) << c.what;
    EXPECT_GE(shader->Locations[kFilterUniform_texscale], 0) << c.what;
    const bool shadow = (c.key.Flags & 1) != 0;
    // Comparing two booleans checks both directions: the uniform is there for shadow keys and
    // absent for the others.
    EXPECT_EQ(shader->Locations[kFilterUniform_scolor] >= 0, shadow) << c.what;
    EXPECT_EQ(shader->Locations[kFilterUniform_scolor2] >= 0, (c.key.Flags & 0x80) != 0) << c.what;
    EXPECT_EQ(shader->Locations[kFilterUniform_srctex] >= 0, c.srctex) << c.what;
    // The hidden-object programs apply no colour transform.
    EXPECT_EQ(shader->Locations[kFilterUniform_cxmul] >= 0, !(c.key.Flags & 0x40)) << c.what;
  }
  // One record per row, so no two kinds of key shared a program.
  EXPECT_EQ(mBinder.FilterShaders.GetSize(), sizeof(kKeys) / sizeof(kKeys[0]));
}

TEST_F(FilterShadersTest, TextsWriteOutEveryTap) {
  StringBuffer vertex, fragment;
  // Three samples with flag 0x80 give six taps, tc0 to tc5, and tc6 for the unfiltered image. The
  // checks below find an even tap, tc4, summed into alpha and an odd one, tc5, into red.
  ASSERT_TRUE(BuildFilterShaderTexts({0x81, 3, 1, 7}, &vertex, &fragment));
  for (int i = 0; i < 7; ++i) {
    const std::string attribute = "attribute vec2 intc" + std::to_string(i) + ";";
    EXPECT_NE(strstr(vertex.ToCStr(), attribute.c_str()), nullptr) << i;
  }
  EXPECT_NE(strstr(vertex.ToCStr(), "tc6 = intc6 * srctexscale;"), nullptr);
  EXPECT_NE(strstr(vertex.ToCStr(), "tc5 = intc5 * texscale;"), nullptr);
  EXPECT_NE(strstr(fragment.ToCStr(), "color.a += texture2D(tex, tc4).a;"), nullptr);
  EXPECT_NE(strstr(fragment.ToCStr(), "color.r += texture2D(tex, tc5).a;"), nullptr);
  // The source coordinate must not be summed as if it were a seventh tap.
  EXPECT_EQ(strstr(fragment.ToCStr(), "tc6).a"), nullptr);
  EXPECT_NE(strstr(fragment.ToCStr(), "texture2D(srctex, tc6)"), nullptr);
}

TEST_F(FilterShadersTest, CacheAnswersOneRecordPerKey) {
  const FilterShaderKey base = {0x01, 4, 1, 5};
  FilterShader* first = GenerateFilterShader(&mBinder, base);
  ASSERT_NE(first, nullptr);
  // Taken after the first build, so an unchanged count below shows that the repeated key created
  // no program.
  const UPInt programs = mRecorder->CountOf(FunctionId::CreateProgram);
  EXPECT_EQ(GenerateFilterShader(&mBinder, base), first);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::CreateProgram), programs);
  // Against base these change the flags, the second and fourth numbers together, the third alone
  // and the fourth alone. With base that makes the five records expected below.
  const FilterShaderKey others[] = {{0x11, 4, 1, 5}, {0x01, 3, 1, 4}, {0x01, 4, 0, 5}, {0x01, 4, 1, 6}};
  for (const FilterShaderKey& other : others) {
    FilterShader* shader = GenerateFilterShader(&mBinder, other);
    EXPECT_NE(shader, nullptr);
    EXPECT_NE(shader, first);
  }
  EXPECT_EQ(mBinder.FilterShaders.GetSize(), 5u);
  // Adding four more records has neither replaced nor moved the first one.
  EXPECT_EQ(GenerateFilterShader(&mBinder, base), first);
}

TEST_F(FilterShadersTest, FailedBuildIsNotCachedAndCleansUp) {
  // The marker is a declaration in the generated text, so the build fails at compiling. It must be
  // set before the key is first asked for.
  mRecorder->RejectShadersContaining("uniform float samples;");
  const FilterShaderKey key = {0x00, 2, 0, 2};
  EXPECT_EQ(GenerateFilterShader(&mBinder, key), nullptr);
  EXPECT_EQ(mBinder.FilterShaders.GetSize(), 0u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DeleteProgram), 1u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DeleteShader), 2u);
  // Null ends the rejection. The same key then builds, which it could not do if the failure had
  // been remembered.
  mRecorder->RejectShadersContaining(nullptr);
  EXPECT_NE(GenerateFilterShader(&mBinder, key), nullptr);
  EXPECT_EQ(mBinder.FilterShaders.GetSize(), 1u);
}

TEST_F(FilterShadersTest, SelectionRunsTheDueLoopTestFirst) {
  // Programs built on first use leave the loop test to the first reader of
  // its bit: a device that rejects loops gets the generated passes.
  mRecorder->RejectShadersContaining("for (");
  FilterParams blur;
  blur.BlurX = blur.BlurY = 40;
  blur.Passes = 2;
  UInt32 types[kMaxFilterPassTypes];
  FilterPassPlan plan;
  plan.Prepare();
  // This call is what triggers the pending loop test. The two checks after the plan's read its
  // outcome, so they have to follow it.
  EXPECT_EQ(SelectFilterPasses(mShaders, blur, 0, types, &plan), 2);
  EXPECT_EQ(plan.PassCount, 2);
  EXPECT_EQ(mShaders.GetLoopTest(), 0);
  EXPECT_NE(mShaders.GetCaps() & ShaderCaps_NoLoops, 0u);
}

TEST_F(FilterShadersTest, SelectionFollowsTheLoopCapability) {
  FilterParams blur;
  blur.BlurX = blur.BlurY = 40;
  blur.Passes = 2;
  FilterParams matrix;
  matrix.Type = kFilter_ColorMatrix;
  UInt32 types[kMaxFilterPassTypes];
  FilterPassPlan plan;
  plan.Prepare();
  EXPECT_EQ(SelectFilterPasses(mShaders, blur, 0, types, &plan), 2);
  // Zero planned passes stands for the precompiled path, while the call still returns two passes
  // for the blur.
  EXPECT_EQ(plan.PassCount, 0);
  EXPECT_EQ(types[1], 0x8800u);

  // The selection above found loops usable, so the bit is added by hand. The same blur then moves
  // to the generated path, with both of its passes in the plan.
  mShaders.SetCaps(mShaders.GetCaps() | ShaderCaps_NoLoops);
  plan.Prepare();
  EXPECT_EQ(SelectFilterPasses(mShaders, blur, 0, types, &plan), 2);
  EXPECT_EQ(plan.PassCount, 2);
  // The colour matrix never takes the generated path.
  plan.Prepare();
  EXPECT_EQ(SelectFilterPasses(mShaders, matrix, 1, types, &plan), 1);
  EXPECT_EQ(plan.PassCount, 0);
  EXPECT_EQ(types[0], 0x6001u);
  FilterParams cached;
  cached.Type = kFilter_CacheAsBitmap;
  plan.Prepare();
  // A filter of this type needs no pass of its own.
  EXPECT_EQ(SelectFilterPasses(mShaders, cached, 0, types, &plan), 0);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
