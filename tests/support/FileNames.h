// Names of the files in a folder, for tests that take their cases from
// it: the Run test movies (every Run<Name>.expected beside the Haxe
// sources names one, so a new movie needs no list entry) and the damaged
// movies beside the tree.
#ifndef AMBREL_TESTS_SUPPORT_FILENAMES_H
#define AMBREL_TESTS_SUPPORT_FILENAMES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

// The names in dir that start with prefix and end with suffix (and are
// longer than both), sorted; empty when dir cannot be read.
inline std::vector<std::string> FileNamesIn(const std::string& dir, const std::string& prefix,
                                            const std::string& suffix) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string file = e->d_name;
    if (file.size() > prefix.size() + suffix.size() && file.compare(0, prefix.size(), prefix) == 0 &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(file);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// "Run<Name>" for every Run<Name>.expected in sourcesDir, sorted.
inline std::vector<std::string> RunMovieNames(const std::string& sourcesDir) {
  const std::string suffix = ".expected";
  std::vector<std::string> names = FileNamesIn(sourcesDir, "Run", suffix);
  for (std::string& name : names) name.resize(name.size() - suffix.size());
  return names;
}

}  // namespace Test
}  // namespace Ambrel

#endif
