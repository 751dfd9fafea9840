#include "app/ProgramLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace Ambrel {
namespace App {

namespace {

// Starts programs through posix_spawnp and reaps what ended since.
class SpawnLauncher : public ProgramLauncher {
 public:
  bool Launch(const char* const* argv) override {
    Reap();
    if (!argv || !argv[0]) return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
    pid_t pid = 0;
    const bool started =
        ready && posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    for (pid_t& slot : mChildren)
      if (slot == 0) {
        slot = pid;
        return true;
      }
    // No slot left: this child is reaped by nobody until the player ends.
    return true;
  }

 private:
  void Reap() {
    for (pid_t& slot : mChildren)
      if (slot != 0 && waitpid(slot, nullptr, WNOHANG) != 0) slot = 0;
  }
  pid_t mChildren[8] = {};
};

}  // namespace

ProgramLauncher* GetSpawnLauncher() {
  static SpawnLauncher launcher;
  return &launcher;
}

bool LaunchUrlOpener(ProgramLauncher* launcher, const char* url) {
  if (!launcher || !url || !*url || url[0] == '-') return false;
  const char* const argv[3] = {kUrlOpenerProgram, url, nullptr};
  return launcher->Launch(argv);
}

}  // namespace App
}  // namespace Ambrel
