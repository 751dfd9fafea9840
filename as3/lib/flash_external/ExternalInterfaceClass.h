// flash.external.ExternalInterface: the scripts' road to the application.
// call hands its name and arguments, as host values, to the movie's
// ExternalInterfaceHandler state and answers what the handler stored as
// the call's result; addCallback names functions that the host can call
// through the script root's Invoke. Static members only. Main thread.
#ifndef AMBREL_AS3_LIB_FLASH_EXTERNAL_EXTERNALINTERFACECLASS_H
#define AMBREL_AS3_LIB_FLASH_EXTERNAL_EXTERNALINTERFACECLASS_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

extern const NativeClassRecord kExternalInterfaceClassRecord;

// Arguments after the name that call converts on the stack; more take one
// array from the VM's heap for the call.
constexpr UInt32 kExternalCallLocalArgs = 10;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EXTERNAL_EXTERNALINTERFACECLASS_H
