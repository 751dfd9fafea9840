// Haxe test movies run headless: the movie's blocks load over the class
// library and the player-class stand-ins, their scripts run, the root
// class (the SymbolClass name of character 0) is constructed, and the
// host log (trace lines, uncaught exceptions) must match the movie's
// .expected file line by line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/as3/vm/exec/MovieRunner.h"
#include "tests/support/FileNames.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LogLines;
using Test::MovieRun;
using Test::MovieRunner;
namespace files = ::Ambrel::Test;


std::vector<std::string> ReadLines(const std::string& path, bool* found) {
  std::vector<uint8_t> bytes;
  *found = files::ReadWholeFile(path, &bytes);
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (b != '\r') {
      line.push_back(char(b));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Line-by-line differences, empty when equal.
std::string Differences(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  std::string text;
  const size_t n = expected.size() > actual.size() ? expected.size() : actual.size();
  for (size_t i = 0; i < n; ++i) {
    const bool hasExpected = i < expected.size(), hasActual = i < actual.size();
    if (hasExpected && hasActual && expected[i] == actual[i]) continue;
    text += "  line " + std::to_string(i + 1) + ":\n";
    text += "    expected: " + (hasExpected ? "\"" + expected[i] + "\"" : std::string("(nothing)")) + "\n";
    text += "    actual:   " + (hasActual ? "\"" + actual[i] + "\"" : std::string("(nothing)")) + "\n";
  }
  return text;
}

std::string Listing(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += "  " + std::to_string(i + 1) + "| " + lines[i] + "\n";
  return text;
}

class RunMoviesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RunMoviesTest, LogMatchesExpectedLines) {
#ifndef VYX_TEST_MOVIES_DIR
  GTEST_SKIP() << "no Haxe test movies";
#else
  const std::string base = std::string(VYX_TEST_MOVIES_DIR) + "/" + GetParam();
  bool found = false;
  const std::vector<std::string> expected = ReadLines(base + ".expected", &found);
  if (!found) GTEST_SKIP() << "no " << base << ".expected (haxe missing?)";
  MovieRunner runner;
  const MovieRun run = runner.Run(base + ".swf");
  EXPECT_EQ(run.Failure, "");
  const std::string diff = Differences(expected, run.Lines);
  EXPECT_TRUE(diff.empty()) << GetParam() << " differs from its expected lines:\n"
                            << diff << "whole log:\n"
                            << Listing(run.Lines) << "uncaught exceptions:\n"
                            << run.Reports;
#endif
}

#ifdef VYX_MOVIE_SOURCES_DIR
INSTANTIATE_TEST_SUITE_P(Movies, RunMoviesTest, ::testing::ValuesIn(files::RunMovieNames(VYX_MOVIE_SOURCES_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
#endif
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunMoviesTest);

// The report of a movie whose only output is one uncaught throw: a log
// entry of the uncaught kind with the thrown text, after the lines
// traced before it; nothing traced after it.
TEST(RunMovieLog, LinesOfTheHostLog) {
  const std::vector<std::pair<UInt32, std::string>> log = {
      {0, "a\n"}, {0, "b"}, {0, "c\n"}, {HostLog::kType_UncaughtException, "Error: x\n\tat f()"}, {0, "d\n"}};
  const std::vector<std::string> expected = {"a", "bc", "!uncaught Error: x", "d"};
  EXPECT_EQ(LogLines(log), expected);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
