// Test support: runs an invariant checker with a recording log and turns
// its verdict into a gtest assertion result that lists what broke, so a
// test can EXPECT_TRUE(InvariantsHold(context)) after each step.
#ifndef AMBREL_TESTS_SUPPORT_INVARIANTCHECK_H
#define AMBREL_TESTS_SUPPORT_INVARIANTCHECK_H

#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Test {

// check(MessageLog*) answers whether the invariants hold.
template <typename Check>
::testing::AssertionResult CheckedBy(Check check) {
  RecordingLog log;
  if (check(&log)) {
    if (log.Texts.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the checker passed but logged: " << log.Texts.front();
  }
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  if (log.Texts.empty()) result << "the checker failed without a message";
  for (const std::string& text : log.Texts) result << "\n  " << text;
  return result;
}

// For structures with CheckInvariants(MessageLog*).
template <typename T>
::testing::AssertionResult InvariantsHold(const T& structure) {
  return CheckedBy([&](MessageLog* log) { return structure.CheckInvariants(log); });
}

// The messages of a failed check, for tests that break a structure on
// purpose; empty when the check passed.
template <typename Check>
std::vector<std::string> FailuresOf(Check check) {
  RecordingLog log;
  if (check(&log)) return {};
  if (log.Texts.empty()) log.Texts.push_back("(no message)");
  return log.Texts;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_INVARIANTCHECK_H
