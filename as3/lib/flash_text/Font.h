// flash.text.Font: a font the movie can use, by its text engine face
// (embedded fonts: the movie's own, those registered by registerFont, and
// the face a script subclass exported under its class name gets when it
// is made) or by name only (the device fonts enumerateFonts(true) lists).
// The object holds its face counted and gets it once. Also TextRenderer,
// whose members only log (the constant classes FontStyle and FontType are
// in TextClasses). Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_TEXT_FONT_H
#define AMBREL_AS3_LIB_FLASH_TEXT_FONT_H

#include "as3/lib/LibraryBinding.h"
#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {
class LoaderFontFace;
}
namespace AS3 {

extern const NativeTypeRecord kFontType;
extern const NativeClassRecord kFontClassRecord;
extern const NativeClassRecord kTextRendererClassRecord;

class Font : public PlainObject {
 public:
  explicit Font(TypeTraits* traits);
  ~Font() override;
  // A script subclass takes the font its movie exports under the class's
  // name (AttachExportedFont).
  void OnConstructed(bool hostFlag) override;

  static Font* FromValue(const Value& v) { return NativeInstanceOf<Font>(v, &kFontClassRecord); }

  // The face of the font the movie definition of this object's class
  // exports under the class's qualified name; logs "Attaching a font with
  // class '%s' failed" when there is no such export. Nothing for a Font
  // that has a face, or whose class is the native one.
  void AttachExportedFont();

  // The face (no reference for the caller), or null.
  Vyx::LoaderFontFace* GetFace() const { return mpFace.Get(); }
  // Takes a reference; only on a Font without a face.
  void SetFace(Vyx::LoaderFontFace* face);
  // The device font's name; empty for other fonts.
  const ScriptString& GetDeviceName() const { return mName; }
  void SetDeviceName(const ScriptString& name) { mName = name; }

 private:
  Ptr<Vyx::LoaderFontFace> mpFace;
  ScriptString mName;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_TEXT_FONT_H
