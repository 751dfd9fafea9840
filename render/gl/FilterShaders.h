// Shaders of filter passes: the choice between the precompiled loop
// programs and the generated ones (for devices whose fragment compiler
// rejects loops with uniform bounds), and the generated programs, built
// from a FilterShaderKey with every tap written out and cached by key in
// the shader binder. The cache owns its records; the GL programs belong
// to the context and are dropped, not deleted, when the cache is cleared
// (context reset, HAL teardown). Render thread only.
#ifndef AMBREL_RENDER_GL_FILTERSHADERS_H
#define AMBREL_RENDER_GL_FILTERSHADERS_H

#include "kernel/HashSet.h"
#include "render/gl/FilterPlan.h"
#include "render/gl/GLFunctions.h"

namespace Ambrel {

class StringBuffer;

namespace Render {
namespace GL {

class ShaderBinder;
class ShaderManager;

// The uniforms of a generated program, in this order.
enum FilterUniform : UInt32 {
  kFilterUniform_mvp,
  kFilterUniform_cxmul,
  kFilterUniform_cxadd,
  kFilterUniform_tex,
  kFilterUniform_srctex,
  kFilterUniform_texscale,
  kFilterUniform_srctexscale,
  kFilterUniform_samples,
  kFilterUniform_scolor,
  kFilterUniform_scolor2,
  kFilterUniform_Count
};

struct FilterShader {
  GLuint Program = 0;
  GLint Locations[kFilterUniform_Count];  // -1 when the program lacks it
};

// Generated programs by key (hashed over its 16 bytes from the last).
class FilterShaderCache {
 public:
  FilterShaderCache() {}
  ~FilterShaderCache() { Clear(); }
  FilterShaderCache(const FilterShaderCache&) = delete;
  FilterShaderCache& operator=(const FilterShaderCache&) = delete;

  FilterShader* Get(const FilterShaderKey& key) const;
  // Takes ownership of shader (freed here when it cannot be stored).
  bool Insert(const FilterShaderKey& key, FilterShader* shader);
  // Frees the records; their GL programs are left to the context.
  void Clear();
  UPInt GetSize() const { return mMap.GetSize(); }

 private:
  Hash<FilterShaderKey, FilterShader*> mMap;
};

// The passes of filter: with ShaderCaps_NoLoops in the manager's caps (the
// loop test run first when it is due) and a type other than the colour
// matrix, fills plan (MaxTaps set by the caller) and answers its PassCount
// (0 for types above 5); otherwise clears PassCount and answers the count
// of precompiled types written to types (kMaxFilterPassTypes entries).
SInt32 SelectFilterPasses(ShaderManager& shaders, const FilterParams& filter, UInt32 outputFlags, UInt32* types,
                          FilterPassPlan* plan);

// The two texts of key's program; false when out of memory.
bool BuildFilterShaderTexts(const FilterShaderKey& key, StringBuffer* vertexOut, StringBuffer* fragmentOut);

// The cached program of key, or a new one compiled, linked and cached;
// null when it fails (nothing cached, so a later pass tries again).
FilterShader* GenerateFilterShader(ShaderBinder* binder, const FilterShaderKey& key);

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_FILTERSHADERS_H
