// The speaker-level pool and tag lists.
#include "audio/src/krel_metadata.h"
#include "audio/src/krel_speakerlevels_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Krel {
namespace {

TEST(KrelSpeakerLevelsPool, ReusesFreedArraysCleared) {
  SpeakerLevelsPool pool;
  // Two arrays of 16 floats each, 64 bytes per array, which is where the loop bound of 16 and the
  // 2 * 64 in the memory totals come from.
  pool.init(2, 8, 2);
  float *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(pool.alloc(&a), KREL_OK);
  ASSERT_EQ(pool.alloc(&b), KREL_OK);
  EXPECT_NE(a, b);
  // Both arrays are out, so a third request fails; the pool does not grow.
  EXPECT_EQ(pool.alloc(&c), KREL_ERR_INTERNAL);
  // The array is dirtied before it goes back, so the zeros read after the next alloc show that the
  // pool clears a reused array.
  for (int i = 0; i < 16; ++i) a[i] = 1.0f + i;
  pool.free(a);
  float dummy;
  pool.free(&dummy);  // not from the pool: ignored
  ASSERT_EQ(pool.alloc(&c), KREL_OK);
  // a was the only array given back, so the pool has no other one to hand out.
  EXPECT_EQ(c, a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], 0.0f);
  MemoryTracker tracker = {};
  pool.getMemoryUsed(&tracker);
  EXPECT_EQ(tracker.getTotal(0x20, 0), 2 * sizeof(SpeakerLevelsPool::Entry) + 2 * 64);
  pool.getMemoryUsed(&tracker);  // counted once
  EXPECT_EQ(tracker.total(), 2 * sizeof(SpeakerLevelsPool::Entry) + 2 * 64);
  // A pass with a null tracker clears the counted mark set by the first pass. The next real pass
  // then adds the same bytes again and the total doubles.
  pool.getMemoryUsed(nullptr);
  pool.getMemoryUsed(&tracker);
  EXPECT_EQ(tracker.total(), 2 * (2 * sizeof(SpeakerLevelsPool::Entry) + 2 * 64));
  pool.release();
}

TEST(KrelSpeakerLevelsPool, FreeOnAnEmptyPoolIsIgnored) {
  SpeakerLevelsPool pool;
  // Left unset on purpose: only the address matters, because nothing reads the values.
  float levels[4];
  EXPECT_EQ(pool.free(levels), KREL_OK);
  EXPECT_EQ(pool.release(), KREL_OK);
}

class KrelTags : public ::testing::Test {
 protected:
  void SetUp() override { mList = Metadata::create(); ASSERT_NE(mList, nullptr); }
  void TearDown() override { mList->release(); }
  Metadata *mList = nullptr;
};

TEST_F(KrelTags, SameNameTwiceKeepsTwoTags) {
  // The length of 3 leaves out the terminator. The string compare below works because the list
  // stores one of its own after text data.
  ASSERT_EQ(mList->addTag(1, "ARTIST", "one", 3, KREL_TAGDATATYPE_STRING, false), KREL_OK);
  ASSERT_EQ(mList->addTag(1, "ARTIST", "two", 3, KREL_TAGDATATYPE_STRING, false), KREL_OK);
  KREL_TAG tag = {};
  // Index counts the tags with this name in the order they were added, so 1 is "two" and 2 is past
  // the end.
  ASSERT_EQ(mList->getTag("ARTIST", 1, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<char *>(tag.data), "two");
  EXPECT_EQ(mList->getTag("ARTIST", 2, &tag), KREL_ERR_TAG_NOT_FOUND);
  EXPECT_EQ(mList->getTag("TITLE", 0, &tag), KREL_ERR_TAG_NOT_FOUND);
}

TEST_F(KrelTags, UniqueTagWithEqualDataIsStillUpdated) {
  ASSERT_EQ(mList->addTag(2, "TITLE", "song", 4, KREL_TAGDATATYPE_STRING, true), KREL_OK);
  KREL_TAG tag = {};
  // Index -1 asks for a tag still marked as updated and clears that mark. The returned copy shows
  // the mark as it was before the read, so the same lookup fails the second time.
  ASSERT_EQ(mList->getTag("TITLE", -1, &tag), KREL_OK);
  EXPECT_EQ(tag.updated, 1);
  EXPECT_EQ(mList->getTag("TITLE", -1, &tag), KREL_ERR_TAG_NOT_FOUND);
  // Equal data still sets the mark again, while the unique flag keeps the count at 1.
  ASSERT_EQ(mList->addTag(2, "TITLE", "song", 4, KREL_TAGDATATYPE_STRING, true), KREL_OK);
  int count = 0, updated = 0;
  mList->getNumTags(&count, &updated);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(updated, 1);
  ASSERT_EQ(mList->addTag(2, "TITLE", "longer song", 11, KREL_TAGDATATYPE_STRING, true), KREL_OK);
  ASSERT_EQ(mList->getTag("TITLE", 0, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<char *>(tag.data), "longer song");
  // 11 characters plus one terminator byte.
  EXPECT_EQ(tag.dataLength, 12u);
  // A unique tag replaces one of the same type and name. Type 3 does not match the stored type 2,
  // so this becomes a second tag.
  ASSERT_EQ(mList->addTag(3, "TITLE", "other type", 10, KREL_TAGDATATYPE_STRING, true), KREL_OK);
  mList->getNumTags(&count, nullptr);
  EXPECT_EQ(count, 2);
}

TEST_F(KrelTags, UpdatedLookupsGoOldestFirst) {
  mList->addTag(1, "A", "1", 1, KREL_TAGDATATYPE_BINARY, false);
  mList->addTag(1, "B", "2", 1, KREL_TAGDATATYPE_BINARY, false);
  mList->addTag(1, "C", "3", 1, KREL_TAGDATATYPE_BINARY, false);
  KREL_TAG tag = {};
  ASSERT_EQ(mList->getTag(nullptr, -1, &tag), KREL_OK);
  EXPECT_STREQ(tag.name, "A");
  int count = 0, updated = 0;
  mList->getNumTags(&count, &updated);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(updated, 2);
  ASSERT_EQ(mList->getTag(nullptr, -1, &tag), KREL_OK);
  EXPECT_STREQ(tag.name, "B");
  // A lookup by position clears the updated mark as well. C was the last tag that had it, so the
  // -1 lookup at the end finds nothing.
  ASSERT_EQ(mList->getTag(nullptr, 2, &tag), KREL_OK);
  EXPECT_STREQ(tag.name, "C");
  EXPECT_EQ(tag.updated, 1);
  EXPECT_EQ(mList->getTag(nullptr, -1, &tag), KREL_ERR_TAG_NOT_FOUND);
}

TEST_F(KrelTags, TextTypesGetTerminatorRoom) {
  struct Case {
    KREL_TAGDATATYPE type;
    uint32_t length, stored;
  } cases[] = {{KREL_TAGDATATYPE_STRING, 5, 6},
               {KREL_TAGDATATYPE_STRING_UTF16, 6, 8},
               {KREL_TAGDATATYPE_STRING_UTF16BE, 6, 8},
               {KREL_TAGDATATYPE_BINARY, 5, 5},
               {KREL_TAGDATATYPE_INT, 4, 4}};
  for (const Case &c : cases) {
    const std::string name = "T" + std::to_string(c.type);
    // The source goes on past every length used here. With length 5 the next source byte is 'f',
    // so a zero there must have been written by the list and not copied.
    ASSERT_EQ(mList->addTag(0, name.c_str(), "abcdefgh", c.length, c.type, false), KREL_OK);
    KREL_TAG tag = {};
    ASSERT_EQ(mList->getTag(name.c_str(), 0, &tag), KREL_OK);
    EXPECT_EQ(tag.dataLength, c.stored) << c.type;
    for (uint32_t i = c.length; i < c.stored; ++i) EXPECT_EQ(static_cast<char *>(tag.data)[i], 0);
  }
}

TEST_F(KrelTags, MergingMovesTagsAndUniqueOnesUpdate) {
  Metadata *other = Metadata::create();
  ASSERT_NE(other, nullptr);
  mList->addTag(1, "TITLE", "old", 3, KREL_TAGDATATYPE_STRING, false);
  other->addTag(1, "TITLE", "new", 3, KREL_TAGDATATYPE_STRING, true);
  other->addTag(1, "ALBUM", "x", 1, KREL_TAGDATATYPE_STRING, false);
  ASSERT_EQ(mList->add(other), KREL_OK);
  int count = 0;
  other->getNumTags(&count, nullptr);
  EXPECT_EQ(count, 0);
  mList->getNumTags(&count, nullptr);
  // The unique TITLE overwrites the old one and ALBUM moves across, giving 2 and not 3. The
  // emptied source list still belongs to the test, which releases it.
  EXPECT_EQ(count, 2);
  KREL_TAG tag = {};
  ASSERT_EQ(mList->getTag("TITLE", 0, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<char *>(tag.data), "new");
  other->release();
}

}  // namespace
}  // namespace Krel
