// krel-render, run as a program: 16-bit stereo at the output rate comes out
// bit-exact (also a file sox made, against sox's decode), the time limit
// cuts the file, and a file no codec opens exits 1 with one line naming it.
#include "tests/audio/support/KrelCodecHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using Krel::pcmWave;

namespace {

// The bytes of a WAV file's "data" chunk (empty when it has none).
std::vector<uint8_t> dataChunk(const std::vector<uint8_t> &file) {
  // The walk starts past the 12-byte RIFF/WAVE header. Each chunk is a 4-byte id, a 4-byte size
  // and the payload, so eight bytes must remain before either field is read.
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size;
    // memcpy copes with an unaligned address. WAV sizes are little-endian, so the value comes out
    // right on a little-endian host.
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "data", 4) == 0) {
      const size_t end = at + 8 + size;
      // A size that runs past the end of the file gives an empty result, so a truncated file fails
      // the comparison with the expected samples.
      if (end > file.size()) return {};
      return std::vector<uint8_t>(file.begin() + at + 8, file.begin() + end);
    }
    // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// Gives each test its own temporary directory and runs the tool through the shell, so paths are
// put in single quotes.
class KrelRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/krel-render-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + mDir + "'").c_str()); }
  std::string path(const char *name) const { return mDir + "/" + name; }
  void write(const std::string &file, const std::vector<uint8_t> &bytes) {
    std::ofstream out(file, std::ios::binary);
    // The stream closes on return, so the tool started next finds the whole file. An empty vector
    // still creates an empty file.
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> read(const std::string &file) {
    // A file that cannot be opened reads as an empty vector, so callers check the size or the
    // content.
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The tool's exit status; its standard error in *errorText.
  int run(const std::string &arguments, std::string *errorText = nullptr) {
    // Each run overwrites this file, so the text belongs to the latest run only.
    const std::string errors = path("stderr.txt");
    const int status = std::system((std::string(KREL_RENDER_PATH) + " " + arguments + " 2>'" + errors + "'").c_str());
    if (errorText) {
      const std::vector<uint8_t> text = read(errors);
      errorText->assign(text.begin(), text.end());
    }
    // A process ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string mDir;
};

TEST_F(KrelRender, SixteenBitStereoAtTheOutputRateIsBitExact) {
  // The fixed seed gives the same samples on every run.
  std::mt19937 random(16);
  // Full-scale extremes included; lengths on and off the block size.
  for (uint32_t frames : {1u, 1024u, 44100u + 333u}) {
    SCOPED_TRACE(frames);
    std::vector<uint8_t> samples(frames * 4);
    for (uint8_t &b : samples) b = static_cast<uint8_t>(random());
    // Samples are little-endian, so 00 80 is 0x8000. Byte 4 starts the second frame, which a
    // one-frame file does not have.
    samples[0] = 0x00, samples[1] = 0x80;  // -32768
    if (frames > 1) samples[4] = 0xFF, samples[5] = 0x7F;  // 32767
    write(path("in.wav"), pcmWave(2, 44100, 16, samples));
    // Leaving the rate out and naming the file's own rate must give the same bytes.
    for (const char *rate : {"", " --Rate 44100"}) {
      ASSERT_EQ(run("'" + path("in.wav") + "' '" + path("out.wav") + "'" + rate), 0);
      const std::vector<uint8_t> out = read(path("out.wav"));
      ASSERT_GE(out.size(), 68u);
      // 68 bytes of headers come before the sound, so one frame makes a file of 72 bytes.
      EXPECT_EQ(out.size(), 68u + samples.size()) << "nothing past the sound";
      EXPECT_TRUE(dataChunk(out) == samples);
    }
  }
}

TEST_F(KrelRender, ASoxFileComesOutAsSoxDecodesIt) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string in = path("sox.wav");
  // A different tone in each channel lets swapped channels show up as a mismatch.
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + in + "' synth 0.3 sine 440 sine 660 >/dev/null 2>&1").c_str()),
            0);
  // Raw output has no header, so it compares directly with the data chunk.
  ASSERT_EQ(std::system(("sox '" + in + "' -t raw -e signed -b 16 '" + path("sox.raw") + "'").c_str()), 0);
  ASSERT_EQ(run("'" + in + "' '" + path("out.wav") + "'"), 0);
  const std::vector<uint8_t> expected = read(path("sox.raw"));
  // 0.3 s at 48000 Hz is 14400 frames of 4 bytes. Checking this first keeps two empty vectors from
  // passing as equal.
  ASSERT_EQ(expected.size(), 14400u * 4);
  EXPECT_TRUE(dataChunk(read(path("out.wav"))) == expected);
}

TEST_F(KrelRender, SecondsLimitTheFileAndOtherRatesResample) {
  std::vector<uint8_t> samples(22050 * 2 * 2, 0x11);
  write(path("in.wav"), pcmWave(2, 22050, 16, samples));
  // Without --Rate the output keeps the source's 22050 Hz, so half a second is 11025 frames.
  ASSERT_EQ(run("'" + path("in.wav") + "' '" + path("out.wav") + "' --Seconds 0.5"), 0);
  EXPECT_EQ(dataChunk(read(path("out.wav"))).size(), 11025u * 4);
  // One second at 22050 Hz played at 44100 Hz: twice the frames.
  ASSERT_EQ(run("'" + path("in.wav") + "' '" + path("out.wav") + "' --Rate 44100"), 0);
  EXPECT_EQ(dataChunk(read(path("out.wav"))).size(), 44100u * 4);
}

TEST_F(KrelRender, AFileNoCodecOpensExitsOneWithOneLine) {
  write(path("noise.bin"), std::vector<uint8_t>(3000, 0x5A));
  write(path("empty.bin"), {});
  // missing.wav is not written, which covers a path that cannot be opened at all.
  std::vector<std::string> names = {"noise.bin", "empty.bin", "missing.wav"};
  // MPEG audio is left to its own codec, which does not exist yet.
  if (std::system(("ffmpeg -loglevel error -f lavfi -i sine=duration=0.2 '" + path("tone.mp3") + "' >/dev/null 2>&1")
                      .c_str()) == 0) {
    // The case is added only when ffmpeg made the file, so a machine without it still runs the
    // other three.
    names.push_back("tone.mp3");
  }
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string errors;
    EXPECT_EQ(run("'" + path(name.c_str()) + "' '" + path("out.wav") + "'", &errors), 1);
    EXPECT_NE(errors.find(path(name.c_str())), std::string::npos) << errors;
    EXPECT_NE(errors.find("result"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  std::string usage;
  // A wrong argument count exits 2, which keeps it apart from the 1 of a file that does not open.
  EXPECT_EQ(run("only-one-argument", &usage), 2);
}

}  // namespace
