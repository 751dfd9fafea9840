// Starting the desktop's helper programs: the ProgramLauncher interface
// (tests replace it), the launcher that spawns programs without a shell,
// and the start of the desktop's URL opener that the news page and the URL
// navigator share. Programs are never waited for: the spawning launcher
// reaps its children on later launches. Main thread only.
#ifndef AMBREL_APP_PROGRAMLAUNCHER_H
#define AMBREL_APP_PROGRAMLAUNCHER_H

#include "kernel/Types.h"

namespace Ambrel {
namespace App {

// Starts a program and does not wait for it. argv is null-terminated;
// argv[0] is the program's name, looked up on PATH; every entry reaches
// the program as one argument, exactly as given. false when the program
// could not be started.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() {}
  virtual bool Launch(const char* const* argv) = 0;
};

// The launcher that starts programs through posix_spawnp: no shell reads
// the arguments. The child's standard input and output are /dev/null (the
// player's standard output carries trace lines), its standard error is the
// player's, and it inherits no other descriptor. Lives as long as the
// program; no reference is handed over.
ProgramLauncher* GetSpawnLauncher();

// The desktop's URL opener.
constexpr char kUrlOpenerProgram[] = "xdg-open";

// Starts the URL opener with url as its one argument. The opener reads
// any argument that starts with '-' as an option and refuses "--", so
// such a url is refused here (false); callers pass absolute http and https
// URLs only.
bool LaunchUrlOpener(ProgramLauncher* launcher, const char* url);

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_PROGRAMLAUNCHER_H
