// Shared by the fuzz targets: a check that stops the run with the failing
// condition, in every build (asserts may be compiled out).
#ifndef AMBREL_FUZZ_FUZZCHECK_H
#define AMBREL_FUZZ_FUZZCHECK_H

#include "kernel/MessageLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// A log that prints each message on stderr, for checkers whose verdict a
// FUZZ_CHECK takes: the broken invariant is printed before the abort.
inline Ambrel::MessageLog* FuzzStderrLog() {
  struct StderrLog : public Ambrel::MessageLog {
    void LogMessageVarg(Ambrel::UInt32, const char* format, va_list args) override {
      std::vfprintf(stderr, format, args);
      std::fputc('\n', stderr);
    }
  };
  static StderrLog sLog;
  return &sLog;
}

#endif  // AMBREL_FUZZ_FUZZCHECK_H
