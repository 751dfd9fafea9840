// Streamed sound playback over a Krel system on the non-real-time WAV
// writer output (44100 Hz, 16-bit stereo, 1024-frame blocks; one block per
// system update). The kernel clock is a test clock that each step moves by
// one block, so the channels' wall-clock positions follow the mixer.
#include "sound/EngineAuxStream.h"

#include "audio/src/krel.h"
#include "audio/src/krel_channel.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "kernel/Mutex.h"
#include "kernel/Thread.h"
#include "kernel/TickTimer.h"
#include "sound/EngineSoundRenderer.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace Ambrel {
namespace {

constexpr int kRate = 44100;
constexpr UInt32 kBlock = 1024;

class TestClock : public TickSource {
 public:
  UInt64 GetMicroseconds() override { return mNow.load(); }
  void Advance(UInt64 us) { mNow.fetch_add(us); }
  std::atomic<UInt64> mNow{1000000};
};

// PCM on request from a byte image; Available bytes may be handed out,
// the rest waits. Seeks to whole seconds of 16-bit stereo at kRate.
class ImageStreamer : public AuxStreamer {
 public:
  explicit ImageStreamer(std::vector<UInt8> image) : mImage(std::move(image)), mAvailable(mImage.size()) {}
  UInt32 GetPCMData(UInt8* buffer, UInt32 byteCount) override {
    const UPInt left = mAvailable > mAt ? mAvailable - mAt : 0;
    const UInt32 n = UInt32(left < byteCount ? left : byteCount);
    std::memcpy(buffer, mImage.data() + mAt, n);
    mAt += n;
    return n;
  }
  bool SetPosition(float seconds) override {
    const UPInt at = UPInt(seconds * kRate) * 4;
    if (at > mImage.size()) return false;
    mAt = at;
    return true;
  }
  std::vector<UInt8> mImage;
  UPInt mAvailable;
  UPInt mAt = 0;
};

// Frame i of the test stream: distinct, bounded values on both sides.
SInt16 LeftAt(UInt32 i) { return SInt16(int(i * 37u % 20000u) - 10000); }
SInt16 RightAt(UInt32 i) { return SInt16(10000 - int(i * 53u % 20000u)); }

std::vector<UInt8> StereoImage(UInt32 frames) {
  std::vector<UInt8> image(frames * 4u);
  for (UInt32 i = 0; i < frames; ++i) {
    const SInt16 v[2] = {LeftAt(i), RightAt(i)};
    std::memcpy(&image[i * 4u], v, 4);
  }
  return image;
}

class EngineAuxStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TickTimer::SetTickSource(&mClock);
    mOut = (std::filesystem::temp_directory_path() /
            ("auxstream-" + std::to_string(::getpid()) + "-" + std::to_string(sRuns++) + ".wav"))
               .string();
  }
  void TearDown() override {
    CloseSystem();
    TickTimer::SetTickSource(nullptr);
    std::remove(mOut.c_str());
  }

  void OpenSystem(bool threaded = false) {
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(5), KREL_OK);
    ASSERT_EQ(static_cast<Krel::OutputWavWriterNRT*>(mSystem->output())->setFileName(mOut.c_str()), KREL_OK);
    ASSERT_EQ(mSystem->setSoftwareFormat(kRate, KREL_SOUND_FORMAT_PCM16, 8), KREL_OK);
    ASSERT_EQ(mSystem->setDSPBufferSize(kBlock, 4), KREL_OK);
    ASSERT_EQ(mSystem->init(32, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
    mRenderer = Ptr<EngineSoundRenderer>::Adopt(EngineSoundRenderer::CreateEngineSoundRenderer());
    ASSERT_TRUE(mRenderer->Initialize(reinterpret_cast<Krel::System*>(mSystem), true, threaded));
  }
  void CloseSystem() {
    if (mRenderer) mRenderer->Finalize();
    mRenderer.Clear();
    if (mSystem) EXPECT_EQ(mSystem->release(), KREL_OK);
    mSystem = nullptr;
  }
  // One block of time, then the renderer's update (refill and mix).
  void Step() {
    mFramesMixed += kBlock;
    const UInt64 now = UInt64(mFramesMixed) * 1000000u / kRate;
    mClock.Advance(now - mUsMoved);
    mUsMoved = now;
    mRenderer->Update();
  }
  std::vector<SInt16> Finish() {
    CloseSystem();
    return Krel::wavWriterSamples(mOut);
  }
  EngineAuxStreamSample* AuxSample(SoundSample* sample) { return static_cast<EngineAuxStreamSample*>(sample); }
  // 16-bit stereo PCM at kRate encoded by lame at 128 kbit/s (empty when
  // lame fails).
  std::vector<UInt8> MakeMp3(const std::vector<UInt8>& pcm) {
    const std::string raw = mOut + ".raw", mp3 = mOut + ".mp3";
    std::vector<UInt8> bytes;
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return bytes;
    std::fwrite(pcm.data(), 1, pcm.size(), f);
    std::fclose(f);
    const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 '" +
                                raw + "' '" + mp3 + "' 2> /dev/null";
    const int status = std::system(command.c_str());
    std::remove(raw.c_str());
    f = status == 0 ? std::fopen(mp3.c_str(), "rb") : nullptr;
    if (f) {
      UInt8 buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
      std::fclose(f);
    }
    std::remove(mp3.c_str());
    return bytes;
  }
  // The bytes decoded by an engine stream from memory (the system open).
  std::vector<SInt16> DecodeFromMemory(const std::vector<UInt8>& bytes) {
    std::vector<SInt16> decoded;
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof(info);
    info.length = UInt32(bytes.size());
    info.format = KREL_SOUND_FORMAT_MPEG;
    Krel::SoundI* decoder = nullptr;
    EXPECT_EQ(mSystem->createStream(reinterpret_cast<const char*>(bytes.data()),
                                    KREL_MODE_FROM_MEMORY | KREL_MODE_SKIP_TAGS | KREL_MODE_OPEN_ONLY, &info, &decoder),
              KREL_OK);
    if (!decoder) return decoded;
    SInt16 buffer[4096];
    uint32_t got = 0;
    do {
      got = 0;
      decoder->readData(buffer, sizeof(buffer), &got);
      decoded.insert(decoded.end(), buffer, buffer + got / 2);
    } while (got > 0);
    EXPECT_EQ(decoder->release(1), KREL_OK);
    return decoded;
  }

  static inline int sRuns = 0;
  TestClock mClock;
  std::string mOut;
  Krel::SystemI* mSystem = nullptr;
  Ptr<EngineSoundRenderer> mRenderer;
  UInt32 mFramesMixed = 0;
  UInt64 mUsMoved = 0;
};

TEST_F(EngineAuxStreamTest, RingAndFillSizesFollowFormat) {
  struct Case {
    UInt32 channels, rate;
    bool isFloat;
    UInt32 ring, fill;
  } cases[] = {
      // The rate is cut to whole kilohertz for the ring, not for the fill.
      {2, 44100, false, 2 * 44 * 2 * 1500, 2 * 13230 * 2},
      {1, 22050, false, 2 * 22 * 1 * 1500, 1 * 6615 * 2},
      {2, 48000, true, 4 * 48 * 2 * 1500, 2 * 14400 * 4},
      {6, 48000, false, 2 * 48 * 6 * 1500, 6 * 14400 * 2},
  };
  OpenSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer({}));
    Ptr<SoundSample> sample =
        Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), c.channels, c.rate, c.isFloat));
    ASSERT_TRUE(sample);
    EngineAuxStreamSample* aux = AuxSample(sample.Get());
    EXPECT_EQ(aux->GetRingSize(), c.ring);
    EXPECT_EQ(aux->GetSampleFormat(), c.isFloat ? KREL_SOUND_FORMAT_PCMFLOAT : KREL_SOUND_FORMAT_PCM16);
    uint32_t engineBytes = 0;
    ASSERT_EQ(aux->GetSound()->getLength(&engineBytes, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
    EXPECT_EQ(engineBytes, c.ring);
    Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
    ASSERT_TRUE(channel);
    EXPECT_EQ(aux->GetFillSize(), c.fill);
    EXPECT_TRUE(aux->CheckInvariants());
    channel->Stop();
  }
}

TEST_F(EngineAuxStreamTest, AShortFillWritesSoundThenZerosAndAdvancesByWhatCame) {
  OpenSystem();
  std::vector<UInt8> image(1000, 0x5A);
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(image));
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
  EngineAuxStreamSample* aux = AuxSample(sample.Get());
  // Dirty the ring where the fill goes, so that the zeros are the fill's.
  void *p1, *p2;
  uint32_t l1, l2;
  ASSERT_EQ(aux->GetSound()->lock(0, aux->GetRingSize(), &p1, &p2, &l1, &l2), KREL_OK);
  std::memset(p1, 0x77, l1);
  ASSERT_EQ(aux->GetSound()->unlock(p1, p2, l1, l2), KREL_OK);
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), false));
  ASSERT_TRUE(channel);
  EXPECT_EQ(aux->GetWritePosition(), 1000u);
  EXPECT_EQ(aux->GetBytesWritten(), 1000u);
  ASSERT_EQ(aux->GetSound()->lock(0, aux->GetRingSize(), &p1, &p2, &l1, &l2), KREL_OK);
  const UInt8* ring = static_cast<const UInt8*>(p1);
  UInt32 sound = 0, zeros = 0, old = 0;
  for (UInt32 i = 0; i < aux->GetRingSize(); ++i) {
    if (i < 1000) sound += ring[i] == 0x5A;
    else if (i < aux->GetFillSize()) zeros += ring[i] == 0;
    else old += ring[i] == 0x77;
  }
  ASSERT_EQ(aux->GetSound()->unlock(p1, p2, l1, l2), KREL_OK);
  EXPECT_EQ(sound, 1000u);
  EXPECT_EQ(zeros, aux->GetFillSize() - 1000);
  EXPECT_EQ(old, aux->GetRingSize() - aux->GetFillSize());
  channel->Stop();
}

TEST_F(EngineAuxStreamTest, SixChannelFramesSwapTwoWithFourAndThreeWithFive) {
  OpenSystem();
  std::vector<UInt8> image(2 * 6 * 2);
  const SInt16 frames[12] = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15};
  std::memcpy(image.data(), frames, sizeof(frames));
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(image));
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 6, 48000, false));
  EngineAuxStreamSample* aux = AuxSample(sample.Get());
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), false));
  ASSERT_TRUE(channel);
  void *p1, *p2;
  uint32_t l1, l2;
  ASSERT_EQ(aux->GetSound()->lock(0, sizeof(frames), &p1, &p2, &l1, &l2), KREL_OK);
  SInt16 got[12];
  std::memcpy(got, p1, sizeof(got));
  ASSERT_EQ(aux->GetSound()->unlock(p1, p2, l1, l2), KREL_OK);
  const SInt16 want[12] = {0, 1, 4, 5, 2, 3, 10, 11, 14, 15, 12, 13};
  EXPECT_EQ(std::memcmp(got, want, sizeof(want)), 0);
  channel->Stop();
}

// Data for 0.5 s only: the position stops at the written time; once more
// comes, the ring restarts at byte 0 and the position goes on from there.
TEST_F(EngineAuxStreamTest, AStarvedStreamFreezesAndResumes) {
  OpenSystem();
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(StereoImage(kRate * 2)));
  streamer->mAvailable = kRate / 2 * 4;
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
  EngineAuxStreamSample* aux = AuxSample(sample.Get());
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
  channel->Pause(false);
  EngineAuxStreamChannel* auxChannel = static_cast<EngineAuxStreamChannel*>(channel.Get());
  for (int i = 0; i < 60; ++i) Step();  // about 1.39 s
  EXPECT_TRUE(auxChannel->IsStalled());
  EXPECT_FLOAT_EQ(channel->GetPosition(), 0.5f);
  Step();
  EXPECT_FLOAT_EQ(channel->GetPosition(), 0.5f);
  EXPECT_TRUE(auxChannel->CheckInvariants());

  streamer->mAvailable = streamer->mImage.size();
  Step();
  EXPECT_FALSE(auxChannel->IsStalled());
  EXPECT_EQ(aux->GetWritePosition(), aux->GetFillSize());
  uint32_t cursor = 99;
  ASSERT_EQ(auxChannel->GetChannel()->getPosition(&cursor, KREL_TIMEUNIT_PCMBYTES),
            KREL_OK);
  EXPECT_EQ(cursor, kBlock * 4) << "one block mixed from the ring's start";
  EXPECT_NEAR(channel->GetPosition(), 0.5f, 0.001f);
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_NEAR(channel->GetPosition(), 0.5f + 10.0f * kBlock / kRate, 0.001f);
  EXPECT_TRUE(auxChannel->CheckInvariants());
  channel->Stop();
}

// Paused while stalled, or while starving before a refill noticed, the
// channel stands at what was written, not at the clock.
TEST_F(EngineAuxStreamTest, PausingAStarvedChannelKeepsItAtWhatWasWritten) {
  for (bool stalledFirst : {true, false}) {
    SCOPED_TRACE(testing::Message() << "stalled first " << stalledFirst);
    OpenSystem();
    Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(StereoImage(kRate * 2)));
    streamer->mAvailable = kRate / 10 * 4;
    Ptr<SoundSample> sample =
        Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
    Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
    channel->Pause(false);
    EngineAuxStreamChannel* auxChannel = static_cast<EngineAuxStreamChannel*>(channel.Get());
    // 0.46 s, or 0.09 s and then past the data without a refill.
    for (int i = 0; i < (stalledFirst ? 20 : 4); ++i) Step();
    if (!stalledFirst) mClock.Advance(200000);
    EXPECT_EQ(auxChannel->IsStalled(), stalledFirst);
    channel->Pause(true);
    EXPECT_TRUE(auxChannel->CheckInvariants());
    EXPECT_FLOAT_EQ(channel->GetPosition(), 0.1f);
    channel->Stop();
    channel.Clear();
    sample.Clear();
    CloseSystem();
  }
}

TEST_F(EngineAuxStreamTest, PausingLeavesThePositionWhereItWas) {
  OpenSystem();
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(StereoImage(kRate * 4)));
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
  channel->Pause(false);
  for (int i = 0; i < 20; ++i) Step();
  const float before = channel->GetPosition();
  // The clock runs from the first refill, one block into the run.
  EXPECT_NEAR(before, 19.0f * kBlock / kRate, 0.001f);
  channel->Pause(true);
  mClock.Advance(2000000);
  mRenderer->Update();
  EXPECT_FLOAT_EQ(channel->GetPosition(), before);
  channel->Pause(false);
  EXPECT_FLOAT_EQ(channel->GetPosition(), before);
  channel->Stop();
}

// A stream sound as the loader keeps it: 16-bit stereo PCM blocks of 1470
// frames, the last quarter appended while the rest plays. The engine's
// file reads run up to two 16 KB blocks ahead, and a block read past the
// data so far would be taken whole: the data stays ahead of them.
TEST_F(EngineAuxStreamTest, AStreamSoundPlaysItsBlocksWithoutGaps) {
  constexpr UInt32 kFramesPerBlock = 1470;
  constexpr UInt32 kBlocks = 40;
  OpenSystem();
  Ptr<AppendableSoundData> data =
      Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(kSoundFlag_Pcm | kSoundFlag_Stereo | kSoundFlag_Size16, kRate));
  const std::vector<UInt8> image = StereoImage(kFramesPerBlock * kBlocks);
  UInt32 appended = 0;
  auto appendBlocks = [&](UInt32 count) {
    for (UInt32 b = 0; b < count && appended < kBlocks; ++b, ++appended) {
      UInt8* out = data->LockAppend(kFramesPerBlock, kFramesPerBlock * 4);
      ASSERT_NE(out, nullptr);
      std::memcpy(out, &image[appended * kFramesPerBlock * 4], kFramesPerBlock * 4);
      data->Unlock();
    }
  };
  appendBlocks(kBlocks * 3 / 4);
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
  ASSERT_TRUE(sample);
  EngineAuxStreamSample* aux = dynamic_cast<EngineAuxStreamSample*>(sample.Get());
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(aux->GetChannels(), 2u);
  EXPECT_EQ(aux->GetRate(), UInt32(kRate));
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
  ASSERT_TRUE(channel);
  channel->Pause(false);
  const UInt32 total = kFramesPerBlock * kBlocks;
  while (mFramesMixed < total + 4 * kBlock) {
    Step();
    if (mFramesMixed > 2 * kBlock) appendBlocks(kBlocks);
  }
  channel->Stop();
  channel.Clear();
  sample.Clear();
  const std::vector<SInt16> out = Finish();
  ASSERT_GE(out.size(), total * 2u);
  // The voice ramps its volume in over its first 64 frames; from then on
  // the output is the stream's frames, from the first mixed block on.
  constexpr UInt32 kRamp = 64;
  UInt32 mismatches = 0, firstMismatch = total;
  for (UInt32 i = 0; i < total; ++i) {
    const bool same = out[2 * i] == LeftAt(i) && out[2 * i + 1] == RightAt(i);
    const bool within = std::abs(out[2 * i]) <= std::abs(LeftAt(i)) && std::abs(out[2 * i + 1]) <= std::abs(RightAt(i));
    if (i < kRamp ? !within : !same) {
      if (!mismatches++) firstMismatch = i;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first differing frame " << firstMismatch;
  EXPECT_GT(out.size(), UPInt(total + 2 * kBlock) * 2);
}

// A stream sound's seek takes seconds from the movie: values no frame
// number holds start it from its first frame or are refused, and never
// wrap to another place.
TEST_F(EngineAuxStreamTest, AStreamSoundsSeekTakesOnlyFramesTheDataHolds) {
  OpenSystem();
  Ptr<AppendableSoundData> data =
      Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(kSoundFlag_Pcm | kSoundFlag_Stereo | kSoundFlag_Size16, kRate));
  const std::vector<UInt8> image = StereoImage(kRate);
  UInt8* out = data->LockAppend(kRate, kRate * 4);
  ASSERT_NE(out, nullptr);
  std::memcpy(out, image.data(), image.size());
  data->Unlock();
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
  EngineAuxStreamSample* aux = dynamic_cast<EngineAuxStreamSample*>(sample.Get());
  ASSERT_NE(aux, nullptr);
  AuxStreamer* streamer = aux->GetStreamer();
  ASSERT_NE(streamer, nullptr);
  struct Case {
    float seconds;
    bool seeks;
  };
  const Case cases[] = {{0.5f, true}, {std::nanf(""), true}, {-3.0f, true}, {-INFINITY, true},
                        {1e30f, false}, {INFINITY, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(streamer->SetPosition(c.seconds), c.seeks);
  }
}

// Frame i of a stream that is never silent on both sides at once, so
// silence in the output is no frame of it.
SInt16 LoudLeftAt(UInt32 i) { return SInt16(1 + int(i * 37u % 20000u)); }
SInt16 LoudRightAt(UInt32 i) { return SInt16(-1 - int(i * 53u % 20000u)); }

// A 16-bit stereo stream sound whose data comes in pieces of `piece` bytes
// (a piece may end inside a frame): every `stepsPerPiece` steps one more
// piece arrives, and the stream plays `extraSteps` steps past its data.
// The output's frames that are not silent are returned (the voice's fade-in
// over its first 64 frames dropped), with the count of silent ones after
// the last of them and between them.
struct StreamRun {
  std::vector<std::pair<SInt16, SInt16>> sounding;
  UInt32 silentAfterEnd = 0;
  UInt32 silentBetween = 0;  // silent frames between sounding ones
};

class EngineAuxStreamArrivalTest : public EngineAuxStreamTest {
 protected:
  StreamRun Play(UInt32 frames, UInt32 firstBytes, UInt32 piece, UInt32 stepsPerPiece, UInt32 extraSteps) {
    StreamRun run;
    OpenSystem();
    Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(
        new AppendableSoundData(kSoundFlag_Pcm | kSoundFlag_Stereo | kSoundFlag_Size16, kRate));
    std::vector<UInt8> image(frames * 4u);
    for (UInt32 i = 0; i < frames; ++i) {
      const SInt16 v[2] = {LoudLeftAt(i), LoudRightAt(i)};
      std::memcpy(&image[i * 4u], v, 4);
    }
    UPInt appended = 0;
    auto append = [&](UPInt bytes) {
      const UInt32 n = UInt32(image.size() - appended < bytes ? image.size() - appended : bytes);
      if (n == 0) return;
      UInt8* out = data->LockAppend(n / 4, n);
      EXPECT_NE(out, nullptr);
      if (!out) return;
      std::memcpy(out, &image[appended], n);
      data->Unlock();
      appended += n;
    };
    append(firstBytes);
    Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
    EXPECT_TRUE(sample);
    if (!sample) return run;
    Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
    EXPECT_TRUE(channel);
    if (!channel) return run;
    channel->Pause(false);
    UInt32 step = 0;
    UInt32 stepsAfterData = 0;
    while (stepsAfterData < extraSteps) {
      Step();
      if (++step % stepsPerPiece == 0) append(piece);
      if (appended == image.size()) ++stepsAfterData;
      EXPECT_TRUE(static_cast<EngineAuxStreamChannel*>(channel.Get())->CheckInvariants());
    }
    channel->Stop();
    channel.Clear();
    sample.Clear();
    const std::vector<SInt16> out = Finish();
    // The stream starts at the first frame mixed, fading in over 64.
    for (UPInt i = 2 * 64; i + 1 < out.size(); i += 2) {
      if (out[i] == 0 && out[i + 1] == 0) {
        ++run.silentAfterEnd;
      } else {
        run.sounding.emplace_back(out[i], out[i + 1]);
        run.silentBetween += run.silentAfterEnd;
        run.silentAfterEnd = 0;
      }
    }
    return run;
  }
  // The frames of the stream from 64 on, in order, and nothing else.
  static void ExpectTheStreamOnce(const StreamRun& run, UInt32 frames) {
    UInt32 mismatches = 0, firstMismatch = 0;
    for (UInt32 i = 0; i < run.sounding.size() && i + 64 < frames; ++i) {
      const UInt32 f = i + 64;
      if ((run.sounding[i].first != LoudLeftAt(f) || run.sounding[i].second != LoudRightAt(f)) && !mismatches++) {
        firstMismatch = f;
      }
    }
    EXPECT_EQ(mismatches, 0u) << "first differing frame " << firstMismatch;
    EXPECT_EQ(run.sounding.size() + 64, UPInt(frames)) << "frames that sounded";
  }
};

// Played past its last block, the stream's data plays once and then
// silence: no byte from beyond the data.
TEST_F(EngineAuxStreamArrivalTest, AStreamPlayedPastItsLastBlockEndsInSilence) {
  constexpr UInt32 kFrames = 29400;  // not a whole number of the engine's file blocks
  const StreamRun run = Play(kFrames, kFrames * 4, 0, 1, kFrames / kBlock + 20);
  ExpectTheStreamOnce(run, kFrames);
  EXPECT_EQ(run.silentBetween, 0u);
  EXPECT_GT(run.silentAfterEnd, 15u * kBlock);
}

// Data arriving slower than it plays: the engine's reader keeps catching
// up with it; the output is the stream's frames in order, with silence
// while it waits, and no byte it did not have.
TEST_F(EngineAuxStreamArrivalTest, AStreamArrivingSlowerThanItPlaysPlaysItsDataOnceInOrder) {
  constexpr UInt32 kFrames = 30000;
  // 2942 bytes (735.5 frames) every step: pieces end inside frames.
  const StreamRun run = Play(kFrames, 6000, 2942, 1, 20);
  ExpectTheStreamOnce(run, kFrames);
  EXPECT_GT(run.silentBetween, 0u) << "the stream never waited";
}

// The engine stream's sample format decides: 16-bit PCM makes a ring,
// 8-bit PCM and formats the renderer does not play make nothing and leave
// nothing behind.
TEST_F(EngineAuxStreamTest, OnlySixteenBitOrFloatStreamsGetARing) {
  struct Case {
    UInt32 format;
    bool plays;
  } cases[] = {
      {kSoundFlag_Pcm | kSoundFlag_Size16, true},
      {kSoundFlag_Pcm | kSoundFlag_Stereo | kSoundFlag_Size16, true},
      {kSoundFlag_Pcm | kSoundFlag_Size8, false},
      {0x400 | kSoundFlag_Size16, false},
      {kSoundFlag_Size16, false},
  };
  OpenSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(c.format, 22050));
    UInt8* out = data->LockAppend(100, 400);
    ASSERT_NE(out, nullptr);
    std::memset(out, 0x11, 400);
    data->Unlock();
    Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
    EXPECT_EQ(bool(sample), c.plays);
    // The ring sample and the engine stream under it.
    EXPECT_EQ(mRenderer->GetResourceCount(), c.plays ? 2u : 0u);
    if (sample) EXPECT_EQ(AuxSample(sample.Get())->GetRate(), 22050u);
    sample.Clear();
    EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
    EXPECT_TRUE(mRenderer->CheckInvariants());
  }
}

// A seek restarts the count of written bytes at the new place: the
// position is the seek's, the ring goes on from where it was written.
TEST_F(EngineAuxStreamTest, SeekingMovesThePositionAndRefillsAtTheWritePosition) {
  OpenSystem();
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(StereoImage(kRate * 4)));
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
  EngineAuxStreamSample* aux = AuxSample(sample.Get());
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
  channel->Pause(false);
  for (int i = 0; i < 5; ++i) Step();
  const UInt32 writeBefore = aux->GetWritePosition();
  channel->SetPosition(2.0f);
  EXPECT_EQ(streamer->mAt, UPInt(2 * kRate + 13230) * 4) << "one fill from the new place";
  EXPECT_EQ(aux->GetBytesWritten(), aux->GetFillSize());
  EXPECT_EQ(aux->GetWritePosition(), writeBefore + aux->GetFillSize());
  uint32_t cursor = 0;
  ASSERT_EQ(static_cast<EngineAuxStreamChannel*>(channel.Get())->GetChannel()->getPosition(&cursor, KREL_TIMEUNIT_PCMBYTES),
            KREL_OK);
  EXPECT_EQ(cursor, writeBefore);
  EXPECT_FLOAT_EQ(channel->GetPosition(), 2.0f);
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_NEAR(channel->GetPosition(), 2.0f + 10.0f * kBlock / kRate, 0.001f);
  // A streamer that cannot seek changes nothing.
  const float before = channel->GetPosition();
  const UInt32 written = aux->GetBytesWritten();
  channel->SetPosition(60.0f);
  EXPECT_FLOAT_EQ(channel->GetPosition(), before);
  EXPECT_EQ(aux->GetBytesWritten(), written);
  channel->Stop();
}

// An MP3 stream sound (made by lame; skipped without it), appended in
// pieces while it plays: after the voice's ramp the output is the engine's
// own decode of the same bytes, frame for frame.
TEST_F(EngineAuxStreamTest, AnMp3StreamSoundPlaysItsDecodeWithoutGaps) {
  if (std::system("command -v lame > /dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
  const std::vector<UInt8> bytes = MakeMp3(StereoImage(3 * kRate));
  ASSERT_FALSE(bytes.empty());
  OpenSystem();
  const std::vector<SInt16> reference = DecodeFromMemory(bytes);
  ASSERT_GT(reference.size(), UPInt(kRate));

  Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(
      new AppendableSoundData(kSoundFlag_Mp3 | kSoundFlag_Stereo | kSoundFlag_Size16, kRate));
  constexpr UPInt kPiece = 1000;
  UPInt appended = 0;
  auto append = [&](UPInt upTo) {
    while (appended < upTo && appended < bytes.size()) {
      const UInt32 n = UInt32(bytes.size() - appended < kPiece ? bytes.size() - appended : kPiece);
      UInt8* out = data->LockAppend(n / 4, n);
      ASSERT_NE(out, nullptr);
      std::memcpy(out, &bytes[appended], n);
      data->Unlock();
      appended += n;
    }
  };
  // More than the engine's two 16 KB file blocks come first: a block read
  // past the data so far would be taken whole.
  append(bytes.size() * 3 / 4);
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
  ASSERT_TRUE(sample);
  EXPECT_EQ(AuxSample(sample.Get())->GetChannels(), 2u);
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
  ASSERT_TRUE(channel);
  channel->Pause(false);
  const UInt32 frames = UInt32(reference.size() / 2);
  while (mFramesMixed < frames + 4 * kBlock) {
    Step();
    if (mFramesMixed > 2 * kBlock) append(bytes.size());
  }
  channel->Stop();
  channel.Clear();
  sample.Clear();
  const std::vector<SInt16> out = Finish();
  ASSERT_GE(out.size(), reference.size());
  constexpr UPInt kRamp = 64 * 2;
  UPInt mismatches = 0, firstMismatch = 0;
  for (UPInt i = kRamp; i < reference.size(); ++i) {
    if (out[i] != reference[i] && !mismatches++) firstMismatch = i / 2;
  }
  EXPECT_EQ(mismatches, 0u) << "first differing frame " << firstMismatch;
}

// The engine stream over stream data that arrives in pieces while it is
// read, each piece read to its end: the PCM equals the decode of the whole
// data, with nothing lost where a read stopped inside a frame and nothing
// from beyond the data.
TEST_F(EngineAuxStreamTest, AStreamReadAsItArrivesDecodesLikeTheWholeData) {
  const bool haveLame = std::system("command -v lame > /dev/null 2>&1") == 0;
  OpenSystem();
  struct Case {
    const char* name;
    UInt32 format;
    std::vector<UInt8> bytes;
    UPInt first, piece;  // bytes before the open, then per piece
  };
  std::vector<Case> cases;
  cases.push_back({"PCM, pieces ending inside frames", kSoundFlag_Pcm | kSoundFlag_Stereo | kSoundFlag_Size16,
                   StereoImage(kRate), 6000, 2942});
  if (haveLame) {
    cases.push_back({"MP3, pieces ending inside frames", kSoundFlag_Mp3 | kSoundFlag_Stereo | kSoundFlag_Size16,
                     MakeMp3(StereoImage(kRate)), 2000, 301});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    std::vector<SInt16> reference;
    if (c.format & kSoundFlag_Mp3) {
      reference = DecodeFromMemory(c.bytes);
    } else {
      reference.resize(c.bytes.size() / 2);
      std::memcpy(reference.data(), c.bytes.data(), c.bytes.size());
    }
    Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(c.format, kRate));
    UPInt appended = 0;
    auto append = [&](UPInt bytes) {
      const UInt32 n = UInt32(c.bytes.size() - appended < bytes ? c.bytes.size() - appended : bytes);
      UInt8* out = n ? data->LockAppend(n / 4, n) : nullptr;
      if (!out) return;
      std::memcpy(out, &c.bytes[appended], n);
      data->Unlock();
      appended += n;
    };
    append(c.first);
    EngineStreamedSample* streamer;
    {
      Mutex::Locker lock(&mRenderer->GetResourceLock());
      streamer = new EngineStreamedSample(mRenderer.Get(), data.Get());
    }
    ASSERT_TRUE(streamer->Open());
    std::vector<SInt16> decoded;
    UInt32 emptyReads = 0;
    for (;;) {
      SInt16 buffer[2048];
      const UInt32 got = streamer->GetPCMData(reinterpret_cast<UInt8*>(buffer), sizeof(buffer));
      EXPECT_EQ(got % 4, 0u) << "whole frames";
      decoded.insert(decoded.end(), buffer, buffer + got / 2);
      if (got > 0) continue;
      if (appended == c.bytes.size() && ++emptyReads > 2) break;
      append(c.piece);
    }
    streamer->Release();
    ASSERT_EQ(decoded.size(), reference.size());
    UPInt mismatches = 0, firstMismatch = 0;
    for (UPInt i = 0; i < reference.size(); ++i) {
      if (decoded[i] != reference[i] && !mismatches++) firstMismatch = i / 2;
    }
    EXPECT_EQ(mismatches, 0u) << "first differing frame " << firstMismatch;
  }
}

TEST_F(EngineAuxStreamTest, TheFileSeekCallbackRefusesPositionsPastTheData) {
  Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(kSoundFlag_Pcm | kSoundFlag_Size16, kRate));
  UInt8* out = data->LockAppend(50, 100);
  ASSERT_NE(out, nullptr);
  std::memset(out, 1, 100);
  data->Unlock();
  uint32_t size = 0;
  void* handle = nullptr;
  void* user = nullptr;
  ASSERT_EQ(EngineStreamedSample::FileOpen(reinterpret_cast<const char*>(data.Get()), 0, &size, &handle, &user), KREL_OK);
  EXPECT_EQ(user, data.Get());
  EXPECT_EQ(size, 0xFFFFFFFu);
  EXPECT_EQ(EngineStreamedSample::FileSeek(handle, 99, user), KREL_OK);
  EXPECT_EQ(EngineStreamedSample::FileSeek(handle, 100, user), KREL_ERR_FILE_CANNOT_SEEK);
  EXPECT_EQ(EngineStreamedSample::FileSeek(handle, 1000, user), KREL_ERR_FILE_CANNOT_SEEK);
  UInt8 buffer[8];
  uint32_t read = 7;
  EXPECT_EQ(EngineStreamedSample::FileRead(handle, buffer, sizeof(buffer), &read, user), KREL_OK);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(EngineStreamedSample::FileRead(handle, buffer, sizeof(buffer), &read, user), KREL_OK);
  EXPECT_EQ(read, 0u);
}

TEST_F(EngineAuxStreamTest, AnEmptyTableAsksForTheUsualInterval) {
  OpenSystem();
  EXPECT_FLOAT_EQ(mRenderer->UpdateAuxStreams(), EngineSoundRenderer::kUpdateIntervalSeconds);
}

// The owner lets go of the channel while it plays: the table's reference
// is the last, and Finalize's release drops it inside Stop.
TEST_F(EngineAuxStreamTest, ReleasingAChannelOnlyTheTableHoldsIsSafe) {
  OpenSystem();
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(StereoImage(kRate)));
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
  SoundRendererChannel* channel = mRenderer->PlaySample(sample.Get(), false);
  ASSERT_NE(channel, nullptr);
  channel->Release();
  EXPECT_EQ(mRenderer->GetAuxStreamChannelCount(), 1u);
  mRenderer->Finalize();
  EXPECT_EQ(mRenderer->GetAuxStreamChannelCount(), 0u);
  EXPECT_FALSE(sample->IsDataValid());
  EXPECT_TRUE(mRenderer->CheckInvariants());
}

// A threaded renderer refills from its own thread, which is joined when
// the last channel stops and at Finalize.
TEST_F(EngineAuxStreamTest, TheUpdateThreadRunsWhileStreamsPlayAndIsJoined) {
  OpenSystem(true);
  Ptr<ImageStreamer> streamer = Ptr<ImageStreamer>::Adopt(new ImageStreamer(StereoImage(kRate * 4)));
  Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromAuxStreamer(streamer.Get(), 2, kRate, false));
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), false));
  ASSERT_TRUE(channel);
  Ptr<KernelThread> thread = mRenderer->GetUpdateThread();
  ASSERT_TRUE(thread);
  EXPECT_FALSE(thread->IsFinished());
  EXPECT_FLOAT_EQ(mRenderer->Update(), EngineSoundRenderer::kUpdateIntervalSeconds);
  channel->Stop();
  EXPECT_FALSE(mRenderer->HasUpdateThread());
  EXPECT_TRUE(thread->IsFinished()) << "joined when the table empties";

  Ptr<SoundRendererChannel> again = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), false));
  ASSERT_TRUE(again);
  thread = mRenderer->GetUpdateThread();
  ASSERT_TRUE(thread);
  // A second past the written 0.3 s the thread finds the channel stalled
  // and refills the ring from its start.
  EngineAuxStreamSample* aux = AuxSample(sample.Get());
  const UInt32 firstFill = aux->GetBytesWritten();
  mClock.Advance(1000000);
  for (int i = 0; i < 3000 && aux->GetBytesWritten() == firstFill; ++i) {
    mRenderer->WakeUpdateThread();
    SleepMicroseconds(1000);
  }
  EXPECT_EQ(aux->GetBytesWritten(), firstFill + aux->GetFillSize());
  mRenderer->Finalize();
  EXPECT_FALSE(mRenderer->HasUpdateThread());
  EXPECT_TRUE(thread->IsFinished()) << "joined at Finalize";
}

}  // namespace
}  // namespace Ambrel
