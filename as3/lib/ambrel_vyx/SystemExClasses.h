// The two central classes of the player's extension package ambrel.vyx,
// static members only. Extensions switches the movie VM's extensions on
// and off and answers movie-level queries: the top-most objects under a
// point or a mouse, the cursor of each of the six mice by name, the edge
// anti-aliasing mode of a display object's render node, the controller
// count and the visible frame rectangle. SystemEx holds the debugging
// switches: verbose actions, the background alpha, the names of the
// loaded ABC files and the (empty) objects report. Outside a movie the
// members answer their defaults. Main thread only.
#ifndef AMBREL_AS3_LIB_AMBREL_VYX_SYSTEMEXCLASSES_H
#define AMBREL_AS3_LIB_AMBREL_VYX_SYSTEMEXCLASSES_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

// The EDGEAA constants of Extensions.
enum : UInt32 { kEdgeAA_ScriptInherit = 0, kEdgeAA_ScriptOn = 1, kEdgeAA_ScriptOff = 2, kEdgeAA_ScriptDisable = 3 };

// The render node mode (bits 2-3) of an EDGEAA value; any other value
// gives the inheriting mode 0.
UInt32 EdgeAANodeModeOf(UInt32 scriptMode);
// The EDGEAA value of a node's flags (only bits 2-3 are read).
UInt32 EdgeAAScriptModeOf(UInt32 nodeFlags);

// The movie of vm while vm is its movie's VM with the extensions on; null
// otherwise.
Vyx::MovieImpl* ExtendedMovieOf(VirtualMachine* vm);

extern const NativeClassRecord kSystemExClassRecord;
extern const NativeClassRecord kExtensionsClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_AMBREL_VYX_SYSTEMEXCLASSES_H
