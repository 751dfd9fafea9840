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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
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

// The 16-bit mono frames of a RIFF WAVE file's data chunk; empty when it
// has none.
std::vector<int16_t> MonoPcm16(const std::string& wav) {
  std::vector<int16_t> out;
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
           uint32_t(uint8_t(wav[at + 3])) << 24;
  };
  for (size_t at = 12; at + 8 <= wav.size(); at += 8 + ((u32(at + 4) + 1) & ~1u)) {
    if (wav.compare(at, 4, "data") != 0) continue;
    const size_t end = std::min(wav.size(), at + 8 + size_t(u32(at + 4)));
    for (size_t p = at + 8; p + 1 < end; p += 2)
      out.push_back(int16_t(uint16_t(uint8_t(wav[p])) | uint16_t(uint8_t(wav[p + 1])) << 8));
    break;
  }
  return out;
}

// The bundled game's loop (22050 Hz mono, 6612 frames) as the engine plays
// it into 24000 Hz from its first frame on: linear interpolation in 32.32
// at the step the engine computes in float, wrapping at the loop, at the
// centre pan's gain of sqrt(1/2) per side; frame k of the output.
class BundledLoop {
 public:
  explicit BundledLoop(std::vector<int16_t> source) : mSource(std::move(source)) {}
  bool IsValid() const { return mSource.size() == 6612; }
  double At(uint64_t k) const {
    const uint64_t step = uint64_t(double(22050.0f / 24000.0f) * 4294967296.0);
    const uint64_t position = k * step;
    const size_t n = mSource.size();
    const size_t i = size_t((position >> 32) % n);
    const double fraction = double(position & 0xFFFFFFFFu) / 4294967296.0;
    const double a = mSource[i], b = mSource[(i + 1) % n];
    return (a + (b - a) * fraction) * 0.70710678118654752;
  }

 private:
  std::vector<int16_t> mSource;
};

BundledLoop LoadBundledLoop() {
  return BundledLoop(MonoPcm16(ReadText(std::string(VYX_TESTS_SOURCE_DIR) + "/../samples/corvellan/assets/loop.wav")));
}

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The game traces "tick N" every 30 frames; the file starts with its first
// frame and gets 800 frames (1/30 s at 24 kHz) per frame after it.
TEST(PlayerAudio, HeadlessTheBundledGamesLoopGoesIntoTheFileSampleForSample) {
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  if (ReadText(BundledMovie()).empty()) GTEST_SKIP() << "the bundled movie was not built (no haxe)";
  const BundledLoop loop = LoadBundledLoop();
  ASSERT_TRUE(loop.IsValid());
  const RunResult r = App::RunPlayer(
      VYX_PLAYER_PATH, dir, {"--Headless", "--Trace", "--Frames", "310", "--AudioOut", "out.wav", BundledMovie()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::string ticks;
  for (int n = 1; n <= 10; ++n) ticks += "tick " + std::to_string(n) + "\n";
  EXPECT_EQ(r.Out, ticks);
  std::vector<int16_t> left, right;
  ASSERT_TRUE(ReadStereo16(ReadText(dir.PathOf("out.wav")), &left, &right));
  ASSERT_EQ(left.size(), 309u * 800u);
  EXPECT_EQ(left, right) << "a centred mono sound";
  // The first 64 frames ramp the new voice in.
  size_t off = 0;
  uint64_t firstOff = 0;
  for (uint64_t k = 64; k < left.size(); ++k) {
    const long expected = std::lround(loop.At(k));
    if (std::labs(left[k] - expected) > 1 && off++ == 0) firstOff = k;
  }
  EXPECT_EQ(off, 0u) << "first at frame " << firstOff << ": " << left[firstOff] << " for "
                     << loop.At(firstOff);
  if (HaveTool("sox")) {
    EXPECT_EQ(std::system(("sox --i " + dir.PathOf("out.wav") + " >/dev/null 2>&1").c_str()), 0);
  }
  if (HaveTool("ffprobe")) {
    EXPECT_EQ(std::system(("ffprobe -v error " + dir.PathOf("out.wav") + " >/dev/null 2>&1").c_str()), 0);
  }
}

// Windowed, through SDL: its disk driver writes what the device would play
// (the output's format: 24000 Hz stereo 16-bit). The first ring the device
// plays is silence; after it the file holds the loop, at whatever frame it
// starts.
TEST(PlayerAudioWindowed, TheSdlOutputPlaysTheBundledGamesLoop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir dir("vyx_audio");
  ASSERT_TRUE(dir.IsValid());
  if (ReadText(BundledMovie()).empty()) GTEST_SKIP() << "the bundled movie was not built (no haxe)";
  const BundledLoop loop = LoadBundledLoop();
  ASSERT_TRUE(loop.IsValid());
  const RunResult r = App::RunPlayer(VYX_PLAYER_PATH, dir, {"--ExitTimeout", "3", BundledMovie()},
                                     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.PathOf("out.raw")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string raw = ReadText(dir.PathOf("out.raw"));
  std::vector<int16_t> left, right;
  for (size_t at = 0; at + 3 < raw.size(); at += 4) {
    left.push_back(int16_t(uint16_t(uint8_t(raw[at])) | uint16_t(uint8_t(raw[at + 1])) << 8));
    right.push_back(int16_t(uint16_t(uint8_t(raw[at + 2])) | uint16_t(uint8_t(raw[at + 3])) << 8));
  }
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_GT(left.size(), first + 24000) << "less than a second of sound in " << raw.size() << " bytes";
  EXPECT_EQ(left, right);
  // The loop's ramp starts with two zero frames; a frame or two either side
  // covers a start that rounds differently.
  double best = -1.0;
  for (size_t lead = 0; lead <= 4; ++lead) {
    if (first < lead) continue;
    double xy = 0, xx = 0, yy = 0;
    for (size_t k = 64; first - lead + k < left.size(); ++k) {
      const double x = left[first - lead + k], y = loop.At(k);
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    best = std::max(best, xy / std::sqrt(xx * yy));
  }
  EXPECT_GE(best, 0.99);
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
