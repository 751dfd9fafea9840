// Exports found across definitions (MovieImpl::FindExportedResource) and
// the font resolver of a definition's record (FindDefEntryListener), over
// movie files in a temporary folder that import one another: a.swf
// imports b.swf, which imports c.swf; u.swf imports nothing.
#include "kernel/MemoryFile.h"
#include "kernel/Thread.h"
#include "movie/load/FileOpener.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/TaskManager.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

using Symbols = std::initializer_list<std::pair<uint16_t, const char*>>;

SwfWriter SymbolList(SwfWriter body, Symbols symbols) {
  body.U16(uint32_t(symbols.size()));
  for (const auto& s : symbols) body.U16(s.first).String(s.second);
  return body;
}

// ImportAssets2: url, two reserved bytes, then the symbols.
Bytes ImportTag(const char* url, Symbols symbols) {
  return SwfWriter().Tag(71, SymbolList(SwfWriter().String(url).U8(1).U8(0), symbols)).GetBytes();
}

Bytes ExportTag(Symbols symbols) { return SwfWriter().Tag(56, SymbolList(SwfWriter(), symbols)).GetBytes(); }

// An AS3 movie of one frame of tags.
Bytes OneFrameMovie(std::initializer_list<Bytes> tags) { return MovieFile({Concat(tags)}); }

// The definition that def imports at index (held), or null.
Ptr<MovieDef> ImportedDef(MovieDef* def, UPInt index) {
  MovieBindData* bind = def ? def->GetBindData() : nullptr;
  if (!bind || index >= bind->GetImportedDefCount()) return nullptr;
  return Ptr<MovieDef>::Adopt(bind->GetImportedDef(index));
}

// The resource def defines under id; null when none.
ResourceBase* Character(MovieDef* def, UInt32 id) {
  CharacterLookup lookup;
  return def && def->LookupCharacter(id, &lookup) ? lookup.pResource : nullptr;
}

class MovieExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mDir.IsValid());
    Write("c.swf", OneFrameMovie({SquareShapeTag(1), ExportTag({{1, "COwn"}, {1, "Shared"}})}));
    Write("b.swf", OneFrameMovie({ImportTag("c.swf", {{5, "COwn"}}), SquareShapeTag(2), ExportTag({{2, "BOwn"}})}));
    Write("a.swf", OneFrameMovie({ImportTag("b.swf", {{5, "BOwn"}}), SquareShapeTag(3),
                                  ExportTag({{3, "AOwn"}, {3, "Shared"}})}));
    // Exports a name of a.swf too, but imports none of the others.
    Write("u.swf", OneFrameMovie({SquareShapeTag(4), ExportTag({{4, "AOwn"}, {4, "UOwn"}})}));
    ASSERT_TRUE(mFixture.LoadFileAndPlay(mDir.PathOf("a.swf").c_str(), &mLog)) << LogText();
    mMovie = mFixture.GetMovie();
    mA = mFixture.GetDef();
    mB = ImportedDef(mA, 0);
    mC = ImportedDef(mB.Get(), 0);
    mU = Ptr<MovieDef>::Adopt(mFixture.GetLoader()->CreateMovie(mDir.PathOf("u.swf").c_str(), kLoad_Inline, 0, true));
    ASSERT_TRUE(mB && mC && mU) << LogText();
    ASSERT_TRUE(mA->ImportsMovie(mB.Get()) && mB->ImportsMovie(mC.Get()));
  }
  std::string LogText() const {
    std::string text;
    for (const std::string& line : mLog.Texts) text += line + "\n";
    return text;
  }
  void Write(const char* name, const Bytes& bytes) {
    ASSERT_FALSE(mDir.Write(name, bytes.data(), bytes.size()).empty()) << name;
  }
  // A record of def at the head of the movie's list, in use, with its
  // font resolver, as a container of def attaches it.
  MovieDefRecord* Record(MovieDef* def, bool imported) {
    MovieDefRecord* record = mMovie->CreateDefRecord(def, imported);
    EXPECT_NE(record, nullptr);
    if (!record) return nullptr;
    ++record->UseCount;
    EXPECT_TRUE(mMovie->AttachFontManager(record));
    return record;
  }

  Ambrel::Test::TempDir mDir{"vyx_exports"};
  RecordingLog mLog;
  CheckedMovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
  MovieDef* mA = nullptr;  // the root movie's; the fixture holds it
  Ptr<MovieDef> mB, mC, mU;
};

// FindExportedResource

TEST_F(MovieExportsTest, ExportsAreFoundInTheDefinitionItsImportsAndTheDefinitionsThatImportIt) {
  // Newest first, as containers attach them: [c, b, u, a]. u sits between
  // b and a: it neither imports b nor takes its place in the walk.
  Record(mU.Get(), false);
  Record(mB.Get(), true);
  Record(mC.Get(), true);
  struct Case {
    const char* What;
    MovieDef* Def;
    const char* Name;
    MovieDef* Owner;  // null: not found
    UInt32 Id;
  } cases[] = {
      {"own export", mC.Get(), "COwn", mC.Get(), 1},
      {"own export of a definition that imports nothing", mU.Get(), "AOwn", mU.Get(), 4},
      {"export of an imported definition", mB.Get(), "COwn", mC.Get(), 1},
      {"export two imports down", mA, "COwn", mC.Get(), 1},
      {"imported but not exported: found where it is exported", mA, "BOwn", mB.Get(), 2},
      {"export of the definition that imports def", mB.Get(), "AOwn", mA, 3},
      {"export of the one that imports def", mC.Get(), "BOwn", mB.Get(), 2},
      {"export two steps up, past a record that imports neither", mC.Get(), "AOwn", mA, 3},
      {"own export before an importer's of the same name", mC.Get(), "Shared", mC.Get(), 1},
      {"exported only by a definition that imports none of the chain", mC.Get(), "UOwn", nullptr, 0},
      {"exported by nobody", mC.Get(), "Nobody", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ResourceBindData out;
    const bool found = mMovie->FindExportedResource(c.Def, c.Name, &out);
    EXPECT_EQ(found, c.Owner != nullptr);
    if (!c.Owner) {
      EXPECT_EQ(out.pResource.Get(), nullptr);
      EXPECT_EQ(out.pBinding, nullptr);
      continue;
    }
    ASSERT_NE(Character(c.Owner, c.Id), nullptr);
    EXPECT_EQ(out.pResource.Get(), Character(c.Owner, c.Id));
    ASSERT_NE(out.pBinding, nullptr);
    EXPECT_EQ(out.pBinding->GetOwner(), c.Owner);
  }
}

TEST_F(MovieExportsTest, AnImporterTwoStepsUpIsReachedOnlyThroughTheRecordOfTheOneBetween) {
  // Records [u, a]: a imports b, not c, so from c the walk finds nothing.
  Record(mU.Get(), false);
  ResourceBindData out;
  EXPECT_FALSE(mMovie->FindExportedResource(mC.Get(), "AOwn", &out));
  EXPECT_EQ(out.pResource.Get(), nullptr);
  // With b's record before a's, c's importer b leads on to a.
  Record(mB.Get(), true);
  ASSERT_TRUE(mMovie->FindExportedResource(mC.Get(), "AOwn", &out));
  EXPECT_EQ(out.pResource.Get(), Character(mA, 3));
}

TEST_F(MovieExportsTest, AMissClearsWhatTheOutputHeld) {
  Record(mB.Get(), true);
  ResourceBindData out;
  ASSERT_TRUE(mMovie->FindExportedResource(mC.Get(), "AOwn", &out));
  ASSERT_NE(out.pResource.Get(), nullptr);
  struct Case {
    MovieDef* Def;
    const char* Name;
  } cases[] = {{mC.Get(), "Nobody"}, {mC.Get(), nullptr}, {nullptr, "AOwn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name ? c.Name : "no name");
    ResourceBindData held = out;
    EXPECT_FALSE(mMovie->FindExportedResource(c.Def, c.Name, &held));
    EXPECT_EQ(held.pResource.Get(), nullptr);
    EXPECT_EQ(held.pBinding, nullptr);
  }
}

// FindDefEntryListener

TEST_F(MovieExportsTest, EntryListenerIsTheResolverOfTheDefinitionsOwnRecordBeforeAnImportedOne) {
  MovieDefRecord* own = mMovie->FindDefRecord(mA, false);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->pFontManager, nullptr);
  EXPECT_EQ(mMovie->FindDefEntryListener(mA), own->pFontManager);
  // An imported record of the same definition, now first in the list.
  MovieDefRecord* imported = Record(mA, true);
  ASSERT_NE(imported, nullptr);
  ASSERT_EQ(mMovie->GetFirstDefRecord(), imported);
  ASSERT_NE(imported->pFontManager, own->pFontManager);
  EXPECT_EQ(mMovie->FindDefEntryListener(mA), own->pFontManager);
  // A definition with an imported record only answers that one's.
  MovieDefRecord* b = Record(mB.Get(), true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mMovie->FindDefEntryListener(mB.Get()), b->pFontManager);
}

TEST_F(MovieExportsTest, EntryListenerIsNullWithoutARecord) {
  EXPECT_EQ(mMovie->FindDefEntryListener(mC.Get()), nullptr);
  EXPECT_EQ(mMovie->FindDefEntryListener(nullptr), nullptr);
  // A record without a resolver yet answers none either.
  MovieDefRecord* bare = mMovie->CreateDefRecord(mC.Get(), false);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(mMovie->FindDefEntryListener(mC.Get()), nullptr);
}

// A file whose reads at or past a gate offset wait until the opener opens
// the gate. The bytes belong to the opener.
class GatedFile : public MemoryFileObject {
 public:
  GatedFile(const String& path, const Bytes& bytes, UPInt gate, std::mutex* mutex, std::condition_variable* open,
            const bool* isOpen)
      : MemoryFileObject(path, bytes.data(), bytes.size()), mGate(gate), mpMutex(mutex), mpOpen(open),
        mpIsOpen(isOpen) {}
  SInt32 Read(void* buffer, SInt32 count) override {
    if (UPInt(Tell()) >= mGate) {
      std::unique_lock<std::mutex> lock(*mpMutex);
      mpOpen->wait(lock, [this] { return *mpIsOpen; });
    }
    return MemoryFileObject::Read(buffer, count);
  }

 private:
  UPInt mGate;
  std::mutex* mpMutex;
  std::condition_variable* mpOpen;
  const bool* mpIsOpen;
};

// Opens one path as a gated file of its bytes; other paths as files.
class GatedOpener : public FileOpener {
 public:
  GatedOpener(std::string path, Bytes bytes, UPInt gate)
      : mPath(std::move(path)), mBytes(std::move(bytes)), mGate(gate) {}
  FileObject* OpenFile(const char* path, SInt32 flags, SInt32 mode) override {
    if (mPath != path) return FileOpener::OpenFile(path, flags, mode);
    return new GatedFile(String(path), mBytes, mGate, &mMutex, &mOpenCondition, &mOpen);
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = true;
    mOpenCondition.notify_all();
  }

 private:
  std::string mPath;
  Bytes mBytes;
  UPInt mGate;
  std::mutex mMutex;
  std::condition_variable mOpenCondition;
  bool mOpen = false;
};

TEST_F(MovieExportsTest, EntryListenerAnswersForADefinitionStillLoading) {
  // Two frames; the reads past the first 512 bytes (the stream's first
  // buffer, which holds the first frame) wait for the gate.
  const std::string path = mDir.PathOf("loading.swf");
  const Bytes padding = SwfWriter().Tag(200, Bytes(3000, 0x5A), true).GetBytes();
  const Bytes file = MovieFile({SquareShapeTag(1), padding});
  Ptr<GatedOpener> opener = Ptr<GatedOpener>::Adopt(new GatedOpener(path, file, 512));
  Ptr<TaskManager> tasks = Ptr<TaskManager>::Adopt(TaskManager::Create());
  ASSERT_TRUE(tasks);
  MovieLoader* loader = mFixture.GetLoader();
  ASSERT_TRUE(loader->SetState(kStateId_FileOpener, opener.Get()));
  ASSERT_TRUE(loader->SetState(kStateId_TaskManager, tasks.Get()));

  Ptr<MovieDef> loading = Ptr<MovieDef>::Adopt(loader->CreateMovie(path.c_str(), kLoad_WaitFirstFrame, 0, true));
  ASSERT_TRUE(loading);
  EXPECT_EQ(loading->GetFrameCount(), 2u);
  EXPECT_EQ(loading->GetLoadingFrame(), 1u);
  EXPECT_EQ(loading->GetContent()->GetLoadState(), UInt32(kLoadState_Loading));
  MovieDefRecord* record = Record(loading.Get(), false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->FramesLoaded, 1u);
  EXPECT_NE(record->pFontManager, nullptr);
  EXPECT_EQ(mMovie->FindDefEntryListener(loading.Get()), record->pFontManager);

  opener->Open();
  loading->WaitForLoadFinish(false);
  EXPECT_EQ(loading->GetLoadingFrame(), 2u);
  EXPECT_EQ(mMovie->FindDefEntryListener(loading.Get()), record->pFontManager);
  EXPECT_TRUE(tasks->Shutdown(10000));
  EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
