// flash.display.Loader: the container a script loads a movie or an image
// into. Its display object is the movie root's loader object; the loaded
// movie's root clip becomes its first child, its class code bound in a
// new child of the current class domain, or a loaded image's Bitmap does,
// its bitmapData over the decoded image. A script-made Loader owns its content
// LoaderInfo (whose loader points back), on which the load reports open,
// progress, init, complete, ioError and unload. The load itself runs in
// the movie root's load queue, which talks to the Loader's load client;
// the client sees the Loader through its weak proxy, so a collected
// Loader hears nothing more. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_LOADER_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_LOADER_H

#include "as3/lib/flash_display/DisplayObjectContainerClass.h"

namespace Ambrel {
namespace AS3 {

class ClassDomain;
class LoaderClient;
class ScriptLoadListener;

class Loader : public DisplayObjectContainer {
 public:
  explicit Loader(TypeTraits* traits) : DisplayObjectContainer(traits) {}
  // Cancels the client's loads and releases the content loader info.
  ~Loader() override;
  // The container's references, then the content loader info.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // Made by a script (false): the content LoaderInfo and the display
  // object now. Made by the movie root (true): nothing of its own.
  void OnCreated(bool forDisplayObject) override;
  // Makes the loader object on first use (a script-made instance).
  Vyx::DisplayObjectBase* GetDisplayObject() override;

  // The content LoaderInfo (not counted); null for a Loader the movie
  // made.
  ScriptObject* GetContentLoaderInfo() const { return mContentLoaderInfo.Get(); }
  // The domain the loaded movie's code binds into (a child of the
  // current domain, replaced by every load); null before the first.
  ClassDomain* GetContentDomain() const { return mpContentDomain; }
  // The load client, made on first use; null when out of memory.
  LoaderClient* GetClient();
  // The movie root unloads the content (stop: unloadAndStop, collect:
  // its gc flag); nothing without a movie root.
  void UnloadContent(bool stop, bool collect);
  // The load of url, or of the bytes when url is null, through the movie
  // root's load queue: a new content domain, the current content
  // unloaded first. listener (counted; null: a hold of the Loader) hears
  // how it goes and keeps the Loader alive meanwhile. Whether it was
  // queued.
  bool StartLoad(const char* url, const UInt8* bytes, UPInt size, ScriptLoadListener* listener = nullptr);

  static Loader* FromValue(const Value& v);

 private:
  void PrepareLoad();

  GcRef<ScriptObject> mContentLoaderInfo;
  ClassDomain* mpContentDomain = nullptr;  // not counted: the parent domain holds its children
  LoaderClient* mpClient = nullptr;        // counted
};

extern const NativeTypeRecord kLoaderType;
extern const NativeClassRecord kLoaderClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_LOADER_H
