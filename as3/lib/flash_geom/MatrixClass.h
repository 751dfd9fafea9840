// flash.geom.Matrix: a 2D affine matrix of six doubles, which scripts
// read and write as the Number fields a, b, c, d, tx and ty. A point
// (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty); the translation is in
// the unit of whoever uses the matrix. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_MATRIXCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_MATRIXCLASS_H

#include "as3/lib/flash_geom/GeomSupport.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace AS3 {

class MatrixObject : public PlainObject {
 public:
  explicit MatrixObject(TypeTraits* traits) : PlainObject(traits) {}
  // The identity, then (a, b, c, d, tx, ty): up to six Numbers, stopping
  // at the first that raises.
  void InitInstance(UInt32 argc, Value* argv) override;

  static MatrixObject* FromValue(const Value& v) { return NativeInstanceOf<MatrixObject>(v, &kMatrixClassRecord); }
  void SetIdentity();
  // The renderer's matrix of the same values, each rounded to single
  // precision: rows (a, c, 0, tx) and (b, d, 0, ty). No unit conversion.
  void ToRenderMatrix2D(Render::Matrix2D* out) const;

  double A = 0;
  double B = 0;
  double C = 0;
  double D = 0;
  double Tx = 0;
  double Ty = 0;
};

// A new flash.geom.Matrix of the six values into result, or null when it
// cannot be made (the exception of a failed lookup is cleared).
void StoreMatrixResult(VirtualMachine* vm, Value* result, const double values[6],
                       InstanceTraits* resultTraits = nullptr);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_MATRIXCLASS_H
