// flash.geom.Point: a 2D point or vector of two doubles, which scripts
// read and write as the Number fields x and y. Native code of any
// package reads Points given to it and makes Points as results with the
// functions below. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_POINTCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_POINTCLASS_H

#include "as3/lib/flash_geom/GeomSupport.h"

namespace Ambrel {
namespace AS3 {

class PointObject : public PlainObject {
 public:
  explicit PointObject(TypeTraits* traits) : PlainObject(traits) {}
  // (x, y): up to two Numbers, stopping at the first that raises.
  void InitInstance(UInt32 argc, Value* argv) override;

  static PointObject* FromValue(const Value& v) { return NativeInstanceOf<PointObject>(v, &kPointClassRecord); }

  double X = 0;
  double Y = 0;
};

// A new flash.geom.Point (x, y) into result, or null when it cannot be
// made; the exception of a failed lookup is cleared. resultTraits: the
// Point instance traits when the caller has them at hand, else null.
void StorePointResult(VirtualMachine* vm, Value* result, double x, double y, InstanceTraits* resultTraits = nullptr);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_POINTCLASS_H
