// The sound renderer over the audio engine, on an engine system over the
// non-real-time NoSound output whose clock the test moves: what it asks
// the engine to make of each kind of sound data, the end it schedules,
// seek samples, loops, envelopes as sync points, and Finalize.
#include "sound/EngineSoundRenderer.h"

#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelreal.h"
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_sample_software.h"
#include "audio/src/krel_soundgroupi.h"
#include "tests/audio/support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace Ambrel {
namespace {

// Mono has no flag of its own: it is the absence of the stereo bit, which is also how PcmData
// tells the channel count.
constexpr UInt32 kPcm16Mono = kSoundFlag_Pcm | kSoundFlag_Size16;
constexpr UInt32 kPcm16Stereo = kSoundFlag_Pcm | kSoundFlag_Size16 | kSoundFlag_Stereo;

// Samples of `frames` frames (each channel value the low bits of frame ×
// 37 + channel), with a sample count of `count` (frames when ~0).
Ptr<SoundData> PcmData(UInt32 flags, UInt32 rate, UInt32 frames, UInt32 count = ~0u) {
  // The buffer is sized from `frames` and never from `count`, so a test can give data whose sample
  // count leaves out its seek samples, such as 22050 frames in the buffer with a count of 21050.
  const UInt32 channels = (flags & kSoundFlag_Stereo) ? 2 : 1;
  const UInt32 bytesPerValue = (flags & kSoundFlag_SizeMask) == kSoundFlag_Size16 ? 2 : 1;
  Ptr<SoundData> data = Ptr<SoundData>::Adopt(
      SoundData::Create(flags, rate, count == ~0u ? frames : count, frames * channels * bytesPerValue));
  UInt8* out = data->GetData();
  for (UInt32 i = 0; i < frames * channels; ++i) {
    // Neighbouring frames and the two channels get different values, so a shifted or swapped copy
    // shows up. In stereo, i = 5 is frame 2, channel 1, and gives 2 × 37 + 1 = 75.
    const UInt32 v = (i / channels) * 37u + i % channels;
    // 16-bit values are written low byte first; 8-bit data keeps only the low byte, so its pattern
    // wraps past 255.
    if (bytesPerValue == 2) {
      out[2 * i] = static_cast<UInt8>(v);
      out[2 * i + 1] = static_cast<UInt8>(v >> 8);
    } else {
      out[i] = static_cast<UInt8>(v);
    }
  }
  return data;
}

// The pointer that GetChannel returns is a 32-bit handle and no address, so it must go through
// validate before use and is never dereferenced itself. After a Stop there is no handle to
// resolve, so call this only on a channel that still has one.
Krel::ChannelI* EngineChannel(SoundRendererChannel* channel) {
  Krel::ChannelI* c = nullptr;
  const uint32_t handle =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(static_cast<EngineSoundChannel*>(channel)->GetChannel()));
  EXPECT_EQ(Krel::ChannelI::validate(handle, &c), KREL_OK);
  return c;
}

// Unlike a channel, a sound's public pointer is the engine object itself and only needs a cast
// back to the internal type.
Krel::SoundI* EngineSound(SoundSample* sample) {
  return reinterpret_cast<Krel::SoundI*>(static_cast<EngineSoundSample*>(sample)->GetSound());
}

// A renderer on a PlayingSystem at 24000 Hz.
class EngineSoundRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mPlaying.start(Krel::PlayingSystem::Options()), KREL_OK);
    mRenderer = Ptr<EngineSoundRenderer>::Adopt(EngineSoundRenderer::CreateEngineSoundRenderer());
    ASSERT_TRUE(mRenderer->Initialize(System(), true, false));
  }
  void TearDown() override {
    // The renderer gives up its engine objects and is dropped while the system still runs;
    // stopping the system first would leave it releasing sounds and channels of a system that is
    // gone. The invariants have to hold after Finalize whatever the test did before.
    mRenderer->Finalize();
    EXPECT_TRUE(mRenderer->CheckInvariants());
    mRenderer = nullptr;
    mPlaying.stop();
  }
  Krel::System* System() { return reinterpret_cast<Krel::System*>(mPlaying.system); }
  // Adopt takes over the reference the renderer hands out, so the sample goes when the Ptr does.
  // Where the renderer refuses the data the Ptr is null and tests false.
  Ptr<SoundSample> Sample(SoundDataBase* data) {
    return Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data));
  }
  Ptr<SoundRendererChannel> Play(SoundSample* sample, bool paused = true) {
    return Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample, paused));
  }
  // The clock counts frames of the output, 24000 to the second here, and arrives as two 32-bit
  // halves. Tests read it just before a call and compare differences, so its absolute value does
  // not matter.
  uint64_t Clock() {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(System()->getDSPClock(&high, &low), KREL_OK);
    return (static_cast<uint64_t>(high) << 32) | low;
  }
  // The group's list is circular and its head is no sound, so the walk starts behind the head and
  // ends on meeting it again; an empty list gives 0.
  int SoundCount() {
    int n = 0;
    Krel::LinkedListNode* head = &mPlaying.system->getMasterSoundGroup()->mSounds;
    for (Krel::LinkedListNode* node = head->next; node != head; node = node->next) ++n;
    return n;
  }

  // Declared before the renderer, so it is also destroyed after it.
  Krel::PlayingSystem mPlaying;
  Ptr<EngineSoundRenderer> mRenderer;
};

// Each layout goes in as 100 frames, so the expected size is 100 × channels × bytes per value: 400
// for 16-bit stereo, 100 for 8-bit mono.
TEST_F(EngineSoundRendererTest, PcmDataBecomesARawSoundOfItsLayout) {
  struct Case {
    UInt32 flags;
    UInt32 rate;
    int channels;
    KREL_SOUND_FORMAT format;
    UInt32 bytes;
  } cases[] = {
      {kPcm16Stereo, 44100, 2, KREL_SOUND_FORMAT_PCM16, 400},
      {kPcm16Mono, 22050, 1, KREL_SOUND_FORMAT_PCM16, 200},
      {kSoundFlag_Pcm | kSoundFlag_Size8 | kSoundFlag_Stereo, 11025, 2, KREL_SOUND_FORMAT_PCM8, 200},
      {kSoundFlag_Pcm | kSoundFlag_Size8, 5512, 1, KREL_SOUND_FORMAT_PCM8, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Ptr<SoundData> data = PcmData(c.flags, c.rate, 100);
    Ptr<SoundSample> sample = Sample(data.Get());
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->IsDataValid());
    Krel::SoundI* sound = EngineSound(sample.Get());
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_NONE;
    int channels = 0;
    ASSERT_EQ(sound->getFormat(nullptr, &format, &channels, nullptr), KREL_OK);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(sound->mDefaultFrequency, static_cast<float>(c.rate));
    // Data held in memory is loaded as soon as it is created, so the loaded and total byte counts
    // agree.
    EXPECT_EQ(sample->GetBytesTotal(), c.bytes);
    EXPECT_EQ(sample->GetBytesLoaded(), c.bytes);
    // The tolerance is one millisecond: 100 frames at 5512 Hz last 18.14 ms.
    EXPECT_NEAR(sample->GetDuration(), 100.0f / c.rate, 0.001f);
    // The engine copied the samples: the frame values read back.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The lock can hand back two parts; from offset 0 the data starts in the first, and that part
    // is what gets compared. The unlock needs the same four values back.
    ASSERT_EQ(reinterpret_cast<Krel::Sound*>(sound)->lock(0, c.bytes, &p1, &p2, &n1, &n2), KREL_OK);
    EXPECT_EQ(std::memcmp(p1, data->GetData(), n1), 0);
    reinterpret_cast<Krel::Sound*>(sound)->unlock(p1, p2, n1, n2);
    EXPECT_TRUE(mRenderer->CheckInvariants());
    // One and not a growing number: the sample of the pass before left the renderer's list when
    // its Ptr went out of scope.
    EXPECT_EQ(mRenderer->GetResourceCount(), 1u);
  }
  EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
}

TEST_F(EngineSoundRendererTest, FormatsTheEngineIsNotAskedFor) {
  // Taken before the refusals, so that the comparison at the end shows whether a refused request
  // left a sound behind in the engine.
  const int before = SoundCount();
  // The last entry is the 16-bit mono layout that the test above accepts, with the streamed bit
  // added: on plain SoundData that bit alone is enough for a refusal.
  for (UInt32 flags : {0x0u, 0x2u, 0x400u, 0x300u | 0x2u, kSoundFlag_Streamed | kPcm16Mono}) {
    SCOPED_TRACE(flags);
    Ptr<SoundData> data = PcmData(flags, 22050, 64);
    EXPECT_FALSE(Sample(data.Get()));
  }
  EXPECT_FALSE(mRenderer->CreateSampleFromData(nullptr));
  // Stream data plays through a ring of the streamed path.
  Ptr<AppendableSoundData> stream = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(kPcm16Mono, 22050));
  // The sample is a temporary and dies at the end of this statement, so it is not in the resource
  // count checked below.
  EXPECT_TRUE(Sample(stream.Get()));
  // Stream data whose flags claim a file is no file.
  Ptr<AppendableSoundData> fileLike =
      Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(kSoundFlag_File | kPcm16Mono, 22050));
  EXPECT_FALSE(Sample(fileLike.Get()));
  EXPECT_EQ(SoundCount(), before);
  EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
}

// A mono PCM16 WAV file of frames frames at rate in a new temporary folder.
std::string WriteWav(UInt32 frames, UInt32 rate) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/engine_sound_rendererXXXXXX";
  if (!mkdtemp(dir)) return std::string();
  const std::string path = std::string(dir) + "/tone.wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  // WAV fields are little-endian, so the bytes go out lowest first whatever the host's own order.
  auto put32 = [f](UInt32 v) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f); };
  auto put16 = [f](UInt32 v) { for (int i = 0; i < 2; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f); };
  std::fputs("RIFF", f);
  // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of header plus the data. With
  // 2205 frames that is 36 + 4410 = 4446.
  put32(36 + frames * 2);
  std::fputs("WAVEfmt ", f);
  // A 16-byte format chunk follows: PCM, one channel, the rate, then bytes per second, bytes per
  // frame and bits per value. The fields depend on each other, so a change to the channels or the
  // width has to change rate × 2 and the 2 after it too.
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  std::fputs("data", f);
  put32(frames * 2);
  // put16 keeps the low 16 bits, which gives the same pattern as PcmData's mono samples.
  for (UInt32 i = 0; i < frames; ++i) put16(i * 37u);
  std::fclose(f);
  return path;
}

TEST_F(EngineSoundRendererTest, FileDataOpensAsASampleOrAStream) {
  // 2205 frames at 22050 Hz last the 0.1 s that the durations below are checked against.
  const std::string path = WriteWav(2205, 22050);
  ASSERT_FALSE(path.empty());
  struct Case {
    bool streamed;
    KREL_MODE mode;
  } cases[] = {{false, KREL_MODE_EXACT_LENGTH | KREL_MODE_MIXER_VOICE}, {true, KREL_MODE_STREAM | KREL_MODE_MIXER_VOICE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streamed);
    Ptr<SoundFileData> data = Ptr<SoundFileData>::Adopt(SoundFileData::Create(path.c_str(), 22050, 2205, c.streamed));
    Ptr<SoundSample> sample = Sample(data.Get());
    ASSERT_TRUE(sample);
    const KREL_MODE mode = EngineSound(sample.Get())->mMode;
    EXPECT_EQ(mode & c.mode, c.mode);
    // The check before only asks for the wanted bits; this one also demands that the other is
    // absent, since a sound is either a stream or a sample of exact length.
    EXPECT_EQ(mode & (KREL_MODE_STREAM | KREL_MODE_EXACT_LENGTH), c.mode & (KREL_MODE_STREAM | KREL_MODE_EXACT_LENGTH));
    EXPECT_NEAR(sample->GetDuration(), 0.1f, 0.001f);
  }
  // By name, as a sample and as a stream; a missing file gives null and
  // leaves nothing listed.
  for (bool streamed : {false, true}) {
    Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromFile(path.c_str(), streamed));
    ASSERT_TRUE(sample);
    EXPECT_EQ((EngineSound(sample.Get())->mMode & KREL_MODE_STREAM) != 0, streamed);
  }
  // Both samples made by name died with their loop pass, so the list is empty before the missing
  // file is tried.
  EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
  EXPECT_FALSE(mRenderer->CreateSampleFromFile((path + ".missing").c_str(), false));
  EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
  // The file goes first, because rmdir removes only an empty folder.
  std::remove(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

TEST_F(EngineSoundRendererTest, TheEndIsScheduledAtTheOutputRate) {
  EXPECT_EQ(mRenderer->GetOutputRate(), 24000.0f);
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 44100);
  Ptr<SoundSample> sample = Sample(data.Get());
  ASSERT_TRUE(sample);
  // No update runs between this reading and the play, so the difference below is the scheduled
  // length and nothing else.
  const uint64_t clock = Clock();
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  ASSERT_TRUE(channel);
  // 44100 frames at 22050 Hz last 2 s, which is 48000 frames of the 24000 Hz output. Counting in
  // the sound's own frames would give 44100.
  EXPECT_EQ(EngineChannel(channel.Get())->endClock() - clock, 48000u);
  // Started paused; Pause(false) plays it.
  bool paused = false;
  EXPECT_EQ(EngineChannel(channel.Get())->getPaused(&paused), KREL_OK);
  EXPECT_TRUE(paused);
  channel->Pause(false);
  EXPECT_EQ(EngineChannel(channel.Get())->getPaused(&paused), KREL_OK);
  EXPECT_FALSE(paused);
  EXPECT_TRUE(channel->IsPlaying());
  // A caller asking for a playing channel gets one on the path without
  // seek samples too.
  Ptr<SoundRendererChannel> playing = Play(sample.Get(), false);
  ASSERT_TRUE(playing);
  EXPECT_EQ(EngineChannel(playing.Get())->getPaused(&paused), KREL_OK);
  EXPECT_FALSE(paused);
  // The sample and its two channels: channels are listed as resources as well.
  EXPECT_EQ(mRenderer->GetResourceCount(), 3u);
  EXPECT_FALSE(mRenderer->PlaySample(nullptr, true));
}

TEST_F(EngineSoundRendererTest, SeekSamplesAreSkippedAndHiddenFromThePosition) {
  Ptr<SoundData> data = PcmData(kPcm16Mono, 44100, 44100);
  // 1105 samples at 44100 Hz are 25.06 ms, which the sample keeps as 25 whole milliseconds.
  data->SetSeekSamples(1105);
  Ptr<SoundSample> sample = Sample(data.Get());
  ASSERT_TRUE(sample);
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  ASSERT_TRUE(channel);
  uint32_t frames = 0;
  ASSERT_EQ(EngineChannel(channel.Get())->getPosition(&frames, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(frames, 1105u);
  EXPECT_EQ(static_cast<EngineSoundSample*>(sample.Get())->GetSeekOffsetMs(), 25u);
  // The channel already stands at frame 1105, but the caller's time starts behind the seek
  // samples.
  EXPECT_FLOAT_EQ(channel->GetPosition(), 0.0f);
  // The offset is added on the way in and taken off on the way out: 0.5 s becomes 525 ms for the
  // engine and reads back as 0.5 s.
  channel->SetPosition(0.5f);
  ASSERT_EQ(EngineChannel(channel.Get())->getPosition(&frames, KREL_TIMEUNIT_MS), KREL_OK);
  // The engine keeps whole frames: a millisecond may be lost.
  EXPECT_NEAR(frames, 525u, 1u);
  EXPECT_NEAR(channel->GetPosition(), 0.5f, 0.0011f);
}

TEST_F(EngineSoundRendererTest, PositionsOfHostileSecondsAndRates) {
  Ptr<SoundData> data = PcmData(kPcm16Mono, 44100, 44100);
  data->SetSeekSamples(1105);
  Ptr<SoundSample> sample = Sample(data.Get());
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  ASSERT_TRUE(channel);
  // The rows share one channel and run in order: the last two expect 0.25 because the third row
  // left the channel there. Moving or adding a row changes what they should read.
  struct Case {
    float seconds;
    float position;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {-3.0f, 0.0f},
      {0.25f, 0.25f},
      // Past the end the engine keeps the position it had.
      {1e30f, 0.25f},
      {std::numeric_limits<float>::infinity(), 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    channel->SetPosition(c.seconds);
    EXPECT_NEAR(channel->GetPosition(), c.position, 0.0011f);
  }
  // Seek samples of data without a rate stand for no time.
  Ptr<SoundData> rateless = PcmData(kPcm16Mono, 0, 100);
  rateless->SetSeekSamples(1105);
  EngineSoundSample bare(nullptr, rateless.Get());
  // 1105 samples over a rate of 0 have no quotient, so the rate has to be checked before the
  // division.
  EXPECT_EQ(bare.GetSeekOffsetMs(), 0u);
  // This sample was built without the renderer and has no sound to play, so starting it gives null
  // and does not crash.
  EXPECT_FALSE(bare.Start(true));
}

TEST_F(EngineSoundRendererTest, LoopsSpanTheDataAndCountThePasses) {
  // Stands for the loop count the voice had before the call: a single pass sets the loop points
  // but leaves that count alone.
  constexpr int kOwn = -2;
  // Seek samples and count add up to the buffer's 22050 frames. loopStart and loopLength are in
  // frames of the data, endFrames in frames of the output. With a start of 0.25 s the loop begins
  // at 1000 + 5512 = 6512 and is 22050 - 6512 = 15538 long; one pass is 15538 × 24000 / 22050 =
  // 16912 output frames.
  struct Case {
    UInt32 seek;
    UInt32 count;
    SInt32 loops;
    float start;
    float end;
    UInt32 loopStart;
    UInt32 loopLength;
    int loopCount;
    UInt32 endFrames;
  } cases[] = {
      // The whole data once: loop points are inclusive, so the last looped
      // frame is the data's last.
      {0, 22050, 1, 0.0f, 0.0f, 0, 22050, kOwn, 24000},
      {0, 22050, 3, 0.0f, 0.0f, 0, 22050, 3, 72000},
      // Seek samples come first; the data's count follows them.
      {1000, 21050, 2, 0.0f, 0.0f, 1000, 21050, 2, 45823},
      // A start in seconds counts from the end of the seek samples, and the
      // loop still ends at the data's last frame.
      {1000, 21050, 1, 0.25f, 0.0f, 6512, 15538, kOwn, 16912},
      // An end in seconds within the sound.
      {0, 22050, 2, 0.1f, 0.3f, 2205, 4411, 2, 9600},
      // An end past the sound is the data's end.
      {0, 22050, 1, 0.0f, 5.0f, 0, 22050, kOwn, 24000},
  };
  for (const Case& c : cases) {
    // From 0.1 s to 0.3 s the loop covers frames 2205 to 6615 with both ends included, so 4411
    // frames, while the schedule counts 0.2 s a pass: two passes are 9600 output frames.
    SCOPED_TRACE(testing::Message() << c.seek << " " << c.loops << " " << c.start << " " << c.end);
    Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 22050, c.count);
    data->SetSeekSamples(c.seek);
    Ptr<SoundSample> sample = Sample(data.Get());
    ASSERT_TRUE(sample);
    Ptr<SoundRendererChannel> channel = Play(sample.Get());
    ASSERT_TRUE(channel);
    Krel::ChannelI* engine = EngineChannel(channel.Get());
    // Read before the Loop call, since the rows marked kOwn compare against it afterwards.
    const int ownCount = engine->mVoices[0]->mLoop.loopCount;
    const uint64_t clock = Clock();
    channel->Loop(c.loops, c.start, c.end);
    EXPECT_EQ(engine->mVoices[0]->mLoop.loopStart, c.loopStart);
    EXPECT_EQ(engine->mVoices[0]->mLoop.loopLength, c.loopLength);
    EXPECT_EQ(engine->mVoices[0]->mLoop.loopCount, c.loopCount == kOwn ? ownCount : c.loopCount);
    uint32_t position = 0;
    ASSERT_EQ(engine->getPosition(&position, KREL_TIMEUNIT_PCM), KREL_OK);
    // Loop also moves the channel: it stands at the loop's first frame, behind the seek samples,
    // before anything has played.
    EXPECT_EQ(position, c.loopStart);
    // One output frame either way is allowed for rounding between the two rates.
    EXPECT_NEAR(static_cast<double>(engine->endClock() - clock), c.endFrames, 1.0);
  }
}

TEST_F(EngineSoundRendererTest, APlayFromBeforeTheSeekSamplesReadsFromZero) {
  // An MP3's seek samples, and a play from 10 ms.
  Ptr<SoundData> data = PcmData(kPcm16Mono, 44100, 44100, 44100 - 1105);
  data->SetSeekSamples(1105);
  Ptr<SoundSample> sample = Sample(data.Get());
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  ASSERT_TRUE(channel);
  // The start counts from the end of the seek samples although 10 ms is less than their 25 ms:
  // frame 1105 + 441 = 1546, which reads back as 10 ms.
  channel->Loop(1, 0.01f, 0.0f);
  EXPECT_NEAR(channel->GetPosition(), 0.01f, 0.001f);
  channel->SetPosition(0.0f);
  EXPECT_FLOAT_EQ(channel->GetPosition(), 0.0f);
  // Positions inside the seek samples read 0.
  ASSERT_EQ(EngineChannel(channel.Get())->setPosition(5, KREL_TIMEUNIT_MS), KREL_OK);
  // 5 ms less the 25 ms offset is below zero; the position stops at 0 and neither goes negative
  // nor wraps.
  EXPECT_FLOAT_EQ(channel->GetPosition(), 0.0f);
  // Hostile loop arguments schedule within the clock's range.
  for (float v : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1.0f}) {
    const uint64_t clock = Clock();
    channel->Loop(2, v, v);
    // The bound is two passes of the whole second of data, 48000 output frames; the product,
    // 2116800000, still fits 32 bits. Since the difference is unsigned, an end scheduled before
    // the clock would wrap to a huge number and fail here too.
    EXPECT_LE(EngineChannel(channel.Get())->endClock() - clock, 2u * 44100u * 24000u / 44100u);
  }
  // Pass counts of zero and below have no stated result here; the calls only have to return and
  // leave the renderer's invariants intact for TearDown.
  channel->Loop(0, 1.0f, 2.0f);
  channel->Loop(-5, 1.0f, 2.0f);
}

int SyncPointCount(SoundSample* sample) {
  // Starts at -1 so that a failed call cannot pass for a sound without sync points.
  int n = -1;
  EXPECT_EQ(EngineSound(sample)->getNumSyncPoints(&n), KREL_OK);
  return n;
}

TEST_F(EngineSoundRendererTest, AnEnvelopeBecomesSyncPointsAddedOncePerSample) {
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 11025);
  Ptr<SoundSample> sample = Sample(data.Get());
  ASSERT_TRUE(sample);
  // Each point is a time in seconds, then the left and the right level. Between points the levels
  // go over in steps of 0.1 s, with a last, shorter step on the point itself: here at 100, 200 and
  // 250 ms.
  const SoundTransformPoint envelope[] = {{0.0f, 1.0f, 0.0f}, {0.25f, 0.0f, 1.0f}};
  // At 100 ms, 0.4 of the 0.25 s segment has passed, so left is 1 - 0.4 = 0.6 and right is 0.4.
  struct Step {
    UInt32 ms;
    float left;
    float right;
  } steps[] = {{100, 0.6f, 0.4f}, {200, 0.2f, 0.8f}, {250, 0.0f, 1.0f}};
  EngineSoundSample* engineSample = static_cast<EngineSoundSample*>(sample.Get());
  // The first play adds the points and the later ones must find them by their millisecond. Each
  // play has a new channel, so the steps are built again while the sound's points stay.
  for (int play = 0; play < 3; ++play) {
    SCOPED_TRACE(play);
    Ptr<SoundRendererChannel> channel = Play(sample.Get());
    ASSERT_TRUE(channel);
    channel->SetTransforms(envelope, 2);
    EngineSoundChannel* engine = static_cast<EngineSoundChannel*>(channel.Get());
    // The first point is set as soon as the envelope is given and takes no sync point, which is
    // why two points make three steps and not four.
    EXPECT_FLOAT_EQ(engine->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(engine->GetPan(), -1.0f);
    // A replay adds no points to the sound.
    EXPECT_EQ(SyncPointCount(sample.Get()), 3);
    EXPECT_EQ(engineSample->GetSyncPointCount(), 3u);
    EXPECT_EQ(engine->GetEnvelopeStepCount(), 3u);
    for (const Step& s : steps) {
      // Two lookups meet here: the sample finds the engine's point for a millisecond, and the
      // channel finds its own levels for that point. This lets channels with different envelopes
      // share the points of one sound.
      Krel::SyncPoint* point = engineSample->SyncPointAt(s.ms);
      ASSERT_NE(point, nullptr);
      const EnvelopeStep* step = engine->GetEnvelopeStep(point);
      ASSERT_NE(step, nullptr);
      EXPECT_NEAR(step->TimeSeconds, s.ms / 1000.0f, 1e-6f);
      EXPECT_NEAR(step->Left, s.left, 1e-5f);
      EXPECT_NEAR(step->Right, s.right, 1e-5f);
    }
    EXPECT_TRUE(engineSample->CheckInvariants());
  }
}

TEST_F(EngineSoundRendererTest, ReachedSyncPointsSetTheEnvelopesLevels) {
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 22050);
  Ptr<SoundSample> sample = Sample(data.Get());
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  ASSERT_TRUE(channel);
  const SoundTransformPoint envelope[] = {{0.0f, 1.0f, 0.0f}, {0.25f, 0.0f, 1.0f}};
  channel->SetTransforms(envelope, 2);
  EngineSoundChannel* engine = static_cast<EngineSoundChannel*>(channel.Get());
  channel->Pause(false);
  // The pans the channel goes through as it plays, in 10 ms updates.
  std::vector<float> pans = {engine->GetPan()};
  for (int i = 0; i < 50; ++i) {
    // 50 updates of 10 ms cover 500 ms, well past the last step at 250 ms, so every step has been
    // reached when the loop ends.
    ASSERT_EQ(mPlaying.update(10), KREL_OK);
    EXPECT_FLOAT_EQ(engine->GetVolume(), 0.5f);
    // Only changes are recorded, so the list holds the levels in the order they took effect and
    // does not depend on which update each one fell in.
    if (std::fabs(engine->GetPan() - pans.back()) > 1e-5f) pans.push_back(engine->GetPan());
  }
  const std::vector<float> expected = {-1.0f, -0.2f, 0.6f, 1.0f};
  // Fatal, because the loop below indexes both lists by the same i.
  ASSERT_EQ(pans.size(), expected.size());
  for (size_t i = 0; i < pans.size(); ++i) EXPECT_NEAR(pans[i], expected[i], 1e-5f);
}

TEST_F(EngineSoundRendererTest, EnvelopesOfOnePointNoLengthOrHostilePositions) {
  // 11025 frames at 22050 Hz last 0.5 s. That is the end steps are cut at: the envelope reaching
  // to 1e30 s keeps those at 100, 200, 300, 400 and 500 ms, hence its 5.
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 11025);
  Ptr<SoundSample> sample = Sample(data.Get());
  EngineSoundSample* engineSample = static_cast<EngineSoundSample*>(sample.Get());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<SoundTransformPoint> points;
    // Volume is the mean of the two levels and pan is right minus left: levels 0.2 and 0.6 give
    // volume 0.4 and pan 0.4. Both are the first point's, since nothing has played yet.
    float volume;
    float pan;
    // Steps the channel keeps. From -0.15 s to 0.25 s they fall at -0.05, 0.05, 0.15 and 0.25 s;
    // the first lies before the sound and is dropped, which leaves 3.
    UPInt steps;
  } cases[] = {
      {{{0.0f, 0.2f, 0.6f}}, 0.4f, 0.4f, 0},
      // The segment of no length is skipped; the next one starts at its end.
      {{{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.2f, 1.0f, 1.0f}}, 0.5f, -1.0f, 2},
      {{{0.1f, 1.0f, 1.0f}, {0.1f, 0.0f, 0.0f}}, 1.0f, 0.0f, 0},
      // Points past the sound's end are never reached and not added.
      {{{0.0f, 1.0f, 1.0f}, {1e30f, 0.0f, 0.0f}}, 1.0f, 0.0f, 5},
      // A segment from a position that is no number ends at its point.
      {{{nan, 1.0f, 1.0f}, {0.3f, 0.0f, 0.0f}, {nan, 1.0f, 0.0f}}, 1.0f, 0.0f, 1},
      {{{0.3f, 1.0f, 1.0f}, {0.1f, 0.0f, 0.0f}}, 1.0f, 0.0f, 1},
      // Steps before the sound's start are not added.
      {{{-0.15f, 1.0f, 1.0f}, {0.25f, 0.0f, 0.0f}}, 1.0f, 0.0f, 3},
      {{{-1e30f, 1.0f, 1.0f}, {0.25f, 0.0f, 0.0f}}, 1.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.size());
    // Every case plays the same sample on a new channel: sync points pile up on the sound from
    // case to case, but the step count belongs to the channel and starts from nothing.
    Ptr<SoundRendererChannel> channel = Play(sample.Get());
    ASSERT_TRUE(channel);
    channel->SetTransforms(c.points.data(), c.points.size());
    EngineSoundChannel* engine = static_cast<EngineSoundChannel*>(channel.Get());
    EXPECT_FLOAT_EQ(engine->GetVolume(), c.volume);
    EXPECT_FLOAT_EQ(engine->GetPan(), c.pan);
    EXPECT_EQ(engine->GetEnvelopeStepCount(), c.steps);
    EXPECT_TRUE(engineSample->CheckInvariants());
  }
  // Nothing happens on an empty envelope or a stopped channel.
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  channel->SetTransforms(nullptr, 0);
  EXPECT_EQ(static_cast<EngineSoundChannel*>(channel.Get())->GetEnvelopeStepCount(), 0u);
  channel->Stop();
  const SoundTransformPoint point = {0.0f, 0.0f, 0.0f};
  channel->SetTransforms(&point, 1);
  EXPECT_EQ(static_cast<EngineSoundChannel*>(channel.Get())->GetEnvelopeStepCount(), 0u);
}

TEST_F(EngineSoundRendererTest, FinalizeDropsEveryEngineObject) {
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 2205);
  Ptr<SoundSample> first = Sample(data.Get());
  Ptr<SoundSample> second = Sample(data.Get());
  Ptr<SoundRendererChannel> channel = Play(first.Get(), false);
  ASSERT_TRUE(channel);
  const SoundTransformPoint envelope[] = {{0.0f, 1.0f, 0.0f}, {0.05f, 0.0f, 1.0f}};
  channel->SetTransforms(envelope, 2);
  // Two samples and one channel. Both samples come from the same data, yet each has an engine
  // sound of its own, which is why the sound count falls by 2 below.
  EXPECT_EQ(mRenderer->GetResourceCount(), 3u);
  const int sounds = SoundCount();
  mRenderer->Finalize();
  EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
  EXPECT_TRUE(mRenderer->CheckInvariants());
  EXPECT_EQ(SoundCount(), sounds - 2);
  // The Ptrs keep the samples alive past Finalize; what is left are shells without a sound that
  // report no length and no bytes and cannot be played.
  for (SoundSample* sample : {first.Get(), second.Get()}) {
    EXPECT_FALSE(sample->IsDataValid());
    EXPECT_EQ(sample->GetDuration(), 0.0f);
    EXPECT_EQ(sample->GetBytesTotal(), 0u);
    EXPECT_FALSE(mRenderer->PlaySample(sample, true));
    EXPECT_TRUE(static_cast<EngineSoundSample*>(sample)->CheckInvariants());
  }
  // The released channel answers its defaults.
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_EQ(channel->GetPosition(), 0.0f);
  EXPECT_EQ(static_cast<EngineSoundChannel*>(channel.Get())->GetVolume(), 1.0f);
  EXPECT_EQ(static_cast<EngineSoundChannel*>(channel.Get())->GetPan(), 0.0f);
  // Calls on a released channel do nothing but return.
  channel->Loop(2, 0.0f, 0.0f);
  channel->SetPosition(1.0f);
  channel->Pause(true);
  channel->Stop();
  // Finalize may be called again, as TearDown does after this test as well.
  mRenderer->Finalize();
  EXPECT_EQ(mRenderer->GetResourceCount(), 0u);
  // SoundInfo makes a new sample on its next request.
  Ptr<SoundInfo> info = Ptr<SoundInfo>::Adopt(new SoundInfo(data.Get()));
  // Not adopted: the info keeps the reference and the test only borrows the pointer.
  SoundSample* made = info->GetSample(mRenderer.Get());
  ASSERT_TRUE(made);
  mRenderer->Finalize();
  // Read before the info is asked again, because the new sample then takes this one's place there.
  EXPECT_FALSE(made->IsDataValid());
  SoundSample* remade = info->GetSample(mRenderer.Get());
  ASSERT_TRUE(remade);
  EXPECT_TRUE(remade->IsDataValid());
}

TEST_F(EngineSoundRendererTest, AStoppedChannelAnswersDefaults) {
  // 2205 frames at 22050 Hz last 100 ms, so the wait at the end of this test, at most 20 updates
  // of 20 ms, is four times what the sound needs.
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 2205);
  Ptr<SoundSample> sample = Sample(data.Get());
  Ptr<SoundRendererChannel> channel = Play(sample.Get(), false);
  ASSERT_TRUE(channel);
  EngineSoundChannel* engine = static_cast<EngineSoundChannel*>(channel.Get());
  channel->SetVolume(0.25f);
  channel->SetPan(0.5f);
  EXPECT_FLOAT_EQ(engine->GetVolume(), 0.25f);
  EXPECT_FLOAT_EQ(engine->GetPan(), 0.5f);
  channel->Stop();
  EXPECT_EQ(engine->GetChannel(), nullptr);
  EXPECT_FALSE(channel->IsPlaying());
  // Volume and pan go back to 1 and 0 and do not keep the 0.25 and 0.5 set before, because the
  // engine channel that held them is gone.
  EXPECT_EQ(engine->GetVolume(), 1.0f);
  EXPECT_EQ(engine->GetPan(), 0.0f);
  EXPECT_EQ(channel->GetPosition(), 0.0f);
  // The sound keeps playing on new channels.
  Ptr<SoundRendererChannel> again = Play(sample.Get(), false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->IsPlaying());
  // A channel that plays to its end stops at the scheduled end.
  for (int i = 0; i < 20 && again->IsPlaying(); ++i) ASSERT_EQ(mPlaying.update(20), KREL_OK);
  EXPECT_FALSE(again->IsPlaying());
}

TEST_F(EngineSoundRendererTest, MasterVolumeMuteAndUpdate) {
  EXPECT_FLOAT_EQ(mRenderer->GetMasterVolume(), 1.0f);
  EXPECT_EQ(mRenderer->SetMasterVolume(0.25f), KREL_OK);
  EXPECT_FLOAT_EQ(mRenderer->GetMasterVolume(), 0.25f);
  // The master volume is the volume of the engine's master group, and mute is a flag of the same
  // group beside it.
  EXPECT_FLOAT_EQ(mPlaying.master().mVolume, 0.25f);
  EXPECT_EQ(mRenderer->Mute(true), KREL_OK);
  EXPECT_TRUE(mPlaying.master().mMute);
  EXPECT_EQ(mRenderer->Mute(false), KREL_OK);
  EXPECT_FALSE(mPlaying.master().mMute);
  EXPECT_FLOAT_EQ(mRenderer->Update(), EngineSoundRenderer::kUpdateIntervalSeconds);
  // Starts at a value other than the expected one, so the 0 below must have been written by
  // GetCaps.
  UInt32 caps = 7;
  EXPECT_TRUE(mRenderer->GetCaps(&caps));
  EXPECT_EQ(caps, 0u);
  EXPECT_FALSE(mRenderer->GetCaps(nullptr));
  EXPECT_EQ(mRenderer->GetEngineSystem(), System());
}

// No fixture here, since that would bring a running system. After a refused Initialize, getters
// answer defaults, setters return an error and requests for samples give null.
TEST(EngineSoundRendererUninitialized, WorksWithoutASystem) {
  Ptr<EngineSoundRenderer> renderer = Ptr<EngineSoundRenderer>::Adopt(EngineSoundRenderer::CreateEngineSoundRenderer());
  EXPECT_FALSE(renderer->Initialize(nullptr, true, false));
  EXPECT_EQ(renderer->GetOutputRate(), 0.0f);
  EXPECT_FLOAT_EQ(renderer->GetMasterVolume(), 1.0f);
  EXPECT_NE(renderer->SetMasterVolume(0.5f), KREL_OK);
  EXPECT_NE(renderer->Mute(true), KREL_OK);
  // Update still returns its interval, so a caller that waits for that long between calls keeps
  // its pace.
  EXPECT_FLOAT_EQ(renderer->Update(), EngineSoundRenderer::kUpdateIntervalSeconds);
  Ptr<SoundData> data = PcmData(kPcm16Mono, 22050, 100);
  EXPECT_FALSE(renderer->CreateSampleFromData(data.Get()));
  EXPECT_FALSE(renderer->CreateSampleFromFile("/nonexistent.wav", false));
  EXPECT_EQ(renderer->GetResourceCount(), 0u);
  EXPECT_TRUE(renderer->CheckInvariants());
}

TEST_F(EngineSoundRendererTest, ALongEnvelopeStopsAtTheSamplesSyncPointBound) {
  // 1000 seconds at 100 Hz: 10001 steps of 0.1 s.
  Ptr<SoundData> data = PcmData(kSoundFlag_Pcm | kSoundFlag_Size8, 100, 100000);
  Ptr<SoundSample> sample = Sample(data.Get());
  ASSERT_TRUE(sample);
  Ptr<SoundRendererChannel> channel = Play(sample.Get());
  ASSERT_TRUE(channel);
  // The steps fill up in order of time: 4096 of them at 0.1 s reach 409.6 s, and the rest of the
  // envelope is dropped.
  const SoundTransformPoint envelope[] = {{0.0f, 1.0f, 0.0f}, {1000.0f, 0.0f, 1.0f}};
  channel->SetTransforms(envelope, 2);
  // The sample's own list, the engine's sound and the channel's steps must all stop at the same
  // number; a step without a sync point could never be reached.
  EXPECT_EQ(static_cast<EngineSoundSample*>(sample.Get())->GetSyncPointCount(), 4096u);
  EXPECT_EQ(SyncPointCount(sample.Get()), 4096);
  EXPECT_EQ(static_cast<EngineSoundChannel*>(channel.Get())->GetEnvelopeStepCount(), 4096u);
}

// The exit status of `command -v` is 0 when the shell finds the tool; what it prints is thrown
// away.
bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened gives an empty result, which the caller has to check for by size.
std::vector<UInt8> ReadBytes(const std::string& path) {
  std::vector<UInt8> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  // An int and not a byte, so that a 0xFF in the file is not taken for the end.
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<UInt8>(c));
  std::fclose(f);
  return bytes;
}

// An MP3 as a movie embeds it: its bytes with the encoder's latency as seek
// samples, played through the renderer on the non-real-time WAV writer at
// the MP3's rate, comes out as the engine's MPEG decode of the same bytes
// from the seek samples on, for the data's sample count.
TEST(EngineSoundRendererMp3, AnEmbeddedMp3PlaysItsDecodeAfterTheSeekSamples) {
  // The MP3 is made on the spot by these two programs, so without them there is nothing to compare
  // and the test is skipped.
  if (!HaveTool("sox") || !HaveTool("lame")) GTEST_SKIP() << "sox or lame is not installed";
  constexpr int kRate = 44100;
  constexpr UInt32 kFrames = 22050;      // the tone's length
  constexpr UInt32 kLatency = 576 + 529;  // the encoder's delay and the decoder's
  constexpr uint32_t kBlock = 1024;
  char dir[] = "/tmp/engine_sound_mp3XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string wav = std::string(dir) + "/tone.wav", mp3 = std::string(dir) + "/tone.mp3";
  const std::string mix = std::string(dir) + "/mix.wav";
  // 0.5 s at 44100 Hz are the 22050 frames of kFrames. Left and right get different tones, so
  // swapped channels would show, and dither is off to keep the input free of random noise.
  ASSERT_EQ(std::system(("sox -D -R -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.5 sine 440 sine 1250 vol 0.6").c_str()), 0);
  ASSERT_EQ(std::system(("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'").c_str()), 0);
  const std::vector<UInt8> image = ReadBytes(mp3);
  // 0.5 s at 128 kbit/s come to about 8000 bytes; a read that failed or came out far too short
  // stops here.
  ASSERT_GT(image.size(), 4000u);

  // Shared by both runs: open() creates a new system into it, so the one before has to be released
  // first.
  Krel::SystemI* system = nullptr;
  auto open = [&](const std::string& out) {
    ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
    // The cast on the next line holds only once this output is chosen, and all of these settings
    // come before init.
    ASSERT_EQ(system->setOutput(5), KREL_OK);
    ASSERT_EQ(static_cast<Krel::OutputWavWriterNRT*>(system->output())->setFileName(out.c_str()), KREL_OK);
    // The mix runs at the MP3's own rate, so no resampling comes between and the output can be
    // compared value by value.
    ASSERT_EQ(system->setSoftwareFormat(kRate, KREL_SOUND_FORMAT_PCM16, 8), KREL_OK);
    ASSERT_EQ(system->setDSPBufferSize(kBlock, 4), KREL_OK);
    system->mSoftwareVoices = 32;
    ASSERT_EQ(system->init(64, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  };

  // The reference: the same bytes decoded to PCM at creation.
  open(std::string(dir) + "/unused.wav");
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  // The first argument of createSound is here a pointer to bytes in memory, so their number has to
  // be given along.
  info.length = static_cast<uint32_t>(image.size());
  Krel::SoundI* decodedSound = nullptr;
  ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(image.data()), 0xA000840, &info, &decodedSound), KREL_OK);
  Krel::SampleSoftware* decoded = static_cast<Krel::SampleSoftware*>(decodedSound->asSample());
  ASSERT_NE(decoded, nullptr);
  const int16_t* pcmData = static_cast<const int16_t*>(decoded->mData);
  // Copied out because mData belongs to the sound, which is released on the next line. Two bytes
  // make one value, and the two channels alternate.
  const std::vector<int16_t> pcm(pcmData, pcmData + decoded->mLengthBytes / 2);
  ASSERT_EQ(decodedSound->release(1), KREL_OK);
  ASSERT_EQ(system->release(), KREL_OK);
  // The comparison below reads up to this index: 2 × (1105 + 22050) = 46310 values.
  ASSERT_GE(pcm.size(), 2u * (kLatency + kFrames));

  open(mix);
  std::vector<int16_t> played;
  {
    // The block ends before the system is released, so the renderer and all it made are gone by
    // then.
    Ptr<EngineSoundRenderer> renderer = Ptr<EngineSoundRenderer>::Adopt(EngineSoundRenderer::CreateEngineSoundRenderer());
    ASSERT_TRUE(renderer->Initialize(reinterpret_cast<Krel::System*>(system), true, false));
    // The sample count is the tone's 22050 frames, without the latency, and the buffer size is
    // that of the MP3 bytes: for compressed data the length cannot be worked out from the size.
    Ptr<SoundData> data = Ptr<SoundData>::Adopt(SoundData::Create(kSoundFlag_Mp3 | kSoundFlag_Size16 | kSoundFlag_Stereo,
                                                                  kRate, kFrames, image.size()));
    std::memcpy(data->GetData(), image.data(), image.size());
    data->SetSeekSamples(kLatency);
    Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(renderer->CreateSampleFromData(data.Get()));
    ASSERT_TRUE(sample);
    // The sound stays compressed and is decoded as it plays, unlike the reference, which was
    // decoded when it was created.
    EXPECT_EQ(EngineSound(sample.Get())->mFormat, KREL_SOUND_FORMAT_MPEG);
    Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(renderer->PlaySample(sample.Get(), true));
    ASSERT_TRUE(channel);
    channel->Pause(false);
    // 22050 / 1024 is 21, and 4 more make 25 updates; at 1024 frames each that is 25600 frames,
    // enough for the tone and for the silent tail checked below.
    for (uint32_t i = 0; i < kFrames / kBlock + 4; ++i) renderer->Update();
    EXPECT_FALSE(channel->IsPlaying());
    channel = nullptr;
    sample = nullptr;
    renderer->Finalize();
  }
  // The mix is read back only after the release, when nothing writes to the file any more.
  ASSERT_EQ(system->release(), KREL_OK);
  played = Krel::wavWriterSamples(mix);
  // At least one block must follow the tone, 2 × 23074 = 46148 values in all, or the check for
  // silence would have nothing to look at.
  ASSERT_GE(played.size(), 2u * (kFrames + kBlock));
  // Past the voice's ramp-in every frame is the decode's, from the seek
  // samples on; silence follows the data's end.
  const size_t ramp = 2u * Krel::DSPConnectionI::kRampFrames;
  // Differences are counted and checked once, so a mismatch gives one failure with its extent and
  // not one for every value.
  size_t differ = 0;
  // Indices run over interleaved values, so frame numbers are doubled: value 0 of the mix lines up
  // with value 2210 of the decode, the left channel of frame 1105.
  for (size_t i = ramp; i < 2u * kFrames; ++i) differ += played[i] != pcm[2u * kLatency + i];
  EXPECT_EQ(differ, 0u);
  size_t loud = 0;
  // The decode goes on past the data's sample count, so sound in this tail would mean that the
  // scheduled end was not kept.
  for (size_t i = 2u * kFrames; i < played.size(); ++i) loud += played[i] != 0;
  EXPECT_EQ(loud, 0u);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
}  // namespace Ambrel
