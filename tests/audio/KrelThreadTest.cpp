// Engine threads: priorities, names, stop after the last run, and a thread
// waiting for its wake-up that leaves without running again.
#include "audio/src/krel_memory.h"
#include "audio/src/krel_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace Krel {
namespace {

struct Counter {
  std::atomic<int> runs{0};
  std::atomic<bool> inRun{false};
  std::atomic<bool> overlapped{false};
  int sleepMs = 0;
};

void countRun(void *data) {
  Counter *c = static_cast<Counter *>(data);
  c->inRun = true;
  if (c->sleepMs) KREL_OS_Time_Sleep(static_cast<uint32_t>(c->sleepMs));
  ++c->runs;
  c->inRun = false;
}

TEST(KrelThread, RefusesPrioritiesOutsideTheEngineRange) {
  for (int priority : {4, -3}) {
    Thread thread;
    EXPECT_EQ(thread.start("bad", countRun, nullptr, priority, 0, false, 0, nullptr), KREL_ERR_INVALID_PARAM);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.stop(), KREL_OK);
  }
}

TEST(KrelThread, LongNamesKeep255Characters) {
  const std::string name(300, 'n');
  Counter counter;
  Thread thread;
  ASSERT_EQ(thread.start(name.c_str(), countRun, &counter, 0, 0, true, 0, nullptr), KREL_OK);
  EXPECT_EQ(std::string(thread.name()), std::string(255, 'n'));
  EXPECT_EQ(thread.stop(), KREL_OK);
  Thread unnamed;
  ASSERT_EQ(unnamed.start(nullptr, countRun, &counter, 0, 0, true, 0, nullptr), KREL_OK);
  EXPECT_STREQ(unnamed.name(), "?????");
  EXPECT_EQ(unnamed.stop(), KREL_OK);
  EXPECT_EQ(counter.runs, 0);
}

TEST(KrelThread, StopReturnsAfterTheLastRun) {
  Counter counter;
  counter.sleepMs = 20;
  Thread thread;
  ASSERT_EQ(thread.start("periodic", countRun, &counter, -1, 0x4000, false, 1, nullptr), KREL_OK);
  EXPECT_TRUE(thread.isRunning());
  KREL_OS_Time_Sleep(30);
  EXPECT_EQ(thread.stop(), KREL_OK);
  EXPECT_FALSE(counter.inRun);
  const int runs = counter.runs;
  EXPECT_GE(runs, 1);
  KREL_OS_Time_Sleep(40);
  EXPECT_EQ(counter.runs, runs);
}

TEST(KrelThread, WokenThreadRunsOncePerWakeAndLeavesWithoutRunning) {
  Counter counter;
  Thread thread;
  ASSERT_EQ(thread.start("woken", countRun, &counter, 1, 0, true, 0, nullptr), KREL_OK);  // FIFO or its fallback
  KREL_OS_Time_Sleep(10);
  EXPECT_EQ(counter.runs, 0);
  thread.wakeUp();
  for (int i = 0; i < 200 && counter.runs < 1; ++i) KREL_OS_Time_Sleep(1);
  EXPECT_EQ(counter.runs, 1);
  EXPECT_EQ(thread.stop(), KREL_OK);
  EXPECT_EQ(counter.runs, 1);
  // Started again after a stop.
  ASSERT_EQ(thread.start("again", countRun, &counter, 0, 0, true, 0, nullptr), KREL_OK);
  EXPECT_EQ(thread.stop(), KREL_OK);
  EXPECT_EQ(counter.runs, 1);
}

struct Notified {
  int threads = 0;
  std::string name;
};
Notified *sNotified = nullptr;
KREL_RESULT notifyThread(SystemI *, int kind, void *, void *second) {
  if (kind == KREL_SYSTEM_CALLBACK_THREAD_CREATED && sNotified) {
    ++sNotified->threads;
    sNotified->name = static_cast<const char *>(second);
  }
  return KREL_OK;
}

TEST(KrelThread, StartNotifiesTheEngineCallback) {
  Notified notified;
  sNotified = &notified;
  global()->callback = notifyThread;
  Thread thread;
  ASSERT_EQ(thread.start("Krel stream thread", countRun, nullptr, 0, 0, true, 0, nullptr), KREL_OK);
  global()->callback = nullptr;
  sNotified = nullptr;
  EXPECT_EQ(thread.stop(), KREL_OK);
  EXPECT_EQ(notified.threads, 1);
  EXPECT_EQ(notified.name, "Krel stream thread");
}

}  // namespace
}  // namespace Krel
