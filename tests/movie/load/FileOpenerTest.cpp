/*
 * Checks how a FileOpener opens files for a movie load, what it logs on failure and how it reports
 * modification times. Real paths exercise the opener itself: one missing, one a temporary file
 * with four known bytes. To reach the branch where a file object comes back carrying an error, a
 * subclass overrides OpenFile and OpenFileEx runs on top of it, so reference counts show who
 * released what.
 */
#include "movie/load/FileOpener.h"
#include "tests/support/RecordingLog.h"

#include "kernel/SystemFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// A file with known content, removed with the fixture.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/fileopener_test_XXXXXX";
    int fd = mkstemp(name);
    // When mkstemp fails, mPath stays empty: the destructor then has nothing to unlink, and a test
    // can detect the failure by the empty path.
    if (fd >= 0) {
      (void)!write(fd, "FWS\x0a", 4);
      close(fd);
      mPath = name;
    }
  }
  ~TempFile() {
    if (!mPath.empty()) unlink(mPath.c_str());
  }
  const char* Path() const { return mPath.c_str(); }

 private:
  std::string mPath;
};

// Answers a fixed file (or none) for every path.
class FixedOpener : public FileOpener {
 public:
  // AddRef gives the caller a reference of its own; mpFile stays a borrowed pointer, so the test
  // must keep the file alive.
  FileObject* OpenFile(const char*, SInt32, SInt32) override {
    if (mpFile) mpFile->AddRef();
    return mpFile;
  }
  FileObject* mpFile = nullptr;
};

const char kMissing[] = "/nonexistent-dir/missing.swf";

}  // namespace

TEST(FileOpener, OpenFileExLogsAndAnswersNullForMissingFile) {
  Ptr<FileOpener> opener = Ptr<FileOpener>::Adopt(new FileOpener);
  EXPECT_EQ(opener->GetStateId(), kStateId_FileOpener);
  RecordingLog log;
  EXPECT_EQ(opener->OpenFileEx(kMissing, &log), nullptr);
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], std::string("Loader failed to open '") + kMissing + "'");
  EXPECT_EQ(log.Ids[0], kMsg_Error);
  EXPECT_EQ(opener->OpenFileEx(kMissing, nullptr), nullptr) << "no log: quiet failure";
}

TEST(FileOpener, OpensExistingFileForReading) {
  TempFile temp;
  ASSERT_STRNE(temp.Path(), "");
  Ptr<FileOpener> opener = Ptr<FileOpener>::Adopt(new FileOpener);
  RecordingLog log;
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFileEx(temp.Path(), &log));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetRefCount(), 1) << "the caller holds the only reference";
  EXPECT_EQ(file->GetErrorCode(), kError_None);
  char bytes[4] = {};
  EXPECT_EQ(file->Read(bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 3), "FWS");
  EXPECT_TRUE(log.Texts.empty());
}

TEST(FileOpener, OpenFileExReleasesFileWithErrorCode) {
  Ptr<FixedOpener> opener = Ptr<FixedOpener>::Adopt(new FixedOpener);
  // Opening a missing path still yields an object, with its error code set, which is the input
  // this test needs.
  Ptr<FileObject> failed = Ptr<FileObject>::Adopt(new SystemFile(kMissing));
  ASSERT_NE(failed->GetErrorCode(), kError_None);
  opener->mpFile = failed.Get();
  RecordingLog log;
  EXPECT_EQ(opener->OpenFileEx("named.swf", &log), nullptr);
  // The count goes from 1 to 2 in OpenFile and back to 1 when OpenFileEx lets go.
  EXPECT_EQ(failed->GetRefCount(), 1) << "the failed file's reference was dropped";
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], "Loader failed to open 'named.swf'");

  opener->mpFile = nullptr;
  EXPECT_EQ(opener->OpenFileEx("none.swf", &log), nullptr);
  ASSERT_EQ(log.Texts.size(), 2u);
  EXPECT_EQ(log.Texts[1], "Loader failed to open 'none.swf'");
}

TEST(FileOpener, GetFileModifyTimeAnswersStatOrMinusOne) {
  Ptr<FileOpener> opener = Ptr<FileOpener>::Adopt(new FileOpener);
  EXPECT_EQ(opener->GetFileModifyTime(kMissing), -1);
  EXPECT_EQ(opener->GetFileModifyTime(nullptr), -1);
  TempFile temp;
  struct stat st;
  ASSERT_EQ(stat(temp.Path(), &st), 0);
  EXPECT_EQ(opener->GetFileModifyTime(temp.Path()), SInt64(st.st_mtime));
}
