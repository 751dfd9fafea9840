// Test support: loads conformance movies through the real load job with
// zlib and a recording log, for the checks against the independent reader.
// Test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_CONFORMANCELOAD_H
#define AMBREL_TESTS_MOVIE_LOAD_CONFORMANCELOAD_H

#include "movie/load/FileOpener.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"
#include "tests/support/RecordingLog.h"

#include <string>

namespace Ambrel {
namespace Test {

class ConformanceLoader {
 public:
  // false when the states could not be built. extra (may be null) is one
  // more state for the loads.
  bool Init(Vyx::State* extra = nullptr) {
    mRegistry = Ptr<Vyx::StateRegistryImpl>::Adopt(new Vyx::StateRegistryImpl);
    mLogState = Ptr<Vyx::LogState>::Adopt(new Vyx::LogState(&mLog));
    mRegistry->SetState(Vyx::kStateId_Log, mLogState.Get());
    mZlib = Ptr<Vyx::ZlibState>::Adopt(new Vyx::ZlibState);
    mRegistry->SetState(Vyx::kStateId_Zlib, mZlib.Get());
    if (extra) mRegistry->SetState(extra->GetStateId(), extra);
    mOpener = Ptr<Vyx::FileOpener>::Adopt(new Vyx::FileOpener);
    mStates = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    return mStates->Init(nullptr, nullptr, mRegistry.Get(), nullptr, nullptr);
  }
  // The loaded movie data of path, or null when the file or its header is
  // refused.
  Ptr<Vyx::MovieData> Load(const std::string& path) {
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(mOpener->OpenFile(path.c_str()));
    if (!file) return Ptr<Vyx::MovieData>();
    Ptr<Vyx::MovieData> movieData = Ptr<Vyx::MovieData>::Adopt(Vyx::MovieData::Create(
        Vyx::ResourceLookupKey(), Vyx::kMovieKind_Movie, String(path.c_str()), nullptr, false, 0));
    if (!movieData) return movieData;
    Ptr<Vyx::MovieLoadJob> job = Ptr<Vyx::MovieLoadJob>::Adopt(new Vyx::MovieLoadJob(movieData.Get(), mStates.Get(), 0));
    if (!job->BeginLoad(file.Get())) return Ptr<Vyx::MovieData>();
    job->Execute();
    return movieData;
  }
  RecordingLog& GetLog() { return mLog; }

 private:
  RecordingLog mLog;
  Ptr<Vyx::StateRegistryImpl> mRegistry;
  Ptr<Vyx::LogState> mLogState;
  Ptr<Vyx::ZlibState> mZlib;
  Ptr<Vyx::FileOpener> mOpener;
  Ptr<Vyx::LoaderStateSet> mStates;
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_CONFORMANCELOAD_H
