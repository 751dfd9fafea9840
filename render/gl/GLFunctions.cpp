#include "render/gl/GLFunctions.h"

#include <EGL/egl.h>

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

const char* const kFunctionNames[] = {
#define VYX_GL_NAME(name, ret, params) "gl" #name,
    VYX_GL_ALL_FUNCTIONS(VYX_GL_NAME)
#undef VYX_GL_NAME
};

static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == unsigned(FunctionId::Count),
              "one name per entry point");

template <typename F>
void LoadEntry(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(eglGetProcAddress(name));
}

}  // namespace

const char* GetFunctionName(FunctionId id) {
  return id < FunctionId::Count ? kFunctionNames[unsigned(id)] : nullptr;
}

bool LoadFunctions(Functions* tableOut) {
  Functions table;
  bool complete = true;
#define VYX_GL_LOAD_CORE(name, ret, params) \
  LoadEntry(&table.name, "gl" #name);       \
  complete = complete && table.name != nullptr;
  VYX_GL_CORE_FUNCTIONS(VYX_GL_LOAD_CORE)
#undef VYX_GL_LOAD_CORE
#define VYX_GL_LOAD_EXTENSION(name, ret, params) LoadEntry(&table.name, "gl" #name);
  VYX_GL_EXTENSION_FUNCTIONS(VYX_GL_LOAD_EXTENSION)
#undef VYX_GL_LOAD_EXTENSION
  *tableOut = complete ? table : Functions();
  return complete;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
