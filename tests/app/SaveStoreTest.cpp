// The save store: file layout, reload of every value kind, file naming
// that stays inside the save folder, and saves that fail or are cut off.
#include "app/SaveStore.h"
#include "app/SaveXmlWriter.h"

#include "kernel/SystemFile.h"
#include "movie/load/FileOpener.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so line ends compare exactly. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Passes the length along, so a NUL inside the text, as in the three bytes of "a\0b", does not end
// it.
String S(const std::string& s) { return String(s.data(), s.size()); }

// Records the calls as lines of text.
class RecordingVisitor : public SharedObjectVisitor {
 public:
  void Begin() override { Calls.push_back("Begin"); }
  void BeginObject(const String& n) override { Calls.push_back("Object " + Str(n)); }
  void BeginArray(const String& n) override { Calls.push_back("Array " + Str(n)); }
  // Joins name, text and the number of the kind, so an int named k without a value becomes "Value
  // k||3".
  void Value(const String& n, const String& t, SaveValueKind k) override {
    Calls.push_back("Value " + Str(n) + "|" + Str(t) + "|" + std::to_string(k));
  }
  void EndObject() override { Calls.push_back("EndObject"); }
  void EndArray() override { Calls.push_back("EndArray"); }
  bool End() override {
    Calls.push_back("End");
    return true;
  }
  // Built from pointer and size for the same reason as S: names with a NUL inside must come back
  // whole.
  static std::string Str(const String& s) { return std::string(s.ToCStr(), s.GetSize()); }
  std::vector<std::string> Calls;
};

// Forwards to a system file; writes fail once mLimit bytes have gone.
class FailingFile : public FileObject {
 public:
  // The member is a Ptr that holds the inner file for as long as this wrapper lives; FailingOpener
  // lets go of its own reference as soon as it returns.
  FailingFile(FileObject* inner, SInt64 limit) : mpInner(inner), mLimit(limit) {}
  const char* GetFilePath() override { return mpInner->GetFilePath(); }
  bool IsValid() override { return mpInner->IsValid(); }
  bool IsWritable() override { return mpInner->IsWritable(); }
  SInt32 Tell() override { return mpInner->Tell(); }
  SInt64 Tell64() override { return mpInner->Tell64(); }
  SInt32 GetLength() override { return mpInner->GetLength(); }
  SInt64 GetLength64() override { return mpInner->GetLength64(); }
  // After a failed write the file reports a full disk, whatever the inner file says.
  SInt32 GetErrorCode() override { return mFailed ? SInt32(kError_DiskFull) : mpInner->GetErrorCode(); }
  SInt32 Write(const void* b, SInt32 n) override {
    // A write that would pass the limit is refused whole, with nothing forwarded. With a limit of
    // 10, a write of 8 goes through and one of 5 after it answers -1; reaching exactly 10 is still
    // allowed.
    if (mWritten + n > mLimit) {
      mFailed = true;
      return -1;
    }
    mWritten += n;
    return mpInner->Write(b, n);
  }
  SInt32 Read(void* b, SInt32 n) override { return mpInner->Read(b, n); }
  SInt32 Skip(SInt32 n) override { return mpInner->Skip(n); }
  SInt32 BytesAvailable() override { return mpInner->BytesAvailable(); }
  bool Flush() override { return mpInner->Flush(); }
  SInt32 Seek(SInt32 o, int w) override { return mpInner->Seek(o, w); }
  SInt64 Seek64(SInt64 o, int w) override { return mpInner->Seek64(o, w); }
  SInt32 Rewind() override { return mpInner->Rewind(); }
  bool SetLength(SInt64 l) override { return mpInner->SetLength(l); }
  SInt32 CopyFrom(FileObject* s, SInt32 n) override { return mpInner->CopyFrom(s, n); }
  // The inner file is closed first, so it is closed even after a failed write; the answer is then
  // false all the same.
  bool Close() override { return mpInner->Close() && !mFailed; }

 private:
  Ptr<FileObject> mpInner;
  SInt64 mLimit;
  SInt64 mWritten = 0;
  // Never reset: one refused write marks the file as failed for good, even if a smaller one fits
  // later.
  bool mFailed = false;
};

// Opens files as the base opener does and wraps each in a FailingFile. The limit counts for each
// file separately, from its first byte.
class FailingOpener : public Vyx::FileOpener {
 public:
  explicit FailingOpener(SInt64 limit) : mLimit(limit) {}
  FileObject* OpenFile(const char* path, SInt32 flags, SInt32 mode) override {
    Ptr<FileObject> inner = Ptr<FileObject>::Adopt(FileOpener::OpenFile(path, flags, mode));
    return new FailingFile(inner.Get(), mLimit);
  }

 private:
  SInt64 mLimit;
};

// Gives each test its own folder under /tmp and points HOME and XDG_DATA_HOME into it, so that the
// store under test never touches the user's real saves.
class SaveStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/savestoreXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mRoot = dir;
    fs::create_directories(mRoot / "home");
    // The old values must be taken before the variables are changed, and both variables must be
    // set before Create, which picks its folder from them.
    SaveEnv("HOME", &mOldHome);
    SaveEnv("XDG_DATA_HOME", &mOldXdg);
    setenv("HOME", (mRoot / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (mRoot / "xdg").c_str(), 1);
    mStore = Ptr<SaveStore>::Adopt(SaveStore::Create());
    ASSERT_TRUE(mStore);
    mLibrary = mRoot / "xdg" / "vyxplayer" / "Library";
  }
  void TearDown() override {
    // The store goes before its folder is removed.
    mStore.Clear();
    RestoreEnv("HOME", mOldHome);
    RestoreEnv("XDG_DATA_HOME", mOldXdg);
    fs::remove_all(mRoot);
  }
  // The bool tells an unset variable from an empty one, so that RestoreEnv can unset it again.
  static void SaveEnv(const char* name, std::pair<bool, std::string>* out) {
    const char* v = getenv(name);
    *out = {v != nullptr, v ? v : ""};
  }
  static void RestoreEnv(const char* name, const std::pair<bool, std::string>& v) {
    if (v.first) setenv(name, v.second.c_str(), 1);
    else unsetenv(name);
  }

  // Saves one string value under key through opener; End's answer.
  bool SaveOne(const String& name, const String& local, const std::string& value,
               Vyx::FileOpener* opener) {
    Ptr<SharedObjectVisitor> w = Ptr<SharedObjectVisitor>::Adopt(mStore->Save(name, local, opener));
    // Save answers null when it refuses the name or the opener; that counts as a failed save.
    if (!w) return false;
    w->Begin();
    w->Value("key", S(value), kSaveValue_String);
    return w->End();
  }
  std::vector<std::string> LoadCalls(const String& name, const String& local) {
    Ptr<RecordingVisitor> v = Ptr<RecordingVisitor>::Adopt(new RecordingVisitor);
    // A missing file also answers true, with no calls made, so an empty list here means that there
    // was no save.
    EXPECT_TRUE(mStore->Load(name, local, v.Get(), mOpener.Get()));
    return v->Calls;
  }
  // Walks the whole test folder and not just the Library, so a save written elsewhere in it and a
  // leftover temporary file are both counted.
  std::vector<fs::path> AllFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(mRoot))
      if (!e.is_directory()) files.push_back(e.path());
    return files;
  }

  fs::path mRoot, mLibrary;
  std::pair<bool, std::string> mOldHome, mOldXdg;
  RecordingLog mLog;
  // Declared after mLog and so destroyed before it: the global log never points to a dead object.
  GlobalLogScope mScope{&mLog};
  Ptr<Vyx::FileOpener> mOpener = Ptr<Vyx::FileOpener>::Adopt(new Vyx::FileOpener);
  Ptr<SaveStore> mStore;
};

// Every kind, nesting, and texts that need escaping.
void WriteSample(SharedObjectVisitor* w) {
  // The calls must come in this order: Begin first, each object or array closed after its
  // contents, End last. The golden text in WritesGoldenSoxForEveryValueKind follows these calls
  // line by line.
  w->Begin();
  w->Value("u", "", kSaveValue_Undefined);
  w->Value("n", "", kSaveValue_Null);
  w->Value("b", "true", kSaveValue_Boolean);
  w->Value("i", "-3", kSaveValue_Int);
  // Larger than a signed 32-bit integer can hold.
  w->Value("ui", "4000000000", kSaveValue_UInt);
  w->Value("num", "1.250000", kSaveValue_Number);
  w->Value("s", "a<b&\"c\">\t\n\r'", kSaveValue_String);
  w->BeginObject("o");
  w->Value("x", "1", kSaveValue_Int);
  w->BeginArray("arr");
  w->Value("0", "5", kSaveValue_Int);
  w->EndArray();
  w->EndObject();
  EXPECT_TRUE(w->End());
}

TEST_F(SaveStoreTest, WritesGoldenSoxForEveryValueKind) {
  Ptr<SharedObjectVisitor> w = Ptr<SharedObjectVisitor>::Adopt(mStore->Save("game", "null", mOpener.Get()));
  ASSERT_TRUE(w);
  WriteSample(w.Get());
  // The file name is the local path, an underscore and the name, so "game" under "null" becomes
  // null_game.sox.
  const fs::path file = mLibrary / "null_game.sox";
  // Tab, line feed and carriage return must be written as character references, since an XML
  // reader turns bare ones in an attribute into spaces. The apostrophe can stay because the values
  // stand in double quotes.
  const char* golden =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<data>\n"
      "  <undefined name=\"u\"/>\n"
      "  <null name=\"n\"/>\n"
      "  <boolean name=\"b\" value=\"true\"/>\n"
      "  <int name=\"i\" value=\"-3\"/>\n"
      "  <uint name=\"ui\" value=\"4000000000\"/>\n"
      "  <number name=\"num\" value=\"1.250000\"/>\n"
      "  <string name=\"s\" value=\"a&lt;b&amp;&quot;c&quot;&gt;&#9;&#10;&#13;'\"/>\n"
      "  <object name=\"o\">\n"
      "    <int name=\"x\" value=\"1\"/>\n"
      "    <array name=\"arr\">\n"
      "      <int name=\"0\" value=\"5\"/>\n"
      "    </array>\n"
      "  </object>\n"
      "</data>\n";
  EXPECT_EQ(ReadAll(file), golden);
  // One file in all: the temporary file used for writing is gone after End.
  EXPECT_EQ(AllFiles().size(), 1u);
  // An outside check that the file is well-formed XML, left out where the tool is missing.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    const std::string cmd = "xmllint --noout '" + file.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(SaveStoreTest, ReloadsEveryValueKindAndAnyBytes) {
  // Names and texts XML cannot hold directly: controls, NUL, bytes that are
  // not UTF-8, U+FFFE, and the private-use characters the coding uses.
  const std::string odd[] = {std::string("a\0b", 3), "\x01\x1F\x7F", "\xFF\xC0\x80", "\xEF\xBF\xBE",
                             "\xEE\x80\x80\xEE\x84\x80\xEE\x83\xBF", "\r\n\t ", "&amp;<![CDATA[", ""};
  Ptr<SharedObjectVisitor> w = Ptr<SharedObjectVisitor>::Adopt(mStore->Save("all", "", mOpener.Get()));
  ASSERT_TRUE(w);
  // Receives the same calls as the writer, so its list is what a faithful load must replay.
  RecordingVisitor expected;
  const SaveValueKind kinds[] = {kSaveValue_Undefined, kSaveValue_Null, kSaveValue_Boolean, kSaveValue_Int,
                                 kSaveValue_UInt,      kSaveValue_Number, kSaveValue_String};
  // Runs one call on the writer and then on the recorder, which keeps the two from drifting apart.
  auto both = [&](auto&& f) {
    f(static_cast<SharedObjectVisitor*>(w.Get()));
    f(static_cast<SharedObjectVisitor*>(&expected));
  };
  both([](SharedObjectVisitor* v) { v->Begin(); });
  for (SaveValueKind k : kinds) both([&](SharedObjectVisitor* v) { v->Value(S("k" + std::to_string(k)), "7", k); });
  both([](SharedObjectVisitor* v) { v->BeginArray("list"); });
  // Each odd text serves as name and as value, because both go through the same kind of attribute.
  for (size_t i = 0; i < sizeof(odd) / sizeof(odd[0]); ++i)
    both([&](SharedObjectVisitor* v) { v->Value(S(odd[i]), S(odd[i]), kSaveValue_String); });
  both([](SharedObjectVisitor* v) { v->BeginObject(S(std::string("\x02o", 2))); });
  both([](SharedObjectVisitor* v) { v->EndObject(); });
  both([](SharedObjectVisitor* v) { v->EndArray(); });
  EXPECT_TRUE(w->End());
  // Called outside both, since the writer's End answer is checked on its own line above.
  expected.End();
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    const std::string cmd = "xmllint --noout '" + (mLibrary / "all.sox").string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  EXPECT_EQ(LoadCalls("all", ""), expected.Calls);
}

TEST_F(SaveStoreTest, LoadAnswersMissingFileMalformedFileAndNullArguments) {
  // A save that does not exist is no error: Load answers true and the visitor gets no call, not
  // even Begin.
  EXPECT_TRUE(LoadCalls("none", "").empty());
  fs::create_directories(mLibrary);
  std::ofstream(mLibrary / "bad.sox") << "<data><int name='a'></data>";
  Ptr<RecordingVisitor> v = Ptr<RecordingVisitor>::Adopt(new RecordingVisitor);
  EXPECT_FALSE(mStore->Load("bad", "", v.Get(), mOpener.Get()));
  // The damage comes after a readable element, yet nothing was passed on: a visitor must not see
  // half of a broken save.
  EXPECT_TRUE(v->Calls.empty());
  // Unknown elements are skipped with their children; an absent value is empty.
  std::ofstream(mLibrary / "odd.sox") << "<data><x><int name='h' value='1'/></x><int name='k'/></data>";
  EXPECT_EQ(LoadCalls("odd", ""), (std::vector<std::string>{"Begin", "Value k||3", "End"}));
  EXPECT_FALSE(mStore->Load("odd", "", nullptr, mOpener.Get()));
  EXPECT_FALSE(mStore->Load("odd", "", v.Get(), nullptr));
  EXPECT_EQ(mStore->Save("odd", "", nullptr), nullptr);
}

TEST_F(SaveStoreTest, UnsafeNamesStayInsideTheSaveFolderWithoutCollisions) {
  // Without escaping, name "c" under "a_b" and name "a_b_c" with no local path would both become
  // a_b_c.sox. An underscore inside a part is written as %5F, so only the separator stays bare.
  // The percent sign is escaped too, which keeps "%2F" and "/" apart.
  const std::pair<std::string, std::string> cases[] = {
      {"../../../evil", ""},   {"a/b", ""},         {"..", ""},          {".", ""},
      {"x", "../.."},          {"x", "/abs/path"},  {"c:\\..\\w", ""},   {"ctl\x01\n", ""},
      {"a_b", "c"},            {"b", "a_c"},        {"c", "a_b"},        {"a_b_c", ""},
      {"%2F", ""},             {"/", ""},           {"save", "null"},    {"save", ""},
      {std::string(".sox\0z", 6), ""}};
  const size_t n = sizeof(cases) / sizeof(cases[0]);
  // Each save holds its own index as value, so if two names shared a file, the load below would
  // return the wrong number.
  for (size_t i = 0; i < n; ++i)
    ASSERT_TRUE(SaveOne(S(cases[i].first), S(cases[i].second), std::to_string(i), mOpener.Get())) << i;
  const std::vector<fs::path> files = AllFiles();
  EXPECT_EQ(files.size(), n);
  for (const fs::path& f : files) {
    // The parent must be the Library itself: a separator or ".." in a name may neither leave the
    // folder nor make one below it.
    EXPECT_EQ(f.parent_path(), mLibrary) << f;
    EXPECT_EQ(f.extension(), ".sox") << f;
    String name, local;
    EXPECT_TRUE(SaveStore::ParseFileName(f.filename().c_str(), &name, &local)) << f;
  }
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(LoadCalls(S(cases[i].first), S(cases[i].second)),
              (std::vector<std::string>{"Begin", "Value key|" + std::to_string(i) + "|6", "End"}))
        << i;
    // The file name alone must give back both parts exactly, including control characters and NUL.
    String file, name, local;
    ASSERT_TRUE(SaveStore::MakeFileName(S(cases[i].first), S(cases[i].second), &file));
    ASSERT_TRUE(SaveStore::ParseFileName(file.ToCStr(), &name, &local));
    EXPECT_EQ(RecordingVisitor::Str(name), cases[i].first);
    EXPECT_EQ(RecordingVisitor::Str(local), cases[i].second);
  }
  EXPECT_TRUE(fs::exists(mLibrary / "null_save.sox"));
  EXPECT_TRUE(fs::exists(mLibrary / "save.sox"));
  // Too long a name is refused, never truncated into another save's file.
  EXPECT_EQ(mStore->Save(S(std::string(300, 'n')), "", mOpener.Get()), nullptr);
}

// Parsing accepts just the one spelling MakeFileName would produce, so that two different file
// names can never stand for the same save.
TEST(SaveStoreFileNames, OnlyTheNamesMakeFileNameWritesParse) {
  struct Case {
    const char* file;
    bool parses;
    const char* name;
    const char* local;
  };
  // In "a%5Fb_c.sox" the bare underscore splits the local path from the name, and %5F turns back
  // into an underscore: local "a_b", name "c". "_a.sox" is refused because no separator is written
  // when there is no local path.
  const Case cases[] = {
      {"%2F%20%2B%25%40%C3%A9%7E%2A-..sox", true, "/ +%@\xC3\xA9~*-.", ""},
      {"a%5Fb_c.sox", true, "c", "a_b"},
      {"%2f.sox", false, "", ""},     // lower-case hex is never written
      {"%41.sox", false, "", ""},     // nor an escaped letter
      {"a b.sox", false, "", ""},     // nor a bare space
      {"%4.sox", false, "", ""},      {"%u0041.sox", false, "", ""},
      {"_a.sox", false, "", ""},      {"a.txt", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    String name, local;
    ASSERT_EQ(SaveStore::ParseFileName(c.file, &name, &local), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(RecordingVisitor::Str(name), c.name);
    EXPECT_EQ(RecordingVisitor::Str(local), c.local);
  }
}

TEST_F(SaveStoreTest, HomeFolderFollowsXdgDataHomeThenHome) {
  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    std::string expected;  // empty: no store
  };
  // Kept in a variable of its own because the cases hold pointers into it.
  const std::string h = (mRoot / "home").string();
  // An absolute XDG_DATA_HOME wins; a relative one is ignored in favour of .local/share under
  // HOME. With neither variable there is no folder to use, and Create answers null.
  const Case cases[] = {
      {"/data", h.c_str(), "/data/vyxplayer"},
      {"relative", h.c_str(), h + "/.local/share/vyxplayer"},
      {"", h.c_str(), h + "/.local/share/vyxplayer"},
      {nullptr, h.c_str(), h + "/.local/share/vyxplayer"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    else unsetenv("XDG_DATA_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    Ptr<SaveStore> store = Ptr<SaveStore>::Adopt(SaveStore::Create());
    if (c.expected.empty()) {
      EXPECT_FALSE(store);
    } else {
      ASSERT_TRUE(store);
      EXPECT_STREQ(store->GetHomeDir().ToCStr(), c.expected.c_str());
    }
  }
}

TEST_F(SaveStoreTest, FailedOrCutOffWriteKeepsThePreviousSave) {
  ASSERT_TRUE(SaveOne("slot", "", "first", mOpener.Get()));
  const fs::path file = mLibrary / "slot.sox";
  const std::string previous = ReadAll(file);
  struct Case {
    SInt64 failAfterBytes;  // -1: no failure
    bool callEnd;
  };
  // By the layout in the golden test, the header and the opening tag take 46 bytes, so a limit of
  // 10 fails inside the header and 60 inside the first value. The last case has no write error and
  // is simply dropped without End.
  const Case cases[] = {{10, true}, {10, false}, {60, true}, {-1, false}};
  for (const Case& c : cases) {
    Ptr<Vyx::FileOpener> opener =
        c.failAfterBytes < 0 ? mOpener : Ptr<Vyx::FileOpener>::Adopt(new FailingOpener(c.failAfterBytes));
    Ptr<SharedObjectVisitor> w = Ptr<SharedObjectVisitor>::Adopt(mStore->Save("slot", "", opener.Get()));
    ASSERT_TRUE(w);
    w->Begin();
    // Twenty values make the text far longer than the larger limit, so the failure is certain to
    // come.
    for (int i = 0; i < 20; ++i) w->Value(S("v" + std::to_string(i)), "second", kSaveValue_String);
    if (c.callEnd) {
      EXPECT_FALSE(w->End());
    }
    // Dropping the writer must clean up its temporary file, so it has to happen before the files
    // are counted.
    w.Clear();
    EXPECT_EQ(ReadAll(file), previous) << c.failAfterBytes;
    EXPECT_EQ(AllFiles().size(), 1u) << "temporary file left";
  }
  // A save nested deeper than a reader accepts fails the same way.
  Ptr<SharedObjectVisitor> w = Ptr<SharedObjectVisitor>::Adopt(mStore->Save("slot", "", mOpener.Get()));
  ASSERT_TRUE(w);
  w->Begin();
  // The loop includes the limit itself and so opens one object too many.
  for (UPInt i = 0; i <= SaveStore::kMaxNesting; ++i) w->BeginObject("o");
  EXPECT_FALSE(w->End());
  EXPECT_EQ(ReadAll(file), previous);
  // At the limit it is written and reads back.
  w = Ptr<SharedObjectVisitor>::Adopt(mStore->Save("slot", "", mOpener.Get()));
  w->Begin();
  // Exactly as many objects as allowed. None is closed here; End closes them.
  for (UPInt i = 0; i < SaveStore::kMaxNesting; ++i) w->BeginObject("o");
  w->Value("deep", "1", kSaveValue_Int);
  EXPECT_TRUE(w->End());
  // Begin, End and the one value make 3 calls, and each object adds one to open and one to close
  // it. That the closing calls come back shows that End completed the open elements.
  EXPECT_EQ(LoadCalls("slot", "").size(), 2 * SaveStore::kMaxNesting + 3);
}

// A writer killed mid-save leaves its temporary file; the next store made
// over the folder removes those of processes that are gone, and only
// those: its own process's, a live one's, other names, folders and links
// stay.
TEST_F(SaveStoreTest, StaleTempFilesOfEndedWritersGoAtStart) {
  // A child that has exited and been waited for gives a process id that was real but belongs to no
  // running process. It leaves through _exit so that it runs none of the test program's exit
  // handlers.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), self = std::to_string(getpid());
  fs::create_directories(mLibrary);
  const auto make = [&](const std::string& name) { std::ofstream(mLibrary / name) << "<data>"; };
  // The form is the save's file name, the writer's process id, a number and ".tmp". The counter
  // may have several digits, and the save name may hold escapes and a separator.
  const std::vector<std::string> stale = {"slot.sox." + dead + ".0.tmp", "null_game.sox." + dead + ".17.tmp",
                                          "%2Fa_b.sox." + dead + ".1.tmp"};
  // Each name misses one condition: no temporary file at all, this process's id, the running
  // process 1, no ".sox" part, a counter that is no number, no counter, process id 0, or a further
  // ending.
  const std::vector<std::string> kept = {"slot.sox",
                                         "slot.sox." + self + ".3.tmp",
                                         "slot.sox.1.0.tmp",
                                         "notes." + dead + ".0.tmp",
                                         "slot.sox." + dead + ".x.tmp",
                                         "slot.sox." + dead + ".tmp",
                                         "slot.sox.0.0.tmp",
                                         "slot.sox." + dead + ".0.tmp.bak"};
  for (const std::string& n : stale) make(n);
  for (const std::string& n : kept) make(n);
  // This folder and the link below carry fully matching names, so only their file type can save
  // them from removal.
  fs::create_directory(mLibrary / ("dir.sox." + dead + ".0.tmp"));
  std::ofstream(mRoot / "outside.txt") << "kept";
  fs::create_symlink(mRoot / "outside.txt", mLibrary / ("link.sox." + dead + ".0.tmp"));

  // The fixture's own store was made before these files existed, so a second one is needed for the
  // cleanup at creation to see them.
  Ptr<SaveStore> store = Ptr<SaveStore>::Adopt(SaveStore::Create());
  ASSERT_TRUE(store);
  for (const std::string& n : stale) EXPECT_FALSE(fs::exists(mLibrary / n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(mLibrary / n)) << n;
  EXPECT_TRUE(fs::is_directory(mLibrary / ("dir.sox." + dead + ".0.tmp")));
  EXPECT_TRUE(fs::is_symlink(mLibrary / ("link.sox." + dead + ".0.tmp")));
  // The link's target must be untouched as well.
  EXPECT_EQ(ReadAll(mRoot / "outside.txt"), "kept");
  // A second pass finds nothing more, which shows that Create had removed all it could.
  EXPECT_EQ(store->RemoveStaleTempFiles(), 0u);
  ASSERT_FALSE(mLog.Texts.empty());
  // Three is the number of stale names above; the message reaches mLog through the fixture's
  // global log scope.
  EXPECT_NE(mLog.Texts.back().find("removed 3"), std::string::npos) << mLog.Texts.back();
  // A save through the new store still works beside the kept files.
  mStore = store;
  EXPECT_TRUE(SaveOne("slot", "", "after", mOpener.Get()));
  EXPECT_NE(ReadAll(mLibrary / "slot.sox").find("after"), std::string::npos);
}

}  // namespace
}  // namespace App
}  // namespace Ambrel
