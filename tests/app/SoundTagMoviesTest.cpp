// Sound tags through the player program, checked in the WAV its headless
// run writes (24000 Hz stereo 16-bit, 800 frames a movie frame after the
// first): a timeline StartSound of a PCM and of an MP3 DefineSound, a
// button's idle-to-over sound, PCM and MP3 stream sounds against their
// source, and an exported sound whose Stop silences its timeline
// instances, and a stream that stops with its timeline. The movies are
// written by tests/tools/sound_tag_writer.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/PlayerRun.h"
#include "tests/audio/support/KrelSystemFixture.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_PLAYER_PATH) && defined(VYX_TESTS_SOURCE_DIR)

using Test::TempDir;

constexpr size_t kFrameSamples = 800;  // output frames per movie frame
constexpr double kOutputRate = 24000.0;
// A mono sound in the centre: the engine's equal-power pan puts
// sqrt(1/2) of it on each side.
const double kCentreGain = std::sqrt(0.5);
// lame's encoder delay in samples: the seek of its sounds' tags.
constexpr int kLameDelay = 1105;

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs the movie writer with words (quoted) in dir.
bool WriteMovie(const TempDir& dir, const std::vector<std::string>& words) {
  std::string command =
      "cd '" + dir.GetPath() + "' && python3 '" + VYX_TESTS_SOURCE_DIR + "/tools/sound_tag_writer.py'";
  for (const std::string& w : words) command += " '" + w + "'";
  return Shell(command);
}

// A 0.5 s, 440 Hz sine at half scale, mono 22050 Hz, encoded by lame
// without its information frame, so that the file is MPEG frames only.
bool MakeMp3(const TempDir& dir, const std::string& name) {
  return Shell("cd '" + dir.GetPath() + "' && sox -n -r 22050 -c 1 -b 16 sine.wav synth 0.5 sine 440 vol 0.5 && " +
               "lame --quiet -t -m m -b 64 sine.wav '" + name + "'");
}

// The mono 16-bit samples ffmpeg decodes from file.
std::vector<int16_t> FfmpegDecode(const TempDir& dir, const std::string& file) {
  const std::string raw = dir.PathOf(file + ".raw");
  std::vector<int16_t> out;
  if (!Shell("ffmpeg -hide_banner -loglevel error -y -i '" + dir.PathOf(file) + "' -f s16le -ac 1 '" + raw + "'"))
    return out;
  const std::string bytes = ReadText(raw);
  for (size_t at = 0; at + 1 < bytes.size(); at += 2)
    out.push_back(int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1])) << 8));
  return out;
}

// One headless run's output, as left and right.
struct Output {
  RunResult Run;
  std::vector<int16_t> Left, Right;
};

Output Play(const TempDir& dir, const std::string& movie, int frames, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--Headless", "--Trace", "--Frames", std::to_string(frames), "--AudioOut",
                                   "out.wav"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(movie);
  Output out;
  out.Run = RunPlayer(VYX_PLAYER_PATH, dir, args);
  const std::vector<int16_t> both = Krel::wavWriterSamples(dir.PathOf("out.wav"));
  for (size_t i = 0; i + 1 < both.size(); i += 2) {
    out.Left.push_back(both[i]);
    out.Right.push_back(both[i + 1]);
  }
  return out;
}

// The first sample at or after from whose magnitude exceeds floor, or
// samples.size().
size_t FirstAbove(const std::vector<int16_t>& samples, size_t from, int floor) {
  for (size_t i = from; i < samples.size(); ++i)
    if (std::abs(int(samples[i])) > floor) return i;
  return samples.size();
}

int PeakIn(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::abs(int(samples[i])));
  return peak;
}

size_t CrossingsIn(const std::vector<int16_t>& samples, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from + 1; i < std::min(to, samples.size()); ++i) n += (samples[i - 1] < 0) != (samples[i] < 0);
  return n;
}

// The output frame where movie frame f's sounds start.
size_t FrameStart(int frame) { return size_t(frame) * kFrameSamples; }

// source linearly interpolated at position (in source samples).
double At(const std::vector<int16_t>& source, double position) {
  const size_t i = size_t(position);
  if (i + 1 >= source.size()) return i < source.size() ? source[i] : 0.0;
  const double t = position - double(i);
  return source[i] * (1.0 - t) + source[i + 1] * t;
}

// The built Haxe test movie of that name; empty when it was not built.
std::string HaxeMovie(const char* name) {
#if defined(VYX_TEST_MOVIES_DIR)
  const std::string path = std::string(VYX_TEST_MOVIES_DIR) + "/" + name + ".swf";
  if (!ReadText(path).empty()) return path;
#endif
  (void)name;
  return "";
}

void ExpectCleanRun(const RunResult& run) {
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err.find("AddressSanitizer"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("runtime error"), std::string::npos) << run.Err;
}

// DefineSound 1: 0.5 s of a 441 Hz square wave at +-8000, PCM; with an
// MP3 file, DefineSound 2 holds its frames.
TEST(SoundTagMovies, TimelineStartSoundsAreHeardFromTheirFrames) {
  TempDir dir("vyx_soundtags");
  ASSERT_TRUE(dir.IsValid());
  const bool mp3 = HaveProgram("sox") && HaveProgram("lame") && HaveProgram("ffmpeg");
  constexpr int kPcmFrame = 2, kMp3Frame = 20, kFrames = 26;
  std::vector<std::string> words = {"timeline", "movie.swf", std::to_string(kPcmFrame)};
  if (mp3) {
    ASSERT_TRUE(MakeMp3(dir, "sine.mp3"));
    words.insert(words.end(), {"sine.mp3", std::to_string(kMp3Frame), std::to_string(kLameDelay)});
  }
  ASSERT_TRUE(WriteMovie(dir, words));
  const Output out = Play(dir, "movie.swf", kFrames);
  ExpectCleanRun(out.Run);
  ASSERT_EQ(out.Left.size(), size_t(kFrames - 1) * kFrameSamples);
  EXPECT_EQ(out.Left, out.Right) << "a centred mono sound";

  // Silent before its frame; heard from it, within one frame.
  const size_t onset = FirstAbove(out.Left, 0, 0);
  EXPECT_NEAR(double(onset), double(FrameStart(kPcmFrame)), kFrameSamples);
  // The square's level and its 882 crossings a second, over 0.4 s.
  const size_t span = 9600;
  EXPECT_NEAR(PeakIn(out.Left, onset, onset + span), 8000 * kCentreGain, 2);
  EXPECT_NEAR(double(CrossingsIn(out.Left, onset, onset + span)) / (span / kOutputRate), 882.0, 882.0 * 0.01);
  // 0.5 s on, it has ended, and nothing plays until the MP3's frame.
  const size_t end = onset + 12000;
  const size_t next = FirstAbove(out.Left, end + kFrameSamples / 4, 0);
  EXPECT_LE(end, FrameStart(kMp3Frame));
  if (!mp3) return;
  EXPECT_NEAR(double(next), double(FrameStart(kMp3Frame)), kFrameSamples);
  // The MP3 at its decoded level: the sine's peak as ffmpeg decodes it.
  const std::vector<int16_t> decoded = FfmpegDecode(dir, "sine.mp3");
  ASSERT_FALSE(decoded.empty());
  const int decodedPeak = PeakIn(decoded, 0, decoded.size());
  EXPECT_NEAR(PeakIn(out.Left, next, out.Left.size()), decodedPeak * kCentreGain, decodedPeak * 0.03);
  EXPECT_NEAR(double(CrossingsIn(out.Left, next + 200, out.Left.size())) /
                  (double(out.Left.size() - next - 200) / kOutputRate),
              880.0, 880.0 * 0.02);
  // Sample for sample from its frame on: the decode after the tag's seek
  // (the encoder's delay), resampled linearly; a sample early or late is
  // over 1000 off.
  const double step = 22050.0 / kOutputRate;
  double worst = 0;
  for (size_t i = FrameStart(kMp3Frame) + 64; i < out.Left.size(); ++i) {
    const double expected = kCentreGain * At(decoded, kLameDelay + double(i - FrameStart(kMp3Frame)) * step);
    worst = std::max(worst, std::fabs(out.Left[i] - expected));
  }
  EXPECT_LE(worst, 4.0);
}

// The button (a 100 x 100 pixel square at the stage's corner) sounds the
// square wave of the timeline test when the pointer comes over it: not on
// a move elsewhere, and not before.
TEST(SoundTagMovies, AButtonsOverSoundPlaysWhenThePointerComesOverIt) {
  TempDir dir("vyx_soundtags");
  ASSERT_TRUE(dir.IsValid());
  ASSERT_TRUE(WriteMovie(dir, {"button", "movie.swf"}));
  // Events after frame 1 (beside the button) and after frame 5 (over it).
  constexpr int kOverFrame = 5, kFrames = 9;
  std::ofstream(dir.PathOf("input.json")) << R"([{"type": "Wait"},
    {"type": "MouseMove", "pos": [150, 150]}, {"type": "Wait"},
    {"type": "Wait"}, {"type": "Wait"}, {"type": "Wait"},
    {"type": "MouseMove", "pos": [50, 50]}, {"type": "Wait"}])";
  const Output out = Play(dir, "movie.swf", kFrames, {"--Input", "input.json"});
  ExpectCleanRun(out.Run);
  ASSERT_EQ(out.Left.size(), size_t(kFrames - 1) * kFrameSamples);
  const size_t onset = FirstAbove(out.Left, 0, 0);
  EXPECT_NEAR(double(onset), double(FrameStart(kOverFrame)), kFrameSamples);
  EXPECT_NEAR(PeakIn(out.Left, onset, out.Left.size()), 8000 * kCentreGain, 2);
  EXPECT_EQ(out.Left, out.Right);
}

// A PCM stream of a ramp (4 a sample, 735 samples a block, a block a frame
// for 46 frames, past the renderer's 1.5 s ring and three of the stream's
// sync checks): from one frame after its first block's frame the output
// is that ramp at 24 kHz on its line (a triangle turning at +-32000),
// without a gap or a repeated or stale sample at any block boundary or
// at the ring's wrap, the last block included; then silence.
TEST(SoundTagMovies, APcmStreamPlaysItsBlocksWithoutAGap) {
  TempDir dir("vyx_soundtags");
  ASSERT_TRUE(dir.IsValid());
  constexpr int kBlocks = 46, kFrames = 49, kPerBlock = 735;
  ASSERT_TRUE(WriteMovie(dir, {"stream", "movie.swf", "pcm", std::to_string(kBlocks)}));
  const Output out = Play(dir, "movie.swf", kFrames);
  ExpectCleanRun(out.Run);
  ASSERT_EQ(out.Left.size(), size_t(kFrames - 1) * kFrameSamples);
  EXPECT_EQ(out.Left, out.Right);
  const size_t start = FrameStart(1);
  EXPECT_EQ(PeakIn(out.Left, 0, start), 0);
  const double step = 22050.0 / kOutputRate;
  // Past the channel's start ramp of 64 samples, up to the last source
  // sample.
  const size_t end = start + size_t(double(kBlocks * kPerBlock - 1) / step);
  double worst = 0;
  size_t worstAt = 0;
  const auto triangle = [](double at) {
    const double phase = std::fmod(at, 32000.0);  // a rise of 16000 samples, then a fall
    return phase < 16000.0 ? -32000.0 + 4.0 * phase : 32000.0 - 4.0 * (phase - 16000.0);
  };
  for (size_t i = start + 64; i < end; ++i) {
    const double expected = kCentreGain * triangle(double(i - start) * step);
    const double error = std::fabs(out.Left[i] - expected);
    if (error > worst) worst = error, worstAt = i;
  }
  EXPECT_LE(worst, 1.5) << "at " << worstAt << " (block " << double(worstAt - start) * step / kPerBlock << ")";
  EXPECT_EQ(PeakIn(out.Left, end + 2, out.Left.size()), 0) << "after the last block";
}

// An MP3 stream (the lame sine, its frames spread over 12 blocks with the
// encoder's delay as the latency seek) sounds as ffmpeg decodes the
// blocks' frames, from the sample after the delay, resampled linearly to
// 24 kHz, over the blocks' span.
TEST(SoundTagMovies, AnMp3StreamPlaysAsItsBlocksDecode) {
  if (!HaveProgram("sox") || !HaveProgram("lame") || !HaveProgram("ffmpeg")) GTEST_SKIP() << "needs sox, lame, ffmpeg";
  TempDir dir("vyx_soundtags");
  ASSERT_TRUE(dir.IsValid());
  constexpr int kBlocks = 12, kFrames = 15;
  ASSERT_TRUE(MakeMp3(dir, "sine.mp3"));
  ASSERT_TRUE(WriteMovie(dir, {"stream", "movie.swf", "mp3", std::to_string(kBlocks), "sine.mp3",
                               std::to_string(kLameDelay), "blocks.mp3"}));
  const std::vector<int16_t> decoded = FfmpegDecode(dir, "blocks.mp3");
  ASSERT_FALSE(decoded.empty());
  const Output out = Play(dir, "movie.swf", kFrames);
  ExpectCleanRun(out.Run);
  ASSERT_EQ(out.Left.size(), size_t(kFrames - 1) * kFrameSamples);
  const size_t start = FrameStart(1);
  EXPECT_EQ(PeakIn(out.Left, 0, start), 0);
  const double step = 22050.0 / kOutputRate;
  const size_t end = start + size_t(kBlocks) * kFrameSamples;
  ASSERT_GT(decoded.size(), kLameDelay + size_t(double(end - start) * step) + 1);
  double worst = 0;
  size_t worstAt = 0;
  for (size_t i = start + 64; i < end; ++i) {
    const double expected = kCentreGain * At(decoded, kLameDelay + double(i - start) * step);
    const double error = std::fabs(out.Left[i] - expected);
    if (error > worst) worst = error, worstAt = i;
  }
  EXPECT_LE(worst, 4.0) << "at " << worstAt;
}

// StopExportedSound plays its exported sound (a DC level of 8000) looped
// from the first frame and stops its channel on frame 8; the timeline
// StartSound of the same character on frame 3 doubles the level until
// then and stops with it.
TEST(SoundTagMovies, StoppingAnExportedSoundStopsItsTimelineInstances) {
  const std::string haxeMovie = HaxeMovie("StopExportedSound");
  if (haxeMovie.empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  TempDir dir("vyx_soundtags");
  ASSERT_TRUE(dir.IsValid());
  constexpr int kTimelineFrame = 3, kStopFrame = 8, kFrames = 12;
  ASSERT_TRUE(WriteMovie(dir, {"insert", haxeMovie, "movie.swf", "LevelSound", std::to_string(kTimelineFrame),
                               "30", "1000"}));
  const Output out = Play(dir, "movie.swf", kFrames);
  ExpectCleanRun(out.Run);
  EXPECT_EQ(out.Run.Out, "playing on frame 0\nstopped on frame 8\n");
  ASSERT_EQ(out.Left.size(), size_t(kFrames - 1) * kFrameSamples);
  const int single = int(std::lround(8000 * kCentreGain));
  const size_t doubled = FirstAbove(out.Left, 0, single + single / 2);
  EXPECT_NEAR(double(doubled), double(FrameStart(kTimelineFrame)), kFrameSamples);
  EXPECT_NEAR(PeakIn(out.Left, 64, doubled - 64), single, 2);
  EXPECT_NEAR(PeakIn(out.Left, doubled + 64, FrameStart(kStopFrame - 1)), 2 * single, 3);
  EXPECT_GE(PeakIn(out.Left, FrameStart(kStopFrame - 1), FrameStart(kStopFrame - 1) + 64), 2 * single - 3);
  // Both instances silent one frame after the stop.
  EXPECT_EQ(PeakIn(out.Left, FrameStart(kStopFrame + 1), out.Left.size()), 0);
}

// StopStreamTimeline stops its root timeline on frame 4 of a stream of 20
// blocks: the stream falls silent with it and is not started again by the
// steps of the stopped timeline.
TEST(SoundTagMovies, AStoppedTimelinesStreamStaysSilent) {
  const std::string haxeMovie = HaxeMovie("StopStreamTimeline");
  if (haxeMovie.empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  TempDir dir("vyx_soundtags");
  ASSERT_TRUE(dir.IsValid());
  constexpr int kStopFrame = 4, kFrames = 10;
  ASSERT_TRUE(WriteMovie(dir, {"insert-stream", haxeMovie, "movie.swf", "20", "30"}));
  const Output out = Play(dir, "movie.swf", kFrames);
  ExpectCleanRun(out.Run);
  EXPECT_EQ(out.Run.Out, "stopped on frame 4 at 5\n");
  ASSERT_EQ(out.Left.size(), size_t(kFrames - 1) * kFrameSamples);
  EXPECT_GT(PeakIn(out.Left, FrameStart(1), FrameStart(kStopFrame - 1)), 10000);
  EXPECT_EQ(PeakIn(out.Left, FrameStart(kStopFrame + 1), out.Left.size()), 0);
}

#endif  // VYX_PLAYER_PATH && VYX_TESTS_SOURCE_DIR

}  // namespace
}  // namespace App
}  // namespace Ambrel
