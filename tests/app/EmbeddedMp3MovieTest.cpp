// An embedded MP3 through the player: the Haxe movie PlaySoundEmbeddedMp3
// plays its sound class once from its first frame, and the file the
// headless player writes holds the engine's MPEG decode of the
// DefineSound's bytes from its seek samples on, for its sample count, as
// the engine resamples it to 24000 Hz at the centre pan's gains; silence
// after it, the channel's position counted from the seek samples, and
// soundComplete at its length. Besides Haxe's DefineSound the movie plays
// ones written in its place: with seek samples, and with a mono MP3.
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

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_MOVIE_SOURCES_DIR) && defined(VYX_PLAYER_PATH)

constexpr uint32_t kOutputRate = 24000;
constexpr uint32_t kFramesPerMovieFrame = 800;  // 1/30 s at 24 kHz
constexpr uint32_t kRampFrames = 64;            // a new voice ramps in over these

// The fields of a movie's first DefineSound (tag 14), and where the tag
// with its header lies in the movie's body.
struct DefineSound {
  bool found = false;
  uint32_t id = 0;
  uint32_t format = 0;  // 2: MP3
  uint32_t rate = 0;    // Hz
  bool is16Bit = false;
  bool stereo = false;
  uint32_t sampleCount = 0;
  int32_t seekSamples = 0;
  std::vector<uint8_t> mp3;
  size_t tagStart = 0, tagEnd = 0;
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
    sound.id = uint32_t(tag[0] | tag[1] << 8);
    sound.format = tag[2] >> 4;
    sound.rate = kRates[(tag[2] >> 2) & 3];
    sound.is16Bit = (tag[2] & 2) != 0;
    sound.stereo = (tag[2] & 1) != 0;
    sound.sampleCount = Le32(tag + 3);
    sound.seekSamples = int16_t(uint16_t(tag[7] | tag[8] << 8));
    sound.mp3.assign(tag + 9, tag + length);
    // Tags of 63 bytes and more have the long header.
    sound.tagStart = size_t(tag - body.data()) - (length >= 63 ? 6 : 2);
    sound.tagEnd = size_t(tag - body.data()) + length;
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

// The body with the DefineSound at `sound` replaced by one of the same id
// holding 16-bit 44100 Hz MP3 bytes with the given count and seek samples.
std::vector<uint8_t> WithDefineSound(const std::vector<uint8_t>& body, const DefineSound& sound,
                                     const std::vector<uint8_t>& mp3, bool stereo, uint32_t count, int32_t seek) {
  std::vector<uint8_t> tag = {uint8_t(sound.id), uint8_t(sound.id >> 8), uint8_t(0x2E | (stereo ? 1 : 0)), 0, 0, 0, 0,
                              uint8_t(seek), uint8_t(seek >> 8)};
  PutLe32(&tag[3], count);
  tag.insert(tag.end(), mp3.begin(), mp3.end());
  std::vector<uint8_t> out(body.begin(), body.begin() + long(sound.tagStart));
  const uint8_t header[6] = {uint8_t((14 << 6) | 0x3F), uint8_t(14 >> 2), 0, 0, 0, 0};
  out.insert(out.end(), header, header + 6);
  PutLe32(&out[out.size() - 4], uint32_t(tag.size()));
  out.insert(out.end(), tag.begin(), tag.end());
  out.insert(out.end(), body.begin() + long(sound.tagEnd), body.end());
  return out;
}

struct Mp3Case {
  const char* what;
  // An MP3 of tests/movies/assets written in place of Haxe's DefineSound
  // with the seek samples and count below; null keeps Haxe's.
  const char* mp3;
  bool stereo;
  int32_t seekSamples;
  uint32_t sampleCount;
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
  EXPECT_EQ(haxe.seekSamples, 0);
  constexpr uint32_t kToneFrames = 13230;
  // The encoder's delay and the decoder's, as authoring tools write them.
  constexpr int32_t kLatency = 576 + 529;

  const Mp3Case cases[] = {
      {"as Haxe writes it", nullptr, true, 0, 0},
      {"with the coders' delay as seek samples and the tone's length as count", "tone.mp3", true, kLatency,
       kToneFrames},
      {"mono, with seek samples", "tone_mono.mp3", false, kLatency, kToneFrames},
  };
  for (const Mp3Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ambrel::Test::TempDir dir("vyx_mp3movie");
    ASSERT_TRUE(dir.IsValid());
    std::vector<uint8_t> movieBody = body;
    if (c.mp3) {
      std::vector<uint8_t> mp3;
      ASSERT_TRUE(Ambrel::Test::ReadWholeFile(std::string(VYX_MOVIE_SOURCES_DIR) + "/assets/" + c.mp3, &mp3));
      movieBody = WithDefineSound(body, haxe, mp3, c.stereo, c.sampleCount, c.seekSamples);
    }
    const DefineSound sound = ReadDefineSound(movieBody);
    ASSERT_TRUE(sound.found);
    ASSERT_EQ(sound.stereo, c.stereo);
    const Decoded decoded = DecodeWithEngine(sound.mp3);
    ASSERT_EQ(decoded.channels, c.stereo ? 2 : 1);
    ASSERT_EQ(decoded.frequency, float(sound.rate));
    ASSERT_GE(decoded.Frames(), kLatency + kToneFrames);
    if (!c.mp3) {
      // Haxe counts the samples of every frame, the encoder's Info frame
      // first among them; the codec takes that frame for a tag, so the
      // decode is one frame shorter and ends the sound before the count.
      EXPECT_EQ(decoded.Frames() + 1152, sound.sampleCount);
    }
    const std::string movie = WriteMovie(dir, "movie.swf", file[3], movieBody);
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
    // At centre pan a stereo sound keeps both sides at full level (the
    // engine's stereo pan only lowers the side panned away from); a mono
    // one is split at constant power, sqrt(1/2) a side.
    const double gain = c.stereo ? 1.0 : std::sqrt(0.5);
    auto expected = [&](uint64_t k, int side) { return gain * Resampled(decoded, seek, k, c.stereo ? side : 0); };
    size_t off = 0;
    uint64_t firstOff = 0;
    int firstSide = 0;
    for (uint64_t k = kRampFrames; k < end; ++k) {
      for (int side = 0; side < 2; ++side) {
        if (std::fabs(out[2 * k + uint64_t(side)] - expected(k, side)) > 1.0 && off++ == 0) {
          firstOff = k;
          firstSide = side;
        }
      }
    }
    EXPECT_EQ(off, 0u) << "first at frame " << firstOff << " side " << firstSide << ": "
                       << out[2 * firstOff + uint64_t(firstSide)] << " for " << expected(firstOff, firstSide);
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

#endif  // VYX_TEST_MOVIES_DIR && VYX_MOVIE_SOURCES_DIR && VYX_PLAYER_PATH

}  // namespace
}  // namespace App
}  // namespace Ambrel
