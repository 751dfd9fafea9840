// A directory under $TMPDIR (or /tmp) for a test's files, removed with
// everything in it when the object goes.
#ifndef AMBREL_TESTS_SUPPORT_TEMPDIR_H
#define AMBREL_TESTS_SUPPORT_TEMPDIR_H

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Ambrel {
namespace Test {

class TempDir {
 public:
  // prefix names the folder, e.g. "vyx_loader".
  explicit TempDir(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string pattern = std::string(base) + "/" + prefix + "_XXXXXX";
    if (::mkdtemp(&pattern[0])) mPath = pattern;
  }
  ~TempDir() {
    if (!mPath.empty()) ::nftw(mPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool IsValid() const { return !mPath.empty(); }
  const std::string& GetPath() const { return mPath; }
  std::string PathOf(const std::string& name) const { return mPath + "/" + name; }
  // Writes size bytes to the file name; its path, or an empty text when
  // it could not be written.
  std::string Write(const std::string& name, const void* data, size_t size) const {
    const std::string path = PathOf(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok ? path : std::string();
  }

 private:
  static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

  std::string mPath;
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_TEMPDIR_H
