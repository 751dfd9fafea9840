// The shared-header list both bank codecs use: who joins an entry, who
// makes a new one, and who frees it.
#include "audio/src/krel_codec_qpkbank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace Krel {
namespace {

struct Entry : QPKBank::SharedEntry {
  int payload;
};

TEST(QpkBankSharedList, OpensJoinOnlyASearchedLiveEntryOfTheSameKey) {
  QPKBank::SharedList list;
  const uint8_t keyA[8] = {'Q', 'P', 'K', '4', 1, 2, 3, 4};
  uint8_t keyB[8];
  std::memcpy(keyB, keyA, 8);
  keyB[7] = 5;

  Entry *first = nullptr;
  bool joined = true;
  ASSERT_EQ(list.join(keyA, 8, true, &first, &joined), KREL_OK);
  EXPECT_FALSE(joined);
  EXPECT_TRUE(first->loading.load());
  QPKBank::SharedList::finishLoading(first, KREL_OK);

  struct Case {
    const char *what;
    const uint8_t *key;
    uint32_t keyBytes;
    bool search;
    bool joins;
  };
  const Case cases[] = {
      {"same key", keyA, 8, true, true},
      {"same key, not searched (zero hash)", keyA, 8, false, false},
      {"other key", keyB, 8, true, false},
      {"shorter key of the same bytes", keyA, 7, true, false},
  };
  for (const Case &c : cases) {
    Entry *e = nullptr;
    ASSERT_EQ(list.join(c.key, c.keyBytes, c.search, &e, &joined), KREL_OK) << c.what;
    EXPECT_EQ(joined, c.joins) << c.what;
    EXPECT_EQ(e == first, c.joins) << c.what;
    // A new entry is still loading; a joined one is ready.
    EXPECT_EQ(e->loading.load() == 0, c.joins) << c.what;
    if (!c.joins) QPKBank::SharedList::finishLoading(e, KREL_OK);
    if (list.leave(e)) QPKBank::freeEntry(e);
  }
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.extraUsers(), 0);

  // An entry whose creator failed is not joined again; its users still
  // leave it in turn and the last frees it.
  Entry *waiting = nullptr;
  ASSERT_EQ(list.join(keyA, 8, true, &waiting, &joined), KREL_OK);
  ASSERT_TRUE(joined);
  QPKBank::SharedList::finishLoading(first, KREL_ERR_FILE_BAD);
  EXPECT_EQ(QPKBank::SharedList::waitLoaded(waiting), KREL_ERR_FILE_BAD);
  Entry *fresh = nullptr;
  ASSERT_EQ(list.join(keyA, 8, true, &fresh, &joined), KREL_OK);
  EXPECT_FALSE(joined);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(list.count(), 2);
  EXPECT_FALSE(list.leave(first));
  EXPECT_TRUE(list.leave(waiting));
  QPKBank::freeEntry(first);
  EXPECT_TRUE(list.leave(fresh));
  QPKBank::freeEntry(fresh);
  EXPECT_EQ(list.count(), 0);
}

TEST(QpkBankSharedList, AJoiningOpenWaitsForTheCreator) {
  QPKBank::SharedList list;
  const uint8_t key[4] = {'Q', 'P', 'K', '5'};
  Entry *creator = nullptr;
  bool joined = false;
  ASSERT_EQ(list.join(key, 4, true, &creator, &joined), KREL_OK);
  Entry *joiner = nullptr;
  ASSERT_EQ(list.join(key, 4, true, &joiner, &joined), KREL_OK);
  ASSERT_TRUE(joined);
  std::atomic<bool> done{false};
  std::atomic<int> seen{-1};
  std::thread waiter([&] {
    QPKBank::SharedList::waitLoaded(joiner);
    seen = static_cast<Entry *>(joiner)->payload;
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  creator->payload = 7;
  QPKBank::SharedList::finishLoading(creator, KREL_OK);
  waiter.join();
  EXPECT_EQ(seen.load(), 7);
  list.undoJoin(joiner);
  EXPECT_EQ(list.extraUsers(), 0);
  EXPECT_TRUE(list.leave(creator));
  QPKBank::freeEntry(creator);
}

}  // namespace
}  // namespace Krel
