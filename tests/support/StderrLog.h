// Test support: a log that prints each message on stderr, for checkers run
// where no test framework reports (fuzz targets, shared fixtures): what
// broke is printed before the program stops.
#ifndef AMBREL_TESTS_SUPPORT_STDERRLOG_H
#define AMBREL_TESTS_SUPPORT_STDERRLOG_H

#include "kernel/MessageLog.h"

#include <cstdarg>
#include <cstdio>

namespace Ambrel {
namespace Test {

inline MessageLog* StderrLog() {
  struct Log : public MessageLog {
    void LogMessageVarg(UInt32, const char* format, va_list args) override {
      std::vfprintf(stderr, format, args);
      std::fputc('\n', stderr);
    }
  };
  static Log sLog;
  return &sLog;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_STDERRLOG_H
