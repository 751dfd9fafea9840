// GeomPackage - the class records of flash.geom.
#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_geom/ColorTransformClass.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_geom/TransformClass.h"

namespace Ambrel {
namespace AS3 {

// The table of class records that make up flash.geom. The closing null marks its end, so no count
// is kept and a new record must go before it.
const NativeClassRecord* const kFlashGeomClasses[] = {
    &kPointClassRecord,    &kRectangleClassRecord, &kMatrixClassRecord,
    &kMatrix3DClassRecord, &kVector3DClassRecord,  &kPerspectiveProjectionClassRecord,
    &kColorTransformClassRecord, &kTransformClassRecord,
    nullptr,
};

}  // namespace AS3
}  // namespace Ambrel
