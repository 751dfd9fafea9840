// flash.filters: filter objects over the renderer's filter records. An
// object of the blur, drop-shadow, glow, bevel and colour-matrix classes
// owns one render filter, made with the object, and keeps every property
// in it in the renderer's units (twips, radians, alpha bytes); the
// getters convert back. BitmapFilter itself, its script subclasses and
// the classes that only log hold none. Display objects and bitmap
// operations read the record through BitmapFilter. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_FILTERS_FILTERCLASSES_H
#define AMBREL_AS3_LIB_FLASH_FILTERS_FILTERCLASSES_H

#include "as3/lib/LibraryBinding.h"
#include "render/Filters.h"

namespace Ambrel {
namespace AS3 {

// The result and argument type of filter objects.
extern const NativeTypeRecord kBitmapFilterType;

extern const NativeClassRecord kBitmapFilterClassRecord;
extern const NativeClassRecord kBlurFilterClassRecord;
extern const NativeClassRecord kDropShadowFilterClassRecord;
extern const NativeClassRecord kGlowFilterClassRecord;
extern const NativeClassRecord kBevelFilterClassRecord;
extern const NativeClassRecord kColorMatrixFilterClassRecord;
extern const NativeClassRecord kConvolutionFilterClassRecord;
extern const NativeClassRecord kDisplacementMapFilterClassRecord;
extern const NativeClassRecord kGradientBevelFilterClassRecord;
extern const NativeClassRecord kGradientGlowFilterClassRecord;
extern const NativeClassRecord kShaderFilterClassRecord;
extern const NativeClassRecord kBitmapFilterQualityClassRecord;
extern const NativeClassRecord kBitmapFilterTypeClassRecord;
extern const NativeClassRecord kDisplacementMapFilterModeClassRecord;

// The native instance of flash.filters.BitmapFilter and of every
// subclass. Invariant: an object of the five implemented classes holds a
// render filter of its class's type unless its creation ran out of
// memory; other objects hold none until SetRenderFilter gives one.
class BitmapFilter : public PlainObject {
 public:
  explicit BitmapFilter(TypeTraits* traits) : PlainObject(traits) {}

  // The object's render filter, not counted; null when it has none.
  Render::Filter* GetRenderFilter() const { return mFilter.Get(); }
  // Drops the held render filter and holds filter (counted; may be null).
  void SetRenderFilter(Render::Filter* filter) { mFilter = filter; }

  // The native instance of v when it is a BitmapFilter or of a subclass.
  static BitmapFilter* FromValue(const Value& v) {
    return NativeInstanceOf<BitmapFilter>(v, &kBitmapFilterClassRecord);
  }

 protected:
  Ptr<Render::Filter> mFilter;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_FILTERS_FILTERCLASSES_H
