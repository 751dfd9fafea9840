// The font interfaces as the loader sees them: a LoaderFontFace is a counted
// font (name, style flags, glyph queries); a FontResource is the resource of
// type code 0x200 that wraps a face for one binding table. NameOnlyFontFace
// is the face that carries only a name, resolved later by the font code.
// Placeholder until the font tag loaders use the text library's FontFace
// (issue 44); it keeps its own name so that the two classes never share
// one type in a program.
// Faces and resources are shared between threads once built; only the
// loading or binding thread adds flags, before the face is published.
#ifndef AMBREL_MOVIE_LOAD_FONTRESOURCE_H
#define AMBREL_MOVIE_LOAD_FONTRESOURCE_H

#include "kernel/String.h"
#include "movie/load/ResourceLib.h"

namespace Ambrel {
namespace Vyx {

class LoaderFontFace : public RefCounted {
 public:
  enum : UInt32 {
    kFontFlag_Italic = 0x1,
    kFontFlag_Bold = 0x2,
    kFontFlag_Style10 = 0x10,
    kFontFlag_NameOnly = 0x40,  // placeholder resolved later by name
    kFontFlag_Style100 = 0x100,
    kFontFlag_Style200 = 0x200,
    kFontFlag_HasLayout = 0x2000,
  };

  explicit LoaderFontFace(UInt32 flags = 0) : mFlags(flags) {}
  ~LoaderFontFace() override {}
  // The face's name as zero-terminated UTF-8; never null.
  virtual const char* GetName() const = 0;
  // The kFontFlag_* word.
  virtual UInt32 GetFontFlags() const { return mFlags; }
  void AddFontFlags(UInt32 flags) { mFlags |= flags; }
  // Number of glyphs; 0 for a face without glyphs.
  virtual UInt32 GetGlyphCount() const { return 0; }
  // Whether the glyphs carry outlines.
  virtual bool HasGlyphShapes() const { return false; }
  // Whether the face renders the bold and italic bits of styleFlags itself.
  virtual bool SupportsStyle(UInt32 styleFlags) const {
    return (styleFlags & (kFontFlag_Bold | kFontFlag_Italic)) ==
           (GetFontFlags() & styleFlags & (kFontFlag_Bold | kFontFlag_Italic));
  }

 protected:
  UInt32 mFlags;
};

// A face that carries only a name (copied); the constructor adds 0x2000.
class NameOnlyFontFace : public LoaderFontFace {
 public:
  NameOnlyFontFace(const String& name, UInt32 flags) : LoaderFontFace(flags | kFontFlag_HasLayout), mName(name) {}
  const char* GetName() const override { return mName.ToCStr(); }

 private:
  String mName;
};

class FontResource : public ResourceBase {
 public:
  // face gets a reference; binding (may be null) is not counted.
  FontResource(LoaderFontFace* face, ResourceBindTable* binding) : mpFace(face), mpBinding(binding) {}
  ~FontResource() override {}
  UInt32 GetResourceTypeCode() const final { return kResourceType_Font; }
  // The wrapped face (no reference for the caller); never null.
  virtual LoaderFontFace* GetFontFace() const { return mpFace.Get(); }
  // The bind table of the definition that owns the font, or null.
  virtual ResourceBindTable* GetBinding() const { return mpBinding; }

 protected:
  Ptr<LoaderFontFace> mpFace;
  ResourceBindTable* mpBinding;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_FONTRESOURCE_H
