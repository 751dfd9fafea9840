/*
 * Chooses between precompiled and generated filter passes, and writes, links and caches the
 * generated programs. SelectFilterPasses decides the route; on the generated one,
 * GenerateFilterShader looks a key up in the binder's cache and on a miss builds both texts,
 * compiles and links them, and stores the result. The texts, the attribute bindings and the
 * vertices from BuildFilterPassVertices share one layout: position first, then the tap
 * coordinates, then the source image's coordinate.
 */
#include "render/gl/FilterShaders.h"

#include "kernel/MessageFormat.h"
#include "kernel/StringBuffer.h"
#include "render/gl/ShaderBinder.h"
#include "render/gl/ShaderManager.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {


// Indexed by the kFilterUniform values, so the order must match that enum.
const char* const kFilterUniformNames[kFilterUniform_Count] = {
    "mvp", "cxmul", "cxadd", "tex", "srctex", "texscale", "srctexscale", "samples", "scolor", "scolor2"};

// Appends format with one integer; false when out of memory.
bool AppendLine(StringBuffer* text, const char* format, int value) {
  // Must hold the whole expanded line, as SPrintf is bounded by this size; a longer format needs a
  // larger buffer.
  char line[64];
  MessageFormat::SPrintf(line, sizeof(line), format, value);
  return text->Append(line);
}

bool AppendLine2(StringBuffer* text, const char* format, int a, int b) {
  char line[64];
  MessageFormat::SPrintf(line, sizeof(line), format, a, b);
  return text->Append(line);
}

}  // namespace

// FilterShaderCache

FilterShader* FilterShaderCache::Get(const FilterShaderKey& key) const {
  FilterShader* const* found = mMap.Get(key);
  return found ? *found : nullptr;
}

// Takes ownership of shader in both outcomes: on failure it is already deleted when this returns,
// and the caller must not touch it.
bool FilterShaderCache::Insert(const FilterShaderKey& key, FilterShader* shader) {
  if (mMap.Set(key, shader)) return true;
  HeapDelete(shader);
  return false;
}

// Pointers handed out by Get or GenerateFilterShader dangle after this.
void FilterShaderCache::Clear() {
  for (auto& node : mMap) HeapDelete(node.Second);
  mMap.Clear();
}

// Pass selection

SInt32 SelectFilterPasses(ShaderManager& shaders, const FilterParams& filter, UInt32 outputFlags, UInt32* types,
                          FilterPassPlan* plan) {
  // Must come before the caps are read, because the NoLoops bit decides the route.
  shaders.EnsureLoopTest();
  if ((shaders.GetCaps() & ShaderCaps_NoLoops) && filter.Type != kFilter_ColorMatrix) {
    if (!plan->Fill(filter)) plan->PassCount = 0;
    return plan->PassCount;
  }
  // A zero PassCount beside a non-zero result tells the caller to use types; on the other route
  // the plan holds the passes and types is not written.
  plan->PassCount = 0;
  return SInt32(FilterPassTypes(filter, outputFlags, types));
}

// Generated programs

bool BuildFilterShaderTexts(const FilterShaderKey& key, StringBuffer* vertex, StringBuffer* fragment) {
  const bool shadow = (key.Flags & kFilterKey_ShadowStyle) != 0;
  const bool two = (key.Flags & kFilterKey_TwoColors) != 0;
  vertex->Clear();
  fragment->Clear();
  bool ok = vertex->Append("uniform vec4 mvp[2];\nuniform vec2 texscale;\n");
  for (int i = 0; ok && i < key.Coords; ++i)
    ok = AppendLine(vertex, "attribute vec2 intc%d;\n", i) && AppendLine(vertex, "varying   vec2 tc%d;\n", i);
  if (ok && shadow) ok = vertex->Append("uniform vec2 srctexscale;\n");
  ok = ok && vertex->Append(
                 "attribute vec4 pos;\nvoid main(void)\n{\n  vec4 opos = pos;\n  opos.x = dot(pos, mvp[0]);\n"
                 "  opos.y = dot(pos, mvp[1]);\n  gl_Position = opos;\n");
  for (int i = 0; ok && i < key.Coords; ++i) {
    // The source coordinate comes last and has its own scale. With 3 pairs and 1 source
    // coordinate, tc0 to tc5 are taps and tc6 addresses the source image.
    ok = AppendLine2(vertex, i < key.Coords - key.SourceCoords ? "  tc%d = intc%d * texscale;\n"
                                                                : "  tc%d = intc%d * srctexscale;\n",
                     i, i);
  }
  ok = ok && vertex->Append("\n}");

  ok = ok && fragment->Append(
                 "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n"
                 "uniform sampler2D tex;\nuniform vec2 texscale;\nuniform vec4 cxmul;\n"
                 "uniform vec4 cxadd;\nuniform float samples;\n");
  for (int i = 0; ok && i < key.Coords; ++i) ok = AppendLine(fragment, "varying   vec2 tc%d;\n", i);
  if (ok && shadow) ok = fragment->Append("uniform vec4 scolor;\nuniform sampler2D srctex;\n");
  if (ok && shadow && two) ok = fragment->Append("uniform vec4 scolor2;\n");
  ok = ok && fragment->Append("void main(void)\n{\n  vec4 color = vec4(0);\n");
  if (!shadow) {
    // The samples factor is a uniform because the key does not hold the full tap count: plain
    // passes of 20 and 24 taps both use 8 samples per quad and share one program.
    for (int k = 0; ok && k < key.Samples; ++k) ok = AppendLine(fragment, "  color += texture2D(tex, tc%d);\n", k);
    return ok && fragment->Append("  color = color * samples;\n  gl_FragColor = color * cxmul + cxadd * color.a;\n}\n");
  }
  const char* style;
  if (two) {
    for (int k = 0; ok && k < key.Samples; ++k) {
      // Even coordinates are the taps and odd ones their mirrored twins, in the order the vertices
      // are written. The two alpha sums stay apart in color.a and color.r.
      ok = AppendLine(fragment, "  color.a += texture2D(tex, tc%d).a;\n", 2 * k) &&
           AppendLine(fragment, "  color.r += texture2D(tex, tc%d).a;\n", 2 * k + 1);
    }
    style = "(scolor * color.a + scolor2 * color.r)";
  } else {
    for (int k = 0; ok && k < key.Samples; ++k) ok = AppendLine(fragment, "  color += texture2D(tex, tc%d);\n", k);
    style = "(scolor * color.a)";
  }
  ok = ok && fragment->Append("  color *= samples;\n");
  // Tested first, so hiding the object wins over the inner and knockout modes, and the source
  // image is not read.
  if (key.Flags & kFilterMode_HideObject) {
    return ok && fragment->Append("  gl_FragColor = ") && fragment->Append(style) && fragment->Append(";}\n");
  }
  ok = ok && AppendLine(fragment, "  vec4 base = texture2D(srctex, tc%d);\n", key.Coords - 1);
  if (key.Flags & kFilterMode_Inner) {
    if (two) {
      // Turns the two blurred alphas into colour weights. Alphas of 1 and 0 become 0 and 1, so
      // scolor2 alone shows; where both are 1 the weights are 0 and the object shows unchanged.
      ok = ok && fragment->Append(
                     "  color.ar = clamp((1.0 - color.ar) - (1.0 - color.ra) * 0.5, 0.0,1.0);\n"
                     "  color = (scolor * (color.a) + scolor2 * (color.r)\n"
                     "           + base * (1.0 - color.a - color.r)) * base.a;\n");
    } else if (key.Flags & kFilterMode_Knockout) {
      ok = ok && fragment->Append("  color = scolor * (1.0-color.a) * base.a;\n");
    } else {
      // A blurred alpha of 1 keeps the object and 0 gives the shadow colour; base.a confines both
      // to the object's shape.
      ok = ok && fragment->Append("  color = mix(scolor, base, color.a) * base.a;\n");
    }
  } else {
    // Puts the object over its shadow. The knockout factor below then clears the pixels where the
    // object is opaque.
    ok = ok && fragment->Append("  color = ") && fragment->Append(style) &&
         fragment->Append(" * (1.0-base.a) + base;\n");
    if (ok && (key.Flags & kFilterMode_Knockout)) ok = fragment->Append("  color *= (1.0 - base.a);\n");
  }
  return ok && fragment->Append("  gl_FragColor = color * cxmul + cxadd * color.a;\n}");
}

FilterShader* GenerateFilterShader(ShaderBinder* binder, const FilterShaderKey& key) {
  // The cache keeps ownership of the returned shader, so callers must not delete it.
  if (FilterShader* cached = binder->FilterShaders.Get(key)) return cached;
  const Functions& gl = *binder->GetShaders()->GetFunctions();
  StringBuffer vertexText, fragmentText;
  if (!BuildFilterShaderTexts(key, &vertexText, &fragmentText)) return nullptr;

  // A stage that fails to compile is deleted at once; the rest of the
  // attempt is deleted below.
  GLuint shaders[2] = {0, 0};
  GLuint program = 0;
  FailureLog* failures = &binder->GetShaders()->GetFailureLog();
  char name[64];
  MessageFormat::SPrintf(name, sizeof(name), "filter (flags 0x%x, %d samples, %d coords)", unsigned(key.Flags),
                         int(key.Samples), int(key.Coords));
  bool ok = (shaders[0] = CompileStage(gl, GL_VERTEX_SHADER, vertexText.ToCStr(), name, failures)) != 0;
  if (ok) ok = (program = gl.CreateProgram()) != 0;
  if (ok) {
    gl.AttachShader(program, shaders[0]);
    ok = (shaders[1] = CompileStage(gl, GL_FRAGMENT_SHADER, fragmentText.ToCStr(), name, failures)) != 0;
  }
  if (ok) {
    gl.AttachShader(program, shaders[1]);
    // Attribute locations take effect only at link time, so they are bound before LinkProgram.
    // Location 0 is the position and intc0 starts at 1.
    gl.BindAttribLocation(program, 0, "pos");
    for (int i = 0; i < key.Coords; ++i) {
      char name[16];
      MessageFormat::SPrintf(name, sizeof(name), "intc%d", i);
      gl.BindAttribLocation(program, GLuint(i + 1), name);
    }
    gl.LinkProgram(program);
    ReleaseLinkedShaders(gl, shaders, 2);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    ok = linked != GL_FALSE;
  }
  if (!ok) {
    for (GLuint shader : shaders) {
      if (shader) gl.DeleteShader(shader);
    }
    if (program) {
      // Both stages compiled: the link failed.
      if (shaders[1]) LogLinkFailure(gl, program, name, failures);
      gl.DeleteProgram(program);
    }
    return nullptr;
  }
  FilterShader* shader = HeapNew<FilterShader>(Memory::GetGlobalHeap());
  if (!shader) {
    gl.DeleteProgram(program);
    return nullptr;
  }
  shader->Program = program;
  // Uniforms that a variant lacks, such as srctex in a plain blur, get location -1, which GL
  // ignores when it is set.
  for (UInt32 u = 0; u < kFilterUniform_Count; ++u)
    shader->Locations[u] = gl.GetUniformLocation(program, kFilterUniformNames[u]);
  if (!binder->FilterShaders.Insert(key, shader)) {
    // Insert has already freed the record, so the program is deleted through the local id.
    gl.DeleteProgram(program);
    return nullptr;
  }
  return shader;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
