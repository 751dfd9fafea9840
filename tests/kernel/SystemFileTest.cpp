// Opening files by path: error codes, creation flags, file status and
// descriptor ownership.
#include "tests/kernel/FileTestSupport.h"

#include <dirent.h>
#include <utime.h>

using namespace Ambrel;
using namespace FileTesting;

// Open errors of the path-opening classes

class FileOpenErrors : public FileKindTest {};

// A failed open still returns an object, which carries the error code and the path and refuses
// reads.
TEST_P(FileOpenErrors, FailedOpensReportTheCause) {
  MakePatternFile("exists.bin", 10);
  ::mkdir(PathOf("folder").Text, 0755);
  struct Case {
    const char* Name;
    SInt32 Flags;
    SInt32 Error;
  };
  // A path that leads through a regular file counts as not found. POSIX open accepts a folder for
  // reading alone, so refusing {"folder", kOpen_Read} takes more than the result of that call.
  const Case cases[] = {
      {"missing.bin", kOpen_Read, kError_FileNotFound},
      {"nowhere/missing.bin", kOpenForUpdate, kError_FileNotFound},
      {"exists.bin/inside.bin", kOpen_Read, kError_FileNotFound},  // ENOTDIR
      {"folder", kOpen_Read, kError_AccessDenied},
      {"folder", kOpen_ReadWrite, kError_AccessDenied},
      {"exists.bin", kOpen_ReadWrite | kOpen_CreateOnly, kError_IOError},  // EEXIST
  };
  for (const Case& c : cases) {
    PathText path = PathOf(c.Name);
    Ptr<FileObject> f = GetParam().Open(path.Text, c.Flags);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->IsValid()) << c.Name;
    EXPECT_EQ(f->GetErrorCode(), c.Error) << c.Name;
    EXPECT_STREQ(f->GetFilePath(), path.Text);
    char byte;
    EXPECT_LT(f->Read(&byte, 1), 0) << c.Name;
  }
}

TEST_P(FileOpenErrors, UnreadableFileIsAccessDenied) {
  // Root may read a file whatever its mode, so the open would succeed and the test would say
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  PathText path = MakePatternFile("locked.bin", 10);
  ASSERT_EQ(::chmod(path.Text, 0), 0);
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpen_Read);
  EXPECT_FALSE(f->IsValid());
  EXPECT_EQ(f->GetErrorCode(), kError_AccessDenied);
}

TEST_P(FileOpenErrors, CreateFlagsCreateAndTruncate) {
  PathText fresh = PathOf("fresh.bin");
  {
    // kOpen_Write alone does not create a missing file. The blocks in this test end the life of
    // one file object before the next opens the path, so "hello" has reached the file, buffered or
    // not, when its length is read.
    Ptr<FileObject> f = GetParam().Open(fresh.Text, kOpen_Write);
    EXPECT_EQ(f->GetErrorCode(), kError_FileNotFound);
  }
  {
    Ptr<FileObject> f = GetParam().Open(fresh.Text, kOpen_Write | kOpen_CreateOnly);
    ASSERT_TRUE(f->IsValid());
    EXPECT_EQ(f->Write("hello", 5), 5);
  }
  {
    // kOpen_Create on a file that exists keeps its content; only kOpen_Truncate below empties it.
    Ptr<FileObject> f = GetParam().Open(fresh.Text, kOpen_Read | kOpen_Create);
    ASSERT_TRUE(f->IsValid());
    EXPECT_EQ(f->GetLength(), 5);
  }
  {
    Ptr<FileObject> f = GetParam().Open(fresh.Text, kOpen_Write | kOpen_Truncate);
    ASSERT_TRUE(f->IsValid());
    EXPECT_EQ(f->GetLength(), 0);
  }
  struct stat st;
  ASSERT_EQ(::stat(fresh.Text, &st), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the new file must have mode 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// Writing to /dev/full fails with ENOSPC: at once without a buffer, at the
// flush with one.
TEST_P(FileOpenErrors, WriteToFullDeviceReportsDiskFull) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Ptr<FileObject> f = GetParam().Open("/dev/full", kOpen_Write);
  ASSERT_TRUE(f->IsValid());
  EXPECT_EQ(f->GetErrorCode(), 0);
  SInt32 n = f->Write("0123456789", 10);
  if (n == 10) {
    EXPECT_FALSE(f->Flush());
  } else {
    EXPECT_EQ(n, -1);
  }
  EXPECT_EQ(f->GetErrorCode(), kError_DiskFull);
  // A failed write sets the error code but leaves the file open.
  EXPECT_TRUE(f->IsValid());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileOpenErrors, ::testing::ValuesIn(kPathKinds), KindName);

// SystemFile

class SystemFileTest : public TempDirTest {};

TEST_F(SystemFileTest, GetFileStatReadsTimesAndSize) {
  PathText path = MakePatternFile("stat.bin", 321);
  // The two times differ, so a swap of access and modification time would show.
  struct utimbuf times = {1000000000, 1234567890};  // access, modification
  ASSERT_EQ(::utime(path.Text, &times), 0);
  FileStat status;
  ASSERT_TRUE(SystemFile::GetFileStat(&status, path.Text));
  EXPECT_EQ(status.ModifyTime, 1234567890);
  EXPECT_EQ(status.AccessTime, 1000000000);
  EXPECT_EQ(status.FileSize, 321);

  EXPECT_FALSE(SystemFile::GetFileStat(&status, PathOf("missing.bin").Text));
  EXPECT_FALSE(SystemFile::GetFileStat(&status, nullptr));
}

TEST_F(SystemFileTest, UnopenedObjectFailsAndReopenReplacesFile) {
  // An object that was never opened already reports an error and has an empty path, not a null
  // one.
  SystemFile f;
  EXPECT_FALSE(f.IsValid());
  EXPECT_NE(f.GetErrorCode(), 0);
  EXPECT_STREQ(f.GetFilePath(), "");
  char byte;
  EXPECT_EQ(f.Read(&byte, 1), -1);
  EXPECT_FALSE(f.Close());

  EXPECT_FALSE(f.Open(PathOf("missing.bin").Text, kOpen_Read));
  EXPECT_EQ(f.GetErrorCode(), kError_FileNotFound);
  PathText path = MakePatternFile("present.bin", 10);
  // The same object is reused: a successful open must clear the error left by the failed one.
  EXPECT_TRUE(f.Open(path.Text, kOpen_Read | kOpen_Buffered));
  EXPECT_EQ(f.GetErrorCode(), 0);
  EXPECT_EQ(f.GetLength(), 10);
  // A failed reopen does not fall back to the file that was open before; the object ends up
  // invalid.
  EXPECT_FALSE(f.Open(nullptr, kOpen_Read));
  EXPECT_FALSE(f.IsValid());
}

// Counts the descriptors of the process in /proc/self/fd; -1 without it.
static int CountOpenDescriptors() {
  // The count includes "." and ".." and the descriptor opendir itself uses. They add the same
  // amount to each call, so only the difference between two counts means anything.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (::readdir(dir)) ++count;
  ::closedir(dir);
  return count;
}

TEST_F(SystemFileTest, DestroyingFilesClosesDescriptors) {
  PathText path = MakePatternFile("fd.bin", 100);
  PathText missing = PathOf("missing.bin");
  int before = CountOpenDescriptors();
  if (before < 0) GTEST_SKIP() << "no /proc/self/fd";
  // Ten rounds over the file kinds make even one leaked descriptor per open stand out. Both
  // pointers are local to the inner loop, so their files are destroyed before the next kind is
  // tried.
  for (int round = 0; round < 10; ++round) {
    for (const FileKind& kind : kAllKinds) {
      Ptr<FileObject> f = kind.Open(path.Text, kOpen_Read);
      ASSERT_TRUE(f && f->IsValid());
      char byte;
      EXPECT_EQ(f->Read(&byte, 1), 1);
      Ptr<FileObject> failed = kind.Open(missing.Text, kOpen_Read);
      // A kind may answer a failed open with null or with an invalid object; either is accepted.
      EXPECT_FALSE(failed && failed->IsValid());
    }
  }
  EXPECT_EQ(CountOpenDescriptors(), before);
}
