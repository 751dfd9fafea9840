/*
 * Wraps a real GL function table in a second table whose entries log each call and then either
 * forward it or answer in the driver's place. Most entries are stamped from one template; six are
 * written by hand, because their result can be faked or their input must be kept. Both kinds find
 * the recorder through a file-level pointer set by the constructor, so the table works only while
 * its recorder lives. Shader texts noted at glShaderSource later decide the compile status, and a
 * rejected renderbuffer format leaves an error that the next glGetError hands out.
 */
#include "tests/render/gl/RecordingGL.h"

#include <EGL/egl.h>

#include <cassert>
#include <cstring>
#include <type_traits>

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// GL signatures have no parameter that could carry the recorder, so the entries look it up here.
RecordingGL* sActive = nullptr;

template <typename T>
UInt64 ToWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return UInt64(reinterpret_cast<UPInt>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    // A double is narrowed first, so each floating-point argument is stored as 32 float bits: 1.0
    // becomes 0x3F800000.
    float f = float(value);
    UInt32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
  } else {
    // Going through the signed type keeps the sign of signed arguments: GLint -1 becomes
    // 0xFFFFFFFFFFFFFFFF, while GLuint 0xFFFFFFFF stays 0xFFFFFFFF.
    return UInt64(SInt64(value));
  }
}

// Arguments past the sixth are dropped and ArgCount stops at 6, so a glTexImage2D call keeps six
// of its nine.
template <typename... A>
RecordingGL::Call MakeCall(FunctionId id, A... args) {
  RecordingGL::Call call = {id, {}, 0};
  ((call.ArgCount < 6 ? (void)(call.Args[call.ArgCount++] = ToWord(args)) : (void)0), ...);
  return call;
}

template <typename T>
struct Entry;

// The recording form of one entry point: record, then forward.
template <typename R, typename... A>
struct Entry<R(GL_APIENTRY*)(A...)> {
  // Member and Id are template arguments, so each entry point gets its own function with the exact
  // GL signature and needs no lookup at run time.
  template <R(GL_APIENTRY* Functions::*Member)(A...), FunctionId Id>
  static R GL_APIENTRY Call(A... args) {
    RecordingGL* self = RecordingGL::GetActive();
    self->Record(MakeCall(Id, args...));
    // The real table is read at call time, so entries built earlier follow a later change of
    // mReal.
    return (self->GetReal().*Member)(args...);
  }
};

const GLubyte* GL_APIENTRY GetStringEntry(GLenum name) {
  RecordingGL* self = RecordingGL::GetActive();
  self->Record(MakeCall(FunctionId::GetString, name));
  return self->AnswerString(name);
}

void GL_APIENTRY GetIntegervEntry(GLenum name, GLint* values) {
  RecordingGL* self = RecordingGL::GetActive();
  // Recorded before the answer is written; the log holds the address of values, not the result.
  self->Record(MakeCall(FunctionId::GetIntegerv, name, values));
  self->AnswerIntegers(name, values);
}

void GL_APIENTRY ShaderSourceEntry(GLuint shader, GLsizei count, const GLchar* const* texts,
                                   const GLint* lengths) {
  RecordingGL* self = RecordingGL::GetActive();
  self->Record(MakeCall(FunctionId::ShaderSource, shader, count, texts, lengths));
  self->NoteShaderSource(shader, count, texts, lengths);
  self->GetReal().ShaderSource(shader, count, texts, lengths);
}

void GL_APIENTRY GetShaderivEntry(GLuint shader, GLenum name, GLint* value) {
  RecordingGL* self = RecordingGL::GetActive();
  self->Record(MakeCall(FunctionId::GetShaderiv, shader, name, value));
  self->AnswerShaderParameter(shader, name, value);
}

// A rejected format still shows up in the log, since recording comes before the decision.
void GL_APIENTRY RenderbufferStorageEntry(GLenum target, GLenum format, GLsizei width, GLsizei height) {
  RecordingGL* self = RecordingGL::GetActive();
  self->Record(MakeCall(FunctionId::RenderbufferStorage, target, format, width, height));
  self->RenderbufferStorage(target, format, width, height);
}

GLenum GL_APIENTRY GetErrorEntry() {
  RecordingGL* self = RecordingGL::GetActive();
  self->Record(MakeCall(FunctionId::GetError));
  return self->AnswerError();
}

}  // namespace

RecordingGL::RecordingGL(const Functions& real) : mReal(real) {
  assert(!sActive && "one recorder at a time");
  sActive = this;
#define VYX_GL_RECORD_ENTRY(name, ret, params)                                      \
  mTable.name = mReal.name ? &Entry<decltype(Functions::name)>::template Call<      \
                                 &Functions::name, FunctionId::name>                \
                           : nullptr;
  // A function the driver lacks stays null in the table, so callers testing for it see the same as
  // with the real one. This must run before the assignments below, which overwrite six of the
  // generated entries.
  VYX_GL_ALL_FUNCTIONS(VYX_GL_RECORD_ENTRY)
#undef VYX_GL_RECORD_ENTRY
  mTable.GetString = GetStringEntry;
  mTable.GetIntegerv = GetIntegervEntry;
  mTable.ShaderSource = ShaderSourceEntry;
  mTable.GetShaderiv = GetShaderivEntry;
  mTable.RenderbufferStorage = RenderbufferStorageEntry;
  mTable.GetError = GetErrorEntry;
}

RecordingGL::~RecordingGL() { sActive = nullptr; }

RecordingGL* RecordingGL::GetActive() { return sActive; }

// The flag is kept apart from the text so that an empty string counts as a fake answer, and only
// null brings back the driver's.
void RecordingGL::FakeExtensions(const char* text) {
  mFakeExtensionsSet = text != nullptr;
  mFakeExtensions = text ? text : "";
}

void RecordingGL::FakeRenderer(const char* text) {
  mFakeRendererSet = text != nullptr;
  mFakeRenderer = text ? text : "";
}

void RecordingGL::FakeVersion(const char* text) {
  mFakeVersionSet = text != nullptr;
  mFakeVersion = text ? text : "";
}

void RecordingGL::RejectShadersContaining(const char* text) { mRejectText = text ? text : ""; }

bool RecordingGL::EnableAppleSyncShim() {
  // Routed on a copy, so a failure leaves mReal and the table as they were.
  Functions core = mReal;
  if (!RouteCoreForms(&core, kCoreForm_All, eglGetProcAddress)) return false;
  mReal = core;
#define VYX_GL_RECORD_SHIM(name)                                                             \
  mTable.name = &Entry<decltype(Functions::name)>::template Call<&Functions::name,          \
                                                                  FunctionId::name>;
  // The constructor left these entries null where the driver had no such function, so they are set
  // again now that mReal has them. The table is changed in place, and pointers from GetTable stay
  // valid.
  VYX_GL_RECORD_SHIM(FenceSyncAPPLE)
  VYX_GL_RECORD_SHIM(IsSyncAPPLE)
  VYX_GL_RECORD_SHIM(DeleteSyncAPPLE)
  VYX_GL_RECORD_SHIM(ClientWaitSyncAPPLE)
  VYX_GL_RECORD_SHIM(WaitSyncAPPLE)
  VYX_GL_RECORD_SHIM(GetInteger64vAPPLE)
  VYX_GL_RECORD_SHIM(GetSyncivAPPLE)
  VYX_GL_RECORD_SHIM(MapBufferRangeEXT)
  VYX_GL_RECORD_SHIM(FlushMappedBufferRangeEXT)
  VYX_GL_RECORD_SHIM(UnmapBufferOES)
#undef VYX_GL_RECORD_SHIM
  mAppleSync = true;
  return true;
}

UPInt RecordingGL::CountOf(FunctionId id) const {
  UPInt count = 0;
  for (const Call& call : mCalls) count += call.Id == id;
  return count;
}

std::vector<RecordingGL::Call> RecordingGL::CallsOf(FunctionId id) const {
  std::vector<Call> calls;
  for (const Call& call : mCalls)
    if (call.Id == id) calls.push_back(call);
  return calls;
}

const GLubyte* RecordingGL::AnswerString(GLenum name) {
  if (name == GL_RENDERER && mFakeRendererSet) {
    return reinterpret_cast<const GLubyte*>(mFakeRenderer.c_str());
  }
  if (name == GL_VERSION && mFakeVersionSet) {
    return reinterpret_cast<const GLubyte*>(mFakeVersion.c_str());
  }
  if (name != GL_EXTENSIONS || (!mFakeExtensionsSet && !mAppleSync)) {
    return mReal.GetString(name);
  }
  // The answer is rebuilt on each query, so the added name never piles up. It lives in a member
  // because the caller receives a bare pointer into it.
  if (mFakeExtensionsSet) {
    mExtensionsAnswer = mFakeExtensions;
  } else {
    const GLubyte* real = mReal.GetString(name);
    mExtensionsAnswer = real ? reinterpret_cast<const char*>(real) : "";
  }
  if (mAppleSync) {
    // A space is added only between names: "GL_A" becomes "GL_A GL_APPLE_sync", and an empty list
    // gets no leading space.
    if (!mExtensionsAnswer.empty() && mExtensionsAnswer.back() != ' ') mExtensionsAnswer += ' ';
    mExtensionsAnswer += GetCoreFormName(kCoreForm_AppleSync);
  }
  return reinterpret_cast<const GLubyte*>(mExtensionsAnswer.c_str());
}

void RecordingGL::AnswerIntegers(GLenum name, GLint* values) {
  if (name == GL_MAX_VERTEX_UNIFORM_VECTORS) {
    // Ignoring wins over a faked count, and a faked 0 is a valid answer.
    if (mIgnoreUniformVectors) return;
    if (mFakeUniformVectors >= 0) {
      *values = mFakeUniformVectors;
      return;
    }
  }
  mReal.GetIntegerv(name, values);
}

void RecordingGL::NoteShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts,
                                   const GLint* lengths) {
  std::string text;
  for (GLsizei i = 0; i < count; ++i) {
    if (!texts[i]) continue;
    // As in GL, a null lengths array or a negative length means the text ends at its null
    // character.
    if (lengths && lengths[i] >= 0) {
      text.append(texts[i], UPInt(lengths[i]));
    } else {
      text.append(texts[i]);
    }
  }
  // The map keeps only the latest text of a shader name, as a new glShaderSource replaces the old
  // source; mSources keeps them all.
  mShaderTexts[shader] = text;
  mSources.push_back(text);
}

void RecordingGL::AnswerShaderParameter(GLuint shader, GLenum name, GLint* value) {
  mReal.GetShaderiv(shader, name, value);
  // The driver answers first, so a genuine compile failure stands. The empty check is needed
  // because an empty text would be found in every shader.
  if (name != GL_COMPILE_STATUS || mRejectText.empty()) return;
  auto found = mShaderTexts.find(shader);
  if (found != mShaderTexts.end() && found->second.find(mRejectText) != std::string::npos) {
    *value = GL_FALSE;
  }
}

void RecordingGL::RenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height) {
  if (format != 0 && format == mRejectedRenderbufferFormat) {
    mPendingError = GL_INVALID_ENUM;
    return;
  }
  mReal.RenderbufferStorage(target, format, width, height);
}

GLenum RecordingGL::AnswerError() {
  // The driver is asked even when an error is pending, so its own flag is read by the same call
  // and the pending error takes precedence. After a rejected format the first call gives
  // GL_INVALID_ENUM and the next one the driver's answer.
  const GLenum real = mReal.GetError();
  if (mPendingError == GL_NO_ERROR) return real;
  const GLenum error = mPendingError;
  mPendingError = GL_NO_ERROR;
  return error;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
