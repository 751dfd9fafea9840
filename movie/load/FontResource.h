// The fonts as the loader sees them. LoaderFontFace is the base of every
// font face: name, the FF_* flags word and the glyph queries the loader
// and binder ask; the text library derives its faces from it. FontResource
// is the resource of type code 0x200 that carries a face through the
// resource library and one binding table. FontTagReader is the loader
// state through which the font tag loaders and the binder build faces: the
// text library implements it and the player installs it, so this library
// never depends on the text library.
// Faces and resources are shared between threads once built; only the
// loading or binding thread adds flags or texture glyphs, before the face
// is published, and the binding thread wraps a resource's face before the
// frame that defines it is bound.
#ifndef AMBREL_MOVIE_LOAD_FONTRESOURCE_H
#define AMBREL_MOVIE_LOAD_FONTRESOURCE_H

#include "kernel/String.h"
#include "movie/load/ResourceLib.h"
#include "movie/load/State.h"
#include "movie/load/Stream.h"
#include "render/FontFaceBase.h"

namespace Ambrel {
namespace Vyx {

class MovieLoadJob;
class ResourceHandle;
struct FontTextureFont;
struct FontTextureInfo;

// The face flags word.
enum : UInt32 {
  FF_Italic = 0x0001,
  FF_Bold = 0x0002,
  FF_DeviceFont = 0x0010,
  FF_NativeHinting = 0x0020,  // the face fits glyphs to pixel sizes itself
  FF_NameOnly = 0x0040,       // no glyphs of its own: stands for a font found by name
  FF_BaselineSnap = 0x0080,   // only compacted headers carry it
  FF_CodePage_Mask = 0x0300,
  FF_CodePage_Unicode = 0x0000,
  FF_CodePage_Ansi = 0x0100,
  FF_CodePage_ShiftJis = 0x0200,
  FF_GlyphShapesStripped = 0x1000,  // codes and metrics without outlines
  FF_HasLayout = 0x2000,            // ascent, descent, leading and advances are valid
  FF_WideCodes = 0x4000,            // 16-bit codes in the source tag
  FF_SmallText = 0x8000,
};

class LoaderFontFace : public Render::FontFaceBase {
 public:
  explicit LoaderFontFace(UInt32 flags = 0) : Flags(flags) {}
  ~LoaderFontFace() override {}
  // The face's name as zero-terminated UTF-8, or null when it has none.
  virtual const char* GetName() const = 0;
  // GetName, with "" for none.
  const char* GetNameText() const {
    const char* name = GetName();
    return name ? name : "";
  }
  UInt32 GetFontFlags() const { return Flags; }
  void AddFontFlags(UInt32 flags) { Flags |= flags; }
  // Number of glyphs; 0 for a face without glyphs.
  virtual UInt32 GetGlyphCount() const { return 0; }
  // Whether the glyphs carry outlines.
  virtual bool HasGlyphShapes() const { return false; }
  // Whether the face is read from DefineFont tags, so that DefineFontInfo
  // tags may name and code it.
  virtual bool IsSwfFontFace() const { return false; }
  // Whether the face renders the bold and italic bits of styleFlags itself.
  virtual bool SupportsStyle(UInt32 styleFlags) const {
    return (styleFlags & (FF_Bold | FF_Italic)) == (Flags & styleFlags & (FF_Bold | FF_Italic));
  }
  // Pre-rendered glyphs of a FontTextureInfo tag (checked: every glyph
  // index of font lies below GetGlyphCount): the glyphs that font lists
  // draw from texture, a bind index or an image resource. The first tag
  // for a face sets the sizes. true also when the face keeps no texture
  // glyphs (nothing is kept); false only when out of memory. Loading
  // thread, before the face is published.
  virtual bool AddTextureGlyphs(const FontTextureInfo& info, const FontTextureFont& font,
                                const ResourceHandle& texture, Heap* heap) {
    (void)info, (void)font, (void)texture, (void)heap;
    return true;
  }
  // A face in heap that forwards to this one with texture glyphs bound to
  // the images of binding, one reference; null when this face has no
  // texture glyphs, already forwards, or out of memory.
  virtual LoaderFontFace* CreateForwardingFace(ResourceBindTable* binding, Heap* heap) {
    (void)binding, (void)heap;
    return nullptr;
  }

  UInt32 Flags;  // FF_*
};

// State 37: builds faces for the font tag loaders and the binder. Called
// on the loading and binding threads; it keeps no state of its own.
class FontTagReader : public State {
 public:
  FontTagReader() : State(kStateId_FontTagReader) {}
  // The face of a DefineFont (10), DefineFont2 (48), DefineFont3 (75) or
  // compacted font (1005) tag whose font id the job's stream has just
  // read; the rest of the tag is read, never past its end. One reference,
  // or null when out of memory.
  virtual LoaderFontFace* ReadFont(MovieLoadJob* job, const TagInfo& tag) = 0;
  // Reads the rest of a DefineFontInfo (13) or DefineFontInfo2 (62) tag
  // into face; false (nothing read) when face is not an IsSwfFontFace
  // face, or out of memory.
  virtual bool ReadFontInfo(LoaderFontFace* face, Stream* stream, SInt32 tagCode) = 0;
  // A glyph-less face standing for the font called name (copied), with
  // flags | FF_HasLayout, in heap. One reference, or null.
  virtual LoaderFontFace* CreateNameOnlyFace(const char* name, UInt32 flags, Heap* heap) = 0;
};

class FontResource : public ResourceBase {
 public:
  // face gets a reference; binding (may be null) is not counted.
  FontResource(LoaderFontFace* face, ResourceBindTable* binding) : mpFace(face), mpBinding(binding) {}
  // A font filed in the resource library under key (copied), with no binding.
  FontResource(LoaderFontFace* face, const ResourceLookupKey& key) : mpFace(face), mpBinding(nullptr), mKey(key) {}
  ~FontResource() override {}
  void GetKey(ResourceLookupKey* keyOut) const override { *keyOut = mKey; }
  UInt32 GetResourceTypeCode() const final { return kResourceType_Font; }
  // The wrapped face (no reference for the caller); never null.
  virtual LoaderFontFace* GetFontFace() const { return mpFace.Get(); }
  // The bind table of the definition that owns the font, or null.
  virtual ResourceBindTable* GetBinding() const { return mpBinding; }
  // Gives a face with texture glyphs the forwarding face of this binding
  // (LoaderFontFace::CreateForwardingFace), in the heap that holds the
  // resource; the old face lives on as its target. false when the face is
  // kept. The binding thread calls it once, before the resource is seen.
  bool WrapForwardingFace() {
    LoaderFontFace* wrapped = mpFace->CreateForwardingFace(mpBinding, Memory::HeapOrGlobal(this));
    if (!wrapped) return false;
    mpFace = Ptr<LoaderFontFace>::Adopt(wrapped);
    return true;
  }

 protected:
  Ptr<LoaderFontFace> mpFace;
  ResourceBindTable* mpBinding;
  ResourceLookupKey mKey;  // empty for fonts of movie files
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_FONTRESOURCE_H
