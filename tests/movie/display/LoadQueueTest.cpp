// The load queue and the movie's whole-file readers: entries polled in
// queue order, cancelled entries, the untrusted-name rule, the ".vyx"
// alternative of movie loads, and the text reader's decoding.
#include "movie/display/LoadQueue.h"

#include "kernel/MemoryFile.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

class TestRequest : public ScriptLoadRequest {
 public:
  explicit TestRequest(const char* url) { URL.AssignCString(url); }
  // The request deletes itself, so it has to be created with new.
  void Destroy() override { delete this; }
};

// An entry whose task the test finishes.
class ManualEntry : public LoadQueueEntry {
 public:
  ManualEntry(const char* url, MovieImpl* movie, std::vector<std::string>* delivered)
      : LoadQueueEntry(new TestRequest(url), movie), mpDelivered(delivered) {}
  // Returning false keeps the entry in the queue; true lets the queue drop it. A cancelled entry
  // still finishes but delivers nothing.
  bool Poll() override {
    if (!Done) return false;
    if (!GetRequest()->Cancelled) mpDelivered->push_back(GetRequest()->URL.ToCStr());
    return true;
  }
  bool Done = false;

 private:
  // Borrowed from the test, which shares one vector among its entries to record the order of
  // delivery.
  std::vector<std::string>* mpDelivered;
};

// A file that claims a length it does not have.
class ClaimingFile : public MemoryFileObject {
 public:
  // Holds one byte, "x", whatever length it reports.
  ClaimingFile(SInt64 claimed) : MemoryFileObject(String("big.bin"), "x", 1), mClaimed(claimed) {}
  SInt64 GetLength64() override { return mClaimed; }

 private:
  SInt64 mClaimed;
};

bool ReadText(const std::vector<uint8_t>& bytes, std::string* out, bool unescape = false) {
  Ptr<FileObject> file =
      Ptr<FileObject>::Adopt(new MemoryFileObject(String("t.txt"), bytes.data(), bytes.size()));
  // The preset text shows whether a refused read left the output alone. The result is built with
  // its size, so zero bytes inside the text are not cut off.
  String text("untouched");
  SInt32 size = -1;
  const bool ok = MovieImpl::ReadTextFile(&text, file.Get(), &size, unescape);
  *out = std::string(text.ToCStr(), text.GetSize());
  return ok;
}

// The suffix is matched in any letter case and must end the name, with something in front of it:
// ".swf" and "a.swf.png" have no alternative. An empty result means there is none.
TEST(LoadQueue, AlternateMovieUrlReplacesASwfSuffix) {
  const char* cases[][2] = {
      {"a/b.SWF", "a/b.vyx"}, {"x.swf", "x.vyx"}, {"a.Swf", "a.vyx"}, {".swf", ""},
      {"x.png", ""},          {"swf", ""},        {"", ""},           {"a.swf.png", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(MakeAlternateMovieUrl(c[0]).ToCStr(), c[1]) << c[0];
  }
}

// The cut is at whichever of '?' and '#' comes first, so "b.swf#top?x" and "b.swf?x#top" both give
// "b.swf".
TEST(LoadQueue, UrlFilePathCutsTheQueryAndTheFragment) {
  const char* cases[][2] = {
      {"a/b.png?x=1&y=2", "a/b.png"}, {"b.swf#top", "b.swf"}, {"b.swf#top?x", "b.swf"}, {"b.swf?x#top", "b.swf"},
      {"plain.txt", "plain.txt"},     {"?x", ""},             {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(UrlFilePath(String(c[0])).ToCStr(), c[1]) << c[0];
  }
}

TEST(LoadQueue, TextFileDecodesByItsMark) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // The surrogate pair D83D DE00 joins to U+1F600, four bytes in UTF-8. A lone surrogate becomes
  // U+FFFD, an odd last byte is dropped, and bytes without a complete mark pass through unchanged.
  // The "A" after \xBD is a literal of its own, because the hex escape would otherwise swallow it.
  const Case cases[] = {
      {"UTF-16LE", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, "AB"},
      {"UTF-16BE", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, "AB"},
      {"surrogate pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", {0xFF, 0xFE, 0x3D, 0xD8, 0x41, 0x00}, "\xEF\xBF\xBD" "A"},
      {"lone low surrogate", {0xFE, 0xFF, 0xDE, 0x00}, "\xEF\xBF\xBD"},
      {"odd last byte", {0xFF, 0xFE, 0x41, 0x00, 0x42}, "A"},
      {"mark only", {0xFF, 0xFE}, ""},
      {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 0x41}, "A"},
      {"two bytes of a UTF-8 mark", {0xEF, 0xBB}, "\xEF\xBB"},
      {"one byte", {0xFF}, "\xFF"},
      {"plain", {'h', 'i'}, "hi"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_TRUE(ReadText(c.bytes, &text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST(LoadQueue, EmptyAndOversizedFilesAreRefused) {
  std::string text;
  EXPECT_FALSE(ReadText({}, &text));
  EXPECT_EQ(text, "untouched");

  RecordingLog log;
  GlobalLogScope global(&log);
  // One byte over the limit. The file is refused for the length it reports, and the output size
  // goes from -1 to 0.
  Ptr<FileObject> big = Ptr<FileObject>::Adopt(new ClaimingFile(MovieImpl::kMaxLoadFileBytes + 1));
  String out;
  ArrayLH<UInt8> bytes;
  SInt32 size = -1;
  EXPECT_FALSE(MovieImpl::ReadTextFile(&out, big.Get(), &size, false));
  EXPECT_FALSE(MovieImpl::ReadBinaryFile(&bytes, big.Get(), &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(bytes.GetSize(), 0u);
  // One message for each of the two refused reads.
  EXPECT_EQ(log.Texts.size(), 2u);
  // A file shorter than it claims is a failed read.
  Ptr<FileObject> shorter = Ptr<FileObject>::Adopt(new ClaimingFile(5));
  EXPECT_FALSE(MovieImpl::ReadBinaryFile(&bytes, shorter.Get(), &size));
}

TEST(LoadQueue, UnescapeDecodesPercentEscapes) {
  std::string text;
  // "%41" becomes 'A'. "%zz" has no hex digits and disappears as a whole, so "a%41%zz b" ends up
  // as "aA b".
  ASSERT_TRUE(ReadText({'a', '%', '4', '1', '%', 'z', 'z', ' ', 'b'}, &text, true));
  EXPECT_EQ(text, "aA b");
}

class LoadQueueMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mDir.IsValid());
    // The root movie goes into a subfolder, which leaves room in the temporary directory for files
    // outside the movie's own folder.
    Write("movie/root.swf", MovieFile({Bytes()}));
    ASSERT_TRUE(mFixture.LoadFileAndPlay((mDir.GetPath() + "/movie/root.swf").c_str()));
    mFixture.Start();
  }
  // Creates only the last folder of the path, so the one above it must already exist:
  // "movie/data/a.txt" relies on SetUp having made "movie". An mkdir that fails because the folder
  // is there does no harm.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = mDir.GetPath() + "/" + name;
    const size_t slash = path.rfind('/');
    ::mkdir(path.substr(0, slash).c_str(), 0777);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  // The entry and its request are created on the heap and handed to the movie's queue; the test
  // does not delete them.
  void Queue(LoadFileTask::Kind kind, const char* url) {
    LoadFileEntry* entry = LoadFileEntry::Create(kind, new TestRequest(url), mFixture.GetMovie());
    ASSERT_NE(entry, nullptr);
    mFixture.GetMovie()->AddLoadQueueEntryLinked(entry);
  }
  // Polls until the queue is empty (the tasks may run on workers).
  void Drain() {
    // Up to 2000 rounds with a pause of 1 ms, about two seconds. A task that does not finish then
    // fails the check below instead of hanging the test.
    for (int i = 0; i < 2000 && mFixture.GetMovie()->GetFirstLoadQueueEntry(); ++i) {
      mFixture.GetMovie()->ProcessLoadQueue();
      if (mFixture.GetMovie()->GetFirstLoadQueueEntry()) ::usleep(1000);
    }
    EXPECT_EQ(mFixture.GetMovie()->GetFirstLoadQueueEntry(), nullptr);
  }
  const std::vector<TestScriptRoot::LoadResult>& Loads() const { return mFixture.GetScriptRoot()->Loads; }

  // Declared before the fixture, so it is destroyed after it and the files last as long as the
  // movie that reads them.
  Ambrel::Test::TempDir mDir{"vyx_loadqueue"};
  CheckedMovieFixture mFixture;
};

TEST_F(LoadQueueMovieTest, RootDirectoryIsTheRootMoviesFolder) {
  String dir;
  ASSERT_TRUE(mFixture.GetMovie()->GetRootMovieDirectory(&dir));
  // The directory ends in a slash, so a relative name can be appended directly.
  EXPECT_EQ(std::string(dir.ToCStr()), mDir.GetPath() + "/movie/");
}

TEST_F(LoadQueueMovieTest, FilesLoadUnderTheMoviesFolderOnly) {
  Write("movie/data/a.txt", {0xFF, 0xFE, 'h', 0, 'i', 0});
  Write("movie/b.bin", {1, 0, 2});
  // Lies one level above the movie's folder. It exists, so the two loads that name it, by ".." and
  // by absolute path, fail because of where it is and not because it is missing.
  Write("secret.txt", {'s'});
  Queue(LoadFileTask::kKind_Text, "data/a.txt");
  Queue(LoadFileTask::kKind_Binary, "b.bin");
  Queue(LoadFileTask::kKind_Text, "missing.txt");
  Queue(LoadFileTask::kKind_Text, "../secret.txt");
  Queue(LoadFileTask::kKind_Text, (mDir.GetPath() + "/secret.txt").c_str());
  Queue(LoadFileTask::kKind_Binary, "b.bin?v=2#end");
  Drain();
  ASSERT_EQ(Loads().size(), 6u);
  EXPECT_TRUE(Loads()[5].Success) << "the file its path names";
  // Compared with an explicit length because the data has a zero byte in the middle.
  EXPECT_EQ(Loads()[5].Data, std::string("\x01\x00\x02", 3));
  EXPECT_EQ(Loads()[0].Data, "hi");
  // The value counts the bytes of the file, mark included: 2 + 4 = 6, not the two decoded
  // characters.
  EXPECT_EQ(Loads()[0].Value, 6);
  EXPECT_TRUE(Loads()[0].Success);
  EXPECT_EQ(Loads()[1].Data, std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(Loads()[1].Binary);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_FALSE(Loads()[i].Success) << Loads()[i].URL;
    EXPECT_EQ(Loads()[i].Data, "") << Loads()[i].URL;
  }
}

TEST_F(LoadQueueMovieTest, AFinishedEntryIsDeliveredWhileAnEarlierOneWaits) {
  std::vector<std::string> delivered;
  MovieImpl* movie = mFixture.GetMovie();
  ManualEntry* a = new ManualEntry("A", movie, &delivered);
  ManualEntry* b = new ManualEntry("B", movie, &delivered);
  ManualEntry* c = new ManualEntry("C", movie, &delivered);
  movie->AddLoadQueueEntryLinked(a);
  movie->AddLoadQueueEntryLinked(b);
  movie->AddLoadQueueEntryLinked(c);
  // Sequence numbers rise in the order in which the entries are queued.
  EXPECT_LT(a->GetRequest()->Sequence, b->GetRequest()->Sequence);
  b->Done = true;
  // A cancelled entry that is done leaves the queue like any other, but its URL must not reach the
  // delivered list.
  c->Cancel();
  c->Done = true;
  movie->ProcessLoadQueue();
  EXPECT_EQ(delivered, std::vector<std::string>{"B"});
  EXPECT_EQ(movie->GetFirstLoadQueueEntry(), a);
  // With b and c both unlinked behind it, a is the only entry left.
  EXPECT_EQ(a->pNext, nullptr);
  a->Done = true;
  movie->ProcessLoadQueue();
  EXPECT_EQ(delivered, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(movie->GetFirstLoadQueueEntry(), nullptr);
}

TEST_F(LoadQueueMovieTest, MovieLoadsTryTheVyxFileFirst) {
  // Each file has its own frame count, so the count tells which one was opened: 3 for both.vyx, 2
  // for both.swf and 1 for only.swf, where no ".vyx" file exists and the load falls back to the
  // named one.
  Write("movie/both.swf", MovieFile({Bytes(), Bytes()}));
  Write("movie/both.vyx", MovieFile({Bytes(), Bytes(), Bytes()}));
  Write("movie/only.swf", MovieFile({Bytes()}));
  struct Case {
    const char* url;
    bool tryAlternate;
    UInt32 frames;
  };
  // A query string or fragment leaves the file, and its ".vyx" twin, as named.
  const Case cases[] = {
      {"both.swf", true, 3}, {"both.swf", false, 2}, {"only.swf", true, 1}, {"both.swf?a=1", true, 3},
      {"only.swf#f", true, 1}};
  for (const Case& c : cases) {
    Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(mFixture.GetMovie()->CreateLoaderStateSet());
    ASSERT_TRUE(states);
    Ptr<LoadMovieTask> task = Ptr<LoadMovieTask>::Adopt(
        new LoadMovieTask(states.Get(), mFixture.GetDef()->GetLoadFlags(), String(mFixture.GetDef()->GetFileURL()),
                          String(c.url), c.tryAlternate, true));
    EXPECT_FALSE(task->IsDone());
    // Runs on the calling thread, so the task is done as soon as the call returns.
    task->Execute();
    EXPECT_TRUE(task->IsDone());
    ASSERT_NE(task->GetMovieDef(), nullptr) << c.url;
    // The definition may still be loading its frames, so the count is read only after this wait.
    task->GetMovieDef()->WaitForLoadFinish(false);
    EXPECT_EQ(task->GetMovieDef()->GetFrameCount(), c.frames) << c.url;
    EXPECT_TRUE(task->GetLoadFlags() & kLoad_ImageMovies);
  }
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
