// The engine file layer over its devices: reads and seeks on unbuffered,
// single- and double-buffered files checked byte for byte against the
// source, the end and window rules, value readers with byte swapping,
// descrambling, the file thread's fills and its life, and the memory, null,
// disk and user devices.
#include "audio/src/krel_file.h"
#include "audio/src/krel_file_disk.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_file_null.h"
#include "audio/src/krel_file_user.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Krel {
namespace {

// A system object, made but not initialised, whose file settings (the
// observers and the system-wide user callbacks) a test fills in.
class MadeSystem {
 public:
  // A constructor cannot use ASSERT, which returns from the function, so a failed create only
  // records a failure and leaves the pointer null. Users therefore assert on get() before they
  // reach through the arrow.
  MadeSystem() { EXPECT_EQ(Krel_System_Create(&mSystem), KREL_OK); }
  // The tests declare this object before the file that is initialised with it, so the file is
  // destroyed first and its system is still there at that time.
  ~MadeSystem() {
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
  }
  SystemI *operator->() const { return mSystem; }
  SystemI *get() const { return mSystem; }

 private:
  SystemI *mSystem = nullptr;
};

// A linear congruential generator with unsigned wrap-around: the same seed gives the same bytes,
// and a shorter pattern is a prefix of a longer one. Bits 16 to 23 are taken because the low bits
// of such a generator repeat after a short period. With seed 12345 the first state is 2644521496,
// or 40352 after the shift, so the first byte is 0xA0.
std::vector<uint8_t> pattern(size_t bytes, uint32_t seed = 12345) {
  std::vector<uint8_t> data(bytes);
  for (auto &b : data) {
    seed = seed * 214013u + 2531011u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return data;
}

// A memory file that records the device offset and thread of every
// transfer; transfers off the test thread can be slowed down.
class RecordingMemoryFile : public MemoryFile {
 public:
  // Runs on the test thread for direct reads and on the file thread for background fills, so the
  // two vectors are guarded by the mutex. The offset is noted before the base class reads, since
  // that read moves mPosition.
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override {
    const bool background = std::this_thread::get_id() != owner;
    {
      std::lock_guard<std::mutex> lock(mutex);
      offsets.push_back(mPosition);
      fromThread.push_back(background);
    }
    if (background && slowMs) {
      // Raised before the delay, so a test that sees inRead has the whole sleep in which to act
      // while the fill is still unfinished.
      inRead.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
      // Sampled after the delay rather than before it: by then a reader that needs this block has
      // had time to reach it and set the starving flag.
      if (mFlags.load() & FLAG_STARVING) sawStarving.store(true);
    }
    KREL_RESULT result = MemoryFile::reallyRead(destination, bytes, deliveredOut);
    if (background && slowMs) {
      // Counted before inRead drops, so whoever finds the fill ended also finds it counted. The
      // close test depends on this order.
      finished.fetch_add(1);
      inRead.store(false);
    }
    return result;
  }
  // Returns a copy made under the lock, so a caller can compare it while the file thread is still
  // recording.
  std::vector<uint32_t> transfers() {
    std::lock_guard<std::mutex> lock(mutex);
    return offsets;
  }
  // Taken when the object is constructed, so the thread that creates the file counts as the test
  // thread.
  std::thread::id owner = std::this_thread::get_id();
  int slowMs = 0;
  std::atomic<bool> inRead{false};
  std::atomic<bool> sawStarving{false};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::vector<uint32_t> offsets;
  std::vector<bool> fromThread;
};

// Reads the file to its end in chunks of varying size; the last result.
KREL_RESULT readAll(File &file, std::vector<uint8_t> &out, size_t expected) {
  // The sizes fall below, on and above the 2048 and 16384 byte blocks the tests use, and the
  // one-byte and five-byte reads shift later chunks off the block boundaries.
  static const uint32_t kChunks[] = {1000, 7000, 16384, 33, 40000, 1, 16383, 5};
  KREL_RESULT result = KREL_OK;
  for (size_t i = 0; result == KREL_OK && out.size() <= expected; ++i) {
    std::vector<uint8_t> chunk(kChunks[i % 8]);
    uint32_t count = 0;
    result = file.read(chunk.data(), 1, static_cast<uint32_t>(chunk.size()), &count);
    out.insert(out.end(), chunk.begin(), chunk.begin() + count);
  }
  return result;
}

// The list is a ring whose head carries no thread. The walk ends on coming back to the head, so an
// empty ring gives 0.
size_t fileThreadCount(int kind) {
  size_t n = 0;
  LinkedListNode *head = &global()->fileThreadHead;
  for (LinkedListNode *node = head->next; node != head; node = node->next) {
    if (static_cast<FileThread *>(node->data)->mKind == kind) ++n;
  }
  return n;
}

// A temporary file with the given bytes, removed with the object.
struct TempFile {
  // mkstemp creates the file and rewrites the X's in place, hence the writable array, and the path
  // is copied only after the call.
  explicit TempFile(const std::vector<uint8_t> &data) {
    char name[] = "/tmp/krelfileXXXXXX";
    int fd = mkstemp(name);
    path = name;
    if (fd >= 0) {
      ssize_t written = write(fd, data.data(), data.size());
      (void)written;
      ::close(fd);
    }
  }
  ~TempFile() { unlink(path.c_str()); }
  std::string path;
};

// The memory device receives its source bytes through the name argument, with the length beside
// it. The vector belongs to the caller, and the tests keep it alive until the file is closed. A
// failed init is returned without trying the open.
KREL_RESULT openMemory(MemoryFile &file, const std::vector<uint8_t> &data, uint32_t blockSize,
                       const char *key = nullptr) {
  KREL_RESULT result = file.init(nullptr, static_cast<uint32_t>(data.size()), blockSize);
  if (result != KREL_OK) return result;
  return file.open(reinterpret_cast<const char *>(data.data()), static_cast<uint32_t>(data.size()), 0, key);
}

// Krel file - reads and seeks against the source bytes

struct Step {
  int32_t offset;  // seek first unless origin is -1
  // As checkSteps reads it: 0 counts from the start, 1 from the current position, 2 from the end,
  // and -1 means no seek.
  int origin;
  uint32_t size;
  uint32_t count;
};

// Runs the steps on a file over `data` and checks each read's bytes, count
// and result against the source: 22 exactly when the read was cut.
void checkSteps(File &file, const std::vector<uint8_t> &data, const std::vector<Step> &steps) {
  uint32_t position = 0;
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step &s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    if (s.origin >= 0) {
      ASSERT_EQ(KREL_OK, file.seek(s.offset, s.origin));
      // Worked in 64 bits so that a target below zero or past the end can be clamped before it
      // becomes unsigned. On 40000 bytes, an offset of 70000 from the start lands on 40000, and
      // -100000 from there lands on 0.
      int64_t base = s.origin == 0 ? 0 : s.origin == 1 ? position : length;
      int64_t target = base + s.offset;
      position = static_cast<uint32_t>(target < 0 ? 0 : target > length ? length : target);
      uint32_t told = 0;
      ASSERT_EQ(KREL_OK, file.tell(&told));
      ASSERT_EQ(position, told);
    }
    const uint32_t wanted = s.size * s.count;
    // A read cut by the end delivers whole elements only. At 39990 of 40000 a request for 20
    // single bytes expects 10; with 4-byte elements the same 10 bytes would make 2 elements, 8
    // bytes. A read that finishes exactly on the end is not cut and expects KREL_OK.
    const uint32_t expected = position + wanted > length ? (length - position) / s.size * s.size : wanted;
    std::vector<uint8_t> out(wanted + 1, 0xEE);
    // A value no step expects, so a read that leaves the count unwritten fails the check.
    uint32_t count = 0xDEAD;
    KREL_RESULT result = file.read(out.data(), s.size, s.count, &count);
    EXPECT_EQ(position + wanted > length ? KREL_ERR_FILE_EOF : KREL_OK, result);
    EXPECT_EQ(expected / s.size, count);
    ASSERT_EQ(0, std::memcmp(out.data(), data.data() + position, expected));
    // After a cut read the position is the end itself, even when a last partial element was not
    // delivered, so this adds the bytes left and not `expected`.
    position += position + wanted > length ? length - position : wanted;
    ASSERT_TRUE(file.checkInvariants());
  }
}

// Laid out around a 40000-byte source. The steps go on in place, cross the 2048 boundary (2047 for
// 2 bytes), step back over it, clamp at both ends, read with nothing left, and finally take the
// whole source in one request. The same list also runs over 30000 and 300000 bytes, where other
// steps are cut or clamped.
const std::vector<Step> kSteps = {
    {0, -1, 1, 10},      {0, -1, 1, 5000},     {0, -1, 2, 3},        {100, 0, 1, 2048},   {2047, 0, 1, 2},
    {-50, 1, 1, 100},    {0, -1, 1, 6000},     {-3000, 2, 1, 100},   {30000, 0, 4, 1000}, {0, -1, 1, 1},
    {5, 1, 1, 4096},     {0, 0, 1, 4097},      {-10, 2, 1, 20},      {0, -1, 1, 1},       {70000, 0, 1, 8},
    {-100000, 1, 1, 16}, {4096, 0, 1, 2048},   {-1, 2, 1, 1},        {0, 0, 1, 40000},
};

TEST(KrelFile, ReadsAndSeeksMatchTheSourceAtEveryBufferSize) {
  const std::vector<uint8_t> data = pattern(40000);
  // 0 means no buffer. 1000 is not a power of two, so block arithmetic done with masks would fail
  // here.
  for (uint32_t block : {0u, 2048u, 1000u}) {
    SCOPED_TRACE(testing::Message() << "block " << block);
    MemoryFile file;
    ASSERT_EQ(KREL_OK, openMemory(file, data, block));
    checkSteps(file, data, kSteps);
    EXPECT_EQ(KREL_OK, file.close());
  }
}

TEST(KrelFile, ReadAcrossTheEndReturnsTheRestWithEndOfFile) {
  const std::vector<uint8_t> data = pattern(100);
  // With 64-byte blocks the last block holds only bytes 64 to 99; with 2048 the whole file is one
  // partial block.
  for (uint32_t block : {0u, 2048u, 64u}) {
    SCOPED_TRACE(testing::Message() << "block " << block);
    MemoryFile file;
    ASSERT_EQ(KREL_OK, openMemory(file, data, block));
    ASSERT_EQ(KREL_OK, file.seek(90, 0));
    uint8_t out[64] = {};
    uint32_t count = 0;
    EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out, 1, 64, &count));
    EXPECT_EQ(10u, count);
    EXPECT_EQ(0, std::memcmp(out, data.data() + 90, 10));
    // At the end: nothing more, still the end.
    EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out, 1, 1, &count));
    EXPECT_EQ(0u, count);
    // Elements are whole: 4-byte elements over the last 10 bytes count 2.
    ASSERT_EQ(KREL_OK, file.seek(-10, 2));
    // 16 bytes are wanted and 10 are left, which is 10 / 4 = 2 whole elements; the last 2 bytes
    // are not counted.
    EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out, 4, 4, &count));
    EXPECT_EQ(2u, count);
    file.close();
  }
}

TEST(KrelFile, ReadStartingBeyondTheEndGives19AndNoCount) {
  const std::vector<uint8_t> data = pattern(100);
  MemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 0));
  // Has to come before the length shrinks: a later seek would be clamped to 50 and the position
  // could not lie past the end.
  ASSERT_EQ(KREL_OK, file.seek(80, 0));
  // The length shrinks under the reader, as when a container's start
  // offset moves the end before the position.
  file.mLength = 50;
  uint8_t out[4];
  // Seeded to show that this error leaves the count alone, whereas a read at or across the end
  // does write it.
  uint32_t count = 777;
  EXPECT_EQ(KREL_ERR_FILE_BAD, file.read(out, 1, 4, &count));
  EXPECT_EQ(777u, count);
  file.close();
}

TEST(KrelFile, BadArgumentsGive37) {
  const std::vector<uint8_t> data = pattern(100);
  MemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 2048));
  uint8_t out[4];
  uint32_t count;
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, file.read(nullptr, 1, 4, &count));
  // 0x10000 times 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits. The request must be
  // refused, not taken for an empty read that succeeds.
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, file.read(out, 0x10000, 0x10000, &count));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, file.seek(0, 3));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, file.tell(nullptr));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, file.setName(nullptr));
  Metadata *tags = nullptr;
  EXPECT_EQ(KREL_ERR_TAG_NOT_FOUND, file.getMetadata(&tags));  // memory holds no tags
  file.close();
}

TEST(KrelFile, StartOffsetHidesLeadingBytesAndTrimsTheLength) {
  const std::vector<uint8_t> data = pattern(1000);
  for (uint32_t block : {0u, 256u}) {
    MemoryFile file;
    ASSERT_EQ(KREL_OK, openMemory(file, data, block));
    // From here the file counts from the new start: 1000 bytes less 300 leaves 700, and position 0
    // is source byte 300.
    ASSERT_EQ(KREL_OK, file.setStartOffset(300));
    uint32_t size = 0;
    ASSERT_EQ(KREL_OK, file.getSize(&size));
    EXPECT_EQ(700u, size);
    ASSERT_EQ(KREL_OK, file.seek(0, 0));
    std::vector<uint8_t> out(800);
    uint32_t count = 0;
    EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out.data(), 1, 800, &count));
    EXPECT_EQ(700u, count);
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 300, 700));
    // The position is 700 after the cut read, so the target is -300. It clamps to 0 and must not
    // reach back into the hidden bytes.
    ASSERT_EQ(KREL_OK, file.seek(-1000, 1));
    uint32_t told = 1;
    file.tell(&told);
    EXPECT_EQ(0u, told);
    file.close();
  }
}

TEST(KrelFile, SingleBufferFillsWholeBlocksAndReadsLargeRequestsDirectly) {
  const std::vector<uint8_t> data = pattern(20000);
  RecordingMemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 2048));
  std::vector<uint8_t> out(20000);
  uint32_t count;
  // 10 bytes: one block fill; 8000 more: the rest of the block from the
  // buffer, then (block-aligned) two whole blocks straight to the caller in
  // one transfer and the tail through a block fill.
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 10, &count));
  ASSERT_EQ(KREL_OK, file.read(out.data() + 10, 1, 8000, &count));
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 8010));
  // The second read splits as 2038 bytes left in block 0, 4096 bytes for the two whole blocks read
  // in one transfer at 2048, and 1866 bytes out of the block filled at 6144: 8000 in all.
  EXPECT_EQ((std::vector<uint32_t>{0, 2048, 6144}), file.transfers());
  // A seek inside the buffered block moves no device.
  ASSERT_EQ(KREL_OK, file.seek(6200, 0));
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 100, &count));
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 6200, 100));
  // Bytes 6200 to 6299 lie in the block filled at 6144, so the number of transfers stays at three.
  EXPECT_EQ(3u, file.transfers().size());
  file.close();
}

TEST(KrelFile, GetWordFollowsTheBigEndianFlag) {
  const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFE, 0x80};
  MemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 2048));
  struct Case {
    bool big;
    uint32_t word0, dword1;
    int32_t signedWord3;
  };
  // The 9 bytes are read as word, double word, signed word and signed byte. The signed word is FF
  // FE: little-endian it is 0xFEFF, or -257, and big-endian 0xFFFE, or -2. The last byte, 0x80,
  // gives -128 under both orders.
  for (const Case &c : {Case{false, 0x3412, 0xBC9A7856, -257}, Case{true, 0x1234, 0x56789ABC, -2}}) {
    file.setBigEndian(c.big);
    ASSERT_EQ(KREL_OK, file.seek(0, 0));
    uint16_t word = 0;
    uint32_t dword = 0;
    int32_t signedWord = 0;
    EXPECT_EQ(KREL_OK, file.getWord(&word));
    EXPECT_EQ(c.word0, word);
    EXPECT_EQ(KREL_OK, file.getDword(&dword));
    EXPECT_EQ(c.dword1, dword);
    EXPECT_EQ(KREL_OK, file.getWord(&signedWord));
    EXPECT_EQ(c.signedWord3, signedWord);
    int32_t signedByte = 0;
    EXPECT_EQ(KREL_OK, file.getByte(&signedByte));
    EXPECT_EQ(-128, signedByte);
    // The cast picks the unsigned overload, as a bare null pointer would be ambiguous. The 9 bytes
    // are used up, so the answer is the end of the file.
    EXPECT_EQ(KREL_ERR_FILE_EOF, file.getByte(static_cast<uint8_t *>(nullptr)));
  }
  file.close();
}

// Moves bit i to bit 7 - i, so 0x12 becomes 0x48. It is its own inverse, which lets the test
// scramble with the same step that the file undoes.
uint8_t reverse(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((v >> i) & 1) << (7 - i));
  return r;
}

TEST(KrelFile, KeyDescramblesWithItsFirst32BytesFromThePosition) {
  const char key[] = "0123456789abcdefghijklmnopqrstuvWXYZ";  // 36: only 32 count
  const std::vector<uint8_t> plain = pattern(5000);
  for (bool keyFirst : {false, true}) {
    SCOPED_TRACE(keyFirst);
    std::vector<uint8_t> scrambled(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      const uint8_t k = static_cast<uint8_t>(key[i % 32]);
      // Scrambling applies the inverse steps in the opposite order. By default the file reverses
      // the bits and then applies the key, so the key goes in first here; with the flag set it
      // applies the key first, so here the key comes last.
      scrambled[i] = keyFirst ? static_cast<uint8_t>(reverse(plain[i]) ^ k) : reverse(plain[i] ^ k);
    }
    MemoryFile file;
    ASSERT_EQ(KREL_OK, openMemory(file, scrambled, 2048, key));
    EXPECT_EQ(32, file.mKeyLength);
    // Set after the open but before the first read, so the whole file is decoded in one order.
    if (keyFirst) file.mFlags.fetch_or(File::FLAG_KEY_BEFORE_REVERSE);
    std::vector<uint8_t> out(plain.size());
    uint32_t count;
    ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 3000, &count));
    EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), 3000));
    ASSERT_EQ(KREL_OK, file.seek(1234, 0));
    // A seek must move the key along with the position: 1234 is 38 times 32 plus 18, so decoding
    // goes on with key byte 18.
    EXPECT_EQ(1234 % 32, file.mKeyPosition);
    ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 77, &count));
    EXPECT_EQ(0, std::memcmp(out.data(), plain.data() + 1234, 77));
    file.close();
  }
}

// Refuses allocations (and reallocations) while set.
bool gFailAlloc = false;
bool gFailRealloc = false;
// The pool takes plain function pointers, so the switches are globals. While they are off, both
// callbacks pass straight on to the default allocator.
void *failingAlloc(uint32_t size, uint32_t type, const char *source) {
  return gFailAlloc ? nullptr : defaultAlloc(size, type, source);
}
void *failingRealloc(void *pointer, uint32_t size, uint32_t type, const char *source) {
  return gFailRealloc ? nullptr : defaultRealloc(pointer, size, type, source);
}

TEST(KrelFile, WithoutMemoryOpenAndTheSwitchGive43AndTheFileReadsOn) {
  const std::vector<uint8_t> data = pattern(50000);
  // Ends file threads left by earlier tests before the callbacks change. A shared thread that
  // still ran would be reused by setBufferSize, and the case where no thread can be made would
  // never arise.
  File::shutdownAll();
  global()->memPool->setCallbacks(failingAlloc, failingRealloc, defaultFree);
  {
    MemoryFile file;
    gFailAlloc = true;
    EXPECT_EQ(KREL_ERR_MEMORY, openMemory(file, data, 2048));
    gFailAlloc = false;
    EXPECT_EQ(nullptr, file.mBuffer);
  }
  struct Case {
    bool alloc, realloc;
  };
  // No thread can be made; then the buffer cannot grow.
  for (const Case &c : {Case{true, false}, Case{false, true}}) {
    MemoryFile file;
    ASSERT_EQ(KREL_OK, openMemory(file, data, 2048));
    std::vector<uint8_t> out(50000);
    uint32_t count;
    ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 10, &count));
    gFailAlloc = c.alloc;
    gFailRealloc = c.realloc;
    EXPECT_EQ(KREL_ERR_MEMORY, file.setBufferSize(16384, nullptr));
    gFailAlloc = gFailRealloc = false;
    // Both failures must leave the file as it was: no thread attached and the old 2048-byte buffer
    // in use. The read below then proves that this buffer still works.
    EXPECT_EQ(nullptr, file.mFileThread);
    EXPECT_EQ(2048u, file.mBufferSize);
    EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out.data() + 10, 1, 50000, &count));
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), data.size()));
    file.close();
  }
  // The pool is global, so the default callbacks go back in before another test runs.
  global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
  File::shutdownAll();
}

// Krel file - the memory and null devices

TEST(KrelFileDevices, MemoryDeviceDeliversTheRestWith22AndClampsSeeks) {
  const std::vector<uint8_t> data = pattern(10);
  MemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 0));
  EXPECT_EQ(File::DEVICE_MEMORY, file.mDeviceKind);
  // For this device the name argument is the address of the data, so it is not kept as a name and
  // getName() gives an empty string.
  EXPECT_EQ(0u, file.mFlags.load() & File::FLAG_KEEP_NAME);
  EXPECT_EQ('\0', file.getName()[0]);
  uint8_t out[16];
  uint32_t got = 0;
  // Calls the device directly, past the buffering layer: 4 of 10 bytes, then 16 asked with 6 left,
  // which are delivered together with the end result.
  EXPECT_EQ(KREL_OK, file.reallyRead(out, 4, &got));
  EXPECT_EQ(4u, got);
  EXPECT_EQ(KREL_ERR_FILE_EOF, file.reallyRead(out, 16, &got));
  EXPECT_EQ(6u, got);
  EXPECT_EQ(0, std::memcmp(out, data.data() + 4, 6));
  EXPECT_EQ(KREL_OK, file.reallySeek(1000));
  EXPECT_EQ(10u, file.mPosition);
  file.close();
}

TEST(KrelFileDevices, NullDeviceCountsWithoutWritingAnd37PastItsLength) {
  NullFile file;
  ASSERT_EQ(KREL_OK, file.init(nullptr, 100, 0));
  ASSERT_EQ(KREL_OK, file.open(nullptr, 100, 0, nullptr));
  uint32_t size = 0;
  file.getSize(&size);
  EXPECT_EQ(100u, size);
  uint8_t out[200];
  std::memset(out, 0x5A, sizeof out);
  uint32_t got = 0;
  EXPECT_EQ(KREL_OK, file.reallyRead(out, 60, &got));
  EXPECT_EQ(60u, got);
  // 60 of 100 bytes are gone, so 40 are counted although the result is an error. The buffer still
  // holds 0x5A throughout, as the device writes nothing.
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, file.reallyRead(out, 60, &got));
  EXPECT_EQ(40u, got);
  for (uint8_t b : out) ASSERT_EQ(0x5A, b);
  EXPECT_EQ(KREL_OK, file.reallySeek(500));
  EXPECT_EQ(100u, file.mPosition);
  // Through the file the read is cut at the length first: 22, not 37.
  ASSERT_EQ(KREL_OK, file.seek(0, 0));
  uint32_t count = 0;
  EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out, 1, 150, &count));
  EXPECT_EQ(100u, count);
  file.close();
}

// Krel file - double buffering and the file thread

TEST(KrelFileThread, TwoBlockBufferIssuesOneFillPerBlockAndReadsAMegabyteIdentically) {
  const std::vector<uint8_t> data = pattern(1 << 20);
  // Taken before the file opens and compared after shutdown, so a buffer or thread that is not
  // given back shows up as a difference.
  const uint32_t poolBefore = global()->memPool->currentBytes();
  RecordingMemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 2048));
  // The codec's open reads through the single block first.
  std::vector<uint8_t> out(100);
  uint32_t count;
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 100, &count));
  // The argument is the size of one block. The buffer holds two of them, hence 32768: one is read
  // while the file thread fills the other.
  ASSERT_EQ(KREL_OK, file.setBufferSize(16384, nullptr));
  EXPECT_EQ(32768u, file.mBufferSize);
  EXPECT_EQ(1u, fileThreadCount(FileThread::KIND_DISK));
  EXPECT_EQ(KREL_ERR_FILE_EOF, readAll(file, out, data.size()));
  ASSERT_EQ(data.size(), out.size());
  EXPECT_TRUE(out == data);
  // The open's block, the refill of block 0 after the switch, then each
  // 16384-byte block exactly once, filled by the file thread.
  std::vector<uint32_t> expected = {0};
  // A megabyte is 64 blocks of 16384 bytes, so with the open's own block 65 transfers are
  // expected, and a second fill of a block would make the lists differ.
  for (uint32_t at = 0; at < data.size(); at += 16384) expected.push_back(at);
  EXPECT_EQ(expected, file.transfers());
  // The first two entries, the open's block and the refill of block 0, are not held to a thread;
  // from the third on the fills must come from the file thread.
  for (size_t i = 2; i < file.fromThread.size(); ++i) EXPECT_TRUE(file.fromThread[i]) << i;
  EXPECT_EQ(KREL_OK, file.close());
  EXPECT_EQ(KREL_OK, File::shutdownAll());
  EXPECT_EQ(0u, fileThreadCount(FileThread::KIND_DISK));
  EXPECT_EQ(poolBefore, global()->memPool->currentBytes());  // buffer and thread freed
}

TEST(KrelFileThread, ReaderEnteringAnUnfinishedBlockStarvesAndCloseWaitsForThePendingFill) {
  const std::vector<uint8_t> data = pattern(200000);
  RecordingMemoryFile file;
  // Slows only transfers made off the test thread, so the open and the reader's own reads stay
  // quick.
  file.slowMs = 80;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 2048));
  ASSERT_EQ(KREL_OK, file.setBufferSize(16384, nullptr));
  // Entering block 1 at once: its fill (requested on entering block 0)
  // still runs, so the reader waits, starving meanwhile.
  std::vector<uint8_t> out(16384 + 10);
  uint32_t count;
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, static_cast<uint32_t>(out.size()), &count));
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), out.size()));
  EXPECT_TRUE(file.sawStarving.load());
  EXPECT_EQ(0u, file.mFlags.load() & File::FLAG_STARVING);
  // Block 2 is being filled now; close waits for it to end.
  while (!file.inRead.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The fill of block 2 is still asleep and not yet counted. If close really waits, exactly one
  // more has finished when it returns.
  const int before = file.finished.load();
  EXPECT_EQ(KREL_OK, file.close());
  EXPECT_FALSE(file.inRead.load());
  EXPECT_EQ(before + 1, file.finished.load());
  EXPECT_EQ(0, file.mPendingFills.load());
  File::shutdownAll();
}

// A sequential device of unknown length that cannot seek, as a network
// stream is.
class StreamFile : public File {
 public:
  explicit StreamFile(const std::vector<uint8_t> &source) : data(source) {
    // Without this flag the file must refuse seeks outside its buffer and cannot go back to refill
    // a block.
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_SEEKABLE));
    // The device kind decides which kind of file thread serves the file: a network device gets a
    // thread of its own.
    mDeviceKind = DEVICE_NETWORK;
  }
  KREL_RESULT reallyOpen(const char *, uint32_t *deviceSizeOut) override {
    *deviceSizeOut = kUnknownLength;
    return KREL_OK;
  }
  KREL_RESULT reallyClose() override { return KREL_OK; }
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override {
    // The end is told only by a short read, since the open reports no length. A read that takes
    // exactly the last bytes still answers KREL_OK, and the next one gives 0 bytes and the end.
    const size_t left = data.size() - position;
    const uint32_t n = bytes < left ? bytes : static_cast<uint32_t>(left);
    std::memcpy(destination, data.data() + position, n);
    position += n;
    *deliveredOut = n;
    return n < bytes ? KREL_ERR_FILE_EOF : KREL_OK;
  }
  KREL_RESULT reallySeek(uint32_t) override { return KREL_ERR_FILE_CANNOT_SEEK; }
  std::vector<uint8_t> data;
  size_t position = 0;
};

TEST(KrelFileThread, StreamKeepsItsOpenBytesAcrossTheSwitchAndLearnsItsLengthAtTheEnd) {
  const std::vector<uint8_t> data = pattern(150001);
  const uint32_t poolBefore = global()->memPool->currentBytes();
  StreamFile file(data);
  ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
  ASSERT_EQ(KREL_OK, file.open("http://example.org/stream", 0, 0, nullptr));
  EXPECT_EQ(File::kUnknownLength, file.mLength);
  std::vector<uint8_t> out(100);
  uint32_t count;
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 100, &count));
  ASSERT_EQ(KREL_OK, file.seek(0, 0));  // inside the window
  // The device has already passed these bytes and cannot go back, so what the small buffer holds
  // must be carried into the new one. 10000 / 2048 is 4 whole blocks, which gives 8192.
  ASSERT_EQ(KREL_OK, file.setBufferSize(10000, nullptr));
  EXPECT_EQ(8192u, file.mBlockSize);  // rounded down to whole old blocks
  EXPECT_EQ(1u, fileThreadCount(FileThread::KIND_NETWORK));
  // The file is back at position 0, so the earlier 100 bytes are dropped to keep them from being
  // counted twice.
  out.clear();
  EXPECT_EQ(KREL_ERR_FILE_EOF, readAll(file, out, data.size()));
  ASSERT_EQ(data.size(), out.size());
  EXPECT_TRUE(out == data);
  // 150001 bytes end 2545 bytes into the nineteenth 8192-byte block. That short delivery is what
  // tells the file its length.
  EXPECT_EQ(data.size(), file.mLength);
  uint8_t byte;
  count = 9;
  EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(&byte, 1, 1, &count));
  EXPECT_EQ(0u, count);
  // The stream's private thread goes with its file.
  EXPECT_EQ(KREL_OK, file.close());
  // Checked before shutdownAll, so it is close that has ended the thread.
  EXPECT_EQ(0u, fileThreadCount(FileThread::KIND_NETWORK));
  EXPECT_EQ(poolBefore, global()->memPool->currentBytes());
  File::shutdownAll();
}

TEST(KrelFileThread, TemporaryBufferServesTheOpenAndIsCopiedAtTheSwitch) {
  const std::vector<uint8_t> data = pattern(70000);
  std::vector<uint8_t> temporary(File::kMaxTemporaryBuffer, 0);
  StreamFile file(data);
  ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
  // Given before the open, so that the open uses this memory and allocates no buffer.
  file.setTemporaryBuffer(temporary.data(), static_cast<uint32_t>(temporary.size()));
  const uint32_t poolBefore = global()->memPool->currentBytes();
  ASSERT_EQ(KREL_OK, file.open("stream", 0, 0, nullptr));
  EXPECT_EQ(poolBefore, global()->memPool->currentBytes());  // nothing allocated
  std::vector<uint8_t> out(1500);
  uint32_t count;
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 1500, &count));
  // Only 1500 bytes were asked for, yet a full 2048-byte block stands in the temporary memory:
  // fills are whole blocks here too.
  EXPECT_EQ(0, std::memcmp(temporary.data(), data.data(), 2048));
  ASSERT_EQ(KREL_OK, file.setBufferSize(4096, temporary.data()));
  // Overwriting the memory makes a mistake visible: were the file still reading from it, the
  // comparison below would meet 0xCD bytes.
  std::fill(temporary.begin(), temporary.end(), 0xCD);  // the caller takes it back
  EXPECT_NE(temporary.data(), file.mBuffer);
  // Appends to the 1500 bytes read before the switch, so the final comparison also covers the seam
  // between the two buffers.
  EXPECT_EQ(KREL_ERR_FILE_EOF, readAll(file, out, data.size()));
  ASSERT_EQ(data.size(), out.size());
  EXPECT_TRUE(out == data);
  file.close();
  File::shutdownAll();
  EXPECT_EQ(poolBefore, global()->memPool->currentBytes());  // buffer and thread freed
}

TEST(KrelFileThread, NonSeekableSingleBufferRefusesSeeksOutsideItsWindow) {
  const std::vector<uint8_t> data = pattern(20000);
  StreamFile file(data);
  ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
  ASSERT_EQ(KREL_OK, file.open("stream", 0, 0, nullptr));
  // Nothing read yet: only the first block is reachable.
  EXPECT_EQ(KREL_ERR_FILE_CANNOT_SEEK, file.seek(2048, 0));
  EXPECT_EQ(KREL_OK, file.seek(2047, 0));
  EXPECT_EQ(KREL_OK, file.seek(0, 0));
  std::vector<uint8_t> out(3000);
  uint32_t count;
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 3000, &count));  // blocks 0 and 1 read
  struct Case {
    int32_t target;
    KREL_RESULT result;
  };
  // After 3000 bytes the buffer holds block 1, from 2048 to 4095, and the next block can still be
  // reached by reading forward. That allows 2048 to 6143 and refuses one byte on either side. The
  // last case leaves the position at 5000 for the read below.
  for (const Case &c : {Case{2047, KREL_ERR_FILE_CANNOT_SEEK}, Case{2048, KREL_OK}, Case{6143, KREL_OK},
                        Case{6144, KREL_ERR_FILE_CANNOT_SEEK}, Case{5000, KREL_OK}}) {
    EXPECT_EQ(c.result, file.seek(c.target, 0)) << c.target;
  }
  // From 5000 the stream reads on into the next block.
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 100, &count));
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 5000, 100));
  file.close();
}

TEST(KrelFileThread, ClosingADiskFileLeavesTheSharedThreadRunningUntilShutdown) {
  const std::vector<uint8_t> data = pattern(100000);
  TempFile temp(data);
  // The disk lock has to exist for the disk files that follow; shutdownAll removes it again, as
  // the last check shows.
  ASSERT_EQ(KREL_OK, File::createDiskLock());
  FileThread *shared = nullptr;
  for (int round = 0; round < 2; ++round) {
    DiskFile file;
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
    ASSERT_EQ(KREL_OK, file.open(temp.path.c_str(), 0, 0, nullptr));
    ASSERT_EQ(KREL_OK, file.setBufferSize(16384, nullptr));
    // Remembered in the first round, so the second round can show that a new file gets the same
    // thread after the first file was closed.
    if (round == 0) shared = file.mFileThread;
    EXPECT_EQ(shared, file.mFileThread);  // one thread for every disk file
    std::vector<uint8_t> out;
    EXPECT_EQ(KREL_ERR_FILE_EOF, readAll(file, out, data.size()));
    EXPECT_TRUE(out == data);
    EXPECT_EQ(KREL_OK, file.close());
    EXPECT_EQ(1u, fileThreadCount(FileThread::KIND_DISK));
    EXPECT_TRUE(shared->mThread.isRunning());
  }
  EXPECT_EQ(KREL_OK, File::shutdownAll());
  EXPECT_EQ(0u, fileThreadCount(FileThread::KIND_DISK));
  EXPECT_EQ(nullptr, global()->fileLock);
}

TEST(KrelFileThread, BackgroundDiskReadsWaitForTheDiskLock) {
  const std::vector<uint8_t> data = pattern(100000);
  TempFile temp(data);
  ASSERT_EQ(KREL_OK, File::createDiskLock());
  // Its init names this thread the system's own.
  SystemI *system = makeSystemGraph(SystemGraphSettings());
  ASSERT_NE(nullptr, system);
  DiskFile file;
  ASSERT_EQ(KREL_OK, file.init(system, 0, 2048));
  ASSERT_EQ(KREL_OK, file.open(temp.path.c_str(), 0, 0, nullptr));
  ASSERT_EQ(KREL_OK, file.setBufferSize(16384, nullptr));
  // The system's own thread holds the disk lock: the file thread's fill of
  // block 1 cannot start.
  KREL_OS_CriticalSection_Enter(global()->fileLock);
  std::vector<uint8_t> out(10);
  uint32_t count;
  // Served from block 0 on this thread although the lock is held. Entering block 0 also asks for
  // block 1, and that fill is the one that has to wait.
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 10, &count));
  // Gives the file thread time to take up the request. The fill still pending and no disk transfer
  // under way afterwards show that it waits at the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(1, file.mPendingFills.load());
  EXPECT_EQ(0, global()->diskBusy.load());
  // Must come before reading on: the reader will need block 1, which cannot be filled while the
  // lock is held.
  KREL_OS_CriticalSection_Leave(global()->fileLock);
  out.clear();
  EXPECT_EQ(KREL_ERR_FILE_EOF, readAll(file, out, data.size()));
  // The first 10 bytes were read before `out` was cleared, so the comparison starts at source byte
  // 10.
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 10, out.size()));
  EXPECT_EQ(0, global()->diskBusy.load());
  // The file was initialised with this system, so it is closed before the system is released.
  file.close();
  File::shutdownAll();
  EXPECT_EQ(KREL_OK, system->release());
}

// Krel file - the disk device

TEST(KrelFileDevices, DiskOpenGives23ForEmptyAndMissingNames) {
  // In 16-bit units the first two bytes are already the terminator, so the name is empty and the
  // 'x' behind it must not count.
  const char wideEmpty[4] = {0, 0, 'x', 0};
  struct Case {
    const char *name;
    int wide;
  };
  for (const Case &c : {Case{"", 0}, Case{wideEmpty, 1}, Case{"/nonexistent/krel/file.wav", 0}}) {
    DiskFile file;
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
    EXPECT_EQ(KREL_ERR_FILE_NOT_FOUND, file.open(c.name, 0, c.wide, nullptr));
    EXPECT_EQ(nullptr, file.mHandle);
    EXPECT_EQ(nullptr, file.mBufferAlloc);  // the failed open freed its buffer
  }
}

TEST(KrelFileDevices, DiskFileReadsWithPresetLengthWideNameAndObservers) {
  const std::vector<uint8_t> data = pattern(10000);
  TempFile temp(data);
  struct Seen {
    uint32_t readBytes = 0;
    int seeks = 0;
    int closes = 0;
  };
  // Static because the observers are plain function pointers, so their lambdas cannot capture. The
  // open observer hands out its address as the handle, and the other observers get it back.
  static Seen seen;
  // Reset on entry, so running the test again in the same process starts from zero.
  seen = Seen{};
  MadeSystem system;
  ASSERT_NE(nullptr, system.get());
  system->fileOpenObserver = [](const char *, int, uint32_t *, void **handle, void **) -> KREL_RESULT {
    *handle = &seen;
    return KREL_OK;
  };
  system->fileReadObserver = [](void *handle, void *, uint32_t bytes, uint32_t *, void *) -> KREL_RESULT {
    static_cast<Seen *>(handle)->readBytes += bytes;
    return KREL_OK;
  };
  system->fileSeekObserver = [](void *handle, uint32_t, void *) -> KREL_RESULT {
    ++static_cast<Seen *>(handle)->seeks;
    return KREL_OK;
  };
  system->fileCloseObserver = [](void *handle, void *) -> KREL_RESULT {
    ++static_cast<Seen *>(handle)->closes;
    return KREL_OK;
  };
  // Widens each byte of the path to one 16-bit unit, which is right for the plain ASCII name that
  // TempFile makes.
  std::vector<uint16_t> wide(temp.path.begin(), temp.path.end());
  wide.push_back(0);
  DiskFile file;
  // The preset length of 6000 is shorter than the 10000-byte file. It limits reads, so a request
  // for 8000 is cut to 6000 with the end result, while mDeviceSize still gives the true size.
  ASSERT_EQ(KREL_OK, file.init(system.get(), 6000, 2048));
  ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(wide.data()), 6000, 1, nullptr));
  EXPECT_STREQ(temp.path.c_str(), file.getName());
  EXPECT_EQ(10000u, file.mDeviceSize);
  std::vector<uint8_t> out(8000);
  uint32_t count = 0;
  EXPECT_EQ(KREL_ERR_FILE_EOF, file.read(out.data(), 1, 8000, &count));
  EXPECT_EQ(6000u, count);
  // The read observer writes nothing into the buffer, so matching bytes show that the real disk
  // read took place beside it.
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 6000));
  EXPECT_EQ(KREL_OK, file.seek(100, 0));
  EXPECT_EQ(KREL_OK, file.read(out.data(), 1, 10, &count));
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 100, 10));
  file.close();
  EXPECT_EQ(1, seen.closes);
  EXPECT_GE(seen.seeks, 1);
  EXPECT_GE(seen.readBytes, 6000u);
}

// Krel file - the user device

struct UserSource {
  std::vector<uint8_t> data;
  uint32_t position = 0;
  int seekCalls = 0;
  KREL_RESULT seekResult = KREL_OK;
  // The first read at this offset fails for the moment (21).
  uint32_t failOnceAt = 0xFFFFFFFF;
  std::atomic<bool> failed{false};
  // The exchange runs only at the chosen offset and gives false just once, so the failure happens
  // a single time even when different threads ask.
  bool failNow(uint32_t offset) { return offset == failOnceAt && !failed.exchange(true); }
  // Asynchronous requests, completed by a worker after a short delay.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<KREL_ASYNCREADINFO *> queue;
  bool stop = false;
  std::thread worker;

  // The worker holds the mutex while it looks at the queue and lets it go during the delay and the
  // copy, so that new requests can be queued meanwhile.
  void startWorker() {
    worker = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        // The wait ends for a stop or for work; an empty queue here therefore means stop. Requests
        // still queued at a stop are answered first.
        if (queue.empty()) return;
        KREL_ASYNCREADINFO *request = queue.front();
        queue.pop_front();
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (failNow(request->offset)) {
          // The count is stored before the result, here and below, so whoever sees the result also
          // finds the right count.
          request->bytesRead.store(0);
          request->result.store(KREL_ERR_FILE_STARVED);
          // The wait at the top of the loop needs the mutex held, so it is taken again on this
          // early way out too.
          lock.lock();
          continue;
        }
        const uint32_t left = request->offset < data.size() ? static_cast<uint32_t>(data.size()) - request->offset : 0;
        // Delivered in two parts when large, as a slow device does.
        uint32_t n = request->sizeBytes < left ? request->sizeBytes : left;
        // With 5000 bytes left, a request for 2048 is answered with 1024 and KREL_OK, so the file
        // has to ask again for the rest of its block. Requests for more than 16384 bytes are never
        // halved.
        if (n > 1000 && request->sizeBytes <= 16384) n = n / 2;
        std::memcpy(request->buffer, data.data() + request->offset, n);
        request->bytesRead.store(n);
        // Short alone does not mean the end: the delivery must also take the last bytes. With 1500
        // left and 2048 asked, 750 come with KREL_OK; a request for the remaining 1298 then gets
        // the last 750 with the end.
        request->result.store(n < request->sizeBytes && n == left ? KREL_ERR_FILE_EOF : KREL_OK);
        lock.lock();
      }
    });
  }
  // Stop is set under the mutex, so the worker cannot miss it between its check and its wait. A
  // source whose worker was never started has nothing to join.
  ~UserSource() {
    if (worker.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      wake.notify_all();
      worker.join();
    }
  }
};

// The name argument carries the address of a UserSource, which then becomes the handle that later
// callbacks receive. This works only while the file layer passes the name through untouched.
KREL_RESULT userOpen(const char *name, int, uint32_t *sizeOut, void **handleOut, void **) {
  UserSource *source = reinterpret_cast<UserSource *>(const_cast<char *>(name));
  *handleOut = source;
  *sizeOut = static_cast<uint32_t>(source->data.size());
  return KREL_OK;
}
KREL_RESULT userClose(void *, void *) { return KREL_OK; }
KREL_RESULT userRead(void *handle, void *buffer, uint32_t bytes, uint32_t *readOut, void *) {
  UserSource *source = static_cast<UserSource *>(handle);
  // A temporary failure leaves the position where it was, so repeating the read delivers the same
  // bytes.
  if (source->failNow(source->position)) {
    *readOut = 0;
    return KREL_ERR_FILE_STARVED;
  }
  const uint32_t left = static_cast<uint32_t>(source->data.size()) - source->position;
  const uint32_t n = bytes < left ? bytes : left;
  std::memcpy(buffer, source->data.data() + source->position, n);
  source->position += n;
  *readOut = n;
  return n < bytes ? KREL_ERR_FILE_EOF : KREL_OK;
}
KREL_RESULT userSeek(void *handle, uint32_t position, void *) {
  UserSource *source = static_cast<UserSource *>(handle);
  // Counted before the set result is returned, so refused seeks count too. The asynchronous test
  // expects this to stay at 0.
  ++source->seekCalls;
  if (source->seekResult != KREL_OK) return source->seekResult;
  source->position = position < source->data.size() ? position : static_cast<uint32_t>(source->data.size());
  return KREL_OK;
}
// Only queues the request. KREL_OK says it was accepted; the outcome arrives later through the
// request's own fields, written by the worker.
KREL_RESULT userAsyncRead(KREL_ASYNCREADINFO *request, void *) {
  UserSource *source = static_cast<UserSource *>(request->handle);
  {
    std::lock_guard<std::mutex> lock(source->mutex);
    source->queue.push_back(request);
  }
  source->wake.notify_all();
  return KREL_OK;
}

TEST(KrelFileDevices, UserCallbacksAreKeptOnlyAsACompleteSet) {
  UserFile file;
  // The seek callback is missing, so the other three of its group are dropped, while the
  // asynchronous reader is kept on its own.
  file.setCallbacks(userOpen, userClose, userRead, nullptr, userAsyncRead, nullptr);
  EXPECT_EQ(nullptr, file.mOpen);
  EXPECT_EQ(nullptr, file.mRead);
  EXPECT_EQ(userAsyncRead, file.mAsyncRead);
  file.setCallbacks(userOpen, userClose, userRead, userSeek, nullptr, nullptr);
  EXPECT_EQ(userSeek, file.mSeek);
  EXPECT_EQ(File::DEVICE_USER, file.mDeviceKind);
}

TEST(KrelFileDevices, UserSeekAnswering20MakesTheFileNonSeekable) {
  UserSource source;
  source.data = pattern(10000);
  // The open itself tries a seek. This answer is no failure but clears the seekable flag, whereas
  // the other error at the end of the test is passed on by the open.
  source.seekResult = KREL_ERR_FILE_CANNOT_SEEK;
  UserFile file;
  file.setCallbacks(userOpen, userClose, userRead, userSeek, nullptr, nullptr);
  ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
  ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
  EXPECT_EQ(0u, file.mFlags.load() & File::FLAG_SEEKABLE);
  std::vector<uint8_t> out(5000);
  uint32_t count;
  ASSERT_EQ(KREL_OK, file.read(out.data(), 1, 5000, &count));
  EXPECT_EQ(0, std::memcmp(out.data(), source.data.data(), 5000));
  EXPECT_EQ(KREL_ERR_FILE_CANNOT_SEEK, file.seek(100, 0));
  // 5000 bytes leave the block from 4096 to 6143 in the buffer, so 4500 can still be reached
  // although the device cannot seek; 100 cannot.
  EXPECT_EQ(KREL_OK, file.seek(4500, 0));
  file.close();
  // Unbuffered, it reads on from the device.
  source.position = 0;
  UserFile unbuffered;
  unbuffered.setCallbacks(userOpen, userClose, userRead, userSeek, nullptr, nullptr);
  ASSERT_EQ(KREL_OK, unbuffered.init(nullptr, 0, 0));
  ASSERT_EQ(KREL_OK, unbuffered.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
  ASSERT_EQ(KREL_OK, unbuffered.read(out.data(), 1, 10, &count));
  // The second read must go on without seeking the device first, as the device would refuse.
  ASSERT_EQ(KREL_OK, unbuffered.read(out.data() + 10, 1, 4990, &count));
  EXPECT_EQ(0, std::memcmp(out.data(), source.data.data(), 5000));
  unbuffered.close();
  // Any other refusal fails the open.
  source.seekResult = KREL_ERR_FILE_BAD;
  UserFile other;
  other.setCallbacks(userOpen, userClose, userRead, userSeek, nullptr, nullptr);
  ASSERT_EQ(KREL_OK, other.init(nullptr, 0, 2048));
  EXPECT_EQ(KREL_ERR_FILE_BAD, other.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
}

TEST(KrelFileDevices, SystemWideUserCallbacksServeAFileWithoutItsOwn) {
  UserSource source;
  source.data = pattern(30000);
  MadeSystem system;
  ASSERT_NE(nullptr, system.get());
  system->userOpen = userOpen;
  system->userClose = userClose;
  system->userRead = userRead;
  system->userSeek = userSeek;
  UserFile file;
  ASSERT_EQ(KREL_OK, file.init(system.get(), 0, 2048));
  ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
  checkSteps(file, source.data, kSteps);
  // More than one call shows that the steps moved the device through the system's seek callback,
  // beyond the seek made at the open.
  EXPECT_GT(source.seekCalls, 1);
  file.close();
}

TEST(KrelFileDevices, AsynchronousUserReaderNeverSeesASeekAndGetsOffsetsInstead) {
  UserSource source;
  source.data = pattern(300000);
  source.startWorker();
  UserFile file;
  file.setCallbacks(userOpen, userClose, userRead, userSeek, userAsyncRead, nullptr);
  ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
  ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
  // Each request carries its own offset, so these seeks need no call to the device; the count of
  // seek calls is checked at the end.
  checkSteps(file, source.data, kSteps);
  // Then streamed through the file thread, which takes partial deliveries.
  ASSERT_EQ(KREL_OK, file.seek(0, 0));
  ASSERT_EQ(KREL_OK, file.setBufferSize(16384, nullptr));
  std::vector<uint8_t> out;
  EXPECT_EQ(KREL_ERR_FILE_EOF, readAll(file, out, source.data.size()));
  EXPECT_TRUE(out == source.data);
  EXPECT_EQ(0, source.seekCalls);
  EXPECT_EQ(KREL_OK, file.close());
  File::shutdownAll();
}

TEST(KrelFileDevices, TemporaryDeviceFailureIsRetriedIntoTheSameBlock) {
  struct Case {
    bool async;
    // 4096 is the start of the third 2048-byte block and 49152 the start of the fourth 16384-byte
    // block. The failure needs a request starting exactly there, so the offset must be a block
    // start.
    uint32_t failAt;  // a block of the single buffer, or one the file thread fills
  };
  for (const Case &c : {Case{false, 4096}, Case{false, 49152}, Case{true, 4096}, Case{true, 49152}}) {
    SCOPED_TRACE(testing::Message() << "async " << c.async << " at " << c.failAt);
    UserSource source;
    source.data = pattern(120000);
    source.failOnceAt = c.failAt;
    if (c.async) source.startWorker();
    UserFile file;
    file.setCallbacks(userOpen, userClose, userRead, userSeek, c.async ? userAsyncRead : nullptr, nullptr);
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
    ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
    std::vector<uint8_t> out;
    KREL_RESULT result = KREL_OK;
    int starved = 0;
    // Bounded, so a file that stays starved fails the test and does not hang it; 120000 bytes need
    // about 80 reads of 1500.
    for (int i = 0; result != KREL_ERR_FILE_EOF && i < 1000; ++i) {
      // Switches to two blocks after eight reads, about 12000 bytes in, so offset 4096 is met in
      // the single buffer and 49152 after the switch.
      if (i == 8 && file.setBufferSize(16384, nullptr) != KREL_OK) break;
      std::vector<uint8_t> chunk(1500);
      uint32_t count = 0;
      result = file.read(chunk.data(), 1, 1500, &count);
      if (result == KREL_ERR_FILE_STARVED) ++starved;
      ASSERT_TRUE(result == KREL_OK || result == KREL_ERR_FILE_EOF || result == KREL_ERR_FILE_STARVED) << result;
      // What a starved read did deliver is kept. The equality below then shows that the retry
      // neither skipped nor repeated a byte.
      out.insert(out.end(), chunk.begin(), chunk.begin() + count);
    }
    EXPECT_TRUE(source.failed.load());
    EXPECT_LE(starved, 1);
    EXPECT_TRUE(out == source.data);
    file.close();
    File::shutdownAll();
  }
}

// A device over data that arrives while it is read, as a stream sound's
// data does: a read answers what has arrived so far with 0 (nothing at
// all when nothing new came); once the data is complete, a read past its
// end answers 22. Seeks inside the arrived data only.
struct ArrivingSource {
  std::vector<uint8_t> data;  // all that will arrive
  // Atomic because a test thread may raise it while the reader or the file thread is inside the
  // read callback.
  std::atomic<size_t> arrived{0};
  std::atomic<bool> complete{false};
  // A definite size larger than the data in these tests, so the file expects more; kUnknownLength
  // is tried separately.
  uint32_t size = 0xFFFFFFF;  // what the open reports
  uint32_t position = 0;
};
KREL_RESULT arrivingOpen(const char *name, int, uint32_t *sizeOut, void **handleOut, void **) {
  ArrivingSource *source = reinterpret_cast<ArrivingSource *>(const_cast<char *>(name));
  *handleOut = source;
  *sizeOut = source->size;
  return KREL_OK;
}
KREL_RESULT arrivingRead(void *handle, void *buffer, uint32_t bytes, uint32_t *readOut, void *) {
  ArrivingSource *source = static_cast<ArrivingSource *>(handle);
  const size_t arrived = source->arrived.load();
  const bool complete = source->complete.load();
  // Guards the unsigned subtraction: a position past the arrived bytes gives 0, not a huge count.
  const size_t left = arrived > source->position ? arrived - source->position : 0;
  const uint32_t n = bytes < left ? bytes : static_cast<uint32_t>(left);
  std::memcpy(buffer, source->data.data() + source->position, n);
  source->position += n;
  *readOut = n;
  return complete && n < bytes ? KREL_ERR_FILE_EOF : KREL_OK;
}
KREL_RESULT arrivingSeek(void *handle, uint32_t position, void *) {
  ArrivingSource *source = static_cast<ArrivingSource *>(handle);
  // A seek to exactly the arrived count is allowed; the next read there delivers nothing until
  // more comes.
  if (position > source->arrived.load()) return KREL_ERR_FILE_CANNOT_SEEK;
  source->position = position;
  return KREL_OK;
}

// Reads `size`-byte elements in varying counts until a read ends short;
// the bytes go to `out`, the last result is returned.
KREL_RESULT readUntilShort(File &file, uint32_t size, std::vector<uint8_t> &out) {
  static const uint32_t kCounts[] = {700, 3001, 16384, 5, 9000};
  for (size_t i = 0;; ++i) {
    const uint32_t count = kCounts[i % 5];
    std::vector<uint8_t> chunk(static_cast<size_t>(count) * size);
    // Larger than the largest count asked for, 16384, so a read that never writes it is caught by
    // the check below before the insert could run past the chunk.
    uint32_t got = 0xDEAD;
    const KREL_RESULT result = file.read(chunk.data(), size, count, &got);
    EXPECT_LE(got, count);
    if (got > count) return KREL_ERR_INTERNAL;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<size_t>(got) * size);
    EXPECT_TRUE(file.checkInvariants());
    // A full read with KREL_OK goes round again. An error or a short count ends the loop, so the
    // caller gets the result that stopped it.
    if (result != KREL_OK || got < count) return result;
  }
}

// A read that finds only part of a block arrived delivers exactly the bytes
// that came, whole elements only, reports the file starved (21, starving
// flag set) and goes on from there once more has come: no stale byte of the
// block's rest, nothing skipped.
TEST(KrelFileDevices, ShortUserReadsDeliverOnlyTheBytesThatCame) {
  struct Case {
    const char *name;
    bool doubleBuffer;     // switched to two 16384-byte blocks as a stream is
    uint32_t size;         // element size of the reads
    std::vector<size_t> arrivals;  // bytes arrived before each round of reads
    bool complete;         // the data is complete after the last arrival
    uint32_t openSize;     // the size the device reports at open
  };
  const Case cases[] = {
      {"short then more, single", false, 1, {5000, 40000, 40001}, false, 0xFFFFFFF},
      {"short then more, double", true, 1, {5000, 40000, 100000}, false, 0xFFFFFFF},
      {"odd arrival, 16-bit elements", true, 2, {5001, 33333, 70001}, false, 0xFFFFFFF},
      {"odd arrival, 32-bit elements, single", false, 4, {4099, 4102, 9000}, false, 0xFFFFFFF},
      {"nothing at the switch", true, 1, {0, 1, 20000}, false, 0xFFFFFFF},
      {"short then end, unknown size", true, 1, {5000, 30000}, true, File::kUnknownLength},
      {"short then end, unknown size, single", false, 1, {3000, 30001}, true, File::kUnknownLength},
      {"end before the size told, double", true, 1, {5000, 30000}, true, 100000},
      {"end before the size told, single", false, 2, {5000, 30000}, true, 100000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArrivingSource source;
    source.data = pattern(c.arrivals.back(), 777);
    source.size = c.openSize;
    source.arrived.store(c.arrivals.front());
    UserFile file;
    file.setCallbacks(arrivingOpen, userClose, arrivingRead, arrivingSeek, nullptr, nullptr);
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
    ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
    // Less than a block at the switch: its first check starves.
    if (c.doubleBuffer) EXPECT_EQ(KREL_ERR_FILE_STARVED, file.setBufferSize(16384, nullptr));
    std::vector<uint8_t> out;
    for (size_t round = 0; round < c.arrivals.size(); ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      source.arrived.store(c.arrivals[round]);
      const bool end = c.complete && round + 1 == c.arrivals.size();
      source.complete.store(end);
      const KREL_RESULT result = readUntilShort(file, c.size, out);
      // The arrived bytes rounded down to whole elements. With 4-byte elements, 4099 arrived gives
      // 4096, 4102 gives 4100 and 9000 gives 9000. The total covers the earlier rounds too, as
      // `out` keeps growing.
      const size_t expected = c.arrivals[round] / c.size * c.size;
      ASSERT_EQ(expected, out.size());
      ASSERT_TRUE(std::equal(out.begin(), out.end(), source.data.begin()));
      uint32_t told = 0;
      ASSERT_EQ(KREL_OK, file.tell(&told));
      // Bytes of a partial element are not consumed: with 5001 arrived and 2-byte elements the
      // position stays at 5000, and the odd byte opens the first element of the next round.
      EXPECT_EQ(expected, told);  // nothing passed over
      if (end) {
        EXPECT_EQ(KREL_ERR_FILE_EOF, result);
      } else {
        EXPECT_EQ(KREL_ERR_FILE_STARVED, result);
        EXPECT_NE(0u, file.mFlags.load() & File::FLAG_STARVING);
      }
    }
    // Nothing more: a starved file until more comes, else the end.
    uint8_t element[4];
    uint32_t count = 9;
    EXPECT_EQ(c.complete ? KREL_ERR_FILE_EOF : KREL_ERR_FILE_STARVED, file.read(element, c.size, 1, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(KREL_OK, file.close());
    File::shutdownAll();
  }
}

// Data arriving in small pieces while a reader and the file thread read it:
// the reader, retrying while starved, gets the data exactly.
TEST(KrelFileThread, DataArrivingWhileTheReaderWaitsIsReadExactly) {
  for (bool doubleBuffer : {false, true}) {
    SCOPED_TRACE(testing::Message() << "double " << doubleBuffer);
    ArrivingSource source;
    source.data = pattern(300000, 4242);
    source.arrived.store(1000);
    UserFile file;
    file.setCallbacks(arrivingOpen, userClose, arrivingRead, arrivingSeek, nullptr, nullptr);
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
    ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
    // Only 1000 bytes have arrived, less than one block of 16384, so the switch answers starved
    // but still takes effect.
    if (doubleBuffer) EXPECT_EQ(KREL_ERR_FILE_STARVED, file.setBufferSize(16384, nullptr));
    std::thread arrivals([&source] {
      while (source.arrived.load() < source.data.size()) {
        // This thread is the only writer of `arrived`, so a separate load and store lose nothing.
        // In steps of 1777 the count goes from 1000 to 300000 in 169 steps, the last one clamped
        // to the size of the data.
        const size_t next = source.arrived.load() + 1777;
        source.arrived.store(next < source.data.size() ? next : source.data.size());
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    std::vector<uint8_t> out;
    int starved = 0;
    for (int i = 0; out.size() < source.data.size() && i < 200000; ++i) {
      const KREL_RESULT result = readUntilShort(file, 1, out);
      // `complete` is never set in this test, so a short read has to answer starved even when it
      // follows the very last byte.
      ASSERT_EQ(KREL_ERR_FILE_STARVED, result);
      ++starved;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Joined before the comparison, and before the source that the thread refers to goes away.
    arrivals.join();
    ASSERT_EQ(source.data.size(), out.size());
    EXPECT_TRUE(out == source.data);
    EXPECT_GT(starved, 1);
    EXPECT_EQ(KREL_OK, file.close());
    File::shutdownAll();
  }
}

// A seek back into bytes that went straight to the caller, or into the
// block before a partial one, reads the file's bytes there.
TEST(KrelFile, SeekingBackBehindTheBufferReadsTheFileBytes) {
  struct Case {
    const char *name;
    size_t arrived;   // bytes of the device's data there so far
    uint32_t first;   // the first read, from 0
    uint32_t back;    // then a seek here and a read of 20
  };
  const Case cases[] = {
      {"into a direct read", 20000, 4096, 4000},
      {"before a partial block, after a direct read", 3000, 4096, 2000},
      {"before a partial block, after block fills", 3000, 1500, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ArrivingSource source;
    source.data = pattern(20000, 99);
    source.arrived.store(c.arrived);
    UserFile file;
    file.setCallbacks(arrivingOpen, userClose, arrivingRead, arrivingSeek, nullptr, nullptr);
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, 2048));
    ASSERT_EQ(KREL_OK, file.open(reinterpret_cast<const char *>(&source), 0, 0, nullptr));
    std::vector<uint8_t> out(c.first);
    uint32_t count = 0;
    file.read(out.data(), 1, c.first, &count);
    // The second read of 1500 ends at 3000, so the buffer moves on to block 1, of which 952 bytes
    // have arrived. Byte 100 then lies one block behind it.
    if (c.first == 1500) file.read(out.data(), 1, c.first, &count);  // into the partial block
    ASSERT_EQ(KREL_OK, file.seek(static_cast<int32_t>(c.back), 0));
    uint8_t bytes[20];
    ASSERT_EQ(KREL_OK, file.read(bytes, 1, 20, &count));
    EXPECT_EQ(0, std::memcmp(bytes, source.data.data() + c.back, 20));
    EXPECT_TRUE(file.checkInvariants());
    file.close();
  }
}

// A device that misreports: more bytes than asked, or a read error.
KREL_RESULT lyingRead(void *, void *buffer, uint32_t bytes, uint32_t *readOut, void *) {
  std::memset(buffer, 0x11, bytes);
  *readOut = bytes * 2 + 7;
  return KREL_OK;
}
KREL_RESULT failingRead(void *, void *, uint32_t, uint32_t *readOut, void *) {
  *readOut = 0;
  return KREL_ERR_FILE_BAD;
}
// Leaves the handle unset, which does no harm here because the read, seek and close callbacks used
// with it do not look at it.
KREL_RESULT sizedOpen(const char *, int, uint32_t *sizeOut, void **, void **) {
  *sizeOut = 100000;
  return KREL_OK;
}

TEST(KrelFileDevices, MisreportingUserDevicesStayInsideTheBufferAndErrorsStick) {
  struct Case {
    KREL_FILE_READCALLBACK read;
    uint32_t block;
    KREL_RESULT first, later;
  };
  for (const Case &c : {Case{lyingRead, 2048, KREL_OK, KREL_OK}, Case{lyingRead, 0, KREL_OK, KREL_OK},
                        Case{failingRead, 2048, KREL_ERR_FILE_BAD, KREL_ERR_FILE_BAD},
                        Case{failingRead, 0, KREL_ERR_FILE_BAD, KREL_ERR_FILE_BAD}}) {
    SCOPED_TRACE(testing::Message() << "block " << c.block);
    UserFile file;
    // The seek callback has to be there even though it does nothing, as an incomplete set of
    // callbacks would be dropped.
    file.setCallbacks(sizedOpen, userClose, c.read, [](void *, uint32_t, void *) -> KREL_RESULT { return KREL_OK; }, nullptr,
                      nullptr);
    ASSERT_EQ(KREL_OK, file.init(nullptr, 0, c.block));
    ASSERT_EQ(KREL_OK, file.open("user", 0, 0, nullptr));
    std::vector<uint8_t> out(10000, 0);
    uint32_t count = 0;
    EXPECT_EQ(c.first, file.read(out.data(), 1, 5000, &count));
    EXPECT_LE(count, 5000u);
    // The seek succeeds even after a failed read; the read that follows must meet the device's
    // error again and not report success.
    ASSERT_EQ(KREL_OK, file.seek(100, 0));
    EXPECT_EQ(c.later, file.read(out.data(), 1, 3000, &count));
    EXPECT_LE(count, 3000u);
    EXPECT_TRUE(file.checkInvariants());
    file.close();
  }
}

TEST(KrelFile, MemoryReportCountsTheObjectAndItsBufferOnce) {
  const std::vector<uint8_t> data = pattern(100);
  MemoryFile file;
  ASSERT_EQ(KREL_OK, openMemory(file, data, 512));
  MemoryTracker tracker = {};
  EXPECT_EQ(KREL_OK, file.getMemoryUsed(&tracker));
  // The second report to the same tracker must add nothing, since the file marks itself as
  // counted. The total stays at the object plus 513 bytes, the 512-byte buffer and one more.
  EXPECT_EQ(KREL_OK, file.getMemoryUsed(&tracker));
  EXPECT_EQ(sizeof(MemoryFile) + 513, tracker.counters[8]);
  // A report without a tracker clears the mark, so a later report would count the file again.
  EXPECT_EQ(KREL_OK, file.getMemoryUsed(nullptr));
  EXPECT_FALSE(file.mCounted);
  file.close();
}

}  // namespace
}  // namespace Krel
