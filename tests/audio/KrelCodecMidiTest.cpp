// The MIDI sequencer core over files written by tests/tools/midi_writer.py:
// the update timing, the header and chunk walk into track slots, the
// channel events and controllers, hostile tracks that end early, and note
// onsets against the file's event times.
#include "audio/src/krel_codec_midi.h"

#include "audio/src/krel_codec_dls.h"

#include "support/KrelCodecHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

// The script path sits in single quotes so that a source directory with spaces still reaches the
// shell as one argument.
const std::string kWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/midi_writer.py'";

// A failed writer run is recorded with the JSON that caused it, but the function goes on and
// returns whatever the output file holds, so the caller's own assertions still run.
Bytes writeMidi(const std::string &json) {
  const std::string dir = makeTempDir();
  // The stream is a temporary that closes at the semicolon. A named stream could still hold the
  // text in its buffer when Python opens the file.
  std::ofstream(dir + "/midi.json") << json;
  EXPECT_TRUE(runCommand(kWriter + " '" + dir + "/midi.json' '" + dir + "/out.mid'")) << json;
  return readFileBytes(dir + "/out.mid");
}

struct Note {
  int channel;
  int key;
  // A note on with velocity 0 is stored as 0, which keeps it apart from a real note off.
  int velocity;  // -1 for a note off
  double sample;  // start of the update that played it
};

// Plays a sequence update by update, as the codec does, recording notes.
class Player : public MIDISequenceListener {
 public:
  // Construct this only after the sequence is loaded, because the timing uses its division. The
  // sequence keeps a bare pointer to the player as its listener, so the player must stay alive
  // while tracks are processed. The starting tempo of 500000 microseconds per quarter note is the
  // MIDI default of 120 beats a minute.
  explicit Player(MIDISequence &sequence, uint32_t minSamples = 512) : mSequence(sequence), mMin(minSamples) {
    sequence.mListener = this;
    EXPECT_EQ(computeMIDITiming(500000, 1.0f, sequence.mDivision, 44100, mMin, &mTiming), KREL_OK);
  }
  // mSample moves only between updates, so notes found in the same update share one sample time,
  // even when their ticks differ.
  void noteOn(MIDIChannel &channel, int key, int velocity) override {
    notes.push_back({channel.number, key, velocity, mSample});
  }
  void noteOff(MIDIChannel &channel, int key) override { notes.push_back({channel.number, key, -1, mSample}); }
  // This runs inside processTracks, before run() adds ticksPerUpdate, so the step out of the
  // current update already uses the new tempo.
  void tempoChanged(uint32_t tempo) override {
    EXPECT_EQ(computeMIDITiming(tempo, 1.0f, mSequence.mDivision, 44100, mMin, &mTiming), KREL_OK);
  }
  // The text is copied by length, since event data may contain zero bytes and need not end in one.
  void textEvent(const char *name, const uint8_t *text, uint32_t length) override {
    texts.push_back(std::string(name) + "=" + std::string(reinterpret_cast<const char *>(text), length));
  }
  // Tracks are processed before the position moves, so the first update plays tick 0, and run(1)
  // covers only the events there. Position counts ticks and mSample counts samples; both must
  // advance from the same timing to stay in step.
  void run(int updates) {
    for (int i = 0; i < updates; ++i) {
      mSequence.processTracks(mPosition);
      EXPECT_TRUE(mSequence.checkInvariants());
      mPosition += mTiming.ticksPerUpdate;
      mSample += mTiming.samplesPerUpdate;
    }
  }
  std::vector<Note> notes;
  std::vector<std::string> texts;
  MIDITiming mTiming{};

 private:
  MIDISequence &mSequence;
  uint32_t mMin;
  double mPosition = 0.0;
  double mSample = 0.0;
};

class KrelCodecMidi : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running. The plain TEST cases need no written file
  // and still run without Python.
  void SetUp() override {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  }
  // The invariants are checked after a refused load too, so a rejected file must also leave the
  // sequence consistent.
  KREL_RESULT load(const std::string &json) {
    mBytes = writeMidi(json);
    const KREL_RESULT result = mSequence.load(mBytes.data(), uint32_t(mBytes.size()));
    EXPECT_TRUE(mSequence.checkInvariants());
    return result;
  }
  // Declared before the sequence, so the loaded bytes are destroyed after it.
  Bytes mBytes;
  MIDISequence mSequence;
};

// An update lasts the larger of the minimum and one tick taken to whole samples. At 500000 and
// division 96 a tick is 500000 / 96 = 5208.333 microseconds, or 229.6875 samples at 44100 Hz. A
// minimum of 512 wins and covers 512 / 229.6875 = 2.229 ticks; a minimum of 128 loses, and the
// update becomes 230 samples. Speed 2 halves the tick.
TEST(KrelCodecMidiTiming, UpdatesFollowTempoDivisionAndMinimum) {
  struct Case {
    uint32_t tempo;
    float speed;
    uint32_t division, minimum;
    double msPerTick, samplesPerTick;
    uint32_t samplesPerUpdate;
    double ticksPerUpdate, msPerUpdate;
  } cases[] = {
      {500000, 1.0f, 96, 512, 5.208333, 229.6875, 512, 2.229116, 11.609977},
      {500000, 1.0f, 96, 128, 5.208333, 229.6875, 230, 230 / 229.6875, 5.208333 * 230 / 229.6875},
      {500000, 2.0f, 96, 0, 2.604167, 114.84375, 115, 115 / 114.84375, 2.604167 * 115 / 114.84375},
      {1000000, 1.0f, 1, 512, 1000.0, 44100.0, 44100, 1.0, 1000.0},
  };
  for (const Case &c : cases) {
    MIDITiming t{};
    ASSERT_EQ(computeMIDITiming(c.tempo, c.speed, c.division, 44100, c.minimum, &t), KREL_OK);
    EXPECT_NEAR(t.msPerTick, c.msPerTick, 1e-6) << c.tempo << "/" << c.division;
    EXPECT_NEAR(t.samplesPerTick, c.samplesPerTick, 1e-6);
    EXPECT_EQ(t.samplesPerUpdate, c.samplesPerUpdate);
    EXPECT_NEAR(t.ticksPerUpdate, c.ticksPerUpdate, 1e-6);
    EXPECT_NEAR(t.msPerUpdate, c.msPerUpdate, 1e-6);
  }
}

// NAN needs its own case because every ordered comparison with it is false, so a plain "speed <=
// 0" test would let it through.
TEST(KrelCodecMidiTiming, ZeroDivisionTempoOrSpeedIsRefused) {
  struct Case {
    uint32_t tempo;
    float speed;
    uint32_t division;
  } cases[] = {{500000, 1.0f, 0}, {0, 1.0f, 96}, {500000, 0.0f, 96}, {500000, -1.0f, 96}, {500000, NAN, 96}};
  for (const Case &c : cases) {
    MIDITiming t{};
    EXPECT_EQ(computeMIDITiming(c.tempo, c.speed, c.division, 44100, 512, &t), KREL_ERR_FORMAT)
        << c.tempo << " " << c.speed << " " << c.division;
  }
}

// The range holds semitones in its high byte, so 512 is 2 semitones and 12 << 8 is an octave. Bend
// runs from -8192 to 8191 and is divided by 8192, so only the downward end reaches the full range;
// 4096 is half of it, 600 of 1200 cents.
TEST(KrelCodecMidiTiming, FullBendUpWithDefaultRangeIsAlmostTwoSemitones) {
  EXPECT_NEAR(midiBendCents(8191, 512), 199.98, 0.005);
  EXPECT_NEAR(midiBendCents(-8192, 512), -200.0, 1e-9);
  EXPECT_NEAR(midiBendCents(4096, 12 << 8), 600.0, 1e-9);
}

// The sum is a base-2 logarithm of seconds, 78643200 per octave. The index is (octaves + 10) x 128
// / 15, cut to a whole number and held within 0 to 127, while entry i is 2^(i x 31 / 256 - 10) s.
// The two step sizes differ slightly, which is why 1 s, index 85.33, reads entry 85 and gives
// 1225.159 ms. The smallest int32 stands apart and means 0 ms.
TEST(KrelCodecMidiEnvelope, TimeAndDecibelTablesGiveTheDocumentedEntries) {
  struct {
    int32_t sum;
    double ms;
  } times[] = {
      {int32_t(0x80000000u), 0.0},
      {-10 * 78643200, 0.977},             // 2^-10 s: entry 0
      {int32_t(-11.0 * 78643200), 0.977},  // below entry 0
      {int32_t((64 * 15.0 / 128 - 10) * 78643200), 210.224},
      {int32_t((127.5 * 15.0 / 128 - 10) * 78643200), 41611.383},
      {0x7FFFFFFF, 41611.383},
      {0, 1225.159},  // 1 s: entry 85
  };
  for (const auto &t : times) EXPECT_NEAR(midiEnvelopeTime(t.sum), t.ms, 5e-4) << t.sum;
  struct {
    double dB, amplitude;
  } levels[] = {{0.0, 1.0}, {-6.0, 0.5012}, {-6.2, 0.5012}, {-20.0, 0.1}, {-86.0, 0.0001}, {-86.5, 0.0}, {-96.0, 0.0}};
  // Amplitudes have four decimals: -6.2 dB gives the same 0.5012 as -6 dB, and -86 dB, about
  // 0.00005, still comes out as 0.0001 while -86.5 dB is silent.
  for (const auto &l : levels) EXPECT_NEAR(midiDecibelAmplitude(l.dB), l.amplitude, 1e-12) << l.dB;
}

// One update of a volume envelope as a voice runs it: the release switch,
// the advance, then the time.
bool stepVolume(MIDIEnvelope &e, bool released, bool pedal, double ms) {
  // With the key up and the pedal lifted this is called again on each update, so release() must
  // leave a release already under way where it is.
  if (released && !pedal) e.release();
  // The argument says whether the decay may hold at its sustain level, which is true while the key
  // or the pedal is down. Time is added only afterwards, so advance() judges the start of the
  // update.
  const bool alive = e.advance(!released || pedal);
  EXPECT_TRUE(e.checkInvariants());
  e.time += ms;
  return alive;
}

TEST(KrelCodecMidiEnvelope, SustainPedalHoldsAReleasedNoteInDecayUntilLifted) {
  MIDIEnvelope e = MIDIEnvelope::volume();
  e.segments[0].duration = 10.0;
  e.segments[1].duration = 100.0;
  e.segments[2].duration = 400.0;
  e.sustain = -12.0;
  double t = 0.0;
  // Five steps, at 0 to 40 ms, finish the 10 ms attack and enter the decay with the key still
  // down.
  for (; t < 50.0; t += 10.0) ASSERT_TRUE(stepVolume(e, false, true, 10.0));
  // Released at 50 ms with the pedal down: decay runs on, then holds.
  for (; t < 1000.0; t += 10.0) ASSERT_TRUE(stepVolume(e, true, true, 10.0));
  EXPECT_EQ(e.stage, 1);
  EXPECT_DOUBLE_EQ(e.level(), -12.0);
  // Pedal up: release from -12 dB, which the 0..-96 dB line reaches at 50 ms.
  e.release();
  EXPECT_EQ(e.stage, 2);
  EXPECT_DOUBLE_EQ(e.time, 50.0);
  EXPECT_DOUBLE_EQ(e.level(), -12.0);
  int updates = 0;
  while (stepVolume(e, true, false, 10.0)) ++updates;
  // Release time starts at 50 ms and grows by 10 after each live update, so the 35 updates at 50
  // to 390 ms succeed and the one at 400 ms ends the voice.
  EXPECT_EQ(updates, 35) << "the 350 ms left of the release";
}

TEST(KrelCodecMidiEnvelope, ReleaseDuringAttackStartsFromTheRampInDecibels) {
  MIDIEnvelope e = MIDIEnvelope::volume();
  e.segments[0].duration = 100.0;
  e.segments[2].duration = 960.0;
  e.time = 50.0;  // ramp at -48, half the amplitude: -6.02 dB
  e.release();
  EXPECT_EQ(e.stage, 2);
  // The attack is linear in amplitude, while the release is linear in decibels. Half amplitude is
  // -6.02 dB, so the release begins 6.02 / 96 x 960 = 60.2 ms in. Starting from the ramp's own -48
  // would put it at 480 ms and make the note drop audibly.
  EXPECT_NEAR(e.time, 20.0 * std::log10(0.5) / -96.0 * 960.0, 1e-9);
  // Without the pedal the decay does not hold.
  MIDIEnvelope d = MIDIEnvelope::volume();
  d.segments[1].duration = 30.0;
  d.segments[2].duration = 20.0;
  d.stage = 1;
  // The 5 ms by which the time overruns the 30 ms decay are carried into the release, so stage
  // changes do not depend on where updates fall.
  d.time = 35.0;
  EXPECT_TRUE(d.advance(false));
  EXPECT_EQ(d.stage, 2);
  EXPECT_DOUBLE_EQ(d.time, 5.0);
  d.segments[2].duration = 0.0;
  EXPECT_FALSE(d.advance(false)) << "a release of 0 ms ends the voice";
  MIDIEnvelope p = MIDIEnvelope::pitch();
  p.stage = 1;
  p.sustain = 0.0;
  // The envelope ends here even though the argument allows a hold.
  EXPECT_FALSE(p.advance(true)) << "a pitch envelope without sustain does not hold";
}

constexpr int32_t kLog2Second = 78643200;  // 1200 x 65536 per octave of time

// Each connection lists source, control, destination, transform and scale. The articulation only
// points at the vector, which lives until the call returns. The last three controller values are
// fixed, so tests vary just velocity, key and modulation.
MIDIVoiceShape shapeOf(std::vector<DLSConnection> connections, int velocity = 100, int key = 60,
                       int modulation = 0) {
  DLSArticulation articulation{uint32_t(connections.size()), connections.data()};
  return MIDIVoiceShape::of(&articulation, {velocity, key, modulation, 100, 64, 127});
}

TEST(KrelCodecMidiArticulation, StageTimesNeedAConnectionWithoutSource) {
  // attack 2^-2 s: index trunc(8 x 128 / 15) = 68.
  const double entry68 = std::round(std::pow(2.0, 68 * 31.0 / 256 - 10) * 1e6) / 1000.0;
  MIDIVoiceShape plain = shapeOf({{0, 0, 0x206, 0, -2 * kLog2Second}});
  EXPECT_NEAR(plain.eg1.segments[0].duration, entry68, 5e-4);
  // Without a release connection the duration falls back to a minimum instead of 0, since a
  // release of 0 ms ends the voice at once.
  EXPECT_DOUBLE_EQ(plain.eg1.segments[2].duration, MIDIVoiceShape::kMinRelease);
  // A velocity connection alone does not set the time; beside one without
  // source it adds velocity / 128 of its scale.
  EXPECT_DOUBLE_EQ(shapeOf({{2, 0, 0x206, 0, -2 * kLog2Second}}).eg1.segments[0].duration, 0.0);
  // Velocity 128 makes the factor exactly 1, so the sum is -3 + 1 = -2 octaves and reaches entry
  // 68 again.
  MIDIVoiceShape scaled = shapeOf({{0, 0, 0x206, 0, -3 * kLog2Second}, {2, 0, 0x206, 0, kLog2Second}}, 128);
  EXPECT_NEAR(scaled.eg1.segments[0].duration, entry68, 5e-4);
  // Transform 1 counts as found and adds nothing; 0x80000000 is 0 ms.
  MIDIVoiceShape zero = shapeOf({{0, 0, 0x207, 0, INT32_MIN}, {0, 0, 0x206, 1, kLog2Second}});
  EXPECT_DOUBLE_EQ(zero.eg1.segments[1].duration, 0.0);
  EXPECT_NEAR(zero.eg1.segments[0].duration, 1225.159, 5e-4) << "a sum of 0 is one second";
  EXPECT_GT(shapeOf({{0, 0, 0x209, 0, 0}}).eg1.segments[2].duration, 1000.0);
}

TEST(KrelCodecMidiArticulation, SustainDepthsAndLfoConvertTheirSums) {
  struct {
    int32_t x;
    double dB;
  } sustains[] = {{1000 << 16, 0.0}, {500 << 16, -48.0}, {0, -96.0}, {0x8000000, -96.0}};
  // The sum counts tenths of a percent in its upper 16 bits, mapped linearly onto 96 dB: 500 gives
  // (0.5 - 1) x 96 = -48. The last case, 2048 << 16, gives -96 dB, so a sum above 1000 is not
  // simply capped at full level.
  for (const auto &c : sustains) EXPECT_DOUBLE_EQ(shapeOf({{0, 0, 0x20A, 0, c.x}}).eg1.sustain, c.dB) << c.x;
  // Gain scales count 655360 per decibel, and pitch scales 65536 per cent. The LFO frequency is an
  // absolute pitch, where 6900 cents is 440 Hz. The last connection would add 100 dB if its source
  // were taken for the LFO.
  MIDIVoiceShape lfo = shapeOf({{1, 0, 1, 0, 6 * 655360}, {1, 0x81, 3, 0, 50 << 16}, {0, 0, 0x104, 0, 6900 << 16},
                                {0x81, 0, 1, 0, 655360 * 100}},
                               100, 60, 64);
  EXPECT_NEAR(lfo.lfoGainDepth, 1.0 - std::pow(10.0, -6.0 / 20), 1e-12) << "controller 1 is not an LFO source";
  EXPECT_DOUBLE_EQ(lfo.lfoPitchDepth, 25.0) << "scaled by modulation 64 / 128";
  EXPECT_DOUBLE_EQ(lfo.lfoFrequency, 440.0);
  EXPECT_FALSE(lfo.eg2.active);
  // Source 5 routed to pitch is what makes the second envelope active. Its sustain stays a plain
  // fraction, 250 / 1000 = 0.25, unlike the volume envelope's decibels.
  MIDIVoiceShape eg2 = shapeOf({{5, 0, 3, 0, 1200 << 16}, {0, 0, 0x30E, 0, 250 << 16}, {0, 0, 0x30A, 0, 0},
                                {2, 0, 0x30B, 0, 0}});
  EXPECT_TRUE(eg2.eg2.active);
  EXPECT_DOUBLE_EQ(eg2.eg2Depth, 1200.0);
  EXPECT_DOUBLE_EQ(eg2.eg2.sustain, 0.25);
  EXPECT_NEAR(eg2.eg2.segments[0].duration, 1225.159, 5e-4);
  EXPECT_DOUBLE_EQ(eg2.eg2.segments[1].duration, 0.0) << "only static sources shape the pitch envelope";
  int64_t sum = 0;
  DLSArticulation none{0, nullptr};
  // A missing connection is reported through the result code, because a sum of 0 is a valid value
  // that means one second.
  EXPECT_EQ(midiArticulationSum(&none, kMIDISourceStatic, 0x206, {}, &sum), KREL_ERR_INVALID_PARAM);
}

// All terms are in cents, with the key and the unity note counting 100 each. The second case is
// (72 - 60) x 100 - 50 = 1150; the last shows that the result is not clamped at the far end of the
// key range.
TEST(KrelCodecMidiVoice, PitchAddsKeyTuningBendAndEnvelopeLessTheUnityNote) {
  struct {
    double vibrato, fine;
    int key;
    double eg2;
    int bend;
    uint32_t range;
    int unity;
    double cents;
  } cases[] = {
      {0, 0, 60, 0, 8191, 512, 60, 199.9756},  // full bend up: 8191 / 8192 x 2 x 100
      {0, -50, 72, 0, 0, 512, 60, 1150.0},
      {10, 0, 60, 300, -8192, 12 << 8, 60, 10 + 300 - 1200},
      {0, 0, 0, 0, 0, 512, 127, -12700.0},
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(midiNoteCents(c.vibrato, c.fine, c.key, c.eg2, c.bend, c.range, c.unity), c.cents, 1e-4) << c.key;
  }
}

TEST(KrelCodecMidiVoice, VolumeIsTheEnvelopeScaledBySquaredControllers) {
  MIDIEnvelope e = MIDIEnvelope::volume();
  e.segments[0].duration = 100.0;
  e.time = 25.0;
  EXPECT_DOUBLE_EQ(midiEnvelopeAmplitude(e), 0.25) << "the attack is a linear ramp";
  e.stage = 1;
  e.segments[1] = {100.0, 0.0, -96.0};
  e.sustain = -96.0;
  e.time = 12.5;  // -12 dB
  EXPECT_NEAR(midiEnvelopeAmplitude(e), 0.2512, 1e-12);
  EXPECT_DOUBLE_EQ(midiVoiceVolume(1.0, 1.0, 127, 127, 127, 1.0), 1.0);
  // Controllers count as (value / 127) squared, so 64 contributes 4096 / 16129, about 0.254, and
  // 127 leaves the volume unchanged.
  EXPECT_NEAR(midiVoiceVolume(0.5, 0.8, 64, 100, 127, 1.0), 0.5 * 0.8 * 4096 / 16129.0 * 10000 / 16129.0, 1e-12);
  EXPECT_NEAR(midiRegionGain(-200 * 65536), 0.1, 1e-12) << "-200 centibel is -20 dB";
  EXPECT_DOUBLE_EQ(midiRegionGain(0), 1.0);
}

TEST_F(KrelCodecMidi, RefusesHeadersThatAreNotMidiOrHaveNoDivision) {
  EXPECT_EQ(load(R"({"magic": "RIFF", "chunks": [{}]})"), KREL_ERR_FORMAT);
  EXPECT_EQ(load(R"({"division": 0, "chunks": [{}]})"), KREL_ERR_FORMAT);
  // The header announces six bytes of data but only two follow, so reading the track count or
  // division would run past the end.
  const uint8_t shortHeader[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  EXPECT_EQ(mSequence.load(shortHeader, sizeof(shortHeader)), KREL_ERR_FORMAT);
  EXPECT_EQ(mSequence.mTrackSlots, 0u);
}

TEST_F(KrelCodecMidi, TracksFillTheSlotsAndOtherChunksAreSkipped) {
  // Two declared tracks, two "MTrk" and one other chunk: both tracks read,
  // the third slot stays empty.
  ASSERT_EQ(load(R"({"tracks": 2, "chunks": [{"events": [[0, [144, 60, 100]]]}, {"id": "XXXX", "raw": [1, 2, 3, 4,
      5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]}, {"events": [[0, [145, 61, 100]], [5, [129, 61, 0]]]},
      {"id": "JUNK", "raw": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]})"),
            KREL_OK);
  // There is one slot more than the header declares.
  ASSERT_EQ(mSequence.mTrackSlots, 3u);
  // One event of four bytes plus four for the end of track with its delta; the second track has
  // one event more.
  EXPECT_EQ(mSequence.mTracks[0].size, 8u);
  EXPECT_EQ(mSequence.mTracks[1].size, 12u);
  EXPECT_EQ(mSequence.mTracks[2].size, 0u);
  // An unused slot must count as ended, or finished() could not become true.
  EXPECT_TRUE(mSequence.mTracks[2].ended);
  Player player(mSequence);
  player.run(4);
  ASSERT_EQ(player.notes.size(), 3u);
  // Channel numbers count from 1, so status 144 reports channel 1, while mChannels is indexed from
  // 0.
  EXPECT_EQ(player.notes[0].channel, 1);
  EXPECT_EQ(player.notes[1].channel, 2);
  EXPECT_EQ(player.notes[2].velocity, -1);
  EXPECT_EQ(mSequence.channelsInUse(), 2);
  EXPECT_TRUE(mSequence.finished());
}

TEST_F(KrelCodecMidi, MtrkChunksBeyondTheSlotsAreSkipped) {
  // One declared track gives two slots; the third "MTrk" is not read.
  ASSERT_EQ(load(R"({"tracks": 1, "chunks": [{"events": [[0, [144, 60, 100]]]}, {"events": [[0, [145, 61, 100]]]},
      {"events": [[0, [146, 62, 100]]]}, {"id": "JUNK", "raw": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]})"),
            KREL_OK);
  ASSERT_EQ(mSequence.mTrackSlots, 2u);
  Player player(mSequence);
  player.run(2);
  ASSERT_EQ(player.notes.size(), 2u);
  EXPECT_EQ(player.notes[1].key, 61);
}

TEST_F(KrelCodecMidi, ChunkLengthsPastTheFileOrWrappingEndTheWalk) {
  // A chunk longer than the file keeps the bytes there; a length that
  // wraps the offset stops the walk instead of reading behind the file.
  ASSERT_EQ(load(R"({"tracks": 2, "chunks": [{"events": [[0, [144, 60, 100]]], "length": 4294967290},
      {"events": [[0, [145, 61, 100]]]}]})"),
            KREL_OK);
  // The file header takes 14 bytes and the chunk header 8, so the track gets all that follows byte
  // 22. Adding 4294967290 to 22 in 32 bits wraps to 16, back inside the first chunk, hence the
  // walk must stop there.
  EXPECT_EQ(mSequence.mTracks[0].size, mBytes.size() - 22);
  EXPECT_EQ(mSequence.mTracks[1].size, 0u);
  Player player(mSequence);
  player.run(2);
  ASSERT_GE(player.notes.size(), 1u);
  EXPECT_EQ(player.notes[0].key, 60);
}

// Order matters in these events. Controllers 101 and 100 select parameter 0, the bend range,
// before 6 and 38 set its two bytes, and each bank select comes before its program change. The
// bend bytes 127, 127 make 16383, less the centre 8192 gives 8191.
TEST_F(KrelCodecMidi, ControllersProgramsAndBendSetTheChannel) {
  ASSERT_EQ(load(R"({"chunks": [{"events": [
      [0, [176, 64, 127]], [0, [176, 7, 90]], [0, [176, 10, 20]], [0, [176, 11, 70]], [0, [176, 1, 33]],
      [0, [176, 101, 0]], [0, [176, 100, 0]], [0, [176, 6, 12]], [0, [176, 38, 3]],
      [0, [224, 127, 127]], [0, [176, 0, 5]], [0, [192, 19]],
      [0, [185, 0, 5]], [0, [201, 25]], [0, [177, 64, 127]], [0, [177, 64, 0]], [0, [210, 44]], [0, [162, 50, 60]]
      ]}]})"),
            KREL_OK);
  Player player(mSequence);
  player.run(1);
  const MIDIChannel &one = mSequence.mChannels[0];
  EXPECT_TRUE(one.sustain);
  EXPECT_EQ(one.volume, 90);
  EXPECT_EQ(one.pan, 20);
  EXPECT_EQ(one.expression, 70);
  EXPECT_EQ(one.modulation, 33);
  EXPECT_EQ(one.parameter, 0);
  EXPECT_EQ(one.bendRange, (12u << 8) | 3u);
  EXPECT_EQ(one.bend, 8191);
  EXPECT_EQ(one.bank, 0u) << "no collection has bank 5";
  // A melodic channel keeps the requested program when its bank is not found, unlike the drum
  // channel below, which falls back to 0.
  EXPECT_EQ(one.program, 19);
  const MIDIChannel &drums = mSequence.mChannels[9];
  EXPECT_EQ(drums.bank, DLSInstrument::kDrumBank);
  EXPECT_EQ(drums.program, 0) << "a kit the collection lacks becomes kit 0";
  EXPECT_FALSE(mSequence.mChannels[1].sustain);
  EXPECT_EQ(mSequence.mChannels[2].channelPressure, 44);
  EXPECT_EQ(mSequence.mChannels[2].keyPressureKey, 50);
  EXPECT_EQ(mSequence.mChannels[2].keyPressureValue, 60);
}

TEST_F(KrelCodecMidi, RunningStatusReusesThePreviousStatus) {
  // 90 3C 64, then 3E 64 and 3C 00 under running status; a sysex and a
  // meta event in between become the running status themselves.
  ASSERT_EQ(load(R"({"chunks": [{"events": [[0, [144, 60, 100]], [1, [62, 100]], [1, [60, 0]],
      [1, [240, 2, 1, 247]], [1, [255, 1, 1, 65]], [1, [145, 64, 1]]]}]})"),
            KREL_OK);
  // Text events reach the listener only in scan mode, and the meta event is checked through its
  // text.
  mSequence.mScan = true;
  // A minimum of 1 sample shortens each update to about one tick, so the events one tick apart are
  // read in separate updates.
  Player player(mSequence, 1);
  player.run(10);
  ASSERT_EQ(player.notes.size(), 4u);
  EXPECT_EQ(player.notes[1].key, 62);
  EXPECT_EQ(player.notes[1].velocity, 100);
  EXPECT_EQ(player.notes[2].key, 60);
  EXPECT_EQ(player.notes[2].velocity, 0);
  EXPECT_EQ(player.notes[3].channel, 2);
  ASSERT_EQ(player.texts.size(), 1u);
  EXPECT_EQ(player.texts[0], "Text=A");
}

TEST_F(KrelCodecMidi, TextEventsAreNamedAndReportedOnlyWhileScanning) {
  const std::string song = R"({"tracks": 2, "chunks": [{"events": [[0, [255, 2, 2, 67, 67]]]},
      {"events": [[0, [255, 3, 4, 76, 101, 97, 100]], [0, [255, 127, 1, 0]], [0, [255, 5, 2, 108, 97]]]},
      {"id": "JUNK", "raw": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]})";
  ASSERT_EQ(load(song), KREL_OK);
  {
    Player player(mSequence);
    player.run(1);
    EXPECT_TRUE(player.texts.empty());
  }
  // The rewind lets the same loaded sequence be read again from its start, this time by a second
  // listener.
  mSequence.reset(true);
  mSequence.mScan = true;
  Player player(mSequence);
  player.run(1);
  // Track names carry the slot index counted from 0, so the second track is "Track 1". The zero
  // byte is appended as a character, because a literal would be cut off there.
  const std::vector<std::string> expected = {"Copyright=CC", "Track 1 Name=Lead", std::string("Proprietory Data=") + '\0',
                                             "Lyric=la"};
  EXPECT_EQ(player.texts, expected);
}

// In "cut delta" the last byte, 129, has its top bit set and promises another that is not there.
// The five-byte case exceeds the four bytes MIDI allows for a delta.
TEST_F(KrelCodecMidi, BrokenTracksEndAndTheOthersStillPlay) {
  struct Case {
    const char *what;
    const char *raw;
  } cases[] = {
      {"cut delta", "[0, 176, 7, 100, 129]"},
      {"five-byte delta", "[129, 129, 129, 129, 1, 144, 60, 100]"},
      {"cut note", "[0, 144, 60]"},
      {"meta past the end", "[0, 255, 1, 9, 65]"},
      {"sysex past the end", "[0, 240, 127, 1]"},
      {"data byte with no status", "[0, 60, 100]"},
      {"end of track first", "[0, 255, 47, 0, 0, 144, 60, 100]"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(load(std::string(R"({"tracks": 2, "chunks": [{"raw": )") + c.raw +
                   R"(}, {"events": [[0, [145, 70, 100]], [40, [129, 70, 0]]]}, {"id": "JUNK", "raw": [0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]})"),
              KREL_OK)
        << c.what;
    Player player(mSequence);
    player.run(30);
    // Both notes belong to the intact track on channel 2, so the count also proves that no note of
    // the broken track sounded.
    ASSERT_EQ(player.notes.size(), 2u) << c.what;
    EXPECT_EQ(player.notes[0].channel, 2) << c.what;
    EXPECT_EQ(player.notes[1].velocity, -1) << c.what;
    EXPECT_TRUE(mSequence.mTracks[0].ended) << c.what;
    EXPECT_TRUE(mSequence.finished()) << c.what;
  }
}

TEST_F(KrelCodecMidi, NoteOnsetsFallWithinOneUpdateOfTheirEventTimes) {
  // Tempo 400000 at tick 0, division 120: 3.333 ms and 147 samples a tick.
  const int ticks[] = {0, 1, 7, 50, 97, 120, 333, 1000, 1001, 4567};
  // The three tempo bytes are 6 x 65536 + 26 x 256 + 128 = 400000. The event lies at tick 0, so it
  // takes effect before the position first moves.
  std::string events = "[0, [255, 81, 3, 6, 26, 128]]";
  int last = 0;
  for (int t : ticks) {
    // The file stores gaps, not absolute times: ticks 0, 1, 7, 50 become 0, 1, 6, 43.
    events += ", [" + std::to_string(t - last) + ", [144, 60, 100]]";
    last = t;
  }
  ASSERT_EQ(load(R"({"division": 120, "chunks": [{"events": [)" + events + "]}]}"), KREL_OK);
  Player player(mSequence);
  // The last note lies at sample 4567 x 147 = 671349, inside update 1311 counted from 0, and is
  // played by update 1312. The 1311 + 3 = 1314 updates therefore reach it.
  player.run(4567 * 147 / 512 + 3);
  ASSERT_EQ(player.notes.size(), std::size(ticks));
  const double samplesPerTick = 400000.0 / 120 / 1e6 * 44100;
  EXPECT_NEAR(player.mTiming.samplesPerTick, samplesPerTick, 1e-9);
  for (size_t i = 0; i < player.notes.size(); ++i) {
    const double eventSample = ticks[i] * samplesPerTick;
    // An event waits for the first update that starts at or after it, so it can be late but not
    // early. Tick 1, at sample 147, plays at 512, which is 365 samples late. The small margin
    // absorbs rounding in the summed position.
    EXPECT_GE(player.notes[i].sample + 1e-6, eventSample) << ticks[i];
    EXPECT_LT(player.notes[i].sample, eventSample + 512) << ticks[i];
  }
}

}  // namespace
}  // namespace Krel
