// flash.geom.ColorTransform: four multipliers and four offsets (colour
// units, 0 to 255), which scripts read and write as Number fields. A
// plain value: changing one changes nothing until a Transform takes it.
// The conversions with the renderer's colour transform live here. Main
// thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_COLORTRANSFORMCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_COLORTRANSFORMCLASS_H

#include "as3/lib/flash_geom/GeomSupport.h"
#include "render/Cxform.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kColorTransformType;
extern const NativeClassRecord kColorTransformClassRecord;

class ColorTransformObject : public PlainObject {
 public:
  explicit ColorTransformObject(TypeTraits* traits) : PlainObject(traits) {}
  // Up to eight Numbers: red, green, blue, alpha multipliers, then the
  // red, green, blue, alpha offsets; stops at the first that raises.
  void InitInstance(UInt32 argc, Value* argv) override;

  static ColorTransformObject* FromValue(const Value& v) {
    return NativeInstanceOf<ColorTransformObject>(v, &kColorTransformClassRecord);
  }

  // The renderer's colour transform: single precision, add terms in
  // units of 1.
  void ToCxform(Render::Cxform* out) const;
  // The reverse: add terms times 255 in single precision.
  void FromCxform(const Render::Cxform& cx);

  // Field order as scripts see it.
  double AlphaMultiplier = 1;
  double AlphaOffset = 0;
  double BlueMultiplier = 1;
  double BlueOffset = 0;
  double GreenMultiplier = 1;
  double GreenOffset = 0;
  double RedMultiplier = 1;
  double RedOffset = 0;
};

// A new flash.geom.ColorTransform showing cx into result, or null when
// it cannot be made (the exception of a failed lookup is cleared).
void StoreColorTransformResult(VirtualMachine* vm, Value* result, const Render::Cxform& cx);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_COLORTRANSFORMCLASS_H
