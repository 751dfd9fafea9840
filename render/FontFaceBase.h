// The counted base of every font face, which is what a text layout holds
// of a face. GetGlyphFace gives the glyph cache's view of it (declared in
// render/text), so the render thread reaches the faces a layout names
// without knowing the text library. Faces are counted atomically and are
// read-only once published.
#ifndef AMBREL_RENDER_FONTFACEBASE_H
#define AMBREL_RENDER_FONTFACEBASE_H

#include "kernel/RefCount.h"

namespace Ambrel {
namespace Render {

class GlyphFace;

class FontFaceBase : public RefCounted {
 public:
  ~FontFaceBase() override {}
  // The face as the glyph cache reads it (no reference), or null for a
  // face without glyphs to draw.
  virtual GlyphFace* GetGlyphFace() { return nullptr; }
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FONTFACEBASE_H
