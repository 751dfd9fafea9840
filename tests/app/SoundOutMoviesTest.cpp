// Script sounds through the player program into the WAV file of
// --AudioOut (24000 Hz stereo 16-bit, 800 frames per movie frame after the
// first): what plays, at which levels and for how long, checked from the
// file, beside the events and positions the movies trace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/PlayerRun.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_PLAYER_PATH)

constexpr double kRate = 24000.0;
constexpr double kFrameSamples = 800.0;  // one movie frame of 1/30 s
// Samples at most this loud count as silence.
constexpr int kSilence = 64;

std::string MoviePath(const char* name) { return std::string(VYX_TEST_MOVIES_DIR) + "/" + name; }

bool CopyFile(const std::string& from, const std::string& to) {
  const std::string bytes = ReadText(from);
  FILE* f = std::fopen(to.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok && !bytes.empty();
}

// The first trace line that starts with prefix, without it; "?" when none.
std::string After(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "?";
}

// The number at the start of text; NaN when there is none.
double Number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? std::nan("") : v;
}

// The milliseconds of a "frame N, +T ms" trace.
double TraceMs(const std::string& text) {
  const size_t plus = text.find('+');
  return plus == std::string::npos ? std::nan("") : Number(text.substr(plus + 1));
}

struct Span {
  size_t First = 0;
  size_t End = 0;  // one past the last loud sample
  double Seconds() const { return double(End - First) / kRate; }
};

// The stretches of sound in s: loud samples with less than a gap of
// silence between them (a tone's zero crossings are shorter).
std::vector<Span> Sounds(const std::vector<int16_t>& s, size_t gap = 100) {
  std::vector<Span> spans;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(int(s[i])) <= kSilence) continue;
    if (spans.empty() || i - spans.back().End >= gap)
      spans.push_back({i, i + 1});
    else
      spans.back().End = i + 1;
  }
  return spans;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * double(s[i]);
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

int Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(s[i])));
  return peak;
}

// Sign changes per second in [from, to).
double CrossingsPerSecond(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return to > from + 1 ? double(n) / (double(to - from - 1) / kRate) : 0.0;
}

// The duration ffprobe reads from file, in seconds; NaN without ffprobe.
double ProbedSeconds(const std::string& file) {
  const std::string command =
      "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nan("");
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  return read && status == 0 ? Number(line) : std::nan("");
}

// The embedded tone (tests/movies/assets/make-sounds.sh): a 441 Hz sine at
// half scale, RMS 0.5 x 32767 / sqrt(2).
constexpr double kToneRms = 11585.0;

TEST(SoundOutMoviesTest, AnEmbeddedToneAtCentreAndThenOnTheLeftAtHalfVolume) {
  const std::string movie = MoviePath("PlaySoundOutEmbedded.swf");
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  Ambrel::Test::TempDir dir("vyx_soundout");
  ASSERT_TRUE(dir.IsValid());
  ASSERT_TRUE(CopyFile(movie, dir.PathOf("PlaySoundOutEmbedded.swf")));
  // Two 0.5 s plays of 15 frames each, with room after the second.
  const int frames = 36;
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir,
                                {"--Headless", "--Trace", "--Frames", std::to_string(frames), "--AudioOut",
                                 "out.wav", "PlaySoundOutEmbedded.swf"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("runtime error"), std::string::npos) << r.Err;
  std::vector<int16_t> left, right;
  ASSERT_TRUE(ReadStereo16(ReadText(dir.PathOf("out.wav")), &left, &right));
  ASSERT_EQ(left.size(), size_t((frames - 1) * kFrameSamples + 0.5)) << "the run's virtual time";

  // 11025 frames at 22050 Hz.
  EXPECT_EQ(After(r.Out, "length "), "500 ms") << r.Out;
  // One soundComplete each, 0.5 s after its start, within a movie frame
  // (and getTimer's millisecond).
  const char* const names[] = {"centre", "left half"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Occurrences(r.Out, std::string(name) + " soundComplete"), 1u) << r.Out;
    const double started = TraceMs(After(r.Out, std::string(name) + " started at "));
    const double completed = TraceMs(After(r.Out, std::string(name) + " soundComplete at "));
    EXPECT_NEAR(completed - started, 500.0, 1000.0 / 30 + 1) << r.Out;
  }

  // Two sounds in the file, each of 0.5 s; the second starts as far after
  // the first as the trace's soundComplete came after the first start.
  const std::vector<Span> sounds = Sounds(left);
  ASSERT_EQ(sounds.size(), 2u);
  const Span centre = sounds[0], second = sounds[1];
  EXPECT_LE(centre.First, size_t(2 * kFrameSamples)) << "it starts in the first frames";
  EXPECT_NEAR(centre.Seconds(), 0.5, 1.0 / 30);
  EXPECT_NEAR(second.Seconds(), 0.5, 1.0 / 30);
  const double restartMs = TraceMs(After(r.Out, "left half started at "));
  EXPECT_NEAR(double(second.First - centre.First), restartMs * kRate / 1000, kRate / 1000 + 1) << r.Out;
  const size_t margin = size_t(kFrameSamples);
  ASSERT_LT(second.End + margin, left.size()) << "it ended before the run did";

  // The centred play: left and right are the same, at the gain sqrt(1 - x)
  // = sqrt(x) = sqrt(0.5) that a mono source gets on each side of the
  // stereo speakers at pan 0 (x = 0.5).
  EXPECT_TRUE(std::equal(left.begin(), left.begin() + centre.End, right.begin())) << "a centred mono sound";
  EXPECT_NEAR(Rms(left, centre.First + margin, centre.End - margin), kToneRms * std::sqrt(0.5), 0.02 * kToneRms);
  // SoundTransform(0.5, -1): pan -1 is x = 0, which leaves sqrt(1) on the
  // left and sqrt(0) on the right; the volume halves the left.
  EXPECT_NEAR(Rms(left, second.First + margin, second.End - margin), 0.5 * kToneRms, 0.02 * kToneRms);
  EXPECT_EQ(Peak(right, centre.End, right.size()), 0) << "the right channel is silent";
  // The tone's own pitch in both plays.
  for (const Span& span : sounds)
    EXPECT_NEAR(CrossingsPerSecond(left, span.First + margin, span.End - margin), 2 * 441.0, 2 * 441.0 * 0.01);
}

// A listening socket at 127.0.0.1:80, the port of the movie's http URL;
// -1 when it cannot be had (the port is taken or needs privileges).
int ListenOnHttpPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 4) != 0 ||
      fcntl(s, F_SETFL, O_NONBLOCK) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// tone.mp3 (make-sounds.sh): a 1000 Hz sine of 1 s at 44100 Hz, MPEG-1
// Layer III. The player decodes it whole, so positions count its PCM
// samples (truncated to whole milliseconds) rather than its frames of
// 26 ms, which would not tell a start at 10 ms from one at 0.
constexpr double kPositionMs = 1.5;

TEST(SoundOutMoviesTest, SoundFilesBesideTheMovieLoadAndPlayAndOthersAreRefused) {
  const std::string movie = MoviePath("PlaySoundOutFiles.swf");
  const std::string tone = MoviePath("tone.mp3");
  if (ReadText(movie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
  const double probed = ProbedSeconds(tone);
  if (std::isnan(probed)) GTEST_SKIP() << "no ffprobe";
  // The movie in a folder of its own; the names it is refused lead to
  // copies of its tone that exist: its absolute path, and up.mp3 one
  // folder up.
  Ambrel::Test::TempDir dir("vyx_soundout");
  ASSERT_TRUE(dir.IsValid());
  const std::string folder = dir.PathOf("movie");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(CopyFile(movie, folder + "/PlaySoundOutFiles.swf"));
  ASSERT_TRUE(CopyFile(tone, folder + "/tone.mp3"));
  ASSERT_TRUE(CopyFile(tone, dir.PathOf("up.mp3")));
  const int listener = ListenOnHttpPort();
  const int frames = 5;
  const RunResult r = RunPlayer(VYX_PLAYER_PATH, dir,
                                {"--Headless", "--Trace", "--Frames", std::to_string(frames), "--AudioOut",
                                 "out.wav", folder + "/PlaySoundOutFiles.swf"});
  // No connection came to the http URL's port (when the test could listen
  // there; port 80 needs privileges, and without them the refusal shows
  // only in the trace).
  if (listener >= 0) {
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    close(listener);
  }
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err.find("AddressSanitizer"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("runtime error"), std::string::npos) << r.Err;

  // Each refused name: "open", then ioError "soundIOError", and never
  // "complete", though the last three name files that exist.
  EXPECT_EQ(After(r.Out, "absolute name starts with / -> "), "true") << r.Out;
  for (const char* name : {"missing", "absolute", "up", "http"}) {
    SCOPED_TRACE(name);
    const std::string label = std::string(name) + ": ";
    EXPECT_EQ(Occurrences(r.Out, label + "open\n" + label + "ioError soundIOError\n"), 1u) << r.Out;
    EXPECT_EQ(Occurrences(r.Out, label), 2u) << r.Out;
  }
  // The loader refuses those three by their names, before any open.
  EXPECT_EQ(Occurrences(r.Err, "Loader refused path"), 3u) << r.Err;
  EXPECT_EQ(Occurrences(r.Err, "Loader refused path '" + folder + "/tone.mp3'"), 1u) << r.Err;
  EXPECT_EQ(Occurrences(r.Out, "tone: open\ntone: complete\n"), 1u) << r.Out;
  EXPECT_EQ(Occurrences(r.Out, "tone: "), 2u) << r.Out;
  EXPECT_NEAR(Number(After(r.Out, "tone length ")), probed * 1000.0, probed * 100.0) << r.Out;

  // play(10) starts 10 ms in; the position then follows the movie clock,
  // a frame (33.3 ms) later each frame.
  const double positions[] = {Number(After(r.Out, "position after play(10) ")),
                              Number(After(r.Out, "position at frame 2 ")),
                              Number(After(r.Out, "position at frame 3 "))};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(positions[i], 10.0 + i * 1000.0 / 30, kPositionMs) << r.Out;
    if (i > 0) {
      EXPECT_GT(positions[i], positions[i - 1]) << r.Out;
    }
  }

  // In the file: the tone's 1000 Hz from the first frame to the run's end.
  std::vector<int16_t> left, right;
  ASSERT_TRUE(ReadStereo16(ReadText(dir.PathOf("out.wav")), &left, &right));
  ASSERT_EQ(left.size(), size_t((frames - 1) * kFrameSamples + 0.5));
  // The encoder's delay before the tone is near silence.
  const std::vector<Span> sounds = Sounds(left, size_t(kFrameSamples));
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_LE(sounds[0].First, size_t(2 * kFrameSamples)) << "it starts in the first frames";
  EXPECT_EQ(sounds[0].End, left.size());
  // The first frame of it holds the encoder's delay.
  EXPECT_NEAR(CrossingsPerSecond(left, sounds[0].First + size_t(kFrameSamples), left.size()), 2 * 1000.0,
              2 * 1000.0 * 0.01);
  EXPECT_EQ(left, right) << "a centred mono sound";
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
