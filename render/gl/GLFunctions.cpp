/*
 * Resolves the GL entry points into a table and adapts that table to ES 3 contexts. The
 * function-list macros expand into the names here and into the members and ids, so the three share
 * one order. LoadFunctions asks eglGetProcAddress for each name. NameCoreForms is a separate later
 * step: it reads the version and extension strings, MissingCoreForms turns them into form bits,
 * and RouteCoreForms points the matching extension slots at core functions. Both writers fill a
 * local table first, so a failure never leaves a half-filled one.
 */
#include "render/gl/GLFunctions.h"

#include <EGL/egl.h>

#include <cstddef>
#include <cstring>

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
// A missing core entry clears complete for good, but loading goes on to the end of the list; the
// extension variant below leaves complete alone.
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

namespace {

struct CoreFormEntry {
  unsigned Form;
  const char* Core;
  size_t Slot;  // offset of the entry in Functions
};

// Byte offsets let one list describe members whose function pointer types differ.
#define VYX_GL_SLOT(name) offsetof(Functions, name)
const CoreFormEntry kCoreFormEntries[] = {
    {kCoreForm_AppleSync, "glFenceSync", VYX_GL_SLOT(FenceSyncAPPLE)},
    {kCoreForm_AppleSync, "glIsSync", VYX_GL_SLOT(IsSyncAPPLE)},
    {kCoreForm_AppleSync, "glDeleteSync", VYX_GL_SLOT(DeleteSyncAPPLE)},
    {kCoreForm_AppleSync, "glClientWaitSync", VYX_GL_SLOT(ClientWaitSyncAPPLE)},
    {kCoreForm_AppleSync, "glWaitSync", VYX_GL_SLOT(WaitSyncAPPLE)},
    {kCoreForm_AppleSync, "glGetInteger64v", VYX_GL_SLOT(GetInteger64vAPPLE)},
    {kCoreForm_AppleSync, "glGetSynciv", VYX_GL_SLOT(GetSyncivAPPLE)},
    {kCoreForm_MapBufferRange, "glMapBufferRange", VYX_GL_SLOT(MapBufferRangeEXT)},
    {kCoreForm_MapBufferRange, "glFlushMappedBufferRange", VYX_GL_SLOT(FlushMappedBufferRangeEXT)},
    {kCoreForm_MapBuffer, "glUnmapBuffer", VYX_GL_SLOT(UnmapBufferOES)},
};
#undef VYX_GL_SLOT

// Indexed by bit position: entry 0 belongs to bit 1, entry 1 to bit 2 and entry 2 to bit 4 of
// CoreForm.
const char* const kCoreFormNames[3] = {"GL_APPLE_sync", "GL_EXT_map_buffer_range", "GL_OES_mapbuffer"};

}  // namespace

bool ListHasName(const char* list, const char* name) {
  if (!list) return false;
  const size_t length = strlen(name);
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += length) {
    // The characters on both sides decide a whole word: "GL_EXT_map" is not found in
    // "GL_EXT_map_buffer_range", since '_' follows it. p[-1] is read only past the list's start.
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  }
  return false;
}

unsigned MissingCoreForms(const char* version, const char* extensions) {
  // "OpenGL ES N.M ...": ES 3.0 and later only.
  static const char kPrefix[] = "OpenGL ES ";
  if (!version || strncmp(version, kPrefix, sizeof(kPrefix) - 1) != 0) return 0;
  const char* digits = version + sizeof(kPrefix) - 1;
  // "OpenGL ES 3.2" gives 3 and stops at the dot; the bound of 100 keeps a long run of digits from
  // overflowing.
  int major = 0;
  while (*digits >= '0' && *digits <= '9' && major < 100) major = major * 10 + (*digits++ - '0');
  if (major < 3 || *digits != '.') return 0;
  unsigned forms = 0;
  for (unsigned i = 0; i < 3; ++i)
    if (!ListHasName(extensions, kCoreFormNames[i])) forms |= 1u << i;
  return forms;
}

bool RouteCoreForms(Functions* table, unsigned forms, ProcLookup lookup) {
  Functions routed = *table;
  for (const CoreFormEntry& entry : kCoreFormEntries) {
    if (!(entry.Form & forms)) continue;
    void (*found)() = lookup ? lookup(entry.Core) : nullptr;
    if (!found) return false;
    // found has a generic function type, so its bytes are copied into the slot instead of being
    // assigned.
    memcpy(reinterpret_cast<char*>(&routed) + entry.Slot, &found, sizeof(found));
  }
  *table = routed;
  return true;
}

const char* GetCoreFormName(unsigned form) {
  for (unsigned i = 0; i < 3; ++i)
    if (form == 1u << i) return kCoreFormNames[i];
  return nullptr;
}

unsigned NameCoreForms(Functions* table, ProcLookup lookup) {
  if (!table->GetString) return 0;
  const char* version = reinterpret_cast<const char*>(table->GetString(GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(table->GetString(GL_EXTENSIONS));
  const unsigned forms = MissingCoreForms(version, extensions);
  return forms && RouteCoreForms(table, forms, lookup) ? forms : 0;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
