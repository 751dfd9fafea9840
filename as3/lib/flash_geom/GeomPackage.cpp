// GeomPackage - the class records of flash.geom.
#include "as3/lib/PlayerLibrary.h"

namespace Ambrel {
namespace AS3 {

const NativeClassRecord* const kFlashGeomClasses[] = {
    nullptr,
};

}  // namespace AS3
}  // namespace Ambrel
