// Shared pieces of the file class tests: a temporary directory removed
// with its contents, pattern files, and one opener per file class so that
// a script of operations can run against each.
#ifndef AMBREL_TESTS_KERNEL_FILETESTSUPPORT_H
#define AMBREL_TESTS_KERNEL_FILETESTSUPPORT_H

#include "kernel/BufferedFile.h"
#include "kernel/File.h"
#include "kernel/MemoryFile.h"
#include "kernel/StdioFile.h"
#include "kernel/SystemFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace FileTesting {

using namespace Ambrel;

inline constexpr SInt32 kOpenForUpdate = kOpen_ReadWrite | kOpen_Create | kOpen_Truncate;
inline constexpr SInt32 kContentSize = 20000;

struct PathText {
  char Text[512];
};

inline UInt8 PatternByte(SInt64 i) { return UInt8((i * 131 + (i >> 9) * 7 + 1) & 0xFF); }

// A directory under $TMPDIR (or /tmp) that is removed with everything in it.
class TempDirFixture {
 protected:
  void MakeTempDir() {
    mpTemp.reset(new Ambrel::Test::TempDir("ambrel_file"));
    ASSERT_TRUE(mpTemp->IsValid());
    std::snprintf(mDir, sizeof(mDir), "%s", mpTemp->GetPath().c_str());
  }
  void RemoveTempDir() { mpTemp.reset(); }
  PathText PathOf(const char* name) const {
    PathText p;
    std::snprintf(p.Text, sizeof(p.Text), "%s/%s", mDir, name);
    return p;
  }
  // Writes size pattern bytes with plain POSIX calls.
  PathText MakePatternFile(const char* name, SInt32 size) {
    PathText p = PathOf(name);
    int fd = ::open(p.Text, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    UInt8 chunk[4096];
    for (SInt32 done = 0; done < size;) {
      SInt32 n = Min<SInt32>(size - done, sizeof(chunk));
      for (SInt32 k = 0; k < n; ++k) chunk[k] = PatternByte(done + k);
      EXPECT_EQ(::write(fd, chunk, size_t(n)), n);
      done += n;
    }
    ::close(fd);
    return p;
  }

  std::unique_ptr<Ambrel::Test::TempDir> mpTemp;
  char mDir[400] = {0};
};

// File classes - Openers

typedef Ptr<FileObject> (*OpenFunction)(const char* path, SInt32 flags);

inline Ptr<FileObject> OpenSystem(const char* path, SInt32 flags) {
  return Ptr<FileObject>::Adopt(new SystemFile(path, flags & ~kOpen_Buffered));
}
inline Ptr<FileObject> OpenSystemBuffered(const char* path, SInt32 flags) {
  return Ptr<FileObject>::Adopt(new SystemFile(path, flags | kOpen_Buffered));
}
inline Ptr<FileObject> OpenStdio(const char* path, SInt32 flags) {
  return Ptr<FileObject>::Adopt(new StdioFile(path, flags));
}
inline Ptr<FileObject> OpenBufferedStdio(const char* path, SInt32 flags) {
  Ptr<FileObject> inner = OpenStdio(path, flags);
  return Ptr<FileObject>::Adopt(new BufferedFile(inner.Get()));
}
// The whole file read into a heap block that the memory file adopts.
inline Ptr<FileObject> OpenMemory(const char* path, SInt32) {
  SystemFile source(path, kOpen_Read);
  SInt32 size = source.GetLength();
  if (size <= 0) return Ptr<FileObject>();
  void* block = Memory::Alloc(UPInt(size));
  EXPECT_EQ(source.Read(block, size), size);
  return Ptr<FileObject>::Adopt(
      new MemoryFileObject(String(path), block, UPInt(size), MemoryFileObject::kAdoptData));
}

struct FileKind {
  const char* Name;
  OpenFunction Open;
  // Read-only memory files stop seeks at the end instead of passing it.
  bool ClampsSeekAtEnd;
};

inline const FileKind kWritableKinds[] = {
    {"SystemFile", OpenSystem, false},
    {"BufferedSystemFile", OpenSystemBuffered, false},
    {"StdioFile", OpenStdio, false},
    {"BufferedStdioFile", OpenBufferedStdio, false},
};

inline const FileKind kAllKinds[] = {
    {"SystemFile", OpenSystem, false},
    {"BufferedSystemFile", OpenSystemBuffered, false},
    {"StdioFile", OpenStdio, false},
    {"BufferedStdioFile", OpenBufferedStdio, false},
    {"MemoryFileObject", OpenMemory, true},
};

inline void PrintTo(const FileKind& kind, std::ostream* os) { *os << kind.Name; }

inline std::string KindName(const ::testing::TestParamInfo<FileKind>& info) { return info.param.Name; }

// Checks that count bytes read at position pos match the pattern.
inline ::testing::AssertionResult MatchesPattern(const UInt8* bytes, SInt32 count, SInt64 pos) {
  for (SInt32 k = 0; k < count; ++k) {
    if (bytes[k] != PatternByte(pos + k))
      return ::testing::AssertionFailure() << "byte at " << (pos + k) << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Deterministic generator for the random script.
struct Lcg {
  UInt32 State;
  UInt32 Next() {
    State = State * 1664525u + 1013904223u;
    return State >> 8;
  }
  UInt32 Below(UInt32 n) { return Next() % n; }
};

// The classes that open by path.
inline const FileKind kPathKinds[] = {
    {"SystemFile", OpenSystem, false},
    {"BufferedSystemFile", OpenSystemBuffered, false},
    {"StdioFile", OpenStdio, false},
};

// Tests over one class each, in a fresh directory.
class FileKindTest : public ::testing::TestWithParam<FileKind>, public TempDirFixture {
 protected:
  void SetUp() override { MakeTempDir(); }
  void TearDown() override { RemoveTempDir(); }
};

class TempDirTest : public ::testing::Test, public TempDirFixture {
 protected:
  void SetUp() override { MakeTempDir(); }
  void TearDown() override { RemoveTempDir(); }
};

}  // namespace FileTesting

#endif  // AMBREL_TESTS_KERNEL_FILETESTSUPPORT_H
