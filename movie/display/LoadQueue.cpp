/*
 * Runs script-requested loads as tasks and delivers file results by polling. LoadFileEntry::Create
 * takes over the request, builds a LoadFileTask and starts it; Poll later passes the outcome,
 * success or failure, to the script root. LoadMovieTask follows the same done protocol but leaves
 * its definition to be fetched by whoever polls it. Both tasks cut the URL with UrlFilePath and
 * resolve it against the folder of the root movie's URL.
 */
#include "movie/display/LoadQueue.h"

#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/URLBuilder.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UInt32 kAlternateMinLength = 5;
// Root flags a movie task does not inherit as they are; the LoadMovieTask constructor sets
// kLoad_ImageMovies again for each task.
constexpr UInt32 kLoadFlags_Cleared = kLoad_Inline | 0x2 | kLoad_ImageMovies;

// The folder of baseURL: names from scripts are resolved under it and may
// not leave it.
String ParentOf(const String& baseURL) {
  String parent = baseURL;
  // Without a directory to extract, the parent is empty, not the whole URL.
  if (!URLBuilder::ExtractDirectory(&parent)) parent.Clear();
  return parent;
}

// Needs size >= 4, or size - 4 wraps around; MakeAlternateMovieUrl checks the length first.
bool EndsWithSwf(const char* url, UPInt size) {
  static const char kSuffix[] = ".swf";
  for (UPInt i = 0; i < 4; ++i) {
    char c = url[size - 4 + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

}  // namespace

// "a.swf" keeps its first character and becomes "a.vyx". A bare ".swf" is one character too short
// and, like null, gives the empty string.
String MakeAlternateMovieUrl(const char* url) {
  const UPInt size = url ? std::strlen(url) : 0;
  String out;
  if (size < kAlternateMinLength || !EndsWithSwf(url, size)) return out;
  out.Assign(url, size - 4);
  out.Append(".vyx", 4);
  return out;
}

// "a.swf?x=1" gives "a.swf"; a URL with neither mark comes back whole.
String UrlFilePath(const String& url) {
  const char* text = url.ToCStr();
  const UPInt size = url.GetSize();
  for (UPInt i = 0; i < size; ++i)
    if (text[i] == '?' || text[i] == '#') return String(text, i);
  return url;
}

// LoadQueue - File tasks

LoadFileTask::LoadFileTask(Kind kind, LoaderStateSet* states, const String& baseURL, const String& url)
    : mKind(kind), mpStates(states), mBaseURL(baseURL), mURL(UrlFilePath(url)) {}

LoadFileTask::~LoadFileTask() {}

// Each path ends in MarkDone, also when no path can be built or no file opens; otherwise Poll
// would wait forever. mSuccess then stays false, which is how the failure reaches the script root.
void LoadFileTask::Execute() {
  String path;
  if (mpStates && mpStates->BuildURL(&path, URLInfo(URLInfo::kUse_LoadQueue, mURL, ParentOf(mBaseURL)))) {
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(mpStates->OpenFile(path.ToCStr(), 0));
    if (file) {
      mSuccess = mKind == kKind_Text ? MovieImpl::ReadTextFile(&mText, file.Get(), &mResultValue, false)
                                     : MovieImpl::ReadBinaryFile(&mBytes, file.Get(), &mResultValue);
    }
  }
  MarkDone();
}

// LoadQueue - Movie tasks

LoadMovieTask::LoadMovieTask(LoaderStateSet* states, UInt32 rootLoadFlags, const String& baseURL,
                             const String& url, bool tryAlternate, bool quiet)
    : mpStates(states),
      mLoadFlags((rootLoadFlags & ~kLoadFlags_Cleared) | kLoad_ImageMovies | (quiet ? kLoad_QuietOpen : 0)),
      mBaseURL(baseURL),
      mURL(UrlFilePath(url)) {
  // Works on the cut mURL, since a query string would hide the ".swf" ending.
  if (tryAlternate) mAlternateURL = MakeAlternateMovieUrl(mURL.ToCStr());
}

LoadMovieTask::~LoadMovieTask() {}

// Null without states or a loader. Execute adopts the result, so the reference CreateMovie returns
// passes to mpMovieDef.
MovieDef* LoadMovieTask::Load(const String& url) {
  MovieLoaderImpl* loader = mpStates ? static_cast<MovieLoaderImpl*>(mpStates->GetLoaderObject()) : nullptr;
  if (!loader) return nullptr;
  return loader->CreateMovie(mpStates.Get(), URLInfo(URLInfo::kUse_Movie, url, ParentOf(mBaseURL)), mLoadFlags,
                             nullptr, 0);
}

void LoadMovieTask::Execute() {
  if (!mAlternateURL.IsEmpty()) mpMovieDef = Ptr<MovieDef>::Adopt(Load(mAlternateURL));
  // Reached with mpMovieDef still null when there was no alternate URL or its load failed.
  if (!mpMovieDef) mpMovieDef = Ptr<MovieDef>::Adopt(Load(mURL));
  MarkDone();
}

// LoadQueue - Entries

LoadQueueEntry::~LoadQueueEntry() {
  if (mpRequest) mpRequest->Destroy();
  mpRequest = nullptr;
}

// Only sets a flag and does not stop the task. Poll still waits for the task to finish, then ends
// the entry without delivering.
void LoadQueueEntry::Cancel() {
  if (mpRequest) mpRequest->Cancelled = true;
}

LoadFileEntry* LoadFileEntry::Create(LoadFileTask::Kind kind, ScriptLoadRequest* request, MovieImpl* movie) {
  // The request belongs to Create from the call on, so every failing path must destroy it; the
  // caller must not touch it after a null return.
  if (!request || !movie) {
    if (request) request->Destroy();
    return nullptr;
  }
  LoadFileEntry* entry = new LoadFileEntry(request, movie);
  if (!entry) {
    request->Destroy();
    return nullptr;
  }
  entry->mpStates = Ptr<LoaderStateSet>::Adopt(movie->CreateLoaderStateSet());
  MovieDef* root = movie->GetMovieDef();
  String baseURL;
  if (root && root->GetFileURL()) baseURL.AssignCString(root->GetFileURL());
  if (entry->mpStates)
    entry->mpTask = Ptr<LoadFileTask>::Adopt(new LoadFileTask(kind, entry->mpStates.Get(), baseURL, request->URL));
  if (!entry->mpTask) {
    // The entry's destructor destroys the request here; destroying it directly as well would do so
    // twice.
    delete entry;
    return nullptr;
  }
  // Without a task manager the file is read here.
  RunTaskOrInline(entry->mpStates->GetTaskManager(), entry->mpTask.Get(), false);
  return entry;
}

LoadFileEntry::~LoadFileEntry() {}

bool LoadFileEntry::Poll() {
  LoadFileTask* task = mpTask.Get();
  if (!task->IsDone()) return false;
  if (mpRequest->Cancelled) return true;
  ScriptRootBase* root = mpMovie->GetScriptRootBase();
  // With no script root to receive it, the result is dropped and the entry counts as finished.
  if (!root) return true;
  // The task no longer writes once done: its results are lent to the call.
  if (task->GetKind() == LoadFileTask::kKind_Text) {
    root->OnTextLoaded(mpRequest, mpStates.Get(), task->GetText(), task->GetResultValue(), task->IsSuccess());
  } else {
    const ArrayLH<UInt8>& bytes = task->GetBytes();
    // An empty array has no element 0 to point at, so an empty file or a failed read passes null
    // with size 0.
    root->OnBinaryLoaded(mpRequest, mpStates.Get(), bytes.GetSize() ? &bytes[0] : nullptr, bytes.GetSize(),
                         task->GetResultValue(), task->IsSuccess());
  }
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
