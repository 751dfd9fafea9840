// An embedded MP3 through the player: the Haxe movie PlaySoundEmbeddedMp3
// plays its sound class once from its first frame, and the file the
// headless player writes holds the engine's MPEG decode of the
// DefineSound's bytes from its seek samples on, for its sample count, as
// the engine resamples it to 24000 Hz; silence after it, the channel's
// position counted from the seek samples, and soundComplete at its length.
#include "audio/src/krel.h"
#include "audio/src/krel_sample_software.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "tests/app/PlayerRun.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_PLAYER_PATH)

constexpr uint32_t kOutputRate = 24000;
constexpr uint32_t kFramesPerMovieFrame = 800;  // 1/30 s at 24 kHz
constexpr uint32_t kRampFrames = 64;            // a new voice ramps in over these

// The fields of a movie's first DefineSound (tag 14), and where its
// sample count and seek samples lie in the movie's body.
struct DefineSound {
  bool found = false;
  uint32_t format = 0;  // 2: MP3
  uint32_t rate = 0;    // Hz
  bool is16Bit = false;
  bool stereo = false;
  uint32_t sampleCount = 0;
  int32_t seekSamples = 0;
  std::vector<uint8_t> mp3;
  size_t countAt = 0;  // offset of the sample count in the body; seek samples follow it
};

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

DefineSound ReadDefineSound(const std::vector<uint8_t>& body) {
  DefineSound sound;
  Ambrel::Test::ForEachSwfTag(body, [&](uint32_t code, const uint8_t* tag, size_t length) {
    // id, format byte, sample count, and for MP3 the seek samples (SI16).
    if (code != 14 || sound.found || length < 9) return;
    static const uint32_t kRates[4] = {5512, 11025, 22050, 44100};
    sound.found = true;
    sound.format = tag[2] >> 4;
    sound.rate = kRates[(tag[2] >> 2) & 3];
    sound.is16Bit = (tag[2] & 2) != 0;
    sound.stereo = (tag[2] & 1) != 0;
    sound.sampleCount = Le32(tag + 3);
    sound.seekSamples = int16_t(uint16_t(tag[7] | tag[8] << 8));
    sound.mp3.assign(tag + 9, tag + length);
    sound.countAt = size_t(tag + 3 - body.data());
  });
  return sound;
}

// The engine's MPEG codec's decode of an MP3 image, made PCM at creation.
struct Decoded {
  int channels = 0;
  float frequency = 0.0f;
  std::vector<int16_t> pcm;  // interleaved
  uint32_t Frames() const { return channels ? uint32_t(pcm.size() / uint32_t(channels)) : 0; }
};

Decoded DecodeWithEngine(const std::vector<uint8_t>& mp3) {
  Decoded out;
  Krel::SystemI* system = nullptr;
  if (Krel_System_Create(&system) != KREL_OK) return out;
  // The non-real-time NoSound output: nothing is mixed while it decodes.
  if (system->setOutput(4) == KREL_OK && system->init(4, 0, nullptr) == KREL_OK) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = uint32_t(mp3.size());
    Krel::SoundI* sound = nullptr;
    // From memory, without names or tags, decoded at creation.
    const KREL_MODE mode = KREL_MODE_NO_NAMES | KREL_MODE_SKIP_TAGS | KREL_MODE_FROM_MEMORY | KREL_MODE_MIXER_VOICE;
    if (system->createSound(reinterpret_cast<const char*>(mp3.data()), mode, &info, &sound) == KREL_OK && sound) {
      if (Krel::Sample* sample = sound->asSample()) {
        const int16_t* data = static_cast<const int16_t*>(sample->mData);
        out.channels = sample->mChannels;
        out.pcm.assign(data, data + sample->mLengthBytes / 2);
        sound->getDefaults(&out.frequency, nullptr, nullptr, nullptr);
      }
      sound->release(1);
    }
  }
  system->release();
  return out;
}

// The decode from `first` on as the engine plays it at 24000 Hz: linear
// interpolation in 32.32 fixed point at the step it computes in float;
// frame k of the output, for one side. Past the decode's end it reads 0.
double Resampled(const Decoded& d, uint32_t first, uint64_t k, int side) {
  const uint64_t step = uint64_t(double(float(d.frequency) / float(kOutputRate)) * 4294967296.0);
  const uint64_t position = k * step;
  const uint64_t i = first + (position >> 32);
  const double fraction = double(position & 0xFFFFFFFFu) / 4294967296.0;
  auto at = [&](uint64_t frame) {
    return frame < d.Frames() ? double(d.pcm[size_t(frame) * size_t(d.channels) + size_t(side)]) : 0.0;
  };
  const double a = at(i), b = at(i + 1);
  return a + (b - a) * fraction;
}

// Writes body as an uncompressed movie of the given version.
std::string WriteMovie(const Ambrel::Test::TempDir& dir, const std::string& name, uint8_t version,
                       const std::vector<uint8_t>& body) {
  std::vector<uint8_t> file = {'F', 'W', 'S', version, 0, 0, 0, 0};
  PutLe32(&file[4], uint32_t(8 + body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return dir.Write(name, file.data(), file.size());
}

struct Mp3Case {
  const char* what;
  // Seek samples and sample count written over Haxe's (which are 0 and
  // the count of every frame's samples); -1 keeps them.
  int32_t seekSamples;
  int64_t sampleCount;
};

TEST(EmbeddedMp3Movie, PlaysTheEnginesDecodeFromTheSeekSamplesForTheSampleCount) {
  const std::string swf = std::string(VYX_TEST_MOVIES_DIR) + "/PlaySoundEmbeddedMp3.swf";
  std::vector<uint8_t> file, body;
  if (!Ambrel::Test::ReadWholeFile(swf, &file)) GTEST_SKIP() << "the movie was not built (no haxe)";
  ASSERT_TRUE(Ambrel::Test::SwfBody(file, &body));
  const DefineSound haxe = ReadDefineSound(body);
  ASSERT_TRUE(haxe.found);
  // tests/movies/assets/make_tone_mp3.sh: 0.3 s of 44100 Hz stereo.
  EXPECT_EQ(haxe.format, 2u);
  EXPECT_EQ(haxe.rate, 44100u);
  EXPECT_TRUE(haxe.stereo);
  EXPECT_TRUE(haxe.is16Bit);
  const Decoded decoded = DecodeWithEngine(haxe.mp3);
  ASSERT_EQ(decoded.channels, 2);
  ASSERT_EQ(decoded.frequency, 44100.0f);
  constexpr uint32_t kToneFrames = 13230;
  // The encoder's delay and the decoder's, as authoring tools write them.
  constexpr int32_t kLatency = 576 + 529;
  ASSERT_GE(decoded.Frames(), kLatency + kToneFrames);
  // Haxe counts the samples of every frame, the encoder's Info frame first
  // among them; the codec takes that frame for a tag, so the decode is one
  // frame shorter and ends the sound before the count does.
  EXPECT_EQ(decoded.Frames() + 1152, haxe.sampleCount);

  const Mp3Case cases[] = {
      {"as Haxe writes it", -1, -1},
      {"with the coders' delay as seek samples and the tone's length as count", kLatency, kToneFrames},
  };
  for (const Mp3Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ambrel::Test::TempDir dir("vyx_mp3movie");
    ASSERT_TRUE(dir.IsValid());
    std::vector<uint8_t> patched = body;
    if (c.seekSamples >= 0) {
      PutLe32(&patched[haxe.countAt], uint32_t(c.sampleCount));
      patched[haxe.countAt + 4] = uint8_t(c.seekSamples);
      patched[haxe.countAt + 5] = uint8_t(c.seekSamples >> 8);
    }
    const DefineSound sound = ReadDefineSound(patched);
    ASSERT_EQ(sound.mp3, haxe.mp3);
    const std::string movie = WriteMovie(dir, "movie.swf", file[3], patched);
    ASSERT_FALSE(movie.empty());
    const int frames = 14;
    const RunResult r =
        RunPlayer(VYX_PLAYER_PATH, dir,
                  {"--Headless", "--Trace", "--Frames", std::to_string(frames), "--AudioOut", "out.wav", movie});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");

    // The sound plays from the seek samples for the sample count, or until
    // the decode ends; output frame `end` holds what is left of the last
    // source frame when the end falls inside it, and silence follows.
    const uint32_t seek = uint32_t(sound.seekSamples);
    const uint32_t played = std::min<uint32_t>(sound.sampleCount, decoded.Frames() - seek);
    const uint64_t end = uint64_t(played) * kOutputRate / sound.rate;
    const std::vector<int16_t> out = Krel::wavWriterSamples(dir.PathOf("out.wav"));
    ASSERT_EQ(out.size(), 2u * kFramesPerMovieFrame * uint32_t(frames - 1));
    ASSERT_GT(out.size(), 2 * (end + kFramesPerMovieFrame));
    // At centre pan a stereo sound keeps both sides at full level: the
    // engine's pan law only lowers the side panned away from.
    size_t off = 0;
    uint64_t firstOff = 0;
    int firstSide = 0;
    for (uint64_t k = kRampFrames; k < end; ++k) {
      for (int side = 0; side < 2; ++side) {
        const double expected = Resampled(decoded, seek, k, side);
        if (std::fabs(out[2 * k + uint64_t(side)] - expected) > 1.0 && off++ == 0) {
          firstOff = k;
          firstSide = side;
        }
      }
    }
    EXPECT_EQ(off, 0u) << "first at frame " << firstOff << " side " << firstSide << ": "
                       << out[2 * firstOff + uint64_t(firstSide)] << " for "
                       << Resampled(decoded, seek, firstOff, firstSide);
    size_t loud = 0;
    for (size_t i = 2 * (end + 1); i < out.size(); ++i) loud += out[i] != 0;
    EXPECT_EQ(loud, 0u) << "after frame " << end;

    // The channel's position counts from the seek samples: four movie
    // frames of the sound have played when the fourth enterFrame runs.
    // soundComplete comes within a movie frame of the sound's end.
    std::istringstream lines(r.Out);
    std::string start, position, complete;
    std::getline(lines, start);
    std::getline(lines, position);
    std::getline(lines, complete);
    EXPECT_EQ(start, "start true") << r.Out;
    ASSERT_EQ(position.rfind("position ", 0), 0u) << r.Out;
    EXPECT_NEAR(std::atof(position.c_str() + 9), 4 * 1000.0 / 30.0, 1.0) << r.Out;
    ASSERT_EQ(complete.rfind("soundComplete after ", 0), 0u) << r.Out;
    EXPECT_NEAR(std::atof(complete.c_str() + 20), double(played) / sound.rate * 30.0, 1.0) << r.Out;
  }
}

#endif  // VYX_TEST_MOVIES_DIR && VYX_PLAYER_PATH

}  // namespace
}  // namespace App
}  // namespace Ambrel
