// flash.display.Stage: the script side of the movie's stage, the root
// container that the movie root makes once per movie. Its members read
// and set the movie's viewport (scale mode, alignment), report the
// visible size, frame rate, focus and orientation, and repeat the
// container and dispatcher members with the stage's own checks. The
// orientation text and the count of "mouseCursorChange" listeners live
// in the stage's display object (StageObject); the count changes only
// when a listener was really added or removed. No instance data of its
// own. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_STAGE_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_STAGE_H

#include "as3/lib/flash_display/DisplayObjectContainerClass.h"

namespace Ambrel {
namespace AS3 {

class Stage : public DisplayObjectContainer {
 public:
  explicit Stage(TypeTraits* traits) : DisplayObjectContainer(traits) {}

  static Stage* FromValue(const Value& v);
};

// Scale mode and alignment codes of the movie, by name. The scale mode
// of a text: "noScale" 0, "exactFit" 2, "noBorder" 3 (letter case
// ignored), anything else 1 ("showAll").
UInt32 StageScaleModeCodeOf(const char* text, UPInt size);
const char* StageScaleModeNameOf(UInt32 code);
// The alignment of a text: its first two letters in any order (TL 5,
// TR 6, BL 7, BR 8), else its first letter (T 1, B 2, L 3, R 4), else 0.
UInt32 StageAlignCodeOf(const char* text, UPInt size);
// "", "T", "B", "L", "R", "LT", "TR", "LB", "RB".
const char* StageAlignNameOf(UInt32 code);
// "default", "rotatedLeft", "rotatedRight", "upsideDown", "unknown".
const char* StageOrientationNameOf(UInt32 code);
// Whether a focused object of this script object reads as the focus:
// InteractiveObject, TextField and the containers do; a SimpleButton
// and null do not.
bool TakesStageFocus(const DisplayObject* script);

extern const NativeTypeRecord kStageType;
extern const NativeClassRecord kStageClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_STAGE_H
