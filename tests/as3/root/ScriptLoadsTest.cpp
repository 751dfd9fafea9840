// Script loads of a root movie played from a folder: Loader loads of
// movies next to it, URLLoader reads of files, and what each client hears.
#include "as3/root/ScriptLoads.h"

#include "as3/lib/flash_display/Bitmap.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/root/MemoryContext.h"
#include "movie/display/MovieEvent.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/MovieData.h"
#include "render/Image.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/movie/display/TimelineTags.h"
#include "tests/render/image/ImageFixtures.h"
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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
  // A call counts as plain "progress" when loaded equals a total above zero. A partial read, or 0
  // of 0, goes in under another word, so an expected trail with "progress" in it also checks that
  // the numbers were final.
  void OnProgress(UInt32 loaded, UInt32 total) override {
    Add(loaded == total && total > 0 ? "progress" : "progress-partial");
  }
  // Returning null gives the load no display object, so this client follows events and definitions
  // without touching the display tree. ContentDef stays null when no content came, which tests use
  // to tell a failed load from a good one.
  Vyx::DisplayObjectBase* OnContent(Vyx::MovieDef* def) override {
    Add("content");
    ContentFrames = def->GetFrameCount();
    ContentDef = def;
    return nullptr;
  }
  void OnInit() override { Add("init"); }
  void OnComplete() override { Add("complete"); }
  void OnIoError(const char* text) override { Add(std::string("ioError ") + text); }
  void OnText(const String& text) override { Add("text " + std::string(text.ToCStr(), text.GetSize())); }
  // The string is built from pointer and size, so a zero byte in the data stays in the trail
  // instead of ending it.
  void OnBytes(const UInt8* bytes, UPInt size) override {
    Add("bytes " + std::string(reinterpret_cast<const char*>(bytes), size));
  }
  // Joins words with ", " and puts none before the first: "open" then "init" gives "open, init".
  // Expected trails are compared whole, so an extra, missing or reordered event fails a test.
  void Add(const std::string& word) {
    if (!Trail.empty()) Trail += ", ";
    Trail += word;
  }
  std::string Trail;
  UInt32 ContentFrames = 0;
  // Counted, so that a test can still compare the definition or ask for its uses after the load or
  // the unload.
  Ptr<Vyx::MovieDef> ContentDef;
};

// A Loader stand-in: its content is a parentless sprite of the loaded
// definition (the empty built-in sprite), which unload hands over.
class ContentClient : public RecordingClient {
 public:
  explicit ContentClient(ScriptRoot* root) : mpRoot(root) {}
  // The base call comes first, so "content" is in the trail even when the sprite can't be looked
  // up and null is returned. Content keeps the adopted reference while the caller gets the bare
  // pointer; OnUnload is the one that gives a reference away.
  Vyx::DisplayObjectBase* OnContent(Vyx::MovieDef* def) override {
    RecordingClient::OnContent(def);
    Vyx::CharacterLookup lookup;
    if (!def->LookupCharacter(kEmptySprite, &lookup)) return nullptr;
    // A lookup that names no defining movie is given the loaded one, so that the sprite's resource
    // definition is def. The unload tests rest on this link between content and definition.
    if (!lookup.pDefiningMovieDef) lookup.pDefiningMovieDef = def;
    Content = Ptr<Vyx::DisplayObjectBase>::Adopt(mpRoot->CreateDisplayObject(
        mpRoot->GetMovie(), lookup, nullptr, kEmptySprite, Vyx::kCharacterType_Sprite));
    return Content.Get();
  }
  Vyx::DisplayObjectBase* OnUnload() override {
    Add("unload");
    Vyx::DisplayObjectBase* content = Content.Get();
    // The caller's reference is taken before Clear drops the member's, otherwise the object could
    // die between the two. A second call finds Content null, records "unload" and returns null.
    if (content) content->AddRef();
    Content.Clear();
    return content;
  }
  void RemoveChildren() override { Add("removeChildren"); }

  static constexpr UInt32 kEmptySprite = 0x10001;
  Ptr<Vyx::DisplayObjectBase> Content;

 private:
  // Not counted: the root has to be alive whenever OnContent runs.
  ScriptRoot* mpRoot;
};

class RecordingListener : public ScriptLoadListener {
 public:
  // Words here end in a space instead of being joined by commas, so expected strings end in one
  // too, as in "started completed ".
  void OnLoadStarted() override { Trail += "started "; }
  void OnLoadCompleted() override { Trail += "completed "; }
  void OnLoadFailed() override { Trail += "failed "; }
  std::string Trail;
};

// Images for "img://pic" and "imgps://pic" only; remembers the names it
// was asked for.
class PictureCreator : public Vyx::ImageCreator {
 public:
  Render::ImageBase* LoadProtocolImage(const Vyx::ImageCreateInfo& info, const String& url) override {
    Asked += std::string(url.ToCStr()) + (info.Type == Vyx::ImageCreateInfo::kType_Protocol ? " " : "? ");
    if (url != "img://pic" && url != "imgps://pic") return nullptr;
    // The 4 by 2 size comes back in ProtocolImagesBecomeTheLoadersBitmap as the LoaderInfo's width
    // and height.
    return Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(4, 2), 0);
  }
  std::string Asked;
};

// Builds a movie of empty frames: the attributes tag, one ShowFrame per frame and the End tag. The
// header gets the same frame count, so a test can tell two files apart by GetFrameCount. In
// attributes, 0x08 is the SWF flag for ActionScript 3; 0 leaves it out.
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
    // The task is held and not run, yet the caller is told it was accepted, so the load goes on as
    // if a thread had it.
    Held.push_back(Ptr<Vyx::RunnableTask>(task));
    return true;
  }
  // Tasks that running ones add (the movie's read) run too.
  void RunAll() {
    // Execute may call AddTask, which appends to Held. The index loop reads the size anew on each
    // turn, so added tasks run too, and it keeps no iterator that a growing vector would
    // invalidate.
    for (size_t i = 0; i < Held.size(); ++i) {
      // A copy of the pointer, not a reference into Held, because the vector may move its elements
      // while the task runs.
      Ptr<Vyx::RunnableTask> task = Held[i];
      task->Execute();
    }
    Held.clear();
  }
  std::vector<Ptr<Vyx::RunnableTask>> Held;
};

// The bytes come by value, so the caller's movie stays whole. The size must be below the current
// one: resize would fill a larger one up with zeros instead of cutting.
SwfWriter::Bytes CutShort(SwfWriter::Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

class ScriptLoadsTest : public ScriptRootFixture {
 protected:
  // Lays out the folder that the tests load from. The root plays from movie/, and secret.swf lies
  // one level above it, so "../secret.swf" names a file that exists: its failure comes from the
  // name being refused, not from a file that isn't there.
  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(mDir.IsValid());
    Write("secret.swf", Movie(10, 0x08, 1));
    Write("movie/child.swf", Movie(10, 0x08, 2));
    // The two alt files differ in frame count, 2 against 3, so the count of the loaded definition
    // tells which of them was opened.
    Write("movie/alt.swf", Movie(10, 0x08, 2));
    Write("movie/alt.vyx", Movie(10, 0x08, 3));
    // Two ways to miss ActionScript 3: v8.swf has the flag but an older version, as2.swf has the
    // version but no flag. Both end in the same mismatch message.
    Write("movie/v8.swf", Movie(8, 0x08, 1));
    Write("movie/as2.swf", Movie(10, 0x00, 1));
    Write("movie/vars.txt", "name=Tom%26Jerry&x=1");
    // The length is given because the second byte is zero and a plain C string would stop there
    // after one byte.
    Write("movie/data.bin", std::string("\x01\x00\x02", 3));
  }
  void Write(const std::string& name, const SwfWriter::Bytes& bytes) {
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Makes the file's folder first, one level deep: "movie/child.swf" creates movie/ under the
  // temporary folder, while "a/b/c.swf" would need a/ to be there already. When the folder exists
  // mkdir fails and its result is not looked at. Binary mode writes the bytes unchanged.
  void Write(const std::string& name, const std::string& bytes) {
    const std::string path = mDir.GetPath() + "/" + name;
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
    std::ofstream(path, std::ios::binary).write(bytes.data(), long(bytes.size()));
  }
  // The stage playing movie/root.swf (rootFile, else an empty movie)
  // loaded with loadFlags.
  bool PlayFromFolder(UInt32 loadFlags, Vyx::TaskManager* tasks = nullptr, Vyx::State* imageCreator = nullptr,
                      const std::string& rootFile = std::string()) {
    // Starts a root movie from a new loader. The states go in before CreateMovie, so the loader
    // has them from its first movie on. A null tasks or imageCreator leaves that state out, which
    // is how tests get loads without a task manager or without an image creator.
    if (rootFile.empty()) Write("movie/root.swf", Movie(10, 0x08, 1));
    else Write("movie/root.swf", rootFile);
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    if (tasks && !mLoader->SetState(Vyx::kStateId_TaskManager, tasks)) return false;
    Ptr<Vyx::ImageReaderRegistryState> readers =
        Ptr<Vyx::ImageReaderRegistryState>::Adopt(new Vyx::ImageReaderRegistryState(true));
    if (!mLoader->SetState(Vyx::kStateId_ImageReaders, readers.Get())) return false;
    if (imageCreator && !mLoader->SetState(Vyx::kStateId_ImageCreator, imageCreator)) return false;
    mDef = Ptr<Vyx::MovieDef>::Adopt(
        mLoader->CreateMovie((mDir.GetPath() + "/movie/root.swf").c_str(), Vyx::kLoad_Inline | loadFlags, 0, true));
    // Without a definition the && stops before SetRootMovie and the result is false, so callers
    // wrap this in ASSERT_TRUE.
    return mDef && mpRoot->SetRootMovie(mDef.Get());
  }
  // Frame steps: the load queue is polled, the loader level runs after.
  void Frames(int count) {
    // Each Advance is given one frame's time, so count is in frames whatever the movie's frame
    // rate.
    for (int i = 0; i < count; ++i) mpMovie->Advance(mpMovie->GetFrameTime(), 0, false);
  }
  // Finds text anywhere within a line. A message from an earlier case would match as well, so
  // tests that loop over failing names clear mLog.Lines first.
  bool Logged(const std::string& text) const {
    for (const auto& line : mLog.Lines)
      if (line.second.find(text) != std::string::npos) return true;
    return false;
  }

  // Made with the test object and not in SetUp, so the folder stays the same through the tests
  // that call TearDown and SetUp between cases; SetUp then writes the same files over the old
  // ones.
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
    // Cleared per case, so a logged message has to come from this load.
    mLog.Lines.clear();
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    // QueueLoad returns true even for a name that can't be loaded; the failure comes later,
    // through OnIoError, once frames run.
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), c.Url));
    EXPECT_EQ(client->Trail, "") << "nothing before the queue runs";
    // The first frame brings the content and the second "init" and "complete"; the third is there
    // to show that nothing is repeated. A failing name gives one ioError and no "open" before it.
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
  // Stops between the two stages of a load, so a change that sent "init" in the same frame as the
  // content would show here but not in tests that run three frames at once.
  Frames(1);
  EXPECT_EQ(client->Trail, "open, progress, content");
  Frames(1);
  EXPECT_EQ(client->Trail, "open, progress, content, init, complete");
  EXPECT_EQ(client->ContentFrames, 2u);
}

TEST_F(ScriptLoadsTest, ASecondLoadCancelsTheFirst) {
  ASSERT_TRUE(PlayFromFolder(0));
  Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
  // Loaded alone, v8.swf would end in an ioError. That the trail has none is what shows the first
  // load was cancelled.
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "v8.swf"));
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  Frames(3);
  // Only the second load reports, and only once.
  EXPECT_EQ(client->Trail, "open, progress, content, init, complete");
  // A load replaced after its content came keeps its "init" and
  // "complete" to itself.
  client->Trail.clear();
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  // One frame is enough for the content but leaves "init" and "complete" pending, so the next
  // QueueLoad replaces a load that is half reported.
  Frames(1);
  EXPECT_EQ(client->Trail, "open, progress, content");
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "missing.swf"));
  Frames(3);
  EXPECT_EQ(client->Trail, "open, progress, content, ioError Error reading missing.swf");
  // A load cancelled outright reports nothing at all.
  client->Trail.clear();
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  // Cancelled before any frame, so not even "open" has been sent yet.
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
  // Both loads handed their task over as they were queued, and replacing the first did not take
  // its task back. Its entry therefore has to stay in the queue until that task is done.
  ASSERT_EQ(tasks->Held.size(), 2u);
  Frames(2);
  // "open" comes while the task runs, from the current load alone.
  EXPECT_EQ(client->Trail, "open");
  // Runs the cancelled load's task too. v8.swf fails in it, and the trail below shows that the
  // client hears nothing of that.
  tasks->RunAll();
  Frames(3);
  EXPECT_EQ(client->Trail, "open, progress, content, init, complete");
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr) << "the cancelled entry went once its task was done";
  // Lets go of the loader while the local tasks still holds the manager.
  mLoader.reset();
}

// Bytes go through the same stages as a file. They have no name, so the error text ends after
// "Error reading ". An empty block is accepted by QueueLoadBytes as well and fails later, like the
// others.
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
    // The case table owns the bytes until after the frames have run, so the test does not depend
    // on whether the call copies them.
    ASSERT_TRUE(mpRoot->QueueLoadBytes(client.Get(), c.Bytes.data(), c.Bytes.size()));
    Frames(3);
    EXPECT_EQ(client->Trail, c.Trail) << c.Name;
  }
}

// Asks for alt.swf both times. Without the flag the content has the 2 frames of alt.swf, with it
// the 3 frames of alt.vyx, though the name passed never changes.
TEST_F(ScriptLoadsTest, VyxFileGoesFirstUnderTheRootFlag) {
  struct Case {
    UInt32 RootFlags;
    UInt32 Frames;
  } cases[] = {{0, 2}, {Vyx::kLoad_SeparateBind, 3}};
  for (const Case& c : cases) {
    // The flag is given when the root movie is loaded, so each case needs a new stage and root and
    // can't just queue another load.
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

// The data comes before "open", "progress" and "complete", so a client has it in hand when the
// events go out. Failures say "Can't open" here, where Loader loads say "Error reading", and there
// is no "init".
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
  // Put together from sized pieces: "bytes " and the byte 1 make 7 characters, then one zero, then
  // the rest. The zero would cut a const char* short, so the table holds null for this case and
  // the comparison falls back to this string.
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
  // The missing file comes first on purpose: were it still reported, its ioError would be in the
  // trail.
  ASSERT_TRUE(mpRoot->QueueUrlLoad(client.Get(), "missing.txt", false));
  ASSERT_TRUE(mpRoot->QueueUrlLoad(client.Get(), "vars.txt", false));
  Frames(2);
  EXPECT_EQ(client->Trail, "text name=Tom%26Jerry&x=1, open, progress, complete");
}

TEST_F(ScriptLoadsTest, ProtocolImagesLoadThroughTheImageCreator) {
  Ptr<PictureCreator> creator = Ptr<PictureCreator>::Adopt(new PictureCreator);
  ASSERT_TRUE(PlayFromFolder(0, nullptr, creator.Get()));
  struct Case {
    const char* Url;
    const char* AtOnce;  // heard before QueueLoad returned
    const char* Trail;   // heard after the next frames
    const char* Asked;
    const char* Log;
  } cases[] = {
      // The "s" prefix loads and binds before the call returns.
      {"simg://pic", "open, content, init, complete", "open, content, init, complete", "img://pic ", nullptr},
      {"Simgps://pic", "open, content, init, complete", "open, content, init, complete", "imgps://pic ", nullptr},
      // Without it the image waits for the load queue.
      {"img://pic", "", "open, content, init, complete", "img://pic ", nullptr},
      {"img://none", "", "ioError Error reading img://none", "img://none ",
       "ImageCreator::LoadProtocolImage failed to load image \"img://none\""},
      {"simg://none", "ioError Error reading simg://none", "ioError Error reading simg://none", "img://none ",
       "ImageCreator::LoadProtocolImage failed to load image \"simg://none\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    mLog.Lines.clear();
    creator->Asked.clear();
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), c.Url));
    // For the "s" names all events are already in at this point. The later check expects the same
    // trail again, which shows that the frames add nothing.
    EXPECT_EQ(client->Trail, c.AtOnce);
    Frames(2);
    EXPECT_EQ(client->Trail, c.Trail);
    // Asked holds exactly one name, so the creator was called once per load, failed ones included.
    EXPECT_EQ(creator->Asked, c.Asked);
    if (c.Log) {
      EXPECT_TRUE(Logged(c.Log));
    }
    // Failed cases never got a definition, so there is nothing more to look at.
    if (!client->ContentDef) continue;
    // A one-frame image definition, held while the load uses it.
    EXPECT_EQ(client->ContentDef->GetMovieData()->GetKind(), Vyx::kMovieKind_Image);
    EXPECT_EQ(client->ContentFrames, 1u);
    // The use is counted although OnContent returned null: it belongs to the load, not to a
    // display object.
    EXPECT_EQ(mpRoot->GetMovieDefUses(client->ContentDef.Get()), 1u);
  }
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
}

// The creator state is left out when the root starts. With either prefix the result after two
// frames is the same, and the listener hears "failed " without a "started " before it.
TEST_F(ScriptLoadsTest, ProtocolImagesWithoutAnImageCreatorFail) {
  ASSERT_TRUE(PlayFromFolder(0));
  for (const char* url : {"simg://pic", "img://pic"}) {
    SCOPED_TRACE(url);
    mLog.Lines.clear();
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    Ptr<RecordingListener> listener = Ptr<RecordingListener>::Adopt(new RecordingListener);
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), url, listener.Get()));
    Frames(2);
    EXPECT_EQ(client->Trail, std::string("ioError Error reading ") + url);
    EXPECT_EQ(listener->Trail, "failed ");
    EXPECT_TRUE(Logged(std::string("ImageCreator is not installed, failed to load image \"") + url + "\""));
  }
}

TEST_F(ScriptLoadsTest, ACancelledQueuedImageDeliversNothing) {
  Ptr<PictureCreator> creator = Ptr<PictureCreator>::Adopt(new PictureCreator);
  ASSERT_TRUE(PlayFromFolder(0, nullptr, creator.Get()));
  Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "img://pic"));
  // The plain "img" name has only been queued so far. An empty Asked below proves that making the
  // image is left to the queue and is skipped for a cancelled entry.
  client->CancelLoads();
  Frames(2);
  EXPECT_EQ(client->Trail, "");
  EXPECT_EQ(creator->Asked, "") << "the image is never made";
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
}

// Inline loads that fail say "failed " alone, since they never got as far as starting. On loader
// threads the same listener can hear "started failed ", as ThreadedImageLoadsWaitForTheDecode
// shows.
TEST_F(ScriptLoadsTest, TheListenerHearsHowEachLoadWent) {
  ASSERT_TRUE(PlayFromFolder(0));
  struct Case {
    const char* Url;
    const char* Heard;
  } cases[] = {{"child.swf", "started completed "}, {"v8.swf", "failed "}, {"missing.swf", "failed "}};
  for (const Case& c : cases) {
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    Ptr<RecordingListener> listener = Ptr<RecordingListener>::Adopt(new RecordingListener);
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), c.Url, listener.Get()));
    Frames(3);
    EXPECT_EQ(listener->Trail, c.Heard) << c.Url;
  }
}

TEST_F(ScriptLoadsTest, UnloadReleasesTheContentAndItsDefinition) {
  ASSERT_TRUE(PlayFromFolder(0));
  // Two Loaders of the same file share its definition.
  Ptr<ContentClient> first = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
  Ptr<ContentClient> second = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
  ASSERT_TRUE(mpRoot->QueueLoad(first.Get(), "child.swf"));
  ASSERT_TRUE(mpRoot->QueueLoad(second.Get(), "child.swf"));
  Frames(3);
  ASSERT_TRUE(first->Content && second->Content);
  Ptr<Vyx::MovieDef> def = first->ContentDef;
  // Same pointer, not just equal contents: the second load was given the definition of the first,
  // so its use count goes to 2.
  ASSERT_EQ(second->ContentDef, def);
  EXPECT_EQ(first->Content->GetResourceMovieDef(), def.Get());
  EXPECT_EQ(mpRoot->GetMovieDefUses(def.Get()), 2u);
  // A reference of the test's own, because the unload drops the client's and IsUnloaded is asked
  // of the object afterwards.
  const Ptr<Vyx::DisplayObjectBase> content = first->Content;

  first->Trail.clear();
  // The two flags are stop and collect, as the table in UnloadAndStopDropsWhatTheLastUseLeft names
  // them; both are off for a plain unload.
  mpRoot->UnloadLoaderContent(first.Get(), false, false);
  EXPECT_EQ(first->Trail, "unload, removeChildren");
  EXPECT_TRUE(content->IsUnloaded());
  EXPECT_EQ(mpRoot->GetMovieDefUses(def.Get()), 1u);
  // Nothing left: "unload" is still heard, no use is released twice.
  first->Trail.clear();
  // OnUnload now returns null, so "removeChildren" is not called and the count stays at 1. Were a
  // use given back here, it would be the one that belongs to the second Loader.
  mpRoot->UnloadLoaderContent(first.Get(), false, false);
  EXPECT_EQ(first->Trail, "unload");
  EXPECT_EQ(mpRoot->GetMovieDefUses(def.Get()), 1u);
  // The last use lets the root's hold go (the content, kept here, holds
  // its own).
  const Ptr<Vyx::DisplayObjectBase> kept = second->Content;
  // The count is read after kept has been taken, so the content's own hold is in it before and
  // after. The drop of exactly one below is then the root letting go.
  const SInt32 held = def->GetRefCount();
  mpRoot->UnloadLoaderContent(second.Get(), false, false);
  EXPECT_EQ(mpRoot->GetMovieDefUses(def.Get()), 0u);
  EXPECT_EQ(def->GetRefCount(), held - 1);
}

TEST_F(ScriptLoadsTest, UnloadCancelsTheLoaderLoadsStillGoing) {
  ASSERT_TRUE(PlayFromFolder(0));
  Ptr<ContentClient> client = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
  Ptr<RecordingClient> other = Ptr<RecordingClient>::Adopt(new RecordingClient);
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  ASSERT_TRUE(mpRoot->QueueLoad(other.Get(), "child.swf"));
  // Called before any frame, so there is no content yet: the client hears "unload" but no
  // "removeChildren". The cancel goes by client and not by file, as other is loading the same
  // child.swf and finishes.
  mpRoot->UnloadLoaderContent(client.Get(), false, false);
  Frames(3);
  EXPECT_EQ(client->Trail, "unload");
  EXPECT_EQ(other->Trail, "open, progress, content, init, complete") << "other Loaders keep theirs";
  EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
}

// Each case registers two objects for enter-frame: the content and the root clip. A plain unload
// leaves both, so the difference is 2. With stop the content's entry goes and the root clip's
// stays, which gives 1. Asking for a collection changes the collector's flags, not this count.
TEST_F(ScriptLoadsTest, UnloadAndStopDropsWhatTheLastUseLeft) {
  ASSERT_TRUE(PlayFromFolder(0));
  struct Case {
    bool Stop;
    bool Collect;
    UPInt Registrations;  // enter-frame entries left of the content's
  } cases[] = {{false, false, 2}, {true, false, 1}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Stop << c.Collect);
    Ptr<ContentClient> client = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
    Frames(3);
    ASSERT_TRUE(client->Content);
    // Objects of the root movie keep theirs.
    BroadcastRegistry* broadcasts = mpRoot->GetBroadcastRegistry();
    // The comparison is a difference from this count, so entries that were in the registry
    // beforehand don't matter.
    const UPInt before = broadcasts->GetEntryCount(BroadcastRegistry::kEvent_EnterFrame);
    ASSERT_TRUE(broadcasts->Add(BroadcastRegistry::kEvent_EnterFrame, client->Content.Get()));
    ASSERT_TRUE(broadcasts->Add(BroadcastRegistry::kEvent_EnterFrame, RootClip()));
    CycleCollector* collector = Vm()->GetCollector();
    // Zeroed just before the unload, so any flag seen afterwards was requested by it.
    collector->SetRequestedFlags(0);
    mpRoot->UnloadLoaderContent(client.Get(), c.Stop, c.Collect);
    EXPECT_EQ(broadcasts->GetEntryCount(BroadcastRegistry::kEvent_EnterFrame) - before, c.Registrations);
    EXPECT_EQ(collector->GetRequestedFlags(), c.Collect ? MemoryContext::kRequestFullCollection : 0u);
    broadcasts->Remove(BroadcastRegistry::kEvent_EnterFrame, RootClip());
    broadcasts->Remove(BroadcastRegistry::kEvent_EnterFrame, client->Content.Get());
  }
}

// The listener here is a native function of the test, which does not belong to child.swf. Stopping
// that movie must drop listeners of its own code and leave this one, although both kinds would
// hang on the same stage.
TEST_F(ScriptLoadsTest, StopKeepsStageListenersOfOtherCode) {
  ASSERT_TRUE(PlayFromFolder(0));
  Ptr<ContentClient> client = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  Frames(3);
  // Static because Listener takes the record's address, and the function made from it stays on the
  // stage after this scope has ended.
  static const NativeMethodRecord kOnResize = {RecordCall, nullptr, "onResize", nullptr,
                                               PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
  CountedValue stage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
  Call(stage, "addEventListener", {StringValue("resize"), Listener(&kOnResize)});
  mpRoot->UnloadLoaderContent(client.Get(), true, false);
  EXPECT_TRUE(Call(stage, "hasEventListener", {StringValue("resize")}).GetBool());
}

#if defined(VYX_TEST_MOVIES_DIR)
// The bytes of a compiled test movie; empty when it was not built.
std::string BuiltMovie(const char* name) {
  // A file that can't be opened leaves the stream at its end, so the result is an empty string and
  // the callers skip their test instead of failing.
  std::ifstream in(std::string(VYX_TEST_MOVIES_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ScriptLoadsTest, UnloadAndStopDropsStageListenersOfTheMoviesCode) {
  // The movie adds its stage listeners in main; loading its own file
  // again gives a Loader content of the same definition.
  const std::string file = BuiltMovie("InputEcho.swf");
  if (file.empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  // The compiled movie is written as movie/root.swf, so a later load of "root.swf" finds the file
  // of the running root. The ASSERT_EQ with mDef in the loop confirms that the definition is
  // shared.
  ASSERT_TRUE(PlayFromFolder(0, nullptr, nullptr, file));
  // The movie's main has to run before its listeners exist; the check for "mouseDown" below makes
  // sure that they do, or the rest would prove nothing.
  Frames(1);
  CountedValue stage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
  static const NativeMethodRecord kOnKey = {RecordCall, nullptr, "onKey", nullptr,
                                            PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
  Call(stage, "addEventListener", {StringValue("keyUp"), Listener(&kOnKey)});
  ASSERT_TRUE(Call(stage, "hasEventListener", {StringValue("mouseDown")}).GetBool());
  struct Case {
    bool Stop;
    bool MovieListeners;  // left after the unload
  } cases[] = {{false, true}, {true, false}};
  // The cases share one stage, so their order matters: the plain unload goes first and leaves the
  // listeners alone, the stopping one then removes them. The other way round the first check would
  // find them already gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stop);
    Ptr<ContentClient> client = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "root.swf"));
    Frames(3);
    ASSERT_EQ(client->ContentDef, mDef);
    mpRoot->UnloadLoaderContent(client.Get(), c.Stop, false);
    EXPECT_EQ(Call(stage, "hasEventListener", {StringValue("mouseDown")}).GetBool(), c.MovieListeners);
    EXPECT_EQ(Call(stage, "hasEventListener", {StringValue("enterFrame")}).GetBool(), c.MovieListeners);
    // Listeners of other code stay.
    EXPECT_TRUE(Call(stage, "hasEventListener", {StringValue("keyUp")}).GetBool());
  }
}

// The loaded movie's code makes an instance of its class Badge, which the
// movie binds to a sprite symbol holding a shape: the symbol comes from
// the loaded movie, not from the root movie, which has none.
TEST_F(ScriptLoadsTest, ALoadedMoviesClassGetsItsOwnMoviesSymbol) {
  const std::string haxe = BuiltMovie("LoaderSymbolChild.swf");
  if (haxe.empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  std::vector<uint8_t> body;
  ASSERT_TRUE(Ambrel::Test::SwfBody(std::vector<uint8_t>(haxe.begin(), haxe.end()), &body));
  // Shape 2 is defined before sprite 1, which places it. Tag 76 is the SWF SymbolClass tag: one
  // entry here, tying character 1 to the class name "Badge".
  const SwfWriter::Bytes badgeTags =
      Concat({Vyx::Test::ShapeTag(2), Vyx::Test::SpriteTag(1, {Vyx::Test::Place(1, 2, 0)}),
              SwfWriter().Tag(76, SwfWriter().U16(1).U16(1).String("Badge")).GetBytes()});
  SwfWriter::Bytes tags;
  bool inserted = false;
  Ambrel::Test::ForEachSwfTag(body, [&](uint32_t code, const uint8_t* data, size_t length) {
    // Before the block of code: the symbol is bound when the class is.
    if (code == 82 && !inserted) {
      tags = Concat({tags, badgeTags});
      inserted = true;
    }
    tags = Concat({tags, SwfWriter().Tag(code, SwfWriter::Bytes(data, data + length), true).GetBytes()});
  });
  // The rebuilt body gets an End tag and a new header, so the file is a complete movie again.
  Write("movie/symbols.swf", SwfWriter::File("FWS", 11, Concat({tags, End()})));
  ASSERT_TRUE(PlayFromFolder(0));
  CountedValue loader = New("flash.display.Loader");
  CountedValue request = New("flash.net.URLRequest");
  ASSERT_TRUE(GetScriptObject(loader) && GetScriptObject(request));
  GetScriptObject(request)->SetProperty(Public("url"), StringValue("symbols.swf"));
  // On the stage: the Haxe movie's code starts once its root is there.
  Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {loader});
  // Loaded after addChild, so the Loader is already on the stage when the content arrives.
  Call(loader, "load", {request});
  Frames(3);
  CountedValue content = Read(loader, "content");
  ASSERT_TRUE(GetScriptObject(content));
  CountedValue index;
  index.SetInt(0);
  CountedValue badge = Call(content, "getChildAt", {index});
  ASSERT_TRUE(GetScriptObject(badge));
  // A Badge made without its symbol, or with one looked up in the root movie, would have no
  // children; the single child is the placed shape.
  EXPECT_EQ(Read(badge, "numChildren").GetInt(), 1) << "the symbol's shape";
}

// The root clip's class comes from the same definition that the Loader unloads, so it counts as
// one of the movie's objects. Stopping takes it out of the roll-over chain and it no longer hears
// "rollOut" when the pointer leaves. "mouseOut" does not go through that chain and still comes.
TEST_F(ScriptLoadsTest, UnloadAndStopTakesTheMoviesObjectsOutOfRollOverChains) {
  const std::string file = BuiltMovie("InputEcho.swf");
  if (file.empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  static const NativeMethodRecord kRollOut = {RecordCall, nullptr, "rollOut", nullptr,
                                              PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
  static const NativeMethodRecord kMouseOut = {RecordCall, nullptr, "mouseOut", nullptr,
                                               PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
  struct Case {
    bool Stop;
    std::vector<std::string> Heard;  // by the root clip (its class is the movie's) as the pointer leaves it
  } cases[] = {{false, {"rollOut", "mouseOut"}}, {true, {"mouseOut"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stop);
    // A new stage for each case, since the first leaves the pointer off the clip and listeners on
    // it.
    TearDown();
    SetUp();
    ASSERT_TRUE(PlayFromFolder(0, nullptr, nullptr, file));
    Frames(1);
    CountedValue clip = ObjectValue(GetBoundScriptObject(RootClip()));
    CountedValue graphics = Read(clip, "graphics");
    CountedValue colour, size, origin;
    colour.SetNumber(0xff0000);
    // Draws a square from 0,0 to 100,100. The pointer first goes to 10,10, which is inside, and
    // later to 400,300, which is outside.
    size.SetNumber(100);
    origin.SetNumber(0);
    Call(graphics, "beginFill", {colour});
    Call(graphics, "drawRect", {origin, origin, size, size});
    Call(clip, "addEventListener", {StringValue("rollOut"), Listener(&kRollOut)});
    Call(clip, "addEventListener", {StringValue("mouseOut"), Listener(&kMouseOut)});
    mpMovie->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseMove, 10, 10));
    // The pointer must have entered the clip before the unload, otherwise there is no roll-over
    // chain to take it out of.
    Frames(1);
    Ptr<ContentClient> client = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "root.swf"));
    Frames(3);
    ASSERT_EQ(client->ContentDef, mDef);
    mpRoot->UnloadLoaderContent(client.Get(), c.Stop, false);
    // Emptied here, so that what is compared comes from the pointer leaving and not from the steps
    // before.
    Trail() = ListenerTrail();
    mpMovie->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseMove, 400, 300));
    Frames(1);
    EXPECT_EQ(Trail().Calls, c.Heard);
  }
}
#endif

// ScriptLoads - Image files

// A PNG whose header reads but whose image data is no zlib stream.
const char kBrokenPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x06"
    "\x00\x00\x00\xc4\x0f\xbe\x8b\x00\x00\x00\x11\x49\x44\x41\x54\x6e\x6f\x74\x20\x61\x20\x7a\x6c\x69\x62\x20"
    "\x73\x74\x72\x65\x61\x6d\x45\x00\xdc\x51\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// The LoaderInfo events a script hears, recorded in Trail().
const NativeMethodRecord kHeard[] = {
    {RecordCall, nullptr, "open", nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)},
    {RecordCall, nullptr, "progress", nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)},
    {RecordCall, nullptr, "init", nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)},
    {RecordCall, nullptr, "complete", nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)},
    {RecordCall, nullptr, "ioError", nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)},
};

// The RGBA pixels of a reference decode: *.rgba as it is, *.ppm with
// alpha 255.
std::vector<UInt8> ReferencePixels(const std::string& name) {
  // The length test comes first because size() - 5 would wrap around for a shorter name.
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".rgba") == 0) return Render::Fixtures::Load(name);
  UInt32 width = 0, height = 0;
  const std::vector<UInt8> rgb = Render::Fixtures::LoadPpmPixels(name, &width, &height);
  std::vector<UInt8> rgba;
  // Turns three bytes into four by adding alpha 255: 6 bytes of RGB become 8 of RGBA. The bound i
  // + 2 < size leaves out an incomplete last pixel.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

class ImageLoadsTest : public ScriptLoadsTest {
 protected:
  // The root movie plays from a folder holding the image fixtures and
  // broken.png; with threads its loads run on loader threads.
  bool PlayWithImages(Vyx::TaskManager* tasks) {
    for (const char* name : {"rgba.png", "baseline.jpg"}) {
      const std::vector<UInt8> bytes = Render::Fixtures::Load(name);
      Write(std::string("movie/") + name, std::string(bytes.begin(), bytes.end()));
    }
    // The bytes hold zeros, so the length is given; the - 1 leaves out the zero that ends the
    // literal.
    Write("movie/broken.png", std::string(kBrokenPng, sizeof(kBrokenPng) - 1));
    // A plain ImageCreator, not PictureCreator, since these images come from files. Null tasks are
    // passed on, and the loads then run inline.
    Ptr<Vyx::ImageCreator> creator = Ptr<Vyx::ImageCreator>::Adopt(new Vyx::ImageCreator);
    return PlayFromFolder(0, tasks, creator.Get());
  }
  // A Loader whose LoaderInfo events go to Trail(), loading url (or the
  // bytes when url is null).
  CountedValue StartLoad(const char* url, const std::vector<UInt8>& bytes = {}) {
    Trail() = ListenerTrail();
    CountedValue loader = New("flash.display.Loader");
    CountedValue info = Read(loader, "contentLoaderInfo");
    // The record's name is used both as the event to listen for and as the word recorded, so the
    // trail reads as a list of event names.
    for (const NativeMethodRecord& heard : kHeard)
      Call(info, "addEventListener", {StringValue(heard.Name), Listener(&heard)});
    if (url) {
      CountedValue request = New("flash.net.URLRequest");
      GetScriptObject(request)->SetProperty(Public("url"), StringValue(url));
      Call(loader, "load", {request});
    } else {
      CountedValue array = New("flash.utils.ByteArray");
      EXPECT_TRUE(ByteArrayObject::FromValue(array)->Write(bytes.data(), UInt32(bytes.size())));
      Call(loader, "loadBytes", {array});
    }
    return loader;
  }
  // Frames until the load has heard complete or ioError, with time for
  // loader threads between them; false when it never did.
  bool FramesUntilDone() {
    for (int i = 0; i < 500; ++i) {
      for (const std::string& call : Trail().Calls)
        if (call == "complete" || call == "ioError") return true;
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::string Heard() const {
    std::string heard;
    for (const std::string& call : Trail().Calls) heard += (heard.empty() ? "" : ", ") + call;
    return heard;
  }
};

// The content of an image load is a Bitmap, the LoaderInfo's content and
// the Loader's child, whose bitmapData holds the file's pixels (the PNG's
// exactly, as unpremultiplied 8-bit values allow; the JPEG's as djpeg
// decodes it) and whose LoaderInfo gives the image's size, the image
// content type and the file's size; the same inline and on loader threads,
// for a URL with a query string and a fragment and for loadBytes.
TEST_F(ImageLoadsTest, ImageLoadsGiveABitmapOfTheFilesPixels) {
  struct Case {
    const char* Name;
    const char* Url;  // null: loadBytes of File
    const char* File;
    const char* Reference;
    bool Threads;
    SInt32 Width, Height;
  } cases[] = {
      {"png", "rgba.png", "rgba.png", "rgba.rgba", false, 19, 13},
      {"jpeg", "baseline.jpg", "baseline.jpg", "baseline.ppm", false, 37, 29},
      {"png on threads", "rgba.png", "rgba.png", "rgba.rgba", true, 19, 13},
      {"jpeg on threads", "baseline.jpg", "baseline.jpg", "baseline.ppm", true, 37, 29},
      {"query and fragment", "rgba.png?v=2&w=1#top", "rgba.png", "rgba.rgba", false, 19, 13},
      {"query on threads", "baseline.jpg#x?y", "baseline.jpg", "baseline.ppm", true, 37, 29},
      {"bytes", nullptr, "rgba.png", "rgba.rgba", false, 19, 13},
      {"bytes with threads", nullptr, "baseline.jpg", "baseline.ppm", true, 37, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    // Without threads this is a null pointer, and PlayFromFolder then installs no task manager.
    Ptr<Vyx::TaskManager> tasks = Ptr<Vyx::TaskManager>::Adopt(c.Threads ? Vyx::TaskManager::Create() : nullptr);
    ASSERT_TRUE(PlayWithImages(tasks.Get()));
    const std::vector<UInt8> file = Render::Fixtures::Load(c.File);
    CountedValue loader = c.Url ? StartLoad(c.Url) : StartLoad(nullptr, file);
    ASSERT_TRUE(FramesUntilDone());
    EXPECT_EQ(Heard(), "open, progress, init, complete");
    CountedValue info = Read(loader, "contentLoaderInfo");
    CountedValue content = Read(loader, "content");
    ASSERT_NE(Bitmap::FromValue(content), nullptr);
    EXPECT_EQ(GetScriptObject(Read(info, "content")), GetScriptObject(content));
    EXPECT_EQ(GetScriptObject(Read(content, "loaderInfo")), GetScriptObject(info));
    EXPECT_EQ(Read(loader, "numChildren").GetInt(), 1);
    EXPECT_EQ(Read(info, "width").GetInt(), c.Width);
    EXPECT_EQ(Read(info, "height").GetInt(), c.Height);
    EXPECT_STREQ(Vm()->ValueToString(Read(info, "contentType")).ToCStr(), "image");
    // The size is taken from File and not from Url, so for "rgba.png?v=2&w=1#top" this also shows
    // that the query and fragment were cut off before the file was opened.
    EXPECT_EQ(Read(info, "bytesTotal").GetUInt(), file.size());
    EXPECT_EQ(Read(info, "bytesLoaded").GetUInt(), file.size());
    CountedValue data = Read(content, "bitmapData");
    ASSERT_EQ(Read(data, "width").GetInt(), c.Width);
    ASSERT_EQ(Read(data, "height").GetInt(), c.Height);
    const std::vector<UInt8> reference = ReferencePixels(c.Reference);
    // Asserted, not just expected, because the loop below indexes into it. For the PNG this is 19
    // * 13 * 4 = 988 bytes.
    ASSERT_EQ(reference.size(), size_t(c.Width * c.Height * 4));
    int outliers = 0;
    for (SInt32 y = 0; y < c.Height; ++y) {
      for (SInt32 x = 0; x < c.Width; ++x) {
        CountedValue px, py;
        px.SetInt(x);
        py.SetInt(y);
        double argb = 0;
        // Read as a number because getPixel32 gives an unsigned ARGB value: with alpha 255 it is
        // above the range of a signed 32-bit integer.
        ASSERT_TRUE(Call(data, "getPixel32", {px, py}).ToNumber(&argb));
        const UInt32 pixel = UInt32(argb);
        const UInt8* want = &reference[size_t(y * c.Width + x) * 4];
        // Premultiplied storage keeps a colour channel to within 255 / alpha.
        const int tolerance = want[3] ? 255 / want[3] : 255;
        // Moves the channels from ARGB into the reference's order of red, green, blue, alpha, so
        // that index 3 is alpha on both sides.
        const int got[4] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF), int(pixel >> 24)};
        // Alpha has to match exactly. The colours may differ by the tolerance: 1 at alpha 255, 5
        // at alpha 51, and anything goes at alpha 0, where no colour is kept.
        bool close = got[3] == want[3];
        for (int i = 0; i < 3; ++i) close = close && std::abs(got[i] - want[i]) <= tolerance;
        // Counts every outlier but prints the first three, so a wrong decode doesn't flood the log
        // with one line per pixel.
        if (!close && ++outliers <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel;
      }
    }
    EXPECT_EQ(outliers, 0);
    mLoader.reset();
  }
}

// A PNG that does not decode and a file of no known kind end in ioError
// with the name, never init or complete, and leave the Loader without
// content; inline and on loader threads, where "open" may come first.
TEST_F(ImageLoadsTest, ImagesThatDoNotLoadSendIoErrorAndLeaveNoContent) {
  struct Case {
    const char* Url;
    bool Threads;
    const char* Log;
  } cases[] = {
      {"broken.png", false, "Can't decode image file"},
      {"broken.png", true, "Can't decode image file"},
      {"vars.txt", false, "Unknown file format at URL"},
      {"vars.txt", true, "Unknown file format at URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Url << (c.Threads ? " on threads" : ""));
    TearDown();
    SetUp();
    Ptr<Vyx::TaskManager> tasks = Ptr<Vyx::TaskManager>::Adopt(c.Threads ? Vyx::TaskManager::Create() : nullptr);
    ASSERT_TRUE(PlayWithImages(tasks.Get()));
    CountedValue loader = StartLoad(c.Url);
    ASSERT_TRUE(FramesUntilDone());
    const std::string heard = Heard();
    // With threads, "open" depends on timing: it is heard if a frame runs while the task is still
    // going. Inline loads have no such gap, so there it must be ioError alone.
    EXPECT_TRUE(heard == "ioError" || (c.Threads && heard == "open, ioError")) << heard;
    // Events and Calls run in parallel, so the last event is the ioError whose text is read next.
    ASSERT_EQ(Trail().Events.size(), Trail().Calls.size());
    EXPECT_EQ(std::string(Vm()->ValueToString(Read(Trail().Events.back(), "text")).ToCStr()),
              std::string("Error reading ") + c.Url);
    EXPECT_TRUE(Read(loader, "content").IsNull());
    EXPECT_TRUE(Read(Read(loader, "contentLoaderInfo"), "content").IsNull());
    EXPECT_EQ(Read(loader, "numChildren").GetInt(), 0);
    EXPECT_TRUE(Logged(c.Log));
    // More frames after the failure, to catch an "init" or "complete" that arrives late.
    Frames(2);
    EXPECT_EQ(Heard(), heard) << "nothing after the failure";
    EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
    mLoader.reset();
  }
}

// A protocol image with the immediate prefix is the Loader's Bitmap
// before load returns; without it, after the next frame.
TEST_F(ImageLoadsTest, ProtocolImagesBecomeTheLoadersBitmap) {
  Ptr<PictureCreator> creator = Ptr<PictureCreator>::Adopt(new PictureCreator);
  ASSERT_TRUE(PlayFromFolder(0, nullptr, creator.Get()));
  struct Case {
    const char* Url;
    int FramesBefore;  // until the content is there
  } cases[] = {{"simg://pic", 0}, {"img://pic", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    CountedValue loader = StartLoad(c.Url);
    // With 0 this does nothing, so the content must be there from the load call itself.
    Frames(c.FramesBefore);
    CountedValue content = Read(loader, "content");
    ASSERT_NE(Bitmap::FromValue(content), nullptr);
    CountedValue info = Read(loader, "contentLoaderInfo");
    EXPECT_EQ(Read(info, "width").GetInt(), 4);
    EXPECT_EQ(Read(info, "height").GetInt(), 2);
    EXPECT_EQ(Read(Read(content, "bitmapData"), "width").GetInt(), 4);
    // All events are in after at most one frame. Unlike a loaded movie, a protocol image does not
    // wait a further frame for "init" and "complete".
    EXPECT_EQ(Heard(), "open, init, complete");
  }
}

// On loader threads the image decodes in a task of its own after the
// movie task: until it has, the load only says "open"; a failed decode
// then releases the definition's use.
TEST_F(ImageLoadsTest, ThreadedImageLoadsWaitForTheDecode) {
  struct Case {
    const char* Url;
    const char* AfterDecode;  // heard in the frame after the decode ran
    const char* Later;        // heard a frame later
  } cases[] = {
      {"rgba.png", "open, progress, content", "open, progress, content, init, complete"},
      {"broken.png", "open, ioError Error reading broken.png", "open, ioError Error reading broken.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    TearDown();
    SetUp();
    Ptr<GatedTaskManager> tasks = Ptr<GatedTaskManager>::Adopt(new GatedTaskManager);
    ASSERT_TRUE(PlayWithImages(tasks.Get()));
    Ptr<RecordingClient> client = Ptr<RecordingClient>::Adopt(new RecordingClient);
    Ptr<RecordingListener> listener = Ptr<RecordingListener>::Adopt(new RecordingListener);
    ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), c.Url, listener.Get()));
    // Just the image's movie task: starting the root left nothing in the manager, although it was
    // installed by then.
    ASSERT_EQ(tasks->Held.size(), 1u);
    // A copy of the pointer, because running the task appends the decode to Held and may move the
    // vector's elements.
    Ptr<Vyx::RunnableTask> movieTask = tasks->Held[0];
    movieTask->Execute();
    ASSERT_EQ(tasks->Held.size(), 2u) << "the decode is a task of its own";
    // Two frames would be enough for a whole inline load. Here the movie task is done but the
    // decode is not, so the client may not get past "open".
    Frames(2);
    EXPECT_EQ(client->Trail, "open");
    tasks->Held[1]->Execute();
    tasks->Held.clear();
    // One frame at a time: a good image gives its content in this frame and "init" and "complete"
    // in the next. A broken one has its ioError now and adds nothing later.
    Frames(1);
    EXPECT_EQ(client->Trail, c.AfterDecode);
    Frames(1);
    EXPECT_EQ(client->Trail, c.Later);
    EXPECT_EQ(mpMovie->GetFirstLoadQueueEntry(), nullptr);
    if (client->ContentDef) {
      EXPECT_EQ(client->ContentDef->GetMovieData()->GetKind(), Vyx::kMovieKind_Image);
      EXPECT_EQ(listener->Trail, "started completed ");
    } else {
      // The load had started, as its movie task succeeded, before the decode failed, hence both
      // words.
      EXPECT_EQ(listener->Trail, "started failed ");
    }
    mLoader.reset();
  }
}

// The Loader class over the same loads: the loaded movie's root clip,
// with the shape its timeline places, is the Loader's first child. The
// movie's render context still reaches the definition's shape data when
// the movie goes, after the root let go of the definition: the data
// must stay until the context has gone.
TEST_F(ScriptLoadsTest, TheLoaderClassShowsTheLoadedMovieUntilTheMovieGoes) {
  Write("movie/shapes.swf", Vyx::Test::MovieFile(Vyx::Test::ShapeTag(1), {Vyx::Test::Place(1, 1, 0)}));
  ASSERT_TRUE(PlayFromFolder(0));
  CountedValue loader = New("flash.display.Loader");
  CountedValue request = New("flash.net.URLRequest");
  ASSERT_TRUE(GetScriptObject(loader) && GetScriptObject(request));
  GetScriptObject(request)->SetProperty(Public("url"), StringValue("shapes.swf"));
  Call(loader, "load", {request});
  Frames(3);
  EXPECT_EQ(Read(loader, "numChildren").GetInt(), 1);
  CountedValue content = Read(loader, "content");
  ASSERT_TRUE(GetScriptObject(content));
  EXPECT_EQ(Read(content, "numChildren").GetInt(), 1) << "the shape of the loaded timeline";
  CountedValue info = Read(loader, "contentLoaderInfo");
  EXPECT_EQ(GetScriptObject(Read(info, "content")), GetScriptObject(content));
  // Captured last, with the loaded shape on show. No check follows because what matters happens
  // while the fixture takes the movie down after the body.
  mpMovie->Capture(false);
}

TEST_F(ScriptLoadsTest, AddToAdvanceListsTakesParentlessObjectsOnly) {
  ASSERT_TRUE(PlayFromFolder(0));
  Ptr<ContentClient> client = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
  Ptr<ContentClient> parented = Ptr<ContentClient>::Adopt(new ContentClient(mpRoot));
  ASSERT_TRUE(mpRoot->QueueLoad(client.Get(), "child.swf"));
  ASSERT_TRUE(mpRoot->QueueLoad(parented.Get(), "child.swf"));
  Frames(3);
  ASSERT_TRUE(client->Content && parented->Content);
  struct Case {
    const char* Name;
    Vyx::DisplayObjectBase* Object;
    bool Joins;
  } cases[] = {{"parentless", client->Content.Get(), true}, {"parented", parented->Content.Get(), false}};
  // Gives the second sprite a parent, which is the one difference between the two cases.
  static_cast<SpriteObject*>(RootClip())->GetSpriteBinding()->AddChild(parented->Content.Get());
  ASSERT_EQ(parented->Content->GetParent(), RootClip());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Vyx::InteractiveObject* object = c.Object->AsInteractive();
    // Both sprites are taken off the lists first, so that being on one afterwards can only come
    // from AddToAdvanceLists.
    object->RemoveFromAdvanceLists();
    ASSERT_FALSE(object->IsInAdvanceList());
    mpRoot->AddToAdvanceLists(c.Object);
    EXPECT_EQ(object->IsInAdvanceList(), c.Joins);
    EXPECT_EQ(object->HasIFlags(Vyx::kIOFlag_InActiveList), c.Joins) << "the sprite's check asks for the active list";
  }
  // A null object must simply be passed over; returning is all that is asked here.
  mpRoot->AddToAdvanceLists(nullptr);
}

TEST_F(ScriptLoadsTest, FindSymbolInLoadedMoviesTakesTheFirstLoadedExport) {
  using Vyx::Test::MovieFile;
  using Vyx::Test::SpriteTag;
  // Builds a sprite with the given id and a tag 76 that ties the id to a class name, the same
  // layout of one entry as in the Badge test.
  auto exporting = [](uint16_t id, const char* name) {
    SwfWriter exports;
    exports.U16(1).U16(id).String(name);
    return Concat({SpriteTag(id, {SwfWriter::Bytes()}), SwfWriter().Tag(76, exports).GetBytes()});
  };
  Write("movie/none.swf", MovieFile(exporting(3, "pkg.Other"), {SwfWriter::Bytes()}));
  // a.swf and b.swf export the same class name under different ids, 4 and 5, so the resource found
  // tells which movie it came from. none.swf is loaded ahead of them and has to be passed over.
  Write("movie/a.swf", MovieFile(exporting(4, "flash.display.MovieClip"), {SwfWriter::Bytes()}));
  Write("movie/b.swf", MovieFile(exporting(5, "flash.display.MovieClip"), {SwfWriter::Bytes()}));
  ASSERT_TRUE(PlayFromFolder(0));
  Vyx::ResourceBindData found;
  // The number is the length of the name: 23 characters here, 19 for "flash.display.Shape".
  ClassObject* clip = Vm()->GetClassByName("flash.display.MovieClip", 23, Vm()->GetDefaultDomain());
  ClassObject* shape = Vm()->GetClassByName("flash.display.Shape", 19, Vm()->GetDefaultDomain());
  ASSERT_TRUE(clip && shape);
  EXPECT_FALSE(mpRoot->FindSymbolInLoadedMovies(clip, &found)) << "nothing loaded yet";
  std::vector<Ptr<RecordingClient>> clients;
  for (const char* url : {"none.swf", "a.swf", "b.swf"}) {
    clients.push_back(Ptr<RecordingClient>::Adopt(new RecordingClient));
    ASSERT_TRUE(mpRoot->QueueLoad(clients.back().Get(), url));
    // Each load is finished before the next is queued, so the order in which the movies were
    // loaded is certain.
    Frames(3);
    ASSERT_TRUE(clients.back()->ContentDef) << url;
  }
  ASSERT_TRUE(mpRoot->FindSymbolInLoadedMovies(clip, &found));
  Vyx::CharacterLookup a;
  ASSERT_TRUE(clients[1]->ContentDef->LookupCharacter(4, &a));
  EXPECT_EQ(found.pResource.Get(), a.pResource);
  EXPECT_FALSE(mpRoot->FindSymbolInLoadedMovies(shape, &found));
  // found still held the sprite from a.swf, so this shows that a failed search clears the earlier
  // result.
  EXPECT_EQ(found.pResource, nullptr);
  EXPECT_FALSE(mpRoot->FindSymbolInLoadedMovies(nullptr, &found));
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
