// Whole loads through MovieLoader: files on disk, the resource library,
// worker threads, imports and the font library.
#include "kernel/MemoryFile.h"
#include "kernel/Thread.h"
#include "movie/load/FontResource.h"
#include "tests/movie/load/TestFontFaces.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace Ambrel {
namespace Vyx {
namespace {

using Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

using Test::Concat;
using Test::ShowFrame;
using Test::End;
using Test::FileAttributes;

// A tag no loader reads, of size bytes.
Bytes Padding(size_t size) { return SwfWriter().Tag(200, Bytes(size, 0x5A), true).GetBytes(); }

// One entry of an import or export tag. Name is not copied, so it must outlive the call that
// builds the tag; string literals do.
struct Symbol {
  uint32_t Id;
  const char* Name;
};

// The body is the URL, a 16-bit count, then an id and a name for each symbol. The id is the one
// the importing movie will use, not the one in the exporting movie. An empty list still makes an
// import of the file, which the recursion test relies on.
Bytes ImportTag(const char* url, std::initializer_list<Symbol> symbols) {
  SwfWriter body;
  body.String(url).U16(uint32_t(symbols.size()));
  for (const Symbol& s : symbols) body.U16(s.Id).String(s.Name);
  return SwfWriter().Tag(57, body).GetBytes();
}

// Same layout as the import tag without the URL; here the id is the exporting movie's own.
Bytes ExportTag(std::initializer_list<Symbol> symbols) {
  SwfWriter body;
  body.U16(uint32_t(symbols.size()));
  for (const Symbol& s : symbols) body.U16(s.Id).String(s.Name);
  return SwfWriter().Tag(56, body).GetBytes();
}

// Code 2 stands for a shape definition: registers an empty shape under
// the id it reads, at the top level only.
constexpr uint32_t kTestShapeTag = 2;
void TestShapeLoader(MovieLoadJob* job, const TagInfo&) {
  const UInt32 id = job->GetStream()->ReadU16();
  if (job->GetTimelineIndex() != MovieLoadJob::kTimeline_Main) return;
  Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new (job->GetHeap()) ShapeCharacterDef(nullptr));
  shape->SetId(id);
  job->GetContent()->AddResource(id, shape.Get());
}
// The body holds just the 16-bit id that TestShapeLoader reads.
Bytes ShapeTag(uint32_t id) { return SwfWriter().Tag(kTestShapeTag, SwfWriter().U16(id)).GetBytes(); }

Bytes ExporterTag() {
  return SwfWriter().Tag(1000, SwfWriter().U16(0x109).U16(7).StringWithLength("a").StringWithLength("b")).GetBytes();
}

// The frame count goes into the header apart from the body, so a caller with more than one
// ShowFrame has to pass the matching number.
Bytes Swf(const Bytes& body, uint16_t frames = 1) { return SwfWriter::File("FWS", 10, body, 0, 0x1800, frames); }

// Opens files through the default opener and counts opens per path. A
// gated path's reads past the gate offset block until Release.
class CountingOpener : public FileOpener {
 public:
  // The count goes up before the open is tried, so a failed open counts as well. Tests can
  // therefore take 0 as proof that the loader never asked for the path. The lock covers only the
  // map, since the open itself may be slow and may come from several threads.
  FileObject* OpenFile(const char* path, SInt32 flags, SInt32 mode) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      ++mOpens[path];
    }
    // The whole gated file is copied into memory at once, so afterwards the gate alone decides
    // when its bytes reach the loader.
    if (mGatePath == path) {
      FILE* f = std::fopen(path, "rb");
      if (!f) return FileOpener::OpenFile(path, flags, mode);
      std::vector<UInt8> data;
      int c;
      while ((c = std::fgetc(f)) != EOF) data.push_back(UInt8(c));
      std::fclose(f);
      // The buffer comes from Memory::Alloc because the file object is created with kAdoptData and
      // takes it over; the vector's own storage could not be handed on like that.
      void* copy = Memory::Alloc(data.size());
      std::memcpy(copy, data.data(), data.size());
      return new GatedFile(this, String(path), copy, data.size());
    }
    return FileOpener::OpenFile(path, flags, mode);
  }
  // A path that was never opened answers 0.
  int Opens(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpens[path];
  }
  // Call this before the load starts: OpenFile and Read look at both values without taking the
  // lock. There is one gate, so a second call replaces the first path.
  void Gate(const std::string& path, SInt32 offset) {
    mGatePath = path;
    mGateOffset = offset;
  }
  // Opens the gate for good, as nothing sets mReleased back. notify_all is needed because more
  // than one reader may be waiting.
  void Release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mReleased = true;
    mCond.notify_all();
  }

 private:
  class GatedFile : public MemoryFileObject {
   public:
    GatedFile(CountingOpener* owner, const String& path, void* data, UPInt size)
        : MemoryFileObject(path, data, size, kAdoptData), mpOwner(owner) {}
    // The start of the read decides, not its end: with the gate at 512, a read that starts at 0
    // passes even if it runs beyond 512, and the next one from there waits. The wait tests
    // mReleased itself, so a read that comes after Release goes straight through.
    SInt32 Read(void* buffer, SInt32 count) override {
      if (Tell() >= mpOwner->mGateOffset) {
        std::unique_lock<std::mutex> lock(mpOwner->mMutex);
        mpOwner->mCond.wait(lock, [this] { return mpOwner->mReleased; });
      }
      return MemoryFileObject::Read(buffer, count);
    }

   private:
    // A plain pointer, so the opener must outlive the files it hands out.
    CountingOpener* mpOwner;
  };

  std::mutex mMutex;
  std::condition_variable mCond;
  std::map<std::string, int> mOpens;
  std::string mGatePath;
  SInt32 mGateOffset = 0x7FFFFFFF;
  bool mReleased = false;
};

// Gives each test its own folder, log, opener and loader. Loads run inline until the test calls
// UseTaskManager; after that they go to worker threads, which TearDown has to stop before it takes
// the rest apart.
class MovieLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.IsValid());
    mDir = mTemp.GetPath();
    // The tag loader table is shared by all loaders in the process. The copy has to be taken
    // before the test tag is registered, or TearDown would put the test loader back into the
    // table.
    mSavedTable = *GetTagLoaderTable();
    RegisterTagLoader(kTestShapeTag, TestShapeLoader);
    mpOpener = Ptr<CountingOpener>::Adopt(new CountingOpener);
    mpLoader = new MovieLoader(mpOpener.Get(), nullptr);
    ASSERT_TRUE(mpLoader->IsValid());
    ASSERT_TRUE(mpLoader->SetLog(&mLog));
  }
  void TearDown() override {
    // The order matters: worker tasks end first, so that none still uses the loader when it is
    // deleted. The opener goes after the loader that was built on it.
    if (mpTasks) {
      EXPECT_TRUE(mpTasks->Shutdown(10000));
    }
    delete mpLoader;
    mpTasks = nullptr;
    mpOpener = nullptr;
    // Threads may still look up tag loaders, so they have to end before the table is written back.
    EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
    *GetTagLoaderTable() = mSavedTable;
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = mTemp.Write(name, bytes.data(), bytes.size());
    EXPECT_FALSE(path.empty()) << name;
    return path;
  }
  // Has to come before the first Load of a test, since a load started without a task manager is
  // done inline.
  void UseTaskManager() {
    mpTasks = Ptr<TaskManager>::Adopt(TaskManager::Create());
    ASSERT_TRUE(mpLoader->SetState(kStateId_TaskManager, mpTasks.Get()));
  }
  // CreateMovie returns a reference that the caller owns; Adopt takes it over without adding
  // another. A failed load gives an empty Ptr.
  Ptr<MovieDef> Load(const std::string& path, UInt32 flags = 0) {
    return Ptr<MovieDef>::Adopt(mpLoader->CreateMovie(path.c_str(), flags, 0, true));
  }
  // The whole message has to match, so a test that uses this also fixes the paths and punctuation
  // in the text.
  bool Logged(const std::string& text) {
    for (const std::string& t : mLog.Texts)
      if (t == text) return true;
    return false;
  }
  // Matches only the beginning of a message, for texts whose end varies.
  bool LoggedPrefix(const std::string& prefix) {
    for (const std::string& t : mLog.Texts)
      if (t.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  // Declared first and so destroyed last, after the members that may still refer to files in the
  // folder.
  Ambrel::Test::TempDir mTemp{"vyx_loader"};
  std::string mDir;
  TagLoaderTable mSavedTable;
  RecordingLog mLog;
  Ptr<CountingOpener> mpOpener;
  Ptr<TaskManager> mpTasks;
  MovieLoader* mpLoader = nullptr;
};

TEST_F(MovieLoaderTest, InlineLoadEndsLoadedAndBound) {
  std::string path = Write("a.swf", Swf(Concat({ShowFrame(), ShowFrame(), ShowFrame(), End()}), 3));
  Ptr<MovieDef> def = Load(path, kLoad_Inline);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetContent()->GetLoadState(), UInt32(kLoadState_Loaded));
  // The loading frame is a count, not an index: three ShowFrame tags give 3. It is checked on the
  // content, which holds the loaded data, and on the definition, which reports how far binding has
  // come.
  EXPECT_EQ(def->GetContent()->GetLoadingFrame(), 3u);
  EXPECT_EQ(def->GetLoadingFrame(), 3u);
  EXPECT_EQ(def->GetBindData()->GetStateWord(),
            UInt32(kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames));
  EXPECT_EQ(def->GetFrameCount(), 3u);
  EXPECT_EQ(def->GetWidth(), 550u);
  EXPECT_EQ(def->GetHeight(), 400u);
  EXPECT_STREQ(def->GetFileURL(), path.c_str());
}

TEST_F(MovieLoaderTest, WithoutTaskManagerEveryFlagLoadsInline) {
  std::string path = Write("a.swf", Swf(Concat({ShowFrame(), ShowFrame(), End()}), 2));
  // def is released at the end of each turn, so the next flag starts from a new load instead of
  // getting the previous definition back.
  for (UInt32 flags : {0u, UInt32(kLoad_Inline), UInt32(kLoad_WaitFirstFrame), UInt32(kLoad_SeparateBind)}) {
    SCOPED_TRACE(flags);
    Ptr<MovieDef> def = Load(path, flags);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetContent()->GetLoadState(), UInt32(kLoadState_Loaded));
    EXPECT_EQ(def->GetLoadingFrame(), 2u);
  }
}

TEST_F(MovieLoaderTest, WithTaskManagerCreateMovieReturnsBeforeTheFirstFrame) {
  UseTaskManager();
  // The 3000 bytes of padding put the first ShowFrame well behind the gate at 512, so the job
  // cannot finish a frame before Release.
  std::string path = Write("big.swf", Swf(Concat({Padding(3000), ShowFrame(), Padding(100), ShowFrame(), End()}), 2));
  mpOpener->Gate(path, 512);
  Ptr<MovieDef> def = Load(path, 0);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetContent()->GetLoadingFrame(), 0u);
  EXPECT_EQ(def->GetContent()->GetLoadState(), UInt32(kLoadState_Loading));

  // Atomic because this thread reads it while the waiter may be writing it.
  std::atomic<bool> woke(false);
  std::thread waiter([&] {
    // The argument is a frame index while GetLoadingFrame is a count, so waiting for frame 0 ends
    // once the count is at least 1.
    def->WaitForFrame(0);
    woke = true;
  });
  // The pause only gives the waiter time to return too early. A slow machine cannot make the check
  // fail, as the gate holds the first frame back however long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(woke.load());
  mpOpener->Release();
  waiter.join();
  // Only "at least 1" is certain here, because the job runs on and may have reached the second
  // frame already.
  EXPECT_GE(def->GetContent()->GetLoadingFrame(), 1u);
  def->WaitForLoadFinish(false);
  EXPECT_EQ(def->GetContent()->GetLoadState(), UInt32(kLoadState_Loaded));
  EXPECT_EQ(def->GetContent()->GetLoadingFrame(), 2u);
  EXPECT_EQ(def->GetBindData()->GetStateWord(),
            UInt32(kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames));
  EXPECT_EQ(mpOpener->Opens(path), 1);
}

TEST_F(MovieLoaderTest, OneFileGivesOneDefinitionAndOneOpen) {
  std::string path = Write("a.swf", Swf(Concat({ShowFrame(), End()})));
  Ptr<MovieDef> first = Load(path, kLoad_WaitFirstFrame);
  Ptr<MovieDef> second = Load(path, kLoad_WaitFirstFrame);
  ASSERT_TRUE(first);
  // first is still held during the second call, so the library can answer with the same object.
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(mpOpener->Opens(path), 1);
}

TEST_F(MovieLoaderTest, ConcurrentCallsShareOneLoad) {
  UseTaskManager();
  std::string path = Write("a.swf", Swf(Concat({Padding(3000), ShowFrame(), End()})));
  mpOpener->Gate(path, 512);
  // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
  // needed.
  MovieDef* results[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { results[i] = mpLoader->CreateMovie(path.c_str(), kLoad_WaitFirstFrame, 0, true); });
  // Gives the four calls time to meet while the load is still held at the gate. A thread that
  // starts late has to get the same definition too.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  mpOpener->Release();
  for (std::thread& t : threads) t.join();
  ASSERT_NE(results[0], nullptr);
  for (MovieDef* d : results) EXPECT_EQ(d, results[0]);
  EXPECT_EQ(mpOpener->Opens(path), 1);
  // Every call returned its own reference to the one definition, so four releases are due although
  // there is a single object.
  for (MovieDef* d : results) d->Release();
}

TEST_F(MovieLoaderTest, CanceledLoadGivesWaitersNullAndALaterLookupReloads) {
  UseTaskManager();
  // The job blocks reading the second padding tag's header, past the
  // cancel check of that tag; it sees the cancel at the next one.
  std::string path = Write("a.swf", Swf(Concat({Padding(3000), Padding(3000), ShowFrame(), End()})));
  mpOpener->Gate(path, 512);
  Ptr<MovieDef> def = Load(path, 0);
  ASSERT_TRUE(def);
  // A value that is neither null nor a real definition: if the waiter never stored its result, the
  // check for null below would fail instead of passing by chance.
  MovieDef* waited = reinterpret_cast<MovieDef*>(1);
  std::thread waiter([&] { waited = mpLoader->CreateMovie(path.c_str(), kLoad_WaitFirstFrame, 0, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The cancel has to be set while the job is still blocked. After Release it could come too late,
  // with the short file already loaded to the end.
  def->GetContent()->RequestCancel();
  mpOpener->Release();
  waiter.join();
  EXPECT_EQ(waited, nullptr);
  def->WaitForLoadFinish(false);
  EXPECT_EQ(def->GetContent()->GetLoadState(), UInt32(kLoadState_Canceled));
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Canceled));
  // Gives up this test's hold on the canceled definition before the path is looked up again.
  def = nullptr;

  Ptr<MovieDef> again = Load(path, kLoad_WaitFirstFrame);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetContent()->GetLoadingFrame(), 1u);
  // One open for the canceled load and one for the new one; the waiter joined the first load and
  // opened nothing itself.
  EXPECT_EQ(mpOpener->Opens(path), 2);
}

TEST_F(MovieLoaderTest, FailuresLogTheirMessagesAndGiveNull) {
  std::string cws = Write("c.swf", SwfWriter::File("CWS", 10, Concat({ShowFrame(), End()})));
  std::string text = Write("t.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
  // The upper-case extension is enough to have the file taken for a TGA image, but an image is no
  // movie, so the message is the same as for plain text.
  std::string tga = Write("pic.TGA", Bytes{0, 0, 2, 0, 0, 0});
  const std::string missing = mDir + "/missing.swf";
  struct Case {
    std::string Path;
    UInt32 Flags;
    std::string Message;
  } cases[] = {
      {cws, kLoad_OwnFormatOnly, "Failed loading SWF file \"" + cws + "\" - VYX file format expected"},
      {text, 0, "Unknown file format at URL \"" + text + "\""},
      {tga, 0, "Unknown file format at URL \"" + tga + "\""},
      {missing, 0, "Loader failed to open '" + missing + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // Each case must find its own message, not one left by the case before.
    mLog.Texts.clear();
    EXPECT_FALSE(Load(c.Path, c.Flags));
    EXPECT_TRUE(Logged(c.Message));
  }
  // The compressed file itself loads without the own-format flag.
  Ptr<MovieDef> def = Load(cws, kLoad_Inline);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetHeaderFlags() & kHeader_Compressed, kHeader_Compressed);
}

// Most formats are told by their first bytes. TGA is told by the file name, in any letter case and
// only as the last extension: "x.Tga" counts, "x.tga.bak" does not. Two bytes are too few to
// recognise even a right beginning.
TEST_F(MovieLoaderTest, DetectsFileFormats) {
  struct Case {
    Bytes Data;
    const char* Name;
    UInt32 Code;
  } cases[] = {
      {{'F', 'W', 'S', 10}, "a", kFileType_SWF},       {{'C', 'W', 'S', 10}, "a", kFileType_SWF},
      {{'V', 'Y', 'X', 10}, "a", kFileType_VYX},       {{'C', 'Y', 'X', 10}, "a", kFileType_VYX},
      {{0xFF, 0xD8, 0, 0}, "a", kFileType_JPEG},       {{0x89, 'P', 'N', 'G'}, "a", kFileType_PNG},
      {{'G', 'I', 'F', '8'}, "a", kFileType_GIF},      {{'G', 'X', 'T', 0}, "a", kFileType_GXT},
      {{'D', 'D', 'S', ' '}, "a", kFileType_DDS},      {{'Z', 'W', 'S', 10}, "a", kFileType_Unknown},
      {{1, 2, 3, 4}, "x.Tga", kFileType_TGA},          {{1, 2, 3, 4}, "x.tga.bak", kFileType_Unknown},
      {{'F', 'W'}, "a", kFileType_Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String(c.Name), c.Data.data(), c.Data.size()));
    EXPECT_EQ(MovieLoaderImpl::DetectFileFormat(f.Get()), c.Code);
    // Detection has to leave the file at its start, because whoever reads the movie next begins
    // from the current position.
    EXPECT_EQ(f->Tell(), 0);
  }
  // The PVR letters stand at offset 44, not at the front, so this case needs a longer buffer than
  // the four bytes used above.
  Bytes pvr(52, 0);
  pvr[0] = '4';
  pvr[44] = 'P';
  pvr[45] = 'V';
  pvr[46] = 'R';
  Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String("p"), pvr.data(), pvr.size()));
  EXPECT_EQ(MovieLoaderImpl::DetectFileFormat(f.Get()), UInt32(kFileType_PVR));
  // No file at all gives None, which differs from Unknown, the answer for a file that matches no
  // format.
  EXPECT_EQ(MovieLoaderImpl::DetectFileFormat(nullptr), UInt32(kFileType_None));
}

TEST_F(MovieLoaderTest, RecognisesProtocolImages) {
  struct Case {
    const char* Url;
    bool Answer;
    bool IsImg;
    bool SPrefix;
  } cases[] = {
      {"img://pic", true, true, false},   {"IMG://pic", true, true, false}, {"simg://pic", true, true, true},
      {"imgps://pic", true, false, false}, {"simgps://p", true, false, true}, {"img://", false, false, false},
      {"http://pic", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    // Both flags start as the opposite of what is expected, so the check passes only if the call
    // really sets them. For a refused URL they are not looked at.
    bool img = !c.IsImg, s = !c.SPrefix;
    EXPECT_EQ(MovieLoaderImpl::IsProtocolImage(c.Url, &img, &s), c.Answer);
    if (c.Answer) {
      EXPECT_EQ(img, c.IsImg);
      EXPECT_EQ(s, c.SPrefix);
    }
  }
}

// The two movies import each other. With flags 0 the caller still gets a definition, whose bind
// state tells of the failure; with kLoad_WaitFirstFrame the same failure turns into null.
TEST_F(MovieLoaderTest, RecursiveImportIsRefusedWithTheImportStack) {
  std::string a = Write("a.swf", Swf(Concat({ImportTag("b.swf", {}), ShowFrame(), End()})));
  std::string b = Write("b.swf", Swf(Concat({ImportTag("a.swf", {}), ShowFrame(), End()})));
  Ptr<MovieDef> def = Load(a, 0);
  ASSERT_TRUE(def);
  // The stack lists full paths from the outermost movie inwards and ends with the repeated one: a,
  // b, a.
  EXPECT_TRUE(Logged("Recursive import detected. Import stack:\n" + a + "\n" + b + "\n" + a));
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Failed));
  EXPECT_FALSE(Load(a, kLoad_WaitFirstFrame));
}

TEST_F(MovieLoaderTest, ImportResolvesExportsAndReportsMissingOnes) {
  // The shape has id 7 in the library and is known there as "Box"; the importing movie binds that
  // name to its own id 3.
  std::string lib = Write("lib.swf", Swf(Concat({ShapeTag(7), ExportTag({{7, "Box"}}), ShowFrame(), End()})));
  std::string main = Write(
      "main.swf", Swf(Concat({ImportTag("lib.swf", {{3, "Box"}, {4, "Ghost"}}), ShowFrame(), End()})));
  Ptr<MovieDef> def = Load(main, kLoad_WaitFirstFrame);
  ASSERT_TRUE(def);
  // A missing export is logged but does not fail the bind, which still ends as Done below. Only
  // the symbol itself stays empty.
  EXPECT_TRUE(Logged("Import failed - resource 'Ghost' is not exported from movie 'lib.swf'"));
  CharacterLookup found;
  ASSERT_TRUE(def->LookupCharacter(3, &found));
  ASSERT_NE(found.pDefinition, nullptr);
  EXPECT_EQ(found.pDefinition->GetResourceTypeCode(), UInt32(kResourceType_ShapeDef));
  // The lookup names the movie that defines the character, so the URL is that of the library and
  // not of main.swf.
  EXPECT_STREQ(found.pDefiningMovieDef->GetFileURL(), lib.c_str());
  CharacterLookup ghost;
  def->LookupCharacter(4, &ghost);
  EXPECT_EQ(ghost.pResource, nullptr);
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Done));
}

TEST_F(MovieLoaderTest, OwnFormatImportTriesTheOwnExtensionFirst) {
  // Only lib.vyx exports "Box". Whether id 3 resolves therefore shows which of the two libraries
  // was used, in addition to the open counts.
  Write("lib.vyx", SwfWriter::File("VYX", 10, Concat({ExporterTag(), ShapeTag(7), ExportTag({{7, "Box"}}),
                                                      ShowFrame(), End()})));
  std::string libSwf = Write("lib.swf", Swf(Concat({ShowFrame(), End()})));
  std::string own = Write("own.vyx", SwfWriter::File("VYX", 10, Concat({ExporterTag(), ImportTag("lib.swf", {{3, "Box"}}),
                                                                        ShowFrame(), End()})));
  std::string plain = Write("plain.swf", Swf(Concat({ImportTag("lib.swf", {{3, "Box"}}), ShowFrame(), End()})));

  Ptr<MovieDef> ownDef = Load(own, kLoad_WaitFirstFrame);
  ASSERT_TRUE(ownDef);
  EXPECT_EQ(mpOpener->Opens(mDir + "/lib.vyx"), 1);
  EXPECT_EQ(mpOpener->Opens(libSwf), 0);
  CharacterLookup found;
  EXPECT_TRUE(ownDef->LookupCharacter(3, &found) && found.pDefinition);

  // This importer is an FWS file, so the URL is taken as written: lib.swf is opened for the first
  // time, and the count for lib.vyx stays at 1.
  Ptr<MovieDef> plainDef = Load(plain, kLoad_WaitFirstFrame);
  ASSERT_TRUE(plainDef);
  EXPECT_EQ(mpOpener->Opens(libSwf), 1);
  EXPECT_EQ(mpOpener->Opens(mDir + "/lib.vyx"), 1);
  // lib.swf exports nothing.
  EXPECT_TRUE(Logged("Import failed - resource 'Box' is not exported from movie 'lib.swf'"));
}

TEST_F(MovieLoaderTest, FontLibraryImportsBecomePlaceholderFonts) {
  Ptr<FontLibState> fontLib = Ptr<FontLibState>::Adopt(new FontLibState);
  ASSERT_TRUE(mpLoader->SetState(kStateId_FontLib, fontLib.Get()));
  Ptr<Ambrel::Test::NameFaceReader> reader = Ptr<Ambrel::Test::NameFaceReader>::Adopt(new Ambrel::Test::NameFaceReader);
  ASSERT_TRUE(mpLoader->SetState(kStateId_FontTagReader, reader.Get()));
  // No such file is written to the folder; the import has to be recognised by its URL and served
  // by the font library state, without any open.
  std::string main = Write("main.swf", Swf(Concat({ImportTag("fonts/VyxFontLib.SWF", {{5, "Arial"}, {6, "Serif"}}),
                                                   ShowFrame(), End()})));
  Ptr<MovieDef> def = Load(main, kLoad_WaitFirstFrame);
  ASSERT_TRUE(def);
  EXPECT_EQ(mpOpener->Opens(mDir + "/fonts/VyxFontLib.SWF"), 0);
  CharacterLookup found;
  ASSERT_TRUE(def->LookupCharacter(5, &found));
  ASSERT_NE(found.pResource, nullptr);
  ASSERT_EQ(found.pResource->GetResourceTypeCode(), UInt32(kResourceType_Font));
  // The cast is valid only because the type code was checked above with ASSERT_EQ, which leaves
  // the test on a mismatch.
  LoaderFontFace* face = static_cast<FontResource*>(found.pResource)->GetFontFace();
  EXPECT_STREQ(face->GetName(), "Arial");
  EXPECT_TRUE(face->GetFontFlags() & FF_NameOnly);
  EXPECT_EQ(def->GetBindData()->GetImportedDefCount(), 1u);
  // The import keeps its place in the list but has no movie behind it, so code that walks the
  // imported definitions must expect null entries.
  EXPECT_EQ(def->GetBindData()->GetImportedDef(0), nullptr);
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Done));
}

// The import URL climbs out of the movie's folder. Opens are counted even when they fail, so the 0
// below shows that the path was refused before the opener was asked, not that the file was
// missing.
TEST_F(MovieLoaderTest, ImportsOutsideTheMovieFolderAreRefused) {
  std::string main = Write("main.swf", Swf(Concat({ImportTag("../outside.swf", {}), ShowFrame(), End()})));
  Ptr<MovieDef> def = Load(main, 0);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Failed));
  EXPECT_EQ(mpOpener->Opens(mDir + "/../outside.swf"), 0);
}

TEST_F(MovieLoaderTest, MemoryMovieLoadsEveryTimeAnew) {
  Bytes bytes = Swf(Concat({ShowFrame(), ShowFrame(), End()}), 2);
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  MovieLoaderImpl* impl = mpLoader->GetLoaderImpl();
  // Loading from memory goes through the implementation class, which needs a state set; this one
  // shares the loader's registry and resource library.
  ASSERT_TRUE(states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));
  Ptr<MovieDef> a = Ptr<MovieDef>::Adopt(
      impl->CreateMovieFromMemory(states.Get(), bytes.data(), bytes.size(), kLoad_Inline, nullptr, 0));
  Ptr<MovieDef> b = Ptr<MovieDef>::Adopt(
      impl->CreateMovieFromMemory(states.Get(), bytes.data(), bytes.size(), kLoad_Inline, nullptr, 0));
  ASSERT_TRUE(a && b);
  // The same bytes give two separate definitions, unlike a file path, where the second call shares
  // the first one's result.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(a->GetLoadingFrame(), 2u);
  // With no path to report, the URL is a made-up name; only its 7-character beginning is fixed.
  EXPECT_EQ(std::string(a->GetFileURL()).compare(0, 7, "*Bytes@"), 0);
  // Null data of size 0 gives no movie rather than an empty one.
  EXPECT_FALSE(impl->CreateMovieFromMemory(states.Get(), nullptr, 0, kLoad_Inline, nullptr, 0));
}

TEST_F(MovieLoaderTest, MovieInfoOfALoadedMovieComesFromItsData) {
  std::string path = Write("a.swf", Swf(Concat({FileAttributes(8), ShowFrame(), ShowFrame(), End()}), 2));
  Ptr<MovieDef> def = Load(path, kLoad_Inline);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetFileAttributes(), 8u);
  MovieInfo info;
  ASSERT_TRUE(mpLoader->GetMovieInfo(path.c_str(), &info, true));
  EXPECT_EQ(info.FrameCount, 2u);
  EXPECT_EQ(info.Width, 550);
  // The count includes the End tag: FileAttributes, two ShowFrame and End make 4.
  EXPECT_EQ(info.TagCount, 4u);
  // The file was not opened again.
  EXPECT_EQ(mpOpener->Opens(path), 1);
  // Once the definition is gone its data cannot answer the query any more, so the next call opens
  // the file again and has to reach the same tag count.
  def = nullptr;
  ASSERT_TRUE(mpLoader->GetMovieInfo(path.c_str(), &info, true));
  EXPECT_EQ(info.TagCount, 4u);
  EXPECT_EQ(mpOpener->Opens(path), 2);
}

// The test code was registered in SetUp. 500 and -1 check that codes far off the usual range,
// negative ones included, get a plain no.
TEST_F(MovieLoaderTest, HasTagLoaderCoversBothTables) {
  EXPECT_TRUE(mpLoader->HasTagLoader(kTestShapeTag));
  EXPECT_FALSE(mpLoader->HasTagLoader(1));
  EXPECT_FALSE(mpLoader->HasTagLoader(500));
  EXPECT_FALSE(mpLoader->HasTagLoader(-1));
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
