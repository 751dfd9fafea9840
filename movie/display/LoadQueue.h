// The movie's load queue: entries that wait for a load task running on a
// task-manager worker, polled in queue order once per advance on the
// movie's thread; a finished entry hands its result to the script root
// and leaves the queue. Text and binary entries are built here; the
// script root adds its own for movies with LoadMovieTask. Every URL, its
// query string and fragment cut off, is built by the URL builder as an
// untrusted name under the root movie's folder. Tasks write their results before the release store of their
// state; the movie's thread reads them only after the acquire load saw
// the task done. Entries and tasks come from the global heap.
#ifndef AMBREL_MOVIE_DISPLAY_LOADQUEUE_H
#define AMBREL_MOVIE_DISPLAY_LOADQUEUE_H

#include "kernel/Array.h"
#include "kernel/String.h"
#include "movie/load/TaskManager.h"

#include <atomic>

namespace Ambrel {
namespace Vyx {

class LoaderStateSet;
class MovieDef;
class MovieImpl;
class ScriptLoadRequest;

// For a URL of at least 5 characters ending in ".swf" (any case), the URL
// with ".vyx" in its place; otherwise the empty string.
String MakeAlternateMovieUrl(const char* url);

// The file a script's URL names: the URL up to its first '?' (the query
// string) or '#' (the fragment).
String UrlFilePath(const String& url);

// A task of the load queue: state 0 while it runs, 1 once its results are
// complete.
class LoadTask : public RunnableTask {
 public:
  static constexpr UInt32 kTaskId = 0x20001;
  bool IsDone() const { return mState.load(std::memory_order_acquire) == 1; }

 protected:
  // Publishes the results written before it.
  void MarkDone() { mState.store(1, std::memory_order_release); }

 private:
  std::atomic<SInt32> mState{0};
};

// Reads one file whole, as text or as bytes.
class LoadFileTask : public LoadTask {
 public:
  enum Kind : UInt32 { kKind_Text, kKind_Binary };
  // states is held; baseURL is the root movie's URL (may be empty).
  LoadFileTask(Kind kind, LoaderStateSet* states, const String& baseURL, const String& url);
  ~LoadFileTask() override;
  void Execute() override;

  Kind GetKind() const { return mKind; }
  // Valid once IsDone.
  const String& GetText() const { return mText; }
  const ArrayLH<UInt8>& GetBytes() const { return mBytes; }
  SInt32 GetResultValue() const { return mResultValue; }
  bool IsSuccess() const { return mSuccess; }

 private:
  Kind mKind;
  Ptr<LoaderStateSet> mpStates;
  String mBaseURL;
  String mURL;
  String mText;
  ArrayLH<UInt8> mBytes;
  SInt32 mResultValue = 0;
  bool mSuccess = false;
};

// Loads a movie (or an image as a movie), trying the ".vyx" form of a
// ".swf" URL first when asked.
class LoadMovieTask : public LoadTask {
 public:
  // states is held; loadFlags are the root definition's.
  LoadMovieTask(LoaderStateSet* states, UInt32 rootLoadFlags, const String& baseURL, const String& url,
                bool tryAlternate, bool quiet);
  ~LoadMovieTask() override;
  void Execute() override;
  // The loaded definition (no reference), or null; valid once IsDone.
  MovieDef* GetMovieDef() const { return mpMovieDef.Get(); }
  UInt32 GetLoadFlags() const { return mLoadFlags; }
  const String& GetAlternateURL() const { return mAlternateURL; }

 private:
  MovieDef* Load(const String& url);

  Ptr<LoaderStateSet> mpStates;
  UInt32 mLoadFlags;
  String mBaseURL;
  String mURL;
  String mAlternateURL;
  Ptr<MovieDef> mpMovieDef;
};

// One entry of the queue. The entry owns its request and destroys it with
// itself. Links are the movie's.
class LoadQueueEntry : public NewOverrideBase {
 public:
  LoadQueueEntry(ScriptLoadRequest* request, MovieImpl* movie) : mpRequest(request), mpMovie(movie) {}
  virtual ~LoadQueueEntry();
  // true when the entry is finished and may be destroyed (main thread).
  virtual bool Poll() = 0;
  virtual bool CanProcess() { return true; }
  // The entry delivers nothing from now on.
  void Cancel();
  ScriptLoadRequest* GetRequest() const { return mpRequest; }

  LoadQueueEntry* pNext = nullptr;
  LoadQueueEntry* pPrev = nullptr;

 protected:
  ScriptLoadRequest* mpRequest;
  MovieImpl* mpMovie;  // not counted
};

// Reads the request's URL as a text or binary file and hands the result to
// the script root's text-loaded or binary-loaded operation.
class LoadFileEntry : public LoadQueueEntry {
 public:
  // A started entry, or null when out of memory or when no task manager
  // takes the task (the request is then destroyed).
  static LoadFileEntry* Create(LoadFileTask::Kind kind, ScriptLoadRequest* request, MovieImpl* movie);
  ~LoadFileEntry() override;
  bool Poll() override;
  LoadFileTask* GetTask() const { return mpTask.Get(); }

 private:
  LoadFileEntry(ScriptLoadRequest* request, MovieImpl* movie) : LoadQueueEntry(request, movie) {}
  Ptr<LoadFileTask> mpTask;
  Ptr<LoaderStateSet> mpStates;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_LOADQUEUE_H
