// Device fonts in the resource library: a font the FontProvider made is
// filed under a FontProviderKey {provider, lower-cased name, bold and
// italic bits}, so that every movie asking for the same font shares one
// face and a second thread asking while the first creates it waits for
// it (the library serialises creation). The key data is counted; its
// interface is one program-wide object. Any thread.
#ifndef AMBREL_TEXT_FONTPROVIDERKEY_H
#define AMBREL_TEXT_FONTPROVIDERKEY_H

#include "kernel/String.h"
#include "movie/load/FontResource.h"
#include "movie/load/ResourceLib.h"
#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

class FontProvider;

class FontProviderKey : public RefCounted {
 public:
  // provider gets a reference; fontName is lower-cased into the key;
  // only FF_Bold and FF_Italic of styleFlags are kept.
  FontProviderKey(FontProvider* provider, const char* fontName, UInt32 styleFlags);
  ~FontProviderKey() override;

  // The key interface of provider keys.
  static const ResourceKeyInterface* GetInterface();

  FontProvider* Provider;  // counted
  String FontName;
  UInt32 StyleFlags;
};

// The provider's font for name (as given) and the bold and italic bits of
// flags, with one reference for the caller, or null when the provider has
// none. Its face is the provider's FontFace. With a library the font is looked up there first, made once and
// filed under its provider key (a failure is filed as an empty error);
// without one it is made afresh.
FontResource* CreateFontFromProvider(const char* name, UInt32 flags, FontProvider* provider, ResourceLib* lib);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTPROVIDERKEY_H
