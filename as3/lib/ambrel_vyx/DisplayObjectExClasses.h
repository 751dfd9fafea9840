// The display-object classes of the player's extension package
// ambrel.vyx: DisplayObjectEx (renderer hints on an object's render node:
// batching, a renderer string and float), InteractiveObjectEx (hit-test
// exclusion and the movie's top-most level) and TextFieldEx (vertical
// alignment, text auto-size, no-translate and IME flags, appended HTML and
// image substitutions). Every member is static and takes the display
// object to act on first. Main thread only.
#ifndef AMBREL_AS3_LIB_AMBREL_VYX_DISPLAYOBJECTEXCLASSES_H
#define AMBREL_AS3_LIB_AMBREL_VYX_DISPLAYOBJECTEXCLASSES_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kDisplayObjectExType;
extern const NativeClassRecord kDisplayObjectExClassRecord;
extern const NativeTypeRecord kInteractiveObjectExType;
extern const NativeClassRecord kInteractiveObjectExClassRecord;
extern const NativeTypeRecord kTextFieldExType;
extern const NativeClassRecord kTextFieldExClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_AMBREL_VYX_DISPLAYOBJECTEXCLASSES_H
