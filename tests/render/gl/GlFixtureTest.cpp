// The GL table, the recording table and the headless fixture they share:
// a cleared frame reads back with the top-left origin, every recorded call
// reaches the driver, and the fakes and the GL_APPLE_sync shim answer as
// the back end's capability tests expect.
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"
#include "tests/render/gl/SyncAndMapping.h"

#include <EGL/egl.h>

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
  // In GL coordinates this is columns 0 to 31 of rows 0 to 31, which read back as rows 32 to 63
  // from the top.
  mGL.Scissor(0, 0, kWidth / 2, kHeight / 2);
  mGL.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  mGL.Clear(GL_COLOR_BUFFER_BIT);
  mGL.Disable(GL_SCISSOR_TEST);
  EXPECT_EQ(ReadPixel(0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(ReadPixel(kWidth - 1, kHeight - 1), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(ReadPixel(0, kHeight - 1), (Rgba{255, 0, 0, 255}));
  // The inner corner of the red square, (31, 32); its right-hand neighbour at (32, 32) must still
  // be blue.
  EXPECT_EQ(ReadPixel(kWidth / 2 - 1, kHeight / 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

TEST(GlFunctions, NamesFollowTableOrder) {
  EXPECT_STREQ(GetFunctionName(FunctionId::ActiveTexture), "glActiveTexture");
  EXPECT_STREQ(GetFunctionName(FunctionId::UseProgram), "glUseProgram");
  EXPECT_STREQ(GetFunctionName(FunctionId::FenceSyncAPPLE), "glFenceSyncAPPLE");
  EXPECT_STREQ(GetFunctionName(FunctionId::VertexAttribDivisorEXT), "glVertexAttribDivisorEXT");
  // Count is the number of entries, one past the last function, so it has no name.
  EXPECT_EQ(GetFunctionName(FunctionId::Count), nullptr);
}

TEST_F(GlTableTest, RecordingTableRecordsAndForwards) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  // The fixture clears through its own table, not the recorder's, so this adds nothing to the
  // counts below.
  Clear(0.0f, 0.0f, 0.0f, 1.0f);
  gl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.UseProgram(0);
  gl.UseProgram(0);
  // Read past the recorder: green here shows that the recorded calls also reached the driver.
  EXPECT_EQ(ReadPixel(3, 3), (Rgba{0, 255, 0, 255}));
  // A repeated call with the same argument is recorded again, not folded into the first.
  ASSERT_EQ(recorder.CountOf(FunctionId::UseProgram), 2u);
  ASSERT_EQ(recorder.CountOf(FunctionId::ClearColor), 1u);
  const RecordingGL::Call clear = recorder.CallsOf(FunctionId::Clear)[0];
  EXPECT_EQ(clear.ArgCount, 1u);
  EXPECT_EQ(clear.Args[0], UInt64(GL_COLOR_BUFFER_BIT));
  const RecordingGL::Call color = recorder.CallsOf(FunctionId::ClearColor)[0];
  float green;
  // A float argument is recorded as its bit pattern, so it is copied back bit for bit. A plain
  // conversion would turn the 0x3F800000 of 1.0f into 1065353216.
  const UInt32 bits = UInt32(color.Args[1]);
  std::memcpy(&green, &bits, sizeof(green));
  EXPECT_EQ(green, 1.0f);
  recorder.ClearCalls();
  EXPECT_TRUE(recorder.GetCalls().empty());
}

TEST_F(GlTableTest, RecordingTableFakesDriverStrings) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  // Copied before any fake is set, to compare with once the fake is taken off.
  const std::string realRenderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
  recorder.FakeRenderer("Adreno (TM) 320");
  recorder.FakeExtensions("GL_OES_texture_npot GL_EXT_map_buffer_range");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)), "Adreno (TM) 320");
  EXPECT_STREQ(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)),
               "GL_OES_texture_npot GL_EXT_map_buffer_range");
  // Null removes the fake, and the driver's own string comes back.
  recorder.FakeRenderer(nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)), realRenderer);
  // Two real answers and two faked ones: a faked call is recorded as well.
  EXPECT_EQ(recorder.CountOf(FunctionId::GetString), 4u);
}

TEST_F(GlTableTest, RecordingTableFakesUniformVectors) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  GLint real = 0;
  mGL.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &real);
  // 128 is the least that OpenGL ES 2 allows.
  EXPECT_GE(real, 128);
  GLint value = 0;
  recorder.FakeMaxVertexUniformVectors(64);
  gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &value);
  EXPECT_EQ(value, 64);
  // While ignored, the query writes nothing, even with the fake of 64 still set. The 128 stored
  // beforehand must therefore survive the call.
  recorder.IgnoreMaxVertexUniformVectors(true);
  value = 128;
  gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &value);
  EXPECT_EQ(value, 128);
  recorder.IgnoreMaxVertexUniformVectors(false);
  // A negative number removes the fake.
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
  // Only the second text contains the rejected marker, so it alone must fail to compile.
  const char* const texts[2] = {
      "precision mediump float;\nvoid main(void) { gl_FragColor = vec4(1.0); }\n",
      "precision mediump float;\nuniform float n;\nvoid main(void) {\n  vec4 c = vec4(0.0);\n"
      "  for (float i = 0.0; i < n; i++) c += vec4(0.1);\n  gl_FragColor = c;\n}\n"};
  // Starts at -1, which is neither GL_TRUE nor GL_FALSE, so a status that was never written would
  // show.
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
  // A rejected shader's source is still recorded, and in the form the caller passed it.
  ASSERT_EQ(recorder.GetShaderSources().size(), 2u);
  EXPECT_EQ(recorder.GetShaderSources()[1], texts[1]);
}

TEST_F(GlTableTest, AppleSyncShimRunsFencesAndMapping) {
  RecordingGL recorder(mGL);
  const Functions& gl = *recorder.GetTable();
  const std::string before = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
  // The spaces added at both ends let the search match whole names only, including the first and
  // last in the list.
  EXPECT_EQ((" " + before + " ").find(" GL_APPLE_sync "), std::string::npos);
  if (!recorder.EnableAppleSyncShim()) GTEST_SKIP() << "the driver has no ES 3 sync objects";
  const std::string after = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
  // The shim adds its name with one separating space, and none when the list is empty or already
  // ends in one: "A B" becomes "A B GL_APPLE_sync".
  EXPECT_EQ(after, before + (before.empty() || before.back() == ' ' ? "" : " ") + "GL_APPLE_sync");

  ExpectSyncAndMappingRun(gl);
  EXPECT_EQ(recorder.CountOf(FunctionId::FenceSyncAPPLE), 1u);
  EXPECT_EQ(recorder.CountOf(FunctionId::MapBufferRangeEXT), 1u);
}

// The forms an ES 3 context lacks by name; whole names only.
TEST(GlCoreForms, MissingFormsFollowTheVersionAndTheList) {
  const char* const kAllNamed = "GL_APPLE_sync GL_EXT_map_buffer_range GL_OES_mapbuffer";
  // The last field is the expected mask. Versions below 3 and strings not shaped like "OpenGL ES
  // 3.0" expect 0, even "OpenGL ES 3" with no minor number. The major number is read whole, so
  // 10.0 counts as above 3, and a null extension list is treated as an empty one.
  struct Case {
    const char* version;
    const char* extensions;
    unsigned forms;
  } cases[] = {
      {"OpenGL ES 2.0 Mesa 22.3.6", "", 0},
      {"OpenGL ES 2.0", "GL_OES_mapbuffer", 0},
      {"OpenGL ES 3.0 V@0502", "", kCoreForm_All},
      {"OpenGL ES 3.2 Mesa 22.3.6", "GL_EXT_map_buffer_range GL_OES_mapbuffer", kCoreForm_AppleSync},
      {"OpenGL ES 3.1", kAllNamed, 0},
      {"OpenGL ES 3.0", "GL_OES_mapbuffer GL_APPLE_sync", kCoreForm_MapBufferRange},
      {"OpenGL ES 10.0", "GL_APPLE_sync", kCoreForm_MapBufferRange | kCoreForm_MapBuffer},
      {"OpenGL ES 3.0", "XGL_APPLE_sync GL_APPLE_sync2 GL_EXT_map_buffer_range_x GL_OES_mapbuffers", kCoreForm_All},
      {"OpenGL ES 3", "", 0},
      {"OpenGL ES-CM 1.1", "", 0},
      {"OpenGL 4.6 (Core Profile)", "", 0},
      {"", "", 0},
      {nullptr, "", 0},
      {"OpenGL ES 3.0", nullptr, kCoreForm_All},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MissingCoreForms(c.version, c.extensions), c.forms)
        << (c.version ? c.version : "(null)") << " / " << (c.extensions ? c.extensions : "(null)");
  EXPECT_STREQ(GetCoreFormName(kCoreForm_AppleSync), "GL_APPLE_sync");
  EXPECT_STREQ(GetCoreFormName(kCoreForm_MapBufferRange), "GL_EXT_map_buffer_range");
  EXPECT_STREQ(GetCoreFormName(kCoreForm_MapBuffer), "GL_OES_mapbuffer");
  // The combined mask is not a single form, so it has no name.
  EXPECT_EQ(GetCoreFormName(kCoreForm_All), nullptr);
}

// Each form routes its own entries to the core names, and a form whose
// core function is missing routes nothing.
void StandIn() {}
// Every name asked of the two lookups below, in order and each followed by a space. It is shared
// by the tests, so a test that compares it must clear it first.
std::string gLookedUp;
void (*FindAllBut(const char* name))() {
  gLookedUp += std::string(name) + " ";
  // The name is logged before the answer, so a failed lookup is visible too. glGetSynciv is the
  // last of the sync form's seven names, so the failure comes after six successes.
  return std::strcmp(name, "glGetSynciv") == 0 ? nullptr : &StandIn;
}
void (*FindAll(const char* name))() {
  gLookedUp += std::string(name) + " ";
  return &StandIn;
}

TEST(GlCoreForms, RoutingTakesEveryEntryOfAFormOrNone) {
  // missingOne selects the lookup without glGetSynciv. That does no harm to the buffer range form,
  // which never asks for it. In the last row the sync form comes first and fails, so the names of
  // the mapping forms are not even looked up.
  struct Case {
    unsigned forms;
    bool missingOne;
    const char* lookedUp;
    bool routed;
  } cases[] = {
      {0, false, "", true},
      {kCoreForm_MapBuffer, false, "glUnmapBuffer ", true},
      {kCoreForm_MapBufferRange, true, "glMapBufferRange glFlushMappedBufferRange ", true},
      {kCoreForm_AppleSync, false,
       "glFenceSync glIsSync glDeleteSync glClientWaitSync glWaitSync glGetInteger64v glGetSynciv ", true},
      {kCoreForm_AppleSync, true,
       "glFenceSync glIsSync glDeleteSync glClientWaitSync glWaitSync glGetInteger64v glGetSynciv ", false},
      {kCoreForm_All, true,
       "glFenceSync glIsSync glDeleteSync glClientWaitSync glWaitSync glGetInteger64v glGetSynciv ", false},
  };
  for (const Case& c : cases) {
    // A new table for each row, so entries routed by an earlier row cannot satisfy the checks.
    Functions table;
    gLookedUp.clear();
    EXPECT_EQ(RouteCoreForms(&table, c.forms, c.missingOne ? FindAllBut : FindAll), c.routed) << c.forms;
    EXPECT_EQ(gLookedUp, c.lookedUp) << c.forms;
    // When routing fails nothing is expected in the table, not even the sync functions that were
    // found before the missing one.
    const bool sync = c.routed && (c.forms & kCoreForm_AppleSync);
    const bool range = c.routed && (c.forms & kCoreForm_MapBufferRange);
    const bool unmap = c.routed && (c.forms & kCoreForm_MapBuffer);
    EXPECT_EQ(table.FenceSyncAPPLE != nullptr, sync) << c.forms;
    EXPECT_EQ(table.GetSyncivAPPLE != nullptr, sync) << c.forms;
    EXPECT_EQ(table.MapBufferRangeEXT != nullptr, range) << c.forms;
    EXPECT_EQ(table.FlushMappedBufferRangeEXT != nullptr, range) << c.forms;
    EXPECT_EQ(table.UnmapBufferOES != nullptr, unmap) << c.forms;
    // Entries that belong to no form must stay as they were.
    EXPECT_EQ(table.BindVertexArrayOES, nullptr);
    EXPECT_EQ(table.ActiveTexture, nullptr);
  }
  Functions table;
  // With no lookup function at all, routing reports failure and leaves the entry null.
  EXPECT_FALSE(RouteCoreForms(&table, kCoreForm_MapBuffer, nullptr));
  EXPECT_EQ(table.UnmapBufferOES, nullptr);
}

// Over the driver: the version and list come through the table; an ES 2
// context, or one whose core lacks a function, keeps its table.
TEST_F(GlTableTest, NamingCoreFormsAsksTheTable) {
  RecordingGL recorder(mGL);
  // Copied from the recorder's table, so GetString in each copy still goes through the recorder,
  // which can fake its answers and count the calls.
  const Functions original = *recorder.GetTable();
  // The last row names an ES 3 context lacking all the forms, yet expects 0, because its lookup
  // cannot supply glGetSynciv.
  struct Case {
    const char* version;
    const char* extensions;
    ProcLookup lookup;
    unsigned forms;
  } cases[] = {
      {"OpenGL ES 2.0 Mesa", "GL_EXT_map_buffer_range", eglGetProcAddress, 0},
      {"OpenGL ES 3.2 Mesa", "GL_EXT_map_buffer_range GL_OES_mapbuffer", eglGetProcAddress, kCoreForm_AppleSync},
      {"OpenGL ES 3.0", "", eglGetProcAddress, kCoreForm_All},
      {"OpenGL ES 3.0", "", FindAllBut, 0},
  };
  for (const Case& c : cases) {
    recorder.FakeVersion(c.version);
    recorder.FakeExtensions(c.extensions);
    Functions table = original;
    recorder.ClearCalls();
    EXPECT_EQ(NameCoreForms(&table, c.lookup), c.forms) << c.version;
    // One call for the version and one for the extension list.
    EXPECT_EQ(recorder.CountOf(FunctionId::GetString), 2u);
    EXPECT_EQ(table.GetString, original.GetString);
    if (!c.forms) {
      // Compared byte for byte, so a single entry left over from a failed routing would show.
      EXPECT_EQ(std::memcmp(&table, &original, sizeof(table)), 0) << c.version;
    } else {
      // Both rows that expect a nonzero mask include the sync form, so this entry can be checked
      // for either. The casts are needed because the two function pointer types differ.
      EXPECT_EQ(reinterpret_cast<void*>(table.FenceSyncAPPLE), reinterpret_cast<void*>(eglGetProcAddress("glFenceSync")));
    }
  }
  // The recorder is still faking the version, so the driver is asked directly. The empty list
  // makes the answer depend on the version alone. The faked cases have already run and do not need
  // an ES 3 context; the real calls below do.
  if (MissingCoreForms(reinterpret_cast<const char*>(mGL.GetString(GL_VERSION)), "") == 0)
    GTEST_SKIP() << "the driver's context is ES 2";
  // The fakes come off so that the last step works from the driver's own version and extensions.
  recorder.FakeVersion(nullptr);
  recorder.FakeExtensions(nullptr);
  Functions table = original;
  ASSERT_NE(NameCoreForms(&table, eglGetProcAddress), 0u);
  // Exercises the routed core functions on the real context, beyond comparing their addresses.
  ExpectSyncAndMappingRun(table);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
