// DisplayPackage - the class records of flash.display.
#include "as3/lib/PlayerLibrary.h"

namespace Ambrel {
namespace AS3 {

const NativeClassRecord* const kFlashDisplayClasses[] = {
    nullptr,
};

}  // namespace AS3
}  // namespace Ambrel
