// Samples in memory: the software sample's ring lock and loop guard, and a
// sample held as one mono sample per channel.
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_sample_software.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Krel {
namespace {

// Builds samples with a known byte pattern on a software output, lets the tests lock, loop and
// release them, and compares the bytes in mData with a copy taken beforehand. Each sample from
// make goes into mSamples, and TearDown releases those before the output that created them. A test
// that hands its samples to another owner has to empty that list first.
class KrelSampleSoftware : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Output::create<OutputSoftware>(nullptr, &mOutput), KREL_OK); }
  void TearDown() override {
    for (SampleSoftware *s : mSamples) EXPECT_EQ(s->release(1), KREL_OK);
    mOutput->release();
  }
  // frames of `format` and `channels`, each byte its offset's low 8 bits
  SampleSoftware *make(KREL_SOUND_FORMAT format, int channels, uint32_t frames) {
    KREL_CODEC_WAVEFORMAT w = {};
    w.format = format;
    w.channels = channels;
    w.frequency = 44100;
    w.lengthInSamples = frames;
    w.lengthInBytes = 0xFFFFFFFF;
    SampleSoftware *s = nullptr;
    EXPECT_EQ(mOutput->createSample(0, &w, &s), KREL_OK);
    s->mChannels = channels;
    s->mLength = frames;
    s->mLoopStart = 0;
    s->mLoopLength = frames;
    uint8_t *data = static_cast<uint8_t *>(s->mData);
    // Byte i holds (i * 13 + 5) modulo 256: 5, 18, 31 and so on. 13 is odd, so no value comes back
    // within 256 bytes, and a guard copied from 50 or 200 bytes away differs from what it covers.
    for (uint32_t i = 0; i < s->mLengthBytes; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    mSamples.push_back(s);
    return s;
  }
  OutputSoftware *mOutput = nullptr;
  std::vector<SampleSoftware *> mSamples;
};

TEST_F(KrelSampleSoftware, LockReturnsOneOrTwoPiecesOrRefuses) {
  SampleSoftware *s = make(KREL_SOUND_FORMAT_PCM8, 1, 1000);
  uint8_t *data = static_cast<uint8_t *>(s->mData);
  // The 1000 bytes act as a ring. 100 bytes from offset 950 come as 50 up to the end and 50 from
  // the start; 1000 from 999 come as 1 and 999. An offset equal to the size, or a length above it,
  // is refused.
  struct Case {
    uint32_t offset, length;
    KREL_RESULT result;
    uint32_t len1, len2;
    int64_t at1, at2;  // offsets into the data, -1 null
  } cases[] = {
      {950, 100, KREL_OK, 50, 50, 950, 0},
      {0, 1000, KREL_OK, 1000, 0, 0, -1},
      {999, 1000, KREL_OK, 1, 999, 999, 0},
      {1000, 10, KREL_ERR_INVALID_PARAM, 0, 0, -1, -1},
      {0, 1001, KREL_ERR_INVALID_PARAM, 0, 0, -1, -1},
  };
  for (const Case &c : cases) {
    // The outputs start out non-null and at 77, so the refused cases show that lock itself clears
    // them to null and 0.
    void *p1 = data, *p2 = data;
    uint32_t l1 = 77, l2 = 77;
    EXPECT_EQ(s->lock(c.offset, c.length, &p1, &p2, &l1, &l2), c.result) << c.offset;
    EXPECT_EQ(l1, c.len1) << c.offset;
    EXPECT_EQ(l2, c.len2) << c.offset;
    EXPECT_EQ(p1, c.at1 < 0 ? nullptr : data + c.at1) << c.offset;
    EXPECT_EQ(p2, c.at2 < 0 ? nullptr : data + c.at2) << c.offset;
    if (c.result == KREL_OK) EXPECT_EQ(s->unlock(p1, p2, l1, l2), KREL_OK);
  }
  void *p1 = nullptr;
  uint32_t l1 = 0;
  // The first pointer and the first length are both required. Unlock in turn refuses a null piece
  // with a length and a piece with length 0.
  EXPECT_EQ(s->lock(0, 10, nullptr, nullptr, &l1, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(s->lock(0, 10, &p1, nullptr, nullptr, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(s->unlock(nullptr, nullptr, 10, 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(s->unlock(data, nullptr, 0, 0), KREL_ERR_INVALID_PARAM);
  // The public handle is the SoundI address, hence the static_cast before the reinterpret_cast.
  // This range wraps, but the second pair may be null: the caller then gets just the 50 bytes up
  // to the end.
  EXPECT_EQ(reinterpret_cast<Sound *>(static_cast<SoundI *>(s))->lock(950, 100, &p1, nullptr, &l1, nullptr),
            KREL_OK);
  EXPECT_EQ(l1, 50u);
}

TEST_F(KrelSampleSoftware, ForwardLoopCopiesTheLoopStartBehindItsEndAndNoLoopRestores) {
  SampleSoftware *s = make(KREL_SOUND_FORMAT_PCM16, 1, 1000);
  int16_t *frames = static_cast<int16_t *>(s->mData);
  const std::vector<int16_t> original(frames, frames + 1000);
  // Both loop points are inclusive: 100 to 199 is 100 frames, and the guard is the four frames
  // from 200, which take the values of 100 to 103. Frame 204 must stay as it was.
  ASSERT_EQ(s->setLoopPoints(100, KREL_TIMEUNIT_PCM, 199, KREL_TIMEUNIT_PCM), KREL_OK);
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_FORWARD), KREL_OK);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(frames[200 + k], original[100 + k]) << k;
  EXPECT_EQ(frames[204], original[204]);
  EXPECT_TRUE(s->checkInvariants());

  // Moving the loop puts the old guard back before the new one is written.
  ASSERT_EQ(s->setLoopPoints(300, KREL_TIMEUNIT_PCM, 399, KREL_TIMEUNIT_PCM), KREL_OK);
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_FORWARD), KREL_OK);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(frames[200 + k], original[200 + k]) << k;
    EXPECT_EQ(frames[400 + k], original[300 + k]) << k;
  }
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_OFF), KREL_OK);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), frames));
  EXPECT_EQ(s->mGuardPosition, 0u);
}

TEST_F(KrelSampleSoftware, BackAndForthLoopMirrorsTheFramesBeforeTheEnd) {
  SampleSoftware *s = make(KREL_SOUND_FORMAT_PCM16, 2, 1000);  // guard of 16 bytes: its own buffer
  EXPECT_NE(s->mLoopArea, s->mLoopAreaInline);
  int16_t *samples = static_cast<int16_t *>(s->mData);
  const std::vector<int16_t> original(samples, samples + 2000);
  ASSERT_EQ(s->setLoopPoints(0, KREL_TIMEUNIT_PCM, 499, KREL_TIMEUNIT_PCM), KREL_OK);
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_PINGPONG), KREL_OK);
  // The guard runs backwards from the loop end: frame 500 takes 499, 501 takes 498, up to 503 from
  // 496. Only frames are reversed; the two channels keep their places, so sample 1002 comes from
  // 996 and 1003 from 997.
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 2; ++c) EXPECT_EQ(samples[(500 + k) * 2 + c], original[(499 - k) * 2 + c]) << k;
  }
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_OFF), KREL_OK);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), samples));
}

TEST_F(KrelSampleSoftware, ALockIntoTheGuardGetsTheRealBytesBack) {
  SampleSoftware *s = make(KREL_SOUND_FORMAT_PCM8, 1, 100);  // 4-byte guard in the inline buffer
  uint8_t *data = static_cast<uint8_t *>(s->mData);
  const std::vector<uint8_t> original(data, data + 100);
  ASSERT_EQ(s->setLoopPoints(0, KREL_TIMEUNIT_PCM, 49, KREL_TIMEUNIT_PCM), KREL_OK);
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_FORWARD), KREL_OK);
  EXPECT_EQ(data[50], original[0]);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  // Lock lifts the guard from bytes 50 to 53 before handing out the range; unlock saves the new
  // bytes there and lays the guard again. Without that second save, turning the loop off would put
  // the old bytes back over the caller's 0x77.
  ASSERT_EQ(s->lock(50, 10, &p1, &p2, &l1, &l2), KREL_OK);
  EXPECT_EQ(data[50], original[50]);  // the caller sees, and overwrites, the real bytes
  std::memset(p1, 0x77, l1);
  ASSERT_EQ(s->unlock(p1, p2, l1, l2), KREL_OK);
  EXPECT_EQ(data[50], original[0]);  // the guard is rewritten over the new data
  ASSERT_EQ(s->setMode(KREL_MODE_LOOP_OFF), KREL_OK);
  EXPECT_EQ(data[50], 0x77);
}

TEST_F(KrelSampleSoftware, CompressedAndUnlockableFormats) {
  SampleSoftware *s = make(KREL_SOUND_FORMAT_PCM8, 1, 100);
  void *p1 = nullptr;
  uint32_t l1 = 0;
  // The format is overwritten on a live PCM8 sample, so the refusal comes from the format alone;
  // it is put back before the later calls.
  for (KREL_SOUND_FORMAT format : {13, 14, 16}) {
    s->mFormat = format;
    EXPECT_EQ(s->lock(0, 10, &p1, nullptr, &l1, nullptr), KREL_ERR_FORMAT) << format;
  }
  s->mFormat = KREL_SOUND_FORMAT_PCM8;
  Sample plain;
  EXPECT_EQ(plain.lock(0, 10, &p1, nullptr, &l1, nullptr), KREL_ERR_NO_SUBSOUND_DATA);
  EXPECT_EQ(plain.setBufferData(nullptr), KREL_ERR_NEEDS_SOFTWARE);
  EXPECT_EQ(s->setBufferData(p1), KREL_OK);
  EXPECT_EQ(s->mData, p1);
  s->mData = nullptr;  // the allocation is still freed by release
}

TEST_F(KrelSampleSoftware, PerChannelSubSamplesInterleaveAndSplitBack) {
  // A stereo PCM16 sample of 100 frames held as two mono samples.
  SampleSoftware *left = make(KREL_SOUND_FORMAT_PCM16, 1, 100);
  SampleSoftware *right = make(KREL_SOUND_FORMAT_PCM16, 1, 100);
  // The parent's release at the end frees both, so leaving them in the list would make TearDown
  // release them a second time.
  mSamples.clear();  // the parent frees them
  for (int i = 0; i < 100; ++i) {
    static_cast<int16_t *>(left->mData)[i] = static_cast<int16_t>(i);
    static_cast<int16_t *>(right->mData)[i] = static_cast<int16_t>(-i);
  }
  SharedBlock scratch = {};
  ASSERT_NE(scratch.acquire(16384, __FILE__, __LINE__), nullptr);
  void *memory = KREL_Memory_Calloc(sizeof(Sample));
  Sample *parent = new (memory) Sample();
  parent->mFormat = KREL_SOUND_FORMAT_PCM16;
  parent->mChannels = 2;
  parent->mLength = 100;
  parent->mLengthBytes = 400;
  parent->mSubSampleCount = 2;
  parent->mSubSamples[0] = left;
  parent->mSubSamples[1] = right;
  parent->mInterleaveBuffer = &scratch;
  EXPECT_TRUE(parent->checkInvariants());

  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  // Offsets count interleaved bytes, 4 to a frame, so 8 is frame 2. The length is cut to the 400 -
  // 8 bytes left, where the software sample refuses a length above its size, and the mix lies in
  // the scratch buffer in one piece.
  ASSERT_EQ(parent->lock(8, 1000, &p1, &p2, &l1, &l2), KREL_OK);
  EXPECT_EQ(p1, scratch.address);
  EXPECT_EQ(l1, 392u);  // the rest from the offset
  EXPECT_EQ(p2, nullptr);
  const int16_t *mixed = static_cast<const int16_t *>(p1);
  EXPECT_EQ(mixed[0], 2);
  EXPECT_EQ(mixed[1], -2);
  EXPECT_EQ(mixed[3], -3);
  static_cast<int16_t *>(p1)[1] = 1234;
  ASSERT_EQ(parent->unlock(p1, p2, l1, l2), KREL_OK);
  EXPECT_EQ(static_cast<int16_t *>(right->mData)[2], 1234);
  EXPECT_EQ(static_cast<int16_t *>(left->mData)[2], 2);

  // Settings reach the sub-samples.
  EXPECT_EQ(parent->setDefaults(22050.0f, 0.5f, 0.0f, 10), KREL_OK);
  EXPECT_EQ(right->mDefaultFrequency, 22050.0f);
  EXPECT_EQ(parent->setLoopPoints(10, KREL_TIMEUNIT_PCM, 19, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(left->mLoopStart, 10u);

  parent->mFormat = KREL_SOUND_FORMAT_MPEG;
  EXPECT_EQ(parent->lock(0, 10, &p1, &p2, &l1, &l2), KREL_ERR_FORMAT);
  parent->mFormat = KREL_SOUND_FORMAT_PCM16;
  parent->mMode |= KREL_MODE_KEEP_COMPRESSED;
  EXPECT_EQ(parent->lock(0, 10, &p1, &p2, &l1, &l2), KREL_ERR_FORMAT);
  // This gives up the one use of the scratch taken above: its user count falls to 0 and its memory
  // goes.
  EXPECT_EQ(parent->release(1), KREL_OK);
  EXPECT_EQ(scratch.users, 0);
  EXPECT_EQ(scratch.address, nullptr);
}

}  // namespace
}  // namespace Krel
