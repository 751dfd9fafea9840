// The CELT codec over the test backend, whose frames carry their step's
// PCM: step framing and channel layout, seeking with one step of pre-roll,
// refused frames, and the build without a CELT decoder.
#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelFakeCelt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Krel {
namespace {

// Writes the marker, the size and a frame whose first four bytes are the start value and the
// stride, both as little-endian 16-bit numbers. `size` must be at least 4 to hold them, and a
// start above 65535 loses its high bits.
void putFrame(std::vector<uint8_t> *out, int start, int stride, uint32_t size = 64) {
  put32(out, CodecCELT::kMarker);
  put32(out, size);
  std::vector<uint8_t> frame(size, 0);
  frame[0] = static_cast<uint8_t>(start);
  frame[1] = static_cast<uint8_t>(start >> 8);
  frame[2] = static_cast<uint8_t>(stride);
  frame[3] = static_cast<uint8_t>(stride >> 8);
  out->insert(out->end(), frame.begin(), frame.end());
}

// `steps` steps of c channels, 8 + 64 bytes per pair; sample s of channel k
// decodes to s * 16 + k (as int16), so any frame shows where it came from.
std::vector<uint8_t> countingData(int channels, int steps, int prefix = 0) {
  // The prefix stands for whatever comes before the sample data; 0x77 bytes are no marker, so a
  // codec that ignored its data offset would fail on them.
  std::vector<uint8_t> data(static_cast<size_t>(prefix), 0x77);
  for (int s = 0; s < steps; ++s) {
    // An odd channel count still needs a whole pair for its last channel: 3 channels give 2 frames
    // a step. The start grows by 8192 a step and is kept to 16 bits, so the values repeat after 8
    // steps and longer data would no longer show its place uniquely.
    for (int p = 0; p < (channels + 1) / 2; ++p) putFrame(&data, s * 512 * 16 + 2 * p, 16);
  }
  return data;
}

class KrelCodecCelt : public ::testing::Test {
 protected:
  // The backend is set on the class and not on one codec, so TearDown has to take it away again or
  // it would stay in place for later tests.
  void SetUp() override { CodecCELT::setBackend(KrelTest::fakeCeltBackend()); }
  void TearDown() override {
    // The codec is released while the backend that made its decoders is still set.
    if (mCodec) mCodec->release();
    CodecCELT::setBackend(nullptr);
  }
  CodecCELT *make(const std::vector<uint8_t> &data, int channels, uint32_t samples, uint32_t dataOffset = 0) {
    // Starting from an error means that a set-up which never writes its result fails the check
    // below.
    KREL_RESULT setUp = KREL_ERR_INTERNAL;
    mData = data;
    mCodec = KrelTest::makeCeltCodec(makeMemoryFile(mData), static_cast<uint32_t>(mData.size()), channels, samples,
                                     dataOffset, &setUp);
    EXPECT_EQ(setUp, KREL_OK);
    // The fixture keeps the same pointer. A test that releases the codec in a loop must set mCodec
    // to null, or TearDown would release it a second time.
    return mCodec;
  }
  std::vector<uint8_t> mData;  // the file's bytes
  CodecCELT *mCodec = nullptr;
};

TEST_F(KrelCodecCelt, ReadDecodesOneStepOfEveryChannel) {
  struct Case {
    int channels;
    uint32_t bytes;
  } cases[] = {{1, 1024}, {2, 2048}, {3, 3072}, {4, 4096}, {5, 5120}, {16, 16384}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.channels);
    const std::vector<uint8_t> data = countingData(c.channels, 2);
    CodecCELT *codec = make(data, c.channels, 1024);
    ASSERT_NE(codec, nullptr);
    std::vector<int16_t> out(16384 / 2 + 8, 0x5A5A);
    uint32_t got = 0;
    // The request is for 1 byte, yet a full step comes back: 512 samples * 2 bytes * channels. A
    // direct call of this callback therefore needs room for a step, whatever size it passes.
    ASSERT_EQ(codec->mDescription.read(&codec->mState, out.data(), 1, &got), KREL_OK);
    EXPECT_EQ(got, c.bytes);
    // One step's headers and frames taken, no more.
    uint32_t at = 0;
    codec->mFile->tell(&at);
    // The data holds two steps of equal size, so half of it is exactly one step with the frames of
    // all its pairs.
    EXPECT_EQ(at, data.size() / 2);
    for (int i = 0; i < 512; ++i) {
      for (int k = 0; k < c.channels; ++k) {
        // An odd last channel takes the first 512 values of its frame.
        const int expected = (c.channels > 2 && (c.channels & 1) && k == c.channels - 1)
                                 ? (i / 2) * 16 + k + (i & 1)
                                 : i * 16 + k;
        ASSERT_EQ(out[static_cast<size_t>(i * c.channels + k)], static_cast<int16_t>(expected)) << i << " " << k;
      }
    }
    // The first value behind the step must still hold the fill pattern. The eight spare values
    // leave room for this check at 16 channels too, where the step fills 8192 values.
    EXPECT_EQ(out[c.bytes / 2], 0x5A5A);
    EXPECT_TRUE(codec->checkInvariants());
    codec->release();
    mCodec = nullptr;
  }
}

TEST_F(KrelCodecCelt, MonoFillsHalfItsBufferPerStep) {
  CodecCELT *codec = make(countingData(1, 3), 1, 1536);
  ASSERT_NE(codec, nullptr);
  // A mono step is only 1024 bytes, so the buffer is twice as large as one fill. The 3072-byte
  // read spans three steps and would show stale values if the unused half were handed out.
  EXPECT_EQ(codec->mPcmBufferBytes, 2048u);
  std::vector<int16_t> out(1536);
  uint32_t got = 0;
  ASSERT_EQ(codec->read(out.data(), 3072, &got), KREL_OK);
  ASSERT_EQ(got, 3072u);
  for (int i = 0; i < 1536; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], static_cast<int16_t>(i * 16)) << i;
}

TEST_F(KrelCodecCelt, SeekLandsOnTheTargetSample) {
  // Eight steps after a 12-byte prefix; each step is one constant size.
  struct Case {
    int channels;
    uint32_t target;
    int firstSample;  // of the next read
  } cases[] = {
      {1, 0, 0},       {1, 300, 300},   {1, 511, 511},   {1, 512, 512},   {1, 1300, 1300}, {1, 4000, 4000},
      {2, 300, 300},   {2, 1300, 1300}, {2, 3600, 3600}, {3, 1300, 1300},
      // Past the data the seek restarts at its start, still dropping one
      // step and the remainder: 9000 = 17 x 512 + 296.
      {1, 9000, 808},  {2, 9000, 808},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch to " + std::to_string(c.target));
    // Each step takes 72 bytes per pair. For target 4000 = 7 * 512 + 416 the seek goes back one
    // step to step 6, at byte 12 + 6 * 72 = 444, and drops 512 + 416 = 928 samples.
    CodecCELT *codec = make(countingData(c.channels, 8, 12), c.channels, 8 * 512, 12);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->setPosition(0, c.target, KREL_TIMEUNIT_PCM), KREL_OK);
    std::vector<int16_t> out(static_cast<size_t>(c.channels));
    uint32_t got = 0;
    ASSERT_EQ(codec->read(out.data(), static_cast<uint32_t>(c.channels) * 2, &got), KREL_OK);
    ASSERT_EQ(got, static_cast<uint32_t>(c.channels) * 2);
    // Products above 32767 wrap in the cast just as the decoded values do, so 4000 * 16 = 64000 is
    // compared as -1536.
    EXPECT_EQ(out[0], static_cast<int16_t>(c.firstSample * 16));
    EXPECT_EQ(codec->mFlags & 0x04, 0);
    codec->release();
    mCodec = nullptr;
  }
}

TEST_F(KrelCodecCelt, SeekDropsAtMostTwoStepsFromTheDataStart) {
  // 300 drops 300 samples from the start; 1300 starts one step in and
  // drops 788: the file is left after the step that holds the target.
  struct Case {
    uint32_t target;
    uint32_t stepsTaken;
  } cases[] = {{300, 1}, {1023, 2}, {1300, 3}, {2100, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    const std::vector<uint8_t> data = countingData(2, 8, 12);
    CodecCELT *codec = make(data, 2, 8 * 512, 12);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->setPosition(0, c.target, KREL_TIMEUNIT_PCM), KREL_OK);
    uint32_t at = 0;
    codec->mFile->tell(&at);
    // Stereo has one 72-byte frame a step. Target 2100 = 4 * 512 + 52 starts at step 3 and drops
    // 564 samples, which uses up steps 3 and 4 and leaves the file behind the fifth step.
    EXPECT_EQ(at, 12 + c.stepsTaken * (8 + 64));
    codec->release();
    mCodec = nullptr;
  }
}

TEST_F(KrelCodecCelt, ShortSampleSeeksAsOneStep) {
  // Below one step the step count is one, not a division by zero.
  CodecCELT *codec = make(countingData(2, 1), 2, 100);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->setPosition(0, 1300, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(codec->setPosition(0, 50, KREL_TIMEUNIT_PCM), KREL_OK);
  std::vector<int16_t> out(2);
  uint32_t got = 0;
  ASSERT_EQ(codec->read(out.data(), 4, &got), KREL_OK);
  EXPECT_EQ(out[0], static_cast<int16_t>(50 * 16));
}

TEST_F(KrelCodecCelt, RefusedFramesLeaveTheOutputAlone) {
  struct Case {
    const char *what;
    uint32_t marker;
    std::vector<uint8_t> frame;
    uint32_t statedSize;
    KREL_RESULT result;
    bool untouched;
  } cases[] = {
      {"bad marker", 0xF30DC316u, std::vector<uint8_t>(64, 1), 64, KREL_ERR_FORMAT, true},
      {"frame above 1024 bytes", CodecCELT::kMarker, std::vector<uint8_t>(1100, 1), 1025, KREL_ERR_FORMAT, true},
      {"decoder error", CodecCELT::kMarker, {0xEE}, 1, KREL_ERR_INTERNAL, false},
      {"frame cut short", CodecCELT::kMarker, std::vector<uint8_t>(10, 1), 64, KREL_ERR_FILE_EOF, false},
      {"header cut short", CodecCELT::kMarker, {}, 0, KREL_ERR_FILE_EOF, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data;
    // A good marker with a stated size of 0 selects the cut header: only the four marker bytes are
    // written and the size field is missing. The oversized row has 1100 bytes behind it, so it is
    // the 1024 limit that refuses it and not the end of the file.
    if (c.statedSize || c.marker != CodecCELT::kMarker) {
      put32(&data, c.marker);
      put32(&data, c.statedSize);
    } else {
      put32(&data, c.marker);
    }
    data.insert(data.end(), c.frame.begin(), c.frame.end());
    CodecCELT *codec = make(data, 2, 512);
    ASSERT_NE(codec, nullptr);
    // A stereo step is 2048 bytes; the 52 bytes beyond it show a write past the step.
    std::vector<uint8_t> out(2100, 0xA7);
    uint32_t got = 0;
    EXPECT_EQ(codec->mDescription.read(&codec->mState, out.data(), 2048, &got), c.result);
    EXPECT_EQ(got, 0u);
    // When the decoder fails or the frame is cut short, the test makes no claim about the output
    // bytes, only about the result and the count of 0.
    if (c.untouched) {
      EXPECT_EQ(out, std::vector<uint8_t>(2100, 0xA7));
    }
    codec->release();
    mCodec = nullptr;
  }
}

TEST_F(KrelCodecCelt, MarkerOnALaterPairStopsTheStep) {
  std::vector<uint8_t> data = countingData(4, 1);
  data[8 + 64] ^= 1;  // second pair's marker
  CodecCELT *codec = make(data, 4, 512);
  ASSERT_NE(codec, nullptr);
  std::vector<int16_t> out(2048);
  uint32_t got = 0;
  // The first pair is good and its frame can be decoded, yet the whole step fails as soon as one
  // pair's marker is wrong.
  EXPECT_EQ(codec->mDescription.read(&codec->mState, out.data(), 4096, &got), KREL_ERR_FORMAT);
}

TEST_F(KrelCodecCelt, DecodersForAtMostSixteenChannels) {
  struct Case {
    int channels;
    KREL_RESULT result;
    int decoders;
  } cases[] = {{0, KREL_ERR_FORMAT, 0}, {1, KREL_OK, 1}, {2, KREL_OK, 1}, {15, KREL_OK, 8},
               {16, KREL_OK, 8},        {17, KREL_ERR_FORMAT, 0},          {40, KREL_ERR_FORMAT, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.channels);
    KREL_RESULT setUp = KREL_OK;
    const std::vector<uint8_t> data = countingData(2, 1);
    CodecCELT *codec = KrelTest::makeCeltCodec(makeMemoryFile(data), static_cast<uint32_t>(data.size()), c.channels,
                                               512, 0, &setUp);
    // A refused channel count still gives a codec object, with no decoders but with its invariants
    // intact, and it has to be released like any other.
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(setUp, c.result);
    EXPECT_EQ(codec->mDecoderCount, c.decoders);
    EXPECT_TRUE(codec->checkInvariants());
    // A stated count the decoders were not made for is refused on read.
    codec->mWaveFormatBlock->channels = c.channels + 2;
    std::vector<uint8_t> out(34 * 1024);
    uint32_t got = 0;
    EXPECT_EQ(codec->mDescription.read(&codec->mState, out.data(), 1, &got), KREL_ERR_FORMAT);
    codec->release();
  }
}

TEST_F(KrelCodecCelt, OpenRefusesEveryFile) {
  const std::vector<uint8_t> data = countingData(2, 2);
  Codec *codec = nullptr;
  // The data is well formed and the backend is set, and the open is still refused. This is why the
  // other tests build their codec with makeCeltCodec.
  EXPECT_EQ(openCodec(CodecCELT::getDescription(), data, 0, nullptr, nullptr, &codec), KREL_ERR_FORMAT);
  if (codec) codec->release();
  const KREL_CODEC_DESCRIPTION_EX *d = CodecCELT::getDescription();
  EXPECT_STREQ(d->name, "Krel CELT Codec");
  EXPECT_EQ(d->version, 0x00010100u);
  EXPECT_EQ(d->timeUnits, KREL_TIMEUNIT_PCM);
}

TEST_F(KrelCodecCelt, WithoutADecoderCeltDataIsRefusedWithOneLine) {
  // Undoes the backend that SetUp installed, before the codec is made.
  CodecCELT::setBackend(nullptr);
  testing::internal::CaptureStderr();
  KREL_RESULT setUp = KREL_OK;
  const std::vector<uint8_t> data = countingData(2, 1);
  mCodec = KrelTest::makeCeltCodec(makeMemoryFile(data), static_cast<uint32_t>(data.size()), 2, 512, 0, &setUp);
  // The capture ends before the checks, so their own messages don't end up in the compared text.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(setUp, KREL_ERR_FORMAT);
  EXPECT_EQ(log, "Krel: this build has no CELT decoder\n");
  ASSERT_NE(mCodec, nullptr);
  std::vector<uint8_t> out(2048);
  uint32_t got = 0;
  // A codec without decoders can still be called, and its read returns the format error instead of
  // using a missing backend.
  EXPECT_EQ(mCodec->mDescription.read(&mCodec->mState, out.data(), 2048, &got), KREL_ERR_FORMAT);
  EXPECT_EQ(CodecCELT::requireBackend(), KREL_ERR_FORMAT);
}

}  // namespace
}  // namespace Krel
