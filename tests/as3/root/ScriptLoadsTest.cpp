// Script loads of a root movie played from a folder: Loader loads of
// movies next to it, URLLoader reads of files, and what each client hears.
#include "as3/root/ScriptLoads.h"

#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Ambrel::Test::Concat;
using Ambrel::Test::End;
using Ambrel::Test::FileAttributes;
using Ambrel::Test::ShowFrame;
using Ambrel::Test::SwfWriter;

// Writes what it hears, one word (and its values) per event.
class RecordingClient : public ScriptLoadClient {
 public:
  void OnOpen() override { Add("open"); }
  void OnProgress(UInt32 loaded, UInt32 total) override {
    Add(loaded == total && total > 0 ? "progress" : "progress-partial");
  }
  Vyx::DisplayObjectBase* OnContent(Vyx::MovieDef* def) override {
    Add("content");
    ContentFrames = def->GetFrameCount();
    return nullptr;
  }
  void OnInit() override { Add("init"); }
  void OnComplete() override { Add("complete"); }
  void OnIoError(const char* text) override { Add(std::string("ioError ") + text); }
  void OnText(const String& text) override { Add("text " + std::string(text.ToCStr(), text.GetSize())); }
  void OnBytes(const UInt8* bytes, UPInt size) override {
    Add("bytes " + std::string(reinterpret_cast<const char*>(bytes), size));
  }
  void Add(const std::string& word) {
    if (!Trail.empty()) Trail += ", ";
    Trail += word;
  }
  std::string Trail;
  UInt32 ContentFrames = 0;
};

SwfWriter::Bytes Movie(uint8_t version, uint32_t attributes, int frames) {
  SwfWriter::Bytes body = FileAttributes(attributes);
  for (int i = 0; i < frames; ++i) body = Concat({body, ShowFrame()});
  return SwfWriter::File("FWS", version, Concat({body, End()}), 0, 0x1800, uint16_t(frames));
}

// A task manager that holds its tasks until the test runs them, so that a
// load can be seen while its task is still going.
class GatedTaskManager : public Vyx::TaskManager {
 public:
  bool AddTask(Vyx::RunnableTask* task) override {
    Held.push_back(Ptr<Vyx::RunnableTask>(task));
    return true;
  }
  // Tasks that running ones add (the movie's read) run too.
  void RunAll() {
    for (size_t i = 0; i < Held.size(); ++i) {
      Ptr<Vyx::RunnableTask> task = Held[i];
      task->Execute();
    }
    Held.clear();
  }
  std::vector<Ptr<Vyx::RunnableTask>> Held;
};

SwfWriter::Bytes CutShort(SwfWriter::Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

class ScriptLoadsTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(mDir.IsValid());
    Write("secret.swf", Movie(10, 0x08, 1));
    Write("movie/child.swf", Movie(10, 0x08, 2));
    Write("movie/alt.swf", Movie(10, 0x08, 2));
    Write("movie/alt.vyx", Movie(10, 0x08, 3));
    Write("movie/v8.swf", Movie(8, 0x08, 1));
    Write("movie/as2.swf", Movie(10, 0x00, 1));
    Write("movie/vars.txt", "name=Tom%26Jerry&x=1");
    Write("movie/data.bin", std::string("\x01\x00\x02", 3));
  }
  void Write(const std::string& name, const SwfWriter::Bytes& bytes) {
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  void Write(const std::string& name, const std::string& bytes) {
    const std::string path = mDir.GetPath() + "/" + name;
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
    std::ofstream(path, std::ios::binary).write(bytes.data(), long(bytes.size()));
  }
  // The stage playing movie/root.swf loaded with loadFlags.
  bool PlayFromFolder(UInt32 loadFlags, Vyx::TaskManager* tasks = nullptr) {
    Write("movie/root.swf", Movie(10, 0x08, 1));
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    if (tasks && !mLoader->SetState(Vyx::kStateId_TaskManager, tasks)) return false;
    mDef = Ptr<Vyx::MovieDef>::Adopt(
        mLoader->CreateMovie((mDir.GetPath() + "/movie/root.swf").c_str(), Vyx::kLoad_Inline | loadFlags, 0, true));
    return mDef && mpRoot->SetRootMovie(mDef.Get());
  }
  // Frame steps: the load queue is polled, the loader level runs after.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) mpMovie->Advance(mpMovie->GetFrameTime(), 0, false);
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : mLog.Lines)
      if (line.second.find(text) != std::string::npos) return true;
    return false;
  }

  Ambrel::Test::TempDir mDir{"vyx_scriptloads"};
};

TEST_F(ScriptLoadsTest, LoaderEventsAndFailures) {
  ASSERT_TRUE(PlayFromFolder(0));
  struct Case {
    const char* Url;
    const char* Trail;
    const char* Log;
  } cases[] = {
      {"child.swf", "open, progress, content, init, complete", nullptr},
      {"v8.swf", "ioError Error reading v8.swf", "Failed loading SWF \"v8.swf\": ActionScript version mismatch"},
      {"as2.swf", "ioError Error reading as2.swf", "Failed loading SWF \"as2.swf\": ActionScript version mismatch"},
      {"missing.swf", "ioError Error reading missing.swf", "Failed loading URL \"missing.swf\""},
      // Names may not leave the root movie's folder.
      {"../secret.swf", "ioError Error reading ../secret.swf", "Failed loading URL \"../secret.swf\""},
  };
  for (const Case& c : cases) {
    mLog.Lines.clear();
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), c.Url));
    EXPECT_EQ(client->Trail, "") << "nothing before the queue runs";
    Frames(3);
    EXPECT_EQ(client->Trail, c.Trail) << c.Url;
    if (c.Log) {
      EXPECT_TRUE(Logged(c.Log)) << c.Url;
    }
  }
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
}

TEST_F(ScriptLoadsTest, InitAndCompleteWaitForTheFrameAfterTheContent) {
  ASSERT_TRUE(PlayFromFolder(0));
  Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  Frames(1);
  EXPECT_EQ(client->Trail, "open, progress, content");
  Frames(1);
  EXPECT_EQ(client->Trail, "open, progress, content, init, complete");
  EXPECT_EQ(client->ContentFrames, 2u);
}

TEST_F(ScriptLoadsTest, ASecondLoadCancelsTheFirst) {
  ASSERT_TRUE(PlayFromFolder(0));
  Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "v8.swf"));
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  Frames(3);
  // Only the second load reports, and only once.
  EXPECT_EQ(client->Trail, "open, progress, content, init, complete");
  // A load replaced after its content came keeps its "init" and
  // "complete" to itself.
  client->Trail.clear();
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  Frames(1);
  EXPECT_EQ(client->Trail, "open, progress, content");
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "missing.swf"));
  Frames(3);
  EXPECT_EQ(client->Trail, "open, progress, content, ioError Error reading missing.swf");
  // A load cancelled outright reports nothing at all.
  client->Trail.clear();
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  client->CancelLoads();
  Frames(3);
  EXPECT_EQ(client->Trail, "");
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
}

TEST_F(ScriptLoadsTest, ACancelledLoadStaysSilentWhileItsTaskRuns) {
  Ptr<GatedTaskManager> tasks = Ptr<GatedTaskManager>::Adopt(new GatedTaskManager);
  ASSERT_TRUE(PlayFromFolder(0, tasks.Get()));
  Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "v8.swf"));
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  ASSERT_EQ(tasks->Held.size(), 2u);
  Frames(2);
  // "open" comes while the task runs, from the current load alone.
  EXPECT_EQ(client->Trail, "open");
  tasks->RunAll();
  Frames(3);
  EXPECT_EQ(client->Trail, "open, progress, content, init, complete");
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr) << "the cancelled entry went once its task was done";
  mLoader.reset();
}

TEST_F(ScriptLoadsTest, LoadedBytesGiveTheSameEvents) {
  ASSERT_TRUE(PlayFromFolder(0));
  struct Case {
    const char* Name;
    SwfWriter::Bytes Bytes;
    const char* Trail;
  } cases[] = {
      {"movie", Movie(10, 0x08, 2), "open, progress, content, init, complete"},
      {"version 8", Movie(8, 0x08, 1), "ioError Error reading "},
      {"not a movie", SwfWriter::Bytes{'a', 'b', 'c'}, "ioError Error reading "},
      {"empty", SwfWriter::Bytes{}, "ioError Error reading "},
      {"cut short", CutShort(Movie(10, 0x08, 2), 24), "ioError Error reading "},
  };
  for (const Case& c : cases) {
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    ASSERT_TRUE(mpRoot->QueueLoadBytes(client.Get(), c.Bytes.data(), c.Bytes.size()));
    Frames(3);
    EXPECT_EQ(client->Trail, c.Trail) << c.Name;
  }
}

TEST_F(ScriptLoadsTest, VyxFileGoesFirstUnderTheRootFlag) {
  struct Case {
    UInt32 RootFlags;
    UInt32 Frames;
  } cases[] = {{0, 2}, {Vyx::kLoad_SeparateBind, 3}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(PlayFromFolder(c.RootFlags));
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "alt.swf"));
    Frames(3);
    EXPECT_EQ(client->Trail, "open, progress, content, init, complete") << c.RootFlags;
    EXPECT_EQ(client->ContentFrames, c.Frames) << c.RootFlags;
  }
}

TEST_F(ScriptLoadsTest, UrlLoadsHandOverTheFileAsRead) {
  ASSERT_TRUE(PlayFromFolder(0));
  struct Case {
    const char* Url;
    bool Binary;
    const char* Trail;
  } cases[] = {
      // The text stays escaped: decoding "variables" splits at the "&"
      // only, so the name keeps its "%26".
      {"vars.txt", false, "text name=Tom%26Jerry&x=1, open, progress, complete"},
      {"data.bin", true, nullptr},  // binaryTrail: the bytes hold a 0
      {"missing.txt", false, "ioError Can't open missing.txt"},
      {"../secret.swf", true, "ioError Can't open ../secret.swf"},
  };
  const std::string binaryTrail =
      std::string("bytes \x01", 7) + std::string(1, '\0') + "\x02, open, progress, complete";
  for (const Case& c : cases) {
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    ASSERT_TRUE(mpRoot->QueueUrlLoad(client.Get(), c.Url, c.Binary));
    Frames(2);
    EXPECT_EQ(client->Trail, c.Trail ? std::string(c.Trail) : binaryTrail) << c.Url;
  }
  // A newer load of the same client wins here too.
  Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
  ASSERT_TRUE(mpRoot->QueueUrlLoad(client.Get(), "missing.txt", false));
  ASSERT_TRUE(mpRoot->QueueUrlLoad(client.Get(), "vars.txt", false));
  Frames(2);
  EXPECT_EQ(client->Trail, "text name=Tom%26Jerry&x=1, open, progress, complete");
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
