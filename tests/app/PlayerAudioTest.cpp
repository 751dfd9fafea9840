// The player's audio engine: which output the sound options choose, the
// engine's memory in its own heap, the clocked output on the movie clock,
// and failures that leave the sound off with one log line.
#include "app/linux/PlayerAudio.h"

#include "app/linux/LinuxView.h"
#include "audio/linux/src/krel_output_clocked.h"
#include "audio/src/krel.h"
#include "audio/src/krel_systemi.h"
#include "kernel/Heap.h"
#include "kernel/TickTimer.h"
#include "tests/app/PlayerRun.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

using Test::TempDir;

// The standard and sound options parsed from words; false when refused.
bool ParseWords(Platform::Args* args, const std::vector<std::string>& words) {
  UPInt count = 0;
  const Platform::ArgDesc* descs = PlayerAudio::GetArgDescs(&count);
  if (!args->AddStandardDescs() || !args->AddDescs(descs, count)) return false;
  std::vector<const char*> argv = {"vyxplayer"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return args->Parse(int(argv.size()), argv.data());
}

// Sets an environment variable for the scope, restoring the old value.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : mName(name) {
    const char* old = std::getenv(name);
    mHad = old != nullptr;
    if (old) mOld = old;
    setenv(name, value, 1);
  }
  ~EnvScope() {
    if (mHad)
      setenv(mName, mOld.c_str(), 1);
    else
      unsetenv(mName);
  }

 private:
  const char* mName;
  bool mHad = false;
  std::string mOld;
};

TEST(PlayerAudio, OptionsThatDoNotFitTogetherAreRefused) {
  struct Case {
    std::vector<std::string> words;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"--NoAudio"}, nullptr},
      {{"--Headless", "--AudioOut", "a.wav"}, nullptr},
      {{"--AudioOut", "a.wav"}, "Option --AudioOut needs --Headless"},
      {{"--Headless", "--NoAudio", "--AudioOut", "a.wav"}, "Options --AudioOut and --NoAudio exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    Platform::Args args;
    ASSERT_TRUE(ParseWords(&args, c.words));
    const char* message = PlayerAudio::CheckArgs(args);
    if (c.message)
      EXPECT_STREQ(message, c.message);
    else
      EXPECT_EQ(message, nullptr);
  }
}

TEST(PlayerAudio, TheOptionsChooseTheOutput) {
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* sdlDriver;
    int output;
    size_t logLines;
  };
  const std::string file = dir.PathOf("out.wav");
  const Case cases[] = {
      {"headless: clocked, dropped", {"--Headless"}, nullptr, PlayerAudio::kOutputClocked, 0},
      {"headless into a file", {"--Headless", "--AudioOut", file}, nullptr, PlayerAudio::kOutputClocked, 0},
      {"windowed on a device", {}, "dummy", PlayerAudio::kOutputDevice, 0},
      {"windowed without a device", {}, "no-such-driver", PlayerAudio::kOutputNoSound, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvScope driver("SDL_AUDIODRIVER", c.sdlDriver ? c.sdlDriver : "dummy");
    Platform::Args args;
    ASSERT_TRUE(ParseWords(&args, c.words));
    RecordingLog log;
    PlayerAudio audio;
    ASSERT_TRUE(audio.Open(args, &log));
    EXPECT_EQ(audio.GetOutputType(), c.output);
    EXPECT_EQ(log.Texts.size(), c.logLines);
    ASSERT_NE(audio.GetSystem(), nullptr);
    EXPECT_TRUE(audio.CheckInvariants());
    auto* system = reinterpret_cast<Krel::SystemI*>(audio.GetSystem());
    EXPECT_TRUE(system->isInitialised());
    if (c.output == PlayerAudio::kOutputClocked)
      EXPECT_EQ(static_cast<Krel::OutputClocked*>(system->output())->writesFile(), c.words.size() > 1);
    audio.Close();
    EXPECT_EQ(audio.GetSystem(), nullptr);
    EXPECT_TRUE(audio.CheckInvariants());
  }
}

TEST(PlayerAudio, TheEngineAllocatesFromItsOwnHeapUnderGlobal) {
  Platform::Args args;
  ASSERT_TRUE(ParseWords(&args, {"--Headless"}));
  RecordingLog log;
  PlayerAudio audio;
  ASSERT_TRUE(audio.Open(args, &log));
  Heap* heap = audio.GetHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->GetParent(), Memory::GetGlobalHeap());
  EXPECT_GT(heap->GetFootprint(), 0u);
  // The engine's memory set-up is taken while its system exists.
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0), KREL_ERR_ALREADY_INITIALIZED);
  // A second engine in the same process is refused, the first kept.
  PlayerAudio second;
  EXPECT_FALSE(second.Open(args, &log));
  EXPECT_EQ(log.Texts.size(), 1u);
  EXPECT_NE(audio.GetSystem(), nullptr);
  audio.Close();
  // Closed, the engine's memory is its own again: the test main's heap
  // check finds nothing left in the released heap.
  EXPECT_EQ(Krel_Memory_Setup(nullptr, 0, nullptr, nullptr, nullptr, 0), KREL_OK);
}

TEST(PlayerAudio, HeadlessTheMovieClockPacesTheFile) {
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  const std::string file = dir.PathOf("clock.wav");
  VirtualClock clock(1000000);
  TickTimer::SetTickSource(&clock);
  {
    Platform::Args args;
    ASSERT_TRUE(ParseWords(&args, {"--Headless", "--AudioOut", file}));
    RecordingLog log;
    PlayerAudio audio;
    ASSERT_TRUE(audio.Open(args, &log));
    auto* system = reinterpret_cast<Krel::SystemI*>(audio.GetSystem());
    for (int frame = 0; frame < 6; ++frame) {
      clock.Advance(33333);
      ASSERT_EQ(system->update(), KREL_OK);
    }
    audio.Close();
  }
  TickTimer::SetTickSource(nullptr);
  const std::string wav = ReadText(file);
  // 6 frames of 800 stereo 16-bit samples after the 68-byte header.
  ASSERT_EQ(wav.size(), 68u + 6 * 800 * 4);
  EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
  const auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
           uint32_t(uint8_t(wav[at + 3])) << 24;
  };
  EXPECT_EQ(le32(24), 24000u);
  EXPECT_EQ(le32(64), 6u * 800 * 4);
}

TEST(PlayerAudio, AFileThatCannotBeWrittenLeavesTheSoundOffWithOneLine) {
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  const std::string file = dir.PathOf("no/such/folder/out.wav");
  Platform::Args args;
  ASSERT_TRUE(ParseWords(&args, {"--Headless", "--AudioOut", file}));
  RecordingLog log;
  PlayerAudio audio;
  EXPECT_FALSE(audio.Open(args, &log));
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_NE(log.Texts[0].find(file), std::string::npos) << log.Texts[0];
  EXPECT_EQ(audio.GetSystem(), nullptr);
  EXPECT_EQ(audio.GetHeap(), nullptr);
  EXPECT_TRUE(audio.CheckInvariants());
  // Nothing was kept: the engine opens again.
  Platform::Args plain;
  ASSERT_TRUE(ParseWords(&plain, {"--Headless"}));
  EXPECT_TRUE(audio.Open(plain, &log));
}

#if defined(VYX_PLAYER_PATH)

std::string BundledMovie() {
  const std::string player = VYX_PLAYER_PATH;
  return player.substr(0, player.rfind('/') + 1) + "resources/Corvellan.swf";
}

// The bundled game loops a 0.3 s tune of four 75 ms notes (A4, C5, E5, C5)
// from its first frame on.
TEST(PlayerAudio, HeadlessTheBundledGamesLoopGoesIntoTheFileOnTheVirtualClock) {
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  if (ReadText(BundledMovie()).empty()) GTEST_SKIP() << "the bundled movie was not built (no haxe)";
  const RunResult r = App::RunPlayer(VYX_PLAYER_PATH, dir,
                                     {"--Headless", "--Frames", "90", "--AudioOut", "out.wav", BundledMovie()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::vector<int16_t> left, right;
  ASSERT_TRUE(ReadStereo16(ReadText(dir.PathOf("out.wav")), &left, &right));
  // 89 advances of 33333 us after the first frame: 71199.3 frames at 24 kHz.
  ASSERT_EQ(left.size(), 71199u);
  EXPECT_EQ(left, right) << "a centred mono sound";
  // From 0.5 s on: the tune's level and its notes' crossings, 2 x 536.4 Hz
  // on average over every whole loop.
  const size_t from = 12000, loops = 8, span = 7197 * loops;
  int peak = 0;
  size_t crossings = 0;
  for (size_t i = from; i < from + span; ++i) {
    peak = std::max(peak, std::abs(int(left[i])));
    crossings += (left[i - 1] < 0) != (left[i] < 0);
  }
  EXPECT_GT(peak, 6000);
  EXPECT_LT(peak, 11500);
  const double perSecond = double(crossings) / (double(span) / 24000.0);
  EXPECT_NEAR(perSecond, 2 * 536.44, 2 * 536.44 * 0.02);
}

TEST(PlayerAudio, SoundOptionsOfThePlayer) {
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  const RunResult help = App::RunPlayer(VYX_PLAYER_PATH, dir, {"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("--AudioOut FILE.wav"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("--NoAudio"), std::string::npos) << help.Out;
  if (ReadText(BundledMovie()).empty()) GTEST_SKIP() << "the bundled movie was not built (no haxe)";
  struct Case {
    std::vector<std::string> words;
    int status;
    size_t errLines;
    bool file;
  };
  const Case cases[] = {
      {{"--AudioOut", "w.wav"}, 2, 1, false},
      {{"--Headless", "--NoAudio", "--AudioOut", "w.wav"}, 2, 1, false},
      {{"--Headless", "--NoAudio"}, 0, 0, false},
      {{"--Headless", "--AudioOut", "w.wav"}, 0, 0, true},
      // Sound off for a file that cannot be written; the movie plays on.
      {{"--Headless", "--Trace", "--AudioOut", "no/such/w.wav"}, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    std::remove(dir.PathOf("w.wav").c_str());
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"--Frames", "3", BundledMovie()});
    const RunResult r = App::RunPlayer(VYX_PLAYER_PATH, dir, words);
    EXPECT_EQ(r.Status, c.status) << r.Err;
    EXPECT_EQ(r.ErrLines().size(), c.errLines) << r.Err;
    EXPECT_EQ(!ReadText(dir.PathOf("w.wav")).empty(), c.file);
  }
}

#endif  // VYX_PLAYER_PATH

}  // namespace
}  // namespace App
}  // namespace Ambrel
