// Creation of the host's device-font provider, apart from the provider's
// own header so that host code sees no font face types.
#ifndef AMBREL_APP_LINUX_DEVICEFONTS_H
#define AMBREL_APP_LINUX_DEVICEFONTS_H

#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

// A started LinuxFontProvider over the system's fonts (one reference for
// the caller), or null when fontconfig or FreeType cannot start.
State* CreateDeviceFontProvider();

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_APP_LINUX_DEVICEFONTS_H
