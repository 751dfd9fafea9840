// flash.display.Shape, MorphShape and AVM1Movie: display classes without
// children. A Shape made by a script gets the movie's built-in empty
// shape at construction, and its Graphics (made on first read) draws into
// that shape; one that the movie root makes for a timeline shape is bound
// to that shape. MorphShape and AVM1Movie add no members: an instance has
// a display object only when the movie root binds one. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_SHAPE_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_SHAPE_H

#include "as3/lib/flash_display/DisplayObjectClass.h"

namespace Ambrel {
namespace AS3 {

class Shape : public DisplayObject {
 public:
  explicit Shape(TypeTraits* traits) : DisplayObject(traits) {}
  // Releases the Graphics.
  ~Shape() override;
  // The display object's references, then the Graphics.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // Made by a script (false): the empty shape now.
  void OnCreated(bool forDisplayObject) override;
  // Makes the empty shape on first use (a script-made instance).
  Vyx::DisplayObjectBase* GetDisplayObject() override;

  GcRef<ScriptObject> mGraphics;  // null until first read
};

extern const NativeTypeRecord kShapeType;
extern const NativeClassRecord kShapeClassRecord;
extern const NativeClassRecord kMorphShapeClassRecord;
extern const NativeClassRecord kAVM1MovieClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_SHAPE_H
