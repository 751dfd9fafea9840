// Test support for the checks over the conformance movies: finding the
// source tree (for the Python tools) and the movies, and quoting paths for
// the shell. Test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_CONFORMANCESUPPORT_H
#define AMBREL_TESTS_MOVIE_LOAD_CONFORMANCESUPPORT_H

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

inline bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The source tree: the nearest ancestor of the test program holding the
// Python tools; empty when there is none.
inline std::string FindSourceDir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  std::string dir(exe, size_t(n));
  while (!dir.empty()) {
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) break;
    dir.resize(slash);
    if (IsFile(dir + "/tests/tools/swf_info.py")) return dir;
  }
  return std::string();
}

// Every "test.swf" below dir, in sorted order.
inline void FindMovies(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    if (name == "test.swf" && IsFile(path)) out->push_back(path);
    else if (IsDir(path)) FindMovies(path, out);
  }
}

// The conformance movies, found in $VYX_SHARED/conformance, else in
// ../shared/conformance beside the source tree, and the source tree. false
// with the reason to skip when either is missing.
inline bool FindConformanceMovies(std::string* sourceDir, std::vector<std::string>* movies, std::string* why) {
  *sourceDir = FindSourceDir();
  const char* shared = std::getenv("VYX_SHARED");
  const std::string folder = shared && *shared ? std::string(shared) + "/conformance"
                             : sourceDir->empty() ? std::string()
                                                  : *sourceDir + "/../shared/conformance";
  if (folder.empty() || !IsDir(folder)) {
    *why = "no conformance movies at '" + folder + "' (set VYX_SHARED)";
    return false;
  }
  if (sourceDir->empty()) {
    *why = "source tree with tests/tools/swf_info.py not found above the test program";
    return false;
  }
  FindMovies(folder, movies);
  if (movies->empty()) {
    *why = "no test.swf under '" + folder + "'";
    return false;
  }
  return true;
}

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs tests/tools/swf_info.py in one of its list modes ("--shapes",
// "--texts") over movies and reads its dump into *linesOut; false when
// python3 or the tool failed.
inline bool RunSwfInfoDump(const std::string& sourceDir, const char* mode, const std::vector<std::string>& movies,
                           std::vector<std::string>* linesOut) {
  char dir[] = "/tmp/vyx_swfinfo_XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string listFile = std::string(dir) + "/movies.txt", dumpFile = std::string(dir) + "/dump.txt";
  {
    std::ofstream list(listFile);
    for (const std::string& m : movies) list << m << "\n";
  }
  const std::string cmd = "python3 " + ShellQuote(sourceDir + "/tests/tools/swf_info.py") + " " + mode + " " +
                          ShellQuote(listFile) + " " + ShellQuote(dumpFile);
  const bool ran = std::system(cmd.c_str()) == 0;
  std::ifstream in(dumpFile);
  std::string line;
  while (ran && std::getline(in, line)) linesOut->push_back(line);
  std::remove(listFile.c_str());
  std::remove(dumpFile.c_str());
  rmdir(dir);
  return ran && !linesOut->empty();
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_CONFORMANCESUPPORT_H
