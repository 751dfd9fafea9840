// The shader programs of the GL back end: one ShaderProgram record per
// program index (0..722), linked from the stage descriptors of ShaderTables
// all at once when the HAL initialises or each on its first use (the first
// one bringing the loop test and the first-use set), with a cache of
// compiled shaders and linked programs so that a stage shared by several
// programs is compiled once per context. The manager also holds the HAL's
// caps word (low 16 bits flags, high 16 the device's vertex uniform
// vectors). Embedded in the GL HAL; render thread only. GL objects live
// until Reset or the context's end; a record is linked when Program is not 0.
#ifndef AMBREL_RENDER_GL_SHADERMANAGER_H
#define AMBREL_RENDER_GL_SHADERMANAGER_H

#include "kernel/HashSet.h"
#include "render/FailureLog.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/ShaderTables.h"

namespace Ambrel {

class StringBuffer;

namespace Render {
namespace GL {

class HAL;
class ShaderManager;

// Capability bits the shader layer reads or sets.
enum ShaderCaps : UInt32 {
  ShaderCaps_NoLoops = 0x100,     // fragment loops with uniform bounds fail
  ShaderCaps_Instancing = 0x400,  // instanced programs may be built
};

// Compiled shaders and linked programs by key: 0x80000000 | program index
// for a program, (stage << 16) | descriptor number for a shader (stage 0
// vertex, 1 fragment). Keys hash over their four bytes from the last.
struct ShaderCacheEntry {
  UInt32 Name;
  UInt32 Unused;
};
typedef Hash<UInt32, ShaderCacheEntry> ShaderCache;

struct ShaderProgram {
  HAL* Hal;
  const VertexStageDesc* VertexDesc;
  const FragmentStageDesc* FragmentDesc;
  UInt32 ProgramIndex;
  GLuint Program;          // 0 while not linked
  GLuint FragmentProgram;  // the program holding the fragment stage (= Program)
  // Per UniformIndex: the program whose stage declares the uniform (0 for
  // neither) and its location.
  GLuint UniformPrograms[UniformIndex::Count];
  GLint UniformLocations[UniformIndex::Count];

  bool IsLinked() const { return Program != 0; }
  // Builds program index with manager's GL table, caps and cache. false
  // (the names cleared) when a stage is missing or fails to compile or
  // link, or a declared uniform has no location.
  bool Init(ShaderManager* manager, HAL* hal, UInt32 index);
};

class ShaderManager {
 public:
  // halData: what the HAL keeps in the manager for its own use (its
  // render-statistics record); not touched here.
  explicit ShaderManager(void* halData = nullptr);
  ~ShaderManager();
  ShaderManager(const ShaderManager&) = delete;
  ShaderManager& operator=(const ShaderManager&) = delete;

  // Unless configFlags bit 0 asks for building on first use: runs the loop
  // test (setting ShaderCaps_NoLoops when it fails), links every program
  // the device can run except the video ones, and releases the compiler;
  // false when a program fails to build. On first use it compiles nothing:
  // the loop test waits for EnsureLoopTest (a result from before a reset
  // is applied at once). gl stays in use until Reset or destruction. The
  // HAL calls it at the end of its caps set-up (the caps word already
  // filled) and again after a context reset.
  bool Initialize(HAL* hal, const Functions* gl, UInt32 configFlags);
  // Runs the loop test when Initialize left it due, setting
  // ShaderCaps_NoLoops when it fails. Whatever reads that bit calls it
  // first; building a program on first use does.
  void EnsureLoopTest();
  // The programs (type codes, count of them) that the first program built
  // on first use after each Initialize links first; one that fails is left
  // for its own first use. codes must outlive the manager; null for none.
  void SetFirstUsePrograms(const UInt32* codes, UInt32 count) {
    mpFirstUse = codes;
    mFirstUseCount = codes ? count : 0;
  }
  // Forgets every program and empties the cache without deleting GL
  // objects (the context is being lost or shut down). The loop test result
  // survives.
  void Reset();

  // The HAL's program lookup: the record of code's program index (0 for an
  // unknown code); when building on first use and it is not linked, builds
  // it now and answers null when that fails.
  ShaderProgram* GetStaticShader(UInt32 code);
  ShaderProgram* GetProgram(UInt32 index) { return index < kCount ? &mPrograms[index] : nullptr; }
  UPInt GetLinkedCount() const;

  UInt32 GetCaps() const { return mCaps; }
  void SetCaps(UInt32 caps) { mCaps = caps; }
  // Where the HAL writes and reads its caps word.
  UInt32* GetCapsWord() { return &mCaps; }
  // -1 not run, 0 failed, 1 passed.
  SInt32 GetLoopTest() const { return mLoopTest; }
  void* GetHalData() const { return mpHalData; }
  HAL* GetHal() const { return mpHal; }
  const Functions* GetFunctions() const { return mpGL; }
  ShaderCache& GetCache() { return mCache; }
  bool IsBuildingOnDemand() const { return (mConfigFlags & 1) != 0; }
  // Where compile and link failures are logged, once per shader. Logging
  // is not part of the manager's state, so a const manager logs too.
  FailureLog& GetFailureLog() const { return mFailures; }

 private:
  static constexpr UInt32 kCount = ShaderTables::kProgramCount;

  bool RunLoopTest();

  void* mpHalData;
  HAL* mpHal = nullptr;
  const Functions* mpGL = nullptr;
  UInt32 mConfigFlags = 0;
  UInt32 mCaps = 0;
  ShaderProgram mPrograms[kCount];
  ShaderCache mCache;
  mutable FailureLog mFailures;
  SInt32 mLoopTest = -1;
  bool mLoopTestDue = false;  // set by Initialize on first use until the test runs
  bool mFirstUseDue = false;  // set by Initialize on first use until the set is linked
  const UInt32* mpFirstUse = nullptr;
  UInt32 mFirstUseCount = 0;
};

// Compiles one stage; 0 on failure, the shader deleted and the driver's
// info log logged with name (once per name and kind, through failures when
// it is not null).
GLuint CompileStage(const Functions& gl, GLenum kind, const char* text, const char* name,
                    FailureLog* failures);
// After a failed link of program: logs its info log with name, once per
// name, through failures when it is not null. Answers false.
bool LogLinkFailure(const Functions& gl, GLuint program, const char* name, FailureLog* failures);
// After a link: flags for deletion each shader not flagged yet (attached
// shaders live on with their program).
void ReleaseLinkedShaders(const Functions& gl, const GLuint* shaders, UInt32 count);

// Rewrites the length of the first declaration-like occurrence of name in
// text: everything up to the end of name, "[length]", then everything after
// the first ']' that follows name. out receives the text unchanged when
// name does not occur (or no ']' follows it). false when out of memory.
bool ResizeUniformArray(const char* text, const char* name, UInt32 length, StringBuffer* out);

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_SHADERMANAGER_H
