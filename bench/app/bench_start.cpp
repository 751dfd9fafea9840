// The player's start-up and idle memory: whole `vyxplayer --Headless
// --Frames 2` processes over an empty one-frame ActionScript 3 movie
// (550x400, 30 frames a second) written by the SWF writer, each spawned and
// waited for in turn. The time is wall time per process, from spawn to
// exit (start, two frames, shutdown); the counter "peak_MB" is the largest
// resident set a run reached (wait4's ru_maxrss). Set VYX_BENCH_PLAYER to
// time another build of the player against this one.
#include "tests/movie/load/SwfWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

#ifndef VYX_PLAYER_PATH
#define VYX_PLAYER_PATH ""
#endif

namespace {

// The empty movie's path, written once; "" when it cannot be written.
const std::string& EmptyMovie() {
  static const std::string path = [] {
    using namespace Ambrel::Test;
    const SwfWriter::Bytes background = SwfWriter().Tag(9, SwfWriter().U8(0xFF).U8(0xFF).U8(0xFF)).GetBytes();
    const SwfWriter::Bytes file =
        SwfWriter::File("FWS", 10, Concat({FileAttributes(0x8), background, ShowFrame(), End()}), 0, 30 << 8);
    char name[] = "/tmp/benchstartXXXXXX.swf";
    const int fd = mkstemps(name, 4);
    if (fd < 0) return std::string();
    const bool written = write(fd, file.data(), file.size()) == ssize_t(file.size());
    close(fd);
    if (!written) {
      unlink(name);
      return std::string();
    }
    std::atexit([] { unlink(EmptyMovie().c_str()); });
    return std::string(name);
  }();
  return path;
}

// One run: false when the player cannot be spawned or does not exit 0.
bool RunPlayer(const char* player, const std::string& movie, long* peakKb) {
  char* argv[] = {const_cast<char*>(player), const_cast<char*>("--Headless"), const_cast<char*>("--Frames"),
                  const_cast<char*>("2"), const_cast<char*>(movie.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawn(&pid, player, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_EmptyMovieStart(benchmark::State& state) {
  const char* player = std::getenv("VYX_BENCH_PLAYER");
  if (!player || !*player) player = VYX_PLAYER_PATH;
  if (!*player) return state.SkipWithError("no player program");
  const std::string& movie = EmptyMovie();
  if (movie.empty()) return state.SkipWithError("cannot write the empty movie");
  long peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    long kb = 0;
    if (!RunPlayer(player, movie, &kb)) return state.SkipWithError("the player failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (kb > peak) peak = kb;
  }
  state.counters["peak_MB"] = double(peak) / 1024.0;
}

}  // namespace

BENCHMARK(BM_EmptyMovieStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
