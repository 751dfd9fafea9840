// The platform's device output, offered by the OS layer: each platform
// registers the description of the output it plays through and names that
// output's type as the system's default. Declared here, implemented once per
// platform (audio/linux/src on Linux). Called by the system while it sets up
// its plug-in factory, under the system's lock.
#ifndef KREL_OS_OUTPUT_H
#define KREL_OS_OUTPUT_H

#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {
class PluginFactory;
}

// Registers the platform output's description with the factory; the handle
// and the default output type come back through the out-pointers (either may
// be null). 37 for a null factory, else the factory's result.
KREL_RESULT KREL_OS_Output_Register(Krel::PluginFactory *factory, uint32_t *handleOut, int32_t *defaultTypeOut);

// Registers the platform's decoder codec (if the platform has one) at the
// given priority; 37 for a null factory, else the factory's result.
KREL_RESULT KREL_OS_Codec_Register(Krel::PluginFactory *factory, uint32_t priority);

#endif
