// Streams: decoding a raw PCM16 codec into a ring sample, with loops,
// the stream's end and silence, positions; and the codec-to-sample copies.
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_stream.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Krel {
namespace {

// A mono PCM16 stream whose frame i holds i + 1, over a ring of `ring`
// frames.
class KrelStream : public ::testing::Test {
 protected:
  // The output is created before the pool's byte count is sampled, so its own memory belongs to
  // the baseline and only what the stream, codec and ring take shows up as a difference.
  void SetUp() override {
    ASSERT_EQ(Output::create<OutputSoftware>(nullptr, &mOutput), KREL_OK);
    mBefore = global()->memPool->currentBytes();
  }
  // Releasing the stream releases its codec and its ring sample.
  void TearDown() override {
    // The stream is a fixture member rather than a heap object, so it is released with 0 here, as
    // the local SoundI of the wave test is. That call also gives back the ring, after which mRing
    // must not be used.
    EXPECT_EQ(mStream.release(0), KREL_OK);
    EXPECT_EQ(mStream.mRingSample, nullptr);
    // This has to be compared while the output is still alive, because mBefore was taken with the
    // output in place.
    EXPECT_EQ(global()->memPool->currentBytes(), mBefore);
    mOutput->release();
  }
  uint32_t mBefore = 0;
  // Sets up mStream by hand instead of through a system: raw codec first, then the stream's
  // length, loop and mode, then the ring. The loop starts out covering the whole sound, frames 0
  // to frames - 1, until a test changes it.
  void open(uint32_t frames, uint32_t ring, KREL_MODE loop) {
    // Two bytes for each mono frame. The buffer is a fixture member, so the bytes the codec was
    // opened over stay in place as long as the stream.
    mBytes.resize(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
      // Counting from 1 keeps decoded data apart from silence: frame 0 holds 1 and frame 99 holds
      // 100, so a 0 in the ring can only be padding.
      const uint16_t v = static_cast<uint16_t>(i + 1);
      std::memcpy(&mBytes[i * 2], &v, 2);
    }
    // Raw PCM has no header to describe it, so the codec has to be told format, channels and rate
    // through this structure.
    KREL_SOUND_CREATE_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.format = KREL_SOUND_FORMAT_PCM16;
    info.channels = 1;
    info.defaultFrequency = 44100;
    Codec *codec = nullptr;
    ASSERT_EQ(openCodec(CodecRaw::getDescription(), mBytes,
                        KREL_MODE_MIXER_VOICE | KREL_MODE_RAW_PCM | KREL_MODE_FROM_MEMORY, &info, &mSystem, &codec),
              KREL_OK);
    mStream.mCodec = codec;
    mStream.mFormat = KREL_SOUND_FORMAT_PCM16;
    mStream.mLength = frames;
    mStream.mLoopStart = 0;
    mStream.mLoopLength = frames;
    mStream.mMode = loop | KREL_MODE_STREAM;
    KREL_CODEC_WAVEFORMAT w = {};
    w.format = KREL_SOUND_FORMAT_PCM16;
    w.channels = 1;
    w.lengthInSamples = ring;
    w.lengthInBytes = 0xFFFFFFFF;
    ASSERT_EQ(mOutput->createSample(KREL_MODE_STREAM, &w, &mRing), KREL_OK);
    // The ring loops forward over its full length whatever the stream's own loop mode is; the two
    // loops are independent, and the tests vary only the stream's.
    mRing->mLength = ring;
    mRing->mLoopLength = ring;
    mRing->mMode = KREL_MODE_LOOP_FORWARD;
    // Marks every ring sample as unwritten. Read as a signed 16-bit value, 0xABAB is -21589, which
    // is neither silence nor a frame value, so tests can see where a fill stopped.
    std::memset(mRing->mData, 0xAB, mRing->mLengthBytes);
    // From here the ring belongs to the stream, and TearDown releases it through the stream; mRing
    // is only a second pointer for looking inside.
    mStream.mRingSample = mRing;
  }
  // Returns a widened copy, not a view, so a test has to call it again after each fill to see new
  // contents.
  std::vector<int> ring() const {
    const int16_t *d = static_cast<const int16_t *>(mRing->mData);
    return std::vector<int>(d, d + mRing->mLength);
  }
  OutputSoftware *mOutput = nullptr;
  DSPSystem mSystem = {};
  std::vector<uint8_t> mBytes;
  Stream mStream;
  SampleSoftware *mRing = nullptr;
};

// Asking for 256 frames of a 100-frame sound gives both data and an end result: the count says
// 100, and the other 156 ring frames are zeroed so that stale audio is never heard.
TEST_F(KrelStream, WithoutLoopFillingPastTheEndGives22AndSilence) {
  open(100, 256, KREL_MODE_LOOP_OFF);
  uint32_t got = 0;
  EXPECT_EQ(mStream.fill(0, 256, &got, false), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 100u);
  const std::vector<int> r = ring();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(r[i], i + 1) << i;
  for (int i = 100; i < 256; ++i) EXPECT_EQ(r[i], 0) << i;
  EXPECT_NE(mStream.mFlags & SoundI::FLAG_STREAM_ENDED, 0u);
  EXPECT_EQ(mStream.mReadCursor, 100u);
  // An ended stream decodes nothing more.
  std::memset(mRing->mData, 0xAB, mRing->mLengthBytes);
  // Even with nothing left to decode, the fill still silences the range it was asked for: frames
  // 10 to 29 become 0, while frame 30, just past the range, keeps the marker.
  EXPECT_EQ(mStream.fill(10, 20, &got, false), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ring()[10], 0);
  EXPECT_EQ(ring()[30], static_cast<int16_t>(0xABAB));
}

// The count is of repeats, not of passes: 2 repeats after the first pass give 3 * 100 = 300
// frames, then 212 frames of silence.
TEST_F(KrelStream, LoopCountTwoPlaysThreePassesThenEnds) {
  open(100, 512, KREL_MODE_LOOP_FORWARD);
  ASSERT_EQ(mStream.setLoopCount(2), KREL_OK);
  EXPECT_EQ(mStream.mLoopsLeft, 2);
  uint32_t got = 0;
  EXPECT_EQ(mStream.fill(0, 512, &got, false), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 300u);
  const std::vector<int> r = ring();
  // For example, ring frame 250 is frame 50 of the third pass and holds 51.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(r[i], i % 100 + 1) << i;
  for (int i = 300; i < 512; ++i) EXPECT_EQ(r[i], 0) << i;
  EXPECT_EQ(mStream.mLoopsLeft, 0);
  EXPECT_TRUE(mStream.checkInvariants());
}

// The lead-in before the loop is played once and then the region repeats. Frames 0 to 19 come out
// as 1 to 20, and after that only 11 to 20 go round.
TEST_F(KrelStream, LoopRegionForEverWrapsTheRing) {
  open(100, 64, KREL_MODE_LOOP_FORWARD);
  // The end point is inclusive, so 10 to 19 is a loop of 10 frames, not 9.
  ASSERT_EQ(mStream.setLoopPoints(10, KREL_TIMEUNIT_PCM, 19, KREL_TIMEUNIT_PCM), KREL_OK);
  // Moving the loop makes what the ring already holds out of date, so the call only flags the
  // ring; refill() decodes it again and clears the flag.
  EXPECT_NE(mStream.mFlags & SoundI::FLAG_NEEDS_REFILL, 0u);
  ASSERT_EQ(mStream.refill(), KREL_OK);
  EXPECT_EQ(mStream.mFlags & SoundI::FLAG_NEEDS_REFILL, 0u);
  std::vector<int> r = ring();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(r[i], i + 1) << i;
  // Ring frame 63 is 43 frames into the repeats: 43 % 10 + 11 = 14.
  for (int i = 20; i < 64; ++i) EXPECT_EQ(r[i], (i - 20) % 10 + 11) << i;
  // Ten more frames from ring offset 60: four at the end, six at the start.
  uint32_t got = 0;
  // After 64 frames the stream stands 4 frames into the loop, at frame 14, whose value is 15.
  const uint32_t before = mStream.mStreamPosition;
  EXPECT_EQ(mStream.fill(60, 10, &got, false), KREL_OK);
  EXPECT_EQ(got, 10u);
  r = ring();
  EXPECT_EQ(r[60], static_cast<int>(before) + 1);
  // Ring frames 60 to 63 take 15 to 18, and the write then wraps to ring frame 0, which gets (14 +
  // 4 - 10) % 10 + 11 = 19.
  EXPECT_EQ(r[0], (before + 4 - 10) % 10 + 11);
  // No loop count was set, so -1 stands for looping without end and is not counted down by the
  // wraps.
  EXPECT_EQ(mStream.mLoopsLeft, -1);
}

// With the length unknown, the end is found only by running out of data after 100 frames. The loop
// start at 500 cannot be reached, so the fill must end the stream instead of trying to wrap again
// and again.
TEST_F(KrelStream, ALoopStartingBeyondTheDataEndsTheStream) {
  open(100, 256, KREL_MODE_LOOP_FORWARD);
  mStream.mLength = SoundI::kUnknownLength;
  mStream.mLoopStart = 500;
  mStream.mLoopLength = 100;
  uint32_t got = 0;
  EXPECT_EQ(mStream.fill(0, 256, &got, false), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(ring()[99], 100);
  EXPECT_EQ(ring()[100], 0);
  EXPECT_EQ(ring()[255], 0);
  EXPECT_NE(mStream.mFlags & SoundI::FLAG_STREAM_ENDED, 0u);
  // Length, cursor and position are made to agree again before TearDown releases the stream.
  mStream.mLength = 100;
  mStream.mReadCursor = 100;
  mStream.mStreamPosition = 100;
}

// The last argument tells the fill not to follow the loop. It reports the end after 100 frames and
// pads with silence, but the ended flag stays clear, unlike when the stream itself runs out.
TEST_F(KrelStream, NoLoopStopsAtTheLoopEndWith22) {
  open(100, 256, KREL_MODE_LOOP_FORWARD);
  uint32_t got = 0;
  EXPECT_EQ(mStream.fill(0, 150, &got, true), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(ring()[120], 0);
  EXPECT_EQ(mStream.mFlags & SoundI::FLAG_STREAM_ENDED, 0u);
}

TEST_F(KrelStream, PositionsByUnit) {
  open(100, 64, KREL_MODE_LOOP_OFF);
  // The position is written directly, without decoding, so the length is raised as well to keep it
  // in range. At 44100 Hz, 44100 frames are 1000 ms.
  mStream.mStreamPosition = 44100;
  mStream.mLength = 0xFFFFFFFF;
  uint32_t out = 7;
  EXPECT_EQ(mStream.getPosition(&out, KREL_TIMEUNIT_MS), KREL_OK);
  EXPECT_EQ(out, 1000u);
  EXPECT_EQ(mStream.getPosition(&out, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(out, 44100u);
  // The 7 is put back so that the checks show whether the call wrote to the output at all.
  out = 7;
  EXPECT_EQ(mStream.getPosition(&out, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(mStream.getPosition(nullptr, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
  // The sequence entry is the stream voice's, not the codec's.
  {
    ChannelStream voice(&mStream, nullptr);
    voice.mLoop.sentenceIndex = 2;
    mStream.mStreamVoice = &voice;
    out = 7;
    EXPECT_EQ(mStream.getPosition(&out, KREL_TIMEUNIT_SEQUENCE_ENTRY), KREL_OK);
    EXPECT_EQ(out, 2u);
    // The voice is a local of this block, so the stream must let go of it before the block ends,
    // or release() would meet a dangling pointer.
    mStream.mStreamVoice = nullptr;
  }
  mStream.mLength = 100;
  mStream.mStreamPosition = 0;

  // Valid positions run from 0 to length - 1, so 100 is already out of range for 100 frames.
  EXPECT_EQ(mStream.setPosition(100, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
  mStream.mFlags |= SoundI::FLAG_STREAM_ENDED;
  // A successful reposition revives an ended stream. From frame 99 there is one frame left, with
  // the value 100, so a fill of 4 returns 1 frame and the end result.
  EXPECT_EQ(mStream.setPosition(99, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(mStream.mFlags & SoundI::FLAG_STREAM_ENDED, 0u);
  EXPECT_EQ(mStream.mStreamPosition, 99u);
  uint32_t got = 0;
  EXPECT_EQ(mStream.fill(0, 4, &got, false), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(ring()[0], 100);

  mStream.mOpenState = KREL_OPENSTATE_SEEKING;
  EXPECT_EQ(mStream.getPosition(&out, KREL_TIMEUNIT_PCM), KREL_ERR_NOT_READY);
  EXPECT_EQ(mStream.setLoopCount(1), KREL_ERR_NOT_READY);
  // The state goes back to ready first, so that the refusal of -2 comes from the argument and not
  // from the state; -1 is the lowest count with a meaning.
  mStream.mOpenState = KREL_OPENSTATE_READY;
  EXPECT_EQ(mStream.setLoopCount(-2), KREL_ERR_INVALID_PARAM);
}

// A stream over a file that cannot seek stays where it is, its decoder
// untouched, unless it stands at its start and is asked for the start.
TEST_F(KrelStream, AFileThatCannotSeekRefusesRepositions) {
  open(100, 64, KREL_MODE_LOOP_OFF);
  // The flag is cleared only after the codec has been opened, so only the repositions below are
  // affected.
  mStream.mCodec->mFile->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  // The stream already stands at 0, so no seek is needed and the call succeeds.
  EXPECT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(mStream.setPosition(50, KREL_TIMEUNIT_PCM), KREL_ERR_FILE_CANNOT_SEEK);
  EXPECT_EQ(mStream.mStreamPosition, 0u);
  uint32_t got = 0;
  ASSERT_EQ(mStream.fill(0, 10, &got, false), KREL_OK);
  EXPECT_EQ(ring()[0], 1);
  // Position 0 is refused now that 10 frames have been decoded. The next fill must carry on with
  // 11, which shows that the refused calls did not move the decoder.
  EXPECT_EQ(mStream.setPosition(0, KREL_TIMEUNIT_PCM), KREL_ERR_FILE_CANNOT_SEEK);
  EXPECT_EQ(mStream.setPosition(20, KREL_TIMEUNIT_PCM), KREL_ERR_FILE_CANNOT_SEEK);
  ASSERT_EQ(mStream.fill(10, 10, &got, false), KREL_OK);
  EXPECT_EQ(ring()[10], 11);
  EXPECT_EQ(mStream.mStreamPosition, 20u);
}

// The stream accounts its voice as it accounts its ring sample: once, and
// not again in a sub-sound that shares it.
TEST_F(KrelStream, TheMemoryReportHoldsTheStreamVoiceOnce) {
  open(100, 64, KREL_MODE_LOOP_OFF);
  // The calls without a tracker before and after the counting one keep reports independent of each
  // other, which is why two in a row must give the same sum.
  auto report = [](Stream &stream) {
    MemoryTracker tracker = {};
    stream.getMemoryUsed(nullptr);
    EXPECT_EQ(stream.getMemoryUsed(&tracker), KREL_OK);
    stream.getMemoryUsed(nullptr);
    return tracker.total();
  };
  const uint32_t without = report(mStream);
  ChannelStream voice(&mStream, nullptr);
  mStream.mStreamVoice = &voice;
  // The voice is accounted at the size of ChannelReal, although the object here is a
  // ChannelStream.
  EXPECT_EQ(report(mStream), without + sizeof(ChannelReal));
  EXPECT_EQ(report(mStream), without + sizeof(ChannelReal));
  Stream sub;
  sub.mParent = &mStream;
  // Taken with the parent already set but without ring or voice, so the later comparison isolates
  // those two.
  const uint32_t subWithout = report(sub);
  sub.mRingSample = mRing;
  sub.mStreamVoice = &voice;
  EXPECT_EQ(report(sub), subWithout);
  // The ring and the voice are only borrowed by the sub-sound. They are detached before it is
  // destroyed, so that the ring is still released once, by mStream.
  sub.mRingSample = nullptr;
  sub.mStreamVoice = nullptr;
  sub.mParent = nullptr;
  mStream.mStreamVoice = nullptr;
}

TEST_F(KrelStream, ReadIntoASampleAndClearARegion) {
  open(100, 64, KREL_MODE_LOOP_OFF);
  uint32_t got = 0;
  // This copies straight from the codec: frames 1 to 20 land in ring frames 10 to 29, and frame 30
  // keeps its marker.
  EXPECT_EQ(mStream.readIntoSample(mRing, 10, 20, &got), KREL_OK);
  EXPECT_EQ(got, 20u);
  std::vector<int> r = ring();
  EXPECT_EQ(r[10], 1);  // the codec's next frames, written from ring frame 10
  EXPECT_EQ(r[29], 20);
  EXPECT_EQ(r[30], static_cast<int16_t>(0xABAB));
  EXPECT_EQ(mStream.clearSampleRegion(mRing, 60, 4), KREL_OK);
  r = ring();
  EXPECT_EQ(r[60], 0);
  EXPECT_EQ(r[63], 0);
  EXPECT_EQ(r[59], static_cast<int16_t>(0xABAB));
  // After the seek to frame 50 the next frame read holds 51.
  EXPECT_EQ(mStream.seekStreamCodec(mRing, 0, 50), KREL_OK);
  EXPECT_EQ(mStream.mReadCursor, 50u);
  EXPECT_EQ(mStream.readIntoSample(mRing, 0, 1, &got), KREL_OK);
  EXPECT_EQ(ring()[0], 51);
}

// This test never calls open(), so TearDown releases a stream that has neither codec nor ring.
TEST_F(KrelStream, WaveFileLoadsWholeIntoASoftwareSample) {
  // Stereo PCM16 at 8000 Hz, 500 frames, behind a LIST chunk.
  std::vector<uint8_t> fmt;
  put16(&fmt, 1);
  put16(&fmt, 2);
  put32(&fmt, 8000);
  put32(&fmt, 8000 * 4);
  put16(&fmt, 4);
  put16(&fmt, 16);
  std::vector<uint8_t> data(2000);
  // Since 31 is odd, the pattern repeats only every 256 bytes, so data copied from a slightly
  // wrong offset does not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 1);
  std::vector<uint8_t> chunks;
  putChunk(&chunks, "fmt ", fmt);
  // The codec has to step over this chunk to find the samples; taking the bytes right after the
  // format chunk would fail the comparison below.
  putChunk(&chunks, "LIST", std::vector<uint8_t>(10, 0));
  putChunk(&chunks, "data", data);
  mBytes = riffWave(chunks);
  Codec *codec = nullptr;
  ASSERT_EQ(openCodec(CodecWav::getDescription(), mBytes, KREL_MODE_MIXER_VOICE, nullptr, &mSystem, &codec), KREL_OK);
  SoundI sound;
  sound.mCodec = codec;
  sound.mFormat = KREL_SOUND_FORMAT_PCM16;
  sound.mChannels = 2;
  sound.mLength = 500;
  KREL_CODEC_WAVEFORMAT w = {};
  w.format = KREL_SOUND_FORMAT_PCM16;
  w.channels = 2;
  w.lengthInSamples = 500;
  w.lengthInBytes = 2000;
  SampleSoftware *sample = nullptr;
  ASSERT_EQ(mOutput->createSample(0, &w, &sample), KREL_OK);
  sample->mChannels = 2;
  sample->mLength = 500;
  uint32_t got = 0;
  const KREL_RESULT result = sound.readIntoSample(sample, 0, 500, &got);
  // The request ends exactly where the data does, so both results are accepted and the frame count
  // decides.
  EXPECT_TRUE(result == KREL_OK || result == KREL_ERR_FILE_EOF) << result;
  EXPECT_EQ(got, 500u);
  EXPECT_EQ(std::memcmp(sample->mData, data.data(), data.size()), 0);
  // The sample was never attached to the sound, so it is released on its own; the sound takes its
  // codec with it.
  EXPECT_EQ(sample->release(1), KREL_OK);
  EXPECT_EQ(sound.release(0), KREL_OK);
}

}  // namespace
}  // namespace Krel
