// Start records played in sprites and stream sounds kept in step with
// their timelines, through a recording renderer.
#include "movie/display/SoundPlayback.h"

#include "movie/display/Sprite.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/SoundDef.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

using Ambrel::Test::RecordingChannel;
using Ambrel::Test::RecordingSample;

constexpr uint32_t kDefineSound = 14;
constexpr uint32_t kStartSound = 15;

// DefineSound 5: 8-bit mono raw at 44100 Hz, 16 samples.
Bytes SoundTag() {
  SwfWriter body;
  // The bit fields for format, rate, sample size and channels take 4 + 2 + 1 + 1 bits, exactly one
  // byte, so the sample count after them starts on a byte boundary. An 8-bit mono sample is one
  // byte, hence 16 data bytes for a count of 16; 0x80 is the middle level of unsigned samples,
  // which makes the sound silent.
  body.U16(5).Bits(3, 4).Bits(3, 2).Bits(0, 1).Bits(0, 1).U32(16).Fill(0x80, 16);
  return SwfWriter().Tag(kDefineSound, body).GetBytes();
}

// soundInfo begins with a flag byte, and the fields its bits announce have to follow in the order
// the format fixes: in point, out point, loop count, envelope. A single byte of 0 is a complete
// record.
Bytes StartTag(const SwfWriter& soundInfo) {
  return SwfWriter().Tag(kStartSound, SwfWriter().U16(5).Raw(soundInfo.GetBytes())).GetBytes();
}

class SoundPlaybackTest : public ::testing::Test {
 protected:
  // The audio state goes into the loader before a test loads its movie. The arguments after the
  // renderer are the sync tolerance in seconds, the number of frames between sync checks and the
  // mode.
  void SetUp() override {
    mRenderer = Ptr<FakeSoundRenderer>::Adopt(new FakeSoundRenderer);
    mAudio = Ptr<AudioState>::Adopt(new AudioState(mRenderer.Get(), 0.1f, 15, AudioState::kSync_CatchUp));
    ASSERT_TRUE(mFixture.GetLoader()->SetState(kStateId_Audio, mAudio.Get()));
  }
  // Plays a movie of these frames (the sound defined before them) and
  // runs its first frame.
  void Play(const std::vector<Bytes>& frames) {
    ASSERT_TRUE(mFixture.LoadAndPlay(MovieFile(frames, 0x1800, SoundTag())));
    mFixture.Start();
  }
  // Channels are numbered in the order the renderer made them. An index past the end gives null,
  // and the pointer is borrowed: it adds no reference.
  RecordingChannel* Channel(size_t i) const { return i < mRenderer->Channels.size() ? mRenderer->Channels[i].Get() : nullptr; }

  Ptr<FakeSoundRenderer> mRenderer;
  Ptr<AudioState> mAudio;
  CheckedMovieFixture mFixture;
};

TEST_F(SoundPlaybackTest, StartSoundHandsTheChannelItsEnvelopeAndLoops) {
  struct Case {
    const char* name;
    SwfWriter info;
    std::vector<SoundTransformPoint> transforms;
    SInt32 loopCount;  // -1: Loop not called
    float loopStart;
    float loopEnd;
  };
  // Envelope positions are 44 kHz samples in whole milliseconds: 44100
  // gives 1.002 s; levels in whole percent of 32768.
  std::vector<Case> cases;
  cases.push_back({"plain", SwfWriter().U8(0), {}, -1, -1.0f, -1.0f});
  // Two points of position, left level and right level. 44100 / 44 is 1002.27, cut to 1002 ms;
  // 16384 is exactly 50 percent of 32768; 10000 is 30.5 percent, cut to 30, so the level becomes
  // 0.3.
  cases.push_back({"envelope", SwfWriter().U8(0x08).U8(2).U32(0).U16(32768).U16(0).U32(44100).U16(16384).U16(10000),
                   {{0.0f, 1.0f, 0.0f}, {1.002f, 0.5f, 0.3f}}, -1, -1.0f, -1.0f});
  // An in point without a loop count loops once from it.
  cases.push_back({"in point", SwfWriter().U8(0x01).U32(22050), {}, 1, 0.5f, 0.0f});
  // Bits 0x02 and 0x04 announce the out point and, after it, the loop count. In and out points
  // count 44100 to the second, not 44 to the millisecond: 44100 ends this loop at 1.0 s, and 22050
  // above starts one at 0.5 s. A point that is absent is passed on as 0.
  cases.push_back({"loops and out point", SwfWriter().U8(0x06).U32(44100).U16(3), {}, 3, 0.0f, 1.0f});
  for (const Case& c : cases) {
    // Without this, Channel(0) would still be the channel of the case before.
    mRenderer->Channels.clear();
    CheckedMovieFixture movie;
    ASSERT_TRUE(movie.GetLoader()->SetState(kStateId_Audio, mAudio.Get()));
    ASSERT_TRUE(movie.LoadAndPlay(MovieFile({StartTag(c.info)}, 0x1800, SoundTag())));
    movie.Start();
    RecordingChannel* channel = Channel(0);
    ASSERT_NE(channel, nullptr) << c.name;
    EXPECT_EQ(mRenderer->Channels.size(), 1u) << c.name;
    EXPECT_FALSE(channel->Paused) << c.name;
    EXPECT_FLOAT_EQ(channel->Volume, 1.0f) << c.name;
    ASSERT_EQ(channel->Transforms.size(), c.transforms.size()) << c.name;
    for (size_t i = 0; i < c.transforms.size(); ++i) {
      EXPECT_FLOAT_EQ(channel->Transforms[i].TimeSeconds, c.transforms[i].TimeSeconds) << c.name;
      EXPECT_FLOAT_EQ(channel->Transforms[i].LeftLevel, c.transforms[i].LeftLevel) << c.name;
      EXPECT_FLOAT_EQ(channel->Transforms[i].RightLevel, c.transforms[i].RightLevel) << c.name;
    }
    EXPECT_EQ(channel->LoopCount, c.loopCount) << c.name;
    if (c.loopCount >= 0) {
      EXPECT_FLOAT_EQ(channel->LoopStart, c.loopStart) << c.name;
      EXPECT_FLOAT_EQ(channel->LoopEnd, c.loopEnd) << c.name;
    }
    EXPECT_EQ(movie.GetRoot()->GetActiveSoundCount(), 1u) << c.name;
  }
}

// Flag 0x10 means: start only if this sound is not already playing. Frame 0 holds a plain start
// followed by such a start, which adds no channel. Frame 1 repeats it, and clearing Playing before
// the step is what lets it through.
TEST_F(SoundPlaybackTest, NoMultipleWaitsForThePlayingInstance) {
  Play({Concat({StartTag(SwfWriter().U8(0)), StartTag(SwfWriter().U8(0x10))}), StartTag(SwfWriter().U8(0x10))});
  EXPECT_EQ(mRenderer->Channels.size(), 1u);
  // Once the first instance has ended the no-multiple start plays.
  Channel(0)->Playing = false;
  mFixture.Step();
  EXPECT_EQ(mRenderer->Channels.size(), 2u);
}

// Plain starts overlap, so two in one frame give two channels. The 0x20 record names the sound to
// stop and starts nothing; the count stays 2 because the renderer's list keeps stopped channels.
TEST_F(SoundPlaybackTest, StopFlagStopsEveryInstanceAndStartsNone) {
  Play({Concat({StartTag(SwfWriter().U8(0)), StartTag(SwfWriter().U8(0))}), StartTag(SwfWriter().U8(0x20))});
  ASSERT_EQ(mRenderer->Channels.size(), 2u);
  mFixture.Step();
  EXPECT_EQ(mRenderer->Channels.size(), 2u);
  EXPECT_TRUE(Channel(0)->Stopped);
  EXPECT_TRUE(Channel(1)->Stopped);
  EXPECT_EQ(mFixture.GetRoot()->GetActiveSoundCount(), 0u);
}

TEST_F(SoundPlaybackTest, ARendererWithoutChannelsPlaysNothing) {
  mRenderer->MakeChannels = false;
  Play({StartTag(SwfWriter().U8(0))});
  EXPECT_EQ(mFixture.GetRoot()->GetActiveSoundCount(), 0u);
}

TEST_F(SoundPlaybackTest, ButtonSoundsPlayTheirStateRecord) {
  ASSERT_TRUE(mFixture.LoadAndPlay(MovieFile({Bytes()}, 0x1800, SoundTag())));
  mFixture.Start();
  Ptr<ButtonSoundDef> sounds = Ptr<ButtonSoundDef>::Adopt(new ButtonSoundDef);
  ASSERT_TRUE(mFixture.GetDef()->GetContent()->GetResourceHandle(5, &sounds->GetRecordForReading(2)->Sound));
  // Indexes -1 and 4 lie just outside a button's records 0 to 3. The movie's one frame is empty,
  // so a channel can come from these calls alone.
  sounds->PlaySound(mFixture.GetRoot(), -1);
  sounds->PlaySound(mFixture.GetRoot(), 1);  // no sound in that record
  sounds->PlaySound(mFixture.GetRoot(), 4);
  EXPECT_EQ(mRenderer->Channels.size(), 0u);
  sounds->PlaySound(mFixture.GetRoot(), 2);
  EXPECT_EQ(mRenderer->Channels.size(), 1u);
}

TEST_F(SoundPlaybackTest, ExternalSoundsOutsideTheMoviesFolderOrMissingPlayNothing) {
  // DefineExternalSound 11 names a file above the movie, 12 a missing one.
  auto external = [](UInt32 id, const char* file) {
    SwfWriter body;
    body.U16(id).U16(2).U16(0).U16(0).U32(44100).U32(1000).U32(0).StringWithLength("first").StringWithLength(file);
    return SwfWriter().Tag(1006, body).GetBytes();
  };
  auto start = [](UInt32 id) { return SwfWriter().Tag(kStartSound, SwfWriter().U16(id).U8(0)).GetBytes(); };
  Ambrel::RecordingLog log;
  ASSERT_TRUE(mFixture.LoadAndPlay(
      MovieFile({Concat({start(11), start(12)})}, 0x1800, Concat({external(11, "../up.mp3"), external(12, "gone.mp3")})),
      &log));
  mFixture.Start();
  EXPECT_EQ(mRenderer->Channels.size(), 0u);
  int refused = 0, failed = 0;
  for (const std::string& text : log.Texts) {
    // Each comparison adds 0 or 1, so the totals also catch a message logged twice.
    refused += text.find("'../up.mp3'") != std::string::npos && text.find("refused") != std::string::npos;
    failed += text == "Failed to load sound 'gone.mp3'";
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(failed, 1);
}

TEST_F(SoundPlaybackTest, ExternalSoundsOfOneFileShareOneResource) {
  Ambrel::Test::TempDir dir("vyx_sounds");
  ASSERT_TRUE(dir.IsValid());
  auto write = [&dir](const std::string& name, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the movie is loaded.
    std::ofstream(dir.GetPath() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  };
  auto external = [](UInt32 id) {
    SwfWriter body;
    body.U16(id).U16(2).U16(0).U16(0).U32(44100).U32(1000).U32(0).StringWithLength("").StringWithLength("s.mp3");
    return SwfWriter().Tag(1006, body).GetBytes();
  };
  auto start = [](UInt32 id) { return SwfWriter().Tag(kStartSound, SwfWriter().U16(id).U8(0)).GetBytes(); };
  write("s.mp3", {0xFF, 0xFB, 0x90, 0x64});
  // The movie is saved beside the sound because a relative file name is resolved against the
  // movie's folder: s.mp3 has to come out as the full path checked below.
  write("m.swf", MovieFile({Concat({start(11), start(12)})}, 0x1800, Concat({external(11), external(12)})));
  ASSERT_TRUE(mFixture.LoadFileAndPlay((dir.GetPath() + "/m.swf").c_str()));
  mFixture.Start();
  ASSERT_EQ(mRenderer->Channels.size(), 2u);
  EXPECT_EQ(mRenderer->SamplesMade, 1u);
  EXPECT_EQ(mRenderer->PlayedSamples[0], mRenderer->PlayedSamples[1]);
  const SoundFileData* data =
      static_cast<const SoundFileData*>(static_cast<RecordingSample*>(mRenderer->PlayedSamples[0])->pData.Get());
  EXPECT_EQ(std::string(data->GetFileName()), dir.GetPath() + "/s.mp3");
  EXPECT_EQ(data->GetFormat(), UInt32(kSoundFlag_File));
}

// Stream sync at 24 fps, tolerance 0.1 s, checked every 15 frames.
class StreamSyncTest : public SoundPlaybackTest {
 protected:
  // The base goes first, since it puts the audio state into the loader used here. The movie is
  // loaded but not started: the tests pass frame numbers to ProcessStreamSound themselves.
  void SetUp() override {
    SoundPlaybackTest::SetUp();
    ASSERT_TRUE(mFixture.LoadAndPlay(MovieFile({Bytes()})));
    mStream = Ptr<StreamSoundDef>::Adopt(new StreamSoundDef);
    Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(0x102, 22050));
    mStream->SetSoundInfo(new SoundInfo(data.Get()));
    mStream->FirstFrame = 0;
    mStream->EndFrame = 100;
  }
  // Starts the stream at frame 0 and puts its channel ahead of frame 15
  // by aheadSeconds (negative: behind).
  RecordingChannel* StartAhead(float aheadSeconds) {
    // This first call makes the channel and sets its position once. Writing Position directly is
    // not counted in PositionSets, so a later correction can be told from this setup. For 0.2 the
    // channel stands at 15 / 24 + 0.2 = 0.825 s.
    EXPECT_TRUE(ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 0, mFixture.GetRoot()));
    RecordingChannel* channel = Channel(0);
    if (channel) channel->Position = 15.0f / 24.0f + aheadSeconds;
    return channel;
  }
  Ptr<StreamSoundDef> mStream;
};

TEST_F(StreamSyncTest, CatchUpForcesTheFramesTheSoundIsAhead) {
  RecordingChannel* channel = StartAhead(0.2f);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->PositionSets, 1u);
  EXPECT_FALSE(channel->Paused);
  // 0.2 s x 24 = 4.8 frames: 4, plus 1.
  ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 15, mFixture.GetRoot());
  EXPECT_EQ(mFixture.GetMovie()->GetForcedFrames(), 5u);
  EXPECT_EQ(channel->PositionSets, 1u);
  // A count already running is left as it is.
  mFixture.GetMovie()->SetForcedFrames(2);
  ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 30, mFixture.GetRoot());
  EXPECT_EQ(mFixture.GetMovie()->GetForcedFrames(), 2u);
}

TEST_F(StreamSyncTest, SyncMovesTheSoundOnlyOnCheckFramesAndBeyondTheTolerance) {
  struct Case {
    const char* name;
    UInt32 mode;
    float ahead;
    UInt32 frame;
    bool moved;
  };
  const Case cases[] = {
      {"move mode, ahead", AudioState::kSync_MoveSound, 0.2f, 15, true},
      {"catch-up mode, behind", AudioState::kSync_CatchUp, -0.2f, 15, true},
      {"move mode, behind", AudioState::kSync_MoveSound, -0.2f, 15, true},
      {"within the tolerance", AudioState::kSync_MoveSound, 0.05f, 15, false},
      {"not a check frame", AudioState::kSync_MoveSound, 0.2f, 16, false},
      {"sync off", AudioState::kSync_Off, 0.2f, 15, false},
  };
  for (const Case& c : cases) {
    mRenderer->Channels.clear();
    // The sprite lets go of the last case's stream channel, so StartAhead makes a new one at index
    // 0. The new mode goes to the movie and not to the loader, because the movie already exists.
    mFixture.GetRoot()->SetStreamSound(nullptr);
    mAudio = Ptr<AudioState>::Adopt(new AudioState(mRenderer.Get(), 0.1f, 15, c.mode));
    ASSERT_TRUE(mFixture.GetMovie()->SetState(kStateId_Audio, mAudio.Get()));
    RecordingChannel* channel = StartAhead(c.ahead);
    ASSERT_NE(channel, nullptr) << c.name;
    const float expected = float(c.frame) / 24.0f;
    ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), c.frame, mFixture.GetRoot());
    EXPECT_EQ(channel->PositionSets, c.moved ? 2u : 1u) << c.name;
    if (c.moved) EXPECT_NEAR(channel->Position, expected, 1e-5f) << c.name;
    EXPECT_EQ(mFixture.GetMovie()->GetForcedFrames(), 0u) << c.name;
  }
}

// Both ends of the range count as inside. Outside it the call still returns true; false is the
// answer when a channel was needed and the renderer made none, as in the last line.
TEST_F(StreamSyncTest, OutsideItsFramesTheStreamStops) {
  mStream->FirstFrame = 2;
  mStream->EndFrame = 4;
  EXPECT_TRUE(ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 1, mFixture.GetRoot()));
  EXPECT_EQ(mRenderer->Channels.size(), 0u);
  EXPECT_TRUE(ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 3, mFixture.GetRoot()));
  ASSERT_EQ(mRenderer->Channels.size(), 1u);
  // The position counts from the stream's first frame: frame 3 is one frame after frame 2.
  EXPECT_NEAR(Channel(0)->Position, 1.0f / 24.0f, 1e-6f);
  // The end frame holds the last block: it plays on through it.
  EXPECT_TRUE(ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 4, mFixture.GetRoot()));
  EXPECT_FALSE(Channel(0)->Stopped);
  EXPECT_EQ(mRenderer->Channels.size(), 1u);
  EXPECT_TRUE(ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 5, mFixture.GetRoot()));
  EXPECT_TRUE(Channel(0)->Stopped);
  mRenderer->MakeChannels = false;
  EXPECT_FALSE(ProcessStreamSound(mStream.Get(), mFixture.GetMovie(), 3, mFixture.GetRoot()));
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
