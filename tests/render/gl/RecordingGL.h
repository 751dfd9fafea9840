// A GL table for tests that records every call and forwards it to a real
// table, and can make the driver look different: another extension string,
// renderer string or GL_MAX_VERTEX_UNIFORM_VECTORS, a compiler rejecting
// shaders that contain a text, and GL_APPLE_sync named over the ES 3 core
// sync objects and buffer mapping (same enums and signatures), so the fence
// and mapped-buffer paths run on drivers that only have the core forms.
// The entries reach the recorder through one static pointer: one recorder
// lives at a time. Render thread only, like the GL calls it wraps.
#ifndef AMBREL_TESTS_RENDER_GL_RECORDINGGL_H
#define AMBREL_TESTS_RENDER_GL_RECORDINGGL_H

#include "kernel/Types.h"
#include "render/gl/GLFunctions.h"

#include <map>
#include <string>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {

class RecordingGL {
 public:
  // One call: its entry point and its first arguments as 64-bit words
  // (integers sign-extended, pointers as addresses, floats as their bits).
  struct Call {
    FunctionId Id;
    UInt64 Args[6];
    unsigned ArgCount;
  };

  explicit RecordingGL(const Functions& real);
  ~RecordingGL();
  RecordingGL(const RecordingGL&) = delete;
  RecordingGL& operator=(const RecordingGL&) = delete;

  // The table to hand to the code under test.
  const Functions* GetTable() const { return &mTable; }
  const Functions& GetReal() const { return mReal; }

  // Null restores the driver's answer.
  void FakeExtensions(const char* text);
  void FakeRenderer(const char* text);
  void FakeVersion(const char* text);
  // Answer for GL_MAX_VERTEX_UNIFORM_VECTORS; negative restores the driver's.
  void FakeMaxVertexUniformVectors(GLint vectors) { mFakeUniformVectors = vectors; }
  // Leaves GL_GET_INTEGERV's output untouched for that query, as a driver
  // that does not know it would.
  void IgnoreMaxVertexUniformVectors(bool ignore) { mIgnoreUniformVectors = ignore; }
  // glRenderbufferStorage with that format does nothing and leaves
  // GL_INVALID_ENUM for the next glGetError, as a driver without the
  // format would; 0 accepts every format again.
  void RejectRenderbufferFormat(GLenum format) { mRejectedRenderbufferFormat = format; }
  // The next glGetError answers error, as after a failed call.
  void RaiseError(GLenum error) { mPendingError = error; }
  // GL_COMPILE_STATUS answers false for shaders whose text contains it;
  // null accepts everything again.
  void RejectShadersContaining(const char* text);
  // Adds " GL_APPLE_sync" to the extension string and routes the APPLE
  // sync, glMapBufferRangeEXT, glFlushMappedBufferRangeEXT and
  // glUnmapBufferOES entries to the ES 3 core functions (RouteCoreForms,
  // whatever the context's version). false (nothing changed) when the
  // driver has no ES 3 sync or mapping functions.
  bool EnableAppleSyncShim();

  const std::vector<Call>& GetCalls() const { return mCalls; }
  UPInt CountOf(FunctionId id) const;
  // The calls of one entry point, in order.
  std::vector<Call> CallsOf(FunctionId id) const;
  void ClearCalls() { mCalls.clear(); }
  // Every text given to glShaderSource, in order.
  const std::vector<std::string>& GetShaderSources() const { return mSources; }

  // Used by the table's entries.
  static RecordingGL* GetActive();
  void Record(const Call& call) { mCalls.push_back(call); }
  const GLubyte* AnswerString(GLenum name);
  void AnswerIntegers(GLenum name, GLint* values);
  void NoteShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts,
                        const GLint* lengths);
  void AnswerShaderParameter(GLuint shader, GLenum name, GLint* value);
  void RenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height);
  GLenum AnswerError();

 private:
  Functions mReal;
  Functions mTable;
  std::vector<Call> mCalls;
  bool mFakeExtensionsSet = false;
  std::string mFakeExtensions;
  bool mFakeRendererSet = false;
  std::string mFakeRenderer;
  bool mFakeVersionSet = false;
  std::string mFakeVersion;
  bool mAppleSync = false;
  std::string mExtensionsAnswer;
  GLint mFakeUniformVectors = -1;
  bool mIgnoreUniformVectors = false;
  std::string mRejectText;
  GLenum mRejectedRenderbufferFormat = 0;
  GLenum mPendingError = GL_NO_ERROR;
  std::map<GLuint, std::string> mShaderTexts;
  std::vector<std::string> mSources;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_RECORDINGGL_H
