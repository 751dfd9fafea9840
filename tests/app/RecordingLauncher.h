// A program launcher for tests: keeps the argv of each launch and starts
// nothing; Launch answers Starts.
#ifndef AMBREL_TESTS_APP_RECORDINGLAUNCHER_H
#define AMBREL_TESTS_APP_RECORDINGLAUNCHER_H

#include <string>
#include <vector>

#include "app/ProgramLauncher.h"

namespace Ambrel {
namespace App {

class RecordingLauncher : public ProgramLauncher {
 public:
  bool Launch(const char* const* argv) override {
    std::vector<std::string> args;
    for (; *argv; ++argv) args.push_back(*argv);
    Launches.push_back(args);
    return Starts;
  }
  std::vector<std::vector<std::string>> Launches;
  bool Starts = true;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_TESTS_APP_RECORDINGLAUNCHER_H
