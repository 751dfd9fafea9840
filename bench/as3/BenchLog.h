// The log of the movie benchmarks: trace lines counted and dropped,
// other messages counted and printed to standard error.
#ifndef AMBREL_BENCH_AS3_BENCHLOG_H
#define AMBREL_BENCH_AS3_BENCHLOG_H

#include <cstdio>

#include "kernel/MessageLog.h"

namespace Ambrel {
namespace Bench {

class CountingLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32 messageId, const char* format, va_list args) override {
    if (messageId == kMsg_Output) {
      ++Traces;
      return;
    }
    ++Others;
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
  }
  UInt32 Traces = 0;
  UInt32 Others = 0;
};

}  // namespace Bench
}  // namespace Ambrel

#endif  // AMBREL_BENCH_AS3_BENCHLOG_H
