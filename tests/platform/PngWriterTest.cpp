// The screenshot writer: pixels read back by libpng, whole-file
// replacement, and failures that leave neither a partial nor a temp file.
#include "platform/PngWriter.h"

#include "tests/support/PngRead.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace Platform {
namespace {

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.IsValid());
    Dir = mTemp.GetPath();
  }
  std::vector<std::string> ListDir() const {
    std::vector<std::string> names;
    DIR* dir = opendir(Dir.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<UInt8> Pattern(SInt32 width, SInt32 height) {
    std::vector<UInt8> pixels(UPInt(width) * height * 4);
    for (UPInt i = 0; i < pixels.size(); ++i) pixels[i] = UInt8(i * 37 + i / 4);
    return pixels;
  }

  RecordingLog Log;
  GlobalLogScope LogScope{&Log};
  Ambrel::Test::TempDir mTemp{"vyx_png"};
  std::string Dir;
};

TEST_F(PngWriterTest, WritesPixelsLibpngReadsBack) {
  const SInt32 sizes[][2] = {{1, 1}, {5, 3}, {3, 64}};
  for (const auto& size : sizes) {
    const std::string path = Dir + "/shot.png";
    const std::vector<UInt8> pixels = Pattern(size[0], size[1]);
    ASSERT_TRUE(WritePng(path.c_str(), pixels.data(), size[0], size[1]));
    png_uint_32 width = 0, height = 0;
    EXPECT_EQ(Ambrel::Test::ReadPng(path, &width, &height), pixels);
    EXPECT_EQ(width, png_uint_32(size[0]));
    EXPECT_EQ(height, png_uint_32(size[1]));
    // Only the finished file remains, with the mode the umask gives.
    EXPECT_EQ(ListDir(), std::vector<std::string>{"shot.png"});
  }
  EXPECT_TRUE(Log.Texts.empty());
  const mode_t old = umask(022);
  const std::string path = Dir + "/mode.png";
  const std::vector<UInt8> pixels = Pattern(2, 2);
  ASSERT_TRUE(WritePng(path.c_str(), pixels.data(), 2, 2));
  umask(old);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, mode_t(0644));
}

TEST_F(PngWriterTest, RefusesBadImagesAndKeepsTheOldFile) {
  const std::string path = Dir + "/shot.png";
  const std::vector<UInt8> old = Pattern(2, 2);
  ASSERT_TRUE(WritePng(path.c_str(), old.data(), 2, 2));
  const std::string before = Slurp(path);
  const std::vector<UInt8> pixels = Pattern(2, 2);
  struct Case {
    const UInt8* Pixels;
    SInt32 Width, Height;
  } cases[] = {{nullptr, 2, 2},
               {pixels.data(), 0, 2},
               {pixels.data(), 2, -1},
               {pixels.data(), kMaxPngSide + 1, 1}};
  for (const Case& c : cases) {
    Log.Texts.clear();
    EXPECT_FALSE(WritePng(path.c_str(), c.Pixels, c.Width, c.Height));
    EXPECT_EQ(Log.Texts.size(), 1u);
  }
  EXPECT_FALSE(WritePng(nullptr, pixels.data(), 2, 2));
  EXPECT_FALSE(WritePng("", pixels.data(), 2, 2));
  EXPECT_EQ(Slurp(path), before);
  EXPECT_EQ(ListDir(), std::vector<std::string>{"shot.png"});
}

TEST_F(PngWriterTest, FailedWritesLeaveNoFileBehind) {
  const std::vector<UInt8> pixels = Pattern(4, 4);
  // A missing folder: nothing can be created.
  EXPECT_FALSE(WritePng((Dir + "/missing/shot.png").c_str(), pixels.data(), 4, 4));
  ASSERT_FALSE(Log.Texts.empty());
  EXPECT_NE(Log.Texts.back().find("cannot create"), std::string::npos);
  // A folder in the way is not replaced.
  ASSERT_EQ(mkdir((Dir + "/sub").c_str(), 0700), 0);
  EXPECT_FALSE(WritePng((Dir + "/sub").c_str(), pixels.data(), 4, 4));
  EXPECT_NE(Log.Texts.back().find("not a regular file"), std::string::npos);
  // A name too long for any file system.
  const std::string longName = Dir + "/" + std::string(5000, 'a') + ".png";
  EXPECT_FALSE(WritePng(longName.c_str(), pixels.data(), 4, 4));
  EXPECT_EQ(ListDir(), std::vector<std::string>{"sub"});
}

// Only a new path or a regular file is replaced: a device, a pipe or a
// link stays what it was, and nothing is left beside it.
TEST_F(PngWriterTest, LeavesSpecialFilesAlone) {
  const std::vector<UInt8> pixels = Pattern(4, 4);
  ASSERT_EQ(mkfifo((Dir + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("target.png", (Dir + "/link.png").c_str()), 0);
  for (const char* name : {"pipe", "link.png"}) {
    Log.Texts.clear();
    String why;
    EXPECT_FALSE(WritePng((Dir + "/" + name).c_str(), pixels.data(), 4, 4, &why)) << name;
    EXPECT_NE(std::string(why.ToCStr()).find("not a regular file"), std::string::npos) << name;
    EXPECT_EQ(Log.Texts.size(), 1u) << name;
  }
  struct stat info;
  ASSERT_EQ(lstat((Dir + "/pipe").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat((Dir + "/link.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::vector<std::string> names = ListDir();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.png", "pipe"}));
  // /dev/full (a device whose writes always fail) is refused before any write.
  if (lstat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode)) {
    EXPECT_FALSE(WritePng("/dev/full", pixels.data(), 4, 4));
    ASSERT_EQ(lstat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

// A write cut short (here by a file size limit, as a full disk would) fails
// the screenshot with "write failed", leaving the old file and no other.
TEST_F(PngWriterTest, ShortWriteFailsAndKeepsTheOldFile) {
  const std::string path = Dir + "/shot.png";
  const std::vector<UInt8> old = Pattern(2, 2);
  ASSERT_TRUE(WritePng(path.c_str(), old.data(), 2, 2));
  const std::string before = Slurp(path);
  // Noise does not compress: 256 x 256 pixels make a PNG far above 16 KB.
  std::vector<UInt8> noise(256 * 256 * 4);
  UInt32 x = 12345;
  for (UInt8& b : noise) b = UInt8((x = x * 1103515245u + 12345u) >> 24);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Past the limit a write answers EFBIG instead of raising SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
    String why;
    const bool ok = WritePng(path.c_str(), noise.data(), 256, 256, &why);
    _exit(ok ? 0 : std::string(why.ToCStr()).find("write failed") == 0 ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(Slurp(path) == before) << "the old screenshot was replaced";
  EXPECT_EQ(ListDir(), std::vector<std::string>{"shot.png"});
}

}  // namespace
}  // namespace Platform
}  // namespace Ambrel
