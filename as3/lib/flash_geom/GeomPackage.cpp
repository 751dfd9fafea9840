// GeomPackage - the class records of flash.geom.
#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_geom/GeomSupport.h"

namespace Ambrel {
namespace AS3 {

const NativeClassRecord* const kFlashGeomClasses[] = {
    &kPointClassRecord,    &kRectangleClassRecord, &kMatrixClassRecord,
    &kMatrix3DClassRecord, &kVector3DClassRecord,  &kPerspectiveProjectionClassRecord,
    nullptr,
};

}  // namespace AS3
}  // namespace Ambrel
