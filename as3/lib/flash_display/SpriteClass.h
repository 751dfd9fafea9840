// flash.display.Sprite: the container that scripts build and draw into.
// A script-made Sprite gets its display object at construction (the
// library symbol bound to its class, else the movie's built-in empty
// sprite) and is put into the movie's advance list; one that the movie
// root makes for a timeline object is bound to the existing display
// object. It owns its Graphics (made on first read), the drag calls and
// the button-like flags. The frame-script queries answer false here;
// MovieClip (MovieClip.h) answers them. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_SPRITECLASS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_SPRITECLASS_H

#include "as3/lib/flash_display/DisplayObjectContainerClass.h"

namespace Ambrel {
namespace Vyx {
class Sprite;
}
namespace AS3 {

class Sprite : public DisplayObjectContainer {
 public:
  explicit Sprite(TypeTraits* traits) : DisplayObjectContainer(traits) {}
  // Releases the Graphics.
  ~Sprite() override;
  // The container's references, then the Graphics.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // Made by a script (false): the display object now, and the advance
  // list when it has no parent.
  void OnCreated(bool forDisplayObject) override;
  // The native part of the constructor: a timeline sprite's children
  // of its first frame are placed (so that a script subclass sees them
  // after super()).
  void InitInstance(UInt32 argc, Value* argv) override;
  // Makes the display object on first use (a script-made instance).
  Vyx::DisplayObjectBase* GetDisplayObject() override;

  // The frame-script queries of the movie root.
  virtual bool HasFrameScripts() const { return false; }
  virtual bool GetFrameScript(UInt32 frame, CountedValue* out) { return (void)frame, (void)out, false; }
  virtual bool IsMovieClip() const { return false; }

  // The display object as the movie's sprite; null when it is none.
  Vyx::Sprite* GetSprite() const;

  static Sprite* FromValue(const Value& v);

  GcRef<ScriptObject> mGraphics;  // null until first read
};

extern const NativeTypeRecord kSpriteType;
extern const NativeClassRecord kSpriteClassRecord;
// flash.media.SoundTransform: the result type of the soundTransform
// members here, and the type of the media library's class record.
extern const NativeTypeRecord kSoundTransformType;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_SPRITECLASS_H
