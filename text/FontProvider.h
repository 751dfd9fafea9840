// The system font provider: the loader state through which the font lookup
// asks the host for a device font by family name and style. The host
// installs one (or none); the lookup only calls it. Providers are shared
// by the loading and movie threads and synchronise themselves.
#ifndef AMBREL_TEXT_FONTPROVIDER_H
#define AMBREL_TEXT_FONTPROVIDER_H

#include "kernel/Array.h"
#include "kernel/String.h"
#include "movie/load/State.h"
#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

class FontProvider : public State {
 public:
  FontProvider() : State(kStateId_FontProvider) {}
  ~FontProvider() override {}
  // A new face (one reference for the caller) for the family name (UTF-8)
  // in the bold and italic bits of styleFlags, or null when the system has
  // no such family. The face carries FF_DeviceFont.
  virtual FontFace* CreateFontFace(const char* name, UInt32 styleFlags) = 0;
  // Appends the family names the provider can answer, each once.
  virtual void GetFontNames(Array<String>* namesOut) = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTPROVIDER_H
