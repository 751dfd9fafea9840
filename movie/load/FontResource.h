// The font interfaces as the resource library sees them: a FontFace is a
// counted font (name and style flags), a FontResource is the resource of
// type code 0x200 that wraps a face for one binding table. Only what the
// loader's resource code reaches is declared here; the text engine derives
// the concrete faces and the resource and fills in the rest.
// Faces and resources are shared between threads once built; both
// interfaces are read-only.
#ifndef AMBREL_MOVIE_LOAD_FONTRESOURCE_H
#define AMBREL_MOVIE_LOAD_FONTRESOURCE_H

#include "movie/load/ResourceLib.h"

namespace Ambrel {
namespace Vyx {

class FontFace : public RefCounted {
 public:
  enum : UInt32 {
    kFontFlag_Italic = 0x1,
    kFontFlag_Bold = 0x2,
    kFontFlag_NameOnly = 0x40,  // placeholder resolved later by name
    kFontFlag_HasLayout = 0x2000,
  };

  ~FontFace() override {}
  // The face's name as zero-terminated UTF-8; never null.
  virtual const char* GetName() const = 0;
  // The kFontFlag_* word.
  virtual UInt32 GetFontFlags() const = 0;
};

class FontResource : public ResourceBase {
 public:
  ~FontResource() override {}
  UInt32 GetResourceTypeCode() const final { return kResourceType_Font; }
  // The wrapped face (no reference for the caller); never null.
  virtual FontFace* GetFontFace() const = 0;
  // The bind table of the definition that owns the font, or null.
  virtual ResourceBindTable* GetBinding() const = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_FONTRESOURCE_H
