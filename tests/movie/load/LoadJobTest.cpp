/*
 * Builds small SWF files in memory, runs them through a MovieLoadJob on the test's own thread and
 * checks the frames, commands, bindings, log lines and reference counts that result. The tag
 * loader table is emptied and given three test loaders: two create counted commands, and the third
 * performs an action on the job chosen by the tag's byte. Each round goes SetUp, Begin, Execute,
 * TearDown, and tests with several cases repeat it by hand. TearDown also checks that as many
 * commands were destroyed as made. Where wake-ups matter, a second thread waits on the content
 * while the job runs.
 */
#include "movie/load/LoadJob.h"

#include "kernel/MemoryFile.h"
#include "kernel/MessageIds.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

namespace {

const char kEndTooEarly[] = "Loader - Stream-end tag hit, but not at the end of the file yet; stopping for safety";

// Test tag codes: commands, init actions and a hook that runs the action
// named by the tag's first byte.
constexpr UInt32 kCommandCode = 4;
constexpr UInt32 kInitActionCode = 59;
constexpr UInt32 kHookCode = 50;
constexpr UInt32 kFillerCode = 3;  // no loader

// The action travels as the single data byte of a kHookCode tag, so a test places it between other
// tags and it happens exactly at that point of the load.
enum HookAction : UInt8 {
  kHook_ResourceData = 1,
  kHook_Font = 2,
  kHook_Import = 3,
  kHook_Abandon = 4,
  kHook_ReleaseMovieData = 5,
  kHook_SpriteBegin = 6,
  kHook_SpriteEnd = 7,
  kHook_MainTimeline = 8,  // leaves the sprite's commands pending
};

// Every test command made and destroyed, with the destroyed values in
// order; a load must destroy each command exactly once.
int sCommandsMade = 0;
std::vector<UInt32> sDestroyedValues;

// The constructor counts and the destructor records the value, so a leaked command leaves
// sDestroyedValues shorter than sCommandsMade, and the order of the values shows which list was
// emptied first.
class TestCommand : public TimelineCommand {
 public:
  explicit TestCommand(UInt32 value) : mValue(value) { ++sCommandsMade; }
  ~TestCommand() override { sDestroyedValues.push_back(mValue); }
  void Execute(TimelineTarget*) override {}
  UInt32 GetValue() const { return mValue; }

 private:
  UInt32 mValue;
};

void CommandLoader(MovieLoadJob* job, const TagInfo&) {
  UInt32 value = job->GetStream()->ReadU8();
  // The command is built in the job's tag memory with placement new, so its owner runs the
  // destructor but must not delete it. Nothing is constructed or counted when the allocation
  // returns null, which keeps the two tallies equal.
  if (void* place = job->AllocTagMemory(sizeof(TestCommand))) job->AddTimelineCommand(new (place) TestCommand(value));
}

void InitActionLoader(MovieLoadJob* job, const TagInfo&) {
  UInt32 value = job->GetStream()->ReadU8();
  if (void* place = job->AllocTagMemory(sizeof(TestCommand))) job->AddInitAction(new (place) TestCommand(value));
}

// Resource data whose references the creator counts.
struct CountedData {
  int refs = 0;
};

// The count moves only through AddRefData and ReleaseData, so mData.refs shows how many
// ResourceData objects hold the data at that moment. CreateResource reports failure because these
// tests look at registration and never need a resource.
class CountingCreator : public ResourceCreator {
 public:
  void AddRefData(void* data) const override { ++static_cast<CountedData*>(data)->refs; }
  void ReleaseData(void* data) const override { --static_cast<CountedData*>(data)->refs; }
  bool CreateResource(void*, ResourceBindData*, const ResourceBindContext&, Heap*) const override { return false; }
};

class TestFace : public LoaderFontFace {
 public:
  const char* GetName() const override { return "Face"; }
};

// A sprite with one frame still to load, as a DefineSprite body leaves it.
class OneFrameSprite : public SpriteDef {
 public:
  // One frame slot has to exist before the sprite's commands are committed; the test then reads
  // them back as frame 0.
  explicit OneFrameSprite(MovieData* movieData) : SpriteDef(movieData) { mFrames.Resize(1); }
};

// Records every tag the job reports; a test may also run code on the
// loading thread before each tag.
class TagListener : public ProgressListener {
 public:
  void OnFrameBound(const BindProgress&) override {}
  void OnTag(const TagReport& report, UInt32 insideSprite) override {
    Tags.push_back(report.Tag);
    InsideSprite.push_back(insideSprite);
    Url = report.FileURL.ToCStr();
    // Runs after the tag is recorded, on the thread that executes the job, so a callback that
    // blocks here holds the whole load at this tag.
    if (pBeforeTag) (*pBeforeTag)();
  }
  std::vector<TagInfo> Tags;
  std::vector<UInt32> InsideSprite;
  std::string Url;
  std::function<void()>* pBeforeTag = nullptr;
};

// Body fragments.
using Test::Concat;
using Test::ShowFrame;
using Test::End;
Bytes Command(UInt8 value) { return SwfWriter().Tag(kCommandCode, SwfWriter().U8(value)).GetBytes(); }
Bytes InitAction(UInt8 value) { return SwfWriter().Tag(kInitActionCode, SwfWriter().U8(value)).GetBytes(); }
Bytes Hook(UInt8 action) { return SwfWriter().Tag(kHookCode, SwfWriter().U8(action)).GetBytes(); }
// The long header form is asked for whatever the size, so a filler takes 6 bytes more than its
// data: Filler(100) is 106 bytes in the file. The padding and offset sums below count on this.
Bytes Filler(size_t size) { return SwfWriter().Tag(kFillerCode, Bytes(size, 0x77), true).GetBytes(); }

class LoadJobTest : public ::testing::Test {
 protected:
  // Tests with several cases call TearDown and SetUp themselves for each one, so everything a case
  // can change is reset here. mData and mFace are not: their counts carry over, and a reference
  // kept by an earlier round would show in the next.
  void SetUp() override {
    sFixture = this;
    sCommandsMade = 0;
    sDestroyedValues.clear();
    mLog.Ids.clear();
    mLog.Texts.clear();
    mHandles.clear();
    // A marker that is not null and is never dereferenced. A null found here later proves that the
    // hook ran and that AcquireMovieData returned null, not merely that the field was left alone.
    mAcquiredAfterRelease = reinterpret_cast<MovieData*>(1);
    // Only the test loaders: the program's own ones are not under test.
    TagLoaderTable* table = GetTagLoaderTable();
    for (TagLoader& loader : table->SwfLoaders) loader = nullptr;
    for (TagLoader& loader : table->OwnLoaders) loader = nullptr;
    table->SwfLoaders[kCommandCode] = CommandLoader;
    table->SwfLoaders[kInitActionCode] = InitActionLoader;
    table->SwfLoaders[kHookCode] = HookLoader;

    mRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    mLogState = Ptr<LogState>::Adopt(new LogState(&mLog));
    mZlib = Ptr<ZlibState>::Adopt(new ZlibState);
    mListener = Ptr<TagListener>::Adopt(new TagListener);
    mRegistry->SetState(kStateId_Log, mLogState.Get());
    mRegistry->SetState(kStateId_Zlib, mZlib.Get());
    mRegistry->SetState(kStateId_ProgressListener, mListener.Get());
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, nullptr, mRegistry.Get(), nullptr, nullptr));
    mMovieData = Ptr<MovieData>::Adopt(
        MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("dir/test.swf"), nullptr, false, 0));
    ASSERT_TRUE(mMovieData);
    mContent = mMovieData->GetContent();
    // The job takes the movie data and the states as they are now, so both must be ready before it
    // is made.
    mJob = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(mMovieData.Get(), mStates.Get(), 0));
  }

  void TearDown() override {
    // The sprite's commands sit in the content's tag memory; the job may
    // hold the content longer than the movie data.
    mSprite.Clear();
    mBindProcess.Clear();
    mMovieDef.Clear();
    mContent.Clear();
    mJob.Clear();
    mMovieData.Clear();
    mStates.Clear();
    mListener.Clear();
    mZlib.Clear();
    mLogState.Clear();
    mRegistry.Clear();
    // Every command's destructor ran once: pending ones by the job, stored
    // ones by the content.
    EXPECT_EQ(size_t(sCommandsMade), sDestroyedValues.size());
    // Cleared last, since HookLoader reaches the test through this pointer for as long as a job
    // can run.
    sFixture = nullptr;
  }

  // The bytes are kept in mFile because the file object is given a pointer to them, and the
  // caller's array is often a temporary. Tests also use mFile.size() as the upper limit for loaded
  // byte counts.
  bool Begin(const Bytes& file) {
    mFile = file;
    Ptr<FileObject> f =
        Ptr<FileObject>::Adopt(new MemoryFileObject(String("dir/test.swf"), mFile.data(), mFile.size()));
    return mJob->BeginLoad(f.Get());
  }
  void Load(const Bytes& file) {
    ASSERT_TRUE(Begin(file));
    mJob->Execute();
  }
  static Bytes Swf(const Bytes& body, UInt16 frameCount, UInt32 fileLength = 0) {
    return SwfWriter::File("FWS", 8, body, fileLength, 0x1800, frameCount);
  }

  // The values of a frame's commands.
  std::vector<UInt32> FrameValues(UInt32 frame) const {
    ExecuteTagList list;
    mContent->GetFrameCommands(&list, frame);
    return Values(list);
  }
  std::vector<UInt32> InitValues(UInt32 frame) const {
    ExecuteTagList list;
    // A frame without init actions gives an empty list, so expected tables can write {} for it.
    if (!mContent->GetInitActions(&list, frame)) return {};
    return Values(list);
  }
  static std::vector<UInt32> Values(const ExecuteTagList& list) {
    std::vector<UInt32> out;
    // The cast holds because SetUp removes every loader but the test ones, and those create only
    // TestCommand objects.
    for (UInt32 i = 0; i < list.Count; ++i) out.push_back(static_cast<TestCommand*>(list.pList[i])->GetValue());
    return out;
  }
  std::vector<FrameBindInfo*> FrameInfos() const {
    std::vector<FrameBindInfo*> out;
    // The limit of 1000 ends the walk if the list ever links back to itself, so such a mistake
    // fails a size check and does not hang the test.
    for (FrameBindInfo* f = mContent->GetFirstFrameBindInfo(); f && out.size() < 1000; f = f->pNext) out.push_back(f);
    return out;
  }
  // Ids and Texts run in parallel, one entry per message. A part of the text is enough for a
  // match, so callers need not repeat file names or numbers.
  int CountLogged(UInt32 id, const std::string& text) const {
    int n = 0;
    for (size_t i = 0; i < mLog.Texts.size(); ++i)
      if (mLog.Ids[i] == id && mLog.Texts[i].find(text) != std::string::npos) ++n;
    return n;
  }

  // Makes a definition and its bind process and hands the process to the
  // job, as the loader does for a binding inside the load.
  void AttachBindProcess() {
    mMovieDef = Ptr<MovieDef>::Adopt(MovieDef::Create(mMovieData.Get(), mStates->GetLoaderStates(), nullptr, 0,
                                                      nullptr, Memory::GetGlobalHeap(), false, 0));
    ASSERT_TRUE(mMovieDef);
    mBindProcess = Ptr<MovieBindProcess>::Adopt(new MovieBindProcess(mStates.Get(), mMovieDef.Get(), nullptr));
    mJob->SetBindProcess(mBindProcess.Get());
  }

  // The loader table holds plain function pointers, which carry no object, so the running test is
  // found through sFixture.
  static void HookLoader(MovieLoadJob* job, const TagInfo&) { sFixture->RunHook(job, job->GetStream()->ReadU8()); }
  void RunHook(MovieLoadJob* job, UInt8 action) {
    switch (action) {
      case kHook_ResourceData:
        // Ids follow the number of handles so far, from 100 for resource data and 200 for fonts. A
        // font registered second therefore gets 200 + 1 = 201. The ResourceData is a temporary
        // whose reference is gone once the statement ends.
        mHandles.push_back(job->AddResourceData(100 + UInt32(mHandles.size()), ResourceData(&mCreator, &mData)));
        break;
      case kHook_Font:
        mHandles.push_back(job->AddFontData(200 + UInt32(mHandles.size()), mFace.Get()));
        break;
      case kHook_Import:
        if (void* place = job->AllocTagMemory(sizeof(ImportInfo))) job->AddImport(new (place) ImportInfo);
        break;
      case kHook_Abandon:
        job->OnAbandon(true);
        break;
      case kHook_ReleaseMovieData:
        // Drops the fixture's own reference in the middle of the load. The fixture still holds the
        // content, so its state can be checked after the job has lost the movie data.
        mMovieData.Clear();
        mAcquiredAfterRelease = job->AcquireMovieData();
        break;
      case kHook_SpriteBegin:
        job->SetTimelineIndex(MovieLoadJob::kTimeline_Sprite);
        job->SetCurrentSprite(mSprite.Get());
        break;
      case kHook_MainTimeline:
        job->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
        break;
      case kHook_SpriteEnd:
        // The commit has to come before the switch back to the main timeline, because it acts on
        // the current timeline and sprite. After the switch it would take the main timeline's
        // pending commands, and the sprite's would stay behind.
        job->CommitFrameCommands();
        job->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
        job->SetCurrentSprite(nullptr);
        break;
    }
  }

  static LoadJobTest* sFixture;

  // Saves the loader table when the fixture is constructed and restores it when the fixture is
  // destroyed. SetUp would be the wrong place to save it: it runs again for each case and would
  // then save the table already emptied. As the first member it is destroyed last, after anything
  // that might still use the loaders.
  struct TableScope {
    TableScope() : Saved(*GetTagLoaderTable()) {}
    ~TableScope() { *GetTagLoaderTable() = Saved; }
    TagLoaderTable Saved;
  } mTableScope;
  RecordingLog mLog;
  Ptr<StateRegistryImpl> mRegistry;
  Ptr<LogState> mLogState;
  Ptr<ZlibState> mZlib;
  Ptr<TagListener> mListener;
  Ptr<LoaderStateSet> mStates;
  Bytes mFile;
  Ptr<MovieData> mMovieData;
  Ptr<MovieDataContent> mContent;
  Ptr<MovieLoadJob> mJob;
  Ptr<MovieDef> mMovieDef;
  Ptr<MovieBindProcess> mBindProcess;
  Ptr<SpriteDef> mSprite;
  CountingCreator mCreator;
  CountedData mData;
  Ptr<LoaderFontFace> mFace = Ptr<LoaderFontFace>::Adopt(new TestFace);
  std::vector<ResourceHandle> mHandles;
  MovieData* mAcquiredAfterRelease = nullptr;
};

LoadJobTest* LoadJobTest::sFixture = nullptr;

// A thread blocked as MovieDef::WaitForFrame blocks: it records each
// loaded-frame count it is woken to see, until the load ends. Recording
// and waiting again happen under the sync's lock, so no frame can be
// counted in between and every record is what a wake-up showed.
class FrameWaiter {
 public:
  explicit FrameWaiter(MovieDataContent* content) : mpContent(content) {
    // The thread starts in the constructor's body, when all members exist. Started from the
    // initializer list it could reach mMutex, mSeen and the atomics before they are constructed,
    // as they are declared after mThread.
    mThread = std::thread([this] { Run(); });
  }
  ~FrameWaiter() { Join(); }
  // Returns once the load has left the loading state, so the job must have been executed first.
  // Calling it again does nothing, which lets the destructor follow an explicit Join.
  void Join() {
    if (mThread.joinable()) mThread.join();
  }
  // Waits (bounded) until a wake-up showed at least frames.
  bool WaitUntilSeen(UInt32 frames) {
    // After five seconds the answer is false, so a missing wake-up becomes a failed expectation
    // and not a test that never ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mLastSeen.load() < frames) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  std::vector<UInt32> GetSeen() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSeen;
  }
  UInt32 GetLastSeen() const { return mLastSeen.load(); }
  bool Returned() const { return mReturned.load(); }

 private:
  void Run() {
    LoadSync* sync = mpContent->GetLoadSync();
    sync->Lock.Lock();
    UInt32 seen = 0;
    for (;;) {
      // Both conditions are tested again after every wake-up, so a spurious one records nothing.
      // The wait ends for a higher frame count or for any state past loading, which covers a
      // cancelled load as well as a finished one.
      while (mpContent->GetLoadState() <= kLoadState_Loading && mpContent->GetLoadingFrame() <= seen)
        sync->pCond->Wait(&sync->Lock);
      UInt32 loaded = mpContent->GetLoadingFrame();
      if (loaded != seen) {
        // This mutex guards only mSeen, so the test thread can copy the list without taking the
        // load's own lock. mLastSeen is stored after the push, so whoever sees the new count also
        // finds it in the list.
        std::lock_guard<std::mutex> lock(mMutex);
        mSeen.push_back(loaded);
        seen = loaded;
        mLastSeen.store(loaded);
      }
      // Checked after the count is recorded: the end of a load can bring a last frame and the
      // final state in one wake-up, and leaving first would lose that frame.
      if (mpContent->GetLoadState() > kLoadState_Loading) break;
    }
    sync->Lock.Unlock();
    mReturned.store(true);
  }

  MovieDataContent* mpContent;
  std::thread mThread;
  std::mutex mMutex;
  std::vector<UInt32> mSeen;
  std::atomic<UInt32> mLastSeen{0};
  std::atomic<bool> mReturned{false};
};

}  // namespace

// LoadJob - Frames

TEST_F(LoadJobTest, FinishesFramesAtShowFrameAndTheLastFrameWithoutOne) {
  struct Case {
    const char* name;
    Bytes body;
    UInt16 frameCount;
    std::vector<std::vector<UInt32>> frames;  // commands of each loaded frame
    std::vector<std::vector<UInt32>> inits;
  } cases[] = {
      {"one frame, no ShowFrame", Concat({Command(1), Command(2), End()}), 1, {{1, 2}}, {{}}},
      {"last tag ShowFrame", Concat({Command(1), ShowFrame(), End()}), 1, {{1}}, {{}}},
      {"last of two frames without ShowFrame", Concat({Command(1), ShowFrame(), Command(2), Command(3), End()}), 2,
       {{1}, {2, 3}}, {{}, {}}},
      {"init actions alone finish the last frame", Concat({Command(1), ShowFrame(), InitAction(9), End()}), 2,
       {{1}, {}}, {{}, {9}}},
      {"End only", End(), 1, {}, {}},
  };
  // The first TearDown of the loop undoes the SetUp done by the test framework, and the last case
  // is left for the framework's own TearDown. Each case thus gets its own check that its commands
  // were destroyed.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Load(Swf(c.body, c.frameCount));
    EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
    ASSERT_EQ(mContent->GetLoadingFrame(), UInt32(c.frames.size()));
    std::vector<FrameBindInfo*> infos = FrameInfos();
    ASSERT_EQ(infos.size(), c.frames.size());
    SInt32 lastBytes = 0;
    for (UInt32 f = 0; f < c.frames.size(); ++f) {
      EXPECT_EQ(FrameValues(f), c.frames[f]) << "frame " << f;
      EXPECT_EQ(InitValues(f), c.inits[f]) << "frame " << f;
      EXPECT_EQ(infos[f]->FrameIndex, f);
      // Loaded bytes must grow from frame to frame and stay within the file, also for a last frame
      // that is closed by the End tag.
      EXPECT_GT(SInt32(infos[f]->BytesLoaded), lastBytes);
      EXPECT_LE(infos[f]->BytesLoaded, UInt32(mFile.size()));
      lastBytes = SInt32(infos[f]->BytesLoaded);
    }
    EXPECT_EQ(mJob->GetPendingCommandCount(MovieLoadJob::kTimeline_Main), 0u);
    EXPECT_EQ(mJob->GetPendingInitActionCount(), 0u);
    EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
  }
}

TEST_F(LoadJobTest, EndTagBeforeDataEndStopsWithOneWarningAndKeepsFrames) {
  Load(Swf(Concat({Command(1), ShowFrame(), Command(2), End(), Command(3), ShowFrame(), End()}), 2));
  EXPECT_EQ(CountLogged(kMsg_Warning, kEndTooEarly), 1);
  EXPECT_EQ(mLog.Texts.size(), 1u);
  // The commands before the early End form the last frame.
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(mContent->GetLoadingFrame(), 2u);
  EXPECT_EQ(FrameValues(0), std::vector<UInt32>({1}));
  EXPECT_EQ(FrameValues(1), std::vector<UInt32>({2}));
  EXPECT_EQ(sCommandsMade, 2);
  // The four tags are Command(1), ShowFrame, Command(2) and the early End. Nothing behind that End
  // is read, so command 3 is not made.
  EXPECT_EQ(mContent->GetTagCount(), 4u);
}

TEST_F(LoadJobTest, ExtraShowFramesAreCountedButNotStored) {
  Load(Swf(Concat({Command(1), ShowFrame(), Command(2), ShowFrame(), End()}), 1));
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(mContent->GetLoadingFrame(), 2u);
  EXPECT_EQ(FrameInfos().size(), 2u);
  EXPECT_EQ(FrameValues(0), std::vector<UInt32>({1}));
  // Frame 2 has a bind record but no place for its commands under a header count of 1. Command 2
  // must still be destroyed, which the count in TearDown confirms.
  EXPECT_TRUE(FrameValues(1).empty());
  EXPECT_EQ(CountLogged(kMsg_Error, "Invalid SWF file: failed to load frame #2 since total frames counter is 1"), 1);
}

TEST_F(LoadJobTest, SpriteBodyCommandsGoToTheCurrentSprite) {
  mSprite = Ptr<SpriteDef>::Adopt(new OneFrameSprite(mMovieData.Get()));
  Load(Swf(Concat({Command(1), Hook(kHook_SpriteBegin), Command(7), Command(8), Hook(kHook_SpriteEnd), Command(2),
                   ShowFrame(), End()}),
           1));
  ExecuteTagList spriteFrame;
  mSprite->GetFrameCommands(&spriteFrame, 0);
  EXPECT_EQ(Values(spriteFrame), std::vector<UInt32>({7, 8}));
  EXPECT_EQ(FrameValues(0), std::vector<UInt32>({1, 2}));
}

// LoadJob - Publication

TEST_F(LoadJobTest, PublicationThresholdIsAThirtiethOfLargeFiles) {
  // The threshold is a thirtieth of the length but at least 8192. The two meet at 0x3c000 =
  // 245760, as 245760 / 30 = 8192; one byte less would give 8191 and is raised, while 300000 / 30
  // = 10000 stands.
  struct Case {
    UInt32 fileLength;
    UInt32 threshold;
  } cases[] = {{0, 8192}, {100000, 8192}, {0x3bfff, 8192}, {0x3c000, 8192}, {300000, 10000}, {3000000, 100000}};
  for (const Case& c : cases)
    EXPECT_EQ(MovieLoadJob::GetPublishThreshold(c.fileLength), c.threshold) << c.fileLength;
}

// 50 frames of 1000-byte tags, frame 14's tag 9000 bytes; the large file
// is padded to 300000 bytes by one last tag.
TEST_F(LoadJobTest, WaitersSeeTheFirstFrameAtOnceAndLaterFramesInBatches) {
  // The batches follow from the tag sizes: nine tags of 1000 bytes make 9000, the first sum above
  // 8192. For T = 10000 ten tags only equal the threshold, so it takes eleven.
  struct Case {
    const char* name;
    bool pad;
    std::vector<UInt32> seen;
    bool lastAtEnd;  // the last count comes from the end of the load
  } cases[] = {
      // T = 8192: frames 10, 22, 31, 40, 49 after more than 8192 bytes;
      // 13 by the 9000-byte tag (which also passes T); 50 at the end.
      {"small file", false, {1, 10, 13, 22, 31, 40, 49, 50}, true},
      // T = 10000: 12, 24, 35, 46 after 11 tags; 13 only because the
      // 9000-byte tag exceeds 8192 bytes; 50 at the padding tag.
      {"300000-byte file", true, {1, 12, 13, 24, 35, 46, 50}, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Bytes body;
    for (int frame = 1; frame <= 50; ++frame) body = Concat({body, Filler(frame == 14 ? 9000 : 1000), ShowFrame()});
    if (c.pad) {
      const size_t unpadded = Swf(Concat({body, End()}), 50).size();
      // The filler's data is the gap to 300000 less its own 6-byte header, so the finished file
      // has exactly that size. The length matters because it sets the publication threshold.
      body = Concat({body, Filler(300000 - unpadded - 6)});
    }
    Bytes file = Swf(Concat({body, End()}), 50);
    if (c.pad) {
      ASSERT_EQ(file.size(), 300000u);
    }

    // Begin comes before the waiter is created. If it fails, the test returns here, with no thread
    // left waiting for a load that will not run.
    ASSERT_TRUE(Begin(file));
    FrameWaiter waiter(mContent.Get());
    // A publication wakes the waiter before the job reports the next tag;
    // holding the loop there until the waiter has looked makes the counts
    // it sees exact.
    std::vector<UInt32> expected = c.seen;
    // No tag is reported after the end of the load, so the callback has no chance to hold the job
    // for that count. The final wait in Join covers it.
    if (c.lastAtEnd) expected.pop_back();
    std::function<void()> beforeTag = [&] {
      UInt32 loaded = mContent->GetLoadingFrame();
      bool published = false;
      // Only counts that are due for publication hold the job. For others, such as 2, the waiter
      // is rightly still asleep, and waiting for it would run into the time limit.
      for (UInt32 v : expected) published |= v == loaded;
      if (published && waiter.GetLastSeen() < loaded) {
        EXPECT_TRUE(waiter.WaitUntilSeen(loaded)) << "no wake-up for frame " << loaded;
      }
    };
    mListener->pBeforeTag = &beforeTag;
    mJob->Execute();
    waiter.Join();
    // The listener has only the address of a local function object, so the pointer is taken back
    // before that object goes out of scope.
    mListener->pBeforeTag = nullptr;
    EXPECT_EQ(waiter.GetSeen(), c.seen);
    EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  }
}

// LoadJob - Cancel

TEST_F(LoadJobTest, CancelDuringTheLoopEndsLoadAndBindingAndWakesWaiters) {
  for (bool binding : {false, true}) {
    SCOPED_TRACE(binding ? "with a bind process" : "without a bind process");
    TearDown();
    SetUp();
    if (binding) AttachBindProcess();
    // One command pending on each timeline and one init action when the
    // task manager asks the job to give up.
    Bytes body = Concat({Command(1), ShowFrame(), Hook(kHook_SpriteBegin), Command(21), Hook(kHook_MainTimeline),
                         Command(2), InitAction(3), Hook(kHook_Abandon), Command(4), ShowFrame(), End()});
    ASSERT_TRUE(Begin(Swf(body, 2)));
    FrameWaiter waiter(mContent.Get());
    mJob->Execute();
    waiter.Join();
    EXPECT_TRUE(waiter.Returned());
    EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Canceled));
    EXPECT_EQ(mContent->GetLoadingFrame(), 1u);
    // Sprite first, then main, then init actions; the tag after the cancel
    // is never read.
    EXPECT_EQ(sDestroyedValues, std::vector<UInt32>({21, 2, 3}));
    EXPECT_EQ(mListener->Tags.size(), 8u);
    if (binding) {
      EXPECT_EQ(mBindProcess->GetBindData()->GetState(), UInt32(kBindState_Canceled));
    }
  }
}

TEST_F(LoadJobTest, BindingInsideTheLoadEndsWithTheLoad) {
  // Frames that run out before the header's count end the binding failed,
  // with the frames bound so far kept; it never stays open.
  struct Case {
    const char* name;
    Bytes body;
    UInt16 frameCount;
    UInt32 frames;
    UInt32 word;
  } cases[] = {
      {"as many frames as the header counts", Concat({Command(1), ShowFrame(), Command(2), ShowFrame(), End()}), 2, 2,
       kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames},
      {"fewer frames than the header counts", Concat({Command(1), ShowFrame(), End()}), 3, 1,
       kBindState_Failed | kBindState_FirstFrame},
      {"last frame without ShowFrame", Concat({Command(1), ShowFrame(), Command(2), End()}), 3, 2,
       kBindState_Failed | kBindState_FirstFrame},
      {"last frame of the count without ShowFrame", Concat({Command(1), ShowFrame(), Command(2), End()}), 2, 2,
       kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames},
      {"no frame at all", End(), 1, 0, kBindState_Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AttachBindProcess();
    Load(Swf(c.body, c.frameCount));
    MovieBindData* binding = mMovieDef->GetBindData();
    // The whole state word is compared, flags included, so a failed binding that still claimed all
    // its frames would be noticed.
    EXPECT_EQ(binding->GetStateWord(), c.word);
    EXPECT_EQ(binding->GetBoundFrames(), c.frames);
  }
}

TEST_F(LoadJobTest, AbandonWithoutCancelCancelsOnlyTheBinding) {
  AttachBindProcess();
  ASSERT_TRUE(Begin(Swf(Concat({Command(1), ShowFrame(), End()}), 1)));
  // The argument says whether the load itself is to be cancelled. With false only the binding
  // ends, and the content may go on loading; the second call, with true, asks for both.
  mJob->OnAbandon(false);
  EXPECT_EQ(mBindProcess->GetBindData()->GetState(), UInt32(kBindState_Canceled));
  EXPECT_FALSE(mContent->IsCancelRequested());
  mJob->OnAbandon(true);
  EXPECT_TRUE(mContent->IsCancelRequested());
}

TEST_F(LoadJobTest, ReleasingTheMovieDataCancelsAtTheNextTag) {
  Load(Swf(Concat({Command(1), ShowFrame(), Command(2), Hook(kHook_ReleaseMovieData), Command(3), ShowFrame(), End()}),
           2));
  EXPECT_EQ(mAcquiredAfterRelease, nullptr);
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Canceled));
  EXPECT_EQ(mContent->GetLoadingFrame(), 1u);
  EXPECT_EQ(sCommandsMade, 2);
  // Command 2 was pending when the movie data went away, so the job destroys it. Command 1 lives
  // on in the stored frame, and command 3 is never read.
  EXPECT_EQ(sDestroyedValues, std::vector<UInt32>({2}));
}

// LoadJob - Dispatch and reading

TEST_F(LoadJobTest, ReportsEveryTopLevelTagBeforeDispatch) {
  Load(Swf(Concat({Command(1), ShowFrame(), Filler(100), End()}), 1));
  ASSERT_EQ(mListener->Tags.size(), 4u);
  const SInt32 codes[] = {SInt32(kCommandCode), 1, SInt32(kFillerCode), 0};
  const SInt32 lengths[] = {1, 0, 100, 0};
  // The first tag follows 8 bytes of signature, version and length, the 9-byte frame rectangle,
  // and 4 bytes of frame rate and count, so it starts at 21. The others follow at 24, 26 and 132:
  // a short tag header takes 2 bytes, the filler's takes 6.
  const SInt32 firstTag = 8 + 9 + 4;
  const SInt32 offsets[] = {firstTag, firstTag + 3, firstTag + 5, firstTag + 5 + 6 + 100};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mListener->Tags[i].TagCode, codes[i]) << i;
    EXPECT_EQ(mListener->Tags[i].TagLength, lengths[i]) << i;
    EXPECT_EQ(mListener->Tags[i].TagOffset, offsets[i]) << i;
    EXPECT_EQ(mListener->InsideSprite[i], 0u);
  }
  EXPECT_EQ(mListener->Url, "dir/test.swf");
  EXPECT_EQ(mContent->GetTagCount(), 4u);
}

TEST_F(LoadJobTest, OwnTagCodesAreDispatchedInAPlainSwf) {
  for (UInt32 code : {1000u, 1009u}) {
    SCOPED_TRACE(code);
    TearDown();
    SetUp();
    // Set after SetUp, which clears all own loaders. The table counts from code 1000, so 1009 is
    // entry 9.
    GetTagLoaderTable()->OwnLoaders[code - 1000] = CommandLoader;
    Load(Swf(Concat({SwfWriter().Tag(code, SwfWriter().U8(5)).GetBytes(), ShowFrame(), End()}), 1));
    EXPECT_EQ(FrameValues(0), std::vector<UInt32>({5}));
  }
}

TEST_F(LoadJobTest, ReadRgbOrRgbaReadsAlphaAboveDefineShape2) {
  struct Case {
    SInt32 tagCode;
    UInt32 colour;
    SInt32 bytes;
  } cases[] = {{2, 0xFF112233u, 3}, {22, 0xFF112233u, 3}, {23, 0x44112233u, 4}, {32, 0x44112233u, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagCode);
    TearDown();
    SetUp();
    // The little-endian write puts the bytes 11 22 33 44 into the stream. Three of them give red,
    // green and blue with alpha filled in as FF; with four, the last byte becomes the alpha in the
    // top bits of the result.
    ASSERT_TRUE(Begin(Swf(SwfWriter().U32(0x44332211).U32(0).GetBytes(), 1)));
    const SInt32 start = mJob->GetStream()->Tell();
    EXPECT_EQ(mJob->ReadRgbOrRgba(c.tagCode), c.colour);
    EXPECT_EQ(mJob->GetStream()->Tell() - start, c.bytes);
  }
}

// LoadJob - Hostile files

TEST_F(LoadJobTest, BadLengthsEndTheLoadInsideTheDataWithALoggedError) {
  const Bytes frame = Concat({Command(1), ShowFrame()});
  const UInt32 honest = 0;
  struct Case {
    const char* name;
    Bytes body;
    SInt32 lengthDelta;  // added to the real file length in the header
    UInt32 fileLength;   // the header's file length when not 0
    UInt32 logId;
    const char* logText;
    bool truncated;  // the data ran out before an end tag
  } cases[] = {
      {"tag length past the data", Concat({frame, SwfWriter().TagHeader(kFillerCode, 5000).U8(9).GetBytes()}), 0,
       honest, kMsg_Warning, "runs past the end", false},
      {"file cut inside a tag", Concat({frame, SwfWriter().TagHeader(kFillerCode, 3000).U8(9).GetBytes()}), 4000,
       honest, kMsg_Warning, "ends before", true},
      {"file cut after a frame", frame, 100, honest, kMsg_Warning, "ends before", true},
      {"huge header length", Concat({frame, End()}), 0, 0x7FFFFFF0u, kMsg_Warning, kEndTooEarly, false},
      {"tag header cut by the data end", Concat({frame, SwfWriter().U8(0x40).GetBytes()}), 0, honest, kMsg_Warning,
       "cut by the end", false},
      {"long tag length cut by the data end",
       Concat({frame, SwfWriter().U16((kFillerCode << 6) | 63).U16(7).GetBytes()}), 0, honest, kMsg_Warning,
       "cut by the end", false},
      {"header length shorter than the header", Concat({frame, End()}), 0, 12, kMsg_Warning, "no tag data", false},
  };
  // The file is built twice, because the false length in the header is an offset from the real
  // size, which is known only after the first build. A case with its own fileLength ignores the
  // offset.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Bytes file = Swf(c.body, 1);
    const UInt32 length = c.fileLength ? c.fileLength : UInt32(SInt64(file.size()) + c.lengthDelta);
    file = Swf(c.body, 1, length);
    Load(file);
    EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
    // Only a file that ends before its header's length without an End tag counts as truncated. The
    // huge header length meets an End tag, so it earns a warning but not this flag.
    EXPECT_EQ(mContent->IsTruncated(), c.truncated);
    EXPECT_GE(CountLogged(c.logId, c.logText), 1) << (mLog.Texts.empty() ? "nothing logged" : mLog.Texts[0]);
    // Every tag handed on lies in the data, each after the one before.
    const SInt32 dataEnd = mJob->GetHeader().DataEnd;
    SInt32 previousEnd = 0;
    for (const TagInfo& tag : mListener->Tags) {
      EXPECT_GE(tag.TagOffset, previousEnd);
      // A length that runs past the data must not reach the listener as written in the file. The
      // 5000-byte tag, for example, has one byte of data and must be reported with an end no later
      // than DataEnd.
      EXPECT_LE(tag.TagDataOffset + tag.TagLength, dataEnd);
      previousEnd = tag.TagDataOffset + tag.TagLength;
    }
    EXPECT_LE(mListener->Tags.size(), 4u);
  }
}

// A file that refuses every seek, as a pipe would.
class UnseekableFile : public MemoryFileObject {
 public:
  UnseekableFile(const void* data, UPInt size) : MemoryFileObject(String("dir/test.swf"), data, size) {}
  SInt32 Seek(SInt32, int) override { return -1; }
  SInt64 Seek64(SInt64, int) override { return -1; }
};

TEST_F(LoadJobTest, HeaderCutByTheEndOfTheFileIsRefused) {
  const Bytes full = Swf(Concat({ShowFrame(), End()}), 1);
  // The whole header is 21 bytes. The cuts fall after the signature, inside the file length,
  // inside the frame rectangle, and one byte short of the end of the frame count.
  for (size_t cut : {size_t(3), size_t(7), size_t(12), size_t(20)}) {
    SCOPED_TRACE(cut);
    TearDown();
    SetUp();
    EXPECT_FALSE(Begin(Bytes(full.begin(), full.begin() + cut)));
    EXPECT_EQ(CountLogged(kMsg_Error, "is cut short"), 1);
    EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Created));
  }
}

TEST_F(LoadJobTest, TagEndTheReaderCannotReachStopsTheLoop) {
  // The skipped tag's data looks like commands: reading on from inside it
  // would make them.
  SwfWriter inside;
  // Each repeat is a complete 3-byte command tag, 2100 bytes in all. If the loop carried on from
  // inside the filler, sCommandsMade would rise above 1.
  for (int i = 0; i < 700; ++i) inside.TagHeader(kCommandCode, 1).U8(5);
  mFile = Swf(Concat({Command(1), ShowFrame(), SwfWriter().Tag(kFillerCode, inside).GetBytes(), Command(2),
                      ShowFrame(), End()}),
              2);
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(new UnseekableFile(mFile.data(), mFile.size()));
  ASSERT_TRUE(mJob->BeginLoad(file.Get()));
  mJob->Execute();
  EXPECT_EQ(CountLogged(kMsg_Warning, "cannot move past tag 3"), 1);
  EXPECT_EQ(sCommandsMade, 1);
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(mContent->GetLoadingFrame(), 1u);
}

TEST_F(LoadJobTest, CompressedFileLoadsToItsEnd) {
  Bytes body = Concat({Command(1), ShowFrame(), Filler(3000), Command(2), ShowFrame(), End()});
  Load(SwfWriter::File("CWS", 8, body, 0, 0x1800, 2));
  EXPECT_EQ(mContent->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(mContent->GetLoadingFrame(), 2u);
  EXPECT_EQ(FrameValues(1), std::vector<UInt32>({2}));
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

// LoadJob - Registration

TEST_F(LoadJobTest, RegistrationsGoToTheFrameThatDeclaredThem) {
  // Both rounds load the same tags. With a count of 3 the resource data after the last ShowFrame
  // forms a third frame; with 2 it belongs to no frame, yet its handle still gets the next bind
  // index.
  for (UInt16 frameCount : {3, 2}) {
    SCOPED_TRACE(frameCount);
    TearDown();
    SetUp();
    Load(Swf(Concat({Hook(kHook_ResourceData), Hook(kHook_Font), ShowFrame(), Hook(kHook_Import), Hook(kHook_Import),
                     ShowFrame(), Hook(kHook_ResourceData), End()}),
             frameCount));
    // Definitions after the last ShowFrame make a frame only while the
    // header expects one.
    std::vector<FrameBindInfo*> infos = FrameInfos();
    ASSERT_EQ(infos.size(), size_t(frameCount));
    EXPECT_EQ(mContent->GetLoadingFrame(), UInt32(frameCount));
    EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];

    ASSERT_EQ(mHandles.size(), 3u);
    for (size_t i = 0; i < mHandles.size(); ++i) {
      EXPECT_TRUE(mHandles[i].IsBindIndex());
      EXPECT_EQ(mHandles[i].GetBindIndex(), mHandles[0].GetBindIndex() + i);
    }
    // Frame 0: the resource data and the font (which is resource data too).
    EXPECT_EQ(infos[0]->ResourceDataCount, 2u);
    EXPECT_EQ(infos[0]->FontCount, 1u);
    EXPECT_EQ(infos[0]->ImportCount, 0u);
    ASSERT_NE(infos[0]->pResourceData, nullptr);
    EXPECT_EQ(infos[0]->pResourceData->pCreator, &mCreator);
    EXPECT_EQ(infos[0]->pResourceData->BindIndex, mHandles[0].GetBindIndex());
    ASSERT_NE(infos[0]->pResourceData->pNext, nullptr);
    EXPECT_EQ(infos[0]->pResourceData->pNext->pCreator, FontCreator::Get());
    ASSERT_NE(infos[0]->pFonts, nullptr);
    EXPECT_EQ(infos[0]->pFonts->pFace, mFace.Get());
    EXPECT_EQ(infos[0]->pFonts->CharacterId, 201u);
    EXPECT_EQ(infos[0]->pFonts->BindIndex, mHandles[1].GetBindIndex());
    // Frame 1: two imports numbered through the file.
    EXPECT_EQ(infos[1]->ImportCount, 2u);
    EXPECT_EQ(infos[1]->ResourceDataCount, 0u);
    ASSERT_NE(infos[1]->pImports, nullptr);
    EXPECT_EQ(infos[1]->pImports->ImportIndex, 0u);
    ASSERT_NE(infos[1]->pImports->pNext, nullptr);
    EXPECT_EQ(infos[1]->pImports->pNext->ImportIndex, 1u);
    if (frameCount == 3) {
      EXPECT_EQ(infos[2]->ResourceDataCount, 1u);
      ASSERT_NE(infos[2]->pResourceData, nullptr);
      EXPECT_EQ(infos[2]->pResourceData->BindIndex, mHandles[2].GetBindIndex());
    }
    // Two hooks registered this data, so two references remain, even with a frame count of 2,
    // where the second record is in no frame's list.
    EXPECT_EQ(mData.refs, 2);  // one per record; the temporaries gave theirs back
    EXPECT_EQ(mFace->GetRefCount(), 3);  // ours, the font record's and the resource data's
  }
  // Releases the job and content so that the counts can be checked at rest: no reference to the
  // data, and only the fixture's own to the face. SetUp then rebuilds the state for the TearDown
  // the framework runs after the test.
  TearDown();
  EXPECT_EQ(mData.refs, 0);
  EXPECT_EQ(mFace->GetRefCount(), 1);
  SetUp();
}
