// flash.display.LoaderInfo: an event dispatcher that describes the movie
// it was made for (its URL, frame size and rate, version, bytes, content
// type), read from the definition of its content's display object. The
// movie root sets the content; a LoaderInfo without content (or whose
// content has lost its display object) reads the defaults. Main thread
// only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_LOADERINFO_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_LOADERINFO_H

#include "as3/lib/flash_events/EventDispatcher.h"

namespace Ambrel {
namespace AS3 {

class LoaderInfo : public EventDispatcher {
 public:
  explicit LoaderInfo(TypeTraits* traits) : EventDispatcher(traits) {}
  ~LoaderInfo() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // The last values a progress report stored; read only without content.
  UInt32 mBytesLoaded = 0;
  UInt32 mBytesTotal = 0;
  GcRef<ScriptObject> mContent;  // a display script object, or null
  GcRef<ScriptObject> mLoader;   // the Loader that owns this object, or null
};

extern const NativeTypeRecord kLoaderInfoType;
extern const NativeClassRecord kLoaderInfoClassRecord;

// The content of a LoaderInfo (counted; the previous one is released);
// other objects are left alone. false when loaderInfo is not a LoaderInfo.
bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content);
// The content of a LoaderInfo; null for other objects.
ScriptObject* GetLoaderInfoContent(ScriptObject* loaderInfo);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_LOADERINFO_H
