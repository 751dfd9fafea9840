// flash.media's Sound and SoundChannel over a recording sound renderer:
// what a play asks of the renderer's channel, volume and pan through the
// root sprite, stops that reach the timeline's instances of a symbol,
// loads of files (names that may not be opened among them), completion,
// and how long a played Sound lives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/as3/lib/flash_media/MediaFixture.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::IntValue;
using Test::MediaFixture;
using Test::NumberValue;
using Test::Trail;

class SoundObjectTest : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    if (!PlaySounds()) GTEST_SKIP() << "the movie was not built (no haxe)";
  }
};

// The loop that a play asks for: Loop(count, start seconds, 0), or none.
TEST_F(SoundObjectTest, PlayStartsOneUnpausedChannelAndAsksForItsLoop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double Start;
    SInt32 Loops;
    SInt32 LoopCount;  // -1: Loop not called
    float LoopStart;
  } cases[] = {
      {0, 0, 1, 0.0f},     {0, 3, 3, 0.0f},           {0, -1, -1, -1.0f}, {250, -1, -1, 0.25f},
      {250, 0, 1, 0.25f},  {nan, 0, 1, 0.0f},         {1e300, 1, 1, 2147483.647f},
      {-1e300, 1, 1, -2147483.648f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Start << " " << c.Loops);
    const CountedValue sound = Make("ClickSound");
    const UPInt before = mRenderer->Channels.size();
    const CountedValue channel = Call(sound, "play", {NumberValue(c.Start), IntValue(c.Loops)});
    EXPECT_NE(SoundChannel::FromValue(channel), nullptr);
    ASSERT_EQ(mRenderer->Channels.size(), before + 1);
    Ambrel::Test::RecordingChannel* played = LastChannel();
    EXPECT_FALSE(played->Paused);
    EXPECT_EQ(played->LoopCount, c.LoopCount);
    if (c.LoopCount >= 0) {
      EXPECT_FLOAT_EQ(played->LoopStart, c.LoopStart);
      EXPECT_FLOAT_EQ(played->LoopEnd, 0.0f);
    }
    EXPECT_FLOAT_EQ(played->Volume, 1.0f);
    EXPECT_FLOAT_EQ(played->Pan, 0.0f);
    // The sample is made from the movie's sound data.
    EXPECT_EQ(static_cast<Ambrel::Test::RecordingSample*>(mRenderer->PlayedSamples.back())->pData.Get(),
              ClickSoundData());
    Call(sound, "close");
  }
}

TEST_F(SoundObjectTest, TransformsReachTheChannelAsPercents) {
  const CountedValue sound = Make("ClickSound");
  const CountedValue channel =
      Call(sound, "play", {NumberValue(0), IntValue(0), Make("flash.media.SoundTransform", {NumberValue(0.5), NumberValue(-0.25)})});
  Ambrel::Test::RecordingChannel* played = LastChannel();
  ASSERT_NE(played, nullptr);
  EXPECT_FLOAT_EQ(played->Volume, 0.5f);
  EXPECT_FLOAT_EQ(played->Pan, -0.25f);
  const CountedValue transform = Read(channel, "soundTransform");
  EXPECT_DOUBLE_EQ(NumberOf(Read(transform, "volume")), 0.5);
  EXPECT_DOUBLE_EQ(NumberOf(Read(transform, "pan")), -0.25);

  // Percents are whole: 0.333 is 33.
  Write(channel, "soundTransform", Make("flash.media.SoundTransform", {NumberValue(0.333), NumberValue(1)}));
  EXPECT_FLOAT_EQ(played->Volume, 0.33f);
  EXPECT_FLOAT_EQ(played->Pan, 1.0f);
  // Numbers that no int holds neither crash nor wrap.
  Write(channel, "soundTransform",
        Make("flash.media.SoundTransform", {NumberValue(std::numeric_limits<double>::quiet_NaN()), NumberValue(1e300)}));
  EXPECT_FLOAT_EQ(played->Volume, 0.0f);
  EXPECT_FLOAT_EQ(played->Pan, 21474836.47f);
}

// The timeline's instances of the symbol play with no owner, in the root
// clip and in a child sprite; a sound of another symbol keeps playing.
TEST_F(SoundObjectTest, StoppingASoundOfASymbolStopsTheTimelinesInstancesOfIt) {
  Vyx::Sprite* root = RootClip();
  ASSERT_NE(root, nullptr);
  const CountedValue child = Make("flash.display.Sprite");
  Call(ObjectValue(GetBoundScriptObject(root)), "addChild", {child});
  Vyx::DisplayObjectBase* childObject = mpRoot->GetLibrary()->PeekDisplayObject(GetScriptObject(child));
  ASSERT_TRUE(childObject && childObject->IsSprite());
  Vyx::Sprite* childSprite = static_cast<Vyx::Sprite*>(childObject);

  Ptr<Ambrel::Test::RecordingChannel> inRoot = Ptr<Ambrel::Test::RecordingChannel>::Adopt(
      new Ambrel::Test::RecordingChannel);
  Ptr<Ambrel::Test::RecordingChannel> inChild = Ptr<Ambrel::Test::RecordingChannel>::Adopt(
      new Ambrel::Test::RecordingChannel);
  Ptr<Ambrel::Test::RecordingChannel> other = Ptr<Ambrel::Test::RecordingChannel>::Adopt(
      new Ambrel::Test::RecordingChannel);
  root->AttachActiveSound(inRoot.Get(), nullptr, ClickSoundResource());
  childSprite->AttachActiveSound(inChild.Get(), nullptr, ClickSoundResource());
  root->AttachActiveSound(other.Get(), nullptr, nullptr);

  const CountedValue channel = Call(Make("ClickSound"), "play");
  Call(channel, "stop");
  EXPECT_TRUE(inRoot->Stopped);
  EXPECT_TRUE(inChild->Stopped);
  EXPECT_TRUE(LastChannel()->Stopped);
  EXPECT_FALSE(other->Stopped);
}

// A Sound made without a symbol stops only what it played.
TEST_F(SoundObjectTest, StoppingALoadedSoundStopsOnlyItsOwnChannels) {
  const CountedValue first = Make("flash.media.Sound", {Request("a.mp3")});
  const CountedValue second = Make("flash.media.Sound", {Request("b.mp3")});
  Call(first, "play");
  Ambrel::Test::RecordingChannel* firstChannel = LastChannel();
  Call(second, "play");
  Ambrel::Test::RecordingChannel* secondChannel = LastChannel();
  ASSERT_NE(firstChannel, secondChannel);
  Call(first, "close");
  EXPECT_TRUE(firstChannel->Stopped);
  EXPECT_FALSE(secondChannel->Stopped);
}

TEST_F(SoundObjectTest, AFailedLoadKeepsTheSymbolsSample) {
  mRenderer->FailFiles = true;
  const CountedValue sound = Make("ClickSound");
  ListenToLoads(sound);
  Call(sound, "load", {Request("missing.mp3")});
  EXPECT_EQ(Trail().Calls, (std::vector<std::string>{"open", "ioError"}));
  EXPECT_EQ(TextOf(Read(Trail().Events[1], "text")), "soundIOError");
  Call(sound, "play");
  ASSERT_FALSE(mRenderer->PlayedSamples.empty());
  EXPECT_EQ(static_cast<Ambrel::Test::RecordingSample*>(mRenderer->PlayedSamples.back())->pData.Get(),
            ClickSoundData());
}

TEST_F(SoundObjectTest, ALoadedFileReplacesTheSymbolAndReportsItsSize) {
  mRenderer->FileDuration = 1.5f;
  mRenderer->FileBytes = 4180;
  const CountedValue sound = Make("ClickSound");
  ListenToLoads(sound);
  Call(sound, "load", {Request("sub/tone.mp3")});
  EXPECT_EQ(Trail().Calls, (std::vector<std::string>{"open", "complete"}));
  EXPECT_EQ(mRenderer->FilePaths, std::vector<std::string>{"sub/tone.mp3"});
  EXPECT_EQ(TextOf(Read(sound, "url")), "sub/tone.mp3");
  EXPECT_DOUBLE_EQ(NumberOf(Read(sound, "length")), 1500.0);
  EXPECT_DOUBLE_EQ(NumberOf(Read(sound, "bytesTotal")), 4180.0);
  EXPECT_DOUBLE_EQ(NumberOf(Read(sound, "bytesLoaded")), 4180.0);
  Call(sound, "play");
  EXPECT_EQ(static_cast<Ambrel::Test::RecordingSample*>(mRenderer->PlayedSamples.back())->pData.Get(), nullptr);
}

// The context's bufferTime decides, and is kept for the next load without
// one; its constructor ignores its argument, so bufferTime stays 1000.
TEST_F(SoundObjectTest, ALoaderContextChoosesStreamingAndIsKept) {
  const CountedValue sound = Make("flash.media.Sound");
  Call(sound, "load", {Request("a.mp3")});
  const CountedValue context = Make("flash.media.SoundLoaderContext", {NumberValue(0)});
  EXPECT_DOUBLE_EQ(NumberOf(Read(context, "bufferTime")), 1000.0);
  Call(sound, "load", {Request("b.mp3"), context});
  Call(sound, "load", {Request("c.mp3")});
  Write(context, "bufferTime", NumberValue(0));
  Call(sound, "load", {Request("d.mp3"), context});
  EXPECT_EQ(mRenderer->FileStreamed, (std::vector<bool>{false, true, true, false}));
}

// Names are opened only inside the movie's folder.
TEST_F(SoundObjectTest, NamesThatLeaveTheMoviesFolderGiveAnIoErrorWithoutAFile) {
  const char* const names[] = {"/etc/passwd",        "../secret.mp3",     "a/../../b.mp3",  "http://127.0.0.1/x.mp3",
                               "file:///tmp/x.mp3", "C:\\sounds\\x.mp3", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Trail() = AS3::Test::ListenerTrail();
    const CountedValue sound = Make("flash.media.Sound");
    ListenToLoads(sound);
    Call(sound, "load", {Request(name)});
    EXPECT_EQ(Trail().Calls, (std::vector<std::string>{"open", "ioError"}));
  }
  EXPECT_TRUE(mRenderer->FilePaths.empty());
}

TEST_F(SoundObjectTest, AFinishedChannelSendsSoundCompleteOnce) {
  const CountedValue sound = Make("ClickSound");
  const CountedValue channel = Call(sound, "play");
  ListenToCompletion(channel);
  mpMovie->Advance(0.1f, 0, false);
  EXPECT_TRUE(Trail().Calls.empty());
  LastChannel()->Playing = false;
  mpMovie->Advance(0.1f, 0, false);
  mpMovie->Advance(0.1f, 0, false);
  EXPECT_EQ(Trail().Calls, std::vector<std::string>{"soundComplete"});
  ASSERT_EQ(Trail().Events.size(), 1u);
  EXPECT_EQ(GetScriptObject(Read(Trail().Events[0], "target")), GetScriptObject(channel));
  // A stopped channel completes nothing.
  const CountedValue second = Call(sound, "play");
  ListenToCompletion(second);
  Call(second, "stop");
  mpMovie->Advance(0.1f, 0, false);
  EXPECT_EQ(Trail().Calls.size(), 1u);
}

// A Sound the script dropped lives while its channel plays (its
// completion needs it), and goes once that channel has finished.
TEST_F(SoundObjectTest, ADroppedSoundLivesUntilItsChannelHasFinished) {
  WeakProxyRef proxy;
  {
    const CountedValue sound = Make("ClickSound");
    proxy = WeakProxyRef::Adopt(GetScriptObject(sound)->GetWeakProxy());
    Call(sound, "play");
  }
  mpRoot->ForceCollectGarbage(2);
  EXPECT_NE(proxy->pTarget, nullptr);
  LastChannel()->Playing = false;
  mpMovie->Advance(0.1f, 0, false);
  mpRoot->ForceCollectGarbage(2);
  EXPECT_EQ(proxy->pTarget, nullptr);

  // One that played nothing goes at once.
  {
    const CountedValue sound = Make("flash.media.Sound");
    proxy = WeakProxyRef::Adopt(GetScriptObject(sound)->GetWeakProxy());
    Call(sound, "play");
  }
  mpRoot->ForceCollectGarbage(2);
  EXPECT_EQ(proxy->pTarget, nullptr);
}

// When the definition its class came from goes away, a Sound's channels
// stop and the root sprite keeps no link to it: it neither completes nor
// plays again through the root.
TEST_F(SoundObjectTest, ASoundOfADefinitionThatGoesAwayStopsAndLetsGo) {
  const CountedValue sound = Make("ClickSound");
  const CountedValue channel = Call(sound, "play");
  ListenToCompletion(channel);
  Ambrel::Test::RecordingChannel* played = LastChannel();
  RootClip()->RemoveSoundObjectsOf(mDef.Get());
  EXPECT_TRUE(played->Stopped);
  EXPECT_EQ(RootClip()->GetActiveSoundCount(), 0u);
  mpMovie->Advance(0.1f, 0, false);
  EXPECT_TRUE(Trail().Calls.empty());
  const UPInt before = mRenderer->Channels.size();
  Call(sound, "play");
  EXPECT_EQ(mRenderer->Channels.size(), before);
}

TEST_F(SoundObjectTest, AfterCloseTheSoundIsEmptyAndPlaysAnIdleChannel) {
  mRenderer->FileBytes = 10;
  mRenderer->FileDuration = 1.0f;
  const CountedValue sound = Make("flash.media.Sound", {Request("a.mp3")});
  EXPECT_DOUBLE_EQ(NumberOf(Read(sound, "bytesTotal")), 10.0);
  Call(sound, "close");
  Call(sound, "close");
  EXPECT_DOUBLE_EQ(NumberOf(Read(sound, "bytesTotal")), 0.0);
  EXPECT_DOUBLE_EQ(NumberOf(Read(sound, "length")), 0.0);
  const UPInt before = mRenderer->Channels.size();
  const CountedValue channel = Call(sound, "play");
  EXPECT_NE(SoundChannel::FromValue(channel), nullptr);
  EXPECT_EQ(mRenderer->Channels.size(), before);
  EXPECT_DOUBLE_EQ(NumberOf(Read(channel, "position")), 0.0);
}

TEST_F(SoundObjectTest, PositionIsTheChannelsInMilliseconds) {
  const CountedValue channel = Call(Make("ClickSound"), "play");
  LastChannel()->Position = 0.25f;
  EXPECT_DOUBLE_EQ(NumberOf(Read(channel, "position")), 250.0);
}

// Without an audio state nothing is loaded, dispatched or played.
class SilentMovieTest : public MediaFixture {};

TEST_F(SilentMovieTest, WithoutAnAudioStateNothingLoadsOrPlays) {
  if (!PlaySounds(false)) GTEST_SKIP() << "the movie was not built (no haxe)";
  const CountedValue sound = Make("ClickSound");
  ListenToLoads(sound);
  Call(sound, "load", {Request("a.mp3")});
  EXPECT_TRUE(Trail().Calls.empty());
  const CountedValue channel = Call(sound, "play");
  EXPECT_NE(SoundChannel::FromValue(channel), nullptr);
  EXPECT_DOUBLE_EQ(NumberOf(Read(channel, "position")), 0.0);
  EXPECT_TRUE(mRenderer->Channels.empty());
  EXPECT_TRUE(mRenderer->FilePaths.empty());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
