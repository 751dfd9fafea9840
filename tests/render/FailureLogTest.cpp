// The failure log: one line per cause, a bounded set of causes, and the
// HAL's out-of-order calls logged once per event.
#include "render/FailureLog.h"
#include "render/HALBase.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

TEST(FailureLog, LogsEachCauseOnceAndAnswersFalse) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  FailureLog failures;
  // The two causes differ in the last value alone, which is enough to log them apart.
  const UInt64 a = FailureLog::Cause(kFailure_Framebuffer, 0x8cd6, 1);
  const UInt64 b = FailureLog::Cause(kFailure_Framebuffer, 0x8cd6, 2);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_FALSE(failures.Fail(a, "cause %d", 1));
    EXPECT_FALSE(failures.Fail(b, "cause %d", 2));
  }
  // Six failures over three frames leave two lines, in the order the causes first failed.
  ASSERT_EQ(log.Texts.size(), 2u);
  EXPECT_EQ(log.Texts[0], "cause 1");
  EXPECT_EQ(log.Texts[1], "cause 2");
  EXPECT_EQ(log.Ids[0], kMsg_Error);
  EXPECT_TRUE(failures.WasLogged(a));
  EXPECT_FALSE(failures.WasLogged(FailureLog::Cause(kFailure_Framebuffer, 0x8cd6, 3)));
}

TEST(FailureLog, StopsLoggingPastItsCapacityWithOneLine) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  FailureLog failures;
  // Ten causes more than the log can hold: the count stops at kCapacity, and those ten share one
  // closing line.
  for (UInt32 i = 0; i < FailureLog::kCapacity + 10; ++i) failures.Fail(FailureLog::Cause(kFailure_State, i), "%u", i);
  EXPECT_EQ(failures.GetCount(), FailureLog::kCapacity);
  ASSERT_EQ(log.Texts.size(), FailureLog::kCapacity + 1);
  EXPECT_NE(log.Texts.back().find("later ones are not logged"), std::string::npos);
}

// Both overrides do nothing, so the BeginFrame and EndFrame under test are the ones HALBase
// provides.
class PlainHAL : public HALBase {
 public:
  void applyBlendModeImpl(UInt32, bool, bool) override {}
  void updateViewport() override {}
};

TEST(FailureLog, OutOfOrderHALCallsLogOncePerEvent) {
  RecordingLog log;
  GlobalLogScope scope(&log);
  PlainHAL* hal = HeapNew<PlainHAL>(Memory::GetGlobalHeap());
  hal->SetOutOfOrderExpected(true);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_FALSE(hal->BeginFrame());  // not initialised
    EXPECT_FALSE(hal->EndFrame());
  }
  // Each of the two calls fails three times yet leaves one line: the frame is no part of the
  // cause.
  ASSERT_EQ(log.Texts.size(), 2u);
  EXPECT_NE(log.Texts[0].find("BeginFrame called in state 0x0"), std::string::npos) << log.Texts[0];
  EXPECT_NE(log.Texts[1].find("EndFrame"), std::string::npos) << log.Texts[1];
  // Pairs with HeapNew above; a plain delete would not go with an object made on the global heap.
  HeapDelete(hal);
}

}  // namespace
