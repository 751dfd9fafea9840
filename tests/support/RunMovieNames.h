// The Run test movies: every Run<Name>.expected beside the Haxe sources
// names one movie, sorted, so a new movie needs no list entry.
#ifndef AMBREL_TESTS_SUPPORT_RUNMOVIENAMES_H
#define AMBREL_TESTS_SUPPORT_RUNMOVIENAMES_H

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

inline std::vector<std::string> RunMovieNames(const std::string& sourcesDir) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(sourcesDir.c_str());
  if (!dir) return names;
  const std::string suffix = ".expected";
  while (const dirent* e = ::readdir(dir)) {
    const std::string file = e->d_name;
    if (file.size() > 3 + suffix.size() && file.compare(0, 3, "Run") == 0 &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace Test
}  // namespace Ambrel

#endif
