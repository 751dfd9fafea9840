// The shader binder on the headless driver: program switches sent only on
// change, an unlinked program never current, one upload per uniform array
// (batched arrays for the instances drawn), texture units of multi-plane
// textures, and nothing sent when nothing was staged.
#include "render/gl/ShaderBinder.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <cstring>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

typedef ShaderTables T;

// A texture of one GL texture name per plane.
class PlaneTexture : public BindableTexture {
 public:
  // The zero-filled vector has to be sized before GenTextures writes one name per plane into it.
  // The function table is held by reference, so it must outlive the texture. No storage is given
  // to the names, as these tests only bind them.
  PlaneTexture(const Functions& gl, UInt32 planes) : mGL(gl), mNames(planes, 0) {
    gl.GenTextures(GLsizei(planes), mNames.data());
  }
  ~PlaneTexture() { mGL.DeleteTextures(GLsizei(mNames.size()), mNames.data()); }
  UInt32 GetPlaneCount() const override { return UInt32(mNames.size()); }
  // BindTexture acts on the active unit, so ActiveTexture has to come first. The sampler state is
  // only logged, never applied to the texture.
  void BindPlane(UInt32 plane, UInt32 unit, UInt32 samplerState) override {
    mGL.ActiveTexture(GL_TEXTURE0 + unit);
    mGL.BindTexture(GL_TEXTURE_2D, mNames[plane]);
    Bound.push_back({plane, unit, samplerState});
  }
  struct Binding {
    UInt32 Plane, Unit, SamplerState;
  };
  // Grows with each plane bound and is never cleared, so a texture bound twice shows its latest
  // binding at back().
  std::vector<Binding> Bound;

 private:
  const Functions& mGL;
  std::vector<GLuint> mNames;
};

class ShaderBinderTest : public GlFixture {
 protected:
  void SetUp() override {
    GlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The manager is given the recorder's table, so what the binder sends through it is counted.
    // Tests that call mGL directly, as PlaneTexture does, go round that table.
    mRecorder = new RecordingGL(mGL);
    // Stays 128 if the query fails, since GL then leaves the output untouched.
    GLint vectors = 128;
    mRecorder->GetTable()->GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
    // The vector limit sits in the upper 16 bits above the two low flags: 128 vectors give
    // 0x00800003.
    mShaders.SetCaps(0x3u | (UInt32(vectors) << 16));
    ASSERT_TRUE(mShaders.Initialize(nullptr, mRecorder->GetTable(), 1));
    // Drops the calls Initialize made, so every test counts from zero.
    mRecorder->ClearCalls();
  }
  // The recorder wraps mGL, so it goes before the base fixture is torn down. After a skipped SetUp
  // the pointer is still null and the delete does nothing.
  void TearDown() override {
    delete mRecorder;
    mRecorder = nullptr;
    GlFixture::TearDown();
  }
  UPInt Count(FunctionId id) const { return mRecorder->CountOf(id); }

  RecordingGL* mRecorder = nullptr;
  ShaderManager mShaders;
  // Constructed with the fixture, before SetUp initializes mShaders; no program can be asked of it
  // until then.
  ShaderBinder mBinder{nullptr, &mShaders};
};

TEST_F(ShaderBinderTest, StartsWithNothingCurrentAndFreeUnits) {
  ShaderBinder binder(nullptr, &mShaders);
  EXPECT_EQ(binder.Current, nullptr);
  EXPECT_EQ(binder.CurrentVertexDesc, nullptr);
  EXPECT_EQ(binder.CurrentFragmentDesc, nullptr);
  // -1 in both fields marks a record as free; later tests look for the same value after a commit.
  for (const auto& record : binder.TextureUnits) {
    EXPECT_EQ(record.UniformIndex, -1);
    EXPECT_EQ(record.Count, -1);
  }
  for (UInt8 dirty : binder.Dirty) EXPECT_EQ(dirty, 0);
  for (float value : binder.HalValue) EXPECT_EQ(value, 0.0f);
}

TEST_F(ShaderBinderTest, RepeatedSetShaderSendsOneUseProgram) {
  ASSERT_TRUE(mBinder.SetShader(ShaderType::VertexColor));
  ASSERT_TRUE(mBinder.SetShader(ShaderType::VertexColor));
  EXPECT_EQ(Count(FunctionId::UseProgram), 1u);
  const ShaderProgram* current = mBinder.Current;
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::UseProgram)[0].Args[0], UInt64(current->Program));
  EXPECT_EQ(mBinder.CurrentVertexDesc, T::VertexDescOfType(ShaderType::VertexColor));
  EXPECT_EQ(mBinder.CurrentFragmentDesc, T::FragmentDescOfType(ShaderType::VertexColor));
  // Another code switches; ForgetShader makes the same code switch again.
  ASSERT_TRUE(mBinder.SetShader(ShaderType::Solid));
  EXPECT_EQ(Count(FunctionId::UseProgram), 2u);
  // Sends nothing itself: were a UseProgram issued here, the total below would be 4 instead of 3.
  mBinder.ForgetShader();
  EXPECT_EQ(mBinder.Current, nullptr);
  ASSERT_TRUE(mBinder.SetShader(ShaderType::Solid));
  EXPECT_EQ(Count(FunctionId::UseProgram), 3u);
}

TEST_F(ShaderBinderTest, UnlinkedProgramNeverBecomesCurrent) {
  // Instanced texts cannot be built on this driver.
  const UInt32 instanced = ShaderType::Texture + ShaderType::Instanced;
  ASSERT_TRUE(mBinder.SetShader(ShaderType::Texture));
  // The refusal also drops the Texture program that was current, along with both descriptors, so
  // nothing can be staged against the layout of a program that was not asked for.
  EXPECT_FALSE(mBinder.SetShader(instanced));
  EXPECT_EQ(mBinder.Current, nullptr);
  EXPECT_EQ(mBinder.CurrentVertexDesc, nullptr);
  EXPECT_EQ(mBinder.CurrentFragmentDesc, nullptr);
  // Asked again it still fails rather than finding it current.
  EXPECT_FALSE(mBinder.SetShader(instanced));
  EXPECT_EQ(mBinder.CurrentVertexDesc, nullptr);
  // Still the one call for Texture: a refused switch sends neither the failed program nor program
  // 0.
  EXPECT_EQ(Count(FunctionId::UseProgram), 1u);
  // A linked program afterwards is sent and answers true.
  EXPECT_TRUE(mBinder.SetShader(ShaderType::Texture));
  // Texture was the last program sent, yet it is sent again because the refusal left Current null.
  EXPECT_EQ(Count(FunctionId::UseProgram), 2u);
  EXPECT_NE(mBinder.CurrentVertexDesc, nullptr);
}

TEST_F(ShaderBinderTest, UnlinkedRecordOfStaticModeIsRefused) {
  // Built at start-up, the video programs stay unlinked.
  ShaderManager shaders;
  shaders.SetCaps(mShaders.GetCaps());
  // The last argument picks the mode. With 1, as in SetUp, VideoYUV does link (see
  // VideoTexturePlanesTakeConsecutiveUnits), so the refusal here comes from the mode and not from
  // the driver.
  ASSERT_TRUE(shaders.Initialize(nullptr, mRecorder->GetTable(), 0));
  ShaderBinder binder(nullptr, &shaders);
  // Both managers share one recorder, so the calls of this second Initialize are dropped too.
  mRecorder->ClearCalls();
  EXPECT_FALSE(binder.SetShader(ShaderType::VideoYUV));
  EXPECT_FALSE(binder.SetShader(ShaderType::VideoYUV));
  EXPECT_EQ(binder.Current, nullptr);
  EXPECT_EQ(Count(FunctionId::UseProgram), 0u);
  EXPECT_TRUE(binder.SetShader(ShaderType::Texture));
  EXPECT_EQ(Count(FunctionId::UseProgram), 1u);
}

TEST_F(ShaderBinderTest, BatchedTextureUploadsTheInstancesVectorsInOneCall) {
  const UInt32 code = ShaderType::Texture + ShaderType::Batch;
  ASSERT_TRUE(mBinder.SetShader(code));
  const UniformSlot& slot = mBinder.CurrentVertexDesc->Uniforms[UniformIndex::vfuniforms];
  // 12 instances of 4 vectors of 4 floats: 192 floats, each holding its own index.
  for (int i = 0; i < 12 * 4 * 4; ++i) mBinder.Staging[slot.ShadowOffset + i] = float(i);
  mBinder.Dirty[UniformIndex::vfuniforms] = 1;
  mRecorder->ClearCalls();
  // The argument is the number of instances drawn, which sets the upload's length: 12 * 4 = 48
  // vectors.
  mBinder.CommitUniforms(12);
  const auto calls = mRecorder->CallsOf(FunctionId::Uniform4fv);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(SInt32(calls[0].Args[0]), mBinder.Current->UniformLocations[UniformIndex::vfuniforms]);
  EXPECT_EQ(calls[0].Args[1], 48u);
  // The pointer handed to GL is the staging memory itself, with no copy in between.
  EXPECT_EQ(calls[0].Args[2], UInt64(UPInt(&mBinder.Staging[slot.ShadowOffset])));
  EXPECT_EQ(mRecorder->GetCalls().size(), 1u);
  // The values reached the program.
  GLfloat value[4] = {0, 0, 0, 0};
  mGL.GetUniformfv(mBinder.Current->Program,
                   mGL.GetUniformLocation(mBinder.Current->Program, "vfuniforms[47]"), value);
  // Element 47 is the last one uploaded and covers floats 188 to 191, so its w reads 191. A
  // shorter upload would miss it.
  EXPECT_EQ(value[3], float(47 * 4 + 3));
  for (UInt8 dirty : mBinder.Dirty) EXPECT_EQ(dirty, 0);
}

TEST_F(ShaderBinderTest, UploadsByKindAndSize) {
  // ColorMatrix: cxadd (vec4) and cxmul (mat4) in the fragment stage; mvp
  // and texgen in the vertex stage.
  ASSERT_TRUE(mBinder.SetShader(ShaderType::ColorMatrix));
  for (UInt32 u : {UniformIndex::cxadd, UniformIndex::cxmul, UniformIndex::mvp,
                   UniformIndex::texgen, UniformIndex::fsize}) {
    mBinder.Dirty[u] = 1;
  }
  mRecorder->ClearCalls();
  mBinder.CommitUniforms(1);
  const auto vectors = mRecorder->CallsOf(FunctionId::Uniform4fv);
  const auto matrices = mRecorder->CallsOf(FunctionId::UniformMatrix4fv);
  ASSERT_EQ(vectors.size(), 3u);  // cxadd, mvp, texgen; fsize is in neither stage
  EXPECT_EQ(vectors[0].Args[1], 1u);
  // The offset counts floats: the fragment stage's values start 1032 floats into Staging.
  EXPECT_EQ(vectors[0].Args[2],
            UInt64(UPInt(mBinder.Staging + 1032)));  // fragment cxadd at register 0
  // mvp and texgen each go up as two vec4s, not as a matrix, so cxmul is the only UniformMatrix4fv
  // call.
  EXPECT_EQ(vectors[1].Args[1], 2u);
  EXPECT_EQ(vectors[2].Args[1], 2u);
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_EQ(matrices[0].Args[1], 1u);
  EXPECT_EQ(matrices[0].Args[2], UInt64(GL_FALSE));
  // GL raises an error when an upload's type does not match the uniform, which the recorded
  // arguments alone would not show.
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderBinderTest, VideoTexturePlanesTakeConsecutiveUnits) {
  const struct {
    UInt32 Code, Planes;
  } cases[] = {{ShaderType::VideoYUV, 3}, {ShaderType::VideoYUVA, 4}};
  for (const auto& c : cases) {
    ASSERT_TRUE(mBinder.SetShader(c.Code));
    PlaneTexture texture(mGL, c.Planes);
    mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                       UniformIndex::tex, &texture, 0x21, 0);
    ASSERT_EQ(texture.Bound.size(), c.Planes);
    for (UInt32 j = 0; j < c.Planes; ++j) {
      EXPECT_EQ(texture.Bound[j].Plane, j);
      EXPECT_EQ(texture.Bound[j].Unit, j);
      EXPECT_EQ(texture.Bound[j].SamplerState, 0x21u);
    }
    // One record covers all the planes, with Count as the number of consecutive units from 0.
    EXPECT_EQ(mBinder.TextureUnits[0].UniformIndex, SInt32(UniformIndex::tex));
    EXPECT_EQ(mBinder.TextureUnits[0].Count, SInt32(c.Planes));
    // Sampler units are only sent by a commit that finds something dirty, so an unrelated uniform
    // is marked to get them uploaded.
    mBinder.Dirty[UniformIndex::mvp] = 1;
    mRecorder->ClearCalls();
    mBinder.CommitUniforms(1);
    const auto units = mRecorder->CallsOf(FunctionId::Uniform1iv);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(SInt32(units[0].Args[0]), mBinder.Current->UniformLocations[UniformIndex::tex]);
    EXPECT_EQ(units[0].Args[1], UInt64(c.Planes));
    // Starts at -1 so that a failed read cannot pass for unit 0.
    GLint bound[4] = {-1, -1, -1, -1};
    for (UInt32 j = 0; j < c.Planes; ++j) {
      char name[16];
      std::snprintf(name, sizeof(name), "tex[%u]", j);
      mGL.GetUniformiv(mBinder.Current->Program,
                       mGL.GetUniformLocation(mBinder.Current->Program, name), &bound[j]);
      EXPECT_EQ(bound[j], GLint(j));
    }
    // The commit frees the record, which lets the next case start from unit 0 again.
    EXPECT_EQ(mBinder.TextureUnits[0].UniformIndex, -1);
  }
}

TEST_F(ShaderBinderTest, SecondTextureStartsAtItsFirstEntry) {
  // TwoTextures samples tex[2]: a second texture at entry 1 takes unit 1.
  ASSERT_TRUE(mBinder.SetShader(ShaderType::TwoTextures));
  PlaneTexture first(mGL, 1), second(mGL, 1);
  mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                     UniformIndex::tex, &first, 0, 0);
  mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                     UniformIndex::tex, &second, 0, 1);
  EXPECT_EQ(second.Bound[0].Unit, 1u);
  // The second texture extends the record the first one opened, from 1 unit to 2, because both
  // belong to tex.
  EXPECT_EQ(mBinder.TextureUnits[0].Count, 2);
  EXPECT_EQ(mBinder.TextureUnits[0].Units[1], 1);
  EXPECT_EQ(mBinder.TextureUnits[1].UniformIndex, -1);
  // PaletteMap samples srctex at unit 0 and tex at unit 1: two records.
  ASSERT_TRUE(mBinder.SetShader(ShaderType::PaletteMap));
  // Nothing is dirty, so this only frees the record left by TwoTextures before the new program's
  // textures are set.
  mBinder.CommitUniforms(1);
  mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                     UniformIndex::tex, &first, 0, 0);
  mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                     UniformIndex::srctex, &second, 0, 0);
  // Units follow the program's sampler slots and not the order of the calls: tex is set first yet
  // lands on unit 1. Records do follow call order, so srctex takes the second one.
  EXPECT_EQ(first.Bound.back().Unit, 1u);
  EXPECT_EQ(second.Bound.back().Unit, 0u);
  EXPECT_EQ(mBinder.TextureUnits[1].UniformIndex, SInt32(UniformIndex::srctex));
  mBinder.Dirty[UniformIndex::mvp] = 1;
  mRecorder->ClearCalls();
  mBinder.CommitUniforms(1);
  // One upload per record, as tex and srctex are separate uniforms.
  EXPECT_EQ(Count(FunctionId::Uniform1iv), 2u);
}

TEST_F(ShaderBinderTest, NothingDirtySendsNothingAndFreesUnits) {
  ASSERT_TRUE(mBinder.SetShader(ShaderType::Texture));
  PlaneTexture texture(mGL, 1);
  mBinder.SetTexture(mBinder.Current, mBinder.CurrentVertexDesc, mBinder.CurrentFragmentDesc,
                     UniformIndex::tex, &texture, 0, 0);
  // Cleared after SetTexture, so only what the commit sends is looked at.
  mRecorder->ClearCalls();
  mBinder.CommitUniforms(1);
  EXPECT_TRUE(mRecorder->GetCalls().empty());
  // The record is freed even though its unit was never uploaded.
  EXPECT_EQ(mBinder.TextureUnits[0].UniformIndex, -1);
  // A staged uniform the program lacks is skipped too.
  mBinder.Dirty[UniformIndex::scolor] = 1;
  mBinder.CommitUniforms(1);
  EXPECT_TRUE(mRecorder->GetCalls().empty());
  // The flag is dropped although nothing was sent, so it cannot carry over to a later program that
  // does have scolor.
  EXPECT_EQ(mBinder.Dirty[UniformIndex::scolor], 0);
}

TEST_F(ShaderBinderTest, ClearStagedZeroesDirtyAndHalValue) {
  mBinder.Dirty[3] = 1;
  mBinder.HalValue[2] = 5.0f;
  // No shader has been set, so this must work with Current null.
  mBinder.ClearStaged();
  EXPECT_EQ(mBinder.Dirty[3], 0);
  EXPECT_EQ(mBinder.HalValue[2], 0.0f);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
