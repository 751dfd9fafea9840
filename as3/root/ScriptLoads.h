// Loads that scripts ask for (Loader, URLLoader) over the movie's load
// queue: each becomes a queue entry watching a load task (run by the task
// manager, or at once without one), polled once per advance on the main
// thread. Names, their query string and fragment cut off, pass the URL
// builder's untrusted rule: they resolve under the root movie's folder
// and may not leave it.
//
// A client (the Loader or URLLoader binding) hears of its load in script
// terms. A new load of a client cancels its earlier ones: their entries
// deliver nothing from then on. Main thread only.
#ifndef AMBREL_AS3_ROOT_SCRIPTLOADS_H
#define AMBREL_AS3_ROOT_SCRIPTLOADS_H

#include "as3/vm/ScriptObject.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/display/LoadQueue.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjectBase;
class MovieDef;
}  // namespace Vyx

namespace AS3 {

class ScriptRoot;

class ScriptLoadClient : public RefCounted {
 public:
  // Loader: "open" (once), "progress", then the content once the first
  // frame (or the whole image) is there; the answer is the display object
  // "init" and "complete" are queued for (not held; null: the stage).
  // Then "init" and "complete" come from the event queue's loader level.
  virtual void OnOpen() {}
  virtual void OnProgress(UInt32 loadedBytes, UInt32 totalBytes) { (void)loadedBytes, (void)totalBytes; }
  virtual Vyx::DisplayObjectBase* OnContent(Vyx::MovieDef* def) { return (void)def, nullptr; }
  virtual void OnInit() {}
  virtual void OnComplete() {}
  // "Error reading <url>" (Loader) or "Can't open <url>" (URLLoader).
  virtual void OnIoError(const char* text) { (void)text; }
  // URLLoader: the file's text as read (a "variables" load decodes it
  // itself, escapes and all) or its bytes; "open", "progress" with the
  // byte count and "complete" follow.
  virtual void OnText(const String& text) { (void)text; }
  virtual void OnBytes(const UInt8* bytes, UPInt size) { (void)bytes, (void)size; }

  // Loader unload: "unload" at the LoaderInfo, which then lets go of its
  // content. The content (the LoaderInfo's, else the Loader's first
  // child) with a reference for the caller, or null.
  virtual Vyx::DisplayObjectBase* OnUnload() { return nullptr; }
  // The Loader's children are unloaded and removed.
  virtual void RemoveChildren() {}

  // Loads made before the last StartLoad or CancelLoads deliver nothing.
  UInt32 StartLoad() { return ++mLoadGeneration; }
  void CancelLoads() { ++mLoadGeneration; }
  bool IsCurrentLoad(UInt32 generation) const { return generation == mLoadGeneration; }

 private:
  UInt32 mLoadGeneration = 0;
};

// Hears how a load went, beside its client: started once its data was
// accepted, then completed or failed.
class ScriptLoadListener : public RefCounted {
 public:
  virtual void OnLoadStarted() {}
  virtual void OnLoadCompleted() {}
  virtual void OnLoadFailed() {}
};

// Keeps a script object (the Loader, the URLLoader) alive while its load
// runs; the movie root lets go of every hold before its VM goes.
class ScriptLoadHold : public ScriptLoadListener {
 public:
  explicit ScriptLoadHold(ScriptObject* object) : mObject(object) {}

 private:
  GcRef<ScriptObject> mObject;
};

// The request of one script load; the queue entry owns it.
class ScriptRootLoadRequest : public Vyx::ScriptLoadRequest, public NewOverrideBase {
 public:
  enum Kind : UInt32 { kKind_Movie, kKind_Text, kKind_Binary };
  ScriptRootLoadRequest(Kind kind, ScriptLoadClient* client, const char* url);
  void Destroy() override { delete this; }
  // Cancelled, or the client started another load since.
  bool IsStale() const { return Cancelled || !mpClient || !mpClient->IsCurrentLoad(mGeneration); }

  Kind GetKind() const { return mKind; }
  ScriptLoadClient* GetClient() const { return mpClient.Get(); }
  UInt32 GetGeneration() const { return mGeneration; }
  ScriptLoadListener* GetListener() const { return pListener.Get(); }
  bool OpenSent = false;
  Ptr<ScriptLoadListener> pListener;  // may be null

 private:
  ~ScriptRootLoadRequest() override {}
  Kind mKind;
  Ptr<ScriptLoadClient> mpClient;
  UInt32 mGeneration;
};

// The load failed: logFormat (with the URL; none when null) is logged,
// the client hears "Error reading <url>" and the listener the failure.
void ReportLoadFailure(Vyx::MovieImpl* movie, ScriptRootLoadRequest* request, const char* logFormat);

// A queued load of an "img://" or "imgps://" image, made when first
// polled.
class ProtocolImageEntry : public Vyx::LoadQueueEntry {
 public:
  ProtocolImageEntry(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie) : LoadQueueEntry(request, movie) {}
  bool Poll() override;
};

// Watches the load task of a movie (or image) for a Loader.
class ThreadedLoadEntry : public Vyx::LoadQueueEntry {
 public:
  // A started entry, or null (out of memory, no loader); the request is
  // destroyed then.
  static ThreadedLoadEntry* Create(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie);
  // An entry that makes its movie from a copy of bytes when first polled.
  static ThreadedLoadEntry* CreateFromBytes(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie,
                                            const UInt8* bytes, UPInt size);
  ~ThreadedLoadEntry() override;
  bool Poll() override;

 private:
  ThreadedLoadEntry(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie) : LoadQueueEntry(request, movie) {}
  // An entry for request, or null (the request destroyed then).
  static ThreadedLoadEntry* New(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie);
  ScriptRootLoadRequest* Request() const { return static_cast<ScriptRootLoadRequest*>(mpRequest); }
  void Fail(const char* logFormat);
  // The loaded definition (no reference) once there is one; null while
  // the task runs or when the load failed (*doneOut tells them apart).
  Vyx::MovieDef* GetLoadedDef(bool* doneOut);

  Ptr<Vyx::LoaderStateSet> mpStates;
  Ptr<Vyx::LoadMovieTask> mpTask;  // null for a load of bytes
  ArrayLH<UInt8> mBytes;
  Ptr<Vyx::MovieDef> mpBytesDef;
  bool mBytesRead = false;
  UInt32 mLastBytes = 0;
  bool mHandled = false;
  bool mContentMade = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_SCRIPTLOADS_H
