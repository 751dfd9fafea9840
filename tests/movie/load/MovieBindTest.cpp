/*
 * Tests how a movie's frames are bound: imports resolved, fonts and other resources created into
 * the movie's bind table, and the state published to waiting threads. Most tests play the load job
 * by hand through TestMovie: registrations are collected, EndFrame publishes them as one frame,
 * and Bind consumes that frame, so state can be checked between steps. The last group writes small
 * SWF files to a temporary directory and runs them through a real MovieLoader instead. Order
 * matters in the hand-driven tests: registry states go in before the state bundle is made, and a
 * library is bound before an importer resolves against it.
 */
#include "movie/load/MovieDef.h"

#include "kernel/MessageIds.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/StateRegistry.h"
#include "tests/movie/load/TestFontFaces.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// A face whose name, glyph count and shape flag are set by the test, so font matching runs without
// font data. The name pointer is kept and not copied, so it must outlive the face; the tests pass
// string literals.
class TestFace : public LoaderFontFace {
 public:
  TestFace(const char* name, UInt32 flags, UInt32 glyphs, bool shapes = false, bool supportsStyle = true)
      : LoaderFontFace(flags), mpName(name), mGlyphs(glyphs), mShapes(shapes), mSupportsStyle(supportsStyle) {}
  const char* GetName() const override { return mpName; }
  UInt32 GetGlyphCount() const override { return mGlyphs; }
  bool HasGlyphShapes() const override { return mShapes; }
  // With supportsStyle false the face refuses every style, even the one in its own flags. The
  // NoBold face depends on this: it is flagged bold, so the name and style search finds it, yet it
  // reports that it cannot serve bold.
  bool SupportsStyle(UInt32 styleFlags) const override {
    return mSupportsStyle && LoaderFontFace::SupportsStyle(styleFlags);
  }

 private:
  const char* mpName;
  UInt32 mGlyphs;
  bool mShapes;
  bool mSupportsStyle;
};

// The smallest character that can sit in a bind table. Tests tell one from another by address, so
// it carries nothing but a type code.
class TestChar : public CharacterDef {
 public:
  explicit TestChar(UInt32 typeCode = kResourceType_SpriteDef) : mTypeCode(typeCode) {}
  UInt32 GetResourceTypeCode() const override { return mTypeCode; }
  UInt32 GetCharacterType() const override { return kCharacterType_Sprite; }

 private:
  UInt32 mTypeCode;
};

// Resource data that says what its creation does.
struct CreatorData {
  int Refs = 0;
  // Counts attempts, failed ones included, so 0 proves that binding never got as far as this
  // record.
  int Calls = 0;
  bool Fail = false;
  // Independent of Fail: with both set, one call cancels the binding and also reports failure.
  bool CancelOnCall = false;
};

// Keeps no state of its own. All behaviour comes from the CreatorData passed with each record, so
// a single instance serves every record of a test.
class TestCreator : public ResourceCreator {
 public:
  // References are only counted here; reaching zero frees nothing, because the fixture owns the
  // data.
  void AddRefData(void* data) const override { ++static_cast<CreatorData*>(data)->Refs; }
  void ReleaseData(void* data) const override { --static_cast<CreatorData*>(data)->Refs; }
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                      Heap*) const override {
    CreatorData* d = static_cast<CreatorData*>(data);
    ++d->Calls;
    if (d->CancelOnCall) context.pBindData->SetCancel();
    // Returns before out is written, so the record's index ends up without a resource.
    if (d->Fail) return false;
    out->pResource = Ptr<ResourceBase>::Adopt(new TestChar);
    return true;
  }
};

// Stores a copy of each report in call order, so the numbers can be checked after binding has
// moved on.
class ProgressRecorder : public ProgressListener {
 public:
  void OnFrameBound(const BindProgress& progress) override { Bound.push_back(progress); }
  void OnTag(const TagReport&, UInt32) override {}
  std::vector<BindProgress> Bound;
};

// Takes the place of the font texture step and notes what it was handed. The font pointers are not
// counted, so compare them only while the movie that made the fonts is alive.
class FontTextureRecorder : public FontTextureState {
 public:
  void ProcessFonts(FontResource* const* fonts, UPInt count, State*, MessageLog*, UInt32* packing, Heap*,
                    bool) override {
    for (UPInt i = 0; i < count; ++i) Fonts.push_back(fonts[i]);
    Packing = *packing;
  }
  std::vector<FontResource*> Fonts;
  UInt32 Packing = 0;
};

// A movie data with its definition and bind process, filled the way the
// load job fills it: registrations collect per frame, EndFrame publishes
// the frame's record.
class TestMovie {
 public:
  // Builds the chain in order of dependency: the data first, then the definition made from it,
  // then the bind process made for the definition. The header and file attributes are already in
  // the content when the definition is created.
  TestMovie(const char* url, LoaderStateSet* states, StateRegistryImpl* parentRegistry, UInt32 frameCount,
            UInt32 loadFlags = 0, UInt32 attributes = 0) {
    mData = Ptr<MovieData>::Adopt(MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String(url), nullptr,
                                                    false, 0));
    mContent = mData->GetContent();
    MovieHeaderInfo header;
    header.Version = 8;
    // Shows up again as the bytes bound once all frames are done: a movie whose last frame reports
    // 300 bytes still ends at 1000.
    header.FileLength = 1000;
    // Binding is complete only when this many frames are bound. A movie made with 3 that publishes
    // 1 and then stops loading ends as failed.
    header.FrameCount = frameCount;
    header.FrameRect = Render::RectF(0, 0, 11000, 8000);
    mContent->SetHeaderInfo(header);
    mContent->InitFrameTables();
    mContent->SetFileAttributes(attributes);
    mDef = Ptr<MovieDef>::Adopt(MovieDef::Create(mData.Get(), states->GetLoaderStates(), nullptr, loadFlags,
                                                 parentRegistry, Memory::GetGlobalHeap(), false, 0));
    mProcess = Ptr<MovieBindProcess>::Adopt(new MovieBindProcess(states, mDef.Get(), nullptr));
  }
  // Releases in the reverse order of construction. The process or the definition may already be
  // empty here, when a test has called DropProcess or DropDef.
  ~TestMovie() {
    mProcess.Clear();
    mDef.Clear();
    mData.Clear();
  }

  // Adds an import to the frame being collected and returns its record, so a test can also resolve
  // it by hand. Each symbol pairs the id it gets in this movie with the name the library exports:
  // {5, "sym"} reserves a bind index for id 5 and asks for the export "sym".
  ImportInfo* Import(const char* url, std::initializer_list<std::pair<UInt32, const char*>> symbols) {
    ImportInfo* import = new (mContent->GetTagMemory()->Alloc(sizeof(ImportInfo))) ImportInfo;
    import->SourceURL = url;
    import->ImportIndex = mImportIndex++;
    for (const auto& s : symbols) import->AddSymbol(String(s.second), s.first, mContent->AddResourceBinding(s.first));
    mContent->AppendImport(import);
    // The frame record needs only the first import and a count: two imports in one frame leave the
    // first one here and a count of 2. Data and Font keep their lists the same way.
    if (!mFrameImports) mFrameImports = import;
    ++mFrameImportCount;
    return import;
  }
  // Reserves a bind index for the id and queues a creation record for the current frame. Nothing
  // is created yet: the creator runs when that frame is bound, and the returned index is then what
  // At and BindingAt take.
  UInt32 Data(UInt32 id, const ResourceCreator* creator, void* data) {
    const UInt32 index = mContent->AddResourceBinding(id).GetBindIndex();
    ResourceDataRecord* record =
        static_cast<ResourceDataRecord*>(mContent->GetTagMemory()->Alloc(sizeof(ResourceDataRecord)));
    // Taken on behalf of the record, which keeps the raw data pointer.
    creator->AddRefData(data);
    *record = ResourceDataRecord{creator, data, index, nullptr};
    mContent->AppendResourceDataRecord(record);
    if (!mFrameData) mFrameData = record;
    ++mFrameDataCount;
    return index;
  }
  // A font as DefineFont registers it: resource data for the font creator
  // and a font record at the same index.
  UInt32 Font(UInt32 id, LoaderFontFace* face) {
    const UInt32 index = Data(id, FontCreator::Get(), face);
    FontRecord* record = static_cast<FontRecord*>(mContent->GetTagMemory()->Alloc(sizeof(FontRecord)));
    // The font record points to the face as well, so it takes a reference of its own beside the
    // one Data has the creator add.
    face->AddRef();
    *record = FontRecord{id, face, index, nullptr};
    mContent->AppendFontRecord(record);
    if (!mFrameFonts) mFrameFonts = record;
    ++mFrameFontCount;
    return index;
  }
  // Registers a finished resource directly, without a creator or a frame record, so it does not
  // depend on any frame being bound.
  void Char(UInt32 id, ResourceBase* resource) { mContent->AddResource(id, resource); }
  // The id must already be registered through Char, Data or Font. Otherwise the assertion leaves
  // this function before the export is added, while the calling test carries on with a recorded
  // failure.
  void Export(const char* name, UInt32 id) {
    ResourceHandle handle;
    ASSERT_TRUE(mContent->GetResourceHandle(id, &handle));
    mContent->AddExport(String(name), handle, id);
  }
  // Closes the current frame: moves the collected list heads and counts into one record, clears
  // them and publishes the record. After one Import, one Data and one Font the counts are 1
  // import, 1 font and 2 resource data records, because Font also goes through Data. Pass final
  // with the last frame.
  void EndFrame(UInt32 bytesLoaded, bool final = false) {
    FrameBindInfo* info = static_cast<FrameBindInfo*>(mContent->GetTagMemory()->Alloc(sizeof(FrameBindInfo)));
    // Clears the fields that are not assigned below, so that none holds leftover memory when the
    // record is published.
    std::memset(info, 0, sizeof(FrameBindInfo));
    info->FrameIndex = mContent->GetLoadingFrame();
    info->BytesLoaded = bytesLoaded;
    info->ImportCount = mFrameImportCount;
    info->FontCount = mFrameFontCount;
    info->ResourceDataCount = mFrameDataCount;
    info->pImports = mFrameImports;
    info->pFonts = mFrameFonts;
    info->pResourceData = mFrameData;
    // Without this reset the next EndFrame would publish this frame's records a second time.
    mFrameImports = nullptr;
    mFrameFonts = nullptr;
    mFrameData = nullptr;
    mFrameImportCount = mFrameFontCount = mFrameDataCount = 0;
    mContent->AddFrameBindInfo(info, final);
    // Wakes a bind process that waits on another thread. It comes after AddFrameBindInfo so that
    // the woken thread finds the new frame.
    mContent->GetLoadSync()->NotifyAll();
  }
  // Advances the binding by at most one frame. The result is the plain state; the FirstFrame and
  // AllFrames flags appear only in GetStateWord.
  UInt32 Bind() { return mProcess->BindNextFrame(); }
  // Everything the movie defines in one frame, bound.
  void BindAll() {
    // Needs a movie made with a frame count of 1; with a higher count this one frame is not the
    // whole movie and Done is not reached.
    EndFrame(500, true);
    EXPECT_EQ(Bind(), kBindState_Done);
  }

  MovieDef* Def() const { return mDef.Get(); }
  MovieBindData* BindData() const { return mDef->GetBindData(); }
  MovieDataContent* Content() const { return mContent; }
  MovieBindProcess* Process() const { return mProcess.Get(); }
  void DropProcess() { mProcess.Clear(); }
  void DropDef() { mDef.Clear(); }
  // Returns a borrowed pointer. The local copy drops its reference on return, so the resource
  // stays valid only while the table or another owner holds it. Null means the index has no
  // resource.
  ResourceBase* At(UInt32 index) {
    ResourceBindData data;
    BindData()->GetBindTable()->GetResourceData(&data, index);
    return data.pResource.Get();
  }
  // Gives the bind table that belongs to the resource at the index. For a resource this movie
  // created, that is the movie's own table.
  ResourceBindTable* BindingAt(UInt32 index) {
    ResourceBindData data;
    BindData()->GetBindTable()->GetResourceData(&data, index);
    return data.pBinding;
  }

 private:
  Ptr<MovieData> mData;
  // Borrowed from mData, so it must not be used once mData is cleared.
  MovieDataContent* mContent = nullptr;
  Ptr<MovieDef> mDef;
  Ptr<MovieBindProcess> mProcess;
  // Runs on across frames, unlike the counts below, because an import is numbered within the whole
  // movie and not within its frame.
  UInt32 mImportIndex = 0;
  // This and the next two are the first records of the frame being collected, null while it has
  // none of that kind.
  ImportInfo* mFrameImports = nullptr;
  FontRecord* mFrameFonts = nullptr;
  ResourceDataRecord* mFrameData = nullptr;
  UInt32 mFrameImportCount = 0, mFrameFontCount = 0, mFrameDataCount = 0;
};

// Runs bindings without a MovieLoader: the state bundle is built from the registry alone. An
// import that needs a file therefore fails the binding, and tests resolve imports by calling the
// bind data directly.
class BindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    mRegistry->SetLog(&mLog);
    // Supplies the faces of placeholder fonts: ImportPlaceholderFonts is handed this reader
    // through the bundle's GetFontTagReader.
    mRegistry->SetState(kStateId_FontTagReader,
                        Ptr<Ambrel::Test::NameFaceReader>::Adopt(new Ambrel::Test::NameFaceReader).Get());
    MakeStates();
  }
  // The bundle takes the registry's states when it is made.
  void MakeStates() {
    // A test that adds a registry state, such as a progress listener, must call this again before
    // it makes a movie, because each TestMovie is built with the bundle current at that time.
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, nullptr, mRegistry.Get(), nullptr, nullptr));
  }
  // The fixture owns the movie. Each one is held by its own pointer, so the result stays valid
  // while later calls grow the vector.
  TestMovie* Movie(const char* url, UInt32 frames, UInt32 loadFlags = 0, UInt32 attributes = 0) {
    mMovies.emplace_back(new TestMovie(url, mStates.Get(), mRegistry.Get(), frames, loadFlags, attributes));
    return mMovies.back().get();
  }
  // Popping from the back destroys the newest movie first, an order that clearing the vector would
  // not promise. It works because tests make a library before its importer: with lib then main,
  // main goes first. The state bundle and the registry follow once no movie is left.
  void TearDown() override {
    // Importers first: they hold what they import.
    while (!mMovies.empty()) mMovies.pop_back();
    mStates.Clear();
    mRegistry.Clear();
  }
  // Matches the id and the whole text exactly. Returning a count lets a test require that a
  // message came once and not merely that it came. Ids and Texts are read in parallel, one entry
  // of each per message.
  int CountLogged(UInt32 id, const std::string& text) const {
    int n = 0;
    for (size_t i = 0; i < mLog.Texts.size(); ++i)
      if (mLog.Ids[i] == id && mLog.Texts[i] == text) ++n;
    return n;
  }
  // GoogleTest's ASSERT macros need a function that returns void, so a null resource is recorded
  // as a failure and passed on as null for the caller to check.
  static LoaderFontFace* FaceOf(ResourceBase* resource) {
    EXPECT_NE(resource, nullptr);
    if (!resource) return nullptr;
    EXPECT_EQ(resource->GetResourceTypeCode(), kResourceType_Font);
    return static_cast<FontResource*>(resource)->GetFontFace();
  }

  // Resource data lives until the movies that hold it are gone.
  CreatorData* NewData(bool fail = false, bool cancelOnCall = false) {
    // Each item is allocated on its own because creation records keep its raw address, which must
    // not move when the vector grows.
    mCreatorData.emplace_back(new CreatorData);
    mCreatorData.back()->Fail = fail;
    mCreatorData.back()->CancelOnCall = cancelOnCall;
    return mCreatorData.back().get();
  }

  RecordingLog mLog;
  TestCreator mCreator;
  std::vector<std::unique_ptr<CreatorData>> mCreatorData;
  Ptr<StateRegistryImpl> mRegistry;
  Ptr<LoaderStateSet> mStates;
  std::vector<std::unique_ptr<TestMovie>> mMovies;
};

// Bind states

TEST_F(BindTest, StateMovesThroughFirstFrameToAllFramesBound) {
  Ptr<ProgressRecorder> progress = Ptr<ProgressRecorder>::Adopt(new ProgressRecorder);
  mRegistry->SetState(kStateId_ProgressListener, progress.Get());
  MakeStates();
  TestMovie* m = Movie("dir/main.swf", 2);
  MovieBindData* bind = m->BindData();
  EXPECT_EQ(bind->GetStateWord(), kBindState_NotStarted);

  m->EndFrame(100);
  EXPECT_EQ(m->Bind(), kBindState_Binding);
  // The state word combines the current state with flags that stay set. Going from Binding to Done
  // below replaces the state, while FirstFrame remains and AllFrames joins it.
  EXPECT_EQ(bind->GetStateWord(), kBindState_Binding | kBindState_FirstFrame);
  EXPECT_EQ(bind->GetBoundFrames(), 1u);
  EXPECT_EQ(bind->GetBytesBound(), 100u);
  EXPECT_EQ(m->Def()->GetLoadingFrame(), 1u);
  // The table must stay open here, as the second frame may still add resources; it is frozen when
  // binding ends.
  EXPECT_FALSE(bind->GetBindTable()->IsFrozen());

  m->EndFrame(300, true);
  EXPECT_EQ(m->Bind(), kBindState_Done);
  EXPECT_EQ(bind->GetStateWord(), kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames);
  EXPECT_EQ(bind->GetBytesBound(), 1000u);  // the file length once all frames are bound
  EXPECT_TRUE(bind->GetBindTable()->IsFrozen());
  // Binding again after the end changes nothing: the answer is still Done, the count stays at 2,
  // and the check for two progress reports shows that no third one was sent.
  EXPECT_EQ(m->Bind(), kBindState_Done);
  EXPECT_EQ(bind->GetBoundFrames(), 2u);

  ASSERT_EQ(progress->Bound.size(), 2u);
  EXPECT_EQ(progress->Bound[0].BoundFrames, 1u);
  EXPECT_EQ(progress->Bound[0].BytesBound, 100u);
  EXPECT_EQ(progress->Bound[1].BoundFrames, 2u);
  EXPECT_EQ(progress->Bound[1].FrameCount, 2u);
  EXPECT_STREQ(progress->Bound[1].FileURL.ToCStr(), "dir/main.swf");
}

TEST_F(BindTest, WaitForFirstFrameReturnsWhileBindingGoesOn) {
  TestMovie* m = Movie("main.swf", 3);
  MovieBindData* bind = m->BindData();
  // -1 means the waiter has not returned, 1 that the first frame was reached, 0 that the wait gave
  // up.
  std::atomic<int> answer{-1};
  std::thread waiter([&] { answer = bind->WaitForState(kBindState_FirstFrame) ? 1 : 0; });
  // Gives the waiter time to start waiting. A slow start cannot break the test, since no frame is
  // published yet and the answer is -1 either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(answer.load(), -1);
  m->EndFrame(10);
  EXPECT_EQ(m->Bind(), kBindState_Binding);
  waiter.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(bind->GetState(), kBindState_Binding);
}

TEST_F(BindTest, SeparateProcessBindsFramesAsTheyArePublished) {
  TestMovie* m = Movie("main.swf", 2);
  // Once the movie drops its own reference below, this is the last one, so clearing it in the
  // worker destroys the process there. The binding gets a separate reference because it is read
  // after that.
  Ptr<MovieBindProcess> process = m->Process();
  Ptr<MovieBindData> bind = m->BindData();
  m->DropProcess();
  std::thread worker([&] {
    process->Execute();
    process.Clear();  // its end sets the binding's done flag
  });
  m->EndFrame(10);
  EXPECT_TRUE(bind->WaitForState(kBindState_FirstFrame));
  m->EndFrame(20, true);
  EXPECT_TRUE(bind->WaitForState(kBindState_AllFrames));
  m->Def()->WaitForLoadFinish(false);
  // The waits above can return while the worker is still finishing. Only after the join has the
  // process surely been destroyed, so only then may the done flag be checked.
  worker.join();
  EXPECT_EQ(bind->GetStateWord(), kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames);
  EXPECT_TRUE(bind->GetLoadSync()->IsDone());
}

TEST_F(BindTest, WaitingProcessEndsCanceled) {
  struct Case {
    const char* name;
    bool dropDefinition;  // else the load is canceled
  };
  for (const Case& c : {Case{"definition released", true}, Case{"load canceled", false}}) {
    SCOPED_TRACE(c.name);
    TestMovie* m = Movie("main.swf", 2);
    m->EndFrame(10);
    Ptr<MovieBindProcess> process = m->Process();
    Ptr<MovieBindData> bind = m->BindData();
    std::thread worker([&] { process->Execute(); });
    // Frame 1 has to be bound before the cancel, so that the final state word can show that
    // canceling keeps the FirstFrame flag.
    EXPECT_TRUE(bind->WaitForState(kBindState_FirstFrame));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it wait for frame 2
    if (c.dropDefinition) {
      // The test still holds the process and the bind data, so this shows that neither reference
      // stands in for the definition: its release alone ends the binding.
      m->DropDef();
    } else {
      // The test sends no notification of its own. The waiting process has to notice the new load
      // state, or the join below would never return.
      m->Content()->SetLoadState(kLoadState_Canceled);
    }
    worker.join();
    EXPECT_EQ(bind->GetStateWord(), kBindState_Canceled | kBindState_FirstFrame);
    // An ended process lets go of its bind data, so the later BindNextFrame has to answer Canceled
    // without it.
    EXPECT_EQ(process->GetBindData(), nullptr);
    EXPECT_TRUE(bind->GetLoadSync()->IsDone());
    EXPECT_EQ(process->BindNextFrame(), kBindState_Canceled);
  }
}

TEST_F(BindTest, FramesRunningOutBeforeTheHeadersCountFailTheBinding) {
  // Whether the load ended or failed, the frames bound so far stay bound.
  for (UInt32 loadState : {UInt32(kLoadState_Loaded), UInt32(kLoadState_Failed)}) {
    SCOPED_TRACE(loadState);
    TestMovie* m = Movie("main.swf", 3);
    m->EndFrame(10);
    EXPECT_EQ(m->Bind(), kBindState_Binding);
    // The header promises 3 frames and only 1 was published. Either end of loading means no more
    // will come, so the next Bind has to fail instead of waiting for frame 2.
    m->Content()->SetLoadState(loadState);
    EXPECT_EQ(m->Bind(), UInt32(kBindState_Failed));
    EXPECT_EQ(m->BindData()->GetStateWord(), UInt32(kBindState_Failed | kBindState_FirstFrame));
    EXPECT_EQ(m->BindData()->GetBoundFrames(), 1u);
    EXPECT_TRUE(m->BindData()->GetLoadSync()->IsDone());
    // Failure freezes the table as completion does.
    EXPECT_TRUE(m->BindData()->GetBindTable()->IsFrozen());
  }
}

TEST_F(BindTest, ProcessDestroyedUnfinishedCancelsTheBinding) {
  TestMovie* m = Movie("main.swf", 2);
  m->EndFrame(10);
  EXPECT_EQ(m->Bind(), kBindState_Binding);
  // Drops the last reference to a process that is still in the Binding state, with one of two
  // frames bound.
  m->DropProcess();
  EXPECT_EQ(m->BindData()->GetStateWord(), kBindState_Canceled | kBindState_FirstFrame);
  // Must return false although the flag was never set: nothing is left that could bind frame 2,
  // and a waiter would otherwise hang.
  EXPECT_FALSE(m->BindData()->WaitForState(kBindState_AllFrames));
  EXPECT_TRUE(m->BindData()->GetLoadSync()->IsDone());
}

// Resources

TEST_F(BindTest, ResourcesAreCreatedIntoTheirIndicesWithThisBinding) {
  TestMovie* m = Movie("main.swf", 1);
  CreatorData* failed = NewData(true);
  const UInt32 a = m->Data(10, &mCreator, NewData());
  const UInt32 b = m->Data(11, &mCreator, failed);
  m->EndFrame(10, true);
  // A creator that fails does not fail the binding. Its index stays empty, the other resource is
  // made and the movie still ends as Done.
  EXPECT_EQ(m->Bind(), kBindState_Done);
  ASSERT_NE(m->At(a), nullptr);
  EXPECT_EQ(m->BindingAt(a), m->BindData()->GetBindTable());
  EXPECT_EQ(m->At(b), nullptr);
  EXPECT_EQ(failed->Calls, 1);

  CharacterLookup found;
  EXPECT_TRUE(m->Def()->LookupCharacter(10, &found));
  EXPECT_EQ(found.pResource, m->At(a));
  EXPECT_EQ(found.pDefiningMovieDef, m->Def());
}

TEST_F(BindTest, CancelMetAtResourceCreationEndsCanceled) {
  TestMovie* m = Movie("main.swf", 2);
  CreatorData* second = NewData();
  // The first record both cancels and fails, which checks that the outcome is Canceled and not an
  // ordinary failed resource.
  m->Data(10, &mCreator, NewData(true, true));
  m->Data(11, &mCreator, second);
  m->EndFrame(10);
  Ptr<MovieBindData> bind = m->BindData();
  EXPECT_EQ(m->Bind(), kBindState_Canceled);
  // The cancel takes effect between the records of a frame, so the second creator is not called.
  EXPECT_EQ(second->Calls, 0);
  // No FirstFrame flag, because the only frame begun was not finished.
  EXPECT_EQ(bind->GetStateWord(), kBindState_Canceled);
  EXPECT_EQ(m->Process()->GetBindData(), nullptr);
  EXPECT_TRUE(bind->GetLoadSync()->IsDone());
}

TEST_F(BindTest, FontsOfAFrameGoToTheFontTextureStep) {
  Ptr<FontTextureRecorder> textures = Ptr<FontTextureRecorder>::Adopt(new FontTextureRecorder);
  mRegistry->SetState(kStateId_FontTextureParams, textures.Get());
  MakeStates();
  TestMovie* m = Movie("main.swf", 1);
  Ptr<LoaderFontFace> face = Ptr<LoaderFontFace>::Adopt(new TestFace("Arial", 0, 10, true));
  const UInt32 index = m->Font(20, face.Get());
  m->EndFrame(10, true);
  EXPECT_EQ(m->Bind(), kBindState_Done);
  ASSERT_EQ(textures->Fonts.size(), 1u);
  // The step must get the very font object that sits in the movie's table, not a second font made
  // from the same face.
  EXPECT_EQ(textures->Fonts[0], m->At(index));
  EXPECT_EQ(textures->Packing, 0x90000u);
}

// Imports without a loader

TEST_F(BindTest, ImportThatCannotLoadFailsAndStopsLaterFrames) {
  TestMovie* m = Movie("main.swf", 2);
  // The import belongs to frame 1 and the resource below to frame 2, so the untouched creator
  // proves that a failed import stops the frames after it.
  m->Import("lib.swf", {{5, "sym"}});
  m->EndFrame(10);
  CreatorData* later = NewData();
  m->Data(11, &mCreator, later);
  m->EndFrame(20, true);
  EXPECT_EQ(m->Bind(), kBindState_Failed);
  // A failed binding stays failed: a second call must not skip the bad frame and go on to the
  // next.
  EXPECT_EQ(m->Bind(), kBindState_Failed);
  EXPECT_EQ(m->BindData()->GetBoundFrames(), 0u);
  EXPECT_EQ(later->Calls, 0);
  // The first frame can no longer be bound, so the wait has to give up with false.
  EXPECT_FALSE(m->BindData()->WaitForState(kBindState_FirstFrame));
}

TEST_F(BindTest, SkipImportsFlagStillCreatesResourcesAndFonts) {
  TestMovie* m = Movie("main.swf", 1, kLoad_SkipImports);
  // The same import fails the binding in the test above; here the load flag makes binding pass
  // over it.
  m->Import("lib.swf", {{5, "sym"}});
  const UInt32 index = m->Data(10, &mCreator, NewData());
  Ptr<LoaderFontFace> face = Ptr<LoaderFontFace>::Adopt(new TestFace("Arial", 0, 0));
  const UInt32 font = m->Font(20, face.Get());
  m->EndFrame(10, true);
  EXPECT_EQ(m->Bind(), kBindState_Done);
  EXPECT_NE(m->At(index), nullptr);
  EXPECT_NE(m->At(font), nullptr);
  // A skipped import leaves no entry at all, unlike a font library import, which adds an empty
  // one.
  EXPECT_EQ(m->BindData()->GetImportedDefCount(), 0u);
}

TEST(FontLibName, SameFileComparesLastComponentsWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The part after the last slash or backslash is compared as a whole, ignoring case. So
  // "fonts/VYXFONTLIB.SWF" matches, while a longer name on either side ("my..." or "....bak") does
  // not. "dir/" has an empty last part and equals "", and null counts as empty.
  const Case cases[] = {
      {"vyxfontlib.swf", kFontLibFileName, true},
      {"fonts/VYXFONTLIB.SWF", kFontLibFileName, true},
      {"c:\\data\\VyxFontLib.Swf", "other/dir/vyxfontlib.swf", true},
      {"vyxfontlib.swf.bak", kFontLibFileName, false},
      {"myvyxfontlib.swf", kFontLibFileName, false},
      {"dir/", "", true},
      {"", "", true},
      {nullptr, "", true},
      {"a", "", false},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    // Building a std::string from null is undefined, so a null name is replaced for the trace.
    // Only the first name is ever null in the table.
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
    EXPECT_EQ(IsSameFileName(c.a, c.b), c.same);
  }
}

TEST_F(BindTest, FontLibraryImportsBecomePlaceholderFonts) {
  struct Case {
    const char* url;
    const char* firstSymbol;
    bool fontLibState;
    const char* fontLibName;  // state 18, or null
    bool placeholders;
  };
  // A matching file name counts only while the font library state is set, as the seventh row
  // shows. Setting another library name adds to the default one: with "lib/MyFonts.swf" both
  // myfonts.swf and vyxfontlib.swf match, whatever their directory. The $IMECandidateListFont row
  // gets placeholders without the state.
  const Case cases[] = {
      {"vyxfontlib.swf", "Sans", true, nullptr, true},
      {"fonts/VYXFONTLIB.SWF", "Sans", true, nullptr, true},
      {"a\\b\\VyxFontLib.Swf", "Sans", true, nullptr, true},
      {"fonts/myfonts.swf", "Sans", true, "lib/MyFonts.swf", true},
      {"fonts/vyxfontlib.swf", "Sans", true, "lib/MyFonts.swf", true},
      {"$imefonts.swf", "$IMECandidateListFont", false, nullptr, true},
      {"vyxfontlib.swf", "Sans", false, nullptr, false},
      {"vyxfontlib.swf.bak", "Sans", true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TestMovie* m = Movie("dir/main.swf", 1);
    Ptr<FontLibState> fontLib = Ptr<FontLibState>::Adopt(new FontLibState);
    Ptr<FontLibNameState> name =
        Ptr<FontLibNameState>::Adopt(new FontLibNameState(String(c.fontLibName ? c.fontLibName : "")));
    // Set on this movie's definition and not in the shared registry, so the cases do not affect
    // each other and the bundle need not be made again.
    if (c.fontLibState) m->Def()->SetState(kStateId_FontLib, fontLib.Get());
    if (c.fontLibName) m->Def()->SetState(kStateId_FontLibName, name.Get());
    m->Import(c.url, {{5, c.firstSymbol}, {6, "Serif"}});
    m->EndFrame(10, true);
    // No loader is installed: a load attempt fails the binding.
    EXPECT_EQ(m->Bind(), c.placeholders ? kBindState_Done : kBindState_Failed);
    if (!c.placeholders) continue;
    ASSERT_EQ(m->BindData()->GetImportedDefCount(), 1u);
    // No movie was loaded, so the entry is empty. It still counts, which keeps the positions of
    // later imports in step with their import indices.
    EXPECT_EQ(m->BindData()->GetImportedDef(0), nullptr);
    CharacterLookup found;
    // Looks up the second symbol, to show that the whole symbol list gets fonts and not just the
    // first name.
    ASSERT_TRUE(m->Def()->LookupCharacter(6, &found));
    LoaderFontFace* face = FaceOf(found.pResource);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->GetName(), "Serif");
    EXPECT_EQ(face->GetFontFlags(), UInt32(FF_NameOnly | FF_HasLayout));
    EXPECT_EQ(static_cast<FontResource*>(found.pResource)->GetBinding(), m->BindData()->GetBindTable());
  }
}

// Import resolution

TEST_F(BindTest, ResolvedImportStoresExportsAndLogsMissingOnes) {
  TestMovie* lib = Movie("lib.swf", 1);
  Ptr<TestChar> sym = Ptr<TestChar>::Adopt(new TestChar);
  lib->Char(3, sym.Get());
  // Exported as "Sym" and imported below as "sym": export names are matched without regard to
  // case.
  lib->Export("Sym", 3);
  lib->BindAll();

  TestMovie* m = Movie("dir/main.swf", 1);
  ImportInfo* import = m->Import("lib.swf", {{5, "sym"}, {6, "nope"}});
  m->EndFrame(10, true);
  // Called directly in place of Bind, which would try to load lib.swf and fail for want of a
  // loader.
  m->BindData()->ResolveImport(import, lib->Def(), mStates.Get(), false);

  CharacterLookup found;
  ASSERT_TRUE(m->Def()->LookupCharacter(5, &found));
  EXPECT_EQ(found.pResource, sym.Get());
  // The lookup names the library as the defining movie, although it was asked of the importer.
  EXPECT_EQ(found.pDefiningMovieDef, lib->Def());
  // A missing export leaves only its own symbol unresolved; id 5 from the same import is still
  // found.
  EXPECT_FALSE(m->Def()->LookupCharacter(6, &found));
  EXPECT_EQ(CountLogged(kMsg_Error, "Import failed - resource 'nope' is not exported from movie 'lib.swf'"), 1);
  EXPECT_TRUE(m->Def()->ImportsMovie(lib->Def()));
  EXPECT_EQ(mStates->GetResourceCount(), 0u);
}

TEST_F(BindTest, ImportSharesGlyphFontsWithNameOnlyFonts) {
  TestMovie* lib = Movie("lib.swf", 1);
  Ptr<LoaderFontFace> libArial = Ptr<LoaderFontFace>::Adopt(new TestFace("Arial", 0, 20, true));
  Ptr<LoaderFontFace> libBold = Ptr<LoaderFontFace>::Adopt(new TestFace("Verdana", FF_Bold, 20, true));
  const UInt32 libArialIndex = lib->Font(1, libArial.Get());
  lib->Font(2, libBold.Get());
  lib->BindAll();

  // Both rounds import the same library definition. Only the URL in the import record differs, and
  // "_Glyphs" in it is what makes the import a glyph file.
  for (const char* url : {"lib.swf", "Lib_Glyphs.swf"}) {
    SCOPED_TRACE(url);
    const bool glyphs = std::strstr(url, "_Glyphs") != nullptr;
    // Fonts of frame 1 are bound before frame 2 imports the library.
    TestMovie* m = Movie("main.swf", 2, kLoad_SkipImports);
    // Three cases in one movie: a font with the library's name but no glyphs, one with that name
    // and its own glyphs, and a plain font whose only namesake in the library is bold.
    Ptr<LoaderFontFace> nameOnly = Ptr<LoaderFontFace>::Adopt(new TestFace("ARIAL", 0, 0));
    Ptr<LoaderFontFace> withGlyphs = Ptr<LoaderFontFace>::Adopt(new TestFace("arial", 0, 5, true));
    Ptr<LoaderFontFace> plain = Ptr<LoaderFontFace>::Adopt(new TestFace("Verdana", 0, 0));
    const UInt32 a = m->Font(10, nameOnly.Get());
    const UInt32 b = m->Font(11, withGlyphs.Get());
    const UInt32 c = m->Font(12, plain.Get());
    m->EndFrame(10);
    EXPECT_EQ(m->Bind(), kBindState_Binding);
    // The import lists no symbols, so any sharing comes from matching font names and styles, not
    // from exports.
    ImportInfo* import = m->Import(url, {});
    m->EndFrame(20, true);
    const UPInt resourcesBefore = mStates->GetResourceCount();
    // Has to run before the last Bind, because finishing the binding freezes the table whose
    // entries are replaced here.
    m->BindData()->ResolveImport(import, lib->Def(), mStates.Get(), false);
    EXPECT_EQ(m->Bind(), kBindState_Done);

    EXPECT_EQ(m->At(a), lib->At(libArialIndex));
    // Fonts with glyphs keep their own unless the import is a glyph file.
    EXPECT_EQ(m->At(b) == lib->At(libArialIndex), glyphs);
    // A bold font does not serve a plain one.
    EXPECT_EQ(FaceOf(m->At(c)), plain.Get());
    EXPECT_EQ(mStates->GetResourceCount(), resourcesBefore + (glyphs ? 1 : 0));
  }
}

// Font creation

TEST_F(BindTest, FontCreatorMarksNameOnlyFacesWithoutAMatch) {
  struct Case {
    const char* name;
    bool shapes;
    bool nameOnly;
  };
  // Only a face that has a name and no shapes gets the name-only flag. "Arial" without shapes is
  // marked, "Arial" with shapes is not, and an empty name stays unmarked even without shapes.
  for (const Case& c : {Case{"Arial", false, true}, Case{"Arial", true, false}, Case{"", false, false}}) {
    SCOPED_TRACE(std::string(c.name) + (c.shapes ? " with shapes" : ""));
    TestMovie* m = Movie("main.swf", 1);
    Ptr<LoaderFontFace> face = Ptr<LoaderFontFace>::Adopt(new TestFace(c.name, 0, c.shapes ? 3 : 0, c.shapes));
    const UInt32 index = m->Font(10, face.Get());
    m->BindAll();
    EXPECT_EQ(FaceOf(m->At(index)), face.Get());
    EXPECT_EQ((face->GetFontFlags() & FF_NameOnly) != 0, c.nameOnly);
    EXPECT_EQ(static_cast<FontResource*>(m->At(index))->GetBinding(), m->BindData()->GetBindTable());
  }
}

TEST_F(BindTest, FontCreatorUsesImportedFontOfSameNameAndStyle) {
  struct Case {
    const char* ownName;
    UInt32 ownFlags;
    const char* libName;
    UInt32 libFlags;
    UInt32 libGlyphs;
    bool shared;
  };
  const UInt32 bold = FF_Bold, s100 = FF_CodePage_Ansi;
  // Names match without case and the bold flag must be equal on both sides. The code page flag
  // works one way: a font that has it may use a library font without it, but a font without it may
  // not use a library font that has it.
  const Case cases[] = {
      {"arial", 0, "Arial", 0, 10, true},
      {"Arial", bold, "Arial", bold, 10, true},
      {"Arial", bold, "Arial", 0, 10, false},  // bold does not match plain
      {"Arial", 0, "Arial", bold, 10, false},
      {"Arial", s100, "Arial", s100, 10, true},
      {"Arial", 0, "Arial", s100, 10, false},
      {"Arial", s100, "Arial", 0, 10, true},  // extra bits count only when the candidate has them
      {"Arial", 0, "Arial", 0, 0, false},     // candidates need glyphs
      {"Arial", 0, "Times", 0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ownName) + " " + std::to_string(c.ownFlags) + " / " + c.libName + " " +
                 std::to_string(c.libFlags));
    TestMovie* lib = Movie("lib.swf", 1);
    Ptr<LoaderFontFace> libFace = Ptr<LoaderFontFace>::Adopt(new TestFace(c.libName, c.libFlags, c.libGlyphs, true));
    const UInt32 libIndex = lib->Font(1, libFace.Get());
    lib->BindAll();
    TestMovie* m = Movie("main.swf", 1);
    // Puts the library in the list of imported definitions without an import record. It must be
    // there before BindAll, since the creator looks for a match while the font resource is being
    // made.
    ASSERT_TRUE(m->BindData()->AppendImportedDef(lib->Def()));
    // The own face has no glyphs or shapes, so it is marked name-only when no match is found. That
    // makes the flag below a second sign of whether the font was shared.
    Ptr<LoaderFontFace> own = Ptr<LoaderFontFace>::Adopt(new TestFace(c.ownName, c.ownFlags, 0));
    const UInt32 index = m->Font(10, own.Get());
    m->BindAll();
    EXPECT_EQ(m->At(index) == lib->At(libIndex), c.shared);
    // A shared font leaves the own face as it was.
    EXPECT_EQ((own->GetFontFlags() & FF_NameOnly) == 0, c.shared);
  }
}

// Font lookup

class FontLookupTest : public BindTest {
 protected:
  void SetUp() override {
    BindTest::SetUp();
    mLib = Movie("lib.swf", 1);
    mLibFont = Ptr<LoaderFontFace>::Adopt(new TestFace("LibFont", 0, 10, true));
    mLib->Font(1, mLibFont.Get());
    mLib->Export("LibFont", 1);
    mLib->BindAll();

    // With the skip flag Bind passes over the two imports, which are resolved by hand below;
    // without it Bind would fail for want of a loader.
    mMain = Movie("dir/main.swf", 1, kLoad_SkipImports);
    Ptr<FontLibState> fontLib = Ptr<FontLibState>::Adopt(new FontLibState);
    mMain->Def()->SetState(kStateId_FontLib, fontLib.Get());
    // The ids follow this order: Own 10, Holder 11, NoBold 12, Inner 13. The export below refers
    // to 13, so a face added before Inner would shift it.
    for (LoaderFontFace* face : {mOwn.Get(), mHolder.Get(), mNoBold.Get(), mInner.Get()}) mMain->Font(mNextId++, face);
    // The export name differs from the face name "Inner", so a lookup of "outer" can succeed only
    // through the exports.
    mMain->Export("Outer", 13);
    mLibImport = mMain->Import("libs/lib.swf", {{20, "LibFont"}});
    mFontLibImport = mMain->Import("dir/VYXFONTLIB.SWF", {{21, "FontLibFont"}});
    // Imports resolve before the frame's fonts are made, as in binding.
    mMain->EndFrame(10, true);
    MovieBindData* bind = mMain->BindData();
    bind->ResolveImport(mLibImport, mLib->Def(), mStates.Get(), false);
    // The URL names the font library, and no movie stands behind this import: its font is made
    // from the symbol name alone.
    bind->ImportPlaceholderFonts(mFontLibImport, mStates->GetFontTagReader());
    EXPECT_EQ(mMain->Bind(), kBindState_Done);
  }

  TestMovie* mLib = nullptr;
  TestMovie* mMain = nullptr;
  Ptr<LoaderFontFace> mLibFont;
  // These faces are initialised in place so that they exist before SetUp registers them.
  Ptr<LoaderFontFace> mOwn = Ptr<LoaderFontFace>::Adopt(new TestFace("Own", 0, 10, true));
  Ptr<LoaderFontFace> mHolder = Ptr<LoaderFontFace>::Adopt(new TestFace("Holder", 0, 0));
  Ptr<LoaderFontFace> mNoBold = Ptr<LoaderFontFace>::Adopt(new TestFace("NoBold", FF_Bold, 10, true, false));
  Ptr<LoaderFontFace> mInner = Ptr<LoaderFontFace>::Adopt(new TestFace("Inner", 0, 10, true));
  ImportInfo* mLibImport = nullptr;
  ImportInfo* mFontLibImport = nullptr;
  UInt32 mNextId = 10;
};

TEST_F(FontLookupTest, CodesTellWhereTheFontWasFound) {
  struct Case {
    const char* name;
    UInt32 style;
    UInt32 code;
    const char* face;  // null: no font
    const char* importURL;
  };
  const UInt32 bold = FF_Bold;
  // One row for each place a lookup can end. NoBold and the bold "Own" row show the difference in
  // style handling: NoBold carries the bold flag but refuses the style, so it is returned with a
  // code that says so, while "Own" is plain and gives no font at all.
  const Case cases[] = {
      {"own", 0, FontLookupResult::kOwn, "Own", ""},
      {"Holder", 0, FontLookupResult::kOwnPlaceholder, "Holder", ""},
      {"NoBold", bold, FontLookupResult::kOwnNoStyle, "NoBold", ""},
      {"libfont", 0, FontLookupResult::kImported, "LibFont", "libs/lib.swf"},
      {"FontLibFont", 0, FontLookupResult::kFontLib, "FontLibFont", "dir/VYXFONTLIB.SWF"},
      {"outer", 0, FontLookupResult::kExported, "Inner", ""},
      {"Own", bold, FontLookupResult::kNotFound, nullptr, ""},  // plain face, bold wanted
      {"Missing", 0, FontLookupResult::kNotFound, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.style));
    FontLookupResult result;
    FontResource* font = mMain->Def()->GetFontResource(c.name, c.style, &result);
    EXPECT_EQ(result.Code, c.code);
    EXPECT_STREQ(result.ImportURL.ToCStr(), c.importURL);
    // The record is optional and changes nothing.
    EXPECT_EQ(mMain->Def()->GetFontResource(c.name, c.style, nullptr), font);
    if (!c.face) {
      EXPECT_EQ(font, nullptr);
      continue;
    }
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->GetFontFace()->GetName(), c.face);
    if (c.code == FontLookupResult::kImported || c.code == FontLookupResult::kFontLib || c.code == 0) {
      // Searched libraries are listed under the URL written in the import, "libs/lib.swf", not
      // under the library's own URL, "lib.swf".
      EXPECT_TRUE(result.SearchedURLs.Get(String("libs/lib.swf")));
    }
  }
}

TEST_F(FontLookupTest, ActionScript3MoviesAskTheirImportedDefinitions) {
  // Both rounds use the same setup; only the file attribute differs, so it alone decides whether
  // imported definitions are asked.
  for (UInt32 attributes : {0u, kFileAttr_AS3}) {
    SCOPED_TRACE(attributes);
    TestMovie* m = Movie("as.swf", 1, kLoad_SkipImports, attributes);
    m->Import("lib.swf", {});
    m->BindAll();
    // The import above names no symbols, so nothing in this movie mentions the font. It can be
    // found only by passing the question on to this definition.
    ASSERT_TRUE(m->BindData()->AppendImportedDef(mLib->Def()));
    FontLookupResult result;
    FontResource* font = m->Def()->GetFontResource("LIBFONT", 0, &result);
    if (attributes) {
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(font->GetFontFace(), mLibFont.Get());
      EXPECT_EQ(result.Code, FontLookupResult::kOwn);  // as the imported movie reports it
    } else {
      EXPECT_EQ(font, nullptr);
      EXPECT_EQ(result.Code, FontLookupResult::kNotFound);
    }
  }
}

// Imports through the loader

using Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

using Test::Concat;
using Test::ShowFrame;
using Test::End;
using Test::FileAttributes;
// Appends the symbol count and then each id with its name to whatever the body already holds: {{5,
// "Own"}} adds a 16-bit 1, a 16-bit 5 and the string. The body is taken by value, so the caller's
// writer is unchanged.
Bytes Symbols(SwfWriter body, std::initializer_list<std::pair<uint32_t, const char*>> symbols) {
  body.U16(uint32_t(symbols.size()));
  for (const auto& s : symbols) body.U16(s.first).String(s.second);
  return body.GetBytes();
}
// The URL goes before the symbol list. The ids are the ones the symbols get in the importing
// movie, whereas in ExportTag they are ids the movie has already defined.
Bytes ImportTag(const char* url, std::initializer_list<std::pair<uint32_t, const char*>> symbols) {
  return SwfWriter().Tag(57, Symbols(SwfWriter().String(url), symbols)).GetBytes();
}
Bytes ExportTag(std::initializer_list<std::pair<uint32_t, const char*>> symbols) {
  return SwfWriter().Tag(56, Symbols(SwfWriter(), symbols)).GetBytes();
}
// The frames argument goes into the header, and a binding completes only when that many frames
// arrive, so it should equal the number of ShowFrame tags in the body.
Bytes Swf(const Bytes& body, uint16_t frames = 1) { return SwfWriter::File("FWS", 10, body, 0, 0x1800, frames); }

// Code 2 stands for a shape definition: an empty shape under the id read.
void TestShapeLoader(MovieLoadJob* job, const TagInfo&) {
  // The id is the whole payload, matching the single 16-bit value that ShapeTag writes.
  const UInt32 id = job->GetStream()->ReadU16();
  Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new (job->GetHeap()) ShapeCharacterDef(nullptr));
  shape->SetId(id);
  // Registers the shape at once, so an export tag later in the file can refer to its id.
  job->GetContent()->AddResource(id, shape.Get());
}
Bytes ShapeTag(uint32_t id) { return SwfWriter().Tag(2, SwfWriter().U16(id)).GetBytes(); }

// Loads real files through a MovieLoader, so tags are parsed, imports are opened from disk and
// binding is driven by the loader. The tag loader table is shared beyond this fixture, which is
// why it is saved and put back around each test.
class ImportLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.IsValid());
    mDir = mTemp.GetPath();
    // The copy has to be taken before the test shape loader is registered, or TearDown would
    // restore the changed table.
    mSavedTable = *GetTagLoaderTable();
    RegisterTagLoader(2, TestShapeLoader);
    mLoader = new MovieLoader();
    ASSERT_TRUE(mLoader->IsValid());
    ASSERT_TRUE(mLoader->SetLog(&mLog));
  }
  void TearDown() override {
    // The loader goes first, so it no longer exists when the table is put back.
    delete mLoader;
    *GetTagLoaderTable() = mSavedTable;
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = mTemp.Write(name, bytes.data(), bytes.size());
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }
  // Hands the caller the reference that CreateMovie returns. The result is empty when loading
  // gives no movie, so tests check it before use.
  Ptr<MovieDef> Load(const std::string& path, UInt32 flags = 0) {
    return Ptr<MovieDef>::Adopt(mLoader->CreateMovie(path.c_str(), flags, 0, true));
  }
  int CountLogged(UInt32 id, const std::string& text) const {
    int n = 0;
    for (size_t i = 0; i < mLog.Texts.size(); ++i)
      if (mLog.Ids[i] == id && mLog.Texts[i] == text) ++n;
    return n;
  }

  Ambrel::Test::TempDir mTemp{"vyx_bind"};
  std::string mDir;
  TagLoaderTable mSavedTable;
  RecordingLog mLog;
  MovieLoader* mLoader = nullptr;
};

// Stands in for a timeline: it tells the command which movie it plays, so that an import index can
// be turned into a definition, and records in order the definitions whose init actions are run.
class InitRecorder : public TimelineTarget {
 public:
  explicit InitRecorder(MovieDef* own) : mpOwn(own) {}
  MovieDef* GetTimelineMovieDef() override { return mpOwn; }
  void RunInitActions(MovieDef* def) override { Ran.push_back(def); }
  std::vector<MovieDef*> Ran;

 private:
  MovieDef* mpOwn;
};

TEST_F(ImportLoadTest, SelfImportWarnsAndKeepsLaterImportIndices) {
  std::string lib = Write("lib.swf", Swf(Concat({ShapeTag(7), ExportTag({{7, "Box"}}), ShowFrame(), End()})));
  // Import 0 is the file itself and import 1 is the library, so any slip in numbering after the
  // self import would show in the second one.
  std::string self = Write("self.swf", Swf(Concat({ShapeTag(1), ExportTag({{1, "Own"}}),
                                                   ImportTag("self.swf", {{5, "Own"}}),
                                                   ImportTag("lib.swf", {{6, "Box"}}), ShowFrame(), End()})));
  Ptr<MovieDef> def = Load(self, kLoad_Inline);
  ASSERT_TRUE(def);
  EXPECT_EQ(CountLogged(kMsg_Warning, "Self recursive import detected in 'self.swf'"), 1);
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Done));

  // The self import resolves against the movie's own exports.
  CharacterLookup own, box;
  ASSERT_TRUE(def->LookupCharacter(5, &own));
  EXPECT_EQ(own.pDefiningMovieDef, def.Get());
  ResourceHandle handle;
  ASSERT_TRUE(def->GetContent()->GetResourceHandle(1, &handle));
  // Id 5, imported from the movie itself, and id 1, which it defines and exports as "Own", must be
  // one and the same resource.
  EXPECT_EQ(own.pResource, handle.GetResource());
  ASSERT_TRUE(def->LookupCharacter(6, &box));
  EXPECT_STREQ(box.pDefiningMovieDef->GetFileURL(), lib.c_str());

  // Each import keeps its index: the self import holds an empty entry.
  MovieBindData* bind = def->GetBindData();
  ASSERT_EQ(bind->GetImportedDefCount(), 2u);
  EXPECT_EQ(bind->GetImportedDef(0), nullptr);
  MovieDef* second = bind->GetImportedDef(1);
  EXPECT_EQ(second, box.pDefiningMovieDef);
  // GetImportedDef returns a counted reference, which the caller must release. The check is needed
  // because the comparison above records a failure for null but does not stop the test.
  if (second) second->Release();
  EXPECT_FALSE(def->ImportsMovie(def.Get()));

  InitRecorder target(def.Get());
  // Index 0 is the empty entry of the self import and must run nothing; index 1 runs the library's
  // actions. The recorder therefore ends with exactly one definition.
  ImportInitActionsCommand(0).Execute(&target);
  ImportInitActionsCommand(1).Execute(&target);
  EXPECT_EQ(target.Ran, std::vector<MovieDef*>{box.pDefiningMovieDef});
}

TEST_F(ImportLoadTest, MissingImportFailsTheBindingAfterTheFramesBefore) {
  // The first frame is empty, the second holds the import that cannot be found, and the header
  // count of 3 matches the three ShowFrame tags.
  std::string main = Write("main.swf", Swf(Concat({ShowFrame(), ImportTag("missing.swf", {{5, "X"}}), ShowFrame(),
                                                   ShowFrame(), End()}),
                                           3));
  Ptr<MovieDef> def = Load(main);  // no task manager: loads inline
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetBindData()->GetStateWord(), UInt32(kBindState_Failed | kBindState_FirstFrame));
  EXPECT_EQ(def->GetLoadingFrame(), 1u);
  // Reading the file and binding it are counted apart: all 3 frames are read although binding
  // stopped after the first.
  EXPECT_EQ(def->GetContent()->GetLoadingFrame(), 3u);
  // Waiting for the whole binding gives nothing.
  EXPECT_FALSE(Load(main, kLoad_Inline));
}

TEST_F(ImportLoadTest, ActionScriptVersionsMustMatch) {
  Write("lib.swf", Swf(Concat({ShapeTag(7), ExportTag({{7, "Box"}}), ShowFrame(), End()})));
  std::string main =
      Write("main.swf", Swf(Concat({FileAttributes(kFileAttr_AS3), ImportTag("lib.swf", {{3, "Box"}}), ShowFrame(),
                                    End()})));
  // Loaded without the inline flag so that the failed movie is still returned and its state can be
  // read; waiting for the whole binding would give nothing, as the test above shows.
  Ptr<MovieDef> def = Load(main);
  ASSERT_TRUE(def);
  EXPECT_EQ(CountLogged(kMsg_Error, "ActionScript version mismatched between main and import 'lib.swf' files"), 1);
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Failed));
  // The mismatched library was found on disk, but it must not be added to the imported
  // definitions.
  EXPECT_EQ(def->GetBindData()->GetImportedDefCount(), 0u);
}

TEST_F(ImportLoadTest, ExportsAndResourcesAreFoundThroughImportChains) {
  Write("deep.swf", Swf(Concat({ShapeTag(9), ExportTag({{9, "Deep"}}), ShowFrame(), End()})));
  // The library uses "Deep" itself but does not export it, so an importer of the library cannot
  // find that name among the library's own exports.
  std::string lib = Write("lib.swf", Swf(Concat({ImportTag("deep.swf", {{2, "Deep"}}), ShapeTag(7),
                                                 ExportTag({{7, "Box"}}), ShowFrame(), End()})));
  std::string main = Write("main.swf", Swf(Concat({ImportTag("lib.swf", {{3, "Box"}}), ShowFrame(), End()})));
  Ptr<MovieDef> def = Load(main, kLoad_Inline);
  ASSERT_TRUE(def);
  ResourceBindData out;
  // Neither main nor lib exports this name, so the search has to follow main's import to lib and
  // lib's import to deep. The lower case also checks that case is ignored along the way.
  ASSERT_TRUE(def->GetExportedResource(&out, "deep", nullptr));
  CharacterLookup box;
  ASSERT_TRUE(def->LookupCharacter(3, &box));
  ASSERT_NE(box.pDefiningMovieDef, nullptr);
  MovieDef* libDef = box.pDefiningMovieDef;
  EXPECT_STREQ(libDef->GetFileURL(), lib.c_str());
  // The deep export comes through lib's own import.
  MovieDef* deepDef = libDef->GetBindData()->GetImportedDef(0);
  ASSERT_NE(deepDef, nullptr);
  // The result must carry the table of the movie that defines the resource, two steps away, and
  // not that of main or lib.
  EXPECT_EQ(out.pBinding, deepDef->GetBindData()->GetBindTable());
  EXPECT_EQ(out.pBinding->GetOwner(), deepDef);
  deepDef->Release();

  struct Visitor : public ImportedMovieVisitor {
    // Copies the URL into a string, so the check below does not depend on how long the pointer
    // stays valid.
    void Visit(MovieDef*, MovieDef*, const char* url) override { URLs.push_back(url); }
    std::vector<std::string> URLs;
  } movies;
  def->VisitImportedMovies(&movies);
  // Only direct imports are visited, so deep.swf is absent. The URL is the one written in the
  // import tag, not the full path that GetFileURL gives.
  EXPECT_EQ(movies.URLs, std::vector<std::string>{"lib.swf"});
}

}  // namespace
