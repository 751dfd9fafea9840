// The states one load takes with it. LoaderStates holds the states that
// also key a movie definition (opener, URL builder, image creator and the
// states 15, 16, 27, 28); LoaderStateSet bundles them with the log, the
// parse control, the task manager and the other states, the resource
// library and the loader, so that a load on a worker thread never asks a
// registry again. Both are built on the thread that starts a load and are
// only read afterwards (the resource array is filled by that load alone).
// Every member is a held reference or null.
#ifndef AMBREL_MOVIE_LOAD_LOADERSTATES_H
#define AMBREL_MOVIE_LOAD_LOADERSTATES_H

#include "kernel/Array.h"
#include "kernel/File.h"
#include "movie/load/ResourceLib.h"
#include "movie/load/FileOpener.h"
#include "movie/load/FontResource.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TaskManager.h"
#include "movie/load/URLBuilder.h"
#include "movie/load/ZlibSupport.h"

namespace Ambrel {
namespace Vyx {

// State 13: parse-control flags (bit 0: header trace).
class ParseControl : public State {
 public:
  enum : UInt32 { kParse_TraceHeader = 0x1 };
  explicit ParseControl(UInt32 flags = 0) : State(kStateId_ParseControl), mFlags(flags) {}
  UInt32 GetParseFlags() const { return mFlags; }

 private:
  UInt32 mFlags;
};

// Load flags read by the bundle.
constexpr UInt32 kLoad_KeepFlag = 0x40;        // sets the bundle's flag byte
constexpr UInt32 kLoad_NoImageCreator = 0x80;  // no image creator for the load
constexpr UInt32 kLoad_QuietOpen = 0x200000;   // open files without messages

class LoaderStates : public RefCounted {
 public:
  LoaderStates() {}
  ~LoaderStates() override {}

  // Takes states 9, 10, 11, 15, 16, 27 and 28 from registry in one
  // GetStates call; slots already set are kept.
  void Fill(StateRegistry* registry);
  // Copies every reference of other.
  void CopyFrom(const LoaderStates& other);

  FileOpener* GetFileOpener() const { return mpFileOpener.Get(); }
  URLBuilder* GetURLBuilder() const { return mpURLBuilder.Get(); }
  // The image creator, or null; a plain State until issue 39 adds its
  // class.
  State* GetImageCreator() const { return mpImageCreator.Get(); }
  State* GetImportVisitor() const { return mpImportVisitor.Get(); }
  State* GetFontTextureParams() const { return mpFontTextureParams.Get(); }
  State* GetLoaderExtra() const { return mpLoaderExtra.Get(); }
  State* GetImagePackerFactory() const { return mpImagePacker.Get(); }

 private:
  Ptr<FileOpener> mpFileOpener;
  Ptr<URLBuilder> mpURLBuilder;
  Ptr<State> mpImageCreator;
  Ptr<State> mpUnusedSlot;
  Ptr<State> mpImportVisitor;
  Ptr<State> mpFontTextureParams;
  Ptr<State> mpLoaderExtra;
  Ptr<State> mpImagePacker;
};

class LoaderStateSet : public RefCounted {
 public:
  LoaderStateSet() {}
  // Releases the resources in reverse order of adding.
  ~LoaderStateSet() override;

  // Fills the bundle for one load. loader is the loader object (held; its
  // class joins later) and loaderRegistry its registry, used when registry
  // is null. With states null a LoaderStates is built from the registry,
  // else it is shared. resourceLib is the loader's resource library (held).
  // Then states 2, 13, 14, 21, 12, 26, 36, 29 and 37 are fetched one by one.
  // false when out of memory (logged).
  bool Init(RefCounted* loader, StateRegistry* loaderRegistry, StateRegistry* registry,
            LoaderStates* states, ResourceLib* resourceLib);

  // A new bundle (one reference) sharing the loader and every state, with
  // its own copy of the LoaderStates; empty relative path, flag clear, no
  // resources. Null when out of memory (logged).
  LoaderStateSet* Clone() const;

  // Opens path for reading (flags 33, mode 438) through the file opener,
  // with the log unless flags holds 0x200000. Without an opener logs
  // "Loader failed to open '%s', FileOpener not installe" (sic) unless
  // quiet or without a log. The file carries a reference, or null.
  FileObject* OpenFile(const char* path, UInt32 flags);

  // The URL builder's BuildURL when installed, else the default rule; the
  // log is the bundle's. false when the name is refused.
  bool BuildURL(String* out, const URLInfo& info);

  // Sets the relative path to the directory of fileURL (the loaded movie
  // data's file URL); empty when the URL has no separator.
  void SetRelativePath(const String& fileURL);
  const String& GetRelativePath() const { return mRelativePath; }

  // The image creator, or null when flags holds 0x80.
  State* GetImageCreator(UInt32 flags) const;
  State* GetImageCreator() const { return mpStates ? mpStates->GetImageCreator() : nullptr; }

  // Hands task to the task manager; false without one or when refused.
  bool AddTask(RunnableTask* task);

  // Keeps a reference to resource until the bundle dies. false when out of
  // memory (logged).
  bool AddResource(RefCounted* resource);
  UPInt GetResourceCount() const { return mResources.GetSize(); }

  // The log state's log, else the global log; null when neither exists.
  MessageLog* GetLog() const;

  LoaderStates* GetLoaderStates() const { return mpStates.Get(); }
  LogState* GetLogState() const { return mpLog.Get(); }
  ParseControl* GetParseControl() const { return mpParseControl.Get(); }
  State* GetProgressListener() const { return mpProgress.Get(); }
  TaskManager* GetTaskManager() const { return mpTaskManager.Get(); }
  State* GetImageReaders() const { return mpImageReaders.Get(); }
  ZlibState* GetZlibState() const { return mpZlib.Get(); }
  State* GetAudioState() const { return mpAudio.Get(); }
  State* GetScriptSupport() const { return mpScriptSupport.Get(); }
  // The font tag reader, or null: then font tags are read past.
  FontTagReader* GetFontTagReader() const { return mpFontTags.Get(); }
  ResourceLib* GetResourceLib() const { return mpResourceLib.Get(); }
  // The MovieLoaderImpl as its counted base.
  RefCounted* GetLoaderObject() const { return mpLoader.Get(); }
  StateRegistry* GetLoaderRegistry() const { return mpLoaderRegistry; }

  void SetKeepFlag(bool on) { mKeepFlag = on; }
  bool GetKeepFlag() const { return mKeepFlag; }

 private:
  Ptr<LoaderStates> mpStates;
  Ptr<LogState> mpLog;
  Ptr<ParseControl> mpParseControl;
  Ptr<State> mpProgress;
  Ptr<TaskManager> mpTaskManager;
  Ptr<State> mpImageReaders;
  Ptr<ZlibState> mpZlib;
  Ptr<State> mpAudio;
  Ptr<State> mpUnfilled;
  Ptr<State> mpScriptSupport;
  Ptr<FontTagReader> mpFontTags;
  // Held through their counted base so that their classes can join
  // without changing this record.
  Ptr<ResourceLib> mpResourceLib;
  Ptr<RefCounted> mpLoader;
  // The registry of mpLoader (the same object); not counted separately.
  StateRegistry* mpLoaderRegistry = nullptr;
  String mRelativePath;
  bool mKeepFlag = false;
  Array<RefCounted*> mResources;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_LOADERSTATES_H
