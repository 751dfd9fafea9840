// flash.display.Graphics: the script drawing API of a sprite or shape.
// Each call converts pixels to twips, colours and alphas to ARGB words and
// gradient arguments to gradient records, and goes to the owner's drawing
// context; the shape members compose rectangles, rounded rectangles,
// circles and ellipses from straight edges and quadratic curves. The
// owner is held weakly: once its display object has died (or before the
// owner binds one) every member draws nothing. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_GRAPHICS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_GRAPHICS_H

#include "as3/lib/LibraryBinding.h"
#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjectBase;
class DrawingContext;
}  // namespace Vyx
namespace AS3 {

extern const NativeTypeRecord kGraphicsType;
extern const NativeClassRecord kGraphicsClassRecord;

class GraphicsObject : public PlainObject {
 public:
  explicit GraphicsObject(TypeTraits* traits) : PlainObject(traits) {}
  ~GraphicsObject() override;
  GraphicsObject(const GraphicsObject&) = delete;
  GraphicsObject& operator=(const GraphicsObject&) = delete;
  void InitInstance(UInt32, Value*) override {}

  static GraphicsObject* FromValue(const Value& v) {
    return NativeInstanceOf<GraphicsObject>(v, &kGraphicsClassRecord);
  }

  // Draws into object's drawing context (made now) from here on; false,
  // bound to nothing, when the object has no drawing context or no weak
  // handle can be made.
  bool Bind(Vyx::DisplayObjectBase* object);
  // The owner while its display object lives, else null.
  Vyx::DisplayObjectBase* GetDisplayObject() const;
  // The drawing context while the owner lives, else null.
  Vyx::DrawingContext* GetDrawing() const { return GetDisplayObject() ? mpDrawing : nullptr; }

 private:
  void Unbind();

  Vyx::DrawingContext* mpDrawing = nullptr;  // one reference; set together with mpProxy
  Ambrel::WeakProxy* mpProxy = nullptr;      // one count
};

// The Graphics of an owner's `graphics` getter: on the first read (held
// still null) a new flash.display.Graphics bound to object; the held one
// afterwards. Null when it cannot be made.
ScriptObject* EnsureGraphics(VirtualMachine* vm, GcRef<ScriptObject>* held, Vyx::DisplayObjectBase* object);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_GRAPHICS_H
