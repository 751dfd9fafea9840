// The MIDI codec over songs from tests/tools/midi_writer.py and DLS
// collections from tests/tools/dls_writer.py, on a system at 44100 Hz: the
// update timing through the codec, note onsets in the rendered PCM, note
// offs by velocity 0, the sustain pedal, the rendered pitch of a bent note,
// voice stealing and running out of voices, the shared collection, the
// music-channel callbacks, seeks, hostile songs and collections, the
// system opening songs as streams and samples, and the collection's waves
// loaded only as the songs play them.
#include "audio/src/krel_codec_midi.h"

#include "audio/src/krel_codec_dls.h"
#include "audio/src/krel_music_song.h"
#include "audio/src/krel_soundi.h"
#include "support/KrelCodecHarness.h"
#include "support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

constexpr int kRate = 44100;
constexpr double kSamplesPerTick = 229.6875;  // tempo 500000, division 96
constexpr uint32_t kUpdate = 512;
const std::string kMidiWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/midi_writer.py'";
const std::string kDlsWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/dls_writer.py'";

std::string writeFile(const std::string &writer, const std::string &json, const char *name) {
  const std::string dir = makeTempDir();
  std::ofstream(dir + "/desc.json") << json;
  EXPECT_TRUE(runCommand(writer + " '" + dir + "/desc.json' '" + dir + "/" + name + "'")) << json;
  return dir + "/" + name;
}

Bytes writeMidi(const std::string &json) { return readFileBytes(writeFile(kMidiWriter, json, "song.mid")); }

// A song of one track at division 96 from `events`, after a controller
// that changes nothing (channel 16's volume 100): the chunk walk reads a
// last chunk only when it starts below the file's length - 16.
Bytes song(const std::string &events, int division = 96) {
  return writeMidi("{\"division\": " + std::to_string(division) +
                   ", \"chunks\": [{\"events\": [[0, [191, 7, 100]], " + events + "]}]}");
}

// 1000 frames of a 441 Hz cosine at 44100 Hz (16-bit mono), as hex.
std::string cosineHex() {
  std::string hex;
  char byte[8];
  for (int i = 0; i < 1000; ++i) {
    const int v = static_cast<int>(std::lround(16000.0 * std::cos(2.0 * M_PI * i / 100.0)));
    const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    std::snprintf(byte, sizeof byte, "%02x%02x", u & 0xFF, u >> 8);
    hex += byte;
  }
  return hex;
}

// One instrument (bank 0, program 0) whose one region over every key
// plays the looping cosine at its own rate for key 69; `art` is the
// region's articulation, `more` more instruments.
std::string collection(const std::string &art = "", const std::string &more = "") {
  return "{\"instruments\": [{\"region_list\": [{\"keys\": [0, 127], \"wave\": 0" +
         (art.empty() ? std::string() : ", \"art\": " + art) + "}]}" + more +
         "], \"waves\": [{\"rate\": 44100, \"data_hex\": \"" + cosineHex() +
         "\", \"wsmp\": {\"unity_note\": 69, \"loops\": [[0, 1000]]}}]}";
}

// A release of 2^x seconds.
std::string releaseOf(int log2Seconds) {
  return "{\"connections\": [[0, 0, 521, 0, " + std::to_string(log2Seconds * 78643200) + "]]}";
}

std::string note(int delta, int status, int key, int velocity) {
  return "[" + std::to_string(delta) + ", [" + std::to_string(status) + ", " + std::to_string(key) + ", " +
         std::to_string(velocity) + "]]";
}

int peakOf(const Pcm &pcm, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to && i * 2 < pcm.size(); ++i) p = std::max(p, std::abs(static_cast<int>(pcm[i * 2])));
  return p;
}

// The left channel's rising zero crossings between frames from and to,
// as a frequency (interpolated crossing times).
double frequencyOf(const Pcm &pcm, size_t from, size_t to) {
  double first = -1.0;
  double last = -1.0;
  int count = 0;
  for (size_t i = from + 1; i < to; ++i) {
    const double a = pcm[(i - 1) * 2];
    const double b = pcm[i * 2];
    if (a < 0.0 && b >= 0.0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0.0) first = t;
      last = t;
      ++count;
    }
  }
  return count > 1 ? (count - 1) / (last - first) * kRate : 0.0;
}

// Frames at which sound starts after at least `quiet` silent frames.
std::vector<size_t> onsets(const Pcm &pcm, int threshold, size_t quiet) {
  std::vector<size_t> found;
  size_t silent = quiet;
  for (size_t i = 0; i * 2 < pcm.size(); ++i) {
    if (std::abs(static_cast<int>(pcm[i * 2])) > threshold) {
      if (silent >= quiet) found.push_back(i);
      silent = 0;
    } else {
      ++silent;
    }
  }
  return found;
}

class MidiSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    PlayingSystem::Options options;
    options.rate = kRate;
    ASSERT_EQ(mPlaying.start(options), KREL_OK);
    mDls = writeFile(kDlsWriter, collection(), "bank.dls");
  }
  void TearDown() override {
    for (Codec *codec : mCodecs) {
      EXPECT_TRUE(static_cast<CodecMIDI *>(codec)->checkInvariants());
      codec->release();
    }
    mCodecs.clear();
    EXPECT_EQ(CodecMIDI::sharedDLSCount(), 0);
    mPlaying.stop();
  }
  KREL_SOUND_CREATE_INFO infoFor(const std::string &dls) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    mNames.push_back(dls);
    info.dlsName = mNames.back().c_str();
    return info;
  }
  KREL_RESULT open(const Bytes &bytes, CodecMIDI **out, KREL_SOUND_CREATE_INFO *info = nullptr) {
    KREL_SOUND_CREATE_INFO own = infoFor(mDls);
    mImages.push_back(bytes);
    Codec *codec = nullptr;
    const KREL_RESULT r = openCodec(CodecMIDI::getDescription(), mImages.back(), 0, info ? info : &own,
                                    mPlaying.system, &codec);
    if (r == KREL_OK) mCodecs.push_back(codec);
    *out = static_cast<CodecMIDI *>(codec);
    return r;
  }
  CodecMIDI *openSong(const Bytes &bytes, KREL_SOUND_CREATE_INFO *info = nullptr) {
    CodecMIDI *midi = nullptr;
    EXPECT_EQ(open(bytes, &midi, info), KREL_OK);
    return midi;
  }
  void close(CodecMIDI *midi) {
    mCodecs.erase(std::find(mCodecs.begin(), mCodecs.end(), midi));
    EXPECT_TRUE(midi->checkInvariants());
    midi->release();
  }
  static Pcm render(CodecMIDI *midi, uint32_t frames) {
    Pcm pcm(frames * 2);
    uint32_t got = 0;
    EXPECT_EQ(midi->readSong(pcm.data(), frames * 4, &got), KREL_OK);
    EXPECT_EQ(got, frames * 4);
    EXPECT_TRUE(midi->checkInvariants());
    return pcm;
  }

  PlayingSystem mPlaying;
  std::string mDls;
  std::vector<std::string> mNames;
  std::vector<Bytes> mImages;
  std::vector<Codec *> mCodecs;
};

TEST_F(MidiSongTest, TimingAtTheSystemRateAndTheMinimumUpdate) {
  const Bytes bytes = song(note(0, 0x90, 69, 100) + ", " + note(96, 0x80, 69, 0));
  CodecMIDI *midi = openSong(bytes);
  ASSERT_NE(midi, nullptr);
  EXPECT_NEAR(midi->mTiming.msPerTick, 5.208333, 1e-6);
  EXPECT_NEAR(midi->mTiming.samplesPerTick, kSamplesPerTick, 1e-9);
  EXPECT_EQ(midi->mTiming.samplesPerUpdate, kUpdate);
  EXPECT_NEAR(midi->mTiming.ticksPerUpdate, 2.229116, 1e-6);
  EXPECT_NEAR(midi->mTiming.msPerUpdate, 11.609977, 1e-6);
  // The scan runs in steps of 10 ticks, one more after the last event's:
  // 110 ticks.
  EXPECT_EQ(midi->mWaveFormat.lengthInSamples, static_cast<uint32_t>(110 * kSamplesPerTick));
  EXPECT_EQ(midi->mWaveFormat.channels, 2);
  EXPECT_EQ(midi->mWaveFormat.frequency, kRate);
  KREL_SOUND_CREATE_INFO info = infoFor(mDls);
  info.minMidiGranularity = 128;
  CodecMIDI *fine = openSong(bytes, &info);
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(fine->mTiming.samplesPerUpdate, 230u);
  render(fine, 1000);
  EXPECT_EQ(fine->mPositionSamples, 5 * 230u) << "updates of 230 samples";
  // Twice as fast: updates of 128 samples (115 raised), and the one under
  // way (150 samples left) ends after 128.
  ASSERT_EQ(fine->setSpeed(2.0f), KREL_OK);
  EXPECT_EQ(fine->mTiming.samplesPerUpdate, 128u);
  EXPECT_EQ(fine->mSamplesLeft, 128u);
  EXPECT_TRUE(fine->checkInvariants());
  render(fine, 128 + 1);
  EXPECT_EQ(fine->mPositionSamples, 5 * 230u + 128u);
}

TEST_F(MidiSongTest, NoteOnsetsFallWithinOneUpdateOfTheirEventTimes) {
  const int ticks[] = {0, 150, 333, 600, 777};
  std::string events;
  int last = 0;
  for (int t : ticks) {
    events += (events.empty() ? "" : ", ") + note(t - last, 0x90, 69, 127) + ", " + note(40, 0x80, 69, 0);
    last = t + 40;
  }
  CodecMIDI *midi = openSong(song(events));
  ASSERT_NE(midi, nullptr);
  const Pcm pcm = render(midi, static_cast<uint32_t>(900 * kSamplesPerTick));
  const std::vector<size_t> found = onsets(pcm, 200, 4000);
  ASSERT_EQ(found.size(), std::size(ticks));
  for (size_t i = 0; i < found.size(); ++i) {
    const double at = ticks[i] * kSamplesPerTick;
    EXPECT_GE(static_cast<double>(found[i]), at) << ticks[i];
    EXPECT_LT(static_cast<double>(found[i]), at + kUpdate) << ticks[i];
  }
}

// Velocity 0 and note off release a note; with the pedal down the note
// sounds on in decay until the pedal goes up, then its 50 ms release runs.
TEST_F(MidiSongTest, ReleasesByVelocityZeroNoteOffAndThePedal) {
  struct Case {
    const char *what;
    std::string events;
    int releaseTick;  // the note should end 50 ms after this
  } cases[] = {
      {"velocity 0", note(0, 0x90, 69, 127) + ", " + note(96, 0x90, 69, 0), 96},
      {"note off", note(0, 0x90, 69, 127) + ", " + note(96, 0x80, 69, 64), 96},
      {"pedal", note(0, 0xB0, 64, 127) + ", " + note(0, 0x90, 69, 127) + ", " + note(96, 0x80, 69, 0) + ", " +
                    note(288, 0xB0, 64, 0),
       384},
      {"pedal on another channel", note(0, 0xB1, 64, 127) + ", " + note(0, 0x90, 69, 127) + ", " +
                                       note(96, 0x80, 69, 0) + ", " + note(288, 0xB1, 64, 0),
       96},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CodecMIDI *midi = openSong(song(c.events + ", " + note(300, 0xB2, 7, 0)));
    ASSERT_NE(midi, nullptr);
    const size_t end = static_cast<size_t>(c.releaseTick * kSamplesPerTick);
    const Pcm pcm = render(midi, static_cast<uint32_t>(end + 8000));
    // Full level up to the release, as loud just before it as early on.
    const int early = peakOf(pcm, 1000, 3000);
    EXPECT_GT(early, 3000);
    EXPECT_NEAR(peakOf(pcm, end - 2000, end - 1), early, early / 50);
    // 50 ms (2205 frames) of release, counted from the update after.
    EXPECT_LT(peakOf(pcm, end + kUpdate + 1500, end + kUpdate + 1700), early);
    EXPECT_EQ(peakOf(pcm, end + 2 * kUpdate + 2205 + kUpdate, end + 8000), 0);
    EXPECT_EQ(midi->activeVoices(), 0) << "velocity 0 starts no note";
  }
}

TEST_F(MidiSongTest, FullBendUpRaisesThePitchBy199Point98Cents) {
  // A plain note, then the same note bent from its start (MSB 127, LSB 127).
  CodecMIDI *plain = openSong(song(note(0, 0x90, 69, 127)));
  CodecMIDI *bent = openSong(song(note(0, 0xE0, 127, 127) + ", " + note(0, 0x90, 69, 127)));
  ASSERT_TRUE(plain && bent);
  const Pcm a = render(plain, kRate);
  const Pcm b = render(bent, kRate);
  const double base = frequencyOf(a, 1000, kRate);
  const double up = frequencyOf(b, 1000, kRate);
  EXPECT_NEAR(base, 441.0, 441.0 * (std::pow(2.0, 10.0 / 1200) - 1)) << "key 69 plays the wave at its own rate";
  EXPECT_NEAR(1200.0 * std::log2(up / base), 8191.0 / 8192 * 200, 10.0);
  EXPECT_EQ(bent->mSequence.mChannels[0].bend, 8191);
}

// 32 notes sound; a 33rd takes the quietest voice in release, or the
// quietest of all when none is releasing.
TEST_F(MidiSongTest, ANewNoteStealsTheQuietestVoice) {
  mDls = writeFile(kDlsWriter, collection(releaseOf(2)), "bank.dls");
  std::string chord;
  for (int i = 0; i < 32; ++i) chord += (i ? ", " : "") + note(0, 0x90, 40 + i, 127 - i);
  struct Case {
    const char *what;
    std::string releases;
    int stolenKey;
  } cases[] = {
      {"releasing", note(10, 0x80, 50, 0) + ", " + note(0, 0x80, 60, 0) + ", " + note(0, 0x80, 45, 0), 60},
      {"none releasing", note(10, 0xB0, 7, 100), 71},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CodecMIDI *midi = openSong(song(chord + ", " + c.releases + ", " + note(10, 0x90, 100, 127)));
    ASSERT_NE(midi, nullptr);
    render(midi, static_cast<uint32_t>(15 * kSamplesPerTick));
    EXPECT_EQ(midi->activeVoices(), 32);
    std::vector<int> keys;
    for (int v = 0; v < midi->mVoiceCount; ++v) {
      if (midi->mVoices[v].active) keys.push_back(midi->mVoices[v].key);
    }
    render(midi, static_cast<uint32_t>(10 * kSamplesPerTick));
    std::vector<int> after;
    for (int v = 0; v < midi->mVoiceCount; ++v) {
      if (midi->mVoices[v].active) after.push_back(midi->mVoices[v].key);
    }
    ASSERT_EQ(after.size(), 32u);
    EXPECT_EQ(std::count(after.begin(), after.end(), 100), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), c.stolenKey), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), c.stolenKey), 1);
  }
}

// With every voice of the pool taken the note stays silent, ends at its
// next update, and the engine's log (standard error) says so; standard
// output stays clean.
TEST_F(MidiSongTest, ANoteWithoutAFreePoolVoiceIsLoggedAndSilent) {
  CodecMIDI *midi = openSong(song(note(0, 0x90, 69, 127)));
  ASSERT_NE(midi, nullptr);
  ChannelReal *held[CodecMIDI::kDefaultPolyphony] = {};
  int found = 0;
  ASSERT_EQ(midi->mPool->allocateChannel(held, -1, CodecMIDI::kDefaultPolyphony, &found, 0), KREL_OK);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const Pcm pcm = render(midi, 3 * kUpdate);
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(errors.find("ran out of Krel channels?????\n"), std::string::npos) << errors;
  EXPECT_EQ(output, "");
  EXPECT_EQ(peakOf(pcm, 0, 3 * kUpdate), 0);
  EXPECT_EQ(midi->activeVoices(), 0);
}

TEST_F(MidiSongTest, TwoSongsShareOneCollection) {
  const Bytes bytes = song(note(0, 0x90, 69, 127));
  CodecMIDI *first = openSong(bytes);
  CodecMIDI *second = openSong(bytes);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(CodecMIDI::sharedDLSCount(), 1);
  EXPECT_EQ(CodecMIDI::sharedDLSUsers(mDls.c_str()), 2);
  EXPECT_EQ(first->mDLSSound, second->mDLSSound);
  // Both play from it.
  EXPECT_GT(peakOf(render(first, 2000), 0, 2000), 3000);
  close(first);
  EXPECT_EQ(CodecMIDI::sharedDLSUsers(mDls.c_str()), 1);
  EXPECT_GT(peakOf(render(second, 2000), 0, 2000), 3000);
  close(second);
  EXPECT_EQ(CodecMIDI::sharedDLSCount(), 0);
}

TEST_F(MidiSongTest, OpenRefusals) {
  const std::string wav = makeTempDir() + "/not.dls";
  {
    const Bytes pcm = pcmWave(1, 8000, 16, Bytes(64, 0));
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char *>(pcm.data()),
                                                static_cast<std::streamsize>(pcm.size()));
  }
  const Bytes good = song(note(0, 0x90, 69, 127));
  struct Case {
    const char *what;
    Bytes bytes;
    std::string dls;
    KREL_RESULT expected;
  } cases[] = {
      {"not MThd", writeMidi(R"({"magic": "MThe", "chunks": [{"events": [[0, [144, 60, 100]]]}]})"), mDls,
       KREL_ERR_FORMAT},
      {"division 0", writeMidi(R"({"division": 0, "chunks": [{"events": [[0, [144, 60, 100]]]}]})"), mDls,
       KREL_ERR_FORMAT},
      {"short header", Bytes{'M', 'T', 'h', 'd', 0, 0}, mDls, KREL_ERR_FORMAT},
      {"no collection", good, mDls + ".missing", KREL_ERR_PLUGIN_RESOURCE},
      {"no collection named", good, "", KREL_ERR_PLUGIN_RESOURCE},
      {"collection not DLS", good, wav, KREL_ERR_FORMAT},
  };
  for (const Case &c : cases) {
    KREL_SOUND_CREATE_INFO info = infoFor(c.dls);
    CodecMIDI *midi = nullptr;
    EXPECT_EQ(open(c.bytes, &midi, &info), c.expected) << c.what;
    EXPECT_EQ(CodecMIDI::sharedDLSCount(), 0) << c.what;
  }
}

// Channels 1, 4 and 10 are in use: index 2 is channel 10; an index past
// them changes nothing; a channel's volume reaches its voices.
TEST_F(MidiSongTest, MusicChannelCallbacks) {
  CodecMIDI *midi = openSong(writeMidi(
      "{\"chunks\": [{\"events\": [" + note(0, 0x90, 69, 127) + ", " + note(0, 0x93, 69, 127) + ", " +
      note(0, 0x99, 69, 127) + ", " + note(96, 0x80, 69, 0) + "]}]}"));
  ASSERT_NE(midi, nullptr);
  const KREL_CODEC_DESCRIPTION_EX &d = midi->mDescription;
  auto count = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, int *)>(d.more[MusicSong::kMoreChannelCount]);
  auto set = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, int, float)>(d.more[MusicSong::kMoreSetChannelVolume]);
  auto get = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, int, float *)>(d.more[MusicSong::kMoreGetChannelVolume]);
  auto speed = reinterpret_cast<KREL_RESULT (*)(KREL_CODEC_STATE *, float)>(d.more[MusicSong::kMoreSetSpeed]);
  int channels = 0;
  ASSERT_EQ(count(&midi->mState, &channels), KREL_OK);
  EXPECT_EQ(channels, 3);
  EXPECT_EQ(count(&midi->mState, nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(set(&midi->mState, 2, 0.25f), KREL_OK);
  EXPECT_FLOAT_EQ(midi->mSequence.mChannels[9].musicVolume, 0.25f);
  EXPECT_FLOAT_EQ(midi->mSequence.mChannels[3].musicVolume, 1.0f);
  EXPECT_EQ(set(&midi->mState, 3, 0.5f), KREL_OK);
  float volume = -1.0f;
  EXPECT_EQ(get(&midi->mState, 2, &volume), KREL_OK);
  EXPECT_FLOAT_EQ(volume, 0.25f);
  for (const auto &bad : {std::pair<int, float>{16, 0.5f}, {-1, 0.5f}, {0, 1.5f}, {0, -0.1f}}) {
    EXPECT_EQ(set(&midi->mState, bad.first, bad.second), KREL_ERR_INVALID_PARAM) << bad.first << " " << bad.second;
  }
  EXPECT_EQ(get(&midi->mState, 0, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(get(&midi->mState, 16, &volume), KREL_ERR_INVALID_PARAM);
  // Channel 1 and 4 silenced: channel 10 has no instrument in the drum
  // bank, so the song is silent.
  ASSERT_EQ(set(&midi->mState, 0, 0.0f), KREL_OK);
  ASSERT_EQ(set(&midi->mState, 1, 0.0f), KREL_OK);
  EXPECT_EQ(peakOf(render(midi, 4000), 0, 4000), 0);
  EXPECT_EQ(speed(&midi->mState, 0.0f), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(speed(&midi->mState, 2.0f), KREL_OK);
  EXPECT_NEAR(midi->mTiming.samplesPerTick, kSamplesPerTick / 2, 1e-9);
}

// Seeks run the song on without output; backwards they start again from
// the default tempo, so notes before the song's first tempo event keep
// their places.
TEST_F(MidiSongTest, SeeksReplayTheSongAtItsOwnTempo) {
  // Tempo 250000 from tick 200: a tick lasts half as long from there.
  CodecMIDI *midi = openSong(song(note(100, 0x90, 69, 127) + ", " + note(40, 0x80, 69, 0) + ", " +
                                  "[60, [255, 81, 3, 3, 208, 144]], " + note(100, 0x90, 69, 127) + ", " +
                                  note(40, 0x80, 69, 0)));
  ASSERT_NE(midi, nullptr);
  const double first = 100 * kSamplesPerTick;
  const double second = 200 * kSamplesPerTick + 100 * kSamplesPerTick / 2;
  // The scan's steps of 10 ticks at the tempo of each: 200 ticks, then
  // 150 to the step after the last event.
  EXPECT_EQ(midi->mWaveFormat.lengthInSamples, static_cast<uint32_t>(200 * kSamplesPerTick + 150 * kSamplesPerTick / 2));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    if (pass) ASSERT_EQ(midi->seek(0), KREL_OK);
    const std::vector<size_t> found = onsets(render(midi, static_cast<uint32_t>(second + 4000)), 200, 4000);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_GE(static_cast<double>(found[0]), first);
    EXPECT_LT(static_cast<double>(found[0]), first + kUpdate);
    EXPECT_GE(static_cast<double>(found[1]), second);
    EXPECT_LT(static_cast<double>(found[1]), second + kUpdate);
  }
  // Forward past the first note's end: the second starts where it belongs.
  const uint32_t to = 70 * 512;
  ASSERT_EQ(midi->seek(0), KREL_OK);
  ASSERT_EQ(midi->seek(to), KREL_OK);
  EXPECT_EQ(midi->mPositionSamples, to);
  const std::vector<size_t> found = onsets(render(midi, static_cast<uint32_t>(second - to + 4000)), 200, 4000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GE(static_cast<double>(found[0]) + to, second);
  EXPECT_LT(static_cast<double>(found[0]) + to, second + kUpdate);
}

TEST_F(MidiSongTest, SystemOpensSongsAsStreamsAndSamples) {
  const Bytes bytes = song(note(0, 0x90, 69, 127) + ", " + note(96, 0x80, 69, 0));
  KREL_SOUND_CREATE_INFO info = infoFor(mDls);
  info.length = static_cast<uint32_t>(bytes.size());
  SoundI *stream = nullptr;
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()), KREL_MODE_FROM_MEMORY, &info,
                                         &stream),
            KREL_OK);
  EXPECT_TRUE(stream->isStream());
  EXPECT_EQ(stream->mCodec->mType, KREL_SOUND_TYPE_MIDI);
  int tagCount = 0;
  KREL_TAG tag = {};
  ASSERT_EQ(stream->getTag("Number of channels", 0, &tag), KREL_OK);
  EXPECT_EQ(*static_cast<const int32_t *>(tag.data), 2) << "channels 1 and 16";
  (void)tagCount;
  EXPECT_EQ(stream->release(1), KREL_OK);
  SoundI *sample = nullptr;
  ASSERT_EQ(mPlaying.system->createSound(reinterpret_cast<const char *>(bytes.data()),
                                         KREL_MODE_FROM_MEMORY | KREL_MODE_DECODE_ON_LOAD, &info, &sample),
            KREL_OK);
  EXPECT_FALSE(sample->isStream());
  EXPECT_EQ(sample->mLength, static_cast<uint32_t>(110 * kSamplesPerTick));
  // The note sounds in the rendered sample.
  void *data = nullptr;
  uint32_t got = 0;
  ASSERT_EQ(sample->lock(0, 4000 * 4, &data, nullptr, &got, nullptr), KREL_OK);
  Pcm pcm(static_cast<const int16_t *>(data), static_cast<const int16_t *>(data) + got / 2);
  EXPECT_GT(peakOf(pcm, 0, 4000), 3000);
  EXPECT_EQ(sample->unlock(data, nullptr, got, 0), KREL_OK);
  EXPECT_EQ(sample->release(1), KREL_OK);
  EXPECT_EQ(CodecMIDI::sharedDLSCount(), 0);
}

// A song abc2midi writes (division 480, tempo 500000, a text event and
// the track's name before its first note at tick 1): quarter notes every
// 960 ticks start within one update of their ticks, and the text events
// become tags.
TEST_F(MidiSongTest, AnAbc2midiSongsNotesAndTexts) {
  if (!haveTool("abc2midi")) GTEST_SKIP() << "abc2midi missing";
  const std::string dir = makeTempDir();
  std::ofstream(dir + "/tune.abc") << "X:1\nT:Onsets\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\nC z E z | G z c z |\n";
  ASSERT_TRUE(runCommand("abc2midi '" + dir + "/tune.abc' -o '" + dir + "/tune.mid' > /dev/null"));
  CodecMIDI *midi = openSong(readFileBytes(dir + "/tune.mid"));
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(midi->mSequence.mDivision, 480);
  const double perTick = 500000.0 / 480 / 1e6 * kRate;
  EXPECT_EQ(midi->mTiming.samplesPerUpdate, kUpdate);
  const std::vector<size_t> found = onsets(render(midi, static_cast<uint32_t>(3000 * perTick)), 200, 4000);
  ASSERT_EQ(found.size(), 4u);
  for (size_t i = 0; i < found.size(); ++i) {
    const double at = (1 + 960.0 * static_cast<double>(i)) * perTick;
    EXPECT_GE(static_cast<double>(found[i]), at) << i;
    EXPECT_LT(static_cast<double>(found[i]), at + kUpdate) << i;
  }
  const struct {
    const char *name;
    std::string text;
  } texts[] = {{"Text", "note track"}, {"Track 0 Name", "Onsets"}};
  for (const auto &t : texts) {
    KREL_TAG tag = {};
    ASSERT_EQ(midi->mTags ? midi->mTags->getTag(t.name, 0, &tag) : KREL_ERR_INVALID_PARAM, KREL_OK) << t.name;
    EXPECT_EQ(std::string(static_cast<const char *>(tag.data)), t.text) << t.name;
    EXPECT_EQ(tag.dataType, KREL_TAGDATATYPE_STRING);
  }
  KREL_TAG time = {};
  ASSERT_EQ(midi->mTags->getTag("Text (Time Ms)", 0, &time), KREL_OK);
  EXPECT_EQ(*static_cast<const int32_t *>(time.data), 0);
}

// The songs of openttd-openmsx (scripts/setup) with a collection of every
// program and a drum kit: each opens through the system as a stream, has a
// plausible length, sounds from its start and plays on to its end (a
// forward seek runs every update with its voices).
TEST_F(MidiSongTest, GameSongsOpenAndPlayToTheirEnd) {
  const std::string dir = "/usr/share/games/openttd/baseset/openmsx";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "openttd-openmsx missing";
  std::string more;
  for (int program = 1; program < 128; ++program) {
    more += ", {\"program\": " + std::to_string(program) + ", \"region_list\": [{\"keys\": [0, 127], \"wave\": 0}]}";
  }
  more += ", {\"drum\": true, \"region_list\": [{\"keys\": [0, 127], \"wave\": 0}]}";
  const std::string bank = writeFile(kDlsWriter, collection(releaseOf(-2), more), "general.dls");
  int played = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mid") continue;
    SCOPED_TRACE(entry.path().string());
    KREL_SOUND_CREATE_INFO info = infoFor(bank);
    SoundI *sound = nullptr;
    ASSERT_EQ(mPlaying.system->createSound(entry.path().c_str(), 0, &info, &sound), KREL_OK);
    ASSERT_TRUE(sound->isStream());
    CodecMIDI *midi = static_cast<CodecMIDI *>(sound->mCodec);
    ASSERT_EQ(midi->mType, KREL_SOUND_TYPE_MIDI);
    const uint32_t length = sound->mLength;
    EXPECT_GT(length, 10u * kRate);
    EXPECT_LT(length, 15u * 60 * kRate);
    EXPECT_GT(peakOf(render(midi, 5 * kRate), 0, 5 * kRate), 500);
    ASSERT_EQ(midi->seek(length - kRate), KREL_OK);
    render(midi, 2 * kRate);
    EXPECT_TRUE(midi->mSequence.finished());
    EXPECT_TRUE(midi->checkInvariants());
    EXPECT_EQ(sound->release(1), KREL_OK);
    ++played;
  }
  EXPECT_GT(played, 0);
}

// Regions choose the notes: a key outside every region, a region whose
// wave is past the pool, or a program without instrument starts nothing;
// a note of a key group ends the sounding note of that group at once.
TEST_F(MidiSongTest, RegionsWavesAndKeyGroupsChooseTheVoices) {
  mDls = writeFile(kDlsWriter,
                   "{\"instruments\": [{\"region_list\": [{\"keys\": [40, 49], \"wave\": 0, \"key_group\": 3}, "
                   "{\"keys\": [50, 59], \"wave\": 0, \"key_group\": 3}, {\"keys\": [60, 69], \"wave\": 0}, "
                   "{\"keys\": [70, 79], \"wave\": 5}]}], \"waves\": [{\"rate\": 44100, \"frames\": 1000, "
                   "\"wsmp\": {\"loops\": [[0, 1000]]}}]}",
                   "bank.dls");
  struct Case {
    const char *what;
    std::string events;
    std::vector<int> keys;  // of the voices sounding after the last event
  } cases[] = {
      {"plain", note(0, 0x90, 60, 100), {60}},
      {"no region", note(0, 0x90, 30, 100) + ", " + note(0, 0x90, 90, 100), {}},
      {"wave past the pool", note(0, 0x90, 75, 100), {}},
      {"no instrument", "[0, [192, 9]], " + note(0, 0x90, 60, 100), {}},
      {"key group", note(0, 0x90, 45, 100) + ", " + note(0, 0x90, 61, 100) + ", " + note(5, 0x90, 55, 100), {55, 61}},
      {"key group on another channel", note(0, 0x90, 45, 100) + ", " + note(5, 0x91, 55, 100), {45, 55}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CodecMIDI *midi = openSong(song(c.events + ", " + note(200, 0xB2, 7, 0)));
    ASSERT_NE(midi, nullptr);
    render(midi, 20 * kUpdate);
    std::vector<int> keys;
    for (int v = 0; v < midi->mVoiceCount; ++v) {
      if (midi->mVoices[v].active) keys.push_back(midi->mVoices[v].key);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keys);
  }
}

// The collection's waves the songs play, and only those, are loaded: a
// song loads what its notes reach, a second one adds its own.
TEST_F(MidiSongTest, SongsLoadOnlyTheWavesTheyPlay) {
  const std::string wave = "{\"rate\": 44100, \"data_hex\": \"" + cosineHex() +
                           "\", \"wsmp\": {\"unity_note\": 69, \"loops\": [[0, 1000]]}}";
  mDls = writeFile(kDlsWriter,
                   "{\"instruments\": [{\"region_list\": [{\"keys\": [0, 49], \"wave\": 0}, "
                   "{\"keys\": [50, 79], \"wave\": 1}, {\"keys\": [80, 127], \"wave\": 2}]}], \"waves\": [" +
                       wave + ", " + wave + ", " + wave + "]}",
                   "three.dls");
  const auto loaded = [](CodecMIDI *midi) {
    std::vector<bool> out;
    for (int i = 0; i < midi->mDLSSound->mSubSoundCount; ++i) out.push_back(midi->mDLSSound->mSubSounds[i] != nullptr);
    EXPECT_TRUE(midi->mDLSSound->checkInvariants());
    return out;
  };
  // A note after the song's first update is flagged by the scan all the same.
  CodecMIDI *first = openSong(song(note(0, 0x90, 69, 127) + ", " + note(96, 0x80, 69, 0)));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(loaded(first), std::vector<bool>({false, true, false}));
  EXPECT_EQ(first->mUsedWaves, nullptr);
  CodecMIDI *second = openSong(song(note(0, 0x90, 100, 127) + ", " + note(400, 0x90, 60, 127)));
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->mDLSSound, second->mDLSSound);
  EXPECT_EQ(loaded(second), std::vector<bool>({false, true, true}));
  // Both sound from what was loaded (the second's first note on wave 2).
  EXPECT_GT(peakOf(render(first, 2000), 0, 2000), 3000);
  EXPECT_GT(peakOf(render(second, 2000), 0, 2000), 3000);
  close(first);
  close(second);
}

}  // namespace
}  // namespace Krel
