// Optional loader states that the load and bind processes call when they
// are installed: the progress listener (14), the import visitor (15), the
// font-texture step (16), the font library (17) with its file name (18),
// and the image packer factory (28). The player installs none of them by
// default; each is called on the loading or binding thread. Also the
// states through which a movie calls the application (fscommand 5,
// ExternalInterface 6, the URL navigator 38), called on the main thread.
#ifndef AMBREL_MOVIE_LOAD_LOADERHOOKS_H
#define AMBREL_MOVIE_LOAD_LOADERHOOKS_H

#include "kernel/Array.h"
#include "kernel/String.h"
#include "movie/load/State.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/Stream.h"
#include "sound/SoundRenderer.h"

namespace Ambrel {
namespace Vyx {

class FontResource;
class HostValue;
class Movie;
class MovieImpl;
class MovieBindData;
class MovieDef;
class ResourceBase;
struct ResourceDataRecord;

struct TagReport {
  String FileURL;
  TagInfo Tag;
};

struct BindProgress {
  String FileURL;
  UInt32 BytesBound;
  UInt32 FileLength;
  UInt32 BoundFrames;
  UInt32 FrameCount;
};

// State 14.
class ProgressListener : public State {
 public:
  ProgressListener() : State(kStateId_ProgressListener) {}
  // After each bound frame.
  virtual void OnFrameBound(const BindProgress& progress) = 0;
  // Before each tag is dispatched; insideSprite is 1 inside a DefineSprite
  // body.
  virtual void OnTag(const TagReport& report, UInt32 insideSprite) = 0;
};

// State 15: told of every definition a movie imports.
class ImportVisitorState : public State {
 public:
  ImportVisitorState() : State(kStateId_ImportVisitor) {}
  virtual void VisitImport(MovieDef* importer, MovieDef* imported, const char* url) = 0;
};

// State 16: prepares textures for the fonts bound in one frame. The
// packing parameter is the binding's running texture id, which the step
// advances for each texture it makes.
class FontTextureState : public State {
 public:
  FontTextureState() : State(kStateId_FontTextureParams) {}
  virtual void ProcessFonts(FontResource* const* fonts, UPInt count, State* imageCreator, MessageLog* log,
                            UInt32* packingParameter, Heap* heap, bool threaded) = 0;
};

// State 17: the font library (its presence turns font-library imports into
// placeholder fonts).
class FontLibState : public State {
 public:
  FontLibState() : State(kStateId_FontLib) {}
};

// State 18: the file name of the font library movie.
class FontLibNameState : public State {
 public:
  explicit FontLibNameState(const String& name) : State(kStateId_FontLibName), mName(name) {}
  const String& GetName() const { return mName; }

 private:
  String mName;
};

// What state 28 makes for one bind process.
class ImagePacker : public RefCounted {
 public:
  virtual void SetBindData(MovieBindData* bindData) = 0;
  virtual void AddExportedImage(ResourceBase* image, const char* exportName) = 0;
  virtual void AddCreatedImage(ResourceDataRecord* record, ResourceBase* image) = 0;
  virtual UInt32 GetImageKey(ResourceBase* image) = 0;
  virtual void Finish() = 0;
};

struct ImagePackerDesc {
  UInt32 Kind = 2;
  UInt32 FrameCount = 0;
  UInt32 Flag1 = 1;
  UInt32 Flag2 = 1;
  MessageLog* pLog = nullptr;
  State* pImageCreator = nullptr;
  State* pParseControl = nullptr;
  UInt32 Reserved = 0;
  String Name;
};

// State 28; its presence also makes every load run inline.
class ImagePackerFactory : public State {
 public:
  ImagePackerFactory() : State(kStateId_ImagePacker) {}
  // A packer with one reference, or null.
  virtual ImagePacker* CreateImagePacker(UInt32* packingParameter, State* imageCreator,
                                         const ImagePackerDesc& desc) = 0;
};

// State 5: the application's handler of the scripts' fscommand calls.
class FSCommandHandler : public State {
 public:
  FSCommandHandler() : State(kStateId_FSCommandHandler) {}
  virtual void Callback(Movie* movie, const char* command, const char* args) = 0;
};

// State 6: the application's handler of the scripts' ExternalInterface
// calls. name is the UTF-8 method name, null for an empty one; args holds
// count converted arguments, owned by the caller for the call. The handler
// may give the call its result (MovieImpl::SetExternalInterfaceResult)
// before it returns. Main thread, inside the calling script.
class ExternalInterfaceHandler : public State {
 public:
  ExternalInterfaceHandler() : State(kStateId_ExternalInterface) {}
  virtual void Callback(MovieImpl* movie, const char* name, const HostValue* args, UInt32 count) = 0;
};

// State 38: the application's opener of the URLs that scripts navigate to
// (navigateToURL) and of text links without the "event:" prefix. url is
// the script's text as it is, unchecked: the navigator decides what it
// opens and logs what it refuses. Main thread, inside the calling script
// or the pointer event.
class UrlNavigator : public State {
 public:
  UrlNavigator() : State(kStateId_UrlNavigator) {}
  virtual void Navigate(const String& url) = 0;
};

// The navigator of registry with a new reference, or null when none is
// installed.
inline UrlNavigator* GetUrlNavigator(StateRegistry* registry) {
  return registry ? static_cast<UrlNavigator*>(registry->GetState(kStateId_UrlNavigator)) : nullptr;
}

// State 3: option flags read at every advance (bit 0 verbose actions,
// bits 1-4 display options).
class ActionControl : public State {
 public:
  explicit ActionControl(UInt32 flags = 0) : State(kStateId_ActionControl), mFlags(flags) {}
  UInt32 GetActionFlags() const { return mFlags; }
  void SetActionFlags(UInt32 flags) { mFlags = flags; }

 private:
  UInt32 mFlags;
};

// State 29: the sound renderer of the movies and how stream sounds keep
// in step with their timelines.
class AudioState : public State {
 public:
  // Stream-sync modes: off, move the sound to the timeline, or let the
  // timeline catch up with the sound.
  enum : UInt32 { kSync_Off = 0, kSync_MoveSound = 1, kSync_CatchUp = 2 };
  static constexpr float kDefaultSyncTolerance = 0.1f;  // seconds
  static constexpr UInt32 kDefaultSyncInterval = 15;    // frames

  // renderer (may be null) is held.
  explicit AudioState(SoundRenderer* renderer = nullptr, float syncTolerance = kDefaultSyncTolerance,
                      UInt32 syncInterval = kDefaultSyncInterval, UInt32 syncMode = kSync_CatchUp);
  ~AudioState() override;
  // No reference handed over; null without a renderer.
  virtual SoundRenderer* GetRenderer() const;
  float GetSyncTolerance() const { return mSyncTolerance; }
  UInt32 GetSyncInterval() const { return mSyncInterval; }
  UInt32 GetSyncMode() const { return mSyncMode; }

 private:
  Ptr<SoundRenderer> mpRenderer;
  float mSyncTolerance;
  UInt32 mSyncInterval;
  UInt32 mSyncMode;
};

// States 35 and 36: the script support of a movie's ActionScript version;
// MovieDef asks 36 for AS3 movies, else 35. Movie creation joins with the
// movie instance.
class ScriptSupportState : public State {
 public:
  explicit ScriptSupportState(UInt32 stateId) : State(stateId) {}
  // The heap for a movie instance named name, with one reference, or null.
  virtual Heap* CreateMovieHeap(const char* name, const void* memoryParams, bool threaded) = 0;
  // A movie instance made in heap (one reference), or null.
  virtual MovieImpl* CreateMovie(Heap* heap) { return (void)heap, nullptr; }
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_LOADERHOOKS_H
