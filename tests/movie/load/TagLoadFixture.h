// Test support: a fixture that runs real loads of small movies through the
// load job's tag loop and the program's loader table, with every message
// recorded. Test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_TAGLOADFIXTURE_H
#define AMBREL_TESTS_MOVIE_LOAD_TAGLOADFIXTURE_H

#include "kernel/MemoryFile.h"
#include "movie/load/LoadJob.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace Ambrel {
namespace Test {

class TagLoadFixture : public ::testing::Test {
 protected:
  // A code without a loader in the program's table: tags of it run mProbe
  // inside the tag loop.
  static constexpr uint32_t kProbeTag = 3;

  void SetUp() override {
    mSavedTable = *Vyx::GetTagLoaderTable();
    sCurrent = this;
    Vyx::RegisterTagLoader(kProbeTag, ProbeLoader);
    mRegistry = Ptr<Vyx::StateRegistryImpl>::Adopt(new Vyx::StateRegistryImpl);
    ASSERT_TRUE(mRegistry->SetLog(&mLog));
    mStates = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
  }
  void TearDown() override {
    DropMovie();
    *Vyx::GetTagLoaderTable() = mSavedTable;
    mProbe = nullptr;
    sCurrent = nullptr;
  }

  // A fresh movie data and job; the log is emptied.
  void NewMovie() {
    DropMovie();
    mLog.Texts.clear();
    mLog.Ids.clear();
    mMovieData = Vyx::MovieData::Create(Vyx::ResourceLookupKey(), Vyx::kMovieKind_Movie, String("test.swf"),
                                        nullptr, false, 0);
    ASSERT_NE(mMovieData, nullptr);
    mJob = Ptr<Vyx::MovieLoadJob>::Adopt(new Vyx::MovieLoadJob(mMovieData, mStates.Get(), 0));
  }
  void DropMovie() {
    mJob.Clear();
    mFile.Clear();
    if (mMovieData) mMovieData->Release();
    mMovieData = nullptr;
  }

  // Loads a version-8 movie of body, whose header claims fileLength bytes
  // when that is given; messages to the global log are recorded too.
  void Load(const SwfWriter& body, uint32_t fileLength = 0) {
    GlobalLogScope global(&mLog);
    mBytes = SwfWriter::File("FWS", 8, body.GetBytes(), fileLength);
    mFile = Ptr<FileObject>::Adopt(new MemoryFileObject(String("test.swf"), mBytes.data(), mBytes.size()));
    ASSERT_TRUE(mJob->BeginLoad(mFile.Get()));
    mJob->RunTagLoop();
  }

  Vyx::MovieDataContent* Content() const { return mMovieData->GetContent(); }
  // The resource registered under id, or null.
  Vyx::ResourceBase* Resource(UInt32 id) const {
    Vyx::ResourceHandle handle;
    return Content()->GetResourceHandle(id, &handle) ? handle.GetResource() : nullptr;
  }
  // The resource under id when it has typeCode, else null.
  template <typename T>
  T* ResourceOfType(UInt32 id, UInt32 typeCode) const {
    Vyx::ResourceBase* r = Resource(id);
    return r && r->GetResourceTypeCode() == typeCode ? static_cast<T*>(r) : nullptr;
  }
  int CountMessages(const std::string& text) const {
    return int(std::count(mLog.Texts.begin(), mLog.Texts.end(), text));
  }

  std::function<void(Vyx::MovieLoadJob*, const Vyx::TagInfo&)> mProbe;
  Vyx::TagLoaderTable mSavedTable;
  RecordingLog mLog;
  Ptr<Vyx::StateRegistryImpl> mRegistry;
  Ptr<Vyx::LoaderStateSet> mStates;
  Vyx::MovieData* mMovieData = nullptr;
  Ptr<Vyx::MovieLoadJob> mJob;
  SwfWriter::Bytes mBytes;
  Ptr<FileObject> mFile;

 private:
  static void ProbeLoader(Vyx::MovieLoadJob* job, const Vyx::TagInfo& info) {
    if (sCurrent && sCurrent->mProbe) sCurrent->mProbe(job, info);
  }
  static inline TagLoadFixture* sCurrent = nullptr;
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_TAGLOADFIXTURE_H
