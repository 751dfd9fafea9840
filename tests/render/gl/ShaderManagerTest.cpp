// The shader programs on the headless driver: what Initialize links with and
// without loop support and on demand, batch arrays sized for the device's
// uniform vectors, shaders shared through the cache, Reset, and programs
// that draw what their texts say.
#include "kernel/StringBuffer.h"
#include "render/gl/ShaderManager.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"
#include "tests/support/RecordingLog.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Runs a ShaderManager against the fixture's GL context and checks its bookkeeping and the pixels
// its programs draw. The bookkeeping tests mostly put a RecordingGL between manager and driver,
// which counts calls, rejects chosen shader texts or fakes the uniform limit. They follow one
// order: SetCaps, Initialize, then GetStaticShader or GetProgram, and after Reset another
// Initialize. The drawing tests build programs on demand, feed them uniforms and vertices in pixel
// coordinates of a 64 x 64 frame, and read pixels back. Each fixture class derives from the one
// before it, adding first caps, then drawing helpers, then a named-value quad.
typedef ShaderTables T;

class ShaderManagerTest : public GlFixture {
 protected:
  // The caps word as the HAL's caps set-up leaves it: flags 0x3 and the
  // device's vertex uniform vectors (128 when the query answers nothing).
  UInt32 DeviceCaps(const Functions& gl) {
    // GL leaves the variable untouched when it rejects a query, so the initial 128 is the
    // fallback. For 128 vectors the word becomes 0x00800003, with the count in the upper 16 bits.
    GLint vectors = 128;
    gl.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
    return 0x3u | (UInt32(vectors) << 16);
  }
  static bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
  }
  // The vertex text compiled for code, from the recorder's sources.
  static std::string VertexTextOf(const RecordingGL& recorder, UInt32 code) {
    // The source must contain "attribute", or tail would be null and unusable in find below.
    // Matching only from that word on ignores whatever stands before it, so a text still matches
    // after its uniform array lengths there were rewritten.
    const char* original = T::VertexDescOfType(code)->Source;
    const char* tail = std::strstr(original, "attribute");
    for (const std::string& text : recorder.GetShaderSources()) {
      if (text.find(tail) != std::string::npos) return text;
    }
    // An empty result means that no recorded source ends in this stage's text. Callers assert on
    // it, so that a failed lookup is not mistaken for a wrong declaration.
    return std::string();
  }
};

// The last argument of Initialize is 0 here, which links programs at start-up instead of on
// request. The test compares every record with the stage flags, then checks that sharing stages
// kept the number of compiles down.
TEST_F(ShaderManagerTest, InitializeLinksEveryProgramTheDeviceRuns) {
  RecordingGL recorder(mGL);
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 0));
  EXPECT_EQ(shaders.GetLoopTest(), 1);
  EXPECT_EQ(shaders.GetCaps() & ShaderCaps_NoLoops, 0u);
  // 724 less the 180 video and the 168 instanced programs.
  EXPECT_EQ(shaders.GetLinkedCount(), 376u);
  for (UInt32 i = 0; i < T::kProgramCount; ++i) {
    const UInt32 code = T::TypeOfIndex(i);
    // Either stage may carry the flag, so both are combined. One video or instanced stage is
    // enough to keep the whole program out of the start-up set.
    const UInt32 flags = T::VertexDescOfType(code)->Flags | T::FragmentDescOfType(code)->Flags;
    const bool expected = !(flags & (StageFlag_Video | StageFlag_Instanced));
    EXPECT_EQ(shaders.GetProgram(i)->IsLinked(), expected) << std::hex << code;
  }
  // Each distinct stage is compiled once: 134 - 36 video vertex stages
  // (their texts are Texture's, compiled under Texture's numbers), and the
  // fragment stages of the non-video, non-instanced programs.
  const UPInt created = recorder.CountOf(FunctionId::CreateShader);
  UPInt distinctStages = 0;
  {
    // One element more than the stage count, so that a stage number equal to the count still
    // indexes inside the array.
    bool vertexSeen[T::kVertexStageCount + 1] = {};
    bool fragmentSeen[T::kFragmentStageCount + 1] = {};
    for (UInt32 i = 0; i < T::kProgramCount; ++i) {
      if (!shaders.GetProgram(i)->IsLinked()) continue;
      const UInt32 v = T::VertexShaderOfIndex(i), f = T::FragmentShaderOfIndex(i);
      // Adds 0, 1 or 2 for each linked program: a stage counts only the first time its number
      // turns up. The marks must be set after this line, or nothing would ever be counted.
      distinctStages += !vertexSeen[v] + !fragmentSeen[f];
      vertexSeen[v] = fragmentSeen[f] = true;
    }
  }
  EXPECT_EQ(created, distinctStages);
  EXPECT_EQ(recorder.CountOf(FunctionId::LinkProgram), 376u);
  // The compiler is released once after the whole batch. The on-demand test below expects no
  // release at all from Initialize, since compiling is still to come.
  EXPECT_EQ(recorder.CountOf(FunctionId::ReleaseShaderCompiler), 1u);

  // Records hold their descriptors and the locations of declared uniforms.
  const ShaderProgram* cx = shaders.GetProgram(T::IndexOfType(0x11));
  EXPECT_EQ(cx->VertexDesc, T::VertexDescOfType(0x11));
  // Both stages live in one program object here, so the fragment side and the uniforms refer to
  // the same name as Program.
  EXPECT_EQ(cx->FragmentProgram, cx->Program);
  EXPECT_EQ(cx->UniformPrograms[UniformIndex::cxmul], cx->Program);
  EXPECT_GE(cx->UniformLocations[UniformIndex::cxmul], 0);
  EXPECT_GE(cx->UniformLocations[UniformIndex::tex], 0);
  // A uniform that the program does not declare has program 0. Checking that is more telling than
  // the location, because 0 is a valid location.
  EXPECT_EQ(cx->UniformPrograms[UniformIndex::fsize], 0u);
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

// A driver that refuses loops must not make Initialize fail. The loop test records 0, the NoLoops
// bit is added to the caps, and the loop programs are passed over.
TEST_F(ShaderManagerTest, RejectedLoopsSkipTheLoopPrograms) {
  RecordingGL recorder(mGL);
  recorder.RejectShadersContaining("for (");
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 0));
  EXPECT_EQ(shaders.GetLoopTest(), 0);
  EXPECT_NE(shaders.GetCaps() & ShaderCaps_NoLoops, 0u);
  // 376 less the 26 programs at indices 688 to 713. The two checks after the loop look at the
  // neighbours 687 and 714, so a range that is off by one at either end is noticed.
  EXPECT_EQ(shaders.GetLinkedCount(), 350u);
  for (UInt32 i = 688; i <= 713; ++i) EXPECT_FALSE(shaders.GetProgram(i)->IsLinked()) << i;
  EXPECT_TRUE(shaders.GetProgram(687)->IsLinked());
  EXPECT_TRUE(shaders.GetProgram(714)->IsLinked());
}

// Here the bit is set before Initialize, not found out by the test. The test still runs and links
// its own program, so the count is 350 + 1.
TEST_F(ShaderManagerTest, NoLoopsCapsSkipsLoopProgramsButTheTest) {
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(mGL) | ShaderCaps_NoLoops);
  ASSERT_TRUE(shaders.Initialize(nullptr, &mGL, 0));
  // The loop test itself links Blur1D; the other 25 loop programs stay.
  EXPECT_EQ(shaders.GetLinkedCount(), 351u);
  EXPECT_TRUE(shaders.GetProgram(688)->IsLinked());
  EXPECT_FALSE(shaders.GetProgram(689)->IsLinked());
}

TEST_F(ShaderManagerTest, OnDemandCompilesNothingUntilAskedThenRunsTheLoopTestFirst) {
  RecordingGL recorder(mGL);
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  // With 1 as the last argument Initialize only prepares the records. The loop test is put off
  // too, which is why its result below is still -1, neither passed (1) nor failed (0).
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  EXPECT_EQ(shaders.GetLinkedCount(), 0u);
  EXPECT_EQ(shaders.GetLoopTest(), -1);
  EXPECT_EQ(recorder.CountOf(FunctionId::CreateShader), 0u);
  EXPECT_EQ(recorder.CountOf(FunctionId::ReleaseShaderCompiler), 0u);

  // The first program built brings the loop test's Blur1D before it.
  ShaderProgram* plain = shaders.GetStaticShader(0x1);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->IsLinked());
  EXPECT_EQ(shaders.GetLoopTest(), 1);
  EXPECT_TRUE(shaders.GetProgram(688)->IsLinked());
  // Two stages for the loop test's program and two for 0x1, linked into two programs.
  EXPECT_EQ(recorder.CountOf(FunctionId::CreateShader), 4u);
  EXPECT_EQ(recorder.CountOf(FunctionId::LinkProgram), 2u);

  // Building a program whose vertex stage an earlier one compiled compiles
  // only its fragment stage.
  recorder.ClearCalls();
  ShaderProgram* premultiplied = shaders.GetStaticShader(0x2);
  ASSERT_NE(premultiplied, nullptr);
  EXPECT_TRUE(premultiplied->IsLinked());
  EXPECT_EQ(recorder.CountOf(FunctionId::CreateShader), 1u);
  // A linked program is handed out without building again.
  EXPECT_EQ(shaders.GetStaticShader(0x2), premultiplied);
  EXPECT_EQ(recorder.CountOf(FunctionId::LinkProgram), 1u);
  // Video programs are built on demand; unknown codes select program 0.
  ShaderProgram* video = shaders.GetStaticShader(0x4000);
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->IsLinked());
  // The same record as for 0x1 comes back, so an unknown code costs no build and does not raise
  // the linked count.
  EXPECT_EQ(shaders.GetStaticShader(0x7), plain);
  // The instanced texts need gl_InstanceID, which ES 2 shaders lack.
  EXPECT_EQ(shaders.GetStaticShader(0x5), nullptr);
  // Blur1D, 0x1, 0x2 and 0x4000. The unknown code reused a record, and the failed instanced
  // program does not count.
  EXPECT_EQ(shaders.GetLinkedCount(), 4u);
}

// Until the loop test has run, the caps say nothing about loops. Code that reads the NoLoops bit
// in on-demand mode must call EnsureLoopTest first, or it sees the bit clear even on a driver that
// rejects loops.
TEST_F(ShaderManagerTest, OnDemandLoopTestRunsWhenItsBitIsRead) {
  RecordingGL recorder(mGL);
  recorder.RejectShadersContaining("for (");
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  EXPECT_EQ(shaders.GetCaps() & ShaderCaps_NoLoops, 0u);
  shaders.EnsureLoopTest();
  EXPECT_EQ(shaders.GetLoopTest(), 0);
  EXPECT_NE(shaders.GetCaps() & ShaderCaps_NoLoops, 0u);
  // Once per Initialize: building a program does not run it again.
  recorder.ClearCalls();
  ASSERT_NE(shaders.GetStaticShader(0x1), nullptr);
  // Just the two stages of 0x1. A second run of the loop test would have added at least one more
  // shader.
  EXPECT_EQ(recorder.CountOf(FunctionId::CreateShader), 2u);
  // After a context reset the known result is applied without a compile.
  shaders.Reset();
  // These caps come fresh from the device without the NoLoops bit, so finding the bit after
  // Initialize proves that it was restored from the remembered result.
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  recorder.ClearCalls();
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  EXPECT_NE(shaders.GetCaps() & ShaderCaps_NoLoops, 0u);
  EXPECT_EQ(recorder.CountOf(FunctionId::CreateShader), 0u);
}

// The first-use set is built along with the first program asked for, not during Initialize. A
// member that cannot be built is logged and skipped; it spoils neither the rest of the set nor the
// request that set it off.
TEST_F(ShaderManagerTest, FirstUseSetIsLinkedWithTheFirstProgramOfEachInitialize) {
  static const UInt32 kSet[] = {0x121, 0x2800, 0x5};  // 0x5 is instanced: it fails
  RecordingGL recorder(mGL);
  RecordingLog log;
  // Installed before the set is built, because the failure of 0x5 is expected to write to the log
  // and the test looks for that message.
  GlobalLogScope scope(&log);
  ShaderManager shaders;
  // Given once, before Initialize. The list outlives Reset: the second round below does not pass
  // it again and still gets its programs.
  shaders.SetFirstUsePrograms(kSet, 3);
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  EXPECT_EQ(shaders.GetLinkedCount(), 0u);
  ASSERT_NE(shaders.GetStaticShader(0x1), nullptr);
  // Blur1D, the two the device runs, and the one asked for.
  EXPECT_EQ(shaders.GetLinkedCount(), 4u);
  EXPECT_TRUE(shaders.GetProgram(T::IndexOfType(0x121))->IsLinked());
  EXPECT_TRUE(shaders.GetProgram(T::IndexOfType(0x2800))->IsLinked());
  EXPECT_FALSE(shaders.GetProgram(T::IndexOfType(0x5))->IsLinked());
  EXPECT_FALSE(log.Texts.empty());
  recorder.ClearCalls();
  ASSERT_NE(shaders.GetStaticShader(0x2), nullptr);
  EXPECT_EQ(recorder.CountOf(FunctionId::LinkProgram), 1u) << "the set is linked once";
  // The four from before and 0x2.
  EXPECT_EQ(shaders.GetLinkedCount(), 5u);
  // A context reset forgets them; the next first build links the set again.
  shaders.Reset();
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  EXPECT_EQ(shaders.GetLinkedCount(), 0u);
  ASSERT_NE(shaders.GetStaticShader(0x101), nullptr);
  // 0x121, 0x2800 and 0x101. Blur1D is not among them, because the loop test's result is kept and
  // the test need not link it again.
  EXPECT_EQ(shaders.GetLinkedCount(), 3u);
  EXPECT_FALSE(shaders.GetProgram(688)->IsLinked()) << "the loop test's result survives";
}

// Asks for every code in the tables, so each program the device can run is really compiled and
// linked once by the driver, video programs included.
TEST_F(ShaderManagerTest, OnDemandBuildsEveryProgramButTheInstancedOnes) {
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(mGL));
  ASSERT_TRUE(shaders.Initialize(nullptr, &mGL, 1));
  for (UInt32 i = 0; i < T::kProgramCount; ++i) {
    const UInt32 code = T::TypeOfIndex(i);
    const bool instanced = T::VertexDescOfType(code)->Flags & StageFlag_Instanced;
    EXPECT_EQ(shaders.GetStaticShader(code) != nullptr, !instanced) << std::hex << code;
  }
  // The 376 of start-up and the 120 video programs that are not instanced.
  EXPECT_EQ(shaders.GetLinkedCount(), 496u);
}

// In start-up mode GetStaticShader does not build and does not return null for a program that was
// left out. A caller has to ask IsLinked before using the record, unlike in on-demand mode, where
// failure shows as null.
TEST_F(ShaderManagerTest, StaticModeHandsOutUnlinkedRecords) {
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(mGL));
  ASSERT_TRUE(shaders.Initialize(nullptr, &mGL, 0));
  ShaderProgram* video = shaders.GetStaticShader(0x4000);
  ASSERT_NE(video, nullptr);
  EXPECT_FALSE(video->IsLinked());
}

TEST_F(ShaderManagerTest, BatchArraysAreSizedForTheDevicesVectors) {
  // The expected lengths agree with room for vectors / 10 instances, at most 24. For 0x3, with 4
  // vectors per instance, 128 gives 12 instances and 48 vectors, 64 gives 6 and 24, and 240
  // reaches the limit of 24 and 96, so 4096 changes nothing. For 0x21b at 64, 6 matrices take 24
  // vectors and the array 36, together 60 of the 64.
  const struct {
    GLint Vectors;
    UInt32 Code;
    const char* Declarations[2];
  } cases[] = {
      {128, 0x3, {"uniform vec4 vfuniforms[48];", nullptr}},
      {64, 0x3, {"uniform vec4 vfuniforms[24];", nullptr}},
      {64, 0xb, {"uniform mat4 vfmuniforms[6];", "uniform vec4 vfuniforms[12];"}},
      {64, 0x21b, {"uniform mat4 vfmuniforms[6];", "uniform vec4 vfuniforms[36];"}},
      {240, 0x3, {"uniform vec4 vfuniforms[96];", nullptr}},
      {4096, 0x3, {"uniform vec4 vfuniforms[96];", nullptr}},
  };
  for (const auto& c : cases) {
    // A new recorder and manager for each case: the recorded sources and the compiled stages then
    // belong to this vector count alone, and no text from an earlier case can be found by mistake.
    RecordingGL recorder(mGL);
    // Must come before DeviceCaps, which reads the limit through the recorder's table and packs it
    // into the caps.
    recorder.FakeMaxVertexUniformVectors(c.Vectors);
    ShaderManager shaders;
    shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
    ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
    ShaderProgram* program = shaders.GetStaticShader(c.Code);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsLinked());
    const std::string text = VertexTextOf(recorder, c.Code);
    ASSERT_FALSE(text.empty()) << c.Vectors << " 0x" << std::hex << c.Code;
    for (const char* declaration : c.Declarations) {
      // A null second entry marks a program with a single array.
      if (declaration) EXPECT_TRUE(Contains(text, declaration)) << declaration << "\n" << text;
    }
  }
}

// Reset serves the case where the context is gone and its object names with it. Records and cache
// are emptied without any delete call, while the loop test's result, a property of the driver, is
// kept.
TEST_F(ShaderManagerTest, ResetForgetsProgramsAndKeepsTheLoopTest) {
  RecordingGL recorder(mGL);
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  ASSERT_NE(shaders.GetStaticShader(0x101), nullptr);
  // The loop test's program and 0x101.
  EXPECT_EQ(shaders.GetLinkedCount(), 2u);
  shaders.Reset();
  EXPECT_EQ(shaders.GetLinkedCount(), 0u);
  EXPECT_TRUE(shaders.GetCache().IsEmpty());
  // The whole record is cleared, descriptors included, not just its program name.
  EXPECT_EQ(shaders.GetProgram(688)->VertexDesc, nullptr);
  EXPECT_EQ(recorder.CountOf(FunctionId::DeleteProgram), 0u);
  recorder.ClearCalls();
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  EXPECT_EQ(shaders.GetLoopTest(), 1);
  EXPECT_EQ(shaders.GetLinkedCount(), 0u);
  // With the loop result known and nothing asked for, the second Initialize has nothing to
  // compile.
  EXPECT_EQ(recorder.CountOf(FunctionId::CreateShader), 0u);
}

// On demand, a failed compile costs just the one request and can be retried; at start-up it makes
// Initialize return false. The exception is the loop test, whose failure is an answer and not an
// error.
TEST_F(ShaderManagerTest, FailedCompileLeavesTheRecordUnlinked) {
  RecordingGL recorder(mGL);
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  // Run ahead of the rejection, so that the calls counted below come from 0x2800 alone.
  shaders.EnsureLoopTest();
  recorder.ClearCalls();
  recorder.RejectShadersContaining("vcolor");
  EXPECT_EQ(shaders.GetStaticShader(0x2800), nullptr);
  EXPECT_FALSE(shaders.GetProgram(T::IndexOfType(0x2800))->IsLinked());
  // The failed shader was deleted and not cached: the next request tries again.
  EXPECT_EQ(recorder.CountOf(FunctionId::DeleteShader), 1u);
  // Null lifts the rejection. The same manager then builds the program, which shows that the
  // failure left nothing behind in the cache.
  recorder.RejectShadersContaining(nullptr);
  EXPECT_NE(shaders.GetStaticShader(0x2800), nullptr);
  // A compile failure during Initialize fails it.
  ShaderManager other;
  other.SetCaps(DeviceCaps(*recorder.GetTable()));
  recorder.RejectShadersContaining("fucxmul");
  EXPECT_FALSE(other.Initialize(nullptr, recorder.GetTable(), 0));
}

// ResizeUniformArray

TEST(ResizeUniformArray, RewritesTheFirstOccurrence) {
  // The cases cover the first bracket after the name being replaced while a later index expression
  // stays, a similar name before it being passed over, and a name or bracket that is not there. In
  // those last cases the text comes out unchanged and the call still succeeds. The final case
  // makes the number longer, from 22 to 333.
  const struct {
    const char* Text;
    const char* Name;
    UInt32 Length;
    const char* Expected;
  } cases[] = {
      {"uniform vec4 vfuniforms[96];\nx = vfuniforms[int(b)];\n", "vfuniforms", 48,
       "uniform vec4 vfuniforms[48];\nx = vfuniforms[int(b)];\n"},
      {"uniform mat4 vfmuniforms[24];\nuniform vec4 vfuniforms[48];\n", "vfuniforms", 12,
       "uniform mat4 vfmuniforms[24];\nuniform vec4 vfuniforms[12];\n"},
      {"uniform vec4 mvp[2];\n", "vfuniforms", 12, "uniform vec4 mvp[2];\n"},
      {"uniform vec4 vfuniforms", "vfuniforms", 12, "uniform vec4 vfuniforms"},
      {"a[1] b[22]", "b", 333, "a[1] b[333]"},
  };
  for (const auto& c : cases) {
    StringBuffer out;
    ASSERT_TRUE(ResizeUniformArray(c.Text, c.Name, c.Length, &out));
    EXPECT_STREQ(out.ToCStr(), c.Expected) << c.Text;
  }
}

// The text is well over twice 4096 bytes long, so a result cut at that size, or pieced together
// wrongly around it, differs from the expected string.
TEST(ResizeUniformArray, TextsBeyond4096BytesAreRewrittenWhole) {
  std::string text = "uniform vec4 vfuniforms[96];\n";
  while (text.size() < 9000) text += "  x += vfuniforms[int(vbatch * 4.0 + 0.1)].x;\n";
  StringBuffer out;
  ASSERT_TRUE(ResizeUniformArray(text.c_str(), "vfuniforms", 6, &out));
  std::string expected = text;
  expected.replace(expected.find("[96]"), 4, "[6]");
  // The size is compared as well as the text: ToCStr is read up to its first zero byte, so the
  // string alone would not show a wrong stored length. Here [96] becomes [6], one byte shorter.
  EXPECT_EQ(out.GetSize(), expected.size());
  EXPECT_EQ(std::string(out.ToCStr()), expected);
}

// Drawing with the programs

class ShaderDrawTest : public ShaderManagerTest {
 protected:
  // Builds on demand, so each drawing test compiles only what it uses besides the loop test.
  void SetUp() override {
    ShaderManagerTest::SetUp();
    // A skip or fatal assertion in the base SetUp returns from that function only. Without this
    // check the lines below would go on to use a context that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    mShaders.SetCaps(DeviceCaps(mGL));
    ASSERT_TRUE(mShaders.Initialize(nullptr, &mGL, 1));
    Clear(0.0f, 0.0f, 0.0f, 0.0f);
  }
  // The manager drops its records first, while the base fixture is still set up; the base is torn
  // down last, in the reverse order of SetUp.
  void TearDown() override {
    mShaders.Reset();
    ShaderManagerTest::TearDown();
  }
  // Two unit squares, instance 0 and 1: positions at location 0, the batch
  // index byte at location 1.
  void DrawTwoInstances() {
    // Two triangles for each square. Vertex i takes corner i % 6 and instance i / 6, so vertex 7
    // is corner 1 of instance 1.
    const GLshort corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    GLshort positions[24];
    GLubyte batch[12];
    for (int i = 0; i < 12; ++i) {
      positions[2 * i] = corners[i % 6][0];
      positions[2 * i + 1] = corners[i % 6][1];
      batch[i] = GLubyte(i / 6);
    }
    mGL.EnableVertexAttribArray(0);
    mGL.EnableVertexAttribArray(1);
    // Both attributes are passed unnormalized, so the shader sees positions of 0.0 and 1.0 and a
    // batch index of 0.0 or 1.0. The pointers refer to the local arrays above and are read when
    // DrawArrays runs.
    mGL.VertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 0, positions);
    mGL.VertexAttribPointer(1, 1, GL_UNSIGNED_BYTE, GL_FALSE, 0, batch);
    mGL.DrawArrays(GL_TRIANGLES, 0, 12);
    // The arrays go out of scope on return. An attribute left enabled would make a later draw read
    // through a dead pointer.
    mGL.DisableVertexAttribArray(0);
    mGL.DisableVertexAttribArray(1);
  }
  // Instances placed at x 8 and 40, 16 pixels wide, read on row y.
  void ExpectTwoInstances(SInt32 y, Rgba first, Rgba second) {
    // The instances cover columns 8 to 23 and 40 to 55. Columns 12 and 44 lie inside them and 30
    // in the gap, which must keep the clear colour.
    EXPECT_EQ(ReadPixel(12, y), first);
    EXPECT_EQ(ReadPixel(44, y), second);
    EXPECT_EQ(ReadPixel(30, y), (Rgba{0, 0, 0, 0}));
  }
  // Builds the program if needed and makes it current, which the Uniform calls that follow rely
  // on, since they act on the current program. A failure is recorded but does not end the test, so
  // callers must check the result for null.
  const ShaderProgram* Use(UInt32 code) {
    const ShaderProgram* program = mShaders.GetStaticShader(code);
    EXPECT_TRUE(program && program->IsLinked()) << std::hex << code;
    if (program) mGL.UseProgram(program->Program);
    return program;
  }
  ShaderManager mShaders;
};

// Maps the unit square onto a pixel rectangle of the 64 x 64 frame with
// y down, as rows {a, b, 0, tx / c, d, 0, ty} of clip space.
void PixelMatrix(float x, float y, float w, float h, float rows[8]) {
  // For x 16 and w 32 the first row is {1, 0, 0, -0.5}: 0 maps to -0.5, which is pixel 16, and 1
  // to 0.5, pixel 48. For y 8 and h 16 the second row is {0, -0.5, 0, 0.75}: 0 maps to 0.75, 8
  // pixels below the top, and 1 to 0.25, 24 pixels below it.
  const float sx = 2.0f / 64.0f, sy = 2.0f / 64.0f;
  const float m[8] = {w * sx, 0.0f, 0.0f, x * sx - 1.0f, 0.0f, -h * sy, 0.0f, 1.0f - y * sy};
  std::memcpy(rows, m, sizeof(m));
}

TEST_F(ShaderDrawTest, SolidDrawsCxmulInsideOnly) {
  const ShaderProgram* solid = Use(ShaderType::Solid);
  ASSERT_NE(solid, nullptr);
  float mvp[8];
  PixelMatrix(16, 8, 32, 16, mvp);
  // Two vec4 rows, not a matrix; the Position3D programs further down take a full mat4 instead.
  mGL.Uniform4fv(solid->UniformLocations[UniformIndex::mvp], 2, mvp);
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  mGL.Uniform4fv(solid->UniformLocations[UniformIndex::cxmul], 1, red);
  const GLshort quad[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  mGL.EnableVertexAttribArray(0);
  mGL.VertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 0, quad);
  mGL.DrawArrays(GL_TRIANGLES, 0, 6);
  mGL.DisableVertexAttribArray(0);
  // The rectangle covers columns 16 to 47 and rows 8 to 23. The points are just inside two
  // opposite corners, then one column to the left and two rows below, so a shifted, mis-scaled or
  // upside-down rectangle fails.
  EXPECT_EQ(ReadPixel(17, 9), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(47, 23), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadPixel(15, 9), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(ReadPixel(17, 25), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderDrawTest, BatchedSolidIndexesInstancesByVbatch) {
  const ShaderProgram* solid = Use(ShaderType::Solid + ShaderType::Batch);
  ASSERT_NE(solid, nullptr);
  // Block per instance: cxmul at 0, mvp at 1..2.
  float uniforms[2 * 12];
  const float colors[2][4] = {{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(uniforms + 12 * i, colors[i], sizeof(colors[i]));
    // Each block is 12 floats, or 3 vec4: 4 for the colour, then 8 for the matrix rows. Instance 1
    // starts at float 12, its matrix at 16, and its rectangle at x 40.
    PixelMatrix(8 + 32 * i, 8, 16, 16, uniforms + 12 * i + 4);
  }
  // Two blocks of 3 vec4 each. The array in the shader is longer; its remaining elements stay
  // unset and are not indexed by this draw.
  mGL.Uniform4fv(solid->UniformLocations[UniformIndex::vfuniforms], 6, uniforms);
  DrawTwoInstances();
  ExpectTwoInstances(12, Rgba{0, 255, 0, 255}, Rgba{0, 0, 255, 255});
}

TEST_F(ShaderDrawTest, EdgeAABatchIndexComesFromTheFactorsSpareByte) {
  // VertexColor + EdgeAA + Batch: acolor, afactor, pos; no vbatch. The
  // instance is afactor.b, a normalized byte.
  const ShaderProgram* program =
      Use(ShaderType::VertexColor + ShaderType::EdgeAA + ShaderType::Batch);
  ASSERT_NE(program, nullptr);
  // Guards the fixed locations 0, 1 and 2 used below: with a separate batch attribute the count
  // would be 4 and the position would sit elsewhere.
  ASSERT_EQ(program->VertexDesc->AttributeCount, 3u);
  // At 2 vec4 per instance this fills 48 elements, so the device must allow an array of at least
  // that length. The squares are 8 pixels wide, 8 to a row: instance 10 starts at x 16, y 8.
  const int instances = 24;
  float uniforms[instances * 8];
  for (int i = 0; i < instances; ++i) {
    PixelMatrix(float(8 * (i % 8)), float(8 * (i / 8)), 8, 8, uniforms + 8 * i);
  }
  mGL.Uniform4fv(program->UniformLocations[UniformIndex::vfuniforms], instances * 2, uniforms);
  struct Vertex {
    GLubyte Color[4];
    GLubyte Factor[4];
    GLshort X, Y;
  };
  std::vector<Vertex> vertices;
  const GLshort corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < instances; ++i) {
    for (const auto& c : corners) {
      // The instance goes into the factor's third byte. Being normalized, 23 arrives as 23 / 255,
      // and the shader has to get exactly 23 back; trying every index up to 23 exposes rounding
      // that slips to a neighbour. Red is 10 * i, at most 230, so it fits a byte and tells the
      // instances apart. Factor alpha 255 leaves the colour's alpha whole.
      vertices.push_back(Vertex{{GLubyte(10 * i), 200, 0, 255}, {0, 0, GLubyte(i), 255}, c[0], c[1]});
    }
  }
  mGL.EnableVertexAttribArray(0);
  mGL.EnableVertexAttribArray(1);
  mGL.EnableVertexAttribArray(2);
  // The three pointers lead into the vector's storage with the vertex size as stride, so they may
  // be taken only after the last push_back, which could move the storage.
  mGL.VertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), vertices[0].Color);
  mGL.VertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), vertices[0].Factor);
  mGL.VertexAttribPointer(2, 2, GL_SHORT, GL_FALSE, sizeof(Vertex), &vertices[0].X);
  mGL.DrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
  for (GLuint a = 0; a < 3; ++a) mGL.DisableVertexAttribArray(a);
  for (int i = 0; i < instances; ++i) {
    // Reads the centre of each square. Instance 10 is read at (20, 12) and must have red 100.
    EXPECT_EQ(ReadPixel(8 * (i % 8) + 4, 8 * (i / 8) + 4), (Rgba{10 * i, 200, 0, 255})) << i;
  }
}

TEST_F(ShaderDrawTest, Position3DTakesMatrixRowsAsOutputComponents) {
  // The 16 floats are the rows of the matrix: component i = dot(pos, row i).
  float rows[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // Fills the first two rows only. The zero third row gives z = 0 and the last row, {0, 0, 0, 1},
  // gives w = 1, so the rectangle lands where the two-row form would put it.
  PixelMatrix(16, 8, 32, 16, rows);
  const GLshort quad[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  const ShaderProgram* flat = Use(ShaderType::Solid + ShaderType::Position3D);
  ASSERT_NE(flat, nullptr);
  // GL takes each group of four floats as a column, so passing rows untransposed means the shader
  // must multiply with the vector on the left. ES 2 accepts no value but GL_FALSE here.
  mGL.UniformMatrix4fv(flat->UniformLocations[UniformIndex::mvp], 1, GL_FALSE, rows);
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  mGL.Uniform4fv(flat->UniformLocations[UniformIndex::cxmul], 1, green);
  mGL.EnableVertexAttribArray(0);
  mGL.VertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 0, quad);
  mGL.DrawArrays(GL_TRIANGLES, 0, 6);
  EXPECT_EQ(ReadPixel(17, 9), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(47, 23), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(15, 9), (Rgba{0, 0, 0, 0}));

  // Batched: one matrix per instance in vfmuniforms, the colour in vfuniforms.
  Clear(0.0f, 0.0f, 0.0f, 0.0f);
  const ShaderProgram* batched =
      Use(ShaderType::Solid + ShaderType::Batch + ShaderType::Position3D);
  ASSERT_NE(batched, nullptr);
  float matrices[32] = {};
  const float colors[8] = {1, 0, 0, 1, 0, 0, 1, 1};
  for (int i = 0; i < 2; ++i) {
    PixelMatrix(8 + 32 * i, 40, 16, 16, matrices + 16 * i);
    // Sets w for each instance, at floats 15 and 31. Left at 0, it would give every vertex w = 0
    // and nothing would be drawn.
    matrices[16 * i + 15] = 1.0f;
  }
  mGL.UniformMatrix4fv(batched->UniformLocations[UniformIndex::vfmuniforms], 2, GL_FALSE,
                       matrices);
  mGL.Uniform4fv(batched->UniformLocations[UniformIndex::vfuniforms], 2, colors);
  mGL.DisableVertexAttribArray(0);
  DrawTwoInstances();
  ExpectTwoInstances(44, Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 255});
}

// One colour, (255, 128, 0, 255), with an edge factor of 128 / 255 goes through four variants.
// EdgeAA scales alpha alone to 128; Premultiply then scales the colour too, 128 * 128 / 255 giving
// 64; AlphaToColor puts the alpha into all four channels.
TEST_F(ShaderDrawTest, EdgeAAVertexColorScalesAlphaAndPremultiplies) {
  const struct {
    UInt32 Code;
    Rgba Expected;
  } cases[] = {
      {ShaderType::VertexColor, Rgba{255, 128, 0, 255}},
      {ShaderType::VertexColor + ShaderType::EdgeAA, Rgba{255, 128, 0, 128}},
      {ShaderType::VertexColor + ShaderType::EdgeAA + ShaderType::Premultiply,
       Rgba{128, 64, 0, 128}},
      {ShaderType::VertexColor + ShaderType::EdgeAA + ShaderType::AlphaToColor,
       Rgba{128, 128, 128, 128}},
  };
  for (const auto& c : cases) {
    Clear(0.0f, 0.0f, 0.0f, 0.0f);
    const ShaderProgram* program = Use(c.Code);
    ASSERT_NE(program, nullptr);
    float mvp[8];
    PixelMatrix(0, 0, 64, 64, mvp);
    mGL.Uniform4fv(program->UniformLocations[UniformIndex::mvp], 2, mvp);
    const GLshort quad[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    // acolor at location 0, afactor (when present) at 1, pos last.
    const VertexStageDesc* stage = program->VertexDesc;
    // Location 1 without EdgeAA, 2 with it, because the factor is inserted before the position.
    const GLuint posLocation = stage->AttributeCount - 1;
    mGL.EnableVertexAttribArray(posLocation);
    mGL.VertexAttribPointer(posLocation, 2, GL_SHORT, GL_FALSE, 0, quad);
    // Arrays 0 and, where used, 1 stay disabled, so every vertex takes these constant values. The
    // second is set only when the stage has a factor; otherwise location 1 belongs to the
    // position.
    mGL.VertexAttrib4f(0, 1.0f, 128.0f / 255.0f, 0.0f, 1.0f);
    if (stage->AttributeCount == 3) mGL.VertexAttrib4f(1, 0.0f, 0.0f, 0.0f, 128.0f / 255.0f);
    mGL.DrawArrays(GL_TRIANGLES, 0, 6);
    mGL.DisableVertexAttribArray(posLocation);
    const Rgba got = ReadPixel(32, 32);
    // One step of tolerance, since the driver may round products such as 64.25 either way.
    EXPECT_NEAR(got.R, c.Expected.R, 1) << std::hex << c.Code;
    EXPECT_NEAR(got.G, c.Expected.G, 1) << std::hex << c.Code;
    EXPECT_NEAR(got.B, c.Expected.B, 1) << std::hex << c.Code;
    EXPECT_NEAR(got.A, c.Expected.A, 1) << std::hex << c.Code;
  }
}

// A full-frame quad drawn with one program: textures of one texel (RGBA or
// ALPHA), uniforms by name, constant attributes by name; the centre pixel.
struct TexelTexture {
  // Used both as internal format and as pixel format. For GL_ALPHA only the first byte of Texel is
  // read.
  GLenum Format;
  GLubyte Texel[4];
};
struct NamedValues {
  const char* Name;
  // Floats not listed in an initializer are zero. As an attribute value, the first four are used
  // whatever Count says.
  float Values[16];
  int Count;  // floats
};

class ShaderTextTest : public ShaderDrawTest {
 protected:
  // Draws the unit square over the whole frame and returns the pixel at (32, 32). Uniforms are
  // looked up by name in the program itself, not through the manager's records, so these tests
  // check the shader texts independently of the location tables.
  Rgba DrawFullFrame(UInt32 code, std::initializer_list<TexelTexture> textures,
                     std::initializer_list<TexelTexture> sourceTextures,
                     std::initializer_list<NamedValues> uniforms,
                     std::initializer_list<NamedValues> attributes) {
    Clear(0.0f, 0.0f, 0.0f, 0.0f);
    const ShaderProgram* program = Use(code);
    // Use has already recorded the failure. The -1 values only let the calling test go on with its
    // other cases.
    if (!program) return Rgba{-1, -1, -1, -1};
    const GLuint p = program->Program;
    std::vector<GLuint> names;
    // The elements of the "tex" sampler array read units 0, 1, 2 and 3 in order, so at most four
    // plain textures can be passed.
    GLint units[4] = {0, 1, 2, 3};
    for (const auto* list : {&textures, &sourceTextures}) {
      for (const TexelTexture& t : *list) {
        GLuint name = 0;
        mGL.GenTextures(1, &name);
        // The number of names made so far is the next free unit. Plain textures come first, so
        // with one of each the source texture lands on unit 1, the value given to "srctex" below.
        mGL.ActiveTexture(GL_TEXTURE0 + GLenum(names.size()));
        mGL.BindTexture(GL_TEXTURE_2D, name);
        // GL's default minifying filter needs mipmaps. This texture has a single level and would
        // count as incomplete, sampling black, without this setting.
        mGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        mGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        mGL.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        mGL.TexImage2D(GL_TEXTURE_2D, 0, GLint(t.Format), 1, 1, 0, t.Format, GL_UNSIGNED_BYTE,
                       t.Texel);
        names.push_back(name);
      }
    }
    if (textures.size()) {
      mGL.Uniform1iv(mGL.GetUniformLocation(p, "tex"), GLsizei(textures.size()), units);
    }
    if (sourceTextures.size()) {
      mGL.Uniform1i(mGL.GetUniformLocation(p, "srctex"), GLint(textures.size()));
    }
    float mvp[8];
    PixelMatrix(0, 0, 64, 64, mvp);
    mGL.Uniform4fv(mGL.GetUniformLocation(p, "mvp"), 2, mvp);
    // Three pairs of identity rows, one for each texture that generates coordinates: the texture
    // coordinate equals the position in the unit square. GL ignores the rows past the end of a
    // shorter array.
    const float texgen[24] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    const GLint texgenLocation = mGL.GetUniformLocation(p, "texgen");
    if (texgenLocation >= 0) mGL.Uniform4fv(texgenLocation, 6, texgen);
    for (const NamedValues& u : uniforms) {
      const GLint location = mGL.GetUniformLocation(p, u.Name);
      // A misspelt name, or a uniform the compiler removed because nothing uses it, has location
      // -1, and GL would silently ignore its value. The check turns that into a failure.
      EXPECT_GE(location, 0) << u.Name;
      // The float count selects the type: 16 is a mat4, 2 a vec2, and anything else a run of vec4,
      // so 4 floats set one.
      if (u.Count == 16) {
        mGL.UniformMatrix4fv(location, 1, GL_FALSE, u.Values);
      } else if (u.Count == 2) {
        mGL.Uniform2fv(location, 1, u.Values);
      } else {
        mGL.Uniform4fv(location, u.Count / 4, u.Values);
      }
    }
    const GLshort quad[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    const VertexStageDesc* stage = program->VertexDesc;
    for (GLuint a = 0; a < stage->AttributeCount; ++a) {
      const char* name = stage->Attributes[a].Name;
      if (std::strcmp(name, "pos") == 0) {
        mGL.EnableVertexAttribArray(a);
        mGL.VertexAttribPointer(a, 2, GL_SHORT, GL_FALSE, 0, quad);
        continue;
      }
      // Constant values are context state, not program state: an attribute that the caller does
      // not name keeps what an earlier draw set. A test that depends on one has to pass it.
      for (const NamedValues& v : attributes) {
        if (std::strcmp(v.Name, name) == 0) mGL.VertexAttrib4fv(a, v.Values);
      }
    }
    mGL.DrawArrays(GL_TRIANGLES, 0, 6);
    for (GLuint a = 0; a < stage->AttributeCount; ++a) mGL.DisableVertexAttribArray(a);
    // GL runs commands in order, so the draw has its texels before they are deleted, and the pixel
    // can still be read afterwards.
    mGL.DeleteTextures(GLsizei(names.size()), names.data());
    mGL.ActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR)) << std::hex << code;
    return ReadPixel(32, 32);
  }
  // Compares channel by channel and prints the code with the whole pixel, since one test calls
  // this for many programs.
  static void ExpectNear(const Rgba& got, const Rgba& expected, int tolerance, UInt32 code) {
    EXPECT_NEAR(got.R, expected.R, tolerance) << std::hex << "0x" << code << " " << got;
    EXPECT_NEAR(got.G, expected.G, tolerance) << std::hex << "0x" << code << " " << got;
    EXPECT_NEAR(got.B, expected.B, tolerance) << std::hex << "0x" << code << " " << got;
    EXPECT_NEAR(got.A, expected.A, tolerance) << std::hex << "0x" << code << " " << got;
  }
};

const TexelTexture kRed = {GL_RGBA, {255, 0, 0, 255}};
const TexelTexture kBlue = {GL_RGBA, {0, 0, 255, 255}};
// Premultiplied form of full green at about half alpha, which the matrix case below relies on when
// it divides by alpha.
const TexelTexture kHalfGreen = {GL_RGBA, {0, 128, 0, 128}};

TEST_F(ShaderTextTest, TextureFamiliesAndColourTransforms) {
  ExpectNear(DrawFullFrame(0x1, {kRed}, {}, {}, {}), Rgba{255, 0, 0, 255}, 1, 0x1);
  ExpectNear(DrawFullFrame(0x11, {kRed}, {},
                           {{"cxmul", {0.5f, 1, 1, 1}, 4}, {"cxadd", {0, 0.5f, 0, 0}, 4}}, {}),
             Rgba{128, 128, 0, 255}, 1, 0x11);
  // Premultiplied transform: (c * (mul.rgb, 1)) * mul.a, then + add * c.a.
  ExpectNear(DrawFullFrame(0x81, {kRed}, {},
                           {{"cxmul", {1, 1, 1, 0.5f}, 4}, {"cxadd", {0, 0.25f, 0, 0}, 4}}, {}),
             Rgba{128, 32, 0, 128}, 1, 0x81);
  // The program multiplies the colour by alpha once more: 128 * 128 / 255 is about 64.
  ExpectNear(DrawFullFrame(0x2, {kHalfGreen}, {}, {}, {}), Rgba{0, 64, 0, 128}, 1, 0x2);
  // TwoTextures: factor.r 1 takes texture 0, 0 takes texture 1.
  ExpectNear(DrawFullFrame(0x201, {kRed, kBlue}, {}, {}, {{"afactor", {1, 0, 0, 1}, 4}}),
             Rgba{255, 0, 0, 255}, 1, 0x201);
  // The same textures with the factor at 0, so that a program ignoring the factor fails one of the
  // two cases.
  ExpectNear(DrawFullFrame(0x201, {kRed, kBlue}, {}, {}, {{"afactor", {0, 0, 0, 1}, 4}}),
             Rgba{0, 0, 255, 255}, 1, 0x201);
  // TextureVertexColor: factor.r 0 takes the vertex colour.
  ExpectNear(DrawFullFrame(0x401, {kRed}, {}, {},
                           {{"acolor", {0, 1, 0, 1}, 4}, {"afactor", {0, 0, 0, 1}, 4}}),
             Rgba{0, 255, 0, 255}, 1, 0x401);
  ExpectNear(DrawFullFrame(0x3000, {kBlue}, {}, {}, {{"atc", {0.5f, 0.5f, 0, 0}, 4}}),
             Rgba{0, 0, 255, 255}, 1, 0x3000);
  // GlyphText: the transformed vertex colour with the texture's alpha.
  ExpectNear(DrawFullFrame(0x2800, {kHalfGreen}, {},
                           {{"cxmul", {1, 1, 1, 1}, 4}, {"cxadd", {0, 0, 0, 0}, 4}},
                           {{"acolor", {1, 1, 0, 1}, 4}, {"atc", {0.5f, 0.5f, 0, 0}, 4}}),
             Rgba{255, 255, 0, 128}, 1, 0x2800);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  NamedValues matrix = {"cxmul", {}, 16};
  std::memcpy(matrix.Values, identity, sizeof(identity));
  // Each group of four floats holds the coefficients of one output channel; element 4 is how much
  // red goes into green.
  matrix.Values[4] = 1.0f;  // green takes red as well
  ExpectNear(DrawFullFrame(0x6000, {kRed}, {}, {matrix, {"cxadd", {0, 0, 0, 0}, 4}}, {}),
             Rgba{255, 255, 0, 255}, 1, 0x6000);
  // The matrix sees straight colours: half-transparent green made opaque
  // by the alpha offset is full green.
  NamedValues opaque = {"cxmul", {}, 16};
  std::memcpy(opaque.Values, identity, sizeof(identity));
  // Cuts out the source's alpha, so the output alpha is the offset of 1 alone. Green is 128 / 128
  // = 1 once alpha is divided out; without that step it would come out as 128.
  opaque.Values[15] = 0.0f;
  ExpectNear(DrawFullFrame(0x6000, {kHalfGreen}, {}, {opaque, {"cxadd", {0, 0, 0, 1}, 4}}, {}),
             Rgba{0, 255, 0, 255}, 1, 0x6000);
}

TEST_F(ShaderTextTest, VideoPlanesConvertToRgb) {
  // Video-range levels: luma 235 is white and 16 is black, and chroma 128 is neutral, so the
  // results must be grey without any tint. A shader that took luma as full range would miss both
  // ends by far more than the tolerance of 2.
  const TexelTexture y235 = {GL_ALPHA, {235}}, y16 = {GL_ALPHA, {16}};
  const TexelTexture mid = {GL_ALPHA, {128}}, quarter = {GL_ALPHA, {64}};
  ExpectNear(DrawFullFrame(0x4000, {y235, mid, mid}, {}, {}, {}), Rgba{255, 255, 255, 255}, 2,
             0x4000);
  ExpectNear(DrawFullFrame(0x4000, {y16, mid, mid}, {}, {}, {}), Rgba{0, 0, 0, 255}, 2, 0x4000);
  // The fourth plane is alpha: 64 comes through as alpha and leaves the white colour unscaled.
  ExpectNear(DrawFullFrame(0x5000, {y235, mid, mid, quarter}, {}, {}, {}),
             Rgba{255, 255, 255, 64}, 2, 0x5000);
}

TEST_F(ShaderTextTest, FiltersAndBitmapOperations) {
  // A box blur of a uniform texture keeps its colour.
  ExpectNear(DrawFullFrame(0x8000, {kRed}, {},
                           {{"fsize", {1, 0, 0, 1.0f / 3}, 4}, {"texscale", {1, 0}, 2},
                            {"cxmul", {1, 1, 1, 1}, 4}, {"cxadd", {0, 0, 0, 0}, 4}},
                           {}),
             Rgba{255, 0, 0, 255}, 1, 0x8000);
  // The two-dimensional form takes 3 x 3 samples, each weighted 1 / 9. Their sum is 1, so any
  // miscount of samples or weight shifts the red from 255.
  ExpectNear(DrawFullFrame(0x8800, {kRed}, {},
                           {{"fsize", {1, 1, 0, 1.0f / 9}, 4}, {"texscale", {1, 1}, 2},
                            {"cxmul", {1, 1, 1, 1}, 4}, {"cxadd", {0, 0, 0, 0}, 4}},
                           {}),
             Rgba{255, 0, 0, 255}, 1, 0x8800);
  // Drop shadow without blur under a transparent object: the shadow colour.
  ExpectNear(DrawFullFrame(0xa000, {kRed}, {{GL_RGBA, {0, 0, 0, 0}}},
                           {{"fsize", {0, 0, 1, 1}, 4}, {"offset", {0, 0, 0, 0}, 4},
                            {"scolor", {0, 0, 1, 1}, 4}, {"texscale", {1, 1}, 2},
                            {"srctexscale", {1, 1}, 2}, {"cxmul", {1, 1, 1, 1}, 4},
                            {"cxadd", {0, 0, 0, 0}, 4}},
                           {}),
             Rgba{0, 0, 255, 255}, 1, 0xa000);
  // Knockout takes the object away again: an opaque object leaves nothing.
  ExpectNear(DrawFullFrame(0xa008, {kRed}, {kBlue},
                           {{"fsize", {0, 0, 1, 1}, 4}, {"offset", {0, 0, 0, 0}, 4},
                            {"scolor", {0, 1, 0, 1}, 4}, {"texscale", {1, 1}, 2},
                            {"srctexscale", {1, 1}, 2}, {"cxmul", {1, 1, 1, 1}, 4},
                            {"cxadd", {0, 0, 0, 0}, 4}},
                           {}),
             Rgba{0, 0, 0, 0}, 1, 0xa008);
  // Compare: equal pixels give opaque black, equal colours of unequal
  // alphas white with the alpha difference.
  ExpectNear(DrawFullFrame(0x10000, {kRed, kRed}, {}, {}, {}), Rgba{0, 0, 0, 255}, 0, 0x10000);
  // The alpha difference is taken modulo 256: 128 - 255 = -127, which becomes 129. Tolerance is 0
  // because the comparison has to be exact to the byte.
  ExpectNear(DrawFullFrame(0x10000, {kHalfGreen, {GL_RGBA, {0, 128, 0, 255}}}, {}, {}, {}),
             Rgba{255, 255, 255, 129}, 0, 0x10000);
  // Byte differences modulo 256: 255 - 0 stays 255, 0 - 255 becomes 1.
  ExpectNear(DrawFullFrame(0x10000, {kRed, kBlue}, {}, {}, {}), Rgba{255, 0, 1, 255}, 0, 0x10000);
  // CopyPixelsAlpha with alpha 1 copies an opaque source.
  ExpectNear(DrawFullFrame(0xc001, {kRed, kBlue}, {}, {}, {}), Rgba{0, 0, 255, 255}, 1, 0xc001);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  NamedValues first = {"cxmul", {}, 16}, second = {"cxmul1", {}, 16};
  std::memcpy(first.Values, identity, sizeof(identity));
  std::memcpy(second.Values, identity, sizeof(identity));
  // Identity matrices pass both textures through, so red and blue combine to magenta; alpha stays
  // at 255, as the frame cannot hold more than 1.
  ExpectNear(DrawFullFrame(0xe000, {kRed, kBlue}, {}, {first, second}, {}),
             Rgba{255, 0, 255, 255}, 1, 0xe000);
}

// Calls CompileStage directly with a text that uses an undeclared name. The same FailureLog is
// passed to all three attempts, and that is what holds the message back after the first.
TEST_F(ShaderManagerTest, BrokenStageLogsItsNameAndTheCompilerLogOnce) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  FailureLog failures;
  const char* broken = "void main() { gl_FragColor = undefinedColour; }";
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(CompileStage(mGL, GL_FRAGMENT_SHADER, broken, "test stage", &failures), 0u);
  // Fatal, because the lines below read the first entry.
  ASSERT_EQ(log.Texts.size(), 1u);
  const std::string& line = log.Texts[0];
  EXPECT_TRUE(Contains(line, "fragment shader test stage failed to compile: ")) << line;
  // The driver's own words follow, not the placeholder.
  EXPECT_FALSE(Contains(line, "(no info log)")) << line;
  EXPECT_GT(line.size(), std::strlen("Renderer: fragment shader test stage failed to compile: ")) << line;
  EXPECT_EQ(log.Ids[0], kMsg_Error);
}

// The same rule seen through the manager: a program that fails is tried again at each request and
// returns null each time, but the log gets one line, naming stage, program and type.
TEST_F(ShaderManagerTest, RejectedStageBuiltOnDemandIsLoggedOnceByName) {
  RecordingGL recorder(mGL);
  ShaderManager shaders;
  shaders.SetCaps(DeviceCaps(*recorder.GetTable()));
  ASSERT_TRUE(shaders.Initialize(nullptr, recorder.GetTable(), 1));
  // Done before the log is installed and the rejection set. Otherwise the loop test's own fragment
  // stage would be rejected too, and its message would add to the one counted below.
  shaders.EnsureLoopTest();
  RecordingLog log;
  GlobalLogScope scope(&log);
  recorder.RejectShadersContaining("gl_FragColor");
  // Each frame asks again for the program that cannot be built.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(shaders.GetStaticShader(0x1), nullptr);
  ASSERT_EQ(log.Texts.size(), 1u);
  char name[64];
  // Stage and program numbers are taken from the tables, so the expected name follows them if the
  // tables are renumbered.
  std::snprintf(name, sizeof(name), "fragment stage %u of program %u (type 0x1)",
                unsigned(T::FragmentShaderOfIndex(T::IndexOfType(0x1))), unsigned(T::IndexOfType(0x1)));
  EXPECT_TRUE(Contains(log.Texts[0], name)) << log.Texts[0];
  EXPECT_TRUE(Contains(log.Texts[0], "failed to compile")) << log.Texts[0];
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
