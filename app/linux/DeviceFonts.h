// Creation of the host's device-font provider, apart from the provider's
// own header so that host code sees no font face types.
#ifndef AMBREL_APP_LINUX_DEVICEFONTS_H
#define AMBREL_APP_LINUX_DEVICEFONTS_H

#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

// A started LinuxFontProvider (one reference for the caller) that also
// searches the folders of dirs (null entries are skipped), or null when
// fontconfig or FreeType cannot start.
State* CreateDeviceFontProvider(const char* const* dirs, UPInt dirCount);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_APP_LINUX_DEVICEFONTS_H
