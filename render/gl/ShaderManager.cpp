/*
 * Builds GL programs from the stage descriptors and hands them out by type code. Initialize either
 * links them up front or leaves the work to GetStaticShader; both ways end in ShaderProgram::Init,
 * which takes shaders and programs from the manager's cache before it compiles or links. The loop
 * test has to run before a decision that depends on ShaderCaps_NoLoops, and its result is kept
 * across Reset. Records and cache hold names of one context, so they are emptied together and
 * Initialize runs again for the next context.
 */
#include "render/gl/ShaderManager.h"

#include "kernel/MessageFormat.h"
#include "kernel/StringBuffer.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Bit 31 keeps programs apart from shaders in the one cache: fragment stage 5 has the key 0x10005,
// program 5 has 0x80000005.
constexpr UInt32 kProgramKey = 0x80000000u;
constexpr GLsizei kInfoLogBytes = 512;

// The number has to stay below 0x10000, or it would run into the stage bits.
UInt32 ShaderKey(UInt32 stage, UInt32 number) { return (stage << 16) | number; }

// The per-instance length of one batch array of a stage: the sum of the
// counts of the uniforms its layout places there.
UInt32 BatchArrayLength(const VertexStageDesc& stage, UInt32 array) {
  UInt32 count = 0;
  for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
    if (stage.BatchLayout[u].Array == array) count += stage.BatchLayout[u].Count;
  }
  return count;
}

// FNV-1a over the bytes of the name. The hash becomes part of the failure's cause, which is how
// the log tells one shader's failure from another's.
UInt32 NameHash(const char* name) {
  UInt32 hash = 2166136261u;
  for (const char* c = name; *c; ++c) hash = (hash ^ UInt8(*c)) * 16777619u;
  return hash;
}

// The info log as the driver wrote it, trailing white space removed.
void TrimInfoLog(char* text, GLsizei length) {
  if (length < 0) length = 0;
  // The terminator is written at text[length], so 511 is the highest length the 512-byte buffer
  // can take.
  if (length >= kInfoLogBytes) length = kInfoLogBytes - 1;
  text[length] = 0;
  while (length > 0 && UInt8(text[length - 1]) <= ' ') text[--length] = 0;
}

}  // namespace

GLuint CompileStage(const Functions& gl, GLenum kind, const char* text, const char* name,
                    FailureLog* failures) {
  const char* kindName = kind == GL_VERTEX_SHADER ? "vertex" : "fragment";
  GLuint shader = gl.CreateShader(kind);
  if (!shader) {
    if (failures)
      failures->Fail(FailureLog::Cause(kFailure_ShaderCompile, kind), "Renderer: no %s shader object for %s",
                     kindName, name);
    return 0;
  }
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint status = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status) return shader;
  // Zeroed so that a driver that writes nothing leaves an empty text, and the message then says
  // there is no info log. The log has to be read before the shader is deleted, as the name is no
  // longer valid afterwards.
  char log[kInfoLogBytes] = {};
  GLsizei length = 0;
  gl.GetShaderInfoLog(shader, kInfoLogBytes, &length, log);
  TrimInfoLog(log, length);
  gl.DeleteShader(shader);
  if (failures)
    failures->Fail(FailureLog::Cause(kFailure_ShaderCompile, kind, NameHash(name)),
                   "Renderer: %s shader %s failed to compile: %s", kindName, name, log[0] ? log : "(no info log)");
  return 0;
}

bool LogLinkFailure(const Functions& gl, GLuint program, const char* name, FailureLog* failures) {
  char log[kInfoLogBytes] = {};
  GLsizei length = 0;
  gl.GetProgramInfoLog(program, kInfoLogBytes, &length, log);
  TrimInfoLog(log, length);
  if (!failures) return false;
  return failures->Fail(FailureLog::Cause(kFailure_ShaderLink, NameHash(name)),
                        "Renderer: shader program %s failed to link: %s", name, log[0] ? log : "(no info log)");
}

void ReleaseLinkedShaders(const Functions& gl, const GLuint* shaders, UInt32 count) {
  for (UInt32 i = 0; i < count; ++i) {
    GLint deleted = GL_FALSE;
    // A shader that came from the cache may carry the flag from an earlier link, so each one is
    // asked first.
    gl.GetShaderiv(shaders[i], GL_DELETE_STATUS, &deleted);
    if (!deleted) gl.DeleteShader(shaders[i]);
  }
}

// ResizeUniformArray

bool ResizeUniformArray(const char* text, const char* name, UInt32 length, StringBuffer* out) {
  // With length 100, "vec4 vfuniforms[240];" becomes "vec4 vfuniforms[100];". The search takes the
  // first occurrence of name, even inside a longer word. text must not be out's own string,
  // because out is cleared before text is copied.
  const char* found = std::strstr(text, name);
  const char* close = found ? std::strchr(found + std::strlen(name), ']') : nullptr;
  out->Clear();
  if (!close) return out->Append(text);
  char bracketed[16];
  MessageFormat::SPrintf(bracketed, sizeof(bracketed), "[%d]", int(length));
  const char* nameEnd = found + std::strlen(name);
  return out->Append(text, nameEnd - text) && out->Append(bracketed) && out->Append(close + 1);
}

// ShaderProgram

bool ShaderProgram::Init(ShaderManager* manager, HAL* hal, UInt32 index) {
  const Functions& gl = *manager->GetFunctions();
  ShaderCache& cache = manager->GetCache();
  FailureLog* failures = &manager->GetFailureLog();
  Hal = hal;
  ProgramIndex = index;
  const UInt32 code = ShaderTables::TypeOfIndex(index);
  VertexDesc = ShaderTables::VertexDescOfType(code);
  FragmentDesc = ShaderTables::FragmentDescOfType(code);
  // Cleared before the first return, so a record whose build fails early counts as unlinked.
  Program = FragmentProgram = 0;
  for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
    UniformPrograms[u] = 0;
    UniformLocations[u] = -1;
  }
  if (!VertexDesc || !FragmentDesc) return false;

  GLuint shaders[2] = {0, 0};
  const UInt32 numbers[2] = {ShaderTables::VertexShaderOfIndex(index),
                             ShaderTables::FragmentShaderOfIndex(index)};
  for (UInt32 stage = 0; stage < 2; ++stage) {
    // A cached program makes both stages unnecessary: each pass takes its name from the entry, and
    // neither compiling nor linking follows.
    if (const ShaderCacheEntry* linked = cache.Get(kProgramKey | index)) {
      (stage == 0 ? Program : FragmentProgram) = linked->Name;
      continue;
    }
    if (const ShaderCacheEntry* compiled = cache.Get(ShaderKey(stage, numbers[stage]))) {
      shaders[stage] = compiled->Name;
      continue;
    }
    GLuint shader = 0;
    char name[48];
    MessageFormat::SPrintf(name, sizeof(name), "%s stage %u of program %u (type 0x%x)",
                           stage ? "fragment" : "vertex", unsigned(numbers[stage]), unsigned(index),
                           unsigned(code));
    if (stage == 1) {
      shader = CompileStage(gl, GL_FRAGMENT_SHADER, FragmentDesc->Source, name, failures);
    } else {
      // Batched stages size their arrays for 24 instances; a device with
      // fewer uniform vectors gets arrays for as many as fit.
      const UInt32 deviceVectors = manager->GetCaps() >> 16;
      // If the largest batch took 10 vectors per instance, a device with 128 vectors would get 12
      // instances.
      UInt32 instances = deviceVectors / ShaderTables::MaxBatchUniformVectors();
      if (instances > ShaderTables::kBatchInstances) instances = ShaderTables::kBatchInstances;
      if ((VertexDesc->Flags & StageFlag_Batched) && instances < ShaderTables::kBatchInstances) {
        StringBuffer matrices, vectors;
        const UInt32 matrixCount = BatchArrayLength(*VertexDesc, UniformIndex::vfmuniforms);
        const UInt32 vectorCount = BatchArrayLength(*VertexDesc, UniformIndex::vfuniforms);
        // Each array gets instances times its per-instance length: 12 instances with 4 entries
        // each make 48. The second call reads the result of the first, so each needs a buffer of
        // its own.
        if (!ResizeUniformArray(VertexDesc->Source, "vfmuniforms", instances * matrixCount,
                                &matrices) ||
            !ResizeUniformArray(matrices.ToCStr(), "vfuniforms", instances * vectorCount,
                                &vectors)) {
          return false;
        }
        shader = CompileStage(gl, GL_VERTEX_SHADER, vectors.ToCStr(), name, failures);
      } else {
        shader = CompileStage(gl, GL_VERTEX_SHADER, VertexDesc->Source, name, failures);
      }
    }
    if (!shader) return false;
    // Stored as soon as it compiles, so when the other stage fails, a later build does not compile
    // this one again.
    cache.Set(ShaderKey(stage, numbers[stage]), ShaderCacheEntry{shader, 0});
    shaders[stage] = shader;
  }

  // Link, unless the cache handed over a linked program.
  bool linked = Program != 0;
  if (!linked) {
    GLuint program = gl.CreateProgram();
    if (program) {
      gl.AttachShader(program, shaders[0]);
      gl.AttachShader(program, shaders[1]);
      // Attribute a gets location a. Bindings take effect only at the next link, so they have to
      // be made before LinkProgram.
      for (UInt32 a = 0; a < VertexDesc->AttributeCount && a < 4; ++a) {
        gl.BindAttribLocation(program, a, VertexDesc->Attributes[a].Name);
      }
      gl.LinkProgram(program);
      // Flagged shaders live on while a program holds them, so the cache can
      // still attach them to later programs.
      ReleaseLinkedShaders(gl, shaders, 2);
      GLint status = GL_FALSE;
      gl.GetProgramiv(program, GL_LINK_STATUS, &status);
      if (status) {
        Program = FragmentProgram = program;
        cache.Set(kProgramKey | index, ShaderCacheEntry{program, 0});
        linked = true;
      } else {
        char name[32];
        MessageFormat::SPrintf(name, sizeof(name), "%u (type 0x%x)", unsigned(index), unsigned(code));
        LogLinkFailure(gl, program, name, failures);
        gl.DeleteProgram(program);
      }
    }
  }

  // Uniform locations, from the stage that declares each uniform.
  bool located = linked;
  // The vertex stage is asked first, the same order in which CommitUniforms picks its slot. The
  // first declared uniform without a location ends the loop and fails the build.
  for (UInt32 u = 0; u < UniformIndex::Count && located; ++u) {
    GLuint program = 0;
    if (VertexDesc->Uniforms[u].Register >= 0) {
      program = Program;
    } else if (FragmentDesc->Uniforms[u].Register >= 0) {
      program = FragmentProgram;
    } else {
      continue;
    }
    const char* name = ShaderTables::GetUniformName(u);
    GLint location = gl.GetUniformLocation(program, name);
    // Second try for an array uniform that the driver knows only by its first element.
    if (location < 0) {
      char element[24];
      MessageFormat::SPrintf(element, sizeof(element), "%s[0]", name);
      location = gl.GetUniformLocation(program, element);
    }
    UniformPrograms[u] = program;
    UniformLocations[u] = location;
    located = location >= 0;
  }
  // Reached after a failed link too. When only a location was missing, the linked program is still
  // in the cache, so another Init for this index goes straight to the locations.
  if (!located) {
    Program = FragmentProgram = 0;
    return false;
  }
  return true;
}

// ShaderManager

ShaderManager::ShaderManager(void* halData) : mpHalData(halData) {
  // Zero bytes make each record unlinked. This requires ShaderProgram to stay plain data.
  std::memset(mPrograms, 0, sizeof(mPrograms));
}

ShaderManager::~ShaderManager() {
  // No GL object is deleted here; the names are just dropped, so no current context is needed.
  mCache.Clear();
  std::memset(mPrograms, 0, sizeof(mPrograms));
  mpHalData = nullptr;
}

bool ShaderManager::RunLoopTest() {
  // The first program whose fragment stage has loops stands for all of them, and its build is the
  // test. The answer is kept in mLoopTest, so later calls compile nothing. When no stage has
  // loops, the answer is true and mLoopTest stays -1.
  if (mLoopTest >= 0) return mLoopTest != 0;
  for (UInt32 n = 1; n <= ShaderTables::kFragmentStageCount; ++n) {
    const FragmentStageDesc* stage = ShaderTables::GetFragmentStage(n);
    if (!(stage->Flags & StageFlag_Loops)) continue;
    mLoopTest = 0;
    const UInt32 index = ShaderTables::IndexOfType(stage->Type);
    if (mPrograms[index].IsLinked() || mPrograms[index].Init(this, mpHal, index)) mLoopTest = 1;
    return mLoopTest != 0;
  }
  return true;
}

bool ShaderManager::Initialize(HAL* hal, const Functions* gl, UInt32 configFlags) {
  mpHal = hal;
  mpGL = gl;
  mConfigFlags = configFlags;
  if (configFlags & 1) {
    mLoopTestDue = true;
    mFirstUseDue = true;
    // A result from before a context reset costs no compile.
    if (mLoopTest >= 0) EnsureLoopTest();
    return true;
  }
  mLoopTestDue = mFirstUseDue = false;
  // Has to run before the loop below, which skips programs with fragment loops once the bit is
  // set.
  if (!RunLoopTest()) mCaps |= ShaderCaps_NoLoops;
  for (UInt32 index = 0; index < kCount; ++index) {
    ShaderProgram& record = mPrograms[index];
    if (record.IsLinked()) continue;
    const UInt32 code = ShaderTables::TypeOfIndex(index);
    // Indices without a type code or without both descriptors are passed over; Init would answer
    // false for the latter and end the whole set-up.
    if (!code) continue;
    const VertexStageDesc* vertex = ShaderTables::VertexDescOfType(code);
    const FragmentStageDesc* fragment = ShaderTables::FragmentDescOfType(code);
    if (!vertex || !fragment) continue;
    if ((fragment->Flags & StageFlag_Loops) && (mCaps & ShaderCaps_NoLoops)) continue;
    // The video families are built on first use only.
    if ((vertex->Flags | fragment->Flags) & StageFlag_Video) continue;
    if (((vertex->Flags | fragment->Flags) & StageFlag_Instanced) &&
        !(mCaps & ShaderCaps_Instancing)) {
      continue;
    }
    // The first failure ends the set-up. Programs linked so far keep their records, and the
    // compiler is not released.
    if (!record.Init(this, hal, index)) return false;
  }
  GLint compiler = 0;
  mpGL->GetIntegerv(GL_SHADER_COMPILER, &compiler);
  if (compiler) mpGL->ReleaseShaderCompiler();
  return true;
}

void ShaderManager::EnsureLoopTest() {
  if (!mLoopTestDue) return;
  // Cleared before the test runs, so further calls return at once until Initialize sets it again.
  mLoopTestDue = false;
  if (!RunLoopTest()) mCaps |= ShaderCaps_NoLoops;
}

void ShaderManager::Reset() {
  // The cache has to go along with the records: Init trusts its entries and would otherwise take
  // names of the old context for usable ones. The caps word and the function table stay as they
  // are.
  mCache.Clear();
  for (ShaderProgram& record : mPrograms) {
    record.Hal = nullptr;
    record.VertexDesc = nullptr;
    record.FragmentDesc = nullptr;
    record.Program = record.FragmentProgram = 0;
    for (UInt32 u = 0; u < UniformIndex::Count; ++u) {
      record.UniformPrograms[u] = 0;
      record.UniformLocations[u] = 0;
    }
  }
}

ShaderProgram* ShaderManager::GetStaticShader(UInt32 code) {
  const UInt32 index = ShaderTables::IndexOfType(code);
  if (index >= kCount) return nullptr;
  ShaderProgram* record = &mPrograms[index];
  // When programs are built up front, a record that was skipped comes back unlinked, not null, so
  // callers have to check IsLinked as SetShader does.
  if (!IsBuildingOnDemand() || record->IsLinked()) return record;
  EnsureLoopTest();
  if (mFirstUseDue) {
    // Only the first request for an unlinked program after Initialize gets here. Results of Init
    // are ignored, so one failing program does not hold up the others.
    mFirstUseDue = false;
    for (UInt32 i = 0; i < mFirstUseCount; ++i) {
      const UInt32 first = ShaderTables::IndexOfType(mpFirstUse[i]);
      if (!mPrograms[first].IsLinked()) mPrograms[first].Init(this, mpHal, first);
    }
  }
  // Checked again because the set above may have linked this very program. A failed build leaves
  // the record unlinked, so the next request tries again.
  if (!record->IsLinked() && !record->Init(this, mpHal, index)) return nullptr;
  return record;
}

UPInt ShaderManager::GetLinkedCount() const {
  UPInt count = 0;
  for (const ShaderProgram& record : mPrograms) count += record.IsLinked();
  return count;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
