// Runs the player program in a test's temporary directory and collects
// its exit status and both output streams (through files there).
#ifndef AMBREL_TESTS_APP_PLAYERRUN_H
#define AMBREL_TESTS_APP_PLAYERRUN_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace Ambrel {
namespace App {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The 16-bit stereo frames of a WAV the player wrote with --AudioOut,
// after its 68-byte header, as left and right.
inline bool ReadStereo16(const std::string& wav, std::vector<int16_t>* left, std::vector<int16_t>* right) {
  if (wav.size() < 68 || (wav.size() - 68) % 4) return false;
  for (size_t at = 68; at < wav.size(); at += 4) {
    left->push_back(int16_t(uint16_t(uint8_t(wav[at])) | uint16_t(uint8_t(wav[at + 1])) << 8));
    right->push_back(int16_t(uint16_t(uint8_t(wav[at + 2])) | uint16_t(uint8_t(wav[at + 3])) << 8));
  }
  return true;
}

// How often part occurs in text (overlapping occurrences count).
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct RunResult {
  int Status = -1;
  std::string Out;
  std::string Err;
  // The child's own peak resident size, in KiB.
  long PeakResidentKb = 0;
  // Killed for running past its time limit.
  bool TimedOut = false;
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// The high-water mark of pid's resident size (VmHWM), in KiB; 0 once it
// has exited.
inline long ResidentHighWaterKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Runs player with args in dir; env entries are added to the environment
// ("NAME=value"), replacing inherited ones, and no resource key is
// inherited. With killAfterSeconds above 0 a run still going then is
// killed (SIGKILL) and marked TimedOut.
inline RunResult RunPlayer(const char* player, const Ambrel::Test::TempDir& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}, double killAfterSeconds = 0) {
  RunResult result;
  const std::string out = dir.PathOf("stdout.txt"), err = dir.PathOf("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.GetPath().c_str());
  std::vector<std::string> all = {player};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = entry.rfind("VYX_RESOURCE_KEY=", 0) == 0;
    for (const std::string& mine : env) replaced = replaced || entry.rfind(mine.substr(0, mine.find('=') + 1), 0) == 0;
    if (!replaced) envText.push_back(entry);
  }
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, player, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    struct rusage usage = {};
    // wait4's peak of a child that posix_spawn started is at least this
    // process's own (the child shares its memory until exec), so the
    // player's mark is read while it runs.
    long peakKb = 0;
    struct timespec started = {};
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
      const pid_t done = wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) {
        if (WIFEXITED(status)) result.Status = WEXITSTATUS(status);
        break;
      }
      if (done < 0) break;
      const long kb = ResidentHighWaterKb(pid);
      if (kb > peakKb) peakKb = kb;
      struct timespec now = {};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const double elapsed = double(now.tv_sec - started.tv_sec) + double(now.tv_nsec - started.tv_nsec) * 1e-9;
      if (killAfterSeconds > 0 && elapsed > killAfterSeconds && !result.TimedOut) {
        kill(pid, SIGKILL);
        result.TimedOut = true;
      }
      const struct timespec pause = {0, 2000000};
      nanosleep(&pause, nullptr);
    }
    result.PeakResidentKb = peakKb ? peakKb : usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.Out = ReadText(out);
  result.Err = ReadText(err);
  return result;
}

// The headless run with trace output that conformance runs use.
inline RunResult PlayFrames(const char* player, const Ambrel::Test::TempDir& dir, const std::string& movie,
                            int frames) {
  return RunPlayer(player, dir, {"--Headless", "--Trace", "--Frames", std::to_string(frames), movie});
}

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_TESTS_APP_PLAYERRUN_H
