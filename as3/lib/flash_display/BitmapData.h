// flash.display.BitmapData: the script's bitmap over a drawable image of
// the movie's drawable-image context. Every pixel member converts and
// checks its arguments and hands one operation to the drawable image,
// which queues it for the render thread or runs it at once when it
// returns data. The instance holds the image (null before construction
// and after dispose), an image resource made once on first demand for
// the displays that show it, and, for a bitmap bound to a library image,
// the movie definition that supplied it. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAPDATA_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAPDATA_H

#include "as3/lib/LibraryBinding.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Render {
class DrawableImage;
class ImageBase;
}  // namespace Render
namespace Vyx {
class ImageResource;
class MovieDef;
}  // namespace Vyx
namespace AS3 {

class RectangleObject;

// The largest bitmap: 8191 pixels a side and 16,777,215 pixels.
constexpr UInt32 kMaxBitmapSide = 8191;
constexpr UInt64 kMaxBitmapPixels = 16777215;

// Whether a new bitmap of width x height pixels may be made: both sides
// 1 to kMaxBitmapSide and at most kMaxBitmapPixels in all.
bool IsValidBitmapSize(UInt64 width, UInt64 height);

// A Rectangle as whole pixels {x1, y1, x2, y2} (right and bottom
// exclusive): each edge truncated toward zero in double precision,
// saturated to the 32-bit range (NaN gives 0).
Render::RectI ToPixelRect(const RectangleObject* r);
// A coordinate truncated the same way.
SInt32 ToPixelCoordinate(double v);
// r clipped to a width x height image; empty when they do not meet.
Render::RectI ClipToImage(const Render::RectI& r, UInt32 width, UInt32 height);
// The pixels of r in 64 bits; 0 when r is empty.
UInt64 PixelCount(const Render::RectI& r);

// The native instance. Invariant: mImage is null, a drawable image, or
// (bound to a library image, not yet converted) the image of
// mImageResource.
class BitmapData : public PlainObject {
 public:
  explicit BitmapData(TypeTraits* traits);
  // Releases the source movie definition, the image and the resource.
  ~BitmapData() override;
  // The constructor: (width, height, transparent = true, fillColor =
  // 0xFFFFFFFF).
  void InitInstance(UInt32 argc, Value* argv) override;
  // Made by script: a class of the movie's code bound to a library image
  // under its name gets that image.
  void OnConstructed(bool hostFlag) override;

  // The image resource, made around the drawable image on first demand;
  // null without image. No reference for the caller.
  Vyx::ImageResource* GetImageResource();
  Vyx::ImageResource* PeekImageResource() const { return mImageResource.Get(); }
  // The drawable image, converted from a bound library image on first
  // use (with this bitmap's transparency); null without image or when the
  // conversion cannot be made. No reference for the caller.
  Render::DrawableImage* GetDrawableImage();
  // Holds resource (its image becomes this bitmap's image, converted on
  // first use) and the definition that supplied it, both counted.
  void AttachLibraryImage(Vyx::ImageResource* resource, Vyx::MovieDef* def);
  // Releases the image; the sizes become 0.
  void Dispose();
  bool HasImage() const { return mImage.Get() != nullptr; }
  // The image's size, {0, 0} without image.
  Render::SizeU GetImageSize() const;
  UInt32 GetWidthField() const { return mWidth; }
  UInt32 GetHeightField() const { return mHeight; }
  bool IsTransparentField() const { return mTransparent; }

  // A copy of this bitmap in a new instance of its own class (no script
  // constructor runs), one reference for the caller; null when it cannot
  // be made (an exception may be pending).
  BitmapData* Clone();

  // The BitmapData (or subclass) instance of v; null otherwise.
  static BitmapData* FromValue(const Value& v);

 private:
  Ptr<Vyx::ImageResource> mImageResource;
  Ptr<Render::ImageBase> mImage;
  Ptr<Vyx::MovieDef> mSourceMovieDef;
  UInt32 mWidth = 0;
  UInt32 mHeight = 0;
  bool mTransparent = true;
};

extern const NativeTypeRecord kBitmapDataType;
extern const NativeClassRecord kBitmapDataClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAPDATA_H
