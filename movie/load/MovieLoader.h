// The movie loader: turns a file name into a bound movie definition. It
// builds the file's URL, looks the file up in the resource library so that
// a file is loaded once however often it is asked for, opens and
// identifies the file, creates the movie data, reads the header on the
// calling thread, binds a definition and runs the tag loop on a
// task-manager worker or inline.
//
// Threads: CreateMovie runs on the caller's thread; any number of threads
// may call it at once. The loader lock guards only the task list.
#ifndef AMBREL_MOVIE_LOAD_MOVIELOADER_H
#define AMBREL_MOVIE_LOAD_MOVIELOADER_H

#include "movie/load/LoaderTask.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieHeader.h"

namespace Ambrel {
namespace Render {
class ImageBase;
}  // namespace Render

namespace Vyx {

class MovieLoaderImpl;

// File type codes of DetectFileFormat.
enum : UInt32 {
  kFileType_None = 0,
  kFileType_Unknown = 1,
  kFileType_SWF = 2,
  kFileType_VYX = 3,
  kFileType_JPEG = 10,
  kFileType_PNG = 11,
  kFileType_GIF = 12,
  kFileType_TGA = 13,
  kFileType_DDS = 14,
  kFileType_PVR = 21,
  kFileType_KVT = 23,
  kFileType_GXT = 24,
};
constexpr UInt32 kFileType_ImageMask = 0x1effc00;
inline bool IsImageFileType(UInt32 code) { return code < 32 && ((kFileType_ImageMask >> code) & 1); }

// Loads one image file as a one-frame movie.
class ImageMovieTask : public LoaderTask {
 public:
  ImageMovieTask(LoaderStateSet* states, MovieData* movieData, MovieDef* movieDef, FileObject* file,
                 UInt32 fileType);
  ~ImageMovieTask() override;
  void Execute() override;
  // The image resource (no reference), null until the task succeeded.
  ResourceBase* GetResult() const { return mpResult.Get(); }

 private:
  Ptr<MovieData> mpMovieData;
  Ptr<MovieDef> mpMovieDef;
  Ptr<FileObject> mpFile;
  UInt32 mFileType;
  Ptr<ResourceBase> mpResult;
};

class MovieLoaderImpl : public RefCounted, public StateRegistryForwarder {
 public:
  explicit MovieLoaderImpl(ResourceLib* resourceLib, bool threadSafeHeaps);
  // Abandons the tasks still listed (with a task manager), then releases
  // the library and the registry.
  ~MovieLoaderImpl() override;
  bool Init();

  StateRegistry* GetImpl() override { return mpRegistry.Get(); }
  StateRegistryImpl* GetRegistry() const { return mpRegistry.Get(); }
  ResourceLib* GetResourceLib() const { return mpResourceLib.Get(); }

  // A definition with one reference for the caller, or null.
  MovieDef* CreateMovie(LoaderStateSet* states, const URLInfo& info, UInt32 loadFlags,
                        MovieBindProcess::ImportStackNode* importStack, UInt32 arena);
  // The caller's bytes are read in place and must stay unchanged until the
  // load has finished (WaitForLoadFinish); every call is a new load.
  MovieDef* CreateMovieFromMemory(LoaderStateSet* states, const void* data, UPInt size, UInt32 loadFlags,
                                  MovieBindProcess::ImportStackNode* importStack, UInt32 arena);
  static UInt32 DetectFileFormat(FileObject* file);
  static bool IsProtocolImage(const char* url, bool* isImg, bool* sPrefix);
  MovieDef* BindMovie(LoaderStateSet* states, MovieData* movieData, UInt32 loadFlags,
                      Ptr<MovieBindProcess>* bindProcessOut, MovieBindProcess::ImportStackNode* importStack,
                      UInt32 arena);
  MovieDef* FinishLoad(MovieDef* movieDef, MovieBindProcess* bindProcess, LoaderStateSet* states,
                       UInt32 loadFlags, MovieBindProcess::ImportStackNode* importStack);
  // The image loader of image movies: the source of the reader of
  // fileType read from file (one reference, images made in heap), or null
  // with a message to log when the type has no reader or none is
  // installed.
  Render::ImageBase* DefaultLoadImage(FileObject* file, UInt32 fileType, LoaderStateSet* states, MessageLog* log,
                                      Heap* heap);

  // Task list (LoaderTask constructor and destructor).
  void AddTask(LoaderTask* task);
  void RemoveTask(LoaderTask* task);
  UPInt GetTaskCount();

 private:
  // Steps from format detection on, for a file this call opened; slot (or
  // null for a memory movie) receives the movie data or the error text.
  MovieDef* LoadOpenedFile(LoaderStateSet* states, FileObject* file, const String& path,
                           const ResourceLookupKey& key, ResourceResolveSlot* slot, UInt32 loadFlags,
                           MovieBindProcess::ImportStackNode* importStack, UInt32 arena);

  struct TaskNode {
    TaskNode* pNext;
    TaskNode* pPrev;
    LoaderTask* pTask;
  };

  Ptr<StateRegistryImpl> mpRegistry;
  Ptr<ResourceLib> mpResourceLib;
  TaskNode mTasks;  // circular list head
  Mutex mLock;
  bool mThreadSafeHeaps;
};

class MovieLoader : public StateRegistryForwarder {
 public:
  // Installs states 9 (opener; a default one when null), 13 (parse control
  // 0), 23 (the default text key map) and 26 (zlib; a default one when
  // null).
  MovieLoader(FileOpener* opener = nullptr, ZlibState* zlib = nullptr, UInt32 defaultLoadFlags = 0);
  ~MovieLoader() override;
  // false when the loader could not be built (out of memory).
  bool IsValid() const { return mpImpl.Get() != nullptr; }

  StateRegistry* GetImpl() override;

  // A definition with one reference for the caller, or null. trusted marks
  // a name the application chose (the start-up movie).
  MovieDef* CreateMovie(const char* fileName, UInt32 loadFlags = 0, UInt32 arena = 0, bool trusted = false);
  bool GetMovieInfo(const char* fileName, MovieInfo* info, bool countTags = false, UInt32 loadFlags = 0);
  bool HasTagLoader(SInt32 tagCode) const;

  MovieLoaderImpl* GetLoaderImpl() const { return mpImpl.Get(); }
  ResourceLib* GetResourceLib() const;
  UInt32 GetDefaultLoadFlags() const { return mDefaultLoadFlags; }

 private:
  Ptr<MovieLoaderImpl> mpImpl;
  Ptr<ResourceLibHolder> mpLibHolder;
  UInt32 mDefaultLoadFlags;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_MOVIELOADER_H
