// flash.display.Bitmap: the display object that shows a BitmapData. The
// script object holds the shown BitmapData, the pixel-snapping mode and
// the smoothing flag; its display object (a BitmapObject of the movie
// root) shows the BitmapData's image resource and is redrawn whenever one
// of the three changes. A Bitmap made by a script gets its display object
// before its constructor runs; a class bound to a library image shows
// that image through a BitmapData made for it. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAP_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAP_H

#include "as3/lib/flash_display/DisplayObjectClass.h"

namespace Ambrel {
namespace Vyx {
class ImageResource;
class MovieDef;
}
namespace AS3 {

class BitmapData;

// Pixel-snapping codes.
enum PixelSnapping : UInt32 { kPixelSnapping_Never = 0, kPixelSnapping_Always = 1, kPixelSnapping_Auto = 2 };

class Bitmap : public DisplayObject {
 public:
  explicit Bitmap(TypeTraits* traits) : DisplayObject(traits) {}
  // Releases the BitmapData.
  ~Bitmap() override;
  // The display object's references, then the BitmapData.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // (bitmapData = null, pixelSnapping = "auto", smoothing = false).
  void InitInstance(UInt32 argc, Value* argv) override;
  // Made by a script (false): the display object now. Made for a bitmap
  // the timeline placed (true): a BitmapData of its library image.
  void OnCreated(bool forDisplayObject) override;
  // Makes the bitmap display object on first use; a class bound to a
  // library image gets a BitmapData of that image.
  Vyx::DisplayObjectBase* GetDisplayObject() override;

  // Shows data (counted; null shows nothing) and redraws, also when data
  // is the one already shown.
  void SetBitmapData(BitmapData* data);
  BitmapData* GetBitmapData() const;
  // The image resource of the BitmapData, made on first demand; null
  // without one. No reference for the caller.
  Vyx::ImageResource* GetImageResource();
  // The display object shows the current image with the current
  // smoothing.
  void RecreateRenderNode();

  static Bitmap* FromValue(const Value& v);

 private:
  // Shows a new BitmapData of className (null: BitmapData) holding
  // resource of def; an image too large for one leaves nothing shown.
  void AttachImageBitmapData(const char* className, Vyx::ImageResource* resource, Vyx::MovieDef* def);

 public:
  UInt32 mPixelSnapping = kPixelSnapping_Auto;
  bool mSmoothing = false;

 private:
  GcRef<ScriptObject> mBitmapData;
};

extern const NativeTypeRecord kBitmapType;
extern const NativeClassRecord kBitmapClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAP_H
