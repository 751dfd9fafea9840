// flash.display.InteractiveObject: a display object that takes input. It
// adds the input flags (mouse, tab order, focus rectangle, double click),
// kept in the interactive display object or its binding, and a
// context-menu value. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_INTERACTIVEOBJECTCLASS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_INTERACTIVEOBJECTCLASS_H

#include "as3/lib/flash_display/DisplayObjectClass.h"

namespace Ambrel {
namespace Vyx {
class InteractiveObject;
}  // namespace Vyx
namespace AS3 {

class InteractiveObject : public DisplayObject {
 public:
  explicit InteractiveObject(TypeTraits* traits) : DisplayObject(traits) {}
  // The DisplayObject references, then the context menu.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // The display object as an interactive one; null when it is none.
  Vyx::InteractiveObject* GetInteractive() const;
  const Value& GetContextMenu() const { return mContextMenu; }
  void SetContextMenu(const Value& menu) { mContextMenu = menu; }

  static InteractiveObject* FromValue(const Value& v);
  // The same for an object (null gives null).
  static InteractiveObject* FromObject(ScriptObject* object);

 private:
  CountedValue mContextMenu;  // null at creation
};

// The two-bit hand-cursor setting of the interactive flags (0 unset,
// 2 false, 3 true): true only when set true; writing sets 3 or 2.
bool ReadHandCursor(const Vyx::InteractiveObject* io);
void WriteHandCursor(Vyx::InteractiveObject* io, bool on);

extern const NativeTypeRecord kInteractiveObjectType;
extern const NativeClassRecord kInteractiveObjectClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_INTERACTIVEOBJECTCLASS_H
