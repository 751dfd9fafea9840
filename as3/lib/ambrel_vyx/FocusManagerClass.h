// FocusManager and GamePad of the player's extension package ambrel.vyx.
// FocusManager's static members read and drive the playing movie's focus
// state: the focus groups of the controllers, the focus group masks of
// interactive objects, each group's focus and modal clip, navigation as a
// key would move it, and the two focus-key modes of the movie's flags.
// Most of them act only while the VM's extensions are on. Controller
// indices outside 0 to 15 are refused. GamePad names the key codes of
// game-pad buttons. Both classes are final with static members only.
// Main thread only.
#ifndef AMBREL_AS3_LIB_AMBREL_VYX_FOCUSMANAGERCLASS_H
#define AMBREL_AS3_LIB_AMBREL_VYX_FOCUSMANAGERCLASS_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

extern const NativeClassRecord kFocusManagerClassRecord;
extern const NativeClassRecord kGamePadClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_AMBREL_VYX_FOCUSMANAGERCLASS_H
