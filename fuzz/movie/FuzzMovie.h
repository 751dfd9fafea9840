// Shared by the movie fuzz targets: a silent load job over a movie built
// around the input, and a timeline target that checks every record the
// commands hand over and keeps nothing.
#ifndef AMBREL_FUZZ_MOVIE_FUZZMOVIE_H
#define AMBREL_FUZZ_MOVIE_FUZZMOVIE_H

#include "fuzz/FuzzCheck.h"
#include "kernel/MemoryFile.h"
#include "kernel/ScriptString.h"
#include "movie/load/FileOpener.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TimelineCommands.h"
#include "sound/SilentSoundRenderer.h"

#include <cstring>
#include <vector>

namespace Ambrel {
namespace Vyx {

// An FWS file of the given version: a frame RECT of zero 5-bit fields,
// rate 24, one frame, then tags.
inline std::vector<UInt8> MakeFuzzMovie(UInt8 version, const std::vector<UInt8>& tags) {
  std::vector<UInt8> file = {'F', 'W', 'S', version, 0, 0, 0, 0, 0x00, 0x00, 0x18, 0x01, 0x00};
  file.insert(file.end(), tags.begin(), tags.end());
  const UInt32 length = UInt32(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = UInt8(length >> (8 * i));
  return file;
}

inline void PutFuzzU16(std::vector<UInt8>* out, UInt32 v) {
  out->push_back(UInt8(v));
  out->push_back(UInt8(v >> 8));
}

inline void PutFuzzU32(std::vector<UInt8>* out, UInt32 v) {
  PutFuzzU16(out, v & 0xFFFF);
  PutFuzzU16(out, v >> 16);
}

// Opens no file: imports of fuzzed movies stay unresolved.
class RefusingOpener : public FileOpener {
 public:
  FileObject* OpenFile(const char*, SInt32, SInt32) override { return nullptr; }
  SInt64 GetFileModifyTime(const char*) override { return -1; }
};

// One loader for the whole run, with a silent log and no files; sound
// tags are read for a renderer that plays nothing.
inline MovieLoader* GetFuzzLoader() {
  static MessageLog sSilentLog;
  static MovieLoader* sLoader = [] {
    Ptr<RefusingOpener> opener = Ptr<RefusingOpener>::Adopt(new RefusingOpener);
    MovieLoader* loader = new MovieLoader(opener.Get(), nullptr);
    loader->SetLog(&sSilentLog);
    // The game's image readers and creator, so bitmap tags make images.
    Ptr<ImageReaderRegistryState> readers = Ptr<ImageReaderRegistryState>::Adopt(new ImageReaderRegistryState);
    if (readers && readers->AddDefaultReaders()) loader->SetState(kStateId_ImageReaders, readers.Get());
    loader->SetState(kStateId_ImageCreator, Ptr<ImageCreator>::Adopt(new ImageCreator).Get());
    Ptr<SoundRenderer> renderer = Ptr<SoundRenderer>::Adopt(new SilentSoundRenderer(&sSilentLog));
    Ptr<AudioState> audio = Ptr<AudioState>::Adopt(new AudioState(renderer.Get()));
    loader->SetState(kStateId_Audio, audio.Get());
    return loader;
  }();
  return sLoader;
}

// A movie data loaded from memory by a job with a silent log.
class FuzzLoad {
 public:
  FuzzLoad() {
    static MessageLog sSilentLog;
    mRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    Ptr<LogState> log = Ptr<LogState>::Adopt(new LogState(&sSilentLog));
    mRegistry->SetState(kStateId_Log, log.Get());
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    FUZZ_CHECK(mStates->Init(nullptr, nullptr, mRegistry.Get(), nullptr, nullptr));
    mMovieData = Ptr<MovieData>::Adopt(
        MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("fuzz.swf"), nullptr, false, 0));
    FUZZ_CHECK(mMovieData);
  }

  // Runs the whole load of file; false when its header is refused. Checks
  // that the loop leaves the job on the main timeline with no tag open.
  bool Load(const std::vector<UInt8>& file) {
    Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(mMovieData.Get(), mStates.Get(), 0));
    Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), file.data(), file.size()));
    if (!job->BeginLoad(f.Get())) return false;
    job->Execute();
    FUZZ_CHECK(job->GetTimelineIndex() == MovieLoadJob::kTimeline_Main);
    FUZZ_CHECK(job->GetCurrentSprite() == nullptr);
    FUZZ_CHECK(job->GetStream()->GetTagDepth() == 0);
    return true;
  }

  // The resource registered under id with typeCode, or null.
  ResourceBase* Find(UInt32 id, UInt32 typeCode) {
    ResourceHandle handle;
    if (!mMovieData->GetContent()->GetResourceHandle(id, &handle)) return nullptr;
    ResourceBase* r = handle.GetResource();
    return r && r->GetResourceTypeCode() == typeCode ? r : nullptr;
  }
  bool Has(UInt32 id) {
    ResourceHandle handle;
    return mMovieData->GetContent()->GetResourceHandle(id, &handle);
  }

 private:
  Ptr<StateRegistryImpl> mRegistry;
  Ptr<LoaderStateSet> mStates;
  Ptr<MovieData> mMovieData;
};

class CheckingTarget : public TimelineTarget {
 public:
  CheckingTarget() : mStrings(Memory::GetGlobalHeap()) {}
  MovieDef* GetTimelineMovieDef() override { return nullptr; }
  void RunInitActions(MovieDef*) override {}
  ScriptStringManager* GetStringManager() override { return &mStrings; }
  void AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void*, UInt32, SInt32,
                        UInt32 placeFlags, const void*, UInt32) override {
    Check(record);
    FUZZ_CHECK(placeFlags == kPlace_Timeline);
    FUZZ_CHECK(std::strlen(name.ToCStr()) == name.GetSize());
  }
  void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString&) override { Check(record); }
  void MoveDisplayObject(const PlaceRecord& record) override { Check(record); }
  void RemoveDisplayObject(SInt32 depth, UInt32) override { FUZZ_CHECK(depth >= 0 && depth <= 0xFFFF); }
  bool IsBackgroundColorSet() override { return false; }

  static void Check(const PlaceRecord& r) {
    FUZZ_CHECK(r.Depth >= 0 && r.Depth <= 0xFFFF);
    FUZZ_CHECK(r.PlaceKind <= PlaceRecord::kPlace_Replace);
    FUZZ_CHECK(r.BlendMode <= 14);
    FUZZ_CHECK(r.Ratio >= 0.0f && r.Ratio <= 1.0f);
    FUZZ_CHECK(r.pClipActions == nullptr);
    if (r.pName) (void)std::strlen(r.pName);
    if (r.pClassName) (void)std::strlen(r.pClassName);
    if (r.pFilters) {
      FUZZ_CHECK(r.pFilters->GetFilterCount() <= 255);
      for (UPInt i = 0; i < r.pFilters->GetFilterCount(); ++i) FUZZ_CHECK(r.pFilters->GetFilter(i)->GetRefCount() >= 1);
    }
  }

 private:
  ScriptStringManager mStrings;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_FUZZ_MOVIE_FUZZMOVIE_H
