// Compares the movie information query on every conformance movie with an
// independent reader (tests/tools/swf_info.py, Python's zlib). The movies
// are found in $VYX_SHARED/conformance, else in ../shared/conformance next
// to the source tree, which is found from the test program's path upwards.
#include "movie/load/MovieHeader.h"

#include "movie/load/FileOpener.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/Stream.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/ConformanceSupport.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

using Test::FindConformanceMovies;
using Test::ShellQuote;

// Runs the tool over files; answers path -> its description.
bool RunTool(const std::string& tool, const std::vector<std::string>& files, std::map<std::string, std::string>* out) {
  // The files go to the tool in groups of 200, so the length of one command line does not grow
  // with the number of movies. 450 files make three runs, of 200, 200 and 50.
  const size_t kBatch = 200;
  for (size_t i = 0; i < files.size(); i += kBatch) {
    std::string cmd = "python3 " + ShellQuote(tool);
    // popen hands the command to a shell, so each path is quoted; a space in a folder name would
    // otherwise split it in two.
    for (size_t j = i; j < std::min(files.size(), i + kBatch); ++j) cmd += " " + ShellQuote(files[j]);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, got);
    // One failed run ends the whole call with false. Entries from earlier batches stay in out, so
    // its contents count only when the answer is true.
    if (pclose(p) != 0) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // Splitting at the last tab keeps a path that itself contains a tab in one piece. A line
      // without a tab is ignored.
      size_t tab = line.rfind('\t');
      if (tab != std::string::npos) (*out)[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  return true;
}

// Collects the key=value tokens and skips sig. Base 0 lets strtoll take hexadecimal too: "sig=FWS
// flags=0x10 tags=4" gives flags 16 and tags 4.
std::map<std::string, long long> ParseFields(const std::string& text) {
  std::map<std::string, long long> fields;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    size_t eq = token.find('=');
    if (eq == std::string::npos || token.compare(0, eq, "sig") == 0) continue;
    fields[token.substr(0, eq)] = std::strtoll(token.c_str() + eq + 1, nullptr, 0);
  }
  return fields;
}

// Twips to pixels rounded half up, for non-negative sizes.
long long Pixels(long long twips) { return (twips + 10) / 20; }

}  // namespace

TEST(MovieInfoConformance, MatchesIndependentReaderOnEveryMovie) {
  std::string sourceDir, why;
  std::vector<std::string> movies;
  if (!FindConformanceMovies(&sourceDir, &movies, &why)) GTEST_SKIP() << why;
  std::map<std::string, std::string> expected;
  if (!RunTool(sourceDir + "/tests/tools/swf_info.py", movies, &expected))
    GTEST_SKIP() << "python3 could not run tests/tools/swf_info.py";

  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  RecordingLog log;
  reg->SetLog(&log);
  Ptr<FileOpener> opener = Ptr<FileOpener>::Adopt(new FileOpener);
  reg->SetState(kStateId_FileOpener, opener.Get());
  Ptr<ZlibState> zlib = Ptr<ZlibState>::Adopt(new ZlibState);
  reg->SetState(kStateId_Zlib, zlib.Get());
  Ptr<LoaderStateSet> set = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  ASSERT_TRUE(set->Init(nullptr, reg.Get(), nullptr, nullptr, nullptr));

  int compared = 0, refused = 0, mismatches = 0;
  for (const std::string& path : movies) {
    auto it = expected.find(path);
    ASSERT_NE(it, expected.end()) << "tool printed nothing for " << path;
    const std::string& want = it->second;
    // The checks below look at the messages of this movie alone, so those of the previous one must
    // go first.
    log.Texts.clear();
    MovieInfo info;
    bool ok = GetMovieInfo(set.Get(), path.c_str(), &info, true, 0);
    std::ostringstream diff;
    // A description that begins with "sig" means the tool could read the movie; anything else is a
    // refusal and its reason.
    if (want.compare(0, 3, "sig") != 0) {
      // "unsupported ZWS" or "error ...": the loader must refuse the file too.
      ++refused;
      if (ok) diff << "read a file the tool refuses (" << want << ")";
      else if (want == "unsupported ZWS" &&
               std::find(log.Texts.begin(), log.Texts.end(),
                         "Loader read failed - file does not start with a SWF header") == log.Texts.end())
        diff << "ZWS refused without the unknown-format message";
    } else if (!ok) {
      diff << "refused: " << (log.Texts.empty() ? std::string("(no message)") : log.Texts.back());
    } else {
      ++compared;
      // The map is not const because operator[] is used on it; a field the tool did not print
      // reads as 0.
      std::map<std::string, long long> f = ParseFields(want);
      MovieHeaderInfo header;
      // The header is read a second time, directly, because the file attributes and the frame
      // rectangle are compared from it and the other values from info.
      Stream stream(nullptr, nullptr, nullptr, 0);
      Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFile(path.c_str()));
      bool headerOk = ReadMovieHeader(&header, &stream, file.Get(), nullptr, zlib.Get(), nullptr, false);
      stream.ShutDown();
      // Sizes are in twips, 20 to the pixel: 0 to 11000 gives (11000 + 10) / 20 = 550 pixels.
      long long width = f["xmax"] - f["xmin"], height = f["ymax"] - f["ymin"];
      // Up to version 8 the loader is expected to report 0 here, whatever the tool printed.
      long long attributes = f["version"] > 8 ? f["attributes"] : 0;
      if (!headerOk) diff << " header refused;";
      if (info.Version != f["version"]) diff << " version " << info.Version;
      if (info.HeaderFlags != UInt32(f["flags"])) diff << " flags " << info.HeaderFlags;
      if (header.FileAttributes != attributes) diff << " attributes " << header.FileAttributes;
      if (header.FrameRect != Render::RectF(float(f["xmin"]), float(f["ymin"]), float(f["xmax"]), float(f["ymax"])))
        diff << " rect " << header.FrameRect.x1 << "," << header.FrameRect.y1 << "," << header.FrameRect.x2 << ","
             << header.FrameRect.y2;
      // Integer division truncates towards zero, so Pixels rounds half up only from 0 upwards; a
      // reversed rectangle is left out here but still compared as FrameRect.
      if (width >= 0 && info.Width != Pixels(width)) diff << " width " << info.Width;
      if (height >= 0 && info.Height != Pixels(height)) diff << " height " << info.Height;
      // The tool's rate is in 256ths of a frame: 6144 means 24 frames per second. Dividing by a
      // power of two is exact in float, so != is fit for use here.
      if (info.FrameRate != float(f["rate"]) / 256.0f) diff << " rate " << info.FrameRate;
      if (info.FrameCount != UInt32(f["frames"])) diff << " frames " << info.FrameCount;
      if (info.TagCount != UInt32(f["tags"])) diff << " tags " << info.TagCount;
    }
    // Every mismatch is counted but only the first 20 are printed, which keeps the output readable
    // when one fault touches many movies.
    if (!diff.str().empty() && ++mismatches <= 20) ADD_FAILURE() << path << ": " << diff.str() << " (tool: " << want << ")";
  }
  EXPECT_EQ(mismatches, 0);
  // Without this a run in which both readers refused every movie would pass with nothing compared.
  EXPECT_GT(compared, 0);
  RecordProperty("compared", compared);
  RecordProperty("refused", refused);
}
