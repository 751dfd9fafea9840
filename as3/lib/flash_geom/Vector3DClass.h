// flash.geom.Vector3D: four doubles x, y, z, w, reached by scripts
// through accessors only. The computed results (add, subtract,
// crossProduct, and Matrix3D's transformVector) are made directly from
// an operand's instance traits, without a constructor, and so have the
// class of that operand; their w is 0. The class object holds the
// shared, mutable constants X_AXIS, Y_AXIS and Z_AXIS. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_VECTOR3DCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_VECTOR3DCLASS_H

#include "as3/lib/flash_geom/GeomSupport.h"

namespace Ambrel {
namespace AS3 {

class Vector3DObject : public PlainObject {
 public:
  explicit Vector3DObject(TypeTraits* traits) : PlainObject(traits) {}
  // (x, y, z, w): up to four Numbers, stopping at the first that raises.
  void InitInstance(UInt32 argc, Value* argv) override;

  static Vector3DObject* FromValue(const Value& v) {
    return NativeInstanceOf<Vector3DObject>(v, &kVector3DClassRecord);
  }
  // The instance traits of this object: computed results take them.
  InstanceTraits* GetInstanceTraits() const { return static_cast<InstanceTraits*>(GetTraits()); }

  double X = 0;
  double Y = 0;
  double Z = 0;
  double W = 0;
};

// A new Vector3D (x, y, z, w) made directly from traits (a Vector3D
// class's instance traits, script subclasses included) into result; null
// when it cannot be made.
void StoreVector3DResult(VirtualMachine* vm, Value* result, InstanceTraits* traits, double x, double y, double z,
                         double w);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_VECTOR3DCLASS_H
