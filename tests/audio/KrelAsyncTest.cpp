// The nonblocking threads over a test sound: order on one index, parallel
// work on two, failures reaching the callback, the index range, workers
// that could not be made, and a sound queued twice.
#include "audio/src/krel.h"
#include "audio/src/krel_async.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelFailingMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace Krel {
namespace {

// A test sound that "opens" by reading its file through the OS layer, as a
// codec's first read would.
class TestSound : public AsyncSound {
 public:
  std::atomic<KREL_OPENSTATE> state{KREL_OPENSTATE_READY};
  std::atomic<uint32_t> flags{0};
  // Starts as already seen, so a reposition is served without waiting. A test that clears it holds
  // the worker inside the request until it sets the flag again.
  std::atomic<uint32_t> seekFlags{kFlagRepositionSeen};
  AsyncData data{};
  void *userData = nullptr;
  // Runs on the worker's thread and has no lock, so set it before the sound is queued.
  std::function<void()> duringOpen;
  std::vector<uint32_t> positions;

  explicit TestSound(const std::string &path, bool withCallback = false) {
    std::snprintf(data.name, sizeof(data.name), "%s", path.c_str());
    data.node.initNode();
    if (withCallback) {
      data.hasExInfo = true;
      data.exInfo.size = sizeof(KREL_SOUND_CREATE_INFO);
      data.exInfo.nonBlockCallback = doneCallback;
      // The callback tests compare userData with the sound's own address, so this pointer has to
      // travel from exInfo through setUserData().
      data.exInfo.userData = this;
    }
  }
  KREL_OPENSTATE getOpenState() const override { return state; }
  void setOpenState(KREL_OPENSTATE s) override { state = s; }
  AsyncData *asyncData() override { return &data; }
  void setFinishing(bool finishing) override {
    if (finishing) flags |= 1; else flags &= ~1u;
  }
  uint32_t streamFlags() const override { return seekFlags; }
  void setUserData(void *p) override { userData = p; }
  // doneCallback() casts the pointer back to TestSound, which restores the original address;
  // nothing in this fixture uses it as a SoundI.
  SoundI *callbackSound() override { return reinterpret_cast<SoundI *>(this); }
  KREL_RESULT openNonBlocking(const AsyncData &d) override {
    if (duringOpen) duringOpen();
    KREL_OS_FILEHANDLE file = nullptr;
    KREL_RESULT result = KREL_OS_File_Open(d.name, "rb", 0, nullptr, &file);
    KREL_OS_File_Close(file);
    return result;
  }
  KREL_RESULT switchSubSoundNonBlocking() override { return KREL_OK; }
  KREL_RESULT setPositionNonBlocking(uint32_t position, KREL_TIMEUNIT) override {
    if (duringOpen) duringOpen();
    positions.push_back(position);
    return KREL_ERR_INVALID_HANDLE;  // counted as done
  }
  // READY is also the initial state, so this is true for a sound that was never queued. Waiting on
  // it works only because queueRequest() has set the new state by the time it returns. Bit 0 of
  // flags keeps it false while the worker is still finishing, even if the state is already READY
  // or ERROR.
  bool finished() const { return (state == KREL_OPENSTATE_READY || state == KREL_OPENSTATE_ERROR) && !(flags & 1); }

  // Guards sDone, which callbacks append to from worker threads.
  static std::mutex sLock;
  static std::vector<std::pair<TestSound *, KREL_RESULT>> sDone;
  static KREL_RESULT doneCallback(SoundI *sound, KREL_RESULT result) {
    std::lock_guard<std::mutex> hold(sLock);
    sDone.emplace_back(reinterpret_cast<TestSound *>(sound), result);
    return KREL_OK;
  }
};
std::mutex TestSound::sLock;
std::vector<std::pair<TestSound *, KREL_RESULT>> TestSound::sDone;

// Polls about once a millisecond and returns false on timeout, so callers must check the result.
// The condition is evaluated once more after it has held, so it must be repeatable and free of
// side effects.
bool waitFor(const std::function<bool()> &done, int ms = 5000) {
  for (int i = 0; i < ms && !done(); ++i) KREL_OS_Time_Sleep(1);
  return done();
}

class KrelAsync : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSound::sDone.clear();
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    mFile = std::string(::testing::TempDir()) + "krel_async_" + std::to_string(getpid());
    FILE *f = std::fopen(mFile.c_str(), "wb");
    // TestSound only opens and closes the file, so these bytes merely make it exist.
    std::fputs("RIFF", f);
    std::fclose(f);
  }
  // The sounds are locals of the test body and are gone by now, while workers run until release().
  // A test must therefore wait for its sounds, or release the system itself, before it returns.
  void TearDown() override {
    if (mSystem) mSystem->release();  // the last system: every worker stops
    for (int i = 0; i < AsyncThread::kMaxThreads; ++i) EXPECT_EQ(AsyncThread::tableEntry(i), nullptr);
    std::remove(mFile.c_str());
  }
  AsyncThread *thread(int index) {
    AsyncThread *t = nullptr;
    EXPECT_EQ(AsyncThread::getThread(mSystem, index, &t), KREL_OK);
    return t;
  }
  SystemI *mSystem = nullptr;
  std::string mFile;
};

TEST_F(KrelAsync, OneIndexOpensInCreationOrder) {
  std::vector<int> order;
  std::mutex orderLock;
  TestSound first(mFile), second(mFile);
  first.duringOpen = [&] {
    // Keeps the first open slow: a second open running beside it would push its 2 first, and the
    // state check below still finds the second sound waiting.
    KREL_OS_Time_Sleep(30);
    std::lock_guard<std::mutex> hold(orderLock);
    order.push_back(1);
  };
  second.duringOpen = [&] {
    std::lock_guard<std::mutex> hold(orderLock);
    order.push_back(2);
  };
  AsyncThread *worker = thread(1);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(AsyncThread::tableEntry(1), worker);
  worker->queueRequest(&first, KREL_OPENSTATE_LOADING, 0, 0);
  worker->queueRequest(&second, KREL_OPENSTATE_LOADING, 0, 0);
  EXPECT_EQ(second.getOpenState(), KREL_OPENSTATE_LOADING);
  ASSERT_TRUE(waitFor([&] { return first.finished() && second.finished(); }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(first.getOpenState(), KREL_OPENSTATE_READY);
  EXPECT_EQ(second.data.result, KREL_OK);
}

TEST_F(KrelAsync, TwoIndicesOpenInParallel) {
  std::atomic<bool> aStarted{false}, bStarted{false}, aSawB{false}, bSawA{false};
  TestSound a(mFile), b(mFile);
  a.duringOpen = [&] {
    aStarted = true;
    // With a single worker, a would wait here for its full 3 seconds and aSawB would stay false,
    // while b would then see aStarted at once. The 3 seconds are below the 5 of the outer wait, so
    // that case shows up in aSawB and not as a timeout.
    aSawB = waitFor([&] { return bStarted.load(); }, 3000);
  };
  b.duringOpen = [&] {
    bStarted = true;
    bSawA = waitFor([&] { return aStarted.load(); }, 3000);
  };
  thread(1)->queueRequest(&a, KREL_OPENSTATE_LOADING, 0, 0);
  thread(2)->queueRequest(&b, KREL_OPENSTATE_LOADING, 0, 0);
  ASSERT_TRUE(waitFor([&] { return a.finished() && b.finished(); }));
  EXPECT_TRUE(aSawB);  // each ran while the other was inside its open
  EXPECT_TRUE(bSawA);
}

TEST_F(KrelAsync, MissingFileEndsInErrorAndTheCallbackGetsTheResult) {
  TestSound sound(mFile + ".missing", true);
  thread(0)->queueRequest(&sound, KREL_OPENSTATE_LOADING, 0, 0);
  ASSERT_TRUE(waitFor([&] { return sound.finished(); }));
  EXPECT_EQ(sound.getOpenState(), KREL_OPENSTATE_ERROR);
  EXPECT_EQ(sound.data.result, KREL_ERR_FILE_NOT_FOUND);
  std::lock_guard<std::mutex> hold(TestSound::sLock);
  // The entry must exist as soon as finished() is true, so the callback has to run before the
  // sound counts as finished.
  ASSERT_EQ(TestSound::sDone.size(), 1u);
  EXPECT_EQ(TestSound::sDone[0].first, &sound);
  EXPECT_EQ(TestSound::sDone[0].second, KREL_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(sound.userData, &sound);
}

TEST_F(KrelAsync, IndicesOutsideZeroToFourAreRefused) {
  for (int index : {5, -1, 100}) {
    AsyncThread *t = reinterpret_cast<AsyncThread *>(1);
    EXPECT_EQ(AsyncThread::getThread(mSystem, index, &t), KREL_ERR_INVALID_PARAM) << index;
  }
  // Index 4 is the highest valid one, so only the null output pointer can cause this refusal.
  EXPECT_EQ(AsyncThread::getThread(mSystem, 4, nullptr), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelAsync, SoundQueuedTwiceIsServedOnceWithTheNewerPosition) {
  std::atomic<bool> gate{false};
  TestSound blocker(mFile), stream(mFile);
  // Holds the worker in this open until both stream requests are queued; otherwise 100 could be
  // served before 200 replaces it.
  blocker.duringOpen = [&] { waitFor([&] { return gate.load(); }); };
  AsyncThread *worker = thread(3);
  worker->queueRequest(&blocker, KREL_OPENSTATE_LOADING, 0, 0);
  worker->queueRequest(&stream, KREL_OPENSTATE_SETPOSITION, 100, KREL_TIMEUNIT_MS);
  worker->queueRequest(&stream, KREL_OPENSTATE_SETPOSITION, 200, KREL_TIMEUNIT_MS);
  gate = true;
  ASSERT_TRUE(waitFor([&] { return blocker.finished() && stream.finished(); }));
  // Leaves time for a wrong second serving to add another position.
  KREL_OS_Time_Sleep(20);
  EXPECT_EQ(stream.positions, (std::vector<uint32_t>{200}));
  EXPECT_EQ(stream.data.result, KREL_OK);  // 36 from the voice counts as done
  EXPECT_TRUE(stream.data.node.isEmpty());
}

TEST_F(KrelAsync, RepositionQueuedWhileTheFirstIsServedIsServedToo) {
  TestSound stream(mFile);
  stream.seekFlags = 0;  // the voice has not seen the first request yet
  AsyncThread *worker = thread(3);
  worker->queueRequest(&stream, KREL_OPENSTATE_SETPOSITION, 100, KREL_TIMEUNIT_MS);
  // The second request may only come once the first is in service. Queued earlier, the two would
  // merge as in the test above and give {200}.
  ASSERT_TRUE(waitFor([&] { return worker->isBusy(); }));
  worker->queueRequest(&stream, KREL_OPENSTATE_SETPOSITION, 200, KREL_TIMEUNIT_MS);
  stream.seekFlags = AsyncSound::kFlagRepositionSeen;
  // finished() alone could hold between the two servings; the node and busy checks cover a second
  // request still queued or in service.
  ASSERT_TRUE(waitFor([&] { return stream.finished() && stream.data.node.isEmpty() && !worker->isBusy(); }));
  KREL_OS_Time_Sleep(20);
  EXPECT_EQ(stream.positions, (std::vector<uint32_t>{100, 200}));
  EXPECT_EQ(stream.getOpenState(), KREL_OPENSTATE_READY);
}

TEST_F(KrelAsync, RepositionOfAnEndedStreamChangesNothing) {
  TestSound stream(mFile);
  // With decoding stopped the request still completes with KREL_OK, but setPositionNonBlocking()
  // is not called.
  stream.seekFlags = AsyncSound::kFlagDecodingStopped;
  thread(0)->queueRequest(&stream, KREL_OPENSTATE_SETPOSITION, 500, KREL_TIMEUNIT_PCM);
  ASSERT_TRUE(waitFor([&] { return stream.finished(); }));
  EXPECT_EQ(stream.data.result, KREL_OK);
  EXPECT_TRUE(stream.positions.empty());
}

TEST_F(KrelAsync, ShutdownDropsQueuedRequestsAndUnlinksThem) {
  std::atomic<bool> gate{false};
  TestSound blocker(mFile), waiting(mFile);
  // The gate never opens, so this open simply lasts about 200 ms, which keeps the other sound
  // queued when release() is called.
  blocker.duringOpen = [&] { waitFor([&] { return gate.load(); }, 200); };
  AsyncThread *worker = thread(2);
  worker->queueRequest(&blocker, KREL_OPENSTATE_LOADING, 0, 0);
  worker->queueRequest(&waiting, KREL_OPENSTATE_LOADING, 0, 0);
  ASSERT_TRUE(waitFor([&] { return worker->isBusy(); }));
  mSystem->release();
  // Stops TearDown() from releasing the system a second time.
  mSystem = nullptr;
  EXPECT_TRUE(waiting.data.node.isEmpty());
  EXPECT_EQ(waiting.getOpenState(), KREL_OPENSTATE_LOADING);  // never served
}

TEST(KrelAsyncFailures, WorkerWithoutLockOrThreadLeavesTheEntryEmpty) {
  // Installed before the system is created, so the system's own blocks come from this memory too.
  ASSERT_EQ(FailingMemory::install(), KREL_OK);
  SystemI *system = nullptr;
  ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
  const uint32_t before = global()->memPool->currentBytes();
  struct Case {
    int failing;  // 1 the record, 2 its lock, 3 its thread's first semaphore
    KREL_RESULT result;
  } cases[] = {{1, KREL_ERR_MEMORY}, {2, KREL_ERR_MEMORY}, {3, KREL_ERR_INTERNAL}};
  for (const Case &c : cases) {
    FailingMemory::countdown = c.failing;
    AsyncThread *t = nullptr;
    EXPECT_EQ(AsyncThread::getThread(system, 0, &t), c.result) << c.failing;
    FailingMemory::countdown = 0;
    EXPECT_EQ(AsyncThread::tableEntry(0), nullptr);
    // Whatever was made before the failing step must be given back: in case 3 that is both the
    // record and its lock.
    EXPECT_EQ(global()->memPool->currentBytes(), before) << c.failing;
  }
  // The next request makes a working thread.
  std::string path = std::string(::testing::TempDir()) + "krel_async_missing";
  TestSound sound(path);
  AsyncThread *t = nullptr;
  ASSERT_EQ(AsyncThread::getThread(system, 0, &t), KREL_OK);
  t->queueRequest(&sound, KREL_OPENSTATE_LOADING, 0, 0);
  EXPECT_TRUE(waitFor([&] { return sound.finished(); }));
  EXPECT_EQ(sound.data.result, KREL_ERR_FILE_NOT_FOUND);
  system->release();
  // Comes after release(), once the system has returned its blocks, so later tests in this process
  // do not inherit the failing memory.
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), KREL_OK);
}

}  // namespace
}  // namespace Krel
