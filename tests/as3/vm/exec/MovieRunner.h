// Test support: a Haxe test movie run headless. The movie's blocks load
// over the player's class library and the stand-ins of the player classes
// it does not provide yet, their scripts
// run, the root class (the SymbolClass name of character 0) is
// constructed, and the host log (trace lines, uncaught exceptions) is
// read back as lines. Tests and benchmarks only.
#ifndef AMBREL_TESTS_AS3_VM_EXEC_MOVIERUNNER_H
#define AMBREL_TESTS_AS3_VM_EXEC_MOVIERUNNER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/lib/StandInClasses.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/support/RecordingLog.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

namespace files = ::Ambrel::Test;

// The line prefix of an uncaught exception's report.
constexpr char kUncaughtPrefix[] = "!uncaught ";

// What a run gave: the log as expected-file lines, and what went wrong
// outside the movie's own output.
struct MovieRun {
  std::vector<std::string> Lines;
  // The uncaught exceptions' whole reports.
  std::string Reports;
  std::string Failure;
};

// The host log as lines: trace output is split at its line ends (the
// pieces of one long trace joined first), an uncaught exception's report
// becomes "!uncaught " and its text, other kinds "!log<type> " and theirs.
inline std::vector<std::string> LogLines(const std::vector<std::pair<UInt32, std::string>>& log) {
  std::vector<std::string> lines;
  std::string trace;
  auto flushTrace = [&]() {
    size_t start = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
      if (trace[i] != '\n') continue;
      lines.push_back(trace.substr(start, i - start));
      start = i + 1;
    }
    if (start < trace.size()) lines.push_back(trace.substr(start));
    trace.clear();
  };
  for (const auto& entry : log) {
    if (entry.first == 0) {
      trace += entry.second;
      continue;
    }
    flushTrace();
    std::string prefix = entry.first == HostLog::kType_UncaughtException
                             ? std::string(kUncaughtPrefix)
                             : "!log" + std::to_string(entry.first) + " ";
    // A multi-line report (a stack trace) keeps its first line only.
    const std::string& text = entry.second;
    const size_t end = text.find('\n');
    lines.push_back(prefix + (end == std::string::npos ? text : text.substr(0, end)));
  }
  flushTrace();
  return lines;
}

class MovieRunner {
 public:
  MovieRunner() = default;
  ~MovieRunner() {
    mRoot.SetUndefined();
    for (LoadedAbcFile* f : mLoaded) f->Release();
    for (AbcFile* a : mParsed) a->Release();
  }

  LibraryVm& GetVm() { return mVm; }

  MovieRun Run(const std::string& swfPath) {
    MovieRun run;
    std::vector<uint8_t> file, body;
    if (!files::ReadWholeFile(swfPath, &file) || !files::SwfBody(file, &body)) {
      run.Failure = "cannot read " + swfPath;
      return run;
    }
    mBlocks = files::SwfAbcBlocks(swfPath);
    const std::string root = files::SwfSymbolClassName(body, 0);
    if (mBlocks.empty() || root.empty()) {
      run.Failure = "no ABC block or no root class in " + swfPath;
      return run;
    }
    if (!Test::RegisterStandInClasses(mVm.Get())) {
      run.Failure = "stand-in classes: " + mVm.TakeError().first;
      return run;
    }
    for (size_t i = 0; i < mBlocks.size() && run.Failure.empty(); ++i) {
      LoadAndRun(i, &run);
      CheckCollector("a block ran", &run);
    }
    if (run.Failure.empty()) ConstructRoot(root, &run);
    CheckCollector("the root was made", &run);
    if (mVm->GetFrameCount() != 0) run.Failure += " frames left: " + std::to_string(mVm->GetFrameCount());
    run.Lines = LogLines(mVm.Log.Lines);
    for (const auto& entry : mVm.Log.Lines)
      if (entry.first == HostLog::kType_UncaughtException) run.Reports += entry.second + "\n";
    return run;
  }

 private:
  // The collector's invariants after a step of the run; the first broken
  // one becomes part of the failure.
  void CheckCollector(const char* step, MovieRun* run) {
    RecordingLog log;
    if (mVm->GetCollector()->CheckInvariants(&log)) return;
    run->Failure += std::string(" collector broken after ") + step + ": " + (log.Texts.empty() ? "" : log.Texts[0]);
  }

  // Parses and loads block i, then runs its last script's initializer as
  // the player does; an exception escaping it is reported as uncaught.
  void LoadAndRun(size_t i, MovieRun* run) {
    AbcFile* abc = Test::ParseAbc(mBlocks[i]);
    if (!abc) {
      run->Failure = "block " + std::to_string(i) + " does not parse";
      return;
    }
    mParsed.push_back(abc);
    const UInt32 frames = mVm->GetFrameCount();
    LoadedAbcFile* loaded = mVm->LoadAbcFile(abc, mVm->GetDefaultDomain(), true);
    if (!loaded) {
      const Test::Error e = mVm.TakeError();
      run->Failure = "block " + std::to_string(i) + " does not load: " + e.first + " " + std::to_string(e.second);
      return;
    }
    mLoaded.push_back(loaded);
    mVm->RunFramesAbove(frames);
    if (mVm->IsExceptionPending()) mVm->OutputAndClearException();
  }

  // Constructing a script class pushes its constructor's frame; the
  // loop runs it.
  void ConstructRoot(const std::string& root, MovieRun* run) {
    const UInt32 frames = mVm->GetFrameCount();
    const bool made = !mVm->IsExceptionPending() &&
                      mVm->ConstructByClassName(root.c_str(), mVm->GetDefaultDomain(), &mRoot, 0, nullptr, true);
    mVm->RunFramesAbove(frames);
    if (mVm->IsExceptionPending()) {
      mVm->OutputAndClearException();
      return;
    }
    if (!made) run->Failure = "no root class " + root;
  }

  // The blocks outlive the VM and the files parsed from them.
  std::vector<std::vector<uint8_t>> mBlocks;
  LibraryVm mVm{GetPlayerLibrary()};
  std::vector<AbcFile*> mParsed;
  std::vector<LoadedAbcFile*> mLoaded;
  CountedValue mRoot;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_EXEC_MOVIERUNNER_H
