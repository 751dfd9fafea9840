// The Linux device-font provider: fontconfig finds a face by family and
// style ("_sans", "_serif" and "_typewriter" stand for sans-serif, serif
// and monospace) among the fonts of the system's font configuration only
// (no folder of the host's or a movie's is added, so nothing is scanned or
// cached on the player's behalf) and lists the family names; FreeType reads the file into a face with FF_DeviceFont,
// metrics in 1024 units per em and outlines written as glyph path records
// (cubic segments split into quadratics). A family is answered only when
// the match has that family or its metric-compatible alias, so a missing
// font stays missing rather than turning into whatever fontconfig falls
// back to. Every FreeType call runs under one lock shared by the provider
// and its faces, so any thread may use them.
#ifndef AMBREL_APP_LINUX_LINUXFONTPROVIDER_H
#define AMBREL_APP_LINUX_LINUXFONTPROVIDER_H

#include "text/FontProvider.h"

#include <mutex>

namespace Ambrel {
namespace Vyx {

class FreeTypeLibrary;

class LinuxFontProvider : public FontProvider {
 public:
  LinuxFontProvider();
  ~LinuxFontProvider() override;
  // Starts FreeType; false when it fails. The fontconfig configuration is
  // loaded at the first question (reading it costs a start about 16 ms);
  // when it does not load, the provider answers nothing.
  bool Init();
  FontFace* CreateFontFace(const char* name, UInt32 styleFlags) override;
  void GetFontNames(Array<String>* namesOut) override;

  // The family fontconfig matches for name and style with no alias check
  // (empty when none): what the generic names resolve to.
  String MatchFamily(const char* name, UInt32 styleFlags);

 private:
  // The configuration, loaded once by the first caller on any thread.
  void* Config();

  Ptr<FreeTypeLibrary> mpLibrary;
  std::once_flag mConfigOnce;
  void* mpConfig = nullptr;  // FcConfig, written only under mConfigOnce
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_APP_LINUX_LINUXFONTPROVIDER_H
