// flash.display.SimpleButton: the script side of a movie button with four
// states (up, over, down, hit test). A button the timeline places is bound
// by the movie root; one a script constructs gets the movie's built-in
// empty button (or the button exported under its class) before its
// constructor runs. The states and flags live in the button; the members
// see the first object of each state. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_SIMPLEBUTTON_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_SIMPLEBUTTON_H

#include "as3/lib/flash_display/InteractiveObjectClass.h"

namespace Ambrel {
namespace AS3 {

class SimpleButton : public InteractiveObject {
 public:
  explicit SimpleButton(TypeTraits* traits) : InteractiveObject(traits) {}
  // Made by a script (false): the button now.
  void OnCreated(bool forDisplayObject) override;
  // The optional up, over, down and hit-test objects, in that order;
  // values that are no display objects are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;
  // Makes the button on first use (a script-made instance).
  Vyx::DisplayObjectBase* GetDisplayObject() override;
};

extern const NativeTypeRecord kSimpleButtonType;
extern const NativeClassRecord kSimpleButtonClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_SIMPLEBUTTON_H
