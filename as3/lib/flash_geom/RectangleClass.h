// flash.geom.Rectangle: a top-left corner and a size as four doubles,
// which scripts read and write as the Number fields height, width, x and
// y. Nothing normalises the size: a width or height <= 0 makes an empty
// rectangle, NaN does not. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_RECTANGLECLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_RECTANGLECLASS_H

#include "as3/lib/flash_geom/GeomSupport.h"

namespace Ambrel {
namespace AS3 {

class RectangleObject : public PlainObject {
 public:
  explicit RectangleObject(TypeTraits* traits) : PlainObject(traits) {}
  // (x, y, width, height): up to four Numbers, stopping at the first that
  // raises.
  void InitInstance(UInt32 argc, Value* argv) override;

  static RectangleObject* FromValue(const Value& v) {
    return NativeInstanceOf<RectangleObject>(v, &kRectangleClassRecord);
  }
  bool IsEmpty() const { return Width <= 0 || Height <= 0; }

  double Height = 0;
  double Width = 0;
  double X = 0;
  double Y = 0;
};

// A new flash.geom.Rectangle (x, y, width, height) into result, or null
// when it cannot be made (the exception of a failed lookup is cleared).
void StoreRectangleResult(VirtualMachine* vm, Value* result, double x, double y, double width, double height,
                          InstanceTraits* resultTraits = nullptr);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_RECTANGLECLASS_H
