// Samples kept compressed (mode 0x200) through the whole system: created
// from memory the way the movie player makes its MP3 sounds, played at the
// output rate on the non-real-time WAV writer through the decoder units of
// the system's pools, they come out sample for sample as the same bytes
// decoded to PCM at creation; the decoder pools bound how many play on
// real voices; mixing them allocates nothing.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_sample_software.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelMallocCount.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Krel;

namespace {

using Bytes = std::vector<uint8_t>;

// No names, skip tags, from memory, keep compressed, mixer voice.
constexpr KREL_MODE kMovieMode = 0xA000A40;
static_assert(kMovieMode == (KREL_MODE_NO_NAMES | KREL_MODE_SKIP_TAGS | KREL_MODE_FROM_MEMORY |
                             KREL_MODE_KEEP_COMPRESSED | KREL_MODE_MIXER_VOICE),
              "the movie's mode");
constexpr KREL_MODE kDecodedMode = kMovieMode & ~KREL_MODE_KEEP_COMPRESSED;
constexpr int kRate = 44100;
constexpr uint32_t kBlock = 1024;

// The first of `tools` that is not installed, or null.
const char *missingTool(std::initializer_list<const char *> tools) {
  for (const char *tool : tools) {
    if (!haveTool(tool)) return tool;
  }
  return nullptr;
}

// A system on the non-real-time WAV writer at 44100 Hz stereo (each update
// mixes one block into the file), with the decoder counts given.
class KrelCompressedSample : public ::testing::Test {
 protected:
  struct Options {
    int mpegDecoders = 0;
    int adpcmDecoders = 0;
    int softwareVoices = 32;
    int channels = 64;
    uint32_t block = kBlock;
  };

  void SetUp() override { mDir = makeTempDir(); }
  void TearDown() override {
    closeSystem();
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }

  void openSystem(const Options &options) {
    closeSystem();
    mOut = mDir + "/mix" + std::to_string(mRuns++) + ".wav";
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(5), KREL_OK);
    ASSERT_EQ(static_cast<OutputWavWriterNRT *>(mSystem->output())->setFileName(mOut.c_str()), KREL_OK);
    ASSERT_EQ(mSystem->setSoftwareFormat(kRate, KREL_SOUND_FORMAT_PCM16, 8), KREL_OK);
    ASSERT_EQ(mSystem->setDSPBufferSize(options.block, 4), KREL_OK);
    mSystem->mMaxMpegDecoders = options.mpegDecoders;
    mSystem->mMaxAdpcmDecoders = options.adpcmDecoders;
    mSystem->mSoftwareVoices = options.softwareVoices;
    ASSERT_EQ(mSystem->init(options.channels, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  }
  void openSystem() { openSystem(Options{}); }
  void closeSystem() {
    for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
    mSounds.clear();
    if (mSystem) EXPECT_EQ(mSystem->release(), KREL_OK);
    mSystem = nullptr;
  }
  // A sound of the file image made from memory with `mode` (raw data:
  // stereo mRawFormat at 44100 Hz); null on failure.
  SoundI *create(const Bytes &image, KREL_MODE mode, KREL_RESULT *resultOut = nullptr) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(image.size());
    if (mode & KREL_MODE_RAW_PCM) {
      info.channels = 2;
      info.defaultFrequency = kRate;
      info.format = mRawFormat;
    }
    SoundI *sound = nullptr;
    const KREL_RESULT r = mSystem->createSound(reinterpret_cast<const char *>(image.data()), mode, &info, &sound);
    if (resultOut) *resultOut = r;
    if (r == KREL_OK) mSounds.push_back(sound);
    return r == KREL_OK ? sound : nullptr;
  }
  ChannelI *play(SoundI *sound, bool paused = false) {
    ChannelI *channel = nullptr;
    EXPECT_EQ(mSystem->playSound(-1, sound, paused, &channel), KREL_OK);
    return channel;
  }
  void mix(int updates) {
    for (int i = 0; i < updates; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  }
  // Closes the system (completing the file) and returns what it wrote.
  std::vector<int16_t> finish() {
    closeSystem();
    return wavWriterSamples(mOut);
  }
  // The interleaved 16-bit frames of a decoded sample.
  static std::vector<int16_t> pcmOf(SoundI *sound) {
    std::vector<int16_t> pcm;
    SampleSoftware *sample = static_cast<SampleSoftware *>(sound->asSample());
    if (!sample || !sample->mData) return pcm;
    const int16_t *data = static_cast<const int16_t *>(sample->mData);
    pcm.assign(data, data + sample->mLengthBytes / 2);
    return pcm;
  }
  // The decoded frames of the image (decoded at creation, the same mode
  // without 0x200), with its length in frames.
  std::vector<int16_t> decode(const Bytes &image, KREL_MODE mode = kDecodedMode) {
    openSystem();
    SoundI *sound = create(image, mode);
    EXPECT_NE(sound, nullptr);
    std::vector<int16_t> pcm = sound ? pcmOf(sound) : std::vector<int16_t>();
    closeSystem();
    return pcm;
  }
  // What the system writes for the image played once (or with a loop
  // count) from the start, over `updates` mixes.
  std::vector<int16_t> render(const Bytes &image, KREL_MODE mode, int updates, int loopCount = -2,
                              uint32_t position = 0, const std::function<void(ChannelI *)> &before = nullptr) {
    openSystem();
    SoundI *sound = create(image, mode);
    EXPECT_NE(sound, nullptr);
    if (!sound) return {};
    ChannelI *channel = play(sound, true);
    if (!channel) return {};
    if (loopCount != -2) EXPECT_EQ(channel->setLoopCount(loopCount), KREL_OK);
    if (position) EXPECT_EQ(channel->setPosition(position, KREL_TIMEUNIT_PCM), KREL_OK);
    if (before) before(channel);
    EXPECT_EQ(channel->setPaused(false), KREL_OK);
    mix(updates);
    return finish();
  }
  // Stereo sox synth (one tone per channel) encoded by `command` (IN, OUT).
  Bytes encode(const std::string &command, double seconds = 0.6, int rate = kRate) {
    const std::string in = mDir + "/in.wav";
    const std::string out = mDir + "/enc" + std::to_string(mRuns++);
    if (!runCommand("sox -D -R -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + in + "' synth " +
                    std::to_string(seconds) + " sine 440 sine 1250 vol 0.6")) {
      return {};
    }
    std::string c = command;
    c.replace(c.find("IN"), 2, "'" + in + "'");
    c.replace(c.find("OUT"), 3, "'" + out + "'");
    return runCommand(c) ? readFileBytes(out) : Bytes();
  }
  Bytes mp3(const std::string &lameOptions = "-b 128") { return encode("lame --quiet " + lameOptions + " IN OUT"); }

  SystemI *mSystem = nullptr;
  std::vector<SoundI *> mSounds;
  KREL_SOUND_FORMAT mRawFormat = KREL_SOUND_FORMAT_PCM16;  // of raw data: stereo at 44100 Hz
  std::string mDir;
  std::string mOut;
  int mRuns = 0;
};

// The first index where two sample runs differ, or -1.
long firstDifference(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

TEST_F(KrelCompressedSample, ASampleKeptCompressedPlaysAsItsDecode) {
  if (const char *tool = missingTool({"sox", "lame", "ffmpeg"})) GTEST_SKIP() << tool << " is not installed";
  struct Row {
    const char *name;
    const char *command;
    KREL_SOUND_FORMAT kept;  // PCM16: 0x200 is dropped, the sample is decoded
    size_t cut;              // bytes cut off the file's end
  };
  const Row rows[] = {
      {"MP3 CBR with an Info frame", "lame --quiet -b 128 IN OUT", KREL_SOUND_FORMAT_MPEG, 0},
      {"MP3 VBR with a Xing frame", "lame --quiet -V 4 IN OUT", KREL_SOUND_FORMAT_MPEG, 0},
      {"MP3 CBR without a Xing frame", "lame --quiet -t -b 160 IN OUT", KREL_SOUND_FORMAT_MPEG, 0},
      {"MP3 cut inside a frame", "lame --quiet -t -b 128 IN OUT", KREL_SOUND_FORMAT_MPEG, 1333},
      {"IMA ADPCM", "ffmpeg -v error -y -i IN -c:a adpcm_ima_wav -f wav OUT", KREL_SOUND_FORMAT_IMAADPCM, 0},
      {"IMA ADPCM cut inside a block", "ffmpeg -v error -y -i IN -c:a adpcm_ima_wav -f wav OUT",
       KREL_SOUND_FORMAT_IMAADPCM, 1001},
      {"PCM", "ffmpeg -v error -y -i IN -c:a pcm_s16le -f wav OUT", KREL_SOUND_FORMAT_PCM16, 0},
  };
  for (const Row &row : rows) {
    Bytes image = encode(row.command);
    ASSERT_GT(image.size(), row.cut + 4000) << row.name;
    image.resize(image.size() - row.cut);
    const std::vector<int16_t> pcm = decode(image);
    ASSERT_GT(pcm.size(), 2u * 20000u) << row.name;

    // Kept compressed, the sample holds the coded bytes, not PCM.
    const bool compressedRow = row.kept != KREL_SOUND_FORMAT_PCM16;
    openSystem();
    SoundI *sound = create(image, kMovieMode);
    ASSERT_NE(sound, nullptr) << row.name;
    EXPECT_EQ(sound->mFormat, row.kept) << row.name;
    EXPECT_EQ((sound->mMode & KREL_MODE_KEEP_COMPRESSED) != 0, compressedRow) << row.name;
    SampleSoftware *sample = static_cast<SampleSoftware *>(sound->asSample());
    ASSERT_NE(sample, nullptr);
    if (compressedRow) {
      EXPECT_LE(sample->mLengthBytes, image.size()) << row.name;
      EXPECT_GT(sample->mLengthBytes, image.size() / 2) << row.name;
    }
    closeSystem();

    const int updates = static_cast<int>(pcm.size() / 2 / kBlock) + 3;
    const std::vector<int16_t> played = render(image, kMovieMode, updates);
    const std::vector<int16_t> decoded = render(image, kDecodedMode, updates);
    ASSERT_GE(played.size(), pcm.size() + 2 * kBlock) << row.name;
    EXPECT_EQ(firstDifference(played, decoded, 0, played.size()), -1) << row.name;
    // Past the voice's ramp-in the frames are the decode itself, and
    // silence follows its end.
    const size_t ramp = 2u * DSPConnectionI::kRampFrames;
    EXPECT_EQ(firstDifference(played, pcm, ramp, pcm.size() - ramp), -1) << row.name;
    size_t loud = 0;
    for (size_t i = pcm.size(); i < played.size(); ++i) loud += played[i] != 0;
    EXPECT_EQ(loud, 0u) << row.name;
  }
}

TEST_F(KrelCompressedSample, AnMp3LoopedOverItsWholeLengthRepeatsItExactly) {
  if (const char *tool = missingTool({"sox", "lame"})) GTEST_SKIP() << tool << " is not installed";
  const Bytes image = mp3("-b 128");
  ASSERT_FALSE(image.empty());
  const std::vector<int16_t> pcm = decode(image);
  ASSERT_GT(pcm.size(), 2u * 20000u);
  const size_t ramp = 2u * DSPConnectionI::kRampFrames;
  // Looping asked at creation, or by the channel's mode once playing; the
  // voice reads its loop count back before the mixer has taken it over.
  const auto loopOnTheChannel = [](ChannelI *channel) {
    EXPECT_EQ(channel->setMode(KREL_MODE_LOOP_FORWARD), KREL_OK);
  };
  struct Row {
    int loops;
    bool onTheChannel;
  };
  for (const Row &row : {Row{1, false}, Row{2, false}, Row{1, true}}) {
    const int loops = row.loops;
    const int updates = static_cast<int>(pcm.size() / 2 * (loops + 1) / kBlock) + 3;
    const KREL_MODE mode = row.onTheChannel ? kMovieMode : kMovieMode | KREL_MODE_LOOP_FORWARD;
    const std::vector<int16_t> out = render(image, mode, updates, loops, 0, [&](ChannelI *channel) {
      int count = -5;
      EXPECT_EQ(channel->mVoices[0]->getLoopCount(&count), KREL_OK);
      EXPECT_EQ(count, loops);
      if (row.onTheChannel) loopOnTheChannel(channel);
    });
    ASSERT_GE(out.size(), pcm.size() * static_cast<size_t>(loops + 1) + 2 * kBlock) << loops;
    // Each pass is the decode, sample for sample, with nothing between.
    EXPECT_EQ(firstDifference(out, pcm, ramp, pcm.size() - ramp), -1) << loops;
    for (int pass = 1; pass <= loops; ++pass) {
      const std::vector<int16_t> part(out.begin() + static_cast<long>(pcm.size()) * pass,
                                      out.begin() + static_cast<long>(pcm.size()) * (pass + 1));
      EXPECT_EQ(firstDifference(part, pcm, 0, pcm.size()), -1) << loops << " pass " << pass;
    }
    size_t loud = 0;
    for (size_t i = pcm.size() * static_cast<size_t>(loops + 1); i < out.size(); ++i) loud += out[i] != 0;
    EXPECT_EQ(loud, 0u) << loops;
    // The decoded sample looped the same way writes the same file.
    EXPECT_EQ(out, render(image, kDecodedMode | KREL_MODE_LOOP_FORWARD, updates, loops)) << loops;
    if (HasFailure()) break;
  }
}

TEST_F(KrelCompressedSample, StartAndEndClocksCutTheDecoderAsTheyCutTheWavetable) {
  if (const char *tool = missingTool({"sox", "lame"})) GTEST_SKIP() << tool << " is not installed";
  const Bytes image = mp3();
  ASSERT_FALSE(image.empty());
  constexpr uint32_t kStart = 3000;
  constexpr uint32_t kEnd = 23000;
  const auto delay = [this](ChannelI *channel) {
    const uint64_t now = mSystem->dspClock;
    EXPECT_EQ(channel->setDelay(1, static_cast<uint32_t>((now + kStart) >> 32), static_cast<uint32_t>(now + kStart)),
              KREL_OK);
    EXPECT_EQ(channel->setDelay(2, static_cast<uint32_t>((now + kEnd) >> 32), static_cast<uint32_t>(now + kEnd)),
              KREL_OK);
  };
  const int updates = static_cast<int>(kEnd / kBlock) + 3;
  const std::vector<int16_t> out = render(image, kMovieMode, updates, -2, 0, delay);
  ASSERT_GE(out.size(), 2u * (kEnd + kBlock));
  size_t before = 0, inside = 0, after = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t frame = i / 2;
    size_t &count = frame < kStart ? before : (frame < kEnd ? inside : after);
    count += out[i] != 0;
  }
  EXPECT_EQ(before, 0u);
  EXPECT_GT(inside, 2u * (kEnd - kStart) * 9 / 10);
  EXPECT_EQ(after, 0u);
  EXPECT_EQ(out, render(image, kDecodedMode, updates, -2, 0, delay));
}

// Raw IMA ADPCM from memory (36-byte blocks per channel) kept compressed
// goes through the raw codec and the same pool.
TEST_F(KrelCompressedSample, RawImaAdpcmFromMemoryKeptCompressedPlaysItsFrames) {
  Bytes raw;
  uint32_t seed = 7;
  for (int block = 0; block < 700; ++block) {
    for (int channel = 0; channel < 2; ++channel) {
      const uint8_t header[4] = {static_cast<uint8_t>(block * 37), static_cast<uint8_t>(channel * 16), 20, 0};
      raw.insert(raw.end(), header, header + 4);
    }
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(seed >> 16));
    }
  }
  mRawFormat = KREL_SOUND_FORMAT_IMAADPCM;
  const KREL_MODE mode = KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM | KREL_MODE_MIXER_VOICE;
  openSystem();
  SoundI *sound = create(raw, mode | KREL_MODE_KEEP_COMPRESSED);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->mFormat, KREL_SOUND_FORMAT_IMAADPCM);
  EXPECT_EQ(mSystem->mAdpcmPool.count, 32);
  closeSystem();
  // No codec decodes raw IMA ADPCM to PCM outside the units: the sound
  // plays its 700 x 64 frames, then silence.
  constexpr size_t kFrames = 700u * 64u;
  const std::vector<int16_t> played = render(raw, mode | KREL_MODE_KEEP_COMPRESSED, kFrames / kBlock + 3);
  ASSERT_GE(played.size(), 2u * (kFrames + kBlock));
  size_t loud = 0, after = 0;
  for (size_t i = 0; i < played.size(); ++i) (i < 2u * kFrames ? loud : after) += played[i] != 0;
  EXPECT_GT(loud, 2u * kFrames * 9 / 10);
  EXPECT_EQ(after, 0u);
}

TEST_F(KrelCompressedSample, PoolsAreMadeAtInitOrByTheFirstCompressedOpen) {
  if (const char *tool = missingTool({"sox", "lame", "ffmpeg"})) GTEST_SKIP() << tool << " is not installed";
  const Bytes mpeg = mp3();
  const Bytes adpcm = encode("ffmpeg -v error -y -i IN -c:a adpcm_ima_wav -f wav OUT");
  ASSERT_FALSE(mpeg.empty());
  ASSERT_FALSE(adpcm.empty());
  struct Row {
    int configured;
    int atInit;
    int afterOpen;
  };
  for (const Row &row : {Row{0, 0, 32}, Row{3, 3, 3}}) {
    Options options;
    options.mpegDecoders = row.configured;
    options.adpcmDecoders = row.configured;
    openSystem(options);
    EXPECT_EQ(mSystem->mMpegPool.count, row.atInit) << row.configured;
    EXPECT_EQ(mSystem->mAdpcmPool.count, row.atInit) << row.configured;
    EXPECT_EQ(mSystem->mCeltPool.count, 0);
    EXPECT_EQ(mSystem->mVorbisPool.count, 0);
    // A decoded open makes no pool.
    ASSERT_NE(create(mpeg, kDecodedMode), nullptr);
    EXPECT_EQ(mSystem->mMpegPool.count, row.atInit) << row.configured;
    ASSERT_NE(create(mpeg, kMovieMode), nullptr);
    ASSERT_NE(create(adpcm, kMovieMode), nullptr);
    EXPECT_EQ(mSystem->mMpegPool.count, row.afterOpen) << row.configured;
    EXPECT_EQ(mSystem->mAdpcmPool.count, row.afterOpen) << row.configured;
    ProfileDecoderCounts counts = {};
    ASSERT_EQ(mSystem->getProfileDecoderCounts(&counts), KREL_OK);
    EXPECT_EQ(counts.mpegTotal, row.afterOpen);
    EXPECT_EQ(counts.adpcmTotal, row.afterOpen);
    EXPECT_EQ(counts.mpegInUse, 0);
    EXPECT_TRUE(mSystem->checkInvariants());
    closeSystem();
  }
  // Without the mixer there are no pools, and no compressed samples.
  ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
  ASSERT_EQ(mSystem->setOutput(4), KREL_OK);
  mSystem->mMaxMpegDecoders = 4;
  ASSERT_EQ(mSystem->init(8, KREL_INIT_NO_MIXER | KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  EXPECT_EQ(mSystem->mMpegPool.count, 0);
  KREL_RESULT r = KREL_OK;
  EXPECT_EQ(create(mpeg, kMovieMode & ~KREL_MODE_MIXER_VOICE, &r), nullptr);
  EXPECT_NE(r, KREL_OK);
  closeSystem();
}

TEST_F(KrelCompressedSample, AnExhaustedPoolLeavesTheThirdSoundVirtualUntilAUnitIsFree) {
  if (const char *tool = missingTool({"sox", "lame"})) GTEST_SKIP() << tool << " is not installed";
  const Bytes image = mp3();
  ASSERT_FALSE(image.empty());
  Options options;
  options.mpegDecoders = 2;
  openSystem(options);
  SoundI *sounds[3];
  ChannelI *channels[3];
  for (int i = 0; i < 3; ++i) {
    sounds[i] = create(image, kMovieMode | KREL_MODE_LOOP_FORWARD);
    ASSERT_NE(sounds[i], nullptr);
    channels[i] = play(sounds[i]);
    ASSERT_NE(channels[i], nullptr);
  }
  mix(2);
  const auto isVirtual = [](ChannelI *channel) {
    bool v = false;
    EXPECT_EQ(channel->isVirtual(&v), KREL_OK);
    return v;
  };
  EXPECT_FALSE(isVirtual(channels[0]));
  EXPECT_FALSE(isVirtual(channels[1]));
  EXPECT_TRUE(isVirtual(channels[2]));
  EXPECT_EQ(mSystem->mMpegPool.hasFree(), KREL_ERR_NO_FREE_CHANNEL);
  ProfileDecoderCounts counts = {};
  ASSERT_EQ(mSystem->getProfileDecoderCounts(&counts), KREL_OK);
  EXPECT_EQ(counts.mpegInUse, 2);
  EXPECT_EQ(counts.mpegTotal, 2);
  // Decoders bound compressed sounds only: a PCM sound still plays.
  std::vector<int16_t> silence(4096, 0);
  SoundI *pcm = createRawSound(mSystem, silence.data(), 8192, 1, KREL_SOUND_FORMAT_PCM16, kRate,
                               KREL_MODE_LOOP_FORWARD);
  ASSERT_NE(pcm, nullptr);
  mSounds.push_back(pcm);
  ChannelI *pcmChannel = play(pcm);
  ASSERT_NE(pcmChannel, nullptr);
  EXPECT_FALSE(isVirtual(pcmChannel));
  // Nothing steals from a sound of the same priority; a stopped one's unit
  // goes to the waiting channel.
  mix(3);
  EXPECT_TRUE(isVirtual(channels[2]));
  ASSERT_EQ(channels[0]->stop(), KREL_OK);
  mix(4);
  EXPECT_FALSE(isVirtual(channels[1]));
  EXPECT_FALSE(isVirtual(channels[2]));
  bool playing = false;
  EXPECT_EQ(channels[2]->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  ASSERT_EQ(mSystem->getProfileDecoderCounts(&counts), KREL_OK);
  EXPECT_EQ(counts.mpegInUse, 2);
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelCompressedSample, AMoreImportantCompressedSoundStealsOnlyWhatGetsItAUnitAndAVoice) {
  if (const char *tool = missingTool({"sox", "lame", "ffmpeg"})) GTEST_SKIP() << tool << " is not installed";
  const Bytes mpeg = mp3();
  const Bytes adpcm = encode("ffmpeg -v error -y -i IN -c:a adpcm_ima_wav -f wav OUT");
  ASSERT_FALSE(mpeg.empty());
  ASSERT_FALSE(adpcm.empty());
  // A less important channel is a victim when it frees a unit of the
  // wanted format, or when a unit is idle and only a voice is missing.
  enum Low { kMpeg, kAdpcm, kPcm };
  struct Row {
    const char *name;
    Low low;
    int softwareVoices;
    bool unitHeldByTheImportant;  // an MPEG sound as important holds the unit
    bool promoted;
  };
  const Row rows[] = {
      {"an MPEG sound", kMpeg, 32, false, true},
      {"an IMA ADPCM sound", kAdpcm, 32, true, false},
      {"a PCM sound holding the last voice, a unit idle", kPcm, 1, false, true},
      {"a PCM sound, no unit idle", kPcm, 2, true, false},
  };
  std::vector<int16_t> tone(8192);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 331u) % 16000u) - 8000;
  for (const Row &row : rows) {
    Options options;
    options.mpegDecoders = 1;
    options.adpcmDecoders = 1;
    options.softwareVoices = row.softwareVoices;
    openSystem(options);
    SoundI *low = nullptr;
    if (row.low == kPcm) {
      low = createRawSound(mSystem, tone.data(), 2 * 8192, 2, KREL_SOUND_FORMAT_PCM16, kRate, KREL_MODE_LOOP_FORWARD);
      if (low) mSounds.push_back(low);
    } else {
      low = create(row.low == kMpeg ? mpeg : adpcm, kMovieMode | KREL_MODE_LOOP_FORWARD);
    }
    SoundI *other = create(mpeg, kMovieMode | KREL_MODE_LOOP_FORWARD);
    SoundI *high = create(mpeg, kMovieMode | KREL_MODE_LOOP_FORWARD);
    ASSERT_TRUE(low && other && high);
    ChannelI *lowChannel = play(low);
    ASSERT_NE(lowChannel, nullptr);
    ASSERT_EQ(lowChannel->setPriority(200), KREL_OK);
    if (row.unitHeldByTheImportant) {
      ChannelI *otherChannel = play(other);
      ASSERT_NE(otherChannel, nullptr);
      ASSERT_EQ(otherChannel->setPriority(0), KREL_OK);
    }
    ChannelI *highChannel = play(high);
    ASSERT_NE(highChannel, nullptr);
    ASSERT_EQ(highChannel->setPriority(1), KREL_OK);
    bool isVirtual = false;
    ASSERT_EQ(highChannel->isVirtual(&isVirtual), KREL_OK);
    ASSERT_TRUE(isVirtual) << row.name;
    mix(6);
    ASSERT_EQ(highChannel->isVirtual(&isVirtual), KREL_OK);
    EXPECT_EQ(!isVirtual, row.promoted) << row.name;
    ASSERT_EQ(lowChannel->isVirtual(&isVirtual), KREL_OK);
    EXPECT_EQ(isVirtual, row.promoted) << row.name;
    EXPECT_TRUE(mSystem->checkInvariants());
    closeSystem();
  }
}

TEST_F(KrelCompressedSample, AThousandMixesOf32CompressedVoicesAllocateNothing) {
  if (const char *tool = missingTool({"sox", "lame"})) GTEST_SKIP() << tool << " is not installed";
  const Bytes image = mp3();
  ASSERT_FALSE(image.empty());
  Options options;
  options.block = 256;
  openSystem(options);
  std::vector<ChannelI *> channels;
  for (int v = 0; v < 32; ++v) {
    SoundI *sound = create(image, kMovieMode | KREL_MODE_LOOP_FORWARD);
    ASSERT_NE(sound, nullptr) << v;
    channels.push_back(play(sound));
    ASSERT_NE(channels.back(), nullptr) << v;
  }
  // The first mixes make what is made once (buffers, history).
  mix(8);
  ASSERT_TRUE(installMallocCount());
  const uint32_t poolBytes = global()->memPool->currentBytes();
  const uint32_t poolPeak = global()->memPool->peakBytes();
  startMallocCount();
  for (int u = 0; u < 1000; ++u) {
    for (size_t i = 0; i < channels.size(); ++i) {
      channels[i]->setVolume(static_cast<float>((u + i * 7) % 32) / 31.0f);
      channels[i]->setPan(static_cast<float>((u + i) % 21) / 10.0f - 1.0f);
    }
    ASSERT_EQ(mSystem->update(), KREL_OK);
  }
  EXPECT_EQ(stopMallocCount(), 0);
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  EXPECT_EQ(global()->memPool->peakBytes(), poolPeak);
  int playing = 0;
  ASSERT_EQ(mSystem->getChannelsPlaying(&playing), KREL_OK);
  EXPECT_EQ(playing, 32);
  ProfileDecoderCounts counts = {};
  ASSERT_EQ(mSystem->getProfileDecoderCounts(&counts), KREL_OK);
  EXPECT_EQ(counts.mpegInUse, 32);
  EXPECT_EQ(mSystem->mMpegPool.hasFree(), KREL_ERR_NO_FREE_CHANNEL);
}

TEST_F(KrelCompressedSample, PositionsPauseAndStopOnTheDecoder) {
  if (const char *tool = missingTool({"sox", "lame", "ffmpeg"})) GTEST_SKIP() << tool << " is not installed";
  struct Row {
    const char *name;
    Bytes image;
    uint32_t frameSlack;
  };
  const Row rows[] = {
      {"MPEG", mp3(), 1152},
      {"IMA ADPCM", encode("ffmpeg -v error -y -i IN -c:a adpcm_ima_wav -f wav OUT"), 0},
  };
  for (const Row &row : rows) {
    ASSERT_FALSE(row.image.empty()) << row.name;
    Options options;
    options.mpegDecoders = 1;
    options.adpcmDecoders = 1;
    openSystem(options);
    SoundI *sound = create(row.image, kMovieMode);
    ASSERT_NE(sound, nullptr) << row.name;
    DSPCodecPool *pool = mSystem->decoderPoolFor(sound->mFormat);
    ASSERT_NE(pool, nullptr) << row.name;
    ChannelI *channel = play(sound, true);
    ASSERT_NE(channel, nullptr) << row.name;
    EXPECT_EQ(pool->hasFree(), KREL_ERR_NO_FREE_CHANNEL) << row.name;
    uint32_t length = 0;
    ASSERT_EQ(sound->getLength(&length, KREL_TIMEUNIT_PCM), KREL_OK);
    // Set and read back in frames, milliseconds and PCM bytes.
    uint32_t at = 0;
    EXPECT_EQ(channel->setPosition(4410, KREL_TIMEUNIT_PCM), KREL_OK) << row.name;
    EXPECT_EQ(channel->getPosition(&at, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(at, 4410u) << row.name;
    EXPECT_EQ(channel->getPosition(&at, KREL_TIMEUNIT_MS), KREL_OK);
    EXPECT_EQ(at, 100u) << row.name;
    EXPECT_EQ(channel->getPosition(&at, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
    EXPECT_EQ(at, 4410u * 4u) << row.name;
    EXPECT_EQ(channel->setPosition(250, KREL_TIMEUNIT_MS), KREL_OK) << row.name;
    EXPECT_EQ(channel->getPosition(&at, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(at, 11025u) << row.name;
    EXPECT_EQ(channel->setPosition(8820 * 4, KREL_TIMEUNIT_PCMBYTES), KREL_OK) << row.name;
    EXPECT_EQ(channel->getPosition(&at, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(at, 8820u) << row.name;
    EXPECT_EQ(channel->setPosition(length, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION) << row.name;
    // Playing moves it by the mixed frames; paused it stays, unit kept.
    EXPECT_EQ(channel->setPaused(false), KREL_OK);
    mix(3);
    EXPECT_EQ(channel->getPosition(&at, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(at, 8820u + 3 * kBlock) << row.name;
    EXPECT_EQ(channel->setPaused(true), KREL_OK);
    bool paused = false;
    EXPECT_EQ(channel->getPaused(&paused), KREL_OK);
    EXPECT_TRUE(paused);
    mix(3);
    uint32_t still = 0;
    EXPECT_EQ(channel->getPosition(&still, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(still, at) << row.name;
    EXPECT_EQ(pool->hasFree(), KREL_ERR_NO_FREE_CHANNEL) << row.name;
    // Stopped, the unit goes back to the pool once the mixer has let it go.
    ASSERT_EQ(channel->stop(), KREL_OK);
    mix(2);
    EXPECT_EQ(pool->hasFree(), KREL_OK) << row.name;
    ChannelI *again = play(sound);
    ASSERT_NE(again, nullptr);
    bool isVirtual = true;
    EXPECT_EQ(again->isVirtual(&isVirtual), KREL_OK);
    EXPECT_FALSE(isVirtual) << row.name;
    EXPECT_TRUE(mSystem->checkInvariants());
    closeSystem();

    // Started from a position, the frames are the decode's from there. An
    // MPEG seek lands on the frame its average frame size points at (the
    // frame table is not kept for compressed data): one frame either way.
    const std::vector<int16_t> pcm = decode(row.image);
    const uint32_t from = 22050;
    const int updates = static_cast<int>((pcm.size() / 2 - from) / kBlock) + 4;
    const std::vector<int16_t> out = render(row.image, kMovieMode, updates, -2, from);
    const size_t ramp = 2u * DSPConnectionI::kRampFrames;
    const uint32_t slack = row.frameSlack;
    int matches = 0;
    for (uint32_t start = from - slack; start <= from + slack; start += slack ? slack : 1) {
      const std::vector<int16_t> tail(pcm.begin() + 2 * start, pcm.end());
      if (firstDifference(out, tail, ramp, tail.size() - ramp) == -1) ++matches;
    }
    EXPECT_EQ(matches, 1) << row.name;
  }
}

}  // namespace
