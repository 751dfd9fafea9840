// The Linux OS layer: files, clocks across the wrap, threads with the stack
// floor and the real-time fallback, locks, semaphores and the network lock.
#include "audio/src/krel_os_misc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps test processes that run at the same time from sharing a file.
std::string tempPath(const char *name) {
  return std::string(::testing::TempDir()) + "krel_os_" + std::to_string(getpid()) + "_" + name;
}

// Byte i holds i modulo 256, so a byte's value tells its position. A failed ASSERT leaves only
// this helper; the calling test goes on.
void writeFile(const std::string &path, size_t bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < bytes; ++i) std::fputc(static_cast<int>(i & 0xFF), f);
  std::fclose(f);
}

TEST(KrelOsFile, ReadsPastTheEndGiveTheCountAndEof) {
  const std::string path = tempPath("sixty");
  writeFile(path, 60);
  KREL_OS_FILEHANDLE file = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(KREL_OS_File_Open(path.c_str(), "rb", 0, &size, &file), KREL_OK);
  EXPECT_EQ(size, 60u);
  unsigned char buffer[100];
  uint32_t read = 0;
  ASSERT_EQ(KREL_OS_File_Read(file, buffer, 10, &read), KREL_OK);  // the size left the position at 0
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(buffer[0], 0);
  // The first read left the position at 10; without the seek the next read would count 50 bytes,
  // not 60.
  ASSERT_EQ(KREL_OS_File_Seek(file, 0), KREL_OK);
  EXPECT_EQ(KREL_OS_File_Read(file, buffer, 100, &read), KREL_ERR_FILE_EOF);
  EXPECT_EQ(read, 60u);
  EXPECT_EQ(KREL_OS_File_Read(nullptr, buffer, 1, &read), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(KREL_OS_File_Seek(nullptr, 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(KREL_OS_File_Close(file), KREL_OK);
  // Closing a null handle is accepted, unlike reading or seeking with one.
  EXPECT_EQ(KREL_OS_File_Close(nullptr), KREL_OK);
  std::remove(path.c_str());
}

TEST(KrelOsFile, MissingFilesAndWidePaths) {
  // The non-null start value shows that a failed open clears the handle.
  KREL_OS_FILEHANDLE file = reinterpret_cast<KREL_OS_FILEHANDLE>(1);
  EXPECT_EQ(KREL_OS_File_Open(tempPath("missing").c_str(), "rb", 0, nullptr, &file), KREL_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
  // A UTF-16 path with a non-ASCII letter and a surrogate pair.
  const std::string utf8 = tempPath("\xC3\xA9\xF0\x9F\x8E\xB5");
  writeFile(utf8, 3);
  std::u16string wide;
  // The name ends in a two-byte and a four-byte UTF-8 sequence, six bytes in all. The loop widens
  // what precedes them byte by byte, which is right only for ASCII, and the two letters are then
  // appended as three UTF-16 units.
  for (size_t i = 0; i < utf8.size() - 6; ++i) wide += static_cast<char16_t>(utf8[i]);
  wide += u"\u00E9\U0001F3B5";
  uint32_t size = 0;
  ASSERT_EQ(KREL_OS_File_Open(wide.c_str(), "rb", 1, &size, &file), KREL_OK);
  EXPECT_EQ(size, 3u);
  KREL_OS_File_Close(file);
  std::remove(utf8.c_str());
  struct Case {
    std::u16string path;
    const char *why;
  } refused[] = {
      {std::u16string(600, u'a'), "longer than 512 UTF-8 bytes"},
      {std::u16string(u"/tmp/") + char16_t(0xD800) + u"x", "unpaired surrogate"},
  };
  // The handle still holds the value of the file closed above, so the first null check also proves
  // that a refused path clears it.
  for (const Case &c : refused) {
    EXPECT_EQ(KREL_OS_File_Open(c.path.c_str(), "rb", 1, nullptr, &file), KREL_ERR_FILE_NOT_FOUND) << c.why;
    EXPECT_EQ(file, nullptr);
  }
}

TEST(KrelOsTime, AFrozenClockMovesOnlyByTheOffset) {
  KREL_OS_Time_FreezeForTest(1);
  uint32_t before = 0, slept = 0, stepped = 0;
  KREL_OS_Time_GetMilliseconds(&before);
  KREL_OS_Time_Sleep(20);
  KREL_OS_Time_GetMilliseconds(&slept);
  // The offset is in nanoseconds: 7000000 is the 7 ms expected below.
  KREL_OS_Time_SetTestOffset(7000000);
  KREL_OS_Time_GetMilliseconds(&stepped);
  // The freeze and the offset outlast the calls that set them, so both are undone before the clock
  // is expected to run again.
  KREL_OS_Time_FreezeForTest(0);
  KREL_OS_Time_SetTestOffset(0);
  EXPECT_EQ(slept, before);
  EXPECT_EQ(stepped - before, 7u);
  uint32_t a = 0, b = 0;
  KREL_OS_Time_GetMilliseconds(&a);
  KREL_OS_Time_Sleep(20);
  KREL_OS_Time_GetMilliseconds(&b);
  EXPECT_GE(b - a, 19u);  // running again
}

TEST(KrelOsTime, ReadingsAcrossTheWrapCompareBySubtraction) {
  // Move the clock to 5 ms before the microsecond clock's wrap at 2^32 - 1.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double nowUs = now.tv_sec * 1e6 + now.tv_nsec / 1e3;
  const double period = 4294967295.0;
  // The division counts the whole periods passed. With the clock at 10000000000 us that is 2, so
  // the target is 3 x 4294967295 - 5000 = 12884896885 us, and the offset is the difference times
  // 1000, in nanoseconds.
  const double target = period * (static_cast<uint64_t>(nowUs / period) + 1) - 5000.0;
  KREL_OS_Time_SetTestOffset(static_cast<uint64_t>((target - nowUs) * 1000.0));
  uint32_t before = 0, after = 0;
  KREL_OS_Time_GetMicroseconds(&before);
  // The wrap is 5 ms ahead, so a 20 ms sleep ends about 15 ms past it.
  KREL_OS_Time_Sleep(20);
  KREL_OS_Time_GetMicroseconds(&after);
  KREL_OS_Time_SetTestOffset(0);
  EXPECT_GT(before, 0xFFFF0000u);
  EXPECT_LT(after, before);  // wrapped
  // Unsigned subtraction works modulo 2^32. From 4294962295 to 15000 it gives 20001, one more than
  // the 20000 us passed, because the clock wraps one step short of 2^32.
  const uint32_t elapsed = after - before;
  EXPECT_GE(elapsed, 19000u);
  EXPECT_LT(elapsed, 2000000u);
  uint32_t ms1 = 0, ms2 = 0;
  KREL_OS_Time_GetMilliseconds(&ms1);
  KREL_OS_Time_Sleep(5);
  KREL_OS_Time_GetMilliseconds(&ms2);
  EXPECT_GE(ms2 - ms1, 4u);
  EXPECT_EQ(KREL_OS_Time_GetMicroseconds(nullptr), KREL_ERR_INVALID_PARAM);
}

// The new thread fills this in and the test reads it after KREL_OS_Thread_Destroy, which therefore
// has to wait for the thread to finish.
struct ThreadProbe {
  std::atomic<int> ran{0};
  size_t stack = 0;
};

void *probeEntry(void *argument) {
  ThreadProbe *probe = static_cast<ThreadProbe *>(argument);
  pthread_attr_t attributes;
  // This GNU call reports the attributes of the running thread, so the size is the one really in
  // effect. If it fails, the size stays 0.
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &probe->stack);
    pthread_attr_destroy(&attributes);
  }
  // Stored last: whoever reads 1 from the atomic also sees the stack size written before it.
  probe->ran = 1;
  return nullptr;
}

TEST(KrelOsThread, PrioritiesMapAndRefusedRealtimeStillStarts) {
  // SCHED_OTHER takes only priority 0 on Linux, while SCHED_FIFO takes 1 to 99, so the top level
  // maps to the highest value there is.
  struct Case {
    int priority, policy, posix;
  } cases[] = {{-2, SCHED_OTHER, 0}, {0, SCHED_OTHER, 0}, {1, SCHED_FIFO, 90}, {2, SCHED_FIFO, 94}, {3, SCHED_FIFO, 99}};
  for (const Case &c : cases) {
    int policy = -1, posix = -1;
    EXPECT_EQ(KREL_OS_Thread_MapPriority(c.priority, &policy, &posix), KREL_OK);
    EXPECT_EQ(policy, c.policy) << c.priority;
    EXPECT_EQ(posix, c.posix) << c.priority;
  }
  int policy, posix;
  EXPECT_EQ(KREL_OS_Thread_MapPriority(4, &policy, &posix), KREL_ERR_INVALID_PARAM);
  // The refusal is forced first and switched off in the second pass, so it does not stay on for
  // later tests.
  for (int force : {1, 0}) {
    KREL_OS_Thread_ForceRealtimeRefusal(force);
    ThreadProbe probe;
    KREL_OS_THREADID id = 0;
    ASSERT_EQ(KREL_OS_Thread_Create("rt", probeEntry, &probe, 3, 0, 0, &id), KREL_OK) << force;
    int asked = -1, askedPriority = -1, got = -1;
    KREL_OS_Thread_GetLastCreate(&asked, &askedPriority, &got, nullptr);
    EXPECT_EQ(asked, SCHED_FIFO);
    EXPECT_EQ(askedPriority, 99);
    // Unforced, the policy granted depends on the privileges of the process, so it is checked only
    // when the refusal is forced. The policy asked for is the same in both passes.
    if (force) {
      EXPECT_EQ(got, SCHED_OTHER);
    }
    EXPECT_EQ(KREL_OS_Thread_Destroy(id), KREL_OK);
    EXPECT_EQ(probe.ran, 1);
  }
  // The refusal must come before a thread starts: probeEntry would write through the null
  // argument.
  EXPECT_EQ(KREL_OS_Thread_Create("x", probeEntry, nullptr, 0, 0, 0, nullptr), KREL_ERR_INVALID_PARAM);
}

TEST(KrelOsThread, SmallStacksGetTheFloor) {
  EXPECT_GE(KREL_OS_Thread_StackFloor(), static_cast<size_t>(16384));
  // The floor is at least 16384, so 4096 and 8192 are both raised to it. A request of 0 stays 0
  // and is not raised, and 1 MiB passes unchanged.
  struct Case {
    size_t asked, set;
  } cases[] = {{4096, KREL_OS_Thread_StackFloor()}, {8192, KREL_OS_Thread_StackFloor()}, {0, 0}, {1 << 20, 1 << 20}};
  for (const Case &c : cases) {
    ThreadProbe probe;
    KREL_OS_THREADID id = 0;
    ASSERT_EQ(KREL_OS_Thread_Create("stack", probeEntry, &probe, -1, 0, c.asked, &id), KREL_OK) << c.asked;
    // Starts at 1 so that the case expecting 0 proves the value was written.
    size_t set = 1;
    KREL_OS_Thread_GetLastCreate(nullptr, nullptr, nullptr, &set);
    EXPECT_EQ(set, c.set) << c.asked;
    KREL_OS_Thread_Destroy(id);
    EXPECT_EQ(probe.ran, 1);
    // With 0 there is no requested size to compare the real stack with.
    if (c.set) {
      EXPECT_GE(probe.stack, c.set);
    }
  }
}

TEST(KrelOsLocks, RecursiveSectionsAndSemaphores) {
  KREL_OS_CRITICALSECTION section = nullptr;
  ASSERT_EQ(KREL_OS_CriticalSection_Create(&section, 0), KREL_OK);
  EXPECT_EQ(KREL_OS_CriticalSection_Enter(section), KREL_OK);
  // The second entry by the same thread would deadlock on a lock that is not recursive. Each entry
  // needs its own leave before the section is freed.
  EXPECT_EQ(KREL_OS_CriticalSection_Enter(section), KREL_OK);
  EXPECT_EQ(KREL_OS_CriticalSection_Leave(section), KREL_OK);
  EXPECT_EQ(KREL_OS_CriticalSection_Leave(section), KREL_OK);
  EXPECT_EQ(KREL_OS_CriticalSection_Free(section, 0), KREL_OK);
  EXPECT_EQ(KREL_OS_CriticalSection_Enter(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(KREL_OS_CriticalSection_Create(nullptr, 0), KREL_ERR_INVALID_PARAM);
  KREL_OS_SEMAPHORE semaphore = nullptr;
  ASSERT_EQ(KREL_OS_Semaphore_Create(&semaphore), KREL_OK);
  // The signal comes first and is remembered, so the wait returns at once. The other way round,
  // this single thread would wait forever.
  EXPECT_EQ(KREL_OS_Semaphore_Signal(semaphore), KREL_OK);
  EXPECT_EQ(KREL_OS_Semaphore_Wait(semaphore), KREL_OK);
  EXPECT_EQ(KREL_OS_Semaphore_Free(semaphore), KREL_OK);
  EXPECT_EQ(KREL_OS_Semaphore_Wait(nullptr), KREL_ERR_INVALID_PARAM);
  // Starts true so that the false below has to come from the call.
  bool changed = true;
  EXPECT_EQ(KREL_OS_CheckDriverList(&changed), KREL_OK);
  EXPECT_FALSE(changed);
}

TEST(KrelOsNet, LockLivesWhileInitsOutnumberShutdowns) {
  // Holds only if earlier tests in this process balanced their inits. From here the depth goes 1,
  // 2, 1, 0, and one shutdown too many is still answered with KREL_OK.
  ASSERT_EQ(KREL_OS_Net_GetLock(), nullptr);
  EXPECT_EQ(KREL_OS_Net_Init(), KREL_OK);
  KREL_OS_CRITICALSECTION lock = KREL_OS_Net_GetLock();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(KREL_OS_Net_Init(), KREL_OK);
  EXPECT_EQ(KREL_OS_Net_GetLock(), lock);
  EXPECT_EQ(KREL_OS_Net_Shutdown(), KREL_OK);
  EXPECT_EQ(KREL_OS_Net_GetLock(), lock);
  EXPECT_EQ(KREL_OS_Net_Shutdown(), KREL_OK);
  EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
  EXPECT_EQ(KREL_OS_Net_Shutdown(), KREL_OK);
  EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
}

TEST(KrelOsNet, InitsAndShutdownsFromSeveralThreadsStayBalanced) {
  ASSERT_EQ(KREL_OS_Net_GetLock(), nullptr);
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t) {
    users.emplace_back([] {
      // With four threads the depth keeps moving between 0 and 4, so the lock is created and freed
      // many times while others ask for it.
      for (int i = 0; i < 20000; ++i) {
        KREL_OS_Net_Init();
        KREL_OS_Net_Shutdown();
      }
    });
  }
  // The lock is read only after every thread has ended. Destroying a std::thread that was not
  // joined would also terminate the process.
  for (std::thread &user : users) user.join();
  EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
  // A depth left above zero would show in the check before this. One left below zero would show
  // here, as an init that yields no lock.
  EXPECT_EQ(KREL_OS_Net_Init(), KREL_OK);
  EXPECT_NE(KREL_OS_Net_GetLock(), nullptr);
  EXPECT_EQ(KREL_OS_Net_Shutdown(), KREL_OK);
  EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
}

}  // namespace
