// A synthetic face for text view tests: glyph index = character code,
// 512-unit advances (a 20 px character advances 200 twips) except an
// optional narrow glyph of 256, ascent 800, descent 224. Its source finds
// it as "Synth", plain style only: bold and italic come out faux.
#ifndef AMBREL_TESTS_TEXT_SYNTHETICFONT_H
#define AMBREL_TESTS_TEXT_SYNTHETICFONT_H

#include "text/FontResolver.h"

namespace Ambrel {
namespace Vyx {

class SyntheticFace : public FontFace {
 public:
  static constexpr UInt32 kNoNarrowGlyph = 0xFFFFFFFF;
  explicit SyntheticFace(UInt32 narrowGlyph = kNoNarrowGlyph) : mNarrowGlyph(narrowGlyph) {
    Ascent = 800;
    Descent = 224;
  }
  const char* GetName() const override { return "Synth"; }
  SInt32 GetGlyphIndex(UInt16 code) const override { return code == 0xFFFF ? -1 : SInt32(code); }
  float GetAdvance(UInt32 glyph) const override { return glyph == mNarrowGlyph ? 256.0f : 512.0f; }
  float GetKerningAdjustment(UInt16, UInt16) const override { return 0; }
  float GetGlyphWidth(UInt32 glyph) const override { return GetAdvance(glyph); }
  float GetGlyphHeight(UInt32) const override { return 1024.0f; }
  // From the ascent to the baseline, the advance wide; a space has none.
  Render::RectF* GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const override {
    *boundsOut = glyph == ' ' ? Render::RectF() : Render::RectF(0, -800, GetAdvance(glyph), 0);
    return boundsOut;
  }
  SwfShapeData* GetGlyphShape(UInt32) const override { return nullptr; }

 private:
  UInt32 mNarrowGlyph;
};

class SyntheticSource : public FontSource {
 public:
  explicit SyntheticSource(UInt32 narrowGlyph = SyntheticFace::kNoNarrowGlyph)
      : mFace(Ptr<SyntheticFace>::Adopt(new SyntheticFace(narrowGlyph))) {}
  FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult*) override {
    if (String::CompareNoCase(name, "Synth") != 0 || (flags & (FF_Bold | FF_Italic))) return nullptr;
    mFace->AddRef();
    return mFace.Get();
  }
  bool HasRegisteredFonts() const override { return false; }
  FontFace* FindRegisteredFont(const char*, UInt32, ResourceBase**) override { return nullptr; }
  ResourceLib* GetResourceLib() override { return nullptr; }

 private:
  Ptr<SyntheticFace> mFace;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_TEXT_SYNTHETICFONT_H
