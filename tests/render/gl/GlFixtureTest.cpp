// The GL table, the recording table and the headless fixture they share:
// a cleared frame reads back with the top-left origin, every recorded call
// reaches the driver, and the fakes and the GL_APPLE_sync shim answer as
// the back end's capability tests expect.
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <cstring>
#include <string>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class GlTableTest : public GlFixture {};

TEST_F(GlTableTest, ClearedFrameReadsBackWithTopLeftOrigin) {
  Clear(0.0f, 0.0f, 1.0f, 1.0f);
  // A scissored clear of the bottom-left GL quarter is the renderer's
  // bottom-left too: rows are flipped on reading.
  mGL.Enable(GL_SCISSOR_TEST);
  mGL.Scissor(0, 0, kWidth / 2, kHeight / 2);
  mGL.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  mGL.Clear(GL_COLOR_BUFFER_BIT);
  mGL.Disable(GL_SCISSOR_TEST);
  EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(ReadPixel(kWidth - 1, kHeight - 1), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(ReadPixel(0, kHeight - 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(kWidth / 2 - 1, kHeight / 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

TEST(GlFunctions, NamesFollowTableOrder) {
  EXPECT_STREQ(GetFunctionName(FunctionId::ActiveTexture), "glActiveTexture");
  EXPECT_STREQ(GetFunctionName(FunctionId::UseProgram), "glUseProgram");
  EXPECT_STREQ(GetFunctionName(FunctionId::FenceSyncAPPLE), "glFenceSyncAPPLE");
  EXPECT_STREQ(GetFunctionName(FunctionId::VertexAttribDivisorEXT), "glVertexAttribDivisorEXT");
  EXPECT_EQ(GetFunctionName(FunctionId::Count), nullptr);
}

TEST_F(GlTableTest, RecordingTableRecordsAndForwards) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  Clear(0.0f, 0.0f, 0.0f, 1.0f);
  gl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.UseProgram(0);
  gl.UseProgram(0);
  EXPECT_EQ(ReadPixel(3, 3), (Rgba{0, 255, 0, 255}));
  ASSERT_EQ(recorder.CountOf(FunctionId::UseProgram), 2u);
  ASSERT_EQ(recorder.CountOf(FunctionId::ClearColor), 1u);
  const RecordingGL::Call clear = recorder.CallsOf(FunctionId::Clear)[0];
  EXPECT_EQ(clear.ArgCount, 1u);
  EXPECT_EQ(clear.Args[0], UInt64(GL_COLOR_BUFFER_BIT));
  const RecordingGL::Call color = recorder.CallsOf(FunctionId::ClearColor)[0];
  float green;
  const UInt32 bits = UInt32(color.Args[1]);
  std::memcpy(&green, &bits, sizeof(green));
  EXPECT_EQ(green, 1.0f);
  recorder.ClearCalls();
  EXPECT_TRUE(recorder.GetCalls().empty());
}

TEST_F(GlTableTest, RecordingTableFakesDriverStrings) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  const std::string realRenderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
  recorder.FakeRenderer("Adreno (TM) 320");
  recorder.FakeExtensions("GL_OES_texture_npot GL_EXT_map_buffer_range");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)), "Adreno (TM) 320");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)),
               "GL_OES_texture_npot GL_EXT_map_buffer_range");
  recorder.FakeRenderer(nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)), realRenderer);
  EXPECT_EQ(recorder.CountOf(FunctionId::GetString), 4u);
}

TEST_F(GlTableTest, RecordingTableFakesUniformVectors) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  GLint real = 0;
  mGL.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &real);
  EXPECT_GE(real, 128);
  GLint value = 0;
  recorder.FakeMaxVertexUniformVectors(64);
  gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &value);
  EXPECT_EQ(value, 64);
  recorder.IgnoreMaxVertexUniformVectors(true);
  value = 128;
  gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &value);
  EXPECT_EQ(value, 128);
  recorder.IgnoreMaxVertexUniformVectors(false);
  recorder.FakeMaxVertexUniformVectors(-1);
  gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &value);
  EXPECT_EQ(value, real);
  // Other queries go to the driver.
  GLint attributes = 0;
  gl.GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
  EXPECT_GE(attributes, 8);
}

TEST_F(GlTableTest, RecordingTableRejectsMarkedShaders) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  recorder.RejectShadersContaining("for (");
  const char* const texts[2] = {
      "precision mediump float;\nvoid main(void) { gl_FragColor = vec4(1.0); }\n",
      "precision mediump float;\nuniform float n;\nvoid main(void) {\n  vec4 c = vec4(0.0);\n"
      "  for (float i = 0.0; i < n; i++) c += vec4(0.1);\n  gl_FragColor = c;\n}\n"};
  GLint status[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    GLuint shader = gl.CreateShader(GL_FRAGMENT_SHADER);
    gl.ShaderSource(shader, 1, &texts[i], nullptr);
    gl.CompileShader(shader);
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status[i]);
    gl.DeleteShader(shader);
  }
  EXPECT_EQ(status[0], GL_TRUE);
  EXPECT_EQ(status[1], GL_FALSE);
  ASSERT_EQ(recorder.GetShaderSources().size(), 2u);
  EXPECT_EQ(recorder.GetShaderSources()[1], texts[1]);
}

TEST_F(GlTableTest, AppleSyncShimRunsFencesAndMapping) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  const std::string before = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
  EXPECT_EQ((" " + before + " ").find(" GL_APPLE_sync "), std::string::npos);
  if (!recorder.EnableAppleSyncShim()) GTEST_SKIP() << "the driver has no ES 3 sync objects";
  const std::string after = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
  EXPECT_EQ(after, before + (before.empty() || before.back() == ' ' ? "" : " ") + "GL_APPLE_sync");

  GLsync sync = gl.FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(gl.IsSyncAPPLE(sync), GL_TRUE);
  const GLenum waited = gl.ClientWaitSyncAPPLE(sync, GL_SYNC_FLUSH_COMMANDS_BIT_APPLE,
                                               GL_TIMEOUT_IGNORED_APPLE);
  EXPECT_TRUE(waited == GL_ALREADY_SIGNALED_APPLE || waited == GL_CONDITION_SATISFIED_APPLE);
  GLint status = 0;
  gl.GetSyncivAPPLE(sync, GL_SYNC_STATUS_APPLE, 1, nullptr, &status);
  EXPECT_EQ(status, GL_SIGNALED_APPLE);
  gl.DeleteSyncAPPLE(sync);

  GLuint buffer = 0;
  gl.GenBuffers(1, &buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
  gl.BufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_DYNAMIC_DRAW);
  void* mapped = gl.MapBufferRangeEXT(GL_ARRAY_BUFFER, 64, 128,
                                      GL_MAP_WRITE_BIT_EXT | GL_MAP_FLUSH_EXPLICIT_BIT_EXT);
  ASSERT_NE(mapped, nullptr);
  std::memset(mapped, 0x5a, 128);
  gl.FlushMappedBufferRangeEXT(GL_ARRAY_BUFFER, 0, 128);
  EXPECT_EQ(gl.UnmapBufferOES(GL_ARRAY_BUFFER), GL_TRUE);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.DeleteBuffers(1, &buffer);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(recorder.CountOf(FunctionId::FenceSyncAPPLE), 1u);
  EXPECT_EQ(recorder.CountOf(FunctionId::MapBufferRangeEXT), 1u);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
