// The sound data classes: the stream data's chunks, cursor and lock, and
// SoundInfo's cached sample.
#include "sound/SoundData.h"

#include "sound/SilentSoundRenderer.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/RecordingSound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Ambrel {
namespace {

// Appends count bytes of value as samples samples.
void Append(AppendableSoundData* data, UInt32 samples, UInt32 count, UInt8 value) {
  // A failed ASSERT returns from this helper only, so nothing is written through a null pointer,
  // but the calling test runs on.
  UInt8* out = data->LockAppend(samples, count);
  ASSERT_NE(out, nullptr);
  std::memset(out, value, count);
  data->Unlock();
}

TEST(AppendableSoundData, AnAppendThatDoesNotFitStartsANewChunk) {
  Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(0x102, 22050));
  // The constructor was given 0x102 alone, so the streamed flag is added by the class itself.
  EXPECT_EQ(data->GetFormat(), 0x102u | kSoundFlag_Streamed);
  // This stops 2000 bytes short of kChunkBytes, so the 3000 bytes that follow cannot fit in what
  // is left. The block is not split: the first chunk's Used stays as it was.
  Append(data.Get(), 100, AppendableSoundData::kChunkBytes - 2000, 1);
  Append(data.Get(), 50, 3000, 2);
  const SoundDataChunk* first = data->GetFirstChunk();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->pNext, nullptr);
  EXPECT_EQ(first->Used, AppendableSoundData::kChunkBytes - 2000);
  EXPECT_EQ(first->FirstSample, 0u);
  // FirstSample counts samples, not bytes: the 100 stated for the first append, whatever its byte
  // count.
  EXPECT_EQ(first->pNext->FirstSample, 100u);
  EXPECT_EQ(first->pNext->Used, 3000u);
  EXPECT_EQ(data->GetSampleCount(), 150u);
  // A sequential read passes from the first chunk's last used byte to the
  // new chunk.
  ASSERT_TRUE(data->SeekTo(AppendableSoundData::kChunkBytes - 2001));
  // The cursor stands on the last 1 of the first chunk, so three bytes cross the border: one 1,
  // then two 2s.
  UInt8 bytes[3] = {};
  EXPECT_EQ(data->Read(bytes, 3), 3u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 2);
}

TEST(AppendableSoundData, ABlockLargerThanAChunkGetsAChunkOfItsSize) {
  Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(0x101, 44100));
  const UInt32 big = AppendableSoundData::kChunkBytes * 3 + 5;
  // The small block goes first so that the large one has to open a second chunk.
  Append(data.Get(), 10, 7, 3);
  Append(data.Get(), big, big, 4);
  const SoundDataChunk* second = data->GetFirstChunk()->pNext;
  ASSERT_NE(second, nullptr);
  EXPECT_GE(second->Capacity, big);
  EXPECT_EQ(second->Used, big);
  std::vector<UInt8> all(big + 7);
  ASSERT_TRUE(data->SeekTo(0));
  // One call reads across both chunks: indexes 0 to 6 hold the small block, and index big + 6 is
  // the last byte of the large one.
  EXPECT_EQ(data->Read(all.data(), UInt32(all.size())), big + 7);
  EXPECT_EQ(all[6], 3);
  EXPECT_EQ(all[big + 6], 4);
}

TEST(AppendableSoundData, ReadsAndSeeksStayInsideTheAppendedData) {
  Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(0x101, 44100));
  UInt8 bytes[8] = {};
  EXPECT_EQ(data->Read(bytes, 8), 0u);
  // With no data even position 0 is refused, since a position must lie below the byte total.
  EXPECT_FALSE(data->SeekTo(0));
  Append(data.Get(), 4, 4, 7);
  EXPECT_FALSE(data->SeekTo(4));  // the total bytes: past the end
  // The refused seek left the cursor at 0, so a request for 8 bytes returns the 4 there are, and
  // the next one returns 0.
  EXPECT_EQ(data->Read(bytes, 8), 4u);
  EXPECT_EQ(data->Read(bytes, 8), 0u);
  // The next read after a further append returns the new bytes.
  Append(data.Get(), 2, 2, 9);
  EXPECT_EQ(data->Read(bytes, 8), 2u);
  EXPECT_EQ(bytes[0], 9);
  ASSERT_TRUE(data->SeekTo(0));
  EXPECT_EQ(data->Read(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], 7);
}

// A refused seek leaves the cursor where it was, also in an earlier chunk.
TEST(AppendableSoundData, ASeekPastTheDataLeavesTheCursorInItsChunk) {
  Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(0x101, 44100));
  Append(data.Get(), 10, AppendableSoundData::kChunkBytes - 2000, 1);
  Append(data.Get(), 10, 3000, 2);
  ASSERT_TRUE(data->SeekTo(10));
  // The total is (kChunkBytes - 2000) + 3000 = kChunkBytes + 1000, so this is the first position
  // past the end. A cursor moved to the second chunk during the search would make the read below
  // return 2s.
  EXPECT_FALSE(data->SeekTo(AppendableSoundData::kChunkBytes + 1000));
  UInt8 bytes[4] = {};
  EXPECT_EQ(data->Read(bytes, 4), 4u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 1);
}

TEST(SoundInfo, GetSampleAsksTheRendererOnlyWithData) {
  Ptr<Ambrel::Test::RecordingSoundRenderer> renderer = Ptr<Ambrel::Test::RecordingSoundRenderer>::Adopt(new Ambrel::Test::RecordingSoundRenderer);
  Ptr<SoundInfo> empty = Ptr<SoundInfo>::Adopt(new SoundInfo(nullptr));
  EXPECT_EQ(empty->GetSample(renderer.Get()), nullptr);
  EXPECT_EQ(renderer->SamplesMade, 0u);
  EXPECT_EQ(empty->GetRate(), 0u);

  Ptr<SoundData> data = Ptr<SoundData>::Adopt(SoundData::Create(0x102, 11025, 4, 8));
  ASSERT_TRUE(data);
  Ptr<SoundInfo> info = Ptr<SoundInfo>::Adopt(new SoundInfo(data.Get()));
  SoundSample* sample = info->GetSample(renderer.Get());
  ASSERT_NE(sample, nullptr);
  // The same pointer and an unchanged count together show that the sample is cached.
  EXPECT_EQ(info->GetSample(renderer.Get()), sample);
  EXPECT_EQ(renderer->SamplesMade, 1u);
  // A sample whose data the renderer dropped is replaced.
  static_cast<Ambrel::Test::RecordingSample*>(sample)->Valid = false;
  // The pointer is not compared with the old one, because a new sample may reuse a freed address;
  // the count proves the replacement.
  EXPECT_NE(info->GetSample(renderer.Get()), nullptr);
  EXPECT_EQ(renderer->SamplesMade, 2u);
  EXPECT_EQ(info->GetRate(), 11025u);
  EXPECT_EQ(info->GetSampleCount(), 4u);
}

TEST(SoundInfo, SetSoundDataWithItsOwnDataKeepsItAndDropsTheSample) {
  Ptr<Ambrel::Test::RecordingSoundRenderer> renderer = Ptr<Ambrel::Test::RecordingSoundRenderer>::Adopt(new Ambrel::Test::RecordingSoundRenderer);
  // A raw pointer, so that the test can give up its own reference by hand below.
  SoundData* data = SoundData::Create(0x101, 5512, 1, 1);
  ASSERT_NE(data, nullptr);
  Ptr<SoundInfo> info = Ptr<SoundInfo>::Adopt(new SoundInfo(data));
  data->ReleaseLocal();  // the info holds the only reference now
  ASSERT_NE(info->GetSample(renderer.Get()), nullptr);
  // Releasing the old data before taking a reference to the new would destroy it here, as both are
  // the same object.
  EXPECT_TRUE(info->SetSoundData(info->GetSoundData()));
  ASSERT_TRUE(info->IsDataValid());
  EXPECT_EQ(info->GetSoundData()->GetRate(), 5512u);
  // Called only for its effect on the count: a second sample is made because the first was
  // dropped.
  info->GetSample(renderer.Get());
  EXPECT_EQ(renderer->SamplesMade, 2u);
}

TEST(SoundFileData, FlagsSayFileAndStreamed) {
  Ptr<SoundFileData> event = Ptr<SoundFileData>::Adopt(SoundFileData::Create("a.mp3", 44100, 10, false));
  Ptr<SoundFileData> stream = Ptr<SoundFileData>::Adopt(SoundFileData::Create("b.mp3", 44100, 10, true));
  ASSERT_TRUE(event && stream);
  EXPECT_EQ(event->GetFormat(), 0x2000u);
  // 0x3000 is the file flag 0x2000 plus 0x1000 for streamed, which the last argument of Create
  // selects.
  EXPECT_EQ(stream->GetFormat(), 0x3000u);
  EXPECT_STREQ(stream->GetFileName(), "b.mp3");
}

TEST(SilentSoundRenderer, MakesNoChannelAndSaysSoOnce) {
  // Declared before the renderer, which logs through this pointer later, so the log is destroyed
  // after the test's reference is released.
  RecordingLog log;
  Ptr<SilentSoundRenderer> renderer = Ptr<SilentSoundRenderer>::Adopt(new SilentSoundRenderer(&log));
  // A nonzero start value shows that GetCaps really writes the 0.
  UInt32 caps = 99;
  EXPECT_TRUE(renderer->GetCaps(&caps));
  EXPECT_EQ(caps, 0u);
  Ptr<SoundData> data = Ptr<SoundData>::Adopt(SoundData::Create(0x102, 22050, 1, 2));
  EXPECT_EQ(renderer->CreateSampleFromData(data.Get()), nullptr);
  EXPECT_EQ(renderer->PlaySample(nullptr, true), nullptr);
  EXPECT_EQ(renderer->PlaySample(nullptr, false), nullptr);
  // Three refused calls, one message.
  EXPECT_EQ(log.Texts.size(), 1u);
  EXPECT_GT(renderer->Update(), 0.0f);
}

}  // namespace
}  // namespace Ambrel
