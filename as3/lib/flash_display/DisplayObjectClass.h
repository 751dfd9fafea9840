// flash.display.DisplayObject: the script face of an object on the
// movie's display list. The native instance holds the movie display
// object (one reference) and the LoaderInfo of the movie it came from;
// nearly every member converts between script units (pixels, degrees,
// fractions) and the display object's (twips, percent) and works on it.
// Every display class derives from it. A bare DisplayObject made by a
// script has no display object: its getters answer defaults and its
// setters do nothing. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYOBJECTCLASS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYOBJECTCLASS_H

#include "as3/lib/flash_events/EventDispatcher.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjectBase;
}
namespace AS3 {

// Traits type codes of the display classes; a script subclass carries
// the code of its nearest native class.
enum DisplayTypeCode : SInt32 {
  kTypeCode_DisplayObject = 17,
  kTypeCode_InteractiveObject = 18,
  kTypeCode_MorphShape = 20,
  kTypeCode_AVM1Movie = 21,
  kTypeCode_Bitmap = 22,
  kTypeCode_SimpleButton = 23,
  kTypeCode_DisplayObjectContainer = 24,
  kTypeCode_Sprite = 25,
  kTypeCode_MovieClip = 26,
  kTypeCode_Stage = 27,
  kTypeCode_Loader = 28,
};

// Instance-side traits (never class-side) whose code lies in the range.
bool HasDisplayTypeCode(const ScriptObject* object, SInt32 first, SInt32 last);
inline bool IsDisplayListObject(const ScriptObject* object) {
  return HasDisplayTypeCode(object, kTypeCode_DisplayObject, kTypeCode_Loader);
}
inline bool IsContainerObject(const ScriptObject* object) {
  return HasDisplayTypeCode(object, kTypeCode_DisplayObjectContainer, kTypeCode_Loader);
}

class DisplayObject : public EventDispatcher {
 public:
  explicit DisplayObject(TypeTraits* traits);
  // Forgets this object in the display object's binding and releases the
  // display object (after the collection when a collection is running),
  // then the loader info.
  ~DisplayObject() override;
  // The dispatcher's references, then the loader info.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // Construction through the class (by script or native code): the
  // creation hook with false.
  void OnConstructed(bool hostFlag) override;

  // EventDispatcher display hooks.
  bool CollectAncestors(DispatchAncestors* out) override;
  void MarkNotAdvanced() override;
  void OnBroadcastListeners(UInt32 id, bool registered) override;
  void OnEnterFrameListenersChanged() override;

  // Creation hook: true when the movie root made this instance for an
  // existing display object, false when a script constructs it. Nothing
  // here; Shape, Sprite and MovieClip make their display object.
  virtual void OnCreated(bool forDisplayObject) { (void)forDisplayObject; }
  // The display object, possibly null; Shape, Sprite and MovieClip make
  // it on first use. Arguments of mask, hitArea and addChild are read
  // through it.
  virtual Vyx::DisplayObjectBase* GetDisplayObject() { return mpDisplayObject; }
  // The held display object, never made here.
  Vyx::DisplayObjectBase* PeekDisplayObject() const { return mpDisplayObject; }
  // Holds object with one reference, releasing the previous one (the
  // binding when it makes or rebinds the instance; the classes that make
  // their own display object).
  void SetDisplayObject(Vyx::DisplayObjectBase* object);

  // Counted; the previous one is released.
  void SetLoaderInfo(ScriptObject* loaderInfo);
  ScriptObject* GetLoaderInfo() const { return mLoaderInfo.Get(); }

  // The DisplayObject (or subclass) instance held by v; null otherwise.
  static DisplayObject* FromValue(const Value& v);

 private:
  GcRef<ScriptObject> mLoaderInfo;
  Vyx::DisplayObjectBase* mpDisplayObject = nullptr;  // one reference
};

extern const NativeTypeRecord kDisplayObjectType;
extern const NativeClassRecord kDisplayObjectClassRecord;

// The class build shared by the display classes with native instances
// T: class traits, NativeObjectTraits<T> with typeCode, ClassObjectT.
template <typename T, typename ClassObjectT = ClassObject>
StaticTraits* BuildDisplayClass(VirtualMachine* vm, const NativeClassRecord* record, SInt32 typeCode) {
  return BuildClass<StaticTraits, NativeObjectTraits<T>, ClassObjectT>(vm, record, typeCode);
}

// The DisplayObject argument at index: absent, null and undefined give
// null, and so does a value of another class (which the conversion lets
// through unchanged). false with an exception pending.
bool ReadDisplayObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index,
                          const NativeTypeRecord* type, DisplayObject** out);

// The script object of the display object's binding; null without
// binding or script object.
DisplayObject* ScriptObjectOf(Vyx::DisplayObjectBase* object);
// The same, created on demand through the binding (constructor run);
// null when none can be made (the exception is reported and cleared).
DisplayObject* EnsureScriptObjectOf(Vyx::DisplayObjectBase* object);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYOBJECTCLASS_H
