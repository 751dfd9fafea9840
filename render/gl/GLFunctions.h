// The table of OpenGL ES 2.0 entry points through which the GL back end
// makes every GL call, loaded with eglGetProcAddress for the context that
// is current on the loading thread. Besides the ES 2.0 core it holds the
// extension entry points the back end uses: APPLE_sync fences,
// EXT_map_buffer_range with OES_mapbuffer's unmap, OES vertex array objects
// and EXT instancing; these are null when the driver lacks them, and only
// the extension string says whether they may be called.
//
// A table is a plain value owned by whoever loads it; tests hand the back
// end a recording table in its place. Use it on the render thread only.
#ifndef AMBREL_RENDER_GL_GLFUNCTIONS_H
#define AMBREL_RENDER_GL_GLFUNCTIONS_H

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace Ambrel {
namespace Render {
namespace GL {

// One line per entry point: X(name without "gl", return type, parameters).
#define VYX_GL_CORE_FUNCTIONS(X) \
  X(ActiveTexture, void, (GLenum texture)) \
  X(AttachShader, void, (GLuint program, GLuint shader)) \
  X(BindAttribLocation, void, (GLuint program, GLuint index, const GLchar *name)) \
  X(BindBuffer, void, (GLenum target, GLuint buffer)) \
  X(BindFramebuffer, void, (GLenum target, GLuint framebuffer)) \
  X(BindRenderbuffer, void, (GLenum target, GLuint renderbuffer)) \
  X(BindTexture, void, (GLenum target, GLuint texture)) \
  X(BlendColor, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
  X(BlendEquation, void, (GLenum mode)) \
  X(BlendEquationSeparate, void, (GLenum modeRGB, GLenum modeAlpha)) \
  X(BlendFunc, void, (GLenum sfactor, GLenum dfactor)) \
  X(BlendFuncSeparate, void, (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha)) \
  X(BufferData, void, (GLenum target, GLsizeiptr size, const void *data, GLenum usage)) \
  X(BufferSubData, void, (GLenum target, GLintptr offset, GLsizeiptr size, const void *data)) \
  X(CheckFramebufferStatus, GLenum, (GLenum target)) \
  X(Clear, void, (GLbitfield mask)) \
  X(ClearColor, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
  X(ClearDepthf, void, (GLfloat d)) \
  X(ClearStencil, void, (GLint s)) \
  X(ColorMask, void, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)) \
  X(CompileShader, void, (GLuint shader)) \
  X(CompressedTexImage2D, void, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void *data)) \
  X(CompressedTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void *data)) \
  X(CopyTexImage2D, void, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border)) \
  X(CopyTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(CreateProgram, GLuint, ()) \
  X(CreateShader, GLuint, (GLenum type)) \
  X(CullFace, void, (GLenum mode)) \
  X(DeleteBuffers, void, (GLsizei n, const GLuint *buffers)) \
  X(DeleteFramebuffers, void, (GLsizei n, const GLuint *framebuffers)) \
  X(DeleteProgram, void, (GLuint program)) \
  X(DeleteRenderbuffers, void, (GLsizei n, const GLuint *renderbuffers)) \
  X(DeleteShader, void, (GLuint shader)) \
  X(DeleteTextures, void, (GLsizei n, const GLuint *textures)) \
  X(DepthFunc, void, (GLenum func)) \
  X(DepthMask, void, (GLboolean flag)) \
  X(DepthRangef, void, (GLfloat n, GLfloat f)) \
  X(DetachShader, void, (GLuint program, GLuint shader)) \
  X(Disable, void, (GLenum cap)) \
  X(DisableVertexAttribArray, void, (GLuint index)) \
  X(DrawArrays, void, (GLenum mode, GLint first, GLsizei count)) \
  X(DrawElements, void, (GLenum mode, GLsizei count, GLenum type, const void *indices)) \
  X(Enable, void, (GLenum cap)) \
  X(EnableVertexAttribArray, void, (GLuint index)) \
  X(Finish, void, ()) \
  X(Flush, void, ()) \
  X(FramebufferRenderbuffer, void, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer)) \
  X(FramebufferTexture2D, void, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)) \
  X(FrontFace, void, (GLenum mode)) \
  X(GenBuffers, void, (GLsizei n, GLuint *buffers)) \
  X(GenerateMipmap, void, (GLenum target)) \
  X(GenFramebuffers, void, (GLsizei n, GLuint *framebuffers)) \
  X(GenRenderbuffers, void, (GLsizei n, GLuint *renderbuffers)) \
  X(GenTextures, void, (GLsizei n, GLuint *textures)) \
  X(GetActiveAttrib, void, (GLuint program, GLuint index, GLsizei bufSize, GLsizei *length, GLint *size, GLenum *type, GLchar *name)) \
  X(GetActiveUniform, void, (GLuint program, GLuint index, GLsizei bufSize, GLsizei *length, GLint *size, GLenum *type, GLchar *name)) \
  X(GetAttachedShaders, void, (GLuint program, GLsizei maxCount, GLsizei *count, GLuint *shaders)) \
  X(GetAttribLocation, GLint, (GLuint program, const GLchar *name)) \
  X(GetBooleanv, void, (GLenum pname, GLboolean *data)) \
  X(GetBufferParameteriv, void, (GLenum target, GLenum pname, GLint *params)) \
  X(GetError, GLenum, ()) \
  X(GetFloatv, void, (GLenum pname, GLfloat *data)) \
  X(GetFramebufferAttachmentParameteriv, void, (GLenum target, GLenum attachment, GLenum pname, GLint *params)) \
  X(GetIntegerv, void, (GLenum pname, GLint *data)) \
  X(GetProgramiv, void, (GLuint program, GLenum pname, GLint *params)) \
  X(GetProgramInfoLog, void, (GLuint program, GLsizei bufSize, GLsizei *length, GLchar *infoLog)) \
  X(GetRenderbufferParameteriv, void, (GLenum target, GLenum pname, GLint *params)) \
  X(GetShaderiv, void, (GLuint shader, GLenum pname, GLint *params)) \
  X(GetShaderInfoLog, void, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *infoLog)) \
  X(GetShaderPrecisionFormat, void, (GLenum shadertype, GLenum precisiontype, GLint *range, GLint *precision)) \
  X(GetShaderSource, void, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *source)) \
  X(GetString, const GLubyte *, (GLenum name)) \
  X(GetTexParameterfv, void, (GLenum target, GLenum pname, GLfloat *params)) \
  X(GetTexParameteriv, void, (GLenum target, GLenum pname, GLint *params)) \
  X(GetUniformfv, void, (GLuint program, GLint location, GLfloat *params)) \
  X(GetUniformiv, void, (GLuint program, GLint location, GLint *params)) \
  X(GetUniformLocation, GLint, (GLuint program, const GLchar *name)) \
  X(GetVertexAttribfv, void, (GLuint index, GLenum pname, GLfloat *params)) \
  X(GetVertexAttribiv, void, (GLuint index, GLenum pname, GLint *params)) \
  X(GetVertexAttribPointerv, void, (GLuint index, GLenum pname, void **pointer)) \
  X(Hint, void, (GLenum target, GLenum mode)) \
  X(IsBuffer, GLboolean, (GLuint buffer)) \
  X(IsEnabled, GLboolean, (GLenum cap)) \
  X(IsFramebuffer, GLboolean, (GLuint framebuffer)) \
  X(IsProgram, GLboolean, (GLuint program)) \
  X(IsRenderbuffer, GLboolean, (GLuint renderbuffer)) \
  X(IsShader, GLboolean, (GLuint shader)) \
  X(IsTexture, GLboolean, (GLuint texture)) \
  X(LineWidth, void, (GLfloat width)) \
  X(LinkProgram, void, (GLuint program)) \
  X(PixelStorei, void, (GLenum pname, GLint param)) \
  X(PolygonOffset, void, (GLfloat factor, GLfloat units)) \
  X(ReadPixels, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels)) \
  X(ReleaseShaderCompiler, void, ()) \
  X(RenderbufferStorage, void, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height)) \
  X(SampleCoverage, void, (GLfloat value, GLboolean invert)) \
  X(Scissor, void, (GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(ShaderBinary, void, (GLsizei count, const GLuint *shaders, GLenum binaryFormat, const void *binary, GLsizei length)) \
  X(ShaderSource, void, (GLuint shader, GLsizei count, const GLchar *const*string, const GLint *length)) \
  X(StencilFunc, void, (GLenum func, GLint ref, GLuint mask)) \
  X(StencilFuncSeparate, void, (GLenum face, GLenum func, GLint ref, GLuint mask)) \
  X(StencilMask, void, (GLuint mask)) \
  X(StencilMaskSeparate, void, (GLenum face, GLuint mask)) \
  X(StencilOp, void, (GLenum fail, GLenum zfail, GLenum zpass)) \
  X(StencilOpSeparate, void, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass)) \
  X(TexImage2D, void, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels)) \
  X(TexParameterf, void, (GLenum target, GLenum pname, GLfloat param)) \
  X(TexParameterfv, void, (GLenum target, GLenum pname, const GLfloat *params)) \
  X(TexParameteri, void, (GLenum target, GLenum pname, GLint param)) \
  X(TexParameteriv, void, (GLenum target, GLenum pname, const GLint *params)) \
  X(TexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels)) \
  X(Uniform1f, void, (GLint location, GLfloat v0)) \
  X(Uniform1fv, void, (GLint location, GLsizei count, const GLfloat *value)) \
  X(Uniform1i, void, (GLint location, GLint v0)) \
  X(Uniform1iv, void, (GLint location, GLsizei count, const GLint *value)) \
  X(Uniform2f, void, (GLint location, GLfloat v0, GLfloat v1)) \
  X(Uniform2fv, void, (GLint location, GLsizei count, const GLfloat *value)) \
  X(Uniform2i, void, (GLint location, GLint v0, GLint v1)) \
  X(Uniform2iv, void, (GLint location, GLsizei count, const GLint *value)) \
  X(Uniform3f, void, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2)) \
  X(Uniform3fv, void, (GLint location, GLsizei count, const GLfloat *value)) \
  X(Uniform3i, void, (GLint location, GLint v0, GLint v1, GLint v2)) \
  X(Uniform3iv, void, (GLint location, GLsizei count, const GLint *value)) \
  X(Uniform4f, void, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)) \
  X(Uniform4fv, void, (GLint location, GLsizei count, const GLfloat *value)) \
  X(Uniform4i, void, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3)) \
  X(Uniform4iv, void, (GLint location, GLsizei count, const GLint *value)) \
  X(UniformMatrix2fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value)) \
  X(UniformMatrix3fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value)) \
  X(UniformMatrix4fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value)) \
  X(UseProgram, void, (GLuint program)) \
  X(ValidateProgram, void, (GLuint program)) \
  X(VertexAttrib1f, void, (GLuint index, GLfloat x)) \
  X(VertexAttrib1fv, void, (GLuint index, const GLfloat *v)) \
  X(VertexAttrib2f, void, (GLuint index, GLfloat x, GLfloat y)) \
  X(VertexAttrib2fv, void, (GLuint index, const GLfloat *v)) \
  X(VertexAttrib3f, void, (GLuint index, GLfloat x, GLfloat y, GLfloat z)) \
  X(VertexAttrib3fv, void, (GLuint index, const GLfloat *v)) \
  X(VertexAttrib4f, void, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w)) \
  X(VertexAttrib4fv, void, (GLuint index, const GLfloat *v)) \
  X(VertexAttribPointer, void, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void *pointer)) \
  X(Viewport, void, (GLint x, GLint y, GLsizei width, GLsizei height))

#define VYX_GL_EXTENSION_FUNCTIONS(X) \
  X(FenceSyncAPPLE, GLsync, (GLenum condition, GLbitfield flags)) \
  X(IsSyncAPPLE, GLboolean, (GLsync sync)) \
  X(DeleteSyncAPPLE, void, (GLsync sync)) \
  X(ClientWaitSyncAPPLE, GLenum, (GLsync sync, GLbitfield flags, GLuint64 timeout)) \
  X(WaitSyncAPPLE, void, (GLsync sync, GLbitfield flags, GLuint64 timeout)) \
  X(GetInteger64vAPPLE, void, (GLenum pname, GLint64 *params)) \
  X(GetSyncivAPPLE, void, (GLsync sync, GLenum pname, GLsizei count, GLsizei *length, GLint *values)) \
  X(MapBufferRangeEXT, void *, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access)) \
  X(FlushMappedBufferRangeEXT, void, (GLenum target, GLintptr offset, GLsizeiptr length)) \
  X(UnmapBufferOES, GLboolean, (GLenum target)) \
  X(BindVertexArrayOES, void, (GLuint array)) \
  X(DeleteVertexArraysOES, void, (GLsizei n, const GLuint *arrays)) \
  X(GenVertexArraysOES, void, (GLsizei n, GLuint *arrays)) \
  X(IsVertexArrayOES, GLboolean, (GLuint array)) \
  X(DrawArraysInstancedEXT, void, (GLenum mode, GLint start, GLsizei count, GLsizei primcount)) \
  X(DrawElementsInstancedEXT, void, (GLenum mode, GLsizei count, GLenum type, const void *indices, GLsizei primcount)) \
  X(VertexAttribDivisorEXT, void, (GLuint index, GLuint divisor))

#define VYX_GL_ALL_FUNCTIONS(X) VYX_GL_CORE_FUNCTIONS(X) VYX_GL_EXTENSION_FUNCTIONS(X)

// The entry points, each named as its GL function without the "gl" prefix.
struct Functions {
#define VYX_GL_DECLARE_MEMBER(name, ret, params) ret(GL_APIENTRY* name) params = nullptr;
  VYX_GL_ALL_FUNCTIONS(VYX_GL_DECLARE_MEMBER)
#undef VYX_GL_DECLARE_MEMBER
};

// Index of every entry point in table order, for recorders and tests.
enum class FunctionId : unsigned {
#define VYX_GL_DECLARE_ID(name, ret, params) name,
  VYX_GL_ALL_FUNCTIONS(VYX_GL_DECLARE_ID)
#undef VYX_GL_DECLARE_ID
  Count
};

// "glUseProgram" for FunctionId::UseProgram; null for Count.
const char* GetFunctionName(FunctionId id);

// Fills *tableOut from the context current on the caller. false when a
// core entry point is missing (the table is then cleared); a missing
// extension entry point is left null.
bool LoadFunctions(Functions* tableOut);

// An ES 3 context has in its core, with the same enums and signatures,
// the sync objects of GL_APPLE_sync and the buffer mapping of
// GL_EXT_map_buffer_range and GL_OES_mapbuffer (glUnmapBuffer).
enum CoreForm : unsigned {
  kCoreForm_AppleSync = 1,
  kCoreForm_MapBufferRange = 2,
  kCoreForm_MapBuffer = 4,
  kCoreForm_All = 7,
};

// Whether a space-separated list (null: empty) holds name as a whole word.
bool ListHasName(const char* list, const char* name);

// Looks an entry point up by its GL name, as eglGetProcAddress does.
typedef void (*(*ProcLookup)(const char* name))();

// The forms a context with that GL_VERSION answer ("OpenGL ES 3.0" or
// later) has in its core and its extension list does not name; 0 for an
// ES 2 context.
unsigned MissingCoreForms(const char* version, const char* extensions);
// Points the table's entries of forms at the core functions lookup finds;
// false, with the table unchanged, when one of them is missing.
bool RouteCoreForms(Functions* table, unsigned forms, ProcLookup lookup);
// The extension's name of one form: "GL_APPLE_sync" for kCoreForm_AppleSync.
const char* GetCoreFormName(unsigned form);
// Routes the forms the context current on the caller lacks, asking the
// table's GetString; answers the forms routed (0 when none is missing or
// a core function is). The table's GetString is left as it was.
unsigned NameCoreForms(Functions* table, ProcLookup lookup);

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_GLFUNCTIONS_H
